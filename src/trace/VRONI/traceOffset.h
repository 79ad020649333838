// Offsetting traces: the entry point every strategy calls.
//
// Given a trace, a distance and a tolerance, the operations here return the
// traces that lie at that distance on one side of it: closed loops for a
// closed trace (several, or none when it is too narrow), open pieces for an
// open one. Two engines make the raw offsets, the direct engine
// (traceOffsetDirect.h) and the Voronoi engine (VRONI/VRONIInterface.h);
// TraceOffsetTrace chooses one per attempt and falls back on the other,
// simplifies the input, filters and cleans the results
// (traceOffsetClean.h) and keeps the caller's direction.
//
// Arguments come in one order: side (1 left of the direction of travel, that
// is inwards for a counter-clockwise loop; 0 right), distance, tolerance,
// maximum deviation (null: no simplification), trace, output list, and where
// present the progress monitor. The output is set to null first and then
// holds new traces owned by the caller. A null trace is no error: empty
// output and 0. An empty output with 0 means the trace has no offset at that
// distance. The source is never changed, except that TraceOffsetAsCcw and
// TraceOffsetAsCwFirst reverse it for the length of the call.
#pragma once

#include <cstdint>

#include "trace/trace.h"

class CProgressMonitor;

// Traces of more segments than this go to the Voronoi engine first.
constexpr int32_t kTraceOffsetEngineThreshold = 16;

enum TraceOffsetEngine : int32_t {
  TRACE_OFFSET_ENGINE_DIRECT = 0,
  TRACE_OFFSET_ENGINE_VORONOI = 1,
};

// The offset module's zero area: 10 x tolerance slot 1.
double TraceOffsetZeroArea();

ErrorKind TraceOffsetTrace(int32_t side, double distance, double tolerance, const double* maxDeviation,
                           const Trace_t* trace, TraceListNode_t** out, CProgressMonitor* monitor = nullptr);
// A closed trace of tiny area offset by the direct engine, simplified
// further (3, 9 and 27 times the tolerance) while nothing results.
// ERR_BAD_ARG for an open trace.
ErrorKind TraceOffsetSmallClosed(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const Trace_t* trace, TraceListNode_t** out);
// The open pieces on one side of an open trace, without end caps.
// ERR_BAD_ARG for a closed trace.
ErrorKind TraceOffsetOpen(int32_t side, double distance, double tolerance, const double* maxDeviation,
                          const Trace_t* trace, TraceListNode_t** out);
// The closed there-and-back loop around an open trace in *out (a new
// trace): the trace with its flags cleared (arc bits kept), then its
// reversed copy flagged TRACE_VF_REVERSED, starting and ending at the
// trace's first vertex. A null trace gives a null loop.
ErrorKind TraceOffsetLoopAround(const Trace_t* trace, Trace_t** out);
// The run cut of the open offsets: the runs of vertices of an offset loop
// around an open trace that carry neither TRACE_VF_FILL1 (the turns onto the
// reversed half) nor TRACE_VF_REVERSED, each copied into a new open trace
// appended to *pieces (not cleared) in walking order; a run of one vertex is
// dropped and a run never starts inside an arc. A null loop appends nothing.
ErrorKind TraceOffsetCutRuns(const Trace_t* loop, TraceListNode_t** pieces);
// As TraceOffsetOpen with the half circles around the ends.
ErrorKind TraceOffsetOpenOneSide(int32_t side, double distance, double tolerance, const double* maxDeviation,
                                 const Trace_t* trace, TraceListNode_t** out);
// The closed outline around an open trace: both sides and both caps.
ErrorKind TraceOffsetOpenClosedLoop(double distance, double tolerance, const double* maxDeviation,
                                    const Trace_t* trace, TraceListNode_t** out);
// The inward offsets of a closed trace whatever its orientation, running
// like the source. ERR_BAD_ARG for an open trace.
ErrorKind TraceOffsetAsCcw(double distance, double tolerance, const double* maxDeviation, Trace_t* trace,
                           TraceListNode_t** out, CProgressMonitor* monitor = nullptr);
// The first outward offset of a closed trace, running like the source.
// ERR_BAD_ARG for an open trace.
ErrorKind TraceOffsetAsCwFirst(double distance, double tolerance, const double* maxDeviation, Trace_t* trace,
                               Trace_t** out);
// TraceOffsetTrace on every trace of the list, results in list order; nodes
// without a trace are skipped. After a failure the output keeps the results
// of the traces before.
ErrorKind TraceOffsetList(int32_t side, double distance, double tolerance, const double* maxDeviation,
                          const TraceListNode_t* list, TraceListNode_t** out);

// One engine run of TraceOffsetTrace on a closed trace, always to the left:
// attempt 0 runs the Voronoi engine for traces of more than
// kTraceOffsetEngineThreshold segments and the direct engine for the others,
// attempt 1 the other engine.
ErrorKind TraceOffsetAttempt(CProgressMonitor* monitor, int32_t attempt, double distance, double tolerance,
                             const double* maxDeviation, const Trace_t* trace, TraceListNode_t** out);

// Observer of the engine runs, for tests: called after every engine run of
// TraceOffsetAttempt with the engine and its output, which it may free and
// clear to make the run come out empty. Null removes it. Not for production
// use; the hook is process-wide.
using TraceOffsetAttemptHook = void (*)(void* context, int32_t engine, TraceListNode_t** out);
void TraceOffsetSetAttemptHook(TraceOffsetAttemptHook hook, void* context);
