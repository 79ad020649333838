// The drivers built on double-contact chains (the places where the tool
// touches the part on two sides at once: valleys, fillets smaller than the
// tool, inner corners): Pencil Trace machines the chains, as single pencil
// passes or as offsets about them; Contact Boundaries Regions hands back the
// closed regions around the contact areas of the chains, for another
// operation to machine inside them (no toolpath).
//
// Both search the chains over the part or over every region of the caller's
// regions (and every direct child of each) with TafScanContactChains, then,
// with the slope-split flag set, cut them into steep, shallow and short
// pieces and keep those the piece choice names (2 steep, 1 shallow, any
// other all three in that order); without it the chains are oriented (the
// higher contact on the right) and reversed with passMode 1.
//
// Settings read from the global parameters: intol and outol (Pencil Trace;
// Contact Boundaries uses the set-up's), passMode, stepCount and the step
// fields, hillSlopeLimit (the slope-piece angle), hillAreaChoice (the piece
// orientation mode), scanAngleLimit, chainLength, slopeSplit,
// minShallowLength, minSteepLength, pieceChoice, pieceExtension (Pencil
// Trace), the pattern kind (Pencil Trace: 0 single passes, other offsets)
// and shallowAngle (used strictly between 0 and 90 degrees: only the
// shallow pieces of the chains are kept).
//
// Answers: ERR_OK; ERR_BAD_ARG for a missing block, set-up, tool or part;
// ERR_TOL_TOO_SMALL; ERR_NOTHING_TO_CUT when the avoid regions leave no
// region (Pencil Trace); ERR_TAF_SCAN_NO_CHAIN when the scan finds no chain
// (passed up); ERR_STEPOVER for an unusable stepover, more offsets than
// kPath3AxisMaxPencilOffsets or a step that is not finite (Pencil Trace with
// offsets); ERR_CANCELLED; failures of the chain and output operations
// passed up. Pencil Trace leaves the CL document empty on failure; Contact
// Boundaries leaves the caller's output list as it was on every failure and
// cancel. Both free what they made on every path and write their banners.
//
// Valley Remachine cleans up what a larger reference tool (the set-up's)
// left in those valleys with a smaller tool: the reference tool's chains,
// split by slope into up to two lists, each machined with its own pattern
// (cross passes, offset passes in closed valley regions, or passes over a
// temporary mesh across the valley), for the new tool, for which it rebuilds
// the caller's set-up.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "trace/trace.h"

struct MTool_t;

// The most offsets a side Pencil Trace asks for.
constexpr int32_t kPath3AxisMaxPencilOffsets = 10000;

// Pencil Trace: the chains of the part (or of the regions; avoid regions
// trimmed off) dropped onto the part along their paths and cut as single
// passes (pattern kind 0) linked through the clearance plane, or stepCount
// offsets each side at the stepover about them
// (other kinds), projected onto the part with entry and exit moves. spacing
// is the largest scan spacing, scanBuffer the caller's zero-filled buffer.
// With the pass-count step type the stepover is taken over the chains' box.
ErrorKind Path3AxisPencilTrace(CProgressMonitor* monitor, const Stock_t* stock, double spacing, Sbuff_t* scanBuffer,
                               ProjSetup_t* setup, const TraceListNode_t* regions, const MopGlobalParams_t* globals,
                               const MopEngageRetract_t* engage, const MopClearance_t* clearance, ClsDocument_t* cl);

// Contact Boundaries Regions: the closed counter-clockwise regions between
// the contact lines of the chains (refined, densified and thinned first)
// appended to *regionsOut. setupHandle: the address of the set-up pointer
// (read, not replaced). The monitor's start is not called.
ErrorKind Path3AxisContactBoundaries(CProgressMonitor* monitor, double spacing, const MopGlobalParams_t* globals,
                                     const TraceListNode_t* regions, ProjSetup_t** setupHandle,
                                     TraceListNode_t** regionsOut);

// Valley Remachine: the reference tool's chains (the tool of *setupHandle on
// entry) split by slope into list 0 and list 1, each machined by its own
// pattern kind (0 cross passes, 1 offset passes in closed valley regions, 2
// parallel, 4 horizontal and 5 along-mesh passes, others none) for tool, the
// new smaller tool. The set-up is rebuilt for tool: on return *setupHandle
// is the rebuilt set-up whenever the rebuild ran, also after later failures,
// and the caller's set-up when it did not. The part geometry ends with the
// meshes it had on entry. Every list's passes (offset passes as their own
// pass groups, in list order) make one document, finished once.
// List 0 takes passMode, cutDirection, cutAngle and the stepover for the new
// tool; list 1 (the steep pieces, used with the slope split and a piece
// choice other than 1 and 2) hillAreaChoice, valleyCutDirection2,
// valleyAngle2 and the step-down distance or percentage of the new tool's
// diameter. Answers, besides those of Pencil Trace: ERR_BAD_ARG for a
// missing tool or scan buffer, a new tool wider than the reference one, and
// for list 1's step-down type other than 1 or 2 or a step that is not a
// number above 1e-6 (all before the set-up is touched). The CL document is
// empty on failure.
ErrorKind Path3AxisValleyRemachine(CProgressMonitor* monitor, const Stock_t* stock, double spacing,
                                   Sbuff_t* scanBuffer, const MTool_t* tool, const TraceListNode_t* regions,
                                   const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                   const MopClearance_t* clearance, ProjSetup_t** setupHandle, ClsDocument_t* cl);

// The offset passes of one valley list (pattern kind 1): the one-sided tool
// paths of newTool along the valleys, joined and closed into valley regions,
// laid onto the new tool's surface as their outermost passes and offset
// inside them at step, projected onto the part and written into cl, which
// is finished (not on failure: cl is then cleared). width: the scan width; radius is not read. A null
// valley list writes nothing and answers ERR_OK.
ErrorKind Path3AxisValleyOffsetPasses(CProgressMonitor* monitor, const Stock_t* stock, double width, double step,
                                      double radius, const MopGlobalParams_t* globals,
                                      const MopEngageRetract_t* engage, const MopClearance_t* clearance,
                                      double clearanceZ, const MTool_t* referenceTool, const MTool_t* newTool,
                                      ProjSetup_t* setup, TraceListNode_t* valleys, ClsDocument_t* cl);
