// The turning regions and probes beside their peers, every side timed in
// thread CPU time in the same iteration:
// - TurnMachiningRegions of a stepped shaft outline of 2,000 segments
//   (shoulders up, flats, chamfers down) in a stock rectangle, beside
//   Clipper's difference of the stock polygon minus the outline closed
//   through the origin ("ratio", goal at most 4);
// - 10,000 link tests of pass pairs within the gap against a region of
//   about 1,000 segments: TurnLinkIsClear ("ratio", goal at most 2) and
//   TurnLinkIsClearPrepared with its preparation ("prepared", goal at most
//   0.5), both against the brute-force oracle over flat arrays (every
//   segment's distance to the link, then Clipper's PointInPolygon);
// - TurnMergePasses of 1,000 passes against the same region beside the
//   oracle on the same 1,000 links ("ratio", goal at most 2);
// - TurnLocateOnProfile of 10,000 points off a 1,000-segment profile beside
//   the kernel calls it makes for each point timed alone (the on-profile
//   nearest-point search, the two probes' crossing searches over probes
//   built beforehand, the two projections: "ratio", goal at most 1.5), and a
//   brute-force nearest-segment loop over the same profile reported beside.
// Shapes: a regular stepped shaft and one whose steps are jittered.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/array.h"
#include "tests/support/clipper_point.h"
#include "tests/support/thread_cpu_clock.h"
#include "trace/traceCrossings.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "turning/TurnLocate.h"
#include "turning/TurnPasses.h"
#include "turning/TurnRegions.h"

namespace {


double CpuNow() { return testsupport::ThreadCpuSeconds(); }

struct Clock {
  double spent[4] = {};
  double last = CpuNow();
  void Lap(int slot) {
    const double now = CpuNow();
    spent[slot] += now - last;
    last = now;
  }
};

struct P2 {
  double x, y;
};

void Add(Trace_t* t, double x, double y) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  TraceAddVertex(t, &v);
}

// A stepped outline of about `segments` segments from the face to the axis:
// periods of up, flat, chamfer down, flat. jitter > 0 varies every step.
std::vector<P2> Outline(int segments, double jitter) {
  std::mt19937 rng(1310);
  std::uniform_real_distribution<double> u(-jitter, jitter);
  std::vector<P2> pts;
  double x = 0.0;
  const double r = 20.0;
  pts.push_back({0.0, r});
  for (int i = 0; i + 4 <= segments - 1; i += 4) {
    const double h = 1.0 + u(rng), f = 1.5 + u(rng);
    pts.push_back({x, r + h});
    pts.push_back({x + f, r + h});
    pts.push_back({x + f + h, r});
    x += f + h + 1.0 + u(rng);
    pts.push_back({x, r});
  }
  pts.push_back({x, 0.0});
  return pts;
}

Trace_t* TraceOf(const std::vector<P2>& pts, bool close) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const P2& p : pts) Add(t, p.x, p.y);
  if (close) Add(t, pts.front().x, pts.front().y);
  return t;
}

double Jitter(const benchmark::State& state) { return state.range(1) == 0 ? 0.0 : 0.3; }

// ---- Stock minus part --------------------------------------------------------

void BM_TurnMachiningRegions(benchmark::State& state) {
  const std::vector<P2> outline = Outline(static_cast<int>(state.range(0)), Jitter(state));
  double length = 0.0;
  for (const P2& p : outline) length = std::max(length, p.x);
  const std::vector<P2> stock = {{-1, 0}, {length + 3, 0}, {length + 3, 25}, {-1, 25}};
  TraceOwner part(TraceOf(outline, false)), stockTrace(TraceOf(stock, true));
  std::vector<P2> closed = outline;
  closed.push_back({0, 0});
  const ClipperLib::Path partPath = ClipperPathThrough(closed), stockPath = ClipperPathThrough(stock);
  {
    // The work measured must be the work done: one region, no failure.
    TraceListNode_t* regions = nullptr;
    const ErrorKind rc = TurnMachiningRegions(stockTrace.trace, part.trace, &regions);
    TraceListOwner check(regions);
    if (rc != ERR_OK || regions == nullptr) {
      state.SkipWithError("no regions");
      return;
    }
    state.counters["region_vertices"] = RingCount(regions->trace);
  }
  Clock c;
  for (auto _ : state) {
    c.last = CpuNow();
    TraceListNode_t* regions = nullptr;
    TurnMachiningRegions(stockTrace.trace, part.trace, &regions);
    TraceFreeList(&regions);
    c.Lap(0);
    ClipperLib::Clipper clipper;
    clipper.AddPath(stockPath, ClipperLib::ptSubject, true);
    clipper.AddPath(partPath, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    clipper.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(out.size());
    c.Lap(1);
  }
  state.counters["ratio"] = c.spent[0] / c.spent[1];
}
BENCHMARK(BM_TurnMachiningRegions)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({500, 0})
    ->ArgNames({"segments", "jitter"})
    ->Unit(benchmark::kMillisecond);

// ---- Link tests ----------------------------------------------------------------

double SegDist(const P2& p, const P2& a, const P2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// The brute-force oracle over flat arrays: every segment's distance to the
// link, then PointInPolygon of the next pass's start.
int OracleLink(const std::vector<P2>& ring, const ClipperLib::Path& path, const P2& a, const P2& b, double gap) {
  if (std::hypot(a.x - b.x, a.y - b.y) > gap) return 0;
  double best = 1e300;
  const size_t n = ring.size();
  for (size_t i = 0; i < n; ++i) {
    const P2& p = ring[i];
    const P2& q = ring[i + 1 == n ? 0 : i + 1];
    const double d1 = (q.x - p.x) * (a.y - p.y) - (q.y - p.y) * (a.x - p.x);
    const double d2 = (q.x - p.x) * (b.y - p.y) - (q.y - p.y) * (b.x - p.x);
    const double d3 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    const double d4 = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    double d = 0.0;
    if (!((d1 > 0) != (d2 > 0) && (d3 > 0) != (d4 > 0))) {
      d = std::min({SegDist(a, p, q), SegDist(b, p, q), SegDist(p, a, b), SegDist(q, a, b)});
    }
    best = std::min(best, d);
  }
  if (best <= kTurnLinkTouch) return 0;
  return ClipperLib::PointInPolygon(ClipperPoint(b.x, b.y), path) == 0 ? 1 : 0;
}

struct PassPair {
  TraceOwner previous, next;
  P2 a, b;
};

// The material of a 1,000-segment shaft in its stock, with its boundary as
// flat arrays for the oracle.
struct LinkRegion {
  TraceListOwner owned;
  const Trace_t* region = nullptr;
  std::vector<P2> ring;
  ClipperLib::Path path;
  double length = 0.0;
  explicit LinkRegion(bool jitter) {
    const std::vector<P2> outline = Outline(1000, jitter);
    for (const P2& p : outline) length = std::max(length, p.x);
    const std::vector<P2> stock = {{-1, 0}, {length + 3, 0}, {length + 3, 25}, {-1, 25}};
    TraceOwner part(TraceOf(outline, false)), stockTrace(TraceOf(stock, true));
    TurnMachiningRegions(stockTrace.trace, part.trace, &owned.list);
    if (owned.list == nullptr) return;
    region = owned.list->trace;
    const RingNode_t* n = region->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      ring.push_back({v->x, v->y});
      n = RingNodeNext(n);
    } while (n != region->nodes);
    ring.pop_back();
    path = ClipperPathThrough(ring);
  }
};

void BM_TurnLinkIsClear(benchmark::State& state) {
  const LinkRegion link(Jitter(state));
  if (link.region == nullptr) {
    state.SkipWithError("no region");
    return;
  }
  const Trace_t* region = link.region;
  const std::vector<P2>& ring = link.ring;
  const ClipperLib::Path& path = link.path;
  const double length = link.length;
  state.counters["segments"] = static_cast<double>(ring.size());

  // Pass pairs within the gap: ends over the region and its neighbourhood,
  // each next start within 2 of the previous end.
  const double gap = 3.0;
  std::mt19937 rng(1311);
  std::uniform_real_distribution<double> xs(-1, length + 3), ys(15, 25), step(-1.4, 1.4);
  std::vector<PassPair> pairs(10000);
  for (PassPair& p : pairs) {
    p.a = {xs(rng), ys(rng)};
    p.b = {p.a.x + step(rng), p.a.y + step(rng)};
    p.previous.trace = TraceOf({{p.a.x - 1, p.a.y}, p.a}, false);
    p.next.trace = TraceOf({p.b, {p.b.x + 1, p.b.y}}, false);
  }
  Clock c;
  int clear = 0;
  for (auto _ : state) {
    c.last = CpuNow();
    for (const PassPair& p : pairs) clear += TurnLinkIsClear(region, gap, p.previous.trace, p.next.trace);
    c.Lap(0);
    for (const PassPair& p : pairs) clear += OracleLink(ring, path, p.a, p.b, gap);
    c.Lap(1);
    TurnLinkPrepared_t* prepared = nullptr;
    TurnLinkPrepare(region, &prepared);
    for (const PassPair& p : pairs) clear += TurnLinkIsClearPrepared(prepared, gap, p.previous.trace, p.next.trace);
    TurnLinkPreparedFree(&prepared);
    c.Lap(2);
  }
  benchmark::DoNotOptimize(clear);
  state.counters["clear_share"] = static_cast<double>(clear) / (3.0 * pairs.size() * state.iterations());
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  state.counters["prepared"] = c.spent[2] / c.spent[1];
}
BENCHMARK(BM_TurnLinkIsClear)->Args({1000, 0})->Args({1000, 1})->ArgNames({"segments", "jitter"})->Unit(
    benchmark::kMillisecond);

// TurnMergePasses of 1,000 short passes in one group, each next start
// within 2 of the previous end, against the same region, beside the
// brute-force oracle on the same 1,000 links ("ratio", goal at most 2). The
// passes are built anew, untimed, for every iteration.
void BM_TurnMergePasses(benchmark::State& state) {
  const LinkRegion link(Jitter(state));
  if (link.region == nullptr) {
    state.SkipWithError("no region");
    return;
  }
  const double gap = 3.0;
  std::mt19937 rng(1314);
  std::uniform_real_distribution<double> ys(15, 25), step(-1.4, 1.4);
  std::vector<std::pair<P2, P2>> passes;  // start, end
  P2 at{0, 20};
  for (int i = 0; i < 1000; ++i) {
    const P2 start{std::clamp(at.x + step(rng), -1.0, link.length + 2), std::clamp(at.y + step(rng), 15.0, 25.0)};
    const P2 end{start.x + 1.0, start.y};
    passes.push_back({start, end});
    at = end;
    if (at.x > link.length) at.x = 0;
  }
  Clock c;
  int clear = 0;
  double kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    group->next = group->prev = group;
    for (const auto& [a, b] : passes) TraceListAppend(TraceOf({a, b}, false), &group->traces);
    TraceListListNode_t* groups = group;
    state.ResumeTiming();
    c.last = CpuNow();
    TurnMergePasses(link.region, gap, &groups);
    c.Lap(0);
    for (size_t i = 1; i < passes.size(); ++i) {
      clear += OracleLink(link.ring, link.path, passes[i - 1].second, passes[i].first, gap);
    }
    c.Lap(1);
    state.PauseTiming();
    int n = 0;
    for (const TraceListNode_t* t = groups != nullptr ? groups->traces : nullptr; t != nullptr;) {
      ++n;
      t = TraceListNext(t);
      if (t == groups->traces) break;
    }
    kept += n;
    TraceListListFree(&groups);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(clear);
  state.counters["kept_share"] = kept / (1000.0 * state.iterations());
  state.counters["ratio"] = c.spent[0] / c.spent[1];
}
BENCHMARK(BM_TurnMergePasses)->Args({1000, 0})->Args({1000, 1})->ArgNames({"segments", "jitter"})->Unit(
    benchmark::kMillisecond);

// ---- Locating points -------------------------------------------------------------

void BM_TurnLocateOnProfile(benchmark::State& state) {
  const std::vector<P2> outline = Outline(1000, Jitter(state));
  Trace_t* profile = TraceOf(outline, false);
  TraceOwner owned(profile);
  Box_t box;
  TraceBox(profile, &box);
  std::mt19937 rng(1312);
  std::uniform_real_distribution<double> xs(0.5, box.max[0] - 0.5), ys(19, 22.5);
  std::vector<P2> points(10000);
  for (P2& p : points) p = {xs(rng), ys(rng)};
  const int32_t horizontal = static_cast<int32_t>(state.range(2));
  // The probes of every point, built before the timing of the kernel calls.
  std::vector<TraceOwner> probes(2 * points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const P2& p = points[i];
    if (horizontal == 1) {
      probes[2 * i].trace = TraceOf({p, {0.0, p.y}}, false);
      probes[2 * i + 1].trace = TraceOf({p, {box.max[0] + kTurnProbeReach, p.y}}, false);
    } else {
      probes[2 * i].trace = TraceOf({p, {p.x, 0.0}}, false);
      probes[2 * i + 1].trace = TraceOf({p, {p.x, box.max[1] + kTurnProbeReach}}, false);
    }
  }
  Array_t* crossings = nullptr;
  TraceCrossingArrayCreate(16, 16, &crossings);
  Clock c;
  double sum = 0.0;
  for (auto _ : state) {
    c.last = CpuNow();
    for (const P2& p : points) {
      TracePosition_t at{};
      TurnLocateOnProfile(p.x, p.y, horizontal, 1, &profile, &at);
      sum += at.x;
    }
    c.Lap(0);
    for (size_t i = 0; i < points.size(); ++i) {
      const Vec3_t q{points[i].x, points[i].y, 0.0};
      Vec3_t nearest{};
      double d = 0.0;
      TraceNearestPointXY(&q, profile, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      sum += d;
      for (int k = 0; k < 2; ++k) {
        ArrayClear(crossings);
        TraceIntersect(profile, probes[2 * i + k].trace, crossings);
        if (ArrayCount(crossings) > 0) {
          const auto* x = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, 0));
          const Vec3_t h{x->first.x, x->first.y, 0.0};
          TraceNearestPointXY(&h, profile, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
          sum += nearest.x;
        }
      }
    }
    c.Lap(1);
    for (const P2& p : points) {
      double best = 1e300;
      for (size_t k = 0; k + 1 < outline.size(); ++k) best = std::min(best, SegDist(p, outline[k], outline[k + 1]));
      sum += best;
    }
    c.Lap(2);
  }
  ArrayFree(crossings);
  benchmark::DoNotOptimize(sum);
  state.counters["ratio"] = c.spent[0] / c.spent[1];
  state.counters["vs_nearest_loop"] = c.spent[0] / c.spent[2];
}
BENCHMARK(BM_TurnLocateOnProfile)
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 1})
    ->Args({1000, 0, 0})
    ->ArgNames({"segments", "jitter", "horizontal"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
