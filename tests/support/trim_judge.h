// Judging meshes of trimmed regions in tests: random simple loops with
// holes (polylines on a 1e-9 grid, so that rounding to 9 decimals keeps
// them), Clipper's area of the region they bound (even-odd, so holes may run
// either way), and Clipper's containment of a point.
#pragma once

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/geomath.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

namespace trimtest {

// Coordinates are multiples of 1e-9, held exactly as integers by Clipper.
constexpr double kGridScale = 1e9;

using Loop = std::vector<Vec3_t>;  // closed: the last point repeats the first

inline double OnGrid(double x) { return std::round(x * kGridScale) / kGridScale; }

inline ClipperLib::Path PathOf(const Loop& loop) {
  ClipperLib::Path path;
  for (size_t i = 0; i + 1 < loop.size(); ++i) {
    path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(loop[i].x * kGridScale)),
                      static_cast<ClipperLib::cInt>(std::llround(loop[i].y * kGridScale)));
  }
  return path;
}

// The area of the region the loops bound, holes counted out by even-odd.
inline double RegionArea(const std::vector<Loop>& loops) {
  ClipperLib::Clipper c;
  for (const Loop& l : loops) c.AddPath(PathOf(l), ClipperLib::ptSubject, true);
  ClipperLib::Paths solution;
  c.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  double area = 0.0;
  for (const auto& p : solution) area += ClipperLib::Area(p);
  return area / (kGridScale * kGridScale);
}

// 1 inside the region (inside an odd number of loops), 0 outside, -1 on a
// loop.
inline int RegionContains(const std::vector<Loop>& loops, double x, double y) {
  const ClipperLib::IntPoint p(static_cast<ClipperLib::cInt>(std::llround(x * kGridScale)),
                               static_cast<ClipperLib::cInt>(std::llround(y * kGridScale)));
  int inside = 0;
  for (const Loop& l : loops) {
    const int r = ClipperLib::PointInPolygon(p, PathOf(l));
    if (r < 0) return -1;
    inside ^= r;
  }
  return inside;
}

// A star-shaped loop around (cx, cy): n corners at growing angles, radii in
// [0.6 r, r]; counter-clockwise unless `clockwise`.
inline Loop StarLoop(std::mt19937& rng, double cx, double cy, double r, int n, bool clockwise) {
  std::uniform_real_distribution<double> jitter(0.1, 0.9), radius(0.6, 1.0);
  Loop loop;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * (i + jitter(rng)) / n;
    const double rr = r * radius(rng);
    loop.push_back({OnGrid(cx + rr * std::cos(a)), OnGrid(cy + rr * std::sin(a)), 0.0});
  }
  if (clockwise) std::reverse(loop.begin(), loop.end());
  loop.push_back(loop.front());
  return loop;
}

// A circle of n chords around (cx, cy).
inline Loop CircleLoop(double cx, double cy, double r, int n, bool clockwise) {
  Loop loop;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * i / n * (clockwise ? -1.0 : 1.0);
    loop.push_back({OnGrid(cx + r * std::cos(a)), OnGrid(cy + r * std::sin(a)), 0.0});
  }
  loop.push_back(loop.front());
  return loop;
}

inline Loop RectLoop(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// An outer star inside the box [x0, x0 + w] x [y0, y0 + w] and up to `holes`
// holes in its inner disc, apart from each other and from the outer loop,
// in random orientations.
inline std::vector<Loop> RegionWithHoles(std::mt19937& rng, double x0, double y0, double w, int holes) {
  std::uniform_int_distribution<int> corners(5, 24), outerCorners(12, 40), coin(0, 1);
  const double cx = x0 + w / 2, cy = y0 + w / 2, r = 0.45 * w;
  // With 12 corners or more, two neighbours are at most 54 degrees apart,
  // so the chord between them stays beyond 0.53 r from the centre, clear of
  // the holes.
  std::vector<Loop> loops{StarLoop(rng, cx, cy, r, outerCorners(rng), false)};
  // Holes on a ring of slots inside the star's inner radius 0.6 r.
  const double slotRadius = 0.3 * r, holeRadius = 0.12 * r;
  for (int k = 0; k < holes; ++k) {
    const double a = 2.0 * kPi * k / std::max(holes, 1);
    const double hx = holes == 1 ? cx : cx + slotRadius * std::cos(a);
    const double hy = holes == 1 ? cy : cy + slotRadius * std::sin(a);
    const double hr = holes <= 6 ? holeRadius : holeRadius * 6.0 / holes;
    // The turn is drawn before the corners, as the holes were first drawn.
    const bool reversed = coin(rng) == 1;
    loops.push_back(StarLoop(rng, hx, hy, hr, corners(rng), reversed));
  }
  return loops;
}

inline TraceListNode_t* TracesOf(const std::vector<Loop>& loops) {
  TraceListNode_t* list = nullptr;
  for (const Loop& l : loops) {
    Trace_t* t = nullptr;
    TraceCreate(&t);
    for (const Vec3_t& p : l) {
      TraceVertex_t v{};
      v.x = p.x;
      v.y = p.y;
      v.z = p.z;
      TraceAddVertex(t, &v);
    }
    TraceListAppend(t, &list);
  }
  return list;
}

// Signed areas of the visible triangles in the plane the map gives (the
// (u, v) of a vertex); the smallest one is reported so that flipped
// triangles show.
struct PlaneAreas {
  double sum = 0.0;
  double smallest = 0.0;
  int32_t triangles = 0;
};

template <typename UvOf>
PlaneAreas TriangleAreas(const Mesh_t* m, UvOf uvOf) {
  PlaneAreas out;
  out.smallest = 1e300;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    if (m->triangles[i].flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* v[3];
    EXPECT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
    const Vec3_t a = uvOf(v[0]), b = uvOf(v[1]), c = uvOf(v[2]);
    const double s = ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
    out.sum += s;
    out.smallest = std::min(out.smallest, s);
    ++out.triangles;
  }
  return out;
}

}  // namespace trimtest
