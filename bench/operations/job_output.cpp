// Job output: MopListWriteClText over 1,000 drilling operations of 1,000
// cycles each (transfer, cycle, hole, cycle off: the records the drilling
// driver writes per hole), beside ClsWriteText alone on the same operations
// in the same run. Goals: at least one million CL records per second, and the
// list output at most 10 % over the writer alone.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsTextWrite.h"
#include "operations/Mop.h"
#include "tools/DTool.h"

namespace {

constexpr int kOperations = 1000;
constexpr int kCycles = 1000;
constexpr int32_t kMoveTransfer = 5;
constexpr int32_t kCyclePoint = 2;

// The job: two tools, every operation with a toolpath of its own; made once.
struct Job {
  Tool_t* tools[2] = {nullptr, nullptr};
  Ring_t* ring = nullptr;
  int64_t records = 0;

  Job() {
    for (int t = 0; t < 2; ++t) {
      DTool_t* record = nullptr;
      DToolCreate(u"Drill", 1, 8.5 + t, 40, 90, 118, 0, 0, 0, 0, 0, 0, 0, &record);
      record->toolNumber = t + 1;
      ToolCreate(TOOL_FAMILY_DRILL, record, 0, 0, &tools[t]);
      tools[t]->feedsSpeeds.spindleSpeed = 1800;
      tools[t]->feedsSpeeds.cutFeed = 220;
      tools[t]->feedsSpeeds.rapidTransfer = 1;
    }
    RingCreate(sizeof(Mop_t*), &ring);
    const Vec3_t axis{0, 0, 1};
    for (int i = 0; i < kOperations; ++i) {
      Tool_t* tool = tools[(i / 3) % 2];  // three operations per tool
      MopHoleParams_t hp{};
      hp.cycleType = 100;
      hp.drillKind = 1;
      hp.depth = 12;
      MopHoleCycle_t hc{};
      hc.clearanceDistance = 2;
      Mop_t* mop = nullptr;
      MopCreateHole(100, u"Drill", tool, &hp, &hc, nullptr, &tool->feedsSpeeds, nullptr, nullptr, nullptr, &mop);
      ClsCreateWithHeader(1, u"Drill", u"T", tool, nullptr, nullptr, &mop->cl);
      for (int c = 0; c < kCycles; ++c) {
        const Vec3_t top{static_cast<double>(c % 40) * 12.5, static_cast<double>(c / 40) * 12.5, 20};
        const Vec3_t above{top.x, top.y, 40};
        ClsAddMove(kMoveTransfer, &above, &axis, mop->cl);
        ClsAddCycle(100, 1, 1, 14.55, 0, 220, 2, 0, 0, 0, mop->cl);
        ClsAddGotoFlagged(kCyclePoint, &top, &axis, mop->cl);
        ClsAddCommand(u"CYCLE", u"OFF", mop->cl);
      }
      const CLSToolOp_t* r = mop->cl->records;
      do {
        ++records;
        r = ClsNext(r);
      } while (r != mop->cl->records);
      RingAdd(ring, &mop);
    }
  }
  ~Job() {
    for (int i = 0; i < RingCount(ring); ++i) MopFree(static_cast<Mop_t**>(RingDataAt(ring, i)));
    RingDestroy(&ring);
    for (Tool_t*& t : tools) ToolFree(&t);
  }
};

Job& TheJob() {
  static Job job;
  return job;
}

void BM_MopListWriteClText(benchmark::State& state) {
  Job& job = TheJob();
  FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    const ErrorKind rc = MopListWriteClText(sink, "PLATE", nullptr, 1, 1, 0, nullptr, 0, job.ring);
    if (rc != ERR_OK) state.SkipWithError("write failed");
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * job.records);
  state.counters["records"] = static_cast<double>(job.records);
}
BENCHMARK(BM_MopListWriteClText)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same operations through the writer alone, each with its tool statement.
void BM_ClsWriteTextAlone(benchmark::State& state) {
  Job& job = TheJob();
  FILE* sink = std::fopen("/dev/null", "wb");
  for (auto _ : state) {
    for (int i = 0; i < RingCount(job.ring); ++i) {
      const Mop_t* mop = *static_cast<Mop_t**>(RingDataAt(job.ring, i));
      if (ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, mop, sink) != ERR_OK) {
        state.SkipWithError("write failed");
      }
    }
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * job.records);
}
BENCHMARK(BM_ClsWriteTextAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
