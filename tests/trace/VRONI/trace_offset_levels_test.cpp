// Offset levels, passes, edge kinds and the offset relation of two traces.
#include "trace/VRONI/traceOffsetLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/tol.h"
#include "tests/support/judge_depth.h"
#include "tests/support/toothed_star.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "tests/trace/traceOffset_test_util.h"

namespace {

constexpr double kTol = 0.01;

double ChordTol() {
  double t7 = 0;
  TolGet(TOL_SLOT_CHORD, &t7);
  return t7;
}

// Owns the two level arrays of a test.
struct Levels {
  ArrayPtr_t* side1 = nullptr;
  ArrayPtr_t* side0 = nullptr;
  ~Levels() {
    TraceOffsetLevelsFree(&side1);
    TraceOffsetLevelsFree(&side0);
  }
  TraceListNode_t* Level(ArrayPtr_t* a, int i) const { return static_cast<TraceListNode_t*>(ArrayPtrAt(a, i)); }
};

struct GroupsHandle {
  TraceListListNode_t* g = nullptr;
  ~GroupsHandle() { TraceListListFree(&g); }
};

TEST(TraceOffsetLevels, CountAndStep) {
  struct Case {
    double total;
    int count;
    double step;
  };
  const Case cases[] = {{10, 4, 2.5}, {9, 3, 3}, {2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    TraceHandle square(MakeRect(0, 0, 100, 100));
    Levels levels;
    ASSERT_EQ(TraceOffsetLevels(1, 0, c.total, 3.0, kTol, nullptr, square.get(), &levels.side1, &levels.side0),
              ERR_OK);
    ASSERT_NE(levels.side1, nullptr);
    ASSERT_EQ(ArrayPtrCount(levels.side1), c.count);
    EXPECT_EQ(ArrayPtrCount(levels.side0), 0);
    for (int i = 0; i < c.count; ++i) {
      TraceListNode_t* level = levels.Level(levels.side1, i);
      ASSERT_EQ(BsListCount(level), 1);
      const double inset = c.step * (i + 1);
      const double side = 100 - 2 * inset;
      EXPECT_NEAR(AreaOf(level->trace), side * side, 1e-6) << "level " << i + 1;
    }
  }
}

// The levels of fine serrations: the first run about each valley by an arc
// of tens of degrees, the deeper ones by arcs of a few degrees, and deeper
// still by arcs too flat to keep. Small arcs come as chords within a tenth
// of the tolerance (at least fifteen each, were they flattened as single
// offsets flatten them), so no level holds more than two vertices a valley;
// every vertex lies at its level's distance from the source.
TEST(TraceOffsetLevels, FineSerrationsKeepAFewVerticesAValley) {
  constexpr int kTeeth = 1000;
  constexpr int kValleys = kTeeth / 2;
  constexpr double kStep = 0.15;
  Trace_t* star = ToothedStarTrace(kTeeth, 0.5);
  ASSERT_NE(star, nullptr);
  Levels l;
  const double dev = kTol;
  ASSERT_EQ(TraceOffsetLevels(1, 0, 50 * kStep, kStep, kTol, &dev, star, &l.side1, &l.side0), ERR_OK);
  ASSERT_EQ(ArrayPtrCount(l.side1), 50);
  int deepest = 0;
  for (int i = 0; i < ArrayPtrCount(l.side1); ++i) {
    SCOPED_TRACE(i);
    const TraceListNode_t* level = l.Level(l.side1, i);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(BsListCount(level), 1);
    const int count = RingCount(level->trace);
    EXPECT_LE(count, 2 * kValleys + 8);
    deepest = count;
    const double distance = kStep * (i + 1);
    const RingNode_t* n = level->trace->nodes;
    int k = 0;
    do {
      if (k++ % testsupport::JudgeStride() == 0) {
        const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
        double d = 0.0;
        TraceNearestPointXY(&p, star, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NEAR(d, distance, kTol);
      }
      n = RingNodeNext(n);
    } while (n != level->trace->nodes);
  }
  // The deepest level is nearly a circle: thinned far below the valleys.
  EXPECT_LT(deepest, kValleys / 2);
  RingDestroy(&star);
}

TEST(TraceOffsetLevels, ZeroTotalAndShortStep) {
  TraceHandle square(MakeRect(0, 0, 100, 100));
  Levels levels;
  EXPECT_EQ(TraceOffsetLevels(1, 0, 0.0, 3.0, kTol, nullptr, square.get(), &levels.side1, &levels.side0),
            ERR_BAD_ARG);
  EXPECT_EQ(levels.side1, nullptr);
  EXPECT_EQ(levels.side0, nullptr);
  EXPECT_EQ(TraceOffsetLevels(1, 0, 10.0, 1e-7, kTol, nullptr, square.get(), &levels.side1, &levels.side0), ERR_OK);
  EXPECT_EQ(levels.side1, nullptr);
  EXPECT_EQ(TraceOffsetLevels(1, 0, 10.0, 3.0, kTol, nullptr, nullptr, &levels.side1, &levels.side0), ERR_OK);
  EXPECT_EQ(levels.side1, nullptr);
}

TEST(TraceOffsetLevels, AbsurdWidthsAreRefused) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  for (double total : {1e12, std::nan(""), static_cast<double>(INFINITY), -5.0}) {
    SCOPED_TRACE(total);
    Levels levels;
    EXPECT_EQ(TraceOffsetLevels(0, 0, total, 1e-3, kTol, nullptr, square.get(), &levels.side1, &levels.side0),
              ERR_BAD_ARG);
    EXPECT_EQ(levels.side1, nullptr);
    EXPECT_EQ(levels.side0, nullptr);
  }
}

TEST(TraceOffsetLevels, BothSidesStopAtTheFirstEmptyLevel) {
  // Inwards a square of 10 has levels at 2 and 4 only.
  TraceHandle square(MakeRect(0, 0, 10, 10));
  Levels levels;
  ASSERT_EQ(TraceOffsetLevels(0, 1, 8.0, 2.0, kTol, nullptr, square.get(), &levels.side1, &levels.side0), ERR_OK);
  ASSERT_EQ(ArrayPtrCount(levels.side1), 2);
  ASSERT_EQ(ArrayPtrCount(levels.side0), 4);
  EXPECT_NEAR(AreaOf(levels.Level(levels.side1, 1)->trace), 4.0, 1e-9);
  EXPECT_GT(AreaOf(levels.Level(levels.side0, 3)->trace), 26.0 * 26.0 - 4 * 64 + 1);
}

// Passes of an open line on both sides: three levels each at step 1.
TEST(TraceListOffsetPasses, ZigzagJoinsThePasses) {
  struct Case {
    int32_t zigzag;
    int passes;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 7}}) {
    SCOPED_TRACE(c.zigzag);
    TraceListHandle list;
    Append(list, MakeTrace({{0, 0, 0}, {100, 0, 0}}));
    GroupsHandle groups;
    ASSERT_EQ(TraceListOffsetPasses(c.zigzag, 1, 1, 3.0, 1.0, kTol, nullptr, list.l, &groups.g), ERR_OK);
    EXPECT_EQ(list.l->trace, nullptr);
    ASSERT_EQ(BsListCount(groups.g), 1);
    const std::vector<Trace_t*> passes = ListTraces(groups.g->traces);
    ASSERT_EQ(static_cast<int>(passes.size()), c.passes);
    if (c.zigzag != 0) {
      // One trace: y = 3 backwards, 2 forwards, 1 backwards, the source, -1
      // backwards, -2 forwards, -3 backwards.
      const std::vector<TraceVertex_t> vs = Vertices(passes[0]);
      ExpectVertex(vs.front(), 100, 3, 0, vs.front().flags, 1e-9);
      ExpectVertex(vs.back(), 0, -3, 0, vs.back().flags, 1e-9);
      double length = 0;
      ASSERT_EQ(TraceLength(passes[0], &length), ERR_OK);
      EXPECT_NEAR(length, 7 * 100 + 6 * 1, 1e-6);
    } else {
      const double ys[] = {3, 2, 1, 0, -1, -2, -3};
      for (int i = 0; i < 7; ++i) {
        const TraceVertex_t* first = TraceFirstVertex(passes[i]);
        EXPECT_NEAR(first->y, ys[i], 1e-9);
        EXPECT_NEAR(first->x, 0, 1e-9);
      }
    }
  }
}

TEST(TraceOffsetPassesCombine, BothArraysNull) {
  GroupsHandle groups;
  EXPECT_EQ(TraceOffsetPassesCombine(0, 1.0, MakeRect(0, 0, 1, 1), nullptr, nullptr, &groups.g), ERR_BAD_ARG);
  EXPECT_EQ(groups.g, nullptr);
}

TEST(TraceSplitRunsByKind, Answers) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    int all1;
    int all2;
    std::vector<int> kinds;
  };
  const std::vector<Case> cases = {
      {"all kind 1", {{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 10, 0, 1}, {0, 0, 0, 1}}, 1, 0, {}},
      {"all kind 2", {{0, 0, 0, 2}, {10, 0, 0, 2}, {10, 10, 0, 2}, {0, 0, 0, 2}}, 0, 1, {}},
      // Kind 1 with the copied bit is neither kind.
      {"0x21", {{0, 0, 0, 0x21}, {10, 0, 0, 0x21}, {10, 10, 0, 0x21}, {0, 0, 0, 0x21}}, 0, 0, {}},
      {"break between the kinds",
       {{0, 0, 0, 1}, {10, 0, 0, TRACE_VF_BREAK}, {10, 10, 0, 2}, {0, 10, 0, TRACE_VF_BREAK}, {0, 0, 0, 1}},
       0,
       0,
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    TraceListHandle runs;
    int32_t all1 = -1, all2 = -1;
    ASSERT_EQ(TraceSplitRunsByKind(t.get(), runs.addr(), &all1, &all2), ERR_OK);
    EXPECT_EQ(all1, c.all1);
    EXPECT_EQ(all2, c.all2);
    std::vector<int> kinds;
    if (runs.l != nullptr) {
      TraceListNode_t* n = runs.l;
      do {
        kinds.push_back(n->segmentCode);
        n = TraceListNext(n);
      } while (n != runs.l);
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(TraceSplitRunsByKind, BreakEndsOneRunAndStartsTheNextAtTheSamePoint) {
  TraceHandle t(MakeTrace(
      {{0, 0, 0, 1}, {10, 0, 0, TRACE_VF_BREAK}, {10, 10, 0, 2}, {0, 10, 0, TRACE_VF_BREAK}, {0, 0, 0, 1}}));
  TraceListHandle runs;
  int32_t all1 = 0, all2 = 0;
  ASSERT_EQ(TraceSplitRunsByKind(t.get(), runs.addr(), &all1, &all2), ERR_OK);
  const std::vector<Trace_t*> rs = ListTraces(runs.l);
  ASSERT_EQ(rs.size(), 2u);
  // The kind-1 run wraps around the start: (0, 10) -> (0, 0) -> (10, 0).
  const std::vector<TraceVertex_t> first = Vertices(rs[0]);
  ExpectVertex(first.front(), 0, 10, 0, 1);
  ExpectVertex(first.back(), 10, 0, 0, 1);
  const std::vector<TraceVertex_t> second = Vertices(rs[1]);
  ExpectVertex(second.front(), 10, 0, 0, 2);
  ExpectVertex(second.back(), 0, 10, 0, 2);
  double l1 = 0, l2 = 0;
  TraceLength(rs[0], &l1);
  TraceLength(rs[1], &l2);
  EXPECT_NEAR(l1, 20, 1e-12);
  EXPECT_NEAR(l2, 20, 1e-12);
}

TEST(TraceOffsetByKind, OneKindOffsetsTheWholeTrace) {
  const double t7 = ChordTol();
  struct Case {
    const char* name;
    int32_t flags;
    double expectSide;  // side of the square of the result, 0 for none
  };
  const double d = 1.0, extra = 0.5;
  const Case cases[] = {{"kind 1 inwards", 1, 10 - 2 * (d + extra + t7 / 2)},
                        {"neither", 0x21, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestVertex> vs = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    for (TestVertex& v : vs) v.flags = c.flags;
    TraceHandle t(MakeTrace(vs));
    TraceListHandle out;
    ASSERT_EQ(TraceOffsetByKind(t.get(), kTol, d, extra, out.addr()), ERR_OK);
    if (c.expectSide == 0) {
      EXPECT_EQ(out.l, nullptr);
      continue;
    }
    ASSERT_EQ(BsListCount(out.l), 1);
    EXPECT_NEAR(AreaOf(out.l->trace), c.expectSide * c.expectSide, 1e-6);
    for (const TraceVertex_t& v : Vertices(out.l->trace)) EXPECT_EQ(v.flags & ~TRACE_VF_ARC, c.flags);
  }
  // Kind 2 goes outwards by the distance less half the chord tolerance.
  std::vector<TestVertex> vs = {{0, 0, 0, 2}, {10, 0, 0, 2}, {10, 10, 0, 2}, {0, 10, 0, 2}, {0, 0, 0, 2}};
  TraceHandle t(MakeTrace(vs));
  TraceListHandle out;
  ASSERT_EQ(TraceOffsetByKind(t.get(), kTol, d, extra, out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  const Box_t box = BoxOfVertices(out.l->trace);
  EXPECT_NEAR(box.max[0], 10 + d - t7 / 2, 1e-9);
  EXPECT_EQ(OrientationOf(out.l->trace), 1);
}

TEST(TraceListListNodeFreeLists, FreesTheNodesList) {
  TraceListListNode_t* groups = nullptr;
  TraceListNode_t* node = nullptr;
  ASSERT_EQ(TraceListNodeCreate(MakeRect(0, 0, 1, 1), &node), ERR_OK);
  ASSERT_EQ(TraceListGroupAppend(&node, &groups), ERR_OK);
  ASSERT_NE(groups->traces, nullptr);
  EXPECT_EQ(TraceListListNodeFreeLists(&groups), ERR_OK);
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->traces, nullptr);
  TraceListListFree(&groups);
  EXPECT_EQ(TraceListListNodeFreeLists(&groups), ERR_BAD_ARG);
  EXPECT_EQ(TraceListListNodeFreeLists(nullptr), ERR_BAD_ARG);
}

// A counter-clockwise square starting at the middle of its bottom edge.
Trace_t* SquareFromBottomMiddle(double lo, double hi) {
  const double mid = (lo + hi) / 2;
  return MakeTrace({{mid, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}, {lo, lo, 0}, {mid, lo, 0}});
}

TEST(TraceIsOffsetOf, Squares) {
  TraceHandle p(SquareFromBottomMiddle(0, 10));
  TraceHandle q(SquareFromBottomMiddle(1, 9));
  int32_t answer = 0, side = -1;
  double distance = 0;
  for (int32_t flag : {0, 1}) {
    ASSERT_EQ(TraceIsOffsetOf(p.get(), q.get(), 0.01, flag, &answer, &distance, &side), ERR_OK);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(side, 1);
    EXPECT_NEAR(distance, 1.0, 1e-12);
  }
  // A rectangle starting at the same place is no offset of the square.
  TraceHandle r(MakeTrace({{5, 1, 0}, {9, 1, 0}, {9, 5, 0}, {1, 5, 0}, {1, 1, 0}, {5, 1, 0}}));
  ASSERT_EQ(TraceIsOffsetOf(p.get(), r.get(), 0.01, 0, &answer, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(answer, 0);
  // The sharp square of 12 lies to the right at 1, but the offset's rounded
  // corners stray from it by up to 0.29: no offset.
  TraceHandle outer(SquareFromBottomMiddle(-1, 11));
  ASSERT_EQ(TraceOffsetSideAndDistance(p.get(), outer.get(), &side, &distance), ERR_OK);
  EXPECT_EQ(side, 0);
  EXPECT_NEAR(distance, 1.0, 1e-12);
  ASSERT_EQ(TraceIsOffsetOf(p.get(), outer.get(), 0.01, 0, &answer, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(TraceIsOffsetOf(nullptr, q.get(), 0.01, 0, &answer, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TraceIsOffsetOf(p.get(), q.get(), 0.01, 0, nullptr, nullptr, nullptr), ERR_BAD_ARG);
}

TEST(TraceOffsetSideAndDistance, NearerEndDecides) {
  TraceHandle p(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  // q runs backwards: its end is nearer to p's start.
  TraceHandle q(MakeTrace({{10, -2, 0}, {0, -2, 0}}));
  int32_t side = -1;
  double distance = 0;
  ASSERT_EQ(TraceOffsetSideAndDistance(p.get(), q.get(), &side, &distance), ERR_OK);
  EXPECT_EQ(side, 0);
  EXPECT_NEAR(distance, 2.0, 1e-12);
  ASSERT_EQ(TraceOffsetSideAndDistance(p.get(), q.get(), &side, nullptr), ERR_OK);
  EXPECT_EQ(TraceOffsetSideAndDistance(nullptr, q.get(), &side, nullptr), ERR_BAD_ARG);
}

}  // namespace
