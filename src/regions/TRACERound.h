// Corner rounding of traces and pass lists: circular fillets at the corners
// inside one trace and at the joint of two consecutive traces, the rounding of
// the cutting passes of a region's pass groups, and the smoothing of traces by
// offsetting them away and back.
//
// Every fillet is written as three vertices: tangent point T1 (flags 0), the
// arc's middle point (TRACE_VF_ARC) and tangent point T2 (flags 0), each a
// zero-filled vertex with only flags and position set. All operations work in
// place and keep no state between calls.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

class CProgressMonitor;

// Vertices closer than this (3D) are one vertex for the corner walks.
constexpr double kTraceRoundSamePoint = 1e-14;
// Cross-product components below this make both legs of a corner horizontal.
constexpr double kTraceRoundLevelLegs = 1e-14;

// The parameters of pass rounding; angles in radians.
struct TraceRoundParams {
  int32_t enabled;  // non-zero: round
  double radius;
  double minRadius;
  double minAngle;
  double maxAngle;
};

// The next node after `node` whose vertex lies more than kTraceRoundSamePoint
// from its vertex, with the unit direction to it and the distance; null when
// the walk comes back to `node`. Either out pointer may be null.
RingNode_t* TraceNextDistinctNode(RingNode_t* node, Vec3_t* direction, double* length);
// The same walking backwards; the direction runs from the found vertex to
// the node's.
RingNode_t* TracePrevDistinctNode(RingNode_t* node, Vec3_t* direction, double* length);

// Fillets of the given radius at the corners of one trace whose angle (the
// unsigned angle between the reversed incoming and the outgoing direction: pi
// straight on, 0 a reversal) lies within [minAngle, maxAngle] and whose legs
// are horizontal. Where the moved legs do not meet within both, the radius
// is reduced to touch the shorter leg's far end when minRadius is given (and
// the corner left alone when the reduced radius is at most *minRadius).
// Corners touching an arc point, fillets narrower than 3 x tol and the
// corner at the first/last vertex of a closed trace stay sharp.
ErrorKind TraceRoundCorners(double tol, double radius, const double* minRadius, double minAngle, double maxAngle,
                            Trace_t* trace);
// TraceRoundCorners on every trace of the list; with flag set and more than
// one trace, also TraceRoundJoint on every consecutive pair, the last with
// the first included.
ErrorKind TraceRoundCornersList(int32_t flag, double tol, double radius, const double* minRadius, double minAngle,
                                double maxAngle, TraceListNode_t* list);
// A fillet where the first trace ends and the second begins (within
// kTraceSamePoint in XY; neither closed in XY): the first trace's last vertex
// becomes T1, arc point, T2 and the second trace starts at T2.
ErrorKind TraceRoundJoint(double radius, const double* minRadius, double minAngle, double maxAngle, Trace_t* first,
                          Trace_t* second);

// TraceRoundCorners on every PATH_SEG_CUT pass of every pass group of the
// region node (the node's traceLists). The minimum radius is minRadius, or
// radius / 5 when the two are within 1e-6, when tol >= minRadius or when
// radius < minRadius. ERR_CANCELLED when the monitor cancels after a group.
ErrorKind TraceRoundWithinPasses(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                 TraceNestNode_t* region);
// The same for every region node of a list.
ErrorKind TraceRoundWithinPassesList(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                     TraceNestNode_t* regions);

// Pass rounding of a region node as the cut patterns call it: the params
// are enabled, radius min(radius, spacing / 2), minRadius 2 x tol, angles
// from one degree to pi. Nothing when 2 x tol exceeds that radius; with
// withinPasses non-zero the corners inside the cutting passes are rounded
// first, then always the change-overs between passes. ERR_BAD_ARG for a NaN
// tolerance, spacing or radius.
ErrorKind TraceRoundPasses(CProgressMonitor* monitor, int32_t withinPasses, double tol, double spacing,
                           double radius, TraceNestNode_t* region);
// Fillets between consecutive passes of every pass group of the region
// node; each group's pass list is rebuilt. A trimmed piece keeps the pass
// code and entry kind of the pass it came from; a fillet takes the pass
// code of the pass it leaves, entry kind 0. A pair that cannot be rounded is
// left as it was. ERR_CANCELLED when the monitor cancels after a group.
ErrorKind TraceRoundBetweenPasses(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                  TraceNestNode_t* region);
// The same for every region node of a list.
ErrorKind TraceRoundBetweenPassesList(CProgressMonitor* monitor, double tol, const TraceRoundParams* params,
                                      TraceNestNode_t* regions);
// The fillet arc of the radius between the end of the first pass and the
// start of the second, found where the passes' offsets by the radius (to the
// side the passes turn to) cross at the radius from both passes within
// tol / 2; the shorter arc from the first pass to the second. ERR_BAD_ARG
// for a missing pass or when no crossing qualifies, ERR_FAILED for a
// two-vertex pass that is not level, parallel end tangents or empty offsets.
ErrorKind TraceRoundFilletByOffsets(double tol, const Trace_t* first, const Trace_t* second, double radius,
                                    Trace_t** out);
// Copies of the two passes cut back to the fillet's ends: the piece ending
// at the fillet's start along its start tangent (or starting there against
// it) and the piece starting at its end along its end tangent (or ending
// there against it); an output is null when no piece qualifies. The fillet
// is reversed in place when its tangent at the joint runs against the first
// output's end (or, without one, the second output's start).
ErrorKind TraceRoundTrimToFillet(const Trace_t* first, const Trace_t* second, Trace_t* fillet, Trace_t** outFirst,
                                 Trace_t** outSecond);

// Every trace of the list rounded by offsetting it in by the radius and out
// again (the opening of its region); a trace whose stages do not give
// exactly one trace keeps its shape. Nothing when the radius is below the
// chord tolerance (tolerance slot 7). The crossing array (TraceCrossing_t,
// may be null) is cleared and reused as work space. The list keeps its
// order.
ErrorKind TraceRoundRing(double tol, double radius, Array_t* crossings, TraceListNode_t** list);
// The opening stage: the source offset to side 1 by the radius, the
// results offset back to side 0, split where they cross and kept where they
// keep the radius from the inner offsets, chained and small ones dropped;
// appended to *list.
ErrorKind TraceRoundOpen(double tol, double radius, const Trace_t* source, Array_t* crossings,
                         TraceListNode_t** list);
// When the opening gave several traces: the traces grown by the radius,
// split and chained; one piece keeping the clearance gives the answer (its
// offset back by the radius), several go to TraceRoundMerge. *list is
// replaced by the answer (null when there is none).
ErrorKind TraceRoundBridge(double tol, double radius, const Trace_t* source, Array_t* crossings,
                           TraceListNode_t** list);
// The source joined with the traces of *list grown by 2 x tol: one closed
// chain gives the answer. *list is replaced by the answer (null when there
// is none).
ErrorKind TraceRoundMerge(double tol, const Trace_t* source, Array_t* crossings, TraceListNode_t** list);

// Link smoothing: the straight two-vertex PATH_SEG_TRANSITION passes of
// every pass group replaced by arcs (TraceRoundLink, at most 1.5 x spacing
// long) where the arcs cross no boundary trace away from their ends. The
// boundary by mode: 0 the region's trace and its islands' traces, 1 those
// split into runs of edge kind 1, 2 the node's trace list, other values
// none. A link first or last in its group has no pass on one side and
// stays. ERR_CANCELLED when the monitor cancels after a group.
ErrorKind TraceRoundRegionTree(CProgressMonitor* monitor, int32_t boundaryMode, double spacing,
                               TraceNestNode_t* region);
// A copy of the two-vertex link with arc points inserted, by how the
// previous pass's end tangent t1 meets the next pass's start tangent t2:
// running the same way an S of two half circles of diameter L/2 (the first
// bulging along t1), at right angles three arcs of radius L/4, L/4 and
// L/2, running opposite ways one half circle bulging along t1. A plain copy
// when the link is shorter than 2e-6 in XY or longer than maxLength; null
// (and 0) when a trace is missing or the link has not two vertices.
ErrorKind TraceRoundLink(double maxLength, const Trace_t* previous, const Trace_t* next, const Trace_t* link,
                         Trace_t** out);

// Every trace offset to side 0 by the distance and back to side 1; replaced
// only when each step gives exactly one trace. Failures leave the trace; 0.
ErrorKind TraceSmoothByOffsets(double tol, double distance, TraceListNode_t* list);
