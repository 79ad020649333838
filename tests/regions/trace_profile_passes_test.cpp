// Profile passes of a cut level: the first pass against Clipper's offset of
// the same contour, the pass counts and steps measured from the wall by a
// brute-force distance, crossing passes clipped to keep the tool off the
// other wall, residual moves, grouping and links, and the run directions.
#include "regions/TRACEProfile.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/array.h"
#include "buffers/LevelRecord.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/nest_boundaries.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

constexpr double kProfTol = 1e-3;

// A counter-clockwise rectangle starting at its lower left corner.
Trace_t* ProfRect(double x0, double y0, double x1, double y1, double z = 0) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

// A boundary ring that owns the traces.
TraceNestNode_t* ProfRing(const std::vector<Trace_t*>& traces) {
  TraceListNode_t* list = nullptr;
  for (Trace_t* t : traces) EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  EXPECT_EQ(TraceNestFromList(list, &ring), ERR_OK);
  TraceListNode_t* n = list;
  do {
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != list);
  TraceFreeList(&list);
  return ring;
}

void ProfFreeRing(TraceNestNode_t** ring) {
  if (*ring == nullptr) return;
  TraceNestNode_t* n = *ring;
  do {
    TraceProfileFreeGroups(&n->traceLists);
    n = TraceNestNext(n);
  } while (n != *ring);
  TraceNestFreeAll(ring);
}

MToolPtr ProfMill(double diameter, double corner = 0.0) {
  MillSize s;
  s.diameter = diameter;
  s.corner = corner;
  return MakeMill(s);
}

std::vector<Vec3_t> ProfPoints(const Trace_t* t, double chord = 1e-3) { return TraceChordPoints(chord, t); }

// Smallest and largest distance of the pass's points to the wall.
std::pair<double, double> ProfDistanceRange(const Trace_t* pass, const Trace_t* wall) {
  const std::vector<Vec3_t> w = ProfPoints(wall, 1e-5);
  double lo = std::numeric_limits<double>::max(), hi = 0;
  for (const Vec3_t& p : ProfPoints(pass)) {
    const double d = PolylineDistanceXY(p, w);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  return {lo, hi};
}

int ProfTreeSize(TraceNestNode_t* ring) {
  int n = 0;
  for (TraceNestNode_t* p : testsupport::NestRingNodes(ring)) n += 1 + ProfTreeSize(p->children);
  return n;
}

TEST(TraceProfileFirstPasses, EqualsClipperOffsetOnStarsWithArcs) {
  std::mt19937 rng(4711);
  MToolPtr tool = ProfMill(2.0);
  const int cases = testsupport::JudgeCases(40);
  for (int k = 0; k < cases; ++k) {
    const double allowance = std::uniform_real_distribution<double>(-0.3, 0.8)(rng);
    Trace_t* star = RandomStarTrace(rng, RandomStarShape{});
    const ClipperLib::Path source = ClipperPathOf(kProfTol / 10, star);
    double perimeter = 0;
    ASSERT_EQ(TraceLength(star, &perimeter), ERR_OK);
    TraceNestNode_t* ring = ProfRing({star});
    double distance = 0;
    // Side 0 offsets a counter-clockwise contour outwards.
    ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, allowance, 0.0, 0, nullptr, nullptr,
                                      &distance, ring),
              ERR_OK);
    EXPECT_NEAR(distance, 1.0 + allowance, 1e-12);
    ClipperLib::Paths ours;
    for (TraceNestNode_t* p : testsupport::NestRingNodes(ring->innerNest)) {
      ours.push_back(ClipperPathOf(kProfTol / 10, p->boundary));
      for (const Vec3_t& v : ProfPoints(p->boundary)) EXPECT_EQ(v.z, 0.0);
    }
    ClipperLib::ClipperOffset off;
    off.ArcTolerance = kProfTol / 10 * kClipperScale;
    off.AddPath(source, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths judge;
    off.Execute(judge, (1.0 + allowance) * kClipperScale);
    ASSERT_EQ(ours.size(), 1u) << "case " << k;
    EXPECT_LT(ClipperXorArea(ours, judge), 2 * kProfTol * (perimeter + 2 * M_PI * (1 + allowance))) << "case " << k;
    ProfFreeRing(&ring);
  }
}

TEST(TraceProfileFirstPasses, EdgeCasesOfTheOffsetDistance) {
  MToolPtr tool = ProfMill(10.0);
  // Compensation -1 with allowance 0: the pass is the boundary itself.
  {
    TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 20, 10)});
    ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.0, -1.0, 0, nullptr, nullptr,
                                      nullptr, ring),
              ERR_OK);
    ASSERT_NE(ring->innerNest, nullptr);
    const auto range = ProfDistanceRange(ring->innerNest->boundary, ring->boundary);
    EXPECT_LT(range.second, 1e-9);
    ProfFreeRing(&ring);
  }
  // A negative total offset lies inside and keeps the boundary's direction.
  {
    TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 20, 20)});
    ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, -7.0, -1.0, 0, nullptr, nullptr,
                                      nullptr, ring),
              ERR_OK);
    ASSERT_NE(ring->innerNest, nullptr);
    int32_t o = 0;
    ASSERT_EQ(TraceOrientation(ring->innerNest->boundary, &o), ERR_OK);
    EXPECT_EQ(o, 1);
    double area = 0;
    ASSERT_EQ(TraceArea(ring->innerNest->boundary, &area), ERR_OK);
    EXPECT_NEAR(std::fabs(area), 36.0, 1e-6);
    const auto range = ProfDistanceRange(ring->innerNest->boundary, ring->boundary);
    EXPECT_NEAR(range.first, 7.0, 1e-6);
    ProfFreeRing(&ring);
  }
  // A negative offset beyond the inradius: no pass, no failure.
  {
    TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 10, 10)});
    EXPECT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, -6.0, -1.0, 0, nullptr, nullptr,
                                      nullptr, ring),
              ERR_OK);
    EXPECT_EQ(ring->innerNest, nullptr);
    ProfFreeRing(&ring);
  }
}

TEST(TraceProfileFirstPasses, BallAndTaperedToolsTakeTheRadiusAtTheBoundaryHeight) {
  // Ball of radius 5; the boundary lies 1 above the level: the ball touches
  // it at radius sqrt(25 - 16) = 3.
  MToolPtr ball = ProfMill(10.0, 5.0);
  TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 30, 30, 1.0)});
  double distance = 0;
  ASSERT_EQ(TraceProfileFirstPasses(ball.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.5, 0.0, 0, nullptr, nullptr,
                                    &distance, ring),
            ERR_OK);
  EXPECT_NEAR(distance, 3.5, 1e-9);
  ASSERT_NE(ring->innerNest, nullptr);
  const auto range = ProfDistanceRange(ring->innerNest->boundary, ring->boundary);
  EXPECT_NEAR(range.first, 3.5, 1e-6);
  EXPECT_NEAR(range.second, 3.5, 2e-3);
  double offset = 0;
  ASSERT_EQ(TraceProfileOffsetDistance(ring->boundary, ball.get(), 0.0, 0.5, 0.0, &offset), ERR_OK);
  EXPECT_NEAR(offset, 3.5, 1e-9);
  ASSERT_EQ(TraceProfileOffsetDistance(ring->boundary, ball.get(), 0.0, 0.5, -1.0, &offset), ERR_OK);
  EXPECT_NEAR(offset, 0.5, 1e-12);
  ProfFreeRing(&ring);
}

TEST(TraceProfileAddPasses, CountsAndStepsFromTheWall) {
  MToolPtr tool = ProfMill(10.0);
  const struct {
    int32_t finishCount, roughCount;
    double finishStep, roughStep;
    std::vector<double> distances;  // of the passes from the wall, first pass first
  } cases[] = {
      {1, 1, 1.0, 3.0, {5.5}},
      {0, 0, 1.0, 3.0, {5.5}},
      {-2, -1, 1.0, 3.0, {5.5}},
      {3, 2, 1.0, 3.0, {5.5, 6.5, 7.5, 10.5}},
      {1, 3, 1.0, 2.5, {5.5, 8.0, 10.5}},
      {2, 1, 0.0, 3.0, {5.5, 5.5}},
  };
  for (const auto& c : cases) {
    TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 100, 50)});
    ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.5, 0.0, 0, nullptr, nullptr,
                                      nullptr, ring),
              ERR_OK);
    ASSERT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 0, c.roughStep, 0, c.roughCount, c.finishStep, 0,
                                    c.finishCount, kProfTol, nullptr, 0, 0.0, nullptr, nullptr, ring,
                                    ring->innerNest),
              ERR_OK);
    EXPECT_EQ(ProfTreeSize(ring->innerNest), static_cast<int>(c.distances.size()));
    TraceNestNode_t* p = ring->innerNest;
    for (double d : c.distances) {
      ASSERT_NE(p, nullptr);
      const auto range = ProfDistanceRange(p->boundary, ring->boundary);
      EXPECT_NEAR(range.first, d, 1e-6);
      EXPECT_NEAR(range.second, d, 2 * kProfTol);
      p = p->children;
    }
    ProfFreeRing(&ring);
  }
}

// The pass trees of every boundary, as (depth, length) pairs in walking order.
void ProfTreeShape(TraceNestNode_t* ring, int depth, std::vector<std::pair<int, double>>* out) {
  for (TraceNestNode_t* p : testsupport::NestRingNodes(ring)) {
    double len = 0;
    TraceLength(p->boundary, &len);
    out->push_back({depth, len});
    ProfTreeShape(p->children, depth + 1, out);
  }
}

TEST(TraceProfileAddPassesAll, EqualsOneCallPerFirstPass) {
  // Two blocks close enough for their further passes to be clipped.
  MToolPtr tool = ProfMill(4.0);
  TraceNestNode_t* rings[2] = {ProfRing({ProfRect(0, 0, 20, 20), ProfRect(27, 5, 47, 15)}),
                               ProfRing({ProfRect(0, 0, 20, 20), ProfRect(27, 5, 47, 15)})};
  for (TraceNestNode_t* ring : rings) {
    ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.25, 0.0, 0, nullptr, nullptr,
                                      nullptr, ring),
              ERR_OK);
  }
  for (TraceNestNode_t* b : testsupport::NestRingNodes(rings[0])) {
    for (TraceNestNode_t* first : testsupport::NestRingNodes(b->innerNest)) {
      ASSERT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 0, 1.5, 0, 3, 0.5, 0, 2, kProfTol, nullptr, 0, 0.0, nullptr,
                                      nullptr, rings[0], first),
                ERR_OK);
    }
  }
  ASSERT_EQ(TraceProfileAddPassesAll(tool.get(), 0.0, 0, 1.5, 3, 0.5, 2, kProfTol, nullptr, 0, 0.0, nullptr, 0.0,
                                     0.0, nullptr, rings[1]),
            ERR_OK);
  std::vector<std::pair<int, double>> shapes[2];
  for (int i = 0; i < 2; ++i) {
    for (TraceNestNode_t* b : testsupport::NestRingNodes(rings[i])) ProfTreeShape(b->innerNest, 0, &shapes[i]);
  }
  ASSERT_EQ(shapes[0].size(), shapes[1].size());
  EXPECT_GT(shapes[0].size(), 4u);
  for (size_t k = 0; k < shapes[0].size(); ++k) {
    EXPECT_EQ(shapes[0][k].first, shapes[1][k].first);
    EXPECT_NEAR(shapes[0][k].second, shapes[1][k].second, 1e-9);
  }
  for (TraceNestNode_t*& ring : rings) ProfFreeRing(&ring);
}

TEST(TraceProfileFirstPasses, CrossingPassesKeepTheToolOffTheOtherWall) {
  // Two blocks 4 apart, profiled outside with a tool of radius 3: their
  // first passes cross in the gap; what is kept stays r from both walls.
  MToolPtr tool = ProfMill(6.0);
  Trace_t* a = ProfRect(0, 0, 20, 20);
  Trace_t* b = ProfRect(24, 5, 44, 15);
  const ClipperLib::Path pa = ClipperPathOf(1e-4, a), pb = ClipperPathOf(1e-4, b);
  TraceNestNode_t* ring = ProfRing({a, b});
  ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.0, 0.0, 0, nullptr, nullptr,
                                    nullptr, ring),
            ERR_OK);
  const std::vector<TraceNestNode_t*> nodes = testsupport::NestRingNodes(ring);
  ASSERT_EQ(nodes.size(), 2u);
  const ClipperLib::Path walls[2] = {pa, pb};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(nodes[i]->innerNest, nullptr) << i;
    // The other wall grown by r - tol: no kept point lies inside it.
    ClipperLib::ClipperOffset off;
    off.ArcTolerance = 1e-4 * kClipperScale;
    off.AddPath(walls[1 - i], ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths grown;
    off.Execute(grown, (3.0 - kProfTol) * kClipperScale);
    ASSERT_EQ(grown.size(), 1u);
    int pieces = 0;
    double kept = 0;
    for (TraceNestNode_t* p : testsupport::NestRingNodes(nodes[i]->innerNest)) {
      ++pieces;
      double len = 0;
      TraceLength(p->boundary, &len);
      kept += len;
      for (const Vec3_t& v : ProfPoints(p->boundary))
        EXPECT_EQ(ClipperLib::PointInPolygon(ClipperPoint(v.x, v.y), grown[0]), 0) << i << " " << v.x << "," << v.y;
    }
    // The part of the pass facing the gap went, the rest stayed.
    EXPECT_GE(pieces, 1);
    EXPECT_GT(kept, i == 0 ? 60.0 : 40.0);
    // The uncut copies keep the whole first pass.
    ASSERT_NE(nodes[i]->traceList, nullptr);
    EXPECT_TRUE(TraceIsClosed(nodes[i]->traceList->trace));
  }
  ProfFreeRing(&ring);
}

// Every pass of the boundaries' pass trees, first passes and those below.
void ProfAllPasses(TraceNestNode_t* ring, std::vector<const Trace_t*>* out) {
  for (TraceNestNode_t* p : testsupport::NestRingNodes(ring)) {
    out->push_back(p->boundary);
    ProfAllPasses(p->children, out);
  }
}

TEST(TraceProfileAddPassesAll, FurtherPassesKeepTheClearanceOfAnIslandNearTheWall) {
  // A pocket's wall and an island 55.2 in from its corner, finished with a
  // tool of radius 30 and an allowance of 2 (clearance 32), two further
  // passes 0.4 apart stepping in from each wall. The island's first pass
  // loses all but its corner's arc to the wall; the wall's first pass keeps
  // a short corner piece 32.8 from the island, and the passes grown from it
  // reach 31.7 from the island corner without meeting its first passes.
  // No pass comes nearer a wall than its clearance.
  MToolPtr tool = ProfMill(60.0);
  constexpr double kAllowance = 2.0, kClearance = 32.0, c = 55.2;
  Trace_t* wall = ProfRect(0, 0, 400, 300);
  Trace_t* island = PolylineTrace({{c, c, 0}, {c, 140, 0}, {200, 140, 0}, {200, c, 0}, {c, c, 0}});
  const std::vector<Vec3_t> walls[2] = {ProfPoints(wall, 1e-5), ProfPoints(island, 1e-5)};
  TraceNestNode_t* ring = ProfRing({wall, island});
  ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 1, kProfTol, 1e-6, kAllowance, 0.0, 0, nullptr, nullptr,
                                    nullptr, ring),
            ERR_OK);
  ASSERT_EQ(TraceProfileAddPassesAll(tool.get(), 0.0, 1, 0.4, 3, 0.0, 0, kProfTol, nullptr, 0, 0.0, nullptr,
                                     kAllowance, 0.0, nullptr, ring),
            ERR_OK);
  const std::vector<TraceNestNode_t*> nodes = testsupport::NestRingNodes(ring);
  ASSERT_EQ(nodes.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    std::vector<const Trace_t*> passes;
    ProfAllPasses(nodes[i]->innerNest, &passes);
    // The wall's long sides and the island's far sides keep all three passes.
    EXPECT_GE(passes.size(), 3u) << i;
    double nearest = std::numeric_limits<double>::max();
    Vec3_t at{};
    for (const Trace_t* pass : passes) {
      // The pass flattened, and its vertices: every vertex, an arc's middle
      // point too, is a place the tool passes.
      std::vector<Vec3_t> points = ProfPoints(pass);
      for (const Vec3_t& v : TracePoints(pass)) points.push_back(v);
      for (const Vec3_t& v : points) {
        for (const std::vector<Vec3_t>& w : walls) {
          const double d = PolylineDistanceXY(v, w);
          if (d < nearest) nearest = d, at = v;
        }
      }
    }
    EXPECT_GE(nearest, kClearance - 2 * kProfTol) << i << " at " << at.x << "," << at.y;
  }
  ProfFreeRing(&ring);
}

TEST(TraceProfileAddPasses, VanishingOffsetLeavesAResidualMove) {
  // Inside a 14 x 3 slot a tool of radius 1 leaves a first pass of 12 x 1;
  // a step of 2 leaves nothing, the residual offset by 0.25 leaves a loop.
  MToolPtr tool = ProfMill(2.0);
  TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 14, 3)});
  ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 1, kProfTol, 1e-6, 0.0, 0.0, 0, nullptr, nullptr,
                                    nullptr, ring),
            ERR_OK);
  ASSERT_NE(ring->innerNest, nullptr);
  ASSERT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 1, 2.0, 0, 2, 0.0, 0, 1, kProfTol, nullptr, 1, 0.25, nullptr,
                                  nullptr, ring, ring->innerNest),
            ERR_OK);
  EXPECT_EQ(ring->innerNest->children, nullptr);
  TraceListNode_t* residual = ring->innerNest->traceList;
  ASSERT_NE(residual, nullptr);
  EXPECT_EQ(residual->segmentCode, PATH_SEG_LEFTOVER);
  Box_t box{};
  TraceBox(residual->trace, &box);
  EXPECT_GE(box.min[0], 1.0 - 1e-6);
  EXPECT_LE(box.max[0], 13.0 + 1e-6);
  EXPECT_GE(box.min[1], 1.0 - 1e-6);
  EXPECT_LE(box.max[1], 2.0 + 1e-6);
  // Linking hands the residual moves on with the pass.
  ASSERT_EQ(TraceProfileLinkPasses(0, 0, 2.0, ring), ERR_OK);
  ASSERT_NE(ring->traceLists, nullptr);
  Trace_t* pass = ring->traceLists->traces->trace;
  ASSERT_NE(pass->items, nullptr);
  EXPECT_EQ(pass->items->kind, 1);
  EXPECT_EQ(ring->innerNest->traceList, nullptr);
  ProfFreeRing(&ring);
}

TEST(TraceProfileLinkPasses, PassesWithinOneAndAHalfLinkDistancesShareAGroup) {
  MToolPtr tool = ProfMill(10.0);
  const double step = 3.0;
  const struct {
    double link;
    int groups;
  } cases[] = {
      {step / 1.5 * (1 + 1e-9), 1},
      {step / 1.5 * (1 - 1e-6), 3},
      {std::numeric_limits<double>::quiet_NaN(), 3},
      {-1.0, 3},
  };
  for (const auto& c : cases) {
    TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 100, 50)});
    ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.5, 0.0, 0, nullptr, nullptr,
                                      nullptr, ring),
              ERR_OK);
    ASSERT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 0, step, 0, 3, 0.0, 0, 1, kProfTol, nullptr, 0, 0.0, nullptr,
                                    nullptr, ring, ring->innerNest),
              ERR_OK);
    ASSERT_EQ(TraceProfileLinkPasses(0, 0, c.link, ring), ERR_OK);
    ASSERT_NE(ring->traceLists, nullptr);
    EXPECT_EQ(BsListCount(ring->traceLists), c.groups) << c.link;
    // In cutting order: the farthest pass first, links between passes.
    std::vector<int32_t> codes;
    std::vector<double> distances;
    TraceListListNode_t* g = ring->traceLists;
    do {
      TraceListNode_t* n = g->traces;
      do {
        codes.push_back(n->segmentCode);
        if (n->segmentCode == PATH_SEG_CUT) distances.push_back(ProfDistanceRange(n->trace, ring->boundary).first);
        n = TraceListNext(n);
      } while (n != g->traces);
      g = static_cast<TraceListListNode_t*>(g->next);
    } while (g != ring->traceLists);
    ASSERT_EQ(distances.size(), 3u);
    EXPECT_NEAR(distances[0], 11.5, 1e-6);
    EXPECT_NEAR(distances[1], 8.5, 1e-6);
    EXPECT_NEAR(distances[2], 5.5, 1e-6);
    if (c.groups == 1) {
      EXPECT_EQ(codes, (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_TRANSITION, PATH_SEG_CUT, PATH_SEG_TRANSITION,
                                             PATH_SEG_CUT}));
    } else {
      EXPECT_EQ(codes, (std::vector<int32_t>{PATH_SEG_CUT, PATH_SEG_CUT, PATH_SEG_CUT}));
    }
    EXPECT_EQ(ring->innerNest->traceLists, nullptr);
    ProfFreeRing(&ring);
  }
}

TEST(TraceProfileSetDirection, ModesTurnClosedAndOpenTraces) {
  const struct {
    int32_t mode;
    bool ccwReversed, cwReversed, openReversed;
  } cases[] = {
      {0, true, true, true},
      {1, false, false, false},
      {5, false, true, false},   // counter-clockwise, open kept
      {8, true, false, true},    // clockwise, open reversed
      {4, false, true, true},
  };
  for (const auto& c : cases) {
    Trace_t* ccw = ProfRect(0, 0, 10, 10);
    Trace_t* cw = ProfRect(20, 0, 30, 10);
    RingReverse(cw);
    Trace_t* open = PolylineTrace({{0, 20, 0}, {10, 20, 0}, {10, 25, 0}});
    Trace_t* flat = PolylineTrace({{0, 30, 0}, {10, 30, 0}, {0, 30, 0}});
    TraceListNode_t* list = nullptr;
    for (Trace_t* t : {ccw, cw, open, flat}) ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
    ASSERT_EQ(TraceProfileSetDirection(c.mode, list), ERR_OK);
    EXPECT_EQ(TraceFirstVertex(ccw)->x != 0.0 || TraceFirstVertex(ccw)->y != 0.0 ||
                  TraceNodeVertex(RingNodeNext(ccw->nodes))->x != 10.0,
              c.ccwReversed)
        << c.mode;
    int32_t o = 0;
    TraceOrientation(cw, &o);
    EXPECT_EQ(o == 1, c.cwReversed) << c.mode;
    EXPECT_EQ(TraceFirstVertex(open)->y == 25.0, c.openReversed) << c.mode;
    // The degenerate closed trace is never turned by the 4 and 8 bits.
    if ((c.mode & 12) != 0 && c.mode != 0 && c.mode != 1) {
      EXPECT_EQ(TraceNodeVertex(RingNodeNext(flat->nodes))->x, 10.0);
    }
    TraceFreeList(&list);
  }
}

TEST(TraceProfilePasses, BadInputFailsBeforeAnythingIsBuilt) {
  MToolPtr tool = ProfMill(10.0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  TraceNestNode_t* ring = ProfRing({ProfRect(0, 0, 20, 10)});
  EXPECT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.0, 0.0, 0, nullptr, nullptr, nullptr,
                                    nullptr),
            ERR_BAD_ARG);
  for (double bad : {nan, inf}) {
    EXPECT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, bad, 0.0, 0, nullptr, nullptr, nullptr,
                                      ring),
              ERR_BAD_ARG);
    EXPECT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.0, 0.0, 0, &bad, nullptr, nullptr,
                                      ring),
              ERR_BAD_ARG);
    double d = 0;
    EXPECT_EQ(TraceProfileOffsetDistance(ring->boundary, tool.get(), 0.0, bad, 0.0, &d), ERR_BAD_ARG);
  }
  EXPECT_EQ(ring->innerNest, nullptr);
  ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.0, 0.0, 0, nullptr, nullptr, nullptr,
                                    ring),
            ERR_OK);
  for (double bad : {nan, inf, -1.0}) {
    EXPECT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 0, bad, 0, 3, 1.0, 0, 1, kProfTol, nullptr, 0, 0.0, nullptr,
                                    nullptr, ring, ring->innerNest),
              ERR_BAD_ARG);
    EXPECT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 0, 1.0, 0, 3, bad, 0, 1, kProfTol, nullptr, 0, 0.0, nullptr,
                                    nullptr, ring, ring->innerNest),
              ERR_BAD_ARG);
  }
  EXPECT_EQ(ring->innerNest->children, nullptr);
  EXPECT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 0, 1.0, 0, 3, 1.0, 0, 1, kProfTol, nullptr, 0, 0.0, nullptr,
                                  nullptr, ring, nullptr),
            ERR_BAD_ARG);
  EXPECT_EQ(TraceProfileLinkPasses(0, 0, 1.0, nullptr), ERR_OK);
  ProfFreeRing(&ring);
}

TEST(TraceProfilePasses, DegenerateBoundariesGiveNoPassAndNoFailure) {
  MToolPtr tool = ProfMill(4.0);
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  Trace_t* single = PolylineTrace({{1, 1, 0}});
  Trace_t* zero = PolylineTrace({{5, 5, 0}, {5, 5, 0}});
  // A bow tie: the loop-free copy keeps one lobe.
  Trace_t* bow = PolylineTrace({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}});
  // Two boundaries that cross each other.
  Trace_t* crossA = ProfRect(30, 0, 50, 20);
  Trace_t* crossB = ProfRect(40, 10, 60, 30);
  TraceNestNode_t* ring = ProfRing({empty, single, zero, bow, crossA, crossB});
  ASSERT_EQ(TraceProfileFirstPasses(tool.get(), 0, 0.0, 0, kProfTol, 1e-6, 0.0, 0.0, 1, nullptr, nullptr, nullptr,
                                    ring),
            ERR_OK);
  const std::vector<TraceNestNode_t*> nodes = testsupport::NestRingNodes(ring);
  EXPECT_EQ(nodes[0]->innerNest, nullptr);
  EXPECT_EQ(nodes[1]->innerNest, nullptr);
  EXPECT_EQ(nodes[2]->innerNest, nullptr);
  // What is kept of the crossing boundaries' passes keeps the tool radius
  // from both walls.
  for (int i = 4; i < 6; ++i) {
    for (TraceNestNode_t* p : testsupport::NestRingNodes(nodes[i]->innerNest)) {
      EXPECT_GE(ProfDistanceRange(p->boundary, nodes[4]->boundary).first, 2.0 - kProfTol);
      EXPECT_GE(ProfDistanceRange(p->boundary, nodes[5]->boundary).first, 2.0 - kProfTol);
    }
  }
  for (TraceNestNode_t* n : nodes) {
    ASSERT_EQ(TraceProfileAddPasses(tool.get(), 0.0, 0, 1.0, 0, 3, 0.0, 0, 1, kProfTol, nullptr, 0, 0.0, nullptr,
                                    nullptr, ring, n->innerNest != nullptr ? n->innerNest : n),
              ERR_OK);
    ASSERT_EQ(TraceProfileLinkPasses(0, 0, 1.0, n), ERR_OK);
  }
  ProfFreeRing(&ring);
}

}  // namespace
