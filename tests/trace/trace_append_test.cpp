/*
 * Checks how traces and lists of traces are appended, joined, closed and merged, by building small
 * traces by hand and comparing what comes out. Ownership is part of what is tested: a successful
 * append or join takes the source and nulls the caller's pointer, while the refused join leaves
 * the piece usable. Handles hold what a test keeps, and raw lists of lists go to TraceListListFree
 * at the end. The arc tests build their input from angles in radians, so the expected vertices
 * follow from those angles.
 */
#include "trace/traceAppend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "base/tol.h"
#include "tests/trace/trace_test_util.h"

namespace {

// The size check is an ASSERT because the loop indexes both vectors. It leaves only this helper;
// the calling test carries on.
void ExpectPoints(const Trace_t* t, const std::vector<TestVertex>& want) {
  const auto vs = Vertices(t);
  ASSERT_EQ(vs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(vs[i].x, want[i].x, 1e-12) << i;
    EXPECT_NEAR(vs[i].y, want[i].y, 1e-12) << i;
    EXPECT_NEAR(vs[i].z, want[i].z, 1e-12) << i;
  }
}

// A list of trace lists, one group per call.
void AddGroup(TraceListNode_t* traces, TraceListListNode_t** lists) {
  // The zeroed node is first linked to itself, a ring of one, and is appended in that form. The
  // group then holds the traces, so callers do not free them separately.
  auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  ASSERT_NE(group, nullptr);
  group->next = group;
  group->prev = group;
  group->traces = traces;
  BsListAppendTyped(group, lists);
}

TEST(TraceAppend, JointKeepsTheTargetsVertex) {
  TraceHandle target(MakeTrace({{0, 0, 0}, {1, 0, 0, TRACE_VF_KIND2}}));
  // The source's first vertex lies on the target's last but has another flag, so the result tells
  // which one survived: 2 + 2 vertices give 3, and the joint has KIND2, not BREAK.
  Trace_t* source = MakeTrace({{1, 0, 0, TRACE_VF_BREAK}, {2, 0, 0}});
  ASSERT_EQ(TraceAppend(&source, target.addr()), ERR_OK);
  EXPECT_EQ(source, nullptr);
  const auto vs = Vertices(target.get());
  ASSERT_EQ(vs.size(), 3u);
  ExpectVertex(vs[1], 1, 0, 0, TRACE_VF_KIND2);
}

TEST(TraceAppend, NullTargetTakesTheCleanedSource) {
  TraceHandle target;
  // The doubled start shows that the source is cleaned even with no target to join: 3 vertices go
  // in and 2 come out.
  Trace_t* source = MakeTrace({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
  ASSERT_EQ(TraceAppend(&source, target.addr()), ERR_OK);
  EXPECT_EQ(source, nullptr);
  ExpectPoints(target.get(), {{0, 0, 0}, {1, 0, 0}});
  EXPECT_EQ(TraceAppend(nullptr, target.addr()), ERR_BAD_ARG);
}

// A piece with a shorter vertex record is refused by a join; its copy in
// the target's layout keeps every vertex's point and flags and joins.
TEST(TraceCopyLike, APieceOfAnotherLayoutJoinsAfterItsCopy) {
  TraceHandle target(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  Trace_t* shortRecords = nullptr;
  // The record size is the offset of auxDir0, so a vertex here has room only for the fields laid
  // out before that one.
  ASSERT_EQ(RingCreate(static_cast<int>(offsetof(TraceVertex_t, auxDir0)), &shortRecords), ERR_OK);
  TraceHandle piece(shortRecords);
  for (const TestVertex& v : std::vector<TestVertex>{{1, 0, 0}, {2, 1, 0, TRACE_VF_KIND1}, {3, 1, 0}}) {
    TraceVertex_t tv{};
    tv.x = v.x, tv.y = v.y, tv.z = v.z, tv.flags = v.flags;
    ASSERT_EQ(TraceAddVertex(piece.get(), &tv), ERR_OK);
  }
  // The join gets a second pointer, since the handle still owns the piece. The refusal must leave
  // the piece whole, because it is copied next.
  Trace_t* raw = piece.get();
  ASSERT_EQ(TraceJoin(&raw, target.addr()), ERR_BAD_ARG);
  Trace_t* like = nullptr;
  ASSERT_EQ(TraceCopyLike(target.get(), piece.get(), &like), ERR_OK);
  EXPECT_EQ(like->payloadSize, target.get()->payloadSize);
  ASSERT_EQ(TraceJoin(&like, target.addr()), ERR_OK);
  EXPECT_EQ(like, nullptr);
  ExpectPoints(target.get(), {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}});
  EXPECT_EQ(Vertices(target.get())[2].flags, TRACE_VF_KIND1);
  Trace_t* out = nullptr;
  EXPECT_EQ(TraceCopyLike(nullptr, piece.get(), &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(TraceJoin, KindChangeMarksTheJoint) {
  TraceHandle target(MakeTrace({{0, 0, 0, TRACE_VF_KIND1}, {1, 0, 0, TRACE_VF_KIND1}}));
  Trace_t* piece = MakeTrace({{1, 0, 0, TRACE_VF_KIND2}, {2, 0, 0, TRACE_VF_KIND2}});
  ASSERT_EQ(TraceJoin(&piece, target.addr()), ERR_OK);
  EXPECT_EQ(piece, nullptr);
  const auto vs = Vertices(target.get());
  ASSERT_EQ(vs.size(), 3u);
  // The joint was KIND1 at the target's end and KIND2 at the piece's start. The expected flags are
  // a plain number, so changed flag constants would show up here.
  EXPECT_EQ(vs[1].flags, 0x42);
  ExpectVertex(vs[2], 2, 0, 0, TRACE_VF_KIND2);
  // Same kinds: the joint keeps its flags.
  Trace_t* same = MakeTrace({{2, 0, 0, TRACE_VF_KIND2}, {3, 0, 0, TRACE_VF_KIND2}});
  ASSERT_EQ(TraceJoin(&same, target.addr()), ERR_OK);
  EXPECT_EQ(Vertices(target.get())[2].flags, TRACE_VF_KIND2);
  EXPECT_EQ(TraceJoin(&same, nullptr), ERR_BAD_ARG);
}

TEST(TraceListJoinAll, OneTraceRemains) {
  TraceListHandle list;
  // Each trace starts where the one before it ends, so 3 traces of 2 vertices share 2 joints and
  // leave 6 - 2 = 4 vertices.
  TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), list.addr());
  TraceListAppend(MakeTrace({{1, 0, 0}, {2, 0, 0}}), list.addr());
  TraceListAppend(MakeTrace({{2, 0, 0}, {3, 1, 0}}), list.addr());
  ASSERT_EQ(TraceListJoinAll(list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 1);
  ExpectPoints(list.l->trace, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}});
}

TEST(TraceListListJoinEach, EachListKeepsOneTrace) {
  TraceListListNode_t* lists = nullptr;
  for (int k = 0; k < 2; ++k) {
    TraceListNode_t* l = nullptr;
    // Group k lies on the line y = k, so the groups do not touch. Within a group, 2 + 2 vertices
    // share one joint and leave 3.
    TraceListAppend(MakeTrace({{0, double(k), 0}, {1, double(k), 0}}), &l);
    TraceListAppend(MakeTrace({{1, double(k), 0}, {2, double(k), 0}}), &l);
    AddGroup(l, &lists);
  }
  ASSERT_EQ(TraceListListJoinEach(lists), ERR_OK);
  EXPECT_EQ(BsListCount(lists->traces), 1);
  EXPECT_EQ(RingCount(lists->traces->trace), 3);
  TraceListListNode_t* second = static_cast<TraceListListNode_t*>(lists->next);
  EXPECT_EQ(BsListCount(second->traces), 1);
  TraceListListFree(&lists);
}

TEST(TraceListCloseSeam, TwoHalvesOfALoopBecomeOne) {
  TraceListHandle list;
  TraceListAppend(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), list.addr());
  TraceListAppend(MakeTrace({{10, 10, 0}, {0, 10, 0}, {0, 0, 0}}), list.addr());
  ASSERT_EQ(TraceListCloseSeam(list.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 1);
  // The second trace ends at (0, 0), where the first begins, so the first is appended to the
  // second. The loop now starts and ends at (10, 10), with 3 + 3 - 1 = 5 vertices.
  ExpectPoints(list.l->trace, {{10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  // Apart: nothing changes.
  TraceListHandle apart;
  TraceListAppend(MakeTrace({{0, 0, 0}, {1, 0, 0}}), apart.addr());
  // This one ends 0.5 away from the first trace's start, too far for a seam.
  TraceListAppend(MakeTrace({{2, 0, 0}, {0.5, 0, 0}}), apart.addr());
  ASSERT_EQ(TraceListCloseSeam(apart.addr()), ERR_OK);
  EXPECT_EQ(BsListCount(apart.l), 2);
}

TEST(TraceListListJoinTouching, TouchingListsMerge) {
  TraceListListNode_t* lists = nullptr;
  const std::vector<std::vector<TestVertex>> traces = {
      {{0, 0, 0}, {1, 0, 0}},
      {{1 + 1e-7, 0, 0}, {1 + 1e-7, 0, 0}},  // shorter than 1e-6 and merged: goes
      {{1, 0, 0}, {2, 0, 0}},
      {{5, 0, 0}, {6, 0, 0}},
  };
  for (const auto& vs : traces) {
    TraceListNode_t* l = nullptr;
    TraceListAppend(MakeTrace(vs), &l);
    AddGroup(l, &lists);
  }
  ASSERT_EQ(TraceListListJoinTouching(&lists), ERR_OK);
  // The tiny group is dropped, the third touches the first at x = 1 and moves in with it, and the
  // one at x = 5 stays alone. Traces change lists without being joined, so the first list holds 2
  // traces.
  ASSERT_EQ(BsListCount(lists), 2);
  EXPECT_EQ(BsListCount(lists->traces), 2);
  EXPECT_EQ(BsListCount(static_cast<TraceListListNode_t*>(lists->next)->traces), 1);
  TraceListListFree(&lists);
}

// The middle vertex sits at the mean angle and carries the arc flag, so the order of a0 and a1
// sets the direction: (0, 1) runs counterclockwise, (2, 1) clockwise.
Trace_t* ArcOnCircle(double r, double a0, double a1) {
  const double am = (a0 + a1) / 2;
  return MakeTrace({{r * std::cos(a0), r * std::sin(a0), 0},
                    {r * std::cos(am), r * std::sin(am), 0, TRACE_VF_ARC},
                    {r * std::cos(a1), r * std::sin(a1), 0}});
}

TEST(TraceListMergeCoCircularArcs, MergesOnlyArcsThatContinueEachOther) {
  struct Case {
    std::vector<std::pair<double, double>> arcs;  // start and end angles on radius 10
    int nodes;
  };
  // In the last case the first two arcs add up to 6 rad. The third would make 6.5, more than 2 pi
  // (about 6.283), so 2 nodes remain.
  const Case cases[] = {
      {{{0, 1}, {1, 2}}, 1},             // continue each other
      {{{0, 1}, {1, 2}, {2, 2.5}}, 1},   // three in a row
      {{{0, 1}, {2, 1}}, 2},             // the second runs back: opposite turn
      {{{0, 1}, {1.5, 2}}, 2},           // a gap between them
      {{{0, 3}, {3, 6}, {6, 6.5}}, 2},   // would pass a full turn
  };
  for (const Case& c : cases) {
    TraceListHandle list;
    for (const auto& a : c.arcs) TraceListAppend(ArcOnCircle(10, a.first, a.second), list.addr());
    ASSERT_EQ(TraceListMergeCoCircularArcs(list.addr(), 1e-6), ERR_OK);
    EXPECT_EQ(BsListCount(list.l), c.nodes) << c.arcs.size();
  }
  TraceListHandle list;
  TraceListAppend(ArcOnCircle(10, 0, 1), list.addr());
  TraceListAppend(ArcOnCircle(10, 1, 2), list.addr());
  ASSERT_EQ(TraceListMergeCoCircularArcs(list.addr(), 1e-6), ERR_OK);
  const auto vs = Vertices(list.l->trace);
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_NEAR(vs[0].x, 10, 1e-12);
  // The middle vertex is still the first arc's, at 0.5 rad, and not the middle of the merged sweep
  // at 1 rad. A point anywhere between the ends defines the same arc.
  EXPECT_NEAR(vs[1].x, 10 * std::cos(0.5), 1e-12);
  EXPECT_NEAR(vs[2].x, 10 * std::cos(2.0), 1e-12);
  EXPECT_NEAR(vs[2].y, 10 * std::sin(2.0), 1e-12);
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TraceListMergeCoCircularArcs(&empty, 1e-6), ERR_BAD_ARG);
}

TEST(TraceListMergeCoCircularArcs, RadiiDifferingByTheToleranceMerge) {
  TraceListHandle list;
  TraceListAppend(ArcOnCircle(10, 0, 1), list.addr());
  // Same centre, radius 10.001, starting where the first ends (within 0.001).
  TraceListAppend(ArcOnCircle(10.001, 1, 2), list.addr());
  // The tolerance sits a little above the 0.001 difference, so rounding cannot decide the result.
  ASSERT_EQ(TraceListMergeCoCircularArcs(list.addr(), 0.0011), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 1);
}

TEST(TraceListHealSeamArcs, TwoArcsAcrossTheSeamBecomeOne) {
  TraceListHandle list;
  TraceListAppend(ArcOnCircle(10, 0, 1), list.addr());
  TraceListAppend(MakeTrace({{10 * std::cos(1.0), 10 * std::sin(1.0), 0}, {0, 0, 0}}), list.addr());
  // This arc ends at angle 0, where the first trace begins, so the two meet across the ends of the
  // list.
  TraceListAppend(ArcOnCircle(10, -1, 0), list.addr());
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  // The tolerance is shared beyond this test. The result is kept in rc and the old value put back
  // before the ASSERT, which could otherwise return with 0.001 still set.
  TolSet(TOL_SLOT_CHORD, 0.001);
  const ErrorKind rc = TraceListHealSeamArcs(list.addr(), 0.001);
  TolSet(TOL_SLOT_CHORD, chord);
  ASSERT_EQ(rc, ERR_OK);
  ASSERT_EQ(BsListCount(list.l), 2);
  // The line stays first; the refitted arc runs from -1 to 1 rad.
  const Trace_t* arc = TraceListNext(list.l)->trace;
  EXPECT_EQ(RingCount(arc), 3);
  EXPECT_NEAR(TraceFirstVertex(arc)->x, 10 * std::cos(-1.0), 1e-9);
  EXPECT_NEAR(TraceFirstVertex(arc)->y, 10 * std::sin(-1.0), 1e-9);
  EXPECT_NEAR(TraceLastVertex(arc)->y, 10 * std::sin(1.0), 1e-9);
}

TEST(TraceListHealSeamArcs, FullCircleIsLeftAlone) {
  TraceListHandle list;
  // The trace starts and ends at (1, 0), so it is closed already. Both nodes and its 4 vertices
  // must remain.
  TraceListAppend(MakeTrace({{1, 0, 0}, {-1, 0, 0, TRACE_VF_ARC}, {0, 1, 0, TRACE_VF_ARC}, {1, 0, 0}}), list.addr());
  TraceListAppend(ArcOnCircle(10, -1, 0), list.addr());
  ASSERT_EQ(TraceListHealSeamArcs(list.addr(), 0.001), ERR_OK);
  EXPECT_EQ(BsListCount(list.l), 2);
  EXPECT_EQ(RingCount(list.l->trace), 4);
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TraceListHealSeamArcs(&empty, 0.001), ERR_BAD_ARG);
}

}  // namespace
