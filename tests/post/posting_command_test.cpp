// Post command parsers: the minor texts of COOLNT, SPINDL, LOADTL, MODE,
// TLDATA, CUTTER, TEMPRE and FEDSET.
#include <gtest/gtest.h>

#include <string>

#include "post/internal/PostCommand.h"
#include "post/internal/PostMachine.h"
#include "tests/support/posting_fixture.h"

namespace {

// Each row is parsed into a freshly initialised record, so a field the text does not set shows its
// default: mode NONE, timing NOW, value 0. A bare "5" lands in Value, but in "MIST,5" the mode
// word is taken and Value stays 0. An unknown word such as "flood" leaves the defaults alone.
TEST(PostingCommand, Coolant) {
  struct Case {
    const char16_t* minor;
    int32_t mode, timing;
    double value;
  } cases[] = {
      {u"FLOOD,NOW", POST_COOLANT_FLOOD, POST_CMD_TIMING_NOW, 0},
      {u"FLOOD,NEXT", POST_COOLANT_FLOOD, POST_CMD_TIMING_NEXT, 0},
      {u"5", POST_COOLANT_NONE, POST_CMD_TIMING_NOW, 5},
      {u"MIST,5", POST_COOLANT_MIST, POST_CMD_TIMING_NOW, 0},
      {u"THROUGH", POST_COOLANT_THRU, POST_CMD_TIMING_NOW, 0},
      {u"OFF", POST_COOLANT_OFF, POST_CMD_TIMING_NOW, 0},
      {u"FLOOD, NEXT", POST_COOLANT_FLOOD, POST_CMD_TIMING_NEXT, 0},  // blanks around a word are ignored
      {u"flood", POST_COOLANT_NONE, POST_CMD_TIMING_NOW, 0},         // case-sensitive
      {u"", POST_COOLANT_NONE, POST_CMD_TIMING_NOW, 0},
  };
  for (const Case& c : cases) {
    std::u16string m(c.minor);
    // Names the failing row in the output. Copying the UTF-16 units into chars loses nothing only
    // because the minor texts are ASCII.
    SCOPED_TRACE(std::string(m.begin(), m.end()));
    PostCoolantCmd_t cmd;
    PostCmdInitCoolant(&cmd);
    PostCmdParseCoolant(c.minor, &cmd);
    EXPECT_EQ(cmd.Mode, c.mode);
    EXPECT_EQ(cmd.Timing, c.timing);
    EXPECT_EQ(cmd.Value, c.value);
  }
}

// Mode 7, kind 10, state 1 and direction 5 are what a text gets when it names none of them, as
// "2500" shows. CSS changes both mode and kind (8 and 11), SMM only the mode (9), OFF only the
// state (2) and CCLW only the direction (6).
TEST(PostingCommand, Spindle) {
  struct Case {
    const char16_t* minor;
    int32_t mode, kind, state, direction;
    double speed, maxSpeed, range;
  } cases[] = {
      {u"RPM,1200,CLW", 7, 10, 1, 5, 1200, 1200, 0},
      {u"CSS,300,MAXRPM,3000,CCLW", 8, 11, 1, 6, 300, 3000, 0},
      {u"RANGE,HIGH", 7, 10, 1, 5, 0, 0, 0},
      {u"RANGE,2", 7, 10, 1, 5, 0, 0, 2},
      {u"OFF", 7, 10, 2, 5, 0, 0, 0},
      {u"2500", 7, 10, 1, 5, 2500, 2500, 0},
      {u"RPM,,1500.7", 7, 10, 1, 5, 1500, 1500, 0},  // empty piece skipped; integer read
      {u"SMM,120", 9, 10, 1, 5, 120, 120, 0},
  };
  for (const Case& c : cases) {
    std::u16string m(c.minor);
    SCOPED_TRACE(std::string(m.begin(), m.end()));
    PostSpindleCmd_t cmd;
    PostCmdInitSpindle(&cmd);
    PostCmdParseSpindle(c.minor, &cmd);
    EXPECT_EQ(cmd.SpeedMode, c.mode);
    EXPECT_EQ(cmd.SpeedKind, c.kind);
    EXPECT_EQ(cmd.State, c.state);
    EXPECT_EQ(cmd.Direction, c.direction);
    EXPECT_EQ(cmd.Speed, c.speed);
    // MaxSpeed follows Speed unless MAXRPM gives its own: "2500" yields 2500 for both, while
    // "CSS,300,MAXRPM,3000,CCLW" yields 300 and 3000.
    EXPECT_EQ(cmd.MaxSpeed, c.maxSpeed);
    // Only a numeric range is stored here: RANGE,2 gives 2, while RANGE,HIGH leaves 0.
    EXPECT_EQ(cmd.Range, c.range);
  }
}

TEST(PostingCommand, LoadTool) {
  PostLoadToolCmd_t cmd;
  PostCmdInitLoadTool(&cmd);
  // The leading number is the tool; later numbers belong to the word before them, so the second 5
  // goes to the adjust register.
  PostCmdParseLoadTool(u"5,LENGTH,4.5,ADJUST,5", &cmd);
  EXPECT_EQ(cmd.ToolNumber, 5);
  EXPECT_EQ(cmd.Length, 4.5);
  EXPECT_EQ(cmd.AdjustRegister, 5);
  // With no timing word a tool change defaults to NEXT, unlike coolant, which defaults to NOW.
  EXPECT_EQ(cmd.Timing, POST_CMD_TIMING_NEXT);

  PostCmdInitLoadTool(&cmd);
  // A repeated RADIUS does not simply overwrite: the first value, 0.25, moves to PreviousRadius
  // and 0.5 becomes the current one.
  PostCmdParseLoadTool(u"5,RADIUS,0.25,RADIUS,0.5", &cmd);
  EXPECT_EQ(cmd.Radius, 0.5);
  EXPECT_EQ(cmd.PreviousRadius, 0.25);

  PostCmdInitLoadTool(&cmd);
  // Words without a value may follow the tool number directly; here OFF sets the compensation and
  // does not affect the tool number.
  PostCmdParseLoadTool(u"3,NOW,OFF,MANUAL", &cmd);
  EXPECT_EQ(cmd.ToolNumber, 3);
  EXPECT_EQ(cmd.Timing, POST_CMD_TIMING_NOW);
  EXPECT_EQ(cmd.Compensation, POST_LOADTL_COMP_OFF);
  EXPECT_EQ(cmd.Manual, POST_LOADTL_MANUAL);
}

TEST(PostingCommand, ModeToolDataCutterTemperature) {
  PostModeCmd_t mode;
  PostCmdInitMode(&mode);
  PostCmdParseMode(u"UNIT,4", &mode);
  EXPECT_EQ(mode.Value, 4);
  PostCmdInitMode(&mode);
  // Without the word UNIT the number is not taken, so Value keeps its initial 0.
  PostCmdParseMode(u"4", &mode);
  EXPECT_EQ(mode.Value, 0);

  PostToolDataCmd_t td;
  PostCmdInitToolData(&td);
  PostCmdParseToolData(u"1,2,3,4,0.5", &td);
  EXPECT_EQ(td.Value1, 1);
  EXPECT_EQ(td.NumFlutes, 2);
  EXPECT_EQ(td.AdjustRegister, 3);
  EXPECT_EQ(td.CutComRegister, 4);
  EXPECT_EQ(td.ZOffset, 0.5);
  PostCmdInitToolData(&td);
  // Four values are one too few. The parser does not fill what it can: even Value1, which the text
  // does supply, stays 0.
  PostCmdParseToolData(u"1,2,3,4", &td);
  EXPECT_EQ(td.Value1, 0);
  EXPECT_EQ(td.ZOffset, 0.0);
  // There is no new init before this call. The short text above left Value1 and ZOffset at 0, so
  // the 1 and 5 checked below come from this parse.
  PostCmdParseToolData(u"1,,2,,,3,4,5", &td);  // runs of commas count as one
  EXPECT_EQ(td.Value1, 1);
  EXPECT_EQ(td.ZOffset, 5.0);

  PostCutterCmd_t cutter;
  PostCmdInitCutter(&cutter);
  // The first number is the diameter, as in the APT CUTTER statement, so 10 is held as Radius 5.
  // The fifth and sixth numbers go to Value5 and Value6, the seventh to Length.
  PostCmdParseCutter(u"10,1,0,0,5,6,50", &cutter);
  EXPECT_EQ(cutter.Radius, 5);
  EXPECT_EQ(cutter.CornerRadius, 1);
  EXPECT_EQ(cutter.Value3, 0);
  EXPECT_EQ(cutter.Value4, 0);
  EXPECT_EQ(cutter.Value6, 6);
  EXPECT_EQ(cutter.Value5, 5);
  EXPECT_EQ(cutter.Length, 50);
  PostCmdInitCutter(&cutter);
  // Six numbers instead of seven are refused, and Radius keeps its initial 0 instead of becoming
  // 5.
  PostCmdParseCutter(u"10,1,0,0,5,6", &cutter);
  EXPECT_EQ(cutter.Radius, 0);

  PostTemperatureCmd_t t;
  PostCmdInitTemperature(&t);
  // The 2 and 1 expected here are POST_TEMPERATURE_EXTRUDER and POST_TEMPERATURE_SET, which the
  // test with blanks expects for the same words.
  PostCmdParseTemperature(u"EXTRUDER,SET,210", &t);
  EXPECT_EQ(t.Target, 2);
  EXPECT_EQ(t.Action, 1);
  EXPECT_EQ(t.Temperature, 210);
}

TEST(PostingCommand, FeedKindAndNames) {
  PostFeedSetCmd_t f;
  PostCmdInitFeedSet(&f);
  PostCmdParseFeedKind(u"CUT,12.5,MMPM", &f);
  EXPECT_EQ(f.Cut, 12.5);
  EXPECT_EQ(std::u16string(f.Unit), u"MMPM");
  PostCmdInitFeedSet(&f);
  // The unit is recognised even where a number could stand, and a FAST feed leaves Cut untouched.
  PostCmdParseFeedKind(u"FAST,IPM", &f);
  EXPECT_EQ(f.Cut, 0);
  EXPECT_EQ(std::u16string(f.Unit), u"IPM");
  PostCmdInitFeedSet(&f);
  PostCmdParseFeedKind(u"PLUNGE", &f);
  EXPECT_EQ(std::u16string(f.Unit), u"");

  PostNamesCmd_t names;
  PostCmdInitNames(&names);
  // The part number is kept as text although it consists of digits.
  PostCmdSetPartNumber(u"4711", &names);
  PostCmdSetMopName(u"ROUGH", &names);
  EXPECT_EQ(std::u16string(names.PartNumber), u"4711");
  EXPECT_EQ(std::u16string(names.MopName), u"ROUGH");
  // A minor text longer than the record's text is cut, never overrun.
  std::u16string longText(3000, u'A');
  char16_t comment[POST_CMD_TEXT_SIZE];
  PostCmdSetComment(longText.c_str(), comment);
  // One element of the array is needed for the terminating zero. The 3000 characters must stay
  // above POST_CMD_TEXT_SIZE - 1, or nothing would be cut and the check would prove nothing.
  EXPECT_EQ(std::u16string(comment).size(), size_t(POST_CMD_TEXT_SIZE - 1));
  std::u16string many;
  // Builds 2000 pieces, 4000 characters in all. The first piece must still be read as the tool
  // number, whatever becomes of the rest.
  for (int i = 0; i < 2000; ++i) many += u"1,";
  PostLoadToolCmd_t lt;
  PostCmdInitLoadTool(&lt);
  PostCmdParseLoadTool(many.c_str(), &lt);
  EXPECT_EQ(lt.ToolNumber, 1);
}

}  // namespace

// Post words as other CAM systems write them: blanks after the commas, words
// this engine does not post, and spindle restarts without a speed.
namespace posting_test {
namespace {

// Keeps one char per UTF-16 unit, so it suits ASCII text only. The text must be non-null and end
// with a zero.
std::string Narrow(const char16_t* t) {
  std::string s;
  for (; *t != 0; ++t) s.push_back(static_cast<char>(*t));
  return s;
}

// This suite shares its name with the tests in the namespace above, so test names must be unique
// across both.
TEST(PostingCommand, BlanksAroundWordsAreIgnored) {
  PostLoadToolCmd_t tool;
  PostCmdInitLoadTool(&tool);
  // The blank in "7 ,NOW" stands before the comma, so the end of a piece has to be trimmed as well
  // as its start.
  PostCmdParseLoadTool(u"5, LENGTH, 4.5, ADJUST, 7 ,NOW", &tool);
  EXPECT_EQ(tool.ToolNumber, 5);
  EXPECT_EQ(tool.Length, 4.5);
  EXPECT_EQ(tool.AdjustRegister, 7);
  EXPECT_EQ(tool.Timing, POST_CMD_TIMING_NOW);

  PostSpindleCmd_t spindle;
  PostCmdInitSpindle(&spindle);
  PostCmdParseSpindle(u" RPM, 1200, CCLW", &spindle);
  EXPECT_EQ(spindle.SpeedMode, POST_SPINDLE_MODE_RPM);
  EXPECT_EQ(spindle.Speed, 1200);
  EXPECT_EQ(spindle.Direction, POST_SPINDLE_CCLW);

  PostCoolantCmd_t coolant;
  PostCmdInitCoolant(&coolant);
  // A tab counts as a blank too.
  PostCmdParseCoolant(u" FLOOD ,\tNEXT", &coolant);
  EXPECT_EQ(coolant.Mode, POST_COOLANT_FLOOD);
  EXPECT_EQ(coolant.Timing, POST_CMD_TIMING_NEXT);

  PostModeCmd_t mode;
  PostCmdInitMode(&mode);
  PostCmdParseMode(u" UNIT, 4", &mode);
  EXPECT_EQ(mode.Value, 4);

  PostTemperatureCmd_t temperature;
  PostCmdInitTemperature(&temperature);
  PostCmdParseTemperature(u" EXTRUDER, SET, 210", &temperature);
  EXPECT_EQ(temperature.Target, POST_TEMPERATURE_EXTRUDER);
  EXPECT_EQ(temperature.Action, POST_TEMPERATURE_SET);
  EXPECT_EQ(temperature.Temperature, 210);

  PostFeedSetCmd_t feed;
  PostCmdInitFeedSet(&feed);
  // The unit is stored as text, so an untrimmed trailing blank would show up in the comparison
  // with "MMPM".
  PostCmdParseFeedKind(u" CUT, 300, MMPM ", &feed);
  EXPECT_EQ(feed.Cut, 300);
  EXPECT_EQ(std::u16string(feed.Unit), u"MMPM");
}

using PostingCommandRun = PostingFixture;

// Edits the definition for the run tests below. Bracketed names are replaced by table values when
// a block is written, so "T[TOOL_NUM] M06" becomes "T5 M06" for tool 5.
void Plain(PostDefinition_t* d) {
  // The expected programs hold bare blocks, so sequence numbers must be off.
  d->General.UseSequencNo = 0;
  quenlow_examples::SetText(d->Spindle.ClockwiseRotationCode, u"M03");
  quenlow_examples::SetText(d->Spindle.CClockwiseRotationCode, u"M04");
  quenlow_examples::SetText(d->Spindle.OffCode, u"M05");
  quenlow_examples::SetLines(d->ToolChange.FirstMacro, {u"T[TOOL_NUM] M06", u"G43 H[TOOL_ADJST_REG]"});
  quenlow_examples::SetLines(d->ToolChange.CutComLeft, {u"G41 D[TOOL_ADJST_REG]"});
  quenlow_examples::SetLines(d->ToolChange.CutComOff, {u"G40"});
  // Only the start of the code: FOFFSET/ON,4 completes it to G54.
  quenlow_examples::SetText(d->Misc.WorkOffset, u"G5");
  d->Feedrate.DoInverseTimeFeedRates = 1;
  quenlow_examples::SetText(d->Feedrate.InverseTimeFeedRateOn, u"G93");
  quenlow_examples::SetText(d->Feedrate.InverseTimeFeedRateOff, u"G94");
}

TEST_F(PostingCommandRun, BlanksAfterCommasLoadTheRightToolSpindleAndCoolant) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  // The tool change, spindle and coolant blocks are held back past CUTCOM and come out before the
  // first move, so "G41 D7" leads the program. Its D7 already uses the register from ADJUST, 7, as
  // does H7 later.
  ASSERT_EQ(Post("LOADTL/5, LENGTH, 4.5, ADJUST, 7\n"
                 "SPINDL/ RPM, 1200, CLW\n"
                 "COOLNT/ FLOOD\n"
                 "CUTCOM/ LEFT, XYPLAN\n"
                 "RAPID\nGOTO/0,0,10\n"
                 "INVTFEED/ ON\n"
                 "FEDRAT/MMPM,100\nGOTO/0,0,0\n"
                 "INVTFEED/ OFF\n"
                 "CUTCOM/ OFF\n"),
            0);
  const std::vector<std::string> expected = {"G41 D7",       "T5 M06", "G43 H7", "S1200 M03", "M08",
                                             "G00 X0. Y0. Z10.", "G93",    "G01 Z0. F100.", "G94", "G40"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
  EXPECT_EQ(Warnings(), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(PostingCommandRun, InverseTimeFeedReadsTheFirstWord) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  // XYPLAN and NOW after the first word must not keep ON and OFF from being recognised.
  ASSERT_EQ(Post("INVTFEED/ON,XYPLAN\nFEDRAT/MMPM,100\nGOTO/1,0,0\nINVTFEED/OFF,NOW\n"), 0);
  const std::vector<std::string> expected = {"G93", "G01 X1. Y0. Z0. F100.", "G94"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

TEST_F(PostingCommandRun, WorkOffsetWithBlanks) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  // The second GOTO repeats the position, which would normally write nothing. After the offset the
  // same numbers mean another place, so X, Y and Z are written again, while G01 and F100. are not
  // repeated.
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/1,0,0\nFOFFSET/ ON, 4\nGOTO/1,0,0\n"), 0);
  // The offset block and then all three coordinates again.
  const std::vector<std::string> expected = {"G01 X1. Y0. Z0. F100.", "G54", "X1. Y0. Z0."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

TEST_F(PostingCommandRun, UnknownPostWordsAreReportedNotDropped) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  ASSERT_EQ(Post("loadtl/5,LENGTH,4.5\n"
                 "AUXFUN/50\n"
                 "CYCLE/ON\n"
                 "MACHINE/0\nSETUP/FIRST\nSETUPTYPE/0\n"  // our own CL writer's set-up lines
                 "LOADTL/3\n"
                 "FEDRAT/MMPM,100\nGOTO/1,0,0\n"),
            0);
  // A post word in lower case is an error (its tool change would be
  // missing); a word unknown in any case is a warning.
  EXPECT_EQ(Warnings(), 1);
  // The single error is the lower-case loadtl and the single warning is AUXFUN, so CYCLE/ON and
  // the three set-up lines must pass unreported.
  EXPECT_EQ(Errors(), 1);
  const std::string listing = Listing();
  EXPECT_NE(listing.find("Error: loadtl/5,LENGTH,4.5 not posted: post words are upper case (LOADTL)"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("Warning: AUXFUN/50 not posted: unknown post word"), std::string::npos) << listing;
  // The known tool is still loaded.
  EXPECT_NE(Program().find("T3 M06"), std::string::npos) << Program();
  // No T5 anywhere shows that the lower-case statement was reported and not posted as well.
  EXPECT_EQ(Program().find("T5"), std::string::npos) << Program();
}

TEST_F(PostingCommandRun, SpindleOnRestartsAtTheLastSpeedAndDirection) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  // A bare SPINDL/ON takes up the speed and direction in force before OFF, hence "S1500 M04".
  // SPINDL/ON,CLW keeps the 1500 but replaces the direction, hence "S1500 M03".
  ASSERT_EQ(Post("SPINDL/RPM,1500,CCLW\nFEDRAT/MMPM,100\nGOTO/1,0,0\n"
                 "SPINDL/OFF\nGOTO/2,0,0\n"
                 "SPINDL/ON\nGOTO/3,0,0\n"
                 "SPINDL/ON\nGOTO/4,0,0\n"  // running already: nothing again
                 "SPINDL/OFF\nGOTO/5,0,0\n"
                 "SPINDL/ON,CLW\nGOTO/6,0,0\n"),
            0);
  // The stop block carries the speed word as well. After the first move only X is written, since
  // G01, Y, Z and the feed have not changed.
  const std::vector<std::string> expected = {"S1500 M04", "G01 X1. Y0. Z0. F100.", "S1500 M05", "X2.",
                                             "S1500 M04", "X3.",                   "X4.",       "S1500 M05",
                                             "X5.",       "S1500 M03",             "X6."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
  EXPECT_EQ(Warnings(), 0);
  // Stopping the spindle twice has not cleared the speed held in the variable table.
  EXPECT_EQ(Narrow(Var(TABSLOT_SPINDLE_SPD)->ValueText), "1500");
}

}  // namespace
}  // namespace posting_test
