// Reaching segments from other places than the start of a trace: backward
// from the end, around a given vertex, the first or last segment of a
// minimum length, the next or previous one from a cursor; evaluating a
// segment at a parameter; and the tangents of a trace at a place, including
// both sides of a vertex (the first tangent incoming, the second outgoing).
#pragma once

#include <cstdint>

#include "trace/trace.h"

// The mirror of TraceNextSegment: the last segment for a null cursor.
int TracePrevSegment(const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment);
// The segment holding the node's vertex (after the last vertex comes the
// first); the node pointer moves to the segment's end. Writes kind,
// startNode and the first three vertex slots only.
void TraceSegmentAt(RingNode_t** node, TraceSegment_t* segment);
// ERR_BAD_ARG, untraced, when no segment reaches the tolerance.
ErrorKind TraceFirstSegment(double tolerance, const Trace_t* trace, TraceSegment_t* segment);
ErrorKind TraceLastSegment(double tolerance, const Trace_t* trace, TraceSegment_t* segment);
ErrorKind TraceNextLongSegment(double tolerance, const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment);
ErrorKind TracePrevLongSegment(double tolerance, const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment);
ErrorKind TraceSegmentPointAt(const TraceSegment_t* segment, double t, Vec3_t* point, Vec3_t* tangent);
ErrorKind TraceTangentAtNodeXY(double t, RingNode_t* node, const Trace_t* trace, Vec3_t* point, Vec3_t* tangent);
ErrorKind TraceFrameAtNode(double t, RingNode_t* node, const Trace_t* trace, Vec3_t* point, Vec3_t* tangent,
                           Vec3_t* normal);
void TraceTangentsAt(const Trace_t* trace, const TraceVertex_t* v0, const TraceVertex_t* v1, RingNode_t* startNode,
                     RingNode_t* endNode, double param, Vec3_t* first, Vec3_t* second, int32_t* count);
int TraceSegmentSame(const TraceSegment_t* a, const TraceSegment_t* b);
int TraceCursorNext(TraceVertexCursor_t* cursor, Vec3_t* point);
