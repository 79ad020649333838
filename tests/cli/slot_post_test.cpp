// Slots cut by the slot driver from their outlines, 6 deep in three levels
// with a 10 mm mill: a closed 60 x 12 slot and a 16-wide one (wave fronts
// about the centre line), a 10-wide slot open at one end (one centre pass
// per level, entered from outside the open end), written as CL text with the
// operation's feeds, posted by the command-line poster with the LinuxCNC
// example definition and run through LinuxCNC's interpreter. The machine's
// moves are judged as a machinist would, with Clipper: every rapid at the
// clearance plane, every descent below the top inside the outline or beyond
// its open end, the swept area covering what a tool of radius 5 can reach of
// the outline, its square ends' corners too, and never leaving it (beyond
// the open end by the extension only); and the direction of each level's
// pass by cut type and cut side.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "cls/MopRecord.h"
#include "features/MachVSlotFeature.h"
#include "operations/MopMachFeatures.h"
#include "strategies/Path2AxisSlot.h"
#include "strategies/TASlot.h"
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
constexpr double kSlotHalfUnit = 0.5e-4;
constexpr double kSlotTol = 0.001;
constexpr double kSlotClearance = 20.0;
constexpr double kSlotRadius = 5.0;
constexpr double kSlotChord = 1e-3;
constexpr double kSlotLevels[] = {-2.0, -4.0, -6.0};

struct SlotShape {
  const char* what;
  PointRun outline;  // closed, or open with its ends joined by the open side
  double openX;      // x of the open side (+X), or 0 for a closed slot
  double yLow, yHigh;
};

const SlotShape kClosed12{"closed 60 x 12", {{0, 0, 0}, {60, 0, 0}, {60, 12, 0}, {0, 12, 0}, {0, 0, 0}}, 0, 0, 12};
const SlotShape kClosed10{"closed 60 x 10", {{0, 0, 0}, {60, 0, 0}, {60, 10, 0}, {0, 10, 0}, {0, 0, 0}}, 0, 0, 10};
const SlotShape kWide16{"closed 60 x 16", {{0, 0, 0}, {60, 0, 0}, {60, 16, 0}, {0, 16, 0}, {0, 0, 0}}, 0, 0, 16};
// A 60 x 16 slot with round ends (half circles of 48 chords about (8, 8)
// and (52, 8)): the fronts reach all of it.
SlotShape RoundEnded16() {
  SlotShape s{"round-ended 60 x 16", {}, 0, 0, 16};
  constexpr int kChords = 48;
  for (int i = 0; i <= kChords; ++i) {
    const double a = -M_PI / 2 + M_PI * i / kChords;
    s.outline.push_back({52 + 8 * std::cos(a), 8 + 8 * std::sin(a), 0});
  }
  for (int i = 0; i <= kChords; ++i) {
    const double a = M_PI / 2 + M_PI * i / kChords;
    s.outline.push_back({8 + 8 * std::cos(a), 8 + 8 * std::sin(a), 0});
  }
  s.outline.push_back(s.outline.front());
  return s;
}

const SlotShape kOpenU{"U open at x 60", {{60, 10, 0}, {0, 10, 0}, {0, 0, 0}, {60, 0, 0}}, 60, 0, 10};

ClipperLib::Paths OutlinePaths(const SlotShape& s) {
  ClipperLib::Path p;
  for (const Vec3_t& v : s.outline) p.push_back(ClipperPoint(v.x, v.y));
  if (s.openX == 0.0) p.pop_back();
  if (!ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
  return {p};
}

struct SlotRun {
  ErrorKind rc = ERR_OK;
  bool ran = false;
  std::vector<posting_test::CanonMove> moves;
};

SlotRun CutSlot(const SlotShape& s, int32_t cutType, int32_t cutSide, int32_t closingPass = 1) {
  SlotRun run;
  MillSize dims;
  dims.diameter = 2 * kSlotRadius;
  toolpathjudge::PostedMillJob job("SLOTS", "SLOT", dims, kSlotTol, kSlotClearance);
  MopGlobalParams_t& g = job.global;
  g.stepType = 2;  // percent of the diameter
  g.stepPercentDia = 30.0;
  g.stepDownDist = 2.0;
  g.roughDepth = 6.0;
  g.finishDepth = 0.0;
  g.cutType = cutType;
  g.cutDirection = cutSide;
  g.lineMode = closingPass;  // the closing pass along the wave fronts' region
  OwnedTraceList curves;
  AppendPolyline(s.outline, &curves.l);
  run.rc = Path2AxisSlot(nullptr, nullptr, nullptr, nullptr, job.loaded.get(), &g, &job.engage, &job.clearance,
                         nullptr, curves.l, nullptr, job.op.doc.get());
  // The caller's curves are left as they were.
  const std::vector<PointRun> after = ListPoints(curves.l);
  EXPECT_EQ(after.size(), 1u);
  EXPECT_EQ(after.empty() ? 0 : after[0].size(), s.outline.size());
  for (size_t i = 0; !after.empty() && i < std::min(s.outline.size(), after[0].size()); ++i) {
    EXPECT_EQ(after[0][i].x, s.outline[i].x);
    EXPECT_EQ(after[0][i].y, s.outline[i].y);
    EXPECT_EQ(after[0][i].z, s.outline[i].z);
  }
  if (run.rc != ERR_OK) return run;
  job.Machine(&run.moves, &run.ran);
  return run;
}

// The sign of the X travel of the cut at each level.
std::vector<int> LevelDirections(const std::vector<posting_test::CanonMove>& moves) {
  std::vector<int> out;
  for (double level : kSlotLevels) {
    double dx = 0.0;
    for (const posting_test::CanonMove& m : moves) {
      if (!m.feed || std::fabs(m.start.z - level) > kSlotHalfUnit || std::fabs(m.end.z - level) > kSlotHalfUnit)
        continue;
      dx += m.end.x - m.start.x;
    }
    out.push_back(dx > 1.0 ? 1 : dx < -1.0 ? -1 : 0);
  }
  return out;
}

void JudgeSlot(const SlotShape& s) {
  SCOPED_TRACE(s.what);
  const SlotRun run = CutSlot(s, 1, 0);
  ASSERT_EQ(run.rc, ERR_OK);
  if (!run.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const ClipperLib::Paths outline = OutlinePaths(s);
  // Heights: every rapid at the clearance plane; no feed below the last
  // level; every descent below the top inside the outline or, at an open
  // end, outside it beyond the open side; the first descent of an open slot
  // from outside.
  bool firstDescent = true;
  int cuts = 0;
  for (const posting_test::CanonMove& m : run.moves) {
    if (!m.feed) {
      EXPECT_GE(m.end.z, kSlotClearance - kSlotHalfUnit) << "rapid to " << m.end.x << " " << m.end.y;
      continue;
    }
    EXPECT_GE(m.end.z, kSlotLevels[2] - kSlotHalfUnit);
    ++cuts;
    if (!(m.end.z < m.start.z - kSlotHalfUnit && m.end.z < -kSlotHalfUnit)) continue;
    const bool inside = ClipperLib::PointInPolygon(toolpathjudge::At(m.end), outline[0]) != 0;
    const bool beyondOpen = s.openX != 0.0 && m.end.x > s.openX;
    EXPECT_TRUE(inside || beyondOpen) << "descent to " << m.end.x << " " << m.end.y << " " << m.end.z;
    if (firstDescent && s.openX != 0.0) {
      EXPECT_TRUE(beyondOpen) << "the open end is entered from outside";
    }
    firstDescent = false;
  }
  EXPECT_GT(cuts, 3);
  // Coverage at the last level: the outline opened by the tool's disc.
  // A slot exactly as wide as the tool opens to nothing at the radius
  // itself: it is opened a few tolerances inside it.
  const double open = kSlotRadius - 10 * kSlotTol;
  // The square ends' corners included: the wave fronts' round ends stop a
  // half width short of them, and the pass along the outline shrunk by the
  // tool's radius reaches into them.
  const ClipperLib::Paths target =
      pocketjudge::Offset(pocketjudge::Offset(outline, -open, kSlotChord), open, kSlotChord);
  ASSERT_GT(pocketjudge::Area(target), 100.0);
  const ClipperLib::Paths last = toolpathjudge::SweptArea(
      toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(run.moves, kSlotLevels[2] + kSlotHalfUnit)),
      kSlotRadius);
  const ClipperLib::Paths left = toolpathjudge::Uncovered(target, last, kSlotRadius - open + kSlotTol);
  std::string where;
  for (const ClipperLib::Path& p : left) {
    double x = 0, y = 0;
    pocketjudge::MeanPoint(p, &x, &y);
    where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
  EXPECT_LT(pocketjudge::Area(left), 1e-9) << "uncovered pieces:" << where;
  // Nothing below the top leaves the outline by more than 1e-3; past an
  // open side the extension (approach height 0 plus the half width) and the
  // tool's radius.
  ClipperLib::Paths allowed = outline;
  if (s.openX != 0.0) {
    const double reach = s.openX + (s.yHigh - s.yLow) / 2 + kSlotRadius + kSlotTol;
    allowed.push_back({ClipperPoint(s.openX - 1, s.yLow), ClipperPoint(reach, s.yLow), ClipperPoint(reach, s.yHigh),
                       ClipperPoint(s.openX - 1, s.yHigh)});
    allowed = pocketjudge::Clip(ClipperLib::ctUnion, allowed, {});
  }
  const double outside = toolpathjudge::OutsideAreaByPath(
      toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(run.moves, -kSlotHalfUnit)), kSlotRadius,
      pocketjudge::Offset(allowed, 1e-3, kSlotChord));
  EXPECT_LT(outside, 1e-9) << "the sweep leaves the slot";
}

TEST(SlotPost, ClosedSlotWiderThanTheToolIsClearedByWaveFrontsInsideItsOutline) { JudgeSlot(kClosed12); }

TEST(SlotPost, SixteenWideSlotIsClearedByWaveFrontsInsideItsOutline) { JudgeSlot(kWide16); }

TEST(SlotPost, OpenSlotIsCutFromOutsideItsOpenEndByOneCentrePassPerLevel) { JudgeSlot(kOpenU); }

// The direction of each level's pass: zigzag alternates, one way keeps it;
// the cut side reverses it at every level of a slot closed at both ends,
// and a slot open at one end always starts there with one way.
TEST(SlotPost, CutTypeAndCutSideSetTheDirectionOfEveryLevel) {
  struct Row {
    const SlotShape* shape;
    int32_t cutType, cutSide;
    bool alternate;
  };
  std::vector<int> oneWay;
  for (const Row& r : std::vector<Row>{{&kClosed10, 1, 0, false},
                                       {&kClosed10, 0, 0, true},
                                       {&kClosed10, 0, 1, false},
                                       {&kClosed10, 1, 1, true},
                                       {&kOpenU, 1, 1, false},
                                       {&kOpenU, 0, 0, true}}) {
    SCOPED_TRACE(std::string(r.shape->what) + " cut type " + std::to_string(r.cutType) + " side " +
                 std::to_string(r.cutSide));
    const SlotRun run = CutSlot(*r.shape, r.cutType, r.cutSide);
    ASSERT_EQ(run.rc, ERR_OK);
    if (!run.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    const std::vector<int> dirs = LevelDirections(run.moves);
    ASSERT_EQ(dirs.size(), 3u);
    for (int d : dirs) EXPECT_NE(d, 0);
    for (size_t i = 1; i < dirs.size(); ++i) EXPECT_EQ(dirs[i] == -dirs[i - 1], r.alternate) << i;
    if (r.shape == &kClosed10 && r.cutType == 1 && r.cutSide == 0) oneWay = dirs;
    // Zigzag with the cut side runs every level against one way without it.
    if (r.shape == &kClosed10 && r.cutType == 0 && r.cutSide == 1 && !oneWay.empty()) {
      EXPECT_EQ(dirs[0], -oneWay[0]);
    }
    // One way on a slot open at +X: every level starts at the open end.
    if (r.shape == &kOpenU && r.cutType == 1) {
      EXPECT_EQ(dirs[0], -1);
    }
  }
}

// Without the closing pass the wave fronts reach the wall they end on only
// at their contacts and leave it scalloped. Where the next level runs the
// slot the other way, its links follow that wall and would take the
// scallops of the level above with their own step: the level before such a
// turn clears the slot to both walls; a level whose next one keeps the way
// leaves its scallops, which the next level's fronts only meet.
TEST(SlotPost, LevelBeforeATurnClearsBothWalls) {
  const struct {
    int32_t cutType, cutSide;
    bool turns;
  } rows[] = {{0, 0, true}, {1, 1, true}, {1, 0, false}, {0, 1, false}};
  const SlotShape s = RoundEnded16();
  const double open = kSlotRadius - 10 * kSlotTol;
  const ClipperLib::Paths target =
      pocketjudge::Offset(pocketjudge::Offset(OutlinePaths(s), -open, kSlotChord), open, kSlotChord);
  // Under the sanitizers the two turning rows.
  const int count = testsupport::JudgeCases(static_cast<int>(std::size(rows)), 2);
  for (int k = 0; k < count; ++k) {
    const auto& r = rows[k];
    SCOPED_TRACE("cut type " + std::to_string(r.cutType) + " side " + std::to_string(r.cutSide));
    const SlotRun run = CutSlot(s, r.cutType, r.cutSide, 0);
    ASSERT_EQ(run.rc, ERR_OK);
    if (!run.ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
    for (size_t i = 0; i + 1 < std::size(kSlotLevels); ++i) {
      SCOPED_TRACE(kSlotLevels[i]);
      std::vector<posting_test::CanonMove> level;
      std::copy_if(run.moves.begin(), run.moves.end(), std::back_inserter(level),
                   [&](const posting_test::CanonMove& m) {
                     return std::fabs(m.start.z - kSlotLevels[i]) <= kSlotHalfUnit &&
                            std::fabs(m.end.z - kSlotLevels[i]) <= kSlotHalfUnit;
                   });
      const ClipperLib::Paths swept = toolpathjudge::SweptArea(
          toolpathjudge::JoinedRuns(toolpathjudge::FeedPathsBelow(level, kSlotLevels[i] + kSlotHalfUnit)),
          kSlotRadius);
      const double left = pocketjudge::Area(toolpathjudge::Uncovered(target, swept, kSlotRadius - open + kSlotTol));
      if (r.turns) {
        EXPECT_LT(left, 1e-9) << "the level leaves scallops the next level's links would take";
      } else {
        EXPECT_GT(left, 1e-3) << "a wall pass where the next level keeps the way";
      }
    }
  }
}

TEST(SlotPost, ToolWiderThanTheSlotIsRefusedAndNothingIsWritten) {
  MillSize dims;
  dims.diameter = 10.4;
  toolpathjudge::PostedMillJob job("SLOTS", "SLOT", dims, kSlotTol, kSlotClearance);
  job.global.stepType = 2;
  job.global.stepPercentDia = 30.0;
  job.global.stepDownDist = 2.0;
  job.global.roughDepth = 6.0;
  OwnedTraceList curves;
  AppendPolyline(kClosed10.outline, &curves.l);
  EXPECT_EQ(Path2AxisSlot(nullptr, nullptr, nullptr, nullptr, job.loaded.get(), &job.global, &job.engage,
                          &job.clearance, nullptr, curves.l, nullptr, job.op.doc.get()),
            ERR_SLOT_TOOL_TOO_WIDE);
  EXPECT_EQ(job.op.doc->records, nullptr);
}

}  // namespace

namespace {

// A V-slot feature 40 long along y = 5, 10 wide, 6 deep, cut with a 6 mm
// mill: one centre pass per level (the V is cut by the tool's path, not
// cleared), nothing off the centre line; a V-slot without a centre curve
// has no outline and fails the driver, the document cleared.
TEST(SlotPost, VSlotFeatureIsCutByOneCentrePassPerLevel) {
  MillSize dims;
  dims.diameter = 6.0;
  toolpathjudge::PostedMillJob job("SLOTS", "VSLOT", dims, kSlotTol, kSlotClearance);
  MopGlobalParams_t& g = job.global;
  g.stepType = 2;
  g.stepPercentDia = 30.0;
  g.stepDownDist = 2.0;
  g.cutType = 1;
  CMachVSlotFeature vslot({0, 0, 1}, PolylineTrace({{0, 5, 0}, {40, 5, 0}}), nullptr, 10.0, 6.0, false, false);
  CMopMachFeatures features;
  features.AddFeature(&vslot, 0);
  ASSERT_EQ(Path2AxisSlot(nullptr, nullptr, nullptr, nullptr, job.loaded.get(), &g, &job.engage, &job.clearance,
                          nullptr, nullptr, &features, job.op.doc.get()),
            ERR_OK);
  std::vector<posting_test::CanonMove> moves;
  bool ran = false;
  job.Machine(&moves, &ran);
  if (!ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  std::vector<int> cutsAt(3, 0);
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed) {
      EXPECT_GE(m.end.z, kSlotClearance - kSlotHalfUnit);
      continue;
    }
    if (m.end.z > -kSlotHalfUnit) continue;
    EXPECT_NEAR(m.end.y, 5.0, kSlotHalfUnit) << m.end.x << " " << m.end.z;
    EXPECT_GE(m.end.x, -kSlotHalfUnit);
    EXPECT_LE(m.end.x, 40 + kSlotHalfUnit);
    for (int i = 0; i < 3; ++i)
      if (std::fabs(m.end.z - kSlotLevels[i]) <= kSlotHalfUnit && std::fabs(m.end.x - m.start.x) > 39) ++cutsAt[i];
  }
  EXPECT_EQ(cutsAt, (std::vector<int>{1, 1, 1})) << "one full-length pass at each level";

  CMachVSlotFeature bare;
  bare.width = 10.0;
  bare.depth = 6.0;
  CMopMachFeatures none;
  none.AddFeature(&bare, 0);
  EXPECT_NE(Path2AxisSlot(nullptr, nullptr, nullptr, nullptr, job.loaded.get(), &g, &job.engage, &job.clearance,
                          nullptr, nullptr, &none, job.op.doc.get()),
            ERR_OK);
  EXPECT_EQ(job.op.doc->records, nullptr);
}

}  // namespace
