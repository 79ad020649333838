// Projecting passes onto the part and thinning them, on the wavy height
// field z = 5 sin(x / 8) cos(y / 8) + 10 over 100 x 100 mm (224 x 224 quads,
// 100,352 triangles) with a ball of radius 3 at tolerance 0.01, one thread:
//   - PathProjectOutputTraces over 1,000 straight passes of 500 points
//     (along x, 0.1 apart) beside ProjPolylineRun alone over the same passes
//     into a sink that only counts (the projection is the floor), with the
//     time split into projection, gap filling, thinning and writing;
//   - PathProjectSimplify on 100,000 positions of a noisy spiral beside a
//     Douglas-Peucker simplification written here with the same tolerance,
//     and on 100,000 positions of a straight line (there each kept position
//     re-measures up to 256 dropped ones where Douglas-Peucker measures each
//     once: reported, no goal).
// Every ratio is read from one run of one benchmark: both sides are timed in
// the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/ring.h"
#include "cls/CLS.h"
#include "position/PathOutput.h"
#include "position/PathProject.h"
#include "position/ProjPolyline.h"
#include "tests/support/simplify_reference.h"
#include "tests/support/wavy_bench_part.h"
#include "trace/trace.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int kPasses = 1000;
constexpr int kPassPoints = 500;

// The passes: along x over [0.1, 99.9], every 0.1 in y, alternating.
TraceListNode_t* Passes() {
  TraceListNode_t* list = nullptr;
  for (int k = 0; k < kPasses; ++k) {
    Trace_t* t = nullptr;
    TraceCreate(&t);
    const double y = 0.05 + 0.1 * k;
    for (int i = 0; i < kPassPoints; ++i) {
      const double f = static_cast<double>(i) / (kPassPoints - 1);
      TraceVertex_t v{};
      TraceVertexSetPos(&v, Vec3_t{k % 2 == 0 ? 0.1 + 99.8 * f : 99.9 - 99.8 * f, y, 0});
      TraceAddVertex(t, &v);
    }
    TraceListNode_t* n = nullptr;
    TraceListNodeCreate(t, &n);
    BsListAppendTyped(n, &list);
  }
  return list;
}

ErrorKind CountSink(void* data, TposResult_t* /*position*/) {
  ++*static_cast<int64_t*>(data);
  return ERR_OK;
}

void BM_ProjectPassesBesideTheProjector(benchmark::State& state) {
  wavybench::Part& part = wavybench::ThePart(224);
  TraceListNode_t* passes = Passes();
  double tFloor = 0, tWhole = 0, tProject = 0, tFill = 0, tThin = 0, tWrite = 0;
  int64_t projected = 0, written = 0;
  for (auto _ : state) {
    // The floor: the projector alone.
    ProjPolyline_t* counter = nullptr;
    ProjPolylineCreate(part.setup, nullptr, nullptr, &projected, CountSink, &counter);
    Clock::time_point t0 = Clock::now();
    TraceListNode_t* n = passes;
    do {
      PathProjectRunTrace(n->trace, counter);
      n = TraceListNext(n);
    } while (n != passes);
    tFloor += Seconds(t0, Clock::now());
    ProjPolylineFree(&counter);

    // The whole writer.
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    TposResult_t last{};
    int32_t newPass = 1;
    t0 = Clock::now();
    PathProjectOutputTraces(nullptr, part.setup, 30.0, passes, &last, &newPass, doc);
    tWhole += Seconds(t0, Clock::now());
    ClsDestroy(&doc);

    // The same stages one by one, for the split.
    ClsCreate(&doc);
    Ring_t* positions = nullptr;
    RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &positions);
    ProjPolyline_t* projector = nullptr;
    ProjPolylineCreate(part.setup, nullptr, nullptr, positions, PathProjectAppendPoint, &projector);
    Vec3_t direction{0, 0, 0};
    last = TposResult_t{};
    n = passes;
    do {
      RingClear(positions);
      Clock::time_point a = Clock::now();
      PathProjectRunTrace(n->trace, projector);
      Clock::time_point b = Clock::now();
      PathProjectFillGaps(positions);
      Clock::time_point c = Clock::now();
      PathProjectSimplify(PathProjectThinTolerance(part.setup), positions);
      Clock::time_point d = Clock::now();
      written += RingCount(positions);
      newPass = 1;
      PathOutputPositionRing(30.0, &last, &newPass, &direction, positions, doc);
      Clock::time_point e = Clock::now();
      tProject += Seconds(a, b);
      tFill += Seconds(b, c);
      tThin += Seconds(c, d);
      tWrite += Seconds(d, e);
      n = TraceListNext(n);
    } while (n != passes);
    ProjPolylineFree(&projector);
    RingDestroy(&positions);
    ClsDestroy(&doc);
  }
  TraceFreeList(&passes);
  const double it = static_cast<double>(state.iterations());
  const double split = tProject + tFill + tThin + tWrite;
  state.counters["projector_ms"] = 1e3 * tFloor / it;
  state.counters["writer_ms"] = 1e3 * tWhole / it;
  state.counters["ratio_writer_to_projector"] = tWhole / tFloor;  // goal: at most 1.3
  state.counters["share_projection"] = tProject / split;
  state.counters["share_gap_filling"] = tFill / split;
  state.counters["share_thinning"] = tThin / split;
  state.counters["share_writing"] = tWrite / split;
  state.counters["positions_per_pass"] = static_cast<double>(projected) / (it * kPasses);
  state.counters["kept_per_pass"] = static_cast<double>(written) / (it * kPasses);
}
BENCHMARK(BM_ProjectPassesBesideTheProjector)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Thinning ------------------------------------------------------------------------

constexpr int kThinPoints = 100000;
constexpr double kThinTol = 0.001;  // a tenth of the tolerance 0.01

// Shape 0: a spiral of 100,000 positions 0.01 apart with noise of half the
// tolerance in every coordinate; 1: a straight line.
std::vector<Vec3_t> ThinInput(int shape) {
  std::vector<Vec3_t> pts;
  pts.reserve(kThinPoints);
  uint32_t seed = 7;
  auto noise = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return ((seed >> 8) / static_cast<double>(1u << 24) - 0.5) * kThinTol;
  };
  double theta = 0;
  for (int i = 0; i < kThinPoints; ++i) {
    if (shape == 1) {
      pts.push_back(Vec3_t{0.01 * i, 0.005 * i, 5.0 + 0.001 * i});
      continue;
    }
    const double r = 5.0 + 0.5 * theta;
    theta += 0.01 / r;
    pts.push_back(Vec3_t{r * std::cos(theta) + noise(), r * std::sin(theta) + noise(), 0.2 * std::sin(theta) + noise()});
  }
  return pts;
}

// Douglas-Peucker on the same points: the farthest point from the chord of
// a stretch splits it while it lies beyond the tolerance.
size_t DouglasPeucker(const std::vector<Vec3_t>& pts, double tol) {
  std::vector<uint8_t> keep(pts.size(), 0);
  keep.front() = keep.back() = 1;
  std::vector<std::pair<size_t, size_t>> stack{{0, pts.size() - 1}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    double worst = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = ref::SimplifySegmentDistance(pts[i], pts[a], pts[b]);
      if (d > worst) {
        worst = d;
        at = i;
      }
    }
    if (worst > tol) {
      keep[at] = 1;
      stack.push_back({a, at});
      stack.push_back({at, b});
    }
  }
  size_t kept = 0;
  for (uint8_t k : keep) kept += k;
  return kept;
}

void BM_SimplifyBesideDouglasPeucker(benchmark::State& state) {
  const std::vector<Vec3_t> pts = ThinInput(static_cast<int>(state.range(0)));
  Ring_t* ring = nullptr;
  RingCreateReserved(sizeof(TposResult_t), kThinPoints, &ring);
  double tOurs = 0, tDp = 0;
  size_t ours = 0, dp = 0;
  for (auto _ : state) {
    RingClear(ring);
    for (const Vec3_t& q : pts) {
      TposResult_t p{};
      p.pathPoint = q;
      p.toolPosition = q;
      p.flags = TPOS_F_VALID;
      PathProjectAppendPoint(ring, &p);
    }
    Clock::time_point a = Clock::now();
    PathProjectSimplify(kThinTol, ring);
    Clock::time_point b = Clock::now();
    dp = DouglasPeucker(pts, kThinTol);
    Clock::time_point c = Clock::now();
    tOurs += Seconds(a, b);
    tDp += Seconds(b, c);
    ours = static_cast<size_t>(RingCount(ring));
  }
  RingDestroy(&ring);
  const double it = static_cast<double>(state.iterations());
  state.counters["simplify_ms"] = 1e3 * tOurs / it;
  state.counters["douglas_peucker_ms"] = 1e3 * tDp / it;
  state.counters["ratio_to_douglas_peucker"] = tOurs / tDp;  // goal on the spiral: at most 2
  state.counters["kept"] = static_cast<double>(ours);
  state.counters["kept_douglas_peucker"] = static_cast<double>(dp);
}
// 0: the noisy spiral; 1: the straight line.
BENCHMARK(BM_SimplifyBesideDouglasPeucker)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
