// Polylines of traces: arcs and full circles replaced by their chord
// polylines within a chord tolerance, as a new trace, a new list, in place
// (with radial directions on the new vertices) or as a bare point array.
//
// A vertex made from a polyline point is a whole copy of the start vertex of
// the segment the point comes from, moved to the point.
#pragma once

#include "base/array.h"
#include "trace/trace.h"

ErrorKind TraceToPolyline(double tolerance, const Trace_t* trace, Trace_t** out);
ErrorKind TraceListToPolyline(double tolerance, const TraceListNode_t* list, TraceListNode_t** out);
// In place; each new vertex carries in auxDir0 the unit direction from the
// arc's centre.
ErrorKind TraceArcsToLines(double tolerance, Trace_t* trace);
// Clears *points, or creates the array when *points is null.
ErrorKind TracePolylinePoints(double tolerance, const Trace_t* trace, Array_t** points);

// The chord polyline of an arc or full-circle segment within the tolerance,
// from its start to its end (cleared first).
ErrorKind TraceSegmentPolyline(double tolerance, const TraceSegment_t* segment, Array_t* points);
// A point array for TraceSegmentPolyline used for many segments: it starts
// small and grows by need, since every polyline clears its whole capacity
// (a buffer sized for the longest polyline would clear 24 KB per arc).
ErrorKind TraceChordBufferCreate(Array_t** out);
