// Shaft outlines of many shoulders for the turning benchmarks: from the face
// towards the chuck, per period a fillet arc up (or a straight rise), a
// flat and a 45-degree chamfer down, each 2 mm high; the shoulders may climb
// from one period to the next. Open, running towards +x.
#pragma once

#include <cmath>
#include <cstdint>

#include "trace/trace.h"

inline void ShoulderVertex(Trace_t* t, double x, double y, int32_t flags = 0) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  v.flags = flags;
  TraceAddVertex(t, &v);
}

// `periods` shoulders over a base radius, each period's base `climb` above
// the one before.
inline Trace_t* ShoulderShaft(int periods, bool arcs, double radius, double climb) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  constexpr double kHeight = 2.0, kFlat = 3.0;
  const double quarter = M_PI / 4;
  double x = 0.0, y = radius;
  ShoulderVertex(t, x, y);
  for (int i = 0; i < periods; ++i) {
    if (arcs) {
      ShoulderVertex(t, x + kHeight * (1.0 - std::cos(quarter)), y + kHeight * std::sin(quarter), TRACE_VF_ARC);
    }
    ShoulderVertex(t, x + kHeight, y + kHeight);
    ShoulderVertex(t, x + kHeight + kFlat, y + kHeight);
    x += 2.0 * kHeight + kFlat;
    y += climb;
    ShoulderVertex(t, x, y);
  }
  return t;
}
