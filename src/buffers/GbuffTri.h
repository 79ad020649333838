// Grid routines of the height buffer's triangle module: the span in which a
// line in XY crosses a triangle, and the node range a pair of coordinates
// covers along one axis of the grid.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"

// Tolerances of the crossing test: an edge parameter within
// [-kGbuffEdgeParamTol, 1 + kGbuffEdgeParamTol] lies on the edge, an edge of
// squared XY length up to kGbuffShortEdge2 is skipped.
constexpr double kGbuffEdgeParamTol = 1e-14;
constexpr double kGbuffShortEdge2 = 1e-14;
// A node coordinate this close above a whole number of steps rounds down.
constexpr double kGbuffIndexTol = 1e-12;

// The span in which the segment p..q (in XY) crosses the triangle a, b, c:
// tMin and tMax are parameters on p..q (+DBL_MAX and -DBL_MAX when it
// misses), the points carry the height interpolated along the crossed edge.
// 0, or the failure the last segment intersection reported.
ErrorKind GbuffTriCrossSpan(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, const Vec3_t* p, const Vec3_t* q,
                            double* tMin, double* tMax, Vec3_t* atMin, Vec3_t* atMax);
// The nodes along axis 0 (x) or 1 (y) between the coordinates a[axis] and
// b[axis]: first is the first node at or after the smaller one (within
// kGbuffIndexTol), last the last node at or before the larger one, clamped
// to the grid. first > last when no node lies between.
ErrorKind GbuffCellRange(int32_t axis, const Gbuff_t* gb, const double a[2], const double b[2], int32_t* first,
                         int32_t* last);
// The smallest whole number of steps at or above v: trunc(v) + 1 when v lies
// more than kGbuffIndexTol above trunc(v), else trunc(v).
inline double GbuffCeilIndex(double v) {
  const double t = __builtin_trunc(v);
  return v - t > kGbuffIndexTol ? t + 1 : t;
}
// v clamped to [0, count - 1] before it becomes an index (NaN gives 0).
inline int32_t GbuffClampIndex(double v, int32_t count) {
  if (!(v > 0) || count <= 0) return 0;
  const double last = static_cast<double>(count) - 1;
  return static_cast<int32_t>(v < last ? v : last);
}
