// Cutter compensation, nest trees, level regions and the alternating nest of
// the pass output (PathOutput.h).
#include <cmath>

#include "base/cvArc.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "position/PathOutput.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "src\\PathOutput";

// Height is left out on purpose of every gap test built on this: two points straight above one
// another are at distance 0, however far apart in Z.
double DistanceXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

ErrorKind AddGoto(const Vec3_t& p, ClsDocument_t* doc) { return ClsAddGoto(&p, &TOOL_AXIS, doc); }

ErrorKind AddCutcom(const char16_t* side, ClsDocument_t* doc) { return ClsAddCommand(u"CUTCOM", side, doc); }

// The commands a compensation code puts before the pass's moves.
ErrorKind CutcomBefore(int32_t code, ClsDocument_t* doc) {
  switch (code) {
    case PATH_COMP_LEFT_RETURN:
    case PATH_COMP_LEFT:
    case PATH_COMP_LEFT_TRANSITION: return AddCutcom(u"LEFT", doc);
    case PATH_COMP_RIGHT_RETURN:
    case PATH_COMP_RIGHT:
    case PATH_COMP_RIGHT_TRANSITION: return AddCutcom(u"RIGHT", doc);
    case PATH_COMP_OFF: return AddCutcom(u"OFF", doc);
    default: return ERR_OK;
  }
}

// The moves of a pass vertex by vertex: an arc point gives the CIRCLE
// through its neighbours (a full circle with the next arc point, which is
// then skipped; a GOTO when the three lie on one line), every other vertex
// a GOTO.
ErrorKind CutcomMoves(const Trace_t* trace, ClsDocument_t* doc) {
  const RingNode_t* first = trace->nodes;
  const RingNode_t* n = first;
  const RingNode_t* prev = nullptr;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const RingNode_t* next = RingNodeNext(n);
    ErrorKind rc = ERR_OK;
    // A circle needs a point on either side. The first vertex has no prev, and for the last one
    // next has wrapped round to the start, so an arc point in either place is written as a plain
    // GOTO.
    if (TraceVertexIsArc(v) != 0 && prev != nullptr && next != first) {
      const Vec3_t a = TraceVertexPos(TraceNodeVertex(prev));
      const Vec3_t b = TraceVertexPos(v);
      const TraceVertex_t* w = TraceNodeVertex(next);
      const Vec3_t c = TraceVertexPos(w);
      if (PathOutputArcTooSmall(&a, &b, &c) != 0) {
        // Too small for a circle: the straight moves through its points
        // (round a whole circle through its second point as well).
        rc = AddGoto(b, doc);
        prev = n;
        if (rc == ERR_OK && TraceVertexIsArc(w) != 0) {
          rc = AddGoto(c, doc);
          prev = next;
          next = RingNodeNext(next);
        }
      } else if (TraceVertexIsArc(w) != 0) {
        rc = ClsAddFullCircle(&a, &b, &c, doc);
        // The second arc point is used up by the full circle, so the walk resumes behind it and it
        // becomes the start point for whatever follows. If it was the last vertex, next is now
        // first and the loop ends.
        prev = next;
        next = RingNodeNext(next);
      } else {
        rc = ClsAddCircle(&a, &b, &c, doc);
        // Three points on one line make no circle: the "arc" is the line
        // through its arc point, which is written as a GOTO.
        if (rc == ERR_DEGENERATE || rc == ERR_NO_INTERSECTION) rc = AddGoto(b, doc);
        prev = n;
      }
    } else {
      rc = AddGoto(TraceVertexPos(v), doc);
      prev = n;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = next;
  } while (n != first);
  return ERR_OK;
}

// The traces of all pass lists of a node through PathOutputTrace; passes
// without a trace are passed over.
ErrorKind LevelPassLists(double height, const TraceNestNode_t* node, ClsDocument_t* doc) {
  const TraceListListNode_t* holder = node->traceLists;
  if (holder == nullptr) return ERR_OK;
  do {
    const TraceListNode_t* pass = holder->traces;
    if (pass != nullptr) {
      do {
        if (pass->trace != nullptr) {
          const ErrorKind rc = PathOutputTrace(height, pass->trace, doc);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        pass = TraceListNext(pass);
      } while (pass != holder->traces);
    }
    holder = static_cast<const TraceListListNode_t*>(holder->next);
  } while (holder != node->traceLists);
  return ERR_OK;
}

// Looks at the first list only and does not check that its passes have traces; it decides whether
// a level without a boundary gets a ZLEVEL marker.
bool FirstListHoldsPasses(const TraceNestNode_t* node) {
  return node->traceLists != nullptr && node->traceLists->traces != nullptr;
}

// The marker is written even when the node has no boundary. A failure is returned untraced, as the
// callers hand it to ErrorFail.
ErrorKind LevelOwnTrace(double height, const TraceNestNode_t* node, ClsDocument_t* doc) {
  ErrorKind rc = ClsAddMarker(CLS_MK_ZLEVEL, doc);
  if (rc == ERR_OK && node->boundary != nullptr) rc = PathOutputTrace(height, node->boundary, doc);
  return rc;
}

}  // namespace

// Writes the passes of each holder in ring order, linking each one to the point where the last one
// ended. The position and direction are carried across holders, while the marker memory and the
// retrace copy start afresh in each. A marker of -1 writes none. With null holders the opening
// markers are still written. traceCount may be null; it is added to, not reset.
ErrorKind PathOutputTraceCutcom(int32_t marker, int32_t /*flag*/, double height, TraceListListNode_t* holders,
                                int32_t* traceCount, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t current{}, direction{};
  // Without an earlier move, or when its end cannot be read, there is nothing to link from, and
  // the first pass starts directly with its own first GOTO.
  bool hasCurrent =
      ClsLastMove(doc) != nullptr && ClsEndPointAndDirection(doc, nullptr, &current, &direction) == ERR_OK;
  ErrorKind rc = ERR_OK;
  if (marker != -1) rc = ClsAddMarker(marker, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CLSToolOp_t* feed = ClsLastFeedRecord(doc);
  // A last feed record of kind 1 stands in for the CUT move kind marker, which is then left out
  // here.
  const bool flaggedFeed = feed != nullptr && feed->type == CLS_REC_FEDRAT && feed->payload != nullptr &&
                           static_cast<const ClsFedrat_t*>(feed->payload)->kind == 1;
  if (!flaggedFeed) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (holders == nullptr) return ERR_OK;
  // Lives outside the holder loop, so an OFF still owed at the end of one holder can be paid by a
  // transition pass in a later one.
  bool offPending = false;
  TraceListListNode_t* holder = holders;
  do {
    int32_t lastCode = 0;
    TraceOwner held;  // the reversed copy of the last 203 or 204 pass
    TraceListNode_t* pass = holder->traces;
    if (pass != nullptr) {
      do {
        TraceListNode_t* next = TraceListNext(pass);
        // Both skip branches advance pass themselves, because continue jumps straight to the loop
        // test.
        if (pass->trace == nullptr || pass->trace->nodes == nullptr) {
          pass = next;
          continue;
        }
        // This works on the pass's own trace and may leave it null or empty, so the pointer is
        // checked and read again afterwards. A failure here only skips the pass; it does not stop
        // the output.
        if (TraceRemoveZeroSegments(&pass->trace) != ERR_OK || pass->trace == nullptr ||
            pass->trace->nodes == nullptr) {
          pass = next;
          continue;
        }
        const Trace_t* trace = pass->trace;
        Vec3_t start{}, tangent{};
        TraceEndTangent(0, trace, &start, &tangent);
        if (hasCurrent) {
          // Only the XY gap counts. From (10, 5, 3) to a start at (10, 5, 0) the distance is 0, so
          // the tool goes straight down without a retract; the drop of 3 is then weighed against
          // kPathOutputPlungeDrop.
          if (DistanceXY(start, current) > kPathOutputSamePoint) {
            rc = PathOutputRetractTransferEngage(&current, &direction, &start, &tangent, height, doc);
            if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
            // Forgets the last marker, so that the pass type is stated again after the link moves.
            lastCode = 0;
          } else {
            // Transition passes and steps down by more than the plunge limit reach the start under
            // the FEEDFACTOR_CUT move kind. The CUT kind is put back right after the GOTO, so it
            // covers this one step only. A step upwards gives a negative difference and does not
            // count as a plunge.
            if (pass->segmentCode == kPathOutputTransitionCode || current.z - start.z > kPathOutputPlungeDrop)
              rc = ClsAddMoveKindMarker(CLS_MOVE_FEEDFACTOR_CUT, doc);
            if (rc == ERR_OK) rc = AddGoto(start, doc);
            if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
          }
        }
        // CUT stands unless the lookup replaces it. Neighbouring passes with the same marker code
        // share one marker.
        int32_t code = CLS_MK_CUT;
        ClsMarkerFromPathCode(pass->segmentCode, &code);
        if (rc == ERR_OK && code != lastCode) rc = ClsAddMarker(code, doc);
        lastCode = code;
        const int32_t comp = pass->entryKind;
        if (rc == ERR_OK) rc = CutcomBefore(comp, doc);
        if (rc == ERR_OK && (comp == PATH_COMP_LEFT_RETURN || comp == PATH_COMP_RIGHT_RETURN)) {
          // The earlier copy is freed before its handle is filled again, so only the last RETURN
          // pass of the holder is retraced. A copy is reversed because the pass's own trace is
          // still to be written forwards below.
          RingDestroy(&held.trace);
          rc = TraceCopy(trace, &held.trace);
          if (rc == ERR_OK) RingReverse(held.trace);
        }
        if (rc == ERR_OK) rc = CutcomMoves(trace, doc);
        // Tested before offPending is set below, so a pass cannot end its own compensation. A
        // LEFT_TRANSITION pass followed by a transition pass gives CUTCOM LEFT, the first pass's
        // moves, the second pass's moves and then CUTCOM OFF.
        if (rc == ERR_OK && pass->segmentCode == kPathOutputTransitionCode && offPending) {
          rc = AddCutcom(u"OFF", doc);
          offPending = false;
        }
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (comp == PATH_COMP_LEFT_TRANSITION || comp == PATH_COMP_RIGHT_TRANSITION) offPending = true;
        // The end of this pass becomes the point and direction from which the next pass is linked.
        TraceEndTangent(1, trace, &current, &direction);
        if (traceCount != nullptr) ++*traceCount;
        hasCurrent = true;
        pass = next;
      } while (pass != holder->traces);
    }
    // After the holder's last pass the tool runs back along the kept pass with compensation still
    // on; only then is it switched off.
    if (held.trace != nullptr) {
      rc = PathOutputTraceMoves(held.trace, &current, &direction, doc);
      if (rc == ERR_OK) rc = AddCutcom(u"OFF", doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    holder = static_cast<TraceListListNode_t*>(holder->next);
  } while (holder != holders);
  return ERR_OK;
}

// Writes the pass lists of every node in the ring and then recurses into the children of its
// children. The level between is stepped over, its own lists unwritten. The marker is written once
// at the top, as the recursion passes -1. a, b and c are only handed down.
ErrorKind PathOutputTraceTree(int32_t marker, TraceNestNode_t* nodes, double height, int32_t a, int32_t b,
                              int32_t c, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (marker != -1) rc = ClsAddMarker(marker, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (nodes == nullptr) return ERR_OK;
  TraceNestNode_t* node = nodes;
  do {
    int32_t count = 0;
    rc = PathOutputTraceCutcom(-1, 0, height, node->traceLists, &count, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceNestNode_t* child = node->children;
    if (child != nullptr) {
      do {
        if (child->children != nullptr) {
          rc = PathOutputTraceTree(-1, child->children, height, a, b, c, doc);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        child = TraceNestNext(child);
      } while (child != node->children);
    }
    node = TraceNestNext(node);
  } while (node != nodes);
  return ERR_OK;
}

// Chooses the order for each top node by itself. A node without a boundary gets a marker and its
// own pass lists if its first list holds passes, and nothing otherwise.
ErrorKind PathOutputLevelRegions(int32_t a, double height, int32_t b, TraceNestNode_t** nodes, ClsDocument_t* doc) {
  if (nodes == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceNestNode_t* head = *nodes;
  if (head == nullptr) return ERR_OK;
  TraceNestNode_t* node = head;
  do {
    ErrorKind rc = ERR_OK;
    if (node->boundary != nullptr) {
      Vec3_t s0{}, s1{}, t{};
      TraceEndTangent(0, node->boundary, &s0, &t);
      bool childHigher = false;
      if (node->children != nullptr && node->children->boundary != nullptr) {
        TraceEndTangent(0, node->children->boundary, &s1, &t);
        // Compares the start heights of the node's boundary and its first child's only. With the
        // node at z 0 and the child at z 5 the child is higher, so the bottom-up walk writes it
        // first and the output goes from high to low. Equal heights, or no child boundary, give
        // the top-down walk.
        childHigher = s1.z > s0.z;
      }
      rc = childHigher ? PathOutputLevelTreeBottomUp(a, height, b, nullptr, node, doc)
                       : PathOutputLevelTreeTopDown(a, height, b, nullptr, node, doc);
    } else if (FirstListHoldsPasses(node)) {
      rc = ClsAddMarker(CLS_MK_ZLEVEL, doc);
      if (rc == ERR_OK) rc = LevelPassLists(height, node, doc);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceNestNext(node);
  } while (node != head);
  return ERR_OK;
}

// Parent before children: marker and boundary, then the node's pass lists under that same marker,
// then each child's whole subtree.
ErrorKind PathOutputLevelTreeTopDown(int32_t a, double height, int32_t b, TraceNestNode_t* /*parent*/,
                                     TraceNestNode_t* node, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr) return ERR_OK;
  ErrorKind rc = LevelOwnTrace(height, node, doc);
  if (rc == ERR_OK) rc = LevelPassLists(height, node, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* child = node->children;
  if (child == nullptr) return ERR_OK;
  do {
    rc = PathOutputLevelTreeTopDown(a, height, b, node, child, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    child = TraceNestNext(child);
  } while (child != node->children);
  return ERR_OK;
}

// The mirror image of the top-down walk: all subtrees first, then the node's pass lists, and its
// marker and boundary last.
ErrorKind PathOutputLevelTreeBottomUp(int32_t a, double height, int32_t b, TraceNestNode_t* /*parent*/,
                                      TraceNestNode_t* node, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  TraceNestNode_t* child = node->children;
  if (child != nullptr) {
    do {
      rc = PathOutputLevelTreeBottomUp(a, height, b, node, child, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      child = TraceNestNext(child);
    } while (child != node->children);
  }
  rc = LevelPassLists(height, node, doc);
  if (rc == ERR_OK) rc = LevelOwnTrace(height, node, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputLevelNodeTrace(int32_t /*a*/, int32_t /*b*/, double height, int32_t /*c*/, TraceNestNode_t* node,
                                   ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr) return ERR_OK;
  const ErrorKind rc = LevelOwnTrace(height, node, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputLevelNodeLists(TraceNestNode_t* node, double height, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr || !FirstListHoldsPasses(node)) return ERR_OK;
  ErrorKind rc = ClsAddMarker(CLS_MK_ZLEVEL, doc);
  if (rc == ERR_OK) rc = LevelPassLists(height, node, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes the innermost boundaries first and each node's own boundary after its children. current,
// linkState and direction are shared through the whole recursion, so each boundary is linked from
// where the one before it ended.
ErrorKind PathOutputNestAlternating(TraceNestNode_t* node, int32_t keepDirection, double distance,
                                    int32_t reversed, double height, TposResult_t* current, int32_t* linkState,
                                    Vec3_t* direction, ClsDocument_t* doc) {
  if (current == nullptr || linkState == nullptr || direction == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  int32_t childCount = 0;
  // Unless the direction is kept, it flips with each depth: reversed 0 at the root gives 1 for its
  // children and 0 for theirs. Siblings run the same way.
  const int32_t childReversed = keepDirection != 0 ? reversed : (reversed != 0 ? 0 : 1);
  TraceNestNode_t* child = node->children;
  if (child != nullptr) {
    do {
      ++childCount;
      rc = PathOutputNestAlternating(child, keepDirection, distance, childReversed, height, current, linkState,
                                     direction, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      child = TraceNestNext(child);
    } while (child != node->children);
  }
  Trace_t* trace = node->boundary;
  // A node without a boundary still has its children written, but leaves the link state as they
  // left it.
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  // Must come before the start is taken, so that the gap and the engage refer to the end where
  // cutting really begins.
  if (reversed != 0) RingReverse(trace);
  Vec3_t start{}, tangent{};
  TraceEndTangent(0, trace, &start, &tangent);
  // The first boundary written is not linked unless its node has more than one child. After that,
  // a gap up to the factor times distance is crossed directly as a cut, and a longer one gets a
  // retract, transfer and engage.
  if ((*linkState != PATH_LINK_NONE || childCount > 1) &&
      DistanceXY(current->toolPosition, start) > kPathOutputNestLinkFactor * distance) {
    rc = PathOutputRetractTransferEngage(&current->toolPosition, direction, &start, &tangent, height, doc);
  }
  if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
  if (rc == ERR_OK) rc = PathOutputTraceMoves(trace, &current->toolPosition, direction, doc);
  // Turns the caller's trace back to its own direction. It stands before the error check so that a
  // failed write does not leave the nest reversed.
  if (reversed != 0) RingReverse(trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *linkState = PATH_LINK_WRITTEN;
  return ERR_OK;
}
