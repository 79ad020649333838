// The sources of 3D offset points and the side and containment tests that
// read them: every traced point names the front trace whose band produced
// it (judged by its distance from each front trace), sides and containment
// seen flat in a trace's own plane, the keep filters on offsets of a plate,
// and the filter of nested loops.
#include "strategies/TA3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "buffers/SbuffTrace.h"
#include "buffers/SbuffTube.h"
#include "tests/support/gbuffer_fixture.h"
#include "tests/support/offset3d_scene.h"
#include "trace/traceMeasure.h"
#include "trace/traceSide.h"
#include "trace/tracenest.h"

using namespace offset3dtest;
using sbufftest::TraceListPtr;

namespace {

constexpr double kSpacing = kPlateSpacing;

TraceListPtr OwnedList(const std::vector<std::vector<Vec3_t>>& polylines) { return TraceListPtr(ListOf(polylines)); }

std::vector<const Trace_t*> Traces(const TraceListNode_t* list) { return sbufftest::Traces(list); }

TEST(Ta3dPrincipalFrame, PicksThePlaneOfLargestProjectedArea) {
  struct Case {
    const char* name;
    std::vector<Vec3_t> pts;
    Vec3_t x, y;  // expected axes
  };
  const std::vector<Case> cases = {
      {"flat square", Square(0, 0, 2, 2), {1, 0, 0}, {0, 1, 0}},
      {"upright in XZ", {{0, 0, 0}, {3, 0, 0}, {3, 0.1, 2}, {0, 0.1, 2}, {0, 0, 0}}, {1, 0, 0}, {0, 0, 1}},
      {"upright in YZ", {{0, 0, 0}, {0.1, 3, 0}, {0.1, 3, 2}, {0, 0, 2}, {0, 0, 0}}, {0, 1, 0}, {0, 0, 1}},
      // A square at 45 degrees between XY and XZ: a tie goes to XY.
      {"tie", {{0, 0, 0}, {2, 0, 0}, {2, 1, 1}, {0, 1, 1}, {0, 0, 0}}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* t = Polyline(c.pts);
    CvFrame_t f{};
    ASSERT_EQ(Ta3dPrincipalFrame(t, &f), ERR_OK);
    const double* m = f.axes.m;
    EXPECT_EQ(m[0], c.x.x);
    EXPECT_EQ(m[1], c.x.y);
    EXPECT_EQ(m[2], c.x.z);
    EXPECT_EQ(m[3], c.y.x);
    EXPECT_EQ(m[4], c.y.y);
    EXPECT_EQ(m[5], c.y.z);
    EXPECT_NE(FrameIsRightHanded(&f), 0);
    EXPECT_EQ(f.origin.x, 0.0);
    RingDestroy(&t);
  }
  EXPECT_EQ(Ta3dPrincipalFrame(nullptr, nullptr), ERR_BAD_ARG);
}

TEST(Ta3dTraceSideOf, StartMiddleAndEndDecideInTheTracesOwnPlane) {
  const std::vector<Vec3_t> alongX = {{0, 0, 0}, {10, 0, 0}};
  struct Case {
    const char* name;
    std::vector<Vec3_t> reference, trace;
    int32_t side;
  };
  const std::vector<Case> cases = {
      {"left", alongX, {{1, 1, 0}, {5, 2, 0}, {9, 1, 0}}, 1},
      {"right", alongX, {{1, -1, 0}, {9, -1, 0}}, -1},
      {"starts on it, then left", alongX, {{1, 0, 0}, {5, 2, 0}, {9, 2, 0}}, 1},
      // Start left, middle on, end right: one each way, a tie.
      {"crossing", alongX, {{2, 1, 0}, {8, -1, 0}}, 0},
      {"two right, one left", alongX, {{1, -1, 0}, {5, -1, 0}, {9, 1, 0}}, -1},
      // Lying on the reference except one leg that leaves it to the left:
      // start, middle and end on it, the segment starts vote.
      {"on it, segments vote", alongX, {{1, 0, 0}, {2, 2, 0}, {3, 0, 0}, {9, 0, 0}}, 1},
      {"on it entirely", alongX, {{1, 0, 0}, {9, 0, 0}}, 0},
      // Upright in the XZ plane above the reference: seen in that plane,
      // left of a reference along X is up.
      {"upright above", alongX, {{1, 0.1, 3}, {5, 0.1, 5}, {9, 0.1, 3}, {9, 0, 1}, {1, 0, 1}}, 1},
      {"upright below", alongX, {{1, 0.1, -3}, {5, 0.1, -5}, {9, 0.1, -3}, {9, 0, -1}, {1, 0, -1}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* ref = Polyline(c.reference);
    Trace_t* t = Polyline(c.trace);
    int32_t side = 7;
    ASSERT_EQ(Ta3dTraceSideOf(ref, t, &side), ERR_OK);
    EXPECT_EQ(side, c.side);
    RingDestroy(&ref);
    RingDestroy(&t);
  }
}

// The contours of one band around a front of two squares, traced with the
// front's source table.
TEST(Ta3dMoveContourPoint, ContourPointsNameTheFrontTraceWhoseBandMadeThem) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
  const std::vector<Vec3_t> a = Square(-10, -4, -2, 4);
  const std::vector<Vec3_t> b = Square(1, -3, 7, 3);
  TraceListPtr front = OwnedList({a, b});
  Ta3dSources_t sources;
  ASSERT_EQ(Ta3dSourcesOfFront(front.get(), &sources), ERR_OK);
  ASSERT_EQ(sources.traces.size(), 2u);
  ASSERT_EQ(SbuffAddTraces(nullptr, scene.buf.get(), front.get(), d), ERR_OK);
  ASSERT_EQ(Ta3dExtractCrossings(TA3D_SIDE_ANY, scene.buf.get()), ERR_OK);
  TraceListNode_t* contours = nullptr;
  ASSERT_EQ(SbuffTraceContoursPaired(1, scene.buf.get(), scene.buf->colLines2, scene.buf->rowLines2, &sources,
                                     Ta3dMoveContourPoint, nullptr, &contours),
            ERR_OK);
  TraceListPtr owned(contours);
  ASSERT_EQ(SbuffClearMarks(scene.buf.get()), ERR_OK);
  size_t named[2] = {0, 0};
  for (const Trace_t* t : Traces(contours)) {
    const RingNode_t* n = t->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      const Vec3_t p = TraceVertexPos(v);
      const Trace_t* source = Ta3dPointSource(&sources, v);
      ASSERT_NE(source, nullptr);
      const int32_t k = source == sources.traces[0] ? 0 : 1;
      ++named[k];
      // The named source is the one whose band's edge the point is on.
      const double own = DistanceToPolyline(p, k == 0 ? a : b);
      const double other = DistanceToPolyline(p, k == 0 ? b : a);
      EXPECT_NEAR(own, d, 1e-6) << p.x << " " << p.y;
      EXPECT_GE(other, d - 1e-6);
      n = RingNodeNext(n);
    } while (n != t->nodes);
  }
  EXPECT_GT(named[0], 40u);
  EXPECT_GT(named[1], 40u);
  EXPECT_EQ(Ta3dSourceIndex(&sources, nullptr), -1);
  EXPECT_EQ(Ta3dSourcesOfFront(nullptr, nullptr), ERR_BAD_ARG);
}

TEST(Ta3dOffsetListStep, ResultPointsNameTheirTraceInTheList) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
  const std::vector<Vec3_t> a = Square(-12, -4, -4, 4);
  const std::vector<Vec3_t> b = Square(3, -3, 9, 3);
  TraceListPtr front = OwnedList({a, b});
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(Ta3dOffsetListStep(nullptr, TA3D_SIDE_ANY, scene.buf.get(), d, front.get(), &out), ERR_OK);
  TraceListPtr owned(out);
  Ta3dSources_t sources;
  ASSERT_EQ(Ta3dSourcesOfFront(front.get(), &sources), ERR_OK);
  // Two loops around each square (inside and outside), each naming it.
  ASSERT_EQ(Traces(out).size(), 4u);
  for (const Trace_t* t : Traces(out)) {
    const Trace_t* source = Ta3dPointSource(&sources, TraceFirstVertex(t));
    ASSERT_NE(source, nullptr);
    for (const Vec3_t& p : Points(t)) EXPECT_NEAR(DistanceToPolyline(p, source == sources.traces[0] ? a : b), d, kSpacing);
  }
}

TEST(Ta3dKeepSideOfSource, KeepsTheOffsetsOnTheAskedSideOfTheirSource) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  const std::vector<Vec3_t> line = {{-8, 0, 0}, {0, 1, 0}, {8, 0, 0}};
  for (const int32_t code : {TA3D_SIDE_LEFT, TA3D_SIDE_RIGHT}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
    TraceListPtr front = OwnedList({line});
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(Ta3dOffsetListStep(nullptr, TA3D_SIDE_ANY, scene.buf.get(), d, front.get(), &out), ERR_OK);
    ASSERT_EQ(Traces(out).size(), 2u) << "one offset on each side of the open line";
    Ta3dSources_t sources;
    ASSERT_EQ(Ta3dSourcesOfFront(front.get(), &sources), ERR_OK);
    ASSERT_EQ(Ta3dKeepSideOfSource(code, &sources, &out), ERR_OK);
    TraceListPtr owned(out);
    ASSERT_EQ(Traces(out).size(), 1u);
    for (const Vec3_t& p : Points(Traces(out)[0])) {
      const int s = TracePointSide(&p, front->trace);
      EXPECT_EQ(s, code == TA3D_SIDE_LEFT ? 1 : -1) << p.x << " " << p.y;
    }
  }
  // A trace that names no source goes.
  Ta3dSources_t none;
  TraceListNode_t* lone = OwnedList({line}).release();
  ASSERT_EQ(Ta3dKeepSideOfSource(TA3D_SIDE_LEFT, &none, &lone), ERR_OK);
  EXPECT_EQ(lone, nullptr);
  EXPECT_EQ(Ta3dKeepSideOfSource(TA3D_SIDE_ANY, &none, &lone), ERR_BAD_ARG);
}

TEST(Ta3dKeepInsideSource, SeparatesTheLoopsInsideAClosedSourceFromThoseOutside) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  const std::vector<Vec3_t> square = Square(-6, -6, 6, 6);
  for (const int32_t code : {TA3D_SIDE_LEFT, TA3D_SIDE_RIGHT}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
    TraceListPtr front = OwnedList({square});
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(Ta3dOffsetListStep(nullptr, TA3D_SIDE_ANY, scene.buf.get(), d, front.get(), &out), ERR_OK);
    ASSERT_EQ(Traces(out).size(), 2u);
    Ta3dSources_t sources;
    ASSERT_EQ(Ta3dSourcesOfFront(front.get(), &sources), ERR_OK);
    for (const Trace_t* t : Traces(out)) {
      int32_t inside = -1;
      ASSERT_EQ(Ta3dInsideSource(&sources, t, &inside), ERR_OK);
      const Vec3_t p = Points(t)[0];
      EXPECT_EQ(inside, std::max(std::fabs(p.x), std::fabs(p.y)) < 6 ? 1 : 0);
    }
    ASSERT_EQ(Ta3dKeepInsideSource(code, &sources, &out), ERR_OK);
    TraceListPtr owned(out);
    ASSERT_EQ(Traces(out).size(), 1u);
    for (const Vec3_t& p : Points(Traces(out)[0])) {
      EXPECT_NEAR(DistanceToPolyline(p, square), d, kSpacing);
      EXPECT_EQ(std::max(std::fabs(p.x), std::fabs(p.y)) < 6 ? 1 : 0, code == TA3D_SIDE_LEFT ? 1 : 0);
    }
  }
}

TEST(Ta3dFilterNested, KeepsTheInnermostCounterClockwiseLoopsInsideTheBoundary) {
  Trace_t* boundary = Polyline(Square(0, 0, 20, 20));
  std::vector<Vec3_t> clockwise = Square(12, 12, 14, 14);
  std::reverse(clockwise.begin(), clockwise.end());
  TraceListNode_t* list = OwnedList({Square(1, 1, 9, 9),          // holds the next: goes
                                  Square(2, 2, 4, 4),          // innermost: stays
                                  clockwise,                   // clockwise: goes
                                  Square(11, 1, 15, 5),        // alone inside: stays
                                  Square(21, 2, 25, 6),        // outside the boundary: goes
                                  Square(-5, -5, 30, 30)})     // larger than the boundary: goes
                              .release();
  ASSERT_EQ(Ta3dFilterNested(boundary, &list), ERR_OK);
  TraceListPtr owned(list);
  const std::vector<const Trace_t*> kept = Traces(list);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(TraceFirstVertex(kept[0])->x, 2.0);
  EXPECT_EQ(TraceFirstVertex(kept[1])->x, 11.0);
  // One loop alone is only filtered by orientation and area.
  TraceListNode_t* single = OwnedList({Square(21, 2, 25, 6)}).release();
  ASSERT_EQ(Ta3dFilterNested(boundary, &single), ERR_OK);
  TraceListPtr singleOwned(single);
  EXPECT_EQ(Traces(single).size(), 1u);
  RingDestroy(&boundary);
}

}  // namespace
