/*
 * Tests of the queries that walk a document of tool-path records: moves and markers, coolant and
 * motion start, stamps, rotary direction, arc measures, Z levels and translation. Most cases
 * append records through the fixture, keep a pointer with Last() right after an append, and
 * compare it with what a query returns. The order of the appends is part of the expectation, since
 * results are named by position in the record ring. The arc tests need no document and work on a
 * bare circle and two points.
 */
#include "cls/ClsQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/mopid.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_document_fixture.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }
const Vec3_t kZ{0, 0, 1};

class ClsQuery : public ClsDocumentTest {
 protected:
  // A fatal assertion in a helper leaves the helper, not the calling test, so after a failed
  // append the test body still runs on.
  void Command(const char16_t* major, const char16_t* minor) { ASSERT_EQ(ClsAddCommand(major, minor, doc_), 0); }
};

TEST_F(ClsQuery, MovesAroundARecord) {
  EXPECT_EQ(ClsFirstMove(doc_), nullptr);
  EXPECT_EQ(ClsLastMove(nullptr), nullptr);
  // The markers at both ends and the command in the middle make the first and last moves differ
  // from the first and last records.
  Marker(CLS_MK_CUT);
  Goto(1, 0, 0);
  CLSToolOp_t* a = Last();
  Command(u"COOLANT", u"FLOOD");
  CLSToolOp_t* cmd = Last();
  Goto(2, 0, 0);
  CLSToolOp_t* b = Last();
  Marker(CLS_MK_RETRACT);
  EXPECT_EQ(ClsFirstMove(doc_), a);
  EXPECT_EQ(ClsLastMove(doc_), b);
  EXPECT_EQ(ClsNextMove(doc_, cmd), b);
  EXPECT_EQ(ClsNextMove(doc_, b), nullptr);  // not past the end
  // From b the walk passes the RETRACT marker, wraps to the CUT marker at the head and stops at a.
  // With the document given, as in the check before, the same walk ends at the tail.
  EXPECT_EQ(ClsNextMove(nullptr, b), a);     // round the ring without a document
  EXPECT_EQ(ClsPrevMove(doc_, cmd), a);
  EXPECT_EQ(ClsPrevMove(doc_, a), nullptr);
  // The head is the CUT marker. A backward search that wrapped would wrongly return b from the
  // tail.
  EXPECT_EQ(ClsPrevMove(doc_, doc_->records), nullptr);
  EXPECT_EQ(ClsCountMoves(doc_), 2);
  EXPECT_EQ(ClsCountMoves(nullptr), 0);
  EXPECT_EQ(ClsLastMarkerCode(doc_), CLS_MK_RETRACT);
  EXPECT_EQ(ClsLastMoveKind(doc_), CLS_MOVE_RETRACT);
  EXPECT_EQ(ClsLastRecordOfType(CLS_REC_COMMAND, doc_), cmd);
  EXPECT_EQ(ClsLastFeedRecord(doc_), nullptr);
  EXPECT_EQ(ClsContainsRecord(doc_, cmd), 1);
  EXPECT_EQ(ClsContainsRecord(doc_, nullptr), 0);
}

TEST_F(ClsQuery, LastMoveKindSkipsMarkersWithoutAKind) {
  Marker(CLS_MK_CUT);
  // This is the newest marker but it stands for no move kind, so the kind query has to go further
  // back, to CUT.
  Marker(CLS_MK_ZLEVEL);
  EXPECT_EQ(ClsLastMarkerCode(doc_), CLS_MK_ZLEVEL);
  EXPECT_EQ(ClsLastMoveKind(doc_), CLS_MOVE_CUT);
}

TEST_F(ClsQuery, MotionStartIsTheExactCommand) {
  // The near miss comes first, so a prefix comparison would return this record instead of the
  // exact START.
  Command(u"MOTION", u"STARTS");
  Command(u"MOTION", u"START");
  CLSToolOp_t* start = Last();
  EXPECT_EQ(ClsFindMotionStart(doc_), start);
  EXPECT_EQ(ClsFindBeforeMotionStart(doc_), doc_->records);
  ClsDocument_t* other = nullptr;
  ASSERT_EQ(ClsCreate(&other), 0);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", other), 0);
  // In a ring the predecessor of a sole record is the record itself, so the query has to recognise
  // the head and return null.
  EXPECT_EQ(ClsFindBeforeMotionStart(other), nullptr);  // the first record
  ClsDestroy(&other);
}

TEST_F(ClsQuery, CoolantModeOfTheNearestCommandBefore) {
  EXPECT_EQ(ClsCoolantMode(nullptr, nullptr), 0);
  Command(u"COOLANT", u"MIST");
  // Walking back from g, OFF has no mode, this keyword does not match, and MIST gives 2. Records
  // that are not understood are passed over rather than ending the search.
  Command(u"COOLNT", u"FLOOD");
  Command(u"COOLANT", u"OFF");
  Goto(1, 0, 0);
  CLSToolOp_t* g = Last();
  Command(u"COOLANT", u"THROUGH");
  Goto(2, 0, 0);
  EXPECT_EQ(ClsCoolantMode(doc_, g), 2);
  EXPECT_EQ(ClsCoolantMode(doc_, Last()), 3);
  // The head is itself COOLANT MIST, yet the answer is -1: the record asked about does not count,
  // just those before it.
  EXPECT_EQ(ClsCoolantMode(doc_, doc_->records), -1);
  const struct {
    const char16_t* text;
    int32_t mode;
  } cases[] = {{u"NONE", 0}, {u"FLOOD", 1}, {u"MIST", 2}, {u"THROUGH", 3}, {u"ON", -1}};
  for (const auto& c : cases) {
    ClsDocument_t* d = nullptr;
    ASSERT_EQ(ClsCreate(&d), 0);
    ASSERT_EQ(ClsAddCommand(u"COOLANT", c.text, d), 0);
    const Vec3_t p = P(0, 0, 0);
    ASSERT_EQ(ClsAddGoto(&p, nullptr, d), 0);
    // The predecessor of the head is the tail of the ring, here the goto that follows the command.
    EXPECT_EQ(ClsCoolantMode(d, ClsPrev(d->records)), c.mode);
    ClsDestroy(&d);
  }
}

TEST_F(ClsQuery, StatusAndCollisionMarks) {
  Goto(1, 0, 0);
  CLSToolOp_t* g = Last();
  Marker(CLS_MK_CUT);
  CLSToolOp_t* m = Last();
  int32_t stamp = 0;
  // Taking an id first gives a lower bound: the stamp written by the marking must be newer than
  // it.
  const int32_t before = MopNextId();
  ClsMarkCollision(&stamp, m);
  EXPECT_GT(stamp, before);
  EXPECT_EQ(m->marker, CLS_MK_CUT);
  ClsMarkCollision(&stamp, g);
  EXPECT_EQ(ClsRecordStatus(g), CLS_STATUS_COLLISION);
  // The collision status set above is still on the record, but this flag makes the query report 0.
  g->flags |= CLS_FLAG_NO_STATUS;
  EXPECT_EQ(ClsRecordStatus(g), 0);
  EXPECT_EQ(ClsRecordStatus(m), 0);
  EXPECT_EQ(ClsRecordStatus(nullptr), 0);
}

TEST_F(ClsQuery, TouchRestampsUnlessNewer) {
  int32_t count = 5;
  const int32_t caller = 0;
  // With the third argument 0 the caller's value does not hold the restamp back, and success
  // resets the count to 0.
  EXPECT_EQ(ClsTouch(doc_, &caller, 0, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_GT(doc_->stamp, doc_->id);
  count = 5;
  EXPECT_EQ(ClsTouch(doc_, &caller, 1, &count), 0);  // already newer
  EXPECT_EQ(count, 5);
  // One above the document's stamp makes the caller newer, so the call that was just refused now
  // succeeds.
  const int32_t newer = doc_->stamp + 1;
  EXPECT_EQ(ClsTouch(doc_, &newer, 1, &count), 1);
  EXPECT_EQ(ClsTouch(doc_, nullptr, 0, &count), 0);
  EXPECT_EQ(ClsTouch(nullptr, &caller, 0, &count), 0);
  EXPECT_EQ(ClsGetVersion(), 3);
}

TEST_F(ClsQuery, RotaryDirectionAndRotAxisDirection) {
  const Vec3_t o = P(0, 0, 0);
  const ClsRotationSettings_t set{30, 0, 0, 0};
  ASSERT_EQ(ClsAddRotabl(0, &o, &set, doc_), 0);
  ClsSetRotaryDirection(1, doc_);
  EXPECT_EQ(static_cast<ClsRotabl_t*>(doc_->records->payload)->clockwise, 1);
  // 2 is not a direction the setter accepts, so the 1 stored before must survive.
  ClsSetRotaryDirection(2, doc_);
  EXPECT_EQ(static_cast<ClsRotabl_t*>(doc_->records->payload)->clockwise, 1);
  Goto(1, 0, 0);
  Vec3_t d{};
  ASSERT_EQ(ClsRotAxisDirection(doc_, Last(), &d), 0);
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.y, 0);
  ASSERT_EQ(ClsAddRotAxis(0, u"A", 90, 0, u"", 0, 0, 0, doc_, nullptr), 0);
  Goto(2, 0, 0);
  ASSERT_EQ(ClsRotAxisDirection(doc_, Last(), &d), 0);
  // The cosine of 90 degrees in doubles is about 6e-17 rather than 0, hence the tolerance.
  EXPECT_NEAR(d.x, 0, 1e-15);
  EXPECT_NEAR(d.y, 1, 1e-15);
  EXPECT_EQ(ClsRotAxisDirection(nullptr, Last(), &d), ERR_EMPTY);
}

TEST_F(ClsQuery, StartAndEndPointsWithDirections) {
  Vec3_t p{}, d{};
  const Vec3_t* ref = nullptr;
  EXPECT_EQ(ClsStartPointAndDirection(doc_, &ref, &p, &d), ERR_BAD_ARG);
  Marker(CLS_MK_CUT);
  EXPECT_EQ(ClsEndPointAndDirection(doc_, &ref, &p, &d), kClsErrNoMove);
  Goto(0, 0, 0);
  ASSERT_EQ(ClsStartPointAndDirection(doc_, &ref, &p, &d), 0);
  // One move gives a point but no second one to aim at: the call succeeds with a zero direction.
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.z, 0);
  Goto(0, 0, 0);
  // The path is (0,0), (0,0), (3,4), (3,8), (3,8). The start direction skips the duplicate and
  // runs to (3,4), length 5, giving 0.6 and 0.8. The end direction skips the last duplicate and
  // runs from (3,4) to (3,8), giving (0,1), with the reference at the earlier (3,8).
  Goto(3, 4, 0);
  Goto(3, 8, 0);
  CLSToolOp_t* earlier = Last();
  Goto(3, 8, 0);
  ASSERT_EQ(ClsStartPointAndDirection(doc_, &ref, &p, &d), 0);
  EXPECT_EQ(ref, ClsMovePoint(ClsFirstMove(doc_)));
  EXPECT_DOUBLE_EQ(d.x, 0.6);
  EXPECT_DOUBLE_EQ(d.y, 0.8);
  ASSERT_EQ(ClsEndPointAndDirection(doc_, &ref, &p, &d), 0);
  EXPECT_EQ(ref, ClsMovePoint(earlier));
  EXPECT_EQ(p.y, 8);
  EXPECT_DOUBLE_EQ(d.y, 1);
}

TEST(ClsArcMeasures, AnglesLengthsAndSteps) {
  ClsCircle_t c{};
  c.axis = kZ;
  c.radius = 2;
  const Vec3_t s = P(2, 0, 0), e = P(-2, 0, 0);
  double a = 0;
  // Equal start and end points mean a full circle, not an empty arc.
  ASSERT_EQ(ClsArcAngle(&c, &s, &s, &a), 0);
  EXPECT_DOUBLE_EQ(a, kTwoPi);
  EXPECT_DOUBLE_EQ(ClsArcLength(&c, &s, &e), 2 * kPi);
  c.radius = 10;
  const Vec3_t s10 = P(10, 0, 0), e10 = P(0, 10, 0);
  // A chord may leave the arc by 0.01 at radius 10, so half a step is acos(1 - 0.01 / 10), about
  // 0.0447. The quarter circle of 1.5708 divided by 0.0894 is about 17.56, cut to 17.
  EXPECT_EQ(ClsArcStepCount(0.01, &c, &s10, &e10), static_cast<int32_t>((kPi / 2) / (2 * std::acos(0.999))));
  c.radius = 0;
  ASSERT_EQ(ClsArcAngle(&c, &s, &e, &a), 0);
  EXPECT_EQ(a, 0);
}

TEST_F(ClsQuery, ArcMidPointAndPathLength) {
  Goto(10, 0, 0);
  const Vec3_t centre = P(0, 0, 0);
  // The circle record holds no end points: the arc starts at the goto before it and ends at the
  // goto after it.
  ASSERT_EQ(ClsAddCircleCentre(&centre, &kZ, 10, doc_, nullptr), 0);
  CLSToolOp_t* circle = Last();
  Goto(0, 10, 0);
  Goto(0, 10, 5);
  Vec3_t mid{};
  ASSERT_EQ(ClsArcMidPoint(circle, &mid), 0);
  EXPECT_NEAR(mid.x, 10 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(mid.y, 10 / std::sqrt(2.0), 1e-12);
  // A quarter circle of radius 10 is 5 pi long, and the rise from Z 0 to 5 adds 5.
  EXPECT_NEAR(ClsPathLength(doc_->records, Last()), 5 * kPi + 5, 1e-12);
  EXPECT_EQ(ClsPathLength(nullptr, Last()), 0);
}

TEST_F(ClsQuery, ArcMidPointWithoutGotoAfter) {
  Goto(10, 0, 0);
  const Vec3_t centre = P(0, 0, 0);
  ASSERT_EQ(ClsAddCircleCentre(&centre, &kZ, 10, doc_, nullptr), 0);
  ClsDocument_t* lone = nullptr;
  ASSERT_EQ(ClsCreate(&lone), 0);
  ASSERT_EQ(ClsAddCircleCentre(&centre, &kZ, 10, lone, nullptr), 0);
  Vec3_t mid{};
  EXPECT_EQ(ClsArcMidPoint(lone->records, &mid), ERR_FAILED);
  ClsDestroy(&lone);
}

// Two levels: Z -1 cut at 5..6 and Z -2 cut with a transfer between.
class ClsLevels : public ClsQuery {
 protected:
  // Appends records 0 to 10: ZLEVEL, CUT, gotos at -1, -1 and -3, then ZLEVEL, TRANSFER, goto at
  // -7, CUT, and two gotos at -2. The tests index into this order.
  void Levels() {
    Marker(CLS_MK_ZLEVEL);
    Marker(CLS_MK_CUT);
    Goto(0, 0, -1);
    Goto(1, 0, -1);
    Goto(1, 0, -3);  // a different Z ends the range
    Marker(CLS_MK_ZLEVEL);
    Marker(CLS_MK_TRANSFER);
    Goto(0, 0, -7);
    Marker(CLS_MK_CUT);
    Goto(0, 0, -2);
    Goto(2, 0, -2);
  }
};

TEST_F(ClsLevels, LevelRanges) {
  Levels();
  const auto recs = Records(doc_);
  CLSToolOp_t* first = nullptr;
  CLSToolOp_t* last = nullptr;
  ASSERT_EQ(ClsFindLevelRange(doc_, 0, &first, &last), 0);
  EXPECT_EQ(first, recs[0]);
  EXPECT_EQ(last, recs[3]);
  ASSERT_EQ(ClsFindLevelRange(doc_, 1, &first, &last), 0);
  EXPECT_EQ(first, recs[5]);
  // The transfer move at -7 neither sets the level's Z nor ends the range, which runs on to the
  // last goto at -2.
  EXPECT_EQ(last, recs[10]);
  EXPECT_EQ(ClsFindLevelRange(doc_, 2, &first, &last), kClsErrNoMove);
  EXPECT_EQ(ClsFindLevelRange(nullptr, 0, &first, &last), ERR_BAD_ARG);
}

TEST_F(ClsLevels, LevelZsSkipLevelsWithoutCuts) {
  Levels();
  Marker(CLS_MK_ZLEVEL);
  Marker(CLS_MK_TRANSFER);
  Goto(0, 0, -9);
  Marker(CLS_MK_ZLEVEL);  // an empty last level
  Array_t* zs = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(double), 4, 4, &zs), 0);
  ASSERT_EQ(ClsLevelZs(-1, nullptr, doc_, zs), 0);
  ASSERT_EQ(ArrayCount(zs), 2);
  // The first level cuts at -1 and -3 and yields the deeper value. The second yields -2, because
  // its -7 belongs to a transfer.
  EXPECT_EQ(*static_cast<double*>(ArrayAt(zs, 0)), -3);
  EXPECT_EQ(*static_cast<double*>(ArrayAt(zs, 1)), -2);
  ArrayFree(zs);

  CLSToolOp_t* cursor = nullptr;
  CLSToolOp_t* marker = nullptr;
  int32_t flag = 0;
  double z = 0;
  int levels = 0;
  double lastZ = 0;
  // The cursor starts null and carries the position from one call to the next. This walk also
  // counts the two levels without cuts, which the list above leaves out.
  while (ClsNextLevel(-1, nullptr, doc_, &marker, &flag, &cursor, &z) == 1) {
    ++levels;
    lastZ = z;
    EXPECT_EQ(flag, 1);
  }
  EXPECT_EQ(levels, 4);
  EXPECT_EQ(lastZ, kClsNoLevelZ);
}

TEST_F(ClsLevels, AxialOperationsMeasureFromTheLine) {
  Marker(CLS_MK_ZLEVEL);
  Marker(CLS_MK_CUT);
  const Vec3_t p = P(0, 3, 4), axis = kZ;
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc_), 0);
  const ClsLine_t line{P(0, 0, 0), P(1, 0, 0)};
  CLSToolOp_t* cursor = nullptr;
  CLSToolOp_t* marker = nullptr;
  int32_t flag = 0;
  double z = 0;
  ASSERT_EQ(ClsNextLevel(102, &line, doc_, &marker, &flag, &cursor, &z), 1);
  // The point (0,3,4) lies sqrt(9 + 16) = 5 from the line along X, so for this operation type the
  // level is a distance, not the Z of 4.
  EXPECT_DOUBLE_EQ(z, 5);
  // Clearing the cursor restarts the walk, so the other operation type sees the same level.
  cursor = nullptr;
  ASSERT_EQ(ClsNextLevel(34, &line, doc_, &marker, &flag, &cursor, &z), 1);
  EXPECT_EQ(z, kClsNoLevelZ);
}

TEST_F(ClsQuery, TranslateMovesPointsCentresAndNestedCycles) {
  Goto(1, 2, 3);
  const Vec3_t c = P(0, 0, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &kZ, 1, doc_, nullptr), 0);
  ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 100, 2, 0, 0, 0, doc_), 0);
  ClsCycle_t* cycle = static_cast<ClsCycle_t*>(Last()->payload);
  // The cycle carries a document of its own, and translation has to descend into it: (5,5,5)
  // becomes (6,6,4).
  ASSERT_EQ(ClsCreate(&cycle->nested), 0);
  const Vec3_t n = P(5, 5, 5);
  ASSERT_EQ(ClsAddGoto(&n, nullptr, cycle->nested), 0);
  const Vec3_t v = P(1, 1, -1);
  ASSERT_EQ(ClsTranslate(doc_, &v), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(2,3,2) C CY");
  EXPECT_EQ(static_cast<ClsCircle_t*>(Records(doc_)[1]->payload)->centre.x, 1);
  EXPECT_EQ(ClsDescribe(cycle->nested), "G(6,6,4)");
  EXPECT_EQ(ClsTranslate(nullptr, &v), 0);
}

}  // namespace
