// Moving and marking the nodes of a machining-region list by their role bits
// (TraceListNode_t::regionFlags): the one walk behind the split and mark
// operations of avoid regions, start points and pass-through curves.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "trace/trace.h"

// *dest set to null, then every node of *source with a bit of `flag` set
// moved to *dest; both keep their order. Returns the last list result.
ErrorKind RegionListSplitByFlag(int32_t flag, TraceListNode_t** source, TraceListNode_t** dest);
// `flag` set in the regionFlags of every node of the list.
void RegionListMarkAll(int32_t flag, TraceListNode_t* list);
