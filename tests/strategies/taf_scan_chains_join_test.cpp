// Joining double-contact chains by their end points: the nearest pairing of
// two chains' ends, contact jumps, closed-looking chains, joins by ends,
// ends attached to target chains and joins at the nodes of the end-point
// graph. Generated sets of chains with ends on a grid are judged by counting:
// every vertex handed in comes out once, every chain out runs without a gap,
// and the open chains left match the odd-degree nodes of the grid graph.
#include "strategies/TAFScanChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "tests/support/contact_chains.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"

namespace {

using chains::Append;
using chains::Make;
using chains::Point;
using chains::Read;
using chains::Traces;

// A straight chain from a to b in the given number of steps (contacts
// 0.5 to each side in XY across the travel).
std::vector<ContactPoint_t> Line(Vec3_t a, Vec3_t b, int steps = 4) {
  std::vector<ContactPoint_t> out;
  const Vec3_t d = geo::Sub(b, a);
  const double l = std::max(geo::LenXY(d), 1e-12);
  const Vec3_t side{-d.y / l * 0.5, d.x / l * 0.5, 0.0};
  for (int k = 0; k <= steps; ++k) {
    const Vec3_t p = geo::AddScaled(a, d, static_cast<double>(k) / steps);
    out.push_back(Point(p, geo::Add(p, side), geo::Sub(p, side)));
  }
  return out;
}

int VertexTotal(TraceListNode_t* list) {
  int n = 0;
  for (Trace_t* t : Traces(list)) n += t == nullptr ? 0 : RingCount(t);
  return n;
}

// The largest XY step between consecutive vertices of any chain.
double LargestStep(TraceListNode_t* list) {
  double worst = 0.0;
  for (Trace_t* t : Traces(list)) {
    const std::vector<ContactPoint_t> v = Read(t);
    for (size_t k = 1; k < v.size(); ++k) worst = std::max(worst, geo::DistXY(chains::Tip(v[k - 1]), chains::Tip(v[k])));
  }
  return worst;
}

ErrorKind DistanceCost(void*, const Vec3_t* a, const Vec3_t* b, double* cost) {
  *cost = geo::DistXY(*a, *b);
  return ERR_OK;
}

ErrorKind NeverCost(void*, const Vec3_t*, const Vec3_t*, double* cost) {
  *cost = DBL_MAX;
  return ERR_OK;
}

TEST(TafScanNearestEnds, PairingsOfTheFourEndCombinations) {
  struct Case {
    Vec3_t bStart, bEnd;
    int32_t pairing;
  };
  // a runs from (0,0) to (10,0).
  const Case cases[] = {
      {{10.5, 0, 0}, {20, 0, 0}, 0},  // end of a to start of b
      {{20, 0, 0}, {10.5, 0, 0}, 1},  // end to end
      {{-0.5, 0, 0}, {-20, 0, 0}, 2},  // start to start
      {{-20, 0, 0}, {-0.5, 0, 0}, 3},  // start to end
  };
  for (const Case& c : cases) {
    TraceListOwner list;
    Append(Line({0, 0, 0}, {10, 0, 0}), &list);
    Append(Line(c.bStart, c.bEnd), &list);
    const std::vector<Trace_t*> t = Traces(list.list);
    Vec3_t pa{}, pb{};
    int32_t pairing = -5;
    double d = -1;
    ASSERT_EQ(TafScanNearestEnds(t[0], t[1], &pa, &pb, &pairing, &d), ERR_OK);
    EXPECT_EQ(pairing, c.pairing);
    EXPECT_NEAR(d, 0.5, 1e-12);
    EXPECT_NEAR(geo::DistXY(pa, pb), 0.5, 1e-12);
  }
  // A missing chain writes nothing; ends too far apart give no pairing.
  TraceListOwner list;
  Append(Line({0, 0, 0}, {10, 0, 0}), &list);
  Append(Line({2e5, 0, 0}, {3e5, 0, 0}), &list);
  const std::vector<Trace_t*> t = Traces(list.list);
  int32_t pairing = 7;
  double d = 3;
  EXPECT_EQ(TafScanNearestEnds(t[0], nullptr, nullptr, nullptr, &pairing, &d), ERR_OK);
  EXPECT_EQ(pairing, 7);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(TafScanNearestEnds(t[0], t[1], nullptr, nullptr, &pairing, &d), ERR_OK);
  EXPECT_EQ(pairing, -1);
  EXPECT_EQ(d, DBL_MAX);
}

TEST(TafScanContactJump, VerticalNormalsHeightsAndSpread) {
  const Vec3_t up{0, 0, 1}, tilted{0.6, 0, 0.8};
  struct Case {
    Vec3_t p, u, m, q, v, n;
    int32_t jump;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}, tilted, {1, 0, 0}, {1, 0, 0}, up, 1},       // tilted to vertical
      {{0, 0, 0}, {0, 0, 0}, up, {1, 0, 0.01}, {1, 0, 0}, up, 1},        // level contacts at two heights
      {{0, 0, 0}, {0, 0, 0}, up, {1, 0, 0.0005}, {1, 0, 0}, up, 0},      // within the height step
      {{0, 0, 0}, {0, 0, 0}, tilted, {1, 0, 0}, {2.5, 0, 0}, tilted, 1},  // tool moved over twice as far
      {{0, 0, 0}, {0, 0, 0}, tilted, {1, 0, 0}, {1.9, 0, 0}, tilted, 0},
      {{0, 0, 0}, {0, 0, 0}, up, {1, 0, 0}, {2.5, 0, 0}, tilted, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(TafScanContactJump(&c.p, &c.u, &c.m, &c.q, &c.v, &c.n), c.jump);
}

// A chain around three sides of a square and back towards its start: its
// last vertex, at (gapX, 1), lies the given cells off the first.
std::vector<ContactPoint_t> AlmostLoop(int cellsOff, double gapX) {
  std::vector<ContactPoint_t> v;
  const Vec3_t pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {gapX, 1, 0}};
  for (const Vec3_t& p : pts) v.push_back(Point(p, p, p));
  v[0].column = 0, v[0].row = 0;
  v[4].column = 0, v[4].row = cellsOff;
  return v;
}

TEST(TafScanChainLooksClosed, CellsGapAndStartDirection) {
  struct Case {
    std::vector<ContactPoint_t> chain;
    int32_t closed;
  };
  std::vector<ContactPoint_t> shut = AlmostLoop(0, 0);
  shut.back() = shut.front();
  const Case cases[] = {
      {AlmostLoop(3, -1.0), 1},                                  // 3 cells off, gap against the start
      {AlmostLoop(4, -1.0), 0},                                  // 4 cells off
      {AlmostLoop(1, 5.0), 0},                                   // gap (5, 1) along the start (1, 0)
      {shut, 1},                                                 // closed
      {Line({0, 0, 0}, {1, 0, 0}, 1), 0},                        // two vertices
      {AlmostLoop(0, 0.0), 0},                                   // gap across the start tangent
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    Trace_t* t = Make(cases[k].chain);
    EXPECT_EQ(TafScanChainLooksClosed(t), cases[k].closed) << k;
    RingDestroy(&t);
  }
  EXPECT_EQ(TafScanChainLooksClosed(nullptr), 0);
}

TEST(TafScanSplitClosedChains, ClosedOnesMoveInOrder) {
  TraceListOwner src, dst;
  Append(Line({0, 0, 0}, {5, 0, 0}), &src);
  Append(AlmostLoop(2, -1.0), &src);
  Append(Line({0, 5, 0}, {5, 5, 0}), &src);
  Append(AlmostLoop(0, -0.5), &src);
  const std::vector<Trace_t*> before = Traces(src.list);
  ASSERT_EQ(TafScanSplitClosedChains(&src.list, &dst.list), ERR_OK);
  EXPECT_EQ(Traces(src.list), (std::vector<Trace_t*>{before[0], before[2]}));
  EXPECT_EQ(Traces(dst.list), (std::vector<Trace_t*>{before[1], before[3]}));
  EXPECT_EQ(TafScanSplitClosedChains(nullptr, &dst.list), ERR_BAD_ARG);
}

TEST(TafScanJoinChainsByEnds, OnePartnerAtEachEndJoinsForksStayApart) {
  {
    // b, then a meeting b's end at its start reversed, then c after b:
    // one chain c-b-a whatever the orientations.
    TraceListOwner list;
    Append(Line({10, 0, 0}, {20, 0, 0}), &list);  // b
    Append(Line({10, 0, 0}, {0, 0, 0}), &list);   // a: starts at b's start
    Append(Line({30, 0, 0}, {20, 0, 0}), &list);  // c: ends at b's end
    ASSERT_EQ(TafScanJoinChainsByEnds(0.1, &list.list), ERR_OK);
    ASSERT_EQ(TraceListCount(list.list), 1);
    EXPECT_EQ(VertexTotal(list.list), 15);
    EXPECT_LE(LargestStep(list.list), 2.5 + 1e-9);
  }
  {
    // Two partners at b's end and two at its start: nothing joins.
    TraceListOwner list;
    Append(Line({10, 0, 0}, {20, 0, 0}), &list);
    Append(Line({20, 0, 0}, {25, 5, 0}), &list);
    Append(Line({20, 0, 0}, {25, -5, 0}), &list);
    Append(Line({10, 0, 0}, {5, 5, 0}), &list);
    Append(Line({10, 0, 0}, {5, -5, 0}), &list);
    ASSERT_EQ(TafScanJoinChainsByEnds(0.1, &list.list), ERR_OK);
    EXPECT_EQ(TraceListCount(list.list), 5);
    EXPECT_EQ(VertexTotal(list.list), 25);
  }
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TafScanJoinChainsByEnds(0.1, &none), ERR_OK);
  EXPECT_EQ(TafScanJoinChainsByEnds(0.1, nullptr), ERR_BAD_ARG);
  TraceListOwner one;
  Append(Line({0, 0, 0}, {1, 0, 0}), &one);
  EXPECT_EQ(TafScanJoinChainsByEnds(std::nan(""), &one.list), ERR_BAD_ARG);
}

TEST(TafScanAttachChainEnds, TwoCandidatesFreeTheSourceAndStartToStartReverses) {
  {
    // The source start meets two targets: it is freed, both targets stay.
    TraceListOwner src, dst;
    Append(Line({0, 0, 0}, {5, 0, 0}), &src);
    Append(Line({-5, 0, 0}, {0, 0, 0}), &dst);
    Append(Line({0, 0, 0}, {0, 5, 0}), &dst);
    const std::vector<Trace_t*> targets = Traces(dst.list);
    ASSERT_EQ(TafScanAttachChainEnds(0.1, &src.list, &dst.list), ERR_OK);
    EXPECT_EQ(src.list, nullptr);
    EXPECT_EQ(Traces(dst.list), targets);
    EXPECT_EQ(VertexTotal(dst.list), 10);
  }
  {
    // Start to start: the source is reversed and put before the target,
    // one chain running from (5, 0) through (0, 0) to (0, 5).
    TraceListOwner src, dst;
    Append(Line({0, 0, 0}, {5, 0, 0}), &src);
    Append(Line({0, 0, 0}, {0, 5, 0}), &dst);
    Append(Line({50, 50, 0}, {60, 50, 0}), &dst);
    ASSERT_EQ(TafScanAttachChainEnds(0.1, &src.list, &dst.list), ERR_OK);
    const std::vector<ContactPoint_t> joined = Read(Traces(dst.list)[0]);
    ASSERT_FALSE(joined.empty());
    EXPECT_NEAR(joined.front().x, 5.0, 1e-12);
    EXPECT_NEAR(joined.back().y, 5.0, 1e-12);
    EXPECT_LE(LargestStep(dst.list), 2.5 + 1e-9);  // a join doubling back jumps 5
  }
  {
    // Start at the target's end: appended after it; a source meeting
    // nothing is freed.
    TraceListOwner src, dst;
    Append(Line({0, 5, 0}, {0, 10, 0}), &src);
    Append(Line({90, 90, 0}, {99, 99, 0}), &src);
    Append(Line({0, 0, 0}, {0, 5, 0}), &dst);
    Append(Line({50, 50, 0}, {60, 50, 0}), &dst);
    ASSERT_EQ(TafScanAttachChainEnds(0.1, &src.list, &dst.list), ERR_OK);
    EXPECT_EQ(TraceListCount(dst.list), 2);
    const std::vector<ContactPoint_t> joined = Read(Traces(dst.list)[0]);
    EXPECT_NEAR(joined.back().y, 10.0, 1e-12);
    EXPECT_LE(LargestStep(dst.list), 2.5 + 1e-9);  // a join doubling back jumps 5
  }
  TraceListOwner src;
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TafScanAttachChainEnds(0.1, &src.list, &empty), ERR_BAD_ARG);
  EXPECT_EQ(TafScanAttachChainEnds(0.1, &src.list, nullptr), ERR_BAD_ARG);
}

// Chains along the edges of an n x n grid of unit spacing (every edge a
// chain, its direction alternating), the node degrees counted by the judge.
struct GridChains {
  TraceListOwner list;
  std::map<std::pair<int, int>, int> degree;
  int chains = 0;
  int vertices = 0;
};

void BuildGrid(int n, int steps, GridChains* g) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int flip = (i * 7 + j * 3) % 2;
      if (i + 1 < n) {
        Vec3_t a{double(i), double(j), 0}, b{double(i + 1), double(j), 0};
        Append(flip != 0 ? Line(a, b, steps) : Line(b, a, steps), &g->list);
        g->degree[{i, j}]++, g->degree[{i + 1, j}]++;
        g->chains++;
      }
      if (j + 1 < n) {
        Vec3_t a{double(i), double(j), 0}, b{double(i), double(j + 1), 0};
        Append(flip != 0 ? Line(b, a, steps) : Line(a, b, steps), &g->list);
        g->degree[{i, j}]++, g->degree[{i, j + 1}]++;
        g->chains++;
      }
    }
  }
  g->vertices = g->chains * (steps + 1);
}

// Open chains left over the grid: their ends, each at a grid node, must be
// the odd-degree nodes, each once.
void ExpectEndsAtOddNodes(TraceListNode_t* list, const std::map<std::pair<int, int>, int>& degree) {
  std::multiset<std::pair<int, int>> ends;
  for (Trace_t* t : Traces(list)) {
    if (TraceIsClosed(t) != 0) continue;
    const std::vector<ContactPoint_t> v = Read(t);
    ends.insert({static_cast<int>(std::lround(v.front().x)), static_cast<int>(std::lround(v.front().y))});
    ends.insert({static_cast<int>(std::lround(v.back().x)), static_cast<int>(std::lround(v.back().y))});
  }
  std::multiset<std::pair<int, int>> odd;
  for (const auto& [node, d] : degree)
    if (d % 2 != 0) odd.insert(node);
  EXPECT_EQ(ends, odd);
}

TEST(TafScanJoinChainsAtNodes, StarOfFiveJoinsTwoPairsAndKeepsOne) {
  TraceListOwner list;
  for (int k = 0; k < 5; ++k) {
    const double a = 2 * M_PI * k / 5;
    // Alternate directions: some chains start at the centre, some end there.
    const Vec3_t tip{10 * std::cos(a), 10 * std::sin(a), 0};
    Append(k % 2 == 0 ? Line({0, 0, 0}, tip) : Line(tip, {0, 0, 0}), &list);
  }
  ASSERT_EQ(TafScanJoinChainsAtNodes(0.01, nullptr, DistanceCost, &list.list), ERR_OK);
  EXPECT_EQ(TraceListCount(list.list), 3);
  EXPECT_EQ(VertexTotal(list.list), 25);
  EXPECT_LE(LargestStep(list.list), 2.5 + 1e-9);
  // No cost below DBL_MAX: nothing joins at the centre, all five come out.
  TraceListOwner again;
  for (int k = 0; k < 5; ++k) Append(Line({0, 0, 0}, {double(k + 1), 3, 0}), &again);
  ASSERT_EQ(TafScanJoinChainsAtNodes(0.01, nullptr, NeverCost, &again.list), ERR_OK);
  EXPECT_EQ(TraceListCount(again.list), 5);
}

TEST(TafScanJoinChainsAtNodes, GridChainsEachHandedOutOnceEndsAtOddNodes) {
  for (const int n : {2, 3, 8}) {
    GridChains g;
    BuildGrid(n, 3, &g);
    ASSERT_EQ(TafScanJoinChainsAtNodes(0.01, nullptr, DistanceCost, &g.list.list), ERR_OK);
    EXPECT_EQ(VertexTotal(g.list.list), g.vertices) << n;
    EXPECT_LE(LargestStep(g.list.list), 1.0 / 3 + 1e-9) << n;
    ExpectEndsAtOddNodes(g.list.list, g.degree);
  }
}

TEST(TafScanJoinChainsAtNodes, BadInputAndChainsOfFewVertices) {
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TafScanJoinChainsAtNodes(0.1, nullptr, DistanceCost, &empty), ERR_BAD_ARG);
  EXPECT_EQ(TafScanJoinChainsAtNodes(0.1, nullptr, DistanceCost, nullptr), ERR_BAD_ARG);
  TraceListOwner list;
  Append({}, &list);                                       // no vertex
  Append({Point({0, 0, 0}, {}, {})}, &list);               // one vertex
  Append(Line({0, 0, 0}, {1, 0, 0}, 1), &list);            // two
  Append(Line({1, 0, 0}, {1, 0, 0}, 2), &list);            // ends coincide
  EXPECT_EQ(TafScanJoinChainsAtNodes(0.1, nullptr, nullptr, &list.list), ERR_BAD_ARG);
  const int before = VertexTotal(list.list);
  ASSERT_EQ(TafScanJoinChainsAtNodes(0.1, nullptr, DistanceCost, &list.list), ERR_OK);
  EXPECT_EQ(VertexTotal(list.list), before);
  // The empty chain is handed out again; nothing is lost or doubled (the
  // sanitizers see a double free or a leak).
  EXPECT_GE(TraceListCount(list.list), 2);
}

TEST(TafScanJoinChainsByEnds, GridChainsEachHandedOutOnce) {
  for (const int n : {2, 5, 100}) {
    GridChains g;
    BuildGrid(n, 2, &g);
    ASSERT_EQ(TafScanJoinChainsByEnds(0.01, &g.list.list), ERR_OK);
    EXPECT_EQ(VertexTotal(g.list.list), g.vertices) << n;
    EXPECT_LE(LargestStep(g.list.list), 0.5 + 1e-9) << n;
    EXPECT_LE(TraceListCount(g.list.list), g.chains) << n;
  }
  {
    // A path on the grid (degree-2 inner nodes) joins into one chain.
    TraceListOwner list;
    for (int k = 0; k < 50; ++k) Append(k % 2 == 0 ? Line({double(k), 0, 0}, {double(k + 1), 0, 0}, 2)
                                                   : Line({double(k + 1), 0, 0}, {double(k), 0, 0}, 2), &list);
    ASSERT_EQ(TafScanJoinChainsByEnds(0.01, &list.list), ERR_OK);
    EXPECT_EQ(TraceListCount(list.list), 1);
    EXPECT_EQ(VertexTotal(list.list), 150);
  }
}

TEST(TafScanJoinChainsAtNodes, TenThousandChainsOnAGrid) {
  GridChains g;
  BuildGrid(71, 1, &g);  // 9,940 chains
  ASSERT_EQ(TafScanJoinChainsAtNodes(0.01, nullptr, DistanceCost, &g.list.list), ERR_OK);
  EXPECT_EQ(VertexTotal(g.list.list), g.vertices);
  ExpectEndsAtOddNodes(g.list.list, g.degree);
}

TEST(TafScanWalkChains, ChangesNothing) {
  TraceListOwner list;
  Append(AlmostLoop(1, 0.0), &list);
  const std::vector<ContactPoint_t> before = Read(list.list->trace);
  EXPECT_EQ(TafScanWalkChains(nullptr, list.list), ERR_OK);
  EXPECT_EQ(TafScanFindTurn(list.list->trace), ERR_OK);
  EXPECT_EQ(TafScanWalkChains(nullptr, nullptr), ERR_OK);
  const std::vector<ContactPoint_t> after = Read(list.list->trace);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(chains::Tip(after[k]).x, chains::Tip(before[k]).x);
}

}  // namespace
