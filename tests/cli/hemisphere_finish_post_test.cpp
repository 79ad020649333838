// A hemisphere of radius 40 on a 100 x 100 plate finished by the parallel
// engine (stepover 0.5, zigzag at 30 degrees, tolerances 0.01, three
// step-down levels and a bottom limit) with a ball, a flat, a corner-radius
// and a tapered ball tool, on every thread of the machine and on one (the
// two CL texts the same), written as CL text, posted with the LinuxCNC
// example definition and run through LinuxCNC's interpreter, then judged by
// the surface judge: a brute-force drop that calls nothing of the kernel's
// positioning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsTextWrite.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_parts.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"

namespace {

constexpr double kHemiTol = 0.01;
constexpr double kHemiStep = 0.5;
// The example definition writes four decimals.
constexpr double kHemiDecimalUnit = 1e-4;

// The hemisphere plate as a welded height field of about 50,000 triangles
// whose vertices lie exactly on the sphere (or on the plate).
meshtest::GeomPtr HemispherePlate() { return parts::HemispherePlate(158, 50.0, 40.0); }

struct HemiTool {
  const char* name;
  MillSize size;
};

std::vector<HemiTool> HemiTools() {
  MillSize ball, flat, crad, taper;
  ball.diameter = 6;
  ball.corner = 3;
  flat.diameter = 6;
  crad.diameter = 6;
  crad.corner = 1;
  taper.diameter = 0;
  taper.corner = 2;
  taper.taper = 10;
  taper.flute = 30;
  for (MillSize* s : {&ball, &flat, &crad, &taper}) s->total = 80;
  return {{"ball", ball}, {"flat", flat}, {"corner radius", crad}, {"taper ball", taper}};
}

// The slope of the reference drop at (x, y), by central differences.
double HemiSlope(const surfacejudge::SurfaceJudge& judge, double x, double y) {
  const double h = 0.01;
  const ref::Drop a = judge.Drop(x - h, y), b = judge.Drop(x + h, y), c = judge.Drop(x, y - h),
                  d = judge.Drop(x, y + h);
  if (!a.found || !b.found || !c.found || !d.found) return 0.0;
  return std::hypot((b.tip - a.tip) / (2 * h), (d.tip - c.tip) / (2 * h));
}

// One test per tool, so that the four runs (each a full finish, post and
// interpretation) are scheduled side by side rather than one after another.
class HemisphereFinishPost : public ::testing::TestWithParam<int> {};

TEST_P(HemisphereFinishPost, FinishedPostedAndJudgedByTheReferenceDrop) {
  const std::vector<HemiTool> tools = HemiTools();
  const int ti = GetParam();
  // Under the sanitizers the ball alone; every tool in an optimised build.
  if (ti >= testsupport::JudgeCases(static_cast<int>(tools.size()), 1))
    GTEST_SKIP() << "one tool under the sanitizers";
  const meshtest::GeomPtr part = HemispherePlate();
  {
    const HemiTool& ht = tools[static_cast<size_t>(ti)];
    SCOPED_TRACE(ht.name);
    testsupport::ScratchDir dir;
    MToolPtr mill = MakeMill(ht.size);
    ASSERT_NE(mill, nullptr);
    const surfacejudge::SurfaceJudge judge(*mill, part.get());
    ProjSetup_t* setup = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kHemiTol, kHemiTol, 0.0, mill.release(), part.get(), &setup),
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
    g.intol = g.outol = kHemiTol;
    g.stepType = 1;
    g.stepDist = kHemiStep;
    g.cutAngle = 30.0;
    g.passMode = 2;
    g.parallelOptions = kPath3AxisParallelBoxMesh;
    g.stepDownSwitch = 1;
    g.stepDownType = 0;
    g.stepDownCount = 3;
    g.useBottom = 1;
    g.bottom = -0.5;  // under the plate: the limit holds without raising the plate
    MopEngageRetract_t engage{};
    MopClearance_t clearance{};
    clearance.mode = 3;
    clearance.absoluteZ = 50.0;
    // Finished with every thread the machine has, and again on one thread:
    // the CL text must be the same, byte for byte, so that what is judged
    // below holds for every thread count.
    ClsOperationFixture single;
    single.feeds = op.feeds;
    single.doc->axes = doc->axes;
    ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", single.doc.get()), ERR_OK);
    ErrorKind rc = ERR_OK;
    {
      const testsupport::ScopedEnv allThreads(kPath3AxisThreadsVariable, nullptr);
      rc = Path3AxisParallelPasses(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr, nullptr, nullptr, doc);
    }
    ErrorKind singleRc = ERR_OK;
    {
      const testsupport::ScopedEnv oneThread(kPath3AxisThreadsVariable, "1");
      singleRc = Path3AxisParallelPasses(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr, nullptr, nullptr,
                                         single.doc.get());
    }
    ProjSetupFree(&setup);
    ASSERT_EQ(rc, ERR_OK);
    ASSERT_EQ(singleRc, ERR_OK);
    auto clText = [](const Mop_t& mop) {
      ErrorKind written = ERR_OK;
      const std::string text = WrittenText(
          [&](FILE* f) { return ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, f); }, &written);
      EXPECT_EQ(written, ERR_OK);
      return text;
    };
    const std::string threadedText = clText(op.mop);
    EXPECT_GT(threadedText.size(), 100000u);
    EXPECT_TRUE(threadedText == clText(single.mop)) << "the CL text of " << Path3AxisParallelThreadCount()
                                                    << " threads differs from one thread's";

    // The levels the record makes: 40 down to -0.5 in three; a position of a
    // level raised to its floor stands above the part there by design.
    const double levels[] = {40.0 - 40.5 / 3, 40.0 - 2 * 40.5 / 3, -0.5};
    auto atLevel = [&](double z) {
      for (double l : levels)
        if (std::fabs(z - l) <= 1e-9) return true;
      return false;
    };
    // Every CL point of the cuts and links on the reference drop: at most
    // 1e-9 above it, at most the inside tolerance below it.
    std::vector<Vec3_t> cuts;
    int32_t marker = 0;
    const CLSToolOp_t* r = doc->records;
    ASSERT_NE(r, nullptr);
    do {
      if (r->type == CLS_REC_MARKER) marker = r->marker;
      if (r->type == CLS_REC_GOTO && (marker == CLS_MK_CUT || marker == CLS_MK_CUT_TRANSITION))
        cuts.push_back(*ClsMovePoint(r));
      r = ClsNext(r);
    } while (r != doc->records);
    ASSERT_GT(cuts.size(), 1000u);
    // About 2,000 of them, evenly through the document (a quarter under the sanitizers).
    const size_t cutStride = std::max<size_t>(1, cuts.size() / 2000) * testsupport::JudgeStride();
    for (size_t i = 0; i < cuts.size(); i += cutStride) {
      const Vec3_t& p = cuts[i];
      const ref::Drop d = judge.Drop(p.x, p.y);
      ASSERT_TRUE(d.found) << p.x << "," << p.y;
      if (!atLevel(p.z)) {
        EXPECT_LE(p.z - d.tip, 1e-9) << p.x << "," << p.y << "," << p.z;
      }
      EXPECT_GE(p.z - d.tip, -kHemiTol) << p.x << "," << p.y << "," << p.z;
    }
    // Every position over the hemisphere reached: passes one stepover apart
    // over its footprint (the cut points' distance to the nearest pass line).
    const double a = 30.0 * 3.141592653589793 / 180.0;
    std::vector<double> across;
    for (const Vec3_t& p : cuts)
      if (p.x * p.x + p.y * p.y < 40.0 * 40.0) across.push_back(-std::sin(a) * p.x + std::cos(a) * p.y);
    std::sort(across.begin(), across.end());
    ASSERT_FALSE(across.empty());
    EXPECT_LE(across.front(), -40.0 + kHemiStep);
    EXPECT_GE(across.back(), 40.0 - kHemiStep);
    for (size_t i = 1; i < across.size(); ++i) EXPECT_LE(across[i] - across[i - 1], kHemiStep + 1e-6);

    // Posted and interpreted.
    MillSize dims = ht.size;
    const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
    ASSERT_NE(tool, nullptr);
    std::string canon;
    ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
    if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
    const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
    // Every canonical feed end no deeper than the tolerance widened by the
    // output's rounding; no feed move gouges deeper.
    int64_t ends = 0;
    const size_t stride = std::max<size_t>(1, moves.size() / 2000) * testsupport::JudgeStride();
    for (size_t i = 0; i < moves.size(); i += stride) {
      const posting_test::CanonMove& m = moves[i];
      if (!m.feed) continue;
      const ref::Drop d = judge.Drop(m.end.x, m.end.y);
      if (!d.found) continue;
      // The slope widens the bound only where the plain bound is not met.
      if (m.end.z - d.tip < -kHemiTol - kHemiDecimalUnit) {
        const double e = kHemiDecimalUnit * (1.0 + HemiSlope(judge, m.end.x, m.end.y));
        EXPECT_GE(m.end.z - d.tip, -kHemiTol - e) << m.end.x << "," << m.end.y << "," << m.end.z;
      }
      ++ends;
    }
    EXPECT_GT(ends, 100);
    const surfacejudge::Verdict v =
        surfacejudge::JudgeMoves(judge, moves, kHemiTol, 0.0, 0.5, static_cast<int>(stride));
    const double e = kHemiDecimalUnit * (1.0 + HemiSlope(judge, v.gougeAt.x, v.gougeAt.y));
    EXPECT_LE(v.deepestGouge, kHemiTol + e) << "at " << v.gougeAt.x << "," << v.gougeAt.y << "," << v.gougeAt.z;
    EXPECT_GT(v.samples, 200);

    // Between the cut points the chords cut across the curved flank: feed
    // moves over it, evenly through the program, sampled at a tenth of the
    // tolerance wherever the tool runs within three tolerances of the
    // reference drop.
    std::vector<size_t> flank;
    for (size_t i = 1; i < moves.size(); ++i) {
      const posting_test::CanonMove& m = moves[i];
      const double r0 = std::hypot(m.start.x, m.start.y), r1 = std::hypot(m.end.x, m.end.y);
      if (m.feed && r0 > 5.0 && r0 < 39.0 && r1 > 5.0 && r1 < 39.0) flank.push_back(i);
    }
    ASSERT_GT(flank.size(), 100u);
    const size_t fineMoves = static_cast<size_t>(testsupport::JudgeCases(24, 6));
    surfacejudge::Verdict fine;
    for (size_t k = 0; k < fineMoves; ++k)
      surfacejudge::JudgeMove(judge, moves[flank[k * flank.size() / fineMoves]], kHemiTol, 0.0,
                              surfacejudge::MoveSampling{0.5, 3 * kHemiTol}, &fine);
    const double fe = kHemiDecimalUnit * (1.0 + HemiSlope(judge, fine.gougeAt.x, fine.gougeAt.y));
    EXPECT_LE(fine.deepestGouge, kHemiTol + fe)
        << "at " << fine.gougeAt.x << "," << fine.gougeAt.y << "," << fine.gougeAt.z;
    EXPECT_GT(fine.fineSamples, static_cast<int64_t>(fineMoves) * 100);
  }
}

// The ball, the flat, the corner-radius and the tapered ball, in that order.
INSTANTIATE_TEST_SUITE_P(FourTools, HemisphereFinishPost, ::testing::Range(0, 4));

}  // namespace
