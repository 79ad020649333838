// A straight through T-slot cut by the T-slot driver with a T-slot cutter
// (a disc of diameter 16 and thickness 5 on a neck of diameter 6): the
// slot's neck is 12 wide and 8 deep, its foot (the T) 20 wide and 6 high,
// along x from 0 to 60 about y = 10, open at both end faces. The operation
// roughs and finishes, is written as CL text, posted by the command-line
// poster with the LinuxCNC example definition and run through LinuxCNC's
// interpreter. The machine's moves are judged as a machinist would, knowing
// nothing of the driver: rapids at the clearance plane; wherever the tool
// stands over the part, the disc within the T and the neck within the neck
// channel; descents only where the disc is clear of the part, beyond an end
// face; the sweep covering the T less its allowances.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "cls/MopRecord.h"
#include "features/MachTSlotFeature.h"
#include "operations/MopMachFeatures.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path2AxisTSlot.h"
#include "tests/support/clipper_util.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/Tool.h"

namespace {

// The example definition writes four decimals.
constexpr double kTSlotE = 1e-4;
constexpr double kTSlotTol = 0.001;
constexpr double kTSlotClearance = 20.0;
constexpr double kTSlotChord = 1e-3;

// The slot: x from 0 to kLength about y = kMidY.
constexpr double kLength = 60.0;
constexpr double kMidY = 10.0;
constexpr double kNeckHalf = 6.0;
constexpr double kTHalf = 10.0;
constexpr double kNeckDepth = 8.0;
constexpr double kTHeight = 6.0;
constexpr double kTTop = -kNeckDepth;
constexpr double kTBottom = -kNeckDepth - kTHeight;
constexpr double kTopAllowance = 0.2;
constexpr double kBottomAllowance = 0.2;
constexpr double kStock = 0.3;

// The cutter.
constexpr double kDiscR = 8.0;
constexpr double kDiscThickness = 5.0;
constexpr double kNeckR = 3.0;

MillSize TSlotCutter() {
  MillSize dims;
  dims.kind = TOOL_FACE;
  dims.diameter = 2 * kDiscR;
  dims.flute = kDiscThickness;
  dims.shoulderDiameter = 2 * kNeckR;
  dims.shankDiameter = 2 * kNeckR;
  dims.shoulderHeight = kDiscThickness;
  dims.total = 60.0;
  return dims;
}

struct TSlotRun {
  ErrorKind rc = ERR_OK;
  bool ran = false;
  std::vector<posting_test::CanonMove> moves;
};

TSlotRun CutTSlot(int32_t mode, int32_t cutSide) {
  TSlotRun run;
  toolpathjudge::PostedMillJob job("TSLOTS", "TSLOT", TSlotCutter(), kTSlotTol, kTSlotClearance);
  MopGlobalParams_t& g = job.global;
  g.stock = kStock;
  g.flatSlopeLimit = kTopAllowance;     // top allowance
  g.hillSlopeLimit = kBottomAllowance;  // bottom allowance
  g.stepType = 1 | (1 << 16);           // both radial steps as distances
  g.stepDist = 1.5;                     // roughing radial step
  g.profilePassSpacing = 0.5;           // finishing radial step
  g.stepDownType = 1;
  g.stepDownDist = 3.0;
  g.parallelOptions = mode;
  g.cutDirection = cutSide;
  CMachTSlotFeature tslot({0, 0, 1}, PolylineTrace({{0, kMidY, 0}, {kLength, kMidY, 0}}), nullptr, 2 * kNeckHalf,
                          kNeckDepth, 2 * kTHalf, kTHeight, true, true);
  CMopMachFeatures features;
  features.AddFeature(&tslot, 0);
  ProjSetup_t* setup = nullptr;
  run.rc = Path2AxisTSlot(nullptr, kPath2AxisTSlotType, nullptr, nullptr, nullptr, nullptr, job.mill.get(), &g,
                          &job.engage, &job.clearance, &setup, nullptr, &features, job.op.doc.get());
  // The feature's sizes are written back into the block.
  EXPECT_EQ(MopSlotHeight(&g), kTHeight);
  EXPECT_EQ(MopSlotDepth(&g), kTHalf - kNeckHalf);
  EXPECT_EQ(MopSlotNeckDepth(&g), kNeckDepth);
  if (run.rc != ERR_OK) return run;
  job.Machine(&run.moves, &run.ran);
  return run;
}

// The widest the circle of radius r about (x, y) reaches in y over the
// part's x range [0, kLength]: its radius where its centre lies over the
// part, else its chord at the nearer end face (none beyond r).
bool HalfChordOverPart(double x, double r, double* half) {
  const double beyond = x < 0.0 ? -x : x > kLength ? x - kLength : 0.0;
  if (beyond >= r) return false;
  *half = std::sqrt(r * r - beyond * beyond);
  return true;
}

// The points of a move at most kSample apart along its chords.
constexpr double kSample = 0.25;
std::vector<posting_test::CanonPoint> SampledPoints(const posting_test::CanonMove& m) {
  std::vector<posting_test::CanonPoint> out{m.start};
  for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kTSlotChord)) {
    const posting_test::CanonPoint a = out.back();
    const double length = std::sqrt((p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y) + (p.z - a.z) * (p.z - a.z));
    const int n = std::max(1, static_cast<int>(std::ceil(length / kSample)));
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      out.push_back({a.x + t * (p.x - a.x), a.y + t * (p.y - a.y), a.z + t * (p.z - a.z)});
    }
  }
  return out;
}

void JudgeTSlot(const TSlotRun& run, bool roughOnly) {
  int feeds = 0;
  std::set<long> levels;
  for (const posting_test::CanonMove& m : run.moves) {
    if (!m.feed) {
      EXPECT_GE(m.end.z, kTSlotClearance - kTSlotE / 2) << "rapid to " << m.end.x << " " << m.end.y;
      continue;
    }
    ++feeds;
    // A descent into the part's height is made with the disc clear of
    // the part, its centre a radius beyond an end face.
    if (m.end.z < m.start.z - kTSlotE && m.end.z < -kTSlotE) {
      EXPECT_TRUE(m.end.x <= -kDiscR + kTSlotE || m.end.x >= kLength + kDiscR - kTSlotE)
          << "descent to " << m.end.x << " " << m.end.y << " " << m.end.z;
    }
    for (const posting_test::CanonPoint& p : SampledPoints(m)) {
      double disc = 0.0;
      if (!HalfChordOverPart(p.x, kDiscR, &disc)) continue;
      if (p.z < -kTSlotE) levels.insert(std::lround(p.z * 1000));
      // Over the part the disc stays within the T: between its faces and
      // inside its walls; the neck above it inside the neck channel.
      // Roughing leaves the allowances on the faces and the wall.
      EXPECT_GE(p.z, kTBottom + (roughOnly ? kBottomAllowance : 0.0) - kTSlotE) << p.x << " " << p.y;
      EXPECT_LE(p.z + kDiscThickness, kTTop - (roughOnly ? kTopAllowance : 0.0) + kTSlotE)
          << p.x << " " << p.y << " " << p.z;
      // The walls are never passed. (Roughing from one neck wall takes
      // the disc's edge back to that wall; a disc wider than the neck and
      // one overhang less the stock allowance then takes the allowance off
      // the far wall, never more.)
      EXPECT_LE(std::fabs(p.y - kMidY) + disc, kTHalf + 1e-3) << "disc past a T wall at " << p.x << " " << p.y;
      double neck = 0.0;
      if (HalfChordOverPart(p.x, kNeckR, &neck)) {
        EXPECT_LE(std::fabs(p.y - kMidY) + neck, kNeckHalf + kTSlotE) << "neck against the neck wall at " << p.x;
      }
    }
  }
  EXPECT_GT(feeds, 10);
  // In plan the disc sweeps the T's width less the stock allowance over
  // the whole length (the whole width when finished).
  const double left = roughOnly ? kStock : 0.0;
  const ClipperLib::Paths target{{ClipperPoint(0, kMidY - kTHalf + left), ClipperPoint(kLength, kMidY - kTHalf + left),
                                  ClipperPoint(kLength, kMidY + kTHalf - left),
                                  ClipperPoint(0, kMidY + kTHalf - left)}};
  const ClipperLib::Paths swept = toolpathjudge::SweptArea(
      toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(run.moves, kTTop)), kDiscR, kTSlotChord);
  const ClipperLib::Paths uncovered = toolpathjudge::Uncovered(target, swept, 2 * kTSlotChord + kTSlotE);
  EXPECT_LT(pocketjudge::Area(uncovered), 1e-6);
  // Up the T the levels' discs cover its height less the allowances (the
  // whole height when finished).
  std::vector<double> tips;
  for (long l : levels) tips.push_back(l / 1000.0);
  ASSERT_FALSE(tips.empty());
  const double low = roughOnly ? kTBottom + kBottomAllowance : kTBottom;
  const double high = roughOnly ? kTTop - kTopAllowance : kTTop;
  EXPECT_NEAR(tips.front(), low, kTSlotE);
  EXPECT_NEAR(tips.back() + kDiscThickness, high, kTSlotE);
  for (size_t i = 1; i < tips.size(); ++i) EXPECT_LE(tips[i] - tips[i - 1], kDiscThickness + kTSlotE);
}

TEST(TSlotPost, RoughingStaysInsideTheTLeavingItsAllowances) {
  const TSlotRun run = CutTSlot(1, 0);
  ASSERT_EQ(run.rc, ERR_OK);
  if (!run.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  JudgeTSlot(run, true);
}

TEST(TSlotPost, RoughingAndFinishingCutTheWholeTAndNothingElse) {
  for (int32_t side : {0, 1}) {
    SCOPED_TRACE(side);
    const TSlotRun run = CutTSlot(0, side);
    ASSERT_EQ(run.rc, ERR_OK);
    if (!run.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    JudgeTSlot(run, false);
  }
}

}  // namespace
