// Fronts along one branch of the medial axis: the centres of constant,
// widening and narrowing channels, the first advance of branches from the
// root and from forks, fronts skipped inside earlier start circles and back
// inside a loop's own start circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "regions/RegionNodes.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/displayHooks.h"
#include "trace/trace.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracegraph.h"
#include "trace/tracenest.h"

namespace {

constexpr double kWbTol = 0.01;

// A working region of an outline (and islands), freed with it.
struct WbRegion {
  Trace_t* outline;
  std::vector<Trace_t*> islandTraces;
  TraceNestNode_t* islands = nullptr;
  TaWaveFrontRegion_t* region = nullptr;
  explicit WbRegion(Trace_t* o, std::vector<Trace_t*> isl = {}) : outline(o), islandTraces(std::move(isl)) {
    for (Trace_t* t : islandTraces) {
      TraceListNode_t* l = nullptr;
      EXPECT_EQ(TraceListAppend(t, &l), ERR_OK);
      EXPECT_EQ(TraceNestFromList(l, &islands), ERR_OK);
      l->trace = nullptr;
      TraceFreeList(&l);
    }
    EXPECT_EQ(TaWaveFrontRegionCreate(kWbTol, outline, islands, &region), ERR_OK);
  }
  WbRegion(const WbRegion&) = delete;
  WbRegion& operator=(const WbRegion&) = delete;
  ~WbRegion() {
    TaWaveFrontRegionFree(&region);
    TraceNestFree(&islands);
    for (Trace_t*& t : islandTraces) RingDestroy(&t);
    RingDestroy(&outline);
  }
};

struct WbCentre {
  double x, y, radius, advance;
};

// Every centre NextCentre yields along the path from its start, each
// inserted after the cursor as the branch fronts insert them.
std::vector<WbCentre> WbCentres(const WbRegion& r, Trace_t* path, double firstRadius, double step) {
  std::vector<WbCentre> out;
  RingNode_t* cursor = nullptr;
  double previous = firstRadius;
  TraceVertex_t centre{};
  double advance = 0, radius = 0;
  const int bound = 10000;
  while (static_cast<int>(out.size()) < bound &&
         TaWaveFrontNextCentre(kWbTol, r.region->clearance, path, &cursor, previous, step, &advance, &centre,
                               &radius) != 0) {
    RingNode_t* at = cursor != nullptr ? cursor : path->nodes;
    EXPECT_EQ(TraceInsertVertexAfter(at, path, &centre), ERR_OK);
    cursor = RingNodeNext(at);
    out.push_back({centre.x, centre.y, radius, advance});
    previous = radius;
  }
  EXPECT_LT(static_cast<int>(out.size()), bound);
  return out;
}

TEST(WaveFrontBranchCentres, ConstantWidthSpacesCentresByTheStepover) {
  struct Case {
    double halfWidth, stepover;
  };
  for (const Case c : {Case{5, 1}, Case{5, 3}, Case{2, 1.5}, Case{8, 0.4}}) {
    SCOPED_TRACE(c.stepover);
    const double k = c.halfWidth;
    WbRegion r(pocketshapes::Rectangle(0, 0, 200, 2 * k));
    Trace_t* path = PolylineTrace({{20, k, 0}, {180, k, 0}});
    const std::vector<WbCentre> centres = WbCentres(r, path, k, c.stepover);
    ASSERT_GT(centres.size(), 10u);
    double x = 20;
    for (const WbCentre& p : centres) {
      EXPECT_NEAR(p.radius, k, 1e-9);
      EXPECT_NEAR(p.y, k, 1e-9);
      EXPECT_NEAR(p.advance, c.stepover, kWbTol);
      EXPECT_NEAR(p.x - x, c.stepover, kWbTol);
      x = p.x;
    }
    // The last centre lies within a stepover of the path's end.
    EXPECT_GT(x, 180 - c.stepover - kWbTol);
    RingDestroy(&path);
  }
}

TEST(WaveFrontBranchCentres, WideningChannelShortensTheStep) {
  // Walls y = +-(5 + 0.3 x): every circle grows as it moves on.
  WbRegion r(pocketshapes::Walls({{0, -5, 0}, {100, -35, 0}, {100, 35, 0}, {0, 5, 0}, {0, -5, 0}}));
  Trace_t* path = PolylineTrace({{10, 0, 0}, {60, 0, 0}});
  const double s = 2;
  const Vec3_t start{10, 0, 0};
  const double r0 = TaWaveFrontClearanceAt(r.region->clearance, &start);
  const std::vector<WbCentre> centres = WbCentres(r, path, r0, s);
  ASSERT_GT(centres.size(), 5u);
  double x = 10, previous = r0;
  for (const WbCentre& p : centres) {
    EXPECT_LE(p.advance, s + kWbTol);
    EXPECT_GE(p.advance, 0.8 * s);
    EXPECT_GT(p.radius, previous);
    // The step along the axis shrank below the wanted advance.
    EXPECT_LT(p.x - x, s);
    // Each circle reaches the advance beyond the one before.
    EXPECT_NEAR(p.radius + (p.x - x) - previous, p.advance, 1e-9);
    x = p.x;
    previous = p.radius;
  }
  RingDestroy(&path);
}

TEST(WaveFrontBranchCentres, NarrowingBelowTwiceTheToleranceEnds) {
  // A channel 10 wide that closes into a neck 1.5 tolerances wide, which
  // the path follows to its end.
  const double neck = 1.5 * kWbTol;
  WbRegion r(pocketshapes::Walls({{0, -5, 0}, {40, -5, 0}, {60, -neck / 2, 0}, {100, -neck / 2, 0},
                                  {100, neck / 2, 0}, {60, neck / 2, 0}, {40, 5, 0}, {0, 5, 0}, {0, -5, 0}}));
  Trace_t* path = PolylineTrace({{10, 0, 0}, {95, 0, 0}});
  const std::vector<WbCentre> centres = WbCentres(r, path, 5, 1);
  ASSERT_GT(centres.size(), 5u);
  for (const WbCentre& p : centres) {
    EXPECT_GT(p.radius, 2 * kWbTol);
    EXPECT_LT(p.x, 60 + kWbTol);
  }
  RingDestroy(&path);
}

// A branch list of single-step branches starting at the given nodes with
// the given start clearances (the steps lead nowhere else).
struct WbBranches {
  std::vector<TraceGraphNode_t> nodes;
  ArrayPtr_t* list = nullptr;
  WbBranches(const std::vector<Vec3_t>& starts, const std::vector<double>& clearances, int16_t mark) {
    nodes.resize(starts.size() + 1);
    EXPECT_EQ(ArrayPtrCreate(10, 10, &list), ERR_OK);
    for (size_t i = 0; i < starts.size(); ++i) {
      nodes[i].x = starts[i].x;
      nodes[i].y = starts[i].y;
      nodes[i].mark = mark;
      Array_t* b = nullptr;
      EXPECT_EQ(ArrayCreate(static_cast<int>(sizeof(TaWaveFrontStep_t)), 5, 5, &b), ERR_OK);
      const TaWaveFrontStep_t step{&nodes[i], clearances[i], &nodes.back(), 0, nullptr, 0};
      EXPECT_EQ(ArrayAdd(&step, b), ERR_OK);
      EXPECT_EQ(ArrayPtrAdd(b, list), ERR_OK);
    }
  }
  WbBranches(const WbBranches&) = delete;
  WbBranches& operator=(const WbBranches&) = delete;
  ~WbBranches() { TaWaveFrontBranchesFree(&list); }
};

// The arc segments of the groups' passes whose radius is near k, as
// (centre, first point) in the order they are cut.
struct WbArc {
  Vec3_t centre, start;
};

std::vector<WbArc> WbArcsOfRadius(const TraceListListNode_t* groups, double k) {
  std::vector<WbArc> out;
  for (const TraceListNode_t* p : patternpasses::PassNodes(groups)) {
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(p->trace, &cursor, &s)) {
      if (!TraceSegmentIsArc(&s)) continue;
      const Vec3_t a = TraceVertexPos(s.vertex[0]), m = TraceVertexPos(s.vertex[1]), b = TraceVertexPos(s.vertex[2]);
      // The circle through the three points.
      const double d = 2 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
      if (std::fabs(d) < 1e-12) continue;
      const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
      const Vec3_t c{(a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d,
                     (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d, 0};
      if (std::fabs(std::hypot(a.x - c.x, a.y - c.y) - k) < 1e-3) out.push_back({c, a});
    }
  }
  return out;
}

TEST(WaveFrontBranchFronts, FirstAdvanceIsAFullStepoverFromARootAndHalfFromAFork) {
  const double k = 5, s = 2;
  for (const int16_t mark : {int16_t{-1}, int16_t{1}, int16_t{0}}) {
    SCOPED_TRACE(mark);
    WbRegion r(pocketshapes::Rectangle(0, 0, 200, 2 * k));
    WbBranches b({{20, k, 0}}, {k}, mark);
    Trace_t* path = PolylineTrace({{20, k, 0}, {180, k, 0}});
    TraceListListNode_t* groups = nullptr;
    ASSERT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, s, r.region, b.list, 0, path, &groups), ERR_OK);
    const std::vector<WbArc> fronts = WbArcsOfRadius(groups, k);
    ASSERT_GT(fronts.size(), 10u);
    const double wanted = mark != 0 ? s : s / 2;
    EXPECT_NEAR(fronts[0].centre.x - 20, wanted, kWbTol);
    // Every front is a half circle of radius k starting on the right wall
    // (counter-clockwise), one stepover after the one before.
    for (size_t i = 0; i < fronts.size(); ++i) {
      EXPECT_NEAR(fronts[i].start.y, 0, 1e-6);
      EXPECT_NEAR(fronts[i].start.x, fronts[i].centre.x, 1e-6);
      if (i > 0) {
        EXPECT_NEAR(fronts[i].centre.x - fronts[i - 1].centre.x, s, kWbTol);
      }
    }
    // The fronts, returns and wall links make one continuous pass.
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->next, groups);
    TraceListListFree(&groups);
    RingDestroy(&path);
  }
}

TEST(WaveFrontBranchFronts, FrontsInsideAnEarlierStartCircleAreSkipped) {
  const double k = 5, s = 2, earlier = 30;
  WbRegion r(pocketshapes::Rectangle(0, 0, 200, 2 * k));
  // Branch 0 starts in a circle of radius 30 about (20, k) (as a root
  // circle would); branch 1 starts at the same place along the channel.
  WbBranches b({{20, k, 0}, {20, k, 0}}, {earlier, k}, 1);
  Trace_t* path = PolylineTrace({{20, k, 0}, {180, k, 0}});
  TraceListListNode_t* groups = nullptr;
  ASSERT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, s, r.region, b.list, 1, path, &groups), ERR_OK);
  const std::vector<WbArc> fronts = WbArcsOfRadius(groups, k);
  ASSERT_FALSE(fronts.empty());
  // Skipped while 30 - s > |P - C| + k: the first front lies at 23 or just
  // beyond, on the stepover grid.
  const double reach = earlier - s - k;
  EXPECT_GE(fronts[0].centre.x - 20, reach - kWbTol);
  EXPECT_LT(fronts[0].centre.x - 20, reach + s + kWbTol);
  // The skipped centres still moved the cursor: the path holds them.
  EXPECT_GT(RingCount(path), static_cast<int>(reach / s));
  TraceListListFree(&groups);
  RingDestroy(&path);
}

TEST(WaveFrontBranchFronts, LoopBackIntoItsOwnStartCircleIsSkipped) {
  // A ring channel 10 wide about a round island; the branch starts on its
  // centre line with a start circle of radius 20 and runs once round.
  const double k = 5, s = 2, r0 = 20;
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, up{0, 0, 1};
  Trace_t* outer = nullptr;
  ASSERT_EQ(TraceCircleCreate(&o, 30, &x, &up, &outer), ERR_OK);
  WbRegion r(outer, {pocketshapes::ClockwiseCircle(0, 0, 20)});
  WbBranches b({{25, 0, 0}}, {r0}, 1);
  PointRun centreLine;
  for (int i = 0; i <= 720; ++i) {
    const double a = 2 * M_PI * i / 720;
    centreLine.push_back({25 * std::cos(a), 25 * std::sin(a), 0});
  }
  Trace_t* path = PolylineTrace(centreLine);
  TraceListListNode_t* groups = nullptr;
  ASSERT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, s, r.region, b.list, 0, path, &groups), ERR_OK);
  const std::vector<WbArc> fronts = WbArcsOfRadius(groups, k);
  ASSERT_GT(fronts.size(), 20u);
  const double c0x = 25, c0y = 0;
  bool left = false;
  int after = 0;
  for (const WbArc& f : fronts) {
    const double c = std::hypot(f.centre.x - c0x, f.centre.y - c0y);
    if (c > r0 + kWbTol) left = true;
    if (!left) continue;
    ++after;
    // Back near the start, fronts inside the start circle less a stepover go.
    EXPECT_GE(c + k, r0 - s - kWbTol);
  }
  EXPECT_GT(after, 10);
  TraceListListFree(&groups);
  RingDestroy(&path);
}

TEST(WaveFrontBranchFronts, NothingWithoutPathOrForAnEmptyBranch) {
  WbRegion r(pocketshapes::Rectangle(0, 0, 50, 10));
  WbBranches b({{10, 5, 0}}, {5}, 1);
  Trace_t* path = PolylineTrace({{10, 5, 0}, {40, 5, 0}});
  TraceListListNode_t* groups = nullptr;
  EXPECT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, 1, r.region, b.list, 0, nullptr, &groups), ERR_OK);
  EXPECT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, 1, r.region, b.list, 3, path, &groups), ERR_OK);
  EXPECT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, 1, r.region, nullptr, 0, path, &groups), ERR_OK);
  EXPECT_EQ(groups, nullptr);
  EXPECT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, 0, r.region, b.list, 0, path, &groups), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, std::nan(""), r.region, b.list, 0, path, &groups), ERR_BAD_ARG);
  EXPECT_EQ(groups, nullptr);
  // An empty entry of the list.
  Array_t* only = static_cast<Array_t*>(ArrayPtrAt(b.list, 0));
  ArrayFree(only);
  ASSERT_EQ(ArrayPtrSetAt(0, nullptr, b.list), ERR_OK);
  EXPECT_EQ(TaWaveFrontBranchFronts(kWbTol, 0, 1, r.region, b.list, 0, path, &groups), ERR_OK);
  EXPECT_EQ(groups, nullptr);
  RingDestroy(&path);
}

// ---- Further front generators ---------------------------------------------------

// Every point of the groups' passes (arcs through their chords at 1e-3).
std::vector<Vec3_t> WbPassPoints(const TraceListListNode_t* groups) {
  std::vector<Vec3_t> out;
  for (const TraceListNode_t* p : patternpasses::PassNodes(groups)) {
    Array_t* points = nullptr;
    EXPECT_EQ(TracePolylinePoints(1e-3, p->trace, &points), ERR_OK);
    for (int i = 0; points != nullptr && i < ArrayCount(points); ++i) {
      out.push_back(*static_cast<const Vec3_t*>(ArrayAt(points, i)));
    }
    ArrayFree(points);
  }
  return out;
}

// The largest gap between the end of a trace and the start of the next one,
// over the traces of every pass in order.
double WbLargestJump(const TraceListListNode_t* groups) {
  double worst = 0;
  const std::vector<const TraceListNode_t*> passes = patternpasses::PassNodes(groups);
  for (size_t i = 1; i < passes.size(); ++i) {
    const Vec3_t a = TraceVertexPos(TraceLastVertex(passes[i - 1]->trace));
    const Vec3_t b = TraceVertexPos(TraceFirstVertex(passes[i]->trace));
    worst = std::max(worst, std::hypot(a.x - b.x, a.y - b.y));
  }
  return worst;
}

TEST(WaveFrontBranchCircleDiff, CrescentsOfConsecutiveCirclesJoinedByLinks) {
  // A channel 20 wide: circles of radius 10 a stepover apart along its
  // centre line, each front the crescent outside the circle before.
  const double k = 10, s = 2;
  WbRegion r(pocketshapes::Rectangle(0, 0, 200, 2 * k));
  WbBranches b({{20, k, 0}}, {k}, 1);
  Trace_t* path = PolylineTrace({{20, k, 0}, {180, k, 0}});
  TraceListListNode_t* groups = nullptr;
  ASSERT_EQ(TaWaveFrontBranchCircleDiff(kWbTol, 0, s, r.region, b.list, 0, path, &groups), ERR_OK);
  const std::vector<WbArc> fronts = WbArcsOfRadius(groups, k);
  ASSERT_GT(fronts.size(), 40u);
  // Centres a full stepover apart from the start circle on, along y = k.
  std::vector<double> centres;
  for (const WbArc& f : fronts) {
    EXPECT_NEAR(f.centre.y, k, 1e-3);
    if (centres.empty() || std::fabs(f.centre.x - centres.back()) > 1e-3) centres.push_back(f.centre.x);
  }
  EXPECT_NEAR(centres[0], 20 + s, kWbTol);
  for (size_t i = 1; i < centres.size(); ++i) EXPECT_NEAR(centres[i] - centres[i - 1], s, kWbTol);
  // Nothing leaves the channel, and every front point of a circle lies on or
  // outside the circle before it.
  for (const Vec3_t& q : WbPassPoints(groups)) {
    EXPECT_GE(q.x, -kWbTol);
    EXPECT_LE(q.y, 2 * k + kWbTol);
    EXPECT_GE(q.y, -kWbTol);
  }
  for (const WbArc& f : fronts) {
    const double previous = f.centre.x - s;
    if (previous < 20 - 1e-9) continue;
    EXPECT_GE(std::hypot(f.start.x - previous, f.start.y - k), k - 1e-3);
  }
  // Links take each front's end to the next front's start.
  EXPECT_LT(WbLargestJump(groups), 1e-6);
  TraceListListFree(&groups);
  RingDestroy(&path);
}

TEST(WaveFrontBranchCircleDiff, NothingWithoutPathAndRefusalsForBadSteps) {
  WbRegion r(pocketshapes::Rectangle(0, 0, 50, 10));
  WbBranches b({{10, 5, 0}}, {5}, 1);
  Trace_t* path = PolylineTrace({{10, 5, 0}, {40, 5, 0}});
  TraceListListNode_t* groups = nullptr;
  EXPECT_EQ(TaWaveFrontBranchCircleDiff(kWbTol, 0, 1, r.region, b.list, 0, nullptr, &groups), ERR_OK);
  EXPECT_EQ(TaWaveFrontBranchCircleDiff(kWbTol, 0, 1, r.region, b.list, 2, path, &groups), ERR_OK);
  EXPECT_EQ(groups, nullptr);
  EXPECT_EQ(TaWaveFrontBranchCircleDiff(kWbTol, 0, 0, r.region, b.list, 0, path, &groups), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontBranchCircleDiff(std::nan(""), 0, 1, r.region, b.list, 0, path, &groups), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontBranchCircleDiff(kWbTol, 0, 1, r.region, b.list, 0, path, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(groups, nullptr);
  RingDestroy(&path);
}

// The channel of the split fronts: 200 long, 20 wide, an obstacle of radius
// 3 about (60, 10) on the centre line that the walls do not hold.
struct WbSplitCase {
  double start;  // where the path starts on the centre line
  bool expectSplit;
};

TEST(WaveFrontBranchFrontsSplit, FrontsCutByAnObstacleGoOutOnOneSideAndBackOnTheOther) {
  const double k = 10, s = 1, obstacleRadius = 3;
  const Vec3_t o{60, k, 0};
  for (const WbSplitCase& c : {WbSplitCase{47.5, true}, WbSplitCase{30, false}}) {
    SCOPED_TRACE(c.start);
    WbRegion r(pocketshapes::Rectangle(0, 0, 200, 2 * k));
    Trace_t* obstacle = pocketshapes::ClockwiseCircle(o.x, o.y, obstacleRadius);
    Trace_t* path = PolylineTrace({{c.start, k, 0}, {180, k, 0}});
    TraceListListNode_t* groups = nullptr;
    RingNode_t* cursor = nullptr;
    int32_t done = 0;
    double radius = 0;
    ASSERT_EQ(TaWaveFrontBranchFrontsSplit(kWbTol, 0, s, r.region, path, &cursor, k, k, obstacle, &groups, &done,
                                           &radius),
              ERR_OK);
    // It ends where a front no longer meets the obstacle, handing back the
    // vertex before that front's centre and the radius before it.
    EXPECT_EQ(done, 1);
    EXPECT_NEAR(radius, k, kWbTol);
    ASSERT_NE(cursor, nullptr);
    const TraceVertex_t* back = TraceNodeVertex(cursor);
    const std::vector<WbArc> fronts = WbArcsOfRadius(groups, k);
    if (!c.expectSplit) {
      // The first front already misses the obstacle: nothing is made and
      // the cursor stays on the path's start.
      EXPECT_EQ(groups, nullptr);
      EXPECT_NEAR(back->x, c.start, 1e-9);
    } else {
      ASSERT_NE(groups, nullptr);
      // Out along one side (pieces starting on the wall y = 0, centres
      // advancing), then back along the other (pieces starting on the
      // obstacle, centres returning): two pieces for every front cut.
      ASSERT_GE(fronts.size(), 8u);
      ASSERT_EQ(fronts.size() % 2, 0u);
      const size_t half = fronts.size() / 2;
      for (size_t i = 0; i < fronts.size(); ++i) {
        if (i < half) {
          EXPECT_NEAR(fronts[i].start.y, 0, 1e-3);
          if (i > 0) {
            EXPECT_NEAR(fronts[i].centre.x - fronts[i - 1].centre.x, s, kWbTol);
          }
        } else {
          EXPECT_NEAR(std::hypot(fronts[i].start.x - o.x, fronts[i].start.y - o.y), obstacleRadius, 1e-3);
          EXPECT_NEAR(fronts[i].centre.x, fronts[fronts.size() - 1 - i].centre.x, 1e-6);
        }
      }
      for (const WbArc& f : fronts) {
        EXPECT_GE(std::hypot(f.start.x - o.x, f.start.y - o.y), obstacleRadius - 1e-3);
        // The centres of fronts the obstacle cuts: their circles cross it.
        const double d = std::hypot(f.centre.x - o.x, f.centre.y - o.y);
        EXPECT_GT(d, k - obstacleRadius - kWbTol);
        EXPECT_LT(d, k + obstacleRadius + kWbTol);
      }
      // Everything stays in the channel.
      for (const Vec3_t& q : WbPassPoints(groups)) {
        EXPECT_GE(q.y, -kWbTol);
        EXPECT_LE(q.y, 2 * k + kWbTol);
      }
      // The cursor is on the centre before the first front that missed it:
      // within a stepover of where the obstacle leaves the circles.
      EXPECT_GT(back->x, o.x - (k - obstacleRadius) - s - kWbTol);
      EXPECT_LT(back->x, o.x - (k - obstacleRadius) + kWbTol);
    }
    TraceListListFree(&groups);
    RingDestroy(&path);
    RingDestroy(&obstacle);
  }
}

TEST(WaveFrontBranchFrontsSplit, RefusesMissingArgumentsAndBadRadii) {
  WbRegion r(pocketshapes::Rectangle(0, 0, 50, 10));
  Trace_t* obstacle = pocketshapes::ClockwiseCircle(25, 5, 1);
  Trace_t* path = PolylineTrace({{10, 5, 0}, {40, 5, 0}});
  TraceListListNode_t* groups = nullptr;
  RingNode_t* cursor = nullptr;
  int32_t done = 0;
  double radius = 0;
  struct Bad {
    double step, previous, second;
    const Trace_t* obstacle;
  };
  for (const Bad& b : {Bad{0, 5, 5, obstacle}, Bad{1, -1, 5, obstacle}, Bad{1, 5, std::nan(""), obstacle},
                       Bad{1, 5, 5, nullptr}}) {
    EXPECT_EQ(TaWaveFrontBranchFrontsSplit(kWbTol, 0, b.step, r.region, path, &cursor, b.previous, b.second,
                                           b.obstacle, &groups, &done, &radius),
              ERR_BAD_ARG);
  }
  EXPECT_EQ(groups, nullptr);
  RingDestroy(&path);
  RingDestroy(&obstacle);
}

// Records the lines drawn, with their coordinates.
class WbLineHooks : public CDisplayHooks {
 public:
  std::vector<std::pair<Vec3_t, Vec3_t>> lines;
  void LineColored(int, const double* a, const double* b) override {
    lines.push_back({Vec3_t{a[0], a[1], a[2]}, Vec3_t{b[0], b[1], b[2]}});
  }
};

TEST(WaveFrontFixedCircles, DrawsOnlyThePiecesOutsideThePreviousCircleInsideTheRegion) {
  const double k = 4, s = 1;
  // A square region with an island, the path along its middle past the
  // island: pieces beyond the walls or inside the island are not drawn.
  TraceListNode_t* walls = nullptr;
  ASSERT_EQ(TraceListAppend(pocketshapes::Rectangle(0, 0, 40, 12), &walls), ERR_OK);
  ASSERT_EQ(TraceListAppend(pocketshapes::ClockwiseSquare(18, 4, 22, 8), &walls), ERR_OK);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(walls, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  ASSERT_NE(nest, nullptr);
  ASSERT_NE(nest->children, nullptr);
  Trace_t* path = PolylineTrace({{5, 6, 0}, {35, 6, 0}});
  WbLineHooks hooks;
  DisplayHooksSet(&hooks);
  const ErrorKind rc = TaWaveFrontFixedCircles(0, k, s, path, walls, nest);
  DisplayHooksResetForTests();
  ASSERT_EQ(rc, ERR_OK);
  ASSERT_GT(hooks.lines.size(), 20u);
  for (const auto& [a, b] : hooks.lines) {
    const Vec3_t m{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
    // Inside the outline, outside the island (chords bow in by 1e-3).
    EXPECT_GE(m.x, -1e-2);
    EXPECT_LE(m.x, 40 + 1e-2);
    EXPECT_GE(m.y, -1e-2);
    EXPECT_LE(m.y, 12 + 1e-2);
    EXPECT_FALSE(m.x > 18 + 1e-2 && m.x < 22 - 1e-2 && m.y > 4 + 1e-2 && m.y < 8 - 1e-2);
    // On a circle of radius k about a centre on the path.
    const double dy = m.y - 6;
    EXPECT_LE(std::fabs(dy), k + 1e-2);
  }
  // Without hooks nothing is drawn and nothing fails; bad sizes are refused.
  EXPECT_EQ(TaWaveFrontFixedCircles(0, k, s, path, walls, nest), ERR_OK);
  EXPECT_EQ(TaWaveFrontFixedCircles(0, 0, s, path, walls, nest), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontFixedCircles(0, k, std::nan(""), path, walls, nest), ERR_BAD_ARG);
  EXPECT_EQ(TaWaveFrontFixedCircles(0, k, s, nullptr, walls, nest), ERR_BAD_ARG);
  RingDestroy(&path);
  TraceNestFree(&nest);
  TraceFreeList(&walls);
}

TEST(WaveFrontCircleOutsideInRegion, PiecesCutAtTheWallsKeepOnlyThoseInTheRegion) {
  // A circle of radius 6 about (10, 5) against a circle of radius 4 about
  // (5, 5), in the region 0..20 x 0..10 with an island 15..17 x 4..6: the
  // part outside the small circle, less what lies beyond y = 0 and y = 10
  // and inside the island.
  TraceListNode_t* walls = nullptr;
  ASSERT_EQ(TraceListAppend(pocketshapes::Rectangle(0, 0, 20, 10), &walls), ERR_OK);
  ASSERT_EQ(TraceListAppend(pocketshapes::ClockwiseSquare(15, 4, 17, 6), &walls), ERR_OK);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(walls, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  ASSERT_NE(nest->children, nullptr);
  const Vec3_t c{10, 5, 0}, x{1, 0, 0}, up{0, 0, 1}, c0{5, 5, 0};
  Trace_t* circle = nullptr;
  Trace_t* previous = nullptr;
  ASSERT_EQ(TraceCircleCreate(&c, 6, &x, &up, &circle), ERR_OK);
  ASSERT_EQ(TraceCircleCreate(&c0, 4, &x, &up, &previous), ERR_OK);
  TraceListNode_t* plain = nullptr;
  TraceListNode_t* inRegion = nullptr;
  int32_t crossingsPlain = 0, crossingsRegion = 0;
  ASSERT_EQ(TaWaveFrontCircleOutside(circle, previous, &plain, &crossingsPlain), ERR_OK);
  ASSERT_EQ(TaWaveFrontCircleOutsideInRegion(circle, previous, walls, nest, &inRegion, &crossingsRegion), ERR_OK);
  EXPECT_EQ(crossingsRegion, crossingsPlain);
  EXPECT_EQ(crossingsPlain, 2);
  ASSERT_NE(inRegion, nullptr);
  // Without walls it is the plain answer.
  TraceListNode_t* noWalls = nullptr;
  int32_t crossingsNone = 0;
  ASSERT_EQ(TaWaveFrontCircleOutsideInRegion(circle, previous, nullptr, nest, &noWalls, &crossingsNone), ERR_OK);
  EXPECT_EQ(TraceListCount(noWalls), TraceListCount(plain));
  // The kept length: the outside arc less the arcs beyond y = 0 and y = 10
  // (the circle passes the walls at y = 5 -/+ 5 where |x - 10| < sqrt(11))
  // and the arc in the island (where |y - 5| < 1 on the right).
  double kept = 0, outside = 0;
  for (const TraceListNode_t* n : RegionListNodes(inRegion)) {
    double l = 0;
    ASSERT_EQ(TraceLength(n->trace, &l), ERR_OK);
    kept += l;
    Array_t* points = nullptr;
    ASSERT_EQ(TracePolylinePoints(1e-4, n->trace, &points), ERR_OK);
    for (int i = 0; i < ArrayCount(points); ++i) {
      const Vec3_t q = *static_cast<const Vec3_t*>(ArrayAt(points, i));
      EXPECT_GE(q.y, -1e-6);
      EXPECT_LE(q.y, 10 + 1e-6);
      EXPECT_GE(std::hypot(q.x - 5, q.y - 5), 4 - 1e-6);
      EXPECT_FALSE(q.x > 15 + 1e-6 && q.x < 17 - 1e-6 && q.y > 4 + 1e-6 && q.y < 6 - 1e-6);
    }
    ArrayFree(points);
  }
  for (const TraceListNode_t* n : RegionListNodes(plain)) {
    double l = 0;
    ASSERT_EQ(TraceLength(n->trace, &l), ERR_OK);
    outside += l;
  }
  const double beyond = 2 * 6 * 2 * std::asin(std::sqrt(11.0) / 6);  // two arcs, each 2 asin(sqrt(11)/6) x 6
  const double inIsland = 6 * 2 * std::asin(1.0 / 6);
  EXPECT_NEAR(kept, outside - beyond - inIsland, 1e-3);
  TraceFreeList(&plain);
  TraceFreeList(&inRegion);
  TraceFreeList(&noWalls);
  RingDestroy(&circle);
  RingDestroy(&previous);
  TraceNestFree(&nest);
  TraceFreeList(&walls);
}

}  // namespace
