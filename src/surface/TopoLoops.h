// Loops from curves: parameter curves lying in the (u, v) plane of a surface
// become complete loops of trims on edges between vertices, the edge curve of
// each trim made by carrying it through the surface (NlibCurveOnSurface at
// the chord tolerance of the tolerance table). The loops come out
// unregistered (no shell, no face); the caller attaches them to a face
// (TopoFaceAddLoop) and registers the face. Vertices are made without a shell
// at the edge curves' end points; a closed edge curve has one vertex.
//
// On failure a builder releases everything it made for the loop, and the
// curves its loop had taken over.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "nurbs/NlibTypes.h"
#include "surface/TopoRecords.h"
#include "trace/trace.h"

// One trim, one edge. The loop takes the parameter curve over (released on a
// later failure); ERR_BAD_ARG, with the curve left to the caller, unless it
// holds a library curve and the surface a library surface.
ErrorKind TopoLoopFromParCurve(NlibContext* context, NurbsCurve_t* parCurve, const NurbsSurface_t* surface,
                               ShellLoop_t** loop);
// n trims and n edges in array order, each edge with two vertex records of
// its own; each slot is cleared when its curve passes to its trim.
ErrorKind TopoLoopFromParCurves(NlibContext* context, NurbsCurve_t** parCurves, int32_t count,
                                const NurbsSurface_t* surface, ShellLoop_t** loop);
// One trim and one edge from a parameter trace (x = u, y = v): the trim is the
// polyline through the trace, the edge the polyline through its surface
// points, on one parameterisation. Both curves live in the default context.
ErrorKind TopoLoopFromTrace(const Trace_t* trace, const NurbsSurface_t* surface, ShellLoop_t** loop);
// One loop per trace of the list (nodes without a trace skipped), on the
// face's surface, in a new ring.
ErrorKind TopoLoopsFromTraces(const TraceListNode_t* list, const ShellFace_t* face, Ring_t** loops);
// A new edge list for a loop that has trims: one edge per trim with a
// parameter curve, in order. The trims are not linked to the new edges. The
// first failure is returned with the edges made so far in the list.
ErrorKind TopoLoopBuildEdges(const ShellFace_t* face, NlibContext* context, ShellLoop_t* loop);
// A zero-filled trim on the wrapped library curve; nothing and 0 when the
// wrap yields no record.
ErrorKind NlibTrimFromCurve(NlibCurve_t* curve, NlibContext* context, ShellTrim_t** out);
