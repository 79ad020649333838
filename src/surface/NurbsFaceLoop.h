// The boundaries of a face between their two forms: closed traces (outer
// boundaries and holes of a region, loops drawn in a surface's parameter
// plane) and the trim curves of a B-rep face's loops.
//
// Holes touching their outer boundary in a vertex are merged into it with
// the touch point opened into a narrow gap; the enclosing loop of nested
// traces is found; trim curves and surfaces pass the library's input checks;
// two curves are compared by their ends (as edge sewing needs); a trim curve
// is stroked into a model-space trace on its surface, and parameter traces
// (x = u, y = v) are mapped onto their surface. Library checks return the
// library's status widened to int; everything else an ErrorKind.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "surface/TopoRecords.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The label the library checks report under.
constexpr const char* kFaceLoopCheckLabel = "ResolveFaceLoopTopology";

// For each top-level node of the ring, every hole sharing a vertex with the
// outer trace (as it grows) is spliced into it at that vertex, its nest node
// freed, and the touch point opened by the gap; the other holes stay. Zero
// segments are then removed from the outer trace. A null region is 0.
ErrorKind NlibMergeTouchingHoles(TraceNestNode_t* region, double gap);
// The first pair (A's vertex, B's vertex) in ring order at one point within
// 1e-14; 1 when found, else 0 with both outputs null.
int32_t NlibFindSharedVertex(const Trace_t* a, const Trace_t* b, RingNode_t** nodeA, RingNode_t** nodeB);
// Replaces the two coinciding vertex nodes a and b of the trace by four
// vertices half the gap from their point along the four segments meeting
// there. Nothing unless a and b hold exactly the same point.
void NlibOpenTouchPoint(Trace_t* trace, RingNode_t* a, RingNode_t* b, double gap);
// The last node of the ring (TraceNestNode_t pointers) whose trace encloses
// the output so far, starting from `start`.
void NlibFindEnclosingLoop(const Ring_t* nodes, TraceNestNode_t* start, TraceNestNode_t** out);
// The library check of every trim curve of every loop of the ring; -9 for a
// null handle.
int32_t NlibCheckLoopCurves(Ring_t* const* loops);
// The library check of the surface with the two arguments passed through;
// -9 for a null record.
int32_t NlibCheckSurface(const NurbsSurface_t* surface, int32_t argument1, int32_t argument2);
// 1 when the start points and the end points of the two curves are each
// within the tolerance; 0 otherwise and on a failure (traced).
int32_t NlibCurveEndsMatch(const NurbsCurve_t* a, const NurbsCurve_t* b, double tolerance);
// The trim stroked on the surface within the tolerance and refined so that
// every chord lies within it of the surface; -9 without the trim's library
// curve; an empty stroke gives a null trace and 0.
ErrorKind NlibTrimToModelTrace(double tolerance, const NurbsSurface_t* surface, const NurbsCurve_t* trim,
                               Trace_t** out);
// Each vertex (x, y) = (u, v) becomes the surface point there, in place. The
// first evaluation failure is returned with the trace partly mapped.
ErrorKind NlibParamTraceToModel(const NurbsSurface_t* surface, Trace_t** trace);
ErrorKind NlibParamTraceListToModel(const NurbsSurface_t* surface, TraceListNode_t** list);
// The 3D curve of a trim on a surface: the model trace of the trim and a
// curve through its vertices, wrapped in the context.
ErrorKind NlibCurveOnSurface(double tolerance, const NurbsCurve_t* trim, const NurbsSurface_t* surface,
                             NlibContext* context, NurbsCurve_t** out);
