#include "trace/traceMeasure.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "base/Ray.h"
#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/tracePolyline.h"
#include "trace/internal/traceMeasure.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace/traceTransform.h"

namespace {

const char kSrc[] = "src/traceMeasure";

using geo::Add;
using geo::Dist;
using geo::Scale;
using geo::Sub;

// Twice the signed area below which a trace has no orientation.
constexpr double kOrientationDeadBand = 1e-12;
// The containment test's rays: the first at this angle from +X, each next
// one turned by it again, at most kContainmentRays of them.
constexpr double kContainmentRayStep = 0.19198621771937627;  // 11 degrees
constexpr int kContainmentRays = 36;
// Ends of a segment this far to one side of a containment ray cannot meet it.
constexpr double kRaySideMargin = 1e-9;
// An arc whose chord is at least this long is longer than the minimum
// segment, whatever the rounding of its measured length (twice the minimum).
constexpr double kArcChordSettles = 2.0 * kTraceMinSegment;
// An arc's circle is judged apart from a ray's line only when twice the
// cross product of the chords from its start exceeds this share of their
// squared lengths (its points then turn clearly), and by more than this
// margin relative to the sizes involved.
constexpr double kArcApartConditioning = 1e-3;
constexpr double kArcApartMargin = 1e-8;
// A circle behind a ray's start by more than this share of the ray's length
// (besides the margin) is beyond the slack of the ray test's fractions.
constexpr double kArcBehindSlack = 1e-10;
// Plane normal search: points closer than this are one point; legs whose
// cross product is shorter give no normal.
constexpr double kPlaneStep = 1e-7;
// Planarity is checked on legs whose cross product exceeds this.
constexpr double kPlaneCheckCross = 1e-6;
// Across-length: a line this steep is not counted against a direction this
// close to Z.
constexpr double kSteepLine = 0.999;
constexpr double kSteepDirection = 0.98;
// Arc and circle recognition: midpoints within these multiples of the
// tolerance, circles of at least kCircleMinVertices vertices (the closing
// repeat included), and a working tolerance of at most this part of the radius.
constexpr double kArcMidFactor = 5.0;
constexpr double kCircleVertexFactor = 5.0;
constexpr double kCircleMidFactor = 10.0;
constexpr int kCircleMinVertices = 12;
constexpr double kCircleRelativeTol = 0.01;
// Rectangle test: joints parallel or perpendicular within this.
constexpr double kRectangleAngleTol = 5e-7;
constexpr int kRectangleCorners = 4;
// Box in a frame flattens arcs at this multiple of the chord tolerance.
constexpr double kFrameBoxChordFactor = 10.0;

double ChordTolerance() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

struct Points {
  Array_t* a = nullptr;
  ~Points() { ArrayFree(a); }
};

struct OwnedTrace {
  Trace_t* t = nullptr;
  ~OwnedTrace() { RingDestroy(&t); }
};

const Vec3_t& PointAt(const Array_t* a, int i) { return *static_cast<const Vec3_t*>(ArrayAt(a, i)); }

// The chord polyline of an arc segment at the chord tolerance, or the single
// chord from its first to its third point when the polyline cannot be built.
ErrorKind ArcChords(const TraceSegment_t* s, double tol, Points* pts) {
  ErrorKind rc = ERR_OK;
  if (pts->a == nullptr) rc = TraceChordBufferCreate(&pts->a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TraceSegmentPolyline(tol, s, pts->a) != ERR_OK) {
    ArrayClear(pts->a);
    const Vec3_t p0 = TraceVertexPos(s->vertex[0]), p2 = TraceVertexPos(s->vertex[2]);
    rc = ArrayAdd(&p0, pts->a);
    if (rc == ERR_OK) rc = ArrayAdd(&p2, pts->a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (ArrayCount(pts->a) == 0) return ERR_FAILED;
  return ERR_OK;
}

// Calls f(a, b) for every line and every chord of the arcs at the chord
// tolerance, in order.
template <typename F>
ErrorKind ForEachChord(const Trace_t* trace, F f) {
  const double tol = ChordTolerance();
  Points pts;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_LINE) {
      f(TraceVertexPos(s.vertex[0]), TraceVertexPos(s.vertex[1]));
    } else if (TraceSegmentIsArc(&s)) {
      const ErrorKind rc = ArcChords(&s, tol, &pts);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (int i = 0; i + 1 < ArrayCount(pts.a); ++i) f(PointAt(pts.a, i), PointAt(pts.a, i + 1));
    }
  }
  return ERR_OK;
}

// Tangent of a segment at its start (at 0) or its end (at 1).
void SegmentTangent(const TraceSegment_t* s, double at, Vec3_t* tangent) {
  if (s->kind == TRACE_SEG_LINE) {
    Vec3_t d = Sub(TraceVertexPos(s->vertex[1]), TraceVertexPos(s->vertex[0]));
    const double len = geo::Len(d);
    if (len > kTraceSamePoint) *tangent = Scale(d, 1.0 / len);
  } else if (TraceSegmentIsArc(s)) {
    const Vec3_t p0 = TraceVertexPos(s->vertex[0]), p1 = TraceVertexPos(s->vertex[1]);
    const Vec3_t p2 = TraceVertexPos(s->vertex[2]);
    Vec3_t p, t{0.0, 0.0, 0.0};
    if (CvArcPointAtFraction3D(TraceSegmentArcFlag(s), &p0, &p1, &p2, at, &p, &t) == ERR_OK) *tangent = t;
  }
}

double SegmentLength(const TraceSegment_t* s) {
  double len = 0.0;
  TraceSegmentLength(s, &len);
  return len;
}

void AddCoordinates(const TraceVertex_t* v, Box_t* box) {
  if (v->x < box->min[0]) box->min[0] = v->x;
  if (v->x > box->max[0]) box->max[0] = v->x;
  if (v->y < box->min[1]) box->min[1] = v->y;
  if (v->y > box->max[1]) box->max[1] = v->y;
  if (v->z < box->min[2]) box->min[2] = v->z;
  if (v->z > box->max[2]) box->max[2] = v->z;
}

void AddSegmentBox(const TraceSegment_t* s, Box_t* box) {
  if (s->kind == TRACE_SEG_LINE) {
    AddCoordinates(s->vertex[0], box);
    AddCoordinates(s->vertex[1], box);
    return;
  }
  if (s->kind == TRACE_SEG_POINT) {
    const Vec3_t p = TraceVertexPos(s->vertex[0]);
    BoxAddPoint(&p, box);
    return;
  }
  const Vec3_t p0 = TraceVertexPos(s->vertex[0]), p1 = TraceVertexPos(s->vertex[1]);
  const Vec3_t p2 = TraceVertexPos(s->vertex[2]);
  Box_t b;
  BoxInitEmpty(&b);
  if (std::fabs(p0.z - p1.z) <= kTraceSamePoint && std::fabs(p1.z - p2.z) <= kTraceSamePoint) {
    // A planar arc: its exact box from the quadrant points its sweep passes.
    if (s->kind == TRACE_SEG_ARC) {
      CvArcBox2D(&p0, &p1, &p2, &b);
    } else {
      CvCircleBox2D(&p0, &p1, &p2, &b);
    }
    b.min[2] = b.max[2] = p0.z;
  } else {
    CvArcBox3Pt(TraceSegmentArcFlag(s), &p0, &p1, &p2, &b);
  }
  BoxUnion(box, &b, box);
}

Vec3_t CircleCentreXY(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, double* radius, ErrorKind* rc) {
  CvArc_t arc{};
  *rc = CvArcFrom3Points2D(&a, &b, &c, &arc);
  *radius = arc.radius;
  return arc.centre;
}

}  // namespace

// ---- End points and lengths --------------------------------------------------

ErrorKind TraceEndTangent(int32_t which, const Trace_t* trace, Vec3_t* point, Vec3_t* tangent) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ErrorFail(ERR_NO_VERTICES, kSrc);
  if (point == nullptr || tangent == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *point = Vec3_t{0.0, 0.0, 0.0};
  *tangent = Vec3_t{0.0, 0.0, 0.0};
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  if (which == 0) {
    *point = TraceVertexPos(TraceFirstVertex(trace));
    while (TraceNextSegment(trace, &cursor, &s)) {
      if (TraceSegmentLengthAgainst(&s, kTraceSamePoint) >= kTraceSamePoint) {
        SegmentTangent(&s, 0.0, tangent);
        break;
      }
    }
  } else if (which == 1) {
    *point = TraceVertexPos(TraceLastVertex(trace));
    // The last segment with length: the segments are gathered (cheap) and
    // measured from the end, so an arc is measured only when no later
    // segment has length.
    std::vector<TraceSegment_t> segments;
    segments.reserve(static_cast<size_t>(RingCount(trace)));
    while (TraceNextSegment(trace, &cursor, &s)) segments.push_back(s);
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      if (TraceSegmentLengthAgainst(&*it, kTraceSamePoint) >= kTraceSamePoint) {
        SegmentTangent(&*it, 1.0, tangent);
        break;
      }
    }
  } else if (which == 2) {
    RingNode_t* node = nullptr;
    const ErrorKind rc =
        TraceMidPointBetween(trace, trace->nodes, nullptr, RingLastNode(trace), nullptr, &node, point, tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// The point and tangent a distance d into a segment of length len, and the
// segment's start node: what the walks to the middle hand out.
ErrorKind PointAlongSegment(const TraceSegment_t& s, double d, double len, RingNode_t** outNode, Vec3_t* point,
                            Vec3_t* tangent) {
  Vec3_t p{}, t{0.0, 0.0, 0.0};
  if (TraceSegmentIsArc(&s)) {
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
    const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
    const ErrorKind rc = CvArcPointAtFraction3D(TraceSegmentArcFlag(&s), &p0, &p1, &p2, d / len, &p, &t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    const Vec3_t a = TraceVertexPos(s.vertex[0]);
    Vec3_t u = Sub(TraceVertexPos(s.vertex[1]), a);
    const double l = geo::Len(u);
    if (l > kTraceSamePoint) u = Scale(u, 1.0 / l);
    p = Add(a, Scale(u, d));
    t = u;
  }
  if (point != nullptr) *point = p;
  if (tangent != nullptr) *tangent = t;
  if (outNode != nullptr) *outNode = s.startNode;
  return ERR_OK;
}

// The middle of a stretch of no length: its start, with no tangent.
void AtStartOfNothing(RingNode_t* nodeA, const Vec3_t* pointA, RingNode_t** outNode, Vec3_t* point, Vec3_t* tangent) {
  if (point != nullptr) *point = pointA != nullptr ? *pointA : TraceVertexPos(TraceNodeVertex(nodeA));
  if (tangent != nullptr) *tangent = Vec3_t{0.0, 0.0, 0.0};
  if (outNode != nullptr) *outNode = nodeA;
}

}  // namespace

namespace {

// The walk of TraceMidPointBetween, with the length it summed in *total.
ErrorKind MidPointWalk(const Trace_t* trace, RingNode_t* nodeA, const Vec3_t* pointA, RingNode_t* nodeB,
                       RingNode_t** outNode, Vec3_t* point, Vec3_t* tangent, double* total) {
  // The segments' lengths are kept from the walk that sums them, so the walk
  // to the middle adds the very same values in the same order without
  // measuring its arcs again (the first kKeptLengths; later ones are
  // measured again, alike).
  constexpr int kKeptLengths = 512;
  double kept[kKeptLengths];
  int count = 0;
  double sumAll = 0.0;
  RingNode_t* const first = nodeA == trace->nodes ? nullptr : nodeA;
  RingNode_t* cursor = first;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    const double len = SegmentLength(&s);
    if (count < kKeptLengths) kept[count] = len;
    ++count;
    sumAll += len;
    if (cursor == nodeB) break;
  }
  *total = sumAll;
  if (sumAll == 0.0) {
    AtStartOfNothing(nodeA, pointA, outNode, point, tangent);
    return ERR_OK;
  }
  const double half = sumAll / 2.0;
  double sum = 0.0;
  cursor = first;
  for (int i = 0; TraceNextSegment(trace, &cursor, &s); ++i) {
    const double len = i < kKeptLengths ? kept[i] : SegmentLength(&s);
    if (sum + len >= half) {
      const ErrorKind rc = PointAlongSegment(s, half - sum, len, outNode, point, tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    sum += len;
    if (cursor == nodeB) break;
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceMidPointBetween(const Trace_t* trace, RingNode_t* nodeA, const Vec3_t* pointA, RingNode_t* nodeB,
                               const Vec3_t* pointB, RingNode_t** outNode, Vec3_t* point, Vec3_t* tangent) {
  (void)pointB;
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  if (nodeA == nullptr) nodeA = trace->nodes;
  double total = 0.0;
  const ErrorKind rc = MidPointWalk(trace, nodeA, pointA, nodeB, outNode, point, tangent, &total);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceLengthAndMiddle(const Trace_t* trace, double* length, Vec3_t* middle) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (length == nullptr || middle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *length = 0.0;
  *middle = Vec3_t{0.0, 0.0, 0.0};
  if (trace->nodes == nullptr) return ERR_OK;
  RingNode_t* node = nullptr;
  Vec3_t tangent{0.0, 0.0, 0.0};
  const ErrorKind rc = MidPointWalk(trace, trace->nodes, nullptr, RingLastNode(trace), &node, middle, &tangent, length);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceMidPointBetweenMeasuringTwice(const Trace_t* trace, RingNode_t* nodeA, const Vec3_t* pointA, RingNode_t* nodeB,
                               const Vec3_t* pointB, RingNode_t** outNode, Vec3_t* point, Vec3_t* tangent) {
  (void)pointB;
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  if (nodeA == nullptr) nodeA = trace->nodes;
  double total = 0.0;
  ErrorKind rc = TraceLengthBetweenNodes(trace, nodeA, nodeB, &total);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (total == 0.0) {
    AtStartOfNothing(nodeA, pointA, outNode, point, tangent);
    return ERR_OK;
  }
  const double half = total / 2.0;
  double sum = 0.0;
  RingNode_t* cursor = nodeA == trace->nodes ? nullptr : nodeA;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    const double len = SegmentLength(&s);
    if (sum + len >= half) {
      rc = PointAlongSegment(s, half - sum, len, outNode, point, tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    sum += len;
    if (cursor == nodeB) break;
  }
  return ERR_OK;
}

ErrorKind TraceLength(const Trace_t* trace, double* length) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double sum = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_LINE) {
      const TraceVertex_t* a = s.vertex[0];
      const TraceVertex_t* b = s.vertex[1];
      const double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
      sum += std::sqrt(dx * dx + dy * dy + dz * dz);
    } else {
      sum += SegmentLength(&s);
    }
  }
  *length = sum;
  return ERR_OK;
}

ErrorKind TraceLengthXY(const Trace_t* trace, double* length) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double sum = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    sum += s.kind == TRACE_SEG_LINE ? geo::DistXY(TraceVertexPos(s.vertex[0]), TraceVertexPos(s.vertex[1]))
                                    : SegmentLength(&s);
  }
  *length = sum;
  return ERR_OK;
}

ErrorKind TraceLengthBetweenNodes(const Trace_t* trace, RingNode_t* startNode, RingNode_t* endNode, double* length) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double sum = 0.0;
  RingNode_t* cursor = startNode == trace->nodes ? nullptr : startNode;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    sum += SegmentLength(&s);
    if (cursor == endNode) break;
  }
  *length = sum;
  return ERR_OK;
}

ErrorKind TraceLengthAcross(const Trace_t* trace, const Vec3_t* direction, double* length) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (direction == nullptr || length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t d = *direction;
  double sum = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (TraceSegmentIsArc(&s)) {
      sum += SegmentLength(&s);
    } else if (s.kind == TRACE_SEG_LINE) {
      const Vec3_t v = Sub(TraceVertexPos(s.vertex[1]), TraceVertexPos(s.vertex[0]));
      const double len = geo::Len(v);
      if (len <= kTraceMinSegment) continue;
      if (std::fabs(v.z) / len >= kSteepLine && std::fabs(d.z) >= kSteepDirection) continue;
      sum += geo::Len(Sub(v, Scale(d, geo::Dot(v, d))));
    }
  }
  *length = sum;
  return ERR_OK;
}

// ---- Boxes -------------------------------------------------------------------

void TraceBox(const Trace_t* trace, Box_t* box) {
  if (trace == nullptr || box == nullptr) return;
  BoxInitEmpty(box);
  if (trace->nodes == nullptr) return;
  const Vec3_t first = TraceVertexPos(TraceFirstVertex(trace));
  BoxAddPoint(&first, box);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) AddSegmentBox(&s, box);
}

void TraceSegmentBox(const TraceSegment_t* segment, Box_t* box) {
  if (segment == nullptr || box == nullptr) return;
  BoxInitEmpty(box);
  if (segment->kind == TRACE_SEG_LINE) {
    AddSegmentBox(segment, box);
  } else if (TraceSegmentIsArc(segment)) {
    const Vec3_t p0 = TraceVertexPos(segment->vertex[0]), p1 = TraceVertexPos(segment->vertex[1]);
    const Vec3_t p2 = TraceVertexPos(segment->vertex[2]);
    CvArcBox3Pt(TraceSegmentArcFlag(segment), &p0, &p1, &p2, box);
  }
}

ErrorKind TraceListBox(const TraceListNode_t* list, Box_t* box) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoxInitEmpty(box);
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      Box_t b;
      TraceBox(n->trace, &b);
      BoxUnion(box, &b, box);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceListListBox(const TraceListListNode_t* lists, Box_t* box) {
  if (lists == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoxInitEmpty(box);
  const TraceListListNode_t* n = lists;
  do {
    Box_t b;
    if (n->traces != nullptr && TraceListBox(n->traces, &b) == ERR_OK) BoxUnion(box, &b, box);
    n = static_cast<const TraceListListNode_t*>(n->next);
  } while (n != lists);
  return ERR_OK;
}

void TraceBoxInFrame(const CvFrame_t* frame, const Trace_t* trace, Box_t* box) {
  if (trace == nullptr || box == nullptr) return;
  BoxInitEmpty(box);
  OwnedTrace work;
  const Trace_t* t = trace;
  if (TraceArcSegmentCount(trace) > 0) {
    if (TraceToPolyline(kFrameBoxChordFactor * ChordTolerance(), trace, &work.t) != ERR_OK) {
      ErrorTrace(ERR_FAILED, kSrc, __LINE__);
      return;
    }
    t = work.t;
  } else if (frame != nullptr) {
    if (TraceCopy(trace, &work.t) != ERR_OK) {
      ErrorTrace(ERR_FAILED, kSrc, __LINE__);
      return;
    }
    t = work.t;
  }
  if (frame != nullptr) TraceTransform(0, frame, work.t);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) AddSegmentBox(&s, box);
}

ErrorKind TraceListBoxInFrame(const CvFrame_t* frame, const TraceListNode_t* list, Box_t* box) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoxInitEmpty(box);
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      Box_t b;
      TraceBoxInFrame(frame, n->trace, &b);
      BoxUnion(box, &b, box);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

void TraceMaxDistanceFromRay(const Trace_t* trace, const Vec3_t* origin, const Vec3_t* direction, double* distance) {
  if (trace == nullptr || origin == nullptr || direction == nullptr || distance == nullptr) return;
  OwnedTrace flat;
  const Trace_t* t = trace;
  if (TraceArcSegmentCount(trace) > 0) {
    if (TraceToPolyline(ChordTolerance(), trace, &flat.t) != ERR_OK) {
      ErrorTrace(ERR_FAILED, kSrc, __LINE__);
      return;
    }
    t = flat.t;
  }
  if (t->nodes == nullptr) return;
  const RingNode_t* n = t->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    double d = 0.0;
    if (RayPointDistance(origin, direction, &p, &d) == ERR_OK && d > *distance) *distance = d;
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

void TraceExtentAlongLine(const Trace_t* trace, const Vec3_t* origin, const Vec3_t* direction, double* distance,
                          double* least, double* greatest) {
  if (trace == nullptr || origin == nullptr || direction == nullptr || distance == nullptr || least == nullptr ||
      greatest == nullptr) {
    return;
  }
  OwnedTrace flat;
  const Trace_t* t = trace;
  if (TraceArcSegmentCount(trace) > 0) {
    if (TraceToPolyline(ChordTolerance(), trace, &flat.t) != ERR_OK) {
      ErrorTrace(ERR_FAILED, kSrc, __LINE__);
      return;
    }
    t = flat.t;
  }
  *least = DBL_MAX;
  *greatest = -DBL_MAX;
  if (t->nodes == nullptr) return;
  const Vec3_t b = Add(*origin, *direction);
  const RingNode_t* n = t->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    Vec3_t foot;
    double param = 0.0, d = 0.0;
    CvProjectOnLine3D(&p, origin, &b, &foot, &param, &d);
    if (d > *distance) *distance = d;
    *least = std::fmin(*least, param);
    *greatest = std::fmax(*greatest, param);
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

// ---- Area, orientation, centroid, plane --------------------------------------

ErrorKind TraceArea(const Trace_t* trace, double* area) { return TraceAreaInPlane(trace, 0, 1, area); }

ErrorKind TraceAreaInPlane(const Trace_t* trace, int32_t firstAxis, int32_t secondAxis, double* area) {
  if (area == nullptr || firstAxis < 0 || firstAxis > 2 || secondAxis < 0 || secondAxis > 2) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *area = 0.0;
  if (!TraceIsClosedXY(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto coord = [](const TraceVertex_t* v, int32_t axis) { return axis == 0 ? v->x : axis == 1 ? v->y : v->z; };
  const double tol = ChordTolerance();
  Points pts;
  double sum = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_LINE) {
      const TraceVertex_t* a = s.vertex[0];
      const TraceVertex_t* b = s.vertex[1];
      sum += (coord(b, secondAxis) - coord(a, secondAxis)) * (coord(a, firstAxis) + coord(b, firstAxis)) / 2.0;
    } else if (TraceSegmentIsArc(&s)) {
      const ErrorKind rc = ArcChords(&s, tol, &pts);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (int i = 0; i + 1 < ArrayCount(pts.a); ++i) {
        const Vec3_t& a = PointAt(pts.a, i);
        const Vec3_t& b = PointAt(pts.a, i + 1);
        sum += (b.y - a.y) * (a.x + b.x) / 2.0;
      }
    }
  }
  *area = std::fabs(sum);
  return ERR_OK;
}

namespace {

// An arc is measured from its three points only when its legs are at least
// this fraction of the trace's extent and the triangle of its points at
// least this fraction of its longest side squared; flatter or shorter arcs
// (those the chord routines may refuse) go to the chords.
constexpr double kSettledArcShape = 1e-9;
// The three-point sum settles the sign when it clears the arcs' caps by this
// fraction of the sum of the magnitudes of its terms (the rounding of the
// chorded sum, its many terms included, stays far below it).
constexpr double kSettledRounding = 1e-6;
// The cap bounds are widened by this factor for the rounding of the radius.
constexpr double kSettledCapFactor = 1.01;

// The area between chord AB and the arc over it, bounded from above: leg
// |AB| times the sagitta when the arc is under a half circle, else the
// whole disc.
double CapBound(double leg, double r, bool minor) {
  if (!minor) return kPi * r * r;
  const double half = leg / 2.0;
  const double sagitta = half * half / (r + std::sqrt(std::max(0.0, r * r - half * half)));
  return leg * sagitta;
}

// The sum of the cross products of consecutive points over the lines and
// over each arc's path through its three points (twice the signed area of
// that path), with what bounds its distance from the chorded sum: the chords
// of an arc change it by at most twice the area between that path and the
// arc (its chords, or its straight chord when the arc cannot be chorded, lie
// between them). False when an arc is out of the XY plane, a full circle,
// or too flat or short to measure: only the chords can tell then.
struct ArcPointSum {
  double sum = 0.0;        // the cross products summed
  double magnitude = 0.0;  // their magnitudes summed
  double slack = 0.0;      // bound of the chords' change of the sum
  double reach = 0.0;      // largest coordinate of a point taken
  double radius = 0.0;     // largest radius of an arc
  double length = 0.0;     // bound of the length of the lines and arcs
  int arcs = 0;
};

bool SumOverArcPoints(const Trace_t* trace, ArcPointSum* out) {
  ArcPointSum& p = *out;
  auto term = [&](const Vec3_t& a, const Vec3_t& b) {
    const double t = a.x * b.y - a.y * b.x;
    p.sum += t;
    p.magnitude += std::fabs(t);
    p.reach = std::max({p.reach, std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
  };
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_LINE) {
      const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
      term(a, b);
      p.length += std::hypot(b.x - a.x, b.y - a.y);
    } else if (s.kind == TRACE_SEG_ARC) {
      const Vec3_t p0 = TraceVertexPos(s.vertex[0]), pm = TraceVertexPos(s.vertex[1]);
      const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
      if (p0.z != pm.z || pm.z != p2.z) return false;
      const double a = std::hypot(pm.x - p0.x, pm.y - p0.y), b = std::hypot(p2.x - pm.x, p2.y - pm.y);
      const double c = std::hypot(p2.x - p0.x, p2.y - p0.y);
      const double longest = std::max({a, b, c});
      const double twiceArea = std::fabs((pm.x - p0.x) * (p2.y - p0.y) - (pm.y - p0.y) * (p2.x - p0.x));
      const double extent = std::max({1.0, std::fabs(p0.x), std::fabs(p0.y), std::fabs(p2.x), std::fabs(p2.y)});
      if (!(std::min(a, b) > kSettledArcShape * extent) || !(twiceArea > kSettledArcShape * longest * longest))
        return false;
      const double r = a * b * c / (2.0 * twiceArea);
      // A leg's arc (the one without the third point) is under a half circle
      // when the angle at the third point is acute.
      const double at2 = (p0.x - p2.x) * (pm.x - p2.x) + (p0.y - p2.y) * (pm.y - p2.y);
      const double at0 = (pm.x - p0.x) * (p2.x - p0.x) + (pm.y - p0.y) * (p2.y - p0.y);
      const bool minor0 = at2 > kSettledArcShape * c * b, minor1 = at0 > kSettledArcShape * a * c;
      p.slack += 2.0 * kSettledCapFactor * (CapBound(a, r, minor0) + CapBound(b, r, minor1) + twiceArea / 2.0);
      p.radius = std::max(p.radius, r);
      // A leg's arc under a half circle is at most pi / 2 times the leg.
      p.length += (minor0 ? kPi / 2.0 * a : 2.0 * kPi * r) + (minor1 ? kPi / 2.0 * b : 2.0 * kPi * r);
      term(p0, pm);
      term(pm, p2);
      ++p.arcs;
    } else if (TraceSegmentIsArc(&s)) {
      return false;
    }
  }
  return true;
}

// The sign of TraceOrientation's chorded sum when it is settled without
// chording the arcs (the sum over the arcs' three points clears the slack
// with a margin). *settled false when it does not, or when the three-point
// sum cannot be taken. A trace without arcs is summed exactly as the chord
// walk sums it.
void OrientationOfSum(const ArcPointSum& p, bool* settled, int32_t* orientation) {
  *settled = false;
  if (p.arcs == 0) {
    *settled = true;
    *orientation = std::fabs(p.sum) < kOrientationDeadBand ? 0 : p.sum > 0.0 ? 1 : -1;
    return;
  }
  const double margin = kSettledRounding * (p.magnitude + p.arcs * p.reach * p.reach);
  if (!(std::fabs(p.sum) > p.slack + margin + kOrientationDeadBand)) return;
  *settled = true;
  *orientation = p.sum > 0.0 ? 1 : -1;
}

bool OrientationFromArcPoints(const Trace_t* trace, bool* settled, int32_t* orientation) {
  *settled = false;
  ArcPointSum p;
  if (!SumOverArcPoints(trace, &p)) return false;
  OrientationOfSum(p, settled, orientation);
  return true;
}

// Bounds of TraceArea's chorded area from the three-point sum: the slack of
// the arcs and a margin for the rounding of both sums. TraceArea's terms,
// one per line or chord, are a coordinate (at most the points' reach, the
// arcs' bulges included) times a step in y: their magnitudes add up to at
// most that reach times the length, which no chording makes longer.
bool AreaBoundsOfSum(const ArcPointSum& p, double* least, double* most) {
  const double far = p.reach + 2.0 * p.radius;
  const double spread = p.slack + kSettledRounding * (p.magnitude + 2.0 * far * p.length);
  if (!std::isfinite(p.sum) || !std::isfinite(spread)) return false;
  *least = std::max(0.0, (std::fabs(p.sum) - spread) / 2.0);
  *most = (std::fabs(p.sum) + spread) / 2.0;
  return true;
}

// Whether a closed trace's area lies in (minArea, maxArea], from the bounds of
// its sum over the arcs' three points (null when the sum failed) where they
// settle it, else from its exact area (out of range when that fails).
bool AreaInRangeOfSum(const Trace_t* trace, const ArcPointSum* p, double minArea, const double* maxArea) {
  double least = 0.0, most = 0.0;
  if (p != nullptr && AreaBoundsOfSum(*p, &least, &most)) {
    if (least > minArea && (maxArea == nullptr || most <= *maxArea)) return true;
    if (most <= minArea || (maxArea != nullptr && least > *maxArea)) return false;
  }
  double area = 0.0;
  if (TraceArea(trace, &area) != ERR_OK) return false;
  return area > minArea && (maxArea == nullptr || area <= *maxArea);
}

// TraceOrientation's chord walk, for sums that do not settle the sign.
ErrorKind OrientationByChords(const Trace_t* trace, int32_t* orientation) {
  *orientation = 0;
  double sum = 0.0;
  const ErrorKind rc = ForEachChord(trace, [&](const Vec3_t& a, const Vec3_t& b) { sum += a.x * b.y - a.y * b.x; });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (std::fabs(sum) < kOrientationDeadBand) return ERR_OK;
  *orientation = sum > 0.0 ? 1 : -1;
  return ERR_OK;
}

}  // namespace

ErrorKind TraceOrientation(const Trace_t* trace, int32_t* orientation) {
  if (trace == nullptr || orientation == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *orientation = 0;
  bool settled = false;
  if (OrientationFromArcPoints(trace, &settled, orientation) && settled) return ERR_OK;
  const ErrorKind rc = OrientationByChords(trace, orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceAreaInRange(const Trace_t* trace, double minArea, const double* maxArea, int32_t* inRange) {
  if (inRange == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inRange = 0;
  if (trace == nullptr || !TraceIsClosedXY(trace)) return ERR_OK;
  ArcPointSum p;
  const bool summed = SumOverArcPoints(trace, &p);
  *inRange = AreaInRangeOfSum(trace, summed ? &p : nullptr, minArea, maxArea) ? 1 : 0;
  return ERR_OK;
}

ErrorKind TraceAreaInRangeNotingOrientation(const Trace_t* trace, double minArea, const double* maxArea,
                                            int32_t* inRange, int32_t* orientation, int32_t* noted) {
  if (inRange == nullptr || orientation == nullptr || noted == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inRange = 0;
  *orientation = 0;
  *noted = 0;
  if (trace == nullptr || !TraceIsClosedXY(trace)) return ERR_OK;
  // One sum over the arcs' three points serves both questions.
  ArcPointSum p;
  const bool summed = SumOverArcPoints(trace, &p);
  if (!AreaInRangeOfSum(trace, summed ? &p : nullptr, minArea, maxArea)) return ERR_OK;
  *inRange = 1;
  bool settled = false;
  if (summed) OrientationOfSum(p, &settled, orientation);
  // A chord walk that fails is left to the caller's own TraceOrientation.
  if (!settled && OrientationByChords(trace, orientation) != ERR_OK) {
    *orientation = 0;
    return ERR_OK;
  }
  *noted = 1;
  return ERR_OK;
}

ErrorKind TraceCentroid(const Trace_t* trace, Vec3_t* centroid) {
  if (trace == nullptr || centroid == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *centroid = Vec3_t{0.0, 0.0, 0.0};
  Vec3_t tangent;
  if (RingCount(trace) == 1) {
    const ErrorKind rc = TraceEndTangent(0, trace, centroid, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (!TraceIsClosedXY(trace)) {
    if (trace->nodes == nullptr) return ERR_OK;
    const ErrorKind rc = TraceEndTangent(2, trace, centroid, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const Vec3_t o = TraceVertexPos(TraceFirstVertex(trace));
  double S = 0.0, Mx = 0.0, My = 0.0;
  const ErrorKind rc = ForEachChord(trace, [&](const Vec3_t& a, const Vec3_t& b) {
    const double m = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    S += m;
    Mx += m * (o.x + a.x + b.x);
    My += m * (o.y + a.y + b.y);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (std::fabs(S) > kTraceSamePoint) {
    centroid->x = Mx / (3.0 * S);
    centroid->y = My / (3.0 * S);
    return ERR_OK;
  }
  // A closed trace that encloses no area has no centroid of area: it is
  // taken at half its length like an open one.
  const ErrorKind mid = TraceEndTangent(2, trace, centroid, &tangent);
  if (mid != ERR_OK) return ErrorFail(mid, kSrc);
  return ERR_OK;
}

ErrorKind TraceCentroidInPlane(const Trace_t* trace, Vec3_t* centroid) {
  if (trace == nullptr || centroid == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t planar = 0;
  Vec3_t normal;
  ErrorKind rc = TracePlaneNormal(kTraceMinSegment, trace, &planar, &normal);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!planar) return ErrorFail(ERR_BAD_ARG, kSrc);
  CvFrame_t f;
  rc = Mat3FromZAxis(&normal, &f.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  f.origin = TraceVertexPos(TraceFirstVertex(trace));
  OwnedTrace local;
  rc = TraceCopy(trace, &local.t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceTransform(0, &f, local.t);
  Vec3_t c;
  rc = TraceCentroid(local.t, &c);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *centroid = geo::FromFrame(f, c);
  return ERR_OK;
}

ErrorKind TracePlaneNormal(double tolerance, const Trace_t* trace, int32_t* planar, Vec3_t* normal) {
  if (trace == nullptr || planar == nullptr || normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *planar = 0;
  *normal = Vec3_t{0.0, 0.0, 0.0};
  const int count = RingCount(trace);
  if (count < 2) return ErrorFail(ERR_DEGENERATE, kSrc);
  if (count == 2) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
  const RingNode_t* first = trace->nodes;
  const Vec3_t A = TraceVertexPos(TraceNodeVertex(first));
  // The first leg longer than the step.
  auto firstLeg = [&](const RingNode_t** bNode, Vec3_t* u) {
    for (const RingNode_t* n = RingNodeNext(first); n != first; n = RingNodeNext(n)) {
      const Vec3_t B = TraceVertexPos(TraceNodeVertex(n));
      if (Dist(A, B) > kPlaneStep) {
        *bNode = n;
        *u = Scale(Sub(B, A), 1.0 / Dist(A, B));
        return true;
      }
    }
    return false;
  };
  const RingNode_t* bNode = nullptr;
  Vec3_t u{};
  if (!firstLeg(&bNode, &u)) return ErrorFail(ERR_DEGENERATE, kSrc);
  const Vec3_t B = TraceVertexPos(TraceNodeVertex(bNode));
  Vec3_t n{};
  bool found = false;
  for (const RingNode_t* c = RingNodeNext(bNode); c != first; c = RingNodeNext(c)) {
    const Vec3_t C = TraceVertexPos(TraceNodeVertex(c));
    const double d = Dist(C, B);
    if (d <= kPlaneStep) continue;
    const Vec3_t cr = geo::Cross(u, Scale(Sub(C, B), 1.0 / d));
    const double len = geo::Len(cr);
    if (len >= kPlaneStep) {
      n = Scale(cr, 1.0 / len);
      found = true;
      break;
    }
  }
  if (!found) return ErrorFail(ERR_NO_INTERSECTION, kSrc);
  *normal = n;
  for (const RingNode_t* c = RingNodeNext(bNode); c != first; c = RingNodeNext(c)) {
    const Vec3_t C = TraceVertexPos(TraceNodeVertex(c));
    const double d = Dist(C, B);
    if (d <= kPlaneStep) continue;
    const Vec3_t m = geo::Cross(u, Scale(Sub(C, B), 1.0 / d));
    const double len = geo::Len(m);
    if (len > kPlaneCheckCross && std::fabs(1.0 - std::fabs(geo::Dot(m, n)) / len) > tolerance) return ERR_OK;
  }
  *planar = 1;
  return ERR_OK;
}

// ---- Points of a trace -------------------------------------------------------

ErrorKind TraceMiddlePoint(const Trace_t* trace, Vec3_t* point) {
  if (trace == nullptr || trace->nodes == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int count = RingCount(trace);
  RingNode_t* n = trace->nodes;
  for (int i = 0; i < count; ++i, n = RingNodeNext(n)) {
    if (i < count / 2) continue;
    const TraceVertex_t* v = TraceNodeVertex(n);
    const TraceVertex_t* w = TraceNodeVertex(RingNodePrev(n));
    if (Dist(TraceVertexPos(v), TraceVertexPos(w)) <= kTraceSamePoint) continue;
    ErrorKind rc = ERR_OK;
    if (TraceVertexIsArc(v)) {
      rc = TraceSegmentArcMidPoint(w, v, TraceNodeVertex(RingNodeNext(n)), point);
    } else if (!TraceVertexIsArc(w)) {
      *point = Scale(Add(TraceVertexPos(v), TraceVertexPos(w)), 0.5);
    } else {
      rc = TraceSegmentArcMidPoint(TraceNodeVertex(RingNodePrev(RingNodePrev(n))), w, v, point);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  return ERR_OK;
}

ErrorKind TraceVertexArcCentre(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c, Vec3_t* centre) {
  if (a == nullptr || b == nullptr || c == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (centre == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t p0 = TraceVertexPos(a), p1 = TraceVertexPos(b), p2 = TraceVertexPos(c);
  int32_t collinear = 0;
  if (VecCollinear3Points(&p0, &p1, &p2, &collinear) != ERR_OK || collinear) return ERR_OK;
  CvArc_t arc;
  CvFrame_t f;
  if (CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &f) != ERR_OK) return ERR_OK;
  *centre = geo::FromFrame(f, arc.centre);
  return ERR_OK;
}

ErrorKind TraceCircleCentreRadius(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c,
                                  Vec3_t* centre, double* radius) {
  if (a == nullptr || b == nullptr || c == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!TraceVertexIsArc(b)) return ErrorFail(ERR_FAILED, kSrc);
  if (centre == nullptr || radius == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t p0 = TraceVertexPos(a), p1 = TraceVertexPos(b), p2 = TraceVertexPos(c);
  CvArc_t arc;
  CvFrame_t f;
  const ErrorKind rc = CvCircleFrom3Points3D(&p0, &p1, &p2, &arc, &f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *centre = geo::FromFrame(f, arc.centre);
  *radius = arc.radius;
  return ERR_OK;
}

int TraceDirDotPositive(const Vec3_t* a, const Vec3_t* b, double* dot) {
  if (a == nullptr || b == nullptr) return 0;
  const double d = geo::Dot(*a, *b);
  if (dot != nullptr) *dot = d;
  return d > kTraceMinSegment ? 1 : 0;
}

// ---- Containment and recognition ---------------------------------------------

namespace {

// Segments of a containment ray that can meet it, gathered while the box of a
// trace of lines is taken (a line through a fine zigzag meets many).
constexpr int kRayCandidatesMax = 512;
// FirstRayDecides passes over candidates behind the ray's start by more than
// this (times one plus the ray's length) that turn away from the ray by a
// sine above kBehindTurn.
constexpr double kBehindMargin = 1e-6;
constexpr double kBehindTurn = 1e-5;

struct RayPass {
  Box_t box{};
  int candidates = 0;
  RingNode_t* candidate[kRayCandidatesMax];
  bool complete = true;  // false: the trace has arcs (no box) or too many candidates (box taken)
  bool boxTaken = false;
};

// One end of the walk over a trace's vertices: the last vertex it read and
// that vertex's side of the ray's line.
struct RayWalker {
  const TraceVertex_t* v = nullptr;
  RingNode_t* node = nullptr;
  double x = 0.0, y = 0.0, side = 0.0;
};

// Reads the vertex of a node into the walker and the box; false for an arc
// point.
inline bool ReadVertex(RingNode_t* n, double px, double py, double dx, double dy, RayWalker* w, double box[4]) {
  const TraceVertex_t* v = TraceNodeVertex(n);
  if ((v->flags & TRACE_VF_ARC) != 0) return false;
  w->v = v;
  w->node = n;
  w->x = v->x;
  w->y = v->y;
  box[0] = w->x < box[0] ? w->x : box[0];
  box[1] = w->x > box[1] ? w->x : box[1];
  box[2] = w->y < box[2] ? w->y : box[2];
  box[3] = w->y > box[3] ? w->y : box[3];
  w->side = dx * (w->y - py) - dy * (w->x - px);
  return true;
}

// True when the segment between two read vertices is at least the minimum
// length and its ends are not both clearly on one side of the ray's line.
inline bool MayMeetRay(const RayWalker& a, const RayWalker& b) {
  if ((a.side > kRaySideMargin && b.side > kRaySideMargin) || (a.side < -kRaySideMargin && b.side < -kRaySideMargin)) {
    return false;
  }
  // z is read only here: few segments get this far.
  const double ex = b.x - a.x, ey = b.y - a.y, ez = b.v->z - a.v->z;
  return ex * ex + ey * ey + ez * ez >= kTraceMinSegment * kTraceMinSegment;
}

// One walk over the vertices of a trace of lines: its box, and the segments
// of at least the minimum length whose ends are not both clearly on one side
// of the line of the first ray (only those can meet the ray), in ring order.
// The walk runs from both ends of the ring towards its middle at once: the
// two chains of links are read side by side instead of one after the other.
void FirstRayPass(const Trace_t* trace, const Vec3_t* p, double dx, double dy, RayPass* pass) {
  // Plain locals: the walk is the whole cost of most containment tests.
  double box[4] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};  // min x, max x, min y, max y
  const double px = p->x, py = p->y;
  RingNode_t* const first = trace->nodes;
  RingNode_t* const last = RingNodePrev(first);
  // Segments found walking backwards, from the ring's end.
  RingNode_t* back[kRayCandidatesMax];
  int backs = 0;
  // Past the most candidates the walk only takes the box.
  bool overflow = false;
  auto add = [&](RingNode_t* start, bool forward) {
    if (overflow) return;
    if (pass->candidates + backs == kRayCandidatesMax) {
      overflow = true;
    } else if (forward) {
      pass->candidate[pass->candidates++] = start;
    } else {
      back[backs++] = start;
    }
  };
  RayWalker f, b;
  if (!ReadVertex(first, px, py, dx, dy, &f, box) || (last != first && !ReadVertex(last, px, py, dx, dy, &b, box))) {
    pass->complete = false;
    return;
  }
  if (last != first) {
    // Between the walkers lie the segments not yet looked at; the forward
    // walker takes the one that joins them.
    for (;;) {
      RingNode_t* fn = RingNodeNext(f.node);
      if (fn == b.node) {
        if (MayMeetRay(f, b)) add(f.node, true);
        break;
      }
      RingNode_t* bp = RingNodePrev(b.node);
      RayWalker g;
      if (!ReadVertex(fn, px, py, dx, dy, &g, box)) {
        pass->complete = false;
        return;
      }
      if (MayMeetRay(f, g)) add(f.node, true);
      f = g;
      if (bp == f.node) {
        // The walkers meet: the segment from the new forward vertex to the
        // backward one is the last.
        if (MayMeetRay(f, b)) add(f.node, true);
        break;
      }
      RayWalker h;
      if (!ReadVertex(bp, px, py, dx, dy, &h, box)) {
        pass->complete = false;
        return;
      }
      if (MayMeetRay(h, b)) add(bp, false);
      b = h;
    }
  }
  // The backward segments were found from the end: they follow in ring order.
  while (backs > 0) pass->candidate[pass->candidates++] = back[--backs];
  if (overflow) pass->complete = false;
  BoxInitEmpty(&pass->box);
  pass->box.min[0] = box[0];
  pass->box.min[1] = box[2];
  pass->box.max[0] = box[1];
  pass->box.max[1] = box[3];
  pass->boxTaken = true;
}

bool OutsideBoxXY(const Vec3_t* p, const Box_t& box) {
  return p->x < box.min[0] - kTraceSamePoint || p->x > box.max[0] + kTraceSamePoint ||
         p->y < box.min[1] - kTraceSamePoint || p->y > box.max[1] + kTraceSamePoint;
}

// Long enough that a ray from any point of the box leaves it.
double RayLength(const Box_t& box) {
  const double cx = (box.min[0] + box.max[0]) / 2.0, cy = (box.min[1] + box.max[1]) / 2.0;
  return 4.0 * std::hypot(cx - box.min[0], cy - box.min[1]);
}

// The first ray over its candidate segments: false when a candidate leaves
// the count ambiguous, else true with the state.
bool FirstRayDecides(const Vec3_t* point, double rayLength, RingNode_t* const* candidate, int count,
                     int32_t* state) {
  const double dx = std::cos(kContainmentRayStep), dy = std::sin(kContainmentRayStep);
  const Vec3_t end{point->x + rayLength * dx, point->y + rayLength * dy, 0.0};
  // A ray of at least unit length meets nothing of a segment that lies
  // wholly behind its start by this much (relative to the ray) and turns
  // away from it by a sine of at least kBehindTurn: the crossing of the
  // lines then falls clearly before the ray's start or off the segment,
  // far beyond the snapping and rounding of the crossing test, and the
  // segment is too far from parallel to be taken as collinear.
  const bool skipBehind = rayLength >= 1.0;
  const double behind = -kBehindMargin * (1.0 + rayLength);
  int32_t crossings = 0, ambiguous = 0, on = 0;
  for (int i = 0; i < count && !ambiguous; ++i) {
    TraceSegment_t s{};
    s.kind = TRACE_SEG_LINE;
    s.startNode = candidate[i];
    s.endNode = RingNodeNext(candidate[i]);
    s.vertex[0] = TraceNodeVertex(s.startNode);
    s.vertex[1] = TraceNodeVertex(s.endNode);
    if (skipBehind) {
      const double ax = s.vertex[0]->x - point->x, ay = s.vertex[0]->y - point->y;
      const double bx = s.vertex[1]->x - point->x, by = s.vertex[1]->y - point->y;
      if (dx * ax + dy * ay < behind && dx * bx + dy * by < behind) {
        const double turn = std::fabs((dx * by - dy * bx) - (dx * ay - dy * ax));
        if (turn > kBehindTurn * std::hypot(bx - ax, by - ay)) continue;
      }
    }
    TraceRayCrossSegment(point, &end, &s, &crossings, &ambiguous, &on);
    if (on) {
      *state = TRACE_NEST_ON_BOUNDARY;
      return true;
    }
  }
  if (ambiguous) return false;
  *state = crossings % 2 == 1 ? TRACE_NEST_INSIDE : TRACE_NEST_OUTSIDE;
  return true;
}

}  // namespace

namespace {

// Whether a segment is shorter than the minimum segment length. An arc is
// at least as long as the chord between its ends: a chord well above the
// minimum settles it without measuring the arc, which every ray would do
// again for every arc.
bool ShorterThanMinimum(const TraceSegment_t* s) {
  if (s->kind == TRACE_SEG_ARC) {
    const TraceVertex_t* a = s->vertex[0];
    const TraceVertex_t* b = s->vertex[2];
    const double ex = b->x - a->x, ey = b->y - a->y, ez = b->z - a->z;
    if (ex * ex + ey * ey + ez * ez >= kArcChordSettles * kArcChordSettles) return false;
  }
  return SegmentLength(s) < kTraceMinSegment;
}

// The circle through an arc's three points in XY, taken in a few operations;
// false when the points lie nearly in a line (the circle is then too
// ill-conditioned to judge by) or a coordinate is not finite.
bool ArcCircle(const TraceSegment_t* s, double* cx, double* cy, double* radius) {
  const TraceVertex_t* a = s->vertex[0];
  const TraceVertex_t* m = s->vertex[1];
  const TraceVertex_t* b = s->vertex[2];
  const double ux = m->x - a->x, uy = m->y - a->y, vx = b->x - a->x, vy = b->y - a->y;
  const double u2 = ux * ux + uy * uy, v2 = vx * vx + vy * vy;
  const double det = 2.0 * (ux * vy - uy * vx);
  if (!(std::fabs(det) > kArcApartConditioning * (u2 + v2))) return false;
  const double ox = (vy * u2 - uy * v2) / det, oy = (ux * v2 - vx * u2) / det;
  *radius = std::sqrt(ox * ox + oy * oy);
  *cx = a->x + ox;
  *cy = a->y + oy;
  return std::isfinite(*radius) && std::isfinite(*cx) && std::isfinite(*cy);
}

// Whether the ray from p along (dx, dy), rayLength long, leaves an arc alone
// in the ray test: the arc's whole circle lies clearly to one side of the
// ray's line, or the line crosses the circle clearly twice and the whole
// circle, or the arc, lies clearly behind p or (the arc) to one side of the
// line (the crossings are then off the arc or behind the ray's start and
// neither count nor touch). The circle through the arc's three
// points is taken in a few operations; the margins are far above its
// rounding, that of the meeting the ray test would compute and the slack of
// its fractions, so that an arc passed over here is one the ray test leaves
// alone too. An arc it cannot settle (points nearly in a line, a full
// circle) goes to the ray test.
bool ArcApartFromRay(const TraceSegment_t* s, const Vec3_t* p, double dx, double dy, double rayLength) {
  if (s->kind != TRACE_SEG_ARC) return false;
  const TraceVertex_t* a = s->vertex[0];
  const TraceVertex_t* m = s->vertex[1];
  const TraceVertex_t* b = s->vertex[2];
  const double ux = m->x - a->x, uy = m->y - a->y, vx = b->x - a->x, vy = b->y - a->y;
  const double v2 = vx * vx + vy * vy;
  double cx = 0.0, cy = 0.0, radius = 0.0;
  if (!ArcCircle(s, &cx, &cy, &radius)) return false;
  const double ox = cx - a->x, oy = cy - a->y;
  const double side = dx * (cy - p->y) - dy * (cx - p->x);
  const double margin = kArcApartMargin * (1.0 + radius + std::fabs(cx - p->x) + std::fabs(cy - p->y));
  if (!std::isfinite(side) || !std::isfinite(margin)) return false;
  if (std::fabs(side) > radius + margin) return true;
  // About tangent: the ray test finds the ray ambiguous wherever the arc is.
  if (!(std::fabs(side) < radius - margin)) return false;
  const double behind = -(margin + kArcBehindSlack * rayLength);
  const double along = dx * (cx - p->x) + dy * (cy - p->y);
  if (along + radius < behind) return true;
  // The line crosses the circle clearly twice. An arc shorter than a half
  // circle (its point and its centre clearly on opposite sides of its chord)
  // lies in the rectangle over its chord as high as its sagitta: when that
  // rectangle lies clearly to one side of the line or behind p, the
  // crossings are off the arc or behind the ray's start.
  const double chord = std::sqrt(v2);
  const double mSide = vx * uy - vy * ux;  // the arc point's side of the chord, times its length
  const double cSide = vx * oy - vy * ox;  // the centre's
  if (!(mSide * cSide < 0.0) || !(std::fabs(cSide) > margin * chord)) return false;
  const double nx = (mSide > 0.0 ? -vy : vy) / chord, ny = (mSide > 0.0 ? vx : -vx) / chord;
  const double sagitta = radius - std::fabs(cSide) / chord;
  const double cornerX[4] = {a->x, b->x, a->x + sagitta * nx, b->x + sagitta * nx};
  const double cornerY[4] = {a->y, b->y, a->y + sagitta * ny, b->y + sagitta * ny};
  bool left = true, right = true, back = true;
  for (int k = 0; k < 4; ++k) {
    const double cs = dx * (cornerY[k] - p->y) - dy * (cornerX[k] - p->x);
    const double ca = dx * (cornerX[k] - p->x) + dy * (cornerY[k] - p->y);
    left = left && cs > margin;
    right = right && cs < -margin;
    back = back && ca < behind;
  }
  return left || right || back;
}

// known: the trace's box (XY) when the caller holds it, else null: the walk
// then measures it (a trace with arcs boxes every arc).
ErrorKind ContainsPoint(const Vec3_t* point, const Trace_t* trace, const Box_t* known, int32_t* state) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (point == nullptr || state == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *state = TRACE_NEST_OUTSIDE;
  if (trace->nodes == nullptr) return ERR_OK;
  // The first ray's segments are gathered with the box in one walk when the
  // trace has lines only; the segments left out could not change its count.
  RayPass pass;
  FirstRayPass(trace, point, std::cos(kContainmentRayStep), std::sin(kContainmentRayStep), &pass);
  Box_t box = pass.box;
  if (!pass.boxTaken) {
    if (known != nullptr)
      box = *known;
    else
      TraceBox(trace, &box);
  }
  if (OutsideBoxXY(point, box)) return ERR_OK;
  const double rayLength = RayLength(box);
  int32_t crossings = 0;
  int ray = 1;
  if (pass.complete) {
    if (FirstRayDecides(point, rayLength, pass.candidate, pass.candidates, state)) return ERR_OK;
    ray = 2;
  }
  for (; ray <= kContainmentRays; ++ray) {
    const double angle = ray * kContainmentRayStep;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const Vec3_t end{point->x + rayLength * dx, point->y + rayLength * dy, 0.0};
    crossings = 0;
    int32_t ambiguous = 0, on = 0;
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(trace, &cursor, &s)) {
      if (s.kind == TRACE_SEG_LINE) {
        const TraceVertex_t* a = s.vertex[0];
        const TraceVertex_t* b = s.vertex[1];
        const double ex = b->x - a->x, ey = b->y - a->y, ez = b->z - a->z;
        if (ex * ex + ey * ey + ez * ez < kTraceMinSegment * kTraceMinSegment) continue;
        // Both ends clearly on one side of the ray's line: no meeting.
        const double sa = dx * (a->y - point->y) - dy * (a->x - point->x);
        const double sb = dx * (b->y - point->y) - dy * (b->x - point->x);
        if ((sa > kRaySideMargin && sb > kRaySideMargin) || (sa < -kRaySideMargin && sb < -kRaySideMargin)) continue;
      } else if (s.kind == TRACE_SEG_POINT || ShorterThanMinimum(&s) ||
                 ArcApartFromRay(&s, point, dx, dy, rayLength)) {
        continue;
      }
      TraceRayCrossSegment(point, &end, &s, &crossings, &ambiguous, &on);
      if (on) {
        *state = TRACE_NEST_ON_BOUNDARY;
        return ERR_OK;
      }
      if (ambiguous) break;
    }
    if (!ambiguous) break;
  }
  *state = crossings % 2 == 1 ? TRACE_NEST_INSIDE : TRACE_NEST_OUTSIDE;
  return ERR_OK;
}

}  // namespace

ErrorKind TraceContainsPoint(const Vec3_t* point, const Trace_t* trace, int32_t* state) {
  const ErrorKind rc = ContainsPoint(point, trace, nullptr, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceContainsPointInBox(const Vec3_t* point, const Trace_t* trace, const Box_t* box, int32_t* state) {
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = ContainsPoint(point, trace, box, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Containment against a prepared trace ------------------------------------

// What TraceContainsPoint finds in its first walk over a trace of lines,
// taken once: the box, and the segments long enough to count, placed in
// buckets across the first ray's direction, so that a test reads only the
// segments whose ends can straddle its ray's line. A trace the first walk
// would not finish (arcs) is not prepared and goes to TraceContainsPoint.
struct TraceContainment_t {
  const Trace_t* trace = nullptr;
  bool prepared = false;
  // A trace with arcs: the segments the ray test counts, in ring order (the
  // buckets index them instead of the line ends below).
  bool arcs = false;
  std::vector<TraceSegment_t> segments;
  Box_t box{};
  double rayLength = 0.0;
  // Per counted segment, in ring order from the trace's first node: its
  // start node and the XY of both ends.
  std::vector<RingNode_t*> start;
  std::vector<double> ends;  // x0, y0, x1, y1 per segment
  // Buckets over w = dx * y - dy * x (the first ray's direction (dx, dy)):
  // bucket k holds, ascending, the segments whose w range widened by the
  // margin reaches it.
  double low = 0.0;
  double step = 1.0;
  int buckets = 1;
  std::vector<int> first;  // buckets + 1 offsets into entry
  std::vector<int> entry;
};

namespace {

// Segments per bucket the buckets aim at, at most, counted over the ranges.
constexpr double kBucketLoad = 4.0;
// Widening of a segment's w range relative to the coordinates: far above the
// rounding of the side values, so that a segment left out of a point's
// bucket has both ends clearly on one side of its ray.
constexpr double kBucketRounding = 1e-12;

int BucketOf(const TraceContainment_t& c, double w) {
  const double f = (w - c.low) / c.step;
  if (!(f >= 0.0)) return 0;
  if (f >= c.buckets) return c.buckets - 1;
  return static_cast<int>(f);
}

// The counted segments, box and ray length as FirstRayPass takes them; false
// when its walk would stop early or a coordinate is not finite.
bool GatherSegments(const Trace_t* trace, double* reach, TraceContainment_t* c) {
  const double minLength2 = kTraceMinSegment * kTraceMinSegment;
  double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
  RingNode_t* const head = trace->nodes;
  RingNode_t* n = head;
  const TraceVertex_t* prev = nullptr;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if ((v->flags & TRACE_VF_ARC) != 0) return false;
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
    minX = v->x < minX ? v->x : minX;
    maxX = v->x > maxX ? v->x : maxX;
    minY = v->y < minY ? v->y : minY;
    maxY = v->y > maxY ? v->y : maxY;
    *reach = std::max(*reach, std::max(std::fabs(v->x), std::fabs(v->y)));
    if (prev != nullptr) {
      const double ex = v->x - prev->x, ey = v->y - prev->y, ez = v->z - prev->z;
      if (ex * ex + ey * ey + ez * ez >= minLength2) {
        c->start.push_back(RingNodePrev(n));
        c->ends.insert(c->ends.end(), {prev->x, prev->y, v->x, v->y});
      }
    }
    prev = v;
    n = RingNodeNext(n);
  } while (n != head);
  BoxInitEmpty(&c->box);
  c->box.min[0] = minX;
  c->box.min[1] = minY;
  c->box.max[0] = maxX;
  c->box.max[1] = maxY;
  // The full test measures a trace it cannot finish in one walk with
  // TraceBox: the prepared box must be that one too.
  Box_t full;
  TraceBox(trace, &full);
  return full.min[0] == minX && full.min[1] == minY && full.max[0] == maxX && full.max[1] == maxY;
}

// Buckets over the segments' w ranges [lo, hi]; a segment whose range is not
// a range (NaN) goes in every bucket.
void FillBucketRanges(const std::vector<double>& lo, const std::vector<double>& hi, TraceContainment_t* c) {
  const size_t count = lo.size();
  double low = DBL_MAX, high = -DBL_MAX, spans = 0.0;
  for (size_t i = 0; i < count; ++i) {
    if (!(lo[i] <= hi[i])) continue;
    low = std::min(low, lo[i]);
    high = std::max(high, hi[i]);
    spans += hi[i] - lo[i];
  }
  if (!(low <= high)) low = high = 0.0;
  c->low = low;
  const double width = high - low;
  c->step = std::max(width / static_cast<double>(count), spans / (kBucketLoad * static_cast<double>(count)));
  c->buckets = 1;
  if (c->step > 0.0 && std::isfinite(c->step)) {
    c->buckets = std::max(1, static_cast<int>(std::min(width / c->step, static_cast<double>(count))) + 1);
  } else {
    c->step = 1.0;
  }
  c->first.assign(static_cast<size_t>(c->buckets) + 1, 0);
  auto firstBucket = [&](size_t i) { return lo[i] <= hi[i] ? BucketOf(*c, lo[i]) : 0; };
  auto lastBucket = [&](size_t i) { return lo[i] <= hi[i] ? BucketOf(*c, hi[i]) : c->buckets - 1; };
  for (size_t i = 0; i < count; ++i) {
    for (int k = firstBucket(i); k <= lastBucket(i); ++k) ++c->first[static_cast<size_t>(k) + 1];
  }
  for (int k = 0; k < c->buckets; ++k) c->first[k + 1] += c->first[k];
  c->entry.resize(static_cast<size_t>(c->first[c->buckets]));
  std::vector<int> fill(c->first.begin(), c->first.end() - 1);
  for (size_t i = 0; i < count; ++i) {
    for (int k = firstBucket(i); k <= lastBucket(i); ++k) c->entry[fill[k]++] = static_cast<int>(i);
  }
}

void FillBuckets(double margin, TraceContainment_t* c) {
  const double dx = std::cos(kContainmentRayStep), dy = std::sin(kContainmentRayStep);
  const size_t count = c->start.size();
  std::vector<double> lo(count), hi(count);
  for (size_t i = 0; i < count; ++i) {
    const double* e = &c->ends[4 * i];
    const double w0 = dx * e[1] - dy * e[0], w1 = dx * e[3] - dy * e[2];
    lo[i] = std::min(w0, w1) - margin;
    hi[i] = std::max(w0, w1) + margin;
  }
  FillBucketRanges(lo, hi, c);
}

// A trace with arcs: the segments the first ray of ContainsPoint would not
// leave out for their length, with their w ranges: a line's ends', an arc's
// whole circle's (beyond it ArcApartFromRay passes the arc over from any
// point of the box), widened beyond the margins of those tests; a full
// circle or an arc whose circle that test cannot judge, everywhere. False
// when a coordinate is not finite.
bool PrepareArcs(const Trace_t* trace, TraceContainment_t* c) {
  double reach = 0.0;
  RingNode_t* n = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
    reach = std::max(reach, std::max(std::fabs(v->x), std::fabs(v->y)));
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  TraceBox(trace, &c->box);
  c->rayLength = RayLength(c->box);
  const double dx = std::cos(kContainmentRayStep), dy = std::sin(kContainmentRayStep);
  const double lineMargin = 2.0 * kRaySideMargin + kBucketRounding * (1.0 + reach);
  std::vector<double> lo, hi;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    double l = 0.0, h = 0.0;
    if (s.kind == TRACE_SEG_LINE) {
      const TraceVertex_t* a = s.vertex[0];
      const TraceVertex_t* b = s.vertex[1];
      const double ex = b->x - a->x, ey = b->y - a->y, ez = b->z - a->z;
      if (ex * ex + ey * ey + ez * ez < kTraceMinSegment * kTraceMinSegment) continue;
      const double w0 = dx * a->y - dy * a->x, w1 = dx * b->y - dy * b->x;
      l = std::min(w0, w1) - lineMargin;
      h = std::max(w0, w1) + lineMargin;
    } else if (s.kind == TRACE_SEG_POINT || ShorterThanMinimum(&s)) {
      continue;
    } else {
      double cx = 0.0, cy = 0.0, radius = 0.0;
      if (s.kind == TRACE_SEG_ARC && ArcCircle(&s, &cx, &cy, &radius)) {
        const double ex = std::max(std::fabs(cx - c->box.min[0]), std::fabs(cx - c->box.max[0])) + 1.0;
        const double ey = std::max(std::fabs(cy - c->box.min[1]), std::fabs(cy - c->box.max[1])) + 1.0;
        const double margin = 2.0 * kArcApartMargin * (1.0 + radius + ex + ey) + lineMargin;
        const double w = dx * cy - dy * cx;
        l = w - radius - margin;
        h = w + radius + margin;
      } else {
        l = h = std::nan("");
      }
    }
    c->segments.push_back(s);
    lo.push_back(l);
    hi.push_back(h);
  }
  if (c->segments.empty()) return false;
  FillBucketRanges(lo, hi, c);
  return true;
}

// The first ray of ContainsPoint over the prepared segments of a trace with
// arcs: false when it leaves the count ambiguous, else true with the state.
bool FirstArcRayDecides(const Vec3_t* point, const TraceContainment_t& c, int32_t* state) {
  const double dx = std::cos(kContainmentRayStep), dy = std::sin(kContainmentRayStep);
  const Vec3_t end{point->x + c.rayLength * dx, point->y + c.rayLength * dy, 0.0};
  const int k = BucketOf(c, dx * point->y - dy * point->x);
  int32_t crossings = 0, ambiguous = 0, on = 0;
  for (int j = c.first[k]; j < c.first[k + 1]; ++j) {
    const TraceSegment_t& s = c.segments[static_cast<size_t>(c.entry[j])];
    if (s.kind == TRACE_SEG_LINE) {
      const TraceVertex_t* a = s.vertex[0];
      const TraceVertex_t* b = s.vertex[1];
      const double sa = dx * (a->y - point->y) - dy * (a->x - point->x);
      const double sb = dx * (b->y - point->y) - dy * (b->x - point->x);
      if ((sa > kRaySideMargin && sb > kRaySideMargin) || (sa < -kRaySideMargin && sb < -kRaySideMargin)) continue;
    } else if (ArcApartFromRay(&s, point, dx, dy, c.rayLength)) {
      continue;
    }
    TraceRayCrossSegment(point, &end, &s, &crossings, &ambiguous, &on);
    if (on) {
      *state = TRACE_NEST_ON_BOUNDARY;
      return true;
    }
    if (ambiguous) return false;
  }
  *state = crossings % 2 == 1 ? TRACE_NEST_INSIDE : TRACE_NEST_OUTSIDE;
  return true;
}

}  // namespace

ErrorKind TraceContainmentCreate(const Trace_t* trace, TraceContainment_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  auto* c = new (std::nothrow) TraceContainment_t;
  if (c == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  c->trace = trace;
  double reach = 0.0;
  if (trace != nullptr && trace->nodes != nullptr && GatherSegments(trace, &reach, c) && !c->start.empty()) {
    c->rayLength = RayLength(c->box);
    FillBuckets(2.0 * kRaySideMargin + kBucketRounding * (1.0 + reach), c);
    c->prepared = true;
  } else {
    c->start.clear();
    c->ends.clear();
    if (trace != nullptr && trace->nodes != nullptr && TraceArcSegmentCount(trace) > 0) {
      c->arcs = PrepareArcs(trace, c);
      if (!c->arcs) c->segments.clear();
    }
  }
  *out = c;
  return ERR_OK;
}

void TraceContainmentFree(TraceContainment_t** containment) {
  if (containment == nullptr) return;
  delete *containment;
  *containment = nullptr;
}

ErrorKind TraceContainmentTest(const Vec3_t* point, const TraceContainment_t* containment, int32_t* state) {
  if (containment == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const TraceContainment_t& c = *containment;
  const bool usable = c.prepared && point != nullptr && std::isfinite(point->x) && std::isfinite(point->y);
  if (c.arcs && point != nullptr && state != nullptr && std::isfinite(point->x) && std::isfinite(point->y)) {
    *state = TRACE_NEST_OUTSIDE;
    if (OutsideBoxXY(point, c.box)) return ERR_OK;
    if (FirstArcRayDecides(point, c, state)) return ERR_OK;
  }
  if (usable && state != nullptr) {
    *state = TRACE_NEST_OUTSIDE;
    if (OutsideBoxXY(point, c.box)) return ERR_OK;
    const double dx = std::cos(kContainmentRayStep), dy = std::sin(kContainmentRayStep);
    const double px = point->x, py = point->y;
    const int k = BucketOf(c, dx * py - dy * px);
    RingNode_t* candidate[kRayCandidatesMax];
    int candidates = 0;
    bool complete = true;
    for (int j = c.first[k]; j < c.first[k + 1] && complete; ++j) {
      const int i = c.entry[j];
      const double* e = &c.ends[4 * static_cast<size_t>(i)];
      // The side values FirstRayPass takes, from the same coordinates.
      const double side0 = dx * (e[1] - py) - dy * (e[0] - px);
      const double side1 = dx * (e[3] - py) - dy * (e[2] - px);
      if ((side1 > kRaySideMargin && side0 > kRaySideMargin) || (side1 < -kRaySideMargin && side0 < -kRaySideMargin)) {
        continue;
      }
      if (candidates == kRayCandidatesMax) {
        complete = false;
      } else {
        candidate[candidates++] = c.start[i];
      }
    }
    if (complete && FirstRayDecides(point, c.rayLength, candidate, candidates, state)) return ERR_OK;
  }
  // The rays after the first walk the whole trace.
  const ErrorKind rc = TraceContainsPoint(point, c.trace, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

int TraceAsArc(const Trace_t* trace, double* radius, Vec3_t* centre, Vec3_t* start, Vec3_t* middle, Vec3_t* end) {
  const Vec3_t zero{0.0, 0.0, 0.0};
  if (radius != nullptr) *radius = 0.0;
  if (centre != nullptr) *centre = zero;
  if (start != nullptr) *start = zero;
  if (middle != nullptr) *middle = zero;
  if (end != nullptr) *end = zero;
  if (trace == nullptr || trace->nodes == nullptr || TraceIsClosed(trace)) return 0;
  const double tol = ChordTolerance();
  ErrorKind rc = ERR_OK;
  if (RingCount(trace) == 3 && TraceArcSegmentCount(trace) == 1 && TraceSegmentCount(trace) == 1) {
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    TraceNextSegment(trace, &cursor, &s);
    if (s.kind == TRACE_SEG_ARC) {
      const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]);
      const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
      double r = 0.0;
      const Vec3_t c = CircleCentreXY(p0, p1, p2, &r, &rc);
      if (rc != ERR_OK) return 0;
      if (radius != nullptr) *radius = r;
      if (centre != nullptr) *centre = c;
      if (start != nullptr) *start = p0;
      if (middle != nullptr) *middle = p1;
      if (end != nullptr) *end = p2;
      return 1;
    }
  }
  OwnedTrace poly;
  rc = TraceArcSegmentCount(trace) > 0 ? TraceToPolyline(tol, trace, &poly.t) : TraceCopy(trace, &poly.t);
  if (rc != ERR_OK) {
    ErrorTrace(rc, kSrc, __LINE__);
    return 0;
  }
  double R = 0.0, X = 0.0, Y = 0.0, Z = 0.0;
  bool any = false;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s1{}, s2{};
  while (TraceNextSegment(poly.t, &cursor, &s1)) {
    if (!TraceNextSegment(poly.t, &cursor, &s2)) break;
    const Vec3_t A = TraceVertexPos(s1.vertex[0]), B = TraceVertexPos(s2.vertex[0]), C = TraceVertexPos(s2.vertex[1]);
    int32_t collinear = 0;
    if (VecCollinear3Points(&A, &B, &C, &collinear) != ERR_OK || collinear) return 0;
    double r = 0.0;
    const Vec3_t c = CircleCentreXY(A, B, C, &r, &rc);
    if (rc != ERR_OK) {
      ErrorTrace(rc, kSrc, __LINE__);
      return 0;
    }
    if (!any) {
      R = r;
      X = c.x;
      Y = c.y;
      Z = c.z;
      any = true;
    } else if (std::fabs(r - R) <= tol) {
      if (std::hypot(c.x - X, c.y - Y) > tol) return 0;
      R = (R + r) / 2.0;
      X = (X + c.x) / 2.0;
      Y = (Y + c.y) / 2.0;
      Z = (Z + c.z) / 2.0;
    }
    const Vec3_t mAB = Scale(Add(A, B), 0.5), mBC = Scale(Add(B, C), 0.5);
    if (std::fabs(r - std::hypot(mAB.x - c.x, mAB.y - c.y)) > kArcMidFactor * tol) return 0;
    if (std::fabs(r - std::hypot(mBC.x - c.x, mBC.y - c.y)) > kArcMidFactor * tol) return 0;
    const double limit = 2.0 * std::sqrt((2.0 * r + 1.0) * tol) + 2.0 * tol;
    if (geo::DistXY(A, B) > limit || geo::DistXY(B, C) > limit) return 0;
  }
  if (!any) return 0;
  Vec3_t ps, pm, pe, t;
  if (TraceEndTangent(0, trace, &ps, &t) != ERR_OK || TraceEndTangent(2, trace, &pm, &t) != ERR_OK ||
      TraceEndTangent(1, trace, &pe, &t) != ERR_OK) {
    return 0;
  }
  double r = 0.0;
  const Vec3_t c = CircleCentreXY(ps, pm, pe, &r, &rc);
  if (rc != ERR_OK) {
    ErrorTrace(rc, kSrc, __LINE__);
    return 0;
  }
  if (radius != nullptr) *radius = r;
  if (centre != nullptr) *centre = c;
  if (start != nullptr) *start = ps;
  if (middle != nullptr) *middle = pm;
  if (end != nullptr) *end = pe;
  return 1;
}

int TraceAsCircle(const Trace_t* trace, double* radius, Vec3_t* centre) {
  if (radius != nullptr) *radius = 0.0;
  if (centre != nullptr) *centre = Vec3_t{0.0, 0.0, 0.0};
  if (trace == nullptr || trace->nodes == nullptr || !TraceIsClosed(trace)) return 0;
  const double tol = ChordTolerance();
  const Vec3_t first = TraceVertexPos(TraceFirstVertex(trace));
  Vec3_t c{};
  ErrorKind rc = ERR_OK;
  if (TraceSegmentCount(trace) == 1 && TraceArcSegmentCount(trace) == 1) {
    rc = TraceCentroidInPlane(trace, &c);
    if (rc != ERR_OK) {
      ErrorTrace(rc, kSrc, __LINE__);
      return 0;
    }
    if (radius != nullptr) *radius = Dist(first, c);
    if (centre != nullptr) *centre = c;
    return 1;
  }
  OwnedTrace poly;
  rc = TraceArcSegmentCount(trace) > 0 ? TraceToPolyline(tol, trace, &poly.t) : TraceCopy(trace, &poly.t);
  if (rc == ERR_OK) rc = TraceCentroidInPlane(poly.t, &c);
  if (rc != ERR_OK) {
    ErrorTrace(rc, kSrc, __LINE__);
    return 0;
  }
  const double h = Dist(first, c);
  const double work = std::fmin(tol, kCircleRelativeTol * h);
  if (RingCount(poly.t) < kCircleMinVertices) return 0;
  const RingNode_t* n = poly.t->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    const Vec3_t q = TraceVertexPos(TraceNodeVertex(RingNodeNext(n)));
    if (std::fabs(Dist(p, c) - h) > kCircleVertexFactor * work) return 0;
    if (RingNodeNext(n) != poly.t->nodes && std::fabs(Dist(Scale(Add(p, q), 0.5), c) - h) > kCircleMidFactor * work) {
      return 0;
    }
    n = RingNodeNext(n);
  } while (n != poly.t->nodes);
  if (radius != nullptr) *radius = h;
  if (centre != nullptr) *centre = c;
  return 1;
}

int TraceIsRectangle(const Trace_t* trace) {
  if (trace == nullptr || RingCount(trace) < 4 || TraceSegmentCount(trace) < 4 || !TraceIsClosed(trace)) return 0;
  int32_t planar = 0;
  Vec3_t normal;
  if (TracePlaneNormal(kTraceMinSegment, trace, &planar, &normal) != ERR_OK) return 0;
  TraceSegment_t last{};
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) last = s;
  if (last.kind != TRACE_SEG_LINE || SegmentLength(&last) < kTraceMinSegment) return 0;
  int corners = 0;
  Vec3_t P = TraceVertexPos(last.vertex[0]);
  cursor = nullptr;
  while (TraceNextSegment(trace, &cursor, &s)) {
    const Vec3_t S = TraceVertexPos(s.vertex[0]), E = TraceVertexPos(s.vertex[1]);
    Vec3_t in = Sub(S, P), out = Sub(E, S);
    P = S;
    if (VecIsZero(&in) || VecIsZero(&out)) continue;
    if (VecParallelTol(&in, &out, kRectangleAngleTol)) continue;
    if (!VecPerpendicularTol(&in, &out, kRectangleAngleTol)) return 0;
    if (++corners > kRectangleCorners) return 0;
  }
  return corners == kRectangleCorners ? 1 : 0;
}

ErrorKind TraceIsStraight(double distance, const Trace_t* trace, int32_t* straight) {
  if (trace == nullptr || straight == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *straight = 0;
  double length = 0.0;
  TraceLength(trace, &length);
  if (RingCount(trace) < 2 || length < distance) return ErrorFail(ERR_DEGENERATE, kSrc);
  if (RingCount(trace) == 2) {
    *straight = 1;
    return ERR_OK;
  }
  const Vec3_t a = TraceVertexPos(TraceFirstVertex(trace)), b = TraceVertexPos(TraceLastVertex(trace));
  const RingNode_t* n = trace->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    Vec3_t foot;
    double t = 0.0, d = 0.0;
    CvProjectOnLine3D(&p, &a, &b, &foot, &t, &d);
    if (d > distance) return ERR_OK;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  *straight = 1;
  return ERR_OK;
}

int TraceListHasEqual(const Trace_t* trace, const TraceListNode_t* list) {
  if (trace == nullptr || list == nullptr) return 0;
  const int count = RingCount(trace);
  const TraceListNode_t* n = list;
  do {
    const Trace_t* other = n->trace;
    if (other != nullptr && RingCount(other) == count) {
      bool same = true;
      const RingNode_t* p = trace->nodes;
      const RingNode_t* q = other->nodes;
      for (int i = 0; same && i < count; ++i, p = RingNodeNext(p), q = RingNodeNext(q)) {
        const TraceVertex_t* a = TraceNodeVertex(p);
        const TraceVertex_t* b = TraceNodeVertex(q);
        same = std::fabs(a->x - b->x) <= kTraceSamePoint && std::fabs(a->y - b->y) <= kTraceSamePoint &&
               std::fabs(a->z - b->z) <= kTraceSamePoint;
      }
      if (same) return 1;
    }
    n = TraceListNext(n);
  } while (n != list);
  return 0;
}
