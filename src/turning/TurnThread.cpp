/*
 * Builds straight passes parallel to x, one for each trace of a list, and brings single passes
 * into their place and shape in a thread. The axial builder projects the line's two ends onto each
 * trace to learn which way that trace runs, picks the offset side from that and appends to the
 * caller's list. The other operations each take one pass and the turning block, share no state and
 * do not call one another. Taper and pull-out read the pass direction from its first and last
 * vertex, so vertex order matters to them.
 */
#include "turning/TurnThread.h"

#include <cmath>

#include "base/bslist.h"
#include "base/geomath.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/traceTransform.h"
#include "turning/TurnLocate.h"
#include "turning/TurnOffset.h"

namespace {

const char kSrc[] = "src/TurnThread";

// Offsets of a pass line are simplified at this.
constexpr double kAxialSimplify = 1e-6;
// A pass direction shorter than this has none.
constexpr double kNoDirection = 1e-12;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Infeed, taper and pull-out all take the sign of their y move from the side, so a side without
// such a sign has to be turned away.
bool KnownThreadSide(int32_t side) { return side == TURN_SIDE_OUTSIDE || side == TURN_SIDE_INSIDE; }

// The arc length along the trace to the projection of the point.
ErrorKind ArcLengthTo(Trace_t* trace, const Vec3_t& p, double* arcLength) {
  TracePosition_t position{};
  position.x = p.x;
  position.y = p.y;
  const ErrorKind rc = TurnProjectPoint(trace, &position, nullptr, arcLength);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The pass line offset by the distance to the side, simplified and cleared
// of zero-length segments, appended to *out; ERR_FAILED when no offset
// results.
ErrorKind AppendOffsets(int32_t side, double distance, double tolerance, const Trace_t* line,
                        TraceListNode_t** out) {
  // The offsets stay in this local owner until each one is cleaned, so a failure part way appends
  // nothing to *out.
  TraceListOwner results;
  ErrorKind rc = TurnOffsetClosed(side, 0, distance, 0.0, nullptr, tolerance, nullptr, line, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceListNode_t* n = results.list;
  do {
    rc = TraceRemoveVertices(kAxialSimplify, nullptr, nullptr, n->trace);
    if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != results.list);
  // Release gives up ownership as the nodes join *out; otherwise both lists would free them.
  BsListAppendListTyped(results.Release(), out);
  return ERR_OK;
}

// The first and last vertex of a pass; false for a pass without vertices.
bool PassEnds(const Trace_t* pass, Vec3_t* s, Vec3_t* e) {
  if (pass == nullptr || pass->nodes == nullptr) return false;
  *s = TraceVertexPos(TraceFirstVertex(pass));
  *e = TraceVertexPos(TraceLastVertex(pass));
  return true;
}

}  // namespace

ErrorKind TurnAxialLines(int32_t radiusMode, const void* unused, int32_t side, int32_t direction, double tolerance,
                         double depth, double allowance, double length, const double* startX, double radiusOne,
                         double radiusZero, TraceListNode_t* list, TraceListNode_t** out) {
  (void)unused;
  if (list == nullptr || startX == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double x0 = *startX;
  // The sum is tested as well as its terms, because two finite values can add up to infinity.
  if (!std::isfinite(tolerance) || !std::isfinite(depth) || !std::isfinite(allowance) ||
      !std::isfinite(depth + allowance) || !std::isfinite(length) || !std::isfinite(x0) ||
      !std::isfinite(radiusOne) || !std::isfinite(radiusZero)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double distance = depth + allowance;
  // With *startX = 10 and length = 4, direction -1 ends the line at x = 6 and direction 1 at x =
  // 14.
  const double x1 = direction == -1 ? x0 - length : direction == 1 ? x0 + length : x0;
  // The line of the node before, for a radiusMode that names no radius.
  Vec3_t a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
  TraceListNode_t* node = list;
  do {
    if (radiusMode == 0 || radiusMode == 1) {
      const double y = radiusMode == 0 ? radiusZero : radiusOne;
      a = Vec3_t{x0, y, 0.0};
      b = Vec3_t{x1, y, 0.0};
    }
    {
      TraceOwner clean;
      ErrorKind rc = TraceRemoveSelfLoops(node->trace, &clean.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The two arc lengths are comparable because both are measured on the same cleaned trace.
      // Since side is changed for the rest of the walk, two opposed traces in a row starting from
      // side 1 give 0 and then 1 again.
      double along0 = 0.0, along1 = 0.0;
      rc = ArcLengthTo(clean.trace, a, &along0);
      if (rc == ERR_OK) rc = ArcLengthTo(clean.trace, b, &along1);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // A trace running against the line puts the material on the other
      // side of it.
      if (along0 > along1) side = side != 0 ? 0 : 1;
    }
    TraceOwner line;
    ErrorKind rc = TraceLineCreate(&a, &b, &line.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (line.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    if (distance > kTurnAxialNoOffset) {
      rc = AppendOffsets(side, distance, tolerance, line.trace, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    } else {
      // The owner lets go of the line only after the append has succeeded, so a failed append
      // still frees it.
      rc = TraceListAppend(line.trace, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      line.Release();
    }
    node = TraceListNext(node);
  } while (node != list);
  return ERR_OK;
}

ErrorKind TurnThreadInfeed(int32_t passIndex, int32_t passCount, double passDepth, double previousDepth,
                           const MopTurnParams_t* params, Trace_t* pass) {
  if (pass == nullptr) return ERR_OK;
  if (params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(passDepth) || !std::isfinite(previousDepth) || !std::isfinite(params->threadAngle) ||
      !std::isfinite(params->threadDepth)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!KnownThreadSide(params->side)) return ERR_FAILED;
  // For a threadAngle of 60 and a threadDepth of 1.0, a pass 0.4 deep has e = tan(30 degrees) =
  // 0.577, r = 0.6 and h = 0.346. Outside, infeedType 1 then moves the pass by (-0.346, 0.6).
  const double e = std::tan(params->threadAngle / 2.0 * kDegree);
  const double r = params->threadDepth - passDepth;
  const double h = e * r;
  double dx = 0.0;
  if (params->infeedType == 1) {
    dx = -h;
  } else if (params->infeedType == 2) {
    dx = h;
  } else if (params->infeedType == 3 && params->side == TURN_SIDE_OUTSIDE && passIndex % 2 != 0) {
    // As passes deepen the shift is negative: with e = 0.577, going from depth 0.2 to 0.4 gives
    // -0.115. With passCount 5, pass 3 is shifted but pass 5 is not.
    const bool lastOfOdd = passCount % 2 != 0 && passIndex == passCount;
    dx = lastOfOdd ? 0.0 : e * (previousDepth - passDepth);
  }
  const Vec3_t move{dx, params->side == TURN_SIDE_OUTSIDE ? r : -r, 0.0};
  // Finite inputs can still overflow in the products above, so the move is tested while the pass
  // is unchanged.
  if (!std::isfinite(move.x) || !std::isfinite(move.y)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceTranslate(pass, &move);
  return ERR_OK;
}

ErrorKind TurnThreadTaper(const MopTurnParams_t* params, Trace_t* pass) {
  if (pass == nullptr) return ERR_OK;
  if (params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(params->taperAngle) || !std::isfinite(params->threadLength)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t s{}, e{};
  if (!PassEnds(pass, &s, &e)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t d = geo::Sub(e, s);
  const double n = geo::Len(d);
  // Written as a negated comparison so that a NaN length, from vertices that are not finite, is
  // refused too.
  if (!(n > kNoDirection)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The axis v x (0, 1, 0): +z for a pass towards +x, -z towards -x, so
  // that the end turns towards +y either way.
  Vec3_t axis = geo::Cross(geo::Scale(d, 1.0 / n), Vec3_t{0.0, 1.0, 0.0});
  // For a pass in the plane this length is the share of its direction that lies along x, so it
  // drops to 0 for a pass straight across the axis. The axis is scaled back to unit length for
  // sloping passes.
  const double k = geo::Len(axis);
  if (!(k > kNoDirection)) return ErrorFail(ERR_BAD_ARG, kSrc);
  axis = geo::Scale(axis, 1.0 / k);
  const double angle = params->taperAngle * kDegree;
  // Computed before the rotation so that a value that is not finite leaves the pass untouched.
  // With taperAngle 3 and threadLength 20, m is 1.048. Outside, the start drops by 1.048, while
  // the end of a pass 20 long rises by 1.047 in the rotation and so comes back to about its old
  // radius.
  const double m = std::tan(angle) * params->threadLength;
  if (!std::isfinite(m)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceRotate(pass, &s, &axis, angle);
  if (!KnownThreadSide(params->side)) return ERR_FAILED;
  const Vec3_t move{0.0, params->side == TURN_SIDE_OUTSIDE ? -m : m, 0.0};
  TraceTranslate(pass, &move);
  return ERR_OK;
}

ErrorKind TurnThreadPullOut(const MopTurnParams_t* params, const Trace_t* line, Trace_t** out) {
  if (line == nullptr) return ERR_OK;
  if (params == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double length = params->threadLength, pullOut = params->pullOut, depth = params->threadDepth;
  if (!std::isfinite(length) || !std::isfinite(pullOut) || !std::isfinite(depth) || pullOut < 0.0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = ERR_OK;
  // No room is left for a straight stretch before the pull-out. This case is settled before the
  // side is looked at, so the copy is made for any side.
  if (pullOut >= length) {
    rc = TraceCopy(line, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (!KnownThreadSide(params->side)) return ERR_FAILED;
  Vec3_t s{}, e{};
  if (!PassEnds(line, &s, &e)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double n = geo::Len(geo::Sub(e, s));
  if (!(n > kNoDirection)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t u = geo::Scale(geo::Sub(e, s), 1.0 / n);
  // The axial sign comes from threadDirection and not from u, so the two must agree for the
  // pull-out to carry on the way the line runs.
  const double p = params->threadDirection == -1 ? -pullOut : pullOut;
  const double d = params->side == TURN_SIDE_OUTSIDE ? depth : -depth;
  // Measured from the start by threadLength, not by the line's own length. Outside, with
  // threadLength 20, pullOut 2, threadDepth 1, threadDirection -1 and a line from (0, 10) to (-20,
  // 10), q is (-18, 10) and the end is (-20, 11). A pullOut of 0 makes the last segment run
  // straight out along y.
  const Vec3_t q = geo::AddScaled(s, u, length - pullOut);
  const Vec3_t end = geo::Add(q, Vec3_t{p, d, 0.0});
  TraceOwner result;
  rc = TraceCreateLike(line, &result.trace);
  // The check at the top of the loop also covers a failed TraceCreateLike, so no vertex is added
  // to a trace that was not made.
  for (const Vec3_t& point : {s, q, end}) {
    if (rc != ERR_OK) break;
    TraceVertex_t v{};
    TraceVertexSetPos(&v, point);
    rc = TraceAddVertex(result.trace, &v);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = result.Release();
  return ERR_OK;
}
