/*
 * Checks the highest-point query on a triangle grid against a plain scan of the same triangles.
 * Build fills a Part with random triangles, keeping one copy in a list for BruteHighest and
 * turning the other into a mesh, a geometry and a grid for SposHighestPoint. The first test
 * compares both answers over random and grid-aligned positions. The second uses a few hand-placed
 * triangles where the right answer is plain.
 */
#include "position/Spos.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "mesh/MeshGridFiling.h"
#include "tests/support/mesh_fixtures.h"

namespace {

using meshtest::AddTri;
using meshtest::GeomOf;
using meshtest::NewMesh;

struct Tri {
  Vec3_t a, b, c;
};

// The brute-force judge: every triangle that holds the XY position (edges
// included), the height of its plane there; the largest.
bool BruteHighest(const std::vector<Tri>& tris, double x, double y, double* z) {
  bool found = false;
  for (const Tri& t : tris) {
    // Twice the signed XY area, and the divisor of the weights below. It is near zero for a
    // vertical triangle, which has no single height. For (0,0), (10,0), (0,10) at (2,2), d is 100
    // and the weights are 0.6, 0.2 and 0.2.
    const double d = (t.b.y - t.c.y) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.y - t.c.y);
    if (std::fabs(d) < 1e-12) continue;
    const double l1 = ((t.b.y - t.c.y) * (x - t.c.x) + (t.c.x - t.b.x) * (y - t.c.y)) / d;
    const double l2 = ((t.c.y - t.a.y) * (x - t.c.x) + (t.a.x - t.c.x) * (y - t.c.y)) / d;
    const double l3 = 1 - l1 - l2;
    const double eps = 1e-9;
    if (l1 < -eps || l2 < -eps || l3 < -eps) continue;
    const double h = l1 * t.a.z + l2 * t.b.z + l3 * t.c.z;
    // The first hit is stored whatever *z held before; with no hit *z stays untouched.
    if (!found || h > *z) *z = h;
    found = true;
  }
  return found;
}

struct Part {
  meshtest::GeomPtr geom;
  MeshGrid_t* grid = nullptr;
  std::vector<Tri> tris;
  // The destructor body runs before the members are destroyed, so the grid goes before the
  // geometry it was built from.
  ~Part() { GridFree(&grid); }
};

// A height field of n x n cells over [0, 10]^2 with random heights, and a
// second, smaller sheet of random triangles floating over part of it.
void Build(std::mt19937& rng, int n, Part* part) {
  std::uniform_real_distribution<double> h(0.0, 5.0);
  std::vector<std::vector<double>> z(n + 1, std::vector<double>(n + 1));
  for (auto& row : z)
    for (double& v : row) v = h(rng);
  meshtest::MeshPtr mesh = NewMesh(4 * n * n + 64);
  const double s = 10.0 / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Vec3_t p00{i * s, j * s, z[i][j]}, p10{(i + 1) * s, j * s, z[i + 1][j]},
          p11{(i + 1) * s, (j + 1) * s, z[i + 1][j + 1]}, p01{i * s, (j + 1) * s, z[i][j + 1]};
      // The two halves share the diagonal p00 to p11 and both run counterclockwise seen from
      // above.
      part->tris.push_back({p00, p10, p11});
      part->tris.push_back({p00, p11, p01});
    }
  }
  // The loose triangles lie at heights 4 to 9 and the field at 0 to 5, so the ranges overlap and
  // either can be on top.
  std::uniform_real_distribution<double> xy(2.0, 8.0);
  for (int k = 0; k < 20; ++k) {
    const Vec3_t a{xy(rng), xy(rng), 4 + h(rng)}, b{xy(rng), xy(rng), 4 + h(rng)}, c{xy(rng), xy(rng), 4 + h(rng)};
    part->tris.push_back({a, b, c});
  }
  for (const Tri& t : part->tris) AddTri(mesh.get(), t.a, t.b, t.c);
  MeshBuildTopology(mesh.get());
  part->geom = GeomOf(std::move(mesh));
  // ASSERT_EQ needs a function returning void, so the result goes back through part.
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, part->geom.get(), &part->geom->box, 0.7, &part->grid), ERR_OK);
}

TEST(SposHighestPoint, AgreesWithABruteForceScanOfAllTriangles) {
  std::mt19937 rng(104);
  Part part;
  Build(rng, 12, &part);
  // Reaches one unit past the part on each side, so misses are tested too.
  std::uniform_real_distribution<double> xy(-1.0, 11.0);
  std::vector<Vec3_t> positions;
  for (int k = 0; k < 400; ++k) positions.push_back(Vec3_t{xy(rng), xy(rng), 0});
  // Positions on vertices and on edges of the height field.
  for (int k = 0; k <= 12; ++k) {
    positions.push_back(Vec3_t{k * 10.0 / 12, k * 10.0 / 12, 0});
    positions.push_back(Vec3_t{k * 10.0 / 12, 5.0, 0});
  }
  for (const Vec3_t& p : positions) {
    // The 7s are a marker: a miss must leave z as it was.
    Vec3_t out{7, 7, 7};
    int32_t found = -1;
    ASSERT_EQ(SposHighestPoint(&p, part.grid, &out, &found), ERR_OK);
    double expected = 0;
    const bool any = BruteHighest(part.tris, p.x, p.y, &expected);
    // Meshes store single-precision vertices: heights agree within that.
    if (any && found == 1) {
      EXPECT_NEAR(out.z, expected, 1e-4) << p.x << " " << p.y;
      EXPECT_EQ(out.x, p.x);
    } else {
      // Only positions on the outer boundary may be judged differently.
      const bool onBoundary = std::fabs(p.x) < 1e-6 || std::fabs(p.y) < 1e-6 || std::fabs(p.x - 10) < 1e-6 ||
                              std::fabs(p.y - 10) < 1e-6;
      EXPECT_TRUE(onBoundary || any == (found == 1)) << p.x << " " << p.y;
      if (found == 0) {
        EXPECT_EQ(out.z, 7);
      }
    }
  }
}

TEST(SposHighestPoint, OverlapsVerticalsAndMisses) {
  meshtest::MeshPtr mesh = NewMesh();
  AddTri(mesh.get(), {0, 0, 3}, {10, 0, 3}, {0, 10, 3});
  AddTri(mesh.get(), {0, 0, 5}, {10, 0, 5}, {0, 10, 5});
  AddTri(mesh.get(), {1, 1, 0}, {1, 1, 50}, {3, 3, 0});  // vertical: no height
  MeshBuildTopology(mesh.get());
  Part part;
  part.geom = GeomOf(std::move(mesh));
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, part.geom.get(), &part.geom->box, 1.0, &part.grid), ERR_OK);
  Vec3_t out{};
  int32_t found = 0;
  // The vertical triangle crosses this position up to z = 25, so counting it would give more than
  // the expected 5.
  const Vec3_t p{2, 2, 0};
  ASSERT_EQ(SposHighestPoint(&p, part.grid, &out, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(out.z, 5, 1e-6);
  // Inside the bounding box but past the slanted edge, since 9 + 9 > 10: a miss within the grid's
  // extent.
  const Vec3_t away{9, 9, 0};
  out = Vec3_t{1, 2, 3};
  ASSERT_EQ(SposHighestPoint(&away, part.grid, &out, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(out.z, 3);
  EXPECT_EQ(SposHighestPoint(&p, nullptr, &out, &found), ERR_BAD_ARG);
}

}  // namespace
