// Read-only measures and shape tests of traces: end points and tangents,
// lengths, boxes, area, orientation, centroid, plane, middle points, arc
// centres, containment of a point, and recognition of arcs, circles,
// rectangles and straight traces.
//
// Containment, nearness and area work in XY; lengths are 3D. Arcs are
// measured exactly where an operation says so, else through their chord
// polyline at the working chord tolerance (tolerance slot 7, read at each
// call). None of these operations changes its trace.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/vec.h"
#include "trace/trace.h"

// The state of a point against a closed trace.
enum TraceNestPointState : int32_t {
  TRACE_NEST_OUTSIDE = 0,
  TRACE_NEST_INSIDE = 1,
  TRACE_NEST_ON_BOUNDARY = -1,
};

// which: 0 start, 1 end, 2 middle by length. Outputs zeroed first.
ErrorKind TraceEndTangent(int32_t which, const Trace_t* trace, Vec3_t* point, Vec3_t* tangent);
// The point at half the length from node A to node B.
ErrorKind TraceMidPointBetween(const Trace_t* trace, RingNode_t* nodeA, const Vec3_t* pointA, RingNode_t* nodeB,
                               const Vec3_t* pointB, RingNode_t** outNode, Vec3_t* point, Vec3_t* tangent);
// The trace's length, as TraceLength gives it, and its middle by length, as
// TraceEndTangent's which 2 gives it, measured in one walk; 0 and the
// origin for a trace without vertices.
ErrorKind TraceLengthAndMiddle(const Trace_t* trace, double* length, Vec3_t* middle);
ErrorKind TraceLength(const Trace_t* trace, double* length);
ErrorKind TraceLengthXY(const Trace_t* trace, double* length);
ErrorKind TraceLengthBetweenNodes(const Trace_t* trace, RingNode_t* startNode, RingNode_t* endNode, double* length);
ErrorKind TraceLengthAcross(const Trace_t* trace, const Vec3_t* direction, double* length);

void TraceBox(const Trace_t* trace, Box_t* box);
void TraceSegmentBox(const TraceSegment_t* segment, Box_t* box);
ErrorKind TraceListBox(const TraceListNode_t* list, Box_t* box);
ErrorKind TraceListListBox(const TraceListListNode_t* lists, Box_t* box);
// The box of the trace expressed in the frame (world when frame is null).
void TraceBoxInFrame(const CvFrame_t* frame, const Trace_t* trace, Box_t* box);
ErrorKind TraceListBoxInFrame(const CvFrame_t* frame, const TraceListNode_t* list, Box_t* box);
void TraceMaxDistanceFromRay(const Trace_t* trace, const Vec3_t* origin, const Vec3_t* direction, double* distance);
void TraceExtentAlongLine(const Trace_t* trace, const Vec3_t* origin, const Vec3_t* direction, double* distance,
                          double* least, double* greatest);

// Absolute area in XY of a trace closed in XY.
ErrorKind TraceArea(const Trace_t* trace, double* area);
// Line terms on the coordinates firstAxis, secondAxis (0 x, 1 y, 2 z).
ErrorKind TraceAreaInPlane(const Trace_t* trace, int32_t firstAxis, int32_t secondAxis, double* area);
// *inRange 1 when the trace is closed in XY and TraceArea gives it an area
// above minArea and, unless maxArea is null, at most *maxArea; else 0. The
// arcs are chorded only when their three points leave the answer open.
ErrorKind TraceAreaInRange(const Trace_t* trace, double minArea, const double* maxArea, int32_t* inRange);
// 1 counter-clockwise, -1 clockwise, 0 undecided.
ErrorKind TraceOrientation(const Trace_t* trace, int32_t* orientation);
// TraceAreaInRange's answer and, for a trace in range, TraceOrientation's
// (*noted 1; 0 when its chord walk fails), from one sum over the arcs' three
// points where that settles them.
ErrorKind TraceAreaInRangeNotingOrientation(const Trace_t* trace, double minArea, const double* maxArea,
                                            int32_t* inRange, int32_t* orientation, int32_t* noted);

// A trace's orientation noted by one step of a pipeline for a later one, the
// trace unchanged in between.
struct TraceOrientationNote_t {
  const Trace_t* trace;
  int32_t orientation;
};
ErrorKind TraceCentroid(const Trace_t* trace, Vec3_t* centroid);
ErrorKind TraceCentroidInPlane(const Trace_t* trace, Vec3_t* centroid);
ErrorKind TracePlaneNormal(double tolerance, const Trace_t* trace, int32_t* planar, Vec3_t* normal);

ErrorKind TraceMiddlePoint(const Trace_t* trace, Vec3_t* point);
ErrorKind TraceVertexArcCentre(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c, Vec3_t* centre);
ErrorKind TraceCircleCentreRadius(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c,
                                  Vec3_t* centre, double* radius);
int TraceDirDotPositive(const Vec3_t* a, const Vec3_t* b, double* dot);

// *state: TraceNestPointState of the point against the region the closed
// trace bounds in XY.
ErrorKind TraceContainsPoint(const Vec3_t* point, const Trace_t* trace, int32_t* state);
// A closed trace prepared for many containment tests: TraceContainmentTest
// gives the state TraceContainsPoint gives, reading only the segments near
// the point's first ray (for an arc, those whose circle reaches the ray's
// line). It keeps the trace's nodes, so it serves only while the trace is
// unchanged. A point whose first ray is ambiguous goes to TraceContainsPoint.
struct TraceContainment_t;
ErrorKind TraceContainmentCreate(const Trace_t* trace, TraceContainment_t** out);
void TraceContainmentFree(TraceContainment_t** containment);
ErrorKind TraceContainmentTest(const Vec3_t* point, const TraceContainment_t* containment, int32_t* state);
int TraceAsArc(const Trace_t* trace, double* radius, Vec3_t* centre, Vec3_t* start, Vec3_t* middle, Vec3_t* end);
int TraceAsCircle(const Trace_t* trace, double* radius, Vec3_t* centre);
int TraceIsRectangle(const Trace_t* trace);
ErrorKind TraceIsStraight(double distance, const Trace_t* trace, int32_t* straight);
int TraceListHasEqual(const Trace_t* trace, const TraceListNode_t* list);
