// A plate profiled outside and its hole inside at three levels by the
// profile driver from curves, written as CL text with the operation's feeds
// (transfers as rapids), posted by the command-line poster with the LinuxCNC
// example definition and run through LinuxCNC's interpreter. The machine's
// moves are judged as a machinist would, with Clipper: no cut enters the
// part grown by the allowance (less the tolerance), the wall band a tool
// pass reaches is cut at the last level, no feed goes below the last level
// and every rapid stays at the clearance plane.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "tests/support/arc_point_trace.h"
#include "tests/support/clipper_util.h"
#include "tests/support/cls_writer.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"

namespace {

namespace fs = std::filesystem;

// The example definition writes four decimals: half a unit of the last.
constexpr double kPlateHalfUnit = 0.5e-4;
constexpr double kPlateTol = 1e-3;
constexpr double kPlateClearance = 25.0;
constexpr double kPlateAllowance = 0.5;
constexpr double kPlateRadius = 5.0;
constexpr double kPlateChord = 1e-3;

// 100 x 60 with its two short sides bulging out as arcs (centres on the
// middle line, radius 50), counter-clockwise.
Trace_t* PlateOutline() {
  return ArcPointTrace({{0, 0, 0}, {100, 0, 0}, {110, 30, 1}, {100, 60, 0}, {0, 60, 0}, {-10, 30, 1}, {0, 0, 0}});
}

// The hole of radius 12 about (50, 30) as two half circles, clockwise.
Trace_t* PlateHole() {
  return ArcPointTrace({{62, 30, 0}, {50, 18, 1}, {38, 30, 0}, {50, 42, 1}, {62, 30, 0}});
}

TEST(ProfilePlatePost, ThePlateAndItsHoleAreCutToTheAllowanceAndNoDeeper) {
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  SetPostedJob("PLATE", "PROFILE", &op);
  ClsDocument_t* doc = op.doc.get();
  MillSize dims;
  dims.diameter = 2 * kPlateRadius;
  dims.flute = 20;
  dims.total = 50;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
  ASSERT_NE(tool, nullptr);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);

  MToolPtr mill = MakeMill(dims);
  MopGlobalParams_t global{};
  global.intol = kPlateTol;
  global.outol = kPlateTol;
  global.stock = kPlateAllowance;
  global.cutDirection = 0;  // the outline run clockwise, the hole counter-clockwise: passes off the part
  global.orderingSwitch = 1;
  global.stepDownDist = 2.0;
  global.roughDepth = 6.0;
  const double roughWidth = 3.0, roughStep = 3.0;  // two passes
  std::memcpy(reinterpret_cast<uint8_t*>(&global) + 120, &roughWidth, sizeof(double));
  std::memcpy(reinterpret_cast<uint8_t*>(&global) + 128, &roughStep, sizeof(double));
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = kPlateClearance;
  clearance.relinkFlag = 0;
  TraceListNode_t* contours = nullptr;
  ASSERT_EQ(TraceListAppend(PlateOutline(), &contours), ERR_OK);
  ASSERT_EQ(TraceListAppend(PlateHole(), &contours), ERR_OK);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc = Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, mill.get(), &global, &engage,
                                        &clearance, &setup, contours, nullptr, doc);
  TraceFreeList(&contours);
  ASSERT_EQ(rc, ERR_OK);

  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  const double lastLevel = -6.0;
  int feeds = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (m.feed) {
      ++feeds;
      EXPECT_GE(m.end.z, lastLevel - kPlateHalfUnit) << m.end.x << " " << m.end.y;
    } else {
      EXPECT_GE(m.end.z, kPlateClearance - kPlateHalfUnit) << "rapid to " << m.end.x << " " << m.end.y;
    }
  }
  EXPECT_GT(feeds, 20);

  // The part: the outline with the hole, flattened.
  Trace_t* outline = PlateOutline();
  Trace_t* hole = PlateHole();
  ClipperLib::Paths part{ClipperPathOf(kPlateChord, outline), ClipperPathOf(kPlateChord, hole)};
  RingDestroy(&outline);
  RingDestroy(&hole);
  ASSERT_TRUE(ClipperLib::Orientation(part[0]));
  ASSERT_FALSE(ClipperLib::Orientation(part[1]));
  // Every cut, at every level, off the part grown by the allowance less
  // the tolerance.
  const ClipperLib::Paths swept = toolpathjudge::SweptArea(toolpathjudge::FeedPathsBelow(moves, 0.0), kPlateRadius);
  const ClipperLib::Paths forbidden = pocketjudge::Offset(part, kPlateAllowance - kPlateTol, kPlateChord);
  EXPECT_LT(toolpathjudge::IntrusionArea(swept, forbidden), 1e-9);
  // The wall band cut at the last level.
  const ClipperLib::Paths last =
      toolpathjudge::SweptArea(toolpathjudge::FeedPathsBelow(moves, lastLevel + kPlateHalfUnit), kPlateRadius);
  const ClipperLib::Paths band = toolpathjudge::WallBand(part, kPlateAllowance, kPlateRadius, kPlateTol);
  EXPECT_GT(pocketjudge::Area(band), 1000.0);
  const ClipperLib::Paths left = toolpathjudge::Uncovered(band, last, kPlateTol);
  EXPECT_LT(pocketjudge::Area(left), 1e-9) << "uncovered paths: " << left.size();
}

}  // namespace
