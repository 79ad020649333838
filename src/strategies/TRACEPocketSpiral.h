// Spiral pocketing: the nested offset loops of a pocket region (its pass
// tree, TracePocketingOffsetRegion) cut as one run: the outermost loop, then
// one blended lap per step from each loop onto the loop nested in it, then
// the innermost loop. The joins (laps and the straight returns between
// inner loops) keep to the region, inside its boundary and out of its
// islands, within half the tolerance; where one would not, the loops it
// would join are cut whole instead, and the output links them as it links
// any two groups. Also the pass-collecting step every spiral and
// wave-front generator uses: a pass joins the previous one when it starts
// within kSpiralJoinFactor x the tolerance of its end.
//
// A region is a TraceNestNode_t: innerNest its ring of top-level pocket
// loops (pass-tree nodes, TracePassNode_t, whose children are the loops one
// offset further in), traceLists its pass groups (appended to), children its
// islands, whose children are the regions inside them. The walks mark a
// loop taken with TRACE_NEST_LINKED. Every walk keeps its own stack, so
// trees of any depth are walked without deep recursion. Passes already
// added stay when a walk fails.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// A pass starting within this many tolerances of the last pass's end (XY)
// joins it.
constexpr double kSpiralJoinFactor = 5.0;
// The smoothing of a lap runs at this share of the tolerance.
constexpr double kSpiralSmoothShare = 0.4;
// A lap of more points than this is refused (ERR_BAD_ARG).
constexpr int32_t kSpiralMaxLapPoints = 10000000;

// A copy of the trace appended to the groups: onto the last pass of the last
// group when it starts within 5 x tolerance (XY) of that pass's end (the gap
// a straight segment), else as a new group of one PATH_SEG_CUT pass. The
// trace stays the caller's. ERR_BAD_ARG for a null trace or groups.
ErrorKind TracePocketSpiralAddPass(double tolerance, const Trace_t* trace, TraceListListNode_t** groups);
// TracePocketSpiralAddPass for every trace of the list in order.
ErrorKind TracePocketSpiralAddPassList(double tolerance, const TraceListNode_t* list, TraceListListNode_t** groups);
// The end of the last pass of the last group; ERR_BAD_ARG when missing.
ErrorKind TracePocketSpiralLastPoint(const TraceListListNode_t* groups, Vec3_t* point);
// The lap from the outer loop onto the inner one (nested in it), added to
// the region's groups: the inner loop grown by the stepover, started near
// the end of either loop, resampled at chords of sagitta t on a circle of
// radius s, each point blended towards its nearest point on the inner loop
// by a weight growing from 0 to at least 1, smoothed at 0.4 t. Nothing for
// missing loops or an empty offset, nor for a lap that would leave the
// region or enter one of its islands (region->children). ERR_BAD_ARG for a
// tolerance or stepover not above 0 or not finite, or a lap beyond
// kSpiralMaxLapPoints.
ErrorKind TracePocketSpiralTransition(double tolerance, double stepover, TraceNestNode_t* outerLoop,
                                      TraceNestNode_t* innerLoop, TraceNestNode_t* region);
// The walk below one loop: a loop without inner loops cut whole (unless
// taken), a single inner loop reached by a lap, several inner loops each
// reached by a lap with a straight return to the loop after each but the
// last (walkParent non-zero: and a piece of the loop from the return point
// to the point nearest the next inner loop's start). A loop with several
// inner loops is cut whole before them (unless it was already): a lap reaches it
// only at its end, and no inner loop's lap follows it where it passes an
// island or the gaps between them. A lap or a return the region refuses
// is left out; the loops of a refused lap are cut whole, each started
// nearest the end of the run so far.
ErrorKind TracePocketSpiralNested(double tolerance, int32_t walkParent, double stepover, TraceNestNode_t* loop,
                                  TraceNestNode_t* region);
// Every top-level loop of the region cut whole and walked; direction 0
// reverses the region's groups once at the end (every pass, the passes of
// each group and the groups), so that the pocket is cut from the inside out.
ErrorKind TracePocketSpiralTree(int32_t direction, int32_t walkParent, double tolerance, double stepover,
                                TraceNestNode_t* region);
// TracePocketSpiralTree for every region of the ring and the regions inside
// their islands.
ErrorKind TracePocketSpiralLinkTree(int32_t direction, int32_t walkParent, double tolerance, double stepover,
                                    TraceNestNode_t* ring);
