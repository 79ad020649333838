// The roughing part of the Z-level tests (a filleted boss and two plateaus
// on a 60 x 40 plate, in a box stock) machined with a flat tool of radius 4,
// allowance 0.5, step-down 2: each operation's document written as CL text,
// posted with the LinuxCNC example definition, run through LinuxCNC's
// interpreter, and the interpreted moves (arcs at a tenth of the cell) swept
// in program order through a Z-map of the stock by the brute-force cutter of
// tests/support/zmap_reference.h. The verdict (tests/support/zmap_verdict.h)
// measures the stock against the part grown by the allowance (the tip
// heights of a ball of radius allowance, plus the allowance): no gouge deeper
// than the tolerance; over the plateaus and the boss top, cleared at their
// own heights, no stock above the tolerance; with Horizontal Roughing first,
// nowhere more than a step-down over what the tool can reach. No rapid move
// may remove material, and every feed move stays inside the stock box grown
// by the tool radius.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "simulation/CutSimSession.h"
#include "strategies/Path3AxisClearFlats.h"
#include "strategies/Path3AxisHorizontalRoughing.h"
#include "tests/support/cls_writer.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/zlevel_rough_part.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"

namespace {

constexpr double kZrpTol = 0.01;
constexpr double kZrpRadius = 4.0;
constexpr double kZrpAllowance = 0.5;
constexpr double kZrpStepDown = 2.0;
constexpr double kZrpStep = 3.0;
constexpr double kZrpCell = 0.5;
constexpr double kZrpChord = kZrpCell / 10;
// The example definition writes four decimals.
constexpr double kZrpDecimal = 1e-4;
// A move removes material when it lowers a node by more than this.
constexpr double kZrpRemoves = 1e-6;

struct ZrpScene : zlevelpart::ZlevelScene {
  explicit ZrpScene(int32_t pattern) : ZlevelScene(kZrpRadius, kZrpTol, kZrpAllowance, kZrpStepDown, kZrpStep) {
    global.machineControl = pattern;
    // Lines with their boundary pass: lines alone end short of a slanted
    // wall between them, and what they leave there no lower level reaches.
    global.lineMode = pattern == 0 ? 1 : 0;
    // Links 2 above the stock: inside the stock box grown by the tool radius.
    clearance.mode = 2;
    clearance.stockOffset = 2.0;
  }
};

// The program of one operation as the interpreter ran it; empty when rs274
// is not installed.
std::vector<posting_test::CanonMove> ZrpPosted(ClsOperationFixture* op, const testsupport::ScratchDir& dir,
                                               bool* interpreted) {
  MillSize dims;
  dims.diameter = 2 * kZrpRadius;
  dims.flute = 30;
  dims.total = 80;
  const ToolPtr tool = LoadMillNumberOne(dims, op, op->doc.get());
  EXPECT_NE(tool, nullptr);
  std::string canon;
  EXPECT_TRUE(toolpathjudge::PostAndInterpret(*op, dir.path(), &canon));
  *interpreted = !canon.empty();
  if (canon.empty()) return {};
  EXPECT_EQ(canon.find("ERROR"), std::string::npos) << canon.substr(0, 2000);
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  return posting_test::CanonMoves(canon);
}

// The stock's Z-map heights, cut move by move.
struct ZrpStock {
  cutsimjob::StockPtr stock = cutsimjob::BoxStock(zlevelpart::kStockBox, kZrpCell);
  Gbuff_t* zmap = stock != nullptr ? stock->session->zmap : nullptr;
  std::vector<double> h;
  zmapref::RefTool cutter;
  int traversesRemoving = 0;
  Vec3_t traverseAt{};
  int feedsOutside = 0;
  Vec3_t feedAt{};
  ZrpStock() {
    if (zmap != nullptr) h.assign(zmap->heights, zmap->heights + static_cast<size_t>(zmap->nx) * zmap->ny);
    cutsimjob::ToolPtr mill = cutsimjob::Mill(TOOL_FLAT, kZrpRadius);
    cutter = zmapref::RefToolOf(mill.get());
  }
  bool Removes(const Vec3_t& a, const Vec3_t& b) const {
    std::vector<double> copy = h;
    zmapref::Sweep(cutter, a, b, zmap->x0, zmap->y0, kZrpCell, zmap->nx, zmap->ny, &copy);
    for (size_t i = 0; i < h.size(); ++i)
      if (copy[i] < h[i] - kZrpRemoves) return true;
    return false;
  }
  // The region builders place the stock's outline within the tolerance, so a
  // tool centre may stand up to r + tol off the stock box (cutting air).
  static bool InsideGrownStock(const Vec3_t& p) {
    const Box_t& b = zlevelpart::kStockBox;
    const double r = kZrpRadius + kZrpTol + kZrpDecimal;
    return p.x >= b.min[0] - r && p.x <= b.max[0] + r && p.y >= b.min[1] - r && p.y <= b.max[1] + r &&
           p.z >= b.min[2] - r && p.z <= b.max[2] + r;
  }
  // Every move in program order: a rapid must leave the stock as it is.
  void Cut(const std::vector<posting_test::CanonMove>& moves) {
    for (size_t i = 1; i < moves.size(); ++i) {
      const posting_test::CanonMove& m = moves[i];
      Vec3_t from{m.start.x, m.start.y, m.start.z};
      for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kZrpChord)) {
        const Vec3_t to{p.x, p.y, p.z};
        if (!m.feed && Removes(from, to)) {
          if (traversesRemoving++ == 0) traverseAt = to;
        }
        if (m.feed && !InsideGrownStock(to)) {
          if (feedsOutside++ == 0) feedAt = to;
        }
        zmapref::Sweep(cutter, from, to, zmap->x0, zmap->y0, kZrpCell, zmap->nx, zmap->ny, &h);
        from = to;
      }
    }
  }
  // The heights written back into the Z-map for the verdict.
  void Store() {
    for (size_t i = 0; i < h.size(); ++i) zmap->heights[i] = static_cast<float>(h[i]);
  }
};

// The part's heights on a grid kZrpFine times finer than the Z-map's, the
// same origin.
constexpr int kZrpFine = 10;
struct ZrpFineHeights {
  std::vector<double> h;
  int nx = 0, ny = 0;
  double step = kZrpCell / kZrpFine;
  ZrpFineHeights(const Gbuff_t* zmap, const Geom_t* part) {
    auto* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
    GbuffInit(gb);
    // Half a step over the far ends: the counts take the last node in.
    const GbuffRange_t r{zmap->x0, zmap->x1 + step / 2, zmap->y0, zmap->y1 + step / 2, zmap->zMin, zmap->zMax};
    EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, zmap->zMin - 1e3, step, 1e-4, gb), ERR_OK);
    if (gb->heights != nullptr) {
      nx = gb->nx;
      ny = gb->ny;
      h.assign(gb->heights, gb->heights + static_cast<size_t>(nx) * ny);
    }
    GbuffFree(&gb);
  }
};

// The part grown by the allowance on the Z-map's nodes: the tip of a ball of
// radius allowance dropped on the part, plus the allowance, the part seen on
// the fine grid (on the Z-map's own nodes a wall between two nodes would be
// missed). The gouge checks grow it by the allowance less the tolerance: the
// region builders place the passes within the tolerance of the grown part,
// and beside a wall at round coordinates a node stands exactly at the
// allowance from it, where a tool centre a hair inside the tolerance would
// count as a cut of the wall's whole height.
std::vector<double> ZrpGrownPart(const Gbuff_t* zmap, const Geom_t* part, double allowance = kZrpAllowance) {
  const ZrpFineHeights fine(zmap, part);
  EXPECT_GE(fine.nx, (zmap->nx - 1) * kZrpFine + 1);
  EXPECT_GE(fine.ny, (zmap->ny - 1) * kZrpFine + 1);
  if (fine.h.empty() || fine.nx < (zmap->nx - 1) * kZrpFine + 1 || fine.ny < (zmap->ny - 1) * kZrpFine + 1) return {};
  std::vector<double> out(static_cast<size_t>(zmap->nx) * zmap->ny, -1e300);
  const int reach = static_cast<int>(std::ceil(allowance / fine.step));
  for (int i = 0; i < zmap->nx; ++i) {
    for (int j = 0; j < zmap->ny; ++j) {
      double best = -1e300;
      for (int di = -reach; di <= reach; ++di) {
        for (int dj = -reach; dj <= reach; ++dj) {
          const int a = i * kZrpFine + di, b = j * kZrpFine + dj;
          if (a < 0 || b < 0 || a >= fine.nx || b >= fine.ny) continue;
          const double d2 = (di * di + dj * dj) * fine.step * fine.step;
          if (d2 > allowance * allowance) continue;
          best = std::max(best, fine.h[static_cast<size_t>(a) * fine.ny + b] + std::sqrt(allowance * allowance - d2));
        }
      }
      out[static_cast<size_t>(i) * zmap->ny + j] = best;
    }
  }
  return out;
}

// What the flat tool can take off at best, on the Z-map's nodes: at each
// node the lowest of the heights the tool stands at over the grown part
// (the highest grown node under it), among the tool centres on nodes that
// cover it; never under the grown part. Material the tool cannot reach (a gap
// narrower than the tool between the boss and a plateau) is no roughing
// fault. The grown part is known at the nodes only, and a wall between them
// is seen by the nodes within half a cell's diagonal beyond the tool's rim:
// the tool stands on those too. (On the nodes within its radius alone a
// tool was stood at (21, 13), 0.1 inside the boss's grown wall, and node
// (24, 15.5), on that wall, judged reachable 2 lower than a tool that keeps
// the allowance can take it.)
std::vector<double> ZrpToolFloor(const Gbuff_t* zmap, const std::vector<double>& grown) {
  const int nx = zmap->nx, ny = zmap->ny;
  const double standRadius = kZrpRadius + kZrpCell * std::sqrt(0.5);
  const int reach = static_cast<int>(std::ceil(standRadius / kZrpCell));
  // A tool stands on what lies under its whole radius, and covers a node a
  // tolerance inside it: the region builders place it within the tolerance.
  auto within = [&](int di, int dj, double r) { return (di * di + dj * dj) * kZrpCell * kZrpCell <= r * r; };
  std::vector<double> stand(grown.size(), -1e300), floor(grown.size(), 1e300);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int di = -reach; di <= reach; ++di)
        for (int dj = -reach; dj <= reach; ++dj) {
          const int a = i + di, b = j + dj;
          if (a < 0 || b < 0 || a >= nx || b >= ny || !within(di, dj, standRadius)) continue;
          double& s = stand[static_cast<size_t>(i) * ny + j];
          s = std::max(s, grown[static_cast<size_t>(a) * ny + b]);
        }
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int di = -reach; di <= reach; ++di)
        for (int dj = -reach; dj <= reach; ++dj) {
          const int a = i + di, b = j + dj;
          if (a < 0 || b < 0 || a >= nx || b >= ny || !within(di, dj, kZrpRadius - kZrpTol)) continue;
          double& f = floor[static_cast<size_t>(i) * ny + j];
          f = std::min(f, stand[static_cast<size_t>(a) * ny + b]);
        }
  for (size_t k = 0; k < grown.size(); ++k) floor[k] = std::max(floor[k], grown[k]);
  return floor;
}

// The nodes over the plateaus' tops and the boss top, a cell in from their
// edges.
std::vector<uint8_t> ZrpFlatTops(const Gbuff_t* zmap) {
  std::vector<uint8_t> mask(static_cast<size_t>(zmap->nx) * zmap->ny, 0);
  auto inBox = [](const Box_t& b, double x, double y) {
    return x >= b.min[0] + kZrpCell && x <= b.max[0] - kZrpCell && y >= b.min[1] + kZrpCell &&
           y <= b.max[1] - kZrpCell;
  };
  for (int i = 0; i < zmap->nx; ++i) {
    for (int j = 0; j < zmap->ny; ++j) {
      const double x = zmap->x0 + i * kZrpCell, y = zmap->y0 + j * kZrpCell;
      const bool boss = std::hypot(x - zlevelpart::kBossX, y - zlevelpart::kBossY) <= zlevelpart::kBossR - kZrpCell;
      if (boss || inBox(zlevelpart::kPlateauA, x, y) || inBox(zlevelpart::kPlateauB, x, y))
        mask[static_cast<size_t>(i) * zmap->ny + j] = 1;
    }
  }
  return mask;
}

ErrorKind ZrpClearFlats(ZrpScene& s, ClsDocument_t* doc) {
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  return Path3AxisClearFlats(nullptr, s.tool.get(), &s.stock, kZrpCell, s.partSetup, s.partSbuff, &s.global,
                             &s.engage, &s.clearance, nullptr, doc);
}

ErrorKind ZrpRough(ZrpScene& s, ClsDocument_t* doc) {
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  return Path3AxisHorizontalRoughing(nullptr, 0, s.tool.get(), &s.stock, kZrpCell, s.partSetup, s.partSbuff,
                                     s.stockSetup, s.stockSbuff, &s.global, &s.engage, &s.clearance, nullptr, doc);
}

void ZrpExpectCleanMoves(const ZrpStock& stock) {
  EXPECT_EQ(stock.traversesRemoving, 0) << "first at " << stock.traverseAt.x << "," << stock.traverseAt.y << ","
                                        << stock.traverseAt.z;
  EXPECT_EQ(stock.feedsOutside, 0) << "first at " << stock.feedAt.x << "," << stock.feedAt.y << ","
                                   << stock.feedAt.z;
}

// Clear Flats on the block, posted, interpreted and cut into the stock's
// Z-map; false when rs274 is not installed.
bool ZrpClearFlatsCut(ZrpScene& s, ZrpStock* stock) {
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  EXPECT_EQ(ZrpClearFlats(s, op.doc.get()), ERR_OK);
  bool interpreted = false;
  const std::vector<posting_test::CanonMove> moves = ZrpPosted(&op, dir, &interpreted);
  if (!interpreted) return false;
  EXPECT_GT(moves.size(), 20u);
  EXPECT_NE(stock->zmap, nullptr);
  if (stock->zmap == nullptr) return true;
  stock->Cut(moves);
  stock->Store();
  return true;
}

// Offset pocketing (1) and parallel lines (0).
class ZlevelRoughPost : public ::testing::TestWithParam<int32_t> {};

TEST_P(ZlevelRoughPost, ClearFlatsCutsEveryFlatTopToItsAllowanceWithCleanMoves) {
  ZrpScene s(GetParam());
  ZrpStock stock;
  if (!ZrpClearFlatsCut(s, &stock)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ZrpExpectCleanMoves(stock);
  const std::vector<double> grown = ZrpGrownPart(stock.zmap, s.part.get());
  ASSERT_FALSE(grown.empty());
  const zmapverdict::Verdict tops = zmapverdict::Judge(stock.zmap, grown, ZrpFlatTops(stock.zmap), 0.0);
  EXPECT_LE(tops.excess, kZrpTol + kZrpDecimal) << "at node " << tops.excessCell.ix << ", " << tops.excessCell.iy;
}

// The flat levels take only the flats facing up (no level at the plate's
// underside, whose passes would run through the part) and are cleared at
// their own heights only (not also at their areas' heights, an allowance
// under them).
TEST_P(ZlevelRoughPost, ClearFlatsGougesNothing) {
  ZrpScene s(GetParam());
  ZrpStock stock;
  if (!ZrpClearFlatsCut(s, &stock)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::vector<double> grown = ZrpGrownPart(stock.zmap, s.part.get(), kZrpAllowance - kZrpTol);
  ASSERT_FALSE(grown.empty());
  const zmapverdict::Verdict all = zmapverdict::Judge(stock.zmap, grown, {}, 0.0);
  EXPECT_LE(all.gouge, kZrpDecimal) << "at node " << all.gougeCell.ix << ", " << all.gougeCell.iy;
}

// The same for the height-buffer engine (the environment switch): the tops
// cleared to their allowance, nothing gouged, clean moves.
TEST_P(ZlevelRoughPost, ClearFlatsByTheHeightBufferClearsTheTopsAndGougesNothing) {
  testsupport::ScopedEnv env("BRANNOVALE_CLEARFLATS_2014", "1");
  ZrpScene s(GetParam());
  ZrpStock stock;
  if (!ZrpClearFlatsCut(s, &stock)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ZrpExpectCleanMoves(stock);
  const std::vector<double> grown = ZrpGrownPart(stock.zmap, s.part.get());
  ASSERT_FALSE(grown.empty());
  const zmapverdict::Verdict tops = zmapverdict::Judge(stock.zmap, grown, ZrpFlatTops(stock.zmap), 0.0);
  EXPECT_LE(tops.excess, kZrpTol + kZrpDecimal) << "at node " << tops.excessCell.ix << ", " << tops.excessCell.iy;
  const std::vector<double> inner = ZrpGrownPart(stock.zmap, s.part.get(), kZrpAllowance - kZrpTol);
  ASSERT_FALSE(inner.empty());
  const zmapverdict::Verdict all = zmapverdict::Judge(stock.zmap, inner, {}, 0.0);
  EXPECT_LE(all.gouge, kZrpDecimal) << "at node " << all.gougeCell.ix << ", " << all.gougeCell.iy;
}

// Horizontal Roughing and then Clear Flats into a second operation, both
// programs cut into the same stock in order; false when rs274 is not
// installed.
bool ZrpRoughAndFlatsCut(ZrpScene& s, ZrpStock* stock) {
  testsupport::ScratchDir roughDir, flatsDir;
  ClsOperationFixture rough, flats;
  EXPECT_EQ(ZrpRough(s, rough.doc.get()), ERR_OK);
  EXPECT_EQ(ZrpClearFlats(s, flats.doc.get()), ERR_OK);
  bool interpreted = false;
  const std::vector<posting_test::CanonMove> roughMoves = ZrpPosted(&rough, roughDir, &interpreted);
  if (!interpreted) return false;
  const std::vector<posting_test::CanonMove> flatMoves = ZrpPosted(&flats, flatsDir, &interpreted);
  EXPECT_GT(roughMoves.size(), 20u);
  EXPECT_NE(stock->zmap, nullptr);
  if (stock->zmap == nullptr) return true;
  stock->Cut(roughMoves);
  stock->Cut(flatMoves);
  stock->Store();
  return true;
}

TEST_P(ZlevelRoughPost, RoughedThenFlatsClearedLeaveAtMostAStepDownWithCleanMoves) {
  ZrpScene s(GetParam());
  ZrpStock stock;
  if (!ZrpRoughAndFlatsCut(s, &stock)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ZrpExpectCleanMoves(stock);
  const std::vector<double> grown = ZrpGrownPart(stock.zmap, s.part.get());
  ASSERT_FALSE(grown.empty());
  const zmapverdict::Verdict all = zmapverdict::Judge(stock.zmap, ZrpToolFloor(stock.zmap, grown), {}, 0.0);
  EXPECT_LE(all.excess, kZrpStepDown + kZrpTol + kZrpDecimal)
      << "at node " << all.excessCell.ix << ", " << all.excessCell.iy;
  const zmapverdict::Verdict tops = zmapverdict::Judge(stock.zmap, grown, ZrpFlatTops(stock.zmap), 0.0);
  EXPECT_LE(tops.excess, kZrpTol + kZrpDecimal) << "at node " << tops.excessCell.ix << ", " << tops.excessCell.iy;
}

// Neither operation cuts into the allowance: the roughing's levels, its flat
// levels and Clear Flats' levels.
TEST_P(ZlevelRoughPost, RoughedThenFlatsClearedGougeNothing) {
  ZrpScene s(GetParam());
  ZrpStock stock;
  if (!ZrpRoughAndFlatsCut(s, &stock)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::vector<double> grown = ZrpGrownPart(stock.zmap, s.part.get(), kZrpAllowance - kZrpTol);
  ASSERT_FALSE(grown.empty());
  const zmapverdict::Verdict all = zmapverdict::Judge(stock.zmap, grown, {}, 0.0);
  EXPECT_LE(all.gouge, kZrpDecimal) << "at node " << all.gougeCell.ix << ", " << all.gougeCell.iy;
}

INSTANTIATE_TEST_SUITE_P(OffsetsAndLines, ZlevelRoughPost, ::testing::Values(1, 0));

}  // namespace
