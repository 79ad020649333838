// Contour ramps: the ramp that descends along a contour into the start of a
// pass. A ramp climbs backwards from the pass start along the contour (a
// closed contour round and round, an open one back and forth) at the ramp
// angle until its 3D length is the ramp length, is turned round so that it
// runs down into the start, and is cut off where it rises above the material
// top. The caller stores it as a pass of run kind PATH_SEG_RAMP_CONTOUR in
// front of the pass. The offset roughing entries, the per-level cut patterns
// and the toolpath output (through a function table of its own, whose
// argument list TahCutPatternRampAlongContour keeps) use it.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

// Steps of the climb shorter than this are skipped.
constexpr double kTahRampMinStep = 1e-6;
// A ramp that would take more vertices than this is refused (ERR_BAD_ARG):
// its length is absurd for its contour.
constexpr int32_t kTahRampMaxVertices = 200000;

// The ramp along the contour ending at the start point, cut off at the top
// height, in *ramp (null when none is made: flag 0, length or angle not
// positive, the contour shorter than 3 x tolerance, or every ramp vertex
// above the top). angle in radians.
ErrorKind TahCutPatternRampAlongContour(double tolerance, double top, const Vec3_t* start, const Trace_t* contour,
                                        int32_t flag, double length, double angle, Trace_t** ramp);
// The ramp before its cut at the top height: from the contour point Q
// nearest to the end point (at the height of its segment's first vertex) the
// climb over the length, turned round to run down to Q, the end point
// appended when it lies more than kTahRampMinStep from Q. Null when
// sin(angle) <= 1e-14, when 3 x tolerance exceeds the contour's length, or
// when a whole round of the contour adds no length. ERR_BAD_ARG without
// contour or end point.
ErrorKind TahCutPatternRampPath(double tolerance, const Vec3_t* end, const Trace_t* contour, double length,
                                double angle, Trace_t** ramp);
// One step of the climb from the ramp's last vertex to the contour vertex:
// rises by the XY distance times slope (tan of the ramp angle) and adds the
// step's 3D length to *sum; the step reaching length is cut back so that the
// sum is the length exactly, and sets *done. ERR_DEGENERATE (nothing added)
// for a step shorter than kTahRampMinStep in XY.
ErrorKind TahCutPatternRampStep(double slope, double length, const TraceVertex_t* next, Trace_t* ramp, double* sum,
                                int32_t* done);
// An open contour closed where it comes back near its start: the first
// vertex after the start at which the XY length walked is at least `length`
// and which lies within `length` of the start ends the loop, used when the
// loop's area is at least `length`. Otherwise the contour stays as it was.
ErrorKind TahCutPatternCloseLoop(double length, Trace_t* contour);
