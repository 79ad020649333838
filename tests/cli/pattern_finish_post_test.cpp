// A hemisphere of radius 20 on a 60 x 60 plate and a saddle, each read from
// binary STL, finished with a ball of 6 mm by the pattern drivers: Radial
// Finish and Spiral Finish in a square region of the plate, Between 2
// Curves (interpolated passes) between two guide curves along the saddle's
// edges, Curve Finish (cross strokes to both sides of a circle on the dome)
// and Toolpath Project of a 2D zigzag. Each is written as CL text, posted
// with the LinuxCNC example definition and run through LinuxCNC's
// interpreter, then judged as a machinist would: no gouge along any feed
// move, no rapid into the part, every cut point of the document on the
// brute-force drop; the rays on lines through the centre at the angular
// step, the spiral's turns the step apart; and the material the spiral
// leaves on a simulated box stock within the scallop of its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/box.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path3AxisPattern.h"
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
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"
#include "trace/trace.h"

namespace {

constexpr double kPfPi = 3.141592653589793;
constexpr double kPfTol = 0.01;
constexpr double kPfBall = 3.0;
// The example definition writes four decimals.
constexpr double kPfDecimalUnit = 1e-4;
constexpr double kPfSphere = 20.0;
constexpr double kPfHalf = 30.0;
// The region of Radial and Spiral Finish: the plate less a margin.
constexpr double kPfRegion = 27.0;
constexpr double kPfSpiralStep = 1.0;
constexpr int32_t kPfRadialCount = 73;  // 5 degrees

double HemiHeight(double x, double y) {
  const double r2 = x * x + y * y;
  return r2 < kPfSphere * kPfSphere ? std::sqrt(kPfSphere * kPfSphere - r2) : 0.0;
}
double SaddleHeight(double x, double y) { return (x * x - y * y) / 40.0; }

std::vector<testsupport::StlFacet> HeightFacets(double (*z)(double, double), double half, int n) {
  std::vector<testsupport::StlFacet> out;
  auto P = [&](int i, int j) {
    const double x = -half + 2 * half * i / n, y = -half + 2 * half * j / n;
    return Vec3_t{x, y, z(x, y)};
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const Vec3_t a = P(i, j), b = P(i + 1, j), c = P(i + 1, j + 1), d = P(i, j + 1);
      out.push_back(testsupport::MakeFacet(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z));
      out.push_back(testsupport::MakeFacet(a.x, a.y, a.z, c.x, c.y, c.z, d.x, d.y, d.z));
    }
  return out;
}

struct GeomRelease {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using PfGeomPtr = std::unique_ptr<Geom_t, GeomRelease>;

PfGeomPtr ReadStl(const std::filesystem::path& dir, const char* name, const std::vector<testsupport::StlFacet>& f) {
  const std::string path = (dir / name).string();
  EXPECT_TRUE(testsupport::WriteFileBytes(path, testsupport::StlBinaryBytes(f)));
  Geom_t* raw = nullptr;
  EXPECT_EQ(StlImportBinary(posting_test::Wide(path).c_str(), &raw), ERR_OK);
  return PfGeomPtr(raw);
}

enum PfDriver { kPfRadial, kPfSpiral, kPfBetween, kPfCurve, kPfProject };
const char* const kPfNames[] = {"radial", "spiral", "between two curves", "curve strokes", "toolpath project"};

// The slope (as |gradient|) of the reference drop at (x, y).
double DropSlope(const surfacejudge::SurfaceJudge& judge, double x, double y) {
  const double h = 0.01;
  const ref::Drop a = judge.Drop(x - h, y), b = judge.Drop(x + h, y), c = judge.Drop(x, y - h),
                  d = judge.Drop(x, y + h);
  if (!a.found || !b.found || !c.found || !d.found) return 0.0;
  return std::hypot((b.tip - a.tip) / (2 * h), (d.tip - c.tip) / (2 * h));
}

// The cut points of the document (GOTOs under the CUT marker), in passes.
std::vector<std::vector<Vec3_t>> DocCutPasses(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> passes;
  int32_t marker = 0;
  bool open = false;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return passes;
  do {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      open = false;
    } else if (r->type == CLS_REC_GOTO && marker == CLS_MK_CUT) {
      if (!open) passes.emplace_back();
      passes.back().push_back(*ClsMovePoint(r));
      open = true;
    } else {
      open = false;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return passes;
}

// The rays' geometry: every cut point away from the centre and the region's
// boundary within the tolerance in XY of a ray through the centre, the rays'
// angles whole multiples of their common spacing, which is at most the
// angular step.
void JudgeRays(const std::vector<Vec3_t>& pts) {
  const double step = 2 * kPfPi / (kPfRadialCount - 1);
  std::vector<double> angles;
  for (const Vec3_t& p : pts) {
    const double r = std::hypot(p.x, p.y);
    const double edge = kPfRegion - std::max(std::fabs(p.x), std::fabs(p.y));
    if (r < 8.0 || edge <= kPfTol + kPfBall) continue;
    double t = std::atan2(p.y, p.x);
    if (t < 0) t += 2 * kPfPi;
    angles.push_back(t);
  }
  ASSERT_GT(angles.size(), 200u);
  std::vector<double> sorted = angles;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> rays;
  for (double t : sorted)
    if (rays.empty() || t - rays.back() > 0.01) rays.push_back(t);
  ASSERT_GT(rays.size(), 20u);
  double spacing = 2 * kPfPi;
  for (size_t i = 1; i < rays.size(); ++i) spacing = std::min(spacing, rays[i] - rays[i - 1]);
  EXPECT_LE(spacing, step + 1e-9);
  for (double t : rays) {
    const double k = (t - rays[0]) / spacing;
    EXPECT_NEAR((k - std::round(k)) * spacing * 8.0, 0.0, 2 * kPfTol) << "ray at " << t;
  }
  for (const Vec3_t& p : pts) {
    const double r = std::hypot(p.x, p.y);
    const double edge = kPfRegion - std::max(std::fabs(p.x), std::fabs(p.y));
    if (r < 8.0 || edge <= kPfTol + kPfBall) continue;
    double t = std::atan2(p.y, p.x);
    if (t < 0) t += 2 * kPfPi;
    double best = DBL_MAX;
    for (double ray : rays) best = std::min(best, std::fabs(std::sin(t - ray)) * r);
    EXPECT_LE(best, kPfTol) << p.x << "," << p.y;
  }
}

// The spiral's geometry: the XY radius less s x step x angle / 2 pi is the
// same value modulo the step at every cut point away from the centre, the
// region's boundary and the hemisphere's foot, where the ball touches both
// the sphere and the plate and a pass runs round the corner the turns leave
// (s the winding sense).
void JudgeSpiral(const std::vector<Vec3_t>& pts) {
  std::vector<std::pair<double, double>> polar;
  for (const Vec3_t& p : pts) {
    const double r = std::hypot(p.x, p.y);
    const double edge = kPfRegion - std::max(std::fabs(p.x), std::fabs(p.y));
    if (r < 2 * kPfSpiralStep || edge <= kPfTol + kPfBall) continue;
    if (r >= kPfSphere && r <= kPfSphere + kPfBall) continue;
    double t = std::atan2(p.y, p.x);
    if (t < 0) t += 2 * kPfPi;
    polar.push_back({r, t});
  }
  ASSERT_GT(polar.size(), 200u);
  double best = DBL_MAX;
  for (double s : {1.0, -1.0}) {
    std::vector<double> v;
    for (const auto& [r, t] : polar) {
      double m = std::fmod(r - s * kPfSpiralStep * t / (2 * kPfPi), kPfSpiralStep);
      v.push_back(m < 0 ? m + kPfSpiralStep : m);
    }
    for (size_t i = 0; i < v.size(); i += std::max<size_t>(1, v.size() / 40)) {
      double worst = 0;
      for (double w : v) {
        const double d = std::fabs(w - v[i]);
        worst = std::max(worst, std::min(d, kPfSpiralStep - d));
      }
      best = std::min(best, worst);
    }
  }
  EXPECT_LE(best, 2 * kPfTol);
}

// The material the spiral leaves: its program swept by the reference ball
// over the Z-map of a box stock; where the ball can finish (slope up to 60
// degrees, away from the hemisphere's foot, the region's boundary and the
// centre) the excess within the scallop of passes a step apart on the
// slope, the outside tolerance and the rounding, read vertically; nowhere a
// gouge beyond the inside tolerance and the rounding.
void JudgeSpiralStock(const std::vector<posting_test::CanonMove>& moves, const Geom_t* part) {
  const double zc = 0.25;
  cutsimjob::StockPtr stock = cutsimjob::BoxStock(Box_t{{-kPfHalf, -kPfHalf, -1}, {kPfHalf, kPfHalf, 21}}, zc);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* zmap = stock->session->zmap;
  std::vector<double> h(zmap->heights, zmap->heights + static_cast<size_t>(zmap->nx) * zmap->ny);
  cutsimjob::ToolPtr refBall = cutsimjob::Mill(TOOL_BALL, kPfBall, kPfBall);
  const zmapref::RefTool cutter = zmapref::RefToolOf(refBall.get());
  for (size_t i = 1; i < moves.size(); ++i) {
    Vec3_t from{moves[i].start.x, moves[i].start.y, moves[i].start.z};
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(moves[i], kPfTol / 10)) {
      const Vec3_t to{p.x, p.y, p.z};
      zmapref::Sweep(cutter, from, to, zmap->x0, zmap->y0, zc, zmap->nx, zmap->ny, &h);
      from = to;
    }
  }
  for (size_t i = 0; i < h.size(); ++i) zmap->heights[i] = static_cast<float>(h[i]);
  const std::vector<double> partHeights = zmapverdict::PartHeights(zmap, part);
  ASSERT_EQ(partHeights.size(), h.size());
  const double reach = kPfBall + zc;
  double worstExcess = -DBL_MAX, worstGouge = -DBL_MAX;
  int judged = 0;
  for (int32_t ix = 1; ix + 1 < zmap->nx; ++ix)
    for (int32_t iy = 1; iy + 1 < zmap->ny; ++iy) {
      const size_t i = static_cast<size_t>(ix) * zmap->ny + iy;
      const double x = zmap->x0 + ix * zmap->dx, y = zmap->y0 + iy * zmap->dy;
      const double r = std::hypot(x, y);
      // The designed slope: the sphere's below its rim, flat outside.
      const double tanSlope = r < kPfSphere ? r / std::sqrt(std::max(1e-12, kPfSphere * kPfSphere - r * r)) : 0.0;
      const double e = kPfDecimalUnit * (1.0 + tanSlope);
      worstGouge = std::max(worstGouge, partHeights[i] - h[i] - (kPfTol + e));
      const bool inside = std::fabs(x) < kPfRegion - reach && std::fabs(y) < kPfRegion - reach;
      const double c = 1.0 / std::sqrt(1.0 + tanSlope * tanSlope);
      if (!inside || c < 0.5 || std::fabs(r - kPfSphere) <= reach || r <= reach + kPfSpiralStep) continue;
      ++judged;
      const double w = kPfSpiralStep / c;
      const double scallop = kPfBall - std::sqrt(kPfBall * kPfBall - w * w / 4);
      worstExcess = std::max(worstExcess, h[i] - partHeights[i] - (scallop + kPfTol + e) / c);
    }
  EXPECT_LE(worstGouge, 0.0);
  EXPECT_LE(worstExcess, 0.0);
  EXPECT_GT(judged, 5000);
  ::testing::Test::RecordProperty("spiralWorstExcessOverBound", std::to_string(worstExcess));
}

class PatternFinishPost : public ::testing::TestWithParam<int> {};

TEST_P(PatternFinishPost, PostedAndJudgedAsAMachinistWould) {
  const PfDriver driver = static_cast<PfDriver>(GetParam());
  SCOPED_TRACE(kPfNames[driver]);
  testsupport::ScratchDir dir;
  const bool onSaddle = driver == kPfBetween;
  PfGeomPtr part = onSaddle ? ReadStl(dir.path(), "saddle.stl", HeightFacets(SaddleHeight, 20.0, 80))
                            : ReadStl(dir.path(), "hemisphere.stl", HeightFacets(HemiHeight, kPfHalf, 120));
  ASSERT_NE(part, nullptr);
  MillSize ball;
  ball.diameter = 2 * kPfBall;
  ball.corner = kPfBall;
  ball.total = 80;
  MToolPtr judgeMill = MakeMill(ball);
  const surfacejudge::SurfaceJudge judge(*judgeMill, part.get());

  MToolPtr mill = MakeMill(ball);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPfTol, kPfTol, 0.0, mill.release(), part.get(), &setup),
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
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof(g));
  g.intol = g.outol = kPfTol;
  g.stepType = 1;
  g.stepDist = 1.0;
  g.patternOption = 1;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 30.0;
  OwnedTraceList region, curves;
  ClsDocPtr source = NewDoc();
  AppendPolyline({{-kPfRegion, -kPfRegion, 0},
                  {kPfRegion, -kPfRegion, 0},
                  {kPfRegion, kPfRegion, 0},
                  {-kPfRegion, kPfRegion, 0},
                  {-kPfRegion, -kPfRegion, 0}},
                 &region.l);
  ErrorKind rc = ERR_OK;
  switch (driver) {
    case kPfRadial:
      g.stepType = 0;
      g.stepCount = kPfRadialCount;
      rc = Path3AxisRadialFinish(nullptr, nullptr, setup, &g, &engage, &clearance, region.l, doc);
      break;
    case kPfSpiral:
      g.stepDist = kPfSpiralStep;
      rc = Path3AxisSpiralFinish(nullptr, nullptr, setup, &g, &engage, &clearance, region.l, doc);
      break;
    case kPfBetween:
      g.machineControl = 2;
      AppendPolyline({{-18, -18, 0}, {18, -18, 0}}, &curves.l);
      AppendPolyline({{-18, 18, 0}, {18, 18, 0}}, &curves.l);
      rc = Path3AxisBetween2Curves(nullptr, nullptr, setup, &g, &engage, &clearance, curves.l, doc);
      break;
    case kPfCurve: {
      g.machineControl = 2;
      g.depth = 3.0;
      g.stepDist = 0.5;
      g.parallelOptions = 1;  // strokes to both sides
      Trace_t* circle = nullptr;
      const Vec3_t c{0, 0, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
      ASSERT_EQ(TraceCircleCreate(&c, 12.0, &xAxis, &normal, &circle), ERR_OK);
      ASSERT_EQ(TraceListAppend(circle, &curves.l), ERR_OK);
      rc = Path3AxisCurveFinish(nullptr, nullptr, setup, &g, &engage, &clearance, curves.l, doc);
      break;
    }
    case kPfProject: {
      const Vec3_t axis{0, 0, 1};
      for (int j = 0; j <= 24; ++j) {
        const double y = -24 + 2 * j;
        const Vec3_t a{j % 2 == 0 ? -26.0 : 26.0, y, 0}, b{j % 2 == 0 ? 26.0 : -26.0, y, 0};
        ASSERT_EQ(ClsAddGoto(&a, &axis, source.get()), ERR_OK);
        ASSERT_EQ(ClsAddGoto(&b, &axis, source.get()), ERR_OK);
      }
      rc = Path3AxisToolpathProject(nullptr, source.get(), setup, &g, &engage, &clearance, nullptr, doc);
      break;
    }
  }
  ProjSetupFree(&setup);
  ASSERT_EQ(rc, ERR_OK);

  // Every cut point of the document on the reference drop: no higher than
  // it, no deeper than the inside tolerance.
  const std::vector<std::vector<Vec3_t>> passes = DocCutPasses(doc);
  std::vector<Vec3_t> cuts;
  for (const auto& p : passes) cuts.insert(cuts.end(), p.begin(), p.end());
  ASSERT_GT(cuts.size(), 200u);
  const size_t cutStride = std::max<size_t>(1, cuts.size() / 2000) * testsupport::JudgeStride();
  for (size_t i = 0; i < cuts.size(); i += cutStride) {
    const Vec3_t& p = cuts[i];
    const ref::Drop d = judge.Drop(p.x, p.y);
    ASSERT_TRUE(d.found) << p.x << "," << p.y;
    EXPECT_LE(p.z - d.tip, 1e-6) << p.x << "," << p.y << "," << p.z;
    EXPECT_GE(p.z - d.tip, -kPfTol - 1e-6) << p.x << "," << p.y << "," << p.z;
  }
  if (driver == kPfRadial) JudgeRays(cuts);
  if (driver == kPfSpiral) JudgeSpiral(cuts);

  // Posted and interpreted.
  const ToolPtr tool = LoadMillNumberOne(ball, &op, doc);
  ASSERT_NE(tool, nullptr);
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  ASSERT_GT(moves.size(), 50u);
  const int stride = testsupport::JudgeStride();
  // No gouge along the feed moves beyond the inside tolerance and the
  // output's rounding on the slope where the deepest lies.
  const surfacejudge::Verdict v = surfacejudge::JudgeMoves(judge, moves, kPfTol, 0.0, 0.5, stride);
  const double e = kPfDecimalUnit * (1.0 + DropSlope(judge, v.gougeAt.x, v.gougeAt.y));
  EXPECT_LE(v.deepestGouge, kPfTol + e) << "at " << v.gougeAt.x << "," << v.gougeAt.y << "," << v.gougeAt.z;
  EXPECT_GT(v.samples, 200);
  // No rapid into the part: every rapid after the first, which leaves the
  // interpreter's origin, sampled as the feed moves are.
  surfacejudge::Verdict rapids;
  for (size_t m = 1; m < moves.size(); ++m)
    if (!moves[m].feed) surfacejudge::JudgeMove(judge, moves[m], kPfTol, 0.0, {0.5, 0.0}, &rapids);
  EXPECT_LT(rapids.deepestGouge, 0.0) << "at " << rapids.gougeAt.x << "," << rapids.gougeAt.y << ","
                                      << rapids.gougeAt.z;
  if (driver == kPfSpiral) JudgeSpiralStock(moves, part.get());
}

INSTANTIATE_TEST_SUITE_P(FiveDrivers, PatternFinishPost, ::testing::Range(0, 5));

}  // namespace
