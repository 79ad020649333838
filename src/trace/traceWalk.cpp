#include "trace/traceWalk.h"

#include <cmath>
#include <cstring>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/displayHooks.h"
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
  // A whole pass round the ring comes back to the position, so whole passes
  // are taken off before walking: a step costs at most two passes whatever
  // the distance is against the ring's length.
  if (distance >= ring) distance -= std::floor(distance / ring) * ring;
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

// ---- Extracting between two positions -----------------------------------------

namespace {

// Colour of the defining vertices of an arc cut the other way round.
constexpr int kArcVertexColour = 6;

// A copy of the vertex at the segment's start node with TRACE_VF_ARC added,
// placed at the fraction of the arc or circle.
ErrorKind AddArcPoint(Trace_t* out, const TraceSegment_t& seg, const TraceVertex_t* model, double fraction,
                      int32_t removeFlags) {
  const Vec3_t p0 = TraceVertexPos(seg.vertex[0]);
  const Vec3_t p1 = TraceVertexPos(seg.vertex[1]);
  const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
  Vec3_t at, tangent;
  const ErrorKind rc = CvArcPointAtFraction3D(TraceSegmentArcFlag(&seg), &p0, &p1, &p2, fraction, &at, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceVertex_t v = *model;
  TraceVertexSetPos(&v, at);
  v.flags = (v.flags & ~removeFlags) | TRACE_VF_ARC;
  const double p[3] = {at.x, at.y, at.z};
  DisplayHookPoint(p);
  return TraceAddVertex(out, &v);
}

ErrorKind AddAt(Trace_t* out, const RingNode_t* node, double x, double y, double z, int32_t addFlags,
                int32_t removeFlags) {
  TraceVertex_t v = *TraceNodeVertex(node);
  v.x = x;
  v.y = y;
  v.z = z;
  v.flags = (v.flags & ~removeFlags) | addFlags;
  return TraceAddVertex(out, &v);
}

bool SegmentFrom(const Trace_t* trace, RingNode_t* node, TraceSegment_t* seg) {
  RingNode_t* cursor = node;
  return TraceNextSegment(trace, &cursor, seg) != 0;
}

// Copies of the vertices from `from` forward (following the ring's links) up
// to and including `to`; ERR_BAD_ARG when `to` is not met within one pass.
ErrorKind CopyForward(const Trace_t* /*trace*/, RingNode_t* from, RingNode_t* to, int32_t removeFlags, Trace_t* out) {
  // One pass round the ring at most, without counting it first: a short
  // piece of a long trace costs only its own vertices.
  RingNode_t* n = from;
  do {
    TraceVertex_t v = *TraceNodeVertex(n);
    v.flags &= ~removeFlags;
    const ErrorKind rc = TraceAddVertex(out, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (n == to) return ERR_OK;
    n = RingNodeNext(n);
  } while (n != from);
  return ERR_BAD_ARG;
}

// Whether the other part between two places on one arc runs round the
// ring: on a closed trace whose other segments close the arc's circle off
// (a boundary with an island's or a wall corner's arc in it) the rest of
// the circle is no part of the trace and may run through the material the
// trace bounds, so the other part leaves the arc and comes back to it the
// long way round; on a lone circle it is the rest of the circle.
bool OtherPartRoundRing(const Trace_t* trace, const TracePosition_t* p1, const TracePosition_t* p2) {
  TraceSegment_t seg{};
  if (p1->node != p2->node || !SegmentFrom(trace, p1->node, &seg) || !TraceSegmentIsArc(&seg)) return false;
  return TraceIsClosedXY(trace) != 0 && !(seg.startNode == trace->nodes && seg.endNode == RingLastNode(trace));
}

// The piece from a forward to b (the other mode's fractions when `other`);
// `round` walks round the ring from a to b on one segment, b behind a.
ErrorKind Forward(const Trace_t* trace, const TracePosition_t* a, const TracePosition_t* b, bool other, bool round,
                  Trace_t* out) {
  TraceSegment_t sa{}, sb{};
  const bool haveA = SegmentFrom(trace, a->node, &sa);
  const bool haveB = SegmentFrom(trace, b->node, &sb);
  const bool arcA = haveA && TraceSegmentIsArc(&sa), arcB = haveB && TraceSegmentIsArc(&sb);
  ErrorKind rc = AddAt(out, a->node, a->x, a->y, a->z, 0, 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (a->node == b->node && !round) {
    if (arcA) {
      double f;
      if (other) {
        f = a->param + (a->param - b->param) / 2;
      } else {
        f = std::fabs(b->param) <= kTraceMinSegment ? (a->param + 1) / 2 : (a->param + b->param) / 2;
      }
      rc = AddArcPoint(out, sa, TraceNodeVertex(a->node), f, 0);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (other) {
        for (int k = 0; k < 3; ++k) {
          const TraceVertex_t* v = sa.vertex[k];
          const double p[3] = {v->x, v->y, v->z};
          DisplayHookPointColored(kArcVertexColour, p);
        }
      }
    }
  } else {
    if (arcA) rc = AddArcPoint(out, sa, TraceNodeVertex(a->node), (a->param + 1) / 2, 0);
    if (rc == ERR_OK && haveA) rc = CopyForward(trace, sa.endNode, b->node, 0, out);
    if (rc == ERR_OK && arcB) rc = AddArcPoint(out, sb, TraceNodeVertex(b->node), b->param / 2, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return AddAt(out, b->node, b->x, b->y, b->z, 0, 0);
}

}  // namespace

ErrorKind TraceExtractBetween(int32_t mode, const Trace_t* trace, const TracePosition_t* p1,
                              const TracePosition_t* p2, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (p1 == nullptr || p2 == nullptr || out == nullptr || p1->node == nullptr || p2->node == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Trace_t* piece = nullptr;
  ErrorKind rc = TraceCreateLike(trace, &piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The other way round a ring from one arc back to it: forward from the
  // place further along the arc, round to the other, in p1's direction.
  const bool round = mode != 1 && OtherPartRoundRing(trace, p1, p2);
  const bool reverse = mode != 1 && !(round && p1->param > p2->param);
  if (mode == 1) {
    rc = Forward(trace, p1, p2, false, false, piece);
  } else if (reverse) {
    rc = Forward(trace, p2, p1, true, round, piece);
  } else {
    rc = Forward(trace, p1, p2, false, true, piece);
  }
  if (rc != ERR_OK) {
    RingDestroy(&piece);
    return ErrorFail(rc, kSrc);
  }
  if (reverse) RingReverse(piece);
  *out = piece;
  return ERR_OK;
}

ErrorKind TraceLengthBetween(const Trace_t* trace, const TracePosition_t* a, const TracePosition_t* b,
                             double* length) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* piece = nullptr;
  ErrorKind rc = TraceExtractBetween(1, trace, a, b, &piece);
  if (rc == ERR_OK) rc = TraceLength(piece, length);
  RingDestroy(&piece);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceExtractMarked(const Trace_t* trace, RingNode_t* startNode, const Vec3_t* start, double s,
                             RingNode_t* endNode, const Vec3_t* end, double e, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr || startNode == nullptr || endNode == nullptr || start == nullptr || end == nullptr ||
      out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (startNode == endNode && (Dist(*start, *end) <= kTraceSamePoint || std::fabs(s - e) <= kTraceSamePoint)) {
    return ERR_OK;
  }
  Trace_t* piece = nullptr;
  ErrorKind rc = TraceCreateLike(trace, &piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSegment_t ss{};
  const bool arcS = SegmentFrom(trace, startNode, &ss) && TraceSegmentIsArc(&ss);
  const TraceVertex_t* sv = TraceNodeVertex(startNode);
  rc = AddAt(piece, startNode, start->x, start->y, start->z, TRACE_VF_BREAK, 0);
  if (rc == ERR_OK && startNode == endNode) {
    if (arcS) rc = AddArcPoint(piece, ss, sv, (s + e) / 2, TRACE_VF_BREAK);
    if (rc == ERR_OK) rc = AddAt(piece, startNode, end->x, end->y, end->z, TRACE_VF_BREAK, 0);
  } else if (rc == ERR_OK) {
    if (arcS) rc = AddArcPoint(piece, ss, sv, (s + 1) / 2, TRACE_VF_BREAK);
    RingNode_t* from = nullptr;
    if (rc == ERR_OK) {
      RingNode_t* cursor = startNode;
      TraceSegment_t seg{};
      from = TraceNextSegment(trace, &cursor, &seg) ? seg.endNode : startNode;
      rc = CopyForward(trace, from, endNode, TRACE_VF_BREAK, piece);
    }
    if (rc == ERR_OK) {
      TraceVertex_t* ve = TraceLastVertex(piece);
      TraceSegment_t se{};
      const bool haveE = SegmentFrom(trace, endNode, &se) && TraceSegmentIsArc(&se);
      const bool makeArc = haveE && (se.kind != TRACE_SEG_ARC || e > kTraceSamePoint);
      if (Dist(*end, TraceVertexPos(ve)) > kTraceSamePoint && e > kTraceSamePoint) {
        const TraceVertex_t model = *ve;
        if (makeArc) rc = AddArcPoint(piece, se, &model, e / 2, 0);
        TraceVertex_t last = model;
        TraceVertexSetPos(&last, *end);
        last.flags |= TRACE_VF_BREAK;
        if (rc == ERR_OK) rc = TraceAddVertex(piece, &last);
      } else {
        TraceVertexSetPos(ve, *end);
        ve->flags |= TRACE_VF_BREAK;
      }
    }
  }
  if (rc != ERR_OK) {
    RingDestroy(&piece);
    return ErrorFail(rc, kSrc);
  }
  *out = piece;
  return ERR_OK;
}
