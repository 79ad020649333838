// Tool-angle trimming of turning profiles: a profile (TurnCodes.h) replaced
// by one the insert can follow. TurnTrimEdgeAngle and TurnTrimTrailAngle
// replace, one stretch at a time, a stretch steeper than the insert's edge
// (`edgeAngle`) or back (`trailAngle`) allows by a straight limiting line at
// that angle; five wrappers apply the fills of TurnFill.h to a profile in
// place.
//
// A trim walks the segments of the profile's chord polyline W (chord
// tolerance t, slot 7; zero-length segments removed). A segment from F to U
// is looked at when it runs towards -x (trail) or towards the axis (edge).
// G is the vertex before F, for the first segment the start vertex of the
// reference trace's segment nearest F; c the sign of the turn G, F, U (1
// left, -1 right); E the angle in degrees, counter-clockwise in [0, 360),
// from +y (trail) or +x (edge) to F - U; T the tool's angle; I the top of the
// profile's box (trail) or of W's (edge).
//
//              trail                               edge
//   c > 0  skip when T > 180 - E                skip when T > E
//          line from the top I down to U,       line from F down to the axis,
//          slope tan(T + 85 deg), keeps the     slope tan(T - 5 deg), keeps the
//          line's piece ending at U             line's piece starting at F
//   c < 0  skip when T > 360 - E                skip when T > 180 - E
//          line from F down to the axis,        line from the top I down to U,
//          slope tan(95 deg - T), piece         slope tan(185 deg - T), piece
//          starting at F                        ending at U
//   chain  left-most                            right-most
//
// The profile and the line (tag kTurnTrimLineTag) are cut at their
// crossings; of the pieces whose end named above is that point exactly the
// line's is kept and the profile's dropped, of the others the profile's kept
// and the line's dropped; the pieces chained within kTurnChainGap must make
// exactly one trace, the next profile (tag 0), and the trim starts again on
// it. It ends when no segment is left to trim. Passed over: a segment whose
// turn is straight on (c exactly 0), one whose limiting line has a slope
// within kTurnTrimFlatSlope of 0 (it would never reach the axis or the top)
// and one whose line has no length (its anchor already on the axis or the
// top); a slope that is not finite draws the line straight up or down. A
// trim's state (the entry reversals, the top) is its own: trims may run at
// once on several threads, and one may run inside another.
//
// Handles are the address of the caller's Trace_t pointer: a trim or fill
// works on copies and replaces the trace behind the handle (releasing it)
// only on success; on failure the caller's trace is as it was, and the
// reference trace is never changed.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "turning/TurnCodes.h"

// The ring tag of a limiting line while it and the profile are cut and
// sorted.
constexpr int32_t kTurnTrimLineTag = 401;
// A limiting line this close to level would never reach the axis or the
// top: its segment is passed over.
constexpr double kTurnTrimFlatSlope = 1e-12;

// The trims of the tool's `trailAngle` and `edgeAngle` (TurnToolValuesOf).
// The reference trace is the profile as the caller held it before any trim;
// the trail trim turns a reference that runs counter-clockwise, the edge
// trim one that runs clockwise, the other way for its own use.
// reverseFirst 1 (trail) or -1 (edge) reverses the profile for the trim; it
// comes back in its own direction. ERR_EMPTY for a null handle, an empty
// one, a null reference or tool; ERR_BAD_ARG for an angle or a coordinate
// that is not finite; ERR_TOL_TOO_SMALL when slot 7 is below kTolPoint;
// ERR_FAILED when the chain does not give exactly one trace, a trim leaves
// the profile as it was, or the trims run over 4 x (the profile's vertex
// count + 16); the trace kernel's codes passed on.
ErrorKind TurnTrimTrailAngle(const Trace_t* reference, const TTool_t* tool, int32_t reverseFirst,
                             Trace_t** profile);
ErrorKind TurnTrimEdgeAngle(const Trace_t* reference, const TTool_t* tool, int32_t reverseFirst, Trace_t** profile);

// TurnFillAngleShadow with the tool's hand and `edgeAngle` from index 0;
// nothing done (0) when the angle is within 1e-6 of 0 or the hand is
// TURN_HAND_NONE. ERR_BAD_ARG for a null tool or handle; 0 for an empty
// handle.
ErrorKind TurnFillToolShadow(const TTool_t* tool, Trace_t** profile);

// The fills run one after the other on a copy of the profile, each from
// index 0; the result in the profile's orientation, simplified within
// kTurnFillSimplify, replaces it. ERR_EMPTY for a null handle, 0 for an empty
// one, ERR_BAD_ARG for a null box; a fill's failure is passed on.
// Valleys (TurnFillYExtrema mode 0), then peaks (mode 1).
ErrorKind TurnFillValleysPeaks(Trace_t** profile);
// TurnFillXExtremaToAxis mode 0, then mode 1.
ErrorKind TurnFillBumpsToAxis(Trace_t** profile);
// TurnFillXMaxima, which writes the box.
ErrorKind TurnFillRightBumps(Box_t* box, Trace_t** profile);
// TurnFillValleysPeaks (its failure left the copy as it was and is not
// looked at), then TurnFillXMaximaInBox with the top of the box.
ErrorKind TurnFillValleysPeaksRight(const Box_t* box, Trace_t** profile);
