#include "regions/internal/RegionNodes.h"

std::vector<TraceListNode_t*> RegionListNodes(TraceListNode_t* list) {
  std::vector<TraceListNode_t*> out;
  if (list == nullptr) return out;
  TraceListNode_t* n = list;
  do {
    out.push_back(n);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

std::vector<TraceNestNode_t*> RegionRingNodes(TraceNestNode_t* ring) {
  std::vector<TraceNestNode_t*> out;
  if (ring == nullptr) return out;
  TraceNestNode_t* n = ring;
  do {
    out.push_back(n);
    n = TraceNestNext(n);
  } while (n != ring);
  return out;
}
