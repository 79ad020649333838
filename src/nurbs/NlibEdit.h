// Curve edits by knot insertion and removal: the split of a curve at a
// parameter, degree elevation and reduction, the removal of the interior
// knots a curve can do without, and the patches built from curves made
// compatible by them (the ruled surface of IGES 118 and the bilinearly
// blended four-sided patch).
//
// The edits work on the homogeneous poles, so rational curves are edited
// exactly as their numerator and weight functions. An unclamped curve comes
// out clamped on its domain (the same curve, other poles). The result record
// may be the input record itself: the new arrays replace the old ones (which
// the library releases); on a failure the result is left as it was. A
// deviation is measured as the largest distance between the two curves at
// the same parameter, over 2 p + 3 samples per span (p the input's degree):
// never less than the distance between the curves as point sets.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// Splits the curve at t by inserting t until its multiplicity is the degree
// (The NURBS Book, A5.1): `first` receives the curve on [t0, t] and `second`
// the curve on [t, t1], both clamped at t, their union the curve (the pole at
// t is shared; where the curve breaks at t, each half ends at its own side's
// limit). Arrays come from the context. Status 1 when t is not strictly
// inside the domain (nothing built), 2 for an invalid curve, NULL records or
// a non-finite t.
NlibStatus N_toocsp(const NlibCurve_t* curve, double t, NlibCurve_t* first, NlibCurve_t* second,
                    NlibContext* context);

// Degree elevation by `raise` (0 copies): the same curve and domain on the
// degree p + raise, each interior knot's multiplicity raised by `raise` so
// the continuity stays (Bezier segments elevated, then the knots removed
// exactly). Arrays come from the first context; the second is accepted for
// the callers and not used. Status 2 for an invalid curve, a negative raise,
// a degree above kNlibMaxDegree or a NULL result.
NlibStatus N_toocde(const NlibCurve_t* curve, int32_t raise, NlibCurve_t* result, NlibContext* context,
                    NlibContext* context2);

// Degree reduction by one: each Bezier segment reduced with its end points
// kept, then each interior knot taken back to its multiplicity (at most the
// new degree) where the poles allow it within the tolerance. `deviation`
// receives the result's largest distance from the curve; `spans` (in: any
// value, the callers pass -1) the number of Bezier spans reduced. Status 1,
// with the result made, when the deviation exceeds the tolerance; 2 for an
// invalid curve, a curve of degree 1, a negative or non-finite tolerance or
// NULL outputs.
NlibStatus N_toocdr(const NlibCurve_t* curve, double tolerance, int16_t* spans, double* deviation,
                    NlibCurve_t* result, NlibContext* context);

// Removes, one at a time and knot by knot from the start, every interior
// knot whose removal keeps the curve within the tolerance of the given one
// (each removal is checked against the given curve, so the errors do not
// add up beyond it). Status 2 for an invalid curve, a negative or
// non-finite tolerance or a NULL result.
NlibStatus N_toocra(const NlibCurve_t* curve, double tolerance, NlibCurve_t* result, NlibContext* context);

// Ruled surface (IGES 118): both curves clamped on [0, 1], brought to the
// higher degree and to one knot vector (elevation and knot insertion); u runs
// along the curves, v across at degree 1 (v = 0 the first curve, v = 1 the
// second). Rational curves are ruled between their homogeneous poles. The
// second context is accepted for the callers and not used. Status 2 for an
// invalid curve or a NULL surface or context.
NlibStatus N_igs118(const NlibCurve_t* curve1, const NlibCurve_t* curve2, NlibSurface_t* surface,
                    NlibContext* context, NlibContext* context2);

// Bilinearly blended (Coons) patch with the boundaries S(u, 0) = A,
// S(u, 1) = C, S(0, v) = D, S(1, v) = B: A and C run from the corners P0 to
// P1 and P3 to P2, D and B from P0 to P3 and P1 to P2. Each pair is made
// compatible as for N_igs118 (u from A and C, v from D and B). Rational
// curves are blended in homogeneous coordinates (exact along the boundary
// when the weights agree at the corners). Status 2 when the corners do not
// meet within 1e-6, for an invalid curve, a blend with a weight that is not
// positive, or a NULL surface or context.
NlibStatus N_ascblc(const NlibCurve_t* a, const NlibCurve_t* c, const NlibCurve_t* d, const NlibCurve_t* b,
                    NlibSurface_t* surface, NlibContext* context, NlibContext* context2);

// Derived curves. Lengths and tolerances are in model units; a NaN or
// infinite argument, a negative length or tolerance, an unknown option or
// kind is status 2. Every result curve is clamped and passes E_curinp.
// Calls given a result record but no context take the result's arrays from
// the context that holds the result record (a record of S_getcus) or else
// the one that holds the given curve's arrays.

// The kinds of extension of N_curext and N_curxcd.
enum : int16_t {
  NLIB_EXTEND_TANGENT = 1,  // a straight piece along the end tangent
  NLIB_EXTEND_NATURAL = 2,  // the end spans' polynomials continued
};
// The end of N_curxcd and N_curxcp.
enum : int16_t {
  NLIB_END_START = 1,
  NLIB_END_END = 2,
};
// N_curxcp gives a plain copy for a point this close to the end.
constexpr double kNlibExtendPointTol = 1e-7;
// N_curext kind 2 meets the asked length within this (model units).
constexpr double kNlibExtendLengthTol = 1e-9;

// Extends the curve in place at its start and at its end by the given
// lengths (0: that end unchanged), keeping its shape and parameters on its
// old domain. Kind 1: a straight piece along the end tangent with the same
// first derivative, over [t1, t1 + length / |C'(t1)|] at the end (and the
// mirror of it at the start), exactly as long as asked. Kind 2: the end
// span's polynomial continued until its arc length is the asked length
// within kNlibExtendLengthTol. Status 2 for a closed curve (U_iscurc) or an
// invalid one; 4 where the end tangent vanishes, the continued polynomial
// stops moving or a continued weight is not positive; on a failure the
// curve is unchanged.
NlibStatus N_curext(NlibCurve_t* curve, double startLength, double endLength, int16_t kind);

// A new curve into `result` (arrays from `context`): the curve extended at
// one end (NLIB_END_START or NLIB_END_END) by the length, as N_curext does
// with the kind. `unused` and `context2` are accepted for the callers and not
// used. Statuses as N_curext's, except that a closed curve is extended too.
NlibStatus N_curxcd(const NlibCurve_t* curve, double length, int16_t kind, int16_t end, int16_t unused,
                    NlibCurve_t* result, NlibContext* context, NlibContext* context2);

// A new curve into `result`: the curve extended at one end by the straight
// piece from that end to the point, joined there with the end tangent's
// speed (a corner unless the point lies on the end tangent); a point within
// kNlibExtendPointTol of the end gives a plain copy. `unused` and `context2`
// are accepted and not used.
NlibStatus N_curxcp(const NlibCurve_t* curve, const double* point, int16_t end, int16_t unused, NlibCurve_t* result,
                    NlibContext* context, NlibContext* context2);

// The combination a A + b B of two non-rational curves into `result`: both
// mapped linearly onto [0, 1] (option 1, the only one), brought to a common
// degree and knot vector by elevation and knot insertion, the poles
// combined; exact. a = b = 1/2 is the curve midway between them. Status 2
// for a rational curve, another option, non-finite weights or an invalid
// curve.
NlibStatus N_symcmc(double a, double b, const NlibCurve_t* curveA, const NlibCurve_t* curveB, int16_t option,
                    NlibCurve_t* result, NlibContext* context);

// The piece of the curve between t0 < t1 into `result`, exact, by knot
// insertion: a bound within `tolerance` of a knot or a domain end snaps onto
// it. Option 0 keeps the parameters, 1 maps them linearly onto [0, 1].
// Status 2 when t0 >= t1 after snapping, a bound lies outside the domain by
// more than the tolerance, or for an invalid curve.
NlibStatus N_gprcrr(const NlibCurve_t* curve, double t0, double t1, double tolerance, int16_t option,
                    NlibCurve_t* result);
