/*
 * Each test appends records to the fixture's document, runs the text writer into a stream and
 * compares the statements it wrote, mostly line for line. The fixture helpers append the records,
 * and the statements are expected in the same order as the records, so the order of the calls is
 * part of each case. The operation, its feeds and its milling data are shared state that a test
 * changes between writes, and a later write in the same test sees every change made before it. The
 * tests at the end call single statement writers directly, without an operation.
 */
#include "cls/ClsTextWrite.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_writer.h"

namespace {

// Radians in one degree. The multi-axis test hands angles over in radians and expects degrees in
// the text, so 30 * kDeg must print as 30.000000.
constexpr double kDeg = M_PI / 180.0;

struct WriterTest : ::testing::Test, ClsOperationFixture {
  WriterTest() {
    // An identity frame, so the MSYS line ends in 1,0,0,0,1,0,0,0,1 after its three origin values.
    doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  }

  // The arguments are ordered by how often tests set them, not as ClsWriteText takes them: there
  // the tool flag and the metric flag come before the options and the machine.
  std::string Write(int32_t options = 0, Machine_t* machine = nullptr, int32_t writeTool = 1, int32_t metric = 0,
                    ErrorKind* rc = nullptr) {
    return WrittenText(
        [&](FILE* f) {
          return ClsWriteText(writeTool, metric, options, machine, 0, 0, 0, nullptr, nullptr, &mop, f);
        },
        rc);
  }
  // The statements written for the records, after the header, MSYS and
  // FEDSET lines.
  std::vector<std::string> Body(int32_t options = 0, Machine_t* machine = nullptr, int32_t writeTool = 1) {
    std::vector<std::string> lines = Lines(Write(options, machine, writeTool));
    size_t first = 0;
    // The index is overwritten on every match, so it ends just past the last MSYS or FEDSET line.
    // With one line before MSYS and seven FEDSET lines after it, the body starts at index 9.
    // Without feeds the MSYS line alone marks the place, and with neither the whole text comes
    // back.
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind("FEDSET/", 0) == 0 || lines[i].rfind("MSYS/", 0) == 0) first = i + 1;
    return std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end());
  }
  // A failed ASSERT in this helper, as in the two below, returns from the helper only; the test
  // that called it goes on with the record missing.
  void Goto(double x, double y, double z) {
    const Vec3_t p = {x, y, z};
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  }
  void Marker(int32_t kind) { ASSERT_EQ(ClsAddMoveKindMarker(kind, doc.get()), ERR_OK); }
  void Command(const char16_t* major, const char16_t* minor) {
    ASSERT_EQ(ClsAddCommand(major, minor, doc.get()), ERR_OK);
  }
};

using Strings = std::vector<std::string>;

TEST_F(WriterTest, HeaderFrameAndFeedSettingsComeFirst) {
  SetWide(mop.partName, kMopNameCapacity, "P-17");
  // Only the cut feed is set here. ENGAGE and RETRACT stay at the fixture's 7.5, which shows that
  // they do not follow the cut feed.
  feeds.cutFeed = 12.5;
  EXPECT_EQ(Lines(Write()), (Strings{"PARTNO/P-17", "MOPNM/OP",
                                     "MSYS/0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,"
                                     "1.000000,0.000000,0.000000,0.000000,1.000000",
                                     "FEDSET/PLUNGE,20.000000,IPM", "FEDSET/APPROACH,10.000000,IPM",
                                     "FEDSET/ENGAGE,7.500000,IPM", "FEDSET/CUT,12.500000,IPM",
                                     "FEDSET/RETRACT,7.500000,IPM", "FEDSET/DEPART,10.000000,IPM",
                                     "FEDSET/TRANSFER,20.000000,IPM"}));
}

TEST_F(WriterTest, FeedUnitWordFollowsMetricFlagAndPerRevolutionFeeds) {
  const struct {
    int32_t metric, perRevolution;
    const char* line;
  } cases[] = {{0, 0, "FEDSET/CUT,10.000000,IPM"},
               {1, 0, "FEDSET/CUT,10.000000,MMPM"},
               {0, 1, "FEDSET/CUT,10.000000,IPR"},
               {1, 1, "FEDSET/CUT,10.000000,MMPR"}};
  // The two flags combine freely: metric turns inches into millimetres, and the per-revolution
  // flag turns the per-minute word into the per-revolution one. FEDSET lines are part of what Body
  // cuts off, so the whole text is searched.
  for (const auto& c : cases) {
    feeds.feedPerRevolution = c.perRevolution;
    const Strings lines = Lines(Write(0, nullptr, 1, c.metric));
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
  }
}

TEST_F(WriterTest, CommentLinesBecomePprintStatementsEachEnded) {
  SetWide(mop.notes, kMopNotesCapacity, "A\nB");
  // The header writer is called here with the stream first and below with the operation first;
  // both forms must give the same text. Notes without a final newline still get their last line
  // ended, and a final newline adds no empty PPRINT.
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteOperationHeader(f, &mop); }), "MOPNM/OP\nPPRINT/A\nPPRINT/B\n");
  SetWide(mop.notes, kMopNotesCapacity, "A\nB\n");
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteOperationHeader(&mop, f); }), "MOPNM/OP\nPPRINT/A\nPPRINT/B\n");
}

TEST_F(WriterTest, HeaderOnlyTypesWriteTheirHeaderAndStop) {
  // This move must not show up in any of the three texts: these types stop after their header,
  // before MSYS, FEDSET and the records.
  Goto(1, 2, 3);
  mop.type = 303;
  EXPECT_EQ(Write(), "MOPNM/OP\n");
  mop.type = 302;
  mill->global.machineControl = 7;
  EXPECT_EQ(Write(), "MOPNM/OP\nMACHCTRL/7\n");
  // machineControl is still 7 from the case above, yet no MACHCTRL line is expected, since that
  // statement belongs to type 302.
  mop.type = 151;
  mill->global.originPoint = {1, 2, 3};
  mill->global.fixtureOn = 1;
  mill->global.fixtureStart = 54;
  EXPECT_EQ(Write(), "MOPNM/OP\nORIGIN/1.000000,2.000000,3.000000\nFOFFSET/ON,54\n");
}

TEST_F(WriterTest, OriginHeaderReportsTheLastInstance) {
  mop.type = 152;
  mill->global.fixtureOn = 1;
  mill->global.fixtureStart = 3;
  // Starts at a value the writer is not expected to produce, so both results below prove that the
  // output was set: 1 with milling data, 0 without it.
  int32_t last = -5;
  const std::string text = WrittenText([&](FILE* f) { return ClsWriteOriginHeader(&mop, f, &last); });
  EXPECT_EQ(text, "MOPNM/OP\nORIGIN/0.000000,0.000000,0.000000\nFOFFSET/ON,3\n");
  EXPECT_EQ(last, 1);
  mop.mill = nullptr;
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteOriginHeader(&mop, f, &last); }), "MOPNM/OP\n");
  EXPECT_EQ(last, 0);
}

// The command prints as its major word, a slash and its empty minor text, while the record prints
// as the bare word. The first GOTO is written although it lies at the origin, so the writer must
// not take the origin as a known starting position. The second repeats it, and the third is only
// 1e-7 away, less than the writer counts as a move.
TEST_F(WriterTest, RapidIsWrittenAndARepeatedPointIsNot) {
  ASSERT_EQ(ClsAddCommand(u"RAPID", u"", doc.get()), ERR_OK);  // a command, not a RAPID record
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc.get(), &r), ERR_OK);
  ASSERT_EQ(ClsAppendRecord(doc.get(), r), ERR_OK);
  Goto(0, 0, 0);
  Goto(0, 0, 0);
  Goto(0, 0, 1e-7);
  Goto(1, 0, 0);
  EXPECT_EQ(Body(), (Strings{"RAPID/", "RAPID", "GOTO/0.000000,0.000000,0.000000", "GOTO/1.000000,0.000000,0.000000"}));
}

TEST_F(WriterTest, FirstCutFeedUntilACuttingMoveIsWritten) {
  // Half of the fixture's cut feed of 10 gives 5 for the first marker. Once a GOTO has been
  // written under a cut marker the factor no longer applies, so the second marker prints 10.
  feeds.firstCutPercent = 50;
  Marker(CLS_MOVE_CUT);
  Goto(1, 0, 0);
  Marker(CLS_MOVE_CUT);
  Goto(2, 0, 0);
  EXPECT_EQ(Body(), (Strings{"FEDRAT/IPM,5.000000", "GOTO/1.000000,0.000000,0.000000", "FEDRAT/IPM,10.000000",
                             "GOTO/2.000000,0.000000,0.000000"}));
}

TEST_F(WriterTest, ACycleUnderACutMarkerEndsTheFirstCut) {
  feeds.firstCutPercent = 50;
  // Code 0 is CYCLE/OFF, and it ends the first cut just as a drilling cycle does. The cycle
  // statement itself is body[1], which is left to the cycle tests.
  for (int32_t code : {100, 0}) {
    ClsClear(doc.get());
    Marker(CLS_MOVE_CUT);
    ASSERT_EQ(ClsAddCycle(code, 1, 0, 1, 0, 0, 1, 0, 0, 0, doc.get()), ERR_OK);
    Marker(CLS_MOVE_CUT);
    const Strings body = Body();
    ASSERT_EQ(body.size(), 3u) << code;
    EXPECT_EQ(body[0], "FEDRAT/IPM,5.000000");
    EXPECT_EQ(body[2], "FEDRAT/IPM,10.000000");
  }
}

TEST_F(WriterTest, FeedFactorsOutsideTheirRangeCountAsOne) {
  // Zero, a value too small, one too large and one too large after its sign is dropped. Each
  // counts as a factor of one, so the feed stays 10.
  const double percents[] = {0, 0.05, 250, -250};
  for (double p : percents) {
    feeds.firstCutPercent = p;
    feeds.feedFactorPercent = p;
    ClsClear(doc.get());
    Marker(CLS_MOVE_CUT);
    Goto(1, 0, 0);
    // This marker comes to the same feed of 10 that was printed last, so it adds no FEDRAT and the
    // body has two lines, not three.
    Marker(CLS_MOVE_FEEDFACTOR_CUT);
    EXPECT_EQ(Body(), (Strings{"FEDRAT/IPM,10.000000", "GOTO/1.000000,0.000000,0.000000"})) << p;
  }
  // firstCutPercent still holds -250 from the loop and counts as one, so only the feed factor
  // acts: 10 * 0.40 = 4.
  feeds.feedFactorPercent = -40;  // the sign is dropped
  ClsClear(doc.get());
  Marker(CLS_MOVE_FEEDFACTOR_CUT);
  EXPECT_EQ(Body(), (Strings{"FEDRAT/IPM,4.000000"}));
}

TEST_F(WriterTest, FeedFactorsApplyToMillingOperationsOnly) {
  // Would halve the feed to 5 on a milling operation; with the type set below, the full 10 is
  // expected.
  feeds.firstCutPercent = 50;
  mop.type = 100;  // hole making
  Marker(CLS_MOVE_CUT);
  EXPECT_EQ(Body(), (Strings{"FEDRAT/IPM,10.000000"}));
}

TEST_F(WriterTest, MarkerFeedsByMoveKind) {
  const struct {
    int32_t kind;
    const char* line;
  } cases[] = {{CLS_MOVE_ENGAGE, "FEDRAT/IPM,7.500000"}, {CLS_MOVE_RETRACT, "FEDRAT/IPM,7.500000"},
               {CLS_MOVE_APPROACH, "FEDRAT/IPM,10.000000"}, {CLS_MOVE_PLUNGE, "FEDRAT/IPM,20.000000"},
               {CLS_MOVE_DEPART, "FEDRAT/IPM,10.000000"}};
  feeds.engageFeed = 7.5;
  for (const auto& c : cases) {
    // Each kind gets a document of its own. A marker left from the case before would print its own
    // FEDRAT, or suppress this one where the feeds are equal, as for engage and retract.
    ClsClear(doc.get());
    Marker(c.kind);
    EXPECT_EQ(Body(), (Strings{c.line})) << c.kind;
  }
}

TEST_F(WriterTest, RapidTransferWritesRapidAndForcesTheNextFeed) {
  feeds.rapidTransfer = 1;
  Marker(CLS_MOVE_CUT);
  Goto(1, 0, 0);
  Marker(CLS_MOVE_TRANSFER);
  Goto(2, 0, 5);
  // The feed is 10 again, the value printed last, but the RAPID in between makes the writer print
  // it once more.
  Marker(CLS_MOVE_CUT);
  Goto(3, 0, 0);
  EXPECT_EQ(Body(), (Strings{"FEDRAT/IPM,10.000000", "GOTO/1.000000,0.000000,0.000000", "RAPID",
                             "GOTO/2.000000,0.000000,5.000000", "FEDRAT/IPM,10.000000",
                             "GOTO/3.000000,0.000000,0.000000"}));
  feeds.rapidTransfer = 0;
  EXPECT_EQ(Body()[2], "FEDRAT/IPM,20.000000");
}

TEST_F(WriterTest, ARapidRecordForcesTheNextFeed) {
  // The poster keeps a rapid in force until the next FEDRAT: a cut after a
  // RAPID record at the feed printed last must still get its FEDRAT, or it
  // is posted as a traverse.
  Marker(CLS_MOVE_CUT);
  Goto(1, 0, 0);
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc.get(), &r), ERR_OK);
  ASSERT_EQ(ClsAppendRecord(doc.get(), r), ERR_OK);
  Goto(1, 0, 5);
  Marker(CLS_MOVE_CUT);
  Goto(2, 0, 0);
  // A second move under the same marker: the feed is forced once after the rapid, not before every
  // move.
  Goto(3, 0, 0);
  EXPECT_EQ(Body(), (Strings{"FEDRAT/IPM,10.000000", "GOTO/1.000000,0.000000,0.000000", "RAPID",
                             "GOTO/1.000000,0.000000,5.000000", "FEDRAT/IPM,10.000000",
                             "GOTO/2.000000,0.000000,0.000000", "GOTO/3.000000,0.000000,0.000000"}));
}

TEST_F(WriterTest, WithoutFeedsEveryMarkerIsARapid) {
  mop.feeds = nullptr;
  Marker(CLS_MOVE_CUT);
  Goto(1, 0, 0);
  // The whole text is taken, not Body, because the loop below also checks that the header holds no
  // FEDSET line.
  const Strings lines = Lines(Write());
  EXPECT_EQ(lines.back(), "GOTO/1.000000,0.000000,0.000000");
  EXPECT_EQ(lines[lines.size() - 2], "RAPID");
  for (const std::string& l : lines) EXPECT_NE(l.rfind("FEDSET/", 0), 0u) << l;
}

// Both forms of the same stretch are in the document. Without the option, the HELIX and CIRCLE
// records are dropped and the GOTO inside is written; with it, that GOTO is dropped. The helix
// parameters and the circle centre each print a CIRCLE, hence two equal lines. The moves before
// START and after END appear in both texts, and the START and END commands in neither.
TEST_F(WriterTest, HelixSwitchesChooseLinearMovesOrHelices) {
  Goto(5, 0, 0);
  Command(u"HELIX", u"START");
  ASSERT_EQ(ClsAddHelix(1, 3, doc.get()), ERR_OK);
  const Vec3_t c = {0, 0, 0}, axis = {0, 0, 1};
  ASSERT_EQ(ClsAddHelixParams(&c, &axis, 5, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCircleCentre(&c, &axis, 5, doc.get(), nullptr), ERR_OK);
  Goto(-5, 0, -1);
  Command(u"HELIX", u"END");
  Goto(-5, 1, -1);
  const std::string circle = "CIRCLE/0.000000,0.000000,0.000000,0.000000,0.000000,1.000000,5.000000";
  EXPECT_EQ(Body(0), (Strings{"GOTO/5.000000,0.000000,0.000000", "GOTO/-5.000000,0.000000,-1.000000",
                              "GOTO/-5.000000,1.000000,-1.000000"}));
  EXPECT_EQ(Body(CLS_WRITE_HELICES), (Strings{"GOTO/5.000000,0.000000,0.000000", "HELIX/1.000000,3.000000", circle,
                                              circle, "GOTO/-5.000000,1.000000,-1.000000"}));
}

TEST_F(WriterTest, SpiralSwitchesChooseLinearMovesOrSpirals) {
  Command(u"SPIRAL", u"START");
  ASSERT_EQ(ClsAddSpiral(2, 4, doc.get()), ERR_OK);
  const Vec3_t c = {0, 0, 0}, axis = {0, 0, 1};
  ASSERT_EQ(ClsAddSpiralParams(&c, &axis, 5, doc.get()), ERR_OK);
  // Stands in for the spiral when spirals are not kept. With CLS_WRITE_SPIRALS it disappears and
  // the spiral with its CIRCLE line takes its place.
  Goto(1, 1, 1);
  Command(u"SPIRAL", u"END");
  EXPECT_EQ(Body(0), (Strings{"GOTO/1.000000,1.000000,1.000000"}));
  EXPECT_EQ(Body(CLS_WRITE_SPIRALS),
            (Strings{"SPIRAL/2.000000,4.000000",
                     "CIRCLE/0.000000,0.000000,0.000000,0.000000,0.000000,1.000000,5.000000"}));
  // Helices kept do not keep spirals.
  EXPECT_EQ(Body(CLS_WRITE_HELICES), (Strings{"GOTO/1.000000,1.000000,1.000000"}));
}

TEST_F(WriterTest, CommandsAreWrittenExceptModeAndOperationTexts) {
  Command(u"MODE", u"UNIT,4");
  Command(u"PPRINT", u"OPERATION: POCKET");
  Command(u"PPRINT", u"HELLO, WORLD");
  Command(u"COOLNT", u"ON");
  // The first character is 0xE4, which fits in one byte and is written as that byte; the second is
  // above 0xFF and becomes a question mark.
  Command(u"PPRINT", u"\u00e4\u4e2d");  // a character one byte cannot hold
  EXPECT_EQ(Body(), (Strings{"PPRINT/HELLO, WORLD", "COOLNT/ON", "PPRINT/\xe4?"}));
}

TEST_F(WriterTest, MotionStartBecomesTheSpindleStatement) {
  const struct {
    int32_t type;
    double speed;
    int32_t direction, css;
    // The speed loses its sign and its fraction: -12000.7 prints 12000, and the sign turns CLW
    // into CCLW, as a direction of 1 does. MAXRPM follows with constant surface speed, and also on
    // type 405 in RPM mode.
    const char* line;
  } cases[] = {
      {1, 12000, 0, 0, "SPINDL/RPM,12000,CLW"},
      {1, -12000.7, 0, 0, "SPINDL/RPM,12000,CCLW"},
      {1, 500, 1, 0, "SPINDL/RPM,500,CCLW"},
      {1, 300, 0, 1, "SPINDL/CSS,300,CLW,MAXRPM,10000"},
      {405, 900, 0, 0, "SPINDL/RPM,900,CLW,MAXRPM,10000"},
  };
  // One command serves all the cases; only the operation and its feeds change between the writes.
  Command(u"MOTION", u"START");
  for (const auto& c : cases) {
    mop.type = c.type;
    feeds.spindleSpeed = c.speed;
    feeds.spindleDirection = c.direction;
    feeds.constantSurfaceSpeed = c.css;
    EXPECT_EQ(Body(), (Strings{c.line})) << c.line;
  }
  // Without feeds there is no speed to state, so the command leaves no line at all.
  mop.feeds = nullptr;
  EXPECT_EQ(Body(), Strings{});
}

TEST_F(WriterTest, LoadToolStatementAndCoolantChange) {
  Command(u"COOLANT", u"FLOOD");
  Command(u"LOADTL", u"5,LENGTH,50.000000");
  // Coolant 2 differs from the FLOOD commanded before the tool change, so COOLNT/MIST follows
  // LOADTL.
  feeds.coolant = 2;
  EXPECT_EQ(Body(), (Strings{"COOLANT/FLOOD", "LOADTL/5,LENGTH,50.000000", "COOLNT/MIST"}));
  // With the tool flag off only LOADTL is dropped; the coolant change at that place is still
  // written.
  EXPECT_EQ(Body(0, nullptr, 0), (Strings{"COOLANT/FLOOD", "COOLNT/MIST"}));
  // Coolant 1 is flood, which is already on, so nothing follows the tool change.
  feeds.coolant = 1;
  EXPECT_EQ(Body(), (Strings{"COOLANT/FLOOD", "LOADTL/5,LENGTH,50.000000"}));
}

TEST_F(WriterTest, CycleStatements) {
  doc->cutter[CLS_CUTTER_BOTTOM_ANGLE] = 90;
  const struct {
    int32_t code, variant, tapKind;
    // The feed in these lines is the operation's cut feed of 10, while taps print the pitch value
    // of 20 instead. A tap kind of 13 gives RIGHT, 24 gives LEFT, and 0 gives RIGHT. Among these
    // cases INCR appears for variants 2 and 4 only. Variant 99 of code 120 falls back to DRAG, and
    // an unknown code such as 999 leaves only the bare word.
    const char* line;
  } cases[] = {
      {0, 0, 0, "CYCLE/OFF"},
      {100, 1, 0, "CYCLE/DRILL,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000"},
      {100, 2, 0, "CYCLE/DRILL,DEEP,5.000000,IPM,10.000000,CLEAR,1.000000,INCR,2.000000,DWELL,0.500000"},
      {100, 3, 0, "CYCLE/DRILL,CSINK,90.000000,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000"},
      {100, 4, 0, "CYCLE/DRILL,BRKCHP,5.000000,IPM,10.000000,CLEAR,1.000000,INCR,2.000000,DWELL,0.500000"},
      {100, 21, 0, "CYCLE/DRILL,UD4,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000"},
      {110, 9, 13, "CYCLE/TAP,RIGHT,5.000000,TPI,20.000000,CLEAR,1.000000,DWELL,0.500000"},
      {110, 10, 24, "CYCLE/PECK TAPPING,LEFT,5.000000,TPI,20.000000,CLEAR,1.000000,DWELL,0.500000"},
      {110, 14, 0, "CYCLE/TAP,UD1,RIGHT,5.000000,TPI,20.000000,CLEAR,1.000000,DWELL,0.500000"},
      {120, 6, 0, "CYCLE/BORE,NODRAG,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000,ORIENT,45.000000"},
      {120, 99, 0, "CYCLE/BORE,DRAG,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000"},
      {130, 17, 0, "CYCLE/BORE,BACK,UD2,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000,ORIENT,45.000000"},
      {130, 8, 0, "CYCLE/BORE,BACK,BACK,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000,ORIENT,45.000000"},
      {120, 8, 0, "CYCLE/BORE,BACK,BACK,5.000000,IPM,10.000000,CLEAR,1.000000,DWELL,0.500000"},
      {999, 1, 0, "CYCLE/"},
  };
  for (const auto& c : cases) {
    ClsClear(doc.get());
    // The values differ from one another so that a swapped field would show: depth 5, pitch 20,
    // clearance 1, increment 2, dwell 0.5 and orientation 45. The 77 is expected in no line.
    ASSERT_EQ(ClsAddCycle(c.code, c.variant, c.tapKind, 5, 20, 77, 1, 2, 0.5, 45, doc.get()), ERR_OK);
    EXPECT_EQ(Body(), (Strings{c.line})) << c.line;
  }
  mop.feeds = nullptr;
  // The document still holds the code 999 cycle of the last case, so the bare word is expected
  // with or without feeds.
  EXPECT_EQ(Body(), (Strings{"CYCLE/"}));
  ClsClear(doc.get());
  ASSERT_EQ(ClsAddCycle(100, 1, 0, 5, 0, 0, 1, 0, 0, 0, doc.get()), ERR_OK);
  // A drilling cycle without feeds is still written, with -1 in place of the feed. A dwell of zero
  // is written too.
  EXPECT_EQ(Body(), (Strings{"CYCLE/DRILL,5.000000,IPM,-1.000000,CLEAR,1.000000,DWELL,0.000000"}));
}

TEST_F(WriterTest, RotablIncrementsTakeTheRotationMultiplier) {
  const ClsRotationSettings_t inc = {10, 0, 1, 0};
  const ClsRotationSettings_t abs = {-30, 1, 1, 1};
  const Vec3_t p = {0, 0, 0};
  ASSERT_EQ(ClsAddRotabl(0, &p, &inc, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddRotabl(1, &p, &abs, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddRotabl(7, &p, &abs, doc.get()), ERR_OK);
  // The sign applies to the increment, turning 10 into -10, while both absolute angles stay at
  // -30. An axis number of 7 has no axis word, so its statement goes straight to ABS.
  mop.rotarySign = -1;
  EXPECT_EQ(Body(), (Strings{"ROTABL/AAXIS,INC,-10.000000,CCLW", "ROTABL/BAXIS,ABS,-30.000000,CLW",
                             "ROTABL/ABS,-30.000000,CLW"}));
}

TEST_F(WriterTest, PlainToolAxisMovesAndDwell) {
  const Vec3_t p = {1, 2, 3}, axis = {0, 0.6, 0.8};
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc.get()), ERR_OK);
  // Only the point is compared: a plain GOTO to the place the tool-axis move reached is dropped
  // although it carries no axis.
  Goto(1, 2, 3);  // the tool is there already
  Goto(4, 5, 6);
  ASSERT_EQ(ClsAddDwell(1.5, doc.get()), ERR_OK);
  EXPECT_EQ(Body(), (Strings{"GOTO/1.000000,2.000000,3.000000,0.000000,0.600000,0.800000",
                             "GOTO/4.000000,5.000000,6.000000", "DWELL/1.500000"}));
}

// The tool-axis move has to update the writer's last point. If it did not, the final GOTO would
// look like a repeat of the first and the move back would be lost.
TEST_F(WriterTest, AMoveBackAfterAToolAxisMoveIsWritten) {
  Goto(0, 0, 0);
  const Vec3_t p = {1, 0, 0}, axis = {0, 0, 1};
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc.get()), ERR_OK);
  Goto(0, 0, 0);
  EXPECT_EQ(Body(), (Strings{"GOTO/0.000000,0.000000,0.000000",
                             "GOTO/1.000000,0.000000,0.000000,0.000000,0.000000,1.000000",
                             "GOTO/0.000000,0.000000,0.000000"}));
}

TEST_F(WriterTest, MultiAxisDirectionWordIsWrittenOnce) {
  MachinePtr m;
  {
    Machine_t* raw = nullptr;
    ASSERT_EQ(MachineCreate(1, MACHINE_4AXIS, &raw), ERR_OK);
    // The smart pointer takes over the raw machine, so it is released even when a later assertion
    // ends the test early.
    m.reset(raw);
  }
  // Gives the direction words a known start. The first move asks for no direction on its first
  // angle and still prints CCLW as that angle rises from 0 to 30 degrees, while an unchanged
  // second angle with no direction prints NONE.
  MachineSetLastAngles(m.get(), 0.0, 0.0);
  const Vec3_t p = {1, 2, 3}, axis = {0, 0, 1}, solved = {4, 5, 6};
  // The solved point 4,5,6 is what the statement must show, not the programmed point 1,2,3.
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &solved, &axis, 30 * kDeg, 0, 0, 1, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &axis, &solved, &axis, 20 * kDeg, -1, 0, 0, doc.get()), ERR_OK);
  const Strings body = Body(0, m.get());
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0], "GOTO5AX/4.000000,5.000000,6.000000,30.000000,CCLW,0.000000,CCLW");
  EXPECT_EQ(body[1], "GOTO5AX/4.000000,5.000000,6.000000,20.000000,CLW,0.000000,NONE,");
  // The writer leaves the last angle in the machine, in radians, so a second write with the same
  // machine would start from 20 degrees and not from 0.
  EXPECT_NEAR(m->lastAngle1, 20 * kDeg, 1e-12);
}

TEST_F(WriterTest, PatternInstancePlacesPointsAndNumbersTheInstance) {
  Mop_t owner{};
  owner.type = 301;
  // A quarter turn about Z, then a shift of 100 in X. The matrix rows are the images of the axes:
  // X goes to Y and Y to -X. The point 1,2,3 turns into -2,1,3 and lands at 98,1,3.
  const CvFrame_t placement = {{100, 0, 0}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  Command(u"LOADTL", u"1");
  Goto(1, 2, 3);
  const std::string text = WrittenText(
      [&](FILE* f) { return ClsWriteText(1, 0, 0, nullptr, 0, 0, 2, &owner, &placement, &mop, f); });
  const Strings lines = Lines(text);
  ASSERT_GE(lines.size(), 4u);
  // The instance index counts from zero but its PPRINT counts from one, so index 2 is announced as
  // 3.
  EXPECT_EQ(Strings(lines.end() - 4, lines.end()),
            (Strings{"PPRINT/INSTANCE #: 3", "LOADTL/1", "COOLNT/NONE", "GOTO/98.000000,1.000000,3.000000"}));
}

TEST_F(WriterTest, FixtureOffsetsOfAPatternInstanceEndWithTheLastInstance) {
  Mop_t owner{};
  owner.type = 300;
  owner.mill = mill.get();
  mill->global.fixtureOn = 1;
  mill->global.fixtureStart = 54;
  mill->global.fixtureStep = 1;
  mill->global.fixtureCount = 2;
  Command(u"LOADTL", u"1");
  // Start 54 and step 1 give offset 54 for instance 0 and 55 for instance 1.
  for (int32_t instance = 0; instance < 2; ++instance) {
    const Strings lines = Lines(WrittenText(
        [&](FILE* f) { return ClsWriteText(1, 0, 0, nullptr, 0, 0, instance, &owner, nullptr, &mop, f); }));
    const std::string offset = "FOFFSET/ON," + std::to_string(54 + instance);
    EXPECT_NE(std::find(lines.begin(), lines.end(), offset), lines.end()) << instance;
    // Checks both directions at once: instance 1, the last of two, must end with FOFFSET/OFF, and
    // instance 0 must not.
    EXPECT_EQ(lines.back() == "FOFFSET/OFF", instance == 1) << instance;
  }
}

TEST_F(WriterTest, NothingWithoutOperationOrStreamOrDocument) {
  // A missing stream is no error: the writer returns ERR_OK. A missing operation gives an empty
  // text, and a missing document still gives the operation's name.
  EXPECT_EQ(ClsWriteText(1, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, nullptr), ERR_OK);
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteText(1, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, f); }),
            "");
  mop.cl = nullptr;
  EXPECT_EQ(Write(), "MOPNM/OP\n");
}

TEST_F(WriterTest, DiameterModeOnTurningOperationsOnly) {
  mop.type = 405;
  const auto write = [&](int32_t diameterMode) {
    return Lines(WrittenText(
        [&](FILE* f) { return ClsWriteText(1, 0, 0, nullptr, 0, diameterMode, 0, nullptr, nullptr, &mop, f); }));
  };
  // The mode statement comes before even the operation name. With the flag off, or on a milling
  // type, the name is first again.
  EXPECT_EQ(write(1)[0], "DIAMODE/ON");
  EXPECT_EQ(write(0)[0], "MOPNM/OP");
  mop.type = 1;
  EXPECT_EQ(write(1)[0], "MOPNM/OP");
  EXPECT_EQ(WrittenText([](FILE* f) { return ClsWriteDiameterMode(f); }), "DIAMODE/ON\n");
}

TEST_F(WriterTest, NumbersIgnoreTheProcessLocale) {
  // The tiny negative value also shows that the sign survives rounding, giving -0.000000.
  Goto(-0.0000001, 1.5, -2.25);
  const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const Strings body = Body();
  // Put back before the skip below can leave the test, or the tests that follow would run under
  // the German locale. Under it, printf would write a decimal comma, which would read as a field
  // separator in these statements.
  std::setlocale(LC_NUMERIC, "C");
  if (german == nullptr) GTEST_SKIP() << "no German locale installed";
  EXPECT_EQ(body, (Strings{"GOTO/-0.000000,1.500000,-2.250000"}));
}

TEST_F(WriterTest, AFailedWriteIsReported) {
  // On Linux every write to this device fails for lack of space. Texts this short may sit in the
  // stream's buffer, so the failure can appear as late as the flush.
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  for (int i = 0; i < 10; ++i) Goto(i, 0, 0);
  EXPECT_EQ(ClsWriteText(1, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, &mop, full), ERR_WRITE);
  EXPECT_EQ(ClsWriteOperationHeader(full, &mop), ERR_WRITE);
  EXPECT_EQ(ClsWriteDiameterMode(full), ERR_WRITE);
  EXPECT_EQ(ClsWriteMotionText(doc.get(), 0, full), ERR_WRITE);
  std::fclose(full);
}

TEST(ClsTextWriteStatements, MsysToolChangePointAndRapidToPoint) {
  const double values[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteMsys(values, f); }),
            "MSYS/1.000000,2.000000,3.000000,1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
            "0.000000,1.000000\n");
  Machine_t* raw = nullptr;
  ASSERT_EQ(MachineCreate(1, MACHINE_4AXIS, &raw), ERR_OK);
  MachinePtr m(raw);
  m->toolChangePoint = {0, 0, 100};
  m->axis1Centre = {0, 5, 0};
  m->axis1Direction = {1, 0, 0};
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteToolChangePoint(f, m.get()); }),
            "TLCHPT/0.000000,0.000000,100.000000\nMACHINE/1\nROTCTR/0.000000,5.000000,0.000000\n"
            "ROTAXS/1.000000,0.000000,0.000000\n");
  // The same machine is reused with only its kind changed. A three-axis machine gets MACHINE/0 and
  // no rotary centre or axis, though both are still set; MACHINE_KIND_3 gets the tool change point
  // alone.
  m->kind = MACHINE_3AXIS;
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteToolChangePoint(f, m.get()); }),
            "TLCHPT/0.000000,0.000000,100.000000\nMACHINE/0\n");
  m->kind = MACHINE_KIND_3;
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteToolChangePoint(f, m.get()); }),
            "TLCHPT/0.000000,0.000000,100.000000\n");
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteRapidToPoint(f, m.get()); }),
            "RAPID\nGOTO/0.000000,0.000000,100.000000\n");
  // A point at the origin counts as not set, so neither the RAPID nor the GOTO is written.
  m->toolChangePoint = {0, 0, 0};
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteRapidToPoint(f, m.get()); }), "");
}

TEST(ClsTextWriteStatements, GotoIfMovedKeepsTheLastPoint) {
  Vec3_t last = {0, 0, 0};
  const Vec3_t near = {0, 0, 5e-7}, far = {0, 0, 1};
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteGotoIfMoved(f, &last, &near); }), "");
  // The last point moves along even when nothing was written, so the next comparison starts from
  // the skipped point.
  EXPECT_EQ(last.z, 5e-7);
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteGotoIfMoved(f, &last, &far); }),
            "GOTO/0.000000,0.000000,1.000000\n");
  EXPECT_EQ(last.z, 1.0);
}

TEST(ClsTextWriteStatements, MotionTextListsMovesAndMarkers) {
  ClsDocPtr doc = NewDoc();
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc.get(), &r), ERR_OK);
  ASSERT_EQ(ClsAppendRecord(doc.get(), r), ERR_OK);
  const Vec3_t p = {1, 2, 3}, axis = {0, 0, 1};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc.get()), ERR_OK);
  // A number without a marker name, listed as MARKER/UNKNOWN and not left out.
  ASSERT_EQ(ClsAddMarker(210, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCircleCentre(&p, &axis, 2, doc.get(), nullptr), ERR_OK);
  // A command is neither a move nor a marker, so the list must not contain it.
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"X", doc.get()), ERR_OK);
  char16_t cut[kClsMarkerNameCapacity];
  // The expected name is taken from the name table itself, so the test does not depend on the
  // wording of that name.
  ClsMarkerName(CLS_MK_CUT, cut);
  std::string cutName;
  for (const char16_t* c = cut; *c != 0; ++c) cutName += static_cast<char>(*c);
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteMotionText(doc.get(), 0, f); }),
            "SEQNO/OFF\nRAPID\nGOTO/1.000000,2.000000,3.000000\nMARKER/" + cutName +
                "\nMARKER/UNKNOWN\nGOTO/1.000000,2.000000,3.000000,0.000000,0.000000,1.000000\n"
                "CIRCLE/1.000000,2.000000,3.000000,0.000000,0.000000,1.000000,2.000000\n");
  // With the flag set, the text begins at the first record, without the SEQNO/OFF line.
  EXPECT_EQ(WrittenText([&](FILE* f) { return ClsWriteMotionText(doc.get(), 1, f); }).rfind("RAPID\n", 0), 0u);
}

}  // namespace
