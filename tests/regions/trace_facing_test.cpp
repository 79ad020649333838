// Facing passes: the pocketing path against pocketing itself, the growing
// path from open boundary runs, coverage of the region and bad input.
#include "regions/TRACEFacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceSplit.h"

namespace {

constexpr double kTol = 0.01;

// A polyline trace whose vertices carry the given flags words.
Trace_t* FlaggedTrace(const PointRun& pts, const std::vector<int32_t>& flags) {
  Trace_t* t = PolylineTrace(pts);
  RingNode_t* n = t->nodes;
  size_t i = 0;
  do {
    TraceNodeVertex(n)->flags = flags[i++];
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

Trace_t* SquareFlags(double x0, double y0, double x1, double y1, const std::vector<int32_t>& flags) {
  return FlaggedTrace({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}}, flags);
}

Trace_t* ClockwiseSquare(double x0, double y0, double x1, double y1) {
  return FlaggedTrace({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}}, {1, 1, 1, 1, 1});
}

struct Region {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  Region(Trace_t* boundary, const std::vector<Trace_t*>& islands) {
    EXPECT_EQ(TraceListAppend(boundary, &traces.l), ERR_OK);
    for (Trace_t* i : islands) EXPECT_EQ(TraceListAppend(i, &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
  }
  ~Region() { TraceNestFree(&ring); }
};

std::vector<std::pair<int32_t, PointRun>> Passes(const TraceListListNode_t* groups) {
  std::vector<std::pair<int32_t, PointRun>> out;
  if (groups == nullptr) return out;
  const TraceListListNode_t* g = groups;
  do {
    const TraceListNode_t* p = g->traces;
    if (p != nullptr) {
      do {
        out.push_back({p->segmentCode, TracePoints(p->trace)});
        p = TraceListNext(p);
      } while (p != g->traces);
    }
    out.push_back({-100, {}});  // group end
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return out;
}

std::vector<int32_t> Codes(const TraceListNode_t* list) {
  std::vector<int32_t> out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->segmentCode);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

void ExpectSamePasses(const TraceListListNode_t* a, const TraceListListNode_t* b) {
  const auto pa = Passes(a), pb = Passes(b);
  ASSERT_EQ(pa.size(), pb.size());
  for (size_t i = 0; i < pa.size(); ++i) {
    EXPECT_EQ(pa[i].first, pb[i].first) << i;
    ExpectPoints(pa[i].second, pb[i].second);
  }
}

// Pocketing as the facing of a region copied whole does it.
void PocketAsFacing(int32_t outsideIn, int32_t kind, double step, TraceNestNode_t* region) {
  const double half = kTol / 2;
  ASSERT_EQ(TracePocketingOffsetRegion(outsideIn, 0, 0, 1, kind, step, kTol, &half, nullptr, region, region->children,
                                       &region->innerNest),
            ERR_OK);
  ASSERT_EQ(TracePocketingOrientRegion(outsideIn, region, nullptr), ERR_OK);
  ASSERT_EQ(TracePocketingLinkRegion(1, 0, step, outsideIn, region), ERR_OK);
}

TEST(TraceFacingRegion, BoundaryCopiedWholeIsPocketedWithIslandPasses) {
  for (int32_t outsideIn : {0, 1}) {
    for (int32_t kind : {TAH_ORIENT_KEEP, TAH_ORIENT_REVERSE, TAH_ORIENT_ALTERNATE}) {
      Region faced(SquareFlags(0, 0, 30, 20, {1, 1, 1, 1, 1}), {ClockwiseSquare(10, 8, 14, 12)});
      Region pocketed(SquareFlags(0, 0, 30, 20, {1, 1, 1, 1, 1}), {ClockwiseSquare(10, 8, 14, 12)});
      ASSERT_EQ(TraceFacingRegion(nullptr, 1, outsideIn, 0, 1, kind, 2.5, kTol, nullptr, nullptr, faced.ring,
                                  faced.ring->children),
                ERR_OK);
      PocketAsFacing(outsideIn, kind, 2.5, pocketed.ring);
      ExpectSamePasses(faced.ring->traceLists, pocketed.ring->traceLists);
      EXPECT_NE(faced.ring->traceLists, nullptr);
    }
  }
}

TEST(TraceFacingRegion, WhollyOpenBoundaryIsPocketedOutsideInWithKindsSwapped) {
  const int32_t swapped[] = {TAH_ORIENT_REVERSE, TAH_ORIENT_KEEP, TAH_ORIENT_ALTERNATE};
  for (int32_t kind : {TAH_ORIENT_KEEP, TAH_ORIENT_REVERSE, TAH_ORIENT_ALTERNATE}) {
    Region faced(SquareFlags(0, 0, 30, 20, {2, 2, 2, 2, 2}), {});
    Region pocketed(SquareFlags(0, 0, 30, 20, {2, 2, 2, 2, 2}), {});
    ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, 1, kind, 3, kTol, nullptr, nullptr, faced.ring, nullptr), ERR_OK);
    PocketAsFacing(1, swapped[kind], 3, pocketed.ring);
    ExpectSamePasses(faced.ring->traceLists, pocketed.ring->traceLists);
  }
}

double NearestPass(const Vec3_t& p, const TraceListListNode_t* groups) {
  double best = kTraceFarDistance;
  const TraceListListNode_t* g = groups;
  do {
    const TraceListNode_t* n = g->traces;
    do {
      double d = kTraceFarDistance;
      TraceNearestPointXY(&p, n->trace, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      best = std::min(best, d);
      n = TraceListNext(n);
    } while (n != g->traces);
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups);
  return best;
}

TEST(TraceFacingRegion, MixedBoundaryGrowsFromItsRunInsideTheRegion) {
  // The lower side is open (edge kind 2): passes grow from the other three.
  Region r(SquareFlags(0, 0, 20, 12, {2, 2, 1, 1, 2}), {});
  const double step = 2;
  ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, 1, TAH_ORIENT_KEEP, step, kTol, nullptr, nullptr, r.ring, nullptr),
            ERR_OK);
  ASSERT_NE(r.ring->traceLists, nullptr);
  // Every pass stays in the region, and the run itself is among them.
  bool runFound = false;
  const TraceListListNode_t* g = r.ring->traceLists;
  do {
    const TraceListNode_t* n = g->traces;
    do {
      for (const Vec3_t& v : TracePoints(n->trace)) {
        EXPECT_GE(v.x, -kTol);
        EXPECT_LE(v.x, 20 + kTol);
        EXPECT_GE(v.y, -kTol);
        EXPECT_LE(v.y, 12 + kTol);
      }
      const PointRun pts = TracePoints(n->trace);
      if (pts.size() == 4 && std::hypot(pts.front().x - 20, pts.front().y) < 1e-9 &&
          std::hypot(pts.back().x, pts.back().y) < 1e-9)
        runFound = true;
      n = TraceListNext(n);
    } while (n != g->traces);
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != r.ring->traceLists);
  EXPECT_TRUE(runFound);
  // No stripe wider than the stepover is left: every point of the region
  // lies within a stepover of a pass.
  for (double x = 0.25; x < 20; x += 0.5)
    for (double y = 0.25; y < 12; y += 0.5)
      EXPECT_LE(NearestPass({x, y, 0}, r.ring->traceLists), step + kTol) << x << " " << y;
}

Trace_t* RoundIsland(double x, double y, double r) {
  const Vec3_t c{x, y, 0}, ax{1, 0, 0}, n{0, 0, -1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &ax, &n, &t), ERR_OK);
  return t;
}

double NearestTo(const Vec3_t& p, const Trace_t* t) {
  double d = kTraceFarDistance;
  TraceNearestPointXY(&p, t, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d;
}

TEST(TraceFacingOffsetLoops, GrownLoopsLieAtTheirDistanceAndReachEveryPoint) {
  // Fronts grown from islands (round ones and turned bars, some close enough
  // to merge and enclose space between them): every loop of level k lies at
  // k x stepover from the islands (brute force: the nearest island outline),
  // and every point of the region whose distance t from the islands lies
  // between k and k + 1 stepovers has a loop of level k within t - k x
  // stepover (the nearest island point is reached through it).
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (double step : {2.0, 1.5, 1.0}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(testing::Message() << "stepover " << step << " round " << round);
      Region r(SquareTrace(0, 0, 60, 40), {});
      OwnedTraceList sources;
      std::vector<Vec3_t> centres;
      for (int tries = 0; tries < 400 && BsListCount(sources.l) < 5; ++tries) {
        const double x = 8 + 44 * unit(rng), y = 8 + 24 * unit(rng);
        bool apart = true;
        for (const Vec3_t& c : centres) apart = apart && std::hypot(c.x - x, c.y - y) > 9;
        if (!apart) continue;
        centres.push_back({x, y, 0});
        Trace_t* t = nullptr;
        if (tries % 2 == 0) {
          t = RoundIsland(x, y, 1.5 + 1.5 * unit(rng));
        } else {
          // The turn is drawn before the length, as the bars were first
          // drawn (the order of a call's arguments is the compiler's).
          const double turn = kTwoPi * unit(rng);
          t = TurnedBar(x, y, 1.5, 5 + 2 * unit(rng), turn);
        }
        ASSERT_EQ(TraceListAppend(t, &sources.l), ERR_OK);
      }
      ASSERT_GE(BsListCount(sources.l), 3);
      // In the second round the islands lie in space that fronts from the
      // walls enclose: a counter-clockwise loop a little inside the walls,
      // which shrinks as the islands' fronts grow.
      if (round == 1) {
        ASSERT_EQ(TraceListAppend(SquareTrace(1, 1, 59, 39), &sources.l), ERR_OK);
      }
      auto toSources = [&](const Vec3_t& p) {
        double best = std::numeric_limits<double>::max();
        const TraceListNode_t* n = sources.l;
        do {
          best = std::min(best, NearestTo(p, n->trace));
          n = TraceListNext(n);
        } while (n != sources.l);
        return best;
      };
      TraceListNode_t* copies = nullptr;
      ASSERT_EQ(TraceListCopy(sources.l, &copies), ERR_OK);
      TraceNestNode_t* ring = nullptr;
      ASSERT_EQ(TraceNestFromList(copies, &ring), ERR_OK);
      for (TraceListNode_t* n = copies;;) {
        n->trace = nullptr;
        n = TraceListNext(n);
        if (n == copies) break;
      }
      TraceFreeList(&copies);
      Array_t* crossings = nullptr;
      ASSERT_EQ(TraceCrossingArrayCreate(100, 100, &crossings), ERR_OK);
      ASSERT_EQ(TraceFacingOffsetLoops(r.ring, crossings, step, kTol, nullptr, nullptr, ring), ERR_OK);
      ArrayFree(crossings);
      // The levels hang one under the first loop of the level before.
      std::vector<std::vector<const Trace_t*>> levels;
      std::vector<std::pair<TraceNestNode_t*, int>> stack;
      for (TraceNestNode_t* n = ring;;) {
        stack.push_back({n, 0});
        n = TraceNestNext(n);
        if (n == ring) break;
      }
      while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (levels.size() <= static_cast<size_t>(depth)) levels.resize(depth + 1);
        levels[depth].push_back(n->boundary);
        if (n->children != nullptr)
          for (TraceNestNode_t* c = n->children;;) {
            stack.push_back({c, depth + 1});
            c = TraceNestNext(c);
            if (c == n->children) break;
          }
      }
      ASSERT_GE(levels.size(), 3u);
      int offDistance = 0;
      for (size_t k = 1; k < levels.size(); ++k)
        for (const Trace_t* t : levels[k])
          for (const Vec3_t& v : TracePoints(t))
            if (std::fabs(toSources(v) - step * k) > 3 * kTol) ++offDistance;
      EXPECT_EQ(offDistance, 0);
      int unreached = 0, judged = 0;
      for (double x = 0.5; x < 60; x += 1.5)
        for (double y = 0.5; y < 40; y += 1.5) {
          const Vec3_t p{x, y, 0};
          const double t = toSources(p);
          const size_t k = static_cast<size_t>(std::floor(t / step));
          bool inIsland = false;
          const TraceListNode_t* n = sources.l;
          do {
            int32_t state = TRACE_NEST_OUTSIDE, turn = 0;
            EXPECT_EQ(TraceContainsPoint(&p, n->trace, &state), ERR_OK);
            EXPECT_EQ(TraceOrientation(n->trace, &turn), ERR_OK);
            // Inside a clockwise island, or outside the counter-clockwise loop.
            inIsland = inIsland || (turn == 1 ? state == TRACE_NEST_OUTSIDE : state != TRACE_NEST_OUTSIDE);
            n = TraceListNext(n);
          } while (n != sources.l);
          if (inIsland || k < 1) continue;
          ++judged;
          if (k >= levels.size()) {
            ++unreached;
            continue;
          }
          double nearest = std::numeric_limits<double>::max();
          for (const Trace_t* l : levels[k]) nearest = std::min(nearest, NearestTo(p, l));
          if (nearest > t - step * k + 3 * kTol) ++unreached;
        }
      EXPECT_GT(judged, 500);
      EXPECT_EQ(unreached, 0);
      TraceNestFreeWithTraces(&ring);
    }
  }
}

TEST(TraceFacingRegion, IslandsWhoseLoopsTouchAreFaced) {
  // The upper and lower sides are open; the loops grown about the two
  // islands touch at the origin (radius 4 + 6 x 2 = 16 at stepover 2), where
  // they cross twice a few rounding errors apart.
  for (double step : {2.0, 1.0}) {
    SCOPED_TRACE(step);
    Region r(SquareFlags(-40, -24, 40, 24, {2, 1, 2, 1, 2}), {RoundIsland(-16, 0, 4), RoundIsland(16, 0, 4)});
    ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, step, 0, step, kTol, nullptr, nullptr, r.ring, r.ring->children),
              ERR_OK);
    ASSERT_NE(r.ring->traceLists, nullptr);
    // Every pass stays in the region and off the islands; the place where
    // the loops touch is cut.
    const TraceListListNode_t* g = r.ring->traceLists;
    do {
      const TraceListNode_t* n = g->traces;
      do {
        for (const Vec3_t& v : TracePoints(n->trace)) {
          EXPECT_LE(std::fabs(v.x), 40 + kTol);
          EXPECT_LE(std::fabs(v.y), 24 + kTol);
          EXPECT_GE(std::hypot(std::fabs(v.x) - 16, v.y), 4 - kTol) << v.x << " " << v.y;
        }
        n = TraceListNext(n);
      } while (n != g->traces);
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != r.ring->traceLists);
    EXPECT_LE(NearestPass({0, 0, 0}, r.ring->traceLists), step + kTol);
    for (double x : {-16.0, 16.0}) EXPECT_NEAR(NearestPass({x, 4 + step, 0}, r.ring->traceLists), 0.0, kTol) << x;
  }
}

TEST(TraceFacingRegion, BadInputIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double step : {0.0, 1e-9, nan, -1.0}) {
    Region r(SquareFlags(0, 0, 20, 12, {2, 2, 1, 1, 2}), {});
    EXPECT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, 1, 0, step, kTol, nullptr, nullptr, r.ring, nullptr), ERR_BAD_ARG);
    EXPECT_EQ(r.ring->traceLists, nullptr);
  }
  Region r(SquareFlags(0, 0, 20, 12, {2, 2, 1, 1, 2}), {});
  EXPECT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, 1, 0, 1, nan, nullptr, nullptr, r.ring, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, 1, 0, 1, kTol, nullptr, nullptr, nullptr, nullptr), ERR_BAD_ARG);
}

// Flags word of every vertex: `open` on the first `openCount` vertices (and
// the closing one), 1 on the others.
void SetRunFlags(Trace_t* t, int32_t open, int openCount) {
  RingNode_t* n = t->nodes;
  const RingNode_t* last = RingLastNode(t);
  int i = 0;
  do {
    TraceNodeVertex(n)->flags = i < openCount || (n == last && openCount > 0) ? open : 1;
    ++i;
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

TEST(TraceFacingRegion, BadShapesAndToolRadiusZeroGivePassesOrAnErrorAndKeepTheBoundary) {
  // Each shape faced with its boundary copied whole (pocketing path) and
  // with an open first side (growing path), tool radius 0 and 1.5,
  // leftovers off and on: passes or an error, no hang, the boundary's
  // direction as it was (the sanitizer build reports anything leaked).
  // Leftovers need a tool radius: with none they are refused.
  struct Shape {
    PointRun boundary;
    std::vector<PointRun> islands;
    bool sound;  // a proper region: passes expected
  };
  const Shape shapes[] = {
      {{{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}}, {}, false},  // self-crossing
      {{{0, 0, 0}, {0, 12, 0}, {16, 12, 0}, {16, 0, 0}, {0, 0, 0}}, {}, true},   // clockwise
      {{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 0, 0}}, {}, false},              // zero area
      {{{0, 0, 0}, {16, 0, 0}, {16, 12, 0}, {0, 12, 0}, {0, 0, 0}}, {{{4, 6, 0}, {12, 6, 0}}}, false},  // open island
      {{{0, 0, 0}, {16, 0, 0}, {16, 12, 0}, {0, 12, 0}, {0, 0, 0}},
       {{{12, 4, 0}, {12, 8, 0}, {20, 8, 0}, {20, 4, 0}, {12, 4, 0}}},
       false},  // island across the boundary
      {{{0, 0, 0}, {16, 0, 0}, {16, 12, 0}, {0, 12, 0}, {0, 0, 0}},
       {{{4, 4, 0}, {4, 8, 0}, {8, 8, 0}, {8, 4, 0}, {4, 4, 0}}},
       true},
  };
  for (const Shape& shape : shapes) {
    for (int openCount : {0, 2}) {
      for (double radius : {0.0, 1.5}) {
        for (int32_t leftover : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "shape " << (&shape - shapes) << " open " << openCount << " radius "
                                          << radius << " leftover " << leftover);
          // The islands handed over as they are, not nested.
          OwnedTraceList boundaryList, islandList;
          Trace_t* boundary = PolylineTrace(shape.boundary);
          SetRunFlags(boundary, TRACE_VF_KIND2, openCount);
          ASSERT_EQ(TraceListAppend(boundary, &boundaryList.l), ERR_OK);
          for (const PointRun& i : shape.islands) ASSERT_EQ(TraceListAppend(PolylineTrace(i), &islandList.l), ERR_OK);
          TraceNestNode_t* region = nullptr;
          TraceNestNode_t* islands = nullptr;
          ASSERT_EQ(TraceNestFromList(boundaryList.l, &region), ERR_OK);
          if (islandList.l != nullptr) {
            ASSERT_EQ(TraceNestFromList(islandList.l, &islands), ERR_OK);
          }
          int32_t before = 0, after = 0;
          const ErrorKind orientRc = TraceOrientation(boundary, &before);
          const ErrorKind rc = TraceFacingRegion(nullptr, 1, 0, leftover, radius, TAH_ORIENT_KEEP, 2, kTol, nullptr,
                                                 nullptr, region, islands);
          EXPECT_TRUE(rc == ERR_OK || rc < 0) << rc;
          EXPECT_EQ(TraceOrientation(boundary, &after), orientRc);
          EXPECT_EQ(after, before);
          if (shape.sound && radius == 0.0 && leftover != 0) {
            // Leftovers of a tool without radius: refused, nothing made.
            EXPECT_EQ(rc, ERR_BAD_ARG);
            EXPECT_EQ(region->traceLists, nullptr);
          } else if (shape.sound) {
            EXPECT_EQ(rc, ERR_OK);
            EXPECT_NE(region->traceLists, nullptr);
            // Every pass point in the region's box.
            for (const auto& [code, pts] : Passes(region->traceLists))
              for (const Vec3_t& v : pts) {
                EXPECT_GE(v.x, -kTol);
                EXPECT_LE(v.x, 16 + kTol);
                EXPECT_GE(v.y, -kTol);
                EXPECT_LE(v.y, 12 + kTol);
              }
          }
          TraceNestFree(&islands);
          TraceNestFree(&region);
        }
      }
    }
  }
}

// A region of the ring with one group of one closed cutting pass.
void AddLoopGroup(TraceNestNode_t* region, Trace_t* loop) {
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(loop, &list), ERR_OK);
  list->segmentCode = PATH_SEG_CUT;
  auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  group->traces = list;
  group->next = group->prev = group;
  EXPECT_EQ(BsListAppend(group, reinterpret_cast<BsListNode_t**>(&region->traceLists)), ERR_OK);
}

TEST(TraceFacingRampEntriesTree, EveryRegionOfTheRingAndInsideItsIslandsGetsItsRamp) {
  constexpr double kDeg30 = 3.141592653589793 / 6;
  for (double angle : {kDeg30, 0.0005}) {
    SCOPED_TRACE(angle);
    // Two regions side by side; the first has an island holding a pocket.
    Region r(SquareTrace(0, 0, 40, 40),
             {ClockwiseSquare(10, 10, 30, 30), SquareTrace(15, 15, 25, 25), SquareTrace(50, 0, 70, 20)});
    std::vector<TraceNestNode_t*> regions;
    for (TraceNestNode_t* n = r.ring;;) {
      regions.push_back(n);
      n = TraceNestNext(n);
      if (n == r.ring) break;
    }
    ASSERT_EQ(regions.size(), 2u);
    if (regions[0]->children == nullptr) std::swap(regions[0], regions[1]);
    ASSERT_NE(regions[0]->children, nullptr);
    TraceNestNode_t* island = regions[0]->children;
    ASSERT_NE(island->children, nullptr);
    TraceNestNode_t* pocket = island->children;
    AddLoopGroup(regions[0], SquareTrace(2, 2, 38, 38));
    AddLoopGroup(regions[1], SquareTrace(52, 2, 68, 18));
    AddLoopGroup(pocket, SquareTrace(17, 17, 23, 23));
    AddLoopGroup(island, SquareTrace(11, 11, 29, 29));  // an island is no region: untouched
    ASSERT_EQ(TraceFacingRampEntriesTree(kTol, 0, 100, 1.0, 0, 2.0, angle, 2.0, 1.0, r.ring), ERR_OK);
    const bool ramps = angle > 0.01;
    for (TraceNestNode_t* n : {regions[0], regions[1], pocket}) {
      const std::vector<int32_t> codes = Codes(n->traceLists->traces);
      EXPECT_EQ(codes.front(), ramps ? PATH_SEG_RAMP_CONTOUR : PATH_SEG_CUT);
      EXPECT_EQ(codes.size(), ramps ? 2u : 1u);
    }
    EXPECT_EQ(Codes(island->traceLists->traces), std::vector<int32_t>{PATH_SEG_CUT});
    for (TraceNestNode_t* n : {regions[0], regions[1], pocket, island}) TraceListListFree(&n->traceLists);
  }
  EXPECT_EQ(TraceFacingRampEntriesTree(kTol, 0, 100, 1.0, 0, 2.0, 0.5, 2.0, 1.0, nullptr), ERR_OK);
}

// Frees the lists of an array of pass lists, their kind-1 attachments first.
void FreePieces(ArrayPtr_t** a) {
  if (*a == nullptr) return;
  for (int32_t i = 0; i < (*a)->count; ++i) {
    auto* l = static_cast<TraceListNode_t*>((*a)->items[i]);
    const TraceListNode_t* n = l;
    do {
      Trace_t* t = n->trace;
      if (t != nullptr && t->items != nullptr && t->items->kind == 1) {
        RingItem_t* it = t->items;
        t->items = nullptr;
        RingItem_t* first = it;
        do {
          RingItem_t* next = static_cast<RingItem_t*>(it->next);
          auto* list = static_cast<TraceListNode_t*>(it->object);
          TraceFreeList(&list);
          free(it);
          it = next;
        } while (it != first);
      }
      n = TraceListNext(n);
    } while (n != l);
    TraceFreeList(&l);
  }
  ArrayPtrFree(*a);
  *a = nullptr;
}

double ListLength(const TraceListNode_t* l) {
  double sum = 0;
  const TraceListNode_t* n = l;
  do {
    double len = 0;
    EXPECT_EQ(TraceLength(n->trace, &len), ERR_OK);
    sum += len;
    n = TraceListNext(n);
  } while (n != l);
  return sum;
}

TEST(TraceFacingClipChain, PartsInsideKeptOpenPassesTiedAndTheBoundaryCut) {
  Region r(SquareTrace(0, 0, 20, 20), {});
  Array_t* crossings = nullptr;
  ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
  // A closed pass across the left side carrying an attached pass list, a
  // closed pass wholly outside, an open pass from the lower side to the
  // upper one.
  TraceListNode_t* passes = nullptr;
  Trace_t* across = SquareTrace(-5, 5, 10, 15);
  TraceListNode_t* attached = nullptr;
  ASSERT_EQ(TraceListAppend(SquareTrace(3, 8, 5, 10), &attached), ERR_OK);
  attached->segmentCode = PATH_SEG_LEFTOVER;
  ASSERT_EQ(TraceAttachItem(across, 1, attached), ERR_OK);
  ASSERT_EQ(TraceListAppend(across, &passes), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(30, 30, 35, 35), &passes), ERR_OK);
  ASSERT_EQ(TraceListAppend(PolylineTrace({{15, 0, 0}, {15, 20, 0}}), &passes), ERR_OK);
  ArrayPtr_t* pieces = nullptr;
  ArrayPtr_t* connectors = nullptr;
  ASSERT_EQ(TraceFacingClipChain(r.ring, crossings, &passes, &pieces, &connectors), ERR_OK);
  EXPECT_EQ(passes, nullptr);
  ASSERT_EQ(pieces->count, 2);
  // The part of the square inside: one trace from (0, 5) round to (0, 15)
  // (or back), 10 + 10 + 10 long, every point at x >= 0, with a copy of the
  // attached list.
  const auto* inside = static_cast<const TraceListNode_t*>(pieces->items[0]);
  ASSERT_EQ(BsListCount(inside), 1);
  EXPECT_NEAR(ListLength(inside), 30, 1e-9);
  for (const Vec3_t& v : TracePoints(inside->trace)) EXPECT_GE(v.x, -1e-9);
  ASSERT_NE(inside->trace->items, nullptr);
  EXPECT_EQ(inside->trace->items->kind, 1);
  const auto* copy = static_cast<const TraceListNode_t*>(inside->trace->items->object);
  EXPECT_EQ(copy->segmentCode, PATH_SEG_LEFTOVER);
  // The open pass survives whole.
  const auto* open = static_cast<const TraceListNode_t*>(pieces->items[1]);
  ExpectPoints(TracePoints(open->trace), {{15, 0, 0}, {15, 20, 0}});
  // The boundary cut at the four places: its pieces make the whole side.
  ASSERT_EQ(connectors->count, 1);
  const auto* cut = static_cast<const TraceListNode_t*>(connectors->items[0]);
  EXPECT_GE(BsListCount(cut), 4);
  EXPECT_NEAR(ListLength(cut), 80, 1e-9);
  FreePieces(&pieces);
  FreePieces(&connectors);
  // Missing pieces: -2.
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TraceFacingClipChain(r.ring, crossings, &none, &pieces, &connectors), ERR_BAD_ARG);
  EXPECT_EQ(TraceFacingClipChain(nullptr, crossings, &none, &pieces, &connectors), ERR_BAD_ARG);
  ArrayFree(crossings);
}

// The clip of a chain as a plain walk: every closed pass met with the whole
// region boundary by TraceIntersect and each of its parts tested by
// TraceFacingInside (passes without attached lists).
void ClipChainByPlainWalk(TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** passes,
                          std::vector<std::vector<std::pair<int32_t, PointRun>>>* pieces,
                          std::vector<PointRun>* connectors, int32_t* connectorTag) {
  ASSERT_EQ(ArrayClear(crossings), ERR_OK);
  int32_t lastTag = 0;
  while (*passes != nullptr) {
    TraceListNode_t* pass = nullptr;
    BsListPopFirstTyped(passes, &pass);
    Trace_t* t = pass->trace;
    lastTag = t->tag;
    TraceListNode_t* kept = nullptr;
    if (TraceIsClosedXY(t)) {
      const int32_t before = crossings->count;
      ASSERT_EQ(TraceIntersect(t, region->boundary, crossings), ERR_OK);
      if (crossings->count > before) {
        TraceListNode_t* split = nullptr;
        ASSERT_EQ(TraceSplitAtCrossings(crossings, t, &split), ERR_OK);
        while (split != nullptr) {
          TraceListNode_t* part = nullptr;
          BsListPopFirstTyped(&split, &part);
          int32_t inside = 0;
          ASSERT_EQ(TraceFacingInside(part->trace, region, &inside), ERR_OK);
          if (inside != 0) {
            part->segmentCode = PATH_SEG_CUT;
            BsListAppendTyped(part, &kept);
          } else {
            TraceFreeList(&part);
          }
        }
      }
    } else {
      ASSERT_EQ(TraceFacingRecordEnds(t, region->boundary, crossings), ERR_OK);
      BsListAppendTyped(pass, &kept);
      pass = nullptr;
    }
    if (kept != nullptr) {
      ASSERT_EQ(TraceListJoin(1e-6, &kept), ERR_OK);
      std::vector<std::pair<int32_t, PointRun>> list;
      for (const TraceListNode_t* k = kept;;) {
        list.push_back({k->segmentCode, TracePoints(k->trace)});
        k = TraceListNext(k);
        if (k == kept) break;
      }
      pieces->push_back(list);
    }
    TraceFreeList(&kept);
    TraceFreeList(&pass);
  }
  if (crossings->count > 0) {
    TraceListNode_t* cut = nullptr;
    ASSERT_EQ(TraceSplitAtCrossings(crossings, region->boundary, &cut), ERR_OK);
    for (const TraceListNode_t* c = cut; c != nullptr;) {
      connectors->push_back(TracePoints(c->trace));
      c = TraceListNext(c);
      if (c == cut) break;
    }
    TraceFreeList(&cut);
  }
  *connectorTag = lastTag;
}

Trace_t* CircleTrace(double x, double y, double r) {
  const Vec3_t c{x, y, 0}, xAxis{1, 0, 0}, normal{0, 0, 1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &xAxis, &normal, &t), ERR_OK);
  return t;
}

// A closed loop about (cx, cy): n teeth between radius r and r + h, every
// fourth tooth tip an arc through its middle, counter-clockwise.
Trace_t* ArcTeeth(double cx, double cy, double r, double h, int n) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (int i = 0; i <= 2 * n; ++i) {
    const double a = 3.141592653589793 * (i % (2 * n)) / n;
    const double rr = i % 2 == 0 ? r : r + h;
    TraceVertex_t v{};
    v.x = cx + rr * std::cos(a);
    v.y = cy + rr * std::sin(a);
    v.flags = i % 4 == 1 && i < 2 * n ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// The clip of chains against a region prepared once gives the parts, their
// order and codes, and the boundary's cut pieces of the plain walk: toothed
// boundaries with arc tips and islands, chains of grown loops crossing the
// boundary, lying inside it or about an island, toothed loops anywhere,
// open passes along a run and fans of long lines through one point.
TEST(TraceFacingClipChain, AgreesWithThePlainWalk) {
  std::mt19937 rng(1121);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> teeth(5, 60);
  int parts = 0;
  for (int round = 0; round < 24; ++round) {
    std::vector<Trace_t*> islands;
    const int count = round % 4;
    for (int i = 0; i < count; ++i)
      islands.push_back(ClockwiseSquare(-12 + 8 * i, -3, -9 + 8 * i, 0));
    // Drawn last argument first (the order of a call's arguments is the
    // compiler's; this is the order the cases were first drawn in).
    const int outerTeeth = teeth(rng);
    Region r(ArcTeeth(0, 0, 20, 0.3 + 3 * unit(rng), outerTeeth), islands);
    // One chain, made twice.
    std::vector<Trace_t*> made;
    for (int k = 0; k < 10; ++k) {
      const double rr = 6 + 2.2 * k + unit(rng);
      if (k % 3 == 2) {
        const int n = teeth(rng);
        const double depth = 0.5 * unit(rng) + 0.05, y = unit(rng), x = unit(rng);
        made.push_back(ArcTeeth(x, y, rr, depth, n));
      } else {
        const double y = unit(rng), x = unit(rng);
        made.push_back(CircleTrace(x, y, rr));
      }
    }
    {
      const int n = teeth(rng);
      const double radius = 2 + 5 * unit(rng), y = 40 * unit(rng) - 20, x = 40 * unit(rng) - 20;
      made.push_back(ArcTeeth(x, y, radius, 0.4, n));
    }
    made.push_back(PolylineTrace({{-30, -18 + round * 0.5, 0}, {30, -18 + round * 0.5, 0}}));
    const double fx = 10 * unit(rng), fy = 10 * unit(rng);
    for (int k = 0; k < 3; ++k) {
      const double a = 3.141592653589793 * unit(rng);
      made.push_back(PolylineTrace({{fx, fy, 0}, {fx + 40 * std::cos(a), fy + 40 * std::sin(a), 0}}));
    }
    TraceListNode_t* mine = nullptr;
    TraceListNode_t* plain = nullptr;
    for (Trace_t* t : made) {
      Trace_t* copy = nullptr;
      ASSERT_EQ(TraceCopy(t, &copy), ERR_OK);
      ASSERT_EQ(TraceListAppend(t, &mine), ERR_OK);
      ASSERT_EQ(TraceListAppend(copy, &plain), ERR_OK);
    }
    Array_t* crossings = nullptr;
    ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
    std::vector<std::vector<std::pair<int32_t, PointRun>>> wantPieces;
    std::vector<PointRun> wantConnectors;
    int32_t wantTag = -1;
    ClipChainByPlainWalk(r.ring, crossings, &plain, &wantPieces, &wantConnectors, &wantTag);
    const int32_t wantCrossings = crossings->count;
    ArrayPtr_t* pieces = nullptr;
    ArrayPtr_t* connectors = nullptr;
    ASSERT_EQ(TraceFacingClipChain(r.ring, crossings, &mine, &pieces, &connectors), ERR_OK);
    EXPECT_EQ(crossings->count, wantCrossings) << round;
    ASSERT_EQ(pieces->count, static_cast<int32_t>(wantPieces.size())) << round;
    for (int32_t i = 0; i < pieces->count; ++i) {
      const auto* l = static_cast<const TraceListNode_t*>(pieces->items[i]);
      ASSERT_EQ(BsListCount(l), static_cast<int>(wantPieces[static_cast<size_t>(i)].size())) << round;
      for (const auto& [code, pts] : wantPieces[static_cast<size_t>(i)]) {
        EXPECT_EQ(l->segmentCode, code) << round;
        ExpectPoints(TracePoints(l->trace), pts, 0.0);
        l = TraceListNext(l);
        ++parts;
      }
    }
    const int32_t cut = connectors->count == 0 ? 0 : BsListCount(static_cast<TraceListNode_t*>(connectors->items[0]));
    ASSERT_EQ(cut, static_cast<int32_t>(wantConnectors.size())) << round;
    if (cut > 0) {
      const auto* c = static_cast<const TraceListNode_t*>(connectors->items[0]);
      for (const PointRun& pts : wantConnectors) {
        EXPECT_EQ(c->trace->tag, wantTag) << round;
        ExpectPoints(TracePoints(c->trace), pts, 0.0);
        c = TraceListNext(c);
      }
    }
    FreePieces(&pieces);
    FreePieces(&connectors);
    TraceFreeList(&plain);
    ArrayFree(crossings);
  }
  // Enough parts are compared to matter.
  EXPECT_GT(parts, 200);
}

TEST(TraceFacingInside, ShortTracesAreNotInside) {
  Region r(SquareFlags(0, 0, 10, 10, {1, 1, 1, 1, 1}), {ClockwiseSquare(4, 4, 6, 6)});
  struct Case {
    PointRun pts;
    int32_t inside;
  };
  const Case cases[] = {{{{1, 1, 0}, {3, 1, 0}}, 1},
                        {{{1, 1, 0}, {1, 1 + 1e-7, 0}}, 0},
                        {{{4.5, 5, 0}, {5.5, 5, 0}}, 0},
                        {{{20, 1, 0}, {23, 1, 0}}, 0},
                        {{{0, 0, 0}, {10, 0, 0}}, 1}};
  for (const Case& c : cases) {
    Trace_t* t = PolylineTrace(c.pts);
    int32_t inside = -1;
    ASSERT_EQ(TraceFacingInside(t, r.ring, &inside), ERR_OK);
    EXPECT_EQ(inside, c.inside) << c.pts[0].x << " " << c.pts[0].y;
    RingDestroy(&t);
  }
}

TEST(TraceFacingLiftForks, ChildrenOfTheFirstForkFollowTheTop) {
  auto node = [](double s) {
    TraceListNode_t* l = nullptr;
    Trace_t* t = SquareFlags(0, 0, s, s, {1, 1, 1, 1, 1});
    EXPECT_EQ(TraceListAppend(t, &l), ERR_OK);
    TraceNestNode_t* n = nullptr;
    EXPECT_EQ(TraceNestFromList(l, &n), ERR_OK);
    l->trace = nullptr;
    TraceFreeList(&l);
    return n;
  };
  TraceNestNode_t* top = node(10);
  TraceNestNode_t* mid = node(9);
  TraceNestNode_t* a = node(1);
  TraceNestNode_t* b = node(2);
  BsListAppendTyped(mid, &top->children);
  BsListAppendTyped(a, &mid->children);
  BsListAppendTyped(b, &mid->children);
  TraceNestNode_t* nest = top;
  ASSERT_EQ(TraceFacingLiftForks(nest), ERR_OK);
  EXPECT_EQ(mid->children, nullptr);
  EXPECT_EQ(TraceNestNext(top), a);
  EXPECT_EQ(TraceNestNext(a), b);
  EXPECT_EQ(TraceNestNext(b), top);
  TraceNestFreeAll(&nest);
}

TEST(TraceFacingLiftForks, ForksBelowALiftedNodeAreLiftedToo) {
  // top -> {a, b}; a -> {c, d}; c -> e: every chain left is a single line
  // of loops, in the order top, a, c, d, b.
  auto node = [](double s) {
    TraceListNode_t* l = nullptr;
    Trace_t* t = SquareFlags(0, 0, s, s, {1, 1, 1, 1, 1});
    EXPECT_EQ(TraceListAppend(t, &l), ERR_OK);
    TraceNestNode_t* n = nullptr;
    EXPECT_EQ(TraceNestFromList(l, &n), ERR_OK);
    l->trace = nullptr;
    TraceFreeList(&l);
    return n;
  };
  TraceNestNode_t* top = node(10);
  TraceNestNode_t* a = node(5);
  TraceNestNode_t* b = node(4);
  TraceNestNode_t* c = node(2);
  TraceNestNode_t* d = node(1.5);
  TraceNestNode_t* e = node(1);
  BsListAppendTyped(a, &top->children);
  BsListAppendTyped(b, &top->children);
  BsListAppendTyped(c, &a->children);
  BsListAppendTyped(d, &a->children);
  BsListAppendTyped(e, &c->children);
  TraceNestNode_t* nest = top;
  ASSERT_EQ(TraceFacingLiftForks(nest), ERR_OK);
  const TraceNestNode_t* order[] = {top, a, c, d, b};
  const TraceNestNode_t* n = nest;
  for (const TraceNestNode_t* want : order) {
    EXPECT_EQ(n, want);
    n = TraceNestNext(n);
  }
  EXPECT_EQ(n, nest);
  EXPECT_EQ(top->children, nullptr);
  EXPECT_EQ(a->children, nullptr);
  EXPECT_EQ(c->children, e);
  EXPECT_EQ(TraceNestNext(e), e);
  TraceNestFreeAll(&nest);
}

TEST(TraceFacingAddCrossing, EndParameterMovesToTheNextSegment) {
  Trace_t* a = PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  Trace_t* b = PolylineTrace({{10, -5, 0}, {10, 5, 0}});
  Array_t* crossings = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TraceCrossing_t), 4, 4, &crossings), ERR_OK);
  const Vec3_t p{10, 0, 0};
  ASSERT_EQ(TraceFacingAddCrossing(&p, a, a->nodes, 1.0, b, b->nodes, 0.5, crossings), ERR_OK);
  const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, 0));
  EXPECT_EQ(c->kind, 1);
  EXPECT_EQ(c->first.node, RingNodeNext(a->nodes));
  EXPECT_EQ(c->first.param, 0.0);
  EXPECT_EQ(c->second.param, 0.5);
  EXPECT_EQ(TraceFacingAddCrossing(&p, nullptr, a->nodes, 0, b, b->nodes, 0, crossings), ERR_EMPTY);
  ArrayFree(crossings);
  RingDestroy(&a);
  RingDestroy(&b);
}

}  // namespace
