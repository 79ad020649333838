// The end extension and the thin-region drop with the steps that allocate
// made by given functions, so that a test can make one fail.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Adds the vertex before the trace's first (atEnd 0) or after its last.
using TahScanEndAdder = ErrorKind (*)(void* context, Trace_t* trace, int32_t atEnd, const TraceVertex_t* vertex);
ErrorKind TahScanExtendOpenEndsWith(TahScanEndAdder add, void* context, double maxGap, TraceListNode_t** list);

// Builds the nest of the list's traces, borrowing them, split by levels;
// on failure *nest holds what was made, for the caller to free.
using TahScanLevelNestMaker = ErrorKind (*)(void* context, TraceListNode_t* list, TraceNestNode_t** nest);
ErrorKind TahScanDropThinRegionsWith(TahScanLevelNestMaker make, void* context, double minNetArea,
                                     TraceListNode_t** list);
