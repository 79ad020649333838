// Waterlines of many levels from one scan. A wavy height field
// z = 5 sin(x / 8) cos(y / 8) + 10 over 100 x 100 mm (224 x 224 and
// 708 x 708 quads: 100,352 and 1,002,528 triangles), ball of radius 3,
// tolerance 0.01, maximum spacing 1, factor 1, levels evenly between the
// lowest and highest point, single thread:
//   - TahScanLevelContours at 10, 100 and 1,000 levels (ms per level and
//     per call), beside the level-by-level scan (one fill and tracing per
//     level: the same routine given one level at a time);
//   - the same beside the height-buffer waterline (TposDropAtPoints on one
//     thread at every node of a grid of the fill's spacing, then the
//     buffer's boundary tracer per level);
//   - the fill alone (no levels: node positions only), its node positions
//     per second beside TposDropAtPoints on one thread dropping as many
//     points on the same part;
//   - 100 plane sections of the bare mesh at the same heights, for scale;
//   - TahScanRestoreCorners on 10,000 contours of 200 vertices beside
//     copying them with TraceListCopy.
// Ratios are read from one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "buffers/Sbuff.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/MeshSection.h"
#include "mesh/mesh.h"
#include "spatial/Grid.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/TposDrop.h"
#include "regions/TAH.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanCorners.h"
#include "surface/Geom.h"
#include "tests/support/height_buffer_waterline.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/wavy_bench_part.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

using wavybench::kSide;
using wavybench::Part;
using wavybench::ThePart;
constexpr double kMaxSpacing = 1.0;

Box_t ScanBox() { return Box_t{{0, 0, 0}, {kSide, kSide, 0}}; }

TahLevel_t* Levels(const Part& p, int count) {
  TahLevel_t* list = nullptr;
  for (int k = count - 1; k >= 0; --k) BsListAppendTyped(TahLevelCreate(p.LevelZ(k, count)), &list);
  return list;
}

int64_t ContourVertices(const TahLevel_t* levels) {
  int64_t v = 0;
  const TahLevel_t* l = levels;
  do {
    if (l->traces != nullptr) {
      const TraceListNode_t* n = l->traces;
      do {
        v += RingCount(n->trace);
        n = TraceListNext(n);
      } while (n != l->traces);
    }
    l = TahLevelNext(l);
  } while (l != levels);
  return v;
}

void SetPerLevel(benchmark::State& state, int levels) {
  state.counters["ms_per_level"] = benchmark::Counter(levels * static_cast<double>(state.iterations()) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0): quads per side; range(1): levels.
void BM_LevelContoursOneScan(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  const int count = static_cast<int>(state.range(1));
  const Box_t box = ScanBox();
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  int64_t vertices = 0;
  for (auto _ : state) {
    TahLevel_t* levels = Levels(p, count);
    TahScanFillContext ctx{1, nullptr, 0.0};
    if (TahScanLevelContours(nullptr, kMaxSpacing, 1.0, &box, p.setup, buf, &ctx, levels) != ERR_OK) std::abort();
    vertices = ContourVertices(levels);
    TahFreeLevels(&levels);
  }
  SetPerLevel(state, count);
  state.counters["vertices"] = static_cast<double>(vertices);
  SbuffFree(&buf);
}
BENCHMARK(BM_LevelContoursOneScan)
    ->Args({224, 10})->Args({224, 100})->Args({224, 1000})->Args({708, 100})
    ->ArgNames({"quads", "levels"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: one fill and one tracing per level.
void BM_LevelContoursLevelByLevel(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  const int count = static_cast<int>(state.range(1));
  const Box_t box = ScanBox();
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  for (auto _ : state) {
    for (int k = 0; k < count; ++k) {
      TahLevel_t* level = TahLevelCreate(p.LevelZ(k, count));
      TahScanFillContext ctx{1, nullptr, 0.0};
      if (TahScanLevelContours(nullptr, kMaxSpacing, 1.0, &box, p.setup, buf, &ctx, level) != ERR_OK) std::abort();
      TahFreeLevels(&level);
    }
  }
  SetPerLevel(state, count);
  SbuffFree(&buf);
}
BENCHMARK(BM_LevelContoursLevelByLevel)
    ->Args({224, 100})->Args({708, 100})
    ->ArgNames({"quads", "levels"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The height-buffer peer: one drop per node of a grid of the fill's spacing
// (100 lines across the side at most 1 apart), then one tracing per level.
void BM_LevelContoursHeightBuffer(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  const int count = static_cast<int>(state.range(1));
  MeshGrid_t* grid = nullptr;
  if (GridUpdate(MESH_GRID_TRIANGLES, p.geom, &p.geom->box, MToolMaxRadius(0.0, p.setup->tool), &grid) != ERR_OK)
    std::abort();
  int64_t points = 0;
  for (auto _ : state) {
    waterlinebench::HeightGrid heights;
    waterlinebench::DropHeightGrid(p.setup->tool, p.geom, grid, 0, kSide, 0, kSide, kSide / 100, &heights);
    for (int k = 0; k < count; ++k) points += waterlinebench::TraceGridLevel(&heights, p.LevelZ(k, count));
  }
  SetPerLevel(state, count);
  state.counters["vertices"] = static_cast<double>(points) / static_cast<double>(state.iterations());
  GridFree(&grid);
}
BENCHMARK(BM_LevelContoursHeightBuffer)
    ->Args({224, 100})->Args({708, 100})
    ->ArgNames({"quads", "levels"})->Unit(benchmark::kMillisecond)->Iterations(1);

// The fill alone: node positions per second.
void BM_FillNodes(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  const Box_t box = ScanBox();
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  int64_t nodes = 0;
  for (auto _ : state) {
    TahScanFillContext ctx{1, nullptr, 0.0};
    if (TahScanLevelContours(nullptr, kMaxSpacing, 1.0, &box, p.setup, buf, &ctx, nullptr) != ERR_OK) std::abort();
    nodes += static_cast<int64_t>(buf->nodesX) * buf->nodesY;
  }
  state.counters["positions_per_s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
  SbuffFree(&buf);
}
BENCHMARK(BM_FillNodes)->Arg(224)->Arg(708)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(3);

// The same number of points as the fill's nodes, dropped one by one.
void BM_DropAtPointsOneThread(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  MeshGrid_t* grid = nullptr;
  if (GridUpdate(MESH_GRID_TRIANGLES, p.geom, &p.geom->box, MToolMaxRadius(0.0, p.setup->tool), &grid) != ERR_OK)
    std::abort();
  // The fill's spacing over the box: 100 lines across 100 mm at most 1 apart.
  const int n = 101;
  std::vector<double> xy;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      xy.push_back(i * kSide / (n - 1));
      xy.push_back(j * kSide / (n - 1));
    }
  std::vector<TposResult_t> out(xy.size() / 2);
  int64_t points = 0;
  for (auto _ : state) {
    if (TposDropAtPoints(p.setup->tool, xy.data(), static_cast<int64_t>(out.size()), p.geom, grid, 1, out.data()) !=
        ERR_OK)
      std::abort();
    points += static_cast<int64_t>(out.size());
  }
  state.counters["positions_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
  GridFree(&grid);
}
BENCHMARK(BM_DropAtPointsOneThread)->Arg(224)->Arg(708)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 plane sections of the bare mesh, for scale.
void BM_MeshPlaneSections(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)));
  Mesh_t* mesh = meshtest::FirstMesh(p.geom);
  const Vec3_t normal{0, 0, 1};
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      const Vec3_t at{0, 0, p.LevelZ(k, 100)};
      TraceListNode_t* out = nullptr;
      if (MeshPlaneSectionLines(&at, &normal, mesh, &out) != ERR_OK) std::abort();
      TraceFreeList(&out);
    }
  }
  SetPerLevel(state, 100);
}
BENCHMARK(BM_MeshPlaneSections)->Arg(224)->Arg(708)->ArgName("quads")->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 closed contours of 200 vertices (regular polygons: every turn is
// below the corner threshold, so this is the examination of every segment).
TraceListNode_t* Contours(double z) {
  TraceListNode_t* list = nullptr;
  for (int c = 0; c < 10000; ++c) {
    Trace_t* t = nullptr;
    if (TraceCreate(&t) != ERR_OK) std::abort();
    const double cx = 5 + (c % 100) * 0.9, cy = 5 + (c / 100) * 0.9, r = 0.4;
    for (int k = 0; k <= 200; ++k) {
      TraceVertex_t v{};
      const double a = 2 * M_PI * (k % 200) / 200;
      v.x = cx + r * std::cos(a);
      v.y = cy + r * std::sin(a);
      v.z = z;
      if (TraceAddVertex(t, &v) != ERR_OK) std::abort();
    }
    if (TraceListAppend(t, &list) != ERR_OK) std::abort();
  }
  return list;
}

void BM_RestoreCorners(benchmark::State& state) {
  Part& p = ThePart(224);
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  if (ArrayCreate(sizeof(TposResult_t), 100, 100, &positions) != ERR_OK) std::abort();
  if (ProjContextCreate(p.setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context) != ERR_OK)
    std::abort();
  TraceListNode_t* list = Contours(10.0);
  for (auto _ : state)
    if (TahScanRestoreCorners(1.0, positions, context, list) != ERR_OK) std::abort();
  TraceFreeList(&list);
  ProjContextFree(&context);
  ArrayFree(positions);
}
BENCHMARK(BM_RestoreCorners)->Unit(benchmark::kMillisecond);

void BM_CopyContours(benchmark::State& state) {
  TraceListNode_t* list = Contours(10.0);
  for (auto _ : state) {
    TraceListNode_t* copy = nullptr;
    if (TraceListCopy(list, &copy) != ERR_OK) std::abort();
    TraceFreeList(&copy);
  }
  TraceFreeList(&list);
}
BENCHMARK(BM_CopyContours)->Unit(benchmark::kMillisecond);

}  // namespace
