// The region finders of the 3-axis drivers beside what they are built on.
// Parts: the wavy height field z = 5 sin(x / 8) cos(y / 8) + 10 over
// 100 x 100 mm, the same terraced into flat steps with steep walls, and a
// boss in a pocketed block, each of 224 x 224 quads (100,352 triangles; the
// wavy field at 708 x 708, 1,002,528, with QUENLOW_BENCH_MILLION=1 in the
// environment); ball of radius 3, tolerance 0.01; the triangles within 15 of
// the centre marked as check surface for the check-surface regions:
//   - TaoScanRegions (flat areas, limit 30 degrees) and, on the same part in
//     the same run, SbuffFill alone with the same callbacks over the same
//     box and lines (one buffer: the box needs no tiles at that spacing);
//     "ratio_to_fill" is the regions' time over the fill's (goal: at most
//     1.5);
//   - CheckSurfaceRegions beside SbuffFill alone with its callbacks over its
//     own box and lines (goal: at most 1.5);
//   - SilhouetteBoundary at the cell size of the 3D offset drivers (a
//     150th of the box's X plus Y extent) beside Clipper's union of the
//     triangles' XY projections (goal: at most 2).
// Times are the thread's processor time; ratios are read from one run,
// absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <clipper.hpp>

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "buffers/Sbuff.h"
#include "buffers/SbuffFill.h"
#include "buffers/TAO.h"
#include "mesh/MeshGridFiling.h"
#include "strategies/CheckSurface.h"
#include "strategies/Silhouette.h"
#include "strategies/TAOScan.h"
#include "tests/support/thread_cpu_clock.h"
#include "tests/support/wavy_bench_part.h"
#include "trace/trace.h"
#include "trace/traceMaintain.h"

namespace {

using wavybench::Part;
using wavybench::ThePart;

constexpr double kDeg = 3.141592653589793 / 180;
constexpr double kMaxSpacing = 0.5;
constexpr double kClipScale = 1e6;

// Thread CPU time: both sides run one after the other on a shared machine.
double SecondsSince(double start) { return testsupport::ThreadCpuSeconds() - start; }

Mesh_t* FirstMesh(const Geom_t* g) { return *static_cast<Mesh_t* const*>(g->meshes->nodes->payload); }

// Check marks on the triangles (and their edges) near the part's centre.
void MarkCentre(Geom_t* g, int32_t flag) {
  Mesh_t* m = FirstMesh(g);
  const double cx = (g->box.min[0] + g->box.max[0]) / 2, cy = (g->box.min[1] + g->box.max[1]) / 2;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* v[3] = {nullptr, nullptr, nullptr};
    if (MeshTriangleVertices(&m->triangles[i], v) != ERR_OK) continue;
    const double x = (v[0]->x + v[1]->x + v[2]->x) / 3, y = (v[0]->y + v[1]->y + v[2]->y) / 3;
    if (std::hypot(x - cx, y - cy) >= 15.0) continue;
    MeshTriangle_t& t = m->triangles[i];
    for (MeshEdge_t* e : {t.e0, t.e1, t.e2}) e->flags = flag != 0 ? e->flags | MESH_F_CHECK : e->flags & ~MESH_F_CHECK;
    t.flags = flag != 0 ? t.flags | MESH_F_CHECK : t.flags & ~MESH_F_CHECK;
  }
}

void BM_TaoScanRegions(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Vec3_t dir{1, 0, 0};
  double regions = 0, fill = 0;
  int64_t traces = 0, lines = 0;
  // A first call outside the timing, so that neither side pays for the
  // set-up's search structures built on first use.
  {
    Sbuff_t* warm = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    TraceListNode_t* out = nullptr;
    if (TaoScanRegions(nullptr, TAO_SCAN_FLAT, 30 * kDeg, -DBL_MAX, DBL_MAX, &dir, nullptr, p.setup, kMaxSpacing, warm,
                       nullptr, &out) != ERR_OK)
      std::abort();
    TraceFreeList(&out);
    SbuffFree(&warm);
  }
  for (auto _ : state) {
    Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    TraceListNode_t* out = nullptr;
    auto start = testsupport::ThreadCpuSeconds();
    if (TaoScanRegions(nullptr, TAO_SCAN_FLAT, 30 * kDeg, -DBL_MAX, DBL_MAX, &dir, nullptr, p.setup, kMaxSpacing, buf,
                       nullptr, &out) != ERR_OK)
      std::abort();
    regions += SecondsSince(start);
    traces = out != nullptr ? TraceListCount(out) : 0;
    TraceFreeList(&out);
    // The same lines: the buffer keeps the last tile's set-up (one tile here).
    const Box_t box = buf->box;
    const double g = buf->spacingX;
    lines = buf->nodesX;
    TaoSettings_t s{};
    s.mode = TAO_SCAN_FLAT;
    s.cosAngle = std::cos(30 * kDeg);
    s.angle = 30 * kDeg;
    s.zMin = -DBL_MAX;
    s.zMax = DBL_MAX;
    start = testsupport::ThreadCpuSeconds();
    if (SbuffSetup(0, p.setup, g, &box, buf) != ERR_OK) std::abort();
    if (SbuffFill(nullptr, p.setup, buf, TaoScanPairDiffers, &s, TaoScanAddCrossing, &s) != ERR_OK) std::abort();
    fill += SecondsSince(start);
    SbuffFree(&buf);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["regions_ms"] = 1e3 * regions / runs;
  state.counters["fill_ms"] = 1e3 * fill / runs;
  state.counters["ratio_to_fill"] = fill > 0 ? regions / fill : 0.0;
  state.counters["traces"] = static_cast<double>(traces);
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_CheckSurfaceRegions(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  MarkCentre(p.geom, 1);
  double regions = 0, fill = 0;
  int64_t traces = 0, lines = 0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    auto start = testsupport::ThreadCpuSeconds();
    if (CheckSurfaceRegions(nullptr, p.setup, nullptr, 0, &out) != ERR_OK) std::abort();
    regions += SecondsSince(start);
    traces = out != nullptr ? TraceListCount(out) : 0;
    TraceFreeList(&out);
    // The entry's own box and lines.
    const double R = p.setup->tool->radius;
    Box_t box = p.geom->box;
    box.min[0] -= kCheckSurfaceBoxRadii * R;
    box.min[1] -= kCheckSurfaceBoxRadii * R;
    box.max[0] += kCheckSurfaceBoxRadii * R;
    box.max[1] += kCheckSurfaceBoxRadii * R;
    Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    CheckSurfaceSettings_t s{};
    s.nudge = kCheckSurfaceNudge;
    s.buffer = buf;
    start = testsupport::ThreadCpuSeconds();
    if (SbuffSetupForTool(0, p.setup, kCheckSurfaceSpacingTols * wavybench::kTol, &box, buf) != ERR_OK) std::abort();
    s.tolerance = buf->tolerance;
    if (SbuffFill(nullptr, p.setup, buf, CheckSurfacePairDiffers, &s, CheckSurfaceAddCrossing, &s) != ERR_OK)
      std::abort();
    fill += SecondsSince(start);
    lines = buf->nodesX;
    SbuffFree(&buf);
  }
  MarkCentre(p.geom, 0);
  const double runs = static_cast<double>(state.iterations());
  state.counters["regions_ms"] = 1e3 * regions / runs;
  state.counters["fill_ms"] = 1e3 * fill / runs;
  state.counters["ratio_to_fill"] = fill > 0 ? regions / fill : 0.0;
  state.counters["traces"] = static_cast<double>(traces);
  state.counters["lines"] = static_cast<double>(lines);
}

// Clipper's union of the triangles' XY projections.
ClipperLib::Paths ProjectionUnion(const Geom_t* g) {
  ClipperLib::Clipper c;
  const Mesh_t* m = FirstMesh(g);
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* v[3] = {nullptr, nullptr, nullptr};
    if (MeshTriangleVertices(&m->triangles[i], v) != ERR_OK) continue;
    ClipperLib::Path path;
    for (MeshVertex_t* q : v)
      path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(q->x * kClipScale)),
                        static_cast<ClipperLib::cInt>(std::llround(q->y * kClipScale)));
    if (ClipperLib::Area(path) == 0) continue;
    if (!ClipperLib::Orientation(path)) ClipperLib::ReversePath(path);
    c.AddPath(path, ClipperLib::ptSubject, true);
  }
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

void BM_SilhouetteBoundary(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Box_t& b = p.geom->box;
  const double cell = ((b.max[0] - b.min[0]) + (b.max[1] - b.min[1])) / 150.0;
  double outline = 0, clipper = 0;
  int64_t traces = 0, paths = 0;
  for (auto _ : state) {
    TraceListNode_t* out = nullptr;
    auto start = testsupport::ThreadCpuSeconds();
    if (SilhouetteBoundary(wavybench::kTol, p.geom, cell, &out) != ERR_OK) std::abort();
    outline += SecondsSince(start);
    traces = out != nullptr ? TraceListCount(out) : 0;
    TraceFreeList(&out);
    start = testsupport::ThreadCpuSeconds();
    const ClipperLib::Paths u = ProjectionUnion(p.geom);
    clipper += SecondsSince(start);
    paths = static_cast<int64_t>(u.size());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["outline_ms"] = 1e3 * outline / runs;
  state.counters["clipper_ms"] = 1e3 * clipper / runs;
  state.counters["ratio_to_clipper"] = clipper > 0 ? outline / clipper : 0.0;
  state.counters["traces"] = static_cast<double>(traces);
  state.counters["clipper_paths"] = static_cast<double>(paths);
}

void SlopeRegionShapes(benchmark::internal::Benchmark* b) {
  b->Args({224, wavybench::kWavy})
      ->Args({224, wavybench::kTerraced})
      ->Args({224, wavybench::kBossInBlock})
      ->ArgNames({"quads", "shape"})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}
BENCHMARK(BM_TaoScanRegions)->Apply(SlopeRegionShapes);
BENCHMARK(BM_CheckSurfaceRegions)->Apply(SlopeRegionShapes);
BENCHMARK(BM_SilhouetteBoundary)->Apply(SlopeRegionShapes);

// A million triangles, opt-in: QUENLOW_BENCH_MILLION=1 in the environment.
const bool kSlopeMillionRegistered = [] {
  if (std::getenv("QUENLOW_BENCH_MILLION") != nullptr) {
    const struct {
      const char* name;
      void (*fn)(benchmark::State&);
    } runs[] = {{"BM_TaoScanRegions", BM_TaoScanRegions},
                {"BM_CheckSurfaceRegions", BM_CheckSurfaceRegions},
                {"BM_SilhouetteBoundary", BM_SilhouetteBoundary}};
    for (const auto& r : runs) {
      benchmark::RegisterBenchmark(r.name, r.fn)
          ->Args({708, wavybench::kWavy})
          ->ArgNames({"quads", "shape"})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
  return true;
}();

}  // namespace
