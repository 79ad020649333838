// Post-processor definitions: record life cycle, *.spm writer and reader,
// version upgrades and folder conversion.
//
// One table per file section lists its settings in the writer's order with
// their file key, kind and field offset; the writer walks the tables, and the
// reader looks a key up in them. A key equals its field's name by design, so
// the tables are built from the field names themselves. What the reader
// accepts beyond the tables (older keys and sections, block aliases) is coded
// in the section readers.
#include "post/qlw.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/array.h"
#include "cls/ClsCycles.h"
#include "post/internal/QlwCycles.h"

const char16_t QLW_HEADER_LINE[] = u"//This file is Brannovale Post-Processor Macro File";

namespace {

constexpr const char* kSrc = "src/qlw";

constexpr int kListCapacity = 25;
constexpr int kListGrowStep = 5;

// Block lines are read in pieces of at most this many characters, as the file
// form has always split longer block lines.
constexpr size_t kBlockPieceMax = POST_TEXT_MAX;
// A setting line is kept up to this many characters; a value is then cut to
// POST_TEXT_MAX. The rest of a longer physical line is skipped.
constexpr size_t kSettingLineMax = 4095;

// Most decimal places a setting keeps: a double shows no more than 15
// significant digits, and a count read from a file as it stands would
// overflow the rounding's powers of ten.
constexpr int32_t kMaxDecimalPlaces = 15;

// ---- Settings tables -----------------------------------------------------------

enum FieldKind : int {
  kText,
  kBlockFormat,
  kChar,
  kInt,
  kDecimals,  // a count of decimal places: an int, kept to what a double shows
  kDouble,    // "%f"
  kDouble12,  // "%.12f"
  kVersion,   // "%.3f"
  kLines,
};

// A setting's value in a new definition: a text (for a character setting
// its first unit), or a number. Settings without one (the line lists, and
// the cycle codes, which the cycle table gives) are left as they are.
struct FieldDefault {
  bool set;
  const char16_t* text;
  double number;
};
constexpr FieldDefault Def(const char16_t* text) { return {true, text, 0.0}; }
constexpr FieldDefault Def(int number) { return {true, nullptr, static_cast<double>(number)}; }
constexpr FieldDefault Def(double number) { return {true, nullptr, number}; }
constexpr FieldDefault kNoDefault{false, nullptr, 0.0};

struct FieldDef {
  const char* key;
  FieldKind kind;
  size_t offset;
  FieldDefault initial;
};

// Ties the file key to the field of the same name.
#define QLW_FIELD(Section, name, kind, initial) \
  FieldDef { #name, kind, offsetof(Section, name), initial }

using G = PostGeneralSection_t;
const FieldDef kGeneralFields[] = {
    QLW_FIELD(G, StartReadingChar, kChar, Def(u"%")),
    QLW_FIELD(G, StopReadingChar, kChar, Def(u"%")),
    QLW_FIELD(G, UseSequencNo, kInt, Def(1)),
    QLW_FIELD(G, PrefixLetter, kText, Def(u"N")),
    QLW_FIELD(G, Increment, kInt, Def(1)),
    QLW_FIELD(G, SequenceStartNo, kInt, Def(1)),
    QLW_FIELD(G, ShowLeadingZeros, kInt, Def(1)),
    QLW_FIELD(G, LeadingZerosNumOfDigit, kInt, Def(3)),
    QLW_FIELD(G, Mode, kInt, Def(0)),
    QLW_FIELD(G, AbsCode, kText, Def(u"G90")),
    QLW_FIELD(G, IncCode, kText, Def(u"G91")),
    QLW_FIELD(G, AbsCenterCode, kText, Def(u"G92")),
    QLW_FIELD(G, Units, kInt, Def(0)),
    QLW_FIELD(G, InchCode, kText, Def(u"G20")),
    QLW_FIELD(G, MetricCode, kText, Def(u"G21")),
    QLW_FIELD(G, ModalGCode, kInt, Def(1)),
    QLW_FIELD(G, ModalXYZ, kInt, Def(1)),
    QLW_FIELD(G, ModalFeedrate, kInt, Def(1)),
    QLW_FIELD(G, ModalSpindle, kInt, Def(1)),
    QLW_FIELD(G, Delimiter, kInt, Def(1)),
    QLW_FIELD(G, UserDefinedDelimiter, kChar, Def(u"")),
    QLW_FIELD(G, EndBlockCharacter, kChar, Def(u"")),
    QLW_FIELD(G, OutputPlusSign, kInt, Def(0)),
    QLW_FIELD(G, CommentOutput, kInt, Def(0)),
    QLW_FIELD(G, CommentStartChar, kText, Def(u"(")),
    QLW_FIELD(G, CommentEndChar, kText, Def(u")")),
    QLW_FIELD(G, CommentSequenceMode, kInt, Def(0)),
    QLW_FIELD(G, XRegister, kChar, Def(u"X")),
    QLW_FIELD(G, YRegister, kChar, Def(u"Y")),
    QLW_FIELD(G, ZRegister, kChar, Def(u"Z")),
    QLW_FIELD(G, XYZShowLeadingZeros, kInt, Def(1)),
    QLW_FIELD(G, XYZLeadingZerosNumOfDigit, kInt, Def(1)),
};

using M = PostMotionSection_t;
const FieldDef kMotionFields[] = {
    QLW_FIELD(M, BlockPrefix, kText, Def(u"")),
    QLW_FIELD(M, LinearMotionCode, kText, Def(u"G01")),
    QLW_FIELD(M, RapidMotionCode, kText, Def(u"G00")),
    QLW_FIELD(M, BlockPostfix, kText, Def(u"")),
    QLW_FIELD(M, Order, kInt, Def(0)),
    QLW_FIELD(M, RapidFormat, kInt, Def(1)),
    QLW_FIELD(M, ScaleFactorX, kDouble, Def(1.0)),
    QLW_FIELD(M, ScaleFactorY, kDouble, Def(1.0)),
    QLW_FIELD(M, ScaleFactorZ, kDouble, Def(1.0)),
    QLW_FIELD(M, NumOfDecimalPlaces, kDecimals, Def(6)),
    QLW_FIELD(M, LinearBlock, kBlockFormat, Def(u"")),
    QLW_FIELD(M, ShowMotionTrailingZeros, kInt, Def(0)),
    QLW_FIELD(M, RapidBlock, kLines, kNoDefault),
    QLW_FIELD(M, OutputCutMacroBeforePlunge, kInt, Def(0)),
};

using C = PostCircleSection_t;
const FieldDef kCircleFields[] = {
    QLW_FIELD(C, ClockwiseArcCode, kText, Def(u"G02")),
    QLW_FIELD(C, CClockwiseArcCode, kText, Def(u"G03")),
    QLW_FIELD(C, XYPlaneCode, kText, Def(u"G17")),
    QLW_FIELD(C, YZPlaneCode, kText, Def(u"G19")),
    QLW_FIELD(C, ZXPlaneCode, kText, Def(u"G18")),
    QLW_FIELD(C, BlockXY, kLines, kNoDefault),
    QLW_FIELD(C, BlockZX, kLines, kNoDefault),
    QLW_FIELD(C, BlockYZ, kLines, kNoDefault),
    QLW_FIELD(C, ArcCenterCoordinate, kInt, Def(0)),
    QLW_FIELD(C, Modal, kInt, Def(0)),
    QLW_FIELD(C, Format, kInt, Def(0)),
    QLW_FIELD(C, SignedRadius, kInt, Def(0)),
    QLW_FIELD(C, SwitchPlanes, kInt, Def(0)),
    QLW_FIELD(C, LimitArcs, kInt, Def(0)),
    QLW_FIELD(C, LimitAngle, kDouble, Def(180.0)),
    QLW_FIELD(C, IRegister, kText, Def(u"I")),
    QLW_FIELD(C, JRegister, kText, Def(u"J")),
    QLW_FIELD(C, KRegister, kText, Def(u"K")),
    QLW_FIELD(C, RRegister, kText, Def(u"R")),
};

using H = PostHelixSpiralSection_t;
const FieldDef kHelixSpiralFields[] = {
    QLW_FIELD(H, ClockwiseArcCodeHelix, kText, Def(u"")),
    QLW_FIELD(H, CClockwiseArcCodeHelix, kText, Def(u"")),
    QLW_FIELD(H, ClockwiseArcCodeSpiral, kText, Def(u"")),
    QLW_FIELD(H, CClockwiseArcCodeSpiral, kText, Def(u"")),
    QLW_FIELD(H, BlockXYHelix, kLines, kNoDefault),
    QLW_FIELD(H, BlockZXHelix, kLines, kNoDefault),
    QLW_FIELD(H, BlockYZHelix, kLines, kNoDefault),
    QLW_FIELD(H, BlockXYSpiral, kLines, kNoDefault),
    QLW_FIELD(H, BlockZXSpiral, kLines, kNoDefault),
    QLW_FIELD(H, BlockYZSpiral, kLines, kNoDefault),
};

using A = PostAxisMotionSection_t;
const FieldDef kAxisMotionFields[] = {
    QLW_FIELD(A, ClockwiseRotation, kText, Def(u"-")),
    QLW_FIELD(A, CClockwiseRotation, kText, Def(u"")),
    QLW_FIELD(A, Aaxis, kText, Def(u"A")),
    QLW_FIELD(A, Baxis, kText, Def(u"B")),
    QLW_FIELD(A, Caxis, kText, Def(u"C")),
    QLW_FIELD(A, ScaleFactor, kDouble12, Def(57.29577951308232)),
    QLW_FIELD(A, ShowTrailingZeros, kInt, Def(1)),
    QLW_FIELD(A, NumOfDecimalPlaces, kDecimals, Def(1)),
    QLW_FIELD(A, RestrictToPositiveAngles, kInt, Def(0)),
    QLW_FIELD(A, IgnoreRotationDirMacro, kInt, Def(1)),
    QLW_FIELD(A, LinearBlock, kLines, kNoDefault),
    QLW_FIELD(A, RapidBlock, kLines, kNoDefault),
};

using U = PostSetupSection_t;
const FieldDef kSetupFields[] = {
    QLW_FIELD(U, Setup0Block, kLines, kNoDefault),
    QLW_FIELD(U, Setup1Block, kLines, kNoDefault),
};

using S = PostSpindleSection_t;
const FieldDef kSpindleFields[] = {
    QLW_FIELD(S, BlockPrefix, kText, Def(u"")),
    QLW_FIELD(S, Code, kText, Def(u"S")),
    QLW_FIELD(S, BlockPostfix, kText, Def(u"")),
    QLW_FIELD(S, ClockwiseRotationCode, kText, Def(u"M03")),
    QLW_FIELD(S, CClockwiseRotationCode, kText, Def(u"M04")),
    QLW_FIELD(S, OffCode, kText, Def(u"M05")),
    QLW_FIELD(S, HighValue, kDouble, Def(10000.0)),
    QLW_FIELD(S, LowValue, kDouble, Def(100.0)),
    QLW_FIELD(S, ScaleFactor, kDouble, Def(1.0)),
    QLW_FIELD(S, NumOfDecimalPlaces, kDecimals, Def(2)),
    QLW_FIELD(S, Block, kBlockFormat, Def(u"S[SPINDLE_SPD][SPINDLE_ARC]")),
    QLW_FIELD(S, ShowSpindleTrailingZeros, kInt, Def(0)),
    QLW_FIELD(S, ConstantSurfaceSpeed, kText, Def(u"")),
    QLW_FIELD(S, ConstantRotationSpeed, kText, Def(u"")),
};

using F = PostFeedrateSection_t;
const FieldDef kFeedrateFields[] = {
    QLW_FIELD(F, BlockPrefix, kText, Def(u"")),
    QLW_FIELD(F, Code, kText, Def(u"F")),
    QLW_FIELD(F, BlockPostfix, kText, Def(u"")),
    QLW_FIELD(F, HighValue, kDouble, Def(10000.0)),
    QLW_FIELD(F, LowValue, kDouble, Def(100.0)),
    QLW_FIELD(F, ScaleFactor, kDouble, Def(1.0)),
    QLW_FIELD(F, NumOfDecimalPlaces, kDecimals, Def(2)),
    QLW_FIELD(F, Block, kBlockFormat, Def(u"F[FEEDRATE]")),
    QLW_FIELD(F, OutputPlace, kInt, Def(1)),
    QLW_FIELD(F, ShowTrailingZeros, kInt, Def(0)),
    QLW_FIELD(F, FeedScaleFactor, kDouble, Def(1.0)),
    QLW_FIELD(F, FeedShowTrailingZeros, kInt, Def(0)),
    QLW_FIELD(F, FeedNumOfDecimalPlaces, kDecimals, Def(2)),
    QLW_FIELD(F, ZScaleFactor, kDouble, Def(1.0)),
    QLW_FIELD(F, UnitsPerRevolution, kText, Def(u"")),
    QLW_FIELD(F, UnitsPerMinute, kText, Def(u"")),
    QLW_FIELD(F, DoInverseTimeFeedRates, kInt, Def(0)),
    QLW_FIELD(F, InverseTimeFeedRateOn, kText, Def(u"")),
    QLW_FIELD(F, InverseTimeFeedRateOff, kText, Def(u"")),
};

using X = PostMiscSection_t;
const FieldDef kMiscFields[] = {
    QLW_FIELD(X, CoolantOff, kText, Def(u"M09")),
    QLW_FIELD(X, CoolantOn, kText, Def(u"M51")),
    QLW_FIELD(X, CoolantMist, kText, Def(u"M07")),
    QLW_FIELD(X, CoolantFlood, kText, Def(u"M08")),
    QLW_FIELD(X, CoolantThru, kText, Def(u"M50")),
    QLW_FIELD(X, CoolantTap, kText, Def(u"M51")),
    QLW_FIELD(X, CompensationOff, kText, Def(u"G40")),
    QLW_FIELD(X, CompensationLeft, kText, Def(u"G41")),
    QLW_FIELD(X, CompensationRight, kText, Def(u"G42")),
    QLW_FIELD(X, CompensationLength, kText, Def(u"G43")),
    QLW_FIELD(X, WorkOffset, kText, Def(u"G")),
};

using T = PostToolChangeSection_t;
const FieldDef kToolChangeFields[] = {
    QLW_FIELD(T, AdjustRegister, kChar, Def(u"H")),
    QLW_FIELD(T, FirstMacro, kLines, kNoDefault),
    QLW_FIELD(T, Macro, kLines, kNoDefault),
    QLW_FIELD(T, CutComLeft, kLines, kNoDefault),
    QLW_FIELD(T, CutComRight, kLines, kNoDefault),
    QLW_FIELD(T, CutComOff, kLines, kNoDefault),
    QLW_FIELD(T, Use2DigitFormat, kInt, Def(0)),
    QLW_FIELD(T, OutputToolListAsComments, kInt, Def(0)),
};

using Y = PostCyclesSection_t;
const FieldDef kCyclesFields[] = {
    // The cycle codes.
    QLW_FIELD(Y, DrillDwell, kText, kNoDefault),
    QLW_FIELD(Y, DrillNoDwell, kText, kNoDefault),
    QLW_FIELD(Y, Deep, kText, kNoDefault),
    QLW_FIELD(Y, BreakChip, kText, kNoDefault),
    QLW_FIELD(Y, CounterSink, kText, kNoDefault),
    QLW_FIELD(Y, TapClockwise, kText, kNoDefault),
    QLW_FIELD(Y, TapCClockwise, kText, kNoDefault),
    QLW_FIELD(Y, PeckTapClockwise, kText, kNoDefault),
    QLW_FIELD(Y, PeckTapCClockwise, kText, kNoDefault),
    QLW_FIELD(Y, BoreDragDwell, kText, kNoDefault),
    QLW_FIELD(Y, BoreDragNoDwell, kText, kNoDefault),
    QLW_FIELD(Y, BoreNoDragDwellOrient, kText, kNoDefault),
    QLW_FIELD(Y, BoreNoDragDwellNoOrient, kText, kNoDefault),
    QLW_FIELD(Y, BoreNoDragNoDwellOrient, kText, kNoDefault),
    QLW_FIELD(Y, BoreNoDragNoDwellNoOrient, kText, kNoDefault),
    QLW_FIELD(Y, BoreManualDwell, kText, kNoDefault),
    QLW_FIELD(Y, BoreManualNoDwell, kText, kNoDefault),
    QLW_FIELD(Y, BoreReverseDwell, kText, kNoDefault),
    QLW_FIELD(Y, BoreReverseNoDwell, kText, kNoDefault),
    QLW_FIELD(Y, CycleOff, kText, kNoDefault),
    QLW_FIELD(Y, RigidTapClockwise, kText, kNoDefault),
    QLW_FIELD(Y, RigidTapCClockwise, kText, kNoDefault),
    QLW_FIELD(Y, UDDrill01, kText, kNoDefault),
    QLW_FIELD(Y, UDDrill02, kText, kNoDefault),
    QLW_FIELD(Y, UDDrill03, kText, kNoDefault),
    QLW_FIELD(Y, UDDrill04, kText, kNoDefault),
    QLW_FIELD(Y, UDTap01, kText, kNoDefault),
    QLW_FIELD(Y, UDTap02, kText, kNoDefault),
    QLW_FIELD(Y, UDTap03, kText, kNoDefault),
    QLW_FIELD(Y, UDTap04, kText, kNoDefault),
    QLW_FIELD(Y, UDBore01, kText, kNoDefault),
    QLW_FIELD(Y, UDBore02, kText, kNoDefault),
    QLW_FIELD(Y, UDRBore01, kText, kNoDefault),
    QLW_FIELD(Y, UDRBore02, kText, kNoDefault),
    QLW_FIELD(Y, TurnCycleThreadAutomatic, kText, kNoDefault),
    QLW_FIELD(Y, TurnCycleThreadBoxCycle, kText, kNoDefault),
    QLW_FIELD(Y, TurnCycleThreadSingleBlock, kText, kNoDefault),
    QLW_FIELD(Y, MachineControlCycle1, kText, kNoDefault),
    QLW_FIELD(Y, MachineControlCycle2, kText, kNoDefault),
    QLW_FIELD(Y, MachineControlCycle3, kText, kNoDefault),
    QLW_FIELD(Y, MachineControlCycle4, kText, kNoDefault),
    // Factors and the optimisation switch.
    QLW_FIELD(Y, ScaleFactor, kDouble, Def(1.0)),
    QLW_FIELD(Y, ScaleFactorThreadFirstDepth, kDouble, Def(10000.0)),
    QLW_FIELD(Y, Optimize, kInt, Def(0)),
    // Registers.
    QLW_FIELD(Y, FeedrateRegister, kChar, Def(u"F")),
    QLW_FIELD(Y, IncRegister, kChar, Def(u"Q")),
    QLW_FIELD(Y, DwellRegister, kChar, Def(u"P")),
    QLW_FIELD(Y, ClearRegister, kChar, Def(u"R")),
    QLW_FIELD(Y, OrientRegister, kChar, Def(u"Q")),
    // The cycle macros.
    QLW_FIELD(Y, DrillDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, DrillNoDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, DeepCode, kLines, kNoDefault),
    QLW_FIELD(Y, BreakChipCode, kLines, kNoDefault),
    QLW_FIELD(Y, TapCWCode, kLines, kNoDefault),
    QLW_FIELD(Y, CounterSinkCode, kLines, kNoDefault),
    QLW_FIELD(Y, TapCCWode, kLines, kNoDefault),
    QLW_FIELD(Y, PeckTapCWCode, kLines, kNoDefault),
    QLW_FIELD(Y, PeckTapCCWCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreDragDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreDragNoDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreNoDragDOCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreNoDragDNOCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreNoDragNDOCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreNoDragNDNOCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreManualDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreManualNoDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreReverseDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, BoreReverseNoDwellCode, kLines, kNoDefault),
    QLW_FIELD(Y, RigidTapClockwiseCode, kLines, kNoDefault),
    QLW_FIELD(Y, RigidTapCClockwiseCode, kLines, kNoDefault),
    QLW_FIELD(Y, UDDrill01Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDDrill02Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDDrill03Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDDrill04Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDTap01Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDTap02Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDTap03Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDTap04Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDBore01Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDBore02Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDRBore01Code, kLines, kNoDefault),
    QLW_FIELD(Y, UDRBore02Code, kLines, kNoDefault),
    QLW_FIELD(Y, TurnCycleThreadAutomaticCode, kLines, kNoDefault),
    QLW_FIELD(Y, TurnCycleThreadBoxCycleCode, kLines, kNoDefault),
    QLW_FIELD(Y, TurnCycleThreadSingleBlockCode, kLines, kNoDefault),
    QLW_FIELD(Y, MachControlCycle1Code, kLines, kNoDefault),
    QLW_FIELD(Y, MachControlCycle2Code, kLines, kNoDefault),
    QLW_FIELD(Y, MachControlCycle3Code, kLines, kNoDefault),
    QLW_FIELD(Y, MachControlCycle4Code, kLines, kNoDefault),
    QLW_FIELD(Y, CycleOffCode, kLines, kNoDefault),
    // Optimised output.
    QLW_FIELD(Y, OptCycleCoordBlk, kText, Def(u"")),
    QLW_FIELD(Y, NumOfDecimalPlacesForDwell, kDecimals, Def(0)),
    QLW_FIELD(Y, NumOfDecimalPlacesForThreadFirstDepth, kDecimals, Def(0)),
};

using E = PostExtrusionSection_t;
const FieldDef kExtrusionFields[] = {
    QLW_FIELD(E, Code, kText, Def(u"E")),
    QLW_FIELD(E, Block, kBlockFormat, Def(u"E[EXTRUSION]")),
    QLW_FIELD(E, NumOfDecimalPlaces, kDecimals, Def(2)),
};

using P = PostTemperatureSection_t;
const FieldDef kTemperatureFields[] = {
    QLW_FIELD(P, ExtruderSetCode, kText, Def(u"M104")),
    QLW_FIELD(P, ExtruderWaitToBeReachedCode, kText, Def(u"M109")),
    QLW_FIELD(P, BedSetCode, kText, Def(u"M190")),
    QLW_FIELD(P, BedWaitToBeReachedCode, kText, Def(u"")),
    QLW_FIELD(P, SetBlock, kBlockFormat, Def(u"")),
    QLW_FIELD(P, WaitBlock, kBlockFormat, Def(u"")),
    QLW_FIELD(P, NumOfDecimalPlaces, kDecimals, Def(2)),
};

#undef QLW_FIELD

// The sections whose only content is one list, and INFORMATION, whose only
// setting is the version: their field lives at offset 0 of its own member.
const FieldDef kInformationFields[] = {{"Version", kVersion, 0, kNoDefault}};
const FieldDef kProgramCodeFields[] = {{"ProgramCode", kLines, 0, kNoDefault}};
const FieldDef kCutMotionCodeFields[] = {{"CutMotionCode", kLines, 0, kNoDefault}};

// How a macro block's end line is recognised.
enum EndRule : int {
  kEndBeginsWith,  // the line begins with the end marker
  kEndEquals,      // the line is the end marker
};

struct SectionDef {
  const char* prefix;
  const char16_t* title;
  size_t member;  // offset of the section's member in PostDefinition_t
  const FieldDef* fields;
  size_t count;
  bool needsEquals;  // a line without "=" is skipped
  EndRule endRule;
};

template <size_t N>
constexpr size_t Count(const FieldDef (&)[N]) {
  return N;
}

using D = PostDefinition_t;
// The writer's order; the two printing sections come last and are written
// only for a record that read them.
const SectionDef kSections[] = {
    {"INFORMATION", u"INFORMATION SECTION", offsetof(D, Version), kInformationFields,
     Count(kInformationFields), true, kEndBeginsWith},
    {"GENERAL", u"GENERAL DEFINITION SECTION", offsetof(D, General), kGeneralFields, Count(kGeneralFields),
     true, kEndBeginsWith},
    {"MOTION", u"MOTION DEFINITION SECTION", offsetof(D, Motion), kMotionFields, Count(kMotionFields), false,
     kEndBeginsWith},
    {"CIRCLE", u"CIRCLE DEFINITION SECTION", offsetof(D, Circle), kCircleFields, Count(kCircleFields), false,
     kEndEquals},
    {"HELIXSPIRAL", u"HELIXSPIRAL DEFINITION SECTION", offsetof(D, HelixSpiral), kHelixSpiralFields,
     Count(kHelixSpiralFields), false, kEndEquals},
    {"GENERALMOTION", u"4AXIS MOTION DEFINITION SECTION", offsetof(D, AxisMotion), kAxisMotionFields,
     Count(kAxisMotionFields), false, kEndBeginsWith},
    {"SETUP", u"SETUP MOTION DEFINITION SECTION", offsetof(D, Setup), kSetupFields, Count(kSetupFields), false,
     kEndBeginsWith},
    {"SPINDLE", u"SPINDLE DEFINITION SECTION", offsetof(D, Spindle), kSpindleFields, Count(kSpindleFields),
     true, kEndBeginsWith},
    {"FEEDRATE", u"FEEDRATE DEFINITION SECTION", offsetof(D, Feedrate), kFeedrateFields,
     Count(kFeedrateFields), true, kEndBeginsWith},
    {"MISCELLANEOUS", u"MISCELLANEOUS DEFINITION SECTION", offsetof(D, Misc), kMiscFields, Count(kMiscFields),
     true, kEndBeginsWith},
    {"STARTUP", u"STARTUP DEFINITION SECTION", offsetof(D, StartupProgramCode), kProgramCodeFields,
     Count(kProgramCodeFields), false, kEndBeginsWith},
    {"TOOLCHANGE", u"TOOLCHANGE DEFINITION SECTION", offsetof(D, ToolChange), kToolChangeFields,
     Count(kToolChangeFields), false, kEndBeginsWith},
    {"CYCLES", u"CYCLES DEFINITION SECTION", offsetof(D, Cycles), kCyclesFields, Count(kCyclesFields), false,
     kEndEquals},
    {"END", u"END DEFINITION SECTION", offsetof(D, EndProgramCode), kProgramCodeFields,
     Count(kProgramCodeFields), false, kEndBeginsWith},
    {"CUTMOTIONSTARTUP", u"CUT MOTION STARTUP DEFINITION SECTION", offsetof(D, CutMotionStartupCode),
     kCutMotionCodeFields, Count(kCutMotionCodeFields), false, kEndBeginsWith},
    {"CUTMOTIONEND", u"CUT MOTION END DEFINITION SECTION", offsetof(D, CutMotionEndCode), kCutMotionCodeFields,
     Count(kCutMotionCodeFields), false, kEndBeginsWith},
    {"3PEXTRUSION", u"3PEXTRUSION DEFINITION SECTION", offsetof(D, Extrusion), kExtrusionFields,
     Count(kExtrusionFields), true, kEndBeginsWith},
    {"3PTEMPERATURE", u"3PTEMPERATURE DEFINITION SECTION", offsetof(D, Temperature), kTemperatureFields,
     Count(kTemperatureFields), true, kEndBeginsWith},
};

enum SectionIndex : int {
  kSecInformation,
  kSecGeneral,
  kSecMotion,
  kSecCircle,
  kSecHelixSpiral,
  kSecAxisMotion,
  kSecSetup,
  kSecSpindle,
  kSecFeedrate,
  kSecMisc,
  kSecStartup,
  kSecToolChange,
  kSecCycles,
  kSecEnd,
  kSecCutMotionStartup,
  kSecCutMotionEnd,
  kSecExtrusion,
  kSecTemperature,
  kSecCount,
};
static_assert(sizeof(kSections) / sizeof(kSections[0]) == kSecCount);
constexpr int kWrittenSections = kSecExtrusion;  // the sixteen sections of every file

template <typename Field>
Field* FieldAt(void* base, const FieldDef& f) {
  return reinterpret_cast<Field*>(static_cast<char*>(base) + f.offset);
}
template <typename Field>
const Field* FieldAt(const void* base, const FieldDef& f) {
  return reinterpret_cast<const Field*>(static_cast<const char*>(base) + f.offset);
}

void* SectionBase(PostDefinition_t* def, int section) {
  return reinterpret_cast<char*>(def) + kSections[section].member;
}

// Applies fn to the address of every line list of the record (all 64).
template <typename Fn>
void ForEachList(PostDefinition_t* def, Fn fn) {
  for (int s = 0; s < kSecCount; ++s) {
    const SectionDef& sec = kSections[s];
    void* base = SectionBase(def, s);
    // STARTUP and END share the ProgramCode table but are distinct lists.
    for (size_t i = 0; i < sec.count; ++i) {
      if (sec.fields[i].kind == kLines) fn(FieldAt<PostLineList*>(base, sec.fields[i]));
    }
  }
}

// ---- Line lists ----------------------------------------------------------------

void FreeLines(PostLineList* list) {
  if (list == nullptr) return;
  const int n = ArrayPtrCount(list);
  for (int i = 0; i < n; ++i) std::free(ArrayPtrAt(list, i));
}

// A zero-filled copy of `length` characters of text, allocated at exactly its
// length plus the terminator.
char16_t* CopyLine(const char16_t* text, size_t length) {
  auto* line = static_cast<char16_t*>(std::calloc(length + 1, sizeof(char16_t)));
  if (line == nullptr) return nullptr;
  std::memcpy(line, text, length * sizeof(char16_t));
  return line;
}

// Appends a copy of text to the list; on failure nothing is appended.
ErrorKind AppendLine(PostLineList* list, const char16_t* text, size_t length) {
  char16_t* line = CopyLine(text, length);
  if (line == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = ArrayPtrAdd(line, list);
  if (rc != 0) {
    std::free(line);
    return ErrorFail(rc, kSrc);
  }
  return 0;
}

// Stores text in a text field: at most POST_TEXT_MAX characters, the rest of
// the field zero-filled.
void StoreText(char16_t* field, const char16_t* text, size_t length) {
  if (length > POST_TEXT_MAX) length = POST_TEXT_MAX;
  std::memcpy(field, text, length * sizeof(char16_t));
  std::memset(field + length, 0, (POST_TEXT_SIZE - length) * sizeof(char16_t));
}

// The field of a key in a section's table, or null.
const FieldDef* FindField(const FieldDef* fields, size_t count, const char* key) {
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, key) == 0) return &fields[i];
  }
  return nullptr;
}

void SetText(char16_t* field, const char16_t* text) { StoreText(field, text, UStrLength(text)); }

void SetChar(char16_t* field, char16_t c) {
  field[0] = c;
  field[1] = 0;
}

void SetInitial(const FieldDef& f, void* base) {
  const char16_t* text = f.initial.text != nullptr ? f.initial.text : u"";
  switch (f.kind) {
    case kText:
    case kBlockFormat: SetText(FieldAt<char16_t>(base, f), text); break;
    case kChar: SetChar(FieldAt<char16_t>(base, f), text[0]); break;
    case kInt:
    case kDecimals: *FieldAt<int32_t>(base, f) = static_cast<int32_t>(f.initial.number); break;
    case kDouble:
    case kDouble12:
    case kVersion: *FieldAt<double>(base, f) = f.initial.number; break;
    case kLines: break;
  }
}

}  // namespace

// ---- Record --------------------------------------------------------------------

ErrorKind QlwCreateDefinition(PostDefinition_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* def = static_cast<PostDefinition_t*>(std::calloc(1, sizeof(PostDefinition_t)));
  if (def == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = 0;
  ForEachList(def, [&rc](PostLineList** list) {
    if (rc == 0) rc = ArrayPtrCreate(kListCapacity, kListGrowStep, list);
  });
  if (rc != 0) {
    ErrorFail(rc, kSrc);
    QlwDestroyDefinition(&def);
    return rc;
  }
  *out = def;
  return 0;
}

ErrorKind QlwDestroyDefinition(PostDefinition_t** handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  ForEachList(*handle, [](PostLineList** list) {
    FreeLines(*list);
    ArrayPtrFree(*list);
    *list = nullptr;
  });
  std::free(*handle);
  *handle = nullptr;
  return 0;
}

ErrorKind QlwFreeBlockLists(PostDefinition_t* def) {
  if (def == nullptr) return 0;
  ForEachList(def, [](PostLineList** list) {
    if (*list == nullptr) return;
    FreeLines(*list);
    ArrayPtrClear(*list);
  });
  return 0;
}

ErrorKind QlwClearDefinition(PostDefinition_t* def) {
  if (def == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  QlwFreeBlockLists(def);
  PostLineList* lists[POST_LINE_LISTS] = {};
  int n = 0;
  ForEachList(def, [&](PostLineList** list) {
    if (n < POST_LINE_LISTS) lists[n++] = *list;
  });
  std::memset(static_cast<void*>(def), 0, sizeof *def);
  n = 0;
  ForEachList(def, [&](PostLineList** list) {
    if (n < POST_LINE_LISTS) *list = lists[n++];
  });
  return 0;
}

void QlwSetDefaults(PostDefinition_t* def) {
  if (def == nullptr) return;
  for (int section = 0; section < kSecCount; ++section) {
    const SectionDef& sec = kSections[section];
    void* base = SectionBase(def, section);
    for (size_t i = 0; i < sec.count; ++i) {
      const FieldDef& f = sec.fields[i];
      if (f.initial.set) SetInitial(f, base);
    }
  }
  for (const QlwCycleRow_t& row : kQlwCycles) {
    if (const FieldDef* f = FindField(kCyclesFields, Count(kCyclesFields), row.codeKey)) {
      SetText(FieldAt<char16_t>(&def->Cycles, *f), row.defaultCode);
    }
  }
  // Members of the record that are no settings of the file.
  def->Circle.ArcPlane = 0;
  def->PrintingSectionsRead = 0;
}

namespace {

// Rebuilds one list at capacity equal to its line count. The old list stays
// in place until every line is copied.
ErrorKind RepackList(PostLineList** slot) {
  PostLineList* old = *slot;
  const int n = ArrayPtrCount(old);
  if (old == nullptr || n == 0) return 0;
  PostLineList* fresh = nullptr;
  ErrorKind rc = ArrayPtrCreate(n, kListGrowStep, &fresh);
  if (rc != 0) return ErrorFail(rc, kSrc);
  for (int i = 0; i < n && rc == 0; ++i) {
    const auto* line = static_cast<const char16_t*>(ArrayPtrAt(old, i));
    rc = AppendLine(fresh, line, UStrLength(line));
  }
  if (rc != 0) {
    FreeLines(fresh);
    ArrayPtrFree(fresh);
    return ErrorFail(rc, kSrc);
  }
  FreeLines(old);
  ArrayPtrFree(old);
  *slot = fresh;
  return 0;
}

}  // namespace

ErrorKind QlwRepackBlockLists(PostDefinition_t* def) {
  if (def == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  PostLineList** lists[] = {&def->EndProgramCode,       &def->ToolChange.Macro,
                            &def->ToolChange.FirstMacro, &def->StartupProgramCode,
                            &def->CutMotionStartupCode, &def->CutMotionEndCode};
  for (PostLineList** slot : lists) {
    const ErrorKind rc = RepackList(slot);
    if (rc != 0) return ErrorFail(rc, kSrc);
  }
  return 0;
}

// ---- Settings catalogue --------------------------------------------------------

int32_t QlwSettingCount() {
  int32_t n = 0;
  for (const SectionDef& sec : kSections) n += static_cast<int32_t>(sec.count);
  return n;
}

int32_t QlwSettingIndex(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) return -1;
  int32_t n = 0;
  for (const SectionDef& sec : kSections) {
    for (size_t i = 0; i < sec.count; ++i, ++n) {
      if (std::strcmp(sec.prefix, section) == 0 && std::strcmp(sec.fields[i].key, key) == 0) return n;
    }
  }
  return -1;
}

ErrorKind QlwSettingAt(PostDefinition_t* def, int32_t index, QlwSetting_t* out) {
  if (def == nullptr || out == nullptr || index < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int s = 0; s < kSecCount; ++s) {
    const SectionDef& sec = kSections[s];
    if (static_cast<size_t>(index) >= sec.count) {
      index -= static_cast<int32_t>(sec.count);
      continue;
    }
    const FieldDef& f = sec.fields[index];
    out->section = sec.prefix;
    out->key = f.key;
    out->field = FieldAt<char>(SectionBase(def, s), f);
    switch (f.kind) {
      case kText: out->kind = QLW_SETTING_TEXT; break;
      case kBlockFormat: out->kind = QLW_SETTING_BLOCK_FORMAT; break;
      case kChar: out->kind = QLW_SETTING_CHAR; break;
      case kInt:
      case kDecimals: out->kind = QLW_SETTING_INT; break;
      case kDouble:
      case kDouble12:
      case kVersion: out->kind = QLW_SETTING_DOUBLE; break;
      case kLines: out->kind = QLW_SETTING_LINES; break;
    }
    return 0;
  }
  return ErrorFail(ERR_BAD_ARG, kSrc);
}

// ---- Writer --------------------------------------------------------------------

void QlwStreamInit(QlwStream_t* stream, QlwWriteSink_t sink) {
  if (stream == nullptr) return;
  stream->sink = sink;
  stream->failure = 0;
  stream->used = 0;
}

ErrorKind QlwStreamFlush(QlwStream_t* stream) {
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stream->failure == 0 && stream->used > 0) {
    if (stream->sink.write == nullptr || stream->sink.write(stream->sink.context, stream->buffer, stream->used) != 0) {
      stream->failure = ERR_WRITE;
      ErrorFail(ERR_WRITE, kSrc);
    }
  }
  stream->used = 0;
  return stream->failure;
}

namespace {

inline void PutByte(QlwStream_t* st, char byte) {
  if (st->used == sizeof(st->buffer)) QlwStreamFlush(st);
  if (st->failure != 0) return;
  st->buffer[st->used++] = byte;
}

// A line feed goes out as CR LF, as the file form asks.
inline void PutUnit(QlwStream_t* st, char16_t unit) {
  if (unit > 0xFF) {
    if (st->failure == 0) {
      st->failure = ERR_BAD_ARG;
      ErrorFail(ERR_BAD_ARG, kSrc);
    }
    return;
  }
  if (unit == u'\n') PutByte(st, '\r');
  PutByte(st, static_cast<char>(static_cast<unsigned char>(unit)));
}

void PutAscii(QlwStream_t* st, const char* text) {
  for (; *text != 0; ++text) PutUnit(st, static_cast<unsigned char>(*text));
}

// Writes at most `capacity` units of a text, so that a field without its
// terminator can never be read past its end.
void PutWide(QlwStream_t* st, const char16_t* text, size_t capacity) {
  for (size_t i = 0; i < capacity && text[i] != 0; ++i) PutUnit(st, text[i]);
}

void PutInt(QlwStream_t* st, int32_t value) {
  char buffer[16];
  const auto r = std::to_chars(buffer, buffer + sizeof(buffer), value);
  PutAscii(st, std::string(buffer, r.ptr).c_str());
}

// Fixed notation with the given decimals, as "%.Nf" in the C locale.
void PutDouble(QlwStream_t* st, double value, int decimals) {
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof(buffer) - 1, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) {
    if (st->failure == 0) {
      st->failure = ERR_WRITE;
      ErrorFail(ERR_WRITE, kSrc);
    }
    return;
  }
  *r.ptr = 0;
  PutAscii(st, buffer);
}

void WriteField(QlwStream_t* st, const char* prefix, const FieldDef& f, const void* base) {
  if (f.kind == kLines) {
    QlwWriteBlock(st, prefix, f.key, *FieldAt<PostLineList*>(base, f));
    return;
  }
  PutAscii(st, prefix);
  PutAscii(st, "_");
  PutAscii(st, f.key);
  PutAscii(st, " = ");
  switch (f.kind) {
    case kText:
    case kBlockFormat: PutWide(st, FieldAt<char16_t>(base, f), POST_TEXT_SIZE); break;
    case kChar: PutWide(st, FieldAt<char16_t>(base, f), POST_CHAR_SIZE); break;
    case kInt:
    case kDecimals: PutInt(st, *FieldAt<int32_t>(base, f)); break;
    case kDouble: PutDouble(st, *FieldAt<double>(base, f), 6); break;
    case kDouble12: PutDouble(st, *FieldAt<double>(base, f), 12); break;
    case kVersion: PutDouble(st, *FieldAt<double>(base, f), 3); break;
    case kLines: break;
  }
  PutAscii(st, "\n");
}

void WriteSection(int section, const void* base, QlwStream_t* st) {
  if (st == nullptr || base == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return;
  }
  const SectionDef& sec = kSections[section];
  QlwWriteBanner(sec.title, u'-', st);
  for (size_t i = 0; i < sec.count; ++i) WriteField(st, sec.prefix, sec.fields[i], base);
}

}  // namespace

void QlwWriteBanner(const char16_t* title, char16_t fill, QlwStream_t* stream) {
  if (stream == nullptr || title == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return;
  }
  for (int line = 0; line < 3; ++line) {
    PutAscii(stream, "//");
    if (line == 1) {
      PutAscii(stream, " ");
      PutWide(stream, title, POST_TEXT_SIZE);
    } else {
      for (int i = 0; i < 254; ++i) PutUnit(stream, fill);
    }
    PutAscii(stream, "\n");
  }
}

void QlwWriteBlock(QlwStream_t* stream, const char* prefix, const char* key, PostLineList* list) {
  if (stream == nullptr || prefix == nullptr || key == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return;
  }
  PutAscii(stream, prefix);
  PutAscii(stream, "_");
  PutAscii(stream, key);
  PutAscii(stream, "Start\n");
  const int n = ArrayPtrCount(list);
  for (int i = 0; i < n; ++i) {
    const auto* line = static_cast<const char16_t*>(ArrayPtrAt(list, i));
    if (line == nullptr) continue;
    // A line read from a file holds no line end; a block the editor stored
    // whole holds its lines each followed by CR LF. Its last line end is the
    // one written below, and every inner CR LF is one line end of the file,
    // so that the block reads back as the lines it was made of.
    size_t length = UStrLength(line);
    if (length > 0 && line[length - 1] == u'\n') --length;
    if (length > 0 && line[length - 1] == u'\r') --length;
    for (size_t k = 0; k < length; ++k) {
      if (line[k] == u'\r' && k + 1 < length && line[k + 1] == u'\n') continue;
      PutUnit(stream, line[k]);
    }
    PutAscii(stream, "\n");
  }
  PutAscii(stream, prefix);
  PutAscii(stream, "_");
  PutAscii(stream, key);
  PutAscii(stream, "End\n");
}

void QlwWriteInformationSection(double version, QlwStream_t* stream) { WriteSection(kSecInformation, &version, stream); }
void QlwWriteGeneralSection(const PostGeneralSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecGeneral, section, stream);
}
void QlwWriteMotionSection(PostMotionSection_t* section, QlwStream_t* stream) { WriteSection(kSecMotion, section, stream); }
void QlwWriteCircleSection(PostCircleSection_t* section, QlwStream_t* stream) { WriteSection(kSecCircle, section, stream); }
void QlwWriteHelixSpiralSection(PostHelixSpiralSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecHelixSpiral, section, stream);
}
void QlwWriteAxisMotionSection(PostAxisMotionSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecAxisMotion, section, stream);
}
void QlwWriteSetupSection(PostSetupSection_t* section, QlwStream_t* stream) { WriteSection(kSecSetup, section, stream); }
void QlwWriteSpindleSection(const PostSpindleSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecSpindle, section, stream);
}
void QlwWriteFeedrateSection(const PostFeedrateSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecFeedrate, section, stream);
}
void QlwWriteMiscSection(const PostMiscSection_t* section, QlwStream_t* stream) { WriteSection(kSecMisc, section, stream); }
void QlwWriteStartupSection(PostLineList* list, QlwStream_t* stream) { WriteSection(kSecStartup, &list, stream); }
void QlwWriteToolChangeSection(PostToolChangeSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecToolChange, section, stream);
}
void QlwWriteCyclesSection(PostCyclesSection_t* section, QlwStream_t* stream) { WriteSection(kSecCycles, section, stream); }
void QlwWriteEndSection(PostLineList* list, QlwStream_t* stream) { WriteSection(kSecEnd, &list, stream); }
void QlwWriteCutMotionStartupSection(PostLineList* list, QlwStream_t* stream) {
  WriteSection(kSecCutMotionStartup, &list, stream);
}
void QlwWriteCutMotionEndSection(PostLineList* list, QlwStream_t* stream) {
  WriteSection(kSecCutMotionEnd, &list, stream);
}
void QlwWriteExtrusionSection(const PostExtrusionSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecExtrusion, section, stream);
}
void QlwWriteTemperatureSection(const PostTemperatureSection_t* section, QlwStream_t* stream) {
  WriteSection(kSecTemperature, section, stream);
}

int QlwWriteDefinitionToStream(PostDefinition_t* def, QlwStream_t* stream) {
  if (def == nullptr || stream == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  if (def->Version == 0.0) return -1;
  PutWide(stream, QLW_HEADER_LINE, POST_TEXT_SIZE);
  PutAscii(stream, "\n");
  QlwWriteBanner(u"Created by Post-Processor Generator", u'*', stream);
  PutAscii(stream, "\n\n");
  const int last = def->PrintingSectionsRead != 0 ? kSecCount : kWrittenSections;
  for (int s = 0; s < last; ++s) {
    WriteSection(s, SectionBase(def, s), stream);
    PutAscii(stream, "\n\n");
  }
  if (QlwStreamFlush(stream) != 0) {
    ErrorFail(stream->failure, kSrc);
    return 0;
  }
  return 1;
}

namespace {

int FdSinkWrite(void* context, const char* bytes, size_t count) {
  const int fd = *static_cast<const int*>(context);
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

// Creates a new file beside target that no one else has open; its name is
// made unique from the process id and the clock.
int CreateTempBeside(const std::string& target, std::string* tempName) {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                            (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                            (static_cast<unsigned long long>(getpid()) << 40);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    *tempName = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(seed >> 40);
    const int fd = ::open(tempName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Makes the rename itself durable; failing here loses nothing already saved.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

int QlwWriteDefinition(const char16_t* path, PostDefinition_t* def) {
  if (path == nullptr || path[0] == 0 || def == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  if (def->Version == 0.0) return -1;

  std::string target = UStrToSystemPath(path);
  // Saving through a symbolic link replaces the file it names, not the link.
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    ErrorFail(ERR_WRITE, kSrc);
    return 0;
  }
  // The rename below needs only the folder's permission: a file its owner
  // protected against writing must still refuse the save.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    ErrorFail(ERR_WRITE, kSrc);
    return 0;
  }

  std::string temp;
  int fd = CreateTempBeside(target, &temp);
  if (fd < 0) {
    ErrorFail(ERR_WRITE, kSrc);
    return 0;
  }
  // The saved file keeps the permissions of the one it replaces.
  bool ok = !exists || ::fchmod(fd, info.st_mode & 07777) == 0;

  if (ok) {
    auto* stream = static_cast<QlwStream_t*>(std::malloc(sizeof(QlwStream_t)));
    if (stream == nullptr) {
      ErrorFail(ERR_NO_MEMORY, kSrc);
      ok = false;
    } else {
      QlwStreamInit(stream, QlwWriteSink_t{FdSinkWrite, &fd});
      ok = QlwWriteDefinitionToStream(def, stream) == 1;
      std::free(stream);
    }
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    ErrorFail(ERR_WRITE, kSrc);
    return 0;
  }
  SyncFolderOf(target);
  return 1;
}

// ---- Reader --------------------------------------------------------------------

// The open definition file: a byte buffer over the stream, and the line
// buffers the reader works in (no allocation per line).
struct QlwLineReader_t {
  FILE* file;
  size_t pos;
  size_t end;
  bool atEof;
  bool crOnly;  // the file ends its lines with a CR alone
  unsigned char bytes[65536];
  char16_t line[kSettingLineMax + 2];
  char16_t piece[kBlockPieceMax + 2];
};

namespace {

bool Refill(QlwLineReader_t* in) {
  if (in->atEof) return false;
  const size_t left = in->end - in->pos;
  std::memmove(in->bytes, in->bytes + in->pos, left);
  in->pos = 0;
  in->end = left;
  const size_t got = std::fread(in->bytes + left, 1, sizeof(in->bytes) - left, in->file);
  in->end += got;
  if (got == 0) in->atEof = true;
  return got > 0;
}

// The byte `ahead` places from the read position, or -1 at end of file.
inline int Peek(QlwLineReader_t* in, size_t ahead) {
  while (in->pos + ahead >= in->end) {
    if (!Refill(in)) return -1;
  }
  return in->bytes[in->pos + ahead];
}

// Reads the next piece of a line into out: at most `max` characters of its
// text, terminated; CR LF or LF ends the line and is not part of the text,
// and so does a CR alone in a file whose first line ends that way (as older
// editors wrote them; elsewhere a CR is part of a line's text).
// *ended tells whether the line end was consumed; a piece that fills `max`
// right before the line end takes the line end too, so a line of exactly
// `max` characters is one piece and not followed by an empty one. Returns
// false when the file holds no further line.
bool ReadPiece(QlwLineReader_t* in, char16_t* out, size_t max, size_t* length, bool* ended) {
  size_t n = 0;
  bool any = false;
  *ended = false;
  for (;;) {
    const int c = Peek(in, 0);
    if (c < 0) break;
    any = true;
    if (c == '\n') {
      ++in->pos;
      *ended = true;
      break;
    }
    if (c == '\r' && (in->crOnly || Peek(in, 1) == '\n')) {
      in->pos += Peek(in, 1) == '\n' ? 2 : 1;
      *ended = true;
      break;
    }
    if (n == max) break;
    out[n++] = static_cast<char16_t>(c);
    ++in->pos;
  }
  out[n] = 0;
  *length = n;
  return any;
}

void SkipRestOfLine(QlwLineReader_t* in) {
  for (int c = Peek(in, 0); c >= 0; c = Peek(in, 0)) {
    ++in->pos;
    if (c == '\n') return;
    if (c == '\r' && in->crOnly) {
      if (Peek(in, 0) == '\n') ++in->pos;
      return;
    }
  }
}

QlwLineReader_t* OpenReader(const char16_t* path) {
  FILE* file = UStrOpenFile(path, u"rb");
  if (file == nullptr) return nullptr;
  auto* in = static_cast<QlwLineReader_t*>(std::malloc(sizeof(QlwLineReader_t)));
  if (in == nullptr) {
    std::fclose(file);
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  in->file = file;
  in->pos = 0;
  in->end = 0;
  in->atEof = false;
  in->crOnly = false;
  // The first line end tells how the file ends its lines; the header line
  // is short, so it lies within the first buffer.
  Refill(in);
  for (size_t i = 0; i < in->end; ++i) {
    if (in->bytes[i] == '\n') break;
    if (in->bytes[i] == '\r') {
      in->crOnly = i + 1 < in->end ? in->bytes[i + 1] != '\n' : in->atEof || std::feof(file) != 0;
      break;
    }
  }
  return in;
}

void CloseReader(QlwLineReader_t* in) {
  std::fclose(in->file);
  std::free(in);
}

bool IsSeparator(char16_t u) { return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r'; }

// Compares the characters [text, text + n) with an ASCII key.
bool RangeEquals(const char16_t* text, size_t n, const char* key) {
  size_t i = 0;
  for (; i < n; ++i) {
    if (key[i] == 0 || text[i] != static_cast<unsigned char>(key[i])) return false;
  }
  return key[i] == 0;
}

// True when text begins with the ASCII marker.
bool BeginsWith(const char16_t* text, const char* marker) {
  for (; *marker != 0; ++marker, ++text) {
    if (*text != static_cast<unsigned char>(*marker)) return false;
  }
  return true;
}

bool Equals(const char16_t* text, const char* marker) { return RangeEquals(text, UStrLength(text), marker); }

// One setting line split into its key (the first word before "=") and value.
struct SettingLine {
  const char16_t* key;
  size_t keyLength;
  const char16_t* value;  // the value part after "=", not yet trimmed; empty without "="
};

// Splits `rest` (the line after "PREFIX_"). Returns false for a line the
// section skips: one without "=" where the section needs it.
bool SplitSetting(const char16_t* rest, bool needsEquals, SettingLine* out) {
  const char16_t* eq = UStrFindChar(rest, u'=');
  if (eq == nullptr && needsEquals) return false;
  const char16_t* keyEnd = eq != nullptr ? eq : rest + UStrLength(rest);
  const char16_t* k = rest;
  while (k < keyEnd && IsSeparator(*k)) ++k;
  size_t n = 0;
  while (k + n < keyEnd && !IsSeparator(k[n])) ++n;
  out->key = k;
  out->keyLength = n;
  out->value = eq != nullptr ? eq + 1 : u"";
  return true;
}

// Stores a value into a field. Block formats lose exactly one character after
// "=" (the writer's blank), so that their own leading blanks survive; other
// values lose their leading blanks. Trailing CR and LF never belong to a value.
void StoreValue(const FieldDef& f, void* base, const char16_t* value) {
  if (f.kind == kBlockFormat) {
    if (*value != 0) ++value;
  } else {
    while (*value == u' ') ++value;
  }
  size_t length = UStrLength(value);
  while (length > 0 && (value[length - 1] == u'\r' || value[length - 1] == u'\n')) --length;
  switch (f.kind) {
    case kText:
    case kBlockFormat: StoreText(FieldAt<char16_t>(base, f), value, length); break;
    case kChar: SetChar(FieldAt<char16_t>(base, f), length > 0 ? value[0] : 0); break;
    case kInt: *FieldAt<int32_t>(base, f) = UStrToInt(value); break;
    case kDecimals: *FieldAt<int32_t>(base, f) = std::clamp(UStrToInt(value), 0, kMaxDecimalPlaces); break;
    case kDouble:
    case kDouble12:
    case kVersion: *FieldAt<double>(base, f) = UStrToDouble(value); break;
    case kLines: break;
  }
}

// The setting named by the key, or null; line lists are no settings.
const FieldDef* FindSetting(const SectionDef& sec, const char16_t* key, size_t keyLength) {
  for (size_t i = 0; i < sec.count; ++i) {
    const FieldDef& f = sec.fields[i];
    if (f.kind != kLines && RangeEquals(key, keyLength, f.key)) return &f;
  }
  return nullptr;
}

// The line list whose block the key starts ("<list key>Start"), or null.
const FieldDef* FindBlockStart(const SectionDef& sec, const char16_t* key, size_t keyLength) {
  constexpr size_t kStart = 5;
  if (keyLength <= kStart || !RangeEquals(key + keyLength - kStart, kStart, "Start")) return nullptr;
  for (size_t i = 0; i < sec.count; ++i) {
    const FieldDef& f = sec.fields[i];
    if (f.kind == kLines && RangeEquals(key, keyLength - kStart, f.key)) return &f;
  }
  return nullptr;
}

// Where a block's lines go and how its end line is recognised.
struct BlockTarget {
  PostLineList* lists[3];
  int listCount;
  EndRule rule;
  const char* markers[3];  // end markers; the line meeting any of them ends the block
  int markerCount;
  // Per list, the end marker of the list's own block, when the lines come
  // from another block: a line equal to it is not added to that list, since
  // the writer would write it inside that block, where it ends the block and
  // the settings after it are read as block lines.
  const char* listEnds[3];
};

bool IsBlockEnd(const char16_t* line, const BlockTarget& target) {
  for (int i = 0; i < target.markerCount; ++i) {
    if (target.rule == kEndEquals ? Equals(line, target.markers[i]) : BeginsWith(line, target.markers[i])) {
      return true;
    }
  }
  return false;
}

// Reads the lines of one macro block up to its end line (not added) or the end
// of the file. Lines longer than a piece are added piece by piece.
ErrorKind ReadBlock(QlwLineReader_t* in, int32_t mode, const BlockTarget& target) {
  char16_t* piece = in->piece;
  size_t length = 0;
  bool ended = false;
  while (ReadPiece(in, piece, kBlockPieceMax, &length, &ended)) {
    if (ended) {
      // The line end stays on while comments are cut, as the comment rule
      // expects; then it is removed.
      piece[length] = u'\n';
      piece[length + 1] = 0;
    }
    if (mode != 0) UStrCutComment(piece);
    UStrTrimNewline(piece);
    if (IsBlockEnd(piece, target)) return 0;
    const size_t n = UStrLength(piece);
    for (int i = 0; i < target.listCount; ++i) {
      if (target.listEnds[i] != nullptr && Equals(piece, target.listEnds[i])) continue;
      const ErrorKind rc = AppendLine(target.lists[i], piece, n);
      if (rc != 0) return ErrorFail(rc, kSrc);
    }
  }
  return 0;
}

// Builds the end marker "<prefix>_<key>End" for the block of field f.
std::string EndMarker(const char* prefix, const char* key) { return std::string(prefix) + "_" + key + "End"; }

// The shared part of every section reader: a setting is stored; a block start
// reads the block into its list. Blocks need the line source; a reader of a
// section without blocks passes none.
ErrorKind ReadSectionLine(int section, const char16_t* rest, int32_t mode, QlwLineReader_t* in, void* base) {
  if (rest == nullptr || base == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const SectionDef& sec = kSections[section];
  SettingLine line {};
  if (!SplitSetting(rest, sec.needsEquals, &line)) return 0;
  if (const FieldDef* f = FindSetting(sec, line.key, line.keyLength)) {
    StoreValue(*f, base, line.value);
    return 0;
  }
  const FieldDef* f = FindBlockStart(sec, line.key, line.keyLength);
  if (f == nullptr || in == nullptr) return 0;
  const std::string marker = EndMarker(sec.prefix, f->key);
  BlockTarget target {};
  target.lists[0] = *FieldAt<PostLineList*>(base, *f);
  target.listCount = 1;
  target.rule = sec.endRule;
  target.markers[0] = marker.c_str();
  target.markerCount = 1;
  const ErrorKind rc = ReadBlock(in, mode, target);
  if (rc != 0) ErrorFail(rc, kSrc);
  return rc;
}

}  // namespace

void QlwBlankCommentLine(char16_t* line) {
  if (line != nullptr && line[0] == u'/' && line[1] == u'/') line[0] = 0;
}

void QlwReadInformationSection(const char16_t* rest, double* version) {
  ReadSectionLine(kSecInformation, rest, 0, nullptr, version);
}
void QlwReadGeneralSection(const char16_t* rest, PostGeneralSection_t* section) {
  ReadSectionLine(kSecGeneral, rest, 0, nullptr, section);
}
void QlwReadSpindleSection(const char16_t* rest, PostSpindleSection_t* section) {
  ReadSectionLine(kSecSpindle, rest, 0, nullptr, section);
}
void QlwReadFeedrateSection(const char16_t* rest, PostFeedrateSection_t* section) {
  ReadSectionLine(kSecFeedrate, rest, 0, nullptr, section);
}
void QlwReadMiscSection(const char16_t* rest, PostMiscSection_t* section) {
  ReadSectionLine(kSecMisc, rest, 0, nullptr, section);
}
void QlwReadExtrusionSection(const char16_t* rest, PostExtrusionSection_t* section) {
  ReadSectionLine(kSecExtrusion, rest, 0, nullptr, section);
}
void QlwReadTemperatureSection(const char16_t* rest, PostTemperatureSection_t* section) {
  ReadSectionLine(kSecTemperature, rest, 0, nullptr, section);
}

namespace {

ErrorKind ReadBlockSection(int section, const char16_t* rest, int32_t mode, QlwLineReader_t* in, void* base) {
  const ErrorKind rc = ReadSectionLine(section, rest, mode, in, base);
  if (rc != 0) ErrorFail(rc, kSrc);
  return rc;
}

}  // namespace

ErrorKind QlwReadMotionSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in, PostMotionSection_t* section) {
  return ReadBlockSection(kSecMotion, rest, mode, in, section);
}

ErrorKind QlwReadCircleSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in, PostCircleSection_t* section) {
  if (rest == nullptr || section == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The older single arc block goes to all three planes.
  SettingLine line {};
  SplitSetting(rest, false, &line);
  if (in != nullptr && RangeEquals(line.key, line.keyLength, "BlockStart")) {
    BlockTarget target {};
    target.lists[0] = section->BlockXY;
    target.lists[1] = section->BlockZX;
    target.lists[2] = section->BlockYZ;
    target.listCount = 3;
    target.rule = kEndEquals;
    target.markers[0] = "CIRCLE_BlockEnd";
    target.markerCount = 1;
    target.listEnds[0] = "CIRCLE_BlockXYEnd";
    target.listEnds[1] = "CIRCLE_BlockZXEnd";
    target.listEnds[2] = "CIRCLE_BlockYZEnd";
    const ErrorKind rc = ReadBlock(in, mode, target);
    if (rc != 0) ErrorFail(rc, kSrc);
    return rc;
  }
  return ReadBlockSection(kSecCircle, rest, mode, in, section);
}

ErrorKind QlwReadHelixSpiralSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                    PostHelixSpiralSection_t* section) {
  return ReadBlockSection(kSecHelixSpiral, rest, mode, in, section);
}

ErrorKind QlwReadStartupSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in, PostLineList* list) {
  return ReadBlockSection(kSecStartup, rest, mode, in, &list);
}

ErrorKind QlwReadEndSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in, PostLineList* list) {
  return ReadBlockSection(kSecEnd, rest, mode, in, &list);
}

ErrorKind QlwReadCutMotionStartupSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                         PostLineList* list) {
  return ReadBlockSection(kSecCutMotionStartup, rest, mode, in, &list);
}

ErrorKind QlwReadCutMotionEndSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in, PostLineList* list) {
  return ReadBlockSection(kSecCutMotionEnd, rest, mode, in, &list);
}

ErrorKind QlwReadToolChangeSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                   PostToolChangeSection_t* section) {
  return ReadBlockSection(kSecToolChange, rest, mode, in, section);
}

ErrorKind QlwReadCyclesSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in, PostCyclesSection_t* section) {
  return ReadBlockSection(kSecCycles, rest, mode, in, section);
}

ErrorKind QlwReadSetupSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in, PostSetupSection_t* section) {
  return ReadBlockSection(kSecSetup, rest, mode, in, section);
}

ErrorKind QlwReadAxisMotionSection(const char16_t* rest, int32_t mode, QlwLineReader_t* in,
                                   PostAxisMotionSection_t* section, PostFeedrateSection_t* feedrate) {
  if (rest == nullptr || section == nullptr || feedrate == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SettingLine line {};
  SplitSetting(rest, false, &line);

  // Older files kept the angular feed settings here.
  struct Alias {
    const char* key;
    FieldDef field;
  };
  const Alias aliases[] = {
      {"FeedValueScaleFactor", {"", kDouble, offsetof(PostFeedrateSection_t, FeedScaleFactor), kNoDefault}},
      {"ShowFeedTrailingZeros", {"", kInt, offsetof(PostFeedrateSection_t, FeedShowTrailingZeros), kNoDefault}},
      {"FeedValNumOfDecimalPlaces", {"", kDecimals, offsetof(PostFeedrateSection_t, FeedNumOfDecimalPlaces), kNoDefault}},
  };
  for (const Alias& alias : aliases) {
    if (RangeEquals(line.key, line.keyLength, alias.key)) {
      StoreValue(alias.field, feedrate, line.value);
      return 0;
    }
  }

  // Every spelling of the linear block (older TableCode and HeadCode
  // included) fills LinearBlock and ends at any of their end lines, whatever
  // prefix the start line had; the rapid block always ends with the
  // GENERALMOTION prefix.
  const bool linear = RangeEquals(line.key, line.keyLength, "LinearBlockStart") ||
                      RangeEquals(line.key, line.keyLength, "TableCodeStart") ||
                      RangeEquals(line.key, line.keyLength, "HeadCodeStart");
  const bool rapid = RangeEquals(line.key, line.keyLength, "RapidBlockStart");
  if (linear || rapid) {
    if (in == nullptr) return 0;
    BlockTarget target {};
    target.listCount = 1;
    target.rule = kEndBeginsWith;
    if (linear) {
      target.lists[0] = section->LinearBlock;
      target.markers[0] = "TOOLAXIS_TableCodeEnd";
      target.markers[1] = "TOOLAXIS_HeadCodeEnd";
      target.markers[2] = "GENERALMOTION_LinearBlockEnd";
      target.markerCount = 3;
    } else {
      target.lists[0] = section->RapidBlock;
      target.markers[0] = "GENERALMOTION_RapidBlockEnd";
      target.markerCount = 1;
    }
    const ErrorKind rc = ReadBlock(in, mode, target);
    if (rc != 0) ErrorFail(rc, kSrc);
    return rc;
  }
  return ReadBlockSection(kSecAxisMotion, rest, mode, in, section);
}

int32_t QlwCheckHeader(const char16_t* path, int32_t* cannotOpen, int32_t* cannotRead, int32_t* notDefinition) {
  int32_t open = 1, read = 1, header = 1;
  if (path != nullptr) {
    if (QlwLineReader_t* in = OpenReader(path)) {
      open = 0;
      size_t length = 0;
      bool ended = false;
      if (ReadPiece(in, in->piece, kBlockPieceMax, &length, &ended)) {
        read = 0;
        if (BeginsWith(in->piece, "//This file is Brannovale Post-Processor Macro File")) header = 0;
      }
      CloseReader(in);
    }
  }
  if (cannotOpen != nullptr) *cannotOpen = open;
  if (cannotRead != nullptr) *cannotRead = read;
  if (notDefinition != nullptr) *notDefinition = header;
  return 0;
}

int32_t QlwReadDefinition(const char16_t* path, int32_t mode, PostDefinition_t* def) {
  int32_t settings = 0;
  return QlwReadDefinitionCounted(path, mode, def, &settings);
}

int32_t QlwReadDefinitionCounted(const char16_t* path, int32_t mode, PostDefinition_t* def, int32_t* settings) {
  if (settings != nullptr) *settings = 0;
  if (path == nullptr || def == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return QLW_READ_CANNOT_OPEN;
  }
  QlwLineReader_t* in = OpenReader(path);
  if (in == nullptr) return QLW_READ_CANNOT_OPEN;
  QlwFreeBlockLists(def);

  ErrorKind rc = 0;
  char16_t* line = in->line;
  size_t length = 0;
  bool ended = false;
  int settingLines = 0;
  while (rc == 0 && ReadPiece(in, line, kSettingLineMax, &length, &ended)) {
    // A setting line's tail beyond what is kept is no line of its own.
    if (!ended) SkipRestOfLine(in);
    QlwBlankCommentLine(line);
    const char16_t* underscore = UStrFindChar(line, u'_');
    if (underscore == nullptr || underscore == line) continue;
    const size_t nameLength = static_cast<size_t>(underscore - line);
    const char16_t* rest = underscore + 1;
    auto is = [&](const char* name) { return RangeEquals(line, nameLength, name); };
    ++settingLines;

    if (is("GENERAL")) {
      QlwReadGeneralSection(rest, &def->General);
    } else if (is("MOTION")) {
      rc = QlwReadMotionSection(rest, mode, in, &def->Motion);
    } else if (is("CIRCLE")) {
      rc = QlwReadCircleSection(rest, mode, in, &def->Circle);
    } else if (is("HELIXSPIRAL")) {
      rc = QlwReadHelixSpiralSection(rest, mode, in, &def->HelixSpiral);
    } else if (is("SPINDLE")) {
      QlwReadSpindleSection(rest, &def->Spindle);
    } else if (is("FEEDRATE")) {
      QlwReadFeedrateSection(rest, &def->Feedrate);
    } else if (is("MISCELLANEOUS")) {
      QlwReadMiscSection(rest, &def->Misc);
    } else if (is("STARTUP")) {
      rc = QlwReadStartupSection(rest, mode, in, def->StartupProgramCode);
    } else if (is("CUTMOTIONSTARTUP")) {
      rc = QlwReadCutMotionStartupSection(rest, mode, in, def->CutMotionStartupCode);
    } else if (is("TOOLCHANGE")) {
      rc = QlwReadToolChangeSection(rest, mode, in, &def->ToolChange);
    } else if (is("CYCLES")) {
      rc = QlwReadCyclesSection(rest, mode, in, &def->Cycles);
    } else if (is("END")) {
      rc = QlwReadEndSection(rest, mode, in, def->EndProgramCode);
    } else if (is("CUTMOTIONEND")) {
      rc = QlwReadCutMotionEndSection(rest, mode, in, def->CutMotionEndCode);
    } else if (is("INFORMATION")) {
      QlwReadInformationSection(rest, &def->Version);
    } else if (is("TOOLAXIS") || is("GENERALMOTION")) {
      rc = QlwReadAxisMotionSection(rest, mode, in, &def->AxisMotion, &def->Feedrate);
    } else if (is("SETUP")) {
      rc = QlwReadSetupSection(rest, mode, in, &def->Setup);
    } else if (is("3PEXTRUSION")) {
      QlwReadExtrusionSection(rest, &def->Extrusion);
      def->PrintingSectionsRead = 1;
    } else if (is("3PTEMPERATURE")) {
      QlwReadTemperatureSection(rest, &def->Temperature);
      def->PrintingSectionsRead = 1;
    } else {
      --settingLines;
    }
  }
  CloseReader(in);
  if (rc != 0) {
    // A definition missing part of a macro block must not pass for a whole one.
    return ErrorFail(rc, kSrc);
  }
  if (settings != nullptr) *settings = settingLines;

  if (def->Version < 1.1) {
    QlwUpgradeFromVersion1(def);
    QlwUpgradeSetupBlocks(def);
  } else if (def->Version <= 3.0) {
    QlwUpgradeSetupBlocks(def);
  }
  return def->Version < QLW_CURRENT_VERSION ? QLW_READ_OLD_VERSION : QLW_READ_CURRENT;
}

// ---- Version upgrades ----------------------------------------------------------

namespace {

std::u16string CoordinateSequence(int32_t order) {
  static const char16_t* const kSequences[] = {
      u"[NEXT_X][NEXT_Y][NEXT_Z]", u"[NEXT_X][NEXT_Z][NEXT_Y]", u"[NEXT_Y][NEXT_X][NEXT_Z]",
      u"[NEXT_Y][NEXT_Z][NEXT_X]", u"[NEXT_Z][NEXT_X][NEXT_Y]", u"[NEXT_Z][NEXT_Y][NEXT_X]",
  };
  if (order < 0 || order > 5) return u"";
  return kSequences[order];
}

// The length of a text field, never beyond its buffer.
size_t FieldLength(const char16_t* field) {
  size_t n = 0;
  while (n < POST_TEXT_MAX && field[n] != 0) ++n;
  return n;
}

ErrorKind EnsureList(PostLineList** list) {
  if (*list != nullptr) return 0;
  const ErrorKind rc = ArrayPtrCreate(kListCapacity, kListGrowStep, list);
  if (rc != 0) ErrorFail(rc, kSrc);
  return rc;
}

}  // namespace

void QlwUpgradeFromVersion1(PostDefinition_t* def) {
  if (def == nullptr) return;
  const std::u16string sequence = CoordinateSequence(def->Motion.Order);

  std::u16string linear(def->Motion.BlockPrefix, FieldLength(def->Motion.BlockPrefix));
  linear += u"[G_CODE]";
  linear += sequence;
  linear.append(def->Motion.BlockPostfix, FieldLength(def->Motion.BlockPostfix));
  StoreText(def->Motion.LinearBlock, linear.data(), linear.size());

  std::u16string arc = u"[CIR_PLANE]\r\n[G_CODE]" + sequence;
  switch (def->Circle.Format) {
    case 0: arc += u"[NEXT_I][NEXT_J][NEXT_K][NEXT_R]"; break;
    case 1: arc += u"[NEXT_I][NEXT_J][NEXT_K]"; break;
    default: arc += u"[NEXT_R]"; break;
  }
  for (PostLineList** list : {&def->Circle.BlockXY, &def->Circle.BlockZX, &def->Circle.BlockYZ}) {
    ErrorKind rc = EnsureList(list);
    if (rc == 0) rc = AppendLine(*list, arc.data(), arc.size());
    if (rc != 0) {
      ErrorFail(rc, kSrc);
      return;
    }
  }

  std::u16string rapid = u"[G_CODE][NEXT_Z]\r\n";
  if (def->General.ModalGCode == 0) rapid += u"[G_CODE]";
  rapid += u"[NEXT_X][NEXT_Y]";
  ErrorKind rc = EnsureList(&def->Motion.RapidBlock);
  if (rc == 0) rc = AppendLine(def->Motion.RapidBlock, rapid.data(), rapid.size());
  if (rc != 0) ErrorFail(rc, kSrc);
}

void QlwReduceRotationLine(char16_t* line) {
  if (line == nullptr) return;
  static const char16_t* const kKept[] = {u"ROTATION_AXIS", u"DELIMITER",     u"ROTATION_DIR",
                                          u"ANGLE",         u"FEEDRATE_CODE", u"ROTATION_FEEDVALUE"};
  const size_t length = UStrLength(line);
  // Each part fits the line's length; the result is never longer than the
  // part of the line already consumed, so it is built in place.
  auto* work = static_cast<char16_t*>(std::calloc(4 * (length + 1), sizeof(char16_t)));
  if (work == nullptr) {
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return;
  }
  char16_t* remaining = work;
  char16_t* name = remaining + (length + 1);
  char16_t* before = name + (length + 1);
  char16_t* after = before + (length + 1);
  UStrCopy(remaining, line);
  size_t out = 0;
  for (;;) {
    const int n = UStrExtractBracketed(remaining, u'[', u']', name, before, after);
    if (n <= 0) {
      if (n == -1) ErrorFail(ERR_NO_MEMORY, kSrc);
      break;
    }
    const size_t b = UStrLength(before);
    std::memcpy(line + out, before, b * sizeof(char16_t));
    out += b;
    for (const char16_t* kept : kKept) {
      if (UStrCompare(name, kept) == 0) {
        line[out++] = u'[';
        std::memcpy(line + out, name, static_cast<size_t>(n) * sizeof(char16_t));
        out += static_cast<size_t>(n);
        line[out++] = u']';
        break;
      }
    }
    UStrCopy(remaining, after);
  }
  line[out] = 0;
  std::free(work);
}

void QlwUpgradeSetupBlocks(PostDefinition_t* def) {
  if (def == nullptr) return;
  PostSetupSection_t& setup = def->Setup;
  for (PostLineList** list : {&setup.Setup0Block, &setup.Setup1Block}) {
    const ErrorKind rc = EnsureList(list);
    if (rc != 0) {
      ErrorFail(rc, kSrc);
      return;
    }
    FreeLines(*list);
    ArrayPtrClear(*list);
  }
  PostLineList* source = def->AxisMotion.LinearBlock;
  const int n = ArrayPtrCount(source);
  for (int pass = 0; pass < 2; ++pass) {
    PostLineList* target = pass == 0 ? setup.Setup0Block : setup.Setup1Block;
    // A line that begins with the setup block's end marker would end the
    // block once saved and read again, and the settings after it would be
    // read as block lines: such a line is not copied.
    const char* endMarker = pass == 0 ? "SETUP_Setup0BlockEnd" : "SETUP_Setup1BlockEnd";
    for (int i = 0; i < n; ++i) {
      const auto* text = static_cast<const char16_t*>(ArrayPtrAt(source, i));
      if (text == nullptr || text[0] == 0) continue;
      char16_t* copy = CopyLine(text, UStrLength(text));
      if (copy == nullptr) {
        ErrorFail(ERR_NO_MEMORY, kSrc);
        return;
      }
      if (pass == 1) QlwReduceRotationLine(copy);
      if (BeginsWith(copy, endMarker)) {
        std::free(copy);
        continue;
      }
      const ErrorKind rc = ArrayPtrAdd(copy, target);
      if (rc != 0) {
        std::free(copy);
        ErrorFail(rc, kSrc);
        return;
      }
    }
  }
}

namespace {

bool HasSpmExtension(const char* name) {
  const size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* ext = name + n - 4;
  return ext[0] == '.' && (ext[1] | 0x20) == 's' && (ext[2] | 0x20) == 'p' && (ext[3] | 0x20) == 'm';
}

}  // namespace

void QlwConvertFolder(const char16_t* folder) {
  if (folder == nullptr || folder[0] == 0) return;
  const std::string systemFolder = UStrToSystemPath(folder);
  DIR* dir = ::opendir(systemFolder.c_str());
  if (dir == nullptr) return;
  // The names are taken first: the rewrite replaces entries of the folder,
  // which an enumeration still running might meet again.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (HasSpmExtension(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);

  std::u16string base(folder);
  if (base.back() != u'/' && base.back() != u'\\') base += u'/';
  for (const std::string& name : names) {
    const std::u16string path = base + UStrFromUtf8(name.c_str());
    int32_t cannotOpen = 1, cannotRead = 1, notDefinition = 1;
    QlwCheckHeader(path.c_str(), &cannotOpen, &cannotRead, &notDefinition);
    if (cannotOpen != 0 || cannotRead != 0 || notDefinition != 0) continue;
    PostDefinition_t* def = nullptr;
    if (QlwCreateDefinition(&def) != 0) continue;
    QlwSetDefaults(def);
    const int32_t rc = QlwReadDefinition(path.c_str(), 0, def);
    // Only a completely read definition is written back.
    if (rc == QLW_READ_CURRENT || rc == QLW_READ_OLD_VERSION) {
      def->Version = QLW_CURRENT_VERSION;
      QlwWriteDefinition(path.c_str(), def);
    }
    QlwDestroyDefinition(&def);
  }
}
