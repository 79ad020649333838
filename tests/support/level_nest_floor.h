// The floor the stacking benchmarks stand beside: the contours of every
// level nested on their own (TraceNestBuild), level by level, the freeing
// of each nest left out of the timing.
#pragma once

#include "base/bslist.h"
#include "buffers/LevelRecord.h"
#include "trace/tracenest.h"

namespace levelfloor {

// State: a benchmark::State (PauseTiming, ResumeTiming).
template <typename State>
void NestEachLevel(TahLevel_t* levels, State& state) {
  if (levels == nullptr) return;
  TahLevel_t* l = levels;
  do {
    TraceNestNode_t* nest = nullptr;
    TraceNestFromList(l->traces, &nest);
    TraceNestBuild(&nest);
    state.PauseTiming();
    TraceNestFree(&nest);
    state.ResumeTiming();
    l = TahLevelNext(l);
  } while (l != levels);
}

}  // namespace levelfloor
