#include "surface/internal/FaceBoundary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "surface/NurbsContext.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsStroke.h"
#include "surface/TopoEdit.h"
#include "trace/traceMeasure.h"
#include "tests/support/nurbs_records.h"
#include "tests/support/topo_fixtures.h"

namespace {

class FaceBoundaryTest : public nurbstest::DefaultContextTest {};

// A straight trim in (u, v) of a plane patch over [0, 4] x [0, 2]: stroked
// along its line, the vertices appended behind the target's, or the trace
// handed out when there is no target; a trim holding a trace is copied.
TEST_F(FaceBoundaryTest, TrimToParamTrace) {
  ShellFace_t face{};
  face.surface = topotest::Plane(0, 0, 4, 2);
  double ptol = 0.0;
  ASSERT_EQ(NlibSurfaceParamTolerance(face.surface->surface, &ptol), ERR_OK);
  NurbsCurve_t* line = topotest::Line({0.1, 0.2, 0}, {0.9, 0.6, 0});
  Trace_t* target = nullptr;
  ASSERT_EQ(NlibTrimToParamTrace(0.01, ptol, &face, line, &target), ERR_OK);
  ASSERT_NE(target, nullptr);
  const int32_t once = RingCount(target);
  ASSERT_GE(once, 2);
  for (RingNode_t* n = target->nodes;;) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    EXPECT_NEAR(v->y, 0.2 + (v->x - 0.1) * 0.5, 1e-12);  // on the line in (u, v)
    EXPECT_GE(v->x, 0.1 - 1e-12);
    EXPECT_LE(v->x, 0.9 + 1e-12);
    n = RingNodeNext(n);
    if (n == target->nodes) break;
  }
  EXPECT_EQ(NlibTrimToParamTrace(0.01, ptol, &face, line, &target), ERR_OK);
  EXPECT_EQ(RingCount(target), 2 * once);

  NurbsCurve_t copied{};
  copied.trace = nurbstest::TraceOf({{0.5, 0.5, 0}, {0.7, 0.5, 0}, {0.7, 0.9, 0}});
  Trace_t* other = nullptr;
  ASSERT_EQ(NlibTrimToParamTrace(0.01, ptol, &face, &copied, &other), ERR_OK);
  EXPECT_EQ(RingCount(other), 3);
  EXPECT_EQ(TraceLastVertex(other)->y, 0.9);

  // Refusals leave the target alone.
  NurbsCurve_t empty{};
  const int32_t before = RingCount(target);
  ShellFace_t bare{};
  struct Case {
    double tolerance;
    const ShellFace_t* face;
    const NurbsCurve_t* trim;
    ErrorKind rc;
  };
  const Case cases[] = {{0.01, nullptr, line, ERR_BAD_ARG},  {0.01, &bare, line, ERR_BAD_ARG},
                        {0.01, &face, nullptr, ERR_BAD_ARG}, {-1.0, &face, line, ERR_BAD_ARG},
                        {std::nan(""), &face, line, ERR_BAD_ARG}, {0.01, &face, &empty, ERR_EMPTY}};
  for (const Case& c : cases) EXPECT_EQ(NlibTrimToParamTrace(c.tolerance, ptol, c.face, c.trim, &target), c.rc);
  EXPECT_EQ(RingCount(target), before);
  EXPECT_EQ(NlibTrimToParamTrace(0.01, ptol, &face, line, nullptr), ERR_BAD_ARG);

  RingDestroy(&target);
  RingDestroy(&other);
  RingDestroy(&copied.trace);
  NlibCurveFree(line);
  NlibSurfaceFree(nullptr, face.surface);
}

// A face on the plane over [0, 4] x [0, 2] at z = 0 bounded by the
// parameter square [0, 1]^2, with a hole [0.25, 0.5] x [0.25, 0.75] (model
// [1, 2] x [0.5, 1.5]) when asked.
ShellFace_t* FaceWithHole(bool hole) {
  ShellFace_t* f = topotest::SquareFace(0, 0, 4, 2);
  if (hole) {
    const std::vector<Vec3_t> model = {{1, 0.5, 0}, {1, 1.5, 0}, {2, 1.5, 0}, {2, 0.5, 0}};
    const std::vector<Vec3_t> param = {{0.25, 0.25, 0}, {0.25, 0.75, 0}, {0.5, 0.75, 0}, {0.5, 0.25, 0}};
    EXPECT_EQ(TopoFaceAddLoop(topotest::PolygonLoop(model, param, true, SHELL_LOOP_INNER), f), ERR_OK);
  }
  return f;
}

void FreeFace(ShellFace_t* face) {
  NurbsSurface_t* surface = face->surface;
  TopoFaceFree(&face);
  NlibSurfaceFree(nullptr, surface);
}

Box_t BoxOf(const Trace_t* t) {
  Box_t b;
  BoxInitEmpty(&b);
  TraceBox(t, &b);
  return b;
}

// The loops become closed parameter traces in loop order: the outer one
// around the parameter square, the hole around its rectangle.
TEST_F(FaceBoundaryTest, ParamBoundariesOfAFaceWithAHole) {
  ShellFace_t* face = FaceWithHole(true);
  TraceListNode_t* loops = reinterpret_cast<TraceListNode_t*>(1);
  ASSERT_EQ(NlibFaceParamBoundaries(0.01, face, &loops), ERR_OK);
  ASSERT_EQ(BsListCount(loops), 2);
  const Box_t outer = BoxOf(loops->trace), hole = BoxOf(TraceListNext(loops)->trace);
  EXPECT_TRUE(TraceIsClosed(loops->trace));
  EXPECT_NEAR(outer.min[0], 0, 1e-12);
  EXPECT_NEAR(outer.max[0], 1, 1e-12);
  EXPECT_NEAR(outer.max[1], 1, 1e-12);
  EXPECT_NEAR(hole.min[0], 0.25, 1e-12);
  EXPECT_NEAR(hole.max[1], 0.75, 1e-12);
  double area = 0;
  ASSERT_EQ(TraceArea(TraceListNext(loops)->trace, &area), ERR_OK);
  EXPECT_NEAR(std::fabs(area), 0.125, 1e-12);
  TraceFreeList(&loops);
  EXPECT_EQ(NlibFaceParamBoundaries(0.01, nullptr, &loops), ERR_BAD_ARG);
  EXPECT_EQ(loops, nullptr);
  FreeFace(face);
}

// A loop of no area to speak of is dropped, a real one kept.
TEST_F(FaceBoundaryTest, TinyLoopIsDropped) {
  ShellFace_t* face = FaceWithHole(false);
  struct Case {
    double side;
    bool kept;
  };
  for (const Case& c : {Case{1e-8, false}, Case{0.5, true}}) {
    const std::vector<Vec3_t> model = {{1, 1, 0}, {1 + 4 * c.side, 1, 0}, {1 + 4 * c.side, 1 + 2 * c.side, 0}};
    const std::vector<Vec3_t> param = {{0.25, 0.5, 0}, {0.25 + c.side, 0.5, 0}, {0.25 + c.side, 0.5 + c.side, 0}};
    ShellLoop_t* loop = topotest::PolygonLoop(model, param, true);
    TraceListNode_t* node = nullptr;
    ASSERT_EQ(NlibLoopParamTrace(0.01, loop, face, &node), ERR_OK);
    EXPECT_EQ(node != nullptr, c.kept);
    TraceFreeList(&node);
    TopoLoopFree(&loop);
  }
  FreeFace(face);
}

// The edge traces run along the edges, against them where the trim is
// reversed; per loop they are joined into one closed trace.
TEST_F(FaceBoundaryTest, EdgeTraces) {
  ShellFace_t* face = FaceWithHole(false);
  TraceListNode_t* perTrim = nullptr;
  ASSERT_EQ(NlibFaceEdgeTraces(0.01, face, 1, &perTrim), ERR_OK);
  ASSERT_EQ(BsListCount(perTrim), 4);
  EXPECT_EQ(TraceFirstVertex(perTrim->trace)->x, 0.0);
  EXPECT_EQ(TraceLastVertex(perTrim->trace)->x, 4.0);
  TraceFreeList(&perTrim);
  auto* loop = static_cast<ShellLoop_t*>(TopoListAt(face->loops, 0));
  static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0))->reversed3D = 1;
  ASSERT_EQ(NlibFaceEdgeTraces(0.01, face, 1, &perTrim), ERR_OK);
  EXPECT_EQ(TraceFirstVertex(perTrim->trace)->x, 4.0);
  EXPECT_EQ(TraceLastVertex(perTrim->trace)->x, 0.0);
  TraceFreeList(&perTrim);
  static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0))->reversed3D = 0;
  TraceListNode_t* perLoop = nullptr;
  ASSERT_EQ(NlibFaceEdgeTraces(0.01, face, 0, &perLoop), ERR_OK);
  ASSERT_EQ(BsListCount(perLoop), 1);
  EXPECT_TRUE(TraceIsClosed(perLoop->trace));
  double length = 0;
  ASSERT_EQ(TraceLength(perLoop->trace, &length), ERR_OK);
  EXPECT_NEAR(length, 12.0, 1e-9);
  TraceFreeList(&perLoop);
  FreeFace(face);
}

// Points of the part against the face: inside, outside, and in the hole
// (holes are not tested, so inside).
TEST_F(FaceBoundaryTest, PointInside) {
  ShellFace_t* face = FaceWithHole(true);
  struct Case {
    Vec3_t point;
    int32_t inside;
    double u, v;
  };
  const Case cases[] = {{{3, 1, 0}, 1, 0.75, 0.5}, {{1.5, 1, 0}, 1, 0.375, 0.5}, {{3, 1, 2}, 1, 0.75, 0.5}};
  for (const Case& c : cases) {
    int32_t inside = -1;
    double u = -1, v = -1;
    ASSERT_EQ(NlibFacePointInside(&c.point, face, &inside, &u, &v), ERR_OK);
    EXPECT_EQ(inside, c.inside);
    EXPECT_NEAR(u, c.u, 1e-6);
    EXPECT_NEAR(v, c.v, 1e-6);
  }
  FreeFace(face);
  // A face bounded by the left half of its parameter square: a point on the
  // right half is outside and leaves (u, v) alone.
  ShellFace_t* half = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 2), &half), ERR_OK);
  const std::vector<Vec3_t> model = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const std::vector<Vec3_t> param = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}};
  ASSERT_EQ(TopoFaceAddLoop(topotest::PolygonLoop(model, param, true), half), ERR_OK);
  const Vec3_t right{3, 1, 0};
  int32_t inside = -1;
  double u = -1, v = -1;
  ASSERT_EQ(NlibFacePointInside(&right, half, &inside, &u, &v), ERR_OK);
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(u, -1);
  FreeFace(half);
}

// The parameter rectangle as a closed curve of five poles.
TEST_F(FaceBoundaryTest, DomainCurve) {
  NurbsSurface_t* s = topotest::Plane(0, 0, 4, 2);
  NurbsCurve_t* c = nullptr;
  ASSERT_EQ(NlibSurfaceDomainCurve(s, &c), ERR_OK);
  ASSERT_NE(c, nullptr);
  Vec3_t a{}, b{};
  ASSERT_EQ(NlibCurveEndPoints(c, &a, &b), ERR_OK);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  Trace_t* t = nullptr;
  ASSERT_EQ(CurveToTrace(1, 0.01, c->curve, &t), ERR_OK);
  Box_t box = BoxOf(t);
  EXPECT_NEAR(box.min[0], 0, 1e-12);
  EXPECT_NEAR(box.max[0], 1, 1e-12);
  EXPECT_NEAR(box.max[1], 1, 1e-12);
  RingDestroy(&t);
  NlibCurveFree(c);
  NurbsSurface_t bare{};
  EXPECT_EQ(NlibSurfaceDomainCurve(&bare, &c), ERR_BAD_ARG);
  EXPECT_EQ(c, nullptr);
  NlibSurfaceFree(nullptr, s);
}

// A segment across the face's left side keeps only its part inside.
TEST_F(FaceBoundaryTest, ClipTracesToFace) {
  ShellFace_t* face = FaceWithHole(false);
  TraceListNode_t* traces = nullptr;
  TraceListAppend(nurbstest::TraceOf({{-0.5, 0.5, 0}, {0.5, 0.5, 0}}), &traces);
  ASSERT_EQ(NlibClipTracesToFace(0.01, face, &traces), ERR_OK);
  ASSERT_EQ(BsListCount(traces), 1);
  EXPECT_NEAR(TraceFirstVertex(traces->trace)->x, 0.0, 1e-12);
  EXPECT_NEAR(TraceLastVertex(traces->trace)->x, 0.5, 1e-12);
  TraceFreeList(&traces);
  EXPECT_EQ(NlibClipTracesToFace(0.01, face, &traces), ERR_BAD_ARG);
  FreeFace(face);
}

}  // namespace
