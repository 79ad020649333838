// A stock's state as plain records, without OpenVDB's types: the level set
// and the cut marks each as their tiles and leaves, for the environment
// block (CsEnvironment), which compiles no grid header. CsStock turns a
// stock into these records and builds a new stock from records that
// CsEnvironment has checked.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

struct CsStock_t;

// The side in voxels of what a tile covers, by the level of the node that
// holds it (1 and 2 the internal nodes, 3 the root); a leaf's side.
constexpr int32_t kCsTileSide[4] = {0, 8, 128, 4096};
constexpr int32_t kCsLeafSide = 8;
constexpr int32_t kCsLeafVoxels = 512;
constexpr int32_t kCsTileLevelMin = 1, kCsTileLevelMax = 3;

struct CsStoredTile_t {
  int32_t origin[3];
  int32_t level; // 1 to 3
  float value;
  int32_t active;
};

struct CsStoredLeaf_t {
  int32_t origin[3];
  uint64_t mask[8];            // the active voxels, bit z + 8 (y + 8 x)
  float values[kCsLeafVoxels]; // the level set's; unused for the cut marks
};

struct CsStoredGrid_t {
  double voxel = 0;
  double origin[3] = {0, 0, 0}; // world place of index (0, 0, 0)
  float background = 0;
  std::vector<CsStoredTile_t> tiles;
  std::vector<CsStoredLeaf_t> leaves;
};

struct CsStoredStock_t {
  double floorZ = 0;
  double clashTolerance = -1;
  CsStoredGrid_t level; // the level set
  CsStoredGrid_t cut;   // the cut marks: tile values and leaf values unused
};

// The stock as records (pruned first).
ErrorKind CsStockStore(CsStock_t *stock, CsStoredStock_t *out);
// A new stock of checked records: every origin aligned and given once,
// values finite, the voxel size and background above zero.
ErrorKind CsStockFromStored(const CsStoredStock_t &stored, CsStock_t **out);
// Swaps the whole state of two stocks (grids, marks, floor, tolerance); the
// clashes gathered and a split are dropped from both.
void CsStockSwapState(CsStock_t *a, CsStock_t *b);

// Queries of a stock's grid for the grid sessions and comparison bands
// (CsGrid).
// Whether a cut has changed the voxels at the surface point p: the voxel
// nearest p or one of its neighbours along z is marked cut.
bool CsStockCutAt(CsStock_t *stock, double x, double y, double z);
// The height CsStockTopHeight reports where its ray meets nothing.
double CsStockFloor(const CsStock_t *stock);
// Whether any voxel of the column over (x, y) is marked cut.
bool CsStockColumnCut(CsStock_t *stock, double x, double y);
// The level set's value at p, interpolated trilinearly; beyond the band it
// reads +-background.
double CsStockSample(CsStock_t *stock, double x, double y, double z);
