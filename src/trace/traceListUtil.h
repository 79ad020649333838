// Small operations on traces and lists between the big ones: moving closed,
// nearly closed or zero-length traces to another list, vertex flags and
// heights, trimming a length off the ends, greedy ordering by nearest ends,
// cutting at a height and keeping what lies below it, an arc in its own
// frame and the area closed by joining two traces.
//
// The move operations pop every node of A once, in order, and append it to B
// or back to A: both keep their order.
#pragma once

#include <cstdint>

#include "trace/trace.h"
#include "trace/traceMaintain.h"

ErrorKind TraceListMoveClosed(TraceListNode_t** a, TraceListNode_t** b);
// Traces whose ends lie within the tolerance, that are not straight and are
// longer than twice the tolerance are closed exactly and moved to B.
ErrorKind TraceListCloseNearlyClosed(double tolerance, TraceListNode_t** a, TraceListNode_t** b);
ErrorKind TraceListMoveZeroLength(TraceListNode_t** a, TraceListNode_t** b);
// Every vertex's flags become the value, keeping TRACE_VF_ARC.
void TraceSetVertexFlags(int32_t value, Trace_t* trace);
inline void TraceSetZ(double height, Trace_t* trace) { TraceSetHeight(height, trace); }
ErrorKind TraceListSetZ(double height, TraceListNode_t* list);
// mode 0 trims the start, 1 the end, 2 both, by the length measured along
// the straight legs; the trace is replaced by the trimmed copy and *trimmed
// set to 1. Nothing happens when the trace is not long enough.
ErrorKind TraceTrimByLength(int32_t mode, double length, Trace_t** trace, int32_t* trimmed);
ErrorKind TraceSmoothTwice(Trace_t** trace);
// Reorders the list greedily: each next trace is the one whose start lies
// nearest to the end of the one before (first of near-equals); traces are
// never reversed. With the flag the walk starts at the leftmost trace, whose
// end becomes the process-wide reference point. Traces without vertices go
// last, in their order.
ErrorKind TraceListOrderNearest(int32_t flag, TraceListNode_t** list);
// The runs of the trace (taken as a polyline) at or below the height, as new
// traces appended to the out list; the trace is consumed (on a failure it is
// kept and nothing is appended).
ErrorKind TraceCutAtHeight(double height, Trace_t** trace, TraceListNode_t** out);
// Every trace replaced by its runs at or below the height; the pieces take
// their node's segmentCode. On a failure the pieces made so far and the
// nodes not yet cut stay, in order.
ErrorKind TraceListCutAtHeight(double height, TraceListNode_t** list);
// The arc from start to end about the centre, as a three-vertex trace about
// the origin starting at (radius, 0, 0).
ErrorKind TraceArcInOwnFrame(const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end, double radius,
                             int32_t direction, Trace_t** out);
// The area closed by joining copies of a and b: kind 0 a then b, 1 a then b
// reversed, 2 b reversed then a, 3 b then a; 0 for any other kind or when the
// join does not close.
double TraceJoinedArea(const Trace_t* a, const Trace_t* b, int32_t kind);
