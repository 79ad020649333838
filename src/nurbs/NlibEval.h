// Exact evaluation of curves and surfaces with derivatives, parameter ranges,
// the closed tests, and the small point helpers.
//
// Evaluation allocates nothing (span search, basis functions with
// derivatives, the rational quotient rule), since the meshers call it for
// every point they place. Every evaluation checks the record's counts first
// (status 2), and a parameter more than kNlibParamTol outside the domain
// (status 1); a parameter within that distance is evaluated at the domain's
// end. Side codes are 1 and 2 as NlibTypes.h says; another code is status 2.
// A 2D curve evaluates with z = 0. Outputs are written only on status 0,
// except where a call says otherwise.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// The domain [knot d, knot n + 1] of a curve; in u and v for a surface, in
// the order umin, umax, vmin, vmax. Status 2 for a record whose counts do not
// fit.
NlibStatus U_curpar(const NlibCurve_t* curve, double* t0, double* t1);
NlibStatus U_surpar(const NlibSurface_t* surface, double* umin, double* umax, double* vmin, double* vmax);

// The Euclidean point C(t) into out[0 .. 2] and nothing else (callers pass
// larger records whose first three doubles are x, y, z).
NlibStatus N_curevn(const NlibCurve_t* curve, double t, int16_t side, double* out);
// The point and the derivatives up to `order` (0 .. kNlibMaxDegree):
// out[3 m .. 3 m + 2] is the m-th derivative, m = 0 .. order.
NlibStatus N_curder(const NlibCurve_t* curve, double t, int16_t side, int16_t order, double* out);
// The point and the unit tangent C'/|C'|. Status 4, with the point written and
// the tangent (0, 0, 0), when |C'| vanishes (not above kNlibVanish times the
// larger of 1 and |C|).
NlibStatus N_curtan(const NlibCurve_t* curve, double t, int16_t side, double* point, double* tangent);

// The Euclidean point S(u, v) into out[0 .. 2] and nothing else.
NlibStatus N_surevn(const NlibSurface_t* surface, double u, double v, int16_t sideU, int16_t sideV, double* out);
// The point and the first partials: out[0 .. 2] S, out[3 .. 5] Su,
// out[6 .. 8] Sv.
NlibStatus N_surder(const NlibSurface_t* surface, double u, double v, int16_t sideU, int16_t sideV, double* out);
// The point and Su x Sv, not normalised. Status 4, with both written, when
// the normal vanishes: a partial not above kNlibVanishRatio times the other
// (as at the poles of a sphere), or |Su x Sv| not above kNlibVanish |Su| |Sv|.
NlibStatus N_surnor(const NlibSurface_t* surface, double u, double v, int16_t sideU, int16_t sideV, double* point,
                    double* normal);

// 1 when the curve's start and end points lie within kNlibModelTol; 0
// otherwise and for a record that does not evaluate.
int16_t U_iscurc(const NlibCurve_t* curve);
// Direction 1 = u, 2 = v: 1 when the boundary curves at both ends of that
// direction coincide within kNlibModelTol (compared at the knots of the other
// direction and degree + 3 points inside each of its spans); 0 otherwise, for
// another direction and for a record that does not evaluate.
int16_t U_issurc(const NlibSurface_t* surface, int16_t direction);

// The first three doubles of a point into x, y, z.
NlibStatus A_extpoc(const double* point, double* x, double* y, double* z);
// The Euclidean point of a homogeneous pole into out[0 .. 2]; status 4 for a
// weight of 0 (nothing written), 2 for NULL.
NlibStatus A_euclid(const NlibPoint_t* pole, double* out);
// Distance of two points (three doubles each); 0 when either is NULL.
double G_dispop(const double* a, const double* b);
// A library box (xmin, xmax, ymin, ymax, zmin, zmax) as three ranges.
NlibStatus G_boxbre(const double* box, double* x, double* y, double* z);
