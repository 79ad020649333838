// Offsetting through the Voronoi engine alone: the same arguments, results
// and orientation rules as TraceOffsetTrace (trace/VRONI/traceOffset.h), without
// the choice of engine, the retries and the cancel query.
//
// Arguments: side (1 left of the direction of travel, 0 right), distance,
// tolerance, maximum deviation (null: no simplification), trace, output
// list. The output is set to null first and then holds new traces owned by
// the caller, running like the source. A null trace is no error: empty
// output and 0; so is a trace the kit cannot build a diagram of. A failure
// of the engine itself (memory, loading) is returned.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

class CProgressMonitor;

// Closed traces: the offsets of a copy simplified at the deviation (open
// traces go to TraceOffsetVoronoiOpen, tiny closed ones to
// TraceOffsetSmallClosed), kept above the result floor and cleaned as the
// offsets of the copy's orientation.
ErrorKind TraceOffsetVoronoi(int32_t side, double distance, double tolerance, const double* maxDeviation,
                             const Trace_t* trace, TraceListNode_t** out);
// Open traces: the pieces on one side without end caps, small ones dropped,
// chained within tolerance slot 7 and cleaned. ERR_BAD_ARG for a closed
// trace.
ErrorKind TraceOffsetVoronoiOpen(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const Trace_t* trace, TraceListNode_t** out);
// TraceOffsetVoronoi on every trace of the list, results in list order;
// nodes without a trace are skipped. After a failure the output keeps the
// results of the traces before.
ErrorKind TraceOffsetVoronoiList(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const TraceListNode_t* list, TraceListNode_t** out);

// The levels of a region: its material (inside the node's boundary, outside
// the boundaries of its direct children, the islands) eroded by each of the
// distances, read from one diagram of the region. *out receives an array of
// as many trace lists as distances, item i the loops at distances[i] (the
// caller frees each with TraceFreeList and the array with ArrayPtrFree).
// Loops that meet are merged; outer loops run like the boundary, loops around
// islands like the island they hold. A level with no loop ends the levels:
// it and all later items are null. The distances (an Array_t of doubles) must
// be finite, above kVroniMinDistance (1e-6) and increasing, at most 100,000 of
// them. Islands that are open or have no area bound no material and are left
// out. The boundary and islands are simplified at the maximum deviation when
// one is given. Where the diagram cannot be built, or gives no loop although
// the region has room for one, the level is made from the direct engine's
// offsets of each loop of the region. ERR_BAD_ARG for a null node, boundary
// or output, bad distances, an open boundary or non-finite coordinates;
// ERR_CANCELLED when the monitor asks for it (asked before every level);
// nothing is handed out on any failure.
ErrorKind TraceOffsetNestLevels(CProgressMonitor* monitor, const TraceNestNode_t* node, const Array_t* distances,
                                double tolerance, const double* maxDeviation, ArrayPtr_t** out);
