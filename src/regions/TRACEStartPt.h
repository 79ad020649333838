// Start points of closed traces: where machining of a region begins. The
// first start point (the first vertex of a start-point trace) lying in a
// region, a path from it towards the first pass that stays inside the
// region (following a boundary where the straight line leaves it), and a
// clear approach point to a region from outside.
//
// A region is a TraceNestNode_t: its boundary the outer trace, its children
// the holes. Paths are new traces owned by the caller, at the region's
// height (the z of the outer trace's first vertex). Copies, pieces and
// crossing arrays made here are freed before return.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The nodes of the region list marked REGION_START moved to *starts (set to
// null first); both keep their order. The last list result; ERR_BAD_ARG
// without a destination.
ErrorKind TraceStartPtSplitFlagged(TraceListNode_t** regions, TraceListNode_t** starts);
// REGION_START set on every node of the list.
void TraceStartPtMarkAll(TraceListNode_t* list);

// 1 and the point when the first vertex of a trace of the list (in order)
// lies in the region or on one of its boundaries; 0 otherwise (also for a
// null region or list).
int TraceStartPtFirstInside(const TraceListNode_t* starts, const TraceNestNode_t* region, Vec3_t* point);
// The straight line A-B when it meets none of the region's traces, or only
// at its start; otherwise its pieces inside the region, in order along the
// line, joined by the pieces of the boundary that begin where a piece
// ends: where the line leaves the region the path follows that boundary in
// its own direction (the other way round with reverse 1). *out null when
// no piece lies inside. ERR_BAD_ARG without region, points or out address.
ErrorKind TraceStartPtPathInside(int32_t reverse, const Vec3_t* a, const Vec3_t* b, const TraceNestNode_t* region,
                                 TraceListNode_t** out);
// The nearest point of the outer trace to P when the segment to it crosses
// no hole; otherwise, of 35 points at 5 degree steps on the circle about P
// whose radius is the diagonal of the outer trace's box, the last whose
// segment from P crosses no hole. *found 0 when none is clear. Always 0.
ErrorKind TraceStartPtClearApproach(const Vec3_t* p, const TraceNestNode_t* region, Vec3_t* approach,
                                    int32_t* found);
// 1 when the segment P-Q meets the outer trace of any node of the ring.
int TraceStartPtLineCrosses(const Vec3_t* p, const Vec3_t* q, const TraceNestNode_t* ring);
