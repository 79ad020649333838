// Spiral finishing passes: an Archimedean spiral about a centre, its turns
// cut where they cross the boundaries of a region (an outer trace with
// holes), the inside pieces kept as cut passes (PATH_SEG_CUT) and
// successive pieces on one boundary joined by the stretch of that boundary
// between them (PATH_SEG_TRANSITION). Every vertex lies at the given height.
//
// A region is a TraceNestNode_t: boundary the outer trace, children the
// holes, whose children are the regions inside them. The passes of a region
// go into one group of its traceLists (freed and replaced on every call);
// the regions inside its holes follow it, each with its own spiral. A
// centre circle (radius above kSprialMinCentreCircle) is a new hole node
// appended to the region's holes; it belongs to the region's nest from then
// on. The centre is written to the caller's point only.
//
// A failure stops the walk: the regions finished before keep their groups,
// the failing region's list is empty.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// A centre circle at most this large adds no hole.
constexpr double kSprialMinCentreCircle = 0.002;
// A spiral whose turns would take more points than this is refused
// (ERR_BAD_ARG): the stepover is absurd for the region.
constexpr int64_t kSprialMaxPoints = 10000000;
// A stepover at or below this (or not finite) is refused without a turn count.
constexpr double kSprialMinStepover = 1e-14;
// The inscribed-circle search that places a computed centre.
constexpr double kSprialCentreTolerance = 0.001;

// The spiral of every top-level region of the list (ring order), each
// followed by the regions inside its holes. tolerance: chord tolerance of
// the turns; centreCircle: radius of the extra hole about the centre;
// centre: the centre used (useGivenCentre non-zero) and written back (z
// set); inward non-zero winds from the outside in; cutDirection with inward
// sets the sense (clockwise when inward and cutDirection 0, or outward and
// cutDirection 1), 1 also reverses the boundary passes; boundaryPasses
// non-zero appends the outer boundary (to the spiral's group) and every
// hole (a group each); turnCount (may be null): the number of turns (below
// 1 counts as 1), else the stepover gives them. ERR_BAD_ARG for a null
// list, centre, a tolerance not above 0, a stepover at or below
// kSprialMinStepover without a turn count, or more than kSprialMaxPoints
// points; ERR_EMPTY for a region without outer trace.
ErrorKind TaSprialPattern(double tolerance, double z, double centreCircle, Vec3_t* centre, int32_t useGivenCentre,
                          int32_t inward, int32_t cutDirection, int32_t boundaryPasses, const int32_t* turnCount,
                          double stepover, TraceNestNode_t* regions);
// One region node and the regions inside its holes (ERR_BAD_ARG for null).
ErrorKind TaSprialPatternRegion(double tolerance, double z, double centreCircle, Vec3_t* centre,
                                int32_t useGivenCentre, int32_t inward, int32_t cutDirection, int32_t boundaryPasses,
                                const int32_t* turnCount, double stepover, TraceNestNode_t* region);

// Bare rings, for callers that want the spiral without a region's clipping
// (the region must have an outer trace, ERR_EMPTY otherwise); *out a new
// trace. A helix: turns circles of the radius about the centre, m points a
// turn (as the spiral's turns), the angle from 0 on every turn stepping by
// 2 pi / m (counter-clockwise when direction is non-zero), z from the
// centre's rising by pitch / m a point.
ErrorKind TaSprialHelixRing(double tolerance, int32_t turns, double pitch, double radius, const Vec3_t* centre,
                            int32_t direction, const TraceNestNode_t* region, Trace_t** out);
// An inward ring at height z: the radius from startRadius shrinking by
// pitch / m a point, m recomputed at the start of each turn.
ErrorKind TaSprialSpiralRing(double tolerance, int32_t turns, double startRadius, double pitch, const Vec3_t* centre,
                             double z, int32_t direction, const TraceNestNode_t* region, Trace_t** out);

// Points of one turn at radius r: 2 sqrt(r t) / r the angular step (pi / 10
// at and below r = t), floor(2 pi / step) + 1 points.
int32_t TaSprialTurnPoints(double tolerance, double radius);
