// Contour finishing: straight parallel passes at the cut angle projected
// onto the part, over the whole part or the machining regions and clear of
// check surfaces (Contour Finish), over the flat areas only (Contour Finish
// Flat), or over the steep areas only, each cut across its own slope
// (Contour Hill).
//
// Path3AxisContourFinish: the third argument is not read. checkMeshes is an
// optional ring of Mesh_t pointers, meshes of the set-up's part that the
// tool must not touch; they carry the check mark only during the call. The
// regions where the tool rests on the part and not on them become the
// machining regions (within the caller's regions when there are any); when
// none remains, or without regions and check meshes, the whole job is
// Path3AxisParallelPasses with regionNest and heightBuffer.
//
// Path3AxisContourFinishFlat and Path3AxisContourHill: spacing and
// scanBuffer are handed to the slope-area search; tool (optional) makes the
// driver rebuild the projection set-up for that tool through setupHandle:
// the caller's pointer names the new set-up once it is built (the old one
// freed), and keeps the old one when the build fails. The flat slope limit
// and the hill slope limit (degrees) are held to 1 .. 89. Flat cuts by the
// pattern kind: 0 lines, 1 pocket offsets, any other nothing. Hill machines
// by the hill area choice: 0 the steep areas facing across the cut angle
// (cut at cutAngle + 90 degrees), 1 those facing along it (cut at
// cutAngle), any other both; a floor under the part's box is in the part
// during the call only, and the part is left with its meshes and a newer
// stamp.
//
// Answers: ERR_OK with the toolpath appended; ERR_BAD_ARG for a missing
// set-up, block or CL document, a set-up without tool or part, a slope limit
// that is not a number; ERR_TOL_TOO_SMALL when intol and outol are both below
// 1e-6 or not numbers; ERR_NOTHING_TO_CUT when the avoid regions leave no
// region; ERR_BOTTOM_ABOVE_TOP (Hill); ERR_STEPOVER; ERR_CANCELLED; failures
// of the builders passed up. Every failure leaves the CL document empty and
// frees what the call made; the banners are written on every path.
#pragma once

#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

ErrorKind Path3AxisContourFinish(CProgressMonitor* monitor, const Stock_t* stock, const void* unused,
                                 ProjSetup_t* setup, const MopGlobalParams_t* globals,
                                 const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                 const TraceListNode_t* regions, const Ring_t* checkMeshes,
                                 const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer, ClsDocument_t* cl);

ErrorKind Path3AxisContourFinishFlat(CProgressMonitor* monitor, const Stock_t* stock, double spacing,
                                     Sbuff_t* scanBuffer, const MTool_t* tool, const MopGlobalParams_t* globals,
                                     const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                     const TraceListNode_t* regions, ProjSetup_t** setupHandle, ClsDocument_t* cl);

ErrorKind Path3AxisContourHill(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
                               const MTool_t* tool, const MopGlobalParams_t* globals,
                               const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                               const TraceListNode_t* regions, ProjSetup_t** setupHandle, ClsDocument_t* cl);
