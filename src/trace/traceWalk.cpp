#include "trace/traceWalk.h"

#include <cmath>
#include <cstring>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/traceWalk";

using geo::Add;
using geo::Dist;
using geo::Scale;
using geo::Sub;

Vec3_t NodePos(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }

// a + unit(b - a) * r; a when a and b coincide.
Vec3_t Towards(const Vec3_t& a, const Vec3_t& b, double r) {
  const Vec3_t d = Sub(b, a);
  const double len = geo::Len(d);
  if (len <= 0.0) return a;
  return Add(a, Scale(d, r / len));
}

}  // namespace

// ---- Walking along the vertices -------------------------------------------------

int TraceStepAlong(const Trace_t* trace, double distance, RingNode_t** node, TraceVertex_t* point) {
  if (trace == nullptr || trace->nodes == nullptr || node == nullptr || point == nullptr) return 0;
  RingNode_t* const last = RingLastNode(trace);
  RingNode_t* n;
  Vec3_t c;
  if (*node != nullptr) {
    n = *node;
    c = TraceVertexPos(point);
  } else {
    n = trace->nodes;
    c = NodePos(n);
  }
  double sum = 0.0, leg = 0.0;
  while (n != last) {
    RingNode_t* const next = RingNodeNext(n);
    const Vec3_t v = NodePos(next);
    leg = Dist(v, c);
    if (sum + leg >= distance) {
      if (sum == 0.0 && leg == 0.0) return 0;
      TraceVertexSetPos(point, Towards(c, v, distance - sum));
      *node = n;
      return 1;
    }
    sum += leg;
    c = v;
    n = next;
  }
  if (sum == 0.0 && leg == 0.0) return 0;
  *node = last;
  TraceVertexSetPos(point, NodePos(last));
  return 1;
}

int TraceStepBack(const Trace_t* trace, double distance, RingNode_t** node, TraceVertex_t* point) {
  if (trace == nullptr || trace->nodes == nullptr || node == nullptr || point == nullptr) return 0;
  RingNode_t* const first = trace->nodes;
  RingNode_t* n;
  Vec3_t c;
  if (*node != nullptr) {
    n = *node;
    c = TraceVertexPos(point);
  } else {
    n = RingLastNode(trace);
    c = NodePos(n);
  }
  double sum = 0.0, leg = 0.0;
  while (n != first) {
    RingNode_t* const prev = RingNodePrev(n);
    const Vec3_t v = NodePos(prev);
    leg = Dist(v, c);
    if (sum + leg >= distance) {
      if (sum == 0.0 && leg == 0.0) return 0;
      TraceVertexSetPos(point, Towards(c, v, distance - sum));
      *node = n;
      return 1;
    }
    sum += leg;
    c = v;
    n = prev;
  }
  if (sum == 0.0 && leg == 0.0) return 0;
  *node = first;
  TraceVertexSetPos(point, NodePos(first));
  return 1;
}

// ---- Walking along segments ---------------------------------------------------

int TraceStepFromNode(const Trace_t* trace, double distance, RingNode_t** node, TraceVertex_t* point) {
  if (trace == nullptr) {
    ErrorTrace(ERR_EMPTY, kSrc, __LINE__);
    return 0;
  }
  if (trace->nodes == nullptr || node == nullptr || point == nullptr) return 0;
  const bool fromPoint = *node != nullptr;
  RingNode_t* cursor = *node;
  TraceSegment_t seg{};
  double sum = 0.0, length = 0.0;
  bool first = true;
  while (TraceNextSegment(trace, &cursor, &seg)) {
    const Vec3_t p0 = TraceVertexPos(seg.vertex[0]);
    const Vec3_t p1 = TraceVertexPos(seg.vertex[1]);
    const Vec3_t end = TraceVertexPos(TraceSegmentEnd(&seg));
    const Vec3_t here = TraceVertexPos(point);
    double startFraction = 0.0;
    if (seg.kind == TRACE_SEG_LINE) {
      length = first && fromPoint ? Dist(here, end) : Dist(p0, p1);
    } else if (TraceSegmentIsArc(&seg)) {
      double full = 0.0;
      TraceSegmentLength(&seg, &full);
      length = full;
      if (first && fromPoint && full > 0.0) {
        // The moving point already lies on this arc: only the rest of it is
        // ahead, so repeated steps move on instead of starting over.
        const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
        Vec3_t nearest;
        double fraction = 0.0, d = 0.0;
        if (CvArcNearestPoint3D(TraceSegmentArcFlag(&seg), &here, &p0, &p1, &p2, &nearest, &fraction, &d) == ERR_OK &&
            fraction > 0.0) {
          startFraction = fraction < 1.0 ? fraction : 1.0;
          length = full * (1.0 - startFraction);
        }
      }
    } else {
      length = 0.0;
    }
    if (sum + length >= distance && length > 0.0) {
      const double r = distance - sum;
      if (seg.kind == TRACE_SEG_LINE) {
        const Vec3_t s = first && fromPoint ? here : p0;
        TraceVertexSetPos(point, Towards(s, end, r));
      } else {
        double full = 0.0;
        TraceSegmentLength(&seg, &full);
        const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
        Vec3_t at, tangent;
        const double fraction = startFraction + (full > 0.0 ? r / full : 0.0);
        const ErrorKind rc = CvArcPointAtFraction3D(TraceSegmentArcFlag(&seg), &p0, &p1, &p2, fraction, &at, &tangent);
        if (rc != ERR_OK) {
          ErrorTrace(rc, kSrc, __LINE__);
          return 0;
        }
        TraceVertexSetPos(point, at);
      }
      *node = seg.startNode;
      return 1;
    }
    sum += length;
    first = false;
  }
  if (sum == 0.0 && length == 0.0) return 0;
  *node = RingLastNode(trace);
  TraceVertexSetPos(point, NodePos(*node));
  return 1;
}

// ---- Stepping a position by an XY distance -------------------------------------

ErrorKind TracePositionStepXY(int32_t direction, const Trace_t* trace, double distance,
                              const TracePosition_t* position, TracePosition_t* out) {
  if (out != nullptr) std::memset(out, 0, sizeof(*out));
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (out == nullptr || position == nullptr || position->node == nullptr || trace->nodes == nullptr) return ERR_OK;
  // One pass round the ring: the walk crosses it at most as often as the
  // distance needs (plus the partial legs at both ends).
  double ring = 0.0;
  int32_t count = 0;
  RingNode_t* n = trace->nodes;
  do {
    ring += geo::DistXY(NodePos(n), NodePos(RingNodeNext(n)));
    ++count;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  if (ring < kTraceSamePoint || !std::isfinite(distance)) return ERR_OK;
  const double passes = std::floor(std::fabs(distance) / ring) + 2.0;
  const double maxLegs = passes * count;
  const bool forward = direction == 1;
  Vec3_t c{position->x, position->y, position->z};
  RingNode_t* v = forward ? RingNodeNext(position->node) : position->node;
  double sum = 0.0;
  for (double legs = 0.0; legs < maxLegs; legs += 1.0) {
    const Vec3_t vp = NodePos(v);
    const double h = geo::DistXY(c, vp);
    const double l = sum + h;
    if (distance + kTraceMinSegment < l) {
      const Vec3_t at = Add(c, Scale(Sub(vp, c), (distance - sum) / h));
      RingNode_t* start = forward ? RingNodePrev(v) : v;
      const Vec3_t sp = NodePos(start);
      const double segLen = Dist(sp, NodePos(RingNodeNext(start)));
      out->x = at.x;
      out->y = at.y;
      out->z = at.z;
      out->node = start;
      out->param = segLen > kTraceSamePoint ? Dist(sp, at) / segLen : 0.0;
      out->trace = const_cast<Trace_t*>(trace);
      return ERR_OK;
    }
    if (std::fabs(l - distance) <= kTraceMinSegment) {
      out->x = vp.x;
      out->y = vp.y;
      out->z = vp.z;
      out->node = v;
      out->param = 0.0;
      out->trace = const_cast<Trace_t*>(trace);
      return ERR_OK;
    }
    sum = l;
    c = vp;
    v = forward ? RingNodeNext(v) : RingNodePrev(v);
  }
  return ERR_OK;
}

// ---- Middle of the longest segment ---------------------------------------------

ErrorKind TraceLongestSegmentMidPoint(const Trace_t* trace, Vec3_t* point, Vec3_t* tangent) {
  if (trace == nullptr) return ERR_BAD_ARG;
  if (point == nullptr || tangent == nullptr) return ERR_OK;
  *tangent = Vec3_t{0, 0, 0};
  if (trace->nodes == nullptr) return ERR_OK;
  *point = NodePos(trace->nodes);
  double best = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (TraceNextSegment(trace, &cursor, &seg)) {
    const Vec3_t p0 = TraceVertexPos(seg.vertex[0]);
    const Vec3_t p1 = TraceVertexPos(seg.vertex[1]);
    if (TraceSegmentIsArc(&seg)) {
      double len = 0.0;
      TraceSegmentLength(&seg, &len);
      if (len <= best) continue;
      const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
      Vec3_t at, tan;
      if (CvArcPointAtFraction2D(TraceSegmentArcFlag(&seg), &p0, &p1, &p2, 0.5, &at, &tan) != ERR_OK) continue;
      best = len;
      *point = at;
      *tangent = tan;
    } else if (seg.kind == TRACE_SEG_LINE) {
      const double len = Dist(p0, p1);
      if (len <= best) continue;
      best = len;
      *point = Scale(Add(p0, p1), 0.5);
      *tangent = Scale(Sub(p1, p0), 1.0 / len);
    }
  }
  return ERR_OK;
}

// ---- Z ramp -------------------------------------------------------------------

ErrorKind TraceRampZ(double z0, double z1, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  double total = 0.0;
  const ErrorKind rc = TraceLengthXY(trace, &total);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingNode_t* const last = RingLastNode(trace);
  RingNode_t* n = trace->nodes;
  double s = 0.0;
  Vec3_t prev = NodePos(n);
  TraceNodeVertex(n)->z = z0;
  while (n != last) {
    n = RingNodeNext(n);
    TraceVertex_t* v = TraceNodeVertex(n);
    s += geo::DistXY(prev, TraceVertexPos(v));
    prev = TraceVertexPos(v);
    if (n == last) {
      v->z = z1;
    } else {
      // No XY length to share out: the inner vertices stay at the start.
      v->z = total > kTraceSamePoint ? z0 + (z1 - z0) * s / total : z0;
    }
  }
  return ERR_OK;
}

// ---- Dividing a length ----------------------------------------------------------

void TraceDivideLength(double length, const int32_t* wanted, int32_t* count, double* total, double* step) {
  if (count == nullptr || total == nullptr || step == nullptr) return;
  if (wanted != nullptr) {
    *count = *wanted > 1 ? *wanted : 1;
    *step = length / *count;
  } else {
    const double n = *step > 0.0 ? std::trunc(length / *step) + 1.0 : -1.0;
    if (n >= 1.0 && n <= kTraceDivideMaxCount) {
      *count = static_cast<int32_t>(n);
    } else {
      *count = 1;
      *step = length;
    }
  }
  *total = *count * *step;
}
