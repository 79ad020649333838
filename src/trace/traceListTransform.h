// Changes applied in place to a trace or to every trace of a list: mirroring,
// translation, z shifts, reversal and orientation, vertex flags and heights,
// closing small gaps; the edge kind of a vertex; the crossing of a trace with
// a plane and the projection of a trace onto a plane.
//
// The list operations that report a change write a new MopNextId value into
// the first node's changeStamp. Null traces and lists are ignored by the
// operations without a status.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "base/xform.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"

// type 0 mirrors z, 1 y, 2 x about the point's coordinate; other types
// change nothing.
void TraceMirror(Trace_t* trace, int32_t type, const Vec3_t* point);
void TraceListMirror(TraceListNode_t* list, int32_t type, const Vec3_t* point);
// Positions, auxPoint0 and auxPoint1 move; the directions stay.
void TraceTranslate(Trace_t* trace, const Vec3_t* vector);
void TraceListTranslate(TraceListNode_t* list, const Vec3_t* vector);
// Each trace list translated in place, then copies of its nodes appended to
// *out. ERR_NO_MEMORY when a node cannot be made.
ErrorKind TraceGroupsTranslateCopy(const Vec3_t* vector, TraceListListNode_t* groups, TraceListNode_t** out);
void TraceShiftZ(double value, Trace_t* trace);
void TraceListAssignZ(double value, TraceListNode_t* list);
void TraceListSetVertexFlags(int32_t flags, TraceListNode_t* list);
void TraceListCloseGaps(double gap, TraceListNode_t* list);
ErrorKind TraceListReverse(TraceListNode_t* list);
// flag non-zero: every trace counter-clockwise, 0: clockwise; undecided
// traces stay.
void TraceListOrientAll(int32_t flag, TraceListNode_t* list);
// Every trace whose orientation differs from the value is reversed.
ErrorKind TraceListOrientTo(int32_t orientation, TraceListNode_t* list);
// Traces whose aux points lie on balance left of them are reversed; with
// flag 1 every trace is reversed afterwards.
ErrorKind TraceListOrientByTurn(int32_t flag, TraceListNode_t* list);
// 1 for TRACE_VF_BREAK, else 2 for TRACE_VF_KIND2, else 1.
int32_t TraceVertexKind(const int32_t* flags);
// The crossing of the trace with the plane nearest (XY) to the plane point.
ErrorKind TracePlaneIntersectNearest(const Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* normal,
                                     TracePosition_t* position, int32_t* found);
// A new trace lying in the plane: a planar trace parallel to the plane is
// copied (and moved onto it), any other is flattened, projected and refitted
// with arcs.
ErrorKind TraceProjectOntoPlane(const Trace_t* trace, const Vec3_t* planePoint, const Vec3_t* normal,
                                double tolerance, Trace_t** out);

// A frame at the trace's start with Z along the normal; the trace is moved
// into it.
ErrorKind TraceToLocalFrame(Trace_t* trace, const Vec3_t* normal, CvFrame_t* frame);
ErrorKind TraceListToLocalFrame(TraceListNode_t* list, const Vec3_t* normal, CvFrame_t* frame);
