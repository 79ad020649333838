// The mesh cell grid: the cell grid of spatial/Grid.h (MeshGrid_t) laid over
// a part geometry, each cell holding lists of the mesh elements whose XY
// footprint comes near it, so that queries visit only the cells near a
// point, a segment or a line. A bucket grid welds points into records of a
// caller's point store, and the cell grid welds the vertices of large meshes.
//
// A grid borrows its geometry and the meshes' elements; its cell lists are
// block arrays it owns. After a mesh changes the grid must be refilled or
// rebuilt (GridUpdate compares change stamps). Queries that mark elements
// allow one walk per mesh at a time.
//
// The part-geometry record is declared by the surfaces module; the grid reads
// its mesh ring, box and change stamp and calls none of its functions.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/darray.h"
#include "base/error.h"
#include "base/tol.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "spatial/Grid.h"

struct MoffTriangle_t;
struct MoffEdge_t;
struct MoffVertex_t;
struct MeshVisitSet_t;

// A flat copy of a grid's triangle lists, cell after cell in cell order,
// with each triangle's XY box (rounded outward to single precision) and its
// top: searches that scan many entries per query read it instead of the
// block lists and the triangles' vertices.
struct MeshGridBoxEntry_t {
  float xMin, xMax, yMin, yMax;
  double top;
  MeshTriangle_t* triangle;
};

// A stack of grids in z.
struct MeshGridBands_t {
  int32_t stamp;
  int32_t kinds;
  const Geom_t* geometry;
  double cellSize;
  double bandHeight;
  double xMin, xMax, yMin, yMax, zMin, zMax;
  int32_t nx, ny;
  MeshGrid_t** bands;  // owned
  int32_t bandCount;
};

// Buckets of the welding hash when a mesh is assembled from many points.
constexpr int32_t kGridWeldBuckets = 81397;
// Distance per axis within which two points are the same point.
constexpr double kGridPointTol = kTolPoint;

// ---- Building and keeping a grid ---------------------------------------------

ErrorKind GridUpdate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize, MeshGrid_t** handle);
// zRange: null or {zMin, zMax}. 0 and no grid for a null box.
ErrorKind GridCreate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize, const double* zRange,
                     MeshGrid_t** out);
ErrorKind GridCreateForPoints(int32_t kinds, const Geom_t* geometry, const Vec3_t* p0, const Vec3_t* p1,
                              double cellSize, MeshGrid_t** out);
ErrorKind GridUpdateForPoints(int32_t kinds, const Geom_t* geometry, const Vec3_t* p0, const Vec3_t* p1,
                              double cellSize, MeshGrid_t** handle);
ErrorKind GridResetLists(int32_t kinds, const Geom_t* geometry, MeshGrid_t* grid);
ErrorKind GridFill(int32_t kinds, const Geom_t* geometry, MeshGrid_t* grid);
// 1 when the grid must be rebuilt for the request, else 0.
int32_t GridChanged(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize, const MeshGrid_t* grid);

// ---- Filing single elements -----------------------------------------------------

ErrorKind GridAddVertex(MeshGrid_t* grid, MeshVertex_t* vertex);
ErrorKind GridAddVertex(MeshVertex_t* vertex, MeshGrid_t* grid);
ErrorKind GridAddEdge(MeshGrid_t* grid, MeshEdge_t* edge);
ErrorKind GridAddTriangle(MeshGrid_t* grid, MeshTriangle_t* triangle);
ErrorKind GridAddTriangles(const DArrayPtr_t* list, MeshGrid_t* grid);
ErrorKind GridAddMeshVertices(const Geom_t* geometry, MeshGrid_t* grid);
ErrorKind GridAddMeshEdges(const Geom_t* geometry, MeshGrid_t* grid);
ErrorKind GridAddMeshTriangles(const Geom_t* geometry, MeshGrid_t* grid);
// Offset pieces (mesh/Moff.h): a triangle piece is filed as the triangle of
// its shifted corners (z band included), an edge piece as its quadrilateral
// split along C0-C3 (no z band), a vertex piece in every cell whose centre
// lies within the coverage radius plus the disc's radius. The edge and vertex
// forms report ERR_BAD_ARG for a null grid, piece or piece element.
ErrorKind GridAddTriangleOffset(MeshGrid_t* grid, MoffTriangle_t* piece);
ErrorKind GridAddEdgeOffset(MeshGrid_t* grid, MoffEdge_t* piece);
ErrorKind GridAddVertexOffset(MeshGrid_t* grid, MoffVertex_t* piece);
// Every piece of every mesh's offset record (Mesh_t.offsetData); meshes
// without a record are skipped.
ErrorKind GridAddMeshTriangleOffsets(const Geom_t* geometry, MeshGrid_t* grid);
ErrorKind GridAddMeshEdgeOffsets(const Geom_t* geometry, MeshGrid_t* grid);
ErrorKind GridAddMeshVertexOffsets(const Geom_t* geometry, MeshGrid_t* grid);

// ---- Queries ----------------------------------------------------------------------

// Appends a GridHit_t to hits for each element of the kinds filed near the XY
// segment, each element once; no mark is left behind. Offset pieces whose
// corners all lie strictly on one side of the segment's line, and vertex
// discs farther from the segment than their radius, are left out.
ErrorKind GridCollectAlongSegment(int32_t kinds, const Vec3_t* p0, const Vec3_t* p1, MeshGrid_t* grid, Array_t* hits);
// The same walk with its marks in the caller's visit set (mesh/MeshVisit.h,
// cleared first; afterwards it holds every element taken or passed over):
// the elements and pieces are only read, so walks with sets of their own may
// run on several threads at once once the grid's piece copies are made
// (GridMakePieceCopies). ERR_NO_MEMORY when the set cannot grow.
ErrorKind GridCollectAlongSegmentInSet(int32_t kinds, const Vec3_t* p0, const Vec3_t* p1, MeshGrid_t* grid,
                                       MeshVisitSet_t* seen, Array_t* hits);
// Makes every cell's flat copy of its offset lists, which a walk along a
// segment otherwise makes on first use (writing the grid); the copies are
// dropped with the offset lists.
ErrorKind GridMakePieceCopies(MeshGrid_t* grid);
// The flat copy of the triangle lists, made when missing (ERR_NO_MEMORY when
// it cannot be); null for a grid without triangle lists. The copy is dropped
// by every call that changes the triangle lists, so it must not be kept
// across them; making it writes the grid, so it must not run while another
// thread reads the grid.
ErrorKind GridTriangleBoxes(MeshGrid_t* grid, const MeshGridBoxes_t** out);

// ---- Banded grids -------------------------------------------------------------------

ErrorKind GridBandsUpdate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize,
                          double bandHeight, MeshGridBands_t** handle);
ErrorKind GridBandsCreate(int32_t kinds, const Geom_t* geometry, const Box_t* box, double cellSize,
                          double bandHeight, MeshGridBands_t** out);
void GridBandsFree(MeshGridBands_t** handle);
int32_t GridBandsChanged(int32_t kinds, const Geom_t* geometry, double cellSize, double bandHeight,
                         const MeshGridBands_t* bands);
ErrorKind GridBandsFill(int32_t kinds, const Geom_t* geometry, MeshGridBands_t* bands);
void GridBandsClearLists(int32_t kinds, MeshGridBands_t* bands);

// ---- Point welding ---------------------------------------------------------------

// Welds a point into a bucket grid of at least n buckets: the first stored
// point within kGridPointTol per axis, or a new record of the caller's point
// store (count advanced). The store must have room for one more point.
ErrorKind GridFindOrAddPoint(MeshGrid_t* grid, int32_t n, MeshVertex_t* points, int32_t* count, const Vec3_t* point,
                             MeshVertex_t** out);
// The same with the bucket chosen by the point's XY cell of an ordinary grid.
ErrorKind GridFindOrAddPointInCell(MeshGrid_t* grid, int32_t blockSize, MeshVertex_t* points, int32_t* count,
                                   const Vec3_t* point, MeshVertex_t** out);
// Welds the vertices of a mesh within the tolerance through a temporary grid.
ErrorKind GridWeldMeshVertices(double tolerance, Mesh_t* mesh);
// The weld over a grid whose vertex lists hold the mesh's visible vertices.
ErrorKind GridWeldVertices(double tolerance, Mesh_t* mesh, MeshGrid_t* grid);
// Sorts one cell list by z through the scratch array.
ErrorKind GridSortCellVerticesByZ(ArrayPtr_t* scratch, DArrayPtr_t* list);
