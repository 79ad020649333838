// Segment tests that every crossing and containment computation of the trace
// kernel rests on: the intersection of two segments in XY, the crossing of a
// line segment with a plane, the ray test of point containment and a box test
// for points.
//
// A fraction along a segment is the line parameter (0 at its start vertex,
// 1 at its end), for an arc the part of its sweep from the start in its
// direction of travel, for a full circle the part of the full turn from its
// start. A fraction is valid strictly between -kTraceFractionSlack and
// 1 + kTraceFractionSlack.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "trace/trace.h"

constexpr double kTraceFractionSlack = 1e-14;

inline int TraceFractionValid(double f) {
  return f > -kTraceFractionSlack && f < 1.0 + kTraceFractionSlack ? 1 : 0;
}

// The fraction along an arc or full-circle segment of a point on its circle
// (XY); ERR_NO_INTERSECTION for collinear arc points.
ErrorKind TraceSegmentArcFraction(const TraceSegment_t* segment, const Vec3_t* point, double* fraction);

// Up to two meetings of the segments in XY, each with its fraction on a and
// on b; fractions of points not found are -1. Always 0.
ErrorKind TraceSegmentIntersect(const TraceSegment_t* a, const TraceSegment_t* b, Vec3_t* point1, double* fa1,
                                double* fb1, Vec3_t* point2, double* fa2, double* fb2, int32_t* count);
// Only a line segment meets the plane (count 0 or 1). Always 0.
ErrorKind TraceSegmentCrossPlane(const TraceSegment_t* segment, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                                 Vec3_t* point, double* fraction, Vec3_t* point2, double* fraction2, int32_t* count);
// The ray from s to e against one segment in XY: adds its crossings to
// *crossings, sets *ambiguous when the ray passes a vertex, runs along the
// segment or touches its circle, and *onSegment to -1 when s lies on it.
ErrorKind TraceRayCrossSegment(const Vec3_t* s, const Vec3_t* e, const TraceSegment_t* segment, int32_t* crossings,
                               int32_t* ambiguous, int32_t* onSegment);
// Sets *state to -1 when the point lies outside the box grown by the
// tolerance in x or y; otherwise leaves it.
ErrorKind TracePointOutsideBoxXY(const Vec3_t* point, const Box_t* box, double tolerance, int32_t* state);

// TraceContainsPoint of a trace whose XY box (TraceBox) the caller holds
// already: the same state without measuring the box again. The box must be
// the trace's as it is now.
ErrorKind TraceContainsPointInBox(const Vec3_t* point, const Trace_t* trace, const Box_t* box, int32_t* state);
