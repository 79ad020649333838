// Level contours given a direction and stacked across levels: each trace
// turned so that the material (the higher tool positions, probed across the
// trace through the caller's projection context) lies on a fixed side; the
// contours of a level hung under those of the level above (a node has at most
// one child after nesting: the contour directly below it).
//
// Nest nodes made here refer to the levels' traces, which the level lists
// keep owning (free such nests with TraceNestFree), except the nodes of open
// contours in TahScanNestAcrossLevels' open list, which own their traces
// (TraceNestFreeWithTraces).
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "position/ProjContext.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Two probe heights closer than this are the same.
constexpr double kTahScanSideSameHeight = 1e-6;

// *side 1 when the material lies on the right of the trace, -1 on its left,
// 0 undecided: the tool is projected across the middle of segments (from
// the longest one on, forward, 3D length at least 1e-6) from halfWidth on
// the left to halfWidth on the right (halfWidth at least 3 x the chord
// tolerance); the first segment whose two end positions differ decides.
// positions is the context's sink array. Arcs are probed on a polyline copy.
ErrorKind TahScanTraceSideTest(double halfWidth, ProjContext_t* context, Array_t* positions, const Trace_t* trace,
                               int32_t* side);
// Every trace reversed where its side is -1 (mode 0: material on the right);
// with mode 1 every trace is reversed afterwards (material on the left). A
// failing side test ends the walk before any later trace is touched.
ErrorKind TahScanOrientTraces(int32_t mode, double halfWidth, Array_t* positions, ProjContext_t* context,
                              TraceListNode_t* traces);

// For sorting by area (BsListSort over nest nodes): positive when a's
// boundary encloses more area than b's. An open boundary has none.
int TahScanCompareArea(const BsListNode_t* a, const BsListNode_t* b);
// 1 when a node of `lower` other than e and u lies between them (e inside it
// inside u, or u inside it inside e).
ErrorKind TahScanNestHasBetween(const TraceNestNode_t* e, const TraceNestNode_t* u,
                                const std::vector<TraceNestNode_t*>& lower, int32_t* between);
// Each node of *lower moves under the upper node it continues (inside it, or
// containing it with nothing of *lower between; the nearer area decides) or
// stays in *lower; an upper node keeps only the child nearest to it in area.
// ERR_EMPTY for a null handle.
ErrorKind TahScanNestContours(TraceNestNode_t** lower, TraceNestNode_t** upper);
// The stacks of the closed contours of every level into *nestOut (appended:
// one root per top-most contour with its chain below), the open contours of
// every level taken off it into *openOut as nodes owning them.
ErrorKind TahScanNestAcrossLevels(TahLevel_t* levels, TraceNestNode_t** nestOut, TraceNestNode_t** openOut);
// The same with every contour, open or closed, stacked.
ErrorKind TahScanNestLevelsAll(TahLevel_t* levels, TraceNestNode_t** nestOut);
