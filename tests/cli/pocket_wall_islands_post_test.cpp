// Pockets whose islands stand on the wall, near it, or near each other
// (closer than the tool's diameter), cut by both pocket drivers, written as
// CL text, posted with the LinuxCNC example definition and run through
// LinuxCNC's interpreter. The machine's moves are judged as a machinist
// would (tests/support/toolpath_judge.h): no cut comes nearer a wall or an
// island than the tool radius plus the allowance left on it, measured along
// every move; the last level leaves nothing the tool can reach wider than
// the stepover; no bite is deeper than the step-down.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/tol.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "strategies/Path2AxisPocket.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

// The example definition writes four decimals; the judges leave the tool a
// thousandth (the tolerance and that rounding).
constexpr double kWallTol = 1e-3;
constexpr double kWallSlack = 1e-3;
constexpr double kWallClearance = 20.0;
constexpr double kWallChord = 1e-3;
constexpr double kWallCoarse = 1e-2;

// A pocket: its outline counter-clockwise and its islands clockwise, as
// closed point runs at z 0.
struct WallPocket {
  PointRun outline;
  std::vector<PointRun> islands;
  std::vector<Vec3_t> starts;  // start points (the plain driver's)
  Vec3_t centre{30, 30, 0};    // the spiral and radial patterns' centre
};

PointRun WallRect(double x0, double y0, double x1, double y1, bool clockwise) {
  if (clockwise) return {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}};
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

ClipperLib::Path WallPath(const PointRun& run) {
  ClipperLib::Path p;
  for (size_t i = 0; i + 1 < run.size(); ++i) p.push_back(ClipperPoint(run[i].x, run[i].y));
  return p;
}

// How a pocket job is set: the driver, the pattern and its settings.
struct WallSettings {
  bool finishing = false;
  int32_t pattern = kPocketPatternOffset;
  int32_t cleanupKind = 0;
  double radius = 4.0;
  double allowance = 0.25;
  double finishAllowance = 0.1;  // finishing driver
  double finishStep = 0.075;     // finishing driver, by distance
  double stepPercent = 50.0;
  double depth = 4.0;
  double stepDown = 2.0;
};

using WallVerdict = toolpathjudge::PostedVerdict;

// The pocket cut with the settings, posted and interpreted; the approach
// measured against the walls and islands, the bites, and (with coverage)
// what the last level leaves of what the tool reaches, slivers narrower
// than half the stepover aside.
WallVerdict CutPocket(const WallPocket& pocket, const WallSettings& s, bool coverage) {
  WallVerdict v;
  MillSize dims;
  dims.diameter = 2 * s.radius;
  dims.flute = 20;
  dims.total = 50;
  toolpathjudge::PostedMillJob job("WALLS", "POCKET", dims, kWallTol, kWallClearance);
  MopGlobalParams_t& g = job.global;
  g.stock = s.allowance;
  g.stepType = 2;
  g.stepPercentDia = s.stepPercent;
  g.stepDownDist = s.stepDown;
  g.roughDepth = s.depth;
  g.cornerCleanupKind = s.cleanupKind;
  g.lineMode = s.cleanupKind != 0 ? 1 : 0;
  g.orderingSwitch = 1;
  MopSetPocketPattern(&g, s.pattern);
  g.patternCentre = pocket.centre;
  if (s.finishing) {
    MopSetFinishingAllowance(&g, s.finishAllowance);
    g.cutType = 1;  // finishing step by distance
    g.minSteepLength = s.finishStep;
  }
  TraceListNode_t* regions = nullptr;
  EXPECT_EQ(TraceListAppend(PolylineTrace(pocket.outline), &regions), ERR_OK);
  for (const PointRun& island : pocket.islands) EXPECT_EQ(TraceListAppend(PolylineTrace(island), &regions), ERR_OK);
  for (const Vec3_t& p : pocket.starts) {
    EXPECT_EQ(TraceListAppend(PolylineTrace({p, {p.x + 0.5, p.y, p.z}}), &regions), ERR_OK);
    TraceListPrev(regions)->regionFlags = 2;
  }
  ProjSetup_t* setup = nullptr;
  v.rc = s.finishing ? Path2AxisPocketFinishMachine(nullptr, nullptr, nullptr, nullptr, job.mill.get(), &g,
                                                    &job.engage, &job.clearance, &setup, regions, nullptr,
                                                    job.op.doc.get())
                     : Path2AxisPocketMachine(nullptr, kPath2AxisPocketType, nullptr, nullptr, nullptr,
                                              job.mill.get(), &g, &job.engage, &job.clearance, &setup, &regions,
                                              nullptr, job.op.doc.get());
  TraceFreeList(&regions);
  if (v.rc != ERR_OK) return v;
  if (!job.Machine(&v.moves, &v.ran)) return v;

  const ClipperLib::Paths outline{WallPath(pocket.outline)};
  ClipperLib::Paths islands;
  for (const PointRun& island : pocket.islands) islands.push_back(WallPath(island));
  // Islands on the wall make one material with it.
  const ClipperLib::Paths material = toolpathjudge::PocketMaterial(outline, islands, 10.0);
  const double kept = s.radius + (s.finishing ? s.finishAllowance : s.allowance);
  v.approach = toolpathjudge::MaterialApproach(v.moves, material, kept + 1.0, 0.0);
  v.deepestBite = toolpathjudge::DeepestBite(v.moves, 0.0, 1e-4);
  for (const posting_test::CanonMove& m : v.moves) {
    if (m.feed) v.lowest = std::min(v.lowest, m.end.z);
  }
  if (coverage) {
    const double last = -s.depth;
    const ClipperLib::Paths free = pocketjudge::Difference(
        pocketjudge::Offset(outline, -(kept - s.radius), kWallChord),
        pocketjudge::Offset(islands, kept - s.radius, kWallChord));
    const ClipperLib::Paths target =
        pocketjudge::Offset(pocketjudge::Offset(free, -s.radius, kWallChord), s.radius, kWallChord);
    // Swept coarsely: the judge forgives slivers narrower than the stepover
    // (the sweep a hundredth inside the tool, its chords within it).
    const ClipperLib::Paths swept = toolpathjudge::SweptArea(
        toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(v.moves, last + 1e-4, kWallCoarse)),
        s.radius - kWallCoarse, kWallCoarse);
    const double step = 2 * s.radius * s.stepPercent / 100;
    const ClipperLib::Paths left = toolpathjudge::Uncovered(target, swept, step / 2);
    toolpathjudge::NoteLeft(left, &v);
  }
  return v;
}

// ---- The finishing driver and an island on the wall -------------------------------

// An irregular hexagon 140 x 90 whose bottom wall runs along y 0.
PointRun WallHexagon() {
  return {{0, 0, 0}, {140, 0, 0}, {138, 55, 0}, {105, 90, 0}, {25, 90, 0}, {4, 48, 0}, {0, 0, 0}};
}

TEST(PocketWallIslandsPost, FinishingPassesKeepClearOfABlockOnOrNearTheWall) {
  // An 18 x 20 block standing on the bottom wall, and the same block 2 mm
  // off it (less than the tool's diameter): the finishing passes along the
  // wall meet the block's passes and must stop there, never run across it.
  const struct {
    const char* what;
    double gap;
  } cases[] = {{"on the wall", 0.0}, {"2 mm off the wall", 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WallPocket pocket;
    pocket.outline = WallHexagon();
    pocket.islands = {WallRect(60, c.gap, 78, c.gap + 20, true)};
    WallSettings s;
    s.finishing = true;
    s.cleanupKind = 2;
    const WallVerdict v = CutPocket(pocket, s, false);
    ASSERT_EQ(v.rc, ERR_OK);
    if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, s.radius + s.finishAllowance - kWallSlack));
    EXPECT_LE(v.deepestBite, s.stepDown + 1e-4);
  }
}

// ---- Corner clean-up beside a turned island -----------------------------------------

// A six-pointed star about (cx, cy), points at radius ro, notches at ri,
// counter-clockwise.
PointRun WallStar(double cx, double cy, double ro, double ri) {
  PointRun out;
  for (int i = 0; i <= 12; ++i) {
    const double a = M_PI / 2 + (i % 12) * M_PI / 6, r = i % 2 == 0 ? ro : ri;
    out.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  return out;
}

// A square of half side h about (cx, cy) turned by the angle, clockwise.
PointRun WallTurnedSquare(double cx, double cy, double h, double degrees) {
  PointRun out;
  for (int i = 0; i <= 4; ++i) {
    const double a = degrees * M_PI / 180 + M_PI / 4 - (i % 4) * M_PI / 2;
    out.push_back({cx + h * std::sqrt(2.0) * std::cos(a), cy + h * std::sqrt(2.0) * std::sin(a), 0});
  }
  return out;
}

TEST(PocketWallIslandsPost, CornerCleanUpMovesKeepClearOfATurnedIsland) {
  // A six-pointed star with a turned square island, offset loops at 90 %
  // stepover with the corner clean-up of either kind: neither the moves
  // into the loops' corners (triangles, teardrops) nor the links between
  // the loops the moves were spliced into may reach over the island.
  // Under the sanitizers the first cases (both kinds beside the island
  // turned 15 degrees, which both reached over).
  int cases = testsupport::JudgeCases(12, 4);
  for (const double turn : {15.0, 30.0, 45.0}) {
    for (const double half : {6.0, 9.0}) {
      for (const int32_t kind : {1, 2}) {
        if (cases-- <= 0) return;
        SCOPED_TRACE("kind " + std::to_string(kind) + ", turned " + std::to_string(turn) + ", half side " +
                     std::to_string(half));
        WallPocket pocket;
        pocket.outline = WallStar(60, 60, 55, 30);
        pocket.islands = {WallTurnedSquare(60, 60, half, turn)};
        WallSettings s;
        s.cleanupKind = kind;
        s.stepPercent = 90.0;
        const WallVerdict v = CutPocket(pocket, s, false);
        ASSERT_EQ(v.rc, ERR_OK);
        if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
        EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, s.radius + s.allowance - kWallSlack));
      }
    }
  }
}

// ---- Wave fronts round fine teeth -------------------------------------------------------

// A gear of `teeth` triangular teeth of the pitch and height about (cx, cy),
// clockwise (an island).
PointRun WallGear(double cx, double cy, int teeth, double pitch, double height) {
  const double rho = teeth * pitch / (2 * M_PI);
  PointRun out;
  for (int i = teeth; i >= 0; --i) {
    const double a = 2 * M_PI * (i % teeth) / teeth, da = 2 * M_PI / teeth;
    out.push_back({cx + rho * std::cos(a), cy + rho * std::sin(a), 0});
    if (i > 0) out.push_back({cx + (rho + height) * std::cos(a - da / 2), cy + (rho + height) * std::sin(a - da / 2), 0});
  }
  return out;
}

TEST(PocketWallIslandsPost, WaveFrontsRoundFineTeethPostWithNoArcTooSmallForTheControl) {
  // The guides of the wave fronts end in the gaps of fine teeth, where the
  // clearance circles shrink to nearly nothing: their fronts and returns
  // would be arcs of a few thousandths of a millimetre, which the poster
  // refuses (no control takes an arc of a hundredth of a millimetre). The
  // program must post, and its moves keep clear of the teeth.
  const struct {
    int teeth;
    double pitch, height, radius;
  } cases[] = {{60, 1.2, 1.0, 3.0}, {150, 1.2, 1.0, 3.0}, {180, 1.0, 1.3, 2.0}};
  // A millimetre job: the kernel's unit mode says so, and is given back as
  // it was found.
  struct MetricMode {
    int32_t was = TolIsMetric();
    MetricMode() { TolSetMetric(1); }
    ~MetricMode() { TolSetMetric(was); }
  } metric;
  // Under the sanitizers the first case (its fronts and returns had arcs
  // of a few thousandths).
  int count = testsupport::JudgeCases(3, 1);
  for (const auto& c : cases) {
    if (count-- <= 0) return;
    SCOPED_TRACE(std::to_string(c.teeth) + " teeth, tool radius " + std::to_string(c.radius));
    const double rho = c.teeth * c.pitch / (2 * M_PI), half = rho + c.height + 2 * c.radius + 8;
    WallPocket pocket;
    pocket.outline = WallRect(-half, -half, half, half, false);
    pocket.islands = {WallGear(0, 0, c.teeth, c.pitch, c.height)};
    pocket.centre = Vec3_t{0, 0, 0};
    WallSettings s;
    s.pattern = kPocketPatternWaveFront;
    s.radius = c.radius;
    s.depth = 2.0;
    const WallVerdict v = CutPocket(pocket, s, false);
    ASSERT_EQ(v.rc, ERR_OK);
    if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, s.radius + s.allowance - kWallSlack));
    EXPECT_LE(v.deepestBite, s.stepDown + 1e-4);
  }
}

// ---- Generated pockets ---------------------------------------------------------------

// A pocket of the kinds users draw, from the seed: an irregular hexagon
// whose bottom wall runs along y 0, a block standing on that wall, a block
// a little off it (less than the tool's diameter), and two blocks closer to
// each other than the tool's diameter, one of them turned.
WallPocket GeneratedPocket(std::mt19937& rng, double radius) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double w = 70 + 30 * u(rng), h = 45 + 20 * u(rng);
  WallPocket p;
  p.outline = {{0, 0, 0},
               {w, 0, 0},
               {w + 6 * u(rng) - 3, h * (0.4 + 0.2 * u(rng)), 0},
               {w * (0.75 + 0.1 * u(rng)), h, 0},
               {w * (0.15 + 0.1 * u(rng)), h, 0},
               {3 * u(rng) - 1.5, h * (0.4 + 0.2 * u(rng)), 0},
               {0, 0, 0}};
  const double onX = w * (0.1 + 0.1 * u(rng)), onW = 8 + 6 * u(rng), onH = 6 + 8 * u(rng);
  p.islands.push_back(WallRect(onX, 0, onX + onW, onH, true));
  const double gap = 2 * radius * (0.15 + 0.75 * u(rng));
  const double nearX = w * (0.55 + 0.1 * u(rng));
  p.islands.push_back(WallRect(nearX, gap, nearX + 6 + 6 * u(rng), gap + 5 + 5 * u(rng), true));
  const double pairGap = 2 * radius * (0.15 + 0.75 * u(rng));
  const double pairX = w * (0.3 + 0.05 * u(rng)), pairY = h * (0.55 + 0.1 * u(rng));
  p.islands.push_back(WallRect(pairX, pairY, pairX + 8, pairY + 8, true));
  p.islands.push_back(WallTurnedSquare(pairX + 8 + pairGap + 5, pairY + 4, 5, 30 * u(rng)));
  p.centre = Vec3_t{w * 0.5, h * 0.4, 0};
  return p;
}

int WallGeneratedCount() { return testsupport::JudgeCases(12, 3); }

TEST(PocketWallIslandsPost, GeneratedPocketsInEveryPatternKeepClearAndLeaveNoStripe) {
  // Both drivers, the six patterns (offset loops with either clean-up kind
  // or none), stepovers from 10 to 90 % of the tool, with and without a
  // start point (the wave fronts' straight lead-in from it), judged on the
  // posted program: every cut keeps the radius plus the allowance from the
  // walls and islands, the last level leaves no stripe wider than the
  // stepover of what the tool can reach, no bite goes deeper than a step.
  std::mt19937 rng(1531);
  for (int k = 0; k < WallGeneratedCount(); ++k) {
    WallSettings s;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    s.radius = 2.5 + 1.5 * u(rng);
    WallPocket pocket = GeneratedPocket(rng, s.radius);
    s.pattern = k % 6;
    s.finishing = k % 5 == 4;
    s.cleanupKind = s.pattern == kPocketPatternOffset ? (k / 6) % 3 : 0;
    s.stepPercent = 10 + 80 * ((k * 7) % 12) / 11.0;
    s.allowance = s.finishing ? 0.3 : 0.25 * (k % 3);
    s.finishStep = 0.1;
    if (!s.finishing && k % 12 < 6) pocket.starts.push_back({pocket.outline[3].x - 10, pocket.outline[3].y - 8, 0});
    SCOPED_TRACE("case " + std::to_string(k) + ": pattern " + std::to_string(s.pattern) + ", clean-up " +
                 std::to_string(s.cleanupKind) + (s.finishing ? ", finishing" : "") + ", stepover " +
                 std::to_string(s.stepPercent) + " %, radius " + std::to_string(s.radius));
    const WallVerdict v = CutPocket(pocket, s, true);
    ASSERT_EQ(v.rc, ERR_OK);
    if (!v.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    const double kept = s.radius + (s.finishing ? s.finishAllowance : s.allowance);
    EXPECT_TRUE(toolpathjudge::KeepsClear(v.approach, kept - kWallSlack));
    EXPECT_LE(v.deepestBite, s.stepDown + 1e-4);
    EXPECT_GE(v.lowest, -s.depth - 1e-4);
    EXPECT_LT(v.leftArea, 1e-6) << "left uncut:" << v.left;
  }
}

}  // namespace
