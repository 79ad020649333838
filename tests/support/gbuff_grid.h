// Small height buffers for the tests of the buffer's triangulation, export
// and drawing: a grid of nx x ny nodes at a given step from (0, 0), heights
// from a function of the node, a base height and a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"

namespace gbufftest {

struct GbuffDeleter {
  void operator()(Gbuff_t* g) const {
    GbuffTriFree(g);
    GbuffFree(&g);
  }
};
using GridPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;

// Floor value of the grids: far below every height the tests use.
constexpr double kGridFloor = -1e6;

inline GridPtr MakeGrid(int32_t nx, int32_t ny, double step, double base, double tolerance,
                        const std::function<double(int32_t, int32_t)>& height) {
  auto* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  GridPtr out(gb);
  const GbuffRange_t r{0, (nx - 1) * step, 0, (ny - 1) * step, base, base + 1};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, kGridFloor, step, tolerance, gb), ERR_OK);
  EXPECT_EQ(GbuffAllocFlags(gb), ERR_OK);
  EXPECT_EQ(gb->nx, nx);
  EXPECT_EQ(gb->ny, ny);
  EXPECT_EQ(gb->baseHeight, base);
  if (gb->heights == nullptr || gb->nx != nx || gb->ny != ny) return out;
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) gb->heights[i * ny + j] = static_cast<float>(height(i, j));
  }
  return out;
}

inline void SetFlags(Gbuff_t* gb, int32_t i, int32_t j, int32_t flags) {
  if (gb->cellFlags != nullptr) gb->cellFlags[i * gb->ny + j] = flags;
}

}  // namespace gbufftest
