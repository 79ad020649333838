// A pocket 120 x 80 with rounded corners, a round and a star-shaped island,
// 6 deep in three levels, cut by the pocket driver in each pattern and once
// more by the finishing driver, written as CL text with the operation's
// feeds (transfers as rapids), posted by the command-line poster with the
// LinuxCNC example definition and run through LinuxCNC's interpreter. The
// machine's moves are judged as a machinist would, with Clipper: the swept
// area at the last level covers what a tool of radius R can reach of the
// pocket less the allowance (pieces narrower than the stepover aside, or
// for the corner clean-up nothing beyond the tolerance), nothing enters the
// walls or islands grown by the allowance, no feed goes below the last
// level, every cut across the pocket lies at a level and every rapid at the
// clearance plane.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "strategies/Path2AxisPocket.h"
#include "tests/support/arc_point_trace.h"
#include "tests/support/clipper_util.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"

namespace {

// The example definition writes four decimals: half a unit of the last.
constexpr double kIsleHalfUnit = 0.5e-4;
constexpr double kIsleTol = 1e-3;
constexpr double kIsleClearance = 20.0;
constexpr double kIsleAllowance = 0.3;
constexpr double kIsleRadius = 5.0;
constexpr double kIsleStep = kIsleRadius;  // 50 % of the diameter
constexpr double kIsleChord = 1e-3;
constexpr double kIsleFineChord = 1e-5;
constexpr double kIsleLevels[] = {-2.0, -4.0, -6.0};
constexpr int kIsleCases = 9;

// 120 x 80 with corners rounded at radius 10 (arc points mid-corner),
// counter-clockwise at z 0.
Trace_t* IsleOutline() {
  const double c = 10.0 * (1.0 - std::sqrt(0.5));
  return ArcPointTrace({{10, 0, 0},
                        {110, 0, 0},
                        {120 - c, c, 1},
                        {120, 10, 0},
                        {120, 70, 0},
                        {120 - c, 80 - c, 1},
                        {110, 80, 0},
                        {10, 80, 0},
                        {c, 80 - c, 1},
                        {0, 70, 0},
                        {0, 10, 0},
                        {c, c, 1},
                        {10, 0, 0}});
}
// A disc of radius 12 about (32, 40), clockwise as two half circles.
Trace_t* IsleRound() { return ArcPointTrace({{44, 40, 0}, {32, 28, 1}, {20, 40, 0}, {32, 52, 1}, {44, 40, 0}}); }
// A five-pointed star about (85, 40), points at radius 16, notches at 7,
// clockwise.
Trace_t* IsleStar() {
  std::vector<std::array<double, 3>> pts;
  for (int i = 0; i <= 10; ++i) {
    const double a = M_PI / 2 - i * M_PI / 5, r = i % 2 == 0 ? 16.0 : 7.0;
    pts.push_back({85 + r * std::cos(a), 40 + r * std::sin(a), 0});
  }
  return ArcPointTrace(pts);
}

ClipperLib::Paths IsleFlat(Trace_t* t) {
  ClipperLib::Paths p{ClipperPathOf(kIsleChord, t)};
  RingDestroy(&t);
  if (!p.empty() && !ClipperLib::Orientation(p[0])) ClipperLib::ReversePath(p[0]);
  return p;
}

std::string IsleWhere(const ClipperLib::Paths& paths) {
  std::string out;
  for (const auto& p : paths) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& q : p) {
      x0 = std::min(x0, q.X / kClipperScale); x1 = std::max(x1, q.X / kClipperScale);
      y0 = std::min(y0, q.Y / kClipperScale); y1 = std::max(y1, q.Y / kClipperScale);
    }
    out += " [" + std::to_string(x0) + "," + std::to_string(y0) + " - " + std::to_string(x1) + "," + std::to_string(y1) + "]";
  }
  return out;
}

ClipperLib::Paths IsleFlatFine(Trace_t* t) {
  ClipperLib::Paths p{ClipperPathOf(kIsleFineChord, t)};
  RingDestroy(&t);
  return p;
}

struct IsleCase {
  const char* what;
  int32_t pattern;
  int32_t cleanupKind;
  bool finishing;
  int order;  // the cases' order from the cheapest judge up
  // Spiral laps: 1 walks back along the parent loop between its inner
  // loops, 0 returns to it straight.
  int32_t linkOption = 0;
};

// Under the sanitizers the walls and the coverage are judged for the
// cheapest share of the cases; every case is still cut, posted, interpreted
// and its heights checked.
bool IsleFullJudge(const IsleCase& c) { return c.order < testsupport::JudgeCases(kIsleCases, 3); }

// Cuts the pocket in the case's pattern, posts it and judges the moves.
void CutAndJudge(const IsleCase& c) {
  SCOPED_TRACE(c.what);
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  SetPostedJob("ISLANDS", "POCKET", &op);
  ClsDocument_t* doc = op.doc.get();
  MillSize dims;
  dims.diameter = 2 * kIsleRadius;
  dims.flute = 20;
  dims.total = 50;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
  ASSERT_NE(tool, nullptr);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  MToolPtr mill = MakeMill(dims);

  MopGlobalParams_t global{};
  global.intol = kIsleTol;
  global.outol = kIsleTol;
  global.stock = kIsleAllowance;
  global.stepType = 2;  // percent of the diameter
  global.stepPercentDia = 50.0;
  global.stepDownDist = 2.0;
  global.roughDepth = 6.0;
  global.finishDepth = 0.0;
  global.cornerCleanupKind = c.cleanupKind;
  // With the corner clean-up the islands get passes of their own.
  global.lineMode = c.cleanupKind != 0 ? 1 : 0;
  if (c.pattern == kPocketPatternSpiralLaps) MopSetLinkOption(&global, c.linkOption);
  MopSetPocketPattern(&global, c.pattern);
  global.patternCentre = Vec3_t{60, 40, 0};
  double finishAllowance = kIsleAllowance;
  if (c.finishing) {
    finishAllowance = 0.1;
    MopSetFinishingAllowance(&global, finishAllowance);
    global.cutType = 1;  // finishing step by distance
    global.minSteepLength = 0.1;
  }
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = kIsleClearance;
  clearance.relinkFlag = 0;
  TraceListNode_t* regions = nullptr;
  ASSERT_EQ(TraceListAppend(IsleOutline(), &regions), ERR_OK);
  ASSERT_EQ(TraceListAppend(IsleRound(), &regions), ERR_OK);
  ASSERT_EQ(TraceListAppend(IsleStar(), &regions), ERR_OK);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc =
      c.finishing ? Path2AxisPocketFinishMachine(nullptr, nullptr, nullptr, nullptr, mill.get(), &global, &engage,
                                                 &clearance, &setup, regions, nullptr, doc)
                  : Path2AxisPocketMachine(nullptr, kPath2AxisPocketType, nullptr, nullptr, nullptr, mill.get(),
                                           &global, &engage, &clearance, &setup, &regions, nullptr, doc);
  TraceFreeList(&regions);
  ASSERT_EQ(rc, ERR_OK);

  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);

  // Heights: no feed below the last level, every cut across the pocket at a
  // level (ramps and helices change height and are exempt), every rapid at
  // the clearance plane.
  const double last = kIsleLevels[2];
  int cuts = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed) {
      EXPECT_GE(m.end.z, kIsleClearance - kIsleHalfUnit) << "rapid to " << m.end.x << " " << m.end.y;
      continue;
    }
    EXPECT_GE(m.end.z, last - kIsleHalfUnit) << m.end.x << " " << m.end.y;
    const bool movesXY = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y) > kIsleHalfUnit;
    if (!movesXY || std::fabs(m.end.z - m.start.z) > kIsleHalfUnit) continue;
    bool atLevel = false;
    for (double l : kIsleLevels) atLevel = atLevel || std::fabs(m.end.z - l) <= kIsleHalfUnit;
    EXPECT_TRUE(atLevel) << "cut at z " << m.end.z << " to " << m.end.x << " " << m.end.y;
    ++cuts;
  }
  EXPECT_GT(cuts, 20);
  if (!IsleFullJudge(c)) return;

  const ClipperLib::Paths outline = IsleFlat(IsleOutline());
  ClipperLib::Paths islands = IsleFlat(IsleRound());
  const ClipperLib::Paths star = IsleFlat(IsleStar());
  islands.insert(islands.end(), star.begin(), star.end());
  // No tool centre nearer a wall or an island than the radius plus the
  // allowance (less a thousandth): the cut moves measured against the
  // walls and islands flattened finely, arcs at points on them.
  ClipperLib::Paths isles = IsleFlatFine(IsleRound());
  const ClipperLib::Paths starFine = IsleFlatFine(IsleStar());
  isles.insert(isles.end(), starFine.begin(), starFine.end());
  const double reach = kIsleRadius + finishAllowance - 1e-3;
  const toolpathjudge::Approach gap = toolpathjudge::MaterialApproach(
      moves, toolpathjudge::PocketMaterial(IsleFlatFine(IsleOutline()), isles, 10.0), reach, 0.0, kIsleFineChord);
  EXPECT_GE(gap.distance, reach) << "a cut " << gap.distance << " from a wall or an island at " << gap.x << " "
                                 << gap.y;
  EXPECT_EQ(gap.inside, 0) << "cuts inside an island or outside the pocket";
  // The target: the pocket less the allowance, islands grown by it, opened
  // by the tool's disc; what the last level leaves of it.
  const ClipperLib::Paths material =
      pocketjudge::Difference(pocketjudge::Offset(outline, -finishAllowance, kIsleChord),
                              pocketjudge::Offset(islands, finishAllowance, kIsleChord));
  const ClipperLib::Paths target = pocketjudge::Offset(
      pocketjudge::Offset(material, -kIsleRadius, kIsleChord), kIsleRadius, kIsleChord);
  EXPECT_GT(pocketjudge::Area(target), 5000.0);
  const ClipperLib::Paths lastSwept =
      toolpathjudge::SweptArea(
      toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(moves, last + kIsleHalfUnit)), kIsleRadius);
  const double slack = c.pattern == kPocketPatternOffset && c.cleanupKind == 2 ? kIsleTol : kIsleStep / 2;
  const ClipperLib::Paths left = toolpathjudge::Uncovered(target, lastSwept, slack);
  EXPECT_LT(pocketjudge::Area(left), 1e-9) << "uncovered pieces: " << left.size() << IsleWhere(left);
}

TEST(PocketIslandsPost, LinesCutThePocketAroundItsIslandsAndNoDeeper) {
  CutAndJudge({"lines", kPocketPatternLines, 0, false, 0});
}

TEST(PocketIslandsPost, OffsetLoopsCutThePocketAroundItsIslandsAndNoDeeper) {
  CutAndJudge({"offset loops", kPocketPatternOffset, 0, false, 2});
}

TEST(PocketIslandsPost, OffsetLoopsWithCornerCleanUpLeaveNothingBeyondTheTolerance) {
  CutAndJudge({"offset loops with corner clean-up passes", kPocketPatternOffset, 2, false, 5});
}

TEST(PocketIslandsPost, SpiralCutsThePocketAroundItsIslandsAndNoDeeper) {
  CutAndJudge({"spiral", kPocketPatternSpiral, 0, false, 4});
}

TEST(PocketIslandsPost, RadialCutsThePocketAroundItsIslandsAndNoDeeper) {
  CutAndJudge({"radial", kPocketPatternRadial, 0, false, 1});
}

TEST(PocketIslandsPost, SpiralLapsCutThePocketAroundItsIslandsAndNoDeeper) {
  CutAndJudge({"spiral laps walking back along the parent loop", kPocketPatternSpiralLaps, 0, false, 3, 1});
}

TEST(PocketIslandsPost, SpiralLapsWithStraightReturnsCutThePocketAroundItsIslands) {
  CutAndJudge({"spiral laps with straight returns", kPocketPatternSpiralLaps, 0, false, 8, 0});
}

TEST(PocketIslandsPost, WaveFrontsCutThePocketAroundItsIslandsAndNoDeeper) {
  CutAndJudge({"wave fronts", kPocketPatternWaveFront, 0, false, 6});
}

TEST(PocketIslandsPost, TheFinishingDriverTakesTheWallsToTheFinishingAllowance) {
  CutAndJudge({"offset loops with finishing passes", kPocketPatternOffset, 2, true, 7});
}

}  // namespace
