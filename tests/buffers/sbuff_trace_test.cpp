// Contour tracing through hand-built scan-line records: empty lines, closed
// crossings around an island, open crossings, the saddle choices of the
// three tracers, records taken out of the lines; generated circles whose
// analytic crossings must come back as one closed contour each.
#include "buffers/SbuffTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/sbuff_fixture.h"

using namespace sbufftest;

namespace {

// An 11 by 11 node grid by default, so cells run from 0 to 9 each way. The setup is declared first
// and therefore outlives the buffer.
struct Grid {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  explicit Grid(double side = 10.0, double spacing = 1.0) {
    const Box_t box = MakeBox(0, 0, side, side);
    EXPECT_EQ(SbuffSetup(kSbuffSetupSecondary, &f.setup, spacing, &box, b.get()), ERR_OK);
  }
};

// The crossings of a circle with every grid line, in line order.
int32_t AddCircle(Sbuff_t* b, double cx, double cy, double r, double z = 0) {
  int32_t n = 0;
  for (int32_t i = 0; i < b->nodesX; ++i) {
    const double x = SbuffNodeX(b, i), dx = x - cx;
    // A line at distance r or more is skipped. At exactly r it would only touch the circle, and
    // both crossings would fall on one point.
    if (std::fabs(dx) >= r) continue;
    // Half the chord on this line. For centre (5.1, 4.9) and radius 3.3, column 5 has dx -0.1 and
    // h about 3.2985, so its crossings lie at y 1.6015 and 8.1985; the lower one is added first to
    // keep the line in order.
    const double h = std::sqrt(r * r - dx * dx);
    AddOnColumn(b, i, cy - h, z);
    AddOnColumn(b, i, cy + h, z);
    n += 2;
  }
  for (int32_t j = 0; j < b->nodesY; ++j) {
    const double y = SbuffNodeY(b, j), dy = y - cy;
    if (std::fabs(dy) >= r) continue;
    const double h = std::sqrt(r * r - dy * dy);
    AddOnRow(b, j, cx - h, z);
    AddOnRow(b, j, cx + h, z);
    n += 2;
  }
  // The number of records added, which is also the number of distinct records a closed contour
  // around the circle must hold.
  return n;
}

// Puts the records of every line back in line order (several shapes added
// one after the other interleave).
void SortLines(Sbuff_t* b) {
  for (int32_t onColumn = 0; onColumn < 2; ++onColumn) {
    const ArrayPtr_t* lines = onColumn != 0 ? b->colLines : b->rowLines;
    for (int32_t k = 0; k < lines->count; ++k) {
      Ring_t* line = SbuffLine(lines, k);
      // The records are copied out before RingClear empties the line, then added again in rising y
      // on columns and rising x on rows.
      std::vector<SbuffPoint_t> r = Records(line);
      std::sort(r.begin(), r.end(), [&](const SbuffPoint_t& p, const SbuffPoint_t& q) {
        return onColumn != 0 ? p.v.y < q.v.y : p.v.x < q.v.x;
      });
      RingClear(line);
      for (const SbuffPoint_t& p : r) ASSERT_EQ(SbuffLineAdd(line, &p), ERR_OK);
    }
  }
}

// Traces with the default take and join. The records move from the buffer's lines into the
// contours, so a second call on the same buffer finds only what the first left behind. The result
// holds null when no contour was found.
TraceListPtr Trace(const Sbuff_t* b, int32_t closeByDirection = 0) {
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(SbuffTraceContours(closeByDirection, b, b->colLines, b->rowLines, nullptr, nullptr, nullptr, &out), ERR_OK);
  return TraceListPtr(out);
}

TEST(SbuffTrace, EmptyLinesGiveNothingAndLeaveTheCallersList) {
  Grid g;
  TraceListNode_t* list = nullptr;
  Trace_t* keep = nullptr;
  const Vec3_t a{0, 0, 0}, c{1, 1, 0};
  ASSERT_EQ(TraceLineCreate(&a, &c, &keep), ERR_OK);
  ASSERT_EQ(TraceListAppend(keep, &list), ERR_OK);
  TraceListPtr owner(list);
  ASSERT_EQ(SbuffTraceContours(0, g.b.get(), g.b->colLines, g.b->rowLines, nullptr, nullptr, nullptr, &list), ERR_OK);
  // The tracer is given the address of the list head and may change it, so the owner lets go of
  // the old head and takes whatever the head is now. Resetting without the release would free the
  // list that is being handed over.
  owner.release();
  owner.reset(list);
  EXPECT_EQ(Traces(list).size(), 1u);
  EXPECT_EQ(list->trace, keep);
  EXPECT_EQ(SbuffTraceContours(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &list), ERR_BAD_ARG);
}

// The circle crosses columns 2 to 8 and rows 2 to 8 twice each, 28 records in all, so the closed
// contour holds 29: the first record appears again at the end. Closing by direction must not
// change this.
TEST(SbuffTrace, ClosedCrossingAroundAnIslandRepeatsItsFirstRecord) {
  for (int32_t byDirection : {0, 1}) {
    Grid g;
    const int32_t n = AddCircle(g.b.get(), 5.1, 4.9, 3.3, 2.0);
    TraceListPtr out = Trace(g.b.get(), byDirection);
    const std::vector<const Trace_t*> traces = Traces(out.get());
    ASSERT_EQ(traces.size(), 1u);
    const std::vector<SbuffPoint_t> r = Records(traces[0]);
    ASSERT_EQ(static_cast<int32_t>(r.size()), n + 1);
    EXPECT_EQ(r.front().v.x, r.back().v.x);
    EXPECT_EQ(r.front().v.y, r.back().v.y);
    EXPECT_EQ(traces[0]->payloadSize, static_cast<int>(sizeof(SbuffPoint_t)));
    // Records taken are gone: a second tracing yields nothing.
    EXPECT_EQ(TotalRecords(g.b->colLines) + TotalRecords(g.b->rowLines), 0);
    EXPECT_EQ(Trace(g.b.get()).get(), nullptr);
  }
}

TEST(SbuffTrace, CrossingLeavingTheGridIsOpen) {
  Grid g;
  // The line y = 2.35 + 0.45 x across the grid (through no node).
  int32_t n = 0;
  // The line meets all 11 columns, and rows 3 to 6 at x of about 1.44, 3.67, 5.89 and 8.11. That
  // makes 15 records, and an open contour repeats none of them.
  for (int32_t i = 0; i < g.b->nodesX; ++i) {
    AddOnColumn(g.b.get(), i, 2.35 + 0.45 * i);
    ++n;
  }
  for (int32_t j = 3; j <= 6; ++j) {
    AddOnRow(g.b.get(), j, (j - 2.35) / 0.45);
    ++n;
  }
  TraceListPtr out = Trace(g.b.get());
  const std::vector<const Trace_t*> traces = Traces(out.get());
  ASSERT_EQ(traces.size(), 1u);
  const std::vector<SbuffPoint_t> r = Records(traces[0]);
  ASSERT_EQ(static_cast<int32_t>(r.size()), n);
  EXPECT_DOUBLE_EQ(r.front().v.x, 0.0);
  EXPECT_DOUBLE_EQ(r.back().v.x, 10.0);
  for (size_t k = 1; k < r.size(); ++k) EXPECT_GT(r[k].v.x, r[k - 1].v.x);
}

void AddSaddle(Sbuff_t* b) {
  // One crossing in the middle of each side of a single cell. The four can be paired in more than
  // one way, and this choice is what the tracers are compared on.
  AddOnRow(b, 5, 5.5);     // bottom of cell (5, 5)
  AddOnColumn(b, 6, 5.5);  // right
  AddOnRow(b, 6, 5.5);     // top
  AddOnColumn(b, 5, 5.5);  // left
}

// Coming up through the bottom side, the contour turns left and leaves through the left side. The
// right and top records remain and form the second contour.
TEST(SbuffTrace, SaddleTurnsLeft) {
  Grid g;
  AddSaddle(g.b.get());
  TraceListPtr out = Trace(g.b.get());
  const std::vector<const Trace_t*> traces = Traces(out.get());
  ASSERT_EQ(traces.size(), 2u);
  const std::vector<SbuffPoint_t> first = Records(traces[0]);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_DOUBLE_EQ(first[0].v.y, 5.0);  // entered from the bottom ...
  EXPECT_DOUBLE_EQ(first[1].v.x, 5.0);  // ... left through the left side
  const std::vector<SbuffPoint_t> second = Records(traces[1]);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_DOUBLE_EQ(second[0].v.x, 6.0);
  EXPECT_DOUBLE_EQ(second[1].v.y, 6.0);
}

// This tracer does not choose a pairing: each of the four records ends up as a contour of its own,
// and the cell is reported instead. All four contours meet the same cell, yet it may be entered
// only once, with its four crossings and its lower left node (5, 5).
TEST(SbuffTrace, BlockedTracerStopsAtTheSaddleAndRecordsItOnce) {
  Grid g;
  AddSaddle(g.b.get());
  Array_t* blocked = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(SbuffBlockedCell_t), 4, 4, &blocked), ERR_OK);
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(SbuffTraceContoursBlocked(g.b.get(), g.b->colLines, g.b->rowLines, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, blocked, &out),
            ERR_OK);
  TraceListPtr owner(out);
  ASSERT_EQ(blocked->count, 1);
  const SbuffBlockedCell_t* cell = static_cast<SbuffBlockedCell_t*>(ArrayAt(blocked, 0));
  EXPECT_EQ(cell->ix, 5);
  EXPECT_EQ(cell->iy, 5);
  EXPECT_EQ(cell->count, 4);
  EXPECT_DOUBLE_EQ(cell->x, 5.0);
  EXPECT_DOUBLE_EQ(cell->y, 5.0);
  const std::vector<const Trace_t*> traces = Traces(out);
  EXPECT_EQ(traces.size(), 4u);
  for (const Trace_t* t : traces) EXPECT_EQ(RingCount(t), 1);
  // The array of blocked cells stays with the caller and is freed apart from the contours.
  ArrayFree(blocked);
}

// A contour along y = 5.5 arriving at a cell whose right side holds two
// records: the left-turn tracer takes the upper one next, the paired tracer
// the one along its end tangent (the other is taken from the next cell).
void AddFork(Sbuff_t* b) {
  // Eight records, all on column lines, because y 5.5 and 5.8 both lie between rows 5 and 6.
  for (int32_t i = 0; i <= 5; ++i) AddOnColumn(b, i, 5.5);
  AddOnColumn(b, 6, 5.5);
  AddOnColumn(b, 6, 5.8);
}

// The y of the record next to the one on column line 5.
double AfterColumnFive(const std::vector<SbuffPoint_t>& r) {
  for (size_t k = 0; k < r.size(); ++k) {
    if (r[k].v.x != 5.0) continue;
    // The tracers run in opposite directions, so the neighbour on column 6 may come after or
    // before this record. The next record is used if it lies on column 6, otherwise the previous
    // one, which means that one of the two has to be there.
    const size_t next = k + 1 < r.size() && r[k + 1].v.x == 6.0 ? k + 1 : k - 1;
    return r[next].v.y;
  }
  // No record of the fork has a negative y, so -1 makes the comparison fail when column 5 is
  // absent.
  return -1;
}

TEST(SbuffTrace, PairedTracerFollowsTheTangent) {
  Grid g;
  AddFork(g.b.get());
  TraceListPtr left = Trace(g.b.get());
  const std::vector<SbuffPoint_t> r = Records(Traces(left.get())[0]);
  ASSERT_EQ(r.size(), 8u);  // open: its ends are six cells apart
  EXPECT_DOUBLE_EQ(AfterColumnFive(r), 5.8);
  EXPECT_DOUBLE_EQ(r.back().v.x, 0.0);

  // A second grid is needed because the first tracing took the records out of their lines.
  Grid h;
  AddFork(h.b.get());
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(SbuffTraceContoursPaired(0, h.b.get(), h.b->colLines, h.b->rowLines, nullptr, nullptr, nullptr, &out),
            ERR_OK);
  TraceListPtr paired(out);
  const std::vector<SbuffPoint_t> p = Records(Traces(out)[0]);
  ASSERT_EQ(p.size(), 8u);
  EXPECT_DOUBLE_EQ(AfterColumnFive(p), 5.5);
  // The paired tracer runs the other way round.
  EXPECT_DOUBLE_EQ(p.front().v.x, 0.0);
  EXPECT_EQ(TotalRecords(h.b->colLines), 0);
}

// The take callback must run once for every record that enters a contour, n times in all. A single
// circle gives a single contour, so there is at most one join.
TEST(SbuffTrace, CustomTakeAndJoinAreUsed) {
  Grid g;
  const int32_t n = AddCircle(g.b.get(), 4.6, 5.3, 2.7);
  struct Count {
    int takes = 0;
    int joins = 0;
  } count;
  // The join callback receives no data pointer, and a lambda passed as a plain function can't
  // capture, so the counter is reached through a static. The take callback gets the counter as its
  // data argument.
  static Count* current = nullptr;
  current = &count;
  auto take = [](void* data, Ring_t* line, RingNode_t* node, Ring_t** contour) -> ErrorKind {
    ++static_cast<Count*>(data)->takes;
    // After counting, the default take does the actual move, so the contour comes out as it would
    // without a callback.
    return SbuffTraceTakeRecord(nullptr, line, node, contour);
  };
  auto join = [](Ring_t** first, Ring_t** second) -> ErrorKind {
    ++current->joins;
    return RingMoveAll(first, second);
  };
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(SbuffTraceContours(0, g.b.get(), g.b->colLines, g.b->rowLines, &count, take, join, &out), ERR_OK);
  TraceListPtr owner(out);
  EXPECT_EQ(count.takes, n);
  EXPECT_LE(count.joins, 1);
  // A failing take ends the tracing and leaves the caller's list alone.
  Grid h;
  AddCircle(h.b.get(), 4.6, 5.3, 2.7);
  // The callback's own error code must come back from the tracer, with no partly traced contour
  // put in the list.
  auto fail = [](void*, Ring_t*, RingNode_t*, Ring_t**) -> ErrorKind { return ERR_FAILED; };
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(SbuffTraceContours(0, h.b.get(), h.b->colLines, h.b->rowLines, nullptr, fail, nullptr, &none), ERR_FAILED);
  EXPECT_EQ(none, nullptr);
}

// Generated disjoint circles of generated radii on generated grids: one
// closed contour per circle, holding all its crossings in cell order (each
// record's cell next to the previous one's), each contour on its circle.
TEST(SbuffTrace, GeneratedCirclesComeBackWhole) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 60; ++trial) {
    const double spacing = 0.3 + u(rng);
    Grid g(40.0, spacing);
    std::vector<std::array<double, 3>> circles;
    std::vector<int32_t> counts;
    for (int k = 0; k < 8; ++k) {
      // A radius of at least 1.5 spacings makes the circle at least three spacings wide, so it
      // can't slip between grid lines and leave no crossings.
      const double r = 1.5 * spacing + u(rng) * 5;
      // The centre lies between r + 0.5 and 39.5 - r, which keeps each circle at least 0.5 inside
      // the box and its contour closed.
      const double cx = r + 0.5 + u(rng) * (39 - 2 * r), cy = r + 0.5 + u(rng) * (39 - 2 * r);
      // Circles must keep two spacings between them, more than a cell's diagonal, so no cell sees
      // crossings of two circles and no saddle arises. Candidates that come too close are dropped,
      // so a trial may have fewer than eight.
      bool clear = true;
      for (const auto& c : circles)
        if (std::hypot(c[0] - cx, c[1] - cy) < c[2] + r + 2 * spacing) clear = false;
      if (!clear) continue;
      circles.push_back({cx, cy, r});
      counts.push_back(AddCircle(g.b.get(), cx, cy, r));
    }
    // Circles that share a grid line were added one after the other, so their crossings on it are
    // not yet in order along the line.
    SortLines(g.b.get());
    TraceListPtr out = Trace(g.b.get());
    const std::vector<const Trace_t*> traces = Traces(out.get());
    ASSERT_EQ(traces.size(), circles.size()) << trial;
    std::vector<int> seen(circles.size(), 0);
    for (const Trace_t* t : traces) {
      const std::vector<SbuffPoint_t> r = Records(t);
      ASSERT_GE(r.size(), 4u);
      EXPECT_EQ(r.front().v.x, r.back().v.x);
      EXPECT_EQ(r.front().v.y, r.back().v.y);
      // The count of circles stands for no match. A contour belongs to the circle whose radius its
      // first record meets within 1e-9; the gap between circles leaves room for only one.
      size_t which = circles.size();
      for (size_t c = 0; c < circles.size(); ++c)
        if (std::fabs(std::hypot(r[0].v.x - circles[c][0], r[0].v.y - circles[c][1]) - circles[c][2]) < 1e-9) which = c;
      ASSERT_LT(which, circles.size());
      ++seen[which];
      EXPECT_EQ(static_cast<int32_t>(r.size()), counts[which] + 1);
      for (size_t k = 1; k < r.size(); ++k) {
        EXPECT_NEAR(std::hypot(r[k].v.x - circles[which][0], r[k].v.y - circles[which][1]), circles[which][2], 1e-9);
        // The difference of the cell indices is 0 within a cell, 1 across a side and 2 across a
        // corner; a larger one would mean that the contour skipped a cell.
        EXPECT_LE(std::abs(SbuffIx(&r[k]) - SbuffIx(&r[k - 1])) + std::abs(SbuffIy(&r[k]) - SbuffIy(&r[k - 1])), 2);
      }
    }
    for (int s : seen) EXPECT_EQ(s, 1);
  }
}

TEST(SbuffTrace, EdgeRecordsAndNextCell) {
  Grid g;
  AddSaddle(g.b.get());
  ArrayPtr_t* list = nullptr;
  ASSERT_EQ(ArrayPtrCreate(4, 4, &list), ERR_OK);
  Ring_t* line = nullptr;
  // These are nodes, not cells. From a to b runs along row 5 and from a to c along column 5; a and
  // d are diagonal neighbours, which no grid line joins, so no records are found.
  const int32_t a[2] = {5, 5}, b[2] = {6, 5}, c[2] = {5, 6}, d[2] = {4, 4};
  EXPECT_EQ(SbuffEdgeRecords(g.b->colLines, g.b->rowLines, a, b, &line, list), 1);
  EXPECT_EQ(line, SbuffRowLine(g.b.get(), 5));
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(SbuffEdgeRecords(g.b->colLines, g.b->rowLines, a, c, &line, list), 1);
  EXPECT_EQ(line, SbuffColLine(g.b.get(), 5));
  EXPECT_EQ(SbuffEdgeRecords(g.b->colLines, g.b->rowLines, a, d, &line, list), 0);
  ArrayPtrFree(list);
  // Side 1 leads down, 2 right, 3 up and 4 left. With 11 nodes the last cell is 9, so 8 to 9 is
  // allowed but 9 to 10 is refused, and a refused step leaves both indices as they were.
  struct Case {
    int32_t i, j, side, ok, ni, nj;
  } cases[] = {{5, 5, 1, 1, 5, 4}, {5, 5, 2, 1, 6, 5}, {5, 5, 3, 1, 5, 6}, {5, 5, 4, 1, 4, 5},
               {0, 0, 1, 0, 0, 0}, {0, 0, 4, 0, 0, 0}, {8, 8, 2, 1, 9, 8}, {9, 9, 2, 0, 9, 9}};
  for (const Case& k : cases) {
    int32_t i = k.i, j = k.j;
    EXPECT_EQ(SbuffTraceNextCell(g.b.get(), &i, &j, k.side), k.ok);
    EXPECT_EQ(i, k.ni);
    EXPECT_EQ(j, k.nj);
  }
}

TEST(SbuffTrace, RecordsOnlyOnTheLastLinesNeverStart) {
  Grid g;
  AddOnRow(g.b.get(), 10, 3.5);
  AddOnColumn(g.b.get(), 10, 3.5);
  EXPECT_EQ(Trace(g.b.get()).get(), nullptr);
  EXPECT_EQ(TotalRecords(g.b->colLines) + TotalRecords(g.b->rowLines), 2);
}

}  // namespace
