// Point inversion: the foot of a point on a curve or a surface by Newton
// iteration.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// The most Newton steps N_gprpin takes.
constexpr int32_t kNlibInvertSteps = 50;

// Newton iteration on f(t) = (C(t) - P) . C'(t) = 0 from `start`, every step
// clamped to the domain (a start outside it is clamped first). Where the
// second-order step does not descend (f' <= 0, near a farthest point) the
// step is the first-order one, f / |C'|^2. Status 0 when a step moves the
// foot by less than tolerance1, when the foot lies within tolerance1 of P, or
// when the cosine between P - C and C' is below tolerance2; the foot found
// is then polished by at most three further Newton steps, each kept only when
// it shrinks the tangential component of C - P, so that the answer is the foot
// to rounding where the iteration converges. Status 1, with the last foot written, after
// kNlibInvertSteps steps. Status 2 for an invalid curve, a non-finite point
// or start, negative tolerances or NULL outputs; status 4 when C' vanishes at
// every iterate (a curve collapsed to a point: the foot is that point).
// `parameter` and foot[0 .. 2] are written on status 0, 1 and 4.
NlibStatus N_gprpin(const NlibCurve_t* curve, const double* point, double start, double tolerance1,
                    double tolerance2, double* parameter, double* foot);

// The foot on a surface from (u0, v0): Newton steps on
// (S - P) . Su = 0 and (S - P) . Sv = 0, their Hessian holding the
// curvature terms (S - P) . S.. (second partials from differences of the
// first) where it is positive definite and the Gauss-Newton matrix of the
// first partials where not. A step leaving the domain from inside stops at
// the border along its direction; a parameter held at a border the step
// would leave by stays, the other taking its own Newton step along the
// border (a start outside the domain is clamped first). A step that lands
// farther from P, or on a pole from off it, is halved until it does not;
// where no share of it comes nearer the iterate is the foot. Status 0 when
// a step moves the foot by less than tolerance1, when the foot lies within
// tolerance1 of P, or when both cosines between P - S and Su, Sv are below
// tolerance2; the foot is then polished by further steps (as many as the
// step budget has left), each kept only while it shrinks the tangential
// part of S - P (leaving out a part that points out of the domain at a
// border). Status 1, with the last foot, after kNlibInvertSteps steps;
// status 4 when the partials are parallel or vanish at the start; status 2
// for an invalid surface, non-finite input, negative tolerances or NULL
// outputs. u, v and foot[0 .. 2] are written on status 0, 1 and 4.
NlibStatus N_gprsin(const NlibSurface_t* surface, const double* point, double u0, double v0, double tolerance1,
                    double tolerance2, double* u, double* v, double* foot);
