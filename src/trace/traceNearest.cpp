#include "trace/traceNearest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/internal/traceNearest.h"
#include "trace/internal/traceSegmentTest.h"

namespace {

const char kSrc[] = "src/traceNearest";

struct Found {
  Vec3_t point;
  double distance;
  double param;
  const TraceSegment_t* segment;
};

void Write(const Found& f, Vec3_t* nearest, double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1,
           RingNode_t** startNode, RingNode_t** nextNode) {
  if (nearest != nullptr) *nearest = f.point;
  if (param != nullptr) *param = f.param;
  if (vertex0 != nullptr) *vertex0 = f.segment->vertex[0];
  if (vertex1 != nullptr) *vertex1 = f.segment->vertex[1];
  if (startNode != nullptr) *startNode = f.segment->startNode;
  if (nextNode != nullptr) *nextNode = RingNodeNext(f.segment->startNode);
}

// A segment's XY distance from the query lies no nearer than its lower
// bound here by more than this share of the magnitudes involved (far above
// the rounding of the measures, far below any distance that matters).
constexpr double kBoundRounding = 1e-8;
// An arc is bounded by the discs over its legs only when the angles of its
// three points at its ends have at least this cosine and the triangle of the
// points at least this share of its longest side squared: there each leg's
// arc is under a half circle, so it lies in the disc whose diameter is the
// leg (and so does the chord the measure falls back on), and the arc the
// measure builds through the points differs from the exact one by far less
// than the rounding share.
constexpr double kBoundLegCosine = 1e-3;
constexpr double kBoundArcShape = 1e-4;

// Whether the segment's XY distance from the query, as the measures below
// give it, is certainly no less than `best`: a lower bound of it clears
// `best` by the rounding share. Lines are bounded by their box, level or
// rising arcs (measured in XY through their three points) by the discs over
// their legs; points and full circles are always measured. The arc measure
// takes a distance within the length tolerance as none, so an arc's bound
// counts only above that tolerance's root.
bool FartherInXY(const Vec3_t& q, const TraceSegment_t& s, double best, double lengthTolerance) {
  if (s.kind == TRACE_SEG_LINE) {
    const TraceVertex_t* a = s.vertex[0];
    const TraceVertex_t* b = s.vertex[1];
    const double x0 = std::min(a->x, b->x), x1 = std::max(a->x, b->x);
    const double y0 = std::min(a->y, b->y), y1 = std::max(a->y, b->y);
    const double dx = std::max(std::max(x0 - q.x, 0.0), q.x - x1);
    const double dy = std::max(std::max(y0 - q.y, 0.0), q.y - y1);
    const double d2 = dx * dx + dy * dy;
    if (!(d2 > best * best)) return false;
    const double scale = 1.0 + best + std::max({std::fabs(q.x), std::fabs(q.y), std::fabs(x0), std::fabs(x1),
                                                std::fabs(y0), std::fabs(y1)});
    const double reach = best + kBoundRounding * scale;
    return d2 > reach * reach;
  }
  if (s.kind != TRACE_SEG_ARC) return false;
  const TraceVertex_t* p0 = s.vertex[0];
  const TraceVertex_t* p1 = s.vertex[1];
  const TraceVertex_t* p2 = s.vertex[2];
  const double ax = p1->x - p0->x, ay = p1->y - p0->y;  // leg 0
  const double bx = p2->x - p1->x, by = p2->y - p1->y;  // leg 1
  const double cx = p2->x - p0->x, cy = p2->y - p0->y;  // chord
  const double a = std::sqrt(ax * ax + ay * ay), b = std::sqrt(bx * bx + by * by);
  const double c = std::sqrt(cx * cx + cy * cy);
  const double m0x = (p0->x + p1->x) / 2.0, m0y = (p0->y + p1->y) / 2.0;
  const double m1x = (p1->x + p2->x) / 2.0, m1y = (p1->y + p2->y) / 2.0;
  const double e0x = q.x - m0x, e0y = q.y - m0y, e1x = q.x - m1x, e1y = q.y - m1y;
  const double bound = std::min(std::sqrt(e0x * e0x + e0y * e0y) - a / 2.0, std::sqrt(e1x * e1x + e1y * e1y) - b / 2.0);
  if (!(bound > best)) return false;
  // Leg 0's arc is under a half circle when the angle at p2 is acute, leg
  // 1's when the angle at p0 is.
  const double longest = std::max({a, b, c});
  const double cos2 = cx * bx + cy * by;  // (p0 - p2) . (p1 - p2)
  const double cos0 = ax * cx + ay * cy;  // (p1 - p0) . (p2 - p0)
  const double twiceArea = std::fabs(ax * cy - ay * cx);
  if (!(cos2 > kBoundLegCosine * b * c) || !(cos0 > kBoundLegCosine * a * c) ||
      !(twiceArea > kBoundArcShape * longest * longest)) {
    return false;
  }
  const double scale = 1.0 + best + longest +
                       std::max({std::fabs(q.x), std::fabs(q.y), std::fabs(p0->x), std::fabs(p0->y), std::fabs(p2->x),
                                 std::fabs(p2->y)});
  const double clear = bound - kBoundRounding * scale;
  return clear > best && clear > 0.0 && clear * clear > lengthTolerance;
}

// The segment's point nearest to the query (in XY at the height of the
// segment's start, or in 3D), its fraction and distance; 0 when an arc
// cannot be measured.
template <bool kXY>
int Measure(const Vec3_t& q, const TraceSegment_t& s, Vec3_t* point, double* param, double* distance) {
  const Vec3_t a = TraceVertexPos(s.vertex[0]);
  if (s.kind == TRACE_SEG_POINT) {
    *point = a;
    *distance = kXY ? geo::DistXY(q, a) : geo::Dist(q, a);
  } else if (s.kind == TRACE_SEG_LINE) {
    const Vec3_t b = TraceVertexPos(s.vertex[1]);
    if (kXY) {
      CvProjectOnSegment2D(&q, &a, &b, point, param, distance);
    } else {
      CvProjectOnSegment3D(&q, &a, &b, point, param, distance);
    }
  } else {
    const Vec3_t b = TraceVertexPos(s.vertex[1]), c = TraceVertexPos(s.vertex[2]);
    const int32_t flag = TraceSegmentArcFlag(&s);
    const ErrorKind rc = kXY ? CvArcNearestPoint2D(flag, &q, &a, &b, &c, point, param, distance)
                             : CvArcNearestPoint3D(flag, &q, &a, &b, &c, point, param, distance);
    if (rc != ERR_OK) return 0;
  }
  if (kXY) point->z = a.z;
  return 1;
}

// kPrune: segments whose lower bound already lies beyond the nearest so far
// are passed over (they could not be taken: a segment is taken only when
// strictly nearer). The answer is the same to the bit.
template <bool kXY, bool kPrune = kXY>
void Nearest(const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest, double* distance, double* param,
             TraceVertex_t** vertex0, TraceVertex_t** vertex1, RingNode_t** startNode, RingNode_t** nextNode) {
  double best = kTraceFarDistance;
  if (distance != nullptr) *distance = best;
  if (point == nullptr || trace == nullptr) return;
  double lengthTolerance = 0.0;
  if (kPrune) TolGet(TOL_SLOT_LENGTH, &lengthTolerance);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (kPrune && best < kTraceFarDistance && FartherInXY(*point, s, best, lengthTolerance)) continue;
    Found f{{0.0, 0.0, 0.0}, kTraceFarDistance, 0.0, &s};
    if (Measure<kXY>(*point, s, &f.point, &f.param, &f.distance) == 0) continue;
    if (f.distance < best) {
      best = f.distance;
      if (distance != nullptr) *distance = best;
      Write(f, nearest, param, vertex0, vertex1, startNode, nextNode);
    }
  }
}

}  // namespace

double TraceSegmentDistanceXY(const Vec3_t* point, const TraceSegment_t* segment) {
  if (point == nullptr || segment == nullptr) return kTraceFarDistance;
  Vec3_t nearest{};
  double param = 0.0, distance = kTraceFarDistance;
  return Measure<true>(*point, *segment, &nearest, &param, &distance) != 0 ? distance : kTraceFarDistance;
}

void TraceNearestPointXY(const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest, double* distance,
                         double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1, RingNode_t** startNode,
                         RingNode_t** nextNode) {
  Nearest<true>(point, trace, nearest, distance, param, vertex0, vertex1, startNode, nextNode);
}

void TraceNearestPointXYEverySegment(const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest, double* distance,
                                     double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1,
                                     RingNode_t** startNode, RingNode_t** nextNode) {
  Nearest<true, false>(point, trace, nearest, distance, param, vertex0, vertex1, startNode, nextNode);
}

void TraceNearestPoint3D(const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest, double* distance,
                         double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1, RingNode_t** startNode,
                         RingNode_t** nextNode) {
  Nearest<false>(point, trace, nearest, distance, param, vertex0, vertex1, startNode, nextNode);
}

int TraceSegmentRayHit(const Vec3_t* origin, const Vec3_t* end, const TraceSegment_t* s, double* best, Vec3_t* hit,
                       double* param) {
  const Vec3_t a = TraceVertexPos(s->vertex[0]);
  int taken = 0;
  auto take = [&](const Vec3_t& x, double segParam, double rayParam) {
    *best = rayParam;
    *hit = Vec3_t{x.x, x.y, a.z};
    *param = segParam;
    taken = 1;
  };
  if (s->kind == TRACE_SEG_POINT) {
    Vec3_t foot;
    double t = 0.0, d = 0.0;
    CvProjectOnLine2D(&a, origin, end, &foot, &t, &d);
    if (d <= kTraceSamePoint) take(a, 0.0, t);
  } else if (s->kind == TRACE_SEG_LINE) {
    const Vec3_t b = TraceVertexPos(s->vertex[1]);
    Vec3_t x, x2;
    double t = 0.0, u = 0.0, t2, u2;
    int32_t state = CVX_NONE;
    CvXLineLine(origin, end, &a, &b, &x, &t, &u, &x2, &t2, &u2, &state);
    if ((state == CVX_MEET || state == CVX_OUTSIDE) && TraceFractionValid(u) && t > -kTraceFractionSlack &&
        t < *best) {
      take(x, u, t);
    }
  } else {
    // The whole circle of a full-circle segment is intersected, not only
    // the arc through its start and two arc points.
    const Vec3_t b = TraceVertexPos(s->vertex[1]), c = TraceVertexPos(s->vertex[2]);
    Vec3_t x[2];
    double t[2], f[2];
    int32_t n = 0;
    if (CvXLineCircle3Pt(origin, end, &a, &b, &c, &x[0], &t[0], &f[0], &x[1], &t[1], &f[1], &n) != ERR_OK) return 0;
    for (int i = 0; i < n; ++i) {
      double fraction = -1.0;
      if (TraceSegmentArcFraction(s, &x[i], &fraction) != ERR_OK) break;
      if (TraceFractionValid(fraction) && t[i] > -kTraceFractionSlack && t[i] < *best) take(x[i], fraction, t[i]);
    }
  }
  return taken;
}

void TraceRayHit(const Vec3_t* origin, const Vec3_t* direction, const Trace_t* trace, Vec3_t* hit, double* distance,
                 double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1, RingNode_t** startNode,
                 RingNode_t** nextNode) {
  if (distance != nullptr) *distance = kTraceFarDistance;
  if (origin == nullptr || direction == nullptr || trace == nullptr) return;
  const Vec3_t end = geo::AddScaled(*origin, *direction, kTraceRayReach);
  double bestRay = DBL_MAX;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    Vec3_t x{};
    double segParam = 0.0;
    if (TraceSegmentRayHit(origin, &end, &s, &bestRay, &x, &segParam) == 0) continue;
    const Found f{x, geo::DistXY(*origin, x), segParam, &s};
    if (distance != nullptr) *distance = f.distance;
    Write(f, hit, param, vertex0, vertex1, startNode, nextNode);
  }
}

namespace {

// A copy of the vertex at another position, its arc flag cleared.
TraceVertex_t MovedCopy(const TraceVertex_t& v, const Vec3_t& p) {
  TraceVertex_t c = v;
  c.flags &= ~TRACE_VF_ARC;
  TraceVertexSetPos(&c, p);
  return c;
}

TraceVertex_t ArcPoint(const Vec3_t& p, int32_t flags) {
  TraceVertex_t v{};
  v.flags = flags | TRACE_VF_ARC;
  TraceVertexSetPos(&v, p);
  return v;
}

// Inserts the vertices after the node in order; the inserted nodes in *made.
ErrorKind InsertChain(Trace_t* trace, RingNode_t* after, const TraceVertex_t* vs, int n, RingNode_t** made) {
  for (int i = 0; i < n; ++i) {
    const ErrorKind rc = TraceInsertVertexAfter(after, trace, &vs[i]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    after = RingNodeNext(after);
    made[i] = after;
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceSetStartAt(const TracePosition_t* position, Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (position == nullptr || position->node == nullptr || !TraceIsClosedXY(trace)) return ERR_OK;
  if (position->node == trace->nodes && std::fabs(position->param) <= kTraceSamePoint) return ERR_OK;
  RingNode_t* cursor = position->node == trace->nodes ? nullptr : position->node;
  TraceSegment_t s{};
  if (!TraceNextSegment(trace, &cursor, &s) || s.startNode != position->node) return ERR_OK;
  const Vec3_t p{position->x, position->y, position->z};
  TraceVertex_t start;
  TraceVertexLoad(trace, s.startNode, &start);
  RingNode_t* made[4] = {nullptr, nullptr, nullptr, nullptr};
  ErrorKind rc = ERR_OK;
  if (s.kind == TRACE_SEG_LINE) {
    const TraceVertex_t copies[2] = {MovedCopy(start, p), MovedCopy(start, p)};
    rc = InsertChain(trace, s.startNode, copies, 2, made);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    trace->nodes = made[1];
  } else if (s.kind == TRACE_SEG_ARC) {
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
    const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
    const double c = position->param;
    Vec3_t a1, a2, tangent;
    rc = CvArcPointAtFraction3D(1, &p0, &p1, &p2, c / 2.0, &a1, &tangent);
    if (rc == ERR_OK) rc = CvArcPointAtFraction3D(1, &p0, &p1, &p2, (c + 1.0) / 2.0, &a2, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingRecycleNodeUnchecked(RingNodeNext(s.startNode), trace);
    const TraceVertex_t vs[4] = {ArcPoint(a1, 0), MovedCopy(start, p), MovedCopy(start, p), ArcPoint(a2, start.flags)};
    rc = InsertChain(trace, s.startNode, vs, 4, made);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    trace->nodes = made[2];
  } else if (s.kind == TRACE_SEG_ARC2 && s.startNode == trace->nodes && s.endNode == RingLastNode(trace)) {
    // A trace that is one full circle; its start vertex is replaced.
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
    const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
    CvArc_t arc;
    CvFrame_t f;
    rc = CvCircleFrom3Points3D(&p0, &p1, &p2, &arc, &f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t local = geo::ToFrame(f, p);
    const double angle = std::atan2(local.y - arc.centre.y, local.x - arc.centre.x);
    auto at = [&](double a) {
      return geo::FromFrame(f, Vec3_t{arc.centre.x + arc.radius * std::cos(a), arc.centre.y + arc.radius * std::sin(a),
                                      0.0});
    };
    // The frame's normal makes the circle run counter-clockwise in it.
    const TraceVertex_t vs[4] = {MovedCopy(start, p), ArcPoint(at(angle + kPi), 0),
                                 ArcPoint(at(angle + 1.5 * kPi), 0), MovedCopy(start, p)};
    RingNode_t* old[3] = {RingNodeNext(s.startNode), RingNodeNext(RingNodeNext(s.startNode)), s.endNode};
    for (RingNode_t* n : old) RingRecycleNodeUnchecked(n, trace);
    rc = InsertChain(trace, s.startNode, vs, 4, made);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingRecycleNodeUnchecked(s.startNode, trace);
    trace->nodes = made[0];
  }
  return ERR_OK;
}

ErrorKind TraceSetStartNearest(int32_t flag, const Vec3_t* point, Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TracePosition_t pos{trace, nullptr, 0.0, 0.0, 0.0, 0.0, 0};
  Vec3_t nearest{};
  double distance = 0.0;
  if (flag) {
    TraceNearestPoint3D(point, trace, &nearest, &distance, &pos.param, nullptr, nullptr, &pos.node, nullptr);
  } else {
    TraceNearestPointXY(point, trace, &nearest, &distance, &pos.param, nullptr, nullptr, &pos.node, nullptr);
  }
  pos.x = nearest.x;
  pos.y = nearest.y;
  pos.z = nearest.z;
  const ErrorKind rc = TraceSetStartAt(&pos, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
