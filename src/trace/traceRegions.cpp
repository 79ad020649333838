/*
 * Builds closed loops from loose curves and offers related operations on trace lists.
 * TraceListMakeRegions works on copies: RegionsOfTrace cleans each one, takes its self-crossings
 * apart and chains the pieces, then the results of all traces are chained together and remaining
 * gaps closed. The self-loop functions share ChainedSelfLoops and differ in which loops they keep.
 * Lists are rings, so walks start from a non-null head and end on meeting it again. Intermediate
 * lists sit in an OwnedList, which frees them on an early return unless Release has handed them
 * on.
 */
#include "trace/traceRegions.h"

#include <cmath>
#include <cstdlib>

#include "base/tol.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"
#include "trace/traceRegionIndex.h"
#include "trace/traceResample.h"
#include "trace/traceSelfCross.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/traceRegions";

// End points within this distance are one point when chaining pieces.
constexpr double kChainWeld = 1e-6;
// Turn choice of the graph chaining: left-most pulls the loops of one
// self-crossing trace apart, right-most links pieces into regions.
constexpr int32_t kChainLeftMost = 1;
constexpr int32_t kChainRightMost = 0;
// A loop left open by at most this is closed before it is judged.
constexpr double kLoopCloseGap = 1e-6;
// Thinning below this is not worth a pass.
constexpr double kMinThinning = 1e-6;
// Self-crossing arrays start with and grow by this many records.
constexpr int32_t kSelfCrossingStep = 10;

// Frees the crossing array on every way out of the scope. It must not be copied, as both copies
// would free the same array.
struct Crossings {
  Array_t* a = nullptr;
  ~Crossings() { ArrayFree(a); }
};

// Holds a list until Release passes it on and clears the member, so that the destructor no longer
// frees it. Like Crossings, it must not be copied.
struct OwnedList {
  TraceListNode_t* l = nullptr;
  ~OwnedList() { TraceFreeList(&l); }
  TraceListNode_t* Release() {
    TraceListNode_t* r = l;
    l = nullptr;
    return r;
  }
};

// The trace cut at its self-crossings and the pieces chained (left-most);
// *loops stays null when it does not cross itself.
ErrorKind ChainedSelfLoops(Trace_t* trace, TraceListNode_t** loops) {
  if (trace->nodes == nullptr) return ERR_OK;
  Crossings c;
  ErrorKind rc = TraceCrossingArrayCreate(kSelfCrossingStep, kSelfCrossingStep, &c.a);
  if (rc == ERR_OK) rc = TraceSelfCrossings(trace, c.a);
  // A failure and a trace without crossings both leave here with *loops untouched; callers tell
  // them apart by the returned code.
  if (rc != ERR_OK || ArrayCount(c.a) == 0) return rc;
  OwnedList pieces;
  rc = TraceSplitAtCrossings(c.a, trace, &pieces.l);
  if (rc == ERR_OK && pieces.l != nullptr) rc = TraceGraphChain(kChainWeld, kChainLeftMost, &pieces.l);
  // The pieces are handed over only after both steps succeeded; otherwise their owner frees them.
  if (rc == ERR_OK) *loops = pieces.Release();
  return rc;
}

double LengthOf(const Trace_t* t) {
  double length = 0.0;
  // A failed measurement counts as length 0. KeepLoop then drops the loop for any positive
  // tolerance, while TraceRemoveSelfLoopsInPlace can still pick it, as 0 beats its starting value
  // of -1.
  if (TraceLength(t, &length) != ERR_OK) return 0.0;
  return length;
}

// A loop is kept when long enough, closed (a tiny gap is closed), simple and
// of enough area.
bool KeepLoop(double tolerance, Trace_t* t) {
  if (LengthOf(t) < tolerance) return false;
  if (!TraceIsClosedXY(t)) {
    TraceCloseGapXY(kLoopCloseGap, t);
    if (!TraceIsClosedXY(t)) return false;
    int32_t crosses = 0;
    if (TraceSelfIntersects(t, &crosses) != ERR_OK || crosses != 0) return false;
  }
  double area = 0.0;
  // The area limit removes slivers that pass the length test. With a tolerance of 0.01 the least
  // area is 0.0001, so a loop of 0.005 by 0.01 has a perimeter of 0.03 but an area of only 0.00005
  // and is dropped.
  return TraceArea(t, &area) == ERR_OK && area >= tolerance * tolerance;
}

// Closes what a small gap allows; 1 when a trace is still open, at which
// point the whole list is chained end to end and the walk stops.
ErrorKind CloseOrChain(double gap, TraceListNode_t** list, bool* open) {
  *open = false;
  if (*list == nullptr) return ERR_OK;
  TraceListNode_t* n = *list;
  do {
    if (n->trace != nullptr && !TraceIsClosedXY(n->trace)) {
      TraceCloseGapXY(gap, n->trace);
      if (!TraceIsClosedXY(n->trace)) {
        *open = true;
        // Chaining may change the list and its head, so the walk cannot go on from n. The open
        // flag stays set even if chaining closes everything: it tells the caller that chaining was
        // needed, not that a gap is left.
        return TraceListChain(kTraceRegionGap, list);
      }
    }
    n = TraceListNext(n);
  } while (n != *list);
  return ERR_OK;
}

// Every trace closed where its gap is at most kTraceRegionGap; with strict,
// ERR_REGION_OPEN at the first that stays open.
ErrorKind CloseSmallGaps(bool strict, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      TraceCloseGapXY(kTraceRegionGap, n->trace);
      // Without strict, a trace whose gap is too wide stays in the list, still open.
      if (strict && !TraceIsClosedXY(n->trace)) return ERR_REGION_OPEN;
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// One region-ready list from one trace of the input.
ErrorKind RegionsOfTrace(uint32_t flags, double thinning, double chord, const Box_t& box, const Trace_t* source,
                         TraceListNode_t** result) {
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(source, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceRoundCoords(copy);
  // The box is that of the whole input list, so all copies end up in one plane: with traces at z 0
  // and z 5, both go to 5. A list that is already flat keeps its height.
  if ((flags & TRACE_REGIONS_KEEP_HEIGHTS) == 0 && box.max[2] - box.min[2] > kTolZero) TraceSetHeight(box.max[2], copy);
  if ((flags & TRACE_REGIONS_KEEP_ZERO_SEGS) == 0) {
    rc = TraceRemoveZeroSegments(&copy);
    // A trace made up of zero-length segments only can vanish here. That is no error; it just adds
    // no region.
    if (rc != ERR_OK || copy == nullptr) {
      RingDestroy(&copy);
      return rc;
    }
  }
  if (thinning > kMinThinning) {
    rc = TraceRemoveVertices(thinning, nullptr, nullptr, copy);
    // Thinning that leaves no vertices is likewise a success without a result.
    if (rc != ERR_OK || RingCount(copy) == 0) {
      RingDestroy(&copy);
      return rc;
    }
  }
  OwnedList sub;
  int32_t crosses = 0;
  if ((flags & TRACE_REGIONS_NO_SELF_CROSS) == 0) rc = TraceSelfIntersects(copy, &crosses);
  if (rc == ERR_OK && crosses != 0) {
    // The copy is either moved into the list and cleared, or left here when loops replaced it.
    rc = TraceResolveSelfIntersections(chord, &copy, &sub.l);
    if (rc != ERR_OK) rc = ERR_SELF_INTERSECTING;
  } else if (rc == ERR_OK) {
    rc = TraceListAppend(copy, &sub.l);
    if (rc == ERR_OK) copy = nullptr;
  }
  // Frees what no list took over: the copy replaced by its loops, or the one left by a failure.
  RingDestroy(&copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TraceGraphChain(kChainWeld, kChainRightMost, &sub.l);
  bool open = false;
  // The open flag is not judged here, since a piece of another trace may still complete the loop.
  // TraceListMakeRegions decides once all traces are chained together.
  if (rc == ERR_OK) rc = CloseOrChain(chord, &sub.l, &open);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(sub.Release(), result);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceResolveSelfIntersections(double tolerance, Trace_t** trace, TraceListNode_t** out) {
  if (trace == nullptr || *trace == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  OwnedList loops;
  // A failure here leaves no loop: the trace itself is the result.
  ErrorKind rc = ChainedSelfLoops(*trace, &loops.l);
  if (rc != ERR_OK) ErrorFail(rc, kSrc);
  OwnedList kept;
  while (loops.l != nullptr) {
    TraceListNode_t* n = nullptr;
    // A popped node belongs to neither list, so it has to be appended to kept or freed before the
    // next turn.
    BsListPopFirstTyped(&loops.l, &n);
    if (n->trace != nullptr && KeepLoop(tolerance, n->trace)) {
      BsListAppendTyped(n, &kept.l);
    } else {
      TraceFreeList(&n);
    }
  }
  if (kept.l != nullptr) {
    BsListAppendListTyped(kept.Release(), out);
    return ERR_OK;
  }
  // The list takes the trace over, and the caller's pointer is then cleared so that it has one
  // owner. If the append fails, the pointer is left as it was.
  rc = TraceListAppend(*trace, out);
  if (rc != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *trace = nullptr;
  return ERR_OK;
}

ErrorKind TraceRemoveSelfLoopsInPlace(Trace_t** trace) {
  if (trace == nullptr || *trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  OwnedList loops;
  const ErrorKind rc = ChainedSelfLoops(*trace, &loops.l);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (loops.l == nullptr) return ERR_OK;
  TraceListNode_t* best = nullptr;
  double bestLength = -1.0;
  TraceListNode_t* n = loops.l;
  do {
    const double length = n->trace != nullptr ? LengthOf(n->trace) : -1.0;
    // The comparison is strict, so the first of equally long loops wins: lengths 4, 9, 9 pick the
    // second loop.
    if (n->trace != nullptr && length > bestLength) {
      best = n;
      bestLength = length;
    }
    n = TraceListNext(n);
  } while (n != loops.l);
  if (best == nullptr) return ERR_OK;
  // The old trace is destroyed only once a replacement is known. The chosen loop is then detached
  // from its node, as the list's owner would otherwise free it on return.
  RingDestroy(trace);
  *trace = best->trace;
  best->trace = nullptr;
  return ERR_OK;
}

ErrorKind TraceSplitSelfLoops(Trace_t* trace, TraceListNode_t** out) {
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A plain pointer is enough, because ChainedSelfLoops sets it only on success.
  TraceListNode_t* loops = nullptr;
  const ErrorKind rc = ChainedSelfLoops(trace, &loops);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (loops != nullptr) BsListAppendListTyped(loops, out);
  return ERR_OK;
}

ErrorKind TraceListRemoveSelfLoops(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  TraceListNode_t* n = *list;
  do {
    int32_t crosses = 0;
    if (n->trace != nullptr) {
      ErrorKind rc = TraceSelfIntersects(n->trace, &crosses);
      // Only the node's trace pointer is exchanged and the node keeps its place in the ring, so
      // the walk can continue from it.
      if (rc == ERR_OK && crosses != 0) rc = TraceRemoveSelfLoopsInPlace(&n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != *list);
  return ERR_OK;
}

ErrorKind TraceListPrepareCurves(double thinning, const TraceListNode_t* list, TraceListNode_t** out) {
  if (list == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  OwnedList result;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      Trace_t* copy = nullptr;
      ErrorKind rc = TraceCopy(n->trace, &copy);
      if (rc == ERR_OK) {
        TraceRoundCoords(copy);
        // Any thinning other than exactly 0 is applied here, whereas RegionsOfTrace ignores values
        // up to kMinThinning.
        if (thinning != 0.0) rc = TraceRemoveVertices(thinning, nullptr, nullptr, copy);
      }
      // A copy that thinning emptied is left out without an error and freed below.
      if (rc == ERR_OK && RingCount(copy) > 0) {
        rc = TraceListAppend(copy, &result.l);
        if (rc == ERR_OK) copy = nullptr;
      }
      RingDestroy(&copy);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  if (result.l != nullptr) {
    const ErrorKind rc = TraceListChain(kTraceRegionGap, &result.l);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(result.Release(), out);
  return ERR_OK;
}

ErrorKind TraceListClipToRegion(Array_t* crossings, const TraceNestNode_t* region, TraceListNode_t** list) {
  if (list == nullptr || crossings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (region == nullptr || *list == nullptr) return ERR_OK;
  // Every trace meets the same boundaries: they are prepared once.
  TraceRegionIndexOwner index;
  const ErrorKind made = TraceRegionIndexCreate(region, region->children, &index.index);
  if (made != ERR_OK) return ErrorFail(made, kSrc);
  TraceListNode_t* done = nullptr;
  // During the loop each input trace is in one of three places: still waiting in *list, in hand as
  // n, or replaced by its pieces in done. The failure path joins the three again in that order, so
  // nothing is lost.
  while (*list != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(list, &n);
    TraceListNode_t* pieces = nullptr;
    const ErrorKind rc = TraceClipToRegionIndexed(n, region, index.index, crossings, &pieces);
    if (rc != ERR_OK) {
      // Pieces already cut from the failing trace are dropped, since the whole trace goes back
      // into the list and would otherwise be there twice.
      TraceFreeList(&pieces);
      // The failing trace and those after it stay as they were.
      BsListAppendTyped(n, &done);
      BsListAppendListTyped(*list, &done);
      *list = done;
      return ErrorFail(rc, kSrc);
    }
    TraceFreeList(&n);
    BsListAppendListTyped(pieces, &done);
  }
  *list = done;
  return ERR_OK;
}

ErrorKind TraceListRecognizeArcs(int32_t flags, const TraceListNode_t* list, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ERR_OK;
  OwnedList result;
  const Vec3_t xAxis{1, 0, 0}, normal{0, 0, 1};
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    Trace_t* made = nullptr;
    ErrorKind rc = ERR_OK;
    if (t != nullptr && (flags & TRACE_RECOGNIZE_CIRCLES) != 0) {
      double radius = 0.0;
      Vec3_t centre{};
      // A trace that is already an exact circle is copied; one that is merely recognised as a
      // circle is built anew from the centre and radius found.
      if (TraceIsCircle(t)) {
        rc = TraceCopy(t, &made);
      } else if (TraceAsCircle(t, &radius, &centre)) {
        rc = TraceCircleCreate(&centre, radius, &xAxis, &normal, &made);
      }
    }
    // Arcs are tried only when no circle was made, so with both flags set a trace still gives at
    // most one result.
    if (rc == ERR_OK && made == nullptr && t != nullptr && (flags & TRACE_RECOGNIZE_ARCS) != 0) {
      double radius = 0.0;
      Vec3_t centre{}, start{}, middle{}, end{};
      if (TraceIsArc(t)) {
        rc = TraceCopy(t, &made);
      } else if (TraceAsArc(t, &radius, &centre, &start, &middle, &end)) {
        rc = TraceArcCreate(&start, &middle, &end, &made);
      }
    }
    if (rc == ERR_OK && made != nullptr) {
      rc = TraceListAppend(made, &result.l);
      if (rc == ERR_OK) made = nullptr;
    }
    RingDestroy(&made);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  *out = result.Release();
  return ERR_OK;
}

int TraceListsDiffer(double tolerance, const TraceListNode_t* a, const TraceListNode_t* b) {
  // Two null lists are equal; a null list differs from any other.
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  if (BsListCount(a) != BsListCount(b)) return 1;
  const TraceListNode_t* na = a;
  const TraceListNode_t* nb = b;
  do {
    const Trace_t* ta = na->trace;
    const Trace_t* tb = nb->trace;
    // A missing trace counts as a difference even when it is missing on both sides, so a list with
    // such a node differs even from itself.
    if (ta == nullptr || tb == nullptr) return 1;
    if (RingCount(ta) != RingCount(tb)) return 1;
    const RingNode_t* va = ta->nodes;
    const RingNode_t* vb = tb->nodes;
    // Vertices are paired in ring order from each trace's first one, so the same loop started
    // elsewhere or run backwards differs. Only positions are compared, not what the segments are.
    for (int i = 0; i < RingCount(ta); ++i) {
      const TraceVertex_t* x = TraceNodeVertex(va);
      const TraceVertex_t* y = TraceNodeVertex(vb);
      const double dx = x->x - y->x, dy = x->y - y->y, dz = x->z - y->z;
      // A distance equal to the tolerance passes: offsets of 3, 4 and 0 give 5, accepted at a
      // tolerance of 5 and refused at 4.9.
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > tolerance) return 1;
      va = RingNodeNext(va);
      vb = RingNodeNext(vb);
    }
    // The node counts are equal, so both walks come round together and testing one of them is
    // enough.
    na = TraceListNext(na);
    nb = TraceListNext(nb);
  } while (na != a);
  return 0;
}

ErrorKind TraceListMakeRegions(uint32_t flags, double thinning, const TraceListNode_t* list, TraceListNode_t** out) {
  if (list == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  // The chord tolerance serves twice: as the least loop size when self-crossings are resolved and
  // as the gap closed before chaining.
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box{};
  rc = TraceListBox(list, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  OwnedList result;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      rc = RegionsOfTrace(flags, thinning, chord, box, n->trace, &result.l);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  if (result.l != nullptr) {
    // This second chaining works across traces, so curves that were open on their own can form one
    // region together.
    rc = TraceGraphChain(kChainWeld, kChainRightMost, &result.l);
    bool open = false;
    if (rc == ERR_OK) rc = CloseOrChain(chord, &result.l, &open);
    // Runs only if the step before met an open trace. A remaining gap of 0.0008 is closed; one of
    // 0.002 fails with ERR_REGION_OPEN, or stays open when TRACE_REGIONS_ACCEPT_OPEN is set.
    if (rc == ERR_OK && open) rc = CloseSmallGaps((flags & TRACE_REGIONS_ACCEPT_OPEN) == 0, result.l);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = result.Release();
  return ERR_OK;
}
