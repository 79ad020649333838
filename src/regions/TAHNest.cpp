// Region trees of cut levels.
#include "regions/TAHNest.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "base/vec.h"
#include "regions/internal/NestChain.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/TAHNest";

// The new group comes back zeroed and linked to itself, a ring of one that can be appended at
// once. The context argument only fits the TahNestGroupMaker signature. Null means the allocation
// failed, which the chaining reports as ERR_NO_MEMORY.
TraceListListNode_t* MakeGroup(void*) {
  auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  if (g != nullptr) bslist_links::LinkSelf(g);
  return g;
}

// Whether the pass starts within the chain gap of the end of the group's
// last pass. A pass or group end without vertices continues nothing.
bool ContinuesChain(const TraceListListNode_t* chain, const TraceListNode_t* pass) {
  if (chain == nullptr || chain->traces == nullptr) return false;
  // The trace list is circular, so the node before the head is the group's last pass.
  const Trace_t* last = TraceListPrev(chain->traces)->trace;
  if (last == nullptr || pass->trace == nullptr) return false;
  Vec3_t end{}, start{}, tangent{};
  if (TraceEndTangent(1, last, &end, &tangent) != ERR_OK) return false;
  if (TraceEndTangent(0, pass->trace, &start, &tangent) != ERR_OK) return false;
  const double dx = start.x - end.x, dy = start.y - end.y, dz = start.z - end.z;
  // The gap is measured in 3D, so a pass that starts straight above the previous end by the gap or
  // more opens a new group.
  return std::sqrt(dx * dx + dy * dy + dz * dz) < kTahNestChainGap;
}

}  // namespace

// Makes region nodes from the level's trace list without sorting them into outers and islands;
// TahNestLevel adds that step. A level without traces succeeds and keeps its regions as they are.
ErrorKind TahNestWrapLevel(TahLevel_t* level) {
  if (level == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (level->traces == nullptr) return ERR_OK;
  const ErrorKind rc = TraceNestFromList(level->traces, &level->regions);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahNestLevel(TahLevel_t* level) {
  if (level == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (level->traces == nullptr) return ERR_OK;
  ErrorKind rc = TahNestWrapLevel(level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceNestBuild(&level->regions);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Stops at the first level that fails; the levels before it stay nested.
ErrorKind TahNestLevels(TahLevel_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TahLevel_t* level = ring;
  do {
    const ErrorKind rc = TahNestLevel(level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    level = TahLevelNext(level);
  } while (level != ring);
  return ERR_OK;
}

// Copies are appended, so a second call adds a second set. After a failure the copies already made
// stay with the level.
ErrorKind TahNestCopyLevelTraces(TahLevel_t* level) {
  if (level == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceListNode_t* ln = level->traces;
  if (ln == nullptr) return ERR_OK;
  do {
    auto* node = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
    if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    bslist_links::LinkSelf(node);
    const ErrorKind rc = TraceCopy(ln->trace, &node->boundary);
    if (rc != ERR_OK) {
      // The node is not yet in the level's list, so it and whatever the failed copy left in it
      // must be released here.
      RingDestroy(&node->boundary);
      free(node);
      return ErrorFail(rc, kSrc);
    }
    BsListAppendTyped(node, &level->regionCopies);
    ln = TraceListNext(ln);
  } while (ln != level->traces);
  return ERR_OK;
}

// Moves passes rather than copying them. The open chain crosses node borders: if node 1 has groups
// A and B, node 2 has C, and each pass starts where the one before ends, node 1 finishes with one
// group A B C and node 2 with a null list. Callers must therefore accept nodes without groups.
ErrorKind TahNestChainPassesWith(TahNestGroupMaker make, void* context, TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  TraceListListNode_t* chain = nullptr;  // carried over from node to node
  TraceNestNode_t* node = ring;
  do {
    TraceListListNode_t* old = node->traceLists;
    node->traceLists = nullptr;
    TraceListListNode_t* rebuilt = nullptr;
    while (old != nullptr) {
      TraceListListNode_t* group = nullptr;
      BsListPopFirstTyped(&old, &group);
      while (group->traces != nullptr) {
        TraceListNode_t* pass = nullptr;
        BsListPopFirstTyped(&group->traces, &pass);
        if (ContinuesChain(chain, pass)) {
          BsListAppendTyped(pass, &chain->traces);
          continue;
        }
        TraceListListNode_t* fresh = make(context);
        if (fresh == nullptr) {
          // Everything not yet placed goes back behind the new groups, in
          // its order: the pass to the head of its group, the group to the
          // head of the groups still to take.
          BsListNode_t* passes = group->traces;
          BsListPrepend(pass, &passes);
          group->traces = static_cast<TraceListNode_t*>(passes);
          BsListNode_t* groups = old;
          BsListPrepend(group, &groups);
          // The finished groups come first, then the untouched rest, so no pass is lost. Nodes
          // already handled keep their new grouping, later ones their old.
          BsListAppendListTyped(static_cast<TraceListListNode_t*>(groups), &rebuilt);
          node->traceLists = rebuilt;
          return ErrorFail(ERR_NO_MEMORY, kSrc);
        }
        fresh->traces = pass;
        BsListAppendTyped(fresh, &rebuilt);
        chain = fresh;
      }
      // Its passes have all moved on, so only the empty group is released.
      free(group);
    }
    node->traceLists = rebuilt;
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

ErrorKind TahNestChainPasses(TraceNestNode_t* ring) {
  const ErrorKind rc = TahNestChainPassesWith(MakeGroup, nullptr, ring);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Kinds alternate with depth: top ring KIND2, its islands KIND1, regions inside those KIND2 again.
// The explicit stack replaces recursion, and its order does not matter because each boundary's
// kind depends on its depth alone.
ErrorKind TahNestMarkVertexKinds(TraceNestNode_t* ring) {
  // The lists still to mark as outer boundaries: the top ring, then the
  // children of every island.
  std::vector<TraceNestNode_t*> outers;
  if (ring != nullptr) outers.push_back(ring);
  while (!outers.empty()) {
    TraceNestNode_t* first = outers.back();
    outers.pop_back();
    TraceNestNode_t* node = first;
    do {
      if (node->boundary != nullptr) TraceSetVertexFlags(TRACE_VF_KIND2, node->boundary);
      if (TraceNestNode_t* island = node->children; island != nullptr) {
        do {
          if (island->boundary != nullptr) TraceSetVertexFlags(TRACE_VF_KIND1, island->boundary);
          if (island->children != nullptr) outers.push_back(island->children);
          island = TraceNestNext(island);
        } while (island != node->children);
      }
      node = TraceNestNext(node);
    } while (node != first);
  }
  return ERR_OK;
}

// The first vertex of the trace that is not on the container's boundary decides for the whole
// trace, so the answer holds only for traces that do not cross the container.
ErrorKind TahNestTraceInside(const Trace_t* trace, const Trace_t* container, int32_t* inside) {
  if (trace == nullptr || container == nullptr || inside == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Box_t a{}, b{};
  TraceBox(trace, &a);
  TraceBox(container, &b);
  // Flattening z makes this a plan view test; otherwise traces at heights 0 and 5 would never
  // overlap.
  a.min[2] = a.max[2] = 0.0;
  b.min[2] = b.max[2] = 0.0;
  int32_t overlap = 0;
  ErrorKind rc = BoxOverlap(&a, &b, &overlap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (overlap == 0) {
    *inside = 0;
    return ERR_OK;
  }
  *inside = TRACE_NEST_ON_BOUNDARY;
  if (trace->nodes == nullptr) return ERR_OK;
  const RingNode_t* n = trace->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    int32_t state = TRACE_NEST_ON_BOUNDARY;
    rc = TraceContainsPoint(&p, container, &state);
    if (rc != ERR_OK) {
      *inside = TRACE_NEST_ON_BOUNDARY;
      return ErrorFail(rc, kSrc);
    }
    // For a square sharing one edge with its container, the shared corners are passed over and the
    // first free corner gives 1 or 0. If every vertex lies on the boundary, the result stays
    // TRACE_NEST_ON_BOUNDARY.
    if (state != TRACE_NEST_ON_BOUNDARY) {
      *inside = state == TRACE_NEST_INSIDE ? 1 : 0;
      return ERR_OK;
    }
    n = static_cast<const RingNode_t*>(n->next);
  } while (n != trace->nodes);
  return ERR_OK;
}
