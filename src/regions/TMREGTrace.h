// Machining-region lists turned into boundary traces: the ordinary regions
// become clean closed regions (TraceListMakeRegions), small ones are dropped,
// and the curves marked REGION_PASS_THROUGH follow unchanged; the trace
// attached to such a curve (its first attachment's object) can be handed out
// apart.
//
// The region list is not changed, except that an attached trace handed out
// is taken off its attachment (the attachment's object becomes null).
// Results are appended to the caller's out lists, which own them.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "trace/trace.h"

// The nodes of the region list marked REGION_PASS_THROUGH moved to *through
// (set to null first); both keep their order. The last list result;
// ERR_BAD_ARG without a destination.
ErrorKind TmregSplitFlagged(TraceListNode_t** regions, TraceListNode_t** through);
// REGION_PASS_THROUGH set on every node of the list.
void TmregMarkAll(TraceListNode_t* list);

// Copies of the region list's nodes that hold a trace (trace and
// regionFlags, every other field zero), in order: those without REGION_PASS_THROUGH to *ordinary, the others
// to *through. The trace of the first attachment of a pass-through curve goes
// to a new node of *attached: an owned one is taken off the attachment, a
// borrowed one (kRingItemBorrowed) is copied and stays; an attached trace list
// (kTraceItemList) is no trace and stays where it is. Without an attached out
// list those traces are freed. ERR_BAD_ARG for a null region list or a missing
// out list for the copies.
ErrorKind TmregSplitRegions(const TraceListNode_t* regions, TraceListNode_t** ordinary, TraceListNode_t** through,
                            TraceListNode_t** attached);
// Boundary traces of the region list: the ordinary regions made closed
// regions with TraceListMakeRegions(mode, tolerance) (mode bits
// TRACE_REGIONS_*), then traces shorter than the tolerance or of area below a
// tenth of it dropped (with TRACE_REGIONS_KEEP_ZERO_SEGS zero-length traces
// are kept, after the others); the pass-through curves appended after them.
ErrorKind TmregTraceToTraces(int32_t mode, double tolerance, const TraceListNode_t* regions, TraceListNode_t** out);
// As TmregTraceToTraces, the traces attached to pass-through curves appended
// to *attached.
ErrorKind TmregTraceToTracesWithAttached(int32_t mode, double tolerance, const TraceListNode_t* regions,
                                         TraceListNode_t** out, TraceListNode_t** attached);
