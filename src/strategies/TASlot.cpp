/*
 * Turns closed slot outlines into tool passes that follow the middle of the slot.
 * TaSlotPrepareRegions sorts loose traces into regions and hangs a single hole on its outer trace
 * as an island item; TaSlotCentreCurve reads that item back and takes the centre curve and half
 * width from the medial axis. TaSlotOpenEnds then decides which ends of the curve are open, and
 * TaSlotLevelPasses lays either one pass or a set of wave fronts at a height into a nest node.
 * Island items, vertex flags and the boundary's tag carry state between these calls, so prepared
 * regions are to be freed with TaSlotFreeRegions.
 */
#include "strategies/TASlot.h"

#include <cmath>
#include <cstdint>

#include "base/array.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "position/ProjContext.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "strategies/TAWaveFront.h"
#include "strategies/TRACEPocketSpiral.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/VRONIKitObject.h"
#include "trace/VRONI/VRONIMedial.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceChain.h"
#include "trace/traceGraphJoin.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/traceRestart.h"
#include "trace/traceSplit.h"
#include "trace/tracenest.h"

// closingPass travels from TaSlotLevelPasses through TaSlotWavePasses into the wave fronts without
// translation, so the two constants have to hold the same value.
static_assert(kSlotCloseTrailing == kWaveFrontCloseTrailing, "the slot passes hand their closing word on");

namespace {

const char kSrc[] = "src/TASlot";

// Pieces of the medial axis are joined end to end and chained at this gap
// before the working tolerance.
constexpr double kSlotJoinGap = 1e-6;
// The probe of the runs past an end reaches this many tolerances further.
constexpr double kSlotProbeReach = 10.0;
// Room of the projected positions of an open-end probe.
constexpr int kSlotPositionChunk = 50;
// The walls of the tool centre's reach count as lying beyond a round end of
// the wave fronts when they pass it by this many tolerances.
constexpr double kSlotBeyondEnd = 10.0;

// The step s is a length only when d is a unit vector. A negative s goes against d, which is how
// the start of a curve is lengthened, since the tangent there points into the curve.
Vec3_t Along(const Vec3_t& p, const Vec3_t& d, double s) { return Vec3_t{p.x + s * d.x, p.y + s * d.y, p.z + s * d.z}; }

// Every field but the position is zero, so a vertex added this way brings no kind flags with it.
TraceVertex_t PlainVertex(const Vec3_t& p) {
  TraceVertex_t v{};
  TraceVertexSetPos(&v, p);
  return v;
}

// The point becomes the trace's first vertex.
ErrorKind Prepend(const Vec3_t& p, Trace_t* trace) {
  const TraceVertex_t v = PlainVertex(p);
  if (trace->nodes == nullptr) return TraceAddVertex(trace, &v);
  // In a ring the place after the last vertex is also the place before the first. The new vertex
  // goes in there, and moving the trace's head onto it makes it the start; without that move it
  // would be the new end.
  RingNode_t* last = RingLastNode(trace);
  const ErrorKind rc = TraceInsertVertexAfter(last, trace, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  trace->nodes = RingNodeNext(last);
  return ERR_OK;
}

ErrorKind Append(const Vec3_t& p, Trace_t* trace) {
  const TraceVertex_t v = PlainVertex(p);
  return TraceAddVertex(trace, &v);
}

// The start point and the outward tangent at the start (the start tangent
// reversed), or the end point and its tangent.
ErrorKind OutwardEnd(int32_t end, const Trace_t* centre, Vec3_t* point, Vec3_t* direction) {
  // Anything but 0 counts as the end of the curve.
  const ErrorKind rc = TraceEndTangent(end == 0 ? 0 : 1, centre, point, direction);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The start tangent points into the curve. Reversed, the directions at both ends lead away from
  // it, so the probes can treat the two ends alike.
  if (end == 0) *direction = Vec3_t{-direction->x, -direction->y, -direction->z};
  return ERR_OK;
}

// The island list attached to the region, or null.
const TraceListNode_t* IslandOf(const Trace_t* boundary) {
  // The list still belongs to the boundary's item; callers may read it but not free it.
  const RingItem_t* item = TaSlotRegionItem(boundary, kSlotIslandItem);
  return item != nullptr ? static_cast<const TraceListNode_t*>(item->object) : nullptr;
}

// A copy of the trace as chords within the tolerance, turning
// counter-clockwise (ccw) or clockwise. The kit is given chords, not arcs:
// with arc sites its medial axis leaves out the stretches between two
// arcs, so a ring whose walls are arcs had no centre curve at all and a
// racetrack kept only its straight sides.
ErrorKind OrientedCopy(double tolerance, const Trace_t* trace, bool ccw, TraceListNode_t** list) {
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceToPolyline(tolerance, trace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t orientation = 0;
  // A copy whose orientation cannot be told keeps the direction it has, and this is not reported
  // as an error.
  if (TraceOrientation(copy, &orientation) == ERR_OK && orientation == (ccw ? -1 : 1)) RingReverse(copy);
  rc = TraceListAppend(copy, list);
  // The list owns the copy only once the append has succeeded; until then it has to be destroyed
  // here.
  if (rc != ERR_OK) RingDestroy(&copy);
  return rc;
}

// Whether the clearance circle of the half width about the piece's end
// touches walls on both sides across the piece's direction there.
bool FullWidthAt(int32_t end, double tolerance, double halfWidth, const TaWaveFrontWalls_t* walls,
                 const Trace_t* piece) {
  Vec3_t p{}, t{};
  // A piece without a usable tangent counts as not at full width, so KeepFullWidth drops it and
  // the search goes on with the others.
  if (TraceEndTangent(end, piece, &p, &t) != ERR_OK) return false;
  Vec3_t sides[2]{};
  int32_t count = 0;
  TaWaveFrontFindSidePoints(tolerance, &p, &t, walls, halfWidth, sides, &count);
  return count >= 2;
}

// The pieces of the axis kept: full width at both ends.
ErrorKind KeepFullWidth(double tolerance, double halfWidth, const TraceListNode_t* sites, TraceListNode_t** axis) {
  TaWaveFrontWalls_t* walls = nullptr;
  ErrorKind rc = TaWaveFrontWallsCreate(sites, &walls);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* kept = nullptr;
  while (*axis != nullptr && rc == ERR_OK) {
    TraceListNode_t* n = nullptr;
    // Popping the piece first gives it exactly one owner: it ends up either in the kept list or
    // freed, also when the append fails.
    BsListPopFirstTyped(axis, &n);
    if (n->trace != nullptr && FullWidthAt(0, tolerance, halfWidth, walls, n->trace) &&
        FullWidthAt(1, tolerance, halfWidth, walls, n->trace)) {
      rc = BsListAppendTyped(n, &kept);
      if (rc != ERR_OK) TraceFreeList(&n);
    } else {
      TraceFreeList(&n);
    }
  }
  TaWaveFrontWallsFree(&walls);
  // After an error the pieces not yet looked at are still in the list and are freed here. The kept
  // ones are handed back even then, so the caller frees a valid list in either case.
  TraceFreeList(axis);
  *axis = kept;
  return rc;
}

// The longest trace of the list taken out of it (the first of equal
// lengths), or null.
Trace_t* TakeLongest(TraceListNode_t* list) {
  if (list == nullptr) return nullptr;
  TraceListNode_t* best = nullptr;
  // Starting below zero lets a trace of length 0 be chosen when there is nothing longer, and the
  // strict comparison keeps the first of equals.
  double bestLength = -1.0;
  TraceListNode_t* n = list;
  do {
    double length = 0.0;
    if (n->trace != nullptr && TraceLength(n->trace, &length) == ERR_OK && length > bestLength) {
      best = n;
      bestLength = length;
    }
    n = TraceListNext(n);
  } while (n != list);
  if (best == nullptr) return nullptr;
  Trace_t* out = best->trace;
  // The node stays in the list with a null trace, so freeing the list afterwards does not take the
  // returned curve with it.
  best->trace = nullptr;
  return out;
}

// Writes the centre and half width only on success. The sites and the axis pieces stay with the
// caller on every path, which is why the early returns here free nothing but a curve already taken
// out of the list.
ErrorKind CentreCurveWork(double tolerance, const Trace_t* boundary, CVroniKit* kit, TraceListNode_t** sites,
                          TraceListNode_t** axis, Trace_t** centre, double* halfWidth) {
  ErrorKind rc = OrientedCopy(tolerance, boundary, true, sites);
  const TraceListNode_t* island = IslandOf(boundary);
  // The island turns the opposite way from the outer trace, so the slot lies to the left of both
  // walls.
  if (rc == ERR_OK && island != nullptr && island->trace != nullptr)
    rc = OrientedCopy(tolerance, island->trace, false, sites);
  if (rc == ERR_OK) rc = VroniLoadTraceList(kit, tolerance, *sites);
  if (rc == ERR_OK) rc = VroniMedialAxis(kit, 1, tolerance, axis, 0);
  // KeepFullWidth looks only at the two ends of a piece, so the axis is cut at its corners first.
  // A branch still joined to the middle stretch could otherwise be judged only together with it.
  if (rc == ERR_OK && *axis != nullptr) rc = TraceListSplitAtCorners(kSlotCornerDegrees, axis);
  Vec3_t circleCentre{};
  double radius = 0.0;
  // The radius of the largest circle that fits inside the walls is the half width. It has to be
  // known before the pieces are tested against it.
  if (rc == ERR_OK) rc = VroniMaxInscribedCircle(kit, &circleCentre, &radius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*axis == nullptr || !(radius > 0.0)) return ERR_SLOT_NO_CENTRE;
  rc = KeepFullWidth(tolerance, radius, *sites, axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*axis == nullptr) return ERR_SLOT_NO_CENTRE;
  // Joining comes after the width test, as it hides the inner ends the test needs. The tight gap
  // goes first, so that pieces which really touch are connected before the looser tolerance may
  // bridge a larger gap.
  rc = TraceGraphJoinList(kSlotJoinGap, axis);
  if (rc == ERR_OK) rc = TraceListChain(kSlotJoinGap, axis);
  if (rc == ERR_OK) rc = TraceListChain(tolerance, axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* longest = TakeLongest(*axis);
  if (longest == nullptr) return ERR_SLOT_NO_CENTRE;
  const TraceVertex_t* start = TraceFirstVertex(boundary);
  // The curve takes the height of the boundary's first vertex. TaSlotLevelPasses later measures
  // the depth of a level from this height.
  TraceSetZ(start->z, longest);
  // A closed curve has no natural start, so it is made to begin near the boundary's first vertex,
  // and the user of the outline thereby decides where it starts.
  if (TraceIsClosedXY(longest) != 0) {
    Vec3_t p = TraceVertexPos(start);
    rc = TraceSetStartNearPoint(&p, longest);
    if (rc != ERR_OK) {
      RingDestroy(&longest);
      return rc;
    }
  }
  *centre = longest;
  *halfWidth = radius;
  return ERR_OK;
}

// The island is a list with a trace of its own and hangs on the outer trace as an item, so it is
// released before the trace that carries it.
void FreeIsland(Trace_t* trace) {
  if (trace != nullptr && trace->items != nullptr) TraceFreeItemsOfKind(trace, kSlotIslandItem);
}

// The regions of one outer node of the split nest, its traces taken from
// their list nodes (the nest borrows them).
ErrorKind RegionsOfOuter(TraceNestNode_t* outer, TraceListNode_t** regions) {
  Trace_t* trace = outer->boundary;
  // The number of holes decides the result: none gives the outer trace alone, one gives the outer
  // trace with that hole as its island, and three give four separate regions, the outer trace and
  // each hole, without any island.
  const int holes = outer->children != nullptr ? BsListCount(outer->children) : 0;
  if (holes == 1) {
    TraceListNode_t* island = nullptr;
    ErrorKind rc = TraceListNodeCreate(outer->children->boundary, &island);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The island list owns the hole from here. Clearing the nest's pointer keeps
    // FreeNestBoundaries from freeing it a second time.
    outer->children->boundary = nullptr;
    rc = TraceAttachItem(trace, kSlotIslandItem, island);
    if (rc != ERR_OK) {
      // The hole goes with its list here, while the outer trace is still held by the nest and is
      // freed by the caller's cleanup.
      TraceFreeList(&island);
      return rc;
    }
  }
  // From here the outer trace belongs to this function until the append succeeds, so the failure
  // path frees it together with its island.
  outer->boundary = nullptr;
  ErrorKind rc = TraceListAppend(trace, regions);
  if (rc != ERR_OK) {
    FreeIsland(trace);
    RingDestroy(&trace);
    return rc;
  }
  if (holes < 2) return ERR_OK;
  TraceNestNode_t* h = outer->children;
  do {
    Trace_t* hole = h->boundary;
    h->boundary = nullptr;
    rc = TraceListAppend(hole, regions);
    if (rc != ERR_OK) {
      RingDestroy(&hole);
      return rc;
    }
    h = TraceNestNext(h);
  } while (h != outer->children);
  return ERR_OK;
}

// Boundaries still held by the nest (after a failure) freed.
void FreeNestBoundaries(TraceNestNode_t* ring) {
  if (ring == nullptr) return;
  TraceNestNode_t* n = ring;
  do {
    // Traces that became regions or islands have been cleared in their nodes, so this walk frees
    // only those nobody took, at every depth of the nest.
    FreeNestBoundaries(n->children);
    if (n->boundary != nullptr) RingDestroy(&n->boundary);
    n = TraceNestNext(n);
  } while (n != ring);
}

}  // namespace

// Items form a ring, so the walk ends when it comes back to the first one. The first item of the
// kind is returned; a null boundary or one without items gives null.
const RingItem_t* TaSlotRegionItem(const Trace_t* boundary, int32_t kind) {
  const RingItem_t* item = boundary != nullptr ? boundary->items : nullptr;
  if (item == nullptr) return nullptr;
  do {
    if (item->kind == kind) return item;
    item = static_cast<const RingItem_t*>(item->next);
  } while (item != boundary->items);
  return nullptr;
}

// An open trace A, B, C becomes A, B, C, A. Traces with fewer than two vertices and those already
// closed are left as they are.
ErrorKind TaSlotCloseOpenTraces(TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr && RingCount(t) > 1 && TraceIsClosed(t) == 0) {
      TraceVertex_t first{};
      // The first vertex is copied before anything is added, so the closing vertex lies exactly on
      // it.
      TraceVertexLoad(t, t->nodes, &first);
      TraceVertex_t* last = TraceLastVertex(t);
      // Only the kind bits of the old last vertex are replaced and its other flags stay. The added
      // vertex carries nothing but the open side flags, so the closing side is marked at both of
      // its ends.
      last->flags = (last->flags & ~kTraceVertexKindMask) | kSlotOpenSideFlags;
      first.flags = kSlotOpenSideFlags;
      const ErrorKind rc = TraceAddVertex(t, &first);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

void TaSlotFreeRegions(TraceListNode_t** list) {
  if (list == nullptr || *list == nullptr) return;
  TraceListNode_t* n = *list;
  do {
    // The islands go while their traces still exist; the list and its traces follow after the
    // loop.
    FreeIsland(n->trace);
    n = TraceListNext(n);
  } while (n != *list);
  TraceFreeList(list);
}

ErrorKind TaSlotPrepareRegions(double tolerance, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*list == nullptr) return ERR_OK;
  ErrorKind rc = TraceListKeepClosed(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*list == nullptr) return ErrorFail(ERR_SLOT_NO_REGION, kSrc);
  TraceNestNode_t* nest = nullptr;
  rc = TraceNestFromList(*list, &nest);
  if (rc != ERR_OK) {
    // The list still owns its traces here, so only the partly built nest is freed and the caller
    // keeps its list.
    TraceNestFree(&nest);
    return ErrorFail(rc, kSrc);
  }
  // The nest holds the traces from here on; the list's nodes go.
  TraceListNode_t* n = *list;
  do {
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != *list);
  TraceFreeList(list);
  rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
  TraceListNode_t* regions = nullptr;
  if (rc == ERR_OK && nest != nullptr) {
    TraceNestNode_t* outer = nest;
    do {
      rc = RegionsOfOuter(outer, &regions);
      outer = TraceNestNext(outer);
    } while (rc == ERR_OK && outer != nest);
  }
  // Boundaries are freed before the nodes that point to them. This runs after success as well, for
  // traces that found no place in a region.
  FreeNestBoundaries(nest);
  TraceNestFree(&nest);
  if (rc != ERR_OK) {
    TaSlotFreeRegions(&regions);
    return ErrorFail(rc, kSrc);
  }
  // Regions without a centre curve go.
  TraceListNode_t* kept = nullptr;
  while (regions != nullptr) {
    TraceListNode_t* r = nullptr;
    BsListPopFirstTyped(&regions, &r);
    Trace_t* centre = nullptr;
    double halfWidth = 0.0;
    // The centre curve is computed only as a test and thrown away; a later caller computes it
    // again from the region.
    rc = TaSlotCentreCurve(tolerance, r->trace, &centre, &halfWidth);
    RingDestroy(&centre);
    if (rc == ERR_OK) {
      BsListAppendTyped(r, &kept);
      continue;
    }
    TaSlotFreeRegions(&r);
    // Running out of memory is the one failure that ends the preparation. With any other, just
    // this region is dropped and the next one is tried.
    if (rc == ERR_NO_MEMORY) {
      TaSlotFreeRegions(&regions);
      TaSlotFreeRegions(&kept);
      return ErrorFail(rc, kSrc);
    }
  }
  *list = kept;
  // The list is null at this point, so a caller that gets this error has nothing left to free.
  if (kept == nullptr) return ErrorFail(ERR_SLOT_NO_REGION, kSrc);
  return ERR_OK;
}

// The outputs are reset once the arguments are known not to be null, so a later failure leaves a
// null curve and a half width of 0. On success the caller owns the curve.
ErrorKind TaSlotCentreCurve(double tolerance, const Trace_t* boundary, Trace_t** centre, double* halfWidth) {
  if (boundary == nullptr || centre == nullptr || halfWidth == nullptr || boundary->nodes == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  *centre = nullptr;
  *halfWidth = 0.0;
  if (TraceIsClosed(boundary) == 0) return ErrorFail(ERR_SLOT_NOT_CLOSED, kSrc);
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  CVroniKit* kit = VroniCreate();
  if (kit == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TraceListNode_t* sites = nullptr;
  TraceListNode_t* axis = nullptr;
  const ErrorKind rc = CentreCurveWork(tolerance, boundary, kit, &sites, &axis, centre, halfWidth);
  // The kit, the sites and the rest of the axis are freed on success and failure alike. The
  // returned curve survives because it was taken out of the axis list beforehand.
  VroniDestroy(&kit);
  TraceFreeList(&sites);
  TraceFreeList(&axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaSlotProbeRuns(double tolerance, double length, const Vec3_t* point, const Vec3_t* direction,
                          const TraceListNode_t* runs, int32_t* hit, const Trace_t** run) {
  if (point == nullptr || direction == nullptr || hit == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *hit = 0;
  if (run != nullptr) *run = nullptr;
  // With a half width of 5 and a tolerance of 0.01, a caller passing a length of 7.071 gets a
  // probe of 7.171. The extra reach keeps a run lying just at the given length from being missed.
  const Vec3_t end = Along(*point, *direction, kSlotProbeReach * tolerance + length);
  Trace_t* probe = nullptr;
  ErrorKind rc = TraceLineCreate(point, &end, &probe);
  if (rc != ERR_OK || probe == nullptr) return ErrorFail(rc != ERR_OK ? rc : ERR_DEGENERATE, kSrc);
  const TraceListNode_t* n = runs;
  if (n != nullptr) {
    do {
      // Runs with segment code 1 are passed over and cannot make an end open. The search stops at
      // the first crossing in list order, which need not be the one nearest to the point.
      if (n->segmentCode != 1 && n->trace != nullptr) {
        int32_t crosses = 0;
        rc = TracesIntersect(kTraceSamePoint, probe, n->trace, &crosses);
        if (rc != ERR_OK) break;
        if (crosses != 0) {
          *hit = 1;
          if (run != nullptr) *run = n->trace;
          // The run handed back is borrowed from the list of runs, so it is valid only as long as
          // that list.
          break;
        }
      }
      n = TraceListNext(n);
    } while (n != runs);
  }
  RingDestroy(&probe);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaSlotExtendEnds(int32_t flags, double length, Trace_t* trace) {
  if (trace == nullptr || !std::isfinite(length)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A closed curve has no ends and an empty one no tangents; both are left unchanged without an
  // error.
  if (trace->nodes == nullptr || TraceIsClosed(trace) != 0) return ERR_OK;
  Vec3_t p{}, d{};
  ErrorKind rc = ERR_OK;
  if ((flags & kSlotExtendStart) != 0) {
    rc = TraceEndTangent(0, trace, &p, &d);
    // The tangent at the start points along the curve, so the negative length adds the vertex
    // outside it. The end below uses the positive length for the same reason.
    if (rc == ERR_OK) rc = Prepend(Along(p, d, -length), trace);
  }
  if (rc == ERR_OK && (flags & kSlotExtendEnd) != 0) {
    rc = TraceEndTangent(1, trace, &p, &d);
    if (rc == ERR_OK) rc = Append(Along(p, d, length), trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaSlotExtendToRunMiddle(int32_t end, const Trace_t* run, int32_t flag, Trace_t* centre) {
  // This test comes before the null checks, so a caller without a hit may pass a null run.
  if (flag == 0) return ERR_OK;
  if (run == nullptr || centre == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t middle{}, tangent{};
  // Position 2 asks for the middle of the run, where 0 and 1 ask for its start and end.
  ErrorKind rc = TraceEndTangent(2, run, &middle, &tangent);
  if (rc == ERR_OK) {
    // The extension lies at the centre curve's height.
    const TraceVertex_t* at = end == 0 ? TraceFirstVertex(centre) : TraceLastVertex(centre);
    if (at != nullptr) middle.z = at->z;
    rc = end == 0 ? Prepend(middle, centre) : Append(middle, centre);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaSlotOpenEndsByRuns(double tolerance, double halfWidth, const TraceListNode_t* runs, Trace_t* centre,
                               int32_t* startOpen, int32_t* endOpen) {
  if (centre == nullptr || startOpen == nullptr || endOpen == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // In a square end the last full-width point is one half width from the end wall and the square
  // root of 2 half widths from its corners. For a half width of 5 the probe covers 7.07 and so
  // gets past a wall 5 away.
  const double length = std::sqrt(2.0) * halfWidth;
  for (int32_t end = 0; end < 2; ++end) {
    Vec3_t p{}, d{};
    // An end without a tangent stops the test but is no error: a start already found open stays
    // open and lengthened.
    if (OutwardEnd(end, centre, &p, &d) != ERR_OK) return ERR_OK;
    int32_t hit = 0;
    const Trace_t* run = nullptr;
    // A probe that cannot be made ends the test with what was found so far.
    if (TaSlotProbeRuns(tolerance, length, &p, &d, runs, &hit, &run) != ERR_OK) return ERR_OK;
    if (hit == 0) continue;
    (end == 0 ? *startOpen : *endOpen) = 1;
    // The curve itself is lengthened here, so the caller's centre changes along with the flags.
    const ErrorKind rc = TaSlotExtendToRunMiddle(end, run, hit, centre);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// The end is open unless a valid drop along the probe stands at or above
// the bottom within the tolerance.
ErrorKind ProbeProjected(double tolerance, double length, double bottomZ, ProjContext_t* context, Array_t* positions,
                         const Vec3_t& point, const Vec3_t& direction, int32_t* open) {
  *open = 0;
  Vec3_t a = point;
  Vec3_t b = Along(point, direction, kSlotProbeReach * tolerance + length);
  // The context appends to this same array, so results of the probe at the other end would
  // otherwise be judged again here.
  ArrayClear(positions);
  // A probe that cannot be projected leaves the end closed.
  if (ProjContextSetSegment(&a, &b, context) != ERR_OK || ProjContextProject(context) != ERR_OK) return ERR_OK;
  for (int i = 0; i < ArrayCount(positions); ++i) {
    const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, i));
    // With the bottom at -10 and a tolerance of 0.01, a drop at -10.005 still meets material and
    // closes the end, while drops at -12 alone leave it open. No valid drop at all also means
    // open.
    if (TposIsValid(r) != 0 && r->contactPoint.z >= bottomZ - tolerance) return ERR_OK;
  }
  *open = 1;
  return ERR_OK;
}

}  // namespace

ErrorKind TaSlotOpenEndsByProjection(double tolerance, ProjSetup_t* setup, const Trace_t* centre, double length,
                                     double bottomZ, int32_t* startOpen, int32_t* endOpen) {
  if (setup == nullptr || centre == nullptr || startOpen == nullptr || endOpen == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TraceIsClosedXY(centre) != 0) return ERR_OK;
  Array_t* positions = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kSlotPositionChunk, kSlotPositionChunk,
                             &positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProjContext_t* context = nullptr;
  // When no context can be made, the call still succeeds and the caller's flags stay as they were.
  if (ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context) == ERR_OK) {
    for (int32_t end = 0; end < 2 && rc == ERR_OK; ++end) {
      Vec3_t p{}, d{};
      if (OutwardEnd(end, centre, &p, &d) != ERR_OK) break;
      rc = ProbeProjected(tolerance, length, bottomZ, context, positions, p, d, end == 0 ? startOpen : endOpen);
    }
  }
  ProjContextFree(&context);
  ArrayFree(positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaSlotOpenEnds(double tolerance, ProjSetup_t* setup, const Trace_t* boundary, Trace_t* centre,
                         double halfWidth, double bottomZ, int32_t* startOpen, int32_t* endOpen) {
  if (boundary == nullptr || centre == nullptr || startOpen == nullptr || endOpen == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *startOpen = 0;
  *endOpen = 0;
  // A closed curve has no ends to test, so both flags stay 0.
  if (TraceIsClosedXY(centre) != 0) return ERR_OK;
  // With a projection setup the part itself decides and the curve is not touched. Without one the
  // boundary's flagged sides decide, and an open end is also drawn out to the middle of the side
  // it hits.
  if (setup != nullptr) {
    double length = std::sqrt(2.0) * halfWidth;
    return TaSlotOpenEndsByProjection(tolerance, setup, centre, length, bottomZ, startOpen, endOpen);
  }
  TraceListNode_t* runs = nullptr;
  int32_t allWalls = 0, allOpen = 0;
  ErrorKind rc = TraceSplitRunsByKind(boundary, &runs, &allWalls, &allOpen);
  if (rc == ERR_OK && runs != nullptr) rc = TaSlotOpenEndsByRuns(tolerance, halfWidth, runs, centre, startOpen, endOpen);
  TraceFreeList(&runs);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaSlotSinglePass(double tolerance, double z, const Trace_t* centre, double extension, int32_t startOpen,
                           int32_t endOpen, TraceNestNode_t* node) {
  if (centre == nullptr || node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* pass = nullptr;
  // The pass is built on a copy, since the caller's curve has to stay unextended and at its own
  // height for the next level.
  ErrorKind rc = TraceCopy(centre, &pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetZ(z, pass);
  Vec3_t p{}, d{};
  if (startOpen != 0) {
    rc = TraceEndTangent(0, pass, &p, &d);
    // Each open end moves out by the full extension, a closed one stays where the curve ends.
    if (rc == ERR_OK) rc = Prepend(Along(p, d, -extension), pass);
  }
  if (rc == ERR_OK && endOpen != 0) {
    rc = TraceEndTangent(1, pass, &p, &d);
    if (rc == ERR_OK) rc = Append(Along(p, d, extension), pass);
  }
  if (rc == ERR_OK) rc = TracePocketSpiralAddPass(tolerance, pass, &node->traceLists);
  RingDestroy(&pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The region the wave fronts of the extended centre curve run in: its
// offsets by the distance (closed curve: the outward one first, the inward
// ones after it) or the outline of the there-and-back loop around it.
ErrorKind WaveRegion(double tolerance, double distance, Trace_t* guide, TraceListNode_t** region) {
  if (TraceIsClosedXY(guide) != 0) {
    Trace_t* outward = nullptr;
    // The outward offset has to come first in the list, as the order is what tells it from the
    // inward ones.
    ErrorKind rc = TraceOffsetAsCwFirst(distance, tolerance, nullptr, guide, &outward);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (outward != nullptr) {
      rc = TraceListAppend(outward, region);
      if (rc != ERR_OK) {
        RingDestroy(&outward);
        return rc;
      }
    }
    TraceListNode_t* inward = nullptr;
    rc = TraceOffsetAsCcw(distance, tolerance, nullptr, guide, &inward);
    // After a successful append the pieces belong to the region list; on failure they are still
    // separate and are freed below.
    if (rc == ERR_OK && inward != nullptr) rc = BsListAppendListTyped(inward, region);
    if (rc != ERR_OK) TraceFreeList(&inward);
    return rc;
  }
  return TraceOffsetOpenClosedLoop(distance, tolerance, nullptr, guide, region);
}

// Whether a vertex of the trace lies past an end of the open guide (ahead
// of the end along its outward tangent) farther than the distance from it:
// beyond the round end that fronts of that radius reach.
bool BeyondEnds(double tolerance, double distance, const Trace_t* guide, const Trace_t* trace) {
  const double margin = kSlotBeyondEnd * tolerance;
  for (int32_t end = 0; end < 2; ++end) {
    Vec3_t g{}, t{};
    if (TraceEndTangent(end, guide, &g, &t) != ERR_OK) continue;
    if (end == 0) t = Vec3_t{-t.x, -t.y, -t.z};
    const RingNode_t* n = trace->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      const double dx = v->x - g.x, dy = v->y - g.y;
      // Take a distance of 6, a tolerance of 0.01 and the guide ending at 0,0 towards +X. A square
      // corner at 6,6 is 8.49 away, more than 6.1, and counts as beyond; the tip of a round end at
      // 6,0 does not. The first condition leaves out walls beside or behind the end.
      if (dx * t.x + dy * t.y > margin && std::hypot(dx, dy) > distance + margin) return true;
      n = RingNodeNext(n);
    } while (n != trace->nodes);
  }
  return false;
}

// The walls of the places the tool's centre reaches in the slot, the
// boundary's inward offset by the tool radius, when the guide is open and
// they lie beyond the round ends of its fronts (a square end's corners);
// else none.
ErrorKind SlotReach(double tolerance, double distance, double toolRadius, Trace_t* boundary, const Trace_t* guide,
                    Trace_t** reach) {
  *reach = nullptr;
  if (boundary == nullptr || boundary->nodes == nullptr || TraceIsClosedXY(guide) != 0) return ERR_OK;
  TraceListNode_t* inward = nullptr;
  ErrorKind rc = TraceOffsetAsCcw(toolRadius, tolerance, nullptr, boundary, &inward);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // One wall only: a slot the offset splits is not one channel to follow.
  if (inward != nullptr && TraceListNext(inward) == inward && inward->trace != nullptr &&
      inward->trace->nodes != nullptr && BeyondEnds(tolerance, distance, guide, inward->trace)) {
    *reach = inward->trace;
    // The caller owns the wall now, so it is taken out of the list before the list is freed.
    inward->trace = nullptr;
  }
  TraceFreeList(&inward);
  return ERR_OK;
}

}  // namespace

ErrorKind TaSlotWavePasses(double tolerance, double z, int32_t passLinkMode, int32_t closingPass, double halfWidth,
                           double toolRadius, double stepover, double extension, const double* entryRadius,
                           const Trace_t* centre, int32_t startOpen, int32_t endOpen, TraceNestNode_t* node) {
  if (centre == nullptr || node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* guide = nullptr;
  ErrorKind rc = TraceCopy(centre, &guide);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetZ(z, guide);
  // An extension of 5 with a stepover of 1 lengthens the guide by 3 at its open start.
  const double s = stepover, e = extension - 2.0 * stepover;
  Vec3_t p{}, d{};
  if (startOpen != 0) {
    rc = TraceEndTangent(0, guide, &p, &d);
    if (rc == ERR_OK) rc = Prepend(Along(p, d, -e), guide);
    // When both ends are open, only the start gets the reduced extension; the far end is
    // lengthened by a single stepover.
    if (rc == ERR_OK && endOpen != 0) rc = TraceEndTangent(1, guide, &p, &d);
    if (rc == ERR_OK && endOpen != 0) rc = Append(Along(p, d, s), guide);
  } else if (endOpen != 0) {
    rc = TraceEndTangent(1, guide, &p, &d);
    if (rc == ERR_OK) rc = Append(Along(p, d, e), guide);
    // With only the far end open the guide is turned round, so that it begins at the open end just
    // as it does when the start is open.
    if (rc == ERR_OK) RingReverse(guide);
  }
  // The tool centre can leave the middle by this much: a half width of 10 and a tool radius of 4
  // give 6.
  const double distance = halfWidth - toolRadius;
  TraceListNode_t* region = nullptr;
  if (rc == ERR_OK) rc = WaveRegion(tolerance, distance, guide, &region);
  Trace_t* reach = nullptr;
  if (rc == ERR_OK) rc = SlotReach(tolerance, distance, toolRadius, node->boundary, guide, &reach);
  if (rc == ERR_OK)
    rc = TaWaveFrontAlongCurveReach(tolerance, z, passLinkMode, closingPass, startOpen, distance, stepover,
                                    entryRadius, guide, region, reach, &node->traceLists);
  // The helper curves are freed whatever the outcome; those never made are still null.
  RingDestroy(&reach);
  TraceFreeList(&region);
  RingDestroy(&guide);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaSlotLevelPasses(double tolerance, const MTool_t* tool, int32_t passLinkMode, int32_t closingPass,
                            double z, double halfWidth, double stepover, double extension, const double* entryRadius,
                            const Trace_t* centre, int32_t startOpen, int32_t endOpen, TraceNestNode_t* node,
                            int32_t singlePass) {
  if (centre == nullptr || centre->nodes == nullptr || node == nullptr || tool == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (!std::isfinite(halfWidth) || !std::isfinite(z) || !std::isfinite(extension))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double radius = 0.0;
  // The radius is taken at the height on the tool that meets the slot's top: with the curve at 0
  // and the level at -6, that is 6 above the tip. A tapered tool therefore gets a different radius
  // at each level.
  ErrorKind rc = MToolRadiusAtHeight(tool, TraceFirstVertex(centre)->z - z, &radius, 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (radius > halfWidth + tolerance) return ErrorFail(ERR_SLOT_TOOL_TOO_WIDE, kSrc);
  // With a half width of 5 and a tolerance of 0.01, a radius of 5.02 has been refused above, 4.995
  // fills the slot in one pass, and 4 leaves 1 on each side for wave fronts.
  const bool single = singlePass != 0 || std::fabs(radius - halfWidth) <= tolerance;
  if (single) {
    rc = TaSlotSinglePass(tolerance, z, centre, extension, startOpen, endOpen, node);
  } else {
    rc = TaSlotWavePasses(tolerance, z, passLinkMode, closingPass, halfWidth, radius, stepover, extension,
                          entryRadius, centre, startOpen, endOpen, node);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The bit is cleared as well as set, so a boundary used for several levels shows the choice made
  // by the latest call.
  if (node->boundary != nullptr) {
    if (single) {
      node->boundary->tag |= kSlotSinglePassBit;
    } else {
      node->boundary->tag &= ~kSlotSinglePassBit;
    }
  }
  return ERR_OK;
}
