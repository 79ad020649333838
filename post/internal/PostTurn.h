// The turn about Z between two XY positions, the step of [NEXT_NONMDL_E].
//
// The polar angle of a move is the angle from the position before to the
// new one about their cross product (about -Z on an arc), as VecAngleBetween
// measures it, negated for an axis pointing down. Both positions lie in the
// XY plane, so every Z term of those steps is a zero: this routine takes the
// same steps without them, and gives the same double.
//
// Why the zeros may go. For finite coordinates the cross product's X and Y
// are +-0 and its Z is az = px * ny - py * nx; a sum of squares is never -0,
// so adding the +0 of the missing terms changes nothing in a length, and the
// axis length is sqrt(az * az). Inside VecAngleBetween the unit vectors have
// a Z of +0; their dot product loses a "+ 0", which only turns a -0 into +0,
// and both snap to +0; their cross product is (+-0, +-0, cz), its length
// sqrt(cz * cz); its dot product with the axis is +-0 + cz * nz, which is
// below -kTolZero exactly when cz * nz is. A coordinate that is not finite,
// or so large that a product could overflow, takes the general steps.
#pragma once

#include <cmath>

#include "base/tol.h"
#include "base/vec.h"

// The snap of VecAngleBetween: to 1, -1 or 0 within kTolZero of them.
inline double PostTurnSnap(double v) {
  if (std::fabs(v - 1.0) <= kTolZero) return 1.0;
  if (std::fabs(v + 1.0) <= kTolZero) return -1.0;
  if (std::fabs(v) <= kTolZero) return 0.0;
  return v;
}

// The general steps: the cross product as axis (-Z when `downAxis`), the
// angle about it, negated for an axis pointing down, added to e; e itself
// without an axis.
inline double PostAddTurnGeneral(double e, const Vec3_t& prev, const Vec3_t& now, bool downAxis) {
  Vec3_t axis = {prev.y * now.z - prev.z * now.y, prev.z * now.x - prev.x * now.z, prev.x * now.y - prev.y * now.x};
  if (downAxis) axis = {0.0, 0.0, -1.0};
  const double axisLen = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (!(axisLen > kTolZero)) return e;
  axis = {axis.x / axisLen, axis.y / axisLen, axis.z / axisLen};
  double angle = 0.0;
  if (VecAngleBetween(&prev, &now, &axis, &angle) != ERR_OK) angle = 0.0;
  if (axis.z < 0.0) angle = -angle;
  return e + angle;
}

// e plus the turn from (px, py) to (nx, ny): PostAddTurnGeneral of the two
// positions at Z 0, bit for bit.
inline double PostAddTurn(double e, double px, double py, double nx, double ny, bool downAxis) {
  // Products of coordinates below this bound stay finite.
  constexpr double kLargest = 1e150;
  if (!(std::fabs(px) < kLargest && std::fabs(py) < kLargest && std::fabs(nx) < kLargest &&
        std::fabs(ny) < kLargest)) {
    return PostAddTurnGeneral(e, {px, py, 0.0}, {nx, ny, 0.0}, downAxis);
  }
  double nz = -1.0;
  if (!downAxis) {
    const double az = px * ny - py * nx;
    const double axisLen = std::sqrt(az * az);
    if (!(axisLen > kTolZero)) return e;
    nz = az / axisLen;
  }
  // VecAngleBetween's steps; a position at the origin gives no angle.
  constexpr double kZeroAngle = 1e-6;  // an angle between vectors this small is none
  double theta = 0.0;
  const double la = std::sqrt(px * px + py * py);
  const double lb = std::sqrt(nx * nx + ny * ny);
  if (!(la <= kTolPoint || lb <= kTolPoint)) {
    const double ia = 1.0 / la;
    const double ib = 1.0 / lb;
    const double ax = px * ia, ay = py * ia;
    const double bx = nx * ib, by = ny * ib;
    const double c = PostTurnSnap(ax * bx + ay * by);
    const double cz = ax * by - ay * bx;
    double s = std::sqrt(cz * cz);
    if (cz * nz < -kTolZero) s = -s;
    s = PostTurnSnap(s);
    theta = std::atan2(s, c);
    if (std::fabs(theta) <= kZeroAngle) {
      theta = 0.0;
    } else if (theta < 0.0) {
      theta += kTwoPi;
    }
  }
  if (nz < 0.0) theta = -theta;
  return e + theta;
}
