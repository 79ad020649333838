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

#include "base/error.h"
#include "buffers/LevelRecord.h"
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
