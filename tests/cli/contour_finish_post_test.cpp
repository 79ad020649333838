// A part with a dome, a ridge of 60-degree flanks and a flat floor, read
// from binary STL, with a clamp block standing on the floor: Contour Finish
// in a region (the clamp its check mesh), Contour Finish Flat and Contour
// Hill (both slope classes) with a ball of 6 mm, each written as CL text,
// posted with the LinuxCNC example definition and run through LinuxCNC's
// interpreter, then judged as a machinist would: no gouge of the part or the
// clamp along any feed move, no rapid into the part, the tool clear of the
// clamp, and the region covered by the three programs together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "strategies/CheckSurface.h"
#include "strategies/Path3AxisContour.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"
#include "tests/support/cls_writer.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"
#include "trace/trace.h"

namespace {

constexpr double kCfTol = 0.01;
constexpr double kCfStep = 0.8;
constexpr double kCfBall = 3.0;
// The example definition writes four decimals.
constexpr double kCfDecimalUnit = 1e-4;
// The clamp's footprint and top.
constexpr double kClampX0 = -6, kClampY0 = -22, kClampX1 = 4, kClampY1 = -16, kClampTop = 6;

// Floor at 0 over [-40, 40] x [-30, 30]; a dome of radius 15 about
// (-18, 4); a ridge along Y with 60-degree flanks from x = 12 to x = 28.
double CfHeight(double x, double y) {
  const double dx = x + 18, dy = y - 4, r2 = dx * dx + dy * dy;
  double z = r2 < 225.0 ? std::sqrt(225.0 - r2) : 0.0;
  if (y > -12 && y < 24) z = std::max(z, std::tan(60 * 3.141592653589793 / 180) * std::max(0.0, 8 - std::fabs(x - 20)));
  return z;
}

std::vector<testsupport::StlFacet> CfFacets() {
  std::vector<testsupport::StlFacet> out;
  const int nx = 160, ny = 120;
  auto P = [&](int i, int j) {
    const double x = -40 + 80.0 * i / nx, y = -30 + 60.0 * j / ny;
    return Vec3_t{x, y, CfHeight(x, y)};
  };
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const Vec3_t a = P(i, j), b = P(i + 1, j), c = P(i + 1, j + 1), d = P(i, j + 1);
      out.push_back(testsupport::MakeFacet(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z));
      out.push_back(testsupport::MakeFacet(a.x, a.y, a.z, c.x, c.y, c.z, d.x, d.y, d.z));
    }
  return out;
}

double ClampDistance(double x, double y) {
  const double dx = std::max({kClampX0 - x, 0.0, x - kClampX1}), dy = std::max({kClampY0 - y, 0.0, y - kClampY1});
  return std::hypot(dx, dy);
}

// The slope of the designed surface at (x, y), degrees, by central
// differences of the height function.
double CfSlope(double x, double y) {
  const double h = 0.01;
  const double gx = (CfHeight(x + h, y) - CfHeight(x - h, y)) / (2 * h);
  const double gy = (CfHeight(x, y + h) - CfHeight(x, y - h)) / (2 * h);
  return std::atan(std::hypot(gx, gy)) * 180 / 3.141592653589793;
}

// The XY distance to the concave edges of the part, where a ball leaves a
// fillet by design: the dome's foot and the ridge's feet and ends.
double CfConcaveDistance(double x, double y) {
  double d = std::fabs(std::hypot(x + 18, y - 4) - 15);
  auto seg = [&](double ax, double ay, double bx, double by) {
    const double ux = bx - ax, uy = by - ay, l2 = ux * ux + uy * uy;
    const double t = std::clamp(((x - ax) * ux + (y - ay) * uy) / l2, 0.0, 1.0);
    d = std::min(d, std::hypot(x - ax - t * ux, y - ay - t * uy));
  };
  seg(12, -12, 12, 24);
  seg(28, -12, 28, 24);
  seg(12, -12, 28, -12);
  seg(12, 24, 28, 24);
  return d;
}

struct GeomRelease {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using CfGeomPtr = std::unique_ptr<Geom_t, GeomRelease>;

enum CfDriver { kCfFinish, kCfFlat, kCfHill };

// The scan-line buffer record the slope-area search is handed.
struct CfScan {
  Sbuff_t* buffer = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  CfScan() = default;
  CfScan(const CfScan&) = delete;
  CfScan& operator=(const CfScan&) = delete;
  ~CfScan() { SbuffFree(&buffer); }
};

struct CfProgram {
  std::vector<posting_test::CanonMove> moves;
  bool interpreted = false;
};

TEST(ContourFinishPost, ThreeDriversPostedAndJudgedAsAMachinistWould) {
  testsupport::ScratchDir dir;
  const std::string path = (std::filesystem::path(dir.path()) / "contour_part.stl").string();
  ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::StlBinaryBytes(CfFacets())));
  Geom_t* raw = nullptr;
  ASSERT_EQ(StlImportBinary(posting_test::Wide(path).c_str(), &raw), ERR_OK);
  CfGeomPtr part(raw);
  // The surface judge knows the part as read, without the clamp: the clamp
  // is judged by the distance the tool keeps from it.
  Geom_t* judged = nullptr;
  ASSERT_EQ(StlImportBinary(posting_test::Wide(path).c_str(), &judged), ERR_OK);
  CfGeomPtr judgedPart(judged);
  meshtest::MeshPtr clampMesh = meshtest::NewMesh(64);
  meshtest::AddBox(clampMesh.get(), {kClampX0, kClampY0, 0}, {kClampX1, kClampY1, kClampTop});
  ASSERT_EQ(MeshBuildTopology(clampMesh.get()), ERR_OK);
  Mesh_t* clamp = clampMesh.release();
  ASSERT_EQ(GeomAddMesh(clamp, part.get()), ERR_OK);
  Ring_t* checks = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &checks), ERR_OK);
  ASSERT_EQ(RingAdd(checks, &clamp), ERR_OK);

  MillSize ball;
  ball.diameter = 2 * kCfBall;
  ball.corner = kCfBall;
  ball.total = 80;
  MToolPtr judgeMill = MakeMill(ball);
  const surfacejudge::SurfaceJudge judge(*judgeMill, judgedPart.get());

  // The region: the floor less a margin; for the drivers without check
  // meshes the clamp's footprint grown by the ball and a millimetre is left
  // out of it.
  const double g = kCfBall + 1.0;
  OwnedTraceList outer, region;
  AppendPolyline({{-37, -27, 0}, {37, -27, 0}, {37, 27, 0}, {-37, 27, 0}, {-37, -27, 0}}, &outer.l);
  AppendPolyline({{-37, -27, 0}, {37, -27, 0}, {37, 27, 0}, {-37, 27, 0}, {-37, -27, 0}}, &region.l);
  AppendPolyline({{kClampX0 - g, kClampY0 - g, 0},
                  {kClampX0 - g, kClampY1 + g, 0},
                  {kClampX1 + g, kClampY1 + g, 0},
                  {kClampX1 + g, kClampY0 - g, 0},
                  {kClampX0 - g, kClampY0 - g, 0}},
                 &region.l);
  auto inRegion = [&](double x, double y) { return x > -37 && x < 37 && y > -27 && y < 27; };

  // The cell of the check-surface regions: the line spacing of their scan
  // buffer over the part's box grown by their margin, by their own rule.
  double cell = 0.0;
  std::vector<CfProgram> programs;
  for (CfDriver driver : {kCfFinish, kCfFlat, kCfHill}) {
    SCOPED_TRACE(driver);
    MToolPtr mill = MakeMill(ball);
    ProjSetup_t* setup = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kCfTol, kCfTol, 0.0, mill.release(), part.get(), &setup),
              ERR_OK);
    ClsOperationFixture op;
    op.feeds.spindleSpeed = 6000;
    op.feeds.cutFeed = 1200;
    op.feeds.plungeFeed = 300;
    op.feeds.engageFeed = 300;
    op.feeds.retractFeed = 2000;
    op.feeds.transferFeed = 3000;
    ClsDocument_t* doc = op.doc.get();
    doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
    MopGlobalParams_t gp;
    std::memset(&gp, 0, sizeof(gp));
    gp.intol = gp.outol = kCfTol;
    gp.stepType = 1;
    gp.stepDist = kCfStep;
    gp.cutAngle = 0.0;
    gp.passMode = 2;
    gp.flatSlopeLimit = 45.0;
    gp.hillSlopeLimit = 45.0;
    gp.hillAreaChoice = 2;
    MopEngageRetract_t engage{};
    MopClearance_t clearance{};
    clearance.mode = 3;
    clearance.absoluteZ = 30.0;
    CfScan scan;
    ErrorKind rc = ERR_OK;
    if (driver == kCfFinish) {
      rc = Path3AxisContourFinish(nullptr, nullptr, nullptr, setup, &gp, &engage, &clearance, outer.l, checks,
                                  nullptr, nullptr, doc);
    } else if (driver == kCfFlat) {
      rc = Path3AxisContourFinishFlat(nullptr, nullptr, 0.5, scan.buffer, nullptr, &gp, &engage, &clearance,
                                      region.l, &setup, doc);
    } else {
      rc = Path3AxisContourHill(nullptr, nullptr, 0.5, scan.buffer, nullptr, &gp, &engage, &clearance, region.l,
                                &setup, doc);
    }
    if (driver == kCfFinish) {
      Box_t box{};
      EXPECT_EQ(GeomGetBox(part.get(), &box), ERR_OK);
      for (int i = 0; i < 2; ++i) {
        box.min[i] -= kCheckSurfaceBoxRadii * kCfBall;
        box.max[i] += kCheckSurfaceBoxRadii * kCfBall;
      }
      EXPECT_EQ(SbuffSpacingForTool(setup, kCheckSurfaceSpacingTols * kCfTol, &box, &cell), ERR_OK);
    }
    ProjSetupFree(&setup);
    ASSERT_EQ(rc, ERR_OK);
    const ToolPtr tool = LoadMillNumberOne(ball, &op, doc);
    ASSERT_NE(tool, nullptr);
    std::string canon;
    ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
    CfProgram prog;
    prog.interpreted = !canon.empty();
    if (prog.interpreted) {
      EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
      prog.moves = posting_test::CanonMoves(canon);
    }
    programs.push_back(std::move(prog));
  }
  RingDestroy(&checks);
  if (!programs[0].interpreted) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";

  const int stride = testsupport::JudgeStride();
  double leastClamp = DBL_MAX;
  for (size_t k = 0; k < programs.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<posting_test::CanonMove>& moves = programs[k].moves;
    ASSERT_GT(moves.size(), 50u);
    // No gouge along the feed moves beyond the inside tolerance and the
    // output's rounding on the steepest slope (60 degrees, and the dome's
    // foot).
    const surfacejudge::Verdict v = surfacejudge::JudgeMoves(judge, moves, kCfTol, 0.0, 0.5, stride);
    EXPECT_LE(v.deepestGouge, kCfTol + kCfDecimalUnit * (1.0 + 4.0))
        << "at " << v.gougeAt.x << "," << v.gougeAt.y << "," << v.gougeAt.z;
    EXPECT_GT(v.samples, 200);
    // No rapid into the part: every rapid after the first (which leaves the
    // interpreter's origin) sampled as the feed moves are.
    surfacejudge::Verdict rapids;
    for (size_t m = 1; m < moves.size(); ++m)
      if (!moves[m].feed) surfacejudge::JudgeMove(judge, moves[m], kCfTol, 0.0, {0.5, 0.0}, &rapids);
    EXPECT_LT(rapids.deepestGouge, 0.0) << "at " << rapids.gougeAt.x << "," << rapids.gougeAt.y << ","
                                        << rapids.gougeAt.z;
    // The tool clear of the clamp wherever its bottom lies below the clamp's
    // top, along every move.
    for (size_t m = 1; m < moves.size(); ++m) {
      const auto& mv = moves[m];
      const double len = std::hypot(mv.end.x - mv.start.x, mv.end.y - mv.start.y);
      const int n = std::max(1, static_cast<int>(len / 0.25));
      for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double x = mv.start.x + t * (mv.end.x - mv.start.x), y = mv.start.y + t * (mv.end.y - mv.start.y),
                     z = mv.start.z + t * (mv.end.z - mv.start.z);
        if (z >= kClampTop) continue;
        leastClamp = std::min(leastClamp, ClampDistance(x, y));
      }
    }
  }
  EXPECT_GE(leastClamp, kCfBall - cell) << "cell " << cell;
  RecordProperty("leastClampDistance", std::to_string(leastClamp));

  // Material left, as a machinist measures it: the Contour Finish program
  // swept over the Z-map of a box stock by the reference ball, then the
  // verdict over the part as read. Judged where the ball can finish: the
  // region's cells of slope up to 60 degrees farther than the ball and a
  // cell from the region's boundary, the clamp and the concave edges; there
  // the excess stays within the scallop of passes a stepover apart on the
  // slope, the outside tolerance and the rounding, read vertically.
  {
    const double zc = 0.25;
    cutsimjob::StockPtr stock = cutsimjob::BoxStock(Box_t{{-40, -30, -1}, {40, 30, 16}}, zc);
    ASSERT_NE(stock, nullptr);
    Gbuff_t* zmap = stock->session->zmap;
    std::vector<double> h(zmap->heights, zmap->heights + static_cast<size_t>(zmap->nx) * zmap->ny);
    cutsimjob::ToolPtr refBall = cutsimjob::Mill(TOOL_BALL, kCfBall, kCfBall);
    const zmapref::RefTool cutter = zmapref::RefToolOf(refBall.get());
    const std::vector<posting_test::CanonMove>& moves = programs[0].moves;
    for (size_t i = 1; i < moves.size(); ++i) {
      Vec3_t from{moves[i].start.x, moves[i].start.y, moves[i].start.z};
      for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(moves[i], kCfTol / 10)) {
        const Vec3_t to{p.x, p.y, p.z};
        zmapref::Sweep(cutter, from, to, zmap->x0, zmap->y0, zc, zmap->nx, zmap->ny, &h);
        from = to;
      }
    }
    for (size_t i = 0; i < h.size(); ++i) zmap->heights[i] = static_cast<float>(h[i]);
    const std::vector<double> partHeights = zmapverdict::PartHeights(zmap, judgedPart.get());
    ASSERT_EQ(partHeights.size(), h.size());
    const double reach = kCfBall + zc;
    double worstExcess = -DBL_MAX, worstGouge = -DBL_MAX;
    int judgedCells = 0;
    for (int32_t ix = 1; ix + 1 < zmap->nx; ++ix)
      for (int32_t iy = 1; iy + 1 < zmap->ny; ++iy) {
        const size_t i = static_cast<size_t>(ix) * zmap->ny + iy;
        const double x = zmap->x0 + ix * zmap->dx, y = zmap->y0 + iy * zmap->dy;
        const double slope = CfSlope(x, y);
        const double s = std::tan(slope * 3.141592653589793 / 180);
        const double e = kCfDecimalUnit * (1.0 + s);
        worstGouge = std::max(worstGouge, partHeights[i] - h[i] - (kCfTol + e));
        const bool inside = x > -37 + reach && x < 37 - reach && y > -27 + reach && y < 27 - reach;
        if (!inside || slope > 60.0 + 1e-6 || ClampDistance(x, y) <= reach || CfConcaveDistance(x, y) <= reach)
          continue;
        ++judgedCells;
        const double c = std::cos(slope * 3.141592653589793 / 180);
        const double w = kCfStep / c;
        const double scallop = kCfBall - std::sqrt(kCfBall * kCfBall - w * w / 4);
        worstExcess = std::max(worstExcess, h[i] - partHeights[i] - (scallop + kCfTol + e) / c);
      }
    EXPECT_LE(worstGouge, 0.0);
    EXPECT_LE(worstExcess, 0.0);
    RecordProperty("worstExcessOverBound", std::to_string(worstExcess));
    RecordProperty("worstGougeOverBound", std::to_string(worstGouge));
    EXPECT_GT(judgedCells, 20000);
  }

  // The region covered by the three programs together: every point of a
  // 1 mm grid over it, less the clamp grown by the ball and a cell, within
  // one stepover in XY of a feed move.
  std::vector<std::pair<posting_test::CanonPoint, posting_test::CanonPoint>> feeds;
  for (const CfProgram& p : programs)
    for (size_t m = 1; m < p.moves.size(); ++m)
      if (p.moves[m].feed) feeds.push_back({p.moves[m].start, p.moves[m].end});
  // Feed segments by 4 mm buckets of their XY boxes.
  const double bucket = 4.0;
  auto key = [&](double x, double y) {
    return std::make_pair(static_cast<int>(std::floor(x / bucket)), static_cast<int>(std::floor(y / bucket)));
  };
  std::map<std::pair<int, int>, std::vector<size_t>> index;
  for (size_t s = 0; s < feeds.size(); ++s) {
    const auto& [a, b] = feeds[s];
    const auto lo = key(std::min(a.x, b.x) - kCfStep, std::min(a.y, b.y) - kCfStep);
    const auto hi = key(std::max(a.x, b.x) + kCfStep, std::max(a.y, b.y) + kCfStep);
    if ((hi.first - lo.first + 1) * (hi.second - lo.second + 1) > 2000) continue;
    for (int i = lo.first; i <= hi.first; ++i)
      for (int j = lo.second; j <= hi.second; ++j) index[{i, j}].push_back(s);
  }
  int uncovered = 0, gridPoints = 0;
  for (double x = -36.5; x < 37; x += 1.0)
    for (double y = -26.5; y < 27; y += 1.0) {
      if (!inRegion(x, y) || ClampDistance(x, y) <= kCfBall + cell) continue;
      ++gridPoints;
      double best = DBL_MAX;
      for (size_t s : index[key(x, y)]) {
        const auto& [a, b] = feeds[s];
        const double ux = b.x - a.x, uy = b.y - a.y, l2 = ux * ux + uy * uy;
        const double t = l2 > 0 ? std::clamp(((x - a.x) * ux + (y - a.y) * uy) / l2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - a.x - t * ux, y - a.y - t * uy));
      }
      if (best > kCfStep + 1e-6) {
        ++uncovered;
        ADD_FAILURE() << "uncovered " << x << "," << y << " nearest " << best;
        if (uncovered > 10) return;
      }
    }
  EXPECT_GT(gridPoints, 2000);
}

}  // namespace
