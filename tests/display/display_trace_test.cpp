/*
 * Checks which points, lines, arcs and circles the trace drawing functions pass to the installed
 * display hooks. The recording hooks turn each call into a line of text: the shape, the colour
 * number if the call has one, then the coordinates. A test installs them, builds traces, lists or
 * nests, draws, and compares the log, clearing it between steps. The functions find the hooks
 * through shared state, so hooks must be installed before the drawing whose calls are to be seen.
 */
#include "display/displayTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_display_hooks.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/trace/trace_test_util.h"

namespace {

using Log = std::vector<std::string>;

TEST(DisplayTrace, WalkersDoNothingWithoutHooks) {
  TraceHandle t(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  // Guards the premise: hooks left installed by an earlier test in the same process would make the
  // calls below draw.
  ASSERT_EQ(DisplayHooksGet(), nullptr);
  DisplayTraceColored(1, t.get());
  DisplayTraceDefault(t.get());
  DisplayTraceList(1, list.l);
  DisplayTraceByKind(t.get());
  DisplayVertexSidePoints(1, t.get());
  DisplayTraceDirections(1, 1.0, t.get());
  // Installed afterwards, the hooks saw none of it.
  InstalledRecordingHooks rec;
  EXPECT_TRUE(rec.log.empty());
}

TEST(DisplayTrace, FullCircleDrawsItsStartAndOneCircle) {
  InstalledRecordingHooks rec;
  // Two arc vertices in a row, with the end equal to the start, make a full circle. It is passed
  // on once, by its start and the two arc vertices, not as two arcs.
  TraceHandle circle(MakeTrace({{10, 0, 0}, {-10, 0, 0, TRACE_VF_ARC}, {0, 10, 0, TRACE_VF_ARC}, {10, 0, 0}}));
  DisplayTraceColored(3, circle.get());
  EXPECT_EQ(rec.log, (Log{"point 3 10,0,0", "circle 3 10,0,0 -10,0,0 0,10,0"}));
}

TEST(DisplayTrace, LinesArcsAndTheDefaultColour) {
  InstalledRecordingHooks rec;
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 1, 0, TRACE_VF_ARC}, {3, 0, 0}}));
  DisplayTraceDefault(t.get());
  // A flagged vertex is the middle point of an arc between its neighbours, so three vertices go
  // into one call. The default colour is 7.
  EXPECT_EQ(rec.log, (Log{"point 7 0,0,0", "line 7 0,0,0 1,0,0", "arc 7 1,0,0 2,1,0 3,0,0"}));
  rec.log.clear();
  TraceHandle empty;
  ASSERT_EQ(TraceCreate(empty.addr()), ERR_OK);
  DisplayTrace(1, empty.get());
  DisplayTrace(1, nullptr);
  EXPECT_TRUE(rec.log.empty());
}

TEST(DisplayTrace, ByKindDrawsNoLineOverTheArcsEndEdge) {
  InstalledRecordingHooks rec;
  TraceHandle t(MakeTrace({{0, 0, 0, TRACE_VF_KIND1}, {1, 0, 0}, {2, 1, 0, TRACE_VF_ARC}, {3, 0, 0}, {4, 0, 0}}));
  DisplayTraceByKind(t.get());
  // The colour follows the vertex where an edge starts: the flagged first vertex gives 4, the
  // unflagged ones 6. Lines are passed end first, arcs start first. No line joins (2,1,0) to
  // (3,0,0), as the arc already covers that edge.
  EXPECT_EQ(rec.log, (Log{"point 4 0,0,0", "line 4 1,0,0 0,0,0", "arc 6 1,0,0 2,1,0 3,0,0", "line 6 4,0,0 3,0,0"}));
}

TEST(DisplayTrace, SegmentsByKindAndPointSegmentsNotAtAll) {
  InstalledRecordingHooks rec;
  TraceHandle point(MakeTrace({{5, 5, 0}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  ASSERT_EQ(TraceNextSegment(point.get(), &cursor, &s), 1);
  EXPECT_EQ(s.kind, TRACE_SEG_POINT);
  DisplayTraceSegment(2, &s);
  EXPECT_TRUE(rec.log.empty());
  TraceHandle arc(MakeTrace({{0, 0, 0}, {1, 1, 0, TRACE_VF_ARC}, {2, 0, 0}}));
  // A null cursor starts a new walk; without this it would still point into the single-vertex
  // trace above.
  cursor = nullptr;
  ASSERT_EQ(TraceNextSegment(arc.get(), &cursor, &s), 1);
  DisplaySegment(2, &s);
  EXPECT_EQ(rec.log, (Log{"arc 2 0,0,0 1,1,0 2,0,0"}));
}

TEST(DisplayTrace, ListsAndListsOfLists) {
  InstalledRecordingHooks rec;
  OwnedTraceList list;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &list.l);
  AppendPolyline({{2, 0, 0}, {3, 0, 0}}, &list.l);
  DisplayTraceListDefault(list.l);
  // Two entries for each trace, its start point and its one line.
  EXPECT_EQ(rec.log.size(), 4u);
  rec.log.clear();
  TraceListListNode_t holder{};
  // A ring of one node linked to itself. It only borrows the traces, which the owned list still
  // holds, and it lives on the stack, so it must not be freed.
  holder.next = holder.prev = &holder;
  holder.traces = list.l;
  DisplayTraceListListColored(5, &holder);
  EXPECT_EQ(rec.log, (Log{"point 5 0,0,0", "line 5 0,0,0 1,0,0", "point 5 2,0,0", "line 5 2,0,0 3,0,0"}));
}

TEST(DisplayTrace, NestDrawsTopLevelInTheColourThenEveryNodeInTheDefault) {
  InstalledRecordingHooks rec;
  OwnedTraceList traces;
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &traces.l), ERR_OK);
  // Lies inside the first square, while the third stands apart. So two squares are at the top
  // level and three are in the nest, which gives the counts of 2 and 3 below.
  ASSERT_EQ(TraceListAppend(SquareTrace(4, 4, 6, 6), &traces.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(20, 0, 30, 10), &traces.l), ERR_OK);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(traces.l, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  DisplayNestColored(2, nest);
  int coloured = 0, white = 0;
  for (const std::string& line : rec.log) {
    // The space after the number keeps a longer colour number, such as 20, from matching.
    if (line.rfind("point 2 ", 0) == 0) ++coloured;
    if (line.rfind("point 7 ", 0) == 0) ++white;
  }
  EXPECT_EQ(coloured, 2);
  EXPECT_EQ(white, 3);
  TraceNestFree(&nest);
}

TEST(DisplayTrace, SidePointsDirectionsAndPointArrays) {
  InstalledRecordingHooks rec;
  std::vector<TestVertex> vs = {{0, 0, 0}, {2, 0, 0}};
  TraceHandle t(MakeTrace(vs));
  TraceVertex_t* a = TraceFirstVertex(t.get());
  TraceVertex_t* b = TraceLastVertex(t.get());
  a->auxPoint0 = {0, 1, 0};
  b->auxPoint0 = {2, 1, 0};
  a->auxPoint1 = {0, -1, 0};
  b->auxPoint1 = {2, -1, 0};
  a->auxDir0 = {0, 1, 0};
  b->auxDir0 = {0, 1, 0};
  DisplayVertexSidePointsPlain(t.get());
  // The first side points of neighbouring vertices are joined by a line, then the second ones;
  // this form passes no colour.
  EXPECT_EQ(rec.log, (Log{"line 0,1,0 2,1,0", "line 0,-1,0 2,-1,0"}));
  rec.log.clear();
  DisplayTraceDirections(1, 3.0, t.get());
  // Each direction is scaled by the length given, so (0,1,0) times 3 ends at (0,3,0) from the
  // first vertex. The trace's own edge is drawn between the two.
  EXPECT_EQ(rec.log, (Log{"line 1 0,0,0 0,3,0", "line 1 0,0,0 2,0,0", "line 1 2,0,0 2,3,0"}));
  rec.log.clear();
  Array_t* points = nullptr;
  ASSERT_EQ(ArrayCreate(4 * sizeof(double), 4, 4, &points), ERR_OK);
  const double r0[4] = {9, 1, 2, 3}, r1[4] = {9, 4, 5, 6};
  ASSERT_EQ(ArrayAdd(r0, points), ERR_OK);
  ASSERT_EQ(ArrayAdd(r1, points), ERR_OK);
  // The coloured form skips the first double of a row and takes the next three as the point; the
  // plain form takes the first three. The 9 in front shows which one was used.
  DisplayPointArrayColored(6, points);
  DisplayPointArray(points);
  EXPECT_EQ(rec.log, (Log{"line 6 1,2,3 4,5,6", "line 9,1,2 9,4,5"}));
  ArrayFree(points);
}

}  // namespace
