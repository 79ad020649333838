// Joining traces end to end over the welded trace graph: the joins of
// trace/traceGraphJoin.h with the graph built by TraceGraphBuildHashed,
// which welds end points through the cell grid of this module.
#pragma once

#include "trace/traceGraphJoin.h"

// The list replaced by its joined traces, then its zero-length traces.
ErrorKind TraceGraphJoinList(double tolerance, TraceListNode_t** list);
// As TraceGraphJoinList with the given callbacks (null: the defaults).
ErrorKind TraceGraphJoinListWith(double tolerance, TraceGraphJoinStart start, TraceGraphJoinNext next,
                                 TraceListNode_t** list);
// Short traces freed, duplicates walked once forwards; the list consumed
// into *out.
ErrorKind TraceGraphJoinListDropShort(double tolerance, TraceListNode_t** list, TraceListNode_t** out);
// One chain grown through the trace: a joined copy in *joined, the chain's
// own traces in *pieces.
ErrorKind TraceGraphJoinFromTrace(double tolerance, const Trace_t* trace, TraceListNode_t** list,
                                  TraceListNode_t** joined, TraceListNode_t** pieces);
