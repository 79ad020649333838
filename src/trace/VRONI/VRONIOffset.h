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

#include "trace/trace.h"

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
