// Offsets of planar curves in their plane, approximated by non-rational
// cubics.
//
// The true offset of C at distance d is O(t) = C(t) + d unit(n x C'(t)):
// positive distances lie to the left of the running direction seen from the
// tip of the plane's normal n. It is approximated span by span of C by
// cubic Hermite pieces (O and O' matched at both ends of every piece), each
// span cut into at least degree + 2 pieces (degree + 3 samples) and a piece
// halved until it lies within the tolerance of O at the same parameters and
// the offset direction turns by less than kNlibOffsetTurn along it. Pieces
// inside a span join with continuous first derivative (double knots); at
// the knots of C the pieces meet in a shared pole (triple knots), since C''
// may jump there. The result is clamped on the curve's domain, non-rational,
// of degree 3. Where the offset folds over itself (a distance beyond the
// radius of curvature) its loops are kept: nothing is trimmed.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// The only degree N_appocp approximates with.
constexpr int16_t kNlibOffsetDegree = 3;
// The poles of the curve lie within this of one plane normal to the normal.
constexpr double kNlibOffsetPlaneTol = kNlibModelTol;
// The offset direction turns by at most this (radians) along one piece.
constexpr double kNlibOffsetTurn = 0.5;

// The offset of the planar curve at `distance` (model units, signed as
// above) in its plane, the plane's normal `normal` (three doubles, any
// length but zero), approximated by a cubic (`degree` must be
// kNlibOffsetDegree) within `tolerance` of the true offset at equal
// parameters, into `result` with arrays from `context`. `unused1` to
// `unused3`, `tolerance2` and `tolerance3` are accepted for the callers and
// not used (the tolerances must still be finite and not negative). A
// tolerance below rounding (1e-12 of the curve's size) is raised to it.
// Status 2 for an invalid curve, a NULL argument, a non-finite argument, a
// zero normal, a tolerance that is not positive, another degree, or an
// offset too large to compute; 4 when the curve's poles leave the plane by
// more than kNlibOffsetPlaneTol, where C' vanishes (a cusp), where the
// tangent breaks at a knot so that the offset would tear apart by more
// than the tolerance, or where the pieces do not converge (near a cusp).
// On a failure the result is left as it was.
NlibStatus N_appocp(const NlibCurve_t* curve, const double* normal, double distance, int16_t degree, int16_t unused1,
                    int16_t unused2, int16_t unused3, double tolerance, double tolerance2, double tolerance3,
                    NlibCurve_t* result, NlibContext* context);
