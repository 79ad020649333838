// Turning region offsets case by case: a profile grown into a region through
// the origin, the offsets stored in the nodes of a nest, and the offsets of
// a nest collected in one list; the walk stopping at the first failing node.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceOffsetClean.h"
#include "trace/tracenest.h"
#include "turning/TurnRegionOffset.h"

namespace turn_region_offset_test {
namespace {

constexpr double kTol = 1e-3;

// A nest ring of one top-level node per trace, owning its boundaries.
struct OwnedNest {
  // Head of a circular ring. Nodes() reads it before testing anything, so it must not be null by
  // then.
  TraceNestNode_t* ring = nullptr;
  // Builds a temporary list of polylines, makes a nest from it, then frees the list without its
  // traces. At least one boundary is needed, because the loop below reads the list head before its
  // end test.
  explicit OwnedNest(const std::vector<PointRun>& boundaries) {
    TraceListNode_t* list = nullptr;
    for (const PointRun& b : boundaries) AppendPolyline(b, &list);
    EXPECT_EQ(TraceNestFromList(list, &ring), ERR_OK);
    // The nest owns the boundaries from here.
    TraceListNode_t* n = list;
    do {
      // Clearing the pointer makes TraceFreeList release only the list nodes. Otherwise each
      // boundary would be freed here and again by TraceNestFreeAll in the destructor.
      n->trace = nullptr;
      n = TraceListNext(n);
    } while (n != list);
    TraceFreeList(&list);
  }
  ~OwnedNest() { TraceNestFreeAll(&ring); }
  // A copy would hold the same ring pointer, and both destructors would free it.
  OwnedNest(const OwnedNest&) = delete;
  OwnedNest& operator=(const OwnedNest&) = delete;
  // Collects one lap of the ring, starting at its head. The failure test relies on this order to
  // tell the nodes before the failing one from those after it.
  std::vector<TraceNestNode_t*> Nodes() const {
    std::vector<TraceNestNode_t*> out;
    TraceNestNode_t* n = ring;
    do {
      out.push_back(n);
      n = TraceNestNext(n);
    } while (n != ring);
    return out;
  }
};

// Closed by repeating the first corner, so it has five points. It runs counter-clockwise as long
// as x0 < x1 and y0 < y1.
PointRun Square(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// A failing TraceArea marks the test as failed but does not stop it; the caller then goes on with
// whatever is in a, initially 0.
double Area(const Trace_t* t) {
  double a = 0.0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

// ---- A profile grown into a region ----------------------------------------------------

TEST(TurnOffsetProfileRegion, NoOffsetGivesACopy) {
  const PointRun l{{0, 5, 0}, {10, 5, 0}, {10, 0, 0}};
  TraceOwner profile(PolylineTrace(l));
  struct Case {
    const char* name;
    double outer, inner;
  } cases[] = {{"outer = inner + 5e-7", 3.0 + 5e-7, 3.0}, {"outer < inner", 2.0, 3.0}, {"equal", 3.0, 3.0}};
  // The differences outer - inner are 5e-7, -1 and 0. A negative difference does not shrink the
  // profile; it counts as no offset, like the tiny one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedTraceList out;
    ASSERT_EQ(TurnOffsetProfileRegion(kTol, profile.trace, c.outer, c.inner, &out.l), ERR_OK);
    const std::vector<PointRun> got = ListPoints(out.l);
    ASSERT_EQ(got.size(), 1u);
    // The result must be a new trace and not the caller's pointer, even though no point moved.
    EXPECT_NE(out.l->trace, profile.trace);
    ExpectPoints(got[0], l, 0.0);
  }
}

TEST(TurnOffsetProfileRegion, OpenProfileComesBackClosedThroughTheOrigin) {
  const PointRun l{{0, 5, 0}, {10, 5, 0}, {10, 0, 0}};
  TraceOwner profile(PolylineTrace(l));
  OwnedTraceList out;
  // The offset is 4 - 3 = 1, so the line y = 5 moves to y = 6 and the line x = 10 to x = 11.
  ASSERT_EQ(TurnOffsetProfileRegion(kTol, profile.trace, 4.0, 3.0, &out.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(TraceIsClosedXY(out.l->trace));
  bool origin = false, face = false, axis = false;
  // The flags gather over all points, so the test depends neither on where the closed trace starts
  // nor on its direction.
  for (const Vec3_t& p : got[0]) {
    origin |= std::hypot(p.x, p.y) < 1e-9;
    face |= std::fabs(p.x) < 1e-9 && std::fabs(p.y - 6.0) < 1e-9;
    axis |= std::fabs(p.y) < 1e-9 && std::fabs(p.x - 11.0) < 1e-9;
  }
  EXPECT_TRUE(origin);
  EXPECT_TRUE(face);
  EXPECT_TRUE(axis);
  // 11 x 6 less the corner square's part outside the rounding.
  EXPECT_NEAR(Area(out.l->trace), 66.0 - (1.0 - M_PI / 4), 0.01);
  ExpectPoints(TracePoints(profile.trace), l, 0.0);
}

TEST(TurnOffsetProfileRegion, BadArguments) {
  TraceOwner profile(PolylineTrace({{0, 5, 0}, {10, 5, 0}, {10, 0, 0}}));
  const double nan = std::nan("");
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TurnOffsetProfileRegion(kTol, nullptr, 4.0, 3.0, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnOffsetProfileRegion(kTol, profile.trace, nan, 3.0, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnOffsetProfileRegion(kTol, profile.trace, 4.0, nan, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnOffsetProfileRegion(kTol, profile.trace, HUGE_VAL, 3.0, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnOffsetProfileRegion(0.0, profile.trace, 4.0, 3.0, &out), ERR_BAD_ARG);
  // None of the five refused calls above may have put anything in the list.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(TurnOffsetProfileRegion(kTol, profile.trace, 4.0, 3.0, nullptr), ERR_BAD_ARG);
}

// ---- Offsets stored in the nodes of a nest ------------------------------------------------

ErrorKind NestLevels(int32_t side, double depth, double allowance, TraceNestNode_t* ring) {
  // Only the side, tolerance, depth, allowance and ring carry values; the other arguments are null
  // or zero.
  return TurnOffsetNestLevels(nullptr, nullptr, nullptr, 0, nullptr, nullptr, side, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, kTol, nullptr, depth, allowance, 0.0, nullptr, ring);
}

TEST(TurnOffsetNestLevels, EachNodeHoldsCopiesAndANestOfTheResults) {
  // Counter-clockwise squares offset to the left: inwards.
  OwnedNest nest({Square(0, 0, 10, 10), Square(20, 0, 30, 10)});
  ASSERT_EQ(NestLevels(1, 1.0, 0.5, nest.ring), ERR_OK);
  for (TraceNestNode_t* node : nest.Nodes()) {
    ASSERT_NE(node->traceList, nullptr);
    ASSERT_NE(node->innerNest, nullptr);
    ASSERT_EQ(ListPoints(node->traceList).size(), 1u);
    const Trace_t* copy = node->traceList->trace;
    const Trace_t* result = node->innerNest->boundary;
    // The list and the inner nest must hold separate traces with equal points, since each is
    // released with its own container.
    EXPECT_NE(copy, result);
    ExpectPoints(TracePoints(copy), TracePoints(result), 0.0);
    // Depth and allowance add up: each side moves in by 1.0 + 0.5 = 1.5, so 10 x 10 becomes 7 x 7
    // = 49.
    EXPECT_NEAR(Area(copy), 49.0, 1e-6);
  }
  // The nest frees its attachments: the sanitizers see no leak.
}

TEST(TurnOffsetNestLevels, NoDepthStoresTheBoundaryItself) {
  OwnedNest nest({Square(0, 0, 10, 10)});
  // A depth of 1e-7 counts as none, and the allowance of 0.5 is then not applied either: the
  // square stays 10 x 10 instead of becoming 9 x 9.
  ASSERT_EQ(NestLevels(1, 1e-7, 0.5, nest.ring), ERR_OK);
  ASSERT_NE(nest.ring->traceList, nullptr);
  ExpectPoints(TracePoints(nest.ring->traceList->trace), Square(0, 0, 10, 10), 0.0);
}

TEST(TurnOffsetNestLevels, FirstFailingNodeStopsTheWalk) {
  // The middle square is too small for an inward offset of 2.
  OwnedNest nest({Square(0, 0, 10, 10), Square(20, 0, 21, 1), Square(30, 0, 40, 10)});
  EXPECT_EQ(NestLevels(1, 2.0, 0.0, nest.ring), ERR_FAILED);
  const std::vector<TraceNestNode_t*> nodes = nest.Nodes();
  EXPECT_NE(nodes[0]->traceList, nullptr);
  EXPECT_NE(nodes[0]->innerNest, nullptr);
  // Node 2 is the one that proves the stop: its 10 x 10 square could be offset by 2 just like node
  // 0, yet it must stay untouched.
  for (size_t i = 1; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->traceList, nullptr) << i;
    EXPECT_EQ(nodes[i]->innerNest, nullptr) << i;
  }
  EXPECT_EQ(NestLevels(1, 2.0, 0.0, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(NestLevels(1, std::nan(""), 0.0, nest.ring), ERR_BAD_ARG);
}

// ---- Offsets of a nest in one list -------------------------------------------------------

ErrorKind NestTraces(double cornerRadius, double distance, TraceNestNode_t* ring, TraceListNode_t** out) {
  // The remaining tool fields stay zero, so the corner radius is the only tool value that differs
  // between tests.
  TTool_t tool{};
  tool.noseRadius = cornerRadius;
  return TurnOffsetNestTraces(nullptr, nullptr, nullptr, 0, nullptr, 1, nullptr, nullptr, kTol, &tool, distance,
                              0.0, nullptr, ring, out);
}

TEST(TurnOffsetNestTraces, ZeroCornerRadiusGivesTheTracesWithoutSelfLoops) {
  // The first boundary has a small loop at a corner.
  const PointRun looped{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {11, 11, 0}, {11, 10, 0}, {10, 11, 0}, {0, 10, 0}, {0, 0, 0}};
  OwnedNest nest({looped, Square(20, 0, 30, 10)});
  OwnedTraceList out;
  // With a zero radius the distance of 1.0 is not applied: the second square comes back at its
  // full size.
  ASSERT_EQ(NestTraces(0.0, 1.0, nest.ring, &out.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 2u);
  TraceOwner want;
  ASSERT_EQ(TraceRemoveSelfLoops(nest.ring->boundary, &want.trace), ERR_OK);
  ExpectPoints(got[0], TracePoints(want.trace), 0.0);
  // Guards the comparison above, which would also hold if neither call had removed the loop.
  EXPECT_LT(got[0].size(), looped.size());
  ExpectPoints(got[1], Square(20, 0, 30, 10), 0.0);
}

TEST(TurnOffsetNestTraces, CornerRadiusOffsetsEveryNodeIntoOneList) {
  OwnedNest nest({Square(0, 0, 10, 10), Square(20, 0, 30, 10)});
  OwnedTraceList out;
  ASSERT_EQ(NestTraces(0.8, 1.0, nest.ring, &out.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 2u);
  // Five points mean four sharp corners and the closing point, with no extra vertices at the
  // corners.
  for (const PointRun& r : got) EXPECT_EQ(r.size(), 5u);
  // Each side moves in by the distance alone, giving 8 x 8 = 64; the radius of 0.8 is not added to
  // it.
  EXPECT_NEAR(Area(out.l->trace), 64.0, 1e-6);
}

TEST(TurnOffsetNestTraces, FirstFailingNodeKeepsTheEarlierResults) {
  OwnedNest nest({Square(0, 0, 10, 10), Square(20, 0, 21, 1), Square(30, 0, 40, 10)});
  OwnedTraceList out;
  // The second square fails, but the first result stays in the list, so a caller has to free the
  // list after an error too.
  EXPECT_EQ(NestTraces(0.8, 2.0, nest.ring, &out.l), ERR_FAILED);
  EXPECT_EQ(ListPoints(out.l).size(), 1u);
  EXPECT_EQ(NestTraces(0.8, 2.0, nullptr, &out.l), ERR_BAD_ARG);
  // The call refused for its null ring neither cleared the list nor added to it.
  EXPECT_EQ(ListPoints(out.l).size(), 1u);
}

}  // namespace
}  // namespace turn_region_offset_test
