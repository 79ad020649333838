// Writing an operation's toolpath as a text CL file and as direct machine
// commands: what the operation-list output waits for on a large toolpath.
// Goals: at least one million GOTO records per second for the text writer,
// two million for the machine commands.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMachineOut.h"
#include "cls/ClsMarker.h"
#include "cls/ClsTextWrite.h"

namespace {

struct Operation {
  ClsDocument_t* doc = nullptr;
  ToolFeedsSpeeds_t feeds{};
  Mop_t mop{};
  ~Operation() { ClsDestroy(&doc); }
};

// A zig-zag over a plate with n GOTO records, made once per size.
Operation& OperationOf(int64_t n) {
  static std::map<int64_t, std::unique_ptr<Operation>> made;
  std::unique_ptr<Operation>& op = made[n];
  if (op != nullptr) return *op;
  op = std::make_unique<Operation>();
  ClsCreate(&op->doc);
  op->doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ClsAddCommand(u"MOTION", u"START", op->doc);
  ClsAddMoveKindMarker(CLS_MOVE_CUT, op->doc);
  for (int64_t i = 0; i < n; ++i) {
    const Vec3_t p = {static_cast<double>(i % 1000) * 0.125, static_cast<double>(i / 1000) * 0.5,
                      -1.0 - static_cast<double>(i % 7) * 0.015625};
    ClsAddGoto(&p, nullptr, op->doc);
  }
  op->feeds.spindleSpeed = 8000;
  op->feeds.cutFeed = 600;
  op->feeds.firstCutPercent = 100;
  op->feeds.feedFactorPercent = 100;
  op->mop.type = 1;
  std::memcpy(op->mop.name, u"BENCH", sizeof u"BENCH");
  op->mop.feeds = &op->feeds;
  op->mop.cl = op->doc;
  return *op;
}

void BM_ClsWriteText(benchmark::State& state) {
  Operation& op = OperationOf(state.range(0));
  FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    const ErrorKind rc = ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &op.mop, sink);
    if (rc != ERR_OK) state.SkipWithError("write failed");
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClsWriteText)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

void BM_ClsWriteMachineCommands(benchmark::State& state) {
  Operation& op = OperationOf(state.range(0));
  FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    double lastFeed = -1, lastSpindle = -1;
    const ErrorKind rc = ClsWriteMachineCommands(1, &op.mop, nullptr, op.doc, 1, 1000, &op.feeds, &lastFeed,
                                                 &lastSpindle, nullptr, sink);
    if (rc != ERR_OK) state.SkipWithError("write failed");
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClsWriteMachineCommands)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
