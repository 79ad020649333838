// Cost of the contact solvers the drops spend their time in: point, plane
// and segment solves per tool shape on random inputs within the tool's
// reach, each with the numeric profile reference of the tests beside it
// (the golden-section and bisection judge) for scale. Items are solves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "position/internal/TposPlane.h"
#include "position/internal/TposSegment.h"
#include "position/TposShape.h"
#include "tests/support/tool_contact_reference.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

// The shapes of the tests: 1 flat, 2 ball, 3 corner radius, 6 tapered ball,
// 7 tapered corner radius, 13 vee, 14 chamfer.
MToolPtr Make(int64_t kind) {
  // The defaults describe the flat tool, 10 across with no corner or taper; each case changes only
  // what its shape needs. Just the vee and the chamfer name their kind through asKind, the others
  // pass -1 and differ by their dimensions alone.
  double diameter = 10, corner = 0, taper = 0, flute = 20;
  int32_t asKind = -1;
  switch (kind) {
    // Half the diameter of 10, so the corner takes up the whole radius and leaves no flat.
    case TOOL_BALL: corner = 5; break;
    case TOOL_CRAD: corner = 1; break;
    case TOOL_TAPER_BALL: diameter = 0; corner = 2; taper = 10; flute = 15; break;
    case TOOL_TAPER_CRAD: diameter = 4; corner = 1; taper = 10; flute = 15; break;
    case TOOL_VEE: diameter = 0; taper = 45; flute = 10; asKind = TOOL_VEE; break;
    case TOOL_CHAMFER: diameter = 4; taper = 30; flute = 10; asKind = TOOL_CHAMFER; break;
    default: break;
  }
  MTool_t* t = nullptr;
  MToolCreate(u"Bench", 1, diameter, corner, flute, 50.0, taper, 0.0, 0, 0.0, asKind, 0.0, 0.0, 0.0, 0.0, nullptr,
              &t);
  return MToolPtr(t);
}

// A tapered tool is wider at the top than at its tip, so the top radius is used to let the inputs
// reach the cone as well.
double Reach(const MTool_t& t) { return t.taperAngle != 0.0 ? t.topRadius : t.radius; }

// points[i] and normals[i] together form plane i; the segments are independent of both.
struct Inputs {
  std::vector<Vec3_t> points, normals;
  std::vector<std::pair<Vec3_t, Vec3_t>> segments;
};

// Random points, planes and segments within the reach; sloping segments
// only when ringOnly (the corner-ring case: neither horizontal nor passing
// over the flat).
Inputs MakeInputs(double reach, bool ringOnly, double inner) {
  // The fixed seed gives equal inputs for equal arguments, so a solver and its reference work on
  // the same data. An added or reordered draw changes all values after it.
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Inputs in;
  for (int i = 0; i < 4096; ++i) {
    // x and y fill a square, not a circle: with reach 5 the point (4, 4) lies 5.66 from the axis,
    // past the tool's edge.
    in.points.push_back({reach * u(rng), reach * u(rng), u(rng)});
    // The tilt stays at or below 1.5 rad, short of a right angle, so each unit normal points
    // upwards and no plane is vertical.
    const double tilt = 1.5 * std::fabs(u(rng)), az = 3.14159 * u(rng);
    in.normals.push_back({std::sin(tilt) * std::cos(az), std::sin(tilt) * std::sin(az), std::cos(tilt)});
    const double ang = 3.14159 * u(rng);
    double off = reach * u(rng);
    // off is the distance in plan from the tool axis to the segment's line. Keeping it at inner or
    // more holds the line clear of the flat: with inner 4 and reach 5 it runs from 4 to 5.
    if (ringOnly) off = inner + (reach - inner) * std::fabs(u(rng));
    const double nx = -std::sin(ang), ny = std::cos(ang);
    const double half = reach * (0.5 + std::fabs(u(rng)));
    // Rise per unit of plan length. The ring case starts at 0.1, which rules out horizontal
    // segments; otherwise the slope may be near zero or negative.
    const double slope = ringOnly ? 0.1 + 2.0 * std::fabs(u(rng)) : u(rng);
    // The ends lie half a length either side of the point at distance off, where z is 0. With ang
    // 0, off 4, half 5 and slope 0.2 they are (-5, 4, -1) and (5, 4, 1).
    const Vec3_t a{off * nx - half * std::cos(ang), off * ny - half * std::sin(ang), -slope * half};
    const Vec3_t b{off * nx + half * std::cos(ang), off * ny + half * std::sin(ang), slope * half};
    in.segments.push_back({a, b});
  }
  return in;
}

// The tool stands at the origin, where the inputs are centred; the reference calls pass 0, 0 to
// match.
const double kQuery[2] = {0.0, 0.0};

void BM_PointSolve(benchmark::State& state) {
  MToolPtr t = Make(state.range(0));
  const Inputs in = MakeInputs(Reach(*t), false, 0.0);
  double sum = 0;
  for (auto _ : state) {
    for (const Vec3_t& p : in.points) {
      Vec3_t pos;
      int32_t found, shank;
      TposVertexContact(kQuery, t.get(), &p, &pos, &found, &shank);
      // Summing a result of each solve, with the sum handed to DoNotOptimize, keeps the compiler
      // from dropping the work.
      sum += found;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.points.size()));
}

void BM_PlaneSolve(benchmark::State& state) {
  MToolPtr t = Make(state.range(0));
  const Inputs in = MakeInputs(Reach(*t), false, 0.0);
  double sum = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < in.points.size(); ++i) {
      Vec3_t c, pos;
      int32_t found, shank;
      TposPlane(kQuery, t.get(), &in.points[i], &in.normals[i], &c, &pos, &found, &shank);
      sum += pos.z;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.points.size()));
}

void RunSegments(benchmark::State& state, bool ringOnly) {
  MToolPtr t = Make(state.range(0));
  // Radius less corner radius is the radius of the flat; MakeInputs reads it only when ringOnly is
  // set.
  const Inputs in = MakeInputs(Reach(*t), ringOnly, t->radius - t->cornerRadius);
  double sum = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : in.segments) {
      Vec3_t c, pos;
      int32_t code, shank;
      TposSegment(kQuery, t.get(), &a, &b, &c, &pos, &code, &shank);
      sum += code;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.segments.size()));
}

void BM_SegmentSolve(benchmark::State& state) { RunSegments(state, false); }
void BM_SegmentSolveCornerRing(benchmark::State& state) { RunSegments(state, true); }

void BM_ReferencePoint(benchmark::State& state) {
  MToolPtr t = Make(state.range(0));
  // Built once outside the loop, so the reference times cover the contact search but not the
  // profile.
  const ref::Profile pr = ref::ProfileOf(*t);
  const Inputs in = MakeInputs(Reach(*t), false, 0.0);
  double sum = 0;
  for (auto _ : state)
    for (const Vec3_t& p : in.points) sum += ref::PointContact(pr, 0, 0, p).tip;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.points.size()));
}

void BM_ReferencePlane(benchmark::State& state) {
  MToolPtr t = Make(state.range(0));
  const ref::Profile pr = ref::ProfileOf(*t);
  const Inputs in = MakeInputs(Reach(*t), false, 0.0);
  double sum = 0;
  for (auto _ : state)
    for (size_t i = 0; i < in.points.size(); ++i) sum += ref::PlaneContact(pr, 0, 0, in.points[i], in.normals[i]).tip;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.points.size()));
}

void BM_ReferenceSegment(benchmark::State& state) {
  MToolPtr t = Make(state.range(0));
  const ref::Profile pr = ref::ProfileOf(*t);
  // The last argument differs from the one in RunSegments, but it is unused without ringOnly, so
  // BM_SegmentSolve gets the same segments for the same shape.
  const Inputs in = MakeInputs(Reach(*t), false, 0.0);
  double sum = 0;
  for (auto _ : state)
    for (const auto& [a, b] : in.segments) sum += ref::SegmentContact(pr, 0, 0, a, b).tip;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.segments.size()));
}

// Begins with an arrow because it continues the BENCHMARK expression it is written after.
#define SHAPES ->Arg(TOOL_FLAT)->Arg(TOOL_BALL)->Arg(TOOL_CRAD)->Arg(TOOL_TAPER_BALL)->Arg(TOOL_TAPER_CRAD)->Arg(TOOL_VEE)->Arg(TOOL_CHAMFER)
BENCHMARK(BM_PointSolve) SHAPES;
BENCHMARK(BM_PlaneSolve) SHAPES;
BENCHMARK(BM_SegmentSolve) SHAPES;
// Only shapes with both a flat and a rounded corner fit the ring case; for the ball, inner would
// be 0 and would exclude nothing.
BENCHMARK(BM_SegmentSolveCornerRing)->Arg(TOOL_CRAD)->Arg(TOOL_TAPER_CRAD);
BENCHMARK(BM_ReferencePoint)->Arg(TOOL_BALL)->Arg(TOOL_TAPER_CRAD);
BENCHMARK(BM_ReferencePlane)->Arg(TOOL_BALL)->Arg(TOOL_TAPER_CRAD);
BENCHMARK(BM_ReferenceSegment)->Arg(TOOL_BALL)->Arg(TOOL_CRAD)->Arg(TOOL_TAPER_CRAD);

}  // namespace
