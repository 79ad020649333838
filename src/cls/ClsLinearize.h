// Arc linearisation: the two discretisers of one arc and the operations that
// replace the CIRCLE records of a document by GOTO points.
//
// An arc runs from a start point S to an end point E about the CIRCLE's
// centre and axis. Its sweep is the angle from S to E counted
// counter-clockwise about the axis, in (0, 2pi]; coincident start and end
// directions make a full turn. Points are placed on the circle through S
// about the axis; along the axis they rise from S's height to E's in
// proportion to the angle, so a helical arc keeps its ramp. Point arrays hold
// Vec3_t elements.
//
// The document operations keep the relative order of the records they do
// not touch and move nodes rather than copying them. An arc's replacement is
// built aside and spliced in only when complete: a failure leaves that arc,
// and every record after it, as it was.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"

// Segment count above which an arc is not cut finer: a chord tolerance far
// below the radius's precision would otherwise ask for billions of points.
constexpr int32_t kClsMaxArcSegments = 1 << 20;

// The sweep from S to E (radians, (0, 2pi]). -3 when S or E lies within 1e-6
// of the axis through the centre, or the axis has no direction.
ErrorKind ClsArcSweep(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, double* sweep);

// Clears the array and fills it with S, the inner points at the angular step
// of the chord tolerance (at least 3 segments, at most kClsMaxArcSegments),
// and E. A positive tolerance too small for its step to differ from 0 gives
// kClsMaxArcSegments segments; a tolerance of 0 or below gives 3. On failure
// (-3) the array is untouched.
ErrorKind ClsArcToPoints(double chordTol, const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end,
                         Array_t* points);

// Whole turns at most that a HELIX or SPIRAL record may ask of its arc: more
// could not be cut into chords.
constexpr int32_t kClsMaxHelixTurns = 100000;

// The revolutions a HELIX (lead, total depth) or SPIRAL (lead, total
// length) record of that type gives the CIRCLE after it: total / lead, the
// figure the posting engine writes as [HELIX_NUM_REV] and [SPIRAL_NUM_REV].
// 0 for no turn: a helix whose lead is not above 1e-6, a spiral whose lead
// is not above 1e-6 in size, another type or a null record.
double ClsHelixRevolutions(int32_t type, const ClsHelix_t* helix);

// The turns a control makes of that arc, the last ending at the arc's end:
// the revolutions' size rounded up (a whole number to within 1e-9 taken as
// it is), at least 1. The example definitions post them as the helix
// block's P[FUP[[HELIX_NUM_REV]]]; LinuxCNC's interpreter turns that often.
// Revolutions beyond kClsMaxHelixTurns give kClsMaxHelixTurns + 1.
int32_t ClsHelixTurns(int32_t type, const ClsHelix_t* helix);

// The points of the arc from S to E about the CIRCLE's centre and axis made
// in `turns` turns: turns - 1 whole turns more than the sweep from S to E,
// the distance from the axis going from S's to E's and the height along the
// axis from S's to E's, each in proportion to the angle (a helix keeps its
// radius, a spiral changes it). Filled as ClsArcToPoints fills, the angular
// step that of the larger radius. -2 for turns outside 1 to
// kClsMaxHelixTurns and -3 as ClsArcToPoints, both with the array
// untouched.
ErrorKind ClsHelixArcToPoints(double chordTol, const ClsCircle_t* circle, int32_t turns, const Vec3_t* start,
                              const Vec3_t* end, Array_t* points);

// 6 to 100 points over the arc at the chord tolerance of the tolerance table;
// *points is created when null. With a null S or E nothing is done (count 0).
ErrorKind ClsArcSamplePoints(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, int32_t* count,
                             Array_t** points);

// Replaces every arc by points; with keepParallel set an arc whose axis lies
// along an axis of the document's MSYS frame stays. -9 for a null address, 0
// for a null document.
ErrorKind ClsLinearizeArcsEx(double chordTol, ClsDocument_t** doc, int32_t keepParallel);
ErrorKind ClsLinearizeAllArcs(double chordTol, ClsDocument_t** doc);

// Mode 0 keeps arcs whose radius exceeds the limit, mode 1 arcs with 2 r
// sweep above it, other modes none. An arc not kept that spans more than
// three steps becomes points, a smaller one a straight move. -9 for null.
ErrorKind ClsLinearizeArcs(int32_t mode, double chordTol, double limit, ClsDocument_t* doc);

// Replaces arcs whose opening angle (0 to pi) is at most the limit. -9 for
// null.
ErrorKind ClsLinearizeArcsByAngle(double chordTol, double angleLimit, ClsDocument_t* doc);
