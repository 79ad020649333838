// The convex hull in XY of all vertices of a list of traces (monotone
// chain): a new closed counter-clockwise trace of whole copies of input
// vertices, the first repeated at the end. Collinear hull points are
// dropped; the last vertex of a closed input trace is not counted twice;
// an arc point counts as a plain point. The hull's vertices are copies of
// the input records with the arc and break bits cleared (every other field
// kept).
#pragma once

#include "base/error.h"
#include "trace/trace.h"

// *out null and 0 for a list without vertices. ERR_BAD_ARG without an out
// address.
ErrorKind TraceConvexHull(void* ignored, const TraceListNode_t* list, Trace_t** out);
// The hull of one trace. ERR_BAD_ARG for a null trace.
ErrorKind TraceConvexHullOfTrace(void* ignored, const Trace_t* trace, Trace_t** out);
// 1 when a comes first: smaller x, or equal x and smaller y.
int TraceHullPointLess(const TraceVertex_t* a, const TraceVertex_t* b);
// The z of (a - o) x (b - o) in XY.
double TraceHullCross(void* ignored, const TraceVertex_t* o, const TraceVertex_t* a, const TraceVertex_t* b);
