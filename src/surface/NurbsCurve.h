// The kernel's NURBS curve record: one library curve, or a ring of child
// records for a composite curve, with flags, an optional trace kept beside it
// and the work context the curve lives in; its creation from library curves,
// arrays, poles and traces, its deep copy and release, and direct access to
// poles, knots and degree.
//
// A record owns its library curve, its children and its trace, never its
// context (NULL means the process-wide default context). Constructors set
// their output to NULL first and free what they built on failure. Records are
// not shared between threads; constructors that use the default context are
// not called from parallel workers.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "nurbs/NlibTypes.h"
#include "trace/trace.h"

struct NurbsCurve_t {
  int32_t dimension;     // 3 when U_iscur3 says the curve is spatial, else 2
  int32_t rational;      // 1 when the curve has weights
  int32_t closed;        // NlibCurveIsClosed at creation, or as given
  int32_t periodic;      // 1 only for periodic curves of NlibCurveFromPoles, or as given
  NlibCurve_t* curve;    // owned; NULL for a composite
  Ring_t* children;      // owned ring of owned NurbsCurve_t pointers; NULL for a simple curve
  Trace_t* trace;        // owned polyline or stroked copy; NULL when absent
  NlibContext* context;  // not owned; NULL: the default context
};
static_assert(sizeof(NurbsCurve_t) == 48);

// Composite ends closer than this make a closed curve.
constexpr double kNurbsClosedTol = 1e-7;

ErrorKind NlibCurveWrap(NlibCurve_t* libCurve, NlibContext* context, NurbsCurve_t** out);
ErrorKind NlibCurveRecordNew(NlibCurve_t* libCurve, NurbsCurve_t** out);
ErrorKind NlibCurveIsClosed(const NurbsCurve_t* record, int32_t* out);
int32_t NlibCurveIsRational(const NlibCurve_t* libCurve);
ErrorKind NlibCurveCopy(NlibContext* context, const NurbsCurve_t* source, NurbsCurve_t** out);
void NlibCurveFree(NurbsCurve_t* record);
void NlibCurveFreeIn(NlibContext* context, NurbsCurve_t* record);
void NlibCurveListFree(Ring_t** handle);

// points: poleCount x (x, y, z); weights: poleCount values, required (also
// when not rational, then unread).
ErrorKind NlibCurveFromArrays(NlibContext* context, int32_t degree, int32_t knotCount, const double* knots,
                              int32_t poleCount, const double* points, const double* weights, int32_t closed,
                              int32_t periodic, int32_t rational, NurbsCurve_t** out);
// points: Array_t of Vec3_t; weights: Array_t of double, read when rational.
// In the default context. Success with nothing handed out for NULL points.
ErrorKind NlibCurveFromPoles(int32_t degree, int32_t periodic, int32_t rational, const Array_t* points,
                             const Array_t* weights, NurbsCurve_t** out);
// A library curve (no record) from arrays; weights NULL for a non-rational
// one. ERR_NURBS when building or the check fails.
ErrorKind NLIBFormulateNlibCurve(NlibContext* context, int32_t degree, int32_t knotCount, const double* knots,
                                 int32_t poleCount, const double* points, const double* weights, NlibCurve_t** out);

// A curve of the degree through the points by global interpolation (chord-
// length parameters, averaged knots), in the context (NULL: the default); the
// library's status is returned sign-extended.
ErrorKind NlibCurveFit(NlibContext* context, int32_t degree, int32_t pointCount, const Vec3_t* points,
                       NurbsCurve_t** out);

// The degree-1 polyline through a trace's vertices (at least two), in the
// context.
ErrorKind NlibCurvePolylineFromTrace(const Trace_t* trace, NlibCurve_t** out, NlibContext* context);
ErrorKind NlibCurveSetPolyline(const Trace_t* trace, double tolerance, NurbsCurve_t* record);
ErrorKind NlibCurveFromTrace(const Trace_t* trace, double tolerance, NurbsCurve_t** out);
// A new ring of NurbsCurve_t pointers, one per trace of the list.
ErrorKind NlibCurvesFromTraces(const TraceListNode_t* list, Ring_t** out);

// Direct access; index checks 0 <= index < count (ERR_BAD_ARG), ERR_EMPTY
// without a library curve. Poles are read and written as stored (weighted).
ErrorKind NlibCurveGetPole(const NurbsCurve_t* record, int32_t index, Vec3_t* point, double* weight);
ErrorKind NlibCurveSetPole(NurbsCurve_t* record, int32_t index, const Vec3_t* point, double weight);
ErrorKind NlibCurveSetWeight(NurbsCurve_t* record, int32_t index, double weight);
ErrorKind NlibCurveGetKnot(const NurbsCurve_t* record, int32_t index, double* out);
int32_t NlibCurvePoleCount(const NurbsCurve_t* record);
int32_t NlibCurveKnotCount(const NurbsCurve_t* record);
int32_t NlibCurveDegree(const NurbsCurve_t* record);
