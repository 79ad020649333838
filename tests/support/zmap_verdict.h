// The machinist's verdict on a simulated stock: given the cut Z-map, the
// designed part rasterised on the same grid (the height-buffer set-up over
// the Z-map's range at its cell size) and a mask of the cells that must be
// finished, the deepest gouge (part height minus cell height, over every
// cell) and the largest excess (cell height minus part height minus the
// allowance, over the masked cells), each with its cell. A gouge above 0 is
// a cut into the part; an excess above 0 is stock left that should be gone.
//
// The Z-map's outermost ring of nodes stands at the base height by
// construction (no stock beyond the box), so the verdict reads the nodes
// inside that ring. Part nodes no triangle covers lie at the floor value,
// below any stock: they never gouge.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "buffers/GBUFF.h"
#include "mesh/GeomRecord.h"

namespace zmapverdict {

struct Cell {
  int32_t ix = -1, iy = -1;
};

struct Verdict {
  double gouge = -std::numeric_limits<double>::infinity();
  Cell gougeCell;
  double excess = -std::numeric_limits<double>::infinity();
  Cell excessCell;
};

// The part's heights on the Z-map's nodes (index ix * ny + iy); empty, with
// a test failure, when the set-up fails or gives another grid.
inline std::vector<double> PartHeights(const Gbuff_t* zmap, const Geom_t* part) {
  std::vector<double> out;
  auto* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{zmap->x0, zmap->x1, zmap->y0, zmap->y1, zmap->zMin, zmap->zMax};
  const double floor = zmap->zMin - 1e3;
  const ErrorKind rc = GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, floor, zmap->dx, 1e-4, gb);
  EXPECT_EQ(rc, ERR_OK);
  EXPECT_EQ(gb->nx, zmap->nx);
  EXPECT_EQ(gb->ny, zmap->ny);
  if (rc == ERR_OK && gb->nx == zmap->nx && gb->ny == zmap->ny && gb->heights != nullptr) {
    out.assign(gb->heights, gb->heights + static_cast<size_t>(gb->nx) * gb->ny);
  }
  GbuffFree(&gb);
  return out;
}

// The verdict over part heights on the Z-map's nodes; mask: 1 for a node
// that must be finished (empty: every node).
inline Verdict Judge(const Gbuff_t* zmap, const std::vector<double>& part, const std::vector<uint8_t>& mask,
                     double allowance) {
  Verdict v;
  const size_t n = static_cast<size_t>(zmap->nx) * zmap->ny;
  if (part.size() != n || (!mask.empty() && mask.size() != n)) {
    ADD_FAILURE() << "part or mask not on the Z-map's grid";
    return v;
  }
  for (int32_t ix = 1; ix + 1 < zmap->nx; ++ix) {
    for (int32_t iy = 1; iy + 1 < zmap->ny; ++iy) {
      const size_t i = static_cast<size_t>(ix) * zmap->ny + iy;
      const double cell = zmap->heights[i];
      const double gouge = part[i] - cell;
      if (gouge > v.gouge) v.gouge = gouge, v.gougeCell = Cell{ix, iy};
      if (!mask.empty() && mask[i] == 0) continue;
      const double excess = cell - part[i] - allowance;
      if (excess > v.excess) v.excess = excess, v.excessCell = Cell{ix, iy};
    }
  }
  return v;
}

inline Verdict Judge(const Gbuff_t* zmap, const Geom_t* part, const std::vector<uint8_t>& mask, double allowance) {
  return Judge(zmap, PartHeights(zmap, part), mask, allowance);
}

}  // namespace zmapverdict
