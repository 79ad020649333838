// Contour tracing through a scan-line buffer: records on the sides of a
// cell lead into it, the walk picks the next record on one of the cell's
// sides, crosses that side into the neighbour and goes on until no record
// is left. Each record taken is removed from its line, so every record ends
// in at most one contour. Contours are heap traces of SbuffPoint_t payloads,
// one TraceListNode_t each, appended to the caller's list when the whole
// tracing succeeds; on failure the caller's list keeps what it had.
//
// Cell sides, counter-clockwise: 1 bottom (row line j, ix = i), 2 right
// (column line i + 1, iy = j), 3 top (row line j + 1, ix = i), 4 left
// (column line i, iy = j). Cells are i in [0, nodesX - 2], j in [0,
// nodesY - 2].
//
// Three tracers differ in the choice at a cell with several candidates:
// SbuffTraceContours turns left (two candidates on two sides: the nearer),
// SbuffTraceContoursPaired follows the contour's end tangent,
// SbuffTraceContoursBlocked stops and records the cell.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Moves the record (a node of line) into *contour, created when null.
typedef ErrorKind (*SbuffTakeRecord)(void* data, Ring_t* line, RingNode_t* record, Ring_t** contour);
// Appends *first to the end of *second (*first is consumed).
typedef ErrorKind (*SbuffJoinContours)(Ring_t** first, Ring_t** second);
// Accepted for the blocked tracer's callers; the walk does not call it.
typedef ErrorKind (*SbuffDistanceFn)(void* data, const Vec3_t* a, const Vec3_t* b, double* distance);

struct SbuffBlockedCell_t {
  int32_t ix, iy;
  double x, y, z;   // the cell's lower-left node, z 0
  int32_t count;    // candidates in the cell + 1
};

enum SbuffSide : int32_t {
  SBUFF_SIDE_BOTTOM = 1,
  SBUFF_SIDE_RIGHT = 2,
  SBUFF_SIDE_TOP = 3,
  SBUFF_SIDE_LEFT = 4,
};

// Start and end of a contour closer than this (in cells, |dix| + |diy|)
// make it a candidate for closing.
constexpr int32_t kSbuffCloseCells = 5;
constexpr int32_t kSbuffCloseCellsPaired = 2;
constexpr int32_t kSbuffCloseCellsBlocked = 3;
// A contour whose ends meet within this is closed.
constexpr double kSbuffCloseGap = 1e-6;

// The default take: a copy into the contour and the node recycled when the
// line lives in a pool; otherwise the node itself moves.
ErrorKind SbuffTraceTakeRecord(void* data, Ring_t* line, RingNode_t* record, Ring_t** contour);

ErrorKind SbuffTraceContours(int32_t closeByDirection, const Sbuff_t* buf, const ArrayPtr_t* colLines,
                             const ArrayPtr_t* rowLines, void* takeData, SbuffTakeRecord take,
                             SbuffJoinContours join, TraceListNode_t** out);
ErrorKind SbuffTraceContoursPaired(int32_t closeByDirection, const Sbuff_t* buf, const ArrayPtr_t* colLines,
                                   const ArrayPtr_t* rowLines, void* takeData, SbuffTakeRecord take,
                                   SbuffJoinContours join, TraceListNode_t** out);
// blocked: an Array_t of SbuffBlockedCell_t the walk appends to.
ErrorKind SbuffTraceContoursBlocked(const Sbuff_t* buf, const ArrayPtr_t* colLines, const ArrayPtr_t* rowLines,
                                    void* distanceData, SbuffDistanceFn distance, void* takeData,
                                    SbuffTakeRecord take, SbuffJoinContours join, Array_t* blocked,
                                    TraceListNode_t** out);

// The candidates of the grid edge between nodes a and b (neighbours along a
// row or a column: a[0], a[1] = i, j): the records of that edge's line
// whose cell index along the line is the edge's, in line order. 1 when
// there are any; *line is the edge's line (null when the array lacks it).
int32_t SbuffEdgeRecords(const ArrayPtr_t* colLines, const ArrayPtr_t* rowLines, const int32_t a[2],
                         const int32_t b[2], Ring_t** line, ArrayPtr_t* list);
// Crosses side of cell (i, j): 1 with the neighbour in *i, *j when it is a
// cell of the grid.
int32_t SbuffTraceNextCell(const Sbuff_t* buf, int32_t* i, int32_t* j, int32_t side);

// 1 when the point halfway along the trace lies inside the nest's material
// or on a boundary.
int32_t SbuffTraceMidInside(const Trace_t* trace, const TraceNestNode_t* nest);
// Cuts the traces of b at their crossings with those of a and keeps the
// pieces whose middle lies inside the nest; with some kept, the crossing
// traces of a are cut the same way. The kept pieces replace b; a is emptied.
ErrorKind SbuffClipContours(const TraceNestNode_t* nest, TraceListNode_t** a, TraceListNode_t** b);
