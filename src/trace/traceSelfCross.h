// Self-crossings of a trace, in XY (z is carried, not intersected), and the
// split of a trace at them. Adjacent segments are never tested against each
// other; the joint of segments separated only by segments too short to count,
// and the joint that closes a closed trace, are not crossings.
#pragma once

#include "base/array.h"
#include "trace/trace.h"

// Appends a TraceCrossing_t per self-crossing, both positions on the trace;
// the array is not cleared.
ErrorKind TraceSelfCrossings(Trace_t* trace, Array_t* crossings);
// *out: the pieces between the self-crossings, null when there are none.
ErrorKind TraceSplitAtSelfCrossings(Trace_t* trace, TraceListNode_t** out);
