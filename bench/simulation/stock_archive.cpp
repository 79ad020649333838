// The stock archive record with a Z-map, each figure beside a plain copy of
// the same bytes in the same run: a stock whose session holds a Z-map
// written and read at archive version 3 (the float Z-map record), and the
// session record alone through CutSimWrite / CutSimRead. The peers are one
// fwrite of the bytes the writer produced, and one fread of them into
// freshly allocated arrays the size of the reader's (heights and flag words),
// as the reader must fault in new memory too. Counters: "ratio_write" and
// "ratio_read", ours over the peer (the goal is at most 2). Two grid shapes:
// 750 x 750 and 1500 x 375 nodes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "buffers/GBUFF.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "simulation/StockArchive.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A stock whose session holds an nx x ny Z-map of a wavy surface.
Stock_t* ZmapStock(int32_t nx, int32_t ny) {
  Stock_t* s = static_cast<Stock_t*>(std::calloc(1, sizeof(Stock_t)));
  s->type = kStockTypeOffset;
  s->metric = 1;
  s->valid = 1;
  s->name[0] = u'b';
  CutSim_t* session = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
  Gbuff_t* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  gb->step = gb->dx = gb->dy = 0.2;
  gb->nx = nx;
  gb->ny = ny;
  gb->x1 = (nx - 1) * gb->step;
  gb->y1 = (ny - 1) * gb->step;
  gb->capacity = nx * ny;
  gb->heights = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(nx) * ny));
  for (int64_t i = 0; i < static_cast<int64_t>(nx) * ny; ++i) gb->heights[i] = static_cast<float>(std::sin(i * 1e-3));
  GbuffAllocFlags(gb);
  session->kind = CUTSIM_ZMAP;
  session->zmap = gb;
  s->session = session;
  return s;
}

std::vector<char> FileBytes(FILE* f) {
  std::vector<char> out(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  return out;
}

// The plain peer of a read: the bytes read in one call into fresh arrays of
// the reader's sizes.
void PlainRead(FILE* f, size_t bytes, int64_t nodes) {
  float* heights = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(nodes)));
  int32_t* flags = static_cast<int32_t*>(std::calloc(static_cast<size_t>(nodes), sizeof(int32_t)));
  std::vector<char> head(bytes - sizeof(float) * nodes - sizeof(int32_t) * nodes);
  size_t got = std::fread(head.data(), 1, head.size(), f);
  got += std::fread(heights, sizeof(float), static_cast<size_t>(nodes), f);
  got += std::fread(flags, sizeof(int32_t), static_cast<size_t>(nodes), f);
  benchmark::DoNotOptimize(got);
  std::free(heights);
  std::free(flags);
}

template <typename Write, typename Read>
void Compare(benchmark::State& state, Write write, Read read) {
  const int32_t nx = static_cast<int32_t>(state.range(0)), ny = static_cast<int32_t>(state.range(1));
  Stock_t* stock = ZmapStock(nx, ny);
  const int64_t nodes = static_cast<int64_t>(nx) * ny;
  double ours[2] = {0, 0}, peer[2] = {0, 0};
  for (auto _ : state) {
    FILE* f = std::tmpfile();
    Clock::time_point t = Clock::now();
    write(f, stock);
    std::fflush(f);
    ours[0] += Since(t);
    const std::vector<char> bytes = FileBytes(f);
    std::rewind(f);
    t = Clock::now();
    read(f);
    ours[1] += Since(t);

    FILE* g = std::tmpfile();
    t = Clock::now();
    std::fwrite(bytes.data(), 1, bytes.size(), g);
    std::fflush(g);
    peer[0] += Since(t);
    std::rewind(g);
    t = Clock::now();
    PlainRead(g, bytes.size(), nodes);
    peer[1] += Since(t);
    std::fclose(f);
    std::fclose(g);
  }
  state.counters["ratio_write"] = ours[0] / peer[0];
  state.counters["ratio_read"] = ours[1] / peer[1];
  StockFree(&stock);
}

void BM_StockRecordV3(benchmark::State& state) {
  Compare(
      state, [](FILE* f, const Stock_t* s) { StockArchiveWrite(3.0, f, s); },
      [](FILE* f) {
        Stock_t* back = nullptr;
        StockArchiveRead(3.0, f, &back);
        StockFree(&back);
      });
}

void BM_SessionRecord(benchmark::State& state) {
  Compare(
      state, [](FILE* f, const Stock_t* s) { CutSimWrite(s->session, f); },
      [](FILE* f) {
        CutSim_t* back = nullptr;
        CutSimRead(f, &back);
        CutSimFree(&back);
      });
}

BENCHMARK(BM_StockRecordV3)->Args({750, 750})->Args({1500, 375})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionRecord)->Args({750, 750})->Args({1500, 375})->Unit(benchmark::kMillisecond);

}  // namespace
