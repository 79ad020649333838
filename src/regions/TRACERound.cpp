// Corner rounding of traces and pass lists.
#include "regions/TRACERound.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/cvX.h"
#include "base/progressMonitor.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TAH.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceArcs.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceRestart.h"
#include "trace/traceSplit.h"

namespace {

// Source tag handed to ErrorFail wherever a function here reports an error.
const char kSrc[] = "src/TRACERound";

// A fillet whose tangent points lie closer than this many tolerances in XY
// is not made.
constexpr double kMinFilletTols = 3.0;
// The reduced minimum radius of pass rounding: radius / this.
constexpr double kWithinPassesMinDivisor = 5.0;
// Radii this close count as equal when choosing the minimum radius.
constexpr double kSameRadius = 1e-6;
// Pass rounding: the radius is at most this share of the spacing, the
// minimum radius this many tolerances, the angles from one degree to pi.
constexpr double kPassRadiusShare = 0.5;
constexpr double kPassMinRadiusTols = 2.0;
constexpr double kPassMinAngle = 0.017453292519943295;
constexpr double kPassMaxAngle = 3.141592653589793;
// A pass is planar (or, of two vertices, level) within this; end tangents
// whose cross product is shorter are parallel.
constexpr double kPassPlane = 1e-6;
constexpr double kPassParallel = 1e-6;
// A fillet centre lies at the radius from both passes within this share of
// the tolerance.
constexpr double kFilletCentreShare = 0.5;
// Trimming: a piece end lies on a fillet end within this; the fillet runs
// with the first piece when the dot product of their tangents reaches this.
constexpr double kTrimSamePoint = 1e-6;
// A dot product of 0.999 between unit tangents is an angle of about 2.6 degrees, so directions
// that differ by more than that count as different.
constexpr double kTrimSameDirection = 0.999;
// Ring rounding: chaining gap, clearance factors, the grown distance of the
// merge in tolerances, a piece end on a crossing within kTrimSamePoint.
constexpr double kRingChainGap = 1e-14;
constexpr double kRingOpenClearTols = 3.0;
constexpr double kRingBridgeClearTols = 2.0;
constexpr double kRingMergeGrowTols = 2.0;
constexpr double kRingZeroAreaFactor = 10.0;
// Link smoothing: links up to this many spacings long, the half-length
// below which a link stays plain, the dot products that tell the cases, and
// the crossing test's end fraction.
constexpr double kLinkMaxSpacings = 1.5;
constexpr double kLinkMinHalf = 1e-6;
constexpr double kLinkRightAngle = 1e-6;
constexpr double kLinkCrossFraction = 1e-6;
// Work crossing arrays of this module: reserved size and growth.
constexpr int32_t kRingCrossingReserve = 10;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3_t Scale(const Vec3_t& a, double s) { return Vec3_t{a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
// Ignores z, so two points above one another are at distance zero. The 3D counterpart is Length of
// Sub.
double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }
Vec3_t Pos(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }

// Walks the ring from node until it meets a position farther than kTraceRoundSamePoint in 3D, so
// repeated vertices never produce a zero-length leg. The walk goes round the ring and can pass its
// end; a caller that must not cross the end has to check for that itself. Returns null, with
// direction and length untouched, when all other nodes coincide with node.
RingNode_t* Distinct(RingNode_t* node, int forward, Vec3_t* direction, double* length) {
  if (node == nullptr) return nullptr;
  const Vec3_t p = Pos(node);
  for (RingNode_t* n = forward != 0 ? RingNodeNext(node) : RingNodePrev(node); n != nullptr && n != node;
       n = forward != 0 ? RingNodeNext(n) : RingNodePrev(n)) {
    // The difference is taken in trace order for both walks, so the direction of a backward search
    // still points forward along the trace.
    const Vec3_t d = forward != 0 ? Sub(Pos(n), p) : Sub(p, Pos(n));
    const double len = Length(d);
    if (len > kTraceRoundSamePoint) {
      if (direction != nullptr) *direction = Scale(d, 1.0 / len);
      if (length != nullptr) *length = len;
      return n;
    }
  }
  return nullptr;
}

// The geometry of one fillet: tangent points, arc point and radius.
struct Fillet {
  // The arc runs from t1 through mid to t2, with mid halfway round it on the side facing the
  // corner.
  Vec3_t t1, mid, t2;
  // The radius really used, which can be smaller than the one asked for when a short leg limits
  // the fillet.
  double g;
};

// The corner at b between legs a..b (direction u1, length l1) and b..c (u2,
// l2): 1 with the fillet when it can be made, 0 when the corner stays.
int CornerFillet(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& u1, double l1, const Vec3_t& u2,
                 double l2, double radius, const double* minRadius, double minAngle, double maxAngle, Fillet* out) {
  // The cross product of two legs in a horizontal plane has only a z part. Any larger x or y part
  // means a sloping corner, which the XY construction below cannot handle, so it stays sharp. The
  // sign of z tells a left turn from a right turn.
  const Vec3_t k = Cross(u1, u2);
  if (std::fabs(k.x) > kTraceRoundLevelLegs || std::fabs(k.y) > kTraceRoundLevelLegs) return 0;
  // Reversing the first leg makes the measured angle the one between the two legs at b: pi for a
  // straight run, near zero for a path that doubles back.
  const Vec3_t back = Scale(u1, -1.0);
  double angle = 0.0;
  if (VecAngleBetween(&back, &u2, nullptr, &angle) != ERR_OK) return 0;
  // Written as a negated range test so that a NaN angle also leaves the corner alone.
  if (!(angle >= minAngle && angle <= maxAngle)) return 0;
  // Both normals are turned to the inside of the corner, n1 by the sign of the turn and n2 by
  // pointing back against the first leg. For u1 = (1,0) and u2 = (0,1) this gives n1 = (0,1) and
  // n2 = (-1,0).
  Vec3_t n1{-u1.y, u1.x, 0.0};
  if (k.z < 0.0) n1 = Scale(n1, -1.0);
  Vec3_t n2{-u2.y, u2.x, 0.0};
  if (Dot(n2, u1) > 0.0) n2 = Scale(n2, -1.0);
  // Both legs are shifted inwards by the radius, and the point where the shifted legs meet is at
  // that distance from both, so it is the fillet centre. With a = (-5,0), b = (0,0), c = (0,5) and
  // radius 2 the shifted legs meet at (-2,2), which gives tangent points (-2,0) and (0,2).
  const Vec3_t a1 = Add(a, Scale(n1, radius)), b1 = Add(b, Scale(n1, radius));
  const Vec3_t b2 = Add(b, Scale(n2, radius)), c2 = Add(c, Scale(n2, radius));
  Vec3_t x{}, x2{};
  double t = 0, u = 0, tt = 0, uu = 0;
  int32_t state = CVX_NONE;
  if (CvXLineLine(&a1, &b1, &b2, &c2, &x, &t, &u, &x2, &tt, &uu, &state) != ERR_OK) return 0;
  Vec3_t centre{};
  double g = radius;
  if (state == CVX_MEET) {
    centre = x;
  } else if (minRadius != nullptr) {
    // The full radius does not fit, so the fillet is shrunk until it uses up the shorter leg. Its
    // centre is where the normal at that leg's far end meets the corner's bisector. With a =
    // (-1,0), b = (0,0), c = (0,5) and radius 2 the centre becomes (-1,1) and the radius 1, so the
    // arc starts at a itself.
    const int firstShorter = l2 > l1 ? 1 : 0;
    const Vec3_t far = firstShorter != 0 ? a : c;
    const Vec3_t nf = firstShorter != 0 ? n1 : n2;
    // The difference of the unit directions points into the corner, halfway between the legs. It
    // vanishes when the path runs straight on, and there is then no bisector to use.
    Vec3_t bis = Scale(Sub(u2, u1), 0.5);
    bis.z = 0.0;
    if (VecUnitize(&bis) <= 0.0) return 0;
    const Vec3_t farEnd = Add(far, nf), bisEnd = Add(b, bis);
    state = CVX_NONE;
    if (CvXLineLine(&far, &farEnd, &b, &bisEnd, &x, &t, &u, &x2, &tt, &uu, &state) != ERR_OK) return 0;
    // Meeting beyond the given points is fine here, because farEnd and bisEnd only fix the
    // directions of the two lines.
    if (state != CVX_MEET && state != CVX_OUTSIDE) return 0;
    centre = x;
    g = DistXY(far, centre);
    // A shrunken radius must stay above the minimum; at or below it, and also for NaN, the corner
    // is left sharp.
    if (!(g > *minRadius)) return 0;
  } else {
    if (state != CVX_OUTSIDE) return 0;
    centre = x;
  }
  // The negated sum of the inward normals points from the centre towards the corner, which puts
  // the arc point on the side of b. For centre (-2,2) and radius 2 it comes to about
  // (-0.586,-(-0.586)), that is x = -0.586 and y = 0.586.
  Vec3_t w = Scale(Add(n1, n2), -0.5);
  if (VecUnitize(&w) <= 0.0) return 0;
  out->t1 = Sub(centre, Scale(n1, g));
  out->t2 = Sub(centre, Scale(n2, g));
  out->mid = Add(centre, Scale(w, g));
  // The legs are level, so the whole arc takes the height of the corner vertex.
  out->t1.z = out->t2.z = out->mid.z = b.z;
  out->g = g;
  return std::isfinite(out->t1.x + out->t1.y + out->t2.x + out->t2.y + out->mid.x + out->mid.y) ? 1 : 0;
}

TraceVertex_t MakeVertex(const Vec3_t& p, int32_t flags) {
  TraceVertex_t v;
  // Clears the vertex first, so that fields not set here hold zero instead of stray memory.
  std::memset(&v, 0, sizeof v);
  v.flags = flags;
  TraceVertexSetPos(&v, p);
  return v;
}

// Frees a crossing array made here on scope exit.
struct ArrayOwner {
  Array_t* array = nullptr;
  ArrayOwner() = default;
  ArrayOwner(const ArrayOwner&) = delete;
  ArrayOwner& operator=(const ArrayOwner&) = delete;
  ~ArrayOwner() { ArrayFree(array); }
};

int32_t ListCount(const TraceListNode_t* list) {
  return list == nullptr ? 0 : BsListCount(static_cast<const BsListNode_t*>(list));
}

// Appends a new node holding the trace (owned from then on) with the codes.
ErrorKind AppendCoded(Trace_t* trace, int32_t code, int32_t entryKind, TraceListNode_t** list) {
  TraceListNode_t* node = nullptr;
  ErrorKind e = TraceListNodeCreate(trace, &node);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  node->segmentCode = code;
  node->entryKind = entryKind;
  return BsListAppend(node, reinterpret_cast<BsListNode_t**>(list));
}

// Moves every node of src to the end of *dst.
ErrorKind MoveAll(TraceListNode_t** src, TraceListNode_t** dst) {
  if (*src == nullptr) return ERR_OK;
  ErrorKind e = BsListAppendList(*src, reinterpret_cast<BsListNode_t**>(dst));
  if (e == ERR_OK) *src = nullptr;
  return e;
}

// The pass is planar, or of two vertices and level; ERR_FAILED for a
// two-vertex pass that is not level and for a pass that is not planar (a
// ramp winding down in 3D has no fillet from XY offsets), other failures of
// the plane test as they come.
ErrorKind PassPlaneOk(const Trace_t* pass) {
  int32_t planar = 0;
  Vec3_t normal{};
  const ErrorKind e = TracePlaneNormal(kPassPlane, pass, &planar, &normal);
  if (e == ERR_OK) return planar != 0 ? ERR_OK : ERR_FAILED;
  if (e != ERR_NO_INTERSECTION) return e;
  Box_t box{};
  TraceBox(pass, &box);
  return box.max[2] - box.min[2] <= kPassPlane ? ERR_OK : ERR_FAILED;
}

// The offsets of a pass by the radius: the Voronoi engine, the entry point
// when that gives nothing.
ErrorKind PassOffsets(int32_t side, double radius, double tol, const Trace_t* pass, TraceListNode_t** out) {
  ErrorKind e = TraceOffsetVoronoi(side, radius, tol, nullptr, pass, out);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (*out != nullptr) return ERR_OK;
  return TraceOffsetTrace(side, radius, tol, nullptr, pass, out);
}

// The piece of the split pass that meets the point: ending there running
// along dir, or starting there running against it (first piece wins).
Trace_t* TakePiece(TraceListNode_t** pieces, const Vec3_t& at, const Vec3_t& dir, int endsThere) {
  if (*pieces == nullptr) return nullptr;
  TraceListNode_t* n = *pieces;
  do {
    Vec3_t ps{}, ts{}, pe{}, te{};
    if (n->trace != nullptr && RingCount(n->trace) >= 2 && TraceEndTangent(0, n->trace, &ps, &ts) == ERR_OK &&
        TraceEndTangent(1, n->trace, &pe, &te) == ERR_OK) {
      const int ok = endsThere != 0
                         ? ((DistXY(pe, at) <= kTrimSamePoint && Dot(te, dir) > 0.0) ||
                            (DistXY(ps, at) <= kTrimSamePoint && Dot(ts, dir) < 0.0))
                         : ((DistXY(ps, at) <= kTrimSamePoint && Dot(ts, dir) > 0.0) ||
                            (DistXY(pe, at) <= kTrimSamePoint && Dot(te, dir) < 0.0));
      if (ok != 0 && Length(ts) > 0.0 && Length(te) > 0.0) {
        Trace_t* t = n->trace;
        n->trace = nullptr;
        return t;
      }
    }
    n = TraceListNext(n);
  } while (n != *pieces);
  return nullptr;
}

// The pieces of a copy of the pass split at its nearest point (XY) to p.
ErrorKind SplitNearest(const Trace_t* pass, const Vec3_t& p, TraceListNode_t** pieces) {
  Vec3_t nearest{};
  double distance = kTraceFarDistance, param = 0.0;
  RingNode_t* start = nullptr;
  TraceNearestPointXY(&p, pass, &nearest, &distance, &param, nullptr, nullptr, &start, nullptr);
  if (start == nullptr) return ERR_OK;
  return TraceSplitAt(pass, start, &nearest, param, pieces);
}

double NearestXY(const Vec3_t& p, const Trace_t* t) {
  Vec3_t nearest{};
  double distance = kTraceFarDistance;
  TraceNearestPointXY(&p, t, &nearest, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
  return distance;
}

// The smallest-area floor of the ring stages.
double RingMinArea(double tol) {
  double slot1 = 0.0;
  TolGet(TOL_SLOT_LENGTH, &slot1);
  // Takes the larger of the squared tolerance and a multiple of the tolerance slot, so the floor
  // follows a coarse tolerance but does not vanish with a fine one. A tolerance of 0.01
  // contributes 0.0001.
  return std::fmax(tol * tol, kRingZeroAreaFactor * slot1);
}

// Clears the caller's array, or makes one of our own.
ErrorKind WorkCrossings(Array_t* given, ArrayOwner* own, Array_t** out) {
  if (given != nullptr) {
    ArrayClear(given);
    *out = given;
    return ERR_OK;
  }
  ErrorKind e = TraceCrossingArrayCreate(kRingCrossingReserve, kTraceCrossingGrowSmall, &own->array);
  *out = own->array;
  return e;
}

// The piece keeps the clearance from every trace of the list.
ErrorKind ClearOfAll(double distance, double tolerance, const TraceListNode_t* sources, const Trace_t* piece,
                     int32_t* ok) {
  *ok = 1;
  if (sources == nullptr) return ERR_OK;
  const TraceListNode_t* s = sources;
  do {
    if (s->trace != nullptr) {
      int32_t good = 0;
      ErrorKind e = TraceOffsetPieceClearanceOk(distance, tolerance, s->trace, piece, &good);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      if (good == 0) {
        *ok = 0;
        return ERR_OK;
      }
    }
    s = TraceListNext(s);
  } while (s != sources);
  return ERR_OK;
}

// Chains the list (left-most turns with leftMost set) and drops the small
// traces.
ErrorKind ChainAndDrop(double tol, int32_t leftMost, TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  // Chaining has to come first: dropping by area beforehand would remove short pieces that are
  // needed to close a larger outline.
  ErrorKind e = TraceGraphChain(kRingChainGap, leftMost, list);
  if (e == ERR_OK) e = TraceListDropSmall(tol, RingMinArea(tol), list);
  return e;
}

void ClearFlags(Trace_t* t) {
  if (t == nullptr || t->nodes == nullptr) return;
  RingNode_t* n = t->nodes;
  do {
    TraceNodeVertex(n)->flags = 0;
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

// The trimmed pieces account for both passes: a missing piece is allowed
// only where the fillet takes its pass whole (the fillet starts at the first
// pass's start, or ends at the second pass's end).
int PiecesComplete(const Trace_t* first, const Trace_t* second, const Trace_t* fillet, const Trace_t* piece1,
                   const Trace_t* piece2) {
  if (piece1 == nullptr) {
    const Vec3_t a = TraceVertexPos(TraceFirstVertex(first));
    if (DistXY(a, TraceVertexPos(TraceFirstVertex(fillet))) > kTrimSamePoint &&
        DistXY(a, TraceVertexPos(TraceLastVertex(fillet))) > kTrimSamePoint)
      return 0;
  }
  if (piece2 == nullptr) {
    const Vec3_t b = TraceVertexPos(TraceLastVertex(second));
    if (DistXY(b, TraceVertexPos(TraceFirstVertex(fillet))) > kTrimSamePoint &&
        DistXY(b, TraceVertexPos(TraceLastVertex(fillet))) > kTrimSamePoint)
      return 0;
  }
  return 1;
}

// A null minimum radius is valid and means that fillets are not shrunk. NaN has to be caught here
// because it would make the later comparisons quietly false.
int NumbersOk(double radius, const double* minRadius, double minAngle, double maxAngle) {
  if (!std::isfinite(radius) || radius <= 0.0) return 0;
  if (minRadius != nullptr && std::isnan(*minRadius)) return 0;
  return std::isnan(minAngle) || std::isnan(maxAngle) ? 0 : 1;
}

}  // namespace

RingNode_t* TraceNextDistinctNode(RingNode_t* node, Vec3_t* direction, double* length) {
  return Distinct(node, 1, direction, length);
}

RingNode_t* TracePrevDistinctNode(RingNode_t* node, Vec3_t* direction, double* length) {
  return Distinct(node, 0, direction, length);
}

// Works in place on three consecutive distinct vertices a, b and c, replacing whatever lies
// between a and c by a tangent point, an arc point and a second tangent point. The first and last
// vertices are never replaced, so the corner at the seam of a closed trace stays as it is. An
// error part way leaves the corners already done rounded.
ErrorKind TraceRoundCorners(double tol, double radius, const double* minRadius, double minAngle, double maxAngle,
                            Trace_t* trace) {
  if (trace == nullptr || RingCount(trace) <= 2) return ERR_OK;
  if (NumbersOk(radius, minRadius, minAngle, maxAngle) == 0 || std::isnan(tol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Taken once before the loop; it stays valid because the removal below stops short of c and the
  // walk ends before a corner could reach past this node.
  RingNode_t* last = RingLastNode(trace);
  RingNode_t* a = RingFirstNode(trace);
  while (a != last) {
    Vec3_t u1{}, u2{};
    double l1 = 0, l2 = 0;
    RingNode_t* b = TraceNextDistinctNode(a, &u1, &l1);
    RingNode_t* c = b == nullptr ? nullptr : TraceNextDistinctNode(b, &u2, &l2);
    if (c == nullptr) break;
    int passesLast = 0;
    // The search for distinct vertices goes round the ring, so c may lie beyond the end of the
    // trace. If the last node lies strictly between a and c, this corner would join the end to the
    // start, and the walk is over.
    for (RingNode_t* n = RingNodeNext(a); n != c; n = RingNodeNext(n))
      if (n == last) passesLast = 1;
    if (passesLast != 0) break;
    Fillet f{};
    const int arcs = TraceVertexIsArc(TraceNodeVertex(a)) | TraceVertexIsArc(TraceNodeVertex(b)) |
                     TraceVertexIsArc(TraceNodeVertex(c));
    // Corners that touch an arc vertex are skipped because their legs are not straight lines.
    // Fillets with tangent points closer than three tolerances are skipped too: at a tolerance of
    // 0.01 that is anything under 0.03.
    if (arcs != 0 ||
        CornerFillet(Pos(a), Pos(b), Pos(c), u1, l1, u2, l2, radius, minRadius, minAngle, maxAngle, &f) == 0 ||
        DistXY(f.t1, f.t2) < kMinFilletTols * tol) {
      a = b;
      continue;
    }
    // Removes b together with any duplicates around it. The successor is read before the node is
    // recycled, since the node must not be used afterwards.
    for (RingNode_t* n = RingNodeNext(a); n != c;) {
      RingNode_t* next = RingNodeNext(n);
      ErrorKind e = RingRecycleNodeUnchecked(n, trace);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      n = next;
    }
    const TraceVertex_t v1 = MakeVertex(f.t1, 0), vm = MakeVertex(f.mid, TRACE_VF_ARC), v2 = MakeVertex(f.t2, 0);
    ErrorKind e = TraceInsertVertexAfter(a, trace, &v1);
    if (e == ERR_OK) e = TraceInsertVertexAfter(RingNodeNext(a), trace, &vm);
    if (e == ERR_OK) e = TraceInsertVertexAfter(RingNodeNext(RingNodeNext(a)), trace, &v2);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    // Continues from the second tangent point, so the next corner only has what is left of the
    // shared leg. If this fillet takes 2 of a leg of length 5, the next one sees a leg of 3.
    a = RingNodeNext(RingNodeNext(RingNodeNext(a)));
  }
  return ERR_OK;
}

// Corners inside the traces are rounded first. With flag set, a second walk rounds the joints
// between neighbours, including the one from the last trace back to the first. A list of one trace
// has no joint to round.
ErrorKind TraceRoundCornersList(int32_t flag, double tol, double radius, const double* minRadius, double minAngle,
                                double maxAngle, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    ErrorKind e = TraceRoundCorners(tol, radius, minRadius, minAngle, maxAngle, n->trace);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  if (flag == 0 || TraceListNext(list) == list) return ERR_OK;
  n = list;
  do {
    ErrorKind e = TraceRoundJoint(radius, minRadius, minAngle, maxAngle, n->trace, TraceListNext(n)->trace);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// Rounds the corner where first ends and second starts, changing both traces. Unsuitable input,
// such as a closed trace, a gap between the ends, an arc at the joint or a corner that takes no
// fillet, returns ERR_OK with both traces unchanged.
ErrorKind TraceRoundJoint(double radius, const double* minRadius, double minAngle, double maxAngle, Trace_t* first,
                          Trace_t* second) {
  if (first == nullptr || second == nullptr || first == second) return ERR_OK;
  if (RingCount(first) < 2 || RingCount(second) < 2) return ERR_OK;
  if (TraceIsClosedXY(first) != 0 || TraceIsClosedXY(second) != 0) return ERR_OK;
  if (NumbersOk(radius, minRadius, minAngle, maxAngle) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* bNode = RingLastNode(first);
  RingNode_t* sNode = RingFirstNode(second);
  const Vec3_t b = Pos(bNode);
  if (DistXY(b, Pos(sNode)) > kTraceSamePoint) return ERR_OK;
  Vec3_t u1{}, u2{};
  double l1 = 0, l2 = 0;
  RingNode_t* aNode = TracePrevDistinctNode(bNode, &u1, &l1);
  RingNode_t* cNode = TraceNextDistinctNode(sNode, &u2, &l2);
  if (aNode == nullptr || cNode == nullptr) return ERR_OK;
  if (TraceVertexIsArc(TraceNodeVertex(bNode)) != 0 || TraceVertexIsArc(TraceNodeVertex(cNode)) != 0) return ERR_OK;
  // The second leg is measured from the shared vertex b.
  const Vec3_t c = Pos(cNode);
  Vec3_t d2 = Sub(c, b);
  l2 = Length(d2);
  if (!(l2 > kTraceRoundSamePoint)) return ERR_OK;
  u2 = Scale(d2, 1.0 / l2);
  Fillet f{};
  if (CornerFillet(Pos(aNode), b, c, u1, l1, u2, l2, radius, minRadius, minAngle, maxAngle, &f) == 0) return ERR_OK;
  const TraceVertex_t v1 = MakeVertex(f.t1, 0), vm = MakeVertex(f.mid, TRACE_VF_ARC), v2 = MakeVertex(f.t2, 0);
  // The whole fillet goes to the end of first, and second is made to start at the second tangent
  // point. The two traces therefore still share an end point after the corner vertex is gone from
  // both.
  ErrorKind e = RingRecycleNodeUnchecked(bNode, first);
  if (e == ERR_OK) e = TraceAddVertex(first, &v1);
  if (e == ERR_OK) e = TraceAddVertex(first, &vm);
  if (e == ERR_OK) e = TraceAddVertex(first, &v2);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  e = RingRecycleNodeUnchecked(sNode, second);
  if (e == ERR_OK) e = RingAddFirst(second, &v2);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TraceRoundWithinPasses(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                 TraceNestNode_t* region) {
  if (params == nullptr || params->enabled == 0 || region == nullptr) return ERR_OK;
  double minRadius = params->minRadius;
  // When the minimum radius leaves no useful room below the radius, a fifth of the radius is used
  // instead. With both at 2.0 the minimum becomes 0.4, so short legs can still get a smaller
  // fillet.
  if (std::fabs(params->radius - params->minRadius) <= kSameRadius || tol >= params->minRadius ||
      params->radius < params->minRadius)
    minRadius = params->radius / kWithinPassesMinDivisor;
  TraceListListNode_t* groups = region->traceLists;
  if (groups == nullptr) return ERR_OK;
  TraceListListNode_t* g = groups;
  do {
    TraceListNode_t* passes = g->traces;
    if (passes != nullptr) {
      TraceListNode_t* p = passes;
      do {
        // Only cutting passes are rounded; links and other segments in the group keep their shape.
        if (p->segmentCode == PATH_SEG_CUT && p->trace != nullptr) {
          ErrorKind e =
              TraceRoundCorners(tol, params->radius, &minRadius, params->minAngle, params->maxAngle, p->trace);
          if (e != ERR_OK) return ErrorFail(e, kSrc);
        }
        p = TraceListNext(p);
      } while (p != passes);
    }
    // Cancellation is looked at after each group, so the groups finished by then stay rounded
    // although the call returns ERR_CANCELLED.
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}

ErrorKind TraceRoundWithinPassesList(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                     TraceNestNode_t* regions) {
  if (regions == nullptr) return ERR_OK;
  TraceNestNode_t* r = regions;
  do {
    ErrorKind e = TraceRoundWithinPasses(monitor, tol, params, r);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    r = TraceNestNext(r);
  } while (r != regions);
  return ERR_OK;
}

// Offsets a trace to one side by the distance and the result back by the same distance, which
// smooths details the first offset cannot follow. The result is used only if both steps give
// exactly one trace. An offset that fails, vanishes or splits leaves the trace as it was and is
// not reported as an error.
ErrorKind TraceSmoothByOffsets(double tol, double distance, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    TraceListNode_t* away = nullptr;
    TraceListNode_t* back = nullptr;
    if (n->trace != nullptr && TraceOffsetTrace(0, distance, tol, nullptr, n->trace, &away) == ERR_OK &&
        away != nullptr && TraceListNext(away) == away &&
        TraceOffsetList(1, distance, tol, nullptr, away, &back) == ERR_OK && back != nullptr &&
        TraceListNext(back) == back && back->trace != nullptr) {
      // The traces are swapped, not copied, so freeing the back list below disposes of the old
      // one.
      Trace_t* old = n->trace;
      n->trace = back->trace;
      back->trace = old;
    }
    TraceFreeList(&away);
    TraceFreeList(&back);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// Derives the limits from spacing and tolerance. With spacing 1, radius 0.8 and tolerance 0.01 the
// radius becomes 0.5 and the minimum radius 0.02. If the minimum exceeds the radius nothing is
// rounded and the call still succeeds.
ErrorKind TraceRoundPasses(CProgressMonitor* monitor, int32_t withinPasses, double tol, double spacing,
                           double radius, TraceNestNode_t* region) {
  if (std::isnan(tol) || std::isnan(spacing) || std::isnan(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceRoundParams params{};
  params.enabled = 1;
  params.radius = std::fmin(radius, kPassRadiusShare * spacing);
  params.minRadius = kPassMinRadiusTols * tol;
  params.minAngle = kPassMinAngle;
  params.maxAngle = kPassMaxAngle;
  if (!(kPassMinRadiusTols * tol <= params.radius)) return ERR_OK;
  // Rounding within passes comes first because the step between passes rebuilds the group lists
  // and trims the passes in the shape it finds them.
  if (withinPasses != 0) {
    ErrorKind e = TraceRoundWithinPasses(monitor, tol, &params, region);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  ErrorKind e = TraceRoundBetweenPasses(monitor, tol, &params, region);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

// Finds the fillet centre as a crossing of the two passes' offsets, which also works for curved
// passes where a corner construction from straight legs would not. On success the caller owns the
// arc in out. Failure is an ordinary outcome for TraceRoundBetweenPasses, which then keeps the
// passes unrounded.
ErrorKind TraceRoundFilletByOffsets(double tol, const Trace_t* first, const Trace_t* second, double radius,
                                    Trace_t** out) {
  if (out == nullptr || first == nullptr || second == nullptr || first->nodes == nullptr ||
      second->nodes == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!std::isfinite(radius) || radius <= 0.0 || !std::isfinite(tol) || tol < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t p1{}, t1{}, p2{}, t2{};
  ErrorKind e = TraceEndTangent(1, first, &p1, &t1);
  if (e == ERR_OK) e = TraceEndTangent(0, second, &p2, &t2);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  e = PassPlaneOk(first);
  if (e == ERR_OK) e = PassPlaneOk(second);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // The z part of the cross product gives the direction of the turn from first into second, and
  // both passes are offset to the side it selects. Nearly parallel tangents select no side, so no
  // fillet is made.
  const double c = Cross(t1, t2).z;
  if (std::fabs(c) < kPassParallel) return ErrorFail(ERR_FAILED, kSrc);
  const int32_t side = c > 0.0 ? 1 : 0;
  TraceListOwner o1, o2;
  e = PassOffsets(side, radius, tol, first, &o1.list);
  if (e == ERR_OK) e = PassOffsets(side, radius, tol, second, &o2.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (o1.list == nullptr || o2.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  ArrayOwner crossings;
  e = TraceCrossingArrayCreate(kRingCrossingReserve, kTraceCrossingGrowSmall, &crossings.array);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  TraceListNode_t* a = o1.list;
  // The offset of a pass can consist of several traces, so all pairs are intersected and the
  // crossings gathered in one array.
  do {
    TraceListNode_t* b = o2.list;
    do {
      e = TraceIntersect(a->trace, b->trace, crossings.array);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      b = TraceListNext(b);
    } while (b != o2.list);
    a = TraceListNext(a);
  } while (a != o1.list);
  const double slack = kFilletCentreShare * tol;
  for (int32_t i = 0; i < ArrayCount(crossings.array); ++i) {
    const auto* x = static_cast<const TraceCrossing_t*>(ArrayAt(crossings.array, i));
    const Vec3_t centre{x->first.x, x->first.y, x->first.z};
    Vec3_t q1{}, q2{};
    double d1 = kTraceFarDistance, d2 = kTraceFarDistance;
    TraceNearestPointXY(&centre, first, &q1, &d1, nullptr, nullptr, nullptr, nullptr, nullptr);
    TraceNearestPointXY(&centre, second, &q2, &d2, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A crossing of the offsets may lie closer to another part of a pass than the radius, so the
    // true distances are measured again. With radius 2 and tolerance 0.01 both must lie between
    // 1.995 and 2.005. The first crossing that passes is used.
    if (std::fabs(d1 - radius) > slack || std::fabs(d2 - radius) > slack) continue;
    Vec3_t at = centre;
    // The distances were measured in XY only, so the centre takes its height from the tangent
    // point on the first pass.
    at.z = q1.z;
    e = TraceArcCentreStartEnd(&at, &q1, &q2, out);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    return ERR_OK;
  }
  return ErrorFail(ERR_BAD_ARG, kSrc);
}

// Splits copies of the passes where the fillet touches them and picks the pieces that continue it
// smoothly. The input passes are not changed, but the fillet may be reversed. An output can be
// null on success, when no piece fits; PiecesComplete decides whether that is acceptable.
ErrorKind TraceRoundTrimToFillet(const Trace_t* first, const Trace_t* second, Trace_t* fillet, Trace_t** outFirst,
                                 Trace_t** outSecond) {
  if (outFirst == nullptr || outSecond == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *outFirst = nullptr;
  *outSecond = nullptr;
  if (first == nullptr || second == nullptr || fillet == nullptr || first->nodes == nullptr ||
      second->nodes == nullptr || RingCount(fillet) < 2)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t fs{}, fts{}, fe{}, fte{};
  ErrorKind e = TraceEndTangent(0, fillet, &fs, &fts);
  if (e == ERR_OK) e = TraceEndTangent(1, fillet, &fe, &fte);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // The fillet's start may touch either pass, so its distance to both decides which pass is split
  // at the start and which at the end.
  const int firstNearer = NearestXY(fs, first) <= NearestXY(fs, second) ? 1 : 0;
  const Trace_t* atStart = firstNearer != 0 ? first : second;
  const Trace_t* atEnd = firstNearer != 0 ? second : first;
  TraceListOwner startPieces, endPieces;
  e = SplitNearest(atStart, fs, &startPieces.list);
  if (e == ERR_OK) e = SplitNearest(atEnd, fe, &endPieces.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  TraceOwner a, b;
  // At its start the fillet needs a piece that arrives there, and at its end one that leaves from
  // there.
  a.trace = TakePiece(&startPieces.list, fs, fts, 1);
  b.trace = TakePiece(&endPieces.list, fe, fte, 0);
  Vec3_t p{}, t{};
  int reverse = 0;
  // The piece at the fillet's start settles the direction, and the other piece is asked only when
  // that one is missing. Without this step the path could run up to the joint and then jump to the
  // wrong end of the arc.
  if (a.trace != nullptr) {
    if (TraceEndTangent(1, a.trace, &p, &t) == ERR_OK && Dot(fts, t) < kTrimSameDirection) reverse = 1;
  } else if (b.trace != nullptr) {
    if (TraceEndTangent(0, b.trace, &p, &t) == ERR_OK && Dot(fte, t) < kTrimSameDirection) reverse = 1;
  }
  if (reverse != 0) RingReverse(fillet);
  *outFirst = a.Release();
  *outSecond = b.Release();
  return ERR_OK;
}

// Rebuilds the pass list of each group with fillets between neighbouring passes. The walk is not
// cyclic, so the last pass is not joined to the first. A pair that cannot be rounded keeps its
// passes unchanged and raises no error.
ErrorKind TraceRoundBetweenPasses(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                  TraceNestNode_t* region) {
  if (params == nullptr || params->enabled == 0 || region == nullptr || region->traceLists == nullptr)
    return ERR_OK;
  TraceListListNode_t* groups = region->traceLists;
  TraceListListNode_t* g = groups;
  do {
    TraceListNode_t* passes = g->traces;
    if (passes != nullptr) {
      TraceListOwner rebuilt;
      // Fixed before the walk starts, because it marks the end of a circular list.
      TraceListNode_t* last = TraceListPrev(passes);
      TraceListNode_t* p = passes;
      for (;;) {
        TraceListNode_t* next = p == last ? nullptr : TraceListNext(p);
        if (p->trace != nullptr) {
          Trace_t* fillet = nullptr;
          Trace_t* piece1 = nullptr;
          Trace_t* piece2 = nullptr;
          int rounded = 0;
          // The order of these calls matters: trimming needs the fillet, and the completeness
          // check needs both pieces. Any failure leaves the pair unrounded, and whatever was built
          // so far is destroyed below.
          if (next != nullptr && next->trace != nullptr &&
              TraceRoundFilletByOffsets(tol, p->trace, next->trace, params->radius, &fillet) == ERR_OK &&
              TraceRoundTrimToFillet(p->trace, next->trace, fillet, &piece1, &piece2) == ERR_OK &&
              PiecesComplete(p->trace, next->trace, fillet, piece1, piece2) != 0)
            rounded = 1;
          ErrorKind e = ERR_OK;
          if (rounded == 0) {
            RingDestroy(&fillet);
            RingDestroy(&piece1);
            RingDestroy(&piece2);
            e = AppendCoded(p->trace, p->segmentCode, p->entryKind, &rebuilt.list);
            // The trace now belongs to the rebuilt list, so the old node must let go of it before
            // the old list is freed.
            p->trace = nullptr;
          } else {
            RingDestroy(&p->trace);
            if (piece1 != nullptr) {
              e = AppendCoded(piece1, p->segmentCode, p->entryKind, &rebuilt.list);
              if (e != ERR_OK) RingDestroy(&piece1);
            }
            // The fillet takes the segment code of the pass before it, with entry kind 0.
            if (e == ERR_OK) e = AppendCoded(fillet, p->segmentCode, 0, &rebuilt.list);
            if (e != ERR_OK) RingDestroy(&fillet);
            // The next pass is replaced by its trimmed rest, so the following turn of the loop
            // fits its fillet to what is left. If nothing is left the trace is null, and that turn
            // is skipped.
            RingDestroy(&next->trace);
            next->trace = piece2;
            if (e == ERR_OK && next == last && next->trace != nullptr) {
              e = AppendCoded(next->trace, next->segmentCode, next->entryKind, &rebuilt.list);
              next->trace = nullptr;
            }
          }
          if (e != ERR_OK) return ErrorFail(e, kSrc);
        }
        if (next == nullptr) break;
        p = next;
      }
      // By now the old nodes no longer hold traces, since these were moved to the rebuilt list or
      // destroyed. Nodes that had no trace from the start disappear from the group here.
      TraceFreeList(&g->traces);
      g->traces = rebuilt.list;
      rebuilt.list = nullptr;
    }
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}

ErrorKind TraceRoundBetweenPassesList(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                      TraceNestNode_t* regions) {
  if (regions == nullptr) return ERR_OK;
  TraceNestNode_t* r = regions;
  do {
    ErrorKind e = TraceRoundBetweenPasses(monitor, tol, params, r);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    r = TraceNestNext(r);
  } while (r != regions);
  return ERR_OK;
}

// Offsets the source inwards by the radius and the result back outwards, which rounds corners and
// removes places too narrow for the radius. With radius 2 a neck 3 wide disappears and the source
// may fall into several traces. Results are appended to list; if nothing survives, the list stays
// as it was and the call succeeds.
ErrorKind TraceRoundOpen(double tol, double radius, const Trace_t* source, Array_t* crossings,
                         TraceListNode_t** list) {
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayOwner own;
  Array_t* work = nullptr;
  ErrorKind e = WorkCrossings(crossings, &own, &work);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  TraceListOwner inner, outer, kept;
  e = TraceOffsetTrace(1, radius, tol, nullptr, source, &inner.list);
  if (e == ERR_OK && inner.list != nullptr) e = TraceOffsetList(0, radius, tol, nullptr, inner.list, &outer.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (outer.list == nullptr) return ERR_OK;
  // Crossings between the outer traces decide whether they are cut.
  int anyCrossing = 0;
  TraceListNode_t* n = outer.list;
  do {
    e = TraceIntersectList(n->trace, outer.list, work);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (ArrayCount(work) > 0) anyCrossing = 1;
    n = TraceListNext(n);
  } while (n != outer.list && anyCrossing == 0);
  // Outer traces that do not cross are already the result and skip the splitting and filtering.
  if (anyCrossing == 0) {
    e = MoveAll(&outer.list, list);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    return ERR_OK;
  }
  n = outer.list;
  do {
    TraceListOwner pieces;
    e = TraceIntersectList(n->trace, outer.list, work);
    if (e == ERR_OK && ArrayCount(work) > 0) {
      e = TraceSplitAtCrossings(work, n->trace, &pieces.list);
    } else if (e == ERR_OK) {
      // A trace without crossings is copied whole, because the walk still needs the original in
      // the outer list for the remaining traces.
      Trace_t* copy = nullptr;
      e = TraceCopy(n->trace, &copy);
      if (e == ERR_OK) e = TraceListAppend(copy, &pieces.list);
    }
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    while (pieces.list != nullptr) {
      TraceListNode_t* piece = nullptr;
      e = BsListPopFirst(reinterpret_cast<BsListNode_t**>(&pieces.list), reinterpret_cast<BsListNode_t**>(&piece));
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      int32_t ok = 0;
      // Where outer traces overlap, the parts inside the overlap lie closer than the radius to
      // some inner trace. Testing the pieces against the inner traces therefore leaves the outline
      // of the union. A node without a trace keeps ok at 0 and is dropped.
      e = piece->trace == nullptr ? ERR_OK
                                  : ClearOfAll(radius, kRingOpenClearTols * tol, inner.list, piece->trace, &ok);
      if (e == ERR_OK && ok != 0) {
        e = BsListAppend(piece, reinterpret_cast<BsListNode_t**>(&kept.list));
      } else {
        TraceFreeList(&piece);
      }
      if (e != ERR_OK) return ErrorFail(e, kSrc);
    }
    n = TraceListNext(n);
  } while (n != outer.list);
  // The surviving pieces are loose segments between crossings and have to be joined into outlines
  // again before they are handed over.
  e = ChainAndDrop(tol, 1, &kept.list);
  if (e == ERR_OK) e = MoveAll(&kept.list, list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

// Tries to join the traces in list into one by growing them by the radius, taking the outline of
// the union and shrinking it back. Traces less than twice the radius apart grow into each other:
// with radius 2, gaps under 4 can close. The input list is consumed, and it comes back empty when
// no single result is found or on an error.
ErrorKind TraceRoundBridge(double tol, double radius, const Trace_t* source, Array_t* crossings,
                           TraceListNode_t** list) {
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner inputs, grown;
  inputs.list = *list;
  *list = nullptr;
  if (inputs.list == nullptr) return ERR_OK;
  // The inputs are kept beside the grown traces, because the clearance test and the fallback to
  // TraceRoundMerge both need them in their original size.
  ErrorKind e = TraceOffsetList(0, radius, tol, nullptr, inputs.list, &grown.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (grown.list == nullptr) return ERR_OK;
  TraceListNode_t* n = grown.list;
  do {
    ClearFlags(n->trace);
    n = TraceListNext(n);
  } while (n != grown.list);
  e = TraceListSplitAtCrossings(&grown.list);
  if (e == ERR_OK) e = ChainAndDrop(tol, 1, &grown.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  TraceListOwner kept;
  while (grown.list != nullptr) {
    TraceListNode_t* piece = nullptr;
    e = BsListPopFirst(reinterpret_cast<BsListNode_t**>(&grown.list), reinterpret_cast<BsListNode_t**>(&piece));
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    int32_t ok = 0;
    e = piece->trace == nullptr ? ERR_OK
                                : ClearOfAll(radius, kRingBridgeClearTols * tol, inputs.list, piece->trace, &ok);
    if (e == ERR_OK && ok != 0) {
      e = BsListAppend(piece, reinterpret_cast<BsListNode_t**>(&kept.list));
    } else {
      TraceFreeList(&piece);
    }
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  const int32_t count = ListCount(kept.list);
  if (count == 0) return ERR_OK;
  // One outline means the traces have joined. It is shrunk back by the radius, and it counts as a
  // result only if it stays in one piece.
  if (count == 1) {
    TraceListOwner back;
    e = TraceOffsetTrace(1, radius, tol, nullptr, kept.list->trace, &back.list);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (ListCount(back.list) == 1) {
      *list = back.list;
      back.list = nullptr;
    }
    return ERR_OK;
  }
  // Several outlines are left, so growing did not join the traces. The merge instead uses the
  // source's own course to connect them.
  e = TraceRoundMerge(tol, source, crossings, &inputs.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  *list = inputs.list;
  inputs.list = nullptr;
  return ERR_OK;
}

// Connects the traces in list along the source: parts of the source that run between different
// traces are kept and chained with the traces themselves. The list is consumed and gets one closed
// trace, or stays empty if the source crosses none of the traces or there is not exactly one
// closed result.
ErrorKind TraceRoundMerge(double tol, const Trace_t* source, Array_t* crossings, TraceListNode_t** list) {
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner inputs, grown;
  inputs.list = *list;
  *list = nullptr;
  if (inputs.list == nullptr) return ERR_OK;
  // The small growth makes the traces cross the source properly where they would otherwise just
  // touch or coincide with it. At a tolerance of 0.01 it is 0.02.
  const double grow = kRingMergeGrowTols * tol;
  ErrorKind e = TraceOffsetList(0, grow, tol, nullptr, inputs.list, &grown.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (grown.list == nullptr) return ERR_OK;
  ArrayOwner own;
  Array_t* work = nullptr;
  e = WorkCrossings(crossings, &own, &work);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  TraceOwner copy;
  e = TraceCopy(source, &copy.trace);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // Which grown trace each crossing belongs to, by its second position.
  TraceListNode_t* n = grown.list;
  do {
    // The trace to be split stands first in the call, since the split below uses this array on the
    // copy. The second position identifies the grown trace.
    e = TraceIntersect(copy.trace, n->trace, work);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    n = TraceListNext(n);
  } while (n != grown.list);
  if (ArrayCount(work) == 0) return ERR_OK;
  TraceListOwner pieces, all;
  e = TraceSplitAtCrossings(work, copy.trace, &pieces.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // A piece of the source whose ends both lie on crossings with one grown
  // trace runs inside that trace's neighbourhood: dropped.
  while (pieces.list != nullptr) {
    TraceListNode_t* piece = nullptr;
    e = BsListPopFirst(reinterpret_cast<BsListNode_t**>(&pieces.list), reinterpret_cast<BsListNode_t**>(&piece));
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    int drop = 0;
    Vec3_t ps{}, ts{}, pe{}, te{};
    if (piece->trace != nullptr && TraceEndTangent(0, piece->trace, &ps, &ts) == ERR_OK &&
        TraceEndTangent(1, piece->trace, &pe, &te) == ERR_OK) {
      // Both ends must lie on crossings with the same grown trace. A piece that starts on one
      // trace and ends on another is a connection between them and has to stay. The test reads the
      // crossings collected above, so that array must not be cleared before this loop is done.
      for (TraceListNode_t* gnode = grown.list; drop == 0;) {
        int atStart = 0, atEnd = 0;
        for (int32_t i = 0; i < ArrayCount(work); ++i) {
          const auto* x = static_cast<const TraceCrossing_t*>(ArrayAt(work, i));
          if (x->second.trace != gnode->trace) continue;
          const Vec3_t at{x->first.x, x->first.y, x->first.z};
          if (Length(Sub(at, ps)) <= kTrimSamePoint) atStart = 1;
          if (Length(Sub(at, pe)) <= kTrimSamePoint) atEnd = 1;
        }
        drop = atStart & atEnd;
        gnode = TraceListNext(gnode);
        if (gnode == grown.list) break;
      }
    }
    if (drop == 0) {
      e = BsListAppend(piece, reinterpret_cast<BsListNode_t**>(&all.list));
    } else {
      TraceFreeList(&piece);
    }
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  n = grown.list;
  do {
    // The earlier crossings belong to the copy and are no longer needed. The argument order is
    // swapped this time because the grown trace is the one to be split.
    ArrayClear(work);
    e = TraceIntersect(n->trace, copy.trace, work);
    if (e == ERR_OK && ArrayCount(work) > 0) {
      e = TraceSplitAtCrossings(work, n->trace, &all.list);
    } else if (e == ERR_OK) {
      Trace_t* t = nullptr;
      e = TraceCopy(n->trace, &t);
      if (e == ERR_OK) e = TraceListAppend(t, &all.list);
    }
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    n = TraceListNext(n);
  } while (n != grown.list);
  // Chains without the left-most rule used by the other two ring stages.
  e = ChainAndDrop(tol, 0, &all.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  TraceListOwner closed;
  while (all.list != nullptr) {
    TraceListNode_t* t = nullptr;
    e = BsListPopFirst(reinterpret_cast<BsListNode_t**>(&all.list), reinterpret_cast<BsListNode_t**>(&t));
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    // Open chains are leftovers that did not find a partner and cannot serve as a ring.
    if (t->trace != nullptr && TraceIsClosedXY(t->trace) != 0) {
      e = BsListAppend(t, reinterpret_cast<BsListNode_t**>(&closed.list));
    } else {
      TraceFreeList(&t);
    }
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  if (ListCount(closed.list) != 1) return ERR_OK;
  TraceListOwner back;
  e = TraceOffsetTrace(1, grow, tol, nullptr, closed.list->trace, &back.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // The growth is undone if that gives exactly one trace; otherwise the slightly larger outline is
  // returned, which is off by two tolerances.
  if (ListCount(back.list) == 1) {
    *list = back.list;
    back.list = nullptr;
  } else {
    *list = closed.list;
    closed.list = nullptr;
  }
  return ERR_OK;
}

// Rounds the traces in list in place, first with TraceRoundOpen and, if that splits a trace, with
// TraceRoundBridge. A trace is replaced only by a single result; otherwise it stays as it was. The
// number of nodes and their order are unchanged on success.
ErrorKind TraceRoundRing(double tol, double radius, Array_t* crossings, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  if (std::isnan(radius) || !(tol >= 0.0) || !std::isfinite(tol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  // A radius below the chord tolerance has no visible effect and is accepted without doing
  // anything. This includes zero and negative values.
  if (radius < chord) return ERR_OK;
  if (!std::isfinite(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Counted before the loop, since nodes are taken from the front and put back at the end. After
  // exactly that many turns each node has been handled once and the order is restored.
  const int32_t count = ListCount(*list);
  for (int32_t i = 0; i < count; ++i) {
    TraceListNode_t* node = nullptr;
    ErrorKind e = BsListPopFirst(reinterpret_cast<BsListNode_t**>(list), reinterpret_cast<BsListNode_t**>(&node));
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    TraceListOwner result;
    if (node->trace != nullptr) {
      e = TraceRoundOpen(tol, radius, node->trace, crossings, &result.list);
      if (e == ERR_OK && ListCount(result.list) > 1)
        e = TraceRoundBridge(tol, radius, node->trace, crossings, &result.list);
      if (e == ERR_OK && ListCount(result.list) == 1 && result.list->trace != nullptr) {
        // Swapping hands the old trace to the result list, which frees it at the end of the turn.
        Trace_t* old = node->trace;
        node->trace = result.list->trace;
        result.list->trace = old;
      }
    }
    // The node goes back before the rounding error is examined, so a failed trace is not lost from
    // the caller's list.
    const ErrorKind back = BsListAppend(node, reinterpret_cast<BsListNode_t**>(list));
    if (back != ERR_OK) {
      TraceFreeList(&node);
      return ErrorFail(back, kSrc);
    }
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  return ERR_OK;
}

namespace {

// The boundary traces link smoothing keeps clear of.
ErrorKind LinkBoundary(int32_t mode, const TraceNestNode_t* region, TraceListNode_t** out) {
  *out = nullptr;
  if (mode == 2) return region->traceList == nullptr ? ERR_OK : TraceListCopy(region->traceList, out);
  if (mode != 0 && mode != 1) return ERR_OK;
  std::vector<const Trace_t*> traces;
  if (region->boundary != nullptr) traces.push_back(region->boundary);
  if (region->children != nullptr) {
    const TraceNestNode_t* c = region->children;
    do {
      if (c->boundary != nullptr) traces.push_back(c->boundary);
      c = TraceNestNext(c);
    } while (c != region->children);
  }
  for (const Trace_t* t : traces) {
    ErrorKind e = ERR_OK;
    if (mode == 0) {
      Trace_t* copy = nullptr;
      e = TraceCopy(t, &copy);
      if (e == ERR_OK) e = TraceListAppend(copy, out);
    } else {
      int32_t whole = 0;
      e = TahSplitBoundaryByKind(t, out, &whole);
    }
    if (e != ERR_OK) {
      TraceFreeList(out);
      return e;
    }
  }
  return ERR_OK;
}

int CrossesBoundary(const Trace_t* link, const TraceListNode_t* boundary) {
  if (boundary == nullptr) return 0;
  const TraceListNode_t* b = boundary;
  do {
    int32_t cross = 0;
    if (b->trace != nullptr && TracesCrossAwayFromEnds(kLinkCrossFraction, link, b->trace, &cross) == ERR_OK &&
        cross != 0)
      return 1;
    b = TraceListNext(b);
  } while (b != boundary);
  return 0;
}

Vec3_t UnitOf(const Vec3_t& v) {
  Vec3_t u = v;
  VecUnitize(&u);
  return u;
}

}  // namespace

// Replaces a straight link by arcs that leave along the end tangent of previous and arrive along
// the start tangent of next. The shape depends on the dot product of those tangents. The input
// link is not changed. A null out with ERR_OK means the link could not be considered, and an
// unsuitable length gives back a plain copy.
ErrorKind TraceRoundLink(double maxLength, const Trace_t* previous, const Trace_t* next, const Trace_t* link,
                         Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (previous == nullptr || next == nullptr || link == nullptr || RingCount(link) != 2) return ERR_OK;
  Vec3_t end1{}, t1{}, start2{}, t2{};
  if (TraceEndTangent(1, previous, &end1, &t1) != ERR_OK || TraceEndTangent(0, next, &start2, &t2) != ERR_OK)
    return ERR_OK;
  TraceOwner copy;
  ErrorKind e = TraceCopy(link, &copy.trace);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  RingNode_t* n0 = RingFirstNode(copy.trace);
  const Vec3_t p0 = Pos(n0), p1 = Pos(RingLastNode(copy.trace));
  const Vec3_t m = Scale(Add(p0, p1), 0.5);
  const double l = DistXY(p0, p1);
  // The negated comparison also sends a NaN length to the plain copy.
  if (l / 2 < kLinkMinHalf || !(l <= maxLength)) {
    *out = copy.Release();
    return ERR_OK;
  }
  const double d = Dot(t1, t2);
  std::vector<TraceVertex_t> added;
  // Both passes run the same way, so the link becomes an S of two half circles that meet at its
  // middle. From (0,0) to (4,0) with t1 = (0,1) the arc points are (1,1) and (3,-1), with (2,0)
  // between them.
  if (d > 0.0) {
    Vec3_t n{-(p1.y - p0.y) / l, (p1.x - p0.x) / l, 0.0};
    // Turns the normal to the side the previous pass is heading, so that the first half circle
    // continues its motion.
    if (Dot(t1, n) < 0.0) n = Scale(n, -1.0);
    Vec3_t a1 = Add(Scale(Add(p0, m), 0.5), Scale(n, l / 4));
    a1.z = (p0.z + m.z) / 2;
    Vec3_t a2 = Sub(Scale(Add(m, p1), 0.5), Scale(n, l / 4));
    a2.z = (p1.z + m.z) / 2;
    added = {MakeVertex(a1, TRACE_VF_ARC), MakeVertex(m, 0), MakeVertex(a2, TRACE_VF_ARC)};
  } else if (d >= -kLinkRightAngle) {
    const double h = l / 4, f = l / 2;
    if (h >= kLinkMinHalf) {
      const Vec3_t k1 = Sub(p0, Scale(t2, h));
      const Vec3_t e1 = Add(k1, Scale(t1, h));
      const Vec3_t k2 = Add(e1, Scale(t1, h));
      const Vec3_t e2 = Sub(k2, Scale(t2, h));
      const Vec3_t k3 = Add(p1, Scale(t1, f));
      const Vec3_t w = UnitOf(Add(t1, t2));
      added = {MakeVertex(Add(k1, Scale(w, h)), TRACE_VF_ARC), MakeVertex(e1, 0),
               MakeVertex(Sub(k2, Scale(w, h)), TRACE_VF_ARC), MakeVertex(e2, 0),
               MakeVertex(Add(k3, Scale(UnitOf(Sub(e2, p1)), f)), TRACE_VF_ARC)};
    }
  } else {
    // The passes run in opposite directions, so one half circle over the link is enough. From
    // (0,0) to (4,0) with t1 = (0,1) the arc point is (2,2).
    const Vec3_t a = Add(m, Scale(t1, l / 2));
    const Vec3_t k = Cross(Sub(a, p0), Sub(p1, p0));
    // If the tangent runs along the link, the three points lie on one line and define no arc, so
    // the link stays straight.
    if (Length(k) > kTraceRoundSamePoint) added = {MakeVertex(a, TRACE_VF_ARC)};
  }
  // Each vertex goes in after the previous one, which keeps their order and leaves the link's own
  // end points first and last.
  RingNode_t* at = n0;
  for (const TraceVertex_t& v : added) {
    e = TraceInsertVertexAfter(at, copy.trace, &v);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    at = RingNodeNext(at);
  }
  *out = copy.Release();
  return ERR_OK;
}

// Smooths the two-vertex transition links in the region's pass groups and leaves all other
// segments alone. The children of the region only contribute boundaries; their own groups are not
// visited. A link that cannot be smoothed, or whose smooth form crosses the boundary, stays
// straight.
ErrorKind TraceRoundRegionTree(CProgressMonitor* monitor, int32_t boundaryMode, double spacing,
                               TraceNestNode_t* region) {
  if (region == nullptr || region->traceLists == nullptr) return ERR_OK;
  if (std::isnan(spacing)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner boundary;
  ErrorKind e = LinkBoundary(boundaryMode, region, &boundary.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // Only short links between neighbouring passes are smoothed: at a spacing of 2 the limit is 3.
  const double maxLength = kLinkMaxSpacings * spacing;
  TraceListListNode_t* groups = region->traceLists;
  TraceListListNode_t* g = groups;
  do {
    TraceListNode_t* passes = g->traces;
    if (passes != nullptr) {
      TraceListNode_t* p = passes;
      do {
        // The list is circular, so the first and last nodes would find each other as neighbours.
        // They are left out because a link needs a real pass on both sides.
        const int inside = p != passes && TraceListNext(p) != passes;
        if (inside && p->segmentCode == PATH_SEG_TRANSITION && p->trace != nullptr && RingCount(p->trace) == 2) {
          Trace_t* smooth = nullptr;
          if (TraceRoundLink(maxLength, TraceListPrev(p)->trace, TraceListNext(p)->trace, p->trace, &smooth) ==
                  ERR_OK &&
              smooth != nullptr && CrossesBoundary(smooth, boundary.list) == 0) {
            RingDestroy(&p->trace);
            p->trace = smooth;
          } else {
            RingDestroy(&smooth);
          }
        }
        p = TraceListNext(p);
      } while (p != passes);
    }
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != groups);
  return ERR_OK;
}
