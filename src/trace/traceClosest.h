// Where two traces come closest: over all pairs of segments with their true
// shapes in XY (TraceMinDistance), or with every segment taken as the line
// through its first two vertices in 3D (TraceMinDistanceLinear). Segments
// shorter than kTraceMinSegment take no part; ties keep the earlier pair.
//
// The outputs per trace: the fraction along the segment holding the closest
// point (the sweep fraction on arcs), the point, the segment's first and last
// vertex (vertices[0], vertices[1]) and its start and end node (nodes[0],
// nodes[1]). Distance and fractions are DBL_MAX when nothing was measured.
// Any output may be null.
#pragma once

#include <cstdint>

#include "trace/trace.h"

struct TraceClosestSide_t {
  double param;
  Vec3_t point;
  TraceVertex_t* vertices[2];
  RingNode_t* nodes[2];
};

void TraceMinDistance(const Trace_t* a, const Trace_t* b, double* distance, TraceClosestSide_t* onA,
                      TraceClosestSide_t* onB);
// 0, or ERR_FAILED for a null trace.
ErrorKind TraceMinDistanceLinear(const Trace_t* a, const Trace_t* b, double* distance, TraceClosestSide_t* onA,
                                 TraceClosestSide_t* onB);

// One pair of segments (true shapes, XY); ERR_EMPTY for a null segment. A
// pair with a single-vertex segment is not measured (distance DBL_MAX).
ErrorKind TraceSegmentClosest(const TraceSegment_t* a, const TraceSegment_t* b, double* distance, Vec3_t* pointA,
                              Vec3_t* pointB, double* paramA, double* paramB);
// The infinite lines through vertex 0 and 1 of each segment (3D).
ErrorKind TraceSegmentClosestLinear(const TraceSegment_t* a, const TraceSegment_t* b, double* distance,
                                    Vec3_t* pointA, Vec3_t* pointB, double* paramA, double* paramB);

// Sort comparison of two list nodes by the squared 3D distance of their
// traces' starts from the module's reference point: 1 farther, -1 nearer,
// 0 equal. The reference point is process-wide, (0, 0, 0) until set.
int TraceListNodeCompareStartDistance(const void* a, const void* b);
void TraceSetReferencePoint(const Vec3_t* point);
Vec3_t TraceReferencePoint();
void TraceResetReferencePointForTests();
