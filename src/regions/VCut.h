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

#include "base/array.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/error.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"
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
// diagonal below 1e-6 gives nothing. The argument checks of VCutMakeLines;
// ERR_BAD_ARG for an outline (boundary or island) with a vertex not finite
// or crossing or touching itself.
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

// ---- The crossing-list pipeline (radial patterns) ------------------------------------
//
// The caller makes its own lines and runs: VCutLineCrossings, then
// VCutSortLineCrossings, VCutResolveCrossings, VCutBoundaryOrder, then
// VCutLinkOneWay or VCutLinkZigzag, then VCutChainPasses, and frees the
// table with VCutFreeLineTable (the boundary table with ArrayFree, the
// chains with VCutFreeChains). A table is linked once: `dropped` marks a
// crossing dropped while cleaning and used while linking.

// One meeting of a line with a region trace, in its line's list (sorted
// along the line).
struct VCutCrossing_t : BsListNode_t {
  VCutCrossing_t* boundaryNext;  // neighbours along the region trace (cyclic),
  VCutCrossing_t* boundaryPrev;  // set by VCutBoundaryOrder
  TracePosition_t onLine;
  TracePosition_t onBoundary;
  int32_t ordinal;  // index among the kept crossings of its line, from 0
  VCutCrossing_t* copiedFrom;  // not used by the ordering here (null)
  int32_t dropped;
};

enum : int32_t {
  VCUT_ENTRY_LINE = 1,   // a line: its crossing list
  VCUT_ENTRY_TRACE = 2,  // a region trace: its first crossing along it
};

// An entry of the line table or the boundary table (Array_t by value).
struct VCutTableEntry_t {
  int32_t kind;
  int32_t index;  // line number from 0, or trace number (0 the outer trace, then the islands)
  VCutCrossing_t* crossings;
};

enum : int32_t {
  VCUT_STEP_LINE = 1,      // along the crossing's line to the next step's crossing
  VCUT_STEP_BOUNDARY = 2,  // along the region trace to the next step's crossing
};

// One step of a link chain; a chain is a list of steps.
struct VCutStep_t : BsListNode_t {
  VCutCrossing_t* crossing;
  int32_t kind;
  int32_t direction;  // line: 0 forward, 1 backward; boundary: 0 towards boundaryNext, 1 towards boundaryPrev
};

// A new line table: for each line in list order the crossings with the
// outer trace and with every island, in the order found. ERR_BAD_ARG
// without lines, region or table address.
ErrorKind VCutLineCrossings(TraceListNode_t* lines, const TraceNestNode_t* region, const TraceNestNode_t* islands,
                            Array_t** table);
// Every line's crossing list sorted. ERR_BAD_ARG without table.
ErrorKind VCutSortLineCrossings(Array_t* table);
// The list sorted by segment index, then parameter along the line, ties in
// list order (a stable sort; any segment index). ERR_EMPTY for a null
// address; an empty list stays as it is.
ErrorKind VCutSortCrossingList(VCutCrossing_t** list);
// Every line's crossings cleaned of grazing and duplicate ones (at boundary
// vertices and along boundary edges) until entries and exits alternate;
// the kept ones numbered in `ordinal`, the dropped ones freed.
ErrorKind VCutResolveCrossings(const TraceNestNode_t* region, const TraceNestNode_t* islands, Array_t* table);
// One pair of neighbours on a line: the first, or both, dropped where they
// are one point at a boundary vertex or where the boundary runs along the
// line between them. Always 0.
ErrorKind VCutResolvePair(VCutCrossing_t* a, VCutCrossing_t* b);
// 1 when the boundary only touches the line at A's point (both neighbours
// on one side of the line).
int VCutTouchAtPoint(const VCutCrossing_t* a);
// 1 when the boundary between A and B only touches the line.
int VCutTouchAlongEdge(const VCutCrossing_t* a, const VCutCrossing_t* b);
// The line's crossings kept by the side of the points half way between
// them (the region's inside alternates), the rest freed; renumbered.
ErrorKind VCutResolveByMidpoints(const TraceNestNode_t* region, const TraceNestNode_t* islands,
                                 VCutCrossing_t** list);
// The crossings of every region trace linked in their order along it
// (boundaryNext, boundaryPrev) and a new boundary table of the traces that
// have crossings. ERR_BAD_ARG without region or table.
ErrorKind VCutBoundaryOrder(const TraceNestNode_t* region, const TraceNestNode_t* islands, Array_t* table,
                            Array_t** boundaryTable);
// One-way chains (each one inside piece of one line, run along the line),
// lines taken in order and neighbouring pieces found along the boundary.
ErrorKind VCutLinkOneWay(Array_t* table, ArrayPtr_t** chains);
// Zig-zag chains: along a line piece, along the boundary to the next line,
// back along it, and so on.
ErrorKind VCutLinkZigzag(TraceListNode_t* lines, Array_t* table, ArrayPtr_t** chains);
// The chains as pass groups appended to *groups: line steps as two-vertex
// PATH_SEG_CUT pieces (end flags 4 where the boundary segment crossed starts
// with edge kind 2, else 3), boundary steps as PATH_SEG_TRANSITION_REGION
// stretches of the region trace; a chain's last step makes no piece.
// *first (may be null) receives the boundary position of the first crossing
// that made a piece.
ErrorKind VCutChainPasses(ArrayPtr_t* chains, TracePosition_t* first, TraceListListNode_t** groups);
// Every crossing list and the table freed; *table null.
ErrorKind VCutFreeLineTable(Array_t** table);
// Every chain's steps and the array freed; *chains null.
void VCutFreeChains(ArrayPtr_t** chains);
// The crossing's dropped (or used) flag; 0 for null.
int32_t VCutIsDropped(const VCutCrossing_t* crossing);
