// Matrices, affine transforms and reversal of curves and surfaces, in place.
//
// Transforms move the Euclidean poles and keep the weights, which is exact
// for rational curves and surfaces too (an affine map commutes with the
// rational combination). A 2D curve is transformed as lying at z = 0 and
// becomes 3D when the transform lifts a pole out of that plane. Every call
// checks the record as E_curinp or E_surinp does first (status 2, nothing
// changed).
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// Empties a matrix record (no storage). Status 2 for NULL.
NlibStatus M_inirma(NlibMatrix_t* matrix);
// Gives the record storage in the context: the kernel's 4 x 4 matrices are
// asked for with (last row 3, last column 3, first index 0, rows 4); other
// shapes are status 2. The matrix starts as the identity.
NlibStatus M_getrma(int32_t lastRow, int32_t lastColumn, int32_t first, int32_t rows, NlibMatrix_t* matrix,
                    NlibContext* context);

// Applies the matrix (rows 0 .. 2, columns 0 .. 3: p' = R p + c) to every pole.
// The context is accepted and not used. Status 2 for a matrix without storage.
NlibStatus N_curtra(NlibCurve_t* curve, const NlibMatrix_t* matrix, NlibContext* context);
NlibStatus N_surtra(NlibSurface_t* surface, const NlibMatrix_t* matrix, NlibContext* context);
// Translation by v[0 .. 2]; the two further arguments are accepted for the
// callers and not used.
NlibStatus N_curtrl(NlibCurve_t* curve, const double* v, int32_t argument1, int32_t argument2);
// Rotation by `angle` radians about the line through point[0 .. 2] along
// axis[0 .. 2] (right-handed); status 2 for an axis of no length.
NlibStatus N_currot(NlibCurve_t* curve, const double* point, const double* axis, double angle);
// Scaling about centre[0 .. 2] by the factors[0 .. 2] in x, y and z
// (negative factors mirror; a factor 0 flattens).
NlibStatus N_cursca(NlibCurve_t* curve, const double* centre, const double* factors);
NlibStatus N_sursca(NlibSurface_t* surface, const double* centre, const double* factors);

// Parallel projection onto the plane through planePoint[0 .. 2] with normal
// planeNormal[0 .. 2] along direction[0 .. 2]: p' = p - ((p - q) . n /
// (d . n)) d, applied to the Euclidean poles with the weights kept (an affine
// map, so exact for rational curves). Option 1 is the only one (else status
// 2). `result` receives a projected deep copy made in the context (it may be
// `curve`: then in place, nothing allocated). Status 4 when the direction lies
// in the plane (|d . n| not above kNlibVanish |d| |n|), 2 for a direction or
// normal of no length, non-finite input or an invalid curve.
NlibStatus N_curprj(const NlibCurve_t* curve, const double* planePoint, const double* planeNormal,
                    const double* direction, int16_t option, NlibCurve_t* result, NlibContext* context);

// Reverses the parameter direction on the same domain: C'(t) = C(a + b - t).
// `target` may be `source` (in place, nothing allocated: the context may be an
// unopened one); otherwise the target receives a reversed deep copy made in
// the context.
NlibStatus N_currev(const NlibCurve_t* source, NlibCurve_t* target, NlibContext* context);
// Reverses a surface in place in direction 1 (u) or 2 (v); the context is
// accepted and not used.
NlibStatus N_surrev(NlibSurface_t* surface, int16_t direction, NlibContext* context);
