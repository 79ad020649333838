/*
 * Checks the text lines written for CL records. Most tests fill a payload by hand, let one printer
 * write into a memory stream and compare the whole line, commas and line ends included. One test
 * goes the full way: it builds a document, prints each record, reads the listing back and compares
 * the two lists record by record. The expected lines therefore also have to be ones the text
 * reader accepts.
 */
#include "cls/ClsPrint.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsTextRead.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_text.h"

namespace {

// What a printer writes, captured from a memory stream.
std::string Capture(const std::function<void(FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  print(f);
  // Buffer and size are final only after the stream is closed, so the string is built after this.
  // The buffer then belongs to the caller, who has to free it.
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

// Nearly each field has a value of its own, so two swapped fields would show in the line. Mode 2
// writes SINGLE and mode 3 leaves it out; side picks ID or OD, hand LEFT or RIGHT, direction CCLW
// or CLW. The thread line carries no line end.
TEST(ClsPrint, ToolChangePointAndThreadCycleLines) {
  EXPECT_EQ(Capture([](FILE* f) { ClsPrintToolChangePoint(1, 2, 3, f); }), "TLCHPT/1.000000,2.000000,3.000000\n");
  ClsThread_t t{};
  t.mode = 2;
  t.side = 1;
  t.hand = -1;
  t.direction = 0;
  t.majorDiameter = 1;
  t.minorDiameter = 2;
  t.length = 3;
  t.finishZ = 4;  // not part of the line
  t.angle = 5;
  t.pitch = 6;
  t.taper = 7;
  t.depth = 8;
  t.firstCutDepth = 9;
  t.minimumDepth = 10;
  t.finishStock = 11;
  t.finishCuts = 3;
  t.infeedType = -2;
  EXPECT_EQ(Capture([&](FILE* f) { ClsPrintThreadCycle(&t, f); }),
            "CYCLE/THREAD,SINGLE,ID,1.000000,2.000000,3.000000,5.000000,6.000000,7.000000,8.000000,9.000000,"
            "LEFT,CCLW,3,10.000000,11.000000,-2");
  t.mode = 3;
  t.side = 0;
  t.hand = 1;
  t.direction = 1;
  // The first 37 characters reach just into the third number, enough to show that OD follows
  // THREAD directly without SINGLE.
  EXPECT_EQ(Capture([&](FILE* f) { ClsPrintThreadCycle(&t, f); }).substr(0, 37),
            "CYCLE/THREAD,OD,1.000000,2.000000,3.0");
  EXPECT_NE(Capture([&](FILE* f) { ClsPrintThreadCycle(&t, f); }).find("RIGHT,CLW,"), std::string::npos);
  // A null file writes nothing and does not read the payload.
  ClsPrintThreadCycle(nullptr, nullptr);
  ClsPrintToolChangePoint(1, 2, 3, nullptr);
}

// Covers the edge cases beside the plain lines. A FEDRAT without a unit drops the unit and its
// comma, while a FEDSET without one keeps the trailing comma and drops an unknown kind such as 9.
// The machine argument overrides the rotary record: 1 prints just the first angle, 2 prints both,
// 0 prints nothing. A missing paint payload still ends its line.
TEST(ClsPrint, RecordLines) {
  ClsFedrat_t fedrat{12.5, 0, u"IPM"};
  ClsFedrat_t bare{7.0, 0, u""};
  ClsFedrat_t fedset{3.0, CLS_FEDSET_APPROACH, u"MMPM"};
  ClsFedrat_t fedsetBare{3.0, 9, u""};
  ClsGoto_t g{{1, -2, 0.5}, 0, 0};
  ClsGotoAxis_t ga{{1, 2, 3}, 0, 0, {0, 0, 1}};
  ClsCircle_t c{{1, 2, 3}, {0, 0, -1}, 4, 0, 0};
  ClsHelix_t h{1, 2};
  ClsCommand_t cmd{u"PPRINT", u"HELLO, WORLD"};
  ClsGotoMultiAxis_t gm{};
  gm.point = {1, 2, 3};
  gm.angle1 = 30;
  gm.direction1 = 1;
  gm.angle2 = 45;
  gm.direction2 = -1;
  ClsRotAxis_t rot4{0, u"", 30, u"CLW", u"", 0, u"", 0};
  ClsRotAxis_t rot5{1, u"", 10, u"CCLW", u"", 20, u"CLW", 0};
  ClsStkbox_t box{{0, 0, 0, 100, 50, 20}};
  ClsRotablText_t rt{u"AAXIS", u"INCR", 15, u"CLW", 100};
  // The lambdas refer to the payloads above, which must stay alive until the loop below has run
  // them.
  const std::pair<std::function<void(FILE*)>, const char*> cases[] = {
      {[](FILE* f) { ClsPrintRapid(f); }, "RAPID\n"},
      {[&](FILE* f) { ClsPrintFedrat(&fedrat, f); }, "FEDRAT/IPM,12.500000\n"},
      {[&](FILE* f) { ClsPrintFedrat(&bare, f); }, "FEDRAT/7.000000\n"},
      {[&](FILE* f) { ClsPrintFedset(&fedset, f); }, "FEDSET/ APPROACH,3.000000,MMPM\n"},
      {[&](FILE* f) { ClsPrintFedset(&fedsetBare, f); }, "FEDSET/3.000000,\n"},
      {[&](FILE* f) { ClsPrintGoto(&g, f); }, "GOTO/1.000000,-2.000000,0.500000\n"},
      {[&](FILE* f) { ClsPrintGotoAxis(&ga, f); }, "GOTO/1.000000,2.000000,3.000000,0.000000,0.000000,1.000000\n"},
      {[&](FILE* f) { ClsPrintCircle(&c, f); },
       "CIRCLE/1.000000,2.000000,3.000000,0.000000,0.000000,-1.000000,4.000000\n"},
      {[&](FILE* f) { ClsPrintHelix(&h, f); }, "HELIX/1.000000,2.000000,\n"},
      {[&](FILE* f) { ClsPrintSpiral(&h, f); }, "SPIRAL/1.000000,2.000000,\n"},
      {[&](FILE* f) { ClsPrintCommand(&cmd, f); }, "PPRINT/HELLO, WORLD\n"},
      {[&](FILE* f) { ClsPrintGotoMultiAxis(&gm, f); },
       "GOTO5AX/1.000000,2.000000,3.000000,30.000000,1,45.000000,-1\n"},
      {[&](FILE* f) { ClsPrintRotAxis(&rot4, f); }, "ROT4AXIS/30.000000,CLW\n"},
      {[&](FILE* f) { ClsPrintRotAxis(&rot5, f); }, "ROT5AXIS/10.000000,CCLW,20.000000,CLW\n"},
      {[&](FILE* f) { ClsPrintRotAxisForMachine(&rot5, 1, f); }, "ROT4AXIS/10.000000,CCLW\n"},
      {[&](FILE* f) { ClsPrintRotAxisForMachine(&rot5, 2, f); }, "ROT5AXIS/10.000000,CCLW,20.000000,CLW\n"},
      {[&](FILE* f) { ClsPrintRotAxisForMachine(&rot5, 0, f); }, ""},
      {[&](FILE* f) { ClsPrintStkbox(&box, f); },
       "STKBOX/0.000000,0.000000,0.000000,100.000000,50.000000,20.000000\n"},
      {[&](FILE* f) { ClsPrintRotablText(&rt, f); }, "ROTABL/AAXIS,INCR,15.000000,CLW,100.000000\n"},
      {[&](FILE* f) { ClsPrintRothed(&rt, f); }, "ROTHED/AAXIS,INCR,15.000000,CLW,100.000000\n"},
      {[](FILE* f) { ClsPrintPaint(nullptr, f); }, "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Capture(c.first), c.second);
}

// The code picks the cycle word, and the variant picks the modifier and which values follow. DEEP
// alone prints the increment, CSINK prints its angle and depth and nothing else, and TAP gives
// threads per inch where the others give a feed. Code 0 prints OFF, and an unknown code leaves
// just the word and its slash.
TEST(ClsPrint, CycleLines) {
  struct CycleCase {
    ClsCycle_t cycle;
    const char* line;
  };
  // All cases share the same numbers, so any difference between the lines comes from the code and
  // the variant.
  auto Make = [](int32_t code, int32_t variant, int32_t tapKind) {
    ClsCycle_t c{};
    c.code = code;
    c.variant = variant;
    c.tapKind = tapKind;
    c.depth = 5;
    c.tpi = 20;
    c.feed = 100;
    c.clearance = 2;
    c.increment = 1;
    c.dwell = 0.5;
    c.orient = 90;
    c.onFlag = code != 0;
    c.csinkAngle = 82;
    return c;
  };
  const CycleCase cases[] = {
      {Make(0, 0, 0), "CYCLE/OFF\n"},
      {Make(100, 2, 0),
       "CYCLE/DRILL,DEEP,5.000000,IPM,100.000000,CLEAR,2.000000,INCR,1.000000,DWELL,0.500000\n"},
      {Make(100, 1, 0), "CYCLE/DRILL,5.000000,IPM,100.000000,CLEAR,2.000000,DWELL,0.500000\n"},
      {Make(100, 3, 0), "CYCLE/DRILL,CSINK,82.000000,5.000000\n"},
      {Make(110, 10, 0), "CYCLE/TAP,LEFT,5.000000,TPI,20.000000,CLEAR,2.000000,DWELL,0.500000\n"},
      {Make(110, 14, 0), "CYCLE/TAP,UD1,RIGHT,5.000000,TPI,20.000000,CLEAR,2.000000,DWELL,0.500000\n"},
      {Make(120, 6, 0),
       "CYCLE/BORE,NODRAG,5.000000,IPM,100.000000,CLEAR,2.000000,DWELL,0.500000,ORIENT,90.000000\n"},
      {Make(130, 17, 0),
       "CYCLE/BORE,BACK,UD2,5.000000,IPM,100.000000,CLEAR,2.000000,DWELL,0.500000,ORIENT,90.000000\n"},
      {Make(-1, -1, 0), "CYCLE/\n"},
  };
  for (const CycleCase& c : cases) EXPECT_EQ(Capture([&](FILE* f) { ClsPrintCycle(&c.cycle, f); }), c.line);
}

TEST(ClsPrint, NumbersIgnoreTheProcessLocale) {
  // The editor's toolkit sets the process locale from the environment; a
  // German locale must not turn the decimal point into a comma.
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  ClsGoto_t g{{1.5, 2, 3}, 0, 0};
  const std::string line = Capture([&](FILE* f) { ClsPrintGoto(&g, f); });
  // The locale belongs to the whole process, so it is set back before the skip or the comparison
  // can leave the test; otherwise later tests would run under it.
  std::setlocale(LC_NUMERIC, "C");
  if (set == nullptr) GTEST_SKIP() << "no German locale installed";
  EXPECT_EQ(line, "GOTO/1.500000,2.000000,3.000000\n");
}

// Both words are filled to the last element, so a printer that looks for a terminator would run
// into the neighbouring field. The euro sign does not fit into one byte and comes out as a
// question mark.
TEST(ClsPrint, TextFieldsWithoutTerminatorStopAtTheirCapacity) {
  ClsRotablText_t rt{};
  for (char16_t& ch : rt.axisWord) ch = u'A';  // no terminator
  for (char16_t& ch : rt.secondWord) ch = u'B';
  rt.directionWord[0] = u'\u20AC';  // beyond one byte
  const std::string line = Capture([&](FILE* f) { ClsPrintRotablText(&rt, f); });
  EXPECT_EQ(line, "ROTABL/AAAAAAAA,BBBBBBBB,0.000000,?,0.000000\n");
}

// The listing lines of a document read back into equal records.
TEST(ClsPrint, ListingLinesReadBackIntoEqualRecords) {
  // The document gets records of many types, several with optional parts left out, such as the
  // feed without a unit and the rotary record with a single angle.
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), 0);
  const Vec3_t p{1.25, -2.5, 3}, axis{0, 0.6, 0.8}, centre{0, 0, -1};
  ASSERT_EQ(ClsAddCommand(u"PARTNO", u"BRACKET, LEFT", doc), 0);
  ASSERT_EQ(ClsAddFedrat(u"IPM", 20.0, doc), 0);
  ASSERT_EQ(ClsAddFedrat(nullptr, 35.5, doc), 0);
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc, &r), 0);
  ASSERT_EQ(ClsAppendRecord(doc, r), 0);
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), 0);
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc), 0);
  ASSERT_EQ(ClsAddCircleCentre(&centre, &axis, 2.5, doc, nullptr), 0);
  ASSERT_EQ(ClsAddHelix(0.5, 4.0, doc), 0);
  ASSERT_EQ(ClsAddSpiral(0.25, 8.0, doc), 0);
  ASSERT_EQ(ClsAddRotAxis(0, nullptr, 12.5, 1, nullptr, 0, 0, 0, doc, nullptr), 0);
  ASSERT_EQ(ClsAddRotAxis(1, nullptr, 10, 0, nullptr, -20, 1, 0, doc, nullptr), 0);
  ASSERT_EQ(ClsAddCycle(100, 2, 0, 5, 0, 100, 2, 1, 0.5, 0, doc), 0);
  ASSERT_EQ(ClsAddCycle(100, 1, 0, 7, 0, 60, 3, 0, 0, 0, doc), 0);
  ASSERT_EQ(ClsAddCycle(110, 9, 0, 6, 20, 0, 1, 0, 0.25, 0, doc), 0);
  ASSERT_EQ(ClsAddCycle(120, 6, 0, 4, 0, 50, 1, 0, 0, 45, doc), 0);
  ASSERT_EQ(ClsAddCycle(130, 16, 0, 4, 0, 50, 1, 0, 0, 45, doc), 0);
  // CYCLE/OFF, FEDSET, STKBOX, TLCHPT and ROTABL as the reader makes them.
  ClsDocument_t* extra = nullptr;
  {
    const char text[] =
        "CYCLE/OFF\nFEDSET/TRANSFER,250,MMPM\nSTKBOX/0,0,0,100,50,20\nTLCHPT/0,0,200\nROTABL/BAXIS,ABS,15,CLW,100\n";
    // The stream is opened on a writable copy, and the length of the string leaves out the
    // terminator, so the reader does not see a stray zero byte at the end.
    std::string copy = text;
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_EQ(ClsReadText(f, &extra), 0);
    std::fclose(f);
  }
  BsListNode_t* head = doc->records;
  BsListNode_t* chain = extra->records;
  // The records change owner here. The extra document must let go of them first, or destroying it
  // below would free records that now belong to doc.
  extra->records = nullptr;
  BsListAppendList(chain, &head);
  // Appending works on a local head pointer, which has to be written back in case the head has
  // changed.
  doc->records = static_cast<CLSToolOp_t*>(head);
  ClsDestroy(&extra);

  const std::string listing = Capture([&](FILE* f) {
    // The printer returns 1 when it has written a line; any other result means that a record type
    // in the document has no printer and would be missing from the listing.
    for (const CLSToolOp_t* rec : Records(doc)) EXPECT_EQ(ClsPrintRecord(rec, f), 1) << rec->type;
  });
  std::string copy = listing;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  ClsDocument_t* back = nullptr;
  ASSERT_EQ(ClsReadText(f, &back), 0);
  std::fclose(f);

  const std::vector<CLSToolOp_t*> a = Records(doc), b = Records(back);
  // The counts must agree before the loop, since it indexes both lists with the same i.
  ASSERT_EQ(a.size(), b.size()) << listing;
  for (size_t i = 0; i < a.size(); ++i) {
    // Equal types come first because the payload size and the casts below are taken from the first
    // record and applied to both.
    ASSERT_EQ(a[i]->type, b[i]->type) << i << "\n" << listing;
    // A size of zero means that the type has no payload, as for a bare statement, so equal types
    // are enough.
    const int32_t size = ClsPayloadSize(a[i]->type);
    if (size == 0) continue;
    // Command texts are kept at their own length, so they are compared as strings and not as bytes
    // of the payload.
    if (a[i]->type == CLS_REC_COMMAND) {
      const auto* ca = static_cast<const ClsCommand_t*>(a[i]->payload);
      const auto* cb = static_cast<const ClsCommand_t*>(b[i]->payload);
      EXPECT_EQ(std::u16string(ca->major), std::u16string(cb->major)) << "record " << i;
      EXPECT_EQ(std::u16string(ca->minor), std::u16string(cb->minor)) << "record " << i;
      continue;
    }
    // Payloads compare byte for byte: every value printed with six decimals
    // above reads back exactly, and text fields are zero-filled alike.
    EXPECT_EQ(std::memcmp(a[i]->payload, b[i]->payload, static_cast<size_t>(size)), 0)
        << "record " << i << " of type " << a[i]->type << "\n" << listing;
  }
  ClsDestroy(&back);
  ClsDestroy(&doc);
}

// A marker record has no line of its own: the printer returns 0 and the stream stays empty. The
// same result comes back for a missing record, before the file is used. The record was never
// appended to a document, so the test frees it itself.
TEST(ClsPrint, RecordWithoutPrinterWritesNothing) {
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_MARKER, nullptr, &r), 0);
  r->marker = CLS_MK_CUT;
  EXPECT_EQ(Capture([&](FILE* f) { EXPECT_EQ(ClsPrintRecord(r, f), 0); }), "");
  ClsFreeRecordAndNode(&r);
  EXPECT_EQ(ClsPrintRecord(nullptr, nullptr), 0);
}

// The FEDSET kind words are the listing's own, the approach word with its
// leading blank included; HELIX and SPIRAL print each value with "%f,".
TEST(ClsPrint, FedsetHelixAndSpiralLinesKeepTheListingsWords) {
  // One kind with its expected line; kind 0 stands for a feed without a kind word, where the value
  // follows the slash directly.
  struct Case {
    int32_t kind;
    const char* line;
  };
  const Case kinds[] = {
      {CLS_FEDSET_PLUNGE, "FEDSET/PLUNGE,3.000000,IPM\n"},    {CLS_FEDSET_APPROACH, "FEDSET/ APPROACH,3.000000,IPM\n"},
      {CLS_FEDSET_ENGAGE, "FEDSET/ENGAGE,3.000000,IPM\n"},    {CLS_FEDSET_CUT, "FEDSET/CUT,3.000000,IPM\n"},
      {CLS_FEDSET_RETRACT, "FEDSET/RETRACT,3.000000,IPM\n"},  {CLS_FEDSET_DEPART, "FEDSET/DEPART,3.000000,IPM\n"},
      {CLS_FEDSET_TRANSFER, "FEDSET/TRANSFER,3.000000,IPM\n"}, {0, "FEDSET/3.000000,IPM\n"},
  };
  // Value and unit are the same in each case, so the lines differ by the kind word alone.
  for (const Case& c : kinds) {
    ClsFedrat_t f{3.0, c.kind, u"IPM"};
    EXPECT_EQ(Capture([&](FILE* out) { ClsPrintFedset(&f, out); }), c.line) << c.kind;
  }
  // Each line is ended so that the next record's number starts a line of
  // its own; the values keep their trailing commas.
  ClsHelix_t h{0.5, 4.0};
  EXPECT_EQ(Capture([&](FILE* out) { ClsPrintHelix(&h, out); }), "HELIX/0.500000,4.000000,\n");
  EXPECT_EQ(Capture([&](FILE* out) { ClsPrintSpiral(&h, out); }), "SPIRAL/0.500000,4.000000,\n");
  // With the trailing comma the two values still read back as a HELIX.
  ClsDocument_t* doc = ReadString("HELIX/0.500000,4.000000,\nSPIRAL/0.250000,8.000000,\n");
  ASSERT_NE(doc, nullptr);
  // An empty list must end the test here, since the checks below read the first record and the one
  // after it.
  ASSERT_NE(doc->records, nullptr);
  EXPECT_EQ(doc->records->type, CLS_REC_HELIX);
  EXPECT_EQ(ClsNext(doc->records)->type, CLS_REC_SPIRAL);
  // The second value of the line lands in total, so the comma after it does not add a value or
  // shift the two.
  EXPECT_EQ(static_cast<const ClsHelix_t*>(ClsNext(doc->records)->payload)->total, 8.0);
  ClsDestroy(&doc);
}

}  // namespace
