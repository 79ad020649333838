// Joining traces end to end over the trace graph: pieces whose ends meet are
// joined into longer traces, each piece taken forwards or backwards as
// needed, but only where the way on is unique. A chain stops at every node
// where more than one continuation is possible.
//
// The joins work on a welded graph. Each join takes the builder as an
// argument (TraceGraphBuilder, the ...BuiltBy forms) and is also given under
// its plain name with the builder that welds end points through the buckets
// of the cell grid (TraceGraphBuildHashed, trace/TraceGraphHash.h).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/tracegraph.h"

// Builds a welded graph of the list's traces within the tolerance; no graph
// on failure. TraceGraphBuildHashed has this form.
using TraceGraphBuilder = ErrorKind (*)(double tolerance, const TraceListNode_t* list, TraceGraphNode_t** out);

// Start of a chain: a node and one of its entries, null when none is left.
// *turn is set when the entry sits in an incoming list and must be turned
// (TraceGraphEdgeReverse) before it is walked.
using TraceGraphJoinStart = void (*)(TraceGraphNode_t* graph, TraceGraphNode_t** node, TraceGraphEdge_t** entry,
                                     int32_t* turn);
// The continuation of a chain after the current entry; null when none. It
// returns only an entry not yet visited (the default start relies on it).
using TraceGraphJoinNext = void (*)(TraceGraphEdge_t* current, TraceGraphEdge_t** next, int32_t* turn);

// The default start: an open end, then a branch, then any unvisited entry.
void TraceGraphStartJoin(TraceGraphNode_t* graph, TraceGraphNode_t** node, TraceGraphEdge_t** entry, int32_t* turn);
// The default continuation: the one outgoing entry of the end node, or the
// other of exactly two incoming ones (turned).
void TraceGraphNextJoin(TraceGraphEdge_t* current, TraceGraphEdge_t** next, int32_t* turn);

// Walks chain after chain until the start callback finds nothing; each chain
// becomes one new node of *out holding its traces joined in walking order
// (a trace whose entry is marked reversed is reversed first; the joint vertex
// is kept twice). A chain that comes back to one of its own nodes closes
// there; the entries before that node are released for later chains. The
// joined traces are taken out of the graph (their entries' traces cleared).
// chain is work space, cleared after every chain.
ErrorKind TraceGraphWalkJoin(TraceGraphNode_t* graph, TraceGraphJoinStart start, TraceGraphJoinNext next,
                             ArrayPtr_t* chain, TraceListNode_t** out);

// The list replaced by its joined traces followed by its zero-length traces.
// Null callbacks mean the defaults. On a failure no trace is lost: the list
// holds the chains joined so far, then the traces not yet joined, then the
// zero-length ones.
ErrorKind TraceGraphJoinListBuiltBy(TraceGraphBuilder build, double tolerance, TraceGraphJoinStart start,
                                    TraceGraphJoinNext next, TraceListNode_t** list);
// Traces not longer than the tolerance are freed; of several traces between
// the same two nodes only the first starts a chain forwards. The list is
// consumed: every trace ends in *out or is freed.
ErrorKind TraceGraphJoinListDropShortBuiltBy(TraceGraphBuilder build, double tolerance, TraceListNode_t** list,
                                             TraceListNode_t** out);
// One chain grown through the trace (a member of the list), from its free
// end when its end is free: *joined receives one node with a joined copy,
// *pieces one node per chain entry holding that entry's own trace as it is.
// The list keeps its nodes, which still refer to the traces handed out in
// *pieces: the caller frees those traces through one of the two lists only.
// A trace not in the graph gives nothing.
ErrorKind TraceGraphJoinFromTraceBuiltBy(TraceGraphBuilder build, double tolerance, const Trace_t* trace,
                                         TraceListNode_t** list, TraceListNode_t** joined, TraceListNode_t** pieces);

// ---- The joins over the hashed graph (TraceGraphBuildHashed) -----------------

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
