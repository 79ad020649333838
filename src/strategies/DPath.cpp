/*
 * Turns a hole-making operation into the records of a ClsDocument_t. Hole points come from curve
 * traces or from hole features and are gathered in one array of DPathHole_t, which the ordering
 * functions then sort in place or replace. Drill works through checks, depth, dwell, clearance,
 * tops, points and order before it writes the first move, then writes moves, cycle and cycle point
 * hole by hole. DPathDrill wraps it and clears the document when it fails. Depths from the
 * parameters and from features go through the same CycleDepth rules, so tip and countersink
 * corrections agree between the two sources.
 */
#include "strategies/DPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/cv.h"
#include "base/cvArc.h"
#include "base/log.h"
#include "base/progress.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsCycleExpand.h"
#include "cls/ClsQuery.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"
#include "operations/MopMachFeatures.h"
#include "position/Spos.h"
#include "strategies/Path3Axis.h"
#include "surface/Geom.h"
#include "tools/DTool.h"
#include "tools/TTool.h"
#include "tools/mtool.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "src/DPath";

constexpr char16_t kBanner[] = u"Starting Drilling ***********************************";

// Angles within this of zero give no point; lengths and tangents below it
// count as none.
constexpr double kTiny = 1e-14;
// Fallback tip angle for a flat end. Half of it is 90 degrees, whose tangent is about 1.6e16 in
// doubles, so a tip length of radius / tangent comes out as practically zero.
constexpr double kStraightAngle = 180.0;
constexpr double kDegToRad = 0.017453292519943295;
// Rows: values within this many chord tolerances are equal.
constexpr double kRowTolFactor = 5.0;
// The first transfer is written when the plane lies this much above R.
constexpr double kTransferGap = 1e-6;
// Dwell in revolutions: seconds = revolutions x 60 / spindle speed.
constexpr double kSecondsPerMinute = 60.0;
constexpr int32_t kChordSlot = 7;
// Move kind of the transfer moves.
constexpr int32_t kMoveTransfer = 5;
// Kinds of the hole-making blocks.
constexpr int32_t kDrillKindCountersink = 3;
constexpr int32_t kBoreKindOriented = 6;
constexpr int32_t kDwellSeconds = 2;
constexpr int32_t kDwellRevolutions = 3;
constexpr int32_t kTopFromCurves = 1;
constexpr int32_t kTopFromPart = 2;
constexpr int32_t kTopValue = 3;
// The grid of the part for the tops from the part: triangles only.
constexpr int32_t kGridTriangles = MESH_GRID_TRIANGLES;

const Vec3_t kToolAxis{0.0, 0.0, 1.0};

// Reads the tolerance afresh on every call, so a change of the setting takes effect at once, even
// between two comparisons of one sort. The result is 0 when TolGet stores nothing.
double ChordTolerance() {
  double t = 0.0;
  TolGet(kChordSlot, &t);
  return t;
}

bool Finite(const Vec3_t& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Asks for room for at least one element, so an empty source still gives an array that can be
// counted and added to.
ErrorKind NewHoleArray(int32_t capacity, Array_t** out) {
  const ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(DPathHole_t)), std::max(capacity, 1), 1, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

DPathHole_t* HoleAt(const Array_t* holes, int i) { return static_cast<DPathHole_t*>(ArrayAt(holes, i)); }

// The row keys stay at DBL_MAX until DPathOrderHolesInRows computes them. The placement is
// borrowed, not owned, and is null for a hole that comes from a trace.
DPathHole_t NewHole(const Vec3_t& p, const MachFeaturePlacement* placement) {
  DPathHole_t h{};
  h.point = p;
  h.pointCopy = p;
  h.rowCoordinate = DBL_MAX;
  h.rowPosition = DBL_MAX;
  h.placement = placement;
  return h;
}

// The centroid of a trace closed in XY: the area centroid of its polygon,
// the mean of its vertices when it has no area.
Vec3_t Centroid(const Trace_t* trace) {
  // Shoelace sums: a becomes twice the signed area, which is why the result divides by 3a and not
  // 6a. For the square (0,0), (2,0), (2,2), (0,2) the sums are a = 8 and cx = 24, so x = 24 / 24 =
  // 1. A clockwise outline flips the sign of both sums and the quotient stays the same.
  double a = 0.0, cx = 0.0, cy = 0.0, mx = 0.0, my = 0.0;
  int n = 0;
  const RingNode_t* node = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(node);
    // The ring wraps, so the last vertex pairs with the first and the closing edge is counted.
    // Where the last vertex repeats the first, that edge adds zero to the area sums.
    const TraceVertex_t* w = TraceNodeVertex(RingNodeNext(node));
    const double cross = v->x * w->y - w->x * v->y;
    a += cross;
    cx += (v->x + w->x) * cross;
    cy += (v->y + w->y) * cross;
    mx += v->x;
    my += v->y;
    ++n;
    node = RingNodeNext(node);
  } while (node != trace->nodes);
  const double z = TraceFirstVertex(trace)->z;
  if (std::fabs(a) <= kTiny) return Vec3_t{mx / n, my / n, z};
  return Vec3_t{cx / (3.0 * a), cy / (3.0 * a), z};
}

// The hole point of one trace.
Vec3_t HolePointOf(const Trace_t* trace) {
  // Three cases in order of preference: the centre of a trace that is a single arc, the centroid
  // of a closed trace, otherwise the first vertex. In each case z is that of the first vertex, so
  // a sloped trace takes its height from its start.
  const TraceVertex_t* first = TraceFirstVertex(trace);
  Vec3_t p{first->x, first->y, first->z};
  if (TraceSegmentCount(trace) == 1) {
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    if (TraceNextSegment(trace, &cursor, &s) != 0 && TraceSegmentIsArc(&s) != 0) {
      double length = 0.0;
      TraceSegmentLength(&s, &length);
      const Vec3_t a = TraceVertexPos(s.vertex[0]);
      const Vec3_t b = TraceVertexPos(s.vertex[1]);
      const Vec3_t c = TraceVertexPos(s.vertex[2]);
      CvArc_t arc{};
      // A degenerate arc, with no length or no finite centre, is not an error: it drops through to
      // the closed-trace test and then to the first vertex.
      if (length > kTiny && CvCircleFrom3Points2D(&a, &b, &c, &arc) == ERR_OK && std::isfinite(arc.centre.x) &&
          std::isfinite(arc.centre.y)) {
        return Vec3_t{arc.centre.x, arc.centre.y, p.z};
      }
    }
  }
  if (RingCount(trace) > 1 && TraceIsClosedXY(trace) != 0) return Centroid(trace);
  return p;
}

// Squared distance: enough for comparing which hole is nearer, and callers that need a length take
// the root themselves.
double Dist2XY(const Vec3_t& a, const Vec3_t& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The corner of the holes' XY box; the origin for a corner outside 0 to 3.
Vec3_t CornerPoint(int32_t corner, const Array_t* holes) {
  // With no holes the box stays inverted at the DBL_MAX limits. DPathNearestToCorner has nothing
  // to compare in that case, so the value is not used.
  double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
  for (int i = 0; i < ArrayCount(holes); ++i) {
    const Vec3_t& p = HoleAt(holes, i)->point;
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // Bit 0 of the code picks the larger x and bit 1 the larger y. For holes at (1, 5) and (4, 2),
  // corner 1 is (4, 2) and corner 2 is (1, 5).
  switch (corner) {
    case 0: return Vec3_t{x0, y0, 0.0};
    case 1: return Vec3_t{x1, y0, 0.0};
    case 2: return Vec3_t{x0, y1, 0.0};
    case 3: return Vec3_t{x1, y1, 0.0};
    default: return Vec3_t{0.0, 0.0, 0.0};
  }
}

// Stable merge sort for a compare that calls near values equal (not a strict
// weak ordering): equal keys keep their array order, every access stays in
// the array.
void MergeSort(std::vector<DPathHole_t>* v) {
  std::vector<DPathHole_t> work(v->size());
  for (size_t width = 1; width < v->size(); width *= 2) {
    for (size_t lo = 0; lo < v->size(); lo += 2 * width) {
      // Clamping both ends lets a short or missing right run pass through. With 5 elements and
      // width 2, the block at 4 gets mid = hi = 5 and is simply copied.
      const size_t mid = std::min(lo + width, v->size());
      const size_t hi = std::min(lo + 2 * width, v->size());
      // The right run wins only when its key compares strictly less. A tie takes the left element
      // first, and that is what keeps the sort stable.
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) work[k++] = DPathCompareRowKeys(&(*v)[j], &(*v)[i]) < 0 ? (*v)[j++] : (*v)[i++];
      while (i < mid) work[k++] = (*v)[i++];
      while (j < hi) work[k++] = (*v)[j++];
    }
    // After each pass the merged runs must be back in v, because the next pass reads from v and
    // overwrites work.
    v->swap(work);
  }
}

// The depth rules of a hole-making cycle for a hole of depth d.
double CycleDepth(double d, const Tool_t* tool, const MopHoleParams_t* params, const CMachHoleFeature* hole) {
  // Only cycle type 100 corrects its depth; the other types drill to the depth as given.
  if (params->cycleType != 100) return d;
  if (params->tipCorrection != 0) DPathTipDepth(&d, tool);
  // A countersink replaces the depth, tip correction included, by the depth at which the tool's
  // cone reaches the wanted radius. With a 90 degree tip and a diameter of 10, r = 5 and tan 45 =
  // 1, so d = 5. A radius known to the feature takes precedence over the diameter in the
  // parameters.
  if (params->drillKind == kDrillKindCountersink) {
    const double half = DPathToolTipAngle(tool) * 0.5 * kDegToRad;
    double r = 0.5 * params->countersinkDiameter;
    if (hole != nullptr && const_cast<CMachHoleFeature*>(hole)->HasRadius(ChordTolerance())) {
      r = const_cast<CMachHoleFeature*>(hole)->GetRadiusAtDepth(1, 0.0);
    }
    const double t = std::tan(half);
    if (t > kTiny) d = r / t;
  }
  return d;
}

// XY distance from q to the segment a-b.
double DistToSegmentXY(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // t is the position of the foot along a-b. Clamping it makes a point beyond an end measure to
  // that end: for q (5,3) and the segment (0,0)-(4,0), t = 1.25 becomes 1 and the distance is the
  // root of 10. A segment without length counts as the point a.
  double t = len2 > kTiny ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const Vec3_t foot{a.x + t * dx, a.y + t * dy, 0.0};
  return std::sqrt(Dist2XY(q, foot));
}

// Twice the signed XY area of a, b, c.
double Cross(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  // Positive when c lies to the left of the direction a to b, negative on the right, zero on the
  // line.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// XY distance between the segments a0-a1 and b0-b1 (0 when they cross).
double SegmentsDistXY(const Vec3_t& a0, const Vec3_t& a1, const Vec3_t& b0, const Vec3_t& b1) {
  // Only a proper crossing, with the ends of each segment strictly on opposite sides of the other,
  // returns here. Touching or overlapping segments give a zero cross product and get their zero
  // distance from the end-point tests below.
  const double d0 = Cross(a0, a1, b0), d1 = Cross(a0, a1, b1), d2 = Cross(b0, b1, a0), d3 = Cross(b0, b1, a1);
  if (((d0 > 0.0 && d1 < 0.0) || (d0 < 0.0 && d1 > 0.0)) && ((d2 > 0.0 && d3 < 0.0) || (d2 < 0.0 && d3 > 0.0))) {
    return 0.0;
  }
  // Segments that do not cross are closest at an end point of one of them, so four
  // point-to-segment distances are enough.
  return std::min(std::min(DistToSegmentXY(a0, b0, b1), DistToSegmentXY(a1, b0, b1)),
                  std::min(DistToSegmentXY(b0, a0, a1), DistToSegmentXY(b1, a0, a1)));
}

// Accepts either winding, since the signs need only agree, and counts a point on an edge as
// inside.
bool InTriangleXY(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  const double s0 = Cross(a, b, q), s1 = Cross(b, c, q), s2 = Cross(c, a, q);
  return (s0 >= 0.0 && s1 >= 0.0 && s2 >= 0.0) || (s0 <= 0.0 && s1 <= 0.0 && s2 <= 0.0);
}

// The height the tool must pass above when it travels straight from above a
// to above b: the highest corner of every visible triangle of the part whose
// XY footprint comes within the tool's radius of the path. A sloped triangle
// counts with its highest corner, which can only lift the tool higher than
// needed. -DBL_MAX when no triangle is that near.
double HighestNearPath(const Geom_t* part, const Vec3_t& a, const Vec3_t& b, double radius) {
  double highest = -DBL_MAX;
  if (part == nullptr || part->meshes == nullptr) return highest;
  RingNode_t* first = RingFirstNode(part->meshes);
  for (RingNode_t* node = first; node != nullptr;) {
    Mesh_t* mesh = nullptr;
    // The ring payload holds a pointer to the mesh, not the mesh itself, so the pointer is copied
    // out of the raw bytes.
    std::memcpy(&mesh, node->payload, sizeof mesh);
    for (int32_t i = 0; mesh != nullptr && i < mesh->triangleCount; ++i) {
      const MeshTriangle_t* t = &mesh->triangles[i];
      MeshVertex_t* v[3];
      if (MeshIsHidden(t->flags) || MeshTriangleVertices(t, v) != ERR_OK) continue;
      const Vec3_t p0 = MeshVertexPoint(v[0]), p1 = MeshVertexPoint(v[1]), p2 = MeshVertexPoint(v[2]);
      const double top = std::max(p0.z, std::max(p1.z, p2.z));
      // A triangle that cannot raise the result is dropped before the costlier distance tests.
      if (top <= highest) continue;
      // The two inside tests are needed for a path that lies wholly within a large triangle, whose
      // edges may all be farther away than the radius. A path that leaves the triangle crosses an
      // edge and is found by the segment distances.
      const bool near = InTriangleXY(a, p0, p1, p2) || InTriangleXY(b, p0, p1, p2) ||
                        SegmentsDistXY(a, b, p0, p1) <= radius || SegmentsDistXY(a, b, p1, p2) <= radius ||
                        SegmentsDistXY(a, b, p2, p0) <= radius;
      if (near) highest = top;
    }
    // The mesh list is a ring, so coming back to the first node ends the walk.
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  return highest;
}

}  // namespace

// Full tip angle in degrees. A mill stores its taper per side, so it is doubled: a taper of 45
// gives 90. A zero or non-finite angle, a missing record and other tool families all count as
// flat, which keeps the tangents in the callers away from zero.
double DPathToolTipAngle(const Tool_t* tool) {
  double angle = kStraightAngle;
  if (tool != nullptr && tool->record != nullptr) {
    if (tool->family == TOOL_FAMILY_DRILL) angle = static_cast<const DTool_t*>(tool->record)->tipAngle;
    if (tool->family == TOOL_FAMILY_MILL) angle = 2.0 * static_cast<const MTool_t*>(tool->record)->taperAngle;
  }
  return std::fabs(angle) <= kTiny || !std::isfinite(angle) ? kStraightAngle : angle;
}

double DPathToolRadius(const Tool_t* tool) {
  if (tool == nullptr || tool->record == nullptr) return 0.0;
  switch (tool->family) {
    case TOOL_FAMILY_MILL: {
      const auto* m = static_cast<const MTool_t*>(tool->record);
      // A tapered tool: the radius at the top of its flutes.
      return m->taperAngle > 0.0 ? m->radius + m->fluteLength * std::tan(m->taperAngle * kDegToRad) : m->radius;
    }
    case TOOL_FAMILY_DRILL: return static_cast<const DTool_t*>(tool->record)->radius;
    case TOOL_FAMILY_TURN: return static_cast<const TTool_t*>(tool->record)->noseRadius;
    default: return 0.0;
  }
}

// Lengthens the depth by the height of the tip cone, so that the full diameter, not just the
// point, reaches the given depth. Radius 5 with a 118 degree tip adds 5 / tan 59, about 3.0; a
// flat tool adds practically nothing.
void DPathTipDepth(double* depth, const Tool_t* tool) {
  if (depth == nullptr) return;
  const double t = std::tan(DPathToolTipAngle(tool) * 0.5 * kDegToRad);
  if (t > kTiny) *depth += DPathToolRadius(tool) / t;
}

// Creates the array even when there are no traces, so success can come with an empty result. The
// array belongs to the caller, also after a failed add.
ErrorKind DPathHolesFromTraces(int32_t dropDuplicates, const TraceListNode_t* traces, Array_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = NewHoleArray(BsListCount(traces), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceListNode_t* node = traces;
  if (node == nullptr) return ERR_OK;
  do {
    const Trace_t* trace = node->trace;
    // Advance before the checks: the continue statements below jump to the loop condition, and
    // without this step a skipped trace would be visited forever.
    node = TraceListNext(node);
    if (trace == nullptr || RingCount(trace) == 0) continue;
    const Vec3_t p = HolePointOf(trace);
    bool duplicate = false;
    // Compares with the holes kept so far, z included, so the first of several equal points stays
    // and points above one another are all kept. The distance limit is so small that only
    // practically identical points match.
    for (int i = 0; dropDuplicates != 0 && i < ArrayCount(*out) && !duplicate; ++i) {
      const Vec3_t& q = HoleAt(*out, i)->point;
      duplicate = std::sqrt(Dist2XY(p, q) + (p.z - q.z) * (p.z - q.z)) <= kTiny;
    }
    if (duplicate) continue;
    const DPathHole_t h = NewHole(p, nullptr);
    rc = ArrayAdd(&h, *out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } while (node != traces);
  return ERR_OK;
}

ErrorKind DPathHolesFromFeature(CMachHoleFeature* feature, const CvFrame_t* frame, double heightOffset,
                                Array_t* holes) {
  if (feature == nullptr || holes == nullptr || feature->placements.empty()) return ErrorFail(ERR_FAILED, kSrc);
  for (const MachFeaturePlacement* placement : feature->placements) {
    const Vec3_t& o = placement->frame.origin;
    const double* m = placement->frame.axes.m;
    // The origin's coordinates are measured along the placement's own axes, stored as rows of m.
    // The offset therefore moves the hole along the third of those axes, and the products below
    // turn the sum into common coordinates.
    const double oz = o.z + heightOffset;
    Vec3_t p{o.x * m[0] + o.y * m[3] + oz * m[6], o.x * m[1] + o.y * m[4] + oz * m[7],
             o.x * m[2] + o.y * m[5] + oz * m[8]};
    // The opposite step: subtract the frame's origin, then take the dot product with each of its
    // axis rows, which gives coordinates within the frame. Without a frame the common coordinates
    // are kept.
    if (frame != nullptr) {
      const double* u = frame->axes.m;
      const Vec3_t d{p.x - frame->origin.x, p.y - frame->origin.y, p.z - frame->origin.z};
      p = Vec3_t{d.x * u[0] + d.y * u[1] + d.z * u[2], d.x * u[3] + d.y * u[4] + d.z * u[5],
                 d.x * u[6] + d.y * u[7] + d.z * u[8]};
    }
    // The hole keeps a pointer to its placement, and DPathFeatureHoleDepth follows it to the owner
    // later. The feature must therefore outlive the hole array.
    const DPathHole_t h = NewHole(p, placement);
    const ErrorKind rc = ArrayAdd(&h, holes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind DPathHolesFromFeatures(const CMopMachFeatures* features, double heightOffset, Array_t** out) {
  if (features == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = NewHoleArray(features->GetCount(), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // References without a hole feature are skipped, so the array can end up shorter than its
  // capacity, or empty, with ERR_OK.
  for (const CMopMachFeature* ref : features->firstList) {
    CMachHoleFeature* hole = ref->GetHoleFeature();
    if (hole == nullptr) continue;
    rc = DPathHolesFromFeature(hole, &ref->frame, heightOffset, *out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Works only for holes made from a feature; one from a trace has no placement and fails.
ErrorKind DPathFeatureHoleDepth(const DPathHole_t* hole, const Tool_t* tool, const MopHoleParams_t* params,
                                int32_t sameDepth, double* depth) {
  if (hole == nullptr || params == nullptr || depth == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CMachFeature* owner = hole->placement != nullptr ? hole->placement->owner : nullptr;
  if (owner == nullptr || owner->GetType() != MACHFEATURE_HOLE) return ErrorFail(ERR_FAILED, kSrc);
  auto* feature = static_cast<CMachHoleFeature*>(owner);
  // The common depth applies when all holes share one (sameDepth). Otherwise the feature's own
  // depth wins if it is above zero. The cycle corrections come after this choice, so they apply to
  // either value.
  double d = params->depth;
  // A profile that gives no depth keeps the depth field.
  if (sameDepth == 0 && feature->GetDepth() > 0.0) d = feature->GetDepth();
  *depth = CycleDepth(d, tool, params, feature);
  return ERR_OK;
}

// The element and index outputs are each optional. An empty array is no error: it leaves null and
// -1. Among equally near holes the one with the lowest index wins, because only a strictly smaller
// distance replaces the best.
ErrorKind DPathNearestToCorner(int32_t corner, const Array_t* holes, DPathHole_t** element, int32_t* index) {
  if (holes == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (element != nullptr) *element = nullptr;
  if (index != nullptr) *index = -1;
  const Vec3_t c = CornerPoint(corner, holes);
  double best = DBL_MAX;
  for (int i = 0; i < ArrayCount(holes); ++i) {
    const double d = Dist2XY(HoleAt(holes, i)->point, c);
    if (d < best) {
      best = d;
      if (element != nullptr) *element = HoleAt(holes, i);
      if (index != nullptr) *index = i;
    }
  }
  return ERR_OK;
}

// Greedy nearest-neighbour order: start at the hole nearest the chosen corner, then go each time
// to the closest one left. Holes at x = 0, 10 and 4 come out as 0, 4, 10 from corner 0. The time
// grows with the square of the count. On success *holes is a new array, and pointers into the old
// one are no longer valid.
ErrorKind DPathOrderHoles(const DPathOrderOptions_t* options, Array_t** holes) {
  if (holes == nullptr || options == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*holes == nullptr || ArrayCount(*holes) == 0) return ERR_OK;
  Array_t* source = *holes;
  const int n = ArrayCount(source);
  Array_t* ordered = nullptr;
  ErrorKind rc = NewHoleArray(n, &ordered);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t current = -1;
  DPathNearestToCorner(options->startCorner, source, nullptr, &current);
  while (current >= 0) {
    DPathHole_t* h = HoleAt(source, current);
    // The mark -1 takes the hole out of the search below. Holes must arrive without it, since a
    // marked one is passed over, and the copies in the result carry it.
    h->visited = -1;
    rc = ArrayAdd(h, ordered);
    if (rc != ERR_OK) {
      ArrayFree(ordered);
      return ErrorFail(rc, kSrc);
    }
    // Stays -1 once each hole is marked, and that ends the outer loop.
    int32_t next = -1;
    double best = DBL_MAX;
    for (int i = 0; i < n; ++i) {
      const DPathHole_t* o = HoleAt(source, i);
      if (o->visited == -1) continue;
      const double d = Dist2XY(o->point, h->point);
      if (d < best) {
        best = d;
        next = i;
      }
    }
    current = next;
  }
  // Released only after the copy is complete, so on an earlier failure the caller still holds its
  // own array.
  ArrayFree(source);
  *holes = ordered;
  return ERR_OK;
}

// Compares the row first, then the position along it. With a chord tolerance of 0.01 the band is
// 0.05: row coordinates 1.00 and 1.04 count as one row, and the position decides.
int DPathCompareRowKeys(const void* a, const void* b) {
  const auto* ha = static_cast<const DPathHole_t*>(a);
  const auto* hb = static_cast<const DPathHole_t*>(b);
  const double tol = kRowTolFactor * ChordTolerance();
  if (std::fabs(ha->rowCoordinate - hb->rowCoordinate) > tol) return ha->rowCoordinate < hb->rowCoordinate ? -1 : 1;
  if (std::fabs(ha->rowPosition - hb->rowPosition) > tol) return ha->rowPosition < hb->rowPosition ? -1 : 1;
  return 0;
}

// Sorts the holes in place into parallel rows. Each is projected on a line through the origin at
// the row angle: the signed distance from the line tells its row, the position along the line its
// place in that row.
ErrorKind DPathOrderHolesInRows(const DPathOrderOptions_t* options, Array_t* holes) {
  if (options == nullptr || holes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int n = ArrayCount(holes);
  if (n == 0) return ERR_OK;
  double angle = options->rowAngle;
  // Brings the angle into one turn with a single step: -30 becomes 330 and 390 becomes 30.
  if (angle <= -kTiny) angle += 360.0;
  if (angle > 360.0) angle -= 360.0;
  const Vec3_t origin{0.0, 0.0, 0.0};
  const Vec3_t along{std::cos(angle * kDegToRad), std::sin(angle * kDegToRad), 0.0};
  double rightMost = 0.0;  // the largest distance on the right (as a positive value)
  double leftMost = 0.0;
  for (int i = 0; i < n; ++i) {
    DPathHole_t* h = HoleAt(holes, i);
    double t = 0.0, distance = 0.0;
    CvProjectOnLine2D(&h->point, &origin, &along, &h->rowFoot, &t, &distance);
    // Cross product of the row direction and the offset from the foot: positive on the left. It
    // gives the distance its sign, without which rows at equal distances on both sides of the line
    // would merge.
    const double side = along.x * (h->point.y - h->rowFoot.y) - along.y * (h->point.x - h->rowFoot.x);
    if (side < -kTiny) distance = -distance;
    h->rowPosition = t;
    h->rowCoordinate = distance;
    rightMost = std::max(rightMost, -distance);
    leftMost = std::max(leftMost, distance);
  }
  for (int i = 0; i < n; ++i) {
    DPathHole_t* h = HoleAt(holes, i);
    // Shifts the distances so that an ascending sort starts on the wanted side. For distances -3,
    // 0 and 4 the extremes are 3 on the right and 4 on the left: side 0 gives 0, 3, 7 and starts
    // on the right, otherwise 7, 4, 0 starts on the left.
    h->rowCoordinate = options->rowStartSide == 0 ? h->rowCoordinate + rightMost
                                                  : std::fabs(h->rowCoordinate - leftMost);
  }
  std::vector<DPathHole_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = *HoleAt(holes, i);
  MergeSort(&v);
  // Cut into rows and reverse every second one unless one-way.
  const double tol = kRowTolFactor * ChordTolerance();
  size_t start = 0;
  int row = 0;
  while (start < v.size()) {
    // The row's width is measured from its first hole, not from the previous one, so a slow drift
    // from hole to hole cannot chain separate rows together.
    size_t end = start + 1;
    while (end < v.size() && std::fabs(v[end].rowCoordinate - v[start].rowCoordinate) <= tol) ++end;
    // Turning every second row makes the path run back and forth: two rows at positions 1, 2, 3
    // are drilled as 1, 2, 3, 3, 2, 1 with no long return between them.
    if (options->oneWay == 0 && row % 2 == 1) std::reverse(v.begin() + static_cast<long>(start), v.begin() + static_cast<long>(end));
    start = end;
    ++row;
  }
  for (int i = 0; i < n; ++i) *HoleAt(holes, i) = v[static_cast<size_t>(i)];
  return ERR_OK;
}

namespace {

// Without a monitor the run cannot be cancelled.
bool Cancelled(CProgressMonitor* monitor) { return monitor != nullptr && monitor->IsCancelled() != 0; }

// Owns the working data of one Drill call and releases it on each return path, including the early
// ones where some members are still null. It must not be copied, since both copies would free the
// same lists.
struct DrillRun {
  TraceListNode_t* traces = nullptr;
  MeshGrid_t* grid = nullptr;
  Array_t* holes = nullptr;
  ~DrillRun() {
    TraceFreeList(&traces);
    GridFree(&grid);
    ArrayFree(holes);
  }
};

// Checks values that go into moves and cycles. The depth is not among them because Drill tests it
// separately and reports it with its own error.
bool ParamsFinite(const MopHoleParams_t& p, const MopHoleCycle_t& c) {
  return std::isfinite(p.topValue) && std::isfinite(c.clearanceDistance) && std::isfinite(p.peckIncrement) &&
         std::isfinite(p.dwellSeconds) && std::isfinite(p.countersinkDiameter) && std::isfinite(p.orientValue) &&
         std::isfinite(p.featureHeightOffset);
}

// Records are appended to cl as the holes are processed, so a failure or cancel midway leaves a
// partial path behind; the caller has to clear it. The feature, curve and tool checks come first,
// before the document is touched.
ErrorKind Drill(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                const Tool_t* tool, const ToolFeedsSpeeds_t* feeds, const TraceListNode_t* curves,
                const CMopMachFeatures* features, const MopHoleParams_t* params, const MopHoleCycle_t* cycle,
                const MopClearance_t* clearance, ClsDocument_t* cl) {
  // 1. and 2.
  const bool haveFeatures = MopHasFeatures(features) != 0;
  if (params == nullptr || clearance == nullptr || cl == nullptr || cycle == nullptr) return ERR_BAD_ARG;
  if (!ParamsFinite(*params, *cycle)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // 3. and 4.
  const double tol = ChordTolerance();
  DrillRun run;
  ErrorKind rc = ERR_OK;
  // A single point stands at the origin at the top value and takes the place of the curves.
  if (params->singlePoint != 0) {
    const Vec3_t p{0.0, 0.0, params->topValue};
    int32_t flag = 0;
    rc = TraceListPointCreate(&p, &run.traces, &flag);
  } else if (curves != nullptr) {
    // Works on a copy, because the gaps are closed and the heights reset below while the caller's
    // curves are const. Closing the gaps comes before HolePointOf asks whether a trace is closed.
    rc = TraceListCopy(curves, &run.traces);
    if (rc == ERR_OK) TraceListCloseGapsXY(tol, run.traces);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.
  if (run.traces == nullptr && !haveFeatures) return ErrorFail(ERR_BAD_ARG, kSrc);
  if ((part == nullptr && curveSet == nullptr) || tool == nullptr || feeds == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // 6.
  double depth = params->depth;
  if (params->cycleType == 100) depth = CycleDepth(depth, tool, params, nullptr);
  // Written as a negated comparison so that NaN is rejected along with zero and negative depths.
  if (!(depth > 0.0) || !std::isfinite(depth)) return ERR_DRILL_DEPTH;
  // Height from a curve up to the top of its hole when the curves lie at the bottom. The tip
  // correction is left out, as it only drives the tool deeper: a curve at z = -20 with depth 20
  // has its top at 0, even if the tool goes to -23.
  double raise = params->depth;
  if (params->cycleType == 100 && params->drillKind == kDrillKindCountersink) {
    MopHoleParams_t plain = *params;
    plain.tipCorrection = 0;
    raise = CycleDepth(params->depth, tool, &plain, nullptr);
  }
  // 7.
  double dwell = 0.0;
  if (params->dwellType == kDwellSeconds) {
    dwell = params->dwellSeconds;
  } else if (params->dwellType == kDwellRevolutions) {
    if (std::fabs(feeds->spindleSpeed) <= kTiny) return ErrorFail(ERR_BAD_ARG, kSrc);
    // Three revolutions at a spindle speed of 1500 give 3 x 60 / 1500 = 0.12 seconds. The test
    // above keeps the division away from zero.
    dwell = params->dwellRevolutions * kSecondsPerMinute / feeds->spindleSpeed;
  }
  // 8.
  int32_t kind1 = 0, kind2 = 0;
  // Only type 110 fills the two kinds with different values; 100, 120 and 130 repeat one, and any
  // other type leaves both at 0.
  switch (params->cycleType) {
    case 100: kind1 = kind2 = params->drillKind; break;
    case 110:
      kind1 = params->tapDirection;
      kind2 = params->tapKind;
      break;
    case 120:
    case 130: kind1 = kind2 = params->boreKind; break;
    default: break;
  }
  const double orient = (params->cycleType == 130 || params->boreKind == kBoreKindOriented) && params->orientFlag != 0
                            ? params->orientValue
                            : 0.0;
  // 9.
  const CvFrame_t frame{cl->origin, cl->axes};
  const double toolRadius = DPathToolRadius(tool);
  const double reserved = toolRadius + cycle->clearanceDistance;
  double clearZ = 0.0;
  rc = Path3AxisComputeClearanceZ(&frame, stock, part, &reserved, curveSet, clearance, &clearZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (Cancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
  // 10.
  if (run.traces != nullptr) {
    TraceListNode_t* node = run.traces;
    double highest = -DBL_MAX;
    do {
      Trace_t* t = node->trace;
      // With the other top modes the traces keep their own heights here, and highest stays at
      // -DBL_MAX so that the clearance is not raised for them.
      if (t != nullptr && RingCount(t) > 0 && (params->topMode == kTopFromCurves || params->topMode == kTopValue)) {
        const double z = params->topMode == kTopValue ? params->topValue : TraceFirstVertex(t)->z + raise;
        TraceSetZ(z, t);
        highest = std::max(highest, z);
      }
      node = TraceListNext(node);
    } while (node != run.traces);
    if (highest > -DBL_MAX) Path3AxisRaiseClearance(clearance, highest, &clearZ);
    if (params->topMode == kTopFromPart && part != nullptr && GeomMeshCount(part) > 0) {
      Box_t box;
      GeomGetBox(part, &box);
      // The grid cell follows the tool radius. A radius within the tolerance would make the cells
      // vanishingly small, so a size of at least 1 is used instead.
      const double cell = toolRadius > tol ? toolRadius : std::max(tol, 1.0);
      rc = GridUpdate(kGridTriangles, part, &box, cell, &run.grid);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    rc = DPathHolesFromTraces(params->order.startCorner != 0 ? 1 : 0, run.traces, &run.holes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (run.grid != nullptr) {
      for (int i = 0; i < ArrayCount(run.holes); ++i) {
        DPathHole_t* h = HoleAt(run.holes, i);
        Vec3_t top{};
        int32_t found = 0;
        rc = SposHighestPoint(&h->point, run.grid, &top, &found);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // A hole with no part found at its point keeps the height of its trace. Both copies of the
        // point are changed together.
        if (found != 0) h->point.z = h->pointCopy.z = top.z;
      }
    }
    if (Cancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
  }
  // 11.
  if (haveFeatures) {
    // Features take precedence: holes already made from traces are dropped, and the pointer is
    // reset so that a failure below cannot free the array twice.
    ArrayFree(run.holes);
    run.holes = nullptr;
    rc = DPathHolesFromFeatures(features, params->featureHeightOffset, &run.holes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (run.holes == nullptr || ArrayCount(run.holes) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Must come before the ordering: a distance that is NaN is never less than the best so far, so
  // the nearest-hole search would leave such a hole out.
  for (int i = 0; i < ArrayCount(run.holes); ++i) {
    if (!Finite(HoleAt(run.holes, i)->point)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // 12.
  if (params->order.orderKind == kDPathOrderRows) {
    rc = DPathOrderHolesInRows(&params->order, run.holes);
  } else if (params->order.orderKind == kDPathOrderNearest) {
    rc = DPathOrderHoles(&params->order, &run.holes);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 13.
  const int n = ArrayCount(run.holes);
  const bool sameDepth = haveFeatures && features->HaveSameDepth(tol);
  // The thread value matters to type 110 only: the pitch of a drill-family tool, or the cycle
  // clearance for other families.
  const double thread = params->cycleType == 110
                            ? (tool->family == TOOL_FAMILY_DRILL ? static_cast<const DTool_t*>(tool->record)->threadPitch
                                                                 : cycle->clearanceDistance)
                            : 0.0;
  // Between two holes the tool leaves the first one straight up to the
  // level it crosses at, crosses, and comes down over the second: the cycle
  // itself ends at its R plane (or at its start level), and a straight move
  // from there to the next hole could pass through the part. Without the
  // link check that level is the clearance plane; with it, the retract
  // height over the two holes and over every part point the tool passes
  // within its radius.
  Vec3_t retract{};
  double crossZ = clearZ;  // the level of the crossing from the hole before
  for (int i = 0; i < n; ++i) {
    const DPathHole_t* h = HoleAt(run.holes, i);
    const Vec3_t p = h->point;
    double d = depth;
    if (haveFeatures) {
      rc = DPathFeatureHoleDepth(h, tool, params, sameDepth ? 1 : 0, &d);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (!(d > 0.0) || !std::isfinite(d)) return ERR_DRILL_DEPTH;
    }
    retract = Vec3_t{p.x, p.y, clearZ};
    if (clearance->relinkFlag == 1) {
      // The last hole has no successor, so the path shrinks to its own point and only the part
      // around that hole counts.
      const Vec3_t next = i + 1 < n ? HoleAt(run.holes, i + 1)->point : p;
      const double passed = HighestNearPath(part, p, next, toolRadius);
      // A margin that is not above zero would cross at the part's own top,
      // and put the transfer point on the hole itself: the cycle clearance
      // above the tops takes its place.
      const double margin = clearance->retractMargin > 0.0 ? clearance->retractMargin : cycle->clearanceDistance;
      // Tops at 0 and 5, a part point at 8 on the way and a margin of 2 give 8 + 2 = 10. With no
      // triangle nearby, passed is -DBL_MAX and the hole tops decide.
      retract.z = std::max(std::max(p.z, next.z), passed) + margin;
    }
    // The first hole is approached on the clearance plane and only then lowered to its retract
    // height. When the two levels coincide, the retract move below is enough.
    if (i == 0 && clearZ - kTransferGap > retract.z) {
      const Vec3_t above{p.x, p.y, clearZ};
      if ((rc = ClsAddMove(kMoveTransfer, &above, &kToolAxis, cl)) != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // The tool arrives at the level of the previous hole, which was chosen to clear this crossing,
    // and changes height only once it is over the new hole. With levels 10 and then 15 it goes to
    // z = 10 here and up to 15 in the next move.
    if (i > 0 && std::fabs(crossZ - retract.z) > kTransferGap) {
      const Vec3_t over{p.x, p.y, crossZ};
      if ((rc = ClsAddMove(kMoveTransfer, &over, &kToolAxis, cl)) != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if ((rc = ClsAddMove(kMoveTransfer, &retract, &kToolAxis, cl)) != ERR_OK) return ErrorFail(rc, kSrc);
    const int32_t type = params->cycleType;
    if (type == 100 || type == 110 || type == 120 || type == 130) {
      rc = ClsAddCycle(type, kind1, kind2, d, thread, feeds->cutFeed, cycle->clearanceDistance,
                       params->peckIncrement, dwell, orient, cl);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    CLSToolOp_t* record = ClsLastRecordOfType(CLS_REC_CYCLE, cl);
    if ((rc = ClsAddGotoFlagged(CLS_MOVEFLAG_CYCLE_POINT, &p, &kToolAxis, cl)) != ERR_OK) return ErrorFail(rc, kSrc);
    if ((rc = ClsAddCommand(u"CYCLE", u"OFF", cl)) != ERR_OK) return ErrorFail(rc, kSrc);
    if (Cancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
    if (record != nullptr) {
      // The expansion gets the retract point as both its start and its end, with the hole point
      // between them, matching the moves written around the cycle.
      rc = ClsCycleExpand(&frame, &retract, &p, &retract, record);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // The last hole is left by the closing transfer below.
    crossZ = retract.z;
    if (i + 1 < n) {
      if ((rc = ClsAddMove(kMoveTransfer, &retract, &kToolAxis, cl)) != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  // 14.
  const Vec3_t last{retract.x, retract.y, clearZ};
  rc = ClsAddMove(kMoveTransfer, &last, &kToolAxis, cl);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

// Entry point of the drilling path. Error and cancel take the same way out: the document is
// cleared so that no partial path stays in it. The progress display is reset on success as well as
// on failure.
ErrorKind DPathDrill(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                     const Tool_t* tool, const ToolFeedsSpeeds_t* feeds, const TraceListNode_t* curves,
                     const CMopMachFeatures* features, const MopHoleParams_t* holeParams,
                     const MopHoleCycle_t* holeCycle, const MopClearance_t* clearance, ClsDocument_t* cl) {
  LogWrite(kBanner);
  const ErrorKind rc =
      Drill(monitor, stock, part, curveSet, tool, feeds, curves, features, holeParams, holeCycle, clearance, cl);
  // 15.
  if (rc != ERR_OK && cl != nullptr) ClsClear(cl);
  ProgressReset();
  return rc;
}
