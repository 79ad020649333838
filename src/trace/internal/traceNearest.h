// What the nearest-point tests reach beyond the public face.
#pragma once

#include "trace/traceNearest.h"

// TraceNearestPointXY measuring every segment of the trace, none passed
// over by its bound: the same answer to the bit, kept as the judge of the
// bounds.
void TraceNearestPointXYEverySegment(const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest, double* distance,
                                     double* param, TraceVertex_t** vertex0, TraceVertex_t** vertex1,
                                     RingNode_t** startNode, RingNode_t** nextNode);
