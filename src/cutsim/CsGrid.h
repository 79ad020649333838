// Grid sessions and comparison bands of the cutting-simulation engine.
//
// A 3-axis session reads its stock as columns: CsGridDefinition lays square
// cells over the XY box of the material (the longer side divided by the
// session's cell count, the box's sides rounded up to whole cells), one
// sample at each cell's centre; CsGridQuery gives one column's ny samples
// along y: the top height (CsStockTopHeight: the floor where the ray meets
// nothing) and a flag that is 1 where a cut has reached the sample's surface
// (a column cut through to nothing counts when any of its voxels was cut); a
// cut marks the voxels whose distances it changed, so a flag may also be set
// up to kCsHalfBand voxels beyond the surface a tool left.
//
// CsCompareBand classes a point of the stock's surface by its signed
// distance to a design solid (a second stock, negative inside) against four
// limits in rising order: band 0 below the first, band k from limit k - 1 up
// to limit k, band 4 from the last on. The distance is the design's level set
// read at the point, exact within its narrow band (kCsHalfBand voxels); a
// point farther out reads as that far, so limits belong inside the band.
//
// Failures: ERR_BAD_ARG for a null handle, a cell count below 1 or above
// kCsGridCellsMax, a definition with counts out of range or values not
// finite, a column out of range, a point not finite, limits not finite or
// falling; ERR_EMPTY for a stock with no material left (definition).
// Nothing is written on a failure.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct CsStock_t;

// The most cells a side of a grid session takes.
constexpr int32_t kCsGridCellsMax = 1 << 16;

struct CsGridDefinition_t {
  double x0, y0;  // the first sample
  double dx, dy;  // the cell sizes
  int32_t nx, ny; // the samples along x (columns) and along y (each column)
};

ErrorKind CsGridDefinition(CsStock_t *stock, int32_t cellCount,
                           CsGridDefinition_t *out);
// heights and flags: def->ny each.
ErrorKind CsGridQuery(CsStock_t *stock, const CsGridDefinition_t *def,
                      int32_t column, double *heights, uint8_t *flags);

// limits: 4, rising.
ErrorKind CsCompareBand(CsStock_t *design, const Vec3_t *point,
                        const double *limits, int32_t *band);
