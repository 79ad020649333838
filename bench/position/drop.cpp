// Cost of the tool drop over generated parts as STL files deliver them: a
// triangle soup in shuffled order, welded by the mesh topology, of a
// jittered height field over 100 x 100 mm with steep walls, a pocket and
// bosses, at 10,000, 100,000 and 1,000,000 triangles. Tools 6 mm across:
// flat, ball, bull (corner 1), vee (45 degrees) and taper ball.
//
// Measured: the mesh offsets of a part, TposDropAtXY through a
// triangles-only grid (cell size the tool's largest radius) at 10,000 random
// points on one thread, TposDropAtPoints on 1, 2, 4 and all threads, and the
// brute force of the tests (every triangle, edge and vertex by the profile
// reference) on the smallest part for scale. Items are drops. The thread
// runs report their speed-up beside that of a plain parallel loop of the
// brute force over the same points on as many threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Moff.h"
#include "position/MoffForMill.h"
#include "position/TposDrop.h"
#include "position/TposStrip.h"
#include "tests/support/generated_part.h"
#include "tests/support/drop_reference.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

MToolPtr MakeTool(int64_t kind) {
  double diameter = 6, corner = 0, taper = 0;
  int32_t asKind = -1;
  switch (kind) {
    case TOOL_BALL: corner = 3; break;
    case TOOL_CRAD: corner = 1; break;
    case TOOL_VEE: diameter = 0; taper = 45; asKind = TOOL_VEE; break;
    case TOOL_TAPER_BALL: diameter = 0; corner = 1; taper = 10; break;
    default: break;
  }
  MTool_t* t = nullptr;
  const double flute = kind == TOOL_VEE ? 3.0 : (kind == TOOL_TAPER_BALL ? 11.0 : 20.0);
  MToolCreate(u"Bench", 1, diameter, corner, flute, 50.0, taper, 0.0, 0, 0.0, asKind, 0.0, 0.0, 0.0, 0.0, nullptr, &t);
  return MToolPtr(t);
}

std::vector<double> Points(int64_t count) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 100.0);
  std::vector<double> xy(static_cast<size_t>(2 * count));
  for (double& v : xy) v = u(rng);
  return xy;
}

struct GridOwner {
  MeshGrid_t* g = nullptr;
  ~GridOwner() { GridFree(&g); }
};

void BM_MoffBuild(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  MToolPtr tool = MakeTool(TOOL_BALL);
  Mesh_t* mesh = nullptr;
  memcpy(&mesh, RingFirstNode(part->geom->meshes)->payload, sizeof(mesh));
  MoffMesh_t* rec = nullptr;
  for (auto _ : state) {
    MoffMeshFree(&rec);
    MoffBuildMesh(0.01, tool.get(), mesh, &rec);
  }
  uint64_t bytes = 0;
  if (rec != nullptr) bytes = DArrayMemorySize(rec->triangles) + DArrayMemorySize(rec->edges) + DArrayMemorySize(rec->vertices);
  state.counters["offsetMB"] = static_cast<double>(bytes) / 1e6;
  state.counters["triangles"] = mesh->triangleCount;
  MoffMeshFree(&rec);
}

void BM_DropAtXY(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  MToolPtr tool = MakeTool(state.range(1));
  GridOwner grid;
  GridUpdate(MESH_GRID_TRIANGLES, part->geom, &part->geom->box, MToolMaxRadius(0.0, tool.get()), &grid.g);
  const std::vector<double> xy = Points(10000);
  double sum = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < xy.size(); k += 2) {
      TposResult_t r;
      TposReset(&r);
      TposDropAtXY(tool.get(), &xy[k], part->geom, grid.g, nullptr, &r);
      sum += r.toolPosition.z;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xy.size() / 2));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A plain parallel loop over the first `count` of the points: the brute
// force of the tests, each worker taking the next point, nothing shared but
// the counter. Its scaling is what the machine gives a loop that shares no
// data structure (memory bandwidth, turbo, hyper-threads).
double PlainLoopSeconds(Part* part, const ref::Profile& pr, const std::vector<double>& xy, int64_t count,
                        int32_t threads) {
  std::atomic<int64_t> next{0};
  std::vector<double> tips(static_cast<size_t>(count));
  auto work = [&]() {
    for (int64_t k; (k = next.fetch_add(1)) < count;)
      tips[static_cast<size_t>(k)] = ref::BruteDrop(pr, part->geom, xy[2 * k], xy[2 * k + 1]).tip;
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int32_t w = 0; w < threads; ++w) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(tips.data());
  return seconds;
}

// The plain loop's speed-up on `threads` over one thread, on the same part
// and points, measured once per part and thread count in this run.
double PlainLoopSpeedup(int64_t triangles, Part* part, const std::vector<double>& xy, int32_t threads) {
  static std::map<std::pair<int64_t, int32_t>, double> seconds;
  MToolPtr tool = MakeTool(TOOL_BALL);
  const ref::Profile pr = ref::ProfileOf(*tool);
  const int64_t count = 2 * static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  auto measured = [&](int32_t t) {
    auto it = seconds.find({triangles, t});
    if (it == seconds.end()) it = seconds.emplace(std::make_pair(triangles, t), PlainLoopSeconds(part, pr, xy, count, t)).first;
    return it->second;
  };
  return measured(1) / measured(threads);
}

// TposDropAtPoints on 1, 2, 4 and all threads. Beside its speed-up over its
// own one-thread run (measured in this run), the speed-up of the plain
// parallel loop on as many threads: the share of the machine's scaling the
// drop reaches is their ratio, not a fixed factor.
void BM_DropAtPoints(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  MToolPtr tool = MakeTool(TOOL_BALL);
  GridOwner grid;
  GridUpdate(MESH_GRID_TRIANGLES, part->geom, &part->geom->box, MToolMaxRadius(0.0, tool.get()), &grid.g);
  const int64_t n = 10000;
  const std::vector<double> xy = Points(n);
  std::vector<TposResult_t> results(static_cast<size_t>(n));
  const int32_t threads =
      static_cast<int32_t>(state.range(1) > 0 ? state.range(1) : std::max(1u, std::thread::hardware_concurrency()));
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TposDropAtPoints(tool.get(), xy.data(), n, part->geom, grid.g, threads, results.data());
    seconds += SecondsSince(start);
  }
  state.SetItemsProcessed(state.iterations() * n);
  static std::map<int64_t, double> oneThread;  // seconds of one call on one thread, per part
  auto it = oneThread.find(state.range(0));
  if (it == oneThread.end()) {
    const auto start = std::chrono::steady_clock::now();
    TposDropAtPoints(tool.get(), xy.data(), n, part->geom, grid.g, 1, results.data());
    it = oneThread.emplace(state.range(0), SecondsSince(start)).first;
  }
  const double speedup = it->second / (seconds / static_cast<double>(state.iterations()));
  const double loopSpeedup = PlainLoopSpeedup(state.range(0), part, xy, threads);
  state.counters["threads"] = threads;
  state.counters["speedup"] = speedup;
  state.counters["loopSpeedup"] = loopSpeedup;
  state.counters["shareOfLoop"] = speedup / loopSpeedup;
}

void BM_BruteForceDrop(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  MToolPtr tool = MakeTool(TOOL_BALL);
  const ref::Profile pr = ref::ProfileOf(*tool);
  const std::vector<double> xy = Points(20);
  double sum = 0;
  for (auto _ : state)
    for (size_t k = 0; k < xy.size(); k += 2) sum += ref::BruteDrop(pr, part->geom, xy[k], xy[k + 1]).tip;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xy.size() / 2));
}

constexpr int32_t kPieceKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;

uint64_t GridBytes(const MeshGrid_t* g) {
  if (g == nullptr) return 0;
  uint64_t bytes = sizeof(MeshGrid_t) + sizeof(MeshGridCell_t) * static_cast<uint64_t>(g->nx) * g->ny;
  for (int64_t c = 0; c < static_cast<int64_t>(g->nx) * g->ny; ++c) {
    const MeshGridCell_t& cell = g->cells[c];
    for (const DArrayPtr_t* l : {cell.vertices, cell.edges, cell.triangles, cell.triangleOffsets, cell.edgeOffsets,
                                 cell.vertexOffsets})
      bytes += DArrayPtrMemorySize(l);
  }
  return bytes;
}

uint64_t MeshBytes(const Mesh_t* m) {
  uint64_t refs = 0;
  for (int32_t k = 0; k < m->vertexCount; ++k) refs += static_cast<uint64_t>(m->vertices[k].edgeListCount);
  return sizeof(Mesh_t) + sizeof(MeshVertex_t) * static_cast<uint64_t>(m->vertexCount) +
         sizeof(MeshEdge_t) * static_cast<uint64_t>(m->edgeCount) +
         sizeof(MeshTriangle_t) * static_cast<uint64_t>(m->triangleCount) + sizeof(MeshEdge_t*) * refs;
}

// The offsets and the grid of all offset pieces (cell size the tool's
// largest radius), as a projection set-up builds them; memory of the mesh,
// the offsets and the grid reported.
void BM_MoffAndGrid(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  MToolPtr tool = MakeTool(TOOL_BALL);
  Mesh_t* mesh = nullptr;
  memcpy(&mesh, RingFirstNode(part->geom->meshes)->payload, sizeof(mesh));
  MoffMesh_t* rec = nullptr;
  GridOwner grid;
  for (auto _ : state) {
    MoffMeshFree(&rec);
    GridFree(&grid.g);
    mesh->offsetData = nullptr;
    MoffBuildMesh(0.01, tool.get(), mesh, &rec);
    mesh->offsetData = rec;
    GridUpdate(kPieceKinds, part->geom, &part->geom->box, MToolMaxRadius(0.0, tool.get()), &grid.g);
  }
  const uint64_t offsets = rec == nullptr ? 0
                                          : DArrayMemorySize(rec->triangles) + DArrayMemorySize(rec->edges) +
                                                DArrayMemorySize(rec->vertices);
  state.counters["meshMB"] = static_cast<double>(MeshBytes(mesh)) / 1e6;
  state.counters["offsetMB"] = static_cast<double>(offsets) / 1e6;
  state.counters["gridMB"] = static_cast<double>(GridBytes(grid.g)) / 1e6;
  GridFree(&grid.g);
  mesh->offsetData = nullptr;
  MoffMeshFree(&rec);
}

// A strip along a 100 mm segment across the part: collect, slice and assign
// (preparation), then drops every 0.05 mm along it.
struct StripSetup {
  MToolPtr tool;
  MoffMesh_t* rec = nullptr;
  Mesh_t* mesh = nullptr;
  MeshGrid_t* grid = nullptr;
  Array_t* hits = nullptr;
  Array_t* tips = nullptr;
  TposStrip_t* strip = nullptr;
  Vec3_t a{0, 37.3, 0}, b{100, 52.9, 0};
  explicit StripSetup(Part* part) : tool(MakeTool(TOOL_BALL)) {
    memcpy(&mesh, RingFirstNode(part->geom->meshes)->payload, sizeof(mesh));
    MoffBuildMesh(0.01, tool.get(), mesh, &rec);
    mesh->offsetData = rec;
    GridUpdate(kPieceKinds, part->geom, &part->geom->box, MToolMaxRadius(0.0, tool.get()), &grid);
    ArrayCreate(sizeof(GridHit_t), 1000, 1000, &hits);
    ArrayCreate(sizeof(TposTipSegment_t), 1000, 1000, &tips);
    // Scale the segment to 100 mm.
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    b = Vec3_t{a.x + (b.x - a.x) * 100.0 / len, a.y + (b.y - a.y) * 100.0 / len, 0};
  }
  void Prepare() {
    TposStripFree(&strip);
    TposStripCreate(&a, &b, grid->cellSize, &strip);
    ArrayClear(hits);
    GridCollectAlongSegment(kPieceKinds, &a, &b, grid, hits);
    TposStripSliceEdges(&a, &b, tool.get(), hits, tips);
    TposStripAssign(&a, &b, tips, strip);
  }
  ~StripSetup() {
    TposStripFree(&strip);
    ArrayFree(hits);
    ArrayFree(tips);
    GridFree(&grid);
    mesh->offsetData = nullptr;
    MoffMeshFree(&rec);
  }
};

void BM_StripPrepare(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  StripSetup setup(part);
  for (auto _ : state) setup.Prepare();
  state.counters["tipSegments"] = setup.tips->count;
  double pieces[3] = {0, 0, 0};
  for (int32_t k = 0; k < setup.hits->count; ++k) {
    const int32_t kind = static_cast<const GridHit_t*>(ArrayAt(setup.hits, k))->kind;
    pieces[kind == MESH_GRID_TRIANGLE_OFFSETS ? 0 : (kind == MESH_GRID_EDGE_OFFSETS ? 1 : 2)] += 1;
  }
  state.counters["trianglePieces"] = pieces[0];
  state.counters["edgePieces"] = pieces[1];
  state.counters["vertexPieces"] = pieces[2];
}

void BM_StripDrops(benchmark::State& state) {
  Part* part = CachedPart(state.range(0));
  StripSetup setup(part);
  setup.Prepare();
  const double len = std::hypot(setup.b.x - setup.a.x, setup.b.y - setup.a.y);
  const int64_t n = static_cast<int64_t>(len / 0.05) + 1;
  double sum = 0;
  for (auto _ : state) {
    for (int64_t k = 0; k < n; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(n - 1);
      const double q[2] = {setup.a.x + t * (setup.b.x - setup.a.x), setup.a.y + t * (setup.b.y - setup.a.y)};
      TposResult_t r;
      TposReset(&r);
      TposDropAtXY(setup.tool.get(), q, part->geom, nullptr, setup.strip, &r);
      sum += r.toolPosition.z;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_MoffAndGrid)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StripPrepare)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripDrops)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoffBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DropAtXY)
    ->ArgsProduct({{10000, 100000, 1000000}, {TOOL_FLAT, TOOL_BALL, TOOL_CRAD, TOOL_VEE, TOOL_TAPER_BALL}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropAtPoints)->ArgsProduct({{100000, 1000000}, {1, 2, 4, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BruteForceDrop)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
