/*
 * Two thin wrappers fix the node type of the shared circular walk.
 */
#include "regions/RegionNodes.h"

std::vector<TraceListNode_t*> RegionListNodes(TraceListNode_t* list) { return RegionCircleNodes(list); }

std::vector<TraceNestNode_t*> RegionRingNodes(TraceNestNode_t* ring) { return RegionCircleNodes(ring); }
