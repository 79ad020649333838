// Chaining traces over the trace graph: traces whose ends meet within a
// tolerance, in any order and never reversed, become one trace per chain.
// Where several traces continue from one point, the turn angle chooses
// (left-most or right-most), or, in the flag form, the vertex flags do.
#pragma once

#include <vector>

#include "trace/tracegraph.h"

// Chains the list in place. mode non-zero prefers the left-most
// continuation, 0 the right-most. The list's nodes are replaced by one node
// per chain; on a failure before the chains are joined the list is as it was.
ErrorKind TraceGraphChain(double tolerance, int32_t mode, TraceListNode_t** list);
// The same walk with the continuation chosen by vertex flags: a trace follows
// one whose first vertex's flags it shares no bit with. Traces carrying the
// 0x02 bit never start a chain, and those cut off where a chain closes on
// itself are freed.
ErrorKind TraceGraphChainByFlags(double tolerance, TraceListNode_t** list);

// Chains as lists of graph entries in walking order.
using TraceGraphChains = std::vector<std::vector<TraceGraphEdge_t*>>;

// Joins each chain's traces onto its first trace and replaces the list's
// nodes with one node per chain; traces of the list that are in no chain are
// freed. Where a join is refused (traces of different vertex records or
// memory), the code is returned and every trace of the list is freed: the
// list comes back empty.
ErrorKind TraceGraphChainsToList(const TraceGraphChains& chains, TraceListNode_t** list);

// The turn from the end of e's trace to the start of c's, in degrees in
// (-180, 180], positive to the left.
double TraceGraphTurnAngle(const TraceGraphEdge_t* e, const TraceGraphEdge_t* c);
