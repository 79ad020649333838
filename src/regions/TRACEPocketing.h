// Offset pocketing: the pass tree of a region (its boundary and successive
// inward offsets at the stepover, islands merged where an offset reaches
// them), start points and linking of pass trees into groups of passes, and
// the depth-first linker that returns to the parent loop and splices corner
// clean-up excursions into the passes.
//
// A region is a TraceNestNode_t: boundary its outer trace, children its
// islands (their children regions inside islands, and so on), innerNest its
// pass tree, traceLists its group list. A pass-tree node owns one closed
// loop; its children are the loops one offset further in; its traceList
// holds passes hung on the loop (island pieces of code -1, leftover passes of
// code PATH_SEG_LEFTOVER); its flags word carries TRACE_NEST_LINKED and
// TRACE_NEST_ISLAND_PASS. Groups are lists of pass nodes whose segmentCode is
// PATH_SEG_CUT (loops) or PATH_SEG_TRANSITION (straight links); between two
// groups the output retracts.
//
// Every walk over a tree keeps its own stack, so trees of any depth are
// walked without deep recursion.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "position/ProjContext.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "trace/tracePositions.h"

// Flags word bits of pass-tree nodes.
enum : int32_t {
  TRACE_NEST_LINKED = 0x1,
  TRACE_NEST_ISLAND_PASS = 0x2,
};

// A pass-tree node: a nest node with the flags word. Every node of a pass
// tree is made by TracePocketingNodeCreate (freed as any nest node).
struct TracePassNode_t : TraceNestNode_t {
  int32_t flags;
};
// A new pass-tree node (a ring of one, flags 0) holding the trace.
// ERR_NO_MEMORY when it cannot be made.
ErrorKind TracePocketingNodeCreate(Trace_t* trace, TraceNestNode_t** out);
inline int32_t& TracePassFlags(TraceNestNode_t* node) { return static_cast<TracePassNode_t*>(node)->flags; }

// The trace tag of a loop cut with cutter compensation: linked outside-in, a
// childless loop with it starts where it comes closest to its parent.
constexpr int32_t TRACE_TAG_CUTCOM = 202;

// Stepovers must exceed this.
constexpr double kPocketMinStepover = 1e-6;
// Loops must enclose more than max(tolerance^2, this).
constexpr double kPocketMinArea = 1e-6;
// Below a loop with no island left to join, no leftover to merge and no
// corner to round, the levels are read from the loop's one diagram
// (TraceOffsetNestLevels at 1, 2, ... stepovers) when they number at most
// this; otherwise, and above such loops, each loop is offset by the
// stepover in turn.
constexpr int32_t kPocketDiagramMaxLevels = 100000;
// Links: a gap of sqrt(2) x stepover plus this is still near.
constexpr double kPocketLinkSlack = 1e-6;

// The trace (taken over) in a new pass node of the code, starting a new group
// when newGroup is set or there is none, else appended to the last group;
// *position (may be null) becomes the trace's end. ERR_NO_MEMORY when a node
// cannot be made (the trace then stays the caller's).
ErrorKind TracePocketingAddPass(int32_t newGroup, int32_t code, Trace_t* trace, Vec3_t* position,
                                TraceListListNode_t** groups);

// The pass tree of one region into *out (appended): outsideIn 1 reverses
// every loop after the orientation kind (TAH_ORIENT_*) is applied; leftover
// passes when leftover is set (of the tool radius); island contour nodes
// after the top loops when islandPasses is set. maxDeviation straightens
// flat arcs of the offsets, cornerRadius rounds their corners (both may be
// null). The boundary's direction is restored; islands are left clockwise.
// ERR_BAD_ARG for a null region or out, a stepover not above
// kPocketMinStepover or not finite, a tolerance negative or not finite, a
// tool radius negative or not finite, an outline (boundary or island) with a
// vertex not finite or crossing or touching itself. A call that fails
// appends nothing to *out.
ErrorKind TracePocketingOffsetRegion(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t islandPasses,
                                     int32_t orientKind, double stepover, double tolerance,
                                     const double* maxDeviation, const double* cornerRadius,
                                     TraceNestNode_t* region, TraceNestNode_t* islands, TraceNestNode_t** out);
// The offset steps below the loops of the list (each loop's children made and
// walked in turn), with the working island list (clockwise traces; loops
// found inside others join it) and a crossing array of TraceCrossing_t.
ErrorKind TracePocketingOffsetLoops(int32_t outsideIn, int32_t leftover, double toolRadius, int32_t orientKind,
                                    double stepover, double tolerance, const double* maxDeviation,
                                    const double* cornerRadius, Array_t* crossings, TraceListNode_t** islands,
                                    TraceNestNode_t* loops);
// Every region of the sibling list pocketed into its own pass tree with its
// islands joined to the boundary by bridges first (the region with its
// islands when the join fails), and the regions inside its islands too.
ErrorKind TracePocketingOffsetJoinedTree(int32_t outsideIn, int32_t leftover, double toolRadius,
                                         int32_t islandPasses, int32_t orientKind, double stepover,
                                         double tolerance, const double* maxDeviation, const double* cornerRadius,
                                         TraceNestNode_t* regions);
// One closed loop of the boundary and the islands joined by bridges of the
// chord tolerance's half-width, in a new node (*out). ERR_FAILED when not
// exactly one closed loop results; ERR_BAD_ARG when a bridge cannot be made.
ErrorKind TracePocketingJoinIslands(TraceNestNode_t* region, TraceNestNode_t* islands, TraceNestNode_t** out);
// The clockwise quad of half-width w about the segment from a to b, appended
// to *out. ERR_BAD_ARG when w exceeds the XY distance from a to b.
ErrorKind TracePocketingBridge(double halfWidth, const Vec3_t* a, const Vec3_t* b, TraceListNode_t** out);

// Outside-in linking of a pass-tree node and its subtree into the group
// list; prev is the parent's loop (or null), *state the link state (1 new
// group, 0 test the gap, -1 append without a link). ERR_EMPTY for a null
// node; nothing for a node whose loop was taken already.
ErrorKind TracePocketingLinkPass(int32_t entryOnPass, int32_t flag3D, TraceNestNode_t* node, const Trace_t* prev,
                                 double stepover, Vec3_t* position, int32_t* state, TraceListListNode_t** groups);
// Inside-out linking: the inner loops first.
ErrorKind TracePocketingLinkInsideOut(int32_t ignored, int32_t flag3D, TraceNestNode_t* node, double stepover,
                                      Vec3_t* position, int32_t* state, TraceListListNode_t** groups);
// Every root of the region's pass tree into its group list, outside-in or
// inside-out; the tree variant for every region of the list and the regions
// inside their islands.
ErrorKind TracePocketingLinkRegion(int32_t entryOnPass, int32_t flag3D, double stepover, int32_t outsideIn,
                                   TraceNestNode_t* region);
ErrorKind TracePocketingLinkTree(int32_t entryOnPass, int32_t flag3D, double stepover, int32_t outsideIn,
                                 TraceNestNode_t* regions);
// The leftover outlines (PATH_SEG_LEFTOVER passes of more than one vertex)
// hung on the loops of each region's pass tree, a copy each, cut after the
// region's groups as groups of their own: the linkers above take the loops
// alone. A leftover of one point is cut only by a detour from its loop
// (TraceUncutMergeLevelLeftovers before the linking); one that no merge
// reached stays uncut. For every region of the list and the regions inside
// their islands; the trees keep their passes.
ErrorKind TracePocketingLeftoverGroups(TraceNestNode_t* regions);

// Start points of a node's subtree: leaves start at the middle of their
// segment nearest to the reference (the given one, else the parent; the
// tree's root for every leaf without one), and a parent restarts near its
// first child (firstChild set) or its last. A reference whose loop is open
// stops the walk for that subtree.
ErrorKind TracePocketingSetStarts(int32_t flag3D, int32_t firstChild, TraceNestNode_t* reference,
                                  TraceNestNode_t* parent, TraceNestNode_t* node);
// For every root of the region's pass tree, 3D nearest points.
ErrorKind TracePocketingOrientRegion(int32_t firstChild, TraceNestNode_t* region, TraceNestNode_t* reference);
// For every region of the list and the regions inside their islands.
ErrorKind TracePocketingOrientTree(int32_t flag3D, int32_t firstChild, TraceNestNode_t* regions);
// The middle of the trace's segment (at least 1e-6 long) whose middle lies
// XY-nearest to the reference: distance (DBL_MAX when none), point and
// position at 0.5 (any output may be null).
ErrorKind TracePocketingNearestMidpoint(const Trace_t* trace, const Trace_t* reference, double* distance,
                                        Vec3_t* point, TracePosition_t* position);
// The end of the last pass of the last group. ERR_BAD_ARG when the list, the
// group or the pass is missing.
ErrorKind TracePocketingLastEnd(const TraceListListNode_t* groups, Vec3_t* point);

// Depth-first linking with the return to the parent loop: every root of the
// pass tree of each region of the list (no recursion into islands), or of one
// region, into its group list. The clean flag splices the passes'
// attachments; the travel flag links children of one parent along it.
ErrorKind TracePocketingLinkCleanTree(int32_t clean, int32_t ignored, int32_t travel, double joinDistance,
                                      double linkDistance, TraceNestNode_t* regions);
ErrorKind TracePocketingLinkCleanRegion(int32_t clean, int32_t ignored, int32_t travel, double joinDistance,
                                        double linkDistance, TraceNestNode_t* region);
// The walk below a root whose own pass was added. ERR_BAD_ARG when it must
// return to a parent loop and the group list has no last pass. A loop is
// linked straight from the last pass's end (TracePocketingLinkClose) only
// where that line crosses neither the region's boundary nor an island.
ErrorKind TracePocketingLinkDepthFirst(double joinDistance, int32_t clean, int32_t travel, double linkDistance,
                                       TraceNestNode_t* node, TraceNestNode_t* region);
// A copy of the trace (spliced when clean is set) joined onto the last pass
// when it has the code and ends within 5 x the join distance of the copy's
// start, else a new pass node of the last group.
ErrorKind TracePocketingAddCleanPass(double joinDistance, int32_t clean, int32_t code, Trace_t* trace,
                                     TraceListListNode_t** groups);
// A straight link from the end of the last pass to the trace's start when
// closer than 3 x the link distance (XY).
ErrorKind TracePocketingLinkClose(double linkDistance, const Trace_t* trace, TraceListListNode_t** groups);
// The pass with its kind-1 attachments (traces starting on it) spliced in
// where they start; a plain copy without the clean flag or attachments. The
// attachments are detached from the trace and freed; one whose start meets
// no piece end is not inserted.
ErrorKind TracePocketingCleanCorners(void* ignored, int32_t clean, Trace_t* trace, Trace_t** out);

// Utilities kept for callers outside the drivers.
// Each trace of the first list (consumed) whose start lies within 1e-6 of a
// trace of the second list at a vertex goes there and back into it.
ErrorKind TracePocketingSpliceSpurs(TraceListNode_t** spurs, TraceListNode_t* targets);
// The outside pieces (consumed) filtered as by the offset step and the
// survivors hung on the node with code -1.
ErrorKind TracePocketingDropInside(double tolerance, TraceListNode_t** outside, TraceListNode_t* result,
                                   TraceNestNode_t* node);
// *inside 1 when the piece of an offset (no crossing with the islands
// inside it) lies in one of the islands (on an outline counts as in):
// tested at its middle, or, where the middle lies within a few tolerances
// of an outline, at its vertex farthest from the outlines.
ErrorKind TracePocketingPieceInIslands(double tolerance, const Trace_t* piece, const TraceListNode_t* islands,
                                       int32_t* inside);
// A full circle replaced by two arcs through its fifth points. ERR_BAD_ARG
// when the trace is not a full circle.
ErrorKind TracePocketingSplitCircle(Trace_t* trace);

// ---- Link projection ---------------------------------------------------------------

// Links at least this many mean tolerances long are projected; tool
// positions nearer than this to either end of a link are left out.
constexpr double kPocketLinkEndShare = 3.0;
// Without a tool, positions rise the link only where the contact normal's z
// exceeds this.
constexpr double kPocketLinkNoToolNormalZ = 0.08;

// Straight links (PATH_SEG_TRANSITION) of the group list at least
// kPocketLinkEndShare x the mean tolerance a long are dropped along by the
// context (whose sink appends to the Array_t of its sink data) and become
// cuts (PATH_SEG_CUT): between their two end points, at every valid position
// farther than 3a from both ends, the tool's height where it stands above
// the line between the ends on a surface flatter than the limit b =
// sqrt(r^2 - (r - a)^2) / r (r the tool's radius), else the line's height.
// Shorter links stay transitions. The first argument is not read.
ErrorKind TracePocketingProjectLinks(double ignored, ProjSetup_t* setup, ProjContext_t* context,
                                     TraceListListNode_t** groups);
// The links of the region (when it has a pass tree) and of every region
// inside its islands, at any depth.
ErrorKind TracePocketingProjectRegion(double ignored, ProjSetup_t* setup, ProjContext_t* context,
                                      TraceNestNode_t* region);
// The same for every region of the ring.
ErrorKind TracePocketingProjectTree(double ignored, ProjSetup_t* setup, ProjContext_t* context,
                                    TraceNestNode_t* regions);
