// Letter-like closed contours for the profile benchmarks and tests: about
// 60 segments each, half of them arcs, radii varying like a glyph's strokes.
#pragma once

#include <cmath>

#include "trace/trace.h"

namespace testsupport {

constexpr int kGlyphLobes = 30;
// The largest distance of a glyph's outline from its centre.
constexpr double kGlyphReach = 4.4;

// A glyph about (cx, cy) at height z: kGlyphLobes lobes, each a line out and
// an arc back; counter-clockwise. The seed turns its strokes.
inline Trace_t* GlyphTrace(int seed, double cx, double cy, double z = 0.0) {
  constexpr double kPi = 3.141592653589793;
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) return nullptr;
  auto radius = [seed](double a, double extra) {
    return 3.0 + 0.8 * std::sin(3 * a + seed) + 0.3 * std::cos(7 * a) + extra;
  };
  auto add = [t, cx, cy, z](double a, double r, int32_t flags) {
    TraceVertex_t v{};
    v.x = cx + r * std::cos(a);
    v.y = cy + r * std::sin(a);
    v.z = z;
    v.flags = flags;
    TraceAddVertex(t, &v);
  };
  for (int i = 0; i < kGlyphLobes; ++i) {
    const double a0 = 2 * kPi * i / kGlyphLobes, a1 = 2 * kPi * (i + 0.5) / kGlyphLobes;
    const double am = 2 * kPi * (i + 0.75) / kGlyphLobes;
    add(a0, radius(a0, 0.0), 0);
    add(a1, radius(a1, 0.15), 0);
    add(am, radius(am, 0.25), TRACE_VF_ARC);
  }
  TraceVertex_t first{};
  TraceVertexLoad(t, t->nodes, &first);
  TraceAddVertex(t, &first);
  return t;
}

}  // namespace testsupport
