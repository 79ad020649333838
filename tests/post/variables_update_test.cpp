// Variable updates: the editor's refresh (mode 5), the posting modes and the
// group setters the posting engine calls per CL command.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "post/PostExpand.h"
#include "variables_util.h"

using namespace vartest;

namespace {

// A table set up as the editor's sheet holds it: definition variables only.
struct Editor {
  Definition d;
  Table t;
  TabSlots_t slots{};
  // Without defaults the table is registered from the record as created, which leaves texts such
  // as [SEQ_PRECHAR] empty until a refresh.
  explicit Editor(bool defaults = true) : d(defaults) {
    EXPECT_EQ(QlwTabUtilRegisterVariables(d.def, &t.tab, slots), 1);
  }
  void Refresh() { EXPECT_EQ(QlwTabUtilUpdateVariables(d.def, QLW_UPDATE_EDITOR, &t.tab), 1); }
  std::u16string Expand(const std::u16string& text) {
    // The expansion works in place, so the buffer has the full size for the text to grow into. The
    // zero fill terminates the input, and building the result from c_str() drops the padding.
    std::u16string buffer(POST_EXPAND_SIZE, u'\0');
    buffer.replace(0, text.size(), text);
    char16_t* p = buffer.data();
    PostExpandVariables(&p, t.tab);
    return std::u16string(buffer.c_str());
  }
};

// A table set up as posting holds it: both registrations, mode 0, mode 1.
struct Posting {
  Definition d;
  Table t;
  TabSlots_t slots{};
  Posting() {
    EXPECT_EQ(QlwTabUtilRegisterVariables(d.def, &t.tab, slots), 1);
    EXPECT_EQ(QlwTabUtilRegisterRuntimeVariables(d.def, &t.tab, slots), 1);
    // Mode 0 writes the start values and mode 1 copies the block templates. Neither does the
    // other's work, so both run before a setter is tested.
    EXPECT_EQ(QlwTabUtilUpdateVariables(d.def, QLW_UPDATE_POST_START, &t.tab), 1);
    EXPECT_EQ(QlwTabUtilUpdateVariables(d.def, QLW_UPDATE_POST_BLOCKS, &t.tab), 1);
  }
  // Returns the setter's count of changed variables, or its error code. Fields not set here are
  // zero.
  int Spindle(double speed, double maxSpeed, int kind = POST_SPINDLE_KIND_RPM, int direction = POST_SPINDLE_CLW) {
    PostSpindleCmd_t cmd{};
    cmd.Speed = speed;
    cmd.MaxSpeed = maxSpeed;
    cmd.SpeedKind = kind;
    cmd.Direction = direction;
    return QlwTabUtilSetSpindleSpeed(d.def, &cmd, t.tab);
  }
};

}  // namespace

TEST(VariablesEditorRefresh, DefaultsShowInTheSamples) {
  Editor e;
  e.Refresh();
  // A pair with two different codes is shown as {first/second}, and one with two empty codes as
  // nothing, as for [SPINDLE_SPD_TYPE]. Formatted numbers drop trailing zeros but keep the point,
  // as in "100.".
  const struct {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {
      {u"[G_CODE]", u"{G01/G00}"},    {u"[SPINDLE_ARC]", u"{M03/M04}"}, {u"[SPINDLE_SPD_TYPE]", u""},
      {u"[FEEDRATE]", u"100."},       {u"[ZFEEDRATE]", u"100."},       {u"[SPINDLE_SPD]", u"100."},
      {u"[SPINDLE_SPD_MAX]", u"10000."}, {u"[NEXT_X]", u"X0."},        {u"[NEXT_I]", u"I0."},
      {u"[NEXT_R]", u"R0."},          {u"[OUTPUT_UNITS_CODE]", u"G20"}, {u"[OUTPUT_MODE_CODE]", u"G90"},
      {u"[CIR_PLANE]", u"G17"},       {u"[FEEDRATE_BLK]", u"F[FEEDRATE]"}, {u"[TOOL_NUM]", u"-1"},
      {u"[LINEAR]", u"G01"},          {u"[FEEDRATE_UNITS_CODE]", u""},  {u"[SPINDLE_CODE]", u"S"},
      {u"[ENGAGE_FEED]", u"0"},       {u"[ROTATION_AXIS]", u"A"},       {u"[ROTATION_DIR]", u"-"},
  };
  for (const auto& c : cases) {
    // The message narrows the name character by character, which works because these names are
    // plain ASCII.
    EXPECT_EQ(e.t.Text(c.name), c.text) << std::string(c.name, c.name + std::u16string(c.name).size());
  }
  // The refresh does not leave the same Info everywhere: the block template counts as written, the
  // coordinate as due.
  EXPECT_EQ(e.t.Find(u"[FEEDRATE_BLK]")->Info, TAB_INFO_WRITTEN);
  EXPECT_EQ(e.t.Find(u"[NEXT_X]")->Info, TAB_INFO_DUE);
  // Registered as doubles, reset as ints.
  EXPECT_EQ(e.t.Find(u"[ENGAGE_FEED]")->Type, TAB_INT);

  EXPECT_EQ(e.Expand(u"[SPINDLE_CODE][SPINDLE_SPD][SPINDLE_ARC]"), u"S100.{M03/M04}");
  EXPECT_EQ(e.Expand(u"[G_CODE][NEXT_X][NEXT_Y][NEXT_Z]"), u"{G01/G00}X0.Y0.Z0.");
  // Expansion makes one pass, so the names inside the block's template stay as they are. Showing
  // numbers takes a second expansion of this result.
  EXPECT_EQ(e.Expand(u"[SPINDLE_BLK]"), u"S[SPINDLE_SPD][SPINDLE_ARC]");

  // A second refresh does not put a second register letter in front.
  e.Refresh();
  EXPECT_EQ(e.t.Text(u"[NEXT_X]"), u"X0.");
  EXPECT_EQ(e.t.Text(u"[NEXT_R]"), u"R0.");
}

TEST(VariablesEditorRefresh, CodePairsFollowTheDefinition) {
  Editor e;
  PostDefinition_t* def = e.d.def;
  SetField(def->Feedrate.UnitsPerMinute, u"G94");
  SetField(def->Feedrate.UnitsPerRevolution, u"G95");
  SetField(def->Spindle.ConstantRotationSpeed, u"G97");
  SetField(def->Spindle.ConstantSurfaceSpeed, u"G96");
  def->General.Mode = 2;
  e.Refresh();
  EXPECT_EQ(e.t.Text(u"[FEEDRATE_UNITS_CODE]"), u"{G94/G95}");
  EXPECT_EQ(e.t.Text(u"[SPINDLE_SPD_TYPE]"), u"{G97/G96}");
  EXPECT_EQ(e.t.Text(u"[OUTPUT_MODE_CODE]"), u"G92");

  // These edits leave pairs with a single distinct code: G96 twice, M03 beside an empty text, and
  // G00 twice. Such a pair shows its one code without braces, and the feed pair, now empty on both
  // sides, shows nothing.
  SetField(def->Spindle.ConstantRotationSpeed, u"G96");
  SetField(def->Spindle.CClockwiseRotationCode, u"");
  SetField(def->Motion.LinearMotionCode, u"G00");
  SetField(def->Feedrate.UnitsPerMinute, u"");
  SetField(def->Feedrate.UnitsPerRevolution, u"");
  // Units 1 gives G21 where the default gave G20. Mode 1 gives G91, where the default gave G90 and
  // 2 gave G92.
  def->General.Units = 1;
  def->General.Mode = 1;
  e.Refresh();
  EXPECT_EQ(e.t.Text(u"[SPINDLE_SPD_TYPE]"), u"G96");
  EXPECT_EQ(e.t.Text(u"[SPINDLE_ARC]"), u"M03");
  EXPECT_EQ(e.t.Text(u"[G_CODE]"), u"G00");
  EXPECT_EQ(e.t.Text(u"[FEEDRATE_UNITS_CODE]"), u"");
  EXPECT_EQ(e.t.Text(u"[OUTPUT_UNITS_CODE]"), u"G21");
  EXPECT_EQ(e.t.Text(u"[OUTPUT_MODE_CODE]"), u"G91");
}

TEST(VariablesEditorRefresh, TextsOfATableRegisteredFromAnEmptyRecordFollowTheDefinition) {
  // The sheet registers its tables before any file is loaded.
  Editor e(false);
  EXPECT_EQ(e.t.Text(u"[SEQ_PRECHAR]"), u"");
  // Loading defaults changes the record only. The table keeps its empty texts until the refresh
  // below copies them over.
  QlwSetDefaults(e.d.def);
  SetField(e.d.def->HelixSpiral.ClockwiseArcCodeHelix, u"G02");
  SetField(e.d.def->Feedrate.InverseTimeFeedRateOn, u"G93");
  SetField(e.d.def->General.EndBlockCharacter, u";");

  // Posting never runs the refresh: its modes leave these texts alone.
  EXPECT_EQ(QlwTabUtilUpdateVariables(e.d.def, QLW_UPDATE_POST_START, &e.t.tab), 1);
  EXPECT_EQ(QlwTabUtilUpdateVariables(e.d.def, QLW_UPDATE_POST_BLOCKS, &e.t.tab), 1);
  EXPECT_EQ(e.t.Text(u"[SEQ_PRECHAR]"), u"");

  e.Refresh();
  // Only the helix arc code was set above, so [SPIRAL_CW_ARC] stays empty: the one does not fill
  // in for the other.
  const struct {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {
      {u"[SEQ_PRECHAR]", u"N"}, {u"[START_CHAR]", u"%"},        {u"[STOP_CHAR]", u"%"},
      {u"[DELIMITER]", u" "},   {u"[EOB]", u";"},               {u"[WORK_OFFSET_PREFIX]", u"G"},
      {u"[HELIX_CW_ARC]", u"G02"}, {u"[INV_TIME_FEEDRATE_ON]", u"G93"}, {u"[SPIRAL_CW_ARC]", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(e.t.Text(c.name), c.text) << std::string(c.name, c.name + std::u16string(c.name).size());
  }
}

TEST(VariablesPostingModes, StartModesRunInOrder) {
  Posting p;
  // Mode 0 resets, mode 1 copies the block templates.
  EXPECT_EQ(p.t.Text(u"[G_CODE]"), u"[LINEAR]");
  // This variable and the next two start with their own name as value, not with an empty text. The
  // coolant setter later replaces the one in [CLNT_CODE].
  EXPECT_EQ(p.t.Text(u"BEF_GCODE"), u"BEF_GCODE");
  EXPECT_EQ(p.t.Text(u"[CLNT_CODE]"), u"[CLNT_CODE]");
  EXPECT_EQ(p.t.Text(u"[CYCL_CODE]"), u"[CYCL_CODE]");
  EXPECT_EQ(p.t.Text(u"[FEEDRATE_BLK]"), u"F[FEEDRATE]");
  // Posting starts from the bare number; the register letter of the editor's "X0." is not there.
  EXPECT_EQ(p.t.Text(u"[NEXT_X]"), u"0.0");
  EXPECT_EQ(p.t.Text(u"[SPINDLE_SPD]"), u"100.");
  EXPECT_EQ(p.t.Text(u"SCALE_FOR_UNITS"), u"1");
  EXPECT_EQ(p.t.Text(u"[TOOL_NUM]"), u"-1");

  // Mode 1 alone leaves the tool numbers; mode 0 does not copy templates.
  TabSetInt(p.t.Find(u"[TOOL_NUM]"), 7);
  EXPECT_EQ(QlwTabUtilUpdateVariables(p.d.def, QLW_UPDATE_POST_BLOCKS, &p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[TOOL_NUM]"), u"7");
  TabSetText(p.t.Find(u"[FEEDRATE_BLK]"), u"");
  // The template was emptied by hand and mode 0 leaves it so, while the tool number goes back from
  // 7 to -1. A restart therefore needs mode 1 after mode 0.
  EXPECT_EQ(QlwTabUtilUpdateVariables(p.d.def, QLW_UPDATE_POST_START, &p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[FEEDRATE_BLK]"), u"");
  EXPECT_EQ(p.t.Text(u"[TOOL_NUM]"), u"-1");

  // Mode 2 changes nothing, mode 3 makes the feed due, mode 4 shows names.
  EXPECT_EQ(QlwTabUtilUpdateVariables(p.d.def, QLW_UPDATE_TOOL_CHANGE, &p.t.tab), 1);
  EXPECT_EQ(QlwTabUtilUpdateVariables(p.d.def, QLW_UPDATE_FEED_AGAIN, &p.t.tab), 1);
  EXPECT_EQ(p.t.Find(u"[FEEDRATE_BLK]")->Info, TAB_INFO_DUE);
  EXPECT_EQ(p.t.Find(u"[FEEDRATE]")->Info, TAB_INFO_DUE);
  EXPECT_EQ(QlwTabUtilUpdateVariables(p.d.def, QLW_UPDATE_NAMES, &p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[NEXT_Y_WCS]"), u"[NEXT_Y_WCS]");
  // Only the text becomes the name. The type stays double, so a numeric type does not promise that
  // ValueText holds a number.
  EXPECT_EQ(p.t.Find(u"[NEXT_Y_WCS]")->Type, TAB_DOUBLE);
  EXPECT_EQ(QlwTabUtilUpdateVariables(nullptr, QLW_UPDATE_EDITOR, &p.t.tab), ERR_BAD_ARG);
}

TEST(VariablesPostingModes, SpindleSpeedIsRoundedClampedAndCounted) {
  Posting p;
  TabEntry_t* block = p.t.Find(u"[SPINDLE_BLK]");
  // The result counts changed variables, here speed, maximum, type code and direction code. Both
  // speeds are rounded to two decimals, from 1234.567 to 1234.57.
  EXPECT_EQ(p.Spindle(1234.567, 1234.567), 4);
  EXPECT_EQ(p.t.Text(u"[SPINDLE_SPD]"), u"1234.57");
  EXPECT_EQ(p.t.Text(u"[SPINDLE_SPD_MAX]"), u"1234.57");
  EXPECT_EQ(p.t.Text(u"[SPINDLE_SPD_TYPE]"), u"");
  EXPECT_EQ(p.t.Text(u"[SPINDLE_ARC]"), u"M03");
  EXPECT_EQ(block->Info, TAB_INFO_DUE);

  // Less than one step of the last decimal: nothing changes, nothing is due.
  block->Info = TAB_INFO_WRITTEN;
  // 1234.572 rounds to 1234.57, which is already stored, so the count is 0 and the block is not
  // put out again.
  EXPECT_EQ(p.Spindle(1234.572, 1234.567), 0);
  EXPECT_EQ(block->Info, TAB_INFO_WRITTEN);
  // One step is a change, although 1234.58 - 1234.57 is a little below 0.01.
  EXPECT_EQ(p.Spindle(1234.58, 1234.567), 1);
  EXPECT_EQ(p.t.Text(u"[SPINDLE_SPD]"), u"1234.58");

  // Above the high value: the high value, and one warning per clamped speed.
  // (Both speed-type codes are empty by default, so CSS changes no code.)
  EXPECT_EQ(p.Spindle(20000.0, 5000.0, POST_SPINDLE_KIND_CSS, POST_SPINDLE_CCLW), 3);
  EXPECT_EQ(p.t.Text(u"[SPINDLE_SPD]"), u"10000.");
  EXPECT_EQ(p.t.Text(u"[SPINDLE_ARC]"), u"M04");
  EXPECT_EQ(p.t.Text(u"TRANS_WARNING"), u"1");
  // Nothing changes, yet the warning count rises: clamping is counted per command, not per change.
  EXPECT_EQ(p.Spindle(20000.0, 5000.0, POST_SPINDLE_KIND_CSS, POST_SPINDLE_CCLW), 0);
  EXPECT_EQ(p.t.Text(u"TRANS_WARNING"), u"2");
  // Speed and maximum both lie below the low value and are raised to 100, which adds two warnings,
  // 2 + 2 = 4. The third change is the direction, clockwise again by the helper's default.
  EXPECT_EQ(p.Spindle(10.0, 10.0), 3);
  EXPECT_EQ(p.t.Text(u"[SPINDLE_SPD]"), u"100.");
  EXPECT_EQ(p.t.Text(u"TRANS_WARNING"), u"4");

  // With a non-modal spindle the block is due at every command.
  p.d.def->General.ModalSpindle = 0;
  block->Info = TAB_INFO_WRITTEN;
  // The count is still 0, so with a non-modal spindle callers cannot use the result to tell
  // whether the block is due.
  EXPECT_EQ(p.Spindle(10.0, 10.0), 0);
  EXPECT_EQ(block->Info, TAB_INFO_DUE);

  // An absurd number of decimals in a definition file neither hangs nor breaks the format.
  p.d.def->Spindle.NumOfDecimalPlaces = INT_MAX;
  EXPECT_GE(p.Spindle(500.0, 500.0), 0);
  // The numeric value is checked and not the text, whose form depends on the number of decimals.
  EXPECT_EQ(p.t.Find(u"[SPINDLE_SPD]")->DoubleValue, 500.0);
}

TEST(VariablesPostingModes, SpindleNeedsItsCodeVariables) {
  Definition d;
  Table t;
  // Each of the two tables holds just one of the code variables the setter needs, so either
  // absence is tested alone.
  t.Put(u"[SPINDLE_ARC]", u"M3");
  PostSpindleCmd_t cmd{};
  cmd.Speed = 500.0;
  EXPECT_EQ(QlwTabUtilSetSpindleSpeed(d.def, &cmd, t.tab), ERR_NO_VARIABLE);
  Table u;
  u.Put(u"[SPINDLE_SPD_TYPE]", u"G96");
  EXPECT_EQ(QlwTabUtilSetSpindleSpeed(d.def, &cmd, u.tab), ERR_NO_VARIABLE);
  // The type code was already replaced by the default's empty text when the missing [SPINDLE_ARC]
  // stopped the call. An error return thus does not mean an unchanged table.
  EXPECT_EQ(u.Text(u"[SPINDLE_SPD_TYPE]"), u"");
}

TEST(VariablesSetters, Coolant) {
  Posting p;
  // Flood repeated gives 1 instead of 2 because the code is M08 already. Timing NEXT gives
  // COOLANT_MODE 2 for mist and thru but 3 for off. NONE and the unknown mode 7 return 0 and leave
  // both variables alone.
  const struct {
    int mode, timing, result;
    const char16_t* code;
    const char16_t* coolantMode;
  } cases[] = {
      {POST_COOLANT_FLOOD, POST_CMD_TIMING_NOW, 2, u"M08", u"3"},
      {POST_COOLANT_FLOOD, POST_CMD_TIMING_NOW, 1, u"M08", u"3"},
      {POST_COOLANT_MIST, POST_CMD_TIMING_NEXT, 2, u"M07", u"2"},
      {POST_COOLANT_OFF, POST_CMD_TIMING_NEXT, 2, u"M09", u"3"},
      {POST_COOLANT_THRU, POST_CMD_TIMING_NEXT, 2, u"M50", u"2"},
      {POST_COOLANT_NONE, POST_CMD_TIMING_NOW, 0, u"M50", u"2"},
      {7, POST_CMD_TIMING_NOW, 0, u"M50", u"2"},
  };
  // All cases share one table, so each starts from what the one before left and their order
  // matters.
  for (const auto& c : cases) {
    PostCoolantCmd_t cmd{};
    cmd.Mode = c.mode;
    cmd.Timing = c.timing;
    EXPECT_EQ(QlwTabUtilSetCoolantCode(p.d.def, &cmd, p.t.tab), c.result) << c.mode;
    EXPECT_EQ(p.t.Text(u"[CLNT_CODE]"), c.code) << c.mode;
    EXPECT_EQ(p.t.Text(u"COOLANT_MODE"), c.coolantMode) << c.mode;
  }
  // The default record takes effect now.
  EXPECT_EQ(PostCoolantCmd_t{}.Timing, POST_CMD_TIMING_NOW);
  Editor e;  // no [CLNT_CODE] in the editor's table
  PostCoolantCmd_t cmd{};
  cmd.Mode = POST_COOLANT_ON;
  // A missing [CLNT_CODE] is no error here, unlike the missing code variables of the spindle
  // setter.
  EXPECT_EQ(QlwTabUtilSetCoolantCode(e.d.def, &cmd, e.t.tab), 0);
}

TEST(VariablesSetters, Comment) {
  Posting p;
  // A "$" as the first non-blank character sends the rest out without comment characters, and the
  // blanks after it are dropped. Elsewhere, as in "A$B", it is ordinary text. Parentheses become
  // "<" and ">" only in wrapped text, where leading blanks are kept, and text of blanks alone
  // gives an empty comment.
  const struct {
    const char16_t* text;
    const char16_t* comment;
  } cases[] = {
      {u"ROUGH", u"(ROUGH)"},      {u"  ROUGH", u"(  ROUGH)"}, {u"$ ROUGH", u"ROUGH"},
      {u"  $  A B", u"A B"},       {u"$", u""},                {u"$   ", u""},
      {u"", u""},                  {u"   ", u""},              {u"A$B", u"(A$B)"},
      // Characters that would end the comment or nest one in it.
      {u"CHECK (HOLE) DEPTH", u"(CHECK <HOLE> DEPTH)"},
      {u"))((", u"(>><<)"},
      {u"$(RAW) TEXT", u"(RAW) TEXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QlwTabUtilSetComment(p.d.def, c.text, p.t.tab), 1);
    EXPECT_EQ(p.t.Text(u"[COMMENT]"), c.comment);
  }
  // A text longer than a program line is cut where the line would end (no
  // sequence number here: the comment characters and the end-of-block
  // character take the rest).
  const std::u16string longText(3000, u'c');
  // 2 reports that the text was cut, 1 that it went in whole.
  EXPECT_EQ(QlwTabUtilSetComment(p.d.def, longText.c_str(), p.t.tab), 2);
  const size_t endOfBlock = UStrLength(p.d.def->General.EndBlockCharacter);
  // Comment, end-of-block text and, if comments are numbered, the prefix letter plus 11 more
  // characters have to fill the line exactly. A shorter sum would mean text was cut too early.
  EXPECT_EQ(p.t.Text(u"[COMMENT]").size() + endOfBlock +
                (p.d.def->General.CommentSequenceMode != 0 && p.d.def->General.UseSequencNo != 0
                     ? UStrLength(p.d.def->General.PrefixLetter) + 11
                     : 0),
            QLW_PROGRAM_LINE_MAX);
  // The 2 accounts for the comment characters, and 20 more are left free, so this text must go in
  // uncut.
  const std::u16string fits(QLW_PROGRAM_LINE_MAX - 2 - endOfBlock - 20, u'c');
  EXPECT_EQ(QlwTabUtilSetComment(p.d.def, fits.c_str(), p.t.tab), 1);
  Table empty;
  EXPECT_EQ(QlwTabUtilSetComment(p.d.def, u"X", empty.tab), 0);
}

TEST(VariablesSetters, UnitScaleAndToolSize) {
  // Output units 1 are millimetres and 0 inches. Inch data for metric output is scaled by 25.4,
  // the reverse by 1/25.4, and matching units or an unknown data unit such as 0 by 1.
  const struct {
    int outputUnits, dataUnits;
    double scale;
  } cases[] = {{1, POST_MODE_UNIT_INCH, 25.4}, {1, POST_MODE_UNIT_MM, 1.0}, {0, POST_MODE_UNIT_MM, 1.0 / 25.4},
               {0, POST_MODE_UNIT_INCH, 1.0}, {1, 0, 1.0}};
  for (const auto& c : cases) {
    Posting p;
    p.d.def->General.Units = c.outputUnits;
    PostModeCmd_t mode{};
    mode.Value = c.dataUnits;
    EXPECT_EQ(QlwTabUtilSetUnitScale(p.d.def, &mode, p.t.tab), 1);
    EXPECT_DOUBLE_EQ(p.t.Find(u"SCALE_FOR_UNITS")->DoubleValue, c.scale);
  }
  Posting p;
  p.d.def->General.Units = 1;
  PostModeCmd_t mode{};
  mode.Value = POST_MODE_UNIT_INCH;
  // The scale has to be set before the tool size, because that setter gets no definition and takes
  // the factor from the table. Radius 0.25 becomes 0.25 * 25.4 = 6.35, the diameter 12.7, and
  // length 2 becomes 50.8.
  QlwTabUtilSetUnitScale(p.d.def, &mode, p.t.tab);
  EXPECT_EQ(p.t.Text(u"SCALE_FOR_UNITS"), u"25.4");
  PostCutterCmd_t cutter{};
  cutter.Radius = 0.25;
  cutter.Length = 2.0;
  EXPECT_EQ(QlwTabUtilSetToolSize(&cutter, p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[TOOL_RAD]"), u"6.35");
  EXPECT_EQ(p.t.Text(u"[TOOL_DIA]"), u"12.7");
  EXPECT_EQ(p.t.Text(u"[TOOL_LENGTH]"), u"50.8");
}

TEST(VariablesSetters, ToolNumbersFollowTheListOfTools) {
  Posting p;
  Array_t* list = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(int32_t), 25, 25, &list), 0);
  // The next tool is the one after the current in this list, wrapping at the end: 7 follows 5, and
  // 5 follows 2.
  for (int32_t n : {5, 7, 2}) ASSERT_EQ(ArrayAdd(&n, list), 0);
  int changesCounter = 0;
  // The change count covers tool number, adjust register and length. Tool 7 keeps register 5 and
  // length 4.5, so it gives 1. In the last step 3.00001 counts as equal to 3, giving 0.
  const struct {
    int tool, adjust;
    double length;
    int changes;
    const char16_t *prev, *current, *next, *length_text, *flag;
  } steps[] = {
      {5, 5, 4.5, 3, u"-1", u"5", u"7", u"4.5", u"1"},
      {7, 5, 4.5, 1, u"5", u"7", u"2", u"4.5", u"2"},
      {2, 1, 3.0, 3, u"7", u"2", u"5", u"3", u"3"},
      {2, 1, 3.00001, 0, u"2", u"2", u"5", u"3", u"3"},
  };
  int expectedCounter = 0;
  for (const auto& s : steps) {
    PostLoadToolCmd_t cmd{};
    cmd.ToolNumber = s.tool;
    cmd.AdjustRegister = s.adjust;
    cmd.Length = s.length;
    p.t.Find(u"[TOOL_NUM]")->Info = TAB_INFO_WRITTEN;
    EXPECT_EQ(QlwTabUtilSetToolNumbers(0, list, &changesCounter, &cmd, p.t.tab), s.changes) << s.tool;
    // The caller owns this counter, and it rises on every call. In the fourth step it reaches 4,
    // while FLG_TLCHANGETIMES stays at 3 because nothing changed.
    EXPECT_EQ(changesCounter, ++expectedCounter);
    EXPECT_EQ(p.t.Text(u"[PREV_TOOL_NUM]"), s.prev);
    EXPECT_EQ(p.t.Text(u"[TOOL_NUM]"), s.current);
    EXPECT_EQ(p.t.Text(u"[NEXT_TOOL_NUM]"), s.next);
    EXPECT_EQ(p.t.Text(u"[TOOL_LENGTH]"), s.length_text);
    EXPECT_EQ(p.t.Text(u"FLG_TLCHANGETIMES"), s.flag);
  }
  EXPECT_EQ(p.t.Find(u"[TOOL_ADJST_REG]")->Info, TAB_INFO_DUE);

  // Two digits; an empty list gives next tool 0.
  Posting q;
  int counter = 0;
  PostLoadToolCmd_t cmd{};
  cmd.ToolNumber = 3;
  // The first argument 1 pads the number to two digits, 3 to "03". A null list is accepted,
  // whereas the null counter below is an error.
  EXPECT_EQ(QlwTabUtilSetToolNumbers(1, nullptr, &counter, &cmd, q.t.tab), 1);
  EXPECT_EQ(q.t.Text(u"[TOOL_NUM]"), u"03");
  EXPECT_EQ(q.t.Find(u"[TOOL_NUM]")->Info, TAB_INFO_DUE);
  EXPECT_EQ(q.t.Text(u"[NEXT_TOOL_NUM]"), u"0");
  EXPECT_EQ(QlwTabUtilSetToolNumbers(1, list, nullptr, &cmd, q.t.tab), ERR_BAD_ARG);
  ArrayFree(list);
}

TEST(VariablesSetters, ToolRegistersKeepTheirPreviousValues) {
  Posting p;
  PostToolDataCmd_t cmd{};
  cmd.NumFlutes = 4;
  cmd.AdjustRegister = 3;
  cmd.CutComRegister = 13;
  cmd.ZOffset = 0.5;
  // Adjust and cutcom register get two digits, and so does the previous value "00"; the number of
  // flutes stays "4".
  EXPECT_EQ(QlwTabUtilSetToolRegisters(1, &cmd, p.t.tab), 4);
  EXPECT_EQ(p.t.Text(u"[TOOL_ADJST_REG]"), u"03");
  EXPECT_EQ(p.t.Text(u"[TOOL_CUTCOM_REG]"), u"13");
  EXPECT_EQ(p.t.Text(u"[TOOL_NUM_FLUTES]"), u"4");
  EXPECT_EQ(p.t.Text(u"[TOOL_ZOFFSET]"), u"0.5");
  EXPECT_EQ(p.t.Text(u"[PREV_TOOL_ADJST_REG]"), u"00");

  cmd.AdjustRegister = 4;
  // Only the adjust register differs, so the count is 1. The previous values still move up for all
  // registers: the unchanged flutes now show 4 as their previous value too.
  EXPECT_EQ(QlwTabUtilSetToolRegisters(0, &cmd, p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[TOOL_ADJST_REG]"), u"4");
  EXPECT_EQ(p.t.Text(u"[PREV_TOOL_ADJST_REG]"), u"3");
  EXPECT_EQ(p.t.Text(u"[PREV_TOOL_NUM_FLUTES]"), u"4");
  EXPECT_EQ(p.t.Text(u"[PREV_TOOL_ZOFFSET]"), u"0.5");
}

TEST(VariablesSetters, TemperatureNamesAndFiles) {
  Posting p;
  PostTemperatureCmd_t temp{};
  temp.Target = POST_TEMPERATURE_EXTRUDER;
  temp.Action = POST_TEMPERATURE_SET;
  temp.Temperature = 210.0;
  EXPECT_EQ(QlwTabUtilSetTemperature(p.d.def, &temp, p.t.tab), 0);
  EXPECT_EQ(p.t.Text(u"[TEMPERATURE_SET_CODE]"), u"M104");
  EXPECT_EQ(p.t.Find(u"[TEMPERATURE_SET_BLK]")->Info, TAB_INFO_DUE);
  EXPECT_EQ(p.t.Text(u"[TEMPERATURE]"), u"210");
  temp.Target = POST_TEMPERATURE_BED;
  temp.Action = POST_TEMPERATURE_WAIT;
  temp.Temperature = 60.5;
  EXPECT_EQ(QlwTabUtilSetTemperature(p.d.def, &temp, p.t.tab), 0);
  // The default definition has no wait code for the bed, yet the block still becomes due and the
  // temperature is stored.
  EXPECT_EQ(p.t.Text(u"[TEMPERATURE_WAIT_CODE]"), u"");
  EXPECT_EQ(p.t.Find(u"[TEMPERATURE_WAIT_BLK]")->Info, TAB_INFO_DUE);
  EXPECT_EQ(p.t.Text(u"[TEMPERATURE]"), u"60.5");

  EXPECT_EQ(QlwTabUtilSetOutputFileName(nullptr, u"/tmp/out/prog.nc", &p.t.tab), 0);
  EXPECT_EQ(p.t.Text(u"[OUTPUTFILE_NAME_LONG]"), u"/tmp/out/prog.nc");
  // The short name is what follows the last separator. The slash here and the backslash in the
  // post name below both count as one.
  EXPECT_EQ(p.t.Text(u"[OUTPUTFILE_NAME]"), u"prog.nc");
  EXPECT_EQ(QlwTabUtilSetPostName(u"C:\\Posts\\mill.spm", &p.t.tab), 0);
  EXPECT_EQ(p.t.Text(u"[POST_NAME]"), u"mill.spm");

  PostNamesCmd_t names{};
  SetField(names.PartName, u"D:/jobs/part1.qjp");
  SetField(names.MopName, u"Pocket 1");
  EXPECT_EQ(QlwTabUtilSetProjectFileName(&names, p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[QJPFILE_NAME_LONG]"), u"D:/jobs/part1.qjp");
  EXPECT_EQ(p.t.Text(u"[QJPFILE_NAME]"), u"part1.qjp");
  EXPECT_EQ(QlwTabUtilSetMopName(&names, p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[MOP_NAME]"), u"Pocket 1");
  EXPECT_EQ(QlwTabUtilSetPartName(&names, p.t.tab), 1);
  // The same field feeds two setters: [PARTNAME] takes the text whole, while [QJPFILE_NAME] takes
  // only its last part.
  EXPECT_EQ(p.t.Text(u"[PARTNAME]"), u"D:/jobs/part1.qjp");
  EXPECT_EQ(QlwTabUtilSetPartNumber(u"4711-A", p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[PARTNUM]"), u"4711-A");
  // Registered as a long, the variable turns into a string here, since a part number such as
  // "4711-A" is not a number.
  EXPECT_EQ(p.t.Find(u"[PARTNUM]")->Type, TAB_STRING);
  const int first = 12;
  EXPECT_EQ(QlwTabUtilSetFirstToolNumber(&first, p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[FIRST_TOOL_NUM]"), u"12");

  // A names record whose texts fill their fields without a terminator.
  for (char16_t& c : names.MopName) c = u'm';
  EXPECT_EQ(QlwTabUtilSetMopName(&names, p.t.tab), 1);
  EXPECT_EQ(p.t.Text(u"[MOP_NAME]").size(), static_cast<size_t>(POST_CMD_TEXT_SIZE));
  Table empty;
  EXPECT_EQ(QlwTabUtilSetMopName(&names, empty.tab), 0);
}
