// Model-space curves carried into a surface's parameter plane.
//
// NlibCurveToSurfaceParams of a 1,000-point space curve lying on a torus
// (radii 10 and 3) and on a bicubic patch of 20 x 20 poles, tolerance 0.01,
// with the quadtree search (a uniform tree of 4^levels leaves and its
// candidate ring) against the grid search (NlibCurveToSurfaceParamsGrid over
// n x n samples), at three resolutions each so that the growth shows.
// "points_per_s" counts the curve's points mapped per second; "vertices"
// the parameter vertices made (refinement points included). The tree, the
// ring and the grid are built outside the timing, as a trimming caller
// builds them once per face.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/array.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsParamTrace.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_bench_parts.h"

namespace {

constexpr int32_t kCurvePoints = 1000;
constexpr double kTolerance = 0.01;
constexpr double kPi = 3.14159265358979323846;

NurbsSurface_t* Torus() {
  const Vec3_t centre{0, 0, 0}, axis{0.2, 0.1, 1};
  NurbsSurface_t* r = nullptr;
  NlibSurfaceTorus(NlibDefaultContext(), &centre, &axis, 10.0, 3.0, &r);
  return r;
}

// A degree-1 curve through 1,000 surface points along a wavy parameter path
// that stays clear of the seams.
NurbsCurve_t* CurveOn(const NurbsSurface_t* s) {
  double umin, umax, vmin, vmax;
  U_surpar(s->surface, &umin, &umax, &vmin, &vmax);
  std::vector<double> points, weights(size_t(kCurvePoints), 1.0), knots(2, 0.0);
  for (int32_t k = 0; k < kCurvePoints; ++k) {
    const double f = double(k) / (kCurvePoints - 1);
    const double u = umin + (umax - umin) * (0.1 + 0.8 * f);
    const double v = vmin + (vmax - vmin) * (0.5 + 0.35 * std::sin(6.0 * kPi * f));
    double p[3];
    N_surevn(s->surface, u, v, 1, 1, p);
    points.insert(points.end(), {p[0], p[1], p[2]});
  }
  for (int32_t k = 1; k < kCurvePoints - 1; ++k) knots.push_back(double(k) / (kCurvePoints - 1));
  knots.insert(knots.end(), 2, 1.0);
  NurbsCurve_t* curve = nullptr;
  NlibCurveFromArrays(NlibDefaultContext(), 1, int32_t(knots.size()), knots.data(), kCurvePoints, points.data(),
                      weights.data(), 0, 0, 0, &curve);
  return curve;
}

void SplitTo(QTree_t* c, int32_t levels) {
  if (levels == 0) return;
  const double cu = c->center.x, cv = c->center.y, hu = c->extentPlusU / 2, hv = c->extentPlusV / 2;
  for (int32_t k = 0; k < 4; ++k) {
    const double u = (k == 1 || k == 2) ? cu + hu : cu - hu;
    const double v = (k == 2 || k == 3) ? cv + hv : cv - hv;
    c->child[k] = QtreeNewCell(c, u, v, hu, hu, hv, hv);
    SplitTo(c->child[k], levels - 1);
  }
}

int64_t VertexCount(TraceListNode_t* list) {
  int64_t count = 0;
  for (TraceListNode_t* n = list; n != nullptr;) {
    count += RingCount(n->trace);
    n = TraceListNext(n);
    if (n == list) break;
  }
  return count;
}

void RunQuadtree(benchmark::State& state, NurbsSurface_t* s) {
  NurbsCurve_t* curve = CurveOn(s);
  double umin, umax, vmin, vmax;
  U_surpar(s->surface, &umin, &umax, &vmin, &vmax);
  QTree_t* root = nullptr;
  QtreeCreateRoot(umin, umax, vmin, vmax, &root);
  SplitTo(root, int32_t(state.range(0)));
  Ring_t* ring = nullptr;
  NlibQtreeCandidateRing(s, root, &ring);
  int64_t vertices = 0, failed = 0;
  for (auto _ : state) {
    TraceListNode_t* list = nullptr;
    failed += NlibCurveToSurfaceParams(kTolerance, s, ring, curve, &list) != ERR_OK ? 1 : 0;
    vertices = VertexCount(list);
    TraceFreeList(&list);
  }
  state.counters["points_per_s"] =
      benchmark::Counter(double(kCurvePoints) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["leaves"] = double(int64_t(1) << (2 * state.range(0)));
  state.counters["vertices"] = double(vertices);
  state.counters["failed"] = double(failed);
  RingDestroy(&ring);
  QtreeFree(&root);
  NlibCurveFree(curve);
}

void RunGrid(benchmark::State& state, NurbsSurface_t* s) {
  NurbsCurve_t* curve = CurveOn(s);
  double umin, umax, vmin, vmax;
  U_surpar(s->surface, &umin, &umax, &vmin, &vmax);
  const int32_t n = int32_t(state.range(0));
  NlibSurfaceGrid_t grid{};
  ArrayCreate(sizeof(double), n, n, &grid.u);
  ArrayCreate(sizeof(double), n, n, &grid.v);
  for (int32_t i = 0; i < n; ++i) {
    const double u = umin + (umax - umin) * i / (n - 1), v = vmin + (vmax - vmin) * i / (n - 1);
    ArrayAdd(&u, grid.u);
    ArrayAdd(&v, grid.v);
  }
  int64_t vertices = 0, failed = 0;
  for (auto _ : state) {
    TraceListNode_t* list = nullptr;
    failed += NlibCurveToSurfaceParamsGrid(kTolerance, s, &grid, curve, &list) != ERR_OK ? 1 : 0;
    vertices = VertexCount(list);
    TraceFreeList(&list);
  }
  state.counters["points_per_s"] =
      benchmark::Counter(double(kCurvePoints) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["samples"] = double(n) * n;
  state.counters["vertices"] = double(vertices);
  state.counters["failed"] = double(failed);
  ArrayFree(grid.u);
  ArrayFree(grid.v);
  NlibCurveFree(curve);
}

void BM_TorusQuadtree(benchmark::State& state) {
  NurbsSurface_t* s = Torus();
  RunQuadtree(state, s);
  NlibSurfaceFree(nullptr, s);
  NlibDefaultContextClose();
}
BENCHMARK(BM_TorusQuadtree)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_TorusGrid(benchmark::State& state) {
  NurbsSurface_t* s = Torus();
  RunGrid(state, s);
  NlibSurfaceFree(nullptr, s);
  NlibDefaultContextClose();
}
BENCHMARK(BM_TorusGrid)->Arg(17)->Arg(33)->Arg(65)->Unit(benchmark::kMillisecond);

void BM_BicubicPatchQuadtree(benchmark::State& state) {
  NurbsSurface_t* s = nurbs_bench::BumpyPatch();
  RunQuadtree(state, s);
  NlibSurfaceFree(nullptr, s);
  NlibDefaultContextClose();
}
BENCHMARK(BM_BicubicPatchQuadtree)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_BicubicPatchGrid(benchmark::State& state) {
  NurbsSurface_t* s = nurbs_bench::BumpyPatch();
  RunGrid(state, s);
  NlibSurfaceFree(nullptr, s);
  NlibDefaultContextClose();
}
BENCHMARK(BM_BicubicPatchGrid)->Arg(17)->Arg(33)->Arg(65)->Unit(benchmark::kMillisecond);

}  // namespace
