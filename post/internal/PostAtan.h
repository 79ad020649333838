// An arctangent of two arguments close to the C library's atan2, for a
// caller that keeps only a value rounded far more coarsely than the two
// differ: it takes the approximation with kPostAtan2Bound either side, and
// asks the library only when the rounding of the two ends differs.
//
// The steps: the argument of the octant, t = min / max of |y| and |x|, in
// [0, 1]; above tan(pi/8) it is moved to (t - 1) / (t + 1) in (-tan(pi/8), 0]
// with pi/4 added; the arctangent on [-tan(pi/8), tan(pi/8)] is an odd
// polynomial of degree 17 (the Chebyshev interpolant of
// (atan(t) - t) / t^3 in t^2, error below 4.2e-14); the octant and the
// quadrant are restored as atan2 does, the sign of y kept (an y of -0 too).
// Each of the few roundings of the steps adds at most half an ulp of pi, and
// the library's own atan2 is within one ulp: the bound leaves more than twice
// the sum.
#pragma once

#include <cmath>

#include "base/vec.h"

// The largest distance between PostAtan2Near(y, x) and std::atan2(y, x) for
// finite y and x, not both zero.
inline constexpr double kPostAtan2Bound = 1e-13;

// atan(t) for |t| <= tan(pi/8), within 4.2e-14.
inline double PostAtanSmall(double t) {
  static constexpr double kCoefficients[] = {
      -0.33333333333266202,  0.19999999949854816,   -0.14285708110359971, 0.11110819716711325,
      -0.090841018946919538, 0.076048000404073474,  -0.060273074375371417, 0.032956795045177525,
  };
  constexpr int kLast = static_cast<int>(sizeof kCoefficients / sizeof kCoefficients[0]) - 1;
  const double u = t * t;
  double p = kCoefficients[kLast];
  for (int i = kLast - 1; i >= 0; --i) p = p * u + kCoefficients[i];
  return t + t * u * p;
}

// std::atan2(y, x) within kPostAtan2Bound, for finite y and x not both zero
// (NaN when both are).
inline double PostAtan2Near(double y, double x) {
  constexpr double kTanEighthPi = 0.41421356237309503;
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  const bool steep = ay > ax;
  const double t = steep ? ax / ay : ay / ax;
  double a = t > kTanEighthPi ? kPi / 4.0 + PostAtanSmall((t - 1.0) / (t + 1.0)) : PostAtanSmall(t);
  if (steep) a = kPi / 2.0 - a;
  if (std::signbit(x)) a = kPi - a;
  return std::signbit(y) ? -a : a;
}
