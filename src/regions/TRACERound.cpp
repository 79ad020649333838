// Corner rounding of traces and pass lists.
#include "regions/TRACERound.h"

#include <cmath>
#include <cstring>

#include "base/cvX.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "trace/VRONI/traceOffset.h"

namespace {

const char kSrc[] = "src/TRACERound";

// A fillet whose tangent points lie closer than this many tolerances in XY
// is not made.
constexpr double kMinFilletTols = 3.0;
// The reduced minimum radius of pass rounding: radius / this.
constexpr double kWithinPassesMinDivisor = 5.0;
// Radii this close count as equal when choosing the minimum radius.
constexpr double kSameRadius = 1e-6;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3_t Scale(const Vec3_t& a, double s) { return Vec3_t{a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }
Vec3_t Pos(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }

RingNode_t* Distinct(RingNode_t* node, int forward, Vec3_t* direction, double* length) {
  if (node == nullptr) return nullptr;
  const Vec3_t p = Pos(node);
  for (RingNode_t* n = forward != 0 ? RingNodeNext(node) : RingNodePrev(node); n != nullptr && n != node;
       n = forward != 0 ? RingNodeNext(n) : RingNodePrev(n)) {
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
  Vec3_t t1, mid, t2;
  double g;
};

// The corner at b between legs a..b (direction u1, length l1) and b..c (u2,
// l2): 1 with the fillet when it can be made, 0 when the corner stays.
int CornerFillet(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& u1, double l1, const Vec3_t& u2,
                 double l2, double radius, const double* minRadius, double minAngle, double maxAngle, Fillet* out) {
  const Vec3_t k = Cross(u1, u2);
  if (std::fabs(k.x) > kTraceRoundLevelLegs || std::fabs(k.y) > kTraceRoundLevelLegs) return 0;
  const Vec3_t back = Scale(u1, -1.0);
  double angle = 0.0;
  if (VecAngleBetween(&back, &u2, nullptr, &angle) != ERR_OK) return 0;
  if (!(angle >= minAngle && angle <= maxAngle)) return 0;
  Vec3_t n1{-u1.y, u1.x, 0.0};
  if (k.z < 0.0) n1 = Scale(n1, -1.0);
  Vec3_t n2{-u2.y, u2.x, 0.0};
  if (Dot(n2, u1) > 0.0) n2 = Scale(n2, -1.0);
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
    const int firstShorter = l2 > l1 ? 1 : 0;
    const Vec3_t far = firstShorter != 0 ? a : c;
    const Vec3_t nf = firstShorter != 0 ? n1 : n2;
    Vec3_t bis = Scale(Sub(u2, u1), 0.5);
    bis.z = 0.0;
    if (VecUnitize(&bis) <= 0.0) return 0;
    const Vec3_t farEnd = Add(far, nf), bisEnd = Add(b, bis);
    state = CVX_NONE;
    if (CvXLineLine(&far, &farEnd, &b, &bisEnd, &x, &t, &u, &x2, &tt, &uu, &state) != ERR_OK) return 0;
    if (state != CVX_MEET && state != CVX_OUTSIDE) return 0;
    centre = x;
    g = DistXY(far, centre);
    if (!(g > *minRadius)) return 0;
  } else {
    if (state != CVX_OUTSIDE) return 0;
    centre = x;
  }
  Vec3_t w = Scale(Add(n1, n2), -0.5);
  if (VecUnitize(&w) <= 0.0) return 0;
  out->t1 = Sub(centre, Scale(n1, g));
  out->t2 = Sub(centre, Scale(n2, g));
  out->mid = Add(centre, Scale(w, g));
  out->t1.z = out->t2.z = out->mid.z = b.z;
  out->g = g;
  return std::isfinite(out->t1.x + out->t1.y + out->t2.x + out->t2.y + out->mid.x + out->mid.y) ? 1 : 0;
}

TraceVertex_t MakeVertex(const Vec3_t& p, int32_t flags) {
  TraceVertex_t v;
  std::memset(&v, 0, sizeof v);
  v.flags = flags;
  TraceVertexSetPos(&v, p);
  return v;
}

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

ErrorKind TraceRoundCorners(double tol, double radius, const double* minRadius, double minAngle, double maxAngle,
                            Trace_t* trace) {
  if (trace == nullptr || RingCount(trace) <= 2) return ERR_OK;
  if (NumbersOk(radius, minRadius, minAngle, maxAngle) == 0 || std::isnan(tol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* last = RingLastNode(trace);
  RingNode_t* a = RingFirstNode(trace);
  while (a != last) {
    Vec3_t u1{}, u2{};
    double l1 = 0, l2 = 0;
    RingNode_t* b = TraceNextDistinctNode(a, &u1, &l1);
    RingNode_t* c = b == nullptr ? nullptr : TraceNextDistinctNode(b, &u2, &l2);
    if (c == nullptr) break;
    int passesLast = 0;
    for (RingNode_t* n = RingNodeNext(a); n != c; n = RingNodeNext(n))
      if (n == last) passesLast = 1;
    if (passesLast != 0) break;
    Fillet f{};
    const int arcs = TraceVertexIsArc(TraceNodeVertex(a)) | TraceVertexIsArc(TraceNodeVertex(b)) |
                     TraceVertexIsArc(TraceNodeVertex(c));
    if (arcs != 0 ||
        CornerFillet(Pos(a), Pos(b), Pos(c), u1, l1, u2, l2, radius, minRadius, minAngle, maxAngle, &f) == 0 ||
        DistXY(f.t1, f.t2) < kMinFilletTols * tol) {
      a = b;
      continue;
    }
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
    a = RingNodeNext(RingNodeNext(RingNodeNext(a)));
  }
  return ERR_OK;
}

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
        if (p->segmentCode == PATH_SEG_CUT && p->trace != nullptr) {
          ErrorKind e =
              TraceRoundCorners(tol, params->radius, &minRadius, params->minAngle, params->maxAngle, p->trace);
          if (e != ERR_OK) return ErrorFail(e, kSrc);
        }
        p = TraceListNext(p);
      } while (p != passes);
    }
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
