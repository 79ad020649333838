// Meshes of shell faces for the shell-builder tests, made independently of
// the face meshers: a natural face on its parameter quadtree, a trimmed face by
// meshing its parameter loops as a flat region in the (u, v) plane and
// carrying every corner onto the surface. Triangles wind as u direction x v
// direction, so a face's mesh faces where its surface does.
#pragma once

#include <cmath>
#include <vector>

#include "surface/Qtree.h"
#include "mesh/mesh.h"
#include "surface/NlibMesh.h"
#include "surface/NurbsEval.h"
#include "surface/ShellOrient.h"
#include "surface/SurfaceMesh.h"
#include "surface/TopoEdit.h"
#include "trace/tracenest.h"

namespace shellmesh {

// Null when the face cannot be meshed.
inline Mesh_t* NaturalFaceMesh(const ShellFace_t* face, double tolerance) {
  QTree_t* root = nullptr;
  Mesh_t* m = nullptr;
  if (SurfaceQtreeCreate(tolerance, face->surface, &root) == ERR_OK) {
    if (SurfaceMeshQtree(u"face", face->surface, root, &m) != ERR_OK) m = nullptr;
  }
  QtreeFree(&root);
  return m;
}

inline Mesh_t* TrimmedFaceMesh(const ShellFace_t* face, double tolerance) {
  TraceListNode_t* loops = nullptr;
  bool ok = true;
  for (int i = 0; i < RingCount(face->loops); ++i) {
    auto* loop = static_cast<ShellLoop_t*>(TopoListAt(face->loops, i));
    Trace_t* t = nullptr;
    if (ShellLoopParTrace(tolerance, loop, &t) != ERR_OK) ok = false;
    if (t != nullptr && TraceListAppend(t, &loops) != ERR_OK) {
      RingDestroy(&t);
      ok = false;
    }
  }
  TraceNestNode_t* nest = nullptr;
  Mesh_t* flat = nullptr;
  if (ok && loops != nullptr && TraceNestFromList(loops, &nest) == ERR_OK && TraceNestBuild(&nest) == ERR_OK) {
    if (NlibMeshPlanarRegion(tolerance, nest, nullptr, &flat) != ERR_OK) flat = nullptr;
  }
  TraceNestFree(&nest);
  TraceFreeList(&loops);
  if (flat == nullptr) return nullptr;
  int32_t capacity = flat->triangleCount + 1;
  Mesh_t* m = nullptr;
  if (MeshCreate(u"face", &capacity, &m) != ERR_OK) {
    MeshFree(&flat);
    return nullptr;
  }
  for (int32_t i = 0; i < flat->triangleCount && m != nullptr; ++i) {
    const MeshTriangle_t* t = &flat->triangles[i];
    if ((t->flags & MESH_F_HIDDEN) != 0) continue;
    MeshVertex_t* c[3];
    Vec3_t p[3];
    bool good = MeshTriangleVertices(t, c) == ERR_OK;
    for (int k = 0; k < 3 && good; ++k) good = NlibSurfaceEvaluate(face->surface, c[k]->x, c[k]->y, &p[k]) == ERR_OK;
    if (!good) {
      MeshFree(&m);
      break;
    }
    // Corners in parameter space wind with the flat mesh's normal: keep the
    // winding counter-clockwise in (u, v).
    const bool up = t->normal.z >= 0;
    const Vec3_t corners[3] = {p[0], up ? p[1] : p[2], up ? p[2] : p[1]};
    const Vec3_t a{corners[1].x - corners[0].x, corners[1].y - corners[0].y, corners[1].z - corners[0].z};
    const Vec3_t b{corners[2].x - corners[0].x, corners[2].y - corners[0].y, corners[2].z - corners[0].z};
    Vec3_t n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0)) continue;
    n = {n.x / len, n.y / len, n.z / len};
    if (MeshAddTriangle(corners, &n, m) != ERR_OK) MeshFree(&m);
  }
  MeshFree(&flat);
  return m;
}

inline Mesh_t* FaceMesh(const ShellFace_t* face, double tolerance) {
  return face->natural != 0 ? NaturalFaceMesh(face, tolerance) : TrimmedFaceMesh(face, tolerance);
}

// Every face of the shell meshed (face meshes replaced); false when a face
// could not be meshed.
inline bool MeshShell(Shell_t* shell, double tolerance) {
  bool all = true;
  for (int i = 0; i < RingCount(shell->faces); ++i) {
    auto* f = static_cast<ShellFace_t*>(TopoListAt(shell->faces, i));
    MeshFree(&f->mesh);
    f->mesh = FaceMesh(f, tolerance);
    if (f->mesh == nullptr) all = false;
  }
  return all;
}

// The signed volume enclosed by the triangles of the meshes (positive when
// they face outward).
inline double SignedVolume(const std::vector<const Mesh_t*>& meshes) {
  double v = 0;
  for (const Mesh_t* m : meshes) {
    if (m == nullptr) continue;
    for (int32_t i = 0; i < m->triangleCount; ++i) {
      const MeshTriangle_t* t = &m->triangles[i];
      if ((t->flags & MESH_F_HIDDEN) != 0) continue;
      MeshVertex_t* c[3];
      if (MeshTriangleVertices(t, c) != ERR_OK) continue;
      v += (c[0]->x * (c[1]->y * c[2]->z - c[1]->z * c[2]->y) - c[0]->y * (c[1]->x * c[2]->z - c[1]->z * c[2]->x) +
            c[0]->z * (c[1]->x * c[2]->y - c[1]->y * c[2]->x)) /
           6.0;
    }
  }
  return v;
}

inline double ShellVolume(const Shell_t* shell) {
  std::vector<const Mesh_t*> meshes;
  for (int i = 0; i < RingCount(shell->faces); ++i) {
    meshes.push_back(static_cast<ShellFace_t*>(TopoListAt(shell->faces, i))->mesh);
  }
  return SignedVolume(meshes);
}

}  // namespace shellmesh
