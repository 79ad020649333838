// The machining orders of cut-level regions, judged element by element
// against a reference written here from the ordering rules: it nests the
// hand-made axis-parallel outlines itself and decides every test with
// bounding boxes, half-length points, exact point-in-polygon tests and
// point-to-outline distances, calling nothing of the code under test.
#include "strategies/TAHSortLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "base/tol.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_order_reference.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

using SortPt = levelorder::Pt;
using SortPoly = levelorder::Poly;
using SortLevelPolys = levelorder::LevelPolys;
using RefElement = levelorder::Element;
using levelorder::ByLevel;
using levelorder::ByRegion;

SortPoly SortRect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// An L: the rectangle with its upper right quarter cut away.
SortPoly SortEll(double x0, double y0, double x1, double y1) {
  const double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  return {{x0, y0}, {x1, y0}, {x1, ym}, {xm, ym}, {xm, y1}, {x0, y1}};
}

double SortTol() { return levelorder::ChordTol(); }
bool RefSameOutline(const SortPoly& a, const SortPoly& b, double tol) { return levelorder::SameOutline(a, b, tol); }
bool RefInside(const SortPoly& a, const SortPoly& b, double tol) { return levelorder::Inside(a, b, tol); }
std::string SortDescribe(const std::vector<RefElement>& v) { return levelorder::Describe(v); }
std::vector<RefElement> RefByLevel(const std::vector<SortLevelPolys>& levels) { return ByLevel(levels); }
std::vector<RefElement> RefByRegion(const std::vector<SortLevelPolys>& levels, bool contained) {
  return ByRegion(levels, contained);
}

// ---- The levels under test ------------------------------------------------------

Trace_t* SortTrace(const SortPoly& p, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t i = 0; i <= p.size(); ++i) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{p[i % p.size()].first, p[i % p.size()].second, z});
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// A ring of levels built from the levels' outlines, with the output list and the order
// array, all freed at the end.
struct SortRun {
  TahLevel_t* ring = nullptr;
  TraceNestNode_t* out = nullptr;
  Array_t* order = nullptr;
  std::map<const Trace_t*, std::pair<int, int>> names;  // trace -> (level, poly)

  explicit SortRun(const std::vector<SortLevelPolys>& levels, int elemSize = sizeof(TahRegionOrder_t)) {
    for (int l = 0; l < static_cast<int>(levels.size()); ++l) {
      TahLevel_t* level = TahLevelCreate(levels[l].z);
      EXPECT_NE(level, nullptr);
      BsListAppendTyped(level, &ring);
      for (int i = 0; i < static_cast<int>(levels[l].polys.size()); ++i) {
        Trace_t* t = SortTrace(levels[l].polys[i], levels[l].z);
        names[t] = {l, i};
        EXPECT_EQ(TraceListAppend(t, &level->traces), ERR_OK);
      }
    }
    EXPECT_EQ(ArrayCreate(elemSize, 4, 4, &order), ERR_OK);
  }
  ~SortRun() {
    EXPECT_EQ(TraceNestFree(&out), ERR_OK);
    ArrayFree(order);
    EXPECT_EQ(TahFreeLevels(&ring), ERR_OK);
  }
  SortRun(const SortRun&) = delete;
  SortRun& operator=(const SortRun&) = delete;

  std::vector<RefElement> Elements() {
    std::vector<RefElement> v;
    for (int i = 0; i < ArrayCount(order); ++i) {
      const auto* e = static_cast<const TahRegionOrder_t*>(ArrayAt(order, i));
      const auto it = names.find(e->region->boundary);
      EXPECT_NE(it, names.end());
      if (it != names.end()) v.push_back({it->second.first, it->second.second, e->first});
    }
    return v;
  }

  bool LevelsEmpty() const {
    const TahLevel_t* l = ring;
    if (l == nullptr) return true;
    do {
      if (l->regions != nullptr) return false;
      l = TahLevelNext(l);
    } while (l != ring);
    return true;
  }
};

// Counts the nodes of a nest without recursion.
int SortNodeCount(TraceNestNode_t* ring) {
  int count = 0;
  std::vector<TraceNestNode_t*> lists;
  if (ring != nullptr) lists.push_back(ring);
  while (!lists.empty()) {
    TraceNestNode_t* first = lists.back();
    lists.pop_back();
    TraceNestNode_t* n = first;
    do {
      ++count;
      if (n->children != nullptr) lists.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != first);
  }
  return count;
}

// The nodes still in the levels' region trees.
int SortLevelsNodeCount(TahLevel_t* ring) {
  int count = 0;
  TahLevel_t* l = ring;
  do {
    count += SortNodeCount(l->regions);
    l = TahLevelNext(l);
  } while (l != ring);
  return count;
}

using SortFn = ErrorKind (*)(TahLevel_t*, TraceNestNode_t**, Array_t*);

struct SortOrderKind {
  const char* name;
  SortFn fn;
  int kind;  // 0 level by level, 1 region 2-axis, 2 region 3-axis
};

const SortOrderKind kSortOrders[] = {
    {"by level", TahSortLevelsByLevel, 0},
    {"by level 3-axis", TahSortLevelsByLevel3Axis, 0},
    {"by region", TahSortLevelsByRegion, 1},
    {"by region 3-axis", TahSortLevelsByRegion3Axis, 2},
};

std::vector<RefElement> SortReference(int kind, const std::vector<SortLevelPolys>& levels) {
  return kind == 0 ? RefByLevel(levels) : RefByRegion(levels, kind == 2);
}

// Runs every order on the levels and compares it with the reference; every
// node ends in the output list.
void ExpectOrdersMatchReference(const std::vector<SortLevelPolys>& levels, const std::string& what) {
  int traces = 0;
  for (const SortLevelPolys& l : levels) traces += static_cast<int>(l.polys.size());
  for (const SortOrderKind& o : kSortOrders) {
    SortRun run(levels);
    ASSERT_EQ(o.fn(run.ring, &run.out, run.order), ERR_OK) << what << " " << o.name;
    const std::vector<RefElement> want = SortReference(o.kind, levels);
    const std::vector<RefElement> got = run.Elements();
    EXPECT_EQ(got, want) << what << " " << o.name << "\n got  " << SortDescribe(got) << "\n want "
                         << SortDescribe(want);
    EXPECT_TRUE(run.LevelsEmpty()) << what << " " << o.name;
    EXPECT_EQ(SortNodeCount(run.out), traces) << what << " " << o.name;
  }
}

// ---- The edge cases as a table ------------------------------------------------------

struct SortEdgeCase {
  const char* what;
  std::vector<SortLevelPolys> levels;
  int kind;
  std::vector<RefElement> want;  // (level, poly, first)
};

TEST(TahSortLevels, EdgeCasesGiveTheWrittenOrders) {
  const double tol = SortTol();
  const SortPoly sq = SortRect(0, 0, 10, 10);
  const SortPoly a = SortRect(0, 0, 4, 4), b = SortRect(6, 0, 10, 4), around = SortRect(-1, -1, 11, 5);
  const std::vector<SortLevelPolys> twoSquares = {{5, {sq}}, {4, {sq}}};
  const std::vector<SortLevelPolys> abOverRect = {{5, {a, b}}, {4, {around}}};
  const std::vector<SortLevelPolys> differing = {{5, {sq}}, {4, {SortRect(0, 0, 10, 9)}}};
  const std::vector<SortLevelPolys> gap = {{5, {sq}}, {4, {}}, {3, {sq}}};
  // Outer, island, a region inside the island; a second region beside.
  const std::vector<SortLevelPolys> innerRegion = {
      {5, {SortRect(0, 0, 10, 10), SortRect(2, 2, 8, 8), SortRect(4, 4, 6, 6), SortRect(20, 0, 30, 10)}}};
  // Just under 4 x tol apart at the lower left: the same outline.
  const double d = 4 * tol * 0.99 / std::sqrt(2.0);
  const std::vector<SortLevelPolys> nearOutline = {{5, {sq}}, {4, {SortRect(d, d, 10, 10)}}};
  const double e = 4 * tol * 1.01 / std::sqrt(2.0);
  const std::vector<SortLevelPolys> farOutline = {{5, {sq}}, {4, {SortRect(e, e, 10, 10)}}};
  // The lower rectangle's half-length point from its start counter-clockwise
  // is its top right corner: moving the right side out moves it out of the
  // square. Inset elsewhere, it does not contain the square either.
  auto pokes = [&](double out) {
    return std::vector<SortLevelPolys>{{5, {sq}}, {4, {SortRect(1, 1, 10 + out, 9)}}};
  };
  // C and D overlap without nesting; S lies inside both. D, still waiting
  // on a higher level, claims S from C; on a level of the same height it
  // does not.
  const SortPoly pc = SortRect(0, 0, 10, 10), pd = SortRect(5, -5, 15, 15), ps = SortRect(6, 1, 9, 9);
  const std::vector<SortLevelPolys> higherClaims = {{6, {pc, pd}}, {5, {ps}}};
  const std::vector<SortLevelPolys> sameHeight = {{5, {pc, pd}}, {5, {ps}}};
  const SortEdgeCase cases[] = {
      {"two squares, region order", twoSquares, 1, {{0, 0, 1}, {1, 0, 0}}},
      {"two squares, region order 3-axis", twoSquares, 2, {{0, 0, 1}, {1, 0, 0}}},
      {"two squares, level order", twoSquares, 0, {{0, 0, 0}, {1, 0, 0}}},
      {"A and B above a rectangle, 3-axis", abOverRect, 2, {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}}},
      {"A and B above a rectangle, 2-axis", abOverRect, 1, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}},
      {"a differing outline starts its own stack", differing, 1, {{0, 0, 1}, {1, 0, 1}}},
      {"an empty level ends the descent", gap, 1, {{0, 0, 1}, {2, 0, 1}}},
      {"an empty level ends the 3-axis descent", gap, 2, {{0, 0, 1}, {2, 0, 1}}},
      {"a region in an island follows its encloser", innerRegion, 0, {{0, 0, 0}, {0, 2, 0}, {0, 3, 0}}},
      {"a region in an island is lifted", innerRegion, 1, {{0, 0, 1}, {0, 3, 1}, {0, 2, 1}}},
      {"outline corners just under 4 x tol apart", nearOutline, 1, {{0, 0, 1}, {1, 0, 0}}},
      {"outline corners just over 4 x tol apart", farOutline, 1, {{0, 0, 1}, {1, 0, 1}}},
      {"half-length point 0.9 x tol outside", pokes(0.9 * tol), 2, {{0, 0, 1}, {1, 0, 0}}},
      {"half-length point 1.1 x tol outside", pokes(1.1 * tol), 2, {{0, 0, 1}, {1, 0, 1}}},
      {"a waiting region above claims", higherClaims, 2, {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}}},
      {"a level of the same height claims nothing", sameHeight, 2, {{0, 0, 1}, {1, 0, 0}, {0, 1, 1}}},
  };
  for (const SortEdgeCase& c : cases) {
    SortRun run(c.levels);
    const SortFn fn = c.kind == 0 ? TahSortLevelsByLevel : c.kind == 1 ? TahSortLevelsByRegion
                                                                          : TahSortLevelsByRegion3Axis;
    ASSERT_EQ(fn(run.ring, &run.out, run.order), ERR_OK) << c.what;
    EXPECT_EQ(run.Elements(), c.want) << c.what << ": " << SortDescribe(run.Elements());
    EXPECT_EQ(SortReference(c.kind, c.levels), c.want) << c.what << " (reference)";
    EXPECT_TRUE(run.LevelsEmpty()) << c.what;
  }
}

TEST(TahSortLevels, TheTwoRegionTestsAtTheirLimits) {
  const double tol = SortTol();
  struct TestCase {
    const char* what;
    SortPoly a, b;
    int same, inside;  // a with b's outline, a inside b
  };
  const SortPoly sq = SortRect(0, 0, 10, 10);
  const double under = 4 * tol * 0.99 / std::sqrt(2.0), over = 4 * tol * 1.01 / std::sqrt(2.0);
  // The rectangle's half-length point from (0, 0) counter-clockwise is its
  // top right corner: moving the right side moves it.
  const TestCase cases[] = {
      {"identical", sq, sq, 1, 1},
      {"lower left corner just under 4 x tol away", SortRect(under, under, 10, 10), sq, 1, 1},
      {"lower left corner just over 4 x tol away", SortRect(over, over, 10, 10), sq, 0, 1},
      {"inset by a unit", SortRect(1, 1, 9, 9), sq, 0, 1},
      {"the container inside its inset", sq, SortRect(1, 1, 9, 9), 0, 0},
      {"right side 0.9 x tol out", SortRect(0, 0, 10 + 0.9 * tol, 10), sq, 1, 1},
      {"right side 1.1 x tol out", SortRect(0, 0, 10 + 1.1 * tol, 10), sq, 1, 0},
      {"box beyond 2 x tol", SortRect(0, 0, 10 + 2.1 * tol, 9), sq, 0, 0},
      {"an L inside its rectangle", SortEll(0, 0, 10, 10), sq, 0, 1},
      {"the rectangle not inside its L", sq, SortEll(0, 0, 10, 10), 0, 0},
      {"apart", SortRect(20, 0, 30, 10), sq, 0, 0},
  };
  for (const TestCase& c : cases) {
    ASSERT_EQ(RefSameOutline(c.a, c.b, tol), c.same != 0) << c.what << " (reference)";
    ASSERT_EQ(RefInside(c.a, c.b, tol), c.inside != 0) << c.what << " (reference)";
    Trace_t* ta = SortTrace(c.a, 1.0);
    Trace_t* tb = SortTrace(c.b, 2.0);
    TraceNestNode_t na{}, nb{};
    na.next = na.prev = &na;
    nb.next = nb.prev = &nb;
    na.boundary = ta;
    nb.boundary = tb;
    int32_t same = -5, inside = -5;
    EXPECT_EQ(TahSortSameOutline(&na, &nb, &same), ERR_OK) << c.what;
    EXPECT_EQ(same, c.same) << c.what;
    EXPECT_EQ(TahSortRegionInside(&na, &nb, &inside), ERR_OK) << c.what;
    EXPECT_EQ(inside, c.inside) << c.what;
    RingDestroy(&ta);
    RingDestroy(&tb);
  }
}

// ---- Generated stacks of pocket levels -------------------------------------------------

// Levels over a row of sites; at each level a site holds one of the shapes
// users' pockets have, continuing, shrinking, growing or ending the one above.
std::vector<SortLevelPolys> SortGenerated(std::mt19937& rng) {
  std::uniform_int_distribution<int> levelCount(2, 7), siteCount(1, 4), pick(0, 99);
  const int nLevels = levelCount(rng), nSites = siteCount(rng);
  std::vector<SortLevelPolys> levels(nLevels);
  std::vector<int> kind(nSites);
  std::vector<double> inset(nSites, 0.0);
  for (int s = 0; s < nSites; ++s) kind[s] = pick(rng) % 6;
  for (int l = 0; l < nLevels; ++l) {
    // Two levels share a height now and then.
    levels[l].z = 50.0 - 5.0 * l + ((l > 0 && pick(rng) < 10) ? 5.0 : 0.0);
    const int merge = pick(rng) < 15 && nSites > 1 ? pick(rng) % (nSites - 1) : -1;
    for (int s = 0; s < nSites; ++s) {
      const int r = pick(rng);
      if (r < 10) continue;  // the site ends at this level
      if (r < 40) inset[s] += 0.5;  // the region shrinks
      else if (r < 50) inset[s] = std::max(-1.5, inset[s] - 1.0);  // overhang: grows
      else if (r < 58) kind[s] = pick(rng) % 6;
      const double x0 = 40.0 * s + inset[s], x1 = 40.0 * s + 30.0 - inset[s];
      const double y0 = inset[s], y1 = 30.0 - inset[s];
      if (s == merge) {
        // A region spanning this site and the next.
        levels[l].polys.push_back(SortRect(40.0 * s - 2, -2, 40.0 * (s + 1) + 32, 32));
        ++s;
        continue;
      }
      auto& out = levels[l].polys;
      const double w = x1 - x0;
      switch (kind[s]) {
        case 0:
          out.push_back(SortRect(x0, y0, x1, y1));
          break;
        case 1:  // a ring
          out.push_back(SortRect(x0, y0, x1, y1));
          out.push_back(SortRect(x0 + w * 0.3, y0 + w * 0.3, x1 - w * 0.3, y1 - w * 0.3));
          break;
        case 2:
          out.push_back(SortEll(x0, y0, x1, y1));
          break;
        case 3:  // an island holding a boss holding a hole, given inside out
          out.push_back(SortRect(x0 + w * 0.4, y0 + w * 0.4, x1 - w * 0.4, y1 - w * 0.4));
          out.push_back(SortRect(x0 + w * 0.3, y0 + w * 0.3, x1 - w * 0.3, y1 - w * 0.3));
          out.push_back(SortRect(x0 + w * 0.15, y0 + w * 0.15, x1 - w * 0.15, y1 - w * 0.15));
          out.push_back(SortRect(x0, y0, x1, y1));
          break;
        case 4:  // two islands met along the way
          out.push_back(SortRect(x0, y0, x1, y1));
          out.push_back(SortRect(x0 + 2, y0 + 2, x0 + w / 2 - 1, y1 - 2));
          out.push_back(SortRect(x0 + w / 2 + 1, y0 + 2, x1 - 2, y1 - 2));
          break;
        default:  // two pockets side by side at the site
          out.push_back(SortRect(x0, y0, x0 + w / 2 - 1, y1));
          out.push_back(SortRect(x0 + w / 2 + 1, y0, x1, y1));
          break;
      }
    }
  }
  return levels;
}

TEST(TahSortLevels, GeneratedStacksFollowTheReference) {
  std::mt19937 rng(20261215);
  const int cases = testsupport::JudgeCases(200, 40);
  for (int c = 0; c < cases; ++c) {
    const std::vector<SortLevelPolys> levels = SortGenerated(rng);
    ExpectOrdersMatchReference(levels, "case " + std::to_string(c));
    if (HasFailure()) break;
  }
}

// ---- Bad input -----------------------------------------------------------------------

TEST(TahSortLevels, NullRingsAndWrongArrays) {
  TraceNestNode_t* out = nullptr;
  Array_t* order = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TahRegionOrder_t), 4, 4, &order), ERR_OK);
  EXPECT_EQ(TahSortLevelsByLevel(nullptr, &out, order), ERR_OK);
  EXPECT_EQ(TahSortLevelsByLevel3Axis(nullptr, &out, order), ERR_OK);
  EXPECT_EQ(TahSortLevelsByRegion(nullptr, &out, order), ERR_EMPTY);
  EXPECT_EQ(TahSortLevelsByRegion3Axis(nullptr, &out, order), ERR_EMPTY);
  EXPECT_EQ(TahSortJoinLevels(nullptr, &out), ERR_EMPTY);
  EXPECT_EQ(TahSortFlattenTree(nullptr, order), ERR_OK);
  EXPECT_EQ(ArrayCount(order), 0);
  TahLevel_t* level = nullptr;
  TraceNestNode_t dummy{};
  TraceNestNode_t* region = &dummy;
  EXPECT_EQ(TahSortPopFirstRegion(nullptr, &level, &region), ERR_OK);
  EXPECT_EQ(region, nullptr);
  ArrayFree(order);
  // An array of another element size: refused before anything moves.
  for (const SortOrderKind& o : kSortOrders) {
    SortRun run({{5, {SortRect(0, 0, 1, 1)}}, {4, {SortRect(0, 0, 1, 1)}}}, 8);
    EXPECT_EQ(o.fn(run.ring, &run.out, run.order), ERR_BAD_ARG) << o.name;
    EXPECT_EQ(run.out, nullptr) << o.name;
    EXPECT_EQ(run.ring->regions, nullptr) << o.name;
    EXPECT_EQ(ArrayCount(run.order), 0) << o.name;
  }
}

TEST(TahSortLevels, AnArrayThatCannotGrowLeavesTheMovedRegionsInTheOutput) {
  const SortPoly sq = SortRect(0, 0, 10, 10);
  const std::vector<SortLevelPolys> levels = {{5, {sq, SortRect(20, 0, 30, 10)}}, {4, {sq}}, {3, {sq}}};
  for (const SortOrderKind& o : kSortOrders) {
    SortRun run(levels);
    ArrayFree(run.order);
    // Two slots, then a growth the array's size limit refuses.
    ASSERT_EQ(ArrayCreate(sizeof(TahRegionOrder_t), 2, INT32_MAX / 8, &run.order), ERR_OK);
    EXPECT_EQ(o.fn(run.ring, &run.out, run.order), ERR_NO_MEMORY) << o.name;
    EXPECT_EQ(ArrayCount(run.order), 2) << o.name;
    // Every region is in the output list or still in its level; the output
    // holds at least those recorded.
    const int inLevels = SortLevelsNodeCount(run.ring);
    EXPECT_EQ(SortNodeCount(run.out) + inLevels, 4) << o.name;
    EXPECT_GE(SortNodeCount(run.out), 2) << o.name;
    for (int i = 0; i < 2; ++i) {
      const auto* e = static_cast<const TahRegionOrder_t*>(ArrayAt(run.order, i));
      EXPECT_NE(e->region, nullptr) << o.name;
    }
  }
}

TEST(TahSortLevels, OddTracesNeitherCrashNorLoseNodes) {
  const double nan = std::nan("");
  const std::vector<SortLevelPolys> levels = {
      {5, {SortRect(0, 0, 10, 10), {{3, 3}}, SortRect(20, 0, 20, 10)}},
      {4, {}},
      {3, {{{nan, nan}, {nan, 1}, {2, nan}}, SortRect(0, 0, 10, 10), {{40, 0}, {50, 0}}}},
      {2, {SortRect(1, 1, 9, 9)}},
  };
  for (const SortOrderKind& o : kSortOrders) {
    SortRun run(levels);
    const ErrorKind rc = o.fn(run.ring, &run.out, run.order);
    EXPECT_TRUE(rc == ERR_OK || rc < 0) << o.name;
    const int inLevels = SortLevelsNodeCount(run.ring);
    EXPECT_EQ(SortNodeCount(run.out) + inLevels, 7) << o.name;
    if (rc == ERR_OK) {
      EXPECT_EQ(inLevels, 0) << o.name;
    }
  }
}

TEST(TahSortLevels, TenThousandRegionsOnOneLevel) {
  const int side = testsupport::FullJudges() ? 100 : 50;
  std::vector<SortLevelPolys> levels(2);
  levels[0].z = 5;
  levels[1].z = 4;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      levels[0].polys.push_back(SortRect(3.0 * i, 3.0 * j, 3.0 * i + 2, 3.0 * j + 2));
      if ((i + j) % 7 == 0)
        levels[1].polys.push_back(SortRect(3.0 * i + 0.5, 3.0 * j + 0.5, 3.0 * i + 1.5, 3.0 * j + 1.5));
    }
  SortRun run(levels);
  ASSERT_EQ(TahSortLevelsByRegion3Axis(run.ring, &run.out, run.order), ERR_OK);
  const std::vector<RefElement> got = run.Elements();
  ASSERT_EQ(got.size(), levels[0].polys.size() + levels[1].polys.size());
  // Every small square follows the square it lies in.
  for (size_t k = 0; k < got.size(); ++k) {
    if (got[k].level != 1) continue;
    ASSERT_GT(k, 0u);
    EXPECT_EQ(got[k].first, 0);
    EXPECT_EQ(got[k - 1].level, 0);
    EXPECT_TRUE(RefInside(levels[1].polys[got[k].poly], levels[0].polys[got[k - 1].poly], SortTol()));
  }
}

TEST(TahSortLevels, DescentStepsAndClaimTestDirectly) {
  const SortPoly a = SortRect(0, 0, 4, 4), b = SortRect(6, 0, 10, 4), around = SortRect(-1, -1, 11, 5);
  SortRun run({{5, {a, b}}, {4, {around}}});
  ASSERT_EQ(TahNestLevel(run.ring), ERR_OK);
  TahLevel_t* lower = TahLevelNext(run.ring);
  ASSERT_EQ(TahNestLevel(lower), ERR_OK);
  TahLevel_t* after = nullptr;
  TraceNestNode_t* first = nullptr;
  ASSERT_EQ(TahSortPopFirstRegion(run.ring, &after, &first), ERR_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(after, lower);
  BsListAppendTyped(first, &run.out);
  // B still waits above and lies inside the rectangle: A cannot take it.
  int32_t none = -1, isFree = -1;
  EXPECT_EQ(TahSortLevelHasNoneInside(1, run.ring, lower->regions, &none), ERR_OK);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(TahSortRegionIsFree(1, run.ring, lower, first, lower->regions, &isFree), ERR_OK);
  EXPECT_EQ(isFree, 1);  // the rectangle is inside no region above
  TraceNestNode_t* taken = first;
  EXPECT_EQ(TahSortDescendContained(run.ring, lower, first, &run.out, run.order, &taken), ERR_OK);
  EXPECT_EQ(taken, nullptr);
  EXPECT_EQ(TahSortDescendSame(run.ring, lower, first, &run.out, run.order, &taken), ERR_OK);
  EXPECT_EQ(taken, nullptr);
  // With B gone the rectangle follows.
  TraceNestNode_t* second = nullptr;
  ASSERT_EQ(TahSortPopFirstRegion(run.ring, &after, &second), ERR_OK);
  BsListAppendTyped(second, &run.out);
  EXPECT_EQ(TahSortLevelHasNoneInside(1, run.ring, lower->regions, &none), ERR_OK);
  EXPECT_EQ(none, 1);
  EXPECT_EQ(TahSortDescendContained(run.ring, lower, second, &run.out, run.order, &taken), ERR_OK);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(lower->regions, nullptr);
  ASSERT_EQ(ArrayCount(run.order), 1);
  const auto* e = static_cast<const TahRegionOrder_t*>(ArrayAt(run.order, 0));
  EXPECT_EQ(e->region, taken);
  EXPECT_EQ(e->first, 0);
}

}  // namespace
