// Flat clearing of horizontal finishing: the 100 x 100 floor of a plate
// with 20 square islands (on a grid, and moved at random), a flat end mill
// of radius 2, stepover 2.5, tolerance 0.01, the contour of the floor's
// level handed with the islands' contours. TahScanClearFlats beside its
// floor measured in the same run: TracePocketingOffsetRegion of the same
// floor region (the contour inwards and the islands outwards by three
// quarters of the stepover, made once outside the timing) and
// PathProjectTrace of every pass. Ratios are read from one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "mesh/mesh.h"
#include "position/PathProject.h"
#include "position/Proj.h"
#include "position/ProjPolyline.h"
#include "position/Tpos.h"
#include "regions/RegionNodes.h"
#include "regions/TAH.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAHScanFlats.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "trace/tracePolyline.h"

namespace {

constexpr double kRadius = 2.0;
constexpr double kStepover = 2.5;
constexpr double kTol = 0.01;
// Just above the plate's top face, which lies at z = 0, and well below the island tops at z = 10.
constexpr double kLevel = 0.001;
constexpr double kIsland = 6.0;

// Aborts on failure, so callers get a valid trace and own it. `pts` must not be empty, since the
// index is taken modulo its size.
Trace_t* Polygon(const std::vector<std::pair<double, double>>& pts, double z) {
  // Runs one step past the end so that the first point is repeated to close the outline: four
  // points give five vertices.
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) std::abort();
  for (size_t k = 0; k <= pts.size(); ++k) {
    TraceVertex_t v{};
    v.x = pts[k % pts.size()].first;
    v.y = pts[k % pts.size()].second;
    v.z = z;
    if (TraceAddVertex(t, &v) != ERR_OK) std::abort();
  }
  return t;
}

// The tool-centre outline of a square island: grown by the radius, its
// corners on circumscribed chords (clockwise).
Trace_t* IslandContour(double x0, double y0, double z) {
  std::vector<std::pair<double, double>> pts;
  const int per = 8;
  // Dividing by the cosine of half a chord's angle keeps the chord midpoints at the full radius.
  // With 8 chords per corner the half angle is 5.625 degrees and `grow` is about 2.0097, so the
  // outline, straight sides included, lies at most 0.0097 too far out, still within kTol.
  const double grow = kRadius / std::cos(M_PI / 4 / per);
  const double cx[4] = {x0 + kIsland, x0 + kIsland, x0, x0}, cy[4] = {y0, y0 + kIsland, y0 + kIsland, y0};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k <= per; ++k) {
      // Corner c sweeps the quarter turn from -90 + 90c degrees, starting at the lower right, so
      // the 36 points come out counter-clockwise and have to be reversed below.
      const double a = -M_PI / 2 + c * M_PI / 2 + k * (M_PI / 2) / per;
      pts.push_back({cx[c] + grow * std::cos(a), cy[c] + grow * std::sin(a)});
    }
  std::vector<std::pair<double, double>> cw(pts.rbegin(), pts.rend());
  return Polygon(cw, z);
}

// The plate with its islands, and the projection set-up made from its mesh. `geom` is a member so
// that it lives as long as `setup`; the destructor body frees `setup` before the members go.
struct Floor {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  std::vector<std::pair<double, double>> islands;
  explicit Floor(int shape) {
    // A fixed seed gives the same drawn layout on every run with the same standard library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 4; ++j) {
        double x = 8 + i * 18.0, y = 10 + j * 23.0;
        // Neighbours on the grid are at least 12 apart in x. Two opposite shifts of up to 3 leave
        // 6, and the grown outlines take about 4.02 of that, so the island contours stay separate
        // and inside the outer contour.
        if (shape == 1) {
          x += jitter(rng);
          y += jitter(rng);
        }
        islands.push_back({x, y});
      }
    meshtest::MeshPtr m = meshtest::NewMesh(512);
    meshtest::AddBox(m.get(), {0, 0, -5}, {100, 100, 0});
    for (const auto& [x, y] : islands) meshtest::AddBox(m.get(), {x, y, 0}, {x + kIsland, y + kIsland, 10});
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    geom = meshtest::GeomOf(std::move(m));
    MTool_t* tool = nullptr;
    if (MToolCreate(u"Flat", 1, 2 * kRadius, 0, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) != ERR_OK ||
        ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool, geom.get(), &setup) != ERR_OK)
      std::abort();
  }
  ~Floor() { ProjSetupFree(&setup); }
  Trace_t* Outer() const { return Polygon({{kRadius, kRadius}, {100 - kRadius, kRadius}, {100 - kRadius, 100 - kRadius},
                                            {kRadius, 100 - kRadius}}, kLevel); }
};

// Both plates are built on the first call, whichever is asked for. The benchmarks call this before
// their loops, so the building is not timed.
Floor& TheFloor(int shape) {
  static Floor grid(0), drawn(1);
  return shape == 0 ? grid : drawn;
}

void BM_ClearFlats(benchmark::State& state) {
  Floor& f = TheFloor(static_cast<int>(state.range(0)));
  // The contours and the node are made anew in each pass because the clearing stores its result in
  // the node. Making and freeing them counts in the time.
  for (auto _ : state) {
    TahLevel_t* levels = nullptr;
    BsListAppendTyped(TahLevelCreate(kLevel), &levels);
    for (const auto& [x, y] : f.islands)
      if (TraceListAppend(IslandContour(x, y, kLevel), &levels->traces) != ERR_OK) std::abort();
    TraceListNode_t* list = nullptr;
    if (TraceListAppend(f.Outer(), &list) != ERR_OK) std::abort();
    TraceNestNode_t* node = nullptr;
    if (TraceNestFromList(list, &node) != ERR_OK) std::abort();
    // The node goes on using this trace, so the list must let go of it before it is freed.
    list->trace = nullptr;
    TraceFreeList(&list);
    if (TahScanClearFlats(nullptr, 1, 0, kStepover, kTol, -1e30, 1e30, 30.0, f.setup, levels, nullptr, node) != ERR_OK)
      state.SkipWithError("flat clearing failed");
    // Without this check, a call that returned ERR_OK but cleared nothing would pass for a very
    // fast one.
    if (node->traceLists == nullptr) state.SkipWithError("nothing cleared");
    TraceNestFreeAll(&node);
    TahFreeLevels(&levels);
  }
}

// Its floor: the pocketing of the same region and the projection of its
// passes.
void BM_ClearFlatsFloor(benchmark::State& state) {
  Floor& f = TheFloor(static_cast<int>(state.range(0)));
  TraceListNode_t* outer = nullptr;
  TraceListNode_t* holes = nullptr;
  if (TraceListAppend(f.Outer(), &outer) != ERR_OK) std::abort();
  for (const auto& [x, y] : f.islands)
    if (TraceListAppend(IslandContour(x, y, kLevel), &holes) != ERR_OK) std::abort();
  TraceNestNode_t *region = nullptr, *islands = nullptr;
  if (TraceNestFromList(outer, &region) != ERR_OK || TraceNestFromList(holes, &islands) != ERR_OK) std::abort();
  TraceListNode_t* offsets = nullptr;
  if (TahOffsetRegionFixed(kTol, 0.75 * kStepover, region, islands, &offsets) != ERR_OK) std::abort();
  Ring_t* ring = nullptr;
  ProjPolyline_t* polyline = nullptr;
  // The projector appends its points to `ring`, and PathProjectTrace below must be handed that
  // same ring. Both are reused for all passes.
  if (RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &ring) != ERR_OK ||
      ProjPolylineCreate(f.setup, nullptr, nullptr, ring, PathProjectAppendPoint, &polyline) != ERR_OK)
    std::abort();
  for (auto _ : state) {
    // Nesting and orienting work on a copy, so `offsets` is the same at the start of every
    // iteration.
    TraceListNode_t* copies = nullptr;
    if (TraceListCopy(offsets, &copies) != ERR_OK) std::abort();
    TraceNestNode_t* nest = nullptr;
    if (TraceNestFromList(copies, &nest) != ERR_OK || TraceNestBuild(&nest) != ERR_OK ||
        TraceNestOrient(nest) != ERR_OK)
      std::abort();
    for (TraceNestNode_t* r : RegionRingNodes(nest)) {
      if (TracePocketingOffsetRegion(0, 0, kRadius, 1, 0, kStepover, kTol, nullptr, nullptr, r, r->children,
                                     &r->innerNest) != ERR_OK)
        state.SkipWithError("pocketing failed");
      // Walks the whole tree of passes with an explicit stack, so nested passes are projected too,
      // each once.
      std::vector<TraceNestNode_t*> todo = RegionRingNodes(r->innerNest);
      while (!todo.empty()) {
        TraceNestNode_t* n = todo.back();
        todo.pop_back();
        Trace_t* pass = nullptr;
        // Flattened to 0.0025, a quarter of the tolerance, before projecting.
        if (TraceToPolyline(kTol / 4, n->boundary, &pass) != ERR_OK) std::abort();
        Trace_t* projected = nullptr;
        if (PathProjectTrace(nullptr, pass, polyline, ring, &projected) != ERR_OK)
          state.SkipWithError("projection failed");
        RingDestroy(&projected);
        RingDestroy(&pass);
        for (TraceNestNode_t* k : RegionRingNodes(n->children)) todo.push_back(k);
      }
    }
    TraceNestFree(&nest);
    TraceFreeList(&copies);
  }
  ProjPolylineFree(&polyline);
  RingDestroy(&ring);
  TraceFreeList(&offsets);
  TraceNestFree(&region);
  TraceNestFree(&islands);
  TraceFreeList(&outer);
  TraceFreeList(&holes);
}

}  // namespace

// No ratio counter is set: divide this time by that of BM_ClearFlatsFloor for the same `drawn`
// value, 0 for the grid and 1 for the moved islands.
BENCHMARK(BM_ClearFlats)->Arg(0)->Arg(1)->ArgName("drawn")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClearFlatsFloor)->Arg(0)->Arg(1)->ArgName("drawn")->Unit(benchmark::kMillisecond)->Iterations(3);
