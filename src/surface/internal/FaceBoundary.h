// The boundaries of B-rep faces as kernel traces: a face's trim curves
// stroked into parameter traces (x = u, y = v) on its surface, for the
// quadtree mesher and the inside tests, or its edge curves as model-space
// traces; whether a point lies inside a face; a surface's parameter
// rectangle as a curve; traces clipped to a face's trimmed domain.
//
// Loops and trims are read from the face's rings in order; lists handed out
// belong to the caller (TraceFreeList).
#pragma once

#include "base/error.h"
#include "base/vec.h"
#include "surface/NurbsCurve.h"
#include "surface/TopoRecords.h"
#include "trace/trace.h"

// One trim curve as a parameter trace on the face's surface: the trim's own
// trace copied when it holds one, else its library curve stroked
// (CurveOnSurfaceToTrace; closed when the library calls it closed) with the
// chord tolerance and the parameter tolerance tolerance / NlibModelTolerance()
// x paramTolerance (the surface's), then clamped into the parameter
// rectangle narrowed to the curve's box. The vertices are moved behind those
// of *target, or the trace becomes *target when that is null. ERR_BAD_ARG
// for a null face, surface, trim or target handle, or a negative or NaN
// tolerance; ERR_EMPTY for a trim with neither trace nor library curve.
// *target is left as it was on a failure.
ErrorKind NlibTrimToParamTrace(double tolerance, double paramTolerance, const ShellFace_t* face,
                               const NurbsCurve_t* trim, Trace_t** target);

// The face's loops as closed parameter traces, one list node per loop in
// loop order: every trim's curve (a composite's children, and theirs once
// more) stroked with NlibTrimToParamTrace, zero segments removed, the traces
// chained end to end at kFaceChainGap (left-most turns); when a loop trace
// crosses itself the whole list is replaced by NlibRepairParamLoops at the
// surface's parameter tolerance. *out is cleared first; no loops (or a
// repair that yields nothing) is success with a null list. ERR_BAD_ARG for a
// null face, surface or output.
ErrorKind NlibFaceParamBoundaries(double tolerance, const ShellFace_t* face, TraceListNode_t** out);
// One loop as one parameter trace in a new list node; a closed trace whose
// area does not exceed the square of the surface's parameter tolerance is
// dropped (success, null node).
ErrorKind NlibLoopParamTrace(double tolerance, const ShellLoop_t* loop, const ShellFace_t* face,
                             TraceListNode_t** out);
// Model-space traces of the face's boundary from the trims' edge curves
// (NlibCurveToTrace; a composite's children appended in order), each trim's
// trace reversed when the trim runs against its edge. perTrim: one node per
// trim; else one per loop, the trims joined in order and the loop's gap
// closed within tolerance / 10. Trims without an edge curve add nothing.
ErrorKind NlibFaceEdgeTraces(double tolerance, const ShellFace_t* face, int32_t perTrim, TraceListNode_t** out);
// Whether a point of the part lies inside the face: its (u, v) by point
// inversion, then the side of (u, v) against every outer boundary of the
// face's parameter loops (stroked at min(t, t / model tolerance x parameter
// tolerance), t the chord tolerance of the tolerance table). Holes are not
// tested: a point in a hole counts as inside. inside 1 with (u, v) handed
// out, or 0 (u, v untouched).
ErrorKind NlibFacePointInside(const Vec3_t* point, const ShellFace_t* face, int32_t* inside, double* u, double* v);
// The parameter rectangle as one closed degree-1 curve of five poles
// (umin, vmin), (umax, vmin), (umax, vmax), (umin, vmax), (umin, vmin), knots
// 0, 0, 0.25, 0.5, 0.75, 1, 1, in the default context. ERR_BAD_ARG for a
// record without surface.
ErrorKind NlibSurfaceDomainCurve(const NurbsSurface_t* surface, NurbsCurve_t** out);
// The parts of parameter traces inside the face's trimmed domain (or on its
// boundary) are kept in order, the rest freed. ERR_BAD_ARG for a null face
// or an empty list.
ErrorKind NlibClipTracesToFace(double tolerance, const ShellFace_t* face, TraceListNode_t** traces);

// Loop traces whose ends lie this close are chained into one.
constexpr double kFaceChainGap = 1e-14;
