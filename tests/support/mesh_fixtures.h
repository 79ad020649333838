// Meshes for the mesh and surface tests: an owning handle, appending by
// corners, closed boxes, triangle soups of spheres, and element lookups.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"

namespace meshtest {

struct MeshDeleter {
  void operator()(Mesh_t* m) const { MeshFree(&m); }
};
using MeshPtr = std::unique_ptr<Mesh_t, MeshDeleter>;

inline MeshPtr NewMesh(int32_t capacity = 16) {
  Mesh_t* m = nullptr;
  if (MeshCreate(u"test", &capacity, &m) != ERR_OK) return MeshPtr();
  return MeshPtr(m);
}

inline ErrorKind AddTri(Mesh_t* m, Vec3_t p, Vec3_t q, Vec3_t r, Vec3_t n = {0, 0, 0}) {
  const Vec3_t c[3] = {p, q, r};
  return MeshAddTriangle(c, &n, m);
}

// The height field z(x, y) over [lo, hi]^2 in n x n cells, two triangles a
// cell (a, b, c) and (a, c, d) counter-clockwise from the cell's low corner.
template <class Z>
inline void AddHeightField(Mesh_t* m, int n, double lo, double hi, Z z) {
  auto P = [&](int i, int j) {
    const double x = lo + (hi - lo) * i / n, y = lo + (hi - lo) * j / n;
    return Vec3_t{x, y, z(x, y)};
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      AddTri(m, P(i, j), P(i + 1, j), P(i + 1, j + 1));
      AddTri(m, P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
}

// One face as two triangles (o, o+u, o+u+v) and (o, o+u+v, o+v): u x v is
// the face's normal.
inline void AddQuad(Mesh_t* m, Vec3_t o, Vec3_t u, Vec3_t v) {
  const Vec3_t a = o, b{o.x + u.x, o.y + u.y, o.z + u.z}, c{b.x + v.x, b.y + v.y, b.z + v.z},
               d{o.x + v.x, o.y + v.y, o.z + v.z};
  AddTri(m, a, b, c);
  AddTri(m, a, c, d);
}

// The six faces of the box from lo to hi, normals outward (inward when
// flipped), the top face left out on request: 12 or 10 islands, not built.
inline void AddBox(Mesh_t* m, Vec3_t lo, Vec3_t hi, bool withTop = true, bool inward = false) {
  const double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
  struct Face {
    Vec3_t o, u, v;
  };
  const Face faces[] = {
      {lo, {0, dy, 0}, {dx, 0, 0}},                          // bottom, -z
      {{lo.x, lo.y, hi.z}, {dx, 0, 0}, {0, dy, 0}},          // top, +z
      {lo, {dx, 0, 0}, {0, 0, dz}},                          // front, -y
      {{lo.x, hi.y, lo.z}, {0, 0, dz}, {dx, 0, 0}},          // back, +y
      {lo, {0, 0, dz}, {0, dy, 0}},                          // left, -x
      {{hi.x, lo.y, lo.z}, {0, dy, 0}, {0, 0, dz}},          // right, +x
  };
  for (int k = 0; k < 6; ++k) {
    if (k == 1 && !withTop) continue;
    if (inward) {
      AddQuad(m, faces[k].o, faces[k].v, faces[k].u);
    } else {
      AddQuad(m, faces[k].o, faces[k].u, faces[k].v);
    }
  }
}

// A closed UV sphere as a soup: every triangle appended with its own
// corners, outward, single triangles at the poles. jitter moves each
// distinct point radially by up to that fraction of the radius; copyNoise
// moves each appended copy of a point by up to that much per axis.
inline void AddSphereSoup(Mesh_t* m, double radius, int nLat, int nLon, double jitter = 0, double copyNoise = 0,
                          uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> scale(static_cast<size_t>((nLat + 1) * nLon), 1.0);
  for (double& s : scale) s = 1 + jitter * u(rng);
  auto point = [&](int i, int j) {
    j %= nLon;
    if (i == 0) return Vec3_t{0, 0, radius * scale[0]};
    if (i == nLat) return Vec3_t{0, 0, -radius * scale[static_cast<size_t>(nLat * nLon)]};
    const double th = M_PI * i / nLat, ph = 2 * M_PI * j / nLon;
    const double r = radius * scale[static_cast<size_t>(i * nLon + j)];
    Vec3_t p{r * std::sin(th) * std::cos(ph), r * std::sin(th) * std::sin(ph), r * std::cos(th)};
    return p;
  };
  auto noisy = [&](Vec3_t p) {
    if (copyNoise > 0) p = Vec3_t{p.x + copyNoise * u(rng), p.y + copyNoise * u(rng), p.z + copyNoise * u(rng)};
    return p;
  };
  for (int i = 0; i < nLat; ++i) {
    for (int j = 0; j < nLon; ++j) {
      if (i != nLat - 1) {
        const Vec3_t a = noisy(point(i, j));
        const Vec3_t b = noisy(point(i + 1, j));
        const Vec3_t c = noisy(point(i + 1, j + 1));
        AddTri(m, a, b, c);
      }
      if (i != 0) {
        const Vec3_t a = noisy(point(i, j));
        const Vec3_t b = noisy(point(i + 1, j + 1));
        const Vec3_t c = noisy(point(i, j + 1));
        AddTri(m, a, b, c);
      }
    }
  }
}

// A closed torus about the z axis through the origin (major radius R, minor
// radius r), nu segments around the axis and nv around the tube, outward.
inline void AddTorus(Mesh_t* m, double R, double r, int nu, int nv) {
  auto point = [&](int i, int j) {
    const double u = 2 * M_PI * (i % nu) / nu, v = 2 * M_PI * (j % nv) / nv;
    return Vec3_t{(R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u), r * std::sin(v)};
  };
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      AddTri(m, point(i, j), point(i + 1, j), point(i + 1, j + 1));
      AddTri(m, point(i, j), point(i + 1, j + 1), point(i, j + 1));
    }
  }
}

inline int32_t VisibleCount(const MeshVertex_t* a, int32_t n) {
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) c += (a[i].flags & MESH_F_HIDDEN) ? 0 : 1;
  return c;
}
inline int32_t VisibleCount(const MeshEdge_t* a, int32_t n) {
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) c += (a[i].flags & MESH_F_HIDDEN) ? 0 : 1;
  return c;
}
inline int32_t VisibleCount(const MeshTriangle_t* a, int32_t n) {
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) c += (a[i].flags & MESH_F_HIDDEN) ? 0 : 1;
  return c;
}

// A closed, built box mesh.
inline MeshPtr BuiltBox(Vec3_t lo = {0, 0, 0}, Vec3_t hi = {1, 1, 1}, bool withTop = true, bool inward = false) {
  MeshPtr m = NewMesh();
  if (!m) return m;
  AddBox(m.get(), lo, hi, withTop, inward);
  if (MeshBuildTopology(m.get()) != ERR_OK) return MeshPtr();
  return m;
}

// A part geometry holding meshes, made as the surfaces module makes one:
// a ring of owned mesh pointers, the union of their boxes, a fresh stamp.
struct GeomDeleter {
  void operator()(Geom_t* g) const {
    MeshFreeRing(&g->meshes);
    delete g;
  }
};
using GeomPtr = std::unique_ptr<Geom_t, GeomDeleter>;

inline GeomPtr GeomOf(std::vector<MeshPtr> meshes) {
  GeomPtr g(new Geom_t{});
  if (RingCreate(sizeof(Mesh_t*), &g->meshes) != ERR_OK) return GeomPtr();
  BoxInitEmpty(&g->box);
  for (MeshPtr& m : meshes) {
    Mesh_t* raw = m.release();
    RingAdd(g->meshes, &raw);
    BoxUnion(&g->box, &raw->box, &g->box);
  }
  g->changeStamp = MopNextId();
  return g;
}

inline GeomPtr GeomOf(MeshPtr mesh) {
  std::vector<MeshPtr> v;
  v.push_back(std::move(mesh));
  return GeomOf(std::move(v));
}

inline Mesh_t* FirstMesh(const Geom_t* g) {
  Mesh_t* m = nullptr;
  memcpy(&m, RingFirstNode(g->meshes)->payload, sizeof(m));
  return m;
}

}  // namespace meshtest
