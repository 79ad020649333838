// Oriented-box-tree models of meshes (spatial/rapid.h): models over the
// visible triangles of a mesh or of every mesh of a part geometry, built
// from the triangles' vertices, and the part geometry's holder.
//
// A model borrows its meshes (they must outlive it and keep their triangle
// arrays in place).
#pragma once

#include <cstdint>

#include "base/darray.h"
#include "base/error.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "spatial/rapid.h"

// The holder of a part geometry's model for tool positioning.
struct GridObb_t {
  RapidModel_t* model;      // owned
  DArrayPtr_t* candidates;  // owned; MeshTriangle_t pointers of the last query
};

// ---- Models ------------------------------------------------------------------

// Over every visible triangle of every mesh of the geometry (ring order,
// array order); an existing model at the handle is freed first. 5 when there
// is no visible triangle (handle left null).
ErrorKind RapidModelCreate(const Geom_t* geometry, RapidModel_t** handle);
ErrorKind RapidModelFromMesh(Mesh_t* mesh, RapidModel_t** handle);
// RapidModelBuildWith reading each triangle's corners from its vertices
// when the model is built.
ErrorKind RapidModelBuild(RapidModel_t* model);

// ---- The part geometry's holder ---------------------------------------------------

ErrorKind GridObbCreate(const Geom_t* geometry, GridObb_t** out);
// Frees an existing holder and creates a new one.
ErrorKind GridObbUpdate(const Geom_t* geometry, GridObb_t** handle);
void GridObbFree(GridObb_t** handle);
