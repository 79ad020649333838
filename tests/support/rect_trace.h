// A closed axis-aligned rectangle trace for benchmarks and tests that need no
// test framework: corners (x0, y0) and (x0 + w, y0 + h), counter-clockwise,
// the first corner repeated at the end, every vertex at z.
#pragma once

#include "trace/trace.h"

inline Trace_t* ClosedRectTrace(double x0, double y0, double w, double h, double z) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  const double pts[5][2] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}, {x0, y0}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = z;
    TraceAddVertex(t, &v);
  }
  return t;
}
