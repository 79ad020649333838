// Grooves and thread passes beside the work they cannot avoid, every side
// timed in thread CPU time in the same iteration:
// - TurnGroovePecks for 1,000 plunges over 100 levels (a flat groove:
//   200,000 peck moves; a round-bottomed one: the plunges end at their own
//   depth) against making the same number of two-vertex line pass nodes
//   (TraceListLineCreate) and appending them to lists ("ratio", goal at
//   most 2).
// - TurnGroovePlunges with 10,000 plunges over a 1,000-segment groove
//   profile (a round bottom, and a bottom of fine teeth) against the 20,000
//   TurnRayFirstCrossing calls it must make on the same rays, profile and
//   stock, timed alone ("ratio", goal at most 1.5); a brute-force loop of
//   each ray against every segment beside ("vs_brute_force", no goal).
// - TurnAxialLines of 100 passes offset by the depth, over nodes that are a
//   straight profile and a profile of 400 thread teeth, against the calls
//   it must make per node timed alone: the self-loop-free copy, the two
//   TurnProjectPoint and the TurnOffsetClosed of the line ("ratio", goal at
//   most 1.3); Clipper's open-path offsets of the same lines beside
//   ("vs_Clipper").
// The outputs are freed outside the timed stretches.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "turning/TurnCodes.h"
#include "turning/TurnGroove.h"
#include "turning/TurnLocate.h"
#include "turning/TurnOffset.h"
#include "turning/TurnThread.h"

namespace {

double GrooveNow() { return testsupport::ThreadCpuSeconds(); }

struct GrooveClock {
  double spent[3] = {};
  double last = GrooveNow();
  void Lap(int slot) {
    const double now = GrooveNow();
    spent[slot] += now - last;
    last = now;
  }
  void Skip() { last = GrooveNow(); }
};

Trace_t* GroovePolyline(const std::vector<Vec3_t>& points) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : points) TraceAddPoint(&p, &t);
  return t;
}

// A groove's bottom from x = 0 to 100 below a bar of radius 20 in
// `segments` straight pieces, its walls up to 21: range(0) 0 a round
// bottom (a half ellipse 9 deep), 1 fine teeth 0.3 high about 12.
Trace_t* GrooveProfile(int shape, int segments) {
  std::vector<Vec3_t> pts{{0, 21, 0}};
  const int n = segments - 2;
  for (int i = 0; i <= n; ++i) {
    const double x = 100.0 * i / n;
    const double u = 2.0 * x / 100.0 - 1.0;
    const double y = shape == 0 ? 20 - 9 * std::sqrt(std::max(0.0, 1 - u * u)) : 12 + (i % 2 == 0 ? 0.3 : 0.0);
    pts.push_back({x, y, 0});
  }
  pts.push_back({100, 21, 0});
  return GroovePolyline(pts);
}

// ---- Pecks -------------------------------------------------------------------

// One sweep of 1,000 plunges, 10 deep (flat) or to a round bottom.
void GrooveHits(int shape, TraceListNode_t** profile, TraceListNode_t** stock) {
  std::vector<Vec3_t> p, s;
  for (int j = 0; j < 1000; ++j) {
    const double x = 0.1 * j;
    const double u = 2.0 * j / 999.0 - 1.0;
    const double bottom = shape == 0 ? 10.0 : 20 - 10 * std::sqrt(std::max(0.0, 1 - u * u));
    p.push_back({x, bottom, 0});
    s.push_back({x, 20, 0});
  }
  TraceListAppend(GroovePolyline(p), profile);
  TraceListAppend(GroovePolyline(s), stock);
}

void BM_TurnGroovePecks(benchmark::State& state) {
  TraceListNode_t* profile = nullptr;
  TraceListNode_t* stock = nullptr;
  GrooveHits(static_cast<int>(state.range(0)), &profile, &stock);
  MopTurnParams_t params{};
  params.side = TURN_SIDE_OUTSIDE;
  params.firstPeck = 0.1;
  params.nextPeck = 0.1;
  TraceOwner any(GroovePolyline({{0, 0, 0}, {1, 0, 0}}));
  // The moves to make: counted once.
  TahLevel_t* levels = nullptr;
  TurnGroovePecks(&params, nullptr, any.trace, any.trace, profile, stock, &levels);
  std::vector<std::pair<Vec3_t, Vec3_t>> moves;
  size_t levelCount = 0;
  if (levels != nullptr) {
    const TahLevel_t* l = levels;
    do {
      ++levelCount;
      if (l->regions != nullptr && l->regions->traceLists != nullptr) {
        const TraceListNode_t* n = l->regions->traceLists->traces;
        do {
          moves.emplace_back(TraceVertexPos(TraceFirstVertex(n->trace)), TraceVertexPos(TraceLastVertex(n->trace)));
          n = TraceListNext(n);
        } while (n != l->regions->traceLists->traces);
      }
      l = TahLevelNext(l);
    } while (l != levels);
  }
  TahFreeLevels(&levels);
  GrooveClock c;
  for (auto _ : state) {
    c.Skip();
    TurnGroovePecks(&params, nullptr, any.trace, any.trace, profile, stock, &levels);
    c.Lap(0);
    TahFreeLevels(&levels);
    c.Skip();
    // The same moves as line nodes appended to a list per level.
    std::vector<TraceListNode_t*> lists(levelCount, nullptr);
    const size_t per = moves.size() / std::max<size_t>(1, levelCount) + 1;
    for (size_t i = 0; i < moves.size(); ++i) {
      TraceListNode_t* node = nullptr;
      TraceListLineCreate(&moves[i].first, &moves[i].second, &node, nullptr);
      node->segmentCode = i % 2 == 0 ? kTurnPeckPlunge : kTurnPeckRetract;
      BsListAppendTyped(node, &lists[std::min(levelCount - 1, i / per)]);
    }
    c.Lap(1);
    for (TraceListNode_t*& l : lists) TraceFreeList(&l);
  }
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  state.counters["moves"] = static_cast<double>(moves.size());
  state.counters["levels"] = static_cast<double>(levelCount);
  TraceFreeList(&profile);
  TraceFreeList(&stock);
}
BENCHMARK(BM_TurnGroovePecks)->Arg(0)->Arg(1)->ArgName("round_bottom")->Unit(benchmark::kMillisecond);

// ---- Plunges -----------------------------------------------------------------

// The nearest crossing along a downward ray at x from y0 with any segment,
// by a loop over them all.
double GrooveBruteRay(const std::vector<Vec3_t>& pts, double x, double y0) {
  double best = -1e300;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const Vec3_t a = pts[i], b = pts[i + 1];
    if ((a.x - x) * (b.x - x) > 0 || a.x == b.x) continue;
    const double y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    if (y <= y0) best = std::max(best, y);
  }
  return best;
}

// The points of a trace of straight pieces.
std::vector<Vec3_t> GroovePoints(const Trace_t* t) {
  Array_t* pts = nullptr;
  TracePolylinePoints(0.01, t, &pts);
  std::vector<Vec3_t> out;
  for (int i = 0; i < ArrayCount(pts); ++i) out.push_back(*static_cast<const Vec3_t*>(ArrayAt(pts, i)));
  ArrayFree(pts);
  return out;
}

void BM_TurnGroovePlunges(benchmark::State& state) {
  TraceOwner profile(GrooveProfile(static_cast<int>(state.range(0)), 1000));
  TraceOwner stock(GroovePolyline({{-5, 0, 0}, {105, 0, 0}, {105, 20, 0}, {-5, 20, 0}, {-5, 0, 0}}));
  MopTurnParams_t params{};
  params.side = TURN_SIDE_OUTSIDE;
  params.cutDirection = 1;
  params.grooveStepMode = 2;
  params.grooveCount = 10000;
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  // The rays: the positions of the row, from above both boxes.
  TraceListNode_t* onProfile = nullptr;
  TraceListNode_t* onStock = nullptr;
  TurnGroovePlunges(&params, nullptr, profile.trace, stock.trace, &onProfile, &onStock);
  std::vector<double> xs;
  for (const Vec3_t& p : GroovePoints(onProfile->trace)) xs.push_back(p.x);
  TraceFreeList(&onProfile);
  TraceFreeList(&onStock);
  const double o = 21 + 10 * chord;
  const Vec3_t down{0, -1, 0};
  const std::vector<Vec3_t> profilePts = GroovePoints(profile.trace), stockPts = GroovePoints(stock.trace);
  GrooveClock c;
  double sink = 0;
  for (auto _ : state) {
    c.Skip();
    TurnGroovePlunges(&params, nullptr, profile.trace, stock.trace, &onProfile, &onStock);
    c.Lap(0);
    TraceFreeList(&onProfile);
    TraceFreeList(&onStock);
    c.Skip();
    for (const double x : xs) {
      const Vec3_t start{x, o, 0};
      Vec3_t hit{};
      int32_t found = 0;
      TurnRayFirstCrossing(&start, &down, profile.trace, &hit, &found);
      sink += hit.y;
      TurnRayFirstCrossing(&start, &down, stock.trace, &hit, &found);
      sink += hit.y;
    }
    c.Lap(1);
    for (const double x : xs) sink += GrooveBruteRay(profilePts, x, o) + GrooveBruteRay(stockPts, x, o);
    c.Lap(2);
  }
  benchmark::DoNotOptimize(sink);
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  state.counters["vs_brute_force"] = c.spent[0] / c.spent[2];
  state.counters["plunges"] = static_cast<double>(xs.size());
}
BENCHMARK(BM_TurnGroovePlunges)->Arg(0)->Arg(1)->ArgName("teeth")->Unit(benchmark::kMillisecond);

// ---- Axial lines -----------------------------------------------------------------

// A thread's profile from x = -5 to 40 about radius 8.47: straight, or 400
// teeth.
Trace_t* GrooveThreadProfile(int teeth) {
  std::vector<Vec3_t> pts;
  if (teeth == 0) return GroovePolyline({{-5, 8.47, 0}, {40, 8.47, 0}});
  for (int i = 0; i <= 2 * teeth; ++i) pts.push_back({-5 + 45.0 * i / (2 * teeth), i % 2 == 0 ? 8.47 : 9.2, 0});
  return GroovePolyline(pts);
}

constexpr double kGrooveClipperScale = 1e6;

void BM_TurnAxialLines(benchmark::State& state) {
  const int teeth = static_cast<int>(state.range(0));
  TraceListNode_t* list = nullptr;
  for (int i = 0; i < 100; ++i) TraceListAppend(GrooveThreadProfile(teeth), &list);
  const double x0 = 0, length = 30, depth = 0.5, tol = 0.01, y = 8.47;
  const Vec3_t a{x0, y, 0}, b{x0 + length, y, 0};
  GrooveClock c;
  for (auto _ : state) {
    c.Skip();
    TraceListNode_t* out = nullptr;
    TurnAxialLines(0, nullptr, 1, 1, tol, depth, 0.0, length, &x0, 9.2, y, list, &out);
    c.Lap(0);
    TraceFreeList(&out);
    c.Skip();
    const TraceListNode_t* n = list;
    do {
      Trace_t* clean = nullptr;
      TraceRemoveSelfLoops(n->trace, &clean);
      TracePosition_t pa{}, pb{};
      pa.x = a.x;
      pa.y = a.y;
      pb.x = b.x;
      pb.y = b.y;
      double la = 0, lb = 0;
      TurnProjectPoint(clean, &pa, nullptr, &la);
      TurnProjectPoint(clean, &pb, nullptr, &lb);
      RingDestroy(&clean);
      Trace_t* line = nullptr;
      TraceLineCreate(&a, &b, &line);
      TurnOffsetClosed(la > lb ? 0 : 1, 0, depth, 0.0, nullptr, tol, nullptr, line, &out);
      RingDestroy(&line);
      TraceFreeList(&out);
      n = TraceListNext(n);
    } while (n != list);
    c.Lap(1);
    for (int i = 0; i < 100; ++i) {
      ClipperLib::Path path{ClipperLib::IntPoint(std::llround(a.x * kGrooveClipperScale), std::llround(a.y * kGrooveClipperScale)),
                            ClipperLib::IntPoint(std::llround(b.x * kGrooveClipperScale), std::llround(b.y * kGrooveClipperScale))};
      ClipperLib::ClipperOffset co(2.0, tol * kGrooveClipperScale);
      co.AddPath(path, ClipperLib::jtRound, ClipperLib::etOpenButt);
      ClipperLib::Paths paths;
      co.Execute(paths, depth * kGrooveClipperScale);
      benchmark::DoNotOptimize(paths.size());
    }
    c.Lap(2);
  }
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  state.counters["vs_Clipper"] = c.spent[0] / c.spent[2];
  TraceFreeList(&list);
}
BENCHMARK(BM_TurnAxialLines)->Arg(0)->Arg(400)->ArgName("teeth")->Unit(benchmark::kMillisecond);

}  // namespace
