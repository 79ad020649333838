/*
 * Checks two text forms of tool-path records: the keyword and parameter pair from ClsRecordText
 * and the statement lines from ClsDumpText. A test appends a record, and Text() hands it with the
 * fixture's operation to the writer and joins both buffers into one string to compare. Spindle and
 * cycle texts also depend on the operation's tool, type and feeds, so some tests change those
 * between two readings of the same record. The two forms differ in number format and in which
 * records they cover.
 */
#include "cls/ClsRecordText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"

namespace {

// Keeps the low byte of each UTF-16 unit, which is enough because the expected texts are plain
// ASCII.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out += static_cast<char>(*s);
  return out;
}

struct RecordText : ::testing::Test, ClsOperationFixture {
  int toolStandIn = 0;  // the listing only asks whether the operation has a tool

  CLSToolOp_t* Last() { return ClsPrev(doc->records); }
  // Appends a bare record of a type without the specific Add function; tests then fill its payload
  // in place.
  CLSToolOp_t* New(int32_t type) {
    CLSToolOp_t* r = nullptr;
    EXPECT_EQ(ClsNewRecord(type, doc.get(), &r), ERR_OK);
    EXPECT_EQ(ClsAppendRecord(doc.get(), r), ERR_OK);
    return r;
  }
  // "keyword|params", or "-" for a record without text form.
  std::string Text(const CLSToolOp_t* r) {
    // The buffers start dirty so that the checks below prove that a record without text form
    // clears both of them, rather than leaving them as they were.
    char16_t keyword[kClsRecordKeywordCapacity] = u"junk";
    char16_t params[kClsRecordParamsCapacity] = u"junk";
    const int32_t ok = ClsRecordText(&mop, r, keyword, params);
    if (ok == 0) {
      EXPECT_EQ(keyword[0], 0);
      EXPECT_EQ(params[0], 0);
      return "-";
    }
    return Narrow(keyword) + "|" + Narrow(params);
  }
};

TEST_F(RecordText, MovesFeedsAndMarkers) {
  EXPECT_EQ(Text(New(CLS_REC_RAPID)), "RAPID|");
  ASSERT_EQ(ClsAddFedrat(u"MMPM", 1500, doc.get()), ERR_OK);
  // With a unit the rate has two decimals and follows the unit; with an empty unit it stands alone
  // with six.
  EXPECT_EQ(Text(Last()), "FEDRAT|MMPM, 1500.00");
  ASSERT_EQ(ClsAddFedrat(u"", 1500, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "FEDRAT|1500.000000");
  const Vec3_t p = {1, 2, 3}, axis = {0, 0, 1};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "GOTO|1.000000,2.000000,3.000000");
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "GOTO|1.000000,2.000000,3.000000,0.000000,0.000000,1.000000");
  ASSERT_EQ(ClsAddCircleCentre(&p, &axis, 4, doc.get(), nullptr), ERR_OK);
  EXPECT_EQ(Text(Last()), "CIRCLE|1.000000,2.000000,3.000000,0.000000,0.000000,1.000000,4.000000");
  ASSERT_EQ(ClsAddHelixParams(&p, &axis, 4, doc.get()), ERR_OK);
  // Helix parameters share the CIRCLE keyword and layout, so the text alone does not tell them
  // from a circle.
  EXPECT_EQ(Text(Last()), "CIRCLE|1.000000,2.000000,3.000000,0.000000,0.000000,1.000000,4.000000");
  ASSERT_EQ(ClsAddHelix(1, 2, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "HELIX|1.000000,2.000000");
  ASSERT_EQ(ClsAddSpiral(1, 2, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "SPIRAL|1.000000,2.000000");
  ASSERT_EQ(ClsAddMarker(210, doc.get()), ERR_OK);
  // A code without a name still gives a text, unlike a record type without text form.
  EXPECT_EQ(Text(Last()), "MARKER|UNKNOWN");
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc.get()), ERR_OK);
  char16_t name[kClsMarkerNameCapacity];
  // Taking the expected name from the marker table keeps this test independent of its wording.
  ClsMarkerName(CLS_MK_CUT, name);
  EXPECT_EQ(Text(Last()), "MARKER|" + Narrow(name));
  const Vec3_t solved = {4, 5, 6};
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &solved, &axis, M_PI / 6, 1, -M_PI / 2, 0, doc.get()), ERR_OK);
  // The solved point (4,5,6) is printed, not the programmed (1,2,3), and the angles go from
  // radians to degrees: pi/6 becomes 30.000 and -pi/2 becomes -90.000.
  EXPECT_EQ(Text(Last()), "GOTO|4.000000,5.000000,6.000000,30.000,-90.000");
}

TEST_F(RecordText, MoveWithCoordinateThatIsNotANumberHasNoText) {
  const Vec3_t p = {1, NAN, 3}, axis = {0, 0, 1}, solved = {0, 0, 0};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "-");
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "-");
  // The solved point is finite here, so it is the NAN in the programmed point that suppresses the
  // text.
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &solved, &axis, 0, 0, 0, 0, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "-");
  EXPECT_EQ(Text(nullptr), "-");
  EXPECT_EQ(Text(New(CLS_REC_STKBOX)), "-");
  // The pair form has nothing for a dwell, although the dump below writes a DWELL line.
  EXPECT_EQ(Text(New(CLS_REC_DWELL)), "-");
}

TEST_F(RecordText, FeedChangeRestoresAtOne) {
  auto* f = static_cast<ClsFeedChange_t*>(New(CLS_REC_FEED_CHANGE)->payload);
  // The payload is read anew on each call, so changing the factor in place is enough. A factor of
  // 1 means the normal feed is back and gets a word instead of a number.
  f->factor = 1.0;
  EXPECT_EQ(Text(Last()), "FEED CHANGE|RESTORE");
  f->factor = 0.5;
  EXPECT_EQ(Text(Last()), "FEED CHANGE|0.500000");
}

TEST_F(RecordText, CommandsAndTheSpindleOfMotionStart) {
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"HELLO, WORLD", doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "PPRINT|HELLO, WORLD");
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "MOTION|START") << "no tool";
  // Once the operation has a tool, the same MOTION START record is listed as a spindle statement
  // built from the operation's feeds.
  mop.tool = reinterpret_cast<Tool_t*>(&toolStandIn);
  feeds.spindleSpeed = 12000;
  EXPECT_EQ(Text(Last()), "SPINDL|RPM,12000,CLW");
  mop.type = 405;
  EXPECT_EQ(Text(Last()), "SPINDL|RPM,12000,CLW,MAXRPM,10000");
  feeds.constantSurfaceSpeed = 1;
  // 250.9 is listed as 250: the speed is truncated, not rounded.
  feeds.spindleSpeed = 250.9;
  EXPECT_EQ(Text(Last()), "SPINDL|CSS,250,CLW,MAXRPM,10000");
  // Without feeds there is no speed to print, and the command's own text returns even though the
  // tool is still set.
  mop.feeds = nullptr;
  EXPECT_EQ(Text(Last()), "MOTION|START");
}

TEST_F(RecordText, CycleParameters) {
  feeds.cutFeed = 12;
  // The code picks the cycle word and the variant its modifier; for tapping, kind 13 gives RIGHT
  // and 24 gives LEFT. Unlisted values degrade in steps: variant 0 of a drill leaves the depth
  // field empty, variant 99 gives plain BORE under 120 but no word under 130, and code 7 gives no
  // parameters.
  const struct {
    int32_t code, variant, tapKind;
    const char* text;
  } cases[] = {
      {100, 1, 0, "CYCLE|DRILL,5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000"},
      {100, 2, 0, "CYCLE|DRILL,DEEP,5.000000,IPM,12.000000,CLEAR,1.000000,INCR,2.000000,DWELL,0.500000"},
      {100, 3, 0, "CYCLE|DRILL,CSINK,5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000"},
      {100, 4, 0, "CYCLE|DRILL,BRKCHP,5.000000,IPM,12.000000,CLEAR,1.000000,INCR,2.000000,DWELL,0.500000"},
      {100, 20, 0, "CYCLE|DRILL,UD3,5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000"},
      {100, 0, 0, "CYCLE|DRILL,,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000"},
      {110, 9, 13, "CYCLE|TAP,RIGHT,5.000000,TPI,20.000000,CLEAR,1.000000"},
      {110, 10, 24, "CYCLE|PECK TAPPING,LEFT,5.000000,TPI,20.000000,CLEAR,1.000000"},
      {110, 15, 0, "CYCLE|TAP,UD2,5.000000,TPI,20.000000,CLEAR,1.000000"},
      {120, 6, 0, "CYCLE|BORE,NODRAG,5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000,ORIENT,45.000000"},
      {120, 8, 0, "CYCLE|BORE,BACK,5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000"},
      {120, 99, 0, "CYCLE|BORE,5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000"},
      {130, 16, 0, "CYCLE|BORE,BACK,UD1,5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000,ORIENT,45.000000"},
      {130, 99, 0, "CYCLE|5.000000,IPM,12.000000,CLEAR,1.000000,DWELL,0.500000,ORIENT,45.000000"},
      {7, 1, 0, "CYCLE|"},
  };
  for (const auto& c : cases) {
    // The arguments show up as depth 5, TPI 20, CLEAR 1, INCR 2, DWELL 0.5 and ORIENT 45. The 77
    // appears in no row: the IPM value is the operation's cut feed, 12.
    ASSERT_EQ(ClsAddCycle(c.code, c.variant, c.tapKind, 5, 20, 77, 1, 2, 0.5, 45, doc.get()), ERR_OK);
    EXPECT_EQ(Text(Last()), c.text);
  }
  mop.feeds = nullptr;
  EXPECT_EQ(Text(Last()), "CYCLE|");
  ASSERT_EQ(ClsAddCycle(100, 1, 0, 5, 0, 0, 1, 0, 0, 0, doc.get()), ERR_OK);
  // With the operation's feeds gone, the feed is written as -1 while the rest of the statement
  // stays complete.
  EXPECT_EQ(Text(Last()), "CYCLE|DRILL,5.000000,IPM,-1.000000,CLEAR,1.000000,DWELL,0.000000");
}

TEST_F(RecordText, RotaryRecords) {
  const Vec3_t p = {0, 0, 0};
  // The second value selects CLW over CCLW and the last one ABS over INC.
  const ClsRotationSettings_t inc = {10, 0, 1, 0}, abs = {20, 1, 1, 1};
  ASSERT_EQ(ClsAddRotabl(0, &p, &inc, doc.get()), ERR_OK);
  EXPECT_EQ(Text(Last()), "ROTABL|AAXIS,INC,10.000000,CCLW");
  ASSERT_EQ(ClsAddRotabl(5, &p, &abs, doc.get()), ERR_OK);
  // Axis number 5 has no axis word, so the statement begins with the mode.
  EXPECT_EQ(Text(Last()), "ROTABL|ABS,20.000000,CLW");
  ASSERT_EQ(ClsAddRotAxis(0, u"A", 30, 0, nullptr, 0, 0, 0, doc.get(), nullptr), ERR_OK);
  const auto* one = static_cast<const ClsRotAxis_t*>(Last()->payload);
  EXPECT_EQ(Text(Last()), "ROTAXIS|PAXIS,30.000000," + Narrow(one->primaryDirection));
  ASSERT_EQ(ClsAddRotAxis(1, u"A", 30, 1, u"C", 45, 0, 0, doc.get(), nullptr), ERR_OK);
  const auto* two = static_cast<const ClsRotAxis_t*>(Last()->payload);
  EXPECT_EQ(Text(Last()), "ROTAXIS|PAXIS,30.000000," + Narrow(two->primaryDirection) + ",SAXIS,45.000000," +
                              Narrow(two->secondaryDirection));
  // 7 is neither the one-axis nor the two-axis form, so the parameters are dropped and the keyword
  // stays.
  static_cast<ClsRotAxis_t*>(Last()->payload)->secondary = 7;
  EXPECT_EQ(Text(Last()), "ROTAXIS|");
}

TEST_F(RecordText, PaintIsListedAsAFeedWithItsText) {
  auto* paint = static_cast<ClsPaint_t*>(New(CLS_REC_PAINT)->payload);
  SetWide(paint->text, kClsPaintTextCapacity, "FAST");
  EXPECT_EQ(Text(Last()), "FEDRAT|FAST");
}

TEST_F(RecordText, LongCommandTextIsCutToTheBuffer) {
  std::u16string minor(2000, u'X');
  ASSERT_EQ(ClsAddCommand(u"PPRINT", minor.c_str(), doc.get()), ERR_OK);
  char16_t keyword[kClsRecordKeywordCapacity], params[kClsRecordParamsCapacity];
  ASSERT_EQ(ClsRecordText(&mop, Last(), keyword, params), 1);
  // The capacity includes the terminator, so 2000 characters are cut to one less than the
  // capacity.
  EXPECT_EQ(std::u16string(params).size(), static_cast<size_t>(kClsRecordParamsCapacity - 1));
}

TEST_F(RecordText, DumpWritesOneLinePerRecord) {
  New(CLS_REC_RAPID);
  ASSERT_EQ(ClsAddFedrat(u"IPM", 20, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddFedrat(u"", 5, doc.get()), ERR_OK);
  const Vec3_t p = {1, 2, 3}, axis = {0, 0, 1};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCircleCentre(&p, &axis, 4, doc.get(), nullptr), ERR_OK);
  static_cast<ClsPaint_t*>(New(CLS_REC_PAINT)->payload)->value = 6;
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"X", doc.get()), ERR_OK);
  const ClsRotationSettings_t inc = {10, 1, 1, 0};
  ASSERT_EQ(ClsAddRotabl(1, &p, &inc, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddHelix(1, 2, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddDwell(3, doc.get()), ERR_OK);
  // The dump writes the second angle before the first, each followed by its direction, and leaves
  // them unconverted: 0.25,-1 and then 0.5,1.
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &p, &axis, 0.5, 1, 0.25, -1, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc.get()), ERR_OK);  // no line
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsDumpText(doc.get(), f); }),
            "RAPID\nFEDRAT/IPM,20.000000\nFEDRAT/5.000000\nGOTO/1.000000,2.000000,3.000000\n"
            "CIRCLE/1.000000,2.000000,3.000000,0.000000,0.000000,1.000000,4.000000\nPAINT/COLOR,6\nPPRINT/X\n"
            "ROTABL/BAXIS,INC,10.000000,CLW\nGOTO/1.000000,2.000000,3.000000,0.000000,0.000000,1.000000\n"
            "HELIX/1.000000,2.000000\nDWELL/3.000000\n"
            "GOTO5AX/1.000000,2.000000,3.000000,0.250000,-1,0.500000,1\n");
  // A null document or stream counts as nothing to do, not as an error.
  EXPECT_EQ(ClsDumpText(nullptr, stdout), ERR_OK);
  EXPECT_EQ(ClsDumpText(doc.get(), nullptr), ERR_OK);
  // Writes to this Linux device fail for lack of space. So short a text can sit in the stream's
  // buffer, so the dump has to detect the failure itself instead of leaving it to fclose.
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(ClsDumpText(doc.get(), full), ERR_WRITE);
  std::fclose(full);
}

}  // namespace
