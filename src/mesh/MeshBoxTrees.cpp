// Oriented-box-tree models of meshes and part geometries: the box tree of
// spatial/rapid.h over the visible triangles of meshes, its build reading
// the triangles' corners, and the part geometry's holder.
#include "mesh/MeshBoxTrees.h"

#include <cstdlib>
#include <cstring>

#include "base/ring.h"

namespace {

// Failures keep the trace name the failure log has always given the mesh box trees.
const char kSrc[] = "src/rapid";
const char kGridSrc[] = "src/Grid";

constexpr int32_t kGridObbBlock = 100;

// Offers the unhidden triangles of one mesh to the model in array order. A null mesh counts as
// empty and succeeds. The first failed add ends the loop; triangles added before it stay in the
// model, so the caller has to dispose of it, which FinishModel does.
ErrorKind AddVisible(RapidModel_t* m, Mesh_t* mesh) {
  if (mesh == nullptr) return ERR_OK;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (MeshIsHidden(t->flags)) continue;
    const ErrorKind rc = RapidModelAddTriangle(m, mesh, t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Takes the result of the adding step, so both constructors can hand over success or failure
// alike. The build runs only after a successful add, and a failure of either frees the model
// through the handle. kRapidNoTriangles goes back without passing through ErrorFail, so callers
// can tell an empty geometry from a real failure.
ErrorKind FinishModel(ErrorKind rc, RapidModel_t** handle) {
  if (rc == ERR_OK) rc = RapidModelBuild(*handle);
  if (rc != ERR_OK) {
    RapidModelFree(handle);
    if (rc == kRapidNoTriangles) return rc;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The corners of a mesh triangle, in winding order; untouched when the
// triangle has no three vertices.
bool MeshCorners(const RapidTriangle_t* t, double corners[3][3]) {
  MeshVertex_t* v[3] = {nullptr, nullptr, nullptr};
  if (MeshTriangleVertices(t->triangle, v) != ERR_OK) return false;
  for (int k = 0; k < 3; ++k) {
    corners[k][0] = v[k]->x;
    corners[k][1] = v[k]->y;
    corners[k][2] = v[k]->z;
  }
  return true;
}

}  // namespace

ErrorKind RapidModelBuild(RapidModel_t* model) { return RapidModelBuildWith(model, MeshCorners); }

ErrorKind RapidModelCreate(const Geom_t* geometry, RapidModel_t** handle) {
  if (geometry == nullptr || handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = RapidModelNew(handle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A geometry without a mesh list skips the loop and reaches FinishModel with an empty model, the
  // same path as one whose triangles are hidden.
  const RingNode_t* n = geometry->meshes != nullptr ? geometry->meshes->nodes : nullptr;
  if (n != nullptr) {
    do {
      Mesh_t* mesh = nullptr;
      memcpy(&mesh, n->payload, sizeof(mesh));
      rc = AddVisible(*handle, mesh);
      // The step comes before the loop test, so the walk ends when it is back at the first node of
      // the ring.
      n = RingNodeNext(n);
    } while (rc == ERR_OK && n != geometry->meshes->nodes);
  }
  return FinishModel(rc, handle);
}

ErrorKind RapidModelFromMesh(Mesh_t* mesh, RapidModel_t** handle) {
  if (mesh == nullptr || handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = RapidModelNew(handle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return FinishModel(AddVisible(*handle, mesh), handle);
}

// ---- The part geometry's holder ---------------------------------------------------

ErrorKind GridObbCreate(const Geom_t* geometry, GridObb_t** out) {
  if (geometry == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kGridSrc);
  *out = nullptr;
  // Zeroed memory matters: when the model or the candidate array cannot be made, GridObbFree runs
  // on this half-built holder and reads both members.
  GridObb_t* g = static_cast<GridObb_t*>(calloc(1, sizeof(GridObb_t)));
  if (g == nullptr) return ErrorFail(ERR_NO_MEMORY, kGridSrc);
  ErrorKind rc = RapidModelCreate(geometry, &g->model);
  if (rc == ERR_OK) rc = DArrayPtrCreate(kGridObbBlock, &g->candidates);
  if (rc != ERR_OK) {
    GridObbFree(&g);
    if (rc == kRapidNoTriangles) return rc;
    return ErrorFail(rc, kGridSrc);
  }
  *out = g;
  return ERR_OK;
}

ErrorKind GridObbUpdate(const Geom_t* geometry, GridObb_t** handle) {
  if (handle == nullptr) return ErrorFail(ERR_BAD_ARG, kGridSrc);
  // The old holder goes first, so when the creation fails or finds no visible triangle the handle
  // is null and the previous model is gone.
  GridObbFree(handle);
  const ErrorKind rc = GridObbCreate(geometry, handle);
  if (rc == kRapidNoTriangles) return rc;
  if (rc != ERR_OK) return ErrorFail(rc, kGridSrc);
  return ERR_OK;
}

void GridObbFree(GridObb_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  // The members go before the holder, since their pointers are read from it.
  RapidModelFree(&(*handle)->model);
  DArrayPtrFree((*handle)->candidates);
  free(*handle);
  *handle = nullptr;
}
