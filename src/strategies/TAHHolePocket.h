// Hole pocketing passes: helices that descend along a circle, spirals that
// wind outward from a helix to the wall, full circles, lines, half circles
// and arcs, each appended as a pass to the first group of a pass-tree node
// (made when the node has none): PATH_SEG_HELIX for a helix,
// PATH_SEG_SPIRAL for a spiral, PATH_SEG_APPROACH for the approach line of
// a hole's first helix, 0 for every other pass. The hole drivers, thread
// milling and the wave fronts write or extend these passes.
//
// The direction flag: 0 counter-clockwise seen from +Z, any other value
// clockwise, in every builder. Turn counts of helices and spirals are capped
// at kHoleMaxTurns, point counts at kTahCirclePointsMax (ERR_BAD_ARG above),
// so that a tiny pitch or step cannot fill memory. A builder that fails
// leaves the passes made before it in the node and frees its partial pass.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// A helix radius too small for a pitch from the ramp angle, or a cut
// diameter that is no diameter.
enum : ErrorKind { ERR_HOLE_DIAMETER = -36 };

// Pass codes of hole pocketing (the spiral's is the value of a cut that
// carries a contour to ramp along).
enum : int32_t {
  PATH_SEG_HELIX = 118,
  PATH_SEG_SPIRAL = PATH_SEG_CUT_RAMPED,
};

constexpr int32_t kHoleMaxTurns = 1000000;
// A helix radius at or below this gives no pitch from a ramp angle.
constexpr double kHoleMinRadius = 1e-6;
// Points, radii and depths this close are one.
constexpr double kHoleSame = 1e-6;

// The passes of every level of one hole (levels: the ring from the top
// down; null: nothing): per level a new pass-tree node stored in the
// level's region tree, a helix of the engage block's helix diameter from
// above the level (the first from the approach height above the centre's
// z) down to the level, a spiral out to the cut diameter (a line when the
// cut diameter is not wider than the helix), the finish circle when the
// residual pass flag asks for it, and the line back to the helix end on all
// levels but the last; then the links between levels and the approach line.
// pitchCell starts as the engage block's pitch and carries the last helix's.
// ERR_HOLE_DIAMETER for a cut diameter at most kHoleSame.
ErrorKind TahHolePocketLevels(double tolerance, double stepover, const MopGlobalParams_t* globalParams,
                              const MopEngageRetract_t* engageRetract, const Vec3_t* centre, double cutDiameter,
                              double* pitchCell, TahLevel_t* levels);
// One hole-profiling level: a helix along the wall (radius cutDiameter / 2)
// from the centre's z to the level and a full turn at its bottom along the
// helix's own polygon, so that the bottom turn cuts the wall the helix cut.
ErrorKind TahHolePocketProfile(double tolerance, const MopGlobalParams_t* globalParams,
                               const MopEngageRetract_t* engageRetract, const Vec3_t* centre, double cutDiameter,
                               double* pitchCell, TahLevel_t* level);
// Helix passes from the centre's z down to bottomZ on the circle of the
// radius, ending where its polygon (TahOffsetCirclePoints, turned by
// startAngle degrees) starts. mode 0 keeps the pitch (unless the depth is a
// whole number of pitches), 1 whole turns, 2 one pass per turn. The pitch is
// *pitchCell when pitchGiven, else tan(rampAngle) x 2 pi radius; the pitch
// used is written back. *firstPoint and *lastPoint: the first point of the
// first pass and the last of the last (the centre when nothing descends).
// ERR_HOLE_DIAMETER for a radius at most kHoleMinRadius without a given
// pitch; ERR_BAD_ARG for values not finite, a pitch not above 0, or more
// than kHoleMaxTurns turns.
ErrorKind TahHolePocketHelix(double tolerance, double bottomZ, int32_t direction, double startAngle,
                             const Vec3_t* centre, int32_t mode, int32_t pitchGiven, double radius, double* pitchCell,
                             double rampAngle, Vec3_t* firstPoint, Vec3_t* lastPoint, TraceNestNode_t* node);
// One spiral pass at height z from start out to the circle through *end,
// stepping at most `step` a turn; *end receives the pass's last point.
// Nothing when the start radius is not below the end radius (by more than
// kHoleSame).
ErrorKind TahHolePocketSpiralOut(double tolerance, double z, double step, int32_t direction, const Vec3_t* centre,
                                 const Vec3_t* start, Vec3_t* end, TraceNestNode_t* node);
// A full circle about the centre through *point (nothing for a radius below
// kHoleSame); *point receives its end.
ErrorKind TahHolePocketCircle(int32_t direction, const Vec3_t* centre, Vec3_t* point, TraceNestNode_t* node);
// A line pass from a to b (nothing when they coincide in XY within 1e-14).
ErrorKind TahHolePocketLine(const Vec3_t* a, const Vec3_t* b, TraceNestNode_t* node);
// The pitch alone into *pitchCell: given, or from the ramp angle; with
// fitToDepth, a whole number of turns over the depth (one turn when the
// depth is below the pitch).
void TahHolePocketHelixPitch(int32_t fitToDepth, int32_t pitchGiven, double radius, double rampAngle, double depth,
                             double* pitchCell);

// Builders kept for callers to come.
// An arc about the centre from a to b the short way (longWay: the long way;
// a half circle turns right of a - centre, left with longWay).
ErrorKind TahHolePocketArc(const Vec3_t* centre, const Vec3_t* a, const Vec3_t* b, int32_t longWay,
                           TraceNestNode_t* node);
// A half circle from a to b, counter-clockwise (bulging right of a to b) or
// clockwise.
ErrorKind TahHolePocketHalfCircle(const Vec3_t* a, const Vec3_t* b, int32_t clockwise, TraceNestNode_t* node);
// A new trace from the trace's end P to the point Q: a half circle to the
// middle M of P and Q bulging along P's end tangent, then a quarter circle
// rising in the vertical plane through M and Q to Q raised by half their XY
// distance. *out null when P and M coincide.
ErrorKind TahHolePocketLeadOutTrace(const Trace_t* trace, const Vec3_t* point, Trace_t** out);
// A half circle whose trace, when the node has a pass before it, becomes
// the lead-out from that pass's end to b.
ErrorKind TahHolePocketHalfCircleLeadOut(const Vec3_t* a, const Vec3_t* b, int32_t clockwise, TraceNestNode_t* node);
// A line that, between the pass before it and the first pass of the other
// node, is rounded (TraceRoundLink) when that makes a link.
ErrorKind TahHolePocketLineRounded(const Vec3_t* a, const Vec3_t* b, TraceNestNode_t* node,
                                   TraceNestNode_t* otherNode);
