// The crossing-list pipeline of parallel and radial lines: sorting (a
// stable sort with no limit on segment indices), cleaning at boundary
// vertices and along edges until entries and exits alternate, ordering
// along the boundary, one-way and zig-zag linking, and the passes.
#include "regions/VCut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "buffers/LevelRecord.h"
#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

// Drives the stages that turn cut lines into passes and checks the state each stage leaves. The
// stages share one table with an entry per line: it is filled with crossings, each line's
// crossings are sorted, then resolved, then ordered along the boundary, linked into chains and
// finally turned into groups of traces. That order matters, since resolving works on sorted
// crossings and linking on resolved ones. The helpers flatten the circular crossing lists into
// vectors, run the first stages for one line or a fan of lines, and classify points against the
// region.
std::vector<VCutCrossing_t*> Crossings(VCutCrossing_t* list) {
  std::vector<VCutCrossing_t*> out;
  if (list == nullptr) return out;
  VCutCrossing_t* c = list;
  do {
    out.push_back(c);
    c = static_cast<VCutCrossing_t*>(c->next);
  } while (c != list);
  return out;
}

// The keys are about a million (250001 indices times 4 params) for 120000 items, so thousands of
// pairs tie on both index and param. Without such ties the check on the kept input order would
// prove nothing. The params are quarters, which a double holds exactly, so comparing them with ==
// is sound.
TEST(VCutSortCrossingList, MoreThanHundredThousandSegmentsInOrderTiesInListOrder) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> index(0, 250000);
  std::uniform_int_distribution<int> param(0, 3);
  VCutCrossing_t* list = nullptr;
  const int n = 120000;
  for (int i = 0; i < n; ++i) {
    auto* c = static_cast<VCutCrossing_t*>(calloc(1, sizeof(VCutCrossing_t)));
    // The node starts as a ring of one, linked to itself, before it joins the list.
    c->next = c;
    c->prev = c;
    c->onLine.index = index(rng);
    c->onLine.param = param(rng) / 4.0;
    c->ordinal = i;  // the input order, to see that ties keep it
    BsListAppendTyped(c, &list);
  }
  // Takes the address of the head because sorting may put another node first. The walk below
  // starts at the returned head, so it also checks that the head is the smallest.
  ASSERT_EQ(VCutSortCrossingList(&list), ERR_OK);
  const auto got = Crossings(list);
  ASSERT_EQ(got.size(), static_cast<size_t>(n));
  // Comparing neighbours is enough, as the order is transitive. Two nodes equal in index, param
  // and ordinal would fail too, so a node linked in twice does not pass.
  for (size_t i = 1; i < got.size(); ++i) {
    const VCutCrossing_t* a = got[i - 1];
    const VCutCrossing_t* b = got[i];
    const bool ordered = a->onLine.index < b->onLine.index ||
                         (a->onLine.index == b->onLine.index &&
                          (a->onLine.param < b->onLine.param ||
                           (a->onLine.param == b->onLine.param && a->ordinal < b->ordinal)));
    ASSERT_TRUE(ordered) << i;
  }
  // Makes sure the data really reached indices above 100000, which the test is about.
  EXPECT_GT(got.back()->onLine.index, 100000);
  // Frees from the vector, not by walking the ring, which would read next from a node already
  // freed.
  for (VCutCrossing_t* c : got) free(c);
  // An empty list is valid input and sorts to itself; a missing list pointer is an error.
  VCutCrossing_t* empty = nullptr;
  EXPECT_EQ(VCutSortCrossingList(&empty), ERR_OK);
  EXPECT_EQ(VCutSortCrossingList(nullptr), ERR_EMPTY);
}

// The resolved crossings of one line against the region.
struct OneLine {
  OwnedTraceList lines;
  Array_t* table = nullptr;
  // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor. A failed stage is reported and the next one still runs.
  OneLine(const PointRun& line, const NestRegion& region) {
    AppendPolyline(line, &lines.l);
    EXPECT_EQ(VCutLineCrossings(lines.l, region.nest, region.nest->children, &table), ERR_OK);
    EXPECT_EQ(VCutSortLineCrossings(table), ERR_OK);
    EXPECT_EQ(VCutResolveCrossings(region.nest, region.nest->children, table), ERR_OK);
  }
  // The destructor body runs before the members are destroyed, so the table goes while the lines
  // its crossings refer to still exist.
  ~OneLine() { VCutFreeLineTable(&table); }
  std::vector<Vec3_t> Points() const {
    std::vector<Vec3_t> out;
    for (VCutCrossing_t* c : Crossings(static_cast<VCutTableEntry_t*>(ArrayAt(table, 0))->crossings))
      out.push_back({c->onLine.x, c->onLine.y, 0});
    return out;
  }
};

// At the diamond's top (0, 5) both edges lie below the line, so it only touches and nothing is
// kept. At (-5, 0) and (5, 0) the boundary changes side, so the two edges meeting there must count
// as one crossing. At y = 1 the slanted edges give x = -4 and 4. In every case the kept count is
// even, as entries and exits pair up.
TEST(VCutResolveCrossings, VerticesAndEdgesTable) {
  NestRegion diamond({PolylineTrace({{0, -5, 0}, {5, 0, 0}, {0, 5, 0}, {-5, 0, 0}, {0, -5, 0}})});
  // A step: the boundary runs along y = 5 from (10, 5) to (20, 5) and goes
  // on upwards, so a line along it crosses once there.
  NestRegion step({PolylineTrace(
      {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {20, 5, 0}, {20, 10, 0}, {0, 10, 0}, {0, 0, 0}})});
  NestRegion square({SquareTrace(0, 0, 10, 10)});
  struct Case {
    const char* name;
    const NestRegion* region;
    PointRun line;
    std::vector<double> xs;  // kept crossings along the line
  };
  const Case cases[] = {
      {"through a convex vertex: both dropped", &diamond, {{-10, 5, 0}, {10, 5, 0}}, {}},
      {"through crossing vertices: one each", &diamond, {{-10, 0, 0}, {10, 0, 0}}, {-5, 5}},
      {"plain crossing", &diamond, {{-10, 1, 0}, {10, 1, 0}}, {-4, 4}},
      {"along an edge that returns to its side", &square, {{-5, 0, 0}, {15, 0, 0}}, {}},
      // The crossing at the edge's start goes, the one at its end stays.
      {"along an edge the boundary crosses", &step, {{-5, 5, 0}, {25, 5, 0}}, {0, 20}},
  };
  for (const Case& c : cases) {
    OneLine l(c.line, *c.region);
    const auto got = l.Points();
    ASSERT_EQ(got.size(), c.xs.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i].x, c.xs[i], 1e-9) << c.name;
    const auto crossings = Crossings(static_cast<VCutTableEntry_t*>(ArrayAt(l.table, 0))->crossings);
    // Resolving numbers the kept crossings afresh from 0, so dropped ones leave no gaps: on the
    // step the crossing at x = 20 has ordinal 1.
    for (size_t i = 0; i < crossings.size(); ++i) EXPECT_EQ(crossings[i]->ordinal, static_cast<int32_t>(i));
  }
}

// The radial pipeline over a star with a round hole: lines through the
// centre at n angles.
struct Radial {
  OwnedTraceList lines;
  Array_t* table = nullptr;
  Array_t* boundary = nullptr;
  Radial(const NestRegion& region, int n) {
    for (int k = 0; k < n; ++k) {
      // Half a turn is enough because each line extends to both sides of the centre. The shift of
      // 0.37 steps keeps lines off the axes: with n = 24 the step is 7.5 degrees and the first
      // line lies at 2.775 degrees.
      const double a = 3.14159265358979 * (k + 0.37) / n;
      AppendPolyline({{-30 * std::cos(a), -30 * std::sin(a), 0}, {30 * std::cos(a), 30 * std::sin(a), 0}}, &lines.l);
    }
    EXPECT_EQ(VCutLineCrossings(lines.l, region.nest, region.nest->children, &table), ERR_OK);
    EXPECT_EQ(VCutSortLineCrossings(table), ERR_OK);
    EXPECT_EQ(VCutResolveCrossings(region.nest, region.nest->children, table), ERR_OK);
    // Runs after resolving, so that dropped crossings take no place in the order along the
    // boundary.
    EXPECT_EQ(VCutBoundaryOrder(region.nest, region.nest->children, table, &boundary), ERR_OK);
  }
  ~Radial() {
    VCutFreeLineTable(&table);
    ArrayFree(boundary);
  }
};

// Starts as outside, so a failed call that leaves the state unset reads as outside. Callers
// compare with TRACE_NEST_OUTSIDE alone, so any other state counts as in the region.
int32_t StateOf(const NestRegion& region, const Vec3_t& p) {
  int32_t state = TRACE_NEST_OUTSIDE;
  EXPECT_EQ(TraceNestPointInNode(&p, region.nest, region.nest->children, &state), ERR_OK);
  return state;
}

TEST(VCutRadialPipeline, EntriesAndExitsAlternateAndPassesStayInside) {
  std::mt19937 rng(1031);
  RandomStarShape shape;
  shape.minCorners = 6;
  for (int round = 0; round < 12; ++round) {
    const Vec3_t centre{0, 0, 0}, xAxis{1, 0, 0}, down{0, 0, -1};
    Trace_t* hole = nullptr;
    ASSERT_EQ(TraceCircleCreate(&centre, 1.5, &xAxis, &down, &hole), ERR_OK);
    NestRegion region({RandomStarTrace(rng, shape), hole});
    // The whole pipeline is rebuilt for each mode, so neither way of linking sees what the other
    // left in the table.
    for (int32_t zigzag : {0, 1}) {
      Radial r(region, 24);
      // Every line: an even count, inside between entry and exit, outside
      // (or in the hole) between exit and entry.
      for (int j = 0; j < ArrayCount(r.table); ++j) {
        const auto cs = Crossings(static_cast<VCutTableEntry_t*>(ArrayAt(r.table, j))->crossings);
        ASSERT_EQ(cs.size() % 2, 0u) << "round " << round << " line " << j;
        // Written as i + 1 < size because size() - 1 would wrap round for an empty list. With four
        // crossings the gaps 0-1 and 2-3 lie in material and gap 1-2 in the hole, hence the test
        // on even i.
        for (size_t i = 0; i + 1 < cs.size(); ++i) {
          const Vec3_t mid{(cs[i]->onLine.x + cs[i + 1]->onLine.x) / 2, (cs[i]->onLine.y + cs[i + 1]->onLine.y) / 2, 0};
          EXPECT_EQ(StateOf(region, mid) != TRACE_NEST_OUTSIDE, i % 2 == 0) << "round " << round << " line " << j;
        }
      }
      ArrayPtr_t* chains = nullptr;
      ASSERT_EQ(zigzag != 0 ? VCutLinkZigzag(r.lines.l, r.table, &chains) : VCutLinkOneWay(r.table, &chains), ERR_OK);
      TraceListListNode_t* groups = nullptr;
      TracePosition_t first{};
      ASSERT_EQ(VCutChainPasses(chains, &first, &groups), ERR_OK);
      // The chains can go before the groups are read, as the passes do not depend on them.
      VCutFreeChains(&chains);
      ASSERT_NE(groups, nullptr) << round;
      int cuts = 0;
      TraceListListNode_t* g = groups;
      do {
        const TraceListNode_t* p = g->traces;
        do {
          Vec3_t mid{}, tangent{};
          // Judges a piece by its middle, since its ends lie on the boundary, where inside and
          // outside are not clear-cut.
          ASSERT_EQ(TraceEndTangent(2, p->trace, &mid, &tangent), ERR_OK);
          if (p->segmentCode == PATH_SEG_CUT) {
            ++cuts;
            EXPECT_NE(StateOf(region, mid), TRACE_NEST_OUTSIDE) << "round " << round << " zigzag " << zigzag;
          } else {
            EXPECT_EQ(p->segmentCode, PATH_SEG_TRANSITION_REGION);
            // On the boundary: its half-length point on one of the traces.
            double nearest = 1e10;
            // A transition may follow the outer trace or the hole, so the smallest distance over
            // all boundaries counts.
            for (const Trace_t* t : region.Boundaries()) {
              Vec3_t q{};
              double d = 1e10;
              TraceNearestPointXY(&mid, t, &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
              nearest = std::min(nearest, d);
            }
            EXPECT_LT(nearest, 1e-6) << "round " << round;
          }
          p = TraceListNext(p);
        } while (p != g->traces);
        g = static_cast<TraceListListNode_t*>(g->next);
      } while (g != groups);
      EXPECT_GT(cuts, 0);
      // One-way cuts are not joined, so groups and cuts match in number. Zig-zag may put several
      // cuts in one group, so no such count holds there.
      if (zigzag == 0) {
        EXPECT_EQ(BsListCount(groups), cuts) << "one piece per one-way chain";
      }
      TraceListListFree(&groups);
    }
  }
}

// Compares exactly, without a tolerance, and compares trace and node by address. Both positions
// must therefore come from the same trace objects and the same arithmetic.
bool SamePosition(const TracePosition_t& x, const TracePosition_t& y) {
  return x.trace == y.trace && x.node == y.node && x.index == y.index && x.param == y.param && x.x == y.x &&
         x.y == y.y && x.z == y.z;
}

TEST(VCutLineCrossings, SameRecordsAsEachLineMetWithEachBoundary) {
  // Random stars with arcs and two holes (one round, one a star), lines at
  // random and lines through boundary vertices: each line's crossings are
  // those TraceIntersect records for the line with the outer trace, then
  // with each island, in that order.
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> angle(0, kTwoPi), offset(-12, 12), unit(0, 1);
  RandomStarShape shape;
  shape.minCorners = 8;
  RandomStarShape islandShape;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const Vec3_t centre{-1.5, 0, 0}, xAxis{1, 0, 0}, down{0, 0, -1};
    Trace_t* hole = nullptr;
    ASSERT_EQ(TraceCircleCreate(&centre, 0.8, &xAxis, &down, &hole), ERR_OK);
    Trace_t* starHole = RandomStarTrace(rng, islandShape);
    // Tests for the end after advancing, so the head node is moved too. A vertex at (4, 2) ends at
    // (2.6, 0.3), which shifts this hole to the right, away from the round one centred at x =
    // -1.5.
    for (RingNode_t* n = starHole->nodes;;) {
      TraceVertex_t* v = TraceNodeVertex(n);
      v->x = 0.15 * v->x + 2.0;
      v->y = 0.15 * v->y;
      n = RingNodeNext(n);
      if (n == starHole->nodes) break;
    }
    NestRegion region({RandomStarTrace(rng, shape), hole, starHole});
    const std::vector<Trace_t*> bounds = region.Boundaries();
    ASSERT_EQ(bounds.size(), 3u);
    std::vector<Vec3_t> corners = TracePoints(bounds[0]);
    OwnedTraceList lines;
    for (int i = 0; i < 60; ++i) {
      const double a = angle(rng);
      const double dx = std::cos(a), dy = std::sin(a);
      Vec3_t through{-dy * offset(rng), dx * offset(rng), 0};
      // Every third line runs through a vertex of the outer trace.
      if (i % 3 == 0) through = corners[static_cast<size_t>(unit(rng) * (corners.size() - 1))];
      const Vec3_t p{through.x - 30 * dx, through.y - 30 * dy, 0}, q{through.x + 30 * dx, through.y + 30 * dy, 0};
      Trace_t* t = nullptr;
      ASSERT_EQ(TraceLineCreate(&p, &q, &t), ERR_OK);
      ASSERT_EQ(TraceListAppend(t, &lines.l), ERR_OK);
    }
    Array_t* table = nullptr;
    // Neither sorting nor resolving follows, so the lists still hold the crossings in the order
    // they were recorded.
    ASSERT_EQ(VCutLineCrossings(lines.l, region.nest, region.nest->children, &table), ERR_OK);
    ASSERT_EQ(ArrayCount(table), 60);
    Array_t* want = nullptr;
    ASSERT_EQ(TraceCrossingArrayCreate(16, 16, &want), ERR_OK);
    const TraceListNode_t* line = lines.l;
    int total = 0;
    // The list of lines is a ring, so the count j ends the loop, not a null pointer.
    for (int j = 0; j < 60; ++j, line = TraceListNext(line)) {
      // TraceIntersect appends, which lets the three boundaries add up in one array; without
      // clearing, the previous line's records would be counted again.
      ArrayClear(want);
      // The outer trace first, then the islands in child order.
      for (Trace_t* b : bounds) ASSERT_EQ(TraceIntersect(line->trace, b, want), ERR_OK);
      const auto* entry = static_cast<const VCutTableEntry_t*>(ArrayAt(table, j));
      EXPECT_EQ(entry->kind, VCUT_ENTRY_LINE);
      EXPECT_EQ(entry->index, j);
      const auto got = Crossings(entry->crossings);
      ASSERT_EQ(static_cast<int>(got.size()), ArrayCount(want)) << "line " << j;
      for (size_t k = 0; k < got.size(); ++k) {
        const auto* x = static_cast<const TraceCrossing_t*>(ArrayAt(want, static_cast<int>(k)));
        EXPECT_TRUE(SamePosition(got[k]->onLine, x->first)) << "line " << j << " crossing " << k;
        EXPECT_TRUE(SamePosition(got[k]->onBoundary, x->second)) << "line " << j << " crossing " << k;
      }
      total += static_cast<int>(got.size());
    }
    // Guards against a run where most lines miss the region and empty lists match each other.
    EXPECT_GT(total, 60);
    ArrayFree(want);
    VCutFreeLineTable(&table);
  }
}

// Eight lines at y = 1.1 to 8.1 cross a convex outline of height 9, so each has one entry and one
// exit. The extra 0.1 keeps them off the vertices at y = 5 and y = 6. Eight cuts with seven
// transitions between them make the 15 pieces expected below.
TEST(VCutLinkZigzag, ConvexRegionIsOneAlternatingChain) {
  NestRegion region({PolylineTrace({{0, 0, 0}, {10, 0, 0}, {12, 6, 0}, {4, 9, 0}, {-2, 5, 0}, {0, 0, 0}})});
  OwnedTraceList lines;
  for (int k = 1; k < 9; ++k) AppendPolyline({{-5, k + 0.1, 0}, {15, k + 0.1, 0}}, &lines.l);
  Array_t* table = nullptr;
  Array_t* boundary = nullptr;
  // The region has no islands, so null is passed for the children here and in the later stages.
  ASSERT_EQ(VCutLineCrossings(lines.l, region.nest, nullptr, &table), ERR_OK);
  ASSERT_EQ(VCutSortLineCrossings(table), ERR_OK);
  ASSERT_EQ(VCutResolveCrossings(region.nest, nullptr, table), ERR_OK);
  ASSERT_EQ(VCutBoundaryOrder(region.nest, nullptr, table, &boundary), ERR_OK);
  ASSERT_EQ(ArrayCount(boundary), 1);
  ArrayPtr_t* chains = nullptr;
  ASSERT_EQ(VCutLinkZigzag(lines.l, table, &chains), ERR_OK);
  ASSERT_EQ(chains->count, 1);
  TraceListListNode_t* groups = nullptr;
  // The output for the first position is optional and may be null.
  ASSERT_EQ(VCutChainPasses(chains, nullptr, &groups), ERR_OK);
  ASSERT_EQ(BsListCount(groups), 1);
  std::vector<int32_t> codes;
  const TraceListNode_t* p = groups->traces;
  do {
    codes.push_back(p->segmentCode);
    p = TraceListNext(p);
  } while (p != groups->traces);
  ASSERT_EQ(codes.size(), 15u);
  for (size_t i = 0; i < codes.size(); ++i)
    EXPECT_EQ(codes[i], i % 2 == 0 ? PATH_SEG_CUT : PATH_SEG_TRANSITION_REGION) << i;
  TraceListListFree(&groups);
  VCutFreeChains(&chains);
  VCutFreeLineTable(&table);
  ArrayFree(boundary);
  // A null crossing reads as not dropped.
  EXPECT_EQ(VCutIsDropped(nullptr), 0);
}

}  // namespace
