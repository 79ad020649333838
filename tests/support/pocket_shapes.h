// Pocket outlines and islands for the pocket and rest judges' tests: walls
// as polylines whose vertices carry flags word 1, counter-clockwise
// outlines and clockwise islands.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"

namespace pocketshapes {

inline Trace_t* Walls(const PointRun& pts) {
  Trace_t* t = PolylineTrace(pts);
  TraceSetVertexFlags(1, t);
  return t;
}

inline Trace_t* Rectangle(double x0, double y0, double x1, double y1) {
  return Walls({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}});
}

inline Trace_t* ClockwiseSquare(double x0, double y0, double x1, double y1) {
  return Walls({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}});
}

inline Trace_t* ClockwiseCircle(double cx, double cy, double r) {
  const Vec3_t c{cx, cy, 0}, x{1, 0, 0}, n{0, 0, -1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &x, &n, &t), ERR_OK);
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  if (o != -1) RingReverse(t);
  TraceSetVertexFlags(1, t);
  return t;
}

// A gear of the given teeth about the centre: its vertices alternately on
// the outer and the inner radius.
inline Trace_t* Gear(double cx, double cy, double inner, double outer, int teeth) {
  PointRun pts;
  for (int i = 0; i < 2 * teeth; ++i) {
    const double a = M_PI * i / teeth, rr = i % 2 == 0 ? outer : inner;
    pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0});
  }
  pts.push_back(pts.front());
  return Walls(pts);
}

}  // namespace pocketshapes
