// Offset passes and nests: turning passes that follow a profile at growing
// distances, built as a nest (trace/tracenest.h) in which each node's
// boundary is the pass of its level and its children are made from that
// pass's offsets, level by level down to a depth limit; the nest is then
// flattened into cut passes. Also the single offset of a profile by the
// tool's corner radius and an allowance.
//
// The walks keep their own stack, children in ring order and depth first,
// so a deep nest never runs the call stack out.
#pragma once

#include <cstdint>

#include "tools/TTool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"

// Offsets up to this are no offset: a level's child is a copy of its pass.
constexpr double kTurnNestNoOffset = 1e-6;
// The deepest nest a caller may ask for, and the most nodes one walk builds.
constexpr int32_t kTurnNestMaxDepth = 100000;
constexpr int64_t kTurnNestMaxNodes = 1000000;

// The loop of largest area (the first of equals) of the profile, without its
// self-loops and closed on the axes when open (TurnCloseOnAxes), offset by
// TurnOffsetClosed (keepDirection) by d1 = r + allowance1 - tolerance when
// both d1 and d2 = r + allowance2 - tolerance are positive, else by the
// tolerance; r is the tool's corner radius. The results are simplified
// within 1e-6 and cleared of zero-length segments before their areas are
// compared. *out is set to null first and gets a new trace on success.
// ERR_BAD_ARG for a null profile or out or a value that is not finite, or a
// tolerance not above 0; ERR_FAILED when the offset gives nothing; the
// failures of the offset and of TurnCloseOnAxes are passed on.
ErrorKind TurnOffsetForTool(const Trace_t* profile, int32_t keepDirection, double tolerance, const TTool_t* tool,
                            double allowance1, double allowance2, Trace_t** out);

// Builds the node's children from the offsets of its boundary by distance
// (TraceOffsetTrace, to the side the pass's direction gives: outside when it
// runs towards +x, inside towards -x, face towards -y; a closed pass offsets
// to side 0), and theirs in turn, while depth + 1 < maxDepth. Distances up
// to kTurnNestNoOffset give copies. When regions is given, an offset that
// crosses the finishing pass of any of its nodes (the boundaries of each
// node's innerNest) ends the walk with ERR_FAILED. Nodes built before a
// failure stay in the nest. ERR_BAD_ARG for a null node, a distance or
// tolerance that is not a number, a tolerance not above 0, or maxDepth above
// kTurnNestMaxDepth; ERR_NO_MEMORY when the nest would pass kTurnNestMaxNodes
// nodes.
ErrorKind TurnOffsetNest(int32_t side, double tolerance, double distance, int32_t depth, int32_t maxDepth,
                         const TraceNestNode_t* regions, TraceNestNode_t* node);

// Moves the boundary of every node of the nest below and including the node
// into the last group of *groups as a cut pass (segmentCode PATH_SEG_CUT),
// children before their parent, in ring order; each node's boundary pointer
// is cleared. A group is created when there is none. A null node does
// nothing; ERR_BAD_ARG for a null groups handle.
ErrorKind TurnNestToPassList(TraceNestNode_t* node, TraceListListNode_t** groups);
