// Offset roughing loops of a region, circle points and orientation walks.
#include "regions/TAHOffset.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/cvArc.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/TAHRamp.h"
#include "regions/RegionNodes.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceAppend.h"
#include "trace/traceClipRegion.h"
#include "trace/traceListUtil.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/traceRestart.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracePredicates.h"
#include "trace/traceResample.h"
#include "trace/traceSplit.h"
#include "trace/traceHandle.h"

namespace {

// Passed to every ErrorFail call below as the place the failure came from.
const char kSrc[] = "src/TAHOffset";

// Chaining gaps of the plain and fixed variants and of the by-kind one.
constexpr double kChainGap = 1e-14;
constexpr double kChainGapByKind = 1e-13;
// Loops must enclose more than max(tol^2, this).
constexpr double kMinLoopArea = 1e-6;
// The clearance margin is at least this share of the overlap.
constexpr double kOverlapMarginShare = 0.1;
// By-kind filters: open pieces shorter than this many tolerances go.
constexpr double kByKindMinLengthTols = 5.0;
// Crossing arrays of the loop intersection.
constexpr int32_t kCrossingReserve = 100;
// 3 pi / 2: the circle point count factor.
constexpr double kCircleCountFactor = 4.71238898038469;
constexpr int32_t kCircleMinCount = 15;

// Selects the branches inside OffsetRegion and Combine. kPlain and kByKind take their distances
// from the tool radius, kFixed from a given distance and without a tool.
enum Variant { kPlain, kByKind, kFixed };

// Ramps: angles must lie strictly between these; sin(angle) must exceed
// kRampMinSine for ramp entries and the contour ramp needs an angle above
// kRampMinAngle; a linear leg piece may be this much shorter than the leg.
constexpr double kRampAngleLow = 1e-14;
constexpr double kRampAngleHigh = 1.5707963267948866;
constexpr double kRampMinSine = 0.001;
constexpr double kRampMinAngle = 0.001;
// Absorbs rounding when the clipped length of a full leg is compared with the leg length, so an
// uncut leg is not rejected for its last digits.
constexpr double kLegSlack = 1e-14;
constexpr double kCrossFraction = 1e-14;
// Helix chord tolerances, metric and inch.
constexpr double kHelixChordMetric = 0.01;
constexpr double kHelixChordInch = 0.001;

// A source trace with the distance its loops keep from it; owned copies are
// freed with the record list.
struct Source {
  // Not freed through this pointer: it refers either to a copy held in Work::owned or to a
  // boundary of the caller's region tree, and both must outlive the record.
  Trace_t* trace;
  double distance;
  int island;
};

// Scratch storage of one OffsetRegion call. The destructor releases the prepared copies on every
// return path, which is why the early returns there need no cleanup; copying is disabled because
// two instances would free the same traces twice.
struct Work {
  std::vector<Trace_t*> owned;
  std::vector<Source> sources;
  Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  ~Work() {
    for (Trace_t*& t : owned) RingDestroy(&t);
  }
  // Takes ownership and hands the pointer back. Only traces made for this call belong here, never
  // boundaries of the caller's tree.
  Trace_t* Keep(Trace_t* t) {
    owned.push_back(t);
    return t;
  }
};

// Splices the whole source list onto the end of the destination. The source pointer is cleared
// only on success, so exactly one of the two owners frees the nodes; after a failure the source
// still holds them.
ErrorKind MoveAll(TraceListNode_t** src, TraceListNode_t** dst) {
  if (*src == nullptr) return ERR_OK;
  const ErrorKind e = BsListAppendList(*src, reinterpret_cast<BsListNode_t**>(dst));
  if (e == ERR_OK) *src = nullptr;
  return e;
}

// A copy of the trace, self-crossing loops removed when asked, running
// counter-clockwise (wantCcw) or clockwise.
ErrorKind Prepared(const Trace_t* trace, int removeLoops, int wantCcw, Trace_t** out) {
  *out = nullptr;
  ErrorKind e = removeLoops != 0 ? TraceRemoveSelfLoops(const_cast<Trace_t*>(trace), out) : TraceCopy(trace, out);
  if (e != ERR_OK) {
    RingDestroy(out);
    return e;
  }
  int32_t orientation = 0;
  // A positive orientation is counter-clockwise here. The trace is turned only when its direction
  // is known and differs from the wanted one: orientation 1 with wantCcw 0 is reversed,
  // orientation 0 or a failed measurement leaves it as it is.
  if (TraceOrientation(*out, &orientation) == ERR_OK && orientation != 0 && (orientation > 0) != (wantCcw != 0))
    RingReverse(*out);
  return ERR_OK;
}

// The tool radius at the height of the trace above the cut level, so a shaped tool keeps the
// distance its profile needs there. Only the first vertex is read, so the trace is taken as level.
// With the trace at z 10 and levelZ 4 the height is 6; a trace below the level gives 0.
ErrorKind RadiusAt(const MTool_t* tool, const Trace_t* trace, double levelZ, double* radius) {
  const double h = std::fmax(0.0, TraceVertexPos(TraceFirstVertex(trace)).z - levelZ);
  return MToolRadiusAtHeight(tool, h, radius, 0);
}

// Replaces the flags of every vertex but keeps the arc bit, because that bit belongs to the
// geometry and not to the marking. The trace must have at least one node, since the ring is
// entered before it is tested.
void SetFlags(int32_t flags, Trace_t* t) {
  RingNode_t* n = t->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->flags = flags | (v->flags & TRACE_VF_ARC);
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

// State of the piece's middle against the loops: the first loop with the
// wanted state (1 inside; with onToo also -1), or -1 when none.
ErrorKind FirstLoopWith(const Trace_t* piece, const std::vector<TraceListNode_t*>& loops, int onToo, int* index) {
  *index = -1;
  // The search stops at the first match, so the index only tells that some loop matched, not which
  // one fits best. An empty loop list leaves -1 with ERR_OK.
  for (size_t i = 0; i < loops.size(); ++i) {
    int32_t state = 0;
    ErrorKind e = TahOffsetPieceState(kTahOffsetOnLoop, piece, loops[i]->trace, &state);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (state == 1 || (onToo != 0 && state == -1)) {
      *index = static_cast<int>(i);
      return ERR_OK;
    }
  }
  return ERR_OK;
}

// Steps 9 and 10: the boundary and island loops cut where they cross each
// other or a source, the pieces kept where the tool fits, chained.
ErrorKind Combine(Variant variant, double margin, TraceListNode_t** boundaryLoops, TraceListNode_t** islandLoops,
                  const std::vector<Source>& sources, TraceListNode_t** out) {
  // Snapshots of the nodes, so the traces can be taken out of the lists while walking. The node
  // shells stay in the caller's lists and are freed there.
  const std::vector<TraceListNode_t*> bl = RegionListNodes(*boundaryLoops), il = RegionListNodes(*islandLoops);
  std::vector<TraceListNode_t*> all = bl;
  all.insert(all.end(), il.begin(), il.end());
  Array_t* crossings = nullptr;
  ErrorKind e = TraceCrossingArrayCreate(kCrossingReserve, kTraceCrossingGrowList, &crossings);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  for (size_t i = 0; i < all.size() && e == ERR_OK; ++i) {
    // Starting at i + 1 visits each pair of loops once, then each loop is cut against every
    // source. Three loops and two sources give 3 + 6 = 9 intersections, all collected in the one
    // array that the splitting below reads.
    for (size_t j = i + 1; j < all.size() && e == ERR_OK; ++j)
      e = TraceIntersect(all[i]->trace, all[j]->trace, crossings);
    for (const Source& s : sources)
      if (e == ERR_OK) e = TraceIntersect(all[i]->trace, s.trace, crossings);
  }
  if (e != ERR_OK) {
    ArrayFree(crossings);
    return e;
  }
  TraceListOwner kept;
  // Without crossings every loop lies wholly on one side of the others, so its middle decides for
  // the whole loop. A boundary loop stays unless it is inside an island loop, an island loop only
  // when it is inside a boundary loop. The loops are still whole, so no chaining is needed.
  if (ArrayCount(crossings) == 0) {
    ArrayFree(crossings);
    // Decide first, then move: the tests read the other loops.
    std::vector<TraceListNode_t*> keep;
    for (TraceListNode_t* n : bl) {
      int inside = -1;
      e = FirstLoopWith(n->trace, il, 0, &inside);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      if (inside < 0) keep.push_back(n);
    }
    for (TraceListNode_t* n : il) {
      int inside = -1;
      e = FirstLoopWith(n->trace, bl, 0, &inside);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      if (inside >= 0) keep.push_back(n);
    }
    for (TraceListNode_t* n : keep) {
      Trace_t* t = n->trace;
      // Detached before the append so that the old node no longer refers to a trace the kept list
      // is about to own.
      n->trace = nullptr;
      e = TraceListAppend(t, &kept.list);
      if (e != ERR_OK) {
        RingDestroy(&t);
        return e;
      }
    }
    return MoveAll(&kept.list, out);
  }
  for (TraceListNode_t* n : all) {
    TraceListOwner pieces;
    e = TraceSplitAtCrossings(crossings, n->trace, &pieces.list);
    if (e != ERR_OK) break;
    for (TraceListNode_t* p : RegionListNodes(pieces.list)) {
      if (p->trace == nullptr) continue;
      int onBoundary = -1, inIsland = -1;
      // On the loop counts here as well, because a piece cut from a boundary loop lies on that
      // loop itself and would otherwise be dropped.
      e = FirstLoopWith(p->trace, bl, 1, &onBoundary);
      // Here only strictly inside counts: a piece of an island loop lies on its own loop and must
      // not be taken as being inside the island.
      if (e == ERR_OK && onBoundary >= 0) e = FirstLoopWith(p->trace, il, 0, &inIsland);
      if (e != ERR_OK) break;
      if (onBoundary < 0) continue;
      int keep = 1;
      // A piece inside an island loop is dropped at once in the fixed variant. The other variants
      // let it stay if it keeps its distance, within the margin, from every island source; the
      // first island that fails decides. Boundary sources are passed over, as they have no part in
      // this test.
      if (inIsland >= 0) {
        if (variant == kFixed) keep = 0;
        for (const Source& s : sources) {
          if (keep == 0) break;
          if (s.island == 0) continue;
          int32_t ok = 0;
          e = TraceOffsetClearanceOk(s.distance, margin, s.trace, p->trace, &ok);
          if (e != ERR_OK) break;
          if (ok == 0) keep = 0;
        }
        if (e != ERR_OK) break;
      }
      if (keep != 0) {
        Trace_t* t = p->trace;
        p->trace = nullptr;
        e = TraceListAppend(t, &kept.list);
        if (e != ERR_OK) break;
      }
    }
    if (e != ERR_OK) break;
  }
  ArrayFree(crossings);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // The kept pieces are open fragments after the splitting, and this joins them into loops again.
  // It works on the list in place, so the list is moved out only afterwards.
  e = TraceGraphChain(variant == kByKind ? kChainGapByKind : kChainGap, 1, &kept.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return MoveAll(&kept.list, out);
}

// The arguments of the three public entry points in one record. The fields a variant does not use
// are filled with zeros, and tool is null only for kFixed.
struct Settings {
  Variant variant;
  int32_t mode;
  double levelZ, tolerance, overlap, simplify, allowance, fixedDistance;
  const MTool_t* tool;
};

// Shared body of the three variants. The boundary copy runs counter-clockwise and the island
// copies clockwise; each is offset by its own distance, the two sets of loops are combined, and
// the result is filtered, simplified and set to its height. Finished loops are appended to *out
// only at the very end, so a failure before that leaves the caller's list untouched. An empty
// result is ERR_OK.
ErrorKind OffsetRegion(const Settings& s, TraceNestNode_t* region, TraceNestNode_t* islands, double* outDistance,
                       TraceListNode_t** out) {
  if (region == nullptr || out == nullptr || region->boundary == nullptr || region->boundary->nodes == nullptr)
    return ERR_BAD_ARG;
  if (s.variant != kFixed && s.tool == nullptr) return ERR_BAD_ARG;
  if (!std::isfinite(s.tolerance) || s.tolerance < 0.0 || std::isnan(s.allowance) || std::isnan(s.overlap) ||
      std::isnan(s.levelZ) || std::isnan(s.fixedDistance))
    return ERR_BAD_ARG;
  // Any other mode yields no loops and no error, and *outDistance is not written.
  if (s.variant != kFixed && s.mode != 0 && s.mode != 1) return ERR_OK;
  Work work;
  Trace_t* b = nullptr;
  ErrorKind e = Prepared(region->boundary, s.variant != kByKind, 1, &b);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  work.Keep(b);
  // The boundary's offset distance and loops.
  double distance = 0.0;
  TraceListOwner boundaryLoops;
  int offset = 0;
  if (s.variant == kFixed) {
    distance = s.fixedDistance;
    offset = distance > kTahOffsetNone ? 1 : 0;
    if (offset != 0) e = TraceOffsetTrace(1, distance, s.tolerance, nullptr, b, &boundaryLoops.list);
  } else {
    double r = 0.0;
    e = RadiusAt(s.tool, b, s.levelZ, &r);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (s.variant == kByKind) {
      distance = r + s.allowance;
      offset = r > kTahOffsetNone ? 1 : 0;
      if (offset != 0) e = TraceOffsetByKind(b, s.tolerance, distance, 0.0, &boundaryLoops.list);
      if (outDistance != nullptr) *outDistance = distance;
    } else {
      // Mode 0 keeps the full radius plus the allowance, mode 1 moves in by the radius less the
      // overlap and ignores the allowance. With radius 5, overlap 2 and allowance 0.5 the
      // distances are 5.5 and 3. Whether to offset at all is judged on p, before the allowance is
      // added.
      const double p = s.mode == 0 ? r : r - s.overlap;
      offset = p > kTahOffsetNone ? 1 : 0;
      distance = s.mode == 0 ? p + s.allowance : p;
      if (offset != 0)
        e = TraceOffsetTrace(s.mode == 0 ? 1 : 0, distance, s.tolerance, nullptr, b, &boundaryLoops.list);
      if (outDistance != nullptr) *outDistance = s.mode == 1 ? 0.0 : p + s.allowance;
    }
  }
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // The distance is too small to offset by, so the prepared boundary itself serves as the loop. A
  // copy is used because b stays owned by work.
  if (offset == 0) {
    Trace_t* copy = nullptr;
    e = TraceCopy(b, &copy);
    if (e == ERR_OK) e = TraceListAppend(copy, &boundaryLoops.list);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  // The offset consumed the whole region: no room for the tool, therefore no loops and no error.
  if (boundaryLoops.list == nullptr) return ERR_OK;
  // Sources are what the clearance test measures against. The fixed and by-kind variants record
  // the caller's boundary as it was given, the plain one its prepared copy, and only if it was
  // offset; otherwise the source would coincide with its own loop and be intersected with it.
  if (s.variant == kFixed) {
    work.sources.push_back({region->boundary, distance, 0});
  } else if (s.variant == kByKind) {
    work.sources.push_back({region->boundary, distance, 0});
  } else if (offset != 0) {
    work.sources.push_back({b, distance, 0});
  }
  // Islands.
  TraceListOwner islandLoops;
  double fixedZ = TraceVertexPos(TraceFirstVertex(region->boundary)).z;
  if (islands != nullptr) {
    // In the fixed variant the first island's height, when it has a boundary, replaces the
    // region's height for all resulting loops, the boundary loops included.
    fixedZ = islands->boundary != nullptr && islands->boundary->nodes != nullptr
                 ? TraceVertexPos(TraceFirstVertex(islands->boundary)).z
                 : fixedZ;
    TraceNestNode_t* isl = islands;
    do {
      // Nodes without a boundary are passed over, so an island ring may hold empty nodes.
      if (isl->boundary != nullptr && isl->boundary->nodes != nullptr) {
        Trace_t* c = nullptr;
        e = Prepared(isl->boundary, s.variant != kByKind, 0, &c);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
        work.Keep(c);
        // Marks the island copy as kind 1 before offsetting; the caller's tree keeps its own
        // flags.
        if (s.variant == kByKind) SetFlags(TRACE_VF_KIND1, c);
        double d = s.fixedDistance;
        if (s.variant != kFixed) {
          double r = 0.0;
          e = RadiusAt(s.tool, c, s.levelZ, &r);
          if (e != ERR_OK) return ErrorFail(e, kSrc);
          d = r + s.allowance;
          // Overwrites the value stored for the boundary, so with several islands *outDistance
          // ends up as the distance of the last one that has a boundary.
          if (outDistance != nullptr) *outDistance = d;
          offset = r > kTahOffsetNone ? 1 : 0;
        } else {
          offset = d > kTahOffsetNone ? 1 : 0;
        }
        TraceListOwner loops;
        if (offset != 0) {
          e = TraceOffsetTrace(1, d, s.tolerance, nullptr, c, &loops.list);
        } else {
          Trace_t* copy = nullptr;
          e = TraceCopy(c, &copy);
          if (e == ERR_OK) e = TraceListAppend(copy, &loops.list);
        }
        if (e == ERR_OK) e = MoveAll(&loops.list, &islandLoops.list);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
        // The fixed variant measures from the caller's island, the others from the prepared copy
        // kept in work. As with the boundary, a plain island that was not offset is left out.
        if (s.variant == kFixed) work.sources.push_back({isl->boundary, d, 1});
        else if (s.variant == kByKind || offset != 0) work.sources.push_back({c, d, 1});
      }
      isl = TraceNestNext(isl);
    } while (isl != islands);
  }
  TraceListOwner result;
  if (s.variant == kFixed) {
    // All loops are brought to one height before they are combined, since the fixed variant may
    // mix a boundary and islands from different heights.
    for (TraceListNode_t* n : RegionListNodes(boundaryLoops.list)) TraceSetZ(fixedZ, n->trace);
    for (TraceListNode_t* n : RegionListNodes(islandLoops.list)) TraceSetZ(fixedZ, n->trace);
  }
  // With no island loops there is nothing to cut against, so the boundary loops pass on by a plain
  // handover of the list. The old owner is cleared to prevent a second release.
  if (islandLoops.list == nullptr) {
    result.list = boundaryLoops.list;
    boundaryLoops.list = nullptr;
  } else {
    double chord = 0.0;
    TolGet(TOL_SLOT_CHORD, &chord);
    // How far the clearance test may give way. By kind it is the tolerance alone; otherwise the
    // largest of chord, tolerance and a tenth of the overlap, so chord 0.01, tolerance 0.005 and
    // overlap 2 give 0.2.
    const double margin = s.variant == kByKind
                              ? s.tolerance
                              : std::fmax(std::fmax(chord, s.tolerance), kOverlapMarginShare * s.overlap);
    e = Combine(s.variant, margin, &boundaryLoops.list, &islandLoops.list, work.sources, &result.list);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  // Step 11: the filters, the simplification and the heights.
  const double minArea = std::fmax(s.tolerance * s.tolerance, kMinLoopArea);
  if (s.variant == kByKind) {
    // Results that did not close are no use as loops. Only the trace is released while walking;
    // the emptied nodes remain in the list for the clean-up that follows.
    for (TraceListNode_t* n : RegionListNodes(result.list))
      if (n->trace != nullptr && TraceIsClosedXY(n->trace) == 0) RingDestroy(&n->trace);
    e = TraceListClean(&result.list);
    if (e == ERR_OK) e = TraceListDropSmall(kByKindMinLengthTols * s.tolerance, s.tolerance, &result.list);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  if (result.list != nullptr) e = TraceListFilterArea(minArea, nullptr, &result.list);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  for (TraceListNode_t* n : RegionListNodes(result.list)) {
    // A negative or non-finite simplify tolerance switches the simplification off, and the fixed
    // variant never simplifies. TahOffsetSameFlags guards the vertices where the flags change, so
    // marked stretches keep their ends.
    if (s.variant != kFixed && std::isfinite(s.simplify) && s.simplify >= 0.0) {
      e = TraceRemoveVertices(s.simplify, nullptr, TahOffsetSameFlags, n->trace);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
    }
    TraceSetZ(s.variant == kFixed ? fixedZ : s.levelZ, n->trace);
    // Loops of plain mode 0 and of the fixed variant are marked throughout as kind 1. By-kind
    // loops and plain mode 1 keep the flags the offset gave them.
    if ((s.variant == kPlain && s.mode == 0) || s.variant == kFixed) SetFlags(TRACE_VF_KIND1, n->trace);
  }
  return MoveAll(&result.list, out);
}

}  // namespace

int TahOffsetSameFlags(void* context, const TraceVertex_t* candidate, const TraceVertex_t* previous,
                       const TraceVertex_t* next) {
  (void)context;
  if (candidate == nullptr || previous == nullptr || next == nullptr) return 0;
  // All three flag words must match in full, arc bit included, so a vertex at either end of a
  // differently marked stretch answers 0.
  return candidate->flags == previous->flags && candidate->flags == next->flags ? 1 : 0;
}

// Classifies a piece by its middle point alone. That is enough once the piece has been split at
// the crossings, because it then stays on one side of the loop; an unsplit piece that crosses the
// loop gets only the state of its middle.
ErrorKind TahOffsetPieceState(double distance, const Trace_t* piece, const Trace_t* closed, int32_t* state) {
  if (state == nullptr || piece == nullptr || closed == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *state = TRACE_NEST_OUTSIDE;
  Vec3_t mid{}, tangent{};
  ErrorKind e = TraceEndTangent(2, piece, &mid, &tangent);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  e = TraceContainsPoint(&mid, closed, state);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // Only an outside result is softened: within the distance it becomes on the boundary, while a
  // point reported inside stays inside however near the loop it is. The distance starts out far,
  // so a search that leaves it untouched keeps the outside state.
  if (*state == TRACE_NEST_OUTSIDE) {
    Vec3_t nearest{};
    double d = kTraceFarDistance;
    TraceNearestPointXY(&mid, closed, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d <= distance) *state = TRACE_NEST_ON_BOUNDARY;
  }
  return ERR_OK;
}

ErrorKind TahOffsetRegion(int32_t mode, double levelZ, double tolerance, double overlap, double simplifyTolerance,
                          double allowance, double ignored, const MTool_t* tool, TraceNestNode_t* region,
                          TraceNestNode_t* islands, double* outDistance, TraceListNode_t** out) {
  if (region == nullptr || tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A boundary carrying both vertex kinds needs an offset that treats them separately, so this
  // call goes over to the by-kind variant. Mode 0, or a boundary with at most one of the kinds,
  // takes the plain path.
  if (mode != 0 && region->boundary != nullptr && TraceAnyVertexFlag(region->boundary, TRACE_VF_KIND2) != 0 &&
      TraceAnyVertexFlag(region->boundary, TRACE_VF_KIND1) != 0) {
    const ErrorKind e = TahOffsetRegionByKind(mode, levelZ, tolerance, overlap, simplifyTolerance, allowance, ignored,
                                              tool, region, islands, outDistance, out);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    return ERR_OK;
  }
  const Settings s{kPlain, mode, levelZ, tolerance, overlap, simplifyTolerance, allowance, 0.0, tool};
  const ErrorKind e = OffsetRegion(s, region, islands, outDistance, out);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TahOffsetRegionByKind(int32_t mode, double levelZ, double tolerance, double overlap,
                                double simplifyTolerance, double allowance, double ignored, const MTool_t* tool,
                                TraceNestNode_t* region, TraceNestNode_t* islands, double* outDistance,
                                TraceListNode_t** out) {
  (void)ignored;
  if (region == nullptr || tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Settings s{kByKind, mode, levelZ, tolerance, overlap, simplifyTolerance, allowance, 0.0, tool};
  const ErrorKind e = OffsetRegion(s, region, islands, outDistance, out);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TahOffsetRegionFixed(double tolerance, double distance, TraceNestNode_t* region, TraceNestNode_t* islands,
                               TraceListNode_t** out) {
  if (region == nullptr || region->boundary == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An infinite distance is refused here because OffsetRegion itself rejects only NaN for it.
  if (!std::isfinite(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Settings s{kFixed, 0, 0.0, tolerance, 0.0, 0.0, 0.0, distance, nullptr};
  const ErrorKind e = OffsetRegion(s, region, islands, nullptr, out);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TahOffsetCirclePoints(int32_t direction, const Vec3_t* centre, double radius, double tolerance,
                                Array_t** points) {
  if (centre == nullptr || points == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(radius) || radius <= 0.0 || !std::isfinite(tolerance) || tolerance <= 0.0)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The chord error of a circle falls with the square of the point count, so the count grows with
  // the root of radius over tolerance. Radius 10 and tolerance 0.01 give sqrt(2000) * 4.712, about
  // 210.7, hence 210 steps.
  const double count = std::sqrt(radius / (tolerance / 2)) * kCircleCountFactor;
  // Tested before the conversion, because casting a double beyond the int32_t range is undefined.
  // The negated form also catches NaN.
  if (!(count <= kTahCirclePointsMax)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Coarse tolerances still give a usable circle: radius 1 and tolerance 1 come to 6 steps and are
  // raised to 15.
  const int32_t n = std::max(kCircleMinCount, static_cast<int32_t>(count));
  // An array passed in is emptied and reused, a null one is created with room for all n + 1
  // points. The array belongs to the caller in both cases, also after a failure further down.
  ErrorKind e = *points != nullptr ? ArrayClear(*points) : ArrayCreate(sizeof(Vec3_t), n + 1, n + 1, points);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  const double step = (direction == 1 ? -1.0 : 1.0) * 2.0 * 3.141592653589793 / n;
  // Cosine recurrence: c(k+1) = 2 cos(step) c(k) - c(k-1), the same for sines.
  const double twoCos = 2.0 * std::cos(step);
  // The recurrence needs two starting values: the angle one step before zero and angle zero
  // itself. Only these and twoCos call the trigonometric functions.
  double cPrev = std::cos(-step), sPrev = std::sin(-step), c = 1.0, sn = 0.0;
  // Running up to and including n adds the starting point once more, so the polyline closes, up to
  // rounding. With n = 15 the array holds 16 points.
  for (int32_t k = 0; k <= n; ++k) {
    const Vec3_t p{centre->x + radius * c, centre->y + radius * sn, centre->z};
    e = ArrayAdd(&p, *points);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    const double cNext = twoCos * c - cPrev, sNext = twoCos * sn - sPrev;
    cPrev = c;
    sPrev = sn;
    c = cNext;
    sn = sNext;
  }
  return ERR_OK;
}

// Turns boundaries relative to their present direction without measuring it, so a second identical
// call restores the tree. With TAH_ORIENT_ALTERNATE the nodes at odd depth turn: starting at depth
// 0 the outer ring stays, its children turn and their children stay. The recursion is as deep as
// the nesting.
ErrorKind TahOffsetOrientTree(int32_t kind, int32_t depth, TraceNestNode_t* nest) {
  if (nest == nullptr) return ERR_OK;
  TraceNestNode_t* n = nest;
  do {
    if (n->boundary != nullptr && (kind == TAH_ORIENT_REVERSE || (kind == TAH_ORIENT_ALTERNATE && depth % 2 != 0)))
      RingReverse(n->boundary);
    ErrorKind e = TahOffsetOrientTree(kind, depth + 1, n->children);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    n = TraceNestNext(n);
  } while (n != nest);
  return ERR_OK;
}

// Unlike TahOffsetOrientTree, two of the kinds here lead to a fixed direction and can be repeated
// without effect: TAH_ORIENT_KEEP leaves every boundary clockwise, TAH_ORIENT_REVERSE
// counter-clockwise. A boundary with orientation 0 is not turned by either. TAH_ORIENT_ALTERNATE
// remains relative and turns the odd depths on each call.
ErrorKind TahOffsetSetTreeDirection(int32_t kind, int32_t depth, TraceNestNode_t* nest) {
  if (nest == nullptr) return ERR_OK;
  TraceNestNode_t* n = nest;
  do {
    if (n->boundary != nullptr) {
      int32_t orientation = 0;
      if (kind == TAH_ORIENT_KEEP || kind == TAH_ORIENT_REVERSE) {
        ErrorKind e = TraceOrientation(n->boundary, &orientation);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
      }
      if ((kind == TAH_ORIENT_KEEP && orientation > 0) || (kind == TAH_ORIENT_REVERSE && orientation < 0) ||
          (kind == TAH_ORIENT_ALTERNATE && depth % 2 != 0))
        RingReverse(n->boundary);
    }
    ErrorKind e = TahOffsetSetTreeDirection(kind, depth + 1, n->children);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    n = TraceNestNext(n);
  } while (n != nest);
  return ERR_OK;
}

namespace {

// 1 when the trace crosses the region's boundary or one of its islands.
int CrossesRegion(const Trace_t* t, const TraceNestNode_t* region) {
  // Only the boundary and the direct children are looked at, as deeper nodes lie within the
  // islands. Touching or crossing is whatever TracesIntersect counts, and a failed test counts as
  // none.
  int32_t x = 0;
  if (region->boundary != nullptr && TracesIntersect(kCrossFraction, t, region->boundary, &x) == ERR_OK && x != 0)
    return 1;
  if (region->children == nullptr) return 0;
  const TraceNestNode_t* c = region->children;
  do {
    if (c->boundary != nullptr && TracesIntersect(kCrossFraction, t, c->boundary, &x) == ERR_OK && x != 0) return 1;
    c = TraceNestNext(c);
  } while (c != region->children);
  return 0;
}

// Position of a point in the region with its islands taken out. A failed test reads as outside,
// which makes the ramp builders turn the candidate down.
int32_t MaterialState(const Vec3_t& p, const TraceNestNode_t* region) {
  int32_t state = TRACE_NEST_OUTSIDE;
  if (TraceNestPointInNode(&p, region, region->children, &state) != ERR_OK) return TRACE_NEST_OUTSIDE;
  return state;
}

// Both limits are exclusive, and NaN fails the comparisons, so one call covers every unusable
// angle.
int AngleFits(double angle) { return angle > kRampAngleLow && angle < kRampAngleHigh ? 1 : 0; }

}  // namespace

ErrorKind TahOffsetContourRamp(double tolerance, int32_t tryOffset, TraceNestNode_t* region, double top,
                               double rampOffset, const Trace_t* contour, double rampLength, double angle,
                               Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (contour == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An unusable angle is no error: *out stays null and the caller goes on without a ramp.
  if (AngleFits(angle) == 0) return ERR_OK;
  if (contour->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double length = 0.0;
  ErrorKind e = TraceLength(contour, &length);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  TraceOwner offset;
  const Trace_t* along = contour;
  // A ramp longer than the contour has to go round it more than once; with length 100 on a contour
  // of 40 it makes two and a half turns. Only then is a parallel path tried for the ramp, and it
  // needs a closed contour and a positive offset.
  if (tryOffset != 0 && region != nullptr && rampLength > length && TraceIsClosedXY(contour) != 0 &&
      std::isfinite(rampOffset) && rampOffset > 0.0) {
    double chord = 0.0;
    TolGet(TOL_SLOT_CHORD, &chord);
    TraceOwner copy;
    e = TraceCopy(contour, &copy.trace);
    if (e == ERR_OK) e = TraceOffsetAsCwFirst(rampOffset, chord, nullptr, copy.trace, &offset.trace);
    // The parallel path is used only if it crosses nothing, its middle lies strictly in material
    // and its start could be moved next to the contour. If any of this fails the ramp falls back
    // to the contour, and the error code is overwritten by the next call instead of being
    // reported.
    if (e == ERR_OK && offset.trace != nullptr && CrossesRegion(offset.trace, region) == 0) {
      Vec3_t mid{};
      if (TraceMiddlePoint(offset.trace, &mid) == ERR_OK && MaterialState(mid, region) == TRACE_NEST_INSIDE &&
          TraceSetStartNearTrace(1, contour, offset.trace) == ERR_OK)
        along = offset.trace;
    }
  }
  // Taken from the contour even when the ramp follows the parallel path, so the ramp is still tied
  // to the start of the pass.
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(contour));
  e = TahCutPatternRampAlongContour(tolerance, top, &start, along, 1, rampLength, angle, out);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TahOffsetLinearRamp(TraceNestNode_t* region, double top, const Trace_t* contour, double rampHeight,
                              double legLength, double angle, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (contour == nullptr || contour->nodes == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // These cases mean that no linear ramp is possible, not that the call was wrong, so they return
  // ERR_OK with *out null and leave room for another ramp type.
  if (AngleFits(angle) == 0 || !std::isfinite(legLength) || !(legLength > 0.0) || std::isnan(top)) return ERR_OK;
  const double rise = std::sin(angle) * legLength;
  // At least one full leg must fit in the ramp height. With an angle of 30 degrees and a leg of 10
  // the rise per leg is 5, so a height of 4 gives no ramp.
  if (!(rampHeight >= rise) || !std::isfinite(rampHeight)) return ERR_OK;
  Vec3_t s{}, d{};
  ErrorKind e = TraceEndTangent(0, contour, &s, &d);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  Array_t* crossings = nullptr;
  e = TraceCrossingArrayCreate(kCrossingReserve, kTraceCrossingGrowSmall, &crossings);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  int accepted = 0;
  // The leg is tried along the starting direction of the contour and then the opposite way. After
  // the loop, d still holds the accepted direction and the climb below starts with it.
  for (int attempt = 0; attempt < 2 && accepted == 0; ++attempt) {
    if (attempt == 1) d = Vec3_t{-d.x, -d.y, -d.z};
    const Vec3_t end{s.x + legLength * d.x, s.y + legLength * d.y, s.z + legLength * d.z};
    TraceListNode_t* leg = nullptr;
    int32_t flag = 0;
    TraceListOwner pieces;
    e = TraceListLineCreate(&s, &end, &leg, &flag);
    if (e == ERR_OK && leg != nullptr) e = TraceClipToRegion(leg, region, crossings, &pieces.list);
    TraceFreeList(&leg);
    if (e != ERR_OK) break;
    if (pieces.list == nullptr || pieces.list->trace == nullptr) continue;
    double xy = 0.0;
    // Only the first clipped piece is examined. If it is shorter than the leg in XY, something cut
    // the leg off and this direction is given up.
    if (TraceLengthXY(pieces.list->trace, &xy) != ERR_OK || xy < legLength - kLegSlack) continue;
    Vec3_t mid{}, tangent{}, last{};
    if (TraceEndTangent(2, pieces.list->trace, &mid, &tangent) != ERR_OK) continue;
    last = TraceVertexPos(TraceLastVertex(pieces.list->trace));
    const int32_t midState = MaterialState(mid, region);
    const int32_t endState = MaterialState(last, region);
    // A middle strictly in material is enough. A leg running along a boundary is accepted only if
    // its far end is not outside either.
    if (midState == TRACE_NEST_INSIDE ||
        (midState == TRACE_NEST_ON_BOUNDARY && (endState == TRACE_NEST_INSIDE || endState == TRACE_NEST_ON_BOUNDARY)))
      accepted = 1;
  }
  ArrayFree(crossings);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  if (accepted == 0) return ERR_OK;
  TraceOwner ramp;
  Vec3_t p = s;
  e = TraceAddPoint(&p, &ramp.trace);
  double climbed = 0.0;
  // Built from the contour start upwards, swinging back and forth over the same leg. With rise 5,
  // start z 0, top 12 and height 12 the points lie at z 0, 5, 10 and 12.
  while (e == ERR_OK) {
    const double nextZ = p.z + d.z * legLength + rise;
    if (top < nextZ) {
      // The share of the last leg that is left up to top. In the example above it is (12 - 10) / 5
      // = 0.4, so the last point lies 4 along a leg of 10.
      const double f = (top - p.z) / rise;
      p = Vec3_t{p.x + f * legLength * d.x, p.y + f * legLength * d.y, top};
      e = TraceAddPoint(&p, &ramp.trace);
      break;
    }
    p = Vec3_t{p.x + legLength * d.x, p.y + legLength * d.y, nextZ};
    e = TraceAddPoint(&p, &ramp.trace);
    d = Vec3_t{-d.x, -d.y, -d.z};
    climbed += rise;
    // Ends the climb once the ramp height is reached, even if top lies higher. It is tested after
    // a full leg, so the climb may exceed the ramp height by less than one rise.
    if (!(rampHeight > climbed)) break;
  }
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // The points were laid from the bottom up but the tool comes from above, so the finished ramp
  // runs down and ends at the contour start.
  RingReverse(ramp.trace);
  *out = ramp.Release();
  return ERR_OK;
}

ErrorKind TahOffsetHelixRamp(double tolerance, int32_t helixDirection, TraceNestNode_t* region, double top,
                             const Trace_t* contour, double rampHeight, double angle, double helixRadius,
                             Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (contour == nullptr || contour->nodes == nullptr || region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(helixRadius) || helixRadius <= 0.0 || !std::isfinite(tolerance) || tolerance <= 0.0)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(angle > kRampAngleLow) || !std::isfinite(rampHeight)) return ERR_OK;
  const double chord = TolIsMetric() != 0 ? kHelixChordMetric : kHelixChordInch;
  // Path length needed to descend the ramp height at this angle: height 5 at 30 degrees takes 10.
  const double length = rampHeight / std::sin(angle);
  Vec3_t s{}, t{};
  ErrorKind e = TraceEndTangent(0, contour, &s, &t);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) t = Vec3_t{-t.x, -t.y, -t.z};
    // The tangent turned by a quarter to the left in XY. The second attempt negates the tangent,
    // which puts this direction on the other side of the contour.
    Vec3_t left{-t.y, t.x, 0.0};
    // A tangent without an XY part has no left side, so this attempt is passed over.
    if (VecUnitize(&left) <= 0.0) continue;
    const Vec3_t c{s.x + helixRadius * left.x, s.y + helixRadius * left.y, 0.0};
    Array_t* points = nullptr;
    e = TahOffsetCirclePoints(helixDirection, &s, helixRadius, chord, &points);
    TraceOwner circle;
    for (int32_t i = 0; e == ERR_OK && i < ArrayCount(points); ++i)
      e = TraceAddPoint(static_cast<const Vec3_t*>(ArrayAt(points, i)), &circle.trace);
    ArrayFree(points);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (circle.trace == nullptr || CrossesRegion(circle.trace, region) != 0 ||
        MaterialState(Vec3_t{c.x, c.y, s.z}, region) != TRACE_NEST_INSIDE)
      continue;
    const Vec3_t circleEnd = TraceVertexPos(TraceLastVertex(circle.trace));
    TraceOwner ramp;
    e = TahCutPatternRampAlongContour(tolerance, top, &circleEnd, circle.trace, 1, length, angle, &ramp.trace);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    // No ramp along this circle is not a failure; the other side is still tried.
    if (ramp.trace == nullptr) continue;
    Vec3_t end{}, te{};
    e = TraceEndTangent(1, ramp.trace, &end, &te);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    // The closing arc is planned in XY, so the slope of the ramp's end is taken out before the
    // direction is normalised.
    te.z = 0.0;
    VecUnitize(&te);
    // Middle of the arc from the ramp end back to the contour start: the midpoint of the two,
    // pushed on by half the helix radius in the direction the ramp was moving. The push bends the
    // arc that way instead of letting it double back at once.
    const Vec3_t via{(s.x + end.x) / 2 + te.x * helixRadius / 2, (s.y + end.y) / 2 + te.y * helixRadius / 2,
                     (s.z + end.z) / 2};
    const Vec3_t target{s.x, s.y, s.z};
    Array_t* arc = nullptr;
    e = ArrayCreate(sizeof(Vec3_t), kCircleMinCount, kCircleMinCount, &arc);
    if (e == ERR_OK) e = CvArcPolyline3Pt(chord, &end, &via, &target, arc);
    TraceOwner tail;
    // Starts at 1 because point 0 of the arc is the ramp end, which is put in by the joint below.
    for (int32_t i = 1; e == ERR_OK && i < ArrayCount(arc); ++i) {
      Vec3_t q = *static_cast<const Vec3_t*>(ArrayAt(arc, i));
      // The tail runs level at the height of the contour start, whatever heights the arc points
      // came with.
      q.z = s.z;
      e = TraceAddPoint(&q, &tail.trace);
    }
    ArrayFree(arc);
    if (e == ERR_OK && tail.trace != nullptr) {
      // The tail is first hung onto a one-point trace at the ramp end, then both go onto the ramp.
      // This keeps the segment from the ramp end to the first tail point in the path.
      Vec3_t first = end;
      TraceOwner joint;
      e = TraceAddPoint(&first, &joint.trace);
      if (e == ERR_OK) e = TraceAppend(&tail.trace, &joint.trace);
      if (e == ERR_OK) e = TraceAppend(&joint.trace, &ramp.trace);
    }
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    *out = ramp.Release();
    return ERR_OK;
  }
  // Neither side gave a helix. *out is null with ERR_OK, on which RampEntries falls back to the
  // contour ramp.
  return ERR_OK;
}

namespace {

// A group of the variant at starts is skipped when its first pass starts on
// an open segment: within kTahOffsetOnLoop of the region boundary or, when
// farther from it, of an island, on a segment one of whose vertices carries
// the open-edge bit or the cut mark.
int OnOpenSegment(const Vec3_t& p, const Trace_t* trace, int* near) {
  *near = 0;
  if (trace == nullptr || trace->nodes == nullptr) return 0;
  Vec3_t nearest{};
  double d = kTraceFarDistance;
  TraceVertex_t* v0 = nullptr;
  TraceVertex_t* v1 = nullptr;
  TraceNearestPointXY(&p, trace, &nearest, &d, nullptr, &v0, &v1, nullptr, nullptr);
  if (!(d <= kTahOffsetOnLoop)) return 0;
  *near = 1;
  const int32_t open = TRACE_VF_KIND2 | TRACE_VF_BREAK;
  return (v0 != nullptr && (v0->flags & open) != 0) || (v1 != nullptr && (v1->flags & open) != 0) ? 1 : 0;
}

int StartsOnOpenSide(const Vec3_t& p, const TraceNestNode_t* region) {
  int near = 0;
  if (OnOpenSegment(p, region->boundary, &near) != 0) return 1;
  // Once the point lies on the boundary the answer is final, even on a closed segment; the islands
  // are searched only for a point away from it.
  if (near != 0 || region->children == nullptr) return 0;
  const TraceNestNode_t* i = region->children;
  do {
    if (OnOpenSegment(p, i->boundary, &near) != 0) return 1;
    // The same rule among the islands: the first one the point lies on decides, and the rest are
    // not looked at.
    if (near != 0) return 0;
    i = TraceNestNext(i);
  } while (i != region->children);
  return 0;
}

// Declared ahead because both public entry points stand before the definition. They differ only in
// atStarts, which chooses the rule for skipping a group.
ErrorKind RampEntries(int atStarts, double tolerance, int32_t helixDirection, double top, double rampOffset,
                      int32_t entryType, double legLength, double angle, double rampHeight, double helixRadius,
                      TraceNestNode_t* region);

}  // namespace

ErrorKind TahOffsetRampEntries(double tolerance, int32_t helixDirection, double top, double rampOffset,
                               int32_t entryType, double legLength, double angle, double rampHeight,
                               double helixRadius, TraceNestNode_t* region) {
  const ErrorKind e = RampEntries(0, tolerance, helixDirection, top, rampOffset, entryType, legLength, angle,
                                  rampHeight, helixRadius, region);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TahOffsetRampEntriesAtStarts(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                       int32_t entryType, double legLength, double angle, double rampHeight,
                                       double helixRadius, TraceNestNode_t* region) {
  const ErrorKind e = RampEntries(1, tolerance, helixDirection, top, rampOffset, entryType, legLength, angle,
                                  rampHeight, helixRadius, region);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

namespace {

// Puts a ramp before the first pass of each group that needs an entry. A group is skipped when the
// tool is already there or can come in from an open side. Otherwise the requested ramp type is
// tried first, then a ramp along the contour; if neither works the group stays without an entry.
// Groups already handled keep their ramps after a failure.
ErrorKind RampEntries(int atStarts, double tolerance, int32_t helixDirection, double top, double rampOffset,
                      int32_t entryType, double legLength, double angle, double rampHeight, double helixRadius,
                      TraceNestNode_t* region) {
  if (region == nullptr || region->traceLists == nullptr) return ERR_OK;
  // Keeps the division below from producing enormous lengths. The limit is about 0.057 degrees;
  // flat, negative and NaN angles leave the region unchanged with ERR_OK.
  if (!(std::sin(angle) > kRampMinSine)) return ERR_OK;
  const double length = rampHeight / std::sin(angle);
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  TraceListListNode_t* groups = region->traceLists;
  TraceListListNode_t* g = groups;
  int havePrevious = 0;
  Vec3_t previousEnd{};
  do {
    TraceListNode_t* f = g->traces;
    TraceListListNode_t* next = static_cast<TraceListListNode_t*>(g->next);
    // Empty groups and groups that begin with a transition get no entry. They also leave
    // previousEnd alone, so the next group is compared with the one before them.
    if (f == nullptr || f->trace == nullptr || f->trace->nodes == nullptr || f->segmentCode == PATH_SEG_TRANSITION) {
      g = next;
      continue;
    }
    // The contour: the pass, or the trace a ramped cut carries.
    TraceOwner attached;
    const Trace_t* contour = f->trace;
    if (atStarts == 0 && f->segmentCode == PATH_SEG_CUT_RAMPED && f->trace->items != nullptr &&
        f->trace->items->object != nullptr) {
      RingItem_t* item = f->trace->items;
      Trace_t* t = static_cast<Trace_t*>(item->object);
      // The item is unlinked before anything is freed, so the pass never refers to a released
      // trace. The item record is released here, while the trace it carried lives until the end of
      // this round and is freed then, unless the item had only borrowed it.
      if (BsListRemove(item, reinterpret_cast<BsListNode_t**>(&f->trace->items)) == ERR_OK) {
        if (item->kind != kRingItemBorrowed) attached.trace = t;
        free(item);
        contour = t;
      }
    }
    int near = 0;
    if (atStarts == 0) {
      // The list is a ring, so the node before the first one is the group's last pass. It is read
      // before the ramp and link are put in front.
      const Trace_t* lastTrace = TraceListPrev(f)->trace;
      // Compared with the end of the previous group, before previousEnd moves on to this one. A
      // start closer than the chord tolerance means the tool is already in place and needs no
      // ramp.
      near = havePrevious != 0 && std::hypot(previousEnd.x - TraceFirstVertex(contour)->x,
                                             previousEnd.y - TraceFirstVertex(contour)->y) < chord;
      if (lastTrace != nullptr && lastTrace->nodes != nullptr) {
        previousEnd = TraceVertexPos(TraceLastVertex(lastTrace));
        havePrevious = 1;
      }
    } else {
      const Vec3_t start = TraceVertexPos(TraceFirstVertex(f->trace));
      near = StartsOnOpenSide(start, region) != 0 ||
             (havePrevious != 0 &&
              std::hypot(previousEnd.x - start.x, previousEnd.y - start.y) <= kTahOffsetOnLoop);
      // Here previousEnd moves on only for groups that get an entry, and it takes the end of the
      // first pass. Skipped groups leave it as it was, unlike in the other variant, which updates
      // it for every group with a usable last pass.
      if (near == 0) {
        previousEnd = TraceVertexPos(TraceLastVertex(f->trace));
        havePrevious = 1;
      }
    }
    if (near == 0) {
      TraceOwner flat;
      // The ramp builders work on a polyline copy, with arcs broken up to the chord tolerance, so
      // the pass itself keeps its arcs.
      ErrorKind e = TraceToPolyline(chord, contour, &flat.trace);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      TraceOwner ramp;
      int32_t code = 0;
      if (entryType == TAH_ENTRY_LINEAR) {
        e = TahOffsetLinearRamp(region, top, flat.trace, rampHeight, legLength, angle, &ramp.trace);
        code = PATH_SEG_RAMP_LINEAR;
      } else if (entryType == TAH_ENTRY_HELIX) {
        e = TahOffsetHelixRamp(tolerance, helixDirection, region, top, flat.trace, rampHeight, angle, helixRadius,
                               &ramp.trace);
        code = PATH_SEG_RAMP_HELIX;
      }
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      // Fallback for a linear or helix ramp that did not fit, and the direct route for any other
      // entry type.
      if (ramp.trace == nullptr && angle > kRampMinAngle) {
        // A parallel path is allowed at starts or when the ramp follows the pass itself. A contour
        // carried by a ramped cut is followed exactly.
        const int32_t tryOffset = atStarts != 0 || (attached.trace == nullptr && contour == f->trace) ? 1 : 0;
        e = TahOffsetContourRamp(tolerance, tryOffset, region, top,
                                 rampOffset, flat.trace, length, angle, &ramp.trace);
        code = PATH_SEG_RAMP_CONTOUR;
        if (e != ERR_OK) return ErrorFail(e, kSrc);
      }
      if (ramp.trace != nullptr && RingCount(ramp.trace) >= 1) {
        const Vec3_t rampEnd = TraceVertexPos(TraceLastVertex(ramp.trace));
        const Vec3_t passStart = TraceVertexPos(TraceFirstVertex(f->trace));
        // The ramp may end away from the pass, for instance after following a carried contour. A
        // gap wider than the chord tolerance is bridged by a straight transition; a smaller one is
        // left.
        if (std::hypot(rampEnd.x - passStart.x, rampEnd.y - passStart.y) > chord) {
          TraceListNode_t* link = nullptr;
          int32_t flag = 0;
          e = TraceListLineCreate(&rampEnd, &passStart, &link, &flag);
          if (e != ERR_OK) return ErrorFail(e, kSrc);
          if (link != nullptr) {
            link->segmentCode = PATH_SEG_TRANSITION;
            // The link goes in front first and the ramp in front of it afterwards, which gives the
            // cutting order ramp, link, pass.
            e = BsListPrepend(link, reinterpret_cast<BsListNode_t**>(&g->traces));
            if (e != ERR_OK) {
              TraceFreeList(&link);
              return ErrorFail(e, kSrc);
            }
          }
        }
        TraceListNode_t* node = nullptr;
        e = TraceListNodeCreate(ramp.trace, &node);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
        // The node owns the trace from here on. Letting go only after the node exists keeps the
        // trace owned on the failure path as well.
        ramp.Release();
        node->segmentCode = code;
        e = BsListPrepend(node, reinterpret_cast<BsListNode_t**>(&g->traces));
        if (e != ERR_OK) {
          TraceFreeList(&node);
          return ErrorFail(e, kSrc);
        }
      }
    }
    g = next;
  } while (g != groups);
  return ERR_OK;
}

}  // namespace

// Gives entries to the outer regions only. The islands are just stepped through to reach the
// regions inside them, so each recursion goes down two levels of the tree. The first failure ends
// the walk, and regions handled before it keep their ramps.
ErrorKind TahOffsetRampEntriesTree(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                   int32_t entryType, double legLength, double angle, double rampHeight,
                                   double helixRadius, TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = ring;
  do {
    ErrorKind e = TahOffsetRampEntries(tolerance, helixDirection, top, rampOffset, entryType, legLength, angle,
                                       rampHeight, helixRadius, n);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (n->children != nullptr) {
      TraceNestNode_t* island = n->children;
      do {
        e = TahOffsetRampEntriesTree(tolerance, helixDirection, top, rampOffset, entryType, legLength, angle,
                                     rampHeight, helixRadius, island->children);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
        island = TraceNestNext(island);
      } while (island != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}
