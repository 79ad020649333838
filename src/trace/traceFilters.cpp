/*
 * Thins out and tidies circular lists of traces in place, and repairs single traces. The filters
 * hand a test to one shared loop, which empties the caller's list node by node, relinks the
 * accepted nodes and destroys the rest, so pointers to surviving nodes and traces stay good. Where
 * a test rests on a measured length or area, flags tell a failed measure from a zero one, and the
 * filter decides what a failure means. Removing duplicates differs in that it replaces the list by
 * copies. Cleaning a list runs the single-trace walk on its traces, which unlinks vertices and may
 * destroy a whole trace.
 */
#include "trace/traceFilters.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/traceFilters";

// A stray point lies on a trace when it is this close to it in XY.
constexpr double kPointOnTrace = 1e-6;

// A value counts only when its flag is set; without the flag it may just be the initial 0, which a
// caller must not take for a measured zero.
struct Measure {
  bool lengthOk = false;
  double length = 0.0;
  bool areaOk = false;
  double area = 0.0;
};

// The length alone, for the filters that ask nothing else: a closed trace's
// area, chorded over its arcs, costs more than its length.
Measure MeasuredLength(const Trace_t* t) {
  Measure m;
  m.lengthOk = t != nullptr && TraceLength(t, &m.length) == ERR_OK;
  return m;
}

// The closed test comes before the area, so an open trace leaves areaOk false without TraceArea
// being asked.
Measure Measured(const Trace_t* t) {
  Measure m = MeasuredLength(t);
  // An open trace has no area; that is an answer here, not a failure.
  m.areaOk = t != nullptr && TraceIsClosedXY(t) && TraceArea(t, &m.area) == ERR_OK;
  return m;
}

// Keeps, in order, the nodes whose trace the test accepts; frees the others
// with their traces.
template <typename Keep>
void Filter(TraceListNode_t** list, Keep keep) {
  if (list == nullptr) return;
  TraceListNode_t* kept = nullptr;
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    // The node is off the list before the test sees its trace, so it can be appended to the kept
    // list or freed without disturbing the loop.
    BsListPopFirstTyped(list, &n);
    if (keep(n->trace)) {
      BsListAppendTyped(n, &kept);
    } else {
      RingDestroy(&n->trace);
      free(n);
    }
  }
  *list = kept;
}

// The node must already be unlinked, since its neighbours are not touched here.
void FreeNode(TraceListNode_t* n) {
  RingDestroy(&n->trace);
  free(n);
}

}  // namespace

// ---- Filters -----------------------------------------------------------------

ErrorKind TraceListDropSmall(double minLength, double minArea, TraceListNode_t** list) {
  // A trace whose deciding measure fails is dropped, and both limits are strict: with minLength 5
  // an open trace of length exactly 5 goes.
  Filter(list, [&](const Trace_t* t) {
    const Measure m = Measured(t);
    if (!TraceIsClosedXY(t)) return m.lengthOk && m.length > minLength;
    return m.areaOk && m.area > minArea;
  });
  return ERR_OK;
}

ErrorKind TraceListDropSmallKeepLong(double minLength, double minArea, TraceListNode_t** list) {
  Filter(list, [&](const Trace_t* t) {
    const Measure m = Measured(t);
    if (!TraceIsClosedXY(t)) return m.lengthOk && m.length > minLength;
    // With minLength 10 and minArea 4, a closed trace of area 3 and length 13 stays by its length,
    // while one of area 3 and length 8 goes. A failed area drops the trace however long it is.
    return m.areaOk && (m.area > minArea || (m.lengthOk && m.length > minLength));
  });
  return ERR_OK;
}

ErrorKind TraceListDropSmall3D(double minLength, double minArea, TraceListNode_t** list) {
  Filter(list, [&](const Trace_t* t) {
    if (!TraceIsClosedXY(t)) {
      const Measure m = Measured(t);
      return m.lengthOk && m.length > minLength;
    }
    static const int32_t kPlanes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    // Starts below any area so that the first plane's result is taken. An upright outline with
    // areas 0, 10 and 0 in the three planes is judged by 10; a failure in one plane drops the
    // trace.
    double largest = -DBL_MAX;
    for (const auto& axes : kPlanes) {
      double area = 0.0;
      if (TraceAreaInPlane(t, axes[0], axes[1], &area) != ERR_OK) return false;
      largest = std::fmax(largest, area);
    }
    return largest > minArea;
  });
  return ERR_OK;
}

ErrorKind TraceListDropSmallClosed(double minLength, double minArea, TraceListNode_t** list) {
  Filter(list, [&](const Trace_t* t) {
    // Open traces are accepted before anything is measured, so minLength bears on closed traces
    // alone.
    if (!TraceIsClosedXY(t)) return true;
    const Measure m = Measured(t);
    return m.areaOk && (m.area > minArea || (m.lengthOk && m.length > minLength));
  });
  return ERR_OK;
}

ErrorKind TraceListFilterArea(double minArea, const double* maxArea, TraceListNode_t** list) {
  Filter(list, [&](const Trace_t* t) {
    int32_t inRange = 0;
    return TraceAreaInRange(t, minArea, maxArea, &inRange) == ERR_OK && inRange != 0;
  });
  return ERR_OK;
}

ErrorKind TraceListFilterAreaNotingOrientations(double minArea, const double* maxArea, TraceOrientationNote_t* notes,
                                               int32_t room, int32_t* count, TraceListNode_t** list) {
  if (count == nullptr || (notes == nullptr && room > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = 0;
  Filter(list, [&](const Trace_t* t) {
    int32_t inRange = 0, orientation = 0, noted = 0;
    if (TraceAreaInRangeNotingOrientation(t, minArea, maxArea, &inRange, &orientation, &noted) != ERR_OK) {
      return false;
    }
    // A full notes array stops the noting, not the keeping: the trace still stays. The note takes
    // the trace's own pointer, which outlives the filtering because kept nodes are relinked and
    // not copied, but is good only while that trace lives.
    if (inRange != 0 && noted != 0 && *count < room) notes[(*count)++] = TraceOrientationNote_t{t, orientation};
    return inRange != 0;
  });
  return ERR_OK;
}

ErrorKind TraceListFilterAreaRange(double minArea, double maxArea, TraceListNode_t** list) {
  Filter(list, [&](const Trace_t* t) {
    const Measure m = Measured(t);
    const double area = m.areaOk ? m.area : 0.0;
    // Phrased as reasons to drop, so a closed trace whose area cannot be computed is treated like
    // an open one and passes the minimum. With limits 2 and 10, closed areas 2 and 11 go and 10
    // stays.
    return !(m.areaOk && area <= minArea) && !(maxArea != 0.0 && area > maxArea);
  });
  return ERR_OK;
}

ErrorKind TraceListFilterLength(double minLength, double maxLength, TraceListNode_t** list) {
  Filter(list, [&](const Trace_t* t) {
    const Measure m = MeasuredLength(t);
    return m.lengthOk && m.length > minLength && (maxLength == 0.0 || m.length <= maxLength);
  });
  return ERR_OK;
}

ErrorKind TraceListDropShort(double minLength, TraceListNode_t** list) {
  Filter(list, [&](const Trace_t* t) {
    const Measure m = MeasuredLength(t);
    // A failed length counts as 0 here, so such a trace still stays when minLength is negative;
    // TraceListFilterLength drops it in any case.
    return (m.lengthOk ? m.length : 0.0) > minLength;
  });
  return ERR_OK;
}

ErrorKind TraceListDropShorterThan(TraceListNode_t** list, double minLength) {
  Filter(list, [&](const Trace_t* t) { return !TraceIsShorterThan(t, minLength); });
  return ERR_OK;
}

ErrorKind TraceListDropDegenerate(TraceListNode_t** list) {
  Filter(list, [](const Trace_t* t) { return !TraceIsDegenerate(t); });
  return ERR_OK;
}

// ---- Other list operations -------------------------------------------------------

ErrorKind TraceListTakeLargest(TraceListNode_t** list, Trace_t** out) {
  if (list == nullptr || out == nullptr) return ERR_OK;
  TraceListNode_t* best = nullptr;
  double bestArea = -DBL_MAX;
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    const Measure m = Measured(n->trace);
    // Only the best node so far is held; whatever it beats is freed at once. The strict comparison
    // lets the earliest of several equal areas win.
    if (m.areaOk && m.area > bestArea) {
      if (best != nullptr) FreeNode(best);
      best = n;
      bestArea = m.area;
    } else {
      FreeNode(n);
    }
  }
  // By now the list is empty and its traces are freed; *out is left as it was.
  if (best == nullptr) return ERR_FAILED;
  *out = best->trace;
  // Only the node goes; its trace now belongs to the caller.
  free(best);
  return ERR_OK;
}

ErrorKind TraceListTakeLargestBox(TraceListNode_t** list, Trace_t** out) {
  if (list == nullptr || out == nullptr) return ERR_OK;
  TraceListNode_t* best = nullptr;
  double bestArea = 0.0;
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    Box_t box;
    BoxInitEmpty(&box);
    if (n->trace != nullptr) TraceBoxInFrame(nullptr, n->trace, &box);
    // Open and closed traces compete alike: an open diagonal spanning 3 by 4 counts as 12. A
    // straight trace along x or y has a box of area 0 and can never win, because bestArea starts
    // at 0.
    const double area = BoxIsSet(&box) ? (box.max[0] - box.min[0]) * (box.max[1] - box.min[1]) : 0.0;
    if (area > bestArea) {
      if (best != nullptr) FreeNode(best);
      best = n;
      bestArea = area;
    } else {
      FreeNode(n);
    }
  }
  if (best == nullptr) return ERR_FAILED;
  *out = best->trace;
  free(best);
  return ERR_OK;
}

ErrorKind TraceListClean(TraceListNode_t** list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* kept = nullptr;
  ErrorKind rc = ERR_OK;
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    // May destroy the trace and clear n->trace, which is why the pointer is tested again below
    // before the node is kept.
    if (n->trace != nullptr) rc = TraceRemoveZeroSegments(&n->trace);
    if (rc != ERR_OK) {
      // This node and those not reached stay as they are.
      BsListAppendTyped(n, &kept);
      BsListAppendListTyped(*list, &kept);
      *list = nullptr;
      break;
    }
    if (n->trace != nullptr) {
      BsListAppendTyped(n, &kept);
    } else {
      free(n);
    }
  }
  *list = kept;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void TraceListDropPointsOnTraces(TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return;
  // The count is taken up front because survivors go back to the end of the same list: after that
  // many rounds each node has been looked at once and the original order is restored.
  const int count = BsListCount(*list);
  for (int i = 0; i < count; ++i) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    bool drop = false;
    Vec3_t start{}, tangent{};
    if (TraceIsDegenerate(n->trace) && *list != nullptr && TraceEndTangent(0, n->trace, &start, &tangent) == ERR_OK) {
      const TraceListNode_t* o = *list;
      do {
        // The distance starts far away, so a search that leaves it unset does not drop the point.
        double d = kTraceFarDistance;
        TraceNearestPointXY(&start, o->trace, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (d < kPointOnTrace) drop = true;
        // The list walked here holds the nodes still to come and those already kept, but no
        // dropped ones. Two points at the same place therefore cannot remove each other: the
        // second is no longer compared with the first.
        o = TraceListNext(o);
      } while (!drop && o != *list);
    }
    if (drop) {
      FreeNode(n);
    } else {
      BsListAppendTyped(n, list);
    }
  }
}

ErrorKind TraceListRemoveDuplicates(TraceListNode_t** list, double tolerance) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner unique;
  TraceListNode_t* n = *list;
  while (true) {
    bool repeated = false;
    TraceListNode_t* later = TraceListNext(n);
    while (later != *list) {
      // Fetched before the comparison, as later may be freed below.
      TraceListNode_t* next = TraceListNext(later);
      int32_t equal = 0;
      ErrorKind rc = ERR_OK;
      if (n->trace != nullptr && later->trace != nullptr) rc = TraceEqualTol(n->trace, later->trace, tolerance, &equal);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (equal) {
        repeated = true;
        // Later repeats leave the list at once, so they are not mistaken for unique traces when
        // the outer walk gets further. For A, B, A, C the second A is freed, the first is not
        // copied, and the result is B, C. The head is never removed here, so *list stays a valid
        // end mark for both loops.
        BsListRemoveTyped(later, list);
        FreeNode(later);
      }
      later = next;
    }
    if (!repeated && n->trace != nullptr) {
      Trace_t* copy = nullptr;
      ErrorKind rc = TraceCopy(n->trace, &copy);
      if (rc == ERR_OK) {
        rc = TraceListAppend(copy, &unique.list);
        if (rc != ERR_OK) RingDestroy(&copy);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
    if (n == *list) break;
  }
  // The originals are freed only after the walk has succeeded; an earlier error return leaves them
  // in the caller's list, less the repeats already removed.
  TraceFreeList(list);
  *list = unique.Release();
  return ERR_OK;
}

ErrorKind TraceListAllClosedXY(const TraceListNode_t* list) {
  // An empty list is an error, not a list whose traces are all closed.
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const TraceListNode_t* n = list;
  do {
    if (!TraceIsClosedXY(n->trace)) return ERR_FAILED;
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// ---- Single traces -------------------------------------------------------------

ErrorKind TraceRemoveNextVertex(RingNode_t* node, Trace_t** trace) {
  if (node == nullptr || trace == nullptr || *trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The last vertex has no successor within the trace.
  if (node == RingLastNode(*trace)) return ErrorFail(ERR_EMPTY, kSrc);
  // Nodes form a ring, so the successor of the last vertex would be the first; the check above
  // keeps the trace's head from being removed.
  const ErrorKind rc = RingRecycleNodeUnchecked(RingNodeNext(node), *trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceRemoveZeroSegments(Trace_t** trace) {
  RingNode_t* from = nullptr;
  const ErrorKind rc = TraceRemoveZeroSegmentsFrom(trace, &from);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceRemoveZeroSegmentsFrom(Trace_t** trace, RingNode_t** from) {
  if (from == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr || *trace == nullptr) {
    *from = nullptr;
    return ERR_OK;
  }
  Trace_t* t = *trace;
  // The walk takes a null cursor as its beginning, so a *from at the first node is turned into
  // null.
  RingNode_t* cursor = *from == t->nodes ? nullptr : *from;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    *from = s.startNode;
    int remove = 0;
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
    if (s.kind == TRACE_SEG_LINE) {
      remove = geo::Dist(p0, p1) <= kTraceSamePoint ? 1 : 0;
    } else if (TraceSegmentIsArc(&s)) {
      const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
      double len = 0.0;
      const bool ok = CvArcLength3Pt(TraceSegmentArcFlag(&s), &p0, &p1, &p2, &len) == ERR_OK;
      // An arc whose length cannot be computed is removed like one of zero length. The start
      // vertex stays and the segment's others go: two for TRACE_SEG_ARC, three for the other arc
      // kind.
      if (!ok || std::fabs(len) <= kTraceSamePoint) remove = s.kind == TRACE_SEG_ARC ? 2 : 3;
    }
    if (remove == 0) continue;
    for (int i = 0; i < remove; ++i) {
      const ErrorKind rc = TraceRemoveNextVertex(s.startNode, trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // Runs of coincident vertices collapse onto their first vertex: the walk
    // goes on from the same start.
    cursor = s.startNode == t->nodes ? nullptr : s.startNode;
  }
  // Three coincident vertices lose the second, then the third, and end up here. *from is cleared
  // with the trace because it would point at a freed node.
  if (RingCount(t) == 1) {
    RingDestroy(trace);
    *from = nullptr;
  }
  return ERR_OK;
}

ErrorKind TraceDropClosingVertex(Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t start{}, end{}, tangent{};
  ErrorKind rc = TraceEndTangent(0, trace, &start, &tangent);
  if (rc == ERR_OK) rc = TraceEndTangent(1, trace, &end, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only XY is compared, so a last vertex above the first, such as (0,0,5) over (0,0,0), is
  // removed too. The count check keeps a lone vertex, which is both first and last, from being
  // taken as its own repeat.
  if (RingCount(trace) < 2 || geo::DistXY(start, end) > kTraceSamePoint) return ERR_OK;
  rc = RingRecycleNodeUnchecked(RingLastNode(trace), trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
