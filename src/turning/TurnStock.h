// Limits and clearance of turning passes: a profile cut at the limit radius
// or axial position, the limit as a line or a given curve and as a pass
// offset by the corner radius, the ends of an open profile carried out to a
// height beyond a box, the highest point of a profile under the tool, and
// the retract coordinate of a clearance record. Also the pieces of a trace
// outside a closed region.
//
// Every function takes the side as a TurnSide (TurnCodes.h) and returns an
// ErrorKind; results are new traces owned by the caller, and on failure the
// caller's traces are as they were.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "cls/MopRecord.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "turning/TurnCodes.h"

// Clearances below this are 0.
constexpr double kTurnClearanceFloor = 1e-14;

// The region of material between the open part profile and the stock
// outline, in *out (a list of one closed trace, replacing what it held):
// the profile is drawn so that it runs from its +x end outside (-x end
// inside, axis end on the face), closed to the stock's box by lines from its
// ends (outside: up from the left end, and from the right end out to the
// stock's side with closeMode 0 or up to its top with closeMode 1; inside:
// down past the stock's bottom; face: along from the start and up (0) or
// out to the side (1) from the end), cut with the stock's box rectangle,
// the largest loop of left-most turns then cut with the stock itself. A null
// profile or stock writes nothing. ERR_EMPTY for another side; ERR_FAILED
// when not exactly one region results; ERR_BAD_ARG for a null block or out.
ErrorKind TurnStockRegion(int32_t closeMode, const void* unused2, const MopTurnParams_t* params,
                          const Trace_t* profile, const Trace_t* stock, TraceListNode_t** out);

// The region under the profile pieces down to the axis, in *out (a new
// closed trace): the pieces joined end to end (within 1e-6, then 1e-4),
// each made to run counter-clockwise, with the rectangle of their box
// (shrunk by the length tolerance) from the axis to its top, the largest
// loop of left-most turns of the pieces inside that box; unless limitMode is
// 1, that loop cut by the limit line (y = limitValue outside and inside,
// x = limitValue on the face, drawn towards -x, +x and +y) keeping the
// largest loop of left-most turns: the part below the limit outside, above
// it inside, right of it on the face. The rectangle's bottom is kept with
// the pieces inside the box even when they stay off the axis. A null list writes
// nothing. ERR_TOL_TOO_SMALL for a length tolerance below 1e-6;
// ERR_FAILED when no loop results; ERR_BAD_ARG for a null block or out.
ErrorKind TurnProfileRegion(const MopTurnParams_t* params, const TraceListNode_t* list, Trace_t** out);

// The pieces of the trace outside the closed region, chained within the
// chord tolerance, in *out (set to null first). A trace that does not touch
// the region's boundary within 1e-14 is copied whole when it lies outside
// and gives nothing when it lies inside. A null region or trace leaves *out
// null. ERR_BAD_ARG for a null out.
ErrorKind TurnTraceOutside(const Trace_t* region, const Trace_t* trace, TraceListNode_t** out);

// The profile cut at the limit (a radius on sides 0 and 1, an axial
// position on side 2), the first piece on the working side (below the limit
// outside, above it inside, left of it on the face) replacing *profile, the
// old profile released. ERR_OUTSIDE_BOX when the limit does not lie beyond
// the profile's box minimum y (outside), below its maximum y (inside) or
// beyond its minimum x (face), or for another side; TURN_ERR_NOTHING with
// the profile unchanged when no piece lies on the working side.
ErrorKind TurnCutAtLimit(int32_t side, double limit, Trace_t** profile);

// The limit of the block's side in *out: a copy of the curve when
// limitCurveMode is 1, else a line across the reference trace's box at
// limitInset inside its outer edge (top outside, bottom inside, right on the
// face). Nothing is written when the curve or the reference is null; *out is
// null for another side. ERR_BAD_ARG for a null block or out.
ErrorKind TurnLimitLine(const void* unused1, const MopTurnParams_t* params, const Trace_t* curve,
                        const Trace_t* reference, Trace_t** out);

// The limit pass: a line at the limit or the profile's box edge, whichever
// lies further out, moved out by the corner radius, trimmed across the
// profile's ends (TurnTrimAcross), in *out. TURN_ERR_NOTHING for a null
// profile or when no piece is left, TURN_ERR_MANY for more than one;
// ERR_BAD_ARG for a null block or out or another side.
ErrorKind TurnLimitPass(const MopTurnParams_t* params, const TTool_t* tool, const Trace_t* profile, Trace_t** out);

// The open profile with both ends carried out to the height H beyond the
// box (outside: above the ends and the box by twice the distance; inside:
// below them and the axis; face: right of them, H an axial position), in a
// new trace in *out. TurnCloseToHeight also joins the two carried ends and
// closes the trace at its start. New vertices keep the z of their end.
// ERR_BAD_ARG for a null or closed profile, a null box or out.
ErrorKind TurnExtendToHeight(int32_t side, double distance, const Trace_t* profile, const Box_t* box, Trace_t** out);
ErrorKind TurnCloseToHeight(int32_t side, double distance, const Trace_t* profile, const Box_t* box, Trace_t** out);

// The highest y where the profile crosses the vertical lines at x, at
// x + insertLength / 4 and at x + insertLength / 2 (the tool's footprint),
// 0 when there is none or it is below 0. ERR_BAD_ARG for a null profile or
// out.
ErrorKind TurnHeightUnderTool(const TTool_t* tool, const Trace_t* profile, double x, double* out);

// The retract coordinate of the block's side (a radius outside and inside,
// an axial position on the face) from its clearance record: mode 0 the part
// (and the stock box) grown by the larger offset (inside: that offset
// itself), 1 beyond the part by partOffset, 2 beyond the stock list (or the
// part without it) by stockOffset, 3 the absolute value; below
// kTurnClearanceFloor it is 0. Inside, "beyond the part" is below the part
// list's first trace's smallest radius above 0, and beyond the stock below
// the stock list's smallest radius above 0 (the stock's bore), used when the
// stock box and the stock list are both given. stockBox is the stock's
// current box in the
// turning plane, null for no stock. A null part list writes nothing.
// TURN_ERR_CLEARANCE_MODE for another mode; ERR_BAD_ARG for a null block,
// record or out, another side, or a clearance that is not finite; ERR_EMPTY
// when the part list's first node has no trace, or on the inside when the
// stock list it reads has no radius above 0.
ErrorKind TurnClearance(const MopTurnParams_t* params, const void* unused2, const MopTurnClearancePart_t* outside,
                        const MopTurnClearancePart_t* inside, const MopTurnClearancePart_t* face,
                        const Box_t* stockBox, const TraceListNode_t* partList, const TraceListNode_t* stockList,
                        const void* unused9, double* out);
