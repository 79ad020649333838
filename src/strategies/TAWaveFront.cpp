// Wave-front pieces: side contacts of clearance circles, front arcs,
// returns and links.
#include "strategies/TAWaveFront.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "base/box.h"
#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "trace/traceAppend.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/TAWaveFront";

const Vec3_t kWaveUp{0.0, 0.0, 1.0};
const Vec3_t kWaveDown{0.0, 0.0, -1.0};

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

struct TaWaveFrontWalls_t {
  explicit TaWaveFrontWalls_t(std::vector<TraceBoxedSegment> segments)
      : index(std::move(segments), 0.0, TraceSegmentIndex::kXY) {}
  TraceSegmentIndex index;
  mutable std::vector<int> near;
};

ErrorKind TaWaveFrontWallsCreate(const TraceListNode_t* walls, TaWaveFrontWalls_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  std::vector<TraceBoxedSegment> segments;
  const TraceListNode_t* n = walls;
  if (n != nullptr) {
    do {
      RingNode_t* cursor = nullptr;
      TraceSegment_t s{};
      while (n->trace != nullptr && TraceNextSegment(n->trace, &cursor, &s)) {
        TraceBoxedSegment b{s, {}};
        TraceSegmentBox(&s, &b.box);
        segments.push_back(b);
      }
      n = TraceListNext(n);
    } while (n != walls);
  }
  *out = new (std::nothrow) TaWaveFrontWalls_t(std::move(segments));
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

void TaWaveFrontWallsFree(TaWaveFrontWalls_t** walls) {
  if (walls == nullptr) return;
  delete *walls;
  *walls = nullptr;
}

namespace {

// The nearest points of the segments that may lie within reach of the
// centre, in segment order.
void WaveCandidates(const TaWaveFrontWalls_t* walls, const Vec3_t& centre, double reach,
                    std::vector<WaveCandidate>* out) {
  out->clear();
  if (walls == nullptr) return;
  // A little beyond the reach, so that rounding of the boxes drops nothing.
  const double r = reach * (1.0 + 1e-9) + 1e-9;
  Box_t box{};
  box.min[0] = centre.x - r;
  box.min[1] = centre.y - r;
  box.min[2] = -DBL_MAX;
  box.max[0] = centre.x + r;
  box.max[1] = centre.y + r;
  box.max[2] = DBL_MAX;
  walls->index.Near(box, &walls->near);
  for (const int i : walls->near) {
    WaveCandidate c{};
    WaveSegmentNearest(walls->index.At(i).s, centre, &c.point, &c.distance);
    out->push_back(c);
  }
}

}  // namespace

void TaWaveFrontFindSidePoints(double tolerance, const Vec3_t* centre, const Vec3_t* direction,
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
  const double widest = std::min(cap, (2.0 * kWaveFrontSideTries - 1.0) * std::fabs(tolerance));
  std::vector<WaveCandidate> candidates;
  WaveCandidates(walls, p, clearance + std::max(widest, 0.0), &candidates);
  // Each candidate's side once: it does not change between tries.
  std::vector<int32_t> left(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    left[i] = WaveOrientation(back, p, candidates[i].point) == 1 ? 1 : 0;
  }
  double c = tolerance;
  for (int32_t attempt = 0; attempt < kWaveFrontSideTries; ++attempt) {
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

ErrorKind TaWaveFrontCircleLink(int32_t flag, double stepover, const Vec3_t* from, const Vec3_t* previousCentre,
                                double previousRadius, const Vec3_t* to, const Vec3_t* nextCentre,
                                double nextRadius, TraceListNode_t** out) {
  if (from == nullptr || previousCentre == nullptr || to == nullptr || nextCentre == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double r = std::min({stepover, nextRadius, previousRadius});
  if (!std::isfinite(r)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& d = *from;
  const Vec3_t& e = *to;
  const Vec3_t p1 = geo::AddScaled(d, WaveUnitXY(geo::Sub(*previousCentre, d)), r);
  const Vec3_t p2 = geo::AddScaled(e, WaveUnitXY(geo::Sub(*nextCentre, e)), r);
  const Vec3_t u = WaveUnitXY(geo::Sub(p2, p1));
  Vec3_t n{-u.y, u.x, 0.0};
  const Vec3_t mid = geo::Scale(geo::Add(*previousCentre, *nextCentre), 0.5);
  int32_t turn = 0;
  VecTurnDirectionXY(&p1, &p2, &mid, &turn);
  if (turn == 1) n = geo::Scale(n, -1.0);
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

ErrorKind TaWaveFrontWallLink(double stepover, const Vec3_t* from, const Vec3_t* to, TraceNestNode_t* walls,
                              TraceListNode_t** out) {
  if (from == nullptr || to == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (walls == nullptr) return ERR_OK;
  if (!std::isfinite(stepover)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Too far apart: no link, whatever the wall between them.
  if (!(geo::DistXY(*from, *to) <= kWaveFrontLinkReach * stepover)) return ERR_OK;
  const Vec3_t u = WaveUnitXY(geo::Sub(*to, *from));
  TracePosition_t a{}, b{};
  if (!WaveWallPlace(*from, walls, &a) || !WaveWallPlace(*to, walls, &b)) return ERR_OK;
  if (a.trace != b.trace) return ERR_OK;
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
