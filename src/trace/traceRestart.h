// Changing one trace at places the caller names: cutting it at a position,
// lifting what lies below a height onto it, cutting at sharp corners, joining
// two traces at their nearest ends, smoothing, closing, and making a closed
// trace start near a point or another trace.
#pragma once

#include <cstdint>

#include "trace/trace.h"

// Two new traces (before and after the cut at point, on the segment starting
// at node with parameter param) appended to the list; the trace is not
// changed and both cut vertices carry TRACE_VF_BREAK. A cut arc gives two
// arcs. ERR_BAD_ARG for a null trace or node.
ErrorKind TraceSplitAt(const Trace_t* trace, RingNode_t* node, const Vec3_t* point, double param,
                       TraceListNode_t** list);
// In place: vertices inserted where the trace passes through the height
// (legs taken as straight lines) and every vertex below it lifted onto it.
ErrorKind TraceSplitAtHeight(double height, Trace_t* trace);
ErrorKind TraceListSplitAtHeight(double height, TraceListNode_t* list);
// A new list of the pieces between the corners whose angle (180 straight on,
// 0 a reversal) is at most the given degrees; a closed trace is cut at its
// start too when that is sharp. One copy of the trace when nothing is sharp.
ErrorKind TraceSplitAtCorners(double degrees, Trace_t* trace, TraceListNode_t** out);
// Every trace with more than one segment replaced in place by its pieces; on
// a failure the pieces made so far and the untouched nodes stay, in order.
ErrorKind TraceListSplitAtCorners(double degrees, TraceListNode_t** list);
// Every trace replaced by its pieces: arcs and runs of lines first, then the
// runs cut at their corners. On a failure the trace being split stays whole.
ErrorKind TraceListSplitRunsAtCorners(double degrees, TraceListNode_t** list);
// Rectangle A-B-D-C (A and B adjacent, C adjacent to A, D opposite A): the
// height moves A and B to the length from C and D, the width moves B and D to
// the length from A and C; the trace is rebuilt from the corners, restarted
// near its old start. 1 on success, 0 on a failure (traced; the old trace
// stays).
int TraceRectSetHeight(Trace_t** rect, double length, RingNode_t* a, RingNode_t* b, RingNode_t* c, RingNode_t* d);
int TraceRectSetWidth(Trace_t** rect, double length, RingNode_t* a, RingNode_t* b, RingNode_t* c, RingNode_t* d);
// b joined onto a where an end of each lie less than the gap apart (tried:
// both starts, a's start and b's end, a's end and b's start, both ends); a
// then holds the joined trace and b is cleared. ERR_FAILED when no pair is
// close enough (both unchanged).
ErrorKind TraceJoinNearEnds(Trace_t** a, Trace_t** b, double gap);
// First vertex, the midpoints of consecutive vertices, last vertex; a trace
// of fewer than four vertices is copied.
ErrorKind TraceSmooth(const Trace_t* trace, Trace_t** out);
// A copy of the first vertex appended when the ends lie apart (3D).
ErrorKind TraceClose(Trace_t* trace);
// A closed b made to start at its point nearest to a's first vertex (3D with
// a non-zero flag, else XY); an open b is left alone. ERR_EMPTY for a null
// trace.
ErrorKind TraceSetStartNearTrace(int32_t flag, const Trace_t* a, Trace_t* b);
// The closed trace b made to start at its point of closest approach to a
// (TraceMinDistance); *point receives the closest point on a. Nothing
// changes when no pair of segments was measured. ERR_EMPTY for a null trace.
ErrorKind TraceSetStartNearestTrace(const Trace_t* a, Vec3_t* point, Trace_t* b);
// A closed trace made to start at its point nearest (3D) to the point.
ErrorKind TraceSetStartNearPoint(const Vec3_t* point, Trace_t* trace);
