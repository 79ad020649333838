#include "trace/VRONI/internal/VRONIInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/traceArcs.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/traceSide.h"
#include "trace/traceSplit.h"
#include "voronoi/VroniKit.h"

namespace {

const char kSrc[] = "VRONI\\VRONIInterface";

const double kPi = 3.141592653589793;
// The kit accepts arc sites of at most a quarter circle; a sweep this close
// above it still counts as one.
const double kQuarter = 0.5 * kPi;
const double kQuarterSlack = 1e-14;
// The computation's file argument; the kit writes nothing.
const char kDataFile[] = "test1.dat";
// An arc element whose next record lies this close (kit units) is no arc.
const double kSameRecord = 1e-8;
// Offsets are thinned at this share of the deviation.
const double kThinShare = 0.1;
// Arcs of at least this sweep stay arcs when offsets are thinned, however
// flat: they are the offset's round corners. Flat arcs of a smaller sweep
// become lines, as the thinning makes them.
const double kKeptArcSweep = 15.0 * kPi / 180.0;
// The flat-arc test reads a level arc's sweep and sagitta from the angle at
// its middle vertex when the legs turn there by a sine of at least
// kQuickFlatSine, the arc sweeps less than a half turn, its points lie within
// kQuickFlatReach of the origin and no nearer each other than
// kQuickFlatLegShare of that reach: there the sweep and the sagitta of the
// arc built through its centre differ from these by far less than the
// margins (radians; share of the tolerance) around the limits.
const double kQuickFlatSine = 0.01;
const double kQuickFlatReach = 1e5;
const double kQuickFlatLegShare = 1e-4;
const double kQuickFlatSweepMargin = 1e-6;
const double kQuickFlatSagittaMargin = 1e-6;
// Polylines of offsets: chords within this share of the tolerance, thinned
// at kThinShare of it, closed ones kept above this area.
const double kPolylineShare = 0.5;
const double kPolylineMinArea = 1e-6;
// Bound values: this many offset distances, or tolerances for the inscribed
// circle of a region.
const double kOffsetBoundFactor = 2.0;
const double kRegionBoundFactor = 10.0;
// Nest nodes whose boundary starts this little below the depth still take
// part; nest offsets are thinned at this tolerance.
const double kDepthSlack = 1e-6;
const double kNestThin = 1e-6;
// Most chords a small arc of an offset is turned into (see CurvePoints); an
// arc that needs more stays an arc.
const double kMaxSmallArcChords = 64.0;
// An end cap's chord is 2 x distance within this many tolerances.
const double kCapChordTolerances = 5.0;

struct KitOwner {
  CVroniKit* kit = nullptr;
  KitOwner() = default;
  KitOwner(const KitOwner&) = delete;
  KitOwner& operator=(const KitOwner&) = delete;
  ~KitOwner() { CVroniKit::Destroy(&kit); }
};

Vec3_t Vec(double x, double y, double z) { return Vec3_t{x, y, z}; }

ErrorKind AddSegmentSite(const TraceVertex_t* a, const TraceVertex_t* b, CVroniKit* kit) {
  kit->AddSegmentSite(a->x, a->y, b->x, b->y);
  return ERR_OK;
}

// An arc or full circle as arc sites of at most a quarter circle each.
ErrorKind AddArcSites(const TraceSegment_t& seg, CVroniKit* kit) {
  const Vec3_t p0 = TraceVertexPos(seg.vertex[0]);
  const Vec3_t p1 = TraceVertexPos(seg.vertex[1]);
  const Vec3_t p2 = TraceVertexPos(seg.vertex[2]);
  CvArc_t arc{};
  const ErrorKind rc =
      seg.kind == TRACE_SEG_ARC2 ? CvCircleFrom3Points2D(&p0, &p1, &p2, &arc) : CvArcFrom3Points2D(&p0, &p1, &p2, &arc);
  if (rc != ERR_OK) {
    // Three collinear points: the arc is its chord.
    if (seg.kind == TRACE_SEG_ARC) return AddSegmentSite(seg.vertex[0], seg.vertex[2], kit);
    return ErrorFail(rc, kSrc);
  }
  const int32_t orientation = arc.clockwise ? -1 : 1;
  if (seg.kind == TRACE_SEG_ARC2) {
    // A full circle: four quarters from the start, turning the circle's way.
    const double sx = p0.x - arc.centre.x, sy = p0.y - arc.centre.y;
    Vec3_t from = p0;
    for (int32_t i = 1; i <= 4; ++i) {
      const double a = orientation * i * kQuarter;
      const double c = std::cos(a), s = std::sin(a);
      const Vec3_t to = i == 4 ? p0 : Vec(arc.centre.x + c * sx - s * sy, arc.centre.y + s * sx + c * sy, 0.0);
      kit->AddArcSite(from.x, from.y, to.x, to.y, arc.centre.x, arc.centre.y, orientation);
      from = to;
    }
    return ERR_OK;
  }
  const double sweep =
      arc.endAngle > arc.startAngle ? arc.endAngle - arc.startAngle : 2.0 * kPi - arc.startAngle + arc.endAngle;
  const int32_t count = sweep <= kQuarter + kQuarterSlack ? 1 : static_cast<int32_t>(std::ceil(sweep / kQuarter));
  Vec3_t from = p0;
  for (int32_t i = 1; i <= count; ++i) {
    Vec3_t to{}, tangent{};
    double angle = 0.0;
    const ErrorKind prc = CvArcPointAndTangent(&arc.centre, arc.radius, arc.startAngle, arc.endAngle, arc.clockwise,
                                               static_cast<double>(i) / count, &to, &tangent, &angle);
    if (prc != ERR_OK) return ErrorFail(prc, kSrc);
    kit->AddArcSite(from.x, from.y, to.x, to.y, arc.centre.x, arc.centre.y, orientation);
    from = to;
  }
  return ERR_OK;
}

// An arc waiting for its end vertex: its start, centre and orientation in
// the caller's coordinates.
struct PendingArc {
  bool active = false;
  Vec3_t start{}, centre{};
  int32_t orientation = 1;
};

// Frees a node and its trace after taking it out of the list.
void DropNode(TraceListNode_t* node, TraceListNode_t** list) {
  BsListRemoveTyped(node, list);
  RingDestroy(&node->trace);
  free(node);
}

// Lets the thinning drop a vertex within the tolerance of its chord unless it
// ended an arc flattened before (context: the sorted ends), as the thinning
// keeps the ends of the arcs it flattens itself; arcs are left alone.
int NotAnArcEnd(void* context, const TraceVertex_t* candidate, const TraceVertex_t*, const TraceVertex_t*) {
  const auto* ends = static_cast<const std::vector<const TraceVertex_t*>*>(context);
  return std::binary_search(ends->begin(), ends->end(), candidate) ? 0 : 1;
}

// The flat-arc test from the angle at the middle vertex of a level arc:
// 1 flat, 0 not, -1 when the points leave it to the arc built through its
// centre (a rising arc, points far out or close together, legs turning
// little, a half turn or more, a sweep or sagitta near its limit).
int QuickFlatSmallArc(double tolerance, const TraceSegment_t& s) {
  const TraceVertex_t* a = s.vertex[0];
  const TraceVertex_t* m = s.vertex[1];
  const TraceVertex_t* b = s.vertex[2];
  if (!(a->z == m->z && m->z == b->z) || !(tolerance > 0.0)) return -1;
  const double reach = std::max({std::fabs(a->x), std::fabs(a->y), std::fabs(m->x), std::fabs(m->y),
                                 std::fabs(b->x), std::fabs(b->y), 1.0});
  if (!(reach <= kQuickFlatReach)) return -1;
  const double least = kQuickFlatLegShare * reach;
  const double ax = a->x - m->x, ay = a->y - m->y, bx = b->x - m->x, by = b->y - m->y;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by), chord = std::hypot(b->x - a->x, b->y - a->y);
  if (!(la >= least && lb >= least && chord >= least)) return -1;
  const double cross = std::fabs(ax * by - ay * bx), dot = ax * bx + ay * by;
  // The sine of the angle at the middle vertex is that of half the sweep.
  const double sine = cross / (la * lb);
  if (!(sine >= kQuickFlatSine) || !(dot < 0.0)) return -1;
  const double sweep = 2.0 * kPi - 2.0 * std::atan2(cross, dot);
  if (sweep >= kKeptArcSweep + kQuickFlatSweepMargin) return 0;
  if (!(sweep <= kKeptArcSweep - kQuickFlatSweepMargin)) return -1;
  // radius (1 - cos(sweep / 2)) with the radius chord / (2 sin(sweep / 2)).
  const double quarter = std::sin(0.25 * sweep);
  const double sagitta = chord / (2.0 * sine) * 2.0 * quarter * quarter;
  if (sagitta <= tolerance * (1.0 - kQuickFlatSagittaMargin)) return 1;
  if (sagitta >= tolerance * (1.0 + kQuickFlatSagittaMargin)) return 0;
  return -1;
}

// The flat-arc test from the arc built through the centre of its three points.
bool FlatSmallArcThroughCentre(double tolerance, const TraceSegment_t& s) {
  const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]), p2 = TraceVertexPos(s.vertex[2]);
  CvArc_t arc{};
  CvFrame_t frame;
  if (CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &frame) != ERR_OK) return true;
  const Vec3_t c = geo::FromFrame(frame, arc.centre);
  const Vec3_t u0 = geo::Sub(p0, c), u1 = geo::Sub(p1, c), u2 = geo::Sub(p2, c);
  const double sweep = std::atan2(geo::Len(geo::Cross(u0, u1)), geo::Dot(u0, u1)) +
                       std::atan2(geo::Len(geo::Cross(u1, u2)), geo::Dot(u1, u2));
  if (sweep >= kKeptArcSweep) return false;
  return arc.radius * (1.0 - std::cos(0.5 * sweep)) <= tolerance;
}

// True when the arc segment turns by less than the kept sweep and its
// middle lies within the tolerance of its chord, or its points make no arc.
bool FlatSmallArc(double tolerance, const TraceSegment_t& s) {
  const int quick = QuickFlatSmallArc(tolerance, s);
  if (quick >= 0) return quick == 1;
  return FlatSmallArcThroughCentre(tolerance, s);
}

// Thins a trace at the tolerance: flat arcs of a small sweep become lines,
// then vertices within the tolerance of their chord go; arcs of the kept
// sweep stay.
ErrorKind ThinKeepingCorners(double tolerance, Trace_t* trace) {
  std::vector<RingNode_t*> flat;
  std::vector<const TraceVertex_t*> ends;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_ARC && FlatSmallArc(tolerance, s)) {
      flat.push_back(RingNodeNext(s.startNode));
      ends.push_back(s.vertex[0]);
      ends.push_back(s.vertex[2]);
    }
  }
  for (RingNode_t* n : flat) {
    const ErrorKind rc = RingRecycleNodeUnchecked(n, trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  std::sort(ends.begin(), ends.end());
  const ErrorKind rc = TraceRemoveVertices(tolerance, &ends, NotAnArcEnd, trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Thins every trace at the tolerance (keeping the round corners), removes
// its zero-length segments and sets its z; traces that vanish go with their
// nodes. Traces the kit's curves became thinned at that tolerance
// (CurvePoints) are not thinned again: a second pass would only let the
// chords stray further from the curve.
enum class Thinned { NOT_YET, ALREADY };
ErrorKind ThinAll(double tolerance, const double* z, TraceListNode_t** list, Thinned thinned = Thinned::NOT_YET) {
  if (*list == nullptr) return ERR_OK;
  TraceListNode_t* n = *list;
  TraceListNode_t* last = TraceListPrev(n);
  for (;;) {
    TraceListNode_t* next = TraceListNext(n);
    const bool end = n == last;
    if (n->trace != nullptr) {
      ErrorKind rc = thinned == Thinned::ALREADY ? ERR_OK : ThinKeepingCorners(tolerance, n->trace);
      if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (n->trace == nullptr || RingCount(n->trace) < 2) {
      DropNode(n, list);
    } else if (z != nullptr) {
      TraceSetZ(*z, n->trace);
    }
    if (end || *list == nullptr) break;
    n = next;
  }
  return ERR_OK;
}

// Loads the trace into a new kit object with both bound values and
// computes the diagram for the offset engines. *kit stays null when no
// object could be made.
ErrorKind LoadForOffset(const Trace_t* trace, double bound, double tolerance, KitOwner* owner) {
  owner->kit = VroniCreate();
  if (owner->kit == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = VroniLoadTrace(trace, owner->kit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner->kit->SetBoundValues(bound, bound);
  owner->kit->ComputeDiagram(tolerance, kDataFile, VRONI_COMPUTE_FOR_OFFSET);
  // A kit that ran short of memory failed; any other invalid diagram only
  // means there is no offset.
  if (!owner->kit->IsDiagramValid() && owner->kit->LastError() == ERR_NO_MEMORY) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  return ERR_OK;
}

struct CurveThinning;
ErrorKind CurvesToTraces(const CVroniKit* kit, const CurveThinning& thinning, TraceListNode_t** out);

// The offsets of the kit's diagram on the flags' sides, as traces thinned as
// told (see CurvePoints).
ErrorKind OffsetsOfKit(CVroniKit* kit, double distance, int32_t left, int32_t right, const CurveThinning& thinning,
                       TraceListNode_t** out) {
  kit->ClearOffsetOutput();
  kit->API_ComputeOff(distance, left, right);
  if (kit->LastError() == ERR_NO_MEMORY) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = CurvesToTraces(kit, thinning, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The side of the source on which a trace lies, judged at its point at half
// its length. That point may sit square to a corner of the source (the
// middle of an outward offset of a square lies where a corner arc meets a
// straight piece), where the side test cannot tell; the mid points of the
// trace's segments are asked in turn then.
ErrorKind SideOfTrace(const Trace_t* trace, const Trace_t* source, int* answer) {
  Vec3_t mid{}, tangent{};
  const ErrorKind rc = TraceEndTangent(2, trace, &mid, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *answer = TracePointSide(&mid, source);
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (*answer == 0 && TraceNextSegment(trace, &cursor, &seg) != 0) {
    if (TraceSegmentMidPoint(&seg, &mid) == ERR_OK) *answer = TracePointSide(&mid, source);
  }
  return ERR_OK;
}

// Frees the list's nodes, leaving their traces to whoever holds them now.
void FreeNodesOnly(TraceListNode_t** list) {
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    free(n);
  }
}

// Makes the list's traces a nest held (and owned) by the node, replacing
// the nest it held.
ErrorKind StoreAsNest(TraceListNode_t** list, TraceNestNode_t* node) {
  TraceNestNode_t* nest = nullptr;
  if (*list != nullptr) {
    const ErrorKind rc = TraceNestFromList(*list, &nest);
    if (rc != ERR_OK) {
      TraceNestFree(&nest);
      return ErrorFail(rc, kSrc);
    }
    FreeNodesOnly(list);
  }
  TraceNestFreeAll(&node->innerNest);
  node->innerNest = nest;
  return ERR_OK;
}

// The traces of a nest's top-level ring.
std::vector<Trace_t*> NestTraces(const TraceNestNode_t* nest) {
  std::vector<Trace_t*> out;
  if (nest == nullptr) return out;
  const TraceNestNode_t* n = nest;
  do {
    if (n->boundary != nullptr) out.push_back(n->boundary);
    n = TraceNestNext(n);
  } while (n != nest);
  return out;
}

// Thins every trace of the node's offsets in place.
ErrorKind ThinNest(double tolerance, TraceNestNode_t* node) {
  for (Trace_t* t : NestTraces(node->innerNest)) {
    const ErrorKind rc = TraceRemoveVertices(tolerance, nullptr, nullptr, t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The offsets of one nest node at the depth, into *results.
ErrorKind NodeOffsets(CVroniKit* kit, double value, double depth, int32_t side, double tolerance, double extra,
                      Trace_t* boundary, bool* noDiagram, TraceListNode_t** results) {
  TraceOwner clean;
  ErrorKind rc = TraceRemoveSelfLoops(boundary, &clean.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner own;
  if (value > kVroniMinDistance) {
    TraceListOwner single;
    rc = TraceListAppend(clean.trace, &single.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    clean.Release();
    rc = VroniLoadTraceList(kit, tolerance, single.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double bound = kOffsetBoundFactor * (value + extra);
    kit->SetBoundValues(bound, bound);
    kit->ComputeDiagram(tolerance, kDataFile, VRONI_COMPUTE_GENERAL);
    if (!kit->IsDiagramValid()) {
      *noDiagram = true;
      return ERR_OK;
    }
    rc = VroniComputeOffsets(kit, 0, side, value + extra, &own.list);
    if (rc == ERR_OK) rc = ThinAll(kNestThin, nullptr, &own.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    rc = TraceListAppend(clean.trace, &own.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    clean.Release();
  }
  if (own.list != nullptr) {
    TraceListNode_t* n = own.list;
    do {
      rc = TraceSetStartNearTrace(0, boundary, n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceSetZ(depth, n->trace);
      n = TraceListNext(n);
    } while (n != own.list);
  }
  BsListAppendListTyped(own.Release(), results);
  return ERR_OK;
}

}  // namespace

// ---- Kit objects ---------------------------------------------------------------

CVroniKit* VroniCreate() { return CVroniKit::Create(); }

void VroniDestroy(CVroniKit** kit) { CVroniKit::Destroy(kit); }

void VroniReset(CVroniKit* kit) {
  if (kit != nullptr) kit->Reset();
}

// ---- Loading -------------------------------------------------------------------

ErrorKind VroniLoadTrace(const Trace_t* trace, CVroniKit* kit) {
  if (trace == nullptr || kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (RingCount(trace) == 1) {
    const TraceVertex_t* v = TraceFirstVertex(trace);
    kit->AddPointSite(v->x, v->y);
    return ERR_OK;
  }
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (TraceNextSegment(trace, &cursor, &seg) != 0) {
    double length = 0.0;
    ErrorKind rc = TraceSegmentLength(&seg, &length);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (length < kVroniMinSegment) continue;
    switch (seg.kind) {
      case TRACE_SEG_LINE: rc = AddSegmentSite(seg.vertex[0], seg.vertex[1], kit); break;
      case TRACE_SEG_ARC:
      case TRACE_SEG_ARC2: rc = AddArcSites(seg, kit); break;
      default: break;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind VroniLoadTraceList(CVroniKit* kit, double tolerance, const TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  kit->Reset();
  const TraceListNode_t* n = list;
  do {
    if (n->trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
    ErrorKind rc = ERR_OK;
    if (TraceIsCircle(n->trace) != 0) {
      Trace_t* flat = nullptr;
      rc = TraceToPolyline(tolerance, n->trace, &flat);
      TraceOwner owner(flat);
      if (rc == ERR_OK) rc = VroniLoadTrace(flat, kit);
    } else {
      rc = VroniLoadTrace(n->trace, kit);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// ---- Offsets of a computed diagram ------------------------------------------------

namespace {

// One vertex of an offset curve on its way to a trace: an arc's point
// (TRACE_VF_ARC), or a vertex that ends or starts an arc, is kept by the
// thinning.
struct CurvePoint {
  Vec3_t p;
  bool arcPoint;
  bool kept;
};

// The mid point of the arc from `start` to `end` about the centre, turning
// the orientation's way, and its sweep (0 to 2 pi).
Vec3_t ArcMidPoint(const Vec3_t& start, const Vec3_t& end, const Vec3_t& centre, int32_t orientation,
                   double* sweep) {
  const double sx = start.x - centre.x, sy = start.y - centre.y;
  const double ex = end.x - centre.x, ey = end.y - centre.y;
  // Angle from start to end about +Z, or about -Z for a clockwise arc.
  double angle = std::atan2(sx * ey - sy * ex, sx * ex + sy * ey);
  if (orientation < 0) angle = -angle;
  if (angle < 0.0) angle += 2.0 * kPi;
  *sweep = angle;
  const double half = 0.5 * angle * orientation;
  const double c = std::cos(half), s = std::sin(half);
  return Vec(centre.x + c * sx - s * sy, centre.y + s * sx + c * sy, 0.0);
}

// How the kit's offset curves are thinned as they become traces.
struct CurveThinning {
  // No thinning at 0.
  double tolerance = 0.0;
  // Arcs turning by less than the kept sweep become chords within the
  // tolerance, for callers that flatten such arcs anyway
  // (TraceOffsetFlattenSmallArcs).
  bool smallArcsAsChords = false;
};

// The vertices of one offset curve of the kit, closed (the first again at
// the end), arcs with their mid points. With a thinning tolerance above 0,
// an arc turning by less than the kept sweep whose mid point lies within the
// tolerance of its chord becomes a line (and, when asked, any other arc of
// that sweep its chords within the tolerance), and vertices of the runs of lines
// within the tolerance of the chord of their kept neighbours go, as
// ThinKeepingCorners would thin the whole trace after it was made, ends of
// flattened arcs included; that way a curve of many tiny arcs (the offset of
// a serration, thousands of valley corners) never becomes thousands of
// nodes. Records of unknown kinds or naming sites the kit does not have are
// skipped.
void CurvePoints(const CVroniKit* kit, const VroniOffsetCurve_t& curve, const CurveThinning& thinning,
                 std::vector<CurvePoint>* points) {
  points->clear();
  const double thin = thinning.tolerance;
  const VroniDiagram_t& d = kit->Diagram();
  const VroniOffsetVertex_t* records = kit->OffsetVertices();
  const double scale = kit->Scale(), sx = kit->ShiftX(), sy = kit->ShiftY();
  auto back = [&](double x, double y) { return Vec(x / scale + sx, y / scale + sy, 0.0); };
  const int32_t first = curve.first, last = curve.last;
  PendingArc pending;
  for (int32_t i = first; i <= last + 1; ++i) {
    const VroniOffsetVertex_t& r = records[i <= last ? i : first];
    const bool arcKind =
        r.kind == VRONI_ELEMENT_POINT_ARC_CW || r.kind == VRONI_ELEMENT_ARC_CCW || r.kind == VRONI_ELEMENT_ARC_CW;
    if (r.kind != VRONI_ELEMENT_LINE && !arcKind) continue;
    const Vec3_t p = back(r.x, r.y);
    bool endsArc = false;
    if (pending.active) {
      double sweep = 0.0;
      const Vec3_t mid = ArcMidPoint(pending.start, p, pending.centre, pending.orientation, &sweep);
      const double radius = std::hypot(pending.start.x - pending.centre.x, pending.start.y - pending.centre.y);
      const bool small = thin > 0.0 && sweep < kKeptArcSweep;
      const bool flat = small && radius * (1.0 - std::cos(0.5 * sweep)) <= thin;
      // Chords whose sagitta stays within the thinning: as many as the
      // sweep needs, the arc kept when that is more than a few.
      double chords = kMaxSmallArcChords + 1.0;
      if (small && !flat && thinning.smallArcsAsChords) {
        const double step = 2.0 * std::acos(std::clamp(1.0 - thin / radius, -1.0, 1.0));
        if (step > 0.0) chords = std::ceil(sweep / step);
      }
      if (chords <= kMaxSmallArcChords) {
        const int32_t n = static_cast<int32_t>(chords);
        const double ux = pending.start.x - pending.centre.x, uy = pending.start.y - pending.centre.y;
        for (int32_t k = 1; k < n; ++k) {
          const double a = pending.orientation * sweep * k / n;
          const double c = std::cos(a), sn = std::sin(a);
          points->push_back(
              CurvePoint{Vec(pending.centre.x + c * ux - sn * uy, pending.centre.y + sn * ux + c * uy, 0.0), false, false});
        }
      } else if (!flat) {
        points->back().kept = true;
        points->push_back(CurvePoint{mid, true, true});
        endsArc = true;
      }
      pending.active = false;
    }
    points->push_back(CurvePoint{p, false, endsArc});
    if (!arcKind || i > last) continue;
    const VroniOffsetVertex_t& next = records[i < last ? i + 1 : first];
    if (std::hypot(next.x - r.x, next.y - r.y) <= kSameRecord) continue;
    Vec3_t centre{};
    if (r.kind == VRONI_ELEMENT_POINT_ARC_CW) {
      if (r.site < 0 || static_cast<size_t>(r.site) >= d.points.size()) continue;
      const VroniPointSite_t& s = d.points[static_cast<size_t>(r.site)];
      centre = back(s.x, s.y);
    } else {
      if (r.site < 0 || static_cast<size_t>(r.site) >= d.arcs.size()) continue;
      const VroniArcSite_t& s = d.arcs[static_cast<size_t>(r.site)];
      centre = back(s.cx, s.cy);
    }
    pending.active = true;
    pending.start = p;
    pending.centre = centre;
    pending.orientation = r.kind == VRONI_ELEMENT_ARC_CCW ? 1 : -1;
  }
  if (!(thin > 0.0) || points->size() < 3) return;
  // The first and the last vertex stay, as TraceRemoveVertices keeps them. A
  // vertex goes when every vertex between the last one kept and the one
  // after it lies within the tolerance of their chord.
  points->front().kept = true;
  points->back().kept = true;
  std::vector<CurvePoint>& v = *points;
  auto withinChord = [&](size_t from, size_t to) {
    const Vec3_t& a = v[from].p;
    const Vec3_t& b = v[to].p;
    for (size_t k = from + 1; k < to; ++k) {
      Vec3_t foot{};
      double f = 0.0, unused = 0.0;
      CvProjectOnSegment2D(&v[k].p, &a, &b, &foot, &f, &unused);
      if (geo::DistXY(v[k].p, foot) > thin) return false;
    }
    return true;
  };
  size_t out = 1;
  size_t anchor = 0;
  for (size_t k = 1; k + 1 < v.size(); ++k) {
    // v[anchor] is the last vertex kept, now at v[out - 1].
    if (!v[k].kept && !v[anchor].arcPoint && !v[k + 1].arcPoint && withinChord(anchor, k + 1)) continue;
    v[out++] = v[k];
    anchor = k;
    // The vertices up to k keep their places until the scan passes them.
  }
  v[out++] = v.back();
  v.resize(out);
}

// The kit's offset curves as traces appended to *out, thinned at `thin`
// (none at 0) as CurvePoints says.
ErrorKind CurvesToTraces(const CVroniKit* kit, const CurveThinning& thinning, TraceListNode_t** out) {
  const int32_t recordCount = kit->OffsetVertexCount();
  const VroniOffsetCurve_t* curves = kit->OffsetCurves();
  std::vector<CurvePoint> points;
  for (int32_t c = 0; c < kit->OffsetCurveCount(); ++c) {
    const int32_t first = curves[c].first, last = curves[c].last;
    if (first < 0 || last < first || last >= recordCount) continue;
    CurvePoints(kit, curves[c], thinning, &points);
    if (points.empty()) continue;
    Trace_t* trace = nullptr;
    ErrorKind rc = TraceCreate(&trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceOwner owner(trace);
    for (const CurvePoint& q : points) {
      TraceVertex_t v{};
      v.x = q.p.x;
      v.y = q.p.y;
      v.flags = q.arcPoint ? TRACE_VF_ARC : 0;
      rc = TraceAddVertex(trace, &v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    rc = TraceListAppend(trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    owner.Release();
  }
  return ERR_OK;
}

}  // namespace

ErrorKind VroniOffsetCurvesToTraces(const CVroniKit* kit, TraceListNode_t** out) {
  if (kit == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = CurvesToTraces(kit, CurveThinning{}, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind VroniComputeOffsets(CVroniKit* kit, int32_t unused, int32_t side, double distance, TraceListNode_t** out) {
  (void)unused;
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!kit->IsDiagramValid()) return ERR_OK;
  const ErrorKind rc = OffsetsOfKit(kit, distance, side == 1 ? 1 : 0, side != 1 ? 1 : 0, CurveThinning{}, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VroniOffsetsAsPolylines(CVroniKit* kit, double tolerance, double distance, int32_t side,
                                  TraceListNode_t** out) {
  if (!(distance > kVroniMinDistance)) return ERR_OK;
  TraceListOwner raw;
  ErrorKind rc = VroniComputeOffsets(kit, 0, side, distance, &raw.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (raw.list == nullptr) return ERR_OK;
  TraceListOwner flat;
  rc = TraceListToPolyline(kPolylineShare * tolerance, raw.list, &flat.list);
  if (rc == ERR_OK) rc = ThinAll(kThinShare * tolerance, nullptr, &flat.list);
  if (rc == ERR_OK) rc = TraceListFilterArea(kPolylineMinArea, nullptr, &flat.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(flat.Release(), out);
  return ERR_OK;
}

ErrorKind VroniOffsetsAtDepth(CVroniKit* kit, double tolerance, void* context, VroniDepthCallback callback, double top,
                              double depth, int32_t side, double extra, TraceListNode_t** out) {
  if (callback == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double value = 0.0;
  ErrorKind rc = callback(context, depth - top, &value);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = VroniOffsetsAsPolylines(kit, tolerance, value + extra, side, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- The offset engine ---------------------------------------------------------------

namespace {

// The offsets of a diagram at the distance on the sides asked for, thinned
// at the deviation's share as they are made (small arcs as chords when
// asked), joined, into *list (left null when there are none).
ErrorKind JoinedOffsetsOfKit(CVroniKit* kit, double distance, double tolerance, double deviation, int32_t left,
                             int32_t right, TraceListNode_t** list, bool smallArcsAsChords = false) {
  TraceListOwner results;
  const CurveThinning thinning{kThinShare * deviation, smallArcsAsChords};
  ErrorKind rc = OffsetsOfKit(kit, distance, left, right, thinning, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ERR_OK;
  rc = TraceListJoin(tolerance, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *list = results.Release();
  return ERR_OK;
}

// The offsets of the trace's diagram at the distance on the sides asked for,
// joined, into *list, and the z of the trace's start; *list stays null for
// an empty trace or a diagram the kit cannot build.
ErrorKind JoinedOffsets(const Trace_t* trace, double distance, double tolerance, double deviation, int32_t left,
                        int32_t right, double* z, TraceListNode_t** list) {
  if (!(distance >= kVroniMinDistance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceVertex_t* start = TraceFirstVertex(trace);
  if (start == nullptr) return ERR_OK;
  *z = start->z;

  KitOwner owner;
  ErrorKind rc = LoadForOffset(trace, kOffsetBoundFactor * distance, tolerance, &owner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!owner.kit->IsDiagramValid()) return ERR_OK;
  rc = JoinedOffsetsOfKit(owner.kit, distance, tolerance, deviation, left, right, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The joined offsets of a closed trace on the side, kept on that side and
// thinned at the deviation's share, appended to *out.
ErrorKind FinishClosedOffsets(int32_t side, double deviation, double z, const Trace_t* trace,
                              TraceListNode_t** joined, TraceListNode_t** out) {
  ErrorKind rc = VroniKeepSide(side, trace, joined);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ThinAll(kThinShare * deviation, &z, joined, Thinned::ALREADY);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(*joined, out);
  *joined = nullptr;
  return ERR_OK;
}

}  // namespace

ErrorKind VroniOffsetTrace(int32_t side, double distance, double tolerance, double deviation, const Trace_t* trace,
                           TraceListNode_t** out) {
  if (trace == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double z = 0.0;
  TraceListOwner results;
  ErrorKind rc =
      JoinedOffsets(trace, distance, tolerance, deviation, side == 1 ? 1 : 0, side != 1 ? 1 : 0, &z, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ERR_OK;
  rc = FinishClosedOffsets(side, deviation, z, trace, &results.list, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VroniOffsetKitCreate(const TraceListNode_t* list, double tolerance, CVroniKit** kit) {
  if (kit == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *kit = nullptr;
  if (list == nullptr) return ERR_OK;
  KitOwner owner;
  owner.kit = VroniCreate();
  if (owner.kit == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      const ErrorKind rc = VroniLoadTrace(n->trace, owner.kit);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  owner.kit->ComputeDiagram(tolerance, kDataFile, VRONI_COMPUTE_FOR_OFFSET);
  if (!owner.kit->IsDiagramValid() && owner.kit->LastError() == ERR_NO_MEMORY) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *kit = owner.kit;
  owner.kit = nullptr;
  return ERR_OK;
}

ErrorKind VroniOffsetTraceOfKit(CVroniKit* kit, int32_t side, double distance, double tolerance, double deviation,
                                int32_t smallArcsAsChords, const Trace_t* trace, TraceListNode_t** out) {
  if (trace == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!(distance >= kVroniMinDistance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TraceVertex_t* start = TraceFirstVertex(trace);
  if (start == nullptr || !kit->IsDiagramValid()) return ERR_OK;
  kit->SetBoundValues(kOffsetBoundFactor * distance, kOffsetBoundFactor * distance);
  TraceListOwner results;
  ErrorKind rc = JoinedOffsetsOfKit(kit, distance, tolerance, deviation, side == 1 ? 1 : 0, side != 1 ? 1 : 0, &results.list,
                                    smallArcsAsChords != 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ERR_OK;
  rc = FinishClosedOffsets(side, deviation, start->z, trace, &results.list, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VroniRegionOffsetsOfKit(CVroniKit* kit, double distance, double tolerance, double deviation, double z,
                                  TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!(distance >= kVroniMinDistance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!kit->IsDiagramValid()) return ERR_OK;
  kit->SetBoundValues(kOffsetBoundFactor * distance, kOffsetBoundFactor * distance);
  TraceListOwner results;
  ErrorKind rc = JoinedOffsetsOfKit(kit, distance, tolerance, deviation, 1, 0, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ERR_OK;
  rc = ThinAll(kThinShare * deviation, &z, &results.list, Thinned::ALREADY);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(results.Release(), out);
  return ERR_OK;
}

ErrorKind VroniOffsetTraceB(int32_t side, double distance, double tolerance, double deviation, const Trace_t* trace,
                            TraceListNode_t** out) {
  if (trace == nullptr) return ERR_OK;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Both sides at once: the closed outline around the trace, with half
  // circles about its ends.
  double z = 0.0;
  TraceListOwner results;
  ErrorKind rc = JoinedOffsets(trace, distance, tolerance, deviation, 1, 1, &z, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list == nullptr) return ERR_OK;
  rc = VroniDropOffsetCaps(tolerance, distance, trace, &results.list);
  if (rc == ERR_OK && results.list != nullptr) rc = VroniKeepSide(side, trace, &results.list);
  if (rc == ERR_OK) rc = ThinAll(kThinShare * deviation, &z, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(results.Release(), out);
  return ERR_OK;
}

ErrorKind VroniOffsetNestAtDepth(CVroniKit* kit, void* context, VroniDepthCallback callback, double depth,
                                 int32_t side, double tolerance, double simplifyTolerance, double extra,
                                 Array_t* crossings, int32_t unused, TraceNestNode_t* nodes) {
  (void)unused;
  if (nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (callback == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);

  // The nodes that take part, with the distance of each.
  struct Active {
    TraceNestNode_t* node;
    double value;
  };
  std::vector<Active> active;
  bool skipped = false;
  TraceNestNode_t* n = nodes;
  do {
    const TraceVertex_t* first = TraceFirstVertex(n->boundary);
    if (first != nullptr && depth - first->z <= kDepthSlack) {
      double value = 0.0;
      ErrorKind rc = callback(context, first->z - depth, &value);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceListOwner results;
      bool noDiagram = false;
      rc = NodeOffsets(kit, value, depth, side, tolerance, extra, n->boundary, &noDiagram, &results.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (noDiagram) {
        // This node gets no offsets; the others still do.
        ErrorFail(ERR_FAILED, kSrc);
        skipped = true;
      } else {
        rc = StoreAsNest(&results.list, n);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        active.push_back(Active{n, value});
      }
    }
    n = TraceNestNext(n);
  } while (n != nodes);

  // Crossings between the offsets of different nodes.
  Array_t* own = nullptr;
  if (crossings == nullptr) {
    const ErrorKind rc = TraceCrossingArrayCreate(kTraceCrossingGrowList, kTraceCrossingGrowList, &own);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    crossings = own;
  }
  struct ArrayOwner {
    Array_t* a;
    ~ArrayOwner() { ArrayFree(a); }
  } ownArray{own};
  ErrorKind rc = ArrayClear(crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (size_t i = 0; i < active.size(); ++i) {
    const std::vector<Trace_t*> a = NestTraces(active[i].node->innerNest);
    for (size_t j = i + 1; j < active.size(); ++j) {
      for (Trace_t* ta : a) {
        for (Trace_t* tb : NestTraces(active[j].node->innerNest)) {
          rc = TraceIntersect(ta, tb, crossings);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      }
    }
  }

  if (ArrayCount(crossings) == 0) {
    for (const Active& a : active) {
      rc = ThinNest(simplifyTolerance, a.node);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return skipped ? ErrorFail(ERR_FAILED, kSrc) : ERR_OK;
  }

  // Cut at the crossings; a piece stays when it keeps its distance from
  // every other node's boundary.
  for (const Active& a : active) {
    if (a.node->innerNest == nullptr) continue;
    TraceListOwner kept;
    for (Trace_t* t : NestTraces(a.node->innerNest)) {
      TraceListOwner pieces;
      rc = TraceSplitAtCrossings(crossings, t, &pieces.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      while (pieces.list != nullptr) {
        TraceListNode_t* piece = nullptr;
        BsListPopFirstTyped(&pieces.list, &piece);
        TraceListOwner holder(piece);
        int32_t ok = 1;
        for (const Active& other : active) {
          if (other.node == a.node || ok == 0) continue;
          rc = TraceOffsetClearanceOk(a.value, tolerance, other.node->boundary, piece->trace, &ok);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        if (ok == 0) continue;
        TraceSetZ(depth, piece->trace);
        rc = TraceRemoveVertices(simplifyTolerance, nullptr, nullptr, piece->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        BsListAppendTyped(holder.Release(), &kept.list);
      }
    }
    rc = StoreAsNest(&kept.list, a.node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return skipped ? ErrorFail(ERR_FAILED, kSrc) : ERR_OK;
}

ErrorKind VroniKeepSide(int32_t side, const Trace_t* source, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr || source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int wanted = side == 1 ? 1 : -1;
  TraceListNode_t* n = *list;
  TraceListNode_t* last = TraceListPrev(n);
  for (;;) {
    TraceListNode_t* next = TraceListNext(n);
    const bool end = n == last;
    int answer = 0;
    if (n->trace != nullptr) {
      const ErrorKind rc = SideOfTrace(n->trace, source, &answer);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (answer != wanted) DropNode(n, list);
    if (end || *list == nullptr) break;
    n = next;
  }
  return ERR_OK;
}

ErrorKind VroniDropOffsetCaps(double tolerance, double distance, const Trace_t* source, TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr || source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TraceListSplitArcsAndLines(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*list == nullptr || BsListCount(*list) < 2) return ERR_OK;
  TraceListNode_t* n = *list;
  TraceListNode_t* last = TraceListPrev(n);
  for (;;) {
    TraceListNode_t* next = TraceListNext(n);
    const bool end = n == last;
    const Trace_t* t = n->trace;
    if (t != nullptr && RingCount(t) == 3 && TraceSegmentCount(t) == 1 && TraceArcSegmentCount(t) == 1) {
      const Vec3_t a = TraceVertexPos(TraceFirstVertex(t));
      const Vec3_t b = TraceVertexPos(TraceLastVertex(t));
      const int sa = TracePointSide(&a, source), sb = TracePointSide(&b, source);
      const double chord = geo::Dist(a, b);
      if (sa != sb && sa != 0 && sb != 0 &&
          std::fabs(chord - 2.0 * distance) <= kCapChordTolerances * tolerance) {
        DropNode(n, list);
      }
    }
    if (end || *list == nullptr) break;
    n = next;
  }
  if (*list == nullptr) return ERR_OK;
  rc = TraceListJoin(tolerance, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Circles and nodes ---------------------------------------------------------------

ErrorKind VroniMaxInscribedCircle(CVroniKit* kit, Vec3_t* centre, double* radius) {
  if (centre != nullptr) *centre = Vec3_t{};
  if (radius != nullptr) *radius = 0.0;
  if (kit == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!kit->IsDiagramValid()) return ErrorFail(ERR_FAILED, kSrc);
  double x = 0.0, y = 0.0, r = 0.0;
  kit->API_ComputeOutputMIC(&x, &y, &r);
  if (centre != nullptr) *centre = Vec(x, y, 0.0);
  if (radius != nullptr) *radius = r;
  return ERR_OK;
}

ErrorKind VroniMaxInscribedCircleOfRegion(double tolerance, TraceNestNode_t* node, Vec3_t* centre, double* radius) {
  if (centre != nullptr) *centre = Vec3_t{};
  if (radius != nullptr) *radius = 0.0;
  if (node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner copies;
  ErrorKind rc = TraceNestCopyRegionTraces(node, &copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (copies.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceListNode_t* n = copies.list;
  do {
    int32_t orientation = 0;
    if (n->trace != nullptr && TraceOrientation(n->trace, &orientation) == ERR_OK) {
      const int32_t wanted = n == copies.list ? 1 : -1;
      if (orientation == -wanted) RingReverse(n->trace);
    }
    n = TraceListNext(n);
  } while (n != copies.list);

  KitOwner owner;
  owner.kit = VroniCreate();
  if (owner.kit == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  rc = VroniLoadTraceList(owner.kit, tolerance, copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner.kit->SetBoundValues(kRegionBoundFactor * tolerance, kRegionBoundFactor * tolerance);
  owner.kit->ComputeDiagram(tolerance, kDataFile, VRONI_COMPUTE_GENERAL);
  if (!owner.kit->IsDiagramValid()) return ErrorFail(ERR_FAILED, kSrc);
  double x = 0.0, y = 0.0, r = 0.0;
  owner.kit->API_ComputeOutputMIC(&x, &y, &r);
  if (centre != nullptr) *centre = Vec(x, y, 0.0);
  if (radius != nullptr) *radius = r;
  return ERR_OK;
}

ErrorKind VroniNodePoint(const CVroniKit* kit, int32_t node, Vec3_t* point, double* radius) {
  if (kit == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!kit->IsDiagramValid()) return ErrorFail(ERR_FAILED, kSrc);
  const VroniDiagram_t& d = kit->Diagram();
  if (node < kVroniFirstIndex || static_cast<size_t>(node) >= d.nodes.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
  const VroniNode_t& n = d.nodes[static_cast<size_t>(node)];
  if (point != nullptr) *point = Vec(n.x / kit->Scale() + kit->ShiftX(), n.y / kit->Scale() + kit->ShiftY(), 0.0);
  if (radius != nullptr) *radius = n.clearance / kit->Scale();
  return ERR_OK;
}

int32_t VroniNearestNode(const CVroniKit* kit, const Vec3_t* point) {
  if (kit == nullptr || point == nullptr || !kit->IsDiagramValid()) return 0;
  const VroniDiagram_t& d = kit->Diagram();
  const double px = (point->x - kit->ShiftX()) * kit->Scale();
  const double py = (point->y - kit->ShiftY()) * kit->Scale();
  const double side = std::max(d.boxMaxX - d.boxMinX, d.boxMaxY - d.boxMinY);
  double best = side > 1.0 ? side * side : 1.0;
  int32_t found = 0;
  auto take = [&](int32_t node) {
    if (node < kVroniFirstIndex || static_cast<size_t>(node) >= d.nodes.size()) return;
    const VroniNode_t& n = d.nodes[static_cast<size_t>(node)];
    const double dist2 = (n.x - px) * (n.x - px) + (n.y - py) * (n.y - py);
    if (dist2 < best) {
      best = dist2;
      found = node;
    }
  };
  for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
    const VroniEdge_t& edge = d.edges[e];
    if (edge.deleted) continue;
    take(edge.node1);
    take(edge.node0);
  }
  return found;
}

int VroniQuickFlatSmallArc(double tolerance, const TraceSegment_t& s) { return QuickFlatSmallArc(tolerance, s); }

bool VroniFlatSmallArcThroughCentre(double tolerance, const TraceSegment_t& s) {
  return FlatSmallArcThroughCentre(tolerance, s);
}

void TraceHandleFree(Trace_t** cell) {
  if (cell == nullptr) return;
  RingDestroy(cell);
  free(cell);
}
