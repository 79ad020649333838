// Profile passes of a level of glyph-like contours (about 60 segments each,
// half of them arcs): TraceProfileFirstPasses and TraceProfileAddPassesAll
// (three passes per contour) beside the bare TraceOffsetTrace calls that
// make the same offsets (the floor the passes are built on) and Clipper's
// offsets of the same contours flattened at the same tolerance. Counters:
// "ratio_to_offset" = passes / bare offsets (goal at most 1.5),
// "ratio_to_clipper" = passes / Clipper (reported, no goal), and
// "us_per_contour" to show the growth with the contour count; on two
// layouts, contours apart and contours whose passes cross.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cmath>
#include <vector>

#include "regions/TRACEProfile.h"
#include "tests/support/clipper_flat.h"
#include "tests/support/glyph_contours.h"
#include "tests/support/thread_cpu_clock.h"
#include "tools/mtool.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kProfileScale = 1e6;
constexpr double kProfileTol = 0.01;
constexpr double kProfileToolDiameter = 1.0;
constexpr double kProfileAllowance = 0.1;
constexpr double kProfileStep = 0.3;
constexpr int kProfilePasses = 3;

struct GlyphSet {
  std::vector<Trace_t*> glyphs;
  std::vector<ClipperLib::Path> paths;
  MTool_t* tool = nullptr;
  GlyphSet(int n, double spacing) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int k = 0; k < n; ++k) {
      glyphs.push_back(testsupport::GlyphTrace(k, spacing * (k % side), spacing * (k / side)));
      paths.push_back(testsupport::ClipperFlatPath(glyphs.back(), kProfileTol, kProfileScale));
    }
    MToolCreate(u"Mill", 1, kProfileToolDiameter, 0, 10, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  }
  ~GlyphSet() {
    for (Trace_t*& g : glyphs) RingDestroy(&g);
    MToolFree(&tool);
  }
  GlyphSet(const GlyphSet&) = delete;
  GlyphSet& operator=(const GlyphSet&) = delete;
};

// The passes of every glyph as the profile driver makes them (the first
// passes alone when `further` is false).
int ProfilePasses(const GlyphSet& s, bool further = true) {
  TraceListNode_t* list = nullptr;
  for (Trace_t* g : s.glyphs) {
    Trace_t* copy = nullptr;
    TraceCopy(g, &copy);
    TraceListAppend(copy, &list);
  }
  TraceNestNode_t* ring = nullptr;
  TraceNestFromList(list, &ring);
  for (TraceListNode_t* n = list;;) {
    n->trace = nullptr;
    n = TraceListNext(n);
    if (n == list) break;
  }
  TraceFreeList(&list);
  TraceProfileFirstPasses(s.tool, 0, 0.0, 0, kProfileTol, 1e-6, kProfileAllowance, 0.0, 0, nullptr, nullptr,
                          nullptr, ring);
  if (further) {
    TraceProfileAddPassesAll(s.tool, 0.0, 0, kProfileStep, kProfilePasses, 0.0, 1, kProfileTol, nullptr, 0, 0.0,
                             nullptr, kProfileAllowance, 0.0, nullptr, ring);
  }
  int passes = 0;
  TraceNestNode_t* b = ring;
  do {
    for (TraceNestNode_t* p = b->innerNest; p != nullptr; p = p->children) ++passes;
    b = TraceNestNext(b);
  } while (b != ring);
  TraceNestFreeAll(&ring);
  return passes;
}

int BareOffsets(const GlyphSet& s, int passes = kProfilePasses) {
  int made = 0;
  for (Trace_t* g : s.glyphs) {
    for (int k = 0; k < passes; ++k) {
      TraceListNode_t* out = nullptr;
      TraceOffsetTrace(0, kProfileToolDiameter / 2 + kProfileAllowance + k * kProfileStep, kProfileTol, nullptr, g,
                       &out);
      made += out != nullptr ? 1 : 0;
      TraceFreeList(&out);
    }
  }
  return made;
}

size_t ClipperOffsets(const GlyphSet& s) {
  size_t made = 0;
  for (const ClipperLib::Path& p : s.paths) {
    for (int k = 0; k < kProfilePasses; ++k) {
      ClipperLib::ClipperOffset off(2.0, kProfileTol * kProfileScale);
      off.AddPath(p, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths result;
      off.Execute(result, (kProfileToolDiameter / 2 + kProfileAllowance + k * kProfileStep) * kProfileScale);
      made += result.size();
    }
  }
  return made;
}

void BM_ProfilePassesGlyphs(benchmark::State& state) {
  const GlyphSet s(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
  double ours = 0, floor = 0, clipper = 0;
  int passes = 0, offsets = 0;
  for (auto _ : state) {
    const double t0 = testsupport::ThreadCpuSeconds();
    passes = ProfilePasses(s);
    const double t1 = testsupport::ThreadCpuSeconds();
    offsets = BareOffsets(s);
    const double t2 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(ClipperOffsets(s));
    const double t3 = testsupport::ThreadCpuSeconds();
    ours += t1 - t0;
    floor += t2 - t1;
    clipper += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  if (passes == 0) state.SkipWithError("no passes");
  state.counters["passes"] = passes;
  state.counters["offsets"] = offsets;
  state.counters["ratio_to_offset"] = floor > 0 ? ours / floor : 0.0;
  state.counters["ratio_to_clipper"] = clipper > 0 ? ours / clipper : 0.0;
  state.counters["us_per_contour"] = 1e6 * ours / static_cast<double>(state.iterations()) / state.range(0);
}
// state.range(0) contours, (1) their spacing: at 12 the passes of
// neighbours stay apart, at 10 they cross and are clipped into open pieces,
// whose further offsets cost the offset engine more.
BENCHMARK(BM_ProfilePassesGlyphs)
    ->Args({10, 12})
    ->Args({100, 12})
    ->Args({500, 12})
    ->Args({10, 10})
    ->Args({100, 10})
    ->Args({500, 10})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first passes alone beside one bare offset per contour: what the
// first-pass step adds to the offset it is made with.
void BM_ProfileFirstPassesGlyphs(benchmark::State& state) {
  const GlyphSet s(static_cast<int>(state.range(0)), 12.0);
  double ours = 0, floor = 0;
  int passes = 0;
  for (auto _ : state) {
    const double t0 = testsupport::ThreadCpuSeconds();
    passes = ProfilePasses(s, false);
    const double t1 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(BareOffsets(s, 1));
    const double t2 = testsupport::ThreadCpuSeconds();
    ours += t1 - t0;
    floor += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  if (passes == 0) state.SkipWithError("no passes");
  state.counters["ratio_to_offset"] = floor > 0 ? ours / floor : 0.0;
  state.counters["us_per_contour"] = 1e6 * ours / static_cast<double>(state.iterations()) / state.range(0);
}
BENCHMARK(BM_ProfileFirstPassesGlyphs)->Arg(10)->Arg(100)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A closed contour of n corners about the origin: shape 0 a gear of n / 2
// teeth (outside and inside corners alternating), shape 1 a regular polygon
// (outside corners only).
Trace_t* CornerContour(int n, int shape) {
  std::vector<Vec3_t> pts;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    const double r = shape == 0 && k % 2 == 1 ? 48.0 : 50.0;
    pts.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  pts.push_back(pts.front());
  Trace_t* t = nullptr;
  for (const Vec3_t& p : pts) TraceAddPoint(&p, &t);
  return t;
}

TraceNestNode_t* CornerRingWithPasses(const Trace_t* contour, const MTool_t* tool) {
  Trace_t* copy = nullptr;
  TraceCopy(contour, &copy);
  TraceListNode_t* list = nullptr;
  TraceListAppend(copy, &list);
  TraceNestNode_t* ring = nullptr;
  TraceNestFromList(list, &ring);
  list->trace = nullptr;
  TraceFreeList(&list);
  TraceProfileFirstPasses(tool, 0, 0.0, 0, kProfileTol, 1e-6, kProfileAllowance, 0.0, 0, nullptr, nullptr, nullptr,
                          ring);
  return ring;
}

// TraceProfileCornerMoves (sharp outside corners, bisector moves inside)
// beside one bare TraceOffsetTrace of the same contour. Counter
// "ratio_to_offset" = corner moves / offset (goal at most 2).
void BM_ProfileCornerMoves(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Trace_t* contour = CornerContour(n, static_cast<int>(state.range(1)));
  MTool_t* tool = nullptr;
  MToolCreate(u"Mill", 1, kProfileToolDiameter, 0, 10, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool);
  const TraceProfileCornerParams_t params{1, 1, 180.0, 360.0, 0.0, 180.0, 0.0, 0.0, kProfileAllowance};
  double ours = 0, floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TraceNestNode_t* ring = CornerRingWithPasses(contour, tool);
    state.ResumeTiming();
    const double t0 = testsupport::ThreadCpuSeconds();
    benchmark::DoNotOptimize(TraceProfileCornerMoves(&params, tool, 0.0, 0, kProfileTol, ring));
    const double t1 = testsupport::ThreadCpuSeconds();
    TraceListNode_t* out = nullptr;
    TraceOffsetTrace(0, kProfileToolDiameter / 2 + kProfileAllowance, kProfileTol, nullptr, contour, &out);
    const double t2 = testsupport::ThreadCpuSeconds();
    TraceFreeList(&out);
    TraceNestFreeAll(&ring);
    ours += t1 - t0;
    floor += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  state.counters["ratio_to_offset"] = floor > 0 ? ours / floor : 0.0;
  state.counters["us_per_corner"] = 1e6 * ours / static_cast<double>(state.iterations()) / n;
  RingDestroy(&contour);
  MToolFree(&tool);
}
BENCHMARK(BM_ProfileCornerMoves)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
