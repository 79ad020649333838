// The machining operation record Mop_t. Its layout, its parameter blocks and
// the queries the CL writers ask of it (coolant, fixture offset, origin
// point) are declared with the CL output that reads them (cls/MopRecord.h);
// this module owns the operations. The classification of an operation by its
// type code applies the tables of cls/ClsOpType.h.
#pragma once

#include <cstdint>

#include "cls/ClsOpType.h"
#include "cls/MopRecord.h"

// Classification of the operation's type code (the operation must be valid).
int32_t MopGetClass(const Mop_t* mop);
int32_t MopTypeGroup(const Mop_t* mop);
int32_t MopIsSurfaceType(const Mop_t* mop);


struct MopMachRegions_t;
struct MopRegionEntry_t;
class CMachFeature;

// ---- Entity references -------------------------------------------------------
// A reference owns the blob of its persistent id (kinds 1, 4 and 5); the live
// entity is borrowed. The destination of a copy is zero-filled or a valid
// reference: its own blob is released before the source's 96 bytes are taken
// over, and it gets its own copy of the source's blob.
ErrorKind MopEntityRefCopy(const MopEntityRef_t* source, MopEntityRef_t* destination);
// Releases the blob and zero-fills the reference.
void MopEntityRefClear(MopEntityRef_t* ref);
// Releases the blob, frees the heap reference and nulls the handle.
void MopEntityRefFree(MopEntityRef_t** ref);

// ---- Region holders of the operation record ----------------------------------
// The source's entries copied into the destination, then its stamp and
// auxValue, and a new list of borrowed-region nodes pointing to the source's
// regions.
ErrorKind MopRegionsCopyInto(const MopMachRegions_t* source, MopMachRegions_t* destination);
// The nodes of the borrowed list that point to a region.
int32_t MopRegionsCountBorrowed(const MopMachRegions_t* holder);

// ---- Region entries for machining features -----------------------------------
// A new zero-filled entry for the feature: a new stamp, the feature, its GUID
// and a copy of its hole profile when it has one. The entry is handed out
// also when the profile copy fails; that code is returned.
ErrorKind MopRegionEntryFromFeature(CMachFeature* feature, MopRegionEntry_t** out);
// The same for the feature an entry refers to (a zero entry when none).
ErrorKind MopRegionEntryFromFeatureRef(const MopRegionEntry_t* entry, MopRegionEntry_t** out);
// 1 when the entry refers to a feature.
int32_t MopRegionEntryHasFeature(const MopRegionEntry_t* entry);

struct Machine_t;
struct StockTempFile_t;

// ---- The operation record ------------------------------------------------------
// MopType families as the record knows them.
int32_t MopTypeIsMilling(int32_t type);
int32_t MopTypeIsHoleMaking(int32_t type);
int32_t MopTypeIsTurning(int32_t type);

// A bare record of the type: a fresh id, a temporary-file record, no blocks.
// The name is cut to its field.
ErrorKind MopCreate(int32_t type, const char16_t* name, Mop_t** out);
// A deep copy into *destination (a new record when it holds null); ids and
// stamps are kept, the tool is shared. A record this call allocated is freed
// on failure; a record of the caller stays, copied up to the failing step.
ErrorKind MopCopy(const Mop_t* source, Mop_t** destination, int32_t copyToolpath);
ErrorKind MopCopyAll(const Mop_t* source, Mop_t** destination);
// A new ring of copies of the operations; nothing handed out on failure.
ErrorKind MopListCopy(const Ring_t* operations, Ring_t** out);
ErrorKind MopCopyWithChildren(const Mop_t* source, Mop_t** out);
// Frees the record and what it owns (not children); a toolpath that cannot
// be destroyed leaves the record whole and gives that code.
ErrorKind MopFree(Mop_t** mop);

// ---- Global parameters -------------------------------------------------------
// Zero-fills the block and sets the defaults of the unit (metric nonzero:
// millimetre).
void MopParamsSetDefaults(int32_t metric, MopGlobalParams_t* params);
int32_t MopParamsGetRoundCorners(const MopGlobalParams_t* params);
void MopParamsSetRoundCorners(MopGlobalParams_t* params, int32_t value);
int32_t MopParamsGetCornerModeA(const MopGlobalParams_t* params);
void MopParamsSetCornerModeA(MopGlobalParams_t* params, int32_t value);
int32_t MopParamsGetCornerModeB(const MopGlobalParams_t* params);
void MopParamsSetCornerModeB(MopGlobalParams_t* params, int32_t value);
double MopParamsGetCornerAMin(const MopGlobalParams_t* params);
void MopParamsSetCornerAMin(MopGlobalParams_t* params, double value);
double MopParamsGetCornerAMax(const MopGlobalParams_t* params);
void MopParamsSetCornerAMax(MopGlobalParams_t* params, double value);
double MopParamsGetCornerBMin(const MopGlobalParams_t* params);
void MopParamsSetCornerBMin(MopGlobalParams_t* params, double value);
double MopParamsGetCornerBMax(const MopGlobalParams_t* params);
void MopParamsSetCornerBMax(MopGlobalParams_t* params, double value);
double MopParamsGetFeatureDepth(const MopGlobalParams_t* params);
void MopParamsSetFeatureDepth(MopGlobalParams_t* params, double value);
double MopParamsGetCornerDistance(const MopGlobalParams_t* params);
void MopParamsSetCornerDistance(MopGlobalParams_t* params, double value);

// ---- Change tracking ---------------------------------------------------------
enum MopChangeBit : int32_t {
  MOP_CHANGED_TOOL = 0x1,
  MOP_CHANGED_TOOL_DATA = 0x2,
  MOP_CHANGED_PARAMS = 0x4,
  MOP_CHANGED_PARAMS2 = 0x8,
  MOP_CHANGED_CLEARANCE = 0x10,
  MOP_CHANGED_FEEDS = 0x20,
  MOP_CHANGED_GEOMETRY = 0x40,
  MOP_CHANGED_TOOLPATH = 0x80,
  MOP_CHANGED_SURFACE_SETS = 0x200,
};

// An operation's parameters by value, as a caller keeps them to compare.
struct MopParamSet_t {
  uint8_t head[528];
  MopGlobalParams_t global;
  MopEngageRetract_t engageRetract;
  MopHoleParams_t holeParams;
  MopHoleCycle_t holeCycle;
  MopSurfaceSets_t surfaceSets;
  MopClearance_t clearance;
  ToolFeedsSpeeds_t feeds;
  MopMachRegions_t* regions;
  MopMachSurfaces_t* surfaces;
  uint8_t reserved5608[8];
  uint8_t turnParams[kMopTurnParamSize];
  uint8_t turnLead[kMopTurnLeadSize];
  MopTurnClearance_t turnClearance;
  Tool_t* tool;
  uint8_t reserved7032[104];
  CMopMachFeatures* features;
};

// The change stamps of a tool: its family record's and its wrapper's.
int32_t MopToolFamilyStamp(const Tool_t* tool);
int32_t MopToolWrapperStamp(const Tool_t* tool);

int32_t MopGetStaleFlags(const Mop_t* mop);
void MopGetChangeFlags(const Mop_t* mop, const MopParamSet_t* set, int32_t* bits);
void MopMarkChanged(int32_t bits, Mop_t* mop);
// One new stamp above every stamp the operation holds, for it and all its
// parts; the id counter is raised past it.
void MopStampAboveLatest(Mop_t* mop);
int32_t MopGetLatestStamp(const Mop_t* mop);
int32_t MopListGetLatestStamp(const Ring_t* operations);
int32_t MopSimulationIsStale(const Mop_t* mop);
int32_t MopHasStockTempFile(const Mop_t* mop);
void MopGroupClearChanged(MopGroup_t* group);
void MopGroupMarkChanged(MopGroup_t* group);

// ---- Creating and updating from parameter sets -------------------------------
ErrorKind MopSet(int32_t type, const char16_t* name, Mop_t** mop);
ErrorKind MopCreateWithParams(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** out);
ErrorKind MopSetWithParams(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** mop);
ErrorKind MopCreateOrigin(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** out);
ErrorKind MopSetOrigin(int32_t type, const char16_t* name, const MopGlobalParams_t* global, Mop_t** mop);
ErrorKind MopCreateRotate(int32_t type, const char16_t* name, const MopRotate_t* rotate, const ClsDocument_t* cl,
                          Mop_t** out);
ErrorKind MopSetRotate(int32_t type, const char16_t* name, const MopRotate_t* rotate, const ClsDocument_t* cl,
                       Mop_t** mop);
ErrorKind MopCreateMilling(int32_t type, const char16_t* name, Tool_t* tool, const MopGlobalParams_t* global,
                           const MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                           const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                           const MopMachSurfaces_t* surfaces, const MopSurfaceSets_t* surfaceSets,
                           const CMopMachFeatures* features, const ClsDocument_t* cl, Mop_t** out);
ErrorKind MopSetMilling(int32_t type, const char16_t* name, Tool_t* tool, const MopGlobalParams_t* global,
                        const MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                        const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                        const MopMachSurfaces_t* surfaces, const MopSurfaceSets_t* surfaceSets,
                        const CMopMachFeatures* features, const ClsDocument_t* cl, Mop_t** mop);
// The two hole blocks are required (-2 without).
ErrorKind MopCreateHole(int32_t type, const char16_t* name, Tool_t* tool, const MopHoleParams_t* holeParams,
                        const MopHoleCycle_t* holeCycle, const MopClearance_t* clearance,
                        const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions,
                        const CMopMachFeatures* features, const ClsDocument_t* cl, Mop_t** out);
ErrorKind MopSetHole(int32_t type, const char16_t* name, Tool_t* tool, const MopHoleParams_t* holeParams,
                     const MopHoleCycle_t* holeCycle, const MopClearance_t* clearance, const ToolFeedsSpeeds_t* feeds,
                     const MopMachRegions_t* regions, const CMopMachFeatures* features, const ClsDocument_t* cl,
                     Mop_t** mop);
// turnParams is the 928-byte parameter part, turnLead the 312-byte lead part,
// each turning clearance argument one 56-byte part.
ErrorKind MopCreateTurning(int32_t type, const char16_t* name, Tool_t* tool, const void* turnParams,
                           const void* turnLead, const MopTurnClearancePart_t* clearance1,
                           const MopTurnClearancePart_t* clearance2, const MopTurnClearancePart_t* clearance3,
                           const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions, const ClsDocument_t* cl,
                           Mop_t** out);
ErrorKind MopSetTurning(int32_t type, const char16_t* name, Tool_t* tool, const void* turnParams,
                        const void* turnLead, const MopTurnClearancePart_t* clearance1,
                        const MopTurnClearancePart_t* clearance2, const MopTurnClearancePart_t* clearance3,
                        const ToolFeedsSpeeds_t* feeds, const MopMachRegions_t* regions, const ClsDocument_t* cl,
                        Mop_t** mop);

// ---- Queries and release functions -------------------------------------------
// MopGetTolerance reads only the type and the global block: it lives with the
// record in cls/MopRecord.h, included above.
ErrorKind MopGetZRange(const Mop_t* mop, double* top, double* bottom);
int32_t MopTypeIsAuxiliary(int32_t type);
int32_t MopGetBaseClass(const Mop_t* mop);
int32_t MopIsHighRangeType(const Mop_t* mop);
int32_t MopIsTypeFrom251(const Mop_t* mop);
int32_t MopHasType253Option(const Mop_t* mop);
int32_t MopHasType35Option(const Mop_t* mop);
int32_t MopHasFeatureContainer(const Mop_t* mop);
int32_t MopParamSetHasFeatures(const MopParamSet_t* set);
int32_t MopChildrenHaveRules(const Mop_t* mop);
int32_t MopGroupsAreEmpty(const Ring_t* groups);
int32_t MopGroupsHaveRules(const Ring_t* groups);
// Holders whose second word is a ring.
struct MopRingHolder_t {
  void* first;
  Ring_t* ring;
  void* words[3];
};
void MopFreeRingHolder(MopRingHolder_t** holder);
void MopRingDestroyIfSet(Ring_t** ring);
void MopFreeIfSet(Mop_t** mop);
void MopClearFourWords(MopRingHolder_t* holder);

// ---- Instances -----------------------------------------------------------------
int32_t MopGetInstanceCount(const Mop_t* mop, int32_t* count);
ErrorKind MopGetInstanceTransform(const Machine_t* machine, const Mop_t* mop, int32_t instance, CvFrame_t* out);
ErrorKind MopRotateFrame(const Machine_t* machine, const MopRotate_t* rotate, const CvFrame_t* frameA,
                         const CvFrame_t* frameB, CvFrame_t* out);

// ---- List utilities ------------------------------------------------------------
int32_t MopRestamp(Mop_t* mop);
void MopListRestamp(const Ring_t* operations);
ErrorKind MopSetTopAndDepth(double top, double bottom, Mop_t* mop);
void MopSetLabelAndCode(const char16_t* label, const char16_t* code, Mop_t* mop);
void MopListSetLabelAndCode(const char16_t* label, const char16_t* code, const Ring_t* operations);
ErrorKind MopRegionsSetBorrowed(Mop_t* mop, const TraceListNode_t* traces);

// ---- Job output --------------------------------------------------------------
// One operation of a job as CL text: the job header once (headerWritten), a
// set-up's lines for a group, the origin lines of types 151 and 152, else
// the operation's toolpath with a tool statement unless the previous
// operation has the same tool.
ErrorKind MopWriteClText(FILE* stream, const char16_t* partName, const Box_t* stockBox, int32_t metric,
                         int32_t sequenceNumbers, int32_t optionA, int32_t optionB, Machine_t* machine,
                         int32_t setupOption, int32_t* headerWritten, int32_t* originResult, const MopGroup_t* group,
                         const Mop_t* previous, int32_t optionC, const Mop_t* optionD, const CvFrame_t* optionE,
                         const Mop_t* mop);
// One operation of a job as machine commands; lastSpindle and lastFeed carry
// the writer's state from operation to operation.
ErrorKind MopWriteCommands(FILE* stream, int32_t metric, double scale, const Machine_t* machine, int32_t setupOption,
                           int32_t* headerWritten, const MopGroup_t* group, const Mop_t* previous, double* lastSpindle,
                           double* lastFeed, const Mop_t* mop);
// A ring of operations as CL text: header, every toolpath, "FINI". A null or
// empty ring writes nothing.
ErrorKind MopListWriteClText(FILE* stream, const char* partName, const Box_t* stockBox, int32_t metric,
                             int32_t sequenceNumbers, int32_t options, Machine_t* machine, int32_t plainToolAxis,
                             const Ring_t* operations);
ErrorKind MopListWriteCommands(FILE* stream, int32_t metric, double scale, const Machine_t* machine,
                               const Ring_t* operations);
