// Clipper's integer points from the kernel's coordinates, for the tests and
// the benchmarks that set Clipper beside the kernel.
#pragma once

#include <clipper.hpp>

#include <cmath>

// Clipper works on integers: coordinates are scaled by this much.
constexpr double kClipperScale = 1e6;

inline ClipperLib::IntPoint ClipperPoint(double x, double y) {
  return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(x * kClipperScale)),
                              static_cast<ClipperLib::cInt>(std::llround(y * kClipperScale)));
}

// A path through points of any type with members x and y.
template <class Points>
ClipperLib::Path ClipperPathThrough(const Points& points) {
  ClipperLib::Path path;
  for (const auto& p : points) path.push_back(ClipperPoint(p.x, p.y));
  return path;
}
