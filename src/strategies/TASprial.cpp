// Spiral finishing passes about a centre, clipped to a region.
#include "strategies/TASprial.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACEUncutEntry.h"
#include "strategies/internal/RegionWalk.h"
#include "trace/VRONI/VRONIMedial.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSplit.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/TASprial";

// Below this radius a turn takes the fixed angular step.
constexpr double kSprialSmallStep = kPi / 10.0;
// Tangents whose dot product is below this point apart: the link walks
// forward instead.
constexpr double kSprialTangentDot = 1e-14;
// Link ends nearer than this are one point: no link.
constexpr double kSprialLinkMin = 1e-6;
// Crossing arrays of one turn.
constexpr int32_t kSprialCrossingReserve = 16;

// The centre of the region (given, else the inscribed circle's, else the
// outer trace's centroid), the radius R = the farthest outer vertex.
ErrorKind SprialCentreAndRadius(int32_t useGivenCentre, TraceNestNode_t* region, Vec3_t* centre, double* radius) {
  if (region->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (region->boundary->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (useGivenCentre == 0) {
    Vec3_t c{};
    double r = 0.0;
    if (VroniMaxInscribedCircleOfRegion(kSprialCentreTolerance, region, &c, &r) == ERR_OK && r > 0.0) {
      centre->x = c.x;
      centre->y = c.y;
    } else {
      const ErrorKind rc = TraceCentroid(region->boundary, &c);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      centre->x = c.x;
      centre->y = c.y;
    }
  }
  double far = 0.0;
  RingNode_t* n = region->boundary->nodes;
  do {
    far = std::max(far, geo::DistXY(*centre, TraceVertexPos(TraceNodeVertex(n))));
    n = RingNodeNext(n);
  } while (n != region->boundary->nodes);
  *radius = far;
  return ERR_OK;
}

// A closed circle about the centre, appended to the region's holes.
ErrorKind SprialAddCentreCircle(double radius, const Vec3_t& centre, TraceNestNode_t* region) {
  const Vec3_t xAxis{1, 0, 0}, normal{0, 0, 1};
  Trace_t* circle = nullptr;
  ErrorKind rc = TraceCircleCreate(&centre, radius, &xAxis, &normal, &circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* node = nullptr;
  rc = TracePocketingNodeCreate(circle, &node);
  if (rc != ERR_OK) {
    RingDestroy(&circle);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendTyped(node, &region->children);
  return ERR_OK;
}

// The place of the region's boundaries nearest to the point, at height z.
struct SprialNear {
  Trace_t* trace = nullptr;  // the boundary trace, null when none
  TracePosition_t position{};
};

SprialNear SprialNearestOnRegion(const Vec3_t& p, double z, TraceNestNode_t* region) {
  SprialNear out;
  TraceNestNode_t* winner = nullptr;
  Vec3_t nearest{};
  double distance = kTraceFarDistance;
  double param = 0.0;
  RingNode_t* startNode = nullptr;
  TraceNestNodeNearestPoint(&p, region, region->children, &winner, &nearest, &distance, nullptr, nullptr,
                            &startNode, nullptr, &param);
  if (winner == nullptr || startNode == nullptr) return out;
  out.trace = winner->boundary;
  out.position.trace = winner->boundary;
  out.position.node = startNode;
  out.position.x = nearest.x;
  out.position.y = nearest.y;
  out.position.z = z;
  out.position.param = param;
  out.position.index = RingIndexOfNode(startNode, winner->boundary);
  return out;
}

// The region prepared for the many questions of its turns: each boundary's
// containment, and the boundary places of the crossings of the turn at
// hand by their points (a piece end made at a crossing lies on a boundary
// exactly: its nearest place is the crossing's own).
struct SprialPrepared {
  struct Boundary {
    TraceContainment_t* containment = nullptr;
    Box_t box{};
  };
  std::vector<Boundary> boundaries;  // the outer trace first, then the holes
  std::vector<Trace_t*> traces;      // the same boundaries
  std::vector<TraceSegmentIndex> indexes;
  std::vector<int> scratch;
  std::map<std::pair<double, double>, TracePosition_t> crossingPlaces;
  ~SprialPrepared() {
    for (Boundary& b : boundaries) TraceContainmentFree(&b.containment);
  }
};

ErrorKind SprialPrepare(TraceNestNode_t* region, SprialPrepared* prepared) {
  std::vector<Trace_t*> traces{region->boundary};
  for (TraceNestNode_t* hole : RegionCircleNodes(region->children))
    if (hole->boundary != nullptr) traces.push_back(hole->boundary);
  for (Trace_t* t : traces) {
    SprialPrepared::Boundary b;
    BoxInitEmpty(&b.box);
    TraceBox(t, &b.box);
    const ErrorKind rc = TraceContainmentCreate(t, &b.containment);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    prepared->boundaries.push_back(b);
    prepared->traces.push_back(t);
    prepared->indexes.emplace_back(TraceCrossingIndex(TraceCrossingSegments(t), TraceSegmentIndex::kXY));
  }
  return ERR_OK;
}

// The state TraceNestPointInNode gives for the region, from the prepared
// boundaries.
ErrorKind SprialPointState(const Vec3_t& p, const SprialPrepared& prepared, int32_t* state) {
  *state = TRACE_NEST_OUTSIDE;
  for (size_t k = 0; k < prepared.boundaries.size(); ++k) {
    const SprialPrepared::Boundary& b = prepared.boundaries[k];
    const bool inBox = p.x <= b.box.max[0] && p.x >= b.box.min[0] && p.y <= b.box.max[1] && p.y >= b.box.min[1];
    if (k == 0 && !inBox) return ERR_OK;
    if (k > 0 && !inBox) continue;
    int32_t s = TRACE_NEST_OUTSIDE;
    const ErrorKind rc = TraceContainmentTest(&p, b.containment, &s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (k == 0) {
      if (s != TRACE_NEST_INSIDE) {
        *state = s;
        return ERR_OK;
      }
      continue;
    }
    if (s == TRACE_NEST_ON_BOUNDARY) {
      *state = TRACE_NEST_ON_BOUNDARY;
      return ERR_OK;
    }
    if (s == TRACE_NEST_INSIDE) return ERR_OK;
  }
  *state = TRACE_NEST_INSIDE;
  return ERR_OK;
}

// The boundary place of a piece end: the crossing's when the end is one,
// else the nearest.
SprialNear SprialPlaceOf(const Vec3_t& p, double z, const SprialPrepared& prepared, TraceNestNode_t* region) {
  const auto at = prepared.crossingPlaces.find({p.x, p.y});
  if (at == prepared.crossingPlaces.end()) return SprialNearestOnRegion(p, z, region);
  SprialNear out;
  out.trace = at->second.trace;
  out.position = at->second;
  out.position.z = z;
  return out;
}

// The passes of one region in the making: its group list, the previous kept
// piece's end and end tangent.
struct SprialPasses {
  TraceListListNode_t* groups = nullptr;
  bool any = false;
  Vec3_t end{};
  Vec3_t endTangent{};
  bool endPlaced = false;  // the end is a crossing: its boundary place is endPlace
  TracePosition_t endPlace{};
};

// The trace (taken over) as a pass of the code, into the region's one group.
ErrorKind SprialAdd(int32_t code, Trace_t* trace, SprialPasses* passes) {
  const ErrorKind rc = TracePocketingAddPass(passes->groups == nullptr ? 1 : 0, code, trace, nullptr,
                                             &passes->groups);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The boundary stretch from the previous kept piece's end to the start of
// the piece, when both lie nearest to one boundary trace.
ErrorKind SprialLink(double z, const Vec3_t& start, const SprialPrepared& prepared, TraceNestNode_t* region,
                     SprialPasses* passes) {
  SprialNear a;
  if (passes->endPlaced) {
    a.trace = passes->endPlace.trace;
    a.position = passes->endPlace;
    a.position.z = z;
  } else {
    a = SprialPlaceOf(passes->end, z, prepared, region);
  }
  const SprialNear b = SprialPlaceOf(start, z, prepared, region);
  if (a.trace == nullptr || b.trace == nullptr || a.trace != b.trace) return ERR_OK;
  const Vec3_t pa{a.position.x, a.position.y, z}, pb{b.position.x, b.position.y, z};
  if (geo::DistXY(pa, pb) < kSprialLinkMin) return ERR_OK;
  Trace_t* stretch = nullptr;
  ErrorKind rc = TraceExtractBetween(0, a.trace, &a.position, &b.position, &stretch);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (stretch == nullptr) return ERR_OK;
  Vec3_t p{}, tangent{};
  rc = TraceEndTangent(0, stretch, &p, &tangent);
  if (rc == ERR_OK && geo::Dot(tangent, passes->endTangent) < kSprialTangentDot) {
    RingDestroy(&stretch);
    rc = TraceExtractBetween(1, a.trace, &a.position, &b.position, &stretch);
  }
  if (rc != ERR_OK) {
    RingDestroy(&stretch);
    return ErrorFail(rc, kSrc);
  }
  if (stretch == nullptr) return ERR_OK;
  RingNode_t* n = stretch->nodes;
  do {
    TraceNodeVertex(n)->z = z;
    n = RingNodeNext(n);
  } while (n != stretch->nodes);
  return SprialAdd(PATH_SEG_TRANSITION, stretch, passes);
}

// A copy of the kept piece (or whole turn) as a cut, linked to the one
// before when asked; its end becomes the previous end.
ErrorKind SprialKeep(bool link, double z, const Trace_t* piece, const SprialPrepared& prepared,
                     TraceNestNode_t* region, SprialPasses* passes) {
  Vec3_t start{}, startTangent{}, end{}, endTangent{};
  ErrorKind rc = TraceEndTangent(0, piece, &start, &startTangent);
  if (rc == ERR_OK) rc = TraceEndTangent(1, piece, &end, &endTangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (link && passes->any) {
    rc = SprialLink(z, start, prepared, region, passes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Trace_t* copy = nullptr;
  rc = TraceCopy(piece, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = SprialAdd(PATH_SEG_CUT, copy, passes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  passes->any = true;
  passes->end = end;
  passes->endTangent = endTangent;
  const auto placed = prepared.crossingPlaces.find({end.x, end.y});
  passes->endPlaced = placed != prepared.crossingPlaces.end();
  if (passes->endPlaced) passes->endPlace = placed->second;
  return ERR_OK;
}

// 1 when the trace's middle point lies inside the region or on one of its
// boundaries; 0 outside or without a middle point.
ErrorKind SprialInside(const Trace_t* trace, const SprialPrepared& prepared, bool* inside) {
  *inside = false;
  Vec3_t mid{};
  if (TraceMiddlePoint(trace, &mid) != ERR_OK) return ERR_OK;
  int32_t state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = SprialPointState(mid, prepared, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *inside = state != TRACE_NEST_OUTSIDE;
  return ERR_OK;
}

// The crossings of the turn with the outer trace and every hole: those
// TraceIntersect finds, in its order, the boundaries' segments indexed once
// for all the turns.
ErrorKind SprialCollectCrossings(Trace_t* turn, SprialPrepared* prepared, Array_t* crossings) {
  ErrorKind rc = ArrayClear(crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const std::vector<TraceBoxedSegment> turnSegments = TraceCrossingSegments(turn);
  for (size_t k = 0; k < prepared->boundaries.size(); ++k) {
    std::vector<TraceBoxedSegment> segments = turnSegments;
    rc = TraceIntersectIndexed(turn, &segments, prepared->traces[k], prepared->indexes[k], crossings,
                               &prepared->scratch);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

struct SprialTurns {
  double tolerance, z, stepover, radius;
  int32_t turns, sense, inward;
  Vec3_t centre;
};

// The turns, clipped and linked, into the region's passes.
ErrorKind SprialBuildPasses(const SprialTurns& s, TraceNestNode_t* region, SprialPasses* passes) {
  Trace_t* turn = nullptr;
  Array_t* crossings = nullptr;
  SprialPrepared prepared;
  ErrorKind rc = SprialPrepare(region, &prepared);
  if (rc == ERR_OK) rc = TraceCreate(&turn);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kSprialCrossingReserve, kTraceCrossingGrowSmall, &crossings);
  double r = s.inward != 0 ? s.radius : 0.0;
  const double grow = (s.inward != 0 ? -1.0 : 1.0) * s.stepover / kTwoPi;
  TraceVertex_t last{};
  for (int32_t k = 0; rc == ERR_OK && k < s.turns; ++k) {
    rc = RingClear(turn);
    const int32_t m = TaSprialTurnPoints(s.tolerance, r);
    const double step = kTwoPi / m;
    if (rc == ERR_OK && k > 0) rc = TraceAddVertex(turn, &last);
    for (int32_t j = 0; rc == ERR_OK && j < m; ++j) {
      const double angle = s.sense * j * step;
      TraceVertex_t v{};
      v.x = s.centre.x + r * std::cos(angle);
      v.y = s.centre.y + r * std::sin(angle);
      v.z = s.z;
      rc = TraceAddVertex(turn, &v);
      last = v;
      r += step * grow;
    }
    if (rc == ERR_OK) rc = SprialCollectCrossings(turn, &prepared, crossings);
    if (rc != ERR_OK) break;
    if (ArrayCount(crossings) == 0) {
      prepared.crossingPlaces.clear();
      bool inside = false;
      rc = SprialInside(turn, prepared, &inside);
      if (rc == ERR_OK && inside) rc = SprialKeep(false, s.z, turn, prepared, region, passes);
      continue;
    }
    // The places of this turn's crossings on the boundaries; a piece end of
    // the turn before, not a crossing of this one, is asked for by search.
    std::map<std::pair<double, double>, TracePosition_t> places;
    for (int32_t k2 = 0; k2 < ArrayCount(crossings); ++k2) {
      const TraceCrossing_t* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, k2));
      places.emplace(std::make_pair(c->first.x, c->first.y), c->second);
    }
    prepared.crossingPlaces.swap(places);
    TraceListNode_t* pieces = nullptr;
    rc = TraceSplitAtCrossings(crossings, turn, &pieces);
    TraceListNode_t* piece = pieces;
    while (rc == ERR_OK && piece != nullptr) {
      bool inside = false;
      if (piece->trace != nullptr) rc = SprialInside(piece->trace, prepared, &inside);
      if (rc == ERR_OK && inside) rc = SprialKeep(true, s.z, piece->trace, prepared, region, passes);
      piece = TraceListNext(piece);
      if (piece == pieces) break;
    }
    TraceFreeList(&pieces);
  }
  ArrayFree(crossings);
  RingDestroy(&turn);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct SprialArgs {
  double tolerance, z, centreCircle;
  Vec3_t* centre;
  int32_t useGivenCentre, inward, cutDirection, boundaryPasses;
  const int32_t* turnCount;
  double stepover;
};

// The turn count and stepover for the radius; ERR_BAD_ARG past the caps.
ErrorKind SprialTurnCount(const SprialArgs& a, double radius, int32_t* turns, double* stepover) {
  double n = 0.0;
  if (a.turnCount != nullptr) {
    n = std::max(1, *a.turnCount);
    *stepover = radius / n;
  } else {
    if (!(a.stepover > kSprialMinStepover) || !std::isfinite(a.stepover)) return ErrorFail(ERR_BAD_ARG, kSrc);
    n = std::trunc(radius / a.stepover) + 1.0;
    *stepover = a.stepover;
  }
  if (!(n <= static_cast<double>(kSprialMaxPoints))) return ErrorFail(ERR_BAD_ARG, kSrc);
  *turns = static_cast<int32_t>(n);
  // Every point of every turn counted before one is made.
  int64_t points = 0;
  for (int32_t k = 0; k < *turns; ++k) {
    const double r = a.inward != 0 ? (*turns - k) * *stepover : k * *stepover;
    points += TaSprialTurnPoints(a.tolerance, r);
    if (points > kSprialMaxPoints) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

// The passes of one region (its nested regions not walked).
ErrorKind SprialOneRegion(const SprialArgs& a, TraceNestNode_t* region) {
  TraceListListFree(&region->traceLists);
  double radius = 0.0;
  ErrorKind rc = SprialCentreAndRadius(a.useGivenCentre, region, a.centre, &radius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  SprialTurns s{};
  rc = SprialTurnCount(a, radius, &s.turns, &s.stepover);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  a.centre->z = a.z;
  if (a.centreCircle > kSprialMinCentreCircle) {
    rc = SprialAddCentreCircle(a.centreCircle, *a.centre, region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  s.tolerance = a.tolerance;
  s.z = a.z;
  s.radius = s.turns * s.stepover;
  s.inward = a.inward;
  s.centre = *a.centre;
  const bool clockwise = (a.cutDirection == 0 && a.inward == 1) || (a.cutDirection == 1 && a.inward == 0);
  s.sense = clockwise ? -1 : 1;
  SprialPasses passes;
  rc = SprialBuildPasses(s, region, &passes);
  if (rc == ERR_OK && a.boundaryPasses != 0 && passes.groups != nullptr) {
    Vec3_t from = passes.end;
    rc = TraceUncutBoundaryPasses(a.cutDirection == 1 ? 1 : 0, &from, region, region->children, &passes.groups);
  }
  if (rc != ERR_OK) {
    TraceListListFree(&passes.groups);
    return ErrorFail(rc, kSrc);
  }
  region->traceLists = passes.groups;
  return ERR_OK;
}

ErrorKind SprialCheck(const SprialArgs& a) {
  if (a.centre == nullptr || !(a.tolerance > 0.0) || !std::isfinite(a.tolerance) || !std::isfinite(a.z))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The region, then the regions inside each of its holes.
ErrorKind SprialRegionTree(const SprialArgs& a, TraceNestNode_t* region) {
  const ErrorKind rc = RegionWalkDepthFirst(kSrc, {region}, [&](TraceNestNode_t* r) { return SprialOneRegion(a, r); });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

int32_t TaSprialTurnPoints(double tolerance, double radius) {
  const double step = radius > tolerance ? 2.0 * std::sqrt(radius * tolerance) / radius : kSprialSmallStep;
  return static_cast<int32_t>(1.0 - std::trunc(-kTwoPi / step));
}

ErrorKind TaSprialPattern(double tolerance, double z, double centreCircle, Vec3_t* centre, int32_t useGivenCentre,
                          int32_t inward, int32_t cutDirection, int32_t boundaryPasses, const int32_t* turnCount,
                          double stepover, TraceNestNode_t* regions) {
  if (regions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const SprialArgs a{tolerance, z, centreCircle, centre, useGivenCentre, inward, cutDirection, boundaryPasses,
                     turnCount, stepover};
  ErrorKind rc = SprialCheck(a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceNestNode_t* region : RegionCircleNodes(regions)) {
    rc = SprialRegionTree(a, region);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TaSprialPatternRegion(double tolerance, double z, double centreCircle, Vec3_t* centre,
                                int32_t useGivenCentre, int32_t inward, int32_t cutDirection, int32_t boundaryPasses,
                                const int32_t* turnCount, double stepover, TraceNestNode_t* region) {
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const SprialArgs a{tolerance, z, centreCircle, centre, useGivenCentre, inward, cutDirection, boundaryPasses,
                     turnCount, stepover};
  ErrorKind rc = SprialCheck(a);
  if (rc == ERR_OK) rc = SprialRegionTree(a, region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The ring checks of the bare rings: a region with an outer trace, a
// positive tolerance, a point count within the cap.
ErrorKind SprialRingCheck(double tolerance, int32_t turns, double radius, const Vec3_t* centre,
                          const TraceNestNode_t* region, Trace_t** out) {
  if (out == nullptr || centre == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (region->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!(tolerance > 0.0) || !std::isfinite(tolerance) || !std::isfinite(radius) || turns < 0)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (static_cast<int64_t>(turns) * TaSprialTurnPoints(tolerance, std::fabs(radius)) > kSprialMaxPoints)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TaSprialHelixRing(double tolerance, int32_t turns, double pitch, double radius, const Vec3_t* centre,
                            int32_t direction, const TraceNestNode_t* region, Trace_t** out) {
  ErrorKind rc = SprialRingCheck(tolerance, turns, radius, centre, region, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!std::isfinite(pitch)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* ring = nullptr;
  rc = TraceCreate(&ring);
  const int32_t m = TaSprialTurnPoints(tolerance, radius);
  const double step = (direction != 0 ? 1.0 : -1.0) * kTwoPi / m;
  double z = centre->z;
  for (int32_t k = 0; rc == ERR_OK && k < turns; ++k)
    for (int32_t j = 0; rc == ERR_OK && j < m; ++j) {
      TraceVertex_t v{};
      v.x = centre->x + radius * std::cos(j * step);
      v.y = centre->y + radius * std::sin(j * step);
      v.z = z;
      rc = TraceAddVertex(ring, &v);
      z += pitch / m;
    }
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

ErrorKind TaSprialSpiralRing(double tolerance, int32_t turns, double startRadius, double pitch, const Vec3_t* centre,
                             double z, int32_t direction, const TraceNestNode_t* region, Trace_t** out) {
  ErrorKind rc = SprialRingCheck(tolerance, turns, startRadius, centre, region, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!std::isfinite(pitch) || !std::isfinite(z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* ring = nullptr;
  rc = TraceCreate(&ring);
  double r = startRadius;
  const double sense = direction != 0 ? 1.0 : -1.0;
  for (int32_t k = 0; rc == ERR_OK && k < turns; ++k) {
    const int32_t m = TaSprialTurnPoints(tolerance, r);
    const double step = kTwoPi / m;
    for (int32_t j = 0; rc == ERR_OK && j < m; ++j) {
      TraceVertex_t v{};
      v.x = centre->x + r * std::cos(sense * j * step);
      v.y = centre->y + r * std::sin(sense * j * step);
      v.z = z;
      rc = TraceAddVertex(ring, &v);
      r -= step * pitch / kTwoPi;
    }
  }
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}
