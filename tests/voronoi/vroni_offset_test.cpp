// Offset curves of the kit: shape, kinds, direction and distance.
#include "voronoi/internal/VroniOffset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <random>
#include <tuple>

#include "tests/voronoi/vroni_test_util.h"
#include "tests/support/judge_depth.h"

namespace {

const double kApprox = 0.01;

struct Computed {
  KitPtr kit;
  TestSites sites;
};

Computed Build(const TestSites& sites, double approximation = kApprox) {
  Computed c{MakeKit(), sites};
  sites.LoadInto(c.kit.get());
  c.kit->ComputeDiagram(approximation, "test1.dat", 0);
  return c;
}

// The finite positive clearances of the diagram's nodes, and the largest.
std::vector<double> PositiveClearances(const VroniDiagram_t& d, double* top) {
  std::vector<double> clearances;
  for (const VroniNode_t& n : d.nodes) {
    if (!std::isfinite(n.clearance) || !(n.clearance > 0.0)) continue;
    *top = std::max(*top, n.clearance);
    clearances.push_back(n.clearance);
  }
  return clearances;
}

TestSites Square(double side) {
  TestSites s;
  s.AddPolygon({{0, 0}, {side, 0}, {side, side}, {0, side}});
  return s;
}

TEST(VroniOffset, SquareInwardsIsOneSmallerSquareOfLines) {
  Computed c = Build(Square(10));
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  const auto curves = KitOffsets(c.kit.get(), 1.0, 1, 0);
  ASSERT_EQ(curves.size(), 1u);
  const auto& curve = curves[0];
  ASSERT_EQ(curve.size(), 4u);
  EXPECT_EQ(CountKind(curve, VRONI_ELEMENT_LINE), 4);
  for (const OffsetElement& e : curve) {
    EXPECT_TRUE(std::fabs(e.from.x - 1) < 1e-9 || std::fabs(e.from.x - 9) < 1e-9) << e.from.x;
    EXPECT_TRUE(std::fabs(e.from.y - 1) < 1e-9 || std::fabs(e.from.y - 9) < 1e-9) << e.from.y;
  }
  EXPECT_NEAR(std::fabs(SampledArea(curve)), 64.0, 1e-9);
  ExpectAtDistance(c.sites, curve, 1.0, 1e-9);
  ExpectSitesOnTheRight(*c.kit, curve);
}

TEST(VroniOffset, SquareOutwardsRoundsTheCornersClockwise) {
  Computed c = Build(Square(10));
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  const auto curves = KitOffsets(c.kit.get(), 1.0, 0, 1);
  ASSERT_EQ(curves.size(), 1u);
  const auto& curve = curves[0];
  ASSERT_EQ(curve.size(), 8u);
  EXPECT_EQ(CountKind(curve, VRONI_ELEMENT_LINE), 4);
  EXPECT_EQ(CountKind(curve, VRONI_ELEMENT_POINT_ARC_CW), 4);
  const VroniDiagram_t& d = c.kit->Diagram();
  for (size_t i = 0; i < curve.size(); ++i) {
    const OffsetElement& e = curve[i];
    // Lines and corner arcs alternate; each arc turns a quarter about a corner.
    EXPECT_NE(e.kind, curve[(i + 1) % curve.size()].kind);
    if (e.kind != VRONI_ELEMENT_POINT_ARC_CW) continue;
    const VroniPointSite_t& p = d.points[static_cast<size_t>(e.site)];
    const XY corner = ToTrace(*c.kit, p.x, p.y);
    EXPECT_TRUE((corner.x == 0 || corner.x == 10) && (corner.y == 0 || corner.y == 10));
    EXPECT_NEAR(e.radius, 1.0, 1e-9);
    EXPECT_NEAR(e.sweep, 0.5 * kTestPi, 1e-9);
  }
  EXPECT_NEAR(std::fabs(SampledArea(curve)), 144.0 - 4.0 + kTestPi, 0.01);
  ExpectAtDistance(c.sites, curve, 1.0, 1e-9);
  ExpectSitesOnTheRight(*c.kit, curve);
}

TEST(VroniOffset, SidesSelectTheCurves) {
  Computed c = Build(Square(10));
  EXPECT_EQ(KitOffsets(c.kit.get(), 1.0, 1, 1).size(), 2u);
  EXPECT_EQ(KitOffsets(c.kit.get(), 1.0, 0, 0).size(), 0u);
  // Too far inwards there is nothing left; outwards there always is.
  EXPECT_EQ(KitOffsets(c.kit.get(), 5.5, 1, 0).size(), 0u);
  EXPECT_EQ(KitOffsets(c.kit.get(), 5.5, 0, 1).size(), 1u);
}

TEST(VroniOffset, ClearOutputStartsEmptyAndCallsAppend) {
  Computed c = Build(Square(10));
  c.kit->API_ComputeOff(1.0, 1, 0);
  c.kit->API_ComputeOff(2.0, 1, 0);
  EXPECT_EQ(c.kit->OffsetCurveCount(), 2);
  c.kit->ClearOffsetOutput();
  EXPECT_EQ(c.kit->OffsetCurveCount(), 0);
  EXPECT_EQ(c.kit->OffsetVertexCount(), 0);
}

TEST(VroniOffset, OpenSegmentGivesOneOutlineOnBothSides) {
  TestSites s;
  s.segments.push_back({{0, 0}, {10, 0}});
  Computed c = Build(s);
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  const auto both = KitOffsets(c.kit.get(), 1.0, 1, 1);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(CountKind(both[0], VRONI_ELEMENT_LINE), 2);
  EXPECT_EQ(CountKind(both[0], VRONI_ELEMENT_POINT_ARC_CW), 2);
  EXPECT_NEAR(std::fabs(SampledArea(both[0])), 20.0 + kTestPi, 0.01);
  ExpectAtDistance(c.sites, both[0], 1.0, 1e-9);
  ExpectSitesOnTheRight(*c.kit, both[0]);
  // The outline lies on both sides: one side alone does not give it.
  EXPECT_TRUE(KitOffsets(c.kit.get(), 1.0, 1, 0).empty());
}

TEST(VroniOffset, PointSitesGiveCirclesThatMergeWhenFarEnough) {
  TestSites s;
  s.points = {{0, 0}, {4, 0}};
  Computed c = Build(s);
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  const auto apart = KitOffsets(c.kit.get(), 1.0, 1, 0);
  ASSERT_EQ(apart.size(), 2u);
  for (const auto& curve : apart) {
    EXPECT_EQ(CountKind(curve, VRONI_ELEMENT_POINT_ARC_CW), static_cast<int>(curve.size()));
    EXPECT_NEAR(std::fabs(SampledArea(curve)), kTestPi, 0.01);
    ExpectAtDistance(c.sites, curve, 1.0, 1e-9);
  }
  const auto merged = KitOffsets(c.kit.get(), 3.0, 0, 1);
  ASSERT_EQ(merged.size(), 1u);
  ExpectAtDistance(c.sites, merged[0], 3.0, 1e-9);
}

TEST(VroniOffset, CircleOffsetsFoldIntoArcsAboutItsCentre) {
  TestSites s;
  s.AddCircle(0, 0, 5, 1);
  Computed c = Build(s);
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = c.kit->Diagram();
  ASSERT_EQ(d.arcs.size(), 4u);
  for (auto [left, kind, radius] : {std::tuple{1, VRONI_ELEMENT_ARC_CCW, 4.0}, std::tuple{0, VRONI_ELEMENT_ARC_CW, 6.0}}) {
    SCOPED_TRACE(left);
    const auto curves = KitOffsets(c.kit.get(), 1.0, left, 1 - left);
    ASSERT_EQ(curves.size(), 1u);
    // One arc per quarter about the centre at the offset radius; outside, the
    // quarters' joints add a small turn about each joint.
    EXPECT_EQ(CountKind(curves[0], kind), 4);
    double sweep = 0.0;
    for (const OffsetElement& e : curves[0]) {
      // The turn about the circle's centre, counter-clockwise positive.
      double turn = std::atan2(e.to.y, e.to.x) - std::atan2(e.from.y, e.from.x);
      if (turn > kTestPi) turn -= 2.0 * kTestPi;
      if (turn <= -kTestPi) turn += 2.0 * kTestPi;
      sweep += turn;
      if (e.kind == VRONI_ELEMENT_POINT_ARC_CW) {
        EXPECT_EQ(left, 0);
        // The turn between the last chord of one quarter and the first of
        // the next: one chord's angle at most.
        EXPECT_LE(e.sweep, 2.0 * std::acos(1.0 - kVroniOffsetChordShare * kApprox / 5.0) + 1e-12);
        continue;
      }
      EXPECT_EQ(e.kind, kind);
      EXPECT_NEAR(e.centre.x, 0.0, 1e-12);
      EXPECT_NEAR(e.centre.y, 0.0, 1e-12);
      EXPECT_NEAR(e.radius, radius, 0.1 * kApprox);
    }
    // Once round, counter-clockwise inside the circle, clockwise outside.
    EXPECT_NEAR(sweep, left ? 2.0 * kTestPi : -2.0 * kTestPi, 1e-9);
    ExpectAtDistance(c.sites, curves[0], 1.0, kApprox);
  }
}

TEST(VroniOffset, AnnulusOffsetsAreTwoCirclesWithTheirSitesOnTheRight) {
  TestSites s;
  s.AddCircle(0, 0, 10, 1);
  s.AddCircle(0, 0, 4, -1);
  Computed c = Build(s);
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  const auto curves = KitOffsets(c.kit.get(), 1.0, 1, 0);
  ASSERT_EQ(curves.size(), 2u);
  int ccw = 0, cw = 0;
  for (const auto& curve : curves) {
    ExpectAtDistance(c.sites, curve, 1.0, kApprox);
    ccw += CountKind(curve, VRONI_ELEMENT_ARC_CCW);
    cw += CountKind(curve, VRONI_ELEMENT_ARC_CW);
  }
  // Inside the outer circle (radius 9) and outside the hole (radius 5).
  EXPECT_EQ(ccw, 4);
  EXPECT_EQ(cw, 4);
  // Beyond the middle of the ring nothing is left.
  EXPECT_TRUE(KitOffsets(c.kit.get(), 3.1, 1, 0).empty());
}

// A star-shaped polygon whose edges are segments or arcs bulging either way.
TestSites RandomPolygonWithArcs(std::mt19937* rng) {
  std::uniform_int_distribution<int> count(4, 14);
  std::uniform_real_distribution<double> radius(5.0, 10.0), unit(0.0, 1.0), bulge(-0.2, 0.2);
  const int n = count(*rng);
  std::vector<double> angles;
  for (int i = 0; i < n; ++i) angles.push_back(2.0 * kTestPi * (i + 0.2 + 0.6 * unit(*rng)) / n);
  std::vector<XY> corners;
  for (double a : angles) {
    const double r = radius(*rng);
    corners.push_back({r * std::cos(a), r * std::sin(a)});
  }
  TestSites s;
  for (int i = 0; i < n; ++i) {
    const XY a = corners[static_cast<size_t>(i)], b = corners[static_cast<size_t>((i + 1) % n)];
    if (unit(*rng) < 0.5) {
      s.segments.push_back({a, b});
      continue;
    }
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double sag = bulge(*rng) * len;
    if (std::fabs(sag) < 1e-3) {
      s.segments.push_back({a, b});
      continue;
    }
    const double half = 0.5 * len, r = (half * half + sag * sag) / (2.0 * std::fabs(sag));
    const XY n = {-(b.y - a.y) / len, (b.x - a.x) / len};
    const double off = sag - (sag > 0 ? r : -r);
    const XY mid = {0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
    s.arcs.push_back({a.x, a.y, b.x, b.y, mid.x + off * n.x, mid.y + off * n.y, sag > 0 ? -1 : 1});
  }
  return s;
}

TEST(VroniOffset, EveryOffsetPointLiesAtTheDistanceFromTheSites) {
  std::mt19937 rng(20261212);
  std::uniform_real_distribution<double> distance(0.1, 3.0);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    const TestSites sites = RandomPolygonWithArcs(&rng);
    Computed c = Build(sites);
    ASSERT_EQ(c.kit->IsDiagramValid(), 1);
    const double d = distance(rng);
    for (int left : {1, 0}) {
      const auto curves = KitOffsets(c.kit.get(), d, left, 1 - left);
      if (!left) {
        EXPECT_FALSE(curves.empty());
      }
      // Within twice the chords' error of the exact offset: offsetting the
      // chords instead of their arcs moves no point farther than they lie
      // apart, and a run of chord pieces folds into an arc about the centre
      // where it keeps the arc's offset radius within twice that.
      for (const auto& curve : curves) {
        ExpectAtDistance(sites, curve, d, 2.0 * kVroniOffsetChordShare * kApprox + 1e-9);
        ExpectSitesOnTheRight(*c.kit, curve);
      }
    }
  }
}

TEST(VroniOffset, DistanceHoldsAmongCrossingSegmentsAndPoints) {
  TestSites s;
  s.segments = {{{0, 0}, {10, 7}}, {{0, 7}, {10, 0}}, {{2, 3.5}, {8, 3.5}}, {{1, 0}, {9, 0}}};
  s.points = {{5, 3.5}, {3, 6}, {7, 1}};
  Computed c = Build(s);
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  for (double d : {0.3, 1.0, 2.5}) {
    const auto curves = KitOffsets(c.kit.get(), d, 1, 1);
    EXPECT_FALSE(curves.empty());
    for (const auto& curve : curves) ExpectAtDistance(s, curve, d, 1e-7);
  }
}

// Segments that run on straight through the points splitting them leave the
// point's cell a ray, which every offset crosses in a piece of no length:
// no element of a curve may end where it starts (in the diagram's own
// coordinates, where the tracer treats vertices closer than 1e-3 as one).
TEST(VroniOffset, StraightRunsThroughSplitPointsLeaveNoElementOfNoLength) {
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> corners(0, 6);
  std::uniform_real_distribution<double> unit(0.0, 1.0), distance(0.05, 2.0);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Exactly straight runs: sides along the axes and across the diagonal,
    // split at whole units.
    const double w = 6 + corners(rng), h = 6 + corners(rng), m = std::floor(0.5 * std::min(w, h));
    const std::vector<XY> outline{{0, 0}, {w, 0}, {w, h}, {m, h}, {0, h - m}};
    TestSites s;
    std::vector<XY> split;
    for (size_t i = 0; i < outline.size(); ++i) {
      const XY a = outline[i], b = outline[(i + 1) % outline.size()];
      const int units = static_cast<int>(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
      std::vector<int> at{0};
      for (int j = 1; j < units; ++j) {
        if (unit(rng) < 0.5) at.push_back(j);
      }
      for (int j : at) split.push_back({a.x + (b.x - a.x) * j / units, a.y + (b.y - a.y) * j / units});
    }
    s.AddPolygon(split);
    Computed c = Build(s);
    ASSERT_EQ(c.kit->IsDiagramValid(), 1);
    const double d = distance(rng);
    size_t elements = 0;
    for (int left : {1, 0}) {
      const auto curves = KitOffsets(c.kit.get(), d, left, 1 - left);
      EXPECT_FALSE(curves.empty());
      const VroniOffsetVertex_t* v = c.kit->OffsetVertices();
      for (int i = 0; i < c.kit->OffsetCurveCount(); ++i) {
        const VroniOffsetCurve_t& curve = c.kit->OffsetCurves()[i];
        for (int j = curve.first; j <= curve.last; ++j) {
          const VroniOffsetVertex_t& a = v[j];
          const VroniOffsetVertex_t& b = v[j == curve.last ? curve.first : j + 1];
          EXPECT_GT(std::hypot(b.x - a.x, b.y - a.y), 1e-3) << "curve " << i << " vertex " << j;
          ++elements;
        }
      }
      for (const auto& curve : curves) ExpectAtDistance(s, curve, d, kApprox);
    }
    EXPECT_GT(elements, 0u);
  }
}

TEST(VroniOffset, TracingRefusesAZeroDistance) {
  Computed c = Build(Square(4));
  std::vector<VroniOffsetVertex_t> vertices;
  std::vector<VroniOffsetCurve_t> curves;
  EXPECT_EQ(VroniTraceOffsets(c.kit->Diagram(), 0.0, true, true, &vertices, &curves), ERR_BAD_ARG);
  EXPECT_TRUE(curves.empty());
  c.kit->API_ComputeOff(-1.0, 1, 1);
  EXPECT_EQ(c.kit->OffsetCurveCount(), 0);
  EXPECT_EQ(c.kit->LastError(), ERR_BAD_ARG);
}

}  // namespace

namespace {

// Segments, points and arcs on a coarse lattice, so that many of them cross,
// touch, overlap and share end points.
TestSites RandomSoup(std::mt19937* rng) {
  std::uniform_int_distribution<int> coord(0, 8), count(1, 12), pick(0, 9);
  TestSites s;
  const int n = count(*rng);
  for (int i = 0; i < n; ++i) {
    const XY a{static_cast<double>(coord(*rng)), static_cast<double>(coord(*rng))};
    const XY b{static_cast<double>(coord(*rng)), static_cast<double>(coord(*rng))};
    const int what = pick(*rng);
    if (what < 6) {
      s.segments.push_back({a, b});
    } else if (what < 8) {
      s.points.push_back(a);
    } else if (a.x != b.x || a.y != b.y) {
      // A half circle over a-b, either way round.
      s.arcs.push_back({a.x, a.y, b.x, b.y, 0.5 * (a.x + b.x), 0.5 * (a.y + b.y), what == 8 ? 1 : -1});
    }
  }
  return s;
}

}  // namespace

TEST(VroniOffset, CrossingTouchingAndOverlappingSitesKeepTheDistance) {
  std::mt19937 rng(4135);
  std::uniform_real_distribution<double> distance(0.05, 2.5);
  int valid = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const TestSites sites = RandomSoup(&rng);
    Computed c = Build(sites);
    if (!c.kit->IsDiagramValid()) {
      // Only a soup without two distinct points may fail.
      EXPECT_EQ(c.kit->LastError(), ERR_DEGENERATE);
      continue;
    }
    ++valid;
    const double d = distance(rng);
    const auto curves = KitOffsets(c.kit.get(), d, 1, 1);
    EXPECT_EQ(c.kit->LastError(), ERR_OK);
    EXPECT_FALSE(curves.empty());
    for (const auto& curve : curves) ExpectAtDistance(sites, curve, d, kApprox);
  }
  EXPECT_GT(valid, 40);
}

// The builder misses a circle event for these sites on the first grid and
// leaves the cell of the point (7, 7) open; the kit notices and builds on
// another grid.
TEST(VroniOffset, DiagramThatDoesNotCloseIsBuiltAgain) {
  TestSites s;
  s.points = {{7, 7}, {8, 0}, {3, 7}};
  s.segments = {{{0, 7}, {4, 0}}, {{0, 1}, {1, 6}}, {{0, 6}, {1, 0}}, {{6, 3}, {4, 1}}, {{1, 7}, {0, 3}},
                {{4, 5}, {4, 4}}, {{6, 2}, {7, 2}}, {{6, 1}, {8, 8}}, {{6, 1}, {2, 4}}, {{0, 3}, {1, 1}}};
  Computed c = Build(s);
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  EXPECT_LT(c.kit->Scale(), std::ldexp(1.0, 30) / 8.0);
  const double d = 0.752238;
  const auto curves = KitOffsets(c.kit.get(), d, 1, 1);
  EXPECT_FALSE(curves.empty());
  for (const auto& curve : curves) ExpectAtDistance(s, curve, d, 1e-7);
}

namespace {

// A polygon of n corners alternating between radius 10 and 10 + h: fine teeth.
TestSites Teeth(int n, double h) {
  std::vector<XY> corners;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * kTestPi * i / n, r = i % 2 == 0 ? 10.0 : 10.0 + h;
    corners.push_back({r * std::cos(a), r * std::sin(a)});
  }
  TestSites s;
  s.AddPolygon(corners);
  return s;
}

// The same vertex and curve tables, bit for bit.
void ExpectSameTables(const std::vector<VroniOffsetVertex_t>& a, const std::vector<VroniOffsetVertex_t>& b,
                      const std::vector<VroniOffsetCurve_t>& ca, const std::vector<VroniOffsetCurve_t>& cb) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(ca.size(), cb.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x) << i;
    EXPECT_EQ(a[i].y, b[i].y) << i;
    EXPECT_EQ(a[i].kind, b[i].kind) << i;
    EXPECT_EQ(a[i].site, b[i].site) << i;
  }
  for (size_t i = 0; i < ca.size(); ++i) {
    EXPECT_EQ(ca[i].first, cb[i].first) << i;
    EXPECT_EQ(ca[i].last, cb[i].last) << i;
  }
}

// Traces `dist` by the walk over the whole diagram and with the plan, and
// expects the same answer and the same tables bit for bit. Counts the
// comparison, and those where the full walk traced some curve.
void ExpectPlanAsFullWalk(const VroniDiagram_t& d, const VroniOffsetPlan_t& plan, double dist, bool left, bool right,
                          int* compared, int* withCurves) {
  SCOPED_TRACE(testing::Message() << "distance " << dist << " left " << left << " right " << right);
  std::vector<VroniOffsetVertex_t> full, planned;
  std::vector<VroniOffsetCurve_t> fullCurves, plannedCurves;
  const ErrorKind a = VroniTraceOffsets(d, nullptr, dist, left, right, &full, &fullCurves);
  const ErrorKind b = VroniTraceOffsets(d, &plan, dist, left, right, &planned, &plannedCurves);
  ASSERT_EQ(a, b);
  ExpectSameTables(full, planned, fullCurves, plannedCurves);
  ++*compared;
  *withCurves += fullCurves.empty() ? 0 : 1;
}

}  // namespace

// With the plan only the edges and cells that can be crossed are walked; the
// walk over the whole diagram is the judge. Distances include every kind the
// plan's bounds could get wrong: node clearances themselves (the bound is
// inclusive above, exclusive below), the lowest points of edges beside
// points, values just off them, and distances beyond every node.
TEST(VroniOffset, PlanGivesTheCurvesOfTheFullWalk) {
  std::mt19937 rng(6767);
  std::vector<TestSites> cases;
  const int polygons = testsupport::JudgeCases(8, 2), soups = testsupport::JudgeCases(12, 3);
  for (int round = 0; round < polygons; ++round) cases.push_back(RandomPolygonWithArcs(&rng));
  for (int round = 0; round < soups; ++round) cases.push_back(RandomSoup(&rng));
  for (const auto& [n, h] : std::vector<std::pair<int, double>>{{40, 0.5}, {200, 0.5}, {300, 2.0}}) {
    cases.push_back(Teeth(n, h));
  }
  {
    // A square with a round hole and a toothed one: cells of islands.
    TestSites s = Square(30);
    s.AddCircle(8, 8, 3, -1);
    TestSites t = Teeth(60, 1.0);
    for (auto& [a, b] : t.segments) {
      s.segments.push_back({XY{b.x * 0.8 + 17, b.y * 0.8 + 17}, XY{a.x * 0.8 + 17, a.y * 0.8 + 17}});
    }
    cases.push_back(s);
  }
  int compared = 0, withCurves = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    Computed c = Build(cases[k]);
    if (!c.kit->IsDiagramValid()) continue;
    const VroniDiagram_t& d = c.kit->Diagram();
    VroniOffsetPlan_t plan;
    ASSERT_EQ(VroniOffsetPlanMake(d, &plan), ERR_OK);
    std::vector<double> distances;
    double top = 0.0;
    for (const VroniNode_t& n : d.nodes) {
      if (std::isfinite(n.clearance)) top = std::max(top, n.clearance);
    }
    std::uniform_int_distribution<size_t> node(0, d.nodes.empty() ? 0 : d.nodes.size() - 1);
    for (int i = 0; i < 12 && !d.nodes.empty(); ++i) {
      const double cl = d.nodes[node(rng)].clearance;
      if (!(cl > 0.0) || !std::isfinite(cl)) continue;
      distances.insert(distances.end(), {cl, std::nextafter(cl, 0.0), std::nextafter(cl, 1e300)});
    }
    for (size_t i = 0; i < plan.pairFrom.size(); ++i) {
      if (plan.pairFrom[i] > 0.0 && std::isfinite(plan.pairFrom[i]) && i % 7 == 0) {
        distances.insert(distances.end(), {plan.pairFrom[i], std::nextafter(plan.pairFrom[i], 1e300)});
      }
    }
    std::uniform_real_distribution<double> any(1e-3 * top, 1.2 * top);
    for (int i = 0; i < 10 && top > 0.0; ++i) distances.push_back(any(rng));
    distances.push_back(2.0 * top + 1.0);
    for (double dist : distances) {
      if (!(dist > 0.0)) continue;
      for (const auto& [left, right] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}) {
        ExpectPlanAsFullWalk(d, plan, dist, left, right, &compared, &withCurves);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(withCurves, 500);
}

namespace {

// Open segments from one point out to a circle, inside a square: every
// bisector of two neighbours runs through the common point.
TestSites Fan(int spokes, double reach) {
  TestSites s;
  for (int i = 0; i < spokes; ++i) {
    const double a = 2.0 * kTestPi * (i + 0.25) / spokes;
    s.segments.push_back({XY{0.0, 0.0}, XY{reach * std::cos(a), reach * std::sin(a)}});
  }
  const double side = 1.5 * reach;
  s.AddPolygon({{-side, -side}, {side, -side}, {side, side}, {-side, side}});
  return s;
}

// A rectangle whose sides are long runs of collinear segments, with a
// rectangular island of collinear runs too, one of whose corners touches
// the boundary.
TestSites CollinearRunsWithTouchingIsland(int perSide) {
  TestSites s;
  auto run = [&](XY a, XY b) {
    for (int k = 0; k < perSide; ++k) {
      const double t0 = static_cast<double>(k) / perSide, t1 = static_cast<double>(k + 1) / perSide;
      s.segments.push_back({XY{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0},
                            XY{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1}});
    }
  };
  const XY c[4] = {{0, 0}, {40, 0}, {40, 12}, {0, 12}};
  for (int i = 0; i < 4; ++i) run(c[i], c[(i + 1) % 4]);
  // Clockwise, its lower left corner on the boundary's lower side.
  const XY h[4] = {{10, 0}, {10, 6}, {25, 6}, {25, 0}};
  for (int i = 0; i < 4; ++i) run(h[i], h[(i + 1) % 4]);
  return s;
}

}  // namespace

// The plan keeps the edges that can be crossed from one distance to the
// next and reads only those; the walk over the whole diagram is the judge.
// One plan serves every run of a shape, as the kit's does: rising levels
// up to and past where the loops vanish, rising runs through the node
// clearances and edge bounds themselves with repeats, and runs that fall
// back, which start the plan's reading again.
TEST(VroniOffset, PlanReadsRunsOfDistancesAsTheFullWalk) {
  std::mt19937 rng(6969);
  std::vector<TestSites> cases;
  for (const auto& [teeth, tip] : std::vector<std::pair<int, double>>{{12, 11.0}, {40, 10.6}, {90, 10.3}}) {
    cases.push_back(GearWithArcTips(teeth, 10.0, tip));
  }
  for (int spokes : {3, 8, 25}) cases.push_back(Fan(spokes, 6.0));
  for (int perSide : {1, 7, 40}) cases.push_back(CollinearRunsWithTouchingIsland(perSide));
  for (const auto& [n, h] : std::vector<std::pair<int, double>>{{60, 0.5}, {400, 0.5}}) cases.push_back(Teeth(n, h));
  {
    // A square with a round island and a toothed island nearly touching it.
    TestSites s = Square(30);
    s.AddCircle(8, 8, 3, -1);
    TestSites t = Teeth(80, 1.0);
    for (auto& [a, b] : t.segments) s.segments.push_back({XY{b.x + 15.2, b.y + 15.2}, XY{a.x + 15.2, a.y + 15.2}});
    cases.push_back(s);
  }
  const int polygons = testsupport::JudgeCases(12, 3);
  for (int round = 0; round < polygons; ++round) cases.push_back(RandomPolygonWithArcs(&rng));
  int compared = 0, withCurves = 0, restarts = 0, built = 0;
  const int stride = testsupport::JudgeStride();
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    Computed c = Build(cases[k]);
    if (!c.kit->IsDiagramValid()) continue;
    const VroniDiagram_t& d = c.kit->Diagram();
    VroniOffsetPlan_t plan;
    ASSERT_EQ(VroniOffsetPlanMake(d, &plan), ERR_OK);
    ++built;
    double top = 0.0;
    const std::vector<double> clearances = PositiveClearances(d, &top);
    ASSERT_GT(top, 0.0);
    std::vector<std::vector<double>> runs;
    // Levels at k x step, on past the last loop.
    for (int count : {7, 33}) {
      std::vector<double> levels;
      const double step = top / count;
      for (int i = 1; i <= count + 3; ++i) levels.push_back(i * step);
      runs.push_back(levels);
    }
    // Rising through node clearances and edge bounds, each also one step
    // either side, some of them twice.
    {
      std::vector<double> exact;
      std::uniform_int_distribution<size_t> pick(0, clearances.size() - 1);
      for (int i = 0; i < 40; ++i) {
        const double cl = clearances[pick(rng)];
        exact.insert(exact.end(), {cl, std::nextafter(cl, 0.0), std::nextafter(cl, 1e300)});
        if (i % 5 == 0) exact.push_back(cl);
      }
      for (size_t i = 0; i < plan.pairFrom.size(); i += 11) {
        const double from = plan.pairFrom[i];
        if (from > 0.0 && std::isfinite(from)) exact.insert(exact.end(), {from, std::nextafter(from, 1e300)});
      }
      std::sort(exact.begin(), exact.end());
      runs.push_back(exact);
    }
    // Falling back: a few levels, then lower ones, then on again.
    {
      std::uniform_real_distribution<double> any(1e-3 * top, 1.1 * top);
      std::vector<double> jumps;
      for (int i = 0; i < 12; ++i) jumps.push_back(any(rng));
      runs.push_back(jumps);
    }
    double last = 0.0;
    int step = 0;
    for (const std::vector<double>& run : runs) {
      for (double dist : run) {
        if (!(dist > 0.0)) continue;
        restarts += dist < last ? 1 : 0;
        last = dist;
        if (step++ % stride != 0) {
          // Under the sanitizers the plan still reads every distance of
          // the run, so that it moves as in use; a share of them is judged.
          std::vector<VroniOffsetVertex_t> planned;
          std::vector<VroniOffsetCurve_t> plannedCurves;
          VroniTraceOffsets(d, &plan, dist, true, true, &planned, &plannedCurves);
          continue;
        }
        for (const auto& [left, right] :
             std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {false, true}}) {
          ExpectPlanAsFullWalk(d, plan, dist, left, right, &compared, &withCurves);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  // Every shape is judged.
  EXPECT_EQ(built, static_cast<int>(cases.size()));
  EXPECT_GT(compared, 5000 / stride);
  EXPECT_GT(withCurves, 2500 / stride);
  EXPECT_GT(restarts, 50);
}

namespace {

// An open zigzag with fine teeth on one stretch: both sides of it belong to
// one curve.
TestSites OpenZigzag(int teeth) {
  TestSites s;
  XY at{0.0, 0.0};
  for (int i = 0; i < teeth; ++i) {
    const XY up{at.x + 0.5, i % 2 == 0 ? 0.7 : 0.3}, down{at.x + 1.0, 0.0};
    s.segments.push_back({at, up});
    s.segments.push_back({up, down});
    at = down;
  }
  s.segments.push_back({at, XY{at.x + 6.0, 2.0}});
  return s;
}

// Two triangles through each other, and a square whose island touches it at
// a corner from inside.
TestSites CrossingTrianglesAndTouchingIsland() {
  TestSites s;
  s.AddPolygon({{0, 0}, {10, 0}, {5, 8}});
  s.AddPolygon({{0, 5}, {5, -3}, {10, 5}});
  s.AddPolygon({{20, 0}, {32, 0}, {32, 12}, {20, 12}});
  s.AddPolygon({{20, 0}, {24, 5}, {28, 3}});
  return s;
}

// Lone points, a pair of them close together and a junction of three
// segments inside a square: curves of pieces about points alone carry no
// vote and are kept for either side.
TestSites PointsAndJunctionInSquare() {
  TestSites s = Square(30);
  s.points.push_back(XY{8.0, 8.0});
  s.points.push_back(XY{9.5, 8.0});
  s.points.push_back(XY{20.0, 9.0});
  s.segments.push_back({XY{5.0, 24.0}, XY{10.0, 24.0}});
  s.segments.push_back({XY{10.0, 24.0}, XY{16.0, 24.0}});
  s.segments.push_back({XY{10.0, 24.0}, XY{10.0, 19.0}});
  return s;
}

// Points alone: two tight clusters of three. Every curve is made of pieces
// about points, carries no vote, and is kept for either side.
TestSites PointsAlone() {
  TestSites s;
  for (const XY& p : std::vector<XY>{{0.0, 0.0}, {1.0, 0.0}, {0.5, 0.6}, {6.0, 1.0}, {6.9, 1.3}, {6.3, 1.8}}) {
    s.points.push_back(p);
  }
  return s;
}

// The same contour run the other way round: its sides change places.
TestSites Reversed(TestSites s) {
  for (auto& [a, b] : s.segments) std::swap(a, b);
  for (TestSites::Arc& a : s.arcs) {
    std::swap(a.xs, a.xe);
    std::swap(a.ys, a.ye);
    a.orientation = -a.orientation;
  }
  return s;
}

}  // namespace

// A request for one side passes over the groups of edges whose curves all
// lie on the other side; the walk over the whole diagram, which traces them
// and drops them at the end, is the judge: every vertex, curve and their
// order, for left, right and both, on closed contours either way round,
// islands (touching ones too), crossing and open inputs, fans, fine teeth,
// gears with arc tips and long collinear runs.
TEST(VroniOffset, PlanPassesOverTheSideNotAskedForAsTheFullWalk) {
  std::mt19937 rng(6971);
  std::vector<TestSites> cases;
  for (const auto& [n, h] : std::vector<std::pair<int, double>>{{60, 0.5}, {400, 0.5}, {150, 2.0}}) {
    cases.push_back(Teeth(n, h));
  }
  cases.push_back(Reversed(Teeth(120, 0.5)));
  for (const auto& [teeth, tip] : std::vector<std::pair<int, double>>{{40, 10.6}, {90, 10.3}}) {
    cases.push_back(GearWithArcTips(teeth, 10.0, tip));
  }
  cases.push_back(Reversed(GearWithArcTips(24, 10.0, 11.0)));
  for (int spokes : {4, 25}) cases.push_back(Fan(spokes, 6.0));
  for (int perSide : {1, 40}) cases.push_back(CollinearRunsWithTouchingIsland(perSide));
  cases.push_back(OpenZigzag(30));
  cases.push_back(CrossingTrianglesAndTouchingIsland());
  cases.push_back(PointsAndJunctionInSquare());
  cases.push_back(Reversed(PointsAndJunctionInSquare()));
  cases.push_back(PointsAlone());
  {
    TestSites s = Square(30);
    s.AddCircle(8, 8, 3, -1);
    TestSites t = Teeth(80, 1.0);
    for (auto& [a, b] : t.segments) s.segments.push_back({XY{b.x + 15.2, b.y + 15.2}, XY{a.x + 15.2, a.y + 15.2}});
    cases.push_back(s);
  }
  const int polygons = testsupport::JudgeCases(8, 3), soups = testsupport::JudgeCases(10, 3);
  for (int round = 0; round < polygons; ++round) cases.push_back(RandomPolygonWithArcs(&rng));
  for (int round = 0; round < soups; ++round) cases.push_back(RandomSoup(&rng));
  const int stride = testsupport::JudgeStride();
  int compared = 0, withCurves = 0, passedOver = 0, built = 0, oneSided = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    Computed c = Build(cases[k]);
    if (!c.kit->IsDiagramValid()) continue;
    const VroniDiagram_t& d = c.kit->Diagram();
    VroniOffsetPlan_t plan;
    ASSERT_EQ(VroniOffsetPlanMake(d, &plan), ERR_OK);
    ++built;
    double top = 0.0;
    const std::vector<double> clearances = PositiveClearances(d, &top);
    ASSERT_GT(top, 0.0);
    // Rising levels past the last loop, then node clearances (and one step
    // either side) and random distances in any order.
    std::vector<double> distances;
    for (int i = 1; i <= 27; ++i) distances.push_back(i * top / 24);
    std::uniform_int_distribution<size_t> pick(0, clearances.size() - 1);
    for (int i = 0; i < 15; ++i) {
      const double cl = clearances[pick(rng)];
      distances.insert(distances.end(), {cl, std::nextafter(cl, 0.0), std::nextafter(cl, 1e300)});
    }
    std::uniform_real_distribution<double> any(1e-4 * top, 1.1 * top);
    for (int i = 0; i < 15; ++i) distances.push_back(any(rng));
    for (size_t i = 0; i < distances.size(); ++i) {
      const double dist = distances[i];
      for (const auto& [left, right] :
           std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, true}}) {
        if (i % static_cast<size_t>(stride) != 0) {
          // Under the sanitizers the plan still reads every distance, so
          // that it moves as in use; a share of them is judged.
          std::vector<VroniOffsetVertex_t> planned;
          std::vector<VroniOffsetCurve_t> plannedCurves;
          VroniTraceOffsets(d, &plan, dist, left, right, &planned, &plannedCurves);
          continue;
        }
        ExpectPlanAsFullWalk(d, plan, dist, left, right, &compared, &withCurves);
        if (HasFatalFailure()) return;
        if (left == right) continue;
        // Whether some edge that this distance crosses was passed over (the
        // sides are made at the first request for one side).
        ASSERT_EQ(plan.scratch.pairSide.size(), d.halfEdges.size() / 2);
        const uint8_t other = left ? VroniOffsetPlan_t::kSideRight : VroniOffsetPlan_t::kSideLeft;
        for (size_t e = 0; e < plan.scratch.pairSide.size(); ++e) {
          if (plan.scratch.pairSide[e] == other && plan.pairFrom[e] < dist && dist <= plan.pairTo[e]) {
            ++passedOver;
            break;
          }
        }
      }
    }
    bool sided = false;
    for (uint8_t s : plan.scratch.pairSide) sided = sided || s != VroniOffsetPlan_t::kSideEither;
    oneSided += sided ? 1 : 0;
  }
  EXPECT_EQ(built, static_cast<int>(cases.size()));
  // The closed shapes have groups of one side, and many distances pass some
  // of them over: the comparison judges the passing over, not only the
  // plan's other reading.
  EXPECT_GE(oneSided, 15);
  EXPECT_GT(compared, 1500 / stride);
  EXPECT_GT(withCurves, 1000 / stride);
  EXPECT_GT(passedOver, 300 / stride);
}

namespace {

// A plate with round and toothed islands and loose points: several curves
// at every distance, circles about the points among them.
TestSites PlateWithIslands() {
  TestSites s;
  s.AddPolygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}});
  s.AddCircle(10, 10, 3, -1);
  s.AddCircle(30, 20, 4, -1);
  std::vector<XY> gear;
  for (int k = 0; k < 48; ++k) {
    const double a = 2.0 * kTestPi * k / 48.0;
    const double r = k % 2 == 0 ? 3.0 : 2.6;
    gear.push_back({10 + r * std::cos(a), 22 + r * std::sin(-a)});
  }
  s.AddPolygon(gear);
  s.points.push_back({22, 6});
  s.points.push_back({33, 8});
  return s;
}

std::vector<VroniOffsetVertex_t> VertexTable(const CVroniKit& kit) {
  return std::vector<VroniOffsetVertex_t>(kit.OffsetVertices(), kit.OffsetVertices() + kit.OffsetVertexCount());
}

std::vector<VroniOffsetCurve_t> CurveTable(const CVroniKit& kit) {
  return std::vector<VroniOffsetCurve_t>(kit.OffsetCurves(), kit.OffsetCurves() + kit.OffsetCurveCount());
}

bool SameVertex(const VroniOffsetVertex_t& a, const VroniOffsetVertex_t& b) {
  return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 && a.kind == b.kind &&
         a.site == b.site;
}

}  // namespace

// Distances traced one after another without clearing add their curves
// after the ones before: the tables read as the tables of each distance on
// its own, one after another, every curve's records moved by the records
// before it.
TEST(VroniOffset, DistancesTracedInARowAppendTheCurvesOfEach) {
  const TestSites sites = PlateWithIslands();
  Computed row = Build(sites);
  ASSERT_EQ(row.kit->IsDiagramValid(), 1);
  Computed single = Build(sites);
  const double distances[] = {0.4, 1.0, 2.5, 0.7, 1.6};
  const int sides[][2] = {{1, 1}, {1, 0}, {0, 1}, {1, 1}, {1, 0}};
  std::vector<VroniOffsetVertex_t> vertices;
  std::vector<VroniOffsetCurve_t> curves;
  for (size_t i = 0; i < std::size(distances); ++i) {
    single.kit->ClearOffsetOutput();
    single.kit->API_ComputeOff(distances[i], sides[i][0], sides[i][1]);
    ASSERT_EQ(single.kit->LastError(), ERR_OK);
    const int32_t before = static_cast<int32_t>(vertices.size());
    for (const VroniOffsetCurve_t& c : CurveTable(*single.kit)) curves.push_back({c.first + before, c.last + before});
    const std::vector<VroniOffsetVertex_t> own = VertexTable(*single.kit);
    vertices.insert(vertices.end(), own.begin(), own.end());
    row.kit->API_ComputeOff(distances[i], sides[i][0], sides[i][1]);
    ASSERT_EQ(row.kit->LastError(), ERR_OK);
  }
  EXPECT_GT(curves.size(), 10u);
  const std::vector<VroniOffsetVertex_t> rowVertices = VertexTable(*row.kit);
  const std::vector<VroniOffsetCurve_t> rowCurves = CurveTable(*row.kit);
  ASSERT_EQ(rowVertices.size(), vertices.size());
  ASSERT_EQ(rowCurves.size(), curves.size());
  for (size_t i = 0; i < vertices.size(); ++i) EXPECT_TRUE(SameVertex(rowVertices[i], vertices[i])) << "record " << i;
  for (size_t i = 0; i < curves.size(); ++i) {
    EXPECT_EQ(rowCurves[i].first, curves[i].first) << "curve " << i;
    EXPECT_EQ(rowCurves[i].last, curves[i].last) << "curve " << i;
  }
}

// A diagram whose pieces do not close (here a crossed cell left without its
// edges) fails part way through the curves, after the circles about the
// points and other curves are out: the tables then hold what they held
// before, not half of this distance's curves.
TEST(VroniOffset, TracingThatFailsPartWayLeavesTheTablesAsTheyWere) {
  Computed c = Build(PlateWithIslands());
  ASSERT_EQ(c.kit->IsDiagramValid(), 1);
  const double distance = 0.5 * c.kit->Scale();
  const VroniOffsetVertex_t earlier{1.0, 2.0, VRONI_ELEMENT_LINE, 3};
  int failed = 0;
  for (bool withPlan : {false, true}) {
    VroniOffsetPlan_t plan;
    // Each segment cell of the outer plate's sides in turn loses its edges.
    for (size_t k = 0; k < c.kit->Diagram().cells.size(); ++k) {
      const VroniCell_t& cell = c.kit->Diagram().cells[k];
      if (cell.kind != VRONI_SITE_SEGMENT || cell.site > 3) continue;
      VroniDiagram_t d = c.kit->Diagram();
      d.cells[k].halfEdge = -1;
      if (withPlan) {
        ASSERT_EQ(VroniOffsetPlanMake(d, &plan), ERR_OK);
      }
      std::vector<VroniOffsetVertex_t> vertices{earlier};
      std::vector<VroniOffsetCurve_t> curves{VroniOffsetCurve_t{0, 0}};
      const ErrorKind rc =
          VroniTraceOffsets(d, withPlan ? &plan : nullptr, distance, true, true, &vertices, &curves);
      if (rc == ERR_OK) continue;
      ++failed;
      ASSERT_EQ(vertices.size(), 1u);
      EXPECT_TRUE(SameVertex(vertices[0], earlier));
      ASSERT_EQ(curves.size(), 1u);
      EXPECT_EQ(curves[0].first, 0);
      EXPECT_EQ(curves[0].last, 0);
    }
  }
  EXPECT_GE(failed, 2);
}
