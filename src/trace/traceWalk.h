// Walking along a trace: stepping a moving point forward or backward by a
// distance, stepping a position by an XY distance, the middle of the longest
// segment, a z ramp along the length and the division of a length into steps.
//
// A moving point is a pair (node, point): the node is the start of the leg
// (or segment) holding the point, read and written through its address; a
// null node starts the walk at the first vertex (the last for TraceStepBack).
// Only the position of the point vertex is read and written.
//
// Every walker ends: the vertex walkers stop at the trace's ends, the ring
// walk of TracePositionStepXY takes whole passes round the ring off the
// distance first and then walks at most two passes, and a walker that has nothing left to walk answers 0,
// which ends a stepping loop.
#pragma once

#include <cstdint>

#include "trace/trace.h"
#include "trace/tracePositions.h"

// A new trace from p1 to p2: mode 1 forward along the trace, any other mode
// the other way round (the walk follows the ring's links on closed traces).
// Both places on one segment: mode 1 the part between them; the other mode
// on an arc the other part, the rest of the circle on a lone circle, round
// the ring on a closed trace of further segments (never off the trace).
// Copies of the source vertices, the ends moved to the positions; cut arcs
// stay arcs. ERR_BAD_ARG for a null trace or position.
ErrorKind TraceExtractBetween(int32_t mode, const Trace_t* trace, const TracePosition_t* p1,
                              const TracePosition_t* p2, Trace_t** out);
// The length of the forward piece between the positions.
ErrorKind TraceLengthBetween(const Trace_t* trace, const TracePosition_t* a, const TracePosition_t* b,
                             double* length);
// A new trace from the start to the end place going forward, both ends
// flagged TRACE_VF_BREAK and the copied vertices without it; no trace when
// both places coincide on one segment.
ErrorKind TraceExtractMarked(const Trace_t* trace, RingNode_t* startNode, const Vec3_t* start, double s,
                             RingNode_t* endNode, const Vec3_t* end, double e, Trace_t** out);

// The legs are straight from vertex to vertex (arc points are plain
// vertices). 1 when the point moved or was put on the last vertex, 0 when
// there was nothing to walk.
int TraceStepAlong(const Trace_t* trace, double distance, RingNode_t** node, TraceVertex_t* point);
int TraceStepBack(const Trace_t* trace, double distance, RingNode_t** node, TraceVertex_t* point);
// Follows arcs and circles on their circles; a point inside an arc is
// measured from its own place on the arc. A null trace is traced (ERR_EMPTY)
// and answers 0.
int TraceStepFromNode(const Trace_t* trace, double distance, RingNode_t** node, TraceVertex_t* point);
inline int TraceStepPoint(const Trace_t* trace, double distance, RingNode_t** node, TraceVertex_t* point) {
  return TraceStepFromNode(trace, distance, node, point);
}

// direction 1 forward, any other value backward; the walk follows the ring's
// links past the trace's ends. The out position is zeroed first and stays
// zeroed for a trace whose XY length is below kTraceSamePoint.
ErrorKind TracePositionStepXY(int32_t direction, const Trace_t* trace, double distance,
                              const TracePosition_t* position, TracePosition_t* out);
inline ErrorKind TracePositionAtDistance(int32_t direction, const Trace_t* trace, double distance,
                                         const TracePosition_t* position, TracePosition_t* out) {
  return TracePositionStepXY(direction, trace, distance, position, out);
}

// The middle and unit tangent of the longest segment (arcs in XY); the first
// vertex and a zero tangent when no segment has a length.
ErrorKind TraceLongestSegmentMidPoint(const Trace_t* trace, Vec3_t* point, Vec3_t* tangent);
inline ErrorKind TraceLongestSegmentMidpoint(const Trace_t* trace, Vec3_t* point, Vec3_t* tangent) {
  return TraceLongestSegmentMidPoint(trace, point, tangent);
}

// z from z0 at the first vertex to z1 at the last, in proportion to the XY
// distance walked; with no XY length the inner vertices take z0.
ErrorKind TraceRampZ(double z0, double z1, Trace_t* trace);
inline ErrorKind TraceSetZByLength(double z0, double z1, Trace_t* trace) { return TraceRampZ(z0, z1, trace); }

// With a wanted count: count = max(wanted, 1), step = length / count.
// Without: count = trunc(length / step) + 1 for the given step (a step that
// is not positive, or a count beyond kTraceDivideMaxCount, gives count 1 and
// step = length). total = count * step.
constexpr int32_t kTraceDivideMaxCount = 1 << 30;
void TraceDivideLength(double length, const int32_t* wanted, int32_t* count, double* total, double* step);
