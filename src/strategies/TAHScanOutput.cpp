// Finishing pass output: contours with leads, pass lists, stacks.
#include "strategies/TAHScanOutput.h"

#include <cmath>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "position/PathOutput.h"
#include "position/PathOutputClearance.h"
#include "position/PathOutputLead.h"
#include "regions/RegionNodes.h"
#include "regions/TAHRamp.h"
#include "strategies/TAHScanStacks.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/TAHScanOutput";

// Owns one trace for the length of a scope, so every early return after a failed step still
// destroys it. Builders fill it through &x.t. WriteLeads sets that pointer to null once a list
// node has taken the trace, and this is what stops a second destroy here. Don't copy a filled one:
// both copies would destroy the same trace.
struct TraceFree {
  Trace_t* t = nullptr;
  ~TraceFree() { RingDestroy(&t); }
};

// The lead values of one side, angles in degrees.
struct LeadValues {
  int32_t type;         // 4 line, 5 arc
  double length, angle, radius;
  int32_t extraKind;    // 3: the approach (exit) line is on
  double extraAngle, extraLength;
};

// Puts the engage settings into the shape RetractValues also returns, so that CheckArguments can
// test both sides with one function and LeadIn and LeadOut read the same field names.
LeadValues EngageValues(const MopEngageRetract_t* e) {
  return LeadValues{e->engageType,       e->engageLength,       e->engageAngle,         e->engageRadius,
                    MopApproachKind(e),  MopApproachAngle(e),   MopApproachLength(e)};
}

LeadValues RetractValues(const MopEngageRetract_t* e) {
  return LeadValues{e->retractType,    e->retractLength,    e->retractAngle,      e->retractRadius,
                    MopDepartKind(e),  MopDepartAngle(e),   MopDepartLength(e)};
}

// The end point and the direction of motion there. A polyline's end is
// read from its last vertices (TraceEndTangent gathers every segment first,
// which a contour of thousands of vertices pays at every lead-out).
ErrorKind EndTangent(const Trace_t* trace, Vec3_t* point, Vec3_t* tangent) {
  // Walks back from the last vertex until one lies far enough away to give a direction. With
  // vertices (0,0,0), (3,4,0), (3,4,0) the duplicate gives length 0 and is passed over, then
  // (0,0,0) gives d = (3,4,0), length 5 and the tangent (0.6, 0.8, 0). The trace must have
  // vertices.
  const RingNode_t* last = RingLastNode(trace);
  const TraceVertex_t* e = TraceNodeVertex(last);
  for (const RingNode_t* n = RingNodePrev(last); n != last; n = RingNodePrev(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    // A chord is not the tangent of an arc, so as soon as either end of the segment carries the
    // arc flag the loop gives up and the general routine below answers. It also answers when all
    // vertices coincide with the last one.
    if (TraceVertexIsArc(v) != 0 || TraceVertexIsArc(TraceNodeVertex(RingNodeNext(n))) != 0) break;
    const Vec3_t d{e->x - v->x, e->y - v->y, e->z - v->z};
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l < kTraceSamePoint) continue;
    *point = TraceVertexPos(e);
    *tangent = Vec3_t{d.x / l, d.y / l, d.z / l};
    return ERR_OK;
  }
  return TraceEndTangent(1, trace, point, tangent);
}

bool ValuesFinite(const LeadValues& v) {
  return std::isfinite(v.length) && std::isfinite(v.angle) && std::isfinite(v.radius) &&
         std::isfinite(v.extraAngle) && std::isfinite(v.extraLength);
}

Vec3_t Add(const Vec3_t& p, double s, const Vec3_t& d) { return Vec3_t{p.x + s * d.x, p.y + s * d.y, p.z + s * d.z}; }

// The unit XY direction of d; false when it has none.
bool UnitXY(const Vec3_t& d, Vec3_t* out) {
  const double l = std::hypot(d.x, d.y);
  // Written as a negation so that a NaN length is refused too. A vertical direction has no XY
  // length; callers then leave the lead out or keep the direction they had.
  if (!(l > kTraceMinSegment)) return false;
  *out = Vec3_t{d.x / l, d.y / l, 0.0};
  return true;
}

// The unit normal to the XY direction t on the side free of material at p.
ErrorKind FreeSideNormal(const Vec3_t& p, const Vec3_t& t, ProjContext_t* context, Array_t* positions, Vec3_t* n) {
  *n = Vec3_t{-t.y, t.x, 0.0};
  // On entry n is the left-hand perpendicular of t, and the probe takes it as its starting value
  // and writes its result to the same place. Passing -t, as LeadOut does, starts from the opposite
  // perpendicular.
  return PathOutputProbeDirection(&p, nullptr, context, positions, n);
}

// The direction d turned by `degrees` towards side n (n unit, normal to d).
Vec3_t Turned(const Vec3_t& d, const Vec3_t& n, double degrees) {
  // At 0 degrees the result is d, at 90 it is n. Since d and n are perpendicular unit vectors the
  // result is a unit vector as well, so callers can scale it by a length directly. Its z is 0,
  // which keeps a lead at the height of the point it is attached to.
  const double a = AngleDegToRad(degrees);
  return Vec3_t{std::cos(a) * d.x + std::sin(a) * n.x, std::cos(a) * d.y + std::sin(a) * n.y, 0.0};
}

ErrorKind Line(const Vec3_t& a, const Vec3_t& b, Trace_t** out) {
  // The trace runs from a to b, and that order is the direction of motion which TraceEndTangent
  // later reads from a lead. On any failure the half-built trace is destroyed before the code is
  // returned.
  ErrorKind rc = TraceCreate(out);
  TraceVertex_t v{};
  TraceVertexSetPos(&v, a);
  if (rc == ERR_OK) rc = TraceAddVertex(*out, &v);
  TraceVertexSetPos(&v, b);
  if (rc == ERR_OK) rc = TraceAddVertex(*out, &v);
  if (rc != ERR_OK) RingDestroy(out);
  return rc;
}

// Leaves *lead null when the context finds it cutting into the part
// (reference: its start for atStart, else its end).
ErrorKind DropWhenColliding(int32_t atStart, ProjContext_t* context, Array_t* positions, Trace_t** lead) {
  if (*lead == nullptr) return ERR_OK;
  // Starts as blocked, so a lead is kept only when the test succeeds and explicitly clears it. A
  // lead found blocked is not an error: rc stays ERR_OK and the caller goes on without that lead.
  int32_t blocked = 1;
  const ErrorKind rc = PathOutputTraceBlockedAwayFromEnd(atStart, *lead, context, positions, &blocked);
  if (rc != ERR_OK || blocked != 0) RingDestroy(lead);
  return rc;
}

// Writes the traces (taken over, null ones skipped) as passes of their codes.
ErrorKind WriteLeads(Trace_t** first, int32_t firstCode, Trace_t** second, int32_t secondCode, double clearanceZ,
                     ClsDocument_t* cl) {
  // Both traces go into one list and out in one call, first before second. When both are null
  // nothing is written and the result is ERR_OK.
  TraceListNode_t* list = nullptr;
  ErrorKind rc = ERR_OK;
  for (auto [t, code] : {std::pair{first, firstCode}, std::pair{second, secondCode}}) {
    if (*t == nullptr || rc != ERR_OK) continue;
    TraceListNode_t* ln = nullptr;
    rc = TraceListNodeCreate(*t, &ln);
    // When no node could be made the trace still belongs to the caller's TraceFree. After success
    // the node owns it, and the TraceFreeList below releases it whether or not the output worked.
    if (rc != ERR_OK) break;
    *t = nullptr;
    ln->segmentCode = code;
    BsListAppendTyped(ln, &list);
  }
  if (rc == ERR_OK && list != nullptr) rc = PathOutputTraceRing(clearanceZ, list, cl);
  TraceFreeList(&list);
  return rc;
}

ErrorKind LeadIn(double tol, const MopEngageRetract_t* er, double clearanceZ, ProjContext_t* context,
                 Array_t* positions, const Trace_t* trace, ClsDocument_t* cl) {
  Vec3_t S{}, tangent{};
  ErrorKind rc = TraceEndTangent(0, trace, &S, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The ramp replaces line, arc and approach altogether, and it needs no projection context. An
  // angle too small to ramp on means no lead-in at all, not a fall back to the engage values; the
  // same test keeps the division by sin(angle) away from zero. A height of 1 at 30 degrees gives a
  // slope length of 1 / 0.5 = 2.
  if (er->entryMode == 2) {
    const double angle = AngleDegToRad(er->rampAngle);
    if (!(angle > kTahScanLeadAngleTol) || !std::isfinite(er->rampHeight)) return ERR_OK;
    TraceFree ramp;
    rc = TahCutPatternRampAlongContour(tol, clearanceZ, &S, trace, 1, er->rampHeight / std::sin(angle), angle,
                                       &ramp.t);
    if (rc != ERR_OK || ramp.t == nullptr || ramp.t->nodes == nullptr) return rc;
    Trace_t* none = nullptr;
    return WriteLeads(&ramp.t, PATH_SEG_RAMP_CONTOUR, &none, 0, clearanceZ, cl);
  }
  const LeadValues v = EngageValues(er);
  Vec3_t t{};
  // Without a context the free side can't be probed, and without an XY direction there is nothing
  // to set the lead against. Both cases count as success with no lead-in.
  if (context == nullptr || !UnitXY(tangent, &t)) return ERR_OK;
  Vec3_t n{};
  rc = FreeSideNormal(S, t, context, positions, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFree lead;
  int32_t leadCode = PATH_SEG_LEADIN;
  // The line ends at S and starts `length` away, measured from straight behind the contour and
  // turned towards the free side. With S = (0,0), t = (1,0), n = (0,1), length 10 and 30 degrees
  // it starts at (-8.66, 5). At 90 degrees n is used as it is, which avoids the rounding left by
  // cos; an angle at or below the tolerance gives a line straight back along -t.
  if (v.type == 4 && v.length >= kPathOutputLeadMinimum) {
    const Vec3_t away = std::fabs(v.angle - 90.0) <= kTahScanLeadAngleTol ? n
                        : v.angle > kTahScanLeadAngleTol ? Turned(Vec3_t{-t.x, -t.y, 0.0}, n, v.angle)
                                                         : Vec3_t{-t.x, -t.y, 0.0};
    rc = Line(Add(S, v.length, away), S, &lead.t);
  } else if (v.type == 5 && v.radius >= kPathOutputLeadMinimum) {
    // A quarter circle that meets the contour tangentially. With S = (0,0), t = (1,0), n = (0,1)
    // and r = 2 the centre is (0,2), the start (-2,2) and the middle about (-1.41, 0.59), so the
    // tool is moving along t when it reaches S.
    const double r = v.radius;
    const Vec3_t C = Add(S, r, n);
    const Vec3_t start = Add(C, -r, t);
    const Vec3_t middle = Add(C, -r / std::sqrt(2.0), Vec3_t{t.x + n.x, t.y + n.y, 0.0});
    rc = TraceArcCreate(&start, &middle, &S, &lead.t);
    leadCode = PATH_SEG_LEADIN_ARC;
  }
  // The reference is the end of the lead, where it touches the contour; LeadOut passes 1 because
  // its leads touch at their start. A dropped lead leaves lead.t null, and the approach below then
  // attaches to the contour itself.
  if (rc == ERR_OK) rc = DropWhenColliding(0, context, positions, &lead.t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFree approach;
  if (v.extraKind == 3 && v.extraLength >= kPathOutputLeadMinimum) {
    // Behind the lead's start (the contour's start without a lead), against
    // the direction the tool arrives in there.
    Vec3_t Q = S, u = t;
    // The direction and the free side both have to be taken afresh at the lead's own start. In the
    // arc example above the tool sets off from (-2,2) along (0,-1), so an approach of length 3
    // without an extra angle runs from (-2,5) to (-2,2). If the lead has no XY direction there,
    // the contour's t is kept.
    if (lead.t != nullptr) {
      rc = TraceEndTangent(0, lead.t, &Q, &tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (!UnitXY(tangent, &u)) u = t;
      rc = FreeSideNormal(Q, u, context, positions, &n);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const Vec3_t back{-u.x, -u.y, 0.0};
    const Vec3_t away = v.extraAngle > kTahScanLeadAngleTol ? Turned(back, n, v.extraAngle) : back;
    rc = Line(Add(Q, v.extraLength, away), Q, &approach.t);
    if (rc == ERR_OK) rc = DropWhenColliding(0, context, positions, &approach.t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Motion order: the approach ends where the lead begins, so it has to come first. Either one may
  // be null.
  return WriteLeads(&approach.t, PATH_SEG_APPROACH_ANGLED, &lead.t, leadCode, clearanceZ, cl);
}

ErrorKind LeadOut(const MopEngageRetract_t* er, double clearanceZ, ProjContext_t* context, Array_t* positions,
                  const Trace_t* trace, ClsDocument_t* cl) {
  if (context == nullptr) return ERR_OK;
  Vec3_t E{}, tangent{};
  ErrorKind rc = EndTangent(trace, &E, &tangent);
  Vec3_t t{};
  // A failed tangent returns its error, while an end that merely has no XY direction returns
  // ERR_OK and writes no lead-out.
  if (rc != ERR_OK || !UnitXY(tangent, &t)) return rc;
  Vec3_t n{};
  rc = FreeSideNormal(E, Vec3_t{-t.x, -t.y, 0.0}, context, positions, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const LeadValues v = RetractValues(er);
  TraceFree lead;
  int32_t leadCode = PATH_SEG_LEADOUT;
  if (v.type == 4 && v.length >= kPathOutputLeadMinimum) {
    // Here the angle is measured from straight ahead, not from behind as in LeadIn, because the
    // line leaves E in the direction of motion.
    const Vec3_t away = v.angle > kTahScanLeadAngleTol ? Turned(t, n, v.angle) : t;
    rc = Line(E, Add(E, v.length, away), &lead.t);
  } else if (v.type == 5 && v.radius >= kPathOutputLeadMinimum) {
    // The mirror image of the lead-in arc, leaving E along t. With E = (0,0), t = (1,0), n = (0,1)
    // and r = 2 the centre is (0,2), the middle about (1.41, 0.59) and the end (2,2).
    const double r = v.radius;
    const Vec3_t C = Add(E, r, n);
    const Vec3_t end = Add(C, r, t);
    const Vec3_t middle = Add(C, r / std::sqrt(2.0), Vec3_t{t.x - n.x, t.y - n.y, 0.0});
    rc = TraceArcCreate(&E, &middle, &end, &lead.t);
    leadCode = PATH_SEG_LEADIN_ARC;
  }
  if (rc == ERR_OK) rc = DropWhenColliding(1, context, positions, &lead.t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFree exit;
  if (v.extraKind == 3 && v.extraLength >= kPathOutputLeadMinimum) {
    // The exit line continues from the lead's end, or from the contour's end when there is no
    // lead, with direction and free side read again at that point.
    Vec3_t Q = E, u = t;
    if (lead.t != nullptr) {
      rc = TraceEndTangent(1, lead.t, &Q, &tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (!UnitXY(tangent, &u)) u = t;
      rc = FreeSideNormal(Q, Vec3_t{-u.x, -u.y, 0.0}, context, positions, &n);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const Vec3_t away = v.extraAngle > kTahScanLeadAngleTol ? Turned(u, n, v.extraAngle) : u;
    rc = Line(Q, Add(Q, v.extraLength, away), &exit.t);
    if (rc == ERR_OK) rc = DropWhenColliding(1, context, positions, &exit.t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return WriteLeads(&lead.t, leadCode, &exit.t, PATH_SEG_LEADOUT, clearanceZ, cl);
}

bool HasVertices(const Trace_t* t) { return t != nullptr && t->nodes != nullptr; }

// The pass lists of the node in order, move kind 10 before every link.
ErrorKind WritePassLists(double clearanceZ, const TraceNestNode_t* node, ClsDocument_t* cl) {
  for (TraceListListNode_t* pl : RegionCircleNodes(node->traceLists)) {
    for (TraceListNode_t* ln : RegionListNodes(pl->traces)) {
      // Tested ahead of the marker, so a transition without vertices leaves no move kind behind it
      // in the output.
      if (!HasVertices(ln->trace)) continue;
      ErrorKind rc = ERR_OK;
      if (ln->segmentCode == PATH_SEG_TRANSITION) rc = ClsAddMoveKindMarker(CLS_MOVE_FEEDFACTOR_CUT, cl);
      if (rc == ERR_OK) rc = PathOutputTrace(clearanceZ, ln->trace, cl);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// The first and last trace with vertices of the node's first and last pass
// lists.
const Trace_t* FirstPassTrace(const TraceNestNode_t* node) {
  if (node == nullptr || node->traceLists == nullptr) return nullptr;
  for (TraceListNode_t* ln : RegionListNodes(node->traceLists->traces))
    if (HasVertices(ln->trace)) return ln->trace;
  return nullptr;
}

const Trace_t* LastPassTrace(const TraceNestNode_t* node) {
  if (node == nullptr || node->traceLists == nullptr) return nullptr;
  // The list is circular, so the first element's prev is the last one. Just the very last trace is
  // looked at: when it has no vertices the result is null, and LeadFlags then asks for a lead-in.
  const auto* last = static_cast<const TraceListListNode_t*>(node->traceLists->prev);
  if (last->traces == nullptr) return nullptr;
  const Trace_t* t = TraceListPrev(last->traces)->trace;
  return HasVertices(t) ? t : nullptr;
}

double DistanceXY(const TraceVertex_t* a, const TraceVertex_t* b) { return std::hypot(a->x - b->x, a->y - b->y); }

bool ContourWritable(int32_t freeEdgeWhole, const TraceNestNode_t* node) {
  // With freeEdgeWhole 0 a contour that has a free edge is not written as a contour. Callers still
  // write the level marker and the node's passes for it.
  return HasVertices(node->boundary) && (freeEdgeWhole != 0 || TahScanTraceHasFreeEdge(node->boundary) == 0);
}

// Bit 0 when the tool does not arrive at the contour's start along a pass
// (arriving is the end of `arriving` within `join` in XY), bit 1 when it
// does not leave the contour's end along the node's first pass; a node with
// neither a pass nor a child always leaves.
int32_t LeadFlags(double join, const Trace_t* arriving, const TraceNestNode_t* node) {
  // The boundary must have vertices, which both callers make sure of through ContourWritable.
  // Heights are ignored: with join 0.1, a pass ending at (10, 0, 5) and a contour starting at
  // (10.05, 0, 3) are 0.05 apart and need no lead-in. A distance of exactly `join` still counts as
  // joined.
  const Trace_t* T = node->boundary;
  int32_t flags = 0;
  if (arriving == nullptr || DistanceXY(TraceLastVertex(arriving), TraceFirstVertex(T)) > join) flags |= kTahScanLeadIn;
  const Trace_t* leaving = FirstPassTrace(node);
  if (leaving == nullptr || DistanceXY(TraceFirstVertex(leaving), TraceLastVertex(T)) > join) flags |= kTahScanLeadOut;
  return flags;
}

ErrorKind CheckArguments(double tol, const MopEngageRetract_t* er, ClsDocument_t* cl) {
  // The negated comparison also turns away a NaN tolerance. rampHeight is not tested here because
  // only the ramp entry uses it, and LeadIn checks it there.
  if (er == nullptr || cl == nullptr || !(tol > 0.0) || !std::isfinite(tol)) return ERR_BAD_ARG;
  if (!ValuesFinite(EngageValues(er)) || !ValuesFinite(RetractValues(er)) || !std::isfinite(er->rampAngle))
    return ERR_BAD_ARG;
  return ERR_OK;
}

// A node of the height-buffer output: contour first (down) or last (up).
ErrorKind WriteHeightBufferNode(bool up, double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* er,
                                double clearanceZ, ProjContext_t* context, Array_t* positions, TraceNestNode_t* node,
                                ClsDocument_t* cl) {
  // A stack of its own in place of recursion, so a deep chain of levels costs no call depth. For a
  // chain A, B, C going down, `up` writes C, B, A and otherwise the order is A, B, C.
  struct Task {
    TraceNestNode_t* node;
    bool expanded;
  };
  std::vector<Task> todo{{node, false}};
  while (!todo.empty()) {
    Task task = todo.back();
    todo.pop_back();
    TraceNestNode_t* n = task.node;
    const std::vector<TraceNestNode_t*> kids = RegionRingNodes(n->children);
    if (up && !task.expanded) {
      // The node goes back below its children and is written on its second visit, when their whole
      // subtrees are done. The children are pushed in reverse so that the first one is popped
      // first.
      todo.push_back(Task{n, true});
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back(Task{*k, false});
      continue;
    }
    auto contour = [&]() -> ErrorKind {
      // The marker is written here only for a contour that is left out, since
      // TahScanOutputContourLeads writes its own. Each node thus gets one level marker.
      if (!ContourWritable(freeEdgeWhole, n)) return ClsAddMarker(CLS_MK_ZLEVEL, cl);
      const int32_t flags = er->noLeads != 0 ? kTahScanLeadIn | kTahScanLeadOut
                                             : LeadFlags(kTahScanHeightBufferJoin, FirstPassTrace(n), n);
      return TahScanOutputContourLeads(tol, flags, er, clearanceZ, context, positions, n->boundary, cl);
    };
    ErrorKind rc = ERR_OK;
    if (up) {
      rc = WritePassLists(clearanceZ, n, cl);
      if (rc == ERR_OK) rc = contour();
    } else {
      rc = contour();
      if (rc == ERR_OK) rc = WritePassLists(clearanceZ, n, cl);
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back(Task{*k, false});
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The boundary must have vertices; every caller checks HasVertices first.
double StartZ(const TraceNestNode_t* n) { return TraceFirstVertex(n->boundary)->z; }

}  // namespace

ErrorKind TahScanOutputContourLeads(double tol, int32_t flags, const MopEngageRetract_t* engageRetract,
                                    double clearanceZ, ProjContext_t* context, Array_t* positions,
                                    const Trace_t* trace, ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(tol, engageRetract, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The level marker comes ahead of the vertex test, so an empty contour still marks its level.
  // The rc tests from here on also guard `trace`: had the marker failed, a null trace could reach
  // the lines below, and they look at it only while rc is ERR_OK.
  rc = ClsAddMarker(CLS_MK_ZLEVEL, cl);
  if (rc == ERR_OK && !HasVertices(trace)) return ERR_OK;
  if (rc == ERR_OK && (flags & kTahScanLeadIn) != 0)
    rc = LeadIn(tol, engageRetract, clearanceZ, context, positions, trace, cl);
  // A contour with this tag is not cut itself, yet its lead-in and lead-out are still written from
  // its geometry.
  if (rc == ERR_OK && trace->tag != kTahScanContourReplaced) {
    rc = ClsAddMarker(CLS_MK_CUT, cl);
    if (rc == ERR_OK) rc = PathOutputTrace(clearanceZ, trace, cl);
  }
  if (rc == ERR_OK && (flags & kTahScanLeadOut) != 0)
    rc = LeadOut(engageRetract, clearanceZ, context, positions, trace, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanOutputContour(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                               double clearanceZ, ProjContext_t* context, Array_t* positions,
                               const TraceNestNode_t* previous, const TraceNestNode_t* node, ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(tol, engageRetract, cl);
  if (rc == ERR_OK && node == nullptr) rc = ERR_BAD_ARG;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!ContourWritable(freeEdgeWhole, node)) {
    rc = ClsAddMarker(CLS_MK_ZLEVEL, cl);
  } else {
    // A null `previous`, or one without a usable last pass, means that nothing arrives at the
    // contour, so the lead-in bit is set.
    const int32_t flags = engageRetract->noLeads != 0 ? kTahScanLeadIn | kTahScanLeadOut
                                                      : LeadFlags(tol, LastPassTrace(previous), node);
    rc = TahScanOutputContourLeads(tol, flags, engageRetract, clearanceZ, context, positions, node->boundary, cl);
  }
  if (rc == ERR_OK) rc = WritePassLists(clearanceZ, node, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanOutputStack(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                             double clearanceZ, ProjContext_t* context, Array_t* positions,
                             const TraceNestNode_t* previous, TraceNestNode_t* node, ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(tol, engageRetract, cl);
  if (rc == ERR_OK && node == nullptr) rc = ERR_BAD_ARG;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Tasks: write a node's stack, or write one node's contour and passes.
  struct Task {
    TraceNestNode_t* node;
    bool stack;
  };
  std::vector<Task> todo{{node, true}};
  while (!todo.empty()) {
    const Task task = todo.back();
    todo.pop_back();
    TraceNestNode_t* n = task.node;
    if (!task.stack) {
      rc = TahScanOutputContour(tol, freeEdgeWhole, engageRetract, clearanceZ, context, positions, previous, n, cl);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // Follows the order of writing, not the tree, because the next contour's lead-in depends on
      // where the tool really comes from.
      previous = n;
      continue;
    }
    // A node without vertices is dropped together with everything below it.
    if (!HasVertices(n->boundary)) continue;
    const std::vector<TraceNestNode_t*> kids = RegionRingNodes(n->children);
    std::vector<Task> order;
    if (kids.size() <= 1) {
      order.push_back(Task{n, false});
      if (!kids.empty()) order.push_back(Task{kids[0], true});
    } else {
      // With several children, some siblings go before the node. Take a node at z 5 and children
      // starting at 4, 6, 4 and 5, tolerances well below 1, and the last one's stack going no
      // lower than 5: the order is the second child, the fourth, the node, the first, then the
      // third. The first child is never moved ahead.
      const double z = StartZ(n);
      for (size_t i = 1; i < kids.size(); ++i) {
        TraceNestNode_t* k = kids[i];
        if (!HasVertices(k->boundary)) continue;
        const double kz = StartZ(k);
        bool early = kz > z + kTahScanChildAbove;
        // A sibling starting level with the node goes early only if its stack's low value also
        // stays at that height; one that descends further waits until after the node.
        if (!early && std::fabs(kz - z) <= kTahScanStackSameHeight) {
          double low = kz, high = kz;
          rc = TahScanStackExtent(k, &low, &high);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          early = std::fabs(low - z) <= kTahScanStackSameHeight;
        }
        if (!early) continue;
        // The mark tells the last loop which siblings are already queued. It must be clear on
        // entry, or a sibling that is not early would be left out. Siblings without vertices are
        // never marked here; they are queued at the end and dropped when popped.
        k->visitMarks |= kTahScanVisited;
        order.push_back(Task{k, true});
      }
      order.push_back(Task{n, false});
      kids[0]->visitMarks |= kTahScanVisited;
      order.push_back(Task{kids[0], true});
      for (size_t i = 1; i < kids.size(); ++i)
        if ((kids[i]->visitMarks & kTahScanVisited) == 0) order.push_back(Task{kids[i], true});
    }
    // The last task pushed is the first popped, so the order is pushed backwards. Each child's
    // whole stack is finished before the next entry begins.
    for (auto t = order.rbegin(); t != order.rend(); ++t) todo.push_back(*t);
  }
  return ERR_OK;
}

ErrorKind TahScanOutputStackUp(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                               double clearanceZ, ProjContext_t* context, Array_t* positions,
                               const TraceNestNode_t*, TraceNestNode_t* node, ClsDocument_t* cl) {
  // The unnamed argument is not used: WriteHeightBufferNode decides on leads from the node's own
  // passes, not from the node written before.
  ErrorKind rc = CheckArguments(tol, engageRetract, cl);
  if (rc == ERR_OK && node == nullptr) rc = ERR_BAD_ARG;
  if (rc == ERR_OK)
    rc = WriteHeightBufferNode(true, tol, freeEdgeWhole, engageRetract, clearanceZ, context, positions, node, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanOutputStackDown(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                                 double clearanceZ, ProjContext_t* context, Array_t* positions,
                                 const TraceNestNode_t*, TraceNestNode_t* node, ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(tol, engageRetract, cl);
  if (rc == ERR_OK && node == nullptr) rc = ERR_BAD_ARG;
  if (rc == ERR_OK)
    rc = WriteHeightBufferNode(false, tol, freeEdgeWhole, engageRetract, clearanceZ, context, positions, node, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanOutputStacksHeightBuffer(double tol, const MopEngageRetract_t* engageRetract, double clearanceZ,
                                          ProjContext_t* context, Array_t* positions, TraceNestNode_t* nodes,
                                          ClsDocument_t* cl) {
  ErrorKind rc = CheckArguments(tol, engageRetract, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceNestNode_t* n : RegionRingNodes(nodes)) {
    // A node without a boundary has only pass lists to give: each goes out whole in one call, and
    // its children are not visited. A failed marker also ends up at the break, so no pass follows
    // it.
    if (n->boundary == nullptr) {
      rc = ClsAddMarker(CLS_MK_ZLEVEL, cl);
      for (TraceListListNode_t* pl : RegionCircleNodes(n->traceLists)) {
        if (rc != ERR_OK) break;
        if (pl->traces != nullptr) rc = PathOutputTraceRing(clearanceZ, pl->traces, cl);
      }
    } else {
      rc = TahScanOutputRoot(tol, engageRetract, clearanceZ, context, positions, n, cl);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TahScanOutputRoot(double tol, const MopEngageRetract_t* engageRetract, double clearanceZ,
                            ProjContext_t* context, Array_t* positions, TraceNestNode_t* node, ClsDocument_t* cl) {
  if (node == nullptr || node->boundary == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = CheckArguments(tol, engageRetract, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The first child alone settles the direction for the whole tree. A root at z 0 with a child at
  // z 2 is written child first, with a child at z -2 root first, so the higher contour of the two
  // comes first either way. A missing child or one without vertices means down.
  const TraceNestNode_t* child = node->children;
  const bool up = child != nullptr && HasVertices(child->boundary) && HasVertices(node->boundary) &&
                  StartZ(child) > StartZ(node);
  rc = up ? TahScanOutputStackUp(tol, 0, engageRetract, clearanceZ, context, positions, nullptr, node, cl)
          : TahScanOutputStackDown(tol, 0, engageRetract, clearanceZ, context, positions, nullptr, node, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
