// The layered height buffer (Gbuff_t): a regular XY grid of nodes, each with
// a single-precision height and a 32-bit word of cell flags, optionally with
// per-node contact normals and contact points. It is the Z-map of a part as a
// tool sees it, of a stock in the cutting simulation, and the raster that
// boundary tracing and region marking work on.
//
// Node (ix, iy) lies at (x0 + ix dx, y0 + iy dy); every per-node array is
// stored with the x index outermost: element ix * ny + iy. Life cycle: a
// zero-filled record, GbuffInit, a set-up (sized and filled), reads, then
// GbuffFree. A set-up with unchanged inputs reuses the buffer: arguments are
// compared exactly, the part by pointer and change stamp, the grid, tool and
// source buffer by pointer and stamp. Sizes are computed in 64 bits: ranges or
// steps that are not finite, reversed ranges and node counts beyond the int32
// counts are ERR_BAD_ARG, arrays that cannot be had ERR_NO_MEMORY; a failed
// set-up leaves the buffer reset with layers GBUFF_LAYERS_INVALID.
//
// The buffer owns its arrays, slot records and section members; the part,
// grid, tool and source buffer are borrowed and must outlive it. The display
// triangulation's texture record is freed by its owner before GbuffFree.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

struct Geom_t;
struct MeshGrid_t;
struct MTool_t;
struct BsStack_t;
struct Array_t;
struct ArrayPtr_t;

// How the heights were made.
enum GbuffSource : int32_t {
  GBUFF_SRC_TOOL_POSITIONS = 0,  // tool positions over the part through the mesh grid
  GBUFF_SRC_SWEPT = 1,           // the tool swept over a source buffer
  GBUFF_SRC_MESHES = 2,          // the part's triangles rasterised without a tool
  GBUFF_SRC_DIRECT = 3,          // a builder computed the heights itself
  GBUFF_SRC_NONE = 4,            // nothing to fill from
};

// Bits of the layers word.
enum GbuffLayer : uint32_t {
  GBUFF_LAYER_HEIGHTS = 0x1,
  GBUFF_LAYER_CELLS = 0x10,        // contact normals
  GBUFF_LAYER_STAMP_ONLY = 0x100,  // exactly this word: size the grid and renew the stamp only
  GBUFF_LAYER_CELLS3 = 0x10000,    // the 12-byte spare layer
  GBUFF_LAYER_CELLS2 = 0x100000,   // contact points
};
// The layers word of a buffer whose last set-up failed.
constexpr uint32_t GBUFF_LAYERS_INVALID = 0xFFFFFFFFu;

// Bits of each node's flag word.
enum GbuffCellFlag : int32_t {
  GBUFF_CELL_EDGE = 0x1,      // the contact lies on a silhouette edge
  GBUFF_CELL_CLASS = 0x2,     // classified (tracer)
  GBUFF_CELL_SKIP = 0x4,      // never a start cell of the tracer
  GBUFF_CELL_MARK = 0x8,      // outside the scan-converted outlines
  GBUFF_CELL_VALID = 0x10,    // a real height (a contact or a mesh hit)
  GBUFF_CELL_VISITS = 0x1FE0, // tracer visit state and saddle side bits
};

// A rectangle as the set-ups take it: x0, x1, y0, y1, z0, z1.
struct GbuffRange_t {
  double x0, x1, y0, y1, z0, z1;
};

struct GbuffNormalCell_t {
  double x, y, z;
};
struct GbuffContactCell_t {
  double x, y, z;
};

// Below this a step is no step.
constexpr double kGbuffMinStep = 1e-14;

struct Gbuff_t {
  int32_t stamp;      // MopNextId after every successful set-up, fill and reset
  int32_t source;     // GbuffSource
  uint32_t layers;    // GbuffLayer bits of the last set-up
  float* heights;
  GbuffNormalCell_t* normals;    // (0, 0, 1) where no contact
  GbuffContactCell_t* contacts;  // (0, 0, floorValue) where no contact
  double x0, x1, y0, y1;
  double zMin, zMax;  // range of the heights of the last fill; +DBL_MAX / -DBL_MAX when none
  double step;
  double dx, dy;
  int32_t nx, ny;
  int32_t capacity;   // nodes the per-node arrays hold (>= nx * ny)
  double tolerance;
  MeshGrid_t* grid;   // borrowed
  void* spare1;       // slot table of the block-slot triangulation, owned
  void* spare2;       // slot records of the block-slot triangulation, owned
  int32_t* cellFlags;
  int32_t triBlock;
  int32_t triMode;
  int32_t triCount;
  int32_t triSlotCapacity;  // slots the slot table and records (spare1, spare2) have room for
  double baseHeight;
  double floorValue;
  Gbuff_t* sourceBuffer;  // borrowed
  void* triangulation;    // texture record of the display triangulation, owned by its module
  MTool_t* tool;          // borrowed
  uint8_t* spare12;       // GBUFF_LAYER_CELLS3: 12 bytes per node, never read
  // Members of the section set-up, owned: a stack of tool positions, grid
  // element references, tip segments and positions, and one trace per node
  // row and per node column.
  BsStack_t* sectionStack;
  Array_t* sectionElements;
  Array_t* sectionTipSegments;
  Array_t* sectionPositions;
  ArrayPtr_t* sectionRowTraces;
  ArrayPtr_t* sectionColumnTraces;
  // The part the heights were rasterised from and its change stamp then
  // (borrowed; compared by the reuse rule of GbuffSetup).
  const Geom_t* part;
  int32_t partStamp;
};

// ---- Life cycle -----------------------------------------------------------------

// The empty state of a zero-filled record: no arrays, no grid, tool or slot
// records, sizes and heights 0, layers 0, triBlock 1, triMode 3, triCount 0.
// Leaves stamp, source, source buffer and triangulation alone.
ErrorKind GbuffInit(Gbuff_t* gb);
// Sizes the buffer over rect (x0..x1, y0..y1; z0 the base height) with the
// step and rasterises the part's meshes into it (GbuffScanMeshes). Reused
// unchanged when layers, step, tolerance, floor value and x0..y1 equal the
// stored ones exactly, the buffer has no grid, tool or source buffer, and the
// part is the one it was made from with the same change stamp. Layers exactly
// GBUFF_LAYER_STAMP_ONLY size the grid and renew the stamp only.
ErrorKind GbuffSetup(uint32_t layers, const Geom_t* part, const GbuffRange_t* rect, double floorValue, double step,
                     double tolerance, Gbuff_t* gb);
// 0 when the buffer is up to date for these arguments, 1 when it must be
// rebuilt (pointers and stamps of grid, tool and source buffer compared).
int32_t GbuffNeedsRebuild(uint32_t layers, const MeshGrid_t* grid, const MTool_t* tool, const GbuffRange_t* rect,
                          double floorValue, double tolerance, double step, const Gbuff_t* source, const Gbuff_t* gb);
// The node counts of a range and step: trunc((x1 - x0) / step) + 1. ERR_BAD_ARG
// for a step not above kGbuffMinStep, values that are not finite, a reversed
// range or counts beyond int32 (also for nx * ny).
ErrorKind GbuffNodeCounts(double x0, double x1, double y0, double y1, double step, int32_t* nx, int32_t* ny);
// Zeroed flag words over capacity nodes when there are none.
ErrorKind GbuffAllocFlags(Gbuff_t* gb);
// Heights, normals, contacts and flag words zeroed over capacity; new stamp.
ErrorKind GbuffReset(Gbuff_t* gb);
// Releases every array, the slot records, the section members and the
// record, and clears the owning pointer. Always 0.
ErrorKind GbuffFree(Gbuff_t** handle);
// The buffer in hand of the triangle module: the one its last drawing,
// export or build worked on (process-wide; null at start). GbuffFree clears
// it when it frees that buffer.
void GbuffSetInHand(Gbuff_t* gb);
Gbuff_t* GbuffInHand();

// ---- Flag utilities (over all capacity words) --------------------------------------

ErrorKind GbuffClearClass(Gbuff_t* gb);
ErrorKind GbuffSetClass(Gbuff_t* gb);
ErrorKind GbuffClearSkip(Gbuff_t* gb);
ErrorKind GbuffClearFlags(Gbuff_t* gb);
ErrorKind GbuffClearVisits(Gbuff_t* gb);
// Sets GBUFF_CELL_MARK everywhere when bit 0 of on is 1, clears it otherwise.
ErrorKind GbuffSetMark(int32_t on, Gbuff_t* gb);

// ---- Small whole-buffer operations --------------------------------------------------

// Parameters of the block-slot triangulation: triBlock = step (1 for 0),
// triMode = mode (3 for 0), triCount = 8 ((nx-1) / (2 triBlock)) ((ny-1) /
// (2 triBlock)); the triangulation member set to null.
ErrorKind GbuffTriSetParams(Gbuff_t* gb, int32_t step, int32_t mode);
// The box (x0, y0, z0, x1, y1, z1) of a range; called with a buffer's range
// members (GbuffRanges) it is (x0, y0, zMin, x1, y1, zMax).
void GbuffGetBox(const GbuffRange_t* ranges, Box_t* out);
// Each axis of the box as (smaller, larger).
void GbuffRangeFromBox(const Box_t* box, GbuffRange_t* out);
// Moves the grid and every height by v; floor value, stamp and flags kept.
ErrorKind GbuffTranslate(Gbuff_t* gb, const Vec3_t* v);
// out = (a + b) / 2 node by node. -1 for a null buffer (not traced);
// ERR_BAD_ARG unless the three have the same node counts and heights.
ErrorKind GbuffAverage(const Gbuff_t* a, const Gbuff_t* b, Gbuff_t* out);

// A height as the buffer stores it: single precision, values beyond its
// range clamped to the largest float (the conversion of such a double is
// not defined).
inline float GbuffToFloat(double v) {
  constexpr double kMax = 3.4028234663852886e38;
  return static_cast<float>(v > kMax ? kMax : (v < -kMax ? -kMax : v));
}

// Element index of node (ix, iy).
inline int64_t GbuffIndex(const Gbuff_t* gb, int32_t ix, int32_t iy) {
  return static_cast<int64_t>(ix) * gb->ny + iy;
}
inline GbuffRange_t GbuffRanges(const Gbuff_t* gb) {
  return GbuffRange_t{gb->x0, gb->x1, gb->y0, gb->y1, gb->zMin, gb->zMax};
}
inline double GbuffNodeX(const Gbuff_t* gb, int32_t ix) { return gb->x0 + ix * gb->dx; }
inline double GbuffNodeY(const Gbuff_t* gb, int32_t iy) { return gb->y0 + iy * gb->dy; }
