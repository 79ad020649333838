// What the offset clean-ups' tests reach beyond the public face.
#pragma once

#include "trace/traceOffsetClean.h"

// The prepared source's distance checks read each vertex's segments from
// those gathered near an earlier vertex of the piece (true, the default),
// or search its tree of boxes for every vertex alone (false): the same
// distances to the bit, the second kept as the judge of the first.
void TraceOffsetSourceReadNearby(TraceOffsetSource_t* prepared, bool nearby);
// The segments gathered near a vertex are read in order of their boxes'
// distance from it alone (true), or of lower bounds of their distances
// from it measured there (false, the default), which lets the vertices
// after it pass over more of them: the same distances to the bit, the first
// kept as the judge of the second.
void TraceOffsetSourceOrderNearbyByBoxes(TraceOffsetSource_t* prepared, bool boxes);
// TraceOffsetAtDistanceOk of the piece against the prepared source: the
// decision the clean-ups take for a result at the distance.
ErrorKind TraceOffsetSourceAtDistanceOk(TraceOffsetSource_t* prepared, double distance, double tolerance,
                                        const Trace_t* piece, int32_t* ok);
