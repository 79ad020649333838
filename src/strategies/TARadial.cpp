// Radial finishing passes from a centre, clipped to a region.
#include "strategies/TARadial.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/bslist.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "regions/TRACEPocketing.h"
#include "regions/VCut.h"
#include "strategies/internal/RegionWalk.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

const char kSrc[] = "src/TARadial";

// The small centre hole: this many chord tolerances in radius, a polygon of
// this many sides on that circle. The zig-zag links walk round it from ray
// to ray: as a circle it gave arcs of 0.002, smaller than a control takes.
constexpr double kRadialCentreHoleChords = 2.0;
constexpr int32_t kRadialCentreHoleSides = 8;
// A centre strictly inside the region with less room than this many chord
// tolerances to its boundary and holes is moved away from the nearest.
constexpr double kRadialCentreRoomChords = 2.0 * kRadialCentreHoleChords;

struct RadialArgs {
  double z, centreCircle;
  Vec3_t* centre;
  int32_t useGivenCentre, oneWay, outward, cutDirection, boundaryPasses;
  const double* angularStep;
  const double* stepover;
};

// A circle about the centre in a new nest node; with `sides` a polygon on
// it.
ErrorKind RadialCircleNode(double radius, const Vec3_t& centre, TraceNestNode_t** out, int32_t sides = 0) {
  const Vec3_t xAxis{1, 0, 0}, normal{0, 0, 1};
  Trace_t* circle = nullptr;
  ErrorKind rc = sides > 0 ? TracePolygonCreate(&centre, radius, &xAxis, &normal, sides, &circle)
                           : TraceCircleCreate(&centre, radius, &xAxis, &normal, &circle);
  if (rc == ERR_OK) rc = TracePocketingNodeCreate(circle, out);
  if (rc != ERR_OK) {
    RingDestroy(&circle);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The working holes of one region: nodes sharing the holes' traces and,
// when the centre lies strictly inside the region and in none of its holes,
// the small centre hole (owned). Freed by its destructor.
struct RadialHoles {
  TraceNestNode_t* ring = nullptr;
  Trace_t* centreHole = nullptr;
  ~RadialHoles() {
    TraceNestFree(&ring);
    RingDestroy(&centreHole);
  }
};

ErrorKind RadialWorkingHoles(const Vec3_t& centre, TraceNestNode_t* region, RadialHoles* holes) {
  for (TraceNestNode_t* hole : RegionCircleNodes(region->children)) {
    TraceNestNode_t* node = nullptr;
    const ErrorKind rc = TracePocketingNodeCreate(hole->boundary, &node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendTyped(node, &holes->ring);
  }
  int32_t state = TRACE_NEST_OUTSIDE;
  if (TraceContainsPoint(&centre, region->boundary, &state) != ERR_OK || state != TRACE_NEST_INSIDE) return ERR_OK;
  for (TraceNestNode_t* hole : RegionCircleNodes(region->children)) {
    if (hole->boundary == nullptr) continue;
    state = TRACE_NEST_OUTSIDE;
    // A hole that cannot be asked ends the search: no centre hole.
    if (TraceContainsPoint(&centre, hole->boundary, &state) != ERR_OK || state == TRACE_NEST_INSIDE) return ERR_OK;
  }
  double chord = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* node = nullptr;
  rc = RadialCircleNode(kRadialCentreHoleChords * chord, centre, &node, kRadialCentreHoleSides);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  holes->centreHole = node->boundary;
  BsListAppendTyped(node, &holes->ring);
  return ERR_OK;
}

// The centre's distance to the region's boundary and holes, and the
// nearest point there.
double RadialRoom(const Vec3_t& centre, TraceNestNode_t* region, Vec3_t* nearest) {
  double room = kTraceFarDistance;
  TraceNearestPointXY(&centre, region->boundary, nearest, &room, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (TraceNestNode_t* hole : RegionCircleNodes(region->children)) {
    if (hole->boundary == nullptr) continue;
    double d = kTraceFarDistance;
    Vec3_t at = *nearest;
    TraceNearestPointXY(&centre, hole->boundary, &at, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d < room) {
      room = d;
      *nearest = at;
    }
  }
  return room;
}

// The small centre hole keeps within the region: a centre strictly inside
// it nearer its boundary or a hole's than twice the hole's radius moves
// away from the nearest point to that distance (the centroid of a level's
// region lay 0.0002 mm inside its contour round an island, and the links
// round the hole ran 0.011 mm past the contour into the island's
// allowance). A move that finds no such room leaves the centre.
ErrorKind RadialRoomyCentre(TraceNestNode_t* region, Vec3_t* centre) {
  int32_t state = TRACE_NEST_OUTSIDE;
  if (TraceContainsPoint(centre, region->boundary, &state) != ERR_OK || state != TRACE_NEST_INSIDE) return ERR_OK;
  double chord = 0.0;
  const ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double want = kRadialCentreRoomChords * chord;
  Vec3_t nearest = *centre;
  const double room = RadialRoom(*centre, region, &nearest);
  if (!(room < want) || !(room > 0.0)) return ERR_OK;
  const double push = (want - room) / room;
  Vec3_t moved{centre->x + push * (centre->x - nearest.x), centre->y + push * (centre->y - nearest.y), centre->z};
  state = TRACE_NEST_OUTSIDE;
  if (TraceContainsPoint(&moved, region->boundary, &state) != ERR_OK || state != TRACE_NEST_INSIDE) return ERR_OK;
  for (TraceNestNode_t* hole : RegionCircleNodes(region->children)) {
    if (hole->boundary == nullptr) continue;
    state = TRACE_NEST_OUTSIDE;
    if (TraceContainsPoint(&moved, hole->boundary, &state) != ERR_OK || state != TRACE_NEST_OUTSIDE) return ERR_OK;
  }
  Vec3_t unused = moved;
  if (!(RadialRoom(moved, region, &unused) > (1 - 1e-6) * want)) return ERR_OK;
  *centre = moved;
  return ERR_OK;
}

// The clipping and linking of the rays into *groups.
ErrorKind RadialClip(int32_t oneWay, TraceListNode_t* rays, TraceNestNode_t* region, TraceNestNode_t* holes,
                     TraceListListNode_t** groups) {
  Array_t* table = nullptr;
  Array_t* boundary = nullptr;
  ArrayPtr_t* chains = nullptr;
  ErrorKind rc = VCutLineCrossings(rays, region, holes, &table);
  if (rc == ERR_OK) rc = VCutSortLineCrossings(table);
  if (rc == ERR_OK) rc = VCutResolveCrossings(region, holes, table);
  if (rc == ERR_OK) rc = VCutBoundaryOrder(region, holes, table, &boundary);
  if (rc == ERR_OK) rc = oneWay != 0 ? VCutLinkOneWay(table, &chains) : VCutLinkZigzag(rays, table, &chains);
  if (rc == ERR_OK) rc = VCutChainPasses(chains, nullptr, groups);
  VCutFreeChains(&chains);
  ArrayFree(boundary);
  VCutFreeLineTable(&table);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The passes of one region (its nested regions not walked).
ErrorKind RadialOneRegion(const RadialArgs& a, TraceNestNode_t* region) {
  TraceListListFree(&region->traceLists);
  if (region->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (region->boundary->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (a.useGivenCentre == 0) {
    Vec3_t c{};
    const ErrorKind rc = TraceCentroid(region->boundary, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    a.centre->x = c.x;
    a.centre->y = c.y;
  }
  a.centre->z = a.z;
  ErrorKind moved = RadialRoomyCentre(region, a.centre);
  if (moved != ERR_OK) return ErrorFail(moved, kSrc);
  double radius = 0.0;
  RingNode_t* n = region->boundary->nodes;
  do {
    radius = std::max(radius, geo::DistXY(*a.centre, TraceVertexPos(TraceNodeVertex(n))));
    n = RingNodeNext(n);
  } while (n != region->boundary->nodes);
  if (!(radius > kRadialMinRadius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double step = a.angularStep != nullptr ? *a.angularStep : *a.stepover / radius;
  ErrorKind rc = ERR_OK;
  if (a.centreCircle > kRadialMinCentreCircle) {
    TraceNestNode_t* node = nullptr;
    rc = RadialCircleNode(a.centreCircle, *a.centre, &node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendTyped(node, &region->children);
  }
  TraceListNode_t* rays = nullptr;
  rc = TaRadialMakeRays(a.z, a.centre, radius, step, a.outward, &rays);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (a.cutDirection == 1) BsListReverse(reinterpret_cast<BsListNode_t**>(&rays));
  TraceListListNode_t* groups = nullptr;
  {
    RadialHoles holes;
    rc = RadialWorkingHoles(*a.centre, region, &holes);
    if (rc == ERR_OK) rc = RadialClip(a.oneWay, rays, region, holes.ring, &groups);
    if (rc == ERR_OK && groups != nullptr && a.boundaryPasses != 0)
      rc = VCutBoundaryPasses(a.cutDirection == 1 ? 1 : 0, region, holes.ring, &groups);
  }
  TraceFreeList(&rays);
  if (rc != ERR_OK) {
    TraceListListFree(&groups);
    return ErrorFail(rc, kSrc);
  }
  region->traceLists = groups;
  return ERR_OK;
}

// The region, then the regions inside each of its holes.
ErrorKind RadialRegionTree(const RadialArgs& a, TraceNestNode_t* region) {
  if (a.centre == nullptr || (a.angularStep == nullptr && a.stepover == nullptr) || !std::isfinite(a.z))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RegionWalkDepthFirst(kSrc, {region}, [&](TraceNestNode_t* r) { return RadialOneRegion(a, r); });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TaRadialMakeRays(double z, const Vec3_t* centre, double radius, double step, int32_t outward,
                           TraceListNode_t** rays) {
  if (centre == nullptr || rays == nullptr || !std::isfinite(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(step > 0.0) || !std::isfinite(step)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double count = 1.0 - std::trunc(-kTwoPi / step);
  if (!(count <= kRadialMaxRays)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t n = static_cast<int32_t>(count);
  const double reach = radius + kRadialReach;
  for (int32_t i = 0; i < n; ++i) {
    const double angle = kTwoPi * i / n;
    const Vec3_t c{centre->x, centre->y, z};
    const Vec3_t far{centre->x + reach * std::cos(angle), centre->y + reach * std::sin(angle), z};
    TraceListNode_t* ray = nullptr;
    const ErrorKind rc = outward != 0 ? TraceListLineCreate(&c, &far, &ray, nullptr)
                                      : TraceListLineCreate(&far, &c, &ray, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendTyped(ray, rays);
  }
  return ERR_OK;
}

ErrorKind TaRadialPattern(double z, double centreCircle, Vec3_t* centre, int32_t useGivenCentre, int32_t oneWay,
                          int32_t outward, int32_t cutDirection, int32_t boundaryPasses, const double* angularStep,
                          const double* stepover, TraceNestNode_t* regions) {
  const RadialArgs a{z, centreCircle, centre, useGivenCentre, oneWay, outward, cutDirection, boundaryPasses,
                     angularStep, stepover};
  for (TraceNestNode_t* region : RegionCircleNodes(regions)) {
    const ErrorKind rc = RadialRegionTree(a, region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TaRadialPatternRegion(double z, double centreCircle, Vec3_t* centre, int32_t useGivenCentre,
                                int32_t oneWay, int32_t outward, int32_t cutDirection, int32_t boundaryPasses,
                                const double* angularStep, const double* stepover, TraceNestNode_t* region) {
  if (region == nullptr) return ERR_OK;
  const RadialArgs a{z, centreCircle, centre, useGivenCentre, oneWay, outward, cutDirection, boundaryPasses,
                     angularStep, stepover};
  const ErrorKind rc = RadialRegionTree(a, region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaRadialLinkLineEnds(int32_t last, Array_t* lineTable, Array_t* boundaryTable) {
  if (lineTable == nullptr || boundaryTable == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<VCutCrossing_t*> ends;
  for (int32_t i = 0; i < ArrayCount(lineTable); ++i) {
    VCutCrossing_t* first = static_cast<VCutTableEntry_t*>(ArrayAt(lineTable, i))->crossings;
    if (first == nullptr) continue;
    ends.push_back(last != 0 ? static_cast<VCutCrossing_t*>(first->prev) : first);
  }
  if (ends.empty()) return ERR_OK;
  for (size_t k = 0; k < ends.size(); ++k) {
    ends[k]->boundaryNext = ends[(k + 1) % ends.size()];
    ends[k]->boundaryPrev = ends[(k + ends.size() - 1) % ends.size()];
  }
  VCutTableEntry_t entry{VCUT_ENTRY_TRACE, ArrayCount(boundaryTable), ends.front()};
  const ErrorKind rc = ArrayAdd(&entry, boundaryTable);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
