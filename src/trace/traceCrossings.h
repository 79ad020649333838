// Finding where traces cross and cutting them apart there. TraceIntersect is
// the kernel's one crossing finder: it appends a TraceCrossing_t per meeting
// point of two traces to an element array, in the order segments of the first
// trace, within them segments of the second, within a pair the first point
// first. The list operations collect the crossings of all pairs of traces and
// cut every trace at the positions recorded for it; the trace of a split node
// is destroyed and its pieces come at the end of the list.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"
#include "trace/traceSegmentIndex.h"

struct TraceNestNode_t;

// Crossing arrays made by the list operations grow by this step, those of
// single-trace operations by kTraceCrossingGrowSmall.
constexpr int32_t kTraceCrossingGrowList = 100;
constexpr int32_t kTraceCrossingGrowSmall = 10;

// A new empty array of TraceCrossing_t.
ErrorKind TraceCrossingArrayCreate(int32_t capacity, int32_t growStep, Array_t** out);

// Appends the crossings of a with b; null traces add nothing.
ErrorKind TraceIntersect(Trace_t* a, Trace_t* b, Array_t* crossings);
// TraceIntersect in steps, for a caller that meets many traces with one
// trace b: b's segments (TraceCrossingSegments) indexed once
// (TraceCrossingIndex), then each a met with the index. The segments hold
// b's nodes, so the index serves only while b is unchanged. The records
// are those TraceIntersect(a, b) appends, in the same order.
std::vector<TraceBoxedSegment> TraceCrossingSegments(const Trace_t* t);
// kXY: an index kept for many traces, searched along x or y.
TraceSegmentIndex TraceCrossingIndex(std::vector<TraceBoxedSegment> segments, TraceSegmentIndex::Axes axes);
// a's segments (TraceCrossingSegments(a)) met with those of b in the index;
// scratch (may be null) is work space a caller reuses over many calls.
ErrorKind TraceIntersectIndexed(Trace_t* a, std::vector<TraceBoxedSegment>* segsA, Trace_t* b,
                                const TraceSegmentIndex& indexB, Array_t* crossings,
                                std::vector<int>* scratch = nullptr);
// 1 when segments within boxes so far apart cannot meet: no segment pair of
// two traces meets when the unions of their segments' boxes are apart.
int TraceCrossingBoxesApart(const Box_t& a, const Box_t& b);
// The quadratic reference of TraceIntersect: every segment pair tested in
// order. Kept for checking the faster search.
ErrorKind TraceIntersectAllPairs(Trace_t* a, Trace_t* b, Array_t* crossings);
// Squared 3D length of a line segment; ERR_FAILED with 0 for other kinds.
ErrorKind TraceSegmentLengthSq(const TraceSegment_t* segment, double* lengthSq);

// Every trace cut at its crossings with the other traces of the list.
ErrorKind TraceListSplitAtCrossings(TraceListNode_t** list);
// The traces of both lists cut where a trace of a crosses a trace of b.
ErrorKind TraceListSplitByList(TraceListNode_t** a, TraceListNode_t** b);
// Only b's traces cut at their crossings with a's; pieces of a trace whose
// first attachment is borrowed borrow the same object.
ErrorKind TraceListSplitByListTagged(TraceListNode_t* a, TraceListNode_t** b);
// Clears the array, then the crossings of the node's trace with the region
// (the nest node's boundary and those of `children`).
ErrorKind TraceIntersectRegion(TraceListNode_t* node, const TraceNestNode_t* region, const TraceNestNode_t* children,
                               Array_t* crossings);
// Clears the array, then the crossings of the trace with every other trace
// of the list, a pair's repeated points once.
ErrorKind TraceIntersectList(Trace_t* trace, TraceListNode_t* list, Array_t* crossings);
// Line segments crossing the plane; the second position stays empty.
ErrorKind TracePlaneCrossings(Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                              Array_t* crossings);
ErrorKind TraceSplitByPlane(Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                            TraceListNode_t** out);
ErrorKind TraceSplitByPlane3D(Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                              TraceListNode_t** out);
// The name the plane machining code calls it by.
inline ErrorKind TraceSplitAtPlane(Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                                   TraceListNode_t** out) {
  return TraceSplitByPlane(trace, planePoint, planeNormal, out);
}
// Sort order of crossing records by their first positions (for ArraySort).
int TraceCrossingCompare(const void* a, const void* b);
