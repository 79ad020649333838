// Edits of the kernel's NURBS curve records through the library: reversal,
// rotation about an axis, mirroring of the poles, the switch between weighted
// and plain pole coordinates, degree elevation and reduction, knot removal
// the split at a parameter, the offset of a planar curve, and the extensions
// of a curve at its ends.
//
// In-place edits change the record's library curve and keep its trace in
// step with it. Derived curves are new records around fresh library curves
// of the default context (NlibCurveWrap); a failed derivation releases what
// it made through the library (U_kilcur) and hands out nothing. The default
// context serves one thread at a time (surface/NurbsContext.h).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "surface/NurbsCurve.h"

// Nothing left to remove: the knot removal kept every knot.
enum : ErrorKind { ERR_NOTHING_REMOVED = -6 };

// The tolerance of each degree reduction step of NlibCurveChangeDegree.
constexpr double kNurbsDegreeReduceTol = 0.01;

// Reverses the library curve in place (same domain, C'(t) = C(a + b - t)),
// then the record's trace when it has one. ERR_BAD_ARG for NULL, ERR_EMPTY
// without a library curve, ERR_FAILED when the library refuses the curve.
ErrorKind NlibCurveReverse(NurbsCurve_t* record);

// Rotation by `angle` radians (right-handed) about the line through `point`
// along `axis` (any length but zero): the library curve, then every child in
// ring order (a failing child ends the walk over the children without
// changing the result), then the trace. ERR_BAD_ARG for NULL arguments or an
// axis of three exact zeros, ERR_EMPTY for neither curve nor children,
// ERR_FAILED when the library refuses the curve.
ErrorKind NlibCurveRotate(const Vec3_t* axis, const Vec3_t* point, double angle, NurbsCurve_t* record);

// Reflects the poles about the plane through `point`: type 0 the plane
// normal to z, 1 to y, 2 to x; any other type changes nothing. Weights,
// children and trace are untouched. ERR_BAD_ARG for NULL, ERR_EMPTY without
// a library curve.
ErrorKind NlibCurveMirror(int32_t type, const Vec3_t* point, NurbsCurve_t* record);

// For a rational curve only: multiplies (toWeighted nonzero) or divides (0)
// x, y and z of every pole whose weight differs from 1 by more than 1e-14 by
// that weight (a weight within 1e-14 of 0 is not divided by). A curve
// without weights is left alone. ERR_BAD_ARG for NULL, ERR_EMPTY without a
// library curve.
ErrorKind NlibCurveSetWeighted(NurbsCurve_t* record, int32_t toWeighted);

// A new record of the curve at `degree`: elevated in one step, or lowered
// one degree at a time within kNurbsDegreeReduceTol per step. ERR_FAILED for
// NULL arguments or a degree below 1, ERR_EMPTY for a record without a
// library curve, ERR_BAD_ARG when the degree is already the curve's,
// ERR_NO_MEMORY when no library curve can be had; a library status (1 when a
// reduction step leaves the tolerance, 2 for a degree above the library's
// largest) is returned as it is, with nothing handed out. `out` is set to
// NULL first.
ErrorKind NlibCurveChangeDegree(const NurbsCurve_t* record, int32_t degree, NurbsCurve_t** out);

// A new record with every interior knot removed whose removal keeps the
// curve within the tolerance; handed out only when it has fewer knots or
// fewer poles than the curve, else ERR_NOTHING_REMOVED. A library status
// (2 for a negative tolerance) is returned as it is. ERR_BAD_ARG for NULL,
// ERR_EMPTY without a library curve, ERR_NO_MEMORY when no library curve can
// be had. `out` is set to NULL first.
ErrorKind NlibCurveRemoveKnots(const NurbsCurve_t* record, double tolerance, NurbsCurve_t** out);

// The curve split at t into two new records whose union is the curve. A
// library status (1 when t is not strictly inside the domain) is returned as
// it is, with nothing handed out. ERR_BAD_ARG for NULL arguments or a record
// without a library curve. Both outputs are set to NULL first.
ErrorKind NlibCurveSplit(const NurbsCurve_t* record, double t, NurbsCurve_t** first, NurbsCurve_t** second);

// A new record of the planar curve offset in its plane: the plane's normal
// `normal`, the signed distance (positive to the left of the running
// direction seen from the normal's tip), approximated by a cubic within
// `tolerance` (N_appocp). ERR_BAD_ARG for NULL arguments, ERR_EMPTY without
// a library curve, ERR_NO_MEMORY when no library curve can be had; a library
// status (2 for a non-finite argument or a tolerance that is not positive,
// 4 for a curve out of the plane or with a cusp) is returned as it is, with
// nothing handed out. `out` is set to NULL first.
ErrorKind NlibCurveOffset(const NurbsCurve_t* record, const Vec3_t* normal, double distance, double tolerance,
                          NurbsCurve_t** out);

// Extends the record's library curve in place by the given lengths at its
// start and at its end (model units, 0 leaves that end), kind 1 along the
// end tangents, 2 by continuing the end spans (N_curext). ERR_BAD_ARG for
// NULL, ERR_EMPTY without a library curve; a library status (2 for a closed
// curve or a negative length, 4 for a vanishing end tangent) is returned as
// it is, with the curve unchanged.
ErrorKind NlibCurveCurext(NurbsCurve_t* record, double startLength, double endLength, int32_t kind);

// A new record of the curve extended along its tangent by `length` at one
// end: end 1 the curve's end, any other value its start. A closed record
// (its `closed` flag) gives ERR_OK and no output. ERR_BAD_ARG for NULL,
// ERR_EMPTY without a library curve, ERR_NO_MEMORY when no library curve can
// be had; a library status is returned as it is. `out` is set to NULL first.
ErrorKind NlibCurveCurxcd(const NurbsCurve_t* record, double length, int32_t end, NurbsCurve_t** out);

// A new record of the curve extended by the straight piece from one end to
// the point: side 0 its start, 1 its end. Codes as NlibCurveCurxcd's.
ErrorKind NlibCurveCurxcp(const NurbsCurve_t* record, const Vec3_t* point, int32_t side, NurbsCurve_t** out);
