// Which offset results survive, and how far a piece lies from its source.
//
// An offset engine returns more loops than the caller wants: loops of the
// wrong orientation, loops outside the region, duplicates, loops too near the
// source. The clean-ups here keep the loops that belong to the offset of a
// counter-clockwise source (inside it) or of a clockwise one (around it, with
// holes). The checks measure a piece against its source in XY and answer 1
// (good) or 0 (bad) through their last argument; they are also used by
// strategies to judge pieces of their own.
//
// An edge of a trace in the checks is the straight segment between two
// successive vertices (arcs are not followed) unless a check flattens arcs
// first. Results stay in the caller's list, in the order in which they were
// put back; dropped results are freed here.
#pragma once

#include <cstdint>

#include "trace/trace.h"
#include "trace/traceMeasure.h"

// Keeps the results of an offset of a counter-clockwise source: closed,
// counter-clockwise, smaller than the source, inside it, none inside
// another; with a distance, only those at the distance from the source.
ErrorKind TraceOffsetCleanCcw(const double* distance, double tolerance, const Trace_t* source,
                              TraceListNode_t** results);
// Keeps the results of an offset of a clockwise source: clockwise loops
// around the source that lie in no other, and counter-clockwise holes inside
// a clockwise loop (with a distance, only holes at the distance).
ErrorKind TraceOffsetCleanCw(const double* distance, double tolerance, const Trace_t* source,
                             TraceListNode_t** results);
// A source prepared for the clean-ups of many offsets of it: what they
// measure of the source (its nearest-segment grid, its area) is made once,
// when first needed. The source must stay alive and unchanged while the
// record is used; the record is not shared between threads.
struct TraceOffsetSource_t;
ErrorKind TraceOffsetSourceCreate(const Trace_t* source, TraceOffsetSource_t** out);
void TraceOffsetSourceFree(TraceOffsetSource_t** prepared);
// TraceOffsetCleanCcw / TraceOffsetCleanCw against the prepared source: the
// same results.
ErrorKind TraceOffsetSourceCleanCcw(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                                    TraceListNode_t** results);
// TraceOffsetSourceCleanCcw taking the orientations of the results noted in
// notes (by TraceListFilterAreaNotingOrientations, the traces unchanged
// since) instead of measuring them again.
ErrorKind TraceOffsetSourceCleanCcwNoted(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                                         const TraceOrientationNote_t* notes, int32_t noted,
                                         TraceListNode_t** results);
ErrorKind TraceOffsetSourceCleanCw(const double* distance, double tolerance, TraceOffsetSource_t* prepared,
                                   TraceListNode_t** results);
// The smallest distance from a vertex of the piece to the prepared source,
// as TraceVertexMinDistance gives it (DBL_MAX when there is no pair); the
// measure of the distance checks of the clean-ups.
ErrorKind TraceOffsetSourceMinDistance(TraceOffsetSource_t* prepared, const Trace_t* piece, double* distance);
// Keeps the closed results at the distance from the source; open ones go.
ErrorKind TraceOffsetKeepAtDistance(double distance, double tolerance, const Trace_t* source,
                                    TraceListNode_t** results);
// Arcs of less than 15 degrees in results with other pieces become polylines
// within the tolerance; ERR_BAD_ARG for a null list handle.
ErrorKind TraceOffsetFlattenSmallArcs(double tolerance, TraceListNode_t** results);
// A new trace in *out: the longest loop of the trace's self-crossing pieces,
// started near the trace's start; a copy when it does not cross itself. *out
// holds a copy of the trace after a failure too.
ErrorKind TraceRemoveSelfLoops(Trace_t* trace, Trace_t** out);

// The smallest distance from a vertex of q to a segment of p (arcs
// followed), with the foot point on p and the vertex of q; DBL_MAX when
// there is no pair to measure.
ErrorKind TraceVertexMinDistance(const Trace_t* p, const Trace_t* q, double* distance, Vec3_t* foot,
                                 Vec3_t* vertex);

ErrorKind TraceOffsetAtDistanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                                  int32_t* ok);
ErrorKind TraceOffsetMinClearanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                                    int32_t* ok);
// Some vertex of the piece lies at least distance + tolerance from some
// edge of the source: the largest distance over all pairs decides.
ErrorKind TraceOffsetFarOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                           int32_t* ok);
// The midpoint of the piece's first and last vertex keeps the clearance.
ErrorKind TraceOffsetMidClearanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* piece,
                                    int32_t* ok);
// The piece keeps the clearance, source and piece flattened within the
// tolerance; vertices carrying TRACE_VF_BREAK are not judged.
ErrorKind TraceOffsetPieceClearanceOk(double distance, double tolerance, const Trace_t* source,
                                      const Trace_t* piece, int32_t* ok);
// Every vertex of the (flattened) offset trace keeps the clearance from the
// source, whose arcs are followed.
ErrorKind TraceOffsetClearanceOk(double distance, double tolerance, const Trace_t* source, const Trace_t* offset,
                                 int32_t* ok);
// Every vertex of the piece lies at least the clearance from every edge of
// the source (half of it for TRACE_VF_BREAK vertices).
ErrorKind TraceOffsetVertexClearanceOk(double clearance, const Trace_t* source, const Trace_t* piece, int32_t* ok);
// *side: -1 when the piece's middle (by length) lies on the closed trace, 1
// inside, 0 outside.
ErrorKind TraceOffsetPieceSide(const Trace_t* piece, const Trace_t* closed, int32_t* side);
