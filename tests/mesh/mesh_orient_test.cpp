// Orientation: inward closed meshes turned outward, open strips following
// their first triangle, separate shells, flipped-edge counts and reversal.
#include "mesh/MeshOrient.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mesh/MeshFaceSet.h"
#include "mesh/MeshMeasure.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// Every visible triangle's winding normal and stored normal point away from
// the centre of its own shell (boxes are convex).
void ExpectOutward(const Mesh_t* m, const std::vector<std::pair<Vec3_t, Vec3_t>>& shells) {
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    const MeshTriangle_t& t = m->triangles[i];
    if (t.flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* c[3];
    ASSERT_EQ(MeshTriangleVertices(&t, c), ERR_OK);
    Vec3_t centre{};
    // The shell is found from the first corner's x and z alone, so the boxes passed in must not
    // overlap in both; where they do, the last match wins. A corner in no box leaves the centre at
    // the origin.
    for (const auto& s : shells) {
      if (c[0]->x >= s.first.x - 1e-9 && c[0]->x <= s.second.x + 1e-9 && c[0]->z >= s.first.z - 1e-9 &&
          c[0]->z <= s.second.z + 1e-9) {
        centre = Vec3_t{(s.first.x + s.second.x) / 2, (s.first.y + s.second.y) / 2, (s.first.z + s.second.z) / 2};
      }
    }
    const Vec3_t p0 = MeshVertexPoint(c[0]), p1 = MeshVertexPoint(c[1]), p2 = MeshVertexPoint(c[2]);
    const Vec3_t u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, v{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const Vec3_t out{p0.x - centre.x, p0.y - centre.y, p0.z - centre.z};
    // The first corner lies in the face's plane, so the product is twice the triangle's area times
    // the centre's distance from that plane, signed by the winding. On the unit cube it is 1 * 0.5
    // for an outward face and -0.5 for an inward one.
    EXPECT_GT(n.x * out.x + n.y * out.y + n.z * out.z, 0) << "triangle " << i;
    // Judged apart from the winding, so a turn that reorders the corners but leaves the stored
    // normal behind fails here.
    EXPECT_GT(t.normal.x * out.x + t.normal.y * out.y + t.normal.z * out.z, 0) << "triangle " << i;
  }
}

TEST(MeshOrient, InwardCubeComesOutOutward) {
  MeshPtr m = BuiltBox({0, 0, 0}, {1, 1, 1}, true, true);
  ASSERT_TRUE(m);
  ASSERT_EQ(MeshOrientConsistent(m.get()), ERR_OK);
  ExpectOutward(m.get(), {{{0, 0, 0}, {1, 1, 1}}});
  EXPECT_EQ(MeshCountFlippedEdges(m.get()), 0);
  double volume = 0;
  ASSERT_EQ(MeshVolume(m.get(), &volume), ERR_OK);
  EXPECT_NEAR(volume, 1, 1e-9);
  // Orientation leaves its mark on the triangles it has reached; the seed searches pass over
  // marked ones.
  for (int32_t i = 0; i < m->triangleCount; ++i) EXPECT_TRUE(m->triangles[i].flags & MESH_F_MARK);
}

TEST(MeshOrient, MixedCubeIsMadeConsistent) {
  MeshPtr m = NewMesh();
  AddBox(m.get(), {0, 0, 0}, {2, 2, 2});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // Reverse three triangles in place.
  for (int32_t i : {1, 4, 9}) ASSERT_EQ(MeshTriangleFlip(&m->triangles[i]), ERR_OK);
  ASSERT_EQ(MeshOrientConsistent(m.get()), ERR_OK);
  ExpectOutward(m.get(), {{{0, 0, 0}, {2, 2, 2}}});
}

// The boxes share no edge, so a turn cannot spread from one to the other and each needs its own
// seed. Their x ranges are apart, which lets ExpectOutward tell them apart.
TEST(MeshOrient, TwoShellsAreEachTurnedOutward) {
  MeshPtr m = NewMesh(64);
  AddBox(m.get(), {0, 0, 0}, {1, 1, 1}, true, true);
  AddBox(m.get(), {5, 0, 0}, {6, 1, 3}, true, false);
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  ASSERT_EQ(MeshOrientConsistent(m.get()), ERR_OK);
  ExpectOutward(m.get(), {{{0, 0, 0}, {1, 1, 1}}, {{5, 0, 0}, {6, 1, 3}}});
}

TEST(MeshOrient, OpenStripFollowsItsFirstTriangle) {
  // A strip along x: the first triangle faces -z, the others alternate.
  std::vector<double> pts;
  // Point 2i is (i, 0, 0) and point 2i + 1 is (i, 1, 0), ten in all.
  for (int i = 0; i < 5; ++i) {
    pts.insert(pts.end(), {static_cast<double>(i), 0, 0});
    pts.insert(pts.end(), {static_cast<double>(i), 1, 0});
  }
  std::vector<int32_t> idx;
  for (int i = 0; i < 4; ++i) {
    const int32_t a = 2 * i, b = 2 * i + 1, c = 2 * i + 2, d = 2 * i + 3;
    if (i % 2 == 0) {
      idx.insert(idx.end(), {a, b, c, b, c, d});  // first faces -z, second +z
    } else {
      // Odd cells are wound the other way, +z then -z. The eight triangles thus face -, +, +, -,
      // -, +, +, -, so some neighbours agree and others do not.
      idx.insert(idx.end(), {a, c, b, b, d, c});
    }
  }
  Mesh_t* raw = nullptr;
  // The counts are points and triangles, not array lengths: 30 doubles and 24 indices.
  ASSERT_EQ(MeshFaceSetBuildTemp(pts.data(), 10, idx.data(), 8, &raw), ERR_OK);
  MeshPtr m(raw);
  EXPECT_LT(m->triangles[0].normal.z, 0);
  // An open strip encloses no volume to tell inside from outside, so the first triangle's side
  // decides for the rest.
  ASSERT_EQ(MeshOrientConsistent(m.get()), ERR_OK);
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    EXPECT_LT(m->triangles[i].normal.z, 0) << i;
    const Vec3_t down{0, 0, -1};
    EXPECT_EQ(MeshTriangleFacing(&m->triangles[i], &down), 1) << i;
  }
  EXPECT_EQ(MeshCountFlippedEdges(m.get()), 0);
}

TEST(MeshOrient, ConsistentTriangleKeepsItsCorners) {
  MeshPtr m = BuiltBox();
  ASSERT_TRUE(m);
  std::vector<std::array<MeshVertex_t*, 3>> before(static_cast<size_t>(m->triangleCount));
  for (int32_t i = 0; i < m->triangleCount; ++i) MeshTriangleVertices(&m->triangles[i], before[i].data());
  ASSERT_EQ(MeshOrientConsistent(m.get()), ERR_OK);
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* c[3];
    ASSERT_EQ(MeshTriangleVertices(&m->triangles[i], c), ERR_OK);
    // The same cyclic order (possibly rotated).
    int k = 0;
    while (k < 3 && c[k] != before[i][0]) ++k;
    // A k of 3 means the old first corner is gone. Otherwise (A, B, C) may come back as (B, C, A),
    // with k = 2, but a reversed (A, C, B) fails below.
    ASSERT_LT(k, 3);
    EXPECT_EQ(c[(k + 1) % 3], before[i][1]);
    EXPECT_EQ(c[(k + 2) % 3], before[i][2]);
  }
}

TEST(MeshOrient, FlippedEdgesCountOneReversedTriangle) {
  MeshPtr m = BuiltBox();
  ASSERT_TRUE(m);
  ASSERT_EQ(MeshOrientConsistent(m.get()), ERR_OK);
  EXPECT_EQ(MeshCountFlippedEdges(m.get()), 0);
  ASSERT_EQ(MeshTriangleFlip(&m->triangles[3]), ERR_OK);
  // In a closed box each side of the reversed triangle borders an unreversed neighbour, so all
  // three edges count.
  EXPECT_EQ(MeshCountFlippedEdges(m.get()), 3);
  EXPECT_EQ(MeshTriangleFlip(nullptr), ERR_BAD_ARG);
}

TEST(MeshOrient, FacingAndSeeds) {
  MeshPtr m = BuiltBox();
  ASSERT_TRUE(m);
  const Vec3_t zero{0, 0, 0}, up{0, 0, 1};
  EXPECT_EQ(MeshTriangleFacing(&m->triangles[0], &zero), 0);
  MeshTriangle_t* seed = nullptr;
  ASSERT_EQ(MeshOrientTopSeed(m.get(), &seed), ERR_OK);
  ASSERT_NE(seed, nullptr);
  EXPECT_EQ(MeshTriangleFacing(seed, &up), 1);
  // With every triangle marked no seed is left: the top search reports an error, while the next
  // search returns 0.
  for (int32_t i = 0; i < m->triangleCount; ++i) m->triangles[i].flags |= MESH_F_MARK;
  EXPECT_EQ(MeshOrientTopSeed(m.get(), &seed), ERR_FAILED);
  EXPECT_EQ(MeshOrientNextSeed(m.get(), &seed), 0);
  EXPECT_EQ(MeshOrientTopSeed(nullptr, &seed), ERR_BAD_ARG);
  EXPECT_EQ(MeshOrientConsistent(nullptr), ERR_EMPTY);
  EXPECT_EQ(MeshOrientSpread(nullptr), ERR_EMPTY);
}

TEST(MeshOrient, ReverseAllTurnsEveryTriangleAndRenames) {
  MeshPtr box = BuiltBox({0, 0, 0}, {1, 2, 3});
  ASSERT_TRUE(box);
  // MeshReverseAll takes the address of the pointer, so ownership is released first and taken up
  // again from whatever m holds after the call.
  Mesh_t* m = box.release();
  ASSERT_EQ(MeshReverseAll(&m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(std::u16string(m->name), u"name");
  EXPECT_EQ(m->triangleCount, 12);
  double volume = 0;
  EXPECT_EQ(MeshVolume(m, &volume), ERR_FAILED);  // inside out
  ASSERT_EQ(MeshOrientConsistent(m), ERR_OK);
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  // Orientation undoes the reversal, and 1 * 2 * 3 gives the volume.
  EXPECT_NEAR(volume, 6, 1e-9);
  Mesh_t* none = nullptr;
  EXPECT_EQ(MeshReverseAll(&none), ERR_BAD_ARG);
}

}  // namespace
