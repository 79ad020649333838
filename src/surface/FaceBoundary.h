// The boundaries of B-rep faces as kernel traces: a face's trim curves
// stroked into parameter traces (x = u, y = v) on its surface, for the
// quadtree mesher and the inside tests.
#pragma once

#include "base/error.h"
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
