// Turning pass lists: passes moved towards the part, consecutive passes
// joined where the straight link between them stays clear of the part, the
// passes of a region's nest gathered into its own list of pass groups, and
// the side from which a linking pass is entered.
//
// A region node's pass groups are its traceLists (trace/tracenest.h); each
// pass is a TraceListNode_t whose trace's ring tag is its producer's tag and
// whose entryKind these functions set (kTurnEntryLeft, kTurnEntryRight).
#pragma once

#include <cstdint>

#include "cls/MopRecord.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"

// Entry kinds of a pass before a deciding pass, and the tag of the pass
// whose position decides it.
constexpr int32_t kTurnEntryLeft = 203;
constexpr int32_t kTurnEntryRight = 204;
constexpr int32_t kTurnDecidingTag = 202;

// Every trace of the list moved by distance towards the part: -y outside,
// +y inside, -x on the face; other sides leave them. A null list is left
// alone. ERR_BAD_ARG for a null block or a distance that is not finite.
ErrorKind TurnShiftPasses(const MopTurnParams_t* params, double distance, TraceListNode_t* list);

// Joins passes whose straight link stays clear of the part region
// (TurnLinkIsClear, at most maxLink long) and whose traces carry the same
// tag: within each group each pass onto the last kept one, then, group by
// group, the last pass of a group onto the last kept pass of the group
// before it. A joined pass's vertices are appended to the kept trace and
// its node freed; a group left empty is freed. ERR_EMPTY for a null handle;
// a failed append stops with its code, the groups done so far changed, every
// node still in exactly one list.
ErrorKind TurnMergePasses(const Trace_t* part, double maxLink, TraceListListNode_t** groups);

// The passes of every node of the region node's nest (its innerNest ring, in
// order) as pass groups (TurnNestToPassList) appended, in order, to the
// region node's own pass groups; the nest nodes' lists are left empty. A
// null node does nothing.
ErrorKind TurnCollectNestPasses(TraceNestNode_t* node);

// For each pass group of the region node, the first pass tagged
// kTurnDecidingTag that follows another pass R decides R's entry kind by the
// side of the part it runs along: with T its unit tangent and V the unit
// direction to the part's nearest point, both at half its length,
// T.x V.y - T.y V.x above 1e-6 gives kTurnEntryRight, below -1e-6
// kTurnEntryLeft; otherwise R stays. Passes without a trace are passed over.
// A null node or part does nothing.
ErrorKind TurnPassEntrySide(const Trace_t* part, TraceNestNode_t* node);
