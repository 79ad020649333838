// Clean-up of raw level contours before they bound regions: self-crossings
// split and rechained, thin regions dropped, the stock regions less the part
// regions, gaps between open pieces closed, pieces under material dropped,
// and every vertex marked as running along a wall (kind 1) or along open air
// (kind 2). All work on trace lists in place.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "trace/trace.h"

// Vertex kinds written by TahScanMarkWallVertices.
enum : int32_t {
  TAH_SCAN_VERTEX_WALL = 1,  // the part rises next to the contour
  TAH_SCAN_VERTEX_FREE = 2,  // it does not
};

// *crosses 1 when two segments of the trace that are not neighbours (the
// first and last of a closed trace are) meet in XY; found through the
// segment index, the same pairs as a loop over all of them.
ErrorKind TahScanTraceSelfCrosses(const Trace_t* trace, int32_t* crosses);
// Traces that cross themselves replaced by their pieces (*crossedOut 1 when
// any did), everything rechained (1e-6, left-most turns) and, when two or
// more traces result, short open and small closed ones dropped.
// ERR_BAD_ARG for a null handle.
ErrorKind TahScanSplitSelfCrossings(double minLength, double minArea, TraceListNode_t** list, int32_t* crossedOut);
// Regions (an outer boundary with its holes) of net area at most minNetArea
// dropped, the others kept outer first, then its holes. On a failure the
// list is as it was.
ErrorKind TahScanDropThinRegions(double minNetArea, TraceListNode_t** list);
// Both lists cut where they cross; the stock pieces outside the part
// regions and the part pieces inside the stock regions remain (the caller
// chains them into the regions of stock less part).
ErrorKind TahScanStockMinusPart(TraceListNode_t** partList, TraceListNode_t** stockList);
// Each end of an open trace closer than maxGap (XY) to another trace gets
// one more vertex at the nearest point of it. ERR_BAD_ARG for a null handle;
// on a failure the list is as it was.
ErrorKind TahScanExtendOpenEnds(double maxGap, TraceListNode_t** list);
// Traces whose start the tool, moved along the start tangent over 10 mean
// tolerances, finds under material (the first position higher than the
// start by more than 1e-6) are dropped, unless a vertex carries kind bit 1.
ErrorKind TahScanDropCoveredTraces(ProjSetup_t* setup, TraceListNode_t** list);
// Every vertex's kind (arc bit kept): TAH_SCAN_VERTEX_WALL where the tool,
// probed 2 x tol across the directions to its neighbours, stands more than
// 2 x tol above the trace's start height, else TAH_SCAN_VERTEX_FREE; tol is
// the set-up's mean tolerance, positions the context's sink array.
ErrorKind TahScanMarkWallVertices(ProjContext_t* context, Array_t* positions, Trace_t* trace);
// The same with the probe reaching `reach` (at least tol) to each side: a
// contour drawn in from where the tool starts to rise lies that much
// farther from its wall.
ErrorKind TahScanMarkWallVerticesWithin(double reach, ProjContext_t* context, Array_t* positions, Trace_t* trace);
