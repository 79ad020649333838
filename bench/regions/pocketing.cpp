// Offset pocketing and facing beside Clipper on the same polygons flattened
// at the same tolerance: TracePocketingOffsetRegion of a 200 x 100 pocket
// with round islands against Clipper's successive offsets of the previous
// level by the stepover (round joins, ArcTolerance = tolerance), at
// stepovers 2, 1 and 0.5, with and without leftovers; TraceFacingRegion of a
// region with two open sides and five islands against Clipper's successive
// offsets of its closed runs; and the linking of a tree of n loops. The
// pocket is also run with toothed islands (fine gear teeth, which are
// measured along their outlines for their clearance where round ones are
// measured from their centres), and a gear of 500 teeth is pocketed around
// ten round islands. The
// counters report "ratio_to_clipper" = ours / Clipper's wall time and
// "cpu_ratio_to_clipper" the same of the thread's CPU time, which a machine
// loaded by other work disturbs less. Every case reports the same counter
// set (Google Benchmark's CSV writer takes its columns from the first row
// and refuses a later row with a counter not among them); a case with
// nothing to count in a column reports 0 there. The job's
// chord tolerance (slot 7, which the leftovers' offsets take) is set to the
// pocketing tolerance for the runs, as in a millimetre job at 0.01, and
// restored after.
#include <benchmark/benchmark.h>

#include <clipper.hpp>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base/tol.h"
#include "regions/TRACEFacing.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/clipper_flat.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kClipperScale = 1e6;
constexpr double kTolerance = 0.01;
constexpr double kPi = 3.141592653589793;

using testsupport::ThreadCpuSeconds;

// A rounded rectangle 200 x 100 about the origin (corner radius 10), its
// straight sides cut into lines and its corners arcs, about `segments`
// segments in all, counter-clockwise, every vertex carrying the flags.
Trace_t* Outline(int segments, int32_t flags) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  const double r = 10, hx = 100 - r, hy = 50 - r;
  const int perSide = std::max(1, (segments - 4) / 4);
  auto add = [&](double x, double y, int32_t f) {
    TraceVertex_t v{};
    v.x = x;
    v.y = y;
    v.flags = f;
    TraceAddVertex(t, &v);
  };
  const double cx[4] = {hx, -hx, -hx, hx}, cy[4] = {hy, hy, -hy, -hy};
  for (int side = 0; side < 4; ++side) {
    // Side `side` runs from the previous corner's arc end to corner
    // `side`'s arc start, both at angle side x 90 degrees.
    const double a0 = side * kPi / 2;
    const int prev = (side + 3) % 4;
    const double sx = cx[prev] + r * std::cos(a0), sy = cy[prev] + r * std::sin(a0);
    const double ex = cx[side] + r * std::cos(a0), ey = cy[side] + r * std::sin(a0);
    for (int k = 0; k < perSide; ++k) add(sx + (ex - sx) * k / perSide, sy + (ey - sy) * k / perSide, flags);
    add(ex, ey, flags);
    add(cx[side] + r * std::cos(a0 + kPi / 4), cy[side] + r * std::sin(a0 + kPi / 4), flags | TRACE_VF_ARC);
  }
  TraceVertex_t first{};
  TraceVertexLoad(t, t->nodes, &first);
  TraceAddVertex(t, &first);
  return t;
}

Trace_t* Circle(double x, double y, double r) {
  const Vec3_t c{x, y, 0}, ax{1, 0, 0}, n{0, 0, -1};
  Trace_t* t = nullptr;
  TraceCircleCreate(&c, r, &ax, &n, &t);
  return t;
}

// A clockwise toothed island about (x, y): `teeth` teeth between radius r
// and r + h, as straight lines.
Trace_t* Toothed(double x, double y, double r, double h, int teeth) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 2 * teeth; i >= 0; --i) {
    const double a = kPi * (i % (2 * teeth)) / teeth, rr = i % 2 == 0 ? r : r + h;
    const Vec3_t p{x + rr * std::cos(a), y + rr * std::sin(a), 0};
    TraceAddPoint(&p, &t);
  }
  return t;
}

// A counter-clockwise gear about the origin: `teeth` teeth between radius
// `inner` and `outer`, as straight lines, every vertex carrying the flags.
Trace_t* GearOutline(int teeth, double inner, double outer, int32_t flags) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= 2 * teeth; ++i) {
    const double a = kPi * (i % (2 * teeth)) / teeth, rr = i % 2 == 0 ? outer : inner;
    TraceVertex_t v{};
    v.x = rr * std::cos(a);
    v.y = rr * std::sin(a);
    v.flags = flags;
    TraceAddVertex(t, &v);
  }
  return t;
}

// glibc hands freed memory back to the system once the top of the heap
// holds more than a threshold that it moves as large blocks come and go; our
// pocket and Clipper's offsets then fault that memory back in page by page,
// and how often depends on the cases run before in the same process (the
// stepover-1 pocket took nearly half as long again after the stepover-2 one
// as alone, the run's page faults sixtyfold). Fixed thresholds keep freed
// memory in the heap for both sides alike, so a case's figures do not depend
// on its neighbours.
void SteadyHeap() {
  static const bool set = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
  }();
  (void)set;
}

ClipperLib::Path PathOf(const Trace_t* t) {
  Trace_t* flat = nullptr;
  TraceToPolyline(kTolerance, t, &flat);
  ClipperLib::Path path;
  for (RingNode_t* node = flat->nodes; RingNodeNext(node) != flat->nodes; node = RingNodeNext(node)) {
    const TraceVertex_t* v = TraceNodeVertex(node);
    path.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v->x * kClipperScale)),
                                        static_cast<ClipperLib::cInt>(std::llround(v->y * kClipperScale))));
  }
  RingDestroy(&flat);
  return path;
}

struct Pocket {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* ring = nullptr;
  ClipperLib::Paths region;
  // With gearTeeth, the outline is a gear of that many teeth (radius 60 to
  // 62) and the islands stand on a circle of radius 35 inside it.
  Pocket(int segments, int islands, int32_t flags, bool toothed = false, int gearTeeth = 0) {
    Trace_t* b = gearTeeth > 0 ? GearOutline(gearTeeth, 60, 62, flags) : Outline(segments, flags);
    region.push_back(PathOf(b));
    if (!ClipperLib::Orientation(region.back())) ClipperLib::ReversePath(region.back());
    TraceListAppend(b, &traces);
    for (int k = 0; k < islands; ++k) {
      const double around = 2 * kPi * k / std::max(islands, 1);
      const double x = gearTeeth > 0 ? 35 * std::cos(around) : -80 + 160.0 * (k % 5 + 0.5) / 5;
      const double y = gearTeeth > 0 ? 35 * std::sin(around) : k < 5 ? -20 : 20;
      Trace_t* i = toothed ? Toothed(x, y, 3.5, 0.8, 24) : Circle(x, y, 4);
      // Islands are holes for Clipper: clockwise.
      ClipperLib::Path p = PathOf(i);
      if (ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
      region.push_back(p);
      TraceListAppend(i, &traces);
    }
    TraceNestFromList(traces, &ring);
    TraceNestBuild(&ring);
  }
  ~Pocket() {
    TraceNestFreeAll(&ring->innerNest);
    TraceListListFree(&ring->traceLists);
    TraceNestFree(&ring);
    TraceFreeList(&traces);
  }
};

// The counters every case reports: loops made (for facing, the passes of
// its groups), groups of linked passes, Clipper's levels, Clipper's time a
// run and the ratios of our wall and CPU time to Clipper's.
struct Counters {
  double loops = 0, groups = 0, clipperLevels = 0;
  double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
};

void Report(benchmark::State& state, const Counters& c) {
  const double runs = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
  state.counters["loops"] = c.loops;
  state.counters["groups"] = c.groups;
  state.counters["clipper_levels"] = c.clipperLevels;
  state.counters["clipper_ms"] = 1e3 * c.theirs / runs;
  state.counters["ratio_to_clipper"] = c.theirs > 0.0 ? c.ours / c.theirs : 0.0;
  state.counters["cpu_ratio_to_clipper"] = c.theirsCpu > 0.0 ? c.oursCpu / c.theirsCpu : 0.0;
}

// Clipper's successive offsets of the previous level by the stepover until
// nothing is left; the number of levels.
int ClipperLevels(const ClipperLib::Paths& start, double step) {
  return testsupport::ClipperSuccessiveLevels(start, step, kTolerance, kClipperScale);
}

// state.range(0) outline segments (gear teeth for a gear), (1) islands,
// (2) stepover x 100, (3) leftovers.
void RunPocketing(benchmark::State& state, bool toothed, bool gear = false) {
  SteadyHeap();
  const double step = static_cast<double>(state.range(2)) / 100.0;
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  TolSet(TOL_SLOT_CHORD, kTolerance);
  double ours = 0.0, theirs = 0.0, oursCpu = 0.0, theirsCpu = 0.0;
  int loops = 0, levels = 0;
  for (auto _ : state) {
    // Our pocket is freed before Clipper runs, as Clipper's levels are freed
    // before our next pocket: neither side allocates while the other's
    // results are still held (with them held, Clipper's memory came from
    // fresh pages above ours and its time rose and fell with our heap).
    ClipperLib::Paths region;
    double o = 0.0;
    {
      Pocket p(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1, toothed,
               gear ? static_cast<int>(state.range(0)) : 0);
      region = p.region;
      const double c0 = ThreadCpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      TracePocketingOffsetRegion(0, static_cast<int32_t>(state.range(3)), step * 0.75, 0, 0, step, kTolerance,
                                 nullptr, nullptr, p.ring, p.ring->children, &p.ring->innerNest);
      const auto t1 = std::chrono::steady_clock::now();
      oursCpu += ThreadCpuSeconds() - c0;
      o = std::chrono::duration<double>(t1 - t0).count();
      loops = 0;
      TraceNestVisit(p.ring->innerNest, &loops, [](void* c, TraceNestNode_t*) {
        ++*static_cast<int*>(c);
        return 0;
      });
    }
    const double c1 = ThreadCpuSeconds();
    const auto t1 = std::chrono::steady_clock::now();
    levels = ClipperLevels(region, step);
    const auto t2 = std::chrono::steady_clock::now();
    theirsCpu += ThreadCpuSeconds() - c1;
    ours += o;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  TolSet(TOL_SLOT_CHORD, chord);
  if (loops == 0) state.SkipWithError("no loops");
  Counters c;
  c.loops = loops;
  c.clipperLevels = levels;
  c.ours = ours;
  c.theirs = theirs;
  c.oursCpu = oursCpu;
  c.theirsCpu = theirsCpu;
  Report(state, c);
}
void BM_TracePocketingOffsetRegion(benchmark::State& state) { RunPocketing(state, false); }
void BM_TracePocketingToothedIslands(benchmark::State& state) { RunPocketing(state, true); }
// A gear of 500 teeth (1,000 segments) around ten round islands.
void BM_TracePocketingGear(benchmark::State& state) { RunPocketing(state, false, true); }
BENCHMARK(BM_TracePocketingOffsetRegion)
    ->Args({2000, 10, 200, 0})
    ->Args({2000, 10, 100, 0})
    ->Args({2000, 10, 50, 0})
    ->Args({2000, 10, 100, 1})
    ->Args({100, 2, 100, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracePocketingToothedIslands)
    ->Args({2000, 10, 100, 0})
    ->Args({2000, 10, 50, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracePocketingGear)
    ->Args({500, 10, 200, 0})
    ->Args({500, 10, 100, 0})
    ->Args({500, 10, 100, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A region with two open sides (its upper and lower sides, edge kind 2) and
// five islands; Clipper offsets the closed runs (the islands) and the region.
void BM_TraceFacingRegion(benchmark::State& state) {
  SteadyHeap();
  const double step = static_cast<double>(state.range(0)) / 100.0;
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  TolSet(TOL_SLOT_CHORD, kTolerance);
  double ours = 0.0, theirs = 0.0, oursCpu = 0.0, theirsCpu = 0.0;
  int groups = 0, passes = 0, levels = 0;
  for (auto _ : state) {
    Pocket p(400, 5, 1);
    // Open the upper and lower straight sides.
    RingNode_t* n = p.ring->boundary->nodes;
    do {
      TraceVertex_t* v = TraceNodeVertex(n);
      if (std::fabs(std::fabs(v->y) - 50) < 1e-9) v->flags = TRACE_VF_KIND2 | (v->flags & TRACE_VF_ARC);
      n = RingNodeNext(n);
    } while (n != p.ring->boundary->nodes);
    const double c0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const ErrorKind rc =
        TraceFacingRegion(nullptr, 1, 0, 0, step, 0, step, kTolerance, nullptr, nullptr, p.ring, p.ring->children);
    if (rc != ERR_OK) {
      state.SkipWithError(("facing failed: " + std::to_string(rc)).c_str());
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ThreadCpuSeconds();
    groups = p.ring->traceLists != nullptr ? BsListCount(p.ring->traceLists) : 0;
    passes = 0;
    if (p.ring->traceLists != nullptr) {
      TraceListListNode_t* g = p.ring->traceLists;
      do {
        if (g->traces != nullptr) passes += BsListCount(g->traces);
        g = static_cast<TraceListListNode_t*>(g->next);
      } while (g != p.ring->traceLists);
    }
    // Our passes are freed before Clipper runs, as in the pocketing case:
    // with them held, Clipper's memory came from fresh pages above them and
    // its time followed our heap.
    TraceListListFree(&p.ring->traceLists);
    const double c2 = ThreadCpuSeconds();
    const auto t2free = std::chrono::steady_clock::now();
    ClipperLib::Paths islands(p.region.begin() + 1, p.region.end());
    for (ClipperLib::Path& path : islands) ClipperLib::ReversePath(path);
    levels = 0;
    ClipperLib::Paths level = islands;
    while (levels < 10000) {
      ClipperLib::ClipperOffset o(2.0, kTolerance * kClipperScale);
      o.AddPaths(level, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths next;
      o.Execute(next, step * kClipperScale);
      ClipperLib::CleanPolygons(next, kTolerance * kClipperScale);
      ClipperLib::Clipper c;
      c.AddPaths(next, ClipperLib::ptSubject, true);
      c.AddPath(p.region.front(), ClipperLib::ptClip, true);
      ClipperLib::Paths clipped;
      c.Execute(ClipperLib::ctIntersection, clipped, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      ++levels;
      if (clipped.empty() || ClipperLib::Area(next.front()) > 4e4 * kClipperScale * kClipperScale) break;
      level.swap(next);
    }
    const auto t2 = std::chrono::steady_clock::now();
    oursCpu += c1 - c0;
    theirsCpu += ThreadCpuSeconds() - c2;
    const double o = std::chrono::duration<double>(t1 - t0).count();
    ours += o;
    theirs += std::chrono::duration<double>(t2 - t2free).count();
    state.SetIterationTime(o);
  }
  TolSet(TOL_SLOT_CHORD, chord);
  Counters c;
  c.loops = passes;
  c.groups = groups;
  c.clipperLevels = levels;
  c.ours = ours;
  c.theirs = theirs;
  c.oursCpu = oursCpu;
  c.theirsCpu = theirsCpu;
  Report(state, c);
}
BENCHMARK(BM_TraceFacingRegion)->Arg(200)->Arg(100)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// Linking a pass tree of n loops: a root with n - 1 children in a row.
void BM_TracePocketingLinkRegion(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TraceListNode_t* list = nullptr;
    for (int i = 0; i < n; ++i) {
      Trace_t* t = nullptr;
      const double x = (i % 100) * 3.0, y = (i / 100) * 3.0;
      for (const Vec3_t& q : {Vec3_t{x, y, 0}, Vec3_t{x + 2, y, 0}, Vec3_t{x + 2, y + 2, 0}, Vec3_t{x, y + 2, 0},
                              Vec3_t{x, y, 0}})
        TraceAddPoint(&q, &t);
      TraceListAppend(t, &list);
    }
    TraceNestNode_t* ring = nullptr;
    TraceNestFromList(list, &ring);
    for (TraceListNode_t* l = list;;) {
      l->trace = nullptr;
      l = TraceListNext(l);
      if (l == list) break;
    }
    TraceFreeList(&list);
    // Every node after the first becomes the first's child.
    TraceNestNode_t* root = ring;
    while (TraceNestNext(root) != root) {
      TraceNestNode_t* c = TraceNestNext(root);
      BsListRemoveTyped(c, &ring);
      c->next = c;
      c->prev = c;
      BsListAppendTyped(c, &root->children);
    }
    TraceNestNode_t* region = nullptr;
    {
      TraceListNode_t* l = nullptr;
      Trace_t* t = nullptr;
      const Vec3_t a{-1, -1, 0};
      TraceAddPoint(&a, &t);
      TraceListAppend(t, &l);
      TraceNestFromList(l, &region);
      l->trace = nullptr;
      TraceFreeList(&l);
    }
    region->innerNest = root;
    state.ResumeTiming();
    TracePocketingOrientRegion(1, region, nullptr);
    TracePocketingLinkRegion(1, 0, 1.0, 1, region);
    state.PauseTiming();
    TraceNestFreeAll(&region);
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
  Counters c;
  c.loops = n;
  Report(state, c);
}
BENCHMARK(BM_TracePocketingLinkRegion)
    ->Arg(1000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
