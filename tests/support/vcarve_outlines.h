// Outlines for the V-carving tests, with an exact judge of their own: the
// word "QLW" (the Q a ring of two circles drawn as arcs, L and W polygons)
// and rectangles, and for any point the least XY distance to the outline,
// inside or outside (even-odd over all outlines), and whether the point lies
// on the medial axis (its nearest outline points spread apart, not
// gathered at one place). Circles are measured as circles, not chords.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "trace/trace.h"

namespace testsupport {

// A circle (r > 0, centre cx, cy) or a closed polygon (r 0).
struct VCarveOutline {
  double cx = 0, cy = 0, r = 0;
  bool clockwise = false;  // a circle drawn clockwise (a hole)
  std::vector<std::array<double, 2>> poly;  // first point not repeated
};
using VCarveShape = std::vector<VCarveOutline>;

inline VCarveShape RectShape(double x0, double y0, double w, double h) {
  return {{0, 0, 0, false, {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}}}};
}

// "QLW", about 31 wide and 8 high, from (1, 1).
inline VCarveShape QlwShape() {
  VCarveShape s;
  s.push_back({5, 5, 4, false, {}});
  s.push_back({5, 5, 2.2, true, {}});
  s.push_back({0, 0, 0, false, {{14, 1}, {19, 1}, {19, 2.5}, {15.5, 2.5}, {15.5, 9}, {14, 9}}});
  s.push_back({0, 0, 0, false, {{23.2, 1}, {24.6, 1}, {26, 5.5}, {27.4, 1}, {28.8, 1}, {31, 9}, {29.5, 9},
                                {28, 3.5}, {26.5, 8}, {25.5, 8}, {24, 3.5}, {22.5, 9}, {21, 9}}});
  return s;
}

// The outlines as closed traces at z appended to the list: circles as two
// half arcs through their mid points, polygons as lines.
inline void AppendShapeTraces(const VCarveShape& shape, double z, TraceListNode_t** list) {
  for (const VCarveOutline& o : shape) {
    Trace_t* t = nullptr;
    ASSERT_EQ(TraceCreate(&t), ERR_OK);
    auto add = [t, z](double x, double y, bool arc) {
      TraceVertex_t v{};
      v.x = x;
      v.y = y;
      v.z = z;
      v.flags = arc ? TRACE_VF_ARC : 0;
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    };
    if (o.r > 0) {
      const double turn = o.clockwise ? -1.0 : 1.0;
      for (int q = 0; q <= 4; ++q) {
        const double a = turn * q * 1.5707963267948966;
        add(o.cx + o.r * std::cos(a), o.cy + o.r * std::sin(a), q % 2 == 1);
      }
    } else {
      for (const auto& p : o.poly) add(p[0], p[1], false);
      add(o.poly[0][0], o.poly[0][1], false);
    }
    ASSERT_EQ(TraceListAppend(t, list), ERR_OK);
  }
}

// The nearest point of every outline piece (segment or circle) to (x, y),
// with its distance.
struct VCarveFoot {
  double x, y, d;
};
inline std::vector<VCarveFoot> ShapeFeet(const VCarveShape& shape, double x, double y) {
  std::vector<VCarveFoot> out;
  for (const VCarveOutline& o : shape) {
    if (o.r > 0) {
      const double dx = x - o.cx, dy = y - o.cy, len = std::hypot(dx, dy);
      const double ux = len > 0 ? dx / len : 1.0, uy = len > 0 ? dy / len : 0.0;
      out.push_back({o.cx + o.r * ux, o.cy + o.r * uy, std::fabs(len - o.r)});
      continue;
    }
    const size_t n = o.poly.size();
    for (size_t i = 0; i < n; ++i) {
      const auto& a = o.poly[i];
      const auto& b = o.poly[(i + 1) % n];
      const double ex = b[0] - a[0], ey = b[1] - a[1], ll = ex * ex + ey * ey;
      double t = ll > 0 ? ((x - a[0]) * ex + (y - a[1]) * ey) / ll : 0.0;
      t = std::clamp(t, 0.0, 1.0);
      const double fx = a[0] + t * ex, fy = a[1] + t * ey;
      out.push_back({fx, fy, std::hypot(x - fx, y - fy)});
    }
  }
  return out;
}

inline double ShapeDistance(const VCarveShape& shape, double x, double y) {
  double d = 1e300;
  for (const VCarveFoot& f : ShapeFeet(shape, x, y)) d = std::min(d, f.d);
  return d;
}

// Even-odd over all outlines.
inline bool ShapeInside(const VCarveShape& shape, double x, double y) {
  bool inside = false;
  for (const VCarveOutline& o : shape) {
    if (o.r > 0) {
      if (std::hypot(x - o.cx, y - o.cy) < o.r) inside = !inside;
      continue;
    }
    const size_t n = o.poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const auto& a = o.poly[i];
      const auto& b = o.poly[j];
      if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
    }
  }
  return inside;
}

// On the medial axis: the outline points within eps of the least distance d
// lie apart by more than 0.9 d (a point beside one wall has them gathered
// within about 2 sqrt(2 d eps)). Asked only for d of at least 0.3.
inline bool ShapeOnMedialAxis(const VCarveShape& shape, double x, double y, double eps) {
  const std::vector<VCarveFoot> feet = ShapeFeet(shape, x, y);
  double d = 1e300;
  for (const VCarveFoot& f : feet) d = std::min(d, f.d);
  double spread = 0;
  for (const VCarveFoot& a : feet) {
    if (a.d > d + eps) continue;
    for (const VCarveFoot& b : feet)
      if (b.d <= d + eps) spread = std::max(spread, std::hypot(a.x - b.x, a.y - b.y));
  }
  return spread > 0.9 * d;
}

}  // namespace testsupport
