// Contour passes prepared for output: short entry moves before the passes
// cut with cutter compensation (tag TRACE_TAG_CUTCOM), the entry kind on
// the link before such a pass, the start contour of an entry, and the
// boundary passes of a region or a ring of regions split by edge kind.
//
// Regions are TraceNestNode_t whose traceLists hold the pass groups (each a
// TraceListListNode_t owning its pass list). Above TRACEPocketing and
// TRACEProfile in the folder's order.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The last pass of every group, when tagged TRACE_TAG_CUTCOM, gets a
// straight link pass (PATH_SEG_TRANSITION) right before it: from its start
// half the least distance d to the boundaries out to the left of its start
// tangent, or to the right when the left one comes closer than d to a
// boundary or crosses one; none when both do or without boundaries.
// ERR_EMPTY without a region ring.
ErrorKind TraceUncutEntryMoves(const TraceListNode_t* boundaries, TraceNestNode_t* ring);
// In every group, the pass before the first tagged pass, when it is a link
// (PATH_SEG_TRANSITION), gets ENTRY_CUTCOM_LEFT (mode 0) or
// ENTRY_CUTCOM_RIGHT (mode 1); other modes set nothing. ERR_EMPTY without a
// region ring.
ErrorKind TraceUncutSetEntryKinds(int32_t mode, TraceNestNode_t* ring);
// The trace offset to the left by the distance; of the offsets the one
// nearest to the point (XY, the first of equals), started at its point
// nearest to it, replaces *out (the old one is freed). ERR_EMPTY without
// the out address or with an empty trace.
ErrorKind TraceUncutEntryContour(double distance, const Vec3_t* point, const Trace_t* trace, Trace_t** out);
// Boundary passes split by edge kind, tagged as their trace and reversed
// when reverse is 1: of the node, with a position as cut passes started
// nearest to it and appended one by one to the last group (the position
// following each pass's end), without one as a single new group of code 0;
// of every node of the ring, one new group of cut passes each. Groups
// appended before a failure stay. ERR_BAD_ARG without both region
// arguments or without the group list address.
ErrorKind TraceUncutBoundaryPasses(int32_t reverse, Vec3_t* position, const TraceNestNode_t* node,
                                   const TraceNestNode_t* ring, TraceListListNode_t** groups);
