// Owning handles for the meshes and part geometries a feature's mesh build
// holds across its failure exits: whatever a handle still holds when it goes
// out of scope is freed.
#pragma once

#include "mesh/mesh.h"
#include "surface/Geom.h"

namespace feature_meshes {

struct OwnedMesh {
  Mesh_t* m = nullptr;
  OwnedMesh() = default;
  OwnedMesh(const OwnedMesh&) = delete;
  OwnedMesh& operator=(const OwnedMesh&) = delete;
  ~OwnedMesh() { MeshFree(&m); }
};

struct OwnedGeom {
  Geom_t* g = nullptr;
  OwnedGeom() = default;
  OwnedGeom(const OwnedGeom&) = delete;
  OwnedGeom& operator=(const OwnedGeom&) = delete;
  ~OwnedGeom() { GeomFree(&g); }
};

}  // namespace feature_meshes
