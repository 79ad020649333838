// Tolerances and small tests the segment and the curve intersections share.
#pragma once

#include <cmath>

#include "base/tol.h"
#include "base/vec.h"

namespace cvx {

inline constexpr double kSnap = 2e-14;  // snapping of coordinates and parameters
inline constexpr double kZero2 = 1e-28;  // products of coordinate differences, squared lengths
inline constexpr double kNearEnd = 9.999999999999999e-10;  // a crossing this close to a segment end is at it
// Points this close are one point. Decides whether a point lies on a line and
// whether two circles are one: a limit of 1e-14 on a cross product or on a
// difference of centres is already below the rounding of coordinates near
// 100, so part-sized geometry would never be found collinear or concentric.
// The same value as the table's zero length in inch mode, fixed here so that
// these tests cannot fail and do not change with the unit of the part.
inline constexpr double kPointTol = kTolPoint;
inline constexpr double kFootAtStart = 1e-13;  // a foot parameter this small is the segment start

inline bool InUnit(double v) { return v >= -kTolZero && v <= 1.0 + kTolZero; }

// Whether C lies within the point tolerance of the line through A with
// direction (dx, dy) of length L; the same product CvPointVsSegment tests.
inline bool NearLine(const Vec3_t* A, double dx, double dy, double L, const Vec3_t* C) {
  return std::fabs((C->x - A->x) * dy - (C->y - A->y) * dx) <= kPointTol * L;
}

// Parameter of R on S0 -> S1, by the coordinate that varies.
inline double ParamOn(const Vec3_t* R, const Vec3_t* S0, const Vec3_t* S1) {
  const double dx = S1->x - S0->x;
  if (std::fabs(dx) > kTolZero) return (R->x - S0->x) / dx;
  const double dy = S1->y - S0->y;
  if (dy == 0.0) return 0.0;
  return (R->y - S0->y) / dy;
}

}  // namespace cvx
