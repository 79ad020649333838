// Part geometry records: creation, meshes handed in, freeing.
#include "surface/Geom.h"

#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/mesh.h"

namespace {

const char kSrc[] = "src/Geom";

}  // namespace

ErrorKind GeomCreate(int32_t metric, int32_t sourceKind, Geom_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Geom_t* geom = static_cast<Geom_t*>(calloc(1, sizeof(Geom_t)));
  if (geom == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = RingCreate(sizeof(Mesh_t*), &geom->meshes);
  if (rc != ERR_OK) {
    free(geom);
    return ErrorFail(rc, kSrc);
  }
  geom->metric = metric;
  geom->sourceKind = sourceKind;
  BoxInitEmpty(&geom->box);
  geom->changeStamp = MopNextId();
  *out = geom;
  return ERR_OK;
}

ErrorKind GeomAddMesh(Mesh_t* mesh, Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (mesh == nullptr) return ERR_OK;
  if (geom->meshes == nullptr) {
    const ErrorKind rc = RingCreate(sizeof(Mesh_t*), &geom->meshes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = RingAdd(geom->meshes, &mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BoxUnion(&geom->box, &mesh->box, &geom->box);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

ErrorKind GeomFree(Geom_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ERR_OK;
  Geom_t* geom = *handle;
  MeshFreeRing(&geom->meshes);
  // Shells, loose faces and the NURBS context come with the shell
  // operations, which release them; nothing here can create them.
  RingDestroy(&geom->faces);
  free(geom);
  *handle = nullptr;
  return ERR_OK;
}
