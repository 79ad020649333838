// The kit's maximum inscribed circle and weighted medial axis mark.
#include "voronoi/internal/VroniMedial.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/voronoi/vroni_test_util.h"

namespace {

KitPtr Build(const TestSites& sites, double approximation = 0.01) {
  KitPtr kit = MakeKit();
  sites.LoadInto(kit.get());
  kit->ComputeDiagram(approximation, "test1.dat", 1);
  return kit;
}

TEST(VroniInscribedCircle, RectangleTenByTwo) {
  TestSites s;
  s.AddPolygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}});
  KitPtr kit = Build(s);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  double x, y, r;
  ASSERT_EQ(kit->API_ComputeOutputMIC(&x, &y, &r), 1);
  EXPECT_NEAR(x, 5.0, 1e-9);
  EXPECT_NEAR(y, 1.0, 1e-9);
  EXPECT_NEAR(r, 1.0, 1e-9);
  EXPECT_NEAR(kit->MaxInscribedRadius() / kit->Scale(), 1.0, 1e-8);
}

TEST(VroniInscribedCircle, AnnulusBetweenRadiiTenAndFour) {
  const double tolerance = 0.01;
  TestSites s;
  s.AddCircle(0, 0, 10, 1);
  s.AddCircle(0, 0, 4, -1);
  KitPtr kit = Build(s, tolerance);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  double x, y, r;
  ASSERT_EQ(kit->API_ComputeOutputMIC(&x, &y, &r), 1);
  EXPECT_NEAR(r, 3.0, tolerance);
  EXPECT_NEAR(std::hypot(x, y), 7.0, tolerance);
}

TEST(VroniInscribedCircle, LShapeCircleTouchesTheInnerCorner) {
  TestSites s;
  s.AddPolygon({{0, 0}, {8, 0}, {8, 2}, {3, 2}, {3, 9}, {0, 9}});
  KitPtr kit = Build(s);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  double x, y, r;
  ASSERT_EQ(kit->API_ComputeOutputMIC(&x, &y, &r), 1);
  // Wider than either arm: the circle on the two outer sides through the
  // inner corner (3, 2), (3 - r)^2 + (2 - r)^2 = r^2.
  const double want = 5.0 - std::sqrt(12.0);
  EXPECT_NEAR(r, want, 1e-8);
  EXPECT_NEAR(x, want, 1e-8);
  EXPECT_NEAR(y, want, 1e-8);
  EXPECT_NEAR(s.Distance({x, y}), r, 1e-8);
}

TEST(VroniInscribedCircle, ClockwiseOutlineHasNoInsideNode) {
  TestSites s;
  s.AddPolygon({{0, 0}, {0, 2}, {10, 2}, {10, 0}});
  KitPtr kit = Build(s);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  double x, y, r;
  EXPECT_EQ(kit->API_ComputeOutputMIC(&x, &y, &r), 0);
  EXPECT_EQ(r, 0.0);
}

struct MarkedEdge {
  XY a, b;
};

std::vector<MarkedEdge> Marked(const CVroniKit& kit) {
  std::vector<MarkedEdge> out;
  const VroniDiagram_t& d = kit.Diagram();
  for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
    const VroniEdge_t& edge = d.edges[e];
    if (!edge.medial) continue;
    const VroniNode_t &p = d.nodes[static_cast<size_t>(edge.node0)], &q = d.nodes[static_cast<size_t>(edge.node1)];
    out.push_back({ToTrace(kit, p.x, p.y), ToTrace(kit, q.x, q.y)});
  }
  return out;
}

TEST(VroniMedialAxis, RectangleHasItsMiddleAndFourCornerBranches) {
  TestSites s;
  s.AddPolygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}});
  KitPtr kit = Build(s);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  kit->API_ComputeWMAT(1, 0, 0, 1, 0);
  const auto marked = Marked(*kit);
  ASSERT_EQ(marked.size(), 5u);
  double length = 0.0;
  for (const MarkedEdge& e : marked) {
    length += std::hypot(e.b.x - e.a.x, e.b.y - e.a.y);
    // Every point of the axis is inside and equally far from two sides.
    const XY mid = {0.5 * (e.a.x + e.b.x), 0.5 * (e.a.y + e.b.y)};
    EXPECT_GT(mid.x, 0.0);
    EXPECT_LT(mid.x, 10.0);
    EXPECT_GT(mid.y, 0.0);
    EXPECT_LT(mid.y, 2.0);
  }
  EXPECT_NEAR(length, 8.0 + 4.0 * std::sqrt(2.0), 1e-8);
  // The right side of a counter-clockwise outline is its outside: no node
  // there has two defining sides, so nothing is marked.
  kit->API_ComputeWMAT(1, 0, 0, 0, 1);
  EXPECT_TRUE(Marked(*kit).empty());
}

TEST(VroniMedialAxis, NearlyStraightCornersLoseTheirBranches) {
  // A corner of 175 degrees on the bottom edge.
  const double dip = 5.0 * std::tan(2.5 * kTestPi / 180.0);
  TestSites s;
  s.AddPolygon({{0, 0}, {5, -dip}, {10, 0}, {10, 4}, {0, 4}});
  KitPtr kit = Build(s);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  auto touchesFlatCorner = [&](const std::vector<MarkedEdge>& marked) {
    for (const MarkedEdge& e : marked) {
      for (XY p : {e.a, e.b}) {
        if (std::hypot(p.x - 5.0, p.y + dip) < 1e-9) return true;
      }
    }
    return false;
  };
  kit->API_ComputeWMAT(1, 0, 0, 1, 0);
  EXPECT_FALSE(touchesFlatCorner(Marked(*kit)));
  const size_t automatic = Marked(*kit).size();
  // A corner threshold above the corner's angle keeps the branch.
  kit->API_ComputeWMAT(0, 179.0 * kTestPi / 180.0, 0, 1, 0);
  EXPECT_TRUE(touchesFlatCorner(Marked(*kit)));
  EXPECT_EQ(Marked(*kit).size(), automatic + 1);
}

TEST(VroniMedialAxis, ChordJointsGrowNoBranches) {
  TestSites s;
  s.AddCircle(0, 0, 5, 1);
  KitPtr kit = Build(s);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  kit->API_ComputeWMAT(1, 0, 0, 1, 0);
  // The chords of one arc meet no other site inside the circle except the
  // other quarters; none of the fan between chords is marked.
  const VroniDiagram_t& d = kit->Diagram();
  for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
    const VroniEdge_t& edge = d.edges[e];
    if (!edge.medial) continue;
    EXPECT_FALSE(edge.kind0 == VRONI_SITE_ARC && edge.kind1 == VRONI_SITE_ARC && edge.site0 == edge.site1);
    EXPECT_GT(std::min(d.nodes[static_cast<size_t>(edge.node0)].clearance,
                       d.nodes[static_cast<size_t>(edge.node1)].clearance),
              0.0);
  }
}

TEST(VroniMedialAxis, DistanceThresholdDropsLowBranches) {
  TestSites s;
  s.AddPolygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}});
  KitPtr kit = Build(s);
  kit->API_ComputeWMAT(0, 0, 1.5, 1, 0);
  EXPECT_TRUE(Marked(*kit).empty());
  kit->API_ComputeWMAT(0, 0, 0.5, 1, 0);
  EXPECT_EQ(Marked(*kit).size(), 5u);
}

}  // namespace
