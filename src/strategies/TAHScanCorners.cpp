#include "strategies/TAHScanCorners.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "position/Proj.h"
#include "spatial/BoxCellGrid.h"
#include "strategies/TAHScanNest.h"
#include "tools/mtoolShape.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/TAHScanCorners";

constexpr double kPi = 3.14159265358979323846;
// Vertices nearer than this to a segment's end do not give its neighbour's
// direction.
constexpr double kSamePoint = 1e-14;
// An edge beside a chamfer is at least about one cell long.
constexpr double kCellSlack = 1e-6;
// Lines closer to parallel than this (cross product of unit directions)
// do not meet.
constexpr double kParallel = 1e-12;
// Growth of a level's array of tips.
constexpr int kTipChunk = 16;

double Cross(const Vec3_t& a, const Vec3_t& b) { return a.x * b.y - a.y * b.x; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y; }
double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Where the lines p + s d and q + t e meet in XY; 0 when they are parallel.
int32_t MeetLines(const Vec3_t& p, const Vec3_t& d, const Vec3_t& q, const Vec3_t& e, Vec3_t* out) {
  const double den = Cross(d, e);
  const double scale = std::hypot(d.x, d.y) * std::hypot(e.x, e.y);
  if (!(std::fabs(den) > kParallel * scale)) return 0;
  const Vec3_t w{q.x - p.x, q.y - p.y, 0};
  const double s = Cross(w, e) / den;
  *out = Vec3_t{p.x + s * d.x, p.y + s * d.y, p.z};
  return 1;
}

// The signed turn from a to b, radians, counter-clockwise positive.
double Turn(const Vec3_t& a, const Vec3_t& b) { return std::atan2(Cross(a, b), Dot(a, b)); }

// The tool point of a walked position; below the level when it has none.
Vec3_t ProbePoint(const TposResult_t* r, double level, Vec3_t* contact) {
  if (TposIsValid(r) == 0) {
    const Vec3_t p{r->toolPosition.x, r->toolPosition.y, level - 1.0};
    *contact = p;
    return p;
  }
  *contact = r->contactPoint;
  return r->toolPosition;
}

// The unit XY direction from `from` to the first vertex met walking from
// node `start` with step (RingNodeNext or RingNodePrev) at least `near`
// away, and that distance; 0 when no vertex qualifies before `stop` (not
// included). Vertices nearer than `near` (a contour's doubled joint) give
// no direction to trust.
template <typename Step>
int32_t DirectionTo(const Vec3_t& from, const RingNode_t* start, const RingNode_t* stop, Step step, double near,
                    Vec3_t* dir, double* length) {
  for (const RingNode_t* n = start; n != stop; n = step(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const double d = std::hypot(v->x - from.x, v->y - from.y);
    if (d >= std::max(near, kSamePoint)) {
      *dir = Vec3_t{(v->x - from.x) / d, (v->y - from.y) / d, 0};
      *length = d;
      return 1;
    }
  }
  return 0;
}

// A vertex at `at` inserted after node `after`, its other fields those of
// node `like` (no arc flag).
ErrorKind InsertVertexAfter(Trace_t* trace, RingNode_t* like, RingNode_t* after, const Vec3_t& at) {
  TraceVertex_t v{};
  TraceVertexLoad(trace, like, &v);
  v.flags &= ~TRACE_VF_ARC;
  v.x = at.x;
  v.y = at.y;
  v.z = at.z;
  return TraceInsertVertexAfter(after, trace, &v);
}

// The signed XY distance of p from the line through a along the unit
// direction d, positive on its left.
double LeftOf(const Vec3_t& a, const Vec3_t& d, const Vec3_t& p) { return Cross(d, Vec3_t{p.x - a.x, p.y - a.y, 0}); }

// The chamfer ending at node cur with the edges beside it: its ends P and
// C, the unit direction arriving at P and leaving C, the turns from the
// incoming edge to the chamfer, from the chamfer to the outgoing edge and
// (degrees) from edge to edge. False where the segment is no chamfer
// between two such edges (its length outside (minLen, maxLen), an open
// trace's end, with `cells` edges shorter than a cell on both sides) or
// turns right at either end by more than `slack` radians.
struct Chamfer {
  Vec3_t P, C, in, out;
  double turn;
  // How far the vertices giving the directions stand from P and from C.
  double inLen = 0.0, outLen = 0.0;
};

bool ChamferAt(double cellSize, double minLen, double maxLen, double slack, bool cells, const Trace_t* trace,
               const RingNode_t* cur, Chamfer* ch) {
  const RingNode_t* prev = RingNodePrev(cur);
  const Vec3_t P = TraceVertexPos(TraceNodeVertex(prev));
  const Vec3_t C = TraceVertexPos(TraceNodeVertex(cur));
  const double u = DistXY(P, C);
  if (!(u > minLen && u < maxLen)) return false;
  // A closed trace goes on through its joint; an open one ends at its ends.
  const bool closed = TraceIsClosedXY(trace) != 0;
  const RingNode_t* first = trace->nodes;
  const RingNode_t* last = RingLastNode(trace);
  auto back = [](const RingNode_t* n) { return RingNodePrev(n); };
  auto fwd = [](const RingNode_t* n) { return RingNodeNext(n); };
  Vec3_t toP{};
  double e = 0.0;
  Vec3_t fromC{};
  double c = 0.0;
  const RingNode_t* backStop = closed ? prev : last;
  const RingNode_t* backStart = prev == first ? (closed ? RingNodePrev(first) : first) : RingNodePrev(prev);
  if (prev == first && !closed) return false;
  if (DirectionTo(P, backStart, backStop, back, minLen, &toP, &e) == 0) return false;
  const RingNode_t* fwdStop = closed ? cur : RingNodeNext(last);
  const RingNode_t* fwdStart = cur == last ? (closed ? RingNodeNext(first) : RingNodeNext(last)) : RingNodeNext(cur);
  if (cur == last && !closed) return false;
  if (DirectionTo(C, fwdStart, fwdStop, fwd, minLen, &fromC, &c) == 0) return false;
  if (cells && e < cellSize - kCellSlack && c < cellSize - kCellSlack) return false;
  const Vec3_t in{-toP.x, -toP.y, 0};  // arriving at P
  const Vec3_t seg{(C.x - P.x) / u, (C.y - P.y) / u, 0};
  const double t1 = Turn(in, seg);
  const double t2 = Turn(seg, fromC);
  if (t1 < -slack || t1 > kPi || t2 < -slack || t2 > kPi) return false;
  *ch = Chamfer{P, C, in, fromC, Turn(in, fromC) * 180.0 / kPi, e, c};
  return true;
}

// How a corner is placed: the probe's tolerance as a share of the mean
// tolerance (0: the set-up's), the share of it a corner may stand past the
// probe's crossing (HUGE_VAL: any), and the corners of the level above,
// read (null: none), and this level's, collected (null: not kept).
struct CornerRule {
  double probeShare;
  double pastShare;
  const Array_t* above = nullptr;
  Array_t* found = nullptr;
};

// The corner bounded by the corners of the level above (the tool's height
// does not depend on the level, so a lower level's region lies within the
// upper's): of those within the summed tolerances of it, the farthest out
// from the chamfer's middle stands where it reaches less far than the
// corner. *bounded is set when one matched.
Vec3_t BoundByAbove(const Array_t* above, double tolSum, const Chamfer& ch, const Vec3_t& corner, bool* bounded) {
  *bounded = false;
  const Vec3_t mid{(ch.P.x + ch.C.x) / 2, (ch.P.y + ch.C.y) / 2, 0};
  const double l = DistXY(corner, mid);
  if (above == nullptr || !(l > kTahScanCornerMinOffset)) return corner;
  const Vec3_t out{(corner.x - mid.x) / l, (corner.y - mid.y) / l, 0};
  const Vec3_t* farthest = nullptr;
  for (int32_t k = 0; k < ArrayCount(above); ++k) {
    const Vec3_t* t = static_cast<const Vec3_t*>(ArrayAt(above, k));
    if (!(DistXY(*t, corner) < tolSum)) continue;
    if (farthest == nullptr || Dot(out, Vec3_t{t->x - farthest->x, t->y - farthest->y, 0}) > 0.0) farthest = t;
  }
  if (farthest == nullptr) return corner;
  *bounded = true;
  if (Dot(out, Vec3_t{farthest->x - corner.x, farthest->y - corner.y, 0}) < 0.0)
    return Vec3_t{farthest->x, farthest->y, corner.z};
  return corner;
}

// Examines the segment ending at node cur; inserts its corner when found.
// data: the restoration's rule (CornerRule).
ErrorKind RestoreAt(double tolSum, double cellSize, double minLen, double maxLen, TahScanProbeContext* probe,
                    void* data, Trace_t* trace, RingNode_t* cur) {
  Chamfer ch{};
  if (!ChamferAt(cellSize, minLen, maxLen, 0.0, true, trace, cur, &ch)) return ERR_OK;
  if (ch.turn < kTahScanCornerMinTurn || ch.turn > kTahScanCornerMaxTurn) return ERR_OK;
  const CornerRule& rule = *static_cast<const CornerRule*>(data);
  TahScanProbeContext fine = *probe;
  fine.z = ch.P.z;
  if (rule.probeShare > 0.0) fine.tolerance = std::fmax(rule.probeShare * tolSum / 2, kProjWalkMinTolerance);
  const double pastLimit = rule.pastShare * tolSum / 2;
  const Vec3_t backDir{-ch.out.x, -ch.out.y, 0};
  int32_t found = 0;
  Vec3_t corner{};
  const ErrorKind rc = TahScanCornerPoint(tolSum, cellSize, pastLimit, &ch.P, &ch.in, &ch.C, &backDir, &fine,
                                          TahScanProbeLevelCrossing, &found, &corner);
  if (rc == ERR_NO_CORNER) return ERR_OK;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found == 0) return ERR_OK;
  bool bounded = false;
  corner = BoundByAbove(rule.above, tolSum, ch, corner, &bounded);
  // A corner bounded back onto the chamfer or behind it widens nothing.
  const double u = DistXY(ch.P, ch.C);
  const bool widens = !bounded || LeftOf(ch.P, Vec3_t{(ch.C.x - ch.P.x) / u, (ch.C.y - ch.P.y) / u, 0}, corner) <
                                      -kTahScanCornerMinOffset;
  ErrorKind ins = widens ? InsertVertexAfter(trace, cur, RingNodePrev(cur), corner) : ERR_OK;
  if (ins == ERR_OK && rule.found != nullptr) ins = ArrayAdd(&corner, rule.found);
  if (ins != ERR_OK) return ErrorFail(ins, kSrc);
  return ERR_OK;
}

// The tips of the level above, read, and those of this level, collected.
struct TipMemory {
  const Array_t* above;
  Array_t* found;
};

// One edge of a tip as its probes find it: a point on it and the unit
// direction along it towards the tip.
struct TipEdge {
  Vec3_t at, dir;
};

// The edge probed afresh `ahead` along its line from its point, across the
// line within `across` of it: the crossing found becomes its point, the
// direction from the old point to it its direction. False when the probe
// finds no crossing there.
bool ProbeTipEdge(TahScanProbeContext* probe, double ahead, double across, TipEdge* edge) {
  const Vec3_t station{edge->at.x + edge->dir.x * ahead, edge->at.y + edge->dir.y * ahead, 0};
  const Vec3_t normal{-edge->dir.y, edge->dir.x, 0};
  const Vec3_t from{station.x - normal.x * across, station.y - normal.y * across, 0};
  const Vec3_t to{station.x + normal.x * across, station.y + normal.y * across, 0};
  TposResult_t hit{};
  if (TahScanProbeLevelCrossing(probe, &from, &to, &hit) == 0) return false;
  const Vec3_t p{hit.toolPosition.x, hit.toolPosition.y, edge->at.z};
  const double d = DistXY(p, edge->at);
  if (!(d > kTahScanCornerMinOffset)) return false;
  edge->dir = Vec3_t{(p.x - edge->at.x) / d, (p.y - edge->at.y) / d, 0};
  edge->at = p;
  return true;
}

// Whether p lies within the triangle a, b, c (XY, either way round, its
// edges included).
bool WithinTriangle(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& p) {
  auto side = [](const Vec3_t& u, const Vec3_t& v, const Vec3_t& q) {
    return Cross(Vec3_t{v.x - u.x, v.y - u.y, 0}, Vec3_t{q.x - u.x, q.y - u.y, 0});
  };
  const double s1 = side(a, b, p), s2 = side(b, c, p), s3 = side(c, a, p);
  return (s1 >= 0.0 && s2 >= 0.0 && s3 >= 0.0) || (s1 <= 0.0 && s2 <= 0.0 && s3 <= 0.0);
}

// Where the two edges' lines meet, no further than `behind` back from
// either point and within `reach` of `mid`; false when they do not.
bool TipMeet(const TipEdge& a, const TipEdge& b, const Vec3_t& mid, double behind, double reach, Vec3_t* K) {
  if (MeetLines(a.at, a.dir, b.at, b.dir, K) == 0) return false;
  if (!(Dot(a.dir, Vec3_t{K->x - a.at.x, K->y - a.at.y, 0}) > -behind)) return false;
  if (!(Dot(b.dir, Vec3_t{K->x - b.at.x, K->y - b.at.y, 0}) > -behind)) return false;
  return DistXY(*K, mid) <= reach;
}

// Examines the segment ending at node cur as the chamfer of a tip; inserts
// the tip when the probes find it.
ErrorKind RestoreTipAt(double tolSum, double cellSize, double minLen, double maxLen, TahScanProbeContext* probe,
                       void* data, Trace_t* trace, RingNode_t* cur) {
  Chamfer ch{};
  if (!ChamferAt(cellSize, minLen, maxLen, kTahScanTipSlackTurn * kPi / 180.0, false, trace, cur, &ch)) return ERR_OK;
  if (!(ch.turn >= kTahScanTipMinTurn && ch.turn <= kTahScanTipMaxTurn)) return ERR_OK;
  probe->z = ch.P.z;
  const double sinTip = std::sin((180.0 - ch.turn) * kPi / 180.0);
  const Vec3_t mid{(ch.P.x + ch.C.x) / 2, (ch.P.y + ch.C.y) / 2, ch.P.z};
  // A chamfer u long across a tip whose edges meet at the angle t lies
  // u / 2 / tan(t / 2) from it: at the sharpest tips farther than the
  // cells allow.
  const double halfTip = (180.0 - ch.turn) * kPi / 360.0;
  const double cutOff = DistXY(ch.P, ch.C) / 2 / std::tan(halfTip);
  const double reach = std::fmax(kTahScanTipReachCells * cellSize, kTahScanTipReachShare * cutOff);
  TipEdge a{ch.P, ch.in};
  TipEdge b{ch.C, Vec3_t{-ch.out.x, -ch.out.y, 0}};
  // An edge's last chord may bend away from an arc edge so far that the
  // lines meet behind the chamfer's end: up to a chamfer back is taken.
  const double behind = DistXY(ch.P, ch.C);
  Vec3_t K{};
  const bool met = TipMeet(a, b, mid, behind, reach, &K);
  // Beyond the cells the edges' lines are trusted only as far as the
  // contour gives them: each edge's last chord at least as long as the tip
  // lies beyond its end (else the lines of a contour winding over a
  // surface, or running along a wall, meet anywhere).
  const bool known = DistXY(K, mid) <= kTahScanTipReachCells * cellSize ||
                     (DistXY(ch.P, K) <= ch.inLen && DistXY(ch.C, K) <= ch.outLen);
  if (!met || !known) return ERR_OK;
  // Each step probes each edge still farther from the tip than a few
  // tolerances halfway to it, across a band a quarter as wide as the tip is
  // there, so that the crossing nearest the edge's line is its own and not
  // the other edge's. Nearer, the probes' own scatter would turn the edges
  // more than their curvature does. The steps end where the tip settles.
  const double near = kTahScanTipNearShare * tolSum;
  for (int32_t step = 0; step < kTahScanTipSteps; ++step) {
    const double sa = Dot(a.dir, Vec3_t{K.x - a.at.x, K.y - a.at.y, 0});
    const double sb = Dot(b.dir, Vec3_t{K.x - b.at.x, K.y - b.at.y, 0});
    if (!(sa > near) && !(sb > near)) break;
    TipEdge na = a, nb = b;
    if (sa > near && !ProbeTipEdge(probe, sa / 2, sa * sinTip / 4, &na)) break;
    if (sb > near && !ProbeTipEdge(probe, sb / 2, sb * sinTip / 4, &nb)) break;
    Vec3_t next{};
    if (!TipMeet(na, nb, mid, behind, reach, &next)) break;
    a = na;
    b = nb;
    const double moved = DistXY(next, K);
    K = next;
    if (moved < kTahScanTipSettleShare * tolSum) break;
  }
  // The tip stands where the tool reaches the level: a probe along the
  // bisector, from inside the tip out past it, crosses the level there,
  // and that crossing (a point of the contour) is the one inserted.
  Vec3_t bis{a.dir.x + b.dir.x, a.dir.y + b.dir.y, 0};
  const double bl = std::hypot(bis.x, bis.y);
  if (!(bl > kTahScanCornerMinOffset)) return ERR_OK;
  bis = Vec3_t{bis.x / bl, bis.y / bl, 0};
  const double inside = std::fmin(DistXY(K, mid), cellSize);
  const Vec3_t from{K.x - bis.x * inside, K.y - bis.y * inside, 0};
  const Vec3_t to{K.x + bis.x * inside, K.y + bis.y * inside, 0};
  TposResult_t hit{};
  if (TahScanProbeLevelCrossing(probe, &from, &to, &hit) == 0) return ERR_OK;
  // A tip farther than the cells allow stands only where the probe finds
  // it as near as edges placed within the tolerance meet (the summed
  // tolerances over the sine of half the tip's angle): the edges' lines
  // meet that far out also where they are no straight walls (a contour
  // winding over a surface).
  const double out = DistXY(K, mid);
  const bool nearTip = out <= kTahScanTipReachCells * cellSize;
  const double miss = nearTip ? std::fmax(tolSum, kTahScanCornerMissShare * out) : tolSum / std::sin(halfTip);
  const Vec3_t hitXY{hit.toolPosition.x, hit.toolPosition.y, 0};
  // A tip a few tolerances past its chamfer is met by edges probed no
  // nearer than the probes' scatter allows: where one edge is an arc, its
  // line may meet the other's farther off the tip than the bisector's
  // crossing finds it. A crossing within the triangle the chamfer and the
  // edges' lines bound is still the contour's own point at the tip.
  if (!(DistXY(hitXY, K) < miss) && !(nearTip && WithinTriangle(ch.P, K, ch.C, hitXY))) return ERR_OK;
  // The region of a lower level lies within the one above (the tool's
  // height does not depend on the level), so no tip reaches farther along
  // its bisector than the level above reached there: else the level would
  // take the hair the levels above left at the tip in one feed. The probes
  // may settle on points of one tip a few tolerances apart from level to
  // level (where an edge is an arc, or a level takes the edge's last chord
  // for the chamfer), so the tips above within the chamfer's length count,
  // and of this point and the farthest of them the one reaching less far
  // stands: a tip above is a point the tool stood on there already. A point
  // so bounded bounds the levels below, inserted or not.
  const TipMemory* memory = static_cast<const TipMemory*>(data);
  Vec3_t at{hit.toolPosition.x, hit.toolPosition.y, ch.P.z};
  const double match = std::fmax(tolSum, behind);
  const Vec3_t* farthest = nullptr;
  for (int32_t k = 0; memory->above != nullptr && k < ArrayCount(memory->above); ++k) {
    const Vec3_t* t = static_cast<const Vec3_t*>(ArrayAt(memory->above, k));
    if (!(DistXY(*t, at) < match)) continue;
    if (farthest == nullptr || Dot(bis, Vec3_t{t->x - farthest->x, t->y - farthest->y, 0}) > 0.0) farthest = t;
  }
  if (farthest != nullptr && Dot(bis, Vec3_t{farthest->x - at.x, farthest->y - at.y, 0}) < 0.0)
    at = Vec3_t{farthest->x, farthest->y, ch.P.z};
  const bool bounded = farthest != nullptr;
  // Only a point past the chamfer by more than the tolerance, on the side
  // it cut off, widens the region by anything; one behind it would notch
  // the contour, one on it would only break the chamfer a tip further on
  // is found by.
  const Vec3_t seg{ch.C.x - ch.P.x, ch.C.y - ch.P.y, 0};
  const bool widens = LeftOf(ch.P, Vec3_t{seg.x / behind, seg.y / behind, 0}, at) < -tolSum / 2;
  ErrorKind rc = widens ? InsertVertexAfter(trace, cur, RingNodePrev(cur), at) : ERR_OK;
  // A point not inserted leaves the chamfer where the level reaches: the
  // levels below are bounded where the bisector through it crosses the
  // chamfer, not by the point itself (they would reach up to half the
  // summed tolerances past this level's contour).
  Vec3_t reached = at;
  Vec3_t foot{};
  if (!widens && MeetLines(at, bis, ch.P, seg, &foot) != 0) reached = Vec3_t{foot.x, foot.y, ch.P.z};
  if (rc == ERR_OK && (widens || bounded) && memory->found != nullptr) rc = ArrayAdd(&reached, memory->found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The curvature of the circle through a, b and c (XY) where the walk a, b,
// c turns clockwise round it; 0 where it turns the other way or two points
// coincide.
double RightCurvature(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  const double ab = DistXY(a, b), bc = DistXY(b, c), ca = DistXY(c, a);
  if (!(ab > kSamePoint && bc > kSamePoint && ca > kSamePoint)) return 0.0;
  const double cross = Cross(Vec3_t{b.x - a.x, b.y - a.y, 0}, Vec3_t{c.x - b.x, c.y - b.y, 0});
  return std::max(0.0, -2.0 * cross / (ab * bc * ca));
}

// The first vertex met walking from `start` with `step` at least `near`
// from p, before `stop`; null when none.
template <typename Step>
const RingNode_t* VertexAway(const Vec3_t& p, const RingNode_t* start, const RingNode_t* stop, Step step,
                             double near) {
  for (const RingNode_t* n = start; n != stop; n = step(n))
    if (DistXY(TraceVertexPos(TraceNodeVertex(n)), p) >= near) return n;
  return nullptr;
}

// What the refinement of one contour reads: the cell, the largest sag left,
// the shortest chord split, the probe's least reach, the tool's radius and
// whether straight runs are probed at their ends.
struct CurveRefinement {
  double cellSize, sag, minLen, reach, toolRadius;
  int32_t runs;
  int32_t options = 0;
};

// The clockwise turn, radians, from the direction a -> b to b -> c (XY);
// 0 when two points coincide.
double RightTurn(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  if (!(DistXY(a, b) > kSamePoint && DistXY(b, c) > kSamePoint)) return 0.0;
  return -Turn(Vec3_t{b.x - a.x, b.y - a.y, 0}, Vec3_t{c.x - b.x, c.y - b.y, 0});
}

// How far the middle of a chord of length len lies from a circle of radius
// r through its ends; half the chord when the circle is too small to hold it.
double CircleBulge(double len, double r) {
  const double h = len / 2;
  return r > h ? r - std::sqrt(r * r - h * h) : h;
}

// The chord from node a to its next, at least minLen long, when the contour
// curves round the material there (the circle through the chord and a
// vertex before or after it turns clockwise): the contour's point across
// the chord, probed at a's height, inserted after a when it lies more than
// `sag` outside the chord and within its span (*inserted 1). A chord up to
// 2 sqrt(2) cells long is a chord of the curve, probed across its middle.
// A longer one is a straight run whose points were dropped, and its ends
// may stand on the curves round the corners it joins, past where the run
// leaves them: it is probed a cell in from either end.
//
// The neighbours' circle only hints at the bulge: round a polygon's vertex
// the curve is an arc of the tool's radius between straight runs, and a
// circle through points on the runs bends far less than the arc. So the
// probe reaches twice the larger of the hinted bulge and the bulge of the
// piece on a circle of the tool's radius (with the wide probe, and the
// tolerance beyond: the chord's ends may stand up to it inside the curve),
// never more than half the piece (a wider probe meets other stretches of
// the contour); the crossing nearest the chord is the contour's own, not a
// neighbour's.
ErrorKind RefineChord(const CurveRefinement& c, TahScanProbeContext* probe, Trace_t* trace, RingNode_t* a, bool closed,
                      int32_t* inserted) {
  *inserted = 0;
  RingNode_t* first = trace->nodes;
  RingNode_t* last = RingLastNode(trace);
  RingNode_t* b = RingNodeNext(a);
  // A piece of an arc (its arc point flagged) is no chord.
  if ((TraceNodeVertex(a)->flags & TRACE_VF_ARC) != 0 || (TraceNodeVertex(b)->flags & TRACE_VF_ARC) != 0) return ERR_OK;
  const Vec3_t A = TraceVertexPos(TraceNodeVertex(a));
  const Vec3_t B = TraceVertexPos(TraceNodeVertex(b));
  const double len = DistXY(A, B);
  const double maxLen = 2.0 * std::sqrt(2.0) * c.cellSize;
  const bool run = len > maxLen;
  if (!(len >= c.minLen) || (run && c.runs == 0)) return ERR_OK;
  const double piece = run ? 2.0 * c.cellSize : len;
  auto back = [](const RingNode_t* n) { return RingNodePrev(n); };
  auto fwd = [](const RingNode_t* n) { return RingNodeNext(n); };
  // The joint of a closed trace repeats its start: the walk back from the
  // first vertex goes on from the one before the last, and forward from
  // the last from the one after the first.
  double curvature = 0.0;
  double turn = 0.0;
  if (a != first || closed) {
    const RingNode_t* start = a == first ? RingNodePrev(last) : RingNodePrev(a);
    const RingNode_t* p = VertexAway(A, start, closed ? a : RingNodePrev(first), back, piece / 2);
    if (p != nullptr) {
      curvature = RightCurvature(TraceVertexPos(TraceNodeVertex(p)), A, B);
      turn = RightTurn(TraceVertexPos(TraceNodeVertex(p)), A, B);
    }
  }
  if (b != last || closed) {
    const RingNode_t* start = b == last ? RingNodeNext(first) : RingNodeNext(b);
    const RingNode_t* q = VertexAway(B, start, closed ? b : RingNodeNext(last), fwd, piece / 2);
    if (q != nullptr) {
      curvature = std::max(curvature, RightCurvature(A, B, TraceVertexPos(TraceNodeVertex(q))));
      turn = std::max(turn, RightTurn(A, B, TraceVertexPos(TraceNodeVertex(q))));
    }
  }
  const bool gated = (c.options & kTahScanCurveTurnGated) != 0;
  const bool lone = !run && !gated && (c.options & kTahScanCurveLoneChords) != 0 && c.toolRadius > 0.0;
  if (!(curvature > 0.0) && !lone) return ERR_OK;
  const Vec3_t d{(B.x - A.x) / len, (B.y - A.y) / len, 0};
  const Vec3_t left{-d.y, d.x, 0};
  const bool toolCircle =
      !gated || c.toolRadius <= 0.0 || turn >= kTahScanCurveToolTurnShare * piece / c.toolRadius;
  const double bulge =
      std::fmax(piece * piece * curvature / 8, toolCircle ? CircleBulge(piece, c.toolRadius) : 0.0);
  if (!(bulge > c.sag)) return ERR_OK;
  const double beyond = (c.options & kTahScanCurveWideProbe) != 0 ? c.reach : 0.0;
  const double across = std::fmin(std::fmax(2 * bulge, c.reach) + beyond, piece / 2);
  probe->z = A.z;
  const double places[2] = {run ? c.cellSize : len / 2, len - c.cellSize};
  for (int k = 0; k < (run ? 2 : 1); ++k) {
    const Vec3_t at{A.x + d.x * places[k], A.y + d.y * places[k], 0};
    const Vec3_t from{at.x - left.x * across, at.y - left.y * across, 0};
    const Vec3_t to{at.x + left.x * across, at.y + left.y * across, 0};
    TposResult_t hit{};
    if (TahScanProbeLevelCrossing(probe, &from, &to, &hit) == 0) continue;
    const Vec3_t& p = hit.toolPosition;
    const double along = Dot(d, Vec3_t{p.x - A.x, p.y - A.y, 0});
    if (!(LeftOf(A, d, p) > c.sag) || !(along > c.minLen / 2 && along < len - c.minLen / 2)) continue;
    const ErrorKind rc = InsertVertexAfter(trace, a, a, Vec3_t{p.x, p.y, A.z});
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *inserted = 1;
    return ERR_OK;
  }
  return ERR_OK;
}

}  // namespace

namespace {

// Which of two neighbouring positions' heights the level passes between,
// by the probe's rule: 1 when a stands at or below it and b above, -1 the
// other way, 0 when it does not pass between them.
int32_t PassesBetween(int32_t rule, double level, double a, double b) {
  if (rule == kTahScanProbeReach) {
    const double top = level + kTahScanCornerLevelBand;
    return a <= top && top < b ? 1 : b <= top && top < a ? -1 : 0;
  }
  const double band = rule != 0 ? kTahScanCornerLevelBand : 0.0;
  return a < level - band && level + band < b ? 1 : b < level - band && level + band < a ? -1 : 0;
}

// The tool dropped at XY point p through the context's prepared segment;
// false when the drop fails.
bool DropProbe(ProjContext_t* context, const Vec3_t& p, TposResult_t* out) {
  TposReset(out);
  out->pathPoint = Vec3_t{p.x, p.y, 0};
  out->direction = Vec3_t{0, 0, 1};
  return ProjContextPositionPoint(context, out) == ERR_OK;
}

}  // namespace

int32_t TahScanProbeLevelCrossing(void* probeContext, const Vec3_t* from, const Vec3_t* to, TposResult_t* result) {
  TahScanProbeContext* pc = static_cast<TahScanProbeContext*>(probeContext);
  if (pc == nullptr || pc->positions == nullptr || pc->context == nullptr || from == nullptr || to == nullptr ||
      result == nullptr)
    return 0;
  Vec3_t a{from->x, from->y, 0};
  Vec3_t b{to->x, to->y, 0};
  if (ArrayClear(pc->positions) != ERR_OK) return 0;
  const double saved = pc->context->toleranceOverride;
  if (pc->tolerance > 0.0) pc->context->toleranceOverride = pc->tolerance;
  const bool walked =
      ProjContextSetSegment(&a, &b, pc->context) == ERR_OK && ProjContextProject(pc->context) == ERR_OK;
  pc->context->toleranceOverride = saved;
  if (!walked) return 0;
  const double level = pc->z;
  const Vec3_t mid{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
  int32_t have = 0;
  double best = 0.0;
  // The neighbours the chosen crossing lies between, lower first; unset
  // where it is a position at the level.
  TposResult_t lower{}, upper{};
  bool between = false;
  const int32_t count = ArrayCount(pc->positions);
  for (int32_t k = 0; k + 1 < count; ++k) {
    const TposResult_t* ra = static_cast<const TposResult_t*>(ArrayAt(pc->positions, k));
    const TposResult_t* rb = static_cast<const TposResult_t*>(ArrayAt(pc->positions, k + 1));
    Vec3_t ca{};
    Vec3_t cb{};
    const Vec3_t A = ProbePoint(ra, level, &ca);
    const Vec3_t B = ProbePoint(rb, level, &cb);
    Vec3_t point{};
    Vec3_t contact{};
    const int32_t passes = PassesBetween(pc->crossingsOnly, level, A.z, B.z);
    if (pc->crossingsOnly == 0 && std::fabs(A.z - level) <= kTahScanCornerLevelBand) {
      point = A;
      contact = ca;
    } else if (pc->crossingsOnly == 0 && std::fabs(B.z - level) <= kTahScanCornerLevelBand) {
      point = B;
      contact = cb;
    } else if (passes != 0) {
      const double s = std::clamp((level - A.z) / (B.z - A.z), 0.0, 1.0);
      point = Vec3_t{A.x + s * (B.x - A.x), A.y + s * (B.y - A.y), level};
      contact = Vec3_t{ca.x + s * (cb.x - ca.x), ca.y + s * (cb.y - ca.y), ca.z + s * (cb.z - ca.z)};
    } else {
      continue;
    }
    const double d = DistXY(point, mid);
    if (have != 0 && d >= best) continue;
    have = 1;
    best = d;
    between = passes != 0;
    if (between) {
      lower = passes > 0 ? *ra : *rb;
      upper = passes > 0 ? *rb : *ra;
    }
    TposReset(result);
    result->toolPosition = Vec3_t{point.x, point.y, level};
    result->pathPoint = result->toolPosition;
    result->contactPoint = contact;
    result->flags |= TPOS_F_VALID;
  }
  if (have == 0 || !between || pc->narrow == 0 || pc->context->setup == nullptr) return have;
  // Between two positions the height need not be straight: where the tool
  // rides over an edge and then drops off it (a bull-nose's corner at its
  // widest against a wall's top) it stays above the level almost to the
  // drop, and the crossing read off the straight line between them lies
  // towards the upper one by up to their distance, which the walk keeps
  // only within its tolerance. The bracket is halved by drops until it is
  // a small share of the tolerance. A lower position standing at the level
  // (a flat the tool reaches, under the reach rule) is itself the crossing
  // the line gives, and one the tool reaches: it stays.
  const double close = kTahScanProbeBracketShare * (pc->context->setup->insideTol + pc->context->setup->outsideTol) / 2;
  auto height = [level](const TposResult_t& r) {
    Vec3_t contact{};
    return ProbePoint(&r, level, &contact).z;
  };
  for (int32_t k = 0; k < kTahScanProbeBracketSteps && height(lower) < level &&
                      DistXY(lower.pathPoint, upper.pathPoint) > close;
       ++k) {
    TposResult_t m{};
    const Vec3_t at{(lower.pathPoint.x + upper.pathPoint.x) / 2, (lower.pathPoint.y + upper.pathPoint.y) / 2, 0};
    if (!DropProbe(pc->context, at, &m)) break;
    if (PassesBetween(pc->crossingsOnly, level, height(lower), height(m)) > 0)
      upper = m;
    else
      lower = m;
  }
  Vec3_t cl{};
  Vec3_t cu{};
  const double zl = ProbePoint(&lower, level, &cl).z;
  const double zu = ProbePoint(&upper, level, &cu).z;
  const Vec3_t& L = lower.pathPoint;
  const Vec3_t& U = upper.pathPoint;
  const double s = zu > zl ? std::clamp((level - zl) / (zu - zl), 0.0, 1.0) : 0.0;
  TposReset(result);
  result->toolPosition = Vec3_t{L.x + s * (U.x - L.x), L.y + s * (U.y - L.y), level};
  result->pathPoint = result->toolPosition;
  result->contactPoint = Vec3_t{cl.x + s * (cu.x - cl.x), cl.y + s * (cu.y - cl.y), cl.z + s * (cu.z - cl.z)};
  result->flags |= TPOS_F_VALID;
  return have;
}

ErrorKind TahScanCornerPoint(double tolSum, double cellSize, double pastLimit, const Vec3_t* prevPoint, const Vec3_t* inDir,
                             const Vec3_t* curPoint, const Vec3_t* backDir, void* probeContext, TahScanProbe probe,
                             int32_t* found, Vec3_t* corner) {
  if (prevPoint == nullptr || inDir == nullptr || curPoint == nullptr || backDir == nullptr || probe == nullptr ||
      found == nullptr || corner == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *found = 0;
  const Vec3_t& P = *prevPoint;
  const Vec3_t& C = *curPoint;
  Vec3_t K{};
  if (MeetLines(P, *inDir, C, *backDir, &K) == 0) return ERR_NO_CORNER;
  const double pc = DistXY(P, C);
  if (!(pc > 0.0)) return ERR_NO_CORNER;
  const Vec3_t seg{(C.x - P.x) / pc, (C.y - P.y) / pc, 0};
  const double v = std::fabs(Cross(seg, Vec3_t{K.x - P.x, K.y - P.y, 0}));
  if (v > cellSize || v < kTahScanCornerMinOffset) return ERR_NO_CORNER;
  // The bisector of the corner, from K back across the chamfer.
  const Vec3_t bis{(inDir->x + backDir->x) / 2, (inDir->y + backDir->y) / 2, 0};
  Vec3_t F{};
  if (MeetLines(K, bis, P, seg, &F) == 0) return ERR_NO_CORNER;
  const double kf = DistXY(K, F);
  if (kf < kTahScanCornerMinOffset) return ERR_NO_CORNER;
  const Vec3_t Q{K.x + (K.x - F.x) / kf * cellSize / 2, K.y + (K.y - F.y) / kf * cellSize / 2, 0};
  TposResult_t hit{};
  if (probe(probeContext, &F, &Q, &hit) == 0) return ERR_NO_CORNER;
  const double o = std::hypot(hit.toolPosition.x - K.x, hit.toolPosition.y - K.y);
  if (o >= tolSum) return ERR_OK;
  if (o / v > kTahScanCornerMissShare) return ERR_NO_CORNER;
  *found = 1;
  // The probe runs from F through K along the bisector: a crossing short
  // of K is where the tool stops before the edges' meeting point.
  const Vec3_t& h = hit.toolPosition;
  const double past = kf - Dot(Vec3_t{(K.x - F.x) / kf, (K.y - F.y) / kf, 0}, Vec3_t{h.x - F.x, h.y - F.y, 0});
  *corner = past > pastLimit ? Vec3_t{h.x, h.y, P.z} : Vec3_t{K.x, K.y, P.z};
  return ERR_OK;
}

namespace {

using ChamferRestore = ErrorKind (*)(double tolSum, double cellSize, double minLen, double maxLen,
                                     TahScanProbeContext* probe, void* data, Trace_t* trace, RingNode_t* cur);

// Every segment of the traces examined by `restore`, probing with the
// crossings rule given.
ErrorKind RestoreChamfers(ChamferRestore restore, void* data, int32_t crossings, double cellSize, Array_t* positions,
                          ProjContext_t* context, TraceListNode_t* traces) {
  if (traces == nullptr || context == nullptr || context->setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tolSum = context->setup->insideTol + context->setup->outsideTol;
  const double minLen = std::fmin(tolSum / 2, 0.1 * cellSize);
  const double maxLen = 2.0 * std::sqrt(2.0) * cellSize;
  TahScanProbeContext probe{0.0, positions, context, crossings};
  TraceListNode_t* n = traces;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr && RingNodeNext(t->nodes) != t->nodes) {
      // Inserted corners come before the node examined next.
      RingNode_t* cur = RingNodeNext(t->nodes);
      while (true) {
        RingNode_t* next = RingNodeNext(cur);
        const ErrorKind rc = restore(tolSum, cellSize, minLen, maxLen, &probe, data, t, cur);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (next == t->nodes) break;
        cur = next;
      }
    }
    n = TraceListNext(n);
  } while (n != traces);
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanRestoreCorners(double cellSize, Array_t* positions, ProjContext_t* context, TraceListNode_t* traces) {
  CornerRule rule{0.0, HUGE_VAL};
  const ErrorKind rc = RestoreChamfers(RestoreAt, &rule, 0, cellSize, positions, context, traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahScanRestoreCornersWithinReach(double cellSize, Array_t* positions, ProjContext_t* context,
                                           TraceListNode_t* traces) {
  CornerRule rule{kTahScanCornerPastShare, kTahScanCornerPastShare};
  const ErrorKind rc = RestoreChamfers(RestoreAt, &rule, 0, cellSize, positions, context, traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahScanRestoreCornersReached(double cellSize, Array_t* positions, ProjContext_t* context, Array_t* corners,
                                       TraceListNode_t* traces) {
  Array_t* found = nullptr;
  ErrorKind rc =
      corners != nullptr ? ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kTipChunk, kTipChunk, &found) : ERR_OK;
  CornerRule rule{0.0, kTahScanCornerPastShare, corners, found};
  if (rc == ERR_OK) rc = RestoreChamfers(RestoreAt, &rule, 0, cellSize, positions, context, traces);
  if (rc == ERR_OK && corners != nullptr) rc = ArrayClear(corners);
  if (rc == ERR_OK && corners != nullptr) rc = ArrayMoveAppend(corners, found);
  ArrayFree(found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahScanRestoreTips(double cellSize, Array_t* positions, ProjContext_t* context, Array_t* tips,
                             TraceListNode_t* traces) {
  Array_t* found = nullptr;
  ErrorKind rc = tips != nullptr ? ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kTipChunk, kTipChunk, &found) : ERR_OK;
  TipMemory memory{tips, found};
  if (rc == ERR_OK) rc = RestoreChamfers(RestoreTipAt, &memory, kTahScanProbeReach, cellSize, positions, context, traces);
  if (rc == ERR_OK && tips != nullptr) rc = ArrayClear(tips);
  if (rc == ERR_OK && tips != nullptr) rc = ArrayMoveAppend(tips, found);
  ArrayFree(found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

ErrorKind RefineCurveProbed(double cellSize, int32_t runs, int32_t options, Array_t* positions,
                            ProjContext_t* context, Trace_t* trace) {
  if (trace == nullptr || context == nullptr || context->setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr || RingNodeNext(trace->nodes) == trace->nodes) return ERR_OK;
  const double tol = (context->setup->insideTol + context->setup->outsideTol) / 2;
  const CurveRefinement c{cellSize, kTahScanCurveSagShare * tol, kTahScanCurveMinChordShare * tol, tol,
                          MToolMaxRadius(0.0, context->setup->tool), runs, options};
  TahScanProbeContext probe{0.0, positions, context, (options & kTahScanCurveCrossingsOnly) != 0 ? 1 : 0};
  probe.narrow = (options & kTahScanCurveNarrowCrossings) != 0 ? 1 : 0;
  const bool closed = TraceIsClosedXY(trace) != 0;
  // A chord split is examined again from its start, so both halves are
  // refined in turn; a chord is split at most kTahScanCurveMaxSplits times
  // over.
  RingNode_t* a = trace->nodes;
  int32_t splits = 0;
  while (a != RingLastNode(trace)) {
    int32_t inserted = 0;
    if (splits < kTahScanCurveMaxSplits) {
      const ErrorKind rc = RefineChord(c, &probe, trace, a, closed, &inserted);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (inserted != 0) {
      ++splits;
    } else {
      a = RingNodeNext(a);
      splits = 0;
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanRefineCurve(double cellSize, int32_t runs, Array_t* positions, ProjContext_t* context,
                             Trace_t* trace) {
  return RefineCurveProbed(cellSize, runs, 0, positions, context, trace);
}

ErrorKind TahScanRefineCurves(double cellSize, int32_t runs, int32_t options, Array_t* positions,
                              ProjContext_t* context, TraceListNode_t* traces) {
  if (traces == nullptr || context == nullptr || context->setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* n = traces;
  do {
    if (n->trace != nullptr) {
      const ErrorKind rc = RefineCurveProbed(cellSize, runs, options, positions, context, n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != traces);
  return ERR_OK;
}

ErrorKind TahScanRefineSmallLoops(double cellSize, double maxArea, Array_t* positions, ProjContext_t* context,
                                  TraceListNode_t* traces) {
  if (context == nullptr || context->setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (traces == nullptr) return ERR_OK;
  TraceListNode_t* n = traces;
  do {
    Trace_t* t = n->trace;
    double area = 0.0;
    if (t != nullptr && t->nodes != nullptr && TraceIsClosedXY(t) != 0 && TraceArea(t, &area) == ERR_OK &&
        std::fabs(area) < maxArea) {
      const ErrorKind rc = RefineCurveProbed(cellSize, 0, kTahScanCurveNarrowCrossings | kTahScanCurveLoneChords,
                                             positions, context, t);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != traces);
  return ERR_OK;
}

ErrorKind TahScanRefineCurveEitherWay(double halfWidth, double cellSize, int32_t runs, int32_t options,
                                      Array_t* positions, ProjContext_t* context, Trace_t* trace) {
  if (context == nullptr || context->setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr) return ERR_OK;
  int32_t side = 0;
  ErrorKind rc = TahScanTraceSideTest(halfWidth, context, positions, trace, &side);
  if (rc == ERR_OK && side != 0) {
    if (side < 0) RingReverse(trace);
    rc = RefineCurveProbed(cellSize, runs, options, positions, context, trace);
    if (side < 0) RingReverse(trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// One closed trace of the level above as a polygon without repeated
// points, and the side its region lies on: +1 left, -1 right.
struct AbovePolygon {
  std::vector<Vec3_t> pts;
  double side = 1.0;
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;  // the XY box of pts
};

// A segment of the polygons with its XY box grown by the reach, which the
// cell grid files.
struct AboveSegment {
  Box_t box;
  int32_t poly, seg;
};

// Slack of the box tests at a point: a segment is measured when its box
// lies within this much beyond the best distance, a polygon's containment
// tested within this much of its box; the rounding of the boxes' distances,
// of the segments' and of the crossings' places stays far inside.
double AboveSlack(const Vec3_t& p, double d) { return 1e-9 * (1.0 + std::fabs(p.x) + std::fabs(p.y) + d); }

double SignedArea(const std::vector<Vec3_t>& p) {
  double a = 0.0;
  for (size_t i = 0, n = p.size(); i < n; ++i) a += Cross(p[i], p[(i + 1) % n]);
  return a / 2;
}

bool InsidePolygon(const std::vector<Vec3_t>& p, const Vec3_t& q) {
  return !p.empty() && geo::InsidePolygonXY(p.data(), p.size(), q.x, q.y);
}

// The closed traces of the list as polygons, each told its region's side
// by its orientation and how many of the others hold it.
std::vector<AbovePolygon> AbovePolygons(const TraceListNode_t* list) {
  std::vector<AbovePolygon> polys;
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr && TraceIsClosedXY(t) != 0) {
      AbovePolygon poly;
      const RingNode_t* v = t->nodes;
      do {
        const Vec3_t q = TraceVertexPos(TraceNodeVertex(v));
        if (poly.pts.empty() || DistXY(q, poly.pts.back()) > kTahScanCornerMinOffset) poly.pts.push_back(q);
        v = RingNodeNext(v);
      } while (v != t->nodes);
      while (poly.pts.size() > 1 && DistXY(poly.pts.front(), poly.pts.back()) <= kTahScanCornerMinOffset)
        poly.pts.pop_back();
      if (poly.pts.size() >= 3) polys.push_back(std::move(poly));
    }
    n = TraceListNext(n);
  } while (n != list);
  for (AbovePolygon& poly : polys) {
    poly.x0 = poly.x1 = poly.pts[0].x;
    poly.y0 = poly.y1 = poly.pts[0].y;
    for (const Vec3_t& q : poly.pts) {
      poly.x0 = std::fmin(poly.x0, q.x);
      poly.y0 = std::fmin(poly.y0, q.y);
      poly.x1 = std::fmax(poly.x1, q.x);
      poly.y1 = std::fmax(poly.y1, q.y);
    }
  }
  // A polygon holds no point outside its box (grown by far more than the
  // rounding of the crossings' places): the boxes spare the containment
  // tests of a level of many islands.
  auto inBox = [](const AbovePolygon& poly, const Vec3_t& q) {
    const double e = AboveSlack(q, 0.0);
    return q.x >= poly.x0 - e && q.x <= poly.x1 + e && q.y >= poly.y0 - e && q.y <= poly.y1 + e;
  };
  for (size_t k = 0; k < polys.size(); ++k) {
    int32_t depth = 0;
    for (size_t j = 0; j < polys.size(); ++j)
      if (j != k && inBox(polys[j], polys[k].pts[0]) && InsidePolygon(polys[j].pts, polys[k].pts[0])) ++depth;
    const double orientation = SignedArea(polys[k].pts) >= 0.0 ? 1.0 : -1.0;
    polys[k].side = depth % 2 == 0 ? orientation : -orientation;
  }
  return polys;
}

// The polygons' segments in order, polygon by polygon, filed in a cell
// grid by their boxes grown by the reach, so that the segments within the
// reach of a point are among its own cell's (none where the grid declines:
// few segments, or boxes filling too many cells; the segments are then
// measured one by one).
struct AboveSegments {
  std::vector<AboveSegment> segs;
  BoxCellGrid grid;
};

// The grid aims at about four cells per segment, at most 1,024 cells a
// side, and gives up past 64 cell entries per segment.
constexpr BoxCellGrid::Limits kAboveGrid{4.0, 1024, 64, 8};

AboveSegments MakeAboveSegments(double reach, const std::vector<AbovePolygon>& polys) {
  AboveSegments out;
  size_t count = 0;
  for (const AbovePolygon& poly : polys) count += poly.pts.size();
  out.segs.reserve(count);
  for (size_t k = 0; k < polys.size(); ++k) {
    const std::vector<Vec3_t>& p = polys[k].pts;
    for (size_t i = 0, n = p.size(); i < n; ++i) {
      const Vec3_t& a = p[i];
      const Vec3_t& b = p[(i + 1) % n];
      AboveSegment s{};
      const double grow = reach + AboveSlack(a, reach) + AboveSlack(b, reach);
      s.box = Box_t{{std::fmin(a.x, b.x) - grow, std::fmin(a.y, b.y) - grow, 0.0},
                    {std::fmax(a.x, b.x) + grow, std::fmax(a.y, b.y) + grow, 0.0}};
      s.poly = static_cast<int32_t>(k);
      s.seg = static_cast<int32_t>(i);
      out.segs.push_back(s);
    }
  }
  out.grid.Build(out.segs, kAboveGrid);
  return out;
}

// Whether the XY box of the segment a-b lies farther than d from the point.
bool AboveBoxBeyond(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b, double d) {
  const double dx = std::max({std::fmin(a.x, b.x) - p.x, 0.0, p.x - std::fmax(a.x, b.x)});
  const double dy = std::max({std::fmin(a.y, b.y) - p.y, 0.0, p.y - std::fmax(a.y, b.y)});
  return dx * dx + dy * dy > d * d;
}

// Where a vertex stands against the region above.
struct AboveNearest {
  bool near = false;     // a boundary segment lies within the reach
  bool inside = false;   // on the region's side of it
  bool atVertex = false; // the nearest point is a vertex of the boundary
  double distance = 0.0;
  Vec3_t foot{};         // the nearest point of the boundary
};

AboveNearest NearestAbove(double reach, const std::vector<AbovePolygon>& polys, const AboveSegments& above,
                          const Vec3_t& p) {
  AboveNearest best;
  // The nearest segment within the reach; of equally near ones the first
  // in the polygons' order.
  double bestD = reach;
  int32_t bestAt = -1;
  double bestT = 0.0;
  auto measure = [&](int32_t at) {
    const AboveSegment& s = above.segs[static_cast<size_t>(at)];
    const std::vector<Vec3_t>& pts = polys[static_cast<size_t>(s.poly)].pts;
    const Vec3_t& a = pts[static_cast<size_t>(s.seg)];
    const Vec3_t& b = pts[(static_cast<size_t>(s.seg) + 1) % pts.size()];
    if (AboveBoxBeyond(p, a, b, bestD + AboveSlack(p, bestD))) return;
    const Vec3_t d{b.x - a.x, b.y - a.y, 0};
    const double len2 = Dot(d, d);
    const double t = len2 > 0.0 ? std::clamp(Dot(d, Vec3_t{p.x - a.x, p.y - a.y, 0}) / len2, 0.0, 1.0) : 0.0;
    const Vec3_t f{a.x + d.x * t, a.y + d.y * t, 0};
    const double dist = DistXY(f, p);
    if (dist > bestD || (dist == bestD && bestAt >= 0 && at > bestAt)) return;
    bestD = dist;
    bestAt = at;
    bestT = t;
    best.foot = f;
  };
  const BoxCellGrid& grid = above.grid;
  // The grown boxes hold every point within the reach of their segments.
  const Box_t& all = grid.Extent();
  if (p.x < all.min[0] || p.x > all.max[0] || p.y < all.min[1] || p.y > all.max[1]) return best;
  if (!grid.Empty()) {
    int i0 = 0, j0 = 0;
    grid.CellOf(p.x, p.y, &i0, &j0);
    for (const int* e = grid.CellBegin(i0, j0); e != grid.CellEnd(i0, j0); ++e) measure(*e);
  } else {
    for (size_t at = 0; at < above.segs.size(); ++at) measure(static_cast<int32_t>(at));
  }
  if (bestAt < 0) return best;
  best.near = true;
  best.distance = bestD;
  const AboveSegment& nearest = above.segs[static_cast<size_t>(bestAt)];
  const AbovePolygon& poly = polys[static_cast<size_t>(nearest.poly)];
  const size_t n = poly.pts.size();
  const size_t i = static_cast<size_t>(nearest.seg);
  auto leftOf = [&](size_t from, const Vec3_t& q) {
    const Vec3_t& a = poly.pts[from];
    const Vec3_t& b = poly.pts[(from + 1) % n];
    return poly.side * Cross(Vec3_t{b.x - a.x, b.y - a.y, 0}, Vec3_t{q.x - a.x, q.y - a.y, 0}) >= 0.0;
  };
  if (bestT > 0.0 && bestT < 1.0) {
    best.inside = leftOf(i, p);
    return best;
  }
  best.atVertex = true;
  // The nearest point is a vertex: p is on the region's side of a convex
  // vertex when on that side of both its segments, of a reflex one when of
  // either.
  const size_t in = bestT <= 0.0 ? (i + n - 1) % n : i;
  const size_t out = (in + 1) % n;
  const Vec3_t& a = poly.pts[in];
  const Vec3_t& w = poly.pts[out];
  const Vec3_t& c = poly.pts[(out + 1) % n];
  const bool convex = poly.side * Cross(Vec3_t{w.x - a.x, w.y - a.y, 0}, Vec3_t{c.x - w.x, c.y - w.y, 0}) >= 0.0;
  const bool l1 = leftOf(in, p), l2 = leftOf(out, p);
  best.inside = convex ? (l1 && l2) : (l1 || l2);
  return best;
}

}  // namespace

ErrorKind TahScanKeepWithinLevelAbove(double reach, int32_t cornersOnly, const TraceListNode_t* above,
                                      TraceListNode_t* traces, int32_t* moved) {
  if (moved != nullptr) *moved = 0;
  if (!(reach > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (above == nullptr || traces == nullptr) return ERR_OK;
  const std::vector<AbovePolygon> polys = AbovePolygons(above);
  if (polys.empty()) return ERR_OK;
  const AboveSegments segments = MakeAboveSegments(reach, polys);
  TraceListNode_t* n = traces;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      std::vector<std::pair<RingNode_t*, Vec3_t>> moves;
      bool overlaps = false;
      RingNode_t* v = t->nodes;
      do {
        const Vec3_t p = TraceVertexPos(TraceNodeVertex(v));
        const AboveNearest a = NearestAbove(reach, polys, segments, p);
        if (a.near && a.inside) overlaps = true;
        if (a.near && !a.inside && a.distance > kTahScanCornerMinOffset && (cornersOnly == 0 || a.atVertex))
          moves.emplace_back(v, Vec3_t{a.foot.x, a.foot.y, p.z});
        v = RingNodeNext(v);
      } while (v != t->nodes);
      if (overlaps && !moves.empty()) {
        for (const auto& [node, at] : moves) TraceVertexSetPos(TraceNodeVertex(node), at);
        if (moved != nullptr) *moved += static_cast<int32_t>(moves.size());
        const ErrorKind rc = TraceRemoveZeroSegments(&n->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    n = TraceListNext(n);
  } while (n != traces);
  return ERR_OK;
}
