/*
 * Judges in XY on which side of a trace a point lies, and builds containment tests on that. A side
 * query finds the nearest point on the trace, takes the direction of travel there and reads the
 * sign of a cross product: 1 left, -1 right, 0 undecided. Comparing that side with the trace's
 * orientation tells inside from outside, for one point or for all vertices of another trace; the
 * planar variant first moves copies into a common plane. The interior-point search works
 * differently: it shoots rays from a point on the boundary and tests the middle of the first span
 * on each.
 */
#include "trace/traceSide.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/cvArc.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/displayHooks.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceTransform.h"

namespace {

const char kSrc[] = "src/traceSide";

// The corner rule looks this far along the legs on both sides of a vertex.
constexpr double kCornerReach = 1e-5;
// Colour of the legs drawn while judging a side.
constexpr int kSideColour = 3;
// The rays of the interior-point search: passes, the first ray count and its
// growth per pass, the first direction and the reach in box radii.
constexpr int kInteriorPasses = 4;
// The passes use 16, 24, 32 and 40 rays. Each count divides by four and the first angle is no
// multiple of any step, so no ray runs parallel to the X or Y axis.
constexpr int kInteriorRays = 16;
constexpr int kInteriorRayGrowth = 8;
constexpr double kInteriorFirstAngle = 0.12456;
constexpr double kInteriorReach = 4.0;

Vec3_t Flat(const Vec3_t& p) { return Vec3_t{p.x, p.y, 0.0}; }

// Display only; the side is not affected by it.
void DrawLeg(const Vec3_t& a, const Vec3_t& b) {
  const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  DisplayHookLineColored(kSideColour, pa, pb);
}

// The segment starting at node; false when node is the last vertex.
bool SegmentAt(const Trace_t* trace, RingNode_t* node, TraceSegment_t* seg) {
  // Walks on a copy, because TraceNextSegment moves the cursor and the caller still needs its
  // node.
  RingNode_t* cursor = node;
  return TraceNextSegment(trace, &cursor, seg) != 0;
}

// Unit XY tangent of an arc or circle segment at q; false when q sits on the
// centre or no arc can be built.
bool ArcTangentAt(const TraceSegment_t& seg, const Vec3_t& q, bool radialIn3D, Vec3_t* t) {
  const Vec3_t p0 = TraceVertexPos(seg.vertex[0]);
  const Vec3_t p1 = TraceVertexPos(seg.vertex[1]);
  const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
  CvArc_t arc{};
  if (CvArcFrom3Points2D(&p0, &p1, &p2, &arc) != ERR_OK) return false;
  // With radialIn3D the height difference counts in the length, so the XY tangent comes out
  // shorter than one when q is off the centre's height: (3,0,4) has length 5 and gives (0,0.6,0).
  // Its direction, and so the sign of the side, stays the same.
  Vec3_t r{q.x - arc.centre.x, q.y - arc.centre.y, radialIn3D ? q.z - arc.centre.z : 0.0};
  const double len = geo::Len(r);
  if (len <= kTraceSamePoint) return false;
  r = geo::Scale(r, 1.0 / len);
  *t = Vec3_t{-r.y, r.x, 0.0};
  // The quarter turn of the radius points counter-clockwise, so a clockwise arc needs the opposite
  // direction.
  if (arc.clockwise) *t = geo::Scale(*t, -1.0);
  return true;
}

// Side of p from the unit tangent t at q: 1 left, -1 right, 0 within the
// tolerance or undecided.
int SideFrom(double tolerance, const Vec3_t& p, const Vec3_t& q, const Vec3_t& t) {
  const double vx = p.x - q.x, vy = p.y - q.y;
  const double c = std::sqrt(vx * vx + vy * vy);
  // Also keeps the divisions below from meeting a zero distance, for any tolerance of zero or
  // more.
  if (tolerance >= c) return 0;
  // This is the sine of the angle between the offset and the tangent. For t (1,0) and p straight
  // above q it is 0*0 - 1*1 = -1, which returns 1 for left. Near zero, p lies straight ahead or
  // behind and has no side.
  const double s = (vx / c) * t.y - (vy / c) * t.x;
  if (std::fabs(s) <= kTraceSamePoint) return 0;
  return s > 0.0 ? -1 : 1;
}

// Direction across the corner between two segments.
bool CornerDirection(const TraceSegment_t& prev, const TraceSegment_t& cur, Vec3_t* t) {
  // Steps back from the end of prev and forward from the start of cur, and takes the chord between
  // the two. For unit tangents, travel along +X turning to +Y gives (-1e-5,0) and (0,1e-5), so the
  // direction is about (0.707,0.707).
  Vec3_t pp, tp, pc, tc;
  TraceSegmentPointAt(&prev, 1.0, &pp, &tp);
  TraceSegmentPointAt(&cur, 0.0, &pc, &tc);
  const Vec3_t a = geo::AddScaled(pp, tp, -kCornerReach);
  const Vec3_t b = geo::AddScaled(pc, tc, kCornerReach);
  Vec3_t d{b.x - a.x, b.y - a.y, 0.0};
  const double len = geo::LenXY(d);
  // Legs that double back exactly on each other give no chord, and the corner stays undecided.
  if (len <= 0.0) return false;
  *t = geo::Scale(d, 1.0 / len);
  return true;
}

}  // namespace

namespace {

// The side of point from the trace, given its nearest point q on the trace,
// at distance d, parameter u along the segment starting at node (all as
// TraceNearestPointXY finds them).
int SideFromNearest(double tolerance, const Vec3_t* point, const Trace_t* trace, const Vec3_t& q, double d,
                    double u, RingNode_t* node) {
  if (node == nullptr || tolerance >= d) return 0;

  RingNode_t* const first = trace->nodes;
  RingNode_t* const last = RingLastNode(trace);
  Vec3_t t{};
  TraceSegment_t cur{}, prev{};
  // The nearest point is the start vertex, so the corner lies between this segment and the one
  // before it. On a closed trace the first vertex takes the last long segment as its predecessor;
  // on an open one there is none, and the result is 0.
  if (std::fabs(u) <= kTraceSamePoint) {
    if (node == first && TraceIsClosed(trace)) {
      if (TraceLastSegment(kTraceMinSegment, trace, &prev) != ERR_OK) return 0;
    } else {
      RingNode_t* cursor = node;
      if (TracePrevLongSegment(kTraceMinSegment, trace, &cursor, &prev) != ERR_OK) return 0;
    }
    if (!SegmentAt(trace, node, &cur)) return 0;
    if (!CornerDirection(prev, cur, &t)) return 0;
  } else if (std::fabs(u - 1.0) <= kTraceSamePoint) {
    // The same rule at the end vertex, where the segment at node is now the incoming leg. The last
    // vertex of a closed trace continues with the first long segment.
    if (!SegmentAt(trace, node, &prev)) return 0;
    RingNode_t* end = prev.endNode;
    if (end == last && TraceIsClosed(trace)) {
      if (TraceFirstSegment(kTraceMinSegment, trace, &cur) != ERR_OK) return 0;
    } else {
      RingNode_t* cursor = end;
      if (TraceNextLongSegment(kTraceMinSegment, trace, &cursor, &cur) != ERR_OK) return 0;
    }
    if (!CornerDirection(prev, cur, &t)) return 0;
  } else {
    if (!SegmentAt(trace, node, &cur)) return 0;
    if (TraceSegmentIsArc(&cur)) {
      if (!ArcTangentAt(cur, q, false, &t)) return 0;
    } else {
      // A segment without usable XY length, such as a vertical one, has no direction here, so the
      // walk goes on to the next that has one. Reaching the end without one leaves the side
      // undecided.
      RingNode_t* cursor = cur.endNode;
      bool found = false;
      for (;;) {
        const Vec3_t a = TraceVertexPos(cur.vertex[0]), b = TraceVertexPos(cur.vertex[1]);
        DrawLeg(a, b);
        const double len = geo::DistXY(a, b);
        if (len > kTraceSamePoint) {
          t = Vec3_t{(b.x - a.x) / len, (b.y - a.y) / len, 0.0};
          found = true;
          break;
        }
        if (!TraceNextSegment(trace, &cursor, &cur)) break;
      }
      if (!found) return 0;
    }
  }
  return SideFrom(tolerance, *point, q, t);
}

}  // namespace

// Returns 0 for a point within tolerance of the trace, yet still reports nearest and distance.
// Missing input sets distance to DBL_MAX and leaves nearest alone.
int TracePointSideTol(double tolerance, const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest,
                      double* distance) {
  if (distance != nullptr) *distance = DBL_MAX;
  if (trace == nullptr || point == nullptr || trace->nodes == nullptr) return 0;
  Vec3_t q{};
  double d = kTraceFarDistance, u = 0.0;
  RingNode_t* node = nullptr;
  TraceNearestPointXY(point, trace, &q, &d, &u, nullptr, nullptr, &node, nullptr);
  if (distance != nullptr) *distance = d;
  if (nearest != nullptr) *nearest = q;
  return SideFromNearest(tolerance, point, trace, q, d, u, node);
}

int TracePointSide(const Vec3_t* point, const Trace_t* trace) {
  if (trace == nullptr || point == nullptr || trace->nodes == nullptr) return 0;
  Vec3_t q{};
  double d = kTraceFarDistance, u = 0.0;
  RingNode_t* node = nullptr;
  TraceNearestPointXY(point, trace, &q, &d, &u, nullptr, nullptr, &node, nullptr);
  if (node == nullptr || d <= kTraceSamePoint) return 0;
  // A point nearest to a vertex lies in the wedge between the normals of
  // both segments meeting there; the segment starting there alone may put it
  // on the wrong side of a sharp corner. The corner rule judges it, and the
  // segment rule stays for the ends of an open trace, which have no corner.
  if (std::fabs(u) <= kTraceSamePoint || std::fabs(u - 1.0) <= kTraceSamePoint) {
    // A 0 from the corner rule is not final here: it can mean that no neighbouring leg exists, so
    // the segment rule below gets its turn.
    const int corner = SideFromNearest(kTraceSamePoint, point, trace, q, d, u, node);
    if (corner != 0) return corner;
  }
  TraceSegment_t seg{};
  if (!SegmentAt(trace, node, &seg)) return 0;
  Vec3_t t{};
  if (TraceSegmentIsArc(&seg)) {
    if (!ArcTangentAt(seg, q, true, &t)) return 0;
  } else {
    RingNode_t* cursor = seg.endNode;
    bool found = false;
    for (;;) {
      const Vec3_t a = TraceVertexPos(seg.vertex[0]), b = TraceVertexPos(seg.vertex[1]);
      // Length and direction are taken in 3D, so on a sloping line the XY part is shorter than
      // one: (3,0,4) gives 0.6 in X. That scales s but keeps its sign.
      const double len = geo::Dist(a, b);
      if (seg.kind == TRACE_SEG_LINE && len > kTraceSamePoint) {
        t = geo::Scale(geo::Sub(b, a), 1.0 / len);
        found = true;
        break;
      }
      if (!TraceNextSegment(trace, &cursor, &seg)) break;
    }
    if (!found) return 0;
  }
  const double vx = point->x - q.x, vy = point->y - q.y;
  const double e = std::sqrt(vx * vx + vy * vy);
  // A point straight above or below q has no XY offset to judge and would divide by zero.
  if (e <= kTraceSamePoint) return 0;
  const double s = (vx / e) * t.y - (vy / e) * t.x;
  if (std::fabs(s) <= kTraceSamePoint) return 0;
  return s > 0.0 ? -1 : 1;
}

// The interior of a counter-clockwise trace is on its left and of a clockwise one on its right, so
// orientation and side must agree. Open traces and points on the trace give 0.
ErrorKind TracePointInsideBySide(const Vec3_t* point, const Trace_t* trace, int32_t* inside) {
  if (trace == nullptr || point == nullptr || inside == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  if (!TraceIsClosedXY(trace)) return ERR_OK;
  int32_t orientation = 0;
  const ErrorKind rc = TraceOrientation(trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int side = TracePointSide(point, trace);
  *inside = (orientation == 1 && side == 1) || (orientation == -1 && side == -1) ? 1 : 0;
  return ERR_OK;
}

// ---- Interior point ------------------------------------------------------------

namespace {

// A crossing with its parameter along the ray, by which hits are sorted.
struct RayHit {
  double param;
  Vec3_t point;
};

// The slack at both ends keeps hits on a vertex, so a ray through a joint can record the same
// point once for each neighbour.
bool Inside(double v) { return v > -kTraceSamePoint && v < kTolAboveOne; }

// The crossings of the ray a-b with every segment; false when the ray runs
// along a line of the trace and must be abandoned.
ErrorKind RayCrossings(const Trace_t* trace, const Vec3_t& a, const Vec3_t& b, std::vector<RayHit>* hits,
                       bool* abandoned) {
  *abandoned = false;
  hits->clear();
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (TraceNextSegment(trace, &cursor, &seg)) {
    const Vec3_t p0 = Flat(TraceVertexPos(seg.vertex[0]));
    const Vec3_t p1 = Flat(TraceVertexPos(seg.vertex[1]));
    if (seg.kind == TRACE_SEG_LINE) {
      Vec3_t x, x2;
      double t = 0, u = 0, t2 = 0, u2 = 0;
      int32_t state = CVX_NONE;
      const ErrorKind rc = CvXLineLine(&a, &b, &p0, &p1, &x, &t, &u, &x2, &t2, &u2, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // Being parallel is enough to give up the ray; whether the two share a line is not checked.
      // The caller just goes on to another direction.
      if (state == CVX_PARALLEL || state == CVX_OVERLAP) {
        *abandoned = true;
        return ERR_OK;
      }
      // CVX_OUTSIDE passes too, so that Inside with its slack decides about meetings at the very
      // ends.
      if ((state == CVX_MEET || state == CVX_OUTSIDE) && Inside(t) && Inside(u)) hits->push_back({t, x});
    } else if (TraceSegmentIsArc(&seg)) {
      const Vec3_t p2 = Flat(TraceVertexPos(seg.vertex[2]));
      Vec3_t x1, x2;
      double t1 = 0, f1 = 0, t2 = 0, f2 = 0;
      int32_t count = 0;
      // A partial arc and a full circle need different routines; the hits of both are filtered by
      // the same range test.
      const ErrorKind rc = seg.kind == TRACE_SEG_ARC
                               ? CvXLineArc3Pt(&a, &b, &p0, &p1, &p2, &x1, &t1, &f1, &x2, &t2, &f2, &count)
                               : CvXLineCircle3Pt(&a, &b, &p0, &p1, &p2, &x1, &t1, &f1, &x2, &t2, &f2, &count);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (count >= 1 && Inside(t1) && Inside(f1)) hits->push_back({t1, x1});
      if (count >= 2 && Inside(t2) && Inside(f2)) hits->push_back({t2, x2});
    }
  }
  return ERR_OK;
}

}  // namespace

// Success with *found 0 means that no suitable point was found. The span between the two crossings
// must be wider than twice minHalfWidth, and further passes run only while nothing has been found.
ErrorKind TraceInteriorPoint(double minHalfWidth, const Trace_t* trace, Vec3_t* point, int32_t* found) {
  if (found != nullptr) *found = 0;
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (point == nullptr || found == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RingCount(trace) < 3) return ERR_OK;

  Vec3_t anchor{};
  bool haveAnchor = false;
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  // The rays start on the boundary, at the middle of the first arc or of the first line long
  // enough in XY.
  while (!haveAnchor && TraceNextSegment(trace, &cursor, &seg)) {
    const Vec3_t p0 = TraceVertexPos(seg.vertex[0]), p1 = TraceVertexPos(seg.vertex[1]);
    if (TraceSegmentIsArc(&seg)) {
      const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
      Vec3_t tangent;
      if (CvArcPointAtFraction3D(TraceSegmentArcFlag(&seg), &p0, &p1, &p2, 0.5, &anchor, &tangent) == ERR_OK) {
        haveAnchor = true;
      }
    } else if (seg.kind == TRACE_SEG_LINE && geo::DistXY(p0, p1) > kTraceMinSegment) {
      anchor = geo::Scale(geo::Add(p0, p1), 0.5);
      haveAnchor = true;
    }
  }
  if (!haveAnchor) return ERR_OK;
  // RayCrossings flattens the trace to z 0, so the start of the ray has to lie there too.
  anchor.z = 0.0;

  Box_t box;
  TraceBox(trace, &box);
  const Vec3_t centre{(box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2, 0.0};
  const Vec3_t lo{box.min[0], box.min[1], 0.0}, hi{box.max[0], box.max[1], 0.0};
  // The anchor lies in the box, so no corner is more than two radii away and a ray of four radii
  // always ends outside.
  const double reach = kInteriorReach * std::fmax(geo::DistXY(centre, lo), geo::DistXY(centre, hi));

  std::vector<RayHit> hits;
  double best = 0.0;
  for (int pass = 0; pass < kInteriorPasses && *found == 0; ++pass) {
    const int rays = kInteriorRays + kInteriorRayGrowth * pass;
    for (int i = 0; i < rays; ++i) {
      const double angle = kInteriorFirstAngle + kTwoPi * i / rays;
      const Vec3_t far{anchor.x + reach * std::cos(angle), anchor.y + reach * std::sin(angle), 0.0};
      bool abandoned = false;
      const ErrorKind rc = RayCrossings(trace, anchor, far, &hits, &abandoned);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // Two hits are needed to bound a span; normally the first is the anchor itself and the
      // second the next boundary along the ray.
      if (abandoned || hits.size() < 2) continue;
      std::sort(hits.begin(), hits.end(), [](const RayHit& x, const RayHit& y) { return x.param < y.param; });
      // After sorting, the first two hits have no other crossing between them, so their middle is
      // clear of the trace. Hits at (5,0) and (9,8) give (7,4) with a half width of about 4.47.
      const Vec3_t mid{(hits[0].point.x + hits[1].point.x) / 2, (hits[0].point.y + hits[1].point.y) / 2, 0.0};
      const double half = geo::DistXY(hits[0].point, hits[1].point) / 2;
      // A vertex recorded twice gives half 0 and drops out here, since best is never below zero.
      // Later rays must beat the widest span so far.
      if (half <= minHalfWidth || half <= best) continue;
      // A ray that leaves the region at the anchor gives a middle outside it.
      int32_t state = 0;
      if (TraceContainsPoint(&mid, trace, &state) != ERR_OK || state != 1) continue;
      *point = mid;
      *found = 1;
      best = half;
    }
  }
  return ERR_OK;
}

// Adds up, segment by segment, the sine between the direction to auxPoint0 and the direction of
// travel. The result is -1 when the points lie to the left overall and 0 otherwise, so it does not
// follow the 1 and -1 of TracePointSide.
ErrorKind TraceAuxPointSide(const Trace_t* trace, int32_t* side) {
  if (side == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *side = 0;
  if (trace == nullptr || trace->nodes == nullptr || !TraceHasField(trace, sizeof(TraceVertex_t))) return ERR_OK;
  double sum = 0.0;
  RingNode_t* const last = RingLastNode(trace);
  // Each step reads the following node, so the walk stops before the last; the pair from the last
  // back to the first is not visited.
  for (RingNode_t* n = trace->nodes; n != last; n = RingNodeNext(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const TraceVertex_t* w = TraceNodeVertex(RingNodeNext(n));
    const double pa[3] = {v->auxPoint0.x, v->auxPoint0.y, v->auxPoint0.z};
    const double pb[3] = {w->auxPoint0.x, w->auxPoint0.y, w->auxPoint0.z};
    DisplayHookLine(pa, pb);
    const double ux = w->x - v->x, uy = w->y - v->y;
    const double ax = v->auxPoint0.x - v->x, ay = v->auxPoint0.y - v->y;
    const double u2 = ux * ux + uy * uy, a2 = ax * ax + ay * ay;
    // Skips pairs that would give a meaningless direction or a division by zero.
    if (u2 < kTraceMinSegment || a2 < kTraceMinSegment) continue;
    const double ul = std::sqrt(u2), al = std::sqrt(a2);
    const double s = (ax / al) * (uy / ul) - (ay / al) * (ux / ul);
    if (std::fabs(s) > kTraceMinSegment) sum += s;
  }
  *side = sum < 0.0 ? -1 : 0;
  return ERR_OK;
}

// ---- Which of two traces lies inside the other ------------------------------------

namespace {

// Plane tests of the coplanar containment.
constexpr double kPlaneTol = 5e-7;

// Every vertex of t on the inner side of the closed region.
bool AllInside(const Trace_t* t, const Trace_t* region) {
  // An orientation of 0 must be refused: the undecided side is 0 as well, and points on the
  // boundary would then pass as inside.
  if (t->nodes == nullptr || !TraceIsClosedXY(region)) return false;
  int32_t o = 0;
  if (TraceOrientation(region, &o) != ERR_OK || o == 0) return false;
  const RingNode_t* n = t->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    // A vertex on the region's boundary has side 0 and fails, so a trace that touches the region
    // from within at a vertex is not inside.
    if (TracePointSide(&p, region) != o) return false;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return true;
}

}  // namespace

// *out refers to a or b itself, not to a copy. It stays null when neither trace has all its
// vertices inside the other.
ErrorKind TraceInnerOfTwo(Trace_t* a, Trace_t* b, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (AllInside(a, b)) {
    *out = a;
  } else if (AllInside(b, a)) {
    *out = b;
  }
  return ERR_OK;
}

// Gives the answer for traces in one tilted plane, where the XY test alone would see them
// distorted. Traces that are not flat, or not in the same plane, return success with *out null.
ErrorKind TraceInnerOfTwoPlanar(Trace_t* a, Trace_t* b, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (a->nodes == nullptr || b->nodes == nullptr) return ERR_OK;
  int32_t planarA = 0, planarB = 0;
  Vec3_t na{}, nb{};
  if (TracePlaneNormal(kPlaneTol, a, &planarA, &na) != ERR_OK || TracePlaneNormal(kPlaneTol, b, &planarB, &nb) != ERR_OK ||
      planarA != 1 || planarB != 1) {
    return ERR_OK;
  }
  ErrorKind rc = VecNormalize(&na);
  if (rc == ERR_OK) rc = VecNormalize(&nb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Normals may point opposite ways, hence the inner absolute value. The tolerance of 5e-7 on the
  // cosine allows an angle of about 0.001 radians.
  if (std::fabs(std::fabs(geo::Dot(na, nb)) - 1.0) > kPlaneTol) return ERR_OK;
  CvFrame_t frame{};
  frame.origin = TraceVertexPos(TraceFirstVertex(a));
  rc = Mat3FromZAxis(&na, &frame.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The transform changes vertices in place, so it is applied to copies and the caller's traces
  // keep their positions.
  Trace_t* ca = nullptr;
  Trace_t* cb = nullptr;
  rc = TraceCopy(a, &ca);
  if (rc == ERR_OK) rc = TraceCopy(b, &cb);
  if (rc != ERR_OK) {
    RingDestroy(&ca);
    return ErrorFail(rc, kSrc);
  }
  TraceTransform(0, &frame, ca);
  TraceTransform(0, &frame, cb);
  Box_t box;
  TraceBox(cb, &box);
  // Parallel normals also fit two planes at different heights. The frame has its origin on a and
  // its Z axis along a's normal, so b must have height 0 in it; a trace 5 above the plane is
  // turned away here.
  if (std::fabs(box.min[2]) <= kTraceSamePoint && std::fabs(box.max[2]) <= kTraceSamePoint) {
    Trace_t* inner = nullptr;
    rc = TraceInnerOfTwo(ca, cb, &inner);
    // The copies are destroyed below, so the answer is handed back as the original trace.
    if (inner == ca) *out = a;
    if (inner == cb) *out = b;
  }
  RingDestroy(&ca);
  RingDestroy(&cb);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
