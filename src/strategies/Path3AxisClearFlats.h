// Clear Flats: only the flat areas of the part machined, each at its own
// height (lowered by kPath3AxisFlatLevelDrop), by the height-buffer or the
// scan-buffer Z-level engine as the environment switch
// BRANNOVALE_CLEARFLATS_2014 chooses (a value beginning with "1": height
// buffer), over the whole part or machining region by region.
//
// Path3AxisClearFlats: tool gives the stepover check over the part's box;
// spacing is the engine's cell size or largest scan spacing; scanBuffer the
// part's scan-line buffer for the scan-buffer engine; regions the optional
// machining regions (never changed: the driver works on a copy). The
// caller's engage and retract block is rewritten as Horizontal Roughing
// rewrites it. Flat levels within the tolerance under the stock box's top,
// or over it, are not cleared: they would cut air. Answers, every one of
// them: ERR_OK with the toolpath appended; ERR_BAD_ARG for a missing
// set-up or one without tool or part, or a missing stock, block or CL
// document; ERR_TOL_TOO_SMALL; ERR_STEPOVER; ERR_CLEARANCE_MODE;
// ERR_BOTTOM_ABOVE_TOP for a bottom limit over the top limit;
// ERR_NO_FLAT_LEVEL when the part has no flat level (or the parameters ask
// for none), before any region work; ERR_NOTHING_TO_CUT when the avoid
// regions leave no region, or when every flat level lies over the stock or
// no move is written; ERR_NO_MEMORY; ERR_CANCELLED; ERR_BAD_ARG or
// ERR_EMPTY passed up from a region or pattern builder that refuses the
// geometry it is given. Every failure leaves the CL document empty; the
// banners are written on every path.
//
// Path3AxisCheckStepDown: ERR_OK when the step-down setting is usable (type
// 0 a count of at least 1, type 1 a distance, type 2 a percentage, each at
// least 1e-14), else ERR_BAD_ARG (also for a null block).
#pragma once

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// The part has no flat level to clear.
constexpr ErrorKind ERR_NO_FLAT_LEVEL = -52;

ErrorKind Path3AxisClearFlats(CProgressMonitor* monitor, const MTool_t* tool, const Stock_t* stock, double spacing,
                              ProjSetup_t* setup, Sbuff_t* scanBuffer, const MopGlobalParams_t* global,
                              MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                              const TraceListNode_t* regions, ClsDocument_t* cl);

ErrorKind Path3AxisCheckStepDown(const MopGlobalParams_t* global);
