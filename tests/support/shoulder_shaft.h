// Shaft outlines of many shoulders for the turning benchmarks and tests:
// from the face towards the chuck, per period a fillet arc up (or a straight
// rise), a flat and a 45-degree chamfer down, each 2 mm high unless told
// otherwise; the shoulders may climb from one period to the next. Open,
// running towards +x.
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

// `periods` shoulders of `height` over a base radius, each period's base
// `climb` above the one before.
inline Trace_t* ShoulderShaft(int periods, bool arcs, double radius, double climb, double height = 2.0) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  constexpr double kFlat = 3.0;
  const double quarter = M_PI / 4;
  double x = 0.0, y = radius;
  ShoulderVertex(t, x, y);
  for (int i = 0; i < periods; ++i) {
    if (arcs) {
      ShoulderVertex(t, x + height * (1.0 - std::cos(quarter)), y + height * std::sin(quarter), TRACE_VF_ARC);
    }
    ShoulderVertex(t, x + height, y + height);
    ShoulderVertex(t, x + height + kFlat, y + height);
    x += 2.0 * height + kFlat;
    y += climb;
    ShoulderVertex(t, x, y);
  }
  return t;
}
