// Wave-front pieces: side contacts of clearance circles, front arcs,
// returns and links.
#include "strategies/TAWaveFront.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/box.h"
#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "regions/TRACEStartPt.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/TRACEPocketSpiral.h"
#include "trace/VRONI/traceOffset.h"
#include "base/bslist.h"
#include "trace/traceAppend.h"
#include "trace/traceCrossings.h"
#include "trace/traceSplit.h"
#include "trace/traceFilters.h"
#include "trace/traceMaintain.h"
#include "trace/traceResample.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/TAWaveFront";

const Vec3_t kWaveUp{0.0, 0.0, 1.0};
const Vec3_t kWaveDown{0.0, 0.0, -1.0};
// The smallest arc radius the fronts write, in millimetres: twice the
// hundredth of a millimetre below which posters refuse an arc, so that the
// rounding of the written figures and a change of units keep it above.
constexpr double kWaveSmallestArcMm = 0.02;
constexpr double kWaveMmPerInch = 25.4;

// The turn sense CvOrientation2D gives for the flag's direction.
int32_t WaveSense(int32_t flag) { return flag == 0 ? 1 : -1; }

Vec3_t WaveUnitXY(const Vec3_t& v) {
  const double l = geo::LenXY(v);
  if (!(l > 0.0) || !std::isfinite(l)) return Vec3_t{0.0, 0.0, 0.0};
  return Vec3_t{v.x / l, v.y / l, 0.0};
}

int32_t WaveOrientation(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  int32_t o = 0;
  CvOrientation2D(&a, &b, &c, &o);
  return o;
}

// The point of the segment nearest to q in XY and its distance.
void WaveSegmentNearest(const TraceSegment_t& s, const Vec3_t& q, Vec3_t* nearest, double* distance) {
  const Vec3_t p0 = TraceVertexPos(s.vertex[0]);
  *distance = DBL_MAX;
  *nearest = p0;
  switch (s.kind) {
    case TRACE_SEG_LINE: {
      const Vec3_t p1 = TraceVertexPos(s.vertex[1]);
      double t = 0.0;
      CvProjectOnSegment2D(&q, &p0, &p1, nearest, &t, distance);
      *distance = geo::DistXY(q, *nearest);
      return;
    }
    case TRACE_SEG_ARC:
    case TRACE_SEG_ARC2: {
      const Vec3_t p1 = TraceVertexPos(s.vertex[1]);
      const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
      double f = 0.0;
      double d = 0.0;
      if (CvArcNearestPoint2D(TraceSegmentArcFlag(&s), &q, &p0, &p1, &p2, nearest, &f, &d) != ERR_OK) {
        *nearest = p0;
      }
      *distance = geo::DistXY(q, *nearest);
      return;
    }
    default: *distance = geo::DistXY(q, p0); return;
  }
}

// A wall segment near a clearance circle with its nearest point.
struct WaveCandidate {
  Vec3_t point;
  double distance;
};

}  // namespace

// A wall segment of the index with the trace it belongs to.
struct WaveWallSegment {
  TraceSegment_t s;
  Box_t box;
  Trace_t* trace;
};

struct TaWaveFrontWalls_t {
  explicit TaWaveFrontWalls_t(std::vector<WaveWallSegment> segments, const Box_t& all)
      : index(std::move(segments), 0.0, BoxSweepIndex<WaveWallSegment>::kXY), extent(all) {}
  BoxSweepIndex<WaveWallSegment> index;
  Box_t extent;
  mutable std::vector<int> near;
};

namespace {

ErrorKind WaveWallsOf(const std::vector<Trace_t*>& traces, TaWaveFrontWalls_t** out) {
  std::vector<WaveWallSegment> segments;
  Box_t all{};
  BoxInitEmpty(&all);
  for (Trace_t* t : traces) {
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (t != nullptr && TraceNextSegment(t, &cursor, &s)) {
      WaveWallSegment b{s, {}, t};
      TraceSegmentBox(&s, &b.box);
      BoxUnion(&all, &b.box, &all);
      segments.push_back(b);
    }
  }
  *out = new (std::nothrow) TaWaveFrontWalls_t(std::move(segments), all);
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TaWaveFrontWallsCreate(const TraceListNode_t* walls, TaWaveFrontWalls_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  std::vector<Trace_t*> traces;
  const TraceListNode_t* n = walls;
  if (n != nullptr) {
    do {
      traces.push_back(n->trace);
      n = TraceListNext(n);
    } while (n != walls);
  }
  const ErrorKind rc = WaveWallsOf(traces, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontWallsFromNest(const TraceNestNode_t* node, TaWaveFrontWalls_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  std::vector<Trace_t*> traces;
  if (node != nullptr) {
    traces.push_back(node->boundary);
    const TraceNestNode_t* c = node->children;
    if (c != nullptr) {
      do {
        traces.push_back(c->boundary);
        c = TraceNestNext(c);
      } while (c != node->children);
    }
  }
  const ErrorKind rc = WaveWallsOf(traces, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void TaWaveFrontWallsFree(TaWaveFrontWalls_t** walls) {
  if (walls == nullptr) return;
  delete *walls;
  *walls = nullptr;
}

namespace {

// The wall segments whose boxes come within the reach of the point (a
// little beyond, so that rounding of the boxes drops nothing), into the
// walls' scratch list in wall order.
void WaveNear(const TaWaveFrontWalls_t* walls, const Vec3_t& point, double reach) {
  const double r = reach * (1.0 + 1e-9) + 1e-9;
  Box_t box{};
  box.min[0] = point.x - r;
  box.min[1] = point.y - r;
  box.min[2] = -DBL_MAX;
  box.max[0] = point.x + r;
  box.max[1] = point.y + r;
  box.max[2] = DBL_MAX;
  walls->index.Near(box, &walls->near);
}

// The nearest points of the segments that may lie within reach of the
// centre, in segment order.
void WaveCandidates(const TaWaveFrontWalls_t* walls, const Vec3_t& centre, double reach,
                    std::vector<WaveCandidate>* out) {
  out->clear();
  if (walls == nullptr) return;
  WaveNear(walls, centre, reach);
  for (const int i : walls->near) {
    WaveCandidate c{};
    WaveSegmentNearest(walls->index.At(i).s, centre, &c.point, &c.distance);
    out->push_back(c);
  }
}

// The side contacts over the given number of tries (see
// TaWaveFrontFindSidePoints).
void WaveSidePoints(int32_t tries, double tolerance, const Vec3_t* centre, const Vec3_t* direction,
                    const TaWaveFrontWalls_t* walls, double clearance, Vec3_t sides[2], int32_t* count) {
  if (sides != nullptr) {
    sides[0] = Vec3_t{0.0, 0.0, 0.0};
    sides[1] = Vec3_t{0.0, 0.0, 0.0};
  }
  if (count != nullptr) *count = 0;
  if (centre == nullptr || direction == nullptr || sides == nullptr || count == nullptr) return;
  if (!std::isfinite(tolerance) || !std::isfinite(clearance) || !std::isfinite(centre->x) ||
      !std::isfinite(centre->y) || !std::isfinite(direction->x) || !std::isfinite(direction->y)) {
    return;
  }
  const Vec3_t p{centre->x, centre->y, 0.0};
  const Vec3_t back{p.x - clearance * direction->x, p.y - clearance * direction->y, 0.0};
  const double cap = kWaveFrontSideShare * clearance;
  const double widest = std::min(cap, (2.0 * tries - 1.0) * std::fabs(tolerance));
  std::vector<WaveCandidate> candidates;
  WaveCandidates(walls, p, clearance + std::max(widest, 0.0), &candidates);
  // Each candidate's side once: it does not change between tries.
  std::vector<int32_t> left(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    left[i] = WaveOrientation(back, p, candidates[i].point) == 1 ? 1 : 0;
  }
  double c = tolerance;
  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    bool filled[2] = {false, false};
    double error[2] = {0.0, 0.0};
    sides[0] = Vec3_t{0.0, 0.0, 0.0};
    sides[1] = Vec3_t{0.0, 0.0, 0.0};
    const double accept = std::min(cap, c);
    for (size_t i = 0; i < candidates.size(); ++i) {
      const double e = std::fabs(candidates[i].distance - clearance);
      if (!(e <= accept)) continue;
      const int side = left[i] != 0 ? 0 : 1;
      if (!filled[side] || error[side] > e) {
        filled[side] = true;
        error[side] = e;
        sides[side] = Vec3_t{candidates[i].point.x, candidates[i].point.y, 0.0};
      }
    }
    *count = (filled[0] ? 1 : 0) + (filled[1] ? 1 : 0);
    if (*count == 2) return;
    c += 2.0 * tolerance;
  }
}

}  // namespace

void TaWaveFrontFindSidePoints(double tolerance, const Vec3_t* centre, const Vec3_t* direction,
                               const TaWaveFrontWalls_t* walls, double clearance, Vec3_t sides[2], int32_t* count) {
  WaveSidePoints(kWaveFrontSideTries, tolerance, centre, direction, walls, clearance, sides, count);
}

void TaWaveFrontSidePointsOnce(double tolerance, const Vec3_t* centre, const Vec3_t* direction,
                               const TaWaveFrontWalls_t* walls, double clearance, Vec3_t sides[2], int32_t* count) {
  WaveSidePoints(1, tolerance, centre, direction, walls, clearance, sides, count);
}

int TaWaveFrontContactNearest(double tolerance, const Vec3_t* point, const Vec3_t* centre,
                              const TaWaveFrontWalls_t* walls, double clearance, Vec3_t* out) {
  if (point == nullptr || centre == nullptr || out == nullptr) return 0;
  if (!std::isfinite(tolerance) || !std::isfinite(clearance)) return 0;
  const Vec3_t c{centre->x, centre->y, 0.0};
  const double accept = std::min(tolerance, kWaveFrontSideShare * clearance);
  std::vector<WaveCandidate> candidates;
  WaveCandidates(walls, c, clearance + std::max(accept, 0.0), &candidates);
  int found = 0;
  double best = DBL_MAX;
  for (const WaveCandidate& q : candidates) {
    if (!(std::fabs(q.distance - clearance) <= accept)) continue;
    const double d = geo::DistXY(*point, q.point);
    if (found == 0 || d < best) {
      found = 1;
      best = d;
      *out = Vec3_t{q.point.x, q.point.y, 0.0};
    }
  }
  return found;
}

int TaWaveFrontArcMidPoint(int32_t flag, const Vec3_t* centre, const Vec3_t* from, const Vec3_t* to, Vec3_t* out) {
  *out = geo::Scale(geo::Add(*from, *to), 0.5);
  if (geo::DistXY(*from, *to) <= kWaveFrontSame) return 0;
  const Vec3_t& axis = flag == 0 ? kWaveUp : kWaveDown;
  const Vec3_t a = geo::Sub(*from, *centre);
  const Vec3_t b = geo::Sub(*to, *centre);
  double angle = 0.0;
  VecAngleBetween(&a, &b, &axis, &angle);
  VecRotateAboutLine(from, centre, &axis, angle / 2.0, out);
  return 1;
}

namespace {

// Appends a new trace (taken over) to the list; the trace is freed when the
// node cannot be made.
ErrorKind WaveTake(Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = TraceListAppend(trace, out);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Appends the arc a -> m -> b or the line a -> b to *trace (made when null).
ErrorKind WaveAddArc(const Vec3_t& a, const Vec3_t& m, const Vec3_t& b, Trace_t** trace) {
  Trace_t* piece = nullptr;
  ErrorKind rc = TraceArcCreate(&a, &m, &b, &piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceAppend(&piece, trace);
  if (rc != ERR_OK) {
    RingDestroy(&piece);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind WaveAddLine(const Vec3_t& a, const Vec3_t& b, Trace_t** trace) {
  Trace_t* piece = nullptr;
  ErrorKind rc = TraceLineCreate(&a, &b, &piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (piece == nullptr) return ERR_OK;
  rc = TraceAppend(&piece, trace);
  if (rc != ERR_OK) {
    RingDestroy(&piece);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Hands a built trace to the caller as a one-node list, or frees it with
// the failure.
ErrorKind WaveFinish(ErrorKind rc, Trace_t* trace, TraceListNode_t** out) {
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  if (trace == nullptr) return ERR_OK;
  return WaveTake(trace, out);
}

}  // namespace

ErrorKind TaWaveFrontArc(int32_t flag, const Vec3_t* centre, const Vec3_t* direction, double radius,
                         const Vec3_t sides[2], TraceListNode_t** out) {
  if (centre == nullptr || direction == nullptr || sides == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!std::isfinite(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t front = geo::AddScaled(*centre, *direction, radius);
  const int32_t o = WaveOrientation(sides[0], front, sides[1]);
  Trace_t* arc = nullptr;
  const bool firstToSecond = o == WaveSense(flag);
  const ErrorKind rc = firstToSecond ? TraceArcCreate(&sides[0], &front, &sides[1], &arc)
                                     : TraceArcCreate(&sides[1], &front, &sides[0], &arc);
  return WaveFinish(rc, arc, out);
}

ErrorKind TaWaveFrontReturn(int32_t flag, double stepover, const Vec3_t* centre, const Vec3_t* direction,
                            const Vec3_t* arcStart, const Vec3_t* arcEnd, double radius, TraceListNode_t** out) {
  if (centre == nullptr || direction == nullptr || arcStart == nullptr || arcEnd == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!std::isfinite(stepover) || !(stepover > 0.0) || !std::isfinite(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& c = *centre;
  const Vec3_t& s = *arcStart;
  const Vec3_t& e = *arcEnd;
  const double r = radius < 2.0 * stepover ? radius / 2.0 : stepover;
  const Vec3_t a1 = geo::AddScaled(e, WaveUnitXY(geo::Sub(c, e)), r);
  const Vec3_t a2 = geo::AddScaled(a1, *direction, -r);
  Vec3_t a{};
  TaWaveFrontArcMidPoint(flag, &a1, &e, &a2, &a);
  const Vec3_t b1 = geo::AddScaled(s, WaveUnitXY(geo::Sub(c, s)), r);
  const Vec3_t b2 = geo::AddScaled(b1, *direction, -r);
  Vec3_t b{};
  TaWaveFrontArcMidPoint(flag, &b1, &b2, &s, &b);
  const int32_t sense = WaveSense(flag);
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;
  if (WaveOrientation(e, a, a2) == sense && WaveOrientation(b2, b, s) == sense) {
    rc = WaveAddArc(e, a, a2, &trace);
    if (rc == ERR_OK) rc = WaveAddLine(a2, b2, &trace);
    if (rc == ERR_OK) rc = WaveAddArc(b2, b, s, &trace);
  } else {
    Vec3_t m{};
    TaWaveFrontArcMidPoint(flag, &c, &e, &s, &m);
    rc = WaveAddArc(e, m, s, &trace);
  }
  return WaveFinish(rc, trace, out);
}

namespace {

// How the corner normal of a circle link is turned: away from the middle of
// the two centres (the link of the fronts), or against the way from the
// previous centre to the next (the plain link).
enum class WaveLinkNormal { kFromMiddle, kAgainstAdvance };

// The link of the two circles with corners of radius r (see
// TaWaveFrontCircleLink).
ErrorKind WaveCircleLinkWith(int32_t flag, double r, WaveLinkNormal rule, const Vec3_t* from,
                             const Vec3_t* previousCentre, const Vec3_t* to, const Vec3_t* nextCentre,
                             TraceListNode_t** out) {
  if (!std::isfinite(r)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& d = *from;
  const Vec3_t& e = *to;
  const Vec3_t p1 = geo::AddScaled(d, WaveUnitXY(geo::Sub(*previousCentre, d)), r);
  const Vec3_t p2 = geo::AddScaled(e, WaveUnitXY(geo::Sub(*nextCentre, e)), r);
  const Vec3_t u = WaveUnitXY(geo::Sub(p2, p1));
  Vec3_t n{-u.y, u.x, 0.0};
  if (rule == WaveLinkNormal::kFromMiddle) {
    const Vec3_t mid = geo::Scale(geo::Add(*previousCentre, *nextCentre), 0.5);
    int32_t turn = 0;
    VecTurnDirectionXY(&p1, &p2, &mid, &turn);
    if (turn == 1) n = geo::Scale(n, -1.0);
  } else if (geo::Dot(n, WaveUnitXY(geo::Sub(*nextCentre, *previousCentre))) > 0.0) {
    n = geo::Scale(n, -1.0);
  }
  const Vec3_t q1 = geo::AddScaled(p1, n, r);
  const Vec3_t q2 = geo::AddScaled(p2, n, r);
  Vec3_t a{}, b{};
  TaWaveFrontArcMidPoint(flag, &p1, &d, &q1, &a);
  TaWaveFrontArcMidPoint(flag, &p2, &q2, &e, &b);
  const int32_t sense = WaveSense(flag);
  const bool oa = WaveOrientation(d, a, q1) == sense;
  const bool ob = WaveOrientation(q2, b, e) == sense;
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;
  if (oa && ob) {
    rc = WaveAddArc(d, a, q1, &trace);
    if (rc == ERR_OK) rc = WaveAddLine(q1, q2, &trace);
    if (rc == ERR_OK) rc = WaveAddArc(q2, b, e, &trace);
  } else if (oa) {
    rc = WaveAddArc(d, a, q1, &trace);
    if (rc == ERR_OK) rc = WaveAddLine(q1, e, &trace);
  } else if (!ob) {
    rc = WaveAddLine(d, e, &trace);
  }
  return WaveFinish(rc, trace, out);
}

}  // namespace

ErrorKind TaWaveFrontCircleLink(int32_t flag, double stepover, const Vec3_t* from, const Vec3_t* previousCentre,
                                double previousRadius, const Vec3_t* to, const Vec3_t* nextCentre,
                                double nextRadius, TraceListNode_t** out) {
  if (from == nullptr || previousCentre == nullptr || to == nullptr || nextCentre == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double r = std::min({stepover, nextRadius, previousRadius});
  return WaveCircleLinkWith(flag, r, WaveLinkNormal::kFromMiddle, from, previousCentre, to, nextCentre, out);
}

ErrorKind TaWaveFrontCircleLinkPlain(int32_t flag, double stepover, const Vec3_t* from, const Vec3_t* previousCentre,
                                     double previousRadius, const Vec3_t* to, const Vec3_t* nextCentre,
                                     double nextRadius, TraceListNode_t** out) {
  if (from == nullptr || previousCentre == nullptr || to == nullptr || nextCentre == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double smaller = std::min(previousRadius, nextRadius);
  const double r = 2.0 * stepover > smaller ? smaller / 2.0 : stepover;
  return WaveCircleLinkWith(flag, r, WaveLinkNormal::kAgainstAdvance, from, previousCentre, to, nextCentre, out);
}

ErrorKind TaWaveFrontTracePiece(int32_t forward, const Trace_t* trace, const TracePosition_t* from,
                                const TracePosition_t* to, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr || from == nullptr || to == nullptr || out == nullptr || from->node == nullptr ||
      to->node == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (from->node != to->node) {
    const ErrorKind rc = TraceExtractBetween(forward != 0 ? 1 : 0, trace, from, to, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // Both places on one segment: the part between them, never around the
  // trace, with an arc's point at the mean of the two fractions.
  RingNode_t* at = from->node;
  TraceSegment_t s{};
  TraceSegmentAt(&at, &s);
  const Vec3_t a{from->x, from->y, from->z};
  const Vec3_t b{to->x, to->y, to->z};
  Trace_t* piece = nullptr;
  ErrorKind rc = ERR_OK;
  if (TraceSegmentIsArc(&s)) {
    const double f2 = std::fabs(to->param) <= kWaveFrontSame ? 1.0 : to->param;
    const double f = (from->param + f2) / 2.0;
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]);
    const Vec3_t p1 = TraceVertexPos(s.vertex[1]);
    const Vec3_t p2 = TraceVertexPos(s.vertex[2]);
    Vec3_t m{}, tangent{};
    rc = CvArcPointAtFraction2D(TraceSegmentArcFlag(&s), &p0, &p1, &p2, f, &m, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    m.z = (a.z + b.z) / 2.0;
    rc = TraceArcCreate(&a, &m, &b, &piece);
  } else {
    rc = TraceLineCreate(&a, &b, &piece);
    if (rc == ERR_OK && piece == nullptr) rc = TraceAddPoint(&a, &piece);
  }
  if (rc != ERR_OK) {
    RingDestroy(&piece);
    return ErrorFail(rc, kSrc);
  }
  *out = piece;
  return ERR_OK;
}

ErrorKind TaWaveFrontTangentAt(const Vec3_t* point, const Trace_t* trace, Vec3_t* out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = Vec3_t{0.0, 0.0, 0.0};
  if (point == nullptr || trace == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t nearest{};
  double distance = 0.0, param = 0.0;
  TraceVertex_t* v0 = nullptr;
  TraceVertex_t* v1 = nullptr;
  RingNode_t* startNode = nullptr;
  RingNode_t* nextNode = nullptr;
  TraceNearestPointXY(point, trace, &nearest, &distance, &param, &v0, &v1, &startNode, &nextNode);
  // Inside an arc the direction is the arc's tangent there: the line from
  // the arc's first vertex to its arc point (all TraceTangentsAt knows
  // between vertices) would tilt every front of a curved guide.
  if (startNode != nullptr && v1 != nullptr && TraceVertexIsArc(v1) && param > kWaveFrontSame &&
      param < 1.0 - kWaveFrontSame) {
    Vec3_t at{};
    if (TraceTangentAtNodeXY(param, startNode, trace, &at, out) == ERR_OK && geo::Len(*out) > 0.0) {
      out->z = 0.0;
      return VecNormalize(out);
    }
  }
  Vec3_t incoming{}, outgoing{};
  int32_t count = 0;
  TraceTangentsAt(trace, v0, v1, startNode, nextNode, param, &incoming, &outgoing, &count);
  *out = geo::Len(outgoing) > geo::Len(incoming) ? outgoing : incoming;
  return VecNormalize(out);
}

namespace {

// The place of the nearest point of the region's walls to the point, with
// the trace it lies on.
bool WaveWallPlace(const Vec3_t& point, TraceNestNode_t* walls, TracePosition_t* place) {
  TraceNestNode_t* winner = nullptr;
  Vec3_t nearest{};
  double distance = 0.0, param = 0.0;
  TraceVertex_t* v0 = nullptr;
  TraceVertex_t* v1 = nullptr;
  RingNode_t* startNode = nullptr;
  RingNode_t* nextNode = nullptr;
  TraceNestNodeNearestPoint(&point, walls, walls->children, &winner, &nearest, &distance, &v0, &v1, &startNode,
                            &nextNode, &param);
  if (winner == nullptr || winner->boundary == nullptr || startNode == nullptr) return false;
  *place = TracePosition_t{winner->boundary, startNode, nearest.x, nearest.y, nearest.z, param, 0};
  return true;
}

double WaveStartDot(const Trace_t* piece, const Vec3_t& u) {
  Vec3_t p{}, t{};
  if (piece == nullptr || TraceEndTangent(0, piece, &p, &t) != ERR_OK) return -DBL_MAX;
  return t.x * u.x + t.y * u.y;
}

double WaveLength(const Trace_t* piece) {
  double l = DBL_MAX;
  if (piece != nullptr && TraceLength(piece, &l) != ERR_OK) l = DBL_MAX;
  return l;
}

}  // namespace

namespace {

// The nearest point of one segment as the trace kernel's nearest-point walk
// measures it (TraceNearestPointXY), so that the indexed search names the
// same place.
bool WaveSegmentPlace(const TraceSegment_t& s, const Vec3_t& q, Vec3_t* point, double* fraction, double* distance) {
  const Vec3_t a = TraceVertexPos(s.vertex[0]);
  *fraction = 0.0;
  if (s.kind == TRACE_SEG_POINT) {
    *point = a;
    *distance = geo::DistXY(q, a);
  } else if (s.kind == TRACE_SEG_LINE) {
    const Vec3_t b = TraceVertexPos(s.vertex[1]);
    CvProjectOnSegment2D(&q, &a, &b, point, fraction, distance);
  } else {
    const Vec3_t b = TraceVertexPos(s.vertex[1]), c = TraceVertexPos(s.vertex[2]);
    if (CvArcNearestPoint2D(TraceSegmentArcFlag(&s), &q, &a, &b, &c, point, fraction, distance) != ERR_OK) {
      return false;
    }
  }
  point->z = a.z;
  return true;
}

// The place of the walls nearest to the point: the first segment in wall
// order of the least distance, found in boxes growing about the point.
bool WaveIndexedPlace(const Vec3_t& point, const TaWaveFrontWalls_t* walls, TracePosition_t* place) {
  if (walls->index.Count() == 0 || !std::isfinite(point.x) || !std::isfinite(point.y)) return false;
  const Box_t& e = walls->extent;
  const double span = std::max({e.max[0] - e.min[0], e.max[1] - e.min[1], std::fabs(point.x - e.min[0]),
                                std::fabs(point.x - e.max[0]), std::fabs(point.y - e.min[1]),
                                std::fabs(point.y - e.max[1])});
  double reach = std::max(span * 1e-6, 1e-9);
  for (;;) {
    WaveNear(walls, point, reach);
    double best = kTraceFarDistance;
    bool found = false;
    for (const int i : walls->near) {
      const WaveWallSegment& w = walls->index.At(i);
      Vec3_t q{};
      double f = 0.0, d = 0.0;
      if (!WaveSegmentPlace(w.s, point, &q, &f, &d) || !(d < best)) continue;
      best = d;
      found = true;
      *place = TracePosition_t{w.trace, w.s.startNode, q.x, q.y, q.z, f, w.s.index};
    }
    // Every segment left out lies farther than the reach.
    if ((found && best <= reach) || reach >= 2.0 * span) return found;
    reach *= 8.0;
  }
}

}  // namespace

namespace {

// The link between two places of one wall trace: the forward piece, or the
// backward one when the forward one does not start along the link's
// direction and the backward one does or is shorter.
ErrorKind WaveLinkPiece(const Vec3_t& u, const TracePosition_t& a, const TracePosition_t& b, TraceListNode_t** out) {
  Trace_t* piece = nullptr;
  ErrorKind rc = TaWaveFrontTracePiece(1, a.trace, &a, &b, &piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (WaveStartDot(piece, u) < kWaveFrontLinkDot) {
    Trace_t* other = nullptr;
    rc = TaWaveFrontTracePiece(0, a.trace, &a, &b, &other);
    if (rc != ERR_OK) {
      RingDestroy(&piece);
      return ErrorFail(rc, kSrc);
    }
    if (WaveStartDot(other, u) >= kWaveFrontLinkDot || WaveLength(piece) > WaveLength(other)) {
      std::swap(piece, other);
    }
    RingDestroy(&other);
  }
  return WaveFinish(ERR_OK, piece, out);
}

}  // namespace

namespace {

// The wall link between the places `place` names for the two points.
template <typename Place>
ErrorKind WaveWallLinkBy(double stepover, const Vec3_t* from, const Vec3_t* to, Place place, TraceListNode_t** out) {
  if (!std::isfinite(stepover)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Too far apart: no link, whatever the wall between them.
  if (!(geo::DistXY(*from, *to) <= kWaveFrontLinkReach * stepover)) return ERR_OK;
  TracePosition_t a{}, b{};
  if (!place(*from, &a) || !place(*to, &b)) return ERR_OK;
  if (a.trace != b.trace) return ERR_OK;
  const ErrorKind rc = WaveLinkPiece(WaveUnitXY(geo::Sub(*to, *from)), a, b, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TaWaveFrontWallLink(double stepover, const Vec3_t* from, const Vec3_t* to, TraceNestNode_t* walls,
                              TraceListNode_t** out) {
  if (from == nullptr || to == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (walls == nullptr) return ERR_OK;
  auto place = [walls](const Vec3_t& p, TracePosition_t* at) { return WaveWallPlace(p, walls, at); };
  const ErrorKind rc = WaveWallLinkBy(stepover, from, to, place, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontWallLinkIndexed(double stepover, const Vec3_t* from, const Vec3_t* to,
                                     const TaWaveFrontWalls_t* walls, TraceListNode_t** out) {
  if (from == nullptr || to == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (walls == nullptr) return ERR_OK;
  auto place = [walls](const Vec3_t& p, TracePosition_t* at) { return WaveIndexedPlace(p, walls, at); };
  const ErrorKind rc = WaveWallLinkBy(stepover, from, to, place, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// Passes shorter than this many tolerances are dropped from a road's result.
constexpr double kWaveShortPass = 7.5;
// Vertices this close to the line through their neighbours go in the final
// clean-up.
constexpr double kWaveCleanUp = 1e-6;

bool WavePositive(double v) { return std::isfinite(v) && v > 0.0; }

// A pass node for the trace (taken over) with its code, appended to *chain.
ErrorKind WavePass(Trace_t* trace, int32_t code, TraceListNode_t** chain) {
  if (trace == nullptr) return ERR_OK;
  TraceListNode_t* node = nullptr;
  ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  node->segmentCode = code;
  rc = BsListAppendTyped(node, chain);
  if (rc != ERR_OK) {
    TraceFreeList(&node);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The first group, made empty when there is none.
ErrorKind WaveFirstGroup(TraceListListNode_t** groups, TraceListListNode_t** first) {
  if (*groups == nullptr) {
    auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    if (g == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    g->next = g;
    g->prev = g;
    *groups = g;
  }
  *first = *groups;
  return ERR_OK;
}

// The chain goes before the first group's passes (head) or after them.
ErrorKind WavePutPasses(bool head, TraceListNode_t** chain, TraceListListNode_t** groups) {
  if (*chain == nullptr) return ERR_OK;
  TraceListListNode_t* first = nullptr;
  ErrorKind rc = WaveFirstGroup(groups, &first);
  if (rc != ERR_OK) {
    TraceFreeList(chain);
    return ErrorFail(rc, kSrc);
  }
  if (head && first->traces != nullptr) {
    TraceListNode_t* rest = first->traces;
    first->traces = *chain;
    rc = BsListAppendListTyped(rest, &first->traces);
  } else {
    rc = BsListAppendListTyped(*chain, &first->traces);
  }
  *chain = nullptr;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The spiral from start out to the circle through *end about the centre,
// at height z; *spiral null when it makes none. *end receives its end.
ErrorKind WaveSpiral(double tolerance, double z, double step, int32_t flag, const Vec3_t& centre,
                     const Vec3_t& start, Vec3_t* end, Trace_t** spiral) {
  *spiral = nullptr;
  TraceNestNode_t scratch{};
  ErrorKind rc = TahHolePocketSpiralOut(tolerance, z, step, flag, &centre, &start, end, &scratch);
  if (rc == ERR_OK && scratch.traceLists != nullptr && scratch.traceLists->traces != nullptr) {
    *spiral = scratch.traceLists->traces->trace;
    scratch.traceLists->traces->trace = nullptr;
    TraceSetHeight(z, *spiral);
  }
  TraceListListFree(&scratch.traceLists);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The full circle about the centre starting at centre + radius x reference
// direction, turning the flag's way, at height z.
ErrorKind WaveCircle(int32_t flag, const Vec3_t& centre, double radius, const Vec3_t& reference, double z,
                     Trace_t** circle) {
  *circle = nullptr;
  const Vec3_t c{centre.x, centre.y, z};
  const Vec3_t x = WaveUnitXY(reference);
  const ErrorKind rc = TraceCircleCreate(&c, radius, &x, flag == 0 ? &kWaveUp : &kWaveDown, circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Hangs the entry circle on the spiral, the spiral's own (kind
// kWaveFrontEntryCircleItem): about the centre with the radius, starting at
// centre + radius x unit(reference), at height z, turning the flag's way.
// A radius not above the tolerance hangs an item without a circle.
ErrorKind WaveAttachEntryCircle(double tolerance, int32_t flag, const Vec3_t& centre, double radius,
                                const Vec3_t& reference, double z, Trace_t* spiral) {
  Trace_t* circle = nullptr;
  ErrorKind rc = ERR_OK;
  if (radius > tolerance) rc = WaveCircle(flag, centre, radius, reference, z, &circle);
  if (rc == ERR_OK) rc = TraceAttachOwnedTrace(spiral, kWaveFrontEntryCircleItem, circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The spiral from start out to the circle through *end about the centre
// (code PATH_SEG_SPIRAL) and the wall circle of the radius from the
// spiral's end, after the passes of *chain, put at the head of the first
// group or after its passes. Nothing more when no spiral results. An entry
// radius of at least 0 hangs the entry circle of that radius on the spiral,
// starting on the line from the centre through start.
ErrorKind WaveSpiralToWall(double tolerance, int32_t flag, double z, double stepover, const Vec3_t& centre,
                           const Vec3_t& start, Vec3_t* end, double radius, double entryRadius, bool head,
                           TraceListNode_t** chain, TraceListListNode_t** groups, bool* added = nullptr) {
  if (added != nullptr) *added = false;
  Trace_t* spiral = nullptr;
  ErrorKind rc = WaveSpiral(tolerance, z, stepover, flag, centre, start, end, &spiral);
  if (rc == ERR_OK && spiral != nullptr && entryRadius >= 0.0) {
    rc = WaveAttachEntryCircle(tolerance, flag, centre, entryRadius, geo::Sub(start, centre), z, spiral);
    if (rc != ERR_OK) RingDestroy(&spiral);
  }
  if (rc == ERR_OK && spiral != nullptr) {
    rc = WavePass(spiral, PATH_SEG_SPIRAL, chain);
    Trace_t* wall = nullptr;
    if (rc == ERR_OK) rc = WaveCircle(flag, centre, radius, geo::Sub(*end, centre), z, &wall);
    if (rc == ERR_OK) rc = WavePass(wall, 0, chain);
    if (rc == ERR_OK) rc = WavePutPasses(head, chain, groups);
    if (rc == ERR_OK && added != nullptr) *added = true;
  }
  TraceFreeList(chain);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

const TraceListNode_t* WaveFirstPass(const TraceListListNode_t* groups) {
  if (groups == nullptr || groups->traces == nullptr || groups->traces->trace == nullptr ||
      groups->traces->trace->nodes == nullptr) {
    return nullptr;
  }
  return groups->traces;
}

const TraceListNode_t* WaveFirstGroupLastPass(const TraceListListNode_t* groups) {
  if (WaveFirstPass(groups) == nullptr) return nullptr;
  const TraceListNode_t* last = TraceListPrev(groups->traces);
  if (last->trace == nullptr || last->trace->nodes == nullptr) return nullptr;
  return last;
}

}  // namespace

ErrorKind TaWaveFrontCleanGroups(double tolerance, double z, TraceListListNode_t** groups) {
  if (*groups == nullptr) return ERR_OK;
  TraceListListNode_t* g = *groups;
  do {
    ErrorKind rc = TraceListDropShorterThan(&g->traces, kWaveShortPass * tolerance);
    if (rc == ERR_OK && g->traces != nullptr) rc = TraceListRemoveVertices(kWaveCleanUp, nullptr, nullptr, &g->traces);
    if (rc == ERR_OK && g->traces != nullptr) rc = TraceListSetHeight(z, g->traces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  // Groups left without passes.
  bool again = true;
  while (again && *groups != nullptr) {
    again = false;
    g = *groups;
    do {
      auto* next = static_cast<TraceListListNode_t*>(g->next);
      if (g->traces == nullptr) {
        BsListRemoveTyped(g, groups);
        free(g);
        again = true;
        break;
      }
      g = next;
    } while (g != *groups);
  }
  return ERR_OK;
}

namespace {

// The pass being built by the fronts of a guide: pieces that start where it
// ends (within kSpiralJoinFactor x the tolerance) join it in place, as
// TracePocketSpiralAddPass would join them onto the last pass, without
// walking the whole pass at every joint; a piece that does not join hands
// the pass over to the groups.
// A front, return or link of a clearance circle of nearly no radius (the
// narrow ends of a guide, the gaps of fine teeth) has arcs of a few
// thousandths of a millimetre: no control takes an arc that small, so a
// piece with one has its arcs replaced by their chords within the
// tolerance. The limit is one of the machine, not of the tolerance.
bool WaveHasTinyArc(const Trace_t* piece) {
  const double smallest = TolIsMetric() != 0 ? kWaveSmallestArcMm : kWaveSmallestArcMm / kWaveMmPerInch;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(piece, &cursor, &s) != 0) {
    if (TraceSegmentIsArc(&s) == 0) continue;
    Vec3_t centre{};
    if (TraceVertexArcCentre(s.vertex[0], s.vertex[1], s.vertex[2], &centre) != ERR_OK) return true;
    if (!(geo::DistXY(centre, TraceVertexPos(s.vertex[0])) > smallest)) return true;
  }
  return false;
}

struct WaveRun {
  double tolerance;
  TraceListListNode_t** groups;
  Trace_t* run = nullptr;

  ErrorKind Flush() {
    if (run == nullptr) return ERR_OK;
    const ErrorKind rc = TracePocketSpiralAddPass(tolerance, run, groups);
    RingDestroy(&run);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  ErrorKind Add(const TraceListNode_t* list) {
    if (list == nullptr) return ERR_OK;
    const TraceListNode_t* n = list;
    do {
      if (n->trace != nullptr && n->trace->nodes != nullptr) {
        const ErrorKind rc = AddTrace(n->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      n = TraceListNext(n);
    } while (n != list);
    return ERR_OK;
  }

  ErrorKind AddTrace(const Trace_t* trace) {
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(trace, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = Take(copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  // The trace (taken over, freed on a failure) joins the pass or starts the
  // next one.
  ErrorKind Take(Trace_t* copy) {
    ErrorKind rc = ERR_OK;
    if (WaveHasTinyArc(copy)) {
      rc = TraceArcsToLines(tolerance, copy);
      if (rc != ERR_OK) {
        RingDestroy(&copy);
        return ErrorFail(rc, kSrc);
      }
    }
    if (run != nullptr) {
      const Vec3_t e = TraceVertexPos(TraceLastVertex(run));
      const Vec3_t s = TraceVertexPos(TraceFirstVertex(copy));
      if (geo::DistXY(e, s) <= kSpiralJoinFactor * tolerance) {
        // Fronts, returns and pieces of the walls come with vertex records
        // of different sizes (a level region's walls carry more); a join
        // needs the run's.
        if (copy->payloadSize != run->payloadSize) {
          Trace_t* like = nullptr;
          rc = TraceCopyLike(run, copy, &like);
          RingDestroy(&copy);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          copy = like;
        }
        // The joint's zero-length segment goes, as TraceAppend drops it.
        rc = geo::Dist(e, s) <= kTraceSamePoint ? TraceJoin(&copy, &run) : RingMoveAll(&copy, &run);
        RingDestroy(&copy);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        return ERR_OK;
      }
      rc = Flush();
      if (rc != ERR_OK) {
        RingDestroy(&copy);
        return ErrorFail(rc, kSrc);
      }
    }
    run = copy;
    return ERR_OK;
  }

  // The end of the last pass, built or handed over.
  ErrorKind LastPoint(Vec3_t* point) const {
    if (run != nullptr) {
      *point = TraceVertexPos(TraceLastVertex(run));
      return ERR_OK;
    }
    return TracePocketSpiralLastPoint(*groups, point);
  }

  ~WaveRun() { RingDestroy(&run); }
};

}  // namespace

struct TaWaveFrontRun_t {
  WaveRun run;
};

ErrorKind TaWaveFrontRunCreate(double tolerance, TraceListListNode_t** groups, TaWaveFrontRun_t** out) {
  if (out == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = new (std::nothrow) TaWaveFrontRun_t{WaveRun{tolerance, groups}};
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontRunAdd(TaWaveFrontRun_t* run, const TraceListNode_t* list) {
  if (run == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = run->run.Add(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontRunTake(TaWaveFrontRun_t* run, TraceListNode_t** list) {
  if (run == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  TraceListNode_t* n = *list;
  if (n != nullptr) {
    do {
      Trace_t* t = n->trace;
      n->trace = nullptr;
      if (t != nullptr && t->nodes != nullptr) {
        rc = run->run.Take(t);
      } else {
        RingDestroy(&t);
      }
      n = TraceListNext(n);
    } while (rc == ERR_OK && n != *list);
  }
  TraceFreeList(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontRunLastPoint(const TaWaveFrontRun_t* run, Vec3_t* point) {
  if (run == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = run->run.LastPoint(point);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontRunFlush(TaWaveFrontRun_t* run) {
  if (run == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = run->run.Flush();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void TaWaveFrontRunFree(TaWaveFrontRun_t** run) {
  if (run == nullptr) return;
  delete *run;
  *run = nullptr;
}

namespace {

// A wall link runs between the walls' points nearest its two ends; the
// side points of a guide's fronts stand clear of the walls where the guide
// bends (the inner side of the bend), so the link is taken on from `from`
// and to `to` by straight lines. They stay in the channel: the segment from
// a point to its nearest wall point lies in the disc about the point that
// no wall enters.
ErrorKind WaveLinkOnto(const Vec3_t& from, const Vec3_t& to, TraceListNode_t* link) {
  if (link == nullptr || link->trace == nullptr || link->trace->nodes == nullptr) return ERR_OK;
  const Vec3_t a = TraceVertexPos(TraceFirstVertex(link->trace));
  const Vec3_t b = TraceVertexPos(TraceLastVertex(link->trace));
  Trace_t* onto = nullptr;
  ErrorKind rc = ERR_OK;
  if (geo::DistXY(from, a) > kTraceSamePoint) rc = WaveAddLine(from, a, &onto);
  if (rc == ERR_OK && onto != nullptr) {
    rc = TraceAppend(&link->trace, &onto);
    if (rc == ERR_OK) {
      RingDestroy(&link->trace);
      link->trace = onto;
      onto = nullptr;
    }
  }
  RingDestroy(&onto);
  if (rc == ERR_OK && geo::DistXY(b, to) > kTraceSamePoint) rc = WaveAddLine(b, to, &link->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TaWaveFrontCurveFronts(double tolerance, int32_t flag, double radius, double stepover,
                                 TraceNestNode_t* nest, const Trace_t* guide, TraceListListNode_t** groups) {
  if (guide == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!WavePositive(stepover) || !WavePositive(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* points = nullptr;
  ErrorKind rc = TraceResample(guide, &stepover, nullptr, &points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (points == nullptr || points->nodes == nullptr) {
    RingDestroy(&points);
    return ERR_OK;
  }
  const Vec3_t& axis = flag == 0 ? kWaveUp : kWaveDown;
  // The walls indexed once for the links of all fronts.
  TaWaveFrontWalls_t* walls = nullptr;
  if (nest != nullptr) {
    rc = TaWaveFrontWallsFromNest(nest, &walls);
    if (rc != ERR_OK) {
      RingDestroy(&points);
      return ErrorFail(rc, kSrc);
    }
  }
  WaveRun runs{tolerance, groups};
  Vec3_t previous{};
  bool first = true;
  RingNode_t* n = points->nodes;
  do {
    const Vec3_t p0 = TraceVertexPos(TraceNodeVertex(n));
    const Vec3_t p{p0.x, p0.y, 0.0};
    Vec3_t m{};
    if (TaWaveFrontTangentAt(&p, guide, &m) != ERR_OK) break;
    const Vec3_t normal = WaveUnitXY(geo::Cross(axis, m));
    const Vec3_t sides[2] = {geo::AddScaled(p, normal, radius), geo::AddScaled(p, normal, -radius)};
    TraceListNode_t* arc = nullptr;
    rc = TaWaveFrontArc(flag, &p, &m, radius, sides, &arc);
    if (rc != ERR_OK || arc == nullptr) break;
    const Vec3_t s = TraceVertexPos(TraceFirstVertex(arc->trace));
    const Vec3_t e = TraceVertexPos(TraceLastVertex(arc->trace));
    TraceListNode_t* back = nullptr;
    rc = TaWaveFrontReturn(flag, stepover, &p, &m, &s, &e, radius, &back);
    if (rc == ERR_OK && !first) {
      Vec3_t d{};
      rc = runs.LastPoint(&d);
      TraceListNode_t* link = nullptr;
      if (rc == ERR_OK) rc = TaWaveFrontWallLinkIndexed(stepover, &d, &s, walls, &link);
      if (rc == ERR_OK) rc = WaveLinkOnto(d, s, link);
      if (rc == ERR_OK && link == nullptr) {
        rc = TaWaveFrontCircleLink(flag, stepover, &d, &previous, radius, &s, &p, radius, &link);
      }
      if (rc == ERR_OK) rc = runs.Add(link);
      TraceFreeList(&link);
    }
    if (rc == ERR_OK) rc = runs.Add(arc);
    if (rc == ERR_OK) rc = runs.Add(back);
    TraceFreeList(&arc);
    TraceFreeList(&back);
    if (rc != ERR_OK) break;
    previous = p;
    first = false;
    n = RingNodeNext(n);
  } while (n != points->nodes);
  if (rc == ERR_OK) rc = runs.Flush();
  TaWaveFrontWallsFree(&walls);
  RingDestroy(&points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The entry (entering 1) or exit quarter arc at P with tangent T, and the
// foot of its far end on the guide's end line through g along gt.
ErrorKind WaveQuarterArc(bool entering, double tolerance, int32_t flag, double stepover, double halfWidth,
                         const Vec3_t& p, const Vec3_t& t, const Vec3_t& g, const Vec3_t& gt, Trace_t** out) {
  *out = nullptr;
  const double r = stepover >= halfWidth - tolerance ? halfWidth / 2.0 : stepover;
  Vec3_t n = WaveUnitXY(Vec3_t{-t.y, t.x, 0.0});
  if (flag != 0) n = geo::Scale(n, -1.0);
  const Vec3_t k = geo::AddScaled(p, n, r);
  const Vec3_t minusN = geo::Scale(n, -1.0);
  // Entering: -45 and -90 degrees for flag 0; leaving the other way.
  const double sign = (entering ? -1.0 : 1.0) * (flag == 0 ? 1.0 : -1.0);
  Vec3_t d1{}, d2{};
  VecRotate(&minusN, &kWaveUp, sign * M_PI / 4.0, &d1);
  VecRotate(&minusN, &kWaveUp, sign * M_PI / 2.0, &d2);
  const Vec3_t q1 = geo::AddScaled(k, d1, r);
  const Vec3_t q2 = geo::AddScaled(k, d2, r);
  const Vec3_t g1 = geo::Add(g, gt);
  Vec3_t a{};
  double f = 0.0;
  CvProjectOnLine2D(&q2, &g, &g1, &a, &f, nullptr);
  a.z = p.z;
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;
  if (entering) {
    rc = WaveAddLine(a, q2, &trace);
    if (rc == ERR_OK) rc = WaveAddArc(q2, q1, p, &trace);
  } else {
    rc = WaveAddArc(p, q1, q2, &trace);
    if (rc == ERR_OK) rc = WaveAddLine(q2, a, &trace);
  }
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  *out = trace;
  return ERR_OK;
}

}  // namespace

namespace {

// The entry arc at the head of the first group (onto its first pass, from
// the guide's start line) or the exit arc at its end (from its last pass to
// the guide's end line).
ErrorKind WaveEndArc(bool entering, double tolerance, int32_t flag, double stepover, double halfWidth,
                     const Trace_t* guide, TraceListListNode_t** groups) {
  if (guide == nullptr || groups == nullptr) return ERR_OK;
  const TraceListNode_t* pass = entering ? WaveFirstPass(*groups) : WaveFirstGroupLastPass(*groups);
  if (pass == nullptr) return ERR_OK;
  const int32_t which = entering ? 0 : 1;
  Vec3_t p{}, t{}, g{}, gt{};
  ErrorKind rc = TraceEndTangent(which, pass->trace, &p, &t);
  if (rc == ERR_OK) rc = TraceEndTangent(which, guide, &g, &gt);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* arc = nullptr;
  rc = WaveQuarterArc(entering, tolerance, flag, stepover, halfWidth, p, t, g, gt, &arc);
  // The arc and its line run within the half-width of the guide's end they
  // serve when the fronts reach that end; a group that stops short (the
  // first group of fronts that fell into several) gets none, as its line
  // would cut across the channel's walls to the end line.
  if (rc == ERR_OK && arc != nullptr && arc->nodes != nullptr) {
    RingNode_t* n = arc->nodes;
    bool near = true;
    do {
      near = near && geo::DistXY(TraceVertexPos(TraceNodeVertex(n)), g) <= halfWidth + tolerance;
      n = RingNodeNext(n);
    } while (near && n != arc->nodes);
    if (!near) {
      RingDestroy(&arc);
      return ERR_OK;
    }
  }
  TraceListNode_t* chain = nullptr;
  if (rc == ERR_OK) rc = WavePass(arc, 0, &chain);
  if (rc == ERR_OK) rc = WavePutPasses(entering, &chain, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TaWaveFrontEntryArc(double tolerance, int32_t flag, double stepover, double halfWidth,
                              const Trace_t* guide, TraceListListNode_t** groups) {
  const ErrorKind rc = WaveEndArc(true, tolerance, flag, stepover, halfWidth, guide, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontExitArc(double tolerance, int32_t flag, double stepover, double halfWidth,
                             const Trace_t* guide, TraceListListNode_t** groups) {
  const ErrorKind rc = WaveEndArc(false, tolerance, flag, stepover, halfWidth, guide, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontSpiralEntry(double tolerance, int32_t flag, double z, double stepover, double halfWidth,
                                 const double* entryRadius, const Trace_t* guide, TraceListListNode_t** groups) {
  if (guide == nullptr || groups == nullptr || guide->nodes == nullptr) return ERR_OK;
  const TraceListNode_t* firstPass = WaveFirstPass(*groups);
  if (firstPass == nullptr) return ERR_OK;
  const Vec3_t g = TraceVertexPos(TraceFirstVertex(guide));
  const Vec3_t c{g.x, g.y, 0.0};
  const Vec3_t p0 = TraceVertexPos(TraceFirstVertex(firstPass->trace));
  Vec3_t p{p0.x, p0.y, 0.0};
  const Vec3_t u = WaveUnitXY(geo::Sub(p, c));
  double r = halfWidth / 2.0;
  if (entryRadius != nullptr && *entryRadius >= tolerance) r = *entryRadius;
  const Vec3_t q = geo::AddScaled(c, u, r);
  // The spiral carries the circle of radius r it starts from, for the entry
  // ramp, unless r is within the tolerance or stands in for a given radius
  // below it.
  const bool fellBack = entryRadius != nullptr && *entryRadius < tolerance;
  const double entryCircle = r > tolerance && !fellBack ? r : -1.0;
  TraceListNode_t* chain = nullptr;
  const ErrorKind rc =
      WaveSpiralToWall(tolerance, flag, z, stepover, c, q, &p, halfWidth, entryCircle, true, &chain, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The boundary followed once from its point nearest to where the first
// group's last pass ends: closing, the boundary and then back to that end;
// else across the cleared channel onto the wall and then once round it.
ErrorKind WallFromLastFront(double tolerance, int32_t flag, const Trace_t* boundary, bool closing,
                            TraceListListNode_t** groups) {
  const TraceListNode_t* lastPass = WaveFirstGroupLastPass(*groups);
  if (lastPass == nullptr) return ERR_OK;
  const Vec3_t e = TraceVertexPos(TraceLastVertex(lastPass->trace));
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(boundary, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (flag != 0) RingReverse(copy);
  rc = TraceSetStartNearest(0, &e, copy);
  Trace_t* pass = nullptr;
  if (rc == ERR_OK) {
    const Vec3_t q = TraceVertexPos(TraceFirstVertex(copy));
    if (geo::DistXY(q, e) > tolerance)
      rc = closing ? WaveAddLine(TraceVertexPos(TraceLastVertex(copy)), e, &copy) : WaveAddLine(e, q, &pass);
  }
  if (rc == ERR_OK && pass != nullptr) {
    rc = TraceAppend(&copy, &pass);
    if (rc == ERR_OK) std::swap(copy, pass);
  }
  RingDestroy(&pass);
  TraceListNode_t* chain = nullptr;
  if (rc == ERR_OK) {
    rc = WavePass(copy, 0, &chain);
    copy = nullptr;
  }
  if (rc == ERR_OK) rc = TracePocketSpiralAddPassList(tolerance, chain, groups);
  TraceFreeList(&chain);
  RingDestroy(&copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TaWaveFrontClosingPass(double tolerance, int32_t flag, const Trace_t* boundary,
                                 TraceListListNode_t** groups) {
  if (boundary == nullptr || groups == nullptr) return ERR_OK;
  return WallFromLastFront(tolerance, flag, boundary, true, groups);
}

ErrorKind TaWaveFrontWallPass(double tolerance, int32_t flag, const Trace_t* boundary, TraceListListNode_t** groups) {
  if (boundary == nullptr || boundary->nodes == nullptr || groups == nullptr) return ERR_OK;
  return WallFromLastFront(tolerance, flag, boundary, false, groups);
}

namespace {

// The wall the fronts end on: the trace of the walls nearest to the last
// front's end contact, at the guide's end (see TaWaveFrontCurveFronts).
const Trace_t* WaveTrailingWall(int32_t flag, double halfWidth, const Trace_t* guide, TraceNestNode_t* nest) {
  if (guide == nullptr || guide->nodes == nullptr || nest == nullptr) return nullptr;
  const Vec3_t g = TraceVertexPos(TraceLastVertex(guide));
  const Vec3_t p{g.x, g.y, 0.0};
  Vec3_t m{};
  if (TaWaveFrontTangentAt(&p, guide, &m) != ERR_OK) return nullptr;
  const Vec3_t normal = WaveUnitXY(geo::Cross(flag == 0 ? kWaveUp : kWaveDown, m));
  TracePosition_t place{};
  if (!WaveWallPlace(geo::AddScaled(p, normal, halfWidth), nest, &place)) return nullptr;
  return place.trace;
}

}  // namespace

ErrorKind TaWaveFrontAlongCurve(double tolerance, double z, int32_t directionWord, int32_t closingPass,
                                int32_t arcEntry, double halfWidth, double stepover, const double* entryRadius,
                                const Trace_t* guide, const TraceListNode_t* region, TraceListListNode_t** out) {
  const ErrorKind rc = TaWaveFrontAlongCurveReach(tolerance, z, directionWord, closingPass, arcEntry, halfWidth,
                                                  stepover, entryRadius, guide, region, nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontAlongCurveReach(double tolerance, double z, int32_t directionWord, int32_t closingPass,
                                     int32_t arcEntry, double halfWidth, double stepover, const double* entryRadius,
                                     const Trace_t* guide, const TraceListNode_t* region, const Trace_t* reach,
                                     TraceListListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (guide == nullptr || region == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!WavePositive(tolerance) || !WavePositive(stepover) || !WavePositive(halfWidth) || !std::isfinite(z) ||
      (entryRadius != nullptr && !std::isfinite(*entryRadius))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const int32_t flag = directionWord == 0 ? 1 : 0;
  double circleRadius = 0.0;
  Vec3_t circleCentre{};
  if (TraceListNext(region) == region && region->trace != nullptr &&
      TraceAsCircle(region->trace, &circleRadius, &circleCentre) != 0) {
    const ErrorKind rc =
        TaWaveFrontCircleRegion(tolerance, flag, z, stepover, entryRadius, nullptr, region->trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  TraceListNode_t* copy = nullptr;
  TraceNestNode_t* nest = nullptr;
  TraceListListNode_t* groups = nullptr;
  ErrorKind rc = TraceListCopy(region, &copy);
  if (rc == ERR_OK) rc = TraceListSetHeight(0.0, copy);
  if (rc == ERR_OK) rc = TraceNestFromList(copy, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestOrient(nest);
  if (rc == ERR_OK) rc = TaWaveFrontCurveFronts(tolerance, flag, halfWidth, stepover, nest, guide, &groups);
  if (rc == ERR_OK) {
    rc = arcEntry != 0 ? TaWaveFrontEntryArc(tolerance, flag, stepover, halfWidth, guide, &groups)
                       : TaWaveFrontSpiralEntry(tolerance, flag, z, stepover, halfWidth, entryRadius, guide, &groups);
  }
  const bool closing = (closingPass & ~kWaveFrontCloseTrailing) != 0;
  if (rc == ERR_OK && closing && groups != nullptr) {
    rc = TaWaveFrontClosingPass(tolerance, flag, copy->trace, &groups);
  }
  if (rc == ERR_OK && reach != nullptr && groups != nullptr) {
    // Counter-clockwise, as the walls of the nest's outer boundary run.
    Trace_t* ccw = nullptr;
    rc = TraceCopy(reach, &ccw);
    int32_t orientation = 0;
    if (rc == ERR_OK) rc = TraceOrientation(ccw, &orientation);
    if (rc == ERR_OK && orientation < 0) RingReverse(ccw);
    if (rc == ERR_OK) rc = TaWaveFrontWallPass(tolerance, flag, ccw, &groups);
    RingDestroy(&ccw);
  } else if (rc == ERR_OK && (closingPass & kWaveFrontCloseTrailing) != 0 && groups != nullptr) {
    const Trace_t* trailing = WaveTrailingWall(flag, halfWidth, guide, nest);
    if (trailing != nullptr && !(closing && trailing == copy->trace)) {
      rc = TaWaveFrontWallPass(tolerance, flag, trailing, &groups);
    }
  }
  if (rc == ERR_OK) rc = TaWaveFrontExitArc(tolerance, flag, stepover, halfWidth, guide, &groups);
  if (rc == ERR_OK) rc = TaWaveFrontCleanGroups(tolerance, z, &groups);
  TraceNestFree(&nest);
  TraceFreeList(&copy);
  if (rc != ERR_OK) {
    TraceListListFree(&groups);
    return ErrorFail(rc, kSrc);
  }
  if (groups != nullptr) BsListAppendListTyped(groups, out);
  return ERR_OK;
}

ErrorKind TaWaveFrontAlongOpenCurve(double tolerance, double z, int32_t directionWord, double halfWidth,
                                    double stepover, const Trace_t* curve, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (curve == nullptr || curve->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!WavePositive(tolerance) || !WavePositive(stepover) || !WavePositive(halfWidth)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Trace_t* guide = nullptr;
  TraceListNode_t* region = nullptr;
  TraceListListNode_t* groups = nullptr;
  ErrorKind rc = TraceCopy(curve, &guide);
  if (rc == ERR_OK) TraceSetHeight(z, guide);
  if (rc == ERR_OK) rc = TraceOffsetOpenClosedLoop(halfWidth, tolerance, nullptr, guide, &region);
  if (rc == ERR_OK && region != nullptr) {
    rc = TaWaveFrontAlongCurve(tolerance, z, directionWord, 0, 0, halfWidth, stepover, nullptr, guide, region,
                               &groups);
  }
  if (rc == ERR_OK && groups != nullptr) {
    *out = groups->traces;
    groups->traces = nullptr;
  }
  TraceListListFree(&groups);
  TraceFreeList(&region);
  RingDestroy(&guide);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontCircleFromStart(double tolerance, int32_t flag, double z, double stepover,
                                     const TraceListNode_t* startPoints, const Trace_t* circle, int32_t* done,
                                     TraceListListNode_t** groups) {
  if (done == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *done = 0;
  double radius = 0.0;
  Vec3_t c{};
  if (circle == nullptr || startPoints == nullptr || TraceAsCircle(circle, &radius, &c) == 0) return ERR_OK;
  c.z = 0.0;
  TraceNestNode_t region{};
  region.boundary = const_cast<Trace_t*>(circle);
  Vec3_t m{};
  if (TraceStartPtFirstInside(startPoints, &region, &m) == 0) return ERR_OK;
  m.z = 0.0;
  const double inset = geo::DistXY(m, c);
  if (stepover + inset > radius) return ERR_OK;
  const Vec3_t& axis = flag == 0 ? kWaveUp : kWaveDown;
  TraceListNode_t* chain = nullptr;
  ErrorKind rc = ERR_OK;
  Vec3_t spiralStart{}, spiralEnd{};
  if (inset <= stepover - kWaveFrontSame) {
    const Vec3_t n = WaveUnitXY(geo::Cross(WaveUnitXY(geo::Sub(c, m)), axis));
    Trace_t* small = nullptr;
    rc = WaveCircle(flag, m, stepover, n, z, &small);
    if (rc == ERR_OK) rc = WavePass(small, 0, &chain);
    spiralStart = geo::AddScaled(c, n, stepover);
    spiralEnd = geo::AddScaled(c, n, radius);
    Trace_t* line = nullptr;
    const Vec3_t a = geo::AddScaled(m, n, stepover);
    if (rc == ERR_OK) rc = WaveAddLine(Vec3_t{a.x, a.y, z}, Vec3_t{spiralStart.x, spiralStart.y, z}, &line);
    if (rc == ERR_OK) rc = WavePass(line, 0, &chain);
    else RingDestroy(&line);
  } else {
    Trace_t* lineMC = nullptr;
    rc = WaveAddLine(m, c, &lineMC);
    const Vec3_t towardStart = geo::Scale(WaveUnitXY(geo::Sub(TraceVertexPos(TraceFirstVertex(circle)), c)),
                                          stepover);
    TraceListNode_t* lead = nullptr;
    if (rc == ERR_OK && lineMC != nullptr) {
      rc = TaWaveFrontAlongOpenCurve(tolerance, z, flag == 0 ? 1 : 0, geo::LenXY(towardStart), stepover, lineMC,
                                     &lead);
    }
    RingDestroy(&lineMC);
    if (rc != ERR_OK || lead == nullptr) {
      TraceFreeList(&lead);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    const Vec3_t p = TraceVertexPos(TraceLastVertex(TraceListPrev(lead)->trace));
    spiralStart = Vec3_t{p.x, p.y, 0.0};
    spiralEnd = geo::AddScaled(c, WaveUnitXY(geo::Sub(spiralStart, c)), radius);
    chain = lead;
  }
  bool added = false;
  if (rc == ERR_OK) {
    // No entry circle on this road: the tool arrives by the lead-in.
    rc = WaveSpiralToWall(tolerance, flag, z, stepover, c, spiralStart, &spiralEnd, radius, -1.0, false, &chain,
                          groups, &added);
  }
  TraceFreeList(&chain);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Without a spiral the circle is cut the plain way.
  if (!added) return ERR_OK;
  *done = 1;
  return ERR_OK;
}

ErrorKind TaWaveFrontCircleRegion(double tolerance, int32_t flag, double z, double stepover,
                                  const double* entryRadius, const TraceListNode_t* startPoints,
                                  const Trace_t* circle, TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!WavePositive(tolerance) || !WavePositive(stepover) || !std::isfinite(z) ||
      (entryRadius != nullptr && !WavePositive(*entryRadius))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double radius = 0.0;
  Vec3_t c{};
  if (circle == nullptr || circle->nodes == nullptr || TraceAsCircle(circle, &radius, &c) == 0) return ERR_OK;
  c.z = 0.0;
  if (startPoints != nullptr) {
    int32_t done = 0;
    const ErrorKind rc = TaWaveFrontCircleFromStart(tolerance, flag, z, stepover, startPoints, circle, &done, groups);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (done != 0) return ERR_OK;
  }
  const Vec3_t s0 = TraceVertexPos(TraceFirstVertex(circle));
  Vec3_t s{s0.x, s0.y, 0.0};
  const Vec3_t u = WaveUnitXY(geo::Sub(s, c));
  const Vec3_t p0 = geo::AddScaled(c, u, stepover);
  const double entryCircle = entryRadius != nullptr ? *entryRadius : geo::DistXY(p0, c);
  TraceListNode_t* chain = nullptr;
  const ErrorKind rc =
      WaveSpiralToWall(tolerance, flag, z, stepover, c, p0, &s, radius, entryCircle, false, &chain, groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontOpening(double tolerance, int32_t flag, double z, double stepover, const double* entryRadius,
                             TraceNestNode_t* nest, const TraceListNode_t* walls, const TaWaveFrontWalls_t* index,
                             TaWaveFrontStep_t* firstStep, const TraceListNode_t* startPoints,
                             TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (firstStep == nullptr || firstStep->from == nullptr || firstStep->from->mark != -1) return ERR_OK;
  if (!WavePositive(tolerance) || !WavePositive(stepover) || !std::isfinite(z) ||
      !WavePositive(firstStep->fromClearance) || (entryRadius != nullptr && !std::isfinite(*entryRadius))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  firstStep->from->mark = 1;
  const double l = firstStep->fromClearance;
  const double s = stepover;
  const Vec3_t c{firstStep->from->x, firstStep->from->y, 0.0};
  // Where the root circle meets the walls nearest to the first front.
  Vec3_t e{c.x + l, c.y, 0.0};
  const TraceListNode_t* firstPass = WaveFirstPass(*groups);
  Vec3_t frontStart{};
  if (firstPass != nullptr) {
    frontStart = TraceVertexPos(TraceFirstVertex(firstPass->trace));
    Vec3_t contact{};
    if (TaWaveFrontContactNearest(tolerance, &frontStart, &c, index, l, &contact) != 0) e = contact;
  } else {
    TraceListListNode_t* first = nullptr;
    const ErrorKind rc = WaveFirstGroup(groups, &first);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const Vec3_t o = WaveUnitXY(geo::Sub(e, c));
  Vec3_t q = geo::AddScaled(c, o, s > l - 5.0 * tolerance ? l / 2.0 : s);
  TraceListNode_t* chain = nullptr;
  ErrorKind rc = ERR_OK;
  Vec3_t m{};
  if (nest != nullptr && TraceStartPtFirstInside(startPoints, nest, &m) != 0) {
    m.z = 0.0;
    // The start point counts when a channel of one stepover about its line
    // to the root meets no wall.
    Trace_t* line = nullptr;
    rc = WaveAddLine(m, c, &line);
    TraceListNode_t* channel = nullptr;
    if (rc == ERR_OK && line != nullptr) rc = TraceOffsetOpenClosedLoop(s, tolerance, nullptr, line, &channel);
    const bool usable = rc == ERR_OK && channel != nullptr && channel->trace != nullptr &&
                        TraceIntersectsList(channel->trace, walls) == 0;
    TraceFreeList(&channel);
    if (rc == ERR_OK && usable) {
      if (geo::DistXY(m, c) <= s - kWaveFrontSame) {
        const Vec3_t& axis = flag == 0 ? kWaveUp : kWaveDown;
        const Vec3_t n = WaveUnitXY(geo::Cross(WaveUnitXY(geo::Sub(c, m)), axis));
        Trace_t* small = nullptr;
        rc = WaveCircle(flag, m, s, n, z, &small);
        if (rc == ERR_OK) rc = WavePass(small, 0, &chain);
        const Vec3_t a = geo::AddScaled(m, n, s);
        q = geo::AddScaled(c, n, s);
        Trace_t* across = nullptr;
        if (rc == ERR_OK) rc = WaveAddLine(Vec3_t{a.x, a.y, z}, Vec3_t{q.x, q.y, z}, &across);
        if (rc == ERR_OK) rc = WavePass(across, 0, &chain);
        else RingDestroy(&across);
      } else if (line != nullptr) {
        rc = TaWaveFrontAlongOpenCurve(tolerance, z, flag == 0 ? 1 : 0, geo::LenXY(geo::Scale(o, s)), s, line,
                                       &chain);
        if (rc == ERR_OK && chain == nullptr) {
          RingDestroy(&line);
          return ERR_OK;
        }
        if (rc == ERR_OK) {
          const Vec3_t end = TraceVertexPos(TraceLastVertex(TraceListPrev(chain)->trace));
          q = Vec3_t{end.x, end.y, 0.0};
        }
      }
    }
    RingDestroy(&line);
  }
  Trace_t* spiral = nullptr;
  if (rc == ERR_OK) rc = WaveSpiral(tolerance, z, s, flag, c, q, &e, &spiral);
  if (rc != ERR_OK || spiral == nullptr) {
    TraceFreeList(&chain);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  // The entry circle about the root through the spiral's start; an item
  // without a circle when the spiral starts on the root.
  const double qc = geo::DistXY(q, c);
  const double entryCircle = qc > tolerance ? (entryRadius != nullptr ? *entryRadius : qc) : 0.0;
  rc = WaveAttachEntryCircle(tolerance, flag, c, entryCircle, geo::Sub(q, c), z, spiral);
  if (rc != ERR_OK) {
    RingDestroy(&spiral);
    TraceFreeList(&chain);
    return ErrorFail(rc, kSrc);
  }
  rc = WavePass(spiral, PATH_SEG_SPIRAL, &chain);
  Trace_t* root = nullptr;
  if (rc == ERR_OK) rc = WaveCircle(flag, c, l, geo::Sub(e, c), z, &root);
  if (rc == ERR_OK) rc = WavePass(root, 0, &chain);
  if (rc == ERR_OK && firstPass != nullptr) {
    TraceListNode_t* link = nullptr;
    rc = index != nullptr ? TaWaveFrontWallLinkIndexed(s, &e, &frontStart, index, &link)
                          : TaWaveFrontWallLink(s, &e, &frontStart, nest, &link);
    if (rc == ERR_OK && link != nullptr) {
      TraceListSetHeight(z, link);
      BsListAppendListTyped(link, &chain);
    }
  }
  if (rc == ERR_OK) rc = WavePutPasses(true, &chain, groups);
  TraceFreeList(&chain);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Further operations: circle to circle, pieces outside, small queries ----

namespace {

bool WaveFinite(const Vec3_t& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The nodes of the list in order, so that some can be taken out while they
// are walked.
std::vector<TraceListNode_t*> WaveListNodes(TraceListNode_t* list) {
  std::vector<TraceListNode_t*> nodes;
  if (list == nullptr) return nodes;
  TraceListNode_t* n = list;
  do {
    nodes.push_back(n);
    n = TraceListNext(n);
  } while (n != list);
  return nodes;
}

// The full circle about centre through start, turning the flag's way (three
// points a third of a turn apart).
ErrorKind WaveFullCircle(int32_t flag, const Vec3_t& centre, const Vec3_t& start, Trace_t** out) {
  const Vec3_t& axis = flag == 0 ? kWaveUp : kWaveDown;
  const double third = 2.0 * M_PI / 3.0;
  Vec3_t b{}, c{};
  VecRotateAboutLine(&start, &centre, &axis, third, &b);
  VecRotateAboutLine(&start, &centre, &axis, 2.0 * third, &c);
  const ErrorKind rc = TraceCircleFrom3Points(&start, &b, &c, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The arc about centre from a to b turning the flag's way, appended to
// *trace; nothing when the ends are one point.
ErrorKind WaveAddArcAbout(int32_t flag, const Vec3_t& centre, const Vec3_t& a, const Vec3_t& b, Trace_t** trace) {
  if (geo::DistXY(a, b) <= kWaveFrontSame) return ERR_OK;
  Vec3_t mid{};
  TaWaveFrontArcMidPoint(flag, &centre, &a, &b, &mid);
  return WaveAddArc(a, mid, b, trace);
}

}  // namespace

int TaWaveFrontCircleNotInside(const Vec3_t* p1, double r1, const Vec3_t* p2, double r2, double margin) {
  if (p1 == nullptr || p2 == nullptr) return 1;
  return r1 - margin > geo::DistXY(*p1, *p2) + r2 ? 0 : 1;
}

double TaWaveFrontClearance(const Vec3_t* point, const TraceListNode_t* list) {
  double least = DBL_MAX;
  if (point == nullptr || list == nullptr) return least;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      Vec3_t nearest{};
      double d = DBL_MAX, param = 0.0;
      TraceNearestPointXY(point, n->trace, &nearest, &d, &param, nullptr, nullptr, nullptr, nullptr);
      least = std::min(least, d);
    }
    n = TraceListNext(n);
  } while (n != list);
  return least;
}

double TaWaveFrontLengthTo(const Trace_t* trace, const TracePosition_t* position) {
  if (trace == nullptr || trace->nodes == nullptr || position == nullptr) return DBL_MAX;
  const TraceVertex_t* first = TraceFirstVertex(trace);
  TracePosition_t start{};
  start.trace = const_cast<Trace_t*>(trace);
  start.node = trace->nodes;
  start.x = first->x;
  start.y = first->y;
  start.z = first->z;
  double length = DBL_MAX;
  if (TraceLengthBetween(trace, &start, position, &length) != ERR_OK) return DBL_MAX;
  return length;
}

ErrorKind TaWaveFrontKeepCrossing(const Trace_t* trace, TraceListNode_t** list) {
  if (trace == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceListNode_t* n : WaveListNodes(*list)) {
    int32_t crosses = 0;
    const ErrorKind rc = TracesIntersect(kTolZero, trace, n->trace, &crosses);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (crosses != 0) continue;
    TraceListNode_t* one = n;
    BsListRemoveTyped(one, list);
    TraceFreeList(&one);
  }
  return ERR_OK;
}

ErrorKind TaWaveFrontCircleOutside(const Trace_t* trace, const Trace_t* closed, TraceListNode_t** out,
                                   int32_t* crossings) {
  if (trace == nullptr || closed == nullptr || out == nullptr || crossings == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  *crossings = 0;
  Trace_t* copy = nullptr;
  Trace_t* wall = nullptr;
  Array_t* found = nullptr;
  TraceListNode_t* pieces = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc == ERR_OK) rc = TraceCopy(closed, &wall);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &found);
  if (rc == ERR_OK) rc = TraceIntersect(copy, wall, found);
  if (rc == ERR_OK) *crossings = ArrayCount(found);
  if (rc == ERR_OK && *crossings > 0) {
    rc = TraceSplitAtCrossings(found, copy, &pieces);
  } else if (rc == ERR_OK) {
    rc = TraceListAppend(copy, &pieces);
    if (rc == ERR_OK) copy = nullptr;
  }
  // A piece is outside when its half-length point is.
  TraceListNode_t* n = pieces;
  while (rc == ERR_OK && n != nullptr) {
    TraceListNode_t* next = TraceListNext(n) != pieces ? TraceListNext(n) : nullptr;
    Vec3_t mid{}, tangent{};
    int32_t state = TRACE_NEST_INSIDE;
    rc = TraceEndTangent(2, n->trace, &mid, &tangent);
    if (rc == ERR_OK) rc = TraceContainsPoint(&mid, wall, &state);
    if (rc == ERR_OK && state == TRACE_NEST_OUTSIDE) {
      rc = TraceListAppend(n->trace, out);
      if (rc == ERR_OK) n->trace = nullptr;
    }
    n = next;
  }
  TraceFreeList(&pieces);
  ArrayFree(found);
  RingDestroy(&wall);
  RingDestroy(&copy);
  if (rc != ERR_OK) {
    TraceFreeList(out);
    *crossings = 0;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TaWaveFrontDropNearPolyline(double distance, const Trace_t* polyline, int32_t segments,
                                      TraceListNode_t** list) {
  if (polyline == nullptr || list == nullptr || !std::isfinite(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<Vec3_t> points;
  for (const RingNode_t* v = polyline->nodes; v != nullptr;) {
    points.push_back(TraceVertexPos(TraceNodeVertex(v)));
    v = RingNodeNext(v);
    if (v == polyline->nodes) break;
  }
  const size_t count = points.size() < 2 ? 0 : std::min<size_t>(points.size() - 1, std::max(segments, 0));
  auto near = [&](const Vec3_t& q) {
    for (size_t i = 0; i < count; ++i) {
      Vec3_t foot{};
      double t = 0.0, d = DBL_MAX;
      if (CvProjectOnSegment2D(&q, &points[i], &points[i + 1], &foot, &t, &d) == ERR_OK &&
          d < distance - kWaveFrontSame)
        return true;
    }
    return false;
  };
  for (TraceListNode_t* n : WaveListNodes(*list)) {
    const TraceVertex_t* first = TraceFirstVertex(n->trace);
    const TraceVertex_t* last = TraceLastVertex(n->trace);
    Vec3_t mid{}, tangent{};
    if (first == nullptr || TraceEndTangent(2, n->trace, &mid, &tangent) != ERR_OK) continue;
    if (!near(TraceVertexPos(first)) && !near(TraceVertexPos(last)) && !near(mid)) continue;
    TraceListNode_t* one = n;
    BsListRemoveTyped(one, list);
    TraceFreeList(&one);
  }
  return ERR_OK;
}

ErrorKind TaWaveFrontCircleToCircle(int32_t flag, double stepover, const Vec3_t* previousEnd,
                                    const Vec3_t* previousCentre, double previousRadius, int32_t previousCrossings,
                                    const Vec3_t* nextCentre, double nextRadius, int32_t nextCrossings,
                                    TraceListNode_t** out) {
  if (previousEnd == nullptr || previousCentre == nullptr || nextCentre == nullptr || out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const Vec3_t& d = *previousEnd;
  const Vec3_t& cp = *previousCentre;
  const Vec3_t& cn = *nextCentre;
  if (!WaveFinite(d) || !WaveFinite(cp) || !WaveFinite(cn) || !WavePositive(stepover) ||
      !WavePositive(previousRadius) || !WavePositive(nextRadius))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (nextCrossings != 0) return ERR_OK;
  const double between = geo::DistXY(cp, cn);
  if (between <= kWaveFrontSame) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double corner = previousRadius < 2.0 * stepover ? previousRadius / 2.0 : stepover;
  const Vec3_t& axis = flag == 0 ? kWaveUp : kWaveDown;
  const Vec3_t u = WaveUnitXY(geo::Sub(cn, cp));
  Trace_t* link = nullptr;
  Vec3_t onNext{};
  ErrorKind rc = ERR_OK;
  if (previousCrossings != 0) {
    // Round the corner at the previous front's end towards its centre, then
    // straight onto the next circle square to the way there.
    const Vec3_t k = geo::AddScaled(d, WaveUnitXY(geo::Sub(cp, d)), corner);
    if (geo::DistXY(cn, k) <= kWaveFrontSame) return ErrorFail(ERR_BAD_ARG, kSrc);
    Vec3_t n = WaveUnitXY(geo::Cross(axis, WaveUnitXY(geo::Sub(cn, k))));
    if (geo::Dot(n, u) > 0.0) n = geo::Scale(n, -1.0);
    const Vec3_t cornerEnd = geo::AddScaled(k, n, corner);
    onNext = geo::AddScaled(cn, n, nextRadius);
    rc = WaveAddArcAbout(flag, k, d, cornerEnd, &link);
    if (rc == ERR_OK) rc = WaveAddLine(cornerEnd, onNext, &link);
  } else {
    // Along the previous circle to the tangent both circles share on the
    // side the fronts turn from, then along it: the tangent points Cp + Rp m
    // and Cn + Rn m with m . u = (Rp - Rn) / |Cn - Cp|, so that the line
    // between them is square to both radii. None when one circle holds the
    // other.
    const double cosine = (previousRadius - nextRadius) / between;
    if (!(std::fabs(cosine) < 1.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
    const Vec3_t side = WaveUnitXY(geo::Cross(u, axis));
    const Vec3_t m = geo::Add(geo::Scale(u, cosine), geo::Scale(side, std::sqrt(1.0 - cosine * cosine)));
    const Vec3_t onPrevious = geo::AddScaled(cp, m, previousRadius);
    onNext = geo::AddScaled(cn, m, nextRadius);
    rc = WaveAddArcAbout(flag, cp, d, onPrevious, &link);
    if (rc == ERR_OK) rc = WaveAddLine(onPrevious, onNext, &link);
  }
  rc = WaveFinish(rc, link, out);
  Trace_t* circle = nullptr;
  if (rc == ERR_OK) rc = WaveFullCircle(flag, cn, onNext, &circle);
  if (rc == ERR_OK) rc = WaveFinish(rc, circle, out);
  if (rc != ERR_OK) {
    TraceFreeList(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TaWaveFrontCircleLinkChoose(int32_t flag, double stepover, const Vec3_t* from,
                                      const Vec3_t* previousCentre, double previousRadius, int32_t previousCrossings,
                                      const Vec3_t* to, const Vec3_t* nextCentre, double nextRadius,
                                      int32_t nextCrossings, TraceListNode_t** out) {
  if (previousCrossings != 0 && nextCrossings != 0)
    return TaWaveFrontCircleLinkPlain(flag, stepover, from, previousCentre, previousRadius, to, nextCentre,
                                      nextRadius, out);
  return TaWaveFrontCircleToCircle(flag, stepover, from, previousCentre, previousRadius, previousCrossings,
                                   nextCentre, nextRadius, nextCrossings, out);
}
