// Throughput of the CL processing steps: the binary toolpath stream written
// and read back for 1,000,000 GOTO records (goal: at least 2 million records
// per second each way), the linearisation of 100,000 quarter arcs of radius
// 0.01 (fillets; 56 points each) at 1e-6,
// and rebuilding a 1,000,000-record document after ClsClear (goal: at least
// 10 million records per second, with every record node taken from the pool).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsStream.h"

namespace {

constexpr int kGotoRecords = 1000000;
constexpr int kArcs = 100000;
constexpr double kFilletRadius = 0.01;

void AddGotos(ClsDocument_t* doc, int n) {
  for (int i = 0; i < n; ++i) {
    const Vec3_t p{static_cast<double>(i % 1000), static_cast<double>(i / 1000), -1.0};
    ClsAddGoto(&p, nullptr, doc);
  }
}

void BM_StreamWrite(benchmark::State& state) {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  AddGotos(doc, kGotoRecords);
  FILE* f = std::tmpfile();
  for (auto _ : state) {
    std::rewind(f);
    if (ClsWriteStream(doc, f) != ERR_OK) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * kGotoRecords);
  std::fclose(f);
  ClsDestroy(&doc);
}
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond);

void BM_StreamRead(benchmark::State& state) {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  AddGotos(doc, kGotoRecords);
  FILE* f = std::tmpfile();
  ClsWriteStream(doc, f);
  ClsDestroy(&doc);
  for (auto _ : state) {
    std::rewind(f);
    ClsDocument_t* back = nullptr;
    if (ClsReadStreamV3(f, &back) != ERR_OK) state.SkipWithError("read failed");
    state.PauseTiming();
    ClsDestroy(&back);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kGotoRecords);
  std::fclose(f);
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond);

void BM_LinearizeQuarterArcs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    const Vec3_t axis{0, 0, 1};
    for (int i = 0; i < kArcs; ++i) {
      const double x = 0.1 * (i % 300), y = 0.1 * (i / 300);
      const Vec3_t s{x + kFilletRadius, y, 0}, c{x, y, 0}, e{x, y + kFilletRadius, 0};
      ClsAddGoto(&s, nullptr, doc);
      ClsAddCircleCentre(&c, &axis, kFilletRadius, doc, nullptr);
      ClsAddGoto(&e, nullptr, doc);
    }
    state.ResumeTiming();
    if (ClsLinearizeAllArcs(1e-6, &doc) != ERR_OK) state.SkipWithError("linearisation failed");
    state.PauseTiming();
    ClsDestroy(&doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kArcs);
}
BENCHMARK(BM_LinearizeQuarterArcs)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterClear(benchmark::State& state) {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  AddGotos(doc, kGotoRecords);
  for (auto _ : state) {
    ClsClear(doc);
    AddGotos(doc, kGotoRecords);
  }
  state.SetItemsProcessed(state.iterations() * kGotoRecords);
  ClsDestroy(&doc);
}
BENCHMARK(BM_RebuildAfterClear)->Unit(benchmark::kMillisecond);

}  // namespace
