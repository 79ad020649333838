// Mesh checks: the cross-reference check and its messages, closedness and
// borders, marks and check marks, orientation flips, compaction and the
// sliver collapse.
#include "mesh/MeshCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/ring.h"
#include "mesh/MeshGridFiling.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/displayHooks.h"

using namespace meshtest;

namespace {

// Runs the check with standard output captured and returns the printed text, passing the error
// code out through rc. The capture is closed before returning, so calls can follow one another but
// must not be nested inside another capture.
std::string CheckOutput(Mesh_t* m, ErrorKind* rc) {
  testing::internal::CaptureStdout();
  *rc = MeshCheck(m);
  return testing::internal::GetCapturedStdout();
}

TEST(MeshCheck, BuiltMeshesPassSilently) {
  // The meshes are moved into a vector built by a lambda, because an initializer list would have
  // to copy its elements. The returned vector lives until the loop ends, so the references into it
  // stay valid.
  for (MeshPtr& m : [] {
         std::vector<MeshPtr> v;
         v.push_back(BuiltBox());
         // A box without its top has a border, which the check does not regard as an error.
         v.push_back(BuiltBox({0, 0, 0}, {1, 1, 1}, false));
         MeshPtr s = NewMesh(4000);
         AddSphereSoup(s.get(), 1, 20, 40);
         MeshBuildTopology(s.get());
         v.push_back(std::move(s));
         return v;
       }()) {
    // Starting from a value that is not ERR_OK shows that the check really set the code.
    ErrorKind rc = -99;
    EXPECT_EQ(CheckOutput(m.get(), &rc), "");
    EXPECT_EQ(rc, ERR_OK);
  }
  ErrorKind rc = 0;
  CheckOutput(nullptr, &rc);
  EXPECT_EQ(rc, ERR_EMPTY);
}

TEST(MeshCheck, BrokenReferencesAreReported) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. Each one damages a
    // single kind of reference in a fresh box.
    void (*breakIt)(Mesh_t*);
    const char* message;
  } cases[] = {
      {"edge lists a triangle that does not list it",
       [](Mesh_t* m) {
         MeshEdge_t* e = m->triangles[0].e0;
         // The edge now names triangle 5, which does not have this edge among its own three.
         e->t1 = &m->triangles[5];
       },
       "Serious error, edge-polygon does not point to edge\n"},
      {"vertex lists an edge not ending there",
       [](Mesh_t* m) {
         MeshVertex_t* v = m->triangles[0].e0->end0;
         v->edgeList[0] = m->triangles[11].e1;
         // The edge borrowed from triangle 11 might happen to end at v, which would leave the
         // reference valid. In that case one from triangle 6 is taken instead.
         if (v->edgeList[0]->end0 == v || v->edgeList[0]->end1 == v) v->edgeList[0] = m->triangles[6].e1;
       },
       "Serious error, vertex-edge does not point to vertex\n"},
      {"triangle on an edge that does not list it",
       [](Mesh_t* m) {
         MeshEdge_t* e = m->triangles[0].e1;
         // Triangle 0 is to vanish from the edge while its other triangle stays. If triangle 0 is
         // in t0, the neighbour is moved down from t1 first; if it is in t1, clearing t1 is
         // enough.
         if (e->t0 == &m->triangles[0]) {
           e->t0 = e->t1;
         }
         e->t1 = nullptr;
       },
       "Serious error, polygon-edge does not point to polygon\n"},
  };
  for (const Case& c : cases) {
    MeshPtr m = BuiltBox();
    c.breakIt(m.get());
    ErrorKind rc = 0;
    // The whole output is compared, so one broken reference must yield this one message and
    // nothing after it.
    EXPECT_EQ(CheckOutput(m.get(), &rc), c.message) << c.name;
    EXPECT_EQ(rc, ERR_BAD_ARG) << c.name;
  }
}

TEST(MeshCheck, TriangleWithACollapsedEdgeIsHiddenAndTheCheckGoesOn) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // Collapse e1 of the only triangle by pointing its end at the first corner
  // and keeping every list consistent.
  MeshEdge_t* e1 = m->triangles[0].e1;
  MeshVertex_t* gone = e1->end1;
  MeshVertex_t* keep = m->triangles[0].e0->end1;
  e1->end1 = keep;
  // Edges and vertices refer to each other, so an edge given a new end must also be entered in
  // that vertex's list. Without this the check would meet a broken reference instead of the
  // collapsed triangle.
  MeshVertexAppendEdge(m.get(), keep, e1);
  MeshEdge_t* e2 = m->triangles[0].e2;
  if (e2->end1 == gone) e2->end1 = keep;
  MeshVertexAppendEdge(m.get(), keep, e2);
  // The abandoned vertex still lists e1, which no longer ends there. Hiding it keeps that stale
  // entry from being reported.
  gone->flags |= MESH_F_HIDDEN;
  ErrorKind rc = -99;
  EXPECT_EQ(CheckOutput(m.get(), &rc), "Serious error, poly does not have 3 vertices \n");
  // Unlike a broken reference, this finding does not fail the check: the triangle is reported,
  // hidden, and the result is still ERR_OK.
  EXPECT_EQ(rc, ERR_OK);
  EXPECT_TRUE(m->triangles[0].flags & MESH_F_HIDDEN);
}

TEST(MeshIsClosed, ClosedOpenAndHiddenTriangles) {
  const struct {
    const char* name;
    bool withTop;
    bool hideOne;
    int32_t closed, border;
  } cases[] = {
      {"closed box", true, false, 1, 0},
      {"box without its top", false, false, 0, 4},
      {"closed box with a hidden triangle", true, true, 1, 0},
  };
  for (const auto& c : cases) {
    MeshPtr m = BuiltBox({0, 0, 0}, {1, 1, 1}, c.withTop);
    // Setting the flag alone does not take the triangle off its edges. They still have two
    // triangles each, so the box counts as closed with no border edges.
    if (c.hideOne) m->triangles[3].flags |= MESH_F_HIDDEN;
    int32_t closed = -1, border = -1, has = -1;
    ASSERT_EQ(MeshIsClosed(m.get(), &closed), ERR_OK);
    ASSERT_EQ(MeshCountBorderEdges(m.get(), &border), ERR_OK);
    ASSERT_EQ(MeshHasBorder(m.get(), &has), ERR_OK);
    EXPECT_EQ(closed, c.closed) << c.name;
    EXPECT_EQ(border, c.border) << c.name;
    // MeshHasBorder yields 0 or 1 rather than the count: 4 border edges on the open box still give
    // 1.
    EXPECT_EQ(has, c.border > 0 ? 1 : 0) << c.name;
  }
  int32_t out = 0;
  // The two functions answer a null mesh with different codes, so callers cannot test for just one
  // of them.
  EXPECT_EQ(MeshIsClosed(nullptr, &out), ERR_EMPTY);
  EXPECT_EQ(MeshHasBorder(nullptr, &out), ERR_BAD_ARG);
}

TEST(MeshFlipOrientation, TwiceRestoresAndHiddenStayAsTheyAre) {
  MeshPtr m = BuiltBox();
  m->triangles[0].flags |= MESH_F_HIDDEN;
  const Vec3_t hiddenNormal = m->triangles[0].normal;
  MeshVertex_t* before[12][3];
  // The corner order has to be recorded before the first flip, since both later comparisons refer
  // to it.
  for (int i = 0; i < 12; ++i) MeshTriangleVertices(&m->triangles[i], before[i]);
  ASSERT_EQ(MeshFlipOrientation(m.get()), ERR_OK);
  // Starts at 1 because triangle 0 is hidden and must be left alone by the flip.
  for (int i = 1; i < 12; ++i) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
    // A flip exchanges the first and last corner and keeps the middle one: (a, b, c) becomes (c,
    // b, a), which reverses the winding.
    EXPECT_EQ(v[0], before[i][2]);
    EXPECT_EQ(v[1], before[i][1]);
    EXPECT_EQ(v[2], before[i][0]);
  }
  EXPECT_EQ(m->triangles[0].normal.z, hiddenNormal.z);
  int32_t total = 0, down = 0, hidden = 0;
  ASSERT_EQ(MeshTriangleStats(m.get(), &total, &down, &hidden), ERR_OK);
  // The total includes the hidden triangle, which is also counted separately.
  EXPECT_EQ(total, 12);
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(down, 2);  // the top face now faces down
  ASSERT_EQ(MeshFlipOrientation(m.get()), ERR_OK);
  // Triangle 0 is included this time: the visible ones are back after two flips, and the hidden
  // one must never have changed.
  for (int i = 0; i < 12; ++i) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], before[i][k]);
  }
  ErrorKind rc = 0;
  EXPECT_EQ(CheckOutput(m.get(), &rc), "");
  EXPECT_EQ(MeshFlipOrientation(nullptr), ERR_EMPTY);
}

TEST(MeshMarks, CheckFlagsWalkMarksAndRings) {
  MeshPtr m = BuiltBox();
  ASSERT_EQ(MeshSetCheckFlags(m.get(), 1), ERR_OK);
  EXPECT_TRUE(m->vertices[0].flags & 0x10);
  EXPECT_TRUE(m->edges[0].flags & MESH_F_CHECK);
  EXPECT_TRUE(m->triangles[0].flags & MESH_F_CHECK);
  // The mesh keeps a flag of its own that follows the same switch, set together with the element
  // flags and cleared with them.
  EXPECT_TRUE(m->meshFlags & 0x2);
  ASSERT_EQ(MeshSetCheckFlags(m.get(), 0), ERR_OK);
  EXPECT_FALSE(m->triangles[0].flags & MESH_F_CHECK);
  EXPECT_FALSE(m->meshFlags & 0x2);
  Ring_t* tris = nullptr;
  Ring_t* verts = nullptr;
  ASSERT_EQ(RingCreate(sizeof(void*), &tris), ERR_OK);
  ASSERT_EQ(RingCreate(sizeof(void*), &verts), ERR_OK);
  MeshTriangle_t* t = &m->triangles[4];
  MeshVertex_t* v = &m->vertices[0];
  RingAdd(tris, &t);
  RingAdd(verts, &v);
  ASSERT_EQ(MeshMarkTriangles(tris, 1), ERR_OK);
  // Only bit 0 of the value counts: 3 is binary 11 and sets the mark, while 2 is binary 10 and
  // clears it further down.
  ASSERT_EQ(MeshMarkVertices(verts, 3), ERR_OK);
  EXPECT_TRUE(t->flags & MESH_F_MARK);
  EXPECT_TRUE(v->flags & MESH_F_MARK);
  m->edges[0].flags |= MESH_F_MARK | 0x20 | MESH_F_EDGE_OFFSET;
  m->vertices[0].flags |= 0x80;
  t->flags |= 0x4;
  MeshClearMarks(m.get());
  EXPECT_FALSE(t->flags & (MESH_F_MARK | 0x4));
  EXPECT_FALSE(v->flags & (MESH_F_MARK | 0x80));
  // Masking with all three bits and comparing with one tests two things at once: the mark and 0x20
  // are gone, and the offset flag has survived the clearing.
  EXPECT_EQ(m->edges[0].flags & (MESH_F_MARK | 0x20 | MESH_F_EDGE_OFFSET), MESH_F_EDGE_OFFSET);
  ASSERT_EQ(MeshMarkTriangles(tris, 2), ERR_OK);  // bit 0 decides: clear
  EXPECT_FALSE(t->flags & MESH_F_MARK);
  EXPECT_EQ(MeshMarkTriangles(nullptr, 1), ERR_BAD_ARG);
  RingDestroy(&tris);
  RingDestroy(&verts);
}

TEST(MeshListMarks, ClearMarksAndFindDuplicates) {
  MeshPtr m = BuiltBox();
  Array_t* list = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(GridHit_t), 4, 4, &list), ERR_OK);
  // Each hit pairs an element pointer with the kind that tells its type. The first and last
  // entries name the same triangle, which is the duplicate to be found.
  const GridHit_t hits[] = {{0, MESH_GRID_TRIANGLES, &m->triangles[0]},
                            {0, MESH_GRID_EDGES, &m->edges[0]},
                            {0, MESH_GRID_VERTICES, &m->vertices[0]},
                            {0, MESH_GRID_TRIANGLES, &m->triangles[0]}};
  for (const GridHit_t& h : hits) ArrayAdd(&h, list);
  m->triangles[0].flags |= MESH_F_MARK;
  m->edges[0].flags |= MESH_F_MARK;
  m->vertices[0].flags |= MESH_F_MARK;
  EXPECT_EQ(MeshListClearMarks(list), ERR_OK);
  EXPECT_FALSE(m->triangles[0].flags & MESH_F_MARK);
  EXPECT_FALSE(m->edges[0].flags & MESH_F_MARK);
  EXPECT_FALSE(m->vertices[0].flags & MESH_F_MARK);
  testing::internal::CaptureStdout();
  EXPECT_EQ(MeshListFindDuplicates(list), ERR_OK);
  // A duplicate is only printed, not returned as an error: the call above still gives ERR_OK.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Duplicate elements found\n");
  ArrayFree(list);
  // A null list is accepted as having nothing to clear, whereas MeshMarkTriangles refuses a null
  // ring.
  EXPECT_EQ(MeshListClearMarks(nullptr), ERR_OK);
}

TEST(MeshCompact, SqueezesHiddenElementsAndKeepsReferencesValid) {
  MeshPtr m = NewMesh(64);
  AddSphereSoup(m.get(), 1, 8, 12);
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // The visible counts are taken before compaction, because they are what the array counts must
  // shrink to.
  const int32_t visibleT = VisibleCount(m->triangles, m->triangleCount);
  const int32_t visibleE = VisibleCount(m->edges, m->edgeCount);
  const int32_t visibleV = VisibleCount(m->vertices, m->vertexCount);
  const int32_t triangles = m->triangleCount;
  ASSERT_EQ(MeshCompactTriangles(m.get()), ERR_OK);  // nothing hidden: unchanged
  EXPECT_EQ(m->triangleCount, triangles);
  ASSERT_EQ(MeshCompactEdges(m.get()), ERR_OK);
  ASSERT_EQ(MeshCompactVertices(m.get()), ERR_OK);
  EXPECT_EQ(m->edgeCount, visibleE);
  EXPECT_EQ(m->vertexCount, visibleV);
  EXPECT_EQ(VisibleCount(m->triangles, m->triangleCount), visibleT);
  ErrorKind rc = -99;
  // Squeezing moves elements to other slots, so every pointer to a moved element has to follow it.
  // A silent check shows that edges, vertices and triangles still refer to each other correctly.
  EXPECT_EQ(CheckOutput(m.get(), &rc), "");
  EXPECT_EQ(rc, ERR_OK);
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(m.get(), &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  // Hide one triangle: compaction drops it and its edges forget it.
  m->triangles[0].flags |= MESH_F_HIDDEN;
  ASSERT_EQ(MeshCompactTriangles(m.get()), ERR_OK);
  EXPECT_EQ(m->triangleCount, visibleT - 1);
  int32_t border = 0;
  ASSERT_EQ(MeshCountBorderEdges(m.get(), &border), ERR_OK);
  // Each of the dropped triangle's three edges has lost one of its two triangles and so become a
  // border edge. Hiding without compaction would have left the count at 0.
  EXPECT_EQ(border, 3);
  EXPECT_EQ(MeshCompactVertices(nullptr), ERR_EMPTY);
}

TEST(MeshCollapseShortEdges, SliverBetweenTwoTriangles) {
  // A square split into a sliver in the middle: the triangle (a, b, c) with
  // a short edge a-b collapses; its long edges are merged.
  MeshPtr m = NewMesh();
  // The edge a-b is 0.001 long, below the limit of 0.01 used for the collapse. The other edges are
  // all longer than 1, so only the sliver qualifies.
  const Vec3_t a{0, 0, 0}, b{0.001, 0, 0}, c{0.5, 1, 0}, d{0.5, -1, 0}, e{-1, 0.5, 0};
  AddTri(m.get(), a, b, c);   // the sliver: e0 = a-b short
  AddTri(m.get(), b, d, c);   // on b-c
  AddTri(m.get(), a, c, e);   // on a-c
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // The pointers are taken before the collapse and used after it. That works because removed
  // elements are only flagged as hidden and stay in their slots.
  MeshTriangle_t* sliver = &m->triangles[0];
  MeshEdge_t* R = sliver->e1;  // b-c
  MeshEdge_t* S = sliver->e2;  // a-c
  ASSERT_EQ(MeshCollapseShortEdges(0.01, m.get()), ERR_OK);
  EXPECT_TRUE(sliver->flags & MESH_F_HIDDEN);
  EXPECT_TRUE(sliver->e0->flags & MESH_F_HIDDEN);
  // Of the two long edges only one may remain once a and b coincide: a-c is hidden and b-c takes
  // over its role.
  EXPECT_TRUE(S->flags & MESH_F_HIDDEN);
  EXPECT_FALSE(R->flags & MESH_F_HIDDEN);
  const MeshTriangle_t* onS = &m->triangles[2];
  // The triangle that lay on a-c must now refer to the surviving edge. Which of its three slots
  // holds it does not matter.
  EXPECT_TRUE(onS->e0 == R || onS->e1 == R || onS->e2 == R);
  // The reference must hold in the other direction too: the surviving edge now joins the two outer
  // triangles, with the sliver's place taken by the one from a-c.
  EXPECT_TRUE(R->t0 == onS || R->t1 == onS);
  EXPECT_TRUE(R->t0 == &m->triangles[1] || R->t1 == &m->triangles[1]);
  EXPECT_EQ(MeshCollapseShortEdges(0.01, nullptr), ERR_EMPTY);
}

}  // namespace

namespace {

// Records what the mesh diagnostics draw.
class RecordingHooks : public CDisplayHooks {
 public:
  std::vector<std::array<double, 3>> points;
  // Six numbers per line: x, y, z of the first end at 0 to 2, then those of the second end at 3 to
  // 5.
  std::vector<std::array<double, 6>> lines;
  // The coordinates are copied, so the record does not depend on how long the caller keeps its
  // array.
  void Point(const double* p) override { points.push_back({p[0], p[1], p[2]}); }
  void Line(const double* a, const double* b) override { lines.push_back({a[0], a[1], a[2], b[0], b[1], b[2]}); }
};

TEST(MeshShowDiagnostics, DegenerateEdgesAndTheFirstBorderEdge) {
  RecordingHooks hooks;
  // The hooks are installed by address and this object is local, so they must be reset before the
  // test ends or the pointer would outlive it.
  DisplayHooksSet(&hooks);
  MeshPtr closed = BuiltBox();
  MeshShowDegenerateEdges(closed.get());
  EXPECT_TRUE(hooks.points.empty());
  // The result is 1 when there is no border edge to show and 0 when one has been drawn.
  EXPECT_EQ(MeshShowFirstBorderEdge(closed.get()), 1);
  EXPECT_TRUE(hooks.lines.empty());
  MeshPtr open = BuiltBox({0, 0, 0}, {1, 1, 1}, false);
  EXPECT_EQ(MeshShowFirstBorderEdge(open.get()), 0);
  ASSERT_EQ(hooks.lines.size(), 1u);
  // Indices 2 and 5 are the z values of the two ends, so both must lie at the height of the open
  // top.
  EXPECT_EQ(hooks.lines[0][2], 1.0);  // a rim edge at the top
  EXPECT_EQ(hooks.lines[0][5], 1.0);
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  m->vertices[1].x = 0;  // e0 now runs from (0,0,0) to itself
  MeshShowDegenerateEdges(m.get());
  ASSERT_EQ(hooks.points.size(), 1u);
  EXPECT_EQ(hooks.points[0][0], 0.0);
  DisplayHooksResetForTests();
  MeshShowDegenerateEdges(m.get());  // nothing installed: nothing drawn, no crash
  // The recorder still exists but is no longer installed, so its count stays at the one point
  // drawn before the reset.
  EXPECT_EQ(hooks.points.size(), 1u);
}

}  // namespace
