// The cell grid (MeshGrid_t): a uniform grid of square XY cells over a box,
// each cell holding block lists of element pointers by kind, so that queries
// visit only the cells near a point, a segment or a line. The same record,
// one row of cells without geometry, serves as a hash table of point buckets
// for welding points.
//
// The grid knows cells, not elements: it makes and frees the cells and their
// lists, finds the cell of a point and the cells near a box, segment or line,
// and hashes points. What an element is and in which cells it goes is decided
// by the module that owns the element: the mesh grid (mesh/MeshGridFiling.h) files mesh
// vertices, edges, triangles and offset pieces, and reads the part geometry
// the record borrows; the trace graph (trace/TraceGraphHash.h) welds end
// points in the buckets. A grid owns its cells, their lists and the flat box
// copy; the elements it points at are borrowed.
//
// In the vocabulary of the spatial indexes: build GridCreateLists,
// GridCreateForBox, GridCreateBuckets; query by box GridCellRange (and the
// cells near a segment or line); nearest GridCellOfPoint (the cell that
// holds a point, whose list a caller searches first); release GridFree.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/darray.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"

// Borrowed by a grid whose lists are filled from a part geometry; declared by
// the module that files elements from it.
struct Geom_t;
// An entry of the flat triangle-box copy; declared by the mesh grid, which
// makes the copy. The grid itself only frees it.
struct MeshGridBoxEntry_t;

// Element kinds a grid holds lists for.
enum MeshGridKind : int32_t {
  MESH_GRID_VERTICES = 0x1,
  MESH_GRID_EDGES = 0x10,
  MESH_GRID_TRIANGLES = 0x100,
  MESH_GRID_TRIANGLE_OFFSETS = 0x1000,
  MESH_GRID_EDGE_OFFSETS = 0x10000,
  MESH_GRID_VERTEX_OFFSETS = 0x100000,
};

// The kinds of offset pieces.
constexpr int32_t kGridOffsetKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;

struct MeshGridCell_t {
  DArrayPtr_t* vertices;
  DArrayPtr_t* edges;
  DArrayPtr_t* triangles;
  DArrayPtr_t* triangleOffsets;
  DArrayPtr_t* edgeOffsets;
  DArrayPtr_t* vertexOffsets;
};

// A flat copy of a grid's triangle lists (see GridTriangleBoxes in
// mesh/MeshGridFiling.h).
struct MeshGridBoxes_t {
  int64_t* start;  // nx * ny + 1 offsets: cell c holds entries start[c] to start[c + 1] - 1
  MeshGridBoxEntry_t* entries;
  int64_t count;
};

// One offset piece of a cell in the flat copy of the offset lists: the
// piece (mesh/Moff.h) and, for a triangle or edge piece, its XY box (x min,
// y min, x max, y max, rounded outward to single precision), for a vertex
// piece its disc (centre x, centre y, radius, 0).
struct MeshGridPieceBox_t {
  float box[4];
  void* piece;
};

// The offset pieces of one cell: the triangle pieces, then the edge pieces,
// then the vertex pieces, each kind in filing order; end[k] is one past the
// last entry of kind k. A piece whose corners cannot be had is left out.
struct MeshGridPieceCell_t {
  MeshGridPieceBox_t* entries;  // owned
  int32_t end[3];
  int32_t copied;  // 1 once the cell's lists were copied
};

struct MeshGrid_t {
  int32_t stamp;
  int32_t kinds;
  const Geom_t* geometry;  // borrowed; null for box-only and bucket grids
  double cellSize;
  double xMin, xMax, yMin, yMax;  // the build box grown by one cell
  double zMin, zMax;              // z band of accepted elements
  int32_t nx, ny;
  MeshGridCell_t* cells;  // cell (i, j) is cells[i * ny + j]
  Box_t buildBox;         // the box the grid was requested for
  // Owned; made by GridTriangleBoxes on demand and dropped whenever the
  // triangle lists change.
  MeshGridBoxes_t* triangleBoxes;
  // Owned; nx * ny cells copied one by one as walks along segments reach
  // them, dropped whenever the offset lists change.
  MeshGridPieceCell_t* pieceBoxes;
};

// One entry of a candidate list: the value is free for the caller.
struct GridHit_t {
  double value;
  int32_t kind;
  void* element;
};

// The lists of a cell by kind, in filing order.
struct GridKindList_t {
  int32_t kind;
  DArrayPtr_t* MeshGridCell_t::*list;
};
inline constexpr GridKindList_t kGridKindLists[] = {
    {MESH_GRID_VERTICES, &MeshGridCell_t::vertices},
    {MESH_GRID_EDGES, &MeshGridCell_t::edges},
    {MESH_GRID_TRIANGLES, &MeshGridCell_t::triangles},
    {MESH_GRID_TRIANGLE_OFFSETS, &MeshGridCell_t::triangleOffsets},
    {MESH_GRID_EDGE_OFFSETS, &MeshGridCell_t::edgeOffsets},
    {MESH_GRID_VERTEX_OFFSETS, &MeshGridCell_t::vertexOffsets},
};

// Cells a side of an ordinary grid, and of a box-only or banded grid.
constexpr double kGridMaxCellsPerSide = 500;
constexpr double kGridMaxCellsPerSideSmall = 100;
// The smallest and largest number of pointers per block of a cell list.
constexpr int32_t kGridMinBlock = 20;
constexpr int32_t kGridMaxBlock = 100;

// ---- Building and releasing ----------------------------------------------------

// Cells over the box (grown by one cell a side) with empty lists of the
// kinds, each list's blocks sized for `load` elements spread over the cells.
// The cell size is the request, made larger where a side would have more
// than kGridMaxCellsPerSide cells or a cell would be smaller than 1/750 of
// the box's width plus height. zRange: null (then the box's z grown by two
// cells) or {zMin, zMax}. ERR_BAD_ARG for an empty or non-finite box or a
// box no cell size fits.
ErrorKind GridCreateLists(int32_t kinds, const Box_t* box, double cellSize, const double* zRange, int64_t load,
                          MeshGrid_t** out);
// Cells only, at most 100 a side.
ErrorKind GridCreateForBox(const Box_t* box, double cellSize, MeshGrid_t** out);
// One row of count cells without lists: a hash table of point buckets.
ErrorKind GridCreateBuckets(int32_t count, MeshGrid_t** out);
void GridFree(MeshGrid_t** handle);
// Empties the lists of the kinds (the blocks stay) and renews the stamp.
ErrorKind GridClearLists(int32_t kinds, MeshGrid_t* grid);
// Frees the flat triangle-box copy; the filers call it whenever they change
// the triangle lists.
void GridDropTriangleBoxes(MeshGrid_t* grid);
// Frees the flat copy of the offset lists; the filers call it whenever they
// change the offset lists.
void GridDropPieceBoxes(MeshGrid_t* grid);

// ---- Queries ----------------------------------------------------------------------

ErrorKind GridCellOfPoint(const MeshGrid_t* grid, const Vec3_t* point, int32_t* i, int32_t* j);
// range: x low, x high, y low, y high.
ErrorKind GridCellRange(const MeshGrid_t* grid, const double range[4], int32_t* i0, int32_t* i1, int32_t* j0,
                        int32_t* j1);
// Append MeshGridCell_t pointers to a ring of pointers: the cells whose
// centres lie within the coverage radius plus extra of the XY segment (of
// its box's cells) or of the XY line through the point along the direction.
ErrorKind GridCellsNearSegment(const Vec3_t* p0, const Vec3_t* p1, double extra, const MeshGrid_t* grid,
                               Ring_t* ring);
ErrorKind GridCellsNearLine(const Vec3_t* point, const Vec3_t* direction, double extra, const MeshGrid_t* grid,
                            Ring_t* ring);
void GridLogStatistics(const MeshGrid_t* grid);

// ---- Point buckets ------------------------------------------------------------------

// Bucket of a point among n: the single-precision bit patterns of its
// coordinates (near-zero values as +0) hashed; equal floats, equal buckets.
int32_t GridHashPoint(int32_t n, const Vec3_t* point);

// ---- Cell arithmetic for the modules that file elements ------------------------------

// Coverage radius of a cell: a little more than half its diagonal. An element
// is filed in every cell whose centre lies within it.
double GridCoverRadius(double cellSize);
// trunc(v) clamped to [0, n - 1]; a value that is not a number gives 0.
int32_t GridClampIndex(double v, int32_t n);
// The filing range [lo, hi] of the interval [a, b] along an axis of n cells
// of the size from the origin, widened by the index slack; false when it
// holds no cell.
bool GridFilingRange(double a, double b, double origin, double size, int32_t n, int32_t* lo, int32_t* hi);
// Squared XY distance from q to the segment a-b.
double GridSegmentDist2XY(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b);
// Whether a box is finite and not empty.
bool GridBoxUsable(const Box_t* box);
// The cell size of a request over a box: no side beyond maxCells cells and,
// with a floor, no cell smaller than (w + h) / 750. 0 when none fits.
double GridFitCellSize(const Box_t* box, double request, double maxCells, bool floor);
// Extent and cell count along one axis: the interval grown by one cell and
// the number of cells that cover it.
void GridExtent(double lo, double hi, double size, double* min, double* max, int32_t* n);
// Pointers per block of a cell list for `load` elements over the grid's
// cells, within kGridMinBlock and kGridMaxBlock.
int32_t GridListBlock(int64_t load, const MeshGrid_t* grid);

inline MeshGridCell_t* GridCellAt(const MeshGrid_t* grid, int32_t i, int32_t j) {
  return grid->cells + static_cast<int64_t>(i) * grid->ny + j;
}

inline Vec3_t GridCellCentre(const MeshGrid_t* grid, int32_t i, int32_t j) {
  return Vec3_t{grid->xMin + i * grid->cellSize + grid->cellSize / 2,
                grid->yMin + j * grid->cellSize + grid->cellSize / 2, 0};
}

// Walks a block array's pointers block by block, in order.
template <typename F>
void GridForEachPointer(const DArrayPtr_t* list, F f) {
  if (list == nullptr || list->blocks == nullptr) return;
  int32_t left = list->count;
  const DArrayBlockNode_t* block = list->blocks;
  while (left > 0) {
    void* const* slots = static_cast<void* const*>(block->data);
    const int32_t n = left < list->perBlock ? left : list->perBlock;
    for (int32_t k = 0; k < n; ++k) f(slots[k]);
    left -= n;
    block = static_cast<const DArrayBlockNode_t*>(block->next);
    if (block == list->blocks) break;
  }
}
