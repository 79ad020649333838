/*
 * Places points on a trace, cuts and extends traces, and decides whether a straight link stays
 * outside a closed trace. Probes, rays and links are drawn as two-vertex traces by TurnLineTrace
 * and handed to the trace kernel, whose crossing or touch results are then read back.
 * TurnProjectPoint is the common step: it turns a bare x and y into a full position, and
 * TurnLocateOnProfile uses its arc length to choose between two crossings. TurnCutProfileBetween
 * needs two such positions before it replaces the profile. New traces sit in local owners until
 * the last step that can fail, so an error leaves the caller's handle as it was.
 */
#include "turning/TurnLocate.h"

#include <cmath>
#include <new>

#include "base/geomath.h"
#include "base/ring.h"
#include "trace/traceCrossings.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePositions.h"
#include "trace/traceRestart.h"
#include "trace/traceWalk.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnLocate";

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }
bool FiniteVec(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// A trace with at least one segment between two vertices.
bool HasSegment(const Trace_t* t) { return t != nullptr && t->nodes != nullptr && RingCount(t) >= 2; }

// The first crossing of the profile with the probe from a to b, in the
// profile's segment order: *met 1 and the position on the profile.
ErrorKind ProbeFirstCrossing(Trace_t* profile, const Vec3_t& a, const Vec3_t& b, TracePosition_t* at, bool* met) {
  *met = false;
  TraceOwner probe;
  ErrorKind rc = TurnLineTrace(a, b, &probe.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TurnCrossings crossings;
  rc = crossings.Create();
  // The profile goes in first, so each record's first member is the position on the profile and
  // second the one on the probe. Swapping the arguments would return probe positions.
  if (rc == ERR_OK) rc = TraceIntersect(profile, probe.trace, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A miss is not a failure: the result is ERR_OK with *met false and *at untouched, so callers
  // must test met before reading the position.
  if (ArrayCount(crossings.a) == 0) return ERR_OK;
  *at = static_cast<const TraceCrossing_t*>(ArrayAt(crossings.a, 0))->first;
  *met = true;
  return ERR_OK;
}

// The nearest point of the trace to (x, y) as a position, and its distance.
TracePosition_t Nearest(Trace_t* trace, double x, double y, double* distance) {
  const Vec3_t p{x, y, 0.0};
  Vec3_t nearest{0.0, 0.0, 0.0};
  double param = 0.0;
  RingNode_t *startNode = nullptr, *nextNode = nullptr;
  TraceNearestPointXY(&p, trace, &nearest, distance, &param, nullptr, nullptr, &startNode, &nextNode);
  // The segment's start node, the point and its parameter come from the same search, so the
  // position built from them is consistent.
  return TurnPositionAt(trace, startNode, nearest, param);
}

}  // namespace

// ---- Projection and probes ---------------------------------------------------

ErrorKind TurnProjectPoint(Trace_t* trace, TracePosition_t* position, double* distance, double* arcLength) {
  if (!HasSegment(trace) || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Finite(position->x, position->y)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double d = 0.0;
  // The position is both input and output. The projection is kept in p and d until nothing more
  // can fail, so a failure leaves the caller's x and y intact.
  const TracePosition_t p = Nearest(trace, position->x, position->y, &d);
  if (p.node == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (arcLength != nullptr) {
    double before = 0.0;
    // p.node starts the segment that holds the point, so the length up to it lacks just the last
    // piece. On vertices (0,0), (10,0), (10,5) the point (10,3) gives 10 + 3 = 13.
    const ErrorKind rc = TraceLengthBetweenNodes(trace, trace->nodes, p.node, &before);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const TraceVertex_t* v = TraceNodeVertex(p.node);
    *arcLength = before + std::hypot(p.x - v->x, p.y - v->y);
  }
  if (distance != nullptr) *distance = d;
  *position = p;
  return ERR_OK;
}

ErrorKind TurnLocateOnProfile(double x, double y, int32_t horizontal, int32_t first, Trace_t** profile,
                              TracePosition_t* position) {
  if (profile == nullptr || *profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (position == nullptr || !Finite(x, y)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = *profile;
  if (!HasSegment(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);

  // A point on the profile is its own meeting point.
  TracePosition_t onProfile{};
  onProfile.x = x;
  onProfile.y = y;
  double d = 0.0;
  ErrorKind rc = TurnProjectPoint(trace, &onProfile, &d, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The comparison is exact. A point off the profile by even a tiny distance goes on to the probes
  // and is not snapped to its projection.
  if (d == 0.0) {
    *position = onProfile;
    return ERR_OK;
  }

  Box_t box;
  TraceBox(trace, &box);
  const Vec3_t from{x, y, 0.0};
  // Any value of horizontal other than 1 probes vertically. With a box top of x = 40, a horizontal
  // pair from (25, 8) ends at (0, 8) and (42, 8).
  const Vec3_t towards = horizontal == 1 ? Vec3_t{0.0, y, 0.0} : Vec3_t{x, 0.0, 0.0};
  const Vec3_t away = horizontal == 1 ? Vec3_t{box.max[0] + kTurnProbeReach, y, 0.0}
                                      : Vec3_t{x, box.max[1] + kTurnProbeReach, 0.0};
  TracePosition_t c1{}, c2{};
  bool met1 = false, met2 = false;
  rc = ProbeFirstCrossing(trace, from, towards, &c1, &met1);
  if (rc == ERR_OK) rc = ProbeFirstCrossing(trace, from, away, &c2, &met2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double s1 = 0.0, s2 = 0.0;
  // Projecting a crossing supplies its arc length from the profile's start, the common measure for
  // comparing the two. It also rewrites c1 or c2 with the projected position.
  if (met1) rc = TurnProjectPoint(trace, &c1, nullptr, &s1);
  if (rc == ERR_OK && met2) rc = TurnProjectPoint(trace, &c2, nullptr, &s2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // With s1 = 12 and s2 = 30, first = 1 takes c1 and first = 0 takes c2; with the lengths
  // exchanged the choices exchange too. Equal lengths, or a first that is neither 0 nor 1, fall
  // through to c2 when both probes met. If neither met, the position keeps what the caller put
  // there.
  if (met1 && (!met2 || (s2 > s1 && first == 1) || (s2 < s1 && first == 0))) {
    *position = c1;
  } else if (met2) {
    *position = c2;
  }
  return ERR_OK;
}

ErrorKind TurnCutProfileBetween(int32_t horizontal, double x1, double y1, double x2, double y2, Trace_t** profile) {
  if (profile == nullptr || *profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // A position whose node stays empty met no probe.
  TracePosition_t p1{}, p2{};
  ErrorKind rc = TurnLocateOnProfile(x1, y1, horizontal, 1, profile, &p1);
  // The start of the stretch is sought with first = 1 and its end with first = 0, so where both
  // probes meet the profile the longer choice is made at either end.
  if (rc == ERR_OK) rc = TurnLocateOnProfile(x2, y2, horizontal, 0, profile, &p2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (p1.node == nullptr || p2.node == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceOwner stretch;
  rc = TraceExtractBetween(1, *profile, &p1, &p2, &stretch.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!HasSegment(stretch.trace)) return ErrorFail(ERR_FAILED, kSrc);
  // p1 and p2 point into the old profile's nodes, so it can be destroyed only after the extraction
  // has succeeded. Neither position may be used after this.
  RingDestroy(profile);
  *profile = stretch.Release();
  return ERR_OK;
}

// ---- Splitting in the middle -------------------------------------------------

ErrorKind TurnSplitAndExtend(int32_t side, double length, const Trace_t* profile, TraceListNode_t** out) {
  // A null profile is answered before the other arguments are checked, so even a null out gives
  // ERR_OK here.
  if (profile == nullptr) return ERR_OK;
  if (out == nullptr || !std::isfinite(length)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (side != TURN_SIDE_OUTSIDE && side != TURN_SIDE_INSIDE && side != TURN_SIDE_FACE) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!HasSegment(profile) || TurnTraceIsFinite(profile) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The kernel's crossing records hold writable trace pointers; the profile
  // is only read.
  Trace_t* trace = const_cast<Trace_t*>(profile);
  Box_t box;
  TraceBox(trace, &box);
  const TraceVertex_t* f = TraceFirstVertex(trace);
  const TraceVertex_t* l = TraceLastVertex(trace);
  Vec3_t m{0.0, 0.0, 0.0}, to{0.0, 0.0, 0.0};
  // The probe starts kTurnProbeReach outside the box and ends on its opposite side, spanning it
  // completely. For ends at x = 0 and 100 and a box from y = 5 to 20, outside runs from (50, 22)
  // to (50, 5) and inside from (50, 3) to (50, 20).
  if (side == TURN_SIDE_OUTSIDE) {
    m = {(f->x + l->x) / 2.0, box.max[1] + kTurnProbeReach, 0.0};
    to = {m.x, box.min[1], 0.0};
  } else if (side == TURN_SIDE_INSIDE) {
    m = {(f->x + l->x) / 2.0, box.min[1] - kTurnProbeReach, 0.0};
    to = {m.x, box.max[1], 0.0};
  } else {
    m = {box.max[0] + kTurnProbeReach, (f->y + l->y) / 2.0, 0.0};
    to = {box.min[0], m.y, 0.0};
  }
  TracePosition_t cut{};
  bool met = false;
  ErrorKind rc = ProbeFirstCrossing(trace, m, to, &cut, &met);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!met) return ErrorFail(ERR_FAILED, kSrc);

  double d = 0.0;
  // The crossing is projected back onto the trace so that the node, point and parameter given to
  // the split come from one nearest-point search.
  const TracePosition_t at = Nearest(trace, cut.x, cut.y, &d);
  const Vec3_t point{at.x, at.y, at.z};
  TraceListOwner halves;
  rc = TraceSplitAt(trace, at.node, &point, at.param, &halves.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The list is a ring, so exactly two halves means the second node leads back to the first. One
  // node leading to itself, or a third node, is refused, as the code below relies on one piece
  // before the cut and one after.
  if (halves.list == nullptr || TraceListNext(halves.list) == halves.list ||
      TraceListNext(TraceListNext(halves.list)) != halves.list) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  Trace_t* before = halves.list->trace;
  Trace_t* after = TraceListNext(halves.list)->trace;
  Vec3_t p{0.0, 0.0, 0.0}, t{0.0, 0.0, 0.0};
  rc = TraceEndTangent(1, before, &p, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Copying the whole vertex carries its other fields over to the new one; only the coordinates
  // are replaced.
  TraceVertex_t last = *TraceLastVertex(before);
  last.x = p.x + length * t.x;
  last.y = p.y + length * t.y;
  last.z = p.z + length * t.z;
  rc = TraceAddVertex(before, &last);
  if (rc == ERR_OK) rc = TraceEndTangent(0, after, &p, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceVertex_t start = *TraceFirstVertex(after);
  // The second half grows backwards, against its start tangent. For a cut at (50, 20), tangent (1,
  // 0) and length 2, the first half ends at (52, 20) and the second starts at (48, 20), so they
  // overlap by 4.
  start.x = p.x - length * t.x;
  start.y = p.y - length * t.y;
  start.z = p.z - length * t.z;
  rc = RingAddFirst(after, &start);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The caller's old list is freed only now, after the last call that can fail.
  TraceFreeList(out);
  *out = halves.Release();
  return ERR_OK;
}

// ---- Rays --------------------------------------------------------------------

ErrorKind TurnRayFirstCrossing(const Vec3_t* start, const Vec3_t* direction, Trace_t* trace, Vec3_t* point,
                               int32_t* found) {
  // Cleared before any check, so a caller who ignores the error still reads no hit.
  if (found != nullptr) *found = 0;
  if (trace == nullptr) return ERR_OK;
  if (start == nullptr || direction == nullptr || point == nullptr || found == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!FiniteVec(*start) || !FiniteVec(*direction) || !(geo::Len(*direction) > 0.0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!HasSegment(trace)) return ERR_OK;
  Box_t box;
  TraceBox(trace, &box);
  const Vec3_t lo{box.min[0], box.min[1], box.min[2]}, hi{box.max[0], box.max[1], box.max[2]};
  // The larger of the distances to the two corners, plus one, is the factor applied to direction.
  // From the origin with corners (3, 4, 0) and (6, 8, 0) the distances are 5 and 10, so a unit
  // direction gives a ray 11 long.
  const double reach = std::fmax(geo::Dist(*start, lo), geo::Dist(*start, hi)) + 1.0;
  TraceOwner ray;
  ErrorKind rc = TurnLineTrace(*start, geo::AddScaled(*start, *direction, reach), &ray.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TurnCrossings crossings;
  rc = crossings.Create();
  if (rc == ERR_OK) rc = TraceIntersect(trace, ray.trace, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The nearest along the ray: the smallest parameter on its one segment;
  // the earliest record of equals.
  const TraceCrossing_t* best = nullptr;
  for (int i = 0; i < ArrayCount(crossings.a); ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings.a, i));
    // The ray has a single segment, so index plus parameter grows with the distance from start.
    // The strict comparison below keeps the earlier record when two are equal.
    const double along = c->second.index + c->second.param;
    if (best == nullptr || along < best->second.index + best->second.param) best = c;
  }
  if (best == nullptr) return ERR_OK;
  *point = Vec3_t{best->first.x, best->first.y, best->first.z};
  *found = 1;
  return ERR_OK;
}

// ---- Links between passes ----------------------------------------------------

struct TurnLinkPrepared_t {
  // Borrowed from the caller and not released with the record, unlike the two structures below.
  const Trace_t* closed = nullptr;
  TracePreparedSegments_t* segments = nullptr;
  TraceContainment_t* containment = nullptr;
};

namespace {

// The link's ends when the passes are usable and no further apart than the
// gap; false otherwise.
bool LinkEnds(double gap, const Trace_t* previous, const Trace_t* next, Vec3_t* a, Vec3_t* b) {
  if (previous == nullptr || next == nullptr || previous->nodes == nullptr || next->nodes == nullptr) return false;
  // Written as a negated comparison so that a gap that is not a number is refused along with zero
  // and negative ones.
  if (!(gap > 0.0)) return false;
  *a = TraceVertexPos(TraceLastVertex(previous));
  *b = TraceVertexPos(TraceFirstVertex(next));
  if (!FiniteVec(*a) || !FiniteVec(*b)) return false;
  // The distance ignores z, and a gap exactly equal to it passes: (0,0) to (3,4) is accepted with
  // gap 5.
  return geo::DistXY(*a, *b) <= gap;
}

// The answer from the two tests, 0 whenever one of them failed.
template <typename Touch, typename Contains>
int LinkAnswer(const Vec3_t& a, const Vec3_t& b, Touch touch, Contains contains) {
  TraceOwner link;
  ErrorKind rc = TurnLineTrace(b, a, &link.trace);
  int32_t touches = 0, state = 0;
  if (rc == ERR_OK) rc = touch(link.trace, &touches);
  // Testing one end is enough: a link that does not touch the closed boundary lies wholly on one
  // side of it. After a touch the containment test is skipped, since the answer is already 0.
  if (rc == ERR_OK && touches == 0) rc = contains(&b, &state);
  if (rc != ERR_OK) {
    // The int result has no room for an error kind, so the failure is traced here and the link is
    // refused.
    ErrorTrace(rc, kSrc, __LINE__);
    return 0;
  }
  return touches == 0 && state == TRACE_NEST_OUTSIDE ? 1 : 0;
}

}  // namespace

int TurnLinkIsClear(const Trace_t* closed, double gap, const Trace_t* previous, const Trace_t* next) {
  Vec3_t a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
  if (closed == nullptr || closed->nodes == nullptr || !LinkEnds(gap, previous, next, &a, &b)) return 0;
  // One question against the trace: the link (one segment) is the prepared
  // side, so every segment of the trace meets it with a box test and no
  // index is built.
  return LinkAnswer(
      a, b, [&](const Trace_t* link, int32_t* touches) { return TracesTouchWithin(kTurnLinkTouch, closed, link, touches); },
      [&](const Vec3_t* p, int32_t* state) { return TraceContainsPoint(p, closed, state); });
}

ErrorKind TurnLinkPrepare(const Trace_t* closed, TurnLinkPrepared_t** out) {
  if (closed == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TurnLinkPrepared_t* p = new (std::nothrow) TurnLinkPrepared_t;
  if (p == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  p->closed = closed;
  ErrorKind rc = TracePreparedSegmentsCreate(closed, &p->segments);
  // A trace without nodes gets no containment index. TurnLinkIsClearPrepared tests for that null
  // and answers 0, as TurnLinkIsClear does for an empty trace.
  if (rc == ERR_OK && closed->nodes != nullptr) rc = TraceContainmentCreate(closed, &p->containment);
  if (rc != ERR_OK) {
    // The record's pointers start out null, so a part whose creation was not reached is still null
    // when the partly built record is freed.
    TurnLinkPreparedFree(&p);
    return ErrorFail(rc, kSrc);
  }
  *out = p;
  return ERR_OK;
}

int TurnLinkIsClearPrepared(const TurnLinkPrepared_t* prepared, double gap, const Trace_t* previous,
                            const Trace_t* next) {
  Vec3_t a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
  if (prepared == nullptr || prepared->containment == nullptr || !LinkEnds(gap, previous, next, &a, &b)) return 0;
  return LinkAnswer(
      a, b,
      [&](const Trace_t* link, int32_t* touches) {
        // The roles are reversed from TurnLinkIsClear: here the closed trace is the prepared side,
        // so the sorting done once serves many links.
        return TracesTouchWithinPrepared(kTurnLinkTouch, link, prepared->segments, touches);
      },
      [&](const Vec3_t* p, int32_t* state) { return TraceContainmentTest(p, prepared->containment, state); });
}

void TurnLinkPreparedFree(TurnLinkPrepared_t** prepared) {
  if (prepared == nullptr || *prepared == nullptr) return;
  // The two owned parts go before the record that holds their pointers. The caller's handle is
  // then cleared, which makes a second call return at the first test.
  TracePreparedSegmentsFree(&(*prepared)->segments);
  TraceContainmentFree(&(*prepared)->containment);
  delete *prepared;
  *prepared = nullptr;
}
