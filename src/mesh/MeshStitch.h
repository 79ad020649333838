// Closing the cracks between meshes that meet along their borders. Meshes
// made one by one (the face meshes of a shell) sample a common edge each in
// its own way: one mesh's border vertex lies inside the other's border edge
// (a T-junction), and merging them leaves the edge open.
//
// MeshStitchBorders joins the borders of several meshes: border vertices of
// different meshes lying within `weld` of each other take one position (the
// first of them in mesh order, then vertex order), and a border vertex of
// one mesh lying within `reach` of the inside of another mesh's border edge
// becomes a vertex of that edge (its triangle split into a fan from the
// opposite corner). Afterwards every border vertex along a common edge is a
// vertex of both meshes at exactly the same coordinates, so that a merge
// welding at kTolZero leaves the edge closed. Border edges that no other
// mesh comes near are left as they are. A border is an edge of one visible
// triangle; `weld` is raised to what single-precision coordinates can tell
// apart.
//
// A mesh that changes is rebuilt in place: the same record keeps its name,
// owner face, offset data and flags; its arrays and topology are new and
// hidden elements are gone. The result does not depend on the order in
// which the meshes were made, only on the order given.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "mesh/mesh.h"

// ERR_BAD_ARG for a null array with a positive count, a negative count, or
// distances that are not finite or where reach < weld or weld < 0. Null
// entries are skipped.
ErrorKind MeshStitchBorders(double weld, double reach, Mesh_t* const* meshes, int32_t count);
