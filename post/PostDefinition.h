// The post-processor definition record.
//
// PostDefinition_t is the in-memory form of one *.spm file: the settings of
// every section in fixed-size fields (so that reading or setting a value never
// allocates) and the macro blocks as line lists. A field bears the name of its
// file key inside its section record: the setting GENERAL_PrefixLetter is
// General.PrefixLetter. The record owns its 64 line lists and every line in
// them; qlw.h creates, defaults, reads, writes and frees it.
#pragma once

#include <cstdint>

struct ArrayPtr_t;

// One multi-line macro block: an ArrayPtr_t of malloc'ed, zero-terminated
// lines (capacity 25, growth step 5). The list owns its lines; a line carries
// no line end, but may hold an embedded CR LF pair made by an upgrade.
using PostLineList = ArrayPtr_t;

enum : int {
  POST_TEXT_SIZE = 1024,  // a text field: at most 1023 characters and the terminator
  POST_TEXT_MAX = POST_TEXT_SIZE - 1,
  POST_CHAR_SIZE = 2,     // a character field: one character and the terminator
  POST_LINE_LISTS = 64,   // line lists held by every record
};

struct PostGeneralSection_t {
  char16_t StartReadingChar[POST_CHAR_SIZE];
  char16_t StopReadingChar[POST_CHAR_SIZE];
  int32_t UseSequencNo;
  char16_t PrefixLetter[POST_TEXT_SIZE];
  int32_t Increment;
  int32_t SequenceStartNo;
  int32_t ShowLeadingZeros;
  int32_t LeadingZerosNumOfDigit;
  int32_t Mode;
  char16_t AbsCode[POST_TEXT_SIZE];
  char16_t IncCode[POST_TEXT_SIZE];
  char16_t AbsCenterCode[POST_TEXT_SIZE];
  int32_t Units;
  char16_t InchCode[POST_TEXT_SIZE];
  char16_t MetricCode[POST_TEXT_SIZE];
  int32_t ModalGCode;
  int32_t ModalXYZ;
  int32_t ModalFeedrate;
  int32_t ModalSpindle;
  int32_t Delimiter;
  char16_t UserDefinedDelimiter[POST_CHAR_SIZE];
  char16_t EndBlockCharacter[POST_CHAR_SIZE];
  int32_t OutputPlusSign;
  int32_t CommentOutput;
  char16_t CommentStartChar[POST_TEXT_SIZE];
  char16_t CommentEndChar[POST_TEXT_SIZE];
  int32_t CommentSequenceMode;
  char16_t XRegister[POST_CHAR_SIZE];
  char16_t YRegister[POST_CHAR_SIZE];
  char16_t ZRegister[POST_CHAR_SIZE];
  int32_t XYZShowLeadingZeros;
  int32_t XYZLeadingZerosNumOfDigit;
};

struct PostMotionSection_t {
  char16_t BlockPrefix[POST_TEXT_SIZE];
  char16_t LinearMotionCode[POST_TEXT_SIZE];
  char16_t RapidMotionCode[POST_TEXT_SIZE];
  char16_t BlockPostfix[POST_TEXT_SIZE];
  int32_t Order;
  int32_t RapidFormat;
  double ScaleFactorX;
  double ScaleFactorY;
  double ScaleFactorZ;
  int32_t NumOfDecimalPlaces;
  char16_t LinearBlock[POST_TEXT_SIZE];  // block format: leading blanks kept
  PostLineList* RapidBlock;
  int32_t ShowMotionTrailingZeros;
  int32_t OutputCutMacroBeforePlunge;
};

struct PostCircleSection_t {
  char16_t ClockwiseArcCode[POST_TEXT_SIZE];
  char16_t CClockwiseArcCode[POST_TEXT_SIZE];
  char16_t XYPlaneCode[POST_TEXT_SIZE];
  char16_t YZPlaneCode[POST_TEXT_SIZE];
  char16_t ZXPlaneCode[POST_TEXT_SIZE];
  int32_t ArcCenterCoordinate;
  int32_t Format;
  int32_t Modal;
  int32_t SignedRadius;
  int32_t SwitchPlanes;
  int32_t LimitArcs;
  double LimitAngle;
  PostLineList* BlockXY;
  PostLineList* BlockZX;
  PostLineList* BlockYZ;
  // Not a setting: the posting engine keeps the plane of the arc it emits
  // here (0 XY, 1 ZX, 2 YZ). Never read from or written to a file.
  int32_t ArcPlane;
  char16_t IRegister[POST_TEXT_SIZE];
  char16_t JRegister[POST_TEXT_SIZE];
  char16_t KRegister[POST_TEXT_SIZE];
  char16_t RRegister[POST_TEXT_SIZE];
};

struct PostSpindleSection_t {
  char16_t BlockPrefix[POST_TEXT_SIZE];
  char16_t Code[POST_TEXT_SIZE];
  char16_t BlockPostfix[POST_TEXT_SIZE];
  char16_t ClockwiseRotationCode[POST_TEXT_SIZE];
  char16_t CClockwiseRotationCode[POST_TEXT_SIZE];
  char16_t OffCode[POST_TEXT_SIZE];
  double HighValue;
  double LowValue;
  double ScaleFactor;
  int32_t NumOfDecimalPlaces;
  char16_t Block[POST_TEXT_SIZE];  // block format: leading blanks kept
  int32_t ShowSpindleTrailingZeros;
  char16_t ConstantRotationSpeed[POST_TEXT_SIZE];
  char16_t ConstantSurfaceSpeed[POST_TEXT_SIZE];
};

struct PostFeedrateSection_t {
  char16_t BlockPrefix[POST_TEXT_SIZE];
  char16_t Code[POST_TEXT_SIZE];
  char16_t BlockPostfix[POST_TEXT_SIZE];
  double HighValue;
  double LowValue;
  int32_t OutputPlace;
  char16_t Block[POST_TEXT_SIZE];  // block format: leading blanks kept
  double ScaleFactor;
  int32_t NumOfDecimalPlaces;
  int32_t ShowTrailingZeros;
  double FeedScaleFactor;
  int32_t FeedNumOfDecimalPlaces;
  int32_t FeedShowTrailingZeros;
  double ZScaleFactor;
  char16_t UnitsPerRevolution[POST_TEXT_SIZE];
  char16_t UnitsPerMinute[POST_TEXT_SIZE];
  int32_t DoInverseTimeFeedRates;
  char16_t InverseTimeFeedRateOn[POST_TEXT_SIZE];
  char16_t InverseTimeFeedRateOff[POST_TEXT_SIZE];
};

struct PostToolChangeSection_t {
  PostLineList* FirstMacro;
  PostLineList* Macro;
  PostLineList* CutComLeft;
  PostLineList* CutComRight;
  PostLineList* CutComOff;
  char16_t AdjustRegister[POST_CHAR_SIZE];
  int32_t Use2DigitFormat;
  int32_t OutputToolListAsComments;
};

// File section GENERALMOTION (older files: TOOLAXIS).
struct PostAxisMotionSection_t {
  char16_t ClockwiseRotation[POST_TEXT_SIZE];
  char16_t CClockwiseRotation[POST_TEXT_SIZE];
  char16_t Aaxis[POST_TEXT_SIZE];
  char16_t Baxis[POST_TEXT_SIZE];
  char16_t Caxis[POST_TEXT_SIZE];
  double ScaleFactor;
  int32_t NumOfDecimalPlaces;
  int32_t ShowTrailingZeros;
  int32_t RestrictToPositiveAngles;
  int32_t IgnoreRotationDirMacro;
  PostLineList* LinearBlock;
  PostLineList* RapidBlock;
};

// File section MISCELLANEOUS.
struct PostMiscSection_t {
  char16_t CoolantOff[POST_TEXT_SIZE];
  char16_t CoolantOn[POST_TEXT_SIZE];
  char16_t CoolantMist[POST_TEXT_SIZE];
  char16_t CoolantFlood[POST_TEXT_SIZE];
  char16_t CoolantThru[POST_TEXT_SIZE];
  char16_t CoolantTap[POST_TEXT_SIZE];
  char16_t CompensationOff[POST_TEXT_SIZE];
  char16_t CompensationLeft[POST_TEXT_SIZE];
  char16_t CompensationRight[POST_TEXT_SIZE];
  char16_t CompensationLength[POST_TEXT_SIZE];
  char16_t WorkOffset[POST_TEXT_SIZE];
};

// Each cycle kind has a code and a macro; the macro is the code's name with
// "Code" appended, except for the historic short names (TapCWCode, TapCCWode,
// BoreNoDragDOCode, MachControlCycle1Code, ...), which are file keys.
struct PostCyclesSection_t {
  char16_t DrillDwell[POST_TEXT_SIZE];
  char16_t DrillNoDwell[POST_TEXT_SIZE];
  char16_t Deep[POST_TEXT_SIZE];
  char16_t BreakChip[POST_TEXT_SIZE];
  char16_t TapClockwise[POST_TEXT_SIZE];
  char16_t TapCClockwise[POST_TEXT_SIZE];
  char16_t PeckTapClockwise[POST_TEXT_SIZE];
  char16_t PeckTapCClockwise[POST_TEXT_SIZE];
  char16_t BoreDragDwell[POST_TEXT_SIZE];
  char16_t BoreDragNoDwell[POST_TEXT_SIZE];
  char16_t BoreNoDragDwellOrient[POST_TEXT_SIZE];
  char16_t BoreNoDragNoDwellOrient[POST_TEXT_SIZE];
  char16_t BoreNoDragDwellNoOrient[POST_TEXT_SIZE];
  char16_t BoreNoDragNoDwellNoOrient[POST_TEXT_SIZE];
  char16_t BoreManualDwell[POST_TEXT_SIZE];
  char16_t BoreManualNoDwell[POST_TEXT_SIZE];
  char16_t BoreReverseDwell[POST_TEXT_SIZE];
  char16_t BoreReverseNoDwell[POST_TEXT_SIZE];
  char16_t CounterSink[POST_TEXT_SIZE];
  char16_t CycleOff[POST_TEXT_SIZE];
  char16_t RigidTapClockwise[POST_TEXT_SIZE];
  char16_t RigidTapCClockwise[POST_TEXT_SIZE];
  char16_t UDDrill01[POST_TEXT_SIZE];
  char16_t UDDrill02[POST_TEXT_SIZE];
  char16_t UDDrill03[POST_TEXT_SIZE];
  char16_t UDDrill04[POST_TEXT_SIZE];
  char16_t UDTap01[POST_TEXT_SIZE];
  char16_t UDTap02[POST_TEXT_SIZE];
  char16_t UDTap03[POST_TEXT_SIZE];
  char16_t UDTap04[POST_TEXT_SIZE];
  char16_t UDBore01[POST_TEXT_SIZE];
  char16_t UDBore02[POST_TEXT_SIZE];
  char16_t UDRBore01[POST_TEXT_SIZE];
  char16_t UDRBore02[POST_TEXT_SIZE];
  int32_t Optimize;
  double ScaleFactor;
  double ScaleFactorThreadFirstDepth;
  PostLineList* DrillDwellCode;
  PostLineList* DrillNoDwellCode;
  PostLineList* DeepCode;
  PostLineList* BreakChipCode;
  PostLineList* TapCWCode;
  PostLineList* TapCCWode;
  PostLineList* PeckTapCWCode;
  PostLineList* PeckTapCCWCode;
  PostLineList* BoreDragDwellCode;
  PostLineList* BoreDragNoDwellCode;
  PostLineList* BoreNoDragDOCode;
  PostLineList* BoreNoDragDNOCode;
  PostLineList* BoreNoDragNDOCode;
  PostLineList* BoreNoDragNDNOCode;
  PostLineList* BoreManualDwellCode;
  PostLineList* BoreManualNoDwellCode;
  PostLineList* BoreReverseDwellCode;
  PostLineList* BoreReverseNoDwellCode;
  PostLineList* CounterSinkCode;
  PostLineList* CycleOffCode;
  PostLineList* RigidTapClockwiseCode;
  PostLineList* RigidTapCClockwiseCode;
  PostLineList* UDDrill01Code;
  PostLineList* UDDrill02Code;
  PostLineList* UDDrill03Code;
  PostLineList* UDDrill04Code;
  PostLineList* UDTap01Code;
  PostLineList* UDTap02Code;
  PostLineList* UDTap03Code;
  PostLineList* UDTap04Code;
  PostLineList* UDBore01Code;
  PostLineList* UDBore02Code;
  PostLineList* UDRBore01Code;
  PostLineList* UDRBore02Code;
  char16_t TurnCycleThreadAutomatic[POST_TEXT_SIZE];
  PostLineList* TurnCycleThreadAutomaticCode;
  char16_t TurnCycleThreadBoxCycle[POST_TEXT_SIZE];
  PostLineList* TurnCycleThreadBoxCycleCode;
  char16_t TurnCycleThreadSingleBlock[POST_TEXT_SIZE];
  PostLineList* TurnCycleThreadSingleBlockCode;
  char16_t MachineControlCycle1[POST_TEXT_SIZE];
  PostLineList* MachControlCycle1Code;
  char16_t MachineControlCycle2[POST_TEXT_SIZE];
  PostLineList* MachControlCycle2Code;
  char16_t MachineControlCycle3[POST_TEXT_SIZE];
  PostLineList* MachControlCycle3Code;
  char16_t MachineControlCycle4[POST_TEXT_SIZE];
  PostLineList* MachControlCycle4Code;
  char16_t FeedrateRegister[POST_CHAR_SIZE];
  char16_t IncRegister[POST_CHAR_SIZE];
  char16_t DwellRegister[POST_CHAR_SIZE];
  char16_t OrientRegister[POST_CHAR_SIZE];
  char16_t ClearRegister[POST_CHAR_SIZE];
  char16_t OptCycleCoordBlk[POST_TEXT_SIZE];
  int32_t NumOfDecimalPlacesForDwell;
  int32_t NumOfDecimalPlacesForThreadFirstDepth;
};

struct PostHelixSpiralSection_t {
  char16_t ClockwiseArcCodeHelix[POST_TEXT_SIZE];
  char16_t CClockwiseArcCodeHelix[POST_TEXT_SIZE];
  PostLineList* BlockXYHelix;
  PostLineList* BlockZXHelix;
  PostLineList* BlockYZHelix;
  char16_t ClockwiseArcCodeSpiral[POST_TEXT_SIZE];
  char16_t CClockwiseArcCodeSpiral[POST_TEXT_SIZE];
  PostLineList* BlockXYSpiral;
  PostLineList* BlockZXSpiral;
  PostLineList* BlockYZSpiral;
};

struct PostSetupSection_t {
  PostLineList* Setup0Block;  // change of coordinate system
  PostLineList* Setup1Block;  // rotary table
};

// File section 3PEXTRUSION: used by posting only; the editor has no page for it.
struct PostExtrusionSection_t {
  char16_t Code[POST_TEXT_SIZE];
  char16_t Block[POST_TEXT_SIZE];  // block format: leading blanks kept
  int32_t NumOfDecimalPlaces;
};

// File section 3PTEMPERATURE: used by posting only.
struct PostTemperatureSection_t {
  char16_t ExtruderSetCode[POST_TEXT_SIZE];
  char16_t ExtruderWaitToBeReachedCode[POST_TEXT_SIZE];
  char16_t BedSetCode[POST_TEXT_SIZE];
  char16_t BedWaitToBeReachedCode[POST_TEXT_SIZE];
  char16_t SetBlock[POST_TEXT_SIZE];   // block format: leading blanks kept
  char16_t WaitBlock[POST_TEXT_SIZE];  // block format: leading blanks kept
  int32_t NumOfDecimalPlaces;
};

struct PostDefinition_t {
  PostGeneralSection_t General;
  PostLineList* StartupProgramCode;  // STARTUP_ProgramCode
  PostMotionSection_t Motion;
  PostCircleSection_t Circle;
  PostSpindleSection_t Spindle;
  PostFeedrateSection_t Feedrate;
  PostToolChangeSection_t ToolChange;
  PostAxisMotionSection_t AxisMotion;
  PostLineList* EndProgramCode;  // END_ProgramCode
  PostMiscSection_t Misc;
  double Version;  // INFORMATION_Version; 0.0 until a file or the editor sets it
  PostCyclesSection_t Cycles;
  PostHelixSpiralSection_t HelixSpiral;
  PostSetupSection_t Setup;
  PostLineList* CutMotionStartupCode;  // CUTMOTIONSTARTUP_CutMotionCode
  PostLineList* CutMotionEndCode;      // CUTMOTIONEND_CutMotionCode
  PostExtrusionSection_t Extrusion;
  PostTemperatureSection_t Temperature;
  // 1 when a file read into this record held a 3PEXTRUSION or 3PTEMPERATURE
  // line: the writer then writes both sections back, so that opening and
  // saving such a file keeps its printing settings. QlwSetDefaults clears it.
  int32_t PrintingSectionsRead;
};
