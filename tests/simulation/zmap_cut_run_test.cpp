// The Z-map cutter's runs of cells against the cell update: every cell a
// level move or a stamp clearly reaches ends as ZmapLowerCell leaves it with
// the height table's height (cells below the tip passed over), every cell it
// clearly does not reach is left alone. Cell heights sit on the touch band's
// edges (1e-6 either side of the tip, one float step either way, and
// exactly 1e-6 above it), on the tip itself, well above and below it, and
// NaN; moves run along x, along y, on
// diagonals, at general angles and within 1e-15 of an axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "simulation/ZmapCut.h"
#include "tests/support/gbuff_grid.h"
#include "tests/support/tool_fixtures.h"
#include "tools/DTool.h"
#include "tools/Tool.h"

namespace {

struct ZrToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using ZrToolPtr = std::unique_ptr<Tool_t, ZrToolDeleter>;
struct ZrCutterDeleter {
  void operator()(ZmapCutter_t* k) const { ZmapCutterFree(&k); }
};
using ZrCutterPtr = std::unique_ptr<ZmapCutter_t, ZrCutterDeleter>;

ZrToolPtr ZrMill(int32_t kind, double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = kind == TOOL_BALL ? radius : 0;
  s.kind = kind;
  s.flute = std::max(20.0, 4 * radius);
  s.total = 3 * s.flute;
  return ZrToolPtr(WrapMill(s));
}

ZrToolPtr ZrTap(double radius) {
  DrillSize s;
  s.diameter = 2 * radius;
  s.pitch = 1;
  DTool_t* d = nullptr;
  if (CreateDrill(s, &d) != ERR_OK) return nullptr;
  d->kind = TOOL_TAP;
  Tool_t* t = nullptr;
  if (ToolCreate(TOOL_FAMILY_DRILL, d, 0, 0, &t) != ERR_OK) {
    DToolFree(&d);
    return nullptr;
  }
  return ZrToolPtr(t);
}

// Heights around the tip height z: on the band's edges and one float step
// either side, on z, well above and below, and NaN.
std::vector<float> ZrPalette(double z) {
  std::vector<float> p;
  for (double v : {z, z - 1e-6, z + 1e-6}) {
    const float f = static_cast<float>(v);
    p.push_back(f);
    p.push_back(std::nextafter(f, 0.0f));
    p.push_back(std::nextafter(f, 1e30f));
  }
  p.push_back(static_cast<float>(z + 0.5));
  p.push_back(static_cast<float>(z - 0.5));
  p.push_back(static_cast<float>(z + 3));
  p.push_back(std::numeric_limits<float>::quiet_NaN());
  return p;
}

gbufftest::GridPtr ZrGrid(int32_t nx, int32_t ny, double c, std::mt19937& rng, const std::vector<float>& palette) {
  std::uniform_int_distribution<size_t> pick(0, palette.size() - 1);
  gbufftest::GridPtr g = gbufftest::MakeGrid(nx, ny, c, 0, 0.01, [](int32_t, int32_t) { return 0.0; });
  if (!g || g->heights == nullptr) return g;
  std::uniform_int_distribution<int32_t> bits(0, 0x7fffffff);
  for (int64_t i = 0; i < static_cast<int64_t>(nx) * ny; ++i) {
    g->heights[i] = palette[pick(rng)];
    g->cellFlags[i] = bits(rng);
  }
  g->zMin = -100;
  g->zMax = 100;
  return g;
}

gbufftest::GridPtr ZrCopy(const Gbuff_t* g) {
  gbufftest::GridPtr c = gbufftest::MakeGrid(g->nx, g->ny, g->dx, 0, 0.01, [](int32_t, int32_t) { return 0.0; });
  const size_t n = static_cast<size_t>(g->nx) * g->ny;
  std::memcpy(c->heights, g->heights, n * sizeof(float));
  std::memcpy(c->cellFlags, g->cellFlags, n * sizeof(int32_t));
  c->zMin = g->zMin;
  c->zMax = g->zMax;
  return c;
}

// How clearly a point lies inside (1), outside (-1) or on the edge (0) of
// a region given as a signed margin (positive inside).
int ZrSide(double margin) { return margin > 1e-9 ? 1 : (margin < -1e-9 ? -1 : 0); }

// Compares the cutter's grid with the expected one cell by cell where the
// cell's reach is clear; reach(ix, iy) gives 1, -1 or 0.
template <typename Reach>
int ZrCompare(const Gbuff_t* got, const Gbuff_t* want, const Gbuff_t* before, Reach reach) {
  int compared = 0;
  for (int32_t ix = 0; ix < got->nx; ++ix) {
    for (int32_t iy = 0; iy < got->ny; ++iy) {
      const int r = reach(ix, iy);
      if (r == 0) continue;
      const size_t i = static_cast<size_t>(ix) * got->ny + iy;
      const Gbuff_t* expect = r > 0 ? want : before;
      const bool sameHeight = std::memcmp(&got->heights[i], &expect->heights[i], sizeof(float)) == 0;
      EXPECT_TRUE(sameHeight) << "cell " << ix << " " << iy << ": " << got->heights[i] << " want " << expect->heights[i]
                              << " (was " << before->heights[i] << ", reached " << r << ")";
      EXPECT_EQ(got->cellFlags[i], expect->cellFlags[i]) << "cell " << ix << " " << iy << " reached " << r;
      ++compared;
      if (!sameHeight || got->cellFlags[i] != expect->cellFlags[i]) return compared;
    }
  }
  return compared;
}

TEST(ZmapCutRuns, LevelMovesUpdateEachReachedCellAsTheCellUpdate) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> unit(0, 1);
  const double c = 0.25;
  const int32_t nx = 48, ny = 40;
  struct Dir {
    double dx, dy;
  };
  // Along x and y both ways, exact diagonals, general angles, and within
  // 1e-15 of the x axis.
  const Dir dirs[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {1, 0.37}, {0.41, -1}, {1, 1e-15}};
  for (int tool = 0; tool < 2; ++tool) {
    for (double radius : {0.1, 0.6, 2.3}) {
      ZrToolPtr t = tool == 0 ? ZrMill(TOOL_FLAT, radius) : ZrTap(radius);
      ASSERT_TRUE(t);
      for (const Dir& d : dirs) {
        for (int32_t kind : {1, 5}) {
          // A tip height at random, one a float holds exactly (cells on the
          // tip), and -1e-6, where a cell at 0 lies exactly 1e-6 above it.
          const double zs[] = {5.3 + unit(rng), 5.5, -1e-6};
          const double z = zs[(kind + static_cast<int>(&d - dirs)) % 3];
          const std::vector<float> palette = ZrPalette(z);
          gbufftest::GridPtr g = ZrGrid(nx, ny, c, rng, palette);
          ASSERT_TRUE(g && g->heights != nullptr);
          gbufftest::GridPtr before = ZrCopy(g.get());
          gbufftest::GridPtr want = ZrCopy(g.get());
          // From a grid node or off the nodes, 2 to 9 mm long.
          const bool onNode = unit(rng) < 0.5;
          double ax = 2 + unit(rng) * 8, ay = 2 + unit(rng) * 6;
          if (onNode) ax = std::round(ax / c) * c, ay = std::round(ay / c) * c;
          const double len = 2 + unit(rng) * 7;
          const double dl = std::hypot(d.dx, d.dy);
          const Vec3_t a{ax, ay, z}, b{ax + d.dx / dl * len, ay + d.dy / dl * len, z};
          ZrCutterPtr k;
          {
            ZmapCutter_t* raw = nullptr;
            ASSERT_EQ(ZmapCutterCreate(&raw), ERR_OK);
            k.reset(raw);
          }
          ASSERT_EQ(ZmapCutterSetTool(k.get(), t.get(), kind), ERR_OK);
          ASSERT_EQ(ZmapCutterMove(k.get(), g.get(), &a, &b), ERR_OK);
          // The expected grid: the cell update at z on every reached cell
          // not lying below the tip.
          ZmapCutSetTool(t.get(), kind);
          const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
          auto reach = [&](int32_t ix, int32_t iy) {
            const double x = ix * c, y = iy * c;
            const double tt = ((x - a.x) * ex + (y - a.y) * ey) / l2;
            const double dist = std::fabs((x - a.x) * ey - (y - a.y) * ex) / std::sqrt(l2);
            const int strip = std::min({ZrSide(radius - dist), ZrSide(tt), ZrSide(1 - tt)});
            const int disc = ZrSide(radius - std::hypot(x - b.x, y - b.y));
            return std::max(strip, disc);
          };
          for (int32_t ix = 0; ix < nx; ++ix) {
            for (int32_t iy = 0; iy < ny; ++iy) {
              const float cur = want->heights[static_cast<size_t>(ix) * ny + iy];
              if (reach(ix, iy) > 0 && !(static_cast<double>(cur) < z)) ZmapLowerCell(want.get(), ix, iy, z);
            }
          }
          const int compared = ZrCompare(g.get(), want.get(), before.get(), reach);
          EXPECT_GT(compared, nx * ny / 2);
          if (HasFailure()) {
            ADD_FAILURE() << "tool " << tool << " radius " << radius << " direction " << d.dx << " " << d.dy << " kind "
                          << kind << " from " << a.x << " " << a.y << " to " << b.x << " " << b.y;
            return;
          }
        }
      }
    }
  }
  ZmapCutSetTool(nullptr, 1);
  ZmapCutReset();
}

TEST(ZmapCutRuns, BallStampIsTheHeightTableThroughTheCellUpdate) {
  std::mt19937 rng(1512);
  std::uniform_real_distribution<double> unit(0, 1);
  const double c = 0.25;
  const int32_t n = 44;
  for (double radius : {0.2, 1.3, 4.1}) {
    ZrToolPtr t = ZrMill(TOOL_BALL, radius);
    ASSERT_TRUE(t);
    for (int round = 0; round < 12; ++round) {
      const Vec3_t tip{3 + unit(rng) * 5, 3 + unit(rng) * 5, 5 + unit(rng)};
      // Heights from below the tip to above the ball's equator.
      gbufftest::GridPtr g = gbufftest::MakeGrid(
          n, n, c, 0, 0.01, [&](int32_t, int32_t) { return tip.z - 0.3 + unit(rng) * (radius + 0.6); });
      ASSERT_TRUE(g && g->heights != nullptr);
      g->zMin = -100;
      g->zMax = 100;
      gbufftest::GridPtr before = ZrCopy(g.get());
      gbufftest::GridPtr want = ZrCopy(g.get());
      ZrCutterPtr k;
      {
        ZmapCutter_t* raw = nullptr;
        ASSERT_EQ(ZmapCutterCreate(&raw), ERR_OK);
        k.reset(raw);
      }
      const int32_t kind = round % 2 == 0 ? 1 : 5;
      ASSERT_EQ(ZmapCutterSetTool(k.get(), t.get(), kind), ERR_OK);
      ASSERT_EQ(ZmapCutterStamp(k.get(), g.get(), &tip), ERR_OK);
      ZmapCutSetTool(t.get(), kind);
      auto reach = [&](int32_t ix, int32_t iy) { return ZrSide(radius - std::hypot(ix * c - tip.x, iy * c - tip.y)); };
      for (int32_t ix = 0; ix < n; ++ix) {
        for (int32_t iy = 0; iy < n; ++iy) {
          const float cur = want->heights[static_cast<size_t>(ix) * n + iy];
          if (reach(ix, iy) <= 0 || static_cast<double>(cur) < tip.z) continue;
          const double x = ix * c, y = iy * c;
          const double s = (x - tip.x) * (x - tip.x) + (y - tip.y) * (y - tip.y);
          const double arg = radius * radius - s;
          ZmapLowerCell(want.get(), ix, iy, arg > 1e-6 ? tip.z + radius - std::sqrt(arg) : tip.z + radius);
        }
      }
      ZrCompare(g.get(), want.get(), before.get(), reach);
      if (HasFailure()) {
        ADD_FAILURE() << "radius " << radius << " tip " << tip.x << " " << tip.y << " " << tip.z;
        return;
      }
    }
  }
  ZmapCutSetTool(nullptr, 1);
  ZmapCutReset();
}

}  // namespace
