// Building, copying, reading, releasing and checking curve and surface
// records, and the IGES curve forms 106 and 126.
//
// Arrays a call builds come from the context it is given. A record's arrays
// are always blocks of some context (never the C allocator's), so that
// U_kilcur and U_kilsur can release them through any context. Calls that
// install new arrays into a record release the arrays it held first.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// Resets a record to the empty state (no arrays, degree 0, curve dimension 3)
// without releasing anything; the library's `block` field is kept. Status 2
// for NULL.
NlibStatus U_inicur(NlibCurve_t* curve);
NlibStatus U_inisur(NlibSurface_t* surface);

// Releases the record's arrays and, when the record is itself a context block
// (S_getcus, S_getcur, S_getsus, S_getsur, the copies of N_currev), the
// record. The context may be any context, also NULL: blocks unlink themselves.
// A record the kernel allocated itself is left empty (U_inicur state) for the
// kernel to free. Status 2 for NULL. Releasing twice is the caller's fault.
NlibStatus U_kilcur(NlibCurve_t* curve, NlibContext* context);
NlibStatus U_kilsur(NlibSurface_t* surface, NlibContext* context);

// Deep copies of `source` into `target` (arrays new in the context; the
// target's old arrays released). Status 2 for a source whose counts do not fit
// or NULL arguments, 3 without memory (the target then unchanged). A source equal to the target is left as it is.
NlibStatus U_curcop(const NlibCurve_t* source, NlibCurve_t* target, NlibContext* context);
NlibStatus U_surcop(const NlibSurface_t* source, NlibSurface_t* target, NlibContext* context);

// Copy poles and knots into the arrays a record already has (S_getcur,
// S_getsur): poles[0 .. polygon last], knots[0 .. knot last]; for surfaces
// rows[0 .. lastU][0 .. lastV]. The curve's dimension is set from the poles.
// Status 2 for NULL arguments or a record without arrays.
NlibStatus U_curspu(NlibCurve_t* curve, const NlibPoint_t* poles, const double* knots);
NlibStatus U_surspu(NlibSurface_t* surface, NlibPoint_t* const* rows, const double* knotsU, const double* knotsV);

// Builders. U_makcu2: homogeneous (weighted) poles[0 .. lastPole], the degree,
// knots[0 .. lastKnot]. U_makcu3: the same from four arrays w x, w y, w z and w.
// U_maksu2: net rows[0 .. lastU][0 .. lastV], degrees in u and v, last pole
// indices in u and v, knot arrays in u and v, their last indices. The counts
// must fit (degree 1 .. kNlibMaxDegree, at least degree + 1 poles, knot count
// = pole count + degree + 1), else status 2; the values are checked by
// E_curinp and E_surinp. The curve's dimension is set from the poles.
NlibStatus U_makcu2(NlibCurve_t* curve, const NlibPoint_t* poles, int32_t lastPole, int16_t degree,
                    const double* knots, int32_t lastKnot, NlibContext* context);
NlibStatus U_makcu3(NlibCurve_t* curve, const double* wx, const double* wy, const double* wz, const double* w,
                    int32_t lastPole, int16_t degree, const double* knots, int32_t lastKnot, NlibContext* context);
NlibStatus U_maksu2(NlibSurface_t* surface, NlibPoint_t* const* rows, int16_t degreeU, int16_t degreeV,
                    int32_t lastU, int32_t lastV, const double* knotsU, const double* knotsV, int32_t lastKnotU,
                    int32_t lastKnotV, NlibContext* context);

// Readers: the record's own arrays (not copies) and counts as last indices.
// Any output may be NULL. Status 2 for a record whose counts do not fit.
NlibStatus U_curdeg(const NlibCurve_t* curve, int16_t* degree);
NlibStatus U_curknt(const NlibCurve_t* curve, int32_t* lastKnot, double** knots);
NlibStatus U_curpol(const NlibCurve_t* curve, int32_t* lastPole, NlibPoint_t** poles);
NlibStatus U_surdeg(const NlibSurface_t* surface, int16_t* degreeU, int16_t* degreeV);
NlibStatus U_surknt(const NlibSurface_t* surface, int32_t* lastKnotU, double** knotsU, int32_t* lastKnotV,
                    double** knotsV);
// Poles and knots in one call: the net rows, the last pole indices in u and v,
// the knot arrays with their last indices.
NlibStatus U_surpku(const NlibSurface_t* surface, NlibPoint_t*** rows, int32_t* lastPoleU, int32_t* lastPoleV,
                    double** knotsU, int32_t* lastKnotU, double** knotsV, int32_t* lastKnotV);

// Tests (1 yes, 0 no; 0 for a record whose counts do not fit). Rational:
// some weight differs from 1 by more than kNlibWeightTol. Spatial: dimension 3.
int16_t U_iscurr(const NlibCurve_t* curve);
int16_t U_issurr(const NlibSurface_t* surface);
int16_t U_iscur3(const NlibCurve_t* curve);
// Set the dimension to 3 or 2 and change nothing else. Status 2 for NULL.
NlibStatus U_cur2t3(NlibCurve_t* curve);
NlibStatus U_cur3t2(NlibCurve_t* curve);

// Checks, status 0 or 2: degree at least 1 (and at most kNlibMaxDegree), at
// least degree + 1 poles, knot count = pole count + degree + 1, knots finite
// and non-decreasing, no knot strictly inside the vector's ends more than
// degree + 1 times, a domain of positive length, weights finite and positive,
// coordinates finite. The label and the further arguments are accepted for
// the callers' diagnostics and not used.
NlibStatus E_curdef(const NlibCurve_t* curve, const char* label);
NlibStatus E_curinp(const NlibCurve_t* curve, const char* label);
NlibStatus E_surinp(const NlibSurface_t* surface, const char* label, int32_t argument1, int32_t argument2);

// IGES form 106 (copious data), form 6: a degree-1 curve through
// points[0 .. lastPoint], one pole of weight 1 per point, knots by cumulative
// chord length on [0, 1] (clamped). Status 2 for another form, fewer than two
// points or non-finite coordinates, 4 when all points coincide.
NlibStatus N_igs106(int32_t lastPoint, const NlibVec_t* points, int16_t form, NlibCurve_t* curve,
                    NlibContext* context);
// IGES form 126 (rational B-spline curve): Cartesian points[0 .. lastPole]
// with weights[0 .. lastPole], the degree, knots[0 .. lastPole + degree + 1]
// and the parameter range [v0, v1], which must equal the domain
// [knot degree, knot lastPole + 1] within kNlibParamTol. The curve gets the
// weighted poles. Status 2 for any array E_curinp would refuse or another
// parameter range.
NlibStatus N_igs126(int32_t lastPole, int16_t degree, const double* knots, const double* weights,
                    const NlibVec_t* points, double v0, double v1, NlibCurve_t* curve, NlibContext* context);
// Checks IGES 126 arrays given by counts (pointCount points and weights,
// knotCount knots) and hands them on in the library's last-index form: the
// last pole index, the degree (knotCount - pointCount - 1) and the last knot
// index. Status 2 when the degree is not 1 .. kNlibMaxDegree, the knots
// decrease or are not finite, or a weight is not positive and finite.
NlibStatus N_igspcn(int32_t pointCount, int32_t knotCount, const double* knots, const double* weights,
                    const NlibVec_t* points, int32_t* lastPole, int16_t* degree, int32_t* lastKnot);
