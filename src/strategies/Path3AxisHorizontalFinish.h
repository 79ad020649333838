// Horizontal finishing: the walls of the part finished level by level along
// their waterlines, by the finishing contours of TAHScanFinish.
//
// Path3AxisHorizontalFinish ("Horizontal Finish") cuts every step-down level
// between the part's top and bottom (or the user's limits), with the heights
// of the part's flat areas added when flatLevels is on (only those when the
// step-down setting gives no level). useHeightBuffer non-zero picks the
// height-buffer builder, else the scan-line builder (sbuff); maxSpacing is
// the scan spacing and the height buffer's cell. While it runs, a floor
// under the part's box (grown by 2 x tol + 2 x r', r' the tool's cutting
// radius less its allowance) lies in the set-up's part, so that the
// waterlines close around the part's foot.
//
// Path3AxisHorizontalFinishHill ("Horizontal Finish Hill") cuts the levels
// of the step-down setting within the steep areas only: the hill area of
// TaoScanRegions at the slope limit (hillSlopeLimit, held to 1 .. 89
// degrees), within the machining regions when there are any. It writes 1
// into the global block's orderingSwitch. With finishTool given the set-up
// behind setupRef is freed and built again for that tool after the slope
// search, and the caller's handle names the new set-up; when that build
// fails the handle is null (never a freed set-up) and the failure returned.
//
// Both drivers: with the clear-flats switch (MopClearFlatsSwitch) the flat
// areas inside the contours are cleared at the stepover. Machining regions
// (optional, never changed) are machined one at a time: each top-level
// region (with its holes), then each of its holes as a region of its own.
// The engage and retract types are -1 while the document is finished
// (the contours carry their own leads) and given back on every path.
//
// Answers: ERR_OK with the toolpath appended (Horizontal Finish: also with
// nothing written when only flat levels are asked for and the part has no
// flat area); ERR_BAD_ARG untraced without set-up, scan buffer or tool;
// ERR_BAD_ARG for a missing block, part or document, for an unknown
// step-down type, a distance or percentage not above 1e-14, a level count
// that is negative, zero without flat levels, above kHfinishMaxLevels or
// not finite; ERR_TOL_TOO_SMALL for a mean tolerance below 1e-6;
// ERR_BOTTOM_ABOVE_TOP; ERR_NOTHING_TO_CUT when the avoid regions leave no
// region; ERR_NO_MEMORY; ERR_CANCELLED when the monitor cancels, even after
// success; the failures of the builders, the slope search and the output
// passed up. Every failure leaves the CL document empty. Levels, region
// trees and arrays live for one call; the part holds the same meshes after
// the call as before it. The "Starting" and "Ending" banners are written on
// every path.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "strategies/TAHScanFinish.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The most step-down levels Horizontal Finish makes, as the level maker.
constexpr double kHfinishMaxLevels = 1000000.0;

ErrorKind Path3AxisHorizontalFinish(CProgressMonitor* monitor, const Stock_t* stock, int32_t useHeightBuffer,
                                    ProjSetup_t* setup, double maxSpacing, Sbuff_t* sbuff,
                                    const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                    const MopClearance_t* clearance, const TraceListNode_t* regions,
                                    ClsDocument_t* cl);

ErrorKind Path3AxisHorizontalFinishHill(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t** setupRef,
                                        double maxSpacing, Sbuff_t* sbuff, const MTool_t* finishTool,
                                        MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                        const MopClearance_t* clearance, const TraceListNode_t* regions,
                                        ClsDocument_t* cl);

// The two finishing-contour builders the drivers call, a table tests may
// swap for spies (put back by the reset).
struct Path3AxisFinishBuilders_t {
  decltype(&TahScanFinishLevelsFromHeightBuffer) heightBuffer;
  decltype(&TahScanBuildFinishContours) scanBuffer;
};
Path3AxisFinishBuilders_t* Path3AxisFinishBuildersForTests();
void Path3AxisFinishBuildersResetForTests();
