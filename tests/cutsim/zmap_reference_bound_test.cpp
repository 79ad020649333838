// The Z-map reference's bound on a move's lowest height over a node: never
// above the lowest height the golden-section search finds, for every tool
// kind it bounds, also for nodes at the rim of a ball or a corner and for
// moves that plunge or barely move; so a sweep that skips the nodes at or
// below the bound lowers every node exactly as the search over every node
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "tests/support/judge_depth.h"
#include "tests/support/zmap_reference.h"
#include "tools/DTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

std::vector<std::pair<std::string, zmapref::RefTool>> BoundTools() {
  auto mill = [](int32_t kind, double r, double rc) {
    zmapref::RefTool t;
    t.family = TOOL_FAMILY_MILL;
    t.kind = kind;
    t.R = t.rt = t.rl = t.cornerOuter = r;
    t.rc = rc;
    return t;
  };
  zmapref::RefTool drill;
  drill.family = TOOL_FAMILY_DRILL;
  drill.kind = TOOL_DRILL;
  drill.R = drill.rt = drill.rl = drill.pilotRadius = 2;
  drill.pointSlope = 1 / std::tan(59 * M_PI / 180);
  drill.pilotTop = drill.pilotRadius * drill.pointSlope;
  zmapref::RefTool centre = drill;
  centre.kind = TOOL_CENTER_DRILL;
  centre.pilotRadius = 0.6;
  centre.pilotTop = 3;
  return {{"flat", mill(TOOL_FLAT, 3, 0)}, {"ball", mill(TOOL_BALL, 2.5, 2.5)}, {"bull", mill(TOOL_CRAD, 4, 1)},
          {"drill", drill},                {"centre drill", centre}};
}

TEST(ZmapReferenceBound, NeverAboveTheLowestHeightAndASweepThatSkipsByItLowersAlike) {
  const int cases = testsupport::JudgeCases(400);
  constexpr int kN = 25;
  constexpr double kCell = 0.4;
  for (const auto& [name, tool] : BoundTools()) {
    SCOPED_TRACE(name);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> xy(0, kN * kCell), z(-3, 3), unit(0, 1);
    int bounded = 0;
    for (int c = 0; c < cases; ++c) {
      // A move a tenth of them vertical, a tenth barely moving; nodes on a
      // grid, and one exactly at the radius from the move's start.
      const Vec3_t p0{xy(rng), xy(rng), z(rng)};
      Vec3_t p1{xy(rng), xy(rng), z(rng)};
      const double kind = unit(rng);
      if (kind < 0.1) p1.x = p0.x, p1.y = p0.y;
      if (kind >= 0.1 && kind < 0.2) p1.x = p0.x + 1e-10, p1.y = p0.y - 1e-10;
      const double angle = 2 * M_PI * unit(rng);
      const double rx = p0.x + tool.R * std::cos(angle), ry = p0.y + tool.R * std::sin(angle);
      ASSERT_LE(zmapref::LowestBound(tool, p0, p1, rx, ry), zmapref::LowestOver(tool, p0, p1, kCell, rx, ry))
          << "case " << c << " at the rim";
      // Heights before the move: some below the move, some above it.
      std::vector<double> before(kN * kN);
      for (double& h : before) h = z(rng) + 2;
      std::vector<double> want = before, got = before;
      for (int i = 0; i < kN; ++i) {
        for (int j = 0; j < kN; ++j) {
          const double x = i * kCell, y = j * kCell;
          const double low = zmapref::LowestOver(tool, p0, p1, kCell, x, y);
          const double bound = zmapref::LowestBound(tool, p0, p1, x, y);
          ASSERT_LE(bound, low) << "case " << c << " node " << i << " " << j;
          if (bound > -HUGE_VAL && low < HUGE_VAL) ++bounded;
          double& w = want[static_cast<size_t>(i) * kN + j];
          w = std::min(w, low);
        }
      }
      zmapref::Sweep(tool, p0, p1, 0, 0, kCell, kN, kN, &got);
      ASSERT_EQ(got, want) << "case " << c;
    }
    EXPECT_GT(bounded, 0);
  }
}

// Tapered tools may step down where the taper begins: no bound.
TEST(ZmapReferenceBound, TaperedToolsAreNotBounded) {
  zmapref::RefTool t;
  t.family = TOOL_FAMILY_MILL;
  t.kind = TOOL_TAPER_BALL;
  t.R = t.rl = 4;
  t.rt = 2;
  t.rc = 1;
  t.taperTan = 0.5;
  EXPECT_EQ(zmapref::LowestBound(t, {0, 0, 0}, {5, 0, 0}, 1, 1), -HUGE_VAL);
}

}  // namespace
