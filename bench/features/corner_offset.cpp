// CMachCornerFeature::GetOffsetOutline of a closed corner of 100 and 1,000
// parts (a wavy loop of lines and arcs around a radius-50 circle, its upper
// loop the same scaled by 1.1, one part with its upper-side flag so that both
// loops are offset), beside, in the same run, TraceOffsetTrace of the same
// two loops at the same distance (the offsets the outline is made of) and
// Clipper's ClipperOffset of the same flattened loops (round joins,
// ArcTolerance = the tolerance). Goal: at most 1.5 times the bare
// TraceOffsetTrace calls; the ratio to Clipper is reported only.
//
// CMachCornerFeature::GetEdgeCurves of 100 to 10,000 parts: linear growth.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/ring.h"
#include "features/MachCornerFeature.h"
#include "features/MachFilletFeature.h"
#include "tests/support/corner_shapes.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/tracePolyline.h"

namespace {

constexpr Vec3_t kUp{0, 0, 1};
constexpr double kDistance = 2;
constexpr double kTolerance = 0.001;
constexpr double kScale = 1e6;

// Two edges per part, every other one an arc bulging out.
cornertest::CornerStrip WavyStrip(int parts) {
  cornertest::CornerStrip s;
  const int n = 2 * parts;
  std::mt19937 rng(static_cast<unsigned>(parts));
  std::uniform_real_distribution<double> wobble(-0.3, 0.3);
  std::vector<Vec3_t> corners;
  const double radius = 50.0 * std::max(1.0, parts / 200.0);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, r = radius + wobble(rng);
    corners.push_back(Vec3_t{r * std::cos(a), r * std::sin(a), 0});
  }
  for (int i = 0; i < n; ++i) {
    TraceVertex_t v{};
    v.x = corners[static_cast<size_t>(i)].x;
    v.y = corners[static_cast<size_t>(i)].y;
    s.lower.push_back(v);
    if (i % 2 == 1) {
      const Vec3_t& p = corners[static_cast<size_t>(i)];
      const Vec3_t& q = corners[static_cast<size_t>((i + 1) % n)];
      const double mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2, dx = q.x - p.x, dy = q.y - p.y;
      const double len = std::hypot(dx, dy), bulge = 0.05 * len;
      TraceVertex_t arc{};
      arc.x = mx + bulge * dy / len;
      arc.y = my - bulge * dx / len;
      arc.flags = TRACE_VF_ARC;
      s.lower.push_back(arc);
    }
  }
  s.lower.push_back(s.lower.front());
  s.upperScale = 1.1;
  s.height = 2;
  return s;
}

std::unique_ptr<CMachFilletFeature> WavyCorner(int parts) {
  const cornertest::CornerStrip s = WavyStrip(parts);
  std::mt19937 rng(3);
  std::vector<CMachCornerFeaturePart*> list = cornertest::CornerParts(s, parts, true, rng);
  auto corner = std::make_unique<CMachFilletFeature>(1, &list, kUp, 1e-6);
  corner->parts[0]->upperSideFlag = true;
  return corner;
}

void BM_CornerOffsetOutline(benchmark::State& state) {
  auto corner = WavyCorner(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TraceListNode_t* outline = nullptr;
    if (corner->GetOffsetOutline(nullptr, &outline, kDistance, kTolerance) != ERR_OK) state.SkipWithError("outline");
    TraceFreeList(&outline);
  }
}

// The two loops as the corner hands them to the offset.
struct EdgeLoops {
  TraceOwner lower, upper;
  explicit EdgeLoops(int parts) {
    auto corner = WavyCorner(parts);
    corner->GetEdgeCurves(nullptr, &lower.trace, &upper.trace, false);
  }
};

void BM_CornerOffsetBare(benchmark::State& state) {
  const EdgeLoops loops(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const Trace_t* loop : {loops.lower.trace, loops.upper.trace}) {
      TraceListNode_t* out = nullptr;
      const double deviation = kTolerance;
      if (TraceOffsetTrace(0, kDistance, kTolerance, &deviation, loop, &out) != ERR_OK) state.SkipWithError("offset");
      TraceFreeList(&out);
    }
  }
}

ClipperLib::Path Flattened(const Trace_t* t) {
  Trace_t* poly = nullptr;
  TraceToPolyline(kTolerance, t, &poly);
  ClipperLib::Path path;
  const RingNode_t* n = RingFirstNode(poly);
  for (int32_t i = 0; i + 1 < RingCount(poly); ++i, n = RingNodeNext(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(v->x * kScale)),
                      static_cast<ClipperLib::cInt>(std::llround(v->y * kScale)));
  }
  RingDestroy(&poly);
  return path;
}

void BM_CornerOffsetClipper(benchmark::State& state) {
  const EdgeLoops loops(static_cast<int>(state.range(0)));
  const ClipperLib::Path paths[2] = {Flattened(loops.lower.trace), Flattened(loops.upper.trace)};
  for (auto _ : state) {
    for (const ClipperLib::Path& path : paths) {
      ClipperLib::ClipperOffset offset;
      offset.ArcTolerance = kTolerance * kScale;
      offset.AddPath(path, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths out;
      offset.Execute(out, (ClipperLib::Orientation(path) ? kDistance : -kDistance) * kScale);
      benchmark::DoNotOptimize(out);
    }
  }
}

void BM_CornerEdgeCurves(benchmark::State& state) {
  auto corner = WavyCorner(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Trace_t* lower = nullptr;
    Trace_t* upper = nullptr;
    if (corner->GetEdgeCurves(nullptr, &lower, &upper, true) != ERR_OK) state.SkipWithError("edge curves");
    RingDestroy(&lower);
    RingDestroy(&upper);
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_CornerOffsetOutline)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornerOffsetBare)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornerOffsetClipper)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornerEdgeCurves)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();
