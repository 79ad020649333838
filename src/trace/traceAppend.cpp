/*
 * Puts traces end to end and tidies lists of them, taking over the traces it consumes. Joining and
 * merging pop nodes from the front of a list, then either keep the node in the result or move its
 * trace on and free the node. Appends that clean the joint pass through TraceAppendFrom, whose
 * cleanFrom position must be carried from call to call on the same target; TraceJoin instead drops
 * the duplicate vertex and does no cleaning. Arc merging works on the three vertices of an arc,
 * while the seam refit goes through polylines and the arc fitter.
 */
#include "trace/traceAppend.h"

#include <cmath>
#include <cstdlib>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceArcFit.h"
#include "trace/traceArcs.h"
#include "trace/traceFilters.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/traceAppend";

// The flags a kind-1 vertex gets where a kind-2 piece is joined to it.
constexpr int32_t kJoinKindFlags = TRACE_VF_BREAK | TRACE_VF_KIND2;

// Unlinks the first node and moves *list on to what is left. A null return means the pop failed,
// and *list then keeps its old value.
TraceListNode_t* PopFirst(TraceListNode_t** list) {
  BsListNode_t* head = *list;
  BsListNode_t* out = nullptr;
  if (BsListPopFirst(&head, &out) != ERR_OK) return nullptr;
  *list = static_cast<TraceListNode_t*>(head);
  return static_cast<TraceListNode_t*>(out);
}

// Releases the node with whatever trace it still holds. The links are not mended, so the node has
// to be out of its list first.
void FreeNode(TraceListNode_t* node) {
  RingDestroy(&node->trace);
  free(node);
}

// Every further node's trace appended onto the first node's.
ErrorKind JoinInto(TraceListNode_t** list, bool report) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  TraceListNode_t* first = PopFirst(list);
  // Null makes the first append search the whole target. Later appends go on from where the one
  // before left off, which holds because nothing else touches first->trace in between.
  RingNode_t* cleanFrom = nullptr;
  while (*list != nullptr) {
    TraceListNode_t* node = PopFirst(list);
    const ErrorKind rc = TraceAppendFrom(&node->trace, &first->trace, &cleanFrom);
    FreeNode(node);
    // With report off, a node whose append fails, such as one with a null trace, is already freed
    // and the loop goes on with the next.
    if (rc != ERR_OK && report) {
      // The joined part returns to the front, so the caller still owns it together with the nodes
      // not yet reached.
      BsListNode_t* head = *list;
      BsListPrepend(first, &head);
      *list = static_cast<TraceListNode_t*>(head);
      return ErrorFail(rc, kSrc);
    }
  }
  *list = first;
  // A popped node belongs to no list, so it is linked to itself to form a circular list of one.
  first->next = first;
  first->prev = first;
  return ERR_OK;
}

}  // namespace

ErrorKind TraceAppend(Trace_t** source, Trace_t** target) {
  RingNode_t* cleanFrom = nullptr;
  const ErrorKind rc = TraceAppendFrom(source, target, &cleanFrom);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceAppendFrom(Trace_t** source, Trace_t** target, RingNode_t** cleanFrom) {
  if (source == nullptr || *source == nullptr || target == nullptr || cleanFrom == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // A null target takes the source, whose segments have not been looked at.
  if (*target == nullptr) *cleanFrom = nullptr;
  // The move comes first because a zero-length segment at the joint exists only once the two
  // traces are one.
  ErrorKind rc = RingMoveAll(source, target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceRemoveZeroSegmentsFrom(target, cleanFrom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceJoin(Trace_t** piece, Trace_t** target) {
  if (target == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (piece == nullptr || *piece == nullptr) return ERR_OK;
  if (*target == nullptr) {
    *target = *piece;
    *piece = nullptr;
    return ERR_OK;
  }
  // Checked before a flag is written or a node recycled, so a size mismatch leaves both traces as
  // they were.
  if ((*piece)->payloadSize != (*target)->payloadSize) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceVertex_t* last = TraceLastVertex(*target);
  TraceVertex_t* first = TraceFirstVertex(*piece);
  if (last != nullptr && first != nullptr) {
    const bool lastOne = (last->flags & TRACE_VF_KIND1) != 0, lastTwo = (last->flags & TRACE_VF_KIND2) != 0;
    const bool firstOne = (first->flags & TRACE_VF_KIND1) != 0, firstTwo = (first->flags & TRACE_VF_KIND2) != 0;
    // The assignment replaces every flag of the joint vertex, not just the kind bits: 0x01 meeting
    // 0x02 gives 0x42, while 0x01 meeting 0x01 changes nothing.
    if ((lastOne && firstTwo) || (lastTwo && firstOne)) last->flags = kJoinKindFlags;
  }
  ErrorKind rc = ERR_OK;
  // The piece's first vertex stands for the same point as the target's last. The distance is not
  // checked, so the caller must know that the ends meet.
  if ((*piece)->nodes != nullptr) rc = RingRecycleNode((*piece)->nodes, *piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RingMoveAll(piece, target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceListJoinAll(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return JoinInto(list, false);
}

ErrorKind TraceListListJoinEach(TraceListListNode_t* lists) {
  if (lists == nullptr) return ERR_OK;
  TraceListListNode_t* n = lists;
  do {
    // Stops at the first list that fails; the lists before it are already joined.
    const ErrorKind rc = JoinInto(&n->traces, true);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = static_cast<TraceListListNode_t*>(n->next);
  } while (n != lists);
  return ERR_OK;
}

ErrorKind TraceListCloseSeam(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* first = *list;
  if (first == nullptr || TraceListNext(first) == first) return ERR_OK;
  TraceListNode_t* last = TraceListPrev(first);
  Vec3_t start, end, tangent;
  // An end point that cannot be had counts as no seam, not as an error.
  if (TraceEndTangent(0, first->trace, &start, &tangent) != ERR_OK) return ERR_OK;
  if (TraceEndTangent(1, last->trace, &end, &tangent) != ERR_OK) return ERR_OK;
  if (geo::DistXY(start, end) > kTraceSamePoint) return ERR_OK;
  // The first trace continues the last one, so a list A, B, C becomes B, C+A and starts at the
  // former second node.
  TraceListNode_t* node = PopFirst(list);
  TraceAppend(&node->trace, &last->trace);
  FreeNode(node);
  return ERR_OK;
}

ErrorKind TraceListListJoinTouching(TraceListListNode_t** lists) {
  if (lists == nullptr || *lists == nullptr) return ERR_OK;
  TraceListListNode_t* kept = nullptr;
  TraceListListNode_t* current = nullptr;
  Vec3_t currentEnd{};
  while (*lists != nullptr) {
    BsListNode_t* head = *lists;
    BsListNode_t* popped = nullptr;
    BsListPopFirst(&head, &popped);
    *lists = static_cast<TraceListListNode_t*>(head);
    TraceListListNode_t* node = static_cast<TraceListListNode_t*>(popped);
    Vec3_t start, tangent;
    // A group without a start point is dropped. currentEnd stays as it is, so the groups on either
    // side of it can still be merged.
    if (TraceGroupEndPoint(0, node, &start, &tangent) != ERR_OK) {
      TraceListHolderFree(&node);
      continue;
    }
    // The distance is taken in 3D from the end of the group as grown so far, so B and C can both
    // collect in A when B begins at A's end and C at B's.
    if (current != nullptr && geo::Dist(start, currentEnd) <= kTraceMinSegment) {
      while (node->traces != nullptr) {
        TraceListNode_t* t = PopFirst(&node->traces);
        double length = 0.0;
        // Only traces moving into an earlier group are tested here; a group that stays on its own
        // keeps its short ones.
        if (t->trace == nullptr || TraceLength(t->trace, &length) != ERR_OK || length < kTraceMinSegment) {
          FreeNode(t);
          continue;
        }
        BsListAppendTyped(t, &current->traces);
      }
      TraceListHolderFree(&node);
    } else {
      BsListAppendTyped(node, &kept);
      current = node;
    }
    // The next comparison needs the end of the group as it now stands. On failure the kept groups
    // and the remaining ones are both freed, and *lists ends up null.
    const ErrorKind rc = TraceGroupEndPoint(1, current, &currentEnd, &tangent);
    if (rc != ERR_OK) {
      TraceListListFree(&kept);
      TraceListListFree(lists);
      return ErrorFail(rc, kSrc);
    }
  }
  *lists = kept;
  return ERR_OK;
}

// ---- Co-circular arcs ------------------------------------------------------------

namespace {

struct ArcInfo {
  CvArc_t arc;
  Vec3_t start, middle, end;
  bool valid;
};

bool SingleArc(const Trace_t* t) { return t != nullptr && TraceIsArc(t) && !TraceIsCircle(t); }

// Reads three vertices without checking that they exist, so the trace must have passed SingleArc.
ArcInfo ArcOf(const Trace_t* t) {
  ArcInfo a{};
  const RingNode_t* n = t->nodes;
  a.start = TraceVertexPos(TraceNodeVertex(n));
  a.middle = TraceVertexPos(TraceNodeVertex(RingNodeNext(n)));
  a.end = TraceVertexPos(TraceNodeVertex(RingNodeNext(RingNodeNext(n))));
  // Points that give no circle leave valid false. Mergeable then refuses the arc, but its trace
  // still stays in the list.
  a.valid = CvArcFrom3Points2D(&a.start, &a.middle, &a.end, &a.arc) == ERR_OK;
  return a;
}

double Sweep(const ArcInfo& a) { return std::fabs(CvArcSweep(&a.arc)); }

// The pending arc (with its first start and arc point) may take the next
// arc's end: same circle, meeting ends, same turn, less than a full turn.
bool Mergeable(double tolerance, const ArcInfo& pending, double pendingSweep, const ArcInfo& next) {
  if (!pending.valid || !next.valid) return false;
  if (std::fabs(pending.arc.radius - next.arc.radius) > tolerance) return false;
  if (geo::Dist(pending.arc.centre, next.arc.centre) > tolerance) return false;
  if (geo::Dist(pending.end, next.start) > tolerance) return false;
  if (pending.arc.clockwise != next.arc.clockwise) return false;
  // Strictly below a full turn, because at 2pi the start and end would coincide. Three quarter
  // arcs add up to 270 degrees and merge; a fourth reaches 360 and begins a new arc.
  return pendingSweep + Sweep(next) < kTwoPi;
}

}  // namespace

ErrorKind TraceListMergeCoCircularArcs(TraceListNode_t** list, double tolerance) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* out = nullptr;
  TraceListNode_t* pending = nullptr;
  ArcInfo pendingArc{};
  double pendingSweep = 0.0;
  while (*list != nullptr) {
    TraceListNode_t* node = PopFirst(list);
    if (!SingleArc(node->trace)) {
      // The pending arc goes out before the trace that ends its run, which keeps the list order.
      if (pending != nullptr) BsListAppendTyped(pending, &out);
      pending = nullptr;
      BsListAppendTyped(node, &out);
      continue;
    }
    const ArcInfo arc = ArcOf(node->trace);
    if (pending != nullptr && Mergeable(tolerance, pendingArc, pendingSweep, arc)) {
      TraceVertex_t* end = TraceLastVertex(pending->trace);
      // Moving the end is enough, since the old arc point also lies on the longer arc: 0 to 90
      // degrees through 45, followed by 90 to 180, becomes 0, 45, 180.
      TraceVertexSetPos(end, arc.end);
      // Radius and centre stay those of the first arc, so small differences cannot add up along a
      // run.
      pendingArc.end = arc.end;
      pendingSweep += Sweep(arc);
      FreeNode(node);
      continue;
    }
    if (pending != nullptr) BsListAppendTyped(pending, &out);
    pending = node;
    pendingArc = arc;
    pendingSweep = arc.valid ? Sweep(arc) : 0.0;
  }
  // The last arc is still held back when the loop ends. It is not compared with the list's first
  // arc.
  if (pending != nullptr) BsListAppendTyped(pending, &out);
  *list = out;
  return ERR_OK;
}

ErrorKind TraceListHealSeamArcs(TraceListNode_t** list, double tolerance) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* first = *list;
  TraceListNode_t* last = TraceListPrev(first);
  if (first == last || !SingleArc(first->trace) || !SingleArc(last->trace)) return ERR_OK;
  Trace_t* head = nullptr;
  Trace_t* chain = nullptr;
  TraceListNode_t* pieces = nullptr;
  ErrorKind rc = TraceToPolyline(tolerance, first->trace, &head);
  if (rc == ERR_OK) rc = TraceToPolyline(tolerance, last->trace, &chain);
  // One polyline along the last arc and on along the first.
  if (rc == ERR_OK) rc = RingRecycleNode(head->nodes, head);
  if (rc == ERR_OK && head->nodes != nullptr) rc = RingInsertRingAfter(&head, RingLastNode(chain), chain);
  // Fitting after the join lets one arc run across the former seam. Runs shorter than twice the
  // tolerance stay lines.
  if (rc == ERR_OK) rc = TraceArcFitTrace(tolerance, 2.0 * tolerance, chain);
  if (rc == ERR_OK) rc = TraceSplitArcsAndLines(chain, &pieces);
  RingDestroy(&head);
  RingDestroy(&chain);
  if (rc != ERR_OK) {
    TraceFreeList(&pieces);
    return ErrorFail(rc, kSrc);
  }
  BsListNode_t* h = *list;
  // The old arcs are taken out only once their replacement exists, so a failure above leaves the
  // list unchanged.
  BsListRemove(first, &h);
  BsListRemove(last, &h);
  *list = static_cast<TraceListNode_t*>(h);
  FreeNode(first);
  FreeNode(last);
  if (pieces != nullptr) BsListAppendListTyped(pieces, list);
  return ERR_OK;
}
