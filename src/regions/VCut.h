// Parallel cut lines across a region: straight lines at an angle and a
// stepover across a region node (outer trace with islands), clipped to the
// region and chained with the pieces of its boundary between them into pass
// groups, optionally followed by passes along the boundary's wall runs.
//
// A group is a TraceListListNode_t whose trace list holds the passes of one
// chain: pieces along a line carry PATH_SEG_CUT (101) in segmentCode, pieces
// along the boundary PATH_SEG_TRANSITION_REGION (103). The region's traces
// are never changed; lines and pieces made on the way are freed, also on a
// failure.
//
// Line codes choose the start corner of the region's box (in the frame of
// the line direction u and the step direction v, normal to u to its left)
// and the directions: 0 from (umax, vmin) along -u stepping +v; 1 from
// (umin, vmin) along +u stepping +v; 2 from (umin, vmax) along +u stepping
// -v; 3 from (umax, vmax) along -u stepping -v.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// More lines than this across a box are refused (ERR_BAD_ARG): the stepover
// is absurd for the region.
constexpr int32_t kVCutMaxLines = 1000000;
// The first line lies this far in from the start edge, the last this far
// before the far edge.
constexpr double kVCutEdgeInset = 1e-6;

// The lines across the box: offsets from the start edge 1e-6, 1e-6 + s, ...
// while below L - 1e-6 (L = the box's extent along v less 2e-6), then one
// last line at L unless the offsets ended within 1e-6 of it. Each line is a
// two-vertex trace over the box's extent along u at the box's middle height,
// in a new node appended to *lines. Lines before the first one that meets the
// region's outer trace are dropped (none when region is null). ERR_BAD_ARG
// for a stepover that is not above 0 or not finite, an angle that is not
// finite, a code other than 0 to 3, or more than kVCutMaxLines lines.
ErrorKind VCutMakeLines(int32_t code, const Box_t* box, double angle, double stepover, const TraceNestNode_t* region,
                        TraceListNode_t** lines);
// The pass groups of the region (*groups set, null when nothing is made):
// lines (VCutMakeLines) clipped to the region, the line pieces and the
// boundary pieces chained (1e-6) one way (oneWay non-zero: the boundary
// pieces followed in their own direction only) or in zig-zag; with
// boundaryPass 1 and at least one group, the boundary passes follow
// (VCutBoundaryPasses with the cut direction). A region whose box has an XY
// diagonal below 1e-6 gives nothing. The argument checks of VCutMakeLines.
ErrorKind VCutRegionLines(int32_t oneWay, int32_t code, int32_t boundaryPass, int32_t cutDirection, double angle,
                          double stepover, const TraceNestNode_t* region, TraceListListNode_t** groups);
// For the region's outer trace (region may be null), then each island of the
// ring: its wall runs (TahSplitBoundaryByKind: the whole trace without open
// part, its edge-kind-1 runs otherwise, nothing when all open), tagged with
// the trace's tag, of run kind 101, reversed when direction is 1, as one new
// group appended to *groups (a trace giving no piece adds no group).
// ERR_BAD_ARG when region and islands are both null or groups is null.
ErrorKind VCutBoundaryPasses(int32_t direction, const TraceNestNode_t* region, const TraceNestNode_t* islands,
                             TraceListListNode_t** groups);
