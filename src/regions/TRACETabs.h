// Tabs: the stretch of a profile pass that crosses a bridge of material left
// to hold the part, turned into pass pieces that lift the tool over it. Pieces
// are TraceListNode_t nodes whose segmentCode is PATH_SEG_TAB_CUT (130, cut
// over the tab, raised or rising) or PATH_SEG_TAB (131, back down after it).
// The stretch itself is never changed.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "trace/trace.h"

// A copy of the trace appended to *list in a new node of the code.
// ERR_EMPTY without a trace, ERR_BAD_ARG without a list address.
ErrorKind TraceTabsAddPiece(int32_t code, const Trace_t* trace, TraceListNode_t** list);
// The stretch at z = base + height (code 130) and, with withDescent, a
// vertical line at its end down to the base (code 131).
ErrorKind TraceTabsFlat(int32_t withDescent, double base, double height, const Trace_t* stretch,
                        TraceListNode_t** out);
// A triangular tab: z rises from the base at the stretch's start to base +
// height at its middle and falls back to the base at its end (the end
// vertices keep their z). split: two pieces (130 rising, 131 falling), else
// one piece (130). ERR_FAILED when the stretch does not split in two at its
// middle.
ErrorKind TraceTabsRamp(int32_t split, double base, double height, const Trace_t* stretch, TraceListNode_t** out);
