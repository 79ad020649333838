// Ear clipping of regions with holes judged by brute force: every point used
// and none added, every triangle counter-clockwise, the areas summing to the
// outline's area less the holes' (shoelace), each ring edge covered by one
// triangle along the region's boundary and every other triangle edge met by
// exactly one triangle running back along it, and N + 2H - 2 triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/MeshPolygon.h"
#include "tests/support/judge_depth.h"

namespace {

double RegionRingArea(const std::vector<Vec3_t>& pts, const std::vector<int32_t>& ring) {
  double a = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Vec3_t& p = pts[static_cast<size_t>(ring[i])];
    const Vec3_t& q = pts[static_cast<size_t>(ring[(i + 1) % ring.size()])];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// Judges the triangulation of the rings; the outline's own turn decides the
// boundary's direction (outline counter-clockwise, holes clockwise). A hole
// meeting the outline at a corner (`touching` of them) needs no cut, so each
// adds two triangles fewer, and the loop passes that place twice with the
// two numbers in either order: edges are judged between places, numbered by
// the first point at each.
void ExpectRegionTriangulation(const std::vector<Vec3_t>& pts, const std::vector<std::vector<int32_t>>& rings,
                               size_t touching = 0) {
  std::vector<int32_t> tri;
  ASSERT_EQ(PolygonTriangulateRegion(pts, rings, &tri), ERR_OK);
  ASSERT_EQ(tri.size() % 3, 0u);
  std::map<std::pair<double, double>, int32_t> firstAt;
  std::vector<int32_t> place(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    place[i] = firstAt.emplace(std::make_pair(pts[i].x, pts[i].y), static_cast<int32_t>(i)).first->second;
  }
  auto at = [&](int32_t i) { return place[static_cast<size_t>(i)]; };
  size_t points = 0;
  double expected = 0;
  std::map<std::pair<int32_t, int32_t>, int> boundary;
  for (size_t r = 0; r < rings.size(); ++r) {
    points += rings[r].size();
    const double a = RegionRingArea(pts, rings[r]);
    expected += r == 0 ? std::fabs(a) : -std::fabs(a);
    const bool forward = (a > 0) == (r == 0);
    const size_t n = rings[r].size();
    for (size_t i = 0; i < n; ++i) {
      const int32_t p = at(rings[r][i]), q = at(rings[r][(i + 1) % n]);
      ++boundary[forward ? std::make_pair(p, q) : std::make_pair(q, p)];
    }
  }
  EXPECT_EQ(tri.size() / 3, points + 2 * (rings.size() - 1 - touching) - 2);
  std::set<int32_t> used(tri.begin(), tri.end());
  EXPECT_EQ(used.size(), points);
  double sum = 0;
  std::map<std::pair<int32_t, int32_t>, int> directed;
  for (size_t t = 0; t < tri.size(); t += 3) {
    const Vec3_t& a = pts[static_cast<size_t>(tri[t])];
    const Vec3_t& b = pts[static_cast<size_t>(tri[t + 1])];
    const Vec3_t& c = pts[static_cast<size_t>(tri[t + 2])];
    const double area = ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
    EXPECT_GT(area, 0) << "triangle " << t / 3;
    sum += area;
    for (int k = 0; k < 3; ++k) ++directed[{at(tri[t + k]), at(tri[t + (k + 1) % 3])}];
  }
  EXPECT_NEAR(sum, expected, 1e-9 * std::fabs(expected) + 1e-9);
  int wrong = 0;
  for (const auto& [edge, count] : directed) {
    if (count != 1) ++wrong;
    const bool onBoundary = boundary.count(edge) != 0;
    const bool backwards = directed.count({edge.second, edge.first}) != 0;
    if (onBoundary == backwards) ++wrong;  // a boundary edge has no partner; an inner one has one
  }
  for (const auto& [edge, count] : boundary) {
    if (directed.count(edge) == 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

void AddRegionRing(std::vector<Vec3_t>* pts, std::vector<std::vector<int32_t>>* rings,
                   const std::vector<std::pair<double, double>>& corners) {
  rings->emplace_back();
  for (const auto& [x, y] : corners) {
    rings->back().push_back(static_cast<int32_t>(pts->size()));
    pts->push_back(Vec3_t{x, y, 0});
  }
}

std::vector<std::pair<double, double>> RegionStar(std::mt19937& rng, double cx, double cy, double rl, double rh,
                                                  int n, bool clockwise) {
  std::uniform_real_distribution<double> radius(rl, rh), jitter(0.1, 0.9);
  std::vector<std::pair<double, double>> c;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * (i + jitter(rng)) / n * (clockwise ? -1 : 1);
    const double r = radius(rng);
    c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return c;
}

TEST(PolygonTriangulateRegion, WorkedRegions) {
  {
    SCOPED_TRACE("two square holes at the same right x, given either way round");
    std::vector<Vec3_t> pts;
    std::vector<std::vector<int32_t>> rings;
    AddRegionRing(&pts, &rings, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    AddRegionRing(&pts, &rings, {{2, 2}, {4, 2}, {4, 4}, {2, 4}});
    AddRegionRing(&pts, &rings, {{2, 6}, {2, 8}, {4, 8}, {4, 6}});
    ExpectRegionTriangulation(pts, rings);
  }
  {
    SCOPED_TRACE("clockwise outline, hole touching no wall, no holes at all");
    std::vector<Vec3_t> pts;
    std::vector<std::vector<int32_t>> rings;
    AddRegionRing(&pts, &rings, {{0, 0}, {0, 5}, {5, 5}, {5, 0}});
    ExpectRegionTriangulation(pts, rings);
    AddRegionRing(&pts, &rings, {{4, 2}, {4.9, 2.5}, {4, 3}});
    ExpectRegionTriangulation(pts, rings);
  }
  {
    SCOPED_TRACE("holes touching the outline at a corner and each other at a corner");
    std::vector<Vec3_t> pts;
    std::vector<std::vector<int32_t>> rings;
    AddRegionRing(&pts, &rings, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    AddRegionRing(&pts, &rings, {{0, 0}, {3, 1}, {1, 3}});
    ExpectRegionTriangulation(pts, rings, 1);
    AddRegionRing(&pts, &rings, {{6, 6}, {8, 6}, {8, 8}, {6, 8}});
    AddRegionRing(&pts, &rings, {{4, 4}, {6, 4}, {6, 6}, {4, 6}});
    ExpectRegionTriangulation(pts, rings, 2);
  }
}

TEST(PolygonTriangulateRegion, BadInputHandsOutNothing) {
  std::vector<Vec3_t> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {NAN, 0, 0}};
  std::vector<int32_t> tri{7};
  EXPECT_EQ(PolygonTriangulateRegion(pts, {{0, 1, 2}}, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(PolygonTriangulateRegion(pts, {}, &tri), ERR_BAD_ARG);
  EXPECT_EQ(PolygonTriangulateRegion(pts, {{0, 1}}, &tri), ERR_BAD_ARG);
  EXPECT_EQ(PolygonTriangulateRegion(pts, {{0, 1, 9}}, &tri), ERR_BAD_ARG);
  EXPECT_EQ(PolygonTriangulateRegion(pts, {{0, 1, 3}}, &tri), ERR_BAD_ARG);
  EXPECT_TRUE(tri.empty());
}

// Star outlines with many star holes, disjoint by their circles, some
// pushed against the wall, holes given either way round.
TEST(PolygonTriangulateRegion, StarRegionsWithManyHoles) {
  std::mt19937 rng(8642);
  const int cases = testsupport::JudgeCases(40);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    std::vector<Vec3_t> pts;
    std::vector<std::vector<int32_t>> rings;
    AddRegionRing(&pts, &rings, RegionStar(rng, 0, 0, 30, 40, 20 + c * 5, c % 3 == 0));
    std::vector<std::pair<double, double>> centres;
    std::uniform_real_distribution<double> pos(-27, 27);
    for (int tries = 0; tries < 300 && centres.size() < 25; ++tries) {
      const double cx = pos(rng), cy = pos(rng), r = 2;
      if (std::hypot(cx, cy) + r > 28.5) continue;  // inside every chord of the outline
      bool clear = true;
      for (const auto& [x, y] : centres) clear = clear && std::hypot(cx - x, cy - y) > 2 * r + 0.05;
      if (!clear) continue;
      centres.push_back({cx, cy});
      AddRegionRing(&pts, &rings, RegionStar(rng, cx, cy, 1, r, 5 + tries % 30, tries % 2 == 0));
    }
    ExpectRegionTriangulation(pts, rings);
  }
}

}  // namespace
