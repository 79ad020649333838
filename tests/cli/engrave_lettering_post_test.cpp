// The word "QLW", drawn as lines and arcs, engraved at two levels with a
// 0.5 mm flat tool, and a square profiled with sharp outside corners; each
// written as CL text with distinct cut, engage, transfer, retract and
// plunge feeds and a feed factor of one half, posted with the LinuxCNC
// example definition and run through LinuxCNC's interpreter. The machine's
// moves are judged as a machinist would: every horizontal move at the cut
// feed follows an engraved curve at its level, every curve point is
// reached; the square's tool centre runs into each corner of its mitred
// offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "strategies/Path2Axis.h"
#include "tests/support/arc_point_trace.h"
#include "tests/support/cls_writer.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

// The example definition writes four decimals: half a unit of the last.
constexpr double kLetterHalfUnit = 0.5e-4;
constexpr double kLetterTol = 1e-3;
constexpr double kLetterClearance = 10.0;
// Feeds told apart in the interpreter's output.
constexpr double kLetterCut = 400, kLetterEngage = 150, kLetterRetract = 300, kLetterTransfer = 1000,
                 kLetterPlunge = 100, kLetterApproach = 120, kLetterDepart = 350, kLetterFactorPercent = 50;
// The chord at which the judge flattens the letters' arcs.
constexpr double kLetterChord = 1e-5;

// Q: a circle of radius 4 as two half circles and a tail; L and W as
// polylines.
std::vector<Trace_t*> Lettering() {
  return {ArcPointTrace({{9, 5, 0}, {5, 9, 1}, {1, 5, 0}, {5, 1, 1}, {9, 5, 0}}),
          ArcPointTrace({{7, 2, 0}, {10, -1, 0}}), ArcPointTrace({{14, 9, 0}, {14, 1, 0}, {19, 1, 0}}),
          ArcPointTrace({{22, 9, 0}, {24, 1, 0}, {26, 6, 0}, {28, 1, 0}, {30, 9, 0}})};
}

// The operation's names and feeds, its tool loaded as number 1 and the
// MOTION/START command written; the loaded tool, null on failure.
ToolPtr StartLetterOperation(const char* part, const char* name, const MillSize& dims, ClsOperationFixture* op) {
  SetWide(op->mop.partName, kMopNameCapacity, part);
  SetWide(op->mop.name, kMopNameCapacity, name);
  op->feeds.spindleSpeed = 12000;
  op->feeds.cutFeed = kLetterCut;
  op->feeds.engageFeed = kLetterEngage;
  op->feeds.retractFeed = kLetterRetract;
  op->feeds.transferFeed = kLetterTransfer;
  op->feeds.plungeFeed = kLetterPlunge;
  op->feeds.approachFeed = kLetterApproach;
  op->feeds.departFeed = kLetterDepart;
  op->feeds.rapidTransfer = 0;
  op->feeds.feedFactorPercent = kLetterFactorPercent;
  op->feeds.firstCutPercent = 100;
  ClsDocument_t* doc = op->doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ToolPtr loaded = LoadMillNumberOne(dims, op, doc);
  if (loaded != nullptr && ClsAddCommand(u"MOTION", u"START", doc) != ERR_OK) loaded.reset();
  return loaded;
}

bool SameFeed(double a, double b) { return std::fabs(a - b) < 1e-6; }

TEST(EngraveLetteringPost, EveryCutFollowsTheLettersAndReachesEveryPoint) {
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  MillSize dims;
  dims.diameter = 0.5;
  dims.flute = 3;
  dims.total = 40;
  const ToolPtr loaded = StartLetterOperation("SIGN", "ENGRAVE", dims, &op);
  ASSERT_NE(loaded, nullptr);
  ClsDocument_t* doc = op.doc.get();
  const ToolPtr tool(WrapMill(dims));
  MopGlobalParams_t global{};
  global.intol = kLetterTol;
  global.outol = kLetterTol;
  global.cutType = 0;
  global.stepDownDist = 0.2;
  global.roughDepth = 0.4;  // levels -0.2 and -0.4
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = kLetterClearance;
  TraceListNode_t* curves = nullptr;
  for (Trace_t* t : Lettering()) ASSERT_EQ(TraceListAppend(t, &curves), ERR_OK);
  const ErrorKind rc = Path2AxisEngrave(nullptr, nullptr, nullptr, nullptr, tool.get(), &global, &engage, &clearance,
                                        curves, nullptr, doc);
  TraceFreeList(&curves);
  ASSERT_EQ(rc, ERR_OK);

  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);

  std::vector<PointRun> letters;
  for (Trace_t* t : Lettering()) {
    letters.push_back(TraceChordPoints(kLetterChord, t));
    RingDestroy(&t);
  }
  auto nearestLetter = [&letters](const Vec3_t& p) {
    double d = std::numeric_limits<double>::max();
    for (const PointRun& run : letters) d = std::min(d, PolylineDistanceXY(p, run));
    return d;
  };
  const double levels[] = {-0.2, -0.4};
  const double reach = kLetterTol + kLetterHalfUnit;
  int cuts = 0, steps = 0;
  // The cut moves of each level as polylines, for the points to reach.
  std::vector<std::vector<std::array<Vec3_t, 2>>> cutSegments(2);
  for (const posting_test::CanonMove& m : moves) {
    if (m.feed && SameFeed(m.feedRate, kLetterCut * kLetterFactorPercent / 100)) ++steps;
    if (!m.feed || !SameFeed(m.feedRate, kLetterCut) || std::fabs(m.start.z - m.end.z) > kLetterHalfUnit) continue;
    ++cuts;
    int level = -1;
    for (int l = 0; l < 2; ++l)
      if (std::fabs(m.end.z - levels[l]) <= kLetterHalfUnit) level = l;
    ASSERT_GE(level, 0) << "a cut at z " << m.end.z;
    Vec3_t from{m.start.x, m.start.y, m.start.z};
    for (const posting_test::CanonPoint& q : posting_test::CanonChordPoints(m, toolpathjudge::kArcSampling)) {
      const Vec3_t p{q.x, q.y, q.z};
      EXPECT_LE(nearestLetter(p), reach) << p.x << " " << p.y << " " << p.z;
      cutSegments[static_cast<size_t>(level)].push_back({from, p});
      from = p;
    }
  }
  // Each of the letters' nine segments once per level (the Q's arcs as arcs).
  EXPECT_EQ(cuts, 2 * 9);
  // The closed Q steps down where it stands at the feed factor.
  EXPECT_GE(steps, 1);
  for (int l = 0; l < 2; ++l) {
    for (Trace_t* t : Lettering()) {
      for (const Vec3_t& v : TracePoints(t)) {
        double nearest = std::numeric_limits<double>::max();
        for (const auto& s : cutSegments[static_cast<size_t>(l)])
          nearest = std::min(nearest, PolylineDistanceXY(v, PointRun{s[0], s[1]}));
        EXPECT_LE(nearest, reach) << "level " << levels[l] << " point " << v.x << " " << v.y;
      }
      RingDestroy(&t);
    }
  }
}

TEST(EngraveLetteringPost, ASquaresSharpCornersAreReachedByTheToolCentre) {
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  constexpr double kR = 3.0;
  MillSize dims;
  dims.diameter = 2 * kR;
  dims.flute = 20;
  dims.total = 50;
  const ToolPtr loaded = StartLetterOperation("SQUARE", "PROFILE", dims, &op);
  ASSERT_NE(loaded, nullptr);
  ClsDocument_t* doc = op.doc.get();
  MToolPtr mill = MakeMill(dims);
  MopGlobalParams_t global{};
  global.intol = kLetterTol;
  global.outol = kLetterTol;
  global.orderingSwitch = 1;
  global.stepDownDist = 1.0;
  global.roughDepth = 2.0;
  MopParamsSetCornerModeA(&global, 1);
  MopParamsSetCornerAMin(&global, 260.0);
  MopParamsSetCornerAMax(&global, 280.0);
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = kLetterClearance;
  TraceListNode_t* contours = nullptr;
  ASSERT_EQ(TraceListAppend(ArcPointTrace({{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}, {0, 0, 0}}), &contours),
            ERR_OK);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc = Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, mill.get(), &global, &engage,
                                        &clearance, &setup, contours, nullptr, doc);
  TraceFreeList(&contours);
  ASSERT_EQ(rc, ERR_OK);

  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  const Vec3_t mitred[] = {{-kR, -kR, 0}, {40 + kR, -kR, 0}, {40 + kR, 40 + kR, 0}, {-kR, 40 + kR, 0}};
  for (const double level : {-1.0, -2.0}) {
    for (const Vec3_t& corner : mitred) {
      double nearest = std::numeric_limits<double>::max();
      for (const posting_test::CanonMove& m : moves) {
        if (!m.feed || !SameFeed(m.feedRate, kLetterCut) || std::fabs(m.end.z - level) > kLetterHalfUnit) continue;
        nearest = std::min(nearest, std::hypot(m.end.x - corner.x, m.end.y - corner.y));
      }
      EXPECT_LE(nearest, kLetterTol + kLetterHalfUnit) << "level " << level << " corner " << corner.x << " "
                                                       << corner.y;
    }
  }
  // No cut comes nearer the square than the tool's radius.
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed || m.end.z > 0) continue;
    const double dx = std::max({0.0 - m.end.x, 0.0, m.end.x - 40.0}), dy = std::max({0.0 - m.end.y, 0.0, m.end.y - 40.0});
    EXPECT_GE(std::hypot(dx, dy), kR - kLetterTol - kLetterHalfUnit) << m.end.x << " " << m.end.y;
  }
}

}  // namespace
