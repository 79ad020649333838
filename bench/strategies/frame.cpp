// The two hot loops of the driver frame beside what they replace: the pass
// list over 10 million projected positions (a gap every 1,000, and the
// worst case of a gap every third position) against a plain loop appending
// the same vertex records to a std::vector; the step-down output of 100
// level documents of 10,000 moves against ClsAppendLinked called on the
// same documents directly.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/array.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsJoin.h"
#include "cls/ClsMarker.h"
#include "position/Tpos.h"
#include "strategies/Path3Axis.h"
#include "trace/trace.h"

namespace {

constexpr int kPositions = 10000000;

TposResult_t Position(int i, int gapEvery) {
  TposResult_t p{};
  p.toolPosition = Vec3_t{i * 0.01, 0.0, -1.0};
  p.contactPoint = Vec3_t{i * 0.01, 0.5, -1.5};
  p.contactNormal = Vec3_t{0.0, 0.6, 0.8};
  p.flags = i % gapEvery == gapEvery - 1 ? 0u : static_cast<uint32_t>(TPOS_F_VALID);
  return p;
}

void BM_PassListAddPoint(benchmark::State& state) {
  const int gapEvery = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Path3AxisPassList_t list{};
    list.segmentCode = 101;
    for (int i = 0; i < kPositions; ++i) {
      const TposResult_t p = Position(i, gapEvery);
      Path3AxisPassListAddPoint(&list, &p);
    }
    benchmark::DoNotOptimize(list.passes);
    state.PauseTiming();
    Path3AxisClearPassList(&list);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPositions);
}
BENCHMARK(BM_PassListAddPoint)->Arg(1000)->Arg(3)->Unit(benchmark::kMillisecond);

// The same vertex records into one vector per pass.
void BM_PlainVectorAppend(benchmark::State& state) {
  const int gapEvery = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::vector<TraceVertex_t>> passes;
    bool open = false;
    for (int i = 0; i < kPositions; ++i) {
      const TposResult_t p = Position(i, gapEvery);
      if (TposIsValid(&p) == 0) {
        open = false;
        continue;
      }
      if (!open) passes.emplace_back();
      open = true;
      TraceVertex_t v{};
      v.x = p.toolPosition.x;
      v.y = p.toolPosition.y;
      v.z = p.toolPosition.z;
      v.auxPoint0 = p.contactPoint;
      v.auxDir0 = p.contactNormal;
      passes.back().push_back(v);
    }
    benchmark::DoNotOptimize(passes.data());
    state.PauseTiming();
    passes = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPositions);
}
BENCHMARK(BM_PlainVectorAppend)->Arg(1000)->Arg(3)->Unit(benchmark::kMillisecond);

constexpr int kLevels = 100;
constexpr int kMoves = 10000;

// A step-down record of 100 levels, each document holding 10,000 moves.
Path3AxisStepDown_t* FilledRecord(ClsDocument_t* operation) {
  MopGlobalParams_t g{};
  g.stepDownSwitch = 1;
  g.stepDownType = 0;
  g.stepDownCount = kLevels;
  Path3AxisStepDown_t* sd = nullptr;
  Path3AxisStepDownCreate(&g, 100.0, 0.0, 1.0, operation, &sd);
  const Vec3_t up{0, 0, 1};
  for (int l = 0; l < kLevels; ++l) {
    auto* doc = static_cast<ClsDocument_t*>(ArrayPtrAt(sd->documents, l));
    const double z = *static_cast<const double*>(ArrayAt(sd->levels, l));
    for (int i = 0; i < kMoves; ++i) {
      const Vec3_t p{i * 0.01, (i / 100) * 0.5, z};
      ClsAddGoto(&p, &up, doc);
    }
  }
  return sd;
}

void BM_StepDownOutput(benchmark::State& state) {
  ClsDocument_t* operation = nullptr;
  ClsCreate(&operation);
  Path3AxisStepDown_t* sd = FilledRecord(operation);
  // Once before timing, so that both loops append into records the
  // operation's document already holds in its pool.
  Path3AxisStepDownOutput(sd);
  ClsClear(operation);
  for (auto _ : state) {
    Path3AxisStepDownOutput(sd);
    state.PauseTiming();
    ClsClear(operation);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLevels * kMoves);
  Path3AxisStepDownFree(&sd);
  ClsDestroy(&operation);
}
BENCHMARK(BM_StepDownOutput)->Unit(benchmark::kMillisecond);

void BM_AppendLinkedDirect(benchmark::State& state) {
  ClsDocument_t* operation = nullptr;
  ClsCreate(&operation);
  Path3AxisStepDown_t* sd = FilledRecord(operation);
  const int32_t marker = CLS_MK_ZLEVEL;
  Path3AxisStepDownOutput(sd);
  ClsClear(operation);
  for (auto _ : state) {
    for (int l = 0; l < kLevels; ++l) {
      ClsAppendLinked(&marker, static_cast<ClsDocument_t*>(ArrayPtrAt(sd->documents, l)), operation);
    }
    state.PauseTiming();
    ClsClear(operation);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLevels * kMoves);
  Path3AxisStepDownFree(&sd);
  ClsDestroy(&operation);
}
BENCHMARK(BM_AppendLinkedDirect)->Unit(benchmark::kMillisecond);

}  // namespace
