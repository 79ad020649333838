// The topology build of a mesh: weld the vertices (pairwise for small meshes,
// through the cell grid for large ones), drop collapsed edges, merge
// coincident ones, hide bare edges and compute the normals. Above the mesh
// record (mesh.cpp) and the cell grid (MeshGridFiling.cpp).
#include "base/tol.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"

namespace {

const char kSrc[] = "src/MeshTopology";

}  // namespace

ErrorKind MeshBuildTopology(Mesh_t* mesh) {
  const ErrorKind rc = MeshBuildTopologyTol(kTolZero, mesh);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

ErrorKind MeshBuildTopologyTol(double tolerance, Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = mesh->vertexCount <= kMeshPairwiseWeldLimit ? MeshWeldVertices(tolerance, mesh)
                                                             : GridWeldMeshVertices(tolerance, mesh);
  if (rc == ERR_OK) rc = MeshDropCollapsedEdges(mesh);
  if (rc == ERR_OK) rc = MeshMergeCoincidentEdges(mesh);
  if (rc == ERR_OK) {
    MeshHideBareEdges(mesh);
    rc = MeshComputeNormals(mesh);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  MeshResetVisitStamps(mesh);
  return ERR_OK;
}

// ---- Element accessors ------------------------------------------------------
