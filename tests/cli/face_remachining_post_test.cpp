// Facing and remachining judged as the machine runs them: each operation
// written as CL text with its feeds (transfers as rapids), posted by the
// command-line poster with the LinuxCNC example definition and run through
// LinuxCNC's interpreter; the machine's moves are judged with Clipper.
//   - A 100 x 60 stock top faced 1 deep with a 40 mm face mill: every rapid
//     at the clearance plane, and the area the feed moves sweep at the face
//     level covers the stock's outline. At a stepover above the tool's
//     radius the bands left along the open sides are measured and reported.
//   - An L-shaped pocket cleared with a 20 mm tool and remachined with a
//     6 mm one: together they cover all a 6 mm tool can reach of the pocket
//     (its opening by 3), neither enters a wall, and the small tool cuts
//     only near what the large one left.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "simulation/Stock.h"
#include "strategies/Path2AxisFace.h"
#include "strategies/Path2AxisPocket.h"
#include "strategies/Path2AxisReMachining.h"
#include "tests/support/clipper_util.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

// The example definition writes four decimals: half a unit of the last.
constexpr double kFrHalfUnit = 0.5e-4;
constexpr double kFrTol = 0.01;
constexpr double kFrClearance = 25.0;
constexpr double kFrChord = 1e-3;

struct FrStockRelease {
  void operator()(Stock_t* s) const { StockFree(&s); }
};

// Every rapid ends at or above the clearance plane (less half a unit).
void ExpectRapidsAtClearance(const std::vector<posting_test::CanonMove>& moves) {
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed) {
      EXPECT_GE(m.end.z, kFrClearance - kFrHalfUnit) << "rapid to " << m.end.x << " " << m.end.y;
    }
  }
}

// The stock 0..100 x 0..60, top at 0, faced 1 deep with a 40 mm face mill
// at the stepover; the area of the outline the sweep at the face level
// leaves (opened by the tolerance). False when the interpreter is missing.
bool FaceStock(double stepPercent, int32_t pattern, double* uncovered, int* feeds) {
  toolpathjudge::PostedMillJob job("PLATE", "FACE", MillSize{u"Face mill", 1, 40.0, 0.0, 10.0, 60.0}, kFrTol,
                                   kFrClearance);
  const Box_t box{{0, 0, -20}, {100, 60, 0}};
  const Vec3_t none{0, 0, 0};
  Stock_t* raw = nullptr;
  EXPECT_EQ(StockCreate(1, 1, &box, &none, nullptr, nullptr, nullptr, nullptr, u"Block", &raw), ERR_OK);
  std::unique_ptr<Stock_t, FrStockRelease> stock(raw);
  job.global.stepType = 2;
  job.global.stepPercentDia = stepPercent;
  job.global.stepDownDist = 1.0;
  job.global.roughDepth = 1.0;
  MopSetFaceTheStock(&job.global, 1);
  MopSetFacePattern(&job.global, pattern);
  ProjSetup_t* setup = nullptr;
  EXPECT_EQ(Path2AxisFace(nullptr, stock.get(), nullptr, nullptr, job.mill.get(), &job.global, &job.engage,
                          &job.clearance, &setup, nullptr, nullptr, nullptr, job.op.doc.get()),
            ERR_OK);
  std::vector<posting_test::CanonMove> moves;
  bool ran = false;
  const bool posted = job.Machine(&moves, &ran);
  if (!ran) {
    EXPECT_TRUE(posting_test::Rs274Installed() ? posted : true);
    return false;
  }
  ExpectRapidsAtClearance(moves);
  *feeds = 0;
  for (const posting_test::CanonMove& m : moves) *feeds += m.feed ? 1 : 0;
  const ClipperLib::Paths outline{
      ClipperLib::Path{ClipperPoint(0, 0), ClipperPoint(100, 0), ClipperPoint(100, 60), ClipperPoint(0, 60)}};
  const ClipperLib::Paths swept =
      toolpathjudge::SweptArea(toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(moves, -1.0 + kFrHalfUnit)),
                               20.0);
  *uncovered = pocketjudge::Area(toolpathjudge::Uncovered(outline, swept, kFrTol));
  return true;
}

TEST(FaceRemachiningPost, AFacedStockTopIsCoveredWholeAtAStepoverBelowTheRadius) {
  for (int32_t pattern : {kFacePatternLines, kFacePatternFacing}) {
    SCOPED_TRACE(pattern);
    double uncovered = 0.0;
    int feeds = 0;
    if (!FaceStock(45.0, pattern, &uncovered, &feeds))
      GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_GT(feeds, 4);
    EXPECT_LT(uncovered, 1e-9);
  }
}

// Above the radius the facing leaves bands along the open sides; what is
// left is reported, not judged.
TEST(FaceRemachiningPost, AFaceAtAStepoverAboveTheRadiusReportsWhatItLeaves) {
  for (int32_t pattern : {kFacePatternLines, kFacePatternFacing}) {
    double uncovered = 0.0;
    int feeds = 0;
    if (!FaceStock(70.0, pattern, &uncovered, &feeds))
      GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    EXPECT_GT(feeds, 4);
    RecordProperty("uncovered_mm2_pattern_" + std::to_string(pattern), std::to_string(uncovered));
    std::printf("face pattern %d at 70 %% stepover leaves %.3f mm2 of the stock top\n", pattern, uncovered);
  }
}

// The L: 0..80 x 0..30 and 0..30 x 0..80, cut 2 deep.
Trace_t* FrL() {
  return PolylineTrace({{0, 0, 0}, {80, 0, 0}, {80, 30, 0}, {30, 30, 0}, {30, 80, 0}, {0, 80, 0}, {0, 0, 0}});
}

// The feed paths at the floor (z -2) of the operation posted and run;
// false when the interpreter is missing.
bool MachineFloor(toolpathjudge::PostedMillJob* job, ClipperLib::Paths* floor, ClipperLib::Paths* below) {
  std::vector<posting_test::CanonMove> moves;
  bool ran = false;
  const bool posted = job->Machine(&moves, &ran);
  if (!ran) {
    if (posting_test::Rs274Installed()) {
      EXPECT_TRUE(posted);
    }
    return false;
  }
  ExpectRapidsAtClearance(moves);
  *floor = toolpathjudge::FeedPathsBelow(moves, -2.0 + kFrHalfUnit);
  *below = toolpathjudge::FeedPathsBelow(moves, -kFrHalfUnit);
  return true;
}

TEST(FaceRemachiningPost, ARemachinedLPocketIsClearedWhereverTheSmallToolReaches) {
  toolpathjudge::PostedMillJob big("BRACKET", "POCKET", MillSize{u"Mill 20", 1, 20.0, 0.0, 20.0, 60.0}, kFrTol,
                                   kFrClearance);
  toolpathjudge::PostedMillJob small("BRACKET", "REMACHINE", MillSize{u"Mill 6", 1, 6.0, 0.0, 15.0, 50.0}, kFrTol,
                                     kFrClearance);
  for (toolpathjudge::PostedMillJob* j : {&big, &small}) {
    j->global.stepType = 2;
    j->global.stepPercentDia = 50.0;
    j->global.stepDownDist = 2.0;
    j->global.roughDepth = 2.0;
    j->global.stock = 0.0;
    MopSetPocketPattern(&j->global, kPocketPatternOffset);
  }
  MopSetPreviousToolDiameter(&small.global, 20.0);
  small.engage.pocketEntryType = 0;
  TraceListNode_t* regions = nullptr;
  ASSERT_EQ(TraceListAppend(FrL(), &regions), ERR_OK);
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(Path2AxisPocketMachine(nullptr, kPath2AxisPocketType, nullptr, nullptr, nullptr, big.mill.get(),
                                   &big.global, &big.engage, &big.clearance, &setup, &regions, nullptr,
                                   big.op.doc.get()),
            ERR_OK);
  ASSERT_EQ(Path2AxisReMachining(nullptr, nullptr, nullptr, nullptr, small.mill.get(), &small.global, &small.engage,
                                 &small.clearance, &setup, regions, small.op.doc.get()),
            ERR_OK);
  TraceFreeList(&regions);

  ClipperLib::Paths bigFloor, bigBelow, smallFloor, smallBelow;
  if (!MachineFloor(&big, &bigFloor, &bigBelow)) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_TRUE(MachineFloor(&small, &smallFloor, &smallBelow));
  ASSERT_FALSE(smallFloor.empty());

  Trace_t* l = FrL();
  const ClipperLib::Paths pocket{ClipperPathOf(kFrChord, l)};
  RingDestroy(&l);
  const ClipperLib::Paths sweptBig = toolpathjudge::SweptArea(toolpathjudge::JoinedRuns(bigFloor), 10.0);
  const ClipperLib::Paths sweptSmall = toolpathjudge::SweptArea(toolpathjudge::JoinedRuns(smallFloor), 3.0);
  // All a tool of radius 3 reaches of the pocket is cut by one tool or the
  // other (slivers narrower than the tolerance aside).
  const ClipperLib::Paths reach =
      pocketjudge::Offset(pocketjudge::Offset(pocket, -3.0, kFrChord), 3.0, kFrChord);
  ClipperLib::Paths both = sweptBig;
  both.insert(both.end(), sweptSmall.begin(), sweptSmall.end());
  both = pocketjudge::Clip(ClipperLib::ctUnion, both, {});
  const ClipperLib::Paths left = toolpathjudge::Uncovered(reach, both, kFrTol);
  EXPECT_LT(pocketjudge::Area(left), 1e-9) << left.size() << " pieces left";
  // The large tool alone leaves the corners: the remachining has work.
  EXPECT_GT(pocketjudge::Area(toolpathjudge::Uncovered(reach, sweptBig, kFrTol)), 1.0);
  // Neither tool enters a wall by more than the tolerance and the rounding
  // of the posted program.
  const ClipperLib::Paths room = pocketjudge::Offset(pocket, kFrTol + kFrHalfUnit, kFrChord);
  EXPECT_LT(toolpathjudge::OutsideAreaByPath(bigBelow, 10.0, room), 1e-6);
  EXPECT_LT(toolpathjudge::OutsideAreaByPath(smallBelow, 3.0, room), 1e-6);
  // The small tool's feed moves below the top stay within its diameter of
  // what the large tool left: it does not re-cut the pocket.
  const ClipperLib::Paths restBig = pocketjudge::Difference(pocket, sweptBig);
  const ClipperLib::Paths nearRest = pocketjudge::Offset(restBig, 6.0, kFrChord);
  EXPECT_LT(toolpathjudge::OutsideAreaByPath(smallBelow, 0.01, nearRest), 1e-6);
}

}  // namespace
