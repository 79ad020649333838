// The nodes of a circular trace list or nest ring in their order, as a
// vector: walks that take nodes out of the ring, or add to it, keep their
// own copy of the order.
#pragma once

#include <vector>

#include "trace/trace.h"
#include "trace/tracenest.h"

// Empty for a null list or ring.
std::vector<TraceListNode_t*> RegionListNodes(TraceListNode_t* list);
std::vector<TraceNestNode_t*> RegionRingNodes(TraceNestNode_t* ring);
