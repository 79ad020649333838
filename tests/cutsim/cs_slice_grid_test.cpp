// Slices, grid sessions and comparison bands of a block with a slot and a
// pocket cut by known moves, judged against the exact sections and heights
// of that solid: every loop point within a voxel of the exact outline, the
// loops' signed areas the exact area (outer loops counter-clockwise, holes
// clockwise), column heights the exact top, cut flags set exactly where the
// tool passed; bands of a block left 0.3 above a design block as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsGrid.h"
#include "cutsim/CsSlice.h"
#include "cutsim/CsStock.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/cs_turning.h"

namespace {

using csfix::Move;

// A 10 x 10 x 5 block; a flat cutter of radius 1 cuts a slot from x = 5
// out past the side at y = 5 and a closed pocket from (2, 2) to (2, 7),
// both with the tip at z = 3.
constexpr double kSide = 10, kTop = 5, kFloor = 3, kRadius = 1;
constexpr Vec3_t kSlot0{5, 5, kFloor}, kSlot1{12, 5, kFloor};
constexpr Vec3_t kPocket0{2, 2, kFloor}, kPocket1{2, 7, kFloor};

double SegmentDistance2d(double x, double y, const Vec3_t &a, const Vec3_t &b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(
      ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - a.x - t * dx, y - a.y - t * dy);
}

// Signed distance bound of the cut block (negative inside): the block less
// the two swept cylinders above the floor.
double Solid(double x, double y, double z) {
  const double qx = std::fabs(x - kSide / 2) - kSide / 2,
               qy = std::fabs(y - kSide / 2) - kSide / 2,
               qz = std::fabs(z - kTop / 2) - kTop / 2;
  const double outside =
      std::hypot(std::max(qx, 0.0), std::max(qy, 0.0), std::max(qz, 0.0));
  const double block = outside + std::min(std::max({qx, qy, qz}), 0.0);
  double cut = -std::numeric_limits<double>::infinity();
  for (const auto &[a, b] :
       {std::pair{kSlot0, kSlot1}, std::pair{kPocket0, kPocket1}}) {
    const double c =
        std::min(kRadius - SegmentDistance2d(x, y, a, b), z - kFloor);
    cut = std::max(cut, c);
  }
  return std::max(block, cut);
}

class CutBlock : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const Box_t box{{0, 0, 0}, {kSide, kSide, kTop}};
    stock_ = csfix::BoxStock(box, 40).release();
    csfix::ToolPtr tool = csfix::ProfileTool(csfix::FlatProfile(kRadius, 4));
    ASSERT_NE(stock_, nullptr);
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(Move(stock_, tool.get(), kSlot0, kSlot1), ERR_OK);
    ASSERT_EQ(Move(stock_, tool.get(), kPocket0, kPocket1), ERR_OK);
  }
  static void TearDownTestSuite() { CsStockFree(&stock_); }
  static CsStock_t *stock_;
};
CsStock_t *CutBlock::stock_ = nullptr;

struct SliceHolder {
  CsSliceLoops_t *loops = nullptr;
  ~SliceHolder() { CsSliceFree(&loops); }
};

// The loop's signed area seen against the normal (the normal one of the
// axes: 0 x, 1 y, 2 z).
double SignedArea(const Vec3_t *p, int32_t n, int axis) {
  auto u = [&](const Vec3_t &v) {
    return axis == 0 ? v.y : (axis == 1 ? v.z : v.x);
  };
  auto w = [&](const Vec3_t &v) {
    return axis == 0 ? v.z : (axis == 1 ? v.x : v.y);
  };
  double a = 0;
  for (int32_t k = 0; k < n; ++k) {
    const Vec3_t &s = p[k];
    const Vec3_t &e = p[(k + 1) % n];
    a += u(s) * w(e) - u(e) * w(s);
  }
  return a / 2;
}

TEST_F(CutBlock, SlicesFollowTheExactSectionAndTurnMaterialLeft) {
  const double voxel = CsStockVoxel(stock_);
  struct Case {
    Vec3_t point, normal;
    int axis;
    int32_t loops;
    double area; // the exact section's area
  };
  const double slotArea =
      (kSide - kSlot0.x) * 2 * kRadius + M_PI * kRadius * kRadius / 2;
  const double pocketArea =
      (kPocket1.y - kPocket0.y) * 2 * kRadius + M_PI * kRadius * kRadius;
  const Case cases[] = {
      // Across the slot and the pocket at mid-height of the cut: the block
      // with the slot's notch, and the pocket's hole.
      {{0, 0, 4}, {0, 0, 1}, 2, 2, kSide * kSide - slotArea - pocketArea},
      // Down the slot's middle: the block's side less the slot's length
      // from x = 4 on, 2 deep.
      {{0, 5, 0},
       {0, 1, 0},
       1,
       1,
       kSide * kTop - (kSide - kSlot0.x + kRadius) * (kTop - kFloor)},
      // The same plane seen from its other side, a normal of another length.
      {{3, 5, 1},
       {0, -3, 0},
       1,
       1,
       kSide * kTop - (kSide - kSlot0.x + kRadius) * (kTop - kFloor)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.point.z + 10 * c.normal.y);
    SliceHolder s;
    ASSERT_EQ(CsStockSlice(stock_, &c.point, &c.normal, &s.loops), ERR_OK);
    ASSERT_EQ(s.loops->loopCount, c.loops);
    double area = 0, perimeter = 0;
    const Vec3_t *p = s.loops->points;
    const double sense = (c.normal.x + c.normal.y + c.normal.z) > 0 ? 1 : -1;
    for (int32_t l = 0; l < s.loops->loopCount; ++l) {
      const int32_t n = s.loops->counts[l];
      ASSERT_GE(n, 3);
      for (int32_t k = 0; k < n; ++k) {
        EXPECT_LE(std::fabs(Solid(p[k].x, p[k].y, p[k].z)), voxel)
            << p[k].x << " " << p[k].y << " " << p[k].z;
        const Vec3_t &e = p[(k + 1) % n];
        const double len = std::hypot(e.x - p[k].x, e.y - p[k].y, e.z - p[k].z);
        EXPECT_GT(len,
                  0); // no repeated point, the first not repeated at the end
        perimeter += len;
      }
      area += sense * SignedArea(p, n, c.axis);
      p += n;
    }
    // Holes run clockwise: the signed areas add up to the section's.
    EXPECT_NEAR(area, c.area, perimeter * voxel);
  }
}

TEST_F(CutBlock, SlicesOfPlanesMissingTheStockAreEmptyAndBadPlanesRefused) {
  const Vec3_t above{0, 0, 20}, up{0, 0, 1};
  SliceHolder s;
  ASSERT_EQ(CsStockSlice(stock_, &above, &up, &s.loops), ERR_OK);
  EXPECT_EQ(s.loops->loopCount, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Vec3_t mid{5, 5, 4}, zero{0, 0, 0}, nanNormal{0, nan, 1},
      nanPoint{nan, 0, 0};
  CsSliceLoops_t *out = nullptr;
  EXPECT_EQ(CsStockSlice(stock_, &mid, &zero, &out), ERR_BAD_ARG);
  EXPECT_EQ(CsStockSlice(stock_, &mid, &nanNormal, &out), ERR_BAD_ARG);
  EXPECT_EQ(CsStockSlice(stock_, &nanPoint, &up, &out), ERR_BAD_ARG);
  EXPECT_EQ(CsStockSlice(nullptr, &mid, &up, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST_F(CutBlock, GridColumnsGiveTheExactTopAndFlagWhereTheToolPassed) {
  const double voxel = CsStockVoxel(stock_);
  CsGridDefinition_t def{};
  ASSERT_EQ(CsGridDefinition(stock_, 20, &def), ERR_OK);
  EXPECT_EQ(def.nx, 20);
  EXPECT_EQ(def.ny, 20);
  EXPECT_NEAR(def.dx, 0.5, voxel / 10);
  EXPECT_NEAR(def.x0, 0.25, voxel);
  EXPECT_NEAR(def.y0, 0.25, voxel);
  std::vector<double> heights(static_cast<size_t>(def.ny));
  std::vector<uint8_t> flags(static_cast<size_t>(def.ny));
  int32_t flagged = 0;
  for (int32_t i = 0; i < def.nx; ++i) {
    ASSERT_EQ(CsGridQuery(stock_, &def, i, heights.data(), flags.data()),
              ERR_OK);
    for (int32_t j = 0; j < def.ny; ++j) {
      const double x = def.x0 + i * def.dx, y = def.y0 + j * def.dy;
      double top = 0;
      ASSERT_EQ(CsStockTopHeight(stock_, x, y, &top), ERR_OK);
      EXPECT_EQ(heights[static_cast<size_t>(j)], top);
      const double d = std::min(SegmentDistance2d(x, y, kSlot0, kSlot1),
                                SegmentDistance2d(x, y, kPocket0, kPocket1));
      // Near the slot's wall the top is either; farther the exact one.
      if (std::fabs(d - kRadius) <= voxel)
        continue;
      const bool inside = d < kRadius;
      EXPECT_NEAR(top, inside ? kFloor : kTop, voxel) << x << " " << y;
      if (std::fabs(d - kRadius) > 2 * voxel) {
        EXPECT_EQ(flags[static_cast<size_t>(j)], inside ? 1 : 0)
            << x << " " << y;
      }
      flagged += flags[static_cast<size_t>(j)];
    }
  }
  EXPECT_GT(flagged, 0);
}

TEST_F(CutBlock, GridQueriesRefuseBadCountsAndColumns) {
  CsGridDefinition_t def{};
  EXPECT_EQ(CsGridDefinition(stock_, 0, &def), ERR_BAD_ARG);
  EXPECT_EQ(CsGridDefinition(stock_, 1000000000, &def), ERR_BAD_ARG);
  ASSERT_EQ(CsGridDefinition(stock_, 4, &def), ERR_OK);
  std::vector<double> h(static_cast<size_t>(def.ny), -7);
  std::vector<uint8_t> f(static_cast<size_t>(def.ny), 9);
  EXPECT_EQ(CsGridQuery(stock_, &def, def.nx, h.data(), f.data()), ERR_BAD_ARG);
  EXPECT_EQ(CsGridQuery(stock_, &def, -1, h.data(), f.data()), ERR_BAD_ARG);
  CsGridDefinition_t huge = def;
  huge.ny = 1000000000;
  EXPECT_EQ(CsGridQuery(stock_, &huge, 0, h.data(), f.data()), ERR_BAD_ARG);
  huge = def;
  huge.dx = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(CsGridQuery(stock_, &huge, 0, h.data(), f.data()), ERR_BAD_ARG);
  EXPECT_EQ(h[0], -7);
  EXPECT_EQ(f[0], 9);
}

TEST(TurnedShaftSlice, ThroughTheAxisGivesTheProfileOutline) {
  // A 12 x 12 bar along x turned down to radius 4 from x = -3 on: a
  // rectangular insert 2 wide fed along the axis past the end.
  csfix::StockPtr bar = csfix::BoxStock(Box_t{{-20, -6, -6}, {20, 6, 6}}, 80);
  csfix::LathePtr lathe = csfix::LatheAlongX();
  csfix::ToolPtr insert = csfix::SquareInsert(2, 30);
  ASSERT_TRUE(bar && lathe && insert);
  ASSERT_EQ(csfix::Turn(bar.get(), lathe.get(), insert.get(), -3, 4, 25, 4),
            ERR_OK);
  const double voxel = CsStockVoxel(bar.get());
  // The outline in (x, s), s the other coordinate of the plane: the bar's
  // square end and the turned shaft.
  auto box = [](double x, double s, double x0, double x1, double h) {
    const double qx = std::fabs(x - (x0 + x1) / 2) - (x1 - x0) / 2,
                 qs = std::fabs(s) - h;
    return std::hypot(std::max(qx, 0.0), std::max(qs, 0.0)) +
           std::min(std::max(qx, qs), 0.0);
  };
  auto outline = [&](double x, double s) {
    return std::min(box(x, s, -20, -3, 6), box(x, s, -3, 20, 4));
  };
  const double area = 17 * 12 + 23 * 8;
  for (int axis : {1, 2}) {
    SCOPED_TRACE(axis);
    const Vec3_t origin{0, 0, 0},
        normal{0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
    SliceHolder s;
    ASSERT_EQ(CsStockSlice(bar.get(), &origin, &normal, &s.loops), ERR_OK);
    ASSERT_EQ(s.loops->loopCount, 1);
    const int32_t n = s.loops->counts[0];
    const Vec3_t *p = s.loops->points;
    double perimeter = 0;
    for (int32_t k = 0; k < n; ++k) {
      const double other = axis == 1 ? p[k].z : p[k].y;
      EXPECT_LE(std::fabs(outline(p[k].x, other)), voxel)
          << p[k].x << " " << other;
      const Vec3_t &e = p[(k + 1) % n];
      perimeter += std::hypot(e.x - p[k].x, e.y - p[k].y, e.z - p[k].z);
    }
    EXPECT_NEAR(SignedArea(p, n, axis), area, perimeter * voxel);
  }
}

TEST(CompareBand, StockLeftAboveADesignBlockFallsInTheBandOfEachLimitTable) {
  // The design block's top at 4; the stock's top face left 0.3 above it.
  const Box_t design{{0, 0, 0}, {10, 10, 4}};
  csfix::StockPtr part = csfix::BoxStock(design, 50);
  ASSERT_NE(part, nullptr);
  const double voxel = CsStockVoxel(part.get());
  const Vec3_t onStock{5, 5, 4.3};
  struct Case {
    double limits[4];
    int32_t band;
  };
  const Case cases[] = {
      {{-0.5, -0.1, 0.1, 0.5}, 3},  // between the third and last limit
      {{-0.5, 0.0, 0.2, 0.25}, 4},  // beyond the last
      {{0.35, 0.4, 0.5, 0.6}, 0},   // below the first
      {{-0.1, 0.25, 0.35, 0.4}, 2}, // just past the second
      {{0.1, 0.2, 0.35, 0.35}, 2},  // equal limits hold an empty band
  };
  for (const Case &c : cases) {
    int32_t band = -1;
    ASSERT_EQ(CsCompareBand(part.get(), &onStock, c.limits, &band), ERR_OK);
    EXPECT_EQ(band, c.band) << c.limits[0];
  }
  // The distance read is the exact one within the voxel's interpolation.
  for (double above : {-0.2, -0.05, 0.0, 0.1, 0.25}) {
    const double limits[4] = {above - 2 * voxel, above - voxel / 10,
                              above + voxel / 10, above + 2 * voxel};
    const Vec3_t p{3, 6, 4 + above};
    int32_t band = -1;
    ASSERT_EQ(CsCompareBand(part.get(), &p, limits, &band), ERR_OK);
    EXPECT_GE(band, 1) << above;
    EXPECT_LE(band, 3) << above;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double falling[4] = {0.1, 0.0, 0.2, 0.3},
               withNan[4] = {0, nan, 0.2, 0.3};
  int32_t band = 77;
  EXPECT_EQ(CsCompareBand(part.get(), &onStock, falling, &band), ERR_BAD_ARG);
  EXPECT_EQ(CsCompareBand(part.get(), &onStock, withNan, &band), ERR_BAD_ARG);
  const Vec3_t nanPoint{nan, 0, 0};
  EXPECT_EQ(CsCompareBand(part.get(), &nanPoint, cases[0].limits, &band),
            ERR_BAD_ARG);
  EXPECT_EQ(band, 77);
}

} // namespace
