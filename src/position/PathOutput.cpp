/*
 * Appends cutting passes to the end of a CL document, from traces or from lists of tool positions.
 * The trace writers find where the motion stands, call PathOutputRetractTransferEngage when the
 * next pass starts elsewhere, write a marker and hand the trace to PathOutputTraceMoves, which
 * returns the end point and direction the next link starts from. The position writers emit their
 * GOTOs themselves. PathOutputTrace, PathOutputTraceRing and PathOutputPositionArray read the
 * current point from the document; PathOutputTraceList and PathOutputPositionRing keep it in the
 * caller's variables, which must be carried unchanged from call to call.
 */
#include "position/PathOutput.h"

#include <cmath>

#include "base/cvArc.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "src\\PathOutput";
constexpr double kMmPerInch = 25.4;

// Leaves Z out, so a pass starting straight above or below the current point counts as a
// continuation and needs no link.
double DistanceXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double Distance3(const Vec3_t& a, const Vec3_t& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The unit vector from a to b, false when they are within kPathOutputZeroMove.
bool UnitStep(const Vec3_t& a, const Vec3_t& b, Vec3_t* out) {
  const double d = Distance3(a, b);
  // Written as a negated comparison so that a NaN distance is refused too. *out is untouched on
  // false, which lets callers keep their earlier direction.
  if (!(d > kPathOutputZeroMove)) return false;
  *out = Vec3_t{(b.x - a.x) / d, (b.y - a.y) / d, (b.z - a.z) / d};
  return true;
}

// The end of the document's motion; false when it has none.
bool DocumentEnd(const ClsDocument_t* doc, Vec3_t* point, Vec3_t* direction) {
  // A document holding only markers has records but no point to link from, so it counts as having
  // no motion. A failing end query below counts the same, and the callers then start without a
  // link.
  if (doc == nullptr || doc->records == nullptr || ClsLastMove(doc) == nullptr) return false;
  return ClsEndPointAndDirection(doc, nullptr, point, direction) == ERR_OK;
}

ErrorKind AddGoto(const Vec3_t& p, ClsDocument_t* doc) { return ClsAddGoto(&p, &TOOL_AXIS, doc); }


}  // namespace

int32_t PathOutputArcTooSmall(const Vec3_t* start, const Vec3_t* mid, const Vec3_t* end) {
  if (start == nullptr || mid == nullptr || end == nullptr) return 0;
  Vec3_t centre{}, normal{};
  // Points on a line have no centre and are reported as not too small; PathOutputTraceMoves then
  // deals with them when the circle builder refuses them.
  if (CvArcCentre3D(start, mid, end, &centre, &normal) != ERR_OK) return 0;
  // In an inch document the limit is 0.02 / 25.4, about 0.00079 inch.
  const double least = TolIsMetric() != 0 ? kPathOutputArcRadiusMinMm : kPathOutputArcRadiusMinMm / kMmPerInch;
  return Distance3(centre, *mid) <= least ? 1 : 0;
}

// The handles should hold null on entry: after an early failure the later ones are never written,
// and PathOutputLinkArraysFree would free whatever they still hold.
ErrorKind PathOutputLinkArraysCreate(Array_t** positions, Array_t** leadPoints, Array_t** entryLift,
                                     Array_t** exitLift) {
  if (positions == nullptr || leadPoints == nullptr || entryLift == nullptr || exitLift == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kPathOutputPositionsCapacity,
                             kPathOutputPositionsCapacity, positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Array_t** leads[3] = {leadPoints, entryLift, exitLift};
  for (Array_t** a : leads) {
    rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kPathOutputLeadCapacity, kPathOutputLeadCapacity, a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Clearing each handle makes a second call harmless, and lets the call follow a creation that
// stopped halfway.
void PathOutputLinkArraysFree(Array_t** positions, Array_t** leadPoints, Array_t** entryLift, Array_t** exitLift) {
  Array_t** order[4] = {entryLift, leadPoints, exitLift, positions};
  for (Array_t** a : order) {
    if (a == nullptr) continue;
    if (*a != nullptr) ArrayFree(*a);
    *a = nullptr;
  }
}

// For example, from (0, 0, -5) to (10, 0, -5) at height 20 gives RETRACT (0, 0, 20), TRANSFER (10,
// 0, 20), ENGAGE (10, 0, -5). The caller must choose a height that clears both points and whatever
// lies between them.
ErrorKind PathOutputRetractTransferEngage(const Vec3_t* from, const Vec3_t* /*fromDirection*/, const Vec3_t* to,
                                          const Vec3_t* /*toDirection*/, double height, ClsDocument_t* doc) {
  if (from == nullptr || to == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Measured in 3D: two points at the same XY but different depths still get all three moves,
  // unless the caller has tested XY first.
  if (Distance3(*from, *to) <= kPathOutputSamePoint) return ERR_OK;
  const Vec3_t up{from->x, from->y, height};
  const Vec3_t over{to->x, to->y, height};
  ErrorKind rc = ClsAddMove(CLS_MOVE_RETRACT, &up, &TOOL_AXIS, doc);
  if (rc == ERR_OK) rc = ClsAddMove(CLS_MOVE_TRANSFER, &over, &TOOL_AXIS, doc);
  if (rc == ERR_OK) rc = ClsAddMove(CLS_MOVE_ENGAGE, to, &TOOL_AXIS, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Each segment writes its start but leaves its end to the next segment's start or to the closing
// GOTO, so joints are not doubled: lines A-B and B-C give GOTO A, GOTO B, GOTO C.
ErrorKind PathOutputTraceMoves(const Trace_t* trace, Vec3_t* current, Vec3_t* direction, ClsDocument_t* doc) {
  if (trace == nullptr) return ErrorFail(ERR_PATH_OUTPUT_NO_TRACE, kSrc);
  if (current == nullptr || direction == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg;
  ErrorKind rc = ERR_OK;
  while (TraceNextSegment(trace, &cursor, &seg) != 0) {
    const Vec3_t start = TraceVertexPos(seg.vertex[0]);
    rc = AddGoto(start, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (seg.kind == TRACE_SEG_ARC || seg.kind == TRACE_SEG_ARC2) {
      const Vec3_t mid = TraceVertexPos(seg.vertex[1]);
      const Vec3_t third = TraceVertexPos(seg.vertex[2]);
      const int32_t arcFlag = TraceSegmentArcFlag(&seg);
      if (PathOutputArcTooSmall(&start, &mid, &third) != 0) {
        // The straight moves through the arc's points; the move to its end
        // is the next segment's start (or the trace's last point).
        rc = AddGoto(mid, doc);
        // In a full circle (flag 0) the third point is just another point on the way round, so it
        // needs its own GOTO. In an open arc it is the end, which is written later.
        if (rc == ERR_OK && arcFlag == 0) rc = AddGoto(third, doc);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        Vec3_t step{};
        // The chord from the arc point to the end stands in for the end tangent; a full circle
        // this small keeps the earlier direction.
        if (arcFlag != 0 && UnitStep(mid, third, &step)) *direction = step;
        *current = TraceVertexPos(TraceSegmentEnd(&seg));
        continue;
      }
      rc = arcFlag != 0 ? ClsAddCircle(&start, &mid, &third, doc) : ClsAddFullCircle(&start, &mid, &third, doc);
      // Only an open arc falls back to lines; a full circle the builder refuses returns its error
      // below.
      if ((rc == ERR_DEGENERATE || rc == ERR_NO_INTERSECTION) && arcFlag != 0 &&
          Distance3(start, third) > kPathOutputSamePoint) {
        // Three points on one line make no circle (the builder says
        // degenerate or no centre): the line through the arc point.
        // Coincident ends stay refused.
        rc = AddGoto(mid, doc);
        Vec3_t step{};
        if (rc == ERR_OK && UnitStep(start, third, &step)) *direction = step;
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        *current = TraceVertexPos(TraceSegmentEnd(&seg));
        continue;
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      Vec3_t endPoint{}, tangent{};
      // Fraction 1.0 asks for the tangent at the arc's end. A failure here is not returned: the
      // direction keeps its earlier value and rc is overwritten by the next GOTO. The computed end
      // point is dropped in favour of the trace's own vertex.
      rc = CvArcPointAtFraction3D(arcFlag, &start, &mid, &third, 1.0, &endPoint, &tangent);
      if (rc == ERR_OK && VecNormalize(&tangent) == ERR_OK) *direction = tangent;
      *current = TraceVertexPos(TraceSegmentEnd(&seg));
    } else if (seg.kind == TRACE_SEG_LINE) {
      const Vec3_t end = TraceVertexPos(seg.vertex[1]);
      Vec3_t step{};
      if (UnitStep(start, end, &step)) {
        *direction = step;
        *current = end;
      } else {
        *current = start;
      }
    } else {
      *current = start;
    }
  }
  // Writes the end that the last segment left open. For a trace that yields no segments this is
  // the point the caller passed in.
  rc = AddGoto(*current, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputTrace(double height, const Trace_t* trace, ClsDocument_t* doc) {
  if (trace == nullptr) return ErrorFail(ERR_PATH_OUTPUT_NO_TRACE, kSrc);
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t current{}, direction{};
  ErrorKind rc = ERR_OK;
  if (!DocumentEnd(doc, &current, &direction)) {
    rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
  } else {
    Vec3_t start{}, tangent{};
    TraceEndTangent(0, trace, &start, &tangent);
    // At the same XY no link is written, and the first GOTO of the trace makes the step in Z.
    if (DistanceXY(start, current) > kPathOutputSamePoint) {
      rc = PathOutputRetractTransferEngage(&current, &direction, &start, &tangent, height, doc);
      if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
    }
  }
  if (rc == ERR_OK) rc = PathOutputTraceMoves(trace, &current, &direction, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputTraceRing(double height, const TraceListNode_t* passes, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (passes == nullptr) return ERR_OK;
  Vec3_t current{}, direction{};
  // The document is asked only once; after the first pass, current and direction come from
  // PathOutputTraceMoves.
  bool hasMotion = DocumentEnd(doc, &current, &direction);
  const TraceListNode_t* node = passes;
  do {
    if (node->trace == nullptr) return ErrorFail(ERR_PATH_OUTPUT_NO_TRACE, kSrc);
    Vec3_t start{}, tangent{};
    TraceEndTangent(0, node->trace, &start, &tangent);
    ErrorKind rc = ERR_OK;
    if (hasMotion) {
      if (DistanceXY(start, current) > kPathOutputSamePoint) {
        rc = PathOutputRetractTransferEngage(&current, &direction, &start, &tangent, height, doc);
        if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
      }
    } else if (ClsLastMoveKind(doc) != CLS_MOVE_CUT) {
      // Skipped when the last move kind is already CUT, so the marker is not doubled.
      rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
    }
    // Preset so that CUT stands if the path code lookup leaves the marker alone.
    int32_t marker = CLS_MK_CUT;
    ClsMarkerFromPathCode(node->segmentCode, &marker);
    if (rc == ERR_OK) rc = ClsAddMarker(marker, doc);
    if (rc == ERR_OK) rc = PathOutputTraceMoves(node->trace, &current, &direction, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    hasMotion = true;
    node = TraceListNext(node);
  } while (node != passes);
  return ERR_OK;
}

ErrorKind PathOutputTraceList(const TraceListNode_t* passes, double height, TposResult_t* current,
                              int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc) {
  if (current == nullptr || linkState == nullptr || direction == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (passes == nullptr) return ERR_OK;
  const TraceListNode_t* node = passes;
  do {
    if (node->trace == nullptr) return ErrorFail(ERR_PATH_OUTPUT_NO_TRACE, kSrc);
    ErrorKind rc = ERR_OK;
    // PATH_LINK_WRITTEN also passes without a link, but only for the first pass of a call, since
    // the state is set to PATH_LINK_NEEDED after each one.
    if (*linkState == PATH_LINK_NEEDED) {
      Vec3_t start{}, tangent{};
      TraceEndTangent(0, node->trace, &start, &tangent);
      // No XY test comes first, so unlike in PathOutputTrace a pass starting straight below the
      // last end is entered through the height.
      rc = PathOutputRetractTransferEngage(&current->toolPosition, direction, &start, &tangent, height, doc);
    } else if (*linkState == PATH_LINK_NONE) {
      *linkState = PATH_LINK_WRITTEN;
    }
    if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
    if (rc == ERR_OK) rc = PathOutputTraceMoves(node->trace, &current->toolPosition, direction, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *linkState = PATH_LINK_NEEDED;
    node = TraceListNext(node);
  } while (node != passes);
  return ERR_OK;
}

// With *state 0 the caller must supply a real position in *last, because it is used without a
// validity check. Invalid positions leave *last alone, so a later link starts from the last valid
// one.
ErrorKind PathOutputPositionRing(double height, TposResult_t* last, int32_t* state, Vec3_t* direction,
                                 const Ring_t* positions, ClsDocument_t* doc) {
  if (last == nullptr || state == nullptr || direction == nullptr || doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (positions == nullptr || positions->nodes == nullptr) return ERR_OK;
  if (positions->payloadSize < static_cast<int32_t>(sizeof(TposResult_t))) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RingNode_t* n = positions->nodes;
  do {
    const auto* pos = static_cast<const TposResult_t*>(n->payload);
    // Advanced before the validity test, because continue jumps to the loop condition; otherwise
    // an invalid position would loop forever.
    n = RingNodeNext(n);
    if (!TposIsValid(pos)) {
      *state = 1;
      continue;
    }
    const Vec3_t& to = pos->toolPosition;
    ErrorKind rc = ERR_OK;
    if (*state == 1) {
      if (TposIsValid(last)) {
        const Vec3_t& from = last->toolPosition;
        if (DistanceXY(from, to) <= kPathOutputZeroMove) {
          rc = AddGoto(to, doc);
        } else if (Distance3(from, to) > kPathOutputZeroMove) {
          rc = PathOutputRetractTransferEngage(&from, direction, &to, direction, height, doc);
        }
      }
      if (rc == ERR_OK) rc = ClsAddMoveKindMarker(CLS_MOVE_CUT, doc);
      // Repeats the point under the CUT marker, since the approach to it was written before the
      // marker.
      if (rc == ERR_OK) rc = AddGoto(to, doc);
    } else if (*state == 0) {
      Vec3_t step{};
      // A position equal to the previous one writes no GOTO and keeps the direction.
      if (UnitStep(last->toolPosition, to, &step)) {
        *direction = step;
        rc = AddGoto(to, doc);
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *last = *pos;
    *state = 0;
  } while (n != positions->nodes);
  return ERR_OK;
}

ErrorKind PathOutputPositionArray(double distance, int32_t marker, double height, int32_t* markerState,
                                  const Array_t* positions, ClsDocument_t* doc) {
  if (markerState == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (positions == nullptr) return ERR_OK;
  if (positions->elemSize < static_cast<int>(sizeof(TposResult_t))) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Starts as a gap so that the first valid position is also measured against the document's last
  // move.
  bool gap = true;
  const int count = ArrayCount(positions);
  for (int i = 0; i < count; ++i) {
    const auto* pos = static_cast<const TposResult_t*>(ArrayAt(positions, i));
    if (!TposIsValid(pos)) {
      gap = true;
      continue;
    }
    const Vec3_t& to = pos->toolPosition;
    ErrorKind rc = ERR_OK;
    if (gap) {
      const CLSToolOp_t* lastMove = ClsLastMove(doc);
      // With a step distance of 5 the limit is 0.5: a jump of 0.4 is crossed by a plain GOTO, one
      // of 0.6 gets a link. A document without a move gets no link.
      if (lastMove != nullptr && DistanceXY(*ClsMovePoint(lastMove), to) > kPathOutputGapShare * distance) {
        // Copied before linking, because lastMove refers to a record of the document the link
        // appends to.
        const Vec3_t from = *ClsMovePoint(lastMove);
        rc = PathOutputRetractTransferEngage(&from, nullptr, &to, nullptr, height, doc);
        *markerState = ClsLastMarkerCode(doc);
      }
    }
    // After a link the state was read back from the document, so the marker is written again if
    // the link's moves changed it.
    if (rc == ERR_OK && *markerState != marker) rc = ClsAddMarker(marker, doc);
    if (rc == ERR_OK) rc = AddGoto(to, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *markerState = marker;
    gap = false;
  }
  return ERR_OK;
}
