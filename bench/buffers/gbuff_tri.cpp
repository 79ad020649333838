// The height buffer's triangle output: the ASCII STL export of 1024^2 nodes
// (flat and rough; MB per second) beside admesh writing the same facets as
// ASCII STL from the exported file (when admesh is installed), the adaptive
// mesh arrays of 2048^2 nodes, the block slot build of 2048^2 nodes beside a
// rebuild around one node (which must cost a few blocks, not the grid).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/array.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"

namespace {

// A grid of n x n nodes at step 1; rough heights bend at every node.
Gbuff_t* Grid(int32_t n, bool rough) {
  auto* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{0, static_cast<double>(n - 1), 0, static_cast<double>(n - 1), 0, 1};
  if (GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, -1e6, 1, 1e-3, gb) != ERR_OK) std::abort();
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      gb->heights[static_cast<int64_t>(i) * n + j] =
          rough ? static_cast<float>(5 + std::sin(i * 0.7) * std::cos(j * 1.3) + 0.01 * ((i * 31 + j * 17) % 7)) : 5.0f;
    }
  }
  return gb;
}

void Free(Gbuff_t* gb) {
  GbuffTriFree(gb);
  GbuffFree(&gb);
}

std::string TempPath(const char* name) { return std::string("/tmp/qlw-bench-") + std::to_string(getpid()) + name; }

void BM_StlAscii(benchmark::State& state) {
  Gbuff_t* gb = Grid(1024, state.range(0) != 0);
  const std::string path = TempPath("-export.stl");
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr || GbuffTriWriteStlAscii(f, gb, 0, gb->nx - 1, 0, gb->ny - 1) != ERR_OK) std::abort();
    bytes = ftell(f);
    fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
  remove(path.c_str());
  Free(gb);
}
BENCHMARK(BM_StlAscii)->Arg(0)->Arg(1)->ArgName("rough")->Unit(benchmark::kMillisecond)->UseRealTime();

// admesh reading the exported file and writing the same facets as ASCII STL.
void BM_AdmeshWriteAscii(benchmark::State& state) {
  if (std::system("admesh --version > /dev/null 2>&1") != 0) {
    state.SkipWithError("admesh is not installed");
    return;
  }
  Gbuff_t* gb = Grid(1024, state.range(0) != 0);
  const std::string in = TempPath("-in.stl"), out = TempPath("-out.stl");
  FILE* f = fopen(in.c_str(), "w");
  if (f == nullptr || GbuffTriWriteStlAscii(f, gb, 0, gb->nx - 1, 0, gb->ny - 1) != ERR_OK) std::abort();
  const long bytes = ftell(f);
  fclose(f);
  const std::string command = "admesh --exact --write-ascii-stl='" + out + "' '" + in + "' > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("admesh failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  remove(in.c_str());
  remove(out.c_str());
  Free(gb);
}
BENCHMARK(BM_AdmeshWriteAscii)->Arg(0)->Arg(1)->ArgName("rough")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeshAdaptive(benchmark::State& state) {
  Gbuff_t* gb = Grid(2048, state.range(0) != 0);
  for (auto _ : state) {
    Array_t *v = nullptr, *x = nullptr;
    if (GbuffTriMeshAdaptive(gb, &v, &x) != ERR_OK) std::abort();
    benchmark::DoNotOptimize(x->count);
    ArrayFree(v);
    ArrayFree(x);
  }
  Free(gb);
}
BENCHMARK(BM_MeshAdaptive)->Arg(0)->Arg(1)->ArgName("rough")->Unit(benchmark::kMillisecond);

void BM_BuildSlots(benchmark::State& state) {
  Gbuff_t* gb = Grid(2048, true);
  for (auto _ : state) {
    if (GbuffTriBuildSlots(gb) != ERR_OK) std::abort();
  }
  Free(gb);
}
BENCHMARK(BM_BuildSlots)->Unit(benchmark::kMillisecond);

void BM_RebuildAtNode(benchmark::State& state) {
  Gbuff_t* gb = Grid(2048, true);
  if (GbuffTriBuildSlots(gb) != ERR_OK) std::abort();
  int32_t k = 0;
  for (auto _ : state) {
    const int32_t row = 100 + (k % 1000), col = 200 + (k * 7 % 1000);
    ++k;
    if (GbuffTriRebuildAtNode(row, col, 1) != ERR_OK) std::abort();
  }
  Free(gb);
}
BENCHMARK(BM_RebuildAtNode)->Unit(benchmark::kMicrosecond);

}  // namespace
