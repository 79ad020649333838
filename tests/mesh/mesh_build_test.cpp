// Mesh builders, plane splits and border loops: a square from a ring of its
// triangles, appending with and without reversal, a cube split by its
// mid-plane, triangle outlines and the border loops of closed and open
// meshes.
#include "mesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/ring.h"
#include "mesh/MeshMeasure.h"
#include "tests/support/mesh_area.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// A built flat square of two triangles in z = 0.
MeshPtr BuiltSquare() {
  MeshPtr m = NewMesh();
  // The six corners of the two triangles are only joined by the topology build below: four
  // vertices and five edges remain, the diagonal being shared.
  AddQuad(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // A fatal ASSERT needs a function returning void, so a helper that returns the mesh can only use
  // EXPECT here.
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

TEST(MeshFromTriangleRing, SquareFromItsTwoTriangles) {
  MeshPtr sq = BuiltSquare();
  Ring_t* ring = nullptr;
  // The ring holds pointers, not triangles, so its element size is that of a pointer and RingAdd
  // is given the address of the pointer.
  ASSERT_EQ(RingCreate(sizeof(MeshTriangle_t*), &ring), ERR_OK);
  for (int32_t i = 0; i < sq->triangleCount; ++i) {
    MeshTriangle_t* t = &sq->triangles[i];
    if (!(t->flags & MESH_F_HIDDEN)) RingAdd(ring, &t);
  }
  Mesh_t* out = nullptr;
  ASSERT_EQ(MeshFromTriangleRing(sq.get(), ring, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  MeshPtr owned(out);
  EXPECT_EQ(std::u16string(out->name), u"VerticalMesh");
  // Shared corners and the shared diagonal must be found again in the new mesh: 4 vertices, not 6,
  // and 4 sides + 1 diagonal = 5 edges, not 6.
  EXPECT_EQ(VisibleCount(out->vertices, out->vertexCount), 4);
  EXPECT_EQ(VisibleCount(out->edges, out->edgeCount), 5);
  EXPECT_EQ(VisibleCount(out->triangles, out->triangleCount), 2);
  // A non-null start value shows that the call itself writes null. It is no real address and must
  // not be dereferenced or handed to a MeshPtr.
  Mesh_t* none = reinterpret_cast<Mesh_t*>(1);
  // A missing ring counts as nothing to build and succeeds with a null result, while a missing
  // source mesh is an error.
  EXPECT_EQ(MeshFromTriangleRing(sq.get(), nullptr, &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(MeshFromTriangleRing(nullptr, ring, &none), ERR_BAD_ARG);
  RingDestroy(&ring);
}

TEST(MeshAppendMesh, CopiesVisibleTrianglesAndReversesOnRequest) {
  MeshPtr box = BuiltBox();
  for (int reverse = 0; reverse < 2; ++reverse) {
    MeshPtr target = NewMesh();
    ASSERT_EQ(MeshAppendMesh(box.get(), target.get(), reverse), ERR_OK);
    // Six faces of two triangles give 12, the box has 8 corners, and the unit cube's surface is 6.
    // Reversal must change none of these.
    EXPECT_EQ(VisibleCount(target->triangles, target->triangleCount), 12);
    EXPECT_EQ(VisibleCount(target->vertices, target->vertexCount), 8);
    EXPECT_NEAR(VisibleArea(target.get()), 6.0, 1e-9);
    // Triangle i of the target comes from the i-th visible triangle of the box.
    int32_t k = 0;
    // The normals are compared pairwise, so both meshes are walked together. Hidden triangles are
    // skipped on each side separately, since they need not sit at the same indices.
    for (int32_t i = 0; i < box->triangleCount; ++i) {
      const MeshTriangle_t& s = box->triangles[i];
      if (s.flags & MESH_F_HIDDEN) continue;
      while (target->triangles[k].flags & MESH_F_HIDDEN) ++k;
      const Vec3_t& n = target->triangles[k].normal;
      // For unit normals the dot product is the cosine of the angle between them: 1 when the
      // direction is kept, -1 when the copy is turned over.
      const double dot = n.x * s.normal.x + n.y * s.normal.y + n.z * s.normal.z;
      EXPECT_NEAR(dot, reverse ? -1.0 : 1.0, 1e-9) << "triangle " << i;
      ++k;
    }
  }
  // The arguments are treated differently: a null target is an error, but a null source succeeds
  // and leaves the target empty.
  EXPECT_EQ(MeshAppendMesh(box.get(), nullptr, 0), ERR_BAD_ARG);
  MeshPtr target = NewMesh();
  EXPECT_EQ(MeshAppendMesh(nullptr, target.get(), 0), ERR_OK);
  EXPECT_EQ(target->triangleCount, 0);
}

TEST(MeshAppendMesh, MeshAppendedToItselfDoublesItsTriangles) {
  MeshPtr sq = BuiltSquare();
  // Source and target are the same arrays here, which grow while being read. The area must go from
  // 1 to exactly 2: the originals are copied once, and their copies are not copied again.
  ASSERT_EQ(MeshAppendMesh(sq.get(), sq.get(), 0), ERR_OK);
  EXPECT_NEAR(VisibleArea(sq.get()), 2.0, 1e-9);
}

TEST(MeshTriangleOutline, ClosedTraceOfFourPoints) {
  MeshPtr sq = BuiltSquare();
  Trace_t* t = nullptr;
  ASSERT_EQ(MeshTriangleOutline(&sq->triangles[0], &t), ERR_OK);
  // Three corners plus the first one repeated at the end, which is what makes the trace closed.
  ASSERT_EQ(RingCount(t), 4);
  EXPECT_TRUE(TraceIsClosed(t));
  MeshVertex_t* v[3];
  ASSERT_EQ(MeshTriangleVertices(&sq->triangles[0], v), ERR_OK);
  EXPECT_EQ(TraceFirstVertex(t)->x, v[0]->x);
  EXPECT_EQ(TraceFirstVertex(t)->y, v[0]->y);
  RingDestroy(&t);
  EXPECT_EQ(MeshTriangleOutline(nullptr, &t), ERR_BAD_ARG);
}

TEST(MeshSplitByPlane, CubeSplitByItsMidPlane) {
  MeshPtr cube = BuiltBox();
  // The plane is z = 0.5 with its normal pointing up, so the left mesh is the part behind the
  // normal (z from 0 to 0.5) and the right mesh the part in front of it.
  const Vec3_t point{0.5, 0.5, 0.5}, normal{0, 0, 1};
  Mesh_t* left = nullptr;
  Mesh_t* right = nullptr;
  ASSERT_EQ(MeshSplitByPlane(cube.get(), &point, &normal, &left, &right), ERR_OK);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  MeshPtr l(left), r(right);
  EXPECT_EQ(std::u16string(left->name), u"Left mesh");
  EXPECT_EQ(std::u16string(right->name), u"Right mesh");
  const struct {
    const Mesh_t* m;
    double lo, hi;
  } sides[] = {{left, 0.0, 0.5}, {right, 0.5, 1.0}};
  for (const auto& s : sides) {
    for (int32_t i = 0; i < s.m->vertexCount; ++i) {
      if (s.m->vertices[i].flags & MESH_F_HIDDEN) continue;
      EXPECT_GE(s.m->vertices[i].z, s.lo - 1e-7);
      EXPECT_LE(s.m->vertices[i].z, s.hi + 1e-7);
    }
    // Half of the box's surface without the cut: one face and four half sides.
    EXPECT_NEAR(VisibleArea(s.m), 3.0, 1e-6);
  }
}

TEST(MeshSplitByPlane, ObliquePlaneKeepsTheAreaOfASphere) {
  MeshPtr sphere = NewMesh(2000);
  AddSphereSoup(sphere.get(), 2.0, 12, 18);
  ASSERT_EQ(MeshBuildTopology(sphere.get()), ERR_OK);
  // The reference is the area of the faceted mesh itself, not that of an ideal sphere, so the
  // comparison measures only what the split changes.
  const double whole = VisibleArea(sphere.get());
  // The normal is not of unit length (about 2.29), so the split has to accept any non-zero length.
  const Vec3_t point{0.3, -0.2, 0.1}, normal{1, 2, -0.5};
  Mesh_t* left = nullptr;
  Mesh_t* right = nullptr;
  ASSERT_EQ(MeshSplitByPlane(sphere.get(), &point, &normal, &left, &right), ERR_OK);
  MeshPtr l(left), r(right);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  // Corners are stored in single precision.
  EXPECT_NEAR(VisibleArea(left) + VisibleArea(right), whole, 1e-4 * whole);
  const struct {
    const Mesh_t* m;
    double sign;
  } sides[] = {{left, -1}, {right, 1}};
  for (const auto& s : sides) {
    for (int32_t i = 0; i < s.m->vertexCount; ++i) {
      const MeshVertex_t& v = s.m->vertices[i];
      if (v.flags & MESH_F_HIDDEN) continue;
      // This is the distance to the plane times the normal's length. Left vertices must give d <=
      // 0 and right ones d >= 0; multiplying by the side's sign turns both into one test, with
      // 1e-5 allowed for rounding.
      const double d = (v.x - point.x) * normal.x + (v.y - point.y) * normal.y + (v.z - point.z) * normal.z;
      EXPECT_GE(s.sign * d, -1e-5);
    }
  }
}

TEST(MeshSplitByPlane, TriangleInThePlaneGoesToNeither) {
  MeshPtr sq = BuiltSquare();
  const Vec3_t point{0, 0, 0}, normal{0, 0, 1};
  // Both results start as non-null dummies, so the null checks below prove that the split
  // overwrote them.
  Mesh_t* left = reinterpret_cast<Mesh_t*>(1);
  Mesh_t* right = reinterpret_cast<Mesh_t*>(1);
  ASSERT_EQ(MeshSplitByPlane(sq.get(), &point, &normal, &left, &right), ERR_OK);
  EXPECT_EQ(left, nullptr);
  EXPECT_EQ(right, nullptr);
  // A zero normal gives the plane no direction and is refused, even though the pointer to it is
  // valid.
  const Vec3_t zero{0, 0, 0};
  EXPECT_EQ(MeshSplitByPlane(sq.get(), &point, &zero, &left, &right), ERR_BAD_ARG);
  EXPECT_EQ(MeshSplitByPlane(nullptr, &point, &normal, &left, &right), ERR_BAD_ARG);
}

TEST(MeshSplitByPlane, TriangleTouchingThePlaneStaysWhole) {
  // A box whose bottom lies in the plane: every side triangle touches the
  // plane along an edge or at a corner and belongs wholly to the upper side.
  MeshPtr cube = BuiltBox();
  const Vec3_t point{0, 0, 0}, normal{0, 0, 1};
  Mesh_t* left = nullptr;
  Mesh_t* right = nullptr;
  ASSERT_EQ(MeshSplitByPlane(cube.get(), &point, &normal, &left, &right), ERR_OK);
  MeshPtr l(left), r(right);
  EXPECT_EQ(left, nullptr);
  ASSERT_NE(right, nullptr);
  // The full surface of 6 less the bottom face of 1, which lies in the plane and so goes to
  // neither side.
  EXPECT_NEAR(VisibleArea(right), 5.0, 1e-6);
}

int32_t ListCount(const TraceListNode_t* list) { return BsListCount(list); }

TEST(MeshBorderLoops, ClosedMeshHasNone) {
  MeshPtr box = BuiltBox();
  TraceListNode_t* edges = nullptr;
  TraceListNode_t* points = nullptr;
  ASSERT_EQ(MeshBorderLoops(box.get(), &edges, &points), ERR_OK);
  EXPECT_EQ(edges, nullptr);
  EXPECT_EQ(points, nullptr);
}

TEST(MeshBorderLoops, SquareHasOneLoopOfFourEdges) {
  MeshPtr sq = BuiltSquare();
  TraceListNode_t* edges = nullptr;
  TraceListNode_t* points = nullptr;
  ASSERT_EQ(MeshBorderLoops(sq.get(), &edges, &points), ERR_OK);
  ASSERT_EQ(ListCount(edges), 1);
  ASSERT_EQ(ListCount(points), 1);
  // The diagonal has a triangle on both sides and is no border, which leaves the four sides. The
  // point trace has one entry more because it ends on its starting vertex.
  EXPECT_EQ(RingCount(edges->trace), 4);
  EXPECT_EQ(RingCount(points->trace), 5);
  EXPECT_TRUE(TraceIsClosed(points->trace));
  // Consecutive edges of the loop share a vertex; every loop edge is marked.
  for (int k = 0; k < 4; ++k) {
    MeshEdge_t* a = nullptr;
    MeshEdge_t* b = nullptr;
    // RingDataAt gives the address of the stored element, here itself a pointer, so the edge
    // pointer is copied out of it. The modulo wraps the last pair round: k = 3 compares edge 3
    // with edge 0.
    memcpy(&a, RingDataAt(edges->trace, k), sizeof(a));
    memcpy(&b, RingDataAt(edges->trace, (k + 1) % 4), sizeof(b));
    // An edge may run either way along the loop, so all four pairings of ends are allowed.
    EXPECT_TRUE(a->end0 == b->end0 || a->end0 == b->end1 || a->end1 == b->end0 || a->end1 == b->end1);
    EXPECT_TRUE(a->flags & MESH_F_MARK);
  }
  TraceFreeList(&edges);
  TraceFreeList(&points);
}

TEST(MeshBorderLoops, OpenBoxHasTheRimOfItsMissingTop) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 1}, false);
  TraceListNode_t* edges = nullptr;
  TraceListNode_t* points = nullptr;
  ASSERT_EQ(MeshBorderLoops(box.get(), &edges, &points), ERR_OK);
  ASSERT_EQ(ListCount(points), 1);
  EXPECT_EQ(RingCount(edges->trace), 4);
  // The nodes form a circle without a null end. The test comes after the step, so the first node
  // is checked once and the walk stops on returning to it.
  for (const RingNode_t* n = points->trace->nodes;;) {
    EXPECT_NEAR(TraceNodeVertex(n)->z, 1.0, 1e-9);
    n = RingNodeNext(n);
    if (n == points->trace->nodes) break;
  }
  TraceFreeList(&edges);
  TraceFreeList(&points);
  EXPECT_EQ(MeshBorderLoops(nullptr, &edges, &points), ERR_BAD_ARG);
}

TEST(MeshBorderNeighbours, BorderEdgesAtAnEnd) {
  MeshPtr sq = BuiltSquare();
  MeshEdge_t* border = nullptr;
  for (int32_t i = 0; i < sq->edgeCount && border == nullptr; ++i) {
    MeshEdge_t* e = &sq->edges[i];
    // A border edge has a triangle on one side only, so one of its two slots is null. The loop
    // stops at the first such edge.
    if (!(e->flags & MESH_F_HIDDEN) && (e->t0 == nullptr || e->t1 == nullptr)) border = e;
  }
  ASSERT_NE(border, nullptr);
  Ring_t* edges = nullptr;
  Ring_t* ends = nullptr;
  ASSERT_EQ(RingCreate(sizeof(MeshEdge_t*), &edges), ERR_OK);
  // This ring runs parallel to the edge ring: entry i tells which end of edge i touches the shared
  // vertex.
  ASSERT_EQ(RingCreate(sizeof(int32_t), &ends), ERR_OK);
  for (int32_t end = 0; end < 2; ++end) {
    // Both rings are reused, so they are emptied to make the count below speak of this end alone.
    RingClear(edges);
    RingClear(ends);
    ASSERT_EQ(MeshBorderNeighbours(border, end, edges, ends), ERR_OK);
    // Two border edges meet at each corner of the square, so one remains besides the edge asked
    // about. A diagonal ending there is not counted.
    ASSERT_EQ(RingCount(edges), 1) << "end " << end;
    MeshEdge_t* n = nullptr;
    memcpy(&n, RingDataAt(edges, 0), sizeof(n));
    const MeshVertex_t* shared = end == 0 ? border->end0 : border->end1;
    const int32_t atEnd1 = *static_cast<int32_t*>(RingDataAt(ends, 0));
    EXPECT_EQ(atEnd1 ? n->end1 : n->end0, shared);
  }
  // Only 0 and 1 name an end of an edge.
  EXPECT_EQ(MeshBorderNeighbours(border, 2, edges, ends), ERR_BAD_ARG);
  RingDestroy(&edges);
  RingDestroy(&ends);
}

}  // namespace
