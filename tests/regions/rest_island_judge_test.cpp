// Rest machining around islands judged as a machinist judges it
// (tests/support/pocket_judge.h): every contour keeps the new tool clear of
// the walls and islands, and the contours grown by the new radius cover the
// rest material, Clipper's opening of the pocket by the new radius less its
// opening by the previous one. Both rest modes, on the fixed pockets users
// draw (an island the previous tool cannot pass, islands met along a side,
// fine gear teeth, a wall at exactly the previous tool's reach) and on
// generated pockets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "regions/TRACEUncutRest.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kRestTol = 0.01;

PointRun RestL() { return {{0, 0, 0}, {60, 0, 0}, {60, 20, 0}, {20, 20, 0}, {20, 60, 0}, {0, 60, 0}, {0, 0, 0}}; }

MToolPtr RestMill(double radius) {
  MillSize s;
  s.diameter = 2 * radius;
  return MakeMill(s);
}

struct RestPocket : NestRegion {
  RestPocket(Trace_t* boundary, std::vector<Trace_t*> islands) : NestRegion(Join(boundary, std::move(islands))) {
    EXPECT_EQ(TraceNestOrient(nest), ERR_OK);
  }
  static std::vector<Trace_t*> Join(Trace_t* boundary, std::vector<Trace_t*> islands) {
    islands.insert(islands.begin(), boundary);
    return islands;
  }
};

// The rest contours of the pocket by the mode (1: the previous tool's
// passes, 2: the pocket offset by the previous radius), judged.
pocketjudge::RestVerdict RestAndJudge(RestPocket& pocket, int mode, double r, double d) {
  MToolPtr tool = RestMill(r);
  MToolPtr prev = RestMill(d);
  const double tol = kRestTol;
  OwnedTraceList out;
  if (mode == 1) {
    EXPECT_EQ(TraceUncutRestRegions(tool.get(), 0, 0, 1, prev.get(), &tol, pocket.nest, &out.l), ERR_OK);
  } else {
    EXPECT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, d, &tol, pocket.nest, &out.l), ERR_OK);
  }
  const pocketjudge::RestVerdict v = pocketjudge::JudgeRest(pocket.nest, out.l, r, d, kRestTol);
  std::printf("mode %d r %.2f d %.2f: rest %.2f mm2, missed %.3f mm2, centres too near %d (nearest %.4f)\n", mode,
              r, d, v.restArea, v.missedArea, v.centresTooNear, v.nearest);
  return v;
}

void ExpectRestSound(const pocketjudge::RestVerdict& v, double r) {
  EXPECT_EQ(v.centresTooNear, 0) << "nearest " << v.nearest << " against r " << r;
  // Flattening the contours and the openings at the chord leaves slivers
  // along the rest's outline, a few tolerances wide.
  EXPECT_LE(v.missedArea, 2 * kRestTol * v.restPerimeter) << "of " << v.restArea << " mm2";
}

struct RestCase {
  const char* name;
  std::function<RestPocket*()> make;
  double r, d;
};

std::vector<RestCase> FixedRestPockets() {
  return {
      {"L with an island the previous tool cannot pass",
       [] { return new RestPocket(pocketshapes::Walls(RestL()), {pocketshapes::ClockwiseSquare(6, 6, 13, 13)}); }, 2, 5},
      {"L with an island in the lower leg",
       [] { return new RestPocket(pocketshapes::Walls(RestL()), {pocketshapes::ClockwiseSquare(30, 6, 36, 12)}); }, 2, 5},
      {"islands met along a side",
       [] {
         return new RestPocket(pocketshapes::Rectangle(0, 0, 60, 40),
                               {pocketshapes::ClockwiseSquare(20, 10, 30, 20), pocketshapes::ClockwiseSquare(30, 14, 40, 24)});
       },
       1.5, 4},
      {"island at exactly the new tool's reach from the walls",
       [] { return new RestPocket(pocketshapes::Rectangle(0, 0, 60, 40), {pocketshapes::ClockwiseSquare(4, 4, 14, 14)}); }, 2, 5},
      {"round island touching the rest of a corner",
       [] { return new RestPocket(pocketshapes::Rectangle(0, 0, 60, 40), {pocketshapes::ClockwiseCircle(9, 9, 3)}); }, 1, 4},
      {"gear with fine teeth and an island",
       [] { return new RestPocket(pocketshapes::Gear(0, 0, 28, 30, 90), {pocketshapes::ClockwiseCircle(0, 0, 6)}); }, 0.5, 3},
  };
}

void JudgeRestPockets(const std::vector<RestCase>& pockets) {
  for (const int mode : {1, 2}) {
    for (const RestCase& c : pockets) {
      SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
      RestPocket* pocket = c.make();
      const pocketjudge::RestVerdict v = RestAndJudge(*pocket, mode, c.r, c.d);
      EXPECT_GT(v.restArea, 0.0);
      ExpectRestSound(v, c.r);
      delete pocket;
    }
  }
}

TEST(RestIslandJudge, FixedPocketsCoverTheRestAndKeepClear) { JudgeRestPockets(FixedRestPockets()); }

// Channels exactly the previous tool's diameter wide beside the island:
// there the previous tool's centres run out along a line and back, which
// grown as one loop with the rest of its centre region gave no envelope, so
// a corner's rest (4.5 of 17.9 mm2) was taken for cut in both modes. On
// three sides, and on all four, where the centre region is lines only.
TEST(RestIslandJudge, ChannelsOfExactlyThePreviousDiameter) {
  JudgeRestPockets(
      {{"island at exactly the previous tool's reach from three walls",
        [] { return new RestPocket(pocketshapes::Rectangle(0, 0, 60, 40), {pocketshapes::ClockwiseSquare(10, 10, 30, 30)}); },
        2, 5},
       {"island at exactly the previous tool's reach from all four walls",
        [] { return new RestPocket(pocketshapes::Rectangle(0, 0, 40, 40), {pocketshapes::ClockwiseSquare(10, 10, 30, 30)}); },
        2, 5},
       {"channels of exactly the previous diameter with a smaller new tool",
        [] { return new RestPocket(pocketshapes::Rectangle(0, 0, 50, 36), {pocketshapes::ClockwiseSquare(8, 8, 28, 28)}); },
        1, 4},
       {"round island at exactly the previous diameter from two walls",
        [] { return new RestPocket(pocketshapes::Rectangle(0, 0, 60, 40), {pocketshapes::ClockwiseCircle(15, 15, 5)}); },
        2, 5}});
}

// Square islands of random size whose left and bottom sides (and, in every
// other case, the top) lie exactly the previous tool's diameter from the
// walls, with tools of every size.
TEST(RestIslandJudge, GeneratedChannelsOfExactlyThePreviousDiameter) {
  std::mt19937 rng(4417);
  std::uniform_real_distribution<double> u(0, 1);
  const int cases = testsupport::JudgeCases(12);
  for (int i = 0; i < cases; ++i) {
    const double d = 2 + 3 * u(rng);
    const double r = d * (0.2 + 0.5 * u(rng));
    const double side = 4 + 16 * u(rng);
    const double width = 2 * d + side + 2 * r + 1 + 30 * u(rng);
    const double height = i % 2 == 0 ? 4 * d + side : 2 * d + side + 2 * r + 1 + 20 * u(rng);
    SCOPED_TRACE(testing::Message() << "case " << i << " r " << r << " d " << d << " side " << side);
    for (const int mode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode);
      RestPocket pocket(pocketshapes::Rectangle(0, 0, width, height),
                        {pocketshapes::ClockwiseSquare(2 * d, 2 * d, 2 * d + side, 2 * d + side)});
      ExpectRestSound(RestAndJudge(pocket, mode, r, d), r);
    }
  }
}

// Rectangles, L pockets and gears with a round and a square island at random
// places, often within the previous tool's diameter of a wall or of each
// other, so that rest material runs round them.
TEST(RestIslandJudge, GeneratedPocketsCoverTheRestAndKeepClear) {
  std::mt19937 rng(981);
  std::uniform_real_distribution<double> u(0, 1);
  const int cases = testsupport::JudgeCases(24);
  for (int i = 0; i < cases; ++i) {
    const double d = 3 + 2 * u(rng);
    const double r = d * (0.25 + 0.4 * u(rng));
    const int shape = i % 3;
    Trace_t* outline = shape == 0   ? pocketshapes::Rectangle(0, 0, 60, 40)
                       : shape == 1 ? pocketshapes::Walls(RestL())
                                    : pocketshapes::Gear(30, 30, 29, 30.5, 70);
    // The islands' room: the rectangle, the L's lower leg, the gear's
    // inscribed square.
    const double x0 = shape == 2 ? 10 : 0, x1 = shape == 2 ? 50 : 60;
    const double y0 = shape == 2 ? 10 : 0, y1 = shape == 1 ? 20 : shape == 2 ? 50 : 40;
    // A gap to the nearest wall between the new tool's and twice the
    // previous tool's diameter.
    const double gap = 2 * r + 0.2 + (2 * d - 2 * r) * u(rng);
    const double side = 3 + 5 * u(rng);
    const double sx = x0 + gap, sy = y0 + gap;
    std::vector<Trace_t*> islands{pocketshapes::ClockwiseSquare(sx, sy, sx + side, std::min(sy + side, y1 - 2 * r - 0.2))};
    const double rr = 1 + 2 * u(rng);
    const double cx = std::min(x1 - rr - 2 * r - 0.5, sx + side + rr + 2 * r + 0.2 + 2 * d * u(rng));
    const double cy = y0 + rr + 2 * r + 0.2 + (y1 - y0 - 2 * rr - 4 * r - 0.4) * u(rng);
    if (cx - rr > sx + side + 0.2) islands.push_back(pocketshapes::ClockwiseCircle(cx, cy, rr));
    SCOPED_TRACE(testing::Message() << "case " << i << " r " << r << " d " << d << " gap " << gap);
    for (const int mode : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode);
      std::vector<Trace_t*> copies;
      for (Trace_t* t : islands) {
        Trace_t* c = nullptr;
        ASSERT_EQ(TraceCopy(t, &c), ERR_OK);
        copies.push_back(c);
      }
      Trace_t* o = nullptr;
      ASSERT_EQ(TraceCopy(outline, &o), ERR_OK);
      RestPocket pocket(o, copies);
      ExpectRestSound(RestAndJudge(pocket, mode, r, d), r);
    }
    RingDestroy(&outline);
    for (Trace_t* t : islands) RingDestroy(&t);
  }
}

}  // namespace
