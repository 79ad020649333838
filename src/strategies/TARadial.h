// Radial finishing passes: straight rays from a centre at equal angles,
// clipped to a region (an outer trace with holes) by the crossing-list
// pipeline of regions/VCut.h and linked one way (every inside piece a group
// of its own) or zig-zag along the region's boundary. Ray pieces carry
// PATH_SEG_CUT, boundary links PATH_SEG_TRANSITION_REGION; every vertex lies
// at the given height.
//
// A region is a TraceNestNode_t: boundary the outer trace, children the
// holes, whose children are the regions inside them. The groups of a region
// replace its traceLists; the regions inside its holes follow it. A centre
// circle (radius above kRadialMinCentreCircle) is a new hole node appended
// to the region's holes and belongs to its nest from then on. When the
// centre lies strictly inside the region and in none of its holes, a small
// octagon on the circle of twice the chord tolerance about it is clipped
// away for that region only (so that the rays do not all meet in one point;
// the zig-zag links round it are straight) and freed afterwards; a centre
// nearer the region's boundary or a hole's than twice that radius first
// moves straight away from the nearest point to that distance, where there
// is room, so that the links keep inside the region. The centre is written to the caller's point only.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// A centre circle at most this large adds no hole.
constexpr double kRadialMinCentreCircle = 0.002;
// Rays reach this far beyond the region's radius (in the part's unit).
constexpr double kRadialReach = 1.0;
// A region whose radius is at or below this gives no angular step.
constexpr double kRadialMinRadius = 1e-14;
// More rays than this are refused (ERR_BAD_ARG).
constexpr int32_t kRadialMaxRays = 10000000;

// The rays of every top-level region of the list (ring order), each followed
// by the regions inside its holes; a null list gives nothing. centreCircle:
// radius of the extra hole; centre: used (useGivenCentre non-zero, else the
// outer trace's centroid) and written back (z set); oneWay non-zero: every
// piece its own group, 0 zig-zag; outward non-zero: rays run from the
// centre out; cutDirection 1 reverses the order of the rays and the
// boundary passes; boundaryPasses non-zero: a group per boundary after the
// rays; angularStep (may be null): the largest angle between neighbouring
// rays, else stepover / R (R the farthest outer vertex from the centre).
// ERR_BAD_ARG for a null centre, both step pointers null, a step not above
// 0 or not finite, R at or below kRadialMinRadius, or more than
// kRadialMaxRays rays; ERR_EMPTY for a region without outer trace.
ErrorKind TaRadialPattern(double z, double centreCircle, Vec3_t* centre, int32_t useGivenCentre, int32_t oneWay,
                          int32_t outward, int32_t cutDirection, int32_t boundaryPasses, const double* angularStep,
                          const double* stepover, TraceNestNode_t* regions);
// One region node and the regions inside its holes (null: nothing).
ErrorKind TaRadialPatternRegion(double z, double centreCircle, Vec3_t* centre, int32_t useGivenCentre,
                                int32_t oneWay, int32_t outward, int32_t cutDirection, int32_t boundaryPasses,
                                const double* angularStep, const double* stepover, TraceNestNode_t* region);
// floor(2 pi / step) + 1 rays 2 pi / n apart, the first along +X, then
// counter-clockwise, each from the centre to radius + kRadialReach at height
// z (outward) or back, appended to *rays. ERR_BAD_ARG for a step not above
// 0 or not finite, or too many rays.
ErrorKind TaRadialMakeRays(double z, const Vec3_t* centre, double radius, double step, int32_t outward,
                           TraceListNode_t** rays);
// The first crossings (last non-zero: the last) of the lines of a line
// table linked into a closed loop in line order (boundaryNext and
// boundaryPrev), appended to the boundary table as a trace entry whose
// index is the table's count. Lines without crossings are passed over.
ErrorKind TaRadialLinkLineEnds(int32_t last, Array_t* lineTable, Array_t* boundaryTable);
