#include "strategies/TAHScanRegions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "buffers/GBufferToolPosFlatAreas.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "regions/TAHContainment.h"
#include "strategies/TAHScanClean.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanCorners.h"
#include "strategies/TAHScanNest.h"
#include "strategies/TAHScanPockets.h"
#include "strategies/internal/ZLevelWork.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceListWalk.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/TAHScanRegions";

// The set-ups accept no smaller mean tolerance.
constexpr double kMinTolerance = 1e-6;
// Vertex flag of traces copied from a containment.
constexpr int32_t kContainmentFlag = 8;
// Chaining of the pieces of split regions.
constexpr double kRegionChainTol = 1e-6;
// Offset chords, in mean tolerances.
constexpr double kOffsetChordShare = 0.1;
// The flat builder drops open pieces shorter than this share of the
// tool's radius.
constexpr double kFlatShortShare = 0.1;
// The scan builder's filters in mean spacings E (lengths in F = sqrt(2) E).
constexpr double kScanShortF = 4.0;
constexpr double kScanSmallAreaE2 = 8.0;
constexpr double kScanFinalAreaE2 = 2.0;
// The contained builder's filters.
constexpr double kContainedShortTols = 0.9;
// Growth of the array of tips carried down the levels.
constexpr int kTipsChunk = 16;
constexpr double kContainedAreaP2 = 8.0;
// The patterned builder's regions of a smaller area (in part spacings
// squared, p x p) are the scan's noise. An area taken as the length
// sqrt(2) x p dropped up to 72 cells in inches (p = 0.0197 in: 0.028 sq in)
// but under 3 in millimetres: an island's corner nearer a wall than the
// tool's width leaves a pocket of tool centres a few cells across, and the
// whole column over it stayed uncut. A pocket round a single node of the
// grid comes as four crossings enclosing up to 2 p x p (1.07 p x p at that
// corner on the ground's stepped floors, seed 2 of the spiral): it is kept
// down to a quarter of that.
constexpr double kPatternedAreaP2 = 0.5;
// Part contours enclosing less than this (in p x p) have their lone chords
// refined too (TahScanRefineSmallLoops).
constexpr double kSmallLoopAreaP2 = 4.0;
// Work arrays of positions: capacity and growth.
constexpr int32_t kFlatPositionsBlock = 100;
constexpr int32_t kScanPositionsBlock = 5;

double MeanSpacing(const Sbuff_t* b) { return (b->spacingX + b->spacingY) / 2; }

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// A factor of 0 means 1; a negative or non-finite one is refused.
bool SpacingFactorOf(double given, double* factor) {
  if (!std::isfinite(given) || given < 0) return false;
  *factor = given == 0 ? 1.0 : given;
  return true;
}

using zlevelwork::BoxMeshGuard;
using zlevelwork::FlankRadius;
using zlevelwork::LevelsOwner;
using zlevelwork::MeanTol;
using zlevelwork::NestOwner;
using zlevelwork::ProbeWork;

ErrorKind Cancelled(CProgressMonitor* progress) {
  return ProgressMonitorCancelled(progress) != 0 ? ErrorFail(ERR_CANCELLED, kSrc) : ERR_OK;
}

void GrowXY(Box_t* box, double d) {
  box->min[0] -= d;
  box->min[1] -= d;
  box->max[0] += d;
  box->max[1] += d;
}

bool OverlapXY(const Box_t& a, const Box_t& b) {
  return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

// The tool's radius at the lower end of its tapered flank, else its radius.

double AbsArea(const Trace_t* t) {
  double a = 0;
  if (t == nullptr || TraceArea(t, &a) != ERR_OK) return 0;
  return std::fabs(a);
}

TraceListNode_t* TakeTraces(TraceListNode_t** list) {
  TraceListNode_t* l = *list;
  *list = nullptr;
  return l;
}

void AppendList(TraceListNode_t** from, TraceListNode_t** to) {
  if (*from == nullptr) return;
  BsListAppendListTyped(*from, to);
  *from = nullptr;
}

// A copy of the trace appended to the list.
ErrorKind AppendCopy(const Trace_t* trace, TraceListNode_t** list) {
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc == ERR_OK) rc = TraceListAppend(copy, list);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Every trace of the list held with whole vertices, so that traces of a
// scan (shorter payloads) and copies of a containment can be joined.
ErrorKind ToWholeVertices(TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && t->payloadSize != static_cast<int32_t>(sizeof(TraceVertex_t))) {
      Trace_t* whole = nullptr;
      ErrorKind rc = TraceCreate(&whole);
      if (rc == ERR_OK && t->nodes != nullptr) {
        const RingNode_t* v = t->nodes;
        do {
          TraceVertex_t vertex;
          TraceVertexLoad(t, v, &vertex);
          rc = TraceAddVertex(whole, &vertex);
          v = RingNodeNext(v);
        } while (rc == ERR_OK && v != t->nodes);
      }
      if (rc != ERR_OK) {
        RingDestroy(&whole);
        return ErrorFail(rc, kSrc);
      }
      RingDestroy(&n->trace);
      n->trace = whole;
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// The list nested, oriented (outer counter-clockwise, holes clockwise) and
// put back in depth-first order.
ErrorKind OrientByNesting(TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  NestOwner nest;
  ErrorKind rc = TraceNestFromList(*list, &nest.nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest.nest);
  if (rc == ERR_OK) rc = TraceNestOrient(nest.nest);
  TraceListOwner ordered;
  if (rc == ERR_OK) rc = TraceNestCopyToList(nest.nest, &ordered.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFreeList(list);
  *list = ordered.Release();
  return ERR_OK;
}

// The common tail of the flat and scan builders with a containment: the
// level's regions cut with the containment (level pieces inside it, its
// pieces inside the regions), chained and closed over gaps of 1.5 x tol and
// 1.5 x gap, small closed traces dropped.
ErrorKind ClipToContainment(double z, double tol, double gap, TraceNestNode_t* containment, TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  ErrorKind rc = ToWholeVertices(*list);
  if (rc == ERR_OK) rc = OrientByNesting(list);
  TraceListOwner regionCopies, bounds;
  if (rc == ERR_OK) rc = TraceListCopy(*list, &regionCopies.list);
  NestOwner regions;
  if (rc == ERR_OK) rc = TraceNestFromList(regionCopies.list, &regions.nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&regions.nest);
  if (rc == ERR_OK) rc = TraceNestCopyToList(containment, &bounds.list);
  if (rc == ERR_OK) rc = ToWholeVertices(bounds.list);
  if (rc == ERR_OK && bounds.list != nullptr) {
    rc = TraceListSetZ(z, bounds.list);
    TraceListSetVertexFlags(kContainmentFlag, bounds.list);
  }
  if (rc == ERR_OK) rc = TraceListSplitByList(list, &bounds.list);
  if (rc == ERR_OK) rc = TahContainmentKeepInside(nullptr, containment, list);
  if (rc == ERR_OK) rc = TahContainmentKeepInside(nullptr, regions.nest, &bounds.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AppendList(&bounds.list, list);
  if (*list == nullptr) return ERR_OK;
  rc = TraceGraphChain(tol, 1, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListCloseGapsXY(kTahRegionGapFactor * tol, *list);
  TraceListCloseGapsXY(kTahRegionGapFactor * gap, *list);
  rc = TraceListFilterArea(kTahRegionClipMinAreaTols * tol * tol, nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A level's regions made simple before they leave a builder: a trace that
// crosses itself (a jog of the restored corners against the grid's steps, a
// sliver where a region meets the containment's outline and turns back) is
// replaced by its pieces, rechained; open pieces, pieces shorter than
// minLength and loops of area up to its square are dropped, and the rest is
// oriented by nesting again. The patterns refuse a region that crosses
// itself.
ErrorKind SimpleRegions(double minLength, TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  int32_t crossed = 0;
  ErrorKind rc = TahScanSplitSelfCrossings(minLength, minLength * minLength, list, &crossed);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (crossed == 0 || *list == nullptr) return ERR_OK;
  TraceListOwner closed;
  rc = TraceListMoveClosed(list, &closed.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFreeList(list);
  *list = closed.Release();
  if (*list != nullptr) rc = TraceListFilterArea(minLength * minLength, nullptr, list);
  if (rc == ERR_OK) rc = OrientByNesting(list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Flat areas from the height buffer ---------------------------------------

struct FlatLevelArgs {
  CProgressMonitor* progress;
  TraceNestNode_t* containment;
  double cellSize, tol, shortLength;
  ProbeWork* work;
  const TahScanNodeGrid* nodes;  // the grid's tool heights and contacts; null: no search
};

// Where the tool fits between walls with a little to spare, the centres
// that sit on the flat make a patch narrower than a cell: when no node lies
// in it, the grid's contours have nothing there. It is found from the cells
// whose corners the walls hold above the flat, kept within the containment
// and appended to the level's finished regions.
ErrorKind AddFlatPockets(const FlatLevelArgs& a, double z, TraceListNode_t** list) {
  if (a.nodes == nullptr) return ERR_OK;
  const TahPocketBand onFlat{a.tol, a.tol, 0};
  int32_t pockets = 0;
  ErrorKind rc = TahScanAddSmallPockets(*a.nodes, z, onFlat, nullptr, nullptr, a.work->context, list, &pockets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pockets == 0 || a.containment == nullptr) return ERR_OK;
  // The pockets come last.
  TraceListOwner found;
  for (int32_t k = 0; rc == ERR_OK && k < pockets; ++k) {
    auto* last = static_cast<TraceListNode_t*>((*list)->prev);
    rc = BsListRemoveTyped(last, list);
    if (rc == ERR_OK) rc = BsListAppendTyped(last, &found.list);
  }
  if (rc == ERR_OK) rc = ClipToContainment(z, a.tol, a.cellSize, a.containment, &found.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AppendList(&found.list, list);
  return ERR_OK;
}

// The flat areas' traces turned with the material on their right for the
// curve refinement: closed ones by nesting (an outer counter-clockwise, the
// walls and islands round it outside; an island's outline clockwise), open
// ones by the side probe. A probe of an outer settles on one of its
// segments, and an outer running mostly along the free edge of the part,
// where the tool hangs over lower ground, would be turned the wrong way
// round the walls and islands that cut into it.
ErrorKind OrientFlatTraces(const FlatLevelArgs& a, TraceListNode_t** list) {
  TraceListOwner closed;
  ErrorKind rc = TraceListMoveClosed(list, &closed.list);
  if (rc == ERR_OK) rc = OrientByNesting(&closed.list);
  if (rc == ERR_OK && *list != nullptr)
    rc = TahScanOrientTraces(0, a.tol, a.work->positions, a.work->context, *list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* oriented = closed.Release();
  AppendList(list, &oriented);
  *list = oriented;
  return ERR_OK;
}

ErrorKind FlatLevel(const FlatLevelArgs& a, CGBufferToolPosFlatAreas* grid, const float* saved, TahLevel_t* level) {
  const double z = level->z;
  TraceListOwner work;
  grid->SelectLevel(z, a.tol);
  ErrorKind rc = grid->ContourAtLevel(z, nullptr, &work.list);
  if (saved != nullptr) grid->SetHeights(saved);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.list == nullptr) {
    // The level's flat may lie wholly between nodes.
    rc = AddFlatPockets(a, z, &work.list);
    if (rc == ERR_OK) rc = Cancelled(a.progress);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    AppendList(&work.list, &level->traces);
    return ERR_OK;
  }
  rc = TraceListSetZ(z, work.list);
  if (rc == ERR_OK) rc = TraceListDropSmall(a.shortLength, a.cellSize * a.cellSize, &work.list);
  if (rc == ERR_OK && work.list != nullptr) rc = grid->PlaceContourPointsList(nullptr, z, work.list);
  if (rc == ERR_OK) rc = TraceListDropSmall(a.shortLength, a.cellSize * a.cellSize, &work.list);
  if (rc == ERR_OK) rc = Cancelled(a.progress);
  if (rc == ERR_OK && work.list != nullptr) rc = grid->PositionTraceList(z, work.list);
  if (rc == ERR_OK && work.list != nullptr) rc = TraceListRemoveVertices(a.tol, nullptr, nullptr, &work.list);
  if (rc == ERR_OK) rc = Cancelled(a.progress);
  if (rc == ERR_OK && work.list != nullptr) rc = TraceListDropDegenerate(&work.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.list != nullptr) {
    TraceListCloseGapsXY(kTahRegionGapFactor * a.tol, work.list);
    TraceListCloseGapsXY(kTahRegionGapFactor * a.cellSize, work.list);
    // Corners are restored at left turns: the grid traces flat areas
    // clockwise, which would leave a pocket floor's corners cut.
    TraceListOrientAll(1, work.list);
    rc = TahScanRestoreCorners(a.cellSize, a.work->positions, a.work->context, work.list);
    if (rc == ERR_OK) rc = OrientFlatTraces(a, &work.list);
    // Vertices within the tolerance are dropped above: runs may end on the
    // curves round the corners they join. A corner restored at the end of
    // an arc's only chord leaves nothing beside the chord turning right.
    if (rc == ERR_OK)
      rc = TahScanRefineCurves(a.cellSize, 1, kTahScanCurveLoneChords | kTahScanCurveNarrowCrossings,
                               a.work->positions, a.work->context, work.list);
    if (rc == ERR_OK && a.containment != nullptr) rc = ClipToContainment(z, a.tol, a.cellSize, a.containment, &work.list);
    if (rc == ERR_OK) rc = SimpleRegions(a.cellSize, &work.list);
    if (rc == ERR_OK) rc = AddFlatPockets(a, z, &work.list);
    if (rc == ERR_OK) rc = Cancelled(a.progress);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  AppendList(&work.list, &level->traces);
  return ERR_OK;
}

struct HeightsOwner {
  float* heights = nullptr;
  ~HeightsOwner() { free(heights); }
};

// ---- Regions from scan-line contours -------------------------------------------

// Probe levels z + d and z - d per level, upper first.
ErrorKind MakeProbeLevels(double d, TahLevel_t* levels, TahLevel_t** out) {
  const TahLevel_t* l = levels;
  do {
    for (const double z : {l->z + d, l->z - d}) {
      TahLevel_t* p = TahLevelCreate(z);
      if (p == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      BsListAppendTyped(p, out);
    }
    l = TahLevelNext(l);
  } while (l != levels);
  return ERR_OK;
}

// The largest closed trace of the list, taken off it; null when none.
Trace_t* TakeLargestClosed(TraceListNode_t** list) {
  TraceListNode_t* best = nullptr;
  double bestArea = -1;
  if (*list == nullptr) return nullptr;
  TraceListNode_t* n = *list;
  do {
    if (n->trace != nullptr && TraceIsClosedXY(n->trace) != 0) {
      const double a = AbsArea(n->trace);
      if (a > bestArea) {
        bestArea = a;
        best = n;
      }
    }
    n = TraceListNext(n);
  } while (n != *list);
  if (best == nullptr) return nullptr;
  BsListRemoveTyped(best, list);
  Trace_t* t = best->trace;
  best->trace = nullptr;
  TraceFreeList(&best);
  return t;
}

int32_t CountChildren(const TraceNestNode_t* node) {
  return node->children == nullptr ? 0 : BsListCount(node->children);
}

// Whether an inward offset of the closed trace by the distance leaves
// anything. The band within the distance inside a loop covers at most its
// length times the distance, so a loop of larger area has an inset without
// computing it.
ErrorKind HasInset(double distance, double tol, Trace_t* trace, bool* has) {
  double length = 0;
  if (TraceLengthXY(trace, &length) == ERR_OK && AbsArea(trace) > length * distance) {
    *has = true;
    return ERR_OK;
  }
  TraceListOwner offsets;
  const ErrorKind rc = TraceOffsetAsCcw(distance, kOffsetChordShare * tol, nullptr, trace, &offsets.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *has = offsets.list != nullptr;
  return ERR_OK;
}

// A ring (an outer with one hole) along a wall: areas that differ by at most
// kTahRegionThinRingTols x tol, or a ring along a slope so narrow (its area
// over its outer's length) that the outer's inset by kTahRegionInsetTols x
// tol would fall inside the hole and leave a ring on the wrong side of it,
// nearer the part.
bool ThinRing(double tol, Trace_t* outer, Trace_t* hole) {
  const double difference = std::fabs(AbsArea(outer) - AbsArea(hole));
  if (difference <= kTahRegionThinRingTols * tol) return true;
  double length = 0;
  return TraceLengthXY(outer, &length) == ERR_OK && difference <= kTahRegionInsetTols * tol * length;
}

struct ScanLevelArgs {
  CProgressMonitor* progress;
  TraceNestNode_t* containment;
  double tol, e;
  ProbeWork* work;
};

// The chords of a probe level's contours round a convex corner of the part
// refined, each contour walked with the material on its right and left
// running as it was traced (closed ones counter-clockwise); a contour whose
// side the probe cannot tell is left. Both levels' contours are refined:
// the upper level's run along the walls, and a wall's two contours must
// stay alike for the ring between them to be seen as thin.
ErrorKind RefineProbeContours(const ScanLevelArgs& a, TraceListNode_t* contours) {
  if (contours == nullptr) return ERR_OK;
  TraceListNode_t* n = contours;
  do {
    const ErrorKind rc =
        TahScanRefineCurveEitherWay(a.tol, a.e, 0, 0, a.work->positions, a.work->context, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != contours);
  return ERR_OK;
}

// The regions of one level from the contours of its two probe levels.
ErrorKind ScanLevel(const ScanLevelArgs& a, TahLevel_t* upper, TahLevel_t* lower, TahLevel_t* level) {
  const double z = level->z;
  const double e = a.e, f = std::sqrt(2.0) * e;
  const bool both = upper->traces != nullptr && lower->traces != nullptr;
  ErrorKind rc = RefineProbeContours(a, upper->traces);
  if (rc == ERR_OK) rc = RefineProbeContours(a, lower->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner contours, result;
  contours.list = TakeTraces(&upper->traces);
  TraceListNode_t* l = TakeTraces(&lower->traces);
  AppendList(&l, &contours.list);
  if (contours.list == nullptr) return Cancelled(a.progress);
  // Inset outers (whole vertices) are chained with the traced holes.
  rc = ToWholeVertices(contours.list);
  if (rc == ERR_OK) rc = TraceListSetZ(z, contours.list);
  if (rc == ERR_OK) rc = TraceListDropSmall(kScanShortF * f, kScanSmallAreaE2 * e * e, &contours.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (contours.list != nullptr) {
    NestOwner nest;
    rc = TraceNestFromList(contours.list, &nest.nest);
    if (rc == ERR_OK) rc = TraceNestBuild(&nest.nest);
    if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest.nest);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceNestNode_t* node = nest.nest;
    do {
      TraceNestNode_t* next = TraceNestNext(node);
      const int32_t holes = CountChildren(node);
      Trace_t* outer = node->boundary;
      if (holes == 0) {
        if (TraceIsClosedXY(outer) != 0) rc = AppendCopy(outer, &result.list);
      } else if (both && holes == 1 && ThinRing(a.tol, outer, node->children->boundary)) {
        // A thin ring along a wall: the two probe levels' contours of it.
      } else {
        rc = TraceNestNodeOrient(node);
        TraceListOwner offsets;
        if (rc == ERR_OK)
          rc = TraceOffsetAsCcw(kTahRegionInsetTols * a.tol, kOffsetChordShare * a.tol, nullptr, outer,
                                &offsets.list);
        Trace_t* inset = rc == ERR_OK ? TakeLargestClosed(&offsets.list) : nullptr;
        if (inset != nullptr) {
          rc = TraceListAppend(inset, &result.list);
          if (rc != ERR_OK) RingDestroy(&inset);
          const TraceNestNode_t* h = node->children;
          do {
            if (rc == ERR_OK) rc = AppendCopy(h->boundary, &result.list);
            h = TraceNestNext(h);
          } while (rc == ERR_OK && h != node->children);
        }
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      node = next;
    } while (node != nest.nest);
  }
  TraceFreeList(&contours.list);
  if (result.list != nullptr) {
    rc = TraceListSplitAtCrossings(&result.list);
    if (rc == ERR_OK) rc = TraceGraphChain(kRegionChainTol, 0, &result.list);
    TraceListOwner closed;
    if (rc == ERR_OK) rc = TraceListMoveClosed(&result.list, &closed.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceFreeList(&result.list);
    while (closed.list != nullptr) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(&closed.list, &n);
      bool has = false;
      rc = HasInset(kTahRegionInsetTols * a.tol, a.tol, n->trace, &has);
      if (rc == ERR_OK && has) {
        BsListAppendTyped(n, &result.list);
      } else {
        TraceFreeList(&n);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (result.list != nullptr) rc = TraceListFilterArea(kScanFinalAreaE2 * e * e, nullptr, &result.list);
    if (rc == ERR_OK && result.list != nullptr) {
      TraceListNode_t* n = result.list;
      do {
        rc = TahScanMarkWallVerticesWithin(kTahRegionWallReachTols * a.tol, a.work->context, a.work->positions,
                                           n->trace);
        n = TraceListNext(n);
      } while (rc == ERR_OK && n != result.list);
    }
    if (rc == ERR_OK && a.containment != nullptr) rc = ClipToContainment(z, a.tol, e, a.containment, &result.list);
    if (rc == ERR_OK) rc = SimpleRegions(e, &result.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = Cancelled(a.progress);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AppendList(&result.list, &level->traces);
  return ERR_OK;
}

// ---- Stock less part -------------------------------------------------------------

bool PartComplete(const ProjSetup_t* s, const Sbuff_t* b) {
  return s != nullptr && s->tool != nullptr && s->part != nullptr && b != nullptr;
}

double LargestRadius(const ProjSetup_t* a, const ProjSetup_t* b) {
  double r = 0;
  for (const ProjSetup_t* s : {a, b})
    if (s != nullptr && s->tool != nullptr) r = std::max(r, MToolMaxRadius(0.0, s->tool));
  return r;
}

ErrorKind Orient(int32_t mode, double halfWidth, ProbeWork* work, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  const ErrorKind rc = TahScanOrientTraces(mode, halfWidth, work->positions, work->context, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Self-crossings split at the spacing, oriented again when any crossed.
ErrorKind SplitAndReorient(int32_t mode, double halfWidth, double spacing, ProbeWork* work, TraceListNode_t** list) {
  if (*list == nullptr) return ERR_OK;
  int32_t crossed = 0;
  ErrorKind rc = TahScanSplitSelfCrossings(spacing, spacing * spacing, list, &crossed);
  if (rc == ERR_OK && crossed != 0) rc = Orient(mode, halfWidth, work, *list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Frees the traces of every level from `from` to the end of the ring.
void DropRest(TahLevel_t* levels, TahLevel_t* from) {
  TahLevel_t* l = from;
  do {
    TraceFreeList(&l->traces);
    l = TahLevelNext(l);
  } while (l != levels);
}

// The stock pass: each level's stock contours cleaned into its holding
// list. The pass ends at the first level without contours below one with
// some (the levels below lose the scan's contours).
struct StockPassArgs {
  CProgressMonitor* progress;
  int32_t removeVertices;
  double tol, s;
  TraceNestNode_t* containment;  // the contained builder's; else null
  ProbeWork* work;
};

ErrorKind StockLevel(const StockPassArgs& a, TahLevel_t* level, bool* empty) {
  TraceListOwner stock;
  stock.list = TakeTraces(&level->traces);
  *empty = stock.list == nullptr;
  ErrorKind rc = ERR_OK;
  if (stock.list != nullptr) {
    rc = Orient(1, a.tol, a.work, stock.list);
    if (rc == ERR_OK && a.containment == nullptr) rc = TahScanExtendOpenEnds(kTahRegionGapFactor * a.s, &stock.list);
    if (rc == ERR_OK) rc = SplitAndReorient(1, a.tol, a.s, a.work, &stock.list);
    if (rc == ERR_OK && a.removeVertices != 0 && stock.list != nullptr)
      rc = TraceListRemoveVertices(2 * a.tol, nullptr, nullptr, &stock.list);
    if (rc == ERR_OK && a.containment == nullptr && stock.list != nullptr)
      rc = TraceListRemoveVertices(0.5 * a.tol, nullptr, nullptr, &stock.list);
    if (rc == ERR_OK && a.containment != nullptr && stock.list != nullptr) rc = ToWholeVertices(stock.list);
    if (rc == ERR_OK && a.containment != nullptr && stock.list != nullptr) {
      TraceListOwner clipped;
      TraceNestNode_t* node = a.containment;
      do {
        TraceListOwner piece;
        rc = TraceListCopy(stock.list, &piece.list);
        if (rc == ERR_OK)
          rc = TahContainmentCloseAlongNode(level->z, node, a.work->context, a.work->positions, &piece.list);
        AppendList(&piece.list, &clipped.list);
        node = TraceNestNext(node);
      } while (rc == ERR_OK && node != a.containment);
      TraceFreeList(&stock.list);
      stock.list = clipped.Release();
    }
  } else if (a.containment != nullptr) {
    // Without stock contours the containment itself bounds the level where
    // the stock reaches the level at its start.
    TraceNestNode_t* node = a.containment;
    do {
      int32_t reaches = 0;
      TahContainmentWallAtStart(level->z, node->boundary, a.work->context, a.work->positions, &reaches);
      if (reaches != 0) {
        TraceListOwner copies;
        rc = TraceNestCopyRegionTraces(node, &copies.list);
        if (rc == ERR_OK) rc = ToWholeVertices(copies.list);
        if (rc == ERR_OK && copies.list != nullptr) {
          rc = TraceListSetZ(level->z, copies.list);
          TraceListSetVertexFlags(kContainmentFlag, copies.list);
        }
        AppendList(&copies.list, &stock.list);
      }
      node = TraceNestNext(node);
    } while (rc == ERR_OK && node != a.containment);
  }
  if (rc == ERR_OK) rc = Cancelled(a.progress);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AppendList(&stock.list, &level->auxTraces);
  return ERR_OK;
}

ErrorKind StockPass(const StockPassArgs& a, TahLevel_t* levels) {
  bool seen = false;
  TahLevel_t* l = levels;
  do {
    bool empty = false;
    const bool hadContours = l->traces != nullptr;
    const ErrorKind rc = StockLevel(a, l, &empty);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!hadContours && seen) {
      DropRest(levels, l);
      break;
    }
    seen = seen || hadContours;
    l = TahLevelNext(l);
  } while (l != levels);
  return ERR_OK;
}

struct PartPassArgs {
  CProgressMonitor* progress;
  ProjSetup_t* partSetup;
  double tol, p;
  TraceNestNode_t* containment;  // the contained builder's; else null
  ProbeWork* work;
  Array_t* tips;     // the tips of the level above (Vec3_t)
  Array_t* corners;  // the corners of the level above (Vec3_t)
  const TahScanNodeGrid* nodes;  // the part scan's nodes, for the pockets under a cell; else null
};

// The tips (or corners) restored on the level above, carried down the
// levels.
struct TipsOwner {
  Array_t* tips = nullptr;
  TipsOwner() = default;
  TipsOwner(const TipsOwner&) = delete;
  TipsOwner& operator=(const TipsOwner&) = delete;
  ~TipsOwner() { ArrayFree(tips); }
  ErrorKind Make() { return ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kTipsChunk, kTipsChunk, &tips); }
};

// The part contours of one level cut from its stock contours. *ends when
// the level had no part contours after one that had. `above`, the regions
// of the level above (null for the first level), bounds the slots the
// search for small pockets follows.
ErrorKind PartLevel(const PartPassArgs& a, bool seen, const TraceListNode_t* above, TahLevel_t* level, bool* ends,
                    bool* hadPart) {
  TraceListOwner part, stock;
  part.list = TakeTraces(&level->traces);
  stock.list = TakeTraces(&level->auxTraces);
  *ends = false;
  *hadPart = part.list != nullptr;
  if (stock.list == nullptr) return Cancelled(a.progress);
  ErrorKind rc = Orient(0, a.tol, a.work, part.list);
  if (rc == ERR_OK && part.list != nullptr)
    rc = TahScanRestoreCornersReached(a.p, a.work->positions, a.work->context, a.corners, part.list);
  if (rc == ERR_OK && part.list != nullptr)
    rc = TahScanRestoreTips(a.p, a.work->positions, a.work->context, a.tips, part.list);
  if (rc == ERR_OK && part.list != nullptr)
    rc = TahScanRefineCurves(a.p, 0, kTahScanCurveNarrowCrossings, a.work->positions, a.work->context, part.list);
  if (rc == ERR_OK && part.list != nullptr)
    rc = TahScanRefineSmallLoops(a.p, kSmallLoopAreaP2 * a.p * a.p, a.work->positions, a.work->context, part.list);
  if (rc == ERR_OK) rc = SplitAndReorient(0, a.tol, a.p, a.work, &part.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (part.list == nullptr) {
    *hadPart = false;
    if (seen) {
      // Left for the holding list's final move.
      AppendList(&stock.list, &level->auxTraces);
      *ends = true;
      return ERR_OK;
    }
    AppendList(&stock.list, &level->traces);
    return Cancelled(a.progress);
  }
  // The two scans' traces, and the containment's pieces, are chained together.
  rc = ToWholeVertices(part.list);
  if (rc == ERR_OK) rc = ToWholeVertices(stock.list);
  // The stock as it stands, bounding the pockets the scan's cells hide.
  TraceListOwner stockBounds;
  if (rc == ERR_OK && a.nodes != nullptr) rc = TraceListCopy(stock.list, &stockBounds.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TahScanStockMinusPart(&part.list, &stock.list);
  if (rc == ERR_OK && a.containment != nullptr && part.list != nullptr) {
    TraceListOwner inside;
    TraceNestNode_t* node = a.containment;
    do {
      TraceListOwner piece;
      rc = TraceListCopy(part.list, &piece.list);
      if (rc == ERR_OK) rc = TahContainmentKeepInsideNode(level->z, node, &piece.list);
      AppendList(&piece.list, &inside.list);
      node = TraceNestNext(node);
    } while (rc == ERR_OK && node != a.containment);
    TraceFreeList(&part.list);
    part.list = inside.Release();
    if (rc == ERR_OK && part.list != nullptr) rc = TraceListDropSmall(kContainedShortTols * a.tol, 0.0, &part.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AppendList(&part.list, &stock.list);
  if (stock.list != nullptr) rc = TraceGraphChain(a.tol, 1, &stock.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (stock.list != nullptr) TraceListCloseGapsXY(a.tol, stock.list);
  const double minArea = (a.containment != nullptr ? kContainedAreaP2 : kPatternedAreaP2) * a.p * a.p;
  if (stock.list != nullptr) rc = TraceListFilterArea(minArea, nullptr, &stock.list);
  if (rc == ERR_OK && stock.list != nullptr) {
    if (a.containment == nullptr)
      rc = TahScanDropThinRegions(minArea, &stock.list);
    else
      rc = TahContainmentDropRaisedPasses(a.progress, level->z, a.partSetup, &stock.list);
  }
  // Where the tool fits between walls with little to spare, its centres
  // make a pocket smaller than a cell that the contours above miss or drop
  // with the scan's crumbs; it is found from the nodes and its edge probed.
  int32_t pockets = 0;
  if (rc == ERR_OK && a.nodes != nullptr && stockBounds.list != nullptr)
    rc = TahScanAddSmallPockets(*a.nodes, level->z, kTahPocketDownToLevel, stockBounds.list, above, a.work->context,
                                &stock.list, &pockets);
  if (rc == ERR_OK) rc = Cancelled(a.progress);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AppendList(&stock.list, &level->traces);
  return ERR_OK;
}

// *finished: the levels before it hold their regions.
ErrorKind PartPass(const PartPassArgs& a, TahLevel_t* levels, TahLevel_t** finished) {
  bool seen = false;
  TahLevel_t* l = levels;
  do {
    bool ends = false, hadPart = false;
    const TraceListNode_t* above = l != levels ? static_cast<TahLevel_t*>(l->prev)->traces : nullptr;
    ErrorKind rc = PartLevel(a, seen, above, l, &ends, &hadPart);
    // No corner or tip of a level's regions past the level above's, to the
    // summed tolerances they are found to.
    if (rc == ERR_OK && l != levels && !ends)
      rc = TahScanKeepWithinLevelAbove(2 * a.tol, 1, static_cast<TahLevel_t*>(l->prev)->traces, l->traces, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *finished = TahLevelNext(l) != levels ? TahLevelNext(l) : nullptr;
    if (ends) {
      // The part's contours of the levels below are not used.
      for (TahLevel_t* r = TahLevelNext(l); r != levels; r = TahLevelNext(r)) TraceFreeList(&r->traces);
      *finished = nullptr;
      break;
    }
    seen = seen || hadPart;
    l = TahLevelNext(l);
  } while (l != levels);
  return ERR_OK;
}

// Every level left without regions takes its holding list.
void TakeHoldingLists(TahLevel_t* levels) {
  TahLevel_t* l = levels;
  do {
    if (l->traces == nullptr) AppendList(&l->auxTraces, &l->traces);
    TraceFreeList(&l->auxTraces);
    l = TahLevelNext(l);
  } while (l != levels);
}

bool HasWallVertex(const TraceListNode_t* list) {
  return TraceListAnyVertex(list, [](const TraceVertex_t& v) { return (v.flags & TRACE_VF_KIND1) != 0; });
}

// The contained builder's last step on one level: thin regions dropped, the
// regions flattened by orientation, and regions that touch no wall and
// whose outer start the tool cannot reach dropped.
ErrorKind FinishContainedLevel(double minNetArea, ProjSetup_t* setup, TahLevel_t* level) {
  if (level->traces == nullptr) return ERR_OK;
  TraceListOwner work;
  work.list = TakeTraces(&level->traces);
  ErrorKind rc = TahScanDropThinRegions(minNetArea, &work.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.list == nullptr) return ERR_OK;
  TraceNestNode_t* nest = nullptr;
  rc = TraceNestFromList(work.list, &nest);
  // The nest owns the traces from here.
  while (work.list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(&work.list, &n);
    n->trace = nullptr;
    TraceFreeList(&n);
  }
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
  TraceListOwner flat;
  if (rc == ERR_OK) rc = TraceNestFlattenByOrientation(1, &nest, &flat.list);
  TraceNestFreeWithTraces(&nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (flat.list == nullptr) return ERR_OK;
  // Region by region: an outer (counter-clockwise) with the holes after it.
  TraceListOwner kept;
  while (flat.list != nullptr && rc == ERR_OK) {
    TraceListOwner region;
    BsListPopFirstTyped(&flat.list, &region.list);
    while (flat.list != nullptr) {
      int32_t o = 0;
      if (TraceOrientation(flat.list->trace, &o) == ERR_OK && o > 0) break;
      TraceListNode_t* h = nullptr;
      BsListPopFirstTyped(&flat.list, &h);
      BsListAppendTyped(h, &region.list);
    }
    bool keep = HasWallVertex(region.list);
    if (!keep) {
      TraceListOwner probe;
      rc = AppendCopy(region.list->trace, &probe.list);
      if (rc == ERR_OK) rc = TahScanDropCoveredTraces(setup, &probe.list);
      keep = probe.list != nullptr;
    }
    if (keep) AppendList(&region.list, &kept.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  AppendList(&kept.list, &level->traces);
  return ERR_OK;
}

// After a failure: every holding list emptied, and the traces of the
// levels from `from` on (contours of a scan, not regions yet) freed; null
// when every level was finished.
void ClearUnfinished(TahLevel_t* levels, TahLevel_t* from) {
  TahLevel_t* l = levels;
  bool unfinished = false;
  do {
    unfinished = unfinished || l == from;
    TraceFreeList(&l->auxTraces);
    if (unfinished) TraceFreeList(&l->traces);
    l = TahLevelNext(l);
  } while (l != levels);
}

}  // namespace

ErrorKind TahScanRegionsFromHeightBuffer(CProgressMonitor* progress, TraceNestNode_t* containment, double cellSize,
                                         const void* /*unused1*/, const void* /*unused2*/, ProjSetup_t* setup,
                                         const void* /*unused3*/, TahLevel_t* levels, int32_t patches) {
  if (levels == nullptr || setup == nullptr || setup->tool == nullptr || setup->part == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (!PositiveFinite(cellSize)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tol = MeanTol(setup);
  if (!(tol >= kMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  CGBufferToolPosFlatAreas grid;
  grid.setup = setup;
  grid.tolerance = tol;
  grid.dx = cellSize;
  grid.flatLevels = levels;
  grid.keepNodes = patches != 0;
  // The grid covers the whole part even with a containment: the common
  // tail cuts the closed flat areas exactly along the containment, where a
  // grid computed only inside it would end its areas up to a cell short of
  // the boundary.
  ErrorKind rc = grid.ComputeGrid();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TahScanNodeGrid nodes{grid.box.min[0], grid.box.min[1], grid.dx, grid.nx, grid.ny, {}};
  try {
    nodes.nodes.reserve(grid.nodes.size());
    for (const CGBufferToolPosFlatAreas::ToolNode& n : grid.nodes) nodes.nodes.push_back(TahScanNode{n.z, n.contact});
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  grid.nodes.clear();
  grid.nodes.shrink_to_fit();
  HeightsOwner saved;
  if (levels->next != levels) {
    rc = grid.GetHeightsCopy(&saved.heights);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ProbeWork work;
  rc = work.Make(setup, kFlatPositionsBlock);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const FlatLevelArgs args{progress, containment, cellSize, tol, kFlatShortShare * FlankRadius(setup->tool),
                           &work,    patches != 0 ? &nodes : nullptr};
  TahLevel_t* l = levels;
  do {
    rc = FlatLevel(args, &grid, saved.heights, l);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    l = TahLevelNext(l);
  } while (l != levels);
  return ERR_OK;
}

ErrorKind TahScanRegionsFromScanBuffer(CProgressMonitor* progress, const void* /*unused*/, double maxSpacing,
                                       double spacingFactor, ProjSetup_t* setup, Sbuff_t* sbuff,
                                       TraceNestNode_t* containment, TahLevel_t* levels) {
  if (levels == nullptr || setup == nullptr || setup->tool == nullptr || setup->part == nullptr || sbuff == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  double factor = 1.0;
  if (!PositiveFinite(maxSpacing) || !SpacingFactorOf(spacingFactor, &factor)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double tol = MeanTol(setup);
  const double m = kTahRegionScanRadii * MToolMaxRadius(0.0, setup->tool);
  const Box_t partBox = setup->part->box;
  Box_t scanBox = partBox;
  GrowXY(&scanBox, 2 * maxSpacing + m);
  BoxMeshGuard boxMesh;
  boxMesh.setup = setup;
  boxMesh.mesh = ProjSetupAddBoxMesh(&partBox, 2 * tol + 2 * m, 2 * tol + 2 * m, setup);
  if (boxMesh.mesh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  LevelsOwner probes;
  ErrorKind rc = MakeProbeLevels(std::min(kTahRegionProbeOffset, kTahRegionProbeShare * tol), levels, &probes.levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TahScanFillContext fill{1, nullptr, 0.0};
  rc = TahScanLevelContours(progress, maxSpacing, factor, &scanBox, setup, sbuff, &fill, probes.levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProbeWork work;
  rc = work.Make(setup, kScanPositionsBlock);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const ScanLevelArgs args{progress, containment, tol, MeanSpacing(sbuff), &work};
  TahLevel_t* l = levels;
  TahLevel_t* upper = probes.levels;
  do {
    TahLevel_t* lower = TahLevelNext(upper);
    rc = ScanLevel(args, upper, lower, l);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    upper = TahLevelNext(lower);
    l = TahLevelNext(l);
  } while (l != levels);
  return ERR_OK;
}

ErrorKind TahScanRoughLevelsPatterned(CProgressMonitor* progress, int32_t removeVertices, const Stock_t* stock,
                                      int32_t /*passThrough*/, double maxSpacing, double spacingFactor,
                                      ProjSetup_t* partSetup, Sbuff_t* partSbuff, ProjSetup_t* stockSetup,
                                      Sbuff_t* stockSbuff, TraceNestNode_t* containment, TahLevel_t* levels) {
  if (levels == nullptr || stock == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (removeVertices != 0 && (stockSetup == nullptr || stockSetup->tool == nullptr)) return ErrorFail(ERR_EMPTY, kSrc);
  const bool partOk = PartComplete(partSetup, partSbuff);
  const bool stockOk = stockSetup != nullptr && stockSetup->tool != nullptr && stockSbuff != nullptr;
  if (!partOk && !stockOk) return ErrorFail(ERR_EMPTY, kSrc);
  double factor = 1.0;
  if (!PositiveFinite(maxSpacing) || !SpacingFactorOf(spacingFactor, &factor)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (containment != nullptr) {
    const ErrorKind rc = TahScanRoughLevelsContained(progress, containment, removeVertices, stock, 0, maxSpacing,
                                                     factor, partSetup, partSbuff, stockSetup, stockSbuff, levels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  if (stockSetup == nullptr || stockSetup->tool == nullptr || stockSetup->part == nullptr || stockSbuff == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  const double m = kTahRegionScanRadii * LargestRadius(partSetup, stockSetup);
  Box_t stockBox = stock->box;
  GrowXY(&stockBox, 2 * maxSpacing + m);
  TahLevel_t* finished = levels;
  ErrorKind rc = ProjSetupRefresh(stockSetup);
  TahScanFillContext fill{2, nullptr, 0.0};
  if (rc == ERR_OK) rc = TahScanLevelContours(progress, maxSpacing, factor, &stockBox, stockSetup, stockSbuff, &fill, levels);
  ProbeWork work;
  if (rc == ERR_OK) rc = work.Make(stockSetup, kScanPositionsBlock);
  const double s = MeanSpacing(stockSbuff);
  const double tolS = MeanTol(partOk ? partSetup : stockSetup);
  if (rc == ERR_OK) rc = StockPass(StockPassArgs{progress, removeVertices, tolS, s, nullptr, &work}, levels);
  if (rc == ERR_OK && partOk) {
    rc = ProjSetupRefresh(partSetup);
    if (rc == ERR_OK) rc = work.Make(partSetup, kScanPositionsBlock);
    Box_t partBox = partSetup->part->box;
    GrowXY(&partBox, 2 * s + m);
    TahScanFillContext partFill{1, nullptr, 0.0};
    TahScanNodeGrid nodes{};
    if (rc == ERR_OK)
      rc = TahScanLevelContoursKeepingNodes(progress, s, factor, &partBox, partSetup, partSbuff, &partFill, levels,
                                            &nodes);
    TipsOwner tips, corners;
    if (rc == ERR_OK) rc = tips.Make();
    if (rc == ERR_OK) rc = corners.Make();
    const bool haveNodes = nodes.nx >= 2 && nodes.ny >= 2;
    const PartPassArgs args{progress, partSetup,    MeanTol(partSetup), MeanSpacing(partSbuff),       nullptr,
                            &work,    tips.tips,    corners.tips,       haveNodes ? &nodes : nullptr};
    if (rc == ERR_OK) rc = PartPass(args, levels, &finished);
  }
  if (rc != ERR_OK) {
    ClearUnfinished(levels, finished);
    return ErrorFail(rc, kSrc);
  }
  TakeHoldingLists(levels);
  return ERR_OK;
}

ErrorKind TahScanRoughLevelsContained(CProgressMonitor* progress, TraceNestNode_t* containment,
                                      int32_t removeVertices, const Stock_t* stock, int32_t /*unused*/,
                                      double maxSpacing, double spacingFactor, ProjSetup_t* partSetup,
                                      Sbuff_t* partSbuff, ProjSetup_t* stockSetup, Sbuff_t* stockSbuff,
                                      TahLevel_t* levels) {
  if (levels == nullptr || stock == nullptr || containment == nullptr || !PartComplete(partSetup, partSbuff) ||
      stockSbuff == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (stockSetup != nullptr && (stockSetup->tool == nullptr || stockSetup->part == nullptr))
    return ErrorFail(ERR_EMPTY, kSrc);
  if (removeVertices != 0 && (stockSetup == nullptr || stockSetup->tool == nullptr)) return ErrorFail(ERR_EMPTY, kSrc);
  if (stockSetup == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double factor = 1.0;
  if (!PositiveFinite(maxSpacing) || !SpacingFactorOf(spacingFactor, &factor)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double m = kTahRegionScanRadii * LargestRadius(partSetup, stockSetup);
  Box_t scanBox;
  ErrorKind rc = TraceNestBox(containment, &scanBox);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  GrowXY(&scanBox, 2 * maxSpacing + m);
  Box_t stockBox = stock->box;
  GrowXY(&stockBox, 2 * maxSpacing + m);
  if (!OverlapXY(scanBox, stockBox)) return ErrorFail(ERR_REGION_MISSED, kSrc);
  TahLevel_t* finished = levels;
  rc = TraceNestOrient(containment);
  if (rc == ERR_OK) rc = ProjSetupRefresh(stockSetup);
  TahScanFillContext fill{2, nullptr, 0.0};
  if (rc == ERR_OK) rc = TahScanLevelContours(progress, maxSpacing, factor, &scanBox, stockSetup, stockSbuff, &fill, levels);
  ProbeWork work;
  if (rc == ERR_OK) rc = work.Make(stockSetup, kScanPositionsBlock);
  const double s = MeanSpacing(stockSbuff);
  const double tol = MeanTol(partSetup);
  if (rc == ERR_OK) rc = StockPass(StockPassArgs{progress, removeVertices, tol, s, containment, &work}, levels);
  Box_t partBox = partSetup->part->box;
  GrowXY(&partBox, 2 * s + m);
  const bool partPass = OverlapXY(partBox, scanBox);
  const double p = MeanSpacing(partSbuff);
  if (rc == ERR_OK && partPass) {
    rc = ProjSetupRefresh(partSetup);
    if (rc == ERR_OK) rc = work.Make(partSetup, kScanPositionsBlock);
    TahScanFillContext partFill{1, nullptr, 0.0};
    if (rc == ERR_OK) rc = TahScanLevelContours(progress, s, factor, &partBox, partSetup, partSbuff, &partFill, levels);
    TipsOwner tips, corners;
    if (rc == ERR_OK) rc = tips.Make();
    if (rc == ERR_OK) rc = corners.Make();
    if (rc == ERR_OK)
      rc = PartPass(PartPassArgs{progress, partSetup, tol, p, containment, &work, tips.tips, corners.tips, nullptr},
                    levels, &finished);
  }
  if (rc != ERR_OK) {
    ClearUnfinished(levels, finished);
    return ErrorFail(rc, kSrc);
  }
  TakeHoldingLists(levels);
  const double minNetArea = partPass ? kContainedAreaP2 * p * p : kContainedAreaP2 * s * s;
  TahLevel_t* l = levels;
  do {
    rc = FinishContainedLevel(minNetArea, partSetup, l);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    l = TahLevelNext(l);
  } while (l != levels);
  return ERR_OK;
}

