// Offsets built on the single offset of traceOffset.h: successive levels at
// a fixed step (the passes of a profile or a pocket ring), their grouping
// into one ordered set of passes per source trace, and the offset of a trace
// whose vertices carry two kinds of edge offset by different distances (a
// boundary partly open, partly a wall).
//
// Level arrays are ArrayPtr_t whose item i is the trace list of level i + 1;
// the caller frees each item with TraceFreeList and the array with
// ArrayPtrFree. Groups are TraceListListNode_t, freed with
// TraceListListFree. Edge kinds are the vertex bits TRACE_VF_KIND1 and
// TRACE_VF_KIND2; TRACE_VF_BREAK marks where the kind changes.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/trace.h"
#include "trace/traceSplit.h"

// Levels of the trace at the step up to the total width on the side (and,
// with the both-sides flag, on the other side too), stopping at the first
// empty level. The step is shrunk so that the levels end at the total.
// *side1Levels receives the levels of side 1, *side0Levels those of side 0.
// ERR_BAD_ARG when no level fits (a total of 0).
ErrorKind TraceOffsetLevels(int32_t side, int32_t bothSides, double total, double step, double tolerance,
                            const double* maxDeviation, const Trace_t* trace, ArrayPtr_t** side1Levels,
                            ArrayPtr_t** side0Levels);
// Frees the level lists an array of TraceOffsetLevels holds, and the array;
// *levels is left null (a null array is left as it is).
void TraceOffsetLevelsFree(ArrayPtr_t** levels);
// One group of passes per trace of the list, appended to *groups in list
// order; the groups take over the list's traces (the nodes keep null).
ErrorKind TraceListOffsetPasses(int32_t zigzag, int32_t side, int32_t bothSides, double total, double step,
                                double tolerance, const double* maxDeviation, TraceListNode_t* list,
                                TraceListListNode_t** groups);
// One group of the source (taken over) and its levels, farthest of the
// first array first, then the source, then the second array's nearest to
// farthest; with the zigzag flag every other level runs backwards. A pass
// that starts within 1.5 x step of the end of the pass before is joined onto
// it. The arrays' lists go to the group and the arrays are left empty.
// ERR_BAD_ARG when both arrays are null (the source is freed).
ErrorKind TraceOffsetPassesCombine(int32_t zigzag, double step, Trace_t* source, ArrayPtr_t* first,
                                   ArrayPtr_t* second, TraceListListNode_t** groups);
// The offset loops of a closed trace whose kind-1 edges are offset inwards by
// distance + extra and whose kind-2 edges outwards by distance (each
// widened or narrowed by half the chord tolerance).
ErrorKind TraceOffsetByKind(const Trace_t* trace, double tolerance, double distance, double extra,
                            TraceListNode_t** out);
// Frees the trace list of the first node of the list (the node stays).
// ERR_BAD_ARG for a null handle or node.
ErrorKind TraceListListNodeFreeLists(TraceListListNode_t** handle);
// The side (1 left) and 3D distance of q's nearer end from the start of p.
ErrorKind TraceOffsetSideAndDistance(const Trace_t* p, const Trace_t* q, int32_t* side, double* distance);
// *answer 1 when q is an offset of p within the tolerance (with the flag,
// every vertex of q must also lie near the offset), with its distance and
// side. ERR_BAD_ARG for a null trace or answer.
ErrorKind TraceIsOffsetOf(const Trace_t* p, const Trace_t* q, double tolerance, int32_t flag, int32_t* answer,
                          double* distance, int32_t* side);
