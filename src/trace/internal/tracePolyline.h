// What the offset clean-up and the polyline tests reach beyond the public
// face of the polylines.
#pragma once

#include <vector>

#include "trace/tracePolyline.h"

// The chord points of an arc segment (not a full circle) as
// TraceSegmentPolyline gives them, to the bit, into *points (cleared first):
// each point is taken to space as it is made, with no array to grow and no
// second pass over the points. TraceSegmentPolyline stays the general form
// and the judge of this one.
ErrorKind TraceArcChordPoints(double tolerance, const TraceSegment_t* segment, std::vector<Vec3_t>* points);
