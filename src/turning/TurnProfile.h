// Turning profiles: bringing a raw profile drawn by the user into the form
// every turning pass and the turning stock expect, one trace in the positive
// quadrant of the turning plane (TurnCodes.h), and closing it through the
// origin where a region is wanted.
//
// Handles are the address of the caller's Trace_t pointer (or first-node
// pointer of a trace list); an operation that replaces the trace behind a
// handle releases the one it replaces. A profile holding a coordinate that is
// not a number or not finite is refused with ERR_BAD_ARG before any work.
//
// Fixed tolerances: 1e-9 snaps a coordinate onto an axis, 1e-14 is zero,
// 1e-6 tells a piece off an axis and a point on a boundary, 0.001 joins the
// closing segments. The chord tolerance (slot 7) is read at every call where
// an operation needs it (ERR_TOL_TOO_SMALL below 1e-6).
#pragma once

#include <cstdint>

#include "base/box.h"
#include "trace/trace.h"
#include "turning/TurnCodes.h"

// A coordinate within this of an axis is put on it.
constexpr double kTurnSnap = 1e-9;
// A piece's middle must lie this far inside the quadrant or box to be kept;
// a profile starting this close inside the quadrant is nudged across it.
constexpr double kTurnOffAxis = 1e-6;
// Ends of a profile and its closing segments within this are joined.
constexpr double kTurnJoinGap = 0.001;

// x and y of every vertex within kTurnSnap of 0 become exactly 0. A null
// trace is ignored.
void TurnSnapToAxes(Trace_t* trace);

// Makes the profile one piece in the positive quadrant: snapped, nudged
// across the axis or the face when it starts a hair inside, cut at the axis
// and the face, the one piece inside kept. ERR_EMPTY for a null handle, trace
// or a trace without vertices; TURN_ERR_PROFILE when no single piece lies in
// the quadrant, the handle then holding the snapped and nudged profile.
ErrorKind TurnClipProfile(Trace_t** profile);

// Straight closing segments from the profile's ends to the origin (the face
// segment when faceFlag is set, the axis segment when axisFlag is set),
// joined with the profile into one trace, which replaces it. For a profile
// running over the top from the face to the axis the face segment lies on
// x = 0 and the axis segment on y = 0, whichever way it is drawn. ERR_EMPTY
// for a null handle or trace; ERR_FAILED when the join gives no single
// trace, the caller's profile then unchanged.
ErrorKind TurnCloseProfile(int32_t faceFlag, int32_t axisFlag, Trace_t** profile);

// Every trace of the list clipped to the open positive quadrant and the
// pieces chained (within 1e-6, then within 0.001); the list is replaced by
// the result, which may be empty. ERR_EMPTY for a null handle or an empty
// list; on failure the caller's list is unchanged.
ErrorKind TurnClipListToQuadrant(TraceListNode_t** list);

// The profile clipped to the XY rectangle of the box: the one piece inside
// it, pieces running along the rectangle dropped, several pieces chained
// within the chord tolerance. A profile whose box does not overlap the box
// is left unchanged (0). ERR_EMPTY for a null handle or trace,
// TURN_ERR_PROFILE when not exactly one piece remains (profile unchanged).
ErrorKind TurnClipToBox(const Box_t* box, Trace_t** profile);

// An open profile clipped to the box of the bounding trace and closed into a
// region: its end carried one chord tolerance along +x and dropped to the
// axis, over to the origin, up the face to its start's height, closed, and
// started at its point nearest the origin; its direction is kept.
// ERR_EMPTY for a null bounding trace; TURN_ERR_NOTHING for a null handle or
// trace or when nothing remains after clipping; the failures of
// TurnClipToBox are passed on, the profile unchanged.
ErrorKind TurnCloseInBox(const Trace_t* bounding, Trace_t** profile);
