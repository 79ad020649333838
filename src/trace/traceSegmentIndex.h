// Segments of a trace with their boxes, and the index that finds the
// segments whose boxes come within a slack of a given box, in trace order:
// the box index of spatial/BoxIndex.h over trace segments. The crossing
// searches use it to find the same segment pairs as a loop over all pairs,
// without looking at every pair.
#pragma once

#include "base/box.h"
#include "spatial/BoxIndex.h"
#include "trace/trace.h"

struct TraceBoxedSegment {
  TraceSegment_t s;
  Box_t box;
};

// 1 when the boxes lie further apart than the slack in x or in y (z is not
// compared); a is the box of the segment asked about.
inline bool TraceBoxesApartXY(const Box_t& a, const Box_t& b, double slack) { return BoxesApartXY(a, b, slack); }

// Segments sorted by the left edges of their boxes (and, with kXY, by their
// lower edges too); Near gives the positions of the segments as given.
using TraceSegmentIndex = BoxSweepIndex<TraceBoxedSegment>;
