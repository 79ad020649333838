// Lead moves of 2-axis toolpaths: the record from the operation's block and
// the approach, entry, exit and departure moves of pass groups.
#include "strategies/PathEntryExit.h"

#include <cmath>
#include <vector>

#include "base/tol.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEProfile.h"
#include "regions/TRACEUncutEntry.h"
#include "trace/traceArcFit.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"

namespace {

const char kSrc[] = "src/PathEntryExit";

// Lengths, angles and gaps within this count as zero.
constexpr double kLeadTol = 1e-6;
// A ramp needs a sine of its angle above this, and an angle above it (radians)
// for a ramp along the path.
constexpr double kRampMinSine = 0.001;
constexpr double kRampMinAngle = 0.001;
// Below this the z component of a turn counts as negative.
constexpr double kTurnTol = 1e-14;
// Probe distance of the side tests.
constexpr double kProbeStep = 0.001;
// A lead that does not keep the clearance is tried again at half its
// length or radius, this many times in all: on a concave contour a shorter
// lead turns away from the next tooth in time. Then it is turned (a line
// along the wall's normal, as long as the lead), else left out.
constexpr int kLeadShrinks = 3;

double Rad(double degrees) { return AngleDegToRad(degrees); }

double ChordTol() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3_t Mul(double s, const Vec3_t& a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Norm(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
Vec3_t Unit(const Vec3_t& a) {
  const double n = Norm(a);
  return n > 0 ? Mul(1.0 / n, a) : Vec3_t{0, 0, 0};
}
Vec3_t LeftNormal(const Vec3_t& t) { return {-t.y, t.x, 0}; }
// v turned about the unit axis u by the angle (radians, right hand).
Vec3_t Turn(const Vec3_t& v, const Vec3_t& u, double angle) {
  Vec3_t out{};
  VecRotate(&v, &u, angle, &out);
  return out;
}

bool AllFinite(const EntryExit_t* r) {
  const double v[] = {r->plungeHeight,  r->rampLength,    r->rampAngle,     r->rampHeight,    r->helixRadius,
                      r->leadInRadius,  r->leadInLength,  r->leadInAngle,   r->approachHeight, r->approachAngle,
                      r->approachLength, r->leadOutLength, r->leadOutAngle, r->leadOutRadius,  r->departAngle,
                      r->departLength,  r->departHeight,  r->overlap,       r->leadInLift,    r->leadOutLift};
  for (double x : v) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The call's fixed inputs.
struct LeadCall {
  double tolerance;
  int32_t* firstEntry;
  int32_t type;
  int32_t direction;
  int32_t side;
  int32_t compensation;
  int32_t check;
  double top;
  const EntryExit_t* r;
  const TraceListNode_t* boundaries;
  double clearance;
  TraceNestNode_t* node;
  bool rampMade = false;  // a ramp was made by this call
  // Exits alone on the last level: the levels above swept only the passes,
  // so a lead-out may go no farther from the walls than the passes keep
  // (passReach, below 0 while not measured).
  bool withinPasses = false;
  double passReach = -1.0;
  // The radius the tool sweeps about the passes' points, and the passes
  // (measured with passReach; none while the radius is 0).
  double passRadius = 0.0;
  std::vector<const Trace_t*> passes{};
  Vec3_t rampEnd{0, 0, 0};  // end of the last ramp path of the call
};

struct Frame {
  bool set = false;
  Vec3_t p{0, 0, 0}, t{0, 0, 0}, n{0, 0, 0}, u{0, 0, 0};
};

bool OneOf(int32_t v, std::initializer_list<int32_t> list) {
  for (int32_t x : list) {
    if (x == v) return true;
  }
  return false;
}

// The nearest boundary point (XY) to p: the node's boundary, else the
// nearest of the list; null when there is none.
const Trace_t* NearestWall(const LeadCall& c, const Vec3_t& p, Vec3_t* q, double* dist) {
  *dist = kTraceFarDistance;
  if (c.node != nullptr && c.node->boundary != nullptr && c.node->boundary->nodes != nullptr) {
    TraceNearestPointXY(&p, c.node->boundary, q, dist, nullptr, nullptr, nullptr, nullptr, nullptr);
    return c.node->boundary;
  }
  const Trace_t* best = nullptr;
  if (c.boundaries == nullptr) return nullptr;
  const TraceListNode_t* b = c.boundaries;
  do {
    if (b->trace != nullptr && b->trace->nodes != nullptr) {
      Vec3_t qq{};
      double d = kTraceFarDistance;
      TraceNearestPointXY(&p, b->trace, &qq, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (d < *dist) {
        *dist = d;
        *q = qq;
        best = b->trace;
      }
    }
    b = TraceListNext(b);
  } while (b != c.boundaries);
  return best;
}

// Left normal of the wall's tangent at its point nearest q.
Vec3_t WallNormalAt(const Trace_t* wall, const Vec3_t& q) {
  Vec3_t near{};
  double d = 0, param = 0;
  TraceVertex_t *v0 = nullptr, *v1 = nullptr;
  TraceNearestPointXY(&q, wall, &near, &d, &param, &v0, &v1, nullptr, nullptr);
  if (v0 == nullptr || v1 == nullptr) return {0, 0, 0};
  return Unit(LeftNormal(Unit(Vec3_t{v1->x - v0->x, v1->y - v0->y, 0})));
}

// The lead frame at the start (atEnd false) or the end of the trace.
Frame LeadFrame(const LeadCall& c, const Trace_t* trace, bool atEnd) {
  Frame f;
  Vec3_t p{}, t{};
  if (TraceEndTangent(atEnd ? 1 : 0, trace, &p, &t) != ERR_OK) return f;
  if (atEnd) t = Mul(-1, t);
  t.z = 0;
  if (Norm(t) < kLeadTol) return f;
  f.p = p;
  f.t = Unit(t);
  f.n = LeftNormal(f.t);
  Vec3_t q{};
  double dist = 0;
  const Trace_t* wall = NearestWall(c, p, &q, &dist);
  if (wall != nullptr) {
    if (dist >= kLeadTol) {
      f.n = Unit(Vec3_t{p.x - q.x, p.y - q.y, 0});
    } else if (OneOf(c.type, {kEntryExitProfile, kEntryExitChamferProfile, kEntryExitRoundProfile,
                              kEntryExitProfileCurves}) ||
               wall != c.node->boundary) {
      const Vec3_t n = WallNormalAt(wall, q);
      if (Norm(n) > 0) f.n = n;
    } else if (TraceIsClosedXY(wall) && (c.type == kEntryExitFace || c.type == kEntryExitPocket)) {
      const Vec3_t probe = Add(q, Mul(kProbeStep, f.n));
      int32_t state = TRACE_NEST_OUTSIDE;
      TraceContainsPoint(&probe, wall, &state);
      const bool inside = state == TRACE_NEST_INSIDE;
      if ((inside && c.type == kEntryExitFace) || (!inside && c.type == kEntryExitPocket))
        f.n = Mul(-1, f.n);
    }
  }
  f.u = Unit(Cross(f.t, f.n));
  f.set = true;
  return f;
}

// 1 when the move comes nearer the wall than the clearance anywhere along
// it (less kTraceProfileClearTol): a lead that leaves the pass tangentially
// beside the next tooth of a concave contour keeps the clearance at its
// middle and end and still marks the part in between.
bool TooNearAlong(double clearance, const Trace_t* move, const Trace_t* wall) {
  const double reach = clearance - kTraceProfileClearTol;
  if (!(reach > kTraceProfileClearTol)) return false;
  int32_t touch = 0;
  return TracesTouchWithin(reach, move, wall, &touch) == ERR_OK && touch != 0;
}

// 1 when the move violates the clearance against a closed-off boundary.
bool Violates(const LeadCall& c, const Trace_t* move) {
  if (c.check == 0 || c.boundaries == nullptr) return false;
  const TraceListNode_t* b = c.boundaries;
  do {
    const Trace_t* w = b->trace;
    bool open = false;
    if (w != nullptr && w->nodes != nullptr) {
      RingNode_t* n = w->nodes;
      do {
        if ((TraceNodeVertex(n)->flags & TRACE_VF_KIND2) != 0) open = true;
        n = RingNodeNext(n);
      } while (!open && n != w->nodes);
      if (!open && (TraceProfileIsAboveTrace(c.clearance, move, w) == 1 || TooNearAlong(c.clearance, move, w)))
        return true;
    }
    b = TraceListNext(b);
  } while (b != c.boundaries);
  return false;
}

bool ViolatesReversed(const LeadCall& c, const Trace_t* move, ErrorKind* rc) {
  if (c.check == 0) return false;
  TraceOwner back;
  *rc = TraceCopy(move, &back.trace);
  if (*rc != ERR_OK) return false;
  RingReverse(back.trace);
  return Violates(c, back.trace);
}

ErrorKind PolyTrace(const std::vector<Vec3_t>& pts, Trace_t** out) {
  *out = nullptr;
  for (const Vec3_t& p : pts) {
    const ErrorKind rc = TraceAddPoint(&p, out);
    if (rc != ERR_OK) {
      RingDestroy(out);
      return rc;
    }
  }
  return ERR_OK;
}

// A quarter arc about the centre from a to b (both at the radius), as an
// arc, or as lines at the chord tolerance each raised by lift x (XY length
// from `from`) / arc length, where `from` is a (fromStart) or b.
ErrorKind QuarterArc(const Vec3_t& centre, const Vec3_t& a, const Vec3_t& b, double radius, double lift,
                     bool fromStart, Trace_t** out) {
  const Vec3_t ua = Unit(Sub(a, centre)), ub = Unit(Sub(b, centre));
  if (lift <= kLeadTol) {
    const Vec3_t mid = Add(centre, Mul(radius, Unit(Add(ua, ub))));
    return TraceArcCreate(&a, &mid, &b, out);
  }
  const double chord = std::max(ChordTol(), 1e-9);
  const double step = 2 * std::acos(std::max(-1.0, 1 - chord / std::max(radius, chord)));
  const int n = std::max(2, static_cast<int>(std::ceil((M_PI / 2) / std::max(step, 1e-6))));
  std::vector<Vec3_t> pts;
  for (int i = 0; i <= n; ++i) {
    const double s = static_cast<double>(i) / n, ang = s * M_PI / 2;
    Vec3_t p = Add(centre, Mul(radius, Add(Mul(std::cos(ang), ua), Mul(std::sin(ang), ub))));
    p.z += lift * (fromStart ? s : 1 - s);
    pts.push_back(p);
  }
  return PolyTrace(pts, out);
}

// A new node of the move put in front of the list (atFront) or behind it.
ErrorKind PutMove(bool atFront, Trace_t* move, int32_t code, int32_t entryKind, TraceListNode_t** list) {
  TraceListNode_t* n = nullptr;
  ErrorKind rc = TraceListNodeCreate(move, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  n->segmentCode = code;
  n->entryKind = entryKind;
  BsListNode_t* head = *list;
  rc = atFront ? BsListPrepend(n, &head) : BsListAppend(n, &head);
  *list = static_cast<TraceListNode_t*>(head);
  return rc;
}

ErrorKind Prepend(Trace_t* move, int32_t code, int32_t entryKind, TraceListNode_t** list) {
  return PutMove(true, move, code, entryKind, list);
}

ErrorKind Append(Trace_t* move, int32_t code, int32_t entryKind, TraceListNode_t** list) {
  return PutMove(false, move, code, entryKind, list);
}

bool Usable(const TraceListNode_t* n) {
  return n != nullptr && n->trace != nullptr && n->trace->nodes != nullptr && n->segmentCode != PATH_SEG_TRANSITION;
}

// The distance of p from the walls as NearestWall reads it; none (below 0)
// without a wall.
double WallDistance(const LeadCall& c, const Vec3_t& p) {
  Vec3_t q{};
  double d = 0.0;
  return NearestWall(c, p, &q, &d) == nullptr ? -1.0 : d;
}

// The node's cutting passes: every usable trace of its groups but leads.
std::vector<const Trace_t*> NodePasses(const LeadCall& c) {
  std::vector<const Trace_t*> out;
  if (c.node == nullptr || c.node->traceLists == nullptr) return out;
  const TraceListListNode_t* g = c.node->traceLists;
  do {
    const TraceListNode_t* t = g->traces;
    if (t != nullptr) {
      do {
        const bool lead = t->segmentCode == PATH_SEG_LEADIN || t->segmentCode == PATH_SEG_LEADIN_ARC ||
                          t->segmentCode == PATH_SEG_LEADOUT || t->segmentCode == PATH_SEG_LEADOUT_ARC;
        if (Usable(t) && !lead) out.push_back(t->trace);
        t = TraceListNext(t);
      } while (t != g->traces);
    }
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != c.node->traceLists);
  return out;
}

// The farthest the passes keep from the walls, read at their vertices (a
// pass round a convex corner keeps its distance along the arc); below 0 when
// there is no pass or no wall.
double PassReach(const LeadCall& c, const std::vector<const Trace_t*>& passes) {
  double reach = -1.0;
  for (const Trace_t* pass : passes) {
    const RingNode_t* n = pass->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      reach = std::max(reach, WallDistance(c, Vec3_t{v->x, v->y, v->z}));
      n = RingNodeNext(n);
    } while (n != pass->nodes);
  }
  return reach;
}

// Whether the point lies within the limit of a pass in XY. *hint: the
// index of the pass to ask first, set to the one that answered (the points
// of a disc mostly lie by the same pass).
bool NearPass(const LeadCall& c, const Vec3_t& x, double limit, size_t* hint) {
  const size_t count = c.passes.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t i = (*hint + k) % count;
    Vec3_t q{};
    double d = kTraceFarDistance;
    TraceNearestPointXY(&x, c.passes[i], &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d <= limit) {
      *hint = i;
      return true;
    }
  }
  return false;
}

// 1 when the tool's disc somewhere along the move reaches a point farther
// than its radius from every pass: stock the levels above left. Where a
// piece of the passes ends short (beside an island on the wall, a
// neighbour nearer than the tool), the band they swept ends in the discs of
// their last points with a cusp of stock between each two; a lead-out from
// one end across to the next keeps within the passes' distance from the
// walls and still takes the cusp down from the top. The disc is read at
// points an eighth of the radius apart along the move, on rings of a
// quarter, a half, three quarters and the whole radius (every 3 degrees
// on the outer ring, where a cusp shows first). A move that cannot be
// walked counts as one that leaves.
bool SweepsBeyondPasses(const LeadCall& c, const Trace_t* move) {
  const double r = c.passRadius;
  if (!(r > kLeadTol) || c.passes.empty()) return false;
  const double slack = std::max(ChordTol(), kLeadTol), limit = r + slack;
  Array_t* points = nullptr;
  if (TracePolylinePoints(ChordTol(), move, &points) != ERR_OK) {
    ArrayFree(points);
    return true;
  }
  std::vector<Vec3_t> pts;
  for (int i = 0; i < ArrayCount(points); ++i) pts.push_back(*static_cast<const Vec3_t*>(ArrayAt(points, i)));
  ArrayFree(points);
  constexpr double kRings[] = {0.25, 0.5, 0.75, 1.0};
  constexpr int kAround[] = {30, 60, 90, 120};
  size_t hint = 0;
  auto covered = [&](const Vec3_t& q) {
    // On a pass the disc lies within the band it swept.
    if (NearPass(c, q, slack, &hint)) return true;
    if (!NearPass(c, q, limit, &hint)) return false;
    for (int k = 0; k < 4; ++k) {
      for (int a = 0; a < kAround[k]; ++a) {
        const double angle = 2 * M_PI * a / kAround[k];
        const Vec3_t x{q.x + kRings[k] * r * std::cos(angle), q.y + kRings[k] * r * std::sin(angle), q.z};
        if (!NearPass(c, x, limit, &hint)) return false;
      }
    }
    return true;
  };
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0) {
      if (!covered(pts[0])) return true;
      continue;
    }
    const Vec3_t& a = pts[i - 1];
    const Vec3_t& b = pts[i];
    const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / (r / 8))));
    for (int k = 1; k <= steps; ++k) {
      if (!covered(Add(a, Mul(static_cast<double>(k) / steps, Sub(b, a))))) return true;
    }
  }
  return false;
}

// 1 when an exit alone on the last level leaves the band the passes swept:
// at its vertices or its middle the tool's centre is farther from the walls
// than any pass, and its edge cuts stock no level above took.
bool BeyondPasses(const LeadCall& c, const Trace_t* move) {
  if (!c.withinPasses || c.passReach < 0 || move == nullptr || move->nodes == nullptr) return false;
  const double limit = c.passReach + std::max(ChordTol(), kLeadTol);
  std::vector<Vec3_t> pts;
  const RingNode_t* n = move->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    pts.push_back(Vec3_t{v->x, v->y, v->z});
    n = RingNodeNext(n);
  } while (n != move->nodes);
  Vec3_t mid{};
  if (TraceMiddlePoint(move, &mid) == ERR_OK) pts.push_back(mid);
  for (const Vec3_t& p : pts) {
    if (WallDistance(c, p) > limit) return true;
  }
  return SweepsBeyondPasses(c, move);
}

// 1 when a lead-out or departure may not go in: it does not keep the
// clearance, or it leaves the passes' band (BeyondPasses).
bool RefusedExit(const LeadCall& c, const Trace_t* move) { return Violates(c, move) || BeyondPasses(c, move); }

// The ramp into the group (kinds 2 to 4). *made true when a ramp went in.
ErrorKind AddRamp(LeadCall& c, const Frame& f, TraceListListNode_t* g, bool* made) {
  *made = false;
  const EntryExit_t* r = c.r;
  const double angle = Rad(r->rampAngle);
  if (!(std::sin(angle) > kRampMinSine)) return ERR_OK;
  TraceListNode_t* first = g->traces;
  TraceOwner path;
  int32_t kind = r->entryKind;
  int32_t pathFlag = OneOf(c.type, {kEntryExitProfile, kEntryExitEngrave, kEntryExitChamferProfile,
                                    kEntryExitRoundProfile, kEntryExitProfileCurves, kEntryExitWaveFront})
                         ? 0
                         : 1;
  ErrorKind rc = ERR_OK;
  if (c.firstEntry != nullptr && *c.firstEntry != 0 && c.compensation != 0 && c.side == 1 && c.node != nullptr &&
      c.node->boundary != nullptr) {
    *c.firstEntry = 0;
    double k = 2 * c.clearance;
    if (kind == 4 && r->helixRadius > k) k = r->helixRadius;
    rc = TraceUncutEntryContour(k, &f.p, c.node->boundary, &path.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else if (first->segmentCode == PATH_SEG_CUT_RAMPED && first->trace->items != nullptr &&
             first->trace->items->object != nullptr && first->trace->items->kind != 1) {
    // Detached from the pass, the item's trace is the path.
    void* object = nullptr;
    rc = RingDetachItem(first->trace, first->trace->items, &object);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    path.trace = static_cast<Trace_t*>(object);
    if (kind == 4) kind = 2;
    pathFlag = 0;
  }
  if (path.trace == nullptr) {
    rc = TraceCopy(first->trace, &path.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (path.trace == nullptr || path.trace->nodes == nullptr) return ERR_OK;
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(path.trace));
  if (c.rampMade && std::hypot(start.x - c.rampEnd.x, start.y - c.rampEnd.y) < kLeadTol) return ERR_OK;
  c.rampMade = true;
  c.rampEnd = TraceVertexPos(TraceLastVertex(path.trace));
  rc = TraceArcsToLines(ChordTol(), path.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* ramp = nullptr;
  int32_t code = 0;
  if (kind == 3) {
    rc = TahOffsetLinearRamp(c.node, c.top, path.trace, r->rampHeight, r->rampLength, angle, &ramp);
    code = PATH_SEG_RAMP_LINEAR;
  } else if (kind == 4) {
    rc = TahOffsetHelixRamp(c.tolerance, c.direction, c.node, c.top, path.trace, r->rampHeight, angle,
                            r->helixRadius, &ramp);
    code = PATH_SEG_RAMP_HELIX;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ramp == nullptr && angle > kRampMinAngle) {
    rc = TahOffsetContourRamp(c.tolerance, pathFlag, c.node, c.top, c.clearance / 2, path.trace,
                              r->rampHeight / std::sin(angle), angle, &ramp);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    code = PATH_SEG_RAMP_CONTOUR;
  }
  if (ramp == nullptr) return ERR_OK;
  TraceOwner rampOwner(ramp);
  const Vec3_t end = TraceVertexPos(TraceLastVertex(ramp));
  const Vec3_t s = TraceVertexPos(TraceFirstVertex(first->trace));
  if (std::hypot(end.x - s.x, end.y - s.y) > ChordTol()) {
    Trace_t* link = nullptr;
    rc = TraceLineCreate(&end, &s, &link);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (link != nullptr) {
      const int32_t kindCode = c.compensation != 0 && c.side == 1
                                   ? (c.direction != 0 ? ENTRY_CUTCOM_RAMP_LEFT : ENTRY_CUTCOM_RAMP_RIGHT)
                                   : 0;
      rc = Prepend(link, PATH_SEG_TRANSITION, kindCode, &g->traces);
      if (rc != ERR_OK) {
        RingDestroy(&link);
        return rc;
      }
    }
  }
  rc = Prepend(rampOwner.trace, code, 0, &g->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rampOwner.Release();
  *made = true;
  return ERR_OK;
}

// The entry move of a group; *leadKind receives the lead-in kind made.
ErrorKind AddEntry(LeadCall& c, TraceListListNode_t* g, Frame* f, int32_t* leadKind) {
  *leadKind = 0;
  if (!Usable(g->traces)) return ERR_OK;
  *f = LeadFrame(c, g->traces->trace, false);
  if (!f->set) return ERR_OK;
  const EntryExit_t* r = c.r;
  if (r->entryKind >= 2 && r->entryKind <= 4) {
    bool made = false;
    return AddRamp(c, *f, g, &made);
  }
  Trace_t* lead = nullptr;
  int32_t code = 0;
  ErrorKind rc = ERR_OK;
  // The lead as asked, else shortened (see kLeadShrinks), else none.
  for (int shrink = 0; shrink < kLeadShrinks; ++shrink) {
    const double k = std::ldexp(1.0, -shrink);
    if (r->entryKind == 5) {
      const Vec3_t v = r->leadInAngle <= kLeadTol ? f->t : Turn(f->t, f->u, -Rad(r->leadInAngle));
      Vec3_t a = Sub(f->p, Mul(k * r->leadInLength, v));
      if (r->leadInLift > kLeadTol) a.z += r->leadInLift;
      rc = TraceLineCreate(&a, &f->p, &lead);
      code = PATH_SEG_LEADIN;
    } else if (r->entryKind == 6 && r->leadInRadius > kLeadTol) {
      const double radius = k * r->leadInRadius;
      const Vec3_t centre = Add(f->p, Mul(radius, f->n));
      const Vec3_t s = Sub(centre, Mul(radius, f->t));
      rc = QuarterArc(centre, s, f->p, radius, r->leadInLift, false, &lead);
      code = PATH_SEG_LEADIN_ARC;
    }
    if (rc != ERR_OK || lead == nullptr) return rc;
    if (!ViolatesReversed(c, lead, &rc) || rc != ERR_OK) break;
    RingDestroy(&lead);
  }
  if (rc == ERR_OK && lead == nullptr) {
    // Turned: straight in along the wall's normal, the way that leaves
    // the wall fastest.
    const double length = r->entryKind == 5 ? r->leadInLength : r->leadInRadius;
    if (length > kLeadTol) {
      Vec3_t a = Add(f->p, Mul(length, f->n));
      if (r->leadInLift > kLeadTol) a.z += r->leadInLift;
      rc = TraceLineCreate(&a, &f->p, &lead);
      code = PATH_SEG_LEADIN;
      if (rc == ERR_OK && lead != nullptr && (ViolatesReversed(c, lead, &rc) || rc != ERR_OK)) RingDestroy(&lead);
    }
  }
  if (rc != ERR_OK || lead == nullptr) {
    RingDestroy(&lead);
    return rc;
  }
  TraceOwner owner(lead);
  rc = Prepend(lead, code, 0, &g->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner.Release();
  *leadKind = r->entryKind;
  return ERR_OK;
}

ErrorKind AddApproach(const LeadCall& c, TraceListListNode_t* g, const Frame& entry, int32_t leadKind) {
  const EntryExit_t* r = c.r;
  if (r->approachKind != 1 && r->approachKind != 2) return ERR_OK;
  if (g->traces == nullptr || g->traces->trace == nullptr || g->traces->trace->nodes == nullptr) return ERR_OK;
  Vec3_t p{}, t{};
  if (TraceEndTangent(0, g->traces->trace, &p, &t) != ERR_OK) return ERR_OK;
  t = Mul(-1, Vec3_t{t.x, t.y, 0});
  if (Norm(t) < kLeadTol) return ERR_OK;
  t = Unit(t);
  Vec3_t s = LeftNormal(t);
  if (leadKind != 0 && entry.set) {
    if (Unit(Cross(Sub(p, entry.p), entry.n)).z < kTurnTol) s = Mul(-1, s);
  } else {
    Vec3_t q{};
    double d = 0;
    if (NearestWall(c, p, &q, &d) != nullptr && Dot(Sub(p, q), s) < 0) s = Mul(-1, s);
  }
  const Vec3_t u = Unit(Cross(t, s));
  Vec3_t from{};
  int32_t code = 0;
  if (r->approachKind == 1) {
    from = Add(p, Vec3_t{0, 0, r->approachHeight});
    code = PATH_SEG_APPROACH;
  } else {
    from = Add(p, Mul(r->approachLength, Turn(t, u, Rad(r->approachAngle))));
    code = PATH_SEG_APPROACH_ANGLED;
  }
  Trace_t* line = nullptr;
  ErrorKind rc = TraceLineCreate(&from, &p, &line);
  if (rc != ERR_OK || line == nullptr) return rc;
  TraceOwner owner(line);
  if (ViolatesReversed(c, line, &rc) || rc != ERR_OK) return rc;
  int32_t kind = 0;
  if (c.compensation != 0 && (c.type == kEntryExitProfile || c.type == kEntryExitProfileCurves) &&
      (c.direction == 0 || c.direction == 1))
    kind = c.direction == 1 ? ENTRY_CUTCOM_LEAD_RIGHT : ENTRY_CUTCOM_LEAD_LEFT;
  rc = Prepend(line, code, kind, &g->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner.Release();
  return ERR_OK;
}

// The point at the length along the polyline of the trace's points, with
// the points before it; -2 when the length exceeds the trace.
ErrorKind PieceToLength(const std::vector<Vec3_t>& pts, double length, std::vector<Vec3_t>* piece) {
  double acc = 0;
  piece->clear();
  if (pts.empty()) return ERR_EMPTY;
  piece->push_back(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) {
    const double seg = Norm(Sub(pts[i], pts[i - 1]));
    if (seg <= kTraceSamePoint) continue;
    if (std::fabs(acc + seg - length) <= kLeadTol) {
      piece->push_back(pts[i]);
      return ERR_OK;
    }
    if (acc + seg > length + kLeadTol) {
      piece->push_back(Add(pts[i - 1], Mul((length - acc) / seg, Sub(pts[i], pts[i - 1]))));
      return ERR_OK;
    }
    acc += seg;
    piece->push_back(pts[i]);
  }
  return ERR_BAD_ARG;
}

// The closed last pass extended over its start by the overlap.
ErrorKind AddOverlap(const LeadCall& c, Trace_t* pass) {
  const double overlap = c.r->overlap;
  if (overlap <= kLeadTol || !TraceIsClosed(pass)) return ERR_OK;
  double length = 0;
  ErrorKind rc = TraceLength(pass, &length);
  if (rc != ERR_OK || length < overlap) return rc;
  const bool arcs = TraceArcSegmentCount(pass) > 0;
  Array_t* pts = nullptr;
  rc = TracePolylinePoints(ChordTol(), pass, &pts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<Vec3_t> all;
  for (int i = 0; i < ArrayCount(pts); ++i) all.push_back(*static_cast<const Vec3_t*>(ArrayAt(pts, i)));
  ArrayFree(pts);
  std::vector<Vec3_t> piece;
  if (PieceToLength(all, overlap, &piece) != ERR_OK || piece.size() < 2) return ERR_OK;
  TraceOwner extra;
  rc = PolyTrace(piece, &extra.trace);
  if (rc == ERR_OK && arcs) rc = TraceArcFitTrace(ChordTol(), ChordTol(), extra.trace);
  if (rc == ERR_OK && arcs) rc = TraceArcFitTrace(ChordTol(), ChordTol(), extra.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingNode_t* n = RingNodeNext(extra.trace->nodes);
  while (n != extra.trace->nodes) {
    TraceVertex_t v{};
    TraceVertexLoad(extra.trace, n, &v);
    rc = TraceAddVertex(pass, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = RingNodeNext(n);
  }
  return ERR_OK;
}

// The pocket exit direction: into the region when the exit point lies on
// its boundary or an island's, else the side normal.
Vec3_t PocketExitDirection(const LeadCall& c, const Frame& f) {
  if (c.node == nullptr) return f.n;
  TraceNestNode_t* winner = nullptr;
  Vec3_t q{};
  double d = kTraceFarDistance;
  TraceVertex_t *v0 = nullptr, *v1 = nullptr;
  TraceNestNodeNearestPoint(&f.p, c.node, c.node->children, &winner, &q, &d, &v0, &v1, nullptr, nullptr, nullptr);
  if (winner == nullptr || d > kLeadTol || v0 == nullptr || v1 == nullptr) return f.n;
  Vec3_t cand = LeftNormal(Unit(Vec3_t{v1->x - v0->x, v1->y - v0->y, 0}));
  const Vec3_t probe = Add(q, Mul(kProbeStep, cand));
  int32_t state = 0;
  if (TraceNestPointInNode(&probe, c.node, c.node->children, &state) != ERR_OK) return f.n;
  if (state == TRACE_NEST_INSIDE) return Unit(Sub(probe, q));
  if (state == TRACE_NEST_OUTSIDE) return Mul(-1, Unit(Sub(probe, q)));
  return f.n;
}

ErrorKind AddExit(const LeadCall& c, TraceListListNode_t* g, Frame* f, int32_t* exitKind) {
  *exitKind = 0;
  if (g->traces == nullptr) return ERR_OK;
  TraceListNode_t* last = TraceListPrev(g->traces);
  if (!Usable(last)) return ERR_OK;
  ErrorKind rc = AddOverlap(c, last->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *f = LeadFrame(c, last->trace, true);
  if (!f->set) return ERR_OK;
  const EntryExit_t* r = c.r;
  Trace_t* move = nullptr;
  int32_t code = 0;
  // The lead as asked, else shortened (see kLeadShrinks), else none.
  for (int shrink = 0; shrink < kLeadShrinks; ++shrink) {
    const double k = std::ldexp(1.0, -shrink);
    if (r->exitKind == 2) {
      const Vec3_t v = r->leadOutAngle <= kLeadTol ? f->t : Turn(f->t, f->u, -Rad(r->leadOutAngle));
      Vec3_t a = Sub(f->p, Mul(k * r->leadOutLength, v));
      if (r->leadOutLift > kLeadTol) a.z += r->leadOutLift;
      rc = TraceLineCreate(&f->p, &a, &move);
      code = PATH_SEG_LEADOUT;
    } else if (r->exitKind == 3 && r->leadOutRadius > kLeadTol) {
      const double radius = k * r->leadOutRadius;
      const Vec3_t centre = Add(f->p, Mul(radius, f->n));
      const Vec3_t e = Sub(centre, Mul(radius, f->t));
      rc = QuarterArc(centre, f->p, e, radius, r->leadOutLift, true, &move);
      code = PATH_SEG_LEADOUT_ARC;
    } else if (r->exitKind == 4 && r->leadOutAngle > kLeadTol) {
      const Vec3_t o = PocketExitDirection(c, *f);
      const double a = Rad(r->leadOutAngle);
      Vec3_t d = Add(Mul(std::cos(a), o), Vec3_t{0, 0, std::sin(a)});
      d.z = std::fabs(d.z);
      const Vec3_t e = Add(f->p, Mul(k * r->leadOutLength, d));
      rc = TraceLineCreate(&f->p, &e, &move);
      code = PATH_SEG_LEADOUT;
    } else if (r->exitKind == 5 && r->leadOutRadius > kLeadTol) {
      const double radius = k * r->leadOutRadius;
      const Vec3_t o = PocketExitDirection(c, *f);
      const Vec3_t centre = Add(f->p, Vec3_t{0, 0, radius});
      const Vec3_t e = Add(centre, Mul(radius, o));
      rc = QuarterArc(centre, f->p, e, radius, 0.0, true, &move);
      code = PATH_SEG_LEADOUT_ARC;
    }
    if (rc != ERR_OK || move == nullptr) return rc;
    if (!RefusedExit(c, move)) break;
    RingDestroy(&move);
  }
  if (move == nullptr && (r->exitKind == 2 || r->exitKind == 3)) {
    // Turned: straight out along the wall's normal, the way that leaves
    // the wall fastest.
    const double length = r->exitKind == 2 ? r->leadOutLength : r->leadOutRadius;
    if (length > kLeadTol) {
      Vec3_t a = Add(f->p, Mul(length, f->n));
      if (r->leadOutLift > kLeadTol) a.z += r->leadOutLift;
      rc = TraceLineCreate(&f->p, &a, &move);
      code = PATH_SEG_LEADOUT;
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (move != nullptr && RefusedExit(c, move)) RingDestroy(&move);
    }
  }
  if (move == nullptr) return ERR_OK;
  TraceOwner owner(move);
  rc = Append(move, code, 0, &g->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner.Release();
  *exitKind = r->exitKind;
  return ERR_OK;
}

ErrorKind AddDeparture(const LeadCall& c, TraceListListNode_t* g, const Frame& exit, int32_t exitKind) {
  const EntryExit_t* r = c.r;
  if (r->departKind != 1 && r->departKind != 2) return ERR_OK;
  if (g->traces == nullptr) return ERR_OK;
  const Trace_t* last = TraceListPrev(g->traces)->trace;
  Vec3_t e{}, t{};
  if (last == nullptr || TraceEndTangent(1, last, &e, &t) != ERR_OK) return ERR_OK;
  t = Vec3_t{t.x, t.y, 0};
  if (Norm(t) < kLeadTol) return ERR_OK;
  t = Unit(t);
  Vec3_t s = LeftNormal(t);
  if (exitKind != 0 && exit.set) {
    if (Unit(Cross(Sub(e, exit.p), exit.n)).z < kTurnTol) s = Mul(-1, s);
  } else {
    Vec3_t q{};
    double d = 0;
    if (NearestWall(c, e, &q, &d) != nullptr && Dot(Sub(e, q), s) < 0) s = Mul(-1, s);
  }
  const Vec3_t u = Unit(Cross(t, s));
  Vec3_t to{};
  int32_t code = 0;
  if (r->departKind == 1) {
    to = Add(e, Vec3_t{0, 0, r->departHeight});
    code = PATH_SEG_DEPART;
  } else {
    to = Add(e, Mul(r->departLength, Turn(t, u, Rad(r->departAngle))));
    code = PATH_SEG_DEPART_ANGLED;
  }
  Trace_t* line = nullptr;
  ErrorKind rc = TraceLineCreate(&e, &to, &line);
  if (rc != ERR_OK || line == nullptr) return rc;
  TraceOwner owner(line);
  if (RefusedExit(c, line)) return ERR_OK;
  rc = Append(line, code, c.compensation != 0 ? ENTRY_CUTCOM_OFF : 0, &g->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner.Release();
  return ERR_OK;
}

enum LeadSteps { kLeadEntry = 1, kLeadExit = 2 };

ErrorKind AddToGroups(LeadCall& c, int steps) {
  if (c.r == nullptr || !AllFinite(c.r) || !std::isfinite(c.tolerance) || !std::isfinite(c.top) ||
      !std::isfinite(c.clearance))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (c.node == nullptr || c.node->traceLists == nullptr) return ERR_OK;
  // Measured before any lead goes in.
  if (c.withinPasses) {
    c.passes = NodePasses(c);
    c.passReach = PassReach(c, c.passes);
  }
  TraceListListNode_t* g = c.node->traceLists;
  do {
    if (g->traces != nullptr) {
      ErrorKind rc = ERR_OK;
      if ((steps & kLeadEntry) != 0) {
        Frame f;
        int32_t lead = 0;
        rc = AddEntry(c, g, &f, &lead);
        if (rc == ERR_OK) rc = AddApproach(c, g, f, lead);
      }
      if (rc == ERR_OK && (steps & kLeadExit) != 0) {
        Frame f;
        int32_t kind = 0;
        rc = AddExit(c, g, &f, &kind);
        if (rc == ERR_OK) rc = AddDeparture(c, g, f, kind);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != c.node->traceLists);
  return ERR_OK;
}

}  // namespace

ErrorKind PathEntryExitFromParams(int32_t type, const MopEngageRetract_t* p, EntryExit_t* out) {
  if (p == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *out = EntryExit_t{};
  EntryExit_t& r = *out;
  if (type == kEntryExitPocket || type == kEntryExitSlot || type == kEntryExitWaveFront) {
    r.approachKind = 1;
    r.approachHeight = r.plungeHeight = MopPocketApproachHeight(p);
    if (p->pocketEntryType == 2) r.entryKind = 2;
    if (p->pocketEntryType == 7) r.entryKind = 3;
    if (p->pocketEntryType == 8) r.entryKind = 4;
    r.rampLength = MopRampLength(p);
    r.rampAngle = p->rampAngle;
    r.rampHeight = p->rampHeight;
    r.helixRadius = MopHelixRadius(p);
    r.leadInRadius = r.leadInLength = r.leadInAngle = 0.0;
    if (p->retractType == 2) r.exitKind = 4;
    if (p->retractType == 3) r.exitKind = 5;
    r.leadOutLength = p->retractLength;
    r.leadOutAngle = p->retractAngle;
    r.leadOutRadius = p->retractRadius;
    r.departKind = 1;
    r.departHeight = MopDepartHeight(p);
    r.departLength = MopDepartLength(p);
    r.everyLevel = MopEveryLevel(p);
  } else if (type == kEntryExitProfile || type == kEntryExitFace) {
    if (p->entryMode == 0) {
      r.entryKind = 0;
      r.approachKind = 0;
    } else if (p->entryMode == 1) {
      if (MopApproachKind(p) == 3) {
        r.approachKind = 2;
        r.approachAngle = MopApproachAngle(p);
        r.approachLength = MopApproachLength(p);
        r.approachHeight = 0.0;
      }
      if (p->engageType == 4) r.entryKind = 5;
      if (p->engageType == 5) r.entryKind = 6;
      r.leadInRadius = p->engageRadius;
      r.leadInLength = p->engageLength;
      r.leadInAngle = p->engageAngle;
      r.leadInLift = MopLeadInLift(p);
      r.rampAngle = r.rampHeight = r.rampLength = 0.0;
    } else if (p->entryMode == 2) {
      r.entryKind = 2;
      r.rampAngle = p->rampAngle;
      r.rampHeight = p->rampHeight;
    }
    if (p->exitMode == 0) {
      r.exitKind = 0;
      r.departKind = 0;
    } else if (p->exitMode == 1) {
      if (p->retractType == 4) r.exitKind = 2;
      if (p->retractType == 5) r.exitKind = 3;
      r.leadOutLength = p->retractLength;
      r.leadOutAngle = p->retractAngle;
      r.leadOutRadius = p->retractRadius;
      if (MopDepartKind(p) == 3) {
        r.departKind = 2;
        r.departAngle = MopDepartAngle(p);
        r.departLength = MopDepartLength(p);
        r.departHeight = 0.0;
      }
      r.leadOutLift = MopLeadOutLift(p);
    }
    r.everyLevel = MopEveryLevel(p);
    r.overlap = type == kEntryExitProfile ? MopOverlap(p) : 0.0;
  } else if (type == kEntryExitEngrave || type == kEntryExitEngrave2) {
    if (MopApproachKind(p) == 1) r.approachKind = 1;
    r.approachHeight = MopApproachHeight(p);
    if (p->engageType == 4) r.entryKind = 5;
    if (p->engageType == 5) r.entryKind = 6;
    r.leadInRadius = p->engageRadius;
    r.leadInLength = p->engageLength;
    r.leadInAngle = p->engageAngle;
    r.rampAngle = r.rampHeight = r.rampLength = r.leadInLift = r.leadOutLift = 0.0;
    if (p->retractType == 4) r.exitKind = 2;
    if (p->retractType == 5) r.exitKind = 3;
    r.leadOutLength = p->retractLength;
    r.leadOutAngle = p->retractAngle;
    r.leadOutRadius = p->retractRadius;
    if (MopDepartKind(p) == 1) r.departKind = 1;
    r.departHeight = MopDepartHeight(p);
    r.everyLevel = 0;
  }
  return ERR_OK;
}

ErrorKind PathEntryExitAddMoves(double tolerance, int32_t* firstEntry, int32_t type, int32_t direction, int32_t side,
                                int32_t compensation, int32_t check, double top, double /*unused*/,
                                const EntryExit_t* record, const TraceListNode_t* boundaries, double clearance,
                                TraceNestNode_t* node) {
  LeadCall c{tolerance, firstEntry, type, direction, side, compensation, check, top, record, boundaries, clearance,
             node};
  const ErrorKind rc = AddToGroups(c, kLeadEntry | kLeadExit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathEntryExitAddEntryMoves(double tolerance, int32_t* firstEntry, int32_t type, int32_t direction,
                                     int32_t side, int32_t compensation, int32_t check, double top, double /*unused*/,
                                     const EntryExit_t* record, const TraceListNode_t* boundaries, double clearance,
                                     TraceNestNode_t* node) {
  LeadCall c{tolerance, firstEntry, type, direction, side, compensation, check, top, record, boundaries, clearance,
             node};
  const ErrorKind rc = AddToGroups(c, kLeadEntry);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathEntryExitAddExitMoves(int32_t* /*firstEntry*/, int32_t type, int32_t direction, int32_t side,
                                    int32_t compensation, int32_t check, double /*unused1*/, double /*unused2*/,
                                    const EntryExit_t* record, const TraceListNode_t* boundaries, double clearance,
                                    TraceNestNode_t* node) {
  LeadCall c{0.0, nullptr, type, direction, side, compensation, check, 0.0, record, boundaries, clearance, node};
  const ErrorKind rc = AddToGroups(c, kLeadExit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathEntryExitAddExitMovesWithinPasses(int32_t type, int32_t direction, int32_t side, int32_t compensation,
                                                int32_t check, const EntryExit_t* record,
                                                const TraceListNode_t* boundaries, double clearance,
                                                double toolRadius, TraceNestNode_t* node) {
  if (!std::isfinite(toolRadius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  LeadCall c{0.0, nullptr, type, direction, side, compensation, check, 0.0, record, boundaries, clearance, node};
  c.withinPasses = true;
  c.passRadius = toolRadius;
  const ErrorKind rc = AddToGroups(c, kLeadExit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathEntryExitAddMovesTree(double tolerance, int32_t type, int32_t direction, int32_t side,
                                    int32_t compensation, int32_t check, double top, const EntryExit_t* record,
                                    const TraceListNode_t* boundaries, double clearance, TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  int32_t first = 1;
  TraceNestNode_t* n = ring;
  do {
    ErrorKind rc = PathEntryExitAddMoves(tolerance, &first, type, direction, side, compensation, check, top, 0.0,
                                         record, boundaries, clearance, n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceNestNode_t* k = n->children;
    if (k != nullptr) {
      do {
        rc = PathEntryExitAddMoves(tolerance, &first, type, direction, side, compensation, check, top, 0.0, record,
                                   boundaries, clearance, k);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        k = TraceNestNext(k);
      } while (k != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

ErrorKind Path2AxisTSlotToolCheck(const MTool_t* tool, const MopGlobalParams_t* global) {
  if (tool == nullptr || global == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double height = MopSlotHeight(global) - MopSlotTopAllowance(global) - MopSlotBottomAllowance(global);
  const double depth = MopSlotDepth(global) - global->stock;
  const double reach = tool->radius - tool->shoulderDiameter / 2.0;
  if (!std::isfinite(height) || !std::isfinite(depth) || !std::isfinite(reach) || !std::isfinite(tool->fluteLength))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tool->kind != TOOL_FACE) return ErrorFail(ERR_TSLOT_TOOL_KIND, kSrc);
  if (tool->fluteLength > height) return ErrorFail(ERR_TSLOT_TOO_HIGH, kSrc);
  if (depth > reach) return ErrorFail(ERR_TSLOT_TOO_DEEP, kSrc);
  return ERR_OK;
}
