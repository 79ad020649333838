// Spiral finishing passes: the edge cases of the turns, the centre and the
// links, the refusals that keep a tiny stepover from filling memory, and a
// judge over generated regions: every kept piece inside the region (Clipper),
// clipped ends on its boundary, the spiral's radius monotone.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "buffers/LevelRecord.h"
#include "strategies/TASprial.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceNearest.h"

namespace {

using patternpasses::Pass;
using patternpasses::PassesOf;

// Passed as the tolerance wherever a test does not vary it, and the unit most checks are scaled
// by: the judge flattens outlines at a quarter of it and grows them by the whole of it.
constexpr double kSpTol = 0.01;

// Distance in XY only, so helix points at different heights still measure the same radius.
double RadiusAbout(const Vec3_t& c, const Vec3_t& p) { return std::hypot(p.x - c.x, p.y - c.y); }

// The region of the traces with its added holes freed at the end.
struct SpRegion : NestRegion {
  explicit SpRegion(const std::vector<Trace_t*>& boundaries) : NestRegion(boundaries) {}
  // Runs before the NestRegion part is destroyed, so the nest and its traces still exist while the
  // added holes are taken out.
  ~SpRegion() { patternpasses::FreeAddedHoles(nest, traces.l); }
};

// The arguments of one spiral, defaulting to an inward one about the origin with stepover 1. The
// centre is both input and output: the call may write the centre it used back into it.
struct SpiralRun {
  int32_t inward = 1;
  int32_t cutDirection = 0;
  int32_t useGiven = 1;
  Vec3_t centre{0, 0, 0};
  // Borrowed, so the integer must outlive the run. Null lets the stepover decide the number of
  // turns; a value overrides the stepover, as the four-turn test shows.
  const int32_t* turns = nullptr;
  double stepover = 1;
  double centreCircle = 0;
  int32_t boundary = 0;
};

// Takes the run by non-const reference because tests read the centre written back after the call.
ErrorKind RunSpiral(SpRegion& region, SpiralRun& r) {
  return TaSprialPattern(kSpTol, 0.0, r.centreCircle, &r.centre, r.useGiven, r.inward, r.cutDirection, r.boundary,
                         r.turns, r.stepover, region.nest);
}

// The cut passes' vertices in order.
PointRun CutPoints(const std::vector<Pass>& passes) {
  // Links are left out and the cut passes are joined end to end. Where one turn begins on the last
  // point of the turn before, that point appears twice, so the radius difference between
  // neighbours can be exactly 0.
  PointRun out;
  for (const Pass& p : passes)
    if (p.code == PATH_SEG_CUT) out.insert(out.end(), p.points.begin(), p.points.end());
  return out;
}

// A radius no larger than the tolerance gets the minimum of 21 points, which also keeps the
// square-root formula away from a division by zero.
TEST(TaSprial, TurnPointsFollowTheRadius) {
  EXPECT_EQ(TaSprialTurnPoints(kSpTol, 0.0), 21);
  EXPECT_EQ(TaSprialTurnPoints(kSpTol, kSpTol), 21);
  // a = 2 sqrt(40 t) / 40 at radius 40: floor(2 pi / a) + 1.
  const double a = 2.0 * std::sqrt(40.0 * kSpTol) / 40.0;
  // With these numbers a is about 0.0316, 2 pi / a about 198.7, and the count 199.
  EXPECT_EQ(TaSprialTurnPoints(kSpTol, 40.0), static_cast<int32_t>(std::floor(kTwoPi / a)) + 1);
}

// Four turns over radius 40 make 10 a turn although the run still carries its default stepover of
// 1, so the turn count has to win.
TEST(TaSprial, CircleOfRadiusFortyInFourTurns) {
  const int32_t four = 4;
  for (int32_t inward : {1, 0}) {
    SCOPED_TRACE(inward);
    SpRegion region({TwoArcCircleTrace(0, 0, 40, 0)});
    SpiralRun r;
    r.inward = inward;
    r.turns = &four;
    ASSERT_EQ(RunSpiral(region, r), ERR_OK);
    const PointRun pts = CutPoints(PassesOf(region.nest->traceLists));
    ASSERT_GT(pts.size(), 100u);
    if (inward != 0) {
      // Starts on the circle at angle 0, ends 10 / m from the centre.
      EXPECT_NEAR(pts.front().x, 40, 1e-9);
      EXPECT_NEAR(pts.front().y, 0, 1e-9);
      // The point count of a turn comes from the radius it starts at. The last inward turn starts
      // at 10 and has 100 points, each 0.1 nearer the centre, so it stops 0.1 short of the centre.
      EXPECT_NEAR(RadiusAbout(r.centre, pts.back()), 10.0 / TaSprialTurnPoints(kSpTol, 10.0), 1e-9);
    } else {
      EXPECT_NEAR(RadiusAbout(r.centre, pts.front()), 0, 1e-12);
      // Outward, the last turn starts at 30 and gets 173 points, so it stops 10 / 173, about
      // 0.058, inside the circle.
      const int32_t m = TaSprialTurnPoints(kSpTol, 30.0);
      EXPECT_NEAR(RadiusAbout(r.centre, pts.back()), 40.0 - 10.0 / m, 1e-9);
    }
    // The turns join into one continuous spiral whose radius only shrinks
    // (grows) and steps 10 a turn.
    for (size_t k = 1; k < pts.size(); ++k) {
      // The small allowance covers rounding and the zero step at a point shared by two turns.
      const double d = RadiusAbout(r.centre, pts[k]) - RadiusAbout(r.centre, pts[k - 1]);
      if (inward != 0) {
        EXPECT_LE(d, 1e-9) << k;
      } else {
        EXPECT_GE(d, -1e-9) << k;
      }
    }
    EXPECT_EQ(r.centre.z, 0.0);
  }
}

// Each row pairs a region and a run with its own check. The shapes are functions rather than ready
// traces, so a region's traces are created only when its row runs and go straight to the SpRegion
// that holds them.
TEST(TaSprial, EdgeCases) {
  // The rows keep pointers to these two, so they must live as long as the table.
  const int32_t zero = 0, one = 1;
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas given here and for the check cannot capture
    // anything; whatever a check needs comes through its parameters.
    std::vector<Trace_t*> (*shape)();
    SpiralRun run;
    void (*check)(SpRegion&, const SpiralRun&, const std::vector<Pass>&);
  };
  const Case cases[] = {
      {"a turn count of 0 is one turn of stepover R",
       [] { return std::vector<Trace_t*>{TwoArcCircleTrace(0, 0, 20, 0)}; },
       [&] { SpiralRun r; r.turns = &zero; return r; }(),
       [](SpRegion&, const SpiralRun& r, const std::vector<Pass>& passes) {
         // One turn from radius 20 has 141 points and falls 20 / 141 at each, ending about 0.142
         // from the centre.
         const PointRun pts = CutPoints(passes);
         ASSERT_FALSE(pts.empty());
         EXPECT_EQ(static_cast<int32_t>(pts.size()), TaSprialTurnPoints(kSpTol, 20));
         EXPECT_NEAR(RadiusAbout(r.centre, pts.back()), 20.0 / TaSprialTurnPoints(kSpTol, 20), 1e-9);
       }},
      {"an outward spiral starts with 21 points at the centre",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-50, -50, 50, 50)}; },
       [] { SpiralRun r; r.inward = 0; r.stepover = 5; return r; }(),
       [](SpRegion&, const SpiralRun&, const std::vector<Pass>& passes) {
         ASSERT_FALSE(passes.empty());
         // The first turn starts at radius 0, where the point count is at its minimum.
         EXPECT_EQ(passes.front().points.size(), 21u);
         EXPECT_EQ(passes.front().code, PATH_SEG_CUT);
         // Each later whole turn starts with the previous turn's last point.
         ASSERT_GT(passes.size(), 2u);
         // Compared exactly, not within a tolerance: the generated-region test recognises a
         // continued spiral by the same exact equality.
         EXPECT_EQ(passes[1].points.front().x, passes[0].points.back().x);
         EXPECT_EQ(passes[1].points.front().y, passes[0].points.back().y);
       }},
      {"a centre outside keeps a spiral of radius n x stepover, only inside pieces",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(0, 0, 10, 10)}; },
       [] { SpiralRun r; r.centre = {-20, 5, 0}; r.stepover = 2; return r; }(),
       [](SpRegion& region, const SpiralRun&, const std::vector<Pass>& passes) {
         // From (-20, 5) the square covers distances from 20 to about 30.4. No full turn can lie
         // inside it, so the passes are clipped pieces.
         ASSERT_FALSE(passes.empty());
         for (const Pass& p : passes)
           for (const Vec3_t& v : p.points) {
             EXPECT_GE(v.x, -1e-9);
             EXPECT_LE(v.x, 10 + 1e-9);
             EXPECT_GE(v.y, -1e-9);
             EXPECT_LE(v.y, 10 + 1e-9);
           }
         // The centre circle is 0 here, so no hole may have been added to the region.
         EXPECT_EQ(region.nest->children, nullptr);
       }},
      {"turns inside a hole give no pass",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-30, -30, 30, 30), pocketshapes::ClockwiseCircle(0, 0, 8)}; },
       [] { SpiralRun r; r.inward = 0; r.stepover = 2; return r; }(),
       [](SpRegion&, const SpiralRun& r, const std::vector<Pass>& passes) {
         const PointRun pts = CutPoints(passes);
         // Without this guard the loop below would also succeed on an empty result. The first four
         // turns, out to radius 8, lie in the hole and must vanish.
         ASSERT_FALSE(pts.empty());
         for (const Vec3_t& p : pts) EXPECT_GE(RadiusAbout(r.centre, p), 8 - kSpTol);
       }},
      {"a centre circle of 0.002 adds no hole",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-10, -10, 10, 10)}; },
       [] { SpiralRun r; r.centreCircle = 0.002; r.stepover = 1; return r; }(),
       [](SpRegion& region, const SpiralRun&, const std::vector<Pass>&) { EXPECT_EQ(region.nest->children, nullptr); }},
      {"a centre circle of 3 adds a hole the spiral keeps out of",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-10, -10, 10, 10)}; },
       [] { SpiralRun r; r.centreCircle = 3; r.stepover = 1; return r; }(),
       [](SpRegion& region, const SpiralRun& r, const std::vector<Pass>& passes) {
         ASSERT_NE(region.nest->children, nullptr);
         // Siblings form a closed ring, so a node that is its own next is the only hole.
         EXPECT_EQ(TraceNestNext(region.nest->children), region.nest->children);
         for (const Vec3_t& p : CutPoints(passes)) EXPECT_GE(RadiusAbout(r.centre, p), 3 - kSpTol);
       }},
      {"a whole turn inside the region is one pass starting at the last point",
       [] { return std::vector<Trace_t*>{TwoArcCircleTrace(0, 0, 10, 0)}; },
       [&] { SpiralRun r; r.turns = &one; r.inward = 0; return r; }(),
       [](SpRegion&, const SpiralRun&, const std::vector<Pass>& passes) {
         // A single turn out from the centre stays within the circle of radius 10, so clipping has
         // nothing to split.
         ASSERT_EQ(passes.size(), 1u);
         EXPECT_EQ(passes[0].code, PATH_SEG_CUT);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpRegion region(c.shape());
    SpiralRun run = c.run;
    ASSERT_EQ(RunSpiral(region, run), ERR_OK);
    c.check(region, run, PassesOf(region.nest->traceLists));
  }
}

// The boundary trace of the region on which the point lies (within 1e-6),
// -1 on none.
int BoundaryOf(const NestRegion& region, const Vec3_t& p) {
  // The index follows the order of Boundaries(), and the first match wins if a point lies on two
  // traces. Results are comparable between calls on the same region.
  const std::vector<Trace_t*> b = region.Boundaries();
  for (size_t k = 0; k < b.size(); ++k) {
    // Starts far away, so a trace counts only when the call reports a near distance.
    double d = kTraceFarDistance;
    TraceNearestPointXY(&p, b[k], nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d < 1e-6) return static_cast<int>(k);
  }
  return -1;
}

// Seen from the origin, the hole covers distances from 5 to about 15.8 and the outer wall from 20
// to about 36, so some turns are cut by the hole and later or earlier ones by the wall.
TEST(TaSprial, LinksRunAlongOneBoundary) {
  // An off-centre square hole: the turns leave through the hole and come
  // back through it (linked along it) or leave and come back through the
  // outer wall (linked along that).
  SpRegion region({pocketshapes::Rectangle(-30, -20, 30, 20), pocketshapes::ClockwiseSquare(5, -5, 15, 5)});
  SpiralRun r;
  r.stepover = 1.5;
  ASSERT_EQ(RunSpiral(region, r), ERR_OK);
  const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
  int links = 0, unlinked = 0;
  for (size_t k = 0; k < passes.size(); ++k) {
    if (passes[k].code == PATH_SEG_TRANSITION) {
      ++links;
      // The first vertex fixes the boundary; the rest of the link must stay on that same one and
      // not jump across the region.
      const int on = BoundaryOf(region, passes[k].points.front());
      ASSERT_GE(on, 0);
      for (const Vec3_t& v : passes[k].points) EXPECT_EQ(BoundaryOf(region, v), on);
      continue;
    }
    // Reached only for a pass that is not a link, so a cut following it directly means no link was
    // made between the two.
    if (k + 1 < passes.size() && passes[k + 1].code == PATH_SEG_CUT) {
      // An end in the interior gives -1. The test for non-negative values keeps two interior ends
      // from counting as ends on one boundary.
      const int a = BoundaryOf(region, passes[k].points.back());
      const int b = BoundaryOf(region, passes[k + 1].points.front());
      // Two pieces one after the other without a link: continuing one
      // spiral, or ends on different boundaries.
      if (a >= 0 && b >= 0 && a == b) ++unlinked;
    }
  }
  // Proves that the link checks in the loop really ran.
  EXPECT_GT(links, 0);
  EXPECT_EQ(unlinked, 0) << "ends on one boundary are linked along it";
}

TEST(TaSprial, RegionsInsideHolesGetTheirOwnSpiralAfterTheirParent) {
  SpRegion region({pocketshapes::Rectangle(-40, -40, 40, 40), pocketshapes::ClockwiseSquare(-20, -20, 20, 20),
                   pocketshapes::Rectangle(-10, -10, 10, 10)});
  ASSERT_NE(region.nest->children, nullptr);
  // The levels alternate: the outer wall, its hole, then the region inside that hole, which
  // carries its own passes.
  TraceNestNode_t* inner = region.nest->children->children;
  ASSERT_NE(inner, nullptr);
  SpiralRun r;
  // Each region's centre is computed, and the given one is not used.
  r.useGiven = 0;
  r.stepover = 2;
  ASSERT_EQ(RunSpiral(region, r), ERR_OK);
  ASSERT_NE(region.nest->traceLists, nullptr);
  ASSERT_NE(inner->traceLists, nullptr);
  // The centre written back is the last region's: the inner square's.
  EXPECT_NEAR(r.centre.x, 0, 1e-3);
  EXPECT_NEAR(r.centre.y, 0, 1e-3);
  for (const Vec3_t& p : CutPoints(PassesOf(inner->traceLists))) {
    EXPECT_LE(std::fabs(p.x), 10 + 1e-9);
    EXPECT_LE(std::fabs(p.y), 10 + 1e-9);
  }
  // A point is clear of the square hole as soon as one coordinate reaches 20; asking for both
  // would reject a valid point such as (25, 0).
  for (const Vec3_t& p : CutPoints(PassesOf(region.nest->traceLists)))
    EXPECT_TRUE(std::fabs(p.x) >= 20 - 1e-9 || std::fabs(p.y) >= 20 - 1e-9) << p.x << " " << p.y;
}

TEST(TaSprial, BoundaryPassesFollowTheSpiral) {
  SpRegion region({pocketshapes::Rectangle(-10, -10, 10, 10), pocketshapes::ClockwiseSquare(2, 2, 5, 5)});
  SpiralRun r;
  r.stepover = 1;
  r.boundary = 1;
  ASSERT_EQ(RunSpiral(region, r), ERR_OK);
  // The spiral's group with the outer wall, and the hole's group.
  EXPECT_EQ(patternpasses::GroupCount(region.nest->traceLists), 2);
  const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
  ASSERT_FALSE(passes.empty());
  // Groups count from 0, so the hole's pass is in the second group and comes last. Its trace was
  // given second to the region, hence index 1 below.
  EXPECT_EQ(passes.back().group, 1);
  for (const Vec3_t& v : passes.back().points) EXPECT_EQ(BoundaryOf(region, v), 1);
}

// The smallest stepovers would ask for enormous output: 1e-9 out to the far corner at 141 is about
// 1.4e11 turns of at least 21 points each. A refusal must also leave the region without passes.
TEST(TaSprial, RefusesWhatWouldHangOrDivideByZero) {
  struct Case {
    const char* name;
    double tolerance, stepover;
    bool region, boundary;
    ErrorKind want;
  };
  const Case cases[] = {
      {"stepover 1e-9 on radius 100", kSpTol, 1e-9, true, true, ERR_BAD_ARG},
      {"stepover 1e-14", kSpTol, 1e-14, true, true, ERR_BAD_ARG},
      {"stepover NaN", kSpTol, std::nan(""), true, true, ERR_BAD_ARG},
      {"stepover 0", kSpTol, 0, true, true, ERR_BAD_ARG},
      {"tolerance 0", 0, 1, true, true, ERR_BAD_ARG},
      {"no region", kSpTol, 1, false, true, ERR_BAD_ARG},
      {"region without outer trace", kSpTol, 1, true, false, ERR_EMPTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpRegion region({pocketshapes::Rectangle(-100, -100, 100, 100)});
    Trace_t* keep = region.nest->boundary;
    // Detached only for the call. The checks up to the restoring line are EXPECTs, which do not
    // return early, so the boundary is back in place before the region is destroyed.
    if (!c.boundary) region.nest->boundary = nullptr;
    Vec3_t centre{0, 0, 0};
    EXPECT_EQ(TaSprialPattern(c.tolerance, 0, 0, &centre, 1, 1, 0, 0, nullptr, c.stepover,
                              c.region ? region.nest : nullptr),
              c.want);
    EXPECT_EQ(region.nest->traceLists, nullptr);
    region.nest->boundary = keep;
  }
  // A turn count whose points pass the cap.
  SpRegion region({pocketshapes::Rectangle(-100, -100, 100, 100)});
  Vec3_t centre{0, 0, 0};
  // Even at the minimum of 21 points a turn this would be 42 million points.
  const int32_t many = 2000000;
  EXPECT_EQ(TaSprialPattern(kSpTol, 0, 0, &centre, 1, 1, 0, 0, &many, 1, region.nest), ERR_BAD_ARG);
  EXPECT_EQ(TaSprialPatternRegion(kSpTol, 0, 0, nullptr, 1, 1, 0, 0, nullptr, 1, region.nest), ERR_BAD_ARG);
}

// The two ring builders called directly, without clipping to the region.
TEST(TaSprial, BareRings) {
  SpRegion region({pocketshapes::Rectangle(-10, -10, 10, 10)});
  const Vec3_t c{1, 2, 3};
  Trace_t* helix = nullptr;
  ASSERT_EQ(TaSprialHelixRing(kSpTol, 3, 2.0, 5.0, &c, 1, region.nest, &helix), ERR_OK);
  const PointRun h = TracePoints(helix);
  const int32_t m = TaSprialTurnPoints(kSpTol, 5.0);
  // Radius 5 gives 71 points a turn, so three turns make 213. There is no closing point: the
  // height climbs from 3 by 2 a turn and the last point is at about 8.97, one step short of 9.
  ASSERT_EQ(static_cast<int32_t>(h.size()), 3 * m);
  for (size_t k = 0; k < h.size(); ++k) {
    EXPECT_NEAR(RadiusAbout(c, h[k]), 5.0, 1e-9);
    EXPECT_NEAR(h[k].z, 3.0 + 2.0 * k / m, 1e-9);
  }
  // Counter-clockwise: the second point above the first.
  EXPECT_GT(h[1].y, h[0].y);
  RingDestroy(&helix);
  Trace_t* ring = nullptr;
  // The height is the separate argument 0.5, not the centre's z of 3, which the loop over the
  // points confirms below.
  ASSERT_EQ(TaSprialSpiralRing(kSpTol, 2, 6.0, 2.0, &c, 0.5, 0, region.nest, &ring), ERR_OK);
  const PointRun s = TracePoints(ring);
  ASSERT_GT(s.size(), 2u);
  EXPECT_NEAR(RadiusAbout(c, s.front()), 6.0, 1e-9);
  // Strictly smaller, since a bare ring does not repeat a point where one turn meets the next.
  for (size_t k = 1; k < s.size(); ++k) EXPECT_LT(RadiusAbout(c, s[k]), RadiusAbout(c, s[k - 1]));
  // Direction 0 turns clockwise, so the second point lies below the first.
  EXPECT_LT(s[1].y, s[0].y);
  for (const Vec3_t& p : s) EXPECT_EQ(p.z, 0.5);
  RingDestroy(&ring);
  // A zeroed node has no outer trace, and that alone is refused even though the other arguments
  // are valid.
  TraceNestNode_t empty{};
  EXPECT_EQ(TaSprialHelixRing(kSpTol, 1, 1, 1, &c, 1, &empty, &helix), ERR_EMPTY);
}

// Generated regions: random stars with arcs and star islands, spirals in
// and out about the computed centre. Every cut vertex and segment middle
// inside the region grown by the tolerance; every piece end that does not
// continue the spiral lies on the boundary; the radius monotone.
TEST(TaSprial, GeneratedRegionsKeepOnlyInsidePieces) {
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 rng(2101);
  const int cases = testsupport::JudgeCases(24);
  for (int round = 0; round < cases; ++round) {
    SCOPED_TRACE(round);
    RandomStarShape shape;
    shape.minCorners = 5;
    std::vector<Trace_t*> traces{RandomStarTrace(rng, shape)};
    std::uniform_int_distribution<int> islands(0, 2);
    const int count = islands(rng);
    for (int i = 0; i < count; ++i) {
      // At most two islands, at 0 and 120 degrees on a circle of radius 2.5, so their centres are
      // about 4.33 apart.
      const double a = kTwoPi * i / 3;
      traces.push_back(RandomStarIsland(rng, 2.5 * std::cos(a), 2.5 * std::sin(a), 1.0, 0));
      // Holes must run opposite to the outer wall, as the clockwise holes of the other tests do.
      RingReverse(traces.back());
    }
    SpRegion region(traces);
    SpiralRun r;
    r.useGiven = 0;
    // With the next line this goes through all four pairs of inward and cut direction every four
    // rounds.
    r.inward = round % 2;
    r.cutDirection = (round / 2) % 2;
    r.stepover = 0.7;
    ASSERT_EQ(RunSpiral(region, r), ERR_OK);
    // Flattened at a quarter of the tolerance, so the judge's own chord error stays small against
    // the tolerance being judged.
    const ClipperLib::Paths outline = pocketjudge::RegionPaths(region.nest, kSpTol / 4);
    const ClipperLib::Paths grown = pocketjudge::Offset(outline, kSpTol, kSpTol / 4);
    const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
    ASSERT_FALSE(passes.empty());
    // Points into passes, which is not changed afterwards, so the pointers stay valid.
    std::vector<const Pass*> cuts;
    for (const Pass& p : passes) {
      for (size_t k = 0; k < p.flat.size(); ++k) {
        const Vec3_t& a = p.flat[k];
        EXPECT_TRUE(pocketjudge::InsidePaths(grown, a.x, a.y)) << a.x << " " << a.y;
        // Two vertices can be inside while the segment between them crosses a notch or an island;
        // testing the middle catches such cases.
        if (k + 1 < p.flat.size()) {
          const Vec3_t& b = p.flat[k + 1];
          EXPECT_TRUE(pocketjudge::InsidePaths(grown, (a.x + b.x) / 2, (a.y + b.y) / 2));
        }
      }
      if (p.code == PATH_SEG_CUT) cuts.push_back(&p);
    }
    for (size_t k = 0; k < cuts.size(); ++k) {
      const Vec3_t& end = cuts[k]->points.back();
      const bool continues = k + 1 < cuts.size() && cuts[k + 1]->points.front().x == end.x &&
                             cuts[k + 1]->points.front().y == end.y;
      // The end of the last cut is exempt because the spiral itself may finish in the interior;
      // the start of the first cut is exempt below for the same reason.
      if (!continues && k + 1 < cuts.size()) {
        EXPECT_LT(pocketjudge::DistanceToPaths(outline, end.x, end.y), kSpTol) << k;
      }
      const Vec3_t& start = cuts[k]->points.front();
      const bool continued = k > 0 && cuts[k - 1]->points.back().x == start.x &&
                             cuts[k - 1]->points.back().y == start.y;
      if (!continued && k > 0) {
        EXPECT_LT(pocketjudge::DistanceToPaths(outline, start.x, start.y), kSpTol) << k;
      }
    }
    // The centre is the computed one written back by the call. The islands hold no regions of
    // their own, so it belongs to this region.
    const PointRun pts = CutPoints(passes);
    for (size_t k = 1; k < pts.size(); ++k) {
      const double d = RadiusAbout(r.centre, pts[k]) - RadiusAbout(r.centre, pts[k - 1]);
      if (r.inward != 0) {
        EXPECT_LE(d, kSpTol) << k;
      } else {
        EXPECT_GE(d, -kSpTol) << k;
      }
    }
  }
}

}  // namespace

namespace {

// A region of a thousand small square holes on a grid, with a centre far
// outside it: the spiral and the rays finish, keep to the region and leak
// nothing.
TEST(TaSprial, AThousandHolesAndAFarCentre) {
  std::vector<Trace_t*> traces{pocketshapes::Rectangle(0, 0, 100, 100)};
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 25; ++j) {
      // The holes run from 1.5 to 99.5 in x and to 98 in y, so they stay clear of the outer wall
      // and of each other.
      const double x = 1.5 + 2.5 * i, y = 1.5 + 4.0 * j;
      traces.push_back(pocketshapes::ClockwiseSquare(x, y, x + 0.5, y + 0.5));
    }
  SpRegion region(traces);
  SpiralRun r;
  // The region covers distances from 500 to about 602 from here, so with a stepover of 40 only two
  // or three turns cross it, each as a shallow arc through many holes.
  r.centre = {-500, 50, 0};
  r.stepover = 40;
  ASSERT_EQ(RunSpiral(region, r), ERR_OK);
  const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
  ASSERT_FALSE(passes.empty());
  for (const Pass& p : passes)
    for (const Vec3_t& v : p.flat) {
      EXPECT_GE(v.x, -1e-9);
      EXPECT_LE(v.x, 100 + 1e-9);
    }
}

}  // namespace
