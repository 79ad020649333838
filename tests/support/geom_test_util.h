// Shared helpers of the geometry tests.
#pragma once

#include <gtest/gtest.h>

#include "base/vec.h"

inline void ExpectPoint(const Vec3_t& v, double x, double y, double z, double eps = 1e-12) {
  EXPECT_NEAR(v.x, x, eps) << "x";
  EXPECT_NEAR(v.y, y, eps) << "y";
  EXPECT_NEAR(v.z, z, eps) << "z";
}
