// The spiral and radial patterns and the spiral pocketing laps over a region
// of 2,000 segments: an outline of 1,000 (a smooth circle, or a gear of fine
// teeth) of radius 100 with 20 holes of 50 segments. Beside each, in the
// same run:
//   - spiral, 100 turns at tolerance 0.001: the bare crossing calls the
//     pattern makes (TraceIntersect of every turn with every boundary trace)
//     and Clipper's open-path clipping of the same spiral polyline; counters
//     "ratio_to_crossings" (goal at most 1.5) and "ratio_to_clipper"
//     (reported);
//   - radial, 360 rays: the bare VCutLineCrossings of the rays, and
//     Clipper's clipping of the same rays; the same two counters;
//   - spiral pocketing laps of the region's pass tree at a stepover of 5 %
//     of its width: the pocketing that builds the loops
//     (TracePocketingOffsetRegion); "ratio_to_loops" (goal at most 2) and
//     "ns_per_lap_point";
//   - corner clean-up (kind 1, teardrops) of the region's loops at a
//     stepover of 10 % of its width: the pocketing that builds the loops;
//     "ratio_to_loops" (goal at most 1.5);
//   - the levels of 10,000 holes (two levels each, helix, spiral out,
//     finish circle): a bare loop writing as many pass points into a ring
//     (RingAdd); "us_per_hole" and "ratio_to_ring" (goal at most 5).
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/array.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "regions/TRACEPocketing.h"
#include "regions/VCut.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/TARadial.h"
#include "strategies/TASprial.h"
#include "strategies/TRACEPocketCornerCleanup.h"
#include "strategies/TRACEPocketSpiral.h"
#include "tests/support/clipper_flat.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/traceCrossings.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

// Clipper 6 works on integer coordinates, so lengths are multiplied by this before rounding: the
// outline radius 100 becomes 100,000,000 units, a grid of one millionth. The region's paths and
// the open paths clipped against them must use the same scale.
constexpr double kPatScale = 1e6;
constexpr double kPatTol = 0.001;
constexpr double kPatRadius = 100.0;
constexpr int kPatOutline = 1000;
constexpr int kPatHoles = 20;
constexpr int kPatHoleSegments = 50;
constexpr int32_t kPatTurns = 100;

// Makes a loop of n + 1 vertices: the index wraps at i == n, so the last vertex is computed from
// angle 0 again and equals the first exactly, which closes the trace. Toothed loops pull odd
// vertices in to 0.97 r (100 to 97), so n has to be even for the teeth to alternate across the
// seam too; 1,000 segments give 500 teeth.
Trace_t* PatLoop(double cx, double cy, double r, int n, bool toothed, bool clockwise) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= n; ++i) {
    const int k = i % n;
    const double a = kTwoPi * k / n * (clockwise ? -1 : 1);
    const double rr = toothed && k % 2 == 1 ? r * 0.97 : r;
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{cx + rr * std::cos(a), cy + rr * std::sin(a), 0});
    TraceAddVertex(t, &v);
  }
  return t;
}

// The region: outline and holes, nested; Clipper's paths of the same.
struct PatRegion {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* nest = nullptr;
  ClipperLib::Paths paths;
  // Builds the same region in three forms: the trace list for bare crossing calls, the nest for
  // the pattern and pocketing calls, and scaled integer paths for Clipper. A change to the shape
  // belongs in the trace list, since the other two are derived from it.
  explicit PatRegion(bool toothed) {
    TraceListAppend(PatLoop(0, 0, kPatRadius, kPatOutline, toothed, false), &traces);
    for (int k = 0; k < kPatHoles; ++k) {
      // Holes alternate between two rings, ten on each, 36 degrees apart. On the inner ring
      // neighbouring centres are 2 * 30 * sin(18 degrees), about 18.5, apart, more than the hole
      // diameter of 10, and the outer ring reaches 65, inside the tooth roots at 97. So no loops
      // touch, and the nest is one outline with 20 children.
      const double ring = k % 2 == 0 ? 60.0 : 30.0;
      const double a = kTwoPi * k / kPatHoles + 0.1;
      // Holes run clockwise against a counter-clockwise outline. The nonzero fill in ClipperClip
      // relies on this: inside a hole the windings add up to 1 - 1 = 0, which leaves the hole out
      // of the region.
      TraceListAppend(PatLoop(ring * std::cos(a), ring * std::sin(a), 5.0, kPatHoleSegments, false, true), &traces);
    }
    const TraceListNode_t* n = traces;
    do {
      paths.push_back(testsupport::ClipperFlatPath(n->trace, kPatTol, kPatScale));
      n = TraceListNext(n);
    } while (n != traces);
    TraceNestFromList(traces, &nest);
    TraceNestBuild(&nest);
  }
  ~PatRegion() {
    TraceNestFree(&nest);
    TraceFreeList(&traces);
  }
  // The destructor frees the nest and the list through raw pointers, so a copy would free both a
  // second time.
  PatRegion(const PatRegion&) = delete;
  PatRegion& operator=(const PatRegion&) = delete;
};

// Clipper's open-path clipping of the polylines against the region.
size_t ClipperClip(const ClipperLib::Paths& open, const ClipperLib::Paths& region) {
  ClipperLib::Clipper c;
  // The last argument tells whether the paths are closed: the polylines go in as open subjects,
  // the region as closed clip loops. Clipper 6 accepts open paths as subjects only.
  c.AddPaths(open, ClipperLib::ptSubject, false);
  c.AddPaths(region, ClipperLib::ptClip, true);
  // Clipper 6 returns clipped open paths through a PolyTree; executing into a plain Paths with an
  // open subject throws.
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ClipperLib::Paths out;
  ClipperLib::OpenPathsFromPolyTree(tree, out);
  return out.size();
}

// The turns the spiral makes (inward, about the given centre), as traces.
std::vector<Trace_t*> SpiralTurns(const Vec3_t& c, double radius) {
  std::vector<Trace_t*> turns;
  const double stepover = radius / kPatTurns;
  double r = radius;
  TraceVertex_t last{};
  for (int32_t k = 0; k < kPatTurns; ++k) {
    Trace_t* t = nullptr;
    TraceCreate(&t);
    const int32_t m = TaSprialTurnPoints(kPatTol, r);
    const double step = kTwoPi / m;
    // Each turn after the first begins with the previous turn's last vertex, so the segment
    // joining two turns is tested against the boundary as well. Such a turn holds m + 1 vertices,
    // the first one m.
    if (k > 0) TraceAddVertex(t, &last);
    for (int32_t j = 0; j < m; ++j) {
      TraceVertex_t v{};
      v.x = c.x + r * std::cos(-j * step);
      v.y = c.y + r * std::sin(-j * step);
      TraceAddVertex(t, &v);
      last = v;
      // The radius drops by stepover / m at each point, so a full turn of m points loses one
      // stepover: with radius 100 and 100 turns it goes from 100 to 99 over the first turn and
      // nears 0 after the last.
      r -= step * stepover / kTwoPi;
    }
    turns.push_back(t);
  }
  return turns;
}

void BM_SpiralPattern(benchmark::State& state) {
  PatRegion region(state.range(0) != 0);
  const Vec3_t centre{0, 0, 0};
  std::vector<Trace_t*> turns = SpiralTurns(centre, kPatRadius);
  ClipperLib::Paths open(1);
  size_t points = 0;
  // All turns become one open path for Clipper. The joint vertices are stored in two turns, so
  // they enter the path, and the turn_points counter, twice: 99 extra points for 100 turns.
  for (Trace_t* t : turns) {
    RingNode_t* n = t->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      open[0].push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kPatScale)),
                                             static_cast<ClipperLib::cInt>(std::llround(v->y * kPatScale))));
      ++points;
      n = RingNodeNext(n);
    } while (n != t->nodes);
  }
  Array_t* crossings = nullptr;
  TraceCrossingArrayCreate(16, kTraceCrossingGrowSmall, &crossings);
  double ours = 0, bare = 0, clipper = 0;
  const int32_t turnCount = kPatTurns;
  for (auto _ : state) {
    // The pattern takes a pointer to a centre that is not const, so each iteration passes a fresh
    // copy.
    Vec3_t c = centre;
    // Four clock readings cut the iteration into adjacent stretches: the pattern, the bare
    // crossings, Clipper. Work added between them is charged to the stretch it falls in and shifts
    // the ratios.
    const double t0 = testsupport::ThreadCpuSeconds();
    const ErrorKind rc = TaSprialPattern(kPatTol, 0, 0, &c, 1, 1, 0, 0, &turnCount, 1, region.nest);
    const double t1 = testsupport::ThreadCpuSeconds();
    size_t met = 0;
    for (Trace_t* t : turns) {
      // One array serves all turns, so it is emptied first; otherwise ArrayCount below would add
      // earlier turns again. With 100 turns and 21 boundary traces this makes 2,100 TraceIntersect
      // calls.
      ArrayClear(crossings);
      const TraceListNode_t* b = region.traces;
      do {
        TraceIntersect(t, b->trace, crossings);
        b = TraceListNext(b);
      } while (b != region.traces);
      met += static_cast<size_t>(ArrayCount(crossings));
    }
    benchmark::DoNotOptimize(met);
    const double t2 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(ClipperClip(open, region.paths));
    const double t3 = testsupport::ThreadCpuSeconds();
    if (rc != ERR_OK) state.SkipWithError("the spiral failed");
    ours += t1 - t0;
    bare += t2 - t1;
    clipper += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  ArrayFree(crossings);
  for (Trace_t*& t : turns) RingDestroy(&t);
  state.counters["turn_points"] = static_cast<double>(points);
  // The ratio is taken between sums over all iterations, not averaged per iteration. The guard
  // gives 0 when the clock never advanced during the floor, so a ratio of 0 means not measured.
  state.counters["ratio_to_crossings"] = bare > 0 ? ours / bare : 0.0;
  state.counters["ratio_to_clipper"] = clipper > 0 ? ours / clipper : 0.0;
}
// Manual time makes the library report what SetIterationTime was given, which is the pattern
// alone. Without it the crossings and Clipper would count in the reported time.
BENCHMARK(BM_SpiralPattern)->ArgName("toothed")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RadialPattern(benchmark::State& state) {
  PatRegion region(state.range(0) != 0);
  const Vec3_t centre{0.5, 0.25, 0};
  const double step = kTwoPi / 360;
  TraceListNode_t* rays = nullptr;
  // The rays for both floors are made once, outside the timed loop, while TaRadialPattern is given
  // the centre and the angle step and not these rays.
  TaRadialMakeRays(0, &centre, kPatRadius, step, 1, &rays);
  ClipperLib::Paths open;
  const TraceListNode_t* r = rays;
  do {
    ClipperLib::Path p;
    RingNode_t* n = r->trace->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      p.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kPatScale)),
                                       static_cast<ClipperLib::cInt>(std::llround(v->y * kPatScale))));
      n = RingNodeNext(n);
    } while (n != r->trace->nodes);
    // Each ray stays an open path of its own, unlike the spiral, which goes to Clipper as a single
    // path.
    open.push_back(p);
    r = TraceListNext(r);
  } while (r != rays);
  double ours = 0, bare = 0, clipper = 0;
  for (auto _ : state) {
    Vec3_t c = centre;
    const double t0 = testsupport::ThreadCpuSeconds();
    const ErrorKind rc = TaRadialPattern(0, 0, &c, 1, 0, 1, 0, 0, &step, nullptr, region.nest);
    const double t1 = testsupport::ThreadCpuSeconds();
    Array_t* table = nullptr;
    VCutLineCrossings(rays, region.nest, region.nest->children, &table);
    // Freed before the next clock reading, so the floor includes the cost of releasing the table.
    VCutFreeLineTable(&table);
    const double t2 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(ClipperClip(open, region.paths));
    const double t3 = testsupport::ThreadCpuSeconds();
    if (rc != ERR_OK) state.SkipWithError("the rays failed");
    ours += t1 - t0;
    bare += t2 - t1;
    clipper += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  TraceFreeList(&rays);
  state.counters["ratio_to_crossings"] = bare > 0 ? ours / bare : 0.0;
  state.counters["ratio_to_clipper"] = clipper > 0 ? ours / clipper : 0.0;
}
BENCHMARK(BM_RadialPattern)->ArgName("toothed")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Lap points: every vertex of every pass.
double PassPoints(const TraceListListNode_t* groups) {
  double n = 0;
  if (groups == nullptr) return 0;
  const TraceListListNode_t* g = groups;
  do {
    const TraceListNode_t* p = g->traces;
    // A group may hold no passes; the do loop reads its node before testing, so an empty list has
    // to be skipped here.
    if (p != nullptr) {
      do {
        n += p->trace != nullptr ? RingCount(p->trace) : 0;
        p = TraceListNext(p);
      } while (p != g->traces);
    }
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return n;
}

void BM_SpiralPocketLaps(benchmark::State& state) {
  PatRegion region(state.range(0) != 0);
  // 5 % of the diameter 200, a stepover of 10.
  const double stepover = 0.05 * 2 * kPatRadius;
  const double tol = 0.01;
  double ours = 0, loops = 0, points = 0;
  for (auto _ : state) {
    TraceNestNode_t* tree = nullptr;
    const double t0 = testsupport::ThreadCpuSeconds();
    ErrorKind rc = TracePocketingOffsetRegion(0, 0, 0, 0, 0, stepover, tol, nullptr, nullptr, region.nest,
                                              region.nest->children, &tree);
    const double t1 = testsupport::ThreadCpuSeconds();
    // The spiral call receives just the region node, so the loops must hang on innerNest before it
    // runs.
    region.nest->innerNest = tree;
    // Runs only on loops that were built; rc carries a failure of either call to the one check
    // below.
    if (rc == ERR_OK) rc = TracePocketSpiralTree(1, 0, tol / 2, stepover, region.nest);
    const double t2 = testsupport::ThreadCpuSeconds();
    if (rc != ERR_OK) state.SkipWithError("the laps failed");
    points = PassPoints(region.nest->traceLists);
    // Passes and loops are released in each iteration, so the next one starts from the bare
    // region. SkipWithError does not leave the loop body, so this also runs after a failure.
    TraceListListFree(&region.nest->traceLists);
    TraceNestFreeAll(&region.nest->innerNest);
    loops += t1 - t0;
    ours += t2 - t1;
    state.SetIterationTime(t2 - t1);
  }
  state.counters["lap_points"] = points;
  // Time is summed over iterations but points is the count of the last one, hence both divisions:
  // 0.002 s over 2 iterations of 10,000 points gives 100 ns.
  state.counters["ns_per_lap_point"] = points > 0 ? 1e9 * ours / state.iterations() / points : 0.0;
  state.counters["ratio_to_loops"] = loops > 0 ? ours / loops : 0.0;
}
BENCHMARK(BM_SpiralPocketLaps)->ArgName("toothed")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PocketCornerCleanup(benchmark::State& state) {
  PatRegion region(state.range(0) != 0);
  const double stepover = 0.1 * 2 * kPatRadius;
  const double tol = 0.01;
  double ours = 0, loops = 0;
  for (auto _ : state) {
    // The loops are built anew in each iteration, both as the floor to time and as fresh input for
    // the clean-up.
    TraceNestNode_t* tree = nullptr;
    const double t0 = testsupport::ThreadCpuSeconds();
    ErrorKind rc = TracePocketingOffsetRegion(0, 0, 0, 0, 0, stepover, tol, nullptr, nullptr, region.nest,
                                              region.nest->children, &tree);
    const double t1 = testsupport::ThreadCpuSeconds();
    region.nest->innerNest = tree;
    TraceNestNode_t* ring = region.nest;
    // The region alone (its islands hold no regions of their own).
    if (rc == ERR_OK) rc = TracePocketCornerCleanupTree(tol / 2, 0, stepover, ring);
    const double t2 = testsupport::ThreadCpuSeconds();
    if (rc != ERR_OK) state.SkipWithError("the clean-up failed");
    TraceNestFreeAll(&region.nest->innerNest);
    loops += t1 - t0;
    ours += t2 - t1;
    state.SetIterationTime(t2 - t1);
  }
  state.counters["ratio_to_loops"] = loops > 0 ? ours / loops : 0.0;
}
BENCHMARK(BM_PocketCornerCleanup)->ArgName("toothed")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Pass points of every level's pass tree.
double HolePoints(TahLevel_t* levels) {
  double n = 0;
  TahLevel_t* l = levels;
  do {
    if (l->regions != nullptr) n += PassPoints(l->regions->traceLists);
    l = TahLevelNext(l);
  } while (l != levels);
  return n;
}

void BM_HolePocketLevels(benchmark::State& state) {
  const int holes = static_cast<int>(state.range(0));
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  const double approach = 1, pitch = 1.5, helix = 4;
  const int32_t given = 1;
  // Values are copied as bytes to offsets inside the zeroed record, so the size copied must match
  // the field: 8 bytes for the doubles, 4 for the flag. Fields not written here or below stay
  // zero.
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopPocketApproachHeightAt, &approach, sizeof(double));
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopHelixPitchGivenAt, &given, sizeof(int32_t));
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopHelixPitchAt, &pitch, sizeof(double));
  std::memcpy(reinterpret_cast<uint8_t*>(&e) + kMopHelixDiameterAt, &helix, sizeof(double));
  g.lineMode = 1;
  double ours = 0, ring = 0, points = 0;
  for (auto _ : state) {
    std::vector<TahLevel_t*> all(static_cast<size_t>(holes), nullptr);
    // Bound by reference, because appending to an empty list has to store the new head back in the
    // vector. This set-up stays ahead of the first clock reading.
    for (TahLevel_t*& levels : all) {
      BsListAppendTyped(TahLevelCreate(-3), &levels);
      BsListAppendTyped(TahLevelCreate(-6), &levels);
    }
    const double t0 = testsupport::ThreadCpuSeconds();
    ErrorKind rc = ERR_OK;
    // Stops at the first hole that fails, so rc keeps its error for the check after the timing.
    for (int k = 0; k < holes && rc == ERR_OK; ++k) {
      // Centres lie on a grid of 100 per row, 20 apart: hole 250 has column 50 and row 2, so it
      // sits at (1000, 40).
      const Vec3_t centre{20.0 * (k % 100), 20.0 * (k / 100), 0};
      double cell = 0;
      rc = TahHolePocketLevels(0.01, 1.5, &g, &e, &centre, 12, &cell, all[static_cast<size_t>(k)]);
    }
    const double t1 = testsupport::ThreadCpuSeconds();
    points = 0;
    // Counted between two clock readings that belong to neither side, since the floor needs the
    // total first.
    for (TahLevel_t* levels : all) points += HolePoints(levels);
    // The floor: as many pass points written into a ring.
    const double t2 = testsupport::ThreadCpuSeconds();
    Ring_t* bare = nullptr;
    RingCreate(static_cast<int>(sizeof(TraceVertex_t)), &bare);
    TraceVertex_t v{};
    // The counter is a double to match points, which holds a whole number, so the loop adds
    // exactly that many vertices.
    for (double i = 0; i < points; ++i) {
      v.x = i;
      RingAdd(bare, &v);
    }
    // Creating and destroying the ring both count in the floor, whereas freeing the levels below
    // is left out of either time.
    RingDestroy(&bare);
    const double t3 = testsupport::ThreadCpuSeconds();
    for (TahLevel_t*& levels : all) TahFreeLevels(&levels);
    if (rc != ERR_OK) state.SkipWithError("the holes failed");
    ours += t1 - t0;
    ring += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  state.counters["pass_points_per_hole"] = points / holes;
  // Seconds per iteration spread over the holes: 0.05 s for 10,000 holes in one iteration gives 5
  // microseconds each.
  state.counters["us_per_hole"] = 1e6 * ours / state.iterations() / holes;
  state.counters["ratio_to_ring"] = ring > 0 ? ours / ring : 0.0;
}
BENCHMARK(BM_HolePocketLevels)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
