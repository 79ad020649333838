// Building a trace graph with its end points welded while building: the
// points are hashed into the buckets of a cell grid (spatial/Grid.h).
#pragma once

#include "base/vec.h"
#include "trace/tracegraph.h"

// Buckets of the welding table.
constexpr int32_t kTraceGraphBuckets = 81397;

// Bucket of a point among n for welding within the tolerance: each
// single-precision coordinate rounded to as many decimals as the tolerance
// needs to reach 1, then hashed as GridHashPoint does.
int32_t TraceGraphHashPoint(int32_t n, double tolerance, const Vec3_t* point);
// One node per end point, welded in 3D within the tolerance (at least 1e-6)
// to the first node of its bucket that is near enough; nodes and entries in
// the order of the list. No graph on failure.
ErrorKind TraceGraphBuildHashed(double tolerance, const TraceListNode_t* list, TraceGraphNode_t** out);
