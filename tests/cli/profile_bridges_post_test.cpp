// A 100 x 60 plate profiled through by the feature profile driver (depth
// 10, three levels, one pass of a flat tool) with four flat bridges, and its
// top edge chamfered by a 90-degree chamfer tool; each operation written as
// CL text, posted by the command-line poster with the LinuxCNC example
// definition and run through LinuxCNC's interpreter. The machine's moves are
// judged as a machinist would, with Clipper: at the bottom the tool stays in
// the kerf (the band 2R wide outside the outline) and takes all of it except
// one web under each bridge, centred on its span, of the area the flat tab
// leaves; only the last level rises over the bridges, to the bridge top;
// the chamfer pass runs at the depth its rule gives.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path2AxisProfileBridges.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

// The example definition writes four decimals: half a unit of the last.
constexpr double kTabHalfUnit = 0.5e-4;
constexpr double kTabTol = 1e-3;
constexpr double kTabClearance = 25.0;
constexpr double kTabWidth = 100.0;
constexpr double kTabHeight = 60.0;
constexpr double kTabDepth = 10.0;
constexpr double kTabBridgeHeight = 2.0;
constexpr double kTabBridgeLength = 6.0;

template <typename T>
void TabWrite(void* block, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof(T));
}

// The plate, counter-clockwise from its corner: the four spans (centred at
// 40, 120, 200 and 280 along it) lie on its straight sides.
Trace_t* TabPlate() {
  return PolylineTrace(
      {{0, 0, 0}, {kTabWidth, 0, 0}, {kTabWidth, kTabHeight, 0}, {0, kTabHeight, 0}, {0, 0, 0}});
}

// A profile operation named PROFILE on the plate, its tool loaded as tool 1,
// its passes outside the counter-clockwise outline.
struct TabOperation : toolpathjudge::PostedMillJob {
  explicit TabOperation(const MillSize& dims) : PostedMillJob("PLATE", "PROFILE", dims, kTabTol, kTabClearance) {
    global.cutDirection = 0;  // passes right of the counter-clockwise outline: outside
    global.orderingSwitch = 1;
  }
  ErrorKind Run(int32_t type, Trace_t* contour = TabPlate()) {
    TraceListNode_t* regions = nullptr;
    EXPECT_EQ(TraceListAppend(contour, &regions), ERR_OK);
    ProjSetup_t* setup = nullptr;
    const ErrorKind rc = Path2AxisProfileFeatures(nullptr, type, nullptr, nullptr, nullptr, nullptr, mill.get(),
                                                  &global, &engage, &clearance, &setup, &regions, nullptr,
                                                  op.doc.get());
    TraceFreeList(&regions);
    return rc;
  }
  // The interpreter's moves; empty (and *ran false) when it is not installed.
  std::vector<posting_test::CanonMove> Moves(bool* ran) {
    std::vector<posting_test::CanonMove> moves;
    Machine(&moves, ran);
    return moves;
  }
};

ClipperLib::Paths TabPlatePaths() {
  return {{ClipperPoint(0, 0), ClipperPoint(kTabWidth, 0), ClipperPoint(kTabWidth, kTabHeight),
           ClipperPoint(0, kTabHeight)}};
}

TEST(ProfileBridgesPost, ThePlateStandsOnFourWebsInTheKerf) {
  for (const double r : {3.0, 5.0}) {
    SCOPED_TRACE(r);
    MillSize dims;
    dims.diameter = 2 * r;
    dims.flute = 20;
    dims.total = 50;
    TabOperation job(dims);
    job.global.stepDownDist = kTabDepth / 3;
    job.global.roughDepth = kTabDepth;
    job.global.type35Option = kBridgeShapeFlat;
    TabWrite(&job.global, kMopBridgeHeightAt, kTabBridgeHeight);
    TabWrite(&job.global, kMopBridgeLengthAt, kTabBridgeLength);
    TabWrite(&job.global, kMopBridgeCountAt, int32_t{4});
    ASSERT_EQ(job.Run(35), ERR_OK);
    bool ran = false;
    const std::vector<posting_test::CanonMove> moves = job.Moves(&ran);
    if (!ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";

    const double bottom = -kTabDepth, tabTop = bottom + kTabBridgeHeight, secondLevel = -2 * kTabDepth / 3;
    int tabTopMoves = 0;
    for (const posting_test::CanonMove& m : moves) {
      if (!m.feed) {
        EXPECT_GE(m.end.z, kTabClearance - kTabHalfUnit) << "rapid to " << m.end.x << " " << m.end.y;
        continue;
      }
      // Nothing below the last level, nothing between the bridge top and
      // the level above it: the bridges raise the last level only.
      EXPECT_GE(m.end.z, bottom - kTabHalfUnit);
      EXPECT_FALSE(m.end.z > tabTop + kTabHalfUnit && m.end.z < secondLevel - kTabHalfUnit) << m.end.z;
      if (std::fabs(m.start.z - tabTop) <= kTabHalfUnit && std::fabs(m.end.z - tabTop) <= kTabHalfUnit)
        ++tabTopMoves;
    }
    EXPECT_GE(tabTopMoves, 4);

    // The moves at the bottom swept by the tool: inside the kerf, which
    // they take but for one web per bridge.
    const ClipperLib::Paths plate = TabPlatePaths();
    const ClipperLib::Paths swept =
        toolpathjudge::SweptArea(toolpathjudge::FeedPathsBelow(moves, bottom + kTabTol), r);
    EXPECT_LT(toolpathjudge::IntrusionArea(swept, pocketjudge::Offset(plate, -kTabTol, kTabTol)), 1e-9);
    const ClipperLib::Paths outer = pocketjudge::Offset(plate, 2 * r + kTabTol, kTabTol);
    EXPECT_LT(pocketjudge::Area(pocketjudge::Difference(swept, outer)), 1e-9);
    const ClipperLib::Paths kerf = pocketjudge::Difference(pocketjudge::Offset(plate, 2 * r - kTabTol, kTabTol),
                                                           pocketjudge::Offset(plate, kTabTol, kTabTol));
    const ClipperLib::Paths left = toolpathjudge::Uncovered(kerf, swept, kTabTol);
    const Vec3_t middles[] = {{40, -r, 0}, {kTabWidth + r, 20, 0}, {60, kTabHeight + r, 0}, {-r, 40, 0}};
    ASSERT_EQ(left.size(), 4u);
    // A span is the bridge plus 2R; the tool's round end bites R into it at
    // each side.
    const double web = (kTabBridgeLength + 2 * r) * 2 * r - M_PI * r * r;
    std::vector<bool> met(4, false);
    for (const ClipperLib::Path& piece : left) {
      const double area = pocketjudge::Area({piece});
      double cx = 0, cy = 0;
      pocketjudge::MeanPoint(piece, &cx, &cy);
      int nearest = 0;
      for (int k = 1; k < 4; ++k) {
        if (std::hypot(cx - middles[k].x, cy - middles[k].y) <
            std::hypot(cx - middles[nearest].x, cy - middles[nearest].y))
          nearest = k;
      }
      EXPECT_LT(std::hypot(cx - middles[nearest].x, cy - middles[nearest].y), 0.5) << cx << " " << cy;
      EXPECT_FALSE(met[nearest]) << "two webs at one bridge";
      met[nearest] = true;
      // The kerf was trimmed by tol on both sides and the piece shrunk by tol.
      EXPECT_NEAR(area, web, 2 * kTabTol * pocketjudge::Perimeter({piece})) << cx << " " << cy;
    }
  }
}

// A gear of n teeth about the origin between the root and tip radii,
// counter-clockwise (per tooth a point at the root, two at the tip, one at
// the root).
Trace_t* TabGear(int n, double root, double tip) {
  PointRun pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, w = 2 * M_PI / n;
    const double as[4] = {a, a + 0.3 * w, a + 0.5 * w, a + 0.8 * w};
    const double rs[4] = {root, tip, tip, root};
    for (int k = 0; k < 4; ++k) pts.push_back({rs[k] * std::cos(as[k]), rs[k] * std::sin(as[k]), 0});
  }
  pts.push_back(pts.front());
  return PolylineTrace(pts);
}

// A gear profiled through with flat tabs, posted and interpreted: on the
// last level the tool holds the tab's top over the tab plus its diameter
// along its path at every tab (the level above may run at that height
// too: only the last level's runs count), and no cut comes nearer the gear
// than the tool radius.
struct ToothedTabs {
  int teeth;
  double root, tip, radius;
  int32_t count;
  double length, height, depth, stepDown;
};

void JudgeToothedTabs(const ToothedTabs& t) {
  MillSize dims;
  dims.diameter = 2 * t.radius;
  dims.flute = 20;
  dims.total = 50;
  TabOperation job(dims);
  job.global.stepDownDist = t.stepDown;
  job.global.roughDepth = t.depth;
  job.global.type35Option = kBridgeShapeFlat;
  TabWrite(&job.global, kMopBridgeHeightAt, t.height);
  TabWrite(&job.global, kMopBridgeLengthAt, t.length);
  TabWrite(&job.global, kMopBridgeCountAt, t.count);
  ASSERT_EQ(job.Run(35, TabGear(t.teeth, t.root, t.tip)), ERR_OK);
  bool ran = false;
  const std::vector<posting_test::CanonMove> moves = job.Moves(&ran);
  if (!ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  auto lastLevel = std::find_if(moves.begin(), moves.end(), [&](const posting_test::CanonMove& m) {
    return m.feed && m.end.z <= -t.depth + kTabHalfUnit;
  });
  const std::vector<double> held = toolpathjudge::HeldRuns(
      std::vector<posting_test::CanonMove>(lastLevel, moves.end()), -t.depth + t.height, kTabHalfUnit);
  ASSERT_EQ(held.size(), static_cast<size_t>(t.count));
  for (double length : held) EXPECT_GE(length, t.length + 2 * t.radius - 2 * kTabTol);
  Trace_t* gear = TabGear(t.teeth, t.root, t.tip);
  const ClipperLib::Paths part{ClipperPathOf(1e-3, gear)};
  RingDestroy(&gear);
  const toolpathjudge::Approach a = toolpathjudge::MaterialApproach(moves, part, t.radius + 1.0, 0.0);
  EXPECT_EQ(a.inside, 0);
  EXPECT_GE(a.distance, t.radius - 1e-3) << a.x << " " << a.y;
}

TEST(ProfileBridgesPost, TabsOnFineTeethHoldTheirLengthAlongThePass) {
  // A gear of 300 teeth (root 95, tip 98) profiled through to 6 in three
  // levels with four flat tabs 6 long and 2 high: the tab's span is the tab
  // plus the tool's diameter along the pass the tool runs, not along the
  // toothed boundary (about four times longer per tooth than the pass,
  // which bridges the teeth). Tools of 6 and 10.
  for (const double r : {3.0, 5.0}) {
    SCOPED_TRACE(r);
    JudgeToothedTabs({300, 95, 98, r, 4, kTabBridgeLength, kTabBridgeHeight, 6.0, 2.0});
  }
}

TEST(ProfileBridgesPost, GeneratedToothedPartsStandOnTheirTabs) {
  // Gears of 40 to 150 teeth of random depth, tools of 3 to 8, two to six
  // tabs of random length and height (their top between two levels).
  std::mt19937 rng(1533);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int cases = testsupport::JudgeCases(6, 2);
  for (int k = 0; k < cases; ++k) {
    ToothedTabs t{};
    t.teeth = 40 + static_cast<int>(110 * u(rng));
    t.root = 30 + 30 * u(rng);
    t.tip = t.root + 1 + 3 * u(rng);
    t.radius = 1.5 + 2.5 * u(rng);
    t.count = 2 + static_cast<int32_t>(5 * u(rng)) % 5;
    t.length = 3 + 5 * u(rng);
    t.height = 0.5 + 1.5 * u(rng);
    t.depth = 5.0;
    t.stepDown = 2.5;
    SCOPED_TRACE("case " + std::to_string(k) + ": " + std::to_string(t.teeth) + " teeth, radius " +
                 std::to_string(t.radius) + ", " + std::to_string(t.count) + " tabs of " + std::to_string(t.length));
    JudgeToothedTabs(t);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST(ProfileBridgesPost, TheChamferPassRunsAtTheDepthOfItsRule) {
  // A 90-degree chamfer tool (taper 45), chamfer width 1 and offset 1 under
  // the taper rule: the drop is tan(45) x 1 = 1; the contour is raised by
  // the drop (top mode 1) and cut the width plus the drop below that, so
  // the pass runs the chamfer width below the plate's top.
  MillSize dims;
  dims.name = u"Chamfer";
  dims.diameter = 2.0;
  dims.taper = 45.0;
  dims.flute = 10;
  dims.total = 40;
  TabOperation job(dims);
  job.global.useTop = 1;
  job.global.stepDownDist = 0.0;
  MopSetChamferWidth(&job.global, 1.0);
  MopSetChamferOffset(&job.global, 1.0);
  ASSERT_EQ(job.Run(52), ERR_OK);
  bool ran = false;
  const std::vector<posting_test::CanonMove> moves = job.Moves(&ran);
  if (!ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  int atDepth = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed) continue;
    EXPECT_GE(m.end.z, -1.0 - kTabHalfUnit);
    if (std::fabs(m.start.z + 1.0) <= kTabHalfUnit && std::fabs(m.end.z + 1.0) <= kTabHalfUnit) ++atDepth;
  }
  EXPECT_GE(atDepth, 4);
}

}  // namespace
