// Post words as other CAM systems write them: blanks after the commas, words
// this engine does not post, and spindle restarts without a speed.
#include <string>

#include "post/PostCommand.h"
#include "post/PostMachine.h"
#include "tests/post/posting_fixture.h"

namespace posting_test {
namespace {

// Casts each UTF-16 unit to one char up to the terminating zero, so the result is exact only for
// ASCII such as the digits of a speed. The pointer is read at once and must not be null.
std::string Narrow(const char16_t* t) {
  std::string s;
  for (; *t != 0; ++t) s.push_back(static_cast<char>(*t));
  return s;
}

// Each parser gets the text after the slash and a struct its Init call has filled first. Values
// are checked next to words, since a blank left on a word or number would spoil the match of that
// word or of the one after it.
TEST(PostfixCommandParsers, BlanksAroundWordsAreIgnored) {
  PostLoadToolCmd_t tool;
  PostCmdInitLoadTool(&tool);
  // The 7 has a blank on both sides and NOW has none, so both the register and the word behind it
  // must survive the uneven spacing.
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
  // A tab counts as a blank too, and the blank before the comma must not become part of FLOOD.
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
  PostCmdParseFeedKind(u" CUT, 300, MMPM ", &feed);
  // The unit is kept as text and compared whole, so the blank after MMPM in the record would show
  // here if it were not trimmed.
  EXPECT_EQ(feed.Cut, 300);
  EXPECT_EQ(std::u16string(feed.Unit), u"MMPM");
}

using PostfixCommand = PostingFixture;

// Sequence numbers are off so that the tests can compare whole program lines.
void Plain(PostDefinition_t* d) {
  d->General.UseSequencNo = 0;
  quenlow_examples::SetText(d->Spindle.ClockwiseRotationCode, u"M03");
  quenlow_examples::SetText(d->Spindle.CClockwiseRotationCode, u"M04");
  quenlow_examples::SetText(d->Spindle.OffCode, u"M05");
  quenlow_examples::SetLines(d->ToolChange.FirstMacro, {u"T[TOOL_NUM] M06", u"G43 H[TOOL_ADJST_REG]"});
  quenlow_examples::SetLines(d->ToolChange.CutComLeft, {u"G41 D[TOOL_ADJST_REG]"});
  quenlow_examples::SetLines(d->ToolChange.CutComOff, {u"G40"});
  // Only the start of the code: the number from the FOFFSET record is added behind it, so 4 gives
  // G54.
  quenlow_examples::SetText(d->Misc.WorkOffset, u"G5");
  d->Feedrate.DoInverseTimeFeedRates = 1;
  quenlow_examples::SetText(d->Feedrate.InverseTimeFeedRateOn, u"G93");
  quenlow_examples::SetText(d->Feedrate.InverseTimeFeedRateOff, u"G94");
}

TEST_F(PostfixCommand, BlanksAfterCommasLoadTheRightToolSpindleAndCoolant) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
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
  // The tool change, spindle and coolant wait for the next move, while the CUTCOM block is written
  // ahead of them. D7 shows that the LOADTL record has set the adjust register by then, before its
  // own block is out.
  const std::vector<std::string> expected = {"G41 D7",       "T5 M06", "G43 H7", "S1200 M03", "M08",
                                             "G00 X0. Y0. Z10.", "G93",    "G01 Z0. F100.", "G94", "G40"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
  EXPECT_EQ(Warnings(), 0);
  EXPECT_EQ(Errors(), 0);
}

// Only ON or OFF decides which code is written; the XYPLAN and NOW behind them must not hide it or
// add a word to the block.
TEST_F(PostfixCommand, InverseTimeFeedReadsTheFirstWord) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  ASSERT_EQ(Post("INVTFEED/ON,XYPLAN\nFEDRAT/MMPM,100\nGOTO/1,0,0\nINVTFEED/OFF,NOW\n"), 0);
  const std::vector<std::string> expected = {"G93", "G01 X1. Y0. Z0. F100.", "G94"};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

// The second GOTO names the point where the tool already stands and would otherwise write nothing.
// A new offset moves the origin, so the same numbers mean another place and must go out again. G01
// and F100. still hold and stay out.
TEST_F(PostfixCommand, WorkOffsetWithBlanks) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/1,0,0\nFOFFSET/ ON, 4\nGOTO/1,0,0\n"), 0);
  // The offset block and then all three coordinates again.
  const std::vector<std::string> expected = {"G01 X1. Y0. Z0. F100.", "G54", "X1. Y0. Z0."};
  EXPECT_EQ(Lines(Program()), expected) << Program();
}

TEST_F(PostfixCommand, UnknownPostWordsAreReportedNotDropped) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  ASSERT_EQ(Post("loadtl/5,LENGTH,4.5\n"
                 "AUXFUN/50\n"
                 "CYCLE/ON\n"
                 "MACHINE/0\nSETUP/FIRST\nSETUPTYPE/0\n"  // our own CL writer's set-up lines
                 "LOADTL/3\n"
                 "FEDRAT/MMPM,100\nGOTO/1,0,0\n"),
            0);
  // One for the lower-case loadtl and one for AUXFUN. CYCLE/ON and the three set-up lines must
  // pass without a warning, so a higher count means a known record is being reported.
  EXPECT_EQ(Warnings(), 2);
  EXPECT_EQ(Errors(), 0);
  const std::string listing = Listing();
  EXPECT_NE(listing.find("Warning: loadtl/5,LENGTH,4.5 not posted: unknown post word; post words are upper case"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("Warning: AUXFUN/50 not posted: unknown post word"), std::string::npos) << listing;
  // The known tool is still loaded.
  EXPECT_NE(Program().find("T3 M06"), std::string::npos) << Program();
  // The lower-case record must not be half obeyed: it is reported and loads nothing, so the only
  // tool in the program is 3.
  EXPECT_EQ(Program().find("T5"), std::string::npos) << Program();
}

// The speed and direction outlive SPINDL/OFF. ON alone brings back 1500 CCLW, and ON,CLW changes
// the direction but keeps the speed.
TEST_F(PostfixCommand, SpindleOnRestartsAtTheLastSpeedAndDirection) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  ASSERT_EQ(Post("SPINDL/RPM,1500,CCLW\nFEDRAT/MMPM,100\nGOTO/1,0,0\n"
                 "SPINDL/OFF\nGOTO/2,0,0\n"
                 "SPINDL/ON\nGOTO/3,0,0\n"
                 "SPINDL/ON\nGOTO/4,0,0\n"  // running already: nothing again
                 "SPINDL/OFF\nGOTO/5,0,0\n"
                 "SPINDL/ON,CLW\nGOTO/6,0,0\n"),
            0);
  const std::vector<std::string> expected = {"S1500 M04", "G01 X1. Y0. Z0. F100.", "S1500 M05", "X2.",
                                             "S1500 M04", "X3.",                   "X4.",       "S1500 M05",
                                             "X5.",       "S1500 M03",             "X6."};
  // Six moves and five spindle blocks: the second ON in a row adds none, so X4. follows X3.
  // directly.
  EXPECT_EQ(Lines(Program()), expected) << Program();
  EXPECT_EQ(Warnings(), 0);
  // The variable still holds the speed after two stops and a restart that names none.
  EXPECT_EQ(Narrow(Var(TABSLOT_SPINDLE_SPD)->ValueText), "1500");
}

}  // namespace
}  // namespace posting_test
