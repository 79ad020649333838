// The engine's state as plain records, without OpenVDB's types, for the
// environment block (CsEnvironment), which compiles no grid header: a
// stock's level set and cut marks each as their tiles and leaves, a tool as
// what it was made of, a lathe as its axes and spindle angle. CsStock, CsTool
// and CsLathe turn their objects into these records and build new objects
// from records that CsEnvironment has checked.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsTool.h"

struct CsLathe_t;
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

// A tool as it was made: a body of revolution by its profile, a polygon
// tool by its soup and voxel size, a turning tool by its insert (the
// corners as CsToolFromInsert keeps them: repeats dropped, counter-
// clockwise), each with its cutting mark.
enum : int32_t { kCsStoredProfile = 1, kCsStoredSoup = 2, kCsStoredInsert = 3 };
struct CsStoredTool_t {
  int32_t kind = 0;
  int32_t cutting = 1;           // 1 cuts, 0 only clashes
  std::vector<CsSpan_t> spans;   // a profile's, as given
  std::vector<Vec3_t> corners;   // a soup's, 3 a triangle
  double voxel = 0;              // a soup's voxel size
  std::vector<double> points;    // an insert's (axial, radial) pairs
  double low = 0, high = 0;      // an insert's depth range
};

ErrorKind CsToolStore(const CsTool_t* tool, CsStoredTool_t* out);
// A new tool of the record through the maker of its kind, which checks it
// (ERR_BAD_ARG for what the maker refuses).
ErrorKind CsToolFromStored(const CsStoredTool_t& stored, CsTool_t** out);
// An independent copy (a polygon tool's voxels copied, not made again).
ErrorKind CsToolCopy(const CsTool_t* tool, CsTool_t** out);

// A lathe: unit axial and radial directions square to each other, the
// spindle's angle in [0, 360).
struct CsStoredLathe_t {
  Vec3_t origin{0, 0, 0}, axial{1, 0, 0}, radial{0, 0, 1};
  double degrees = 0;
};

ErrorKind CsLatheStore(const CsLathe_t* lathe, CsStoredLathe_t* out);
// A new lathe holding the record's values as they are: ERR_BAD_ARG for a
// value not finite or beyond kCsCoordLimit, a direction not unit within
// kCsLatheUnitTol or two not square within it, an angle outside [0, 360).
ErrorKind CsLatheFromStored(const CsStoredLathe_t& stored, CsLathe_t** out);
constexpr double kCsLatheUnitTol = 1e-9;
