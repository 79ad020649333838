// Texture coordinates and mesh arrays of the height buffer: the box-face
// table for all six faces, the sphere mapping, the cached coordinates of a
// region, the full and adaptive mesh arrays and the height update.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/array.h"
#include "buffers/GbuffTri.h"
#include "tests/support/gbuff_grid.h"

using gbufftest::GridPtr;
using gbufftest::MakeGrid;

namespace {

constexpr double kTol = 1e-3;

struct ArrayGuard {
  Array_t* a = nullptr;
  ~ArrayGuard() { ArrayFree(a); }
};

}  // namespace

TEST(GbuffTriBoxTexCoord, FaceTableForAllSixFaces) {
  GbuffTriTexResetForTests();
  const Box_t box{{0, 0, 0}, {4, 4, 4}};
  const Vec3_t centre{2, 2, 2};
  const Vec3_t p{1, 3, 2};  // inside; x1 - x = 3, y1 - y = 1, zMax - z = 2
  const double f = 4;
  struct Row {
    Vec3_t dir;
    double u, v;
  } rows[] = {
      {{-1, 0, 0}, 1.0 / 4, 1 - 2.0 / 4},      {{1, 0, 0}, 1 - 1.0 / 4, 1 - 2.0 / 4},
      {{0, -1, 0}, 1 - 3.0 / 4, 1 - 2.0 / 4},  {{0, 1, 0}, 3.0 / 4, 1 - 2.0 / 4},
      {{0, 0, 1}, 1 - 3.0 / 4, 1 - 1.0 / 4},   {{0, 0, -1}, 3.0 / 4, 1 - 1.0 / 4},
  };
  for (const Row& r : rows) {
    double u = -1, v = -1;
    ASSERT_EQ(GbuffTriBoxTexCoord(&p, &r.dir, &box, &centre, 2, f, &u, &v, 1), 1);
    EXPECT_DOUBLE_EQ(u, r.u) << r.dir.x << r.dir.y << r.dir.z;
    EXPECT_DOUBLE_EQ(v, r.v) << r.dir.x << r.dir.y << r.dir.z;
    // findFace 0 reuses the face for another vertex.
    const Vec3_t q{3, 1, 0};
    ASSERT_EQ(GbuffTriBoxTexCoord(&q, nullptr, &box, &centre, 2, f, &u, &v, 0), 1);
  }
  GbuffTriTexResetForTests();
  double u = 7, v = 7;
  EXPECT_EQ(GbuffTriBoxTexCoord(&p, nullptr, &box, &centre, 2, f, &u, &v, 0), 0);
  const Vec3_t none{0, 0, 0};
  EXPECT_EQ(GbuffTriBoxTexCoord(&p, &none, &box, &centre, 2, f, &u, &v, 1), 0);
  EXPECT_EQ(u, 7);
}

TEST(GbuffTriSphereTexCoord, SphereMapping) {
  const Box_t box{{-1, -1, -1}, {1, 1, 1}};
  Vec3_t centre{};
  double radius = 0;
  EXPECT_DOUBLE_EQ(GbuffTriBoxSphere(&box, &centre, &radius), std::sqrt(3.0));
  EXPECT_EQ(centre.x, 0);
  const Vec3_t o{0, 0, 0};
  struct Row {
    Vec3_t dir;
    double u, v;
  } rows[] = {{{1, 0, 0}, 0, 0.5}, {{0, 1, 0}, 0.25, 0.5}, {{-1, 0, 0}, 0.5, 0.5}, {{0, -1, 0}, 0.75, 0.5},
              {{0, 0, 1}, 0, 0},   {{0, 0, -1}, 0, 1}};
  for (const Row& r : rows) {
    double u = -1, v = -1;
    ASSERT_EQ(GbuffTriSphereTexCoord(&o, &r.dir, &box, &centre, 1, &u, &v), 1);
    EXPECT_NEAR(u, r.u * 2, 1e-12);  // times the largest extent, 2
    EXPECT_NEAR(v, r.v * 2, 1e-12);
  }
  // Behind the origin: 0; a miss: 1 with u, v unchanged.
  const Vec3_t behind{0, 0, 5}, up{0, 0, 1}, side{5, 0, 0};
  double u = 9, v = 9;
  EXPECT_EQ(GbuffTriSphereTexCoord(&behind, &up, &box, &centre, 1, &u, &v), 0);
  EXPECT_EQ(GbuffTriSphereTexCoord(&side, &up, &box, &centre, 1, &u, &v), 1);
  EXPECT_EQ(u, 9);
  EXPECT_EQ(v, 9);
}

TEST(GbuffTriTexCoords, CellsAtTheBaseConsumeNoPair) {
  // 3 x 3 nodes; cell (0, 0) has all four heights at the base, the rest is raised.
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t i, int32_t j) { return i + j <= 1 && i < 2 && j < 2 ? 0.0 : 1.0; });
  gb->heights[4] = 0;  // node (1, 1): cell (0, 0) lies at the base
  ASSERT_EQ(GbuffTriTexCoords(gb.get(), 0, 2, 0, 2), ERR_OK);
  auto* t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  ASSERT_NE(t, nullptr);
  // Three cells with two raised triangles each, three pairs a triangle;
  // cell (0, 0) nothing.
  EXPECT_EQ(t->topCount, 3 * 2 * 3);
  EXPECT_EQ(t->floorCount, 3 * 2 * 3);
  EXPECT_EQ(t->zMin, 0);
  EXPECT_EQ(t->zMax, 1);  // the last row and column of nodes included
  for (int64_t k = 0; k < 2 * t->topCount; ++k) {
    EXPECT_GE(t->topCoords[k], -1e-6f);
    EXPECT_LE(t->topCoords[k], 1 + 1e-6f);
  }
  EXPECT_EQ(GbuffTriTexCoords(gb.get(), 0, 3, 0, 2), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriTexCoords(nullptr, 0, 1, 0, 1), ERR_BAD_ARG);
}

TEST(GbuffTriMesh, FullGridArrays) {
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t i, int32_t j) { return i * 0.5 + j; });
  ArrayGuard v, x;
  ASSERT_EQ(GbuffTriMesh(gb.get(), &v.a, &x.a), ERR_OK);
  ASSERT_EQ(v.a->count, 9);
  ASSERT_EQ(x.a->count, 24);
  const auto* p = reinterpret_cast<const Vec3_t*>(v.a->data);
  EXPECT_EQ(p[5].x, 1);
  EXPECT_EQ(p[5].y, 2);
  EXPECT_EQ(p[5].z, 2.5);
  const auto* idx = reinterpret_cast<const int32_t*>(x.a->data);
  const int32_t first[6] = {0, 1, 3, 3, 1, 4};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(idx[k], first[k]);
  for (int32_t k = 0; k < 24; k += 3) {
    const Vec3_t &a = p[idx[k]], &b = p[idx[k + 1]], &c = p[idx[k + 2]];
    EXPECT_LT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0) << "clockwise from +z";
  }
  // Heights changed: every vertex follows its node.
  for (int32_t k = 0; k < 9; ++k) gb->heights[k] = static_cast<float>(10 + k);
  ASSERT_EQ(GbuffTriMeshUpdateHeights(gb.get(), v.a), ERR_OK);
  for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(p[k].z, 10 + k);
  EXPECT_EQ(GbuffTriMeshUpdateHeights(nullptr, v.a), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriMeshUpdateHeights(gb.get(), nullptr), ERR_BAD_ARG);
  GridPtr other = MakeGrid(4, 3, 1, 0, kTol, [](int32_t, int32_t) { return 0.0; });
  EXPECT_EQ(GbuffTriMeshUpdateHeights(other.get(), v.a), ERR_BAD_ARG);
  // One row: vertices only.
  GridPtr row = MakeGrid(1, 4, 1, 0, kTol, [](int32_t, int32_t) { return 0.0; });
  ArrayGuard v1, x1;
  ASSERT_EQ(GbuffTriMesh(row.get(), &v1.a, &x1.a), ERR_OK);
  EXPECT_EQ(v1.a->count, 4);
  EXPECT_EQ(x1.a->count, 0);
}

TEST(GbuffTriMesh, AdaptiveArraysMergeFlatBlocks) {
  GridPtr gb = MakeGrid(5, 7, 1, 0, kTol, [](int32_t, int32_t) { return 2.0; });
  ArrayGuard v, x;
  ASSERT_EQ(GbuffTriMeshAdaptive(gb.get(), &v.a, &x.a), ERR_OK);
  EXPECT_EQ(v.a->count, 35);
  EXPECT_EQ(x.a->count, 2 * 3 * 2 * 3);  // 2 x 3 blocks, two triangles each
  // A bump finer than the drawing's limit but above the mesh's splits.
  gb->heights[1 * 7 + 1] = static_cast<float>(2 + kTol / 100);
  ArrayGuard v2, x2;
  ASSERT_EQ(GbuffTriMeshAdaptive(gb.get(), &v2.a, &x2.a), ERR_OK);
  EXPECT_EQ(x2.a->count, (2 * 3 - 1) * 2 * 3 + 8 * 3);
  Array_t* a = reinterpret_cast<Array_t*>(1);
  Array_t* b = reinterpret_cast<Array_t*>(1);
  EXPECT_EQ(GbuffTriMeshAdaptive(nullptr, &a, &b), ERR_BAD_ARG);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}
