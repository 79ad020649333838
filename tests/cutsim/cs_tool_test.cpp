// Tools: the banded distance of profile tools against exact distances, the
// profiles refused, polygon tools, and the cuts refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cutsim/internal/CsShape.h"
#include "tests/support/cs_fixtures.h"

namespace {

// The exact signed distance of a ball-nosed cylinder (radius r, top at h)
// below its top's reach: a sphere under, a cylinder over its centre.
double BallNose(double r, double rho, double z) {
  if (z <= r) return std::hypot(rho, z - r) - r;
  return rho - r;
}

TEST(CsToolShape, BandDistanceIsExactForBallFlatAndCone) {
  CsShape_t ball, flat, cone;
  const std::vector<CsSpan_t> b = csfix::BallProfile(2, 20), f = csfix::FlatProfile(1.5, 20),
                              c = csfix::ConeProfile(1, 90, 20);
  ASSERT_EQ(CsShapeFromProfile(b.data(), static_cast<int32_t>(b.size()), &ball), ERR_OK);
  ASSERT_EQ(CsShapeFromProfile(f.data(), static_cast<int32_t>(f.size()), &flat), ERR_OK);
  ASSERT_EQ(CsShapeFromProfile(c.data(), static_cast<int32_t>(c.size()), &cone), ERR_OK);
  // The ball and its cylinder join smoothly: one convex band.
  EXPECT_EQ(ball.bands.size(), 1u);
  EXPECT_DOUBLE_EQ(ball.radius, 2);
  EXPECT_DOUBLE_EQ(ball.height, 20);
  for (double rho = 0; rho <= 5; rho += 0.37) {
    for (double z = -3; z <= 9; z += 0.41) {
      EXPECT_NEAR(CsShapeDistance(ball, rho, z), BallNose(2, rho, z), 1e-12) << rho << " " << z;
      // The flat end: the box [0, 1.5] x [0, 20] in (r, z).
      const double dr = rho - 1.5, dz = -z;
      const double outside = std::hypot(std::max(dr, 0.0), std::max(dz, 0.0));
      const double inside = std::min(0.0, std::max(dr, dz));
      EXPECT_NEAR(CsShapeDistance(flat, rho, z), outside + inside, 1e-12) << rho << " " << z;
      // A 90-degree point: the line z = r up to r = 1.
      if (z < 0.9 && z > -2 && rho < 0.9) {
        const double toLine = (rho - z) / std::sqrt(2.0);
        const double expect = (z < 0 && rho < -z) ? std::hypot(rho, z) : toLine;
        EXPECT_NEAR(CsShapeDistance(cone, rho, z), expect, 1e-12) << rho << " " << z;
      }
    }
  }
}

TEST(CsToolShape, OrientationAndStepsAreTaken) {
  // A clockwise flat end is the same tool.
  std::vector<CsSpan_t> cw = csfix::FlatProfile(1.5, 20);
  std::reverse(cw.begin(), cw.end());
  CsShape_t a, b;
  const std::vector<CsSpan_t> ccw = csfix::FlatProfile(1.5, 20);
  ASSERT_EQ(CsShapeFromProfile(cw.data(), 4, &a), ERR_OK);
  ASSERT_EQ(CsShapeFromProfile(ccw.data(), 4, &b), ERR_OK);
  for (double rho : {0.0, 1.0, 1.5, 2.7}) {
    for (double z : {-1.0, 0.0, 5.0, 19.5, 22.0}) EXPECT_EQ(CsShapeDistance(a, rho, z), CsShapeDistance(b, rho, z));
  }
  // A cutter of radius 1 on a holder of radius 3 from z = 10: two bands, and
  // beside the holder's underside the distance is to it.
  const std::vector<CsSpan_t> holder = {
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 10, 0, 0, 0}, {3, 10, 0, 0, 0}, {3, 30, 0, 0, 0}, {0, 30, 0, 0, 0}};
  CsShape_t h;
  ASSERT_EQ(CsShapeFromProfile(holder.data(), 6, &h), ERR_OK);
  EXPECT_EQ(h.bands.size(), 2u);
  EXPECT_NEAR(CsShapeDistance(h, 2, 9), 1, 1e-12);
  EXPECT_NEAR(CsShapeDistance(h, 2, 11), -1, 1e-12);
  EXPECT_NEAR(CsShapeDistance(h, 0.5, 5), -0.5, 1e-12);
  // A hollow fillet (a clockwise arc) turns into chords within the tolerance.
  const std::vector<CsSpan_t> neck = {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {2, 1, 3, 1, -1}, {3, 2, 0, 0, 0},
                                      {3, 8, 0, 0, 0}, {0, 8, 0, 0, 0}};
  CsShape_t n;
  ASSERT_EQ(CsShapeFromProfile(neck.data(), 6, &n), ERR_OK);
  EXPECT_GT(n.bands.size(), 3u);
  const double a45 = M_PI / 4;
  EXPECT_NEAR(CsShapeDistance(n, 3 - std::cos(a45) * 0.5, 1 + std::sin(a45) * 0.5), 0.5, kCsChordTol);
}

TEST(CsToolShape, BadProfilesAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<CsSpan_t> spans;
  };
  const std::vector<Case> cases = {
      {"OneSpan", {{0, 0, 0, 0, 0}}},
      {"NaN", {{0, 0, 0, 0, 0}, {1, nan, 0, 0, 0}, {1, 2, 0, 0, 0}, {0, 2, 0, 0, 0}}},
      {"Huge", {{0, 0, 0, 0, 0}, {1e300, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {0, 2, 0, 0, 0}}},
      {"OffTheAxis", {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {2, 2, 0, 0, 0}, {1, 2, 0, 0, 0}}},
      {"NoArea", {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}}},
      {"CrossesItself", {{0, 0, 0, 0, 0}, {2, 2, 0, 0, 0}, {2, 0, 0, 0, 0}, {0, 2, 0, 0, 0}}},
      {"FallsBack", {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {2, 3, 0, 0, 0}, {3, 1, 0, 0, 0}, {3, 5, 0, 0, 0},
                     {0, 5, 0, 0, 0}}},
      {"FoldsAlongALevel", {{0, 0, 0, 0, 0}, {3, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 2, 0, 0, 0}, {0, 2, 0, 0, 0}}},
      {"ArcOffItsCircle", {{0, 0, 0, 1, 1}, {1.5, 1, 0, 0, 0}, {1, 4, 0, 0, 0}, {0, 4, 0, 0, 0}}},
      {"NegativeRadius", {{0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 2, 0, 0, 0}, {0, 2, 0, 0, 0}}},
      {"BadArcKind", {{0, 0, 0, 1, 7}, {1, 1, 0, 0, 0}, {0, 4, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsTool_t* t = nullptr;
    EXPECT_EQ(CsToolFromProfile(c.spans.data(), static_cast<int32_t>(c.spans.size()), &t), ERR_BAD_ARG);
    EXPECT_EQ(t, nullptr);
  }
  CsTool_t* t = nullptr;
  EXPECT_EQ(CsToolFromProfile(nullptr, 4, &t), ERR_BAD_ARG);
  EXPECT_EQ(CsToolFromSoup(nullptr, 1, 0.1, &t), ERR_BAD_ARG);
  const Vec3_t tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(CsToolFromSoup(tri, 1, 0.1, &t), ERR_BAD_ARG);
  EXPECT_EQ(CsToolFromSoup(tri, 1, -1, &t), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
}

TEST(CsCut, BadMovesAreRefusedAndLeaveTheStock) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  csfix::StockPtr s = csfix::BoxStock(Box_t{{0, 0, 0}, {10, 10, 4}}, 60);
  csfix::ToolPtr t = csfix::ProfileTool(csfix::BallProfile(1, 10));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(t, nullptr);
  const double before = csfix::Volume(s.get());
  struct Case {
    std::string name;
    CsPose_t from, to;
  };
  const std::vector<Case> cases = {
      {"NaNTip", {{nan, 5, 3}, {0, 0, 1}, 0}, {{5, 5, 3}, {0, 0, 1}, 0}},
      {"HugeTip", {{1e300, 5, 3}, {0, 0, 1}, 0}, {{5, 5, 3}, {0, 0, 1}, 0}},
      {"ZeroAxis", {{1, 5, 3}, {0, 0, 0}, 0}, {{5, 5, 3}, {0, 0, 0}, 0}},
      {"ChangingAxis", {{1, 5, 3}, {0, 0, 1}, 0}, {{5, 5, 3}, {0, 0.6, 0.8}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CsCutLinear(s.get(), t.get(), &c.from, &c.to), ERR_BAD_ARG);
  }
  EXPECT_EQ(CsCutLinear(s.get(), nullptr, &cases[0].from, &cases[0].to), ERR_BAD_ARG);
  EXPECT_EQ(csfix::Volume(s.get()), before);
  // Far from the stock, in any direction: nothing to cut, nothing read
  // beyond the grid.
  ASSERT_EQ(csfix::Move(s.get(), t.get(), {-9e5, -9e5, 9e5}, {9e5, 9e5, 9e5}), ERR_OK);
  ASSERT_EQ(csfix::Move(s.get(), t.get(), {9e5, 5, 3}, {9e5, 6, 3}), ERR_OK);
  EXPECT_EQ(csfix::Volume(s.get()), before);
  // A zero-length move stamps the tool: a half ball.
  ASSERT_EQ(csfix::Move(s.get(), t.get(), {5, 5, 3}, {5, 5, 3}), ERR_OK);
  EXPECT_NEAR(before - csfix::Volume(s.get()), 2 * M_PI / 3, 0.1);
}

TEST(CsCut, PolygonToolCutsWhatItSweeps) {
  // A blade 2 long in its x, 1 thick and 4 high, its tip face at the origin,
  // spun a quarter turn (its x onto Y) and drawn 1 deep along X over 2.
  const double hx = 1, hy = 0.5, top = 4;
  const Vec3_t p[8] = {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0},
                       {-hx, -hy, top}, {hx, -hy, top}, {hx, hy, top}, {-hx, hy, top}};
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<Vec3_t> soup;
  for (const auto& t : f) soup.insert(soup.end(), {p[t[0]], p[t[1]], p[t[2]]});
  csfix::StockPtr s = csfix::BoxStock(Box_t{{0, 0, 0}, {10, 10, 4}}, 100);
  ASSERT_NE(s, nullptr);
  const double voxel = CsStockVoxel(s.get());
  CsTool_t* raw = nullptr;
  ASSERT_EQ(CsToolFromSoup(soup.data(), 12, voxel, &raw), ERR_OK);
  csfix::ToolPtr blade(raw);
  const double before = csfix::Volume(s.get());
  const CsPose_t a{{4, 5, 3}, {0, 0, 1}, M_PI / 2}, b{{6, 5, 3}, {0, 0, 1}, M_PI / 2};
  ASSERT_EQ(CsCutLinear(s.get(), blade.get(), &a, &b), ERR_OK);
  // A slot 2 wide in Y, 2 + 1 long in X, 1 deep.
  const double removed = (2 + 2 * hy) * 2 * hx * 1;
  const double cutArea = removed / 1 + 2 * (2 + 2 * hy) * 1 + 2 * 2 * hx * 1;
  EXPECT_NEAR(before - csfix::Volume(s.get()), removed, voxel * cutArea);
  // A spin that changes along the move is not a linear move of this kind.
  const CsPose_t c{{6, 5, 3}, {0, 0, 1}, 0};
  EXPECT_EQ(CsCutLinear(s.get(), blade.get(), &a, &c), ERR_BAD_ARG);
}

}  // namespace
