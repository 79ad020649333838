// The brute-force tool drop of the positioning tests: the highest contact of
// a vertical tool over every visible triangle of a part (its face, its three
// edges and its corners), judged by the profile reference of
// tool_contact_reference.h, with the element it comes from. It walks every
// triangle, uses no grid and calls none of the solvers.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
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
// An open-addressed set of the element addresses, at most half full.
class SolvedElements {
 public:
  // True when the element was solved before; otherwise notes it.
  bool Seen(const void* element) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    size_t i = Slot(element);
    for (; slots_[i] != nullptr; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i] == element) return true;
    slots_[i] = element;
    ++count_;
    return false;
  }

 private:
  size_t Slot(const void* element) const {
    const auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(element)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 20) & (slots_.size() - 1);
  }
  void Grow() {
    std::vector<const void*> old(slots_.empty() ? 256 : 2 * slots_.size(), nullptr);
    old.swap(slots_);
    for (const void* e : old)
      if (e != nullptr) {
        size_t i = Slot(e);
        while (slots_[i] != nullptr) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = e;
      }
  }
  std::vector<const void*> slots_;
  size_t count_ = 0;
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

// The farthest XY distance from the axis at which the profile can touch.
inline double ProfileReach(const Profile& pr) {
  double r = 0.0;
  for (const Piece& p : pr.pieces) r = std::max(r, p.hi);
  return r;
}

// Whether BruteDropTriangle of t over (qx, qy) can keep nothing because the
// triangle lies beyond the reach: every edge and corner contact lies within
// the reach of the axis (to 1e-12 of it), and so does a face contact, which
// InsideXY then refuses. The XY box of the triangle's corners and edge ends
// must be farther than the reach by a margin (1e-6, relative to the reach
// and the box's size); the face must be one the plane contact cannot touch
// (steeper than every piece takes, or degenerate in XY), or one whose
// corners all have angles whose sine is at least about 5e-3, so that the
// rounding of InsideXY cannot take a point beyond the margin for one inside.
// False whenever in doubt: the triangle is then solved.
inline bool BeyondReach(const Profile& pr, double reach, const MeshTriangle_t* t, double qx, double qy) {
  if (MeshIsHidden(t->flags)) return true;
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(t, v) != ERR_OK) return true;
  double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
  auto grow = [&](const MeshVertex_t* p) {
    x0 = std::min(x0, p->x);
    y0 = std::min(y0, p->y);
    x1 = std::max(x1, p->x);
    y1 = std::max(y1, p->y);
  };
  for (const MeshVertex_t* p : v) grow(p);
  for (const MeshEdge_t* e : {t->e0, t->e1, t->e2}) {
    if (e == nullptr) continue;
    grow(e->end0);
    grow(e->end1);
  }
  const double ext = std::max(x1 - x0, y1 - y0);
  const double dx = std::max({x0 - qx, 0.0, qx - x1}), dy = std::max({y0 - qy, 0.0, qy - y1});
  if (!(std::hypot(dx, dy) > reach + 1e-6 * (1.0 + reach + ext))) return false;
  // The face: PlaneContact's own test of a plane too steep for every piece.
  const Vec3_t n = t->normal;
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(len > 0.0)) return true;
  const double nz = std::fabs(n.z / len);
  bool touches = false;
  for (const Piece& pc : pr.pieces) touches = touches || nz > pc.verticalNz;
  if (!touches) return true;
  // InsideXY's determinant.
  const Vec3_t a = MeshVertexPoint(v[0]), b = MeshVertexPoint(v[1]), c = MeshVertexPoint(v[2]);
  const double d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (std::fabs(d) <= 1e-300) return true;
  return std::fabs(d) >= 1e-2 * ext * ext;
}

// The same over the visible triangles of one mesh. A triangle beyond the
// tool's reach (BeyondReach) would keep nothing and is passed over; an edge
// or corner shared with a triangle before, or one that cannot beat the best
// contact so far, is not solved again (BruteDropTriangle).
inline void BruteDropMesh(const Profile& pr, const Mesh_t* mesh, double qx, double qy, Drop* best) {
  const double reach = ProfileReach(pr);
  SolvedElements solved;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    if (!BeyondReach(pr, reach, t, qx, qy)) BruteDropTriangle(pr, t, qx, qy, best, &solved);
  }
}

// The same over every mesh of a part.
inline Drop BruteDrop(const Profile& pr, const Geom_t* geom, double qx, double qy) {
  Drop best;
  ForEachMesh(geom, [&](Mesh_t* mesh) { BruteDropMesh(pr, mesh, qx, qy, &best); });
  return best;
}

}  // namespace ref
