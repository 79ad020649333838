// Rays and lines against simple shapes: a box (as a parameter interval and as
// six face planes around a centre), a plane, a sphere and a cylinder, and the
// distance of a point from a line. Rays against a set of mesh triangles
// (RayHitTriangles) live with the meshes, in mesh/Tri.h.
//
// A ray is an origin and a direction; its points are origin + t*dir. The
// direction need not be a unit vector unless a comment says so; t counts in
// multiples of it, and negative t lies behind the origin.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

int32_t RayBoxInterval(const Vec3_t* origin, const Vec3_t* dir, const Box_t* box, double* tEnter, double* tExit);
int32_t RayHitBoxFaces(const Vec3_t* origin, const Vec3_t* dir, const Box_t* box, const Vec3_t* centre, double half,
                       double* t, Vec3_t* point, int32_t* face);
int32_t RayPlaneHit(const Vec3_t* origin, const Vec3_t* dir, const Vec3_t* P, const Vec3_t* n, double* t,
                    Vec3_t* point);
int32_t RaySphereHit(const Vec3_t* p, const Vec3_t* dir, const Vec3_t* centre, double radius, double* t1, double* t2,
                     Vec3_t* x1, Vec3_t* x2);
// Parameters relative to a -> b; axis must be a unit vector.
int32_t RayCylinderHit(const Vec3_t* a, const Vec3_t* b, const Vec3_t* C, const Vec3_t* axis, double radius,
                       double* tIn, double* tOut, Vec3_t* pIn, Vec3_t* pOut);
ErrorKind RayPointDistance(const Vec3_t* origin, const Vec3_t* dir, const Vec3_t* q, double* dist);
