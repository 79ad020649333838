// Leftover material between contour passes and islands: the loops a tool
// leaves between an offset and the islands' offsets, made into passes of
// their own (PATH_SEG_LEFTOVER) and later merged into a neighbouring contour
// by a keyhole (the contour runs to the loop, around it and back) or a
// detour (out to a single point and back); and spikes into sharp horizontal
// corners of contours.
//
// Region nodes are TraceNestNode_t: the boundary is the node's trace, the
// children its islands, innerNest a sub-nest (the pass tree of a region) and
// traceList the node's pass list, which owns its traces.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Keyhole parameters this close to a segment end snap onto it.
constexpr double kUncutParamSnap = 1e-14;
// Leftovers whose offsets leave less than this of the contour's area are
// not merged.
constexpr double kUncutMinArea = 1e-6;

// Chains the pieces (consumed) into loops (TraceGraphChain 1e-6, right-most
// turn), simplifies them within *tolerance when given and not 0, keeps areas
// above max(chord^2, 1e-6); then frees the loops of orientation 1 (mode 0)
// or -1 (mode 1) and appends the others to *out, reversed when reverse is set
// and mode is 0. ERR_EMPTY without a piece list address.
ErrorKind TraceUncutChainLoops(int32_t mode, int32_t reverse, const double* tolerance, TraceListNode_t** pieces,
                               TraceListNode_t** out);
// The leftover contours around the islands: the region trace offset by the
// distance (inwards; outwards when it lies inside an island), the islands
// outwards, open traces by their there-and-back outline, each region offset
// combined with the island offsets. Nothing without a region trace. The
// traces' directions are restored.
ErrorKind TraceUncutLeftoverLoops(double distance, const double* tolerance, Trace_t* region, TraceListNode_t* islands,
                                  TraceListNode_t** out);
// One offset contour combined with the island offsets (see the module
// notes). ERR_EMPTY without a contour.
ErrorKind TraceUncutCombineIslands(int32_t side, const double* tolerance, Trace_t* contour, TraceListNode_t* islands,
                                   TraceListNode_t** out);
// *relation 0 when the closed trace lies inside or on a listed trace, 1 when
// a listed trace lies inside it, 2 when they are apart (0 for a missing
// argument).
ErrorKind TraceUncutTraceRelation(const Trace_t* trace, const TraceListNode_t* list, int32_t* relation);
// The contour extended by a keyhole to the loop at the contour parameter t
// on the cursor's segment: V, loop, V at a segment end; start, M1, Q, loop,
// Q, M2, end on an arc; start, Q, loop, Q, end on a line longer than 1e-6.
// The loop is consumed only in that it is restarted at the loop point;
// its vertices are copied. ERR_EMPTY without a contour.
ErrorKind TraceUncutKeyhole(double t, double loopParam, const Vec3_t* loopPoint, const TraceSegment_t* cursor,
                            RingNode_t* loopVertex, Trace_t* loop, Trace_t* contour);
// After the contour vertex: A, the loop reversed from A, A again, so that
// the contour runs A, around the loop in its stored direction, A.
ErrorKind TraceUncutInsertLoop(RingNode_t* contourVertex, double loopParam, const Vec3_t* loopPoint,
                               RingNode_t* loopVertex, Trace_t* loop, Trace_t* contour);
// A code-201 pass of the contour (taken over) hung on the node or, with the
// island flag, on its nearest child: a single point at the bounding circle's
// centre when the tool radius exceeds the circle's, the contour itself when
// it is smaller, nothing (contour freed) when equal. ERR_EMPTY without a node.
ErrorKind TraceUncutLeftoverPass(int32_t islandFlag, double toolRadius, Trace_t** contour, TraceNestNode_t* node);
// Ritter's bounding circle of the closed trace's vertices in XY (centre z
// 0). Traces of at most two vertices leave the outputs alone; ERR_EMPTY
// without a trace; -26 for an open trace.
constexpr ErrorKind kUncutOpenTrace = -26;
ErrorKind TraceUncutBoundingCircle(const Trace_t* trace, double* radius, Vec3_t* centre);
// The leftover merged into the contour: its offsets by a, or (when none)
// the leftover itself by a keyhole or detour within max(a, b) + 1e-6.
// ERR_FAILED when out of reach; ERR_EMPTY without either trace.
ErrorKind TraceUncutMergeLeftover(double a, double b, Trace_t* leftover, Trace_t* contour);
// Leftover passes for every node of the ring with children, recursively.
ErrorKind TraceUncutFacingLeftovers(int32_t islandFlag, double toolRadius, const double* tolerance,
                                    TraceNestNode_t* ring);
// Merges the pass lists of the sub-nest nodes of every region of the ring
// into their traces (only the last merge of a node is reported).
ErrorKind TraceUncutMergeLevelLeftovers(double a, double b, TraceNestNode_t* ring);
// The same on a ring of nest nodes and their children.
ErrorKind TraceUncutMergeTreeLeftovers(double a, double b, TraceNestNode_t* ring);
// Leftover passes (201) listed in the kind-1 attachment of PATH_SEG_CUT
// passes merged into them; merged passes get code 0.
ErrorKind TraceUncutMergePassLeftovers(double a, double b, TraceListListNode_t* groups);
// Spikes into the horizontal corners whose angle lies within the range:
// V, E, V with E = V + (V - M) x factor at height z.
ErrorKind TraceUncutCornerSpikes(double z, double factor, double minAngle, double maxAngle, Trace_t* trace);
// Corner spikes on the sub-nest traces of the nodes starting at or above b.
ErrorKind TraceUncutTreeCornerSpikes(const MTool_t* tool, double a, double b, double c, TraceNestNode_t* ring);
