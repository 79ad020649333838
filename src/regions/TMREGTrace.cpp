// Machining-region lists turned into boundary traces.
#include "regions/TMREGTrace.h"

#include <cstdlib>

#include "base/bslist.h"
#include "regions/internal/RegionFlags.h"
#include "trace/traceFilters.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/traceRegions.h"
#include "trace/traceHandle.h"

namespace {

// Builds boundary traces from a list of machining regions. Copies are sorted by the pass-through
// flag; the ordinary ones run through region making and the small-trace filter, while the flagged
// ones skip both and join the result at its end. Intermediate lists sit in TraceListOwner locals,
// so an early return frees them, and a list pointer is set to null as soon as its nodes have moved
// to another list. The caller's main out list is touched in the last step, after everything that
// can fail.
const char kSrc[] = "src/TMREGTrace";

// Area below this share of the tolerance drops a closed result.
constexpr double kTmregAreaShare = 0.1;

// A new zero-filled node owning the trace, appended to the list; the trace is
// destroyed when the node cannot be made.
ErrorKind AppendOwned(Trace_t* trace, int32_t flags, TraceListNode_t** list) {
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) {
    // The trace was handed over with the call, so a failed node creation must destroy it here;
    // callers do not free it again.
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  node->regionFlags = flags;
  BsListAppendTyped(node, list);
  return ERR_OK;
}

// The trace of the first attachment of the curve, owned by the caller: taken
// off an owned attachment, copied from a borrowed one; null when there is no
// attached trace.
ErrorKind TakeAttached(Trace_t* curve, Trace_t** out) {
  *out = nullptr;
  if (curve == nullptr || curve->items == nullptr || curve->items->object == nullptr) return ERR_OK;
  RingItem_t* item = curve->items;
  // The object of such an item is a list node, so the cast to a trace below would misread it.
  if (item->kind == kTraceItemList) return ERR_OK;  // a list of traces, not one
  if (item->kind == kRingItemBorrowed) {
    const ErrorKind rc = TraceCopy(static_cast<const Trace_t*>(item->object), out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  *out = static_cast<Trace_t*>(item->object);
  // The item stays on the curve with a null object. The region list then no longer owns the trace,
  // and a second call finds nothing to take.
  item->object = nullptr;
  return ERR_OK;
}

}  // namespace

ErrorKind TmregSplitFlagged(TraceListNode_t** regions, TraceListNode_t** through) {
  const ErrorKind rc = RegionListSplitByFlag(REGION_PASS_THROUGH, regions, through);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void TmregMarkAll(TraceListNode_t* list) { RegionListMarkAll(REGION_PASS_THROUGH, list); }

ErrorKind TmregSplitRegions(const TraceListNode_t* regions, TraceListNode_t** ordinary, TraceListNode_t** through,
                            TraceListNode_t** attached) {
  // The do-while below reads the first node before it tests anything, so an empty list has to be
  // refused here.
  if (regions == nullptr || ordinary == nullptr || through == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner plain, passing, taken;
  const TraceListNode_t* n = regions;
  do {
    if (n->trace == nullptr) {  // a node without a trace has nothing to hand on
      // The step comes before the continue because continue jumps to the loop test: with n still
      // on the first node the walk would end there, and on a later node it would never move on.
      n = TraceListNext(n);
      continue;
    }
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(n->trace, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const bool passes = (n->regionFlags & REGION_PASS_THROUGH) != 0;
    rc = AppendOwned(copy, n->regionFlags, passes ? &passing.list : &plain.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (passes) {
      Trace_t* bridge = nullptr;
      // Read from the caller's curve and not from the copy, since the owned attachment itself has
      // to change hands.
      rc = TakeAttached(n->trace, &bridge);
      if (rc == ERR_OK && bridge != nullptr) rc = AppendOwned(bridge, 0, &taken.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != regions);
  BsListAppendListTyped(plain.list, ordinary);
  plain.list = nullptr;
  BsListAppendListTyped(passing.list, through);
  passing.list = nullptr;
  // Without an out list the taken traces stay with their owner and are freed on return.
  if (attached != nullptr) {
    BsListAppendListTyped(taken.list, attached);
    taken.list = nullptr;
  }
  return ERR_OK;
}

ErrorKind TmregTraceToTracesWithAttached(int32_t mode, double tolerance, const TraceListNode_t* regions,
                                         TraceListNode_t** out, TraceListNode_t** attached) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner ordinary, through, made, zero;
  ErrorKind rc = TmregSplitRegions(regions, &ordinary.list, &through.list, attached);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ordinary.list != nullptr) {
    rc = TraceListMakeRegions(static_cast<uint32_t>(mode), tolerance, ordinary.list, &made.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceFreeList(&ordinary.list);
    // Zero-length traces are set aside before the filter, which would drop them as shorter than
    // the tolerance, and come back after it.
    if ((mode & TRACE_REGIONS_KEEP_ZERO_SEGS) != 0) {
      rc = TraceListMoveZeroLength(&made.list, &zero.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // A tolerance of 0.01 drops traces shorter than 0.01 or with an area below 0.001.
    rc = TraceListDropSmall(tolerance, kTmregAreaShare * tolerance, &made.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendListTyped(zero.list, &made.list);
    zero.list = nullptr;
  }
  // Added after the filter, so a pass-through curve shorter than the tolerance survives.
  BsListAppendListTyped(through.list, &made.list);
  through.list = nullptr;
  BsListAppendListTyped(made.list, out);
  made.list = nullptr;
  return ERR_OK;
}

ErrorKind TmregTraceToTraces(int32_t mode, double tolerance, const TraceListNode_t* regions, TraceListNode_t** out) {
  const ErrorKind rc = TmregTraceToTracesWithAttached(mode, tolerance, regions, out, nullptr);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
