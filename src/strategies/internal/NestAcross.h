// The stacking of level contours with its nest nodes made by a given
// function, so that a test can make the n-th node fail.
#pragma once

#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "trace/tracenest.h"

// Returns a zero-filled, self-linked nest node, or null when none can be
// made.
using TahScanNestNodeMaker = TraceNestNode_t* (*)(void* context);

// TahScanNestLevelsAll when `all`, else TahScanNestAcrossLevels.
ErrorKind TahScanNestAcrossWith(TahScanNestNodeMaker make, void* context, bool all, TahLevel_t* levels,
                                TraceNestNode_t** nestOut, TraceNestNode_t** openOut);
