// The proving ground's bite of a profile's levels round a round boss: the
// levels above cut exact arcs, the last level is a polyline with its
// vertices on the same circle (tabs make it one). The judge lowers the
// stock by an arc's true circle as well as its chords: chords alone, inside
// the arc, would miss a node just inside the arcs' outer reach, which a
// vertex of the last level then takes, the whole depth at once. A level
// left out still is a bite. A node just inside the boss's wall, which the
// arcs pass at more than the radius, the polyline's chords graze within
// the tolerance: the whole height of the boss there is the part's, not a
// bite (the gouge measures how far the tool comes into it).
//
// Levels a step apart whose passes stop a hair short of where the level
// below reaches: the node in the sliver between them keeps its column on
// the map, though the material there lies within the tolerance and the
// rounding of what the level above cut. Such a node is no bite; a band the
// level below reaches a cell or more beyond, or a node just beyond that
// margin, still is, and so is a band a level's own passes creep into, each
// a hair beyond the one before. A ramp down from the level above reads the
// same.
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
using posting_test::StraightMove;

constexpr double kLbR = 2.5;      // the flat tool's radius
constexpr double kLbBoss = 10;    // the boss's radius
constexpr double kLbStep = 2;     // the step-down
constexpr double kLbChord = 1e-3; // the judge's chord tolerance at this tolerance and cell
constexpr double kLbPathR = kLbBoss + kLbR;

proving::MillShape LbBoss(double cx, double cy) {
  proving::MillShape s;
  s.family = "boss";
  s.prisms.push_back({proving::RectPoly(0, 0, 50, 50), {}, -11, -6, true});
  s.prisms.push_back({proving::RegularPoly(cx, cy, kLbBoss, 720, 0), {}, -6, 0, false});
  s.stock = {0, 0, -11, 50, 50, 0};
  s.top = 0;
  s.floor = -6;
  return s;
}

proving::MillJudging LbJob() {
  proving::MillJudging job;
  job.tool.R = kLbR;
  job.tool.rc = 0;
  job.tolerance = 0.01;
  job.biteLimit = kLbStep;
  return job;
}

// A full clockwise turn round (cx, cy) at z from the angle a0.
CanonMove LbCircle(double cx, double cy, double a0, double z) {
  CanonMove m;
  m.start = m.end = {cx + kLbPathR * std::cos(a0), cy + kLbPathR * std::sin(a0), z};
  m.centre = {cx, cy, z};
  m.arc = true;
  m.feed = true;
  m.turn = -1;
  m.turns = 1;
  return m;
}

// Full clockwise turns round (cx, cy) at the arcs' levels from the angle
// a0, then the last level at -6: a polyline of `corners` chords with its
// vertices on the same circle, the first at the angle `phase` below the x
// axis.
std::vector<CanonMove> LbLevels(double cx, double cy, double a0, const std::vector<double>& arcLevels, int corners,
                                double phase) {
  std::vector<CanonMove> moves;
  moves.push_back(StraightMove({0, 0, 10}, {0, 0, 10}, false));
  auto rapidTo = [&](const CanonPoint& p) {
    moves.push_back(StraightMove(moves.back().end, {p.x, p.y, 10}, false));
    moves.push_back(StraightMove(moves.back().end, p, true));
  };
  for (double z : arcLevels) {
    const CanonMove turn = LbCircle(cx, cy, a0, z);
    rapidTo(turn.start);
    moves.push_back(turn);
  }
  auto corner = [&](int k) {
    const double a = -phase - 2 * std::numbers::pi * k / corners;
    return CanonPoint{cx + kLbPathR * std::cos(a), cy + kLbPathR * std::sin(a), -6};
  };
  rapidTo(corner(0));
  for (int k = 1; k <= corners; ++k) moves.push_back(StraightMove(moves.back().end, corner(k), true));
  return moves;
}

// The levels above the last: a step apart, and the middle one left out.
struct LbCase {
  const char* name;
  std::vector<double> arcLevels;  // the heights of the arcs' levels
  bool holds;
};
const LbCase kLbCases[] = {
    {"arcs a step apart above the last level", {-2, -4}, true},
    {"the middle level left out", {-2}, false},
};

TEST(ProvingLevelBite, ArcsAboveAPolylineOnTheirCircleLeaveItNoSliver) {
  // A node of the judge's map, and the boss placed so that the node lies
  // 0.4 um inside the reach of the passes round it, along the x axis.
  const proving::MillJudging job = LbJob();
  const proving::MillShape probeShape = LbBoss(25, 25);
  const proving::MillJudge probe(probeShape, job, 1e-4);
  ASSERT_NEAR(std::min(probe.map.c / 10, job.tolerance / 10), kLbChord, 1e-12);
  int ni = 0, nj = 0;
  while (probe.map.X(ni) < 25 + kLbPathR + kLbR) ++ni;
  while (probe.map.Y(nj) < 25) ++nj;
  const double nx = probe.map.X(ni), ny = probe.map.Y(nj);
  const double cx = nx - (kLbPathR + kLbR - 4e-4), cy = ny;
  // The judge's chords of a full turn, started half a chord off the node's
  // direction, have a chord's middle there: the arcs pass it at most a
  // chord's tolerance inside their circle.
  const double step = 2 * std::acos(1 - kLbChord / kLbPathR);
  const int n = static_cast<int>(std::ceil(2 * std::numbers::pi / step));
  const double a0 = std::numbers::pi / n;
  const proving::MillShape shape = LbBoss(cx, cy);
  ASSERT_GT(kLbPathR * (1 - std::cos(std::numbers::pi / n)), 4e-4);

  for (const LbCase& c : kLbCases) {
    SCOPED_TRACE(c.name);
    // The last level: a polyline with a vertex on the node's direction.
    const std::vector<CanonMove> moves = LbLevels(cx, cy, a0, c.arcLevels, 360, 0);
    proving::MillJudge judge(shape, job, 1e-4);
    const std::vector<proving::Verdict> verdicts = judge.Judge(moves);
    const proving::Verdict* bite = proving::VerdictNamed(verdicts, "bite");
    ASSERT_NE(bite, nullptr);
    EXPECT_EQ(bite->holds, c.holds) << "worst " << bite->worst << " limit " << bite->limit << " at " << bite->where;
    // Whatever the verdict, the node is cut down to the last level.
    EXPECT_DOUBLE_EQ(judge.map.h[judge.map.At(ni, nj)], -6.0);
  }
}

TEST(ProvingLevelBite, APolylineGrazingTheWallWithinTheToleranceTakesThePartNoBite) {
  // A node of the judge's map, and the boss placed so that the node lies
  // 2 um inside its wall (a corner of the boss's outline on the node's
  // direction): the arcs' reach, their chords in the judge within its chord
  // tolerance of 1 um, falls short of it.
  const proving::MillJudging job = LbJob();
  const proving::MillShape probeShape = LbBoss(25, 25);
  const proving::MillJudge probe(probeShape, job, 1e-4);
  int ni = 0, nj = 0;
  while (probe.map.X(ni) < 25 + kLbBoss) ++ni;
  while (probe.map.Y(nj) < 25) ++nj;
  const double nx = probe.map.X(ni), ny = probe.map.Y(nj);
  const double inside = 2 * kLbChord;
  const double cx = nx - (kLbBoss - inside), cy = ny;
  const proving::MillShape shape = LbBoss(cx, cy);
  // The last level's chords have a middle on the node's direction, a
  // sagitta inside the circle: more than the node's depth in the wall,
  // less than the tolerance.
  const int corners = 120;
  const double half = std::numbers::pi / corners;
  const double sagitta = kLbPathR * (1 - std::cos(half));
  ASSERT_GT(sagitta, 2 * inside);
  ASSERT_LT(sagitta, job.tolerance / 2);

  for (const LbCase& c : kLbCases) {
    SCOPED_TRACE(c.name);
    const std::vector<CanonMove> moves = LbLevels(cx, cy, 0, c.arcLevels, corners, half);
    proving::MillJudge judge(shape, job, 1e-4);
    const std::vector<proving::Verdict> verdicts = judge.Judge(moves);
    const proving::Verdict* bite = proving::VerdictNamed(verdicts, "bite");
    ASSERT_NE(bite, nullptr);
    EXPECT_EQ(bite->holds, c.holds) << "worst " << bite->worst << " limit " << bite->limit << " at " << bite->where;
    const proving::Verdict* gouge = proving::VerdictNamed(verdicts, "gouge");
    ASSERT_NE(gouge, nullptr);
    EXPECT_TRUE(gouge->holds) << "worst " << gouge->worst << " limit " << gouge->limit << " at " << gouge->where;
    // The map still takes the node the chord grazes down to the level.
    EXPECT_DOUBLE_EQ(judge.map.h[judge.map.At(ni, nj)], -6.0);
  }
}

TEST(ProvingLevelBite, AHairAtTheRimOfTheLevelAboveIsNoBite) {
  const proving::MillJudging job = LbJob();
  constexpr double kDecimal = 1e-4;
  const double margin = job.tolerance + kDecimal;
  // Plain stock: the boss stands far from the passes, along y = 10.
  const proving::MillShape shape = LbBoss(25, 40);
  const proving::MillJudge probe(shape, job, kDecimal);
  const double c = probe.map.c;
  ASSERT_GT(c, 4 * margin);
  int nj = 0;
  while (probe.map.Y(nj) < 10) ++nj;
  const double nodeY = probe.map.Y(nj);

  struct Case {
    const char* name;
    double beyond;  // the node row's distance beyond the rim of the level above
    double reach;   // how far beyond that rim the level below reaches
    double piece;   // the length of the lower level's moves (0: one move)
    bool ramp;      // the lower level's pass ramps down from the level above along its length
    bool holds;
  };
  const Case cases[] = {
      {"a sliver under the margin", margin / 2, margin / 2 + 2e-4, 0, false, true},
      {"a sliver at the margin", margin - 2e-4, margin, 0, false, true},
      {"a sliver under the margin taken by a ramp", margin / 2, margin / 2 + 2e-4, 0, true, true},
      {"a node just beyond the margin", margin + 5e-4, margin + 7e-4, 0, false, false},
      {"a band a cell wide", c / 2, c, 0, false, false},
      {"a band a cell wide taken by a ramp", c / 2, c, 0, true, false},
      {"a band a cell wide taken in moves a hair long", c / 2, c, margin / 2, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const double upperY = nodeY - kLbR - k.beyond, lowerY = upperY + k.reach;
    std::vector<CanonMove> moves;
    moves.push_back(StraightMove({-5, upperY, 10}, {-5, upperY, 10}, false));
    moves.push_back(StraightMove(moves.back().end, {-5, upperY, -2}, false));
    moves.push_back(StraightMove(moves.back().end, {55, upperY, -2}, true));
    moves.push_back(StraightMove(moves.back().end, {55, upperY, 10}, false));
    moves.push_back(StraightMove(moves.back().end, {-5, lowerY, 10}, false));
    moves.push_back(StraightMove(moves.back().end, {-5, lowerY, k.ramp ? -2.0 : -4.0}, false));
    const int pieces = k.piece > 0 ? static_cast<int>(std::ceil(60 / k.piece)) : 1;
    for (int q = 1; q <= pieces; ++q)
      moves.push_back(StraightMove(moves.back().end, {-5 + 60.0 * q / pieces, lowerY, -4}, true));
    // The ramp's end levels the node row's last nodes at -4.
    if (k.ramp) moves.push_back(StraightMove(moves.back().end, {-5, lowerY, -4}, true));
    proving::MillJudge judge(shape, job, kDecimal);
    const std::vector<proving::Verdict> verdicts = judge.Judge(moves);
    const proving::Verdict* bite = proving::VerdictNamed(verdicts, "bite");
    ASSERT_NE(bite, nullptr);
    EXPECT_EQ(bite->holds, k.holds) << "worst " << bite->worst << " limit " << bite->limit << " at " << bite->where;
    // Whatever the verdict, the level below took the node row's column.
    int ni = 0;
    while (judge.map.X(ni) < 25) ++ni;
    EXPECT_DOUBLE_EQ(judge.map.h[judge.map.At(ni, nj)], -4.0);
  }
}

}  // namespace
