// Filling a set-up scan-line buffer. The fills own the order of work: the
// tool is positioned once at every grid node (row arrays of positions used
// alternately), the caller's edge test says which cell edges between two
// neighbouring nodes need resolving, those edges are refined (by an
// adaptive projection walk, or by their two end positions in the fills from
// heights), and the caller's edge handler turns the positions of one edge
// into the records of that edge's line. Refinement therefore follows the
// contours, not the grid area.
//
// Handler calls come row by row (j increasing), in a row by increasing
// column; then the column edges line by line, in a line by increasing iy:
// records end up in line order. A failing handler or positioning ends the
// fill with its code; a cancel ends it with ERR_CANCELLED; records added so
// far stay. Each fill frees its own row arrays, context, kernel and scan
// state on every path.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/GBUFF.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "trace/tracenest.h"

// Non-zero when the edge between node positions a (left or lower) and b
// must be resolved.
typedef int32_t (*SbuffEdgeTest)(const TposResult_t* a, const TposResult_t* b, void* data);
// Appends the records of cell edge (ix, iy) made from the positions (an
// Array_t of TposResult_t along the edge) to the line, in their order.
typedef ErrorKind (*SbuffEdgeHandler)(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line);
// 0 drops the record (positions at its cell edge's ends).
typedef int32_t (*SbuffRecordTest)(void* data, const TposResult_t* a, const TposResult_t* b,
                                   const SbuffPoint_t* record);
// Fills records (an Array_t of SbuffPoint_t) from what the caller's
// projection context collected.
typedef ErrorKind (*SbuffConvertPositions)(void* data, Array_t* records);

// Node bands are widened by this at both ends (SbuffSameCellFilter) and
// nodes beyond the box by less than this still count.
constexpr double kSbuffNodeTol = 1e-6;
// Tool points whose XY agree within this belong to the same node.
constexpr double kSbuffSamePointTol = 1e-6;
// Rows between two cancel queries of SbuffFillByProjection.
constexpr int32_t kSbuffProjectionPoll = 10;
// The largest tool kernel, in bytes.
constexpr int64_t kSbuffMaxKernelBytes = int64_t{1} << 30;

// ---- Fills through a projection context ----------------------------------------

// Every node positioned through a projection context over the set-up (with
// SbuffSameCellFilter as its filter), flagged row edges walked at once and
// handed to the handler, flagged vertical edges kept as pending records on
// their column lines and walked line by line afterwards; walk tolerance
// (inside + outside) / 4. A node without part reaches the test with its
// valid flag clear and its tool point at (x, y, 0).
ErrorKind SbuffFill(CProgressMonitor* monitor, ProjSetup_t* setup, Sbuff_t* buf, SbuffEdgeTest test, void* testData,
                    SbuffEdgeHandler handler, void* handlerData);
// The same without the filter, walk tolerance (inside + outside) / 2.
ErrorKind SbuffFillUnfiltered(CProgressMonitor* monitor, ProjSetup_t* setup, Sbuff_t* buf, SbuffEdgeTest test,
                              void* testData, SbuffEdgeHandler handler, void* handlerData);
// Only the rows and spans of the region (its boundary, its children's as
// islands): nodes outside the spans are invalid with tool height -DBL_MAX;
// one position per column.
ErrorKind SbuffFillInRegion(CProgressMonitor* monitor, ProjSetup_t* setup, Sbuff_t* buf,
                            const TraceNestNode_t* region, SbuffEdgeTest test, void* testData,
                            SbuffEdgeHandler handler, void* handlerData);
// Every row line, then every column line projected whole through the
// caller's context; convert turns what the context's sink collected into
// records (an Array_t of SbuffPoint_t), which get their cells and go onto
// the line.
ErrorKind SbuffFillByProjection(CProgressMonitor* monitor, ProjContext_t* context, Array_t* records, Sbuff_t* buf,
                                SbuffConvertPositions convert, void* data);

// ---- Fills from heights ------------------------------------------------------

// The tool kernel over a height buffer's step: K x K values, K = 2n + 1,
// n = trunc(R / step) (R the cutting radius, the top radius of a tapered
// tool); entry (kx, ky) for the offset ((kx - n) step, (ky - n) step) holds
// -(tip height of the tool touching a point at height 0 there + the tool's
// allowance), NaN ("none") outside R or where the tool does not touch. The
// array is the caller's to free() .
ErrorKind SbuffBuildToolKernel(const MTool_t* tool, double step, float** kernel, int32_t* k);
// The tool dropped on the height buffer at (x, y) through the kernel,
// sampling every second node of its window; invalid with tool height
// -DBL_MAX when no node above the floor value lies under the kernel.
ErrorKind SbuffDropToolOnHeights(const Vec3_t* point, const float* kernel, int32_t k, const Gbuff_t* gb,
                                 TposResult_t* out);
ErrorKind SbuffFillFromHeights(CProgressMonitor* monitor, const ProjSetup_t* setup, const Gbuff_t* gb, Sbuff_t* buf,
                               SbuffEdgeTest test, void* testData, SbuffEdgeHandler handler, void* handlerData);
// Rows and spans of the region (its boundary and its children's as
// islands): nodes outside the spans are invalid.
ErrorKind SbuffFillInRegionFromHeights(CProgressMonitor* monitor, const ProjSetup_t* setup, const Gbuff_t* gb,
                                       Sbuff_t* buf, const TraceNestNode_t* region, SbuffEdgeTest test,
                                       void* testData, SbuffEdgeHandler handler, void* handlerData);

// ---- Re-checking records -----------------------------------------------------

// Drops the tool through a strip at both ends of every record's cell edge
// and removes the record when the test answers 0. The set-up needs its
// mesh grid (grid mode).
ErrorKind SbuffFilterRecords(const ProjSetup_t* setup, SbuffRecordTest test, void* data, Sbuff_t* buf);

// 1 when the two positions' query points lie in one grid cell of the
// buffer (bands widened by 1e-6), as a projection filter.
int32_t SbuffSameCellFilter(void* buf, const TposResult_t* a, const TposResult_t* b);
