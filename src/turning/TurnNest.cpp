/*
 * Builds offset passes from turning profiles and flattens nests of them into cut passes.
 * TurnOffsetForTool yields a single loop, the largest that one offset produces. TurnOffsetNest
 * grows a nest downwards, each node's offsets becoming its children, and TurnNestToPassList later
 * empties that nest into a group of passes. Traces change owner on the way, from offset list to
 * nest node to pass list, and the old holder's pointer is cleared at each handover so that no
 * trace is freed twice.
 */
#include "turning/TurnNest.h"

#include <cmath>
#include <utility>
#include <vector>

#include "buffers/LevelRecord.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceResample.h"
#include "turning/TurnAxes.h"
#include "turning/TurnOffset.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnNest";

// Offset results are simplified within this.
constexpr double kSimplify = 1e-6;

// The side flag of an open pass: whether it runs the way the side's passes
// run; a closed pass gives 0.
int32_t SideFlag(int32_t side, const Trace_t* pass) {
  if (TraceIsClosedXY(pass) != 0) return 0;
  const TraceVertex_t* s = TraceFirstVertex(pass);
  const TraceVertex_t* e = TraceLastVertex(pass);
  // The comparisons are strict. An outside pass from x = 0 to x = 50 gives 1, while the reverse,
  // or equal end values, gives 0.
  if (side == TURN_SIDE_OUTSIDE) return e->x > s->x ? 1 : 0;
  if (side == TURN_SIDE_INSIDE) return e->x < s->x ? 1 : 0;
  if (side == TURN_SIDE_FACE) return e->y < s->y ? 1 : 0;
  return 0;
}

// ERR_FAILED when an offset crosses the finishing pass of a region node.
ErrorKind CrossesObstacle(const TraceNestNode_t* regions, TraceListNode_t* offsets) {
  if (regions == nullptr || offsets == nullptr) return ERR_OK;
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceNestNode_t* region = regions;
  do {
    // Only the ring directly under innerNest is compared; children of those nodes are not visited.
    // A region without an innerNest is passed over.
    const TraceNestNode_t* pass = region->innerNest;
    if (pass != nullptr) {
      do {
        TraceListNode_t* n = offsets;
        do {
          rc = TraceIntersect(n->trace, pass->boundary, crossings.a);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          // The first crossing ends the walk, so the shared array holds no records from earlier
          // pairs when the next pair is tested.
          if (ArrayCount(crossings.a) > 0) return ErrorFail(ERR_FAILED, kSrc);
          n = TraceListNext(n);
        } while (n != offsets);
        pass = TraceNestNext(pass);
      } while (pass != region->innerNest);
    }
    region = TraceNestNext(region);
  } while (region != regions);
  return ERR_OK;
}

}  // namespace

ErrorKind TurnOffsetForTool(const Trace_t* profile, int32_t keepDirection, double tolerance, const TTool_t* tool,
                            double allowance1, double allowance2, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (profile == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(tolerance) || !(tolerance > 0.0) || !std::isfinite(allowance1) || !std::isfinite(allowance2)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double r = TurnToolValuesOf(tool).cornerRadius;
  TraceOwner loop;
  // The loop-free result goes into a trace of its own, so closing it on the axes below does not
  // alter the caller's profile.
  ErrorKind rc = TraceRemoveSelfLoops(const_cast<Trace_t*>(profile), &loop.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (loop.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (TraceIsClosedXY(loop.trace) == 0) {
    rc = TurnCloseOnAxes(loop.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const double d1 = std::fmax(r + allowance1 - tolerance, 0.0);
  const double d2 = std::fmax(r + allowance2 - tolerance, 0.0);
  // d2 decides only whether the full offset applies; its size is not used. With r = 0.8, tolerance
  // 0.01 and allowances 0.2 and 0.1, d1 = 0.99 and d2 = 0.89, so the distance is 0.99. With a
  // second allowance of -0.8, d2 is clamped to 0 and the distance becomes 0.01.
  const double distance = d1 > 0.0 && d2 > 0.0 ? d1 : tolerance;
  TraceListOwner results;
  rc = TurnOffsetClosed(keepDirection, 0, distance, 0.0, nullptr, tolerance, nullptr, loop.trace, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const TraceListNode_t* best = nullptr;
  // Starting below zero lets a loop of area 0 still be chosen, so best stays null only if no loop
  // qualifies.
  double bestArea = -1.0;
  TraceListNode_t* n = results.list;
  do {
    rc = TraceRemoveVertices(kSimplify, nullptr, nullptr, n->trace);
    // Takes the trace by handle and may leave it null, hence the test before the area is measured.
    if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    double area = 0.0;
    if (n->trace != nullptr) {
      rc = TraceArea(n->trace, &area);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (area > bestArea) {
        best = n;
        bestArea = area;
      }
    }
    n = TraceListNext(n);
  } while (n != results.list);
  if (best == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // The results list still owns the chosen loop and releases it on return, so the caller gets a
  // copy.
  rc = TraceCopy(best->trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TurnOffsetNest(int32_t side, double tolerance, double distance, int32_t depth, int32_t maxDepth,
                         const TraceNestNode_t* regions, TraceNestNode_t* node) {
  if (node == nullptr || maxDepth > kTurnNestMaxDepth || !std::isfinite(distance) || !std::isfinite(tolerance) ||
      !(tolerance > 0.0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  std::vector<std::pair<TraceNestNode_t*, int32_t>> stack{{node, depth}};
  int64_t built = 0;
  while (!stack.empty()) {
    auto [n, level] = stack.back();
    stack.pop_back();
    // With depth 0 and maxDepth 3, nodes at levels 0 and 1 get children and those at level 2 do
    // not, giving three levels in all.
    if (level + 1 >= maxDepth || n->boundary == nullptr) continue;
    TraceOwner pass;
    ErrorKind rc = TraceRemoveSelfLoops(n->boundary, &pass.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (pass.trace == nullptr) continue;
    TraceListOwner offsets;
    if (distance > kTurnNestNoOffset) {
      rc = TraceOffsetTrace(SideFlag(side, pass.trace), distance, tolerance, &tolerance, pass.trace, &offsets.list);
    } else {
      rc = TraceListAppend(pass.trace, &offsets.list);
      // The list now holds the same trace, so the owner must let go of it. If the append failed,
      // the owner keeps it and frees it.
      if (rc == ERR_OK) pass.Release();
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (offsets.list == nullptr) continue;
    // Checked before the nest is built, so a crossing leaves this node without the new children
    // and the list owner still frees the offsets.
    rc = CrossesObstacle(regions, offsets.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceNestNode_t* children = nullptr;
    rc = TraceNestFromList(offsets.list, &children);
    if (rc != ERR_OK) {
      // The nodes are freed without their traces, because the offsets list still owns those at
      // this point.
      TraceNestFree(&children);
      return ErrorFail(rc, kSrc);
    }
    // The nest owns the offsets from here.
    TraceListNode_t* m = offsets.list;
    int64_t count = 0;
    do {
      m->trace = nullptr;
      ++count;
      m = TraceListNext(m);
    } while (m != offsets.list);
    // The limit is tested before the children are attached. They are freed together with their
    // traces here, since the list gave those up in the loop above.
    if (built + count > kTurnNestMaxNodes) {
      TraceNestFreeWithTraces(&children);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    built += count;
    BsListAppendListTyped(children, &n->children);
    // Depth first in ring order: the first child on top of the stack.
    std::vector<TraceNestNode_t*> ring;
    TraceNestNode_t* c = children;
    do {
      ring.push_back(c);
      c = TraceNestNext(c);
    } while (c != children);
    // Pushed in reverse because the stack returns the last entry first: children A, B, C go on as
    // C, B, A, so A and its descendants are finished before B.
    for (auto it = ring.rbegin(); it != ring.rend(); ++it) stack.emplace_back(*it, level + 1);
  }
  return ERR_OK;
}

ErrorKind TurnNestToPassList(TraceNestNode_t* node, TraceListListNode_t** groups) {
  if (node == nullptr) return ERR_OK;
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Children before their parent: a node is emitted when it comes off the
  // stack the second time.
  std::vector<std::pair<TraceNestNode_t*, bool>> stack{{node, false}};
  while (!stack.empty()) {
    auto [n, expanded] = stack.back();
    stack.pop_back();
    if (!expanded) {
      // Pushed back before its children, the node lies beneath them on the stack. A node with
      // children A and B therefore comes out after both, giving A, B, node.
      stack.emplace_back(n, true);
      if (n->children != nullptr) {
        std::vector<TraceNestNode_t*> ring;
        TraceNestNode_t* c = n->children;
        do {
          ring.push_back(c);
          c = TraceNestNext(c);
        } while (c != n->children);
        for (auto it = ring.rbegin(); it != ring.rend(); ++it) stack.emplace_back(*it, false);
      }
      continue;
    }
    // A node without a boundary adds no pass, but its children have already been emitted. This
    // also makes a second run over an emptied nest add nothing.
    if (n->boundary == nullptr) continue;
    TraceListNode_t* pass = nullptr;
    ErrorKind rc = TraceListAppend(n->boundary, &pass);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    pass->segmentCode = PATH_SEG_CUT;
    rc = TraceListGroupAppend(&pass, groups);
    if (rc != ERR_OK) {
      // The node keeps its pass.
      pass->trace = nullptr;
      TraceFreeList(&pass);
      return ErrorFail(rc, kSrc);
    }
    // Cleared only once the group has taken the pass. After a failure, nodes already moved have
    // null boundaries and the others still own theirs.
    n->boundary = nullptr;
  }
  return ERR_OK;
}
