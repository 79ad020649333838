// Walks along feature edges: the rim of a box as a level chain and as the
// feature line through one of its edges, and the shorter of two paths round
// a flat pentagon.
#include "mesh/MeshFeatureWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/mesh_fixtures.h"
#include "trace/traceMeasure.h"

using namespace meshtest;

namespace {

// Walks along feature edges of small meshes and compares the resulting traces with lengths and
// point counts known from the geometry. Start vertices and edges are found by position, the walk
// returns a trace that the test must destroy, and the trace is then measured or stepped through as
// a ring. A closed trace repeats its first point at the end, so a rectangle counts five. The walks
// on a box and on the pentagon are followed by a check that no vertex mark is left, since a
// leftover mark could disturb the next walk.
MeshVertex_t* VertexAt(Mesh_t* m, double x, double y, double z) {
  for (int32_t i = 0; i < m->vertexCount; ++i) {
    MeshVertex_t* v = &m->vertices[i];
    if (!(v->flags & MESH_F_HIDDEN) && std::fabs(v->x - x) < 1e-9 && std::fabs(v->y - y) < 1e-9 &&
        std::fabs(v->z - z) < 1e-9) {
      return v;
    }
  }
  return nullptr;
}

// Matches vertices by address and in either order, because the direction an edge is stored in
// depends on which triangle created it.
MeshEdge_t* EdgeBetween(Mesh_t* m, const MeshVertex_t* a, const MeshVertex_t* b) {
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    MeshEdge_t* e = &m->edges[i];
    if (!(e->flags & MESH_F_HIDDEN) && ((e->end0 == a && e->end1 == b) || (e->end0 == b && e->end1 == a))) return e;
  }
  return nullptr;
}

void ExpectNoVertexMarks(const Mesh_t* m) {
  for (int32_t i = 0; i < m->vertexCount; ++i) EXPECT_FALSE(m->vertices[i].flags & MESH_F_MARK);
}

TEST(MeshWalkFeatureChain, FollowsTheLevelRimBackToItsStart) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 1});
  MeshVertex_t* corner = VertexAt(box.get(), 0, 0, 1);
  ASSERT_NE(corner, nullptr);
  Trace_t* out = nullptr;
  // Start and end are the same corner, so the walk has to go once round the rim and not stop at
  // once: 2 + 1 + 2 + 1 gives the length of 6.
  ASSERT_EQ(MeshWalkFeatureChain(box.get(), corner, nullptr, corner, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RingCount(out), 5);
  EXPECT_TRUE(TraceIsClosed(out));
  double length = 0;
  ASSERT_EQ(TraceLength(out, &length), ERR_OK);
  EXPECT_NEAR(length, 6.0, 1e-9);
  ExpectNoVertexMarks(box.get());
  RingDestroy(&out);
  EXPECT_EQ(MeshWalkFeatureChain(nullptr, corner, nullptr, corner, &out), ERR_BAD_ARG);
}

TEST(MeshWalkFeatureLine, RimEdgeGivesTheClosedRim) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 1});
  MeshEdge_t* edge = EdgeBetween(box.get(), VertexAt(box.get(), 0, 0, 1), VertexAt(box.get(), 2, 0, 1));
  ASSERT_NE(edge, nullptr);
  Trace_t* out = nullptr;
  ASSERT_EQ(MeshWalkFeatureLine(box.get(), edge, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RingCount(out), 5);
  EXPECT_TRUE(TraceIsClosed(out));
  // The nodes form a circle without a null end, so the loop stops on returning to the first node.
  // The height check shows that the walk did not turn down a vertical edge, although those are
  // features too and meet the rim at each corner.
  for (const RingNode_t* n = out->nodes;;) {
    EXPECT_NEAR(TraceNodeVertex(n)->z, 1.0, 1e-12);
    n = RingNodeNext(n);
    if (n == out->nodes) break;
  }
  ExpectNoVertexMarks(box.get());
  RingDestroy(&out);
}

TEST(MeshWalkFeatureLine, OpenStripBorderIsWalkedBothWays) {
  // Three unit squares in a row: starting from the middle of the long
  // border, the line runs round the whole outline.
  MeshPtr m = NewMesh();
  for (int i = 0; i < 3; ++i) AddQuad(m.get(), {double(i), 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // The edge from x = 1 to x = 2 has more border at both ends. The outline of the 3 by 1 strip is
  // 2 * (3 + 1) = 8, which also shows that the inner edges between the squares are not followed.
  MeshEdge_t* edge = EdgeBetween(m.get(), VertexAt(m.get(), 1, 0, 0), VertexAt(m.get(), 2, 0, 0));
  ASSERT_NE(edge, nullptr);
  Trace_t* out = nullptr;
  ASSERT_EQ(MeshWalkFeatureLine(m.get(), edge, &out), ERR_OK);
  double length = 0;
  ASSERT_EQ(TraceLength(out, &length), ERR_OK);
  EXPECT_NEAR(length, 8.0, 1e-9);
  RingDestroy(&out);
}

TEST(MeshWalkFeaturePath, ShorterWayRoundAPentagon) {
  MeshPtr m = NewMesh();
  const Vec3_t A{0, 0, 0}, B{1, 0, 0}, C{1, 1, 0}, D{0.5, 2, 0}, E{0, 1, 0};
  AddTri(m.get(), A, B, C);
  AddTri(m.get(), A, C, D);
  AddTri(m.get(), A, D, E);
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  MeshVertex_t* a = VertexAt(m.get(), 0, 0, 0);
  MeshVertex_t* b = VertexAt(m.get(), 1, 0, 0);
  MeshVertex_t* c = VertexAt(m.get(), 1, 1, 0);
  MeshEdge_t* ab = EdgeBetween(m.get(), a, b);
  MeshEdge_t* bc = EdgeBetween(m.get(), b, c);
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(bc, nullptr);
  Trace_t* out = nullptr;
  // By way of B the path is 1 + 1 = 2. By way of E and D it is 1 + 1.118 + 1.118, about 3.24. The
  // straight diagonal from A to C would be only 1.41, but it lies inside the flat pentagon and is
  // no feature.
  ASSERT_EQ(MeshWalkFeaturePath(m.get(), ab, a, bc, c, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  double length = 0;
  ASSERT_EQ(TraceLength(out, &length), ERR_OK);
  EXPECT_NEAR(length, 2.0, 1e-9);
  EXPECT_NEAR(TraceLastVertex(out)->x, 1.0, 1e-12);
  EXPECT_NEAR(TraceLastVertex(out)->y, 1.0, 1e-12);
  ExpectNoVertexMarks(m.get());
  RingDestroy(&out);
  // The same edge and vertex: nothing.
  Trace_t* none = nullptr;
  // Start and goal coincide, which counts as success with no trace, so callers have to test the
  // pointer as well as the return code.
  ASSERT_EQ(MeshWalkFeaturePath(m.get(), ab, a, ab, a, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
