// 3D offsets on a scan-line buffer: passes whose tool points keep the
// stepover d from a front of earlier passes, measured in 3D between tool
// points, so that finishing passes lie as densely on a steep wall as on a
// floor.
//
// The engine: the buffer (with secondary lines) is filled once with every
// tool position along its column and row lines (Ta3dFillScanBuffer). A
// step marks the band of width d around a front (SbuffAddTraces): every
// line point inside it becomes covered and stays covered for the rest of
// the run, so later steps only ever move away from the first front. The
// pairs of line points where the band's edge meets uncovered ground become
// crossing records on the secondary lines (Ta3dExtractCrossings), which
// the buffer's tracer turns into the new front.
//
// Line point states (the vertex flags of a primary record): 32 uncovered,
// 64 set once covered. A crossing record carries the band-edge point (tool
// point, contact, normal, cell) and, in auxDir1, the tool point of the
// uncovered neighbour.
//
// Profile offsets (Ta3dProfileOffsets) build, for every curve, a number of
// offsets on its left, right or both sides and order them with the curve
// into one pass group.
//
// Ownership: traces handed in stay the caller's; lists handed out are the
// caller's. A failing step frees what it built and leaves the caller's
// lists as they were. Failures are traced with the module name "TA3D".
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Side codes of the crossing extraction: the band-edge point left of its
// source trace (inside a counter-clockwise boundary), right of it, or any.
enum : int32_t {
  TA3D_SIDE_LEFT = 211,
  TA3D_SIDE_RIGHT = 212,
  TA3D_SIDE_ANY = 213,
};

// Line point states.
constexpr int32_t kTa3dUncovered = 32;
constexpr int32_t kTa3dCovered = 64;
// A mark at least this puts the point on the edge of the current band.
constexpr int32_t kTa3dEdgeMark = 128;
// Side tests of band-edge points and of results against their source.
constexpr double kTa3dSideTol = 1e-6;
// Simplification of the traced offsets, and the plane tolerance of the trim.
constexpr double kTa3dSimplifyTol = 1e-6;
constexpr double kTa3dPlaneTol = 1e-6;
// The fill keeps every side of the buffer at this many lines or fewer.
constexpr int32_t kTa3dMaxLines = 1000;

// ---- The fill ------------------------------------------------------------------

// Sets the buffer up with secondary lines over the box and fills it with
// every tool position along its lines. Spacing: the width factor times the
// ball cut width at the mean tolerance, at most the given spacing, at least
// the tolerance, at most a hundredth of the longer side; one buffer covers
// the whole box, its spacing coarsened (and the coarsening logged) so that
// no side exceeds kTa3dMaxLines lines. ERR_EMPTY for a null set-up or
// buffer; ERR_BAD_ARG for a missing box or tool, a box without XY extent
// or a spacing or factor that is not a finite number; ERR_CANCELLED (asked
// per scan line) and ERR_NO_MEMORY leave the buffer set up but partly
// filled (SbuffFree frees it).
ErrorKind Ta3dFillScanBuffer(CProgressMonitor* monitor, double spacing, double widthFactor, const Box_t* box,
                             ProjSetup_t* setup, Sbuff_t* buf);
// Edge test of the fills: every edge between neighbouring nodes is walked.
int32_t Ta3dAcceptPair(const TposResult_t* a, const TposResult_t* b, void* data);
// Edge handler of the fills: every position, in order, onto the line as a
// line point of the edge's cell (tool point, contact, normal; state 0).
// Positions without contact go with a zero normal (SbuffDropBadNormals
// removes them).
ErrorKind Ta3dStoreLinePositions(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line);

// ---- Steps ---------------------------------------------------------------------

// Every primary line point uncovered, its mark, source and segment cleared.
// ERR_BAD_ARG for a null buffer.
ErrorKind Ta3dResetLineStates(Sbuff_t* buf);
// Every primary line point not uncovered becomes covered (state 64).
// ERR_BAD_ARG for a null buffer.
ErrorKind Ta3dMarkCoveredStates(Sbuff_t* buf);
// The side (+1 left, -1 right, 0 none) of a band-edge point relative to
// its source trace; 0 for a point off the edge or without source.
ErrorKind Ta3dCrossingSide(const SbuffPoint_t* point, int32_t* side);
// Refills the secondary lines with the crossing records of the band's edge
// (column lines, then row lines): consecutive pairs of a primary line of
// which one is uncovered and the other a covered band-edge point, filtered
// by the side code.
ErrorKind Ta3dExtractCrossings(int32_t sideCode, Sbuff_t* buf);
// Take callback of the buffer's tracer: the record's vertex part into the
// contour (created when null), a plain trace of TraceVertex_t payloads;
// with a Ta3dSources_t as data, auxIndex0 names the record's source.
ErrorKind Ta3dMoveContourPoint(void* data, Ring_t* line, RingNode_t* record, Ring_t** contour);
// One offset step of one trace on a filled buffer whose states the caller
// set: band at d, crossings (the side code when sideTest is non-zero, else
// every crossing), contours chained, trimmed at the end planes of an open
// trace, simplified, closed, small pieces dropped, oriented like the trace.
// *out null when nothing results; every result point names source 0 (the
// trace). ERR_EMPTY for a null buffer or trace; ERR_CANCELLED after
// tracing.
ErrorKind Ta3dOffsetTraceStep(CProgressMonitor* monitor, int32_t sideTest, int32_t sideCode, Sbuff_t* buf, double d,
                              Trace_t* trace, TraceListNode_t** out);
// Ta3dOffsetTraceStep without side test for every trace of the list, the
// results concatenated in list order, every point naming the index of its
// trace in the list as source (Ta3dSourcesOfFront of the list reads it);
// the first failure frees the partial result.
ErrorKind Ta3dOffsetListStep(CProgressMonitor* monitor, int32_t sideCode, Sbuff_t* buf, double d,
                             TraceListNode_t* list, TraceListNode_t** out);
// Reverses the trace when it runs against the reference: the reference's
// middle and the trace's point nearest to it lie on the same side of each
// other.
ErrorKind Ta3dOrientLikeSource(const Trace_t* reference, Trace_t* trace);

// *inside 1 when both XY corners of the box of a's trace lie in the box of
// b's trace grown by the distance; *value is then the grown box's Y extent
// less its X extent, else DBL_MAX. ERR_BAD_ARG for a missing node, trace
// or output.
ErrorKind Ta3dNodeBoxInside(double distance, const TraceListNode_t* a, const TraceListNode_t* b, double* value,
                            int32_t* inside);

// ---- Sources of contour points ---------------------------------------------------

// The front traces of a step, so that the points of the traced contours can
// name the trace whose band produced them. Given as the data of
// Ta3dMoveContourPoint, it makes every contour point carry, in auxIndex0,
// the index of its source in the front (-1 when its record has none); the
// cell indices are not needed once a record has been traced. The offset
// steps write the index of their source trace in the list they were given
// (0 for Ta3dOffsetTraceStep). The table borrows the traces.
struct Ta3dSources_t {
  std::vector<const Trace_t*> traces;                         // front order
  std::vector<std::pair<const Trace_t*, int32_t>> byAddress;  // sorted, for look-up
};
// The table of the front's traces in list order (an empty front gives an
// empty table). ERR_BAD_ARG for a null table.
ErrorKind Ta3dSourcesOfFront(const TraceListNode_t* front, Ta3dSources_t* sources);
// The index of the trace in the table, -1 when it is not there.
int32_t Ta3dSourceIndex(const Ta3dSources_t* sources, const Trace_t* trace);
// The source trace a contour point names, null when it names none.
const Trace_t* Ta3dPointSource(const Ta3dSources_t* sources, const TraceVertex_t* vertex);

// ---- Sides and containment in the trace's own plane ------------------------------------

// The coordinate plane in which the trace's projected area (its points
// joined as a polygon) is largest, as a frame with origin 0: XY (axes X,
// Y), XZ (X, Z) or YZ (Y, Z); XY on ties. ERR_BAD_ARG for a null trace or
// frame.
ErrorKind Ta3dPrincipalFrame(const Trace_t* trace, CvFrame_t* frame);
// The side (+1 left, -1 right, 0 undecided) of the trace relative to the
// reference, both seen flat in the trace's principal plane: its start,
// middle and end are tested; with none on the right and one on the left
// +1; with all three on the reference the starts of the trace's segments
// vote; otherwise the majority, a tie 0.
ErrorKind Ta3dTraceSideOf(const Trace_t* reference, const Trace_t* trace, int32_t* side);
// Keeps the traces whose side relative to the source of their first point
// matches the code (+1 for TA3D_SIDE_LEFT, -1 for TA3D_SIDE_RIGHT) and
// frees the others (a trace without source among them). ERR_BAD_ARG for
// another code or a null table or list address.
ErrorKind Ta3dKeepSideOfSource(int32_t sideCode, const Ta3dSources_t* sources, TraceListNode_t** list);
// *inside 1 when the closed trace lies inside the source of its first
// point, both seen flat in the trace's principal plane: it lies inside the
// source while the source does not lie on it, or both lie the same way in
// each other and the trace's area is below the source's less 1e-6. An
// open trace, or one without a closed source, is not inside.
ErrorKind Ta3dInsideSource(const Ta3dSources_t* sources, const Trace_t* trace, int32_t* inside);
// Keeps the closed traces inside their source (TA3D_SIDE_LEFT) or the
// closed traces not inside it (TA3D_SIDE_RIGHT) and frees the rest.
ErrorKind Ta3dKeepInsideSource(int32_t sideCode, const Ta3dSources_t* sources, TraceListNode_t** list);
// Keeps the traces that are not clockwise and whose area is below the
// boundary's; when two or more remain, only those in which no other lies
// (inside, or on it without it lying inside that other) and which lie
// inside the boundary. ERR_BAD_ARG for a null boundary or list address.
ErrorKind Ta3dFilterNested(const Trace_t* boundary, TraceListNode_t** list);

// ---- Traces on the part ------------------------------------------------------------

// The trace's points (from the cursor) projected with a polyline projector
// onto the part: every position appended to *out (created when null, a
// ring of 500 reserved SbuffPoint_t nodes) as a line point (tool point,
// contact point, the position's contact normal, cell indices 0; state 0).
// Positions without contact go with a zero normal, as in the fills.
// ERR_BAD_ARG for a null set-up, cursor or out.
ErrorKind Ta3dProjectTrace(ProjSetup_t* setup, TraceVertexCursor_t* cursor, Ring_t** out);
// Points of the trace every X spacing of the buffer along it (3D length,
// its first and last point included), each given the z of the buffer's
// surface at its XY: on the two column lines around it, interpolated
// across the cell (one of them when the other gives none; the point's own
// z when neither does). Appended to *out (a trace, created when null).
ErrorKind Ta3dResampleOnBuffer(const Sbuff_t* buf, const Trace_t* trace, Trace_t** out);
// Projects the segment from the start over the distance along the XY
// direction (context and positions as made by ProjContextCreate with
// ProjSinkAppend) and writes the tool point reached after that 3D path
// length along the projected tool points, interpolated; the last tool
// point when the path is shorter. 1 on success, 0 when the projection fails
// or gives no position.
int32_t Ta3dSurfaceStep(const Vec3_t* start, const Vec3_t* direction, double distance, ProjContext_t* context,
                        Array_t* positions, Vec3_t* out);
// For every segment of the trace longer than 1e-6 in XY, the two points
// Ta3dSurfaceStep reaches from its ends along its left normal in XY,
// appended to *out (created when null) with the flags of their vertex plus
// 0x20; a closed trace's first such point is appended again at the end.
// The step length is kept for callers and changes nothing.
ErrorKind Ta3dOffsetBySurfaceSteps(double distance, double stepLength, const Trace_t* trace, ProjContext_t* context,
                                   Array_t* positions, Trace_t** out);
// Flag added to the points Ta3dOffsetBySurfaceSteps makes.
constexpr int32_t kTa3dSurfaceStepFlag = 0x20;

// ---- Drawing ----------------------------------------------------------------------------

// Shows the line points through the display hooks: a point on a grid
// column (its x within 1e-6 of a whole number of X spacings from the box's
// lowest x) in the colour, else one off every grid row in colour + 1, else
// the colour. One ring, or every ring of an array of rings.
void Ta3dDrawLinePoints(int colour, const Sbuff_t* buf, const Ring_t* line);
void Ta3dDrawLines(int colour, const Sbuff_t* buf, const ArrayPtr_t* lines);

// ---- Trimming at end planes ------------------------------------------------------

// Every trace of the list split at the plane through the source's start
// (normal its start tangent), the pieces ahead of it kept; the same at the
// plane through its end (normal its reversed end tangent).
ErrorKind Ta3dTrimOpenOffsets(const Trace_t* source, TraceListNode_t** list);
// Of the pieces of one split trace, those that leave the plane forward
// (start on it, going along the normal) or arrive at it from ahead (end on
// it, coming against the normal); the others are freed. Fewer than two
// pieces stay as they are.
ErrorKind Ta3dKeepAheadOfPlane(const Vec3_t* planePoint, const Vec3_t* planeNormal, TraceListNode_t** list);

// ---- Profile offsets ----------------------------------------------------------------

// The longest stepover a profile buffer's line spacing follows: the spacing
// stays below this times d so that every band meets at least two lines.
constexpr double kTa3dProfileSpacingShare = 1.983;
// Consecutive passes whose ends lie closer than this times d in XY are
// linked by a straight transition.
constexpr double kTa3dLinkShare = 1.5;

// Offsets of every curve (copied; the caller's list is not changed): count
// levels on the left side (firstSide non-zero) or the right, or on both
// (bothSides), each d from the previous in 3D between tool points, on a
// buffer filled once over the curves' box grown by count d and the tool
// (the part's box when that does not fit inside it). With project
// non-zero the curves are first laid onto the buffer. Each curve gives one
// pass group (Ta3dOrderProfilePasses), whose long links are laid over the
// part; groups are appended to *out in curve order and stay there on a
// later failure. A null set-up or curve list, or d below 1e-6, does
// nothing. ERR_BAD_ARG for a spacing, tolerance or d that is not a finite
// number, a negative count or a null out; ERR_CANCELLED after the fill or
// in a step.
ErrorKind Ta3dProfileOffsets(CProgressMonitor* monitor, int32_t zigzag, int32_t firstSide, int32_t bothSides,
                             int32_t reverse, int32_t project, double tol, ProjSetup_t* setup, double spacing,
                             double d, int32_t count, const TraceListNode_t* curves, TraceListListNode_t** out);
// One pass group from the curve (taken over, also on failure) and the offset levels of its
// two sides (ArrayPtr_t of trace lists, level 1 first; their traces are
// taken over and the lists left with null traces): the first side's levels
// outermost first, the curve, the second side's levels; with zigzag the odd
// levels reversed so that neighbouring passes run in opposite directions.
// Passes (code 0) whose ends lie closer than 1.5 d in XY get a straight
// transition (PATH_SEG_TRANSITION) between them; reverse turns the whole
// group round. The group is appended to *out. ERR_BAD_ARG when both level
// arrays are null.
ErrorKind Ta3dOrderProfilePasses(int32_t zigzag, int32_t reverse, double d, Trace_t* curve, ArrayPtr_t* first,
                                 ArrayPtr_t* second, TraceListListNode_t** out);

// ---- Loop trees ----------------------------------------------------------------------

// The most offset levels a loop tree is grown to; a larger level limit is
// refused.
constexpr int32_t kTa3dMaxLevels = 100000;
// The line spacing of the loops around traces stays below this share of d,
// and their box keeps a side at this many lines or fewer.
constexpr double kTa3dTraceLoopSpacingShare = 0.983;
constexpr double kTa3dTraceLoopMaxLines = 987.0;

// Hangs every node of the ring *fresh (consumed, *fresh null afterwards)
// under the first node of previous (an array of TraceNestNode_t*, in
// order) whose trace contains it, inside or on its boundary
// (TraceNestNodeInNode); a node none contains goes to the end of the ring
// *top. ERR_BAD_ARG for a null fresh or top address.
ErrorKind Ta3dNestUnderLevel(const ArrayPtr_t* previous, TraceNestNode_t** fresh, TraceNestNode_t** top);

// The closed 3D offset loops of one region (the node's boundary and, as its
// holes, its direct children), level by level inwards from them, each d
// from the one before in 3D between tool points, on a buffer filled once
// over the region's box grown by d / 2 and the tool. The first level keeps
// only the offsets inside the region; open contours are dropped; every
// loop is made counter-clockwise and hangs under the loop of the level
// before that contains it (Ta3dNestUnderLevel), or at the top. With
// boundary non-zero the region's traces, laid onto the buffer, are the
// outermost loops. The tree is oriented by kind (TahOffsetOrientTree: 0 all
// counter-clockwise, 1 all clockwise, 2 clockwise at odd depth) and its
// top-level loops appended to *loops. A level limit of 0 means none (the
// loops stop when the region is used up, and at kTa3dMaxLevels). A null
// region, one without boundary, or d below 1e-6 does nothing. ERR_BAD_ARG
// for a d, tolerance or spacing that is not a finite number, a level limit
// below 0 or above kTa3dMaxLevels, a null set-up or loops address;
// ERR_CANCELLED after the fill or at a level. On failure *loops and the
// region are unchanged.
ErrorKind Ta3dRegionLoops(CProgressMonitor* monitor, double tol, ProjSetup_t* setup, double spacing, int32_t kind,
                          int32_t boundary, double d, int32_t levelLimit, TraceNestNode_t* region,
                          TraceNestNode_t** loops);
// Ta3dRegionLoops for every region of the nest, each tree into the region
// node's innerNest; only the first region with firstOnly. A nest whose holes
// have children is split first (TraceNestSplitLevels, so *regions may
// change), so that every top-level node is one region with its holes. The
// first failing region ends the run; the trees of the regions before it
// stay in their nodes.
ErrorKind Ta3dRegionTreeLoops(CProgressMonitor* monitor, double tol, ProjSetup_t* setup, double spacing, int32_t kind,
                              int32_t boundary, double d, int32_t levelLimit, int32_t firstOnly,
                              TraceNestNode_t** regions);

// Attaches the new loops (the ring *fresh, consumed) to the tree *out,
// whose previous level's nodes are given in front order (the source index
// of a loop point, auxIndex0, indexes this array). Mode 1: for every new
// loop X in turn, the source most of its points name wins (the first
// counted on a tie); when a loop still waiting also draws on it, its node
// P is withdrawn and X takes no child; otherwise P, unless withdrawn
// already, is withdrawn, taken off the top of *out and made X's child. X
// goes to the head of *out. Mode 0: X becomes a child of P (at the head of
// *out when there is none). ERR_BAD_ARG for another mode or a null
// address.
ErrorKind Ta3dNestByVotes(int32_t mode, const ArrayPtr_t* previous, TraceNestNode_t** fresh, TraceNestNode_t** out);
// Loops grown outwards around the traces (copied; the list is not changed):
// the traces are the first, innermost loops; every further level lies d
// from the one before in 3D between tool points, on a buffer filled once
// over the traces' box grown by d / 2 and the tool (and by (limit + 0.5) d
// with a level limit). Each new loop takes the loop it grew from as its
// child (Ta3dNestByVotes, mode 1), so the outermost loops are the roots.
// Contours are chained across gaps up to min(5 spacings, 1.5 d) and
// simplified with *tolerance; open ones are kept (a loop that met the
// box's edge) until, with closedOnly, a level brings no closed one. Loops
// are made counter-clockwise, then the tree is oriented by kind. The tree
// is appended to *out, also what was attached before a failure. A null
// set-up, trace list or tolerance, or d below 1e-6, does nothing.
// ERR_BAD_ARG for a d, spacing or tolerance that is not a finite number, a
// level limit below 0 or above kTa3dMaxLevels, or a null out; ERR_CANCELLED
// before and after the fill, at each level and after tracing.
ErrorKind Ta3dTraceLoops(CProgressMonitor* monitor, ProjSetup_t* setup, double spacing, int32_t kind, double d,
                         int32_t levelLimit, int32_t closedOnly, const double* tolerance,
                         const TraceListNode_t* traces, TraceNestNode_t** out);
