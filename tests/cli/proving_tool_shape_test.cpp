// The proving ground's tool solid: the signed distance its verdicts turn on,
// against the distance to the tool's outline sampled densely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/proving_judge.h"

namespace {

struct Point2 {
  double d, h;
};

// The tool's outline in the plane through its axis (distance from the axis,
// height above the tip): lower surface from the tip out to the radius, then
// the side up to a height well above every sample.
std::vector<Point2> Outline(const proving::ToolShape& t) {
  std::vector<Point2> pts;
  const int n = 20000;
  for (int i = 0; i <= n; ++i) {
    // Fine in the corner, where the lower surface turns fastest.
    const double rho = t.R * i / n;
    pts.push_back({rho, t.Lower(rho)});
  }
  const double side = t.SideStart();
  for (int i = 1; i <= n; ++i) pts.push_back({t.R, side + 4.0 * t.R * i / n});
  // The corner arc sampled by angle, where the lower surface is nearly
  // vertical and samples by radius are sparse.
  if (t.coneTan == 0 && t.rc > 0)
    for (int i = 0; i <= n; ++i) {
      const double a = -std::numbers::pi / 2 + (std::numbers::pi / 2) * i / n;
      pts.push_back({t.R - t.rc + t.rc * std::cos(a), t.rc + t.rc * std::sin(a)});
    }
  return pts;
}

double NearestOnOutline(const std::vector<Point2>& pts, double d, double h) {
  double best = 1e300;
  for (const Point2& p : pts) best = std::min(best, std::hypot(p.d - d, p.h - h));
  return best;
}

TEST(ProvingToolShape, DepthInsideTheToolIsTheDistanceToItsOutline) {
  struct Case {
    const char* name;
    proving::ToolShape tool;
  };
  proving::ToolShape flat, ball, bull, drill;
  flat.R = 3, flat.rc = 0;
  ball.R = 3, ball.rc = 3;
  bull.R = 4, bull.rc = 1;
  drill.R = 2.5, drill.pointAngle = 118, drill.coneTan = std::tan(59.0 * std::numbers::pi / 180);
  const Case cases[] = {{"flat", flat}, {"ball", ball}, {"bull-nose", bull}, {"drill", drill}};
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    const std::vector<Point2> outline = Outline(c.tool);
    std::uniform_real_distribution<double> dd(0, c.tool.R), hh(0, c.tool.SideStart() + c.tool.R);
    int inside = 0;
    for (int i = 0; i < 400; ++i) {
      const double d = dd(rng), h = hh(rng);
      if (h < c.tool.Lower(d)) continue;
      ++inside;
      const double gap = c.tool.Gap(d, h);
      // Sampling puts the outline's points at most a few microns apart.
      EXPECT_NEAR(-gap, NearestOnOutline(outline, d, h), 2e-3) << c.name << " at d " << d << ", h " << h;
    }
    EXPECT_GT(inside, 100) << c.name;
  }
}

// A ball's steep flank: the vertical way out is ten times the true depth.
TEST(ProvingToolShape, SteepFlankOfABallIsNotOverstated) {
  proving::ToolShape ball;
  ball.R = 3, ball.rc = 3;
  const double depth = 0.001;
  const double a = -0.1;  // just below the ball's equator
  const double r = 3 - depth;
  const double d = r * std::cos(a), h = 3 + r * std::sin(a);
  EXPECT_NEAR(ball.Gap(d, h), -depth, 1e-9);
}

}  // namespace
