// What the measuring tests reach beyond the public face.
#pragma once

#include "trace/traceMeasure.h"

// TraceMidPointBetween measuring every segment twice, once for the total
// and again on the walk to the middle: the same point, tangent and node to
// the bit, kept as the judge of the walk that reuses the lengths.
ErrorKind TraceMidPointBetweenMeasuringTwice(const Trace_t* trace, RingNode_t* nodeA, const Vec3_t* pointA,
                                             RingNode_t* nodeB, const Vec3_t* pointB, RingNode_t** outNode,
                                             Vec3_t* point, Vec3_t* tangent);
