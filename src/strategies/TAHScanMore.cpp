// Further level and contour operations: nest tests and list filters.
#include "strategies/TAHScanMore.h"

#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "base/vec.h"
#include "regions/RegionNodes.h"
#include "strategies/TAHScanClean.h"
#include "strategies/TAHScanNest.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"

namespace {

const char kSrc[] = "src/TAHScanMore";

// Unlinks the node from the list and frees it with its trace.
void MoreDropNode(TraceListNode_t* node, TraceListNode_t** list) {
  // Unlinking comes first because TraceFreeList frees the whole ring it is handed; a node still
  // linked would take its neighbours with it.
  BsListRemoveTyped(node, list);
  TraceFreeList(&node);
}

// The nest of the list's traces, owning them: the list's nodes are freed
// without their traces. On a failure the list is as it was.
ErrorKind MoreNestTakingList(TraceListNode_t** list, TraceNestNode_t** nest) {
  TraceNestNode_t* built = nullptr;
  ErrorKind rc = TraceNestFromList(*list, &built);
  // Up to here the list still owns the traces, so a partly made nest is freed without them and the
  // list stays usable.
  if (rc != ERR_OK) {
    TraceNestFree(&built);
    return rc;
  }
  // Clearing the pointers makes TraceFreeList release the nodes alone, while the traces live on as
  // boundaries of the nest.
  for (TraceListNode_t* n : RegionListNodes(*list)) n->trace = nullptr;
  TraceFreeList(list);
  // The list is already empty at this point. The nest is handed out even when TraceNestBuild
  // fails, so a caller that gets an error must still look at it and put the boundaries back, as
  // TahScanFlattenByOrientation does.
  rc = TraceNestBuild(&built);
  *nest = built;
  return rc;
}

// A trace of one or two vertices closes nothing, whatever its ends.
// TraceMiddlePoint, or the vertex itself for a trace of one point (whose
// middle segment has no length).
ErrorKind MoreMiddle(const Trace_t* t, Vec3_t* middle) {
  *middle = TraceVertexPos(TraceFirstVertex(t));
  if (RingCount(t) < 2) return ERR_OK;
  return TraceMiddlePoint(t, middle);
}

// The order of the tests matters: a missing trace or an empty ring answers false before the ring
// is counted. Callers that drop open traces therefore drop empty nodes too.
bool MoreIsClosed(const Trace_t* t) {
  return t != nullptr && t->nodes != nullptr && RingCount(t) >= 3 && TraceIsClosedXY(t) != 0;
}

}  // namespace

// ---- Nest tests and list filters ----------------------------------------------

ErrorKind TahScanIsBetween(const TraceNestNode_t* a, const TraceNestNode_t* b, const TraceNestNode_t* c,
                           int32_t* between) {
  if (between == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *between = 0;
  if (a == nullptr || b == nullptr || c == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // TahScanNestHasBetween takes a set of candidates, so c is passed as a set of one and the answer
  // is about c alone.
  const std::vector<TraceNestNode_t*> candidate{const_cast<TraceNestNode_t*>(c)};
  const ErrorKind rc = TahScanNestHasBetween(a, b, candidate, between);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The point tested is the middle of the straight line between the two ends, which need not lie on
// the trace: an arc from (0,0) over (5,5) to (10,0) is judged at (5,0). When both ends coincide it
// is that shared point.
ErrorKind TahScanPointInNest(const Trace_t* trace, const TraceNestNode_t* nest, int32_t* inside) {
  if (inside == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  if (trace == nullptr || trace->nodes == nullptr || nest == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t first = TraceVertexPos(TraceFirstVertex(trace));
  const Vec3_t last = TraceVertexPos(TraceLastVertex(trace));
  const Vec3_t halfway{0.5 * (first.x + last.x), 0.5 * (first.y + last.y), 0.5 * (first.z + last.z)};
  int32_t state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = TraceNestClassifyPoint(&halfway, nest, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *inside = state == TRACE_NEST_INSIDE ? 1 : 0;
  return ERR_OK;
}

namespace {

// One vertex without the flag is enough to answer false. The ring must not be empty, since the
// first node is read before the loop condition; the caller checks that.
bool MoreOnlyContainment(const Trace_t* t) {
  const RingNode_t* n = t->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & kTahMoreContainmentVertex) == 0) return false;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return true;
}

}  // namespace

ErrorKind TahScanKeepInsideNest(const TraceNestNode_t* nest, TraceListNode_t** list) {
  if (list == nullptr || nest == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Decided for every trace first: a failing test leaves the list whole.
  const std::vector<TraceListNode_t*> nodes = RegionListNodes(*list);
  // Starting from 0 means that nodes without a trace or without vertices, which the loop skips,
  // are removed with the rejected ones.
  std::vector<char> keep(nodes.size(), 0);
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Trace_t* t = nodes[k]->trace;
    if (t == nullptr || t->nodes == nullptr) continue;
    if (MoreOnlyContainment(t)) {
      keep[k] = 1;
      continue;
    }
    Vec3_t middle{};
    int32_t state = TRACE_NEST_OUTSIDE;
    ErrorKind rc = MoreMiddle(t, &middle);
    if (rc == ERR_OK) rc = TraceNestClassifyPoint(&middle, nest, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A middle point exactly on a boundary is not inside, so such a trace goes unless the
    // containment test above has already kept it.
    keep[k] = state == TRACE_NEST_INSIDE ? 1 : 0;
  }
  // The walk runs over the vector taken earlier, not over the ring, so nodes can be freed on the
  // way.
  for (size_t k = 0; k < nodes.size(); ++k)
    if (keep[k] == 0) MoreDropNode(nodes[k], list);
  return ERR_OK;
}

ErrorKind TahScanLargestClosed(TraceListNode_t** list, Trace_t** largest) {
  if (list == nullptr || largest == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *largest = nullptr;
  TraceListNode_t* best = nullptr;
  // Starting below zero lets a closed trace of area 0 still be chosen. The comparison is strict,
  // so of two equal areas the earlier one in the list wins.
  double bestArea = -1.0;
  for (TraceListNode_t* n : RegionListNodes(*list)) {
    if (!MoreIsClosed(n->trace)) continue;
    double area = 0.0;
    const ErrorKind rc = TraceArea(n->trace, &area);
    // Nothing has been taken off the list yet, so a failed measurement leaves it whole and
    // *largest null.
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (area > bestArea) {
      bestArea = area;
      best = n;
    }
  }
  if (best != nullptr) {
    *largest = best->trace;
    // Detached from its node, the winner survives the freeing of the list and belongs to the
    // caller.
    best->trace = nullptr;
  }
  TraceFreeList(list);
  return best != nullptr ? ERR_OK : ErrorFail(ERR_FAILED, kSrc);
}

ErrorKind TahScanSplitTiny(TraceListNode_t** list, TraceListNode_t** tiny) {
  if (list == nullptr || tiny == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const std::vector<TraceListNode_t*> nodes = RegionListNodes(*list);
  std::vector<char> small(nodes.size(), 0);
  for (size_t k = 0; k < nodes.size(); ++k) {
    // A node without a trace or vertices keeps length 0 and so counts as tiny. With the limit at
    // 1e-6, a length of 5e-7 moves and 2e-6 stays.
    double length = 0.0;
    if (nodes[k]->trace != nullptr && nodes[k]->trace->nodes != nullptr) {
      const ErrorKind rc = TraceLength(nodes[k]->trace, &length);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    small[k] = length <= kTahMoreTinyLength ? 1 : 0;
  }
  // Moving starts only once all lengths are known, so a failure above leaves both lists as they
  // were.
  for (size_t k = 0; k < nodes.size(); ++k) {
    if (small[k] == 0) continue;
    BsListRemoveTyped(nodes[k], list);
    BsListAppendTyped(nodes[k], tiny);
  }
  return ERR_OK;
}

int32_t TahScanFilterBothAbove(void* height, const TposResult_t* a, const TposResult_t* b) {
  if (height == nullptr || TposIsValid(a) == 0 || TposIsValid(b) == 0) return 0;
  const double h = *static_cast<const double*>(height);
  // Both comparisons are strict: with height 5, tool heights 5 and 8 give 0, while 6 and 8 give 1.
  return h < a->toolPosition.z && h < b->toolPosition.z ? 1 : 0;
}

int32_t TahScanFilterNotBothAbove(void* height, const TposResult_t* a, const TposResult_t* b) {
  if (height == nullptr || a == nullptr || b == nullptr) return 1;
  // One valid position is enough to go on to the heights, so this is not the exact opposite of
  // TahScanFilterBothAbove: with height 5, tool heights 6 and 8 and one position invalid, both
  // filters answer 0.
  if (TposIsValid(a) == 0 && TposIsValid(b) == 0) return 1;
  const double h = *static_cast<const double*>(height);
  return h < a->toolPosition.z && h < b->toolPosition.z ? 0 : 1;
}

// ---- Lists through nests ------------------------------------------------------

ErrorKind TahScanDropClockwiseRoots(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  // The nest borrows the traces; the list is trimmed after every decision.
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = TraceNestFromList(*list, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  std::vector<const Trace_t*> drop;
  if (rc == ERR_OK && nest != nullptr) {
    // Just the ring of roots is walked; clockwise traces nested deeper, such as holes, are not
    // looked at and stay.
    const TraceNestNode_t* n = nest;
    do {
      int32_t orientation = 0;
      rc = TraceOrientation(n->boundary, &orientation);
      if (rc != ERR_OK) break;
      if (orientation == -1) drop.push_back(n->boundary);
      n = TraceNestNext(n);
    } while (n != nest);
  }
  // The nest goes before its borrowed traces are destroyed; the pointers in drop stay valid
  // because TraceNestFree leaves the traces alone.
  TraceNestFree(&nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* n : RegionListNodes(*list)) {
    for (const Trace_t* t : drop) {
      if (n->trace == t) {
        MoreDropNode(n, list);
        // The node has just been freed, so its trace must not be compared again.
        break;
      }
    }
  }
  return ERR_OK;
}

ErrorKind TahScanRemoveSelfLoops(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  for (TraceListNode_t* n : RegionListNodes(*list)) {
    int32_t crosses = 0;
    ErrorKind rc = TahScanTraceSelfCrosses(n->trace, &crosses);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (crosses == 0) continue;
    Trace_t* clean = nullptr;
    rc = TraceRemoveSelfLoops(n->trace, &clean);
    if (rc != ERR_OK) {
      RingDestroy(&clean);
      return ErrorFail(rc, kSrc);
    }
    // The old trace is destroyed only once its replacement exists. A failure at a later trace
    // leaves the earlier ones already replaced.
    RingDestroy(&n->trace);
    n->trace = clean;
  }
  // Chaining runs over the whole list even when no trace crossed itself, so traces that needed no
  // repair may be joined as well.
  const ErrorKind rc = TraceGraphChain(kTahMoreChainTol, 1, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// One parent and its child ring, walked with an explicit stack: a stack is
// as deep as the nest.
ErrorKind MoreFlattenHolesAt(TraceNestNode_t* parent, TraceListNode_t** list) {
  std::vector<TraceNestNode_t*> pending{parent};
  while (!pending.empty()) {
    TraceNestNode_t* p = pending.back();
    pending.pop_back();
    // A node without boundary (a holder) has no turn: none of its children
    // turns as it.
    int32_t po = 0;
    ErrorKind rc = ERR_OK;
    if (p->boundary != nullptr) rc = TraceOrientation(p->boundary, &po);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Children are visited until none turns as the parent: the lifted
    // grandchildren are tested in their new place too.
    bool changed = true;
    while (changed && p->children != nullptr) {
      changed = false;
      TraceNestNode_t* c = p->children;
      do {
        int32_t co = 0;
        if (c->boundary != nullptr) rc = TraceOrientation(c->boundary, &co);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // A turn of 0 never matches, so children without a boundary or a clear turn stay. Example:
        // under a parent of turn 1, a child of turn 1 is removed and its own child of turn -1
        // moves up to become a direct child of the parent.
        if (co == po && co != 0) {
          BsListRemoveTyped(c, &p->children);
          TraceNestNode_t* lifted = c->children;
          // Without this, freeing the child below would take along the grandchildren that have
          // just been moved to the parent.
          c->children = nullptr;
          if (lifted != nullptr) BsListAppendListTyped(lifted, &p->children);
          if (list != nullptr) {
            for (TraceListNode_t* ln : RegionListNodes(*list)) {
              if (ln->trace == c->boundary) {
                // The trace is destroyed together with the nest node below; left in the list node,
                // it would be freed twice.
                ln->trace = nullptr;
                BsListRemoveTyped(ln, list);
                TraceFreeList(&ln);
                break;
              }
            }
          }
          TraceNestFreeAll(&c);
          changed = true;
          // The child is gone and the ring has changed, so the scan starts again at the first
          // child. Each restart has removed one node, which is why the loop ends.
          break;
        }
        c = TraceNestNext(c);
      } while (c != p->children);
    }
    // The children that remain become parents in their turn; they are pushed only now, when no
    // more of them can be removed.
    if (p->children != nullptr) {
      TraceNestNode_t* c = p->children;
      do {
        pending.push_back(c);
        c = TraceNestNext(c);
      } while (c != p->children);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanFlattenHoles(TraceNestNode_t** nest, TraceListNode_t** list) {
  if (nest == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*nest == nullptr) return ERR_OK;
  // Roots are not compared with one another and never removed, so *nest stays valid as the end
  // mark of the walk.
  TraceNestNode_t* n = *nest;
  do {
    const ErrorKind rc = MoreFlattenHolesAt(n, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != *nest);
  return ERR_OK;
}

ErrorKind TahScanFlattenByOrientation(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceNestNode_t* nest = nullptr;
  // The list is emptied into the nest here and filled again from it by
  // TraceNestFlattenByOrientation.
  ErrorKind rc = MoreNestTakingList(list, &nest);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
  if (rc == ERR_OK) rc = TraceNestFlattenByOrientation(1, &nest, list);
  if (rc != ERR_OK) {
    // The boundaries are the nest's by now: they go back to the list.
    if (nest != nullptr) TraceNestTakeTracesChildrenFirst(nest, list);
    TraceNestFree(&nest);
    return ErrorFail(rc, kSrc);
  }
  // Boundaries still held by the nest were not handed back to the list and are destroyed with it.
  TraceNestFreeWithTraces(&nest);
  return ERR_OK;
}

ErrorKind TahScanFilterCovered(ProjSetup_t* setup, TraceListNode_t** list) {
  if (list == nullptr || setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = MoreNestTakingList(list, &nest);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
  if (rc != ERR_OK) {
    if (nest != nullptr) TraceNestTakeTracesChildrenFirst(nest, list);
    TraceNestFree(&nest);
    return ErrorFail(rc, kSrc);
  }
  // Region by region: its traces move to a list of their own, are judged
  // and go back to the caller's list, or are destroyed.
  while (nest != nullptr) {
    TraceNestNode_t* region = nullptr;
    BsListPopFirstTyped(&nest, &region);
    TraceListNode_t* traces = nullptr;
    if (rc == ERR_OK) rc = TraceNestMoveRegionTraces(region, &traces);
    TraceNestFree(&region);
    // The count before the check is the measure of the verdict: if 3 traces go in and 2 come out,
    // the region is covered in part and the remaining 2 are destroyed as well.
    const int before = BsListCount(traces);
    if (rc == ERR_OK && traces != nullptr) rc = TahScanDropCoveredTraces(setup, &traces);
    if (rc == ERR_OK && BsListCount(traces) == before && traces != nullptr) {
      BsListAppendListTyped(traces, list);
      traces = nullptr;
    }
    // For a region that stays, the pointer was cleared after the append, so this frees the traces
    // of rejected regions alone.
    TraceFreeList(&traces);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanTakeLastBranch(TraceNestNode_t* node, TraceNestNode_t** out) {
  if (node == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A node with a single child is passed through. Example: if A has the one child B, and B has C
  // and D, then C and D move to *out with their subtrees and B is left a leaf.
  for (TraceNestNode_t* n = node; n != nullptr; n = n->children) {
    if (n->children == nullptr) break;
    if (BsListCount(n->children) > 1) {
      TraceNestNode_t* branch = n->children;
      n->children = nullptr;
      BsListAppendListTyped(branch, out);
      break;
    }
  }
  return ERR_OK;
}

ErrorKind TahScanClosedOnly(double tolerance, int32_t turnMode, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  bool anyOpen = false;
  // Nodes without a trace count as open. Closed traces that cross each other do not trigger the
  // split, since openness alone decides.
  for (TraceListNode_t* n : RegionListNodes(*list)) anyOpen = anyOpen || !MoreIsClosed(n->trace);
  if (!anyOpen) return ERR_OK;
  // Splitting has to come before chaining: it puts ends at the crossings, where TraceGraphChain
  // can then turn from one trace into another.
  ErrorKind rc = TraceListSplitAtCrossings(list);
  if (rc == ERR_OK) rc = TraceGraphChain(tolerance, turnMode, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceListNode_t* n : RegionListNodes(*list))
    if (!MoreIsClosed(n->trace)) MoreDropNode(n, list);
  return ERR_OK;
}

ErrorKind TahScanSplitAgainstNest(int32_t keepInside, const TraceNestNode_t* nest, const TraceListNode_t* cutters,
                                  TraceListNode_t** list) {
  if (list == nullptr || nest == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (cutters != nullptr) {
    // The cutters are cut too: a copy is, and thrown away.
    TraceListNode_t* copies = nullptr;
    rc = TraceListCopy(cutters, &copies);
    if (rc == ERR_OK) rc = TraceListSplitByList(list, &copies);
    TraceFreeList(&copies);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The nodes are gathered after the split, since cutting puts new pieces on the list that must be
  // judged too.
  const std::vector<TraceListNode_t*> nodes = RegionListNodes(*list);
  std::vector<char> keep(nodes.size(), 0);
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Trace_t* t = nodes[k]->trace;
    if (t == nullptr || t->nodes == nullptr) continue;
    Vec3_t middle{};
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = MoreMiddle(t, &middle);
    if (rc == ERR_OK) rc = TraceNestClassifyPoint(&middle, nest, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The separate boundary test is needed for keepInside 0: a point on the boundary is not inside
    // and would otherwise pass as outside. Pieces on the boundary are dropped in both modes.
    keep[k] = (state == TRACE_NEST_INSIDE) == (keepInside != 0) && state != TRACE_NEST_ON_BOUNDARY ? 1 : 0;
  }
  for (size_t k = 0; k < nodes.size(); ++k)
    if (keep[k] == 0) MoreDropNode(nodes[k], list);
  return ERR_OK;
}

ErrorKind TahScanMoveInsideHoles(const Trace_t* contour, TraceNestNode_t* region, TraceNestNode_t** out) {
  if (contour == nullptr || region == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // With no hole or a single one the region is left as it is, even if that hole lies inside the
  // contour.
  if (region->children == nullptr || TraceNestNext(region->children) == region->children) return ERR_OK;
  // The holes nested among themselves: a hole inside another becomes its
  // child; the top-level holes inside the contour leave the region.
  ErrorKind rc = TraceNestBuild(&region->children);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The holes to move are collected first, because unlinking them during the walk would disturb
  // the ring and its end mark.
  std::vector<TraceNestNode_t*> moving;
  TraceNestNode_t* h = region->children;
  do {
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceNestTraceInTrace(h->boundary, contour, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Holes that touch or cross the contour without being reported as inside stay in the region.
    if (state == TRACE_NEST_INSIDE) moving.push_back(h);
    h = TraceNestNext(h);
  } while (h != region->children);
  for (TraceNestNode_t* m : moving) {
    // A hole leaves with its children still attached, so the holes nested in it move along without
    // a test of their own.
    BsListRemoveTyped(m, &region->children);
    BsListAppendTyped(m, out);
  }
  return ERR_OK;
}
