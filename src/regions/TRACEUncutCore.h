// Uncut cores of a tool with a non-cutting centre (an insert cutter whose
// inserts are insertWidth wide): such a tool cuts only the ring between
// the core radius rho = r - insertWidth and its cutting radius r, so a move
// between two tool positions closer than 2 rho leaves the lens common to
// both core disks. The cores a tree of tool paths leaves are the lenses of
// a path's moves, merged, less what the moves of the path itself and of
// the paths enclosing it sweep with their full radius.
//
// Tool paths are the traces of a ring of TraceNestNode_t (vertex = tool
// position, distances in XY, a lens at the z of its move's first
// position); children are the paths nested inside. Every result list owns
// its traces.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The cores of the first leaf path (depth first) whose cores survive its
// enclosing paths; *out is emptied first. Nothing for a missing tool or one
// without inserts. ERR_BAD_ARG for an insert width that is negative, above
// the cutting radius or not a number.
ErrorKind TraceUncutCoreRegions(TraceNestNode_t* tree, const MTool_t* tool, TraceListNode_t** out);
// The lenses of the path's moves (positions at most 2 rho apart) merged
// and reduced by the path's own moves, appended to *out.
ErrorKind TraceUncutCoreLenses(const Trace_t* path, double r, double rho, TraceListNode_t** out);
// Every region of *regions reduced by each move of the path in turn: cut
// where it crosses the move's shapes, else kept when its half-length point
// lies outside the move's outline or inside its lens.
ErrorKind TraceUncutSubtractMoves(double r, double rho, const Trace_t* path, TraceListNode_t** regions);
// The move's outline (counter-clockwise, its positions' disks of radius r
// and what lies between) and, when the positions are at most 2c - 1e-6
// apart, its lens of radius c after it. Nothing for positions less than
// 1e-6 apart.
ErrorKind TraceUncutMoveShapes(const Vec3_t* p, const Vec3_t* q, double r, double c, TraceListNode_t** out);
// The clockwise lens common to the disks of radius c about both positions,
// appended to *out; nothing when they are more than 2c apart.
ErrorKind TraceUncutLens(const Vec3_t* p, const Vec3_t* q, double c, TraceListNode_t** out);
// The pieces of the region's trace that the move leaves (inside the region
// and outside the outline or inside the lens), appended to *out.
ErrorKind TraceUncutCutRegion(const TraceListNode_t* region, const TraceListNode_t* shapes, TraceListNode_t** out);
// Loops merged into their outer boundaries: holes and what lies in them go.
ErrorKind TraceUncutMergeRegions(TraceListNode_t** list);
// The childless nodes, depth first in ring order, added to the array.
ErrorKind TraceUncutCollectLeaves(TraceNestNode_t* ring, ArrayPtr_t* leaves);
// The first node (depth first) whose child ring begins with the node; *out
// is left alone when already set.
void TraceUncutFindParent(TraceNestNode_t* ring, const TraceNestNode_t* node, TraceNestNode_t** out);
// *inside 1 when the point is inside the list's first trace and, for a list
// of two, not inside the second.
ErrorKind TraceUncutPointInLens(const Vec3_t* point, const TraceListNode_t* list, int32_t* inside);
