// Contact chains as traces: the small operations the pencil, contact-boundary
// and valley drivers run over whole double-contact chains before they cut
// along them. Stepping along a chain, recomputing its normals, clamping
// contacts that sit impossibly high, untangling crossed sides, closed contact
// regions, and cutting chains into steep and shallow pieces that are then
// oriented.
//
// A contact chain is a trace whose vertices are ContactPoint_t records
// (strategies/TAFScan.h): the tool point in x, y, z, contacts A and B and
// their normals in the auxiliary fields. A vertex made between two others
// has its tool point and both contacts interpolated with one parameter and
// both normals recomputed from the tool (TposContNormal); its flags and grid
// indices are those of the vertex the interpolation starts from. A chain list
// is a TraceListNode_t list owning one chain per node.
//
// Every operation is a free function; no state survives between calls.
// Output lists are set to null at entry and are the caller's. Chains whose
// payloads are shorter than a ContactPoint_t are refused (-2) by the
// operations that write contacts and passed over by the others. Vertices
// whose tool point or contacts are not finite take no part in a measure and
// receive nothing computed. Failures of the ring and trace operations are
// passed up and traced once with the module name "TAFTrace".
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// Steps shorter than this (or not finite) end a walk at once: with no length
// the walk would produce the same vertex forever.
constexpr double kTafTraceMinStep = 1e-9;
// A step whose governing direction rises or falls more steeply than this
// (|z| of the unit direction) counts as no length at all.
constexpr double kTafTraceVerticalStep = 0.99;
// Untangling: a segment this close to vertical whose contacts changed places
// in XY is a crossing seen from above; normals agreeing this well with the
// other side's tell of a swap as well.
constexpr double kTafTraceVerticalSwap = 0.9999;
constexpr double kTafTraceNormalSwap = 0.985;
// Contact regions: a vertex whose two arms point the same way within this
// cosine is the tip of a spike; a vertex with these flags is never one.
constexpr double kTafTraceSpikeCos = 0.99;
constexpr int32_t kTafTraceKeepFlags = 15;
// Slope pieces: pieces meet within this distance, and a steep piece whose
// ends differ less than this in height has no direction up or down.
constexpr double kTafTracePieceGap = 1e-6;
// Pieces not longer than this many tolerances are never short: they are
// slivers, left where they are.
constexpr double kTafTraceShortShare = 5.0;

// ---- Walking and whole-chain clean-up --------------------------------------------

// One step of a walk along the chain. *cursor null starts the walk: it is
// set to the first node and out receives a copy of the first vertex (result
// 1). Each later call goes on from the node after *cursor with out as the
// last vertex produced: the largest of the three distances from out to the
// next vertex (tool point, contact B, contact A in that order of ties) is
// its step, weighted by its slope so that a level stretch is sampled every
// flatStep and a vertical one every steepStep (steps steeper than
// kTafTraceVerticalStep count nothing). The walk stops inside the step that
// reaches flatStep (an interpolated vertex), at the next vertex with
// keepVertices set, or at the chain's last vertex; 0 when nothing is left.
// 0 at once for a null chain, tool, cursor or out, for steps that are not
// finite or not above kTafTraceMinStep; a steepStep above flatStep walks
// with flatStep for both.
int32_t TafTraceStepAlong(Trace_t* chain, const MTool_t* tool, double flatStep, double steepStep,
                          int32_t keepVertices, RingNode_t** cursor, TraceVertex_t* out);
// Normals A and B of every vertex recomputed from its tool point and
// contacts. A null chain gives 0; the first failure is returned.
ErrorKind TafTraceUpdateNormals(const MTool_t* tool, Trace_t* chain);
// Every contact at least height above its tool point is brought down: its
// normal made horizontal (unless it has no horizontal part) and the contact
// recomputed from the tool point and that normal. The first argument is not
// read. Always 0.
ErrorKind TafTraceClampContacts(double unused, const MTool_t* tool, double height, TraceListNode_t* chains);
// Swaps contacts A and B (with their normals) from every vertex at which
// the two sides cross to the end of its chain, so that each side stays on
// one wall of the valley. An open chain's first vertex is never swapped; a
// closed chain is compared across its closing vertex. Always 0.
ErrorKind TafTraceUntangleSides(TraceListNode_t* chains);

// ---- Contact regions -------------------------------------------------------------

// The closed outline of the band between the chain's two contact lines:
// contact A of every vertex first to last, contact B last to first, and the
// first point again; flags 0 and only positions set. *outline is null for a
// chain without vertices.
ErrorKind TafTraceContactOutline(const Trace_t* chain, Trace_t** outline);
// The spike test for TraceRemoveVertices (context: a double, the limit): 1
// when the XY directions from the vertex to its two neighbours agree with a
// dot product above the limit (directions shorter than kTolPoint are used as
// they are); never for a vertex whose flags are kTafTraceKeepFlags.
int TafTraceSpikeVertex(void* limit, const TraceVertex_t* vertex, const TraceVertex_t* previous,
                        const TraceVertex_t* next);
// The closed counter-clockwise regions between the contact lines of every
// chain, in list order: each outline without its spike tips, split at its
// self-crossings. Pieces of no area (fewer than three distinct points) are
// dropped. On failure nothing is handed out.
ErrorKind TafTraceContactRegions(TraceListNode_t* chains, TraceListNode_t** regions);

// ---- Slope pieces ------------------------------------------------------------------
//
// The slope of a line segment is its angle with the horizontal in degrees
// (90 for one shorter than kTolZero in XY); a segment at the angle or steeper
// is steep. Pieces are copies of consecutive vertices of their chain;
// neighbouring pieces share the vertex where they meet.

// Appends a copy of the chain's vertices from startNode to endNode (or its
// last vertex) to *pieces. A copy longer than minLength (2 x extension when
// minLength is below kTolPoint) is extended along the chain by extension at
// each end that is not the chain's own, the last vertex of an extension
// interpolated. Nothing is appended for a chain of fewer than two vertices
// or an empty copy.
ErrorKind TafTraceCopyPiece(const MTool_t* tool, double extension, double minLength, Trace_t* chain,
                            RingNode_t* startNode, RingNode_t* endNode, TraceListNode_t** pieces);
// Cuts the chain of the node into steep and shallow pieces (appended to
// *steep and *shallow) at every change of slope class and at every reversal
// of the vertical direction inside a steep run; runs not longer than their
// minimum are absorbed by the run after them, the chain's last run is kept
// whatever its length. Only line segments longer than kTolZero count. The
// chain is not changed; one of fewer than two vertices is destroyed and the
// node's trace cleared. -2 for a null node.
ErrorKind TafTraceSplitBySlope(double angle, const MTool_t* tool, double extension, double minSteep,
                               double minShallow, TraceListNode_t* chainNode, TraceListNode_t** steep,
                               TraceListNode_t** shallow);
// Replaces the list by the shallow pieces of its chains, in order. On
// failure the pieces made are freed and the list holds the chains not yet
// split, the failing one first.
ErrorKind TafTraceKeepShallow(double angle, const MTool_t* tool, TraceListNode_t** chains);
// Splits every chain of *chains (consumed) into steep, shallow and short
// pieces: pieces strictly between kTafTraceShortShare x tolerance and their
// minimum length are short; a short piece meeting a piece of the other kind
// end to start (within kTafTracePieceGap) is joined to it, the others go to
// *shortPieces, joined end to start. -2 for a tolerance or minimum length
// that is not finite. On failure the pieces made stay in the outputs and
// the chains not yet split in *chains.
ErrorKind TafTraceSortSlopePieces(double tolerance, const MTool_t* tool, double angle, double minSteep,
                                  double minShallow, double extension, TraceListNode_t** chains,
                                  TraceListNode_t** steep, TraceListNode_t** shallow, TraceListNode_t** shortPieces);
// Orients the pieces in place: steep ones climb (heightMode 0) or descend
// (1; other values leave them), shallow and short ones keep their higher
// contact on the right (TafScanOrientChains) and are then all reversed with
// reverseMode 1. The first argument is not read.
ErrorKind TafTraceOrientPieces(double unused, int32_t heightMode, int32_t reverseMode, TraceListNode_t* steep,
                               TraceListNode_t* shallow, TraceListNode_t* shortPieces);

// ---- Cross strokes along guide curves -----------------------------------------

// Strokes narrower or further apart than this (or not finite) are refused.
constexpr double kTafTraceMinStrokeLength = 1e-9;
// More strokes than this over one call are refused: the step is absurd for
// the curves' length.
constexpr int64_t kTafTraceMaxStrokes = 10000000;

// Short flat strokes across each curve of the list (lines and arcs; a curve
// with arcs is walked as its polyline at the chord tolerance of the
// tolerance table), one at every step of 3D length from the first vertex
// (TraceStepAlong) and one at the last vertex: from the point width to the
// left of the travel direction (side non-zero, else to the right) back to
// the point, or with both non-zero on to width on the other side; at the
// last vertex, which has no direction, the stroke is the point itself.
// zigzag non-zero: all strokes of a curve in one trace, alternately one way
// and back, the alternation carried on from curve to curve; 0: one trace
// per stroke. The strokes' vertices have flags 0 and only x, y, z set, at
// the curve point's height. *strokes is set to null first and the strokes
// are appended in curve order; a null list gives none. -2 for a null
// output, a width or step that is not finite or not above
// kTafTraceMinStrokeLength, or more than kTafTraceMaxStrokes strokes (none
// made then); -7 out of memory. On another failure the strokes made stay.
ErrorKind TafTraceCurveCrossStrokes(int32_t zigzag, int32_t side, int32_t both, double width, double step,
                                    const TraceListNode_t* curves, TraceListNode_t** strokes);
