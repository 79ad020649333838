// Region outputs of the pass output: nests of regions, their pass lists and
// the cut levels written into a CL document (appended) with three-move links
// (position/PathOutput.h), ramps along the nearest region contour, and the
// contour ramp before a pass.
//
// A pass the tool enters from above (the first one, or one reached by a
// link) descends along a ramp when a ramp mode is given: the ramp runs along
// the contour of the region nearest to the pass start (the node or one of
// its children, TahCutPatternNearestRegion) down into that start
// (TahCutPatternRampAlongContour with the tool value as tolerance and the
// height as top). The pass then starts at the ramp's start: the link goes
// there, the ramp's moves come first and the ramp is freed. rampAngle is in
// radians.
//
// The current point is the tool position of *current; the link state
// (PathOutputLinkState) and the direction carry over between calls. Every
// pass is written under a CUT marker. Failures are traced once and returned.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "position/PathOutput.h"
#include "position/Tpos.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Smallest ramp angle and height the contour ramp takes.
constexpr double kPathOutputRampMinimum = 1e-6;

// The ramp that descends along the contour into start at `angle` degrees
// over `rampHeight`, written as one pass of path code 107 ("PATHRAMP_ENGAGE")
// with PathOutputTraceRing (linked through the height). Nothing when the
// contour gives no ramp; ERR_FAILED unless angle and rampHeight exceed
// 1e-6.
ErrorKind PathOutputRampThenContour(double toolValue, double angle, double rampHeight, double height,
                                    const Vec3_t* start, const Trace_t* contour, ClsDocument_t* doc);

// Each node of the ring with PathOutputRegionNode, then the same for the
// child lists of every node's children (the regions inside its holes).
ErrorKind PathOutputRegionForest(double toolValue, double distance, int32_t mode, int32_t topDown,
                                 TraceNestNode_t* nodes, double height, int32_t rampMode, double rampLength,
                                 double rampAngle, TposResult_t* current, int32_t* linkState, Vec3_t* direction,
                                 ClsDocument_t* doc);
// One region: mode 0 its pass lists with PathOutputRegionPassList; mode 1
// the nodes of its inner nest with the top-down (topDown nonzero) or
// bottom-up tree output, a link needed after each; other modes nothing.
ErrorKind PathOutputRegionNode(double toolValue, double distance, int32_t mode, int32_t topDown,
                               TraceNestNode_t* node, double height, int32_t rampMode, double rampLength,
                               double rampAngle, TposResult_t* current, int32_t* linkState, Vec3_t* direction,
                               ClsDocument_t* doc);
// The passes of one list in order, ramps along the contours of node: the
// first pass written ramps in without a link, a pass after a written one is
// linked and ramps, a pass after a state of 0 is written as it comes.
ErrorKind PathOutputRegionPassList(double toolValue, TraceListNode_t* passes, TraceNestNode_t* node, double height,
                                   int32_t rampMode, double rampLength, double rampAngle, TposResult_t* current,
                                   int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc);
// The node's trace, then each child's tree. A pass is linked (and ramps)
// when a link is needed, or when it starts farther than sqrt(2) x distance
// + 1e-6 (XY) from the current point; the first pass written only ramps.
// ERR_EMPTY for a null node; a node without trace writes nothing.
ErrorKind PathOutputRegionTreeTopDown(double toolValue, TraceNestNode_t* node, double distance, double height,
                                      int32_t rampMode, double rampLength, double rampAngle, TposResult_t* current,
                                      int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc);
// Each child's tree, then the node's trace: a node with two or more
// children is always linked, with one only beyond sqrt(2) x distance +
// 1e-6; a leaf is linked unless it is the first pass written.
// ERR_EMPTY for a null node; a node without trace writes nothing.
ErrorKind PathOutputRegionTreeBottomUp(double toolValue, TraceNestNode_t* node, double distance, double height,
                                       int32_t rampMode, double rampLength, double rampAngle, TposResult_t* current,
                                       int32_t* linkState, Vec3_t* direction, ClsDocument_t* doc);
// Every level of the ring in order, each region of its region nest with
// PathOutputNestAlternating: the region's own trace reversed when
// keepDirection is 0, its children as they run.
ErrorKind PathOutputLevelNestsAlternating(TahLevel_t* levels, int32_t keepDirection, double distance, double height,
                                          TposResult_t* current, int32_t* linkState, Vec3_t* direction,
                                          ClsDocument_t* doc);
