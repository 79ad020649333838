// Point inversion on surfaces and the degree change of a long curve.
//
// NlibSurfaceInvertPoint of 100,000 points near a torus and near a bicubic
// patch of 20 x 20 poles, each hinted at the nearest sample of a 41 x 41
// grid, beside Open CASCADE's GeomAPI_ProjectPointOnSurf (its global
// extremum search) on the same points: "ratio" = our time / Open CASCADE's;
// "ours_nearer" and "occt_nearer" count the points where one foot is nearer
// to the point than the other's by more than 1e-9 (a local foot against the
// global one). NlibCurveChangeDegree from 3 to 5 of a 1,000-pole curve.
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsCurveEdit.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "surface/NurbsSurfaceQuery.h"
#include "tests/support/nurbs_occt.h"
#include "tests/support/nurbs_bench_parts.h"

namespace {

// Times finding the nearest surface point for many scattered points, and raising the degree of a
// long curve. The inversion benchmarks share one path: random surface points are shifted, each
// takes the parameters of its nearest grid sample as a hint, and all of them go through the local
// search and then through the reference projector on a copy of the same surface. Distances are
// kept per point, so speed and result are compared on identical input. Each benchmark releases
// what it built before it closes the default context.
constexpr int32_t kPoints = 100000;
// Counts intervals, not samples: the loops run from 0 to kGrid inclusive, which gives 41 samples
// each way and 1,681 in all.
constexpr int32_t kGrid = 40;

nurbs_judge::Surface JudgeOf(const NlibSurface_t* s) {
  nurbs_judge::Surface j;
  j.p = s->degreeU;
  j.q = s->degreeV;
  // The last fields are highest indices, so each end pointer needs + 1. A cubic direction with 20
  // poles has 23 as its last knot index and copies 24 knots.
  j.ku.assign(s->knotsU->values, s->knotsU->values + s->knotsU->last + 1);
  j.kv.assign(s->knotsV->values, s->knotsV->values + s->knotsV->last + 1);
  for (int32_t i = 0; i <= s->net->lastU; ++i) j.net.emplace_back(s->net->rows[i], s->net->rows[i] + s->net->lastV + 1);
  return j;
}

NurbsSurface_t* Torus() {
  const Vec3_t centre{0, 0, 0}, axis{0.2, 0.1, 1};
  NurbsSurface_t* r = nullptr;
  NlibSurfaceTorus(NlibDefaultContext(), &centre, &axis, 10.0, 3.0, &r);
  return r;
}

struct Query {
  Vec3_t point;
  double u, v;  // the hint
};

// Finds each hint by comparing the point with every grid sample, about 168 million distances in
// all, so this must stay outside the measured loop. The fixed seed gives repeated runs of one
// build the same queries.
std::vector<Query> Queries(const NurbsSurface_t* r, double offset) {
  double umin, umax, vmin, vmax;
  NlibSurfaceRange(r, &umin, &umax, &vmin, &vmax);
  std::vector<Vec3_t> grid;
  for (int32_t i = 0; i <= kGrid; ++i) {
    for (int32_t j = 0; j <= kGrid; ++j) {
      double p[3];
      N_surevn(r->surface, umin + (umax - umin) * i / kGrid, vmin + (vmax - vmin) * j / kGrid, 1, 1, p);
      grid.push_back({p[0], p[1], p[2]});
    }
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0), off(-offset, offset);
  std::vector<Query> out;
  for (int32_t k = 0; k < kPoints; ++k) {
    double p[3];
    N_surevn(r->surface, umin + (umax - umin) * unit(rng), vmin + (vmax - vmin) * unit(rng), 1, 1, p);
    // Each coordinate is shifted on its own, so a point can move by up to offset times the square
    // root of 3, about 0.87 for an offset of 0.5.
    const Vec3_t q{p[0] + off(rng), p[1] + off(rng), p[2] + off(rng)};
    size_t best = 0;
    double bestD = DBL_MAX;
    for (size_t g = 0; g < grid.size(); ++g) {
      const double d = std::hypot(grid[g].x - q.x, grid[g].y - q.y, grid[g].z - q.z);
      if (d < bestD) {
        bestD = d;
        best = g;
      }
    }
    // Undoes the row-by-row order in which the grid was filled, j running fastest. Sample 85 gives
    // i = 85 / 41 = 2 and j = 85 % 41 = 3, so its u lies 2/40 of the way along the range.
    const int32_t i = int32_t(best) / (kGrid + 1), j = int32_t(best) % (kGrid + 1);
    out.push_back({q, umin + (umax - umin) * i / kGrid, vmin + (vmax - vmin) * j / kGrid});
  }
  return out;
}

void RunInversion(benchmark::State& state, NurbsSurface_t* r, double offset) {
  const std::vector<Query> queries = Queries(r, offset);
  Handle(Geom_BSplineSurface) occt = nurbs_occt::OcctSurface(JudgeOf(r->surface));
  double ours = 0, theirs = 0;
  int64_t oursNearer = 0, occtNearer = 0, failed = 0;
  for (auto _ : state) {
    // The counts start again on each pass and so describe the last one, while the two time sums
    // grow over all passes and are averaged when reported.
    oursNearer = occtNearer = failed = 0;
    std::vector<double> ourDist(queries.size()), occtDist(queries.size());
    auto t0 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < queries.size(); ++k) {
      Vec3_t found{};
      double u, v;
      const ErrorKind rc = NlibSurfaceInvertPoint(&queries[k].point, r, queries[k].u, queries[k].v, 2 * offset + 1,
                                                  &found, &u, &v);
      failed += rc != ERR_OK ? 1 : 0;
      const Vec3_t& q = queries[k].point;
      // Taken inside our timed span, so the cost of this distance is part of ours.
      ourDist[k] = std::hypot(found.x - q.x, found.y - q.y, found.z - q.z);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < queries.size(); ++k) {
      const Vec3_t& q = queries[k].point;
      // A new projector is built for every point, so its set-up counts towards the reference time.
      GeomAPI_ProjectPointOnSurf projection(gp_Pnt(q.x, q.y, q.z), occt);
      // A point without any projection gets DBL_MAX, which makes our foot count as the nearer one.
      occtDist[k] = projection.NbPoints() > 0 ? projection.LowerDistance() : DBL_MAX;
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    for (size_t k = 0; k < queries.size(); ++k) {
      // The margin keeps rounding from deciding: distances of 0.4 and 0.4 + 5e-10 raise neither
      // count.
      if (ourDist[k] < occtDist[k] - 1e-9) ++oursNearer;
      if (occtDist[k] < ourDist[k] - 1e-9) ++occtNearer;
    }
  }
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["occt_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_nearer"] = double(oursNearer);
  state.counters["occt_nearer"] = double(occtNearer);
  state.counters["ours_failed"] = double(failed);
}

void BM_InvertTorus(benchmark::State& state) {
  NurbsSurface_t* r = Torus();
  RunInversion(state, r, 0.5);
  NlibSurfaceFree(NlibDefaultContext(), r);
  NlibDefaultContextClose();
}
BENCHMARK(BM_InvertTorus)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_InvertBicubicPatch(benchmark::State& state) {
  NurbsSurface_t* r = nurbs_bench::BumpyPatch();
  RunInversion(state, r, 0.5);
  NlibSurfaceFree(nullptr, r);
  NlibDefaultContextClose();
}
BENCHMARK(BM_InvertBicubicPatch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChangeDegree3To5(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> c(-10, 10);
  const int32_t count = 1000;
  std::vector<double> points, weights(size_t(count), 1.0), knots(4, 0.0);
  for (int32_t i = 0; i < count; ++i) points.insert(points.end(), {double(i), c(rng), c(rng)});
  // Adds 996 evenly spaced interior knots, i / 997. With four zeros before and four ones after,
  // that makes 1,004 knots, the 1000 + 3 + 1 a cubic with 1,000 poles needs.
  for (int32_t i = 1; i < count - 3; ++i) knots.push_back(double(i) / (count - 3));
  knots.insert(knots.end(), 4, 1.0);
  NurbsCurve_t* curve = nullptr;
  NlibCurveFromArrays(NlibDefaultContext(), 3, int32_t(knots.size()), knots.data(), count, points.data(),
                      weights.data(), 0, 0, 0, &curve);
  for (auto _ : state) {
    // Every round starts from null and frees its result, so the release is part of the measured
    // time.
    NurbsCurve_t* out = nullptr;
    benchmark::DoNotOptimize(NlibCurveChangeDegree(curve, 5, &out));
    NlibCurveFree(out);
  }
  NlibCurveFree(curve);
  NlibDefaultContextClose();
}
BENCHMARK(BM_ChangeDegree3To5)->Unit(benchmark::kMillisecond);

}  // namespace
