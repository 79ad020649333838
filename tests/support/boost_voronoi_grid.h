// Boost.Polygon's Voronoi construction beside the kernel in benchmarks: the
// closed outline through the corners (or several loops) as integer segments on the Voronoi
// kit's grid (the box's larger side onto 2^30), ready for
// boost::polygon::construct_voronoi.
#pragma once

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/vec.h"
#include "tests/support/thread_cpu_clock.h"

// The closed loops (an outline and its islands) as segments on one grid,
// the box of all their corners onto 2^30.
inline std::vector<boost::polygon::segment_data<int>> BoostVoronoiGridLoops(
    const std::vector<std::vector<Vec3_t>>& loops) {
  namespace bp = boost::polygon;
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (const std::vector<Vec3_t>& c : loops) {
    for (const Vec3_t& p : c) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  const double scale = std::ldexp(1.0, 30) / std::max(maxX - minX, maxY - minY);
  auto grid = [&](const Vec3_t& p) {
    return bp::point_data<int>(static_cast<int>(std::lround((p.x - minX) * scale)),
                               static_cast<int>(std::lround((p.y - minY) * scale)));
  };
  std::vector<bp::segment_data<int>> segments;
  for (const std::vector<Vec3_t>& c : loops) {
    for (size_t i = 0; i < c.size(); ++i) segments.emplace_back(grid(c[i]), grid(c[(i + 1) % c.size()]));
  }
  return segments;
}

inline std::vector<boost::polygon::segment_data<int>> BoostVoronoiGridSegments(const std::vector<Vec3_t>& c) {
  return BoostVoronoiGridLoops({c});
}

// The thread's CPU seconds of Boost.Polygon's bare construct_voronoi of the
// segments; *vertices receives the diagram's vertex count (so that the work
// is not optimised away).
inline double BoostVoronoiCpuSeconds(const std::vector<boost::polygon::segment_data<int>>& segments,
                                     size_t* vertices) {
  namespace bp = boost::polygon;
  const double t0 = testsupport::ThreadCpuSeconds();
  bp::voronoi_diagram<double> vd;
  bp::construct_voronoi(segments.begin(), segments.end(), &vd);
  *vertices = vd.vertices().size();
  return testsupport::ThreadCpuSeconds() - t0;
}
