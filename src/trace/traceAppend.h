// Putting traces end to end: appending one trace onto another, joining a
// piece with the edge-kind marking, joining every trace of a list, closing
// the seam of a list, joining touching trace lists and merging or refitting
// consecutive arcs of one circle.
//
// A trace that is consumed is passed by the address of its owning pointer,
// which is cleared.
#pragma once

#include "trace/trace.h"

// The source's vertices go after the target's last vertex and the joint's
// zero-length segment is removed; a null target takes the source. A target
// left with a single vertex is destroyed and cleared. ERR_BAD_ARG for a null
// source, or traces of different payload sizes (both then unchanged).
ErrorKind TraceAppend(Trace_t** source, Trace_t** target);
// TraceAppend onto a target grown by repeated appends: its zero-length
// segments are looked for from *cleanFrom on (NULL: the whole target), and
// *cleanFrom is left where the next append's search can begin
// (TraceRemoveZeroSegmentsFrom), so that n appends cost n joints, not n
// whole targets. Between two appends the target may only gain vertices at
// its end and have its last vertex moved.
ErrorKind TraceAppendFrom(Trace_t** source, Trace_t** target, RingNode_t** cleanFrom);
// The piece without its first vertex goes after the target's last vertex;
// where a kind-1 vertex meets a kind-2 one the target's last vertex becomes
// TRACE_VF_BREAK | TRACE_VF_KIND2. No clean-up follows.
ErrorKind TraceJoin(Trace_t** piece, Trace_t** target);
inline ErrorKind TraceAppendSkipFirst(Trace_t** piece, Trace_t** target) { return TraceJoin(piece, target); }
// Every trace appended in list order onto the first; the list keeps one node.
ErrorKind TraceListJoinAll(TraceListNode_t** list);
// TraceListJoinAll on the trace list of every node.
ErrorKind TraceListListJoinEach(TraceListListNode_t* lists);
// When the last trace ends where the first begins (XY, kTraceSamePoint), the
// first is appended onto the last.
ErrorKind TraceListCloseSeam(TraceListNode_t** list);
// Consecutive trace lists whose ends meet within kTraceMinSegment are merged;
// lists without traces go, and so do traces shorter than kTraceMinSegment in
// merged lists.
ErrorKind TraceListListJoinTouching(TraceListListNode_t** lists);
// Consecutive single-arc traces on one circle (radii and centres within the
// tolerance) that meet end to start, turn the same way and stay below a full
// turn together become one arc. ERR_BAD_ARG for a null or empty list.
ErrorKind TraceListMergeCoCircularArcs(TraceListNode_t** list, double tolerance);
// When the first and the last trace are each a single arc (the two halves
// of an arc a closed chain was split in), both are flattened, put into one
// polyline along the last and then the first, refitted with arcs and
// appended as pieces at the end of the list in their place. ERR_BAD_ARG for
// a null or empty list.
ErrorKind TraceListHealSeamArcs(TraceListNode_t** list, double tolerance);
