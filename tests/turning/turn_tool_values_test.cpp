// The turning-tool values against the insert outlines the tool builder
// draws: the edges leaving the nose run at edgeAngle and trailAngle, the
// grooving and cut-off widths are the outline's extent across its corners.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/tol.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "trace/traceMeasure.h"
#include "turning/TurnTool.h"

namespace {

constexpr double kAngleEps = 1e-9;

// Direction of b - a in degrees, in [0, 360).
double Direction(const TraceVertex_t& a, const TraceVertex_t& b) {
  double d = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / M_PI;
  if (d < 0.0) d += 360.0;
  return d;
}

// The smallest difference of two directions in degrees.
double AngleGap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return std::fmin(d, 360.0 - d);
}

struct NoseEdges {
  bool found = false;
  double leaving = 0.0;   // the edge that leaves the nose going forward round the outline
  double arriving = 0.0;  // the edge that arrives at the nose, taken away from it
};

// The two straight edges at the nose: a sharp nose is the outline's vertex
// at the origin; a rounded one is the arc about the nose centre, whose
// edges touch the nose circle.
NoseEdges EdgesAtNose(const TTool_t* tool) {
  NoseEdges out;
  const std::vector<TraceVertex_t> v = OutlineVertices(tool->insertProfile);
  const double r = tool->noseRadius;
  const double cx = r > kTolPoint ? tool->noseCentreX : 0.0;
  const double cy = r > kTolPoint ? tool->noseCentreY : 0.0;
  const double touch = r > kTolPoint ? r : 0.0;
  auto atNose = [&](const TraceVertex_t& p) { return std::fabs(std::hypot(p.x - cx, p.y - cy) - touch) < 1e-7; };
  int leaving = 0, arriving = 0;
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    const TraceVertex_t& a = v[i];
    const TraceVertex_t& b = v[i + 1];
    if ((b.flags & TRACE_VF_ARC) != 0) continue;
    if (i + 2 < v.size() && (v[i + 1].flags & TRACE_VF_ARC) != 0) continue;
    if (std::hypot(b.x - a.x, b.y - a.y) < 1e-3) continue;
    if (atNose(a) && !atNose(b)) {
      out.leaving = Direction(a, b);
      ++leaving;
    } else if (atNose(b) && !atNose(a)) {
      out.arriving = Direction(b, a);
      ++arriving;
    }
  }
  out.found = leaving == 1 && arriving == 1;
  return out;
}

struct EdgeCase {
  const char* name;
  int32_t kind;
  double included;
  double orientation;
  double nose;
};

class TurnToolEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TurnToolEdges, EdgesLeavingTheNoseRunAtTheEdgeAndTrailAngles) {
  const EdgeCase& c = GetParam();
  TurnSize size;
  size.kind = c.kind;
  size.includedAngle = c.included;
  size.orientationAngle = c.orientation;
  size.noseRadius = c.nose;
  if (c.kind == TOOL_LT) {
    size.insertWidth = 3.0;
    size.insertLength = 10.0;
  }
  const TToolPtr tool = MakeTurn(size);
  ASSERT_NE(tool, nullptr);
  const NoseEdges edges = EdgesAtNose(tool.get());
  ASSERT_TRUE(edges.found);
  const TurnToolValues_t values = TurnToolValuesOf(tool.get());
  EXPECT_LT(AngleGap(values.edgeAngle, edges.leaving), kAngleEps) << values.edgeAngle << " " << edges.leaving;
  EXPECT_LT(AngleGap(values.trailAngle, edges.arriving), kAngleEps) << values.trailAngle << " " << edges.arriving;
  EXPECT_GE(values.trailAngle, 0.0);
  EXPECT_LT(values.trailAngle, 360.0);
  EXPECT_EQ(values.cornerRadius, c.nose);
}

// DIAMOND 80, a TRIANGLE (whose outline keeps 60 degrees whatever included
// angle the record holds), a VEE (the 35-degree diamond), turned to several
// orientations, sharp and rounded.
INSTANTIATE_TEST_SUITE_P(
    Inserts, TurnToolEdges,
    ::testing::Values(EdgeCase{"Diamond80", TOOL_DIAMOND, 80.0, 0.0, 0.0},
                      EdgeCase{"Diamond80Turned", TOOL_DIAMOND, 80.0, 95.0, 0.0},
                      EdgeCase{"Diamond80Rounded", TOOL_DIAMOND, 80.0, 0.0, 0.4},
                      EdgeCase{"Diamond80RoundedTurned", TOOL_DIAMOND, 80.0, 185.0, 0.8},
                      EdgeCase{"Diamond80PastFullTurn", TOOL_DIAMOND, 80.0, 300.0, 0.0},
                      EdgeCase{"Triangle", TOOL_TRIANGLE, 60.0, 0.0, 0.0},
                      EdgeCase{"TriangleRecordAngleIgnored", TOOL_TRIANGLE, 0.0, 30.0, 0.0},
                      EdgeCase{"TriangleRounded", TOOL_TRIANGLE, 60.0, 210.0, 0.4},
                      EdgeCase{"Vee35", TOOL_DIAMOND, 35.0, 0.0, 0.0},
                      EdgeCase{"Vee35Rounded", TOOL_DIAMOND, 35.0, 107.5, 0.2},
                      EdgeCase{"Threading60", TOOL_LT, 60.0, 25.0, 0.0}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// The x extent of the outline's vertices within the corner height of its
// lowest point: the width across the two cutting corners.
double CornerExtent(const TTool_t* tool) {
  const std::vector<TraceVertex_t> v = OutlineVertices(tool->insertProfile);
  double minY = 1e300;
  for (const TraceVertex_t& p : v) minY = std::fmin(minY, p.y);
  double lo = 1e300, hi = -1e300;
  for (const TraceVertex_t& p : v) {
    if (p.y <= minY + tool->noseRadius + 1e-9) {
      lo = std::fmin(lo, p.x);
      hi = std::fmax(hi, p.x);
    }
  }
  return hi - lo;
}

struct WidthCase {
  const char* name;
  int32_t kind;
  double nose;
  int32_t reference;
};

class TurnToolWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(TurnToolWidth, WidthIsTheOutlinesExtentAcrossTheCorners) {
  const WidthCase& c = GetParam();
  TurnSize size;
  size.kind = c.kind;
  size.noseRadius = c.nose;
  size.insertWidth = 3.0;
  size.cuttingDepth = 5.0;
  size.shankWidth = c.kind == TOOL_CUTOFF ? 2.5 : 4.0;
  size.insertLength = 20.0;
  size.includedAngle = 0.0;
  size.grooveOrientation = c.reference;
  const TToolPtr tool = MakeTurn(size);
  ASSERT_NE(tool, nullptr);
  const TurnToolValues_t values = TurnToolValuesOf(tool.get());
  EXPECT_NEAR(values.width, CornerExtent(tool.get()), 1e-9);
  EXPECT_EQ(values.grooveReference, c.reference);
  EXPECT_EQ(values.insertLength, 20.0);
  EXPECT_EQ(values.hand, TURN_HAND_NONE);
}

INSTANTIATE_TEST_SUITE_P(Inserts, TurnToolWidth,
                         ::testing::Values(WidthCase{"GrooveSharp", TOOL_GROOVE, 0.0, 0},
                                           WidthCase{"GrooveRounded", TOOL_GROOVE, 0.2, 1},
                                           WidthCase{"CutoffLeft", TOOL_CUTOFF, 0.0, 0},
                                           WidthCase{"CutoffCentred", TOOL_CUTOFF, 0.0, 1},
                                           WidthCase{"CutoffRight", TOOL_CUTOFF, 0.0, 2}),
                         [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(TurnToolValues, HandFollowsTheMirrorFormOfTheOrientationCode) {
  struct Row {
    int32_t kind;
    int32_t code;
    int32_t hand;
  };
  const Row rows[] = {
      {TOOL_DIAMOND, 0, 0},  {TOOL_DIAMOND, 1, 1}, {TOOL_DIAMOND, 2, 0}, {TOOL_DIAMOND, 3, 1},
      {TOOL_TRIANGLE, 1, 1}, {TOOL_CIRCLE, 3, 1},  {TOOL_CIRCLE, 2, 0},  {TOOL_LT, 1, TURN_HAND_NONE},
      {TOOL_K, 0, TURN_HAND_NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("kind " + std::to_string(r.kind) + " code " + std::to_string(r.code));
    TurnSize size;
    size.kind = r.kind;
    size.orientationCode = r.code;
    if (r.kind == TOOL_LT || r.kind == TOOL_K) {
      size.includedAngle = 60.0;
      size.insertWidth = 3.0;
      size.shankWidth = 3.0;
      size.insertLength = 10.0;
    }
    const TToolPtr tool = MakeTurn(size);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(TurnToolValuesOf(tool.get()).hand, r.hand);
    EXPECT_EQ(TurnToolValuesOf(tool.get()).width, 0.0);
  }
}

TEST(TurnToolValues, MirrorFormsHaveOppositeAxialNoseOffsets) {
  // The two hands are the codes whose nose offsets differ in the sign of
  // the axial part only.
  for (int32_t side = 0; side <= 1; ++side) {
    for (int32_t code = side * 2; code < side * 2 + 2; code += 2) {
      TurnSize a, b;
      a.orientationCode = code;
      b.orientationCode = code + 1;
      const TToolPtr ta = MakeTurn(a), tb = MakeTurn(b);
      ASSERT_NE(ta, nullptr);
      ASSERT_NE(tb, nullptr);
      Vec3_t oa{}, ob{};
      TToolTipOffset(side, ta.get(), &oa);
      TToolTipOffset(side, tb.get(), &ob);
      EXPECT_EQ(oa.x, ob.x);
      EXPECT_EQ(oa.z, -ob.z);
      EXPECT_NE(oa.z, 0.0);
      EXPECT_NE(TurnToolValuesOf(ta.get()).hand, TurnToolValuesOf(tb.get()).hand);
    }
  }
}

TEST(TurnToolValues, NullToolGivesZerosAndNoFill) {
  const TurnToolValues_t v = TurnToolValuesOf(nullptr);
  EXPECT_EQ(v.cornerRadius, 0.0);
  EXPECT_EQ(v.width, 0.0);
  EXPECT_EQ(v.edgeAngle, 0.0);
  EXPECT_EQ(v.trailAngle, 0.0);
  EXPECT_EQ(v.insertLength, 0.0);
  EXPECT_EQ(v.hand, TURN_HAND_NONE);
}

}  // namespace
