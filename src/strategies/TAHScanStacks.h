// Finishing stacks: the level contours of Z-level finishing arranged for
// output. A contour node (TraceNestNode_t) holds a level contour as its
// boundary; its first child is the contour directly below (a stack), further
// children are stacks merged under it. Its pass lists (traceLists) hold what
// is written after the contour: step links (PATH_SEG_TRANSITION) down to the
// next contour, the wall runs of a contour with free edges, ramps. A node
// without boundary (the holder) keeps the contours of plain level order in
// its first pass list.
//
// Vertex edge kinds: TRACE_VF_KIND1 wall, TRACE_VF_KIND2 free edge. Visit
// marks: bits 0 and 1 of the node's visitMarks, used by the output walk.
//
// Nodes made here own their boundaries (free with TraceNestFreeAll). Every
// walk over a stack keeps its own stack of nodes: a stack is as deep as the
// level count. Failures are traced once ("src/TAHScanStacks") and returned.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "position/ProjContext.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Heights and stack tops closer than this are equal.
constexpr double kTahScanStackSameHeight = 1e-6;
// A step link farther than this many tool radii in XY is not made.
constexpr double kTahScanStepReachRadii = 2.0;
// A link's first and last positions lie over its ends within this in XY
// (the projection rounds a segment's ends to 8 decimals).
constexpr double kTahScanLinkEndMatch = 1e-7;
// Step links are simplified at this share of the tolerance.
constexpr double kTahScanStepSimplifyShare = 0.1;
// Visit-mark bits of the output walk.
constexpr int32_t kTahScanVisited = 0x1;
constexpr int32_t kTahScanVisitMarks = 0x3;
// Vertex flags of closing open contours along the containment: the contour's
// own vertices, the containment's, and the vertices added beyond an open end.
constexpr int32_t kTahScanCloseContourVertex = 0x1;
constexpr int32_t kTahScanCloseContainmentVertex = 0x2;
constexpr int32_t kTahScanExtensionVertex = 0x400;

// Every trace of every level, level by level, into a node appended to *out
// (the traces leave the levels); each trace after the first restarts at its
// point nearest (3D) to the start of the trace before. ERR_BAD_ARG without
// out; nothing for no levels.
ErrorKind TahScanLevelTracesToNodes(TahLevel_t* levels, TraceNestNode_t** out);
// *out receives the stacks (taken from *stacks), then one holder node whose
// first pass list holds the traces of *levelNodes sorted by stack top (the
// level nodes are freed). ERR_CANCELLED when the monitor cancels after the
// stacks were moved.
ErrorKind TahScanCollectLevelNodes(CProgressMonitor* progress, TraceNestNode_t** stacks,
                                   TraceNestNode_t** levelNodes, TraceNestNode_t** out);
// The lowest and highest start height over the node and its descendants
// (+-DBL_MAX untouched when none has a boundary).
ErrorKind TahScanStackExtent(const TraceNestNode_t* node, double* minZ, double* maxZ);
// Highest stack top first; tops within kTahScanStackSameHeight go to the
// higher stack bottom; otherwise the list order stays.
ErrorKind TahScanSortByStackTop(TraceNestNode_t** list);
// The bottom of the first-child chain when the top contour's box lies inside
// its box in XY, else the top.
TraceNestNode_t* TahScanStackWidest(TraceNestNode_t* node);
// BsListSort compares of stacks (1: a goes after b). By box: higher tops
// first; on equal tops the deeper stack first when neither widest contour
// lies in the other, else the smaller widest contour first. By orientation:
// nested stacks by the turn of their contours, others higher first.
int TahScanCompareStacksByBox(const BsListNode_t* a, const BsListNode_t* b);
int TahScanCompareStacksByOrientation(const BsListNode_t* a, const BsListNode_t* b);
// Each stack whose widest contour lies inside another stack's widest
// contour goes under the node of the smallest such host at its top's height.
ErrorKind TahScanMergeStacks(TraceNestNode_t** stacks);
// 1 when every vertex of the trace is a wall vertex (TRACE_VF_KIND1).
int TahScanTraceAllWall(const Trace_t* trace);
// 1 when some vertex is a free-edge vertex (TRACE_VF_KIND2).
int TahScanTraceHasFreeEdge(const Trace_t* trace);

// The open contours of every level closed along the containment (its root
// oriented in place, its boundary and its children's copied at the level
// height): each open contour (vertices flagged kTahScanCloseContourVertex)
// extended 1.5 x gap along its end tangents, split against the containment
// copies (kTahScanCloseContainmentVertex), stubs up to 3 x gap ending in an
// extension dropped, the pieces chained left-most, containment-only pieces
// dropped, gaps up to 3.5 x gap closed. The closed results no shorter than
// the gap join the level's traces; the open contours leave the level. A
// region lies left of the contour that bounds it. Nothing without levels or
// a containment boundary; ERR_BAD_ARG for a gap not positive and finite. A
// failure leaves the level as it was.
ErrorKind TahScanCloseAlongContainment(const void* unused, double gap, TraceNestNode_t* containment,
                                       TahLevel_t* levels);

// A copy of the trace in *out with one vertex `distance` before its start
// and one after its end along its end tangents (XY), both flagged
// kTahScanExtensionVertex (the extension TahScanCloseAlongContainment
// gives open contours); a plain copy when no segment has a direction.
// ERR_BAD_ARG for a trace without vertices and a distance that is negative
// or not a number.
ErrorKind TahScanExtendEnds(double distance, const Trace_t* trace, Trace_t** out);

// The step link from the end of upper to the start of lower in *out (null
// when none): closer than tol in XY a vertical line (or, within tol in Z,
// nothing and upper gets its end point repeated); farther, with a context
// and within two tool radii (the flank radius of a tapered tool), the tool
// projected along the line, every position raised to the lower end height,
// straight up or down over an end the tool's drop there stands above.
// Reversed when lower starts higher than upper ends. Code
// PATH_SEG_TRANSITION on the pass that holds it.
ErrorKind TahScanStepLink(double tol, Array_t* positions, ProjContext_t* context, Trace_t* upper,
                          const Trace_t* lower, Trace_t** out);
// Step links down every node with exactly one child, each in a new pass list
// of the node (with allContours clear, only where neither contour has a
// free edge).
ErrorKind TahScanLinkStacks(int32_t allContours, double tol, Array_t* positions, ProjContext_t* context,
                            TraceNestNode_t* nodes);
// The same only where the child runs along walls only; closer than tol in
// XY always a straight line.
ErrorKind TahScanLinkWallStacks(double tol, Array_t* positions, ProjContext_t* context, TraceNestNode_t* nodes);
// Contours with free edges split into their wall runs (a new first pass
// list, runs joined by step links, the parent's last pass linked to the
// first run).
ErrorKind TahScanSplitFreeEdges(double tol, Array_t* positions, ProjContext_t* context, TraceNestNode_t* parent,
                                TraceNestNode_t* nodes);
// In the pass lists of nodes without boundary: a vertical link between
// consecutive traces closer than tol in XY and more than tol apart in Z.
ErrorKind TahScanLinkHolderSteps(double tol, Array_t* positions, ProjContext_t* context, TraceNestNode_t* nodes);
// Contour starts aligned down every stack (TracePocketingSetStarts, 3D,
// towards the first child when the node lies above it, else the last).
ErrorKind TahScanAlignStackStarts(TraceNestNode_t* stacks);
// TahOffsetRampEntries on every node with pass lists: tol, passMode as the
// helix direction, clearanceZ as the top, half the stepover as the ramp
// offset, the entry type, the leg length, the ramp angle (degrees, turned
// into radians), the ramp height and the helix radius.
ErrorKind TahScanRampEntries(double tol, int32_t passMode, double clearanceZ, double stepover, int32_t entryType,
                             double legLength, double rampAngleDegrees, double rampHeight, double helixRadius,
                             TraceNestNode_t* nodes);
// Bits 0 and 1 of the visit marks cleared over the ring and every descendant.
ErrorKind TahScanClearVisitMarks(const void* unused, TraceNestNode_t* nodes);
