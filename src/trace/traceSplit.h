// Splitting traces at positions and at crossings: the core cutter takes an
// array of positions on one trace and appends the pieces between them to a
// list; arcs that are cut stay arcs, each piece getting an arc point in the
// middle of its part of the arc.
//
// The source trace is not consumed, but the break mark (TRACE_VF_BREAK) is
// cleared on its vertices as they are copied; vertices made at a cut carry
// the mark. Pieces are appended after whatever the list holds already.
#pragma once

#include <cstdint>

#include "base/arena.h"
#include "base/array.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"

// Positions compare in XY or in 3D: two points are one within kTraceSamePoint.
enum : int32_t {
  TRACE_SPLIT_XY = 0,
  TRACE_SPLIT_3D = 1,
};

// positions: Array_t of TracePosition_t on the trace, sorted in place. With
// the join flag the two pieces across the start of a closed trace become one.
ErrorKind TraceSplitCore(int32_t mode, int32_t join, Array_t* positions, Trace_t* trace, TraceListNode_t** out);
ErrorKind TraceSplitAtPositions(int32_t join, Array_t* positions, Trace_t* trace, TraceListNode_t** out);
ErrorKind TraceSplitAtPositions3D(int32_t join, Array_t* positions, Trace_t* trace, TraceListNode_t** out);
// crossings: Array_t of TraceCrossing_t; the trace is cut at every position
// of a record that lies on it, joined across its start.
ErrorKind TraceSplitAtCrossings(const Array_t* crossings, Trace_t* trace, TraceListNode_t** out);
ErrorKind TraceSplitAtCrossings3D(const Array_t* crossings, Trace_t* trace, TraceListNode_t** out);
// As TraceSplitAtCrossings, the pieces' rings made in the arena (the list
// nodes on the heap): the arena must outlive them, and their nodes cannot
// move into heap rings. For pieces that are read and dropped, whose memory
// then goes with the arena instead of vertex by vertex. ERR_BAD_ARG for a
// null arena.
ErrorKind TraceSplitAtCrossingsInArena(const Array_t* crossings, Trace_t* trace, Arena_t* arena,
                                       TraceListNode_t** out);
// As TraceSplitAtCrossings, consuming *trace (null after the call, also on
// failure): a trace no record cuts whose copy would hold its very vertices
// (no repeated vertex) is appended itself, its break marks cleared as a copy
// clears them, instead of a copy.
ErrorKind TraceSplitAtCrossingsTaking(const Array_t* crossings, Trace_t** trace, TraceListNode_t** out);
// Runs of vertices of one edge kind (the break bit ends a run), each node's
// segmentCode holding the run's kind (1, 2, or 0); or, for a trace of one
// kind, no runs and *allKind1 or *allKind2 set.
ErrorKind TraceSplitRunsByKind(const Trace_t* trace, TraceListNode_t** runs, int32_t* allKind1, int32_t* allKind2);
