// V-carving: regions bounded by closed curves (letters, logos) cut with a
// tapered tool whose flanks touch the walls at the top. At a depth h below
// the top the tool is as wide as its radius at height h, and the path that
// carves at that depth is the region's offset by that radius; where the
// region is narrower the tool follows the region's Voronoi edges, at every
// point as deep as the point's distance to the nearest wall lets it go.
//
// One Voronoi diagram is built per region set; the offsets of every cut
// level are read from it and cut its edges into pieces, which the V-carve
// steps of the uncut-material module (regions/TRACEUncutVCarve.h) nest,
// link and rebuild into passes with their depths.
//
// Three drivers share the work and differ as follows:
//   Path2AxisVCarving          all regions one set, levels from the rough and
//                              finish steps, entry type 40;
//   Path2AxisVCarveMachining   all regions one set, levels stopped at the
//                              flute length, top offsets handed to the
//                              curve collection, entry type 40;
//   Path2AxisVCarveMachine     every outer region with its islands a set of
//                              its own, in region order; levels stopped at the
//                              flute length; start-point curves set aside;
//                              stepover checked; entry type 34.
// The caller's curve list is never changed: the avoid and start-point
// curves are taken out of a copy. Everything built is freed on every way
// out; on failure the CL document is cleared. The engage and retract types
// of the engage block are left alone.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "surface/Geom.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"

class CVroniKit;
struct Stock_t;
struct GeomSet_t;
struct ProjSetup_t;

// The drivers. ERR_BAD_ARG (-2) for a missing tool (or one without a
// milling record), global block, engage block, clearance block or document,
// a missing or empty curve list, a depth, step, tolerance or tool value that
// is not a number, a flute length that is not positive, and a tool kind
// without a tapered radius rule (vee, chamfer, tapered ball, tapered corner
// radius); ERR_NOTHING_TO_CUT (-79) when no curve remains after the avoid
// (and start-point) curves are set aside, or no region after trimming;
// ERR_NO_MEMORY (-7); Path2AxisVCarveMachine also the stepover's -61.
// Cut side (global->cutDirection) 0 carves inside the curves, 1 outside.
ErrorKind Path2AxisVCarving(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                            const Tool_t* tool, const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                            const MopClearance_t* clearance, const TraceListNode_t* curves, ClsDocument_t* doc);
ErrorKind Path2AxisVCarveMachining(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                   const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                                   MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                   const TraceListNode_t* curves, ClsDocument_t* doc);
ErrorKind Path2AxisVCarveMachine(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part,
                                 const GeomSet_t* curveSet, const Tool_t* tool, const MopGlobalParams_t* global,
                                 MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                 const TraceListNode_t* curves, ClsDocument_t* doc);

// The flat part the carving follows and the tool's projection set-up over
// it: the curves as polylines at the chord tolerance at height z (margin
// mode 1: inside a rectangle grown by twice the tool's effective radius on
// every side, so that the face meshed is the rectangle less the regions),
// nested and meshed into *part (created when null), then the set-up made or
// updated for the tool. ERR_BAD_ARG for a missing curve list, tool or
// output address.
ErrorKind Path2AxisVCarveProjectionPart(CProgressMonitor* monitor, int32_t marginMode, double tolerance,
                                        double tolerance2, double stockAllowance, double z, const MTool_t* tool,
                                        const TraceListNode_t* curves, Geom_t** part, ProjSetup_t** setup);

// The Voronoi diagram of the region traces and its edges: straight and
// parabolic bisectors (sampled at a fifth of the tolerance) out to the
// distance bound, joined end to end within 1e-6 and then the tolerance,
// pieces shorter than the tolerance (closed ones of area below its square)
// dropped, vertices closer than a quarter tolerance removed. On success the
// caller owns *edges and *kit (VroniDestroy); on failure both stay null.
// ERR_NO_MEMORY when the kit object cannot be made; ERR_BAD_ARG for missing
// traces or outputs.
ErrorKind Path2AxisVCarveVoronoiEdges(double tolerance, const double* bound, const TraceListNode_t* regions,
                                      TraceListNode_t** edges, CVroniKit** kit);

// The traces of *list split where they cross the boundaries; a piece whose
// middle lies inside or on the boundaries' nest stays (keepOutside 0), or
// one outside it (keepOutside 1); the others are freed. Nothing for missing
// or empty lists.
ErrorKind Path2AxisVCarveSplitKeepSide(int32_t keepOutside, const TraceListNode_t* boundaries,
                                       TraceListNode_t** list);
