// Turning region offsets: the profile offset engine (TurnOffset.h) applied
// to the shapes the pass generators hold, a profile that grows into a closed
// region of revolution, and the regions of a nest whose boundaries are
// offset one by one.
//
// A tolerance or distance that is not finite, or a tolerance not above 0,
// gives ERR_BAD_ARG before any work. Offsets are made outwards only (a
// negative difference gives the profile itself). An offset that gives
// nothing where a result is needed is ERR_FAILED.
#pragma once

#include <cstdint>

#include "tools/TTool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"

// Differences of outer and inner up to this are no offset.
constexpr double kTurnRegionNoOffset = 1e-6;
// Offset results are simplified at this, and a depth or corner radius up to
// it makes no offset.
constexpr double kTurnRegionSimplify = 1e-6;

// The profile offset by outer - inner to its material side
// (TurnOffsetDirection), carried to the face and the axis
// (TurnExtendToAxes) and closed through the origin (TurnCloseProfile) into
// one trace, the single node of *out (set to null first, owned by the
// caller). A difference of at most kTurnRegionNoOffset, or a negative one,
// gives a copy of the profile. ERR_BAD_ARG for a null profile or out;
// ERR_FAILED when the offset or the extension gives nothing; the caller's
// profile is not changed.
ErrorKind TurnOffsetProfileRegion(double tolerance, const Trace_t* profile, double outer, double inner,
                                  TraceListNode_t** out);

// For every node of the ring in order: its boundary without self-loops,
// offset by TurnOffsetClosed (keepDirection side, skipOpen, distance depth +
// allowance, the tolerance) when depth exceeds kTurnRegionSimplify, the
// results simplified at kTurnRegionSimplify and cleared of zero-length
// segments; otherwise that boundary alone. The node's innerNest receives
// new nest nodes owning the results, and its traceList copies of them (both
// appended to what the node holds). The walk stops at the first failing
// node (ERR_FAILED when its offset gives nothing), the nodes before keeping
// their results. ERR_BAD_ARG for a null ring. Only skipOpen, side,
// tolerance, depth, allowance and ring are read; unusedDepthExtra (added to
// depth) and unusedPointer only fill the arguments TurnOffsetClosed does not
// read; the other unused arguments are not read.
ErrorKind TurnOffsetNestLevels(const void* unused1, const void* unused2, const void* unused3, int32_t skipOpen,
                               const void* unused5, const void* unused6, int32_t side, const void* unused8,
                               const void* unused9, const void* unused10, const void* unused11,
                               const void* unused12, const void* unused13, double tolerance, const void* unused15,
                               double depth, double allowance, double unusedDepthExtra, const void* unusedPointer,
                               TraceNestNode_t* ring);

// For every node of the ring in order: its boundary without self-loops,
// offset by TurnOffsetClosed (keepDirection side, skipOpen, the distance,
// the tolerance) when the tool's corner radius exceeds kTurnRegionSimplify
// (the results simplified and cleared as in TurnOffsetNestLevels), otherwise
// that boundary alone; the results appended to *out. The walk stops at the
// first failing node, the results of the nodes before staying in *out.
// ERR_BAD_ARG for a null ring or out. Only skipOpen, side, tolerance, tool,
// distance, ring and out are read; unusedValue and unusedPointer only fill
// the arguments TurnOffsetClosed does not read; the other unused arguments
// are not read.
ErrorKind TurnOffsetNestTraces(const void* unused1, const void* unused2, const void* unused3, int32_t skipOpen,
                               const void* unused5, int32_t side, const void* unused7, const void* unused8,
                               double tolerance, const TTool_t* tool, double distance, double unusedValue,
                               const void* unusedPointer, TraceNestNode_t* ring, TraceListNode_t** out);
