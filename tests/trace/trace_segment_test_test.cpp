/*
 * Checks the tests between single segments: where two of them meet, where one meets a plane, how a
 * ray crosses one, and whether a point lies outside a box. Seg turns a vertex list into one
 * segment, and the tables of cases run lines, arcs, full circles and lone points through the same
 * call. Results come back as points with a fraction along each segment, and a fraction of -1
 * stands for no point. Several outputs are filled with odd values first, to tell what a call
 * writes from what it leaves.
 */
#include "trace/internal/traceSegmentTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;

// The first segment of a trace, kept alive with it.
struct Seg {
  TraceHandle t;
  TraceSegment_t s{};
  // The list should describe a single segment, since anything after the first is ignored: two
  // vertices for a line, three for an arc, four for a circle, one for a point.
  explicit Seg(const std::vector<TestVertex>& vs) : t(MakeTrace(vs)) {
    RingNode_t* cursor = nullptr;
    EXPECT_EQ(TraceNextSegment(t.get(), &cursor, &s), 1);
  }
};

struct IntersectCase {
  const char* name;
  std::vector<TestVertex> a, b;
  int count;
  // A value of -2 means that the fractions are not compared with fixed numbers, just checked to be
  // valid. With a count of 0 they are not looked at.
  double fa1, fb1;  // of the first point when count > 0
};

TEST(TraceSegmentIntersect, CasesOfLinesArcsAndCircles) {
  // The middle of the quarter arc from (1,1) to (0,0) about (1,0) is (1 - r, r), at 135 degrees on
  // its circle.
  const double r = std::sqrt(0.5);
  const IntersectCase cases[] = {
      {"lines crossing at their middles", {{0, 0, 0}, {2, 2, 0}}, {{0, 2, 0}, {2, 0, 0}}, 1, 0.5, 0.5},
      {"lines meeting end to start", {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, 1, 1.0, 0.0},
      {"lines apart", {{0, 0, 0}, {1, 0, 0}}, {{2, 1, 0}, {2, 2, 0}}, 0, -1, -1},
      {"parallel lines", {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}, 0, -1, -1},
      {"line through a circle", {{-2, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {-0.5, std::sqrt(3.0) / 2, 0, A}, {-0.5, -std::sqrt(3.0) / 2, 0, A}, {1, 0, 0}}, 2, -2, -2},
      {"line tangent to a circle outside an arc's sweep", {{-2, -1, 0}, {2, -1, 0}}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 0, -1, -1},
      {"line through an arc", {{0, -2, 0}, {0, 2, 0}}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 1, 0.75, 0.5},
      {"arc against line", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, {{0, -2, 0}, {0, 2, 0}}, 1, 0.5, 0.75},
      {"two arcs", {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, {{1, 1, 0}, {1 - r, r, 0, A}, {0, 0, 0}}, 1, -2, -2},
      {"point against line", {{0, 0, 0}}, {{-1, 0, 0}, {1, 0, 0}}, 0, -1, -1},
  };
  for (const IntersectCase& c : cases) {
    SCOPED_TRACE(c.name);
    Seg a(c.a), b(c.b);
    Vec3_t p1{}, p2{};
    double fa1, fb1, fa2, fb2;
    int32_t n = -1;
    EXPECT_EQ(TraceSegmentIntersect(&a.s, &b.s, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n), ERR_OK);
    // The count goes by the arc's sweep, not by its circle. The line from (0,-2) to (0,2) meets
    // the unit circle at y = -1 and y = 1, but the upper arc has just the second: 3 of 4 units
    // along the line gives 0.75, and half the sweep gives 0.5.
    EXPECT_EQ(n, c.count);
    if (n == 0) continue;
    if (c.fa1 != -2) {
      EXPECT_NEAR(fa1, c.fa1, 1e-12);
      EXPECT_NEAR(fb1, c.fb1, 1e-12);
    }
    // Every counted point lies on both segments at its fractions.
    EXPECT_TRUE(TraceFractionValid(fa1));
    EXPECT_TRUE(TraceFractionValid(fb1));
    if (n == 2) {
      EXPECT_TRUE(TraceFractionValid(fa2));
      EXPECT_TRUE(TraceFractionValid(fb2));
    }
  }
}

TEST(TraceSegmentIntersect, NoCandidateLeavesEveryFractionAtMinusOne) {
  // The pairs are parallel lines, a point touching the start of a line, and a line at y = 5 that
  // passes clear of a circle of radius 1.
  for (const auto& pair : {std::pair<std::vector<TestVertex>, std::vector<TestVertex>>{{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}},
                           {{{0, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}},
                           {{{-2, 5, 0}, {2, 5, 0}}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}}}) {
    Seg a(pair.first), b(pair.second);
    Vec3_t p1{}, p2{};
    // Filled with 7 so that the -1 expected below has to be written by the call and cannot be left
    // over.
    double f[4] = {7, 7, 7, 7};
    int32_t n = -1;
    TraceSegmentIntersect(&a.s, &b.s, &p1, &f[0], &f[1], &p2, &f[2], &f[3], &n);
    EXPECT_EQ(n, 0);
    for (double x : f) EXPECT_EQ(x, -1.0);
  }
}

TEST(TraceSegmentIntersect, CollinearOverlapGivesTheOverlapEnds) {
  Seg a({{0, 0, 0}, {2, 0, 0}}), b({{1, 0, 0}, {3, 0, 0}});
  Vec3_t p1{}, p2{};
  double fa1, fb1, fa2, fb2;
  int32_t n = 0;
  TraceSegmentIntersect(&a.s, &b.s, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
  ASSERT_EQ(n, 2);
  // The overlap runs from x = 1 to x = 2, which is 0.5 to 1 along the first line. Which end comes
  // out first is left open, so the smaller and larger values are compared.
  const double lo = std::min(fa1, fa2), hi = std::max(fa1, fa2);
  EXPECT_NEAR(lo, 0.5, 1e-12);
  EXPECT_NEAR(hi, 1.0, 1e-12);
  EXPECT_NEAR(std::min(p1.x, p2.x), 1.0, 1e-12);
  EXPECT_NEAR(std::max(p1.x, p2.x), 2.0, 1e-12);
}

TEST(TraceSegmentIntersect, PointHeightsComeFromTheSegmentStarts) {
  Seg a({{0, 0, 5}, {2, 2, 5}}), b({{0, 2, 1}, {2, 0, 1}});
  Vec3_t p1{}, p2{};
  double fa1, fb1, fa2, fb2;
  int32_t n = 0;
  // The lines cross in plan at (1,1) but lie at heights 5 and 1, so height plays no part in the
  // crossing. The first point takes the height of the first segment and the second that of the
  // other, even though one crossing is counted.
  TraceSegmentIntersect(&a.s, &b.s, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
  ASSERT_EQ(n, 1);
  ExpectVec(p1, 1, 1, 5);
  EXPECT_EQ(p2.z, 1.0);
}

TEST(TraceSegmentIntersect, OnlyTheSecondCandidateCountingComesFirst) {
  // A line crossing the circle of a half arc twice, once on the arc.
  Seg a({{-2, 0.5, 0}, {2, 0.5, 0}}), b({{0, -1, 0}, {1, 0, 0, A}, {0, 1, 0}});
  Vec3_t p1{}, p2{};
  double fa1, fb1, fa2, fb2;
  int32_t n = 0;
  // At y = 0.5 the line meets the circle at x = -0.87 and x = 0.87, and the arc covers the right
  // half alone. The left candidate comes earlier along the line, yet the counted one must be moved
  // to the first place; the rejected one keeps its invalid fraction in the second.
  TraceSegmentIntersect(&a.s, &b.s, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
  ASSERT_EQ(n, 1);
  EXPECT_GT(p1.x, 0.0);
  EXPECT_TRUE(TraceFractionValid(fb1));
  EXPECT_FALSE(TraceFractionValid(fb2));
}

TEST(TraceSegmentCrossPlane, OnlyLinesMeetThePlane) {
  const Vec3_t q{0, 0, 1}, n{0, 0, 1};
  Seg line({{0, 0, 0}, {2, 0, 4}}), arc({{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}});
  Vec3_t x{}, x2{};
  double f = 0, f2 = 0;
  int32_t count = 0;
  // The line climbs from z = 0 to 4, so it reaches z = 1 after a quarter, at x = 0.5. The unused
  // second fraction is -1.
  TraceSegmentCrossPlane(&line.s, &q, &n, &x, &f, &x2, &f2, &count);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(f, 0.25, 1e-14);
  ExpectVec(x, 0.5, 0, 1);
  EXPECT_EQ(f2, -1.0);
  // The fraction still holds 0.25 from the line, so -1 shows that it is reset when nothing is met.
  TraceSegmentCrossPlane(&arc.s, &q, &n, &x, &f, &x2, &f2, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(f, -1.0);
}

TEST(TraceRayCrossSegment, CountsFlagsAndReportsTheStart) {
  struct Case {
    const char* name;
    Vec3_t s, e;
    std::vector<TestVertex> seg;
    // A clear crossing is counted. A ray through a vertex, along a line or tangent to a circle is
    // flagged as ambiguous and not counted. A start lying on the segment itself sets the last
    // value to -1 and leaves the other two at 0.
    int crossings, ambiguous, on;
  } cases[] = {
      {"middle of a line", {0, 0, 0}, {10, 0, 0}, {{5, -1, 0}, {5, 1, 0}}, 1, 0, 0},
      {"through a vertex", {0, 0, 0}, {10, 0, 0}, {{5, 0, 0}, {5, 1, 0}}, 0, 1, 0},
      {"start on the line", {5, 0, 0}, {10, 0, 0}, {{5, -1, 0}, {5, 1, 0}}, 0, 0, -1},
      {"along the line", {0, 0, 0}, {10, 0, 0}, {{2, 0, 0}, {3, 0, 0}}, 0, 1, 0},
      {"parallel beside the line", {0, 0, 0}, {10, 0, 0}, {{2, 1, 0}, {3, 1, 0}}, 0, 0, 0},
      {"missing the line", {0, 0, 0}, {10, 0, 0}, {{5, 1, 0}, {5, 2, 0}}, 0, 0, 0},
      {"through a full circle", {-5, 0.5, 0}, {10, 0.5, 0}, {{1, 0, 0}, {-0.5, 0.8660254037844386, 0, A}, {-0.5, -0.8660254037844386, 0, A}, {1, 0, 0}}, 2, 0, 0},
      {"from inside a circle", {0, 0.5, 0}, {10, 0.5, 0}, {{1, 0, 0}, {-0.5, 0.8660254037844386, 0, A}, {-0.5, -0.8660254037844386, 0, A}, {1, 0, 0}}, 1, 0, 0},
      {"tangent to a circle", {-5, 1, 0}, {10, 1, 0}, {{1, 0, 0}, {-0.5, 0.8660254037844386, 0, A}, {-0.5, -0.8660254037844386, 0, A}, {1, 0, 0}}, 0, 1, 0},
      {"through an upper arc only once", {0, 0.5, 0}, {10, 0.5, 0}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 1, 0, 0},
      {"below an upper arc", {-5, -0.5, 0}, {10, -0.5, 0}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 0, 0, 0},
      {"start on an arc", {0, 1, 0}, {10, 3, 0}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 0, 0, -1},
      // The start lies on the arc's circle but not on the arc.
      {"start on the circle beyond the arc", {0, -1, 0}, {10, -0.5, 0}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seg g(c.seg);
    // Zeroed for each case, so no count or flag carries over from the one before.
    int32_t crossings = 0, ambiguous = 0, on = 0;
    EXPECT_EQ(TraceRayCrossSegment(&c.s, &c.e, &g.s, &crossings, &ambiguous, &on), ERR_OK);
    EXPECT_EQ(crossings, c.crossings);
    EXPECT_EQ(ambiguous, c.ambiguous);
    EXPECT_EQ(on, c.on);
  }
}

TEST(TracePointOutsideBoxXY, WithinTheToleranceLeavesTheState) {
  const Box_t box{{0, 0, 0}, {1, 1, 1}};
  struct Case {
    Vec3_t p;
    double tol;
    int32_t expect;
  } cases[] = {{{1.5, 0.5, 0}, 1.0, 5}, {{1.5, 0.5, 0}, 0.1, -1}, {{0.5, -0.2, 9}, 0.1, -1}, {{0.5, 0.5, 9}, 0.0, 5}};
  for (const Case& c : cases) {
    // The function either writes -1 or leaves the state alone, and 5 tells the two apart. The
    // point at x = 1.5 is 0.5 outside: within a tolerance of 1.0 it leaves the 5, with 0.1 it
    // gives -1. A height of 9 above the box makes no difference.
    int32_t state = 5;
    TracePointOutsideBoxXY(&c.p, &box, c.tol, &state);
    EXPECT_EQ(state, c.expect);
  }
}

}  // namespace
