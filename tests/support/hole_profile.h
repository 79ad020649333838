// Hole profiles for the feature tests: the profile curve of a hole in its
// own XZ plane (x the distance from the axis, z the height), from the top
// down, as the hole feature takes it.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/error.h"
#include "trace/trace.h"

namespace featuretest {

// A profile through the (radius, height) vertices.
inline Trace_t* HoleProfileTrace(const std::vector<std::pair<double, double>>& xz) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& [x, z] : xz) {
    TraceVertex_t v{};
    v.x = x;
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

}  // namespace featuretest
