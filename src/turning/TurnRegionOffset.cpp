/*
 * Offsets turning contours and hands the results on as trace lists or nest nodes. A single profile
 * has a path of its own: its offset is extended to the axes and closed when still open, so the
 * caller gets one region. The two nest walks share NodeOffsets, which cleans one boundary and
 * offsets it when asked; they differ in what switches the offset on and in where the results go,
 * into the node itself or onto the caller's list. Owners hold the intermediate traces of the
 * helpers, so an early return frees them, and Release marks where ownership moves on.
 */
#include "turning/TurnRegionOffset.h"

#include <cmath>

#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceOffsetClean.h"
#include "trace/traceResample.h"
#include "turning/TurnAxes.h"
#include "turning/TurnOffset.h"
#include "turning/TurnProfile.h"
#include "turning/TurnTool.h"
#include "turning/internal/TurnTraceSteps.h"

namespace {

const char kSrc[] = "src/TurnRegionOffset";

bool PositiveTolerance(double tolerance) { return std::isfinite(tolerance) && tolerance > 0.0; }

// The offsets of the node's boundary without self-loops, simplified and
// cleared of zero-length segments; the boundary alone without an offset.
ErrorKind NodeOffsets(bool offset, int32_t skipOpen, int32_t side, double distance, double unusedValue,
                      const void* unusedPointer, double tolerance, const TraceNestNode_t* node,
                      TraceListNode_t** out) {
  *out = nullptr;
  // A node without a boundary is an error and not an empty result, so it ends the caller's walk;
  // the callers report it through ErrorFail.
  if (node->boundary == nullptr) return ERR_EMPTY;
  TraceOwner clean;
  ErrorKind rc = TraceRemoveSelfLoops(node->boundary, &clean.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner results;
  if (!offset) {
    rc = TraceListAppend(clean.trace, &results.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The list node holds the trace from here on; without the Release both owners would free it.
    clean.Release();
    *out = results.Release();
    return ERR_OK;
  }
  rc = TurnOffsetClosed(side, skipOpen, distance, unusedValue, unusedPointer, tolerance, nullptr, clean.trace,
                        &results.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An empty list counts as a failure, which also guarantees the loop below a node to start from.
  if (results.list == nullptr) return ERR_FAILED;
  TraceListNode_t* n = results.list;
  do {
    rc = TraceRemoveVertices(kTurnRegionSimplify, nullptr, nullptr, n->trace);
    // The trace goes in by its handle in the node, so a trace replaced by the clean-up is the one
    // the node holds afterwards.
    if (rc == ERR_OK) rc = TraceRemoveZeroSegments(&n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != results.list);
  *out = results.Release();
  return ERR_OK;
}

}  // namespace

// With outer 2.5 and inner 0.5 the distance is 2.0 and the profile grows by that much; with the
// two exchanged it is -2.0 and the caller gets a copy. The extension works on the offset's ends
// and the closing on the extended ones, so the order of the steps is fixed.
ErrorKind TurnOffsetProfileRegion(double tolerance, const Trace_t* profile, double outer, double inner,
                                  TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (profile == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double d = outer - inner;
  // The difference is tested as well, since two finite values can overflow: 1e308 - (-1e308) is
  // infinite.
  if (!PositiveTolerance(tolerance) || !std::isfinite(outer) || !std::isfinite(inner) || !std::isfinite(d)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (TurnTraceIsFinite(profile) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (d <= kTurnRegionNoOffset) {
    rc = TurnAppendCopy(profile, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  int32_t keep = 0;
  rc = TurnOffsetDirection(profile, &keep);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListOwner offsets;
  rc = TurnOffsetClosed(keep, 0, d, 0.0, nullptr, tolerance, nullptr, profile, &offsets.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only the first trace of the offset is carried on; further ones are freed with their owner.
  if (offsets.list == nullptr || offsets.list->trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  TraceOwner region;
  rc = TurnExtendToAxes(offsets.list->trace, &region.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (region.trace == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // A region the extension already closed must not get the closing segments through the origin.
  if (!TraceIsClosedXY(region.trace)) {
    rc = TurnCloseProfile(1, 1, &region.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = TraceListAppend(region.trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  region.Release();
  return ERR_OK;
}

ErrorKind TurnOffsetNestLevels(const void* unused1, const void* unused2, const void* unused3, int32_t skipOpen,
                               const void* unused5, const void* unused6, int32_t side, const void* unused8,
                               const void* unused9, const void* unused10, const void* unused11,
                               const void* unused12, const void* unused13, double tolerance, const void* unused15,
                               double depth, double allowance, double unusedDepthExtra, const void* unusedPointer,
                               TraceNestNode_t* ring) {
  (void)unused1, (void)unused2, (void)unused3, (void)unused5, (void)unused6, (void)unused8, (void)unused9;
  (void)unused10, (void)unused11, (void)unused12, (void)unused13, (void)unused15;
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!PositiveTolerance(tolerance) || !std::isfinite(depth) || !std::isfinite(allowance) ||
      !std::isfinite(depth + allowance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The depth alone decides, while the distance also holds the allowance: depth 2 with allowance
  // 0.5 offsets by 2.5, but depth 0 with allowance 0.5 leaves the boundary where it is.
  const bool offset = depth > kTurnRegionSimplify;
  TraceNestNode_t* node = ring;
  do {
    TraceListNode_t* results = nullptr;
    ErrorKind rc = NodeOffsets(offset, skipOpen, side, depth + allowance, unusedDepthExtra + depth, unusedPointer,
                               tolerance, node, &results);
    if (rc == ERR_OK) rc = TurnStoreInNode(&results, node);
    if (rc != ERR_OK) {
      // Frees what is still behind the handle when storing fails; after a failure in NodeOffsets
      // the handle is null.
      TraceFreeList(&results);
      return ErrorFail(rc, kSrc);
    }
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}

ErrorKind TurnOffsetNestTraces(const void* unused1, const void* unused2, const void* unused3, int32_t skipOpen,
                               const void* unused5, int32_t side, const void* unused7, const void* unused8,
                               double tolerance, const TTool_t* tool, double distance, double unusedValue,
                               const void* unusedPointer, TraceNestNode_t* ring, TraceListNode_t** out) {
  (void)unused1, (void)unused2, (void)unused3, (void)unused5, (void)unused7, (void)unused8;
  if (ring == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!PositiveTolerance(tolerance) || !std::isfinite(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The corner radius is only a switch, the distance moves the boundary: radius 0.4 with distance
  // 1.2 offsets by 1.2, radius 0 gives the cleaned boundary whatever the distance.
  const bool offset = TurnToolValuesOf(tool).cornerRadius > kTurnRegionSimplify;
  TraceNestNode_t* node = ring;
  do {
    TraceListNode_t* results = nullptr;
    const ErrorKind rc =
        NodeOffsets(offset, skipOpen, side, distance, unusedValue, unusedPointer, tolerance, node, &results);
    if (rc != ERR_OK) {
      TraceFreeList(&results);
      return ErrorFail(rc, kSrc);
    }
    // *out is not cleared at the start, so the results join those of earlier nodes and whatever
    // the caller's list already held.
    BsListAppendListTyped(results, out);
    node = TraceNestNext(node);
  } while (node != ring);
  return ERR_OK;
}
