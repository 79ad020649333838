// Facing passes of one region at one level, linked into groups and appended
// to the region's group list (traceLists). A boundary copied whole, or one
// wholly open without islands, is pocketed (TRACEPocketing.h); otherwise the
// passes grow from the boundary's runs of one edge kind and from the islands
// by successive offsets at the stepover, loops crossing the boundary are
// clipped to the region and chained with boundary pieces into passes, and
// loops staying inside become closed passes linked from them.
//
// The region's boundary and islands are not changed; everything made here
// ends in the group list or is freed.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The facing passes of the region (islands: normally its children).
// ERR_BAD_ARG for a null region, a stepover not above 1e-6 or not finite, a
// tolerance negative or not finite, an outline (boundary or island) with a
// vertex not finite or crossing or touching itself.
ErrorKind TraceFacingRegion(void* ignored, int32_t entryOnPass, int32_t outsideIn, int32_t leftover,
                            double toolRadius, int32_t orientKind, double stepover, double tolerance,
                            const double* maxDeviation, const double* cornerRadius, TraceNestNode_t* region,
                            TraceNestNode_t* islands);
// Ramped entries in front of the region's groups (see
// TahOffsetRampEntriesAtStarts); the tree variant for every region of the
// list and the regions inside their islands.
ErrorKind TraceFacingRampEntries(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                 int32_t entryType, double legLength, double angle, double rampHeight,
                                 double helixRadius, TraceNestNode_t* region);
ErrorKind TraceFacingRampEntriesTree(double tolerance, int32_t helixDirection, double top, double rampOffset,
                                     int32_t entryType, double legLength, double angle, double rampHeight,
                                     double helixRadius, TraceNestNode_t* regions);

// ---- Steps of the growing path -------------------------------------------------------

// Grows the loops of the ring level by level: each level's offsets, cut
// where they cross and kept where they keep the stepover from the level's
// loops, chained, filtered, kept when crossing or inside the region
// boundary, hung under the first node of the level.
ErrorKind TraceFacingOffsetLoops(TraceNestNode_t* region, Array_t* crossings, double stepover, double tolerance,
                                 const double* maxDeviation, const double* cornerRadius, TraceNestNode_t* ring);
// The nest (consumed) split into chains (each a list of passes crossing the
// region boundary, walking down first children) and inner loops.
ErrorKind TraceFacingSplitChains(TraceNestNode_t* region, TraceNestNode_t** nest,
                                 std::vector<TraceListNode_t*>* chains, TraceNestNode_t** inner);
// The parts of a chain's passes (consumed) inside the region, one list per
// pass, and the region boundary cut where passes meet it.
ErrorKind TraceFacingClipChain(TraceNestNode_t* region, Array_t* crossings, TraceListNode_t** passes,
                               ArrayPtr_t** pieces, ArrayPtr_t** connectors);
// One crossing record (kind 1) of a point on trace A and trace B; a
// parameter within 1e-14 of 1 moves to 0 on the next segment. ERR_EMPTY for
// a missing trace or node.
ErrorKind TraceFacingAddCrossing(const Vec3_t* point, Trace_t* traceA, RingNode_t* nodeA, double paramA,
                                 Trace_t* traceB, RingNode_t* nodeB, double paramB, Array_t* crossings);
// *inside 0 for a trace shorter than 1e-6, else 1 when its half-length point
// lies inside or on the region (with its islands).
ErrorKind TraceFacingInside(const Trace_t* trace, const TraceNestNode_t* region, int32_t* inside);
// Orients, starts and links the inner loops into their own group lists and
// links them from the chained groups.
ErrorKind TraceFacingLinkInner(int32_t entryOnPass, int32_t orientKind, double stepover,
                               TraceListListNode_t* groups, TraceNestNode_t* inner);
ErrorKind TraceFacingLinkLoops(int32_t entryOnPass, double stepover, TraceListListNode_t* groups,
                               TraceNestNode_t* inner);
// Below each top node, the children of the first node with more than one
// child become top nodes right after it.
ErrorKind TraceFacingLiftForks(TraceNestNode_t* nest);

// ---- Kept for callers outside the drivers ---------------------------------------

// The start and end of the open trace tied to their XY-nearest points on the
// other trace by crossing records.
ErrorKind TraceFacingRecordEnds(Trace_t* open, Trace_t* other, Array_t* crossings);
// TracePocketingLinkPass (3D 0, link state 1) of every top node of the nest
// into the node's own group list.
ErrorKind TraceFacingLinkRoots(int32_t entryOnPass, double stepover, TraceNestNode_t* nest);
// TracePocketingSetStarts (3D 1, first child 1) for every top node.
ErrorKind TraceFacingSetStarts(TraceNestNode_t* nest);
// The node (a ring of one) put into the first nest node whose trace holds
// it, and so on down; where none holds it, it joins the ring and the ring's
// nodes it holds become its children. Nest nodes whose trace coincides with
// the node's (on its boundary) are dropped from the nest and freed with
// their traces. ERR_EMPTY without a nest address or node.
ErrorKind TraceFacingNestInsert(TraceNestNode_t* node, TraceNestNode_t** nest);
// The nodes of the ring taken one by one (their children detached and
// inserted after them) and inserted with TraceFacingNestInsert; *nodes ends
// empty.
ErrorKind TraceFacingNestBuild(TraceNestNode_t** nodes, TraceNestNode_t** nest);
// Each node of the ring becomes a child of the nest's last top node when
// that node's trace holds it, else a top node; *nodes ends empty.
ErrorKind TraceFacingNestUnderPrevious(TraceNestNode_t** nodes, TraceNestNode_t** nest);
// For each top node (those added on the way included): a copy of its trace
// starts a group of PATH_SEG_CUT in the node's group list; then, from the
// node down, the child whose start (moved to its point nearest the current
// end, XY) lies nearest follows after a straight PATH_SEG_TRANSITION link,
// and the other children become top nodes of their own; such a node's group
// starts with a link from the end it left when its start lies within
// sqrt(2) x stepover + 1e-6 of it.
ErrorKind TraceFacingLinkNearestChildren(double stepover, TraceNestNode_t* nest);
// Keeps the traces that come within 1e-6 (XY) of the region's boundary or
// islands or whose half-length point lies in the region; frees the others.
ErrorKind TraceFacingKeepInRegion(const TraceNestNode_t* region, TraceListNode_t** list);
