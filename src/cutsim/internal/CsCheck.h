// Views of a stock's grid for tests and benchmarks, without OpenVDB's types.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct CsStock_t;

// Whether two stocks hold the same tree: the same placement and voxel size,
// the same active voxels and tiles with bitwise equal values.
bool CsStockSameGrid(CsStock_t* a, CsStock_t* b);
// Whether every active voxel of a is active in b with the bitwise same
// value, and the two hold as many active voxels: the same level set, however
// their trees are split into tiles.
bool CsStockSameVoxels(CsStock_t* a, CsStock_t* b);
// Active voxels (tiles counted by their voxels).
int64_t CsStockActiveVoxels(CsStock_t* stock);

// The peer of a 3-axis ball move for the benchmarks: visits the voxels of the
// band of the move's swept ball (tip p0 to p1, ball of radius r centred r
// above the tip) inside the stock, computes the swept distance in closed form
// (the distance to the centre's segment less the radius) and writes the max
// through an accessor. Returns the voxels visited.
int64_t CsBareBallMove(CsStock_t* stock, const Vec3_t* p0, const Vec3_t* p1, double r);
