// The boundaries of a nest, every depth, borrowed into a trace list, for the
// V-carve benchmarks that hand a tree's offsets to the curve collection.
#pragma once

#include "trace/trace.h"
#include "trace/tracenest.h"

namespace testsupport {

// Appends the boundary of every node of the ring and of its children, depth
// first; the list's nodes borrow the traces.
inline void AppendNestBoundaries(TraceNestNode_t* ring, TraceListNode_t** list) {
  if (ring == nullptr) return;
  TraceNestNode_t* n = ring;
  do {
    TraceListAppend(n->boundary, list);
    AppendNestBoundaries(n->children, list);
    n = TraceNestNext(n);
  } while (n != ring);
}

}  // namespace testsupport
