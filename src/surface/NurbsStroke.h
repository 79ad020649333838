// Stroking of NURBS curves into traces: points on the curve such that the
// polyline through them stays within a chord tolerance of the curve, over
// the whole curve or a parameter range, in space or in the parameter plane of
// a surface (then flat on the surface too); circular curves as exact trace
// arcs; kernel curve records, simple or composite, as one trace.
//
// The parameter range is cut at the break parameters (knots of multiplicity
// at least the degree, where the curve may have a corner) and every piece is
// bisected until the flatness test accepts it. The bisection parameters are
// collected in a growing array and sorted (and made unique) once at the end.
//
// A tolerance of exactly 0 means the chord tolerance of the tolerance table
// (slot 7); a negative or non-finite one is ERR_BAD_ARG (the bisection would
// never end). A stroke that would pass kStrokeMaxPoints points ends with
// ERR_TOL_TOO_SMALL instead of exhausting memory. A library evaluation that
// fails ends a stroke at once.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsCurve.h"
#include "trace/trace.h"

// The most parameters one stroke collects.
constexpr int32_t kStrokeMaxPoints = 10000000;
// Consecutive stroke points closer than this give one vertex; a range
// shorter than this strokes into nothing.
constexpr double kStrokeMinStep = 1e-14;

// The circle data of N_curtyp.
struct NlibCircleData_t {
  Vec3_t centre;
  Vec3_t axis;
  Vec3_t first;
  Vec3_t second;
  double radius;
  double sweep;  // degrees
  int16_t type;  // 2: a circular arc within the tolerance
};

// A growing list of parameters.
struct NlibParamList_t {
  double* values;  // malloc'ed
  int32_t count;
  int32_t capacity;
};
void ParamListFree(NlibParamList_t* list);
// Appends the value (duplicates are dropped when the list is sorted). -7
// without memory, ERR_TOL_TOO_SMALL beyond kStrokeMaxPoints values.
ErrorKind ParamListAdd(double value, NlibParamList_t* list);
// Sorts ascending and drops equal values.
void ParamListSortUnique(NlibParamList_t* list);

// qsort comparison of two doubles: -1 when the first is smaller, 0 when
// equal, 1 otherwise (also when either is not a number).
int CompareDoubleAscending(const void* a, const void* b);

// The closed flag is not used. ERR_EMPTY for a NULL curve or output.
ErrorKind CurveToTrace(int32_t closed, double tolerance, const NlibCurve_t* curve, Trace_t** out);
// range (t0, t1) or NULL for the whole curve; a range shorter than 1e-14
// gives 0 with no trace.
ErrorKind CurveRangeToTrace(double tolerance, const double* range, const NlibCurve_t* curve, Trace_t** out);
// A curve of (u, v) points stroked flat in the parameter plane (parameter
// tolerance) and on the surface (tolerance); the output is a parameter trace
// (x = u, y = v).
ErrorKind CurveOnSurfaceToTrace(int32_t closed, double tolerance, double paramTolerance, const NlibCurve_t* curve,
                                const NlibSurface_t* surface, Trace_t** out);
// A rational curve whose poles hold Cartesian x, y, z beside w: stroked with
// the poles weighted for the time of the call, then restored.
ErrorKind CurveToTraceCartesianPoles(int32_t closed, double tolerance, NlibCurve_t* curve, Trace_t** out);
// One trace for a record: circular curves as exact arcs, composite curves
// joined and chained (ERR_FAILED when they do not make one trace).
ErrorKind NurbsCurveToTrace(const NurbsCurve_t* record, double tolerance, Trace_t** out);
// The exact arc trace of a circular curve; ERR_FAILED when it is not one.
ErrorKind CurveToArcTrace(const NlibCurve_t* curve, double tolerance, Trace_t** out);
// The same over the range (NULL: the whole curve); 0 with no trace when the
// curve is not circular.
ErrorKind CurveRangeToArcTrace(const NlibCurve_t* curve, double tolerance, const double* range, Trace_t** out);
int32_t CurveIsArc(const NlibCurve_t* curve, double tolerance);
// CurveToTrace wrapped into a new node appended to the list.
ErrorKind NlibCurveToTraceNode(int32_t closed, double tolerance, const NlibCurve_t* curve, TraceListNode_t** list);

// Building blocks.
ErrorKind CurveStrokeInterval(const NlibCurve_t* curve, const NlibSurface_t* surface, double tolerance,
                              double paramTolerance, double a, double b, NlibParamList_t* list);
ErrorKind CurveSegmentIsFlat(const NlibCurve_t* curve, double tolerance, double a, double b, int32_t* flat);
ErrorKind CurveOnSurfaceSegmentIsFlat(const NlibCurve_t* curve, const NlibSurface_t* surface, double tolerance,
                                      double paramTolerance, double a, double b, int32_t* flat);
// The break parameters in a new malloc'ed block (free() it).
ErrorKind CurveBreakParams(const NlibCurve_t* curve, double** values, int32_t* count);
ErrorKind CurveParamsToTrace(const NlibCurve_t* curve, const double* values, int32_t count, Trace_t* trace);
ErrorKind CurveArcToTrace(const NlibCircleData_t* circle, const NlibCurve_t* curve, Trace_t** out);
ErrorKind CurveArcRangeToTrace(const Vec3_t* centre, const NlibCurve_t* curve, const double* range, double sweep,
                               const Vec3_t* axis, double radius, Trace_t** out);
// N_curtyp into the record; the library status sign-extended.
ErrorKind CurveCircleData(const NlibCurve_t* curve, double tolerance, NlibCircleData_t* out);
