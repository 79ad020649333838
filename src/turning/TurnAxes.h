// Turning profile ends, axes and plane: the small operations that turn an
// open profile in the turning plane (TurnCodes.h) into a region bounded by
// the axis (y = 0) and the face (x = 0) and back, and that carry profiles
// drawn in part space into the turning plane.
//
// An end lies on the face when |x| <= 1e-14 and on the axis when
// |y| <= 1e-14. Operations that hand out a trace give the caller a new one;
// those that work in place change the caller's trace only on success. A
// profile holding a coordinate that is not finite is refused with
// ERR_BAD_ARG before any work.
//
// The turning plane frame has its origin at (0, 0, d) and the axes
// X = (0, 0, 1), Y = (1, 0, 0), Z = (0, 1, 0): a part-space point (X, Y, Z)
// becomes the turning point (Z - d, X, Y), part Z axial and part X radial.
// d is the distance of a reference point from a given frame along that
// frame's Z axis, (frame origin - reference point) . frame Z, and 0 when the
// reference point is the frame origin within 1e-14 on every coordinate.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"

// An end shifted off the face or the axis before a closing run.
constexpr double kTurnCloseShift = 2e-6;

// A copy of the source clipped to the quadrant (TurnClipListToQuadrant) and
// run from the face to the axis: unless one end already lies on the face and
// the other on the axis, the left end is joined horizontally to the face and
// the right end vertically to the axis, the direction of travel kept (no
// vertex is added where an end already lies on that line). *out receives the
// new trace. ERR_BAD_ARG for a null source or out, or a closed piece;
// ERR_FAILED when the clip leaves no single piece.
ErrorKind TurnExtendToAxes(const Trace_t* source, Trace_t** out);
// The same for less tidy input: a closed source touching the face or the
// axis is copied as it is; of several pieces the longest goes on (the
// earlier of equals); a piece with both ends on the axis lines is copied; a
// straight horizontal or vertical source becomes the three vertices
// (0, max y), (max x, max y), (max x, 0) of its box. ERR_BAD_ARG also for a
// source whose box is a point.
ErrorKind TurnExtendLongestToAxes(const Trace_t* source, Trace_t** out);

// Closes an open profile whose ends lie on the face or the axis into a
// region through the origin, in place, and starts it at its point nearest
// the origin (a closed profile only gets the new start). Ends both on the
// face (or both on the axis) are closed through a point kTurnCloseShift off
// the face (axis) below (beside) the lower (nearer) end. ERR_EMPTY for a null
// profile, ERR_BAD_ARG for an open profile with an end off the axis lines.
ErrorKind TurnCloseOnAxes(Trace_t* profile);

// Removes, in place, the vertices inside runs along the lines x = a and
// y = b and the corners where one run meets the other, keeping the run ends
// (a closed profile is walked round its start). A profile left without a
// vertex is freed and the handle cleared. Profiles of 3 vertices or fewer
// are left alone. ERR_BAD_ARG for a null handle; otherwise 0.
ErrorKind TurnRemoveAxisRuns(double a, double b, Trace_t** profile);

// Every trace of the list cut where it crosses the positive axis or the
// positive face; the list is replaced by the pieces in order. ERR_EMPTY for
// a null handle or an empty list; on failure the list is unchanged.
ErrorKind TurnSplitAtAxes(TraceListNode_t** list);

// The smallest y of the profile's vertices that is not exactly 0, +DBL_MAX
// when there is none; nothing is written when out is null. ERR_EMPTY for a
// null profile.
ErrorKind TurnLowestRadius(const Trace_t* profile, double* out);

// Raises the y of the last vertex of every boundary in the node's subtree to
// minimumY where it lies lower, the children before the node, the node
// itself only without skipSelf. A null node or one without a boundary is
// left alone with everything below it.
ErrorKind TurnNestLiftEnds(int32_t skipSelf, double minimumY, TraceNestNode_t* node);

// Copies of the traces of the list in the turning plane appended to *outList
// and the turning plane frame in *outFrame. A trace that lies in a plane
// y = constant needs nothing more; any other trace must start on y = 0, and
// when every trace is of that kind d is 0. ERR_NOT_ORTHOGONAL for a trace
// that is not planar, TURN_ERR_PLANE for a trace neither in a plane
// y = constant nor starting on the axis, ERR_BAD_ARG for a missing argument
// or a frame or reference point that is not finite or whose Z axis is not a
// unit vector (when d is needed). Every trace is checked before any copy:
// on failure *outList is unchanged.
ErrorKind TurnProfilesToPlane(const CvFrame_t* frame, const Vec3_t* reference, const TraceListNode_t* list,
                              TraceListNode_t** outList, CvFrame_t* outFrame);

// The point in the turning plane, and the turning plane frame when outFrame
// is given. A null frame or reference point counts as d = 0; nothing is
// written when point or out is null.
void TurnPointToPlane(const CvFrame_t* frame, const Vec3_t* reference, const Vec3_t* point, Vec3_t* out,
                      CvFrame_t* outFrame);
