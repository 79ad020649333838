// The open edges of a set of meshes judged from the corner coordinates of
// their visible triangles alone, as an STL reader sees them: an edge is open
// when no triangle runs back along the same two corners, and two triangles
// running along the same two corners the same way meet flipped. Independent
// of the meshes' own topology, which may weld what the coordinates keep
// apart.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh/mesh.h"

namespace meshtest {

struct SoupEdges {
  std::vector<std::pair<Vec3_t, Vec3_t>> open;  // from, to in a triangle's winding
  int32_t sameWay = 0;
};

inline SoupEdges EdgesOfSoup(const std::vector<const Mesh_t*>& meshes) {
  using Key = std::tuple<double, double, double>;
  auto key = [](const MeshVertex_t* v) { return Key{v->x, v->y, v->z}; };
  std::map<std::pair<Key, Key>, int32_t> directed;
  for (const Mesh_t* m : meshes) {
    for (int32_t i = 0; m != nullptr && i < m->triangleCount; ++i) {
      const MeshTriangle_t* t = &m->triangles[i];
      MeshVertex_t* c[3];
      if ((t->flags & MESH_F_HIDDEN) != 0 || MeshTriangleVertices(t, c) != ERR_OK) continue;
      for (int k = 0; k < 3; ++k) {
        const Key a = key(c[k]), b = key(c[(k + 1) % 3]);
        if (a != b) ++directed[{a, b}];
      }
    }
  }
  SoupEdges out;
  for (const auto& [edge, count] : directed) {
    if (count > 1) out.sameWay += count - 1;
    if (directed.count({edge.second, edge.first}) == 0) {
      const auto& [a, b] = edge;
      out.open.push_back(
          {{std::get<0>(a), std::get<1>(a), std::get<2>(a)}, {std::get<0>(b), std::get<1>(b), std::get<2>(b)}});
    }
  }
  return out;
}

}  // namespace meshtest
