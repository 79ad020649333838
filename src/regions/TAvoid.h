// Avoid regions: closed curves inside which nothing may be cut. After a
// driver has made its boundaries or passes, they are trimmed against the
// avoid regions: open traces lose their pieces inside an avoid region,
// closed region boundaries have the avoid region subtracted from the regions
// they bound (or, in the open mode, are trimmed like open traces).
//
// An avoid region is one closed trace, handed over in a TraceListNode_t
// (only its trace is read). Trace lists are rebuilt in place and stay the
// caller's; pieces made by splitting carry no reference to the avoid trace
// that cut them. A list that becomes empty is handed back empty with 0 (the
// drivers report that nothing is left to cut).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "trace/trace.h"

// The nodes of the region list marked REGION_AVOID moved to *avoidList (set
// to null first); both keep their order. The last list result; ERR_BAD_ARG
// without a destination.
ErrorKind TAvoidSplitFlagged(TraceListNode_t** regions, TraceListNode_t** avoidList);
// REGION_AVOID set on every node of the list.
void TAvoidMarkAll(TraceListNode_t* list);

// Ends of kept pieces this close are chained.
constexpr double kAvoidChainGap = 1e-6;

// The traces cut where they cross the avoid trace; pieces whose midpoint
// lies inside the avoid trace or on it freed, the rest chained within
// kAvoidChainGap. Nothing happens without an avoid trace or traces.
ErrorKind TAvoidTrimOpen(const TraceListNode_t* avoid, TraceListNode_t** list);
// The list's closed traces (regions with holes by nesting) less the avoid
// region. When a trace crosses the avoid trace, the avoid trace takes the
// height of the first such trace's start (every vertex), the traces keep
// their pieces outside the avoid trace, the pieces of a copy of the avoid
// trace inside the regions are added, and all are chained within
// kAvoidChainGap. Without a crossing a copy of the avoid trace is added
// when it lies inside the regions (a hole), else every trace inside it or
// on it is freed.
ErrorKind TAvoidSubtractRegion(TraceListNode_t* avoid, TraceListNode_t** list);
// The list trimmed against every avoid curve of the avoid list: avoid curves
// made regions (TraceListMakeRegions, heights kept, open curves accepted)
// and kept when nearly closed within the tolerance (closed exactly); the
// list's nearly closed traces (closed exactly) form the closed set, the
// others the open set.
// The open set is trimmed by every avoid region; the closed set, after the
// avoid regions are grown by the offset distance when the offset flag is
// set, has every avoid region subtracted (closed mode non-zero) or is
// trimmed like the open set (closed mode 0). The list becomes the closed
// results followed by the open ones. 0 and nothing done without avoid list
// or traces. The avoid list is not changed.
ErrorKind TAvoidTrimTraces(int32_t closedMode, double tolerance, const TraceListNode_t* avoidList,
                           TraceListNode_t** list, int32_t offsetFlag, double offsetDistance);
