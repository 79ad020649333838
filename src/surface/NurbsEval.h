// Evaluation of the kernel's NURBS records with what the library leaves to
// the caller: parameter tolerances from the model size and the knot spacing,
// snapping of parameters onto the domain, one retry after a failed
// evaluation, ranges and boxes of composite curves, closest points on curves
// and surfaces, and the line, circle and plane tests.
//
// Nothing here keeps state; parallel face meshing calls these functions from
// several workers at once, each on its own surface.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "trace/trace.h"

// The model tolerance (1e-7), the floor of a curve's parameter tolerance
// (1e-12) and the coarse tolerance (0.001); read-only.
double NlibModelTolerance();
double NlibParamToleranceFloor();
double NlibCoarseTolerance();

// tol = (last knot index - degree) x (1e-7 / E), E the largest extent of the
// curve's box (1 for a curve that is a single point: an extent not above
// the model tolerance), lowered to a tenth of
// every knot span shorter than it (and longer than 1e-12), raised to 1e-12.
// ERR_EMPTY for NULL, ERR_FAILED for a degree below 1 or a last knot index
// below 3, ERR_NURBS when the box fails.
ErrorKind NlibCurveParamTolerance(const NlibCurve_t* curve, double* out);
// The same with floor((nu + nv - du - dv) / 2) and the spans of both knot
// vectors, raised to 1e-7.
ErrorKind NlibSurfaceParamTolerance(const NlibSurface_t* surface, double* out);

// Snapping onto the domain [t0, t1]: t < t0 + tol becomes t0, then t > t1 -
// tol becomes t1 (on a domain shorter than tol the upper end wins).
ErrorKind NlibCurveClampParam(const NlibCurve_t* curve, double* t);
ErrorKind NlibSurfaceClampParams(const NlibSurface_t* surface, double* u, double* v);

// The point at t (u, v); a failed evaluation is repeated once after snapping,
// a second failure is ERR_NURBS. ERR_EMPTY for a NULL record or one without
// its library curve or surface.
ErrorKind NlibCurveEvaluate(const NurbsCurve_t* record, double t, Vec3_t* out);
ErrorKind NlibSurfaceEvaluate(const NurbsSurface_t* record, double u, double v, Vec3_t* out);
// Point and unit tangent; a composite asks the first child (ring order) whose
// range holds t within 1e-14 (ERR_FAILED when none does). ERR_BAD_ARG for
// NULL, ERR_EMPTY for neither curve nor children, ERR_NURBS when the library
// fails.
ErrorKind NlibCurveTangent(const NurbsCurve_t* record, double t, Vec3_t* point, Vec3_t* tangent);
// The points at the first and the last knot, the library status returned
// sign-extended; a composite gives its first child's start and its last
// child's end. ERR_BAD_ARG for NULL.
ErrorKind NlibCurveEndPoints(const NurbsCurve_t* record, Vec3_t* start, Vec3_t* end);
// The domain, over the children for a composite; starts as (DBL_MAX,
// -DBL_MAX) and always returns 0 (failures are only traced).
ErrorKind NlibCurveRange(const NurbsCurve_t* record, double* t0, double* t1);
// The tight box (the union over a composite's children), with a frame both
// corners expressed in it (not re-sorted).
ErrorKind NlibCurveBox(const CvFrame_t* frame, const NurbsCurve_t* record, Box_t* out);
// Clamps every vertex (x = u, y = v) into the surface's domain, narrowed to
// the curve's box when a curve is given (the domain again when that range is
// empty).
ErrorKind NlibTraceClampToDomain(const NlibSurface_t* surface, const NlibCurve_t* curve, Trace_t* trace);

// 1 when U_iscurl accepts the curve and its first and last poles are more
// than 1e-6 apart, else 0; ERR_BAD_ARG for NULL.
int32_t NlibCurveIsLine(const NurbsCurve_t* record, double tolerance);
// 1 when N_curtyp gives a circular arc, else 0 (also for NULL).
int32_t NlibCurveIsCircular(double tolerance, const NurbsCurve_t* record);
// The plane of the control polygon (U_iscurf); all zero on failure, the
// library status returned sign-extended. ERR_BAD_ARG NULL, ERR_EMPTY no curve.
ErrorKind NlibCurvePlane(const NurbsCurve_t* record, double tolerance, Vec3_t* point, Vec3_t* normal,
                         int32_t* flag);
// The foot on the curve from the best of start, middle and end, by N_gprpin
// with 1e-6 and 0.001. ERR_BAD_ARG when there is no library curve.
ErrorKind NlibCurveClosestPoint(const Vec3_t* point, const NurbsCurve_t* record, Vec3_t* closest, double* t);

// The arc length of the record's curve from t0 to t1 (N_gprcle: negative
// when t1 < t0, to the relative tolerance). ERR_BAD_ARG for NULL arguments
// or a record without library curve; a library status (1 for a parameter
// outside the domain) is returned as it is.
ErrorKind NlibCurveGprcle(const NurbsCurve_t* record, double tolerance, double t0, double t1, double* length);
// The parameter *t (in: the start value) where the arc length from t0 is
// `length`, and the point there (N_gprpal, within the tolerance in length).
// Codes as NlibCurveGprcle's; status 1 when the length runs past the
// domain's end (t and the point are then the end's).
ErrorKind NlibCurveGprpal(const NurbsCurve_t* record, double t0, double length, double* t, double tolerance,
                          Vec3_t* point);

// A grid of surface samples: point (i, j) is the surface at (u[i], v[j]).
struct NlibSurfaceGrid_t {
  int32_t count;  // set to (u values) x (v values) by the nearest-sample search
  Array_t* u;     // doubles
  Array_t* v;     // doubles
};

// The grid point nearest to the point (the first minimum, v outer, u inner);
// indices -1 and distance DBL_MAX when there is none. ERR_EMPTY for NULL.
ErrorKind NlibSurfaceNearestSample(const Vec3_t* point, const NurbsSurface_t* record, NlibSurfaceGrid_t* grid,
                                   int32_t* i, int32_t* j, double* distance);
// Kind 1: (i, j), (i + 1, j), (i + 1, j + 1); kind 2: (i, j), (i + 1, j + 1),
// (i, j + 1); params (u, v, 0). ERR_NO_SAMPLE (-6) when an index leaves the
// grid.
enum : ErrorKind { ERR_NO_SAMPLE = -6 };
ErrorKind NlibSurfaceGridTriangle(int32_t kind, int32_t i, int32_t j, const NurbsSurface_t* record,
                                  const NlibSurfaceGrid_t* grid, Vec3_t points[3], Vec3_t params[3]);
// The nearest point of the grid's triangles, with its parameters.
ErrorKind NlibSurfaceClosestPoint(const Vec3_t* point, const NurbsSurface_t* record, const NlibSurfaceGrid_t* grid,
                                  double* distance, Vec3_t* closest, Vec3_t* params);
// The parameters of a point in a grid triangle, interpolated linearly; those
// of the first vertex for a degenerate triangle.
ErrorKind NlibTriangleParams(const Vec3_t* point, const Vec3_t points[3], const Vec3_t params[3], Vec3_t* out);
// -1 when the point lies outside the triangle's box widened by twice the
// tolerance, else 0.
int32_t NlibPointOutsideTriangleBox(double tolerance, const Vec3_t* point, const Vec3_t points[3]);
