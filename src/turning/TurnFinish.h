// The finishing pass of a turning region: the path of the tool's reference
// point along the part side of the region (TurnRegions.h), from a start
// point to an end point the caller gives, at the corner radius plus the
// allowance from the part and, for a grooving insert, shifted by the
// distances from the reference point to the insert's two corners. Also the
// splitting, trimming and extending steps the pass is built from.
//
// D, the insert-width direction of a side: (+1, 0) outside, (-1, 0) inside,
// (0, -1) on the face. Facing classes of a segment by its right-hand normal
// n = (dy, -dx) against the side's two reference vectors R1 and R2
// (outside (0, -1) and (1, 0); inside (0, 1) and (-1, 0); face (-1, 0) and
// (0, -1)): class 1 when n . R1 is within kTurnFacingSlack of 1, class 2
// when within it of -1, else class 3 when n . R2 > 0 and class 4 otherwise.
// On a clockwise region class 1 is the stock side, class 2 the part side
// opposite it, classes 3 and 4 the two kinds of flank.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"

// Dot products within this of 1 count as parallel.
constexpr double kTurnFacingSlack = 1e-6;
// Pieces of the pass loop no longer than this are dropped, ends within it
// closed.
constexpr double kTurnPassShort = 1e-5;

// The profile's stretches appended, by facing class, to the lists of classes
// 3, 4, 2 and 1 (each chained end to end within kTurnFacingSlack). Arcs are
// classed by their chords at the chord tolerance; the stretches keep them.
// ERR_EMPTY for a null profile, ERR_BAD_ARG for a null list handle or a side
// that is none of the three, ERR_TOL_TOO_SMALL when slot 7 is below 1e-6.
ErrorKind TurnSplitByFacing(int32_t side, const Trace_t* profile, TraceListNode_t** class3,
                            TraceListNode_t** class4, TraceListNode_t** class2, TraceListNode_t** class1);

// The part of the closed trace between start and end, cut by lines along D
// through them (where a line misses, at the trace's point nearest to the
// point), without the pieces lying beyond both on the material side; two or
// more pieces chained within the chord tolerance. *out is freed and set to
// the pieces. ERR_BAD_ARG for a null trace, point or out.
ErrorKind TurnTrimAlong(int32_t side, const Vec3_t* start, const Vec3_t* end, const Trace_t* trace,
                        TraceListNode_t** out);

// The part of the trace between lines across D through start and end: the
// pieces whose half-length point lies strictly within the span of the two
// (widened by 1e-6 at both ends), chained within the chord tolerance. *out
// is freed and set to the pieces. ERR_BAD_ARG for a null trace, point or out.
ErrorKind TurnTrimAcross(int32_t side, const Vec3_t* start, const Vec3_t* end, const Trace_t* trace,
                         TraceListNode_t** out);

// The open trace extended by length + 1e-6 along direction: a new last
// vertex when the trace runs along the direction at half its length, else a
// new first vertex. Nothing is done for a null trace.
ErrorKind TurnExtendAlong(const Vec3_t* direction, double length, Trace_t* trace);

// The finishing pass of the region held by the node (its boundary, made
// clockwise in place), between start and end: the part-side stretches
// offset by R = cornerRadius + max(allowance, 0) into the region and over by
// the corner distances of the tool's grooveReference, closed with the stock
// side into one loop (the longest), trimmed by TurnTrimAlong. Where the
// region's marks (TurnCodes.h) show the part meeting the stock on an end
// face of the stock or beyond the part's end, the pass is built round the
// region carried past the stock there: the part's faces at that end (lines
// across D) are left to facing and parting, the part side runs on along D
// out beyond the stock's box, and lines there, 3 R and the insert's corners
// beyond the stock's box, stand in for the stock's ends, so that the pass
// comes in and goes out clear of the stock by R; the stock's own ends are
// not offset as part walls. On success the
// node's traceList gets a copy of the pass and its innerNest a node owning
// the pass. ERR_EMPTY for a null node or one without a boundary; ERR_BAD_ARG
// for a side that is none of the three, a tolerance not above 0, an
// allowance that is not finite, null points or a grooveReference other than
// 0, 1, 2; TURN_ERR_NOTHING when the region has no class-1 stretch or no
// pass is left; TURN_ERR_MANY when the trim leaves more than one pass.
ErrorKind TurnProfilePass(int32_t side, double tolerance, double allowance, const Vec3_t* start, const Vec3_t* end,
                          const TTool_t* tool, TraceNestNode_t* node);
