// The brute-force tool drop of the positioning tests: the highest contact of
// a vertical tool over every visible triangle of a part (its face, its three
// edges and its corners), judged by the profile reference of
// tool_contact_reference.h, with the element it comes from. It walks every
// triangle, uses no grid and calls none of the solvers.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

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

// The least height of the profile at XY distance d or farther: every piece
// rises with the distance, so the least of the pieces' heights where they
// begin beyond d. DBL_MAX where no piece reaches.
inline double ProfileLowestFrom(const Profile& pr, double d) {
  double h = DBL_MAX;
  for (const Piece& p : pr.pieces) {
    const double x = std::max(d, p.lo);
    if (x > p.hi) continue;
    // PieceHeight in double: the callers' margin covers its rounding.
    double ph;
    switch (p.form) {
      case kSphere: ph = p.radius - std::sqrt(std::max(0.0, p.radius * p.radius - x * x)); break;
      case kCorner: {
        const double w = std::max(0.0, x - p.inner);
        ph = p.radius - std::sqrt(std::max(0.0, p.radius * p.radius - w * w));
        break;
      }
      default: ph = PieceHeight(p, x); break;
    }
    h = std::min(h, ph);
  }
  return h;
}

// XY distance from (qx, qy) to the segment a-b.
inline double DistToSegmentXY(double qx, double qy, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, ex = qx - a.x, ey = qy - a.y;
  const double L2 = dx * dx + dy * dy;
  const double t = L2 > 0.0 ? std::min(1.0, std::max(0.0, (ex * dx + ey * dy) / L2)) : 0.0;
  return std::hypot(ex - t * dx, ey - t * dy);
}

// Whether an element no higher than top and no nearer the axis than d can
// only hold the tip lower than best: the profile stands at least
// ProfileLowestFrom(d) above the tip there (margins of 1e-9 on both, the
// height's relative to the top).
inline bool CannotBeat(const Profile& pr, const Drop& best, double top, double d) {
  const double h = ProfileLowestFrom(pr, std::max(0.0, d - 1e-9));
  return best.found && top - h + 1e-9 * (1.0 + std::fabs(top)) < best.tip;
}

// The edges and corners one drop has solved, so that one shared by several
// triangles is solved once.
class SolvedElements {
 public:
  // True when the element was solved before; otherwise notes it.
  bool Seen(const void* element) {
    if (std::find(done_.begin(), done_.end(), element) != done_.end()) return true;
    done_.push_back(element);
    return false;
  }

 private:
  std::vector<const void*> done_;
};

// The highest contact of the tool over (qx, qy) with one visible triangle
// (its face, its edges, its corners), kept into best. Given solved, an edge
// or corner that cannot beat best (CannotBeat) or that was solved before in
// the same drop is not solved again: best keeps only strictly higher
// contacts, so the result is the same.
inline void BruteDropTriangle(const Profile& pr, const MeshTriangle_t* t, double qx, double qy, Drop* best,
                              SolvedElements* solved = nullptr) {
  if (MeshIsHidden(t->flags)) return;
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(t, v) != ERR_OK) return;
  const Vec3_t a = MeshVertexPoint(v[0]), b = MeshVertexPoint(v[1]), c = MeshVertexPoint(v[2]);
  const Contact face = PlaneContact(pr, qx, qy, a, t->normal);
  if (face.found && InsideXY(a, b, c, face.contact.x, face.contact.y, 1e-12)) KeepDrop(best, face, t, 1);
  const MeshEdge_t* edges[3] = {t->e0, t->e1, t->e2};
  for (const MeshEdge_t* e : edges) {
    if (e == nullptr) continue;
    const Vec3_t p0 = MeshVertexPoint(e->end0), p1 = MeshVertexPoint(e->end1);
    if (solved != nullptr &&
        (CannotBeat(pr, *best, std::max(p0.z, p1.z), DistToSegmentXY(qx, qy, p0, p1)) || solved->Seen(e)))
      continue;
    KeepDrop(best, SegmentContact(pr, qx, qy, p0, p1), e, 2);
  }
  for (int k = 0; k < 3; ++k) {
    const Vec3_t p = MeshVertexPoint(v[k]);
    if (solved != nullptr && (CannotBeat(pr, *best, p.z, std::hypot(p.x - qx, p.y - qy)) || solved->Seen(v[k])))
      continue;
    KeepDrop(best, PointContact(pr, qx, qy, p), v[k], 3);
  }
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
