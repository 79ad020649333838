// Unreachable-region fills: a closed turning profile (TurnCodes.h) with the
// hollows an insert cannot reach filled in, before passes are laid along it.
// A notch that falls more steeply than the insert's edge, and the hollows
// behind a peak, a valley or a bump seen along a fixed direction, are closed
// off by a straight fill path from a critical vertex to the axis, the face or
// the top of the profile.
//
// All seven share one walk, repeated until no critical vertex is left past
// the start index. Each repetition: the working profile P started at its
// point nearest the origin and turned to the member's orientation; W its
// chord polyline (chord tolerance t, slot 7) without zero-length segments,
// simplified within kTurnFillSimplify; the first vertex V of W past vertex 0
// and past the start index that passes the member's test; Q the point of P
// nearest V; the member's fill path from Q; P cut at Q, the path and both
// pieces cut at their crossings and chained with the member's turn rule
// within kTurnChainGap, gaps closed up to kTurnFillCloseGap, and the closed
// trace of largest area the next P, the start index raised to V's number.
// No critical vertex, or a member's no-fill condition at it, ends the walk
// with P. Every repetition is counted: more than 4 x (the input's vertex
// count + 16) ends the walk with ERR_FAILED.
//
// Members (walked orientation; test at V with predecessor A, successor B;
// path; chain rule):
//   TurnFillAngleRight   clockwise; V's outgoing edge at 269 <= theta <
//                        360 - angle degrees; a line at 360 - angle from Q
//                        down to the axis, then the origin; left-most.
//   TurnFillAngleLeft    counter-clockwise; theta >= t + 180 and theta >
//                        angle + 180; a line at 180 + angle from Q as long as
//                        Q's distance from the origin, clipped to the
//                        quadrant, on to the origin when it leaves through
//                        the face; right-most.
//   TurnFillYExtrema     mode 1 (peaks) counter-clockwise, mode 0 (valleys)
//                        clockwise; a horizontal line from Q to the face (on
//                        to the origin when its end lies outside P) less its
//                        parts inside or on P; mode 1 right-most, 0 left-most.
//   TurnFillXMaxima      counter-clockwise; the right-most point of a bump;
//                        up from Q to the top of P's box, over to the face,
//                        down to the origin; right-most.
//   TurnFillXExtremaToAxis  mode 1 the left-most point of a bump (counter-
//                        clockwise), mode 0 the right-most (clockwise); down
//                        from Q to the axis, to the origin, and up the face to
//                        the top when P stays off the axis; mode 1 right-most,
//                        0 left-most.
// An angle fill skips a vertex within t of the fill vertex before it.
//
// The walk works on copies: the caller's profile is read only, and only
// TurnFillAngleShadow replaces the trace behind its handle (and only on
// success). *out receives a new trace owned by the caller; a trace it held
// is released. Codes: ERR_EMPTY for a null profile, ERR_BAD_ARG for a null
// out or box, a mode other than 0 and 1, an angle or a coordinate that is not
// finite; ERR_TOL_TOO_SMALL when slot 7 is below kTolPoint; ERR_FAILED when
// a join leaves no closed trace, when an open profile would need a fill, or
// when the repetitions run over their count; the trace kernel's codes passed
// on. A profile without a vertex to fill comes back started at its point
// nearest the origin, in the walked orientation.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "turning/TurnCodes.h"

// The chained join's gaps up to this are closed.
constexpr double kTurnFillCloseGap = 1e-4;
// Simplification of the walked polyline and of the wrappers' results; also
// the level and difference of two coordinates in the vertex tests, and the
// shortest leg the angle test looks at.
constexpr double kTurnFillSimplify = 1e-6;
// The right-hand angle fill looks at edges from this direction on (degrees):
// a wall leaning back by up to a degree still counts as falling.
constexpr double kTurnFillRightFrom = 269.0;

// The angle fill for an insert hand: TurnFillAngleLeft for hand 0
// (TURN_HAND_FIRST), TurnFillAngleRight for hand 1 (TURN_HAND_SECOND), with
// no last fill vertex; the result turned to the input's orientation,
// simplified within kTurnFillSimplify, replaces the caller's trace.
// ERR_EMPTY for a null handle; 0 and nothing done for a null trace;
// ERR_BAD_ARG for an angle that is not finite; ERR_FAILED for any other hand
// and when the fill yields no trace. On failure the trace is unchanged.
ErrorKind TurnFillAngleShadow(int32_t hand, int32_t startIndex, double angle, Trace_t** profile);

// One angle fill walk. repeat non-zero passes over a vertex within t of
// *lastFillVertex (then ERR_BAD_ARG when it is null); top-level calls pass 0.
ErrorKind TurnFillAngleLeft(double angle, int32_t startIndex, const Vec3_t* lastFillVertex, int32_t repeat,
                            const Trace_t* profile, Trace_t** out);
ErrorKind TurnFillAngleRight(double angle, int32_t startIndex, const Vec3_t* lastFillVertex, int32_t repeat,
                             const Trace_t* profile, Trace_t** out);

// Valleys (mode 0) or peaks (mode 1) filled across to the face.
ErrorKind TurnFillYExtrema(int32_t mode, int32_t startIndex, const Trace_t* profile, Trace_t** out);

// Bumps filled to the top of the working profile's box, which each
// repetition writes into *box.
ErrorKind TurnFillXMaxima(Box_t* box, int32_t startIndex, const Trace_t* profile, Trace_t** out);
// The same with the top read from the caller's box.
ErrorKind TurnFillXMaximaInBox(const Box_t* box, int32_t startIndex, const Trace_t* profile, Trace_t** out);

// Bumps filled down to the axis from their right-most (mode 0) or left-most
// (mode 1) point.
ErrorKind TurnFillXExtremaToAxis(int32_t mode, int32_t startIndex, const Trace_t* profile, Trace_t** out);
