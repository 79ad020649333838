/*
 * Decides whether straight moves and traces keep clear of the part, and which of two opposite
 * directions is freer. Each query projects one segment at a time through a shared helper, which
 * refills the context's sink array with positions, and then reads tool heights from that array.
 * The blocking tests start from "blocked" and turn to clear only after the last segment has
 * passed, so an early return keeps the cautious answer. The probes compare the last valid heights
 * of two short opposite segments. The sink array is overwritten by each projection, so results
 * must be read before the next one.
 */
#include "position/PathOutputClearance.h"

#include <cfloat>
#include <cmath>

#include "position/PathOutput.h"
#include "trace/displayHooks.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"

namespace {

constexpr const char* kSrc = "src\\PathOutput";

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }
bool Finite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Has to pass before Margin or any tolerance is read, since those go through setup without a check
// of their own.
bool Usable(const ProjContext_t* c) { return c != nullptr && c->setup != nullptr; }

// With inside and outside tolerances of 0.03 each, the margin is 2 x 0.06 = 0.12.
double Margin(const ProjContext_t* c) { return kPathOutputMarginFactor * (c->setup->insideTol + c->setup->outsideTol); }

// Sets the segment a -> b (both rounded in place) and projects it into the
// context's sink array.
ErrorKind Project(ProjContext_t* c, Array_t* positions, Vec3_t* a, Vec3_t* b) {
  // Clearing comes first so that the positions read afterwards belong to this segment alone; a
  // failed step stops the ones after it.
  ErrorKind rc = positions != nullptr ? ArrayClear(positions) : ERR_OK;
  if (rc == ERR_OK) rc = ProjContextSetSegment(a, b, c);
  if (rc == ERR_OK) rc = ProjContextProject(c);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// What a segment test ignores and allows.
struct Rule {
  const Vec3_t* near = nullptr;  // positions within nearRadius of it are ignored
  double nearRadius = 0;
  double allowance = 0;  // above the path
};

// blocked 1 when a valid position of the projected segment A -> B lies more
// than the allowance above the straight line between them.
ErrorKind SegmentBlocked(ProjContext_t* c, Array_t* positions, Vec3_t* A, Vec3_t* B, const Rule& rule,
                         int32_t* blocked) {
  *blocked = 0;
  // A and B come back rounded, so the length and line heights below are taken from the same points
  // that were projected.
  const ErrorKind rc = Project(c, positions, A, B);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double L = DistXY(*A, *B);
  for (int k = 0; k < ArrayCount(positions); ++k) {
    const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    if (!TposIsValid(r)) continue;
    if (rule.near != nullptr && DistXY(r->pathPoint, *rule.near) <= rule.nearRadius) continue;
    const double d = DistXY(r->pathPoint, *A);
    // Height of the line beside the position, by its XY distance from A: with A.z 0, B.z 10, L 10
    // and d 4 it is 4, so an allowance of 0.5 lets the tool reach 4.5. Rounding can bring A and B
    // together in XY, and then the higher end is used instead of dividing by zero.
    const double h = L > 0.0 ? A->z + d / L * (B->z - A->z) : std::fmax(A->z, B->z);
    if (r->toolPosition.z > h + rule.allowance) {
      *blocked = 1;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// The segment test over every segment of the trace (its polyline when it has
// arcs), the vertices rounded in place.
ErrorKind TraceSegmentsBlocked(Trace_t* trace, ProjContext_t* c, Array_t* positions, const Rule& rule,
                               int32_t* blocked) {
  TraceOwner flat;
  Trace_t* t = trace;
  // Arcs are replaced by chords within the margin because the test knows only straight segments.
  // The rounded points are then written to the polyline's vertices.
  if (TraceArcSegmentCount(trace) > 0) {
    const ErrorKind rc = TraceToPolyline(Margin(c), trace, &flat.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    t = flat.trace;
  }
  RingNode_t* cursor = nullptr;
  TraceSegment_t s;
  while (TraceNextSegment(t, &cursor, &s) != 0) {
    TraceVertex_t* v0 = s.vertex[0];
    TraceVertex_t* v1 = TraceSegmentEnd(&s);
    if (v0 == nullptr || v1 == nullptr) continue;
    Vec3_t A{v0->x, v0->y, v0->z}, B{v1->x, v1->y, v1->z};
    if (!Finite(A) || !Finite(B)) return ERR_OK;  // no clear path through such a point
    if (!(std::hypot(B.x - A.x, B.y - A.y) >= kPathOutputMinLinkLength)) continue;
    // A local result is needed because SegmentBlocked starts by setting its output to 0; passing
    // blocked itself would lose the preset 1 if the projection failed.
    int32_t b = 0;
    const ErrorKind rc = SegmentBlocked(c, positions, &A, &B, rule, &b);
    // Written back before rc is looked at, so the vertices take the rounded values even when the
    // segment failed.
    v0->x = A.x, v0->y = A.y, v0->z = A.z;
    v1->x = B.x, v1->y = B.y, v1->z = B.z;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (b != 0) return ERR_OK;
  }
  *blocked = 0;
  return ERR_OK;
}

// The tool height of the last position and of the last valid one (searching
// backwards), with the query and contact points of the latter.
struct Probe {
  double last = -DBL_MAX;
  // -DBL_MAX stands for "no valid position". It is below any real height, so a probe that finds
  // nothing counts as the freer one.
  double lastValid = -DBL_MAX;
  bool lastIsValid = false;
  Vec3_t query{0, 0, 0}, contact{0, 0, 0};
};

Probe ReadProbe(const Array_t* positions) {
  Probe p;
  const int n = ArrayCount(positions);
  if (n > 0) {
    const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, n - 1));
    p.lastIsValid = TposIsValid(r) != 0;
    if (p.lastIsValid) p.last = r->toolPosition.z;
  }
  // The valid position found here may come before the last entry; lastIsValid tells the two cases
  // apart when heights tie.
  for (int k = n - 1; k >= 0; --k) {
    const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    if (!TposIsValid(r)) continue;
    p.lastValid = r->toolPosition.z;
    p.query = r->pathPoint;
    p.contact = r->contactPoint;
    break;
  }
  return p;
}

ErrorKind ProbeAlong(ProjContext_t* c, Array_t* positions, const Vec3_t& from, const Vec3_t& step, Probe* out) {
  // Projecting rounds its points in place, so copies are used and the caller's point keeps its
  // exact value for the opposite probe.
  Vec3_t a = from;
  Vec3_t b{from.x + step.x, from.y + step.y, from.z + step.z};
  const ErrorKind rc = Project(c, positions, &a, &b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = ReadProbe(positions);
  return ERR_OK;
}

// The XY vector from the probe's query point to its contact point, dotted with v.
double ContactSide(const Probe& p, const Vec3_t& v) {
  // Negative when the contact lies on the opposite side of the query point from v.
  return (p.contact.x - p.query.x) * v.x + (p.contact.y - p.query.y) * v.y;
}

}  // namespace

ErrorKind PathOutputLinkBlocked(int32_t ignoreNearStart, Array_t* points, ProjContext_t* context, Array_t* positions,
                                int32_t* blocked) {
  if (blocked == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *blocked = 1;
  // Answered before the context is checked, so an empty list is "blocked" and not an error, even
  // without a context.
  if (points == nullptr || ArrayCount(points) == 0) return ERR_OK;
  if (!Usable(context) || positions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Rule rule;
  const double m = Margin(context);
  rule.allowance = m;
  auto* first = static_cast<Vec3_t*>(ArrayAt(points, 0));
  if (ignoreNearStart != 0) {
    // Points at the list element itself, so the reference follows when the first segment rounds
    // that point.
    rule.near = first;
    rule.nearRadius = m;
  }
  // A list of one point has no segment and comes out clear.
  for (int k = 0; k + 1 < ArrayCount(points); ++k) {
    auto* A = static_cast<Vec3_t*>(ArrayAt(points, k));
    auto* B = static_cast<Vec3_t*>(ArrayAt(points, k + 1));
    if (!Finite(*A) || !Finite(*B)) return ERR_OK;  // no clear path through such a point
    if (!(DistXY(*A, *B) >= kPathOutputMinLinkLength)) continue;
    int32_t b = 0;
    const ErrorKind rc = SegmentBlocked(context, positions, A, B, rule, &b);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (b != 0) return ERR_OK;
  }
  *blocked = 0;
  return ERR_OK;
}

ErrorKind PathOutputTraceBlocked(Trace_t* trace, ProjContext_t* context, Array_t* positions, int32_t* blocked) {
  if (blocked == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *blocked = 1;
  if (trace == nullptr) return ERR_OK;
  if (!Usable(context) || positions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Rule rule;
  rule.allowance = Margin(context);
  const ErrorKind rc = TraceSegmentsBlocked(trace, context, positions, rule, blocked);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathOutputTraceBlockedAwayFromEnd(int32_t atStart, Trace_t* trace, ProjContext_t* context,
                                            Array_t* positions, int32_t* blocked) {
  if (blocked == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *blocked = 1;
  if (trace == nullptr) return ERR_OK;
  if (!Usable(context) || positions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t reference{0, 0, 0}, tangent{0, 0, 0};
  // The first argument selects the end, 0 for the start and 1 for the end; of the two results only
  // the point is used here.
  ErrorKind rc = TraceEndTangent(atStart != 0 ? 0 : 1, trace, &reference, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double m = Margin(context);
  Rule rule;
  rule.near = &reference;
  // For a margin of 0.12 this ignores positions within 0.36 of the reference and allows 0.24 above
  // the path.
  rule.nearRadius = kPathOutputAwayNear * m;
  rule.allowance = kPathOutputAwayAllowance * m;
  rc = TraceSegmentsBlocked(trace, context, positions, rule, blocked);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathOutputHighestAlongSegment(Vec3_t* start, Vec3_t* end, const void* /*a*/, ProjContext_t* context,
                                        const void* /*b*/, const void* /*c*/, double* highest) {
  if (start == nullptr || end == nullptr || highest == nullptr || !Usable(context))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *highest = -DBL_MAX;
  // The positions come from the context's own sink, which must hold TposResult_t entries. Without
  // a sink the projection still runs and the result stays -DBL_MAX.
  auto* positions = static_cast<Array_t*>(context->sinkData);
  const ErrorKind rc = Project(context, positions, start, end);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int k = 0; positions != nullptr && k < ArrayCount(positions); ++k) {
    const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    if (TposIsValid(r) && r->toolPosition.z > *highest) *highest = r->toolPosition.z;
  }
  return ERR_OK;
}

ErrorKind PathOutputProbeDirection(const Vec3_t* point, const Vec3_t* /*a*/, ProjContext_t* context,
                                   Array_t* positions, Vec3_t* direction) {
  if (point == nullptr || direction == nullptr || !Usable(context) || positions == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Tolerances of 0.03 and 0.05 give 5 x 0.08 / 2 = 0.2. The direction is not normalised, so its
  // length scales the reach.
  const double reach = kPathOutputProbeReach * (context->setup->insideTol + context->setup->outsideTol) / 2.0;
  const Vec3_t step{reach * direction->x, reach * direction->y, reach * direction->z};
  Probe ahead, behind;
  ErrorKind rc = ProbeAlong(context, positions, *point, step, &ahead);
  if (rc == ERR_OK) rc = ProbeAlong(context, positions, *point, Vec3_t{-step.x, -step.y, -step.z}, &behind);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool reverse = false;
  // Two probes without a valid position also differ by 0; the second condition sends them to the
  // plain comparison, which keeps the direction.
  if (std::fabs(ahead.lastValid - behind.lastValid) <= kPathOutputProbeTie && ahead.lastValid != -DBL_MAX) {
    // At equal heights, the way whose probe ends on an invalid position is preferred.
    if (ahead.lastIsValid && !behind.lastIsValid) {
      reverse = true;
    } else if (!ahead.lastIsValid && behind.lastIsValid) {
      reverse = false;
    } else {
      reverse = ContactSide(ahead, *direction) < 0.0;
    }
  } else {
    reverse = ahead.lastValid > behind.lastValid;
  }
  if (reverse) *direction = Vec3_t{-direction->x, -direction->y, -direction->z};
  return ERR_OK;
}

ErrorKind PathOutputProbeSide(const Vec3_t* P, const Vec3_t* D, ProjContext_t* context, Array_t* positions,
                              int32_t* side) {
  if (side != nullptr) *side = 0;
  if (P == nullptr || D == nullptr || side == nullptr || !Usable(context) || positions == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // TOOL_AXIS x D, not normalised.
  const Vec3_t L{TOOL_AXIS.y * D->z - TOOL_AXIS.z * D->y, TOOL_AXIS.z * D->x - TOOL_AXIS.x * D->z,
                 TOOL_AXIS.x * D->y - TOOL_AXIS.y * D->x};
  // One full tolerance sum, multiplied by the length of L: a D that leans towards TOOL_AXIS gives
  // a shorter step.
  const double o = context->setup->insideTol + context->setup->outsideTol;
  const Vec3_t step{o * L.x, o * L.y, o * L.z};
  Probe left, right;
  ErrorKind rc = ProbeAlong(context, positions, *P, step, &left);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double from[3] = {P->x, P->y, P->z};
  const double to[3] = {P->x - step.x, P->y - step.y, P->z - step.z};
  // Draws the right-hand probe only; the line has no part in the result.
  DisplayLineColored(kPathOutputProbeColour, from, to);
  rc = ProbeAlong(context, positions, *P, Vec3_t{-step.x, -step.y, -step.z}, &right);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Left 5.2 against right 5.0 gives side 1. When neither probe has a valid position the tie is
  // refused and the comparison below gives 0.
  if (std::fabs(left.lastValid - right.lastValid) <= kPathOutputProbeTie && left.lastValid != -DBL_MAX) {
    *side = ContactSide(left, L) < 0.0 ? 1 : 0;
  } else {
    *side = left.lastValid > right.lastValid ? 1 : 0;
  }
  return ERR_OK;
}
