// A closed or open trace written as points (x, y, arc) for tests: a
// non-zero third value makes the vertex an arc point (the arc through its
// neighbours).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "trace/trace.h"

inline Trace_t* ArcPointTrace(const std::vector<std::array<double, 3>>& points, double z = 0.0) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& p : points) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = z;
    v.flags = p[2] != 0 ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}
