// Stocks of the cutting-simulation engine: a solid held as a sparse
// narrow-band level set, built from a closed triangle soup, from a grid of
// sampled heights or from a box, then cut by CsCut. The measures: the volume,
// and the top height over a point.
//
// Voxel size, one rule for every stock: the longer XY side of the stock's box
// divided by the caller's cell count (a 3-axis session passes its grid
// setting, an exact session 50 times its quality). A stock whose narrow band
// would hold more than 200 million voxels is refused with ERR_NO_MEMORY
// before anything is allocated.
//
// Soups are welded at 1e-6 and each loop of boundary edges is closed by a fan
// from its centroid, so an open mesh closes over planar holes. A height grid
// (nx by ny nodes over [x0, x1] x [y0, y1], heights indexed ix * ny + iy,
// each at least floorZ) becomes the closed mesh of its top, walls and floor.
//
// Failures: ERR_BAD_ARG for a null handle, a count of cells or nodes below the
// minimum, a coordinate or height that is not finite or beyond kCsCoordLimit,
// an empty box or a soup that encloses nothing; ERR_NO_MEMORY beyond the cap
// or when memory runs out. *out stays null, and a stock given keeps its state,
// on a failure. The caller owns a stock and frees it with CsStockFree.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

struct CsStock_t;

// The narrow band's half width, in voxels: the level set is exact this far
// each side of the surface, and a cut changes the distances (and marks the
// voxels as cut) this far beyond the surface it leaves.
constexpr double kCsHalfBand = 3;

struct CsHeights_t {
  double x0, x1, y0, y1;
  double floorZ;
  int32_t nx, ny;          // at least 2 each
  const double* heights;  // nx * ny
};

// The voxel size the rule gives for a box and a cell count, or ERR_BAD_ARG /
// ERR_NO_MEMORY as a stock of that box would be refused.
ErrorKind CsVoxelSize(const Box_t* box, int32_t cellCount, double* voxel);

ErrorKind CsStockFromSoup(const Vec3_t* corners, int32_t triangleCount, int32_t cellCount, CsStock_t** out);
ErrorKind CsStockFromHeights(const CsHeights_t* heights, int32_t cellCount, CsStock_t** out);
ErrorKind CsStockFromBox(const Box_t* box, int32_t cellCount, CsStock_t** out);
// An independent copy: cutting either leaves the other.
ErrorKind CsStockCopy(CsStock_t* source, CsStock_t** out);
// Moves the stock exactly: its voxels keep their values, the grid's placement
// moves.
ErrorKind CsStockTranslate(CsStock_t* stock, const Vec3_t* offset);
// Turns the stock about the line through point along direction (any length
// but zero) by degrees, right-hand rule: the level set is resampled onto an
// axis-aligned grid of the same voxel size. The floor becomes the lowest
// point of the turned solid. ERR_BAD_ARG for a zero direction or a value not
// finite or beyond kCsCoordLimit (degrees: beyond 1e6); the stock is kept
// on a failure.
ErrorKind CsStockRotate(CsStock_t* stock, const Vec3_t* point, const Vec3_t* direction, double degrees);
// Nulls the handle; a null stock is nothing to do.
void CsStockFree(CsStock_t** stock);

// The enclosed volume (mm^3).
ErrorKind CsStockVolume(CsStock_t* stock, double* volume);
// The highest surface point over (x, y) seen by a ray from above; the stock's
// floor (the lowest z of what it was built from) when the ray meets nothing.
ErrorKind CsStockTopHeight(CsStock_t* stock, double x, double y, double* z);
// The box of the material: the active voxels inside, each side moved out to
// where the level set crosses zero towards the next voxel (within a voxel of
// the surface). ERR_EMPTY when nothing is left.
ErrorKind CsStockBox(CsStock_t* stock, Box_t* box);
// The stock's voxel size.
double CsStockVoxel(const CsStock_t* stock);

// Caps the threads the engine's parallel loops use (OpenVDB's own ones too);
// 0 lifts the cap. Results do not depend on it.
ErrorKind CsSetThreadCount(int32_t threads);
