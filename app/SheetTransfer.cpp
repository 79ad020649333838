// Transfer of the definition settings between the record and the page models.
#include "app/SheetTransfer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "app/CycleNames.h"
#include "base/array.h"
#include "cls/ClsCycles.h"
#include "post/PostCycle.h"
#include "post/qlw.h"
#include "app/pages/PP4AxisMotionModel.h"
#include "app/pages/PPCircleModel.h"
#include "app/pages/PPCyclesModel.h"
#include "app/pages/PPFeedRateModel.h"
#include "app/pages/PPGeneralModel.h"
#include "app/pages/PPHelixSpiralModel.h"
#include "app/pages/PPMiscellaneousModel.h"
#include "app/pages/PPMotionModel.h"
#include "app/pages/PPSetupModel.h"
#include "app/pages/PPSpindleModel.h"
#include "app/pages/PPStartEndModel.h"
#include "app/pages/PPToolChangeModel.h"
#include "app/pages/QLWCutMotionStartEndModel.h"
#include "app/pages/QLWCutterCompModel.h"

namespace {

// Copies the settings of a post definition between its record and the page models. The table kRows
// pairs one record field with one page member per row and gives the kind that decides the
// conversion. SheetFromRecord and SheetToRecord walk this table in the same order and hand each
// row to FromRecord or ToRecord, which switch on the kind. Addresses travel as void pointers, so
// the type check made when a row is built is what makes the later casts valid. Block texts are
// heap copies held by the record's lists, which SheetToRecord empties before it adds new ones.
const char kSrc[] = "app/SheetTransfer";

// Counts the units before the terminator but looks at no more than size of them, so a field filled
// to its last unit without a terminator is still read within its bounds. With size 4, the units G,
// 0, 1, 0-terminator give 3, and four units other than zero give 4. The size is tested before
// text[n] is read; the other order would read one unit past a full field.
std::size_t BoundedLength(const char16_t* text, std::size_t size) {
  std::size_t n = 0;
  while (n < size && text[n] != 0) ++n;
  return n;
}

// Every line of the block followed by CR LF, appended to the member.
void BlockFromRecord(const PostLineList* list, std::u16string* member) {
  // The array calls take a list that is not const, hence the casts; nothing is changed through
  // them here.
  const int count = ArrayPtrCount(const_cast<PostLineList*>(list));
  for (int i = 0; i < count; ++i) {
    const char16_t* line = static_cast<const char16_t*>(ArrayPtrAt(const_cast<PostLineList*>(list), i));
    // A null element still gets its CR LF below, so it shows as an empty line and the lines after
    // it keep their places. A list of "G0", null and "G1" becomes G0, an empty line and G1, each
    // with its line end.
    if (line) member->append(line);
    member->append(u"\r\n");
  }
}

// The whole member as one new element of the (emptied) list; the record
// owns the copy and frees it with free(). An empty member is a block without
// lines and leaves the list empty, as an empty block reads from a file.
ErrorKind BlockToRecord(const std::u16string& member, PostLineList* list) {
  // This test comes before the one for an empty member, so a null list is an error even when there
  // is nothing to store.
  if (!list) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (member.empty()) return ERR_OK;
  // The extra unit is the terminator: calloc has zeroed it and the copy below writes only the
  // text. A member of 4 units, such as "G0" with CR LF, takes 5 units here and the fifth stays 0.
  // The memory has to come from the malloc family because the record releases it with free().
  char16_t* copy = static_cast<char16_t*>(std::calloc(member.size() + 1, sizeof(char16_t)));
  if (!copy) return ErrorFail(ERR_NO_MEMORY, kSrc);
  member.copy(copy, member.size());
  const ErrorKind rc = ArrayPtrAdd(copy, list);
  // When the add fails the list has not taken the copy, so it is still owned here and has to be
  // freed before returning.
  if (rc != ERR_OK) {
    std::free(copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- One row per setting ------------------------------------------------------

enum class Kind {
  kChar,       // one character: the page shows it, the record keeps the page's first
  kText,       // a text field, cut to what the field keeps
  kShownText,  // a text the page itself is cut to, so that it shows what is stored
  kBlock,      // block lines: CR LF after each line on the page, one element in the record
  kNumber,     // an int or double copied as it stands
  kFlag,       // a switch: any value but 0 sets the page, only exactly 1 the record
  kFloat,      // a double the page keeps in single precision
  kCycles,     // the code and block of every cycle, walked from the cycle table
};

// The types a kind moves between.
template <Kind K, typename R, typename M>
constexpr bool Fits() {
  // The exact array type is asked for, not just some character array, because ToRecord writes c[0]
  // and c[1] without looking at the row's size.
  if constexpr (K == Kind::kChar) {
    return std::is_same_v<R, char16_t[POST_CHAR_SIZE]> && std::is_same_v<M, std::u16string>;
  } else if constexpr (K == Kind::kText || K == Kind::kShownText) {
    // Any length of array will do for the text kinds, since the row carries the length in its
    // size. A pointer to characters is refused: sizeof would then measure the pointer and not the
    // text.
    return std::is_array_v<R> && std::is_same_v<std::remove_extent_t<R>, char16_t> &&
           std::is_same_v<M, std::u16string>;
  } else if constexpr (K == Kind::kBlock) {
    // The field is the list pointer itself, so the row's address is a pointer to that pointer and
    // the transfer dereferences it once more to reach the list.
    return std::is_same_v<R, PostLineList*> && std::is_same_v<M, std::u16string>;
  } else if constexpr (K == Kind::kNumber) {
    // Both sides must have the same type because the value is copied without conversion. The
    // transfer tells only two cases apart by isDouble: a double, and otherwise a 32-bit integer,
    // so a number row has to be one of these.
    return std::is_arithmetic_v<R> && std::is_same_v<R, M>;
  } else if constexpr (K == Kind::kFlag) {
    return std::is_same_v<R, int32_t> && std::is_same_v<M, int>;
  } else if constexpr (K == Kind::kFloat) {
    // This is the one numeric kind whose two sides differ in type; a kNumber row for such a pair
    // does not compile.
    return std::is_same_v<R, double> && std::is_same_v<M, float>;
  } else {
    // The cycles have no single field and member to compare, so SHEET_ROW cannot build a kCycles
    // row. That row is written by hand in the table, with null accessors.
    return false;
  }
}

// A setting: its kind, the field in the record and the member in a page
// model (as addresses of the types Fits names), and a text field's size.
struct Row {
  // Selects the cast applied to both addresses below. A kind that does not match the types behind
  // them would read or write the wrong memory, so rows with accessors are built through SHEET_ROW,
  // which checks this.
  Kind kind;
  // Takes a record that is not const because the same accessor serves reading and writing. Both
  // accessors are null in the kCycles row and must not be called for it.
  void* (*record)(PostDefinition_t* def);
  void* (*model)(const SheetModels& m);
  // Counted in char16_t units with the terminator included. SHEET_ROW fills it for other kinds
  // too, where it is just the field's bytes divided by two; only the text kinds use it.
  int size = 0;
  bool isDouble = false;  // a kNumber that is a double
};

// Leaves the stored type, without reference or const, so that Fits can compare with is_same. The
// length of an array is kept, which the kChar check depends on.
template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// Builds a row from a field path in the record and a member of a page model. The lambdas capture
// nothing, so they convert to the plain function pointers of Row. The static_assert sits inside
// the first one because the types are lost once the address is returned as void*; a wrong kind
// therefore stops the build. The size comes from the field's own declaration: an array of 32 units
// has 64 bytes, and 64 / 2 gives 32, so a changed array length needs no change in the table.
#define SHEET_ROW(K, field, page, member)                                                                      \
  Row {                                                                                                        \
    Kind::K,                                                                                                   \
        [](PostDefinition_t* def) -> void* {                                                                   \
          static_assert(Fits<Kind::K, Bare<decltype(def->field)>,                                              \
                             Bare<decltype(std::declval<const SheetModels&>().page->member)>>());              \
          return &def->field;                                                                                  \
        },                                                                                                     \
        [](const SheetModels& m) -> void* { return &m.page->member; },                                         \
        static_cast<int>(sizeof(std::declval<PostDefinition_t&>().field) / sizeof(char16_t)),                 \
        std::is_same_v<Bare<decltype(std::declval<PostDefinition_t&>().field)>, double>                        \
  }

// Every setting a page holds, in the order of the pages.
const Row kRows[] = {
    SHEET_ROW(kChar, General.StartReadingChar, general, StartReadingChar),
    SHEET_ROW(kChar, General.StopReadingChar, general, StopReadingChar),
    SHEET_ROW(kChar, General.UserDefinedDelimiter, general, UserDefinedDelimiter),
    SHEET_ROW(kChar, General.EndBlockCharacter, general, EndBlockCharacter),
    SHEET_ROW(kShownText, General.PrefixLetter, general, PrefixLetter),
    SHEET_ROW(kText, General.AbsCode, general, AbsCode),
    SHEET_ROW(kText, General.IncCode, general, IncCode),
    SHEET_ROW(kText, General.AbsCenterCode, general, AbsCenterCode),
    SHEET_ROW(kText, General.InchCode, general, InchCode),
    SHEET_ROW(kText, General.MetricCode, general, MetricCode),
    SHEET_ROW(kText, General.CommentStartChar, general, CommentStartChar),
    SHEET_ROW(kText, General.CommentEndChar, general, CommentEndChar),
    SHEET_ROW(kNumber, General.UseSequencNo, general, UseSequencNo),
    SHEET_ROW(kNumber, General.Increment, general, Increment),
    SHEET_ROW(kNumber, General.SequenceStartNo, general, SequenceStartNo),
    SHEET_ROW(kNumber, General.ShowLeadingZeros, general, ShowLeadingZeros),
    SHEET_ROW(kNumber, General.LeadingZerosNumOfDigit, general, LeadingZerosNumOfDigit),
    SHEET_ROW(kNumber, General.Mode, general, Mode),
    SHEET_ROW(kNumber, General.Units, general, Units),
    SHEET_ROW(kNumber, General.ModalGCode, general, ModalGCode),
    SHEET_ROW(kNumber, General.ModalXYZ, general, ModalXYZ),
    SHEET_ROW(kNumber, General.ModalFeedrate, general, ModalFeedrate),
    SHEET_ROW(kNumber, General.ModalSpindle, general, ModalSpindle),
    SHEET_ROW(kNumber, General.Delimiter, general, Delimiter),
    SHEET_ROW(kNumber, General.OutputPlusSign, general, OutputPlusSign),
    SHEET_ROW(kNumber, General.CommentOutput, general, CommentOutput),
    SHEET_ROW(kNumber, General.CommentSequenceMode, general, CommentSequenceMode),
    SHEET_ROW(kNumber, General.XYZShowLeadingZeros, general, XYZShowLeadingZeros),
    SHEET_ROW(kText, Motion.BlockPrefix, motion, BlockPrefix),
    SHEET_ROW(kText, Motion.LinearMotionCode, motion, LinearMotionCode),
    SHEET_ROW(kText, Motion.RapidMotionCode, motion, RapidMotionCode),
    SHEET_ROW(kText, Motion.BlockPostfix, motion, BlockPostfix),
    SHEET_ROW(kText, Motion.LinearBlock, motion, LinearBlock),
    SHEET_ROW(kNumber, Motion.Order, motion, Order),
    SHEET_ROW(kNumber, Motion.NumOfDecimalPlaces, motion, NumOfDecimalPlaces),
    SHEET_ROW(kNumber, Motion.ShowMotionTrailingZeros, motion, ShowMotionTrailingZeros),
    SHEET_ROW(kNumber, Motion.OutputCutMacroBeforePlunge, motion, OutputCutMacroBeforePlunge),
    SHEET_ROW(kNumber, Motion.ScaleFactorX, motion, ScaleFactorX),
    SHEET_ROW(kNumber, Motion.ScaleFactorY, motion, ScaleFactorY),
    SHEET_ROW(kNumber, Motion.ScaleFactorZ, motion, ScaleFactorZ),
    SHEET_ROW(kBlock, Motion.RapidBlock, motion, RapidBlock),
    SHEET_ROW(kText, Circle.ClockwiseArcCode, circle, ClockwiseArcCode),
    SHEET_ROW(kText, Circle.CClockwiseArcCode, circle, CClockwiseArcCode),
    SHEET_ROW(kText, Circle.XYPlaneCode, circle, XYPlaneCode),
    SHEET_ROW(kText, Circle.YZPlaneCode, circle, YZPlaneCode),
    SHEET_ROW(kText, Circle.ZXPlaneCode, circle, ZXPlaneCode),
    SHEET_ROW(kNumber, Circle.ArcCenterCoordinate, circle, ArcCenterCoordinate),
    SHEET_ROW(kNumber, Circle.Format, circle, Format),
    SHEET_ROW(kNumber, Circle.Modal, circle, Modal),
    SHEET_ROW(kNumber, Circle.SignedRadius, circle, SignedRadius),
    SHEET_ROW(kNumber, Circle.SwitchPlanes, circle, SwitchPlanes),
    SHEET_ROW(kNumber, Circle.LimitArcs, circle, LimitArcs),
    SHEET_ROW(kNumber, Circle.LimitAngle, circle, LimitAngle),
    SHEET_ROW(kBlock, Circle.BlockXY, circle, BlockXY),
    SHEET_ROW(kBlock, Circle.BlockZX, circle, BlockZX),
    SHEET_ROW(kBlock, Circle.BlockYZ, circle, BlockYZ),
    SHEET_ROW(kText, Spindle.BlockPrefix, spindle, BlockPrefix),
    SHEET_ROW(kText, Spindle.Code, spindle, Code),
    SHEET_ROW(kText, Spindle.BlockPostfix, spindle, BlockPostfix),
    SHEET_ROW(kText, Spindle.ClockwiseRotationCode, spindle, ClockwiseRotationCode),
    SHEET_ROW(kText, Spindle.CClockwiseRotationCode, spindle, CClockwiseRotationCode),
    SHEET_ROW(kText, Spindle.OffCode, spindle, OffCode),
    SHEET_ROW(kText, Spindle.ConstantRotationSpeed, spindle, ConstantRotationSpeed),
    SHEET_ROW(kText, Spindle.ConstantSurfaceSpeed, spindle, ConstantSurfaceSpeed),
    SHEET_ROW(kText, Spindle.Block, spindle, Block),
    SHEET_ROW(kNumber, Spindle.HighValue, spindle, HighValue),
    SHEET_ROW(kNumber, Spindle.LowValue, spindle, LowValue),
    SHEET_ROW(kNumber, Spindle.ScaleFactor, spindle, ScaleFactor),
    SHEET_ROW(kNumber, Spindle.NumOfDecimalPlaces, spindle, NumOfDecimalPlaces),
    SHEET_ROW(kNumber, Spindle.ShowSpindleTrailingZeros, spindle, ShowSpindleTrailingZeros),
    SHEET_ROW(kText, Feedrate.BlockPrefix, feedRate, BlockPrefix),
    SHEET_ROW(kText, Feedrate.Code, feedRate, Code),
    SHEET_ROW(kText, Feedrate.BlockPostfix, feedRate, BlockPostfix),
    SHEET_ROW(kText, Feedrate.UnitsPerRevolution, feedRate, UnitsPerRevolution),
    SHEET_ROW(kText, Feedrate.UnitsPerMinute, feedRate, UnitsPerMinute),
    SHEET_ROW(kText, Feedrate.InverseTimeFeedRateOn, feedRate, InverseTimeFeedRateOn),
    SHEET_ROW(kText, Feedrate.InverseTimeFeedRateOff, feedRate, InverseTimeFeedRateOff),
    SHEET_ROW(kText, Feedrate.Block, feedRate, Block),
    SHEET_ROW(kNumber, Feedrate.HighValue, feedRate, HighValue),
    SHEET_ROW(kNumber, Feedrate.LowValue, feedRate, LowValue),
    SHEET_ROW(kNumber, Feedrate.ScaleFactor, feedRate, ScaleFactor),
    SHEET_ROW(kNumber, Feedrate.FeedScaleFactor, feedRate, FeedScaleFactor),
    SHEET_ROW(kNumber, Feedrate.ZScaleFactor, feedRate, ZScaleFactor),
    SHEET_ROW(kNumber, Feedrate.OutputPlace, feedRate, OutputPlace),
    SHEET_ROW(kNumber, Feedrate.NumOfDecimalPlaces, feedRate, NumOfDecimalPlaces),
    SHEET_ROW(kNumber, Feedrate.ShowTrailingZeros, feedRate, ShowTrailingZeros),
    SHEET_ROW(kNumber, Feedrate.FeedNumOfDecimalPlaces, feedRate, FeedNumOfDecimalPlaces),
    SHEET_ROW(kNumber, Feedrate.FeedShowTrailingZeros, feedRate, FeedShowTrailingZeros),
    SHEET_ROW(kNumber, Feedrate.DoInverseTimeFeedRates, feedRate, DoInverseTimeFeedRates),
    SHEET_ROW(kFlag, ToolChange.Use2DigitFormat, toolChange, Use2DigitFormat),
    SHEET_ROW(kFlag, ToolChange.OutputToolListAsComments, toolChange, OutputToolListAsComments),
    SHEET_ROW(kBlock, ToolChange.FirstMacro, toolChange, FirstMacro),
    SHEET_ROW(kBlock, ToolChange.Macro, toolChange, Macro),
    SHEET_ROW(kBlock, StartupProgramCode, startEnd, StartupProgramCode),
    SHEET_ROW(kBlock, EndProgramCode, startEnd, EndProgramCode),
    SHEET_ROW(kText, Misc.CoolantOff, misc, CoolantOff),
    SHEET_ROW(kText, Misc.CoolantOn, misc, CoolantOn),
    SHEET_ROW(kText, Misc.CoolantMist, misc, CoolantMist),
    SHEET_ROW(kText, Misc.CoolantFlood, misc, CoolantFlood),
    SHEET_ROW(kText, Misc.CoolantThru, misc, CoolantThru),
    SHEET_ROW(kText, Misc.CoolantTap, misc, CoolantTap),
    SHEET_ROW(kText, Misc.CompensationOff, misc, CompensationOff),
    SHEET_ROW(kText, Misc.CompensationLeft, misc, CompensationLeft),
    SHEET_ROW(kText, Misc.CompensationRight, misc, CompensationRight),
    SHEET_ROW(kText, Misc.CompensationLength, misc, CompensationLength),
    SHEET_ROW(kText, Misc.WorkOffset, misc, WorkOffset),
    SHEET_ROW(kText, Cycles.OptCycleCoordBlk, cycles, OptCycleCoordBlk),
    SHEET_ROW(kNumber, Cycles.Optimize, cycles, Optimize),
    SHEET_ROW(kNumber, Cycles.NumOfDecimalPlacesForDwell, cycles, NumOfDecimalPlacesForDwell),
    SHEET_ROW(kNumber, Cycles.NumOfDecimalPlacesForThreadFirstDepth, cycles, NumOfDecimalPlacesForThreadFirstDepth),
    SHEET_ROW(kNumber, Cycles.ScaleFactor, cycles, ScaleFactor),
    SHEET_ROW(kFloat, Cycles.ScaleFactorThreadFirstDepth, cycles, ScaleFactorThreadFirstDepth),
    Row{Kind::kCycles, nullptr, nullptr},
    SHEET_ROW(kText, AxisMotion.ClockwiseRotation, axisMotion, ClockwiseRotation),
    SHEET_ROW(kText, AxisMotion.CClockwiseRotation, axisMotion, CClockwiseRotation),
    SHEET_ROW(kText, AxisMotion.Aaxis, axisMotion, Aaxis),
    SHEET_ROW(kText, AxisMotion.Baxis, axisMotion, Baxis),
    SHEET_ROW(kText, AxisMotion.Caxis, axisMotion, Caxis),
    SHEET_ROW(kNumber, AxisMotion.ScaleFactor, axisMotion, ScaleFactor),
    SHEET_ROW(kNumber, AxisMotion.NumOfDecimalPlaces, axisMotion, NumOfDecimalPlaces),
    SHEET_ROW(kNumber, AxisMotion.ShowTrailingZeros, axisMotion, ShowTrailingZeros),
    SHEET_ROW(kNumber, AxisMotion.IgnoreRotationDirMacro, axisMotion, IgnoreRotationDirMacro),
    SHEET_ROW(kBlock, AxisMotion.LinearBlock, axisMotion, LinearBlock),
    SHEET_ROW(kBlock, AxisMotion.RapidBlock, axisMotion, RapidBlock),
    SHEET_ROW(kText, HelixSpiral.ClockwiseArcCodeHelix, helixSpiral, ClockwiseArcCodeHelix),
    SHEET_ROW(kText, HelixSpiral.CClockwiseArcCodeHelix, helixSpiral, CClockwiseArcCodeHelix),
    SHEET_ROW(kText, HelixSpiral.ClockwiseArcCodeSpiral, helixSpiral, ClockwiseArcCodeSpiral),
    SHEET_ROW(kText, HelixSpiral.CClockwiseArcCodeSpiral, helixSpiral, CClockwiseArcCodeSpiral),
    SHEET_ROW(kBlock, HelixSpiral.BlockXYHelix, helixSpiral, BlockXYHelix),
    SHEET_ROW(kBlock, HelixSpiral.BlockZXHelix, helixSpiral, BlockZXHelix),
    SHEET_ROW(kBlock, HelixSpiral.BlockYZHelix, helixSpiral, BlockYZHelix),
    SHEET_ROW(kBlock, HelixSpiral.BlockXYSpiral, helixSpiral, BlockXYSpiral),
    SHEET_ROW(kBlock, HelixSpiral.BlockZXSpiral, helixSpiral, BlockZXSpiral),
    SHEET_ROW(kBlock, HelixSpiral.BlockYZSpiral, helixSpiral, BlockYZSpiral),
    SHEET_ROW(kBlock, Setup.Setup0Block, setup, Setup0Block),
    SHEET_ROW(kBlock, Setup.Setup1Block, setup, Setup1Block),
    SHEET_ROW(kBlock, ToolChange.CutComLeft, cutterComp, CutComLeft),
    SHEET_ROW(kBlock, ToolChange.CutComRight, cutterComp, CutComRight),
    SHEET_ROW(kBlock, ToolChange.CutComOff, cutterComp, CutComOff),
    SHEET_ROW(kBlock, CutMotionStartupCode, cutMotion, CutMotionStartupCode),
    SHEET_ROW(kBlock, CutMotionEndCode, cutMotion, CutMotionEndCode),
};

#undef SHEET_ROW

// Bounds the cycle loops in both directions and the index check of SheetCycleNameId.
const int kCycleCount = PPCyclesModel::kCycleCount;
// One index addresses the page's Code and Block arrays and the cycle rows of the record alike, so
// a different count would drop cycles or run past an array.
static_assert(kCycleCount == kClsCycleCount, "the page shows every cycle of the table");

// Moves one setting from the record to its page. Texts, numbers and switches replace what the
// member held, while blocks are appended to it, so a second run on the same models would double
// the block texts but nothing else.
void FromRecord(const Row& row, const PostDefinition_t* def, const SheetModels& m) {
  // The record is only read here.
  void* field = row.kind == Kind::kCycles ? nullptr : row.record(const_cast<PostDefinition_t*>(def));
  // The kCycles row has null accessors, and calling one would jump through a null pointer; its
  // case below works from def and m.cycles instead.
  void* member = row.kind == Kind::kCycles ? nullptr : row.model(m);
  switch (row.kind) {
    // A zero character becomes an empty string, not a string of length one that holds a zero, so
    // the page gets an empty text for an unset character.
    case Kind::kChar: {
      const char16_t* c = static_cast<const char16_t*>(field);
      *static_cast<std::u16string*>(member) = c[0] != 0 ? std::u16string(1, c[0]) : std::u16string();
      break;
    }
    case Kind::kText:
    case Kind::kShownText:
      *static_cast<std::u16string*>(member) = SheetTextFromField(static_cast<const char16_t*>(field), row.size);
      break;
    // The member receives one line for each list element, so an empty list adds nothing to it.
    case Kind::kBlock:
      BlockFromRecord(*static_cast<PostLineList**>(field), static_cast<std::u16string*>(member));
      break;
    // The flag has to be right for the field: reading a double through the int32_t branch would
    // take only four of its eight bytes.
    case Kind::kNumber:
      if (row.isDouble) {
        *static_cast<double*>(member) = *static_cast<const double*>(field);
      } else {
        *static_cast<int*>(member) = *static_cast<const int32_t*>(field);
      }
      break;
    // Reduces the switch to 0 or 1, so a record value of 5 or -1 reaches the page as 1. Writing
    // the page back then stores 1 and the former value is gone.
    case Kind::kFlag:
      *static_cast<int*>(member) = *static_cast<const int32_t*>(field) != 0 ? 1 : 0;
      break;
    // Narrowing loses digits: the double 0.1 becomes the nearest float, about 0.100000001.
    case Kind::kFloat:
      *static_cast<float*>(member) = static_cast<float>(*static_cast<const double*>(field));
      break;
    // The code and the block are taken for the same index i, which is also the cycle's place in
    // the page's arrays.
    case Kind::kCycles:
      for (int i = 0; i < kCycleCount; ++i) {
        // The code field is reached through a function and not a row, so its length comes from
        // POST_TEXT_SIZE instead of row.size.
        m.cycles->Code[i] = SheetTextFromField(PostCycleCodeText(def, i), POST_TEXT_SIZE);
        BlockFromRecord(PostCycleRowLines(def, i), &m.cycles->Block[i]);
      }
      break;
  }
}

// Moves one setting from its page to the record. Only the block and cycle kinds can fail. The
// block lists must be empty on entry, because BlockToRecord adds an element and does not replace
// what is there.
ErrorKind ToRecord(const Row& row, PostDefinition_t* def, const SheetModels& m) {
  void* field = row.kind == Kind::kCycles ? nullptr : row.record(def);
  void* member = row.kind == Kind::kCycles ? nullptr : row.model(m);
  switch (row.kind) {
    case Kind::kChar: {
      const std::u16string& text = *static_cast<const std::u16string*>(member);
      char16_t* c = static_cast<char16_t*>(field);
      // Only the first character is stored and the page's text is left alone: "AB" puts A in the
      // record while the member keeps "AB". An empty text stores zero, which FromRecord turns back
      // into an empty text.
      c[0] = text.empty() ? u'\0' : text[0];
      c[1] = u'\0';
      break;
    }
    case Kind::kShownText: {
      std::u16string& text = *static_cast<std::u16string*>(member);
      // Shortens the member itself before the copy, which is why the text is taken as a reference
      // that is not const. A transfer to the record can thus change this page's model.
      if (text.size() > POST_TEXT_MAX) text.resize(POST_TEXT_MAX);
      SheetTextToField(text, static_cast<char16_t*>(field), row.size);
      break;
    }
    // Unlike kShownText, a text that is too long is cut only in the record; the member keeps its
    // full length until the page is loaded again.
    case Kind::kText:
      SheetTextToField(*static_cast<const std::u16string*>(member), static_cast<char16_t*>(field), row.size);
      break;
    // Adds at most one element, whatever number of lines the member holds, and none when it is
    // empty.
    case Kind::kBlock: {
      const ErrorKind rc = BlockToRecord(*static_cast<const std::u16string*>(member), *static_cast<PostLineList**>(field));
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      break;
    }
    case Kind::kNumber:
      if (row.isDouble) {
        *static_cast<double*>(field) = *static_cast<const double*>(member);
      } else {
        *static_cast<int32_t*>(field) = *static_cast<const int*>(member);
      }
      break;
    // Stricter than the way in: a member of 2 or -1 is stored as 0, although the same value in the
    // record would set the page. Values that came through FromRecord are 0 or 1 and pass
    // unchanged.
    case Kind::kFlag:
      *static_cast<int32_t*>(field) = *static_cast<const int*>(member) == 1 ? 1 : 0;
      break;
    // Widening is exact but does not bring back the digits lost on the way in. A record value of
    // 0.1 that went to the page and back is stored as about 0.1000000015, even if nobody edited
    // it.
    case Kind::kFloat:
      *static_cast<double*>(field) = static_cast<double>(*static_cast<const float*>(member));
      break;
    case Kind::kCycles:
      for (int i = 0; i < kCycleCount; ++i) {
        SheetTextToField(m.cycles->Code[i], PostCycleCodeText(def, i), POST_TEXT_SIZE);
        const ErrorKind rc = BlockToRecord(m.cycles->Block[i], PostCycleRowLines(def, i));
        // Stops at the first cycle whose block fails. The cycles before it are complete, this one
        // has its new code but no block, and the later ones keep their old codes.
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      break;
  }
  return ERR_OK;
}

}  // namespace

std::u16string SheetTextFromField(const char16_t* field, int size) {
  // A negative size has to be caught here, because the cast to size_t below would turn it into a
  // huge bound.
  if (!field || size <= 0) return std::u16string();
  // The length is passed along, so the string constructor does not search for a terminator that a
  // full field may lack.
  return std::u16string(field, BoundedLength(field, static_cast<std::size_t>(size)));
}

void SheetTextToField(const std::u16string& text, char16_t* field, int size) {
  // With nothing to write to, the call does nothing; a size of 0 has no room even for the
  // terminator.
  if (!field || size <= 0) return;
  // One unit is kept back for the terminator. With size 4, "G0123" gives n = 3 and stores "G01",
  // while "G0" gives n = 2 and fits whole. With size 1, n is 0 and only the terminator is written.
  const std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
  text.copy(field, n);
  // copy() writes no terminator, so it is set here. Units behind it keep their old content, which
  // BoundedLength does not reach.
  field[n] = u'\0';
}

// Every page pointer in m must be set, since the rows go through them without a test. A null
// record leaves the models as they were.
void SheetFromRecord(const PostDefinition_t* def, const SheetModels& m) {
  if (!def) return;
  for (const Row& row : kRows) FromRecord(row, def, m);
}

ErrorKind SheetToRecord(PostDefinition_t* def, const SheetModels& m) {
  if (!def) return ErrorFail(ERR_BAD_ARG, kSrc);
  // This has to come before the rows: they add to the lists, so blocks left from the old
  // definition would stay in front of the new ones.
  QlwFreeBlockLists(def);
  // Set before the rows run, so the record carries the current version even when a later row
  // fails.
  def->Version = QLW_CURRENT_VERSION;
  for (const Row& row : kRows) {
    const ErrorKind rc = ToRecord(row, def, m);
    // Nothing is rolled back on a failure. Rows before this one hold the page's values, rows after
    // it keep their old texts and numbers, and the old blocks are already gone. The caller should
    // not take the record for the former definition.
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

int SheetCycleNameId(int index) {
  // Both ends are tested because the index goes straight into the name table; -1 and kCycleCount
  // itself give 0.
  if (index < 0 || index >= kCycleCount) return 0;
  return kCycleNames[index].nameId;
}

void* SheetModelMember(PostDefinition_t* def, const SheetModels& m, const void* recordField) {
  if (def == nullptr || recordField == nullptr) return nullptr;
  for (const Row& row : kRows)
    if (row.record(def) == recordField) return row.model(m);
  return nullptr;
}
