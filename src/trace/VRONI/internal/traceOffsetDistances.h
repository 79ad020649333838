// The offsets of one trace at several distances, the way TraceOffsetTrace
// gives each of them, with a closed trace's Voronoi diagram built once and
// read at every distance. (Arcs of under 15 degrees, which TraceOffsetTrace
// flattens into fifteen chords or more, come as the chords within a tenth of
// the deviation that they need.)
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/trace.h"

class CProgressMonitor;

// The offsets of the trace on the side at each of the distances (finite,
// above kVroniMinDistance and increasing; the caller checks them), appended
// to *levels as trace lists in the order of the distances, up to the first
// distance with no offset, which ends the levels (it and the later ones are
// not appended). A closed trace of more than the zero area is offset in one
// diagram of its copy (simplified at the maximum deviation, turned for the
// side); a level the diagram gives no loop for although the trace has room
// for it (or a diagram that cannot be built) is made by TraceOffsetTrace, so
// that the direct engine has its say. Open and tiny traces go through
// TraceOffsetTrace level by level. ERR_CANCELLED when the monitor asks for it
// (asked before every level); the levels made so far stay in the array for
// the caller to free.
ErrorKind TraceOffsetTraceAtDistances(CProgressMonitor* monitor, int32_t side, const double* distances, int32_t count,
                                      double tolerance, const double* maxDeviation, const Trace_t* trace,
                                      ArrayPtr_t* levels);

// Calls the engine-run observer of TraceOffsetSetAttemptHook, when one is set,
// with the engine and a run's output.
void TraceOffsetObserveRun(int32_t engine, TraceListNode_t** out);
// TraceOffsetZeroArea's companion: results of smaller area than this are
// dropped for the deviation (the smaller of the maximum deviation and the
// tolerance).
double TraceOffsetResultFloor(double deviation);
