// Whole-shell transforms: the matrix core and its list checks, translation,
// scaling, rotation, mirroring, frames, face reversal and copy.
#include "surface/ShellTransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "surface/NurbsEval.h"
#include "surface/TopoCopy.h"
#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using topotest::SquareFace;
using ShellTransformTest = topotest::TopoTest;

// A shell of one square face with a corner vertex at the given point.
Shell_t* SquareShell(double x0, double y0, double z = 0.0) {
  // The caller owns the returned shell and frees it with TopoShellFree. The checks here are EXPECT
  // rather than ASSERT because ASSERT returns without a value and so needs a void function.
  Shell_t* s = nullptr;
  EXPECT_EQ(TopoShellCreate(&s), ERR_OK);
  EXPECT_EQ(TopoShellAddFace(SquareFace(x0, y0, x0 + 1, y0 + 1, true, z), s), ERR_OK);
  return s;
}

// Returns a reference into the shell's own vertex, so it shows the position after whatever
// transform ran last and dies with the shell. The tests rely on vertex 0 being the (x0, y0, z)
// corner given to SquareShell.
const Vec3_t& First(const Shell_t* s) { return static_cast<ShellVertex_t*>(TopoListAt(s->vertices, 0))->position; }

void ExpectAt(const Vec3_t& p, double x, double y, double z) {
  EXPECT_NEAR(p.x, x, 1e-12);
  EXPECT_NEAR(p.y, y, 1e-12);
  EXPECT_NEAR(p.z, z, 1e-12);
}

TEST_F(ShellTransformTest, ScaleByOneChangesNothingByTwoDoubles) {
  Shell_t* s = SquareShell(2, 3, 4);
  // A known stamp tells the two scalings apart: a factor of 1 must leave the 5 in place, a real
  // change must replace it.
  s->changeStamp = 5;
  EXPECT_EQ(ShellScale(s, 1.0), ERR_OK);
  EXPECT_EQ(s->changeStamp, 5);
  ExpectAt(First(s), 2, 3, 4);
  EXPECT_EQ(ShellScale(s, 2.0), ERR_OK);
  EXPECT_NE(s->changeStamp, 5);
  for (ShellVertex_t* v : Items<ShellVertex_t>(s->vertices)) {
    // The square spans x 2 to 3 and y 3 to 4 at z = 4, so doubling gives 4 or 6, 6 or 8, and 8.
    // Doubling is exact in binary, hence the exact comparisons.
    EXPECT_TRUE(v->position.x == 4 || v->position.x == 6);
    EXPECT_TRUE(v->position.y == 6 || v->position.y == 8);
    EXPECT_EQ(v->position.z, 8);
  }
  // The edge curves and the surface moved with the vertices.
  auto* e = static_cast<ShellEdge_t*>(TopoListAt(s->edges, 0));
  Vec3_t a{}, b{};
  ASSERT_EQ(NlibCurveEndPoints(e->edgeCurve, &a, &b), ERR_OK);
  ExpectAt(a, e->vertex1->position.x, e->vertex1->position.y, e->vertex1->position.z);
  // NaN has its own case because it compares false with everything, so a plain test for f <= 0
  // would let it through.
  for (double f : {0.0, -1.0, std::nan("")}) EXPECT_EQ(ShellScale(s, f), ERR_BAD_ARG);
  TopoShellFree(&s);
}

TEST_F(ShellTransformTest, PerAxisScaleReplacesFactorsBelowZeroByOne) {
  Shell_t* s = SquareShell(1, 1, 1);
  // Zero counts as well as negatives: the factors act as (1, 2, 1), taking (1, 1, 1) to (1, 2, 1).
  ASSERT_EQ(ShellScaleXYZ(s, -1, 2, 0), ERR_OK);
  ExpectAt(First(s), 1, 2, 1);
  const int32_t stamp = s->changeStamp;
  // Here every factor ends up as 1, so the call succeeds but the stamp must stay.
  ASSERT_EQ(ShellScaleXYZ(s, 1, 0, -3), ERR_OK);
  EXPECT_EQ(s->changeStamp, stamp);
  TopoShellFree(&s);
}

TEST_F(ShellTransformTest, QuarterTurnAboutAnAxisThroughAPoint) {
  Shell_t* s = SquareShell(2, 0);
  const Vec3_t through{1, 0, 0}, z{0, 0, 1};
  // The corner (2, 0, 0) lies at (1, 0) from the axis point; a counter-clockwise quarter turn
  // makes that (0, 1), and adding the point back gives (1, 1, 0).
  ASSERT_EQ(ShellRotate(s, &through, &z, kPi / 2), ERR_OK);
  ExpectAt(First(s), 1, 1, 0);
  // Unlike a scale by 1, a turn by zero is an error and not a successful no-op.
  EXPECT_EQ(ShellRotate(s, &through, &z, 0.0), ERR_BAD_ARG);
  TopoShellFree(&s);
}

TEST_F(ShellTransformTest, MirrorThroughAPoint) {
  struct Case {
    int32_t kind;
    Vec3_t want;
  };
  // Each mirrored coordinate becomes 2 * 1 - c: kind 2 turns x = 3 into -1, kind 1 turns y = 5
  // into -3, kind 0 turns z = 7 into -5. Kind 7 is accepted and moves nothing.
  const Case cases[] = {{2, {-1, 5, 7}}, {1, {3, -3, 7}}, {0, {3, 5, -5}}, {7, {3, 5, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Shell_t* s = SquareShell(3, 5, 7);
    const Vec3_t p{1, 1, 1};
    ASSERT_EQ(ShellMirror(s, c.kind, &p), ERR_OK);
    ExpectAt(First(s), c.want.x, c.want.y, c.want.z);
    TopoShellFree(&s);
  }
}

TEST_F(ShellTransformTest, ShellWithoutFacesIsRefusedUnchanged) {
  Shell_t* s = SquareShell(3, 5, 7);
  // Keep the face before the list is cleared: it is freed separately at the end of the test. The
  // vertices stay listed, so First still works.
  auto* face = static_cast<ShellFace_t*>(TopoListAt(s->faces, 0));
  RingClear(s->faces);
  const Vec3_t v{1, 2, 3}, p{0, 0, 0}, z{0, 0, 1};
  Xform_t m;
  XformSetIdentity(&m);
  EXPECT_EQ(ShellTransform(&m, s), ERR_EMPTY_LIST);
  EXPECT_EQ(ShellTranslate(s, &v), ERR_EMPTY_LIST);
  EXPECT_EQ(ShellScale(s, 2.0), ERR_EMPTY_LIST);
  EXPECT_EQ(ShellScaleXYZ(s, 2, 2, 2), ERR_EMPTY_LIST);
  EXPECT_EQ(ShellRotate(s, &p, &z, 1.0), ERR_EMPTY_LIST);
  EXPECT_EQ(ShellMirror(s, 0, &p), ERR_EMPTY_LIST);
  ExpectAt(First(s), 3, 5, 7);
  EXPECT_EQ(s->changeStamp, 0);
  CvFrame_t frame{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  EXPECT_EQ(ShellTransformFrame(0, &frame, s, 1), ERR_EMPTY_LIST);
  Shell_t* bare = nullptr;
  ASSERT_EQ(TopoShellCreate(&bare), ERR_OK);
  // A newly created shell reports ERR_EMPTY, not the ERR_EMPTY_LIST of a shell whose face list was
  // cleared.
  EXPECT_EQ(ShellTransform(&m, bare), ERR_EMPTY);
  EXPECT_EQ(ShellTransform(&m, nullptr), ERR_BAD_ARG);
  TopoShellFree(&bare);
  TopoFaceFree(&face);
  TopoShellFree(&s);
}

TEST_F(ShellTransformTest, FramesInAndOutAndTheirChecks) {
  Shell_t* s = SquareShell(3, 5, 7);
  const double r = std::sqrt(0.5);
  // The rows are the frame's axes, turned 45 degrees about z; r = sqrt(0.5) gives them unit
  // length.
  CvFrame_t frame{{1, 2, 3}, {{r, r, 0, -r, r, 0, 0, 0, 1}}};
  EXPECT_EQ(ShellFrameTransformChecked(2, s, &frame, 0), ERR_BAD_ARG);
  EXPECT_EQ(ShellFrameTransformChecked(0, nullptr, &frame, 0), ERR_BAD_ARG);
  EXPECT_EQ(ShellFrameTransformChecked(0, s, nullptr, 0), ERR_BAD_ARG);
  ASSERT_EQ(ShellFrameTransform(0, s, &frame), ERR_OK);
  // (3, 5, 7) - (1, 2, 3) = (2, 3, 4) in the frame.
  ExpectAt(First(s), 2 * r + 3 * r, -2 * r + 3 * r, 4);
  // Direction 1 undoes direction 0, and neither move touches the change stamp.
  ASSERT_EQ(ShellToFrameWithMeshes(1, &frame, s), ERR_OK);
  ExpectAt(First(s), 3, 5, 7);
  EXPECT_EQ(s->changeStamp, 0);
  TopoShellFree(&s);
}

TEST_F(ShellTransformTest, TrimmedFaceKeepsItsParameterCurvesOnTheMovedSurface) {
  Shell_t* s = SquareShell(0, 0);
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(s->trims, 1));
  Vec3_t a0{}, a1{};
  ASSERT_EQ(NlibCurveEndPoints(t->parCurve, &a0, &a1), ERR_OK);
  const Vec3_t axis{0, 0, 1}, p{0, 0, 0}, move{10, 0, 2};
  ASSERT_EQ(ShellRotate(s, &p, &axis, kPi / 2), ERR_OK);
  ASSERT_EQ(ShellTranslate(s, &move), ERR_OK);
  Vec3_t b0{}, b1{};
  ASSERT_EQ(NlibCurveEndPoints(t->parCurve, &b0, &b1), ERR_OK);
  // Parameter curves live in (u, v), so moving the shell in space must leave their ends as they
  // were.
  ExpectAt(b0, a0.x, a0.y, a0.z);
  ExpectAt(b1, a1.x, a1.y, a1.z);
  // The trim's ends on the moved surface are its edge's moved vertices.
  auto* face = static_cast<ShellFace_t*>(TopoListAt(s->faces, 0));
  Vec3_t q0{}, q1{};
  ASSERT_EQ(NlibSurfaceEvaluate(face->surface, b0.x, b0.y, &q0), ERR_OK);
  ASSERT_EQ(NlibSurfaceEvaluate(face->surface, b1.x, b1.y, &q1), ERR_OK);
  ExpectAt(q0, t->startVertex->position.x, t->startVertex->position.y, t->startVertex->position.z);
  ExpectAt(q1, t->endVertex->position.x, t->endVertex->position.y, t->endVertex->position.z);
  TopoShellFree(&s);
}

TEST_F(ShellTransformTest, ReverseFacesAndCopy) {
  Shell_t* s = SquareShell(0, 0);
  auto* loop = static_cast<ShellLoop_t*>(TopoListAt(s->loops, 0));
  auto* first = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0));
  ASSERT_EQ(ShellReverseFaces(s), ERR_OK);
  EXPECT_EQ(first->reversed3D, 1);
  // The loop of four trims now runs backwards, so the trim once at index 0 sits at index 3.
  EXPECT_EQ(TopoListAt(loop->trims, 3), first);
  Shell_t* copy = nullptr;
  ASSERT_EQ(ShellCopy(s, &copy), ERR_OK);
  EXPECT_EQ(RingCount(copy->trims), 4);
  TopoShellFree(&copy);
  // A non-null dummy, never dereferenced, shows that a failed copy resets the output to null.
  copy = reinterpret_cast<Shell_t*>(8);
  EXPECT_EQ(ShellCopy(nullptr, &copy), ERR_BAD_ARG);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(ShellReverseFaces(nullptr), ERR_BAD_ARG);
  TopoShellFree(&s);
}

}  // namespace
