// Whether a trace's vertices are numbers: a vertex with a NaN or infinite
// coordinate makes every measure of the trace meaningless (areas, crossings
// and containment answer quietly wrong), so the operations that take outlines
// from outside refuse them before any work.
#pragma once

#include <cmath>

#include "trace/trace.h"

// True when every vertex of the trace has finite x, y and z (an empty trace
// is finite).
inline bool TraceVerticesFinite(const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return true;
  const RingNode_t* n = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return true;
}
