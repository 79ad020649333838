// Finishing contours of horizontal finishing: the waterlines of every level,
// from a tool-position height buffer or from scan-line buffers, cleaned,
// arranged in stacks (or in plain level order), linked and written with
// their leads into the operation's CL document.
//
// Levels are rings of TahLevel_t, highest first, borrowed: each level's list
// receives its contours; contours moved into stacks or level nodes leave it,
// the rest stay. Read from the global block: the tolerances through the
// set-up (tol is their mean), passMode, stacking, freeEdgeWhole and the
// clear-flats switch (MopClearFlatsSwitch); from the engage block: the ramp
// entry (pocketEntryType 2, 7 or 8 with rampValue168 as the leg length,
// rampAngle in degrees, rampHeight and rampValue184 as the helix radius),
// noLeads and the lead fields the stack output reads.
//
// Every grid, work array, projection context and nest lives for one call;
// the part holds the same meshes after a call as before it. Records already
// appended to the document stay when a later step fails. Answers: ERR_EMPTY
// for a set-up without tool or part (and, for the scan builder, without a
// scan-line buffer); ERR_BAD_ARG for null levels, parameter blocks or
// document, for a cell size or maximum spacing that is not a positive
// finite number, and, with the clear-flats switch set, for a stepover below
// kPocketMinStepover or not finite; ERR_CANCELLED when the monitor cancels;
// ERR_NO_CONTOURS from the scan builder without stacking when no level has a
// contour.
//
// With the clear-flats switch set, the flat areas inside the stacked
// contours are cleared (TAHScanFlats) between the user's top and bottom
// (useTop/top, useBottom/bottom; unlimited otherwise) at the stepover: the
// height-buffer builder takes every contour, the scan builder those with
// free-edge vertices only when freeEdgeWhole is set. In plain level order
// nothing is cleared.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "trace/tracenest.h"

enum : ErrorKind {
  // No level holds a contour (scan builder, without stacking).
  ERR_NO_CONTOURS = -52,
};

// The ramp entries the builders add in front of pass lists.
constexpr int32_t kTahFinishRampEntries[] = {2, 7, 8};
// Open contours shorter than this share of the flank radius are dropped
// (height-buffer builder).
constexpr double kTahFinishShortShare = 0.1;
// Vertices are thinned at this share of the tolerance.
constexpr double kTahFinishThinShare = 0.1;
// The scan box grows by this many largest tool radii beyond 2 x maxSpacing.
constexpr double kTahFinishScanRadii = 1.523514;

ErrorKind TahScanFinishLevelsFromHeightBuffer(CProgressMonitor* progress, const void* unused,
                                              const MopGlobalParams_t* global, const MopEngageRetract_t* engageRetract,
                                              double clearanceZ, double stepover, ProjSetup_t* setup, double cellSize,
                                              TraceNestNode_t* containment, TahLevel_t* levels, ClsDocument_t* cl);
ErrorKind TahScanBuildFinishContours(CProgressMonitor* progress, const void* unused, const MopGlobalParams_t* global,
                                     const MopEngageRetract_t* engageRetract, double clearanceZ, double stepover,
                                     ProjSetup_t* setup, double maxSpacing, Sbuff_t* sbuff,
                                     TraceNestNode_t* containment, TahLevel_t* levels, ClsDocument_t* cl);
