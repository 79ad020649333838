/*
 * Checks the binary CL stream writer and the readers of its several layouts against stored
 * fixtures, documents built in place and damaged bytes. Written turns a document into bytes and
 * ReadBytes turns bytes back into a document, both through a temporary file, so round trips can
 * compare whole streams. ClsDescribe condenses the records into one string, after which single
 * payloads are checked by their position in the list. The damage tests patch fixed byte offsets,
 * so a change of layout has to move those offsets and the fixtures together. Documents handed out
 * by a reader are destroyed by the test.
 */
#include "cls/ClsStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "tests/support/cls_describe.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that does not open gives an empty vector, not a failure. Binary mode keeps line-end
// translation away from the bytes.
Bytes Fixture(const char* name) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/cls_stream/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary file holding the bytes, positioned at its start.
FILE* StreamOf(const Bytes& data) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
  // Writing leaves the position at the end, and C requires a repositioning between writing and
  // reading the same stream.
  std::rewind(f);
  return f;
}

// When no temporary file can be made, rc is left untouched; callers therefore start it at -1, so
// that it cannot pass for success.
Bytes Written(const ClsDocument_t* doc, ErrorKind* rc) {
  FILE* f = std::tmpfile();
  Bytes out;
  if (f == nullptr) return out;
  *rc = ClsWriteStream(doc, f);
  // The position right after the write is the length of the stream, so it must be taken before the
  // rewind.
  const long size = std::ftell(f);
  std::rewind(f);
  out.resize(static_cast<size_t>(size));
  // A short read gives an empty result, so a partial stream is not compared as if it were whole.
  if (size > 0 && std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  std::fclose(f);
  return out;
}

using Reader = ErrorKind (*)(FILE*, ClsDocument_t**);

// The reader's result code is passed on unchanged, and out is touched by nothing but the reader.
// The file is closed on success and failure alike.
ErrorKind ReadBytes(Reader read, const Bytes& data, ClsDocument_t** out) {
  FILE* f = StreamOf(data);
  if (f == nullptr) return ERR_FAILED;
  const ErrorKind rc = read(f, out);
  std::fclose(f);
  return rc;
}

// Maps null to an empty string, since a std::u16string cannot be built from a null pointer.
std::u16string Text(const char16_t* t) { return t != nullptr ? std::u16string(t) : std::u16string(); }

void FillHeader(ClsDocument_t* doc) {
  doc->id = 7;
  doc->stamp = 9;
  // Ten bytes are four letters and the terminator, at two bytes each.
  std::memcpy(doc->name, u"PATH", 10);
  std::memcpy(doc->toolName, u"EM10", 10);
  doc->origin = Vec3_t{1, 2, 3};
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  // The sixth value shows what the format leaves out: 99 goes in, and the empty document reads
  // back with 0 in that slot.
  const double cutter[] = {5, 0.5, 0, 0, 40, 99};
  std::memcpy(doc->cutter, cutter, sizeof cutter);
}

TEST(ClsStream, EmptyDocumentIsTheHeaderAndACountOfZero) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), 0);
  FillHeader(doc);
  // Stale memory past a terminator is not written.
  doc->name[6] = u'X';
  ErrorKind rc = -1;
  const Bytes out = Written(doc, &rc);
  ASSERT_EQ(rc, 0);
  // 720 bytes of header and the four-byte record count.
  EXPECT_EQ(out.size(), 724u);
  EXPECT_EQ(out, Fixture("empty_v3.bin"));
  ClsDestroy(&doc);

  ClsDocument_t* back = nullptr;
  ASSERT_EQ(ReadBytes(ClsReadStreamV3, out, &back), 0);
  EXPECT_EQ(back->records, nullptr);
  EXPECT_EQ(back->id, 7);
  EXPECT_EQ(Text(back->name), u"PATH");
  EXPECT_EQ(back->cutter[4], 40);
  EXPECT_EQ(back->cutter[5], 0);
  ClsDestroy(&back);
}

// The document holds seven records, yet its bytes must equal those of an empty one. The count in
// the stream therefore has to be that of the stored records, not the length of the list.
TEST(ClsStream, RecordsOutsideTheFormatAreNotStored) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), 0);
  FillHeader(doc);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), 0);
  ASSERT_EQ(ClsAddDwell(2, doc), 0);
  for (int32_t type : {CLS_REC_ROTABL_TEXT, CLS_REC_FEDSET, CLS_REC_STKBOX, CLS_REC_TLCHPT, CLS_REC_THREAD}) {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(type, doc, &r), 0);
    ASSERT_EQ(ClsAppendRecord(doc, r), 0);
  }
  ErrorKind rc = -1;
  EXPECT_EQ(Written(doc, &rc), Fixture("empty_v3.bin"));
  EXPECT_EQ(rc, 0);
  ClsDestroy(&doc);
}

TEST(ClsStream, EveryStoredRecordTypeRoundTrips) {
  const Bytes golden = Fixture("records_v3.bin");
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ReadBytes(ClsReadStreamV3, golden, &doc), 0);
  // MOTION/START goes in once, right before the first motion.
  EXPECT_EQ(ClsDescribe(doc),
            "T1 T2 CMD G(0,0,5) C G(0,10,0) CMD CY M98 T9 G(1,2,3) T11 T12 T13 T14 T22 G(1,2,3) T25 CY");
  const auto recs = Records(doc);
  // This command is not in the stream; the reader inserts it. The writer leaves it out again,
  // without which the byte comparison at the end would fail.
  EXPECT_EQ(recs[2], ClsFindMotionStart(doc));
  const ClsFedrat_t* fed = static_cast<ClsFedrat_t*>(recs[1]->payload);
  EXPECT_EQ(fed->value, 250);
  EXPECT_EQ(Text(fed->unit), u"MMPM");
  const ClsGoto_t* g = static_cast<ClsGoto_t*>(recs[3]->payload);
  EXPECT_EQ(g->moveFlags, 2);
  EXPECT_EQ(g->status, 1);
  const ClsCommand_t* cmd = static_cast<ClsCommand_t*>(recs[6]->payload);
  EXPECT_EQ(Text(cmd->major), u"SPINDL");
  EXPECT_EQ(Text(cmd->minor), u"COOLANT,ON");
  const ClsCycle_t* cycle = static_cast<ClsCycle_t*>(recs[7]->payload);
  EXPECT_EQ(cycle->code, 100);
  EXPECT_EQ(cycle->tapKind, 2);
  EXPECT_EQ(cycle->clearance, 2);
  EXPECT_EQ(cycle->onFlag, 1);
  ASSERT_NE(cycle->nested, nullptr);
  EXPECT_EQ(ClsDescribe(cycle->nested), "G(1,1,2) M101");
  EXPECT_EQ(cycle->nested->origin.x, 1);  // the owner's frame
  const ClsRotAxis_t* ax = static_cast<ClsRotAxis_t*>(recs[15]->payload);
  EXPECT_EQ(ax->secondary, 1);
  EXPECT_EQ(Text(ax->secondaryName), u"B");
  EXPECT_EQ(ax->secondaryAngle, -15);
  EXPECT_EQ(Text(ax->secondaryDirection), u"CCLW");
  const ClsGotoMultiAxis_t* m = static_cast<ClsGotoMultiAxis_t*>(recs[16]->payload);
  EXPECT_EQ(m->direction1, -1);
  EXPECT_EQ(m->direction2, 0);
  EXPECT_EQ(m->otherAngle2, 8);
  EXPECT_EQ(m->solvedAxis.y, 1);
  EXPECT_EQ(m->moveFlags, 2);
  EXPECT_EQ(m->status, 4);
  const ClsCycle_t* bare = static_cast<ClsCycle_t*>(recs[18]->payload);
  EXPECT_EQ(bare->nested, nullptr);

  ErrorKind rc = -1;
  // Writing back what was read must give the same bytes, which also covers stored fields that have
  // no check of their own above.
  EXPECT_EQ(Written(doc, &rc), golden);
  EXPECT_EQ(rc, 0);
  ClsDestroy(&doc);
}

// The command is added between the two markers but is not stored, so its place is lost. On reading
// it lands directly before the GOTO, behind both markers.
TEST(ClsStream, MotionStartMovesBeforeTheFirstMotion) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_TRANSFER, doc), 0);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc), 0);
  const Vec3_t p{1, 2, 3};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), 0);
  ErrorKind rc = -1;
  const Bytes out = Written(doc, &rc);
  ASSERT_EQ(rc, 0);
  ClsDestroy(&doc);
  ASSERT_EQ(ReadBytes(ClsReadStreamV3, out, &doc), 0);
  EXPECT_EQ(ClsDescribe(doc), "M100 M101 CMD G(1,2,3)");
  ClsDestroy(&doc);
}

// M100 and M101 are the numbers that the transfer and cut markers show in the test before.
TEST(ClsStream, PaintReadsAsAMoveKindMarker) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ReadBytes(ClsReadStreamV3, Fixture("paint_v3.bin"), &doc), 0);
  EXPECT_EQ(ClsDescribe(doc), "M100 CMD M101 M97");
  ClsDestroy(&doc);
}

TEST(ClsStream, LongCommandKeeps257Units) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), 0);
  std::u16string minor(300, u'Q');
  ASSERT_EQ(ClsAddCommand(u"PPRINT", minor.c_str(), doc), 0);
  ErrorKind rc = -1;
  const Bytes out = Written(doc, &rc);
  ASSERT_EQ(rc, 0);
  // The record is its four-byte code and 578 bytes of text, or 289 two-byte units: 257 for the
  // minor word and 32 for the major. The other 43 of the 300 units are dropped without an error.
  EXPECT_EQ(out.size(), 724u + 582u);
  ClsDestroy(&doc);
  ASSERT_EQ(ReadBytes(ClsReadStreamV3, out, &doc), 0);
  const ClsCommand_t* c = static_cast<ClsCommand_t*>(doc->records->payload);
  EXPECT_EQ(Text(c->minor), std::u16string(257, u'Q'));
  EXPECT_EQ(Text(c->major), u"PPRINT");
  ClsDestroy(&doc);
}

TEST(ClsStream, OlderWideLayouts) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ReadBytes(ClsReadStreamV2, Fixture("records_v2.bin"), &doc), 0);
  EXPECT_EQ(ClsDescribe(doc), "CMD G(1,0,0) CMD CY G(1,2,3)");
  // Not const, because the list is fetched again for the version 1 document; the old pointers die
  // with the first one.
  auto recs = Records(doc);
  const ClsCommand_t* c = static_cast<ClsCommand_t*>(recs[2]->payload);
  EXPECT_EQ(Text(c->major), u"PPRINT");
  EXPECT_EQ(Text(c->minor), u"HELLO");
  const ClsCycle_t* cy = static_cast<ClsCycle_t*>(recs[3]->payload);
  EXPECT_EQ(cy->code, 120);
  EXPECT_EQ(cy->variant, 3);
  EXPECT_EQ(cy->tapKind, 0);
  EXPECT_EQ(cy->orient, 7);
  ASSERT_NE(cy->nested, nullptr);
  EXPECT_EQ(ClsDescribe(cy->nested), "G(4,4,4)");
  ClsDestroy(&doc);

  // Opened by hand because ClsReadStream also takes a version number and so does not fit the
  // Reader type.
  FILE* f = StreamOf(Fixture("records_v1.bin"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ClsReadStream(f, 4, &doc), 0);  // any other number: version 1
  std::fclose(f);
  EXPECT_EQ(ClsDescribe(doc), "CMD G(1,2,3) CMD CY G(4,5,6) G(1,2,3)");
  recs = Records(doc);
  EXPECT_EQ(Text(static_cast<ClsCommand_t*>(recs[2]->payload)->minor), u"OLD");
  EXPECT_EQ(static_cast<ClsCycle_t*>(recs[3]->payload)->depth, 9);
  EXPECT_EQ(static_cast<ClsGotoAxis_t*>(recs[4]->payload)->axis.x, 1);
  EXPECT_EQ(static_cast<ClsGotoMultiAxis_t*>(recs[5]->payload)->moveFlags, 0);
  EXPECT_EQ(static_cast<ClsGotoMultiAxis_t*>(recs[5]->payload)->status, 4);
  ClsDestroy(&doc);
}

TEST(ClsStream, EightBitLayouts) {
  // Both readers get the same bytes and must give the same document.
  for (Reader read : {ClsReadStreamNarrow, ClsReadStreamNarrowRaw}) {
    ClsDocument_t* doc = nullptr;
    ASSERT_EQ(ReadBytes(read, Fixture("records_narrow.bin"), &doc), 0);
    EXPECT_EQ(Text(doc->name), u"PATH");
    EXPECT_EQ(Text(doc->toolName), u"EM10");
    EXPECT_EQ(doc->cutter[4], 40);
    EXPECT_EQ(ClsDescribe(doc), "T2 CMD M115 G(1,2,3) CMD");
    const auto recs = Records(doc);
    EXPECT_EQ(Text(static_cast<ClsFedrat_t*>(recs[0]->payload)->unit), u"IPM");
    // The accented letter has to arrive as a single UTF-16 unit.
    EXPECT_EQ(Text(static_cast<ClsCommand_t*>(recs[4]->payload)->minor), u"caf\u00e9");
    ClsDestroy(&doc);
  }
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ReadBytes(ClsReadStreamLegacy, Fixture("records_legacy.bin"), &doc), 0);
  EXPECT_EQ(ClsDescribe(doc), "CMD P4 T20 CMD G(1,2,3)");
  const auto recs = Records(doc);
  EXPECT_EQ(static_cast<ClsDwell_t*>(recs[2]->payload)->time, 2.5);
  const ClsCommand_t* c = static_cast<ClsCommand_t*>(recs[3]->payload);
  EXPECT_EQ(Text(c->major), u"PPRINT");
  // The text fills the field up to the place of its terminator.
  EXPECT_EQ(Text(c->minor), std::u16string(kClsMinorCapacity - 1, u'M'));
  ClsDestroy(&doc);
}

// Every cut of the stream short of its end fails and hands nothing out.
TEST(ClsStream, TruncatedStreamsFailCleanly) {
  const struct {
    const char* file;
    Reader read;
  } cases[] = {{"records_v3.bin", ClsReadStreamV3},       {"records_v2.bin", ClsReadStreamV2},
               {"records_v1.bin", ClsReadStreamV1},       {"records_narrow.bin", ClsReadStreamNarrow},
               {"records_legacy.bin", ClsReadStreamLegacy}};
  for (const auto& c : cases) {
    const Bytes full = Fixture(c.file);
    // A missing fixture would be empty and the loop below would then check nothing.
    ASSERT_FALSE(full.empty()) << c.file;
    // Steps by single bytes through the header, the count and the first records, then by seven to
    // keep the run short. The full length is left out, as it would succeed.
    for (size_t n = 0; n < full.size(); n += (n < 800 ? 1 : 7)) {
      // An address that is no document and is never dereferenced. If it is still in out
      // afterwards, the failing reader did not write there.
      ClsDocument_t* sentinel = reinterpret_cast<ClsDocument_t*>(&n);
      ClsDocument_t* out = sentinel;
      EXPECT_EQ(ReadBytes(c.read, Bytes(full.begin(), full.begin() + static_cast<long>(n)), &out), ERR_READ)
          << c.file << " " << n;
      EXPECT_EQ(out, sentinel);
    }
  }
}

// Overwrites four bytes in the machine's own byte order; at + 4 must not pass the end of the
// vector. memcpy is used because the offset need not be aligned.
void PutI32(Bytes* b, size_t at, int32_t v) { std::memcpy(b->data() + at, &v, 4); }

TEST(ClsStream, CorruptCountsAndCodesFailCleanly) {
  const Bytes golden = Fixture("records_v3.bin");
  const size_t countAt = 720, firstCode = 724;
  // The nested count of the first cycle: its code sits after the records
  // RAPID 4, FEDRAT 28, GOTO 36, CIRCLE 68, GOTO 36, COMMAND 582 bytes.
  const size_t cycleAt = firstCode + 4 + 28 + 36 + 68 + 36 + 582;
  const size_t nestedCountAt = cycleAt + 72;
  // Each case patches one number in a fresh copy: counts that are negative, enormous or simply
  // more than the data holds, then record codes that the reader must refuse, at the top level and
  // inside a cycle.
  const struct {
    size_t at;
    int32_t value;
  } cases[] = {{countAt, -1},       {countAt, 0x7fffffff}, {countAt, 100}, {firstCode, 16}, {firstCode, 99},
               {firstCode, -6},     {nestedCountAt, -3},   {nestedCountAt, 0x7fffffff},
               {nestedCountAt + 4, 4}};  // a CIRCLE inside a cycle
  for (const auto& c : cases) {
    Bytes b = golden;
    PutI32(&b, c.at, c.value);
    ClsDocument_t* out = nullptr;
    EXPECT_EQ(ReadBytes(ClsReadStreamV3, b, &out), ERR_READ) << c.at << " " << c.value;
    EXPECT_EQ(out, nullptr);
  }
}

TEST(ClsStream, LegacyCountedTextsAreChecked) {
  const Bytes golden = Fixture("records_legacy.bin");
  // Header 436, PAINT 52, HPARMS 68, DWELL 12, then the counted command.
  const size_t lengthAt = 436 + 52 + 68 + 12 + 4;
  // A negative length, the largest one, and one that is merely too long.
  for (int32_t bad : {-1, 0x7fffffff, 4000}) {
    Bytes b = golden;
    PutI32(&b, lengthAt, bad);
    ClsDocument_t* out = nullptr;
    EXPECT_EQ(ReadBytes(ClsReadStreamLegacy, b, &out), ERR_READ) << bad;
    EXPECT_EQ(out, nullptr);
  }
}

TEST(ClsStream, TextsWithoutTerminatorsEndInsideTheirFields) {
  Bytes b = Fixture("empty_v3.bin");
  // The name takes bytes 8 to 519, or 256 units, and the loop leaves none of them zero. The reader
  // must give up the last unit for a terminator, which leaves 255 letters.
  for (size_t i = 8; i < 520; i += 2) {
    b[i] = 'A';
    b[i + 1] = 0;
  }
  // The same for the tool name: 32 units in the stream, 31 letters in the document.
  for (size_t i = 616; i < 680; i += 2) {
    b[i] = 'B';
    b[i + 1] = 0;
  }
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ReadBytes(ClsReadStreamV3, b, &doc), 0);
  EXPECT_EQ(Text(doc->name), std::u16string(kClsNameCapacity - 1, u'A'));
  EXPECT_EQ(Text(doc->toolName), std::u16string(kClsToolNameCapacity - 1, u'B'));
  ClsDestroy(&doc);
}

TEST(ClsStream, NullArgumentsDoNothing) {
  ClsDocument_t* out = nullptr;
  EXPECT_EQ(ClsReadStreamV3(nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ClsWriteStream(nullptr, nullptr), 0);
}

TEST(ClsStream, WriteToAReadOnlyStreamFails) {
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/cls_stream/empty_v3.bin";
  // The mode makes the writes fail and keeps the fixture intact. Even a document without records
  // has a header to write, so the error must show.
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), 0);
  EXPECT_EQ(ClsWriteStream(doc, f), ERR_WRITE);
  std::fclose(f);
  ClsDestroy(&doc);
}

TEST(ClsStream, CycleBlockOnItsOwn) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ClsWriteStreamCycle(f, nullptr), 0);
  // A cycle without a nested document still takes four bytes.
  EXPECT_EQ(std::ftell(f), 4);
  std::rewind(f);
  // Starts as a non-null dummy, so the null checked below must have been set by the reader. Here
  // null is a successful result, unlike a failed read, which leaves out alone.
  ClsDocument_t* nested = reinterpret_cast<ClsDocument_t*>(&f);
  ASSERT_EQ(ClsReadStreamCycle(f, nullptr, &nested), 0);
  EXPECT_EQ(nested, nullptr);
  std::fclose(f);
}

}  // namespace
