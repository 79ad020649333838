// The CL paths of the Z-map cutting benchmark's jobs, shared with the
// cutting-simulation engine's benchmark so that both cut the same moves: a
// ball of radius 5 mm over a 200 x 150 mm block whose top is at kTop.
//  shape 1: an Archimedean spiral about the block's centre from radius 70 in
//    to 2, 0.5 mm between turns, points every 0.5 mm, 1 mm below the top;
//  any other shape: passes along x 0.5 mm apart, points every 0.5 mm on a
//    wavy surface about 2 mm below the top (JobSurface), each round of 280
//    passes 0.01 mm lower than the one before.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include <cstdlib>

#include "base/vec.h"
#include "buffers/GBUFF.h"

namespace zmapjob {

constexpr double kTop = 1000.0;

inline double JobSurface(double x, double y) { return kTop - 2 + 0.3 * std::sin(x * 0.05) * std::cos(y * 0.04); }

inline std::vector<Vec3_t> JobPoints(int shape, size_t count) {
  std::vector<Vec3_t> pts;
  pts.reserve(count + 1);
  if (shape == 1) {
    const double cx = 100, cy = 75, rOut = 70, rIn = 2, pitch = 0.5, step = 0.5;
    double angle = 0;
    for (;;) {
      const double r = rOut - pitch * angle / (2 * M_PI);
      if (r < rIn || pts.size() > count) break;
      pts.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle), kTop - 1});
      angle += step / r;
    }
    return pts;
  }
  int pass = 0;
  while (pts.size() <= count) {
    const double y = 5 + 0.5 * (pass % 280);
    const double lower = 0.01 * (pass / 280);
    for (int i = 0; i <= 380 && pts.size() <= count; ++i) {
      const double x = pass % 2 == 0 ? 5 + 0.5 * i : 195 - 0.5 * i;
      pts.push_back({x, y, JobSurface(x, y) - lower});
    }
    ++pass;
  }
  return pts;
}

// A Z-map of the block, nodesAcross nodes over its 200 mm side, heights
// and flags allocated (the caller fills the heights; free with GbuffFree).
inline Gbuff_t* BlockZmap(int nodesAcross) {
  Gbuff_t* g = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  GbuffInit(g);
  const double c = 200.0 / (nodesAcross - 1);
  const GbuffRange_t r{0, 200, 0, 150, 0, kTop};
  GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, -1e6, c, 0.01, g);
  GbuffAllocFlags(g);
  g->zMax = kTop;
  return g;
}

}  // namespace zmapjob
