// Horizontal Roughing: the part roughed out of its stock level by level
// down to the allowance, then its flat areas cleared at their own heights.
//
// Path3AxisHorizontalRoughing builds the regular levels and the flat levels
// of the part (TahScanBuildZLevels), lets the patterned Z-level engine clear
// the regular levels and one of the two flat engines (height buffer or scan
// buffer, chosen by the environment switch BRANNOVALE_CLEARFLATS_2014: a
// value beginning with "1" picks the height buffer) clear the flat levels,
// both per machining region when regions are given, and finishes the
// operation's document with leads, links and entry and exit.
//
// Arguments: the tool gives the stepover checked against the stock's box;
// partSetup, stockSetup and their scan-line buffers are the set-ups and
// scans of the part and of the stock geometry; maxSpacing is the largest
// scan spacing and the flat height buffer's cell; regions the operation's
// machining regions (optional, never changed: the driver works on a copy).
// With shiftLevels non-zero the regular levels are raised by the mean
// tolerance.
//
// The caller's engage and retract block is rewritten for the output and
// stays so: both types 0, both lift switches 1, the engage distance and lift
// height the larger of levelLiftHeight and the pocket approach height, the
// retract distance and lift height the larger of levelLiftHeight and
// pocketDepartHeight.
//
// Flat levels within the tolerance under the stock box's top, or over it,
// are not cleared: they would cut air.
//
// Answers, every one of them: ERR_OK with the toolpath appended;
// ERR_BAD_ARG (untraced) without stock scan buffer or tool; ERR_BAD_ARG
// without stock, global, engage or clearance block or CL document, without
// the part or stock set-up, or with set-ups that hold no part or (the part
// set-up) no tool; ERR_NO_PART_SETUP without regions and without part
// set-up or part scan buffer; ERR_TOL_TOO_SMALL for a mean tolerance below
// 1e-6; ERR_STEPOVER for an unusable stepover setting; ERR_CLEARANCE_MODE;
// ERR_BOTTOM_ABOVE_TOP for a bottom limit over the top limit;
// ERR_NOTHING_TO_CUT when the avoid regions leave no region, or when the
// stock leaves nothing to cut (no level under its top, or no move written:
// a stock under the part); ERR_REGION_MISSED for a machining region that
// lies too far from the stock for the tool to cut; ERR_FAILED without a
// patterned engine; ERR_NO_MEMORY; ERR_CANCELLED when the monitor cancels,
// even after success; ERR_BAD_ARG or ERR_EMPTY passed up from a region or
// pattern builder that refuses the geometry it is given (an outline that
// crosses itself). Every failure leaves the CL document empty. Every level,
// copy and region tree lives for one call. The "Starting" and "Ending"
// banners are written on every path.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// Neither machining regions nor a part set-up with its scan buffer.
constexpr ErrorKind ERR_NO_PART_SETUP = -80;

ErrorKind Path3AxisHorizontalRoughing(CProgressMonitor* monitor, int32_t shiftLevels, const MTool_t* tool,
                                      const Stock_t* stock, double maxSpacing, ProjSetup_t* partSetup,
                                      Sbuff_t* partSbuff, ProjSetup_t* stockSetup, Sbuff_t* stockSbuff,
                                      const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                      const MopClearance_t* clearance, const TraceListNode_t* regions,
                                      ClsDocument_t* cl);
