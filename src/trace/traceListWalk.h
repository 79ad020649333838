// Walks over the vertices of every trace of a trace list.
#pragma once

#include "base/ring.h"
#include "trace/trace.h"

// Whether pred holds for a vertex of one of the list's traces (in list and
// ring order, stopping at the first); false for an empty list.
template <class Pred>
bool TraceListAnyVertex(const TraceListNode_t* list, Pred&& pred) {
  if (list == nullptr) return false;
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      const RingNode_t* v = t->nodes;
      do {
        if (pred(*TraceNodeVertex(v))) return true;
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
  return false;
}
