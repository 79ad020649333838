// Transfer of the definition settings between the record and the page models.
#include "app/SheetTransfer.h"

#include <cstddef>
#include <cstdlib>

#include "base/array.h"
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

const char kSrc[] = "app/SheetTransfer";

std::size_t BoundedLength(const char16_t* text, std::size_t size) {
  std::size_t n = 0;
  while (n < size && text[n] != 0) ++n;
  return n;
}

template <std::size_t N>
void TextFromRecord(const char16_t (&field)[N], std::u16string* member) {
  *member = SheetTextFromField(field, static_cast<int>(N));
}

template <std::size_t N>
void TextToRecord(const std::u16string& member, char16_t (&field)[N]) {
  SheetTextToField(member, field, static_cast<int>(N));
}

// A one-character setting: the page shows that character, the record keeps
// the first character the page holds.
void CharFromRecord(const char16_t (&field)[POST_CHAR_SIZE], std::u16string* member) {
  *member = field[0] != 0 ? std::u16string(1, field[0]) : std::u16string();
}

void CharToRecord(const std::u16string& member, char16_t (&field)[POST_CHAR_SIZE]) {
  field[0] = member.empty() ? u'\0' : member[0];
  field[1] = u'\0';
}

// Every line of the block followed by CR LF, appended to the member.
void BlockFromRecord(const PostLineList* list, std::u16string* member) {
  const int count = ArrayPtrCount(const_cast<PostLineList*>(list));
  for (int i = 0; i < count; ++i) {
    const char16_t* line = static_cast<const char16_t*>(ArrayPtrAt(const_cast<PostLineList*>(list), i));
    if (line) member->append(line);
    member->append(u"\r\n");
  }
}

// The whole member as one new element of the (emptied) list; the record
// owns the copy and frees it with free().
ErrorKind BlockToRecord(const std::u16string& member, PostLineList* list) {
  if (!list) {
    ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    return ERR_BAD_ARG;
  }
  char16_t* copy = static_cast<char16_t*>(std::calloc(member.size() + 1, sizeof(char16_t)));
  if (!copy) {
    ErrorTrace(ERR_NO_MEMORY, kSrc, __LINE__);
    return ERR_NO_MEMORY;
  }
  member.copy(copy, member.size());
  const ErrorKind rc = ArrayPtrAdd(copy, list);
  if (rc != ERR_OK) {
    std::free(copy);
    ErrorTrace(rc, kSrc, __LINE__);
    return rc;
  }
  return ERR_OK;
}

ErrorKind Fail(int line) {
  ErrorTrace(ERR_NO_MEMORY, kSrc, line);
  return ERR_NO_MEMORY;
}

// The code and block fields of the 41 cycles, in the page tree's order.
struct CycleFields {
  int nameId;
  std::size_t code;
  std::size_t block;
};
const CycleFields kCycles[PPCyclesModel::kCycleCount] = {
    {146, offsetof(PostCyclesSection_t, CycleOff), offsetof(PostCyclesSection_t, CycleOffCode)},
    {130, offsetof(PostCyclesSection_t, DrillNoDwell), offsetof(PostCyclesSection_t, DrillNoDwellCode)},
    {129, offsetof(PostCyclesSection_t, DrillDwell), offsetof(PostCyclesSection_t, DrillDwellCode)},
    {131, offsetof(PostCyclesSection_t, Deep), offsetof(PostCyclesSection_t, DeepCode)},
    {132, offsetof(PostCyclesSection_t, BreakChip), offsetof(PostCyclesSection_t, BreakChipCode)},
    {133, offsetof(PostCyclesSection_t, CounterSink), offsetof(PostCyclesSection_t, CounterSinkCode)},
    {134, offsetof(PostCyclesSection_t, TapClockwise), offsetof(PostCyclesSection_t, TapCWCode)},
    {135, offsetof(PostCyclesSection_t, TapCClockwise), offsetof(PostCyclesSection_t, TapCCWode)},
    {678, offsetof(PostCyclesSection_t, PeckTapClockwise), offsetof(PostCyclesSection_t, PeckTapCWCode)},
    {679, offsetof(PostCyclesSection_t, PeckTapCClockwise), offsetof(PostCyclesSection_t, PeckTapCCWCode)},
    {147, offsetof(PostCyclesSection_t, RigidTapClockwise), offsetof(PostCyclesSection_t, RigidTapClockwiseCode)},
    {148, offsetof(PostCyclesSection_t, RigidTapCClockwise), offsetof(PostCyclesSection_t, RigidTapCClockwiseCode)},
    {137, offsetof(PostCyclesSection_t, BoreDragNoDwell), offsetof(PostCyclesSection_t, BoreDragNoDwellCode)},
    {136, offsetof(PostCyclesSection_t, BoreDragDwell), offsetof(PostCyclesSection_t, BoreDragDwellCode)},
    {140, offsetof(PostCyclesSection_t, BoreNoDragNoDwellOrient), offsetof(PostCyclesSection_t, BoreNoDragNDOCode)},
    {138, offsetof(PostCyclesSection_t, BoreNoDragDwellOrient), offsetof(PostCyclesSection_t, BoreNoDragDOCode)},
    {141, offsetof(PostCyclesSection_t, BoreNoDragNoDwellNoOrient), offsetof(PostCyclesSection_t, BoreNoDragNDNOCode)},
    {139, offsetof(PostCyclesSection_t, BoreNoDragDwellNoOrient), offsetof(PostCyclesSection_t, BoreNoDragDNOCode)},
    {143, offsetof(PostCyclesSection_t, BoreManualNoDwell), offsetof(PostCyclesSection_t, BoreManualNoDwellCode)},
    {142, offsetof(PostCyclesSection_t, BoreManualDwell), offsetof(PostCyclesSection_t, BoreManualDwellCode)},
    {145, offsetof(PostCyclesSection_t, BoreReverseNoDwell), offsetof(PostCyclesSection_t, BoreReverseNoDwellCode)},
    {144, offsetof(PostCyclesSection_t, BoreReverseDwell), offsetof(PostCyclesSection_t, BoreReverseDwellCode)},
    {400, offsetof(PostCyclesSection_t, UDDrill01), offsetof(PostCyclesSection_t, UDDrill01Code)},
    {401, offsetof(PostCyclesSection_t, UDDrill02), offsetof(PostCyclesSection_t, UDDrill02Code)},
    {669, offsetof(PostCyclesSection_t, UDDrill03), offsetof(PostCyclesSection_t, UDDrill03Code)},
    {670, offsetof(PostCyclesSection_t, UDDrill04), offsetof(PostCyclesSection_t, UDDrill04Code)},
    {402, offsetof(PostCyclesSection_t, UDTap01), offsetof(PostCyclesSection_t, UDTap01Code)},
    {403, offsetof(PostCyclesSection_t, UDTap02), offsetof(PostCyclesSection_t, UDTap02Code)},
    {671, offsetof(PostCyclesSection_t, UDTap03), offsetof(PostCyclesSection_t, UDTap03Code)},
    {672, offsetof(PostCyclesSection_t, UDTap04), offsetof(PostCyclesSection_t, UDTap04Code)},
    {404, offsetof(PostCyclesSection_t, UDBore01), offsetof(PostCyclesSection_t, UDBore01Code)},
    {405, offsetof(PostCyclesSection_t, UDBore02), offsetof(PostCyclesSection_t, UDBore02Code)},
    {406, offsetof(PostCyclesSection_t, UDRBore01), offsetof(PostCyclesSection_t, UDRBore01Code)},
    {407, offsetof(PostCyclesSection_t, UDRBore02), offsetof(PostCyclesSection_t, UDRBore02Code)},
    {416, offsetof(PostCyclesSection_t, TurnCycleThreadAutomatic), offsetof(PostCyclesSection_t, TurnCycleThreadAutomaticCode)},
    {417, offsetof(PostCyclesSection_t, TurnCycleThreadBoxCycle), offsetof(PostCyclesSection_t, TurnCycleThreadBoxCycleCode)},
    {418, offsetof(PostCyclesSection_t, TurnCycleThreadSingleBlock), offsetof(PostCyclesSection_t, TurnCycleThreadSingleBlockCode)},
    {419, offsetof(PostCyclesSection_t, MachineControlCycle1), offsetof(PostCyclesSection_t, MachControlCycle1Code)},
    {420, offsetof(PostCyclesSection_t, MachineControlCycle2), offsetof(PostCyclesSection_t, MachControlCycle2Code)},
    {421, offsetof(PostCyclesSection_t, MachineControlCycle3), offsetof(PostCyclesSection_t, MachControlCycle3Code)},
    {422, offsetof(PostCyclesSection_t, MachineControlCycle4), offsetof(PostCyclesSection_t, MachControlCycle4Code)},
};

const char16_t (&CycleCodeField(const PostDefinition_t* def, int i))[POST_TEXT_SIZE] {
  const char* base = reinterpret_cast<const char*>(&def->Cycles);
  return *reinterpret_cast<const char16_t(*)[POST_TEXT_SIZE]>(base + kCycles[i].code);
}

char16_t (&CycleCodeField(PostDefinition_t* def, int i))[POST_TEXT_SIZE] {
  char* base = reinterpret_cast<char*>(&def->Cycles);
  return *reinterpret_cast<char16_t(*)[POST_TEXT_SIZE]>(base + kCycles[i].code);
}

PostLineList* CycleBlockField(const PostDefinition_t* def, int i) {
  const char* base = reinterpret_cast<const char*>(&def->Cycles);
  return *reinterpret_cast<PostLineList* const*>(base + kCycles[i].block);
}

const int kCycleCount = PPCyclesModel::kCycleCount;

}  // namespace

std::u16string SheetTextFromField(const char16_t* field, int size) {
  if (!field || size <= 0) return std::u16string();
  return std::u16string(field, BoundedLength(field, static_cast<std::size_t>(size)));
}

void SheetTextToField(const std::u16string& text, char16_t* field, int size) {
  if (!field || size <= 0) return;
  const std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
  text.copy(field, n);
  field[n] = u'\0';
}

void SheetFromRecord(const PostDefinition_t* def, const SheetModels& m) {
  if (!def) return;
  CharFromRecord(def->General.StartReadingChar, &m.general->StartReadingChar);
  CharFromRecord(def->General.StopReadingChar, &m.general->StopReadingChar);
  CharFromRecord(def->General.UserDefinedDelimiter, &m.general->UserDefinedDelimiter);
  CharFromRecord(def->General.EndBlockCharacter, &m.general->EndBlockCharacter);
  TextFromRecord(def->General.PrefixLetter, &m.general->PrefixLetter);
  TextFromRecord(def->General.AbsCode, &m.general->AbsCode);
  TextFromRecord(def->General.IncCode, &m.general->IncCode);
  TextFromRecord(def->General.AbsCenterCode, &m.general->AbsCenterCode);
  TextFromRecord(def->General.InchCode, &m.general->InchCode);
  TextFromRecord(def->General.MetricCode, &m.general->MetricCode);
  TextFromRecord(def->General.CommentStartChar, &m.general->CommentStartChar);
  TextFromRecord(def->General.CommentEndChar, &m.general->CommentEndChar);
  m.general->UseSequencNo = def->General.UseSequencNo;
  m.general->Increment = def->General.Increment;
  m.general->SequenceStartNo = def->General.SequenceStartNo;
  m.general->ShowLeadingZeros = def->General.ShowLeadingZeros;
  m.general->LeadingZerosNumOfDigit = def->General.LeadingZerosNumOfDigit;
  m.general->Mode = def->General.Mode;
  m.general->Units = def->General.Units;
  m.general->ModalGCode = def->General.ModalGCode;
  m.general->ModalXYZ = def->General.ModalXYZ;
  m.general->ModalFeedrate = def->General.ModalFeedrate;
  m.general->ModalSpindle = def->General.ModalSpindle;
  m.general->Delimiter = def->General.Delimiter;
  m.general->OutputPlusSign = def->General.OutputPlusSign;
  m.general->CommentOutput = def->General.CommentOutput;
  m.general->CommentSequenceMode = def->General.CommentSequenceMode;
  m.general->XYZShowLeadingZeros = def->General.XYZShowLeadingZeros;
  TextFromRecord(def->Motion.BlockPrefix, &m.motion->BlockPrefix);
  TextFromRecord(def->Motion.LinearMotionCode, &m.motion->LinearMotionCode);
  TextFromRecord(def->Motion.RapidMotionCode, &m.motion->RapidMotionCode);
  TextFromRecord(def->Motion.BlockPostfix, &m.motion->BlockPostfix);
  TextFromRecord(def->Motion.LinearBlock, &m.motion->LinearBlock);
  m.motion->Order = def->Motion.Order;
  m.motion->NumOfDecimalPlaces = def->Motion.NumOfDecimalPlaces;
  m.motion->ShowMotionTrailingZeros = def->Motion.ShowMotionTrailingZeros;
  m.motion->OutputCutMacroBeforePlunge = def->Motion.OutputCutMacroBeforePlunge;
  m.motion->ScaleFactorX = def->Motion.ScaleFactorX;
  m.motion->ScaleFactorY = def->Motion.ScaleFactorY;
  m.motion->ScaleFactorZ = def->Motion.ScaleFactorZ;
  BlockFromRecord(def->Motion.RapidBlock, &m.motion->RapidBlock);
  TextFromRecord(def->Circle.ClockwiseArcCode, &m.circle->ClockwiseArcCode);
  TextFromRecord(def->Circle.CClockwiseArcCode, &m.circle->CClockwiseArcCode);
  TextFromRecord(def->Circle.XYPlaneCode, &m.circle->XYPlaneCode);
  TextFromRecord(def->Circle.YZPlaneCode, &m.circle->YZPlaneCode);
  TextFromRecord(def->Circle.ZXPlaneCode, &m.circle->ZXPlaneCode);
  m.circle->ArcCenterCoordinate = def->Circle.ArcCenterCoordinate;
  m.circle->Format = def->Circle.Format;
  m.circle->Modal = def->Circle.Modal;
  m.circle->SignedRadius = def->Circle.SignedRadius;
  m.circle->SwitchPlanes = def->Circle.SwitchPlanes;
  m.circle->LimitArcs = def->Circle.LimitArcs;
  m.circle->LimitAngle = def->Circle.LimitAngle;
  BlockFromRecord(def->Circle.BlockXY, &m.circle->BlockXY);
  BlockFromRecord(def->Circle.BlockZX, &m.circle->BlockZX);
  BlockFromRecord(def->Circle.BlockYZ, &m.circle->BlockYZ);
  TextFromRecord(def->Spindle.BlockPrefix, &m.spindle->BlockPrefix);
  TextFromRecord(def->Spindle.Code, &m.spindle->Code);
  TextFromRecord(def->Spindle.BlockPostfix, &m.spindle->BlockPostfix);
  TextFromRecord(def->Spindle.ClockwiseRotationCode, &m.spindle->ClockwiseRotationCode);
  TextFromRecord(def->Spindle.CClockwiseRotationCode, &m.spindle->CClockwiseRotationCode);
  TextFromRecord(def->Spindle.OffCode, &m.spindle->OffCode);
  TextFromRecord(def->Spindle.ConstantRotationSpeed, &m.spindle->ConstantRotationSpeed);
  TextFromRecord(def->Spindle.ConstantSurfaceSpeed, &m.spindle->ConstantSurfaceSpeed);
  TextFromRecord(def->Spindle.Block, &m.spindle->Block);
  m.spindle->HighValue = def->Spindle.HighValue;
  m.spindle->LowValue = def->Spindle.LowValue;
  m.spindle->ScaleFactor = def->Spindle.ScaleFactor;
  m.spindle->NumOfDecimalPlaces = def->Spindle.NumOfDecimalPlaces;
  m.spindle->ShowSpindleTrailingZeros = def->Spindle.ShowSpindleTrailingZeros;
  TextFromRecord(def->Feedrate.BlockPrefix, &m.feedRate->BlockPrefix);
  TextFromRecord(def->Feedrate.Code, &m.feedRate->Code);
  TextFromRecord(def->Feedrate.BlockPostfix, &m.feedRate->BlockPostfix);
  TextFromRecord(def->Feedrate.UnitsPerRevolution, &m.feedRate->UnitsPerRevolution);
  TextFromRecord(def->Feedrate.UnitsPerMinute, &m.feedRate->UnitsPerMinute);
  TextFromRecord(def->Feedrate.InverseTimeFeedRateOn, &m.feedRate->InverseTimeFeedRateOn);
  TextFromRecord(def->Feedrate.InverseTimeFeedRateOff, &m.feedRate->InverseTimeFeedRateOff);
  TextFromRecord(def->Feedrate.Block, &m.feedRate->Block);
  m.feedRate->HighValue = def->Feedrate.HighValue;
  m.feedRate->LowValue = def->Feedrate.LowValue;
  m.feedRate->ScaleFactor = def->Feedrate.ScaleFactor;
  m.feedRate->FeedScaleFactor = def->Feedrate.FeedScaleFactor;
  m.feedRate->ZScaleFactor = def->Feedrate.ZScaleFactor;
  m.feedRate->OutputPlace = def->Feedrate.OutputPlace;
  m.feedRate->NumOfDecimalPlaces = def->Feedrate.NumOfDecimalPlaces;
  m.feedRate->ShowTrailingZeros = def->Feedrate.ShowTrailingZeros;
  m.feedRate->FeedNumOfDecimalPlaces = def->Feedrate.FeedNumOfDecimalPlaces;
  m.feedRate->FeedShowTrailingZeros = def->Feedrate.FeedShowTrailingZeros;
  m.feedRate->DoInverseTimeFeedRates = def->Feedrate.DoInverseTimeFeedRates;
  m.toolChange->Use2DigitFormat = def->ToolChange.Use2DigitFormat != 0 ? 1 : 0;
  m.toolChange->OutputToolListAsComments = def->ToolChange.OutputToolListAsComments != 0 ? 1 : 0;
  BlockFromRecord(def->ToolChange.FirstMacro, &m.toolChange->FirstMacro);
  BlockFromRecord(def->ToolChange.Macro, &m.toolChange->Macro);
  BlockFromRecord(def->StartupProgramCode, &m.startEnd->StartupProgramCode);
  BlockFromRecord(def->EndProgramCode, &m.startEnd->EndProgramCode);
  TextFromRecord(def->Misc.CoolantOff, &m.misc->CoolantOff);
  TextFromRecord(def->Misc.CoolantOn, &m.misc->CoolantOn);
  TextFromRecord(def->Misc.CoolantMist, &m.misc->CoolantMist);
  TextFromRecord(def->Misc.CoolantFlood, &m.misc->CoolantFlood);
  TextFromRecord(def->Misc.CoolantThru, &m.misc->CoolantThru);
  TextFromRecord(def->Misc.CoolantTap, &m.misc->CoolantTap);
  TextFromRecord(def->Misc.CompensationOff, &m.misc->CompensationOff);
  TextFromRecord(def->Misc.CompensationLeft, &m.misc->CompensationLeft);
  TextFromRecord(def->Misc.CompensationRight, &m.misc->CompensationRight);
  TextFromRecord(def->Misc.CompensationLength, &m.misc->CompensationLength);
  TextFromRecord(def->Misc.WorkOffset, &m.misc->WorkOffset);
  TextFromRecord(def->Cycles.OptCycleCoordBlk, &m.cycles->OptCycleCoordBlk);
  m.cycles->Optimize = def->Cycles.Optimize;
  m.cycles->NumOfDecimalPlacesForDwell = def->Cycles.NumOfDecimalPlacesForDwell;
  m.cycles->NumOfDecimalPlacesForThreadFirstDepth = def->Cycles.NumOfDecimalPlacesForThreadFirstDepth;
  m.cycles->ScaleFactor = def->Cycles.ScaleFactor;
  m.cycles->ScaleFactorThreadFirstDepth = static_cast<float>(def->Cycles.ScaleFactorThreadFirstDepth);
  for (int i = 0; i < kCycleCount; ++i) {
    TextFromRecord(CycleCodeField(def, i), &m.cycles->Code[i]);
    BlockFromRecord(CycleBlockField(def, i), &m.cycles->Block[i]);
  }
  TextFromRecord(def->AxisMotion.ClockwiseRotation, &m.axisMotion->ClockwiseRotation);
  TextFromRecord(def->AxisMotion.CClockwiseRotation, &m.axisMotion->CClockwiseRotation);
  TextFromRecord(def->AxisMotion.Aaxis, &m.axisMotion->Aaxis);
  TextFromRecord(def->AxisMotion.Baxis, &m.axisMotion->Baxis);
  TextFromRecord(def->AxisMotion.Caxis, &m.axisMotion->Caxis);
  m.axisMotion->ScaleFactor = def->AxisMotion.ScaleFactor;
  m.axisMotion->NumOfDecimalPlaces = def->AxisMotion.NumOfDecimalPlaces;
  m.axisMotion->ShowTrailingZeros = def->AxisMotion.ShowTrailingZeros;
  m.axisMotion->IgnoreRotationDirMacro = def->AxisMotion.IgnoreRotationDirMacro;
  BlockFromRecord(def->AxisMotion.LinearBlock, &m.axisMotion->LinearBlock);
  BlockFromRecord(def->AxisMotion.RapidBlock, &m.axisMotion->RapidBlock);
  TextFromRecord(def->HelixSpiral.ClockwiseArcCodeHelix, &m.helixSpiral->ClockwiseArcCodeHelix);
  TextFromRecord(def->HelixSpiral.CClockwiseArcCodeHelix, &m.helixSpiral->CClockwiseArcCodeHelix);
  TextFromRecord(def->HelixSpiral.ClockwiseArcCodeSpiral, &m.helixSpiral->ClockwiseArcCodeSpiral);
  TextFromRecord(def->HelixSpiral.CClockwiseArcCodeSpiral, &m.helixSpiral->CClockwiseArcCodeSpiral);
  BlockFromRecord(def->HelixSpiral.BlockXYHelix, &m.helixSpiral->BlockXYHelix);
  BlockFromRecord(def->HelixSpiral.BlockZXHelix, &m.helixSpiral->BlockZXHelix);
  BlockFromRecord(def->HelixSpiral.BlockYZHelix, &m.helixSpiral->BlockYZHelix);
  BlockFromRecord(def->HelixSpiral.BlockXYSpiral, &m.helixSpiral->BlockXYSpiral);
  BlockFromRecord(def->HelixSpiral.BlockZXSpiral, &m.helixSpiral->BlockZXSpiral);
  BlockFromRecord(def->HelixSpiral.BlockYZSpiral, &m.helixSpiral->BlockYZSpiral);
  BlockFromRecord(def->Setup.Setup0Block, &m.setup->Setup0Block);
  BlockFromRecord(def->Setup.Setup1Block, &m.setup->Setup1Block);
  BlockFromRecord(def->ToolChange.CutComLeft, &m.cutterComp->CutComLeft);
  BlockFromRecord(def->ToolChange.CutComRight, &m.cutterComp->CutComRight);
  BlockFromRecord(def->ToolChange.CutComOff, &m.cutterComp->CutComOff);
  BlockFromRecord(def->CutMotionStartupCode, &m.cutMotion->CutMotionStartupCode);
  BlockFromRecord(def->CutMotionEndCode, &m.cutMotion->CutMotionEndCode);
}

ErrorKind SheetToRecord(PostDefinition_t* def, const SheetModels& m) {
  if (!def) {
    ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    return ERR_BAD_ARG;
  }
  QlwFreeBlockLists(def);
  def->Version = QLW_CURRENT_VERSION;
  CharToRecord(m.general->StartReadingChar, def->General.StartReadingChar);
  CharToRecord(m.general->StopReadingChar, def->General.StopReadingChar);
  CharToRecord(m.general->UserDefinedDelimiter, def->General.UserDefinedDelimiter);
  CharToRecord(m.general->EndBlockCharacter, def->General.EndBlockCharacter);
  // The one text the page itself is cut to the field, so it shows what is stored.
  if (m.general->PrefixLetter.size() > POST_TEXT_MAX) m.general->PrefixLetter.resize(POST_TEXT_MAX);
  TextToRecord(m.general->PrefixLetter, def->General.PrefixLetter);
  TextToRecord(m.general->AbsCode, def->General.AbsCode);
  TextToRecord(m.general->IncCode, def->General.IncCode);
  TextToRecord(m.general->AbsCenterCode, def->General.AbsCenterCode);
  TextToRecord(m.general->InchCode, def->General.InchCode);
  TextToRecord(m.general->MetricCode, def->General.MetricCode);
  TextToRecord(m.general->CommentStartChar, def->General.CommentStartChar);
  TextToRecord(m.general->CommentEndChar, def->General.CommentEndChar);
  def->General.UseSequencNo = m.general->UseSequencNo;
  def->General.Increment = m.general->Increment;
  def->General.SequenceStartNo = m.general->SequenceStartNo;
  def->General.ShowLeadingZeros = m.general->ShowLeadingZeros;
  def->General.LeadingZerosNumOfDigit = m.general->LeadingZerosNumOfDigit;
  def->General.Mode = m.general->Mode;
  def->General.Units = m.general->Units;
  def->General.ModalGCode = m.general->ModalGCode;
  def->General.ModalXYZ = m.general->ModalXYZ;
  def->General.ModalFeedrate = m.general->ModalFeedrate;
  def->General.ModalSpindle = m.general->ModalSpindle;
  def->General.Delimiter = m.general->Delimiter;
  def->General.OutputPlusSign = m.general->OutputPlusSign;
  def->General.CommentOutput = m.general->CommentOutput;
  def->General.CommentSequenceMode = m.general->CommentSequenceMode;
  def->General.XYZShowLeadingZeros = m.general->XYZShowLeadingZeros;
  TextToRecord(m.motion->BlockPrefix, def->Motion.BlockPrefix);
  TextToRecord(m.motion->LinearMotionCode, def->Motion.LinearMotionCode);
  TextToRecord(m.motion->RapidMotionCode, def->Motion.RapidMotionCode);
  TextToRecord(m.motion->BlockPostfix, def->Motion.BlockPostfix);
  TextToRecord(m.motion->LinearBlock, def->Motion.LinearBlock);
  def->Motion.Order = m.motion->Order;
  def->Motion.NumOfDecimalPlaces = m.motion->NumOfDecimalPlaces;
  def->Motion.ShowMotionTrailingZeros = m.motion->ShowMotionTrailingZeros;
  def->Motion.OutputCutMacroBeforePlunge = m.motion->OutputCutMacroBeforePlunge;
  def->Motion.ScaleFactorX = m.motion->ScaleFactorX;
  def->Motion.ScaleFactorY = m.motion->ScaleFactorY;
  def->Motion.ScaleFactorZ = m.motion->ScaleFactorZ;
  if (BlockToRecord(m.motion->RapidBlock, def->Motion.RapidBlock) != ERR_OK) return Fail(__LINE__);
  TextToRecord(m.circle->ClockwiseArcCode, def->Circle.ClockwiseArcCode);
  TextToRecord(m.circle->CClockwiseArcCode, def->Circle.CClockwiseArcCode);
  TextToRecord(m.circle->XYPlaneCode, def->Circle.XYPlaneCode);
  TextToRecord(m.circle->YZPlaneCode, def->Circle.YZPlaneCode);
  TextToRecord(m.circle->ZXPlaneCode, def->Circle.ZXPlaneCode);
  def->Circle.ArcCenterCoordinate = m.circle->ArcCenterCoordinate;
  def->Circle.Format = m.circle->Format;
  def->Circle.Modal = m.circle->Modal;
  def->Circle.SignedRadius = m.circle->SignedRadius;
  def->Circle.SwitchPlanes = m.circle->SwitchPlanes;
  def->Circle.LimitArcs = m.circle->LimitArcs;
  def->Circle.LimitAngle = m.circle->LimitAngle;
  if (BlockToRecord(m.circle->BlockXY, def->Circle.BlockXY) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.circle->BlockZX, def->Circle.BlockZX) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.circle->BlockYZ, def->Circle.BlockYZ) != ERR_OK) return Fail(__LINE__);
  TextToRecord(m.spindle->BlockPrefix, def->Spindle.BlockPrefix);
  TextToRecord(m.spindle->Code, def->Spindle.Code);
  TextToRecord(m.spindle->BlockPostfix, def->Spindle.BlockPostfix);
  TextToRecord(m.spindle->ClockwiseRotationCode, def->Spindle.ClockwiseRotationCode);
  TextToRecord(m.spindle->CClockwiseRotationCode, def->Spindle.CClockwiseRotationCode);
  TextToRecord(m.spindle->OffCode, def->Spindle.OffCode);
  TextToRecord(m.spindle->ConstantRotationSpeed, def->Spindle.ConstantRotationSpeed);
  TextToRecord(m.spindle->ConstantSurfaceSpeed, def->Spindle.ConstantSurfaceSpeed);
  TextToRecord(m.spindle->Block, def->Spindle.Block);
  def->Spindle.HighValue = m.spindle->HighValue;
  def->Spindle.LowValue = m.spindle->LowValue;
  def->Spindle.ScaleFactor = m.spindle->ScaleFactor;
  def->Spindle.NumOfDecimalPlaces = m.spindle->NumOfDecimalPlaces;
  def->Spindle.ShowSpindleTrailingZeros = m.spindle->ShowSpindleTrailingZeros;
  TextToRecord(m.feedRate->BlockPrefix, def->Feedrate.BlockPrefix);
  TextToRecord(m.feedRate->Code, def->Feedrate.Code);
  TextToRecord(m.feedRate->BlockPostfix, def->Feedrate.BlockPostfix);
  TextToRecord(m.feedRate->UnitsPerRevolution, def->Feedrate.UnitsPerRevolution);
  TextToRecord(m.feedRate->UnitsPerMinute, def->Feedrate.UnitsPerMinute);
  TextToRecord(m.feedRate->InverseTimeFeedRateOn, def->Feedrate.InverseTimeFeedRateOn);
  TextToRecord(m.feedRate->InverseTimeFeedRateOff, def->Feedrate.InverseTimeFeedRateOff);
  TextToRecord(m.feedRate->Block, def->Feedrate.Block);
  def->Feedrate.HighValue = m.feedRate->HighValue;
  def->Feedrate.LowValue = m.feedRate->LowValue;
  def->Feedrate.ScaleFactor = m.feedRate->ScaleFactor;
  def->Feedrate.FeedScaleFactor = m.feedRate->FeedScaleFactor;
  def->Feedrate.ZScaleFactor = m.feedRate->ZScaleFactor;
  def->Feedrate.OutputPlace = m.feedRate->OutputPlace;
  def->Feedrate.NumOfDecimalPlaces = m.feedRate->NumOfDecimalPlaces;
  def->Feedrate.ShowTrailingZeros = m.feedRate->ShowTrailingZeros;
  def->Feedrate.FeedNumOfDecimalPlaces = m.feedRate->FeedNumOfDecimalPlaces;
  def->Feedrate.FeedShowTrailingZeros = m.feedRate->FeedShowTrailingZeros;
  def->Feedrate.DoInverseTimeFeedRates = m.feedRate->DoInverseTimeFeedRates;
  def->ToolChange.Use2DigitFormat = m.toolChange->Use2DigitFormat == 1 ? 1 : 0;
  def->ToolChange.OutputToolListAsComments = m.toolChange->OutputToolListAsComments == 1 ? 1 : 0;
  if (BlockToRecord(m.toolChange->FirstMacro, def->ToolChange.FirstMacro) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.toolChange->Macro, def->ToolChange.Macro) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.startEnd->StartupProgramCode, def->StartupProgramCode) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.startEnd->EndProgramCode, def->EndProgramCode) != ERR_OK) return Fail(__LINE__);
  TextToRecord(m.misc->CoolantOff, def->Misc.CoolantOff);
  TextToRecord(m.misc->CoolantOn, def->Misc.CoolantOn);
  TextToRecord(m.misc->CoolantMist, def->Misc.CoolantMist);
  TextToRecord(m.misc->CoolantFlood, def->Misc.CoolantFlood);
  TextToRecord(m.misc->CoolantThru, def->Misc.CoolantThru);
  TextToRecord(m.misc->CoolantTap, def->Misc.CoolantTap);
  TextToRecord(m.misc->CompensationOff, def->Misc.CompensationOff);
  TextToRecord(m.misc->CompensationLeft, def->Misc.CompensationLeft);
  TextToRecord(m.misc->CompensationRight, def->Misc.CompensationRight);
  TextToRecord(m.misc->CompensationLength, def->Misc.CompensationLength);
  TextToRecord(m.misc->WorkOffset, def->Misc.WorkOffset);
  TextToRecord(m.cycles->OptCycleCoordBlk, def->Cycles.OptCycleCoordBlk);
  def->Cycles.Optimize = m.cycles->Optimize;
  def->Cycles.NumOfDecimalPlacesForDwell = m.cycles->NumOfDecimalPlacesForDwell;
  def->Cycles.NumOfDecimalPlacesForThreadFirstDepth = m.cycles->NumOfDecimalPlacesForThreadFirstDepth;
  def->Cycles.ScaleFactor = m.cycles->ScaleFactor;
  def->Cycles.ScaleFactorThreadFirstDepth = static_cast<double>(m.cycles->ScaleFactorThreadFirstDepth);
  for (int i = 0; i < kCycleCount; ++i) {
    TextToRecord(m.cycles->Code[i], CycleCodeField(def, i));
    if (BlockToRecord(m.cycles->Block[i], CycleBlockField(def, i)) != ERR_OK) return Fail(__LINE__);
  }
  TextToRecord(m.axisMotion->ClockwiseRotation, def->AxisMotion.ClockwiseRotation);
  TextToRecord(m.axisMotion->CClockwiseRotation, def->AxisMotion.CClockwiseRotation);
  TextToRecord(m.axisMotion->Aaxis, def->AxisMotion.Aaxis);
  TextToRecord(m.axisMotion->Baxis, def->AxisMotion.Baxis);
  TextToRecord(m.axisMotion->Caxis, def->AxisMotion.Caxis);
  def->AxisMotion.ScaleFactor = m.axisMotion->ScaleFactor;
  def->AxisMotion.NumOfDecimalPlaces = m.axisMotion->NumOfDecimalPlaces;
  def->AxisMotion.ShowTrailingZeros = m.axisMotion->ShowTrailingZeros;
  def->AxisMotion.IgnoreRotationDirMacro = m.axisMotion->IgnoreRotationDirMacro;
  if (BlockToRecord(m.axisMotion->LinearBlock, def->AxisMotion.LinearBlock) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.axisMotion->RapidBlock, def->AxisMotion.RapidBlock) != ERR_OK) return Fail(__LINE__);
  TextToRecord(m.helixSpiral->ClockwiseArcCodeHelix, def->HelixSpiral.ClockwiseArcCodeHelix);
  TextToRecord(m.helixSpiral->CClockwiseArcCodeHelix, def->HelixSpiral.CClockwiseArcCodeHelix);
  TextToRecord(m.helixSpiral->ClockwiseArcCodeSpiral, def->HelixSpiral.ClockwiseArcCodeSpiral);
  TextToRecord(m.helixSpiral->CClockwiseArcCodeSpiral, def->HelixSpiral.CClockwiseArcCodeSpiral);
  if (BlockToRecord(m.helixSpiral->BlockXYHelix, def->HelixSpiral.BlockXYHelix) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.helixSpiral->BlockZXHelix, def->HelixSpiral.BlockZXHelix) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.helixSpiral->BlockYZHelix, def->HelixSpiral.BlockYZHelix) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.helixSpiral->BlockXYSpiral, def->HelixSpiral.BlockXYSpiral) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.helixSpiral->BlockZXSpiral, def->HelixSpiral.BlockZXSpiral) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.helixSpiral->BlockYZSpiral, def->HelixSpiral.BlockYZSpiral) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.setup->Setup0Block, def->Setup.Setup0Block) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.setup->Setup1Block, def->Setup.Setup1Block) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.cutterComp->CutComLeft, def->ToolChange.CutComLeft) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.cutterComp->CutComRight, def->ToolChange.CutComRight) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.cutterComp->CutComOff, def->ToolChange.CutComOff) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.cutMotion->CutMotionStartupCode, def->CutMotionStartupCode) != ERR_OK) return Fail(__LINE__);
  if (BlockToRecord(m.cutMotion->CutMotionEndCode, def->CutMotionEndCode) != ERR_OK) return Fail(__LINE__);
  return ERR_OK;
}

int SheetCycleNameId(int index) {
  if (index < 0 || index >= kCycleCount) return 0;
  return kCycles[index].nameId;
}
