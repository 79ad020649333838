// A mould cavity end to end: a spherical bowl of radius 30 and depth 15 in a
// 100 x 100 block, its rim rounded by a 3 mm fillet, read from a binary STL
// file, machined with a ball of 6 mm by 3Ax Pocket inside the rim (offset
// loops), 3D Offsets Pocket in the rim and without regions (in the block's
// outline, every cut point inside it) and Profile 3D Offsets (four offsets
// along the rim); each document written as CL text, posted with the LinuxCNC example
// definition and run through LinuxCNC's interpreter, then judged by the
// brute-force drop of tests/support/surface_judge.h: no feed move below the
// part, every cut point on the reference drop, no rapid into the part, and
// (3D Offsets Pocket, both) every point of the bowl's surface within one stepover
// of the contact of the ball along some feed move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path3AxisPocket3D.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

constexpr double kMcHalf = 50.0;
constexpr double kMcRim = 30.0, kMcDepth = 15.0, kMcFillet = 3.0;
// The sphere through the rim and the bottom: radius and centre height.
const double kMcSphere = (kMcRim * kMcRim + kMcDepth * kMcDepth) / (2 * kMcDepth);
const double kMcCentreZ = kMcSphere - kMcDepth;
// The fillet's centre: 3 under the top, 3 outside the sphere.
const double kMcFilletRho =
    std::sqrt((kMcSphere + kMcFillet) * (kMcSphere + kMcFillet) - (kMcCentreZ + kMcFillet) * (kMcCentreZ + kMcFillet));
const double kMcTangentRho = kMcFilletRho * kMcSphere / (kMcSphere + kMcFillet);
constexpr double kMcGrid = 1.0;
constexpr double kMcRadius = 3.0;
constexpr double kMcStep = 1.5;
constexpr double kMcTol = 0.01;
// The example definition writes four decimals.
constexpr double kMcDecimal = 1e-4;

double McHeight(double x, double y) {
  const double rho = std::hypot(x, y);
  if (rho >= kMcFilletRho) return 0.0;
  if (rho >= kMcTangentRho) {
    const double d = rho - kMcFilletRho;
    return -kMcFillet + std::sqrt(kMcFillet * kMcFillet - d * d);
  }
  return kMcCentreZ - std::sqrt(kMcSphere * kMcSphere - rho * rho);
}

std::vector<testsupport::StlFacet> McFacets() {
  std::vector<testsupport::StlFacet> out;
  const int n = static_cast<int>(std::lround(2 * kMcHalf / kMcGrid));
  auto c = [](int i) { return -kMcHalf + i * kMcGrid; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double x0 = c(i), x1 = c(i + 1), y0 = c(j), y1 = c(j + 1);
      out.push_back(testsupport::MakeFacet(x0, y0, McHeight(x0, y0), x1, y0, McHeight(x1, y0), x1, y1,
                                           McHeight(x1, y1)));
      out.push_back(testsupport::MakeFacet(x0, y0, McHeight(x0, y0), x1, y1, McHeight(x1, y1), x0, y1,
                                           McHeight(x0, y1)));
    }
  return out;
}

struct McGeomRelease {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using McGeomPtr = std::unique_ptr<Geom_t, McGeomRelease>;

MillSize McBall() {
  MillSize m;
  m.diameter = 2 * kMcRadius;
  m.corner = kMcRadius;
  m.flute = 40;
  m.total = 80;
  return m;
}

// The rim as a closed polygon at the top.
Trace_t* McRimTrace(double radius) {
  PointRun pts;
  for (int k = 0; k <= 256; ++k) {
    const double a = 2 * 3.141592653589793 * k / 256;
    pts.push_back({radius * std::cos(a), radius * std::sin(a), 0.0});
  }
  return PolylineTrace(pts);
}

// How far a cut point of each driver may stand above the reference drop.
const double kMcCutAbove[4] = {1e-6, 1e-6, kMcTol, 1e-6};

// kMcOutline: 3D Offsets Pocket without regions, in the block's outline.
enum McDriver { kMcPocket = 0, kMcOffsets = 1, kMcProfile = 2, kMcOutline = 3 };

class MouldCavityPost : public ::testing::TestWithParam<int> {};

TEST_P(MouldCavityPost, PostedAndJudgedByTheReferenceDrop) {
  const int driver = GetParam();
  testsupport::ScratchDir dir;
  const std::string path = (std::filesystem::path(dir.path()) / "cavity.stl").string();
  ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::StlBinaryBytes(McFacets())));
  Geom_t* raw = nullptr;
  ASSERT_EQ(StlImportBinary(posting_test::Wide(path).c_str(), &raw), ERR_OK);
  McGeomPtr part(raw);
  MToolPtr mill = MakeMill(McBall());
  ASSERT_NE(mill, nullptr);
  const surfacejudge::SurfaceJudge judge(*mill, part.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kMcTol, kMcTol, 0.0, mill.release(), part.get(), &setup),
            ERR_OK);
  ClsOperationFixture op;
  SetPostedJob("CAVITY", "POCKET3D", &op);
  ClsDocument_t* doc = op.doc.get();
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof(g));
  g.intol = g.outol = kMcTol;
  g.stepType = 1;
  g.stepDist = kMcStep;
  g.passMode = 0;
  g.machineControl = PATH3AXIS_POCKET_OFFSETS;
  g.depth = 4 * kMcStep + 0.1;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 20.0;
  OwnedTraceList regions;
  TraceListAppend(McRimTrace(driver == kMcPocket ? kMcRim : kMcFilletRho), &regions.l);
  ErrorKind rc = ERR_FAILED;
  const double spacing = 0.2;
  switch (driver) {
    case kMcPocket:
      rc = Path3AxisPocket(nullptr, nullptr, setup, nullptr, &g, &engage, &clearance, regions.l, doc);
      break;
    case kMcOffsets:
      rc = Path3Axis3DOffsetPocket(nullptr, nullptr, setup, spacing, &g, &engage, &clearance, regions.l, doc);
      break;
    case kMcOutline:
      rc = Path3Axis3DOffsetPocket(nullptr, nullptr, setup, spacing, &g, &engage, &clearance, nullptr, doc);
      break;
    default:
      rc = Path3AxisProfile3DOffsets(nullptr, nullptr, setup, spacing, &g, &engage, &clearance, regions.l, doc);
      break;
  }
  ProjSetupFree(&setup);
  ASSERT_EQ(rc, ERR_OK);

  // Every cut point of the document on the reference drop: at most 1e-6
  // above it, at most the inside tolerance below it.
  std::vector<Vec3_t> cuts;
  int32_t marker = 0;
  const CLSToolOp_t* r = doc->records;
  ASSERT_NE(r, nullptr);
  do {
    if (r->type == CLS_REC_MARKER) marker = r->marker;
    if (r->type == CLS_REC_GOTO && marker == CLS_MK_CUT) cuts.push_back(*ClsMovePoint(r));
    r = ClsNext(r);
  } while (r != doc->records);
  ASSERT_GT(cuts.size(), 100u);
  // Without regions the passes stay inside the block's outline.
  if (driver == kMcOutline) {
    for (const Vec3_t& p : cuts) {
      ASSERT_LE(std::max(std::fabs(p.x), std::fabs(p.y)), kMcHalf + kMcTol) << "outside the block at " << p.x << "," << p.y;
    }
  }
  const size_t cutStride = std::max<size_t>(1, cuts.size() / 2000) * testsupport::JudgeStride();
  double highest = -DBL_MAX, lowest = DBL_MAX;
  Vec3_t highAt{}, lowAt{};
  for (size_t i = 0; i < cuts.size(); i += cutStride) {
    const Vec3_t& p = cuts[i];
    const ref::Drop d = judge.Drop(p.x, p.y);
    ASSERT_TRUE(d.found) << p.x << "," << p.y;
    if (p.z - d.tip > highest) {
      highest = p.z - d.tip;
      highAt = p;
    }
    if (p.z - d.tip < lowest) {
      lowest = p.z - d.tip;
      lowAt = p;
    }
  }
  EXPECT_LE(highest, kMcCutAbove[driver]) << "above the part at " << highAt.x << "," << highAt.y << "," << highAt.z;
  EXPECT_GE(lowest, -kMcTol - 1e-6) << "under the part at " << lowAt.x << "," << lowAt.y << "," << lowAt.z;

  // Posted and interpreted.
  const ToolPtr tool = LoadMillNumberOne(McBall(), &op, doc);
  ASSERT_NE(tool, nullptr);
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_EQ(canon.find("ERROR"), std::string::npos) << canon.substr(0, 2000);
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  ASSERT_GT(moves.size(), 100u);
  auto slope = [&](double x, double y) {
    const double h = 0.01;
    const ref::Drop a = judge.Drop(x - h, y), b = judge.Drop(x + h, y), c = judge.Drop(x, y - h),
                    d = judge.Drop(x, y + h);
    if (!a.found || !b.found || !c.found || !d.found) return 0.0;
    return std::hypot((b.tip - a.tip) / (2 * h), (d.tip - c.tip) / (2 * h));
  };
  // No feed move under the part beyond the tolerance and the rounding.
  const int stride = testsupport::JudgeStride();
  const surfacejudge::Verdict v = surfacejudge::JudgeMoves(judge, moves, kMcTol, 0.0, 0.5, stride);
  EXPECT_GT(v.samples, 200);
  const double e = kMcDecimal * (1.0 + slope(v.gougeAt.x, v.gougeAt.y));
  EXPECT_LE(v.deepestGouge, kMcTol + e) << "at " << v.gougeAt.x << "," << v.gougeAt.y << "," << v.gougeAt.z;
  // No rapid into the part (the first leaves the interpreter's origin).
  surfacejudge::Verdict rapids;
  for (size_t i = 1; i < moves.size(); ++i)
    if (!moves[i].feed) surfacejudge::JudgeMove(judge, moves[i], kMcTol, 0.0, surfacejudge::MoveSampling{0.5, 0.0}, &rapids);
  EXPECT_LT(rapids.deepestGouge, 0.0) << "rapid at " << rapids.gougeAt.x << "," << rapids.gougeAt.y << ","
                                      << rapids.gougeAt.z;
  if (driver != kMcOffsets && driver != kMcOutline) return;

  // The surface offsets cover the bowl: every point of a 1 mm grid on its
  // surface within one stepover and the tolerance (in 3D) of the ball's
  // contact at some sample of the feed moves.
  std::unordered_map<long long, std::vector<Vec3_t>> contacts;
  auto key = [](double x, double y) {
    return static_cast<long long>(std::floor(x / kMcStep)) * 1000003LL + static_cast<long long>(std::floor(y / kMcStep));
  };
  for (size_t i = 1; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    if (!m.feed) continue;
    const double len = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y);
    const int n = std::max(1, static_cast<int>(std::ceil(len / 0.25)));
    for (int k = 0; k <= n; ++k) {
      const double t = static_cast<double>(k) / n;
      const double x = m.start.x + t * (m.end.x - m.start.x), y = m.start.y + t * (m.end.y - m.start.y);
      const double z = m.start.z + t * (m.end.z - m.start.z);
      const ref::Drop d = judge.Drop(x, y);
      // Only where the tool stands on the part: links over it touch nothing.
      if (!d.found || z - d.tip > kMcTol + kMcDecimal) continue;
      contacts[key(d.contact.x, d.contact.y)].push_back(d.contact);
    }
  }
  int judged = 0;
  double worst = 0.0;
  Vec3_t worstAt{};
  for (double x = -kMcRim + 1; x <= kMcRim - 1; x += 1.0 * stride)
    for (double y = -kMcRim + 1; y <= kMcRim - 1; y += 1.0) {
      if (std::hypot(x, y) > kMcTangentRho - 1.0) continue;
      const Vec3_t s{x, y, McHeight(x, y)};
      double best = DBL_MAX;
      for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) {
          auto it = contacts.find(key(x + a * kMcStep, y + b * kMcStep));
          if (it == contacts.end()) continue;
          for (const Vec3_t& c : it->second)
            best = std::min(best, std::hypot(std::hypot(c.x - s.x, c.y - s.y), c.z - s.z));
        }
      ++judged;
      if (best > worst) {
        worst = best;
        worstAt = s;
      }
    }
  EXPECT_GT(judged, 2000 / stride);
  EXPECT_LE(worst, kMcStep + kMcTol) << "no pass near " << worstAt.x << "," << worstAt.y << "," << worstAt.z;
}

// 3Ax Pocket, 3D Offsets Pocket and Profile 3D Offsets, in that order, then
// 3D Offsets Pocket without regions.
INSTANTIATE_TEST_SUITE_P(ThreeDrivers, MouldCavityPost, ::testing::Range(0, 4));

}  // namespace
