/*
 * Builds the closed regions and helper lines that turning passes work from, and measures heights
 * and clearances in the turning plane. The region builders share one path: draw closing lines or a
 * rectangle, cut the traces where they cross, chain the pieces into loops and pick the wanted
 * loop. The side (outside, inside or face) decides which axis is measured and in which direction.
 * Traces are copied before they are cut, and owner objects free the temporaries on early returns,
 * so a result must be detached from its owner before it is handed out. Nothing is kept between
 * calls.
 */
#include "turning/TurnStock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceGraphJoin.h"
#include "trace/traceListUtil.h"
#include "trace/traceCrossings.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceSplit.h"
#include "turning/TurnAxes.h"
#include "turning/TurnFinish.h"
#include "turning/TurnRegions.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnStock";

// Contact of a trace with the region closer than this counts as touching.
constexpr double kTouch = 1e-14;
// The stock's box is grown by this before the profile is closed to it; the
// inside closing lines reach this far below it; region pieces meet within
// kStockJoin, and loops of no more area than kStockMinArea are dropped.
constexpr double kStockGrowth = 1e-14;
constexpr double kBelowAxis = 1e-6;
constexpr double kStockJoin = 1e-6;
constexpr double kStockMinArea = 1e-6;
// Profile pieces that do not join within kStockJoin are joined within this.
constexpr double kProfileJoinWide = 1e-4;
// The least length tolerance the profile region accepts.
constexpr double kProfileRegionTolerance = 1e-6;


// Callers rely on this test before their if/else chains, where the last branch takes whatever is
// neither outside nor inside to be the face.
bool KnownSide(int32_t side) {
  return side == TURN_SIDE_OUTSIDE || side == TURN_SIDE_INSIDE || side == TURN_SIDE_FACE;
}

// Copies an open profile and carries both ends to a common level beyond the profile's ends and the
// box. With close the path goes on from one carried end to the other and back to the start;
// without it the ends stay open. An unknown side adds no carried points: the copy comes back as it
// is, or closed by one straight segment. The handle is overwritten, not released, so it should not
// own a trace on entry.
ErrorKind Carry(bool close, int32_t side, double distance, const Trace_t* profile, const Box_t* box, Trace_t** out) {
  if (profile == nullptr || box == nullptr || out == nullptr || profile->nodes == nullptr ||
      TraceIsClosedXY(profile) != 0 || !std::isfinite(distance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TraceOwner copy;
  ErrorKind rc = TraceCopy(profile, &copy.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Both ends are read before any point is added, because afterwards the first and last vertices
  // of the copy are the carried ones.
  const Vec3_t s = TraceVertexPos(TraceFirstVertex(copy.trace)), e = TraceVertexPos(TraceLastVertex(copy.trace));
  const double d = 2.0 * distance;
  double h = 0.0;
  // Twice the distance is added. With ends at y 3 and 5, a box top of 10 and a distance of 2, the
  // outside level is 10 + 4 = 14. Inside, the 0 in the minimum puts the level below the axis
  // whenever the distance is positive: here 0 - 4 = -4.
  if (side == TURN_SIDE_OUTSIDE) h = std::max({s.y, e.y, box->max[1]}) + d;
  if (side == TURN_SIDE_INSIDE) h = std::min({s.y, e.y, box->max[1], 0.0}) - d;
  if (side == TURN_SIDE_FACE) h = std::max({s.x, e.x, box->max[0]}) + d;
  // The ends carried out: across x = h on the face, across y = h otherwise.
  const bool face = side == TURN_SIDE_FACE;
  const Vec3_t sOut = face ? Vec3_t{h, s.y, s.z} : Vec3_t{s.x, h, s.z};
  const Vec3_t eOut = face ? Vec3_t{h, e.y, e.z} : Vec3_t{e.x, h, e.z};
  if (!close) {
    if (KnownSide(side)) {
      rc = TurnPrependPoint(sOut.x, sOut.y, sOut.z, copy.trace);
      if (rc == ERR_OK) rc = TurnAppendPoint(eOut.x, eOut.y, eOut.z, copy.trace);
    }
  } else {
    if (KnownSide(side)) {
      // The order matters: the path leaves the profile's end, so the end's carried point comes
      // first, then the start's, and the start itself closes the loop. Swapping the two would make
      // the closing lines cross.
      rc = TurnAppendPoint(eOut.x, eOut.y, eOut.z, copy.trace);
      if (rc == ERR_OK) rc = TurnAppendPoint(sOut.x, sOut.y, sOut.z, copy.trace);
    }
    if (rc == ERR_OK) rc = TurnAppendPoint(s.x, s.y, s.z, copy.trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = copy.Release();
  return ERR_OK;
}

// The smallest y above 0 of the vertices of the list's traces, +DBL_MAX
// when there is none.
ErrorKind LowestRadiusOfList(const TraceListNode_t* list, double* out) {
  *out = DBL_MAX;
  // The list is a ring, so the walk ends on coming back to the first node. It must not be null,
  // since the first node is read before any test.
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      double lowest = DBL_MAX;
      const ErrorKind rc = TurnLowestRadius(n->trace, &lowest);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *out = std::min(*out, lowest);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

}  // namespace

namespace {

// Copies of the traces split at their crossings, cleared of degenerate
// pieces and chained with left-most turns within 1e-6.
ErrorKind SplitAndChain(std::initializer_list<const Trace_t*> traces, TraceListNode_t** out) {
  TraceListOwner list;
  ErrorKind rc = ERR_OK;
  // Copies go into the list, so the cutting below leaves the callers' traces whole.
  for (const Trace_t* t : traces) {
    if (rc == ERR_OK) rc = TurnAppendCopy(t, &list.list);
  }
  if (rc == ERR_OK) rc = TraceListSplitAtCrossings(&list.list);
  // The list is tested again before each further step because it may be empty by then; an empty
  // result is returned as a null list with ERR_OK, and callers have to test for it.
  if (rc == ERR_OK && list.list != nullptr) rc = TraceListDropDegenerate(&list.list);
  if (rc == ERR_OK && list.list != nullptr) rc = TraceGraphChain(kStockJoin, 1, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = list.Release();
  return ERR_OK;
}

}  // namespace

// Finds the stock to be removed on one side of the profile. The profile is lengthened by closing
// lines to the stock's box, the box rectangle is cut by that fence and its largest loop taken, and
// this loop is then cut against the real stock outline. Exactly one region must remain, otherwise
// ERR_FAILED is returned and *out keeps its old list.
ErrorKind TurnStockRegion(int32_t closeMode, const void* /*unused2*/, const MopTurnParams_t* params,
                          const Trace_t* profile, const Trace_t* stock, TraceListNode_t** out) {
  if (params == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A missing or empty profile or stock is not an error: *out is left as it was, so the caller
  // cannot tell this case from the return code.
  if (profile == nullptr || stock == nullptr || profile->nodes == nullptr || stock->nodes == nullptr) return ERR_OK;
  const int32_t side = params->side;
  if (!KnownSide(side)) return ErrorFail(ERR_EMPTY, kSrc);
  TraceOwner p, s;
  ErrorKind rc = TraceCopy(profile, &p.trace);
  if (rc == ERR_OK) rc = TraceCopy(stock, &s.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t b, k;
  TraceBox(p.trace, &b);
  TraceBox(s.trace, &k);
  BoxGrowBy(&k, kStockGrowth);
  Vec3_t start = TraceVertexPos(TraceFirstVertex(p.trace)), end = TraceVertexPos(TraceLastVertex(p.trace));
  // Gives the profile a fixed direction, so that head and tail below attach to known ends: from
  // large x to small x outside, from small x to large x inside, and from small y to large y on the
  // face.
  const bool reverse = side == TURN_SIDE_OUTSIDE ? start.x < end.x
                       : side == TURN_SIDE_INSIDE ? start.x > end.x
                                                  : start.y > end.y;
  if (reverse) {
    RingReverse(p.trace);
    // The two points were read before the reversal, so they are swapped to match the trace again.
    std::swap(start, end);
  }
  // The closing lines before (head) and after (tail) the profile.
  std::vector<Vec3_t> head, tail;
  if (side == TURN_SIDE_OUTSIDE) {
    // A closing line is drawn only where the profile stops short of the box; past the box the
    // profile crosses the rectangle by itself. Take an outside profile from (50, 20) to (5, 30) in
    // a stock box of x 0 to 60 and y 0 to 40, growth left aside: the tail goes from (5, 30) up to
    // (5, 40).
    if (b.min[0] >= k.min[0]) tail = {{b.min[0], end.y, 0.0}, {b.min[0], k.max[1], 0.0}};
    if (k.max[0] >= b.max[0]) {
      // closeMode chooses how the region is closed at this end. With the same numbers, 0 leads to
      // the right edge at (60, 20) and any other value to the top edge at (50, 40).
      head = {{b.max[0], start.y, 0.0},
              closeMode == 0 ? Vec3_t{k.max[0], start.y, 0.0} : Vec3_t{b.max[0], k.max[1], 0.0}};
    }
  } else if (side == TURN_SIDE_INSIDE) {
    // The lines run kBelowAxis past the lower edge, so they cross it instead of ending on it,
    // where rounding could lose the meeting point.
    if (b.min[0] >= k.min[0]) tail = {{end.x, b.max[1], 0.0}, {end.x, k.min[1] - kBelowAxis, 0.0}};
    if (k.max[0] >= b.max[0]) head = {{start.x, b.max[1], 0.0}, {start.x, k.min[1] - kBelowAxis, 0.0}};
  } else {
    if (b.min[1] >= k.min[1]) head = {start, {k.max[0], start.y, 0.0}};
    if (k.max[1] >= b.max[1]) {
      // On the face closeMode has the same role at the end of the profile: 0 goes up to the top
      // edge, any other value goes across to the right edge.
      tail = {end, closeMode == 0 ? Vec3_t{end.x, k.max[1], 0.0} : Vec3_t{k.max[0], end.y, 0.0}};
    }
  }
  TraceOwner fence, rectangle;
  rc = TraceCreateLike(p.trace, &fence.trace);
  for (const Vec3_t& v : head) {
    if (rc == ERR_OK) rc = TurnAppendPoint(v.x, v.y, v.z, fence.trace);
  }
  // The walk has to stop by hand after the last vertex, since the nodes form a ring and the loop
  // condition only watches for a failure.
  for (RingNode_t* n = p.trace->nodes; rc == ERR_OK;) {
    rc = TraceAddVertex(fence.trace, TraceNodeVertex(n));
    n = RingNodeNext(n);
    if (n == p.trace->nodes) break;
  }
  for (const Vec3_t& v : tail) {
    if (rc == ERR_OK) rc = TurnAppendPoint(v.x, v.y, v.z, fence.trace);
  }
  // Head and tail often repeat an end of the profile, as the face case does by starting with start
  // or end itself, and these repeats would leave segments without length. The call takes the
  // handle, hence the null test on the fence below.
  if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&fence.trace);
  if (rc == ERR_OK) rc = TraceCreate(&rectangle.trace);
  // The first corner is given again at the end to close the rectangle, which runs
  // counter-clockwise.
  for (const Vec3_t& v : {Vec3_t{k.min[0], k.min[1], 0.0}, Vec3_t{k.max[0], k.min[1], 0.0},
                          Vec3_t{k.max[0], k.max[1], 0.0}, Vec3_t{k.min[0], k.max[1], 0.0},
                          Vec3_t{k.min[0], k.min[1], 0.0}}) {
    if (rc == ERR_OK) rc = TurnAppendPoint(v.x, v.y, v.z, rectangle.trace);
  }
  if (rc != ERR_OK || fence.trace == nullptr) return ErrorFail(rc != ERR_OK ? rc : ERR_FAILED, kSrc);
  TraceListOwner loops;
  TraceOwner largest;
  rc = SplitAndChain({fence.trace, rectangle.trace}, &loops.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (loops.list == nullptr || TraceListTakeLargest(&loops.list, &largest.trace) != ERR_OK) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  RingReverse(largest.trace);
  // The marks are set before the two traces are cut against each other, because afterwards a loop
  // can mix pieces of both and its origin could no longer be told.
  TraceSetVertexFlags(kTurnMarkPart, largest.trace);
  TraceSetVertexFlags(kTurnMarkStock, s.trace);
  TraceListOwner regions;
  rc = SplitAndChain({largest.trace, s.trace}, &regions.list);
  if (rc == ERR_OK && regions.list != nullptr) rc = TraceListFilterArea(kStockMinArea, nullptr, &regions.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only a choice between several loops needs the test against the stock; a single loop is
  // accepted as it is. A loop stays when its half-length point is strictly inside the stock, so
  // one whose point falls on the stock's boundary is dropped.
  if (regions.list != nullptr && TraceListNext(regions.list) != regions.list) {
    TraceListOwner inside;
    ErrorKind testRc = ERR_OK;
    TurnKeepPieces(&regions.list, &inside.list, [&](const Trace_t* loop) {
      const Vec3_t m = TurnHalfLengthPoint(loop);
      int32_t state = TRACE_NEST_OUTSIDE;
      const ErrorKind t = TraceContainsPoint(&m, s.trace, &state);
      // The filter can only answer yes or no, so a failed containment test is remembered here and
      // reported after the walk.
      if (t != ERR_OK) testRc = t;
      return t == ERR_OK && state == TRACE_NEST_INSIDE;
    });
    if (testRc != ERR_OK) return ErrorFail(testRc, kSrc);
    regions.list = inside.Release();
  }
  if (regions.list == nullptr || TraceListNext(regions.list) != regions.list) return ErrorFail(ERR_FAILED, kSrc);
  // The old list is released only now, when nothing can fail any more.
  TraceFreeList(out);
  *out = regions.Release();
  return ERR_OK;
}

// Turns a list of profile pieces into one closed region reaching down to the axis. The pieces are
// joined, cut by a rectangle slightly smaller than their box, and what lies in that rectangle is
// chained; the largest loop is the region. Unless limitMode is 1, it is then cut once more at
// limitValue. A null list returns ERR_OK with *out untouched.
ErrorKind TurnProfileRegion(const MopTurnParams_t* params, const TraceListNode_t* list, Trace_t** out) {
  if (params == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (list == nullptr) return ERR_OK;
  double t1 = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_LENGTH, &t1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (t1 < kProfileRegionTolerance) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  TraceListOwner pieces;
  rc = TraceListCopy(list, &pieces.list);
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceGraphJoinList(kStockJoin, &pieces.list);
  // The wider gap is tried only when the tight join leaves more than one piece, so profiles that
  // already fit are not joined more loosely than needed.
  if (rc == ERR_OK && pieces.list != nullptr && TraceListNext(pieces.list) != pieces.list) {
    rc = TraceGraphJoinList(kProfileJoinWide, &pieces.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // Every piece counter-clockwise.
  TraceListNode_t* n = pieces.list;
  do {
    int32_t orientation = 0;
    rc = TraceOrientation(n->trace, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (orientation == -1) RingReverse(n->trace);
    n = TraceListNext(n);
  } while (n != pieces.list);
  // The rectangle of the shrunk box, from the axis up.
  Box_t box;
  rc = TraceListBox(pieces.list, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Shrinking makes the sides cut through pieces that reach the box's extremes instead of merely
  // touching them. With a tolerance of 0.01 and pieces over x 0 to 100 and y 5 to 40, the
  // rectangle spans x 0.01 to 99.99 and y 0 to 39.99; its lower side is always at 0, whatever
  // box.min[1] is.
  for (int k = 0; k < 2; ++k) {
    box.min[k] += t1;
    box.max[k] -= t1;
  }
  TraceOwner rectangle;
  rc = TraceCreate(&rectangle.trace);
  for (const Vec3_t& v : {Vec3_t{box.min[0], 0.0, 0.0}, Vec3_t{box.max[0], 0.0, 0.0},
                          Vec3_t{box.max[0], box.max[1], 0.0}, Vec3_t{box.min[0], box.max[1], 0.0},
                          Vec3_t{box.min[0], 0.0, 0.0}}) {
    if (rc == ERR_OK) rc = TurnAppendPoint(v.x, v.y, v.z, rectangle.trace);
  }
  if (rc == ERR_OK) rc = TraceListAppend(rectangle.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The list owns the rectangle once the append has succeeded. Releasing it only after the error
  // check lets the owner free it on failure and avoids freeing it twice on success.
  rectangle.Release();
  rc = TraceListSplitAtCrossings(&pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The pieces whose middle lies in the rectangle grown by 1e-6: the
  // shrunk box reaching down to the axis (the box of the pieces alone would
  // drop the rectangle's bottom and leave no loop when they stay off the
  // axis).
  Box_t keep = box;
  keep.min[1] = std::min(keep.min[1], 0.0);
  for (int k = 0; k < 2; ++k) {
    keep.min[k] -= kStockJoin;
    keep.max[k] += kStockJoin;
  }
  TraceListOwner inBox;
  ErrorKind middleRc = ERR_OK;
  TurnKeepPieces(&pieces.list, &inBox.list, [&](const Trace_t* piece) {
    Vec3_t m{0.0, 0.0, 0.0};
    const ErrorKind t = TraceMiddlePoint(piece, &m);
    if (t != ERR_OK) middleRc = t;
    return t == ERR_OK && m.x >= keep.min[0] && m.x <= keep.max[0] && m.y >= keep.min[1] && m.y <= keep.max[1];
  });
  if (middleRc != ERR_OK) return ErrorFail(middleRc, kSrc);
  if (inBox.list != nullptr) rc = TraceListDropDegenerate(&inBox.list);
  // The chaining gap is the length tolerance that also set the inset, not kStockJoin; the check at
  // the top guarantees it is at least 1e-6.
  if (rc == ERR_OK && inBox.list != nullptr) rc = TraceGraphChain(t1, 1, &inBox.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner region;
  if (inBox.list == nullptr || TraceListTakeLargest(&inBox.list, &region.trace) != ERR_OK) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  // The limit line splits the region and the largest loop is kept, on whichever side of the limit
  // it lies. For a rectangular outside region from y 0 to 40 and a limit of 10, the strips are 10
  // and 30 high and the upper one stays.
  if (params->limitMode != 1 && KnownSide(params->side)) {
    Box_t r;
    TraceBox(region.trace, &r);
    const double v = params->limitValue;
    if (!std::isfinite(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
    Vec3_t a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
    if (params->side == TURN_SIDE_OUTSIDE) {
      // The line sticks out of the region's box by kStockJoin at both ends, so that it crosses the
      // boundary and does not end on it.
      a = {r.max[0] + kStockJoin, v, 0.0};
      b = {r.min[0] - kStockJoin, v, 0.0};
    } else if (params->side == TURN_SIDE_INSIDE) {
      a = {r.min[0] - kStockJoin, v, 0.0};
      b = {r.max[0] + kStockJoin, v, 0.0};
    } else {
      a = {v, r.min[1] - kStockJoin, 0.0};
      b = {v, r.max[1] + kStockJoin, 0.0};
    }
    TraceOwner line;
    rc = TurnLineTrace(a, b, &line.trace);
    TraceListOwner cut;
    if (rc == ERR_OK) rc = SplitAndChain({region.trace, line.trace}, &cut.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceOwner limited;
    if (cut.list == nullptr || TraceListTakeLargest(&cut.list, &limited.trace) != ERR_OK) {
      return ErrorFail(ERR_FAILED, kSrc);
    }
    RingDestroy(&region.trace);
    region.trace = limited.Release();
  }
  RingDestroy(out);
  *out = region.Release();
  return ERR_OK;
}

// Collects the parts of a trace strictly outside a closed region; parts inside it or along its
// boundary are dropped. An empty list with ERR_OK means nothing lies outside.
ErrorKind TurnTraceOutside(const Trace_t* region, const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The old list goes first, so it is lost even when a later step fails. The trace and region
  // passed in must therefore not belong to it.
  TraceFreeList(out);
  if (region == nullptr || trace == nullptr) return ERR_OK;
  int32_t touch = 0;
  ErrorKind rc = TracesTouchWithin(kTouch, region, trace, &touch);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kept;
  if (touch == 0) {
    // Apart from the boundary the trace lies wholly on one side of it.
    const Vec3_t m = TurnHalfLengthPoint(trace);
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceContainsPoint(&m, region, &state);
    if (rc == ERR_OK && state == TRACE_NEST_OUTSIDE) rc = TurnAppendCopy(trace, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *out = kept.Release();
    return ERR_OK;
  }
  TurnCrossings crossings;
  rc = crossings.Create();
  TraceOwner copy;
  if (rc == ERR_OK) rc = TraceCopy(trace, &copy.trace);
  if (rc == ERR_OK) rc = TraceIntersect(copy.trace, const_cast<Trace_t*>(region), crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only the copy is to be split. Clearing the region's side of each crossing keeps the split from
  // working on the region, which is const for the caller and was cast only for the intersection
  // call.
  for (int i = 0; i < ArrayCount(crossings.a); ++i) {
    static_cast<TraceCrossing_t*>(ArrayAt(crossings.a, i))->second.trace = nullptr;
  }
  TraceListOwner pieces;
  rc = TraceSplitAtCrossings(crossings.a, copy.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ErrorKind testRc = ERR_OK;
  TurnKeepPieces(&pieces.list, &kept.list, [&](const Trace_t* piece) {
    // The point halfway along the piece between its ends.
    const Vec3_t m = TurnHalfLengthPoint(piece);
    int32_t state = TRACE_NEST_OUTSIDE;
    const ErrorKind t = TraceContainsPoint(&m, region, &state);
    if (t != ERR_OK) testRc = t;
    return t == ERR_OK && state == TRACE_NEST_OUTSIDE;
  });
  if (testRc != ERR_OK) return ErrorFail(testRc, kSrc);
  // A trace that merely touches the region from outside is also cut at the contact, which leaves
  // neighbouring pieces that are both kept. Chaining within the chord tolerance can put them
  // together again.
  if (kept.list != nullptr && TraceListNext(kept.list) != kept.list) {
    double chord = 0.0;
    rc = TurnChordTolerance(&chord);
    if (rc == ERR_OK) rc = TraceListChain(chord, &kept.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = kept.Release();
  return ERR_OK;
}

// Replaces the profile by its piece on the working side of the limit: below it outside, above it
// inside, at smaller x on the face. The caller's profile is destroyed only once such a piece is
// found.
ErrorKind TurnCutAtLimit(int32_t side, double limit, Trace_t** profile) {
  if (profile == nullptr || *profile == nullptr || (*profile)->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  TraceBox(*profile, &box);
  // Only the bound on the working side is tested. For an outside profile between y 5 and 20, a
  // limit of 4 is refused, while 25 passes although it lies above the whole profile. An unknown
  // side or a NaN limit also ends in ERR_OUTSIDE_BOX.
  const bool inBox = side == TURN_SIDE_OUTSIDE  ? limit > box.min[1]
                     : side == TURN_SIDE_INSIDE ? limit < box.max[1]
                     : side == TURN_SIDE_FACE   ? limit > box.min[0]
                                                : false;
  if (!inBox) return ErrorFail(ERR_OUTSIDE_BOX, kSrc);
  const bool face = side == TURN_SIDE_FACE;
  // The line starts at 0 and runs 2 past the box, so the profile is expected at non-negative
  // coordinates; crossings on the other side of the origin are not met.
  const Vec3_t a = face ? Vec3_t{limit, 0.0, 0.0} : Vec3_t{0.0, limit, 0.0};
  const Vec3_t b = face ? Vec3_t{limit, box.max[1] + 2.0, 0.0} : Vec3_t{box.max[0] + 2.0, limit, 0.0};
  // The cut is made on a copy: the caller's profile stays when nothing is
  // kept.
  TraceOwner copy;
  TurnCrossings crossings;
  ErrorKind rc = TraceCopy(*profile, &copy.trace);
  if (rc == ERR_OK) rc = crossings.Create();
  if (rc == ERR_OK) rc = TurnCrossLine(copy.trace, a, b, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner pieces;
  rc = TraceSplitAtCrossings(crossings.a, copy.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  TraceListNode_t* n = pieces.list;
  // The first fitting piece in list order wins, even when several lie on the working side. A piece
  // whose half-length point is exactly on the limit does not count.
  do {
    const Vec3_t m = TurnHalfLengthPoint(n->trace);
    const bool working = side == TURN_SIDE_OUTSIDE ? m.y < limit : side == TURN_SIDE_INSIDE ? m.y > limit : m.x < limit;
    if (working) {
      RingDestroy(profile);
      *profile = n->trace;
      // Emptying the node hands the trace over to the caller; otherwise the list's owner would
      // free it on return.
      n->trace = nullptr;
      return ERR_OK;
    }
    n = TraceListNext(n);
  } while (n != pieces.list);
  return ErrorFail(TURN_ERR_NOTHING, kSrc);
}

// Gives the curve that limits a pass: a copy of the supplied curve when limitCurveMode is 1,
// otherwise a straight line across the reference's box, set in by limitInset. Both traces must be
// present in either mode, or *out stays untouched with ERR_OK.
ErrorKind TurnLimitLine(const void* /*unused1*/, const MopTurnParams_t* params, const Trace_t* curve,
                        const Trace_t* reference, Trace_t** out) {
  if (params == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve == nullptr || reference == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  if (params->limitCurveMode == 1) {
    TraceOwner copy;
    rc = TraceCopy(curve, &copy.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The copy exists before the old trace is destroyed, so the curve may be the very trace that
    // *out holds.
    RingDestroy(out);
    *out = copy.Release();
    return ERR_OK;
  }
  // Here an unknown side is not an error, unlike in most functions above and below: the old trace
  // is released and the call succeeds without a new line.
  if (!KnownSide(params->side)) {
    RingDestroy(out);
    return ERR_OK;
  }
  Box_t box;
  TraceBox(reference, &box);
  const double inset = params->limitInset;
  Vec3_t a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
  // With a box from y 0 to 40 and an inset of 3, the line lies at y 37 outside and at y 3 inside;
  // the face measures its inset from the largest x.
  if (params->side == TURN_SIDE_OUTSIDE) {
    a = {box.min[0], box.max[1] - inset, 0.0};
    b = {box.max[0], box.max[1] - inset, 0.0};
  } else if (params->side == TURN_SIDE_INSIDE) {
    a = {box.min[0], box.min[1] + inset, 0.0};
    b = {box.max[0], box.min[1] + inset, 0.0};
  } else {
    a = {box.max[0] - inset, box.min[1], 0.0};
    b = {box.max[0] - inset, box.max[1], 0.0};
  }
  TraceOwner line;
  rc = TurnLineTrace(a, b, &line.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(out);
  *out = line.Release();
  return ERR_OK;
}

// Makes one straight pass clear of the profile and trims it between the profile's two ends. The
// trimming must leave exactly one piece: none gives TURN_ERR_NOTHING and several give
// TURN_ERR_MANY, and in both cases *out keeps its trace.
ErrorKind TurnLimitPass(const MopTurnParams_t* params, const TTool_t* tool, const Trace_t* profile, Trace_t** out) {
  if (params == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (profile == nullptr || profile->nodes == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  const int32_t side = params->side;
  if (!KnownSide(side) || !std::isfinite(params->limitValue)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double s7 = 0.0;
  ErrorKind rc = TurnChordTolerance(&s7);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box;
  TraceBox(profile, &box);
  const Vec3_t s = TraceVertexPos(TraceFirstVertex(profile)), e = TraceVertexPos(TraceLastVertex(profile));
  const double r = TurnToolValuesOf(tool).cornerRadius;
  Vec3_t a{0.0, 0.0, 0.0}, b{0.0, 0.0, 0.0};
  if (side == TURN_SIDE_FACE) {
    const double v = std::max(params->limitValue, box.max[0]) + r;
    a = {v, 0.0, 0.0};
    b = {v, box.max[1] + s7, 0.0};
  } else {
    // The limit can move the pass away from the profile but never into it. With a profile top of
    // 40 and a corner radius of 0.8, a limit of 50 gives 50.8 outside, while a limit of 30 gives
    // 40.8. Inside, the smaller value is taken and the radius subtracted.
    const double v = side == TURN_SIDE_OUTSIDE ? std::max(params->limitValue, box.max[1]) + r
                                               : std::min(params->limitValue, box.min[1]) - r;
    a = {0.0, v, 0.0};
    // The chord tolerance added here carries the line past the box, so that there is still line to
    // trim at a profile end lying on the box's edge.
    b = {box.max[0] + s7, v, 0.0};
  }
  TraceOwner line;
  TraceListOwner pieces;
  rc = TurnLineTrace(a, b, &line.trace);
  if (rc == ERR_OK) rc = TurnTrimAcross(side, &s, &e, line.trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list == nullptr) return ErrorFail(TURN_ERR_NOTHING, kSrc);
  if (TraceListNext(pieces.list) != pieces.list) return ErrorFail(TURN_ERR_MANY, kSrc);
  RingDestroy(out);
  *out = pieces.list->trace;
  pieces.list->trace = nullptr;
  return ERR_OK;
}

// The result runs from the start's carried point through the profile to the end's carried point
// and stays open.
ErrorKind TurnExtendToHeight(int32_t side, double distance, const Trace_t* profile, const Box_t* box, Trace_t** out) {
  const ErrorKind rc = Carry(false, side, distance, profile, box, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Same levels as TurnExtendToHeight, but the carried points are joined to each other and the path
// returns to the profile's start.
ErrorKind TurnCloseToHeight(int32_t side, double distance, const Trace_t* profile, const Box_t* box, Trace_t** out) {
  const ErrorKind rc = Carry(true, side, distance, profile, box, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Samples the profile with vertical lines under the first half of the insert and returns the
// highest crossing. The lines start on the axis, so what lies below it is ignored, and 0 is the
// answer when nothing is crossed.
ErrorKind TurnHeightUnderTool(const TTool_t* tool, const Trace_t* profile, double x, double* out) {
  if (profile == nullptr || out == nullptr || profile->nodes == nullptr || !std::isfinite(x)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double length = TurnToolValuesOf(tool).insertLength;
  Box_t box;
  TraceBox(profile, &box);
  TurnCrossings crossings;
  ErrorKind rc = crossings.Create();
  Trace_t* p = const_cast<Trace_t*>(profile);
  // With x 10 and an insert length of 8 the probes stand at 10, 12 and 14. All three write to the
  // same array, and the maximum below relies on it holding the crossings of every probe.
  for (const double at : {x, x + length / 4.0, x + length / 2.0}) {
    if (rc == ERR_OK) rc = TurnCrossLine(p, {at, 0.0, 0.0}, {at, box.max[1] + 1.0, 0.0}, crossings.a);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double highest = 0.0;
  for (int i = 0; i < ArrayCount(crossings.a); ++i) {
    const TraceCrossing_t* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings.a, i));
    highest = std::max(highest, c->first.y);
  }
  *out = highest;
  return ERR_OK;
}

// Works out the clearance level for a side from that side's record: a radius outside and inside,
// an x position on the face. The mode chooses what it is measured from: part and stock together,
// the part, the stock, or a fixed value. A null part list returns ERR_OK and leaves *out as it
// was.
ErrorKind TurnClearance(const MopTurnParams_t* params, const void* /*unused2*/, const MopTurnClearancePart_t* outside,
                        const MopTurnClearancePart_t* inside, const MopTurnClearancePart_t* face,
                        const Box_t* stockBox, const TraceListNode_t* partList, const TraceListNode_t* stockList,
                        const void* /*unused9*/, double* out) {
  if (params == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (partList == nullptr) return ERR_OK;
  const int32_t side = params->side;
  const MopTurnClearancePart_t* record = side == TURN_SIDE_OUTSIDE  ? outside
                                         : side == TURN_SIDE_INSIDE ? inside
                                         : side == TURN_SIDE_FACE   ? face
                                                                    : nullptr;
  // Covers both an unknown side and a missing record for the chosen side; the records of the other
  // sides may be null.
  if (record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (partList->trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Box_t u;
  ErrorKind rc = TraceListBox(partList, &u);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Inside: the part's and the stock's smallest radius above 0.
  double e = 0.0, d = 0.0;
  if (side == TURN_SIDE_INSIDE) {
    // The inner radius is taken from the first trace of the part list alone, while the box above
    // covers the whole list.
    rc = TurnLowestRadius(partList->trace, &e);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (stockBox != nullptr && stockList != nullptr) {
      rc = LowestRadiusOfList(stockList, &d);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // DBL_MAX is the mark for a stock without any vertex above the axis, so there is no radius
      // to measure from.
      if (d == DBL_MAX) return ErrorFail(ERR_EMPTY, kSrc);
    }
  }
  double c = 0.0;
  switch (record->mode) {
    case 0: {
      // The larger offset applies to the union of both boxes. With a part top of 20, a stock top
      // of 25 and offsets of 2 and 5, the outside level is 25 + 5 = 30. Inside, the boxes are not
      // used and the level is the offset itself, 5.
      const double g = std::max(record->partOffset, record->stockOffset);
      if (stockBox != nullptr && BoxIsSet(stockBox) != 0) BoxUnion(&u, stockBox, &u);
      c = side == TURN_SIDE_OUTSIDE ? u.max[1] + g : side == TURN_SIDE_INSIDE ? g : u.max[0] + g;
      break;
    }
    case 1:
      // Inside, the offset is subtracted because clearance there means moving towards the axis: a
      // smallest radius of 10 and an offset of 2 give 8.
      c = side == TURN_SIDE_OUTSIDE  ? u.max[1] + record->partOffset
          : side == TURN_SIDE_INSIDE ? e - record->partOffset
                                     : u.max[0] + record->partOffset;
      break;
    case 2: {
      Box_t q;
      BoxInitEmpty(&q);
      if (stockList != nullptr) {
        rc = TraceListBox(stockList, &q);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      // Without a stock list, or with one whose box is not set, the part takes the stock's place,
      // still with the stock's offset.
      const bool useQ = stockList != nullptr && BoxIsSet(&q) != 0;
      const Box_t& b = useQ ? q : u;
      c = side == TURN_SIDE_OUTSIDE  ? b.max[1] + record->stockOffset
          : side == TURN_SIDE_INSIDE ? (useQ ? d : e) - record->stockOffset
                                     : b.max[0] + record->stockOffset;
      break;
    }
    case 3:
      c = record->absoluteZ;
      break;
    default:
      return ErrorFail(TURN_ERR_CLEARANCE_MODE, kSrc);
  }
  // Tested before the floor below, since a NaN compares false there and would be passed on as a
  // level. Finite values under kTurnClearanceFloor become exactly 0.
  if (!std::isfinite(c)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = c < kTurnClearanceFloor ? 0.0 : c;
  return ERR_OK;
}
