// A brute-force height field of a triangle geometry, the judge of the Z-map
// builds: one vertical ray per node of a regular grid, the highest hit of
// any visible triangle, the base height where the ray meets none. It knows
// nothing of the height buffers: triangles are walked one by one and every
// node inside a triangle's XY box is tested with barycentric coordinates.
// Triangles standing vertical (no XY area) are walls and never hit.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"

namespace zmaptest {

struct Grid {
  double x0 = 0, y0 = 0, step = 1;
  int nx = 0, ny = 0;
};

using Triangle = std::array<Vec3_t, 3>;

// The visible triangles of the geometry, expressed in the frame when given.
inline std::vector<Triangle> TrianglesOf(const Geom_t* geom, const CvFrame_t* frame = nullptr) {
  std::vector<Triangle> out;
  const RingNode_t* first = RingFirstNode(geom->meshes);
  if (first == nullptr) return out;
  const RingNode_t* node = first;
  do {
    Mesh_t* mesh = nullptr;
    std::memcpy(&mesh, node->payload, sizeof mesh);
    for (int32_t t = 0; mesh != nullptr && t < mesh->triangleCount; ++t) {
      const MeshTriangle_t* tri = &mesh->triangles[t];
      if (tri->flags & MESH_F_HIDDEN) continue;
      MeshVertex_t* v[3] = {};
      if (MeshTriangleVertices(tri, v) != ERR_OK) continue;
      Triangle p;
      for (int k = 0; k < 3; ++k) {
        const Vec3_t w{v[k]->x, v[k]->y, v[k]->z};
        if (frame != nullptr) {
          FrameToLocal(&w, frame, &p[k]);
        } else {
          p[k] = w;
        }
      }
      out.push_back(p);
    }
    node = RingNodeNext(node);
  } while (node != first);
  return out;
}

// Heights at ix * ny + iy, base where no triangle lies over the node.
inline std::vector<double> RayCastHeights(const std::vector<Triangle>& tris, const Grid& g, double base) {
  std::vector<double> h(static_cast<size_t>(g.nx) * g.ny, base);
  for (const Triangle& t : tris) {
    const double ax = t[0].x, ay = t[0].y, bx = t[1].x, by = t[1].y, cx = t[2].x, cy = t[2].y;
    const double det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (std::fabs(det) < 1e-12) continue;
    const double lox = std::min({ax, bx, cx}), hix = std::max({ax, bx, cx});
    const double loy = std::min({ay, by, cy}), hiy = std::max({ay, by, cy});
    const int i0 = std::max(0, static_cast<int>(std::floor((lox - g.x0) / g.step)));
    const int i1 = std::min(g.nx - 1, static_cast<int>(std::ceil((hix - g.x0) / g.step)));
    const int j0 = std::max(0, static_cast<int>(std::floor((loy - g.y0) / g.step)));
    const int j1 = std::min(g.ny - 1, static_cast<int>(std::ceil((hiy - g.y0) / g.step)));
    for (int i = i0; i <= i1; ++i) {
      const double x = g.x0 + i * g.step;
      for (int j = j0; j <= j1; ++j) {
        const double y = g.y0 + j * g.step;
        const double u = ((x - ax) * (cy - ay) - (cx - ax) * (y - ay)) / det;
        const double v = ((bx - ax) * (y - ay) - (x - ax) * (by - ay)) / det;
        constexpr double kIn = -1e-9;
        if (u < kIn || v < kIn || u + v > 1 - kIn) continue;
        const double z = t[0].z + u * (t[1].z - t[0].z) + v * (t[2].z - t[0].z);
        double& cell = h[static_cast<size_t>(i) * g.ny + j];
        if (z > cell) cell = z;
      }
    }
  }
  return h;
}

}  // namespace zmaptest
