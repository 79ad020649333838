// Mesh transforms.
#include "mesh/MeshXform.h"

#include <cmath>

#include "base/geomath.h"
#include "base/tol.h"
#include "base/mopid.h"
#include "base/xform.h"
#include "mesh/MeshMeasure.h"

using namespace geo;

namespace {

const char kSrc[] = "src/MeshXform";

// Largest deviation from the square root of 3 at which MeshTransformFrame still takes a frame as
// length-preserving and turns the normals with it.
constexpr double kFrameTol = 1e-6;

double Single(double v) { return MathRoundToFloat(v); }

// Hands f a copy of each vertex position and writes the result back, so f works on a Vec3_t alone.
// Vertex flags are not looked at.
template <typename F>
void ForEachVertex(Mesh_t* mesh, F f) {
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    MeshVertex_t& v = mesh->vertices[i];
    Vec3_t p = MeshVertexPoint(&v);
    f(&p);
    v.x = p.x, v.y = p.y, v.z = p.z;
  }
}

void Renormal(Mesh_t* mesh) {
  // A mesh without a triangle array has no normals to recompute.
  if (mesh->triangles != nullptr) MeshComputeNormals(mesh);
}

// Runs f with the mesh moved so that the point lies at the origin.
template <typename F>
void AboutPoint(Mesh_t* mesh, const Vec3_t* point, F f) {
  // A point within kTolZero of the origin counts as the origin, which saves two passes. Otherwise,
  // with point (10,0,0), a vertex at (12,0,0) goes to (2,0,0), through f, and then back by 10.
  const bool shift = point != nullptr && Len(*point) > kTolZero;
  if (shift) ForEachVertex(mesh, [&](Vec3_t* p) { *p = Sub(*p, *point); });
  ForEachVertex(mesh, f);
  if (shift) ForEachVertex(mesh, [&](Vec3_t* p) { *p = Add(*p, *point); });
}

}  // namespace

void MeshTranslate(Mesh_t* mesh, const Vec3_t* vector) {
  if (mesh == nullptr || vector == nullptr) return;
  // A zero vector leaves before the stamp is drawn, so caches built on the mesh stay valid.
  if (vector->x == 0 && vector->y == 0 && vector->z == 0) return;
  ForEachVertex(mesh, [&](Vec3_t* p) { *p = Add(*p, *vector); });
  // A translation shifts both box corners by the same vector and leaves directions alone, so
  // neither a new measurement nor new normals are needed.
  const double d[3] = {vector->x, vector->y, vector->z};
  for (int k = 0; k < 3; ++k) {
    mesh->box.min[k] += d[k];
    mesh->box.max[k] += d[k];
  }
  mesh->stamp = MopNextId();
}

// Moves the low corner of the measured box to the origin: a minimum of (5,-2,1) gives the
// translation (-5,2,-1). The box is measured afresh instead of read from mesh->box, and an unset
// one means nothing to move, which is not an error.
ErrorKind MeshMoveToOrigin(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Box_t box;
  const ErrorKind rc = MeshBoundingBox(nullptr, mesh, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!BoxIsSet(&box)) return ERR_OK;
  const Vec3_t v = V(-box.min[0], -box.min[1], -box.min[2]);
  MeshTranslate(mesh, &v);
  return ERR_OK;
}

void MeshMirror(Mesh_t* mesh, int32_t kind, const Vec3_t* point) {
  if (mesh == nullptr || point == nullptr) return;
  AboutPoint(mesh, point, [&](Vec3_t* p) {
    if (kind == MESH_MIRROR_Z) p->z = -p->z;
    if (kind == MESH_MIRROR_Y) p->y = -p->y;
    if (kind == MESH_MIRROR_X) p->x = -p->x;
  });
  Renormal(mesh);
  mesh->stamp = MopNextId();
}

void MeshRotate(Mesh_t* mesh, const Vec3_t* point, const Vec3_t* axis, double angle) {
  if (mesh == nullptr || point == nullptr || axis == nullptr || angle == 0) return;
  // Rotation matrix from axis and angle (Rodrigues), angle in radians. The axis is not normalized
  // here, and another length would distort the mesh. Axis (0,0,1) with a quarter turn has c = 0, s
  // = 1, t = 1 and takes (1,0,0) to (0,1,0).
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double ax = axis->x, ay = axis->y, az = axis->z;
  AboutPoint(mesh, point, [&](Vec3_t* p) {
    // Copies are needed because p->x is overwritten before the y and z rows read it.
    const double x = p->x, y = p->y, z = p->z;
    p->x = (ax * ax * t + c) * x + (ax * ay * t - az * s) * y + (ax * az * t + ay * s) * z;
    p->y = (ax * ay * t + az * s) * x + (ay * ay * t + c) * y + (ay * az * t - ax * s) * z;
    p->z = (ax * az * t - ay * s) * x + (ay * az * t + ax * s) * y + (az * az * t + c) * z;
  });
  Renormal(mesh);
  mesh->stamp = MopNextId();
}

void MeshScale(Mesh_t* mesh, double factor) {
  // The negated comparison turns away NaN along with zero and negative factors.
  if (mesh == nullptr || !(factor > 0) || factor == 1) return;
  ForEachVertex(mesh, [&](Vec3_t* p) { *p = V(Single(factor * p->x), Single(factor * p->y), Single(factor * p->z)); });
  Renormal(mesh);
  mesh->stamp = MopNextId();
}

void MeshScaleXYZ(Mesh_t* mesh, double fx, double fy, double fz) {
  if (mesh == nullptr || (fx == 1 && fy == 1 && fz == 1)) return;
  // Unequal factors change the directions of faces as well as their sizes, so the normals are
  // recomputed from the moved vertices afterwards.
  ForEachVertex(mesh, [&](Vec3_t* p) { *p = V(Single(fx * p->x), Single(fy * p->y), Single(fz * p->z)); });
  Renormal(mesh);
  mesh->stamp = MopNextId();
}

void MeshTransformFrame(int32_t toWorld, const CvFrame_t* frame, Mesh_t* mesh) {
  if (mesh == nullptr || frame == nullptr) return;
  auto move = [&](const Vec3_t& p) { return toWorld ? FromFrame(*frame, p) : ToFrame(*frame, p); };
  // Probes the mapping with the diagonal of the unit cube. A rotation with a shift keeps its
  // length of 1.732, while a mapping that doubles lengths gives 3.464, and then the stored normals
  // are left as they are.
  const bool orthonormal = std::fabs(Dist(move(V(0, 0, 0)), move(V(1, 1, 1))) - std::sqrt(3.0)) <= kFrameTol;
  ForEachVertex(mesh, [&](Vec3_t* p) { *p = move(*p); });
  if (orthonormal) {
    for (int32_t i = 0; i < mesh->triangleCount; ++i) {
      MeshTriangle_t& t = mesh->triangles[i];
      if (t.flags & MESH_F_HIDDEN) continue;
      // Normals are directions, so only the axes turn them and the frame's origin plays no part.
      t.normal = toWorld ? DirFromFrame(*frame, t.normal) : MulRows(frame->axes, t.normal);
    }
  }
  Box_t box;
  // The old box stays in place if the measurement fails.
  if (MeshBoundingBox(nullptr, mesh, &box) == ERR_OK) mesh->box = box;
  mesh->stamp = MopNextId();
}

void MeshTransformMat4(const double matrix[16], Mesh_t* mesh) {
  if (mesh == nullptr || matrix == nullptr) return;
  ForEachVertex(mesh, [&](Vec3_t* p) { Mat4TransformPoint(matrix, p); });
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t& t = mesh->triangles[i];
    if (t.flags & MESH_F_HIDDEN) continue;
    Mat4TransformDirection(matrix, &t.normal);
    // A matrix that scales also stretches the direction: a factor of 2 takes (0,0,1) to (0,0,2),
    // which is brought back to length 1 here.
    VecNormalize(&t.normal);
  }
  Box_t box;
  if (MeshBoundingBox(nullptr, mesh, &box) == ERR_OK) mesh->box = box;
  mesh->stamp = MopNextId();
}

// Stops at the first normal that cannot be normalized; the triangles before it keep their new
// normals. No vertex moves, so no stamp is drawn.
ErrorKind MeshNormalizeNormals(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t& t = mesh->triangles[i];
    if (t.flags & MESH_F_HIDDEN) continue;
    const ErrorKind rc = VecNormalize(&t.normal);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The normal is stored as given, without scaling to unit length, and the stamp stays as it was.
ErrorKind MeshSetAllNormals(const Vec3_t* normal, Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].normal = *normal;
  return ERR_OK;
}
