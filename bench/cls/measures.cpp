// Throughput of the CL measures over documents of 10,000 to 1,000,000 GOTO
// records under a few markers and feed settings: the extent box in the
// document's frame and the machining time at an operation's feeds (goal: at
// least 10 million records per second each).
#include <benchmark/benchmark.h>

#include <cstring>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsMeasure.h"
#include "cls/MopRecord.h"

namespace {

// A marker or a FEDRAT every this many moves.
constexpr int kMovesPerSetting = 1000;

ClsDocument_t* MakeDocument(int n) {
  ClsDocument_t* doc = nullptr;
  ClsCreate(&doc);
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  for (int i = 0; i < n; ++i) {
    if (i % kMovesPerSetting == 0) {
      ClsAddMarker((i / kMovesPerSetting) % 2 == 0 ? CLS_MK_CUT : CLS_MK_TRANSFER, doc);
      ClsAddFedrat(u"MMPM", 500.0 + i % 7, doc);
    }
    const Vec3_t p{static_cast<double>(i % 1000), static_cast<double>(i / 1000), -1.0 - (i % 3)};
    ClsAddGoto(&p, nullptr, doc);
  }
  return doc;
}

void BM_Box(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ClsDocument_t* doc = MakeDocument(n);
  double box[6];
  for (auto _ : state) {
    if (ClsBox(1, doc, box) != ERR_OK) state.SkipWithError("box failed");
    benchmark::DoNotOptimize(box);
  }
  state.SetItemsProcessed(state.iterations() * n);
  ClsDestroy(&doc);
}
BENCHMARK(BM_Box)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

void BM_MachiningTime(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ClsDocument_t* doc = MakeDocument(n);
  ToolFeedsSpeeds_t feeds;
  std::memset(&feeds, 0, sizeof feeds);
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, &feeds);
  Mop_t mop{};
  mop.type = 1;
  mop.feeds = &feeds;
  double time = 0.0;
  for (auto _ : state) {
    if (ClsMachiningTime(1, &mop, doc, &time) != ERR_OK) state.SkipWithError("time failed");
    benchmark::DoNotOptimize(time);
  }
  state.SetItemsProcessed(state.iterations() * n);
  ClsDestroy(&doc);
}
BENCHMARK(BM_MachiningTime)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
