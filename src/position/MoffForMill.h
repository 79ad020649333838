// Mesh offsets for milling: where the tip of a milling tool lies when it
// touches a mesh element. The triangle tip offset is the shift from a
// triangle's first vertex to the tip of the tool touching the triangle's
// plane; the drop's mixed grid moves a triangle by it to tell whether the
// query point can see a face contact at all.
#pragma once

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "tools/mtool.h"

// The tip offset of the tool touching the triangle's plane, from its first
// vertex. A downward normal is turned upward, a vertical one taken as its
// horizontal direction. ERR_EMPTY for a null tool or triangle; a hidden
// triangle leaves out untouched.
ErrorKind MoffTriangleTipOffset(const MTool_t* tool, const MeshTriangle_t* triangle, Vec3_t* out);
