// Shape tests of curves: the circular-arc and straight-line recognition
// (N_curtyp, U_iscurl) and the planar test of a control polygon (U_iscurf).
//
// The curve tests judge the curve on samples: the ends of every span of
// positive length and degree + 3 points evenly spaced inside it, so that no
// span has fewer than degree + 3 samples, and the curve's two end points.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// Curve types of N_curtyp.
enum : int16_t {
  NLIB_CURVE_FREE = 0,
  NLIB_CURVE_LINE = 1,
  NLIB_CURVE_CIRCULAR = 2,
};

// Classifies the curve. Type 1 when every sample lies within the tolerance of
// the segment between the curve's end points (checked first: a curve that
// straight is cut as a line, never as an arc of huge radius). Type 2 when
// every sample lies within the tolerance of one circle and the samples run
// round it one way (no sample turns back by more than the tolerance) through
// at most one full turn; then centre[3], axis[3] (the unit normal of the
// circle's plane, oriented so that the curve runs counter-clockwise about
// it), first[3] = unit(start - centre), second[3] = axis x first, the radius
// and the sweep in degrees in (0, 360] from start to end about the axis (360
// when the end meets the start within the tolerance after more than half a
// turn). Type 0 otherwise. The outputs other than the type are written for
// type 2 only; any of them may be NULL. A rational quadratic arc is found
// exactly: its circle is the circumcircle of the curve's points at the start
// and at a third and two thirds of the domain, and the samples confirm it
// (the walk over the samples stops at the first one that does not fit, so a
// free curve costs a few evaluations). Status 2 for a curve E_curinp refuses, a
// negative or non-finite tolerance or a NULL type.
NlibStatus N_curtyp(const NlibCurve_t* curve, double tolerance, double* centre, double* axis, double* first,
                    double* second, double* radius, double* sweep, int16_t* type);

// 1 when every sample of the curve lies within the tolerance of the infinite
// line through its end points (of the start point when both coincide); 0
// otherwise and for a curve that does not evaluate.
int16_t U_iscurl(const NlibCurve_t* curve, double tolerance);

// The plane of the control polygon: point[3] = the first Euclidean pole,
// normal[3] the unit normal of the plane through the first pole, the pole
// farthest from it and the pole farthest from the line through those two;
// flag 1 when every pole lies within kNlibModelTol of that plane, else 0.
// Status 4 when all poles lie within kNlibModelTol of one line (collinear or
// coincident: no plane is defined), 2 for an invalid curve or NULL outputs.
// The context is accepted for the callers and not used.
NlibStatus U_iscurf(const NlibCurve_t* curve, NlibContext* context, double* point, double* normal, int16_t* flag);

// 1 when every Euclidean pole of the surface lies within kNlibModelTol of one
// plane (through the first pole, the pole farthest from it and the pole
// farthest from that line; poles all on one line or one point count as
// planar); 0 otherwise and for an invalid surface. point[3] and normal[3]
// (each may be NULL) receive the plane when one is defined.
int16_t U_issurf(const NlibSurface_t* surface, double* point, double* normal);

// Surface types of N_surtyp.
enum : int16_t {
  NLIB_SURFACE_PLANE = 1,
  NLIB_SURFACE_CYLINDER = 2,
  NLIB_SURFACE_CONE = 3,
  NLIB_SURFACE_SPHERE = 4,
  NLIB_SURFACE_TORUS = 5,
  NLIB_SURFACE_FREE = 11,
};

// Recognises an analytic surface: the type of the first of plane, sphere,
// cylinder, cone and torus (NLIB_SURFACE_*) that, fitted to the surface's
// samples, has every sample within the tolerance, else NLIB_SURFACE_FREE.
// The samples are a grid of the ends of every span and degree + 3 points
// inside each span, in both directions (the edges included). Planes are
// fitted by least squares, spheres algebraically; the axis of a cylinder is
// the direction the sample normals are all perpendicular to, that of a cone
// or torus the line all normal lines meet (found by least squares on their
// line coordinates), and the profile about the axis is then fitted by a
// constant, a line or a circle. Samples where the normal vanishes (a
// collapsed edge) do not enter the axis fits; every sample is judged. *flag
// is 1 when the surface lies in one plane within the tolerance, else 0.
// Status 2 for an invalid surface, a negative or non-finite tolerance or
// NULL outputs. The context is accepted for the callers and not used.
NlibStatus N_surtyp(const NlibSurface_t* surface, double tolerance, int16_t* type, int16_t* flag,
                    NlibContext* context);
