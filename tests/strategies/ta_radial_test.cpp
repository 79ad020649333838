// Radial finishing passes: the ray counts of the angular step, the centre
// outside or in a hole, the small centre hole, the refusals, and a judge:
// the ray pieces of generated regions equal Clipper's open-path clipping of
// the same rays against the same region.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "regions/VCut.h"
#include "strategies/TARadial.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"

namespace {

using patternpasses::Pass;
using patternpasses::PassesOf;

struct RaRegion : NestRegion {
  explicit RaRegion(const std::vector<Trace_t*>& boundaries) : NestRegion(boundaries) {}
  ~RaRegion() { patternpasses::FreeAddedHoles(nest, traces.l); }
};

double RaChord() {
  double chord = 0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  return chord;
}

TEST(TaRadial, RayCountsOfTheAngularStep) {
  struct Case {
    double step;
    int rays;
  };
  const Case cases[] = {{kPi / 2, 5}, {kTwoPi, 2}, {kPi / 2 + 1e-3, 4}, {kPi, 3}, {0.1, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    OwnedTraceList rays;
    const Vec3_t centre{1, 2, 0};
    ASSERT_EQ(TaRadialMakeRays(4, &centre, 10, c.step, 1, &rays.l), ERR_OK);
    const std::vector<PointRun> got = ListPoints(rays.l);
    ASSERT_EQ(static_cast<int>(got.size()), c.rays);
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k].size(), 2u);
      EXPECT_EQ(got[k][0].x, 1);
      EXPECT_EQ(got[k][0].y, 2);
      const double a = kTwoPi * k / c.rays;
      EXPECT_NEAR(got[k][1].x, 1 + 11 * std::cos(a), 1e-12);
      EXPECT_NEAR(got[k][1].y, 2 + 11 * std::sin(a), 1e-12);
      EXPECT_EQ(got[k][1].z, 4);
    }
  }
  OwnedTraceList inward;
  const Vec3_t centre{0, 0, 0};
  ASSERT_EQ(TaRadialMakeRays(0, &centre, 1, kPi, 0, &inward.l), ERR_OK);
  EXPECT_EQ(ListPoints(inward.l)[0][1].x, 0);
  EXPECT_EQ(TaRadialMakeRays(0, &centre, 1, 0, 0, &inward.l), ERR_BAD_ARG);
  EXPECT_EQ(TaRadialMakeRays(0, &centre, 1, std::nan(""), 0, &inward.l), ERR_BAD_ARG);
  EXPECT_EQ(TaRadialMakeRays(0, &centre, 1, 1e-12, 0, &inward.l), ERR_BAD_ARG);
}

struct RadialRun {
  Vec3_t centre{0, 0, 0};
  int32_t useGiven = 1, oneWay = 1, outward = 1, cutDirection = 0, boundary = 0;
  double step = 0.3;
  double centreCircle = 0;
};

ErrorKind RunRadial(RaRegion& region, RadialRun& r) {
  return TaRadialPattern(0, r.centreCircle, &r.centre, r.useGiven, r.oneWay, r.outward, r.cutDirection, r.boundary,
                         &r.step, nullptr, region.nest);
}

// The smallest distance of a cut vertex from the centre.
double NearestCutToCentre(const std::vector<Pass>& passes, const Vec3_t& c) {
  double best = HUGE_VAL;
  for (const Pass& p : passes)
    if (p.code == PATH_SEG_CUT) {
      for (const Vec3_t& v : p.points) best = std::min(best, std::hypot(v.x - c.x, v.y - c.y));
    }
  return best;
}

TEST(TaRadial, CentreHoleOnlyWhenTheCentreIsInside) {
  const double chord = RaChord();
  struct Case {
    const char* name;
    std::vector<Trace_t*> (*shape)();
    Vec3_t centre;
    double nearest;  // of the cut vertices from the centre, at least
    double nearestAtMost;
  };
  const Case cases[] = {
      // The hole is an octagon on the circle of 2 chords.
      {"centre inside: pieces start on the small hole",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-10, -10, 10, 10)}; }, {0, 0, 0},
       2 * chord * std::cos(M_PI / 8) * (1 - 1e-3), 2 * chord * 1.001},
      {"centre outside: no small hole, pieces only inside",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(0, 0, 10, 10)}; }, {-5, 5, 0}, 5 - 1e-9, 5 + 1e-9},
      {"centre in a hole: no small hole",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-10, -10, 10, 10), pocketshapes::ClockwiseCircle(0, 0, 3)}; },
       {0, 0, 0}, 3 - 1e-6, 3 + 1e-6},
      // Nearer the boundary or a hole than 4 chords: the centre moves away
      // and the hole keeps its size.
      {"centre by the outer's edge: moved in",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-10, -10, 10, 10)}; }, {10 - 0.5 * chord, 0.1, 0},
       2 * chord * std::cos(M_PI / 8) * (1 - 1e-3), 2 * chord * 1.001},
      {"centre by a hole's edge: moved out",
       [] { return std::vector<Trace_t*>{pocketshapes::Rectangle(-10, -10, 10, 10), pocketshapes::ClockwiseSquare(0, -3, 6, 3)}; },
       {-0.5 * chord, 0.1, 0}, 2 * chord * std::cos(M_PI / 8) * (1 - 1e-3), 2 * chord * 1.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RaRegion region(c.shape());
    RadialRun r;
    r.centre = c.centre;
    ASSERT_EQ(RunRadial(region, r), ERR_OK);
    const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
    ASSERT_FALSE(passes.empty());
    const double nearest = NearestCutToCentre(passes, r.centre);
    EXPECT_GE(nearest, c.nearest);
    EXPECT_LE(nearest, c.nearestAtMost);
    // One way: every group one piece.
    for (const Pass& p : passes) EXPECT_EQ(p.code, PATH_SEG_CUT);
    EXPECT_EQ(static_cast<int>(passes.size()), patternpasses::GroupCount(region.nest->traceLists));
  }
}

// Zig-zag links walk round the centre's hole: a centre a fraction of a
// chord from a hole's edge moves out to 4 chords from it, and the links
// stay out of the hole.
TEST(TaRadial, LinksRoundTheCentreStayOutOfAHoleBesideIt) {
  const double chord = RaChord();
  for (const double room : {0.1, 0.5, 1.0, 3.0, 5.0}) {
    SCOPED_TRACE(room);
    RaRegion region({pocketshapes::Rectangle(-10, -10, 10, 10), pocketshapes::ClockwiseSquare(0, -3, 6, 3)});
    RadialRun r;
    r.centre = {-room * chord, 0.1, 0};
    r.oneWay = 0;
    ASSERT_EQ(RunRadial(region, r), ERR_OK);
    EXPECT_NEAR(r.centre.x, -std::max(room, 4.0) * chord, 1e-9);
    EXPECT_NEAR(r.centre.y, 0.1, 1e-12);
    const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
    ASSERT_FALSE(passes.empty());
    double deepest = -HUGE_VAL;  // how far a vertex lies inside the hole
    for (const Pass& p : passes)
      for (const Vec3_t& v : p.points) deepest = std::max(deepest, std::min({v.x, 6 - v.x, 3 - std::fabs(v.y)}));
    EXPECT_LE(deepest, 1e-9);
  }
}

TEST(TaRadial, BoundaryPassesEndWithTheSmallCentreCircle) {
  const double chord = RaChord();
  RaRegion region({pocketshapes::Rectangle(-10, -10, 10, 10)});
  RadialRun r;
  r.boundary = 1;
  r.oneWay = 0;
  ASSERT_EQ(RunRadial(region, r), ERR_OK);
  const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
  ASSERT_FALSE(passes.empty());
  const Pass& last = passes.back();
  EXPECT_EQ(last.group, patternpasses::GroupCount(region.nest->traceLists) - 1);
  for (const Vec3_t& v : last.points) EXPECT_NEAR(std::hypot(v.x, v.y), 2 * chord, 1e-9);
  // Zig-zag: the links run along the boundary.
  int links = 0;
  for (const Pass& p : passes) links += p.code == PATH_SEG_TRANSITION_REGION;
  EXPECT_GT(links, 0);
  // The small hole was the region's own for the clipping: freed, not added.
  EXPECT_EQ(region.nest->children, nullptr);
}

TEST(TaRadial, CentreCircleAndReversedSweep) {
  RaRegion region({pocketshapes::Rectangle(-10, -10, 10, 10)});
  RadialRun r;
  r.centreCircle = 2;
  r.cutDirection = 1;
  ASSERT_EQ(RunRadial(region, r), ERR_OK);
  ASSERT_NE(region.nest->children, nullptr);
  const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
  ASSERT_GT(passes.size(), 2u);
  EXPECT_GE(NearestCutToCentre(passes, r.centre), 2 - 1e-6);
  // Clockwise sweep: the second ray turns clockwise from the first.
  const Vec3_t a = passes[0].points.back(), b = passes[1].points.back();
  EXPECT_LT(std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y), 0);
}

TEST(TaRadial, NullAndDegenerateInput) {
  Vec3_t centre{0, 0, 0};
  const double step = 0.5;
  EXPECT_EQ(TaRadialPattern(0, 0, &centre, 1, 1, 1, 0, 0, &step, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(TaRadialPatternRegion(0, 0, &centre, 1, 1, 1, 0, 0, &step, nullptr, nullptr), ERR_OK);
  RaRegion region({pocketshapes::Rectangle(-1, -1, 1, 1)});
  EXPECT_EQ(TaRadialPattern(0, 0, &centre, 1, 1, 1, 0, 0, nullptr, nullptr, region.nest), ERR_BAD_ARG);
  const double zero = 0;
  EXPECT_EQ(TaRadialPattern(0, 0, &centre, 1, 1, 1, 0, 0, nullptr, &zero, region.nest), ERR_BAD_ARG);
  // The stepover gives the step: 0.5 over radius sqrt 2.
  const double stepover = 0.5;
  ASSERT_EQ(TaRadialPattern(0, 0, &centre, 1, 1, 1, 0, 0, nullptr, &stepover, region.nest), ERR_OK);
  EXPECT_EQ(static_cast<int>(PassesOf(region.nest->traceLists).size()),
            static_cast<int>(std::floor(kTwoPi / (0.5 / std::sqrt(2.0)))) + 1);
  // A region of no radius about its centre.
  RaRegion point({PolylineTrace({{0, 0, 0}, {0, 0, 0}})});
  EXPECT_EQ(TaRadialPattern(0, 0, &centre, 1, 1, 1, 0, 0, &step, nullptr, point.nest), ERR_BAD_ARG);
  Trace_t* keep = region.nest->boundary;
  region.nest->boundary = nullptr;
  EXPECT_EQ(TaRadialPattern(0, 0, &centre, 1, 1, 1, 0, 0, &step, nullptr, region.nest), ERR_EMPTY);
  region.nest->boundary = keep;
}

// Generated regions (stars of straight edges with square islands): the
// cut pieces of one-way rays equal Clipper's clipping of the same rays.
TEST(TaRadial, RayPiecesEqualClipperClipping) {
  const double chord = RaChord();
  std::mt19937 rng(2202);
  const int cases = testsupport::JudgeCases(24);
  for (int round = 0; round < cases; ++round) {
    SCOPED_TRACE(round);
    RandomStarShape shape;
    shape.minCorners = 5;
    shape.arcChance = 0;
    std::vector<Trace_t*> traces{RandomStarTrace(rng, shape)};
    std::uniform_real_distribution<double> place(-2.5, 2.5);
    const double ix = place(rng);
    const double iy = place(rng);
    const bool island = round % 3 != 0;
    if (island) traces.push_back(pocketshapes::ClockwiseSquare(ix - 0.8, iy - 0.8, ix + 0.8, iy + 0.8));
    RaRegion region(traces);
    RadialRun r;
    r.centre = {place(rng), place(rng), 0};
    r.step = 0.2 + 0.01 * round;
    r.outward = round % 2;
    ASSERT_EQ(RunRadial(region, r), ERR_OK);
    // The reference: the same rays, and the small hole when the centre is
    // strictly inside the region and off the island.
    OwnedTraceList rays;
    double radius = 0;
    for (const Vec3_t& p : TracePoints(region.nest->boundary))
      radius = std::max(radius, std::hypot(p.x - r.centre.x, p.y - r.centre.y));
    ASSERT_EQ(TaRadialMakeRays(0, &r.centre, radius, r.step, r.outward, &rays.l), ERR_OK);
    ClipperLib::Paths clip = pocketjudge::RegionPaths(region.nest, chord);
    const bool inIsland = island && std::fabs(r.centre.x - ix) < 0.8 && std::fabs(r.centre.y - iy) < 0.8;
    if (pocketjudge::InsidePaths(clip, r.centre.x, r.centre.y) && !inIsland) {
      // The octagon on the circle of 2 chords, clockwise.
      ClipperLib::Path hole;
      for (int k = 8; k > 0; --k)
        hole.push_back(ClipperPoint(r.centre.x + 2 * chord * std::cos(kPi / 4 * k),
                                    r.centre.y + 2 * chord * std::sin(kPi / 4 * k)));
      clip.push_back(hole);
    }
    ClipperLib::Clipper c;
    for (const PointRun& ray : ListPoints(rays.l))
      c.AddPath({ClipperPoint(ray[0].x, ray[0].y), ClipperPoint(ray[1].x, ray[1].y)}, ClipperLib::ptSubject, false);
    c.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    ClipperLib::Paths pieces;
    ClipperLib::OpenPathsFromPolyTree(tree, pieces);
    const std::vector<Pass> passes = PassesOf(region.nest->traceLists);
    // Pieces shorter than the tolerance are the same crossing twice.
    const double tol = 1e-4;
    std::vector<ClipperLib::Path> want;
    for (const ClipperLib::Path& p : pieces)
      if (std::hypot(static_cast<double>(p.front().X - p.back().X), static_cast<double>(p.front().Y - p.back().Y)) /
              kClipperScale > tol)
        want.push_back(p);
    ASSERT_EQ(passes.size(), want.size());
    for (const ClipperLib::Path& p : want) {
      const double ax = static_cast<double>(p.front().X) / kClipperScale, ay = static_cast<double>(p.front().Y) / kClipperScale;
      const double bx = static_cast<double>(p.back().X) / kClipperScale, by = static_cast<double>(p.back().Y) / kClipperScale;
      bool found = false;
      for (const Pass& q : passes) {
        const Vec3_t& s = q.points.front();
        const Vec3_t& e = q.points.back();
        const bool same = std::hypot(s.x - ax, s.y - ay) < tol && std::hypot(e.x - bx, e.y - by) < tol;
        const bool flipped = std::hypot(s.x - bx, s.y - by) < tol && std::hypot(e.x - ax, e.y - ay) < tol;
        found = found || same || flipped;
      }
      EXPECT_TRUE(found) << ax << "," << ay << " - " << bx << "," << by;
    }
  }
}

}  // namespace

namespace {

// The first (or last) crossings of the rays linked into one loop in ray
// order and filed as a boundary entry.
TEST(TaRadial, LineEndsLinkedIntoALoop) {
  for (int32_t last : {0, 1}) {
    SCOPED_TRACE(last);
    RaRegion region({pocketshapes::Rectangle(-10, -10, 10, 10), pocketshapes::ClockwiseSquare(-2, -2, 2, 2)});
    OwnedTraceList rays;
    const Vec3_t centre{0.3, 0.1, 0};
    ASSERT_EQ(TaRadialMakeRays(0, &centre, 15, kPi / 4, 1, &rays.l), ERR_OK);
    Array_t* table = nullptr;
    Array_t* boundary = nullptr;
    ASSERT_EQ(VCutLineCrossings(rays.l, region.nest, region.nest->children, &table), ERR_OK);
    ASSERT_EQ(VCutSortLineCrossings(table), ERR_OK);
    ASSERT_EQ(VCutBoundaryOrder(region.nest, region.nest->children, table, &boundary), ERR_OK);
    const int before = ArrayCount(boundary);
    ASSERT_EQ(TaRadialLinkLineEnds(last, table, boundary), ERR_OK);
    ASSERT_EQ(ArrayCount(boundary), before + 1);
    const auto* entry = static_cast<const VCutTableEntry_t*>(ArrayAt(boundary, before));
    EXPECT_EQ(entry->kind, VCUT_ENTRY_TRACE);
    EXPECT_EQ(entry->index, before);
    // Round the loop: one crossing a ray, each its ray's first (last), in
    // ray order, back to the start.
    const VCutCrossing_t* c = entry->crossings;
    for (int k = 0; k < ArrayCount(table); ++k) {
      const VCutCrossing_t* head = static_cast<const VCutTableEntry_t*>(ArrayAt(table, k))->crossings;
      ASSERT_NE(head, nullptr);
      EXPECT_EQ(c, last != 0 ? static_cast<const VCutCrossing_t*>(head->prev) : head) << k;
      EXPECT_EQ(c->boundaryNext->boundaryPrev, c);
      c = c->boundaryNext;
    }
    EXPECT_EQ(c, entry->crossings);
    VCutFreeLineTable(&table);
    ArrayFree(boundary);
  }
}

}  // namespace
