// Whole-shell services: validation with its clean-ups, measures from the
// face meshes, freeing and the text dump.
#include "surface/Shell.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "base/UStr.h"
#include "mesh/MeshMeasure.h"
#include "surface/NurbsEval.h"
#include "surface/TopoEdit.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using topotest::Line;
using topotest::Plane;
using topotest::PointerRing;
using topotest::PolygonLoop;
using topotest::Push;
using topotest::SquareFace;
using ShellTest = topotest::TopoTest;

// Makes an empty shell that the caller has to free. The check is EXPECT_EQ because the helper
// returns a value.
Shell_t* NewShell() {
  Shell_t* s = nullptr;
  EXPECT_EQ(TopoShellCreate(&s), ERR_OK);
  return s;
}

// These three getters count from zero in list order and lend out the record; it stays in its list.
ShellLoop_t* LoopOf(const ShellFace_t* f, int i) { return static_cast<ShellLoop_t*>(TopoListAt(f->loops, i)); }
ShellTrim_t* TrimOf(const ShellLoop_t* l, int i) { return static_cast<ShellTrim_t*>(TopoListAt(l->trims, i)); }
ShellEdge_t* EdgeOf(const ShellLoop_t* l, int i) { return static_cast<ShellEdge_t*>(TopoListAt(l->edges, i)); }

// Binary mode keeps the line ends as they were written, so the dump is compared byte for byte. A
// file that can't be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Widens char by char, which is right for plain ASCII paths.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST_F(ShellTest, OnlyFaceWithoutSurfaceLeavesNothing) {
  Shell_t* s = NewShell();
  ShellFace_t* f = SquareFace(0, 0, 1, 1);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  // The surface goes missing: the shell still owns it through its list.
  f->surface = nullptr;
  // Dropping the face without a surface leaves no face at all, and that is reported as ERR_EMPTY.
  // The shell record itself survives and still has to be freed.
  EXPECT_EQ(ShellValidate(s), ERR_EMPTY);
  EXPECT_EQ(RingCount(s->faces), 0);
  TopoShellFree(&s);
}

TEST_F(ShellTest, NullAndListlessShellsAreEmpty) {
  EXPECT_EQ(ShellValidate(nullptr), ERR_EMPTY);
  Shell_t* s = NewShell();
  EXPECT_EQ(ShellValidate(s), ERR_EMPTY);
  EXPECT_EQ(ShellFaceCount(s), 0);
  EXPECT_EQ(ShellFaceCount(nullptr), 0);
  ShellFree(&s);
  EXPECT_EQ(s, nullptr);
}

TEST_F(ShellTest, NaturalFaceWithoutLoopsIsValid) {
  Shell_t* s = NewShell();
  ShellFace_t* f = nullptr;
  // A face made straight from a surface is natural: the border of the surface bounds it, so it
  // needs no loops.
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &f), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  EXPECT_EQ(ShellValidate(s), ERR_OK);
  EXPECT_EQ(ShellFaceCount(s), 1);
  // Not natural and without a loop list it is not.
  f->natural = 0;
  EXPECT_EQ(ShellFaceValidate(f), ERR_EMPTY);
  // Takes the shell by value, so s is not cleared here as it is by ShellFree and TopoShellFree.
  NlibShellRelease(s);
}

TEST_F(ShellTest, LoopWithEdgesButNoTrimsGoesWithItsEdges) {
  Shell_t* s = NewShell();
  // The good face lies apart from the bad one and shares nothing with it, so the counts below show
  // exactly what goes along with the bad face.
  ShellFace_t* good = SquareFace(5, 5, 6, 6);
  ShellFace_t* bad = SquareFace(0, 0, 1, 1);
  ShellLoop_t* loop = LoopOf(bad, 0);
  // Items returns a vector, so the trims can be freed during the walk although each one leaves the
  // loop's ring.
  for (ShellTrim_t* t : Items<ShellTrim_t>(loop->trims)) TopoTrimFree(&t, loop);
  // The emptied ring goes as well, which leaves the loop with edges but without a trim list.
  RingDestroy(&loop->trims);
  ASSERT_EQ(TopoShellAddFace(good, s), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(bad, s), ERR_OK);
  ASSERT_EQ(RingCount(s->edges), 8);
  EXPECT_EQ(ShellLoopValidate(loop), ERR_EMPTY);
  // One sound face is enough for ERR_OK. The loop's own check above reports ERR_EMPTY, and the
  // shell responds by dropping the face.
  EXPECT_EQ(ShellValidate(s), ERR_OK);
  EXPECT_EQ(ShellFaceCount(s), 1);
  EXPECT_EQ(TopoListAt(s->faces, 0), good);
  // Of the 4 + 4 edges the bad face takes its own four along, together with their curves and
  // vertices, its loop and its surface.
  EXPECT_EQ(RingCount(s->edges), 4);
  EXPECT_EQ(RingCount(s->edgeCurves), 4);
  EXPECT_EQ(RingCount(s->vertices), 4);
  EXPECT_EQ(RingCount(s->loops), 1);
  EXPECT_EQ(RingCount(s->surfaces), 1);
  TopoShellFree(&s);
}

TEST_F(ShellTest, ZeroLengthEdgeAndItsTrimGo) {
  Shell_t* s = NewShell();
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &f), ERR_OK);
  // The last two corners coincide. Edge i runs from corner i to the next one, so edge 2 goes from
  // (1, 1, 0) to itself, and without it the loop still closes as a triangle.
  ShellLoop_t* loop = PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}},
                                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}, true);
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  // Remembered before validation, so that the checks can tell which records stayed and that their
  // order did not change.
  ShellTrim_t* t[4] = {TrimOf(loop, 0), TrimOf(loop, 1), TrimOf(loop, 2), TrimOf(loop, 3)};
  EXPECT_EQ(ShellEdgeIsDegenerate(EdgeOf(loop, 2)), 1);
  EXPECT_EQ(ShellEdgeIsDegenerate(EdgeOf(loop, 1)), 0);
  ASSERT_EQ(ShellValidate(s), ERR_OK);
  ASSERT_EQ(RingCount(loop->trims), 3);
  EXPECT_EQ(TrimOf(loop, 0), t[0]);
  EXPECT_EQ(TrimOf(loop, 1), t[1]);
  EXPECT_EQ(TrimOf(loop, 2), t[3]);
  EXPECT_EQ(RingCount(loop->edges), 3);
  EXPECT_EQ(RingCount(s->edges), 3);
  EXPECT_EQ(RingCount(s->trims), 3);
  EXPECT_EQ(RingCount(s->parCurves), 3);
  TopoShellFree(&s);
}

TEST_F(ShellTest, DoubledBackEdgeGoesWithBothTrims) {
  Shell_t* s = NewShell();
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &f), ERR_OK);
  // The path runs from (0, 0, 0) to (1, 0, 0), up to the tip at (1, 1, 0), back down and home. The
  // stretch to the tip encloses nothing.
  ShellLoop_t* loop = PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}},
                                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}}, true);
  // Trims 2 and 3 (1 and 2 from zero) run along one edge record.
  ShellEdge_t* e1 = EdgeOf(loop, 1);
  ShellEdge_t* e2 = EdgeOf(loop, 2);
  ShellTrim_t* t2 = TrimOf(loop, 2);
  // Trim 2 has to leave e2 before e2 is freed. It is then tied to e1 from both sides, through
  // counterpartEdge and through the edge's trim list, so that e1 carries trims 1 and 2.
  TopoListRemove(t2, e2->trims);
  TopoEdgeFree(&e2, loop);
  t2->counterpartEdge = e1;
  ASSERT_EQ(TopoEdgeAddTrim(t2, e1), ERR_OK);
  ShellTrim_t* t0 = TrimOf(loop, 0);
  ShellTrim_t* t3 = TrimOf(loop, 3);
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  ASSERT_EQ(ShellValidate(s), ERR_OK);
  // Trims 0 and 3 also run out and back, but on two separate edge records, and they stay.
  ASSERT_EQ(RingCount(loop->trims), 2);
  EXPECT_EQ(TrimOf(loop, 0), t0);
  EXPECT_EQ(TrimOf(loop, 1), t3);
  EXPECT_EQ(RingCount(loop->edges), 2);
  EXPECT_EQ(RingFindPointer(e1, s->edges), nullptr);
  EXPECT_EQ(RingCount(s->edges), 2);
  // The tip vertex lost its edges and was purged.
  EXPECT_EQ(RingCount(s->vertices), 2);
  TopoShellFree(&s);
}

TEST_F(ShellTest, TrimWithoutEdgeStaysAndTheOthersAreStillExamined) {
  Shell_t* s = NewShell();
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(Plane(0, 0, 1, 1), &f), ERR_OK);
  ShellLoop_t* loop = PolygonLoop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}},
                                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}}, true);
  ShellTrim_t* first = TrimOf(loop, 0);
  // Both directions of the link are cut: the edge no longer lists the trim and the trim no longer
  // names an edge.
  TopoListRemove(first, first->counterpartEdge->trims);
  first->counterpartEdge = nullptr;
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  ASSERT_EQ(ShellValidate(s), ERR_OK);
  // Of five trims only the one on the zero-length edge goes. The trim without an edge neither gets
  // removed nor ends the examination before that edge is reached.
  ASSERT_EQ(RingCount(loop->trims), 4);
  EXPECT_EQ(TrimOf(loop, 0), first);
  // The edge without trims was purged, the zero-length one removed.
  EXPECT_EQ(RingCount(s->edges), 3);
  TopoShellFree(&s);
}

TEST_F(ShellTest, DuplicateInnerLoopsGoOuterLoopsStay) {
  struct Case {
    int32_t duplicateType;
    int loopsLeft;
  };
  // The twin of the hole is removed when it is marked inner or unknown, which leaves the outer
  // loop and the hole. Marked as outer it is kept, so three loops remain.
  const Case cases[] = {{SHELL_LOOP_INNER, 2}, {SHELL_LOOP_UNKNOWN, 2}, {SHELL_LOOP_OUTER, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duplicateType);
    Shell_t* s = NewShell();
    ShellFace_t* f = SquareFace(0, 0, 4, 4);
    // Parameters are the coordinates divided by the side length of 4, so corner (1, 2) lies at
    // (.25, .5).
    ShellLoop_t* hole = PolygonLoop({{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}},
                                    {{.25, .25, 0}, {.25, .5, 0}, {.5, .5, 0}, {.5, .25, 0}}, true, SHELL_LOOP_INNER);
    ASSERT_EQ(TopoFaceAddLoop(hole, f), ERR_OK);
    // The same edges once more, with trims of their own.
    Ring_t* edges = PointerRing();
    Ring_t* trims = PointerRing();
    for (ShellTrim_t* t : Items<ShellTrim_t>(hole->trims)) {
      ShellTrim_t* copy = nullptr;
      Vec3_t a{}, b{};
      // The twin shares the edges but needs parameter curves of its own. The sides are straight,
      // so a line between the end points repeats them.
      ASSERT_EQ(NlibCurveEndPoints(t->parCurve, &a, &b), ERR_OK);
      ASSERT_EQ(TopoTrimCreate(Line(a, b), &copy), ERR_OK);
      Push(trims, copy);
      // Pushed in step with the trims, so that entry i of both rings belongs to the same side.
      Push(edges, t->counterpartEdge);
    }
    ShellLoop_t* twin = nullptr;
    ASSERT_EQ(TopoLoopCreate(edges, trims, &twin), ERR_OK);
    twin->type = c.duplicateType;
    ASSERT_EQ(TopoFaceAddLoop(twin, f), ERR_OK);
    ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
    // Three loops of four trims each, but only eight edges, because the hole and its twin share
    // theirs.
    ASSERT_EQ(RingCount(s->trims), 12);
    // The hole and its twin run over the same edges, so one covers the other. The outer loop has
    // none of them.
    EXPECT_EQ(ShellLoopCovers(hole, twin), 1);
    EXPECT_EQ(ShellLoopCovers(LoopOf(f, 0), twin), 0);
    ASSERT_EQ(ShellValidate(s), ERR_OK);
    EXPECT_EQ(RingCount(f->loops), c.loopsLeft);
    EXPECT_EQ(RingCount(s->loops), c.loopsLeft);
    EXPECT_EQ(RingCount(s->trims), 4 * c.loopsLeft);
    // Removing the twin must not take the shared edges with it, since the hole still uses them.
    EXPECT_EQ(RingCount(s->edges), 8);
    // Each hole edge has one trim for every remaining loop except the outer one: 1 when the twin
    // is gone, 2 when it stays.
    for (ShellEdge_t* e : Items<ShellEdge_t>(hole->edges)) EXPECT_EQ(RingCount(e->trims), c.loopsLeft - 1);
    TopoShellFree(&s);
  }
}

TEST_F(ShellTest, EdgeAndTrimChecks) {
  EXPECT_EQ(ShellEdgeCheck(nullptr), ERR_EMPTY);
  EXPECT_EQ(ShellTrimCheck(nullptr), ERR_EMPTY);
  ShellFace_t* f = SquareFace(0, 0, 1, 1);
  ShellLoop_t* loop = LoopOf(f, 0);
  ShellEdge_t* e = EdgeOf(loop, 0);
  ShellTrim_t* t = TrimOf(loop, 0);
  EXPECT_EQ(ShellEdgeCheck(e), ERR_OK);
  EXPECT_EQ(ShellTrimCheck(t), ERR_OK);
  // The field is cleared only for the check and put back at once, because the loop is freed as a
  // whole later. The library curve below is treated the same way.
  ShellVertex_t* keep = e->vertex2;
  e->vertex2 = nullptr;
  EXPECT_EQ(ShellEdgeCheck(e), ERR_EMPTY);
  e->vertex2 = keep;
  NlibCurve_t* lib = t->parCurve->curve;
  t->parCurve->curve = nullptr;
  EXPECT_EQ(ShellTrimCheck(t), ERR_EMPTY);
  t->parCurve->curve = lib;
  // Equal edges: same record, or the same curve between the same points.
  EXPECT_EQ(ShellEdgesEqual(e, e), 1);
  EXPECT_EQ(ShellEdgesEqual(e, EdgeOf(loop, 1)), 0);
  // A copy on the stack that borrows the curve and the vertices of e. It must not go to a free
  // function.
  ShellEdge_t twin = *e;
  std::swap(twin.vertex1, twin.vertex2);
  // Swapped end points still count as equal, so the direction of an edge doesn't matter.
  EXPECT_EQ(ShellEdgesEqual(e, &twin), 1);
  twin.edgeCurve = EdgeOf(loop, 1)->edgeCurve;
  // The same two vertices are not enough: with another curve between them the edges differ.
  EXPECT_EQ(ShellEdgesEqual(e, &twin), 0);
  EXPECT_EQ(ShellLoopIsDegenerate(loop), 0);
  // This face never joined a shell, so no shell's surface list owns its surface. The pointer is
  // saved before the face goes and the surface is freed by hand.
  NurbsSurface_t* surface = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, surface);
}

TEST_F(ShellTest, LoopDegeneracy) {
  // A loop out and back along one edge, and a loop of one point.
  ShellLoop_t* there = PolygonLoop({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, true);
  ShellEdge_t* e0 = EdgeOf(there, 0);
  ShellEdge_t* e1 = EdgeOf(there, 1);
  ShellTrim_t* t1 = TrimOf(there, 1);
  TopoListRemove(t1, e1->trims);
  // Now both trims name the same edge record, so the loop encloses nothing.
  t1->counterpartEdge = e0;
  EXPECT_EQ(ShellLoopIsDegenerate(there), 1);
  t1->counterpartEdge = e1;
  EXPECT_EQ(ShellLoopIsDegenerate(there), 0);  // two curves between the same points
  // Puts the trim back into the edge's list, so that the loop is whole again when it is freed.
  ASSERT_EQ(TopoEdgeAddTrim(t1, e1), ERR_OK);
  TopoLoopFree(&there);
  // A single corner gives one edge that starts and ends in the same point.
  ShellLoop_t* point = PolygonLoop({{2, 2, 0}}, {{0, 0, 0}}, true);
  EXPECT_EQ(ShellLoopIsDegenerate(point), 1);
  TopoLoopFree(&point);
  EXPECT_EQ(ShellLoopIsDegenerate(nullptr), 0);
}

TEST_F(ShellTest, BoxesNeedFaceMeshes) {
  Shell_t* s = NewShell();
  ShellFace_t* f = SquareFace(0, 0, 1, 1);
  ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
  // Filled with real numbers beforehand, so that the check can see the failing call reset the box
  // to unset.
  Box_t box{{1, 2, 3}, {4, 5, 6}};
  EXPECT_EQ(ShellBoundingBox(s, &box), ERR_FAILED);
  EXPECT_EQ(BoxIsSet(&box), 0);
  // The variant with a frame behaves differently on failure: it leaves the caller's box as it was.
  Box_t kept{{1, 2, 3}, {4, 5, 6}};
  EXPECT_EQ(ShellBoundingBoxInFrame(nullptr, s, &kept), ERR_FAILED);
  EXPECT_EQ(kept.min[0], 1);
  EXPECT_EQ(kept.max[2], 6);
  EXPECT_EQ(ShellBoundingBox(nullptr, &box), ERR_BAD_ARG);
  double d = -1;
  double lo = 0, hi = 0;
  const Vec3_t o{0, 0, 0}, z{0, 0, 1};
  // A shell without meshes is no error for the two line measures; the greatest distance is then
  // simply 0.
  EXPECT_EQ(ShellMaxDistanceFromLine(s, &o, &z, &d), ERR_OK);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(ShellExtentAlongLine(s, &o, &z, &d, &lo, &hi), ERR_OK);
  // With no vertex to measure the range comes back inverted, lo above hi. Test for that before
  // using the two values.
  EXPECT_EQ(lo, DBL_MAX);
  EXPECT_EQ(hi, -DBL_MAX);
  TopoShellFree(&s);
}

TEST_F(ShellTest, MeasuresCoverTheFaceMeshes) {
  Shell_t* s = NewShell();
  // Each row is x0, y0, x1, y1 of one rectangle. Face i lies at height 2 * i.
  const double corners[3][4] = {{0, 0, 1, 1}, {3, 1, 5, 2}, {-2, -4, -1, 0}};
  for (int i = 0; i < 3; ++i) {
    ShellFace_t* f = SquareFace(corners[i][0], corners[i][1], corners[i][2], corners[i][3], true, i * 2.0);
    ASSERT_EQ(TopoShellAddFace(f, s), ERR_OK);
    // This face reaches out to x = 5, yet box.max[0] is expected to be 1, so faces without a mesh
    // are left out of the measures.
    if (i == 1) continue;  // one face without a mesh
    ASSERT_EQ(MeshCreate(u"FaceMesh", nullptr, &f->mesh), ERR_OK);
    const Vec3_t tri[3] = {{corners[i][0], corners[i][1], i * 2.0},
                           {corners[i][2], corners[i][1], i * 2.0},
                           {corners[i][2], corners[i][3], i * 2.0}};
    const Vec3_t n{0, 0, 1};
    ASSERT_EQ(MeshAddTriangle(tri, &n, f->mesh), ERR_OK);
    // The mesh keeps a box of its own, which has to be brought up to date after triangles were
    // added.
    ASSERT_EQ(MeshUpdateBox(f->mesh), ERR_OK);
  }
  Box_t box;
  ASSERT_EQ(ShellBoundingBox(s, &box), ERR_OK);
  EXPECT_DOUBLE_EQ(box.min[0], -2);
  EXPECT_DOUBLE_EQ(box.min[1], -4);
  EXPECT_DOUBLE_EQ(box.min[2], 0);
  EXPECT_DOUBLE_EQ(box.max[0], 1);
  EXPECT_DOUBLE_EQ(box.max[1], 1);
  EXPECT_DOUBLE_EQ(box.max[2], 4);
  Box_t framed;
  CvFrame_t frame{};
  // Identity axes at a zero origin, so the box in the frame must equal the plain one.
  frame.axes = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ASSERT_EQ(ShellBoundingBoxInFrame(&frame, s, &framed), ERR_OK);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(framed.min[k], box.min[k], 1e-6);
    EXPECT_NEAR(framed.max[k], box.max[k], 1e-6);
  }
  // Against the vertices of the meshes: distance from the z axis.
  double d = 0, lo = 0, hi = 0, d2 = 0;
  const Vec3_t o{0, 0, 0}, z{0, 0, 1};
  ASSERT_EQ(ShellMaxDistanceFromLine(s, &o, &z, &d), ERR_OK);
  ASSERT_EQ(ShellExtentAlongLine(s, &o, &z, &d2, &lo, &hi), ERR_OK);
  double want = 0;
  for (ShellFace_t* f : Items<ShellFace_t>(s->faces)) {
    if (f->mesh == nullptr) continue;
    for (int v = 0; v < f->mesh->vertexCount; ++v) {
      const MeshVertex_t& p = f->mesh->vertices[v];
      // The farthest vertex is (-2, -4), at sqrt(20) or about 4.47 from the axis. The face without
      // a mesh would give sqrt(29) at (5, 2), so counting it by mistake would show.
      want = std::max(want, std::hypot(p.x, p.y));
    }
  }
  EXPECT_NEAR(d, want, 1e-6);
  EXPECT_NEAR(d2, want, 1e-6);
  EXPECT_NEAR(lo, 0.0, 1e-6);
  EXPECT_NEAR(hi, 4.0, 1e-6);
  TopoShellFree(&s);
}

const char kSeparator[] = "==========================================================\n";

TEST_F(ShellTest, DumpOfAnEmptyShell) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("empty.txt");
  Shell_t* s = NewShell();
  ShellDump(s, U16(path).c_str());
  const std::string sep = kSeparator;
  // Even with nothing to list, each section writes its count and a separator. Faces and both kinds
  // of curves have a blank line before the separator, the other sections don't.
  const std::string want = "Num Vertices : 0\n" + sep + "Num Edges : 0\n" + sep + "Num Trims : 0\n" + sep +
                           "Num Loops : 0\n" + sep + "Num Faces : 0\n\n" + sep + "Num Edge Curves : 0\n\n" + sep +
                           "Num Par Curves : 0\n\n" + sep;
  EXPECT_EQ(ReadAll(path), want);
  TopoShellFree(&s);
}

TEST_F(ShellTest, DumpOfOneSquareFace) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("square.txt");
  Shell_t* s = NewShell();
  ASSERT_EQ(TopoShellAddFace(SquareFace(0, 0, 1, 1), s), ERR_OK);
  ShellDump(s, U16(path).c_str());
  const std::string sep = kSeparator;
  const char* corner[4] = {"0.000000,0.000000,0.000000\n", "1.000000,0.000000,0.000000\n",
                           "1.000000,1.000000,0.000000\n", "0.000000,1.000000,0.000000\n"};
  // The five points along each side of the unit square, in order.
  const char* side[4][5] = {
      {"0.000000,0.000000,0.000000\n", "0.250000,0.000000,0.000000\n", "0.500000,0.000000,0.000000\n",
       "0.750000,0.000000,0.000000\n", "1.000000,0.000000,0.000000\n"},
      {"1.000000,0.000000,0.000000\n", "1.000000,0.250000,0.000000\n", "1.000000,0.500000,0.000000\n",
       "1.000000,0.750000,0.000000\n", "1.000000,1.000000,0.000000\n"},
      {"1.000000,1.000000,0.000000\n", "0.750000,1.000000,0.000000\n", "0.500000,1.000000,0.000000\n",
       "0.250000,1.000000,0.000000\n", "0.000000,1.000000,0.000000\n"},
      {"0.000000,1.000000,0.000000\n", "0.000000,0.750000,0.000000\n", "0.000000,0.500000,0.000000\n",
       "0.000000,0.250000,0.000000\n", "0.000000,0.000000,0.000000\n"}};
  // The expected text is built section by section in the order of the dump. Labels and spaces
  // matter as much as the numbers, because the whole text is compared in the end.
  std::string want = "Num Vertices : 4\n";
  for (int i = 0; i < 4; ++i) {
    want += "Vertex " + std::to_string(i) + "\nPosition : " + corner[i] + "Incident Edges : \n\n";
  }
  want += sep + "Num Edges : 4\n";
  for (int i = 0; i < 4; ++i) {
    // Records are numbered around the square, so side i joins vertex i to (i + 1) % 4, and side 3
    // closes the loop from vertex 3 to vertex 0.
    const std::string a = std::to_string(i), b = std::to_string((i + 1) % 4);
    want += "Edge " + a + "\nVertex 1 : " + a + "\nVertex 2 : " + b + "\nEdge Curve : " + a + "\nTrims : \n\n";
  }
  want += sep + "Num Trims : 4\n";
  for (int i = 0; i < 4; ++i) {
    const std::string a = std::to_string(i), b = std::to_string((i + 1) % 4);
    want += "Trim " + a + "\nVertex 1 : " + a + "\nVertex 2 : " + b + "\nCounterpart Edge : " + a +
            "\nReverese 3D : 0\nPar Curve : " + a + "\n";
    // A trim is listed with five points in space at quarter steps along its side. Here they match
    // the edge curve's points further down, since each trim follows its edge forwards.
    for (int k = 0; k < 5; ++k) want += side[i][k];
    want += "Parent Loop : 0\n\n";
  }
  want += sep + "Num Loops : 1\nLoop 0\nOuter Loop\nTrims : 0 1 2 3 \nEdges : 0 1 2 3 \nParent Face : 0\n\n";
  want += sep + "Num Faces : 1\nFace 0\nSurface : 0\nNatural : 0\nLoops : 0 \n\n";
  want += sep + "Num Edge Curves : 4\n";
  for (int i = 0; i < 4; ++i) {
    want += "Edge Curve " + std::to_string(i) + "\n";
    for (int k = 0; k < 5; ++k) want += side[i][k];
  }
  // Of the parameter curves only the number is expected; their points already appear under the
  // trims.
  want += "\n" + sep + "Num Par Curves : 4\n\n" + sep;
  const std::string got = ReadAll(path);
  // Line for line, so that a difference shows where it is.
  std::istringstream g(got), w(want);
  std::string gl, wl;
  int line = 0;
  while (std::getline(w, wl)) {
    ++line;
    // Stops at the first missing line, as every later comparison would fail too, while a line that
    // merely differs is reported and the walk goes on.
    ASSERT_TRUE(static_cast<bool>(std::getline(g, gl))) << "missing line " << line;
    EXPECT_EQ(gl, wl) << "line " << line;
  }
  EXPECT_FALSE(static_cast<bool>(std::getline(g, gl))) << "extra lines";
  // Catches what getline hides, such as a missing line end after the last line.
  EXPECT_EQ(got, want);
  TopoShellFree(&s);
}

TEST_F(ShellTest, DumpIntoAFolderOrNowhereWritesNothing) {
  testsupport::ScratchDir dir;
  Shell_t* s = NewShell();
  ASSERT_EQ(TopoShellAddFace(SquareFace(0, 0, 1, 1), s), ERR_OK);
  // The path names an existing folder, the next one a file in a folder that doesn't exist. Neither
  // can be opened for writing, and the calls have to return quietly.
  ShellDump(s, U16(dir.path()).c_str());
  ShellDump(s, U16(dir.file("missing/folder/x.txt")).c_str());
  ShellDump(s, nullptr);
  ShellDump(nullptr, u"x.txt");
  std::ifstream probe(dir.file("missing/folder/x.txt"));
  // The missing folder must not have been created on the way either, or the file could be there.
  EXPECT_FALSE(probe.good());
  TopoShellFree(&s);
}

TEST_F(ShellTest, ListReleaseFreesEveryShell) {
  Ring_t* list = PointerRing();
  for (int i = 0; i < 3; ++i) {
    Shell_t* s = NewShell();
    ASSERT_EQ(TopoShellAddFace(SquareFace(i, 0, i + 1, 1), s), ERR_OK);
    Push(list, s);
  }
  // Frees the shells in the ring and the ring itself, then clears the caller's pointer. The shells
  // must not be freed one by one as well.
  NlibShellListRelease(&list);
  EXPECT_EQ(list, nullptr);
  Ring_t* other = PointerRing();
  Push(other, NewShell());
  ShellListFree(&other);
  EXPECT_EQ(other, nullptr);
  // A null argument is accepted and does nothing.
  NlibShellListRelease(nullptr);
}

}  // namespace
