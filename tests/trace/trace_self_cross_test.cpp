/*
 * Checks the search for places where a trace crosses itself and the splitting of the trace there.
 * Small shapes with known answers come first; then random walks are run through both the real
 * search and a plain loop over all pairs of segments, and the two results must agree entry by
 * entry. What counts as a crossing is the delicate part: neighbouring segments share a vertex and
 * a closed trace meets itself at its start, and neither of these is one.
 */
#include "trace/traceSelfCross.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceSegmentNav.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace_test_util.h"

namespace {

// Owns the array a search fills and frees it at the end of the scope, including when an ASSERT
// leaves the test early. Elements are untyped in the array, so the index operator casts them.
struct Crossings {
  Array_t* a = nullptr;
  Crossings() { EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &a), ERR_OK); }
  ~Crossings() { ArrayFree(a); }
  int Count() const { return ArrayCount(a); }
  const TraceCrossing_t& operator[](int i) const { return *static_cast<const TraceCrossing_t*>(ArrayAt(a, i)); }
};

// The sides with index 0, from (0,0) to (2,2), and index 2, from (2,0) to (0,2), cross at (1,1),
// halfway along both. The closing side makes the start a joint too.
Trace_t* FigureEight() { return MakeClosedPolygon({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}); }

TEST(TraceSelfCross, FigureEightCrossesItselfOnce) {
  TraceHandle t(FigureEight());
  Crossings c;
  ASSERT_EQ(TraceSelfCrossings(t.get(), c.a), ERR_OK);
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c[0].first.trace, t.get());
  EXPECT_EQ(c[0].second.trace, t.get());
  // The segment that comes earlier in the trace is reported first.
  EXPECT_EQ(c[0].first.index, 0);
  EXPECT_EQ(c[0].second.index, 2);
  EXPECT_NEAR(c[0].first.x, 1.0, 1e-14);
  EXPECT_NEAR(c[0].first.y, 1.0, 1e-14);
  EXPECT_NEAR(c[0].first.param, 0.5, 1e-14);
  EXPECT_NEAR(c[0].second.param, 0.5, 1e-14);
}

TEST(TraceSelfCross, SimpleTracesHaveNone) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
  };
  const std::vector<Case> cases = {
      {"closed square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}},
      // Adjacent segments folding back onto each other are not tested.
      {"fold back", {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}},
      // A joint across a segment too short to count.
      {"tiny step", {{0, 0, 0}, {1, 0, 0}, {1, 1e-8, 0}, {2, 1e-8, 0}}},
      {"single vertex", {{1, 1, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TraceHandle t(MakeTrace(k.vs));
    Crossings c;
    ASSERT_EQ(TraceSelfCrossings(t.get(), c.a), ERR_OK);
    EXPECT_EQ(c.Count(), 0);
    TraceListHandle pieces;
    ASSERT_EQ(TraceSplitAtSelfCrossings(t.get(), pieces.addr()), ERR_OK);
    // Without a crossing the split succeeds but gives no pieces, not even a copy of the whole
    // trace.
    EXPECT_EQ(pieces.l, nullptr);
  }
  // The search answers a null trace with ERR_EMPTY, the split with ERR_BAD_ARG.
  EXPECT_EQ(TraceSelfCrossings(nullptr, nullptr), ERR_EMPTY);
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TraceSplitAtSelfCrossings(nullptr, &out), ERR_BAD_ARG);
}

TEST(TraceSelfCross, SplitFigureEightIntoItsTwoLoops) {
  TraceHandle t(FigureEight());
  TraceListHandle pieces;
  // Cutting both sides at (1,1) first leaves three parts: from the start to the crossing, the loop
  // through (2,2) and (2,0), and the way back through (0,2) to the start. The first and the last
  // become one.
  ASSERT_EQ(TraceSplitAtSelfCrossings(t.get(), pieces.addr()), ERR_OK);
  // The piece across the start joins the loop through (0, 0).
  ASSERT_EQ(BsListCount(pieces.l), 2);
  const TraceListNode_t* n = pieces.l;
  do {
    EXPECT_TRUE(TraceIsClosed(n->trace));
    n = TraceListNext(n);
  } while (n != pieces.l);
}

// Every pair of segments two or more apart, tested in order: the plain
// reading of the self-crossing rules, against which the indexed search is
// checked.
void ReferenceSelfCrossings(Trace_t* t, Array_t* out) {
  // Needed below to recognise the joint at the start of a closed trace. Segments too short to
  // count are passed over, so a tiny one at either end does not hide it.
  TraceSegment_t first{}, last{};
  ASSERT_EQ(TraceFirstSegment(1e-6, t, &first), ERR_OK);
  ASSERT_EQ(TraceLastSegment(1e-6, t, &last), ERR_OK);
  std::vector<TraceSegment_t> segs;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) segs.push_back(s);
  // The results are compared by position, so the order matters: by the earlier segment first, then
  // by the later one.
  for (size_t i = 0; i < segs.size(); ++i) {
    for (size_t j = i + 1; j < segs.size(); ++j) {
      const TraceSegment_t &r = segs[i], &q = segs[j];
      double lr = 0, lq = 0;
      TraceSegmentLength(&r, &lr);
      TraceSegmentLength(&q, &lq);
      // Leaves out segments without length and direct neighbours, which meet at their common
      // vertex by construction.
      if (lr < 1e-14 || lq < 1e-14 || q.index < r.index + 2) continue;
      Box_t br, bq;
      TraceSegmentBox(&r, &br);
      TraceSegmentBox(&q, &bq);
      // The boxes are widened by 1e-6, so segments that merely touch still reach the exact test.
      if (br.min[0] > bq.max[0] + 1e-6 || bq.min[0] - 1e-6 > br.max[0] || br.min[1] > bq.max[1] + 1e-6 ||
          bq.min[1] - 1e-6 > br.max[1]) {
        continue;
      }
      Vec3_t p[2];
      double u[2] = {-1, -1}, v[2] = {-1, -1};
      int32_t n = 0;
      TraceSegmentIntersect(&r, &q, &p[0], &u[0], &v[0], &p[1], &u[1], &v[1], &n);
      for (int k = 0; k < n; ++k) {
        // The second segment begins where the first ends. That is a plain joint if just short
        // segments lie between them: in the tiny step above, the pieces from 0 to 1 and from 1 to
        // 2 are two apart but joined by a step of 1e-8. Otherwise the trace has come back to an
        // old vertex, and that counts.
        if (std::fabs(u[k] - 1) <= 1e-6 && std::fabs(v[k]) <= 1e-6) {
          if (TraceSegmentIsNextLong(1e-6, t, &r, &q)) continue;
        } else if (std::fabs(u[k]) <= 1e-6 && std::fabs(v[k] - 1) <= 1e-6) {
          // The reverse case, an end meeting an earlier start, is a joint just for the last and
          // first long segments, where the trace closes. Elsewhere it is a crossing.
          if (TraceSegmentSame(&r, &first) && TraceSegmentSame(&q, &last)) continue;
        }
        ASSERT_EQ(TraceCrossingAdd(&p[k], t, r.startNode, u[k], r.index, &p[k], t, q.startNode, v[k], q.index, out),
                  ERR_OK);
      }
    }
  }
}

TEST(TraceSelfCross, IndexedSearchMatchesThePairLoop) {
  // A fixed seed gives the same walks on each run with the same library, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  int total = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<TestVertex> vs;
    double x = 0, y = 0;
    const int n = 20 + static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      // An arc vertex needs a vertex on both sides, so the first and last are left plain; about
      // one in six of the rest is an arc.
      vs.push_back({x, y, 0, (i > 0 && i + 1 < n && rng() % 6 == 0) ? TRACE_VF_ARC : 0});
      x += d(rng);
      y += d(rng);
    }
    // The walk starts at the origin, so even rounds end closed and odd ones stay open. Both ways
    // through the start joint are covered.
    if (round % 2 == 0) vs.push_back({0, 0, 0});
    TraceHandle t(MakeTrace(vs));
    Crossings got, want;
    ASSERT_EQ(TraceSelfCrossings(t.get(), got.a), ERR_OK);
    ReferenceSelfCrossings(t.get(), want.a);
    ASSERT_EQ(got.Count(), want.Count());
    total += got.Count();
    for (int i = 0; i < got.Count(); ++i) {
      EXPECT_EQ(got[i].first.node, want[i].first.node);
      // Compared exactly, with no tolerance: the search has to hand the same pairs to the
      // intersection in the same order, or the last bits could differ.
      EXPECT_EQ(got[i].first.param, want[i].first.param);
      EXPECT_EQ(got[i].second.node, want[i].second.node);
      EXPECT_EQ(got[i].second.param, want[i].second.param);
    }
  }
  // Random walks cross themselves: the comparison was not of empty arrays.
  EXPECT_GT(total, 20);
}

}  // namespace
