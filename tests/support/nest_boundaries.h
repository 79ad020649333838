// The boundaries of a nest, every depth, borrowed into a trace list, for the
// V-carve benchmarks that hand a tree's offsets to the curve collection; the
// nodes of one ring in order, for the tests that walk a tree.
#pragma once

#include <vector>

#include "trace/trace.h"
#include "trace/tracenest.h"

namespace testsupport {

// The nodes of the ring, from the given one round to the one before it.
inline std::vector<TraceNestNode_t*> NestRingNodes(TraceNestNode_t* ring) {
  std::vector<TraceNestNode_t*> out;
  if (ring == nullptr) return out;
  TraceNestNode_t* n = ring;
  do {
    out.push_back(n);
    n = TraceNestNext(n);
  } while (n != ring);
  return out;
}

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
