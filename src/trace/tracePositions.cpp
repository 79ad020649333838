#include "trace/tracePositions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "base/box.h"
#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "spatial/BoxCellGrid.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSegmentNav.h"
#include "trace/internal/traceSegmentTest.h"

namespace {

const char kSrc[] = "src/tracePositions";

// Meetings count with parameters strictly within this slack of [0, 1], and
// segment boxes further apart than this cannot meet.
constexpr double kMeetSlack = 1e-6;

double SegLength(const TraceSegment_t* s) {
  double len = 0.0;
  TraceSegmentLength(s, &len);
  return len;
}

bool BoxesApartXY(const Box_t& a, const Box_t& b) {
  return a.min[0] > b.max[0] + kMeetSlack || b.min[0] > a.max[0] + kMeetSlack || a.min[1] > b.max[1] + kMeetSlack ||
         b.min[1] > a.max[1] + kMeetSlack;
}

bool InSlack(double t) { return t > -kMeetSlack && t < 1.0 + kMeetSlack; }

TracePosition_t PositionAt(Trace_t* trace, TraceSegment_t* s, RingNode_t** cursor, const Vec3_t& p, double param) {
  TracePosition_t pos{trace, s->startNode, p.x, p.y, p.z, param, s->index};
  if (std::fabs(param - 1.0) <= kTraceSamePoint) {
    RingNode_t* c = *cursor;
    const TraceSegment_t saved = *s;
    if (TraceNextSegment(trace, &c, s)) {
      pos.node = s->startNode;
      pos.index = s->index;
      pos.param = 0.0;
      // Back to the segment the caller is on, its iteration unchanged.
      *s = saved;
    } else {
      pos.node = s->endNode;
      pos.index = s->index + 1;
      pos.param = 0.0;
    }
  }
  return pos;
}

// Walks the pairs of segments of a and b of at least the same-point length
// whose boxes are within the slack, calling f(s, t, boxes) until it returns true.
template <typename Before, typename F>
bool ForEachNearPair(const Trace_t* a, const Trace_t* b, Before beforeA, F f) {
  RingNode_t* ca = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(a, &ca, &s)) {
    beforeA(s);
    if (SegLength(&s) < kTraceSamePoint) continue;
    Box_t bs;
    TraceSegmentBox(&s, &bs);
    RingNode_t* cb = nullptr;
    TraceSegment_t t{};
    while (TraceNextSegment(b, &cb, &t)) {
      if (f(s, t, bs)) return true;
    }
  }
  return false;
}

}  // namespace

ErrorKind TraceCrossingAdd(const Vec3_t* a, Trace_t* traceA, RingNode_t* nodeA, double paramA, int32_t indexA,
                           const Vec3_t* b, Trace_t* traceB, RingNode_t* nodeB, double paramB, int32_t indexB,
                           Array_t* crossings) {
  if (traceA == nullptr || nodeA == nullptr || traceB == nullptr || nodeB == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (a == nullptr || b == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceCrossing_t c{};
  c.kind = 1;
  c.first = TracePosition_t{traceA, nodeA, a->x, a->y, a->z, paramA, indexA};
  c.second = TracePosition_t{traceB, nodeB, b->x, b->y, b->z, paramB, indexB};
  const ErrorKind rc = ArrayAdd(&c, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceCrossingAddAtSegments(const Vec3_t* point, Trace_t* traceA, TraceSegment_t* segmentA,
                                     RingNode_t** cursorA, double paramA, Trace_t* traceB, TraceSegment_t* segmentB,
                                     RingNode_t** cursorB, double paramB, Array_t* crossings) {
  if (traceA == nullptr || segmentA == nullptr || cursorA == nullptr || traceB == nullptr || segmentB == nullptr ||
      cursorB == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (point == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceCrossing_t c{};
  c.kind = 1;
  c.first = PositionAt(traceA, segmentA, cursorA, *point, paramA);
  c.second = PositionAt(traceB, segmentB, cursorB, *point, paramB);
  const ErrorKind rc = ArrayAdd(&c, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The segments of a trace of at least the same-point length with their
// boxes, sorted by the boxes' smallest x.
struct BoxedSegment {
  TraceSegment_t s;
  Box_t box;
  double length = 0.0;  // set by BoxedSegments
};

// The circles of an arc or full-circle segment in XY, found once per
// segment for all the pairs it is tested in: the circle the arc routines
// build for it (their nearest points and crossings use it; they take the
// chord of an arc they cannot build), and the centre of the full test's
// circle points (TouchCentreOf), found when a first pair needs it. made and
// arcMade are false for a line and for three points that make no circle.
struct TouchCircle {
  Vec3_t centre{};
  double radius = 0.0;
  bool made = false;
  Vec3_t arcCentre{};
  double arcRadius = 0.0;
  bool arcMade = false;
};

void TouchCentreOf(const TraceSegment_t& s, TouchCircle* c) {
  if (!TraceSegmentIsArc(&s)) return;
  Vec3_t p[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = TraceVertexPos(s.vertex[k]);
    p[k].z = 0.0;
  }
  Vec3_t normal{};
  if (CvArcCentre3D(&p[0], &p[1], &p[2], &c->centre, &normal) != ERR_OK) return;
  c->radius = geo::DistXY(c->centre, p[0]);
  c->made = std::isfinite(c->radius) && c->radius > 0.0;
}

TouchCircle TouchCircleOf(const TraceSegment_t& s) {
  TouchCircle c;
  if (!TraceSegmentIsArc(&s)) return c;
  const Vec3_t v0 = TraceVertexPos(s.vertex[0]), v1 = TraceVertexPos(s.vertex[1]), v2 = TraceVertexPos(s.vertex[2]);
  CvArc_t arc{};
  const ErrorKind rc = TraceSegmentArcFlag(&s) ? CvArcFrom3Points2D(&v0, &v1, &v2, &arc)
                                               : CvCircleFrom3Points2D(&v0, &v1, &v2, &arc);
  if (rc == ERR_OK) {
    c.arcCentre = arc.centre;
    c.arcRadius = arc.radius;
    c.arcMade = std::isfinite(arc.radius) && arc.radius > 0.0 && std::isfinite(arc.centre.x) &&
                std::isfinite(arc.centre.y);
  }
  return c;
}

std::vector<BoxedSegment> BoxedSegments(const Trace_t* t) {
  std::vector<BoxedSegment> out;
  out.reserve(static_cast<size_t>(RingCount(t)));
  RingNode_t* c = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &c, &s)) {
    if (SegLength(&s) < kTraceSamePoint) continue;
    BoxedSegment b{s, {}, SegLength(&s)};
    TraceSegmentBox(&s, &b.box);
    out.push_back(b);
  }
  std::sort(out.begin(), out.end(),
            [](const BoxedSegment& x, const BoxedSegment& y) { return x.box.min[0] < y.box.min[0]; });
  return out;
}

}  // namespace

// b's segments boxed and sorted by their boxes' smallest x, the widest box's
// x extent, and the box over all of them.
struct TracePreparedSegments_t {
  std::vector<BoxedSegment> segments;
  double widest = 0.0;
  Box_t all{};
  // For touch questions, in the order of segments: the circles each one's
  // arc makes (PrepareTouch; TracesIntersect's own record goes without).
  std::vector<TouchCircle> circles;
};

namespace {

void PrepareSegments(const Trace_t* t, TracePreparedSegments_t* p) {
  if (t != nullptr) p->segments = BoxedSegments(t);
  BoxInitEmpty(&p->all);
  for (const BoxedSegment& y : p->segments) {
    p->widest = std::max(p->widest, y.box.max[0] - y.box.min[0]);
    BoxUnion(&p->all, &y.box, &p->all);
  }
}

// The circles of the prepared segments, for touch questions.
void PrepareTouch(TracePreparedSegments_t* p) {
  p->circles.reserve(p->segments.size());
  for (const BoxedSegment& y : p->segments) p->circles.push_back(TouchCircleOf(y.s));
}

// Whether segment s of a, boxed as box, meets a segment of b: the segments
// of b it may meet are those whose smallest x lies within its x range
// widened by b's widest box (found by bisection); the pairs tested and the
// test are those of the walk over every pair.
bool MeetsPrepared(const TraceSegment_t& s, const Box_t& box, const TracePreparedSegments_t& b) {
  auto byMinX = [](const BoxedSegment& y, double x) { return y.box.min[0] < x; };
  auto j = std::lower_bound(b.segments.begin(), b.segments.end(), box.min[0] - b.widest - kMeetSlack, byMinX);
  for (; j != b.segments.end() && j->box.min[0] <= box.max[0] + kMeetSlack; ++j) {
    if (BoxesApartXY(box, j->box)) continue;
    Vec3_t p1, p2;
    double fa1, fb1, fa2, fb2;
    int32_t n = 0;
    TraceSegmentIntersect(&s, &j->s, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
    if ((n >= 1 && InSlack(fa1) && InSlack(fb1)) || (n == 2 && InSlack(fa2) && InSlack(fb2))) return true;
  }
  return false;
}

// TracesIntersect of a against a prepared b: a's segments in their order,
// each boxed once; one whose box is clear of all of b's is clear of each.
bool IntersectPrepared(const Trace_t* a, const TracePreparedSegments_t& b) {
  if (b.segments.empty()) return false;
  RingNode_t* c = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(a, &c, &s)) {
    if (SegLength(&s) < kTraceSamePoint) continue;
    Box_t box;
    TraceSegmentBox(&s, &box);
    if (BoxesApartXY(box, b.all)) continue;
    if (MeetsPrepared(s, box, b)) return true;
  }
  return false;
}

// At most this many segments in a, b is not sorted for it (IntersectFew).
constexpr int kFewSegments = 8;

bool FiniteXY(const Box_t& box) {
  return std::isfinite(box.min[0]) && std::isfinite(box.max[0]) && std::isfinite(box.min[1]) &&
         std::isfinite(box.max[1]);
}

// IntersectPrepared of a trace of few segments (a cut line against a region's
// boundary) without sorting b's segments, which cost more than the pairs:
// b is boxed in one walk and every segment of a meets the segments of b in
// the window the bisection would give (smallest x from its own smallest x
// less the widest box and the slack, up to its largest x and the slack)
// whose boxes come near its own, the pairs the prepared walk tests. The
// answer is whether one of them meets, in whatever order. False in *done
// when a box is not finite (the sorted order would then pick the pairs).
bool IntersectFew(const Trace_t* a, const Trace_t* b, bool* done) {
  *done = false;
  BoxedSegment own[kFewSegments];
  int count = 0;
  RingNode_t* c = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(a, &c, &s)) {
    if (SegLength(&s) < kTraceSamePoint) continue;
    if (count == kFewSegments) return false;
    own[count] = BoxedSegment{s, {}};
    TraceSegmentBox(&s, &own[count].box);
    if (!FiniteXY(own[count].box)) return false;
    ++count;
  }
  std::vector<BoxedSegment> other;
  other.reserve(static_cast<size_t>(RingCount(b)));
  double widest = 0.0;
  Box_t all;
  BoxInitEmpty(&all);
  c = nullptr;
  while (TraceNextSegment(b, &c, &s)) {
    if (SegLength(&s) < kTraceSamePoint) continue;
    BoxedSegment y{s, {}};
    TraceSegmentBox(&s, &y.box);
    if (!FiniteXY(y.box)) return false;
    widest = std::max(widest, y.box.max[0] - y.box.min[0]);
    BoxUnion(&all, &y.box, &all);
    other.push_back(y);
  }
  *done = true;
  if (other.empty()) return false;
  for (int i = 0; i < count; ++i) {
    const Box_t& box = own[i].box;
    if (BoxesApartXY(box, all)) continue;
    const double from = box.min[0] - widest - kMeetSlack, to = box.max[0] + kMeetSlack;
    for (const BoxedSegment& y : other) {
      if (!(y.box.min[0] >= from) || y.box.min[0] > to || BoxesApartXY(box, y.box)) continue;
      Vec3_t p1, p2;
      double fa1, fb1, fa2, fb2;
      int32_t n = 0;
      TraceSegmentIntersect(&own[i].s, &y.s, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
      if ((n >= 1 && InSlack(fa1) && InSlack(fb1)) || (n == 2 && InSlack(fa2) && InSlack(fb2))) return true;
    }
  }
  return false;
}

}  // namespace

ErrorKind TracesIntersect(double unused, const Trace_t* a, const Trace_t* b, int32_t* intersect) {
  (void)unused;
  if (intersect == nullptr) return ERR_OK;
  *intersect = 0;
  if (a == nullptr || b == nullptr) return ERR_OK;
  if (RingCount(a) <= kFewSegments + 1) {
    bool done = false;
    const bool meets = IntersectFew(a, b, &done);
    if (done) {
      *intersect = meets ? 1 : 0;
      return ERR_OK;
    }
  }
  TracePreparedSegments_t prepared;
  PrepareSegments(b, &prepared);
  *intersect = IntersectPrepared(a, prepared) ? 1 : 0;
  return ERR_OK;
}

ErrorKind TracePreparedSegmentsCreate(const Trace_t* trace, TracePreparedSegments_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = new (std::nothrow) TracePreparedSegments_t;
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  PrepareSegments(trace, *out);
  PrepareTouch(*out);
  return ERR_OK;
}

void TracePreparedSegmentsFree(TracePreparedSegments_t** prepared) {
  if (prepared == nullptr) return;
  delete *prepared;
  *prepared = nullptr;
}

// Every segment of the trace with its XY box grown by the slack below, and
// sorted by the boxes' smallest x; the widest box's x extent; the segments
// filed in a grid of cells (none when the boxes would fill too many cells).
struct TracePreparedNearest_t {
  std::vector<BoxedSegment> segments;
  double widest = 0.0;
  BoxCellGrid grid;
};

namespace {

// A segment's box is grown by this much, relative to its size and place, and
// a segment is measured when its box lies within this much beyond the best
// distance: the rounding of the box and of the measure stays far inside.
constexpr double kNearestSlack = 1e-9;

double NearestSlack(double a, double b) { return kNearestSlack * (1.0 + std::fabs(a) + std::fabs(b)); }

// The XY distance from p to segment s as TraceNearestPointXY measures it;
// false when the segment is not measured (an arc that cannot be made).
bool SegmentDistanceXY(const Vec3_t& p, const TraceSegment_t& s, double* d) {
  *d = kTraceFarDistance;
  const Vec3_t a = TraceVertexPos(s.vertex[0]);
  Vec3_t foot{};
  double param = 0.0;
  if (s.kind == TRACE_SEG_POINT) {
    *d = geo::DistXY(p, a);
    return true;
  }
  if (s.kind == TRACE_SEG_LINE) {
    const Vec3_t b = TraceVertexPos(s.vertex[1]);
    CvProjectOnSegment2D(&p, &a, &b, &foot, &param, d);
    return true;
  }
  const Vec3_t b = TraceVertexPos(s.vertex[1]), c = TraceVertexPos(s.vertex[2]);
  return CvArcNearestPoint2D(TraceSegmentArcFlag(&s), &p, &a, &b, &c, &foot, &param, d) == ERR_OK;
}

// The grid aims at about one cell per segment, at most 1,024 cells a side,
// and gives up past 16 cell entries per segment.
constexpr BoxCellGrid::Limits kNearestGrid{1.0, 1024, 16, 8};

double BoxDistanceXY(const Vec3_t& p, const Box_t& box) {
  const double dx = std::max({box.min[0] - p.x, 0.0, p.x - box.max[0]});
  const double dy = std::max({box.min[1] - p.y, 0.0, p.y - box.max[1]});
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

ErrorKind TracePreparedNearestCreate(const Trace_t* trace, TracePreparedNearest_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = new (std::nothrow) TracePreparedNearest_t;
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (trace == nullptr) return ERR_OK;
  TracePreparedNearest_t& p = **out;
  p.segments.reserve(static_cast<size_t>(RingCount(trace)));
  RingNode_t* c = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &c, &s)) {
    BoxedSegment b{s, {}};
    TraceSegmentBox(&s, &b.box);
    const double grow = NearestSlack(b.box.max[0] - b.box.min[0], b.box.max[1] - b.box.min[1]) +
                        NearestSlack(b.box.min[0], b.box.min[1]) + NearestSlack(b.box.max[0], b.box.max[1]);
    for (int k = 0; k < 2; ++k) {
      b.box.min[k] -= grow;
      b.box.max[k] += grow;
    }
    p.widest = std::max(p.widest, b.box.max[0] - b.box.min[0]);
    p.segments.push_back(b);
  }
  std::sort(p.segments.begin(), p.segments.end(),
            [](const BoxedSegment& x, const BoxedSegment& y) { return x.box.min[0] < y.box.min[0]; });
  p.grid.Build(p.segments, kNearestGrid);
  return ERR_OK;
}

void TracePreparedNearestFree(TracePreparedNearest_t** prepared) {
  if (prepared == nullptr) return;
  delete *prepared;
  *prepared = nullptr;
}

double TracePreparedNearestDistanceXY(const Vec3_t* point, const TracePreparedNearest_t* prepared) {
  double best = kTraceFarDistance;
  if (point == nullptr || prepared == nullptr || prepared->segments.empty()) return best;
  const Vec3_t p = *point;
  const std::vector<BoxedSegment>& segs = prepared->segments;
  const TracePreparedNearest_t& g = *prepared;
  if (!g.grid.Empty() && g.grid.Holds(p.x, p.y)) {
    // Rings of cells about the point's cell, nearest first, until the next
    // ring lies beyond the best distance (by a cell more than the rings'
    // spacing, for the rounding of the cells' places).
    auto reach = [&] { return best + NearestSlack(p.x, p.y) + NearestSlack(best, 0.0); };
    int i0 = 0, j0 = 0;
    g.grid.CellOf(p.x, p.y, &i0, &j0);
    const int rings = std::max(g.grid.CellsX(), g.grid.CellsY());
    double d = 0.0;
    for (int k = 0; k <= rings; ++k) {
      if (k >= 2 && (k - 2) * g.grid.CellSize() > reach()) break;
      g.grid.ForRing(i0, j0, k, [&](int i, int j) {
        for (const int* e = g.grid.CellBegin(i, j); e != g.grid.CellEnd(i, j); ++e) {
          const BoxedSegment& b = segs[static_cast<size_t>(*e)];
          if (BoxDistanceXY(p, b.box) > reach()) continue;
          if (SegmentDistanceXY(p, b.s, &d) && d < best) best = d;
        }
      });
    }
    return best;
  }
  // A first distance from the segment whose box lies nearest.
  size_t nearest = 0;
  double nearestBox = DBL_MAX;
  for (size_t i = 0; i < segs.size(); ++i) {
    const double d = BoxDistanceXY(p, segs[i].box);
    if (d < nearestBox) {
      nearestBox = d;
      nearest = i;
    }
  }
  double d = 0.0;
  if (SegmentDistanceXY(p, segs[nearest].s, &d) && d < best) best = d;
  // Then every segment whose box may hold a point nearer: boxes are sorted
  // by their smallest x, and none is wider than the widest.
  auto reach = [&] { return best + NearestSlack(p.x, p.y) + NearestSlack(best, 0.0); };
  const double from = p.x - reach() - prepared->widest;
  size_t i = static_cast<size_t>(
      std::lower_bound(segs.begin(), segs.end(), from,
                       [](const BoxedSegment& y, double x) { return y.box.min[0] < x; }) -
      segs.begin());
  for (; i < segs.size() && segs[i].box.min[0] <= p.x + reach(); ++i) {
    if (i == nearest || BoxDistanceXY(p, segs[i].box) > reach()) continue;
    if (SegmentDistanceXY(p, segs[i].s, &d) && d < best) best = d;
  }
  return best;
}

ErrorKind TracesIntersectPrepared(const Trace_t* a, const TracePreparedSegments_t* b, int32_t* intersect) {
  if (intersect == nullptr) return ERR_OK;
  *intersect = 0;
  if (a == nullptr || b == nullptr) return ERR_OK;
  *intersect = IntersectPrepared(a, *b) ? 1 : 0;
  return ERR_OK;
}

namespace {

// Whether the point on s's circle in the direction (ux, uy) from its centre,
// or the opposite one, lies on s and within the tolerance of t.
bool CirclePointsNear(const TraceSegment_t& s, const Vec3_t& centre, double radius, double ux, double uy,
                      const TraceSegment_t& t, double tolerance) {
  const double len = std::hypot(ux, uy);
  if (!(len > 0.0)) return false;
  for (const double sign : {1.0, -1.0}) {
    const Vec3_t q{centre.x + sign * radius * ux / len, centre.y + sign * radius * uy / len, 0.0};
    double fraction = 0.0;
    if (s.kind == TRACE_SEG_ARC &&
        (TraceSegmentArcFraction(&s, &q, &fraction) != ERR_OK || !TraceFractionValid(fraction))) {
      continue;
    }
    double d = kTraceFarDistance;
    if (SegmentDistanceXY(q, t, &d) && d <= tolerance) return true;
  }
  return false;
}

// Whether two segments come within the tolerance of each other in XY. The
// nearest points of two curves that do not meet are ends, or a pair on a
// common normal: for an arc against a line the arc's point whose radius is
// normal to the line, for two arcs the points on the line of the centres.
// cs and ct are the segments' circles, their centres found (TouchCentreOf).
bool SegmentsWithin(const TraceSegment_t& s, const TouchCircle& cs, const TraceSegment_t& t,
                    const TouchCircle& ct, double tolerance) {
  Vec3_t p1, p2;
  double fa1, fb1, fa2, fb2;
  int32_t n = 0;
  TraceSegmentIntersect(&s, &t, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
  if ((n >= 1 && TraceFractionValid(fa1) && TraceFractionValid(fb1)) ||
      (n == 2 && TraceFractionValid(fa2) && TraceFractionValid(fb2))) {
    return true;
  }
  double d = kTraceFarDistance;
  const TraceSegment_t* pair[2][2] = {{&s, &t}, {&t, &s}};
  for (const auto& st : pair) {
    const TraceVertex_t* ends[2] = {st[0]->vertex[0], TraceSegmentEnd(st[0])};
    for (const TraceVertex_t* e : ends) {
      if (SegmentDistanceXY(TraceVertexPos(e), *st[1], &d) && d <= tolerance) return true;
    }
  }
  const TouchCircle* circles[2][2] = {{&cs, &ct}, {&ct, &cs}};
  for (int k = 0; k < 2; ++k) {
    const TraceSegment_t& a = *pair[k][0];
    const TraceSegment_t& b = *pair[k][1];
    const TouchCircle& ca = *circles[k][0];
    const TouchCircle& cb = *circles[k][1];
    if (!ca.made) continue;
    if (b.kind == TRACE_SEG_LINE) {
      const Vec3_t b0 = TraceVertexPos(b.vertex[0]), b1 = TraceVertexPos(b.vertex[1]);
      if (CirclePointsNear(a, ca.centre, ca.radius, -(b1.y - b0.y), b1.x - b0.x, b, tolerance)) return true;
    } else if (TraceSegmentIsArc(&b)) {
      if (cb.made && CirclePointsNear(a, ca.centre, ca.radius, cb.centre.x - ca.centre.x,
                                      cb.centre.y - ca.centre.y, b, tolerance)) {
        return true;
      }
    }
  }
  return false;
}

// A floor under the XY distance of two segments, cheap beside the full test
// of SegmentsWithin: a pair whose floor lies beyond the tolerance by more
// than the slack of that test is not asked about. The full test counts a
// meeting within its fraction slack past an end, takes lines whose ends lie
// within the point tolerance of each other's line as one line, and puts
// crossings within about 1e-9 of an end at the end; the floor's own rounding
// grows with the size of the coordinates. kTouchFloorSlack and
// kTouchFloorRelative cover all of these many times over. The arc routines
// read a distance to an arc as 0 when its square is within the length
// tolerance (their nearest point), so a pair with an arc touches at any
// tolerance within the root of that tolerance; and an arc they build puts
// its ends within the length tolerance of its circle.
constexpr double kTouchFloorSlack = 10.0 * kTolPoint;
constexpr double kTouchFloorRelative = 1e-9;
// An arc whose radius exceeds this many times its length (a sweep below
// 0.01 radians) is nearly straight, and its circle is found with a rounding
// that grows with the radius: such an arc gets no floor.
constexpr double kTouchFloorArcRatio = 100.0;

// The length tolerance of one touch question and its root.
struct TouchLimits {
  double length;
  double arcZero;
};

// A segment of a touch question as the floor sees it.
struct TouchSegment {
  const TraceSegment_t* s;
  const TouchCircle* circle;
  double length;
  const Box_t* box;
};

double TouchPointSegmentDistXY(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double TouchCrossXY(const Vec3_t& a, const Vec3_t& b, const Vec3_t& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// The exact distance of two line segments when the ends of one lie strictly
// on one side of the other's line (they cannot meet), else 0.
double TouchLineLineFloor(const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& q0, const Vec3_t& q1) {
  const double a0 = TouchCrossXY(p0, p1, q0), a1 = TouchCrossXY(p0, p1, q1);
  const double b0 = TouchCrossXY(q0, q1, p0), b1 = TouchCrossXY(q0, q1, p1);
  const bool apart = (a0 > 0.0 && a1 > 0.0) || (a0 < 0.0 && a1 < 0.0) || (b0 > 0.0 && b1 > 0.0) ||
                     (b0 < 0.0 && b1 < 0.0);
  if (!apart) return 0.0;
  return std::min({TouchPointSegmentDistXY(p0, q0, q1), TouchPointSegmentDistXY(p1, q0, q1),
                   TouchPointSegmentDistXY(q0, p0, p1), TouchPointSegmentDistXY(q1, p0, p1)});
}

// An arc seen by the floor: its circle, its ends, and the side of its chord
// its arc point lies on (0 for a full circle or a chord too short or too
// near the arc point to tell sides by).
struct TouchFloorArc {
  Vec3_t c{}, a0{}, a2{};
  double r = 0.0;
  double chordX = 0.0, chordY = 0.0;  // unit chord direction
  double side = 0.0;  // +1 or -1: the arc point's side of the chord
};

TouchFloorArc TouchFloorArcOf(const TouchSegment& p, double margin) {
  TouchFloorArc f;
  f.c = p.circle->arcCentre;
  f.r = p.circle->arcRadius;
  f.a0 = TraceVertexPos(p.s->vertex[0]);
  f.a2 = TraceVertexPos(TraceSegmentEnd(p.s));
  if (p.s->kind != TRACE_SEG_ARC) return f;
  const double kx = f.a2.x - f.a0.x, ky = f.a2.y - f.a0.y;
  const double k = std::hypot(kx, ky);
  if (!(k > margin)) return f;
  f.chordX = kx / k;
  f.chordY = ky / k;
  const Vec3_t a1 = TraceVertexPos(p.s->vertex[1]);
  const double s1 = f.chordX * (a1.y - f.a0.y) - f.chordY * (a1.x - f.a0.x);
  if (std::fabs(s1) > margin) f.side = s1 > 0.0 ? 1.0 : -1.0;
  return f;
}

// Whether a point of the arc's circle lies clearly off the arc: on the
// other side of the chord from the arc point by more than the margin.
bool TouchClearlyOffArc(const TouchFloorArc& f, const Vec3_t& y, double margin) {
  if (f.side == 0.0) return false;
  const double s = f.chordX * (y.y - f.a0.y) - f.chordY * (y.x - f.a0.x);
  return s * f.side < -margin;
}

// A floor under the distance from p to the arc: to its circle, or to its
// nearer end when the circle's point nearest p lies clearly off the arc.
double TouchPointArcFloor(const TouchFloorArc& f, const Vec3_t& p, double margin) {
  const double dx = p.x - f.c.x, dy = p.y - f.c.y;
  const double rho = std::hypot(dx, dy);
  const double toCircle = std::fabs(rho - f.r);
  if (!(rho > margin)) return toCircle;
  const Vec3_t y{f.c.x + f.r * dx / rho, f.c.y + f.r * dy / rho, 0.0};
  if (!TouchClearlyOffArc(f, y, margin)) return toCircle;
  return std::min(geo::DistXY(p, f.a0), geo::DistXY(p, f.a2));
}

// A floor under the distance of a line segment and an arc: 0 unless the
// line's crossings with the circle lie clearly off the segment or the arc;
// then the least of the ends' distances to the other piece and of the
// distances to the segment of the circle's points on the normal to the line
// through the centre (those clearly off the arc left out).
double TouchLineArcFloor(const Vec3_t& p0, const Vec3_t& p1, const TouchFloorArc& f, double margin) {
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  const double len = std::hypot(dx, dy);
  if (!(len > margin)) return 0.0;
  const double ux = dx / len, uy = dy / len;
  const double along = (f.c.x - p0.x) * ux + (f.c.y - p0.y) * uy;
  const double across = (f.c.y - p0.y) * ux - (f.c.x - p0.x) * uy;
  const double e = std::fabs(across);
  if (std::fabs(e - f.r) <= margin) return 0.0;
  if (e < f.r) {
    const double h = std::sqrt((f.r - e) * (f.r + e));
    const Vec3_t foot{p0.x + along * ux, p0.y + along * uy, 0.0};
    for (const double sign : {1.0, -1.0}) {
      const double t = along + sign * h;
      if (t < -margin || t > len + margin) continue;
      const Vec3_t x{foot.x + sign * h * ux, foot.y + sign * h * uy, 0.0};
      if (!TouchClearlyOffArc(f, x, margin)) return 0.0;
    }
  }
  double best = std::min({TouchPointArcFloor(f, p0, margin), TouchPointArcFloor(f, p1, margin),
                          TouchPointSegmentDistXY(f.a0, p0, p1), TouchPointSegmentDistXY(f.a2, p0, p1)});
  for (const double sign : {1.0, -1.0}) {
    const Vec3_t y{f.c.x - sign * f.r * uy, f.c.y + sign * f.r * ux, 0.0};
    if (!TouchClearlyOffArc(f, y, margin)) best = std::min(best, TouchPointSegmentDistXY(y, p0, p1));
  }
  return best;
}

double TouchMagnitude(const Box_t& b) {
  return std::max({std::fabs(b.min[0]), std::fabs(b.max[0]), std::fabs(b.min[1]), std::fabs(b.max[1])});
}

bool TouchFloorArcUsable(const TouchSegment& p) {
  return p.circle->arcMade && p.circle->arcRadius <= kTouchFloorArcRatio * p.length;
}

// Whether the floor under the distance of the two pieces lies beyond the
// tolerance by more than the full test's slack.
bool TouchClearlyApart(const TouchSegment& a, const TouchSegment& b, double tolerance, const TouchLimits& limits) {
  const bool lineA = a.s->kind == TRACE_SEG_LINE, lineB = b.s->kind == TRACE_SEG_LINE;
  const bool arcA = !lineA && TouchFloorArcUsable(a), arcB = !lineB && TouchFloorArcUsable(b);
  if (!(lineA || arcA) || !(lineB || arcB)) return false;
  const bool withArc = arcA || arcB;
  const double radii = (arcA ? a.circle->arcRadius : 0.0) + (arcB ? b.circle->arcRadius : 0.0);
  const double scale = std::max(TouchMagnitude(*a.box), TouchMagnitude(*b.box)) + a.length + b.length + radii;
  const double margin = kTouchFloorSlack + kTouchFloorRelative * scale + (withArc ? 4.0 * limits.length : 0.0);
  double floor = 0.0;
  if (lineA && lineB) {
    floor = TouchLineLineFloor(TraceVertexPos(a.s->vertex[0]), TraceVertexPos(a.s->vertex[1]),
                               TraceVertexPos(b.s->vertex[0]), TraceVertexPos(b.s->vertex[1]));
  } else if (lineA || lineB) {
    const TouchSegment& line = lineA ? a : b;
    const TouchSegment& arc = lineA ? b : a;
    floor = TouchLineArcFloor(TraceVertexPos(line.s->vertex[0]), TraceVertexPos(line.s->vertex[1]),
                              TouchFloorArcOf(arc, margin), margin);
  } else {
    const double d = geo::DistXY(a.circle->arcCentre, b.circle->arcCentre);
    const double ra = a.circle->arcRadius, rb = b.circle->arcRadius;
    floor = std::max({0.0, d - ra - rb, std::fabs(ra - rb) - d});
  }
  return floor > std::max(tolerance, withArc ? limits.arcZero : 0.0) + margin;
}

// TracesTouchWithin of a against a prepared b through the sorted boxes: a
// pair whose boxes come within the tolerance and whose floor does not rule
// it out gets the full test. A segment of a finds its circles once, when a
// first pair needs them; b's arcs find the full test's centre for each pair
// that gets it (few do).
bool TouchPrepared(double tolerance, const Trace_t* a, const TracePreparedSegments_t& b) {
  if (b.segments.empty()) return false;
  auto byMinX = [](const BoxedSegment& y, double x) { return y.box.min[0] < x; };
  auto apart = [tolerance](const Box_t& x, const Box_t& y) {
    return x.min[0] > y.max[0] + tolerance || y.min[0] > x.max[0] + tolerance || x.min[1] > y.max[1] + tolerance ||
           y.min[1] > x.max[1] + tolerance;
  };
  TouchLimits limits{0.0, 0.0};
  TolGet(TOL_SLOT_LENGTH, &limits.length);
  limits.arcZero = std::sqrt(limits.length);
  RingNode_t* c = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(a, &c, &s)) {
    const double length = SegLength(&s);
    if (length < kTraceSamePoint) continue;
    Box_t box;
    TraceSegmentBox(&s, &box);
    if (apart(box, b.all)) continue;
    TouchCircle circle;
    bool circleFound = false, centreFound = false;
    auto j = std::lower_bound(b.segments.begin(), b.segments.end(), box.min[0] - b.widest - tolerance, byMinX);
    for (; j != b.segments.end() && j->box.min[0] <= box.max[0] + tolerance; ++j) {
      if (apart(box, j->box)) continue;
      if (!circleFound) {
        circle = TouchCircleOf(s);
        circleFound = true;
      }
      const size_t k = static_cast<size_t>(j - b.segments.begin());
      const TouchSegment own{&s, &circle, length, &box};
      const TouchSegment other{&j->s, &b.circles[k], j->length, &j->box};
      if (TouchClearlyApart(own, other, tolerance, limits)) continue;
      if (!centreFound) {
        TouchCentreOf(s, &circle);
        centreFound = true;
      }
      TouchCircle otherCircle = b.circles[k];
      TouchCentreOf(j->s, &otherCircle);
      if (SegmentsWithin(s, circle, j->s, otherCircle, tolerance)) return true;
    }
  }
  return false;
}

ErrorKind TouchArgs(double tolerance, int32_t* touch) {
  if (touch == nullptr || !std::isfinite(tolerance) || tolerance < 0.0) return ERR_BAD_ARG;
  *touch = 0;
  return ERR_OK;
}

}  // namespace

ErrorKind TracesTouchWithin(double tolerance, const Trace_t* a, const Trace_t* b, int32_t* touch) {
  const ErrorKind rc = TouchArgs(tolerance, touch);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (a == nullptr || b == nullptr) return ERR_OK;
  TracePreparedSegments_t prepared;
  PrepareSegments(b, &prepared);
  PrepareTouch(&prepared);
  *touch = TouchPrepared(tolerance, a, prepared) ? 1 : 0;
  return ERR_OK;
}

ErrorKind TracesTouchWithinPrepared(double tolerance, const Trace_t* a, const TracePreparedSegments_t* b,
                                    int32_t* touch) {
  const ErrorKind rc = TouchArgs(tolerance, touch);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (a == nullptr || b == nullptr) return ERR_OK;
  *touch = TouchPrepared(tolerance, a, *b) ? 1 : 0;
  return ERR_OK;
}

ErrorKind TracesCrossAwayFromEnds(double fraction, const Trace_t* a, const Trace_t* b, int32_t* cross) {
  if (cross == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *cross = 0;
  if (a == nullptr || b == nullptr || a->nodes == nullptr || b->nodes == nullptr) return ERR_OK;
  TraceSegment_t firstA, lastA, firstB, lastB;
  ErrorKind rc = TraceFirstSegment(fraction, a, &firstA);
  if (rc == ERR_OK) rc = TraceLastSegment(fraction, a, &lastA);
  if (rc == ERR_OK) rc = TraceFirstSegment(fraction, b, &firstB);
  if (rc == ERR_OK) rc = TraceLastSegment(fraction, b, &lastB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double loA = 0.0, hiA = 1.0, hiB = 1.0;
  const bool found = ForEachNearPair(
      a, b,
      [&](const TraceSegment_t& s) {
        loA = TraceSegmentSame(&s, &firstA) ? fraction : 0.0;
        if (TraceSegmentSame(&s, &firstA)) {
          hiA = 1.0;
        } else if (TraceSegmentSame(&s, &lastA)) {
          hiA = 1.0 - fraction;
        }
      },
      [&](const TraceSegment_t& s, const TraceSegment_t& t, const Box_t& bs) {
        const double loB = TraceSegmentSame(&t, &firstB) ? fraction : 0.0;
        if (TraceSegmentSame(&t, &firstB)) {
          hiB = 1.0;
        } else if (TraceSegmentSame(&t, &lastB)) {
          hiB = 1.0 - fraction;
        }
        if (SegLength(&t) < kTraceSamePoint) return false;
        Box_t bt;
        TraceSegmentBox(&t, &bt);
        if (BoxesApartXY(bs, bt)) return false;
        Vec3_t p1, p2;
        double fa[2], fb[2];
        int32_t n = 0;
        TraceSegmentIntersect(&s, &t, &p1, &fa[0], &fb[0], &p2, &fa[1], &fb[1], &n);
        for (int i = 0; i < n; ++i) {
          if (fa[i] > loA - kMeetSlack && fa[i] < hiA + kMeetSlack && fb[i] > loB - kMeetSlack &&
              fb[i] < hiB + kMeetSlack) {
            return true;
          }
        }
        return false;
      });
  *cross = found ? 1 : 0;
  return ERR_OK;
}

int TraceSegmentIsNextLong(double length, const Trace_t* trace, const TraceSegment_t* s, const TraceSegment_t* q) {
  if (trace == nullptr || s == nullptr || q == nullptr) return 0;
  RingNode_t* cursor = s->endNode == RingLastNode(trace) ? nullptr : s->endNode;
  if (cursor == nullptr) return 0;
  TraceSegment_t next{};
  if (TraceNextLongSegment(length, trace, &cursor, &next) != ERR_OK) return 0;
  return TraceSegmentSame(&next, q);
}

ErrorKind TraceSelfIntersects(const Trace_t* trace, int32_t* intersects) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (intersects == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *intersects = 0;
  // A segment shorter than kTraceMinSegment (a repeated vertex, a piece a
  // few nanometres long where an outline was restarted or offset) has no
  // direction worth the name: it is part of the joint of the segments
  // either side, which meet across it. Tested on its own, whether it
  // overlaps its long neighbours is decided by the last bits of its ends.
  TraceSegment_t firstLong, lastLong;
  if (TraceFirstSegment(kTraceMinSegment, trace, &firstLong) != ERR_OK ||
      TraceLastSegment(kTraceMinSegment, trace, &lastLong) != ERR_OK) {
    return ERR_OK;
  }
  // Each segment's box once (an arc's box flattens the arc); the pairs tested
  // are every pair of segments two or more apart whose boxes are not apart,
  // the earlier segment first in each test. The answer does not depend on
  // the order they are met in.
  std::vector<BoxedSegment> segs = BoxedSegments(trace);
  segs.erase(std::remove_if(segs.begin(), segs.end(),
                            [](const BoxedSegment& y) { return y.length < kTraceMinSegment; }),
             segs.end());
  auto crossing = [&](const TraceSegment_t& s, const TraceSegment_t& t) {
    Vec3_t p[2];
    double fa[2], fb[2];
    int32_t n = 0;
    TraceSegmentIntersect(&s, &t, &p[0], &fa[0], &fb[0], &p[1], &fa[1], &fb[1], &n);
    for (int i = 0; i < n; ++i) {
      if (!InSlack(fa[i]) || !InSlack(fb[i])) continue;
      const bool endToStart = std::fabs(fa[i] - 1.0) <= kMeetSlack && std::fabs(fb[i]) <= kMeetSlack;
      if (endToStart && TraceSegmentIsNextLong(kTraceMinSegment, trace, &s, &t)) continue;
      const bool startToEnd = std::fabs(fa[i]) <= kMeetSlack && std::fabs(fb[i] - 1.0) <= kMeetSlack;
      if (startToEnd && TraceSegmentSame(&s, &firstLong) && TraceSegmentSame(&t, &lastLong)) continue;
      return true;
    }
    return false;
  };
  bool finite = true;
  double widest = 0.0;
  for (const BoxedSegment& y : segs) {
    finite = finite && std::isfinite(y.box.min[0]) && std::isfinite(y.box.max[0]);
    widest = std::max(widest, y.box.max[0] - y.box.min[0]);
  }
  if (finite) {
    // A sweep along x: each segment meets those after it in the order whose
    // boxes start before its box ends. One long segment (the top of a
    // region over many small steps) no longer widens every segment's
    // window to the whole trace.
    for (size_t i = 0; i < segs.size(); ++i) {
      const BoxedSegment& x = segs[i];
      for (size_t k = i + 1; k < segs.size() && segs[k].box.min[0] <= x.box.max[0] + kMeetSlack; ++k) {
        const BoxedSegment& y = segs[k];
        const bool xFirst = x.s.index < y.s.index;
        const BoxedSegment& a = xFirst ? x : y;
        const BoxedSegment& b = xFirst ? y : x;
        if (b.s.index < a.s.index + 2 || BoxesApartXY(a.box, b.box)) continue;
        if (crossing(a.s, b.s)) {
          *intersects = 1;
          return ERR_OK;
        }
      }
    }
    return ERR_OK;
  }
  // Boxes that are not finite do not order: every segment's window reaches
  // back by the widest box.
  auto byMinX = [](const BoxedSegment& y, double x) { return y.box.min[0] < x; };
  for (const BoxedSegment& x : segs) {
    auto j = std::lower_bound(segs.begin(), segs.end(), x.box.min[0] - widest - kMeetSlack, byMinX);
    for (; j != segs.end() && j->box.min[0] <= x.box.max[0] + kMeetSlack; ++j) {
      if (j->s.index < x.s.index + 2 || BoxesApartXY(x.box, j->box)) continue;
      if (crossing(x.s, j->s)) {
        *intersects = 1;
        return ERR_OK;
      }
    }
  }
  return ERR_OK;
}

int TraceIntersectsList(const Trace_t* trace, const TraceListNode_t* list) {
  if (trace == nullptr || list == nullptr) return 0;
  const TraceListNode_t* n = list;
  do {
    int32_t hit = 0;
    TracesIntersect(0.0, trace, n->trace, &hit);
    if (hit) return 1;
    n = TraceListNext(n);
  } while (n != list);
  return 0;
}

int TracePositionCompare(const void* a, const void* b) {
  const auto* p = static_cast<const TracePosition_t*>(a);
  const auto* q = static_cast<const TracePosition_t*>(b);
  if (p->index != q->index) return p->index < q->index ? -1 : 1;
  if (p->param != q->param) return p->param < q->param ? -1 : 1;
  return 0;
}
