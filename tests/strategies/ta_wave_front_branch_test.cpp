// Fronts along one branch of the medial axis: the centres of constant,
// widening and narrowing channels, the first advance of branches from the
// root and from forks, fronts skipped inside earlier start circles and back
// inside a loop's own start circle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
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

}  // namespace
