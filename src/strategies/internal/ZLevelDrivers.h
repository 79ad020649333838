// What Horizontal Roughing and Clear Flats share: the Z-level engines they
// call (a table tests may swap for spies), the engine choice for the flat
// levels, the flat levels' drop, the region tree of the machining regions,
// the flat levels cleared region by region, and the engage and retract
// block rewritten for the output.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "strategies/Path3AxisZRough.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The patterned engine's signature: the regular levels of Horizontal
// Roughing as stock less part, per containment, with the start points.
using Path3AxisPatternedEngine = ErrorKind (*)(CProgressMonitor* monitor, TraceNestNode_t* containment,
                                               int32_t removeVertices, double maxSpacing,
                                               const MopGlobalParams_t* global,
                                               const MopEngageRetract_t* engageRetract, const Stock_t* stock,
                                               ProjSetup_t* stockSetup, Sbuff_t* stockSbuff, ProjSetup_t* partSetup,
                                               Sbuff_t* partSbuff, double clearanceZ, TraceListNode_t* startPoints,
                                               TahLevel_t* levels, ClsDocument_t* cl);

struct Path3AxisZLevelEngines_t {
  decltype(&Path3AxisRoughLevelsFromHeightBuffer) heightBuffer;
  decltype(&Path3AxisRoughLevelsFromScanBuffer) scanBuffer;
  // Path3AxisRoughLevelsPatterned where strategies/Path3AxisZRough.h
  // declares it, else null: Horizontal Roughing then fails (ERR_FAILED)
  // when there are regular levels to rough.
  Path3AxisPatternedEngine patterned;
};

// The engines in use, and the table tests change (put back by the reset).
const Path3AxisZLevelEngines_t& Path3AxisZLevelEngines();
Path3AxisZLevelEngines_t* Path3AxisZLevelEnginesForTests();
void Path3AxisZLevelEnginesResetForTests();

// The environment switch of the flat engines, read once per driver call.
inline constexpr char16_t kPath3AxisClearFlatsSwitch[] = u"BRANNOVALE_CLEARFLATS_2014";
// 1 when the switch is set and begins with "1" (the height-buffer engine).
int32_t Path3AxisFlatsByHeightBuffer();

// Every flat level is cleared this far under its height: the double one
// unit in the last place below 1e-5.
constexpr double kPath3AxisFlatLevelDrop = 9.999999999999999e-6;
void Path3AxisLowerFlatLevels(TahLevel_t* flatLevels);
// The flat levels that lie within the tolerance under the stock box's top
// or over it (a flat flush with the stock's top, cleared the allowance over
// it) taken off the ring and freed: their passes would cut air. A stock
// whose box is not set keeps every level.
void Path3AxisDropFlatsOverStock(const Stock_t* stock, double tol, TahLevel_t** flatLevels);
// ERR_NOTHING_TO_CUT when the engines wrote no move into the document (the
// stock leaves nothing to cut), else ERR_OK.
ErrorKind Path3AxisCheckMotion(const ClsDocument_t* cl);

// A level record at height 0 holding the traces (taken over) and their
// region tree: wrapped and nested, and with splitRegions oriented and split
// into outer regions with their direct holes. ERR_NO_MEMORY when the record
// cannot be made (the traces are then freed).
ErrorKind Path3AxisRegionLevel(TraceListNode_t* traces, int32_t splitRegions, TahLevel_t** out);

// The flat levels cleared by the chosen engine within the containment (null:
// none), their contents freed afterwards so that the next region starts
// from empty levels.
struct Path3AxisFlatClearing_t {
  CProgressMonitor* monitor;
  int32_t byHeightBuffer;
  int32_t shiftByAllowance;  // the scan-buffer engine's shift
  double spacing;
  const MopGlobalParams_t* global;
  const MopEngageRetract_t* engageRetract;
  const Stock_t* stock;
  ProjSetup_t* setup;
  Sbuff_t* sbuff;
  double clearanceZ;
  TahLevel_t* flatLevels;
  ClsDocument_t* cl;
  // The regular levels already roughed, holding their regions, which bound
  // the flat levels' (the scan-buffer engine's above; the height-buffer
  // engine then searches no patches between its grid's nodes); null for
  // none.
  const TahLevel_t* regularLevels;
};
ErrorKind Path3AxisClearFlatLevels(const Path3AxisFlatClearing_t* run, TraceNestNode_t* containment);

// The block rewritten for the output: both types 0, both lift switches 1,
// the engage values max(levelLiftHeight, pocket approach height), the
// retract values max(levelLiftHeight, pocketDepartHeight).
void Path3AxisZLevelEngageRetract(MopEngageRetract_t* engageRetract);
