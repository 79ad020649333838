// Generated grooves plunged and pecked, judged on a height map of the
// material across the groove that knows nothing of the plunge rows: an
// outside, inside or face groove of random width and depth in a bar whose
// end may lie flush with a groove wall, an insert narrower than the groove
// with its reference point at either corner or in the middle, every step
// mode and both cut directions, pecks shallower and deeper than the groove.
// Walking the moves in cutting order: every peck is straight along the
// plunge, enters where the material is already cut, bites no deeper than
// its peck, stops at the groove's bottom and keeps the insert between the
// walls; at the end no material is left in the groove but the strips the
// row's wall margin leaves, and none is taken outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnGroove.h"

namespace turn_groove_judge_test {
namespace {

// One generated groove in the frame of its plunges: u across the groove,
// q the depth coordinate falling into the material.
struct GrooveCase {
  int32_t side = 0;
  double surface = 0, depth = 0;     // the bar's surface and the groove's depth below it
  double wall0 = 0, width = 0;       // the groove's walls: wall0 and wall0 + width
  double barFrom = 0, barTo = 0;     // the bar's extent across the groove
  double insert = 0;                 // insert width
  int32_t reference = 0;             // 0 at the -u corner, 1 in the middle, 2 at the +u corner
  bool reversed = false;             // the profile drawn from its +u wall
  MopTurnParams_t params{};

  double Behind() const { return reference == 0 ? 0.0 : reference == 1 ? insert / 2 : insert; }
  double Ahead() const { return insert - Behind(); }
  // The turning plane's point of a frame point.
  Vec3_t At(double u, double q) const {
    if (side == TURN_SIDE_INSIDE) return {u, -q, 0};
    if (side == TURN_SIDE_FACE) return {q, u, 0};
    return {u, q, 0};
  }
  double U(const Vec3_t& p) const { return side == TURN_SIDE_FACE ? p.y : p.x; }
  double Q(const Vec3_t& p) const {
    if (side == TURN_SIDE_INSIDE) return -p.y;
    return side == TURN_SIDE_FACE ? p.x : p.y;
  }
};

GrooveCase MakeCase(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  GrooveCase c;
  c.side = pick(3);
  c.surface = c.side == TURN_SIDE_INSIDE ? -8.0 : c.side == TURN_SIDE_FACE ? 40.0 : 25.0;
  c.insert = uni(0.8, 4);
  c.depth = uni(0.2, 6);
  c.wall0 = uni(10, 15);
  // From just wider than the insert to several widths.
  c.width = pick(4) == 0 ? c.insert + uni(0.01, 0.2) : c.insert + uni(0.2, 4 * c.insert);
  c.reference = pick(3);
  c.reversed = pick(2) == 1;
  c.barFrom = pick(4) == 0 ? c.wall0 : c.wall0 - uni(0.5, 5);
  c.barTo = pick(4) == 0 ? c.wall0 + c.width : c.wall0 + c.width + uni(0.5, 10);
  MopTurnParams_t& p = c.params;
  p.side = c.side;
  p.cutDirection = pick(2);
  p.grooveStepMode = pick(3);
  p.grooveStepPercent = uni(20, 100);
  p.grooveStepDistance = uni(0.2, 1) * c.insert;
  const double row = c.width - c.insert;
  p.grooveCount = static_cast<int32_t>(std::ceil(row / c.insert)) + 1;
  p.grooveCount += pick(5);
  p.firstPeck = uni(0.2, 3);
  p.nextPeck = uni(0.2, 3);
  return c;
}

// The material's top in each cell across the groove, in q.
struct HeightMap {
  static constexpr double kCell = 0.005;
  double from;
  std::vector<double> top;
  HeightMap(const GrooveCase& c) : from(c.wall0 - c.insert - 1) {
    const size_t n = static_cast<size_t>(std::ceil((c.width + 2 * c.insert + 2) / kCell));
    top.assign(n, -1e300);
    for (size_t i = 0; i < n; ++i) {
      const double u = Centre(i);
      if (u >= c.barFrom && u <= c.barTo) top[i] = c.surface;
    }
  }
  double Centre(size_t i) const { return from + (static_cast<double>(i) + 0.5) * kCell; }
  // The cells whose centres lie in [a, b].
  template <typename F>
  void Over(double a, double b, F f) {
    const double lo = std::max(0.0, std::ceil((a - from) / kCell - 0.5));
    const double hi = std::min(static_cast<double>(top.size()) - 1, std::floor((b - from) / kCell - 0.5));
    for (double i = lo; i <= hi; i += 1.0) f(static_cast<size_t>(i));
  }
};

struct OwnedLevels {
  TahLevel_t* ring = nullptr;
  OwnedLevels() = default;
  OwnedLevels(const OwnedLevels&) = delete;
  OwnedLevels& operator=(const OwnedLevels&) = delete;
  ~OwnedLevels() { TahFreeLevels(&ring); }
};

void JudgeGroove(uint32_t seed) {
  const GrooveCase c = MakeCase(seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed << " side " << c.side << " width " << c.width << " depth "
                                  << c.depth << " insert " << c.insert << " reference " << c.reference << " mode "
                                  << c.params.grooveStepMode << " cutDirection " << c.params.cutDirection
                                  << " pecks " << c.params.firstPeck << " " << c.params.nextPeck);
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  const double eps = 1e-9;
  const double bottom = c.surface - c.depth, wall1 = c.wall0 + c.width;
  // The region of the insert's reference point: the groove narrowed by the
  // insert on the side it extends from the point.
  const double p0 = c.wall0 + c.Behind(), p1 = wall1 - c.Ahead();
  PointRun profile = {c.At(p0, c.surface + 1), c.At(p0, bottom), c.At(p1, bottom), c.At(p1, c.surface + 1)};
  if (c.reversed) std::reverse(profile.begin(), profile.end());
  TraceOwner groove(PolylineTrace(profile));
  TraceOwner bar(PolylineTrace({c.At(c.barFrom, c.surface - 20), c.At(c.barTo, c.surface - 20),
                                c.At(c.barTo, c.surface), c.At(c.barFrom, c.surface),
                                c.At(c.barFrom, c.surface - 20)}));
  TurnSize size;
  size.kind = TOOL_GROOVE;
  size.noseRadius = 0.1;
  size.insertWidth = c.insert;
  size.cuttingDepth = 8.0;
  size.shankWidth = 4.0;
  size.insertLength = 20.0;
  size.includedAngle = 0.0;
  size.grooveOrientation = c.reference;
  const TToolPtr tool = MakeTurn(size);

  OwnedTraceList onProfile, onStock;
  ASSERT_EQ(TurnGroovePlunges(&c.params, tool.get(), groove.trace, bar.trace, &onProfile.l, &onStock.l), ERR_OK);
  OwnedLevels levels;
  ASSERT_EQ(TurnGroovePecks(&c.params, nullptr, groove.trace, bar.trace, onProfile.l, onStock.l, &levels.ring),
            ERR_OK);
  ASSERT_NE(levels.ring, nullptr);

  HeightMap map(c);
  const std::vector<double> before = map.top;
  double previous = c.surface;
  int index = 0;
  const TahLevel_t* level = levels.ring;
  do {
    const double q = c.side == TURN_SIDE_INSIDE ? -level->z : level->z;
    const double peck = index == 0 ? c.params.firstPeck : c.params.nextPeck;
    EXPECT_LT(q, previous) << "levels deeper one by one";
    EXPECT_GE(q, bottom - eps);
    EXPECT_LE(previous - q, peck + eps);
    const TraceListNode_t* moves = level->regions != nullptr && level->regions->traceLists != nullptr
                                       ? level->regions->traceLists->traces
                                       : nullptr;
    const TraceListNode_t* n = moves;
    if (n != nullptr) {
      do {
        const PointRun down = TracePoints(n->trace);
        ASSERT_EQ(n->segmentCode, kTurnPeckPlunge);
        ASSERT_EQ(down.size(), 2u);
        n = TraceListNext(n);
        ASSERT_NE(n, moves) << "a plunge without its retract";
        ASSERT_EQ(n->segmentCode, kTurnPeckRetract);
        ExpectPoints(TracePoints(n->trace), {down[1], down[0]}, 0);
        const double u = c.U(down[0]);
        const double qa = c.Q(down[0]), qb = c.Q(down[1]);
        EXPECT_NEAR(c.U(down[1]), u, eps) << "a plunge runs straight in";
        EXPECT_GE(qb, bottom - eps) << "below the groove's bottom at " << u;
        EXPECT_GE(qb, q - eps) << "past its level at " << u;
        EXPECT_LE(qb, qa + eps);
        const double a = u - c.Behind(), b = u + c.Ahead();
        EXPECT_GE(a, c.wall0 - eps) << "the insert in the -u wall at " << u;
        EXPECT_LE(b, wall1 + eps) << "the insert in the +u wall at " << u;
        double highest = -1e300;
        map.Over(a, b, [&](size_t i) { highest = std::max(highest, map.top[i]); });
        EXPECT_LE(highest, qa + eps) << "entering uncut material at " << u;
        EXPECT_LE(highest - qb, peck + eps) << "a bite deeper than the peck at " << u;
        map.Over(a, b, [&](size_t i) { map.top[i] = std::min(map.top[i], qb); });
        n = TraceListNext(n);
      } while (n != moves);
    }
    previous = q;
    ++index;
    level = TahLevelNext(level);
  } while (level != levels.ring);
  EXPECT_NEAR(previous, bottom, eps) << "the last level at the groove's bottom";

  // The groove is cleared but for the wall margins; nothing outside it is cut.
  const double margin = 2 * chord + HeightMap::kCell;
  size_t left = 0;
  map.Over(std::max(c.wall0, c.barFrom) + margin, std::min(wall1, c.barTo) - margin, [&](size_t i) {
    if (map.top[i] > bottom + eps) ++left;
  });
  EXPECT_EQ(left, 0u) << "cells of material left in the groove";
  for (size_t i = 0; i < map.top.size(); ++i) {
    const double u = map.Centre(i);
    if (u < c.wall0 - eps || u > wall1 + eps) {
      EXPECT_EQ(map.top[i], before[i]) << "cut outside the groove at " << u;
    }
  }
}

TEST(TurnGrooveJudge, GeneratedGroovesAreClearedWithinTheirWallsPeckByPeck) {
  const int cases = testsupport::JudgeCases(300);
  for (int s = 0; s < cases; ++s) {
    JudgeGroove(7100u + static_cast<uint32_t>(s));
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

}  // namespace
}  // namespace turn_groove_judge_test
