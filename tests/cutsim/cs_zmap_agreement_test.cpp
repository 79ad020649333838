// 3-axis cuts against the Z-map's brute-force reference: the same random
// raster and contour moves cut into a block here and into a height grid by
// zmapref::Sweep; the top heights over every node agree within one voxel
// away from vertical walls. A node beside a step of the reference (a
// neighbour more than a voxel off) is judged against the reference's heights
// one voxel round it: a wall the voxels place within a voxel of the node may
// give any height between them. A grid session's columns over the same
// stock are judged the same way, with the flags that say where it was cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cutsim/CsGrid.h"
#include "cutsim/CsStock.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/zmap_reference.h"
#include "tools/Tool.h"

namespace {

constexpr double kX = 40, kY = 30, kTop = 10;
constexpr int32_t kCells = 200;  // voxel 0.2
constexpr double kNode = 0.5;

struct ToolCase {
  std::string name;
  double diameter, corner;
  int32_t kind;
  std::vector<CsSpan_t> profile;
};

std::vector<ToolCase> Tools() {
  return {{"Ball", 6, 3, TOOL_BALL, csfix::BallProfile(3, 25)},
          {"Flat", 5, 0, TOOL_FLAT, csfix::FlatProfile(2.5, 25)},
          {"BullNose", 6, 1, TOOL_CRAD, csfix::BullProfile(3, 1, 25)}};
}

// Rows along X at random depths, then a contour loop round a random
// rectangle: moves users' finishing and roughing jobs make.
std::vector<Vec3_t> Job(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> depth(kTop - 3, kTop - 0.3), jitter(-0.4, 0.4);
  std::vector<Vec3_t> path;
  const double y0 = 4 + jitter(rng) * 5;
  for (int row = 0; row < 5; ++row) {
    const double y = y0 + row * 2.3 + jitter(rng);
    const bool forward = row % 2 == 0;
    for (int k = 0; k <= 6; ++k) {
      const double x = 3 + 34.0 * (forward ? k : 6 - k) / 6;
      path.push_back({x, y, depth(rng)});
    }
  }
  const double cx = 20 + 4 * jitter(rng), cy = 20 + 2 * jitter(rng), hx = 8 + 3 * jitter(rng), hy = 4;
  const double z = depth(rng);
  for (const auto& c : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}, std::pair{-1, -1}}) {
    path.push_back({cx + c.first * hx, cy + c.second * hy, z});
  }
  return path;
}

TEST(CsZmapAgreement, TopHeightsMatchTheBruteForceZmapAwayFromWalls) {
  const int nx = static_cast<int>(kX / kNode) + 1, ny = static_cast<int>(kY / kNode) + 1;
  const int seeds = testsupport::JudgeCases(4, 1);
  for (const ToolCase& tc : Tools()) {
    MillSize size;
    size.diameter = tc.diameter;
    size.corner = tc.corner;
    size.kind = tc.kind;
    ::ToolPtr record(WrapMill(size));
    ASSERT_NE(record, nullptr);
    const zmapref::RefTool ref = zmapref::RefToolOf(record.get());
    csfix::ToolPtr tool = csfix::ProfileTool(tc.profile);
    ASSERT_NE(tool, nullptr);
    for (int seed = 1; seed <= seeds; ++seed) {
      SCOPED_TRACE(tc.name + " seed " + std::to_string(seed));
      csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {kX, kY, kTop}}, kCells);
      ASSERT_NE(stock, nullptr);
      const double voxel = CsStockVoxel(stock.get());
      std::vector<double> h(static_cast<size_t>(nx) * ny, kTop);
      const std::vector<Vec3_t> path = Job(static_cast<uint32_t>(seed));
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        ASSERT_EQ(csfix::Move(stock.get(), tool.get(), path[i], path[i + 1]), ERR_OK);
        zmapref::Sweep(ref, path[i], path[i + 1], 0, 0, kNode, nx, ny, &h);
      }
      const std::vector<uint8_t> wall = zmapref::BesideWall(h, nx, ny, voxel);
      auto refAt = [&](double x, double y) {
        double z = kTop;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
          // A move whose least reach over the point is not below z leaves it.
          if (z <= zmapref::LowestBound(ref, path[i], path[i + 1], x, y)) continue;
          z = std::min(z, zmapref::LowestOver(ref, path[i], path[i + 1], kNode, x, y));
        }
        return z;
      };
      int compared = 0, off = 0;
      double worst = 0;
      // The block's own sides are walls too: its border nodes are left out.
      for (int i = 1; i + 1 < nx; ++i) {
        for (int j = 1; j + 1 < ny; ++j) {
          const size_t n = static_cast<size_t>(i) * ny + j;
          double z = 0;
          ASSERT_EQ(CsStockTopHeight(stock.get(), i * kNode, j * kNode, &z), ERR_OK);
          ++compared;
          double e = std::fabs(z - h[n]);
          if (wall[n]) {
            double lo = h[n], hi = h[n];
            for (int di = -1; di <= 1; ++di) {
              for (int dj = -1; dj <= 1; ++dj) {
                const double r = refAt(i * kNode + di * voxel, j * kNode + dj * voxel);
                lo = std::min(lo, r), hi = std::max(hi, r);
              }
            }
            e = z < lo ? lo - z : z > hi ? z - hi : 0;
          }
          worst = std::max(worst, e);
          if (e > voxel) ++off;
        }
      }
      EXPECT_GT(compared, (nx - 2) * (ny - 2) - 1);
      EXPECT_EQ(off, 0) << "worst " << worst << " voxel " << voxel;

      // The same stock read as a grid session's columns: each sample lies at
      // its cell's centre (not on the reference's nodes), so it is judged
      // against the reference's exact lowest point over it, or where that
      // differs by more than a voxel (beside a wall), against the reference
      // a voxel round it. The flag must say cut where the reference went
      // down by more than two voxels, and not cut where no tool came within
      // the level set's band of the sample: a cut changes the distances of
      // the voxels round it, so it marks up to the band's width beyond the
      // cut surface.
      CsGridDefinition_t def{};
      ASSERT_EQ(CsGridDefinition(stock.get(), 48, &def), ERR_OK);
      ASSERT_GT(def.nx, 1);
      ASSERT_GT(def.ny, 1);
      std::vector<double> column(static_cast<size_t>(def.ny));
      std::vector<uint8_t> flags(static_cast<size_t>(def.ny));
      int gridOff = 0, flagOff = 0, samples = 0;
      double gridWorst = 0;
      std::string flagFirst;
      const double reach = tc.diameter / 2 + (kCsHalfBand + 1) * voxel;
      auto farFromEveryMove = [&](double x, double y) {
        for (size_t k = 0; k + 1 < path.size(); ++k) {
          const Vec3_t& a = path[k];
          const Vec3_t& b = path[k + 1];
          const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
          const double u = len2 > 0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / len2, 0.0, 1.0) : 0.0;
          if (std::hypot(a.x + u * ex - x, a.y + u * ey - y) <= reach) return false;
        }
        return true;
      };
      for (int32_t i = 0; i < def.nx; ++i) {
        ASSERT_EQ(CsGridQuery(stock.get(), &def, i, column.data(), flags.data()), ERR_OK);
        for (int32_t j = 0; j < def.ny; ++j) {
          const double x = def.x0 + i * def.dx, y = def.y0 + j * def.dy;
          // The block's sides are walls: samples within a voxel of them are left out.
          if (x < voxel || y < voxel || x > kX - voxel || y > kY - voxel) continue;
          ++samples;
          const double z = column[static_cast<size_t>(j)];
          const double exact = refAt(x, y);
          double e = std::fabs(z - exact);
          if (e > voxel) {
            double lo = exact, hi = exact;
            for (int di = -1; di <= 1; ++di) {
              for (int dj = -1; dj <= 1; ++dj) {
                const double r = refAt(x + di * voxel, y + dj * voxel);
                lo = std::min(lo, r), hi = std::max(hi, r);
              }
            }
            e = z < lo ? lo - z : z > hi ? z - hi : 0;
          }
          gridWorst = std::max(gridWorst, e);
          if (e > voxel) ++gridOff;
          const uint8_t flag = flags[static_cast<size_t>(j)];
          if ((exact < kTop - 2 * voxel && flag != 1) || (flag != 0 && farFromEveryMove(x, y))) {
            if (flagOff++ == 0) {
              flagFirst = "at (" + std::to_string(x) + ", " + std::to_string(y) + "): flag " + std::to_string(flag) +
                          ", reference " + std::to_string(exact) + ", grid height " + std::to_string(z);
            }
          }
        }
      }
      EXPECT_GT(samples, def.nx * def.ny / 2);
      EXPECT_EQ(gridOff, 0) << "worst " << gridWorst << " voxel " << voxel;
      EXPECT_EQ(flagOff, 0) << flagFirst;
    }
  }
}

}  // namespace
