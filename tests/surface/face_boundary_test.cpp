#include "surface/FaceBoundary.h"

#include <gtest/gtest.h>

#include <cmath>

#include "surface/NurbsContext.h"
#include "surface/NurbsEval.h"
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

}  // namespace
