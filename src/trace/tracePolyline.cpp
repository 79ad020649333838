#include "trace/tracePolyline.h"
#include "trace/internal/tracePolyline.h"

#include <cmath>
#include <cstdlib>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/tol.h"

namespace {

const char kSrc[] = "src/tracePolyline";
// Slots a chord buffer starts with and grows by: the polyline of a small arc
// (at least 16 points) fits.
constexpr int kChordBufferSlots = 64;

// Owns a point array for the length of a call.
struct Points {
  Array_t* a = nullptr;
  ~Points() { ArrayFree(a); }
};

const Vec3_t& PointAt(const Array_t* points, int i) { return *static_cast<const Vec3_t*>(ArrayAt(points, i)); }

}  // namespace

ErrorKind TraceSegmentPolyline(double tolerance, const TraceSegment_t* segment, Array_t* points) {
  if (segment == nullptr || points == nullptr || !TraceSegmentIsArc(segment)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t p0 = TraceVertexPos(segment->vertex[0]);
  const Vec3_t p1 = TraceVertexPos(segment->vertex[1]);
  const Vec3_t p2 = TraceVertexPos(segment->vertex[2]);
  ErrorKind rc = segment->kind == TRACE_SEG_ARC ? CvArcPolyline3Pt(tolerance, &p0, &p1, &p2, points)
                                                : CvCirclePolyline3Pt(tolerance, &p0, &p1, &p2, points);
  if (rc == ERR_DEGENERATE && segment->kind == TRACE_SEG_ARC && geo::Dist(p0, p2) <= tolerance) {
    // A leg too short to give the arc a direction (a piece cut between two
    // crossings a few rounding errors apart, where two offsets touch): its
    // three points lie within the tolerance of its chord, which stands for
    // it.
    rc = ArrayClear(points);
    if (rc == ERR_OK) rc = ArrayAdd(&p0, points);
    if (rc == ERR_OK) rc = ArrayAdd(&p2, points);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceArcChordPoints(double tolerance, const TraceSegment_t* segment, std::vector<Vec3_t>* points) {
  if (segment == nullptr || points == nullptr || segment->kind != TRACE_SEG_ARC) return ErrorFail(ERR_BAD_ARG, kSrc);
  points->clear();
  const Vec3_t p0 = TraceVertexPos(segment->vertex[0]);
  const Vec3_t p1 = TraceVertexPos(segment->vertex[1]);
  const Vec3_t p2 = TraceVertexPos(segment->vertex[2]);
  if (geo::Dist(p1, p0) < kTolPoint && geo::Dist(p2, p0) < kTolPoint) {
    // All three points as one: the arc is its start.
    points->push_back(p0);
    return ERR_OK;
  }
  CvArc_t arc{};
  CvFrame_t f;
  const ErrorKind rc = CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &f);
  if (rc == ERR_NO_INTERSECTION || (rc == ERR_DEGENERATE && geo::Dist(p0, p2) <= tolerance)) {
    // Collinear points, or a leg too short to give the arc a direction with
    // its ends within the tolerance: the chord stands for the arc.
    points->push_back(p0);
    points->push_back(p2);
    return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The points turned about the centre in the arc's plane as the base
  // polyline turns them, each taken to space as made.
  const double sweep = CvArcSweep(&arc);
  const int32_t n = CvArcChordCount(tolerance, arc.radius, sweep);
  points->resize(static_cast<size_t>(n) + 1);
  Vec3_t* out = points->data();
  CvArcTurnPoints(arc.radius, arc.startAngle, sweep / n, n, [&](int32_t k, double x, double y) {
    out[k] = geo::FromFrame(f, Vec3_t{arc.centre.x + x, arc.centre.y + y, arc.centre.z});
    return ERR_OK;
  });
  return ERR_OK;
}

ErrorKind TraceChordBufferCreate(Array_t** out) {
  const ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kChordBufferSlots, kChordBufferSlots, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceToPolyline(double tolerance, const Trace_t* trace, Trace_t** out) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* u = nullptr;
  ErrorKind rc = TraceCreateLike(trace, &u);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Points arc;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  bool first = true;
  while (rc == ERR_OK && TraceNextSegment(trace, &cursor, &s)) {
    TraceVertex_t v;
    TraceVertexLoad(trace, s.startNode, &v);
    auto add = [&](const Vec3_t& p) {
      TraceVertexSetPos(&v, p);
      return TraceAddVertex(u, &v);
    };
    if (TraceSegmentIsArc(&s)) {
      if (arc.a == nullptr) rc = TraceChordBufferCreate(&arc.a);
      if (rc == ERR_OK) rc = TraceSegmentPolyline(tolerance, &s, arc.a);
      for (int i = first ? 0 : 1; rc == ERR_OK && i < ArrayCount(arc.a); ++i) rc = add(PointAt(arc.a, i));
    } else {
      const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
      if (first) rc = add(a);
      if (rc == ERR_OK) rc = add(b);
    }
    first = false;
  }
  if (rc == ERR_OK && TraceIsClosed(trace) && RingCount(u) > 1) {
    TraceVertex_t* f = TraceFirstVertex(u);
    TraceVertex_t* l = TraceLastVertex(u);
    const double gap = geo::Dist(TraceVertexPos(f), TraceVertexPos(l));
    if (gap > kTraceSamePoint && gap < kTraceMinSegment) {
      TraceVertexSetPos(l, TraceVertexPos(f));
    } else if (gap >= kTraceMinSegment) {
      TraceVertex_t copy;
      TraceVertexLoad(u, u->nodes, &copy);
      rc = TraceAddVertex(u, &copy);
    }
  }
  if (rc != ERR_OK) {
    RingDestroy(&u);
    return ErrorFail(rc, kSrc);
  }
  *out = u;
  return ERR_OK;
}

ErrorKind TraceListToPolyline(double tolerance, const TraceListNode_t* list, TraceListNode_t** out) {
  if (out != nullptr) *out = nullptr;
  if (list == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceListNode_t* n = list;
  do {
    auto* node = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
    if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    *node = *n;
    node->next = node;
    node->prev = node;
    node->trace = nullptr;
    // A trace that cannot be converted leaves its copy without one.
    if (n->trace != nullptr) TraceToPolyline(tolerance, n->trace, &node->trace);
    BsListAppendTyped(node, out);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TraceArcsToLines(double tolerance, Trace_t* trace) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Points arc;
  ErrorKind rc = TraceChordBufferCreate(&arc.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool hasDir = TraceHasField(trace, offsetof(TraceVertex_t, auxDir0) + sizeof(Vec3_t));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (!TraceSegmentIsArc(&s)) continue;
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]), p2 = TraceVertexPos(s.vertex[2]);
    CvArc_t a;
    CvFrame_t f;
    rc = s.kind == TRACE_SEG_ARC ? CvArcFrom3Points3D(&p0, &p1, &p2, &a, &f) : CvCircleFrom3Points3D(&p0, &p1, &p2, &a, &f);
    // The arc points go; the segment's start and end stay.
    auto dropArcPoints = [&]() {
      RingNode_t* arcNode = RingNodeNext(s.startNode);
      while (arcNode != s.endNode) {
        RingNode_t* next = RingNodeNext(arcNode);
        RingRecycleNodeUnchecked(arcNode, trace);
        arcNode = next;
      }
    };
    // Points that make no circle stand for the line between their ends, by
    // the rule of TraceArcChordPoints: three points as one (a circle of no
    // radius), or an arc of collinear points or of a leg too short for a
    // direction with its ends within the tolerance.
    const bool onePoint = geo::Dist(p1, p0) < kTolPoint && geo::Dist(p2, p0) < kTolPoint;
    const bool chord = s.kind == TRACE_SEG_ARC &&
                       (rc == ERR_NO_INTERSECTION || (rc == ERR_DEGENERATE && geo::Dist(p0, p2) <= tolerance));
    if (rc != ERR_OK && (onePoint || chord)) {
      dropArcPoints();
      cursor = s.endNode;
      continue;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceSegmentPolyline(tolerance, &s, arc.a);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t centre = geo::FromFrame(f, a.centre);
    dropArcPoints();
    TraceVertex_t v;
    TraceVertexLoad(trace, s.startNode, &v);
    RingNode_t* after = s.startNode;
    for (int i = 1; i + 1 < ArrayCount(arc.a); ++i) {
      const Vec3_t& p = PointAt(arc.a, i);
      TraceVertexSetPos(&v, p);
      if (hasDir) {
        Vec3_t d = geo::Sub(p, centre);
        const double len = geo::Len(d);
        if (len > kTraceSamePoint) d = geo::Scale(d, 1.0 / len);
        v.auxDir0 = d;
      }
      rc = TraceInsertVertexAfter(after, trace, &v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      after = RingNodeNext(after);
    }
    cursor = s.endNode;
  }
  return ERR_OK;
}

ErrorKind TracePolylinePoints(double tolerance, const Trace_t* trace, Array_t** points) {
  if (trace == nullptr || points == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = *points == nullptr ? ArrayCreate(sizeof(Vec3_t), 100, 100, points) : ArrayClear(*points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if ((*points)->elemSize != static_cast<int32_t>(sizeof(Vec3_t))) return ErrorFail(ERR_BAD_ARG, kSrc);
  Points arc;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  bool first = true;
  while (rc == ERR_OK && TraceNextSegment(trace, &cursor, &s)) {
    if (TraceSegmentIsArc(&s)) {
      if (arc.a == nullptr) rc = TraceChordBufferCreate(&arc.a);
      if (rc == ERR_OK) rc = TraceSegmentPolyline(tolerance, &s, arc.a);
      for (int i = first ? 0 : 1; rc == ERR_OK && i < ArrayCount(arc.a); ++i) rc = ArrayAdd(ArrayAt(arc.a, i), *points);
    } else if (s.kind == TRACE_SEG_LINE) {
      const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
      if (first) rc = ArrayAdd(&a, *points);
      if (rc == ERR_OK) rc = ArrayAdd(&b, *points);
    } else {
      const Vec3_t a = TraceVertexPos(s.vertex[0]);
      rc = ArrayAdd(&a, *points);
    }
    first = false;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
