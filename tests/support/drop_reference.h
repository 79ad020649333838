// The brute-force tool drop of the positioning tests: the highest contact of
// a vertical tool over every visible triangle of a part (its face, its three
// edges and its corners), judged by the profile reference of
// tool_contact_reference.h, with the element it comes from. It walks every
// triangle, uses no grid and calls none of the solvers.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/ring.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "tests/support/tool_contact_reference.h"

namespace ref {

struct Drop {
  bool found = false;
  double tip = -DBL_MAX;
  Vec3_t contact{0, 0, 0};
  const void* element = nullptr;
  int kind = 0;  // 1 face, 2 edge, 3 vertex
};

inline void KeepDrop(Drop* best, const Contact& c, const void* element, int kind) {
  if (c.found && (!best->found || c.tip > best->tip)) {
    best->found = true;
    best->tip = c.tip;
    best->contact = c.contact;
    best->element = element;
    best->kind = kind;
  }
}

// 1 when (x, y) lies in the triangle's XY projection (edges included within eps).
inline bool InsideXY(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, double x, double y, double eps) {
  const double d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (std::fabs(d) <= 1e-300) return false;
  const double l1 = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) / d;
  const double l2 = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) / d;
  const double l3 = 1.0 - l1 - l2;
  return l1 >= -eps && l2 >= -eps && l3 >= -eps;
}

template <class F>
void ForEachMesh(const Geom_t* geom, F f) {
  RingNode_t* first = RingFirstNode(geom->meshes);
  for (RingNode_t* node = first; node != nullptr;) {
    Mesh_t* mesh = nullptr;
    memcpy(&mesh, node->payload, sizeof(mesh));
    if (mesh != nullptr) f(mesh);
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
}

// The highest contact of the tool over (qx, qy) with one visible triangle
// (its face, its edges, its corners), kept into best.
inline void BruteDropTriangle(const Profile& pr, const MeshTriangle_t* t, double qx, double qy, Drop* best) {
  if (MeshIsHidden(t->flags)) return;
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(t, v) != ERR_OK) return;
  const Vec3_t a = MeshVertexPoint(v[0]), b = MeshVertexPoint(v[1]), c = MeshVertexPoint(v[2]);
  const Contact face = PlaneContact(pr, qx, qy, a, t->normal);
  if (face.found && InsideXY(a, b, c, face.contact.x, face.contact.y, 1e-12)) KeepDrop(best, face, t, 1);
  const MeshEdge_t* edges[3] = {t->e0, t->e1, t->e2};
  for (const MeshEdge_t* e : edges) {
    if (e == nullptr) continue;
    KeepDrop(best, SegmentContact(pr, qx, qy, MeshVertexPoint(e->end0), MeshVertexPoint(e->end1)), e, 2);
  }
  for (int k = 0; k < 3; ++k) KeepDrop(best, PointContact(pr, qx, qy, MeshVertexPoint(v[k])), v[k], 3);
}

// The same over the visible triangles of one mesh.
inline void BruteDropMesh(const Profile& pr, const Mesh_t* mesh, double qx, double qy, Drop* best) {
  for (int32_t i = 0; i < mesh->triangleCount; ++i) BruteDropTriangle(pr, &mesh->triangles[i], qx, qy, best);
}

// The same over every mesh of a part.
inline Drop BruteDrop(const Profile& pr, const Geom_t* geom, double qx, double qy) {
  Drop best;
  ForEachMesh(geom, [&](Mesh_t* mesh) { BruteDropMesh(pr, mesh, qx, qy, &best); });
  return best;
}

}  // namespace ref
