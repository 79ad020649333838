// Flat areas, edge chains, vertical areas and connected parts: the box's top
// and bottom loops, seeds, a flat square with a hole, chains of a strip, two
// disjoint cubes, the vertical sides of a box and a tall wall.
#include "mesh/MeshFlatAreas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/ring.h"
#include "base/tol.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/traceMeasure.h"

using namespace meshtest;

namespace {

// Extracts boundary loops, edge chains, vertical groups and connected parts from simple meshes and
// checks their number, position and length. Most meshes are boxes or grids of quads, for which the
// topology must be built before a query is made. Loops and chains come back as a circular list of
// traces, which is flattened into a vector for checking and freed by an owning pointer, while
// parts and vertical groups come back as meshes of their own. The floods work through mark bits on
// triangles and edges, so several tests clear those bits first or verify that the caller's mesh
// has none left.
struct ListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using ListPtr = std::unique_ptr<TraceListNode_t, ListDeleter>;

// The list is circular, so the walk ends when the next node is the head again. An empty list gives
// an empty vector. The traces stay owned by the list, which must outlive the vector.
std::vector<const Trace_t*> Traces(const TraceListNode_t* list) {
  std::vector<const Trace_t*> out;
  for (const TraceListNode_t* n = list; n != nullptr; n = TraceListNext(n) == list ? nullptr : TraceListNext(n)) {
    out.push_back(n->trace);
  }
  return out;
}

// One vertex is enough here, because the loops it is used on lie at a single height.
double TraceZ(const Trace_t* t) { return TraceFirstVertex(t)->z; }

// With nz = 1 this finds a triangle facing up and with 0 one on a vertical side, hence the
// tolerance instead of an exact comparison.
const MeshTriangle_t* FirstFacing(const Mesh_t* m, double nz) {
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    const MeshTriangle_t& t = m->triangles[i];
    if (!(t.flags & MESH_F_HIDDEN) && std::fabs(t.normal.z - nz) < 1e-9) return &t;
  }
  return nullptr;
}

TEST(MeshFlatAreaBoundaries, ClosedBoxHasTopAndBottomLoops) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 3});
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshFlatAreaBoundaries(nullptr, nullptr, box.get(), &out), ERR_OK);
  ListPtr owned(out);
  const auto traces = Traces(out);
  ASSERT_EQ(traces.size(), 2u);
  std::vector<double> heights;
  for (const Trace_t* t : traces) {
    // Four corners and the repeated first one. The diagonal of the face has flat triangles on both
    // sides and is not part of the boundary.
    EXPECT_EQ(RingCount(t), 5);
    EXPECT_TRUE(TraceIsClosed(t));
    heights.push_back(TraceZ(t));
  }
  // The order of the loops in the list is not part of the check, so the heights are sorted first.
  std::sort(heights.begin(), heights.end());
  EXPECT_EQ(heights, (std::vector<double>{0, 3}));
  // The caller's mesh carries no marks.
  for (int32_t i = 0; i < box->triangleCount; ++i) EXPECT_FALSE(box->triangles[i].flags & MESH_F_MARK);
}

TEST(MeshFlatAreaBoundaries, SeedPicksItsHeight) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 3});
  TraceListNode_t* out = nullptr;
  // A seed on the top limits the result to the area at z = 3. A seed on a vertical side belongs to
  // no flat area, which is still a success but leaves the output null.
  ASSERT_EQ(MeshFlatAreaBoundaries(FirstFacing(box.get(), 1), nullptr, box.get(), &out), ERR_OK);
  ListPtr owned(out);
  const auto traces = Traces(out);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_DOUBLE_EQ(TraceZ(traces[0]), 3.0);
  TraceListNode_t* none = nullptr;
  ASSERT_EQ(MeshFlatAreaBoundaries(FirstFacing(box.get(), 0), nullptr, box.get(), &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(MeshFlatAreaBoundaries(nullptr, nullptr, nullptr, &none), ERR_BAD_ARG);
}

TEST(MeshFlatAreaBoundaries, FrameTurnsWhatIsHorizontal) {
  // Seen in a frame whose Z is world X, the box's x sides are the flat areas.
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 3});
  CvFrame_t frame{};
  // The rows are the frame's axes in world coordinates: X is world Y, Y is world Z and Z is world
  // X.
  frame.axes = Mat3_t{{0, 1, 0, 0, 0, 1, 1, 0, 0}};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshFlatAreaBoundaries(nullptr, &frame, box.get(), &out), ERR_OK);
  ListPtr owned(out);
  const auto traces = Traces(out);
  ASSERT_EQ(traces.size(), 2u);
  std::vector<double> xs;
  // Reads x from the traces directly, which shows that the loops are returned in world coordinates
  // and not in those of the frame.
  for (const Trace_t* t : traces) xs.push_back(TraceFirstVertex(t)->x);
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], 0.0, 1e-9);
  EXPECT_NEAR(xs[1], 2.0, 1e-9);
}

// Only the areas with the material below them: the box's top in world Z,
// its x = 2 side in a frame whose Z is world X; the walk without a facing
// still gives both (other callers rely on that).
TEST(MeshUpwardFlatAreaBoundaries, OnlyTheAreasFacingUpInTheFrame) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 3});
  CvFrame_t turned{};
  turned.axes = Mat3_t{{0, 1, 0, 0, 0, 1, 1, 0, 0}};
  struct Case {
    const CvFrame_t* frame;
    int axis;  // the world coordinate the area lies at
    double at;
  };
  // Up is judged in the frame. In world axes the box top at z = 3 qualifies, and in the turned
  // frame the side at x = 2 does, while the opposite faces at 0 look down and drop out.
  const Case cases[] = {{nullptr, 2, 3.0}, {&turned, 0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(MeshUpwardFlatAreaBoundaries(c.frame, box.get(), &out), ERR_OK);
    ListPtr owned(out);
    const auto traces = Traces(out);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_TRUE(TraceIsClosed(traces[0]));
    EXPECT_EQ(RingCount(traces[0]), 5);
    const TraceVertex_t* v = TraceFirstVertex(traces[0]);
    // Puts the coordinates in an array so that the case's axis number can choose one.
    const double coords[] = {v->x, v->y, v->z};
    EXPECT_NEAR(coords[c.axis], c.at, 1e-9);
    TraceListNode_t* both = nullptr;
    ASSERT_EQ(MeshFlatAreaBoundaries(nullptr, c.frame, box.get(), &both), ERR_OK);
    ListPtr ownedBoth(both);
    EXPECT_EQ(Traces(both).size(), 2u);
  }
  for (int32_t i = 0; i < box->triangleCount; ++i) EXPECT_FALSE(box->triangles[i].flags & MESH_F_MARK);
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(MeshUpwardFlatAreaBoundaries(nullptr, nullptr, &none), ERR_BAD_ARG);
}

// A floor with a hole and a sheet facing down beside it: the floor's two
// loops only.
TEST(MeshUpwardFlatAreaBoundaries, AFloorWithAHoleButNotASheetFacingDown) {
  MeshPtr m = NewMesh();
  // Eight unit quads round an empty middle cell form the floor with the hole.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != 1 || j != 1) AddQuad(m.get(), {double(i), double(j), 0}, {1, 0, 0}, {0, 1, 0});
  // Spanned y then x: its normal is -Z.
  AddQuad(m.get(), {5, 0, 1}, {0, 1, 0}, {1, 0, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshUpwardFlatAreaBoundaries(nullptr, m.get(), &out), ERR_OK);
  ListPtr owned(out);
  const auto traces = Traces(out);
  ASSERT_EQ(traces.size(), 2u);
  for (const Trace_t* t : traces) {
    EXPECT_TRUE(TraceIsClosed(t));
    EXPECT_DOUBLE_EQ(TraceZ(t), 0.0);
  }
  TraceListNode_t* both = nullptr;
  ASSERT_EQ(MeshFlatAreaBoundaries(nullptr, nullptr, m.get(), &both), ERR_OK);
  ListPtr ownedBoth(both);
  // Without the facing rule the sheet at z = 1 adds its own loop to the floor's two.
  EXPECT_EQ(Traces(both).size(), 3u);
}

TEST(MeshFlatAreaBoundaryAt, LoopUnderThePointStartsNearestToIt) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 3});
  // The point lies 0.2 from the side y = 0 and 0.3 from x = 0, so the nearest place on the rim is
  // (0.3, 0, 3). That is inside an edge and not at a corner, so the loop has to be given a new
  // starting point there.
  const Vec3_t picked{0.3, 0.2, 3.0};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshFlatAreaBoundaryAt(0.01, box.get(), &picked, &out), ERR_OK);
  ListPtr owned(out);
  const auto traces = Traces(out);
  ASSERT_EQ(traces.size(), 1u);
  const TraceVertex_t* first = TraceFirstVertex(traces[0]);
  EXPECT_NEAR(first->x, 0.3, 1e-6);
  EXPECT_NEAR(first->y, 0.0, 1e-6);
  EXPECT_NEAR(first->z, 3.0, 1e-6);
  EXPECT_TRUE(TraceIsClosed(traces[0]));
  double length = 0;
  ASSERT_EQ(TraceLength(traces[0], &length), ERR_OK);
  // Splitting an edge for the new start must not change the perimeter of 2 * (2 + 1).
  EXPECT_NEAR(length, 6.0, 1e-6);
  EXPECT_EQ(MeshFlatAreaBoundaryAt(0.01, nullptr, &picked, &out), ERR_BAD_ARG);
}

TEST(MeshFlatAreaBoundaries, FlatSquareWithAHoleHasTwoLoops) {
  MeshPtr m = NewMesh();
  // A 3 x 3 grid of unit squares without the middle one.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != 1 || j != 1) AddQuad(m.get(), {double(i), double(j), 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshFlatAreaBoundaries(nullptr, nullptr, m.get(), &out), ERR_OK);
  ListPtr owned(out);
  const auto traces = Traces(out);
  ASSERT_EQ(traces.size(), 2u);
  // The counts include the repeated closing point. Corners between collinear unit sides are kept,
  // or the outer loop would have only 5 points.
  std::vector<int> counts;
  for (const Trace_t* t : traces) {
    EXPECT_TRUE(TraceIsClosed(t));
    counts.push_back(RingCount(t));
  }
  std::sort(counts.begin(), counts.end());
  // The hole has 4 sides; the outer boundary 12 unit sides.
  EXPECT_EQ(counts, (std::vector<int>{5, 13}));
}

TEST(MeshEdgeChains, StripOfTwoTrianglesGivesOneLoop) {
  MeshPtr m = NewMesh();
  AddQuad(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // Both kinds give the same loop on a flat quad: its four sides are borders and count as features
  // too, and the diagonal is neither.
  for (int32_t kind : {MESH_CHAIN_BORDER, MESH_CHAIN_FEATURE}) {
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(MeshEdgeChains(kind, m.get(), &out), ERR_OK);
    ListPtr owned(out);
    const auto traces = Traces(out);
    ASSERT_EQ(traces.size(), 1u) << "kind " << kind;
    EXPECT_EQ(RingCount(traces[0]), 5);
    EXPECT_TRUE(TraceIsClosed(traces[0]));
  }
  TraceListNode_t* out = nullptr;
  // A kind that selects no edges succeeds and leaves the output null.
  ASSERT_EQ(MeshEdgeChains(3, m.get(), &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  // Chaining leaves no edge marked, which is what allows the calls above to follow one another on
  // the same mesh.
  for (int32_t i = 0; i < m->edgeCount; ++i) EXPECT_FALSE(m->edges[i].flags & MESH_F_MARK);
}

// Edge filter for the chain walk, with the height passed through the context pointer. Both ends
// must lie strictly above it, so an edge that only reaches up from below is rejected.
int32_t Above(void* context, const MeshEdge_t* e) {
  const double z = *static_cast<double*>(context);
  return e->end0->z > z && e->end1->z > z ? 1 : 0;
}

TEST(MeshEdgeChainsWhere, CallerChoosesTheEdges) {
  MeshPtr box = BuiltBox();
  double z = 0.5;
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshEdgeChainsWhere(box.get(), &z, Above, &out), ERR_OK);
  ListPtr owned(out);
  // The top face's edges: its rim and its diagonal.
  double length = 0;
  // Adds up all the chains, because a rim with a diagonal across it can be cut into chains in more
  // than one way, while the total stays 4 plus the square root of 2.
  for (const Trace_t* t : Traces(out)) {
    double l = 0;
    ASSERT_EQ(TraceLength(t, &l), ERR_OK);
    length += l;
  }
  EXPECT_NEAR(length, 4 + std::sqrt(2.0), 1e-9);
}

TEST(MeshSplitConnected, OnePartLeavesOutAlone) {
  MeshPtr box = BuiltBox();
  // The value 1 is a marker that is only compared. A mesh in one piece gives success without
  // touching the output, so a caller must set its pointer before the call to tell the two results
  // apart.
  Ring_t* out = reinterpret_cast<Ring_t*>(1);
  ASSERT_EQ(MeshSplitConnected(box.get(), &out), ERR_OK);
  EXPECT_EQ(out, reinterpret_cast<Ring_t*>(1));
  EXPECT_EQ(MeshSplitConnected(nullptr, &out), ERR_FAILED);
}

TEST(MeshSplitConnected, TwoDisjointCubesGiveTwoMeshes) {
  MeshPtr m = NewMesh();
  AddBox(m.get(), {0, 0, 0}, {1, 1, 1});
  AddBox(m.get(), {3, 0, 0}, {4, 1, 1});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  Ring_t* out = nullptr;
  ASSERT_EQ(MeshSplitConnected(m.get(), &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(RingCount(out), 2);
  for (int k = 0; k < 2; ++k) {
    Mesh_t* part = nullptr;
    // The ring slot holds a mesh pointer, which is copied out of its bytes.
    memcpy(&part, RingDataAt(out, k), sizeof(part));
    EXPECT_EQ(std::u16string(part->name), u"Mesh");
    EXPECT_EQ(VisibleCount(part->triangles, part->triangleCount), 12);
    // The parts are expected in the order in which the cubes were added, the first spanning x from
    // 0 to 1 and the second from 3 to 4.
    const double x0 = k == 0 ? 0 : 3;
    for (int32_t i = 0; i < part->vertexCount; ++i) {
      EXPECT_GE(part->vertices[i].x, x0 - 1e-9);
      EXPECT_LE(part->vertices[i].x, x0 + 1 + 1e-9);
    }
  }
  // Frees the part meshes together with the ring that holds them.
  MeshFreeRing(&out);
}

TEST(MeshVerticalAreas, ClosedBoxGivesOneGroupOfItsSides) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 3});
  ArrayPtr_t* out = nullptr;
  ASSERT_EQ(MeshVerticalAreas(nullptr, box.get(), &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->count, 1);
  Mesh_t* group = static_cast<Mesh_t*>(ArrayPtrAt(out, 0));
  EXPECT_EQ(std::u16string(group->name), u"VerticalMesh");
  // Four sides of two triangles each. Top and bottom are left out, and the sides still form one
  // group because they meet round the corners.
  EXPECT_EQ(VisibleCount(group->triangles, group->triangleCount), 8);
  // The group mesh and the array that lists it are released separately.
  MeshFree(&group);
  ArrayPtrFree(out);
}

// The recursive flood the stack walk stands for.
void RecursiveFlood(MeshTriangle_t* t, std::vector<MeshTriangle_t*>* ring, double chord) {
  std::vector<MeshTriangle_t*> noted;
  MeshEdge_t* edges[3] = {t->e0, t->e1, t->e2};
  for (MeshEdge_t* e : edges) {
    if (e->flags & MESH_F_MARK) continue;
    e->flags |= MESH_F_MARK;
    MeshTriangle_t* n = e->t0 == t ? e->t1 : e->t0;
    // Skips borders, where there is no neighbour, and triangles whose normal leans out of the
    // horizontal by more than chord.
    if (n != nullptr && !(n->flags & MESH_F_MARK) && std::fabs(n->normal.z) <= chord) noted.push_back(n);
  }
  for (MeshTriangle_t* n : noted) {
    // A neighbour noted earlier may meanwhile have been reached through a sibling. It is then not
    // added again, and descending into it finds its edges already marked and returns.
    if (!(n->flags & MESH_F_MARK)) {
      n->flags |= MESH_F_MARK;
      ring->push_back(n);
    }
    RecursiveFlood(n, ring, chord);
  }
}

// Clears edges as well as triangles, since a flood that finds an edge marked will not cross it.
void ClearAllMarks(Mesh_t* m) {
  for (int32_t i = 0; i < m->triangleCount; ++i) m->triangles[i].flags &= ~MESH_F_MARK;
  for (int32_t i = 0; i < m->edgeCount; ++i) m->edges[i].flags &= ~MESH_F_MARK;
}

TEST(MeshCollectVerticalNeighbours, VisitsInTheRecursiveOrder) {
  MeshPtr m = NewMesh(400);
  // A zigzag wall: vertical panels turning back and forth.
  for (int i = 0; i < 12; ++i) {
    // Panel ends alternate between y = 0 and y = 0.5, so neighbouring panels differ in direction
    // but all stay vertical: panel 0 runs from 0 to 0.5 and panel 1 back to 0.
    const double x = i, y = (i % 2) * 0.5, y2 = ((i + 1) % 2) * 0.5;
    for (int j = 0; j < 3; ++j) {
      const Vec3_t a{x, y, double(j)}, b{x + 1, y2, double(j)}, c{x + 1, y2, j + 1.0}, d{x, y, j + 1.0};
      AddTri(m.get(), a, b, c);
      AddTri(m.get(), a, c, d);
    }
  }
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  MeshTriangle_t* seed = &m->triangles[30];
  ClearAllMarks(m.get());
  // The flood does not add its own start, so the seed is marked and entered first by hand, here
  // and again for the second run.
  seed->flags |= MESH_F_MARK;
  std::vector<MeshTriangle_t*> expected{seed};
  RecursiveFlood(seed, &expected, chord);
  // The reference run leaves its marks behind, and without clearing them the second flood would
  // find nothing to visit.
  ClearAllMarks(m.get());
  seed->flags |= MESH_F_MARK;
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(MeshTriangle_t*), &ring), ERR_OK);
  RingAdd(ring, &seed);
  ASSERT_EQ(MeshCollectVerticalNeighbours(seed, ring), ERR_OK);
  ASSERT_EQ(RingCount(ring), static_cast<int>(expected.size()));
  // Twelve panels, three levels and two triangles in each cell, so the flood reached the whole
  // wall.
  EXPECT_EQ(RingCount(ring), 72);
  for (int k = 0; k < RingCount(ring); ++k) {
    MeshTriangle_t* t = nullptr;
    memcpy(&t, RingDataAt(ring, k), sizeof(t));
    // Compares position by position, since the order of the ring has to match the recursion and
    // not just its contents.
    EXPECT_EQ(t, expected[static_cast<size_t>(k)]) << k;
  }
  RingDestroy(&ring);
  // A null start counts as nothing to do and not as an error.
  EXPECT_EQ(MeshCollectVerticalNeighbours(nullptr, ring), ERR_OK);
}

TEST(MeshVerticalAreas, TallWallDoesNotExhaustTheStack) {
  // A vertical strip of 80,000 triangles, each meeting the next across one
  // edge: a recursive flood would go 80,000 calls deep.
  const int n = 40000;
  MeshPtr m = NewMesh(2 * n + 1);
  // Spans each quad along X and Z, which makes it vertical, and stacks it on the one below so that
  // they share a side.
  for (int j = 0; j < n; ++j) AddQuad(m.get(), {0, 0, double(j)}, {1, 0, 0}, {0, 0, 1});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  ArrayPtr_t* out = nullptr;
  ASSERT_EQ(MeshVerticalAreas(nullptr, m.get(), &out), ERR_OK);
  ASSERT_EQ(out->count, 1);
  Mesh_t* group = static_cast<Mesh_t*>(ArrayPtrAt(out, 0));
  // All 80,000 triangles must arrive in a single group, which shows that the flood ran to the end
  // of the strip.
  EXPECT_EQ(group->triangleCount, 2 * n);
  MeshFree(&group);
  ArrayPtrFree(out);
}

}  // namespace
