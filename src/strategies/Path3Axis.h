// Routines of the 3-axis driver frame that other drivers call: the clearance
// plane of an operation and raising it above a height found later, the
// stepover, the step-down record that stages a multi-level run level by
// level, the pass list that turns projected tool positions into passes, and
// the table-rotation driver.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "mesh/GeomRecord.h"
#include "trace/trace.h"

struct MTool_t;
struct Stock_t;
struct Geom_t;
struct GeomSet_t;
struct TposResult_t;
struct ProjContext_t;
struct ProjSetup_t;
struct Gbuff_t;
struct TraceNestNode_t;
class CProgressMonitor;

// An unusable stepover setting or a stepover below 1e-6.
constexpr ErrorKind ERR_STEPOVER = -61;
// A clearance mode outside 0 to 3.
constexpr ErrorKind ERR_CLEARANCE_MODE = -60;
// The clearance plane when nothing gives a box.
constexpr double kPath3AxisDefaultClearance = 10.0;

// The clearance plane by the clearance block's mode: 0 the highest of part,
// curves and stock plus the larger offset, 1 the part (and curves) plus the
// part offset, 2 the stock, or the part (and curves) where they stand
// higher, plus the stock offset, 3 the absolute Z. The
// stock's box is its geometry's in the frame, or the box a stock without
// geometry (other than the offset kind) carries. frame: the operation frame
// (optional); reserved is not read. -60 for another mode, z then the top of
// part and curves.
ErrorKind Path3AxisComputeClearanceZ(const CvFrame_t* frame, const Stock_t* stock, const Geom_t* part,
                                     const void* reserved, const GeomSet_t* curves, const MopClearance_t* clearance,
                                     double* z);
// Raises clearanceZ to z plus the offset of the mode; never lowers it.
void Path3AxisRaiseClearance(const MopClearance_t* clearance, double z, double* clearanceZ);
// The stepover of the global parameters' step type: 0 a count of passes over
// the box's Y extent widened by the tool's diameter (the box is required), 1
// the distance, 2 a percentage of the tool diameter, 3 the width of cut at
// the scallop height (ballFormula nonzero: as by a ball; 0: by the tool's
// kind, the stepover kept for a kind without a width). -61 for an unusable
// setting or a stepover below 1e-6.
ErrorKind Path3AxisComputeStepover(const MopGlobalParams_t* global, const MTool_t* tool, const Box_t* box,
                                   int32_t ballFormula, double* stepover);

// Writes the global parameters and the engage and retract types to
// "TVParameterDebugInfo.txt" and an empty "TVMeshDebugInfo.sla" in the
// working directory, for looking at a run by hand. ignored is not read.
void Path3AxisWriteParameterDump(const void* ignored, const MopGlobalParams_t* global,
                                 const MopEngageRetract_t* engageRetract);

// ---- Step-down record ----------------------------------------------------------

// The most levels a step-down record makes.
constexpr int32_t kPath3AxisMaxLevels = 100000;

// The staging of a multi-level run: the level heights from the top down and
// one CL document per level (owned), appended to the operation's document
// (borrowed) by Path3AxisStepDownOutput.
struct Path3AxisStepDown_t {
  int32_t useTop;  // the top limit of the global parameters is on
  double top;
  int32_t useBottom;
  double bottom;
  Array_t* levels;         // doubles, descending; null without levels
  ArrayPtr_t* documents;   // ClsDocument_t*, one per level; null without levels
  ClsDocument_t* operation;
};

// The record of a run between top and bottom (the part's or the passes' Z
// range) under the global parameters' limits and step-down setting (type 0 a
// count, 1 a distance, 2 a percentage of the diameter 2 x cuttingRadius).
// With the step-down switch off or fewer than one level the record has no
// levels. A top limit below the given top adds a level just under it.
// -2 for a null argument, a distance or percentage not above 1e-14, another
// step-down type, a top, bottom or step that is not finite, or more than
// kPath3AxisMaxLevels levels; -7 out of memory. *stepDown is null on failure.
ErrorKind Path3AxisStepDownCreate(const MopGlobalParams_t* global, double top, double bottom, double cuttingRadius,
                                  ClsDocument_t* cl, Path3AxisStepDown_t** stepDown);
// Frees the record with its level documents; *stepDown becomes null.
void Path3AxisStepDownFree(Path3AxisStepDown_t** stepDown);
// Appends every level's document, top first, to the operation's document,
// each behind the ZLEVEL marker (201) and linked to what is there (ClsAppendLinked). A
// level without motion is skipped; the levels below it are still appended.
// The first other failure is returned.
ErrorKind Path3AxisStepDownOutput(Path3AxisStepDown_t* stepDown);

// ---- Pass list -------------------------------------------------------------------

// The sink of a polyline projection: projected positions in order become
// pass traces, a new pass at every run of invalid positions.
struct Path3AxisPassList_t {
  int32_t open;          // 1 while a pass is being extended
  int32_t segmentCode;   // the code every new pass node gets
  TraceListNode_t* passes;
  RingNode_t* spareNodes;  // free-node chain handed to every new pass trace
};

// Appends one projected position: an invalid one ends the current pass; a
// valid one extends it, or starts a new pass (a node with the list's code)
// after a gap. The vertex takes the tool position, the contact point
// (auxPoint0) and the contact normal (auxDir0). -2 for a null argument or a
// valid position whose tool position is not finite, -7 out of memory.
ErrorKind Path3AxisPassListAddPoint(Path3AxisPassList_t* passList, const TposResult_t* position);
// Frees every pass and the spare nodes; the list is empty and closed.
void Path3AxisClearPassList(Path3AxisPassList_t* passList);

// ---- Table rotation ------------------------------------------------------------

// The toolpath of a table-rotation operation: a transfer move to the
// approach point when one is given, then the rotary-table record (axis 0 A,
// 1 B, 2 C, the point, the block's angle; clockwise when its direction word
// is nonzero; absolute unless its mode switch is on and its absolute flag
// clear). -2 for a null block or document; a failure clears the document.
ErrorKind Path3AxisTableRotate(const Vec3_t* approachPoint, int32_t axis, const Vec3_t* point,
                               const MopRotate_t* rotate, ClsDocument_t* cl);

// The part's outline seen from above: the closed traces around everything
// of the part under the tool axis, at the height of the top of its box,
// traced on a grid of the given step (SilhouetteBoundary), chained within
// the tolerance, open pieces dropped, and loops whose area is not above
// min(max(step^2, 1e-6), tolerance) dropped. The outline replaces the list
// *outline held (freed only on success; a null outline discards the
// result). Operation types 33, 37 and 86 (read through mopType when given)
// have no outline: 0 at once, *outline untouched. unitFlag is the part's
// type word; the grid follows the caller's step, not the part's size. The
// part is neither moved nor changed. ERR_BAD_ARG without a part; the
// silhouette's and the chaining's failures passed up, *outline untouched.
ErrorKind Path3AxisPartOutline(int32_t unitFlag, double tolerance, double step, const int32_t* mopType, Geom_t* part,
                               TraceListNode_t** outline);

// ---- Projected pass filters --------------------------------------------------------
//
// A projected pass is an Array_t of TposResult_t, some valid (TPOS_F_VALID),
// some not. These routines clean it in place before it is written. A
// position array whose element size is not that of TposResult_t is refused
// (-2) by those that return a code, and left alone by the others.

// The floor: a position is inserted at every crossing of z - 1e-14 between
// neighbours (a copy of the first, its tool XY interpolated at the crossing,
// height z, valid only when both neighbours are; neighbours whose heights
// differ by less than 1e-14 get none), then every position below
// z - 1e-14 is set to z. -2 for a non-finite z, -7 out of memory.
ErrorKind Path3AxisRaisePositionsToHeight(double z, Array_t* positions);
// The ceiling: the same insertions, then every position above z + 1e-6
// loses its valid flag. -2 for a non-finite z, -7 out of memory.
ErrorKind Path3AxisCutPositionsAboveHeight(double z, Array_t* positions);
// Thins the pass: from an anchor, the kept position after the next one (L)
// replaces the next one (K, removed) while every position strictly between
// the anchor and L lies within distance of the 3D segment anchor-L;
// otherwise K becomes the anchor. Removed positions get status -1 and are
// then squeezed out. Arrays of 2 or fewer are left alone; the first and the
// last position are never removed. Each run of valid positions is thinned
// by itself and invalid positions stay, so that no gap closes. Linear on
// straight passes.
void Path3AxisSimplifyPositions(double distance, Array_t* positions);
// Drops the stretches that ride on a check mesh (the box mesh around the
// part): a valid position whose neighbours are on the check mesh with it
// (both, or the valid one where the other is invalid; the two end positions
// with their one neighbour) loses its valid flag and gets the lowest double
// as height. The tolerance is not read.
void Path3AxisDropCheckMeshPositions(double tolerance, Array_t* positions);
// *out: the index of the first position after index whose status is not -1,
// or -1.
void Path3AxisNextKeptPosition(const Array_t* positions, int32_t index, int32_t* out);

// The first (last) valid position of an array: 1 and *out pointing into the
// array, or 0 and *out null. The copies write the position into the caller's
// record, zeroed when there is none.
int32_t Path3AxisFirstValidPosition(Array_t* positions, TposResult_t** out);
int32_t Path3AxisLastValidPosition(Array_t* positions, TposResult_t** out);
int32_t Path3AxisFirstValidPositionCopy(const Array_t* positions, TposResult_t* out);
int32_t Path3AxisLastValidPositionCopy(const Array_t* positions, TposResult_t* out);

// The pattern's code and flag from two switches: a 0 gives code 0 (b zero)
// or 1, a 1 gives code 2 or 3; flag 1 when b is 0 or 1, else 0. Another a
// writes nothing.
void Path3AxisPatternCodes(int32_t a, int32_t b, int32_t* code, int32_t* flag);

// The change test of a pass end's bisection: 1 when a and b are both valid
// and exactly one has its contact on a flagged part edge (or a vertex of
// one), else 0. The first argument is not read.
int32_t Path3AxisFlaggedEdgeChange(void* ignored, const TposResult_t* a, const TposResult_t* b);

// Closes every run of invalid positions between two valid ones: each gets
// its path point's XY as tool XY, the tool height and contact normal
// interpolated between the two valid ends by XY length along the path
// points (the mean of the ends when that length is not above 1e-14; the
// normal linearly, not renormalised), and the valid flag.
void Path3AxisFillPositionGaps(Array_t* positions);

// The box's four bottom corners seen in the frame: the least and greatest
// coordinates along the frame's X and Y axes (from its origin), and the
// box's bottom Z as both ends of Z. -2 for a null argument.
ErrorKind Path3AxisBoxInFrameXY(const Box_t* box, const CvFrame_t* frame, Box_t* out);

// ---- Pass ends and region boundaries ---------------------------------------------
//
// The refinements bisect in XY through the projection context whose current
// segment produced the pass. A length that is not finite or not above
// kPath3AxisMinRefineLength is refused (-2), and no refinement halves more
// than kPath3AxisMaxBisections times, so a bisection always ends.

constexpr double kPath3AxisMinRefineLength = 1e-9;
constexpr int32_t kPath3AxisMaxBisections = 64;

// Moves the end position (the last when atEnd is non-zero, else the first)
// towards its neighbour onto the place where the contact leaves or reaches a
// flagged part edge (Path3AxisFlaggedEdgeChange), to within length; the end
// stays where it was when no such change lies between them. Fewer than two
// positions: nothing. -2 for a bad length or argument; positioning failures
// are passed up.
ErrorKind Path3AxisRefinePassEnd(int32_t atEnd, double length, ProjContext_t* context, Array_t* positions);
// Bisects between a position whose contact lies inside the region and one
// outside until they are closer than length in XY: each midpoint is
// positioned (ProjContextPositionPoint) and its contact classified (by the
// buffer's uniform window when the two are within 3 buffer steps and the
// window agrees, else by the nest); an inside midpoint replaces inside, any
// other (an invalid one too) outside. At the end outside receives the final
// inside position. nest and buffer may be null (nothing is inside).
ErrorKind Path3AxisRefineRegionBoundary(double length, ProjContext_t* context, const TraceNestNode_t* nest,
                                        const Gbuff_t* buffer, TposResult_t* inside, TposResult_t* outside);
// Trims the ends where the tool runs along the part's flagged edges: lone
// valid positions beside an edge stretch and a gap are invalidated, leading
// and trailing invalid positions dropped, off-edge ends extended to the
// segment's valid limit, then from each end the stretch up to the first
// position off the edge is cut (a scan that meets no edge within length
// keeps the end; one that runs to the other end clears the pass) and the new
// end refined onto the edge. A pass left with 2 or fewer positions is
// cleared.
ErrorKind Path3AxisTrimPassAtPartEdges(double length, ProjContext_t* context, Array_t* positions);
// Clips the pass to the region nest (even levels material, odd holes) by the
// state of each contact (1 inside, 0 outside, -1 on a boundary; the buffer's
// uniform window first when a buffer is given): outside positions lose their
// valid flag, and the positions beside each crossing are refined onto the
// boundary. A pass of 2 or fewer positions after trimming its invalid ends is
// cleared. -2 for a bad argument or length; classification failures passed up.
ErrorKind Path3AxisClipPassToRegion(double length, ProjContext_t* context, const TraceNestNode_t* nest,
                                    const Gbuff_t* buffer, Array_t* positions);

// ---- Small routines of the driver module --------------------------------------------

// One region of a list a driver sorts: its trace holder and a mark.
struct Path3AxisRegionEntry_t {
  TraceListNode_t* region;  // borrowed; region->trace is the closed boundary
  int32_t mark;             // -1 once found inside an earlier region
};
// Marks every entry after index (an Array_t of Path3AxisRegionEntry_t) whose
// trace's XY box lies within the indexed trace's box grown by 0.001 and an
// interior point of which lies inside the indexed trace. -2 for a bad
// argument; trace failures passed up.
ErrorKind Path3AxisMarkInnerTraces(int32_t index, Array_t* regions);

// Debug drawing through the display hooks (nothing without a display): the
// boundaries of a region nest with their children, and lines between the
// tool points of consecutive positions.
void Path3AxisDrawRegionTree(const TraceNestNode_t* nest);
void Path3AxisDrawPositionLinks(const Array_t* positions);

// A node owning one block (allocated with malloc).
struct Path3AxisBlockNode_t : BsListNode_t {
  void* block;
};
// Traces and scratch blocks a driver collects for one region.
struct Path3AxisRegionHolder_t {
  TraceListNode_t* traces;        // owned
  Path3AxisBlockNode_t* blocks;   // owned, each node malloc'ed
};
// Frees the holder's traces and every block node with its block; the holder
// is left empty.
void Path3AxisFreeRegionHolder(Path3AxisRegionHolder_t* holder);

// The length of a step given by a type word and two values: type 1 the
// first value, type 2 the second as a percentage of the cutting diameter.
struct Path3AxisStepLength_t {
  int32_t type;
  double value;
  double percentOfDiameter;
};
// -61 for a value not above 1e-14, another type or a result below 1e-6; -2
// for a null argument or a result that is not finite. r is the tool's
// radius, or where that is not above 1e-14 its largest cutting radius less
// the allowance.
ErrorKind Path3AxisComputeStepLength(const Path3AxisStepLength_t* params, const MTool_t* tool, const void* ignored1,
                                     const void* ignored2, double* length);
// The level count and distance of the step-down setting over [low, high]:
// type 0 the count (below 1 refused) and the depth shared among it, type 1
// the distance, type 2 the percentage of the cutting diameter (not above
// 1e-14 refused), the count then the depth over the distance truncated.
// -2 for a refused setting, another type, or a count that is not finite or
// above kPath3AxisMaxLevels.
ErrorKind Path3AxisStepDownCountAndDistance(const MopGlobalParams_t* global, const MTool_t* tool, double low,
                                            double high, int32_t* count, double* distance);

// ---- Parallel finishing passes -------------------------------------------------------

// More passes than this over the scan box is a setting error (-61).
constexpr int64_t kPath3AxisMaxParallelPasses = 1000000;
// Bits of the parallel-options word of the global parameters.
constexpr int32_t kPath3AxisParallelBoxMesh = 0x1;
constexpr int32_t kPath3AxisParallelHoleCaps = 0x2;
// A link after passes that found nothing is written only within this many
// stepovers.
constexpr double kPath3AxisLinkReachSteps = 3.0;
// The threads of parallel finishing: the hardware's count, at most the
// build's QUENLOW_FINISH_MAX_THREADS, lowered by the environment variable
// below when it holds a smaller whole positive number.
#ifndef QUENLOW_FINISH_MAX_THREADS
#define QUENLOW_FINISH_MAX_THREADS 256
#endif
constexpr int32_t kPath3AxisMaxFinishThreads = QUENLOW_FINISH_MAX_THREADS;
constexpr const char* kPath3AxisThreadsVariable = "QUENLOW_FINISH_THREADS";
int32_t Path3AxisParallelThreadCount();

// The scan engine of parallel finishing: straight passes at the cut angle,
// one stepover apart, over the part's box (or the box of the region nest or
// of its height buffer), each projected onto the part through the set-up,
// cleaned (check-mesh stretches dropped with the box mesh, else clipped to the
// nest, else trimmed at flagged part edges; thinned), linked in zigzag by
// projected links and written per step-down level into cl with lead moves,
// links, entry and exit. The set-up's part carries the box mesh and the hole
// caps only during the call, and gets its box back. checkMeshes and the
// third argument are not read. -2 for a missing block, tool or part, a cut
// angle that is not finite or a cut direction other than 0 and 1; -33 for
// tolerances below 1e-6; -61 for a stepover setting that is unusable or
// gives more than kPath3AxisMaxParallelPasses passes; -20 when the monitor
// cancels. cl is cleared on every failure. With more than one thread
// (Path3AxisParallelThreadCount) the passes are projected on worker threads
// and written on the calling thread in pass order: the document is the same
// for every count; the monitor is asked on the calling thread only.
ErrorKind Path3AxisParallelPasses(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                  const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                  const MopClearance_t* clearance, const void* checkMeshes,
                                  const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer, ClsDocument_t* cl);
// Writes one projected pass (code 101 cut, 102 link) under the step-down
// record: raised to the bottom limit and cut at the top limit in place, then
// thinned at tolerance / 10 and written into the operation's document, or
// with levels a copy per level raised to the level and cut at the level
// above (not thinned) written into the level's document. state is the
// marker state PathOutputPositionArray threads through the calls. 0 for an
// empty array or a missing record.
ErrorKind Path3AxisOutputPositionPass(int32_t code, double tolerance, double clearanceZ, int32_t* state,
                                      Array_t* positions, Path3AxisStepDown_t* stepDown);
// The same for passes held as a trace list: the bottom limit and the level
// floors split the passes where they cross the height, the top limit and the
// level ceilings keep their pieces at or below it. code and passList are not
// read.
ErrorKind Path3AxisOutputTracePass(int32_t code, double tolerance, double clearanceZ,
                                   const Path3AxisPassList_t* passList, TraceListNode_t** passes,
                                   Path3AxisStepDown_t* stepDown);
// A projection sink: appends a valid position to the Array_t given as data.
ErrorKind Path3AxisAppendValidPosition(void* array, TposResult_t* position);
