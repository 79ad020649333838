// Removed volumes of 3-axis cuts against their exact values: a ball slot, a
// flat pocket, a bull-nose plunge and a drill-point plunge into a block, each
// at least 50 voxels wide, at 500 and 250 voxels across the block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"

namespace {

using csfix::Move;
using csfix::Volume;

constexpr double kSide = 10, kTop = 2.5;

struct VolumeCase {
  std::string name;
  std::vector<CsSpan_t> profile;
  std::vector<Vec3_t> path;  // tip points, cut in order
  double removed;            // exact
  double area;               // of the cut's surface inside the block
};

std::vector<VolumeCase> Cases() {
  std::vector<VolumeCase> out;
  {
    // A ball of radius 1 sunk to its centre, along X from 2 to 8: half a
    // cylinder and a quarter ball at each end.
    const double r = 1, len = 6;
    out.push_back({"BallSlot", csfix::BallProfile(r, 6), {{2, 5, kTop - r}, {8, 5, kTop - r}},
                   M_PI * r * r / 2 * len + 2 * M_PI * r * r * r / 3, M_PI * r * len + 2 * M_PI * r * r});
  }
  {
    // A flat end of radius 1.5, 1 deep, round a 4 x 4 square and across its
    // diagonal: the square grown by the radius.
    const double r = 1.5, d = 1, z = kTop - d;
    const double floor = 16 + 4 * 4 * r + M_PI * r * r, perimeter = 16 + 2 * M_PI * r;
    out.push_back({"FlatPocket", csfix::FlatProfile(r, 6),
                   {{3, 3, z}, {7, 3, z}, {7, 7, z}, {3, 7, z}, {3, 3, z}, {7, 7, z}}, floor * d,
                   floor + perimeter * d});
  }
  {
    // A bull nose of radius 1.5, corner 0.5, plunged 1 deep.
    const double r = 1.5, c = 0.5, d = 1, a = r - c;
    const double body = M_PI * (a * a * c + a * M_PI * c * c / 2 + 2 * c * c * c / 3) + M_PI * r * r * (d - c);
    const double skin = M_PI * a * a + 2 * M_PI * c * (a * M_PI / 2 + c) + 2 * M_PI * r * (d - c);
    out.push_back({"BullNosePlunge", csfix::BullProfile(r, c, 6), {{5, 5, kTop + 1}, {5, 5, kTop - d}}, body, skin});
  }
  {
    // A 118-degree drill of radius 1 plunged 1.2 deep.
    const double r = 1, d = 1.2, rise = r / std::tan(59 * M_PI / 180);
    const double body = M_PI * r * r * rise / 3 + M_PI * r * r * (d - rise);
    const double skin = M_PI * r * std::hypot(r, rise) + 2 * M_PI * r * (d - rise);
    out.push_back({"DrillPlunge", csfix::ConeProfile(r, 118, 6), {{5, 5, kTop + 1}, {5, 5, kTop - d}}, body, skin});
  }
  return out;
}

// Each case cuts its own copy of one block.
std::vector<double> RemovedAt(int32_t cells) {
  std::vector<double> out;
  csfix::StockPtr block = csfix::BoxStock(Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, cells);
  if (!block) return out;
  const double before = Volume(block.get());
  for (const VolumeCase& c : Cases()) {
    CsStock_t* copy = nullptr;
    csfix::ToolPtr tool = csfix::ProfileTool(c.profile);
    if (!tool || CsStockCopy(block.get(), &copy) != ERR_OK) return {};
    csfix::StockPtr stock(copy);
    for (size_t i = 0; i + 1 < c.path.size(); ++i) {
      if (Move(stock.get(), tool.get(), c.path[i], c.path[i + 1]) != ERR_OK) return {};
    }
    out.push_back(before - Volume(stock.get()));
  }
  return out;
}

// The same four cuts as at 250 across, on eight times the voxels: the
// sanitizer build, which runs the judges at a share, runs the same cut
// code at 250 across and leaves this finer repeat to the optimised build.
TEST(CsCutVolume, RemovedVolumeIsExactWithinOnePercentAt500Across) {
  if (!testsupport::FullJudges()) GTEST_SKIP() << "the cuts run at 250 across under the sanitizers";
  const std::vector<VolumeCase> cases = Cases();
  const std::vector<double> removed = RemovedAt(500);
  ASSERT_EQ(removed.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NEAR(removed[i], cases[i].removed, 0.01 * cases[i].removed);
  }
}

TEST(CsCutVolume, RemovedVolumeIsWithinThreeVoxelLayersOfTheCutSurfaceAt250Across) {
  const double voxel = kSide / 250;
  const std::vector<VolumeCase> cases = Cases();
  const std::vector<double> removed = RemovedAt(250);
  ASSERT_EQ(removed.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NEAR(removed[i], cases[i].removed, 3 * voxel * cases[i].area);
  }
}

// The same cut code takes any fixed axis: a flat end of radius 1 lying
// along X (3 of its length over the block), dipped 0.5 into the top and drawn
// 4 along Y. Across the axis the cut is the strip under the top less than the
// swept circle's reach: 4 x 0.5 plus the circle's segment 0.5 high; along it
// the cut is as long as the tool.
TEST(CsCutVolume, ALyingToolCutsItsSweptSegment) {
  const double r = 1, d = 0.5, len = 4, along = 3;
  const double segment = r * r * std::acos((r - d) / r) - (r - d) * std::sqrt(2 * r * d - d * d);
  const double exact = along * (len * d + segment);
  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, 250);
  csfix::ToolPtr tool = csfix::ProfileTool(csfix::FlatProfile(r, along));
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(tool, nullptr);
  const double before = Volume(stock.get());
  const double zc = kTop + r - d;
  const CsPose_t a{{3, 3, zc}, {1, 0, 0}, 0}, b{{3, 3 + len, zc}, {1, 0, 0}, 0};
  ASSERT_EQ(CsCutLinear(stock.get(), tool.get(), &a, &b), ERR_OK);
  const double voxel = CsStockVoxel(stock.get());
  const double arc = 2 * r * std::acos((r - d) / r);
  const double area = along * (len + arc) + 2 * (len * d + segment);
  EXPECT_NEAR(before - Volume(stock.get()), exact, voxel * area / 4);
}

}  // namespace
