// Pass output into CL documents: the record sequences of traces, pass lists,
// tool positions, cutter compensation and trees, and the scratch arrays.
#include "position/PathOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_writer.h"
#include "tests/support/path_output_fixture.h"
#include "trace/traceHandle.h"

namespace {

using namespace path_output_test;

// GoogleTest builds a new fixture object for each test, so a document never carries records from
// one test to the next. Within one test it accumulates: Got() describes the whole document so far,
// which is why tests that make several calls either call ClsClear between them or expect the
// earlier records again at the front of the string.
class PathOutputTest : public ::testing::Test {
 protected:
  ClsDocPtr doc = NewDoc();
  std::string Got() const { return Describe(doc.get()); }
};

// ---- Scratch arrays ----------------------------------------------------------

TEST_F(PathOutputTest, LinkArraysAreMadeWithTheirSizesAndFreedWithHandlesCleared) {
  Array_t *positions = nullptr, *lead = nullptr, *entry = nullptr, *exit = nullptr;
  ASSERT_EQ(PathOutputLinkArraysCreate(&positions, &lead, &entry, &exit), ERR_OK);
  ASSERT_NE(positions, nullptr);
  // The position array gets room for 500 elements and the vector arrays for 20, each growing by
  // its starting size. The element size matters most: the arrays are untyped, so it is the one
  // link between an Array_t and the struct stored in it.
  EXPECT_EQ(positions->elemSize, static_cast<int32_t>(sizeof(TposResult_t)));
  EXPECT_EQ(positions->capacity, 500);
  EXPECT_EQ(positions->growStep, 500);
  for (Array_t* a : {lead, entry, exit}) {
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->elemSize, static_cast<int32_t>(sizeof(Vec3_t)));
    EXPECT_EQ(a->capacity, 20);
    EXPECT_EQ(a->growStep, 20);
  }
  // The free takes the addresses of the handles, not the handles, so that it can set them to null.
  // That is what makes the second call below harmless.
  PathOutputLinkArraysFree(&positions, &lead, &entry, &exit);
  EXPECT_EQ(positions, nullptr);
  EXPECT_EQ(lead, nullptr);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(exit, nullptr);
  // Freeing cleared handles again does nothing.
  PathOutputLinkArraysFree(&positions, &lead, &entry, &exit);
  EXPECT_EQ(PathOutputLinkArraysCreate(nullptr, &lead, &entry, &exit), ERR_BAD_ARG);
}

TEST(PathOutputConventions, ToolAxisPointsUp) {
  // These are exact comparisons on doubles: the axis has to be precisely (0,0,1), not a normalised
  // vector that comes close.
  EXPECT_EQ(TOOL_AXIS.x, 0.0);
  EXPECT_EQ(TOOL_AXIS.y, 0.0);
  EXPECT_EQ(TOOL_AXIS.z, 1.0);
}

// ---- Links and traces --------------------------------------------------------

TEST_F(PathOutputTest, ThreeMoveLinkGoesThroughTheHeightEvenBelowThePoints) {
  const Vec3_t a{0, 0, 0}, b{3, 4, 0};
  // With height 5 the link rises from a to (0,0,5), crosses to (3,4,5) above b and comes down on
  // b. The start point a is not written again; the first record is already the retract.
  ASSERT_EQ(PathOutputRetractTransferEngage(&a, nullptr, &b, nullptr, 5, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M115 G(0,0,5) M100 G(3,4,5) M98 G(3,4,0)");
  ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
  // A height of -2 lies under both points and is still used as given. The link does not raise it
  // to the level of the points, so the caller decides whether the height clears anything.
  ASSERT_EQ(PathOutputRetractTransferEngage(&a, nullptr, &b, nullptr, -2, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M115 G(0,0,-2) M100 G(3,4,-2) M98 G(3,4,0)");
  ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
  // The end lies 5e-7 from the start, which counts as the same point. The link is then dropped as
  // a whole, markers included, and the call still reports ERR_OK.
  const Vec3_t near{0, 0, 5e-7};
  ASSERT_EQ(PathOutputRetractTransferEngage(&a, nullptr, &near, nullptr, 5, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "");
}

struct TraceCase {
  // The name becomes the last part of the GoogleTest case name, so it has to be made of letters
  // and digits and be unique within its table. The same holds for the other case tables here.
  const char* name;
  std::vector<std::vector<V>> traces;  // written one after the other with height 5
  const char* want;
};

class PathOutputTraceTable : public PathOutputTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(PathOutputTraceTable, RecordSequence) {
  // The traces of a case go into one document one after the other. PathOutputTrace is handed no
  // current point, so the link in front of a later trace depends on what the earlier ones left
  // behind.
  for (const auto& vs : GetParam().traces) {
    TraceOwner t(MakeTrace(vs));
    ASSERT_EQ(PathOutputTrace(5, t.trace, doc.get()), ERR_OK);
  }
  EXPECT_EQ(Got(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathOutputTraceTable,
    ::testing::Values(
        TraceCase{"OneLineIntoAnEmptyDocument", {{{0, 0, 0}, {10, 0, 0}}}, "M101 G(0,0,0) G(10,0,0)"},
        TraceCase{"SecondTraceHalfAway",
                  {{{0, 0, 0}, {10, 0, 0}}, {{10.5, 0, 0}, {20, 0, 0}}},
                  "M101 G(0,0,0) G(10,0,0) M115 G(10,0,5) M100 G(10.5,0,5) M98 G(10.5,0,0) M101 G(10.5,0,0) "
                  "G(20,0,0)"},
        TraceCase{"StartWithinToleranceButLowerGoesStraightDown",
                  {{{0, 0, 0}, {10, 0, 0}}, {{10, 5e-7, -1}, {20, 0, -1}}},
                  "M101 G(0,0,0) G(10,0,0) G(10,5e-07,-1) G(20,0,-1)"},
        TraceCase{"ArcGivesGotoCircleGoto", {{{0, 0, 0}, {5, 5, 0, true}, {10, 0, 0}}}, "M101 G(0,0,0) C G(10,0,0)"},
        TraceCase{"ArcAfterLines",
                  {{{-5, 0, 0}, {0, 0, 0}, {5, -5, 0, true}, {10, 0, 0}, {10, 3, 0}}},
                  "M101 G(-5,0,0) G(0,0,0) C G(10,0,0) G(10,3,0)"},
        TraceCase{"FullCircle",
                  {{{1, 0, 0}, {0, 1, 0, true}, {-1, 0, 0, true}, {1, 0, 0}}},
                  "M101 G(1,0,0) C G(-1,0,0) C G(1,0,0)"},
        TraceCase{"OneVertexTraceIsAPoint", {{{2, 2, 2}}}, "M101 G(2,2,2) G(2,2,2)"}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

// An arc too small for a control to take as a circle is written as the
// straight moves through its points, in the units the document is in.
struct SmallArcCase {
  const char* name;
  // This is passed to TolSetMetric: 1 for the millimetre cases, 0 for the inch cases.
  int32_t metric;
  std::vector<V> trace;
  const char* want;
};

class PathOutputSmallArcTable : public PathOutputTest, public ::testing::WithParamInterface<SmallArcCase> {
 protected:
  // The unit setting outlives the test, so its value is read while the fixture is constructed,
  // before the test body changes it. TearDown puts it back even when an ASSERT leaves the body
  // early; otherwise later tests would run in the unit of the last case here.
  int32_t wasMetric = TolIsMetric();
  void TearDown() override { TolSetMetric(wasMetric); }
};

TEST_P(PathOutputSmallArcTable, RecordSequence) {
  // The unit has to be set before the trace is written, since the decision between a circle and
  // straight moves depends on it.
  TolSetMetric(GetParam().metric);
  TraceOwner t(MakeTrace(GetParam().trace));
  ASSERT_EQ(PathOutputTrace(5, t.trace, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathOutputSmallArcTable,
    ::testing::Values(
        // A U-turn of radius 0.008 mm at the tip of a sliver of a pocket.
        SmallArcCase{"MillimetreUTurn", 1,
                     {{5, 0, -2}, {0, 0, -2}, {-0.008, 0.008, -2, true}, {0, 0.016, -2}, {5, 0.016, -2}},
                     "M101 G(5,0,-2) G(0,0,-2) G(-0.008,0.008,-2) G(0,0.016,-2) G(5,0.016,-2)"},
        SmallArcCase{"MillimetreArcAboveTheLeastStays", 1,
                     {{0, 0, 0}, {0.05, 0.05, 0, true}, {0.1, 0, 0}},
                     "M101 G(0,0,0) C G(0.1,0,0)"},
        SmallArcCase{"InchArcOfAFewTenThousandths", 0,
                     {{0, 0, 0}, {0.0003, 0.0003, 0, true}, {0.0006, 0, 0}},
                     "M101 G(0,0,0) G(0.0003,0.0003,0) G(0.0006,0,0)"},
        SmallArcCase{"InchArcOfAHundredthStays", 0,
                     {{0, 0, 0}, {0.01, 0.01, 0, true}, {0.02, 0, 0}},
                     "M101 G(0,0,0) C G(0.02,0,0)"},
        SmallArcCase{"SmallWholeCircle", 1,
                     {{0.005, 0, 0}, {0, 0.005, 0, true}, {-0.005, 0, 0, true}, {0.005, 0, 0}},
                     "M101 G(0.005,0,0) G(0,0.005,0) G(-0.005,0,0) G(0.005,0,0)"}),
    [](const ::testing::TestParamInfo<SmallArcCase>& info) { return std::string(info.param.name); });

TEST_F(PathOutputTest, ArcCircleHasTheArcsCentreAndRadius) {
  // The three points are (0,0), (5,5) and (10,0). The point (5,0) is 5 away from each of them,
  // which gives the centre and radius expected below.
  TraceOwner t(MakeTrace({{0, 0, 0}, {5, 5, 0, true}, {10, 0, 0}}));
  ASSERT_EQ(PathOutputTrace(5, t.trace, doc.get()), ERR_OK);
  const CLSToolOp_t* circle = nullptr;
  for (const CLSToolOp_t* r : Records(doc.get()))
    if (r->type == CLS_REC_CIRCLE) circle = r;
  ASSERT_NE(circle, nullptr);
  // The payload is untyped, and the cast is valid because the loop above kept a record of type
  // CLS_REC_CIRCLE.
  const auto* c = static_cast<const ClsCircle_t*>(circle->payload);
  EXPECT_NEAR(c->centre.x, 5, 1e-12);
  EXPECT_NEAR(c->centre.y, 0, 1e-12);
  EXPECT_NEAR(c->radius, 5, 1e-12);
}

TEST_F(PathOutputTest, TraceMovesHandBackTheEndAndTheLastDirection) {
  // The direction starts at (9,9,9), which is no unit vector, so an output that was never set
  // would fail the checks below.
  Vec3_t current{}, direction{9, 9, 9};
  // An arc turning clockwise over the top ends heading down (-y).
  TraceOwner arc(MakeTrace({{0, 0, 0}, {5, 5, 0, true}, {10, 0, 0}}));
  ASSERT_EQ(PathOutputTraceMoves(arc.trace, &current, &direction, doc.get()), ERR_OK);
  // The arc's centre is (5,0), so at its end (10,0) the radius points along +x. Turning clockwise,
  // the tangent there is (0,-1), not the chord direction (1,0).
  EXPECT_NEAR(current.x, 10, 1e-12);
  EXPECT_NEAR(direction.x, 0, 1e-9);
  EXPECT_NEAR(direction.y, -1, 1e-9);
  // A zero-length line leaves the direction of the step before.
  TraceOwner line(MakeTrace({{10, 0, 0}, {10, 4, 0}, {10, 4, 0}}));
  // The first segment runs from (10,0) to (10,4) and sets the direction to (0,1). The second has
  // no length and so no direction; computing one from it would divide by zero, hence the earlier
  // value has to survive.
  ASSERT_EQ(PathOutputTraceMoves(line.trace, &current, &direction, doc.get()), ERR_OK);
  EXPECT_NEAR(current.y, 4, 1e-12);
  EXPECT_NEAR(direction.y, 1, 1e-12);
}

TEST_F(PathOutputTest, NullTraceIsRefusedAndWritesNothing) {
  Vec3_t current{}, direction{};
  // The moves, the single trace and the pass list all answer a missing trace with the same code.
  // Nothing may be written first, not even a marker.
  EXPECT_EQ(PathOutputTraceMoves(nullptr, &current, &direction, doc.get()), ERR_PATH_OUTPUT_NO_TRACE);
  EXPECT_EQ(PathOutputTrace(5, nullptr, doc.get()), ERR_PATH_OUTPUT_NO_TRACE);
  EXPECT_EQ(Got(), "");
  TraceListNode_t* list = nullptr;
  // This makes a list entry that holds no trace, which is different from an empty list. The ring
  // output refuses it, whereas PathOutputLevelRegions passes over such an entry.
  AddPass(&list, nullptr);
  OwnedTraceList owned;
  owned.l = list;
  EXPECT_EQ(PathOutputTraceRing(5, list, doc.get()), ERR_PATH_OUTPUT_NO_TRACE);
  EXPECT_EQ(Got(), "");
}

TEST_F(PathOutputTest, TraceRingWritesEachPassUnderItsPathCodeMarker) {
  OwnedTraceList passes;
  // The passes cover the ways a pass can begin. The first opens the document, so M101 precedes its
  // own M107. The second starts at the end of the first and gets just M102. The third starts 10
  // away in X, so it gets the three link moves, M101 and then its marker. Code 113 comes out as
  // M115, which in that place heads a cutting pass and not a retract; the other two codes are
  // written as they are.
  AddPass(&passes.l, MakeTrace({{0, 0, 0}, {10, 0, 0}}), 107);
  AddPass(&passes.l, MakeTrace({{10, 0, 0}, {10, 10, 0}}), 102);
  AddPass(&passes.l, MakeTrace({{20, 10, 0}, {30, 10, 0}}), 113);
  ASSERT_EQ(PathOutputTraceRing(5, passes.l, doc.get()), ERR_OK);
  EXPECT_EQ(Got(),
            "M101 M107 G(0,0,0) G(10,0,0) M102 G(10,0,0) G(10,10,0) M115 G(10,10,5) M100 G(20,10,5) M98 "
            "G(20,10,0) M101 M115 G(20,10,0) G(30,10,0)");
}

TEST_F(PathOutputTest, TraceRingIntoAnEmptyDocumentAfterACutMarkerAddsNoSecond) {
  // The first M101 of the expected string comes from this call and the second is the path code of
  // the pass. On a document with no marker the ring output would put its own M101 in front, as in
  // the test above, and here that would make a third.
  ASSERT_EQ(ClsAddMoveKindMarker(1, doc.get()), ERR_OK);
  OwnedTraceList passes;
  AddPass(&passes.l, MakeTrace({{0, 0, 0}, {10, 0, 0}}), 101);
  ASSERT_EQ(PathOutputTraceRing(5, passes.l, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M101 M101 G(0,0,0) G(10,0,0)");
}

TEST_F(PathOutputTest, TraceListLinksEveryPassAfterTheFirst) {
  OwnedTraceList passes;
  AddPass(&passes.l, MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  AddPass(&passes.l, MakeTrace({{10, 0, 0}, {10, 10, 0}}));
  // Position, link state and direction belong to the caller and are passed in and out, so several
  // lists can be written as one continuous path.
  TposResult_t current = Position(0, 0, 0);
  int32_t state = PATH_LINK_NONE;
  Vec3_t direction{};
  ASSERT_EQ(PathOutputTraceList(passes.l, 5, &current, &state, &direction, doc.get()), ERR_OK);
  // The second pass starts where the first ended: the link adds nothing.
  EXPECT_EQ(Got(), "M101 G(0,0,0) G(10,0,0) M101 G(10,0,0) G(10,10,0)");
  // The state has moved from NONE to NEEDED, and current stands at the end of the last pass,
  // (10,10,0). The second call relies on both: its list starts at (0,10,0), 10 away, and so begins
  // with a link from the point where the first call stopped.
  EXPECT_EQ(state, PATH_LINK_NEEDED);
  EXPECT_EQ(current.toolPosition.y, 10);
  OwnedTraceList more;
  AddPass(&more.l, MakeTrace({{0, 10, 0}, {0, 20, 0}}));
  ASSERT_EQ(PathOutputTraceList(more.l, 5, &current, &state, &direction, doc.get()), ERR_OK);
  EXPECT_EQ(Got(),
            "M101 G(0,0,0) G(10,0,0) M101 G(10,0,0) G(10,10,0) M115 G(10,10,5) M100 G(0,10,5) M98 G(0,10,0) M101 "
            "G(0,10,0) G(0,20,0)");
}

// ---- Tool positions ----------------------------------------------------------

struct RingOwner {
  Ring_t* ring = nullptr;
  explicit RingOwner(const std::vector<TposResult_t>& positions) {
    // The checks are EXPECT because the ASSERT macros return from the function they stand in and
    // cannot be used in a constructor. If the creation fails, the test goes on and the failure is
    // still reported.
    EXPECT_EQ(RingCreate(static_cast<int>(sizeof(TposResult_t)), &ring), ERR_OK);
    for (const TposResult_t& p : positions) EXPECT_EQ(RingAdd(ring, &p), ERR_OK);
  }
  // The ring is released at the end of the scope, also when an ASSERT in the test body returns
  // early.
  ~RingOwner() { RingDestroy(&ring); }
};

struct PositionCase {
  const char* name;
  std::vector<TposResult_t> positions;
  const char* want;
};

class PathOutputPositionRingTable : public PathOutputTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PathOutputPositionRingTable, RecordSequence) {
  RingOwner ring(GetParam().positions);
  TposResult_t last{};
  // A run begins with a reset last position and state 1. The first valid position is then written
  // under M101 with no link in front of it, as there is nothing yet to link from.
  TposReset(&last);
  int32_t state = 1;
  Vec3_t direction{};
  ASSERT_EQ(PathOutputPositionRing(10, &last, &state, &direction, ring.ring, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), GetParam().want);
}

// An invalid position is never written; it breaks the run, and the next valid one has to be
// reached again. If that one lies elsewhere in XY, a link through height 10 is written. If it has
// the same XY, the tool goes straight to it, and the position follows once more under a fresh
// M101, hence G(0,0,-1) twice. A repeat without a gap adds no record, and with no valid position
// there is not even a marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathOutputPositionRingTable,
    ::testing::Values(
        PositionCase{"ValidRun", {Position(0, 0, 0), Position(1, 0, 0), Position(2, 0, 1)},
                     "M101 G(0,0,0) G(1,0,0) G(2,0,1)"},
        PositionCase{"ValidInvalidValidIsLinked",
                     {Position(0, 0, 0), Position(3, 0, 0, false), Position(5, 0, 0)},
                     "M101 G(0,0,0) M115 G(0,0,10) M100 G(5,0,10) M98 G(5,0,0) M101 G(5,0,0)"},
        PositionCase{"SameXYAfterAGap",
                     {Position(0, 0, 0), Position(3, 0, 0, false), Position(0, 0, -1)},
                     "M101 G(0,0,0) G(0,0,-1) M101 G(0,0,-1)"},
        PositionCase{"RepeatedPositionAddsNothing", {Position(0, 0, 0), Position(0, 0, 0), Position(1, 0, 0)},
                     "M101 G(0,0,0) G(1,0,0)"},
        PositionCase{"AllInvalid", {Position(0, 0, 0, false), Position(1, 0, 0, false)}, ""}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST_F(PathOutputTest, PositionRingCarriesLastAndStateOverCalls) {
  TposResult_t last{};
  TposReset(&last);
  int32_t state = 1;
  Vec3_t direction{};
  RingOwner first({Position(0, 0, 0), Position(2, 0, 0)});
  ASSERT_EQ(PathOutputPositionRing(10, &last, &state, &direction, first.ring, doc.get()), ERR_OK);
  // State 0 says that the run is unbroken. Together with last at (2,0,0) it lets the next ring
  // carry on with a bare G(3,0,0), without marker or link.
  EXPECT_EQ(state, 0);
  EXPECT_EQ(last.toolPosition.x, 2);
  EXPECT_NEAR(direction.x, 1, 1e-12);
  RingOwner second({Position(3, 0, 0)});
  ASSERT_EQ(PathOutputPositionRing(10, &last, &state, &direction, second.ring, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M101 G(0,0,0) G(2,0,0) G(3,0,0)");
}

TEST_F(PathOutputTest, PositionArrayCrossesShortGapsStraightAndLinksLongOnes) {
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 8, 8, &a), ERR_OK);
  // The call below passes a distance of 10, and gaps up to a tenth of it, here 1, are crossed
  // straight. From x = 1 to 1.9 is 0.9, so the move is direct. From 1.9 to 3.0 is 1.1, so a link
  // through height 5 is written. The gap is measured between the valid positions on either side,
  // not to the invalid one between them.
  const std::vector<TposResult_t> ps = {Position(0, 0, 0), Position(1, 0, 0), Position(1.5, 0, 0, false),
                                        Position(1.9, 0, 0), Position(2.5, 0, 0, false), Position(3.0, 0, 0)};
  for (const TposResult_t& p : ps) ASSERT_EQ(ArrayAdd(&p, a), ERR_OK);
  // No marker has the code -1, so the array has to write its own marker first and leave 101 here
  // for the next call.
  int32_t markerState = -1;
  // EXPECT instead of ASSERT lets the test reach ArrayFree when the call fails.
  EXPECT_EQ(PathOutputPositionArray(10, 101, 5, &markerState, a, doc.get()), ERR_OK);
  ArrayFree(a);
  EXPECT_EQ(Got(), "M101 G(0,0,0) G(1,0,0) G(1.9,0,0) M115 G(1.9,0,5) M100 G(3,0,5) M98 G(3,0,0) M101 G(3,0,0)");
  EXPECT_EQ(markerState, 101);
}

TEST_F(PathOutputTest, PositionArrayWritesItsMarkerOnlyWhenTheStateDiffers) {
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 4, 4, &a), ERR_OK);
  const TposResult_t p = Position(1, 1, 1), q = Position(2, 1, 1), bad = Position(0, 0, 0, false);
  ASSERT_EQ(ArrayAdd(&p, a), ERR_OK);
  ASSERT_EQ(ArrayAdd(&q, a), ERR_OK);
  // The state already equals the marker asked for, so the moves come without one. The caller has
  // to keep this value in step with the document, since a stale 202 would leave the moves under
  // whatever marker came last.
  int32_t markerState = 202;
  EXPECT_EQ(PathOutputPositionArray(10, 202, 5, &markerState, a, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "G(1,1,1) G(2,1,1)");
  // The array is used again with a single invalid position. The description must stay as it was:
  // no valid position, no record.
  ASSERT_EQ(ArrayClear(a), ERR_OK);
  ASSERT_EQ(ArrayAdd(&bad, a), ERR_OK);
  EXPECT_EQ(PathOutputPositionArray(10, 202, 5, &markerState, a, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "G(1,1,1) G(2,1,1)");
  ArrayFree(a);
}

// ---- Cutter compensation -----------------------------------------------------

struct CutcomPass {
  std::vector<V> vertices;
  int32_t pathCode;
  // The code picks the compensation around the pass. In the table 203 and 205 turn it on to the
  // left, 204 and 206 to the right; 203 and 204 also ask for a return move at the end, while 205
  // and 206 leave the compensation on. 207 turns it off before the pass, 208 turns it on to the
  // left and has it turned off after the last pass, and 0 asks for nothing.
  int32_t comp;
};

struct CutcomCase {
  const char* name;
  // The outer level is the holders, the inner one the passes of each holder. Links and
  // compensation carry on from one holder to the next.
  std::vector<std::vector<CutcomPass>> holders;
  const char* want;
  // The number of passes written. Return moves do not count, and neither does a pass that is
  // dropped because it has no length.
  int32_t written;
};

class PathOutputCutcomTable : public PathOutputTest, public ::testing::WithParamInterface<CutcomCase> {};

TEST_P(PathOutputCutcomTable, RecordSequence) {
  OwnedHolders holders;
  for (const auto& passes : GetParam().holders) {
    // Each holder needs a list of its own, so the head starts at null on each turn; AddPass then
    // fills it in the order of the table.
    TraceListNode_t* list = nullptr;
    for (const CutcomPass& p : passes) AddPass(&list, MakeTrace(p.vertices), p.pathCode, p.comp);
    AddHolder(&holders.holders, list);
  }
  int32_t count = 0;
  // With -1 as the first argument no leading marker is written. The test further down passes 201
  // and gets M201 at the front.
  ASSERT_EQ(PathOutputTraceCutcom(-1, 0, 5, holders.holders, &count, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), GetParam().want);
  EXPECT_EQ(count, GetParam().written);
}

// Where a pass starts at the end of the one before, its start appears once as the step there and
// once as its own first point, with the marker between. A return runs the compensated pass
// backwards: in the first case, after (10,10,0), to (10,0,0) and (0,0,0), then CUTCOM:OFF. If two
// passes ask for it, the later one wins. A drop of 0.003 to the next start puts M202 before the
// step and M101 after it, while 0.001 is an ordinary step. A pass of no length vanishes without a
// marker, link or count.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathOutputCutcomTable,
    ::testing::Values(
        CutcomCase{"LeftWithReturnThenPlain",
                   {{{{{0, 0, 0}, {10, 0, 0}}, 101, 203}, {{{10, 0, 0}, {10, 10, 0}}, 101, 0}}},
                   "M101 M101 CUTCOM:LEFT G(0,0,0) G(10,0,0) G(10,0,0) M101 G(10,0,0) G(10,10,0) G(10,0,0) "
                   "G(0,0,0) CUTCOM:OFF",
                   2},
        CutcomCase{"OnlyTheLastReturnIsWritten",
                   {{{{{0, 0, 0}, {10, 0, 0}}, 101, 203}, {{{10, 0, 0}, {10, 10, 0}}, 101, 204}}},
                   "M101 M101 CUTCOM:LEFT G(0,0,0) G(10,0,0) G(10,0,0) M101 CUTCOM:RIGHT G(10,0,0) G(10,10,0) "
                   "G(10,10,0) G(10,0,0) CUTCOM:OFF",
                   2},
        CutcomCase{"OffAfterTheTransition",
                   {{{{{0, 0, 0}, {10, 0, 0}}, 101, 208},
                     {{{10, 0, 0}, {10, 10, 0}}, 101, 0},
                     {{{10, 10, 0}, {0, 10, 0}}, 102, 0}}},
                   "M101 M101 CUTCOM:LEFT G(0,0,0) G(10,0,0) G(10,0,0) M101 G(10,0,0) G(10,10,0) M202 G(10,10,0) "
                   "M101 M102 G(10,10,0) G(0,10,0) CUTCOM:OFF",
                   3},
        CutcomCase{"LeftAndRightStayOnOffBefore",
                   {{{{{0, 0, 0}, {10, 0, 0}}, 101, 205}, {{{20, 0, 0}, {30, 0, 0}}, 101, 207}},
                    {{{{40, 0, 0}, {50, 0, 0}}, 101, 206}}},
                   "M101 M101 CUTCOM:LEFT G(0,0,0) G(10,0,0) M115 G(10,0,5) M100 G(20,0,5) M98 G(20,0,0) M101 "
                   "M101 CUTCOM:OFF G(20,0,0) G(30,0,0) M115 G(30,0,5) M100 G(40,0,5) M98 G(40,0,0) M101 M101 "
                   "CUTCOM:RIGHT G(40,0,0) G(50,0,0)",
                   3},
        CutcomCase{"FeedFactorWhenStartingLowerThanTheStep",
                   {{{{{0, 0, 0}, {10, 0, 0}}, 101, 0}, {{{10, 0, -0.003}, {20, 0, -0.003}}, 101, 0}}},
                   "M101 M101 G(0,0,0) G(10,0,0) M202 G(10,0,-0.003) M101 G(10,0,-0.003) G(20,0,-0.003)",
                   2},
        CutcomCase{"NoFeedFactorForASmallStep",
                   {{{{{0, 0, 0}, {10, 0, 0}}, 101, 0}, {{{10, 0, -0.001}, {20, 0, -0.001}}, 101, 0}}},
                   "M101 M101 G(0,0,0) G(10,0,0) G(10,0,-0.001) M101 G(10,0,-0.001) G(20,0,-0.001)",
                   2},
        CutcomCase{"ArcsVertexByVertex",
                   {{{{{0, 0, 0}, {5, 5, 0, true}, {10, 0, 0}, {11, 0, 0}}, 101, 0},
                     {{{11, 0, 0}, {12, 1, 0, true}, {11, 2, 0, true}, {11, 0, 0}}, 101, 0}}},
                   "M101 M101 G(0,0,0) C G(10,0,0) G(11,0,0) G(11,0,0) M101 G(11,0,0) C G(11,2,0) C G(11,0,0)",
                   2},
        // Arcs too small for a circle in either unit (radius 0.0005): the
        // moves through their points.
        CutcomCase{"SmallArcsAsLines",
                   {{{{{10, 0, 0}, {0, 0, 0}, {-0.0005, 0.0005, 0, true}, {0, 0.001, 0}, {10, 0.001, 0}}, 101, 0},
                     {{{11, 0, 0}, {11.0005, 0.0005, 0, true}, {11, 0.001, 0, true}, {11, 0, 0}}, 101, 0}}},
                   "M101 M101 G(10,0,0) G(0,0,0) G(-0.0005,0.0005,0) G(0,0.001,0) G(10,0.001,0) M115 G(10,0.001,5) "
                   "M100 G(11,0,5) M98 G(11,0,0) M101 M101 G(11,0,0) G(11.0005,0.0005,0) G(11,0.001,0) G(11,0,0)",
                   2},
        CutcomCase{"VanishingPassIsSkipped",
                   {{{{{0, 0, 0}, {0, 0, 0}}, 101, 0}, {{{1, 0, 0}, {2, 0, 0}}, 101, 0}}},
                   "M101 M101 G(1,0,0) G(2,0,0)",
                   1}),
    [](const ::testing::TestParamInfo<CutcomCase>& info) { return std::string(info.param.name); });

TEST_F(PathOutputTest, CutcomAfterAFlaggedFeedAddsNoCutMarker) {
  ASSERT_EQ(ClsAddFedrat(u"MMPM", 100, doc.get()), ERR_OK);
  // The feed record was added just above and is therefore the last one, which makes the cast of
  // its payload valid. The flag is set by hand, and with it the output leaves out the cut marker
  // it would otherwise write first; the one M101 expected below is the path code of the pass.
  static_cast<ClsFedrat_t*>(Records(doc.get()).back()->payload)->kind = 1;
  OwnedHolders holders;
  TraceListNode_t* list = nullptr;
  AddPass(&list, MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  AddHolder(&holders.holders, list);
  // The count is optional: null is accepted for it here.
  ASSERT_EQ(PathOutputTraceCutcom(201, 0, 5, holders.holders, nullptr, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "T2 M201 M101 G(0,0,0) G(1,0,0)");
}

// ---- Trees and levels --------------------------------------------------------

// A pass list holding one line at the level's height.
TraceListListNode_t* LevelPasses(double x, double z) {
  // The result has one holder with one pass, for example (2,0,0) to (2,1,0) for x = 2 and z = 0.
  // The callers hang it on a node of an OwnedNest and do not release it themselves.
  TraceListListNode_t* holders = nullptr;
  TraceListNode_t* list = nullptr;
  AddPass(&list, MakeTrace({{x, 0, z}, {x, 1, z}}));
  AddHolder(&holders, list);
  return holders;
}

TEST_F(PathOutputTest, TraceTreeWritesEverySecondLevel) {
  OwnedNest nest;
  TraceNestNode_t* level0 = AddNode(&nest.nest, nullptr);
  // The x of each line equals the depth of its node, so the output tells which levels were
  // written. Levels 0 and 2 appear and 1 and 3 do not: the walk goes down through a skipped level
  // to reach its children. M201 is written once for the whole tree, and the link runs from (0,1)
  // to (2,0) at height 5.
  level0->traceLists = LevelPasses(0, 0);
  TraceNestNode_t* level1 = AddNode(&level0->children, nullptr);
  level1->traceLists = LevelPasses(1, 0);
  TraceNestNode_t* level2 = AddNode(&level1->children, nullptr);
  level2->traceLists = LevelPasses(2, 0);
  TraceNestNode_t* level3 = AddNode(&level2->children, nullptr);
  level3->traceLists = LevelPasses(3, 0);
  ASSERT_EQ(PathOutputTraceTree(201, nest.nest, 5, 0, 0, 0, doc.get()), ERR_OK);
  EXPECT_EQ(Got(),
            "M201 M101 M101 G(0,0,0) G(0,1,0) M101 M115 G(0,1,5) M100 G(2,0,5) M98 G(2,0,0) M101 M101 G(2,0,0) "
            "G(2,1,0)");
}

TEST_F(PathOutputTest, LevelNodeWhoseChildStartsHigherIsWrittenBottomUp) {
  OwnedNest nest;
  TraceNestNode_t* node = AddNode(&nest.nest, MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  // The child starts at z = 2 and its node at z = 0, so the child goes first. The node follows
  // under an M201 of its own, after a link through height 9. The start heights decide the order,
  // not the place in the tree.
  AddNode(&node->children, MakeTrace({{0, 5, 2}, {10, 5, 2}}));
  ASSERT_EQ(PathOutputLevelRegions(0, 9, 0, &nest.nest, doc.get()), ERR_OK);
  EXPECT_EQ(Got(),
            "M201 M101 G(0,5,2) G(10,5,2) M201 M115 G(10,5,9) M100 G(0,0,9) M98 G(0,0,0) M101 G(0,0,0) G(10,0,0)");
}

TEST_F(PathOutputTest, LevelNodeWhoseChildStartsLowerIsWrittenTopDownWithItsPassLists) {
  OwnedNest nest;
  TraceNestNode_t* node = AddNode(&nest.nest, MakeTrace({{0, 0, 2}, {10, 0, 2}}));
  // The list runs from (10,0,2), the end of the node's trace, to (10,1,2), straight above the
  // start of the child. With these points no link is due anywhere, and the string shows the bare
  // order: trace, pass lists, child. One M201 covers the trace and its lists together; the child
  // gets the next one.
  node->traceLists = LevelPasses(10, 2);
  AddNode(&node->children, MakeTrace({{10, 1, 0}, {0, 1, 0}}));
  ASSERT_EQ(PathOutputLevelRegions(0, 9, 0, &nest.nest, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M201 M101 G(0,0,2) G(10,0,2) G(10,0,2) G(10,1,2) M201 G(10,1,0) G(0,1,0)");
}

TEST_F(PathOutputTest, LevelRegionsWithoutTraceWritesItsPassListsAndPassesOverMissingTraces) {
  OwnedNest nest;
  TraceNestNode_t* node = AddNode(&nest.nest, nullptr);
  node->traceLists = LevelPasses(0, 0);
  // Both calls append to the list inside the node's first holder, so the missing trace stands
  // between two real passes. The last pass starts at (0,1,0), where the first one ends; that the
  // entry between them is skipped shows in the absence of a link.
  AddPass(&node->traceLists->traces, nullptr);
  AddPass(&node->traceLists->traces, MakeTrace({{0, 1, 0}, {3, 1, 0}}));
  AddNode(&nest.nest, nullptr);  // nothing at all: nothing written
  ASSERT_EQ(PathOutputLevelRegions(0, 9, 0, &nest.nest, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M201 M101 G(0,0,0) G(0,1,0) G(0,1,0) G(3,1,0)");
}

TEST_F(PathOutputTest, LevelNodeTraceAndLists) {
  OwnedNest nest;
  TraceNestNode_t* node = AddNode(&nest.nest, MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  // A node without pass lists is a valid input and gives no record, not even M201.
  ASSERT_EQ(PathOutputLevelNodeLists(node, 5, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "");
  ASSERT_EQ(PathOutputLevelNodeTrace(0, 0, 5, 0, node, doc.get()), ERR_OK);
  node->traceLists = LevelPasses(1, 0);
  // Called by itself, the list output writes its own M201, in contrast to the level walk, where
  // the lists share the marker of the trace. The line starts at the end of the trace, (1,0,0), so
  // it follows without a link.
  ASSERT_EQ(PathOutputLevelNodeLists(node, 5, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M201 M101 G(0,0,0) G(1,0,0) M201 G(1,0,0) G(1,1,0)");
  // The nest is passed by the address of its head. A null address is an error, unlike an empty
  // node, which is passed over.
  EXPECT_EQ(PathOutputLevelRegions(0, 5, 0, nullptr, doc.get()), ERR_BAD_ARG);
}

TEST_F(PathOutputTest, NestAlternatingWritesChildrenFirstAndFlipsDirectionByLevel) {
  OwnedNest nest;
  TraceNestNode_t* outer = AddNode(&nest.nest, MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  TraceNestNode_t* hole = AddNode(&outer->children, MakeTrace({{4, 4, 0}, {6, 4, 0}}));
  TposResult_t current = Position(0, 0, 0);
  // With NONE the first trace written gets no link, although the reversed hole starts at (6,4,0),
  // well away from the current point (0,0,0).
  int32_t state = PATH_LINK_NONE;
  Vec3_t direction{};
  ASSERT_EQ(PathOutputNestAlternating(outer, 0, 1, 0, 5, &current, &state, &direction, doc.get()), ERR_OK);
  // The hole first and reversed (no link: nothing written yet), then the
  // outer trace as it runs, linked (farther than 1.5).
  EXPECT_EQ(Got(),
            "M101 G(6,4,0) G(4,4,0) M115 G(4,4,5) M100 G(0,0,5) M98 G(0,0,0) M101 G(0,0,0) G(10,0,0) G(10,10,0)");
  // Once a trace has been written the state says so, and a caller that passes it on gets links
  // from then on. The current position likewise stands at the end of the outer trace, (10,10,0).
  EXPECT_EQ(state, PATH_LINK_WRITTEN);
  // The reversed trace is turned back.
  ExpectPoints(TracePoints(hole->boundary), {{4, 4, 0}, {6, 4, 0}});
  EXPECT_EQ(current.toolPosition.y, 10);
}

TEST_F(PathOutputTest, NestAlternatingKeepsTheDirectionAndStepsShortGapsWithoutLink) {
  OwnedNest nest;
  TraceNestNode_t* outer = AddNode(&nest.nest, MakeTrace({{5, 0, 0}, {10, 0, 0}}));
  AddNode(&outer->children, MakeTrace({{0, 0, 0}, {4, 0, 0}}));
  TposResult_t current = Position(4.5, 0, 0);
  // With WRITTEN the first trace can be linked too. That none appears in front of the child is
  // thus due to its distance and not to the state, as it was in the test above.
  int32_t state = PATH_LINK_WRITTEN;
  Vec3_t direction{};
  ASSERT_EQ(PathOutputNestAlternating(outer, 1, 1, 1, 5, &current, &state, &direction, doc.get()), ERR_OK);
  // Both reversed: the child starts 0.5 away (no link) and ends 10 away
  // from the outer's start (linked); the outer runs 10 -> 5.
  EXPECT_EQ(Got(),
            "M101 G(4,0,0) G(0,0,0) M115 G(0,0,5) M100 G(10,0,5) M98 G(10,0,0) M101 G(10,0,0) G(5,0,0)");
}

}  // namespace

// ---- Property checks on generated passes -------------------------------------

namespace {

// The circle through three points: centre and radius (3D).
void Circumcircle(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, Vec3_t* centre, double* radius) {
  // This works out the expected circle independently of the output code. The points must not lie
  // on one line: the normal n is then zero and the centre is a division by zero. For (0,0,0),
  // (5,5,0), (10,0,0): n = (0,0,-50), |n|^2 = 2500, |ab|^2 = 50, |ac|^2 = 100, n x ab =
  // (250,-250,0) and ac x n = (0,500,0). That gives x = 25000/5000 = 5 and y = (-25000 +
  // 25000)/5000 = 0.
  const Vec3_t ab{b.x - a.x, b.y - a.y, b.z - a.z}, ac{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3_t n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
  const double n2 = n.x * n.x + n.y * n.y + n.z * n.z;
  const double ab2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z, ac2 = ac.x * ac.x + ac.y * ac.y + ac.z * ac.z;
  // centre = a + (|ac|^2 (n x ab) + |ab|^2 (ac x n)) / (2 |n|^2)
  const Vec3_t nab{n.y * ab.z - n.z * ab.y, n.z * ab.x - n.x * ab.z, n.x * ab.y - n.y * ab.x};
  const Vec3_t acn{ac.y * n.z - ac.z * n.y, ac.z * n.x - ac.x * n.z, ac.x * n.y - ac.y * n.x};
  *centre = {a.x + (ac2 * nab.x + ab2 * acn.x) / (2 * n2), a.y + (ac2 * nab.y + ab2 * acn.y) / (2 * n2),
             a.z + (ac2 * nab.z + ab2 * acn.z) / (2 * n2)};
  *radius = std::sqrt((a.x - centre->x) * (a.x - centre->x) + (a.y - centre->y) * (a.y - centre->y) +
                      (a.z - centre->z) * (a.z - centre->z));
}

// A gear-like pass: fine teeth of lines with a rounded (arc) tip on every
// third tooth, around a circle of the radius, at height z.
std::vector<V> GearPass(std::mt19937* rng, double cx, double cy, double z) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // This gives 8 to 47 teeth, as u stays below 1. The radius lies between 5 and 25 and the depth
  // between 0.05 and 0.55.
  const int teeth = 8 + static_cast<int>(u(*rng) * 40);
  const double r = 5 + 20 * u(*rng), depth = 0.05 + 0.5 * u(*rng);
  std::vector<V> vs;
  for (int t = 0; t < teeth; ++t) {
    // Each tooth takes the first half of its step; the line to the next tooth covers the rest.
    // With 8 teeth the first runs from 0 to 22.5 degrees and the next begins at 45.
    const double a0 = 2 * kPi * t / teeth, a1 = 2 * kPi * (t + 0.5) / teeth;
    vs.push_back({cx + r * std::cos(a0), cy + r * std::sin(a0), z});
    if (t % 3 == 0) {
      const double am = 0.5 * (a0 + a1);
      // The arc point lies at the middle angle, further out than both neighbours, so the three are
      // never on one line. It is pushed between two plain vertices, which lets the checks read i -
      // 1 and i + 1 without a bounds test. Tooth 0 has a tip, so each pass holds at least one arc.
      vs.push_back({cx + (r + depth) * std::cos(am), cy + (r + depth) * std::sin(am), z, true});
    }
    vs.push_back({cx + r * std::cos(a1), cy + r * std::sin(a1), z});
  }
  return vs;
}

}  // namespace

TEST_F(PathOutputTest, GeneratedTraceRingsPassEveryVertexInOrderWithLinksOnlyBetweenApartPasses) {
  // The seed is fixed, so a failure comes back on the next run, and the round number in
  // SCOPED_TRACE tells which passes caused it. Adding or moving a draw changes all the shapes
  // after it.
  std::mt19937 rng(62);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  size_t totalArcs = 0, totalLinks = 0, totalJoins = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
    OwnedTraceList passes;
    std::vector<std::vector<V>> shapes;
    const int count = 1 + static_cast<int>(u(rng) * 6);
    for (int i = 0; i < count; ++i) {
      // Now and then a pass that starts where the last one ended (no link).
      if (i > 0 && u(rng) < 0.3) {
        const V end = shapes.back().back();
        // The start has the XY of the last end but lies up to 1 lower. The join must still come
        // without a link, because the gap is judged in XY.
        shapes.push_back({{end.x, end.y, end.z - u(rng)}, {end.x + 3, end.y + 1, end.z}});
      } else {
        // Drawn last argument first, as the passes were first drawn.
        const double z = -5 * u(rng), y = 100 * u(rng), x = 100 * u(rng);
        // The coordinates are drawn in their own declaration because C++ leaves the order in which
        // function arguments are evaluated open; drawing them inside the call could give other
        // shapes with another compiler.
        shapes.push_back(GearPass(&rng, x, y, z));
      }
      AddPass(&passes.l, MakeTrace(shapes.back()), 101);
    }
    const double height = 20;
    ASSERT_EQ(PathOutputTraceRing(height, passes.l, doc.get()), ERR_OK);
    // Judge from the records: linear moves and circles in order.
    std::vector<Vec3_t> gotos;
    std::vector<size_t> circleAfter;  // index in gotos of the CIRCLE's start point
    std::vector<const ClsCircle_t*> circles;
    std::vector<int> kindAt;  // marker code in force per GOTO
    int marker = -1;
    for (const CLSToolOp_t* r : Records(doc.get())) {
      if (r->type == CLS_REC_MARKER) marker = r->marker;
      if (r->type == CLS_REC_CIRCLE) {
        circles.push_back(static_cast<const ClsCircle_t*>(r->payload));
        // The move written last before a circle is its start point. With three moves so far the
        // index is 2, and the check below expects the next move to be number 3.
        circleAfter.push_back(gotos.size() - 1);
      }
      if (ClsIsLinearType(r->type) != 0) {
        gotos.push_back(*ClsMovePoint(r));
        // Each move stores the marker in force when it was written, so the checks can tell link
        // moves from cutting moves by position in the list.
        kindAt.push_back(marker);
      }
    }
    // The two cursors run over the moves and the circles separately. Each expected item advances
    // one of them, and at the end both must have used up their lists.
    size_t at = 0, arc = 0;
    for (size_t s = 0; s < shapes.size(); ++s) {
      const std::vector<V>& vs = shapes[s];
      if (s > 0) {
        const V& prev = shapes[s - 1].back();
        // This repeats the link rule in the test: XY distance only, with Z left out, so that a
        // joined pass that starts lower counts as not apart.
        const bool apart = std::hypot(vs[0].x - prev.x, vs[0].y - prev.y) > 1e-6;
        if (apart) {
          // RETRACT up, TRANSFER across, ENGAGE down to the start.
          ASSERT_LT(at + 3, gotos.size());
          EXPECT_EQ(kindAt[at], CLS_MK_RETRACT);
          EXPECT_NEAR(gotos[at].z, height, 1e-12);
          EXPECT_EQ(kindAt[at + 1], CLS_MK_TRANSFER);
          EXPECT_EQ(kindAt[at + 2], CLS_MK_ENGAGE);
          at += 3;
          ++totalLinks;
        } else {
          ++totalJoins;
        }
      }
      // Every vertex but arc points, in order; an arc point's circle holds
      // the arc's three points.
      for (size_t i = 0; i < vs.size(); ++i) {
        if (vs[i].arc) {
          ASSERT_LT(arc, circles.size());
          Vec3_t c{};
          double radius = 0;
          Circumcircle({vs[i - 1].x, vs[i - 1].y, vs[i - 1].z}, {vs[i].x, vs[i].y, vs[i].z},
                       {vs[i + 1].x, vs[i + 1].y, vs[i + 1].z}, &c, &radius);
          EXPECT_NEAR(circles[arc]->centre.x, c.x, 1e-9);
          EXPECT_NEAR(circles[arc]->centre.y, c.y, 1e-9);
          EXPECT_NEAR(circles[arc]->radius, radius, 1e-9);
          EXPECT_EQ(circleAfter[arc] + 1, at) << "circle not right after its start";
          ++arc;
          // An arc point uses up a circle but no move, so the move cursor stays where it is; the
          // end of the arc is checked as the next vertex.
          continue;
        }
        ASSERT_LT(at, gotos.size());
        EXPECT_NEAR(gotos[at].x, vs[i].x, 1e-12);
        EXPECT_NEAR(gotos[at].y, vs[i].y, 1e-12);
        EXPECT_NEAR(gotos[at].z, vs[i].z, 1e-12);
        EXPECT_EQ(kindAt[at], CLS_MK_CUT);
        ++at;
      }
    }
    // Without these two checks, surplus moves or circles at the end of the document would go
    // unnoticed.
    EXPECT_EQ(at, gotos.size());
    EXPECT_EQ(arc, circles.size());
    totalArcs += arc;
  }
  // The generated passes hold arcs, links and passes that need none.
  EXPECT_GT(totalArcs, 0u);
  // The totals guard the test itself: if changed draws produced no arcs, no links or no joins, the
  // checks above would pass without having tested them.
  EXPECT_GT(totalLinks, 0u);
  EXPECT_GT(totalJoins, 0u);
}

TEST_F(PathOutputTest, GeneratedPositionArraysWriteEveryValidPositionAndLinkOnlyLongGaps) {
  std::mt19937 rng(1062);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int links = 0, crossed = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
    const double distance = 0.5 + 5 * u(rng);
    Array_t* a = nullptr;
    ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 16, 16, &a), ERR_OK);
    std::vector<TposResult_t> ps;
    double x = 0;
    const int n = 1 + static_cast<int>(u(rng) * 200);
    for (int i = 0; i < n; ++i) {
      // A step is at most 0.2 x distance, and the limit for a straight crossing is 0.1 x distance.
      // A gap of one or two invalid positions can therefore fall on either side of the limit, so
      // both branches below are reached.
      x += distance * (u(rng) < 0.1 ? 0.0 : 0.2 * u(rng));  // repeats at one XY too
      const bool valid = u(rng) > 0.15;
      // Y grows by 0.01 with the index, so neighbours differ even when x stands still, and the
      // check below can ask for one move per valid position.
      ps.push_back(Position(x, 0.01 * i, -u(rng), valid));
      ASSERT_EQ(ArrayAdd(&ps.back(), a), ERR_OK);
    }
    int32_t markerState = -1;
    ASSERT_EQ(PathOutputPositionArray(distance, 101, 9, &markerState, a, doc.get()), ERR_OK);
    // The array is no longer needed once the call returns; the checks compare the document with
    // the copy kept in ps.
    ArrayFree(a);
    // Expected: every valid position as a GOTO under 101, in order; after a
    // gap, a three-move link (to the height) exactly when the position lies
    // more than 0.1 x distance (XY) from the last point written.
    std::vector<Vec3_t> gotos;
    std::vector<int> kindAt;
    int marker = -1;
    for (const CLSToolOp_t* r : Records(doc.get())) {
      if (r->type == CLS_REC_MARKER) marker = r->marker;
      if (ClsIsLinearType(r->type) != 0) {
        gotos.push_back(*ClsMovePoint(r));
        kindAt.push_back(marker);
      }
    }
    size_t at = 0;
    // The run starts as if after a gap, but with nothing written there is no point to link from,
    // so the first valid position comes without a link wherever it lies.
    bool gap = true, any = false;
    Vec3_t last{};
    for (const TposResult_t& p : ps) {
      if ((p.flags & TPOS_F_VALID) == 0) {
        gap = true;
        continue;
      }
      const Vec3_t& t = p.toolPosition;
      // With distance 2 the limit is 0.2: a valid position 0.15 from the last one is reached
      // straight, one 0.25 away through a link. Without a gap before it there is no link at any
      // distance.
      const bool longGap = gap && any && std::hypot(t.x - last.x, t.y - last.y) > 0.1 * distance;
      if (gap && any && !longGap) ++crossed;
      if (longGap) {
        ++links;
        ASSERT_LT(at + 2, gotos.size());
        EXPECT_EQ(kindAt[at], CLS_MK_RETRACT);
        EXPECT_EQ(gotos[at].z, 9);
        EXPECT_EQ(kindAt[at + 2], CLS_MK_ENGAGE);
        // This skips the link's moves, including the engage onto the target. The position itself
        // then follows as a move of its own under 101.
        at += 3;
      }
      ASSERT_LT(at, gotos.size());
      // The comparison is exact, since the coordinates are expected to reach the record unchanged
      // and not through any calculation.
      EXPECT_EQ(gotos[at].x, t.x);
      EXPECT_EQ(gotos[at].y, t.y);
      EXPECT_EQ(gotos[at].z, t.z);
      EXPECT_EQ(kindAt[at], 101);
      ++at;
      // The last point moves on only with valid positions, so a gap is measured from the last
      // point written, however many invalid ones lie between.
      last = t;
      any = true;
      gap = false;
    }
    EXPECT_EQ(at, gotos.size());
  }
  // Both kinds of gap occur.
  EXPECT_GT(links, 0);
  EXPECT_GT(crossed, 0);
}

TEST_F(PathOutputTest, AnArcWhosePointsLieOnOneLineIsWrittenAsTheLine) {
  // An offset of a very flat arc can come out with its three points on one
  // line: no circle goes through them, the move is the straight line.
  TraceOwner t(MakeTrace({{0, 0, 0}, {5, 0, 0, true}, {10, 0, 0}, {10, 3, 0}}));
  Vec3_t current{}, direction{};
  ASSERT_EQ(PathOutputTraceMoves(t.trace, &current, &direction, doc.get()), ERR_OK);
  // The middle point stays as a move of its own, and no C appears. PathOutputTraceMoves writes
  // bare moves; there is no marker in front.
  EXPECT_EQ(Got(), "G(0,0,0) G(5,0,0) G(10,0,0) G(10,3,0)");
  EXPECT_NEAR(current.y, 3, 1e-12);
  EXPECT_NEAR(direction.y, 1, 1e-12);
  OwnedHolders holders;
  TraceListNode_t* list = nullptr;
  AddPass(&list, MakeTrace({{0, 5, 0}, {5, 5, 0, true}, {10, 5, 0}}));
  AddHolder(&holders.holders, list);
  ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
  int32_t count = 0;
  // The compensation output has to follow the same rule for such an arc, and the pass still counts
  // as written.
  ASSERT_EQ(PathOutputTraceCutcom(-1, 0, 5, holders.holders, &count, doc.get()), ERR_OK);
  EXPECT_EQ(Got(), "M101 M101 G(0,5,0) G(5,5,0) G(10,5,0)");
  EXPECT_EQ(count, 1);
}

TEST_F(PathOutputTest, ZeroLengthArcIsRefusedByTheCircleBuilderWithoutHalfWrittenArc) {
  // Three coincident arc points make no circle: the builder's code comes
  // back, the moves before it stay and no CIRCLE is written.
  TraceOwner t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 0, 0, true}, {1, 0, 0}}));
  Vec3_t current{}, direction{};
  // The code is kept in a variable because failure is the expected outcome here. The test asks
  // only that it is not ERR_OK and leaves open which code comes back.
  const ErrorKind rc = PathOutputTraceMoves(t.trace, &current, &direction, doc.get());
  EXPECT_NE(rc, ERR_OK);
  // The move to (1,0,0) belongs to the line before the arc, so it stays. Points that coincide are
  // treated differently from three separate points on one line, which are written as straight
  // moves.
  EXPECT_EQ(Got(), "G(0,0,0) G(1,0,0)");
  // The compensation output removes it first and writes the rest.
  OwnedHolders holders;
  TraceListNode_t* list = nullptr;
  AddPass(&list, MakeTrace({{0, 5, 0}, {1, 5, 0}, {1, 5, 0, true}, {1, 5, 0}}));
  AddHolder(&holders.holders, list);
  ASSERT_EQ(ClsClear(doc.get()), ERR_OK);
  int32_t count = 0;
  ASSERT_EQ(PathOutputTraceCutcom(-1, 0, 5, holders.holders, &count, doc.get()), ERR_OK);
  // The point (1,5,0) appears once: the arc of no length is gone and leaves no repeated move. The
  // pass still has its line and so counts as written, unlike a pass that vanishes altogether.
  EXPECT_EQ(Got(), "M101 M101 G(0,5,0) G(1,5,0)");
  EXPECT_EQ(count, 1);
}
