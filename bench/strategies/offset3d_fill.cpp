// The fill of the 3D offset engine beside the batch drop. Parts: the wavy
// height field z = 5 sin(x / 8) cos(y / 8) + 10 over 100 x 100 mm, the same
// terraced into flat steps with steep walls, and a boss in a pocketed block,
// each of 224 x 224 quads (100,352 triangles; the wavy field at 708 x 708,
// 1,002,528, with QUENLOW_BENCH_MILLION=1 in the environment); ball of radius 3, tolerance
// 0.01, a buffer of 501 x 501 lines (spacing 0.2), single thread:
//   - Ta3dFillScanBuffer: every node positioned and every line walked, its
//     records (tool positions stored on the lines) and the process's peak
//     resident memory;
//   - TposDropAtPoints on one thread at the fill's grid nodes, on the same
//     part in the same run; "ratio_to_drops" is the fill's time over the
//     drops' (goal: at most 2). The fill positions every node too and walks
//     every line between them, storing about 13 positions per node.
// Ratios are read from one run; absolute times depend on the machine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "buffers/Sbuff.h"
#include "mesh/MeshGridFiling.h"
#include "position/TposDrop.h"
#include "spatial/Grid.h"
#include "strategies/TA3D.h"
#include "tests/support/wavy_bench_part.h"
#include "tools/mtoolShape.h"

namespace {

using wavybench::kSide;
using wavybench::Part;
using wavybench::ThePart;

constexpr double kSpacing = kSide / 500.0;

int64_t Records(const ArrayPtr_t* lines) {
  int64_t n = 0;
  for (int32_t i = 0; lines != nullptr && i < lines->count; ++i) n += RingCount(SbuffLine(lines, i));
  return n;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FillBesideDrops(benchmark::State& state) {
  Part& p = ThePart(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Box_t box{{0, 0, 0}, {kSide, kSide, 0}};
  MeshGrid_t* grid = nullptr;
  if (GridUpdate(MESH_GRID_TRIANGLES, p.geom, &p.geom->box, MToolMaxRadius(0.0, p.setup->tool), &grid) != ERR_OK)
    std::abort();
  double fill = 0.0, drops = 0.0;
  int64_t records = 0, lines = 0, nodes = 0;
  for (auto _ : state) {
    Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    auto start = std::chrono::steady_clock::now();
    if (Ta3dFillScanBuffer(nullptr, kSpacing, 1.0, &box, p.setup, buf) != ERR_OK) std::abort();
    fill += SecondsSince(start);
    records = Records(buf->colLines) + Records(buf->rowLines);
    lines = buf->nodesX;
    std::vector<double> xy;
    for (int32_t j = 0; j < buf->nodesY; ++j)
      for (int32_t i = 0; i < buf->nodesX; ++i) {
        xy.push_back(SbuffNodeX(buf, i));
        xy.push_back(SbuffNodeY(buf, j));
      }
    SbuffFree(&buf);
    nodes = static_cast<int64_t>(xy.size() / 2);
    std::vector<TposResult_t> out(static_cast<size_t>(nodes));
    start = std::chrono::steady_clock::now();
    if (TposDropAtPoints(p.setup->tool, xy.data(), nodes, p.geom, grid, 1, out.data()) != ERR_OK) std::abort();
    drops += SecondsSince(start);
  }
  GridFree(&grid);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double runs = static_cast<double>(state.iterations());
  state.counters["fill_ms"] = 1e3 * fill / runs;
  state.counters["drops_ms"] = 1e3 * drops / runs;
  state.counters["ratio_to_drops"] = drops > 0 ? fill / drops : 0.0;
  state.counters["records"] = static_cast<double>(records);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_FillBesideDrops)
    ->Args({224, wavybench::kWavy})
    ->Args({224, wavybench::kTerraced})
    ->Args({224, wavybench::kBossInBlock})
    ->ArgNames({"quads", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// A million triangles, opt-in: QUENLOW_BENCH_MILLION=1 in the environment.
const bool kMillionRegistered = [] {
  if (std::getenv("QUENLOW_BENCH_MILLION") != nullptr) {
    benchmark::RegisterBenchmark("BM_FillBesideDrops", BM_FillBesideDrops)
        ->Args({708, wavybench::kWavy})
        ->ArgNames({"quads", "shape"})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
