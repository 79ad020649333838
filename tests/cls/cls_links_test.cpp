/*
 * Builds small documents record by record and checks the scans that read them back: links between
 * cutting passes, the move kind ahead of a record, paired entries, traces split by move kind, and
 * a frame baked into the points. The link scans keep their place in a cursor and the pair scan in
 * an index, so a search starts from null or 0 and each call goes on from the last. Expected
 * records are picked by their place in Records(), which counts markers as well as points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/array.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "tests/support/cls_describe.h"
#include "trace/trace.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

class ClsLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    // Identity axes keep rotation out of the expected values; the bake test sets axes of its own.
    doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  }
  void TearDown() override { ClsDestroy(&doc_); }
  void Goto(double x, double y, double z) {
    const Vec3_t p = P(x, y, z);
    // A failed ASSERT leaves only this helper, not the test that called it: the failure is
    // recorded and the test runs on.
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
  }
  void Marker(int32_t code) { ASSERT_EQ(ClsAddMarker(code, doc_), 0); }
  ClsDocument_t* doc_ = nullptr;
};

TEST_F(ClsLinks, TransitionsWithTheirEndsAndDirections) {
  Marker(CLS_MK_CUT);
  Goto(0, 0, 0);
  Goto(1, 0, 0);
  Marker(CLS_MK_CUT_TRANSITION);
  Goto(1, 1, 0);
  Marker(CLS_MK_CUT);
  Goto(1, 2, 0);
  // The repeated point gives no direction from its neighbour. The end direction is therefore taken
  // from (1, 2, 0) to (3, 2, 0), a step of 2 brought to unit length, hence the expected 1.
  Goto(1, 2, 0);
  Goto(3, 2, 0);
  ClsLinkEnds_t ends{};
  CLSToolOp_t* cursor = nullptr;
  CLSToolOp_t* a = nullptr;
  CLSToolOp_t* b = nullptr;
  ASSERT_EQ(ClsNextTransition(doc_, &ends, &cursor, &a, &b), 1);
  EXPECT_EQ(a->marker, CLS_MK_CUT_TRANSITION);
  EXPECT_EQ(b->marker, CLS_MK_CUT);
  EXPECT_EQ(ends.start.x, 1);
  EXPECT_EQ(ends.startDirection.x, 1);
  EXPECT_EQ(ends.end.y, 2);
  EXPECT_EQ(ends.endDirection.x, 1);  // the coincident point is passed over
  EXPECT_EQ(ClsNextTransition(doc_, &ends, &cursor, &a, &b), 0);
}

TEST_F(ClsLinks, RetractEngageLinks) {
  Goto(0, 0, 0);
  Marker(CLS_MK_RETRACT);
  Goto(0, 0, 5);
  Marker(CLS_MK_TRANSFER);
  Goto(4, 0, 5);
  Marker(CLS_MK_ENGAGE);
  Goto(4, 0, 0);
  Marker(CLS_MK_CUT);
  Goto(5, 0, 0);
  // A retract dropped by a cut before any engage.
  Marker(CLS_MK_RETRACT);
  Goto(5, 0, 5);
  Marker(CLS_MK_CUT);
  Goto(6, 0, 5);
  ClsLinkEnds_t ends{};
  CLSToolOp_t* cursor = nullptr;
  CLSToolOp_t* first = nullptr;
  CLSToolOp_t* second = nullptr;
  // The link ends at (4, 0, 0), the point between ENGAGE and CUT, and its end direction looks past
  // the CUT marker to (5, 0, 0).
  ASSERT_EQ(ClsNextRetractEngage(doc_, &ends, &cursor, &first, &second), 1);
  EXPECT_EQ(first, Records(doc_)[1]);
  EXPECT_EQ(ends.start.x, 0);
  EXPECT_EQ(ends.end.x, 4);
  EXPECT_EQ(ends.end.z, 0);
  EXPECT_EQ(ends.endDirection.x, 1);
  // Record 6 is the point after ENGAGE, whereas first is the RETRACT marker itself.
  EXPECT_EQ(second, Records(doc_)[6]);
  EXPECT_EQ(cursor->marker, CLS_MK_CUT);
  EXPECT_EQ(ClsNextRetractEngage(doc_, &ends, &cursor, &first, &second), 0);
}

// The marker sequences between two passes and whether they make a link:
// TRANSFER markers may stand between RETRACT and ENGAGE, nothing else may.
TEST_F(ClsLinks, RetractEngageScanTable) {
  struct Row {
    const char* name;
    std::vector<int32_t> markers;
    int found;
  } rows[] = {
      {"no retract", {CLS_MK_CUT, CLS_MK_ENGAGE, CLS_MK_CUT}, 0},
      {"transfers inside", {CLS_MK_RETRACT, CLS_MK_TRANSFER, CLS_MK_TRANSFER, CLS_MK_ENGAGE, CLS_MK_CUT}, 1},
      {"cut cancels", {CLS_MK_RETRACT, CLS_MK_CUT, CLS_MK_ENGAGE, CLS_MK_CUT}, 0},
      {"second retract cancels", {CLS_MK_RETRACT, CLS_MK_RETRACT, CLS_MK_ENGAGE, CLS_MK_CUT}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs an empty document. The former one is destroyed before doc_ is replaced, and
    // TearDown frees the last.
    ClsDestroy(&doc_);
    ASSERT_EQ(ClsCreate(&doc_), 0);
    double x = 0;
    Goto(x, 0, 0);
    for (int32_t m : row.markers) {
      Marker(m);
      // Moving x on keeps neighbouring points apart, so the result depends on the marker sequence
      // alone.
      x += 1;
      Goto(x, 0, 0);
    }
    ClsLinkEnds_t ends{};
    CLSToolOp_t* cursor = nullptr;
    CLSToolOp_t* first = nullptr;
    CLSToolOp_t* second = nullptr;
    EXPECT_EQ(ClsNextRetractEngage(doc_, &ends, &cursor, &first, &second), row.found);
  }
}

TEST_F(ClsLinks, MoveKindAfterARecord) {
  Goto(0, 0, 0);
  Marker(CLS_MK_CUT_TRANSITION + 1000);  // no move kind
  Goto(1, 0, 0);
  Marker(CLS_MK_RETRACT);
  Goto(1, 0, 5);
  const std::vector<CLSToolOp_t*> r = Records(doc_);
  // The search passes over the marker without a move kind at record 1 and takes the RETRACT at
  // record 3.
  EXPECT_EQ(ClsMoveKindAfter(doc_, r[0]), CLS_MOVE_RETRACT);
  EXPECT_EQ(ClsMoveKindAfter(doc_, r[3]), CLS_MOVE_RETRACT);  // at the record itself
  EXPECT_EQ(ClsMoveKindAfter(doc_, r[4]), -1);                // nothing after, no wrap
  EXPECT_EQ(ClsMoveKindAfter(nullptr, r[0]), -1);
}

TEST_F(ClsLinks, PairsTakenTwoAtATime) {
  Goto(0, 0, 0);
  Goto(1, 0, 0);
  Goto(2, 0, 0);
  const std::vector<CLSToolOp_t*> r = Records(doc_);
  Array_t* list = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(ClsPairEntry_t), 4, 4, &list), 0);
  const ClsPairEntry_t entries[] = {{r[0], P(0, 0, 0)}, {r[1], P(1, 0, 0)}, {nullptr, P(9, 9, 9)},
                                    {r[2], P(2, 0, 0)}, {r[2], P(2, 0, 0)}};
  for (const ClsPairEntry_t& e : entries) ASSERT_EQ(ArrayAdd(&e, list), 0);
  // Entries are taken as (0, 1) and (2, 3). With nonNull set, the second pair is passed over whole
  // because its first record is null; going on by one entry instead would join 3 and 4 and count
  // another pair.
  for (int32_t nonNull : {0, 1}) {
    SCOPED_TRACE(nonNull);
    int32_t index = 0, pairs = 0;
    Vec3_t a{}, b{};
    CLSToolOp_t* ra = nullptr;
    CLSToolOp_t* rb = nullptr;
    while (ClsNextPair(list, nonNull, &a, &b, &ra, &rb, &index) == 1) {
      ++pairs;
      if (pairs == 1) {
        EXPECT_EQ(ra, r[0]);
        EXPECT_EQ(rb, r[1]);
        EXPECT_EQ(b.x, 1.0);
      } else {
        EXPECT_EQ(ra, nullptr);
        EXPECT_EQ(b.x, 2.0);
      }
    }
    // The fifth entry has no partner.
    EXPECT_EQ(pairs, nonNull != 0 ? 1 : 2);
    EXPECT_EQ(index, 4);
  }
  ArrayFree(list);
}

TEST_F(ClsLinks, MotionToTracesSplitsByMoveKind) {
  doc_->origin = P(0, 0, 10);
  Marker(CLS_MK_CUT);
  Goto(0, 0, 0);
  Goto(2, 0, 0);
  const Vec3_t c = P(0, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 2, doc_, nullptr), 0);
  // The circle record makes the way from (2, 0, 0) to here an arc, which stays in the CUT trace
  // and starts none of its own.
  Goto(0, 2, 0);
  Marker(CLS_MK_RETRACT);
  Goto(0, 2, 5);
  TraceListNode_t* traces = nullptr;
  Array_t* kinds = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(int32_t), 4, 4, &kinds), 0);
  ASSERT_EQ(ClsMotionToTraces(doc_, &traces, kinds), 0);
  ASSERT_NE(traces, nullptr);
  // The trace list is a ring: a single trace would also pass the next check, so this one rules it
  // out.
  EXPECT_EQ(TraceListNext(traces) != traces, true);
  EXPECT_EQ(TraceListNext(TraceListNext(traces)), traces);  // two traces
  ASSERT_EQ(ArrayCount(kinds), 2);
  EXPECT_EQ(*static_cast<int32_t*>(ArrayAt(kinds, 0)), CLS_MOVE_CUT);
  EXPECT_EQ(*static_cast<int32_t*>(ArrayAt(kinds, 1)), CLS_MOVE_RETRACT);
  TraceFreeList(&traces);
  ArrayFree(kinds);
}

TEST_F(ClsLinks, BakeFrameShiftedKeepsTheToolTipOnTheFrameAxis) {
  Goto(1, 0, 0);
  doc_->origin = P(0, 0, 10);
  doc_->axes = Mat3_t{{1, 0, 0, 0, 0, 1, 0, -1, 0}};  // Z along -Y
  ASSERT_EQ(ClsBakeFrameShifted(2, doc_), 0);
  // (1, 0, -2) mapped out: (1, 2, 10), then 2 along the former Z (0, -1, 0).
  EXPECT_EQ(ClsDescribe(doc_), "G(1,0,10)");
  // The old frame must not be applied a second time: it would carry (1, 0, 10) to (1, -10, 10).
  ASSERT_EQ(ClsBakeFrameShifted(1e-7, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,0,10)");
}

}  // namespace
