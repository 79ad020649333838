// Surfaces from primitives and IGES forms: the bilinear patch, cylinders and
// cones, spheres, tori, surfaces of revolution (IGES 120) and tabulated
// cylinders (IGES 122).
//
// Every revolved surface comes from one construction: a rational quadratic
// circle of at most 90 degrees per span (The NURBS Book, A7.1 and A8.1)
// swept by a profile, exact to rounding. The around direction runs on [0, 1]
// with knots 0, 0, 0, 1/n, 1/n, ..., 1, 1, 1 for n spans (four for a full
// turn); a full turn repeats its first column of poles bit for bit as its
// last, so the seam's two sides evaluate to the same point, and profile poles
// on the axis (a sphere's poles, a cone's apex) give rows of one repeated
// point. Axial and generatrix directions keep their own knots.
//
// The surface record is filled with arrays of the context (arrays it held are
// released). Angles are degrees unless a call says otherwise; a sweep must
// lie in (0, 360] degrees. Status 2 for NULL or non-finite input, a
// non-positive length where the call says so, degree codes other than those
// named, or axes that make no frame.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// Degree 1 x 1 patch: pole (0, 0) = a, (1, 0) = b, (0, 1) = c, (1, 1) = d
// (u is the first index); knots 0, 0, 1, 1 both ways.
NlibStatus N_cmsbil(const double* a, const double* b, const double* c, const double* d, NlibSurface_t* surface,
                    NlibContext* context);
// Cone or cylinder about the axis unit(x X y) through the origin, from the
// start to the end angle measured from x towards y: u around (degree 2,
// rational), v along the axis (degree 1, knots 0, 0, 1, 1) from the base
// circle of `radius` to the top circle of `topRadius` at `height`. degreeU
// must be 2 and degreeV 1. radius and height positive, topRadius not
// negative (0: an apex).
NlibStatus N_cmsccp(const double* origin, const double* x, const double* y, double radius, double topRadius,
                    double startAngle, double endAngle, double height, int16_t degreeU, int16_t degreeV,
                    NlibSurface_t* surface, NlibContext* context);
// Sphere about the centre: meridians from the start to the end polar angle
// (0 at +Z, 0 <= start < end <= 180) swept about +Z by `sweep` from +X
// towards +Y; u around, v along the meridian, both degree 2 (the codes).
NlibStatus N_cmssph(const double* centre, double radius, double startPolar, double endPolar, double sweep,
                    int16_t degreeU, int16_t degreeV, NlibSurface_t* surface, NlibContext* context);
// Torus: the circle of the minor radius about the spine point, in the plane
// of the axis and the spine point (from the spine's outward direction
// towards the axis, a full `tubeSweep`), swept about the axis through the
// centre from the start to the end angle (0 at the spine point); u around the
// axis, v around the tube, both degree 2. The spine point must lie off the
// axis; a minor radius above the major one is allowed (a self-touching
// torus).
NlibStatus N_cmstor(const double* centre, const double* axis, const double* spinePoint, double minorRadius,
                    double startAngle, double endAngle, double tubeSweep, int16_t degreeU, int16_t degreeV,
                    NlibSurface_t* surface, NlibContext* context);
// Surface of revolution of the generatrix about the line from axisStart to
// axisEnd, from the start to the end angle in radians (0: the generatrix as
// it lies), right-handed about axisEnd - axisStart: u along the generatrix
// (its degree, knots and weights), v around (degree 2 on [0, 1]).
NlibStatus N_igs120(const double* axisStart, const double* axisEnd, const NlibCurve_t* generatrix, double startAngle,
                    double endAngle, NlibSurface_t* surface, NlibContext* context);
// Tabulated cylinder: the curve swept along endPoint - (the curve's start
// point); u along the curve (its degree, knots and weights), v along the line
// (degree 1, knots 0, 0, 1, 1).
NlibStatus N_igs122(const NlibCurve_t* curve, const double* endPoint, NlibSurface_t* surface, NlibContext* context);
