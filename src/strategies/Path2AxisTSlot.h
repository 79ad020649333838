// The T-slot operation (type 53): a T-slot cutter (a disc of the flute
// length on a neck, tool kind TOOL_FACE) goes down the neck of a T-shaped
// slot, already cut, and cuts the wide foot of the T sideways from the neck
// wall: roughing levels in radial steps across the overhang, leaving the
// top, bottom and stock allowances, then finishing levels in the order top
// face, bottom face, then the outer wall from the top down. The passes of a
// level are profile passes along a neck wall (Path2AxisProfilePasses).
//
// The neck walls come from T-slot features (the centre curve offset by half
// the neck width to both sides, in the frame of the feature reference, the
// passes written in that frame; an open centre curve extended at both ends
// by the cutter's radius so that the disc enters beyond the end faces) or
// from curves, each curve a neck wall itself.
//
// The driver owns what it builds between its start and end banners. It
// writes into the caller's blocks: the engage block's every-level flag,
// entry mode and exit mode (1), and the neck depth, T height and overhang
// of the last T-slot feature met; the engage and retract types are -1 while
// the passes are linked and restored on every way out. The caller's curve
// list is not changed (avoid curves are set aside from a copy). The
// caller's projection set-up is freed and its pointer cleared. On failure
// the CL document is cleared.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/tol.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "trace/trace.h"

struct Stock_t;
struct GeomSet_t;
struct ProjSetup_t;
class CMopMachFeatures;

// Below this an allowance counts as none (a step below kTolZero).
constexpr double kTSlotAllowanceZero = 1e-6;
// More passes than this across one width is no sensible step.
constexpr int32_t kTSlotMaxPasses = 100000;

// The steps of a T-slot cut, all outputs 0 before the rule runs. Vertical
// step-down: the step-down distance when the low word of the step-down type
// is 1, else flute length x step-down percentage / 100. Roughing radial:
// width overhang - stock allowance, step the roughing step distance when
// the low word of the packed step type is 1, else 0.2 x tool radius x
// roughing percentage / 100. With the finishing step f by the high word the
// same way: the top face (only with a top allowance above
// kTSlotAllowanceZero) and the bottom face (likewise) over the overhang, the
// wall (only with a stock allowance above it) over the stock allowance. For
// each width w and step s above kTolZero: n = ceil(w / s) and the step
// w / n (n not 0; a width of 0 or less keeps the step and n 0), then the
// count raised by one (the pass at the wall) when the step is above
// kTolZero; a step of at most kTolZero gives count and step 0.
// ERR_BAD_ARG for a missing record or output, a value that is not finite, or
// more than kTSlotMaxPasses passes.
ErrorKind Path2AxisTSlotSteps(const MTool_t* tool, const MopGlobalParams_t* global, double overhang,
                              double topAllowance, double stockAllowance, double bottomAllowance, double* stepDown,
                              double* roughStep, int32_t* roughCount, double* wallStep, int32_t* wallCount,
                              double* topStep, int32_t* topCount, double* bottomStep, int32_t* bottomCount);

// The T-slot driver. ERR_BAD_ARG for a missing tool, block, set-up address
// or document, a type other than kPath2AxisTSlotType, neither curves nor
// features, a size or allowance that is not finite, or the projection or
// part-orientation switch without a projection set-up; ERR_TOL_TOO_SMALL
// for an inside tolerance below 1e-6 (or not a number); ERR_NOTHING_TO_CUT
// when only avoid curves are given or they leave nothing, and when no level
// gets passes (finishing alone without allowances, or a rough/finish mode
// other than 0, 1 and 2); the tool checks
// of Path2AxisTSlotToolCheck (ERR_TSLOT_TOOL_KIND, ERR_TSLOT_TOO_HIGH,
// ERR_TSLOT_TOO_DEEP) before any geometry is built; ERR_CANCELLED when the
// cancel-check switch is set and the monitor cancels after the output.
// `unused` is not read.
ErrorKind Path2AxisTSlot(CProgressMonitor* monitor, int32_t type, const void* unused, const Stock_t* stock,
                         Geom_t* part, const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                         MopEngageRetract_t* engageRetract, const MopClearance_t* clearance, ProjSetup_t** setup,
                         const TraceListNode_t* curves, const CMopMachFeatures* features, ClsDocument_t* doc);
