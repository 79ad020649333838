// Region trees of cut levels: the level's traces wrapped or nested as
// region-tree nodes, copies of the level's traces in nodes of their own, the
// pass groups of a ring of region nodes regrouped into gap-free chains, the
// outer/island vertex kinds of a tree, and the inside test of two traces.
//
// Ownership: the nodes of TahNestWrapLevel, TahNestLevel and TahNestLevels
// borrow the traces (the level's trace list keeps owning them), so the tree is
// released with TraceNestFree; the nodes of TahNestCopyLevelTraces own their
// copies (TahFreeLevelContents frees them); the groups of TahNestChainPasses
// own the trace nodes moved into them. Walks over a tree use an explicit
// stack or the sibling ring, never recursion as deep as the nesting.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// A pass starting closer than this (x, y and z) to the end of the chain
// before it continues that chain.
constexpr double kTahNestChainGap = 0.001;

// One region-tree node per trace of the level's list, in order, appended to
// the level's region tree without nesting (a flat list). ERR_EMPTY for a
// null level; nodes made before a failure stay.
ErrorKind TahNestWrapLevel(TahLevel_t* level);
// The level's traces wrapped and nested (TraceNestBuild): top-level nodes are
// outer boundaries, their children islands, the children of an island the
// outer boundaries inside it. ERR_OK and nothing done for an empty list.
ErrorKind TahNestLevel(TahLevel_t* level);
// TahNestLevel for every level of the ring in ring order; the first failure
// ends the walk. ERR_EMPTY for a null ring.
ErrorKind TahNestLevels(TahLevel_t* ring);
// A node owning a copy of each trace of the level's list, in order, appended
// to the level's regionCopies. On a failure the node under construction and
// its copy are freed; nodes appended before stay.
ErrorKind TahNestCopyLevelTraces(TahLevel_t* level);

// Regroups the pass groups (traceLists) of every node of the sibling ring, in
// ring order, so that each group is a chain of passes each starting within
// kTahNestChainGap of the end of the one before. The chain carries over from
// node to node: a node's first pass may join the last chain of the node
// before it (and then belongs to that node's groups). ERR_OK for a null
// ring. ERR_NO_MEMORY when a group record cannot be made: the node being
// regrouped then holds its new groups followed by what was not yet taken, in
// order, so no pass is lost.
ErrorKind TahNestChainPasses(TraceNestNode_t* ring);

// Every vertex of each node's boundary gets kind 2 (outer boundary), every
// vertex of its children's boundaries kind 1 (island), and so on down: 2, 1,
// 2, 1. The arc bit is kept, every other flag replaced. ERR_OK for null.
ErrorKind TahNestMarkVertexKinds(TraceNestNode_t* ring);

// *inside 1 when the trace lies inside the closed container in XY, 0 when
// outside (also when the XY boxes do not even touch), -1 when every vertex
// lies on the container's boundary or the trace has none. The first vertex
// not on the boundary decides. ERR_EMPTY for a null argument.
ErrorKind TahNestTraceInside(const Trace_t* trace, const Trace_t* container, int32_t* inside);
