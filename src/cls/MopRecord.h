// The machining-operation record Mop_t and its parameter blocks, as far as
// the CL output reads them: the milling block with its global parameters
// (stored byte for byte, so its offsets are fixed), the origin block and the
// set-up group record, with the coolant, fixture-offset and origin-point
// queries the CL writers ask of an operation.
//
// The records are declared here because the CL text writer and the
// machine-command output read them; the operations module, which owns the
// operations, creates, fills, archives and frees them (operations/Mop.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/BSPersistentID.h"
#include "base/array.h"
#include "base/ring.h"
#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "tools/Tool.h"
#include "trace/trace.h"

struct Tool_t;
struct MopSurfaceList_t;

constexpr int kMopNameCapacity = 259;
constexpr int kMopNotesCapacity = 1025;
constexpr int kMopLabelCapacity = 257;
constexpr int kMopCodeCapacity = 33;

// The step-down kinds of MopGlobalParams_t::stepDownType.
enum : int32_t {
  TVTAX_STEPDOWNNUM = 0,         // stepDownCount equal steps
  TVTAX_STEPDOWNDIST = 1,        // steps of stepDownDist, a shorter last one
  TVTAX_STEPDOWNPERCENTDIA = 2,  // steps of stepDownPercentDia of the tool's diameter
};

// Global parameters of a milling operation (1288 bytes), stored byte for
// byte: every field sits at its fixed offset and bytes without a field are
// kept as stored. Several fields carry another setting for some operation
// types; the comments say which.
struct MopGlobalParams_t {
  int32_t stamp;
  int32_t leadSide;  // 0 leads left of the path, otherwise right
  double intol;
  double outol;
  double stock;
  int32_t passMode;  // pass linking 0, 1, 2; type 304: nonzero reverses the indexing angle
  uint8_t reserved36[4];
  double spacingFactor;  // Z-level roughing spacing (1.0 when 0)
  int32_t fixtureOn;     // types 151, 152, 300: fixture offsets on
  int32_t flatRegionSwitch;
  int32_t cutType;  // TVTAX_ZIGZAG 0, TVTAX_ZIG 1
  int32_t cutDirection;
  int32_t stepType;  // TVTAX_STEPNUM 0, STEPDIST 1, STEPPERCENTDIA 2, 3 scallop
  uint8_t reserved68[4];
  double stepDist;  // also type 301 and the engraving fix-up
  double stepPercentDia;
  double scallopHeight;
  int32_t stepCount;  // type 301: copies along X
  uint8_t reserved100[4];
  double cutAngle;  // degrees; types 301 and 304: pattern angle
  uint8_t reserved112[40];
  double profileWidth;        // type 35: total width of several profile passes
  double profilePassSpacing;  // type 35: distance between profile passes
  int32_t stacking;       // horizontal finishing: contours stacked across levels (0 plain level order)
  int32_t freeEdgeWhole;  // horizontal finishing: contours with free edges cut whole (0 split into wall runs)
  double flatSlopeLimit;  // degrees; lower bound of corner kind A
  double hillSlopeLimit;  // degrees; upper bound of corner kind A
  int32_t hillAreaChoice;
  int32_t rotaryCopies;  // type 301, rotary pattern: number of copies
  double setting200;     // 0.1 unit lengths by default
  double scanAngleLimit;  // degrees
  double chainLength;
  int32_t slopeSplit;
  uint8_t reserved228[4];
  double minShallowLength;  // lower bound of corner kind B
  double minSteepLength;    // upper bound of corner kind B
  int32_t pieceChoice;
  uint8_t reserved252[4];
  double setting256;  // 1.5 unit lengths by default
  double setting264;  // 0.25 unit lengths by default
  double pieceExtension;
  // Pattern kind of the 3-axis drivers; type 301: 0 rows and columns, 1
  // rotary; type 302: the MACHCTRL value of the CL text.
  int32_t machineControl;
  uint8_t reserved284[4];
  double depth;  // total cut depth of 2-axis operations
  int32_t parallelOptions;
  int32_t stepDownType;  // TVTAX_STEPDOWNNUM 0, STEPDOWNDIST 1, STEPDOWNPERCENTDIA 2
  double stepDownDist;
  double stepDownPercentDia;
  int32_t stepDownCount;  // type 301: copies along Y
  int32_t orderingSwitch;
  int32_t useTop;
  uint8_t reserved332[4];
  double top;
  int32_t useBottom;
  uint8_t reserved348[4];
  double bottom;
  int32_t flatLevels;
  int32_t lineMode;
  uint8_t reserved368[8];
  int32_t radialWord;      // radial/spiral word; unnested-regions flag; type-11 upgrade condition
  uint32_t packedOptions;  // eight 4-bit options (0 round corners, 1 corner A, 2 corner B)
  double cornerRadiusLimit;
  double setting392;
  double setting400;  // 30.0 by default
  double setting408;  // 180.0 by default
  int32_t cancelCheck;
  uint8_t reserved420[4];
  double setting424;  // twice intol by default
  double setting432;  // 0.14142135623730953 by default
  double setting440;  // 100 unit lengths by default
  int32_t regionRounding;
  int32_t stepDownSwitch;
  uint8_t reserved456[280];
  double finishDepth;  // type 301: row spacing along X
  double roughDepth;   // type 301: spacing along Y
  double valleyAngle2;  // degrees
  double setting760;    // 360.0 by default
  double setting768;
  uint8_t reserved776[4];
  int32_t valleyPattern2;
  int32_t valleyCutDirection2;
  uint8_t reserved788[12];
  double featureDepth;  // also the value of corner mode 2
  double cornerDistance;  // also a diameter of the 2-axis hole drivers
  uint8_t orderingOptions[24];  // read by the trace ordering (option word at 832, int32 at 836)
  double shallowAngle;          // degrees
  int32_t type35Option;
  uint8_t reserved852[36];
  Vec3_t patternCentre;  // radial and spiral patterns, rotary pattern of type 301
  int32_t patternOption;
  int32_t fixtureStart;
  int32_t fixtureStep;
  int32_t fixtureCount;  // type 304: number of indexing steps
  uint8_t reserved928[44];
  int32_t type253Option;
  Vec3_t originPoint;  // types 151 and 152
  uint8_t reserved1000[24];
  int32_t offsetProfileOption;
  uint8_t reserved1028[28];
  double featureTop;
  uint8_t reserved1064[4];
  int32_t cornerCleanupKind;
  uint8_t flatRegionParams[96];  // the flat-region parameter set of the patterned roughing engine
  uint8_t reserved1168[120];
};
static_assert(offsetof(MopGlobalParams_t, leadSide) == 4);
static_assert(offsetof(MopGlobalParams_t, intol) == 8);
static_assert(offsetof(MopGlobalParams_t, outol) == 16);
static_assert(offsetof(MopGlobalParams_t, stock) == 24);
static_assert(offsetof(MopGlobalParams_t, passMode) == 32);
static_assert(offsetof(MopGlobalParams_t, spacingFactor) == 40);
static_assert(offsetof(MopGlobalParams_t, fixtureOn) == 48);
static_assert(offsetof(MopGlobalParams_t, flatRegionSwitch) == 52);
static_assert(offsetof(MopGlobalParams_t, cutType) == 56);
static_assert(offsetof(MopGlobalParams_t, cutDirection) == 60);
static_assert(offsetof(MopGlobalParams_t, stepType) == 64);
static_assert(offsetof(MopGlobalParams_t, stepDist) == 72);
static_assert(offsetof(MopGlobalParams_t, stepPercentDia) == 80);
static_assert(offsetof(MopGlobalParams_t, scallopHeight) == 88);
static_assert(offsetof(MopGlobalParams_t, stepCount) == 96);
static_assert(offsetof(MopGlobalParams_t, cutAngle) == 104);
static_assert(offsetof(MopGlobalParams_t, profileWidth) == 152);
static_assert(offsetof(MopGlobalParams_t, profilePassSpacing) == 160);
static_assert(offsetof(MopGlobalParams_t, flatSlopeLimit) == 176);
static_assert(offsetof(MopGlobalParams_t, hillSlopeLimit) == 184);
static_assert(offsetof(MopGlobalParams_t, hillAreaChoice) == 192);
static_assert(offsetof(MopGlobalParams_t, rotaryCopies) == 196);
static_assert(offsetof(MopGlobalParams_t, setting200) == 200);
static_assert(offsetof(MopGlobalParams_t, scanAngleLimit) == 208);
static_assert(offsetof(MopGlobalParams_t, chainLength) == 216);
static_assert(offsetof(MopGlobalParams_t, slopeSplit) == 224);
static_assert(offsetof(MopGlobalParams_t, minShallowLength) == 232);
static_assert(offsetof(MopGlobalParams_t, minSteepLength) == 240);
static_assert(offsetof(MopGlobalParams_t, pieceChoice) == 248);
static_assert(offsetof(MopGlobalParams_t, setting256) == 256);
static_assert(offsetof(MopGlobalParams_t, setting264) == 264);
static_assert(offsetof(MopGlobalParams_t, pieceExtension) == 272);
static_assert(offsetof(MopGlobalParams_t, machineControl) == 280);
static_assert(offsetof(MopGlobalParams_t, depth) == 288);
static_assert(offsetof(MopGlobalParams_t, parallelOptions) == 296);
static_assert(offsetof(MopGlobalParams_t, stacking) == 168);
static_assert(offsetof(MopGlobalParams_t, freeEdgeWhole) == 172);
static_assert(offsetof(MopGlobalParams_t, stepDownType) == 300);
static_assert(offsetof(MopGlobalParams_t, stepDownDist) == 304);
static_assert(offsetof(MopGlobalParams_t, stepDownPercentDia) == 312);
static_assert(offsetof(MopGlobalParams_t, stepDownCount) == 320);
static_assert(offsetof(MopGlobalParams_t, orderingSwitch) == 324);
static_assert(offsetof(MopGlobalParams_t, useTop) == 328);
static_assert(offsetof(MopGlobalParams_t, top) == 336);
static_assert(offsetof(MopGlobalParams_t, useBottom) == 344);
static_assert(offsetof(MopGlobalParams_t, bottom) == 352);
static_assert(offsetof(MopGlobalParams_t, flatLevels) == 360);
static_assert(offsetof(MopGlobalParams_t, lineMode) == 364);
static_assert(offsetof(MopGlobalParams_t, radialWord) == 376);
static_assert(offsetof(MopGlobalParams_t, packedOptions) == 380);
static_assert(offsetof(MopGlobalParams_t, cornerRadiusLimit) == 384);
static_assert(offsetof(MopGlobalParams_t, setting392) == 392);
static_assert(offsetof(MopGlobalParams_t, setting400) == 400);
static_assert(offsetof(MopGlobalParams_t, setting408) == 408);
static_assert(offsetof(MopGlobalParams_t, cancelCheck) == 416);
static_assert(offsetof(MopGlobalParams_t, setting424) == 424);
static_assert(offsetof(MopGlobalParams_t, setting432) == 432);
static_assert(offsetof(MopGlobalParams_t, setting440) == 440);
static_assert(offsetof(MopGlobalParams_t, regionRounding) == 448);
static_assert(offsetof(MopGlobalParams_t, stepDownSwitch) == 452);
static_assert(offsetof(MopGlobalParams_t, finishDepth) == 736);
static_assert(offsetof(MopGlobalParams_t, roughDepth) == 744);
static_assert(offsetof(MopGlobalParams_t, valleyAngle2) == 752);
static_assert(offsetof(MopGlobalParams_t, setting760) == 760);
static_assert(offsetof(MopGlobalParams_t, setting768) == 768);
static_assert(offsetof(MopGlobalParams_t, valleyPattern2) == 780);
static_assert(offsetof(MopGlobalParams_t, valleyCutDirection2) == 784);
static_assert(offsetof(MopGlobalParams_t, featureDepth) == 800);
static_assert(offsetof(MopGlobalParams_t, cornerDistance) == 808);
static_assert(offsetof(MopGlobalParams_t, orderingOptions) == 816);
static_assert(offsetof(MopGlobalParams_t, shallowAngle) == 840);
static_assert(offsetof(MopGlobalParams_t, type35Option) == 848);
static_assert(offsetof(MopGlobalParams_t, patternCentre) == 888);
static_assert(offsetof(MopGlobalParams_t, patternOption) == 912);
static_assert(offsetof(MopGlobalParams_t, fixtureStart) == 916);
static_assert(offsetof(MopGlobalParams_t, fixtureStep) == 920);
static_assert(offsetof(MopGlobalParams_t, fixtureCount) == 924);
static_assert(offsetof(MopGlobalParams_t, type253Option) == 972);
static_assert(offsetof(MopGlobalParams_t, originPoint) == 976);
static_assert(offsetof(MopGlobalParams_t, offsetProfileOption) == 1024);
static_assert(offsetof(MopGlobalParams_t, featureTop) == 1056);
static_assert(offsetof(MopGlobalParams_t, cornerCleanupKind) == 1068);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) == 1072);
static_assert(sizeof(MopGlobalParams_t) == 1288);

// Words of several meanings, one accessor per meaning, so that no driver
// reads such a word under a name that says something else.
// machineControl (byte 280): the pattern kind of the 3-axis drivers.
inline int32_t MopPatternKind(const MopGlobalParams_t* g) { return g->machineControl; }
// radialWord (byte 376): the radial/spiral word of the radial and spiral
// patterns, the unnested-regions flag of the Z-level drivers and the
// clear-flats switch.
inline int32_t MopRadialSpiralWord(const MopGlobalParams_t* g) { return g->radialWord; }
inline int32_t MopUnnestedRegions(const MopGlobalParams_t* g) { return g->radialWord; }
inline int32_t MopClearFlatsSwitch(const MopGlobalParams_t* g) { return g->radialWord; }

// Engage and retract block of a milling operation (992 bytes); the retract
// fields lie 72 bytes after the engage fields.
struct MopEngageRetract_t {
  int32_t stamp;
  int32_t engageType;  // TVTAX_ENGET_VERTICAL 1, RAMP 2, RADIAL 3; 4, 5 after the profile fix-up
  double engageDistance;
  double engageLength;
  double engageAngle;  // degrees
  double engageRadius;
  int32_t engageLiftFlag;  // switches the engage move on
  uint8_t reserved44[4];
  double engageLiftHeight;
  uint8_t reserved56[16];
  int32_t retractType;
  uint8_t reserved76[4];
  double retractDistance;
  double retractLength;
  double retractAngle;  // degrees
  double retractRadius;
  int32_t retractLiftFlag;
  uint8_t reserved116[4];
  double retractLiftHeight;
  uint8_t reserved128[16];
  int32_t pocketEntryType;  // 1, 2, 7, 8 after the load fix-up
  uint8_t reserved148[4];
  double pocketEntryValue152;
  double rampHeight;
  double rampValue168;
  double rampAngle;  // degrees
  double rampValue184;
  uint8_t reserved192[32];
  int32_t linkChoice;
  uint8_t reserved228[4];
  double pocketDepartHeight;  // the Z-level drivers' retract height, beside the pocket approach height
  uint8_t reserved240[56];
  int32_t leadInKind;  // 6 straight lead-ins
  uint8_t reserved300[4];
  double leadInLength;
  double levelLiftHeight;  // the Z-level drivers' least engage and retract height
  uint8_t reserved320[24];
  double profileEngageValue;   // fills the engage values in the profile fix-up
  double profileRetractValue;  // fills the retract values in the profile fix-up
  uint8_t reserved360[240];
  int32_t entryMode;  // profile-style operations: 0 none, 1, 2
  int32_t exitMode;   // profile-style operations: 0 none, 1
  uint8_t reserved608[304];
  double engageDiagonalLength;
  double retractDiagonalLength;
  double retractSideArcRadius;
  double transitionLeadAngle;  // degrees
  double transitionLeadLength;
  double transitionLeadRadius;
  int32_t transitionLeadKind;
  int32_t transitionConnect;
  // 1: the Z-level finishing output writes the lead-in and lead-out of every
  // contour from these parameters, whatever its neighbours; the records
  // before version 6.1 end before this word and read 0 (leads on).
  int32_t noLeads;
  uint8_t reserved972[20];
};
static_assert(offsetof(MopEngageRetract_t, engageType) == 4);
static_assert(offsetof(MopEngageRetract_t, engageDistance) == 8);
static_assert(offsetof(MopEngageRetract_t, engageLength) == 16);
static_assert(offsetof(MopEngageRetract_t, engageAngle) == 24);
static_assert(offsetof(MopEngageRetract_t, engageRadius) == 32);
static_assert(offsetof(MopEngageRetract_t, engageLiftFlag) == 40);
static_assert(offsetof(MopEngageRetract_t, engageLiftHeight) == 48);
static_assert(offsetof(MopEngageRetract_t, retractType) == 72);
static_assert(offsetof(MopEngageRetract_t, retractDistance) == 80);
static_assert(offsetof(MopEngageRetract_t, retractLength) == 88);
static_assert(offsetof(MopEngageRetract_t, retractAngle) == 96);
static_assert(offsetof(MopEngageRetract_t, retractRadius) == 104);
static_assert(offsetof(MopEngageRetract_t, retractLiftFlag) == 112);
static_assert(offsetof(MopEngageRetract_t, retractLiftHeight) == 120);
static_assert(offsetof(MopEngageRetract_t, pocketEntryType) == 144);
static_assert(offsetof(MopEngageRetract_t, rampHeight) == 160);
static_assert(offsetof(MopEngageRetract_t, rampAngle) == 176);
static_assert(offsetof(MopEngageRetract_t, linkChoice) == 224);
static_assert(offsetof(MopEngageRetract_t, leadInKind) == 296);
static_assert(offsetof(MopEngageRetract_t, leadInLength) == 304);
static_assert(offsetof(MopEngageRetract_t, pocketDepartHeight) == 232);
static_assert(offsetof(MopEngageRetract_t, levelLiftHeight) == 312);
static_assert(offsetof(MopEngageRetract_t, profileEngageValue) == 344);
static_assert(offsetof(MopEngageRetract_t, profileRetractValue) == 352);
static_assert(offsetof(MopEngageRetract_t, entryMode) == 600);
static_assert(offsetof(MopEngageRetract_t, exitMode) == 604);
static_assert(offsetof(MopEngageRetract_t, engageDiagonalLength) == 912);
static_assert(offsetof(MopEngageRetract_t, retractDiagonalLength) == 920);
static_assert(offsetof(MopEngageRetract_t, retractSideArcRadius) == 928);
static_assert(offsetof(MopEngageRetract_t, transitionLeadAngle) == 936);
static_assert(offsetof(MopEngageRetract_t, transitionLeadLength) == 944);
static_assert(offsetof(MopEngageRetract_t, transitionLeadRadius) == 952);
static_assert(offsetof(MopEngageRetract_t, transitionLeadKind) == 960);
static_assert(offsetof(MopEngageRetract_t, transitionConnect) == 964);
static_assert(offsetof(MopEngageRetract_t, noLeads) == 968);
static_assert(sizeof(MopEngageRetract_t) == 992);

// ---- Bytes read under a second name ------------------------------------------
// One accessor per meaning of a byte that carries another setting for some
// operations, or that has no field of its own in the record; each offset is
// checked against the record. The record's layout does not change.
template <typename T, typename Block>
T MopReadAt(const Block* block, size_t offset) {
  T value{};
  __builtin_memcpy(&value, reinterpret_cast<const uint8_t*>(block) + offset, sizeof(T));
  return value;
}

// Global block: the pass-link mode is the entry and exit builders' direction
// code; the byte after it is the entry option, their compensation flag.
constexpr size_t kMopEntryOptionAt = 36;
static_assert(offsetof(MopGlobalParams_t, reserved36) == kMopEntryOptionAt);
inline int32_t MopDirectionCode(const MopGlobalParams_t* g) { return g->passMode; }
inline int32_t MopCompensationFlag(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopEntryOptionAt); }

// Global block, the profile and slot settings. The bytes before the side
// width hold, in this order, the combine-steps and finish-passes-last
// switches and the rough and finish widths and steps; the side width and
// side step are the type-35 profile width and pass spacing. The T-slot tool
// check reads the outside-corner angle bounds (the flat and hill slope
// limits) as the slot's two further lengths, the top and the bottom
// allowance of the slot drivers, and the chamfer width and offset (the
// feature depth and the corner distance) as the slot's height and depth.
constexpr size_t kMopCombineStepsAt = 112;
constexpr size_t kMopFinishLastAt = 116;
constexpr size_t kMopRoughWidthAt = 120;
constexpr size_t kMopRoughStepAt = 128;
constexpr size_t kMopFinishWidthAt = 136;
constexpr size_t kMopFinishStepAt = 144;
static_assert(offsetof(MopGlobalParams_t, reserved112) == kMopCombineStepsAt);
static_assert(kMopFinishStepAt + sizeof(double) == offsetof(MopGlobalParams_t, profileWidth));
inline int32_t MopCombineSteps(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopCombineStepsAt); }
inline int32_t MopFinishPassesLast(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopFinishLastAt); }
inline double MopRoughWidth(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopRoughWidthAt); }
inline double MopRoughStep(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopRoughStepAt); }
inline double MopFinishWidth(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopFinishWidthAt); }
inline double MopFinishStep(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopFinishStepAt); }
inline double MopSideWidth(const MopGlobalParams_t* g) { return g->profileWidth; }
inline double MopSideStep(const MopGlobalParams_t* g) { return g->profilePassSpacing; }
inline double MopSlotTopAllowance(const MopGlobalParams_t* g) { return g->flatSlopeLimit; }
inline double MopSlotBottomAllowance(const MopGlobalParams_t* g) { return g->hillSlopeLimit; }
inline double MopChamferWidth(const MopGlobalParams_t* g) { return g->featureDepth; }
inline void MopSetChamferWidth(MopGlobalParams_t* g, double v) { g->featureDepth = v; }
inline double MopChamferOffset(const MopGlobalParams_t* g) { return g->cornerDistance; }
inline void MopSetChamferOffset(MopGlobalParams_t* g, double v) { g->cornerDistance = v; }
// Hole operations and the feature-to-path functions read featureDepth as the
// hole depth (the chamfer width is the extra depth the chamfer rule adds to
// the drop) and cornerDistance as the edge width of a chamfered or rounded
// edge. The hole-feature input of the profile and engraving drivers reads the
// block's own hole-depth field instead (MopHoleDepth below).
inline double MopHoleOperationDepth(const MopGlobalParams_t* g) { return g->featureDepth; }
inline void MopSetHoleOperationDepth(MopGlobalParams_t* g, double v) { g->featureDepth = v; }
inline double MopEdgeWidth(const MopGlobalParams_t* g) { return g->cornerDistance; }
inline void MopSetEdgeWidth(MopGlobalParams_t* g, double v) { g->cornerDistance = v; }
// The 2-axis hole drivers read the same byte as the diameter of curve
// holes, and the part-orientation flag as the switch that takes a curve
// hole's diameter from the curve instead.
inline double MopHoleDiameter(const MopGlobalParams_t* g) { return g->cornerDistance; }
inline int32_t MopDiameterFromGeometry(const MopGlobalParams_t* g) { return g->flatRegionSwitch; }
inline double MopSlotHeight(const MopGlobalParams_t* g) { return g->featureDepth; }
// Bridges of the profile operations: the option word is the type-35 option
// (bits 0 and 1 ask for bridges, the rest without 0x1000 the tab shape,
// 0x1000 keeps tab pieces separate); the settings after it fill the
// reserved bytes before the pattern centre.
inline int32_t MopBridgeOptions(const MopGlobalParams_t* g) { return g->type35Option; }
constexpr size_t kMopBridgeHeightAt = 856;
constexpr size_t kMopBridgeLengthAt = 864;
constexpr size_t kMopBridgeSpacingModeAt = 872;
constexpr size_t kMopBridgeCountAt = 876;
constexpr size_t kMopBridgeSpacingAt = 880;
static_assert(offsetof(MopGlobalParams_t, reserved852) + 4 == kMopBridgeHeightAt);
static_assert(kMopBridgeSpacingAt + sizeof(double) == offsetof(MopGlobalParams_t, patternCentre));
inline double MopBridgeHeight(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopBridgeHeightAt); }
inline double MopBridgeLength(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopBridgeLengthAt); }
inline int32_t MopBridgeSpacingMode(const MopGlobalParams_t* g) {
  return MopReadAt<int32_t>(g, kMopBridgeSpacingModeAt);
}
inline int32_t MopBridgeCount(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopBridgeCountAt); }
inline double MopBridgeSpacing(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopBridgeSpacingAt); }

inline double MopSlotDepth(const MopGlobalParams_t* g) { return g->cornerDistance; }
// The T-slot operation's further settings: the neck depth is the top
// value; the step type is packed, the roughing radial step type in its low
// 16-bit word and the finishing one in its high word (1 a distance, else a
// percentage of 0.2 x the tool radius); the roughing step distance and
// percentage are the step distance and percentage, the finishing ones the
// side step and side width (as the slot driver reads them); the
// rough/finish mode (0 both, 1 roughing only, 2 finishing only) is the int
// after the top offset. The driver writes the sizes of each T-slot feature
// it meets into the block.
inline double MopSlotNeckDepth(const MopGlobalParams_t* g) { return g->top; }
inline int32_t MopSlotStepTypes(const MopGlobalParams_t* g) { return g->stepType; }
inline int32_t MopRoughFinishMode(const MopGlobalParams_t* g) { return g->parallelOptions; }
inline double MopSlotRoughStepDistance(const MopGlobalParams_t* g) { return g->stepDist; }
inline double MopSlotRoughStepPercent(const MopGlobalParams_t* g) { return g->stepPercentDia; }
inline void MopSetSlotNeckDepth(MopGlobalParams_t* g, double v) { g->top = v; }
inline void MopSetSlotHeight(MopGlobalParams_t* g, double v) { g->featureDepth = v; }
inline void MopSetSlotDepth(MopGlobalParams_t* g, double v) { g->cornerDistance = v; }
// The chamfer rule of the chamfer profile (0 the drop from the tool's taper,
// 1 the chamfer offset, others no drop) is the int after the face pattern
// and the line direction, in the bytes the patterned roughing engine leaves
// unread in its flat-region set.
constexpr size_t kMopChamferRuleAt = 1080;
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + 8 == kMopChamferRuleAt);
inline int32_t MopChamferRule(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopChamferRuleAt); }
// The face driver's settings in the same bytes: the face pattern (0 lines,
// 1 or 2 facing passes, others none after the first offset pass) and the
// line direction before the chamfer rule, the face-the-stock switch after
// it, the line angle (degrees) after the thread pitch.
constexpr size_t kMopFacePatternAt = 1072;
constexpr size_t kMopLineDirectionAt = 1076;
constexpr size_t kMopFaceStockAt = 1084;
constexpr size_t kMopLineAngleAt = 1096;
static_assert(kMopFacePatternAt + 8 == kMopChamferRuleAt && kMopLineDirectionAt + 4 == kMopChamferRuleAt);
static_assert(kMopChamferRuleAt + 4 == kMopFaceStockAt);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + 24 == kMopLineAngleAt);
inline int32_t MopFacePattern(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopFacePatternAt); }
inline int32_t MopLineDirection(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopLineDirectionAt); }
inline int32_t MopFaceTheStock(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopFaceStockAt); }
inline double MopLineAngle(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopLineAngleAt); }
inline void MopSetFacePattern(MopGlobalParams_t* g, int32_t v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(g) + kMopFacePatternAt, &v, sizeof v);
}
inline void MopSetLineDirection(MopGlobalParams_t* g, int32_t v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(g) + kMopLineDirectionAt, &v, sizeof v);
}
inline void MopSetFaceTheStock(MopGlobalParams_t* g, int32_t v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(g) + kMopFaceStockAt, &v, sizeof v);
}
inline void MopSetLineAngle(MopGlobalParams_t* g, double v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(g) + kMopLineAngleAt, &v, sizeof v);
}
// The start-at-middle switch of the profile passes (a closed contour's first
// pass starts at the middle of its longest segment) is the last int before
// the hole depth.
constexpr size_t kMopStartAtMiddleAt = 1052;
static_assert(kMopStartAtMiddleAt + sizeof(int32_t) == offsetof(MopGlobalParams_t, featureTop));
inline int32_t MopStartAtMiddle(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopStartAtMiddleAt); }
inline void MopSetStartAtMiddle(MopGlobalParams_t* g, int32_t v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(g) + kMopStartAtMiddleAt, &v, sizeof v);
}

// The part-orientation flag of the profile drivers is the flat-region
// switch; the region ordering the ordering switch; the top mode and the
// absolute top the top limit's switch and value.
inline int32_t MopPartOrientation(const MopGlobalParams_t* g) { return g->flatRegionSwitch; }
inline int32_t MopRegionOrdering(const MopGlobalParams_t* g) { return g->orderingSwitch; }
inline int32_t MopTopMode(const MopGlobalParams_t* g) { return g->useTop; }
inline double MopAbsoluteTop(const MopGlobalParams_t* g) { return g->top; }
inline int32_t MopRoundPassTrees(const MopGlobalParams_t* g) { return g->regionRounding; }
inline int32_t MopCancelAfterOutput(const MopGlobalParams_t* g) { return g->cancelCheck; }
// The profile drivers' level settings: the rough and finish step-downs are
// the step-down distance and percentage; the top offset of top mode 1 is the
// double after the pattern kind (byte 288), the projection flag the int
// after the round-pass-trees switch (byte 452); the corner rounding radius
// is the corner-radius limit beside the packed option word.
inline double MopRoughStepDown(const MopGlobalParams_t* g) { return g->stepDownDist; }
inline double MopFinishStepDown(const MopGlobalParams_t* g) { return g->stepDownPercentDia; }
inline void MopSetFinishStepDown(MopGlobalParams_t* g, double v) { g->stepDownPercentDia = v; }
inline double MopTopOffset(const MopGlobalParams_t* g) { return g->depth; }
inline int32_t MopProjectionFlag(const MopGlobalParams_t* g) { return g->stepDownSwitch; }
inline double MopCornerRoundingRadius(const MopGlobalParams_t* g) { return g->cornerRadiusLimit; }
// The residual pass flag is the int after the flat-levels flag (machine
// control clears it on load); hole pocketing reads it as its finish-circle
// flag.
inline int32_t MopResidualPassFlag(const MopGlobalParams_t* g) { return g->lineMode; }
// The pocket drivers' settings: the pocket pattern code is the pattern kind
// of the 3-axis drivers (byte 280); the link option code the int after the
// residual pass flag (byte 368); the finishing allowance the double after
// the previous tool diameter (bytes 264 and 256). The finishing driver reads
// the cut type as its finishing step type, the inside-corner bounds as its
// finishing step percent and distance, the combine-steps and finish-passes-
// last switches as its finishing-on-last-level and finishing-after-all
// flags, and the side width as the finishing value of the profile passes.
constexpr size_t kMopLinkOptionAt = 368;
static_assert(offsetof(MopGlobalParams_t, reserved368) == kMopLinkOptionAt);
inline int32_t MopPocketPattern(const MopGlobalParams_t* g) { return g->machineControl; }
inline void MopSetPocketPattern(MopGlobalParams_t* g, int32_t v) { g->machineControl = v; }
inline int32_t MopLinkOption(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopLinkOptionAt); }
inline void MopSetLinkOption(MopGlobalParams_t* g, int32_t v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(g) + kMopLinkOptionAt, &v, sizeof v);
}
inline double MopFinishingAllowance(const MopGlobalParams_t* g) { return g->setting264; }
inline void MopSetFinishingAllowance(MopGlobalParams_t* g, double v) { g->setting264 = v; }
// Remachining reads the double before the finishing allowance as the
// diameter of the tool that cut before it.
inline double MopPreviousToolDiameter(const MopGlobalParams_t* g) { return g->setting256; }
inline void MopSetPreviousToolDiameter(MopGlobalParams_t* g, double v) { g->setting256 = v; }
inline int32_t MopFinishingStepType(const MopGlobalParams_t* g) { return g->cutType; }
inline double MopFinishingStepPercent(const MopGlobalParams_t* g) { return g->minShallowLength; }
inline double MopFinishingStepDistance(const MopGlobalParams_t* g) { return g->minSteepLength; }
// The flat-region parameter set of the patterned Z-level roughing engine,
// the machining of flat areas found among the roughing regions, laid over
// flatRegionParams (bytes 1072 to 1167); its step percentage is the double
// just after the set (byte 1168).
struct MopFlatRegionParams_t {
  int32_t pattern;         // 1072: 0 parallel lines, 1 or 2 facing
  int32_t cutDirection;    // 1076
  uint8_t reserved1080[4];
  int32_t passMode;        // 1084
  int32_t lineMode;        // 1088
  int32_t stepType;        // 1092: 1 the distance, 2 the percentage of the diameter
  uint8_t reserved1096[56];
  double angle;            // 1152, degrees
  double stepDistance;     // 1160
};
static_assert(sizeof(MopFlatRegionParams_t) == sizeof(MopGlobalParams_t::flatRegionParams));
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + offsetof(MopFlatRegionParams_t, pattern) == 1072);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + offsetof(MopFlatRegionParams_t, cutDirection) == 1076);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + offsetof(MopFlatRegionParams_t, passMode) == 1084);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + offsetof(MopFlatRegionParams_t, lineMode) == 1088);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + offsetof(MopFlatRegionParams_t, stepType) == 1092);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + offsetof(MopFlatRegionParams_t, angle) == 1152);
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + offsetof(MopFlatRegionParams_t, stepDistance) == 1160);
constexpr size_t kMopFlatStepPercentAt = 1168;
static_assert(offsetof(MopGlobalParams_t, reserved1168) == kMopFlatStepPercentAt);
inline MopFlatRegionParams_t MopFlatRegionParams(const MopGlobalParams_t* g) {
  return MopReadAt<MopFlatRegionParams_t>(g, offsetof(MopGlobalParams_t, flatRegionParams));
}
inline double MopFlatStepPercent(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopFlatStepPercentAt); }
// The hole-feature drivers' hole depth (the depth at which a hole's circles
// or centre points are taken) is the double stored as the feature top (byte
// 1056), which the block's field order places after the start-at-middle
// switch and before the thread-pitch switch and the corner clean-up kind.
// The knife value handed to the drag-knife conversion is the double at byte
// 1104: the 2-axis settings after the corner clean-up kind (face pattern,
// line direction, chamfer rule, face-the-stock switch, thread pitch, line
// angle) fill the bytes from 1072, which the patterned roughing engine reads
// as its flat-region set.
constexpr size_t kMopHoleDepthAt = 1056;
constexpr size_t kMopKnifeValueAt = 1104;
static_assert(offsetof(MopGlobalParams_t, featureTop) == kMopHoleDepthAt);
static_assert(offsetof(MopGlobalParams_t, cornerCleanupKind) + sizeof(int32_t) ==
              offsetof(MopGlobalParams_t, flatRegionParams));
static_assert(offsetof(MopGlobalParams_t, flatRegionParams) + 32 == kMopKnifeValueAt);
inline double MopHoleDepth(const MopGlobalParams_t* g) { return g->featureTop; }
inline double MopKnifeValue(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopKnifeValueAt); }
// Thread milling: the rough depth is the thread diameter; the thread's
// start angle, turn count, outside flag, sense and radial depth follow it
// (over the valley settings of the 3-axis drivers); the multi-pass switch is
// the cut type; the pitch switch is the int after the hole depth, the pitch
// the double after the face-the-stock flag.
constexpr size_t kMopThreadStartAngleAt = 752;
constexpr size_t kMopThreadTurnsAt = 760;
constexpr size_t kMopThreadOutsideAt = 764;
constexpr size_t kMopThreadSenseAt = 768;
constexpr size_t kMopThreadRadialDepthAt = 776;
constexpr size_t kMopThreadPitchGivenAt = 1064;
constexpr size_t kMopThreadPitchAt = 1088;
static_assert(offsetof(MopGlobalParams_t, roughDepth) + sizeof(double) == kMopThreadStartAngleAt);
static_assert(kMopThreadRadialDepthAt + sizeof(double) < offsetof(MopGlobalParams_t, featureDepth));
static_assert(offsetof(MopGlobalParams_t, reserved1064) == kMopThreadPitchGivenAt);
static_assert(kMopChamferRuleAt + 8 == kMopThreadPitchAt && kMopThreadPitchAt + 16 == kMopKnifeValueAt);
inline double MopThreadDiameter(const MopGlobalParams_t* g) { return g->roughDepth; }
inline double MopThreadStartAngle(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopThreadStartAngleAt); }
inline int32_t MopThreadTurns(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopThreadTurnsAt); }
inline int32_t MopThreadOutside(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopThreadOutsideAt); }
inline int32_t MopThreadSense(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopThreadSenseAt); }
inline double MopThreadRadialDepth(const MopGlobalParams_t* g) {
  return MopReadAt<double>(g, kMopThreadRadialDepthAt);
}
inline int32_t MopThreadMultiPass(const MopGlobalParams_t* g) { return g->cutType; }
inline int32_t MopThreadPitchGiven(const MopGlobalParams_t* g) { return MopReadAt<int32_t>(g, kMopThreadPitchGivenAt); }
inline double MopThreadPitch(const MopGlobalParams_t* g) { return MopReadAt<double>(g, kMopThreadPitchAt); }
template <typename T>
void MopWriteAt(MopGlobalParams_t* g, size_t offset, T v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(g) + offset, &v, sizeof v);
}

// Engage and retract block: the lift switches are the approach and
// departure kinds, the lift heights their heights; the angled approach and
// departure, the pocket approach height, the ramp length and helix radius,
// the every-level flag, the overlap and the lead lifts have no named field.
constexpr size_t kMopApproachAngleAt = 56;
constexpr size_t kMopApproachLengthAt = 64;
constexpr size_t kMopDepartAngleAt = 128;
constexpr size_t kMopDepartLengthAt = 136;
constexpr size_t kMopPocketApproachHeightAt = 152;
constexpr size_t kMopRampLengthAt = 168;
constexpr size_t kMopHelixRadiusAt = 184;
// The helix fields of hole pocketing follow the helix radius in record
// order: pitch-given flag, helix ramp angle, helix pitch, helix diameter;
// the helix mode is the int between the every-level flag and the entry mode.
constexpr size_t kMopHelixPitchGivenAt = 192;
constexpr size_t kMopHelixRampAngleAt = 200;
constexpr size_t kMopHelixPitchAt = 208;
constexpr size_t kMopHelixDiameterAt = 216;
constexpr size_t kMopHelixModeAt = 596;
constexpr size_t kMopEveryLevelAt = 592;
constexpr size_t kMopOverlapAt = 608;
constexpr size_t kMopLeadInLiftAt = 616;
constexpr size_t kMopLeadOutLiftAt = 624;
static_assert(offsetof(MopEngageRetract_t, engageLiftFlag) == 40);
static_assert(offsetof(MopEngageRetract_t, engageLiftHeight) == 48);
static_assert(offsetof(MopEngageRetract_t, retractLiftFlag) == 112);
static_assert(offsetof(MopEngageRetract_t, retractLiftHeight) == 120);
static_assert(offsetof(MopEngageRetract_t, reserved56) == kMopApproachAngleAt);
static_assert(kMopApproachLengthAt + sizeof(double) == offsetof(MopEngageRetract_t, retractType));
static_assert(offsetof(MopEngageRetract_t, reserved128) == kMopDepartAngleAt);
static_assert(kMopDepartLengthAt + sizeof(double) == offsetof(MopEngageRetract_t, pocketEntryType));
static_assert(offsetof(MopEngageRetract_t, pocketEntryValue152) == kMopPocketApproachHeightAt);
static_assert(offsetof(MopEngageRetract_t, rampValue168) == kMopRampLengthAt);
static_assert(offsetof(MopEngageRetract_t, rampValue184) == kMopHelixRadiusAt);
static_assert(kMopEveryLevelAt + 2 * sizeof(int32_t) == offsetof(MopEngageRetract_t, entryMode));
static_assert(offsetof(MopEngageRetract_t, reserved192) == kMopHelixPitchGivenAt);
static_assert(kMopHelixDiameterAt + sizeof(double) == offsetof(MopEngageRetract_t, linkChoice));
static_assert(kMopHelixModeAt + sizeof(int32_t) == offsetof(MopEngageRetract_t, entryMode));
static_assert(offsetof(MopEngageRetract_t, reserved608) == kMopOverlapAt);
static_assert(kMopLeadOutLiftAt + sizeof(double) <= offsetof(MopEngageRetract_t, engageDiagonalLength));
inline int32_t MopApproachKind(const MopEngageRetract_t* e) { return e->engageLiftFlag; }
inline double MopApproachHeight(const MopEngageRetract_t* e) { return e->engageLiftHeight; }
inline double MopApproachAngle(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopApproachAngleAt); }
inline double MopApproachLength(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopApproachLengthAt); }
inline int32_t MopDepartKind(const MopEngageRetract_t* e) { return e->retractLiftFlag; }
inline double MopDepartHeight(const MopEngageRetract_t* e) { return e->retractLiftHeight; }
inline double MopDepartAngle(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopDepartAngleAt); }
inline double MopDepartLength(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopDepartLengthAt); }
inline void MopSetApproachAngle(MopEngageRetract_t* e, double v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(e) + kMopApproachAngleAt, &v, sizeof v);
}
inline void MopSetDepartAngle(MopEngageRetract_t* e, double v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(e) + kMopDepartAngleAt, &v, sizeof v);
}
inline double MopPocketApproachHeight(const MopEngageRetract_t* e) {
  return MopReadAt<double>(e, kMopPocketApproachHeightAt);
}
inline double MopRampLength(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopRampLengthAt); }
inline double MopHelixRadius(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopHelixRadiusAt); }
inline int32_t MopEveryLevel(const MopEngageRetract_t* e) { return MopReadAt<int32_t>(e, kMopEveryLevelAt); }
inline void MopSetEveryLevel(MopEngageRetract_t* e, int32_t v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(e) + kMopEveryLevelAt, &v, sizeof v);
}
inline int32_t MopHelixPitchGiven(const MopEngageRetract_t* e) {
  return MopReadAt<int32_t>(e, kMopHelixPitchGivenAt);
}
inline double MopHelixRampAngle(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopHelixRampAngleAt); }
inline double MopHelixPitch(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopHelixPitchAt); }
inline double MopHelixDiameter(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopHelixDiameterAt); }
inline void MopSetHelixDiameter(MopEngageRetract_t* e, double v) {
  __builtin_memcpy(reinterpret_cast<uint8_t*>(e) + kMopHelixDiameterAt, &v, sizeof v);
}
inline int32_t MopHelixMode(const MopEngageRetract_t* e) { return MopReadAt<int32_t>(e, kMopHelixModeAt); }
inline double MopOverlap(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopOverlapAt); }
inline double MopLeadInLift(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopLeadInLiftAt); }
inline double MopLeadOutLift(const MopEngageRetract_t* e) { return MopReadAt<double>(e, kMopLeadOutLiftAt); }

// A reference to a model entity (96 bytes): two words that live only in
// memory (a caller's word and the live entity), then the entity's persistent
// id. The reference owns the blob of its id (kinds 1, 4 and 5); the entity is
// borrowed. The operations module copies, clears and frees references
// (operations/Mop.h).
struct MopEntityRef_t {
  void* callerWord;  // not read by the kernel
  void* entity;      // the live entity; borrowed
  BsPersistentId_t id;
};
static_assert(offsetof(MopEntityRef_t, id) == 16);
static_assert(sizeof(MopEntityRef_t) == 96);

// One surface set of a milling block (232 bytes): its enabled flag and the
// surface list it owns (operations/MopMachSurfaces.h). The stored pointer
// means nothing on load.
struct MopSurfaceSet_t {
  int32_t enabled;
  uint8_t reserved4[220];
  MopSurfaceList_t* list;  // owned
};
static_assert(offsetof(MopSurfaceSet_t, list) == 224);
static_assert(sizeof(MopSurfaceSet_t) == 232);

constexpr int kMopSurfaceSetCount = 4;

// The surface-set part of the milling block (968 bytes): a 40-byte head with
// the block's stamp at byte 32, then the four sets.
struct MopSurfaceSets_t {
  uint8_t head[32];
  int32_t stamp;
  uint8_t reserved36[4];
  MopSurfaceSet_t sets[kMopSurfaceSetCount];
};
static_assert(offsetof(MopSurfaceSets_t, stamp) == 32);
static_assert(offsetof(MopSurfaceSets_t, sets) == 40);
static_assert(sizeof(MopSurfaceSets_t) == 968);

// The milling block (3248 bytes): engage/retract part, global parameters,
// surface-set part.
struct MopMillParams_t {
  MopEngageRetract_t engageRetract;
  MopGlobalParams_t global;
  MopSurfaceSets_t surfaceSets;
};
static_assert(offsetof(MopMillParams_t, surfaceSets) == 2280);
static_assert(offsetof(MopMillParams_t, global) == 992);
static_assert(sizeof(MopMillParams_t) == 3248);

// Origin block of types 151 and 152 (96 bytes): origin point, three axes.
struct MopOrigin_t {
  CvFrame_t frame;
};
static_assert(sizeof(MopOrigin_t) == 96);

// Clearance block (440 bytes): how the clearance plane is found.
struct MopClearance_t {
  int32_t stamp;
  int32_t mode;  // 0 automatic, 1 above the part, 2 above the stock, 3 absolute
  uint8_t reserved8[8];
  double absoluteZ;
  double partOffset;
  double stockOffset;
  uint8_t reserved40[16];
  double retractMargin;  // above a plunge start; drilling's retract offset
  uint8_t reserved64[192];
  int32_t relinkFlag;  // drilling's link-check switch
  uint8_t reserved260[92];
  double linkOffset;
  int32_t projectedLinks;
  uint8_t reserved364[76];
};
static_assert(offsetof(MopClearance_t, mode) == 4);
static_assert(offsetof(MopClearance_t, absoluteZ) == 16);
static_assert(offsetof(MopClearance_t, partOffset) == 24);
static_assert(offsetof(MopClearance_t, stockOffset) == 32);
static_assert(offsetof(MopClearance_t, retractMargin) == 56);
static_assert(offsetof(MopClearance_t, relinkFlag) == 256);
static_assert(offsetof(MopClearance_t, linkOffset) == 352);
static_assert(offsetof(MopClearance_t, projectedLinks) == 360);
static_assert(sizeof(MopClearance_t) == 440);

// The order of holes of the drilling driver (24 bytes).
struct DPathOrderOptions_t {
  double rowAngle;  // degrees
  int32_t rowStartSide;
  int32_t oneWay;
  int32_t orderKind;
  int32_t startCorner;
};
static_assert(sizeof(DPathOrderOptions_t) == 24);

// First hole-making block (416 bytes).
struct MopHoleParams_t {
  int32_t stamp;
  int32_t cycleType;  // 100, 110, 120, 130
  double depth;
  int32_t dwellType;
  uint8_t reserved20[4];
  double dwellSeconds;
  int32_t dwellRevolutions;
  int32_t drillKind;
  double countersinkDiameter;
  double peckIncrement;
  int32_t tipCorrection;
  int32_t tapKind;
  int32_t tapDirection;
  int32_t boreKind;
  double orientValue;
  int32_t orientFlag;
  uint8_t reserved84[4];
  DPathOrderOptions_t order;
  uint8_t reserved112[4];
  int32_t topMode;
  int32_t singlePoint;
  uint8_t reserved124[4];
  double topValue;  // the hole's top Z
  double featureHeightOffset;
  uint8_t reserved144[272];
};
static_assert(offsetof(MopHoleParams_t, cycleType) == 4);
static_assert(offsetof(MopHoleParams_t, depth) == 8);
static_assert(offsetof(MopHoleParams_t, dwellType) == 16);
static_assert(offsetof(MopHoleParams_t, dwellSeconds) == 24);
static_assert(offsetof(MopHoleParams_t, dwellRevolutions) == 32);
static_assert(offsetof(MopHoleParams_t, drillKind) == 36);
static_assert(offsetof(MopHoleParams_t, countersinkDiameter) == 40);
static_assert(offsetof(MopHoleParams_t, peckIncrement) == 48);
static_assert(offsetof(MopHoleParams_t, tipCorrection) == 56);
static_assert(offsetof(MopHoleParams_t, tapKind) == 60);
static_assert(offsetof(MopHoleParams_t, tapDirection) == 64);
static_assert(offsetof(MopHoleParams_t, boreKind) == 68);
static_assert(offsetof(MopHoleParams_t, orientValue) == 72);
static_assert(offsetof(MopHoleParams_t, orientFlag) == 80);
static_assert(offsetof(MopHoleParams_t, order) == 88);
static_assert(offsetof(MopHoleParams_t, order) + offsetof(DPathOrderOptions_t, startCorner) == 108);
static_assert(offsetof(MopHoleParams_t, topMode) == 116);
static_assert(offsetof(MopHoleParams_t, singlePoint) == 120);
static_assert(offsetof(MopHoleParams_t, topValue) == 128);
static_assert(offsetof(MopHoleParams_t, featureHeightOffset) == 136);
static_assert(sizeof(MopHoleParams_t) == 416);

// Second hole-making block (328 bytes).
struct MopHoleCycle_t {
  int32_t stamp;
  uint8_t reserved4[4];
  double clearanceDistance;  // the cycle's clearance above the hole top
  uint8_t reserved16[312];
};
static_assert(offsetof(MopHoleCycle_t, clearanceDistance) == 8);
static_assert(sizeof(MopHoleCycle_t) == 328);

// Turning block (1240 bytes): a lead part of 312 bytes and a parameter part
// of 928 bytes, each with its own stamp. The named fields are those the
// turning passes read, in block order at their natural alignment; the
// reserved runs are carried as they are.
//   byte  field               type    byte  field               type
//    320  cornerDistance      double   392  patternAngle        double (deg)
//    328  facingZigzag        int      400  grooveStepMode      int
//    332  side                int      404  grooveCount         int
//    336  cutDirection        int      408  grooveStepPercent   double
//    340  limitMode           int      416  grooveStepDistance  double
//    344  limitValue          double   424  firstPeck           double
//    352  limitCurveMode      int      432  nextPeck            double
//    360  limitInset          double   440  threadDirection     int
//    368  stepMode            int      444  infeedType          int
//    372  stepCount           int      448  threadAngle         double (deg)
//    376  stepDistance        double   456  threadDepth         double
//    384  linkMode            int      464  threadLength        double
//    388  lineModeA           int      472  taperAngle          double (deg)
//                                      480  pullOut             double
constexpr int kMopTurnLeadSize = 312;
constexpr int kMopTurnParamSize = 928;
struct MopTurnParams_t {
  int32_t leadStamp;
  uint8_t lead[kMopTurnLeadSize - 4];
  int32_t paramStamp;
  uint8_t reserved316[4];
  double cornerDistance;  // handed to the line pattern, which does not read it
  int32_t facingZigzag;   // non-zero: facing passes both ways
  int32_t side;           // TurnSide: 0 outside, 1 inside, 2 face
  int32_t cutDirection;
  int32_t limitMode;  // 1: the profile region without the limit cut
  double limitValue;  // a radius (outside, inside) or an axial position (face)
  int32_t limitCurveMode;  // 1: the limit is a given curve
  uint8_t reserved356[4];
  double limitInset;  // the limit line's distance inside the box's outer edge
  int32_t stepMode;
  int32_t stepCount;
  double stepDistance;
  int32_t linkMode;
  int32_t lineModeA;  // passed on by the line patterns without effect
  double patternAngle;
  int32_t grooveStepMode;
  int32_t grooveCount;
  double grooveStepPercent;
  double grooveStepDistance;
  double firstPeck;
  double nextPeck;
  int32_t threadDirection;
  int32_t infeedType;
  double threadAngle;
  double threadDepth;
  double threadLength;
  double taperAngle;
  double pullOut;
  uint8_t reserved488[752];
};
static_assert(offsetof(MopTurnParams_t, paramStamp) == 312);
static_assert(offsetof(MopTurnParams_t, cornerDistance) == 320);
static_assert(offsetof(MopTurnParams_t, facingZigzag) == 328);
static_assert(offsetof(MopTurnParams_t, side) == 332);
static_assert(offsetof(MopTurnParams_t, cutDirection) == 336);
static_assert(offsetof(MopTurnParams_t, limitMode) == 340);
static_assert(offsetof(MopTurnParams_t, limitValue) == 344);
static_assert(offsetof(MopTurnParams_t, limitCurveMode) == 352);
static_assert(offsetof(MopTurnParams_t, limitInset) == 360);
static_assert(offsetof(MopTurnParams_t, stepMode) == 368);
static_assert(offsetof(MopTurnParams_t, stepCount) == 372);
static_assert(offsetof(MopTurnParams_t, stepDistance) == 376);
static_assert(offsetof(MopTurnParams_t, linkMode) == 384);
static_assert(offsetof(MopTurnParams_t, lineModeA) == 388);
static_assert(offsetof(MopTurnParams_t, patternAngle) == 392);
static_assert(offsetof(MopTurnParams_t, grooveStepMode) == 400);
static_assert(offsetof(MopTurnParams_t, grooveCount) == 404);
static_assert(offsetof(MopTurnParams_t, grooveStepPercent) == 408);
static_assert(offsetof(MopTurnParams_t, grooveStepDistance) == 416);
static_assert(offsetof(MopTurnParams_t, firstPeck) == 424);
static_assert(offsetof(MopTurnParams_t, nextPeck) == 432);
static_assert(offsetof(MopTurnParams_t, threadDirection) == 440);
static_assert(offsetof(MopTurnParams_t, infeedType) == 444);
static_assert(offsetof(MopTurnParams_t, threadAngle) == 448);
static_assert(offsetof(MopTurnParams_t, threadDepth) == 456);
static_assert(offsetof(MopTurnParams_t, threadLength) == 464);
static_assert(offsetof(MopTurnParams_t, taperAngle) == 472);
static_assert(offsetof(MopTurnParams_t, pullOut) == 480);
static_assert(offsetof(MopTurnParams_t, reserved488) == 488);
static_assert(sizeof(MopTurnParams_t) == 1240);

// Turning clearance block (168 bytes): three parts of 56 bytes, for the
// outside, the inside and the face, laid out as the milling clearance's
// first 56 bytes.
constexpr int kMopTurnClearancePartSize = 56;
struct MopTurnClearancePart_t {
  int32_t stamp;
  int32_t mode;  // 0 automatic, 1 beyond the part, 2 beyond the stock, 3 absolute
  uint8_t reserved8[8];
  double absoluteZ;  // the clearance coordinate of mode 3
  double partOffset;
  double stockOffset;
  uint8_t reserved40[16];
};
static_assert(offsetof(MopTurnClearancePart_t, mode) == offsetof(MopClearance_t, mode));
static_assert(offsetof(MopTurnClearancePart_t, absoluteZ) == offsetof(MopClearance_t, absoluteZ));
static_assert(offsetof(MopTurnClearancePart_t, partOffset) == offsetof(MopClearance_t, partOffset));
static_assert(offsetof(MopTurnClearancePart_t, stockOffset) == offsetof(MopClearance_t, stockOffset));
static_assert(sizeof(MopTurnClearancePart_t) == kMopTurnClearancePartSize);
struct MopTurnClearance_t {
  MopTurnClearancePart_t parts[3];
};
static_assert(sizeof(MopTurnClearance_t) == 168);

// Table-rotate block of type 101 (32 bytes).
struct MopRotate_t {
  int32_t stamp;
  int32_t reverse;  // nonzero negates the angle
  int32_t mode;
  uint8_t reserved12[4];
  double angle;  // degrees
  int32_t steps;  // indexing steps for instancing; the rotation driver's absolute flag
  uint8_t reserved28[4];
};
static_assert(offsetof(MopRotate_t, angle) == 16);
static_assert(offsetof(MopRotate_t, steps) == 24);
static_assert(sizeof(MopRotate_t) == 32);

// The table-rotation driver reads two words of the block in a sense of its
// own: byte 4 as the direction (nonzero clockwise) and byte 24 as the
// absolute flag of a block whose mode switch is on.
static_assert(offsetof(MopRotate_t, reverse) == 4);
inline int32_t MopRotateClockwise(const MopRotate_t* r) { return r->reverse; }
inline int32_t MopRotateAbsolute(const MopRotate_t* r) { return r->steps; }

// Records of higher modules that an operation owns; the operations, features
// and simulation modules define and fill them.
struct MopMachRegions_t;
struct MopMachSurfaces_t;
struct StockTempFile_t;
struct MopVisualSettings_t;
class CSelectionRuleSet;
class CMopMachFeatures;

// The machining operation. Its memory layout is free: the archive writes it
// field by field.
struct Mop_t {
  int32_t id;  // identity and generation stamp
  char16_t name[kMopNameCapacity];
  char16_t partName[kMopNameCapacity];
  int32_t type;      // MopType code
  int32_t mopClass;  // set by the full-parameter creators; not copied or stored
  char16_t notes[kMopNotesCapacity];
  Tool_t* tool;  // borrowed
  int32_t toolStamp;
  MopMillParams_t* mill;
  MopHoleParams_t* holeParams;
  MopHoleCycle_t* holeCycle;
  MopTurnParams_t* turnParams;
  MopClearance_t* clearance;
  MopTurnClearance_t* turnClearance;
  ToolFeedsSpeeds_t* feeds;
  MopMachRegions_t* regions;
  MopMachSurfaces_t* surfaces;
  StockTempFile_t* stockTemp;
  MopRotate_t* rotate;
  MopOrigin_t* origin;
  Array_t* auxArray;  // owned; filled by no kernel function
  ClsDocument_t* cl;
  int32_t turnOption;
  char16_t label[kMopLabelCapacity];
  char16_t code[kMopCodeCapacity];
  int32_t rotarySign;  // multiplies incremental ROTABL angles
  Ring_t* children;    // Mop_t pointers; not freed with the operation
  CSelectionRuleSet* selectionRules;
  TraceListNode_t* traces;  // owned; filled by no kernel function
  MopVisualSettings_t* visual;
  CMopMachFeatures* features;
  int32_t flags;  // bits 0x4 and 0x2: persistent options of the caller
};

// A machining set-up: its operations, the frame they are machined in and its
// 4th-axis rotation.
struct MopGroup_t {
  int32_t id;
  char16_t name[kMopNameCapacity];
  int32_t setupType;  // 0 or 1; 1 takes the rotation from the fields below
  char16_t notes[kMopNotesCapacity];
  Ring_t* operations;  // Mop_t pointers
  Vec3_t frameOrigin;
  Mat3_t axes;
  StockTempFile_t* stockTemp;
  int32_t rotaryDirection;  // 1 clockwise
  int32_t autoAngle;        // nonzero: the angle follows from the geometry
  double angle;             // degrees
  int32_t extraSetting;
  int32_t flags;
  int32_t changeMark;  // id when unchanged, id + 1 when marked changed
};

// Coolant mode of the feeds block: 0 none, 1 flood, 2 mist, 3 through; 0
// without an operation or block.
int32_t MopGetCoolant(const Mop_t* mop);
// 1 when the operation sets a fixture offset for the instance: type 300 with
// offsets on and a count (number = start + instance x step, last when the
// count is instance + 1), types 151 and 152 with offsets on (number = start,
// last); otherwise 0 with number -1 and last 0.
int32_t MopGetFixtureOffset(const Mop_t* mop, int32_t instance, int32_t* number, int32_t* last);
// The origin point of types 151 and 152; -2 for other types, no operation or
// no milling block.
ErrorKind MopGetOriginPoint(const Mop_t* mop, Vec3_t* out);

// An inclusive range of operation type codes.
struct MopTypeRange_t {
  int32_t first, last;
};
// 1 when the type lies in one of the ranges.
int32_t MopTypeInRanges(const MopTypeRange_t* ranges, int32_t count, int32_t type);
// The operation's tolerance: the mean of its inner and outer tolerances for
// the surface types, the inner one for the curve types (with a milling
// block); otherwise the chord tolerance of the table, at least 0.01 with
// unitFlag nonzero (inch), 0.001 with 0 (metric), no floor with -1.
double MopGetTolerance(const Mop_t* mop, int32_t unitFlag);
