// The turning reachability walks beside Clipper doing the same joins, every
// side timed in thread CPU time in the same iteration, on a shaft of radius
// 10 whose top carries 200 V notches with a faint wave between them (about
// 2,000 vertices): notches alike (walls at 60 degrees, 1 deep) and notches
// jittered (each wall 50 to 70 degrees, 0.6 to 1.4 deep).
// - TurnFillToolShadow, right hand at 30 degrees, on the profile closed
//   through the origin: the walk joins one fill line at a time and starts
//   again on the joined profile. Beside it Clipper's successive unions of
//   the current region with each fill's polygon (the region under the fill
//   line), one union per fill ("ratio", goal at most 10), and Clipper's one
//   Minkowski sum of the profile with the fill direction's segment united
//   with the profile ("vs_minkowski", no goal).
// - TurnTrimEdgeAngle at 30 degrees on the outline from the face to the
//   axis: one limiting line per notch, the trim starting again on the
//   joined profile after each. Beside it Clipper's successive unions of the
//   current region with each limiting triangle ("ratio", goal at most 10),
//   and the one union of the region with all triangles ("vs_one_union", no
//   goal).
// "xor_area" is the symmetric difference of the walk's region and Clipper's
// successive result: the work timed on both sides is the same work.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "base/ring.h"
#include "tests/support/clipper_point.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"
#include "turning/TurnTool.h"
#include "turning/TurnTrim.h"

namespace {

constexpr double kRadius = 10.0;
constexpr int kNotches = 200;
constexpr int kVertices = 2000;
constexpr double kToolAngle = 30.0;

double CpuNow() { return testsupport::ThreadCpuSeconds(); }

using Clock = testsupport::ThreadCpuLaps<3>;

struct P2 {
  double x, y;
};

// One notch: its top corners and its bottom.
struct Notch {
  P2 left, bottom, right;
};

// The outline over the top from the face at (0, kRadius) to the axis, and
// its notches.
struct NotchedShaft {
  std::vector<P2> outline;
  std::vector<Notch> notches;
};

NotchedShaft MakeShaft(bool jitter) {
  std::mt19937 rng(1580);
  auto uni = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const double pitch = 3.0;
  // Rounded up: at least kVertices vertices.
  const int between = (kVertices - 3 - 3 * kNotches + kNotches) / (kNotches + 1);
  NotchedShaft s;
  s.outline.push_back({0.0, kRadius});
  double x = 0.0;
  // The wave keeps the vertices between the notches from being simplified
  // away; it is far too faint for any walk to fill or trim.
  auto wave = [&](double from, double to) {
    for (int k = 1; k <= between; ++k) {
      s.outline.push_back({from + (to - from) * k / (between + 1), kRadius + ((k % 2) != 0 ? 0.01 : -0.01)});
    }
  };
  for (int n = 0; n < kNotches; ++n) {
    const double depth = jitter ? uni(0.6, 1.4) : 1.0;
    const double leftWall = jitter ? uni(50, 70) : 60, rightWall = jitter ? uni(50, 70) : 60;
    const double centre = x + pitch;
    const double hl = depth / std::tan(leftWall * M_PI / 180), hr = depth / std::tan(rightWall * M_PI / 180);
    wave(x, centre - hl);
    const Notch notch{{centre - hl, kRadius}, {centre, kRadius - depth}, {centre + hr, kRadius}};
    s.outline.push_back(notch.left);
    s.outline.push_back(notch.bottom);
    s.outline.push_back(notch.right);
    s.notches.push_back(notch);
    x = centre + hr;
  }
  wave(x, x + pitch);
  x += pitch;
  s.outline.push_back({x, kRadius});
  s.outline.push_back({x, 0.0});
  return s;
}

Trace_t* TraceOf(const std::vector<P2>& pts) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const P2& p : pts) {
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    TraceAddVertex(t, &v);
  }
  return t;
}

// The outline closed through the origin.
std::vector<P2> Closed(std::vector<P2> outline) {
  outline.push_back({0.0, 0.0});
  outline.push_back(outline.front());
  return outline;
}

ClipperLib::Path PathOf(const Trace_t* trace) {
  ClipperLib::Path path;
  const RingNode_t* n = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    path.push_back(ClipperPoint(v->x, v->y));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return path;
}

ClipperLib::Paths Clip(ClipperLib::ClipType op, const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(a, ClipperLib::ptSubject, true);
  clipper.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  clipper.Execute(op, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// One union after the other, as the walks join one line at a time.
ClipperLib::Paths SuccessiveUnions(const ClipperLib::Path& region, const std::vector<ClipperLib::Path>& polygons) {
  ClipperLib::Paths current{region};
  for (const ClipperLib::Path& p : polygons) current = Clip(ClipperLib::ctUnion, current, {p});
  return current;
}

double XorArea(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  double sum = 0.0;
  for (const ClipperLib::Path& p : Clip(ClipperLib::ctXor, a, b)) sum += ClipperLib::Area(p);
  return std::fabs(sum) / (kClipperScale * kClipperScale);
}

// An insert whose first edge leaves the nose at the angle, the second hand.
TTool_t Insert(double edgeAngle) {
  TTool_t tool{};
  tool.kind = TOOL_DIAMOND;
  tool.orientationAngle = edgeAngle;
  tool.includedAngle = 35.0;
  tool.orientationCode = 1;
  return tool;
}

// The fill polygons of the right-hand fill at the angle: for every vertex of
// the profile walked clockwise whose next edge falls between 269 degrees and
// the fill direction, the region under the fill line from it to the axis.
std::vector<ClipperLib::Path> FillPolygons(const std::vector<P2>& closedClockwise, double angle) {
  std::vector<ClipperLib::Path> out;
  const double run = 1.0 / std::tan(angle * M_PI / 180);
  for (size_t i = 0; i + 1 < closedClockwise.size(); ++i) {
    const P2 v = closedClockwise[i], b = closedClockwise[i + 1];
    double theta = std::atan2(b.y - v.y, b.x - v.x) * 180 / M_PI;
    if (theta < 0) theta += 360;
    if (theta < 269 || theta >= 360 - angle) continue;
    out.push_back({ClipperPoint(v.x, v.y), ClipperPoint(v.x + v.y * run, 0), ClipperPoint(v.x, 0)});
  }
  return out;
}

// The limiting triangles of the edge trim at the angle: each notch's right
// corner, its bottom, and the limiting line's point above the left corner
// (inside the material, past the line's crossing with the left wall).
std::vector<ClipperLib::Path> TrimTriangles(const std::vector<Notch>& notches, double angle) {
  std::vector<ClipperLib::Path> out;
  const double k = std::tan((angle - 5) * M_PI / 180);
  for (const Notch& n : notches) {
    const P2 p{n.left.x, n.right.y - (n.right.x - n.left.x) * k};
    out.push_back({ClipperPoint(n.right.x, n.right.y), ClipperPoint(n.bottom.x, n.bottom.y), ClipperPoint(p.x, p.y)});
  }
  return out;
}

void BM_TurnFillToolShadow(benchmark::State& state) {
  const NotchedShaft shaft = MakeShaft(state.range(0) != 0);
  const std::vector<P2> closed = Closed(shaft.outline);
  const TTool_t tool = Insert(kToolAngle);
  TraceOwner profile(TraceOf(closed));
  const ClipperLib::Path region = ClipperPathThrough(closed);
  const std::vector<ClipperLib::Path> fills = FillPolygons(closed, kToolAngle);
  const double r = (360 - kToolAngle) * M_PI / 180, reach = 4 * kRadius / std::sin(kToolAngle * M_PI / 180);
  const ClipperLib::Path segment{ClipperPoint(0, 0), ClipperPoint(reach * std::cos(r), reach * std::sin(r))};
  {
    // The work measured must be the work done: one fill per notch and
    // Clipper's region.
    TraceOwner filled;
    TraceCopy(profile.trace, &filled.trace);
    if (TurnFillToolShadow(&tool, &filled.trace) != ERR_OK) {
      state.SkipWithError("the fill failed");
      return;
    }
    state.counters["vertices"] = RingCount(profile.trace);
    state.counters["fills"] = static_cast<double>(fills.size());
    state.counters["xor_area"] = XorArea({PathOf(filled.trace)}, SuccessiveUnions(region, fills));
  }
  Clock c;
  for (auto _ : state) {
    c.last = CpuNow();
    TraceOwner filled;
    TraceCopy(profile.trace, &filled.trace);
    TurnFillToolShadow(&tool, &filled.trace);
    c.Lap(0);
    benchmark::DoNotOptimize(SuccessiveUnions(region, fills).size());
    c.Lap(1);
    ClipperLib::Paths shadow;
    ClipperLib::MinkowskiSum(segment, region, shadow, true);
    shadow.push_back(region);
    benchmark::DoNotOptimize(Clip(ClipperLib::ctUnion, shadow, {}).size());
    c.Lap(2);
  }
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  state.counters["vs_minkowski"] = c.spent[0] / c.spent[2];
}
BENCHMARK(BM_TurnFillToolShadow)->Arg(0)->Arg(1)->ArgName("jitter")->Unit(benchmark::kMillisecond);

void BM_TurnTrimEdgeAngle(benchmark::State& state) {
  const NotchedShaft shaft = MakeShaft(state.range(0) != 0);
  const TTool_t tool = Insert(kToolAngle);
  TraceOwner outline(TraceOf(shaft.outline));
  const ClipperLib::Path region = ClipperPathThrough(Closed(shaft.outline));
  const std::vector<ClipperLib::Path> triangles = TrimTriangles(shaft.notches, kToolAngle);
  {
    TraceOwner trimmed;
    TraceCopy(outline.trace, &trimmed.trace);
    if (TurnTrimEdgeAngle(outline.trace, &tool, -1, &trimmed.trace) != ERR_OK) {
      state.SkipWithError("the trim failed");
      return;
    }
    ClipperLib::Path trimmedRegion = PathOf(trimmed.trace);
    trimmedRegion.push_back(ClipperPoint(0, 0));
    state.counters["vertices"] = RingCount(outline.trace);
    state.counters["trims"] = static_cast<double>(triangles.size());
    state.counters["xor_area"] = XorArea({trimmedRegion}, SuccessiveUnions(region, triangles));
  }
  std::vector<ClipperLib::Path> all{region};
  all.insert(all.end(), triangles.begin(), triangles.end());
  Clock c;
  for (auto _ : state) {
    c.last = CpuNow();
    TraceOwner trimmed;
    TraceCopy(outline.trace, &trimmed.trace);
    TurnTrimEdgeAngle(outline.trace, &tool, -1, &trimmed.trace);
    c.Lap(0);
    benchmark::DoNotOptimize(SuccessiveUnions(region, triangles).size());
    c.Lap(1);
    benchmark::DoNotOptimize(Clip(ClipperLib::ctUnion, all, {}).size());
    c.Lap(2);
  }
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  state.counters["vs_one_union"] = c.spent[0] / c.spent[2];
}
BENCHMARK(BM_TurnTrimEdgeAngle)->Arg(0)->Arg(1)->ArgName("jitter")->Unit(benchmark::kMillisecond);

}  // namespace
