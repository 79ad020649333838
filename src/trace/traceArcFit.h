// Arc fitting: runs of consecutive vertices of a polyline are replaced in
// place by circular arcs (start, one arc vertex, end; a full circle as start,
// two arc vertices, end) wherever an arc through the run stays within the
// tolerance. Vertex flags are not read: every vertex is a polyline point.
// Removed vertices go back to the ring's spare nodes.
#pragma once

#include "trace/trace.h"

// The fitting tolerance is lowered to kTraceArcFitExtentShare of the smaller
// of the trace's x and y extents when that is smaller; arcs shorter than
// minLength (as a rule 2 * tol) keep their polyline vertices. 0, or
// ERR_NO_MEMORY when an arc vertex cannot be inserted (the trace then holds
// the state reached).
constexpr double kTraceArcFitExtentShare = 0.01;
ErrorKind TraceArcFitTrace(double tol, double minLength, Trace_t* trace);
// Every trace of the list in order; the first failure ends the walk.
ErrorKind TraceArcFitList(double tol, double minLength, TraceListNode_t* list);
