// Planes: from three points or a point and a normal, the side of a point, the
// crossing of a line, the line where two planes meet, the projection of a
// point, and the crossings of a vertical plane with an arc or circle through
// three points. Most operations take a plane as a point P and a normal n.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

// PlnFromPointNormal: normal.x + d = 0 with the normal as given.
// PlnFromPoints: unit normal with normal.x = d.
struct Plane_t {
  Vec3_t normal;
  double d;
};

ErrorKind PlnFromPoints(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Plane_t* out);
void PlnFromPointNormal(const Vec3_t* p, const double normal[3], Plane_t* out);
int32_t PlnPointSide(const Vec3_t* q, const Vec3_t* P, const Vec3_t* n);
ErrorKind PlnIntersectLine(const Vec3_t* a, const Vec3_t* b, const Vec3_t* P, const Vec3_t* n, Vec3_t* out,
                           double* t, int32_t* found);
ErrorKind PlnIntersectPlanes(const Vec3_t* PA, const Vec3_t* nA, const Vec3_t* PB, const Vec3_t* nB, Vec3_t* point,
                             Vec3_t* dir, int32_t* found);
ErrorKind PlnProjectPoint(const Vec3_t* P, const Vec3_t* n, const Vec3_t* q, double* dist, Vec3_t* foot);

ErrorKind PlnXArc3Pt(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* P, const Vec3_t* n,
                     Vec3_t* x1, double* f1, Vec3_t* x2, double* f2, int32_t* count);
ErrorKind PlnXCircle3Pt(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* P, const Vec3_t* n,
                        Vec3_t* x1, double* f1, Vec3_t* x2, double* f2, int32_t* count);
