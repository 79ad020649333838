// How the grid weld finds the vertices near each vertex: through a table of
// boxes of at least twice the tolerance (what GridWeldVertices and
// GridWeldMeshVertices use; linear in the vertex count), or by the walk along
// the z-sorted cells (quadratic in a cell whose vertices share one z). Both
// give the same result; the walk stays as the fallback for vertices the
// table cannot file (non-finite, or too far out for the box numbers) and as
// the judge of the tests.
#pragma once

#include "base/error.h"
#include "mesh/mesh.h"

enum class GridWeldSearch { kTable, kWalk };

ErrorKind GridWeldMeshVerticesWith(GridWeldSearch search, double tolerance, Mesh_t* mesh);
