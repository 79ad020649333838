// Arc lengths of curves, and the parameter at a given arc length.
//
// Lengths are integrated span by span (the speed |C'| is smooth inside a
// span, not across its knots) by adaptive Gauss-Legendre quadrature: an
// interval is accepted when its 8-point rule and the sum of the rules on its
// halves agree within the relative tolerance, else both halves are refined,
// at most kNlibLengthDepth times. Lengths and tolerances are in model units
// unless a call says relative.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// How often an interval of the length quadrature is halved at most.
constexpr int32_t kNlibLengthDepth = 30;
// The only method the length calls know: the quadrature above.
constexpr int16_t kNlibLengthGauss = 2;

// The arc length of the curve from t0 to t1 into *length, negative when
// t1 < t0, to the relative tolerance `tolerance` (0 integrates to rounding).
// Status 1 when t0 or t1 lies outside the domain by more than kNlibParamTol;
// 2 for an invalid curve, a non-finite parameter, a negative or non-finite
// tolerance, a method other than kNlibLengthGauss or a NULL output.
NlibStatus N_gprcle(const NlibCurve_t* curve, double tolerance, double t0, double t1, int16_t method,
                    double* length);

// The parameter *t at which the arc length from t0 equals `length`
// (negative: backwards from t0), and the point there into point[0 .. 2].
// Newton steps on N_gprcle, kept inside a bracket that halves where a step
// would leave it, from the start value *t (the domain's end in the direction
// of travel when *t lies outside the domain) until the length is met within
// `tolerance` (model units). Status 1 when the length runs past the domain's
// end: *t and the point are then the end's. `check` is the length again and
// must equal it (status 2 otherwise); 2 also for an invalid curve, a
// non-finite argument, a negative tolerance, another method or NULL outputs,
// and 1 for a t0 outside the domain.
NlibStatus N_gprpal(const NlibCurve_t* curve, double t0, double length, double check, int16_t method, double* t,
                    double tolerance, double* point);
