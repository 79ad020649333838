// Locating and cutting turning profiles: the small questions the pass
// generators ask of a profile in the turning plane (TurnCodes.h). Where does
// a point meet the profile along a horizontal or vertical probe, what is the
// stretch between two such meetings, where does a ray first hit a trace, and
// may the tool go straight from the end of one pass to the start of the next
// without entering a closed trace.
//
// Positions are TracePosition_t records on the caller's profile (borrowed,
// valid while it is unchanged). An operation that replaces the trace behind
// a handle releases the old one, and changes nothing on failure. Points
// whose coordinates are not finite give ERR_BAD_ARG.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"
#include "turning/TurnCodes.h"

// Probes are drawn this far beyond the top of the profile's box.
constexpr double kTurnProbeReach = 2.0;
// A link that comes this close to the closed trace touches it.
constexpr double kTurnLinkTouch = 1e-6;

// The point of the position (x and y; z taken as 0) projected onto the
// trace: the position gets the trace, the segment's start node, the nearest
// point, its parameter and the segment's index. *distance (may be null) the
// XY distance to it, *arcLength (may be null) the trace's length from its
// first vertex to the segment's start vertex plus the straight distance from
// there to the point. ERR_BAD_ARG for a null trace or position, or a trace
// without a segment.
ErrorKind TurnProjectPoint(Trace_t* trace, TracePosition_t* position, double* distance, double* arcLength);

// Where the point meets the profile: its projection when it lies exactly on
// it, else the crossing of the first of two probes (horizontal: towards x = 0
// and towards the box's top x + kTurnProbeReach; vertical: towards y = 0 and
// towards the top y + kTurnProbeReach) that meets the profile, the crossing
// taken first in the profile's segment order. With both met, first = 1
// takes the one nearer the profile's start by arc length, first = 0 the one
// nearer its end, equal lengths the second probe's. When no probe meets the
// profile the result is 0 and the position is unchanged. ERR_EMPTY for a
// null profile or handle, ERR_BAD_ARG for a null position.
ErrorKind TurnLocateOnProfile(double x, double y, int32_t horizontal, int32_t first, Trace_t** profile,
                              TracePosition_t* position);

// Replaces the profile by its stretch from where (x1, y1) meets it
// (first = 1) to where (x2, y2) meets it (first = 0), probing in the one
// direction for both. ERR_EMPTY for a null profile; ERR_FAILED when a point
// meets no probe or the stretch is empty, the profile then unchanged.
ErrorKind TurnCutProfileBetween(int32_t horizontal, double x1, double y1, double x2, double y2, Trace_t** profile);

// The open profile cut in the middle of its span and both halves extended by
// length at the cut, as two new traces in order replacing *out. The cut
// point is where a probe from the middle of the line joining the ends' x
// (outside: kTurnProbeReach above the box, inside: below it) or ends' y
// (face: beyond the box's top x) first meets the profile, going towards it.
// The first half gets a new last vertex length along its end tangent, the
// second a new first vertex length back along its start tangent. 0 and
// nothing written for a null profile; ERR_BAD_ARG for a null out, a side
// that is none of the three or a length that is not finite; ERR_FAILED when
// the probe misses the profile.
ErrorKind TurnSplitAndExtend(int32_t side, double length, const Trace_t* profile, TraceListNode_t** out);

// The crossing of the ray from start along direction with the trace that is
// nearest to start along the ray (the earliest in the trace's segment order
// of equally near ones): *found 1 and *point, else *found 0. The ray reaches
// one past the farther corner of the trace's box. A null trace gives 0 and
// *found 0; ERR_BAD_ARG for a null argument otherwise, a start or direction
// that is not finite, or a direction of no length.
ErrorKind TurnRayFirstCrossing(const Vec3_t* start, const Vec3_t* direction, Trace_t* trace, Vec3_t* point,
                               int32_t* found);

// 1 when the straight link from the end of the previous pass to the start of
// the next one stays clear of the closed trace: the two are at most gap
// apart, the link comes nowhere within kTurnLinkTouch of the trace, and the
// next pass starts strictly outside it. 0 otherwise, also for null or empty
// passes or trace, a gap that is not a positive number, and whenever a test
// fails (the failure is traced): a failed test never lets a link through.
int TurnLinkIsClear(const Trace_t* closed, double gap, const Trace_t* previous, const Trace_t* next);

// The closed trace prepared for many link tests: its segments sorted for the
// touch test and its containment index, built once. The trace must outlive
// the record unchanged. TurnLinkIsClearPrepared answers exactly as
// TurnLinkIsClear on the trace it was made from. ERR_BAD_ARG for a null
// trace or out.
struct TurnLinkPrepared_t;
ErrorKind TurnLinkPrepare(const Trace_t* closed, TurnLinkPrepared_t** out);
int TurnLinkIsClearPrepared(const TurnLinkPrepared_t* prepared, double gap, const Trace_t* previous,
                            const Trace_t* next);
void TurnLinkPreparedFree(TurnLinkPrepared_t** prepared);
