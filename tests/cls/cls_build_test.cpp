/*
 * Appends, inserts and splits records of a tool-path document and checks what the document then
 * holds. Add calls put their record at the tail, while Insert calls take a pointer to a current
 * record, place theirs after it and move the pointer on. The records form a ring, so ClsPrev of
 * the head gives the tail. Describe turns the ring into one line of text, which covers order,
 * number and coordinates in a single comparison. What that text leaves out, such as axes, flags
 * and angles, is read by casting a record's payload to the struct that belongs to its type.
 */
#include "cls/ClsBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_records.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

// "G(x,y,z)" for GOTO, "M<code>" for MARKER, "C" for CIRCLE, "F<factor>" ...
std::string Describe(const ClsDocument_t* doc) {
  // Tokens are joined by single blanks and an empty document gives an empty string. The three
  // kinds of move all print as G, so a test that cares about the kind has to look at the record's
  // type as well.
  std::string s;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (!s.empty()) s += ' ';
    char buf[96];
    switch (r->type) {
      case CLS_REC_GOTO:
      case CLS_REC_GOTO_AXIS:
      case CLS_REC_GOTO_MULTIAXIS: {
        const Vec3_t* p = ClsMovePoint(r);
        // %g keeps six significant digits: 1e-7 beside a zero still shows, but rounding noise in a
        // computed coordinate shows too. Computed points are therefore compared with a tolerance
        // instead of through this text.
        std::snprintf(buf, sizeof buf, "G(%g,%g,%g)", p->x, p->y, p->z);
        break;
      }
      case CLS_REC_MARKER: std::snprintf(buf, sizeof buf, "M%d", r->marker); break;
      case CLS_REC_CIRCLE: std::snprintf(buf, sizeof buf, "C"); break;
      case CLS_REC_FEED_CHANGE:
        std::snprintf(buf, sizeof buf, "F%g", static_cast<const ClsFeedChange_t*>(r->payload)->factor);
        break;
      case CLS_REC_COMMAND: std::snprintf(buf, sizeof buf, "CMD"); break;
      // A type without a token of its own prints its number, so an unexpected record breaks the
      // comparison instead of vanishing from it.
      default: std::snprintf(buf, sizeof buf, "T%d", r->type); break;
    }
    s += buf;
  }
  return s;
}

// Gives each test an empty document. The ASSERT in SetUp keeps the test body from running when
// creation fails. TearDown releases only what is linked into doc_, so a chain made outside the
// document has to be freed by its test.
class ClsBuild : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ClsCreate(&doc_), 0); }
  void TearDown() override { ClsDestroy(&doc_); }
  ClsDocument_t* doc_ = nullptr;
};

// The new point is compared with the last move before the current record. With the marker current,
// that move is (1,2,3): inserting a again returns 0 and adds nothing, while b differs and goes in
// after the marker.
TEST_F(ClsBuild, InsertGotoSkipsARepeatOfTheMoveBeforeTheCurrentRecord) {
  const Vec3_t a = P(1, 2, 3), b = P(4, 5, 6);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, doc_), 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
  CLSToolOp_t* current = ClsPrev(doc_->records);  // the marker after GOTO a
  ASSERT_EQ(ClsInsertGoto(&a, nullptr, doc_, &current), 0);
  EXPECT_EQ(Describe(doc_), "G(1,2,3) M101");
  EXPECT_EQ(current->type, CLS_REC_MARKER);  // unchanged
  ASSERT_EQ(ClsInsertGoto(&b, nullptr, doc_, &current), 0);
  EXPECT_EQ(Describe(doc_), "G(1,2,3) M101 G(4,5,6)");
  // The current record itself is not compared: an equal GOTO right after it
  // is still added.
  ASSERT_EQ(ClsInsertGoto(&b, nullptr, doc_, &current), 0);
  EXPECT_EQ(Describe(doc_), "G(1,2,3) M101 G(4,5,6) G(4,5,6)");
  // The insert moved the pointer on to the second G(4,5,6), which is now the tail.
  EXPECT_EQ(current, ClsPrev(doc_->records));
}

// The marker goes in first and becomes current, so the GOTO is compared with the move before that
// marker. That move is the same point, so the GOTO is dropped and current stays on the marker.
TEST_F(ClsBuild, InsertMoveWithTheLastPointAddsOnlyTheMarker) {
  const Vec3_t a = P(1, 0, 0);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, doc_), 0);
  CLSToolOp_t* current = doc_->records;
  ASSERT_EQ(ClsInsertMove(CLS_MOVE_RETRACT, &a, nullptr, doc_, &current), 0);
  EXPECT_EQ(Describe(doc_), "G(1,0,0) M115");
  EXPECT_EQ(current->type, CLS_REC_MARKER);
}

// With no current record there is nothing to insert after, and the head of the document is not
// used in its place. The record becomes a ring of one, linked to itself, and the caller's pointer
// is the only hold on it.
TEST_F(ClsBuild, InsertWithoutCurrentRecordMakesAChainOfItsOwn) {
  const Vec3_t a = P(1, 0, 0);
  CLSToolOp_t* current = nullptr;
  ASSERT_EQ(ClsInsertGoto(&a, nullptr, doc_, &current), 0);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(doc_->records, nullptr);
  EXPECT_EQ(current->next, current);
  // The document never owned this record, so TearDown would not free it.
  ClsFreeRecordAndNode(&current);
}

// Each builder adds two records, marker then move, so the moves sit at the odd indices: 5 is the
// PLUNGE move and 7 the TRANSFER move. The marker code follows from the move kind, for example 98
// for ENGAGE_2 and 210 for CUT_13.
TEST_F(ClsBuild, MoveBuildersPutTheKindsMarkerFirst) {
  const Vec3_t a = P(1, 0, 0), axis = P(0, 0, 1);
  ASSERT_EQ(ClsAddMove(CLS_MOVE_ENGAGE_2, &a, nullptr, doc_), 0);
  ASSERT_EQ(ClsAddMove(CLS_MOVE_CUT_13, &a, nullptr, doc_), 0);
  ASSERT_EQ(ClsAddMoveAxis(CLS_MOVE_PLUNGE, &a, &axis, doc_), 0);
  ASSERT_EQ(ClsAddMoveMultiAxis(CLS_MOVE_TRANSFER, &a, &axis, &a, &axis, 0.5, 1, 0.25, -1, doc_), 0);
  EXPECT_EQ(Describe(doc_), "M98 G(1,0,0) M210 G(1,0,0) M96 G(1,0,0) M100 G(1,0,0)");
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  EXPECT_EQ(recs[5]->type, CLS_REC_GOTO_AXIS);
  EXPECT_EQ(static_cast<ClsGotoAxis_t*>(recs[5]->payload)->axis.z, 1.0);
  const ClsGotoMultiAxis_t* m = static_cast<ClsGotoMultiAxis_t*>(recs[7]->payload);
  EXPECT_EQ(recs[7]->type, CLS_REC_GOTO_MULTIAXIS);
  EXPECT_EQ(m->angle1, 0.5);
  EXPECT_EQ(m->direction1, 1);
  EXPECT_EQ(m->angle2, 0.25);
  EXPECT_EQ(m->direction2, -1);
  // No argument supplies this angle; the builder leaves it at zero.
  EXPECT_EQ(m->otherAngle1, 0.0);
  EXPECT_EQ(m->solvedAxis.z, 1.0);
}

TEST_F(ClsBuild, GotoFlaggedMarksACyclePoint) {
  const Vec3_t a = P(1, 1, 0);
  ASSERT_EQ(ClsAddGotoFlagged(CLS_MOVEFLAG_CYCLE_POINT, &a, nullptr, doc_), 0);
  EXPECT_EQ(static_cast<ClsGoto_t*>(doc_->records->payload)->moveFlags, CLS_MOVEFLAG_CYCLE_POINT);
}

// The circle is made of two arcs with a GOTO between them at the point opposite p1. With the
// centre at the origin, p1 = (1,0,0) gives (-1,0,0). Neither the start point nor a closing move is
// among the three records.
TEST_F(ClsBuild, FullCircleThroughThreePoints) {
  const Vec3_t p1 = P(1, 0, 0), p2 = P(0, 1, 0), p3 = P(-1, 0, 0);
  ASSERT_EQ(ClsAddFullCircle(&p1, &p2, &p3, doc_), 0);
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  ASSERT_EQ(recs.size(), 3u);
  // Both arcs carry the same circle. The points run counterclockwise seen from above, hence the
  // axis along +Z.
  for (int i : {0, 2}) {
    ASSERT_EQ(recs[i]->type, CLS_REC_CIRCLE);
    const ClsCircle_t* c = static_cast<ClsCircle_t*>(recs[i]->payload);
    EXPECT_NEAR(c->centre.x, 0.0, 1e-12);
    EXPECT_NEAR(c->centre.y, 0.0, 1e-12);
    EXPECT_NEAR(c->axis.z, 1.0, 1e-12);
    EXPECT_NEAR(c->radius, 1.0, 1e-12);
  }
  const Vec3_t* opposite = ClsMovePoint(recs[1]);
  EXPECT_NEAR(opposite->x, -1.0, 1e-12);
  EXPECT_NEAR(opposite->y, 0.0, 1e-12);
}

// The order of the points sets the sign of the axis. The steps (1,1,0) and (1,-1,0) have a cross
// product with z = 1*(-1) - 1*1 = -2, so the unit axis points along -Z.
TEST_F(ClsBuild, ClockwisePointsGiveADownwardAxisAndCollinearPointsNothing) {
  const Vec3_t p1 = P(-1, 0, 0), p2 = P(0, 1, 0), p3 = P(1, 0, 0);
  ASSERT_EQ(ClsAddCircle(&p1, &p2, &p3, doc_), 0);
  EXPECT_NEAR(static_cast<ClsCircle_t*>(doc_->records->payload)->axis.z, -1.0, 1e-12);
  // Three points on a line have no common centre. The call fails before it adds a record, so the
  // count stays at the one arc from above.
  const Vec3_t q1 = P(0, 0, 0), q2 = P(1, 0, 0), q3 = P(2, 0, 0);
  EXPECT_EQ(ClsAddCircle(&q1, &q2, &q3, doc_), ERR_NO_INTERSECTION);
  EXPECT_EQ(Records(doc_).size(), 1u);
}

// Only the XY distance decides whether a link is made: 1e-7 counts as no move although Z differs
// by 5, and the call still returns 0. A real link has three legs: up to height 20 over the start,
// across at 20, and down to the target.
TEST_F(ClsBuild, TransferLinkNeedsAnXYMove) {
  const Vec3_t start = P(0, 0, 0), near = P(1e-7, 0, 5), far = P(10, 0, -1);
  ASSERT_EQ(ClsAddTransferLink(&start, &near, 20.0, doc_), 0);
  EXPECT_EQ(doc_->records, nullptr);
  ASSERT_EQ(ClsAddTransferLink(&start, &far, 20.0, doc_), 0);
  EXPECT_EQ(Describe(doc_), "M115 G(0,0,20) M100 G(10,0,20) M98 G(10,0,-1)");
}

// The caller's point takes the new position even when the step is too small for a record, here
// 1e-7 in Z.
TEST_F(ClsBuild, GotoIfMovedAlwaysTakesTheNewPoint) {
  Vec3_t current = P(0, 0, 0);
  const Vec3_t close = P(0, 0, 1e-7), away = P(0, 0, 1);
  ASSERT_EQ(ClsAddGotoIfMoved(&current, &close, doc_), 0);
  EXPECT_EQ(doc_->records, nullptr);
  EXPECT_EQ(current.z, 1e-7);
  ASSERT_EQ(ClsAddGotoIfMoved(&current, &away, doc_), 0);
  // From z = 1 back to 1e-7 is a real move, but without a document only the point is updated. That
  // is no error here, unlike in ClsAddGoto.
  ASSERT_EQ(ClsAddGotoIfMoved(&current, &close, nullptr), 0);
  EXPECT_EQ(Describe(doc_), "G(0,0,1)");
  EXPECT_EQ(current.z, 1e-7);
}

// The approach is placed by looking for the MOTION/START command, so an empty document is refused
// and left empty. Height 10 is added to z = 0 for the first point, then the move goes down to the
// point itself. The GOTO that was already there stays, which is why G(5,5,0) appears twice.
TEST_F(ClsBuild, ApproachGoesRightAfterTheStartOfMotion) {
  const Vec3_t a = P(5, 5, 0);
  ASSERT_EQ(ClsInsertApproachAtStart(CLS_MOVE_APPROACH, &a, 10.0, doc_), ERR_EMPTY);
  EXPECT_EQ(doc_->records, nullptr);
  ASSERT_EQ(ClsAddCommand(u"LOADTL", u"1", doc_), 0);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc_), 0);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, doc_), 0);
  ASSERT_EQ(ClsInsertApproachAtStart(CLS_MOVE_APPROACH, &a, 10.0, doc_), 0);
  EXPECT_EQ(Describe(doc_), "CMD CMD M97 G(5,5,10) G(5,5,0) G(5,5,0)");
}

TEST_F(ClsBuild, FeedChangeSplitsALineOrAnArc) {
  const Vec3_t a = P(0, 0, 0), b = P(10, 0, 0);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, doc_), 0);
  ASSERT_EQ(ClsAddGoto(&b, nullptr, doc_), 0);
  // The second argument is the distance from the given move along the path: 4 from (0,0,0) towards
  // (10,0,0) gives (4,0,0). The factor 0.5 then applies from there on.
  ASSERT_EQ(ClsSplitMoveForFeedChange(doc_->records, 4.0, 0.5, doc_), 0);
  EXPECT_EQ(Describe(doc_), "G(0,0,0) G(4,0,0) F0.5 G(10,0,0)");
  // A feed change already there: the split goes after it.
  ASSERT_EQ(ClsSplitMoveForFeedChange(ClsNext(doc_->records), 1.0, 1.0, doc_), 0);
  EXPECT_EQ(Describe(doc_), "G(0,0,0) G(4,0,0) F0.5 G(5,0,0) F1 G(10,0,0)");

  ClsClear(doc_);
  const Vec3_t s = P(1, 0, 0), e = P(-1, 0, 0), centre = P(0, 0, 0), axis = P(0, 0, 1);
  ASSERT_EQ(ClsAddGoto(&s, nullptr, doc_), 0);
  ASSERT_EQ(ClsAddCircleCentre(&centre, &axis, 1.0, doc_, nullptr), 0);
  ASSERT_EQ(ClsAddGoto(&e, nullptr, doc_), 0);
  // On an arc the distance is measured along the curve. With radius 1, a length of pi/2 is a
  // quarter turn about +Z, from (1,0,0) to (0,1,0).
  ASSERT_EQ(ClsSplitMoveForFeedChange(doc_->records, M_PI / 2, 0.5, doc_), 0);
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  // Only the start of the text is compared, because the split point is computed and its x may
  // print as a tiny number instead of 0.
  ASSERT_EQ(Describe(doc_).substr(0, 10), "G(1,0,0) C");
  ASSERT_EQ(recs.size(), 6u);
  const Vec3_t* split = ClsMovePoint(recs[2]);
  EXPECT_NEAR(split->x, 0.0, 1e-12);
  EXPECT_NEAR(split->y, 1.0, 1e-12);
  EXPECT_EQ(recs[3]->type, CLS_REC_FEED_CHANGE);
  EXPECT_EQ(recs[4]->type, CLS_REC_CIRCLE);
  // The rest of the arc has a circle payload of its own, so changing or freeing one record does
  // not touch the other.
  EXPECT_NE(recs[4]->payload, recs[1]->payload);
  EXPECT_EQ(static_cast<ClsCircle_t*>(recs[4]->payload)->radius, 1.0);

  // The split must start at a move, since that supplies the start point. recs[1] is an arc and is
  // refused, as is a null record.
  EXPECT_EQ(ClsSplitMoveForFeedChange(recs[1], 1.0, 1.0, doc_), ERR_BAD_ARG);
  EXPECT_EQ(ClsSplitMoveForFeedChange(nullptr, 1.0, 1.0, doc_), ERR_BAD_ARG);
}

TEST_F(ClsBuild, SettingRecordsHoldTheirArguments) {
  ASSERT_EQ(ClsAddFedrat(u"MMPM_TOO_LONG", 250.0, doc_), 0);
  ASSERT_EQ(ClsAddDwell(1.5, doc_), 0);
  // The arguments checked below mostly differ from one another, so two that were swapped on the
  // way into the payload would show.
  ASSERT_EQ(ClsAddCycle(100, 2, 0, 5.0, 0.0, 100.0, 2.0, 1.0, 0.5, 0.0, doc_), 0);
  ASSERT_EQ(ClsAddHelix(1.0, 2.0, doc_), 0);
  ASSERT_EQ(ClsAddSpiral(3.0, 4.0, doc_), 0);
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  const ClsFedrat_t* f = static_cast<ClsFedrat_t*>(recs[0]->payload);
  EXPECT_EQ(std::u16string(f->unit), u"MMPM_TOO_");  // cut at the field's nine characters
  EXPECT_EQ(f->value, 250.0);
  EXPECT_EQ(f->kind, 0);
  EXPECT_EQ(static_cast<ClsDwell_t*>(recs[1]->payload)->time, 1.5);
  const ClsCycle_t* c = static_cast<ClsCycle_t*>(recs[2]->payload);
  EXPECT_EQ(c->code, 100);
  EXPECT_EQ(c->variant, 2);
  EXPECT_EQ(c->depth, 5.0);
  EXPECT_EQ(c->feed, 100.0);
  EXPECT_EQ(c->clearance, 2.0);
  EXPECT_EQ(c->increment, 1.0);
  EXPECT_EQ(c->dwell, 0.5);
  EXPECT_EQ(c->onFlag, 1);  // a kernel-built cycle is switched on
  // There are no moves of its own yet; expanding the cycle is what fills this in.
  EXPECT_EQ(c->nested, nullptr);
  EXPECT_EQ(recs[3]->type, CLS_REC_HELIX);
  EXPECT_EQ(static_cast<ClsHelix_t*>(recs[4]->payload)->total, 4.0);
}

// Both texts are longer than their fields and are cut without an error. Reading them back as
// zero-terminated strings gives 31 and 1023 characters, so the terminator is in place after the
// cut.
TEST_F(ClsBuild, CommandTextsAreCutAtTheirFields) {
  std::u16string longMajor(40, u'M'), longMinor(2000, u'x');
  ASSERT_EQ(ClsAddCommand(longMajor.c_str(), longMinor.c_str(), doc_), 0);
  const ClsCommand_t* c = static_cast<ClsCommand_t*>(doc_->records->payload);
  EXPECT_EQ(std::u16string(c->major), std::u16string(31, u'M'));
  EXPECT_EQ(std::u16string(c->minor), std::u16string(1023, u'x'));
  EXPECT_EQ(ClsSetCommand(nullptr, u"A", u"B"), ERR_EMPTY);
  CLSToolOp_t* current = doc_->records;
  ASSERT_EQ(ClsInsertCommand(u"MOTION", u"START", doc_, &current), 0);
  EXPECT_EQ(std::u16string(static_cast<ClsCommand_t*>(current->payload)->minor), u"START");
}

TEST_F(ClsBuild, RotaryRecords) {
  const Vec3_t p = P(1, 2, 3);
  ClsRotationSettings_t incremental{30.0, 1, 1, 0};
  ClsRotationSettings_t modeless{45.0, 0, 0, 0};
  ASSERT_EQ(ClsAddRotabl(1, &p, &incremental, doc_), 0);
  ASSERT_EQ(ClsAddRotabl(2, &p, &modeless, doc_), 0);
  CLSToolOp_t* current = doc_->records;
  // Inserted after the head, this record becomes recs[1] and pushes the modeless one to recs[2].
  ASSERT_EQ(ClsInsertRotabl(0, &p, &incremental, doc_, &current), 0);
  // The first argument tells whether there is a secondary axis. It is 0 here, so the BAXIS name,
  // angle and direction passed along are ignored and those fields stay empty.
  ASSERT_EQ(ClsAddRotAxis(0, u"AAXIS", 10.0, 1, u"BAXIS", 20.0, 1, 0, doc_, nullptr), 0);
  // A direction flag of 0 is written as CCLW and 1 as CLW.
  ASSERT_EQ(ClsAddRotAxis(1, u"AAXIS", 10.0, 0, u"BAXIS", 20.0, 1, 32, doc_, nullptr), 0);
  const std::vector<CLSToolOp_t*> recs = Records(doc_);
  ASSERT_EQ(recs.size(), 5u);
  const ClsRotabl_t* t0 = static_cast<ClsRotabl_t*>(recs[0]->payload);
  EXPECT_EQ(t0->axis, 1);
  EXPECT_EQ(t0->absolute, 0);
  EXPECT_EQ(t0->clockwise, 1);
  EXPECT_EQ(t0->angle, 30.0);
  EXPECT_EQ(t0->point.z, 3.0);
  EXPECT_EQ(static_cast<ClsRotabl_t*>(recs[1]->payload)->absolute, 1);  // inserted: always absolute
  EXPECT_EQ(static_cast<ClsRotabl_t*>(recs[2]->payload)->absolute, 1);  // no mode: absolute
  const ClsRotAxis_t* one = static_cast<ClsRotAxis_t*>(recs[3]->payload);
  EXPECT_EQ(one->secondary, 0);
  EXPECT_EQ(std::u16string(one->primaryName), u"AAXIS");
  EXPECT_EQ(std::u16string(one->primaryDirection), u"CLW");
  EXPECT_EQ(one->secondaryName[0], 0);
  EXPECT_EQ(one->secondaryAngle, 0.0);
  EXPECT_EQ(one->secondaryDirection[0], 0);
  const ClsRotAxis_t* two = static_cast<ClsRotAxis_t*>(recs[4]->payload);
  EXPECT_EQ(std::u16string(two->primaryDirection), u"CCLW");
  EXPECT_EQ(std::u16string(two->secondaryName), u"BAXIS");
  EXPECT_EQ(two->secondaryAngle, 20.0);
  EXPECT_EQ(two->status, 32);
  // An empty current record: the ROTAXIS goes to the tail and becomes current.
  CLSToolOp_t* none = nullptr;
  ASSERT_EQ(ClsAddRotAxis(0, u"CAXIS", 1.0, 0, nullptr, 0.0, 0, 0, doc_, &none), 0);
  EXPECT_EQ(none, ClsPrev(doc_->records));
}

TEST_F(ClsBuild, MissingDocumentIsRefused) {
  const Vec3_t a = P(0, 0, 0);
  EXPECT_EQ(ClsAddGoto(&a, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ClsAddMarker(CLS_MK_CUT, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ClsAddCommand(u"A", u"B", nullptr), ERR_BAD_ARG);
  // A missing pointer to the current record is an error, whereas a pointer that holds null is
  // accepted and starts a separate chain.
  EXPECT_EQ(ClsInsertGoto(&a, nullptr, doc_, nullptr), ERR_BAD_ARG);
}

}  // namespace
