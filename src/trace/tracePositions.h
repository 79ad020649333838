// Places on traces and meetings of two traces: the records every crossing
// search, splitter and clipper of the trace kernel shares, the builders that
// append crossing records to arrays, and the yes/no intersection tests (do
// two traces meet, do they cross away from their ends, does a trace cross
// itself, does a trace meet any trace of a list); and a trace prepared for
// many distance questions from points.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "trace/trace.h"

// A place on a trace. A place at the very end of a trace is param 0 on a
// segment one past the last: node the trace's last node, index the segment
// count.
struct TracePosition_t {
  Trace_t* trace;  // borrowed
  RingNode_t* node;  // first vertex of the segment holding the place
  double x, y, z;
  double param;  // 0 at the segment's start, 1 at its end; sweep fraction on arcs
  int32_t index;  // the segment's index in the trace
};

// A meeting of two traces, stored by value in an Array_t; zero-filled before
// it is set.
struct TraceCrossing_t {
  int32_t kind;  // 1 a crossing; 0 a record that carries only a cut position
  TracePosition_t first;
  TracePosition_t second;
};

ErrorKind TraceCrossingAdd(const Vec3_t* a, Trace_t* traceA, RingNode_t* nodeA, double paramA, int32_t indexA,
                           const Vec3_t* b, Trace_t* traceB, RingNode_t* nodeB, double paramB, int32_t indexB,
                           Array_t* crossings);
// For a point found on the segments the caller is iterating: a place at the
// very end of a segment is moved to the start of the next one.
ErrorKind TraceCrossingAddAtSegments(const Vec3_t* point, Trace_t* traceA, TraceSegment_t* segmentA,
                                     RingNode_t** cursorA, double paramA, Trace_t* traceB, TraceSegment_t* segmentB,
                                     RingNode_t** cursorB, double paramB, Array_t* crossings);
ErrorKind TracesIntersect(double unused, const Trace_t* a, const Trace_t* b, int32_t* intersect);
// A trace prepared for many TracesIntersect questions against it (a region's
// boundary tested against every loop grown inside it): its segments boxed
// and sorted once. TracesIntersectPrepared(a, prepared) answers as
// TracesIntersect(a, b) of the trace it was made from, which must outlive
// it unchanged. An empty or missing trace gives a record that meets nothing.
struct TracePreparedSegments_t;
ErrorKind TracePreparedSegmentsCreate(const Trace_t* trace, TracePreparedSegments_t** out);
void TracePreparedSegmentsFree(TracePreparedSegments_t** prepared);
ErrorKind TracesIntersectPrepared(const Trace_t* a, const TracePreparedSegments_t* b, int32_t* intersect);
// 1 in *touch when some segment of a and some segment of b come within the
// tolerance of each other in XY (they meet, or their nearest points lie no
// further apart; arcs followed), else 0. Segments shorter than the
// same-point length are not asked about; a null trace touches nothing.
// ERR_BAD_ARG for a null out or a tolerance that is negative or not finite.
// The prepared form asks against a trace prepared by
// TracePreparedSegmentsCreate; both look only at the pairs whose boxes come
// within the tolerance, and skip a pair whose cheap floor under its distance
// (exact for lines, from the circles for arcs) rules it out by a margin
// wider than the segment tests' own slack: the answers are those of the
// full test of every such pair.
ErrorKind TracesTouchWithin(double tolerance, const Trace_t* a, const Trace_t* b, int32_t* touch);
ErrorKind TracesTouchWithinPrepared(double tolerance, const Trace_t* a, const TracePreparedSegments_t* b,
                                    int32_t* touch);
// A trace prepared for many nearest-distance questions in XY (the clearance
// of an island measured from many points against one loop): its segments
// boxed, sorted and filed in a grid of cells once. TracePreparedNearestDistanceXY gives the distance
// TraceNearestPointXY gives, to the last bit (kTraceFarDistance when no
// segment is measured): only segments whose boxes lie nearer than the best
// distance found are measured. The trace must outlive the record unchanged.
struct TracePreparedNearest_t;
ErrorKind TracePreparedNearestCreate(const Trace_t* trace, TracePreparedNearest_t** out);
void TracePreparedNearestFree(TracePreparedNearest_t** prepared);
double TracePreparedNearestDistanceXY(const Vec3_t* point, const TracePreparedNearest_t* prepared);
ErrorKind TracesCrossAwayFromEnds(double fraction, const Trace_t* a, const Trace_t* b, int32_t* cross);
ErrorKind TraceSelfIntersects(const Trace_t* trace, int32_t* intersects);
int TraceIntersectsList(const Trace_t* trace, const TraceListNode_t* list);
int TraceSegmentIsNextLong(double length, const Trace_t* trace, const TraceSegment_t* s, const TraceSegment_t* q);
// Orders by segment index, then by parameter; for ArraySort.
int TracePositionCompare(const void* a, const void* b);
