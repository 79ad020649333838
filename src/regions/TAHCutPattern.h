// Per-level cut patterns: the ramp that descends along a contour into the
// start of a pass, and the choice of the region whose boundary lies nearest
// to a point.
//
// A contour ramp climbs backwards from the pass start along the contour (a
// closed contour round and round, an open one back and forth) at the ramp
// angle until its 3D length is the ramp length, is turned round so that it
// runs down into the start, and is cut off where it rises above the material
// top. The caller stores it as a pass of run kind PATH_SEG_RAMP_CONTOUR in
// front of the pass. The toolpath output reaches these two services through
// a function table of its own; they keep the argument lists it takes.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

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

// The tool-centre loops (TahOffsetRegion) of every material region of the
// tree: each region of the ring with its islands, then, inside each
// island, the regions of its children ring (these with mode 0 and ignored
// value 0), appended to *loops in walk order.
ErrorKind TahCutPatternOffsetTree(int32_t mode, double levelZ, double tolerance, double overlap,
                                  double simplifyTolerance, double allowance, double ignored, const MTool_t* tool,
                                  TraceNestNode_t* ring, double* outDistance, TraceListNode_t** loops);

// Of the node and the nodes of the ring others (may be null), the one whose
// trace passes nearest (XY) to the point; the first of equals. ERR_BAD_ARG
// without node.
ErrorKind TahCutPatternNearestRegion(const Vec3_t* point, TraceNestNode_t* node, TraceNestNode_t* others,
                                     TraceNestNode_t** out);
