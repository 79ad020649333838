// The height buffer's triangle module: the grid routines of the rasteriser
// (the span in which a line in XY crosses a triangle, the node range a pair
// of coordinates covers along one axis), the adaptive triangulation of a node
// region in blocks of 2 x 2 cells, the ASCII STL export, the texture record a
// buffer owns and the node validity test. The drawing of these triangles
// lives with the other drawing code (display/GbuffDraw.h).
//
// Node (i, j) is the point (x0 + i dx, y0 + j dy, heights[i ny + j]); regions
// are inclusive node ranges rows r0..r1 (x) and columns c0..c1 (y). Surface
// triangles are counter-clockwise seen from +z.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"

// Tolerances of the crossing test: an edge parameter within
// [-kGbuffEdgeParamTol, 1 + kGbuffEdgeParamTol] lies on the edge, an edge of
// squared XY length up to kGbuffShortEdge2 is skipped.
constexpr double kGbuffEdgeParamTol = 1e-14;
constexpr double kGbuffShortEdge2 = 1e-14;
// A node coordinate this close above a whole number of steps rounds down.
constexpr double kGbuffIndexTol = 1e-12;

// The span in which the segment p..q (in XY) crosses the triangle a, b, c:
// tMin and tMax are parameters on p..q (+DBL_MAX and -DBL_MAX when it
// misses), the points carry the height interpolated along the crossed edge.
// 0, or the failure the last segment intersection reported.
ErrorKind GbuffTriCrossSpan(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, const Vec3_t* p, const Vec3_t* q,
                            double* tMin, double* tMax, Vec3_t* atMin, Vec3_t* atMax);
// The nodes along axis 0 (x) or 1 (y) between the coordinates a[axis] and
// b[axis]: first is the first node at or after the smaller one (within
// kGbuffIndexTol), last the last node at or before the larger one, clamped
// to the grid. first > last when no node lies between.
ErrorKind GbuffCellRange(int32_t axis, const Gbuff_t* gb, const double a[2], const double b[2], int32_t* first,
                         int32_t* last);
// The smallest whole number of steps at or above v: trunc(v) + 1 when v lies
// more than kGbuffIndexTol above trunc(v), else trunc(v).
inline double GbuffCeilIndex(double v) {
  const double t = __builtin_trunc(v);
  return v - t > kGbuffIndexTol ? t + 1 : t;
}
// v clamped to [0, count - 1] before it becomes an index (NaN gives 0).
inline int32_t GbuffClampIndex(double v, int32_t count) {
  if (!(v > 0) || count <= 0) return 0;
  const double last = static_cast<double>(count) - 1;
  return static_cast<int32_t>(v < last ? v : last);
}

// ---- Adaptive block triangulation ----------------------------------------------

// A node of the grid: row i (along x), column j (along y).
struct GbuffNode_t {
  int32_t i, j;
};

// The flatness limit of drawing and export is the buffer's tolerance over this.
constexpr double kGbuffTriFlatDivisor = 10;
// A height more than this below the base height is not part of the surface.
constexpr double kGbuffTriBaseTol = 1e-6;
// A height less than this above the floor value is no valid height.
constexpr double kGbuffTriValidTol = 1e-6;

// The point of a node with the height widened to double.
inline Vec3_t GbuffTriPoint(const Gbuff_t* gb, GbuffNode_t n) {
  return Vec3_t{gb->x0 + n.i * gb->dx, gb->y0 + n.j * gb->dy,
                static_cast<double>(gb->heights[static_cast<int64_t>(n.i) * gb->ny + n.j])};
}

// The triangles of the 2 x 2-cell block centred at node (i, j) (rows i-1..i+1,
// columns j-1..j+1, all inside the grid): a flat block in two, flat halves in
// two each, the rest two per cell; flat means a bend of three nodes in a line
// below f. Returns the count (2 to 8), the triangles counter-clockwise seen
// from +z.
int32_t GbuffTriBlock(const Gbuff_t* gb, int32_t i, int32_t j, double f, GbuffNode_t out[8][3]);

// Whether a region lies inside the grid of a buffer that has heights:
// 0 <= r0 <= r1 < nx and 0 <= c0 <= c1 < ny.
int32_t GbuffTriRegionValid(const Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);

// ---- ASCII STL export -----------------------------------------------------------

// Writes the region's surface as an ASCII STL solid: the block triangles (flat
// limit tolerance / 10), then the trailing row and column of cells the blocks
// leave when r1 - r0 or c1 - c0 is odd (the corner cell once). Numbers in the C
// locale's %e whatever the process locale. A facet is written only when one
// of its heights lies above the base height and its corners give a unit
// normal; no floor is written. ERR_BAD_ARG (nothing written) for a null
// stream or buffer, a buffer without heights or a region outside the grid;
// ERR_WRITE when the stream fails, the export stopped there and the stream's
// error left set. The buffer becomes the buffer in hand.
ErrorKind GbuffTriWriteStlAscii(FILE* out, Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);
// One facet of the export, or nothing (see above). ERR_WRITE when the stream
// fails.
ErrorKind GbuffTriStlFacet(FILE* out, const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c);

// ---- Texture record and buffer in hand ------------------------------------------

// The box-mapped texture coordinates of a buffer's drawing, cached in the
// buffer's triangulation member: (u, v) pairs of the surface and the floor
// triangles in drawing order, room for 6 pairs per node of the grid the
// record was made for (capacity nodes).
struct GbuffTriTexture_t {
  double zMin, zMax;
  float* topCoords;
  float* floorCoords;
  int32_t stamp;
  int64_t capacity;    // nodes of the grid the arrays were made for
  int64_t topCount;    // pairs written into topCoords by the last computation
  int64_t floorCount;  // pairs written into floorCoords
};

// Makes the buffer's texture record for its current grid, both arrays zero
// filled, releasing an earlier record. 0 for a null buffer; ERR_NO_MEMORY
// with no record left when an allocation fails.
ErrorKind GbuffTriAllocTexture(Gbuff_t* gb);
// Releases the texture record and clears the member; clears the buffer in
// hand when it is this buffer. A null buffer or member is ignored; always 0.
ErrorKind GbuffTriFree(Gbuff_t* gb);

// 1 when none of the three heights h has floorValue > h - kGbuffTriValidTol
// (or is NaN), else 0 (also for a node outside the grid or a buffer without
// heights).
int32_t GbuffTriNodesValid(const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c);

// ---- Cut marks --------------------------------------------------------------------

// Visit field values (GBUFF_CELL_VISITS) of the two cut marks the stock
// simulation writes.
constexpr int32_t kGbuffMarkFirst = 0x40;
constexpr int32_t kGbuffMarkSecond = 0x60;
// The mark class of a flag word: 2 second mark, 1 first mark, else 0.
inline int32_t GbuffTriMarkClass(int32_t flags) {
  const int32_t visit = flags & GBUFF_CELL_VISITS;
  return visit == kGbuffMarkSecond ? 2 : (visit == kGbuffMarkFirst ? 1 : 0);
}

// ---- Block slot triangulation -------------------------------------------------------
//
// Blocks of 2s x 2s cells (s = triBlock) starting at rows and columns that are
// multiples of 2s; (nx-1)/(2s) block rows and (ny-1)/(2s) block columns;
// block (R, C) owns the eight slots from 8 (R ((ny-1)/(2s)) + C). The slot
// table (spare1) holds triCount pointers to the slot records (spare2); both
// are owned by the buffer and made when missing or too small. A node is
// valid when its height is at least floorValue. Blocks are covered whole when
// flat (or, with triMode <= 1, when all nine nodes are valid), otherwise side
// by side towards the centre: with triMode >= 3 an uneven side is split at its
// middle node; nodes without a valid height are left out. Slot triangles are
// counter-clockwise seen from +z.

// Three nodes (row0, col0, row1, col1, row2, col2); empty when row0 is -1.
struct GbuffTriSlot_t {
  int32_t v[6];
};

// Slots per block.
constexpr int32_t kGbuffSlotsPerBlock = 8;

// triBlock 1, triMode 3, triCount for the grid, then every block built.
// ERR_BAD_ARG for a null buffer or one without heights; ERR_NO_MEMORY when
// the slots cannot be had. The buffer becomes the buffer in hand.
ErrorKind GbuffTriBuildSlots(Gbuff_t* gb);
// Rebuilds the blocks with start rows from r0 rounded down to a multiple of
// 2s up to r1 - (r1 mod 2s) - 2s, start columns likewise.
ErrorKind GbuffTriBuildSlotsRegion(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);
// ERR_BAD_ARG for a null buffer, a reversed range or one leaving the grid; 0
// without work for a single node; else the range rounded out to whole blocks
// (the end to the next block boundary inside the grid, else to the last whole
// block) is built.
ErrorKind GbuffTriRebuildRegion(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);
// On the buffer in hand: nothing when the node's height is below floorValue
// or row or col is not a multiple of s; else the blocks covering rows
// row..row+s and columns col..col+s, validated and rounded as
// GbuffTriRebuildRegion. ERR_BAD_ARG without a buffer in hand, for s < 1, a
// node outside the grid or a window leaving it.
ErrorKind GbuffTriRebuildAtNode(int32_t row, int32_t col, int32_t s);
// Releases the slots; triBlock 1, triMode 3, triCount 0. ERR_BAD_ARG for null.
ErrorKind GbuffTriFreeSlots(Gbuff_t* gb);
// The slot's three points (nine doubles) and whether all three corners carry
// exactly the first cut mark: 1, or 0 for an index outside the slots, a
// missing or empty slot.
int32_t GbuffTriGetSlot(const Gbuff_t* gb, int32_t index, double points[9], int32_t* allMarked);
// Copies the slots around node (row, col) of blocks of size b in a grid of n
// columns (block base k = 8 (C + R (n / b)), k' that of the block below) into
// up to eight positions of six int32 of out: at a block corner the block's
// eight slots, on a block row k, k+1, k+12, k+13, on a block column k+2, k+3,
// k'+6, k'+7, inside k+1, k+2, k+11, k+12, k'+13, k'+14, k'+7, k'. Positions
// whose slots are empty or outside the buffer in hand's slots are left as
// they were; nothing when there is no buffer in hand, the node lies outside
// it or below its floor value.
void GbuffTriSlotsAtNode(int32_t row, int32_t col, int32_t n, int32_t b, GbuffTriSlot_t* const* table,
                         int32_t out[48]);

// Slot records (A, B, C): a copy; (A, a, b); (B, A, c); out = (B, C, p) with
// the slot turned into (C, A, p).
void GbuffTriSlotCopy(GbuffTriSlot_t* dst, const GbuffTriSlot_t* src);
void GbuffTriSlotFromFirst(const GbuffTriSlot_t* slot, GbuffNode_t a, GbuffNode_t b, GbuffTriSlot_t* out);
void GbuffTriSlotMirror(const GbuffTriSlot_t* slot, GbuffNode_t c, GbuffTriSlot_t* out);
void GbuffTriSlotSplit(GbuffTriSlot_t* slot, GbuffNode_t p, GbuffTriSlot_t* out);

// ---- Texture coordinates and mesh arrays -------------------------------------------
//
// The textured drawing covers the cells with rows r0 <= i < r1 and columns
// c0 <= j < c1: per cell (A = P(i, j), B = P(i+1, j), C = P(i, j+1),
// D = P(i+1, j+1), H the base height) the surface triangles (A, B, C) and
// (D, C, B) when one of their heights lies above H, and the floor triangles
// (A, C, B) and (D, B, C) at z = H under the same tests.

// Fills the buffer's texture record for those cells with box-mapped
// coordinates (one common scale, the largest extent of the box of the nodes
// r0..r1, c0..c1 with their heights),
// making the record when missing or made for a smaller grid. ERR_BAD_ARG for
// a null buffer, one without heights or a region outside the grid;
// ERR_NO_MEMORY when the record cannot be had.
ErrorKind GbuffTriTexCoords(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);
// One vertex's box-mapped coordinate: with findFace non-zero the face of the
// cube of half size half around centre through which the ray from vertex
// along dir leaves (faces 1 x-, 2 x+, 3 y-, 4 y+, 5 z+, 6 z-) is found and
// remembered process-wide, with findFace 0 the face remembered last is used;
// the box's maximum corner and the scale f give (u, v). 1, or 0 without
// writing when no face is hit.
int32_t GbuffTriBoxTexCoord(const Vec3_t* vertex, const Vec3_t* dir, const Box_t* box, const Vec3_t* centre,
                            double half, double f, double* u, double* v, int32_t findFace);
// Spherical coordinate of the ray's nearest non-negative hit of the sphere,
// both scaled by the box's largest extent: 1 (u, v unchanged when the ray
// misses), 0 when both hits lie behind the origin.
int32_t GbuffTriSphereTexCoord(const Vec3_t* origin, const Vec3_t* dir, const Box_t* box, const Vec3_t* centre,
                               double radius, double* u, double* v);
// The box's centre and half its diagonal; returns the radius.
double GbuffTriBoxSphere(const Box_t* box, Vec3_t* centre, double* radius);
// The face GbuffTriBoxTexCoord remembers back to none.
void GbuffTriTexResetForTests();

// Vertex (Vec3_t, one per node, index i ny + j) and index (int32, three per
// triangle) arrays of the whole grid, owned by the caller: two triangles per
// cell, (i, j), (i, j+1), (i+1, j) and (i+1, j), (i, j+1), (i+1, j+1),
// clockwise seen from +z. Written only on success; ERR_BAD_ARG for a null
// buffer or output, one without heights; ERR_NO_MEMORY.
ErrorKind GbuffTriMesh(Gbuff_t* gb, Array_t** vertices, Array_t** indices);
// The same vertices and the adaptive block triangles (flat limit tolerance /
// 1000) of the blocks at odd rows and columns, counter-clockwise; no trailing
// strips. Both outputs null first, written on success.
ErrorKind GbuffTriMeshAdaptive(Gbuff_t* gb, Array_t** vertices, Array_t** indices);
// The node heights into the z of the vertices GbuffTriMesh made for this
// buffer. ERR_BAD_ARG for null arguments or an array of another size.
ErrorKind GbuffTriMeshUpdateHeights(const Gbuff_t* gb, Array_t* vertices);
