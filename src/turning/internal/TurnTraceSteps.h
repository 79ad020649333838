// Steps shared by the turning profile operations: the finiteness test every
// operation makes before working on a trace, and a trace cut where it crosses
// a set of straight lines (the axis, the face, a rectangle).
#pragma once

#include <vector>

#include "base/array.h"
#include "trace/trace.h"
#include "trace/traceCrossings.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/tracenest.h"

// A crossing array that frees itself.
struct TurnCrossings {
  Array_t* a = nullptr;
  TurnCrossings() = default;
  TurnCrossings(const TurnCrossings&) = delete;
  TurnCrossings& operator=(const TurnCrossings&) = delete;
  ~TurnCrossings() { ArrayFree(a); }
  ErrorKind Create() { return TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &a); }
};

// The chord points of one arc segment at a time, in a buffer made on first
// use and reused by the next arc; freed with the record. Of passes a
// failure up untraced: the caller traces it at its level.
struct TurnChordPoints {
  Array_t* a = nullptr;
  TurnChordPoints() = default;
  TurnChordPoints(const TurnChordPoints&) = delete;
  TurnChordPoints& operator=(const TurnChordPoints&) = delete;
  ~TurnChordPoints() { ArrayFree(a); }
  ErrorKind Of(double chord, const TraceSegment_t* arc) {
    const ErrorKind rc = a == nullptr ? TraceChordBufferCreate(&a) : ERR_OK;
    return rc == ERR_OK ? TraceSegmentPolyline(chord, arc, a) : rc;
  }
};

// 1 when every coordinate of every vertex is a finite number.
int TurnTraceIsFinite(const Trace_t* trace);
// The same over every trace of a list (a null list is finite).
int TurnListIsFinite(const TraceListNode_t* list);

// Appends to *out the trace cut at its crossings with every trace of the
// cutters (one copy when it crosses none); the trace is not changed.
// crossings is work space, cleared first.
ErrorKind TurnSplitAtCutters(Trace_t* trace, TraceListNode_t* cutters, Array_t* crossings, TraceListNode_t** out);

// Appends, or puts before the first, a vertex at the point with all flags 0.
ErrorKind TurnAppendPoint(double x, double y, double z, Trace_t* trace);
ErrorKind TurnPrependPoint(double x, double y, double z, Trace_t* trace);

// A copy of the trace appended to the list; nothing is appended on failure.
ErrorKind TurnAppendCopy(const Trace_t* trace, TraceListNode_t** list);

// The trace of a one-node list, taken out of it; the list is freed.
Trace_t* TurnTakeOnlyTrace(TraceListNode_t** list);

// The position on the trace of the point on the segment starting at node,
// with its parameter and the segment's index.
TracePosition_t TurnPositionAt(Trace_t* trace, RingNode_t* node, const Vec3_t& point, double param);

// A new two-vertex trace from a to b (kept even when the two coincide).
ErrorKind TurnLineTrace(const Vec3_t& a, const Vec3_t& b, Trace_t** out);

// Appends the crossings of the trace with the line from a to b, only the
// trace's side of each record meaningful; *met (when given) 1 when there
// were any.
ErrorKind TurnCrossLine(Trace_t* trace, const Vec3_t& a, const Vec3_t& b, Array_t* crossings, bool* met = nullptr);

// The point at half the trace's length.
Vec3_t TurnHalfLengthPoint(const Trace_t* trace);

// The positions of the trace's vertices in order (none for a null or empty
// trace).
std::vector<Vec3_t> TurnVertexPositions(const Trace_t* trace);

// The chord tolerance (slot 7), ERR_TOL_TOO_SMALL below kTolPoint.
ErrorKind TurnChordTolerance(double* out);

// The node of the longest trace of a list that is not empty, the first of
// equal lengths, in *best. A trace that cannot be measured fails the call.
ErrorKind TurnLongestTrace(TraceListNode_t* list, TraceListNode_t** best);

// Moves every node of *from whose trace the test keeps to the end of *to and
// frees the others.
template <typename Keep>
void TurnKeepPieces(TraceListNode_t** from, TraceListNode_t** to, Keep keep) {
  TraceListNode_t* node = nullptr;
  while (*from != nullptr && BsListPopFirstTyped(from, &node) == ERR_OK) {
    if (node->trace != nullptr && keep(node->trace)) {
      BsListAppendTyped(node, to);
    } else {
      TraceListNode_t* single = node;
      TraceFreeList(&single);
    }
  }
}

// The results put in the node: a nest of new nodes owning them in its
// innerNest, copies of them in its traceList. On failure the node is as it
// was and the results are freed.
ErrorKind TurnStoreInNode(TraceListNode_t** results, TraceNestNode_t* node);
