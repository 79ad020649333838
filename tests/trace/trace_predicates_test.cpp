/*
 * Exercises the geometric questions asked of a trace or a list of traces: is it a line, rectangle,
 * arc or circle, do two match, how long is it, which plane does it span. Each test builds its
 * traces from literal vertices through the shared helpers, calls the function under test and
 * compares the answer with values worked out by hand. Plain predicates return 1 or 0 directly,
 * while the centre, equality and length calls return an error code and write their result through
 * pointers. For those, "no" is a successful answer, distinct from the error given for a null
 * trace.
 */
#include "trace/tracePredicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/geomath.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;
// The sine of 120 degrees. With -0.5 as the cosine it places circle points at 120 and 240 degrees,
// so the unit circles below have three evenly spaced points.
const double kS3 = std::sqrt(3.0) / 2.0;

TEST(TracePredicates, AsLine) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    int answer;
  };
  // Collinear points are not enough: "back again" stays on the X axis but ends where it began, and
  // "degenerate start" has a zero-length first segment. The 0.1 offset in "bent" is far above the
  // 1e-9 tolerance.
  const std::vector<Case> cases = {
      {"straight", {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, 1},
      {"back again", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 0},
      {"with an arc", {{0, 0, 0}, {1, 1, 0, A}, {2, 0, 0}}, 0},
      {"bent", {{0, 0, 0}, {1, 0, 0}, {2, 0.1, 0}}, 0},
      {"degenerate start", {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    // Filled with 9s so that the expected start at the origin can only come from the call writing
    // it.
    Vec3_t s{9, 9, 9}, e{9, 9, 9};
    EXPECT_EQ(TraceAsLine(t.get(), 1e-9, &s, &e), c.answer);
    if (c.answer) {
      ExpectVec(s, 0, 0, 0);
      ExpectVec(e, 3, 0, 0);
    }
  }
}

TEST(TracePredicates, AsRectangleOrdersCornersInTheFrame) {
  const CvFrame_t world{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  for (bool extra : {false, true}) {
    SCOPED_TRACE(extra);
    std::vector<Vec3_t> pts = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}};
    // A fifth vertex halfway along the bottom edge must not change the result: (2,0,0) is no
    // corner, and the width is still the full 4.
    if (extra) pts.insert(pts.begin() + 1, Vec3_t{2, 0, 0});
    TraceHandle t(MakeClosedPolygon(pts));
    double h = 0, w = 0;
    RingNode_t *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    // An assertion, not an expectation, because the corner pointers are null until the call
    // succeeds and are dereferenced below.
    ASSERT_EQ(TraceAsRectangle(&world, t.get(), &h, &w, &a, &b, &c, &d), 1);
    EXPECT_DOUBLE_EQ(w, 4.0);
    EXPECT_DOUBLE_EQ(h, 2.0);
    // The corners come back by position in the frame, not in drawing order: top left, top right,
    // bottom left, bottom right. The first vertex drawn, (0,0,0), is therefore returned as c.
    ExpectVec(TraceVertexPos(TraceNodeVertex(a)), 0, 2, 0);
    ExpectVec(TraceVertexPos(TraceNodeVertex(b)), 4, 2, 0);
    ExpectVec(TraceVertexPos(TraceNodeVertex(c)), 0, 0, 0);
    ExpectVec(TraceVertexPos(TraceNodeVertex(d)), 4, 0, 0);
  }
  // A frame whose Z axis is not the rectangle's normal keeps the corners in
  // the order found.
  const CvFrame_t side{{0, 0, 0}, {{0, 1, 0, 0, 0, 1, 1, 0, 0}}};
  TraceHandle t(MakeClosedPolygon({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}}));
  double h = 0, w = 0;
  RingNode_t *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  ASSERT_EQ(TraceAsRectangle(&side, t.get(), &h, &w, &a, &b, &c, &d), 1);
  // Drawing order puts the first two vertices in a and b, then the fourth in c and the third in d,
  // so a-b and c-d are still parallel edges. Width is the first edge, 4, and height the next, 2.
  ExpectVec(TraceVertexPos(TraceNodeVertex(a)), 0, 0, 0);
  ExpectVec(TraceVertexPos(TraceNodeVertex(b)), 4, 0, 0);
  ExpectVec(TraceVertexPos(TraceNodeVertex(c)), 0, 2, 0);
  ExpectVec(TraceVertexPos(TraceNodeVertex(d)), 4, 2, 0);
  EXPECT_DOUBLE_EQ(w, 4.0);
  EXPECT_DOUBLE_EQ(h, 2.0);

  // The parallel sides differ in length, 4 against 2, so the corners are not square.
  TraceHandle trapezoid(MakeClosedPolygon({{0, 0, 0}, {4, 0, 0}, {3, 2, 0}, {1, 2, 0}}));
  EXPECT_EQ(TraceAsRectangle(&world, trapezoid.get(), &h, &w, &a, &b, &c, &d), 0);
  // Passes through all four corners but stops at (0,1,0), halfway down the last edge, so it never
  // closes.
  TraceHandle open(MakeTrace({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {0, 1, 0}}));
  EXPECT_EQ(TraceAsRectangle(&world, open.get(), &h, &w, &a, &b, &c, &d), 0);
  EXPECT_EQ(TraceAsRectangle(nullptr, open.get(), &h, &w, &a, &b, &c, &d), 0);
}

TEST(TracePredicates, SingleArcAndCircle) {
  TraceHandle arc(MakeTrace({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}));
  TraceHandle circle(MakeTrace({{1, 0, 2}, {-0.5, kS3, 2, A}, {-0.5, -kS3, 2, A}, {1, 0, 2}}));
  // Completes the circle and then runs on to (2,0,0), so the whole trace is no longer a circle.
  TraceHandle circleAndLine(MakeTrace({{1, 0, 0}, {-0.5, kS3, 0, A}, {-0.5, -kS3, 0, A}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(TraceIsArc(arc.get()), 1);
  EXPECT_EQ(TraceIsSingleArc(arc.get()), 1);
  EXPECT_EQ(TraceIsCircle(arc.get()), 0);
  EXPECT_EQ(TraceIsCircle(circle.get()), 1);
  EXPECT_EQ(TraceIsCircle(circleAndLine.get()), 0);
  EXPECT_EQ(TraceIsArc(nullptr), 0);

  int32_t found = 0;
  Vec3_t centre{};
  double radius = 0;
  ASSERT_EQ(TraceSingleArcCentre(arc.get(), &found, &centre, &radius), ERR_OK);
  EXPECT_EQ(found, 1);
  ExpectVec(centre, 0, 0, 0);
  EXPECT_NEAR(radius, 1.0, 1e-12);
  // A full circle is not a single arc: the call succeeds and reports this through found alone.
  ASSERT_EQ(TraceSingleArcCentre(circle.get(), &found, &centre, &radius), ERR_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(TraceSingleArcCentre(nullptr, &found, &centre, &radius), ERR_BAD_ARG);

  // The output order differs from TraceSingleArcCentre: radius comes first and found last.
  ASSERT_EQ(TraceSingleCircleCentre(circle.get(), &radius, &centre, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  ExpectVec(centre, 0, 0, 2, 1e-9);
  EXPECT_NEAR(radius, 1.0, 1e-9);
  ASSERT_EQ(TraceSingleCircleCentre(arc.get(), &radius, &centre, &found), ERR_OK);
  EXPECT_EQ(found, 0);
}

TEST(TracePredicates, EqualWithinATolerance) {
  struct Case {
    const char* name;
    std::vector<TestVertex> a, b;
    int equal;
  };
  // Open traces match in either direction. In "within" each vertex is off by 5e-7, under the 1e-6
  // tolerance; in "beyond" one is off by 2e-6, in Z only.
  const std::vector<Case> cases = {
      {"reversed", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, 1},
      {"counts differ", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0},
      {"within", {{0, 0, 0}, {1, 0, 0}}, {{5e-7, 0, 0}, {1, -5e-7, 0}}, 1},
      {"beyond", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 2e-6}}, 0},
      // A closed trace never equals its reverse: the first vertices match.
      {"closed reversed",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}},
       {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle a(MakeTrace(c.a)), b(MakeTrace(c.b));
    // Starts at -1, which matches neither expected answer, so a call that leaves it unwritten
    // fails the case.
    int32_t equal = -1;
    ASSERT_EQ(TraceEqualTol(a.get(), b.get(), 1e-6, &equal), ERR_OK);
    EXPECT_EQ(equal, c.equal);
  }
  int32_t equal = 0;
  EXPECT_EQ(TraceEqualTol(nullptr, nullptr, 1e-6, &equal), ERR_BAD_ARG);
}

TEST(TracePredicates, DegenerateShortAndLengthSums) {
  TraceHandle point(MakeTrace({{1, 1, 1}}));
  TraceHandle twice(MakeTrace({{1, 1, 1}, {1, 1, 1}}));
  TraceHandle unit(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  EXPECT_EQ(TraceIsDegenerate(point.get()), 1);
  EXPECT_EQ(TraceIsDegenerate(twice.get()), 1);
  EXPECT_EQ(TraceIsDegenerate(unit.get()), 0);
  // The comparison is strict: a length of exactly 1 is not shorter than 1.
  EXPECT_EQ(TraceIsShorterThan(unit.get(), 1.0), 0);
  EXPECT_EQ(TraceIsShorterThan(unit.get(), 1.5), 1);
  // A single vertex counts as shorter than any limit tried here, even 0, where a strict comparison
  // of lengths would say no.
  EXPECT_EQ(TraceIsShorterThan(point.get(), 0.0), 1);

  double sum = 0;
  EXPECT_EQ(TraceAddLength(point.get(), &sum), ERR_DEGENERATE);
  // The length is added to what the caller already holds: 2 + 1 = 3. A caller must set the sum
  // before the first call.
  sum = 2;
  EXPECT_EQ(TraceAddLength(unit.get(), &sum), ERR_OK);
  EXPECT_DOUBLE_EQ(sum, 3.0);
  TraceHandle empty(MakeTrace({}));
  EXPECT_EQ(TraceAddLength(empty.get(), &sum), ERR_FAILED);
  EXPECT_EQ(TraceAddLength(nullptr, &sum), ERR_BAD_ARG);
}

TEST(TracePredicates, FlagsArcsAndStartHeight) {
  TraceHandle empty(MakeTrace({}));
  // With no vertices, "all" holds vacuously and "any" does not; a null trace, by contrast, answers
  // 0 even to "all".
  EXPECT_EQ(TraceAllVertexFlag(empty.get(), TRACE_VF_MARK), 1);
  EXPECT_EQ(TraceAnyVertexFlag(empty.get(), TRACE_VF_MARK), 0);
  EXPECT_EQ(TraceAllVertexFlag(nullptr, TRACE_VF_MARK), 0);
  // Only the middle vertex carries both flags and the last carries none, so "any" succeeds for the
  // arc flag while "all" fails for either mask.
  TraceHandle t(MakeTrace({{0, 0, 3, TRACE_VF_MARK}, {1, 1, 0, A | TRACE_VF_MARK}, {2, 0, 0}}));
  EXPECT_EQ(TraceAnyVertexFlag(t.get(), A), 1);
  EXPECT_EQ(TraceAllVertexFlag(t.get(), TRACE_VF_MARK), 0);
  EXPECT_EQ(TraceAllVertexFlag(t.get(), TRACE_VF_MARK | TRACE_VF_ARC), 0);
  EXPECT_EQ(TraceHasArcs(t.get()), 1);
  EXPECT_EQ(TraceHasArcs(nullptr), 0);
  EXPECT_EQ(TraceStartZ(t.get()), 3.0);
  EXPECT_EQ(TraceStartZ(empty.get()), 0.0);
}

TEST(TracePredicates, PlaneFrameOfAList) {
  // A circle in the plane x = 5: its normal (-X or +X) is turned to +X.
  TraceListHandle list;
  // A lone point spans no plane. The origin expected below, (5,1,0), is the circle's first vertex,
  // which shows that this entry is passed over.
  ASSERT_EQ(TraceListAppend(MakeTrace({{5, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{5, 1, 0}, {5, -0.5, kS3, A}, {5, -0.5, -kS3, A}, {5, 1, 0}}), list.addr()),
            ERR_OK);
  CvFrame_t f{};
  TraceListPlaneFrame(list.l, &f);
  ExpectVec(f.origin, 5, 1, 0);
  ExpectVec(geo::Row(f.axes, 2), 1, 0, 0, 1e-9);

  // A single straight trace spans no plane: the world frame stays.
  TraceListHandle lines;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 1}, {1, 0, 1}}), lines.addr()), ERR_OK);
  CvFrame_t g{};
  TraceListPlaneFrame(lines.l, &g);
  // The line lies at Z = 1, yet the origin stays at zero: without a plane, nothing is taken from
  // the trace's position.
  ExpectVec(g.origin, 0, 0, 0);
  ExpectVec(geo::Row(g.axes, 2), 0, 0, 1);
  TraceListPlaneFrame(nullptr, &g);
  ExpectVec(geo::Row(g.axes, 0), 1, 0, 0);
}

}  // namespace
