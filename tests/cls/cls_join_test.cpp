/*
 * Checks joining one tool path to another, mirroring a path, lifting stretches of it between
 * crossing events, and corner feeds. The fixture holds two documents and a ring of crossings: the
 * source is appended to the target with link moves between them, while the ring's events point at
 * records of the edited document, so that ring and document belong together. Results are compared
 * as ClsDescribe text, or by record and point where the text would not tell enough.
 */
#include "cls/ClsJoin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cls/ClsBoundary.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

class ClsJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    ASSERT_EQ(ClsCreate(&other_), 0);
    // The element size must be that of ClsCrossing_t, since EventRecords and the tests cast what
    // the ring returns to that type.
    ASSERT_EQ(RingCreate(static_cast<int>(sizeof(ClsCrossing_t)), &ring_), 0);
  }
  void TearDown() override {
    ClsDestroy(&doc_);
    ClsDestroy(&other_);
    RingDestroy(&ring_);
  }
  static void Goto(ClsDocument_t* doc, double x, double y, double z) {
    const Vec3_t p = P(x, y, z);
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), 0);
  }
  static void Command(ClsDocument_t* doc, const char16_t* major) {
    ASSERT_EQ(ClsAddCommand(major, u"", doc), 0);
  }
  // Builds the list afresh on each call, so after an insertion the same index can name another
  // record. at() throws on a bad index instead of reading past the end.
  CLSToolOp_t* At(ClsDocument_t* doc, size_t i) { return Records(doc).at(i); }
  // Puts the crossing at the record's own point, so the record must be a move. A crossing
  // elsewhere is added with ClsCrossingAdd directly.
  void Event(CLSToolOp_t* r) { ASSERT_EQ(ClsCrossingAdd(r, ClsMovePoint(r), ring_), 0); }
  std::vector<CLSToolOp_t*> EventRecords() {
    std::vector<CLSToolOp_t*> out;
    for (int i = 0; i < RingCount(ring_); ++i) out.push_back(static_cast<ClsCrossing_t*>(RingDataAt(ring_, i))->record);
    return out;
  }
  ClsDocument_t* doc_ = nullptr;    // the target or the edited document
  ClsDocument_t* other_ = nullptr;  // the source
  Ring_t* ring_ = nullptr;
};

TEST_F(ClsJoin, AppendIntoAnEmptyTargetAddsMarkersAndMovesWithoutALink) {
  Command(other_, u"MOTION");
  Goto(other_, 1, 0, 0);
  Goto(other_, 2, 0, 0);
  Command(other_, u"END");
  const int32_t marker = CLS_MK_ZLEVEL;
  ASSERT_EQ(ClsAppendLinked(&marker, other_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "M201 M101 G(1,0,0) G(2,0,0)");
  // Without a marker address only the CUT marker comes first.
  ClsClear(doc_);
  ASSERT_EQ(ClsAppendLinked(nullptr, other_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "M101 G(1,0,0) G(2,0,0)");
}

TEST_F(ClsJoin, AppendLinksFromTheTargetsLastMoveAtTheHigherZ) {
  Goto(doc_, 0, 0, 5);
  Command(doc_, u"PPRINT");
  Goto(other_, 10, 0, 2);
  Goto(other_, 20, 0, 2);
  ASSERT_EQ(ClsAppendLinked(nullptr, other_, doc_), 0);
  // The link starts from the last move, found ahead of the trailing command. It crosses at Z 5,
  // the higher of 5 and 2, and comes down to Z 2; the source's first point then appears again
  // after the CUT marker.
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,5) CMD M115 G(0,0,5) M100 G(10,0,5) M98 G(10,0,2) M101 G(10,0,2) G(20,0,2)");
}

TEST_F(ClsJoin, AppendWithinTheLinkToleranceAddsNoLinkRecords) {
  // The ends are 5e-7 apart in Y but 7 apart in Z, so the height difference plays no part in
  // whether a link is needed.
  Goto(doc_, 10, 5e-7, 9);
  Goto(other_, 10, 0, 2);
  ASSERT_EQ(ClsAppendLinked(nullptr, other_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(10,5e-07,9) M101 G(10,0,2)");
}

TEST_F(ClsJoin, AppendLeavesTheSourceAsItWas) {
  Command(other_, u"MOTION");
  Goto(other_, 1, 1, 1);
  Command(other_, u"MIDDLE");
  Goto(other_, 2, 2, 2);
  Command(other_, u"END");
  const std::string before = ClsDescribe(other_);
  const std::vector<CLSToolOp_t*> records = Records(other_);
  ASSERT_EQ(ClsAppendLinked(nullptr, other_, doc_), 0);
  EXPECT_EQ(ClsDescribe(other_), before);
  EXPECT_EQ(Records(other_), records);
  // Only the stretch from the first to the last move is copied.
  EXPECT_EQ(ClsDescribe(doc_), "M101 G(1,1,1) CMD G(2,2,2)");
}

TEST_F(ClsJoin, AppendFromASourceWithoutMovesFailsAndAddsNothing) {
  Goto(doc_, 0, 0, 0);
  Command(other_, u"PPRINT");
  EXPECT_EQ(ClsAppendLinked(nullptr, other_, doc_), ERR_BAD_ARG);
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,0)");
  EXPECT_EQ(ClsAppendLinked(nullptr, nullptr, doc_), 0);
  EXPECT_EQ(ClsAppendLinked(nullptr, other_, nullptr), ERR_BAD_ARG);
}

TEST_F(ClsJoin, AppendReusesTheTargetsPool) {
  Goto(doc_, 0, 0, 0);
  Goto(doc_, 1, 0, 0);
  ClsClear(doc_);
  ASSERT_EQ(Pool(doc_).size(), 2u);
  Goto(other_, 3, 0, 0);
  ASSERT_EQ(ClsAppendLinked(nullptr, other_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "M101 G(3,0,0)");
  // The append takes two records, the marker and the GOTO, so an empty pool means that both came
  // from it.
  EXPECT_EQ(Pool(doc_).size(), 0u);
}

TEST_F(ClsJoin, MultiAxisStartDefersTheLinkToTheFirstGoto) {
  Goto(doc_, 0, 0, 5);
  const Vec3_t p = P(10, 0, 2), a = P(0, 0, 1);
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &a, &p, &a, 0, 0, 0, 0, other_), 0);
  Command(other_, u"PPRINT");
  Goto(other_, 20, 0, 2);
  const int32_t marker = CLS_MK_ZLEVEL;
  ASSERT_EQ(ClsAppendLinked(&marker, other_, doc_), 0);
  // The multi-axis move goes in behind the marker without a link. The link waits for the GOTO to
  // (20,0,2) and still starts from (0,0,5), the target's last move before the append. The marker
  // is set a second time after the multi-axis move.
  EXPECT_EQ(ClsDescribe(doc_),
            "G(0,0,5) M201 G(10,0,2) M201 CMD M115 G(0,0,5) M100 G(20,0,5) M98 G(20,0,2) M101 G(20,0,2)");
}

TEST_F(ClsJoin, AppendLinkedAxisUsesTheRotaryLinkForAToolAxisStart) {
  const Vec3_t a = P(1, 0, 0);
  const Vec3_t p1 = P(0, 0, 10), p2 = P(5, 10, 0);
  ASSERT_EQ(ClsAddGotoAxis(&p1, &a, doc_), 0);
  const Vec3_t up = P(0, 1, 0);
  ASSERT_EQ(ClsAddGotoAxis(&p2, &up, other_), 0);
  const Vec3_t origin = P(0, 0, 0), xAxis = P(1, 0, 0);
  ASSERT_EQ(ClsAppendLinkedAxis(nullptr, &origin, &xAxis, 30, other_, doc_), 0);
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  ASSERT_GT(recs.size(), 4u);
  // Out radially from the last move to the clearance radius, not up in Z.
  EXPECT_EQ(recs[1]->type, CLS_REC_MARKER);
  EXPECT_EQ(recs[1]->marker, CLS_MK_RETRACT);
  ASSERT_EQ(recs[2]->type, CLS_REC_GOTO_AXIS);
  EXPECT_NEAR(ClsMovePoint(recs[2])->z, 30, 1e-12);
  EXPECT_NEAR(ClsMovePoint(recs[2])->y, 0, 1e-12);
  EXPECT_EQ(recs[recs.size() - 2]->marker, CLS_MK_CUT);
  EXPECT_EQ(recs.back()->type, CLS_REC_GOTO_AXIS);
  // A plain GOTO start keeps the transfer link.
  ClsClear(doc_);
  Goto(doc_, 0, 0, 5);
  ClsClear(other_);
  Goto(other_, 10, 0, 2);
  ASSERT_EQ(ClsAppendLinkedAxis(nullptr, &origin, &xAxis, 30, other_, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,5) M115 G(0,0,5) M100 G(10,0,5) M98 G(10,0,2) M101 G(10,0,2)");
}

TEST_F(ClsJoin, MirrorInXNegatesArcAxesAndNestedCycles) {
  doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  Goto(doc_, 12, 3, 4);
  const Vec3_t c = P(14, 3, 4), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 2, doc_, nullptr), 0);
  Goto(doc_, 16, 3, 4);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 10, 2, 0, 0, 0, doc_), 0);
  ClsCycle_t* cycle = static_cast<ClsCycle_t*>(ClsPrev(doc_->records)->payload);
  ASSERT_EQ(ClsCreate(&cycle->nested), 0);
  Goto(cycle->nested, 13, 0, 0);
  const Vec3_t o = P(10, 0, 0);
  ASSERT_EQ(ClsMirror(doc_, CLS_MIRROR_X, &o), 0);
  // Mirrored about X 10, x becomes 20 - x: 12 gives 8, 16 gives 4, the centre 14 gives 6 and the
  // nested 13 gives 7. The arc's axis turns over because a reflection reverses the sense of
  // rotation; with the old axis the arc would run the other way round.
  EXPECT_EQ(ClsDescribe(doc_), "G(8,3,4) C G(4,3,4) CY");
  const ClsCircle_t* circle = static_cast<ClsCircle_t*>(At(doc_, 1)->payload);
  EXPECT_EQ(circle->centre.x, 6);
  EXPECT_EQ(circle->axis.z, -1);
  EXPECT_EQ(ClsDescribe(cycle->nested), "G(7,0,0)");
  EXPECT_EQ(ClsMirror(doc_, 3, &o), ERR_BAD_ARG);
}

TEST_F(ClsJoin, MirrorKindsPickTheCoordinate) {
  Goto(doc_, 1, 2, 3);
  const Vec3_t o = P(10, 20, 30);
  // Z becomes 2 * 30 - 3 = 57. The second mirror works on that result and changes Y alone, to 2 *
  // 20 - 2 = 38.
  ASSERT_EQ(ClsMirror(doc_, CLS_MIRROR_Z, &o), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,2,57)");
  ASSERT_EQ(ClsMirror(doc_, CLS_MIRROR_Y, &o), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,38,57)");
}

TEST_F(ClsJoin, MirrorWorksInWorldCoordinates) {
  // Local X runs along world Y.
  doc_->axes = Mat3_t{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  Goto(doc_, 0, 5, 0);  // world (-5, 0, 0)
  const Vec3_t o = P(10, 0, 0);
  ASSERT_EQ(ClsMirror(doc_, CLS_MIRROR_X, &o), 0);
  // World X -5 becomes 20 + 5 = 25. Local Y runs along world -X, so back in the frame the point
  // has local Y -25, and local X stays 0.
  const Vec3_t* p = ClsMovePoint(doc_->records);
  EXPECT_NEAR(p->x, 0, 1e-12);
  EXPECT_NEAR(p->y, -25, 1e-12);
  EXPECT_NEAR(p->z, 0, 1e-12);
}

TEST_F(ClsJoin, AppendMirrorPutsTheMirroredMotionBeforeTheTrailer) {
  Command(doc_, u"MOTION");
  Goto(doc_, 12, 0, 0);
  Goto(doc_, 14, 0, 0);
  Command(doc_, u"END");
  const Vec3_t o = P(10, 0, 0);
  ASSERT_EQ(ClsAppendMirror(doc_, CLS_MIRROR_X, &o), 0);
  // The mirrored moves keep the order of the originals, 12 to 8 and then 14 to 6, and go in ahead
  // of the END command.
  EXPECT_EQ(ClsDescribe(doc_), "CMD G(12,0,0) G(14,0,0) CMD G(8,0,0) G(6,0,0) CMD");
  ClsClear(other_);
  Command(other_, u"PPRINT");
  EXPECT_EQ(ClsAppendMirror(other_, CLS_MIRROR_X, &o), ERR_BAD_ARG);
  EXPECT_EQ(ClsDescribe(other_), "CMD");
}

TEST_F(ClsJoin, AppendMirrorMapsThroughTheFrameOnce) {
  doc_->origin = P(100, 0, 0);
  doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  Goto(doc_, 2, 0, 0);  // world x 102
  const Vec3_t o = P(110, 0, 0);
  ASSERT_EQ(ClsAppendMirror(doc_, CLS_MIRROR_X, &o), 0);
  // Local 2 is world 102, mirrored to 220 - 102 = 118, which is local 18. Adding the origin twice
  // or leaving it out would show as a shifted result.
  EXPECT_EQ(ClsDescribe(doc_), "G(2,0,0) G(18,0,0)");  // world 118
}

TEST_F(ClsJoin, ToggleEndsTwiceGivesBackTheRing) {
  Goto(doc_, 0, 0, 0);
  Goto(doc_, 5, 0, 0);
  Goto(doc_, 10, 0, 0);
  const Vec3_t mid = P(2, 0, 0);
  ASSERT_EQ(ClsCrossingAdd(At(doc_, 0), &mid, ring_), 0);
  ASSERT_EQ(ClsCrossingToggleEnds(doc_, ring_), 0);
  // The path's first and last points had no event of their own, so toggling adds both. Two entries
  // now share record 0, and the point tells them apart: X 0 for the new one, X 2 for the old.
  EXPECT_EQ(EventRecords(), (std::vector<CLSToolOp_t*>{At(doc_, 0), At(doc_, 0), At(doc_, 2)}));
  EXPECT_EQ(static_cast<ClsCrossing_t*>(RingDataAt(ring_, 0))->point.x, 0);
  ASSERT_EQ(ClsCrossingToggleEnds(doc_, ring_), 0);
  ASSERT_EQ(RingCount(ring_), 1);
  EXPECT_EQ(static_cast<ClsCrossing_t*>(RingDataAt(ring_, 0))->point.x, 2);
}

TEST_F(ClsJoin, ToggleEndsNeedsEvents) {
  EXPECT_EQ(ClsCrossingToggleEnds(doc_, ring_), ERR_EMPTY);
  EXPECT_EQ(ClsCrossingToggleEnds(nullptr, ring_), ERR_EMPTY);
  EXPECT_EQ(ClsCrossingToggleEnds(doc_, nullptr), ERR_EMPTY);
  Command(doc_, u"PPRINT");
  const Vec3_t p = P(1, 2, 3);
  // One event is enough to get past the empty check, but a path without moves has no ends to
  // toggle, so the ring stays as it is.
  ASSERT_EQ(ClsCrossingAdd(doc_->records, &p, ring_), 0);
  EXPECT_EQ(ClsCrossingToggleEnds(doc_, ring_), 0);
  EXPECT_EQ(RingCount(ring_), 1);
}

TEST_F(ClsJoin, NextPairWalksThePairsInOrder) {
  for (int i = 0; i < 5; ++i) Goto(doc_, i, 0, 0);
  for (CLSToolOp_t* r : Records(doc_)) Event(r);
  int32_t index = 0;
  Vec3_t a{}, b{};
  CLSToolOp_t* ra = nullptr;
  CLSToolOp_t* rb = nullptr;
  // With 0 as the second argument no pair is handed out, although five events are waiting.
  EXPECT_EQ(ClsCrossingNextPair(ring_, 0, &a, &b, &ra, &rb, &index), 0);
  ASSERT_EQ(ClsCrossingNextPair(ring_, 1, &a, &b, &ra, &rb, &index), 1);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(b.x, 1);
  EXPECT_EQ(ra, At(doc_, 0));
  EXPECT_EQ(rb, At(doc_, 1));
  ASSERT_EQ(ClsCrossingNextPair(ring_, 1, &a, &b, &ra, &rb, &index), 1);
  EXPECT_EQ(a.x, 2);
  EXPECT_EQ(index, 4);
  // The fifth event has no partner.
  EXPECT_EQ(ClsCrossingNextPair(ring_, 1, &a, &b, &ra, &rb, &index), 0);
  index = 1;  // the first pair starting at index 1 or later is (2, 3)
  ASSERT_EQ(ClsCrossingNextPair(ring_, 1, &a, &b, nullptr, nullptr, &index), 1);
  EXPECT_EQ(a.x, 2);
  EXPECT_EQ(ClsCrossingNextPair(nullptr, 1, &a, &b, nullptr, nullptr, &index), 0);
}

TEST_F(ClsJoin, LiftAPairInsideThePathAddsTwoBoundaryCopies) {
  for (int i = 0; i < 6; ++i) Goto(doc_, i, 0, 0);
  // The flag is set on each record beforehand, so the checks below can tell a record that was
  // cleared from one that never had it.
  for (CLSToolOp_t* r : Records(doc_)) r->flags = CLS_FLAG_LIFTED;
  Event(At(doc_, 1));
  Event(At(doc_, 3));
  CLSToolOp_t* start = At(doc_, 1);
  int32_t changed = 0;
  ASSERT_EQ(ClsLiftCrossingPairs(0, ring_, doc_, 5, 0, &changed), 0);
  EXPECT_EQ(changed, 1);
  // Lifting the stretch from 1 to 3 needs both boundary points at both heights. The path then goes
  // straight up at X 1 and straight down at X 3, instead of slanting up from X 0 and down to X 4.
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,0) G(1,0,0) G(1,0,5) G(2,0,5) G(3,0,5) G(3,0,0) G(4,0,0) G(5,0,0)");
  EXPECT_EQ(start->flags & CLS_FLAG_LIFTED, 0);
  EXPECT_EQ(At(doc_, 2)->flags & CLS_FLAG_LIFTED, CLS_FLAG_LIFTED);
  EXPECT_EQ(At(doc_, 5)->flags & CLS_FLAG_LIFTED, 0);
}

TEST_F(ClsJoin, LiftFromTheFirstToTheLastMoveNeedsNoCopies) {
  for (int i = 0; i < 3; ++i) Goto(doc_, i, 0, 1);
  Event(At(doc_, 0));
  Event(At(doc_, 2));
  Event(At(doc_, 0));  // after the pair that ends at the last move: not read
  Event(At(doc_, 1));
  int32_t changed = 0;
  ASSERT_EQ(ClsLiftCrossingPairs(1, ring_, doc_, 0, 7, &changed), 0);
  EXPECT_EQ(changed, 1);
  // With 1 as the first argument the height 7 is taken as it stands: moves at Z 1 end at 7, not 8.
  // The stretch spans the whole path, so no point is needed at the old height.
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,7) G(1,0,7) G(2,0,7)");
}

TEST_F(ClsJoin, LiftPassesOverPairsThatBoundNoStretch) {
  for (int i = 0; i < 4; ++i) Goto(doc_, i, 0, 0);
  Event(At(doc_, 2));
  Event(At(doc_, 1));  // ends before it starts
  Event(At(doc_, 1));
  Event(At(doc_, 1));  // one record
  // Starts at 1, so a 0 afterwards must have been written by the call.
  int32_t changed = 1;
  ASSERT_EQ(ClsLiftCrossingPairs(0, ring_, doc_, 5, 0, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(0,0,0) G(1,0,0) G(2,0,0) G(3,0,0)");
}

class ClsJoinCornerFeeds : public ClsJoin {
 protected:
  void Level(double z) {
    ASSERT_EQ(ClsAddMarker(CLS_MK_ZLEVEL, doc_), 0);
    ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
    Goto(doc_, 0, 0, z);
    Goto(doc_, 5, 0, z);
    Goto(doc_, 5, 5, z);
  }
  static ClsCornerFeedParams_t Params() {
    ClsCornerFeedParams_t p{};
    p.enabled = 1;
    p.angleLimit = 100;
    p.window = 0.1;
    p.maxWindow = 1.0;
    p.before = 0.5;
    p.after = 0.5;
    p.minGap = 2.0;
    p.factor = 0.4;
    return p;
  }
  int FeedChanges() {
    int n = 0;
    for (CLSToolOp_t* r : Records(doc_)) n += r->type == CLS_REC_FEED_CHANGE ? 1 : 0;
    return n;
  }
};

TEST_F(ClsJoinCornerFeeds, EveryLevelGetsItsCornerFeedsAndTheRunSucceeds) {
  Level(0);
  Level(-1);
  const ClsCornerFeedParams_t params = Params();
  ASSERT_EQ(ClsApplyCornerFeeds(doc_, &params), 0);
  // Each corner gets two feed changes, so two levels with one corner each give 2 * 2 = 4.
  EXPECT_EQ(FeedChanges(), 4);
  const std::string once = ClsDescribe(doc_);
  // Applying again first takes the earlier splits out.
  ASSERT_EQ(ClsApplyCornerFeeds(doc_, &params), 0);
  EXPECT_EQ(ClsDescribe(doc_), once);
}

TEST_F(ClsJoinCornerFeeds, DisabledParametersOnlyTakeTheSplitsOut) {
  Level(0);
  const std::string plain = ClsDescribe(doc_);
  ClsCornerFeedParams_t params = Params();
  ASSERT_EQ(ClsApplyCornerFeeds(doc_, &params), 0);
  ASSERT_EQ(FeedChanges(), 2);
  params.enabled = 0;
  ASSERT_EQ(ClsApplyCornerFeeds(doc_, &params), 0);
  // Equal text means that the points put in by the splits are gone as well, not just the feed
  // changes.
  EXPECT_EQ(ClsDescribe(doc_), plain);
  EXPECT_EQ(ClsApplyCornerFeeds(nullptr, &params), ERR_BAD_ARG);
  EXPECT_EQ(ClsApplyCornerFeeds(doc_, nullptr), ERR_BAD_ARG);
}

}  // namespace
