// Trace lists split into their single segments, and rebuilt as exact
// circles and arcs from the traces that are or approximate them.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "trace/trace.h"

// TraceListRebuildCirclesArcs option bits.
constexpr int32_t kTraceRebuildCircles = 1;
constexpr int32_t kTraceRebuildArcs = 2;

// Every trace of the list replaced, in place and in order, by one trace per
// line or arc segment (a full circle stays one trace, a one-vertex trace
// stays as it is, a node without vertices is dropped). The new traces keep
// the vertices' payloads and the nodes' codes. On failure the list is left
// as it was.
ErrorKind TraceListSplitSegments(TraceListNode_t** list);
// A new list (*out, null when nothing qualifies) holding, with
// kTraceRebuildCircles, an exact circle for every closed trace TraceAsCircle
// recognises (counter-clockwise in XY about its centre, starting on +X), and
// with kTraceRebuildArcs, an exact three-point arc for every open trace
// TraceAsArc recognises. The input list is not changed.
ErrorKind TraceListRebuildCirclesArcs(int32_t options, const TraceListNode_t* list, TraceListNode_t** out);
