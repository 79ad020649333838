// Scan conversion of closed 2D outlines (region trees and trace lists) into
// the GBUFF_CELL_MARK bits of a height buffer's flag words, the lowest height
// inside an outline, and the crossings of a trace with a grid's lines.
//
// Outlines are converted once into edges on the y lines of the grid (one
// column per node row iy), each edge covering its columns first .. end-1 and
// stepping its x index incrementally; a column's active edges, sorted by x
// index, pair into spans (even-odd). After the spans every vertex marks its
// nearest node (the vertex pass). Indices are clamped to the grid while still
// floating point, so outlines far outside it or not finite touch nothing out
// of bounds.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "buffers/GBUFF.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// One edge of an outline on the y lines.
struct GbuffScanEdge_t {
  int32_t firstColumn;
  int32_t endColumn;  // the edge covers firstColumn .. endColumn - 1
  int32_t endFlag;
  int32_t startIndex;
  double startX;
  double advance;     // x per column
  double currentX;
  int32_t currentIndex;
};

struct GbuffScan_t {
  int32_t lowestColumn;
  int32_t highestColumn;
  Array_t* edges;        // GbuffScanEdge_t
  ArrayPtr_t* active;    // GbuffScanEdge_t pointers of the current column
  int32_t spanCursor;
};

// ---- Marks and heights ----------------------------------------------------------------

// Clears the mark inside the node's trace minus its children's traces, and at
// the nearest node of every vertex of these traces. Nothing for a null node
// or an empty trace.
ErrorKind GbuffScanRegionTree(const TraceNestNode_t* node, Gbuff_t* gb);
// Sets the mark everywhere, then clears it inside the traces (even-odd over
// all of them) and at their vertices. Nothing for an empty list.
ErrorKind GbuffScanTraceList(const TraceListNode_t* list, Gbuff_t* gb);
// Sets the mark everywhere, then lowers *m to the least height inside the
// node minus its children and at their vertices' nearest nodes.
ErrorKind GbuffMinHeightInRegionTree(const TraceNestNode_t* node, Gbuff_t* gb, double* m);
// The same on the node, then on the first child of its first child, and so
// on down that chain.
ErrorKind GbuffMinHeightInRegionNest(const TraceNestNode_t* node, Gbuff_t* gb, double* m);

// ---- Scan contexts ------------------------------------------------------------------

ErrorKind GbuffScanCreate(GbuffScan_t** out);
void GbuffScanFree(GbuffScan_t** handle);
// Each Add clears the context's edges, adds the edges of its traces and
// stores the column range (lowest > highest when there are none).
ErrorKind GbuffScanAddRegionTree(const TraceNestNode_t* node, const Gbuff_t* gb, GbuffScan_t* scan, int32_t* lowest,
                                 int32_t* highest);
ErrorKind GbuffScanAddTraceList(const TraceListNode_t* list, const Gbuff_t* gb, GbuffScan_t* scan, int32_t* lowest,
                                int32_t* highest);
// Appends the edges of one trace (closed implicitly) to the array and widens
// the column range.
ErrorKind GbuffScanAddTraceEdges(const Trace_t* trace, const Gbuff_t* gb, Array_t* edges, int32_t* lowest,
                                 int32_t* highest);
// Steps every edge to the column and collects the active ones sorted by x
// index; columns must be visited in increasing order from the lowest.
ErrorKind GbuffScanActiveEdges(const Gbuff_t* gb, int32_t column, GbuffScan_t* scan);
// The next span of the column as a pair of x indices: 1, or 0 when none is
// left (the cursor then back at 0).
int32_t GbuffScanNextSpan(GbuffScan_t* scan, int32_t* first, int32_t* last);

// ---- Grid-line resampling ------------------------------------------------------------

// A new trace of the crossings of the trace's line segments (arcs skipped)
// with the grid lines x = originX + i step (0 <= i < countX) and y = originY +
// j step (0 <= j < countY), in order along the trace; null when there is no
// crossing. A closed input has its ends joined when they lie within 2.5
// steps. ERR_BAD_ARG for a null trace or a step that is not positive.
ErrorKind GbuffTraceAtGridLines(const Trace_t* trace, double originX, double originY, double step, int32_t countX,
                                int32_t countY, Trace_t** out);
