// Clashes of non-cutting bodies: holders moved through a block report one
// clash per move naming the body and the stock and leave the stock bitwise
// as it was; a holder passing clear reports none; a tool marked for a
// transfer move reports and does not cut; a turning holder clashes on the
// lathe in both kinds of cut. A generated judge moves tilted flat holders
// past a block and compares with the deepest point of the posed body found
// by brute force against the block's exact distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsClash.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsCheck.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/cs_turning.h"
#include "tests/support/judge_depth.h"

namespace {

const Box_t kBlock{{0, 0, 0}, {20, 20, 10}};

struct ListDeleter {
  void operator()(CsClashList_t* l) const { CsClashListFree(&l); }
};
using ListPtr = std::unique_ptr<CsClashList_t, ListDeleter>;

ListPtr Take(CsStock_t* s) {
  CsClashList_t* l = nullptr;
  return CsClashListTake(s, &l) == ERR_OK ? ListPtr(l) : ListPtr();
}

csfix::StockPtr Copy(CsStock_t* s) {
  CsStock_t* c = nullptr;
  return CsStockCopy(s, &c) == ERR_OK ? csfix::StockPtr(c) : csfix::StockPtr();
}

TEST(CsClashTest, AHolderThroughTheStockReportsOneClashPerMoveAndCutsNothing) {
  csfix::StockPtr block = csfix::BoxStock(kBlock, 50);
  csfix::ToolPtr holder = csfix::ProfileTool(csfix::FlatProfile(3, 10));
  ASSERT_TRUE(block && holder);
  ASSERT_EQ(CsBodySetCutting(holder.get(), false), ERR_OK);
  csfix::StockPtr before = Copy(block.get());
  ASSERT_TRUE(before);
  ASSERT_EQ(csfix::Move(block.get(), holder.get(), {5, 10, 5}, {15, 10, 5}), ERR_OK);
  ASSERT_EQ(csfix::Move(block.get(), holder.get(), {15, 10, 5}, {15, 15, 5}), ERR_OK);
  EXPECT_TRUE(CsStockSameGrid(block.get(), before.get()));
  ListPtr list = Take(block.get());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count, 2);
  for (int i = 0; i < list->count; ++i) {
    EXPECT_EQ(list->clashes[i].body, holder.get());
    EXPECT_EQ(list->clashes[i].stock, block.get());
  }
  // Taken once: the stock's list is empty again.
  ListPtr again = Take(block.get());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->count, 0);
}

TEST(CsClashTest, AHolderClashesWhenItReachesDeeperThanTheTolerance) {
  csfix::StockPtr block = csfix::BoxStock(kBlock, 50);
  csfix::ToolPtr holder = csfix::ProfileTool(csfix::FlatProfile(3, 10));
  ASSERT_TRUE(block && holder);
  ASSERT_EQ(CsBodySetCutting(holder.get(), false), ERR_OK);
  const double voxel = CsStockVoxel(block.get());
  const struct {
    double aboveTop;   // the holder's face over the top, in voxels
    double tolerance;  // mm; below zero leaves the default
    int clashes;
  } cases[] = {
      {1, -1, 0},   {0.25, -1, 0}, {-0.25, -1, 0}, {-1, -1, 1},
      {-3, -1, 1},  {-0.25, 0, 1}, {-1, 0.5, 0},   {-4, 0.5, 1},
  };
  for (const auto& c : cases) {
    if (c.tolerance >= 0) {
      ASSERT_EQ(CsClashSetTolerance(block.get(), c.tolerance), ERR_OK);
    }
    const double z = kBlock.max[2] + c.aboveTop * voxel;
    ASSERT_EQ(csfix::Move(block.get(), holder.get(), {-5, 10, z}, {25, 12, z}), ERR_OK);
    ListPtr list = Take(block.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count, c.clashes) << "above " << c.aboveTop << " tolerance " << c.tolerance;
    ASSERT_EQ(CsClashSetTolerance(block.get(), voxel / 2), ERR_OK);
  }
}

TEST(CsClashTest, AToolOnATransferMoveReportsAndDoesNotCutUntilMarkedCuttingAgain) {
  csfix::StockPtr block = csfix::BoxStock(kBlock, 50);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(2, 20));
  ASSERT_TRUE(block && ball);
  csfix::StockPtr before = Copy(block.get());
  ASSERT_EQ(CsBodySetCutting(ball.get(), false), ERR_OK);
  const CsPose_t p0 = csfix::Vertical(2, 2, 8), p1 = csfix::Vertical(18, 18, 8);
  const CsTurn_t turn{{10, 10, 0}, {0, 0, 1}, 30};
  ASSERT_EQ(CsCutLinear(block.get(), ball.get(), &p0, &p1), ERR_OK);
  ASSERT_EQ(CsCutSampled(block.get(), ball.get(), &p0, &p1, &turn), ERR_OK);
  EXPECT_TRUE(CsStockSameGrid(block.get(), before.get()));
  ListPtr list = Take(block.get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count, 2);
  ASSERT_EQ(CsBodySetCutting(ball.get(), true), ERR_OK);
  ASSERT_EQ(CsCutLinear(block.get(), ball.get(), &p0, &p1), ERR_OK);
  EXPECT_LT(csfix::Volume(block.get()), csfix::Volume(before.get()) - 1);
  list = Take(block.get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count, 0);
}

TEST(CsClashTest, ATurningHolderClashesOnTheLatheInBothKindsOfCut) {
  const Box_t bar{{-10, -5, -5}, {10, 5, 5}};
  csfix::StockPtr stock = csfix::BoxStock(bar, 50);
  csfix::LathePtr lathe = csfix::LatheAlongX();
  csfix::ToolPtr rough = csfix::SquareInsert(2, 8);
  csfix::ToolPtr holder = csfix::SquareInsert(3, 6);
  ASSERT_TRUE(stock && lathe && rough && holder);
  ASSERT_EQ(csfix::Turn(stock.get(), lathe.get(), rough.get(), -13, 4.5, 12, 4.5), ERR_OK);
  ASSERT_EQ(CsBodySetCutting(holder.get(), false), ERR_OK);
  const double voxel = CsStockVoxel(stock.get());
  csfix::StockPtr before = Copy(stock.get());
  const double quarter = 90;
  const struct {
    double radial;
    const double* degrees;
    int clashes;
  } cases[] = {
      {4.5 + 2 * voxel, nullptr, 0}, {4.5 - 3 * voxel, nullptr, 1}, {2, nullptr, 1},
      {4.5 + 2 * voxel, &quarter, 0}, {4.5 - 3 * voxel, &quarter, 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(csfix::Turn(stock.get(), lathe.get(), holder.get(), -6, c.radial, 3, c.radial, c.degrees), ERR_OK);
    ListPtr list = Take(stock.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count, c.clashes) << "radial " << c.radial << (c.degrees ? " with a spindle angle" : " smooth");
    if (list->count == 1) {
      EXPECT_EQ(list->clashes[0].body, holder.get());
    }
  }
  EXPECT_TRUE(CsStockSameGrid(stock.get(), before.get()));
}

TEST(CsClashTest, TolerancesAndHandlesThatMakeNoSenseAreRefused) {
  csfix::StockPtr block = csfix::BoxStock(kBlock, 40);
  ASSERT_TRUE(block);
  for (double t : {-1e-9, -1.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(CsClashSetTolerance(block.get(), t), ERR_BAD_ARG);
  EXPECT_EQ(CsClashSetTolerance(nullptr, 0.1), ERR_BAD_ARG);
  EXPECT_EQ(CsBodySetCutting(nullptr, false), ERR_BAD_ARG);
  CsClashList_t* l = nullptr;
  EXPECT_EQ(CsClashListTake(nullptr, &l), ERR_BAD_ARG);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(CsClashListTake(block.get(), nullptr), ERR_BAD_ARG);
  CsClashListFree(nullptr);
  CsClashListFree(&l);
  // The refused tolerances left the default: a face half a voxel down is
  // not yet a clash.
  csfix::ToolPtr holder = csfix::ProfileTool(csfix::FlatProfile(2, 5));
  ASSERT_TRUE(holder);
  ASSERT_EQ(CsBodySetCutting(holder.get(), false), ERR_OK);
  const double z = kBlock.max[2] - 0.4 * CsStockVoxel(block.get());
  ASSERT_EQ(csfix::Move(block.get(), holder.get(), {5, 5, z}, {15, 5, z}), ERR_OK);
  ListPtr list = Take(block.get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count, 0);
}

// Signed distance from the block (negative inside).
double BlockDistance(const Box_t& b, double x, double y, double z) {
  const double d[3] = {std::max(b.min[0] - x, x - b.max[0]), std::max(b.min[1] - y, y - b.max[1]),
                       std::max(b.min[2] - z, z - b.max[2])};
  const double inside = std::max({d[0], d[1], d[2]});
  if (inside <= 0) return inside;
  return std::hypot(std::hypot(std::max(d[0], 0.0), std::max(d[1], 0.0)), std::max(d[2], 0.0));
}

// The deepest any point of a flat end (radius r, height h) reaches into the
// block over a linear move with the axis held, by brute force: its surface
// and the move both sampled at step.
double DeepestReach(const Box_t& b, double r, double h, const Vec3_t& a, const Vec3_t& e, const Vec3_t& w,
                    double step) {
  const Vec3_t ref = std::fabs(w.x) < 0.9 ? Vec3_t{1, 0, 0} : Vec3_t{0, 1, 0};
  const double rw = ref.x * w.x + ref.y * w.y + ref.z * w.z;
  Vec3_t u{ref.x - w.x * rw, ref.y - w.y * rw, ref.z - w.z * rw};
  const double ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  u = {u.x / ul, u.y / ul, u.z / ul};
  const Vec3_t v{w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
  std::vector<Vec3_t> body;  // (rho cos, rho sin, height) offsets in the tool's frame
  auto ring = [&](double rho, double hz) {
    const int n = std::max(1, static_cast<int>(std::ceil(2 * M_PI * rho / step)));
    for (int k = 0; k < n; ++k) body.push_back({rho * std::cos(2 * M_PI * k / n), rho * std::sin(2 * M_PI * k / n), hz});
  };
  for (double rho = 0; rho <= r + 1e-12; rho += std::min(step, r)) ring(rho, 0), ring(rho, h);
  for (double hz = 0; hz <= h + 1e-12; hz += step) ring(r, hz);
  const double len = std::sqrt((e.x - a.x) * (e.x - a.x) + (e.y - a.y) * (e.y - a.y) + (e.z - a.z) * (e.z - a.z));
  const int poses = 1 + static_cast<int>(std::ceil(len / step));
  double deepest = -HUGE_VAL;
  for (int k = 0; k < poses; ++k) {
    const double t = poses > 1 ? static_cast<double>(k) / (poses - 1) : 0;
    const Vec3_t tip{a.x + (e.x - a.x) * t, a.y + (e.y - a.y) * t, a.z + (e.z - a.z) * t};
    for (const Vec3_t& p : body) {
      const double x = tip.x + u.x * p.x + v.x * p.y + w.x * p.z;
      const double y = tip.y + u.y * p.x + v.y * p.y + w.y * p.z;
      const double z = tip.z + u.z * p.x + v.z * p.y + w.z * p.z;
      deepest = std::max(deepest, -BlockDistance(b, x, y, z));
    }
  }
  return deepest;
}

TEST(CsClashTest, TiltedHoldersPastABlockClashExactlyWhenBruteForceFindsThemDeeperThanTheTolerance) {
  const Box_t block{{0, 0, 0}, {10, 10, 5}};
  csfix::StockPtr stock = csfix::BoxStock(block, 50);
  ASSERT_TRUE(stock);
  const double voxel = CsStockVoxel(stock.get()), tol = voxel / 2;
  std::mt19937 rng(1921);
  std::uniform_real_distribution<double> unit(0, 1);
  const int cases = testsupport::JudgeCases(48);
  int judged = 0, clashing = 0;
  for (int c = 0; c < cases; ++c) {
    const double r = 0.5 + 1.5 * unit(rng), h = 2 + 3 * unit(rng);
    const double tilt = 0.7 * unit(rng), turn = 2 * M_PI * unit(rng);
    const Vec3_t w{std::sin(tilt) * std::cos(turn), std::sin(tilt) * std::sin(turn), std::cos(tilt)};
    // Starts over or beside the block, the tip near its top; moves of a few mm.
    const Vec3_t a{-3 + 16 * unit(rng), -3 + 16 * unit(rng), 4 + 3 * unit(rng)};
    const Vec3_t e{a.x - 3 + 6 * unit(rng), a.y - 3 + 6 * unit(rng), a.z - 2 + 2 * unit(rng)};
    const double deepest = DeepestReach(block, r, h, a, e, w, voxel / 2);
    if (std::fabs(deepest - tol) < voxel) continue;  // too near the tolerance to call
    csfix::ToolPtr flat = csfix::ProfileTool(csfix::FlatProfile(r, h));
    ASSERT_TRUE(flat);
    ASSERT_EQ(CsBodySetCutting(flat.get(), false), ERR_OK);
    const CsPose_t p0{a, w, 0}, p1{e, w, 0};
    ASSERT_EQ(CsCutLinear(stock.get(), flat.get(), &p0, &p1), ERR_OK);
    ListPtr list = Take(stock.get());
    ASSERT_TRUE(list);
    const int expected = deepest > tol ? 1 : 0;
    EXPECT_EQ(list->count, expected) << "case " << c << " deepest " << deepest;
    ++judged;
    clashing += expected;
  }
  // The generator gives both verdicts.
  EXPECT_GT(clashing, 0);
  EXPECT_GT(judged - clashing, 0);
}

}  // namespace
