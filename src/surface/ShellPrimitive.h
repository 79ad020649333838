// B-rep shells of primitives: a box, a cone, a cylinder, a sphere, a torus,
// a bilinear patch through four corners and a shell around one given
// surface. Every shell owns a new NURBS work context (the surface shell takes
// the caller's) in which its surfaces and curves live; its faces are natural
// (bounded by the whole parameter rectangle) apart from the planar caps of
// cones and cylinders. On failure nothing is handed out and everything made
// is freed.
#pragma once

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "surface/TopoRecords.h"

// Radii and heights below this make no primitive.
constexpr double kPrimitiveMinSize = 1e-14;
// The faces of a box are sewn at this tolerance.
constexpr double kBoxSewTol = 1e-6;

// The box grown by the margins in x, y and at the top (its bottom stays):
// six natural faces facing out, sewn. ERR_BAD_ARG for null or non-finite
// arguments or a grown box without extent.
ErrorKind NlibShellBox(const Box_t* box, const Vec3_t* margins, Shell_t** out);
// The side of the cone from the base circle about the origin (radius, in the
// plane normal to the axis, starting along xDirection) up to the height, its
// top radius radius - tan(halfAngle) height, and a base cap facing away from
// the solid; no top cap. ERR_BAD_ARG for a radius or height below
// kPrimitiveMinSize or non-finite arguments.
ErrorKind NlibShellCone(double tolerance, const Vec3_t* origin, const Vec3_t* xDirection, const Vec3_t* axis,
                        double radius, double height, double halfAngle, Shell_t** out);
// The same with a constant radius and a top cap.
ErrorKind NlibShellCylinder(double tolerance, const Vec3_t* origin, const Vec3_t* xDirection, const Vec3_t* axis,
                            double radius, double height, Shell_t** out);
ErrorKind NlibShellSphere(const Vec3_t* centre, double radius, Shell_t** out);
ErrorKind NlibShellTorus(const Vec3_t* centre, const Vec3_t* axis, double majorRadius, double minorRadius,
                         Shell_t** out);
// The degree 1 x 1 patch with u along P1 - P0 and v along P3 - P0.
ErrorKind NlibShellFromCorners(const Vec3_t corners[4], Shell_t** out);
// The shell takes the context and the surface record (*surface cleared; on
// a later failure the record is freed and the context left open to the
// caller). ERR_BAD_ARG for a null context, handle or record.
ErrorKind NlibShellFromSurface(NlibContext* context, NurbsSurface_t** surface, Shell_t** out);
