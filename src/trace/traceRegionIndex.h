// A region (a nest node's boundary with the given holes) prepared for many
// traces and points: each boundary's segments indexed by their boxes and its
// containment walk taken once, instead of for every trace cut against the
// region and every piece tested. Raster clipping meets a thousand lines and
// thousands of pieces with one region.
//
// The answers are those of the plain operations: TraceRegionIndexIntersect
// appends the records of TraceIntersect with each boundary in turn (outer
// first, then the holes in child order), TraceRegionIndexPointIn gives the
// state of TraceNestPointInNode. The index keeps the boundaries' nodes: it
// serves only while the region's traces are unchanged, and is freed before
// they are.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct TraceRegionIndex_t;

// children: the holes' ring (usually region->children), null for none.
ErrorKind TraceRegionIndexCreate(const TraceNestNode_t* region, const TraceNestNode_t* children,
                                 TraceRegionIndex_t** out);
void TraceRegionIndexFree(TraceRegionIndex_t** index);

// Appends the crossings of the trace with the region's boundaries.
ErrorKind TraceRegionIndexIntersect(const TraceRegionIndex_t* index, Trace_t* trace, Array_t* crossings);
// *state: TraceNestPointState of the point against the region.
ErrorKind TraceRegionIndexPointIn(const TraceRegionIndex_t* index, const Vec3_t* point, int32_t* state);

// Owns an index for the length of a scope.
struct TraceRegionIndexOwner {
  TraceRegionIndex_t* index = nullptr;
  TraceRegionIndexOwner() = default;
  TraceRegionIndexOwner(const TraceRegionIndexOwner&) = delete;
  TraceRegionIndexOwner& operator=(const TraceRegionIndexOwner&) = delete;
  ~TraceRegionIndexOwner() { TraceRegionIndexFree(&index); }
};
