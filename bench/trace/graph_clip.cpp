// Clipping raster lines to a region with holes: TraceGraphClipToRegion
// beside Clipper's intersection of open paths with the same region, on the
// same input. The ratio counter is our time over Clipper's.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "trace/trace.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphClip.h"
#include "trace/tracenest.h"

namespace {

// Builds a round region with holes and a set of horizontal lines, then clips the lines to the
// region in two ways and compares the times. Region's loops become a Nest for ClipOurs and integer
// paths for ClipClipper, both made once before the loop. Each clip function takes its own time and
// hands back its piece count; the benchmark adds up the times and reports only ours as the
// iteration time.
constexpr double kClipperScale = 1e6;
constexpr int kHoles = 10;

// Gives n + 1 points counter-clockwise; i % n makes the last one exactly equal to the first, so
// the loop closes without a rounding gap.
std::vector<Vec3_t> Circle(double cx, double cy, double r, int n) {
  std::vector<Vec3_t> pts;
  for (int i = 0; i <= n; ++i) {
    const double a = kTwoPi * (i % n) / n;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  return pts;
}

// An outer boundary of `vertices` vertices and ten round holes on a ring.
std::vector<std::vector<Vec3_t>> Region(int vertices) {
  std::vector<std::vector<Vec3_t>> loops{Circle(0, 0, 100, vertices)};
  for (int h = 0; h < kHoles; ++h) {
    const double a = kTwoPi * h / kHoles;
    // Holes reach from 47 to 63 from the centre and their centres are about 34 apart, so they
    // touch neither the boundary nor each other. 1000 vertices give 50 per hole; below 60 a hole
    // would have fewer than three corners.
    auto hole = Circle(55 * std::cos(a), 55 * std::sin(a), 8, vertices / 20);
    std::reverse(hole.begin(), hole.end());
    loops.push_back(hole);
  }
  return loops;
}

std::vector<std::pair<Vec3_t, Vec3_t>> Lines(int n) {
  std::vector<std::pair<Vec3_t, Vec3_t>> lines;
  for (int i = 0; i < n; ++i) {
    // Half steps keep the lines off the ends of the range: n = 100 runs from -98.505 to 98.505 in
    // steps of 1.99. The line at 0.995 crosses two holes, which leaves three pieces inside the
    // region.
    const double y = -99.5 + 199.0 * (i + 0.5) / n;
    lines.push_back({{-110, y, 0}, {110, y, 0}});
  }
  return lines;
}

// Owns both the traces and the nest built over them. Pass it by reference, as ClipOurs does,
// because a copy would share both pointers.
struct Nest {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* nest = nullptr;
  explicit Nest(const std::vector<std::vector<Vec3_t>>& loops) {
    for (const auto& loop : loops) {
      Trace_t* t = nullptr;
      for (const Vec3_t& p : loop) TraceAddPoint(&p, &t);
      TraceListAppend(t, &traces);
    }
    TraceNestFromList(traces, &nest);
    TraceNestBuild(&nest);
  }
  ~Nest() {
    TraceNestFree(&nest);
    TraceFreeList(&traces);
  }
};

// Frees the list in each slot before the array that holds them, then clears the caller's pointer;
// a null set is left alone.
void FreeSets(ArrayPtr_t** set) {
  if (*set == nullptr) return;
  for (int i = 0; i < (*set)->count; ++i) {
    auto* l = static_cast<TraceListNode_t*>((*set)->items[i]);
    TraceFreeList(&l);
  }
  ArrayPtrFree(*set);
  *set = nullptr;
}

ClipperLib::IntPoint ToInt(const Vec3_t& p) {
  return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(p.x * kClipperScale)),
                              static_cast<ClipperLib::cInt>(std::llround(p.y * kClipperScale)));
}

double ClipOurs(const Nest& region, const std::vector<std::pair<Vec3_t, Vec3_t>>& lines, Array_t* crossings,
                int* pieces) {
  TraceListNode_t* list = nullptr;
  for (const auto& [a, b] : lines) {
    Trace_t* t = nullptr;
    TraceAddPoint(&a, &t);
    TraceAddPoint(&b, &t);
    TraceListAppend(t, &list);
  }
  ArrayPtr_t* boundary = nullptr;
  ArrayPtr_t* linePieces = nullptr;
  // Only the clip itself is timed; making the line traces and counting and freeing the results
  // fall outside.
  const auto start = std::chrono::steady_clock::now();
  TraceGraphClipToRegion(region.nest, crossings, &list, &boundary, &linePieces);
  const auto stop = std::chrono::steady_clock::now();
  *pieces = 0;
  for (int i = 0; linePieces != nullptr && i < linePieces->count; ++i) {
    *pieces += BsListCount(static_cast<TraceListNode_t*>(linePieces->items[i]));
  }
  FreeSets(&boundary);
  FreeSets(&linePieces);
  return std::chrono::duration<double>(stop - start).count();
}

double ClipClipper(const ClipperLib::Paths& region, const std::vector<std::pair<Vec3_t, Vec3_t>>& lines,
                   int* pieces) {
  const auto start = std::chrono::steady_clock::now();
  ClipperLib::Clipper clipper;
  // Converting the lines to integers is inside Clipper's time, while the region arrives already
  // converted.
  for (const auto& [a, b] : lines) clipper.AddPath(ClipperLib::Path{ToInt(a), ToInt(b)}, ClipperLib::ptSubject, false);
  clipper.AddPaths(region, ClipperLib::ptClip, true);
  // Clipper needs a PolyTree as the result when the subject has open paths.
  ClipperLib::PolyTree tree;
  clipper.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  ClipperLib::Paths open;
  ClipperLib::OpenPathsFromPolyTree(tree, open);
  const auto stop = std::chrono::steady_clock::now();
  *pieces = static_cast<int>(open.size());
  return std::chrono::duration<double>(stop - start).count();
}

void BM_ClipToRegion(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto loops = Region(1000);
  const Nest region(loops);
  const auto lines = Lines(n);
  ClipperLib::Paths clipRegion;
  for (const auto& loop : loops) {
    ClipperLib::Path path;
    // The last point repeats the first and is left out, since Clipper closes the path itself.
    for (size_t i = 0; i + 1 < loop.size(); ++i) path.push_back(ToInt(loop[i]));
    clipRegion.push_back(path);
  }
  // One crossing array serves every iteration, so it is freed only after the loop.
  Array_t* crossings = nullptr;
  TraceCrossingArrayCreate(100, 100, &crossings);
  double ours = 0.0, theirs = 0.0;
  int ourPieces = 0, clipperPieces = 0;
  for (auto _ : state) {
    const double t = ClipOurs(region, lines, crossings, &ourPieces);
    ours += t;
    theirs += ClipClipper(clipRegion, lines, &clipperPieces);
    state.SetIterationTime(t);
  }
  state.counters["pieces"] = ourPieces;
  state.counters["clipper_pieces"] = clipperPieces;
  state.counters["ratio_to_clipper"] = theirs > 0.0 ? ours / theirs : 0.0;
  ArrayFree(crossings);
}
BENCHMARK(BM_ClipToRegion)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
