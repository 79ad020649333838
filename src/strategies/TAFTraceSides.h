// Side traces of contact chains: remachining along a valley runs the tool
// along each side separately, once touching only the contact line of one
// side, once only the other's. A chain becomes two side traces (one forward
// on one side, one backward on the other), their spike tips are removed,
// and side traces whose ends meet are joined or closed. A clean-up of chain
// ends that jump is kept beside them.
//
// A side trace holds whole vertices in the contact-chain layout
// (ContactPoint_t of strategies/TAFScan.h) with only these set, the rest
// zero: the tool point is the tip of the tool touching this side's contact
// (TposContTipFromContact) raised by the tool's allowance; contactA and
// normalA are this side's contact and normal; flags are kTafTraceKeepFlags
// in the first and last vertex as built, else the source vertex's flags
// (the joining operations overwrite the flags where they join or close);
// normalB.x is -1 in inner vertices and, in the first and last, the serial
// number of the source chain within the call (1 for the first chain),
// which is only compared for equality. Failures are traced once with the
// module name "TAFTraceSides".
#pragma once

#include <cstdint>

#include "base/error.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// Segments shorter than this take no part in the side choice.
constexpr double kTafSidesMinSegment = 1e-6;
// A segment counts as negative when (nA x nB) . d lies below this.
constexpr double kTafSidesNegative = 1e-14;
// Ends within this (XY for a trace closed in XY, 3D for open) are one place.
constexpr double kTafSidesSame = 1e-14;
// The spike tips of side traces: arms agreeing better than this.
constexpr double kTafSidesSpikeLimit = 0.99;
// Trimming: a first (last) vertex whose contact lies more than this many
// step lengths from its neighbour's jumps.
constexpr double kTafSidesJumpShare = 5.0;
// normalB.x of an inner vertex of a side trace.
constexpr double kTafSidesInner = -1.0;

// The two side traces of one chain in a new list (*sides null at entry):
// the first walks the chain forward on side B when its positive segments
// ((nA x nB) . d at least kTafSidesNegative, over segments at least
// kTafSidesMinSegment long) are not more than its negative ones, else on
// side A; the second walks backward on the other side. Source serial 1. A
// null chain or one without vertices gives ERR_OK and no list; -2 for a
// null tool or out, a chain of shorter records. On a failure nothing is
// handed out.
ErrorKind TafTraceChainSideTraces(const MTool_t* tool, Trace_t* chain, TraceListNode_t** sides);
// The side traces of every chain in order (serial k for the k-th chain),
// each with its spike tips removed (TafTraceSpikeVertex at
// kTafSidesSpikeLimit, vertices with kTafTraceKeepFlags kept). A null list
// gives ERR_OK and none. On a failure nothing is handed out.
ErrorKind TafTraceChainListSideTraces(const MTool_t* tool, TraceListNode_t* chains, TraceListNode_t** sides);
// Joins side traces end to start: for each trace T not closed in XY, the
// open trace U (T included) whose first-vertex tip lies nearest (3D) to the
// tip of T's last vertex (tips of contact A and normal A, no allowance; the
// first found on ties) is taken when nearer than the distance: T's last and
// U's first vertex get flagValue, and T is closed when U is T, else U's
// vertices are appended to T and U's node freed. The scan restarts after
// every join and ends when a whole scan changes nothing. *changed is 0 on
// entry, 1 when anything changed. -2 for a null or empty list, a null tool
// or changed; the joins made stay on a failure.
ErrorKind TafTraceJoinNearEnds(double distance, const MTool_t* tool, int32_t flagValue, int32_t* changed,
                               TraceListNode_t** sides);
// Closes each side trace not closed in XY whose last and first vertex tips
// lie nearer (3D) than the distance: both vertices get flagValue, a copy of
// the first is appended. *changed is set to 1 when anything closed, never
// cleared. -2 as for the joining.
ErrorKind TafTraceCloseNearEnds(double distance, const MTool_t* tool, int32_t flagValue, int32_t* changed,
                                TraceListNode_t** sides);
// For every chain: the first vertex is removed when it lies nearer than the
// distance to the second (tool points, 3D) and its contact A or B lies more
// than kTafSidesJumpShare times that from the second's; then the same for
// the last vertex against the one before it. Chains of fewer than two
// vertices or of shorter records are passed over.
ErrorKind TafTraceTrimEndJumps(double distance, TraceListNode_t* chains);
