// Finishing pass output: the arranged contour nodes of Z-level finishing
// (TAHScanStacks.h) written into a CL document, each contour with its
// lead-in and lead-out, then its pass lists (step links, wall runs, ramps).
//
// Markers: ZLEVEL (201) before every node written, CUT (101) right before a
// contour's cut, move kind 10 before every pass of code PATH_SEG_TRANSITION.
// Lead codes: PATH_SEG_RAMP_CONTOUR ramp along the contour,
// PATH_SEG_APPROACH_ANGLED approach line, PATH_SEG_LEADIN line lead-in,
// PATH_SEG_LEADIN_ARC arc lead-in and lead-out, PATH_SEG_LEADOUT line
// lead-out and final exit line. Leads are quarter arcs and lines in the
// contour's plane on the side free of material (probed through the
// context); a lead the context finds cutting into the part is left out,
// never shortened. Without a context no lead is made (ramps need none).
//
// The lead values come from the operation's engage and retract block:
// engageType and retractType (4 line, 5 arc), entryMode (2 ramp along the
// contour, rampHeight and rampAngle), engageLength / engageAngle /
// engageRadius and retractLength / retractAngle / retractRadius, the
// approach and final exit lines (MopApproachKind and MopDepartKind 3, with
// their angles and lengths), noLeads. Angles in degrees; both line leads
// turn by their own angle towards the free side.
//
// clearanceZ is the height links between passes go through. A failure
// stops the output and is returned; what was appended stays.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/ProjContext.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Entry and exit flags of a contour.
constexpr int32_t kTahScanLeadIn = 0x1;
constexpr int32_t kTahScanLeadOut = 0x2;
// A contour tagged so (its cut replaced by passes) writes only its leads
// and pass lists.
constexpr int32_t kTahScanContourReplaced = -1;
// Angles within this of 0 do not turn a lead; a line lead-in within this of
// 90 degrees leaves straight along the free-side normal.
constexpr double kTahScanLeadAngleTol = 1e-6;
// A child starting this much above its parent is written before it.
constexpr double kTahScanChildAbove = 2e-6;
// The XY distance the height-buffer output joins passes within.
constexpr double kTahScanHeightBufferJoin = 1e-6;

// The stack of the node: the node's contour, then its children (those
// higher than it, or flat with it to their bottom, before it), each after
// the one written before. previous: the node written last (null at the
// start). Visit marks (bit 0) are set on the children taken out of order.
ErrorKind TahScanOutputStack(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                             double clearanceZ, ProjContext_t* context, Array_t* positions,
                             const TraceNestNode_t* previous, TraceNestNode_t* node, ClsDocument_t* cl);
// One node: its contour with the leads its neighbours leave room for (both
// with noLeads), then its pass lists. A node without contour, or with free
// edges while freeEdgeWhole is clear, writes only ZLEVEL and its passes.
ErrorKind TahScanOutputContour(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                               double clearanceZ, ProjContext_t* context, Array_t* positions,
                               const TraceNestNode_t* previous, const TraceNestNode_t* node, ClsDocument_t* cl);
// ZLEVEL, the lead-in (flags bit 0), CUT and the trace (unless tagged
// kTahScanContourReplaced), the lead-out (bit 1).
ErrorKind TahScanOutputContourLeads(double tol, int32_t flags, const MopEngageRetract_t* engageRetract,
                                    double clearanceZ, ProjContext_t* context, Array_t* positions,
                                    const Trace_t* trace, ClsDocument_t* cl);
// Every node of the ring: stacks climbing up written children first
// (TahScanOutputStackUp), others contour first (TahScanOutputStackDown); the
// holder of level order (no contour) writes ZLEVEL and its pass lists.
ErrorKind TahScanOutputStacksHeightBuffer(double tol, const MopEngageRetract_t* engageRetract, double clearanceZ,
                                          ProjContext_t* context, Array_t* positions, TraceNestNode_t* nodes,
                                          ClsDocument_t* cl);
// One stack root as TahScanOutputStacksHeightBuffer writes it: climbing up
// (TahScanOutputStackUp) when its first child starts higher than it, else
// contour first (TahScanOutputStackDown). ERR_BAD_ARG for a node without
// contour.
ErrorKind TahScanOutputRoot(double tol, const MopEngageRetract_t* engageRetract, double clearanceZ,
                            ProjContext_t* context, Array_t* positions, TraceNestNode_t* node, ClsDocument_t* cl);
ErrorKind TahScanOutputStackUp(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                               double clearanceZ, ProjContext_t* context, Array_t* positions,
                               const TraceNestNode_t* previous, TraceNestNode_t* node, ClsDocument_t* cl);
ErrorKind TahScanOutputStackDown(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                                 double clearanceZ, ProjContext_t* context, Array_t* positions,
                                 const TraceNestNode_t* previous, TraceNestNode_t* node, ClsDocument_t* cl);
