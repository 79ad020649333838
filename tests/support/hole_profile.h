// Hole profiles for the feature tests: the profile curve of a hole in its
// own XZ plane (x the distance from the axis, z the height), from the top
// down, as the hole feature takes it.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/hole_patterns.h"
#include "trace/trace.h"

namespace featuretest {

// A profile through the (radius, height) vertices.
inline Trace_t* HoleProfileTrace(const std::vector<std::pair<double, double>>& xz) {
  Trace_t* t = holepattern::ProfileTrace(xz);
  EXPECT_NE(t, nullptr);
  return t;
}

}  // namespace featuretest
