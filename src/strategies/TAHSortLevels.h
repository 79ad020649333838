// The machining order of the regions of a ring of cut levels (highest
// first): level by level (every region of a level, each followed by the
// regions inside its islands, then the next level), or region by region (a
// region, then below it the regions of the lower levels that continue it,
// down to the bottom, before the next region). The 2-axis variant continues
// a region in one of the same outline, the 3-axis variant in one lying inside
// it or, failing that, in a larger one containing it that no region still
// waiting above claims.
//
// Every order nests the levels (regions/TAHNest.h) and moves every region
// node of the levels into the caller's output list, which owns them after the
// call, failures included (free it with TraceNestFree; the traces stay with
// the levels' trace lists). The order array, made by the caller with
// elements of sizeof(TahRegionOrder_t), receives one element per outer
// region; islands travel as the children of their region. An array of any
// other element size is refused with ERR_BAD_ARG before any region moves.
// Distances are in XY; tol is the chord tolerance (TOL_SLOT_CHORD).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "trace/tracenest.h"

struct TahRegionOrder_t {
  TraceNestNode_t* region;
  int32_t first;  // 1 for the region that begins a stack of a region-by-region order
};
static_assert(sizeof(TahRegionOrder_t) == 16);
static_assert(offsetof(TahRegionOrder_t, region) == 0);
static_assert(offsetof(TahRegionOrder_t, first) == 8);

// Level by level: nest, join the levels' trees in ring order into *out,
// flatten depth first into the array (first 0 everywhere). ERR_OK and nothing
// done for a null ring.
ErrorKind TahSortLevelsByLevel(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order);
// The same order for the 3-axis engines.
ErrorKind TahSortLevelsByLevel3Axis(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order);
// Region by region, continuing a region in one of the same outline.
// ERR_EMPTY for a null ring.
ErrorKind TahSortLevelsByRegion(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order);
// Region by region, continuing a region in one inside it or one containing it.
ErrorKind TahSortLevelsByRegion3Axis(TahLevel_t* ring, TraceNestNode_t** out, Array_t* order);

// Nests every level and moves the region trees, in ring order, to the end of
// *out. ERR_EMPTY for a null ring.
ErrorKind TahSortJoinLevels(TahLevel_t* ring, TraceNestNode_t** out);
// (node, 0) for every node of the list in order, each followed by the
// regions inside its islands (at any depth) the same way.
ErrorKind TahSortFlattenTree(TraceNestNode_t* ring, Array_t* order);
// Takes the first region off the first level in ring order that has one;
// *level receives the level after that one. Both null when every level is
// empty.
ErrorKind TahSortPopFirstRegion(TahLevel_t* ring, TahLevel_t** level, TraceNestNode_t** region);

// *same 1 when the XY box corners, the start points and the half-length
// points of the two boundaries each lie closer than 4 x tol.
ErrorKind TahSortSameOutline(const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* same);
// *inside 1 when a's box lies in b's box grown by 2 x tol and a's half-length
// point lies inside b's boundary, on it, or within tol of it.
ErrorKind TahSortRegionInside(const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* inside);
// The claim test of the descent steps, with TahSortRegionInside (containment
// nonzero) or TahSortSameOutline: *free 0 when a region still in a level
// above `lower` (strictly higher, from the ring's first level on) passes the
// test with the candidate but not with the current region.
ErrorKind TahSortRegionIsFree(int32_t containment, TahLevel_t* ring, const TahLevel_t* lower,
                              const TraceNestNode_t* current, const TraceNestNode_t* candidate, int32_t* free);
// *none 1 when no region of the level's tree passes the test (inside, or the
// same outline for containment 0) against the region.
ErrorKind TahSortLevelHasNoneInside(int32_t containment, const TahLevel_t* level, const TraceNestNode_t* region,
                                    int32_t* none);

// The descent steps of the region-by-region orders on the lower level with
// the current region: the region taken is moved from the level to *out and
// appended (region, 0) to the array; *taken is it, or null when the descent
// ends.
ErrorKind TahSortDescendSame(TahLevel_t* ring, TahLevel_t* lower, TraceNestNode_t* current, TraceNestNode_t** out,
                             Array_t* order, TraceNestNode_t** taken);
ErrorKind TahSortDescendContained(TahLevel_t* ring, TahLevel_t* lower, TraceNestNode_t* current,
                                  TraceNestNode_t** out, Array_t* order, TraceNestNode_t** taken);
