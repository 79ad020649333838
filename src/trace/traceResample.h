// Resampling a trace into equally spaced points, and thinning it in place by
// removing vertices that lie on the chord of their neighbours.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "trace/trace.h"

// A resampling that would place more interior points than this is refused
// (ERR_BAD_ARG): the step is absurd for the trace's length.
constexpr double kTraceResampleMaxPoints = 1e9;

// A new trace of equally spaced points measured along the trace (3D; arcs
// through their chord polyline at the chord tolerance). With a step s the
// trace is cut into trunc(L / s) + 1 equal intervals, with a count c into c
// intervals; the step rules when both are given. The interior points are
// copies of the second vertex with new positions. ERR_EMPTY for a null
// trace, ERR_BAD_ARG for a count below 0 or a step at most kTraceSamePoint.
ErrorKind TraceResample(const Trace_t* trace, const double* step, const int32_t* count, Trace_t** out);
// The same with lengths measured across the unit direction.
ErrorKind TraceResampleProjected(const Trace_t* trace, const double* step, const int32_t* count,
                                 const Vec3_t* direction, Trace_t** out);

// Non-zero allows the removal of the candidate lying between the previous
// kept vertex and the next vertex.
using TraceRemoveVertexTest = int (*)(void* context, const TraceVertex_t* candidate, const TraceVertex_t* previous,
                                      const TraceVertex_t* next);

// In place: drops vertices that lie within the tolerance of the chord from
// the previous kept vertex to the next one, and turns flat arcs into lines
// (not with a callback, which leaves arcs alone). The first and last vertex
// and the vertices next to arc points stay. ERR_BAD_ARG for a null trace.
ErrorKind TraceRemoveVertices(double tolerance, void* context, TraceRemoveVertexTest test, Trace_t* trace);
// The vertices a removal would drop, marked beside the trace (its vertices'
// flags are not touched): one entry per vertex in ring order.
struct TraceVertexMarks_t {
  const Trace_t* trace = nullptr;
  std::vector<RingNode_t*> nodes;
  std::vector<uint8_t> marked;
  // Each node's place, built by the walkers on first use.
  mutable std::unordered_map<const RingNode_t*, int32_t> index;
};
// The scan of TraceRemoveVertices without the removal.
ErrorKind TraceMarkRemovableVertices(double tolerance, void* context, TraceRemoveVertexTest test,
                                     const Trace_t* trace, TraceVertexMarks_t* marks);
// The next (previous) node whose vertex is not marked, stopping at the first
// (last) node of the trace; a null node gives the first (last) node.
// ERR_BAD_ARG for a node of another trace.
ErrorKind TraceNextLiveVertex(const TraceVertexMarks_t* marks, const RingNode_t* node, RingNode_t** out);
ErrorKind TracePrevLiveVertex(const TraceVertexMarks_t* marks, const RingNode_t* node, RingNode_t** out);

// On every trace of the list; traces left without vertices go with their
// nodes.
ErrorKind TraceListRemoveVertices(double tolerance, void* context, TraceRemoveVertexTest test,
                                  TraceListNode_t** list);
// The same without a callback, a vertex dropped only where it also lies
// within the tolerance of the chord in height: the chord over the vertex's
// place along it in XY stands no farther than the tolerance above or below
// it (a chord no longer in XY than the tolerance is judged in space alone).
// For the passes of a tool dropped from above: up a steep slope a chord
// within the tolerance in space comes under a dropped position by up to the
// slope's steepness times the tolerance.
ErrorKind TraceListRemoveVerticesInHeight(double tolerance, TraceListNode_t** list);
