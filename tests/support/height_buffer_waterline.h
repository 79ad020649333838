// The height-buffer waterline the benchmarks compare the scan-line routes
// with: the tool dropped once at every node of a square grid over a box
// (TposDropAtPoints, one thread), then the buffer's boundary tracer per
// level, each crossing interpolated between the two nodes of a cell side.
// The grid owns its buffer; the part, tool and triangle grid are borrowed.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "buffers/GBUFF.h"
#include "buffers/GBUFFTrace.h"
#include "position/TposDrop.h"
#include "trace/trace.h"

namespace waterlinebench {

struct HeightGrid {
  Gbuff_t* gb = nullptr;
  HeightGrid() = default;
  HeightGrid(const HeightGrid&) = delete;
  HeightGrid& operator=(const HeightGrid&) = delete;
  ~HeightGrid() { GbuffFree(&gb); }
};

// Drops the tool at every node of the grid of spacing h over [x0, x1] x
// [y0, y1]; nodes the tool does not reach stay invalid. Aborts on failure
// (a benchmark has no one to report to).
inline void DropHeightGrid(MTool_t* tool, Geom_t* part, MeshGrid_t* triangles, double x0, double x1, double y0,
                           double y1, double h, HeightGrid* out) {
  Gbuff_t* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  out->gb = gb;
  if (GbuffInit(gb) != ERR_OK) std::abort();
  const GbuffRange_t r{x0, x1, y0, y1, 0, 1};
  if (GbuffSetup(GBUFF_LAYER_HEIGHTS, nullptr, &r, -1e6, h, 0.01, gb) != ERR_OK) std::abort();
  if (GbuffAllocFlags(gb) != ERR_OK) std::abort();
  const int64_t count = static_cast<int64_t>(gb->nx) * gb->ny;
  std::vector<double> xy(static_cast<size_t>(2 * count));
  for (int32_t i = 0; i < gb->nx; ++i)
    for (int32_t j = 0; j < gb->ny; ++j) {
      const int64_t k = GbuffIndex(gb, i, j);
      xy[static_cast<size_t>(2 * k)] = GbuffNodeX(gb, i);
      xy[static_cast<size_t>(2 * k + 1)] = gb->y0 + j * gb->dy;
    }
  std::vector<TposResult_t> drops(static_cast<size_t>(count));
  if (TposDropAtPoints(tool, xy.data(), count, part, triangles, 1, drops.data()) != ERR_OK) std::abort();
  for (int64_t k = 0; k < count; ++k) {
    const bool valid = TposIsValid(&drops[static_cast<size_t>(k)]) != 0;
    gb->heights[k] = valid ? GbuffToFloat(drops[static_cast<size_t>(k)].toolPosition.z) : -1e6f;
    gb->cellFlags[k] = valid ? GBUFF_CELL_VALID : 0;
  }
}

struct GridLevel {
  double z;
};

inline int32_t GridNodeAbove(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy) {
  const double z = static_cast<GridLevel*>(ctx)->z;
  const int64_t k = GbuffIndex(gb, ix, iy);
  return (gb->cellFlags[k] & GBUFF_CELL_VALID) != 0 && gb->heights[k] > z ? 1 : 0;
}

// The crossing of the level on a side of cell (ix, iy), interpolated between
// its two nodes (sides counter-clockwise from the bottom).
inline int32_t GridSideCrossing(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  const double z = static_cast<GridLevel*>(ctx)->z;
  int32_t n[4];
  switch (side) {
    case 1: n[0] = ix, n[1] = iy, n[2] = ix + 1, n[3] = iy; break;
    case 2: n[0] = ix + 1, n[1] = iy, n[2] = ix + 1, n[3] = iy + 1; break;
    case 3: n[0] = ix + 1, n[1] = iy + 1, n[2] = ix, n[3] = iy + 1; break;
    default: n[0] = ix, n[1] = iy + 1, n[2] = ix, n[3] = iy; break;
  }
  const double ha = gb->heights[GbuffIndex(gb, n[0], n[1])], hb = gb->heights[GbuffIndex(gb, n[2], n[3])];
  const double t = ha == hb ? 0.5 : std::clamp((z - ha) / (hb - ha), 0.0, 1.0);
  const Vec3_t p{GbuffNodeX(gb, n[0]) + t * (GbuffNodeX(gb, n[2]) - GbuffNodeX(gb, n[0])),
                 gb->y0 + (n[1] + t * (n[3] - n[1])) * gb->dy, z};
  return TraceAddPoint(&p, ring) == ERR_OK ? 1 : 0;
}

// The waterline at z traced through the grid; returns its number of points.
inline int64_t TraceGridLevel(HeightGrid* grid, double z) {
  GridLevel level{z};
  TraceListNode_t* out = nullptr;
  if (GbuffTraceClassBoundary(grid->gb, &level, GridNodeAbove, &level, GridSideCrossing, &out) != ERR_OK)
    std::abort();
  int64_t points = 0;
  if (out != nullptr) {
    const TraceListNode_t* n = out;
    do {
      points += RingCount(n->trace);
      n = TraceListNext(n);
    } while (n != out);
  }
  TraceFreeList(&out);
  if (GbuffClearVisits(grid->gb) != ERR_OK) std::abort();
  return points;
}

}  // namespace waterlinebench
