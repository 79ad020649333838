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

double IsleSegPoint(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

bool IsleCross(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  const auto side = [](double ox, double oy, double px, double py, double qx, double qy) {
    return (px - ox) * (qy - oy) - (py - oy) * (qx - ox);
  };
  const double d1 = side(cx, cy, dx, dy, ax, ay), d2 = side(cx, cy, dx, dy, bx, by);
  const double d3 = side(ax, ay, bx, by, cx, cy), d4 = side(ax, ay, bx, by, dx, dy);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

struct IsleClearance {
  double distance = 1e300;
  double x = 0, y = 0;
  int inside = 0;   // cut points inside one of the closed paths
  int outside = 0;  // cut points outside all of them
};

// The nearest approach of the cut moves (feeds at or below the top) to the
// edges of the closed paths; only edges within `near` of a move's box are
// measured.
IsleClearance NearestApproach(const std::vector<posting_test::CanonMove>& moves, const ClipperLib::Paths& paths,
                              double near) {
  struct Edge {
    double ax, ay, bx, by;
  };
  std::vector<Edge> edges;
  for (const ClipperLib::Path& p : paths) {
    for (size_t i = 0; i < p.size(); ++i) {
      const ClipperLib::IntPoint& a = p[i];
      const ClipperLib::IntPoint& b = p[(i + 1) % p.size()];
      edges.push_back({a.X / kClipperScale, a.Y / kClipperScale, b.X / kClipperScale, b.Y / kClipperScale});
    }
  }
  IsleClearance out;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed || m.start.z > 0.0 || m.end.z > 0.0) continue;
    std::vector<posting_test::CanonPoint> pts{m.start};
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kIsleFineChord)) pts.push_back(p);
    for (const posting_test::CanonPoint& p : pts) {
      const bool in = pocketjudge::InsidePaths(paths, p.x, p.y);
      out.inside += in ? 1 : 0;
      out.outside += in ? 0 : 1;
    }
    for (size_t k = 1; k < pts.size(); ++k) {
      const auto& a = pts[k - 1];
      const auto& b = pts[k];
      const double x0 = std::min(a.x, b.x) - near, x1 = std::max(a.x, b.x) + near;
      const double y0 = std::min(a.y, b.y) - near, y1 = std::max(a.y, b.y) + near;
      for (const Edge& e : edges) {
        if (std::max(e.ax, e.bx) < x0 || std::min(e.ax, e.bx) > x1 || std::max(e.ay, e.by) < y0 ||
            std::min(e.ay, e.by) > y1)
          continue;
        double d = std::min({IsleSegPoint(a.x, a.y, e.ax, e.ay, e.bx, e.by),
                             IsleSegPoint(b.x, b.y, e.ax, e.ay, e.bx, e.by),
                             IsleSegPoint(e.ax, e.ay, a.x, a.y, b.x, b.y),
                             IsleSegPoint(e.bx, e.by, a.x, a.y, b.x, b.y)});
        if (IsleCross(a.x, a.y, b.x, b.y, e.ax, e.ay, e.bx, e.by)) d = 0.0;
        if (d < out.distance) {
          out.distance = d;
          out.x = a.x;
          out.y = a.y;
        }
      }
    }
  }
  return out;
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
  // walls flattened finely, arcs at points on them.
  const ClipperLib::Paths walls = IsleFlatFine(IsleOutline());
  ClipperLib::Paths isles = IsleFlatFine(IsleRound());
  const ClipperLib::Paths starFine = IsleFlatFine(IsleStar());
  isles.insert(isles.end(), starFine.begin(), starFine.end());
  const double reach = kIsleRadius + finishAllowance - 1e-3;
  const IsleClearance wallGap = NearestApproach(moves, walls, reach);
  const IsleClearance isleGap = NearestApproach(moves, isles, reach);
  EXPECT_GE(wallGap.distance, reach) << "a cut " << wallGap.distance << " from a wall at " << wallGap.x << " "
                                      << wallGap.y;
  EXPECT_GE(isleGap.distance, reach) << "a cut " << isleGap.distance << " from an island at " << isleGap.x << " "
                                      << isleGap.y;
  EXPECT_EQ(isleGap.inside, 0) << "cut points inside an island";
  EXPECT_EQ(wallGap.outside, 0) << "cut points outside the pocket";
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
