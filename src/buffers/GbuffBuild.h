// Ready-made height buffers and read-only queries on them: a blank buffer
// over a box, the stock Z-map of a box stock, blocks, region and trace masks;
// whether the marks around a point agree, the highest height along a
// segment, and the distance from the buffer's surface to the part.
//
// Builders allocate a new buffer (GbuffInit), fill it and hand it out through
// their last argument; on failure they free it and hand out nothing. Sizes
// follow GbuffNodeCounts' rules: steps, boxes and spans that are not finite or
// reversed, and node counts beyond the record's counts, are ERR_BAD_ARG. The
// direct builders round their node counts with the block step of the
// block-slot triangulation: k = trunc((x1 - x0) / step), nx = k + 2 + ((k + 1)
// mod 2 triBlock), odd for triBlock 1.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct Geom_t;

// A cell with no triangle gives this distance (GbuffDistanceToPart).
constexpr float kGbuffNoDistance = 3.4e38f;

// Heights zero over the box grown by the margins; nx and ny from the spans.
ErrorKind GbuffCreateForBox(const Box_t* box, const Vec3_t* margins, double tolerance, double step, double spanX,
                            double spanY, Gbuff_t** out);
// The part rasterised over the box (x and y; null: the part's box with
// uneven margins beyond twice the step), the border nodes at the base height.
ErrorKind GbuffCreateForStockBox(uint32_t layers, const Geom_t* part, double step, const Box_t* box, Gbuff_t** out);
// A block: nodes inside the box grown by the margins at the top (max z plus
// the z margin), the others at the base (min z). No flag words; the Tri form
// adds them and the triangulation parameters.
ErrorKind GbuffCreateBlock(const Box_t* box, const Vec3_t* margins, double tolerance, double step, Gbuff_t** out);
ErrorKind GbuffCreateBlockTri(const Box_t* box, const Vec3_t* margins, double tolerance, double step, Gbuff_t** out);
// Nodes inside the region trees of the first list (and, with a second
// list, inside both) unmarked at zMax, all others marked at the base height.
ErrorKind GbuffCreateFromRegions(double step, const TraceNestNode_t* regions, const TraceNestNode_t* second,
                                 const Box_t* box, Gbuff_t** out);
// Nodes inside the closed traces unmarked at zMax, the others marked at the
// base height.
ErrorKind GbuffCreateFromTraceMask(double step, const TraceListNode_t* traces, const Box_t* box, Gbuff_t** out);

// 1 when every node of the window around the point (half a step, grown by
// one node) agrees about GBUFF_CELL_MARK: *out 0 all marked, 1 none marked;
// a point whose window lies outside the grid gives 1 with *out 0. 0 when they
// disagree, the window is empty or an argument is null.
int32_t GbuffWindowUniformFlag(const Gbuff_t* gb, const double point[2], int32_t* out);
// The highest height at samples one step apart along the segment (and the
// neighbours across its minor axis). Samples and neighbours outside the grid
// are skipped; -DBL_MAX when none is inside. ERR_BAD_ARG for a null buffer or
// a segment shorter than kTolPoint in x and in y.
ErrorKind GbuffMaxAlongSegment(const Vec3_t* a, const Vec3_t* b, const Gbuff_t* gb, double* out);
// Per node the least distance from (x, y, height) to the part's triangles
// filed in the grid cell (of the given size) holding (x, y);
// kGbuffNoDistance where the cell lists none. out holds nx * ny entries.
ErrorKind GbuffDistanceToPart(double cell, const Geom_t* part, const Gbuff_t* gb, float* out);
// Appends an element to an array, tracing a failure.
ErrorKind GbuffArrayAppend(Array_t* array, const void* element);
