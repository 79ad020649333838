/*
 * Checks resampling, vertex removal and removal marking on small traces whose results can be
 * worked out by hand. The tests build a trace from literal vertices, call one function, assert its
 * error code and read the ring back, often by x alone because many inputs run along x. Resampling
 * writes a new trace into an out handle, while removal edits its trace in place, so a second
 * removal starts from what the first left. Marking leaves the trace as it is and fills a marks
 * object whose nodes point into that trace, so the trace must outlive the marks.
 */
#include "trace/traceResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/trace/trace_test_util.h"
#include "trace/traceMeasure.h"

namespace {

std::vector<double> Xs(const Trace_t* t) {
  std::vector<double> xs;
  for (const TraceVertex_t& v : Vertices(t)) xs.push_back(v.x);
  return xs;
}

// The size assertion guards the indexing below. A failed ASSERT leaves only this helper, so the
// calling test carries on.
void ExpectXs(const Trace_t* t, const std::vector<double>& want) {
  const std::vector<double> xs = Xs(t);
  ASSERT_EQ(xs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(xs[i], want[i], 1e-9) << i;
}

// The step is an upper bound that the segments stay under: the count is the whole part of length /
// step, plus one. Length 3 with step 1 gives 4 segments of 0.75, step 3 gives 2 of 1.5, and step 4
// gives 1. Counts 0 and 1 both leave just the two ends, as does giving neither argument.
TEST(TraceResample, StepAndCountCases) {
  struct Case {
    double length;
    const double* step;
    const int32_t* count;
    std::vector<double> xs;
  };
  // Step and count are passed by pointer, with null for "not given", so the values need named
  // variables that outlive the table.
  const double one = 1, four = 4, three = 3;
  const int32_t c0 = 0, c1 = 1, c4 = 4;
  const Case cases[] = {
      {3, &one, nullptr, {0, 0.75, 1.5, 2.25, 3}},
      {3, &four, nullptr, {0, 3}},
      {3, &three, nullptr, {0, 1.5, 3}},
      {3, nullptr, &c0, {0, 3}},
      {3, nullptr, &c1, {0, 3}},
      {4, nullptr, &c4, {0, 1, 2, 3, 4}},
      {3, &one, &c4, {0, 0.75, 1.5, 2.25, 3}},
      {3, nullptr, nullptr, {0, 3}},
  };
  for (const Case& c : cases) {
    // The line runs through an inner vertex so that the walk crosses segments.
    TraceHandle t(MakeTrace({{0, 0, 0}, {c.length / 3, 0, 0}, {c.length, 0, 0}}));
    TraceHandle out;
    ASSERT_EQ(TraceResample(t.get(), c.step, c.count, out.addr()), ERR_OK);
    ExpectXs(out.get(), c.xs);
  }
}

// Three segments over length 3 put the points at x = 0, 1, 2 and 3. The point at 2 lies past the
// second vertex yet still takes that vertex's flags, not those of the last one; the two ends keep
// their own.
TEST(TraceResample, InteriorPointsCopyTheSecondVertex) {
  TraceHandle t(MakeTrace({{0, 0, 0, TRACE_VF_BREAK}, {1, 0, 0, TRACE_VF_MARK}, {3, 0, 0, TRACE_VF_KIND2}}));
  static_cast<TraceVertex_t*>(RingDataAt(t.get(), 1))->auxIndex0 = 17;
  const int32_t count = 3;
  TraceHandle out;
  ASSERT_EQ(TraceResample(t.get(), nullptr, &count, out.addr()), ERR_OK);
  const auto vs = Vertices(out.get());
  ASSERT_EQ(vs.size(), 4u);
  EXPECT_EQ(vs[0].flags, TRACE_VF_BREAK);
  EXPECT_EQ(vs[1].flags, TRACE_VF_MARK);
  EXPECT_EQ(vs[1].auxIndex0, 17);
  EXPECT_EQ(vs[2].flags, TRACE_VF_MARK);
  EXPECT_EQ(vs[3].flags, TRACE_VF_KIND2);
}

// Half the length of this semicircle of radius 10 is its top, (0, 10); halfway along the straight
// chord between the ends would be (0, 0). The new point takes its data from the second vertex,
// which is an arc point, so the arc flag has to be cleared on the way.
TEST(TraceResample, ArcsAreWalkedAlongTheirLength) {
  TraceHandle t(MakeTrace({{10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}}));
  const int32_t count = 2;
  TraceHandle out;
  ASSERT_EQ(TraceResample(t.get(), nullptr, &count, out.addr()), ERR_OK);
  const auto vs = Vertices(out.get());
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_NEAR(vs[1].x, 0, 1e-3);
  EXPECT_NEAR(vs[1].y, 10, 1e-3);
  EXPECT_EQ(vs[1].flags & TRACE_VF_ARC, 0);
}

TEST(TraceResample, BadArguments) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {3, 0, 0}}));
  TraceHandle out;
  const int32_t negative = -1;
  // A step of 1e-300 is positive, but 3 / 1e-300 segments do not fit an int32_t count, so it must
  // be refused before any conversion.
  const double zero = 0, tiny = 1e-300;
  EXPECT_EQ(TraceResample(nullptr, nullptr, nullptr, out.addr()), ERR_EMPTY);
  EXPECT_EQ(TraceResample(t.get(), nullptr, &negative, out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(TraceResample(t.get(), &zero, nullptr, out.addr()), ERR_BAD_ARG);
  EXPECT_EQ(TraceResample(t.get(), &tiny, nullptr, out.addr()), ERR_BAD_ARG);
  // Checked once after all the failing calls: none of them may leave a trace in the handle.
  EXPECT_EQ(out.get(), nullptr);
}

TEST(TraceResampleProjected, MeasuresAcrossTheDirection) {
  // Along x by 4 while rising by 4: across z the length is 4.
  TraceHandle t(MakeTrace({{0, 0, 0}, {4, 0, 4}}));
  const Vec3_t up{0, 0, 1};
  const double step = 1;
  TraceHandle out;
  // A length of 4 with step 1 gives 5 segments, 0.8 apart in x. Measured in space the length would
  // be about 5.66, giving 6 segments about 0.67 apart.
  ASSERT_EQ(TraceResampleProjected(t.get(), &step, nullptr, &up, out.addr()), ERR_OK);
  ExpectXs(out.get(), {0, 0.8, 1.6, 2.4, 3.2, 4});
}

TEST(TraceRemoveVertices, CollinearVerticesGo) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < 10; ++i) vs.push_back({double(i), 0, 0});
  TraceHandle t(MakeTrace(vs));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, t.get()), ERR_OK);
  ExpectXs(t.get(), {0, 9});
}

TEST(TraceRemoveVertices, ZigZagStays) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}, {3, 0.5, 0}, {4, 0, 0}}));
  ASSERT_EQ(TraceRemoveVertices(0.1, nullptr, nullptr, t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 5);
}

// With y = 0.004 * i * i, a vertex between kept ends a and b stands about 0.004 * (i - a) * (b -
// i) off their chord. Beside its direct neighbours that is 0.004, so judging each vertex by them
// alone would drop every inner one. A chord over 3 steps is off by 0.008 and fits the tolerance of
// 0.01; one over 4 steps is off by 0.016 and does not.
TEST(TraceRemoveVertices, DriftStopsTheRemoval) {
  // Each vertex lies 0.004 further off the x axis than the one before.
  std::vector<TestVertex> vs;
  for (int i = 0; i <= 10; ++i) vs.push_back({double(i), 0.004 * i * i, 0});
  TraceHandle t(MakeTrace(vs));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, t.get()), ERR_OK);
  const auto out = Vertices(t.get());
  ASSERT_GT(out.size(), 2u);
  ASSERT_LT(out.size(), vs.size());
  // Every input vertex lies within the tolerance of the kept polyline.
  for (const TestVertex& v : vs) {
    double best = 1e9;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
      const double ax = out[i].x, ay = out[i].y, bx = out[i + 1].x, by = out[i + 1].y;
      const double dx = bx - ax, dy = by - ay;
      // Nearest place on the segment, clamped to its ends below. The x values of the input rise
      // strictly, so the divisor is not zero.
      double u = ((v.x - ax) * dx + (v.y - ay) * dy) / (dx * dx + dy * dy);
      u = u < 0 ? 0 : (u > 1 ? 1 : u);
      best = std::min(best, std::hypot(ax + u * dx - v.x, ay + u * dy - v.y));
    }
    EXPECT_LE(best, 0.01 + 1e-12) << v.x;
  }
}

// The quarter arc rises about 2.9 above its chord and the semicircle 10, far beyond the tolerance
// of 0.01, so all 4 vertices remain. In the flat case only one vertex goes.
TEST(TraceRemoveVertices, ArcsStayOrFlatten) {
  struct Case {
    std::vector<TestVertex> vs;
    int count;
  };
  const double s = std::sqrt(0.5);
  // Each arc follows a short lead-in line, so that the scan meets its start.
  const Case cases[] = {
      // Quarter arc of radius 10: stays.
      {{{11, -1, 0}, {10, 0, 0}, {10 * s, 10 * s, 0, TRACE_VF_ARC}, {0, 10, 0}}, 4},
      // Semicircle: stays.
      {{{11, -1, 0}, {10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}}, 4},
      // Sagitta 0.005 on a chord of 2: becomes a line.
      {{{-2, 0, 0}, {-1, 0, 0}, {0, 0.005, 0, TRACE_VF_ARC}, {1, 0, 0}}, 3},
  };
  for (const Case& c : cases) {
    TraceHandle t(MakeTrace(c.vs));
    ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, t.get()), ERR_OK);
    EXPECT_EQ(RingCount(t.get()), c.count);
  }
}

// The vertices at -4 and 4 lie inside straight runs and go. Those at -3 and 3 are collinear with
// their lines too, but they are the ends of the arc, and dropping one would change its shape.
TEST(TraceRemoveVertices, VerticesBesideArcsStay) {
  TraceHandle t(MakeTrace({{-5, 0, 0}, {-4, 0, 0}, {-3, 0, 0}, {0, 3, 0, TRACE_VF_ARC}, {3, 0, 0}, {4, 0, 0},
                           {5, 0, 0}}));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, t.get()), ERR_OK);
  ExpectXs(t.get(), {-5, -3, 0, 3, 5});
}

// A callback returning 0 keeps the candidate and nonzero lets it go. The context is the pointer
// given to the removal call, here an int counter.
int RefuseAll(void*, const TraceVertex_t*, const TraceVertex_t*, const TraceVertex_t*) { return 0; }
int CountCalls(void* context, const TraceVertex_t*, const TraceVertex_t*, const TraceVertex_t*) {
  ++*static_cast<int*>(context);
  return 1;
}

TEST(TraceRemoveVertices, CallbackDecides) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < 6; ++i) vs.push_back({double(i), 0, 0});
  TraceHandle t(MakeTrace(vs));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, RefuseAll, t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 6);
  int calls = 0;
  ASSERT_EQ(TraceRemoveVertices(0.01, &calls, CountCalls, t.get()), ERR_OK);
  EXPECT_EQ(RingCount(t.get()), 2);
  // The refused pass left all 6 vertices, so this pass asks once for each of the 4 inner ones.
  EXPECT_EQ(calls, 4);
  // With a callback, a flat arc is left alone.
  TraceHandle arc(MakeTrace({{-1, 0, 0}, {0, 0.005, 0, TRACE_VF_ARC}, {1, 0, 0}}));
  ASSERT_EQ(TraceRemoveVertices(0.01, &calls, CountCalls, arc.get()), ERR_OK);
  EXPECT_EQ(RingCount(arc.get()), 3);
}

// First and last vertices stay even when they coincide: four equal points shrink to 2, and the
// closed square loses only (1, 0). The circle's ends also meet, so the chord between them has no
// length, and its arc points must survive that.
TEST(TraceRemoveVertices, DegenerateInputEnds) {
  TraceHandle same(MakeTrace({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}}));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, same.get()), ERR_OK);
  EXPECT_EQ(RingCount(same.get()), 2);
  TraceHandle closed(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, closed.get()), ERR_OK);
  EXPECT_EQ(RingCount(closed.get()), 5);
  TraceHandle circle(MakeTrace({{1, 0, 0}, {-1, 0, 0, TRACE_VF_ARC}, {0, 1, 0, TRACE_VF_ARC}, {1, 0, 0}}));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, circle.get()), ERR_OK);
  EXPECT_EQ(RingCount(circle.get()), 4);
  EXPECT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, nullptr), ERR_BAD_ARG);
}

TEST(TraceListRemoveVertices, ThinsEveryTrace) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListRemoveVertices(0.01, nullptr, nullptr, list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 2);
  EXPECT_EQ(RingCount(list.l->trace), 2);
  EXPECT_EQ(RingCount(TraceListNext(list.l)->trace), 2);
}

}  // namespace

namespace {

// Starts from a null node, which yields the first live vertex forward or the last one backward,
// and records indices into marks.nodes. The walk is circular, so it stops on coming back to its
// starting end; that index therefore appears twice. The loop bound allows every node plus the
// return step and keeps a faulty walk from running on.
std::vector<int> LiveWalk(const TraceVertexMarks_t& marks, bool forward) {
  std::vector<int> seen;
  RingNode_t* n = nullptr;
  for (size_t k = 0; k <= marks.nodes.size(); ++k) {
    RingNode_t* next = nullptr;
    const ErrorKind rc = forward ? TraceNextLiveVertex(&marks, n, &next) : TracePrevLiveVertex(&marks, n, &next);
    EXPECT_EQ(rc, ERR_OK);
    const int index = static_cast<int>(std::find(marks.nodes.begin(), marks.nodes.end(), next) - marks.nodes.begin());
    seen.push_back(index);
    n = next;
    if (k > 0 && index == (forward ? 0 : static_cast<int>(marks.nodes.size()) - 1)) break;
  }
  return seen;
}

}  // namespace

TEST(TraceMarkRemovableVertices, MarksWhatTheRemovalDropsWithoutTouchingTheTrace) {
  // Collinear inner vertices go; the corner at (3, 1) stays.
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0}}));
  TraceVertexMarks_t marks;
  ASSERT_EQ(TraceMarkRemovableVertices(0.01, nullptr, nullptr, t.get(), &marks), ERR_OK);
  // Index 3 is the corner (3, 0), which stays. Index 4, (3, 1), lies on the line from there to (3,
  // 2) and is marked. The three zeros match the three vertices the real removal leaves below.
  EXPECT_EQ(marks.marked, (std::vector<uint8_t>{0, 1, 1, 0, 1, 0}));
  EXPECT_EQ(RingCount(t.get()), 6);
  for (const TraceVertex_t& v : Vertices(t.get())) EXPECT_EQ(v.flags, 0);
  TraceHandle removed(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0}}));
  ASSERT_EQ(TraceRemoveVertices(0.01, nullptr, nullptr, removed.get()), ERR_OK);
  EXPECT_EQ(RingCount(removed.get()), 3);
}

TEST(TraceLiveVertex, WalksSkipMarkedVerticesAndStopAtTheEnds) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0}}));
  TraceVertexMarks_t marks;
  ASSERT_EQ(TraceMarkRemovableVertices(0.01, nullptr, nullptr, t.get(), &marks), ERR_OK);
  // Forward from the start: 0, 3, 5, then back to the first node.
  EXPECT_EQ(LiveWalk(marks, true), (std::vector<int>{0, 3, 5, 0}));
  // Backward the walk begins at the last vertex and wraps from 0 to 5.
  EXPECT_EQ(LiveWalk(marks, false), (std::vector<int>{5, 3, 0, 5}));
  // From a marked vertex the walk goes on to the next live one.
  RingNode_t* out = nullptr;
  ASSERT_EQ(TraceNextLiveVertex(&marks, marks.nodes[1], &out), ERR_OK);
  EXPECT_EQ(out, marks.nodes[3]);
  ASSERT_EQ(TracePrevLiveVertex(&marks, marks.nodes[4], &out), ERR_OK);
  EXPECT_EQ(out, marks.nodes[3]);
  TraceHandle other(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  // A node of another trace is not among the marked nodes, so it is refused.
  EXPECT_EQ(TraceNextLiveVertex(&marks, other.get()->nodes, &out), ERR_BAD_ARG);
  TraceVertexMarks_t empty;
  EXPECT_EQ(TraceNextLiveVertex(&empty, nullptr, &out), ERR_NO_VERTICES);
}
