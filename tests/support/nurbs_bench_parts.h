// Surfaces the NURBS benchmarks share: a bicubic patch of 20 x 20 poles on
// uniform inner knots, its heights bumped at random (seed 20) within +-1.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "surface/NurbsContext.h"
#include "surface/NurbsSurface.h"
#include "tests/support/nurbs_judge.h"

namespace nurbs_bench {

inline NurbsSurface_t* BumpyPatch() {
  std::mt19937 rng(20);
  std::uniform_real_distribution<double> bump(-1.0, 1.0);
  nurbs_judge::Surface s;
  s.p = s.q = 3;
  std::vector<double> k(4, 0.0);
  for (int32_t i = 1; i < 17; ++i) k.push_back(i / 17.0);
  k.insert(k.end(), 4, 1.0);
  s.ku = s.kv = k;
  for (int32_t i = 0; i < 20; ++i) {
    s.net.emplace_back();
    for (int32_t j = 0; j < 20; ++j) s.net.back().push_back({double(i), double(j), bump(rng), 1.0});
  }
  NurbsSurface_t* r = nullptr;
  NlibSurfaceRecordNew(nurbs_judge::MakeSurface(s, NlibDefaultContext()), &r);
  return r;
}

}  // namespace nurbs_bench
