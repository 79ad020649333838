// Mesh display through a recording set of display hooks: triangle sides,
// border edges, hidden meshes, the walkers and picking.
#include "display/meshdisplay.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/mesh_fixtures.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/MeshFlatAreas.h"
#include "display/displayGl.h"
#include "trace/displayHooks.h"

using namespace meshtest;

namespace {

struct Segment {
  int colour;
  Vec3_t a, b;
};

class Recorder : public CDisplayHooks {
 public:
  std::vector<Segment> lines;
  void Line(const double* from, const double* to) override { lines.push_back({-100, P(from), P(to)}); }
  void LineColored(int colour, const double* from, const double* to) override {
    lines.push_back({colour, P(from), P(to)});
  }

 private:
  static Vec3_t P(const double* p) { return Vec3_t{p[0], p[1], p[2]}; }
};

class MeshDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { DisplayHooksSet(&recorder); }
  void TearDown() override { DisplayHooksResetForTests(); }
  Recorder recorder;
};

TEST_F(MeshDisplayTest, EdgesDrawThreeSidesPerVisibleTriangle) {
  MeshPtr box = BuiltBox();
  ASSERT_EQ(MeshDisplayEdges(box.get()), ERR_OK);
  EXPECT_EQ(recorder.lines.size(), 36u);
  for (const Segment& s : recorder.lines) {
    const double len = std::sqrt((s.a.x - s.b.x) * (s.a.x - s.b.x) + (s.a.y - s.b.y) * (s.a.y - s.b.y) +
                                 (s.a.z - s.b.z) * (s.a.z - s.b.z));
    EXPECT_TRUE(std::fabs(len - 1) < 1e-9 || std::fabs(len - std::sqrt(2.0)) < 1e-9) << len;
  }
}

TEST_F(MeshDisplayTest, AllHiddenMeshDrawsNothing) {
  MeshPtr box = BuiltBox();
  for (int32_t i = 0; i < box->triangleCount; ++i) box->triangles[i].flags |= MESH_F_HIDDEN;
  EXPECT_EQ(MeshDisplayEdges(box.get()), ERR_OK);
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(MeshDisplayEdges(nullptr), ERR_EMPTY);
  EXPECT_EQ(MeshDisplayBorderEdges(1, nullptr), ERR_EMPTY);
}

TEST_F(MeshDisplayTest, TriangleWithTwoDistinctCornersDrawsOneSide) {
  MeshPtr m = NewMesh();
  // The third corner welded onto the first: two distinct corners.
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 0, 0});
  ASSERT_EQ(MeshWeldVerticesExact(m.get()), ERR_OK);
  MeshVertex_t* c[3];
  int32_t count = 0;
  ASSERT_EQ(MeshTriangleCorners(&m->triangles[0], c, &count), ERR_OK);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(MeshDisplayEdges(m.get()), ERR_OK);
  ASSERT_EQ(recorder.lines.size(), 1u);
}

TEST_F(MeshDisplayTest, BorderEdgesOfAnOpenBoxInTheirColour) {
  MeshPtr open = BuiltBox({0, 0, 0}, {1, 1, 1}, false);
  ASSERT_EQ(MeshDisplayBorderEdges(3, open.get()), ERR_OK);
  ASSERT_EQ(recorder.lines.size(), 4u);
  for (const Segment& s : recorder.lines) {
    EXPECT_EQ(s.colour, 3);
    EXPECT_NEAR(s.a.z, 1.0, 1e-9);
    EXPECT_NEAR(s.b.z, 1.0, 1e-9);
  }
  recorder.lines.clear();
  MeshPtr closed = BuiltBox();
  ASSERT_EQ(MeshDisplayBorderEdges(3, closed.get()), ERR_OK);
  EXPECT_TRUE(recorder.lines.empty());
}

TEST_F(MeshDisplayTest, NormalCheckDrawsNothingForAConsistentBox) {
  // Every sharp edge of a built box is held by both its triangles.
  MeshPtr box = BuiltBox();
  testing::internal::CaptureStdout();
  MeshDisplayNormalCheck(box.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(recorder.lines.empty());
  // A normal of the wrong length is reported.
  box->triangles[0].normal = Vec3_t{0, 0, -2};
  testing::internal::CaptureStdout();
  MeshDisplayNormalCheck(box.get());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Ha"), std::string::npos);
  MeshDisplayNormalCheck(nullptr);
}

// OpenGL calls as seen through a table of entry points: the vertices given
// and the number of point-size changes.
struct GlCalls {
  std::vector<Vec3_t> vertices;
  int pointSizes = 0;
};
GlCalls* gGl = nullptr;

const DisplayGlTable_t kGlRecording = {
    [](unsigned int) {},
    [] {},
    [](const double* v) { gGl->vertices.push_back(Vec3_t{v[0], v[1], v[2]}); },
    [](float, float, float) {},
    [](float, float, float) {},
    [](const double*) {},
    [](float, float, float) {},
    [](double, double, double) {},
    [](double, double, double, double) {},
    [](unsigned char, unsigned char, unsigned char) {},
    [](float) { ++gGl->pointSizes; },
    [](float) {},
    [](unsigned int name, float* v) {
      v[0] = 1.0f;
      if (name == GL_POINT_SIZE_RANGE) v[1] = 8.0f;
    },
    [](unsigned int, int* v) { v[0] = 0; },
    [](double, double, double) {},
    [](int, int, int, int) {},
    [](unsigned int, int) {},
    [](float, float) {},
    [](int, int, unsigned int, unsigned int, const void*) {},
    [](float, float, float, float) {},
    [](float, float) {},
    [](unsigned int, int, unsigned int, float*) {},
    [](unsigned int) {},
    [] {},
    [](const double*) {},
    [] {},
};

class MeshDisplayGlTest : public MeshDisplayTest {
 protected:
  void SetUp() override {
    MeshDisplayTest::SetUp();
    gGl = &gl;
    DisplayGlResetForTests();
    DisplayGlSetTable(&kGlRecording);
  }
  void TearDown() override {
    DisplayGlResetForTests();
    gGl = nullptr;
    MeshDisplayTest::TearDown();
  }
  GlCalls gl;
};

// Two triangles over the edge from (0,0,0) to (1,0,0), the second turned
// about it by the angle.
MeshPtr Hinge(double degrees) {
  MeshPtr m = NewMesh();
  const double a = degrees * M_PI / 180;
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0.5, 1, 0});
  AddTri(m.get(), {1, 0, 0}, {0, 0, 0}, {0.5, -std::cos(a), std::sin(a)});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

TEST_F(MeshDisplayGlTest, CreaseAtFortyDegreesIsDrawnAtThirtyNot) {
  const struct {
    double degrees;
    size_t creases;
  } cases[] = {{40, 1}, {30, 0}};
  for (const auto& c : cases) {
    recorder.lines.clear();
    gl.vertices.clear();
    MeshPtr m = Hinge(c.degrees);
    ASSERT_EQ(MeshDisplayCreaseEdges(m.get()), ERR_OK);
    ASSERT_EQ(recorder.lines.size(), c.creases) << c.degrees;
    if (c.creases == 1) {
      EXPECT_NEAR(recorder.lines[0].a.y, 0.0, 1e-9);
      EXPECT_NEAR(recorder.lines[0].b.y, 0.0, 1e-9);
    }
    // Every edge lacking a triangle goes to OpenGL, two vertices each: the
    // four border edges and any edge the topology build left bare (hidden
    // ones are drawn too).
    size_t bare = 0, visibleBare = 0;
    for (int32_t i = 0; i < m->edgeCount; ++i) {
      const MeshEdge_t& e = m->edges[i];
      if (e.t0 != nullptr && e.t1 != nullptr) continue;
      ++bare;
      if (!(e.flags & MESH_F_HIDDEN)) ++visibleBare;
    }
    EXPECT_EQ(visibleBare, 4u);
    EXPECT_EQ(gl.vertices.size(), 2 * bare) << c.degrees;
  }
  EXPECT_EQ(MeshDisplayCreaseEdges(nullptr), ERR_EMPTY);
}

TEST_F(MeshDisplayGlTest, SilhouetteOfAnOpenBoxIsItsRimAndTopEdges) {
  // Without its top, the box's rim is a border; the convex bottom edges
  // between the floor (facing down) and the sides are not between an upward
  // and a steep face, so they stay out.
  MeshPtr open = BuiltBox({0, 0, 0}, {1, 1, 1}, false);
  ASSERT_EQ(MeshDisplaySilhouetteEdges(open.get()), ERR_OK);
  EXPECT_EQ(gl.vertices.size(), 8u);
  for (const Vec3_t& v : gl.vertices) EXPECT_NEAR(v.z, 1.0, 1e-9);
  gl.vertices.clear();
  // A closed box: the top's rim lies between the upward top and the sides.
  MeshPtr closed = BuiltBox();
  ASSERT_EQ(MeshDisplaySilhouetteEdges(closed.get()), ERR_OK);
  EXPECT_EQ(gl.vertices.size(), 8u);
  for (const Vec3_t& v : gl.vertices) EXPECT_NEAR(v.z, 1.0, 1e-9);
}

TEST_F(MeshDisplayGlTest, HitVerticesAreDrawnAsEnlargedPoints) {
  MeshPtr box = BuiltBox();
  Array_t* hits = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(GridHit_t), 4, 4, &hits), ERR_OK);
  GridHit_t h{0, MESH_GRID_VERTICES, &box->vertices[0]};
  ArrayAdd(&h, hits);
  GridHit_t other{0, 0x2, &box->edges[0]};
  ArrayAdd(&other, hits);
  MeshDisplayHitVertices(hits);
  ASSERT_EQ(gl.vertices.size(), 1u);
  EXPECT_EQ(gl.vertices[0].x, box->vertices[0].x);
  EXPECT_GT(gl.pointSizes, 0);
  MeshDisplayHitVertices(nullptr);
  ArrayFree(hits);
}

std::vector<std::pair<const MeshVertex_t*, const MeshVertex_t*>> gEdges;
std::vector<Vec3_t> gNormals;
int gTriangles = 0;

TEST(MeshWalkers, VisitVisibleElements) {
  MeshPtr box = BuiltBox();
  gEdges.clear();
  MeshForEachEdge(box.get(), [](const MeshVertex_t* a, const MeshVertex_t* b) { gEdges.push_back({a, b}); });
  EXPECT_EQ(static_cast<int32_t>(gEdges.size()), VisibleCount(box->edges, box->edgeCount));
  gEdges.clear();
  MeshForEachFeatureEdge(box.get(), [](const MeshVertex_t* a, const MeshVertex_t* b) { gEdges.push_back({a, b}); });
  // The twelve sides of the cube; the face diagonals are flat.
  EXPECT_EQ(gEdges.size(), 12u);
  gTriangles = 0;
  box->triangles[0].flags |= MESH_F_HIDDEN;
  MeshForEachTriangle(box.get(), [](const MeshVertex_t*, const MeshVertex_t*, const MeshVertex_t*, const Vec3_t*) {
    ++gTriangles;
  });
  EXPECT_EQ(gTriangles, 11);
  MeshForEachTriangle(nullptr, nullptr);
}

TEST(MeshWalkers, SmoothNormalsOfAFlatMeshAreTheTriangleNormals) {
  MeshPtr m = NewMesh();
  for (int i = 0; i < 3; ++i) AddQuad(m.get(), {double(i), 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  gNormals.clear();
  MeshForEachTriangleSmooth(m.get(), [](const MeshVertex_t*, const Vec3_t* n0, const MeshVertex_t*, const Vec3_t* n1,
                                        const MeshVertex_t*, const Vec3_t* n2) {
    gNormals.push_back(*n0);
    gNormals.push_back(*n1);
    gNormals.push_back(*n2);
  });
  ASSERT_EQ(gNormals.size(), 18u);
  for (const Vec3_t& n : gNormals) {
    EXPECT_NEAR(n.x, 0, 1e-9);
    EXPECT_NEAR(n.y, 0, 1e-9);
    EXPECT_NEAR(n.z, 1, 1e-9);
  }
}

TEST(MeshPick, FeatureEndAndVertexWithScreenPositionsLeftAlone) {
  // The screen projection of this system leaves positions at (0, 0), so the
  // first feature end or vertex wins.
  MeshPtr box = BuiltBox();
  MeshEdge_t* edge = nullptr;
  MeshVertex_t* vertex = nullptr;
  MeshPickEdgeEnd(box.get(), 0, 0, &edge, &vertex);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(vertex, edge->end0);
  Vec3_t out{-7, -7, -7};
  MeshPickVertex(box.get(), 5, 5, &out);
  EXPECT_NE(out.x, -7);
  Vec3_t far{-7, -7, -7};
  MeshPickVertex(box.get(), 20000, 0, &far);
  EXPECT_EQ(far.x, -7);
  MeshPtr flat = NewMesh();
  AddQuad(flat.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(flat.get()), ERR_OK);
  for (int32_t i = 0; i < flat->edgeCount; ++i) flat->edges[i].flags |= MESH_F_HIDDEN;
  MeshPickEdgeEnd(flat.get(), 0, 0, &edge, &vertex);
  EXPECT_EQ(edge, nullptr);
  EXPECT_EQ(vertex, nullptr);
}

}  // namespace
