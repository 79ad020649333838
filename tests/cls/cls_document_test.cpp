/*
 * Exercises how a document owns its records: creating, clearing, copying, recycling and destroying
 * them. Records sit in a circular list, and nodes taken out of use go to the document's pool, from
 * which new records are drawn oldest first. The tests take snapshots of both lists as node
 * pointers, so comparing two snapshots shows whether a node was reused, kept or moved. The fixture
 * makes an empty document before each of its tests and destroys whatever document it holds
 * afterwards.
 */
#include "cls/CLS.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/UStr.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_records.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

// TearDown destroys whatever doc_ points to at that time, so a test may destroy the original and
// put another document in its place.
class ClsDocument : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ClsCreate(&doc_), 0); }
  void TearDown() override { EXPECT_EQ(ClsDestroy(&doc_), 0); }
  // Gives the moves x = 0 to n - 1. A failing ASSERT leaves only this helper; the calling test
  // carries on.
  void AddGotos(int n) {
    for (int i = 0; i < n; ++i) {
      const Vec3_t p = P(i, 0, 0);
      ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
    }
  }
  ClsDocument_t* doc_ = nullptr;
};

TEST_F(ClsDocument, NewDocumentIsZeroFilledWithAnId) {
  EXPECT_EQ(doc_->records, nullptr);
  EXPECT_EQ(doc_->pool, nullptr);
  EXPECT_EQ(doc_->stamp, 0);
  EXPECT_EQ(doc_->name[0], 0);
  for (double m : doc_->axes.m) EXPECT_EQ(m, 0.0);  // not the identity
  ClsDocument_t* other = nullptr;
  ASSERT_EQ(ClsCreate(&other), 0);
  // Ids grow with each creation, and this document was made after the fixture's.
  EXPECT_GT(other->id, doc_->id);
  ClsDestroy(&other);
  EXPECT_EQ(other, nullptr);
}

// ClsCreate on a pointer that already holds a document does not allocate another. It sends the
// records to the pool and gives a new id, while name, cutter and origin stay as they were.
TEST_F(ClsDocument, CreateOnAnExistingDocumentEmptiesItAndKeepsTheHeader) {
  UStrCopy(doc_->name, u"PROFILE 1");
  doc_->cutter[0] = 5.0;
  doc_->origin = P(1, 2, 3);
  AddGotos(3);
  // A second pointer to the same document, so that the check after the call can tell whether
  // ClsCreate replaced it.
  ClsDocument_t* same = doc_;
  const int32_t oldId = doc_->id;
  ASSERT_EQ(ClsCreate(&same), 0);
  EXPECT_EQ(same, doc_);
  EXPECT_EQ(doc_->records, nullptr);
  EXPECT_EQ(Pool(doc_).size(), 3u);
  EXPECT_NE(doc_->id, oldId);
  EXPECT_EQ(std::u16string(doc_->name), u"PROFILE 1");
  EXPECT_EQ(doc_->cutter[0], 5.0);
  EXPECT_EQ(doc_->origin.z, 3.0);
}

// The pool works as a queue. Of three cleared nodes the circle takes the first, the marker the
// second, and one stays behind.
TEST_F(ClsDocument, ClearedNodesAreReusedFirstInFirstOut) {
  AddGotos(3);
  // These pointers stay valid after ClsClear because the nodes move to the pool and are not freed.
  const std::vector<CLSToolOp_t*> before = Records(doc_);
  ASSERT_EQ(ClsClear(doc_), 0);
  for (CLSToolOp_t* r : Pool(doc_)) {
    EXPECT_EQ(r->type, 0);
    EXPECT_EQ(r->payload, nullptr);
  }
  const Vec3_t c = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &c, 2.0, doc_, nullptr), 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
  const std::vector<CLSToolOp_t*> after = Records(doc_);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(Pool(doc_).size(), 1u);
  // The node held a move before, so this also shows that it received a payload of its new type.
  EXPECT_EQ(static_cast<ClsCircle_t*>(after[0]->payload)->radius, 2.0);
  EXPECT_EQ(ClsClear(nullptr), 0);
}

TEST_F(ClsDocument, ReleasedMarkerReusedAsRapidHasNoPayload) {
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_MARKER, doc_, &r), 0);
  // Written into the node itself, so the rapid that reuses the node must not show anything of it
  // as a payload.
  r->marker = CLS_MK_PLUNGE;
  ASSERT_EQ(ClsFreeRecord(doc_, &r), 0);
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc_, &r), 0);
  EXPECT_EQ(r->payload, nullptr);
  EXPECT_EQ(r->type, CLS_REC_RAPID);
  EXPECT_EQ(doc_->pool, nullptr);
  // The record was never appended, so it is in neither list and destroying the document would not
  // reach it.
  ClsFreeRecordAndNode(&r);
  EXPECT_EQ(r, nullptr);
}

// The first loop covers types without a payload, including numbers outside 1 to 25, which still
// succeed and keep their type; it also shows that a record can be made without a document. The
// second covers the types that carry one, which must start zeroed.
TEST_F(ClsDocument, NewRecordPayloadByType) {
  for (int32_t type : {1, 8, 0, 99, -3}) {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(type, nullptr, &r), 0) << type;
    EXPECT_EQ(r->type, type);
    EXPECT_EQ(r->payload, nullptr) << type;
    // A loose record is a ring of one: its next is itself, not null.
    EXPECT_EQ(r->next, r);
    ClsFreeRecordAndNode(&r);
  }
  for (int32_t type = 2; type <= 25; ++type) {
    if (type == CLS_REC_MARKER) continue;
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(type, doc_, &r), 0) << type;
    ASSERT_NE(r->payload, nullptr) << type;
    if (type == CLS_REC_COMMAND) {
      // A command's texts are never null: a fresh one holds empty texts.
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      EXPECT_EQ(std::u16string(c->major), u"");
      EXPECT_EQ(std::u16string(c->minor), u"");
      ClsFreeRecord(doc_, &r);
      continue;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(r->payload);
    // Checks the whole payload byte by byte, so a field added to a payload type is covered without
    // a change here.
    for (int32_t i = 0; i < ClsPayloadSize(type); ++i) ASSERT_EQ(bytes[i], 0) << type;
    ClsFreeRecord(doc_, &r);
  }
}

// A document with a drilling cycle whose hole moves are a nested document.
void BuildWithNestedCycle(ClsDocument_t* doc) {
  ASSERT_EQ(ClsAddCycle(100, 2, 0, 5.0, 0.0, 100.0, 1.0, 0.5, 0.0, 0.0, doc), 0);
  // The list is circular, so the record before the head is the last one, here the cycle just
  // appended.
  ClsCycle_t* cycle = static_cast<ClsCycle_t*>(ClsPrev(doc->records)->payload);
  // From here the nested document belongs to the cycle's payload and is released with it.
  ASSERT_EQ(ClsCreate(&cycle->nested), 0);
  const Vec3_t a = P(1, 1, 0), b = P(1, 1, -5);
  ASSERT_EQ(ClsAddGoto(&a, nullptr, cycle->nested), 0);
  ASSERT_EQ(ClsAddGoto(&b, nullptr, cycle->nested), 0);
  // Used for one record after another: each is made loose, filled in and handed to the document by
  // ClsAppendRecord, after which r is free for the next.
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_FEED_CHANGE, doc, &r), 0);
  static_cast<ClsFeedChange_t*>(r->payload)->factor = 0.5;
  r->flags = CLS_FLAG_SPLIT;
  ASSERT_EQ(ClsAppendRecord(doc, r), 0);
  ASSERT_EQ(ClsNewRecord(CLS_REC_PAINT, doc, &r), 0);
  ClsPaint_t* paint = static_cast<ClsPaint_t*>(r->payload);
  UStrCopy(paint->word, u"COLOR");
  paint->value = 5;
  UStrCopy(paint->text, u"abc");
  ASSERT_EQ(ClsAppendRecord(doc, r), 0);
}

// Copying into a null target creates the document. Unlike ClsCreate, the copy keeps the id of its
// source.
TEST_F(ClsDocument, CopyDeepCopiesNestedCyclesIntoANewDocument) {
  BuildWithNestedCycle(doc_);
  UStrCopy(doc_->toolName, u"EM10");
  doc_->rotaryAxis = P(1, 0, 0);
  doc_->stamp = 77;
  ClsDocument_t* copy = nullptr;
  ASSERT_EQ(ClsCopy(doc_, &copy), 0);
  EXPECT_EQ(copy->id, doc_->id);
  EXPECT_EQ(copy->stamp, 77);
  EXPECT_EQ(std::u16string(copy->toolName), u"EM10");
  EXPECT_EQ(copy->rotaryAxis.x, 1.0);  // a new target takes the whole header

  // With the source gone, a shared payload or nested document would be read after its release in
  // the checks below.
  ClsDestroy(&doc_);  // the copy must not share anything with its source
  const std::vector<CLSToolOp_t*> recs = Records(copy);
  ASSERT_EQ(recs.size(), 3u);
  const ClsCycle_t* cycle = static_cast<const ClsCycle_t*>(recs[0]->payload);
  EXPECT_EQ(cycle->variant, 2);
  EXPECT_EQ(cycle->onFlag, 1);
  ASSERT_NE(cycle->nested, nullptr);
  const std::vector<CLSToolOp_t*> nested = Records(cycle->nested);
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(ClsMovePoint(nested[1])->z, -5.0);
  EXPECT_EQ(static_cast<const ClsFeedChange_t*>(recs[1]->payload)->factor, 0.5);
  EXPECT_EQ(recs[1]->flags, CLS_FLAG_SPLIT);
  const ClsPaint_t* paint = static_cast<const ClsPaint_t*>(recs[2]->payload);
  EXPECT_EQ(std::u16string(paint->word), u"COLOR");
  EXPECT_EQ(paint->value, 5);
  EXPECT_EQ(std::u16string(paint->text), u"abc");
  // Hands the copy to the fixture, so TearDown releases it; the original is already destroyed.
  doc_ = copy;
}

// An existing target gives its own nodes back to its pool before the copy draws from it. The
// leftover count, 4 - 3 = 1, also shows that the two moves of the nested document take no nodes
// from this pool.
TEST_F(ClsDocument, CopyIntoAnExistingTargetKeepsItsRotaryAxisAndReusesItsNodes) {
  BuildWithNestedCycle(doc_);
  UStrCopy(doc_->name, u"SRC");
  ClsDocument_t* target = nullptr;
  ASSERT_EQ(ClsCreate(&target), 0);
  target->rotaryAxis = P(0, 1, 0);
  const Vec3_t p = P(9, 9, 9);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ClsAddGoto(&p, nullptr, target), 0);
  ASSERT_EQ(ClsCopy(doc_, &target), 0);
  EXPECT_EQ(Records(target).size(), 3u);
  EXPECT_EQ(Pool(target).size(), 1u);  // four former records, three reused
  EXPECT_EQ(target->rotaryAxis.y, 1.0);
  EXPECT_EQ(std::u16string(target->name), u"SRC");
  EXPECT_EQ(target->id, doc_->id);
  // Copying a document onto itself leaves it as it is.
  ClsDocument_t* self = target;
  ASSERT_EQ(ClsCopy(target, &self), 0);
  EXPECT_EQ(Records(target).size(), 3u);
  ClsDestroy(&target);
}

TEST_F(ClsDocument, FreeRecordReleasesPayloadAndNestedDocument) {
  BuildWithNestedCycle(doc_);
  CLSToolOp_t* r = nullptr;
  // Unlinks the head without freeing it; the record is then a ring of one that the caller has to
  // release or append.
  ASSERT_EQ(ClsTakeFirstRecord(doc_, &r), 0);
  ASSERT_EQ(r->type, CLS_REC_CYCLE);
  EXPECT_EQ(r->next, r);
  ASSERT_EQ(ClsFreeRecord(doc_, &r), 0);  // the sanitizer finds a leaked nested document
  ASSERT_EQ(Pool(doc_).size(), 1u);
  EXPECT_EQ(doc_->pool->type, 0);
  EXPECT_EQ(doc_->pool->payload, nullptr);
}

// Moves the records from the first argument through the second to the pool, with the last one
// treated by type. From M1 through GOTO2 only M1 goes and the result is GOTO2; from GOTO2 through
// M3 both go and the result is the record after them, GOTO4.
TEST_F(ClsDocument, RecycleThroughKeepsALinearMoveAndMovesAnythingElse) {
  // GOTO0 M1 GOTO2 M3 GOTO4
  const Vec3_t p = P(0, 0, 0);
  for (int i = 0; i < 5; ++i) {
    if (i % 2 == 0) ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
    else ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
  }
  std::vector<CLSToolOp_t*> recs = Records(doc_);
  CLSToolOp_t* result = nullptr;
  ASSERT_EQ(ClsRecycleThrough(recs[1], recs[2], doc_, &result), 0);
  EXPECT_EQ(result, recs[2]);
  EXPECT_EQ(Records(doc_), (std::vector<CLSToolOp_t*>{recs[0], recs[2], recs[3], recs[4]}));
  ASSERT_EQ(ClsRecycleThrough(recs[2], recs[3], doc_, &result), 0);
  EXPECT_EQ(result, recs[4]);
  EXPECT_EQ(Records(doc_), (std::vector<CLSToolOp_t*>{recs[0], recs[4]}));
  // Payloads stay with the pooled nodes until they are reused or freed.
  EXPECT_EQ(Pool(doc_).size(), 3u);
  // The type survives as well, in contrast to ClsFreeRecord, which resets it to 0.
  EXPECT_EQ(recs[2]->type, CLS_REC_GOTO);
  // The head is never moved.
  ASSERT_EQ(ClsRecycleThrough(recs[0], recs[4], doc_, &result), 0);
  EXPECT_EQ(result, recs[0]);
  EXPECT_EQ(Records(doc_).size(), 2u);
}

// Both end records stay. Between neighbours 1 and 2 there is nothing to move; between 1 and 4 the
// records 2 and 3 go.
TEST_F(ClsDocument, RecycleBeforeMovesOnlyWhatLiesBetween) {
  AddGotos(5);
  std::vector<CLSToolOp_t*> recs = Records(doc_);
  CLSToolOp_t* result = nullptr;
  ASSERT_EQ(ClsRecycleBefore(recs[1], recs[2], doc_, &result), 0);
  EXPECT_EQ(result, recs[1]);
  EXPECT_EQ(Records(doc_).size(), 5u);
  ASSERT_EQ(ClsRecycleBefore(recs[1], recs[4], doc_, &result), 0);
  EXPECT_EQ(Records(doc_), (std::vector<CLSToolOp_t*>{recs[0], recs[1], recs[4]}));
  // B not reached: the walk stops at the end of the list.
  ASSERT_EQ(ClsRecycleBefore(recs[1], recs[2], doc_, &result), 0);
  EXPECT_EQ(Records(doc_), (std::vector<CLSToolOp_t*>{recs[0], recs[1]}));
  // Reusing a bulk-recycled node gives it a fresh payload of its new type.
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_COMMAND, doc_, &r), 0);
  // recs[2] entered the pool first and therefore leaves it first, still carrying the payload of a
  // move.
  EXPECT_EQ(r, recs[2]);
  EXPECT_EQ(static_cast<ClsCommand_t*>(r->payload)->major[0], 0);
  ClsFreeRecord(doc_, &r);
}

// The loop ends at the first nonzero result, which is ERR_EMPTY once the list has run out. Freeing
// head after head keeps the original order in the pool.
TEST_F(ClsDocument, TakingEveryRecordOffFillsThePoolInOrder) {
  AddGotos(4);
  const std::vector<CLSToolOp_t*> before = Records(doc_);
  CLSToolOp_t* r = nullptr;
  while (ClsTakeFirstRecord(doc_, &r) == 0) ASSERT_EQ(ClsFreeRecord(doc_, &r), 0);
  EXPECT_EQ(doc_->records, nullptr);
  EXPECT_EQ(Pool(doc_), before);
  EXPECT_EQ(ClsTakeFirstRecord(doc_, &r), ERR_EMPTY);
}

// A null address is a bad argument, whereas an address holding null means there is nothing to
// release and succeeds.
TEST(ClsDocumentArgs, NullArguments) {
  EXPECT_EQ(ClsDestroy(nullptr), ERR_BAD_ARG);
  ClsDocument_t* none = nullptr;
  EXPECT_EQ(ClsDestroy(&none), 0);
  EXPECT_EQ(ClsCreate(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(ClsCopy(nullptr, &none), ERR_BAD_ARG);
  EXPECT_EQ(ClsNewRecord(CLS_REC_GOTO, nullptr, nullptr), ERR_BAD_ARG);
  CLSToolOp_t* r = nullptr;
  EXPECT_EQ(ClsFreeRecord(nullptr, &r), 0);
}

}  // namespace
