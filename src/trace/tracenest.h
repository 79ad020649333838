// Trace nests: the containment tree of a set of 2D traces, the kernel's
// region representation.
//
// Each node holds one trace (its boundary); the nodes whose traces lie
// directly inside it are its children. A top-level node with its children is
// one region (outer boundary and holes); the children of a hole are the
// outer boundaries of islands, and so on. A nest is handled through the
// pointer to the first node of its top-level ring; operations that
// restructure it take the address of that pointer. A node not yet in a nest is
// a ring of one.
//
// A nest borrows the traces of the list it was built from until the caller
// frees that list's nodes without their traces; from then on the nest owns
// them. TraceNestFree never frees boundaries, TraceNestFreeWithTraces and
// TraceNestFreeAll do. The operations that move or destroy boundaries (the
// taking and flattening operations) need an owning nest.
//
// Containment and nearness work in x and y only; only the closedness test of
// the plain insertion compares all three coordinates.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/bslist.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"

// Later modules append fields of their own: nothing here depends on the
// record's size beyond what it allocates itself.
struct TraceNestNode_t : BsListNode_t {
  TraceNestNode_t* children;  // first node of the child ring, null when none
  Trace_t* boundary;  // borrowed or owned, see above
  TraceListNode_t* traceList;  // attached by callers; owned by the node
  TraceListListNode_t* traceLists;  // attached by callers; owned by the node
  TraceNestNode_t* innerNest;  // attached by callers; owned with its traces
  int32_t depth;  // written only by TraceNestSetDepth
  int32_t visitMarks;  // walkers' bits, cleared by whoever sets them (zero at creation)
};

inline TraceNestNode_t* TraceNestNext(const TraceNestNode_t* n) { return static_cast<TraceNestNode_t*>(n->next); }

// ---- Building ----------------------------------------------------------------

// One new node per list node, whose boundary is that node's trace (shared),
// appended to *ring.
ErrorKind TraceNestFromList(TraceListNode_t* list, TraceNestNode_t** ring);
ErrorKind TraceNestBuild(TraceNestNode_t** ring);
ErrorKind TraceNestInsert(TraceNestNode_t** node, TraceNestNode_t** ring);
// Closed traces nested, open ones placed among them by their boxes.
ErrorKind TraceNestBuildMixed(TraceNestNode_t** ring);
// mode 1: top-level nodes move under the new node by containment; mode 0: by
// their boxes.
ErrorKind TraceNestInsertMode(int32_t mode, TraceNestNode_t** node, TraceNestNode_t** ring);
// The same for traces that share boundary points.
ErrorKind TraceNestBuildTouching(TraceNestNode_t** ring);
ErrorKind TraceNestBuildMixedTouching(TraceNestNode_t** ring);
ErrorKind TraceNestInsertTouching(TraceNestNode_t** node, TraceNestNode_t** ring);
ErrorKind TraceNestInsertModeTouching(int32_t mode, TraceNestNode_t** node, TraceNestNode_t** ring);

// ---- Tests (*state a TraceNestPointState) ---------------------------------------

// The state of trace a relative to trace b, decided by a's first vertex that
// is not on b's boundary.
ErrorKind TraceNestTraceInTrace(const Trace_t* a, const Trace_t* b, int32_t* state);
// The same with b's box given (TraceBox of b, b unchanged since): for many
// traces tested against one.
ErrorKind TraceNestTraceInTraceBoxed(const Trace_t* a, const Trace_t* b, const Box_t* bBox, int32_t* state);
ErrorKind TraceNestNodeInNode(const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* state);
// Against the region of the node with the given holes.
ErrorKind TraceNestPointInNode(const Vec3_t* point, const TraceNestNode_t* node, const TraceNestNode_t* children,
                               int32_t* state);
// Against the whole nest; the caller sets *state to TRACE_NEST_OUTSIDE first.
ErrorKind TraceNestClassifyPoint(const Vec3_t* point, const TraceNestNode_t* ring, int32_t* state);
// The nearest point of the region's traces; the node wins ties with a child.
void TraceNestNodeNearestPoint(const Vec3_t* point, TraceNestNode_t* node, TraceNestNode_t* children,
                               TraceNestNode_t** winner, Vec3_t* nearest, double* distance, TraceVertex_t** vertex0,
                               TraceVertex_t** vertex1, RingNode_t** startNode, RingNode_t** nextNode, double* param);
// 1 when some segment of the trace lies closer than the distance in XY.
int TraceIsNearPointXY(const Vec3_t* point, double distance, const Trace_t* trace);
// Over the top-level boundaries and their direct children.
int TraceNestIsNearPointXY(const Vec3_t* point, double distance, const TraceNestNode_t* ring);

// ---- Orientation, boxes, walks ---------------------------------------------------

// Counter-clockwise boundary, clockwise direct children.
ErrorKind TraceNestNodeOrient(TraceNestNode_t* node);
// Even depths counter-clockwise, odd depths clockwise.
ErrorKind TraceNestOrient(TraceNestNode_t* ring);
void TraceNestReverse(TraceNestNode_t* ring);
ErrorKind TraceNestNodeBox(const TraceNestNode_t* node, Box_t* box);
ErrorKind TraceNestSubtreeBox(const TraceNestNode_t* ring, Box_t* box);
ErrorKind TraceNestBox(const TraceNestNode_t* ring, Box_t* box);
using TraceNestVisitor = int (*)(void* context, TraceNestNode_t* node);
// Node before its children; the first non-zero answer ends the walk.
int TraceNestVisit(TraceNestNode_t* ring, void* context, TraceNestVisitor visit);
// Called with *counter 0, top-level nodes get depth 1.
void TraceNestSetDepth(TraceNestNode_t* ring, int32_t* counter);
// Children oriented as their parent are dissolved into it (their traces stay
// with their owner).
ErrorKind TraceNestMergeSameOrientation(TraceNestNode_t* ring);

// ---- Taking traces out (new nodes appended to *list) ------------------------------

// The node's boundary, then its direct children's.
ErrorKind TraceNestMoveRegionTraces(TraceNestNode_t* node, TraceListNode_t** list);
ErrorKind TraceNestShareRegionTraces(TraceNestNode_t* node, TraceListNode_t** list);
ErrorKind TraceNestCopyRegionTraces(TraceNestNode_t* node, TraceListNode_t** list);
// Region by region: outer boundary, holes, then the regions in each hole.
ErrorKind TraceNestTakeRegionTraces(TraceNestNode_t* ring, TraceListNode_t** list);
ErrorKind TraceNestListRegionTraces(TraceNestNode_t* ring, TraceListNode_t** list);
// Copies, node before its subtree.
ErrorKind TraceNestCopyToList(TraceNestNode_t* ring, TraceListNode_t** list);
// Moved, subtree before its node.
ErrorKind TraceNestTakeTracesChildrenFirst(TraceNestNode_t* ring, TraceListNode_t** list);
// The nest is consumed: boundaries of the wanted orientation survive, level
// by level.
ErrorKind TraceNestFlattenByOrientation(int32_t wanted, TraceNestNode_t** nest, TraceListNode_t** list);
ErrorKind TraceNestFlattenByOrientationInner(int32_t wanted, TraceNestNode_t** nest, TraceListNode_t** list);
// The nest is consumed: each level alternates in orientation with its parent.
ErrorKind TraceNestFlattenAlternating(TraceNestNode_t** nest, TraceListNode_t** list);

// ---- Restructuring ---------------------------------------------------------------

// The nodes themselves, in pre-order, into *out; the nest ends empty.
void TraceNestFlattenNodes(TraceNestNode_t** nest, TraceNestNode_t** out);
// Pre-order in place; the first node stays first.
ErrorKind TraceNestFlattenInPlace(TraceNestNode_t* first);
// Every top-level node keeps only its holes; islands become top-level
// regions after all others of the level before.
ErrorKind TraceNestSplitLevels(TraceNestNode_t** nest);
// The same regions, each followed directly by the regions in its holes.
ErrorKind TraceNestSplitLevelsDepthFirst(TraceNestNode_t** nest);
ErrorKind TraceNestSplitLevelsInto(TraceNestNode_t** ring, TraceNestNode_t** out);

// ---- Freeing ---------------------------------------------------------------------

// Frees nodes and attachments, never boundaries.
ErrorKind TraceNestFree(TraceNestNode_t** nest);
// Frees nodes and boundaries, not the attachments.
ErrorKind TraceNestFreeWithTraces(TraceNestNode_t** nest);
// Frees nodes, boundaries and attachments.
ErrorKind TraceNestFreeAll(TraceNestNode_t** nest);
