// Regions from loose curves: a trace list turned into closed, simple regions
// (pieces welded and chained, loops that cross themselves pulled apart,
// heights levelled, small gaps closed), self-loops cut out of traces, lists
// clipped to a nest region, traces recognised as circles or arcs replaced by
// exact ones, and two lists compared vertex by vertex.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

enum : ErrorKind {
  // A self-intersecting curve that could not be resolved into regions.
  ERR_SELF_INTERSECTING = -25,
  // A region that stays open.
  ERR_REGION_OPEN = -26,
};

// Flag bits of TraceListMakeRegions.
enum : uint32_t {
  TRACE_REGIONS_ACCEPT_OPEN = 1,     // open regions closed as far as kTraceRegionGap allows
  TRACE_REGIONS_NO_SELF_CROSS = 2,   // do not look for self-intersections
  TRACE_REGIONS_KEEP_HEIGHTS = 4,    // otherwise every trace goes to the list's highest z
  TRACE_REGIONS_KEEP_ZERO_SEGS = 8,  // otherwise zero-length segments are removed first
};

// Gaps up to this close a region that chaining left open.
constexpr double kTraceRegionGap = 0.001;

// A new list of closed regions built from copies of the list's traces; the
// list is not changed. On failure nothing is written to *out.
ErrorKind TraceListMakeRegions(uint32_t flags, double thinning, const TraceListNode_t* list, TraceListNode_t** out);
// The simple closed loops of a self-crossing trace, each at least the
// tolerance long and of area at least its square. When no loop is kept (or
// the trace does not cross itself) *out is a one-node list holding the trace
// itself and *trace is cleared; otherwise the trace stays with the caller.
ErrorKind TraceResolveSelfIntersections(double tolerance, Trace_t** trace, TraceListNode_t** out);
// The trace replaced by the longest loop of its self-crossing pieces.
ErrorKind TraceRemoveSelfLoopsInPlace(Trace_t** trace);
// The trace cut at its self-crossings and the pieces chained (left-most
// turns) into *out; the trace is unchanged. Nothing is written without
// self-crossings.
ErrorKind TraceSplitSelfLoops(Trace_t* trace, TraceListNode_t** out);
// TraceRemoveSelfLoopsInPlace on every self-crossing trace, order kept. On a
// failure every node stays, those before it processed.
ErrorKind TraceListRemoveSelfLoops(TraceListNode_t** list);
// Copies rounded to 9 decimals, thinned when the tolerance is not 0, chained
// end to end within kTraceRegionGap.
ErrorKind TraceListPrepareCurves(double thinning, const TraceListNode_t* list, TraceListNode_t** out);
// Every trace replaced by its pieces inside the region or on its boundary,
// in the order of the input; a null region leaves the list alone. On a
// failure the list holds the pieces of the traces before the failing one,
// then that trace and the rest, unchanged.
ErrorKind TraceListClipToRegion(Array_t* crossings, const TraceNestNode_t* region, TraceListNode_t** list);
// Flag bits of TraceListRecognizeArcs.
enum : int32_t {
  TRACE_RECOGNIZE_CIRCLES = 1,
  TRACE_RECOGNIZE_ARCS = 2,
};
// Exact circles (bit 1) and arcs (bit 2) for the traces recognised as such,
// in a new list; other traces are not taken over.
ErrorKind TraceListRecognizeArcs(int32_t flags, const TraceListNode_t* list, TraceListNode_t** out);
// 1 when the lists differ in node count, in a missing trace or vertex count,
// or in a pair of vertices more than the tolerance apart (3D); else 0.
int TraceListsDiffer(double tolerance, const TraceListNode_t* a, const TraceListNode_t* b);
