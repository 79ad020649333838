// Cross strokes along guide curves: short flat strokes laid across a curve
// at regular steps, for the curve-finishing band.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "strategies/TAFTrace.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"
#include "trace/traceWalk.h"

namespace {

const char kStrokeSrc[] = "src/TAFTrace";

// Directions shorter than this have no direction.
constexpr double kStrokeMinDirection = 1e-14;

// The curves walked by one call: a curve with arcs is replaced by its
// polyline for the call, freed after it.
struct StrokeCurve {
  const Trace_t* walked = nullptr;
  Trace_t* polyline = nullptr;
  StrokeCurve() = default;
  StrokeCurve(const StrokeCurve&) = delete;
  StrokeCurve& operator=(const StrokeCurve&) = delete;
  ~StrokeCurve() { RingDestroy(&polyline); }
  ErrorKind Load(double chord, const Trace_t* curve) {
    RingDestroy(&polyline);
    walked = curve;
    if (TraceHasArcs(curve) == 0) return ERR_OK;
    const ErrorKind rc = TraceToPolyline(chord, curve, &polyline);
    if (rc != ERR_OK) return ErrorFail(rc, kStrokeSrc);
    walked = polyline;
    return ERR_OK;
  }
};

ErrorKind StrokeAddPoint(const Vec3_t& p, Trace_t* trace) {
  TraceVertex_t v;
  std::memset(&v, 0, sizeof v);
  TraceVertexSetPos(&v, p);
  return TraceAddVertex(trace, &v);
}

// The two ends of the stroke at the point whose leg starts at node.
void StrokeEnds(int32_t side, int32_t both, double width, const RingNode_t* node, const Vec3_t& p, Vec3_t* p1,
                Vec3_t* p2) {
  const TraceVertex_t* start = TraceNodeVertex(node);
  double dx = p.x - start->x, dy = p.y - start->y;
  const double length = std::hypot(dx, dy);
  if (length < kStrokeMinDirection) {
    dx = 0.0;
    dy = 0.0;
  } else {
    dx /= length;
    dy /= length;
  }
  // Z x d points to the left of the travel direction.
  const double s = side != 0 ? 1.0 : -1.0;
  const Vec3_t n{-dy * s, dx * s, 0.0};
  *p1 = Vec3_t{p.x + width * n.x, p.y + width * n.y, p.z};
  *p2 = both != 0 ? Vec3_t{p.x - width * n.x, p.y - width * n.y, p.z} : p;
}

// The strokes of one curve appended to *strokes; *flip is the zigzag
// alternation carried from curve to curve.
ErrorKind StrokeCurveWalk(int32_t zigzag, int32_t side, int32_t both, double width, double step, const Trace_t* curve,
                          int32_t* flip, TraceListNode_t** strokes) {
  Trace_t* zigzagTrace = nullptr;
  RingNode_t* node = nullptr;
  TraceVertex_t point;
  std::memset(&point, 0, sizeof point);
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && TraceStepAlong(curve, step, &node, &point) != 0) {
    const Vec3_t p = TraceVertexPos(&point);
    Vec3_t p1{}, p2{};
    StrokeEnds(side, both, width, node, p, &p1, &p2);
    if (zigzag != 0) {
      if (zigzagTrace == nullptr) rc = TraceCreate(&zigzagTrace);
      if (rc == ERR_OK) rc = StrokeAddPoint(*flip == 0 ? p1 : p2, zigzagTrace);
      if (rc == ERR_OK) rc = StrokeAddPoint(*flip == 0 ? p2 : p1, zigzagTrace);
      *flip = 1 - *flip;
      continue;
    }
    Trace_t* stroke = nullptr;
    rc = TraceCreate(&stroke);
    if (rc == ERR_OK) rc = StrokeAddPoint(p1, stroke);
    if (rc == ERR_OK) rc = StrokeAddPoint(p2, stroke);
    if (rc == ERR_OK) rc = TraceListAppend(stroke, strokes);
    if (rc != ERR_OK) RingDestroy(&stroke);
  }
  if (rc == ERR_OK && zigzagTrace != nullptr) rc = TraceListAppend(zigzagTrace, strokes);
  if (rc != ERR_OK) {
    RingDestroy(&zigzagTrace);
    return ErrorFail(rc, kStrokeSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TafTraceCurveCrossStrokes(int32_t zigzag, int32_t side, int32_t both, double width, double step,
                                    const TraceListNode_t* curves, TraceListNode_t** strokes) {
  if (strokes == nullptr) return ErrorFail(ERR_BAD_ARG, kStrokeSrc);
  *strokes = nullptr;
  if (curves == nullptr) return ERR_OK;
  if (!(std::isfinite(width) && width > kTafTraceMinStrokeLength) ||
      !(std::isfinite(step) && step > kTafTraceMinStrokeLength))
    return ErrorFail(ERR_BAD_ARG, kStrokeSrc);
  double chord = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kStrokeSrc);
  // The stroke count is known before anything is made: the walk gives one
  // per step of length and one at the end.
  double total = 0.0;
  const TraceListNode_t* node = curves;
  do {
    if (node->trace != nullptr) {
      double length = 0.0;
      rc = TraceLength(node->trace, &length);
      if (rc != ERR_OK) return ErrorFail(rc, kStrokeSrc);
      total += std::floor(length / step) + 1.0;
    }
    node = TraceListNext(node);
  } while (node != curves);
  if (!(total <= static_cast<double>(kTafTraceMaxStrokes))) return ErrorFail(ERR_BAD_ARG, kStrokeSrc);
  int32_t flip = 0;
  StrokeCurve curve;
  node = curves;
  do {
    if (node->trace != nullptr) {
      rc = curve.Load(chord, node->trace);
      if (rc == ERR_OK) rc = StrokeCurveWalk(zigzag, side, both, width, step, curve.walked, &flip, strokes);
      if (rc != ERR_OK) return ErrorFail(rc, kStrokeSrc);
    }
    node = TraceListNext(node);
  } while (node != curves);
  return ERR_OK;
}
