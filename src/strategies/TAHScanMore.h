// Further level and contour operations of the Z-level module: single steps
// and simpler forms of the level pipelines (TAHScanLevels, TAHScanNest,
// TAHScanClean, TAHScanContours, TAHScanStacks, TAHScanOutput) for callers
// that want one step alone. Each operation that repeats a pipeline step
// calls that step.
//
// Trace lists own their traces; an operation that takes a trace off a list
// destroys it unless it says where it goes. Nests handed in are borrowed
// unless an operation says it restructures them. Answers: ERR_BAD_ARG for a
// missing required list, handle or output, ERR_NO_MEMORY when a node cannot
// be allocated; failures of the steps called are passed up. Failures are
// traced once ("src/TAHScanMore").
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct Geom_t;

// Traces at most this long are tiny (TahScanSplitTiny).
constexpr double kTahMoreTinyLength = 1e-6;
// Loop-free traces are chained within this, turning left-most.
constexpr double kTahMoreChainTol = 1e-6;
// Start heights further apart than this are different levels
// (TahScanOrientByLevel).
constexpr double kTahMoreLevelChange = 1e-14;
// Vertex flags: the preferred start of a contour (both bits set,
// TahScanAlignPreferredStarts), a vertex of the containment boundary.
constexpr int32_t kTahMorePreferredStart = TRACE_VF_BREAK | TRACE_VF_KIND1;
constexpr int32_t kTahMoreContainmentVertex = TRACE_VF_MARK;
// Grid-index joins of open scan contours: the greatest index distance
// (|dix| + |diy|) of a join, and the ring positions near a contour's own
// ends that it never joins to.
constexpr int32_t kTahMoreJoinReach = 3;
constexpr int32_t kTahMoreJoinOwnEnds = 3;

// ---- Nest tests and list filters ----------------------------------------------

// *between 1 when c lies between a and b (a inside c inside b, or b inside
// c inside a), by the containment test of TahScanNestHasBetween; 0 when c
// is a or b.
ErrorKind TahScanIsBetween(const TraceNestNode_t* a, const TraceNestNode_t* b, const TraceNestNode_t* c,
                           int32_t* between);
// *inside 1 when the point halfway between the trace's first and last
// vertex lies in the nest's material (not on a boundary).
ErrorKind TahScanPointInNest(const Trace_t* trace, const TraceNestNode_t* nest, int32_t* inside);
// Traces whose middle point (TraceMiddlePoint) lies in the nest's material
// stay, the others are destroyed. A trace made only of containment vertices
// (kTahMoreContainmentVertex) runs along the nest's boundary, where the test
// cannot decide: it stays. A trace of one vertex is judged at that vertex.
ErrorKind TahScanKeepInsideNest(const TraceNestNode_t* nest, TraceListNode_t** list);
// Every trace taken off the list; the closed one (in XY) of largest area
// goes to *largest, the others are destroyed. ERR_FAILED, with the list
// empty and *largest null, when no trace is closed.
ErrorKind TahScanLargestClosed(TraceListNode_t** list, Trace_t** largest);
// Traces of length at most kTahMoreTinyLength move, in order, to the end of
// *tiny.
ErrorKind TahScanSplitTiny(TraceListNode_t** list, TraceListNode_t** tiny);
// Tool-position filters (ProjFilter_t) with a const double* height as data.
// BothAbove: 1 when both positions are valid and the height lies below both
// tool heights. NotBothAbove: 0 when either position is valid and the
// height lies below both, else 1.
int32_t TahScanFilterBothAbove(void* height, const TposResult_t* a, const TposResult_t* b);
int32_t TahScanFilterNotBothAbove(void* height, const TposResult_t* a, const TposResult_t* b);

// ---- Lists through nests ------------------------------------------------------

// The list nested; the traces of top-level nodes that turn clockwise are
// taken off the list and destroyed.
ErrorKind TahScanDropClockwiseRoots(TraceListNode_t** list);
// Every trace that crosses itself (TahScanTraceSelfCrosses) replaced by its
// loop-free form (TraceRemoveSelfLoops), then the list chained
// (kTahMoreChainTol, left-most turns).
ErrorKind TahScanRemoveSelfLoops(TraceListNode_t** list);
// Recursively over an owning nest and its list: a child whose boundary
// turns as its parent's is removed, its boundary destroyed, the list node
// holding it freed, and its children move up to the parent. list may be
// null when no list holds the boundaries.
ErrorKind TahScanFlattenHoles(TraceNestNode_t** nest, TraceListNode_t** list);
// The list nested, split into regions and flattened keeping the regions
// turning counter-clockwise (TraceNestFlattenByOrientation, 1).
ErrorKind TahScanFlattenByOrientation(TraceListNode_t** list);
// The list nested and split into regions; a region stays only when
// TahScanDropCoveredTraces keeps every one of its traces, else its traces
// are destroyed.
ErrorKind TahScanFilterCovered(ProjSetup_t* setup, TraceListNode_t** list);
// Down the first-child chain to the first node with more than one child;
// its child ring moves to the end of *out (the node keeps none). Nothing
// when no node forks.
ErrorKind TahScanTakeLastBranch(TraceNestNode_t* node, TraceNestNode_t** out);
// With an open trace on the list: the list split at the crossings of its
// traces (TraceListSplitAtCrossings), chained (TraceGraphChain with the
// tolerance and turn mode) and every trace still open destroyed. A list of
// closed traces is left alone.
ErrorKind TahScanClosedOnly(double tolerance, int32_t turnMode, TraceListNode_t** list);
// The traces of *list cut at their crossings with those of `cutters` (left
// unchanged); the pieces whose middle point lies in the nest's material
// (keepInside 1) or outside it (keepInside 0) stay, the others are
// destroyed.
ErrorKind TahScanSplitAgainstNest(int32_t keepInside, const TraceNestNode_t* nest, const TraceListNode_t* cutters,
                                  TraceListNode_t** list);
// A region node with several holes: its holes nested among themselves, and
// the holes that lie inside `contour` (by TraceNestTraceInTrace) taken out
// of the region into new nodes appended to *out, each with the holes nested
// in it as its children.
ErrorKind TahScanMoveInsideHoles(const Trace_t* contour, TraceNestNode_t* region, TraceNestNode_t** out);

// ---- Levels -------------------------------------------------------------------

// The older level maker on one geometry: the range, -23, single-level and
// step-down count of TahScanBuildZLevels (TahScanLevelRange,
// TahScanSingleLevel, TahScanStepDownCount); the levels then from
// TahCutLevels, equal divisions of the range from the top down by the step
// (range / count), with the start heights of `traces` (may be null,
// TahTraceLevels) as extra levels, each replacing a computed level within
// kTahSameLevel. A zero count makes the bottom alone when flat levels are
// asked for, else ERR_BAD_ARG. *stepOut (may be null) receives the step
// (0 for a single level).
ErrorKind TahScanLevelsFromBox(const MopGlobalParams_t* globalParams, const Geom_t* geom, const MTool_t* tool,
                               double topAllowance, const TraceListNode_t* traces, TahLevel_t** levelsOut,
                               double* stepOut);
// One level per distinct start height of the traces (TahTraceLevels),
// highest first, appended to *levels.
ErrorKind TahScanLevelsFromTraces(const TraceListNode_t* traces, TahLevel_t** levels);
// Each node of the ring oriented alone with TahOffsetOrientTree (kind), its
// level index counting the changes of start height (more than
// kTahMoreLevelChange) from node to node in ring order.
ErrorKind TahScanOrientByLevel(int32_t kind, TraceNestNode_t** nodes);

// ---- Scan-line buffers and scan contours ----------------------------------------

// Each end of every open contour of the list (vertices carrying grid indices
// ix, iy in auxIndex0/1, as traced from a scan-line buffer) gets one more
// vertex: a copy of the vertex of any contour of the list least far from the
// end in grid-index distance (|dix| + |diy|, at most kTahMoreJoinReach), the
// first in list and ring order on ties; a contour's own vertices within
// kTahMoreJoinOwnEnds ring positions of either of its ends are never taken.
// The candidates are found through a hash of the vertices by grid index and
// chosen before any end grows. *joined (may be null) counts the ends that
// grew.
ErrorKind TahScanJoinByGridIndex(TraceListNode_t** list, int32_t* joined);
// Every primary line of the buffer (columns and rows) gets a record at its
// start (index 0 along the line) and one at its end (the last node index)
// at height z, where its first or last record is not there already: with z
// below the levels, the profiles drop at the border and the level contours
// cut from them (TahScanLevelCrossings) close there. The secondary lines,
// which hold crossings, are left alone. ERR_EMPTY for a buffer not set up,
// ERR_BAD_ARG for a height that is not a finite number.
ErrorKind TahScanPadScanLines(double z, Sbuff_t* sbuff);
// The level crossings (the records of the secondary lines) that both
// buffers hold at the same grid indices on the same line are removed from
// both. ERR_BAD_ARG for buffers of different line counts or without
// secondary lines.
ErrorKind TahScanRemoveSharedCrossings(Sbuff_t* a, Sbuff_t* b);

// ---- Stacks, starts and output ----------------------------------------------------

// The simpler stack merge: each stack of the ring goes under the root of the
// stack whose widest contour (TahScanStackWidest) contains its widest
// contour with the least area (XY), as a further child after the root's
// own; stacks without such a host stay, in order.
ErrorKind TahScanMergeStacksSimple(TraceNestNode_t** stacks);
// Down the first-child chain from node: a contour with a vertex carrying
// both bits of kTahMorePreferredStart farther than distance (XY) from its
// start is restarted at the first such vertex (TraceSetStartNearest, XY).
ErrorKind TahScanAlignPreferredStarts(double distance, TraceNestNode_t* node);
// Every child contour under node, at any depth, restarted at its point
// nearest (3D) the start of its parent's contour, parents first.
ErrorKind TahScanAlignTreeStarts(TraceNestNode_t* node);
// TahScanAlignTreeStarts on every node of the ring.
ErrorKind TahScanAlignTreeStartsRoots(TraceNestNode_t* ring);
// The passes of a pass tree (its ring of roots) linked into pass groups
// appended to *groups, outside in, from the contour's start
// (TracePocketingLinkPass, linkDistance as the reach of a link).
ErrorKind TahScanLinkGroupPasses(double linkDistance, const Trace_t* contour, TraceNestNode_t* passTree,
                                 TraceListListNode_t** groups);
// The visit marks cleared, every root of the ring written with
// TahScanOutputStack after the root before it, and the marks cleared again.
ErrorKind TahScanOutputNest(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                            double clearanceZ, ProjContext_t* context, Array_t* positions, TraceNestNode_t* nest,
                            ClsDocument_t* cl);

// ---- Runs of one edge kind -----------------------------------------------------------

// The trace split into runs of segments whose start vertex carries the edge
// kind (flag bits) and runs of the others; the runs of the kind offset by
// distance to the side (TraceOffsetTrace: 1 left, 0 right of the direction
// of travel), the others kept; the pieces joined in order, each to the next
// by a line, and closed, into a new trace in *out (vertices of offset runs
// carry the kind). A trace without a vertex of the kind comes back as a
// copy. ERR_BAD_ARG for a trace of fewer than two vertices, a distance or
// tolerance that is not a finite number (tolerance positive), kind 0;
// ERR_FAILED when fewer than three vertices remain to close.
ErrorKind TahScanOffsetRuns(int32_t kind, int32_t side, double distance, double tolerance, const Trace_t* trace,
                            Trace_t** out);
// For each level, each contour replaced by its offset runs (TahScanOffsetRuns)
// when the offset crosses no other contour of the level and every vertex of
// it lies in the containment's material or on its boundary (containment may
// be null: no such test); a contour whose offset closes nothing stays.
// *replaced (may be null) counts the contours replaced.
ErrorKind TahScanOffsetLevelRuns(int32_t kind, int32_t side, double distance, double tolerance,
                                 const TraceNestNode_t* containment, TahLevel_t* levels, int32_t* replaced);
