// Shared helpers of the geometry tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/vec.h"

// The tolerance holds for each axis on its own, not for the distance, and a miss does not end the
// test.
inline void ExpectPoint(const Vec3_t& v, double x, double y, double z, double eps = 1e-12) {
  EXPECT_NEAR(v.x, x, eps) << "x";
  EXPECT_NEAR(v.y, y, eps) << "y";
  EXPECT_NEAR(v.z, z, eps) << "z";
}

inline double Dot3(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Right-handed: (1,0,0) with (0,1,0) gives (0,0,1); swapping the arguments flips the sign.
inline Vec3_t Cross3(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A direction drawn uniformly from the unit sphere.
inline Vec3_t RandomUnit(std::mt19937& rng) {
  // Three independent normals of equal spread favour no direction, so scaling to length 1 keeps
  // the draw uniform.
  std::normal_distribution<double> n(0.0, 1.0);
  for (;;) {
    Vec3_t v{n(rng), n(rng), n(rng)};
    const double l = std::sqrt(Dot3(v, v));
    // A vector this near zero is drawn again, which keeps the division well away from zero.
    if (l > 1e-3) return Vec3_t{v.x / l, v.y / l, v.z / l};
  }
}
