// The pass regrouping of TahNestChainPasses with its group records made by
// a given function, so that a test can make the n-th record fail.
#pragma once

#include "base/error.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Returns a zero-filled, self-linked group record, or null when none can be
// made.
using TahNestGroupMaker = TraceListListNode_t* (*)(void* context);

ErrorKind TahNestChainPassesWith(TahNestGroupMaker make, void* context, TraceNestNode_t* ring);
