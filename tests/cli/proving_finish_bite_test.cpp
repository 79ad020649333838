// The proving ground's bite of a finishing pass: the thickness of material
// the pass engages, on a block standing on a plate after roughing (levels a
// step-down apart down to the part grown by the roughing's allowance). A
// pass down the block's wall takes the allowance across the wall's height
// and holds; the same pass where roughing left more than a step on the
// wall, a slot through stock roughing never touched and a floor pass deeper
// than a step fail, with a flat tool and a ball; the roughing reading (the
// height a node loses) still fails the wall pass. Roughing, as every pass,
// may come the tolerance within its allowance: a node that close to a wall
// is taken down to its level, and a flat pass at the allowance beside the
// wall, within the tolerance of it, takes no more than the step there.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_canon.h"

namespace {

using posting_test::CanonMove;
using posting_test::CanonPoint;

constexpr double kFbR = 2;                        // the flat tool's radius
constexpr double kFbBlock[4] = {15, 10, 25, 20};  // the block's box, 8 high on the plate's top at 0

proving::MillShape FbBlockOnPlate() {
  proving::MillShape s;
  s.family = "block";
  s.prisms.push_back({proving::RectPoly(0, 0, 40, 30), {}, -5, 0, false});
  s.prisms.push_back({proving::RectPoly(kFbBlock[0], kFbBlock[1], kFbBlock[2], kFbBlock[3]), {}, 0, 8, false});
  s.stock = {0, 0, -5, 40, 30, 8};
  s.top = 8;
  s.floor = 0;
  return s;
}

// Moves through the points: a rapid above the first, a feed down to it and
// along the rest, a rapid up. The first move stands for the interpreter's
// start, which the judge skips.
std::vector<CanonMove> FbPass(const std::vector<CanonPoint>& pts) {
  std::vector<CanonMove> out;
  const CanonPoint above{pts.front().x, pts.front().y, 12};
  out.push_back(StraightMove({0, 0, 12}, above, false));
  CanonPoint at = above;
  for (const CanonPoint& p : pts) {
    out.push_back(StraightMove(at, p, true));
    at = p;
  }
  out.push_back(StraightMove(at, {at.x, at.y, 12}, false));
  return out;
}

// The tool's centre round the block at `gap` from its walls (its corners
// rounded), at height z, entered from `lead` farther out.
std::vector<CanonPoint> FbRound(double gap, double lead, double z) {
  const double x0 = kFbBlock[0], y0 = kFbBlock[1], x1 = kFbBlock[2], y1 = kFbBlock[3];
  std::vector<CanonPoint> pts{{x0 + 2, y0 - gap - lead, z}};
  const double cx[4] = {x1, x1, x0, x0}, cy[4] = {y0, y1, y1, y0};
  for (int c = 0; c < 4; ++c) {
    const double a0 = -std::numbers::pi / 2 + c * std::numbers::pi / 2;
    for (int k = 0; k <= 32; ++k) {
      const double a = a0 + (std::numbers::pi / 2) * k / 32;
      pts.push_back({cx[c] + gap * std::cos(a), cy[c] + gap * std::sin(a), z});
    }
  }
  pts.push_back({x0 + 2, y0 - gap, z});
  pts.push_back({x0 + 2, y0 - gap - lead, z});
  return pts;
}

TEST(ProvingFinishBite, AFinishingPassBitesTheThicknessItEngages) {
  struct Case {
    const char* name;
    bool preRoughed;
    double roughAllowance;
    bool across;  // the finishing reading; else the height a node loses
    bool ball;    // a ball of the same radius; else the flat tool
    std::vector<CanonPoint> path;
    bool holds;
    const char* reads;  // what the figure's place says it read
  };
  // The tool runs round the block flush against its walls at 4, halfway
  // up: roughing at 0.3 left the floor at 2 (the lowest level above the
  // plate grown by the allowance) and a band the allowance wide up to the
  // top, which the pass takes 4 high.
  const std::vector<CanonPoint> wall = FbRound(kFbR, 2, 4);
  const std::vector<CanonPoint> slot{{2, 5, 4}, {38, 5, 4}};
  const std::vector<CanonPoint> floorLine{{2, 5, 0}, {38, 5, 0}};
  // A ball flush against the wall, its tip on the floor roughing left: the
  // band over its corner loses more than the step and the ball's radius.
  const std::vector<CanonPoint> ballFoot = FbRound(kFbR, 2, 2);
  const std::vector<CanonPoint> ballSlot{{2, 5, 2}, {38, 5, 2}};
  const Case cases[] = {
      {"a wall pass takes the allowance across the wall's height", true, 0.3, true, false, wall, true, "across"},
      {"roughing left more than a step on the wall", true, 3, true, false, FbRound(kFbR, 5, 4), false, "across"},
      {"a slot through stock roughing never touched", false, 0, true, false, slot, false, "across"},
      {"a floor pass takes the step roughing left", true, 0.3, true, false, floorLine, true, " lost 2.0"},
      {"roughing left more than a step on the floor", true, 2.5, true, false, floorLine, false, "across"},
      {"read as roughing, the wall pass takes the wall's height", true, 0.3, false, false, wall, false, "by the feed"},
      {"a ball's pass at the wall's foot", true, 0.3, true, true, ballFoot, true, " lost "},
      {"a ball's slot through stock roughing never touched", false, 0, true, true, ballSlot, false, "across"},
  };
  const proving::MillShape shape = FbBlockOnPlate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proving::MillJudging job;
    job.tool.R = kFbR;
    job.tool.rc = c.ball ? kFbR : 0;
    job.tolerance = 0.01;
    job.preRoughed = c.preRoughed;
    job.roughAllowance = c.roughAllowance;
    job.roughStep = 2;
    job.biteLimit = 2 + 0.3 + job.tool.rc;
    job.acrossLimit = c.across ? 2 + 0.3 : 0;
    proving::MillJudge judge(shape, job, 1e-4);
    const std::vector<proving::Verdict> verdicts = judge.Judge(FbPass(c.path));
    const proving::Verdict* bite = proving::VerdictNamed(verdicts, "bite");
    ASSERT_NE(bite, nullptr);
    EXPECT_EQ(bite->holds, c.holds) << "worst " << bite->worst << " limit " << bite->limit << " at " << bite->where;
    EXPECT_NE(bite->where.find(c.reads), std::string::npos) << bite->where;
  }
}

// The block's walls at x = 15: a row of nodes across the left wall at the
// block's middle, `d` from the wall at node 4 (inside the block below 0).
TEST(ProvingFinishBite, RoughingTakesTheLevelsItReachesWithinItsTolerance) {
  struct Case {
    const char* name;
    double allowance, inside, d;
    double height;  // the node's height after roughing
  };
  const Case cases[] = {
      {"within the allowance, beyond the tolerance inside it", 0.3, 0.0101, 0.295, 2},
      {"nearer than the tolerance inside the allowance", 0.3, 0.0101, 0.285, 8},
      {"a larger allowance keeps the node", 0.4, 0.0101, 0.295, 8},
      {"beyond the allowance", 0.3, 0.0101, 0.5, 2},
      {"on the plate, far from the wall", 0.3, 0.0101, 6, 2},
      {"on the plate, an allowance within the tolerance", 0.004, 0.0101, 6, 0},
      {"on the block, an allowance within the tolerance", 0.004, 0.0101, -0.5, 8},
      {"on the plate, no allowance", 0, 0.0101, 6, 0},
  };
  const proving::MillShape shape = FbBlockOnPlate();
  const proving::PrismIndex index(shape.prisms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proving::StockMap map;
    map.c = 0.25;
    map.x0 = kFbBlock[0] - c.d - 4 * map.c;
    map.y0 = 14;
    map.nx = 9, map.ny = 3;
    map.h.assign(static_cast<size_t>(map.nx * map.ny), shape.stock.z1);
    proving::CutRoughedLevels(shape, index, c.allowance, 2, c.inside, &map);
    EXPECT_NEAR(map.h[map.At(4, 1)], c.height, 1e-9) << "at " << map.X(4) << ", " << map.Y(1);
  }
}

// Clear Flats after roughing at the same allowance: a flat tool's pass on
// the plate's allowance along the block's wall, its side within the
// tolerance of the wall's allowance. A node of the judge's map lies between
// the pass's side and the allowance: roughing may have taken it down to
// the level above the plate, so the pass takes no more than the step there;
// after roughing at a larger allowance it takes the wall's height.
TEST(ProvingFinishBite, AFlatsPassWithinTheToleranceOfTheWallTakesTheStep) {
  struct Case {
    const char* name;
    double roughAllowance;
    bool holds;
  };
  const Case cases[] = {
      {"roughed at the pass's allowance", 0.3, true},
      {"roughed at a larger allowance", 0.4, false},
  };
  constexpr double kAllowance = 0.3, kNode = 0.295, kSide = 0.292;
  proving::MillJudging job;
  job.tool.R = kFbR;
  job.tolerance = 0.01;
  job.wallAllowance = job.floorAllowance = kAllowance;
  job.preRoughed = true;
  job.roughStep = 2;
  job.biteLimit = 2;
  // The map's nodes do not depend on the block: the wall is set kNode to the
  // right of a node.
  proving::MillShape shape = FbBlockOnPlate();
  double wall = 0;
  {
    const proving::MillJudge probe(shape, job, 1e-4);
    for (int i = 0; i < probe.map.nx; ++i)
      if (std::fabs(probe.map.X(i) + kNode - kFbBlock[0]) < std::fabs(wall - kFbBlock[0])) wall = probe.map.X(i) + kNode;
  }
  shape.prisms[1] = {proving::RectPoly(wall, kFbBlock[1], kFbBlock[2], kFbBlock[3]), {}, 0, 8, false};
  const double x = wall - kSide - kFbR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    job.roughAllowance = c.roughAllowance;
    proving::MillJudge judge(shape, job, 1e-4);
    const std::vector<proving::Verdict> verdicts = judge.Judge(FbPass({{x, 2, kAllowance}, {x, 28, kAllowance}}));
    const proving::Verdict* bite = proving::VerdictNamed(verdicts, "bite");
    ASSERT_NE(bite, nullptr);
    EXPECT_EQ(bite->holds, c.holds) << "worst " << bite->worst << " limit " << bite->limit << " at " << bite->where;
    const proving::Verdict* gouge = proving::VerdictNamed(verdicts, "gouge");
    ASSERT_NE(gouge, nullptr);
    EXPECT_TRUE(gouge->holds) << "worst " << gouge->worst << " at " << gouge->where;
  }
}

}  // namespace
