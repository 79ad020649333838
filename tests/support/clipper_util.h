// Clipper beside the trace kernel in tests: random star-shaped closed traces
// with arcs to judge on, a trace flattened into Clipper's integer path, and
// the area by which two sets of closed paths differ; paths from polygon
// points and the XY distance from a point to closed paths.
#pragma once

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "tests/support/clipper_point.h"
#include "tests/support/flat_points.h"
#include "tests/support/xy_polyline.h"
#include "trace/trace.h"
#include "trace/tracePolyline.h"


// How RandomStarTrace draws a star: the corner count, and the chance that an
// edge bulges out as an arc by a share of its length. With no chance of
// arcs, no draw is spent on them, so a seed gives the same corners either way.
struct RandomStarShape {
  int minCorners = 3;
  int maxCorners = 14;
  double arcChance = 0.5;
  double minBulge = 0.02;
  double maxBulge = 0.15;
};

// A star-shaped counter-clockwise closed trace around the origin: corners at
// growing angles with radii in [5, 10], some edges replaced by arcs bulging
// outwards.
inline Trace_t* RandomStarTrace(std::mt19937& rng, const RandomStarShape& shape) {
  std::uniform_int_distribution<int> count(shape.minCorners, shape.maxCorners);
  std::uniform_real_distribution<double> radius(5, 10), jitter(0.1, 0.9), coin(0, 1),
      bulge(shape.minBulge, shape.maxBulge);
  const int n = count(rng);
  std::vector<Vec3_t> corners;
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * (i + jitter(rng)) / n;
    const double r = radius(rng);
    corners.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  std::vector<TraceVertex_t> vs;
  for (int i = 0; i < n; ++i) {
    const Vec3_t& p = corners[i];
    const Vec3_t& q = corners[(i + 1) % n];
    TraceVertex_t corner{};
    corner.x = p.x;
    corner.y = p.y;
    vs.push_back(corner);
    if (shape.arcChance > 0 && coin(rng) < shape.arcChance) {
      // The arc point sits off the chord's middle, outwards from the origin side.
      const double mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2;
      const double dx = q.x - p.x, dy = q.y - p.y;
      const double len = std::hypot(dx, dy);
      const double s = bulge(rng) * len;
      TraceVertex_t arc{};
      arc.x = mx + s * dy / len;
      arc.y = my - s * dx / len;
      arc.flags = TRACE_VF_ARC;
      vs.push_back(arc);
    }
  }
  vs.push_back(vs.front());
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const TraceVertex_t& v : vs) EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  return t;
}

// A RandomStarTrace of at most 9 corners scaled to radii of about r around
// (cx, cy), at height z: a star island of a pocket.
inline Trace_t* RandomStarIsland(std::mt19937& rng, double cx, double cy, double r, double z) {
  RandomStarShape shape;
  shape.maxCorners = 9;
  Trace_t* t = RandomStarTrace(rng, shape);
  const double s = r / 10.0;
  RingNode_t* n = t->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->x = cx + s * v->x;
    v->y = cy + s * v->y;
    v->z = z;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

// A counter-clockwise circle as two half arcs: start, arc point, end, arc
// point, start.
inline Trace_t* TwoArcCircleTrace(double cx, double cy, double r, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const double pts[5][2] = {{cx + r, cy}, {cx, cy + r}, {cx - r, cy}, {cx, cy - r}, {cx + r, cy}};
  for (int i = 0; i < 5; ++i) {
    TraceVertex_t v{};
    v.x = pts[i][0];
    v.y = pts[i][1];
    v.z = z;
    v.flags = i % 2 == 1 ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// The trace flattened at the chord tolerance as a closed Clipper path (the
// repeated last point left out).
inline ClipperLib::Path ClipperPathOf(double chord, const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(testsupport::FlatPolylinePoints(chord, t, &pts), ERR_OK);
  ClipperLib::Path path;
  for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    path.push_back(ClipperPoint(p.x, p.y));
  }
  ArrayFree(pts);
  return path;
}

// The area covered by exactly one of the two sets of closed paths (nonzero
// filling), in the traces' units.
inline double ClipperXorArea(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths diff;
  c.Execute(ClipperLib::ctXor, diff, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  double area = 0;
  for (const ClipperLib::Path& p : diff) area += ClipperLib::Area(p);
  return std::fabs(area) / (kClipperScale * kClipperScale);
}

// The length of a closed Clipper path, in the traces' units.
inline double ClipperPathPerimeter(const ClipperLib::Path& path) {
  double sum = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const ClipperLib::IntPoint& a = path[i];
    const ClipperLib::IntPoint& b = path[(i + 1) % path.size()];
    sum += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y)) / kClipperScale;
  }
  return sum;
}

// The parts of the open paths inside the closed region (nonzero filling).
inline ClipperLib::Paths ClipperOpenInside(const ClipperLib::Paths& open, const ClipperLib::Path& region) {
  ClipperLib::Clipper c;
  c.AddPaths(open, ClipperLib::ptSubject, false);
  c.AddPath(region, ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ClipperLib::Paths out;
  ClipperLib::OpenPathsFromPolyTree(tree, out);
  return out;
}

// The closed polygon through the points (the last repeating the first is
// left out) as a Clipper path.
inline ClipperLib::Path ClipperPathOfPoints(const std::vector<Vec3_t>& pts) {
  ClipperLib::Path path;
  for (size_t k = 0; k + 1 < pts.size(); ++k) path.push_back(ClipperPoint(pts[k].x, pts[k].y));
  return path;
}

// The XY distance from (x, y) to the closed paths.
inline double ClipperDistanceToPaths(double x, double y, const ClipperLib::Paths& paths) {
  double best = DBL_MAX;
  for (const ClipperLib::Path& p : paths) {
    for (size_t k = 0; k < p.size(); ++k) {
      const ClipperLib::IntPoint& a = p[k];
      const ClipperLib::IntPoint& b = p[(k + 1) % p.size()];
      best = std::min(best, testsupport::SegDistXY({x, y}, {a.X / kClipperScale, a.Y / kClipperScale},
                                                   {b.X / kClipperScale, b.Y / kClipperScale}));
    }
  }
  return best;
}
