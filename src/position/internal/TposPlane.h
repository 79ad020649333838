// Contact of a vertical tool with the unbounded plane of a triangle: the tip
// height at which the tool, lowered through the query point, first touches
// the plane, and the contact point on the plane. Whether the contact lies
// inside the triangle is the caller's test.
//
// The plane is a point and a normal; the normal is read, never written (a
// downward normal is turned upward in a copy), and need not be of unit
// length. A vertical plane, a normal of zero length or a non-finite input is
// no contact (found 0, height -DBL_MAX). Failures: ERR_BAD_ARG for a null
// argument.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"

ErrorKind TposPlane(const double query[2], const MTool_t* tool, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                    Vec3_t* contact, Vec3_t* position, int32_t* found, int32_t* shank);
// TposPlane with the plane point taken from the first three doubles of a record.
ErrorKind TposPlanePoints(const double query[2], const MTool_t* tool, const double* planeRecord,
                          const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found,
                          int32_t* shank);
