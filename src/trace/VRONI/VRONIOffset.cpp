/*
 * Offsets traces through the Voronoi kit, one at a time, as a list, or as the successive erosion
 * levels of a region with islands. A single trace passes from a working copy through the kit to
 * filtering and cleaning, while open traces and closed ones of almost no area branch off to their
 * own routines. Region levels are read from one kit built over loops that all have their material
 * on the left, and an unexpectedly empty level is rebuilt by offsetting each loop and keeping the
 * valid pieces. Owner objects hold the intermediate results, so early returns release them.
 */
#include "trace/VRONI/VRONIOffset.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/progressMonitor.h"

#include "base/tol.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/VRONI/internal/traceOffsetDistances.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphChain.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceFinite.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "VRONI\\VRONIOffset";

// The smaller of the maximum deviation and the tolerance; the tolerance
// without a maximum deviation.
double Deviation(double tolerance, const double* maxDeviation) {
  // With tolerance 0.01, a maximum deviation of 0.002 gives 0.002 and one of 0.05 gives 0.01, so a
  // caller can tighten the simplification but not loosen it past the tolerance.
  return maxDeviation != nullptr ? std::min(*maxDeviation, tolerance) : tolerance;
}

// A copy of the trace, simplified at the deviation and without self-loops
// when a maximum deviation is given.
ErrorKind WorkingCopy(const Trace_t* trace, double deviation, const double* maxDeviation, TraceOwner* copy) {
  ErrorKind rc = TraceCopy(trace, &copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Without a maximum deviation the copy keeps its vertices and self-loops; the cleanup below
  // belongs to simplification only.
  if (maxDeviation == nullptr) return ERR_OK;
  rc = TraceRemoveVertices(deviation, nullptr, nullptr, copy->trace);
  if (rc == ERR_OK) rc = TraceRemoveSelfLoopsInPlace(&copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Removing loops can consume the whole trace. AddRegionLoop reads ERR_EMPTY as a loop that
  // bounds nothing, while the single-trace offsets return it as a failure.
  if (copy->trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceOffsetVoronoi(int32_t side, double distance, double tolerance, const double* maxDeviation,
                             const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  // TraceOffsetVoronoiOpen refuses closed traces by this same test, so a trace sent there from
  // here is not turned away for being closed.
  if (!TraceIsClosedXY(trace)) {
    rc = TraceOffsetVoronoiOpen(side, distance, tolerance, maxDeviation, trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  double area = 0.0;
  rc = TraceArea(trace, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double zeroArea = TraceOffsetZeroArea();
  // The area is that of the caller's trace, before any simplification, and its sign is dropped so
  // that both directions of travel are judged alike.
  if (std::fabs(area) < zeroArea) {
    rc = TraceOffsetSmallClosed(side, distance, tolerance, maxDeviation, trace, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

  const double deviation = Deviation(tolerance, maxDeviation);
  TraceOwner copy;
  rc = WorkingCopy(trace, deviation, maxDeviation, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An offset to the right becomes one to the left of the reversed copy, which is why the kit is
  // always asked for side 1 below. The results are turned back at the end.
  if (side == 0) RingReverse(copy.trace);
  int32_t orientation = 0;
  // Must follow the reversal: the cleaning step is chosen by how the copy runs, not the source. A
  // counter-clockwise source with side 0 is cleaned as clockwise.
  rc = TraceOrientation(copy.trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner results;
  rc = VroniOffsetTrace(1, distance, tolerance, deviation, copy.trace, &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // No offset at this distance is a valid answer, reported as an empty output without an error.
  if (results.list == nullptr) return ERR_OK;
  // A deviation of 0.1 asks for an area of at least 0.01, unless the zero-area limit is larger.
  // The filter may empty the list, hence the null checks on the steps after it.
  rc = TraceListFilterArea(std::max(deviation * deviation, zeroArea), nullptr, &results.list);
  if (rc == ERR_OK && results.list != nullptr) {
    rc = orientation == -1 ? TraceOffsetCleanCw(&distance, tolerance, copy.trace, &results.list)
                           : TraceOffsetCleanCcw(&distance, tolerance, copy.trace, &results.list);
  }
  // Undoes the reversal of the copy, so that the offsets run like the source again. It comes after
  // the cleaning, which compares the results with the copy as it was turned.
  if (rc == ERR_OK && side == 0 && results.list != nullptr) rc = TraceListReverse(results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = results.Release();
  return ERR_OK;
}

ErrorKind TraceOffsetVoronoiOpen(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  if (TraceIsClosedXY(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double deviation = Deviation(tolerance, maxDeviation);
  TraceOwner copy;
  ErrorKind rc = WorkingCopy(trace, deviation, maxDeviation, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner pieces;
  // Unlike the closed case, the side goes to the kit and the copy is not reversed; only the
  // resulting pieces are turned for side 0.
  rc = VroniOffsetTraceB(side, distance, tolerance, deviation, copy.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ERR_OK;
  double chainGap = 0.0;
  rc = TolGet(TOL_SLOT_CHORD, &chainGap);
  if (rc == ERR_OK) {
    // Small pieces go before the chaining, so each is judged by its own size and not by that of
    // the chain it could have joined.
    rc = TraceListDropSmall(std::max(deviation, TraceOffsetZeroArea()), deviation * deviation, &pieces.list);
  }
  if (rc == ERR_OK && side == 0 && pieces.list != nullptr) rc = TraceListReverse(pieces.list);
  // Chaining bridges gaps up to the chord tolerance read above, not the caller's tolerance. The
  // pieces already have their final direction here.
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceListChain(chainGap, &pieces.list);
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceListClean(&pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = pieces.Release();
  return ERR_OK;
}

ErrorKind TraceOffsetVoronoiList(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const TraceListNode_t* list, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ERR_OK;
  const TraceListNode_t* n = list;
  // The list is circular, so the walk ends on returning to its head.
  do {
    if (n->trace != nullptr) {
      TraceListNode_t* results = nullptr;
      const ErrorKind rc = TraceOffsetVoronoi(side, distance, tolerance, maxDeviation, n->trace, &results);
      // Appended before the error check, so whatever the call handed back has an owner, and
      // results of earlier traces stay with the caller on failure.
      BsListAppendListTyped(results, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

namespace {

// More levels than this is no pass plan but a bad width or step.
constexpr int kMaxNestLevels = 100000;
// The room of a region whose diagram could not be built: every level is
// asked of the direct engine.
constexpr double kVroniFarRoom = 1e300;

// One loop of the region as the levels read it: the working copy (the
// boundary counter-clockwise, islands clockwise, so that the material lies on
// the left of every loop), its box, and how the caller's loop ran.
struct RegionLoop {
  // Borrowed: the node in Region::copies owns this trace.
  Trace_t* copy = nullptr;
  // Box of the copy, a cheap rejection before the containment test.
  Box_t box{};
  // Direction of the caller's loop, not of the copy, which may have been reversed. Finished loops
  // are turned back to it.
  int32_t orientation = 1;
  // First vertex of the caller's loop, near which the finished loops are made to start.
  Vec3_t start{};
  // The copy prepared for the containment tests of every level.
  TraceContainment_t* containment = nullptr;
};

// Owns the copies and their containment data. Copying is disabled because two Regions would free
// the same pointers; the RegionLoop entries are plain values, so the vector may move them freely.
struct Region {
  std::vector<RegionLoop> loops;  // the boundary first
  TraceListNode_t* copies = nullptr;  // owns the copies
  Region() = default;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region() {
    // The containment data was prepared from the copies, so it is released before them.
    for (RegionLoop& loop : loops) TraceContainmentFree(&loop.containment);
    TraceFreeList(&copies);
  }
};

struct KitHolder {
  CVroniKit* kit = nullptr;
  KitHolder() = default;
  KitHolder(const KitHolder&) = delete;
  KitHolder& operator=(const KitHolder&) = delete;
  ~KitHolder() { VroniDestroy(&kit); }
};

// Holds the array and every list in it until the hand-out clears the pointer; any earlier return
// frees all levels made so far.
struct LevelsHolder {
  ArrayPtr_t* levels = nullptr;
  LevelsHolder() = default;
  LevelsHolder(const LevelsHolder&) = delete;
  LevelsHolder& operator=(const LevelsHolder&) = delete;
  ~LevelsHolder() {
    if (levels == nullptr) return;
    for (int i = 0; i < ArrayPtrCount(levels); ++i) {
      auto* list = static_cast<TraceListNode_t*>(ArrayPtrAt(levels, i));
      TraceFreeList(&list);
    }
    ArrayPtrFree(levels);
  }
};

// Copies the distances into a plain vector after checking them. The element size is checked first
// because the items are read as doubles, and the count is bounded before the vector is sized.
ErrorKind CheckDistances(const Array_t* distances, std::vector<double>* out) {
  if (distances == nullptr || distances->elemSize != static_cast<int>(sizeof(double))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const int count = ArrayCount(distances);
  if (count <= 0 || count > kMaxNestLevels) return ErrorFail(ERR_BAD_ARG, kSrc);
  out->resize(static_cast<size_t>(count));
  double before = 0.0;
  for (int i = 0; i < count; ++i) {
    const double d = *static_cast<const double*>(ArrayAt(distances, i));
    // Strictly increasing: 1, 2, 2 fails at the third item. The level loop relies on this when it
    // stops at the first empty level.
    if (!std::isfinite(d) || !(d > kVroniMinDistance) || !(d > before)) return ErrorFail(ERR_BAD_ARG, kSrc);
    (*out)[static_cast<size_t>(i)] = d;
    before = d;
  }
  return ERR_OK;
}

// Adds the working copy of a closed loop turned to the wanted orientation;
// *added false when the copy has no area left.
ErrorKind AddRegionLoop(const Trace_t* trace, int32_t wanted, double deviation, const double* maxDeviation,
                        double floor, Region* region, bool* added) {
  *added = false;
  TraceOwner copy;
  ErrorKind rc = WorkingCopy(trace, deviation, maxDeviation, &copy);
  // Nothing left after simplification means no loop to add, not a failure; *added stays false.
  if (rc == ERR_EMPTY) return ERR_OK;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double area = 0.0;
  if (!TraceIsClosedXY(copy.trace)) return ERR_OK;
  rc = TraceArea(copy.trace, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (area < floor) return ERR_OK;
  RegionLoop loop;
  // Taken from the source, since the copy may be reversed just below.
  rc = TraceOrientation(trace, &loop.orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t now = 0;
  rc = TraceOrientation(copy.trace, &now);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (now != wanted) RingReverse(copy.trace);
  loop.start = TraceVertexPos(TraceFirstVertex(trace));
  TraceBox(copy.trace, &loop.box);
  // The owner lets go of the copy only after the append has succeeded, so a failed append still
  // frees it and a successful one leaves it with the region.
  rc = TraceListAppend(copy.trace, &region->copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  loop.copy = copy.Release();
  rc = TraceContainmentCreate(loop.copy, &loop.containment);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  region->loops.push_back(loop);
  *added = true;
  return ERR_OK;
}

// Edges count as inside, so a point on the box's border still gets the exact containment test.
bool InBoxXY(const Box_t& box, const Vec3_t& p) {
  return p.x >= box.min[0] && p.x <= box.max[0] && p.y >= box.min[1] && p.y <= box.max[1];
}

// True when the point lies in the material: inside the boundary, outside
// every island.
ErrorKind InMaterial(const Region& region, const Vec3_t& p, bool* inside) {
  *inside = false;
  const RegionLoop& boundary = region.loops.front();
  if (!InBoxXY(boundary.box, p)) return ERR_OK;
  int32_t state = TRACE_NEST_OUTSIDE;
  ErrorKind rc = TraceContainmentTest(&p, boundary.containment, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only a clear INSIDE passes for the boundary, and only a clear OUTSIDE passes for an island
  // below, so any other state keeps the point out of the material.
  if (state != TRACE_NEST_INSIDE) return ERR_OK;
  for (size_t i = 1; i < region.loops.size(); ++i) {
    // A point outside the island's box cannot be in the island, so the exact test is skipped.
    if (!InBoxXY(region.loops[i].box, p)) continue;
    rc = TraceContainmentTest(&p, region.loops[i].containment, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state != TRACE_NEST_OUTSIDE) return ERR_OK;
  }
  *inside = true;
  return ERR_OK;
}

// Keeps the traces whose point at half their length lies in the material.
ErrorKind KeepInMaterial(const Region& region, TraceListNode_t** list) {
  TraceListOwner kept;
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    // Takes over the popped node, so it is freed unless it is moved to the kept list.
    TraceListOwner held(n);
    if (n->trace == nullptr) continue;
    Vec3_t mid{}, tangent{};
    ErrorKind rc = TraceEndTangent(2, n->trace, &mid, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    bool inside = false;
    rc = InMaterial(region, mid, &inside);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // One point decides for the whole trace; nothing is trimmed here.
    if (inside) BsListAppendTyped(held.Release(), &kept.list);
  }
  *list = kept.Release();
  return ERR_OK;
}

// Turns every loop like its source and starts it near the source's start:
// outer loops (counter-clockwise here) like the boundary, holes like the
// first island inside them.
ErrorKind OrientLikeSources(const Region& region, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    int32_t o = 0;
    ErrorKind rc = TraceOrientation(n->trace, &o);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const RegionLoop* source = &region.loops.front();
    int32_t wanted = source->orientation;
    if (o != 1) {
      // Fallback for a hole in which no island is found: it runs opposite to the boundary's
      // source. With a clockwise source boundary (-1), outer loops get -1 and such holes 1.
      wanted = -source->orientation;
      for (size_t i = 1; i < region.loops.size(); ++i) {
        // The island's first vertex stands for the island when asking whether this loop surrounds
        // it.
        const Vec3_t inner = TraceVertexPos(TraceFirstVertex(region.loops[i].copy));
        int32_t state = TRACE_NEST_OUTSIDE;
        rc = TraceContainsPoint(&inner, n->trace, &state);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (state == TRACE_NEST_INSIDE) {
          source = &region.loops[i];
          wanted = source->orientation;
          // A loop around several merged islands follows the first of them in the region's order,
          // for both direction and start.
          break;
        }
      }
    }
    if (o != wanted) RingReverse(n->trace);
    rc = TraceSetStartNearest(0, &source->start, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// The loops of one level made like the entry point's: small arcs flattened,
// gaps closed, small ones dropped, judged against the region, turned like
// their sources.
ErrorKind FinishRegionLevel(const Region& region, double tolerance, double floor, TraceListNode_t** level) {
  // Each step may empty the list, so the later ones run only while something is left.
  ErrorKind rc = KeepInMaterial(region, level);
  if (rc == ERR_OK && *level != nullptr) rc = TraceOffsetFlattenSmallArcs(tolerance, level);
  if (rc == ERR_OK && *level != nullptr) {
    TraceListCloseGapsXY(tolerance, *level);
    // Measured after the gaps are closed, so that the area is that of the finished loop.
    rc = TraceListFilterArea(floor, nullptr, level);
  }
  if (rc == ERR_OK && *level != nullptr) rc = OrientLikeSources(region, *level);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// One level from the direct engine: every loop of the region offset on its
// material side, the offsets cut where they cross, the pieces that keep the
// distance from every loop and lie in the material chained into loops.
ErrorKind RegionLevelDirect(const Region& region, double distance, double tolerance, double floor,
                            TraceListNode_t** level) {
  TraceListOwner all;
  for (const RegionLoop& loop : region.loops) {
    TraceListNode_t* offsets = nullptr;
    // Side 1 suits every loop because the copies have their material on the left. No maximum
    // deviation is passed, as the copies are already simplified.
    const ErrorKind rc = TraceOffsetTrace(1, distance, tolerance, nullptr, loop.copy, &offsets);
    if (offsets != nullptr) BsListAppendListTyped(offsets, &all.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (all.list == nullptr) return ERR_OK;
  // After the split, pieces meet only at their ends, so the midpoint can speak for a whole piece
  // in the tests below.
  ErrorKind rc = TraceListSplitAtCrossings(&all.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kept;
  while (all.list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(&all.list, &n);
    TraceListOwner held(n);
    if (n->trace == nullptr || RingCount(n->trace) < 2) continue;
    Vec3_t mid{}, tangent{};
    rc = TraceEndTangent(2, n->trace, &mid, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    bool keep = true;
    for (const RegionLoop& loop : region.loops) {
      double d = 0.0;
      TraceNearestPointXY(&mid, loop.copy, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      // With distance 2 and tolerance 0.01, a piece whose midpoint is nearer than 1.99 to any loop
      // is dropped. Its own source loop is tested too, and the tolerance keeps rounding from
      // rejecting good pieces.
      if (d < distance - tolerance) {
        keep = false;
        break;
      }
    }
    if (keep) rc = InMaterial(region, mid, &keep);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (keep) BsListAppendTyped(held.Release(), &kept.list);
  }
  if (kept.list == nullptr) return ERR_OK;
  // Joins the surviving pieces at the cuts; chains that do not close are then discarded, since a
  // level consists of loops.
  rc = TraceGraphChain(tolerance, 1, &kept.list);
  if (rc == ERR_OK && kept.list != nullptr) rc = TraceListKeepClosed(&kept.list);
  if (rc == ERR_OK && kept.list != nullptr) rc = FinishRegionLevel(region, tolerance, floor, &kept.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *level = kept.Release();
  return ERR_OK;
}

}  // namespace

// Validates everything first, then takes one of three ways: no material gives only null levels, a
// lone boundary goes to the single-trace engine, and a region with islands is read level by level
// from a shared kit.
ErrorKind TraceOffsetNestLevels(CProgressMonitor* monitor, const TraceNestNode_t* node, const Array_t* distances,
                                double tolerance, const double* maxDeviation, ArrayPtr_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (node == nullptr || node->boundary == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<double> d;
  ErrorKind rc = CheckDistances(distances, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t count = static_cast<int32_t>(d.size());
  const Trace_t* boundary = node->boundary;
  if (!TraceIsClosedXY(boundary) || !TraceVerticesFinite(boundary)) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<const Trace_t*> islands;
  if (node->children != nullptr) {
    const TraceNestNode_t* c = node->children;
    do {
      const Trace_t* t = c->boundary;
      // Checked before the closed test, so an island with non-finite coordinates is an error even
      // when it is open and would otherwise be skipped.
      if (t != nullptr && !TraceVerticesFinite(t)) return ErrorFail(ERR_BAD_ARG, kSrc);
      if (t != nullptr && t->nodes != nullptr && TraceIsClosedXY(t)) islands.push_back(t);
      c = TraceNestNext(c);
    } while (c != node->children);
  }

  LevelsHolder levels;
  rc = ArrayPtrCreate(count, 1, &levels.levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Pads the array with nulls, so that item i belongs to distance i, then passes ownership to the
  // caller. If the third of five levels is empty, items 0 and 1 hold loops and 2 to 4 are null.
  auto handOut = [&]() -> ErrorKind {
    while (ArrayPtrCount(levels.levels) < count) {
      const ErrorKind add = ArrayPtrAdd(nullptr, levels.levels);
      if (add != ERR_OK) return ErrorFail(add, kSrc);
    }
    *out = levels.levels;
    levels.levels = nullptr;
    return ERR_OK;
  };

  const double deviation = Deviation(tolerance, maxDeviation);
  const double floor = TraceOffsetResultFloor(deviation);
  Region region;
  bool added = false;
  rc = AddRegionLoop(boundary, 1, deviation, maxDeviation, std::max(floor, TraceOffsetZeroArea()), &region, &added);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!added) {
    // No material: a boundary of no area erodes to nothing, as the entry
    // point's offsets of it do.
    rc = handOut();
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  for (const Trace_t* island : islands) {
    rc = AddRegionLoop(island, -1, deviation, maxDeviation, TraceOffsetZeroArea(), &region, &added);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  // Also reached when there were islands but none was added to the region.
  if (region.loops.size() == 1) {
    // The boundary alone: the single trace's levels, inwards.
    const int32_t side = region.loops.front().orientation == 1 ? 1 : 0;
    // Works on the caller's boundary instead of the copy, so the side must follow the source:
    // inwards is left of a counter-clockwise loop and right of a clockwise one. The maximum
    // deviation is passed on because this trace is not simplified yet.
    rc = TraceOffsetTraceAtDistances(monitor, side, d.data(), count, tolerance, maxDeviation, boundary,
                                     levels.levels);
    if (rc == ERR_OK) rc = handOut();
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  KitHolder kit;
  rc = VroniOffsetKitCreate(region.copies, tolerance, &kit.kit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // No loop is left beyond the largest inscribed circle; short of it an
  // empty level is the engine's failure, not the answer (nor is a diagram
  // that could not be built).
  double room = kVroniFarRoom;
  {
    Vec3_t centre{};
    double radius = 0.0;
    // A failure here is not returned: the huge default room stays, which sends empty levels to the
    // direct engine.
    if (VroniMaxInscribedCircle(kit.kit, &centre, &radius) == ERR_OK) room = radius;
  }
  // Every level takes the height of the boundary's first vertex, whichever engine makes it.
  const double z = TraceFirstVertex(boundary)->z;
  for (int32_t i = 0; i < count; ++i) {
    if (ProgressMonitorCancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
    TraceListOwner level;
    rc = VroniRegionOffsetsOfKit(kit.kit, d[static_cast<size_t>(i)], tolerance, deviation, z, &level.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceOffsetObserveRun(TRACE_OFFSET_ENGINE_VORONOI, &level.list);
    if (level.list != nullptr) {
      rc = FinishRegionLevel(region, tolerance, floor, &level.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // A separate test, not an else, because finishing may have emptied a level the kit did fill.
    // With a largest radius of 5 and tolerance 0.01, an empty level at 4.9 is tried again, while
    // one at 4.995 is accepted as empty.
    if (level.list == nullptr && d[static_cast<size_t>(i)] < room - tolerance) {
      rc = RegionLevelDirect(region, d[static_cast<size_t>(i)], tolerance, floor, &level.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (level.list != nullptr) rc = TraceListSetZ(z, level.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // Larger distances leave still less material, so the remaining levels are not computed.
    if (level.list == nullptr) break;
    rc = ArrayPtrAdd(level.list, levels.levels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Released only after the array has taken the list, so a failed add still frees it.
    level.Release();
  }
  rc = handOut();
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
