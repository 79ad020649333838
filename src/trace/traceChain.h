// Joining the loose traces of a list into contours by the distance between
// their ends, greedily and in list order, and small queries for the trace of
// a list nearest to a point or furthest to the left.
//
// Pairings of two traces T and C: 0 T's end with C's start, 1 T's end with
// C's end, 2 T's start with C's start, 3 T's start with C's end. Joins move
// vertices with TraceAppend: a gap below the tolerance stays as a short
// segment. Every walk ends: each join removes a node, every other step moves
// on to the next node.
#pragma once

#include <cstdint>

#include "trace/trace.h"

// The pairing and 3D distance of the nearest pair of ends (ties keep the
// earlier pairing); nothing is written when a trace is null or empty.
ErrorKind TraceNearestEnds(const Trace_t* t, const Trace_t* c, int32_t* pairing, double* distance);
// Any pairing, reversing as needed, while ends lie strictly within the gap;
// traces whose ends are within the gap of each other count as closed.
ErrorKind TraceListChain(double gap, TraceListNode_t** list);
inline ErrorKind TraceListJoinNearEnds(double gap, TraceListNode_t** list) { return TraceListChain(gap, list); }
// The same with only exactly closed traces (TraceIsClosed) left alone.
ErrorKind TraceListChainNearest(double gap, TraceListNode_t** list);
// Only joins that close a region of area at least the gap.
ErrorKind TraceListJoinClosing(double gap, TraceListNode_t** list);
// Only an end onto a start (XY), never reversing.
ErrorKind TraceListJoin(double gap, TraceListNode_t** list);
// The loose node's trace joined after the trace starting at its end and/or
// before the trace ending at its start; the loose node is freed and cleared
// when its trace was joined, else left as it is.
ErrorKind TraceListAttachAtEnds(double gap, TraceListNode_t** loose, TraceListNode_t** list);
inline ErrorKind TraceListAttach(double gap, TraceListNode_t** loose, TraceListNode_t** list) {
  return TraceListAttachAtEnds(gap, loose, list);
}
// The node whose trace has an end nearest to the point (3D); *isStart 1 when
// that end is its start. ERR_EMPTY for a null list.
ErrorKind TraceListNearestEnd(const Vec3_t* point, TraceListNode_t* list, TraceListNode_t** node, int32_t* isStart);
// The least XY distance between a vertex of the trace and a vertex of another
// trace of the list, and that trace's node.
double TraceListNearestByVertices(const Trace_t* trace, TraceListNode_t* list, TraceListNode_t** node);
// The node whose box reaches least far in x (first of equals) and the end
// point of its trace; ERR_FAILED for a null list or when no trace has a box.
ErrorKind TraceListLeftmost(TraceListNode_t* list, TraceListNode_t** node, Vec3_t* point);
// The node holding the vertex of least x (ties: greatest y); null when none.
void TraceListLeftmostVertex(TraceListNode_t* list, TraceListNode_t** node);

// A place on a trace of a list: the point, its XY distance, the trace, the
// segment's index, fraction, first two vertices, start node and the node
// after it.
struct TraceNearPlace_t {
  Vec3_t point;
  double distance;
  Trace_t* trace;
  int32_t index;
  double param;
  TraceVertex_t* vertex0;
  TraceVertex_t* vertex1;
  RingNode_t* startNode;
  RingNode_t* nextNode;
};
// The nearest place of the list's traces to the point (XY; a later equal
// place wins) and, when the same distance (within the tolerance) is reached
// at a place more than ten tolerances away, that second place. The traces of
// the outputs are null when nothing was found.
void TraceListTwoNearest(double tolerance, const Vec3_t* point, TraceListNode_t* list, TraceNearPlace_t* first,
                         TraceNearPlace_t* second);
