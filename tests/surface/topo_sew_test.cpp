// Sewing faces into a shell: matching edges by box and end points, and the
// replacement of a new edge by the shell's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "surface/TopoEdit.h"
#include "tests/support/judge_depth.h"
#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using topotest::SquareFace;
using TopoSewTest = topotest::TopoTest;

// Each test builds faces from fixtures, sews them into a shell and counts the records left, since
// a merge shows as a missing edge or vertex. The first tests look at single matches: opposite and
// same direction, a gap beyond the tolerance, a closed edge, a failure halfway through a face. The
// later part sews whole layouts in one call and compares the result with a shell sewn one face per
// call, using a list of integers that describes the topology. Once a face has entered a shell, the
// shell's free releases it; a refused face stays with the test, which frees the face and its
// surface.
ShellLoop_t* LoopOf(const ShellFace_t* f) { return static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0)); }

// Two unit squares bring 4 + 4 edges and 4 + 4 vertices. Merging the side at x = 1 removes one
// edge with its curve and two vertices, which leaves 7, 7 and 6. The counts must be the same for
// both values of the fixture's shared flag.
TEST_F(TopoSewTest, TwoSquaresShareTheirCommonEdge) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    Shell_t* s = nullptr;
    ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
    ShellFace_t* a = SquareFace(0, 0, 1, 1, shared);
    ShellFace_t* b = SquareFace(1, 0, 2, 1, shared);
    ASSERT_EQ(TopoShellSewFace(a, s, 1e-3), ERR_OK);
    ASSERT_EQ(TopoShellSewFace(b, s, 1e-3), ERR_OK);
    EXPECT_EQ(RingCount(s->edges), 7);
    EXPECT_EQ(RingCount(s->edgeCurves), 7);
    EXPECT_EQ(RingCount(s->vertices), 6);
    // Position 1 in the first loop and position 3 in the second are the two copies of the side at
    // x = 1. After sewing, both loops must hold the same record, so the second face's own edge has
    // been replaced in its loop.
    auto* common = static_cast<ShellEdge_t*>(TopoListAt(LoopOf(a)->edges, 1));
    EXPECT_EQ(TopoListAt(LoopOf(b)->edges, 3), common);
    ASSERT_EQ(RingCount(common->trims), 2);
    // Both loops run the same way round, so they pass the common side in opposite directions. The
    // trim of the first face follows the edge from vertex1 to vertex2, while that of the second is
    // marked reversed and has its start and end vertices swapped.
    auto* first = static_cast<ShellTrim_t*>(TopoListAt(common->trims, 0));
    auto* second = static_cast<ShellTrim_t*>(TopoListAt(common->trims, 1));
    EXPECT_EQ(first->reversed3D, 0);
    EXPECT_EQ(first->startVertex, common->vertex1);
    EXPECT_EQ(second->reversed3D, 1);
    EXPECT_EQ(second->startVertex, common->vertex2);
    EXPECT_EQ(second->endVertex, common->vertex1);
    EXPECT_EQ(second->counterpartEdge, common);
    // No trim names a vertex outside the shell.
    for (ShellTrim_t* t : Items<ShellTrim_t>(s->trims)) {
      EXPECT_NE(RingFindPointer(t->startVertex, s->vertices), nullptr);
      EXPECT_NE(RingFindPointer(t->endVertex, s->vertices), nullptr);
      EXPECT_NE(RingFindPointer(t->counterpartEdge, s->edges), nullptr);
    }
    TopoShellFree(&s);
  }
}

// The second square starts at x = 1.002, a gap of 2e-3 against a tolerance of 1e-3, so nothing
// merges and 4 + 4 = 8 edges remain. The rest of the test covers searches without a result and
// refused tolerances.
TEST_F(TopoSewTest, EdgesApartByTwiceTheToleranceStaySeparate) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(1 + 2e-3, 0, 2, 1), s, 1e-3), ERR_OK);
  EXPECT_EQ(RingCount(s->edges), 8);
  ShellEdge_t* m = nullptr;
  int32_t same = 7;
  // This edge is itself in the shell, so the search must not report an edge as its own match.
  // Having no match is a plain 0 with a null result, and a null edge gives the same answer.
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(s->edges, 0));
  EXPECT_EQ(TopoShellFindMatchingEdge(e, s, &m, &same, 1e-3), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(TopoShellFindMatchingEdge(nullptr, s, &m, &same, 1e-3), 0);
  ShellFace_t* refused = SquareFace(5, 5, 6, 6);
  EXPECT_EQ(TopoShellSewFace(refused, s, -1.0), ERR_BAD_ARG);
  // NaN makes ordinary comparisons false, so a test for a negative tolerance alone would let it
  // through. Both refusals must come before the face is attached, which is why its shell pointer
  // is still null below.
  EXPECT_EQ(TopoShellSewFace(refused, s, std::nan("")), ERR_BAD_ARG);
  EXPECT_EQ(refused->shell, nullptr);
  // The refused face never joined the shell, so the test has to release it. The surface pointer is
  // read first because the face is gone after the next call, and the surface is freed separately.
  NurbsSurface_t* surface = refused->surface;
  TopoFaceFree(&refused);
  NlibSurfaceFree(nullptr, surface);
  TopoShellFree(&s);
}

// Merging the shared edge replaces an edge whose vertices are still named by the trims and edges
// next to it in the loop. The test puts that edge first and then checks that no record in the
// shell still points at a vertex that is not in the shell's list.
TEST_F(TopoSewTest, DroppedEdgeVertexMergedLaterLeavesNoTrimOnAFreedVertex) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  // The second square's shared edge comes first in its loop, so its vertices
  // are dropped before the neighbouring edges merge them.
  ShellFace_t* b = SquareFace(1, 0, 2, 1);
  ShellLoop_t* loop = LoopOf(b);
  // Making the last node the head turns the ring by one place without moving any node: order 0, 1,
  // 2, 3 becomes 3, 0, 1, 2. The side at x = 1, formerly at position 3, is now sewn first.
  RingNode_t* last = RingLastNode(loop->edges);
  loop->edges->nodes = last;
  // The trims are turned by the same step, because edges and trims belong together by position.
  // Turning just one ring would pair each edge with its neighbour's trim.
  RingNode_t* lastTrim = RingLastNode(loop->trims);
  loop->trims->nodes = lastTrim;
  ASSERT_EQ(TopoShellSewFace(b, s, 1e-3), ERR_OK);
  EXPECT_EQ(RingCount(s->edges), 7);
  EXPECT_EQ(RingCount(s->vertices), 6);
  for (ShellTrim_t* t : Items<ShellTrim_t>(s->trims)) {
    EXPECT_NE(RingFindPointer(t->startVertex, s->vertices), nullptr);
    EXPECT_NE(RingFindPointer(t->endVertex, s->vertices), nullptr);
  }
  // Edges are checked as well as trims, since a neighbouring edge shares a corner with the dropped
  // one and could keep the old vertex pointer.
  for (ShellEdge_t* e : Items<ShellEdge_t>(s->edges)) {
    EXPECT_NE(RingFindPointer(e->vertex1, s->vertices), nullptr);
    EXPECT_NE(RingFindPointer(e->vertex2, s->vertices), nullptr);
  }
  TopoShellFree(&s);
}

// The probe edge runs the same way as the square's first side, from (0, 0, 0) towards (1, 0, 0).
// Its curve ends 5e-4 off in z, within the tolerance of 1e-3, so the match must be found and
// reported with the direction flag set to 1.
TEST_F(TopoSewTest, SameDirectionMatch) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  ShellVertex_t* a = nullptr;
  ShellVertex_t* b = nullptr;
  const Vec3_t pa{0, 0, 0}, pb{1, 0, 0};
  ASSERT_EQ(TopoVertexCreate(&pa, nullptr, &a), ERR_OK);
  ASSERT_EQ(TopoVertexCreate(&pb, nullptr, &b), ERR_OK);
  ShellEdge_t* e = nullptr;
  ASSERT_EQ(TopoEdgeCreate(topotest::Line(pa, {1, 0, 5e-4}), a, b, &e), ERR_OK);
  ShellEdge_t* m = nullptr;
  int32_t same = 0;
  ASSERT_EQ(TopoShellFindMatchingEdge(e, s, &m, &same, 1e-3), 1);
  EXPECT_EQ(m, TopoListAt(s->edges, 0));
  EXPECT_EQ(same, 1);
  // The edge's curve is back in its own direction.
  Vec3_t p0{}, p1{};
  // The x values are compared exactly: a curve left reversed by the search would give 1 and 0 here
  // instead of 0 and 1.
  ASSERT_EQ(NlibCurveEndPoints(e->edgeCurve, &p0, &p1), ERR_OK);
  EXPECT_EQ(p0.x, 0.0);
  EXPECT_EQ(p1.x, 1.0);
  // The probe was only searched for and never sewn, so the shell does not release it. The edge is
  // detached and freed before the two vertices it refers to.
  TopoEdgeDetach(e, nullptr);
  TopoEdgeFree(&e, nullptr);
  TopoVertexFree(&a);
  TopoVertexFree(&b);
  TopoShellFree(&s);
}

// A loop of one closed edge (vertex1 and vertex2 one record) from the point
// a around the triangle a, b, c.
ShellLoop_t* ClosedEdgeLoop(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
  Trace_t* t = nullptr;
  // The first point is added again at the end, so the trace closes and one curve runs round the
  // whole triangle. EXPECT is used throughout this helper because the fatal ASSERT macros need a
  // function that returns void.
  for (const Vec3_t& p : {a, b, c, a}) EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  NurbsCurve_t* curve = nullptr;
  EXPECT_EQ(NlibCurveFromTrace(t, 1e-6, &curve), ERR_OK);
  RingDestroy(&t);
  ShellVertex_t* v = nullptr;
  EXPECT_EQ(TopoVertexCreate(&a, nullptr, &v), ERR_OK);
  ShellEdge_t* e = nullptr;
  // The same vertex is passed for both ends, which makes the edge closed in its records and not
  // merely in its geometry.
  EXPECT_EQ(TopoEdgeCreate(curve, v, v, &e), ERR_OK);
  ShellTrim_t* trim = nullptr;
  EXPECT_EQ(TopoTrimCreate(topotest::Line({0, 0, 0}, {1, 0, 0}), &trim), ERR_OK);
  // The loop takes one ring of edges and one of trims, matched by position, so each gets a single
  // entry here.
  Ring_t* edges = topotest::PointerRing();
  Ring_t* trims = topotest::PointerRing();
  topotest::Push(edges, e);
  topotest::Push(trims, trim);
  ShellLoop_t* loop = nullptr;
  EXPECT_EQ(TopoLoopCreate(edges, trims, &loop), ERR_OK);
  return loop;
}

// With one record at both ends, replacing vertex1 and vertex2 separately would meet the same old
// vertex twice. The test checks that both ends are redirected while the old record is released a
// single time.
TEST_F(TopoSewTest, ClosedEdgeMergingItsVertexFreesTheOldRecordOnce) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(SquareFace(0, 0, 1, 1), s, 1e-3), ERR_OK);
  ASSERT_EQ(RingCount(s->vertices), 4);
  auto* corner = static_cast<ShellVertex_t*>(TopoListAt(s->vertices, 0));
  // A closed edge starting at the square's corner (0, 0, 0), its single
  // vertex record merged into the shell's (freed once, under the sanitizers).
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(-1, -1, 0, 0), &f), ERR_OK);
  ShellLoop_t* loop = ClosedEdgeLoop({0, 0, 0}, {-1, 0, 0}, {-1, -1, 0});
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(TopoShellSewFace(f, s, 1e-3), ERR_OK);
  // The shell had 4 corners, the closed edge brought one vertex at (0, 0, 0), and that one merged
  // into the corner, so the count is 4 again.
  EXPECT_EQ(RingCount(s->vertices), 4);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(loop->edges, 0));
  EXPECT_EQ(e->vertex1, corner);
  EXPECT_EQ(e->vertex2, corner);
  // The link must hold from the other side too: the surviving corner lists the new edge among its
  // incident edges.
  EXPECT_NE(RingFindPointer(e, corner->incidentEdges), nullptr);
  TopoShellFree(&s);
}

// Sewing a face is not undone when a later loop fails. The first loop's edge, trim and parent
// links must be complete in the shell, and the face must already name the shell, so that freeing
// the shell can release what was added.
TEST_F(TopoSewTest, FailureInTheMiddleOfAFaceKeepsTheEarlierLoops) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 4), &f), ERR_OK);
  ShellLoop_t* first = ClosedEdgeLoop({0, 0, 0}, {4, 0, 0}, {4, 4, 0});
  ShellLoop_t* second = ClosedEdgeLoop({1, 1, 0}, {2, 1, 0}, {2, 2, 0});
  // The second loop's trim list holds an empty slot: registering it fails.
  ShellTrim_t* gap = nullptr;
  topotest::Push(second->trims, gap);
  ASSERT_EQ(TopoFaceAddLoop(first, f), ERR_OK);
  ASSERT_EQ(TopoFaceAddLoop(second, f), ERR_OK);
  EXPECT_NE(TopoShellSewFace(f, s, 1e-3), ERR_OK);
  EXPECT_NE(RingFindPointer(first, s->loops), nullptr);
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(first->edges, 0));
  EXPECT_NE(RingFindPointer(e, s->edges), nullptr);
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(first->trims, 0));
  EXPECT_NE(RingFindPointer(t, s->trims), nullptr);
  EXPECT_EQ(t->parentLoop, first);
  EXPECT_EQ(f->shell, s);
  // The empty slot is taken out before the shell is freed, so the teardown finds real trims in the
  // second loop.
  TopoListRemove(gap, second->trims);
  TopoShellFree(&s);
}


// ---- Sewing many faces in one call ----------------------------------------------

// A face on a unit patch bounded by the polygon through the points.
ShellFace_t* PolygonFace(const std::vector<Vec3_t>& model, bool shared) {
  ShellFace_t* f = nullptr;
  EXPECT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 1, 1), &f), ERR_OK);
  std::vector<Vec3_t> param;
  // Only the fractional part of x and y is kept, which folds the model points into the unit patch:
  // 2.25 becomes 0.25 and -0.25 becomes 0.75. Whole coordinates become 0, so these parameter
  // points do not show the shape of the polygon.
  for (const Vec3_t& p : model) param.push_back({p.x - std::floor(p.x), p.y - std::floor(p.y), 0.0});
  EXPECT_EQ(TopoFaceAddLoop(topotest::PolygonLoop(model, param, shared), f), ERR_OK);
  return f;
}

// Each layout strains the search differently: the grid has many similar edges, the fan has a point
// shared by all triangles, and the strips have long edges lying close together.
enum class Layout { kGrid, kFan, kStrips };

struct BatchCase {
  const char* name;
  Layout layout;
  // For the grid this is the number of cells per side, so 12 gives 144 faces; for the fan and the
  // strips it is the number of faces.
  int size;
  double tolerance;
  double jitter;  // corners moved apart by up to this much per face
  bool shared;
  int sewnFirst;  // faces sewn one by one before the batch
};

// Faces users sew: patches of a waved grid, a fan of triangles around one
// point, long thin strips; each face has its own corner records, moved by up
// to the jitter, in a shuffled order. The same seed gives the same faces.
std::vector<ShellFace_t*> MakeFaces(const BatchCase& c, uint32_t seed) {
  std::mt19937 rng(seed);
  // The shift applies per axis and per face, so two copies of a corner can differ by almost twice
  // the jitter on one axis: 1.2e-6 allows nearly 2.4e-6. A jitter of 0 leaves the points exact.
  std::uniform_real_distribution<double> shake(-c.jitter, c.jitter);
  auto jit = [&](Vec3_t p) { return Vec3_t{p.x + shake(rng), p.y + shake(rng), p.z + shake(rng)}; };
  std::vector<ShellFace_t*> faces;
  if (c.layout == Layout::kGrid) {
    // The height depends on the grid indices alone, so neighbouring cells get the same value at a
    // common corner before the jitter.
    auto h = [](int i, int j) { return 0.25 * std::sin(0.3 * i + 0.2 * j); };
    for (int j = 0; j < c.size; ++j) {
      for (int i = 0; i < c.size; ++i) {
        // The corners go round each cell in the same sense, so two neighbours run along their
        // common side in opposite directions.
        faces.push_back(PolygonFace({jit({double(i), double(j), h(i, j)}), jit({double(i + 1), double(j), h(i + 1, j)}),
                                     jit({double(i + 1), double(j + 1), h(i + 1, j + 1)}),
                                     jit({double(i), double(j + 1), h(i, j + 1)})},
                                    c.shared));
      }
    }
  } else if (c.layout == Layout::kFan) {
    // The last triangle ends at the angle 2 pi, where the computed sine is not exactly 0. The
    // closing spoke therefore misses the first one by rounding, even without jitter, and relies on
    // the tolerance to be sewn.
    const double step = 2.0 * 3.14159265358979323846 / c.size;
    for (int k = 0; k < c.size; ++k) {
      faces.push_back(PolygonFace({jit({0, 0, 0}), jit({std::cos(k * step), std::sin(k * step), 0}),
                                   jit({std::cos((k + 1) * step), std::sin((k + 1) * step), 0})},
                                  c.shared));
    }
  } else {
    for (int k = 0; k < c.size; ++k) {
      // Each strip is 100 long and 1e-3 wide, so its two long sides are near each other compared
      // with their length, though still far apart against the tolerance of 1e-6.
      faces.push_back(PolygonFace({jit({0, 1e-3 * k, 0}), jit({100, 1e-3 * k, 0}), jit({100, 1e-3 * (k + 1), 0}),
                                   jit({0, 1e-3 * (k + 1), 0})},
                                  c.shared));
    }
  }
  // The shuffle draws from the generator after the jitter has, so the seed fixes both the corner
  // shifts and the order of the faces.
  std::shuffle(faces.begin(), faces.end(), rng);
  return faces;
}

// A null pointer becomes -2, which cannot be confused with a list position, so a missing link
// shows up in the comparison.
template <typename T>
int IndexIn(const T* item, const Ring_t* list) {
  return item == nullptr ? -2 : RingIndexOfPointer(item, list);
}

// The shell's topology by list positions: what two shells built from equal
// faces must agree on record by record.
std::vector<int> Fingerprint(const Shell_t* s) {
  std::vector<int> out;
  for (const Ring_t* list : {s->surfaces, s->parCurves, s->edgeCurves, s->trims, s->edges, s->vertices, s->loops,
                             s->faces}) {
    out.push_back(RingCount(list));
  }
  for (ShellEdge_t* e : Items<ShellEdge_t>(s->edges)) {
    out.push_back(IndexIn(e->vertex1, s->vertices));
    out.push_back(IndexIn(e->vertex2, s->vertices));
    out.push_back(IndexIn(e->edgeCurve, s->edgeCurves));
    for (ShellTrim_t* t : Items<ShellTrim_t>(e->trims)) out.push_back(IndexIn(t, s->trims));
    // The number of trims per edge varies, so a marker closes each run of them.
    out.push_back(-3);
  }
  for (ShellTrim_t* t : Items<ShellTrim_t>(s->trims)) {
    out.push_back(IndexIn(t->counterpartEdge, s->edges));
    out.push_back(IndexIn(t->startVertex, s->vertices));
    out.push_back(IndexIn(t->endVertex, s->vertices));
    out.push_back(IndexIn(t->parentLoop, s->loops));
    out.push_back(t->reversed3D);
  }
  for (ShellVertex_t* v : Items<ShellVertex_t>(s->vertices)) {
    for (ShellEdge_t* e : Items<ShellEdge_t>(v->incidentEdges)) out.push_back(IndexIn(e, s->edges));
    // Without the marker, the incident lists {0, 1}, {2} and {0}, {1, 2} would give the same
    // sequence.
    out.push_back(-3);
  }
  for (ShellLoop_t* l : Items<ShellLoop_t>(s->loops)) {
    for (ShellEdge_t* e : Items<ShellEdge_t>(l->edges)) out.push_back(IndexIn(e, s->edges));
    out.push_back(IndexIn(l->face, s->faces));
  }
  return out;
}

// Judged against sewing the same faces one call per face, on three seeds of
// each layout (the first, under the sanitizers: the sewing one face at a
// time searches the shell for each edge and is most of the test there).
TEST_F(TopoSewTest, SewingManyFacesInOneCallGivesTheShellOfOneCallPerFace) {
  // The cases place the jitter below, near and above the tolerance, and the last number leaves
  // part of the faces to be sewn beforehand: 70 of 144 in the half sewn grid, 20 of 150 strips.
  const BatchCase cases[] = {
      {"grid, exact", Layout::kGrid, 12, 1e-6, 0.0, true, 0},
      {"grid, exact, zero tolerance", Layout::kGrid, 9, 0.0, 0.0, true, 0},
      {"grid, ends apart around the tolerance", Layout::kGrid, 12, 1e-6, 1.2e-6, false, 0},
      {"grid, corners apart around the merge distance", Layout::kGrid, 10, 1e-5, 8e-7, true, 0},
      {"grid, half sewn before", Layout::kGrid, 12, 1e-6, 3e-7, false, 70},
      {"fan of thin triangles", Layout::kFan, 200, 1e-6, 4e-7, true, 0},
      {"fan, wide tolerance", Layout::kFan, 120, 1e-3, 1e-4, false, 0},
      {"long strips", Layout::kStrips, 150, 1e-6, 5e-7, true, 20},
  };
  for (const BatchCase& c : cases) {
    for (uint32_t seed = 1; seed <= static_cast<uint32_t>(testsupport::JudgeCases(3, 1)); ++seed) {
      SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
      Shell_t* one = nullptr;
      Shell_t* batch = nullptr;
      ASSERT_EQ(TopoShellCreate(&one), ERR_OK);
      ASSERT_EQ(TopoShellCreate(&batch), ERR_OK);
      // The faces are built twice from one seed because a sewn face belongs to its shell and has
      // been changed by the sewing. Each shell needs its own equal set.
      for (ShellFace_t* f : MakeFaces(c, seed)) ASSERT_EQ(TopoShellSewFace(f, one, c.tolerance), ERR_OK);
      const std::vector<ShellFace_t*> faces = MakeFaces(c, seed);
      for (int i = 0; i < c.sewnFirst; ++i) ASSERT_EQ(TopoShellSewFace(faces[size_t(i)], batch, c.tolerance), ERR_OK);
      // The batch call gets the faces left over, 144 - 70 = 74 in the half sewn grid, and has to
      // match their edges against those already in the shell as well as among themselves.
      ASSERT_EQ(TopoShellSewFaces(faces.data() + c.sewnFirst, int32_t(faces.size()) - c.sewnFirst, batch, c.tolerance),
                ERR_OK);
      const std::vector<int> expected = Fingerprint(one);
      EXPECT_EQ(Fingerprint(batch), expected);
      // Sewing took place: fewer edges than the faces brought.
      int brought = 0;
      // A replaced edge keeps its place in the loop, so the loops still count what the faces
      // brought: 144 x 4 = 576 for the larger grid, where complete sewing would leave 2 x 12 x 13
      // = 312. The check guards against two shells that agree because neither was sewn.
      for (ShellFace_t* f : faces) brought += RingCount(LoopOf(f)->edges);
      EXPECT_LT(RingCount(batch->edges), brought);
      TopoShellFree(&one);
      TopoShellFree(&batch);
    }
  }
}

// Bad arguments are refused before any face is touched, whereas a null face is noticed only when
// its turn comes. The array therefore has a good face on either side of the null one.
TEST_F(TopoSewTest, SewingManyFacesRefusesBadArgumentsAndStopsAtANullFace) {
  Shell_t* s = nullptr;
  ASSERT_EQ(TopoShellCreate(&s), ERR_OK);
  ShellFace_t* faces[3] = {SquareFace(0, 0, 1, 1), nullptr, SquareFace(1, 0, 2, 1)};
  EXPECT_EQ(TopoShellSewFaces(faces, 3, s, -1.0), ERR_BAD_ARG);
  EXPECT_EQ(TopoShellSewFaces(faces, 3, s, std::nan("")), ERR_BAD_ARG);
  EXPECT_EQ(TopoShellSewFaces(faces, -1, s, 1e-3), ERR_BAD_ARG);
  EXPECT_EQ(TopoShellSewFaces(nullptr, 2, s, 1e-3), ERR_BAD_ARG);
  EXPECT_EQ(TopoShellSewFaces(faces, 3, nullptr, 1e-3), ERR_BAD_ARG);
  EXPECT_EQ(RingCount(s->faces), 0);
  // A null array is accepted when the count is 0, although the same array with a count of 2 was
  // refused above.
  EXPECT_EQ(TopoShellSewFaces(nullptr, 0, s, 1e-3), ERR_OK);
  EXPECT_EQ(TopoShellSewFaces(faces, 3, s, 1e-3), ERR_EMPTY);
  // The face before the null entry stays sewn and the one after it is never reached. The shell's
  // free thus covers the first, and the test must release the third with its surface.
  EXPECT_EQ(RingCount(s->faces), 1);
  EXPECT_EQ(faces[2]->shell, nullptr);
  NurbsSurface_t* surface = faces[2]->surface;
  TopoFaceFree(&faces[2]);
  NlibSurfaceFree(nullptr, surface);
  TopoShellFree(&s);
}

}  // namespace
