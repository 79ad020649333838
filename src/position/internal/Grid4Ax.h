// The rotary-frame bucket grid: a uniform grid of triangle buckets laid out
// in a local frame (its X and Y axes the grid's u and v directions) rather
// than in world XY, so that the triangles near a radial tool axis can be
// looked up by a point's local coordinates u = X . (p - O), v = Y . (p - O).
// It is a MeshGrid_t with the triangle kind only: xMin..xMax and nx hold the
// u range and its cell count, yMin..yMax and ny those of v, cell (i, j) is
// cells[i * ny + j]. Triangles are filed without visit checks.
//
// Failures are traced with the module name "Grid4Ax".
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/darray.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"

// The most cells along u or along v.
constexpr double kGrid4AxMaxCells = 100;
// Block sizes of the cell lists: without a candidate list, and the bounds of
// candidates per cell otherwise.
constexpr int32_t kGrid4AxBlock = 100;
constexpr int32_t kGrid4AxMinBlock = 20;

// box: min u, min v, min z and max u, max v, max z; a null box makes nothing
// (0). candidates (a DArrayPtr_t of triangles, may be null) only sizes the
// lists. ERR_BAD_ARG for a cell that is not a positive finite number or a
// box that is not finite.
ErrorKind Grid4AxCreate(const DArrayPtr_t* candidates, const Box_t* box, double cell, MeshGrid_t** out);
// Creates the grid, or makes it again when a candidate list is given, the
// cell grows or the box reaches beyond the old one; else empties its lists.
ErrorKind Grid4AxUpdate(const DArrayPtr_t* candidates, const Box_t* box, double cell, MeshGrid_t** gridHandle);
// The same over the local box of two points (z range 0 to 0).
ErrorKind Grid4AxUpdateForSegment(const CvFrame_t* frame, const DArrayPtr_t* candidates, const Vec3_t* a,
                                  const Vec3_t* b, double cell, MeshGrid_t** gridHandle);
// Files a visible triangle in every cell its local box covers, one cell more
// on each side.
ErrorKind Grid4AxAddTriangle(const CvFrame_t* frame, MeshGrid_t* grid, MeshTriangle_t* triangle);
ErrorKind Grid4AxAddTriangles(const CvFrame_t* frame, const DArrayPtr_t* candidates, MeshGrid_t* grid);
// Appends pointers to the cells within radius of the point's local position,
// one more on each side (row by row, columns ascending), to a Ring_t of
// pointers.
ErrorKind Grid4AxCellsNear(const Vec3_t* point, double radius, const CvFrame_t* frame, const MeshGrid_t* grid,
                           Ring_t* cellRing);
