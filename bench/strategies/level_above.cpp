// A level's contours kept within the level above's (TahScanKeepWithinLevelAbove),
// reach 0.02, every vertex asked:
//   - a ring: the level above one smooth closed contour of n vertices
//     about a circle of radius 50, the level below the same ring with its
//     vertices 0.01 out and in by turns (those out move onto the ring);
//   - islands: the level above a square outline 200 across round k x k
//     octagonal islands 4 across, the level below the same with the
//     islands' vertices 0.01 out and in by turns (those in move).
// The time is the call's alone (the traces are made before it, outside
// the timing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/ring.h"
#include "strategies/TAHScanCorners.h"
#include "trace/trace.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kReach = 0.02;

Trace_t* Closed(const std::vector<Vec3_t>& pts) {
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) return nullptr;
  for (size_t k = 0; k <= pts.size(); ++k) {
    TraceVertex_t v{};
    v.x = pts[k % pts.size()].x;
    v.y = pts[k % pts.size()].y;
    if (TraceAddVertex(t, &v) != ERR_OK) break;
  }
  return t;
}

// n points about (cx, cy) at radius r (a ring's wobble of 1 % when wavy),
// counter-clockwise, or clockwise when reversed; every other point off by
// `off` outwards and the others inwards.
std::vector<Vec3_t> Round(double cx, double cy, double r, int n, bool wavy, bool reversed, double off = 0.0) {
  std::vector<Vec3_t> p;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * kPi * (reversed ? n - k : k) / n;
    const double rr = (wavy ? r * (1.0 + 0.01 * std::sin(7 * a)) : r) + (k % 2 == 0 ? off : -off);
    p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0});
  }
  return p;
}

struct Lists {
  TraceListNode_t* above = nullptr;
  TraceListNode_t* below = nullptr;
  ~Lists() {
    TraceFreeList(&above);
    TraceFreeList(&below);
  }
};

void MakeRing(int n, Lists* l) {
  TraceListAppend(Closed(Round(0, 0, 50, n, true, false)), &l->above);
  TraceListAppend(Closed(Round(0, 0, 50, n, true, false, 0.01)), &l->below);
}

void MakeIslands(int k, Lists* l) {
  const std::vector<Vec3_t> outline = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}};
  TraceListAppend(Closed(outline), &l->above);
  TraceListAppend(Closed(outline), &l->below);
  const double pitch = 190.0 / k;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const double cx = -95 + pitch * (i + 0.5), cy = -95 + pitch * (j + 0.5);
      TraceListAppend(Closed(Round(cx, cy, 2.0, 8, false, true)), &l->above);
      TraceListAppend(Closed(Round(cx, cy, 2.0, 8, false, true, 0.01)), &l->below);
    }
}

void Run(benchmark::State& state, void (*make)(int, Lists*)) {
  const int size = static_cast<int>(state.range(0));
  int32_t moved = 0;
  std::unique_ptr<Lists> l;
  for (auto _ : state) {
    state.PauseTiming();
    l = std::make_unique<Lists>();
    make(size, l.get());
    state.ResumeTiming();
    if (TahScanKeepWithinLevelAbove(kReach, 0, l->above, l->below, &moved) != ERR_OK) {
      state.SkipWithError("the call failed");
      break;
    }
    benchmark::DoNotOptimize(moved);
  }
  l.reset();  // after the timed loop
  state.counters["moved"] = moved;
}

void BM_KeepWithinLevelAboveRing(benchmark::State& state) { Run(state, MakeRing); }
BENCHMARK(BM_KeepWithinLevelAboveRing)->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("vertices")->Unit(benchmark::kMillisecond);

void BM_KeepWithinLevelAboveIslands(benchmark::State& state) { Run(state, MakeIslands); }
BENCHMARK(BM_KeepWithinLevelAboveIslands)->Arg(10)->Arg(40)->Arg(100)->ArgName("per_side")->Unit(benchmark::kMillisecond);

}  // namespace
