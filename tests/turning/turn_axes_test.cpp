// Turning profile ends and axes: extending open profiles to the face and
// the axis, closing them on the axes, removing the runs along the axes,
// splitting at the axes, the lowest radius and the lifted ends of a nest.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "turning/TurnAxes.h"

namespace {


// ---- Extending to the axes ---------------------------------------------------------

using ExtendFn = ErrorKind (*)(const Trace_t*, Trace_t**);

// One row of the table below: the same checks serve both extend functions, because fn carries
// which of the two to call. In the failing rows want stays empty and is not read; there the result
// has to be null instead.
struct ExtendCase {
  const char* name;
  ExtendFn fn;
  PointRun in;
  ErrorKind rc;
  PointRun want;
};

// Successful rows run from the face (x = 0) to the axis (y = 0), or the other way round when the
// profile is drawn right to left; the closed loop and the profile that already ends on the axis
// come back as they are. In "crossing the face first" the line falls 2 over 12 in x, and x = 0
// lies 2 along it, so the cut is at y = 5 - 2 * 2 / 12 = 4.667.
TEST(TurnExtendToAxes, CasesOfTheEnds) {
  // In "the longer piece wins" the dip below the axis leaves two pieces. The second rises 11 over
  // 3 in x from (5, -2), so it meets y = 0 at x = 5 + 3 * 2 / 11 = 5 + 6/11. In "two equal pieces"
  // the first falls 6 over 3 in x from (2, 4) and is cut at x = 4, and its mirror image starting
  // at x = 6 is dropped.
  const ExtendCase rows[] = {
      {"already from the face to the axis", TurnExtendToAxes, {{0, 5, 0}, {10, 0, 0}}, ERR_OK, {{0, 5, 0}, {10, 0, 0}}},
      {"left to right",
       TurnExtendToAxes,
       {{2, 5, 0}, {5, 4, 1}, {10, 3, 2}},
       ERR_OK,
       {{0, 5, 0}, {2, 5, 0}, {5, 4, 1}, {10, 3, 2}, {10, 0, 2}}},
      {"right to left",
       TurnExtendToAxes,
       {{10, 3, 2}, {5, 4, 1}, {2, 5, 0}},
       ERR_OK,
       {{10, 0, 2}, {10, 3, 2}, {5, 4, 1}, {2, 5, 0}, {0, 5, 0}}},
      {"start already on the face", TurnExtendToAxes, {{0, 5, 0}, {10, 3, 0}}, ERR_OK,
       {{0, 5, 0}, {10, 3, 0}, {10, 0, 0}}},
      {"crossing the face first", TurnExtendToAxes, {{-2, 5, 0}, {10, 3, 0}}, ERR_OK,
       {{0, 5 - 2.0 * 2.0 / 12.0, 0}, {10, 3, 0}, {10, 0, 0}}},
      {"closed", TurnExtendToAxes, {{1, 1, 0}, {4, 1, 0}, {4, 4, 0}, {1, 1, 0}}, ERR_BAD_ARG, {}},
      {"wholly below the axis", TurnExtendToAxes, {{1, -1, 0}, {4, -3, 0}}, ERR_FAILED, {}},
      {"two pieces", TurnExtendToAxes, {{2, 5, 0}, {5, -2, 0}, {8, 5, 0}}, ERR_FAILED, {}},
      {"horizontal line", TurnExtendLongestToAxes, {{2, 5, 0}, {10, 5, 0}}, ERR_OK,
       {{0, 5, 0}, {10, 5, 0}, {10, 0, 0}}},
      {"vertical line crossing the axis", TurnExtendLongestToAxes, {{5, -3, 1}, {5, 8, 4}}, ERR_OK,
       {{0, 8, 4}, {5, 8, 4}, {5, 0, 4}}},
      {"closed, touching the face", TurnExtendLongestToAxes, {{0, 2, 0}, {5, 2, 0}, {5, 6, 0}, {0, 6, 0}, {0, 2, 0}},
       ERR_OK, {{0, 2, 0}, {5, 2, 0}, {5, 6, 0}, {0, 6, 0}, {0, 2, 0}}},
      {"closed, off the axes", TurnExtendLongestToAxes, {{1, 2, 0}, {5, 2, 0}, {5, 6, 0}, {1, 2, 0}}, ERR_BAD_ARG, {}},
      {"two equal pieces keep the earlier", TurnExtendLongestToAxes, {{2, 4, 0}, {5, -2, 0}, {8, 4, 0}}, ERR_OK,
       {{0, 4, 0}, {2, 4, 0}, {4, 0, 0}}},
      // The left end of the longer piece is on the axis: joined along it.
      {"the longer piece wins", TurnExtendLongestToAxes, {{2, 5, 0}, {5, -2, 0}, {8, 9, 0}}, ERR_OK,
       {{0, 0, 0}, {5 + 6.0 / 11.0, 0, 0}, {8, 9, 0}, {8, 0, 0}}},
      {"ends on the axis lines", TurnExtendLongestToAxes, {{2, 0, 0}, {5, 4, 0}, {9, 0, 0}}, ERR_OK,
       {{2, 0, 0}, {5, 4, 0}, {9, 0, 0}}},
      {"a point", TurnExtendLongestToAxes, {{3, 3, 0}, {3 + 1e-7, 3, 0}, {3, 3 + 1e-7, 0}}, ERR_BAD_ARG, {}},
  };
  for (const ExtendCase& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner p(PolylineTrace(r.in));
    Trace_t* out = nullptr;
    EXPECT_EQ(r.fn(p.trace, &out), r.rc);
    // The input is compared at tolerance 0 and before the code is looked at, so neither a success
    // nor a refusal may alter the caller's profile.
    ExpectPoints(TracePoints(p.trace), r.in, 0.0);
    if (r.rc == ERR_OK) {
      ASSERT_NE(out, nullptr);
      // The result must be a trace of its own even when nothing had to be added: out is destroyed
      // at the end of the round while p still holds the input.
      EXPECT_NE(out, p.trace);
      ExpectPoints(TracePoints(out), r.want, 1e-12);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    RingDestroy(&out);
  }
}

TEST(TurnExtendToAxes, MissingArguments) {
  // An open profile that could be extended, so that the null argument alone accounts for each
  // refusal.
  TraceOwner p(PolylineTrace({{2, 5, 0}, {10, 3, 0}}));
  Trace_t* out = nullptr;
  EXPECT_EQ(TurnExtendToAxes(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnExtendToAxes(p.trace, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TurnExtendLongestToAxes(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnExtendLongestToAxes(p.trace, nullptr), ERR_BAD_ARG);
  // Both calls that were given &out failed, and neither may have written to it.
  EXPECT_EQ(out, nullptr);
}

// ---- Closing on the axes ---------------------------------------------------------------

TEST(TurnCloseOnAxes, CasesOfTheEnds) {
  struct Row {
    const char* name;
    PointRun in;
    ErrorKind rc;
    PointRun want;  // empty: unchanged
  };
  // With both ends on one axis the closing line from the farther end to the origin would run
  // through the nearer end. The nearer end is therefore moved 2e-6 off that axis: (0, 2) becomes
  // (2e-6, 2) and goes down to (2e-6, 0), while (0, 6) comes straight down the face. A closed loop
  // keeps its direction and only starts elsewhere, at (1, 1) in the row where the start moves.
  const Row rows[] = {
      {"face to axis", {{0, 5, 0}, {4, 5, 0}, {4, 0, 0}}, ERR_OK,
       {{0, 0, 0}, {0, 5, 0}, {4, 5, 0}, {4, 0, 0}, {0, 0, 0}}},
      {"axis to face", {{4, 0, 0}, {4, 5, 0}, {0, 5, 0}}, ERR_OK,
       {{0, 0, 0}, {4, 0, 0}, {4, 5, 0}, {0, 5, 0}, {0, 0, 0}}},
      {"both ends on the face, the lower last",
       {{0, 6, 0}, {5, 3, 0}, {0, 2, 0}},
       ERR_OK,
       {{0, 0, 0}, {0, 6, 0}, {5, 3, 0}, {2e-6, 2, 0}, {2e-6, 0, 0}, {0, 0, 0}}},
      {"both ends on the face, the lower first",
       {{0, 2, 0}, {5, 3, 0}, {0, 6, 0}},
       ERR_OK,
       {{0, 0, 0}, {2e-6, 0, 0}, {2e-6, 2, 0}, {5, 3, 0}, {0, 6, 0}, {0, 0, 0}}},
      {"both ends on the axis",
       {{2, 0, 0}, {5, 4, 0}, {9, 0, 0}},
       ERR_OK,
       {{0, 0, 0}, {0, 2e-6, 0}, {2, 2e-6, 0}, {5, 4, 0}, {9, 0, 0}, {0, 0, 0}}},
      {"closed, start moved", {{4, 4, 0}, {1, 4, 0}, {1, 1, 0}, {4, 1, 0}, {4, 4, 0}}, ERR_OK,
       {{1, 1, 0}, {4, 1, 0}, {4, 4, 0}, {1, 4, 0}, {1, 1, 0}}},
      {"closed, start already nearest", {{1, 1, 0}, {4, 1, 0}, {4, 4, 0}, {1, 4, 0}, {1, 1, 0}}, ERR_OK, {}},
      {"an end off the axes", {{0, 5, 0}, {4, 5, 0}, {4, 1, 0}}, ERR_BAD_ARG, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner p(PolylineTrace(r.in));
    Trace_t* before = p.trace;
    EXPECT_EQ(TurnCloseOnAxes(p.trace), r.rc);
    EXPECT_EQ(p.trace, before);
    // The refused row also has an empty want, so it is held to its input as well. The tolerance of
    // 1e-15 is far below the 2e-6 shift, so a missing shift cannot pass.
    ExpectPoints(TracePoints(p.trace), r.want.empty() ? r.in : r.want, 1e-15);
  }
  // A null trace counts as empty here, whereas the extend functions answer ERR_BAD_ARG to one.
  EXPECT_EQ(TurnCloseOnAxes(nullptr), ERR_EMPTY);
}

// ---- Removing the runs along the axes ------------------------------------------------------

TEST(TurnRemoveAxisRuns, CasesOfRunsAlongTheLines) {
  struct Row {
    const char* name;
    // The lines themselves: a is the x of the upright one and b the y of the level one. With 2 and
    // 1 the vertices at x = 2 and at y = 1 form the run, and (9, 1), where the profile leaves it,
    // is kept.
    double a, b;
    PointRun in;
    PointRun want;  // empty: the profile freed
  };
  // A run loses its vertices except those where the rest of the profile joins it. In the closed
  // row (10, 0) and (0, 5) stay, the vertices between them through the origin go, and the loop is
  // closed again at its new start (10, 0). A profile of three vertices is kept even when it lies
  // wholly on the face, while one of four is freed.
  const Row rows[] = {
      {"closed through the origin",
       0, 0,
       {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}, {0, 2, 0}, {0, 0, 0}},
       {{10, 0, 0}, {10, 5, 0}, {0, 5, 0}, {10, 0, 0}}},
      {"open, ends on the lines",
       0, 0,
       {{0, 5, 0}, {0, 3, 0}, {4, 3, 0}, {6, 0, 0}, {8, 0, 0}},
       {{0, 3, 0}, {4, 3, 0}, {6, 0, 0}}},
      {"other lines", 2, 1,
       {{2, 7, 0}, {2, 4, 0}, {2, 1, 0}, {6, 1, 0}, {9, 1, 0}, {9, 5, 0}},
       {{9, 1, 0}, {9, 5, 0}}},
      {"three vertices are left alone", 0, 0, {{0, 5, 0}, {0, 3, 0}, {0, 0, 0}}, {{0, 5, 0}, {0, 3, 0}, {0, 0, 0}}},
      {"nothing on the lines", 0, 0, {{1, 5, 0}, {2, 3, 0}, {4, 4, 0}, {5, 1, 0}},
       {{1, 5, 0}, {2, 3, 0}, {4, 4, 0}, {5, 1, 0}}},
      {"wholly on the face", 0, 0, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A bare pointer, since the call takes the handle and may free the trace and set the handle to
    // null.
    Trace_t* t = PolylineTrace(r.in);
    EXPECT_EQ(TurnRemoveAxisRuns(r.a, r.b, &t), ERR_OK);
    if (r.want.empty()) {
      EXPECT_EQ(t, nullptr);
    } else {
      ExpectPoints(TracePoints(t), r.want, 0.0);
    }
    RingDestroy(&t);
  }
  EXPECT_EQ(TurnRemoveAxisRuns(0, 0, nullptr), ERR_BAD_ARG);
  // A handle that holds no trace is no error, unlike the missing handle above: there is simply
  // nothing to remove.
  Trace_t* none = nullptr;
  EXPECT_EQ(TurnRemoveAxisRuns(0, 0, &none), ERR_OK);
}

TEST(TurnRemoveAxisRuns, VerticesFlaggedAllOnesAreNotTakenForMarks) {
  // None of the five vertices lies on x = 0 or y = 0, so nothing may be removed, and a lost vertex
  // could only come from the flags set below.
  Trace_t* t = PolylineTrace({{1, 5, 0}, {2, 3, 0}, {4, 4, 0}, {5, 1, 0}, {7, 2, 0}});
  RingNode_t* n = RingNodeNext(t->nodes);
  // Minus one sets every bit of the flags, the arc bit included. The value has to come through the
  // call unchanged.
  TraceNodeVertex(n)->flags = -1;
  EXPECT_EQ(TurnRemoveAxisRuns(0, 0, &t), ERR_OK);
  ASSERT_EQ(RingCount(t), 5);
  EXPECT_EQ(TraceNodeVertex(RingNodeNext(t->nodes))->flags, -1);
  RingDestroy(&t);
}

// ---- Splitting at the axes ---------------------------------------------------------------------

TEST(TurnSplitAtAxes, CutsAtBothPositiveAxesNearTheOrigin) {
  // The first line moves 4e-3 in x and -3e-3 in y. It reaches x = 0 a quarter of the way along, at
  // y = 2e-3 - 0.75e-3, and y = 0 two thirds along, at x = -1e-3 + 8e-3 / 3. The second meets y =
  // 0 at x = -4.5, where no cut is made.
  OwnedTraceList list;
  // Crosses the face at y = 1.25e-3 and the axis at x = 5e-3 / 3.
  AppendPolyline({{-1e-3, 2e-3, 0}, {3e-3, -1e-3, 0}}, &list.l);
  // Crosses only the negative half of the axis: left whole.
  AppendPolyline({{-5, 1, 0}, {-4, -1, 0}}, &list.l);
  ASSERT_EQ(TurnSplitAtAxes(&list.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(list.l);
  // Three pieces take the place of the first trace, in the order of travel and ahead of the second
  // trace. Neighbouring pieces both hold the cut point.
  ASSERT_EQ(got.size(), 4u);
  ExpectPoints(got[0], {{-1e-3, 2e-3, 0}, {0, 1.25e-3, 0}}, 1e-12);
  ExpectPoints(got[1], {{0, 1.25e-3, 0}, {5e-3 / 3.0, 0, 0}}, 1e-12);
  ExpectPoints(got[2], {{5e-3 / 3.0, 0, 0}, {3e-3, -1e-3, 0}}, 1e-12);
  ExpectPoints(got[3], {{-5, 1, 0}, {-4, -1, 0}}, 0.0);
}

TEST(TurnSplitAtAxes, NullOrEmptyList) {
  EXPECT_EQ(TurnSplitAtAxes(nullptr), ERR_EMPTY);
  TraceListNode_t* empty = nullptr;
  EXPECT_EQ(TurnSplitAtAxes(&empty), ERR_EMPTY);
}

// ---- Lowest radius ---------------------------------------------------------------------------------

TEST(TurnLowestRadius, SmallestNonZeroY) {
  struct Row {
    const char* name;
    PointRun in;
    double want;
  };
  // The smallest value is taken with its sign, so -1 beats 3, and DBL_MAX is the answer when no
  // vertex has a y other than zero.
  const Row rows[] = {
      {"all on the axis", {{0, 0, 0}, {5, 0, 0}, {9, 0, 0}}, DBL_MAX},
      {"zeros skipped", {{0, 0, 0}, {3, 2, 0}, {1, 0.5, 0}, {9, 0, 0}}, 0.5},
      {"below the axis counts", {{0, 3, 0}, {3, -1, 0}}, -1.0},
      {"a hair off the axis", {{0, 1e-300, 0}, {3, 4, 0}}, 1e-300},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner p(PolylineTrace(r.in));
    // No row expects 0, so a call that leaves the result unwritten is caught.
    double got = 0.0;
    EXPECT_EQ(TurnLowestRadius(p.trace, &got), ERR_OK);
    // Compared exactly: the answer is the y of a vertex, and any tolerance would hide the
    // difference between 1e-300 and zero.
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(TurnLowestRadius(p.trace, nullptr), ERR_OK);
  }
  double untouched = 7.0;
  EXPECT_EQ(TurnLowestRadius(nullptr, &untouched), ERR_EMPTY);
  EXPECT_EQ(untouched, 7.0);
}

// ---- Lifting the ends of a nest -----------------------------------------------------------------

// A ring of the nodes, in order.
void LinkRing(const std::vector<TraceNestNode_t*>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    // The modulo closes the ring, and a single node becomes its own neighbour on both sides.
    nodes[i]->next = nodes[(i + 1) % nodes.size()];
    // Adding the size before subtracting 1 keeps the unsigned index from wrapping at i = 0: with
    // three nodes it gives (0 + 3 - 1) % 3 = 2.
    nodes[i]->prev = nodes[(i + nodes.size() - 1) % nodes.size()];
  }
}

double LastY(const Trace_t* t) { return TraceLastVertex(t)->y; }

TEST(TurnNestLiftEnds, ChildrenFirstAndTheNodeUnlessSkipped) {
  // The traces are built anew for each setting, because lifting changes them in place.
  for (int32_t skip : {1, 0}) {
    SCOPED_TRACE("skipSelf " + std::to_string(skip));
    TraceOwner parent(PolylineTrace({{0, 8, 0}, {9, 0.1, 0}})), a(PolylineTrace({{1, 6, 0}, {4, 0.2, 0}})),
        b(PolylineTrace({{5, 6, 0}, {7, 5, 0}})), grand(PolylineTrace({{2, 4, 0}, {3, 0.3, 0}})),
        orphan(PolylineTrace({{2, 1, 0}, {3, 0.4, 0}}));
    // The braces zero the nodes, so hollow has no boundary and nb no children unless set below.
    TraceNestNode_t top{}, na{}, nb{}, ng{}, hollow{}, no{};
    top.boundary = parent.trace;
    na.boundary = a.trace;
    nb.boundary = b.trace;
    ng.boundary = grand.trace;
    no.boundary = orphan.trace;
    LinkRing({&top});
    LinkRing({&na, &nb, &hollow});
    LinkRing({&ng});
    LinkRing({&no});
    // Only one node of the child ring is linked from the parent; nb and hollow are reached from na
    // through next.
    top.children = &na;
    na.children = &ng;
    // A node without a boundary: nothing below it is visited.
    hollow.children = &no;
    ASSERT_EQ(TurnNestLiftEnds(skip, 1.0, &top), ERR_OK);
    // skipSelf spares only the node passed in. Its children and grandchild are lifted to 1.0
    // either way, and b, which ends at 5, is already higher and stays.
    EXPECT_EQ(LastY(parent.trace), skip != 0 ? 0.1 : 1.0);
    EXPECT_EQ(LastY(a.trace), 1.0);
    EXPECT_EQ(LastY(b.trace), 5.0);
    EXPECT_EQ(LastY(grand.trace), 1.0);
    EXPECT_EQ(LastY(orphan.trace), 0.4);
    // The other vertices stay.
    EXPECT_EQ(TraceFirstVertex(a.trace)->y, 6.0);
  }
  EXPECT_EQ(TurnNestLiftEnds(0, 1.0, nullptr), ERR_OK);
}

}  // namespace
