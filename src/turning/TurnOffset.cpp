#include "turning/TurnOffset.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/tol.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceOffsetDirect.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"
#include "trace/traceSelfCross.h"
#include "trace/traceSplit.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnOffset";

// Tolerance slots below this are refused.
constexpr double kLeastSlot = 1e-6;
// Direct attempts; before each later one the profile is simplified again at
// these multiples of g. The closed profile's fallback works on 81 g.
constexpr int kAttempts = 4;
constexpr double kRetryFactors[kAttempts] = {1.0, 3.0, 9.0, 27.0};
constexpr double kFallbackFactor = 81.0;

std::atomic<TurnOffsetLoopsHook> g_loopsHook{nullptr};
std::atomic<void*> g_loopsContext{nullptr};

ErrorKind ReadSlot(int32_t slot, double* value) {
  *value = 0.0;
  TolGet(slot, value);
  return *value < kLeastSlot ? ERR_TOL_TOO_SMALL : ERR_OK;
}

// The arguments every offset checks before any work.
bool ArgumentsOk(double distance, double tolerance, const double* maxDeviation) {
  return std::isfinite(distance) && std::isfinite(tolerance) && tolerance > 0.0 &&
         (maxDeviation == nullptr || std::isfinite(*maxDeviation));
}

double Deviation(double tolerance, const double* maxDeviation) {
  return maxDeviation != nullptr ? std::min(*maxDeviation, tolerance) : tolerance;
}

// A copy of the profile, simplified at the deviation and cleared of
// self-loops when simplify is set, reversed when reverse is set.
ErrorKind WorkingCopy(const Trace_t* profile, bool simplify, double deviation, bool reverse, TraceOwner* copy) {
  RingDestroy(&copy->trace);
  ErrorKind rc = TraceCopy(profile, &copy->trace);
  if (rc == ERR_OK && simplify) rc = TraceRemoveVertices(deviation, nullptr, nullptr, copy->trace);
  if (rc == ERR_OK && simplify) rc = TraceRemoveSelfLoopsInPlace(&copy->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (copy->trace == nullptr) return ERR_EMPTY;
  if (reverse) RingReverse(copy->trace);
  return ERR_OK;
}

// Area of a trace closed in XY; 0 for an open one.
ErrorKind ClosedArea(const Trace_t* trace, double* area) {
  *area = 0.0;
  if (!TraceIsClosedXY(trace)) return ERR_OK;
  return TraceArea(trace, area);
}

// The loops above the floor, cleaned as the offsets of a source of the
// orientation.
ErrorKind FilterAndClean(double floor, int32_t orientation, double distance, double tolerance, const Trace_t* source,
                         TraceListNode_t** loops) {
  ErrorKind rc = ERR_OK;
  if (*loops != nullptr) rc = TraceListFilterArea(floor, nullptr, loops);
  if (rc == ERR_OK && *loops != nullptr) {
    rc = orientation == -1 ? TraceOffsetCleanCw(&distance, tolerance, source, loops)
                           : TraceOffsetCleanCcw(&distance, tolerance, source, loops);
  }
  return rc;
}

// Every raw piece that crosses itself replaced by its pieces between the
// crossings.
ErrorKind SplitSelfCrossing(Array_t* crossings, TraceListNode_t** pieces) {
  TraceListOwner done, raw(*pieces);
  *pieces = nullptr;
  TraceListNode_t* n = raw.list;
  for (bool more = n != nullptr; more; more = (n = TraceListNext(n)) != raw.list) {
    TraceOwner piece(n->trace);
    n->trace = nullptr;
    if (piece.trace == nullptr) continue;
    int32_t crosses = 0;
    ErrorKind rc = TraceSelfIntersects(piece.trace, &crosses);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (crosses == 0) {
      rc = TraceListAppend(piece.trace, &done.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      piece.Release();
      continue;
    }
    rc = ArrayClear(crossings);
    if (rc == ERR_OK) rc = TraceSelfCrossings(piece.trace, crossings);
    TraceListOwner split;
    if (rc == ERR_OK) rc = TraceSplitAtCrossings(crossings, piece.trace, &split.list);
    if (rc == ERR_OK && split.list != nullptr) rc = TraceListDropDegenerate(&split.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (split.list != nullptr) BsListAppendListTyped(split.Release(), &done.list);
  }
  *pieces = done.Release();
  return ERR_OK;
}

// Keeps the closed traces of the chained list that enclose more than the
// floor and keep clear of the source.
ErrorKind KeepClearLoops(double floor, const Trace_t* source, TraceListNode_t** chained, TraceListNode_t** out) {
  TracePreparedSegments_t* prepared = nullptr;
  ErrorKind rc = TracePreparedSegmentsCreate(source, &prepared);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner kept, all(*chained);
  *chained = nullptr;
  TraceListNode_t* n = all.list;
  for (bool more = n != nullptr; more && rc == ERR_OK; more = (n = TraceListNext(n)) != all.list) {
    TraceOwner loop(n->trace);
    n->trace = nullptr;
    if (loop.trace == nullptr) continue;
    if (!TraceIsClosedXY(loop.trace)) TraceCloseGapXY(kTurnOffsetCloseGap, loop.trace);
    if (!TraceIsClosedXY(loop.trace)) continue;
    double area = 0.0;
    rc = TraceArea(loop.trace, &area);
    if (rc != ERR_OK || !(area > floor)) continue;
    int32_t touch = 0;
    rc = TracesTouchWithinPrepared(kTurnOffsetContact, loop.trace, prepared, &touch);
    if (rc != ERR_OK || touch != 0) continue;
    rc = TraceListAppend(loop.trace, &kept.list);
    if (rc == ERR_OK) loop.Release();
  }
  TracePreparedSegmentsFree(&prepared);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = kept.Release();
  return ERR_OK;
}

// One direct attempt of TurnOffsetClosed or TurnOffsetOpen: the loops of
// the copy above the floor, cleaned by the orientation.
ErrorKind DirectAttempt(int32_t openSide, int32_t skipOpen, double distance, double tolerance, double floor,
                        int32_t orientation, const Trace_t* copy, TraceListNode_t** loops) {
  ErrorKind rc = TurnOffsetLoops(openSide, skipOpen, distance, tolerance, copy, loops);
  if (rc == ERR_OK) rc = FilterAndClean(floor, orientation, distance, tolerance, copy, loops);
  if (rc != ERR_OK) TraceFreeList(loops);
  return rc;
}

// The Voronoi offset of the copy (left side) through the kernel's engine
// run; its failures other than no memory and cancelling mean no offset.
ErrorKind VoronoiFallback(double distance, double tolerance, double deviation, const Trace_t* copy,
                          TraceListNode_t** loops) {
  const int32_t attempt = TraceSegmentCount(copy) > kTraceOffsetEngineThreshold ? 0 : 1;
  const ErrorKind rc = TraceOffsetAttempt(nullptr, attempt, distance, tolerance, &deviation, copy, loops);
  if (rc == ERR_OK) return ERR_OK;
  TraceFreeList(loops);
  return rc == ERR_NO_MEMORY || rc == ERR_CANCELLED ? rc : ERR_OK;
}

ErrorKind OffsetClosed(int32_t keepDirection, int32_t skipOpen, double distance, double tolerance,
                       const double* maxDeviation, const Trace_t* profile, TraceListNode_t** out) {
  double slot1 = 0.0;
  ErrorKind rc = ReadSlot(TOL_SLOT_LENGTH, &slot1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double zeroArea = 10.0 * slot1;
  double area = 0.0;
  rc = TraceArea(profile, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (zeroArea > area) return ERR_OK;

  const double g = Deviation(tolerance, maxDeviation);
  const double floor = std::max(g * g, zeroArea);
  const bool reverse = keepDirection == 0;
  TraceOwner copy;
  rc = WorkingCopy(profile, maxDeviation != nullptr, g, reverse, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t orientation = 0;
  rc = TraceOrientation(copy.trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner loops;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    rc = ClosedArea(copy.trace, &area);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (floor > area) return ERR_OK;
    rc = DirectAttempt(0, skipOpen, distance, tolerance, floor, orientation, copy.trace, &loops.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (loops.list != nullptr) break;
    const double next = attempt + 1 < kAttempts ? kRetryFactors[attempt + 1] : kFallbackFactor;
    rc = WorkingCopy(profile, true, next * g, reverse, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (loops.list == nullptr) {
    rc = VoronoiFallback(distance, tolerance, g, copy.trace, &loops.list);
    if (rc == ERR_OK) rc = FilterAndClean(floor, orientation, distance, tolerance, copy.trace, &loops.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (reverse && loops.list != nullptr) {
    rc = TraceListReverse(loops.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = loops.Release();
  return ERR_OK;
}

ErrorKind OffsetOpen(int32_t keepDirection, int32_t skipOpen, double distance, double tolerance,
                     const double* maxDeviation, const Trace_t* profile, TraceListNode_t** out) {
  double slot1 = 0.0, chord = 0.0;
  ErrorKind rc = ReadSlot(TOL_SLOT_LENGTH, &slot1);
  if (rc == ERR_OK) rc = ReadSlot(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TraceIsClosedXY(profile)) return ERR_BAD_ARG;
  const double g = Deviation(tolerance, maxDeviation);
  const double floor = std::max(g * g, 10.0 * slot1);

  TraceOwner copy, loop;
  rc = WorkingCopy(profile, maxDeviation != nullptr, g, false, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner loops;
  for (int attempt = 0; attempt < kAttempts && loops.list == nullptr; ++attempt) {
    if (attempt > 0) {
      rc = WorkingCopy(profile, true, kRetryFactors[attempt] * g, false, &copy);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    RingDestroy(&loop.trace);
    rc = TraceOffsetLoopAround(copy.trace, &loop.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (keepDirection == 0) RingReverse(loop.trace);
    rc = DirectAttempt(1, skipOpen, distance, tolerance, floor, -1, loop.trace, &loops.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (loops.list == nullptr) return ERR_OK;
  if (keepDirection == 0) {
    rc = TraceListReverse(loops.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceListOwner runs;
  const TraceListNode_t* n = loops.list;
  do {
    rc = TraceOffsetCutRuns(n->trace, &runs.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != loops.list);
  if (runs.list != nullptr) rc = TraceListChain(chord, &runs.list);
  if (rc == ERR_OK && runs.list != nullptr) rc = TraceListClean(&runs.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = runs.Release();
  return ERR_OK;
}

// The highest-starting segment of an open profile, offered one segment at
// a time (start a, end b); the flag follows from it.
struct OpenDirectionPick {
  bool picked = false;
  double top = 0.0;
  Vec3_t v{};

  void Offer(const Vec3_t& a, const Vec3_t& b) {
    Vec3_t d{a.x - b.x, a.y - b.y, a.z - b.z};
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0 && d.x / len == 0.0 && d.y / len == 1.0 && d.z / len == 0.0) return;
    if (picked && !(a.y > top)) return;
    picked = true;
    top = a.y;
    v = d;
  }

  int32_t Flag() const {
    if (!picked) return 0;
    const double across = std::sqrt(v.x * v.x + v.z * v.z);
    // A segment straight up has no x part: it counts as running towards +x.
    return across == 0.0 || v.x / across <= 0.0 ? 1 : 0;
  }
};

// The flag of an open profile from the highest-starting segment of its
// flattening.
int32_t OpenDirection(const Trace_t* polyline) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  OpenDirectionPick pick;
  while (TraceNextSegment(polyline, &cursor, &s)) {
    pick.Offer(TraceVertexPos(s.vertex[0]), TraceVertexPos(TraceSegmentEnd(&s)));
  }
  return pick.Flag();
}

// Whether a segment of the profile starts at a vertex marked as an arc
// point. The flattening copies each segment's start vertex into its points,
// so such a mark would make arcs of the flattened trace.
bool StartsAtArcPoint(const Trace_t* profile) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(profile, &cursor, &s)) {
    if (TraceVertexIsArc(s.vertex[0])) return true;
  }
  return false;
}

// OpenDirection of TraceToPolyline(chord, profile) without building the
// flattened trace: its points in its order (each arc's chord points, the
// first of each after the first segment left out as the flattening leaves
// it out; a line's end, and its start for the first segment) are offered
// pairwise as its segments. A flattening of one point is one segment
// without length. The same failures as the flattening's, but for memory.
ErrorKind OpenDirectionFlattened(double chord, const Trace_t* profile, int32_t* flag) {
  OpenDirectionPick pick;
  TurnChordPoints points;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  bool first = true;
  int64_t count = 0;
  Vec3_t last{};
  auto add = [&](const Vec3_t& p) {
    if (count > 0) pick.Offer(last, p);
    last = p;
    ++count;
  };
  while (TraceNextSegment(profile, &cursor, &s)) {
    if (TraceSegmentIsArc(&s)) {
      const ErrorKind rc = points.Of(chord, &s);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (int32_t i = first ? 0 : 1; i < ArrayCount(points.a); ++i) {
        add(*static_cast<const Vec3_t*>(ArrayAt(points.a, i)));
      }
    } else {
      if (first) add(TraceVertexPos(s.vertex[0]));
      add(TraceVertexPos(s.vertex[1]));
    }
    first = false;
  }
  if (count == 1) pick.Offer(last, last);
  *flag = pick.Flag();
  return ERR_OK;
}

}  // namespace

void TurnOffsetSetLoopsHook(TurnOffsetLoopsHook hook, void* context) {
  g_loopsContext.store(context);
  g_loopsHook.store(hook);
}

namespace {

ErrorKind OffsetLoops(int32_t openSide, int32_t skipOpen, double distance, double minimumSize, const Trace_t* source,
                      TraceListNode_t** out) {
  double slot1 = 0.0;
  TolGet(TOL_SLOT_LENGTH, &slot1);
  const double floor = std::max(minimumSize * minimumSize, 10.0 * slot1);
  const int32_t n = RingCount(source) / 2;
  if (n == 0) return ERR_OK;
  if (openSide != 0 && skipOpen != 0) return ERR_OK;

  TurnCrossings crossings;
  ErrorKind rc = TraceCrossingArrayCreate(n, n, &crossings.a);
  TraceListOwner pieces;
  if (rc == ERR_OK) {
    rc = openSide == 0 ? TraceRawOffsetSide0(distance, minimumSize, source, &pieces.list)
                       : TraceRawOffsetSide1(distance, minimumSize, source, &pieces.list);
  }
  // The pieces of one raw piece cut at its own crossings meet only at their
  // ends: the mutual split is for several raw pieces (side 0 starts a new
  // one at sharp concave corners).
  const bool severalRaw = pieces.list != nullptr && TraceListNext(pieces.list) != pieces.list;
  if (rc == ERR_OK) rc = SplitSelfCrossing(crossings.a, &pieces.list);
  if (rc == ERR_OK && severalRaw && pieces.list != nullptr && TraceListNext(pieces.list) != pieces.list) {
    rc = TraceListSplitAtCrossings(&pieces.list);
    if (rc == ERR_OK && pieces.list != nullptr) rc = TraceListDropDegenerate(&pieces.list);
  }
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceGraphChain(kTurnOffsetChainGap, 1, &pieces.list);
  if (rc == ERR_OK) rc = KeepClearLoops(floor, source, &pieces.list, out);
  return rc;
}

}  // namespace

ErrorKind TurnOffsetLoops(int32_t openSide, int32_t skipOpen, double distance, double minimumSize,
                          const Trace_t* source, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!ArgumentsOk(distance, minimumSize, nullptr)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double slot1 = 0.0;
  ErrorKind rc = ReadSlot(TOL_SLOT_LENGTH, &slot1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (source == nullptr) return ERR_OK;
  if (TurnTraceIsFinite(source) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  rc = OffsetLoops(openSide, skipOpen, distance, minimumSize, source, out);
  if (rc != ERR_OK) {
    TraceFreeList(out);
    return ErrorFail(rc, kSrc);
  }
  if (const TurnOffsetLoopsHook hook = g_loopsHook.load(); hook != nullptr) hook(g_loopsContext.load(), source, out);
  return ERR_OK;
}

ErrorKind TurnOffsetClosed(int32_t keepDirection, int32_t skipOpen, double distance, double unusedValue,
                           const void* unusedPointer, double tolerance, const double* maxDeviation,
                           const Trace_t* profile, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!ArgumentsOk(distance, tolerance, maxDeviation)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double slot1 = 0.0;
  ErrorKind rc = ReadSlot(TOL_SLOT_LENGTH, &slot1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (profile == nullptr) return ERR_OK;
  if (TurnTraceIsFinite(profile) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!TraceIsClosedXY(profile)) {
    rc = TurnOffsetOpen(keepDirection, skipOpen, distance, unusedValue, unusedPointer, tolerance, maxDeviation,
                        profile, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  rc = OffsetClosed(keepDirection, skipOpen, distance, tolerance, maxDeviation, profile, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TurnOffsetOpen(int32_t keepDirection, int32_t skipOpen, double distance, double unusedValue,
                         const void* unusedPointer, double tolerance, const double* maxDeviation,
                         const Trace_t* profile, TraceListNode_t** out) {
  (void)unusedValue;
  (void)unusedPointer;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!ArgumentsOk(distance, tolerance, maxDeviation)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (profile == nullptr) return ERR_OK;
  if (TurnTraceIsFinite(profile) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = OffsetOpen(keepDirection, skipOpen, distance, tolerance, maxDeviation, profile, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TurnOffsetDirection(const Trace_t* profile, int32_t* flag) {
  if (flag == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *flag = 0;
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (TraceIsClosed(profile)) {
    int32_t orientation = 0;
    const ErrorKind rc = TraceOrientation(profile, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *flag = orientation == 1 ? 0 : 1;
    return ERR_OK;
  }
  double chord = 0.0;
  ErrorKind rc = ReadSlot(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!StartsAtArcPoint(profile)) {
    rc = OpenDirectionFlattened(chord, profile, flag);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  TraceOwner polyline;
  rc = TraceToPolyline(chord, profile, &polyline.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *flag = OpenDirection(polyline.trace != nullptr ? polyline.trace : profile);
  return ERR_OK;
}
