/*
 * Offsets traces to one side at a distance, and a closed trace at several distances from one
 * Voronoi diagram. Side 0 is served by reversing a working copy and later the results, so the
 * steps between deal with the left side alone. A closed trace of enough area gets up to two engine
 * runs, whose loops must pass an area filter and a clean-up against the copy. Tiny closed traces
 * and open ones go to the direct engine on ever coarser copies; an open trace first becomes a
 * there-and-back loop whose vertex flags later tell which parts to cut out. Owner objects hold the
 * lists until they are handed over, so early returns free them.
 */
#include "trace/VRONI/traceOffset.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "base/progressMonitor.h"
#include "base/tol.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/VRONI/internal/traceOffsetDistances.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceFinite.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceOffsetDirect.h"
#include "trace/traceRegions.h"
#include "trace/tracePredicates.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/traceOffset";

// Attempts of the small-trace and open-trace paths; before the later ones the
// source is simplified again at these multiples of the tolerance (deviation).
constexpr int kSimplifyAttempts = 4;
constexpr double kRetryFactors[kSimplifyAttempts] = {0.0, 3.0, 9.0, 27.0};

// Both members are atomic because engine runs on other threads may read them while a caller sets
// them. A null hook means nobody observes.
struct AttemptHook {
  std::atomic<TraceOffsetAttemptHook> hook{nullptr};
  std::atomic<void*> context{nullptr};
};
AttemptHook g_attemptHook;

// Read from the tolerance table at each use, so a changed setting takes effect at once. OffsetOpen
// joins its pieces within this distance.
double ChordTolerance() {
  double t7 = 0.0;
  TolGet(TOL_SLOT_CHORD, &t7);
  return t7;
}

// The smaller of the maximum deviation and the tolerance; the tolerance
// without a maximum deviation.
double Deviation(double tolerance, const double* maxDeviation) {
  // With a tolerance of 0.01, a maximum deviation of 0.005 gives 0.005, while one of 0.05 gives
  // 0.01: a maximum deviation can tighten the tolerance but not loosen it.
  return maxDeviation != nullptr ? std::min(*maxDeviation, tolerance) : tolerance;
}

// Results of smaller area are dropped.
double ResultFloor(double deviation) { return std::max(deviation * deviation, TraceOffsetZeroArea()); }

// A copy of the trace simplified at the deviation (flat arcs become lines)
// and without self-loops; a zero deviation copies only.
ErrorKind SimplifiedCopy(const Trace_t* trace, double deviation, TraceOwner* copy) {
  // The retry loops pass the same owner again, so the copy of the previous attempt goes first.
  // Each attempt thus starts from the caller's trace and not from an already simplified copy.
  RingDestroy(&copy->trace);
  ErrorKind rc = TraceCopy(trace, &copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (deviation <= 0.0) return ERR_OK;
  rc = TraceRemoveVertices(deviation, nullptr, nullptr, copy->trace);
  if (rc == ERR_OK) rc = TraceRemoveSelfLoopsInPlace(&copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Removing self-loops can use up the whole trace. The callers read copy->trace without a test,
  // so this case has to be an error.
  if (copy->trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  return ERR_OK;
}

// The copy a closed trace's offsets are read from: simplified at the
// deviation when a maximum deviation was given (*vanished when it then
// encloses less than the floor: nothing to offset), reversed for side 0,
// and its orientation.
ErrorKind OrientedCopy(int32_t side, double deviation, double floor, bool simplify, const Trace_t* trace,
                       TraceOwner* copy, int32_t* orientation, bool* vanished) {
  *vanished = false;
  ErrorKind rc = SimplifiedCopy(trace, simplify ? deviation : 0.0, copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Without a maximum deviation the copy has the source's shape, whose area the callers have
  // already tested, so it needs no second measurement.
  if (simplify) {
    double simplified = 0.0;
    // Simplifying may leave a copy that is no longer closed. Its area then stays 0 and falls below
    // any positive floor, so it counts as vanished.
    if (TraceIsClosedXY(copy->trace)) {
      rc = TraceArea(copy->trace, &simplified);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (simplified < floor) {
      *vanished = true;
      return ERR_OK;
    }
  }
  // Reversal swaps the sides, so the caller can ask for the left from here on. Orientation has to
  // be measured after it: a counter-clockwise square with side 0 becomes a clockwise copy with
  // orientation -1, and its left is the outside.
  if (side == 0) RingReverse(copy->trace);
  rc = TraceOrientation(copy->trace, orientation);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The closed loop around an open trace: the trace with its flags cleared,
// then its reversed copy flagged TRACE_VF_REVERSED, in one ring that starts
// and ends at the trace's first vertex.
ErrorKind LoopAround(const Trace_t* trace, TraceOwner* loop) {
  RingDestroy(&loop->trace);
  TraceOwner back;
  ErrorKind rc = TraceCopy(trace, &loop->trace);
  if (rc == ERR_OK) rc = TraceCopy(trace, &back.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // For vertices A B C the ring becomes A B C followed by C B A. Clearing the flags of the first
  // half and marking the second is what later lets CutPieces tell the two sides of the trace
  // apart, so flags left over from the source must not survive here.
  TraceSetVertexFlags(0, loop->trace);
  RingReverse(back.trace);
  TraceSetVertexFlags(TRACE_VF_REVERSED, back.trace);
  rc = RingMoveAll(&back.trace, &loop->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// One attempt of the direct engine on a loop (left side after the caller's
// reversal), keeping closed results above the area and those that belong to
// a clockwise source.
ErrorKind DirectAttempt(double distance, double tolerance, double minArea, const Trace_t* loop,
                        TraceListNode_t** out) {
  ErrorKind rc = TraceOffsetDirect(1, distance, tolerance, nullptr, loop, out);
  // Each filter may empty the list, hence the test before the next one. An empty list with ERR_OK
  // is a normal outcome and tells the caller to try again with a coarser copy.
  if (rc == ERR_OK && *out != nullptr) rc = TraceListFilterArea(minArea, nullptr, out);
  if (rc == ERR_OK && *out != nullptr) rc = TraceOffsetCleanCw(&distance, tolerance, loop, out);
  if (rc != ERR_OK) {
    // Frees what the engine or a filter left behind, so that a failed attempt hands no partial
    // list to the caller.
    TraceFreeList(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Which vertices of an offset around an open trace make its pieces.
enum class PieceKind { WITHOUT_CAPS, WITH_CAPS };

// Cuts the result into runs of the kept vertices, appended to *pieces in
// walking order.
ErrorKind CutPieces(PieceKind kind, const Trace_t* result, TraceListNode_t** pieces) {
  if (result == nullptr || result->nodes == nullptr) return ERR_OK;
  TraceOwner piece;
  // Closes the current piece and hands it to the list. Calling it with no open piece does nothing,
  // so the walk may call it at every dropped vertex.
  auto endPiece = [&]() -> ErrorKind {
    if (piece.trace == nullptr) return ERR_OK;
    // One vertex makes no segment, so such a piece is dropped.
    if (RingCount(piece.trace) < 2) {
      RingDestroy(&piece.trace);
      return ERR_OK;
    }
    // A piece never starts inside an arc.
    TraceFirstVertex(piece.trace)->flags &= ~TRACE_VF_ARC;
    const ErrorKind rc = TraceListAppend(piece.trace, pieces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // After a successful append the list owns the piece. Forgetting it here prevents a second
    // free, and makes the next kept vertex start a new piece.
    piece.trace = nullptr;
    return ERR_OK;
  };
  auto add = [&](const RingNode_t* node) -> ErrorKind {
    ErrorKind rc = ERR_OK;
    if (piece.trace == nullptr) rc = TraceCreateLike(result, &piece.trace);
    if (rc == ERR_OK) rc = RingAdd(piece.trace, node->payload);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  };
  // Only these two bits decide where to cut; other flags, such as the arc flag, are masked out and
  // do not break a run.
  constexpr int32_t kBits = TRACE_VF_FILL1 | TRACE_VF_REVERSED;
  const RingNode_t* first = result->nodes;
  const RingNode_t* n = first;
  ErrorKind rc = ERR_OK;
  do {
    const int32_t f = TraceNodeVertex(n)->flags & kBits;
    // Without caps, a run holds only vertices with neither bit, so both the fill arcs and the
    // reversed side end it.
    if (kind == PieceKind::WITHOUT_CAPS) {
      rc = f == 0 ? add(n) : endPiece();
    } else if (f != TRACE_VF_REVERSED) {
      rc = add(n);
    } else {
      // With caps, a run also takes the reversed vertex next to a fill, where the cap ends. For
      // flags 0 0 F R R F (F fill, R reversed) the first R closes the piece 0 0 F R, and the
      // second R opens the piece R F. The tests against first keep the look at a neighbour from
      // wrapping around the ring's start.
      const bool afterFill = n != first && (TraceNodeVertex(RingNodePrev(n))->flags & TRACE_VF_FILL1) != 0;
      const bool beforeFill =
          RingNodeNext(n) != first && (TraceNodeVertex(RingNodeNext(n))->flags & TRACE_VF_FILL1) != 0;
      if (afterFill) {
        rc = add(n);
        if (rc == ERR_OK) rc = endPiece();
      } else if (beforeFill) {
        rc = add(n);
      } else {
        rc = endPiece();
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = RingNodeNext(n);
  } while (n != first);
  // A run that crosses the ring's start comes out as two pieces, one from the beginning and this
  // last one. OffsetOpen joins them again when it chains the list.
  rc = endPiece();
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Offsets an open trace through the closed loop around it, then cuts the wanted side out of the
// result by its vertex flags. The first attempt that leaves any loop wins. When all attempts leave
// nothing, the call returns ERR_OK with a null *out, so callers must test the list as well as the
// code.
ErrorKind OffsetOpen(PieceKind kind, int32_t side, double distance, double tolerance, const double* maxDeviation,
                     const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  if (TraceIsClosedXY(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double deviation = Deviation(tolerance, maxDeviation);
  const double floor = ResultFloor(deviation);

  TraceListOwner results;
  TraceOwner copy, loop;
  for (int attempt = 0; attempt < kSimplifyAttempts && results.list == nullptr; ++attempt) {
    // The first attempt honours the caller's maximum deviation and leaves the shape alone without
    // one. With a deviation of 0.01 the sequence is 0.01 (or 0), 0.03, 0.09, 0.27.
    const double simplify = attempt == 0 ? (maxDeviation != nullptr ? deviation : 0.0) : kRetryFactors[attempt] * deviation;
    ErrorKind rc = SimplifiedCopy(trace, simplify, &copy);
    if (rc == ERR_OK) rc = LoopAround(copy.trace, &loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // In the reversed loop the unflagged half walks the trace backwards, and the left of that walk
    // is the right of the trace. The cut can therefore keep unflagged vertices for both sides.
    if (side == 0) RingReverse(loop.trace);
    rc = DirectAttempt(distance, tolerance, floor, loop.trace, &results.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (results.list == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  // Reversing before the cut makes the pieces run in the direction of the source again.
  if (side == 0) rc = TraceListReverse(results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner pieces;
  TraceListNode_t* n = results.list;
  do {
    rc = CutPieces(kind, n->trace, &pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != results.list);
  if (pieces.list == nullptr) return ERR_OK;
  // Chaining joins the pieces that CutPieces split at a ring's start. It has to see the pieces of
  // all result loops together, so it runs after the walk over them.
  rc = TraceListChain(ChordTolerance(), &pieces.list);
  if (rc == ERR_OK && kind == PieceKind::WITHOUT_CAPS && pieces.list != nullptr) rc = TraceListClean(&pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = pieces.Release();
  return ERR_OK;
}

// The Voronoi engine's loops of a closed trace made like the direct
// engine's: small arcs flattened, gaps closed, each started nearest the
// trace's start, and the trace's edge kind when all its vertices have one.
ErrorKind FinishVoronoiRun(double tolerance, const Trace_t* trace, TraceListNode_t** out) {
  // Traces from the Voronoi kit carry no flags but the arc flag, so the source's edge kind would
  // be lost. It is noted here and set again at the end, once flattening has made the final
  // vertices. A source of mixed kinds gives 0, and the loops then stay without a kind.
  int32_t kind = 0;
  if (TraceAllVertexFlag(trace, TRACE_VF_KIND2)) {
    kind = TRACE_VF_KIND2;
  } else if (TraceAllVertexFlag(trace, TRACE_VF_KIND1)) {
    kind = TRACE_VF_KIND1;
  }
  ErrorKind rc = TraceOffsetFlattenSmallArcs(tolerance, out);
  if (rc == ERR_OK && *out != nullptr && TraceIsClosedXY(trace)) {
    TraceListCloseGapsXY(tolerance, *out);
    const Vec3_t start = TraceVertexPos(TraceFirstVertex(trace));
    TraceListNode_t* r = *out;
    do {
      // After a failure the loop still walks to the end of the ring but changes nothing more, and
      // rc keeps the first error.
      if (r->trace != nullptr && rc == ERR_OK) rc = TraceSetStartNearest(0, &start, r->trace);
      r = TraceListNext(r);
    } while (r != *out);
  }
  if (rc == ERR_OK && *out != nullptr && kind != 0) TraceListSetVertexFlags(kind, *out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

// The result is a length tolerance times ten used as an area: a zero length of 1e-6, for instance,
// gives 1e-5. It also separates the tiny closed traces, which take the path of
// TraceOffsetSmallClosed, from the others.
double TraceOffsetZeroArea() {
  double zeroLength = 0.0;
  TolGet(TOL_SLOT_LENGTH, &zeroLength);
  return 10.0 * zeroLength;
}

void TraceOffsetSetAttemptHook(TraceOffsetAttemptHook hook, void* context) {
  // The context is stored before the hook, and the readers load the hook before the context. A run
  // that sees a newly set hook therefore finds its context in place; swapping the two stores would
  // break that.
  g_attemptHook.context.store(context);
  g_attemptHook.hook.store(hook);
}

// Runs one engine once, without area filter or clean-up. Above the segment threshold attempt 0 is
// the Voronoi engine and attempt 1 the direct one; at or below it the order is the other way
// round. Any other attempt number goes to the direct engine.
ErrorKind TraceOffsetAttempt(CProgressMonitor* monitor, int32_t attempt, double distance, double tolerance,
                             const double* maxDeviation, const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  const int n = TraceSegmentCount(trace);
  const bool voronoi = (n > kTraceOffsetEngineThreshold && attempt == 0) ||
                       (n <= kTraceOffsetEngineThreshold && attempt == 1);
  ErrorKind rc = ERR_OK;
  if (!voronoi) {
    rc = TraceOffsetDirect(monitor, 0, distance, tolerance, maxDeviation, trace, out);
  } else {
    rc = VroniOffsetTrace(1, distance, tolerance, tolerance, trace, out);
    // The kit's loops are brought into the form of the direct engine's, so that the later filters
    // need not know which engine ran.
    if (rc == ERR_OK && *out != nullptr) rc = FinishVoronoiRun(tolerance, trace, out);
  }
  const TraceOffsetAttemptHook hook = g_attemptHook.hook.load();
  // The hook is called even when the engine failed or gave nothing. It receives the address of the
  // list, so a hook that empties it makes TraceOffsetTrace go on to the other engine.
  if (hook != nullptr) hook(g_attemptHook.context.load(), voronoi ? TRACE_OFFSET_ENGINE_VORONOI : TRACE_OFFSET_ENGINE_DIRECT, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Picks the path by the shape: open traces to TraceOffsetOpen, closed ones below the zero area to
// TraceOffsetSmallClosed, the rest to both engines in turn. *out is null whenever no offset
// exists, which is no error.
ErrorKind TraceOffsetTrace(int32_t side, double distance, double tolerance, const double* maxDeviation,
                           const Trace_t* trace, TraceListNode_t** out, CProgressMonitor* monitor) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  // Coordinates that are no numbers make no offset, only noise.
  if (!TraceVerticesFinite(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (!TraceIsClosedXY(trace)) {
    rc = TraceOffsetOpen(side, distance, tolerance, maxDeviation, trace, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  double area = 0.0;
  rc = TraceArea(trace, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (area < TraceOffsetZeroArea()) {
    rc = TraceOffsetSmallClosed(side, distance, tolerance, maxDeviation, trace, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  const double deviation = Deviation(tolerance, maxDeviation);
  const double floor = ResultFloor(deviation);
  TraceOwner copy;
  int32_t orientation = 0;
  bool vanished = false;
  rc = OrientedCopy(side, deviation, floor, maxDeviation != nullptr, trace, &copy, &orientation, &vanished);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A trace whose details are all finer than the permitted deviation has nothing to offset, so
  // this is an empty success.
  if (vanished) return ERR_OK;

  TraceListOwner results;
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    // Cancellation is asked before each engine run; the run below gets no monitor.
    if (ProgressMonitorCancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
    rc = TraceOffsetAttempt(nullptr, attempt, distance, tolerance, maxDeviation, copy.trace, &results.list);
    // An empty run moves on to the other engine even if it failed, since the second may still
    // succeed. A failure that comes with loops is returned at once by the next test.
    if (results.list == nullptr) continue;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceListFilterArea(floor, nullptr, &results.list);
    if (rc == ERR_OK && results.list != nullptr) {
      // The orientation is that of the copy after any reversal, which matches the loops at this
      // point; they are turned back only after the clean-up.
      rc = orientation == -1 ? TraceOffsetCleanCw(&distance, tolerance, copy.trace, &results.list)
                             : TraceOffsetCleanCcw(&distance, tolerance, copy.trace, &results.list);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The loops must survive the filters to count. If the filters removed them all, the other
    // engine gets its turn.
    if (results.list != nullptr) break;
  }
  // Only the last attempt's failure is reported, and only when it left
  // nothing.
  if (rc != ERR_OK && results.list == nullptr) return ErrorFail(rc, kSrc);
  if (side == 0 && results.list != nullptr) {
    rc = TraceListReverse(results.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = results.Release();
  return ERR_OK;
}

// Tries the direct engine on copies simplified at 0, 3, 9 and 27 times the tolerance until loops
// remain. The maximum deviation plays no part: both the simplification and the area floor follow
// the tolerance, so 0.1 gives a floor of at least 0.01.
ErrorKind TraceOffsetSmallClosed(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const Trace_t* trace, TraceListNode_t** out) {
  (void)maxDeviation;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  if (!TraceIsClosedXY(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double minArea = std::max(tolerance * tolerance, TraceOffsetZeroArea());
  TraceListOwner results;
  TraceOwner copy;
  for (int attempt = 0; attempt < kSimplifyAttempts && results.list == nullptr; ++attempt) {
    ErrorKind rc = SimplifiedCopy(trace, kRetryFactors[attempt] * tolerance, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (side == 0) RingReverse(copy.trace);
    rc = DirectAttempt(distance, tolerance, minArea, copy.trace, &results.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The loops were made from a reversed copy, so they are turned back to the source's direction.
  if (side == 0 && results.list != nullptr) {
    const ErrorKind rc = TraceListReverse(results.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = results.Release();
  return ERR_OK;
}

ErrorKind TraceOffsetLoopAround(const Trace_t* trace, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  TraceOwner loop;
  const ErrorKind rc = LoopAround(trace, &loop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = loop.Release();
  return ERR_OK;
}

ErrorKind TraceOffsetCutRuns(const Trace_t* loop, TraceListNode_t** pieces) {
  if (pieces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CutPieces(PieceKind::WITHOUT_CAPS, loop, pieces);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetOpen(int32_t side, double distance, double tolerance, const double* maxDeviation,
                          const Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = OffsetOpen(PieceKind::WITHOUT_CAPS, side, distance, tolerance, maxDeviation, trace, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetOpenOneSide(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = OffsetOpen(PieceKind::WITH_CAPS, side, distance, tolerance, maxDeviation, trace, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetOpenClosedLoop(double distance, double tolerance, const double* maxDeviation,
                                    const Trace_t* trace, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  TraceOwner loop;
  ErrorKind rc = LoopAround(trace, &loop);
  // The there-and-back loop is closed but encloses no area of its own, which is why it goes to the
  // small-trace path directly. The result is not cut, so both sides and the caps stay in one
  // outline.
  if (rc == ERR_OK) rc = TraceOffsetSmallClosed(1, distance, tolerance, maxDeviation, loop.trace, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Offsets towards the inside whichever way the trace runs, since the left of a counter-clockwise
// loop is its interior. A clockwise trace is reversed in place for the duration of the call, so
// nothing else may read it meanwhile.
ErrorKind TraceOffsetAsCcw(double distance, double tolerance, const double* maxDeviation, Trace_t* trace,
                           TraceListNode_t** out, CProgressMonitor* monitor) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  if (!TraceIsClosedXY(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool reversed = orientation == -1;
  if (reversed) RingReverse(trace);
  rc = TraceOffsetTrace(1, distance, tolerance, maxDeviation, trace, out, monitor);
  // Runs before the result code is looked at, because the caller's trace must get its direction
  // back on failure too.
  if (reversed) {
    if (*out != nullptr) TraceListReverse(*out);
    RingReverse(trace);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The counterpart of TraceOffsetAsCcw: the left of a clockwise loop is its outside, so the offset
// grows. Only the first result is handed out and the others are freed; *out stays null when there
// is none.
ErrorKind TraceOffsetAsCwFirst(double distance, double tolerance, const double* maxDeviation, Trace_t* trace,
                               Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  if (!TraceIsClosedXY(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t orientation = 0;
  ErrorKind rc = TraceOrientation(trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool reversed = orientation == 1;
  if (reversed) RingReverse(trace);
  TraceListOwner results;
  rc = TraceOffsetTrace(1, distance, tolerance, maxDeviation, trace, &results.list);
  if (reversed) RingReverse(trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (results.list != nullptr) {
    *out = results.list->trace;
    // Taking the trace out of its node leaves the owner to free the node and the other results
    // without touching the one returned.
    results.list->trace = nullptr;
    if (reversed && *out != nullptr) RingReverse(*out);
  }
  return ERR_OK;
}

ErrorKind TraceOffsetList(int32_t side, double distance, double tolerance, const double* maxDeviation,
                          const TraceListNode_t* list, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ERR_OK;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      TraceListNode_t* results = nullptr;
      const ErrorKind rc = TraceOffsetTrace(side, distance, tolerance, maxDeviation, n->trace, &results);
      // Results join *out trace by trace, so when a later trace fails, the caller still holds the
      // offsets of the earlier ones and has to free them.
      if (results != nullptr) BsListAppendListTyped(results, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

namespace {

// The room of a trace whose diagram could not be built: every level is asked
// of TraceOffsetTrace.
constexpr double kFarRoom = 1e300;
// The loops of one level whose orientations the area filter notes for the
// clean-up; further loops are measured again.
constexpr int32_t kNotedOrientations = 64;

// Destroys the kit object it holds.
struct OffsetKit {
  CVroniKit* kit = nullptr;
  OffsetKit() = default;
  // Copying is ruled out because two holders of the same pointer would both destroy the kit.
  OffsetKit(const OffsetKit&) = delete;
  OffsetKit& operator=(const OffsetKit&) = delete;
  ~OffsetKit() { VroniDestroy(&kit); }
};

// Frees the prepared source it holds.
struct SourceOwner {
  TraceOffsetSource_t* source = nullptr;
  SourceOwner() = default;
  SourceOwner(const SourceOwner&) = delete;
  SourceOwner& operator=(const SourceOwner&) = delete;
  ~SourceOwner() { TraceOffsetSourceFree(&source); }
};

// Appends the level; an empty one is freed and ends the levels (*ended).
ErrorKind AddLevel(TraceListOwner* level, ArrayPtr_t* levels, bool* ended) {
  // An empty level adds no entry, so the array has no gaps: the entry added for distances[i] is
  // the i-th one of this call.
  if (level->list == nullptr) {
    *ended = true;
    return ERR_OK;
  }
  const ErrorKind rc = ArrayPtrAdd(level->list, levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Ownership passes to the array only after the add has succeeded; until then the caller's owner
  // still frees the list on an error.
  level->Release();
  return ERR_OK;
}

// Every level by TraceOffsetTrace on its own.
ErrorKind LevelsOneByOne(CProgressMonitor* monitor, int32_t side, const double* distances, int32_t count,
                         double tolerance, const double* maxDeviation, const Trace_t* trace, ArrayPtr_t* levels) {
  bool ended = false;
  // The distances increase, so the first one without an offset ends the work for the larger ones
  // as well.
  for (int32_t i = 0; i < count && !ended; ++i) {
    if (ProgressMonitorCancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
    TraceListOwner level;
    ErrorKind rc = TraceOffsetTrace(side, distances[i], tolerance, maxDeviation, trace, &level.list);
    if (rc == ERR_OK) rc = AddLevel(&level, levels, &ended);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceOffsetTraceAtDistances(CProgressMonitor* monitor, int32_t side, const double* distances, int32_t count,
                                      double tolerance, const double* maxDeviation, const Trace_t* trace,
                                      ArrayPtr_t* levels) {
  if (levels == nullptr || (distances == nullptr && count > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr || count <= 0) return ERR_OK;
  if (!TraceVerticesFinite(trace)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double area = 0.0;
  ErrorKind rc = ERR_OK;
  if (TraceIsClosedXY(trace)) {
    rc = TraceArea(trace, &area);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The shared diagram is for closed traces of some area. These others need the retries on coarser
  // copies, so each level is made on its own.
  if (!TraceIsClosedXY(trace) || area < TraceOffsetZeroArea()) {
    rc = LevelsOneByOne(monitor, side, distances, count, tolerance, maxDeviation, trace, levels);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }

  // The copy every level is read from, as TraceOffsetTrace makes it.
  const double deviation = Deviation(tolerance, maxDeviation);
  const double floor = ResultFloor(deviation);
  TraceOwner copy;
  int32_t orientation = 0;
  bool vanished = false;
  rc = OrientedCopy(side, deviation, floor, maxDeviation != nullptr, trace, &copy, &orientation, &vanished);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (vanished) return ERR_OK;

  TraceListOwner copyList;
  rc = TraceListAppend(copy.trace, &copyList.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The list now owns the copy, so the owner lets go of it to avoid a second free. The plain
  // pointer stays valid as long as copyList lives, which covers the whole loop over the levels.
  const Trace_t* source = copy.Release();
  OffsetKit kit;
  rc = VroniOffsetKitCreate(copyList.list, tolerance, &kit.kit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Inwards, no loop is left beyond the largest inscribed circle; short of
  // it an empty level is the engine's failure, not the answer.
  // (A diagram that could not be built leaves every level to it.)
  double room = kFarRoom;
  // With orientation 1 the left is the inside, where the room is limited. For a clockwise copy the
  // offset grows outwards and no such limit applies, so room is not used.
  if (orientation == 1) {
    Vec3_t centre{};
    double radius = 0.0;
    // If the circle cannot be found, room keeps its huge value, and each empty level is then asked
    // of TraceOffsetTrace.
    if (VroniMaxInscribedCircle(kit.kit, &centre, &radius) == ERR_OK) room = radius;
  }

  // Every level is cleaned against the same source: its measures are made once.
  SourceOwner prepared;
  rc = TraceOffsetSourceCreate(source, &prepared.source);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  bool ended = false;
  for (int32_t i = 0; i < count && !ended; ++i) {
    if (ProgressMonitorCancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
    double distance = distances[i];
    TraceListOwner level;
    // Its small arcs would be flattened by FinishVoronoiRun, each into at
    // least 15 chords: they come as chords within the thinning instead.
    rc = VroniOffsetTraceOfKit(kit.kit, 1, distance, tolerance, tolerance, 1, source, &level.list);
    if (rc == ERR_OK && level.list != nullptr) rc = FinishVoronoiRun(tolerance, source, &level.list);
    TraceOffsetObserveRun(TRACE_OFFSET_ENGINE_VORONOI, &level.list);
    if (level.list != nullptr) {
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The area filter's sum over the loops' arc points settles their
      // orientations too: the clean-up takes them from it.
      TraceOrientationNote_t notes[kNotedOrientations];
      int32_t noted = 0;
      // At most 64 orientations are noted, and noted tells the clean-up how many entries are
      // filled. Only the counter-clockwise clean-up takes them.
      rc = TraceListFilterAreaNotingOrientations(floor, nullptr, notes, kNotedOrientations, &noted, &level.list);
      if (rc == ERR_OK && level.list != nullptr) {
        rc = orientation == -1
                 ? TraceOffsetSourceCleanCw(&distance, tolerance, prepared.source, &level.list)
                 : TraceOffsetSourceCleanCcwNoted(&distance, tolerance, prepared.source, notes, noted, &level.list);
      }
      if (rc == ERR_OK && side == 0 && level.list != nullptr) rc = TraceListReverse(level.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // With a room of 5 and a tolerance of 0.01, an empty level at 4.5 is tried again, while one at
    // 4.995 is accepted as the end. The tolerance keeps levels at the very limit, where nothing is
    // expected, from costing another full run.
    if (level.list == nullptr && (orientation != 1 || distance < room - tolerance)) {
      // Gets the caller's trace and side, not the copy: TraceOffsetTrace makes its own reversed
      // copy and turns its results back. Passing the copy would reverse twice for side 0, and for
      // the same reason the reversal above does not apply to this list.
      rc = TraceOffsetTrace(side, distance, tolerance, maxDeviation, trace, &level.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    rc = AddLevel(&level, levels, &ended);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Reports runs made outside TraceOffsetAttempt to the same observer, loading the hook before its
// context to match the order in which they are stored.
void TraceOffsetObserveRun(int32_t engine, TraceListNode_t** out) {
  const TraceOffsetAttemptHook hook = g_attemptHook.hook.load();
  if (hook != nullptr) hook(g_attemptHook.context.load(), engine, out);
}

// Makes the floor of the unnamed namespace available to other code, so that both drop results by
// the same measure.
double TraceOffsetResultFloor(double deviation) { return ResultFloor(deviation); }
