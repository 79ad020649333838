#include "trace/tracePolyline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/cvArc.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;

int ArcPolylineCount(double tol, const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& p2) {
  Array_t* pts = nullptr;
  EXPECT_EQ(CvPointArrayCreate(&pts), ERR_OK);
  EXPECT_EQ(CvArcPolyline3Pt(tol, &p0, &p1, &p2, pts), ERR_OK);
  const int n = ArrayCount(pts);
  ArrayFree(pts);
  return n;
}

TEST(TracePolyline, SemicircleBecomesItsChordPolylineWithoutDuplicateJoints) {
  // A line, the semicircle of radius 10, another line.
  TraceHandle t(MakeTrace({{20, 0, 0}, {10, 0, 0}, {0, 10, 0, A}, {-10, 0, 0}, {-20, 0, 0}}));
  TraceHandle u;
  ASSERT_EQ(TraceToPolyline(0.01, t.get(), u.addr()), ERR_OK);
  const int arcPoints = ArcPolylineCount(0.01, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0});
  ASSERT_GT(arcPoints, 3);
  std::vector<TraceVertex_t> vs = Vertices(u.get());
  EXPECT_EQ(static_cast<int>(vs.size()), arcPoints + 2);
  for (size_t i = 1; i < vs.size(); ++i) {
    EXPECT_GT(std::hypot(vs[i].x - vs[i - 1].x, vs[i].y - vs[i - 1].y), 1e-6) << i;
    EXPECT_EQ(vs[i].flags & A, 0);
  }
  ExpectVertex(vs.front(), 20, 0, 0, 0);
  ExpectVertex(vs.back(), -20, 0, 0, 0);
  for (size_t i = 1; i + 1 < vs.size(); ++i) EXPECT_NEAR(std::hypot(vs[i].x, vs[i].y), 10.0, 1e-9);
}

TEST(TracePolyline, ArcWithALegTooShortForADirection) {
  // Arcs whose start and middle (or middle and end) coincide within the
  // length tolerance have no direction: within the chord tolerance they are
  // their chord, beyond it they stay an error.
  struct Case {
    const char* name;
    std::vector<TestVertex> arc;
    double tol;
    ErrorKind rc;
  };
  const Case cases[] = {
      {"both legs short", {{48, -20.0000012, 0}, {48, -20.0000006, 0, A}, {48, -20, 0}}, 0.01, ERR_OK},
      {"short first leg", {{0, 0, 0}, {0, 4e-7, 0, A}, {0.005, 0.001, 0}}, 0.01, ERR_OK},
      {"short second leg", {{0, 0, 0}, {0.005, 0.001, 0, A}, {0.005, 0.0010004, 0}}, 0.01, ERR_OK},
      {"chord beyond the tolerance", {{0, 0, 0}, {0, 4e-7, 0, A}, {1, 1, 0}}, 0.01, ERR_DEGENERATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.arc));
    TraceHandle u;
    ASSERT_EQ(TraceToPolyline(c.tol, t.get(), u.addr()), c.rc);
    if (c.rc != ERR_OK) {
      EXPECT_EQ(u.get(), nullptr);
      continue;
    }
    const std::vector<TraceVertex_t> vs = Vertices(u.get());
    ASSERT_EQ(vs.size(), 2u);
    ExpectVertex(vs.front(), c.arc.front().x, c.arc.front().y, 0, 0);
    ExpectVertex(vs.back(), c.arc.back().x, c.arc.back().y, 0, 0);
  }
}

TEST(TracePolyline, ClosedCircleComesBackClosed) {
  const Vec3_t c{1, 2, 3}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle t;
  ASSERT_EQ(TraceCircleCreate(&c, 5.0, &x, &n, t.addr()), ERR_OK);
  TraceHandle u;
  ASSERT_EQ(TraceToPolyline(0.001, t.get(), u.addr()), ERR_OK);
  EXPECT_TRUE(TraceIsClosed(u.get()));
  EXPECT_GT(RingCount(u.get()), 20);
  EXPECT_EQ(TraceArcSegmentCount(u.get()), 0);
}

TEST(TracePolyline, VerticesTakeTheirSegmentsStartVertexAsTemplate) {
  TraceHandle t(MakeTrace({{10, 0, 0, TRACE_VF_KIND1}, {0, 10, 0, A}, {-10, 0, 0, TRACE_VF_MARK}}));
  TraceFirstVertex(t.get())->auxIndex0 = 42;
  TraceHandle u;
  ASSERT_EQ(TraceToPolyline(0.1, t.get(), u.addr()), ERR_OK);
  for (const TraceVertex_t& v : Vertices(u.get())) {
    EXPECT_EQ(v.flags, TRACE_VF_KIND1);
    EXPECT_EQ(v.auxIndex0, 42);
  }
}

TEST(TracePolyline, OneVertexGivesTwoVerticesAtThePoint) {
  TraceHandle t(MakeTrace({{1, 2, 3}}));
  TraceHandle u;
  ASSERT_EQ(TraceToPolyline(0.01, t.get(), u.addr()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(u.get());
  ASSERT_EQ(vs.size(), 2u);
  ExpectVertex(vs[0], 1, 2, 3, 0);
  ExpectVertex(vs[1], 1, 2, 3, 0);
  Trace_t* out = nullptr;
  EXPECT_EQ(TraceToPolyline(0.01, nullptr, &out), ERR_EMPTY);
}

TEST(TracePolyline, ArcsToLinesKeepsEndsAndSetsRadialDirections) {
  TraceHandle t(MakeTrace({{-5, 0, 0}, {0, 0, 0}, {5, 5, 0, A}, {0, 10, 0}, {-5, 10, 0}}));
  // The arc from (0,0) through (5,5) to (0,10): centre (0,5), radius 5.
  ASSERT_EQ(TraceArcsToLines(0.01, t.get()), ERR_OK);
  std::vector<TraceVertex_t> vs = Vertices(t.get());
  ASSERT_GT(vs.size(), 6u);
  ExpectVertex(vs[1], 0, 0, 0, 0);
  ExpectVertex(vs[vs.size() - 2], 0, 10, 0, 0);
  EXPECT_EQ(TraceArcSegmentCount(t.get()), 0);
  for (size_t i = 2; i + 2 < vs.size(); ++i) {
    const Vec3_t& d = vs[i].auxDir0;
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0, 1e-12);
    EXPECT_NEAR(vs[i].x, 5 * d.x, 1e-9);
    EXPECT_NEAR(vs[i].y - 5, 5 * d.y, 1e-9);
    EXPECT_GT(vs[i].x, 0.0);  // on the arc's side through (5, 5)
  }
}

TEST(TracePolyline, ArcsToLinesOnAFullCircle) {
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle t;
  ASSERT_EQ(TraceCircleCreate(&c, 2.0, &x, &n, t.addr()), ERR_OK);
  ASSERT_EQ(TraceArcsToLines(0.01, t.get()), ERR_OK);
  EXPECT_TRUE(TraceIsClosed(t.get()));
  EXPECT_EQ(TraceArcSegmentCount(t.get()), 0);
  for (const TraceVertex_t& v : Vertices(t.get())) EXPECT_NEAR(std::hypot(v.x, v.y), 2.0, 1e-9);
}

// An arc whose three points make no circle (a circle of no radius, an arc
// point on its chord) is the line between its ends, by the rule the chord
// points of an arc follow: the ramps and leads that flatten a pass's arcs
// take it as the poster does, instead of refusing the pass. An arc of a
// leg too short for a direction whose ends lie apart stays an error.
TEST(TracePolyline, ArcsToLinesTakesAnArcOfNoCircleAsItsChord) {
  struct Case {
    const char* what;
    std::vector<TestVertex> points;
    ErrorKind rc;
    size_t vertices;
  };
  const Case cases[] = {
      {"three points at one place", {{-5, 0, 0}, {1, 2, 0}, {1, 2, 0, A}, {1, 2, 0}, {6, 2, 0}}, ERR_OK, 4},
      {"the arc point on the chord", {{-5, 0, 0}, {0, 0, 0}, {2, 1, 0, A}, {4, 2, 0}, {9, 2, 0}}, ERR_OK, 4},
      {"a short leg, the ends apart", {{-5, 0, 0}, {0, 0, 0}, {0, 4e-7, 0, A}, {1, 1, 0}, {6, 1, 0}}, ERR_DEGENERATE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceHandle t(MakeTrace(c.points));
    ASSERT_EQ(TraceArcsToLines(0.01, t.get()), c.rc);
    if (c.rc != ERR_OK) continue;
    EXPECT_EQ(TraceArcSegmentCount(t.get()), 0);
    const std::vector<TraceVertex_t> vs = Vertices(t.get());
    ASSERT_EQ(vs.size(), c.vertices);
    ExpectVertex(vs.front(), c.points.front().x, c.points.front().y, 0, 0);
    ExpectVertex(vs.back(), c.points.back().x, c.points.back().y, 0, 0);
  }
  // A full circle of no radius, as offsetting leaves one where a region
  // shrinks to a point.
  const Vec3_t centre{3, 4, 0}, x{1, 0, 0}, n{0, 0, 1};
  TraceHandle circle;
  ASSERT_EQ(TraceCircleCreate(&centre, 1e-9, &x, &n, circle.addr()), ERR_OK);
  ASSERT_EQ(TraceArcsToLines(0.01, circle.get()), ERR_OK);
  EXPECT_EQ(TraceArcSegmentCount(circle.get()), 0);
  for (const TraceVertex_t& v : Vertices(circle.get())) EXPECT_NEAR(std::hypot(v.x - 3, v.y - 4), 0.0, 1e-8);
}

TEST(TracePolyline, PointsOfLinesAndArcs) {
  TraceHandle t(MakeTrace({{20, 0, 0}, {10, 0, 0}, {0, 10, 0, A}, {-10, 0, 0}}));
  Array_t* pts = nullptr;
  ASSERT_EQ(TracePolylinePoints(0.01, t.get(), &pts), ERR_OK);
  ASSERT_NE(pts, nullptr);
  EXPECT_EQ(ArrayCount(pts), 1 + ArcPolylineCount(0.01, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}));
  // A second call clears the array first.
  ASSERT_EQ(TracePolylinePoints(0.01, t.get(), &pts), ERR_OK);
  EXPECT_EQ(ArrayCount(pts), 1 + ArcPolylineCount(0.01, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}));
  ArrayFree(pts);
  EXPECT_EQ(TracePolylinePoints(0.01, nullptr, &pts), ERR_BAD_ARG);
}

TEST(TracePolyline, ListConversionCopiesNodesWhole) {
  TraceListHandle list;
  const Vec3_t a{1, 0, 0}, b{0, 1, 0}, c{-1, 0, 0};
  Trace_t* arc = nullptr;
  ASSERT_EQ(TraceArcCreate(&a, &b, &c, &arc), ERR_OK);
  ASSERT_EQ(TraceListAppend(arc, list.addr()), ERR_OK);
  list.l->segmentCode = 101;
  TraceListHandle out;
  ASSERT_EQ(TraceListToPolyline(0.01, list.l, out.addr()), ERR_OK);
  ASSERT_NE(out.l, nullptr);
  EXPECT_EQ(out.l->segmentCode, 101);
  EXPECT_EQ(TraceArcSegmentCount(out.l->trace), 0);
  EXPECT_GT(RingCount(out.l->trace), 3);
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TraceListToPolyline(0.01, nullptr, &none), ERR_BAD_ARG);
}

}  // namespace
