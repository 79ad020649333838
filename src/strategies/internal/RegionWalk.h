// The walk shared by the pattern and pocketing pass generators: the regions
// of a nest taken depth first (a region, then the regions inside each of its holes or islands,
// holes and regions in ring order) on a stack of the walk's own, so that
// nests of any depth are walked without deep recursion.
#pragma once

#include <utility>
#include <vector>

#include "base/error.h"
#include "regions/RegionNodes.h"
#include "trace/tracenest.h"

// each(region) for every region of `roots` and, after each, the regions
// inside its holes; the first failure ends the walk and is returned, traced
// with the caller's source name.
template <typename Each>
ErrorKind RegionWalkDepthFirst(const char* source, const std::vector<TraceNestNode_t*>& roots, Each&& each) {
  std::vector<TraceNestNode_t*> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    TraceNestNode_t* region = stack.back();
    stack.pop_back();
    const ErrorKind rc = each(region);
    if (rc != ERR_OK) return ErrorFail(rc, source);
    std::vector<TraceNestNode_t*> nested;
    for (TraceNestNode_t* hole : RegionCircleNodes(region->children))
      for (TraceNestNode_t* inner : RegionCircleNodes(hole->children)) nested.push_back(inner);
    stack.insert(stack.end(), nested.rbegin(), nested.rend());
  }
  return ERR_OK;
}
