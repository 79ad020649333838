// Variable registry, well-known slots and variable updates.
#include "post/QlwTabUtil.h"

#include <algorithm>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/array.h"
#include "base/tol.h"
#include "post/PostDefinition.h"

namespace {

// Fills the table of posting variables and keeps it in step with the commands of a run.
// Registration walks two constant tables, inserts a variable per row with its start value and
// notes the stored entry in the slot array. QlwTabUtilUpdateVariables then sets whole groups of
// variables by mode, and the setters after it apply single commands and names. Those functions
// reach variables by name through Find; a missing one is skipped or shows in the return value. An
// entry's Info tells whether it is due or written, so where both change, the value is set before
// the state.
const char kSrc[] = "src/QlwTabUtil";

// A change of a rounded spindle speed counts from this fraction of a step
// below the step: the binary difference of two neighbours falls a hair short.
constexpr double kStepMargin = 1e-6;
// Tool lengths (rounded to three decimals) closer than this are the same.
constexpr double kToolLengthTol = 1e-4;

// ---- Bounded texts ----------------------------------------------------------

// A text built from pieces, cut at its capacity (TAB_KEYWORD_SIZE units, the
// size of every working text of this module).
struct Text {
  // Terminated after each step, with len the index of the terminator. len therefore stays at or
  // below TAB_KEYWORD_SIZE - 1.
  char16_t t[TAB_KEYWORD_SIZE];
  int len = 0;

  Text() { t[0] = 0; }
  // Copies up to the terminator, up to size units or until the text is full, whichever comes
  // first. What does not fit is dropped without a sign to the caller, and a further Append to a
  // full text adds nothing.
  void Append(const char16_t* s, int size = TAB_KEYWORD_SIZE) {
    // The index is tested before s[i] is read. With the tests the other way round, a field filled
    // to its last unit would be read one unit past its end.
    for (int i = 0; i < size && s[i] != 0 && len < TAB_KEYWORD_SIZE - 1; ++i) t[len++] = s[i];
    t[len] = 0;
  }
  template <size_t N>
  void AppendField(const char16_t (&field)[N]) {
    // The size comes from the array's type, so the bound is the field's own. A plain Append would
    // allow TAB_KEYWORD_SIZE units and could run past a shorter field that has no terminator.
    Append(field, static_cast<int>(N));
  }
};

// Sets a text variable from a fixed field of the definition or a command
// record, reading no further than the field (a field need not be terminated).
template <size_t N>
void SetField(TabEntry_t* e, const char16_t (&field)[N]) {
  // TabSetText is given a pointer without a length, so the field is first copied into a text that
  // is sure to be terminated.
  Text text;
  text.AppendField(field);
  TabSetText(e, text.t);
}

template <size_t N>
bool FieldEmpty(const char16_t (&field)[N]) {
  return field[0] == 0;
}

// Value text of e equals the field.
template <size_t N>
bool ValueIsField(const TabEntry_t* e, const char16_t (&field)[N]) {
  // The field is compared through a terminated copy for the same reason as in SetField. The
  // setters of the spindle codes use this to tell a real change from a repeated command.
  Text text;
  text.AppendField(field);
  return UStrCompare(e->ValueText, text.t) == 0;
}

// The value text replaced, type unchanged.
void SetValueTextOnly(TabEntry_t* e, const char16_t* text) {
  Text copy;  // text may be the entry's own value text
  copy.Append(text);
  // TabSetText sets the type along with the text, so the type is saved before the call and put
  // back after it. A numeric variable can then show a text and still count as numeric.
  const int32_t type = e->Type;
  TabSetText(e, copy.t);
  e->Type = type;
}

// Any nonzero flag selects the two-digit form. The flag comes from the caller of
// QlwTabUtilSetToolRegisters or QlwTabUtilSetToolNumbers, and the previous and current registers
// must be written with the same one to look alike.
void SetIntMaybeTwoDigits(TabEntry_t* e, int v, int twoDigits) {
  if (twoDigits != 0) {
    TabSetIntTwoDigits(e, v);
  } else {
    TabSetInt(e, v);
  }
}

// Turns every result of TabFind other than 1 into null, so that callers need a single test and
// cannot use an entry pointer left from a failed search.
TabEntry_t* Find(Tab_t* tab, const char16_t* name) {
  TabEntry_t* e = nullptr;
  return TabFind(tab, name, &e) == 1 ? e : nullptr;
}

// ---- Settings read by the registry ------------------------------------------

void SettingCircleCClockwiseArcCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Circle.CClockwiseArcCode); }
// The size of a field is part of its type and SetField is a template on it. One plain function per
// setting hides that size behind a common signature, which is what VarDef::setting can point to.
void SettingCircleClockwiseArcCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Circle.ClockwiseArcCode); }
void SettingFeedrateInverseTimeFeedRateOff(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Feedrate.InverseTimeFeedRateOff); }
void SettingFeedrateInverseTimeFeedRateOn(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Feedrate.InverseTimeFeedRateOn); }
void SettingGeneralEndBlockCharacter(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->General.EndBlockCharacter); }
void SettingGeneralPrefixLetter(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->General.PrefixLetter); }
void SettingGeneralStartReadingChar(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->General.StartReadingChar); }
void SettingGeneralStopReadingChar(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->General.StopReadingChar); }
void SettingHelixSpiralCClockwiseArcCodeHelix(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->HelixSpiral.CClockwiseArcCodeHelix); }
void SettingHelixSpiralCClockwiseArcCodeSpiral(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->HelixSpiral.CClockwiseArcCodeSpiral); }
void SettingHelixSpiralClockwiseArcCodeHelix(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->HelixSpiral.ClockwiseArcCodeHelix); }
void SettingHelixSpiralClockwiseArcCodeSpiral(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->HelixSpiral.ClockwiseArcCodeSpiral); }
void SettingMiscWorkOffset(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Misc.WorkOffset); }
void SettingMotionLinearMotionCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Motion.LinearMotionCode); }
void SettingMotionRapidMotionCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Motion.RapidMotionCode); }
void SettingTemperatureBedSetCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Temperature.BedSetCode); }
void SettingTemperatureBedWaitToBeReachedCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Temperature.BedWaitToBeReachedCode); }
void SettingTemperatureExtruderSetCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Temperature.ExtruderSetCode); }
void SettingTemperatureExtruderWaitToBeReachedCode(const PostDefinition_t* d, TabEntry_t* e) { SetField(e, d->Temperature.ExtruderWaitToBeReachedCode); }

// [DELIMITER] by GENERAL_Delimiter: none, blank, tab or the user's delimiter
// (through a working text of 4 units, so at most 3 characters).
void SetDelimiter(const PostDefinition_t* def, TabEntry_t* e) {
  char16_t text[4] = {0, 0, 0, 0};
  switch (def->General.Delimiter) {
    // The text stays empty here, so the variable exists but puts nothing between words.
    case 0: break;
    case 1: text[0] = u' '; break;
    case 2: text[0] = u'\t'; break;
    default: {
      const char16_t* user = def->General.UserDefinedDelimiter;
      const int size = static_cast<int>(sizeof def->General.UserDefinedDelimiter / sizeof(char16_t));
      // The last of the four units is left alone and keeps its 0, so the text stays terminated: a
      // user delimiter "ABCDE" comes out as "ABC". The test against size guards a field shorter
      // than three units.
      for (int i = 0; i < 3 && i < size && user[i] != 0; ++i) text[i] = user[i];
      break;
    }
  }
  TabSetText(e, text);
}

// ---- Registration tables -----------------------------------------------------

enum InitKind {
  kEmpty,           // empty text
  kSetting,         // text of a definition setting
  kLiteral,         // fixed text
  kDelimiter,       // text by GENERAL_Delimiter
  kIntZero,         // TabSetInt 0
  kLongZero,        // TabSetLong 0
  kDoubleZero,      // TabSetDouble 0
  kDoubleOne,       // TabSetDouble 1
  kFormattedZero,   // 0.0 in the registry's format (1, 1, 1, plus sign)
};

// One row of a registration table. The setting function is used only by kSetting rows and the
// literal only by kLiteral rows; the other rows hold null in both. Nothing tests them before use,
// so a new row of either kind must fill its member.
struct VarDef {
  // Index into the slot array. RegisterOne stores through it without a range test, so it must lie
  // from 0 to TAB_SLOT_COUNT - 1.
  int32_t slot;
  // The exact keyword, brackets included where there are any. Lookups elsewhere in this module
  // spell the same text, so renaming a variable here alone would make those updates pass it by.
  const char16_t* name;
  InitKind kind;
  void (*setting)(const PostDefinition_t*, TabEntry_t*);
  const char16_t* literal;
};

// QlwTabUtilRegisterVariables, in registration order (the table's order).
const VarDef kDefinitionVariables[] = {
    {TABSLOT_DELIMITER, u"[DELIMITER]", kDelimiter, nullptr, nullptr},
    {TABSLOT_COMMENT, u"[COMMENT]", kEmpty, nullptr, nullptr},
    {TABSLOT_SEQ_PRECHAR, u"[SEQ_PRECHAR]", kSetting, &SettingGeneralPrefixLetter, nullptr},
    {TABSLOT_SEQNUM, u"[SEQNUM]", kLongZero, nullptr, nullptr},
    {TABSLOT_OUTPUT_UNITS_CODE, u"[OUTPUT_UNITS_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_OUTPUT_MODE_CODE, u"[OUTPUT_MODE_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_START_POSITION_X, u"[START_POSITION_X]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_START_POSITION_Y, u"[START_POSITION_Y]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_START_POSITION_Z, u"[START_POSITION_Z]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_START_CHAR, u"[START_CHAR]", kSetting, &SettingGeneralStartReadingChar, nullptr},
    {TABSLOT_STOP_CHAR, u"[STOP_CHAR]", kSetting, &SettingGeneralStopReadingChar, nullptr},
    {TABSLOT_EOB, u"[EOB]", kSetting, &SettingGeneralEndBlockCharacter, nullptr},
    {TABSLOT_FEEDRATE_BLK, u"[FEEDRATE_BLK]", kEmpty, nullptr, nullptr},
    {TABSLOT_FEEDRATE_CODE, u"[FEEDRATE_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_FEEDRATE, u"[FEEDRATE]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_FEEDRATE_UNITS_CODE, u"[FEEDRATE_UNITS_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_INV_TIME_FEEDRATE_ON, u"[INV_TIME_FEEDRATE_ON]", kSetting, &SettingFeedrateInverseTimeFeedRateOn, nullptr},
    {TABSLOT_INV_TIME_FEEDRATE_OFF, u"[INV_TIME_FEEDRATE_OFF]", kSetting, &SettingFeedrateInverseTimeFeedRateOff, nullptr},
    {TABSLOT_INV_TIME_FEEDRATE_FLAG, u"INV_TIME_FEEDRATE_FLAG", kEmpty, nullptr, nullptr},
    {TABSLOT_SPINDLE_BLK, u"[SPINDLE_BLK]", kEmpty, nullptr, nullptr},
    {TABSLOT_SPINDLE_CODE, u"[SPINDLE_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_SPINDLE_SPD, u"[SPINDLE_SPD]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_SPINDLE_ARC, u"[SPINDLE_ARC]", kLiteral, nullptr, u"M3"},
    {TABSLOT_SPINDLE_SPD_TYPE, u"[SPINDLE_SPD_TYPE]", kLiteral, nullptr, u"G96"},
    {TABSLOT_SPINDLE_SPD_MAX, u"[SPINDLE_SPD_MAX]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_G_CODE, u"[G_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_LINEAR, u"[LINEAR]", kSetting, &SettingMotionLinearMotionCode, nullptr},
    {TABSLOT_RAPID, u"[RAPID]", kSetting, &SettingMotionRapidMotionCode, nullptr},
    {TABSLOT_CYCL_IPM, u"[CYCL_IPM]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_IPR, u"[CYCL_IPR]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_TPI, u"[CYCL_TPI]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_1_PER_TPI, u"[CYCL_1/TPI]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_SCALED_DWELL, u"[CYCL_SCALED_DWELL]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_DWELL, u"[CYCL_DWELL]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_ORIENT, u"[CYCL_ORIENT]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_INCR, u"[CYCL_INCR]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_CLEAR, u"[CYCL_CLEAR]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_DEPTH, u"[CYCL_DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_CSINK_DEPTH, u"[CYCL_CSINK_DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_CSINK_DEPTH_PLUS_CLEAR, u"[CYCL_CSINK_DEPTH+CLEAR]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_CLEAR_PLUS_DEPTH, u"[CYCL_CLEAR+DEPTH]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CYCL_NEG_CLEAR_PLUS_DEPTH, u"[CYCL_NEG_CLEAR+DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_Z_PLUS_CLEAR, u"[CYCL_Z+CLEAR]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_Z_MINUS_DEPTH, u"[CYCL_Z-DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_Z_PLUS_DEPTH, u"[CYCL_Z+DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_Z_PLUS_DEPTH_PLUS_CLEAR, u"[CYCL_Z+DEPTH+CLEAR]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_CLEAR_PLUS_INCR, u"[CYCL_CLEAR+INCR]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_NUM_STEPS, u"[CYCL_NUM_STEPS]", kIntZero, nullptr, nullptr},
    {TABSLOT_FIRST_TOOL_NUM, u"[FIRST_TOOL_NUM]", kIntZero, nullptr, nullptr},
    {TABSLOT_PREV_TOOL_NUM, u"[PREV_TOOL_NUM]", kIntZero, nullptr, nullptr},
    {TABSLOT_PREV_TOOL_NUM_FLUTES, u"[PREV_TOOL_NUM_FLUTES]", kIntZero, nullptr, nullptr},
    {TABSLOT_PREV_TOOL_ADJST_REG, u"[PREV_TOOL_ADJST_REG]", kIntZero, nullptr, nullptr},
    {TABSLOT_PREV_TOOL_CUTCOM_REG, u"[PREV_TOOL_CUTCOM_REG]", kIntZero, nullptr, nullptr},
    {TABSLOT_PREV_TOOL_ZOFFSET, u"[PREV_TOOL_ZOFFSET]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TOOL_NUM, u"[TOOL_NUM]", kIntZero, nullptr, nullptr},
    {TABSLOT_TOOL_DIA, u"[TOOL_DIA]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TOOL_RAD, u"[TOOL_RAD]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TOOL_LENGTH, u"[TOOL_LENGTH]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TOOL_NUM_FLUTES, u"[TOOL_NUM_FLUTES]", kIntZero, nullptr, nullptr},
    {TABSLOT_TOOL_ADJST_REG, u"[TOOL_ADJST_REG]", kIntZero, nullptr, nullptr},
    {TABSLOT_TOOL_CUTCOM_REG, u"[TOOL_CUTCOM_REG]", kIntZero, nullptr, nullptr},
    {TABSLOT_TOOL_ZOFFSET, u"[TOOL_ZOFFSET]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_TOOL_NUM, u"[NEXT_TOOL_NUM]", kIntZero, nullptr, nullptr},
    {TABSLOT_TOOL_NAME, u"[TOOL_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_START_X, u"[START_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_START_Y, u"[START_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_START_Z, u"[START_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CURR_X, u"[CURR_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CURR_Y, u"[CURR_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CURR_Z, u"[CURR_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_X, u"[NEXT_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_Y, u"[NEXT_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_Z, u"[NEXT_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_X, u"[NEXT_NONMDL_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_Y, u"[NEXT_NONMDL_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_Z, u"[NEXT_NONMDL_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_START_X_WCS, u"[START_X_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_START_Y_WCS, u"[START_Y_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_START_Z_WCS, u"[START_Z_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CURR_X_WCS, u"[CURR_X_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CURR_Y_WCS, u"[CURR_Y_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CURR_Z_WCS, u"[CURR_Z_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_X_WCS, u"[NEXT_X_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_Y_WCS, u"[NEXT_Y_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_Z_WCS, u"[NEXT_Z_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_X_WCS, u"[NEXT_NONMDL_X_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_Y_WCS, u"[NEXT_NONMDL_Y_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_Z_WCS, u"[NEXT_NONMDL_Z_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_ABS_X_WCS, u"[NEXT_ABS_X_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_ABS_Y_WCS, u"[NEXT_ABS_Y_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_ABS_Z_WCS, u"[NEXT_ABS_Z_WCS]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CIR_PLANE, u"[CIR_PLANE]", kEmpty, nullptr, nullptr},
    {TABSLOT_STEP_NEXT_X, u"[STEP_NEXT_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STEP_NEXT_Y, u"[STEP_NEXT_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STEP_NEXT_Z, u"[STEP_NEXT_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STEP_START_DEPTH, u"[STEP_START_DEPTH]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_I, u"[NEXT_I]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_J, u"[NEXT_J]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_K, u"[NEXT_K]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_I, u"[NEXT_NONMDL_I]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_J, u"[NEXT_NONMDL_J]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_K, u"[NEXT_NONMDL_K]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_R, u"[NEXT_R]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_R, u"[NEXT_NONMDL_R]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_POST_NAME, u"[POST_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_POST_NAME_LONG, u"[POST_NAME_LONG]", kEmpty, nullptr, nullptr},
    {TABSLOT_INPUTFILE_NAME, u"[INPUTFILE_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_INPUTFILE_NAME_LONG, u"[INPUTFILE_NAME_LONG]", kEmpty, nullptr, nullptr},
    {TABSLOT_OUTPUTFILE_NAME, u"[OUTPUTFILE_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_OUTPUTFILE_NAME_LONG, u"[OUTPUTFILE_NAME_LONG]", kEmpty, nullptr, nullptr},
    {TABSLOT_QJPFILE_NAME, u"[QJPFILE_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_QJPFILE_NAME_LONG, u"[QJPFILE_NAME_LONG]", kEmpty, nullptr, nullptr},
    {TABSLOT_MOP_NAME, u"[MOP_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_ROTATION_AXIS, u"[ROTATION_AXIS]", kEmpty, nullptr, nullptr},
    {TABSLOT_ROTATION_MODE, u"[ROTATION_MODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_ANGLE, u"[ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_ABS_ANGLE, u"[ABS_ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_ROTATION_DIR, u"[ROTATION_DIR]", kEmpty, nullptr, nullptr},
    {TABSLOT_ROTATION_FEEDVALUE, u"[ROTATION_FEEDVALUE]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CENTER_X, u"[CENTER_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CENTER_Y, u"[CENTER_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CENTER_Z, u"[CENTER_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_ROTATION_AXIS_SECONDARY, u"[ROTATION_AXIS_SECONDARY]", kEmpty, nullptr, nullptr},
    {TABSLOT_ANGLE_SECONDARY, u"[ANGLE_SECONDARY]", kEmpty, nullptr, nullptr},
    {TABSLOT_ABS_ANGLE_SECONDARY, u"[ABS_ANGLE_SECONDARY]", kEmpty, nullptr, nullptr},
    {TABSLOT_ROTATION_DIR_SECONDARY, u"[ROTATION_DIR_SECONDARY]", kEmpty, nullptr, nullptr},
    {TABSLOT_PARTNAME, u"[PARTNAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_PARTNUM, u"[PARTNUM]", kLongZero, nullptr, nullptr},
    {TABSLOT_ZFEEDRATE, u"[ZFEEDRATE]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_L, u"[NEXT_NONMDL_L]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_NEXT_NONMDL_E, u"[NEXT_NONMDL_E]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_RADIUS, u"[HELIX_RADIUS]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_LEAD, u"[HELIX_LEAD]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_NUM_REV, u"[HELIX_NUM_REV]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_TOTAL_DEPTH, u"[HELIX_TOTAL_DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_ANGLE, u"[HELIX_ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_START_RADIUS, u"[SPIRAL_START_RADIUS]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_END_RADIUS, u"[SPIRAL_END_RADIUS]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_LEAD, u"[SPIRAL_LEAD]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_NUM_REV, u"[SPIRAL_NUM_REV]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_TOTAL_LENGTH, u"[SPIRAL_TOTAL_LENGTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_ANGLE, u"[SPIRAL_ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_CCW_ARC, u"[HELIX_CCW_ARC]", kSetting, &SettingHelixSpiralCClockwiseArcCodeHelix, nullptr},
    {TABSLOT_HELIX_CW_ARC, u"[HELIX_CW_ARC]", kSetting, &SettingHelixSpiralClockwiseArcCodeHelix, nullptr},
    {TABSLOT_SPIRAL_CCW_ARC, u"[SPIRAL_CCW_ARC]", kSetting, &SettingHelixSpiralCClockwiseArcCodeSpiral, nullptr},
    {TABSLOT_SPIRAL_CW_ARC, u"[SPIRAL_CW_ARC]", kSetting, &SettingHelixSpiralClockwiseArcCodeSpiral, nullptr},
    {TABSLOT_STOCK_MIN_X, u"[STOCK_MIN_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_MIN_Y, u"[STOCK_MIN_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_MIN_Z, u"[STOCK_MIN_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_MAX_X, u"[STOCK_MAX_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_MAX_Y, u"[STOCK_MAX_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_MAX_Z, u"[STOCK_MAX_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_LENGTH_X, u"[STOCK_LENGTH_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_LENGTH_Y, u"[STOCK_LENGTH_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_STOCK_LENGTH_Z, u"[STOCK_LENGTH_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_PLUNGE_FEED, u"[PLUNGE_FEED]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_APPROACH_FEED, u"[APPROACH_FEED]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_ENGAGE_FEED, u"[ENGAGE_FEED]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_CUT_FEED, u"[CUT_FEED]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_RETRACT_FEED, u"[RETRACT_FEED]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_DEPART_FEED, u"[DEPART_FEED]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_RAPID_FEED, u"[RAPID_FEED]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TOOL_CHG_PT_X, u"[TOOL_CHG_PT_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TOOL_CHG_PT_Y, u"[TOOL_CHG_PT_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TOOL_CHG_PT_Z, u"[TOOL_CHG_PT_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_THREAD_DEPTH, u"[THREAD_DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_FIRST_DEPTH, u"[THREAD_FIRST_DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_MIN_DEPTH, u"[THREAD_MIN_DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_MAJOR_DIA, u"[THREAD_MAJOR_DIA]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_MINOR_DIA, u"[THREAD_MINOR_DIA]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_ANGLE, u"[THREAD_ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_PITCH, u"[THREAD_PITCH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_TAPER, u"[THREAD_TAPER]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_LENGTH, u"[THREAD_LENGTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_FINISH_Z, u"[THREAD_FINISH_Z]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_FINISH_STOCK, u"[THREAD_FINISH_STOCK]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_THREAD_FINISH_NUMCUTS, u"[THREAD_FINISH_NUMCUTS]", kIntZero, nullptr, nullptr},
    {TABSLOT_THREAD_DIR, u"[THREAD_DIR]", kIntZero, nullptr, nullptr},
    {TABSLOT_THREAD_INFEED_TYPE, u"[THREAD_INFEED_TYPE]", kIntZero, nullptr, nullptr},
    {TABSLOT_THREAD_PULL_OUT_DIST, u"[THREAD_PULL_OUT_DIST]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_WORK_OFFSET_PREFIX, u"[WORK_OFFSET_PREFIX]", kSetting, &SettingMiscWorkOffset, nullptr},
    {TABSLOT_WORK_OFFSET_NUM, u"[WORK_OFFSET_NUM]", kIntZero, nullptr, nullptr},
    {TABSLOT_TIME_STAMP, u"[TIME_STAMP]", kEmpty, nullptr, nullptr},
    {TABSLOT_EXTRUSION_BLK, u"[EXTRUSION_BLK]", kEmpty, nullptr, nullptr},
    {TABSLOT_EXTRUSION_CODE, u"[EXTRUSION_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_EXTRUSION, u"[EXTRUSION]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TEMPERATURE_SET_BLK, u"[TEMPERATURE_SET_BLK]", kEmpty, nullptr, nullptr},
    {TABSLOT_TEMPERATURE_WAIT_BLK, u"[TEMPERATURE_WAIT_BLK]", kEmpty, nullptr, nullptr},
    {TABSLOT_TEMPERATURE_SET_CODE, u"[TEMPERATURE_SET_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_TEMPERATURE_WAIT_CODE, u"[TEMPERATURE_WAIT_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_TEMPERATURE, u"[TEMPERATURE]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_TEMPERATURE_EXTRUDER_SET_CODE, u"[TEMPERATURE_EXTRUDER_SET_CODE]", kSetting, &SettingTemperatureExtruderSetCode, nullptr},
    {TABSLOT_TEMPERATURE_BED_SET_CODE, u"[TEMPERATURE_BED_SET_CODE]", kSetting, &SettingTemperatureBedSetCode, nullptr},
    {TABSLOT_TEMPERATURE_EXTRUDER_WAIT_CODE, u"[TEMPERATURE_EXTRUDER_WAIT_CODE]", kSetting, &SettingTemperatureExtruderWaitToBeReachedCode, nullptr},
    {TABSLOT_TEMPERATURE_BED_WAIT_CODE, u"[TEMPERATURE_BED_WAIT_CODE]", kSetting, &SettingTemperatureBedWaitToBeReachedCode, nullptr},
    {TABSLOT_NEXT_TOOL_NAME, u"[NEXT_TOOL_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_COOLANT_CODE_INSERT, u"[COOLANT_CODE_INSERT]", kEmpty, nullptr, nullptr},
};

// QlwTabUtilRegisterRuntimeVariables, in registration order.
const VarDef kRuntimeVariables[] = {
    {TABSLOT_CCW_ARC, u"[CCW_ARC]", kSetting, &SettingCircleCClockwiseArcCode, nullptr},
    {TABSLOT_CW_ARC, u"[CW_ARC]", kSetting, &SettingCircleClockwiseArcCode, nullptr},
    {TABSLOT_COMP_OFF, u"[COMP_OFF]", kEmpty, nullptr, nullptr},
    {TABSLOT_COMP_LEFT, u"[COMP_LEFT]", kEmpty, nullptr, nullptr},
    {TABSLOT_COMP_RIGHT, u"[COMP_RIGHT]", kEmpty, nullptr, nullptr},
    {TABSLOT_TOOL_CUTCOM_REG, u"[TOOL_CUTCOM_REG]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_DATE, u"[DATE]", kEmpty, nullptr, nullptr},
    {TABSLOT_TIME, u"[TIME]", kEmpty, nullptr, nullptr},
    {TABSLOT_PROGRAM_NAME, u"[PROGRAM_NAME]", kEmpty, nullptr, nullptr},
    {TABSLOT_BEF_GCODE, u"BEF_GCODE", kEmpty, nullptr, nullptr},
    {TABSLOT_BEF_URMODE, u"BEF_URMODE", kEmpty, nullptr, nullptr},
    {TABSLOT_COOLANT_MODE, u"COOLANT_MODE", kIntZero, nullptr, nullptr},
    {TABSLOT_CYCL_TYPE, u"CYCL_TYPE", kIntZero, nullptr, nullptr},
    {TABSLOT_NEXT_ABS_X, u"[NEXT_ABS_X]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_ABS_Y, u"[NEXT_ABS_Y]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_NEXT_ABS_Z, u"[NEXT_ABS_Z]", kFormattedZero, nullptr, nullptr},
    {TABSLOT_ABS_ANGLE, u"[ABS_ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_PREV_I, u"[PREV_I]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_PREV_J, u"[PREV_J]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_PREV_K, u"[PREV_K]", kDoubleOne, nullptr, nullptr},
    {TABSLOT_FLG_TLCHANGETIMES, u"FLG_TLCHANGETIMES", kIntZero, nullptr, nullptr},
    {TABSLOT_CYCL_CODE, u"[CYCL_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_CLNT_CODE, u"[CLNT_CODE]", kEmpty, nullptr, nullptr},
    {TABSLOT_BEF_PMODE, u"BEF_PMODE", kEmpty, nullptr, nullptr},
    {TABSLOT_TRANS_ERROR, u"TRANS_ERROR", kIntZero, nullptr, nullptr},
    {TABSLOT_TRANS_WARNING, u"TRANS_WARNING", kIntZero, nullptr, nullptr},
    {TABSLOT_CYCL_TLANGL, u"CYCL_TLANGL", kDoubleZero, nullptr, nullptr},
    {TABSLOT_CYCL_DIA, u"CYCL_DIA", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SCALE_FOR_UNITS, u"SCALE_FOR_UNITS", kDoubleZero, nullptr, nullptr},
    {TABSLOT_PRE_LINE, u"PRE_LINE", kEmpty, nullptr, nullptr},
    {TABSLOT_HELIX_RADIUS, u"[HELIX_RADIUS]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_LEAD, u"[HELIX_LEAD]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_NUM_REV, u"[HELIX_NUM_REV]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_TOTAL_DEPTH, u"[HELIX_TOTAL_DEPTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_ANGLE, u"[HELIX_ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_START_RADIUS, u"[SPIRAL_START_RADIUS]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_END_RADIUS, u"[SPIRAL_END_RADIUS]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_LEAD, u"[SPIRAL_LEAD]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_NUM_REV, u"[SPIRAL_NUM_REV]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_TOTAL_LENGTH, u"[SPIRAL_TOTAL_LENGTH]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_SPIRAL_ANGLE, u"[SPIRAL_ANGLE]", kDoubleZero, nullptr, nullptr},
    {TABSLOT_HELIX_CCW_ARC, u"[HELIX_CCW_ARC]", kSetting, &SettingHelixSpiralCClockwiseArcCodeHelix, nullptr},
    {TABSLOT_HELIX_CW_ARC, u"[HELIX_CW_ARC]", kSetting, &SettingHelixSpiralClockwiseArcCodeHelix, nullptr},
    {TABSLOT_SPIRAL_CCW_ARC, u"[SPIRAL_CCW_ARC]", kSetting, &SettingHelixSpiralCClockwiseArcCodeSpiral, nullptr},
    {TABSLOT_SPIRAL_CW_ARC, u"[SPIRAL_CW_ARC]", kSetting, &SettingHelixSpiralClockwiseArcCodeSpiral, nullptr},
    {TABSLOT_COOLANT_CODE_INSERT, u"[COOLANT_CODE_INSERT]", kIntZero, nullptr, nullptr},
};

// TAB_DEFINITION_VARIABLES is also the row count handed to RegisterAll. If it were larger than the
// table the loop would read past the end, and if smaller the last rows would not be registered.
static_assert(sizeof kDefinitionVariables / sizeof kDefinitionVariables[0] == TAB_DEFINITION_VARIABLES);
// Eighteen of the 46 names also stand in the first table, among them [TOOL_CUTCOM_REG],
// [ABS_ANGLE] and the helix and spiral values. Registering them again updates the entry already
// there, so the start value of this table wins when it is registered second: [TOOL_CUTCOM_REG]
// goes from a whole 0 to a formatted 0.
static_assert(sizeof kRuntimeVariables / sizeof kRuntimeVariables[0] == 46);

// Writes the start value into the working entry, not into the table. The switch names each
// InitKind and has no default, so a new kind without a case would leave the entry as TabClearEntry
// made it.
void SetInitialValue(const PostDefinition_t* def, const VarDef& v, TabEntry_t* e) {
  switch (v.kind) {
    case kEmpty: TabSetText(e, u""); break;
    case kSetting: v.setting(def, e); break;
    case kLiteral: TabSetText(e, v.literal); break;
    case kDelimiter: SetDelimiter(def, e); break;
    case kIntZero: TabSetInt(e, 0); break;
    case kLongZero: TabSetLong(e, 0); break;
    case kDoubleZero: TabSetDouble(e, 0.0); break;
    case kDoubleOne: TabSetDouble(e, 1.0); break;
    // The sign setting of the definition applies to the start value too, so a zero shown before
    // the first move follows the same sign rule as later numbers.
    case kFormattedZero: TabSetDoubleFormatted(e, 0.0, 1, 1, 1, def->General.OutputPlusSign); break;
  }
}

// Registers one variable through the working entry: name, initial value,
// insertion (a copy is stored, or the known entry updated), then the slot.
// A failed insertion leaves the slot as it was and registration goes on.
void RegisterOne(const PostDefinition_t* def, Tab_t* tab, TabSlots_t slots, const VarDef& v, TabEntry_t* work) {
  // The working entry still holds the previous variable, so it is cleared before the name goes in.
  // Clearing later would wipe the name, and not clearing would carry over old members.
  TabClearEntry(work);
  UStrCopyBounded(work->Keyword, TAB_KEYWORD_SIZE, v.name);
  SetInitialValue(def, v, work);
  const ErrorKind rc = TabInsert(tab, work);
  if (rc != 0) {
    ErrorFail(rc, kSrc);
    return;
  }
  // The table keeps its own copy of the entry, so the slot must point to what TabFind returns. A
  // pointer to the working entry would dangle once RegisterAll frees it.
  TabEntry_t* e = nullptr;
  if (TabFind(tab, v.name, &e) == 1) slots[v.slot] = e;
}

// Registers count rows in table order. The result is -1 only when the working entry cannot be
// allocated, in which case nothing has been registered. A variable that fails to go in is reported
// by RegisterOne and does not change the result 1.
int RegisterAll(const PostDefinition_t* def, Tab_t* tab, TabSlots_t slots, const VarDef* vars, int count) {
  // One working entry serves every variable: it is cleared before each use
  // (TabClearEntry), which gives each insertion an entry that reads as a
  // zero-filled one.
  auto* work = static_cast<TabEntry_t*>(std::calloc(1, sizeof(TabEntry_t)));
  if (work == nullptr) {
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return -1;
  }
  for (int i = 0; i < count; ++i) RegisterOne(def, tab, slots, vars[i], work);
  std::free(work);
  return 1;
}

}  // namespace

// ---- Registration -----------------------------------------------------------

int QlwTabUtilRegisterVariables(const PostDefinition_t* def, Tab_t** tab, TabSlots_t slots) {
  if (def == nullptr || tab == nullptr || *tab == nullptr || slots == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return -1;
  }
  // Clears the slots from the current number of entries upwards. With an empty table that is the
  // whole array; with 10 entries already present, slots 0 to 9 keep what they hold.
  for (int i = TabCount(*tab); i < TAB_SLOT_COUNT; ++i) slots[i] = nullptr;
  const int rc = RegisterAll(def, *tab, slots, kDefinitionVariables, TAB_DEFINITION_VARIABLES);
  if (rc != 1) ErrorFail(ERR_NO_MEMORY, kSrc);
  return rc;
}

// Adds the variables of the second table. Unlike QlwTabUtilRegisterVariables it clears no slots,
// so the entries noted by an earlier registration stay reachable, and only the slots named in
// kRuntimeVariables are written.
int QlwTabUtilRegisterRuntimeVariables(const PostDefinition_t* def, Tab_t** tab, TabSlots_t slots) {
  if (def == nullptr || tab == nullptr || *tab == nullptr || slots == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return -1;
  }
  const int count = static_cast<int>(sizeof kRuntimeVariables / sizeof kRuntimeVariables[0]);
  const int rc = RegisterAll(def, *tab, slots, kRuntimeVariables, count);
  if (rc != 1) ErrorFail(ERR_NO_MEMORY, kSrc);
  return rc;
}

// Registers one variable with an empty text under a name the caller chooses. The working entry
// belongs to the caller, who can use it for many calls; its former content is lost and it is not
// freed here.
void QlwTabUtilRegisterEmptyText(Tab_t* tab, TabSlots_t slots, const char16_t* name, int slot, TabEntry_t* work) {
  if (tab == nullptr || slots == nullptr || name == nullptr || work == nullptr || slot < 0 ||
      slot >= TAB_SLOT_COUNT) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return;
  }
  TabClearEntry(work);
  // A name that does not fit with its terminator is refused rather than cut. The cut keyword would
  // be stored, but the search below for the full name would not match it.
  if (UStrLength(name) >= TAB_KEYWORD_SIZE) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return;
  }
  UStrCopyBounded(work->Keyword, TAB_KEYWORD_SIZE, name);
  TabSetText(work, u"");
  const ErrorKind rc = TabInsert(tab, work);
  if (rc != 0) {
    ErrorFail(rc, kSrc);
    return;
  }
  TabEntry_t* e = nullptr;
  // Set only when the entry is found, so after a failure the slot keeps its former pointer.
  if (TabFind(tab, name, &e) == 1) slots[slot] = e;
}

// ---- Updates ----------------------------------------------------------------

namespace {

// The text is stored as given. A text such as "[LINEAR]" therefore goes in as a variable's name
// and is not replaced by that variable's value here.
void SetText(Tab_t* tab, const char16_t* name, const char16_t* text) {
  if (TabEntry_t* e = Find(tab, name)) TabSetText(e, text);
}

// For texts that come from the definition or a command record; SetField keeps the read inside the
// field, which SetText could not do.
template <size_t N>
void SetTextField(Tab_t* tab, const char16_t* name, const char16_t (&field)[N]) {
  if (TabEntry_t* e = Find(tab, name)) SetField(e, field);
}

void SetInt(Tab_t* tab, const char16_t* name, int v) {
  if (TabEntry_t* e = Find(tab, name)) TabSetInt(e, v);
}

void SetDouble(Tab_t* tab, const char16_t* name, double v) {
  if (TabEntry_t* e = Find(tab, name)) TabSetDouble(e, v);
}

// Changes the state alone. A block can be made due again without touching its template, which is
// how QLW_UPDATE_FEED_AGAIN works.
void SetInfo(Tab_t* tab, const char16_t* name, int32_t info) {
  if (TabEntry_t* e = Find(tab, name)) e->Info = info;
}

// The state comes after the value, so the entry ends up due whatever TabSetDouble leaves in Info.
void SetDoubleDue(Tab_t* tab, const char16_t* name, double v) {
  if (TabEntry_t* e = Find(tab, name)) {
    TabSetDouble(e, v);
    e->Info = TAB_INFO_DUE;
  }
}

// Gives the variable its own keyword as its text while it keeps its type. For "[NEXT_X]" the value
// text becomes "[NEXT_X]".
void SetOwnName(Tab_t* tab, const char16_t* name) {
  if (TabEntry_t* e = Find(tab, name)) SetValueTextOnly(e, name);
}

// The feed format of the definition. The number of decimals goes in twice, once on each side of
// the trailing-zero flag, so both arguments must change together.
void SetFeedFormat(const PostDefinition_t* def, Tab_t* tab, const char16_t* name, double v) {
  if (TabEntry_t* e = Find(tab, name)) {
    const PostFeedrateSection_t& f = def->Feedrate;
    TabSetDoubleFormatted(e, v, f.NumOfDecimalPlaces, f.ShowTrailingZeros, f.NumOfDecimalPlaces,
                          def->General.OutputPlusSign);
  }
}

// Takes the entry instead of a name, because QlwTabUtilSetSpindleSpeed has already looked it up to
// compare the old value. It uses the Point form of the formatter, where the feeds use the plain
// one.
void SetSpindleFormat(const PostDefinition_t* def, TabEntry_t* e, double v) {
  const PostSpindleSection_t& sp = def->Spindle;
  TabSetDoubleFormattedPoint(e, v, sp.NumOfDecimalPlaces, sp.ShowSpindleTrailingZeros, sp.NumOfDecimalPlaces,
                             def->General.OutputPlusSign);
}

// "{a/b}" of two codes.
template <size_t N, size_t M>
void SetChoice(TabEntry_t* e, const char16_t (&a)[N], const char16_t (&b)[M]) {
  // Codes "M3" and "M4" give "{M3/M4}". The result is one bounded text, so two very long codes
  // would lose their end, the closing brace included.
  Text text;
  text.Append(u"{");
  text.AppendField(a);
  text.Append(u"/");
  text.AppendField(b);
  text.Append(u"}");
  TabSetText(e, text.t);
}

// The shown code of a pair of codes: `first` alone when `second` is empty,
// one code when both are equal, else "{first/second}".
template <size_t N, size_t M>
void SetCodePair(Tab_t* tab, const char16_t* name, const char16_t (&first)[N], const char16_t (&second)[M]) {
  TabEntry_t* e = Find(tab, name);
  if (e == nullptr) return;
  Text a, b;
  a.AppendField(first);
  b.AppendField(second);
  // The second code decides first. With "M3" and an empty second code the result is "M3"; with
  // "M3" twice it is "M3" as well; with "M3" and "M4" it is "{M3/M4}".
  if (b.len == 0) {
    TabSetText(e, a.t);
  } else if (UStrCompare(a.t, b.t) == 0) {
    TabSetText(e, b.t);
  } else {
    SetChoice(e, first, second);
  }
}

// The register letter in front of the current value text.
template <size_t N>
void PrefixRegister(Tab_t* tab, const char16_t* name, const char16_t (&reg)[N]) {
  TabEntry_t* e = Find(tab, name);
  if (e == nullptr) return;
  Text text;
  // Register "X" before the value text "0.0" gives "X0.0". The letter is added to whatever text
  // stands there, so a second call without a fresh value between would give "XX0.0"; the editor
  // mode sets the numbers anew before it comes here.
  text.AppendField(reg);
  text.Append(e->ValueText, TAB_VALUE_SIZE);
  // The number's type outlives the register letter; only the shown text becomes "X0.0".
  const int32_t type = e->Type;
  TabSetText(e, text.t);
  e->Type = type;
}

// The modal state a run starts from: no motion or plane code written yet,
// the blocks written, the coolant, feeds, rotation and cycle values at rest.
void ResetModalState(const PostDefinition_t* def, Tab_t* tab) {
  // Holds the name of the [LINEAR] variable, not the linear code itself. In the editor mode
  // SetDefinitionCodes later replaces it by the codes.
  SetText(tab, u"[G_CODE]", u"[LINEAR]");
  // The variable's own name serves as a value that no motion code is expected to equal, so a
  // comparison with the last written code finds a difference at the start. BEF_PMODE does the same
  // for the plane code.
  SetText(tab, u"BEF_GCODE", u"BEF_GCODE");
  SetText(tab, u"BEF_PMODE", u"BEF_PMODE");
  SetText(tab, u"BEF_URMODE", u"[LINEAR]");
  // The blocks count as written until something makes them due: QlwTabUtilSetSpindleSpeed for the
  // spindle, the feed-again mode for the feed.
  SetInfo(tab, u"[SPINDLE_BLK]", TAB_INFO_WRITTEN);
  SetInfo(tab, u"[FEEDRATE_BLK]", TAB_INFO_WRITTEN);
  // QlwTabUtilSetCoolantCode compares a new code with this text. As the text is the variable's
  // name, the first coolant command after a reset counts as a change and returns 2, even for the
  // code that was in force before.
  SetText(tab, u"[CLNT_CODE]", u"[CLNT_CODE]");
  // All five are set as whole numbers, though the four feeds were registered as formatted numbers.
  // Their decimal form is gone until something formats them again.
  for (const char16_t* name : {u"COOLANT_MODE", u"[ENGAGE_FEED]", u"[CUT_FEED]", u"[RETRACT_FEED]", u"[RAPID_FEED]"}) {
    SetInt(tab, name, 0);
  }
  // Rotation starts in absolute mode about the A axis, with B as the second axis and the clockwise
  // direction code.
  SetTextField(tab, u"[ROTATION_MODE]", def->General.AbsCode);
  SetTextField(tab, u"[ROTATION_AXIS]", def->AxisMotion.Aaxis);
  SetTextField(tab, u"[ROTATION_AXIS_SECONDARY]", def->AxisMotion.Baxis);
  // Both angles are due although they are 0.
  SetDoubleDue(tab, u"[ANGLE]", 0.0);
  SetDoubleDue(tab, u"[ANGLE_SECONDARY]", 0.0);
  SetTextField(tab, u"[ROTATION_DIR]", def->AxisMotion.ClockwiseRotation);
  SetDouble(tab, u"[ROTATION_FEEDVALUE]", 0.0);
  // The plunge-direction start value is the definition's lowest feed, not 0, and it is written in
  // the feed format.
  SetFeedFormat(def, tab, u"[ZFEEDRATE]", def->Feedrate.LowValue);
  SetOwnName(tab, u"[CYCL_CODE]");
  SetDoubleDue(tab, u"[NEXT_R]", 0.0);
  SetDoubleDue(tab, u"[NEXT_NONMDL_R]", 0.0);
  // Only the value is set here. SetStartValues makes the register due afterwards, so the two must
  // keep this order.
  SetInt(tab, u"[TOOL_ADJST_REG]", 0);
  // These return to 0 in each mode that resets the modal state, but the cycle values among them
  // become due only in SetStartValues. The block mode, which does not call it, leaves their state
  // to TabSetDouble.
  for (const char16_t* name : {u"[TOOL_LENGTH]", u"[CYCL_CLEAR+DEPTH]", u"[CYCL_IPM]", u"[CYCL_IPR]", u"[CYCL_1/TPI]",
                               u"[CYCL_TPI]", u"[CYCL_SCALED_DWELL]", u"[CYCL_DWELL]"}) {
    SetDouble(tab, name, 0.0);
  }
  SetInt(tab, u"CYCL_TYPE", 0);
  SetInt(tab, u"[WORK_OFFSET_NUM]", 0);
  // The extrusion and temperature blocks also start as written. QlwTabUtilSetTemperature makes a
  // temperature block due when it has copied a code for it.
  SetInfo(tab, u"[EXTRUSION_BLK]", TAB_INFO_WRITTEN);
  SetInfo(tab, u"[TEMPERATURE_SET_BLK]", TAB_INFO_WRITTEN);
  SetInfo(tab, u"[TEMPERATURE_WAIT_BLK]", TAB_INFO_WRITTEN);
}

// The variables of one axis, grouped by what SetStartValues does to them. The names in due also
// stand in coordinates: they are zeroed with the others and then marked.
struct AxisNames {
  const char16_t* coordinates[10];  // set to 0.0
  const char16_t* due[4];
  const char16_t* centre[3];        // double 0 and due
};

// Rows for X, Y and Z, in which I, J and K go with their axis. SetStartValues and
// FormatSampleNumbers both walk this table, so a coordinate added here is started and shown in the
// samples alike.
const AxisNames kAxes[3] = {
    {{u"[NEXT_ABS_X]", u"[CURR_X]", u"[NEXT_X]", u"[NEXT_NONMDL_X]", u"[START_X]", u"[NEXT_ABS_X_WCS]",
      u"[CURR_X_WCS]", u"[NEXT_X_WCS]", u"[NEXT_NONMDL_X_WCS]", u"[START_X_WCS]"},
     {u"[NEXT_X]", u"[START_X]", u"[NEXT_X_WCS]", u"[START_X_WCS]"},
     {u"[NEXT_I]", u"[NEXT_NONMDL_I]", u"[CENTER_X]"}},
    {{u"[NEXT_ABS_Y]", u"[CURR_Y]", u"[NEXT_Y]", u"[NEXT_NONMDL_Y]", u"[START_Y]", u"[NEXT_ABS_Y_WCS]",
      u"[CURR_Y_WCS]", u"[NEXT_Y_WCS]", u"[NEXT_NONMDL_Y_WCS]", u"[START_Y_WCS]"},
     {u"[NEXT_Y]", u"[START_Y]", u"[NEXT_Y_WCS]", u"[START_Y_WCS]"},
     {u"[NEXT_J]", u"[NEXT_NONMDL_J]", u"[CENTER_Y]"}},
    {{u"[NEXT_ABS_Z]", u"[CURR_Z]", u"[NEXT_Z]", u"[NEXT_NONMDL_Z]", u"[START_Z]", u"[NEXT_ABS_Z_WCS]",
      u"[CURR_Z_WCS]", u"[NEXT_Z_WCS]", u"[NEXT_NONMDL_Z_WCS]", u"[START_Z_WCS]"},
     {u"[NEXT_Z]", u"[START_Z]", u"[NEXT_Z_WCS]", u"[START_Z_WCS]"},
     {u"[NEXT_K]", u"[NEXT_NONMDL_K]", u"[CENTER_Z]"}},
};

// The values a run starts with: no tool, zero counters, every coordinate 0
// and due, the unit, mode, feed and spindle codes of the definition.
void SetStartValues(const PostDefinition_t* def, Tab_t* tab) {
  // -1 stands for no tool. The first load of any tool from 0 up then differs from [TOOL_NUM] and
  // counts as a change in QlwTabUtilSetToolNumbers.
  SetInt(tab, u"[PREV_TOOL_NUM]", -1);
  SetInt(tab, u"[TOOL_NUM]", -1);
  SetText(tab, u"[TOOL_NAME]", u"");
  SetText(tab, u"[NEXT_TOOL_NAME]", u"");
  SetInt(tab, u"[NEXT_TOOL_NUM]", 0);
  SetInt(tab, u"FLG_TLCHANGETIMES", 0);
  // ResetModalState has just set the register to 0; here it is only marked, so that it is written
  // even if the first tool uses register 0.
  SetInfo(tab, u"[TOOL_ADJST_REG]", TAB_INFO_DUE);
  // The speed starts at the lowest allowed value and the maximum at the highest. A first command
  // that asks for exactly these values finds no difference, and the speeds then add nothing to the
  // change count.
  if (TabEntry_t* e = Find(tab, u"[SPINDLE_SPD]")) SetSpindleFormat(def, e, def->Spindle.LowValue);
  if (TabEntry_t* e = Find(tab, u"[SPINDLE_SPD_MAX]")) SetSpindleFormat(def, e, def->Spindle.HighValue);
  SetFeedFormat(def, tab, u"[FEEDRATE]", def->Feedrate.LowValue);
  // Both counters start again at 0, so they count for one run. SpindleValue adds to the warnings
  // during it.
  SetInt(tab, u"TRANS_ERROR", 0);
  SetInt(tab, u"TRANS_WARNING", 0);
  // Marks the cycle values due without changing them. All but the last two were set to 0 in
  // ResetModalState, which therefore has to run first.
  for (const char16_t* name : {u"[CYCL_CLEAR+DEPTH]", u"[CYCL_IPR]", u"[CYCL_TPI]", u"[CYCL_1/TPI]", u"[CYCL_IPM]",
                               u"[CYCL_SCALED_DWELL]", u"[CYCL_DWELL]", u"[CYCL_ORIENT]", u"[CYCL_INCR]"}) {
    SetInfo(tab, name, TAB_INFO_DUE);
  }
  // The previous line is emptied with its type kept.
  if (TabEntry_t* e = Find(tab, u"PRE_LINE")) SetValueTextOnly(e, u"");
  const int plus = def->General.OutputPlusSign;
  for (const AxisNames& axis : kAxes) {
    // The zeros go in before the due marks below, because the due names are among these and the
    // formatter may touch the state it finds.
    for (const char16_t* name : axis.coordinates) {
      if (TabEntry_t* e = Find(tab, name)) TabSetDoubleFormatted(e, 0.0, 1, 1, 1, plus);
    }
    for (const char16_t* name : axis.due) SetInfo(tab, name, TAB_INFO_DUE);
    SetTextField(tab, u"[CIR_PLANE]", def->Circle.XYPlaneCode);
    for (const char16_t* name : axis.centre) SetDoubleDue(tab, name, 0.0);
  }
  // Units 0 means inch output and any other value metric. QlwTabUtilSetUnitScale reads the setting
  // in the same way, and the two must agree.
  if (def->General.Units == 0) {
    SetTextField(tab, u"[OUTPUT_UNITS_CODE]", def->General.InchCode);
  } else {
    SetTextField(tab, u"[OUTPUT_UNITS_CODE]", def->General.MetricCode);
  }
  SetDouble(tab, u"[START_POSITION_X]", 0.0);
  SetDouble(tab, u"[START_POSITION_Y]", 0.0);
  SetDouble(tab, u"[START_POSITION_Z]", 0.0);
  // Mode 0 gives the absolute code and 1 the incremental one; any other value, negative ones
  // included, falls to the absolute-centre code.
  switch (def->General.Mode) {
    case 0: SetTextField(tab, u"[OUTPUT_MODE_CODE]", def->General.AbsCode); break;
    case 1: SetTextField(tab, u"[OUTPUT_MODE_CODE]", def->General.IncCode); break;
    default: SetTextField(tab, u"[OUTPUT_MODE_CODE]", def->General.AbsCenterCode); break;
  }
  // Lengths pass unscaled until QlwTabUtilSetUnitScale has seen the unit of the input.
  SetDouble(tab, u"SCALE_FOR_UNITS", 1.0);
  SetTextField(tab, u"[FEEDRATE_CODE]", def->Feedrate.Code);
  SetTextField(tab, u"[SPINDLE_CODE]", def->Spindle.Code);
  SetText(tab, u"[TIME_STAMP]", u"");
}

// The editor's samples show the numbers a run starts from as posting writes
// them: coordinates, centres and radii in the motion format, angles in the
// rotary format, the rotation feed in the angle-feed format. A run itself
// starts from the one-decimal form (SetStartValues), which blocks written
// before the first move show; the samples stand for blocks of moves.
void FormatSampleNumbers(const PostDefinition_t* def, Tab_t* tab) {
  const int plus = def->General.OutputPlusSign;
  const auto format = [tab](const char16_t* name, const auto& set) {
    TabEntry_t* e = Find(tab, name);
    if (e == nullptr) return;
    // The formatter is called between saving and restoring Info, so the due marks of
    // SetStartValues survive the new text.
    const int32_t info = e->Info;
    set(e);
    e->Info = info;
  };
  const int nd = def->Motion.NumOfDecimalPlaces;
  const auto motion = [&](TabEntry_t* e) {
    TabSetDoubleFormatted(e, 0.0, nd, def->Motion.ShowMotionTrailingZeros, nd, plus);
  };
  // The due lists are left out, since their names are already among the coordinates.
  for (const AxisNames& axis : kAxes) {
    for (const char16_t* name : axis.coordinates) format(name, motion);
    for (const char16_t* name : axis.centre) format(name, motion);
  }
  format(u"[NEXT_R]", motion);
  format(u"[NEXT_NONMDL_R]", motion);
  // Angles take their decimals and trailing zeros from the axis section. With 4 decimals for
  // motion and 3 for angles, [NEXT_X] and [ANGLE] show the same 0 in different forms.
  const int ad = def->AxisMotion.NumOfDecimalPlaces;
  const auto angle = [&](TabEntry_t* e) {
    TabSetDoubleFormattedPoint(e, 0.0, ad, def->AxisMotion.ShowTrailingZeros, ad, plus);
  };
  format(u"[ANGLE]", angle);
  format(u"[ANGLE_SECONDARY]", angle);
  // The feedrate section has two sets of format settings. The Feed-prefixed ones are used here,
  // while SetFeedFormat uses the others.
  const int fd = def->Feedrate.FeedNumOfDecimalPlaces;
  format(u"[ROTATION_FEEDVALUE]", [&](TabEntry_t* e) {
    TabSetDoubleFormattedPoint(e, 0.0, fd, def->Feedrate.FeedShowTrailingZeros, fd, plus);
  });
}

// The block templates of the definition become the block variables' values.
void SetBlockTemplates(const PostDefinition_t* def, Tab_t* tab) {
  // Each text is the template as written in the definition, with variable names still in it. The
  // call replaces whatever value the block variables had, so it must come after registration,
  // which leaves them empty.
  SetTextField(tab, u"[FEEDRATE_BLK]", def->Feedrate.Block);
  SetTextField(tab, u"[SPINDLE_BLK]", def->Spindle.Block);
  SetTextField(tab, u"[EXTRUSION_BLK]", def->Extrusion.Block);
  SetTextField(tab, u"[EXTRUSION_CODE]", def->Extrusion.Code);
  SetTextField(tab, u"[TEMPERATURE_SET_BLK]", def->Temperature.SetBlock);
  SetTextField(tab, u"[TEMPERATURE_WAIT_BLK]", def->Temperature.WaitBlock);
}

// The codes and registers of the definition, as the editor's samples show
// them: code pairs as choices, coordinates behind their registers.
void SetDefinitionCodes(const PostDefinition_t* def, Tab_t* tab) {
  const PostSpindleSection_t& sp = def->Spindle;
  // With "M3" for clockwise and "M4" for counterclockwise the sample shows "{M3/M4}", in that
  // order. Posting replaces the value by one code in QlwTabUtilSetSpindleSpeed.
  SetCodePair(tab, u"[SPINDLE_ARC]", sp.ClockwiseRotationCode, sp.CClockwiseRotationCode);
  SetCodePair(tab, u"[SPINDLE_SPD_TYPE]", sp.ConstantRotationSpeed, sp.ConstantSurfaceSpeed);
  if (TabEntry_t* e = Find(tab, u"[FEEDRATE_UNITS_CODE]")) {
    const PostFeedrateSection_t& f = def->Feedrate;
    // One filled code is enough for the choice form. With "G94" per minute and "G95" per
    // revolution the text is "{G94/G95}"; with neither it is empty, not "{/}".
    if (!FieldEmpty(f.UnitsPerRevolution) || !FieldEmpty(f.UnitsPerMinute)) {
      SetChoice(e, f.UnitsPerMinute, f.UnitsPerRevolution);
    } else {
      TabSetText(e, u"");
    }
  }
  // The rapid code shown alone when there is no linear code.
  if (TabEntry_t* e = Find(tab, u"[G_CODE]")) {
    const PostMotionSection_t& m = def->Motion;
    Text linear, rapid;
    linear.AppendField(m.LinearMotionCode);
    rapid.AppendField(m.RapidMotionCode);
    // SetCodePair does not fit here, because it falls back to the first code when the second is
    // empty. Here the first, the linear code, may be the missing one: with no linear code and "G0"
    // for rapid the text is "G0", and with "G1" and "G0" it is "{G1/G0}".
    if (linear.len == 0) {
      TabSetText(e, rapid.t);
    } else if (UStrCompare(linear.t, rapid.t) == 0) {
      TabSetText(e, linear.t);
    } else {
      SetChoice(e, m.LinearMotionCode, m.RapidMotionCode);
    }
  }
  SetTextField(tab, u"[LINEAR]", def->Motion.LinearMotionCode);
  SetTextField(tab, u"[RAPID]", def->Motion.RapidMotionCode);
  // The registers go in front of the texts that FormatSampleNumbers has just made, so this has to
  // come after it. In the other order the formatter would write over the letters.
  PrefixRegister(tab, u"[NEXT_X]", def->General.XRegister);
  PrefixRegister(tab, u"[NEXT_Y]", def->General.YRegister);
  PrefixRegister(tab, u"[NEXT_Z]", def->General.ZRegister);
  PrefixRegister(tab, u"[NEXT_I]", def->Circle.IRegister);
  PrefixRegister(tab, u"[NEXT_J]", def->Circle.JRegister);
  PrefixRegister(tab, u"[NEXT_K]", def->Circle.KRegister);
  PrefixRegister(tab, u"[NEXT_R]", def->Circle.RRegister);

  // The texts registration copies from the definition and nothing else sets
  // again: refreshed here, so that a table registered from a still-empty
  // record shows the definition being edited. Posting never runs this mode.
  if (TabEntry_t* e = Find(tab, u"[DELIMITER]")) SetDelimiter(def, e);
  SetTextField(tab, u"[EOB]", def->General.EndBlockCharacter);
  SetTextField(tab, u"[SEQ_PRECHAR]", def->General.PrefixLetter);
  SetTextField(tab, u"[START_CHAR]", def->General.StartReadingChar);
  SetTextField(tab, u"[STOP_CHAR]", def->General.StopReadingChar);
  SetTextField(tab, u"[INV_TIME_FEEDRATE_ON]", def->Feedrate.InverseTimeFeedRateOn);
  SetTextField(tab, u"[INV_TIME_FEEDRATE_OFF]", def->Feedrate.InverseTimeFeedRateOff);
  SetTextField(tab, u"[WORK_OFFSET_PREFIX]", def->Misc.WorkOffset);
  SetTextField(tab, u"[HELIX_CCW_ARC]", def->HelixSpiral.CClockwiseArcCodeHelix);
  SetTextField(tab, u"[HELIX_CW_ARC]", def->HelixSpiral.ClockwiseArcCodeHelix);
  SetTextField(tab, u"[SPIRAL_CCW_ARC]", def->HelixSpiral.CClockwiseArcCodeSpiral);
  SetTextField(tab, u"[SPIRAL_CW_ARC]", def->HelixSpiral.ClockwiseArcCodeSpiral);
}

// The coordinates show their own names.
void ShowCoordinateNames(Tab_t* tab) {
  // The work-coordinate forms are included, so a template that uses either set shows names instead
  // of numbers.
  for (const char16_t* name : {u"[NEXT_X]", u"[NEXT_Y]", u"[NEXT_Z]", u"[NEXT_X_WCS]", u"[NEXT_Y_WCS]",
                               u"[NEXT_Z_WCS]"}) {
    SetOwnName(tab, name);
  }
}

}  // namespace

// Brings a registered table to the state a mode asks for. Modes are built from the same few steps
// in different combinations, and the steps overwrite each other's values, so their order within a
// mode matters. The result is 1 for each mode, unknown ones included; only a null argument is
// refused.
int QlwTabUtilUpdateVariables(const PostDefinition_t* def, int mode, Tab_t** tab) {
  if (def == nullptr || tab == nullptr || *tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Tab_t* t = *tab;
  switch (mode) {
    case QLW_UPDATE_POST_START:
      // The reset comes first because SetStartValues marks variables due that the reset has set to
      // 0.
      ResetModalState(def, t);
      SetStartValues(def, t);
      break;
    case QLW_UPDATE_POST_BLOCKS:
      // Runs the reset again without SetStartValues, so tool numbers, coordinates and the unit and
      // mode codes stay. Anything placed in the reset group before this call, such as a coolant
      // code or a work offset number, is lost.
      ResetModalState(def, t);
      SetBlockTemplates(def, t);
      break;
    case QLW_UPDATE_FEED_AGAIN:
      // Both the block and the value are marked, with the feed itself unchanged, so the same feed
      // can be written a second time.
      SetInfo(t, u"[FEEDRATE_BLK]", TAB_INFO_DUE);
      SetInfo(t, u"[FEEDRATE]", TAB_INFO_DUE);
      break;
    case QLW_UPDATE_NAMES:
      ShowCoordinateNames(t);
      break;
    case QLW_UPDATE_EDITOR:
      // The full sequence for the samples: start values, then their final number format, then
      // templates and codes. SetDefinitionCodes stands last because it puts registers before
      // finished numbers and replaces the "[LINEAR]" that the reset left in [G_CODE].
      ResetModalState(def, t);
      SetStartValues(def, t);
      FormatSampleNumbers(def, t);
      SetBlockTemplates(def, t);
      SetDefinitionCodes(def, t);
      break;
    default:  // QLW_UPDATE_TOOL_CHANGE and unknown modes change nothing
      break;
  }
  return 1;
}

// ---- Group setters ----------------------------------------------------------

int QlwTabUtilSetCoolantCode(const PostDefinition_t* def, const PostCoolantCmd_t* cmd, Tab_t* tab) {
  // Applies a coolant command. The result is 2 when the code differs from the one in force, 1 when
  // it is the same, and 0 when the mode is unknown or [CLNT_CODE] is not registered.
  if (def == nullptr || cmd == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const PostMiscSection_t& m = def->Misc;
  Text code;
  switch (cmd->Mode) {
    case POST_COOLANT_MIST: code.AppendField(m.CoolantMist); break;
    case POST_COOLANT_FLOOD: code.AppendField(m.CoolantFlood); break;
    case POST_COOLANT_THRU: code.AppendField(m.CoolantThru); break;
    case POST_COOLANT_TAP: code.AppendField(m.CoolantTap); break;
    case POST_COOLANT_ON: code.AppendField(m.CoolantOn); break;
    case POST_COOLANT_OFF: code.AppendField(m.CoolantOff); break;
    // Leaves before anything is written, so an unknown mode changes neither the code nor
    // COOLANT_MODE.
    default: return 0;
  }
  TabEntry_t* e = Find(tab, u"[CLNT_CODE]");
  if (e == nullptr) return 0;
  int result = 1;
  // The comparison comes before the text is set, as it needs the old code.
  if (UStrCompare(code.t, e->ValueText) != 0) {
    TabSetText(e, code.t);
    result = 2;
  }
  // Switching off takes effect at once whatever timing the command gives. COOLANT_MODE becomes 3
  // for at once and 2 otherwise, and it is set even when the code has not changed.
  const bool now = cmd->Timing == POST_CMD_TIMING_NOW || cmd->Mode == POST_COOLANT_OFF;
  SetInt(tab, u"COOLANT_MODE", now ? 3 : 2);
  return result;
}

namespace {

// Factor from input lengths to output lengths. Without the variable it is 1, so lengths pass
// unchanged.
double ScaleForUnits(Tab_t* tab) {
  TabEntry_t* e = Find(tab, u"SCALE_FOR_UNITS");
  return e != nullptr ? e->DoubleValue : 1.0;
}

}  // namespace

// Sets radius, diameter and length of the tool in output units. With an inch input, metric output
// and a radius of 0.25 the factor is 25.4, which gives a radius of 6.35 and a diameter of 12.7.
int QlwTabUtilSetToolSize(const PostCutterCmd_t* cmd, Tab_t* tab) {
  if (cmd == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double s = ScaleForUnits(tab);
  // The last argument is 0 where other numbers pass the definition's sign setting, so these sizes
  // do not follow OutputPlusSign.
  if (TabEntry_t* e = Find(tab, u"[TOOL_RAD]")) TabSetDoubleFormatted(e, s * cmd->Radius, 1, 1, 1, 0);
  if (TabEntry_t* e = Find(tab, u"[TOOL_DIA]")) TabSetDoubleFormatted(e, 2.0 * cmd->Radius * s, 1, 1, 1, 0);
  if (TabEntry_t* e = Find(tab, u"[TOOL_LENGTH]")) TabSetDoubleFormatted(e, s * cmd->Length, 1, 1, 1, 0);
  return 1;
}

// Stores the number as a plain whole number, without the two-digit form that the other tool
// numbers can take. The result is 1 even when the variable is missing.
int QlwTabUtilSetFirstToolNumber(const int* toolNumber, Tab_t* tab) {
  if (toolNumber == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SetInt(tab, u"[FIRST_TOOL_NUM]", *toolNumber);
  return 1;
}

int QlwTabUtilSetUnitScale(const PostDefinition_t* def, const PostModeCmd_t* cmd, Tab_t* tab) {
  if (def == nullptr || cmd == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TabEntry_t* e = Find(tab, u"SCALE_FOR_UNITS");
  if (e == nullptr) return 1;
  // Stays 1 when input and output use the same unit, and also for a command value that is neither
  // inch nor millimetre. Setting it each time undoes the factor of an earlier command.
  double factor = 1.0;
  if (def->General.Units != 0 && cmd->Value == POST_MODE_UNIT_INCH) {
    // Inch input for metric output: 2 becomes 50.8.
    factor = 25.4;
  } else if (def->General.Units == 0 && cmd->Value == POST_MODE_UNIT_MM) {
    // The way back for inch output: 50.8 becomes 2.
    factor = 1.0 / 25.4;
  }
  // The factor acts only on values set later. A tool size or length already in the table is not
  // converted, so the unit command has to come before the tool commands.
  TabSetDouble(e, factor);
  return 1;
}

namespace {

// The long variable gets the path, the short one the file name with its
// extension.
void SetPathNames(Tab_t* tab, const char16_t* longName, const char16_t* shortName, const char16_t* path,
                  int pathSize) {
  // The path is copied within pathSize first, because it can come from a command field that is not
  // terminated, and UStrSplitPath gets no length for it.
  Text full;
  full.Append(path, pathSize);
  SetText(tab, longName, full.t);
  char16_t name[USTR_MAX_FNAME];
  char16_t ext[USTR_MAX_EXT];
  // Drive and folder are passed as null because only the name and the extension are wanted:
  // "C:\jobs\part.nc" gives "part" and ".nc", joined again below to "part.nc".
  UStrSplitPath(full.t, nullptr, nullptr, name, ext);
  // The file name and its extension together: at most 255 characters.
  Text fileName;
  fileName.Append(name, USTR_MAX_FNAME);
  fileName.Append(ext, USTR_MAX_EXT);
  // Name and extension can each fit and still be too long together. The cut then takes the end,
  // that is, the extension first.
  if (fileName.len > USTR_MAX_FNAME - 1) {
    fileName.len = USTR_MAX_FNAME - 1;
    fileName.t[fileName.len] = 0;
  }
  SetText(tab, shortName, fileName.t);
}

}  // namespace

// Gives the two output name variables their texts. The first argument is ignored. Success is 0
// here and in QlwTabUtilSetPostName, while the setters for commands below return 1.
int QlwTabUtilSetOutputFileName(const void* /*unused*/, const char16_t* path, Tab_t** tab) {
  if (path == nullptr || tab == nullptr || *tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SetPathNames(*tab, u"[OUTPUTFILE_NAME_LONG]", u"[OUTPUTFILE_NAME]", path, TAB_KEYWORD_SIZE);
  return 0;
}

int QlwTabUtilSetPostName(const char16_t* path, Tab_t** tab) {
  if (path == nullptr || tab == nullptr || *tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SetPathNames(*tab, u"[POST_NAME_LONG]", u"[POST_NAME]", path, TAB_KEYWORD_SIZE);
  return 0;
}

int QlwTabUtilSetProjectFileName(const PostNamesCmd_t* names, Tab_t* tab) {
  if (names == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The PartName field is read as a path here, with the field's own size as the limit.
  // QlwTabUtilSetPartName puts the same field into [PARTNAME] uncut.
  SetPathNames(tab, u"[QJPFILE_NAME_LONG]", u"[QJPFILE_NAME]", names->PartName, POST_CMD_TEXT_SIZE);
  return 1;
}

int QlwTabUtilSetMopName(const PostNamesCmd_t* names, Tab_t* tab) {
  if (names == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TabEntry_t* e = Find(tab, u"[MOP_NAME]");
  // A missing variable shows as 0 here, whereas QlwTabUtilSetPartName returns 1 in that case.
  if (e == nullptr) return 0;
  SetField(e, names->MopName);
  return 1;
}

int QlwTabUtilSetPartName(const PostNamesCmd_t* names, Tab_t* tab) {
  if (names == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SetTextField(tab, u"[PARTNAME]", names->PartName);
  return 1;
}

int QlwTabUtilSetPartNumber(const char16_t* text, Tab_t* tab) {
  if (text == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // [PARTNUM] is registered as a long 0 but set as text, so a part number may hold letters and
  // keeps leading zeros.
  SetText(tab, u"[PARTNUM]", text);
  return 1;
}

namespace {

// Units of a text field, read no further than the field.
template <size_t N>
size_t FieldLength(const char16_t (&field)[N]) {
  // A field with no terminator counts as full and gives N.
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return n;
}

template <size_t N>
bool FieldHolds(const char16_t (&field)[N], char16_t c) {
  // The search ends at the terminator, so an empty field holds nothing and text left behind the
  // terminator is not matched.
  for (size_t i = 0; i < N && field[i] != 0; ++i) {
    if (field[i] == c) return true;
  }
  return false;
}

// Units the rest of a comment's line may take: the sequence number (prefix,
// up to ten digits and the delimiter) and the end-of-block character.
size_t CommentLineRest(const PostDefinition_t* def) {
  const PostGeneralSection_t& g = def->General;
  size_t rest = FieldLength(g.EndBlockCharacter);
  // With prefix "N" and end character ";" this gives 1 + 1 + 10 + 1 = 13 units. Without numbered
  // comments only the 1 for the end character remains.
  if (g.CommentSequenceMode != 0 && g.UseSequencNo != 0) rest += FieldLength(g.PrefixLetter) + 10 + 1;
  return rest;
}

}  // namespace

// Builds [COMMENT] from the caller's text: start character, text with its comment characters
// replaced, end character, all within what the line can hold. A text beginning with "$" goes in
// without any of that but is still limited in length. The result is 1, or 2 when the text was cut,
// or 0 when the variable is missing.
int QlwTabUtilSetComment(const PostDefinition_t* def, const char16_t* text, Tab_t* tab) {
  if (def == nullptr || text == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TabEntry_t* e = Find(tab, u"[COMMENT]");
  if (e == nullptr) return 0;
  const PostGeneralSection_t& g = def->General;
  Text value;
  const char16_t* p = text;
  while (*p == u' ') ++p;
  const bool raw = *p == u'$';
  // The sizes are unsigned, so the rest is limited to the maximum before it is subtracted. An
  // oversized end-of-block text then leaves a room of 0 instead of a huge number.
  size_t room = QLW_PROGRAM_LINE_MAX - std::min<size_t>(QLW_PROGRAM_LINE_MAX, CommentLineRest(def));
  if (raw) {
    ++p;
    while (*p == u' ') ++p;
  } else if (*p != 0) {
    value.AppendField(g.CommentStartChar);
    // The enclosing characters are paid for in advance, so the loop below counts only the text.
    // The limit keeps the unsigned subtraction from passing 0.
    room -= std::min(room, FieldLength(g.CommentStartChar) + FieldLength(g.CommentEndChar));
    // The blanks were skipped only to look for "$"; the comment keeps them. A text of nothing but
    // blanks does not come here and leaves the variable empty, without start and end characters.
    p = text;
  }
  int result = 1;
  // A character that would end the comment or open one inside it (the
  // control refuses a nested comment, and reads what follows its end as
  // words) becomes "<" or ">"; a comment to the end of the line (no end
  // character) cannot nest. A raw text ("$") is written as it stands.
  const bool angled = !FieldHolds(g.CommentStartChar, u'<') && !FieldHolds(g.CommentEndChar, u'<') &&
                      !FieldHolds(g.CommentStartChar, u'>') && !FieldHolds(g.CommentEndChar, u'>');
  for (size_t n = 0; *p != 0; ++p, ++n) {
    // Tested before a character is taken: a text of exactly room characters goes in whole with
    // result 1, and one more character gives 2.
    if (n == room) {
      result = 2;  // the line would be longer than the control reads
      break;
    }
    char16_t c[2] = {*p, 0};
    // With "(" and ")" as comment characters, "drill (deep) hole" becomes "(drill <deep> hole)".
    // If the definition itself uses angle brackets for comments, a blank takes their place.
    if (!raw && g.CommentEndChar[0] != 0 && FieldHolds(g.CommentStartChar, *p)) c[0] = angled ? u'<' : u' ';
    // Looks at the original character again, not at the replaced one. A character that both opens
    // and closes comments therefore ends up as the closing replacement.
    if (!raw && g.CommentEndChar[0] != 0 && FieldHolds(g.CommentEndChar, *p)) c[0] = angled ? u'>' : u' ';
    value.Append(c);
  }
  // Added after a cut as well, so a shortened comment is still closed.
  if (!raw && value.len > 0) value.AppendField(g.CommentEndChar);
  TabSetText(e, value.t);
  return result;
}

namespace {

// Decimals of the spindle speed as the rounding uses them: a definition file
// may hold any number, and 15 decimals already exceed a double's precision.
int SpindleDecimals(const PostDefinition_t* def) {
  const int n = def->Spindle.NumOfDecimalPlaces;
  // -2 becomes 0 and 40 becomes 15, so the power of ten used for the step stays in a range where
  // the rounding makes sense.
  return n < 0 ? 0 : (n > 15 ? 15 : n);
}

// Rounds and clamps one speed; a clamp raises TRANS_WARNING.
double SpindleValue(const PostDefinition_t* def, Tab_t* tab, double speed, int n) {
  // The order is scale, round, clamp. With factor 1 and two decimals 1234.567 becomes 1234.57,
  // which is then held against the limits.
  double d = MathRoundDecimals(speed * def->Spindle.ScaleFactor, n);
  const double high = def->Spindle.HighValue;
  const double low = def->Spindle.LowValue;
  bool clamped = false;
  if (d > high) {
    d = high;
    clamped = true;
  } else if (d < low) {
    d = low;
    clamped = true;
  }
  if (clamped) {
    if (TabEntry_t* w = Find(tab, u"TRANS_WARNING")) {
      // The counter stops at INT_MAX, since adding to that would overflow a signed number.
      if (w->IntValue < INT_MAX) TabSetInt(w, w->IntValue + 1);
    }
  }
  return d;
}

}  // namespace

int QlwTabUtilSetSpindleSpeed(const PostDefinition_t* def, const PostSpindleCmd_t* cmd, Tab_t* tab) {
  if (def == nullptr || cmd == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int n = SpindleDecimals(def);
  // Both values are rounded to n decimals, so a real change is one step or
  // more; the margin keeps a one-step change whose difference comes out a
  // hair below the step in binary (1234.58 - 1234.57) from being dropped.
  const double step = std::pow(10.0, -n) * (1.0 - kStepMargin);
  int changes = 0;

  // Called before the variable is looked up, so a clamp raises the warning count even when
  // [SPINDLE_SPD] is missing. The maximum below goes the same way, and one command can add two
  // warnings.
  const double d = SpindleValue(def, tab, cmd->Speed, n);
  if (TabEntry_t* e = Find(tab, u"[SPINDLE_SPD]")) {
    // Differences below a step leave the old text in place and do not count, so a repeated speed
    // does not cause a new block.
    if (std::fabs(d - e->DoubleValue) >= step) {
      SetSpindleFormat(def, e, d);
      ++changes;
    }
  }
  const double dmax = SpindleValue(def, tab, cmd->MaxSpeed, n);
  if (TabEntry_t* e = Find(tab, u"[SPINDLE_SPD_MAX]")) {
    if (std::fabs(dmax - e->DoubleValue) >= step) {
      SetSpindleFormat(def, e, dmax);
      ++changes;
    }
  }

  const PostSpindleSection_t& sp = def->Spindle;
  TabEntry_t* type = Find(tab, u"[SPINDLE_SPD_TYPE]");
  if (type == nullptr) return ERR_NO_VARIABLE;
  // Only a code that differs from the present one is set and counted. A kind other than these two
  // leaves the type as it was.
  if (cmd->SpeedKind == POST_SPINDLE_KIND_RPM && !ValueIsField(type, sp.ConstantRotationSpeed)) {
    SetField(type, sp.ConstantRotationSpeed);
    ++changes;
  } else if (cmd->SpeedKind == POST_SPINDLE_KIND_CSS && !ValueIsField(type, sp.ConstantSurfaceSpeed)) {
    SetField(type, sp.ConstantSurfaceSpeed);
    ++changes;
  }

  TabEntry_t* arc = Find(tab, u"[SPINDLE_ARC]");
  if (arc == nullptr) return ERR_NO_VARIABLE;
  // Works like the speed type: a repeated direction counts as no change, and a command with
  // neither direction keeps the last one.
  if (cmd->Direction == POST_SPINDLE_CCLW && !ValueIsField(arc, sp.CClockwiseRotationCode)) {
    SetField(arc, sp.CClockwiseRotationCode);
    ++changes;
  } else if (cmd->Direction == POST_SPINDLE_CLW && !ValueIsField(arc, sp.ClockwiseRotationCode)) {
    SetField(arc, sp.ClockwiseRotationCode);
    ++changes;
  }

  // With modal output the block is written only after a change; with ModalSpindle 0 each command
  // makes it due, even one that repeats the last.
  if (changes > 0 || def->General.ModalSpindle == 0) SetInfo(tab, u"[SPINDLE_BLK]", TAB_INFO_DUE);
  return changes;
}

// Moves the current registers to their PREV variables and then stores those of the command. The
// four values are handled independently, so a missing variable costs only its own update. The
// result is the number of values that differ from before.
int QlwTabUtilSetToolRegisters(int twoDigits, const PostToolDataCmd_t* cmd, Tab_t* tab) {
  if (cmd == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TabEntry_t* flutes = Find(tab, u"[TOOL_NUM_FLUTES]");
  TabEntry_t* adjust = Find(tab, u"[TOOL_ADJST_REG]");
  TabEntry_t* cutcom = Find(tab, u"[TOOL_CUTCOM_REG]");
  TabEntry_t* zoffset = Find(tab, u"[TOOL_ZOFFSET]");

  if (flutes != nullptr) {
    // The previous values must be taken before the current ones are written below; later they
    // would equal the new tool's.
    if (TabEntry_t* prev = Find(tab, u"[PREV_TOOL_NUM_FLUTES]")) TabSetInt(prev, flutes->IntValue);
  }
  if (adjust != nullptr) {
    if (TabEntry_t* prev = Find(tab, u"[PREV_TOOL_ADJST_REG]")) SetIntMaybeTwoDigits(prev, adjust->IntValue, twoDigits);
  }
  if (cutcom != nullptr) {
    if (TabEntry_t* prev = Find(tab, u"[PREV_TOOL_CUTCOM_REG]")) SetIntMaybeTwoDigits(prev, cutcom->IntValue, twoDigits);
  }
  if (zoffset != nullptr) {
    if (TabEntry_t* prev = Find(tab, u"[PREV_TOOL_ZOFFSET]")) TabSetDouble(prev, zoffset->DoubleValue);
  }

  int changes = 0;
  if (flutes != nullptr) {
    // Compared before the set, which would hide the difference. The value is written even when it
    // is equal, so its form follows the present two-digit flag.
    if (flutes->IntValue != cmd->NumFlutes) ++changes;
    TabSetInt(flutes, cmd->NumFlutes);
  }
  if (adjust != nullptr) {
    if (adjust->IntValue != cmd->AdjustRegister) ++changes;
    SetIntMaybeTwoDigits(adjust, cmd->AdjustRegister, twoDigits);
  }
  if (cutcom != nullptr) {
    if (cutcom->IntValue != cmd->CutComRegister) ++changes;
    SetIntMaybeTwoDigits(cutcom, cmd->CutComRegister, twoDigits);
  }
  if (zoffset != nullptr) {
    // An exact comparison, without the tolerance used for tool lengths: the offset is stored as it
    // comes, unscaled and unrounded, so a repeated value compares equal.
    if (zoffset->DoubleValue != cmd->ZOffset) ++changes;
    TabSetDouble(zoffset, cmd->ZOffset);
  }
  return changes;
}

int QlwTabUtilSetToolNumbers(int twoDigits, const Array_t* toolNumbers, int* toolChanges,
                             const PostLoadToolCmd_t* cmd, Tab_t* tab) {
  if (toolChanges == nullptr || cmd == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Counted before it serves as an index below, so that at the first load, coming from 0, c is 1
  // and points at the second tool of the list.
  if (*toolChanges < INT_MAX) *toolChanges += 1;
  const int c = *toolChanges;

  TabEntry_t* tool = Find(tab, u"[TOOL_NUM]");
  if (tool != nullptr) {
    // Done at every load, even when the same tool is loaded again; the previous number then equals
    // the current one.
    if (TabEntry_t* prev = Find(tab, u"[PREV_TOOL_NUM]")) SetIntMaybeTwoDigits(prev, tool->IntValue, twoDigits);
  }

  int next = 0;
  const int count = ArrayCount(toolNumbers);
  const int32_t* numbers = nullptr;
  if (count > 0) numbers = static_cast<const int32_t*>(ArrayAt(toolNumbers, 0));
  // With the list 1, 5, 8 and a counter starting at 0, the first load gives 5 as the next tool,
  // the second gives 8, and the third has c = 3, past the end, and returns to 1. Without a list
  // the next tool is 0.
  if (numbers != nullptr) next = (c >= 0 && c < count) ? numbers[c] : numbers[0];
  SetInt(tab, u"[NEXT_TOOL_NUM]", next);

  int changes = 0;
  // An unchanged number is neither rewritten nor made due, so loading the same tool again does not
  // by itself bring the tool number out.
  if (tool != nullptr && cmd->ToolNumber != tool->IntValue) {
    SetIntMaybeTwoDigits(tool, cmd->ToolNumber, twoDigits);
    tool->Info = TAB_INFO_DUE;
    ++changes;
  }
  if (TabEntry_t* adjust = Find(tab, u"[TOOL_ADJST_REG]")) {
    if (cmd->AdjustRegister != adjust->IntValue) {
      // The previous register is not saved here; QlwTabUtilSetToolRegisters takes care of that.
      SetIntMaybeTwoDigits(adjust, cmd->AdjustRegister, twoDigits);
      adjust->Info = TAB_INFO_DUE;
      ++changes;
    }
  }
  // Scaled first and rounded after, so the three decimals are those of the output unit: 1.23456
  // inch in metric output is 31.357824 and becomes 31.358.
  const double t = MathRoundDecimals(cmd->Length * ScaleForUnits(tab), 3);
  if (TabEntry_t* length = Find(tab, u"[TOOL_LENGTH]")) {
    // Rounded lengths differ by at least 0.001 when they really differ, well above the tolerance
    // of 0.0001. What lies below it is only binary noise.
    if (std::fabs(t - length->DoubleValue) > kToolLengthTol) {
      TabSetDouble(length, t);
      ++changes;
    }
  }
  // Adds one per load, however many of number, register and length have changed, and nothing for a
  // load that changes none of them.
  if (changes > 0) {
    if (TabEntry_t* flag = Find(tab, u"FLG_TLCHANGETIMES")) {
      if (flag->IntValue < INT_MAX) TabSetInt(flag, flag->IntValue + 1);
    }
  }
  return changes;
}

// Picks the code by heater and action, copies it into the general code variable of that action and
// makes the action's block due. The result is 0 for each valid call, whether or not a code was
// found.
int QlwTabUtilSetTemperature(const PostDefinition_t* def, const PostTemperatureCmd_t* cmd, Tab_t* tab) {
  if (def == nullptr || cmd == nullptr || tab == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const char16_t* source = nullptr;
  const char16_t* target = nullptr;
  const char16_t* block = nullptr;
  const bool set = cmd->Action == POST_TEMPERATURE_SET;
  const bool wait = cmd->Action == POST_TEMPERATURE_WAIT;
  if (cmd->Target == POST_TEMPERATURE_EXTRUDER && set) {
    source = u"[TEMPERATURE_EXTRUDER_SET_CODE]";
  } else if (cmd->Target == POST_TEMPERATURE_EXTRUDER && wait) {
    source = u"[TEMPERATURE_EXTRUDER_WAIT_CODE]";
  } else if (cmd->Target == POST_TEMPERATURE_BED && set) {
    source = u"[TEMPERATURE_BED_SET_CODE]";
  } else if (cmd->Target == POST_TEMPERATURE_BED && wait) {
    source = u"[TEMPERATURE_BED_WAIT_CODE]";
  }
  if (set) {
    target = u"[TEMPERATURE_SET_CODE]";
    block = u"[TEMPERATURE_SET_BLK]";
  } else if (wait) {
    target = u"[TEMPERATURE_WAIT_CODE]";
    block = u"[TEMPERATURE_WAIT_BLK]";
  }
  // source is set only for a known heater with a known action, and target and block are set for
  // each known action. A source therefore implies the other two, and they need no test of their
  // own.
  if (source != nullptr) {
    TabEntry_t* from = Find(tab, source);
    TabEntry_t* to = Find(tab, target);
    if (from != nullptr && to != nullptr) {
      TabSetText(to, from->ValueText);
      // Only after the code has been copied, so the block is not called for with the code of an
      // earlier command.
      SetInfo(tab, block, TAB_INFO_DUE);
    }
  }
  // Set for every command, also one whose heater or action is unknown; the blocks are then left as
  // they were.
  SetDouble(tab, u"[TEMPERATURE]", cmd->Temperature);
  return 0;
}
