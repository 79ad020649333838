// How deep a ball tool intrudes into a part, measured in 3D: the ball's
// radius less the distance from its centre to the nearest point of the
// part's triangles (closest point on a triangle, brute force over every
// visible triangle). Unlike a vertical drop, which reads a tool standing a
// hair into a vertical wall as standing the wall's height too low, this is
// the depth a machinist would measure. Nothing of the kernel's positioning
// code is called.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/vec.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "tests/support/drop_reference.h"

namespace ballintrusion {

inline Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3_t Along(const Vec3_t& a, const Vec3_t& d, double t) { return {a.x + t * d.x, a.y + t * d.y, a.z + t * d.z}; }

// The point of triangle abc nearest p (by the regions of the triangle's
// plane: corners, edges, face).
inline Vec3_t ClosestOnTriangle(const Vec3_t& p, const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  const Vec3_t ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec3_t bp = Sub(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Along(a, ab, d1 / (d1 - d3));
  const Vec3_t cp = Sub(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Along(a, ac, d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return Along(b, Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double denom = 1.0 / (va + vb + vc);
  const double v = vb * denom, w = vc * denom;
  return {a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w};
}

// The part's visible triangles, their corners read once.
struct Triangles {
  struct Tri {
    Vec3_t a, b, c, lo, hi;
  };
  std::vector<Tri> tris;
  explicit Triangles(const Geom_t* part) {
    ref::ForEachMesh(part, [&](Mesh_t* mesh) {
      for (int32_t i = 0; i < mesh->triangleCount; ++i) {
        const MeshTriangle_t* t = &mesh->triangles[i];
        MeshVertex_t* v[3];
        if (MeshIsHidden(t->flags) || MeshTriangleVertices(t, v) != ERR_OK) continue;
        Tri x{MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2]), {}, {}};
        x.lo = {std::min({x.a.x, x.b.x, x.c.x}), std::min({x.a.y, x.b.y, x.c.y}), std::min({x.a.z, x.b.z, x.c.z})};
        x.hi = {std::max({x.a.x, x.b.x, x.c.x}), std::max({x.a.y, x.b.y, x.c.y}), std::max({x.a.z, x.b.z, x.c.z})};
        tris.push_back(x);
      }
    });
  }
  // The ball of radius r whose tip is at `tip`: its radius less the
  // distance from its centre to the part (-DBL_MAX when no triangle lies
  // within r of the centre's box).
  double Intrusion(const Vec3_t& tip, double r) const {
    const Vec3_t centre{tip.x, tip.y, tip.z + r};
    double nearest = DBL_MAX;
    for (const Tri& t : tris) {
      if (centre.x < t.lo.x - r || centre.x > t.hi.x + r || centre.y < t.lo.y - r || centre.y > t.hi.y + r ||
          centre.z < t.lo.z - r || centre.z > t.hi.z + r)
        continue;
      const Vec3_t q = ClosestOnTriangle(centre, t.a, t.b, t.c);
      const Vec3_t d = Sub(centre, q);
      nearest = std::min(nearest, std::sqrt(Dot(d, d)));
    }
    return nearest == DBL_MAX ? -DBL_MAX : r - nearest;
  }
};

}  // namespace ballintrusion
