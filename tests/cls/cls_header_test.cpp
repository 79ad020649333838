/*
 * Tests taking documents apart and putting them together: splitting one at its MOPNM commands,
 * joining neighbouring operations of the same name, and copying headers, duplicating records or
 * moving them between documents. The split functions consume their source, set the caller's
 * pointer to null and return an array of new documents. Results are mostly compared through
 * ClsDescribe, where a command shows as CMD and a move with its coordinates, so different x values
 * tell the moves apart.
 */
#include "cls/ClsHeader.h"

#include <gtest/gtest.h>

#include <string>

#include "cls/ClsBuild.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"

namespace {

// Valid for command records only, since the payload is cast without a look at the type.
std::u16string Minor(const CLSToolOp_t* r) { return static_cast<const ClsCommand_t*>(r->payload)->minor; }
std::u16string Major(const CLSToolOp_t* r) { return static_cast<const ClsCommand_t*>(r->payload)->major; }

void Goto(ClsDocument_t* doc, double x) {
  const Vec3_t p = {x, 0, 0};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), ERR_OK);
}

// Owns the array of a split and the documents in it, so they are released even when an ASSERT
// leaves the test early. A null array means the split gave nothing to release.
struct Parts {
  ArrayPtr_t* array = nullptr;
  ~Parts() {
    if (array == nullptr) return;
    for (int i = 0; i < ArrayPtrCount(array); ++i) {
      ClsDocument_t* d = static_cast<ClsDocument_t*>(ArrayPtrAt(array, i));
      // ClsDestroy needs the address of a pointer, hence the local d. The documents go before the
      // array because the array is the only way to reach them.
      ClsDestroy(&d);
    }
    ArrayPtrFree(array);
  }
  ClsDocument_t* At(int i) const { return static_cast<ClsDocument_t*>(ArrayPtrAt(array, i)); }
};

// The records ahead of the first MOPNM, a command and a move, end up in no part. Each part begins
// with its own MOPNM, takes id and stamp from the source, and gets the source's name with its
// index added.
TEST(ClsSplitByOperation, TwoOperationsEachStartingAtItsMopnm) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), ERR_OK);
  SetWide(doc->name, kClsNameCapacity, "PART");
  doc->id = 41;
  doc->stamp = 42;
  ASSERT_EQ(ClsAddCommand(u"MODE", u"UNIT,4", doc), ERR_OK);
  Goto(doc, 1);
  ASSERT_EQ(ClsAddCommand(u"MOPNM", u"ROUGH", doc), ERR_OK);
  // Twelve numbers: the first three are the origin, the other nine fill the axes in order. So
  // 0,1,0,-1 puts 1 in m[1] and -1 in m[3]. The command itself stays in the part as a record.
  ASSERT_EQ(ClsAddCommand(u"MSYS", u"1,2,3,0,1,0,-1,0,0,0,0,1", doc), ERR_OK);
  Goto(doc, 2);
  ASSERT_EQ(ClsAddCommand(u"MOPNM", u"FINISH", doc), ERR_OK);
  Goto(doc, 3);
  Goto(doc, 4);

  Parts parts;
  ASSERT_EQ(ClsSplitByOperation(&doc, &parts.array), ERR_OK);
  EXPECT_EQ(doc, nullptr);
  ASSERT_EQ(ArrayPtrCount(parts.array), 2);
  const ClsDocument_t* first = parts.At(0);
  const ClsDocument_t* second = parts.At(1);
  EXPECT_EQ(ClsDescribe(first), "CMD CMD G(2,0,0)");
  EXPECT_EQ(Minor(first->records), u"ROUGH");
  EXPECT_EQ(ClsDescribe(second), "CMD G(3,0,0) G(4,0,0)");
  EXPECT_EQ(Major(second->records), u"MOPNM");
  EXPECT_EQ(std::u16string(first->name), u"PART0");
  EXPECT_EQ(std::u16string(second->name), u"PART1");
  EXPECT_EQ(first->id, 41);
  EXPECT_EQ(second->stamp, 42);
  EXPECT_EQ(first->origin.x, 1);
  EXPECT_EQ(first->origin.z, 3);
  EXPECT_EQ(first->axes.m[1], 1);
  EXPECT_EQ(first->axes.m[3], -1);
  EXPECT_EQ(second->axes.m[0], 1);  // no MSYS: identity
  EXPECT_EQ(second->axes.m[8], 1);
  EXPECT_EQ(second->origin.x, 0);
}

// A document without operations is still consumed, and the call succeeds with an array of length
// zero.
TEST(ClsSplitByOperation, WithoutMopnmNothingRemains) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), ERR_OK);
  Goto(doc, 1);
  Parts parts;
  ASSERT_EQ(ClsSplitByOperation(&doc, &parts.array), ERR_OK);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(ArrayPtrCount(parts.array), 0);
}

// Five of the twelve numbers are not used in part: even the origin, whose three values are all
// present, stays at zero.
TEST(ClsSplitByOperation, ShortMsysTextLeavesTheIdentityFrame) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"MOPNM", u"A", doc), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"MSYS", u"5,5,5,0,1", doc), ERR_OK);
  Parts parts;
  ASSERT_EQ(ClsSplitByOperation(&doc, &parts.array), ERR_OK);
  ASSERT_EQ(ArrayPtrCount(parts.array), 1);
  EXPECT_EQ(parts.At(0)->origin.x, 0);
  EXPECT_EQ(parts.At(0)->axes.m[0], 1);
}

// A null address is a bad argument, an address holding a null document is an empty input. The
// array pointer is left null.
TEST(ClsSplitByOperation, ArgumentFailures) {
  ArrayPtr_t* array = nullptr;
  EXPECT_EQ(ClsSplitByOperation(nullptr, &array), ERR_BAD_ARG);
  ClsDocument_t* none = nullptr;
  EXPECT_EQ(ClsSplitByOperation(&none, &array), ERR_EMPTY);
  EXPECT_EQ(array, nullptr);
}

TEST(ClsHeaderCopies, CopyHeaderKeepsFieldsWithoutRecords) {
  ClsDocPtr doc = NewDoc();
  SetWide(doc->name, kClsNameCapacity, "OP");
  doc->cutter[0] = 5;
  doc->origin = {1, 2, 3};
  Goto(doc.get(), 1);
  ClsDocument_t* copy = nullptr;
  ASSERT_EQ(ClsCopyHeader(doc.get(), &copy), ERR_OK);
  // Takes over the copy, so the plain pointer is only for reading from here on.
  ClsDocPtr owned(copy);
  EXPECT_EQ(copy->records, nullptr);
  EXPECT_EQ(copy->pool, nullptr);
  EXPECT_EQ(copy->id, doc->id);
  EXPECT_EQ(copy->cutter[0], 5);
  EXPECT_EQ(copy->origin.z, 3);
  EXPECT_EQ(std::u16string(copy->name), u"OP");
}

// The duplicate is made for another document and has its own payload, so either record can be
// released without harm to the other.
TEST(ClsHeaderCopies, DuplicateRecordCopiesTypeFlagsAndPayload) {
  ClsDocPtr doc = NewDoc();
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"HELLO", doc.get()), ERR_OK);
  doc->records->flags = CLS_FLAG_LIFTED;
  ClsDocPtr other = NewDoc();
  CLSToolOp_t* dup = nullptr;
  ASSERT_EQ(ClsDuplicateRecord(doc->records, other.get(), &dup), ERR_OK);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->type, CLS_REC_COMMAND);
  EXPECT_EQ(dup->flags, CLS_FLAG_LIFTED);
  EXPECT_EQ(Minor(dup), u"HELLO");
  EXPECT_NE(dup->payload, doc->records->payload);
  // Until this call the duplicate is in no list; appending it hands it to the other document.
  ASSERT_EQ(ClsAppendRecord(other.get(), dup), ERR_OK);
  EXPECT_EQ(Records(other.get()).size(), 1u);
}

// The records keep their order behind those already in the target. A source that is empty, as
// after the first move, or null changes nothing and still succeeds.
TEST(ClsHeaderCopies, MoveRecordsAppendsAndEmptiesTheSource) {
  ClsDocPtr a = NewDoc(), b = NewDoc();
  Goto(a.get(), 1);
  Goto(b.get(), 2);
  Goto(b.get(), 3);
  ASSERT_EQ(ClsMoveRecords(b.get(), a.get()), ERR_OK);
  EXPECT_EQ(ClsDescribe(a.get()), "G(1,0,0) G(2,0,0) G(3,0,0)");
  EXPECT_EQ(b->records, nullptr);
  EXPECT_EQ(ClsMoveRecords(b.get(), a.get()), ERR_OK);
  EXPECT_EQ(ClsMoveRecords(nullptr, a.get()), ERR_OK);
  EXPECT_EQ(ClsDescribe(a.get()), "G(1,0,0) G(2,0,0) G(3,0,0)");
}

}  // namespace

namespace {

// Only neighbours are joined: ROUGH, ROUGH, FINISH, ROUGH gives three documents, because FINISH
// separates the last ROUGH from the first two. The names array runs parallel to the documents.
TEST(ClsSplitAndGroupByName, ConsecutiveOperationsOfOneNameAreJoined) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), ERR_OK);
  SetWide(doc->name, kClsNameCapacity, "PART");
  const char16_t* names[] = {u"ROUGH", u"ROUGH", u"FINISH", u"ROUGH"};
  double x = 0;
  for (const char16_t* name : names) {
    ASSERT_EQ(ClsAddCommand(u"MOPNM", name, doc), ERR_OK);
    // x rises before each move, so the four operations hold the moves 1-2, 3-4, 5-6 and 7-8.
    Goto(doc, ++x);
    Goto(doc, ++x);
  }
  ArrayPtr_t* docs = nullptr;
  ArrayPtr_t* opNames = nullptr;
  ASSERT_EQ(ClsSplitAndGroupByName(&doc, &docs, &opNames), ERR_OK);
  Parts parts;
  // Only the documents pass to Parts; the names array is freed separately below, after its last
  // read.
  parts.array = docs;
  EXPECT_EQ(doc, nullptr);
  ASSERT_EQ(ArrayPtrCount(docs), 3);
  ASSERT_EQ(ArrayPtrCount(opNames), 3);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ArrayPtrAt(opNames, 0))), u"ROUGH");
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ArrayPtrAt(opNames, 1))), u"FINISH");
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ArrayPtrAt(opNames, 2))), u"ROUGH");
  ArrayPtrFree(opNames);
  // The second ROUGH's moves follow the first's, after a link.
  const std::string joined = ClsDescribe(parts.At(0));
  // rfind from position 0 tests for a prefix. The records between the two pairs of moves are left
  // open, so the link may change its form without breaking this test.
  EXPECT_EQ(joined.rfind("CMD G(1,0,0) G(2,0,0)", 0), 0u) << joined;
  EXPECT_NE(joined.find("G(3,0,0) G(4,0,0)"), std::string::npos) << joined;
  EXPECT_EQ(ClsDescribe(parts.At(1)), "CMD G(5,0,0) G(6,0,0)");
  EXPECT_EQ(ClsDescribe(parts.At(2)), "CMD G(7,0,0) G(8,0,0)");
}

}  // namespace
