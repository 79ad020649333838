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
#include <filesystem>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path2AxisProfileBridges.h"
#include "tests/support/clipper_util.h"
#include "tests/support/cls_writer.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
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

// A profile operation named PROFILE on the plate, its tool loaded as tool 1.
struct TabOperation {
  ClsOperationFixture op;
  ToolPtr loaded;
  MToolPtr mill;
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  explicit TabOperation(const MillSize& dims) {
    SetPostedJob("PLATE", "PROFILE", &op);
    ClsDocument_t* doc = op.doc.get();
    loaded = LoadMillNumberOne(dims, &op, doc);
    EXPECT_NE(loaded, nullptr);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
    mill = MakeMill(dims);
    global.intol = kTabTol;
    global.outol = kTabTol;
    global.cutDirection = 0;  // passes right of the counter-clockwise outline: outside
    global.orderingSwitch = 1;
    clearance.mode = 3;
    clearance.absoluteZ = kTabClearance;
  }
  ErrorKind Run(int32_t type) {
    TraceListNode_t* regions = nullptr;
    EXPECT_EQ(TraceListAppend(TabPlate(), &regions), ERR_OK);
    ProjSetup_t* setup = nullptr;
    const ErrorKind rc = Path2AxisProfileFeatures(nullptr, type, nullptr, nullptr, nullptr, nullptr, mill.get(),
                                                  &global, &engage, &clearance, &setup, &regions, nullptr,
                                                  op.doc.get());
    TraceFreeList(&regions);
    return rc;
  }
  // The interpreter's moves; empty (and *ran false) when it is not installed.
  std::vector<posting_test::CanonMove> Machine(bool* ran) {
    testsupport::ScratchDir dir;
    std::string canon;
    *ran = false;
    if (!toolpathjudge::PostAndInterpret(op, dir.path(), &canon)) return {};
    if (!posting_test::Rs274Installed()) return {};
    *ran = true;
    EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
    return posting_test::CanonMoves(canon);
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
    const std::vector<posting_test::CanonMove> moves = job.Machine(&ran);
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
  const std::vector<posting_test::CanonMove> moves = job.Machine(&ran);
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
