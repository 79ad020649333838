// Draw walkers: traces, lists, lists of lists, nests, segments and point
// arrays drawn through the installed CDisplayHooks. Every walker does
// nothing while no hooks are installed, and skips null or empty inputs.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/displayHooks.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The start point, then each segment: a line, an arc through its three
// vertices or a full circle through its start and two arc points.
void DisplayTraceColored(int colour, const Trace_t* trace);
void DisplayTrace(int colour, const Trace_t* trace);
void DisplayTraceDefault(const Trace_t* trace);
// One segment; a point segment draws nothing.
void DisplayTraceSegment(int colour, const TraceSegment_t* segment);
inline void DisplaySegment(int colour, const TraceSegment_t* segment) { DisplayTraceSegment(colour, segment); }
void DisplayTraceList(int colour, const TraceListNode_t* list);
void DisplayTraceListDefault(const TraceListNode_t* list);
void DisplayTraceListListColored(int colour, const TraceListListNode_t* lists);
void DisplayTraceListListDefault(const TraceListListNode_t* lists);
// With more than one top-level node, every top-level trace in the colour;
// then every node's trace in the default colour followed by its children.
void DisplayNestColored(int colour, const TraceNestNode_t* nest);
void DisplayNestDefault(const TraceNestNode_t* nest);
// Vertex by vertex in colour 4 where a vertex or its predecessor has
// TRACE_VF_KIND1, else 6; an arc point draws the arc and no line over the
// arc's end edge.
void DisplayTraceByKind(const Trace_t* trace);
void DisplayTraceListByKind(const TraceListNode_t* list);
// Lines between consecutive vertices' auxPoint0 and between their auxPoint1.
void DisplayVertexSidePoints(int colour, const Trace_t* trace);
void DisplayVertexSidePointsPlain(const Trace_t* trace);
void DisplayTraceListSidePoints(int colour, const TraceListNode_t* list);
// Each edge of the polyline, and from each vertex its auxDir0 times length.
void DisplayTraceDirections(int colour, double length, const Trace_t* trace);
// Lines between consecutive records that start with a point.
void DisplayPointArray(const Array_t* array);
// The same for records of a double followed by a point.
void DisplayPointArrayColored(int colour, const Array_t* array);
