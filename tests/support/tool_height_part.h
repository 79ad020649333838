// A part ready for tool-position height buffers: its meshes carry the offset
// pieces of one tool, and a grid of the offset kinds is laid over it (cell
// size the tool's reach). Owns the grid and the offset records, borrows the
// part and the tool. Also terrains of the sizes users drop over, and the
// buffer handle of the fill tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "buffers/GBUFF.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Moff.h"
#include "position/MoffForMill.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_fixtures.h"

namespace toolpart {

constexpr int32_t kOffsetKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;

struct ToolGrid {
  MeshGrid_t* grid = nullptr;
  std::vector<Mesh_t*> meshes;
  ToolGrid() = default;
  ToolGrid(const ToolGrid&) = delete;
  ToolGrid& operator=(const ToolGrid&) = delete;
  ~ToolGrid() { Release(); }
  void Release() {
    GridFree(&grid);
    for (Mesh_t* m : meshes) {
      MoffMesh_t* rec = static_cast<MoffMesh_t*>(m->offsetData);
      MoffMeshFree(&rec);
      m->offsetData = nullptr;
    }
    meshes.clear();
  }
  // Offsets of every mesh for the tool, then the grid over the part's box.
  ErrorKind Build(const MTool_t* tool, Geom_t* geom, double tolerance = 0.001) {
    Release();
    ErrorKind rc = ERR_OK;
    RingNode_t* first = RingFirstNode(geom->meshes);
    for (RingNode_t* node = first; node != nullptr && rc == ERR_OK;) {
      Mesh_t* m = nullptr;
      memcpy(&m, node->payload, sizeof(m));
      if (m != nullptr) {
        MoffMesh_t* rec = static_cast<MoffMesh_t*>(m->offsetData);
        rc = MoffBuildMesh(tolerance, tool, m, &rec);
        m->offsetData = rec;
        meshes.push_back(m);
      }
      node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
    }
    const double cutter = tool->taperAngle > 0 ? tool->topRadius : tool->radius;
    if (rc == ERR_OK) rc = GridUpdate(kOffsetKinds, geom, &geom->box, std::max(cutter, 0.5), &grid);
    return rc;
  }
};

// A grid of the part's own elements (vertices, edges, triangles): the tool
// dropped through it takes the grid search, not the strips of the offsets.
struct RawGrid {
  MeshGrid_t* grid = nullptr;
  RawGrid(const Geom_t* geom, double cell) {
    EXPECT_EQ(GridUpdate(MESH_GRID_VERTICES | MESH_GRID_EDGES | MESH_GRID_TRIANGLES, geom, &geom->box, cell, &grid),
              ERR_OK);
  }
  RawGrid(const RawGrid&) = delete;
  RawGrid& operator=(const RawGrid&) = delete;
  ~RawGrid() { GridFree(&grid); }
};

struct GbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using GbuffPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;

inline GbuffPtr NewBuffer() {
  auto* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  return GbuffPtr(gb);
}

// A jittered terrain of 2 n^2 triangles over [-w, w]^2 with smooth hills
// and a steep bump, welded.
inline meshtest::GeomPtr Terrain(int n, double w, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  meshtest::MeshPtr m = meshtest::NewMesh(2 * n * n + 16);
  std::vector<double> h((n + 1) * (n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      const double x = -w + 2 * w * i / n, y = -w + 2 * w * j / n;
      double z = 2 * std::sin(x * 0.4) * std::cos(y * 0.3) + 0.2 * u(rng);
      if (x * x + y * y < 4) z += 3;  // a steep bump
      h[i * (n + 1) + j] = z;
    }
  auto P = [&](int i, int j) { return Vec3_t{-w + 2 * w * i / n, -w + 2 * w * j / n, h[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The upper half of a sphere of radius rs centred at the origin as a height
// field over an n x n grid of [-rs, rs]^2, cells outside the disc left out:
// every vertex lies on the sphere.
inline meshtest::GeomPtr HemisphereCap(double rs, int n) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * n * n + 16);
  auto P = [&](int i, int j) {
    const double x = -rs + 2 * rs * i / n, y = -rs + 2 * rs * j / n;
    return Vec3_t{x, y, std::sqrt(std::max(0.0, rs * rs - x * x - y * y))};
  };
  auto in = [&](Vec3_t p) { return p.x * p.x + p.y * p.y < rs * rs; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const Vec3_t a = P(i, j), b = P(i + 1, j), c = P(i + 1, j + 1), d = P(i, j + 1);
      if (!in(a) || !in(b) || !in(c) || !in(d)) continue;
      meshtest::AddTri(m.get(), a, b, c);
      meshtest::AddTri(m.get(), a, c, d);
    }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

inline MToolPtr Ball(double diameter) {
  MillSize s;
  s.diameter = diameter;
  s.corner = diameter / 2;
  return MakeMill(s);
}
inline MToolPtr Flat(double diameter) {
  MillSize s;
  s.diameter = diameter;
  return MakeMill(s);
}
inline MToolPtr Bull(double diameter, double corner) {
  MillSize s;
  s.diameter = diameter;
  s.corner = corner;
  return MakeMill(s);
}

}  // namespace toolpart
