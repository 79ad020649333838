// A waterline of a 100,000-triangle part at 50 levels: the scan-line route
// (SbuffFill and SbuffTraceContours per level, refinement along the
// contours) beside the height-buffer route (tool positions dropped at every
// node once, then the height buffer's boundary tracer per level, crossings
// interpolated between nodes), at spacings halving from 1 to 0.125. Both
// report the time per level; the ratio is read from the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "buffers/Sbuff.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffTrace.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/TposDrop.h"
#include "surface/Geom.h"
#include "tests/support/height_buffer_waterline.h"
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
    // Topology is built while m still holds the mesh; the next statement moves it into the part.
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    part = meshtest::GeomOf(std::move(m)).release();
    MTool_t* tool = nullptr;
    if (MToolCreate(u"Ball", 1, 2 * kBallRadius, kBallRadius, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) !=
        ERR_OK)
      std::abort();
    if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, tool, part, &setup) != ERR_OK) std::abort();
    // Reads the tool through setup, so it must follow ProjSetupCreate.
    if (GridUpdate(MESH_GRID_TRIANGLES, part, &part->box, MToolMaxRadius(0.0, setup->tool), &triangles) != ERR_OK)
      std::abort();
    zLow = part->box.min[2];
    zHigh = part->box.max[2];
  }
  // Levels sit in the middle of 50 equal bands, from 1% to 99% of the part's height, so none
  // touches its lowest or highest point.
  double LevelZ(int k) const { return zLow + (zHigh - zLow) * (k + 0.5) / kLevels; }
};

// Built on the first call and then shared by both benchmarks, which fetch it before their timed
// loops. It is never deleted, so its pointers stay valid until the process ends.
Scene& TheScene() {
  static Scene* s = new Scene();
  return *s;
}

struct Level {
  double z;
};

// Strict, unlike the test in Crossing: a position exactly on the level does not count as a change
// of side.
int32_t Crosses(const TposResult_t* a, const TposResult_t* b, void* data) {
  const double z = static_cast<Level*>(data)->z;
  if (TposIsValid(a) == 0 || TposIsValid(b) == 0) return 0;
  return (a->toolPosition.z - z) * (b->toolPosition.z - z) < 0.0 ? 1 : 0;
}

ErrorKind Crossing(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line) {
  const double z = static_cast<Level*>(data)->z;
  // Walks neighbouring positions and stops at the first usable pair, so a call adds at most one
  // point. If no pair qualifies it adds nothing and still returns ERR_OK.
  for (int32_t k = 0; k + 1 < positions->count; ++k) {
    const TposResult_t* a = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    const TposResult_t* b = static_cast<const TposResult_t*>(ArrayAt(positions, k + 1));
    const double za = a->toolPosition.z - z, zb = b->toolPosition.z - z;
    // The negated comparison also rejects NaN. A product of zero is accepted, so a position
    // exactly on the level can supply the point, while za == zb excludes two such positions and
    // the 0 / 0 they would give.
    if (TposIsValid(a) == 0 || TposIsValid(b) == 0 || !(za * zb <= 0.0) || za == zb) continue;
    // With za = 0.3 and zb = -0.1, t is 0.75: the point lies three quarters of the way to b.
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

// The argument counts nodes per unit length: 1, 2, 4 and 8 give spacings of 1, 0.5, 0.25 and
// 0.125.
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
      // Set-up, fill and tracing are all repeated for each level, because the fill refines around
      // that level's crossings. One buffer record serves them all.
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
  // The rate divides by seconds and the inversion turns it over, leaving seconds / (levels /
  // 1000). One pass of 50 levels in 10 s gives 10 / 0.05 = 200 ms per level.
  state.counters["ms_per_level"] = benchmark::Counter(kLevels * static_cast<double>(state.iterations()) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["records_per_level"] = static_cast<double>(records) / kLevels / state.iterations();
  SbuffFree(&buf);
}
BENCHMARK(BM_WaterlineScanBuffer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("per_mm")->Unit(benchmark::kSecond)->Iterations(1);

void BM_WaterlineHeightBuffer(benchmark::State& state) {
  Scene& s = TheScene();
  const double h = Spacing(state);
  int64_t points = 0;
  for (auto _ : state) {
    waterlinebench::HeightGrid grid;
    // The drops don't depend on a level, so one grid serves all 50. They run inside the timed
    // loop, so their cost is spread over the levels in ms_per_level.
    waterlinebench::DropHeightGrid(s.setup->tool, s.part, s.triangles, 0, kSide, 0, kSide, h, &grid);
    for (int k = 0; k < kLevels; ++k) points += waterlinebench::TraceGridLevel(&grid, s.LevelZ(k));
  }
  // Must use the same formula as the scan-buffer benchmark, since the two figures are compared as
  // a ratio.
  state.counters["ms_per_level"] = benchmark::Counter(kLevels * static_cast<double>(state.iterations()) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["points_per_level"] = static_cast<double>(points) / kLevels / state.iterations();
}
BENCHMARK(BM_WaterlineHeightBuffer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("per_mm")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
