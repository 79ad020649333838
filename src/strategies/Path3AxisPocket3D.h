// The pocketing drivers of the 3-axis frame: passes laid in the plane over
// the machining regions and dropped onto the part (3Ax Pocket), and passes
// taken on the part surface itself, so that the stepover is the same on a
// wall as on a floor (3D Offsets Pocket fills the regions, Profile 3D
// Offsets runs a number of offsets along their boundaries).
//
// The regions are the caller's: each driver works on a copy and leaves the
// list as it was. Without regions (a null list, which is also the empty
// one) the two 3D offset drivers work in the part's outline seen from above
// (Path3AxisPartOutline on a grid of (X extent + Y extent) / 150 of the part
// box, a third of that when a cell is above Rt / 7), at the top of the
// part. The 3D offset drivers put a box mesh under the regions and the part
// into the set-up's part for the length of the call (so that
// offsets beyond the part's edge lie on a floor, as deep under the part's
// bottom as the tool's tip must go for its cutting radius to reach the
// foot of the part's side) and take it out again on
// every path: the part ends with the meshes it came with, and a newer stamp
// (the set-up is rebuilt by its next user; each driver here rebuilds a
// set-up whose part changed before it starts).
// The stepover is worked out over the box of the boundary traces (the pass
// count of step type 0 needs a box). e below is the mean of intol and outol,
// Rt the tool's cutting radius less its allowance.
//
// Answers, for the three drivers: ERR_OK with the toolpath appended;
// ERR_BAD_ARG for a missing set-up, block or document, a set-up without
// tool or part, or (3Ax Pocket) no machining region; ERR_TOL_TOO_SMALL
// when both tolerances are below 1e-6 (or not numbers); ERR_NOTHING_TO_CUT
// when the avoid regions leave no region or the part has no outline;
// ERR_STEPOVER for an unusable stepover setting, and (Profile 3D Offsets) for a depth that is not a
// finite number or asks for more than kPath3AxisMaxProfileOffsets offsets;
// ERR_CANCELLED when the monitor cancels; ERR_NO_MEMORY; the codes of the
// clearance, step-down, region, pattern, offset, projection and output steps
// passed up unchanged. Every failure leaves the CL document empty; the
// "Starting" and "Ending" banners are written on every path.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "trace/trace.h"

// The most offsets Profile 3D Offsets asks for (depth over stepover).
constexpr int32_t kPath3AxisMaxProfileOffsets = 10000;

// Pattern kinds of 3Ax Pocket (the global parameters' machineControl).
enum Path3AxisPocketPattern : int32_t {
  PATH3AXIS_POCKET_LINES = 0,
  PATH3AXIS_POCKET_OFFSETS = 1,
};

// 3Ax Pocket: the regions made tool-centre boundaries at the level under
// them (Rt below their lowest point, grown by e + stock), filled with lines
// at the cut angle (pattern kind 0) or offset loops (kind 1; the links
// smoothed in every top-level region when regionRounding is set), the
// corners of the passes rounded by min(cornerRadiusLimit, stepover / 2)
// when the round-corners option is on; the passes projected onto the part
// and written level by level under the step-down setting. Another pattern
// kind writes no passes. The fourth argument is not read.
ErrorKind Path3AxisPocket(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup, const void* unused,
                          const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                          const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl);

// 3D Offsets Pocket: every region (with its holes) filled with closed loops
// one stepover apart in 3D between tool points, from its boundary inwards,
// traced on a scan-line buffer of the given spacing; the loops linked
// outside-in (links of up to 3.5 stepovers laid over the part) and written.
// passMode orients the loops (0 all counter-clockwise, 1 all clockwise, 2
// alternating), 0 and 1 exchanged when cutDirection is 1.
ErrorKind Path3Axis3DOffsetPocket(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                  double spacing, const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                  const MopClearance_t* clearance, const TraceListNode_t* regions, ClsDocument_t* cl);

// Profile 3D Offsets: depth / stepover (truncated) offsets along every
// region boundary, one stepover apart in 3D, on the left side when
// cutDirection is 1 else on the right (both with parallelOptions set),
// zigzag when cutType is 0, each boundary's group turned round when
// offsetProfileOption is set; written with their links.
ErrorKind Path3AxisProfile3DOffsets(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                    double spacing, const MopGlobalParams_t* globals,
                                    const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                    const TraceListNode_t* regions, ClsDocument_t* cl);
