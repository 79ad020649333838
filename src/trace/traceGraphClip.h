// Raster passes over a region: cut lines are clipped to the region (outer
// boundary and holes), the region's boundaries are cut at the same
// crossings, and the two sets of pieces (set 0 the line pieces, set 1 the
// boundary pieces) are linked through the trace graph into passes: one-way
// passes of line pieces only, or zigzag passes that run along a line piece,
// follow the boundary to the next line and come back along it.
//
// A pass is a trace list whose nodes carry kTracePassLinePiece or
// kTracePassBoundaryPiece in segmentCode; passes are handed out as a list of
// lists, one node per pass.
#pragma once

#include <cstdint>

#include "base/arena.h"
#include "base/array.h"
#include "trace/tracegraph.h"
#include "trace/tracenest.h"

// Segment codes of the pieces of a pass.
constexpr int32_t kTracePassLinePiece = 101;
constexpr int32_t kTracePassBoundaryPiece = 103;

// Clips every line (the list is consumed) to the region; crossings is work
// space. *linePieces receives one trace list per line that kept pieces (the
// kept pieces joined end to end), *boundaryPieces the region's outer trace
// and then each hole's trace cut at all the lines' crossings (empty when no
// line crossed). Both arrays are new and hold owned lists. A line that
// crosses no boundary is tested whole.
ErrorKind TraceGraphClipToRegion(const TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** lines,
                                 ArrayPtr_t** boundaryPieces, ArrayPtr_t** linePieces);
// The same, the boundary pieces' rings made in the arena (their list nodes
// and the line pieces on the heap), which must outlive them: for one-way
// chaining (TraceGraphChainTwoSets), which links line pieces through the
// boundary pieces' ends and moves no boundary vertex into a pass, and whose
// caller then drops the boundary pieces and the arena at once rather than
// vertex by vertex. ERR_BAD_ARG for a null arena.
ErrorKind TraceGraphClipToRegionInArena(const TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** lines,
                                        Arena_t* arena, ArrayPtr_t** boundaryPieces, ArrayPtr_t** linePieces);
// *inside 1 when the piece is at least kTraceMinSegment long and the point
// half way along it lies inside the region (outer trace with the given holes)
// or on a boundary.
ErrorKind TraceGraphPieceInRegion(const Trace_t* piece, const TraceNestNode_t* region,
                                  const TraceNestNode_t* children, int32_t* inside);

// One-way passes of line pieces (every trace of set 0 reversed first when
// reverse is non-zero); the traces of both sets are left in the caller's
// lists, emptied of the vertices that went into passes. Passes are appended
// to *passes.
ErrorKind TraceGraphChainTwoSets(int32_t reverse, double tolerance, ArrayPtr_t* set0, ArrayPtr_t* set1,
                                 TraceListListNode_t** passes);
// Zigzag passes: the lists of set 0 at odd positions are reversed first, so
// neighbouring lines run in opposite directions.
ErrorKind TraceGraphChainTwoSetsBidirectional(double tolerance, ArrayPtr_t* set0, ArrayPtr_t* set1,
                                              TraceListListNode_t** passes);

// ---- The walks' steps, for callers that link passes their own way ------------

// The first node in graph order with an unvisited outgoing set-0 entry, with
// that entry; null when none is left.
TraceGraphEdge_t* TraceGraphStartSetZero(TraceGraphNode_t* graph);
// The next line piece of a one-way pass after the line piece e, across the
// boundary piece at e's start; null when none.
TraceGraphEdge_t* TraceGraphNextOneWay(const TraceGraphEdge_t* e);
// The next piece of a zigzag pass; *backwards says whether a boundary piece
// answered is walked against its trace.
TraceGraphEdge_t* TraceGraphNextZigzag(const TraceGraphEdge_t* e, int32_t* backwards);
// 1 when the line pieces e and c are neighbours across a strip: at least two
// boundary pieces join an end of c to an end of e.
int TraceGraphStripAdjacent(const TraceGraphEdge_t* e, const TraceGraphEdge_t* c);
