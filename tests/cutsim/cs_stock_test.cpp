// Stocks: the box, height-grid and soup builds against the solids they
// describe, copies, moves, the thread count's indifference, and the refusal
// of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cutsim/internal/CsCheck.h"
#include "cutsim/internal/CsStore.h"
#include "tests/support/cs_fixtures.h"

namespace {

using csfix::StockPtr;
using csfix::Volume;

// The 12 triangles of a box, outward.
std::vector<Vec3_t> BoxSoup(const Box_t& b) {
  const double x0 = b.min[0], y0 = b.min[1], z0 = b.min[2], x1 = b.max[0], y1 = b.max[1], z1 = b.max[2];
  // Corners 0 to 3 run counter-clockwise round the bottom seen from above, and corner k + 4 lies
  // straight above corner k.
  const Vec3_t p[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                       {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  // Two triangles a face, in the order bottom, top, low y, high x, high y, low x. The open-soup
  // test drops faces by their place in this order, so keep the bottom and the top as the first two
  // pairs.
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<Vec3_t> out;
  for (const auto& t : f) out.insert(out.end(), {p[t[0]], p[t[1]], p[t[2]]});
  return out;
}

// Surface area of the box. Times the voxel size it gives the volume of a layer one voxel thick
// over the faces, which the volume checks take as their tolerance; for kBlock it is 2 * (80 + 24 +
// 30) = 268.
double BoxArea(const Box_t& b) {
  const double dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
  return 2 * (dx * dy + dy * dz + dz * dx);
}

// Builds a stock from three points a triangle and hands the raw result to a StockPtr, so a refused
// soup comes back as null. A caller that expects a refusal passes rc to learn which error it was.
StockPtr SoupStock(const std::vector<Vec3_t>& soup, int32_t cells, ErrorKind* rc = nullptr) {
  CsStock_t* s = nullptr;
  const ErrorKind r = CsStockFromSoup(soup.data(), static_cast<int32_t>(soup.size() / 3), cells, &s);
  if (rc != nullptr) *rc = r;
  return StockPtr(s);
}

// 10 x 8 x 3, hence the volume of 240 in the tests below; no side starts at the same coordinate as
// another, and x spans the origin.
const Box_t kBlock{{-5, 2, 0}, {5, 10, 3}};

TEST(CsStock, BoxAndClosedSoupHoldTheBoxWithinAVoxelLayer) {
  const double exact = 10 * 8 * 3;
  StockPtr box = csfix::BoxStock(kBlock, 100);
  ASSERT_NE(box, nullptr);
  const double layer = CsStockVoxel(box.get()) * BoxArea(kBlock);
  EXPECT_NEAR(Volume(box.get()), exact, layer);
  StockPtr soup = SoupStock(BoxSoup(kBlock), 100);
  ASSERT_NE(soup, nullptr);
  EXPECT_NEAR(Volume(soup.get()), exact, layer);
}

TEST(CsStock, OpenSoupClosesOverItsPlanarHoles) {
  // Without its top, and without its bottom as well: each hole is one loop.
  for (size_t dropped : {size_t{1}, size_t{2}}) {
    SCOPED_TRACE(dropped);
    std::vector<Vec3_t> soup = BoxSoup(kBlock);
    // The top goes first: erasing the bottom before it would move the top's six points down to
    // index 0 and this range would then hit a side. With both gone, the eight side triangles
    // remain.
    soup.erase(soup.begin() + 6, soup.begin() + 12);  // the top
    if (dropped == 2) soup.erase(soup.begin(), soup.begin() + 6);  // the bottom
    StockPtr s = SoupStock(soup, 100);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(Volume(s.get()), 240, CsStockVoxel(s.get()) * BoxArea(kBlock));
  }
}

TEST(CsStock, InsideOutAndOverlappingSoupsGiveTheSolidTheyBound) {
  std::vector<Vec3_t> flipped = BoxSoup(kBlock);
  // Swapping two corners of a triangle reverses its winding, so every face now points inward. The
  // expected volume stays +240: neither a negative volume nor an empty stock will do.
  for (size_t i = 0; i < flipped.size(); i += 3) std::swap(flipped[i + 1], flipped[i + 2]);
  StockPtr s = SoupStock(flipped, 100);
  ASSERT_NE(s, nullptr);
  EXPECT_NEAR(Volume(s.get()), 240, CsStockVoxel(s.get()) * BoxArea(kBlock));
  // Two boxes crossing each other: their union.
  std::vector<Vec3_t> both = BoxSoup(kBlock);
  const std::vector<Vec3_t> second = BoxSoup(Box_t{{0, 6, 1}, {8, 12, 5}});
  both.insert(both.end(), second.begin(), second.end());
  StockPtr u = SoupStock(both, 100);
  ASSERT_NE(u, nullptr);
  // The boxes share x 0 to 5, y 6 to 10 and z 1 to 3, which is 40, so the union is 240 + 192 - 40
  // = 392.
  const double inter = 5 * 4 * 2, uni = 240 + 8 * 6 * 4 - inter;
  // The areas of both boxes, 268 + 208, are at least the area of their union, so the layer is wide
  // enough without working out the exact outline.
  EXPECT_NEAR(Volume(u.get()), uni, CsStockVoxel(u.get()) * (BoxArea(kBlock) + 2 * (48 + 24 + 32)));
}

// Boxes and soups voxelised across the blocks of the grid's upper nodes
// (128 voxels a side under nodes of 2,048 and 4,096) and across the index
// origin: every point well inside reads minus the band, whether a leaf or a
// tile of any level holds it, and every point well outside plus the band.
TEST(CsStock, LevelSetsAcrossNodeBlocksHoldTheirInsideAndOutside) {
  // In each case cells equals the box's longest side, which makes the voxel exactly 1 and lets box
  // coordinates be read as voxel counts.
  struct Case {
    Box_t box;
    int32_t cells;  // voxel 1 for each; the small ones voxelised as soups too
  };
  const Case cases[] = {
      {{{-5, -5, -5}, {135, 135, 135}}, 140},        // an inside tile of 128, eight upper nodes
      {{{-100, -1, -1}, {4200, 1, 1}}, 4300},       // past 2,048 and 4,096 along x
      {{{2018, 2018, 4066}, {2078, 2078, 4126}}, 60},  // at a 2,048 and a 4,096 corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box.max[0]);
    // Only the 60-cell case runs a second pass, as a soup.
    for (int pass = 0; pass < (c.cells < 100 ? 2 : 1); ++pass) {
      const bool soup = pass == 1;
      SCOPED_TRACE(soup);
      StockPtr stock = soup ? SoupStock(BoxSoup(c.box), c.cells) : csfix::BoxStock(c.box, c.cells);
      ASSERT_NE(stock, nullptr);
      const double voxel = CsStockVoxel(stock.get());
      ASSERT_EQ(voxel, 1.0);
      const double band = kCsHalfBand * voxel;
      const double dx = c.box.max[0] - c.box.min[0], dy = c.box.max[1] - c.box.min[1],
                   dz = c.box.max[2] - c.box.min[2];
      // Points on a lattice through the box and a margin around it.
      for (int i = -2; i <= 12; ++i)
        for (int j = -2; j <= 12; ++j)
          for (int k = -2; k <= 12; ++k) {
            // Steps are tenths of each side, from two tenths before the box to two tenths past it:
            // along x the first case goes from -33 to 163 in steps of 14.
            const double p[3] = {c.box.min[0] + dx * i / 10, c.box.min[1] + dy * j / 10,
                                 c.box.min[2] + dz * k / 10};
            double outside = -HUGE_VAL;  // signed distance from the box, negative inside
            double gap = 0;
            for (int a = 0; a < 3; ++a) {
              // Positive when p lies beyond either face of this axis, otherwise minus the depth
              // below the nearer one.
              const double d = std::max(c.box.min[a] - p[a], p[a] - c.box.max[a]);
              outside = std::max(outside, d);
              gap += d > 0 ? d * d : 0;
            }
            // Outside, the distance combines the gaps of all axes, so a point 28 off in each of
            // three axes is about 48.5 away. Inside, the largest of the negative values is the
            // nearest face.
            const double dist = outside > 0 ? std::sqrt(gap) : outside;
            // Close to the surface the samples hold real distances rather than the clamped band
            // value, so these points are left out. In the long bar, nowhere deeper than 1, that
            // leaves just the points beyond its ends in x.
            if (std::fabs(dist) < band + 2 * voxel) continue;
            const double v = CsStockSample(stock.get(), p[0], p[1], p[2]);
            EXPECT_NEAR(v, dist < 0 ? -band : band, 1e-5) << p[0] << " " << p[1] << " " << p[2];
          }
    }
  }
}

TEST(CsStock, HeightGridTopHeightsEqualItsHeightsWithinAVoxel) {
  // x from 0 to 20 and y from -4 to 11 over a floor at 1, with 41 x 31 nodes, so the nodes are 0.5
  // apart both ways.
  CsHeights_t g{0, 20, -4, 11, 1, 41, 31, nullptr};
  std::vector<double> h(static_cast<size_t>(g.nx) * g.ny);
  for (int i = 0; i < g.nx; ++i) {
    for (int j = 0; j < g.ny; ++j) {
      const double x = 20.0 * i / (g.nx - 1), y = -4 + 15.0 * j / (g.ny - 1);
      // Nodes of equal x lie together, y running fastest. The lowest possible height is 4 - 1.5 =
      // 2.5, well above the floor, and the 0.8 step rises between the nodes at x = 12 and 12.5.
      h[static_cast<size_t>(i) * g.ny + j] = 4 + 1.5 * std::sin(x / 3) * std::cos(y / 4) + (x > 12 ? 0.8 : 0);
    }
  }
  g.heights = h.data();
  CsStock_t* raw = nullptr;
  ASSERT_EQ(CsStockFromHeights(&g, 200, &raw), ERR_OK);
  StockPtr s(raw);
  const double voxel = CsStockVoxel(s.get());
  // The border nodes are left out because a vertical ray there runs along the stock's side wall.
  for (int i = 1; i + 1 < g.nx; ++i) {
    for (int j = 1; j + 1 < g.ny; ++j) {
      double z = 0;
      ASSERT_EQ(CsStockTopHeight(s.get(), 20.0 * i / (g.nx - 1), -4 + 15.0 * j / (g.ny - 1), &z), ERR_OK);
      EXPECT_NEAR(z, h[static_cast<size_t>(i) * g.ny + j], voxel) << i << " " << j;
    }
  }
  // Beside the stock the ray meets nothing: the floor.
  double z = 0;
  ASSERT_EQ(CsStockTopHeight(s.get(), 40, 40, &z), ERR_OK);
  EXPECT_EQ(z, 1);
}

TEST(CsStock, CopyIsIndependentAndTranslateIsExact) {
  StockPtr a = csfix::BoxStock(kBlock, 80);
  ASSERT_NE(a, nullptr);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(1.5, 10));
  ASSERT_EQ(csfix::Move(a.get(), ball.get(), {-3, 6, 2}, {3, 7, 2.5}), ERR_OK);
  CsStock_t* raw = nullptr;
  ASSERT_EQ(CsStockCopy(a.get(), &raw), ERR_OK);
  StockPtr b(raw);
  ASSERT_EQ(CsStockCopy(a.get(), &raw), ERR_OK);
  // Taken before b is cut, so it can later show that a's voxels, and not only its volume, stayed
  // as they were.
  StockPtr keep(raw);
  EXPECT_TRUE(CsStockSameGrid(a.get(), b.get()));
  const double before = Volume(a.get());
  ASSERT_EQ(csfix::Move(b.get(), ball.get(), {0, 3, 1}, {0, 9, 1}), ERR_OK);
  EXPECT_LT(Volume(b.get()), before - 1);
  // Exact equality is meant: a cut in b that reached voxels shared with a would show here.
  EXPECT_EQ(Volume(a.get()), before);
  EXPECT_TRUE(CsStockSameGrid(a.get(), keep.get()));
  EXPECT_FALSE(CsStockSameGrid(a.get(), b.get()));

  const Vec3_t shift{1.25, -0.5, 0.75};
  ASSERT_EQ(CsStockTranslate(keep.get(), &shift), ERR_OK);
  EXPECT_NEAR(Volume(keep.get()), before, 1e-9 * before);
  for (double x = -4; x <= 4; x += 0.7) {
    for (double y = 3; y <= 9; y += 0.9) {
      double z0 = 0, z1 = 0;
      ASSERT_EQ(CsStockTopHeight(a.get(), x, y, &z0), ERR_OK);
      ASSERT_EQ(CsStockTopHeight(keep.get(), x + shift.x, y + shift.y, &z1), ERR_OK);
      // A bound far below the voxel size, so a translation that resampled the grid would not pass.
      EXPECT_NEAR(z1, z0 + shift.z, 1e-9) << x << " " << y;
    }
  }
}

TEST(CsStock, GridsAreBitwiseEqualForOneAndFourThreads) {
  csfix::ToolPtr tool = csfix::ProfileTool(csfix::BullProfile(2, 0.5, 10));
  StockPtr run[2];
  const int32_t threads[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    // Set before the stock is built, so that the build as well as the cuts run under this count.
    ASSERT_EQ(CsSetThreadCount(threads[k]), ERR_OK);
    run[k] = csfix::BoxStock(kBlock, 80);
    ASSERT_NE(run[k], nullptr);
    for (int m = 0; m < 8; ++m) {
      const double y = 3 + 0.8 * m;
      // Passes 0.8 apart with a tool of radius 2 overlap, so later moves recut voxels that earlier
      // ones have written.
      ASSERT_EQ(csfix::Move(run[k].get(), tool.get(), {-6, y, 2.2 - 0.05 * m}, {6, y + 0.3, 2.0}), ERR_OK);
    }
  }
  ASSERT_EQ(CsSetThreadCount(0), ERR_OK);
  // Two empty grids would also compare equal, so the comparison counts only if there are active
  // voxels.
  EXPECT_GT(CsStockActiveVoxels(run[0].get()), 0);
  EXPECT_TRUE(CsStockSameGrid(run[0].get(), run[1].get()));
}

TEST(CsStock, BadInputIsRefusedWithAClearCode) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct SoupCase {
    std::string name;
    std::vector<Vec3_t> soup;
    int32_t cells;
    ErrorKind rc;
  };
  std::vector<Vec3_t> withNan = BoxSoup(kBlock), withInf = BoxSoup(kBlock), huge = BoxSoup(kBlock);
  withNan[4].y = nan;
  withInf[7].z = inf;
  // Finite, so a check for NaN and infinity alone would let it through; the range has to be
  // checked too.
  huge[2].x = 1e300;
  const std::vector<SoupCase> soups = {
      {"Empty", {}, 100, ERR_BAD_ARG},
      {"Degenerate", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {3, 3, 3}, {1, 1, 1}}, 100, ERR_BAD_ARG},
      {"OneFlatTriangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 100, ERR_BAD_ARG},
      {"NaN", withNan, 100, ERR_BAD_ARG},
      {"Infinite", withInf, 100, ERR_BAD_ARG},
      {"Huge", huge, 100, ERR_BAD_ARG},
      {"NoCells", BoxSoup(kBlock), 0, ERR_BAD_ARG},
      {"BeyondTheVoxelCap", BoxSoup(kBlock), 100000, ERR_NO_MEMORY},
  };
  for (const SoupCase& c : soups) {
    SCOPED_TRACE(c.name);
    ErrorKind rc = ERR_OK;
    StockPtr s = SoupStock(c.soup, c.cells, &rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(s, nullptr);
  }
  CsStock_t* out = nullptr;
  const Box_t flat{{0, 0, 1}, {5, 5, 1}}, wild{{0, 0, 0}, {nan, 5, 5}}, far{{0, 0, 0}, {1e300, 1, 1}};
  EXPECT_EQ(CsStockFromBox(&flat, 100, &out), ERR_BAD_ARG);
  EXPECT_EQ(CsStockFromBox(&wild, 100, &out), ERR_BAD_ARG);
  EXPECT_EQ(CsStockFromBox(&far, 100, &out), ERR_BAD_ARG);
  // The count still fits an int32_t and the box is valid, so the refusal is for the size of the
  // grid and not for a bad argument.
  EXPECT_EQ(CsStockFromBox(&kBlock, 2000000000, &out), ERR_NO_MEMORY);
  EXPECT_EQ(CsStockFromBox(nullptr, 100, &out), ERR_BAD_ARG);
  // A tiny stock far out: its voxel indices would leave int's range.
  const Box_t speck{{9e5, 9e5, 0}, {9e5 + 1e-3, 9e5 + 1e-3, 1e-3}};
  // The voxel would be 1e-3 / 1000 = 1e-6, and 9e5 / 1e-6 = 9e11 is far past the 2.1e9 an int can
  // hold.
  EXPECT_EQ(CsStockFromBox(&speck, 1000, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  std::vector<double> h(9, 2);
  // g and the copies made from it point at h itself, so a change to h[4], the middle node, reaches
  // all of them. It is set back to 2 before sunk is tried, leaving the raised floor as the one
  // reason to refuse.
  CsHeights_t g{0, 1, 0, 1, 0, 3, 3, h.data()};
  CsHeights_t few = g;
  few.nx = 1;
  EXPECT_EQ(CsStockFromHeights(&few, 100, &out), ERR_BAD_ARG);
  h[4] = nan;
  EXPECT_EQ(CsStockFromHeights(&g, 100, &out), ERR_BAD_ARG);
  h[4] = 2;
  CsHeights_t sunk = g;
  sunk.floorZ = 5;  // every height at the floor: no solid
  EXPECT_EQ(CsStockFromHeights(&sunk, 100, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CsSetThreadCount(-1), ERR_BAD_ARG);
  const Vec3_t bad{nan, 0, 0};
  StockPtr s = csfix::BoxStock(kBlock, 50);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CsStockTranslate(s.get(), &bad), ERR_BAD_ARG);
  double z = 0;
  EXPECT_EQ(CsStockTopHeight(s.get(), nan, 0, &z), ERR_BAD_ARG);
}

}  // namespace
