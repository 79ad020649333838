// Moving, turning and scaling traces in place: rotation about an axis,
// per-axis and uniform scaling, frame transforms, 4x4 transforms and the list
// forms of each.
//
// Each operation names the vectors of a vertex it touches (the position,
// auxPoint0/1, auxDir0/1); flags and aux indices never change, and arcs stay
// arcs because their three defining vertices move like any other. Aux fields
// are touched only where the trace's payload holds them. List forms that
// change every trace write a new change stamp into the first node.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "base/xform.h"
#include "trace/trace.h"

// Position, auxPoint0 and auxPoint1 about the line through point along the
// unit axis, right-hand rule.
void TraceRotate(Trace_t* trace, const Vec3_t* point, const Vec3_t* axis, double angle);
// x and y of the position and of auxDir0, clockwise about the z axis.
void TraceRotateXYClockwise(double angle, Trace_t* trace);
void TraceListRotate(TraceListNode_t* list, const Vec3_t* point, const Vec3_t* axis, double angle);
// The position and all four aux vectors, per axis or uniformly.
void TraceScaleAxes(Trace_t* trace, double a, double b, double c);
void TraceListScaleAxes(TraceListNode_t* list, double a, double b, double c);
void TraceScale(Trace_t* trace, double s);
void TraceListScale(TraceListNode_t* list, double s);
// direction 1 local to world, 0 world to local: the position as a point,
// auxDir0 as a direction.
void TraceTransform(int32_t direction, const CvFrame_t* frame, Trace_t* trace);
void TraceListTransform(int32_t direction, const CvFrame_t* frame, TraceListNode_t* list);
// All five vectors of every vertex as points into the frame of origin and
// axes u, v; nothing when they make no frame.
void TraceToFrameXY(Trace_t* trace, const Vec3_t* origin, const Vec3_t* u, const Vec3_t* v);
void TraceListToFrameXY(TraceListNode_t* list, const Vec3_t* origin, const Vec3_t* u, const Vec3_t* v);
// The position only, by Mat4TransformPoint.
ErrorKind TraceTransformMat4(const double matrix[16], Trace_t* trace);
void TracePointRotateAboutAxis(Vec3_t* point, const Vec3_t* axis, double angle);
