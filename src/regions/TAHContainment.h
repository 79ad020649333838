// Containment clipping: pass loops, passes and level contours cut against
// region sets (nests of closed traces: outer boundaries, their holes,
// islands inside holes) and single region nodes (an outer trace with its
// direct children as holes).
//
// Every operation works on the caller's trace list in place: traces are cut
// at their crossings with copies of the region's traces (the caller's nest
// is never cut), a piece is kept when the point at half its length lies
// inside the region or on its boundary, and kept pieces are chained end to
// end (1e-6, left-most turn at branches) where an operation joins them with
// region pieces. Pieces and loops handed back are new traces owned by the
// list; pieces made by splitting carry no reference to the traces that cut
// them. Vertex flags mark where a piece came from: 1 on pass or level
// pieces, 2 on region pieces of TahContainmentClipToNode (the arc bit is
// kept). A null region or a null or empty list returns 0 at once (except
// TahContainmentIntersectLevel, which gives an empty level the region).
// On a failure of a kernel service the list may hold a mix of processed and
// unprocessed pieces; work copies and nests are freed in every case.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "position/ProjContext.h"
#include "position/ProjPolyline.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The loops (closed, not crossing one another) become the boundary loops of
// (the regions they enclose AND the region set).
ErrorKind TahContainmentClip(TraceNestNode_t* regions, TraceListNode_t** loops);
// Traces whose midpoint lies outside the set are freed; nothing is cut. The
// first argument is not read.
ErrorKind TahContainmentKeepInside(const void* unused, TraceNestNode_t* regions, TraceListNode_t** list);
// Passes cut by the node's boundary and holes (copies set to height z);
// pieces outside the node freed.
ErrorKind TahContainmentKeepInsideNode(double z, TraceNestNode_t* node, TraceListNode_t** passes);
// Passes oriented by their source points (TahOrientBySource, flag 1), the
// node oriented (outer counter-clockwise, holes clockwise), passes and
// copies of the node's traces cut against each other, pass pieces outside
// the node freed; when pass pieces remain, they are chained with all region
// pieces, chains made of region pieces only are freed and the rest set to
// height z. The tool-position grid of the buffers calls it through
// GBufferRegionClip_t.
ErrorKind TahContainmentClipToNode(double z, TraceNestNode_t* node, TraceListNode_t** passes);
// The level's traces become the boundary loops of (the level's regions AND
// the region): flag non-zero, the node with its holes; flag 0, the whole
// set. A level without traces gets copies of the region's traces at its z.
// The level's region tree, which borrowed the former traces, is released.
ErrorKind TahContainmentIntersectLevel(int32_t flag, TraceNestNode_t* regions, TahLevel_t* level);
// TahContainmentIntersectLevel with flag 0 on every level of the ring that
// has traces; levels without traces stay empty.
ErrorKind TahContainmentIntersectLevels(TraceNestNode_t* regions, TahLevel_t* levels);
// Pass pieces outside the regions the list's closed traces make are freed.
// The caller's region list is left as it was.
ErrorKind TahContainmentClipToRegions(TraceListNode_t** regionList, TraceListNode_t** passes);
// Depth first (node, its children, the next node): each node's boundary is
// replaced by a copy, appended to the list in a new node that owns it. The
// former boundaries stay with their owner.
ErrorKind TahNestCopyTraces(TraceNestNode_t* nest, TraceListNode_t** list);

// ---- Level contours closed along a region, and projected tests ---------------

// Level contours closed along the node's boundary: copies of the node's
// trace and holes at the level z, flagged TRACE_VF_MARK, and the passes are
// cut against each other; pass pieces outside the region set that begins at
// the node are freed, all region pieces appended, everything chained, gaps
// up to 0.001 (XY) closed and what is not closed freed. A loop made only of
// region pieces stays only when the tool stepped off its start to the left
// stands on material at the level (TahContainmentWallAtStart; never without
// context or positions).
ErrorKind TahContainmentCloseAlongNode(double z, TraceNestNode_t* node, ProjContext_t* context, Array_t* positions,
                                       TraceListNode_t** passes);
// *out 1 when the first position of the context's projection from the
// trace's start along its left normal, the mean of the set-up's inside and
// outside tolerance long, is valid with its contact at or above z. 0 without
// context, set-up or positions (the context's sink array, cleared first) and
// when the projection fails.
void TahContainmentWallAtStart(double z, const Trace_t* trace, ProjContext_t* context, Array_t* positions,
                               int32_t* out);
// Passes whose boundary runs (TahSplitRunsByFlags over TRACE_VF_MARK), open
// ones trimmed at both ends by 10 x the larger tolerance plus a positive
// stock, project (PathProjectTrace) above z + 1e-6 are freed; runs too short
// to trim are not tested, passes without runs stay. ERR_BAD_ARG without
// set-up for a list to test; ERR_CANCELLED when the monitor asks.
ErrorKind TahContainmentDropRaisedPasses(CProgressMonitor* monitor, double z, ProjSetup_t* setup,
                                         TraceListNode_t** passes);
// Passes of which no position of their projection is valid are freed.
ErrorKind TahContainmentKeepProjected(CProgressMonitor* monitor, ProjSetup_t* setup, TraceListNode_t** passes);
// Sink of the polyline projector: a copy of the position appended to the
// ring (data). ERR_NO_MEMORY when it cannot be added.
ErrorKind TahContainmentCollectPosition(void* ring, TposResult_t* position);
