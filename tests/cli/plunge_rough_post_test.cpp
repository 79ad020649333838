// Plunge Roughing end to end: a 100 x 80 x 40 block stock over a part with
// a pocket 30 deep (its corners rounded by 3) and a boss, the part read from
// a binary STL file, roughed with a flat tool of diameter 16 and corner
// radius 1 at stepover 10 with allowance 0.5, the upper surface the stock's
// top. The document is written as CL text, posted with the LinuxCNC example
// definition and run through LinuxCNC's interpreter; the interpreted moves
// are judged by the brute-force drop of tests/support/surface_judge.h (the
// tool grown by the allowance) and swept through a Z-map of the stock by the
// brute-force cutter of tests/support/zmap_reference.h, whose verdict is
// taken against the part grown by the allowance, computed here from the
// part's own height field.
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
#include "position/Proj.h"
#include "simulation/CutSimSession.h"
#include "strategies/Path3AxisPlunge.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"
#include "tests/support/cls_writer.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/judge_depth.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"

namespace {

const Box_t kPrStock{{0, 0, 0}, {100, 80, 40}};
constexpr double kPrTop = 34.0;        // the part's top face
constexpr double kPrPocketFloor = 4.0;  // 30 under it
constexpr double kPrPocket[4] = {8, 8, 62, 72};
constexpr double kPrPocketCorner = 3.0;
constexpr double kPrBossX = 82, kPrBossY = 40, kPrBossR = 8, kPrBossTop = 38;
// The height field's cell: its walls rise across one cell.
constexpr double kPrGrid = 0.5;
constexpr double kPrRadius = 8.0, kPrCorner = 1.0;
constexpr double kPrStep = 10.0;
constexpr double kPrAllowance = 0.5;
constexpr double kPrTol = 0.01;
constexpr double kPrStart = 2.0;
constexpr double kPrCell = 0.5;
// The example definition writes four decimals.
constexpr double kPrDecimal = 1e-4;
// A move removes material when it lowers a node by more than this.
constexpr double kPrRemoves = 1e-6;

double PocketDistanceOutside(double x, double y) {
  const double r = kPrPocketCorner;
  const double cx = std::clamp(x, kPrPocket[0] + r, kPrPocket[2] - r);
  const double cy = std::clamp(y, kPrPocket[1] + r, kPrPocket[3] - r);
  return std::hypot(x - cx, y - cy) - r;
}

// The designed heights at the height field's vertices.
double PrDesign(double x, double y) {
  if (PocketDistanceOutside(x, y) <= 0.0) return kPrPocketFloor;
  if (std::hypot(x - kPrBossX, y - kPrBossY) <= kPrBossR) return kPrBossTop;
  return kPrTop;
}

const int kPrNx = static_cast<int>(std::lround((kPrStock.max[0] - kPrStock.min[0]) / kPrGrid));
const int kPrNy = static_cast<int>(std::lround((kPrStock.max[1] - kPrStock.min[1]) / kPrGrid));

// The part's surface exactly as its facets interpolate it: the designed
// heights at the vertices, each cell split along its diagonal from (i, j)
// to (i + 1, j + 1).
struct PrSurface {
  std::vector<double> z;  // (kPrNx + 1) x (kPrNy + 1), index i * (kPrNy + 1) + j
  PrSurface() {
    for (int i = 0; i <= kPrNx; ++i)
      for (int j = 0; j <= kPrNy; ++j) z.push_back(PrDesign(kPrStock.min[0] + i * kPrGrid, kPrStock.min[1] + j * kPrGrid));
  }
  double At(double x, double y) const {
    const double u0 = (x - kPrStock.min[0]) / kPrGrid, v0 = (y - kPrStock.min[1]) / kPrGrid;
    const int i = std::clamp(static_cast<int>(std::floor(u0)), 0, kPrNx - 1);
    const int j = std::clamp(static_cast<int>(std::floor(v0)), 0, kPrNy - 1);
    const double u = std::clamp(u0 - i, 0.0, 1.0), v = std::clamp(v0 - j, 0.0, 1.0);
    auto h = [&](int a, int b) { return z[static_cast<size_t>(i + a) * (kPrNy + 1) + (j + b)]; };
    if (u >= v) return h(0, 0) + u * (h(1, 0) - h(0, 0)) + v * (h(1, 1) - h(1, 0));
    return h(0, 0) + v * (h(0, 1) - h(0, 0)) + u * (h(1, 1) - h(0, 1));
  }
};

std::vector<testsupport::StlFacet> PrFacets() {
  std::vector<testsupport::StlFacet> out;
  auto x = [](int i) { return kPrStock.min[0] + i * kPrGrid; };
  auto y = [](int j) { return kPrStock.min[1] + j * kPrGrid; };
  for (int i = 0; i < kPrNx; ++i)
    for (int j = 0; j < kPrNy; ++j) {
      const double z00 = PrDesign(x(i), y(j)), z10 = PrDesign(x(i + 1), y(j)), z11 = PrDesign(x(i + 1), y(j + 1)),
                   z01 = PrDesign(x(i), y(j + 1));
      out.push_back(testsupport::MakeFacet(x(i), y(j), z00, x(i + 1), y(j), z10, x(i + 1), y(j + 1), z11));
      out.push_back(testsupport::MakeFacet(x(i), y(j), z00, x(i + 1), y(j + 1), z11, x(i), y(j + 1), z01));
    }
  return out;
}

struct GeomRelease {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomPtr = std::unique_ptr<Geom_t, GeomRelease>;

MillSize PrMill(double growth = 0.0) {
  MillSize m;
  m.diameter = 2 * (kPrRadius + growth);
  m.corner = kPrCorner + growth;
  m.flute = 50;
  m.total = 100;
  return m;
}

// The part grown by the allowance at the Z-map's nodes, from below: a ball of
// the allowance's radius rolled over the surface, sampled a tenth of a cell
// apart (every sample is a point of the grown part, so this never lies
// above it).
std::vector<double> PrGrownPart(const Gbuff_t* zmap) {
  const PrSurface surface;
  const double fine = kPrCell / 10;
  const int reach = static_cast<int>(std::ceil(kPrAllowance / fine));
  std::vector<double> out(static_cast<size_t>(zmap->nx) * zmap->ny, -1e300);
  for (int i = 0; i < zmap->nx; ++i)
    for (int j = 0; j < zmap->ny; ++j) {
      const double x = zmap->x0 + i * kPrCell, y = zmap->y0 + j * kPrCell;
      double best = -1e300;
      for (int a = -reach; a <= reach; ++a)
        for (int b = -reach; b <= reach; ++b) {
          const double d2 = (a * a + b * b) * fine * fine;
          const double px = x + a * fine, py = y + b * fine;
          if (d2 > kPrAllowance * kPrAllowance || px < kPrStock.min[0] || py < kPrStock.min[1] ||
              px > kPrStock.max[0] || py > kPrStock.max[1])
            continue;
          best = std::max(best, surface.At(px, py) + std::sqrt(kPrAllowance * kPrAllowance - d2));
        }
      out[static_cast<size_t>(i) * zmap->ny + j] = best;
    }
  return out;
}

// The nodes of the pocket floor farther than the tool radius plus a step
// from its walls: there the plunge lattice alone decides what is left.
std::vector<uint8_t> PrLatticeCells(const Gbuff_t* zmap) {
  std::vector<uint8_t> mask(static_cast<size_t>(zmap->nx) * zmap->ny, 0);
  const double m = kPrRadius + kPrStep;
  for (int i = 0; i < zmap->nx; ++i)
    for (int j = 0; j < zmap->ny; ++j) {
      const double x = zmap->x0 + i * kPrCell, y = zmap->y0 + j * kPrCell;
      if (x >= kPrPocket[0] + m && x <= kPrPocket[2] - m && y >= kPrPocket[1] + m && y <= kPrPocket[3] - m)
        mask[static_cast<size_t>(i) * zmap->ny + j] = 1;
    }
  return mask;
}

// The height a flat tool with a corner radius leaves in the middle of a
// square of plunges one step apart: its profile at half the diagonal.
double PrLatticeScallop() {
  const double d = kPrStep / std::sqrt(2.0);
  const double flat = kPrRadius - kPrCorner;
  if (d <= flat) return 0.0;
  const double t = d - flat;
  return kPrCorner - std::sqrt(kPrCorner * kPrCorner - t * t);
}

struct PrJob {
  testsupport::ScratchDir dir;
  GeomPtr part;
  cutsimjob::StockPtr stock = cutsimjob::BoxStock(kPrStock, kPrCell);
  ProjSetup_t* partSetup = nullptr;
  ProjSetup_t* upperSetup = nullptr;
  ClsOperationFixture op;
  ToolPtr loaded;
  ErrorKind rc = ERR_FAILED;

  PrJob() {
    const std::string path = (std::filesystem::path(dir.path()) / "pocket_boss.stl").string();
    EXPECT_TRUE(testsupport::WriteFileBytes(path, testsupport::StlBinaryBytes(PrFacets())));
    Geom_t* g = nullptr;
    EXPECT_EQ(StlImportBinary(posting_test::Wide(path).c_str(), &g), ERR_OK);
    part.reset(g);
    if (part == nullptr || stock == nullptr) return;
    MToolPtr mill = MakeMill(PrMill());
    EXPECT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, kPrTol, kPrTol, kPrAllowance, mill.get(), part.get(),
                              &partSetup),
              ERR_OK);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPrTol, kPrTol, 0.0, MakeMill(PrMill()).release(),
                              stock->geometry, &upperSetup),
              ERR_OK);
    MopGlobalParams_t g0{};
    g0.intol = g0.outol = kPrTol;
    g0.stepType = 1;
    g0.stepDist = kPrStep;
    g0.passMode = 2;
    MopEngageRetract_t engage{};
    engage.engageDistance = kPrStart;
    MopClearance_t clearance{};
    clearance.mode = 2;
    clearance.stockOffset = 10.0;
    clearance.retractMargin = 1.0;
    clearance.relinkFlag = 0;
    SetPostedJob("POCKETBOSS", "PLUNGE", &op);
    ClsDocument_t* doc = op.doc.get();
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
    rc = Path3AxisPlungeRoughing(nullptr, stock.get(), upperSetup, partSetup, &g0, &engage, &clearance, nullptr, doc);
    loaded = LoadMillNumberOne(PrMill(), &op, doc);
  }
  ~PrJob() {
    ProjSetupFree(&partSetup);
    ProjSetupFree(&upperSetup);
  }
  PrJob(const PrJob&) = delete;
  PrJob& operator=(const PrJob&) = delete;
};

TEST(PlungeRoughPost, PostedPlungesStopOnThePartAndLeaveOnlyTheLatticeScallop) {
  PrJob job;
  ASSERT_NE(job.part, nullptr);
  ASSERT_EQ(job.rc, ERR_OK);
  ASSERT_NE(job.loaded, nullptr);
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(job.op, job.dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_EQ(canon.find("ERROR"), std::string::npos) << canon.substr(0, 2000);
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  ASSERT_GT(moves.size(), 100u);

  // The bottoms against the reference drop of the tool grown by the
  // allowance: not above it, not deeper than the inside tolerance, each
  // widened by the program's rounding (e, by the slope there).
  const MToolPtr grown = MakeMill(PrMill(kPrAllowance));
  ASSERT_NE(grown, nullptr);
  const surfacejudge::SurfaceJudge judge(*grown, job.part.get());
  auto slope = [&](double x, double y) {
    const double h = 0.01;
    const ref::Drop a = judge.Drop(x - h, y), b = judge.Drop(x + h, y), c = judge.Drop(x, y - h),
                    d = judge.Drop(x, y + h);
    if (!a.found || !b.found || !c.found || !d.found) return 0.0;
    return std::hypot((b.tip - a.tip) / (2 * h), (d.tip - c.tip) / (2 * h));
  };
  const double top = kPrStock.max[2];
  int bottoms = 0, onPart = 0;
  for (size_t i = 1; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    const bool vertical = std::fabs(m.end.x - m.start.x) < 1e-9 && std::fabs(m.end.y - m.start.y) < 1e-9;
    if (m.feed && !vertical) {
      // Links run over the material.
      EXPECT_GE(std::min(m.start.z, m.end.z), top) << "feed across at " << m.end.x << "," << m.end.y;
    }
    if (!m.feed) {
      EXPECT_GE(std::min(m.start.z, m.end.z), top + kPrStart - kPrDecimal / 2)
          << "rapid at " << m.end.x << "," << m.end.y << "," << m.end.z;
    }
    if (!m.feed || !vertical || !(m.end.z < m.start.z) || i + 1 >= moves.size() || !(moves[i + 1].end.z > m.end.z))
      continue;
    ++bottoms;
    const ref::Drop d = judge.Drop(m.end.x, m.end.y);
    if (!d.found) continue;
    ++onPart;
    const double off = m.end.z - (d.tip + kPrAllowance);
    // The slope widens the bound only where the plain bound is not met.
    if (off > kPrDecimal || off < -kPrTol - kPrDecimal) {
      const double e = kPrDecimal * (1.0 + slope(m.end.x, m.end.y));
      EXPECT_LE(off, e) << m.end.x << "," << m.end.y << "," << m.end.z;
      EXPECT_GE(off, -kPrTol - e) << m.end.x << "," << m.end.y << "," << m.end.z;
    }
  }
  // Passes 10 apart over 80 and samples 10 apart over 100, and the ends.
  EXPECT_GE(bottoms, 9 * 11);
  EXPECT_EQ(onPart, bottoms);

  // The program swept through the stock's Z-map in order; no rapid removes
  // material.
  Gbuff_t* zmap = job.stock->session->zmap;
  ASSERT_NE(zmap, nullptr);
  std::vector<double> h(zmap->heights, zmap->heights + static_cast<size_t>(zmap->nx) * zmap->ny);
  const cutsimjob::ToolPtr mill = cutsimjob::Mill(TOOL_FLAT, kPrRadius, kPrCorner);
  const zmapref::RefTool cutter = zmapref::RefToolOf(mill.get());
  int rapidsRemoving = 0;
  for (size_t i = 1; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    Vec3_t from{m.start.x, m.start.y, m.start.z};
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kPrCell / 10)) {
      const Vec3_t to{p.x, p.y, p.z};
      if (!m.feed) {
        std::vector<double> copy = h;
        zmapref::Sweep(cutter, from, to, zmap->x0, zmap->y0, kPrCell, zmap->nx, zmap->ny, &copy);
        for (size_t k = 0; k < h.size(); ++k)
          if (copy[k] < h[k] - kPrRemoves) {
            ++rapidsRemoving;
            break;
          }
      }
      zmapref::Sweep(cutter, from, to, zmap->x0, zmap->y0, kPrCell, zmap->nx, zmap->ny, &h);
      from = to;
    }
  }
  EXPECT_EQ(rapidsRemoving, 0);
  for (size_t k = 0; k < h.size(); ++k) zmap->heights[k] = static_cast<float>(h[k]);

  const std::vector<double> grownPart = PrGrownPart(zmap);
  const zmapverdict::Verdict all = zmapverdict::Judge(zmap, grownPart, {}, 0.0);
  EXPECT_LE(all.gouge, kPrTol + kPrDecimal) << "at node " << all.gougeCell.ix << ", " << all.gougeCell.iy;
  const zmapverdict::Verdict floor = zmapverdict::Judge(zmap, grownPart, PrLatticeCells(zmap), 0.0);
  EXPECT_LE(floor.excess, PrLatticeScallop() + kPrDecimal)
      << "at node " << floor.excessCell.ix << ", " << floor.excessCell.iy;
  // The floor was reached: the excess is not just under a limit far away.
  EXPECT_GE(floor.excess, -kPrTol - kPrDecimal);
}

}  // namespace
