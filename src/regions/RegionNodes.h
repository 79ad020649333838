// The nodes of a circular trace list or nest ring in their order, as a
// vector: walks that take nodes out of the ring, or add to it, keep their
// own copy of the order.
#pragma once

#include <vector>

#include "trace/trace.h"
#include "trace/tracenest.h"

// The nodes of any circular list linked by its nodes' `next` (trace lists,
// nest rings, crossing lists), from `first` on; empty for null.
template <typename Node>
std::vector<Node*> RegionCircleNodes(Node* first) {
  std::vector<Node*> out;
  if (first == nullptr) return out;
  Node* n = first;
  do {
    out.push_back(n);
    n = static_cast<Node*>(n->next);
  } while (n != first);
  return out;
}

// Empty for a null list or ring.
std::vector<TraceListNode_t*> RegionListNodes(TraceListNode_t* list);
std::vector<TraceNestNode_t*> RegionRingNodes(TraceNestNode_t* ring);
