// Local questions about a trace: its point nearest to a given point (in XY or
// 3D), where a ray from a point first meets it, and making a closed trace
// start at a chosen place.
//
// The queries write the found point, its distance (which starts at
// kTraceFarDistance), the fraction along the segment holding it, that
// segment's first two vertices and its start node and the node after that.
// Outputs other than the distance keep the caller's values when nothing is
// found; any output may be null.
#pragma once

#include <cstdint>

#include "trace/trace.h"
#include "trace/tracePositions.h"

constexpr double kTraceFarDistance = 1e10;

void TraceNearestPointXY(const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest, double* distance,
                         double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1, RingNode_t** startNode,
                         RingNode_t** nextNode);
void TraceNearestPoint3D(const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest, double* distance,
                         double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1, RingNode_t** startNode,
                         RingNode_t** nextNode);
// The XY distance from the point to one segment (kTraceFarDistance for an
// arc that cannot be measured, or null arguments), as TraceNearestPointXY
// measures each: callers that find the segments near a point through an
// index ask only those.
double TraceSegmentDistanceXY(const Vec3_t* point, const TraceSegment_t* segment);
// The hit nearest to the origin along the ray, within kTraceRayReach times
// the direction.
void TraceRayHit(const Vec3_t* origin, const Vec3_t* direction, const Trace_t* trace, Vec3_t* hit, double* distance,
                 double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1, RingNode_t** startNode,
                 RingNode_t** nextNode);
constexpr double kTraceRayReach = 10000.0;
// The ray's hit on one segment, as TraceRayHit tests each: the ray from
// origin to end (origin + kTraceRayReach x direction), a hit taken when its
// ray parameter (0 at origin, 1 at end) lies below *best; then *best, *hit
// (at the height of the segment's start) and *param (the segment's
// fraction) are set and 1 is returned. A caller that tests only the
// segments near the origin finds the same nearest hit within that reach.
int TraceSegmentRayHit(const Vec3_t* origin, const Vec3_t* end, const TraceSegment_t* s, double* best, Vec3_t* hit,
                       double* param);

// A closed trace (in XY) is made to start and end at the position; an open
// one is left as it is.
ErrorKind TraceSetStartAt(const TracePosition_t* position, Trace_t* trace);
// flag non-zero: the nearest point in 3D, else in XY.
ErrorKind TraceSetStartNearest(int32_t flag, const Vec3_t* point, Trace_t* trace);
