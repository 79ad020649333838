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
// tolerance negative or not finite.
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
