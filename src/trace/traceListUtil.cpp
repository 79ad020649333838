/*
 * Sorts, trims, orders and cuts traces held in ring lists. The move functions share MoveIf and
 * differ in the test they hand to it, and decisions about length go through LengthOf. Functions
 * that replace a trace finish the new one before they destroy the old, so a failure leaves the
 * caller's trace in place. TraceListCutAtHeight takes its list apart node by node and lets
 * TraceCutAtHeight turn each trace into pieces. The arc and area functions at the end leave their
 * inputs unchanged and work on new traces or copies.
 */
#include "trace/traceListUtil.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/displayHooks.h"
#include "trace/traceAppend.h"
#include "trace/traceClosest.h"
#include "trace/traceChain.h"
#include "trace/traceMeasure.h"
#include "trace/traceRestart.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/traceListUtil";

// Colour of the vertices kept by the height cut in the debug drawing.
constexpr int kKeptColour = 6;

// Null means that the pop failed; *list then keeps its old head.
TraceListNode_t* PopFirst(TraceListNode_t** list) {
  BsListNode_t* head = *list;
  BsListNode_t* out = nullptr;
  if (BsListPopFirst(&head, &out) != ERR_OK) return nullptr;
  *list = static_cast<TraceListNode_t*>(head);
  return static_cast<TraceListNode_t*>(out);
}

template <typename Test>
ErrorKind MoveIf(TraceListNode_t** a, TraceListNode_t** b, Test test) {
  if (a == nullptr || b == nullptr || *a == nullptr) return ERR_OK;
  // The count is fixed beforehand because nodes that fail the test go back to the end of A, and a
  // loop until A is empty might never end. With A holding 1, 2, 3 and the test true for 2, three
  // pops leave 1, 3 in A, and 2 goes to B.
  const int count = BsListCount(*a);
  for (int i = 0; i < count; ++i) {
    TraceListNode_t* node = PopFirst(a);
    if (node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
    BsListAppendTyped(node, test(node) ? b : a);
  }
  return ERR_OK;
}

// A null trace and a failed measurement both count as length 0.0, so callers need no error path of
// their own.
double LengthOf(const Trace_t* t) {
  double l = 0.0;
  if (t == nullptr || TraceLength(t, &l) != ERR_OK) return 0.0;
  return l;
}

// All fields but the position are zero, so the vertex carries no TRACE_VF_ARC and cannot be taken
// for the middle of an arc.
TraceVertex_t Plain(const Vec3_t& p) {
  TraceVertex_t v{};
  TraceVertexSetPos(&v, p);
  return v;
}

}  // namespace

ErrorKind TraceListMoveClosed(TraceListNode_t** a, TraceListNode_t** b) {
  const ErrorKind rc = MoveIf(a, b, [](const TraceListNode_t* n) {
    // The ends of a zero-length trace coincide as well. The length test keeps such a trace in A,
    // where TraceListMoveZeroLength can pick it up.
    return n->trace != nullptr && LengthOf(n->trace) > kTraceSamePoint && TraceIsClosed(n->trace);
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceListCloseNearlyClosed(double tolerance, TraceListNode_t** a, TraceListNode_t** b) {
  const ErrorKind rc = MoveIf(a, b, [tolerance](TraceListNode_t* n) {
    Trace_t* t = n->trace;
    if (t == nullptr || t->nodes == nullptr) return false;
    TraceVertex_t* first = TraceFirstVertex(t);
    TraceVertex_t* last = TraceLastVertex(t);
    const double gap = geo::Dist(TraceVertexPos(first), TraceVertexPos(last));
    if (gap > tolerance) return false;
    int32_t straight = 1;
    // A line running out and back also ends near its start but encloses nothing, so straight
    // traces stay in A. So does a trace for which the test itself fails.
    if (TraceIsStraight(kTraceSamePoint, t, &straight) != ERR_OK || straight) return false;
    // A tiny trace has its ends close together merely because it is short: with tolerance 0.1, one
    // of length 0.15 stays in A.
    if (!(LengthOf(t) > 2.0 * tolerance)) return false;
    // A gap up to kTraceSamePoint already counts as closed and is left alone. A larger one is
    // removed by writing the first vertex over the last.
    if (gap > kTraceSamePoint) *last = *first;
    return true;
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceListMoveZeroLength(TraceListNode_t** a, TraceListNode_t** b) {
  const ErrorKind rc =
      MoveIf(a, b, [](const TraceListNode_t* n) { return n->trace != nullptr && LengthOf(n->trace) <= kTraceSamePoint; });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void TraceSetVertexFlags(int32_t value, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    // TRACE_VF_ARC belongs to the geometry, since it marks the middle vertex of an arc as in
    // TraceArcInOwnFrame; losing it would turn the arc into two straight legs. The same bit in
    // value would set it on each vertex.
    v->flags = value | (v->flags & TRACE_VF_ARC);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

ErrorKind TraceListSetZ(double height, TraceListNode_t* list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* n = list;
  do {
    TraceSetZ(height, n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceTrimByLength(int32_t mode, double length, Trace_t** trace, int32_t* trimmed) {
  if (trimmed != nullptr) *trimmed = 0;
  if (trace == nullptr || *trace == nullptr || (*trace)->nodes == nullptr) return ERR_OK;
  Trace_t* t = *trace;
  const double total = LengthOf(t);
  // Something must remain after the cut. Trimming 5 off both ends of a total of 10 changes
  // nothing, while a total of 11 keeps the middle 1.
  if (length >= total || (mode == 2 && total <= 2.0 * length)) return ERR_OK;
  RingNode_t* const first = t->nodes;
  RingNode_t* const last = RingLastNode(t);
  RingNode_t* startNode = first;
  RingNode_t* endNode = last;
  // These stand in for an end that the mode does not trim: it keeps its position, with the other
  // fields zero.
  TraceVertex_t start = Plain(TraceVertexPos(TraceFirstVertex(t)));
  TraceVertex_t end = Plain(TraceVertexPos(TraceLastVertex(t)));
  if (mode == 0 || mode == 2) {
    RingNode_t* node = nullptr;
    if (TraceStepAlong(t, length, &node, &start) != 1) return ERR_OK;
    startNode = node;
  }
  if (mode == 1 || mode == 2) {
    RingNode_t* node = nullptr;
    if (TraceStepBack(t, length, &node, &end) != 1) return ERR_OK;
    endNode = node;
  }
  Trace_t* out = nullptr;
  ErrorKind rc = TraceCreateLike(t, &out);
  if (rc == ERR_OK) rc = TraceAddVertex(out, &start);
  // Copies the vertices strictly between the two cuts. With vertices at x 0, 4, 10 and 1 trimmed
  // off both ends, the result is 1, 4, 9. When both cuts fall on one leg, endNode directly follows
  // startNode and nothing is copied: 0 to 10 trimmed by 2 becomes 2 to 8. The test against first
  // stops the walk if it comes round the ring.
  for (RingNode_t* n = RingNodeNext(startNode); rc == ERR_OK && n != endNode && n != first; n = RingNodeNext(n)) {
    rc = TraceAddVertex(out, TraceNodeVertex(n));
  }
  if (rc == ERR_OK) rc = TraceAddVertex(out, &end);
  if (rc != ERR_OK) {
    RingDestroy(&out);
    return ErrorFail(rc, kSrc);
  }
  RingDestroy(trace);
  *trace = out;
  if (trimmed != nullptr) *trimmed = 1;
  return ERR_OK;
}

ErrorKind TraceSmoothTwice(Trace_t** trace) {
  if (trace == nullptr || *trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RingCount(*trace) <= 3) return ERR_OK;
  Trace_t* once = nullptr;
  ErrorKind rc = TraceSmooth(*trace, &once);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* twice = nullptr;
  rc = TraceSmooth(once, &twice);
  // The first pass is freed before rc is looked at, which covers success and failure alike.
  RingDestroy(&once);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(trace);
  *trace = twice;
  return ERR_OK;
}

ErrorKind TraceListOrderNearest(int32_t flag, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceListNode_t* current = *list;
  if (flag != 0) {
    Vec3_t end{};
    // Without a leftmost trace the list keeps its order, and this is not reported as an error.
    if (TraceListLeftmost(*list, &current, &end) != ERR_OK) return ERR_OK;
    TraceSetReferencePoint(&end);
  }
  TraceListNode_t* ordered = nullptr;
  Vec3_t e{};
  bool haveEnd = false;
  while (current != nullptr) {
    BsListNode_t* head = *list;
    // The node leaves the list before the search for its successor, so the search cannot find it
    // again.
    BsListRemove(current, &head);
    *list = static_cast<TraceListNode_t*>(head);
    BsListAppendTyped(current, &ordered);
    if (current->trace != nullptr && current->trace->nodes != nullptr) {
      e = TraceVertexPos(TraceLastVertex(current->trace));
      haveEnd = true;
    }
    // If the search below finds no trace with vertices, current stays null and ends the outer
    // loop.
    current = nullptr;
    if (*list == nullptr) break;
    double best = DBL_MAX;
    TraceListNode_t* n = *list;
    do {
      if (n->trace != nullptr && n->trace->nodes != nullptr) {
        // Until a trace with vertices has been placed there is no end to measure from. All
        // distances are then 0 and the first trace with vertices is taken.
        const double d = haveEnd ? geo::Dist(e, TraceVertexPos(TraceFirstVertex(n->trace))) : 0.0;
        // A later trace must be nearer by more than kTraceSamePoint to displace the current
        // choice, so rounding noise between equal distances does not change the order.
        if (current == nullptr || d < best - kTraceSamePoint) {
          best = d;
          current = n;
        }
      }
      n = TraceListNext(n);
    } while (n != *list);
  }
  // Traces without vertices have no ends to order by: they follow in order.
  if (*list != nullptr) BsListAppendListTyped(*list, &ordered);
  *list = ordered;
  return ERR_OK;
}

// ---- Cutting at a height ----------------------------------------------------------

ErrorKind TraceCutAtHeight(double height, Trace_t** trace, TraceListNode_t** out) {
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*trace == nullptr) return ERR_OK;
  Trace_t* t = *trace;
  if (t->nodes == nullptr) {
    RingDestroy(trace);
    return ERR_OK;
  }
  // Sides are judged slightly below the height, so a vertex lying at the height counts as above. A
  // segment rising from it then gets no extra crossing vertex.
  const double level = height - kTraceSamePoint;
  // The polyline with the crossings of the height, and beside it the removal
  // mark of each vertex (the flags are left as they are).
  std::vector<TraceVertex_t> points;
  RingNode_t* n = t->nodes;
  do {
    const TraceVertex_t* p = TraceNodeVertex(n);
    points.push_back(*p);
    RingNode_t* next = RingNodeNext(n);
    // The last node is followed by the first only because the trace is stored as a ring; there is
    // no segment between them to cut.
    if (next != t->nodes) {
      const TraceVertex_t* q = TraceNodeVertex(next);
      if ((p->z > level && q->z < level) || (p->z < level && q->z > level)) {
        // With height 10 and a segment from z 8 to z 12, u is (10 - 8) / (12 - 8) = 0.5, the
        // middle of the segment. The sides differ here, so the divisor is not zero.
        const double u = (height - p->z) / (q->z - p->z);
        TraceVertex_t w = *p;
        w.x = p->x + u * (q->x - p->x);
        w.y = p->y + u * (q->y - p->y);
        w.z = height;
        // The new vertex starts as a copy of p; clearing the flags keeps it from passing for the
        // middle of an arc.
        w.flags = 0;
        points.push_back(w);
      }
    }
    n = next;
  } while (n != t->nodes);

  TraceListNode_t* pieces = nullptr;
  Trace_t* run = nullptr;
  ErrorKind rc = ERR_OK;
  for (const TraceVertex_t& v : points) {
    const double p[3] = {v.x, v.y, v.z};
    // Crossing vertices lie exactly at the height, so they are kept and become the ends of the
    // runs. Heights 8, 12, 8 cut at 10 give two runs, 8 to 10 and 10 to 8. A trace that just
    // touches the height from above, such as 12, 10, 12, gives a run of one vertex.
    const bool marked = v.z > height + kTraceMinSegment;
    if (marked) {
      DisplayHookPoint(p);
      if (run != nullptr) {
        rc = TraceListAppend(run, &pieces);
        run = nullptr;
      }
    } else {
      DisplayHookPointColored(kKeptColour, p);
      if (run == nullptr) rc = TraceCreateLike(t, &run);
      if (rc == ERR_OK) rc = TraceAddVertex(run, &v);
    }
    if (rc != ERR_OK) break;
  }
  if (rc == ERR_OK && run != nullptr) {
    rc = TraceListAppend(run, &pieces);
    run = nullptr;
  }
  if (rc != ERR_OK) {
    RingDestroy(&run);
    TraceFreeList(&pieces);
    return ErrorFail(rc, kSrc);
  }
  // The pieces reach *out in one go at the end, so a failure leaves that list as it was. A trace
  // wholly above the height yields no pieces but is consumed all the same.
  if (pieces != nullptr) BsListAppendListTyped(pieces, out);
  RingDestroy(trace);
  return ERR_OK;
}

ErrorKind TraceListCutAtHeight(double height, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  TraceListNode_t* done = nullptr;
  ErrorKind failure = ERR_OK;
  while (*list != nullptr && failure == ERR_OK) {
    TraceListNode_t* node = PopFirst(list);
    TraceListNode_t* pieces = nullptr;
    const ErrorKind rc = TraceCutAtHeight(height, &node->trace, &pieces);
    if (rc != ERR_OK) {
      failure = ErrorFail(rc, kSrc);
      // The failed node still has its trace, as TraceCutAtHeight keeps it on an error. It goes
      // behind the finished pieces first and the uncut nodes follow after the loop, which
      // preserves the order.
      BsListAppendTyped(node, &done);
      break;
    }
    if (pieces != nullptr) {
      // The pieces sit in new nodes that know nothing of their source, so its codes are handed on
      // before the node is freed.
      TraceListNode_t* p = pieces;
      do {
        p->segmentCode = node->segmentCode;
        p->regionFlags = node->regionFlags;
        p = TraceListNext(p);
      } while (p != pieces);
      BsListAppendListTyped(pieces, &done);
    }
    RingDestroy(&node->trace);
    free(node);
  }
  if (*list != nullptr) BsListAppendListTyped(*list, &done);
  *list = done;
  return failure;
}

// ---- Arcs and areas ------------------------------------------------------------------

ErrorKind TraceArcInOwnFrame(const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end, double radius,
                             int32_t direction, Trace_t** out) {
  if (centre == nullptr || start == nullptr || end == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CvArc_t arc{};
  ErrorKind rc = CvArcFromCentre(centre, start, end, radius, direction, &arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Just the sweep is taken from the arc. The centre and the start angle drop out, because the new
  // trace begins on +X about the origin.
  const double w = arc.startAngle - arc.endAngle;
  Trace_t* t = nullptr;
  rc = TraceCreate(&t);
  TraceVertex_t v{};
  TraceVertexSetPos(&v, Vec3_t{radius, 0.0, 0.0});
  if (rc == ERR_OK) rc = TraceAddVertex(t, &v);
  // The middle vertex at half the sweep carries TRACE_VF_ARC and ties the three vertices into one
  // arc. Radius 2 and a w of pi/2 give (2, 0), about (1.41, 1.41) and (0, 2).
  TraceVertexSetPos(&v, Vec3_t{radius * std::cos(w / 2), radius * std::sin(w / 2), 0.0});
  v.flags = TRACE_VF_ARC;
  if (rc == ERR_OK) rc = TraceAddVertex(t, &v);
  TraceVertexSetPos(&v, Vec3_t{radius * std::cos(w), radius * std::sin(w), 0.0});
  v.flags = 0;
  if (rc == ERR_OK) rc = TraceAddVertex(t, &v);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  *out = t;
  return ERR_OK;
}

double TraceJoinedArea(const Trace_t* a, const Trace_t* b, int32_t kind) {
  if (a == nullptr || b == nullptr || kind < 0 || kind > 3) return 0.0;
  Trace_t* ca = nullptr;
  Trace_t* cb = nullptr;
  double area = 0.0;
  // Reversing and appending change the traces they work on, so both are done on copies.
  if (TraceCopy(a, &ca) == ERR_OK && TraceCopy(b, &cb) == ERR_OK) {
    ErrorKind rc = ERR_OK;
    // joined follows the copy that is appended to, the second argument of TraceAppend. For a from
    // (0,0) to (4,0) and b from (4,0) over (4,3) to (0,0), kind 0 closes a triangle of size 6; if
    // b runs the other way, kind 1 does.
    Trace_t** joined = &ca;
    switch (kind) {
      case 0:
        rc = TraceAppend(&cb, &ca);
        break;
      case 1:
        RingReverse(cb);
        rc = TraceAppend(&cb, &ca);
        break;
      case 2:
        RingReverse(cb);
        rc = TraceAppend(&ca, &cb);
        joined = &cb;
        break;
      default:
        rc = TraceAppend(&ca, &cb);
        joined = &cb;
        break;
    }
    // The ends need to meet in XY only. The area is set back to 0 when TraceArea fails, so a value
    // it may have written does not get out.
    if (rc == ERR_OK && *joined != nullptr && TraceIsClosedXY(*joined) && TraceArea(*joined, &area) != ERR_OK) {
      area = 0.0;
    } else if (rc != ERR_OK || *joined == nullptr || !TraceIsClosedXY(*joined)) {
      area = 0.0;
    }
  }
  // Both handles are released whichever of them holds the joined trace.
  RingDestroy(&ca);
  RingDestroy(&cb);
  return area;
}
