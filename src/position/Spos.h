// The highest point of a part's meshes on the vertical line through an XY
// position, found through the part's cell grid (the tool taken as a point).
// A search writes the visit stamps of the part's triangles and the part's
// visit counter: searches on one part do not run concurrently.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "mesh/MeshGridFiling.h"

// found is 1 with the point in out when a triangle lies under the position;
// else 0 and out untouched. The z of the position is not read.
ErrorKind SposHighestPoint(const Vec3_t* position, MeshGrid_t* grid, Vec3_t* out, int32_t* found);
// The scan of the cells i0..i1, j0..j1 (the body of the search): best is the
// highest height so far and is raised with out.
ErrorKind SposScanCells(MeshGrid_t* grid, int32_t i0, int32_t i1, int32_t j0, int32_t j1, const Vec3_t* position,
                        const Box_t* queryBox, Vec3_t* out, double* best);
