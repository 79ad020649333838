// A waterline of a 100,000-triangle part at 50 levels: the scan-line route
// (SbuffFill and SbuffTraceContours per level, refinement along the
// contours) beside the height-buffer route (tool positions dropped at every
// node once, then the height buffer's boundary tracer per level, crossings
// interpolated between nodes), at spacings halving from 1 to 0.125. Both
// report the time per level; the ratio is read from the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "buffers/GBUFF.h"
#include "buffers/GBUFFTrace.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffTrace.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/TposDrop.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"
#include "mesh/MeshGridFiling.h"

namespace {

constexpr double kSide = 50.0;
constexpr int kLevels = 50;
constexpr double kBallRadius = 3.0;

double Height(double x, double y) { return 4 * std::sin(x * 0.21) * std::cos(y * 0.17) + 0.05 * x; }

struct Scene {
  Geom_t* part = nullptr;
  ProjSetup_t* setup = nullptr;
  MeshGrid_t* triangles = nullptr;  // the height-buffer route's drops
  double zLow = 0, zHigh = 0;
  Scene() {
    const int n = 224;  // 2 n^2 = 100,352 triangles
    meshtest::MeshPtr m = meshtest::NewMesh(2 * n * n + 16);
    meshtest::AddHeightField(m.get(), n, 0.0, kSide, Height);
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    part = meshtest::GeomOf(std::move(m)).release();
    MTool_t* tool = nullptr;
    if (MToolCreate(u"Ball", 1, 2 * kBallRadius, kBallRadius, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) !=
        ERR_OK)
      std::abort();
    if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, tool, part, &setup) != ERR_OK) std::abort();
    if (GridUpdate(MESH_GRID_TRIANGLES, part, &part->box, MToolMaxRadius(0.0, setup->tool), &triangles) != ERR_OK)
      std::abort();
    zLow = part->box.min[2];
    zHigh = part->box.max[2];
  }
  double LevelZ(int k) const { return zLow + (zHigh - zLow) * (k + 0.5) / kLevels; }
};

Scene& TheScene() {
  static Scene* s = new Scene();
  return *s;
}

struct Level {
  double z;
};

int32_t Crosses(const TposResult_t* a, const TposResult_t* b, void* data) {
  const double z = static_cast<Level*>(data)->z;
  if (TposIsValid(a) == 0 || TposIsValid(b) == 0) return 0;
  return (a->toolPosition.z - z) * (b->toolPosition.z - z) < 0.0 ? 1 : 0;
}

ErrorKind Crossing(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line) {
  const double z = static_cast<Level*>(data)->z;
  for (int32_t k = 0; k + 1 < positions->count; ++k) {
    const TposResult_t* a = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    const TposResult_t* b = static_cast<const TposResult_t*>(ArrayAt(positions, k + 1));
    const double za = a->toolPosition.z - z, zb = b->toolPosition.z - z;
    if (TposIsValid(a) == 0 || TposIsValid(b) == 0 || !(za * zb <= 0.0) || za == zb) continue;
    const double t = za / (za - zb);
    SbuffPoint_t p{};
    p.v.x = a->toolPosition.x + t * (b->toolPosition.x - a->toolPosition.x);
    p.v.y = a->toolPosition.y + t * (b->toolPosition.y - a->toolPosition.y);
    p.v.z = z;
    SbuffIx(&p) = ix;
    SbuffIy(&p) = iy;
    return SbuffLineAdd(line, &p);
  }
  return ERR_OK;
}

double Spacing(const benchmark::State& state) { return 1.0 / static_cast<double>(state.range(0)); }

void BM_WaterlineScanBuffer(benchmark::State& state) {
  Scene& s = TheScene();
  const double h = Spacing(state);
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  Box_t box{};
  box.max[0] = kSide;
  box.max[1] = kSide;
  int64_t records = 0;
  for (auto _ : state) {
    for (int k = 0; k < kLevels; ++k) {
      Level level{s.LevelZ(k)};
      if (SbuffSetup(0, s.setup, h, &box, buf) != ERR_OK) std::abort();
      if (SbuffFill(nullptr, s.setup, buf, Crosses, &level, Crossing, &level) != ERR_OK) std::abort();
      TraceListNode_t* out = nullptr;
      if (SbuffTraceContours(0, buf, buf->colLines, buf->rowLines, nullptr, nullptr, nullptr, &out) != ERR_OK)
        std::abort();
      if (out != nullptr) {
        const TraceListNode_t* n = out;
        do {
          records += RingCount(n->trace);
          n = TraceListNext(n);
        } while (n != out);
      }
      TraceFreeList(&out);
    }
  }
  state.counters["ms_per_level"] = benchmark::Counter(kLevels * static_cast<double>(state.iterations()) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["records_per_level"] = static_cast<double>(records) / kLevels / state.iterations();
  SbuffFree(&buf);
}
BENCHMARK(BM_WaterlineScanBuffer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("per_mm")->Unit(benchmark::kSecond)->Iterations(1);

struct GridLevel {
  double z;
};

int32_t Above(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy) {
  const double z = static_cast<GridLevel*>(ctx)->z;
  const int64_t k = GbuffIndex(gb, ix, iy);
  return (gb->cellFlags[k] & GBUFF_CELL_VALID) != 0 && gb->heights[k] > z ? 1 : 0;
}

// The crossing of the level on a side of cell (ix, iy), interpolated between
// its two nodes (sides counter-clockwise from the bottom).
int32_t Point(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  const double z = static_cast<GridLevel*>(ctx)->z;
  int32_t n[4];
  switch (side) {
    case 1: n[0] = ix, n[1] = iy, n[2] = ix + 1, n[3] = iy; break;
    case 2: n[0] = ix + 1, n[1] = iy, n[2] = ix + 1, n[3] = iy + 1; break;
    case 3: n[0] = ix + 1, n[1] = iy + 1, n[2] = ix, n[3] = iy + 1; break;
    default: n[0] = ix, n[1] = iy + 1, n[2] = ix, n[3] = iy; break;
  }
  const double ha = gb->heights[GbuffIndex(gb, n[0], n[1])], hb = gb->heights[GbuffIndex(gb, n[2], n[3])];
  const double t = ha == hb ? 0.5 : std::clamp((z - ha) / (hb - ha), 0.0, 1.0);
  const Vec3_t p{GbuffNodeX(gb, n[0]) + t * (GbuffNodeX(gb, n[2]) - GbuffNodeX(gb, n[0])),
                 gb->y0 + (n[1] + t * (n[3] - n[1])) * gb->dy, z};
  return TraceAddPoint(&p, ring) == ERR_OK ? 1 : 0;
}

void BM_WaterlineHeightBuffer(benchmark::State& state) {
  Scene& s = TheScene();
  const double h = Spacing(state);
  int64_t points = 0;
  for (auto _ : state) {
    Gbuff_t* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
    GbuffInit(gb);
    const GbuffRange_t r{0, kSide, 0, kSide, 0, 1};
    if (GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, -1e6, h, 0.01, gb) != ERR_OK) std::abort();
    if (GbuffAllocFlags(gb) != ERR_OK) std::abort();
    const int64_t count = static_cast<int64_t>(gb->nx) * gb->ny;
    std::vector<double> xy(static_cast<size_t>(2 * count));
    for (int32_t i = 0; i < gb->nx; ++i)
      for (int32_t j = 0; j < gb->ny; ++j) {
        const int64_t k = GbuffIndex(gb, i, j);
        xy[static_cast<size_t>(2 * k)] = GbuffNodeX(gb, i);
        xy[static_cast<size_t>(2 * k + 1)] = gb->y0 + j * gb->dy;
      }
    std::vector<TposResult_t> drops(static_cast<size_t>(count));
    if (TposDropAtPoints(s.setup->tool, xy.data(), count, s.part, s.triangles, 1, drops.data()) != ERR_OK)
      std::abort();
    for (int64_t k = 0; k < count; ++k) {
      const bool valid = TposIsValid(&drops[static_cast<size_t>(k)]) != 0;
      gb->heights[k] = valid ? GbuffToFloat(drops[static_cast<size_t>(k)].toolPosition.z) : -1e6f;
      gb->cellFlags[k] = valid ? GBUFF_CELL_VALID : 0;
    }
    for (int k = 0; k < kLevels; ++k) {
      GridLevel level{s.LevelZ(k)};
      TraceListNode_t* out = nullptr;
      if (GbuffTraceClassBoundary(gb, &level, Above, &level, Point, &out) != ERR_OK) std::abort();
      if (out != nullptr) {
        const TraceListNode_t* n = out;
        do {
          points += RingCount(n->trace);
          n = TraceListNext(n);
        } while (n != out);
      }
      TraceFreeList(&out);
      if (GbuffClearVisits(gb) != ERR_OK) std::abort();
    }
    GbuffFree(&gb);
  }
  state.counters["ms_per_level"] = benchmark::Counter(kLevels * static_cast<double>(state.iterations()) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["points_per_level"] = static_cast<double>(points) / kLevels / state.iterations();
}
BENCHMARK(BM_WaterlineHeightBuffer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("per_mm")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
