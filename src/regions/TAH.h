// Cut levels: the makers that decide a machining strategy's step-down
// heights and append them to a level list (TahLevel_t, buffers/LevelRecord.h),
// and the freeing of level lists.
//
// A level list runs from the highest z to the lowest; makers append to the
// caller's list and never clear it. Heights are collected in an Array_t of
// doubles first. Extra levels (island tops, feature floors) are raised by
// extraOffset (1e-5 as callers pass it) and replace a computed level within
// kTahSameLevel of them; the caller's extra-level array holds the raised
// values afterwards. A maker that would make more than kTahMaxLevels levels,
// or is given a height, depth or step that is not a number (or a negative
// depth or step), fails with ERR_BAD_ARG and appends nothing.
//
// The files of this folder, lowest first; each calls only files before it:
// TAH (levels, region flattening, boundary splitting), TRACETabs,
// TraceConvexHull, TRACEStartPt, TAvoid, VCut (parallel cut lines), TRACESort,
// TRACEUncut, TRACERound, TAHContainment, TAHRamp (contour ramps), TAHOffset,
// TRACEPocketing, TRACEFacing, TAHCutPattern (the per-level pattern walks),
// PathOutputRegions.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "buffers/GBUFF.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"
#include "trace/tracenest.h"

struct Geom_t;

// An extra level this close to a computed level replaces it.
constexpr double kTahSameLevel = 1e-6;
// A depth and a step this close make one step (TahCutLevels).
constexpr double kTahOneStepTol = 1e-5;
// Heights this close are one height (TahTraceLevels, TahRegionTreeLevels).
constexpr double kTahDistinctHeight = 0.001;
// Flat levels are raised by this over the flat area and its allowance.
constexpr double kTahFlatRaise = 1e-5;
// No maker makes more levels than this.
constexpr int32_t kTahMaxLevels = 1000000;

// -1 when a > b, 1 when a < b, 0 when equal (descending order); for
// ArraySort over doubles.
int TahLevelCompare(const void* a, const void* b);

// The floor of a pocket region under the tool: the set-up's tool positioned
// inside the closed trace, off the middle of its longest segment by twice
// (cutting radius + inside + outside tolerance) towards the enclosed side;
// the tip height there, or the part's lowest z when the tool finds no
// contact. ERR_BAD_ARG for a missing trace, set-up or part.
ErrorKind TahRegionFloorProbe(const Trace_t* trace, ProjSetup_t* setup, double* out);
// The probe on the region node's own trace, then on the first child of its
// first child and so on down that chain; the last probe decides. DBL_MAX
// without node or set-up.
ErrorKind TahRegionFloorWalk(const TraceNestNode_t* node, ProjSetup_t* setup, double* out);

// A profile's floor probe runs at least this many (inside + outside
// tolerance) to either side of the tool's radius off the boundary.
constexpr double kTahProfileProbeTolShare = 10.0;

// The floor beside a profile: the tool projected along the left normal of the
// trace's longest segment (XY, arcs taken as chords within twice the inside +
// outside tolerance), from r - w to r + w off its middle with w =
// max(kTahProfileProbeTolShare x tolerances, r / 2); the least tip height of
// the positions, an invalid one counting as the part's lowest z; DBL_MAX
// without positions. The context's sink appends to positions (cleared
// first). ERR_BAD_ARG for a context without set-up or part, a missing trace
// or array, and a longest segment shorter than kTahSameLevel.
ErrorKind TahProfileFloorProbe(double toolRadius, const Trace_t* trace, ProjContext_t* context, Array_t* positions,
                               double* out);

// Rough steps over roughDepth, then finish steps over finishDepth, each an
// equal division of its depth (a depth within kTahOneStepTol of its step is
// one step), from top down; the top alone when there are no steps.
ErrorKind TahCutLevels(double extraOffset, double top, double roughDepth, double roughStep, double finishDepth,
                       double finishStep, Array_t* extra, TahLevel_t** list);
// As TahCutLevels, with the depth from the lowest height the buffer holds
// inside the region nest (GbuffMinHeightInRegionNest); no buffer, or nothing
// inside, is no depth. Finish levels alone start from the part's floor side.
ErrorKind TahFaceLevels(double extraOffset, double top, double roughStep, double finishDepth, double finishStep,
                        Array_t* extra, const TraceNestNode_t* region, Gbuff_t* gb, TahLevel_t** list);
// As TahFaceLevels, with the depth from the pocket floor under the tool
// (TahRegionFloorWalk); no set-up or region, or no floor, is no depth.
ErrorKind TahPocketLevels(double extraOffset, double top, double roughStep, double finishDepth, double finishStep,
                          Array_t* extra, const TraceNestNode_t* region, ProjSetup_t* setup, TahLevel_t** list);
// Levels of a profile: the depth down to TahProfileFloorProbe beside the
// profile's trace, else down to the part's lowest z; no profile node is no
// depth. A depth within the finish depth is finished by the whole finish
// depth (the levels may go below the floor found); no extra levels.
ErrorKind TahProfileLevels(double toolRadius, double top, double roughStep, double finishDepth, double finishStep,
                           const TraceListNode_t* profile, ProjSetup_t* setup, ProjContext_t* context,
                           Array_t* positions, TahLevel_t** list);
// Steps that stop at the floor: a rough step below it becomes the floor and
// ends the rough steps; finish steps stop at the floor. Extra levels below the
// floor are not added; with no height at all the floor is the one level.
ErrorKind TahVCarveLevels(double extraOffset, double top, double roughDepth, double roughStep, double finishDepth,
                          double finishStep, double floor, Array_t* extra, TahLevel_t** list);
// Even steps from top to bottom into levels (cleared first): without extra
// levels the step is shortened to divide the depth evenly; extra levels (in
// descending order) are taken where they fall. ERR_BAD_ARG when the levels
// would be stepped with a step that is not above kTolZero or not a number;
// an infinite step is one step to the bottom.
ErrorKind TahEvenLevels(double top, double bottom, double step, const Array_t* extra, Array_t* levels);
// The heights of the flat areas of the part's meshes at or below top + tol,
// each raised by the allowance and kTahFlatRaise, distinct within tol, in
// descending order (levels cleared first). The boundaries go to *boundaries
// when asked for, else they are freed.
ErrorKind TahFlatLevels(double tolerance, const Geom_t* part, double top, double allowance, Array_t* levels,
                        TraceListNode_t** boundaries);
// The same for the flat areas facing up only: a flat area facing down (the
// underside of a plate) has the material above it, and a tool coming from
// above cannot clear it. The Z-level flat levels are made from these.
ErrorKind TahUpwardFlatLevels(double tolerance, const Geom_t* part, double top, double allowance, Array_t* levels,
                              TraceListNode_t** boundaries);
// The start z of every trace plus offset, distinct within
// kTahDistinctHeight, descending (levels cleared first).
ErrorKind TahTraceLevels(const TraceListNode_t* traces, double offset, Array_t* levels);
// The start z of every island (odd depths below the ring), distinct within
// kTahDistinctHeight, added to levels (not cleared) and sorted descending.
ErrorKind TahRegionTreeLevels(const TraceNestNode_t* ring, Array_t* levels);

// Frees traces, sourceTraces, auxTraces, the regions tree and regionCopies
// (nodes and their trace copies) of every level; the levels stay.
ErrorKind TahFreeLevelContents(TahLevel_t* list);
// Contents and levels; *list becomes null. A null list is nothing to do.
ErrorKind TahFreeLevels(TahLevel_t** list);
// A new zero-filled level at z linked to itself; null when memory runs out.
TahLevel_t* TahLevelCreate(double z);

// ---- Z-level contour callbacks -------------------------------------------------------
// The callbacks the level contours give the boundary tracer (buffers/
// GBUFFTrace.h): contour points at the midpoints of crossed cell sides at the
// level's height.

// Height within which a node counts as on the level, and the margin of the
// start-cell tests.
constexpr double kTahOnLevel = 1e-14;
constexpr double kTahCellMargin = 1e-6;

struct TahContourContext {
  int32_t edgeOption;   // nodes on silhouette edges (GBUFF_CELL_EDGE) bound the contours
  int32_t classOption;  // GBUFF_CELL_CLASS excludes nodes as GBUFF_CELL_MARK does
  double z;             // the level
};

// GbuffCrossFn with a TahContourContext: whether the level's contour crosses
// the side between nodes A and B (sides within kTahOnLevel of the level count
// as crossed).
int32_t TahContourCrossesSide(void* ctx, Gbuff_t* gb, int32_t ixA, int32_t iyA, int32_t ixB, int32_t iyB);
// GbuffPointFn with a TahContourContext: appends the side's midpoint at the
// level's z as a vertex with flags 1, the point also in auxPoint0 and the
// cell's indices in auxIndex0 and auxIndex1. 0 when it cannot be appended.
int32_t TahContourAddPoint(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring);
// The context of TahContourAddPointClassified: the contour context and the
// second buffer the points are classified against (borrowed).
struct TahContourClassContext {
  TahContourContext contour;
  const Gbuff_t* classBuffer;
};
// GbuffPointFn with a TahContourClassContext: as TahContourAddPoint, the
// point's flags 1 when the level lies below the highest valid height of the
// second buffer's node nearest the point (rounded indices, clamped) and of
// its eight neighbours, 2 otherwise (also when none is valid); auxIndex0 and
// auxIndex1 hold that node's indices. 0 when it cannot be appended.
int32_t TahContourAddPointClassified(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring);
// The keep-all vertex filter (a TraceRemoveVertexTest): never allows a
// removal.
int TahKeepVertex(void* context, const TraceVertex_t* candidate, const TraceVertex_t* previous,
                  const TraceVertex_t* next);
// GbuffSkipFn over a level packed by TahLevelSkipValue: 1 when the cell's
// four corner heights all lie more than kTahCellMargin below (above) it.
int32_t TahCellBelowLevel(int64_t level, Gbuff_t* gb, int32_t ix, int32_t iy);
int32_t TahCellAboveLevel(int64_t level, Gbuff_t* gb, int32_t ix, int32_t iy);
int64_t TahLevelSkipValue(double z);

// Bits of the contours' option word: silhouette-edge nodes bound the
// contours; classified nodes count as marked.
constexpr int32_t kTahContourEdgeOption = 0x1;
constexpr int32_t kTahContourClassOption = 0x10;
// Open contours not longer than this share of the tool radius are dropped
// (closed ones whose area does not exceed the buffer step squared).
constexpr double kTahContourMinLengthShare = 0.1;
// Capacity and growth of the start arrays.
constexpr int kTahStartBlock = 5;

// The Z-level contours of a buffer of tool heights, level by level from the
// highest: the closed contours where the heights cross the level (midpoints
// of crossed cell sides), small ones dropped, cleaned within a quarter of
// the set-up's inside + outside tolerance, oriented (mode 0 or 1 as the flag
// of TahOrientBySource, mode 2 alternating from 0 over the levels that give
// contours), started next to the previous level's starts, and written as one
// ring through PathOutputTraceRing with retracts to the clearance. With a
// range box, levels above its higher z are passed over and the first below
// its lower z ends the call (equal z values: no height limit), and the
// tracing keeps to its XY window. Levels before the first that gives
// contours are passed over; the first empty one after it ends the call.
// Cells wholly below the lowest level are skipped (GBUFF_CELL_SKIP, cleared
// again on return). ERR_EMPTY without set-up tool or part, or without a
// buffer of heights; ERR_BAD_ARG without levels or document.
ErrorKind TahLevelContours(int32_t options, const Box_t* range, int32_t orientation, double clearance,
                           ProjSetup_t* setup, Gbuff_t* gb, const TahLevel_t* levels, ClsDocument_t* doc);
// The same inside the region (its trace minus its islands): every node
// outside is marked for the call, the tracing keeps to the region's box.
ErrorKind TahLevelContoursInRegion(int32_t options, const TraceNestNode_t* region, int32_t orientation,
                                   double clearance, ProjSetup_t* setup, Gbuff_t* gb, const TahLevel_t* levels,
                                   ClsDocument_t* doc);

// Moves the start of every contour closed in XY next to the previous level's
// starts: over all recorded starts (points and tangents, arrays of Vec3_t),
// the crossing with the plane through a start normal to its tangent that
// lies nearest (XY) to that start. A crossing inside a segment gets two new
// vertices (z the level's), the contour then starting at the second and
// ending at the first; a crossing at a vertex makes the contour start there.
// Open contours are left alone.
ErrorKind TahAlignContourStarts(double z, const Array_t* starts, const Array_t* tangents, TraceListNode_t* list);
// Reverses each trace whose first usable segment turns away from its source
// points (auxPoint0) the wrong way; with flag 0 every trace is reversed
// afterwards. Always 0.
ErrorKind TahOrientBySource(int32_t flag, TraceListNode_t* list);

// ---- Region flattening, copying and boundary splitting ---------------------------------

// Copies of the node's trace and of every child (recursively) whose start z
// lies at least z - kTahCellMargin appended to *list; a child below is skipped
// with its descendants. A failed copy stops; appended nodes stay.
ErrorKind TahFlattenRegion(double z, const TraceNestNode_t* node, TraceListNode_t** list);
ErrorKind TahFlattenRegionRing(double z, const TraceNestNode_t* ring, TraceListNode_t** list);
// A new list of copies of every trace (the second argument is not read);
// ERR_BAD_ARG without a list; on failure the partial list is freed and *out
// left alone.
ErrorKind TahCopyTraceRing(const TraceListNode_t* list, const void* unused, TraceListNode_t** out);
// The same for the traces whose start z is not below the level's by more
// than kTahOnLevel.
ErrorKind TahCopyTracesAtOrAbove(const TraceListNode_t* list, const TahLevel_t* level, TraceListNode_t** out);
// Keeps the parts of a boundary of edge kind 1: no vertex of kind 2 or cut
// (TRACE_VF_BREAK): the whole trace copied and *copiedWhole 1; only kind 2:
// nothing; any other mix: TahSplitRunsByFlags with TRACE_VF_KIND1.
ErrorKind TahSplitBoundaryByKind(const Trace_t* trace, TraceListNode_t** list, int32_t* copiedWhole);
// The runs of segments with a flagged end (a bit of mask at its start or end
// vertex) as new traces, chained end to end within the working chord
// tolerance (so a run wrapping round the start of a closed trace is one).
ErrorKind TahSplitRunsByFlags(int32_t mask, const Trace_t* trace, TraceListNode_t** list);

// ---- Trace helpers of the contour module ------------------------------------------------

// The first vertex carrying TRACE_VF_BREAK that follows one without it; *node
// stays null when there is none.
ErrorKind TahFirstBreakVertex(const Trace_t* trace, RingNode_t** node);
// A new trace of copies of the vertices a ring of TraceVertex_t pointers
// points to, in ring order; null for an empty ring.
ErrorKind TahTraceFromVertexList(const Ring_t* vertices, Trace_t** out);
// The trace between two positions: forward from the first to the second
// with forward 1, otherwise forward from the second to the first and then
// reversed (the other way round a closed trace). ERR_BAD_ARG without trace.
ErrorKind TahTraceBetweenPositions(int32_t forward, const Trace_t* trace, const TracePosition_t* first,
                                   const TracePosition_t* second, Trace_t** out);
// Makes a trace closed in XY start at a position (the start-moving step of
// TahAlignContourStarts, at height z): inside a segment two copies of the
// segment's start vertex are inserted there, the trace then starting at the
// second and ending at the first; at a vertex the ring starts there.
ErrorKind TahSetStartAtPosition(double z, const TracePosition_t* position, Trace_t* trace);
// Walks the trace from its first node towards the node (the whole trace
// when it is null or not met) over the vertices without TRACE_VF_BREAK and
// gives the first whose flags word differs from the unbroken vertex before
// it (*change null when none) and the XY distance between the last two
// unbroken vertices compared (0 when fewer than two). ERR_BAD_ARG without
// trace.
ErrorKind TahFindFlagChange(const Trace_t* trace, const RingNode_t* node, RingNode_t** change, double* distance);
// Aligns the starts of a list on one plane: among the vertices of the first
// trace closed in XY, the one whose plane (through it, normal to its
// incoming segment in XY) meets the most other closed traces, with the least
// sum of XY distances to it among equals (a plane meeting none has no
// distances to sum, so the count decides first); that trace starts at the vertex and every other trace
// closed in XY at its crossing with the plane nearest (XY) to it. Traces the
// plane does not meet, and open traces, are left. Nothing without a closed
// trace.
ErrorKind TahAlignStartsOnPlane(double z, TraceListNode_t* list);
// Inserts a copy of the vertex after the node.
ErrorKind TahInsertVertexAfter(RingNode_t* node, Trace_t* trace, const TraceVertex_t* vertex);
