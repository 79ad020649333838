// Machining-region lists made boundary traces: ordinary regions and
// pass-through curves sorted into copies, attached traces handed out or
// freed, small regions dropped by the tolerance, zero-length traces kept with
// their mode bit; random lists of squares judged by their areas.
#include "regions/TMREGTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/bslist.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceRegions.h"

namespace {

int Count(const TraceListNode_t* l) { return l == nullptr ? 0 : BsListCount(l); }

// The sign of the area depends on the direction of the loop, which these tests do not fix, so it
// is dropped.
double AreaOf(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return std::fabs(a);
}

double LengthOf(const Trace_t* t) {
  double l = 0;
  EXPECT_EQ(TraceLength(t, &l), ERR_OK);
  return l;
}

// Turns the circular list into a vector in list order, so that results can be checked by position.
// The nodes still belong to the list, and a null list gives an empty vector.
std::vector<const TraceListNode_t*> Nodes(const TraceListNode_t* l) {
  std::vector<const TraceListNode_t*> out;
  if (l == nullptr) return out;
  const TraceListNode_t* n = l;
  do {
    out.push_back(n);
    n = TraceListNext(n);
  } while (n != l);
  return out;
}

// A pass-through curve appended to the list.
Trace_t* AppendThrough(const PointRun& points, TraceListNode_t** list) {
  // The flag belongs to the list node, not to the trace. In a circular list the node before the
  // head is the last one, which is the node just appended; for a first entry that is the head
  // itself.
  Trace_t* t = AppendPolyline(points, list);
  TraceListPrev(*list)->regionFlags = REGION_PASS_THROUGH;
  return t;
}

// Builds a region list with one node of each sort: an ordinary square, pass-through curves with an
// owned trace, a borrowed trace, a list or nothing attached, and a node with no trace. One split
// then has to treat each by its own rule.
TEST(TmregSplitRegions, CopiesSortedAndAttachedTracesHandedOut) {
  OwnedTraceList regions;
  Trace_t* square = AppendPolyline({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}}, &regions.l);
  regions.l->regionFlags = REGION_AVOID;  // other bits go with the copy
  Trace_t* owned = AppendThrough({{10, 0, 0}, {11, 0, 0}}, &regions.l);
  Trace_t* bridge = PolylineTrace({{10, 1, 0}, {11, 1, 0}});
  ASSERT_EQ(TraceAttachItem(owned, kTraceItemTrace, bridge), ERR_OK);
  Trace_t* borrowing = AppendThrough({{20, 0, 0}, {21, 0, 0}}, &regions.l);
  Trace_t* lent = PolylineTrace({{20, 1, 0}, {21, 1, 0}});
  // A borrowed attachment stays the property of the test, which is why lent is destroyed by hand
  // at the end.
  ASSERT_EQ(TraceAttachItem(borrowing, kRingItemBorrowed, lent), ERR_OK);
  Trace_t* listed = AppendThrough({{30, 0, 0}, {31, 0, 0}}, &regions.l);
  TraceListNode_t* attachedList = nullptr;
  AppendPolyline({{30, 1, 0}, {31, 1, 0}}, &attachedList);
  ASSERT_EQ(TraceAttachItem(listed, kTraceItemList, attachedList), ERR_OK);
  AppendThrough({{40, 0, 0}, {41, 0, 0}}, &regions.l);  // nothing attached
  auto* bare = static_cast<TraceListNode_t*>(std::calloc(1, sizeof(TraceListNode_t)));  // a node without a trace
  ASSERT_NE(bare, nullptr);
  // Linked to itself, the node is a valid circular list of one and can be appended like any other;
  // calloc has left its trace null.
  bare->next = bare->prev = bare;
  bare->regionFlags = REGION_PASS_THROUGH;
  BsListAppendTyped(bare, &regions.l);

  OwnedTraceList ordinary, through, attached;
  ASSERT_EQ(TmregSplitRegions(regions.l, &ordinary.l, &through.l, &attached.l), ERR_OK);
  ASSERT_EQ(Count(ordinary.l), 1);
  // The square is copied, so the region list and the result each free their own trace.
  EXPECT_NE(ordinary.l->trace, square);
  ExpectPoints(TracePoints(ordinary.l->trace), TracePoints(square));
  EXPECT_EQ(ordinary.l->regionFlags, REGION_AVOID);
  const auto passing = Nodes(through.l);
  // Five nodes carry the pass-through flag, but the one without a trace yields no entry.
  ASSERT_EQ(passing.size(), 4u);
  const double starts[] = {10, 20, 30, 40};
  for (size_t i = 0; i < passing.size(); ++i) {
    EXPECT_EQ(TraceFirstVertex(passing[i]->trace)->x, starts[i]);
    EXPECT_EQ(passing[i]->regionFlags, REGION_PASS_THROUGH);
    EXPECT_EQ(passing[i]->trace->items, nullptr);  // copies carry no attachments
  }
  // The owned bridge itself moved out (its attachment emptied); the borrowed
  // one copied and left; the attached list is no trace and stays.
  const auto taken = Nodes(attached.l);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]->trace, bridge);
  // The attachment entry stays on the curve with a null object. If it still pointed to the bridge,
  // the region list and the attached list would both free it.
  EXPECT_EQ(owned->items->object, nullptr);
  EXPECT_NE(taken[1]->trace, lent);
  ExpectPoints(TracePoints(taken[1]->trace), TracePoints(lent));
  EXPECT_EQ(borrowing->items->object, lent);
  EXPECT_EQ(listed->items->object, attachedList);

  ASSERT_EQ(TraceDetachItems(listed, kTraceItemList), ERR_OK);
  RingDestroy(&lent);
}

TEST(TmregSplitRegions, WithoutAttachedListTheBridgesAreFreed) {
  OwnedTraceList regions;
  Trace_t* owned = AppendThrough({{10, 0, 0}, {11, 0, 0}}, &regions.l);
  ASSERT_EQ(TraceAttachItem(owned, kTraceItemTrace, PolylineTrace({{10, 1, 0}, {11, 1, 0}})), ERR_OK);
  OwnedTraceList ordinary, through;
  ASSERT_EQ(TmregSplitRegions(regions.l, &ordinary.l, &through.l, nullptr), ERR_OK);
  // With no ordinary region in the input, the out list stays null and the call still succeeds.
  EXPECT_EQ(ordinary.l, nullptr);
  EXPECT_EQ(Count(through.l), 1);
  EXPECT_EQ(owned->items->object, nullptr);  // taken, then freed here (the leak check sees it)
}

// The region list and the first two out lists are required, and a refused call leaves the out
// lists untouched. The null fourth argument is not what fails here: the test above passes it and
// gets ERR_OK.
TEST(TmregSplitRegions, MissingArguments) {
  OwnedTraceList regions, ordinary, through;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}}, &regions.l);
  EXPECT_EQ(TmregSplitRegions(nullptr, &ordinary.l, &through.l, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TmregSplitRegions(regions.l, nullptr, &through.l, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(TmregSplitRegions(regions.l, &ordinary.l, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ordinary.l, nullptr);
  EXPECT_EQ(through.l, nullptr);
  OwnedTraceList out;
  EXPECT_EQ(TmregTraceToTraces(0, 0.02, nullptr, &out.l), ERR_BAD_ARG);
  EXPECT_EQ(TmregTraceToTraces(0, 0.02, regions.l, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(out.l, nullptr);
}

TEST(TmregTraceToTraces, SmallRegionsDroppedPassThroughAppended) {
  // With a tolerance of 0.02 the limit is 0.1 * 0.02 = 0.002. The two small squares lie on either
  // side of it, with areas of 0.001 and 0.003 and sides of about 0.032 and 0.055.
  const double side = std::sqrt(0.001);  // area 0.001, below 0.1 x 0.02
  const double keptSide = std::sqrt(0.003);
  OwnedTraceList regions;
  // Put first in the input on purpose: the result must still list it after the ordinary regions.
  AppendThrough({{50, 0, 0}, {60, 0, 0}}, &regions.l);
  ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &regions.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(20, 0, 20 + side, side), &regions.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(SquareTrace(30, 0, 30 + keptSide, keptSide), &regions.l), ERR_OK);
  const int before = Count(regions.l);
  OwnedTraceList out;
  ASSERT_EQ(TmregTraceToTraces(0, 0.02, regions.l, &out.l), ERR_OK);
  EXPECT_EQ(Count(regions.l), before);  // the region list stays
  const auto got = Nodes(out.l);
  ASSERT_EQ(got.size(), 3u);
  std::vector<double> areas;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(TraceIsClosedXY(got[i]->trace), 1);
    areas.push_back(AreaOf(got[i]->trace));
  }
  // The order among the ordinary regions is not part of what is checked, so the areas are sorted
  // before they are compared.
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], 0.003, 1e-9);
  EXPECT_NEAR(areas[1], 100, 1e-9);
  ExpectPoints(TracePoints(got[2]->trace), {{50, 0, 0}, {60, 0, 0}});
  EXPECT_EQ(got[2]->regionFlags, REGION_PASS_THROUGH);
}

TEST(TmregTraceToTraces, ZeroLengthTracesKeptWithTheirModeBit) {
  struct Case {
    int32_t mode;
    int zeroKept;
  };
  // The third case adds another bit to the mode, so the setting has to be tested as a bit and not
  // by comparing the whole value.
  const Case cases[] = {{0, 0}, {TRACE_REGIONS_KEEP_ZERO_SEGS, 1}, {TRACE_REGIONS_KEEP_ZERO_SEGS | 1, 1}};
  for (const Case& c : cases) {
    OwnedTraceList regions;
    ASSERT_EQ(TraceListAppend(SquareTrace(0, 0, 10, 10), &regions.l), ERR_OK);
    // Two equal vertices and no pass-through flag: an ordinary region without length or area. In
    // mode 0 it is dropped without an error.
    AppendPolyline({{3, 3, 0}, {3, 3, 0}}, &regions.l);
    OwnedTraceList out;
    ASSERT_EQ(TmregTraceToTraces(c.mode, 0.02, regions.l, &out.l), ERR_OK) << c.mode;
    const auto got = Nodes(out.l);
    ASSERT_EQ(got.size(), 1u + c.zeroKept) << c.mode;
    EXPECT_NEAR(AreaOf(got[0]->trace), 100, 1e-9);
    if (c.zeroKept == 1) {
      EXPECT_NEAR(LengthOf(got[1]->trace), 0, 1e-12);  // after the regions
      EXPECT_EQ(TraceFirstVertex(got[1]->trace)->x, 3);
    }
  }
}

TEST(TmregTraceToTraces, PassThroughAloneAndAttachedHandedOut) {
  OwnedTraceList regions;
  Trace_t* curve = AppendThrough({{0, 0, 0}, {5, 5, 0}}, &regions.l);
  Trace_t* bridge = PolylineTrace({{1, 0, 0}, {2, 0, 0}});
  ASSERT_EQ(TraceAttachItem(curve, kTraceItemTrace, bridge), ERR_OK);
  AppendThrough({{0, 9, 0}, {5, 9, 0}}, &regions.l);
  OwnedTraceList out, attached;
  // There is no ordinary region at all here, so the result consists of the pass-through curves
  // alone, in input order.
  ASSERT_EQ(TmregTraceToTracesWithAttached(0, 0.02, regions.l, &out.l, &attached.l), ERR_OK);
  const auto got = Nodes(out.l);
  ASSERT_EQ(got.size(), 2u);
  ExpectPoints(TracePoints(got[0]->trace), {{0, 0, 0}, {5, 5, 0}});
  ExpectPoints(TracePoints(got[1]->trace), {{0, 9, 0}, {5, 9, 0}});
  ASSERT_EQ(Count(attached.l), 1);
  // The same pointer comes out, so the bridge was moved and not copied; from here on the attached
  // list owns it.
  EXPECT_EQ(attached.l->trace, bridge);
  // Without an out list for them the attached traces are freed: here none is left.
  OwnedTraceList again;
  // The first call took the bridge but left the curves in the region list, so a second run over
  // the same list finds both again.
  ASSERT_EQ(TmregTraceToTraces(0, 0.02, regions.l, &again.l), ERR_OK);
  EXPECT_EQ(Count(again.l), 2);
}

TEST(TmregTraceToTraces, OpenOrdinaryRegionFailsWithoutAcceptingOpen) {
  OwnedTraceList regions, out;
  // Ends at (10, 10) and not at its start, and has no pass-through flag. The same shape marked as
  // pass-through would not have to be closed.
  AppendPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, &regions.l);
  EXPECT_NE(TmregTraceToTraces(0, 0.02, regions.l, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

// Random lists of apart squares, some tiny, some marked pass-through: the
// result is every ordinary square of area above a tenth of the tolerance
// (same areas), then the pass-through ones in order, untouched.
TEST(TmregTraceToTraces, RandomSquaresAgainstTheirAreas) {
  std::mt19937 rng(7070);
  // The tiny sides lie around the limit: a square of area 0.002 has a side of about 0.0447, so
  // some are kept and others dropped. The big ones start at an area of 0.25 and are always kept.
  std::uniform_real_distribution<double> big(0.5, 8.0), tiny(0.01, 0.09);
  std::uniform_int_distribution<int> count(1, 25), coin(0, 3);
  const double tolerance = 0.02;
  for (int round = 0; round < 60; ++round) {
    OwnedTraceList regions;
    std::vector<double> wantAreas;
    std::vector<double> wantThrough;
    // At least one square, because an empty region list is a null pointer and would be refused
    // with ERR_BAD_ARG.
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      // Starts are 10 apart and sides at most 8, so neighbours keep a gap of at least 2 and no two
      // squares can merge into one region.
      const double x = 10.0 * i;
      const double s = coin(rng) == 0 ? tiny(rng) : big(rng);
      ASSERT_EQ(TraceListAppend(SquareTrace(x, 0, x + s, s), &regions.l), ERR_OK);
      if (coin(rng) == 0) {
        TraceListPrev(regions.l)->regionFlags = REGION_PASS_THROUGH;
        // Recorded whatever the size, since the area limit does not apply to pass-through curves:
        // even a square of side 0.01 must come back.
        wantThrough.push_back(x);
      } else if (s * s > 0.1 * tolerance) {
        // A side of 0.05 gives 0.0025, above the limit of 0.002, and is expected; a side of 0.04
        // gives 0.0016 and is not.
        wantAreas.push_back(s * s);
      }
    }
    OwnedTraceList out;
    ASSERT_EQ(TmregTraceToTraces(TRACE_REGIONS_KEEP_HEIGHTS, tolerance, regions.l, &out.l), ERR_OK);
    const auto got = Nodes(out.l);
    // Checked with ASSERT because the loops below index into got by these two counts. Both may be
    // 0, as when a single tiny square is dropped, and then the out list is null.
    ASSERT_EQ(got.size(), wantAreas.size() + wantThrough.size()) << "round " << round;
    std::vector<double> areas;
    for (size_t i = 0; i < wantAreas.size(); ++i) areas.push_back(AreaOf(got[i]->trace));
    std::sort(areas.begin(), areas.end());
    std::sort(wantAreas.begin(), wantAreas.end());
    // The region builder rounds coordinates to 9 decimals: areas move by perimeter x 1e-9.
    for (size_t i = 0; i < areas.size(); ++i) EXPECT_NEAR(areas[i], wantAreas[i], 1e-6) << "round " << round;
    for (size_t i = 0; i < wantThrough.size(); ++i) {
      const TraceListNode_t* t = got[wantAreas.size() + i];
      EXPECT_EQ(t->regionFlags, REGION_PASS_THROUGH);
      // Compared exactly, unlike the areas: the pass-through copies skip the region builder and
      // its rounding, and their order is that of the input.
      EXPECT_EQ(TraceFirstVertex(t->trace)->x, wantThrough[i]) << "round " << round;
    }
  }
}

}  // namespace
