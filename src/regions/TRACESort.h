// Ordering the traces of an operation for machining: rows along a direction
// (one way or alternating) or nearest-next from a corner of the work, on a
// trace list or on regions (an outer boundary with its holes, kept
// together). The traces themselves are never changed.
//
// The start point of a trace is its first vertex, its end point its last.
// Trace lists are reordered by relinking their own nodes, so node contents
// (pass codes, stamps) travel with their traces; with a nesting mode
// TraceSort moves the traces into new zero-filled nodes.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Order kinds (field 0 of the option word).
enum : int32_t {
  TRACE_SORT_NONE = 0,
  TRACE_SORT_ROWS = 1,
  TRACE_SORT_NEAREST = 2,
};

// The trace-ordering options of an operation; all zero: no reordering.
struct TraceSortOptions {
  double angle;  // row direction, degrees counter-clockwise from +X
  int32_t rowStart;  // 0 rows counted from the right of the direction, 1 from the left
  int32_t oneWay;  // 0 every second row reversed
  int32_t packedOptions;  // 4-bit fields: 0 the order kind, 1 the nesting mode
  int32_t corner;  // start corner of the nearest-next order: 0..3, other the origin
};

// One start point of the row order.
struct TraceSortPoint {
  Vec3_t point;  // start point
  Vec3_t foot;  // its projection on the direction line through the origin
  double across;  // distance from that line (DBL_MAX until computed)
  double along;  // position along the line (DBL_MAX until computed)
  void* node;  // the list node or region node
};

// Reorders the list by the options: order kind 1 rows, 2 nearest-next;
// nesting mode 0 the list itself, 1 regions with each region's holes before
// its outer trace, other non-zero values regions outer trace first. 0 and
// nothing done for a null or empty list or one whose first node has no
// trace.
ErrorKind TraceSort(const TraceSortOptions* options, TraceListNode_t** list);
// Row order of a trace list / of a ring of region nodes.
ErrorKind TraceSortChain(const TraceSortOptions* options, TraceListNode_t** list);
ErrorKind TraceSortRegionsChain(const TraceSortOptions* options, TraceNestNode_t** ring);
// Nearest-next order from the corner of the box of the start points: first
// the trace starting nearest the corner (XY), then each time the trace
// starting nearest (3D) the end of the one before, the first of equals (within
// 1e-14) in list order. ERR_BAD_ARG for a null address.
ErrorKind TraceSortFromCorner(int32_t corner, TraceListNode_t** list);
ErrorKind TraceSortRegionsFromCorner(int32_t corner, TraceNestNode_t** ring);
// Sorts the records into rows: across the direction from the side rowStart
// names, rows of records whose across lies within 5 x tolerance slot 7 of
// the row's first, each row by along; with oneWay 0 every second row
// reversed.
ErrorKind TraceSortPointsByRows(const TraceSortOptions* options, Array_t* points);
// Records whose across differ by more than 5 x tolerance slot 7 compare by
// across, else by along beyond the same band, else equal: 1, -1 or 0.
int TraceSortPointCompare(const void* a, const void* b);
// One record per node in list order (start point, across and along
// DBL_MAX); nothing and 0 for a null list.
ErrorKind TraceSortPointsFromList(TraceListNode_t* list, Array_t** out);
ErrorKind TraceSortPointsFromRegions(TraceNestNode_t* ring, Array_t** out);
// The node whose start point lies nearest (XY) the corner point, and that
// point; ERR_FAILED for a null list.
ErrorKind TraceSortNearestCorner(int32_t corner, TraceListNode_t* list, TraceListNode_t** node, Vec3_t* point);
ErrorKind TraceSortRegionNearestCorner(int32_t corner, TraceNestNode_t* ring, TraceNestNode_t** node,
                                       Vec3_t* point);
