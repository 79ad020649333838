// Turning regions: the material between a stock and a part in the turning
// plane (TurnCodes.h), cut down to a bounding region, and the curve services
// the region builders share: removing the pieces of curves inside a profile,
// testing whether a curve enters one, and splicing outside curves into it.
//
// A region is a closed counter-clockwise trace of area above the square of
// the chord tolerance (slot 7). The vertices of a region built here tell
// which boundary they lie on through their flags (arc bit kept): kTurnMarkPart
// on the part, kTurnMarkStock on the stock or bounding region. Where the two
// meet a vertex of TurnMachiningRegions takes the stock's mark, and a part
// segment that runs from stock to stock gets a part vertex half-way, so that
// a segment lies on the stock exactly when all its vertices carry the
// stock's mark: the finishing pass reads the marks so. Handles are the address of the caller's pointer; an
// operation that replaces what a handle holds releases the old trace or
// list, and leaves it unchanged on failure.
#pragma once

#include <cstdint>

#include "trace/trace.h"
#include "turning/TurnCodes.h"

// Pieces whose ends meet within this are chained into regions.
constexpr double kTurnChainGap = 1e-6;

// The regions of stock minus part, replacing *out (which may come back
// empty). The part is carried to the face and the axis (TurnExtendToAxes,
// whose failures are passed on) and closed through the origin. ERR_EMPTY for
// a null trace or out; TURN_ERR_NOTHING when stock and part do not cross.
ErrorKind TurnMachiningRegions(const Trace_t* stock, const Trace_t* part, TraceListNode_t** out);

// Replaces the list by the regions common to its closed traces and the
// region (the first trace of the list holding a piece of the region's
// boundary decides it). 0 and nothing done for a null region or list;
// ERR_EMPTY for a null handle.
ErrorKind TurnIntersectRegion(const Trace_t* region, TraceListNode_t** list);

// The list's traces cut where the closed trace crosses them and the pieces
// whose middle lies inside or on it removed; the others stay in order. 0 and
// nothing done for a null trace, handle or list.
ErrorKind TurnListRemoveInside(const Trace_t* closed, TraceListNode_t** list);

// *enters 1 when the trace reaches strictly inside the profile closed
// through the origin, 0 when it does not cross it at all (even lying inside),
// otherwise the containment of its last piece (0 outside, -1 on the
// boundary). ERR_EMPTY for a null profile or trace, ERR_BAD_ARG for a null
// out, ERR_FAILED when the profile and its closing segments do not chain into
// one trace.
ErrorKind TurnTraceEntersProfile(const Trace_t* profile, const Trace_t* trace, int32_t* enters);

// Splices into the closed profile each curve of the list (clipped to the
// quadrant) that lies outside it: the stretch of the profile between the
// curve's meeting points that does not hold the profile's start is replaced
// by the curve, joined straight to it. A curve end on the face meets the
// profile straight below it, one on the axis along the axis towards the
// face, any other at its nearest point; a curve whose ray meets nothing is
// left out and the others are spliced. 0 and nothing done for a null profile
// or an empty list.
ErrorKind TurnSpliceCurves(const TraceListNode_t* curves, Trace_t** profile);

// A new node owning a copy of the trace appended to the list. ERR_EMPTY for a
// null trace, ERR_BAD_ARG for a null handle.
ErrorKind TurnListAppendCopy(const Trace_t* trace, TraceListNode_t** list);
