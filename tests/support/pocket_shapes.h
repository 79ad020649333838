// Pocket outlines and islands for the pocket and rest judges' tests: walls
// as polylines whose vertices carry flags word 1, counter-clockwise
// outlines and clockwise islands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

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

// Concave outlines of the shapes pockets have, counter-clockwise from the
// origin: an L, a U and a rectangle with a notch in its top side whose inner
// corners are rounded by quarter arcs (their arc points flagged). Sizes are
// mostly whole or half millimetres, the coordinates that parts are drawn at,
// sometimes any; inner sides often stand at a half, a third or a quarter of
// the outline, where the planar mesher's cells have their sides.
struct OutlineCorner {
  double x, y;
  bool arcPoint = false;
};

inline std::vector<OutlineCorner> ConcaveOutline(std::mt19937& rng, int shape) {
  std::uniform_int_distribution<int> halves(10, 120);
  std::uniform_real_distribution<double> any(5, 60);
  const bool round = rng() % 4 != 0;
  auto size = [&] { return round ? halves(rng) / 2.0 : any(rng); };
  const double w = size() + 10, h = size() + 10;
  std::uniform_real_distribution<double> share(0.2, 0.8);
  const double simple[] = {1.0 / 2, 1.0 / 3, 2.0 / 3, 1.0 / 4, 3.0 / 4};
  auto part = [&](double of) {
    if (rng() % 2 == 0) return of * simple[rng() % 5];
    return round ? std::round(2 * of * share(rng)) / 2 : of * share(rng);
  };
  switch (shape) {
    case 0: {  // L
      const double a = part(w), b = part(h);
      return {{0, 0}, {w, 0}, {w, b}, {a, b}, {a, h}, {0, h}};
    }
    case 1: {  // U
      const double t = part(w / 2), d = part(h);
      return {{0, 0}, {w, 0}, {w, h}, {w - t, h}, {w - t, h - d}, {t, h - d}, {t, h}, {0, h}};
    }
    default: {  // a notch with rounded inner corners
      const double x1 = part(w / 2), x2 = w - part(w / 2), d = part(h);
      const double r = std::min({(x2 - x1) / 3, d / 2, 2.0});
      const double c = std::sqrt(0.5);
      return {{0, 0},
              {w, 0},
              {w, h},
              {x2, h},
              {x2, h - d + r},
              {x2 - r + c * r, h - d + r - c * r, true},
              {x2 - r, h - d},
              {x1 + r, h - d},
              {x1 + r - c * r, h - d + r - c * r, true},
              {x1, h - d + r},
              {x1, h},
              {0, h}};
    }
  }
}

// The outline as a closed trace at height z.
inline Trace_t* OutlineTrace(const std::vector<OutlineCorner>& corners, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t i = 0; i <= corners.size(); ++i) {
    const OutlineCorner& p = corners[i % corners.size()];
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    v.z = z;
    v.flags = p.arcPoint ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

}  // namespace pocketshapes
