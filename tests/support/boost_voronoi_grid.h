// Boost.Polygon's Voronoi construction beside the kernel in benchmarks: the
// closed outline through the corners as integer segments on the Voronoi
// kit's grid (the box's larger side onto 2^30), ready for
// boost::polygon::construct_voronoi.
#pragma once

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/vec.h"

inline std::vector<boost::polygon::segment_data<int>> BoostVoronoiGridSegments(const std::vector<Vec3_t>& c) {
  namespace bp = boost::polygon;
  double minX = c[0].x, minY = c[0].y, maxX = c[0].x, maxY = c[0].y;
  for (const Vec3_t& p : c) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double scale = std::ldexp(1.0, 30) / std::max(maxX - minX, maxY - minY);
  auto grid = [&](const Vec3_t& p) {
    return bp::point_data<int>(static_cast<int>(std::lround((p.x - minX) * scale)),
                               static_cast<int>(std::lround((p.y - minY) * scale)));
  };
  std::vector<bp::segment_data<int>> segments;
  for (size_t i = 0; i < c.size(); ++i) segments.emplace_back(grid(c[i]), grid(c[(i + 1) % c.size()]));
  return segments;
}
