// The trace graph: the traces of a list joined through their end points.
//
// Every trace is an edge held as two twin entries: one in the outgoing list
// of the node at its start, one in the incoming list of the node at its end.
// Nodes are shared by end points that were welded while building
// (TraceGraphBuildHashed, beside the mesh cell grid it hashes through) or
// merged afterwards. Node and entry lists keep the order of creation, and
// every walk searches in that order. The graph borrows its traces; it owns
// its nodes and entries (TraceGraphFree).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/trace.h"

struct TraceGraphNode_t;

struct TraceGraphEdge_t : BsListNode_t {
  TraceGraphEdge_t* twin;   // the other entry of the same trace
  TraceGraphNode_t* end;    // the node the trace runs to, in walking direction
  TraceGraphNode_t* start;  // the node it runs from
  Trace_t* trace;           // borrowed; null once a walk has taken it over
  int32_t set;              // input set of TraceGraphBuildTwoSets, else 0
  int16_t visited;          // 1 once a walk has used the entry
  int16_t reversed;         // 1 while the trace must be taken backwards
};

struct TraceGraphNode_t : BsListNode_t {
  double x, y, z;
  TraceGraphEdge_t* incoming;  // entries of the traces that end here
  TraceGraphEdge_t* outgoing;  // entries of the traces that start here
  int16_t mark;                // 1 on a node absorbed by TraceGraphMergeNodes
  int32_t attribute;           // auxIndex0 of the end vertex the node was made from
};

inline TraceGraphNode_t* TraceGraphNodeNext(const TraceGraphNode_t* n) {
  return static_cast<TraceGraphNode_t*>(n->next);
}
inline TraceGraphEdge_t* TraceGraphEdgeNext(const TraceGraphEdge_t* e) {
  return static_cast<TraceGraphEdge_t*>(e->next);
}
// Sets the visited flag of an entry and of its twin: both stand for one trace.
inline void TraceGraphEdgeSetVisited(TraceGraphEdge_t* e, int16_t visited) {
  e->visited = visited;
  e->twin->visited = visited;
}

// Two new nodes and one entry pair per trace; nothing is welded. A null list
// gives a null graph.
ErrorKind TraceGraphBuild(const TraceListNode_t* list, TraceGraphNode_t** out);
// Every trace of every list of set 0, then set 1 (arrays of trace lists), as
// TraceGraphBuild, the entries carrying their set; appended to *graph. On a
// failure the graph keeps the nodes of the lists completed before it.
ErrorKind TraceGraphBuildTwoSets(const ArrayPtr_t* set0, const ArrayPtr_t* set1, TraceGraphNode_t** graph);
// Merges every later node within the tolerance in XY into the first one,
// which keeps its point; absorbed nodes are freed.
ErrorKind TraceGraphMergeNodes(double tolerance, TraceGraphNode_t** graph);
// Turns an incoming entry and its twin around; the trace is not touched. The
// entry's reversed mark toggles, so an entry turned twice runs as built.
void TraceGraphEdgeReverse(TraceGraphEdge_t* entry);
// Appends the trace of b (which starts where a ends) to that of a; b and a's
// old twin are freed, b's twin becomes a's twin.
ErrorKind TraceGraphEdgeJoin(TraceGraphEdge_t* a, TraceGraphEdge_t* b);
// Marks further traces between the same two nodes as visited (their
// outgoing entries only).
void TraceGraphMarkDuplicateEdges(TraceGraphNode_t* graph);
// Members whose mark (nodes) or visited flag (entries) is 0; 0 for null.
int TraceGraphCountUnmarked(const TraceGraphNode_t* nodes);
int TraceGraphCountUnmarked(const TraceGraphEdge_t* entries);
void TraceGraphFree(TraceGraphNode_t** graph);

// ---- For builders --------------------------------------------------------------

// A zero-filled node at the point, alone in its own list.
ErrorKind TraceGraphNodeCreate(const Vec3_t* point, int32_t attribute, TraceGraphNode_t** out);
// An entry pair for the trace from start to end: the first entry goes to the
// start's outgoing list, its twin to the end's incoming list.
ErrorKind TraceGraphAddEdge(TraceGraphNode_t* start, TraceGraphNode_t* end, Trace_t* trace, int32_t set);
// The trace's end point (which 0 start, 1 end) and the auxIndex0 of that
// end's vertex.
ErrorKind TraceGraphEndPoint(int32_t which, const Trace_t* trace, Vec3_t* point, int32_t* attribute);
