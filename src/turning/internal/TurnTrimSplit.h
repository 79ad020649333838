// The trims of TurnTrim.h with the step that cuts the profile and its
// limiting line at their crossings given by the caller, so that the tests can
// make that step fail as an allocation inside it would (consuming the list
// it was handed, as the kernel's split may).
#pragma once

#include <cstdint>

#include "tools/TTool.h"
#include "trace/trace.h"

// Cuts every trace of the list at its crossings with the others, replacing
// the list; the kernel's step is TraceListSplitAtCrossings.
using TurnTrimSplitStep = ErrorKind (*)(void* context, TraceListNode_t** list);

ErrorKind TurnTrimTrailAngleWith(TurnTrimSplitStep split, void* context, const Trace_t* reference,
                                 const TTool_t* tool, int32_t reverseFirst, Trace_t** profile);
ErrorKind TurnTrimEdgeAngleWith(TurnTrimSplitStep split, void* context, const Trace_t* reference,
                                const TTool_t* tool, int32_t reverseFirst, Trace_t** profile);
