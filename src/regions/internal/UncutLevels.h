// The leftovers of a loop whose offset by the tool radius is known already
// (read with its other levels from one diagram by the pocketing walk).
#pragma once

#include "base/error.h"
#include "trace/trace.h"

// As TraceUncutLeftoverLoops (regions/TRACEUncut.h) for a region whose
// islands lie inside it, with the region's offsets by the distance given
// (borrowed, left unchanged): the islands are offset outwards by the
// distance and combined with each given offset.
ErrorKind TraceUncutLeftoverLoopsOf(double distance, const double* tolerance, const TraceListNode_t* regionOffsets,
                                    TraceListNode_t* islands, TraceListNode_t** out);
