/*
 * Cuts turning shapes against each other and puts the wanted pieces together again, as closed
 * regions, trimmed curves or a profile with curves spliced in. The operations work on copies or
 * borrowed traces: they split them where they cross, then choose pieces by the containment of
 * their half-length point or, for stock minus part, by the direction of the loops they form. Both
 * region operations end in ChainRegions, which turns loose pieces into loops. Those that replace a
 * caller's list or profile do so after the last step that can fail, so an error leaves it as it
 * was.
 */
#include "turning/TurnRegions.h"

#include <cmath>
#include <utility>

#include "base/array.h"
#include "base/ring.h"
#include "base/tol.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSplit.h"
#include "trace/traceAppend.h"
#include "turning/TurnAxes.h"
#include "turning/TurnProfile.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnRegions";

// Chaining prefers the left-most or the right-most continuation.
constexpr int32_t kChainLeftMost = 1;
constexpr int32_t kChainRightMost = 0;

// A one-node list that borrows a trace the kernel only reads (its crossing
// records hold writable pointers); the trace is handed back, not freed.
struct BorrowedList {
  TraceListNode_t* list = nullptr;
  BorrowedList() = default;
  BorrowedList(const BorrowedList&) = delete;
  BorrowedList& operator=(const BorrowedList&) = delete;
  ErrorKind Create(const Trace_t* trace) { return TraceListAppend(const_cast<Trace_t*>(trace), &list); }
  ~BorrowedList() {
    // Emptying the node first lets TraceFreeList drop the node without reaching the borrowed
    // trace.
    if (list != nullptr) list->trace = nullptr;
    TraceFreeList(&list);
  }
};

// The containment of the trace's half-length point in the closed trace.
ErrorKind MiddleState(const Trace_t* piece, const Trace_t* closed, int32_t* state) {
  // The ends of a piece cut at a crossing lie on the other boundary and would tell nothing; a
  // point half-way along lies clear of both cuts.
  const Vec3_t m = TurnHalfLengthPoint(piece);
  return TraceContainsPoint(&m, closed, state);
}

// Makes the trace run counter-clockwise (wanted 1) or clockwise (-1).
ErrorKind Orient(int32_t wanted, Trace_t* trace) {
  int32_t o = 0;
  const ErrorKind rc = TraceOrientation(trace, &o);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only the exact opposite is reversed; a trace whose orientation is neither 1 nor -1 stays as it
  // is.
  if (o == -wanted) RingReverse(trace);
  return ERR_OK;
}

// The pieces chained into loops with left-most turns, and of these the
// counter-clockwise ones of area above the square of the chord tolerance.
ErrorKind ChainRegions(double chord, TraceListNode_t** pieces) {
  // Degenerate pieces go before the chaining so that they cannot take part in a loop, and a list
  // emptied by this is not chained at all. The area limit follows the tolerance: a chord of 0.01
  // drops loops up to 0.0001.
  ErrorKind rc = TraceListDropDegenerate(pieces);
  if (rc == ERR_OK && *pieces != nullptr) rc = TraceGraphChain(kTurnChainGap, kChainLeftMost, pieces);
  if (rc == ERR_OK) rc = TraceListFilterArea(chord * chord, nullptr, pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kept;
  ErrorKind orientationRc = ERR_OK;
  // The test can only answer yes or no, so a failed orientation is noted outside it and the piece
  // refused; the error is raised once the walk is over, and the owner then frees the loops kept so
  // far.
  TurnKeepPieces(pieces, &kept.list, [&](const Trace_t* loop) {
    int32_t o = 0;
    const ErrorKind r = TraceOrientation(loop, &o);
    if (r != ERR_OK) orientationRc = r;
    return r == ERR_OK && o != -1;
  });
  if (orientationRc != ERR_OK) return ErrorFail(orientationRc, kSrc);
  *pieces = kept.Release();
  return ERR_OK;
}

// Clears the old mark before setting the new one; the other flags, such as arc and break, are
// kept.
void SetMark(int32_t mark, TraceVertex_t* v) { v->flags = (v->flags & ~kTurnMarkBits) | mark; }

// The part's pieces made to tell their segments from the stock's by their
// marks alone: a piece's ends lie on both boundaries and take the stock's
// mark, so that a segment lies on the stock exactly when all its vertices
// carry the stock's mark; a part piece of one straight segment, whose ends
// both lie on the stock, gets a vertex of the part's mark half-way.
ErrorKind MarkPartPieceEnds(TraceListNode_t* pieces) {
  if (pieces == nullptr) return ERR_OK;
  TraceListNode_t* n = pieces;
  do {
    Trace_t* t = n->trace;
    // The first vertex tells whose piece this is, as the whole trace was marked before the split.
    // Stock pieces and pieces of a single vertex need no change.
    if (t != nullptr && t->nodes != nullptr && (TraceFirstVertex(t)->flags & kTurnMarkBits) == kTurnMarkPart &&
        RingNodeNext(t->nodes) != t->nodes) {
      RingNode_t* lastNode = RingLastNode(t);
      // Two vertices with no arc on the second make one straight segment; the arc flag sits on the
      // vertex where the segment ends.
      const bool oneLine = RingNodeNext(t->nodes) == lastNode && !TraceVertexIsArc(TraceNodeVertex(lastNode));
      if (oneLine) {
        TraceVertex_t a{}, b{};
        TraceVertexLoad(t, t->nodes, &a);
        TraceVertexLoad(t, lastNode, &b);
        // For a piece from (0,10) to (4,10) the new vertex is (2,10), and the marks read stock,
        // part, stock. Without it both vertices would carry the stock's mark and the segment would
        // pass for one of the stock.
        TraceVertex_t m = a;
        m.x = (a.x + b.x) / 2.0;
        m.y = (a.y + b.y) / 2.0;
        m.z = (a.z + b.z) / 2.0;
        // The copy of the first vertex may bring along its arc or break flag, which would bend or
        // interrupt the straight line.
        m.flags &= ~(TRACE_VF_ARC | TRACE_VF_BREAK);
        SetMark(kTurnMarkPart, &m);
        SetMark(kTurnMarkStock, &a);
        SetMark(kTurnMarkStock, &b);
        TraceOwner split;
        ErrorKind rc = TraceCreateLike(t, &split.trace);
        // Adding the vertices in the order a, m, b keeps the direction of the piece, which the
        // chaining relies on.
        if (rc == ERR_OK) rc = TraceAddVertex(split.trace, &a);
        if (rc == ERR_OK) rc = TraceAddVertex(split.trace, &m);
        if (rc == ERR_OK) rc = TraceAddVertex(split.trace, &b);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        RingDestroy(&n->trace);
        n->trace = split.Release();
      } else {
        SetMark(kTurnMarkStock, TraceNodeVertex(t->nodes));
        SetMark(kTurnMarkStock, TraceNodeVertex(lastNode));
      }
    }
    n = TraceListNext(n);
  } while (n != pieces);
  return ERR_OK;
}

}  // namespace

// ---- Stock minus part --------------------------------------------------------

ErrorKind TurnMachiningRegions(const Trace_t* stock, const Trace_t* part, TraceListNode_t** out) {
  // Marks and directions are set on whole traces before the split, so that each piece inherits
  // them. The old content of *out is freed only when the new regions are complete.
  if (stock == nullptr || part == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (TurnTraceIsFinite(stock) == 0 || TurnTraceIsFinite(part) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceOwner s, p;
  rc = TraceCopy(stock, &s.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetVertexFlags(kTurnMarkStock, s.trace);
  rc = TurnExtendToAxes(part, &p.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TraceIsClosedXY(p.trace) == 0) {
    rc = TurnCloseProfile(1, 1, &p.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Marking waits until the part is extended and closed, so that the vertices added by these steps
  // carry the part's mark too.
  TraceSetVertexFlags(kTurnMarkPart, p.trace);

  TurnCrossings crossings;
  rc = crossings.Create();
  if (rc == ERR_OK) rc = TraceIntersect(s.trace, p.trace, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The crossings serve only this count; the split further down finds its own, after Orient may
  // have reversed the traces.
  if (ArrayCount(crossings.a) == 0) return ErrorFail(TURN_ERR_NOTHING, kSrc);

  // The stock counter-clockwise and the part clockwise: the loops of
  // left-most turns then bound the stock's material outside the part.
  rc = Orient(1, s.trace);
  if (rc == ERR_OK) rc = Orient(-1, p.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner pieces;
  rc = TraceListAppend(s.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The list now owns the trace, so the single owner has to let go before any later return.
  s.Release();
  rc = TraceListAppend(p.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  p.Release();
  rc = TraceListSplitAtCrossings(&pieces.list);
  if (rc == ERR_OK) rc = MarkPartPieceEnds(pieces.list);
  // With these directions the stock outside the part lies to the left of both kinds of pieces and
  // gives counter-clockwise loops. Where the part reaches past the stock, the loop has its inside
  // on the right, runs clockwise and is dropped here.
  if (rc == ERR_OK) rc = ChainRegions(chord, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFreeList(out);
  *out = pieces.Release();
  return ERR_OK;
}

ErrorKind TurnIntersectRegion(const Trace_t* region, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Without a region there is nothing to cut with, and an empty list has nothing to keep; both
  // leave the list as it is and succeed.
  if (region == nullptr || *list == nullptr) return ERR_OK;
  if (TurnTraceIsFinite(region) == 0 || TurnListIsFinite(*list) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  ErrorKind rc = TurnChordTolerance(&chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Both sides are cut as copies, because the tests below still need the whole region and the
  // caller's whole traces.
  TraceListOwner r, l;
  rc = TurnAppendCopy(region, &r.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetVertexFlags(kTurnMarkStock, r.list->trace);
  rc = Orient(1, r.list->trace);
  if (rc == ERR_OK) rc = TraceListCopy(*list, &l.list);
  // Takes both handles, as each list is cut where the other one crosses it.
  if (rc == ERR_OK) rc = TraceListSplitByList(&r.list, &l.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  ErrorKind testRc = ERR_OK;
  // A piece of the region stays when it lies inside a closed trace of the
  // caller's list; a piece of the list when it lies inside the region.
  TraceListOwner kept;
  TurnKeepPieces(&r.list, &kept.list, [&](const Trace_t* piece) {
    // Walks the caller's uncut list, not the copy, whose traces may now be open pieces that
    // contain nothing. The first closed trace holding the middle is enough to keep the piece.
    const TraceListNode_t* n = *list;
    do {
      int32_t state = 0;
      if (n->trace != nullptr && TraceIsClosedXY(n->trace) != 0) {
        const ErrorKind t = MiddleState(piece, n->trace, &state);
        if (t != ERR_OK) testRc = t;
        // A middle on the boundary counts as inside here, unlike in TurnListRemoveInside, where it
        // removes the piece.
        if (t == ERR_OK && state != TRACE_NEST_OUTSIDE) return true;
      }
      n = TraceListNext(n);
    } while (n != *list);
    return false;
  });
  TurnKeepPieces(&l.list, &kept.list, [&](const Trace_t* piece) {
    int32_t state = 0;
    const ErrorKind t = MiddleState(piece, region, &state);
    if (t != ERR_OK) testRc = t;
    return t == ERR_OK && state != TRACE_NEST_OUTSIDE;
  });
  if (testRc != ERR_OK) return ErrorFail(testRc, kSrc);
  rc = ChainRegions(chord, &kept.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The predicates read *list up to this point, so it can be freed only now. Without a common
  // region *list becomes null.
  TraceFreeList(list);
  *list = kept.Release();
  return ERR_OK;
}

// ---- Curves against a profile ------------------------------------------------

ErrorKind TurnListRemoveInside(const Trace_t* closed, TraceListNode_t** list) {
  // Nothing to cut with or nothing to cut is a success that leaves the list alone.
  if (closed == nullptr || list == nullptr || *list == nullptr) return ERR_OK;
  BorrowedList cutter;
  TraceListOwner pieces, kept;
  ErrorKind rc = cutter.Create(closed);
  if (rc == ERR_OK) rc = TraceListCopy(*list, &pieces.list);
  // The cutter goes in as a plain list and only the pieces by handle, so the borrowed trace is not
  // replaced by its parts and can serve the containment test below.
  if (rc == ERR_OK) rc = TraceListSplitByListTagged(cutter.list, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ErrorKind testRc = ERR_OK;
  // For a line at y = 1 from x = 0 to 10 and a closed square from (4,0) to (6,2), the pieces have
  // their middles at x = 2, 5 and 8; the middle one is dropped and the other two stay separate
  // traces.
  TurnKeepPieces(&pieces.list, &kept.list, [&](const Trace_t* piece) {
    int32_t state = 0;
    const ErrorKind t = MiddleState(piece, closed, &state);
    if (t != ERR_OK) testRc = t;
    return t == ERR_OK && state == TRACE_NEST_OUTSIDE;
  });
  if (testRc != ERR_OK) return ErrorFail(testRc, kSrc);
  TraceFreeList(list);
  *list = kept.Release();
  return ERR_OK;
}

ErrorKind TurnTraceEntersProfile(const Trace_t* profile, const Trace_t* trace, int32_t* enters) {
  if (profile == nullptr || trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (enters == nullptr || profile->nodes == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *enters = 0;
  // Copies are needed because the crossings want writable traces and the profile's copy is later
  // moved into the loop.
  TraceOwner p, t;
  ErrorKind rc = TraceCopy(profile, &p.trace);
  if (rc == ERR_OK) rc = TraceCopy(trace, &t.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TurnCrossings crossings;
  rc = crossings.Create();
  if (rc == ERR_OK) rc = TraceIntersect(t.trace, p.trace, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Without a crossing the answer stays 0 and no containment is tested.
  if (ArrayCount(crossings.a) == 0) return ERR_OK;
  TraceListOwner pieces;
  rc = TraceSplitAtCrossings(crossings.a, t.trace, &pieces.list);
  if (rc == ERR_OK) rc = TraceListDropDegenerate(&pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // The profile closed through the origin by both segments, in the order
  // its orientation walks them.
  int32_t o = 0;
  rc = TraceOrientation(p.trace, &o);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t origin{0.0, 0.0, 0.0};
  // The end points are taken as values before the list takes over the profile's copy, since p is
  // empty after its Release.
  const Vec3_t f = TraceVertexPos(TraceFirstVertex(p.trace)), l = TraceVertexPos(TraceLastVertex(p.trace));
  TraceListOwner loop;
  rc = TraceListAppend(p.trace, &loop.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  p.Release();
  // For a profile from (0,5) to (20,0), which runs clockwise, the segments are (0,0) to (0,5) and
  // (20,0) to (0,0), so the three traces follow one another head to tail. The other case holds the
  // same segments in exchanged order.
  const std::pair<Vec3_t, Vec3_t> clockwise[2] = {{origin, f}, {l, origin}};
  const std::pair<Vec3_t, Vec3_t> otherwise[2] = {{l, origin}, {origin, f}};
  for (const auto& [a, b] : o == -1 ? clockwise : otherwise) {
    TraceOwner segment;
    rc = TurnLineTrace(a, b, &segment.trace);
    if (rc == ERR_OK) rc = TraceListAppend(segment.trace, &loop.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    segment.Release();
  }
  rc = TraceListDropDegenerate(&loop.list);
  if (rc == ERR_OK && loop.list != nullptr) rc = TraceGraphChain(kTurnChainGap, kChainRightMost, &loop.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The containment test needs one closed curve; a list with a second node means the chaining left
  // a gap or several loops.
  if (loop.list == nullptr || TraceListNext(loop.list) != loop.list) return ErrorFail(ERR_FAILED, kSrc);

  if (pieces.list == nullptr) return ERR_OK;
  const TraceListNode_t* n = pieces.list;
  do {
    int32_t state = 0;
    rc = MiddleState(n->trace, loop.list->trace, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *enters = state;
    // The caller gets a containment state, not a plain yes or no. The first piece inside ends the
    // search; if there is none, the state of the last piece remains.
    if (state == TRACE_NEST_INSIDE) return ERR_OK;
    n = TraceListNext(n);
  } while (n != pieces.list);
  return ERR_OK;
}

namespace {

// Where a curve end meets the closed profile: straight down from the face,
// along the axis from the axis, else at the nearest point. false when a ray
// meets nothing.
bool MeetingPosition(const Vec3_t& end, Trace_t* profile, TracePosition_t* at) {
  Vec3_t hit{0.0, 0.0, 0.0};
  // The distance starts at the far limit and a hit lowers it, so a value still at the limit means
  // the ray met nothing.
  double distance = kTraceFarDistance, param = 0.0;
  RingNode_t *startNode = nullptr, *nextNode = nullptr;
  if (std::fabs(end.x) <= kTolZero || std::fabs(end.y) <= kTolZero) {
    const Vec3_t down{0.0, -1.0, 0.0}, along{-1.0, 0.0, 0.0};
    // The face is tested first, so an end at the origin looks down and not along the axis. An end
    // at (0,8) over a profile that meets the face at y = 5 lands on (0,5).
    const Vec3_t& direction = std::fabs(end.x) <= kTolZero ? down : along;
    TraceRayHit(&end, &direction, profile, &hit, &distance, &param, nullptr, nullptr, &startNode, &nextNode);
    if (distance >= kTraceFarDistance || startNode == nullptr) return false;
  } else {
    TraceNearestPointXY(&end, profile, &hit, &distance, &param, nullptr, nullptr, &startNode, &nextNode);
    if (startNode == nullptr) return false;
  }
  *at = TurnPositionAt(profile, startNode, hit, param);
  return true;
}

// The curve spliced into the profile between its meeting points; the profile
// is left as it is when the cut does not give three pieces or a ray misses.
ErrorKind SpliceOne(const Trace_t* curve, Trace_t** profile) {
  // The positions refer to the profile as it stands now; an earlier splice may have replaced it,
  // so they cannot be worked out ahead for several curves.
  TracePosition_t start{}, end{};
  if (!MeetingPosition(TraceVertexPos(TraceFirstVertex(curve)), *profile, &start) ||
      !MeetingPosition(TraceVertexPos(TraceLastVertex(curve)), *profile, &end)) {
    return ERR_OK;
  }
  TraceOwner w;
  ErrorKind rc = TraceCopy(curve, &w.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The curve has to run the same way as the profile, or its ends would meet the wrong pieces when
  // appended.
  if (TracePositionCompare(&start, &end) > 0) RingReverse(w.trace);
  Array_t* positions = nullptr;
  rc = ArrayCreate(sizeof(TracePosition_t), 2, 2, &positions);
  if (rc == ERR_OK) rc = ArrayAdd(&start, positions);
  if (rc == ERR_OK) rc = ArrayAdd(&end, positions);
  TraceListOwner pieces;
  if (rc == ERR_OK) rc = TraceSplitAtPositions(0, positions, *profile, &pieces.list);
  ArrayFree(positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ERR_OK;
  TraceListNode_t* second = TraceListNext(pieces.list);
  TraceListNode_t* third = TraceListNext(second);
  // Passes exactly three pieces: with one, second is the first node again; with two, third is the
  // first node and its successor is second; with four, the successor of third is the fourth.
  if (second == pieces.list || TraceListNext(third) != pieces.list) return ERR_OK;
  // The first piece changes owner, and the emptied node keeps the list from freeing it as well.
  TraceOwner joined(pieces.list->trace);
  pieces.list->trace = nullptr;
  // The result is first piece, curve, third piece. The second piece, the stretch of profile under
  // the curve, stays in the list and is freed with it.
  rc = TraceAppend(&w.trace, &joined.trace);
  if (rc == ERR_OK) rc = TraceAppend(&third->trace, &joined.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(profile);
  *profile = joined.Release();
  return ERR_OK;
}

}  // namespace

ErrorKind TurnSpliceCurves(const TraceListNode_t* curves, Trace_t** profile) {
  if (profile == nullptr || *profile == nullptr || curves == nullptr) return ERR_OK;
  if (TurnTraceIsFinite(*profile) == 0 || TurnListIsFinite(curves) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceOwner c;
  TraceListOwner k;
  ErrorKind rc = TraceCopy(*profile, &c.trace);
  if (rc == ERR_OK) rc = TraceListCopy(curves, &k.list);
  // Clipping comes first so that ends cut at the face or the axis lie on it, which is how
  // MeetingPosition picks its ray.
  if (rc == ERR_OK) rc = TurnClipListToQuadrant(&k.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (k.list == nullptr) return ERR_OK;
  {
    // The inner block ends the borrowing before SpliceOne replaces c.trace, so no list is left
    // pointing at a freed trace.
    BorrowedList cutter;
    rc = cutter.Create(c.trace);
    if (rc == ERR_OK) rc = TraceListSplitByListTagged(cutter.list, &k.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceListOwner outside;
  ErrorKind testRc = ERR_OK;
  // All pieces are judged against the profile before the first splice. Those inside it or running
  // along it would add nothing and are dropped.
  TurnKeepPieces(&k.list, &outside.list, [&](const Trace_t* piece) {
    int32_t state = 0;
    const ErrorKind t = MiddleState(piece, c.trace, &state);
    if (t != ERR_OK) testRc = t;
    return t == ERR_OK && state == TRACE_NEST_OUTSIDE;
  });
  if (testRc != ERR_OK) return ErrorFail(testRc, kSrc);
  if (outside.list != nullptr) {
    const TraceListNode_t* n = outside.list;
    do {
      // Each splice works on the result of the one before, so the order of the curves can matter.
      // A curve that finds no place is passed over without an error.
      rc = SpliceOne(n->trace, &c.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      n = TraceListNext(n);
    } while (n != outside.list);
  }
  RingDestroy(profile);
  *profile = c.Release();
  return ERR_OK;
}

// The checked entry to TurnAppendCopy: a missing trace is ERR_EMPTY, a missing list handle
// ERR_BAD_ARG, and the trace is tested first when both are null.
ErrorKind TurnListAppendCopy(const Trace_t* trace, TraceListNode_t** list) {
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = TurnAppendCopy(trace, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
