// Questions asked of whole traces: is it straight, a rectangle, a single arc
// or circle (and where is its centre), equal to another trace within a
// tolerance, degenerate or short, does it hold arcs or vertices with given
// flags; a running sum of lengths and the frame of the plane of a list.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "trace/trace.h"

// 1 when every segment is a line and all that have a direction point the
// same way within the tolerance (on 1 - cos); the trace's start and end.
int TraceAsLine(const Trace_t* trace, double tolerance, Vec3_t* start, Vec3_t* end);
// 1 when the closed trace is a rectangle of lines; its corners ordered in the
// frame (top left, top right, bottom left, bottom right for a rectangle
// along the frame's axes), width along X and height along Y. Each refusal is
// traced.
int TraceAsRectangle(const CvFrame_t* frame, const Trace_t* trace, double* height, double* width, RingNode_t** a,
                     RingNode_t** b, RingNode_t** c, RingNode_t** d);
// Exactly one arc segment, or exactly one full-circle segment.
int TraceIsArc(const Trace_t* trace);
int TraceIsCircle(const Trace_t* trace);
// The name the positioning code calls it by.
inline int TraceIsSingleArc(const Trace_t* trace) { return TraceIsArc(trace); }
// *found 1 with centre and radius when the trace is open and one arc.
ErrorKind TraceSingleArcCentre(const Trace_t* trace, int32_t* found, Vec3_t* centre, double* radius);
// *found 1 with centre and radius when the trace is one full circle.
ErrorKind TraceSingleCircleCentre(const Trace_t* trace, double* radius, Vec3_t* centre, int32_t* found);
// Same vertex count and every coordinate within the tolerance, walking b
// forwards or (when the first vertices differ) backwards.
ErrorKind TraceEqualTol(const Trace_t* a, const Trace_t* b, double tolerance, int32_t* equal);
int TraceIsDegenerate(const Trace_t* trace);
int TraceIsShorterThan(const Trace_t* trace, double minimum);
// ERR_DEGENERATE when the sum stays below kTraceSamePoint; ERR_FAILED,
// untraced, for a trace without segments.
ErrorKind TraceAddLength(const Trace_t* trace, double* sum);
int TraceHasArcs(const Trace_t* trace);
int TraceAnyVertexFlag(const Trace_t* trace, int32_t mask);
int TraceAllVertexFlag(const Trace_t* trace, int32_t mask);
double TraceStartZ(const Trace_t* trace);
// The frame of the plane the list's traces lie in: origin at the first
// usable trace's start, Z the plane's normal (turned to a positive axis when
// it is a negative one); the world frame when there is none.
void TraceListPlaneFrame(const TraceListNode_t* list, CvFrame_t* frame);
