// Trace smoothing and curve services: a jagged trace replaced by the curve
// fitted through its points and stroked back at the chord tolerance (alone,
// over a list, or run by run between kept arcs); the projection of a curve
// record onto a frame's XY plane; points of a parameter curve on a surface
// and the closest of them to a point; curves from IGES 126 arrays; and the
// flattening of planar curves.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "trace/trace.h"

// The fitted curve through the first vertex, the midpoints of every segment
// but the last, and the last vertex (as many points as vertices, degree
// min(N - 1, 3)), stroked at the tolerance into *out. ERR_BAD_ARG for a NULL
// or empty trace; ERR_NURBS when the fit fails (one vertex, coincident fit
// points), ERR_NO_MEMORY. The input is never changed.
ErrorKind NlibSmoothTrace(double tolerance, const Trace_t* trace, Trace_t** out);
// Every trace of the list smoothed in place (circles and single arcs kept as
// copies, traces with arcs smoothed from their polylines); the status of the
// last trace processed is returned, a failed trace kept.
ErrorKind NlibSmoothTraceList(double tolerance, TraceListNode_t** list);
// Every trace's runs of lines smoothed between its arcs, which stay; the
// pieces joined back into one trace.
ErrorKind NlibSmoothTraceRuns(double tolerance, TraceListNode_t** list);

// The record projected along the frame's Z onto its XY plane (default
// context), simple or composite; ERR_FAILED for NULL arguments or a record
// with neither curve nor children; library failures as their status.
ErrorKind NlibCurveProjectToFrame(const NurbsCurve_t* curve, const CvFrame_t* frame, NurbsCurve_t** out);
// The surface point of the parameter curve at t: ERR_BAD_ARG for NULL,
// ERR_FAILED for t outside the curve's knots; a failed surface evaluation is
// retried once after snapping (u, v).
ErrorKind NlibCurveOnSurfacePoint(const NlibCurve_t* curve, const NlibSurface_t* surface, double t, double* u,
                                  double* v, Vec3_t* point);
// The point of the surface image of a parameter curve closest to p (a scan
// of 100 steps watching the signs of (P - S) . Su and (P - S) . Sv, refined
// by golden-section search); ERR_FAILED when no candidate is found.
ErrorKind NlibCurveOnSurfaceClosestPoint(const Vec3_t* p, const NurbsSurface_t* surface, const NurbsCurve_t* curve,
                                         double* u, double* v, double* t, Vec3_t* point);
// A library curve in the context from IGES 126 arrays (weights 1 when NULL);
// ERR_NURBS for anything the library refuses.
ErrorKind NlibCurveFromKnotsPoints(NlibContext* context, int32_t degree, int32_t knotCount, const double* knots,
                                   int32_t pointCount, const Vec3_t* points, const double* weights,
                                   NlibCurve_t** out);
// A new record of a A + b B (N_symcmc, option 1: both curves on [0, 1]);
// the curves must not be rational. ERR_BAD_ARG for NULL, ERR_EMPTY for a
// record without library curve, ERR_NO_MEMORY when no library curve can be
// had; a library status (2 for a rational curve) is returned as it is.
ErrorKind NlibCurveSymcmc(const NurbsCurve_t* a, const NurbsCurve_t* b, double wa, double wb, NurbsCurve_t** out);
// A new record of the piece of the curve between t0 and t1 (N_gprcrr: bounds
// within the tolerance of a knot snap onto it; option 0 keeps the
// parameters, 1 maps them onto [0, 1]). Codes as NlibCurveSymcmc's; status 2
// for bounds in the wrong order or outside the domain.
ErrorKind NlibCurveGprcrr(const NurbsCurve_t* curve, double t0, double t1, double tolerance, int32_t option,
                          NurbsCurve_t** out);
// z of every pole set to 0 when the curve is not spatial.
ErrorKind NlibCurveFlatten(NurbsCurve_t* curve);
