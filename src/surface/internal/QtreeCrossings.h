// Cutting quadtree leaves with trimming loops in the parameter plane (x = u,
// y = v): the boundary polygon of a leaf with its mid-side vertices, the
// numbering of loop vertices as mesh vertices, the insertion of crossing
// points into both crossing traces so that each crossing is one shared mesh
// vertex, the segment indices of crossings, the sorting of loop pieces into
// those inside and outside a leaf, and the inside test of a leaf's centre
// against the trimmed region.
//
// A vertex's mesh-vertex index is its auxIndex0; the traces handled here
// need payloads that reach it. The UV array is the mesher's Array_t of
// doubles, u and v per vertex, with the vertex count beside it. Nothing here
// keeps state: the crossing order takes its trace as an argument, so face
// workers may cut leaves on several threads at once.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "surface/Qtree.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"

// A crossing that should lie at a trace vertex lies elsewhere, or names a
// node its trace does not hold: the trimmed mesh fails.
enum : ErrorKind { ERR_CROSSING_INCONSISTENT = -100 };

// A crossing parameter this close to 0 or 1 lies at the segment's end.
constexpr double kCrossingAtVertex = 1e-14;
// A crossing at a vertex lies within this of it.
constexpr double kCrossingVertexGap = 1e-6;

// The closed counter-clockwise boundary of a leaf: corner k (index
// cornerIndex[k]), then the mid-side vertex of side k where a finer
// neighbour has one, for k = 0 .. 3, and corner 0 again. ERR_BAD_ARG for a
// null cell or one that is not a leaf.
ErrorKind QtreeLeafPolygon(const QTree_t* leaf, Trace_t** out);
// Every vertex of every trace (a closed trace's repeated last vertex too)
// takes the next index; its x and y are appended to the UV array.
ErrorKind TraceListNumberVertices(TraceListNode_t* list, int32_t* count, Array_t* uv);
// Every crossing on the trace becomes a vertex of it: at an end of its
// segment (parameter within kCrossingAtVertex of 0 or 1) that vertex's index
// is taken, else the other trace's vertex there, else a new index (the
// point appended to the UV array); a vertex is inserted where the crossing
// lies inside a segment, its position then moved to that vertex (parameter
// 0). ERR_BAD_ARG for null arguments or a trace whose payloads do not reach
// the index; ERR_CROSSING_INCONSISTENT when a vertex taken lies farther than
// kCrossingVertexGap from its crossing.
ErrorKind TraceInsertCrossings(Array_t* crossings, Trace_t* trace, int32_t* count, Array_t* uv);
// The order of two crossings along the trace (segment index, then
// parameter): -1, 0 or 1.
int32_t CrossingCompareOnTrace(const Trace_t* trace, const TraceCrossing_t* a, const TraceCrossing_t* b);
// Sorts the pointers (to TraceCrossing_t) along the trace.
ErrorKind CrossingsSortOnTrace(const Trace_t* trace, ArrayPtr_t* crossings);
// The segment index of every position on the trace from its node;
// ERR_CROSSING_INCONSISTENT when a node is not in the trace.
ErrorKind CrossingsSetNodeIndices(const Trace_t* trace, Array_t* crossings);
// The pieces whose point at half their length lies outside the region
// trace go to the end of `others`; those inside or on its boundary stay in
// order.
ErrorKind TracePiecesClassify(const Trace_t* region, TraceListNode_t** pieces, TraceListNode_t** others);
// Whether the cell's centre lies in the trimmed region: 0 outside the first
// loop's box; else the state against the first loop (the outer boundary)
// when it is not 1 (0 outside, -1 on it); else 0 when strictly inside a
// further loop (a hole), 1 otherwise (on a hole's boundary counts inside).
ErrorKind RegionContainsCellCentre(const QTree_t* cell, const TraceListNode_t* loops, int32_t* inside);
