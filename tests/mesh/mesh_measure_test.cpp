// Mesh measures: boxes and extents, centroids and vertex normals, outward
// normals, adjacency, areas and volumes, nearest triangles and the two
// point functions of mesh import.
#include "mesh/MeshMeasure.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/ring.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

TEST(MeshBoundingBox, InAFrameAndStored) {
  MeshPtr m = BuiltBox({1, 2, 3}, {4, 6, 8});
  Box_t box;
  ASSERT_EQ(MeshBoundingBox(nullptr, m.get(), &box), ERR_OK);
  EXPECT_EQ(box.min[0], 1.0);
  EXPECT_EQ(box.max[2], 8.0);
  // The frame sits at the box's lowest corner with unshifted axes, so the result is the box minus
  // that corner: y runs from 2 - 2 = 0 to 6 - 2 = 4.
  CvFrame_t frame{{1, 2, 3}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  ASSERT_EQ(MeshBoundingBox(&frame, m.get(), &box), ERR_OK);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(box.min[k], 0.0);
  EXPECT_EQ(box.max[1], 4.0);
  // The stored box is spoiled first; otherwise the old values would pass even if the update did
  // nothing.
  m->box = Box_t{{0, 0, 0}, {0, 0, 0}};
  ASSERT_EQ(MeshUpdateBox(m.get()), ERR_OK);
  EXPECT_EQ(m->box.max[0], 4.0);
  ASSERT_EQ(MeshGetBox(m.get(), &box), ERR_OK);
  EXPECT_EQ(box.min[1], 2.0);
  ASSERT_EQ(MeshTriangleBox(&m->triangles[0], &box), ERR_OK);
  EXPECT_EQ(box.min[2], 3.0);
  EXPECT_EQ(box.max[2], 3.0);  // a bottom triangle
  MeshPtr empty = NewMesh();
  // An empty mesh is not an error. It yields an unset box, so callers have to ask BoxIsSet before
  // they use the limits.
  ASSERT_EQ(MeshBoundingBox(nullptr, empty.get(), &box), ERR_OK);
  EXPECT_EQ(BoxIsSet(&box), 0);
  EXPECT_EQ(MeshBoundingBox(nullptr, nullptr, &box), ERR_BAD_ARG);
}

TEST(MeshRingBoundingBox, UnionOfTheMeshes) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &ring), ERR_OK);
  Box_t box;
  ASSERT_EQ(MeshRingBoundingBox(nullptr, ring, &box), ERR_OK);
  EXPECT_EQ(BoxIsSet(&box), 0);
  for (double x : {0.0, 10.0}) {
    // release() hands the mesh over to the ring. From here MeshFreeRing has to free it together
    // with the ring.
    Mesh_t* m = BuiltBox({x, 0, 0}, {x + 1, 1, 1}).release();
    RingAdd(ring, &m);
  }
  ASSERT_EQ(MeshRingBoundingBox(nullptr, ring, &box), ERR_OK);
  EXPECT_EQ(box.min[0], 0.0);
  EXPECT_EQ(box.max[0], 11.0);
  EXPECT_EQ(MeshRingBoundingBox(nullptr, nullptr, &box), ERR_BAD_ARG);
  MeshFreeRing(&ring);
}

TEST(MeshExtentAlongLine, UnitCubeAlongX) {
  MeshPtr m = BuiltBox();
  double dist = -1, lo = 0, hi = 0;
  const Vec3_t o{0, 0, 0}, x{1, 0, 0};
  MeshExtentAlongLine(m.get(), &o, &x, &dist, &lo, &hi);
  EXPECT_DOUBLE_EQ(lo, 0.0);
  EXPECT_DOUBLE_EQ(hi, 1.0);
  // The cube's points farthest from the x axis have y = z = 1, at a distance of sqrt(1 + 1).
  EXPECT_DOUBLE_EQ(dist, std::sqrt(2.0));
  double far = -1;
  MeshMaxDistanceFromLine(m.get(), &o, &x, &far);
  EXPECT_DOUBLE_EQ(far, std::sqrt(2.0));
  MeshMaxDistanceFromLine(nullptr, &o, &x, &far);
  // A null mesh writes 0 instead of leaving the previous sqrt(2) in place.
  EXPECT_EQ(far, 0.0);
  // The ranges start inverted, so the first vertex replaces each limit. Here a = x + y runs from 0
  // to 2, the latter at the corners with x = y = 1, and b = z goes up to 1.
  double minA = DBL_MAX, minB = DBL_MAX, maxA = -DBL_MAX, maxB = -DBL_MAX;
  MeshVertexRange(
      m.get(), [](const MeshVertex_t* v, double* a, double* b) { *a = v->x + v->y, *b = v->z; }, &minA, &minB, &maxA,
      &maxB);
  EXPECT_EQ(minA, 0.0);
  EXPECT_EQ(maxA, 2.0);
  EXPECT_EQ(maxB, 1.0);
}

TEST(MeshVertexNormal, FlatPatchAndCubeCorner) {
  MeshPtr m = NewMesh();
  // Both triangles run anticlockwise seen from above, so their normals agree on +z and the shared
  // corner has to average to exactly that.
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  AddTri(m.get(), {0, 0, 0}, {1, 1, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  Vec3_t n;
  ASSERT_EQ(MeshVertexNormal(&m->vertices[0], &n), ERR_OK);
  EXPECT_DOUBLE_EQ(n.z, 1.0);
  MeshPtr box = BuiltBox();
  ASSERT_EQ(MeshVertexNormal(&box->vertices[0], &n), ERR_OK);  // the corner at the origin
  // The three faces that meet here point towards -x, -y and -z. Only the signs and the unit length
  // are checked, so the test doesn't fix how the faces are weighted.
  EXPECT_LT(n.x, 0);
  EXPECT_LT(n.y, 0);
  EXPECT_LT(n.z, 0);
  EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-12);
  // Near a crease the smooth normal keeps to the triangle's own face.
  ASSERT_EQ(MeshVertexNormalNear(&box->vertices[0], &box->triangles[0], &n), ERR_OK);
  // Triangle 0 belongs to the bottom face. The sides stand at right angles to it, so they must not
  // tilt the result away from -z.
  EXPECT_DOUBLE_EQ(n.z, -1.0);
  EXPECT_EQ(MeshVertexNormal(nullptr, &n), ERR_EMPTY);
}

TEST(MeshOutwardNormal, OutwardAndInwardBoxes) {
  for (bool inward : {false, true}) {
    MeshPtr m = BuiltBox({0, 0, 0}, {2, 3, 4}, true, inward);
    for (int i = 0; i < m->triangleCount; ++i) {
      Vec3_t n;
      ASSERT_EQ(MeshOutwardNormal(m.get(), &m->triangles[i], &n), ERR_OK);
      // In the inward box the stored normals point into the solid, so the outward one is their
      // negative. Zero components turn into -0.0, which still compares equal to 0.0.
      const double sign = inward ? -1 : 1;
      EXPECT_DOUBLE_EQ(n.x, sign * m->triangles[i].normal.x) << i;
      EXPECT_DOUBLE_EQ(n.z, sign * m->triangles[i].normal.z) << i;
    }
  }
}

TEST(MeshAdjacency, EdgesEndsAndTriangles) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  AddTri(m.get(), {0, 0, 0}, {1, 1, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  MeshTriangle_t* t0 = &m->triangles[0];
  MeshEdge_t* diagonal = t0->e2;  // (0,0)-(1,1)
  MeshEdge_t* found = nullptr;
  // The ends are passed in reverse, so the lookup must not depend on an edge's direction. The
  // second call gives it three candidate edges to choose from.
  ASSERT_EQ(MeshEdgeBetween(diagonal->end1, diagonal->end0, nullptr, &found), ERR_OK);
  EXPECT_EQ(found, diagonal);
  MeshEdge_t* three[3] = {t0->e0, t0->e1, t0->e2};
  ASSERT_EQ(MeshEdgeBetween(diagonal->end0, diagonal->end1, three, &found), ERR_OK);
  EXPECT_EQ(found, diagonal);
  MeshVertex_t* v = nullptr;
  ASSERT_EQ(MeshEdgesCommonVertex(t0->e0, t0->e1, &v), ERR_OK);
  // e0 runs from (0,0) to (1,0) and e1 continues to (1,1), so they share the end of e0.
  EXPECT_EQ(v, t0->e0->end1);
  ASSERT_EQ(MeshEdgeOtherEnd(t0->e0, t0->e0->end0, &v), ERR_OK);
  EXPECT_EQ(v, t0->e0->end1);
  ASSERT_EQ(MeshEdgeOtherEnd(t0->e0, &m->vertices[5], &v), ERR_OK);
  // A vertex that is not an end of the edge gives null with ERR_OK, so callers must test the
  // pointer and not just the code.
  EXPECT_EQ(v, nullptr);
  MeshTriangle_t* other = nullptr;
  ASSERT_EQ(MeshEdgeOtherTriangle(t0, diagonal, &other), ERR_OK);
  EXPECT_EQ(other, &m->triangles[1]);
  ASSERT_EQ(MeshEdgeOtherTriangle(t0, t0->e0, &other), ERR_OK);  // a border edge
  EXPECT_EQ(other, nullptr);
  // Two cases to keep apart: a border edge succeeds with a null neighbour, while an edge that
  // isn't part of the given triangle is an error.
  EXPECT_EQ(MeshEdgeOtherTriangle(&m->triangles[1], t0->e0, &other), ERR_FAILED);
  EXPECT_EQ(MeshEdgeBetween(nullptr, nullptr, nullptr, &found), ERR_BAD_ARG);
}

TEST(MeshVolume, UnitCubeSphereOpenAndInsideOut) {
  MeshPtr cube = BuiltBox();
  double vol = 0;
  ASSERT_EQ(MeshVolume(cube.get(), &vol), ERR_OK);
  EXPECT_NEAR(vol, 1.0, 1e-12);
  MeshPtr below = BuiltBox({-3, -1, -7}, {-1, 2, -2});  // lifted onto z = 0 first
  ASSERT_EQ(MeshVolume(below.get(), &vol), ERR_OK);
  // The sides are 2, 3 and 5, so the volume is 30. The box lies wholly below z = 0, where a sum of
  // signed prisms over that plane would otherwise come out with the wrong sign.
  EXPECT_NEAR(vol, 30.0, 1e-9);
  MeshPtr sphere = NewMesh(20000);
  AddSphereSoup(sphere.get(), 2, 60, 120);
  ASSERT_EQ(MeshBuildTopology(sphere.get()), ERR_OK);
  ASSERT_EQ(MeshVolume(sphere.get(), &vol), ERR_OK);
  // The exact ball of radius 2 has a volume of 33.51. The flat facets only approximate it, so 1
  // percent, about 0.34, is allowed.
  EXPECT_NEAR(vol, 4.0 / 3 * M_PI * 8, 0.01 * 4.0 / 3 * M_PI * 8);
  MeshPtr open = BuiltBox({0, 0, 0}, {1, 1, 1}, false);
  EXPECT_EQ(MeshVolume(open.get(), &vol), ERR_BAD_ARG);
  MeshPtr inward = BuiltBox({0, 0, 0}, {1, 1, 1}, true, true);
  EXPECT_EQ(MeshVolume(inward.get(), &vol), ERR_FAILED);
  // An inside-out mesh is closed but has a negative volume. It reports failure and stores -1, so
  // the output is not a measure unless the call returned ERR_OK.
  EXPECT_EQ(vol, -1.0);
  EXPECT_EQ(MeshVolume(nullptr, &vol), ERR_EMPTY);
}

TEST(MeshAreas, HeronTetraLargestAndRing) {
  const Vec3_t o{0, 0, 0}, a{3, 0, 0}, b{0, 4, 0}, c{0, 0, 5};
  // Sides 3, 4 and 5 give a half perimeter of 6 and sqrt(6 · 3 · 2 · 1) = 6. With two equal
  // corners the sides are 3, 3 and 0, and the product is exactly 0.
  EXPECT_NEAR(TriAreaHeron(&o, &a, &b), 6.0, 1e-12);
  EXPECT_EQ(TriAreaHeron(&o, &a, &a), 0.0);
  // A sixth of the box spanned by the three edges: 3 · 4 · 5 / 6 = 10.
  EXPECT_NEAR(TetraVolume(&o, &a, &b, &c), 10.0, 1e-12);
  EXPECT_EQ(TetraVolume(&o, &a, &b, &o), 0.0);
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  AddTri(m.get(), {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  AddTri(m.get(), {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  MeshTriangle_t* largest = nullptr;
  ASSERT_EQ(MeshLargestTriangle(m.get(), &largest), ERR_OK);
  EXPECT_EQ(largest, &m->triangles[1]);  // the first of two equal ones
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(MeshTriangle_t*), &ring), ERR_OK);
  for (int i = 0; i < 2; ++i) {
    MeshTriangle_t* t = &m->triangles[i];
    RingAdd(ring, &t);
  }
  double area = 0;
  ASSERT_EQ(MeshRingArea(ring, &area), ERR_OK);
  // The ring holds the first two triangles, of areas 0.5 and 2. It stores just pointers, so
  // RingDestroy is enough and the mesh keeps its triangles.
  EXPECT_NEAR(area, 2.5, 1e-12);
  RingDestroy(&ring);
}

TEST(MeshNearestTriangle, FirstOfTheNearest) {
  MeshPtr m = BuiltBox();
  Vec3_t p;
  MeshTriangle_t* t = nullptr;
  double d = 0;
  // The point lies above the centre of the top face, on the diagonal its two triangles share. Both
  // are exactly 2 away, so the tie has to go to the lower index.
  const Vec3_t q{0.5, 0.5, 3};
  ASSERT_EQ(MeshNearestTriangle(m.get(), &q, &p, &t, &d), ERR_OK);
  EXPECT_DOUBLE_EQ(d, 2.0);
  EXPECT_DOUBLE_EQ(p.z, 1.0);
  EXPECT_EQ(t, &m->triangles[2]);  // the first top triangle
  MeshPtr empty = NewMesh();
  EXPECT_EQ(MeshNearestTriangle(empty.get(), &q, &p, &t, &d), ERR_FAILED);
  // The outputs still held the previous answer. A failed search must reset them, so that an old
  // triangle is not taken for a result.
  EXPECT_EQ(d, DBL_MAX);
  EXPECT_EQ(t, nullptr);
}

TEST(MeshVertexCentroid, MeanOfVisibleVertices) {
  MeshPtr m = BuiltBox({0, 0, 0}, {2, 2, 2});
  Vec3_t c;
  ASSERT_EQ(MeshVertexCentroid(m.get(), &c), ERR_OK);
  EXPECT_DOUBLE_EQ(c.x, 1.0);
  EXPECT_DOUBLE_EQ(c.z, 1.0);
  EXPECT_EQ(MeshVertexCentroid(nullptr, &c), ERR_BAD_ARG);
  // The centroid was 1 from the call before, so the zero shows that the output is cleared even
  // when the mesh is refused.
  EXPECT_EQ(c.x, 0.0);
}

TEST(MeshFindOrAddPoint, WeldsWithinAMicron) {
  // The array has spare room because the function appends in place and is told the count but not
  // the capacity. Leaving space for one more point is up to the caller.
  Vec3_t points[4] = {{1, 2, 3}};
  int32_t count = 1;
  Vec3_t* out = nullptr;
  // The two points lie 0.5 and 2 millionths from the stored one, on either side of the welding
  // distance. The near one returns the stored point and leaves the count alone.
  const Vec3_t near{1 + 5e-7, 2, 3}, far{1 + 2e-6, 2, 3};
  ASSERT_EQ(MeshFindOrAddPoint(points, &count, &near, &out), ERR_OK);
  EXPECT_EQ(out, &points[0]);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(MeshFindOrAddPoint(points, &count, &far, &out), ERR_OK);
  EXPECT_EQ(out, &points[1]);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(MeshFindOrAddPoint(nullptr, &count, &far, &out), ERR_EMPTY);
}

int32_t CountFacetsOf(const std::string& text) {
  FILE* f = tmpfile();
  if (f == nullptr) return -1;
  // Written by length and not as a C string, so texts with zero bytes reach the file whole. The
  // rewind is needed before the same stream can be read.
  fwrite(text.data(), 1, text.size(), f);
  rewind(f);
  int32_t count = -1;
  MeshStlCountFacets(f, &count);
  fclose(f);
  return count;
}

// Whole words count, in all lower or all upper case: "Outer" and "outer1" don't, and neither do
// "facet" or "loop". White space of any kind and the end of the file both close a word. The binary
// case gives its length, 12, because its leading zero byte would otherwise end the string at once.
TEST(MeshStlCountFacets, CountsOuterWordsOfAnyInput) {
  const struct {
    const char* name;
    std::string text;
    int32_t count;
  } cases[] = {
      {"two facets", "solid a\n facet normal 0 0 1\n  outer loop\n endloop\n facet\n  OUTER LOOP\nendsolid\n", 2},
      {"other spellings and longer words", "Outer outer1 OUTERS outerouter xouter\n", 0},
      {"no final newline", "outer loop outer", 2},
      {"tabs and carriage returns", "\touter\r\nOUTER\t", 2},
      {"binary garbage", std::string("\x00\xff\x80 outer \x01\x02", 12), 1},
      {"a word of 100,000 characters", std::string(100000, 'o') + " outer", 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CountFacetsOf(c.text), c.count) << c.name;
  int32_t count = -1;
  // A null file is treated like an empty one: it succeeds, and the count is overwritten with 0.
  EXPECT_EQ(MeshStlCountFacets(nullptr, &count), ERR_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace
