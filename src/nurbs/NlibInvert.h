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

// The foot on a surface from (u0, v0): Gauss-Newton steps on
// (S - P) . Su = 0 and (S - P) . Sv = 0 (the normal equations of the
// first partials), each step clamped to the domain (a start outside it is
// clamped first; where a step leaves the domain in one parameter only, the
// other moves by the Newton step along that border). Status 0 when a step moves the foot by less than
// tolerance1, when the foot lies within tolerance1 of P, or when both
// cosines between P - S and Su, Sv are below tolerance2; the foot is then
// polished by further steps (as many as the step budget has left), each
// kept only while it shrinks the tangential part of S - P: Gauss-Newton
// converges only linearly off the surface, and the rules alone would leave
// the foot up to tolerance2 x distance away from the true one. Status 1, with the last foot, after
// kNlibInvertSteps steps; status 4 when the partials are parallel or vanish
// at the start; status 2 for an invalid surface, non-finite input, negative
// tolerances or NULL outputs. u, v and foot[0 .. 2] are written on status
// 0, 1 and 4.
NlibStatus N_gprsin(const NlibSurface_t* surface, const double* point, double u0, double v0, double tolerance1,
                    double tolerance2, double* u, double* v, double* foot);
