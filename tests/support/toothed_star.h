// Fine teeth for the offset and containment benchmarks and tests: the closed
// counter-clockwise polygon whose vertex i lies at angle 2 pi i / n, at
// radius 10 for even i and 10 + h for odd i (a knurl, a serration, fine gear
// teeth).
#pragma once

#include <cmath>

#include "trace/trace.h"

inline Trace_t* ToothedStarTrace(int n, double h) {
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) return nullptr;
  Vec3_t first{};
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * i / n, r = i % 2 == 0 ? 10.0 : 10.0 + h;
    const Vec3_t p{r * std::cos(a), r * std::sin(a), 0};
    if (i == 0) first = p;
    TraceAddPoint(&p, &t);
  }
  TraceAddPoint(&first, &t);
  return t;
}
