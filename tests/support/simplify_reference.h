// The thinning rule of a projected pass stated literally, with no shortcut:
// from an anchor, the kept point after the next one (L) lets the next one
// (K) go while every point strictly between the anchor and L lies within the
// distance of the 3D segment anchor-L (foot clamped); otherwise K becomes
// the anchor. Quadratic on straight passes; the judge of the kernel's
// thinning and its benchmark's peer. Knows nothing of src/.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/vec.h"

namespace ref {

inline double SimplifySegmentDistance(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double l2 = dx * dx + dy * dy + dz * dz;
  double t = 0.5;
  if (std::sqrt(l2) > 1e-14) t = ((q.x - a.x) * dx + (q.y - a.y) * dy + (q.z - a.z) * dz) / l2;
  t = std::min(1.0, std::max(0.0, t));
  const double fx = a.x + t * dx - q.x, fy = a.y + t * dy - q.y, fz = a.z + t * dz - q.z;
  return std::sqrt(fx * fx + fy * fy + fz * fz);
}

// The kept points in order.
inline std::vector<Vec3_t> LiteralSimplify(double distance, const std::vector<Vec3_t>& pts) {
  const int n = static_cast<int>(pts.size());
  if (n <= 2) return pts;
  std::vector<bool> removed(static_cast<size_t>(n), false);
  auto next = [&](int from) {
    for (int i = from + 1; i < n; ++i)
      if (!removed[static_cast<size_t>(i)]) return i;
    return -1;
  };
  int anchor = 0;
  for (;;) {
    const int k = next(anchor);
    if (k < 0) break;
    const int l = next(k);
    if (l < 0) break;
    bool all = true;
    for (int i = anchor + 1; i < l && all; ++i) all = SimplifySegmentDistance(pts[i], pts[anchor], pts[l]) <= distance;
    if (all) removed[static_cast<size_t>(k)] = true;
    else anchor = k;
  }
  std::vector<Vec3_t> out;
  for (int i = 0; i < n; ++i)
    if (!removed[static_cast<size_t>(i)]) out.push_back(pts[static_cast<size_t>(i)]);
  return out;
}

}  // namespace ref
