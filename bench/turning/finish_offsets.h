// The one-sided offsets the finishing pass makes, for the benchmarks that
// time them alone: the part-side runs of a region, joined as the pass joins
// them (the pass's own helpers), and for comparison the part-side stretches
// one by one, as the pass offsets them where it cannot take whole runs.
#pragma once

#include <vector>

#include "trace/VRONI/traceOffset.h"
#include "trace/traceHandle.h"
#include "turning/internal/TurnFinishRuns.h"

namespace bench_turning {

struct FinishOffsetInputs {
  std::vector<Trace_t*> runs;       // each part-side run as one trace
  std::vector<Trace_t*> stretches;  // each part-side stretch alone
  FinishOffsetInputs() = default;
  FinishOffsetInputs(const FinishOffsetInputs&) = delete;
  FinishOffsetInputs& operator=(const FinishOffsetInputs&) = delete;
  ~FinishOffsetInputs() {
    for (Trace_t*& t : runs) RingDestroy(&t);
    for (Trace_t*& t : stretches) RingDestroy(&t);
  }
  // From a region the pass has made clockwise; false when it has none.
  bool Build(int32_t side, const Trace_t* region) {
    TraceListOwner l3, l4, l2, l1;
    TurnPartRuns parts;
    if (TurnSplitByFacingRuns(side, region, &l3.list, &l4.list, &l2.list, &l1.list, &parts) != ERR_OK) return false;
    for (const TraceListNode_t* stretches : parts.runs) {
      Trace_t* run = nullptr;
      if (TurnJoinRun(stretches, &run) != ERR_OK) return false;
      runs.push_back(run);
    }
    for (const TraceListNode_t* list : {l3.list, l4.list, l2.list}) {
      const TraceListNode_t* n = list;
      if (n == nullptr) continue;
      do {
        Trace_t* copy = nullptr;
        if (TraceCopy(n->trace, &copy) != ERR_OK) return false;
        stretches.push_back(copy);
        n = TraceListNext(n);
      } while (n != list);
    }
    return !runs.empty();
  }
};

// TraceOffsetOpenOneSide on each trace, to the right of travel, as the pass
// calls it.
inline void OffsetEachRight(const std::vector<Trace_t*>& traces, double distance, double tolerance) {
  for (const Trace_t* t : traces) {
    TraceListNode_t* out = nullptr;
    TraceOffsetOpenOneSide(0, distance, tolerance, &tolerance, t, &out);
    TraceFreeList(&out);
  }
}

}  // namespace bench_turning
