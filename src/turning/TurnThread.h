// Threading passes in the turning plane: straight axial passes at a radius
// offset to the material side, each pass moved to its infeed position
// (radially or along a flank of the thread), tilted for a tapered thread
// and ended by a pull-out out of the thread.
//
// Angles in the turning block (threadAngle, taperAngle) are in degrees.
// The three pass operations change the caller's trace in place or make a
// new one; the side refusals (a side other than outside or inside) are
// returned as ERR_FAILED without a failure trace, every other failure is
// traced. A value of the block or an argument that is not finite gives
// ERR_BAD_ARG before anything is changed.
#pragma once

#include <cstdint>

#include "cls/MopRecord.h"
#include "trace/trace.h"
#include "turning/TurnCodes.h"

// Offsets at or below this leave the pass line as it is.
constexpr double kTurnAxialNoOffset = 1e-6;

// One axial pass per trace of the list, appended to *out (owned by the
// caller) in list order. The pass line runs along x from (*startX, y) by
// length: towards -x for direction -1, +x for 1 (other directions make a
// zero line, which is refused with ERR_FAILED); y is radiusZero for
// radiusMode 0, radiusOne for 1, and any other radiusMode takes the line of
// the node before (a zero line for the first). The side is a keepDirection
// flag of TurnOffsetClosed, flipped whenever a node's trace (without
// self-loops) runs against the line (the projection of the line's start
// lies further along it than that of its end); the flip carries over to the
// nodes after. With depth + allowance above kTurnAxialNoOffset the line is
// offset by it (TurnOffsetClosed at the tolerance, skipOpen 0), each offset
// simplified at 1e-6 and cleared of zero-length segments, ERR_FAILED when
// there is none; otherwise the line itself is the result. The first failing
// node stops the walk; the results of the nodes before stay in *out.
// unused is not read. ERR_BAD_ARG for a null list, startX or out, or a
// value that is not finite.
ErrorKind TurnAxialLines(int32_t radiusMode, const void* unused, int32_t side, int32_t direction, double tolerance,
                         double depth, double allowance, double length, const double* startX, double radiusOne,
                         double radiusZero, TraceListNode_t* list, TraceListNode_t** out);

// The pass, cut at full depth, moved to the infeed position of a pass
// passDepth deep (the pass before previousDepth deep): out of the thread by
// r = threadDepth - passDepth (+y outside, -y inside) and along the axis by
// dx. With e = tan(threadAngle / 2): dx = -e r for infeedType 1 and +e r for
// 2 (along one flank or the other); outside, infeedType 3 alternates: an odd
// passIndex (counted from 1) moves by e (previousDepth - passDepth), an even
// one and, with an odd passCount, the last one not at all; other infeeds are
// radial. A null pass gives 0; ERR_BAD_ARG for a null block.
ErrorKind TurnThreadInfeed(int32_t passIndex, int32_t passCount, double passDepth, double previousDepth,
                           const MopTurnParams_t* params, Trace_t* pass);

// The pass tilted by taperAngle about its start, in the turning plane, its
// end turning towards +y for a positive angle, then moved by
// tan(taperAngle) x threadLength towards the axis outside (away from it
// inside): the slope of every pass is tan(taperAngle). Another side
// returns ERR_FAILED with the pass tilted but not moved. A null pass gives
// 0; ERR_BAD_ARG for a null block or a pass without an axial direction
// (ends that coincide, or running straight across the axis).
ErrorKind TurnThreadTaper(const MopTurnParams_t* params, Trace_t* pass);

// The pass ended by a pull-out, in *out (a new trace): with pullOut at
// least threadLength a copy of the line; otherwise its start S, the point
// Q = S + u (threadLength - pullOut) along the line's direction u, and the
// end of the pull-out Q + (p, d): p = pullOut along the axis (reversed for
// threadDirection -1), d = threadDepth out of the thread (+y outside, -y
// inside), so that the pull-out leaves the thread at its length.
// A null line gives 0 and nothing written; ERR_BAD_ARG for a null block or
// out, a negative pullOut or a line whose ends coincide.
ErrorKind TurnThreadPullOut(const MopTurnParams_t* params, const Trace_t* line, Trace_t** out);
