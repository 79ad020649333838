// Hole features standing at patterns of places, for the hole tests and
// benchmarks: profiles from (radius, height) pairs, holes of one profile at
// given positions along a given axis, jittered grids of positions, and the
// drilling order a machinist would write down by hand (nearest neighbour
// from the corner of highest x and lowest y), computed here over the bare
// positions without the drilling driver. Nothing here asserts: a record
// that cannot be made gives null, for the caller to check.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "features/MachHoleFeature.h"
#include "trace/trace.h"

namespace holepattern {

using Profile = std::vector<std::pair<double, double>>;  // (radius, height), top first

// The counterbore of the pattern tests: radius 5 down to 4, radius 3 down to 10.
inline const Profile kCounterbore = {{5, 0}, {5, -4}, {3, -4}, {3, -10}};

// A profile through the (radius, height) vertices; null when it cannot be made.
inline Trace_t* ProfileTrace(const Profile& xz) {
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) return nullptr;
  for (const auto& [x, z] : xz) {
    TraceVertex_t v{};
    v.x = x;
    v.z = z;
    if (TraceAddVertex(t, &v) != ERR_OK) {
      RingDestroy(&t);
      return nullptr;
    }
  }
  return t;
}

// A hole of the profile with its top at each position, its axis `axis`
// (+Z when null): each placement has the axes of Mat3FromZAxis(axis) and the
// origin M p, so that its position M^T o is p. Null when a record cannot be
// made or the axis has no direction.
inline std::unique_ptr<CMachHoleFeature> HoleAt(const Profile& xz, const std::vector<Vec3_t>& positions,
                                                const Vec3_t* axis = nullptr) {
  auto hole = std::make_unique<CMachHoleFeature>();
  hole->profile = ProfileTrace(xz);
  if (hole->profile == nullptr) return nullptr;
  const Vec3_t up{0, 0, 1};
  CvFrame_t frame{};
  if (Mat3FromZAxis(axis != nullptr ? axis : &up, &frame.axes) != ERR_OK) return nullptr;
  const double* m = frame.axes.m;
  for (const Vec3_t& p : positions) {
    const Vec3_t o{m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
                   m[6] * p.x + m[7] * p.y + m[8] * p.z};
    if (hole->AddPlacement(&frame, &o) != ERR_OK) return nullptr;
  }
  return hole;
}

// nx by ny positions at z on a grid of the pitch from (x0, y0), row by row
// in y, each moved by up to `jitter` in x and y.
inline std::vector<Vec3_t> JitteredGrid(int nx, int ny, double x0, double y0, double pitch, double jitter, double z,
                                        uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> shift(-jitter, jitter);
  std::vector<Vec3_t> out;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const double x = x0 + pitch * i + shift(rng);
      const double y = y0 + pitch * j + shift(rng);
      out.push_back(Vec3_t{x, y, z});
    }
  }
  return out;
}

// The nearest-neighbour order in XY: the position nearest the corner of the
// positions' box with the highest x and the lowest y first, then each time
// the nearest not yet taken; of equally near positions the earlier one.
// Indices into `positions`.
inline std::vector<size_t> GreedyFromCorner(const std::vector<Vec3_t>& positions) {
  std::vector<size_t> order;
  const size_t n = positions.size();
  if (n == 0) return order;
  // Plain arrays: the test programs compile this at -Og, where the
  // containers' accessors stay calls.
  std::vector<double> xy(2 * n);
  std::vector<unsigned char> takenFlags(n, 0);
  double* at = xy.data();
  unsigned char* taken = takenFlags.data();
  double fromX = -DBL_MAX, fromY = DBL_MAX;
  for (size_t i = 0; i < n; ++i) {
    at[2 * i] = positions[i].x;
    at[2 * i + 1] = positions[i].y;
    if (at[2 * i] > fromX) fromX = at[2 * i];
    if (at[2 * i + 1] < fromY) fromY = at[2 * i + 1];
  }
  for (size_t step = 0; step < n; ++step) {
    size_t best = n;
    double bestD = DBL_MAX;
    for (size_t i = 0; i < n; ++i) {
      if (taken[i] != 0) continue;
      const double dx = at[2 * i] - fromX, dy = at[2 * i + 1] - fromY;
      const double d = dx * dx + dy * dy;
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    if (best == n) break;
    taken[best] = 1;
    order.push_back(best);
    fromX = at[2 * best];
    fromY = at[2 * best + 1];
  }
  return order;
}

}  // namespace holepattern
