// Wave-front pocketing: circular fronts of a cleared region, each the arc of
// a clearance circle between the two places where it touches the walls,
// followed by a return behind it and a link to the next front. This file
// holds the pieces every front is made of: the side contacts of a clearance
// circle, the front arc, the return, the links along the wall or around two
// circles, a piece of a trace between two places, an arc's mid point and a
// trace's tangent at a point.
//
// All pieces are planar: distances, orientations and nearest points are
// taken in XY; Z comes from the inputs and is set by the callers. The
// direction flag of every piece: 0 counter-clockwise about +Z, any other
// value clockwise (about -Z). A trace result is a new one-node trace list
// (segment code 0) owned by the caller.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracePositions.h"
#include "trace/tracenest.h"

// The walls of one region, their segments indexed by their boxes once, so
// that the contacts of many clearance circles are found without measuring
// every segment for every circle. The traces must outlive the record
// unchanged. The results equal those of a walk over all segments in trace
// and segment order (ties go to the earlier segment).
struct TaWaveFrontWalls_t;
// ERR_BAD_ARG for a null out; an empty list gives walls that touch nothing.
ErrorKind TaWaveFrontWallsCreate(const TraceListNode_t* walls, TaWaveFrontWalls_t** out);
void TaWaveFrontWallsFree(TaWaveFrontWalls_t** walls);

// Tries of the side contact search, each widening the accepted distance
// error by twice the tolerance (x, 3x, 5x, 7x, 9x).
constexpr int32_t kWaveFrontSideTries = 5;
// A contact's distance error is never accepted above this share of the
// clearance.
constexpr double kWaveFrontSideShare = 0.1;
// Points this close in XY are one (arc mid points, near starts).
constexpr double kWaveFrontSame = 1e-6;
// A wall link is made only between points at most this many stepovers apart.
constexpr double kWaveFrontLinkReach = 2.5;
// A wall piece whose start tangent has at least this dot product with the
// link's direction is taken as it is.
constexpr double kWaveFrontLinkDot = 0.8;

// The two contacts of the clearance circle about centre with the walls:
// sides[0] the left one (CvOrientation2D(back point, centre, contact) = +1,
// the back point being centre - clearance x direction), sides[1] the right
// one; z 0, (0, 0, 0) where a side is not found. A wall segment counts when
// the distance d of its nearest point to the centre has |d - clearance| at
// most min(0.1 clearance, c), c growing over five tries from the tolerance
// by twice the tolerance a try; a side keeps the contact of smallest error
// (the earlier on ties). *count: sides found (0, 1 or 2). Nothing is found
// for a clearance, tolerance or centre that is not finite.
void TaWaveFrontFindSidePoints(double tolerance, const Vec3_t* centre, const Vec3_t* direction,
                               const TaWaveFrontWalls_t* walls, double clearance, Vec3_t sides[2], int32_t* count);
// The contact of the clearance circle about centre with the walls (error at
// most min(tolerance, 0.1 clearance)) nearest to point; 1 when found.
int TaWaveFrontContactNearest(double tolerance, const Vec3_t* point, const Vec3_t* centre,
                              const TaWaveFrontWalls_t* walls, double clearance, Vec3_t* out);

// The front arc through centre + radius x direction between the two side
// points, turning as the flag says: from the right contact to the left one
// for flag 0.
ErrorKind TaWaveFrontArc(int32_t flag, const Vec3_t* centre, const Vec3_t* direction, double radius,
                         const Vec3_t sides[2], TraceListNode_t** out);
// The return behind the front arc start -> end about centre (direction the
// front's advance): two corner arcs of radius min(stepover, radius / 2 when
// radius < 2 stepover) and the line between them, or, when the corners do
// not turn the flag's way, the arc from end back around the centre. It ends
// at the arc's start.
ErrorKind TaWaveFrontReturn(int32_t flag, double stepover, const Vec3_t* centre, const Vec3_t* direction,
                            const Vec3_t* arcStart, const Vec3_t* arcEnd, double radius, TraceListNode_t** out);
// The link along the wall from `from` to `to`: the piece of the wall trace
// nearest to both that starts along the direction to `to` (or the shorter
// one). *out null when no walls, the points' nearest places lie on
// different traces, or the points lie more than 2.5 stepovers apart.
ErrorKind TaWaveFrontWallLink(double stepover, const Vec3_t* from, const Vec3_t* to, TraceNestNode_t* walls,
                              TraceListNode_t** out);
// The link from `from` (on the circle about previousCentre) to `to` (on the
// circle about nextCentre) by two corner arcs of radius min(stepover, both
// radii) and a line, one corner and a line, or a line; *out null when only
// the second corner turns the flag's way.
ErrorKind TaWaveFrontCircleLink(int32_t flag, double stepover, const Vec3_t* from, const Vec3_t* previousCentre,
                                double previousRadius, const Vec3_t* to, const Vec3_t* nextCentre,
                                double nextRadius, TraceListNode_t** out);
// The piece of the trace between two places, forward along it or backward;
// between two places of one segment it is the part between them, whatever
// their order, and never wraps around. An arc keeps its arc point at the
// mean fraction of its ends. ERR_BAD_ARG for a null trace or place.
ErrorKind TaWaveFrontTracePiece(int32_t forward, const Trace_t* trace, const TracePosition_t* from,
                                const TracePosition_t* to, Trace_t** out);
// The mid point of the arc about centre from `from` to `to` turning the
// flag's way: 1, or 0 with the chord's midpoint when the ends coincide
// within 1e-6 in XY.
int TaWaveFrontArcMidPoint(int32_t flag, const Vec3_t* centre, const Vec3_t* from, const Vec3_t* to, Vec3_t* out);
// The unit tangent of the trace at its place nearest to the point (the
// outgoing one where it is longer than the incoming one). The status of
// the normalisation (ERR_DEGENERATE for no tangent).
ErrorKind TaWaveFrontTangentAt(const Vec3_t* point, const Trace_t* trace, Vec3_t* out);
