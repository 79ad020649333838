// The offset engine of the turning passes: a turning profile (TurnCodes.h)
// offset to one side by a distance, the results a trace list owned by the
// caller. Closed profiles give closed loops, open ones the open stretches on
// one side (no end caps, the return half dropped).
//
// The engine only schedules the trace kernel's offsets: a direct raw offset
// cleaned into loops, retried on copies simplified at 3, 9 and 27 times the
// simplification tolerance g, and for a closed profile a last Voronoi offset
// (TraceOffsetAttempt) of the copy simplified at 81 g. An offset that yields
// nothing is no failure: empty result and 0.
//
// Every operation sets its out list to null first. A distance or tolerance
// that is not finite, a tolerance not above 0, a maximum deviation that is
// not finite, or a profile holding a coordinate that is not finite gives
// ERR_BAD_ARG before any work; tolerance slot 1 (and slot 7 where read)
// below 1e-6 gives ERR_TOL_TOO_SMALL. The caller's profile is never changed.
#pragma once

#include <cstdint>

#include "trace/trace.h"
#include "turning/TurnCodes.h"

// Loops that come within this of their source are dropped.
constexpr double kTurnOffsetContact = 1e-6;
// Raw offset pieces are chained within this, and the gap closed when a
// chained trace ends this near its start.
constexpr double kTurnOffsetChainGap = 1e-11;
constexpr double kTurnOffsetCloseGap = 1e-7;

// The offsets of a profile at the distance (left of the direction of travel
// for keepDirection 1, of the reversed profile for 0, results running like
// the profile). g is the tolerance, or the smaller of *maxDeviation and the
// tolerance, the first copy then simplified at g. A closed profile enclosing
// no more than 10 x slot 1 gives nothing without an attempt; results must
// enclose more than max(g^2, 10 x slot 1). An open profile goes to
// TurnOffsetOpen. skipOpen is handed on. unusedValue and unusedPointer are
// not read. A null profile gives an empty result and 0. The Voronoi
// fallback's ERR_NO_MEMORY and ERR_CANCELLED are passed up; its other
// failures count as no offset.
ErrorKind TurnOffsetClosed(int32_t keepDirection, int32_t skipOpen, double distance, double unusedValue,
                           const void* unusedPointer, double tolerance, const double* maxDeviation,
                           const Trace_t* profile, TraceListNode_t** out);

// One raw offset of the source at the distance, raw tolerance minimumSize:
// side 0 broken at sharp concave corners (openSide 0), or side 1 in one piece
// (openSide 1, skipOpen 0; openSide 1 with skipOpen set makes none). The
// pieces are split at their own and mutual crossings, chained within
// kTurnOffsetChainGap (left-most turns), gaps up to kTurnOffsetCloseGap
// closed, and the closed traces kept that enclose more than
// max(minimumSize^2, 10 x slot 1) and come nowhere within kTurnOffsetContact
// of the source. A source of fewer than two vertices, or a null one, gives
// nothing.
ErrorKind TurnOffsetLoops(int32_t openSide, int32_t skipOpen, double distance, double minimumSize,
                          const Trace_t* source, TraceListNode_t** out);

// The open offsets on one side of an open profile (left for keepDirection
// 1, right for 0), made from the offset loop around the profile's
// there-and-back loop: the runs of vertices that come neither from the
// return half nor from the turns onto it, chained within the chord
// tolerance (slot 7) and cleaned. Four attempts (g, 3 g, 9 g, 27 g), no
// fallback. ERR_BAD_ARG for a closed profile. unusedValue and unusedPointer
// are not read.
ErrorKind TurnOffsetOpen(int32_t keepDirection, int32_t skipOpen, double distance, double unusedValue,
                         const void* unusedPointer, double tolerance, const double* maxDeviation,
                         const Trace_t* profile, TraceListNode_t** out);

// The keepDirection that puts TurnOffsetClosed's offset on the material
// side. Closed: 1 unless the profile runs counter-clockwise. Open (arcs
// flattened within slot 7): the segment starting highest (first of equals;
// segments running straight down to the axis skipped) decides, 1 when it
// runs towards +x or straight up, else 0; 0 when none. ERR_EMPTY for a null
// profile, ERR_BAD_ARG for a null flag.
ErrorKind TurnOffsetDirection(const Trace_t* profile, int32_t* flag);

// Test seam: called at the end of every TurnOffsetLoops that got past its
// argument checks (the direct attempts of TurnOffsetClosed and
// TurnOffsetOpen) with its source and its output, which it may free and
// clear to make the attempt come out empty. Null removes it. Process-wide;
// not for production use.
using TurnOffsetLoopsHook = void (*)(void* context, const Trace_t* source, TraceListNode_t** out);
void TurnOffsetSetLoopsHook(TurnOffsetLoopsHook hook, void* context);
