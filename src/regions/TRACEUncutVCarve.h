// V-carve steps over a tree of depth offsets that carry their bridges
// (TRACEUncutBridge): start points of nested offsets matched to the ends of
// a bridge between them, link passes from each offset down to its first
// nested one, every offset rebuilt with excursions out along its bridges
// and back, and the bridges and loose Voronoi pieces left over collected as
// passes of their own. Every piece that becomes part of a pass gets its
// depth from the vee tool's shape (TraceUncutProjectPiece) or is projected
// onto a part.
//
// The tree is a ring of TraceNestNode_t: boundary = a depth offset at its
// level height, children = the nested offsets of the next depth, traceLists
// = the link groups this module appends. Region traces: the carved region's
// boundary and islands; the first trace's highest z is the top of the
// carve.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "position/ProjPolyline.h"
#include "regions/TRACEUncutBridge.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

class CProgressMonitor;

// Start matching for the children of every top node: mode 1 when the
// first child's area is not larger than the node's, else 0.
ErrorKind TraceUncutMatchNested(TraceNestNode_t* ring);
// Matching below one node, its children first; only the first (mode 1) or
// last (mode 0) child of the parent is matched.
ErrorKind TraceUncutMatchNode(int32_t mode, Trace_t* top, TraceNestNode_t* parent, TraceNestNode_t* node);
// The lower and upper trace started at the ends of a qualifying span
// bridge; without one the outer trace started nearest (3D) to the inner's
// start unless a bridge starts at that segment. ERR_EMPTY without either
// trace.
ErrorKind TraceUncutMatchStarts(const int32_t* mode, Trace_t* top, Trace_t* inner, Trace_t* outer);
// 1 (and *out) when a span bridge on the lower trace joins a vertex of the
// lower trace to a vertex of the upper and qualifies by the mode or top.
int32_t TraceUncutFindBridge(const int32_t* mode, const Trace_t* top, const Trace_t* lower, const Trace_t* upper,
                             TraceUncutBridge** out);
// 1 when the chain of span bridges from the bridge upwards reaches the trace.
int32_t TraceUncutBridgeReaches(const Trace_t* trace, const TraceUncutBridge* bridge);
// The bridges attached to the trace that start on the old vertex's segment
// at or after the split parameter move to the new vertex (their parameter
// rescaled to the new segment); the others on it are rescaled to the
// shortened old segment.
void TraceUncutRepointBridges(RingNode_t* oldVertex, double split, Trace_t* trace, RingNode_t* newVertex);
// Link passes (PATH_SEG_TRANSITION) in a new group of each node with a
// nested offset: along a bridge from the upper trace down to the lower, or
// a straight line shorter than sqrt(2) times the offsets' least distance
// plus 1e-6; none otherwise (an empty group).
ErrorKind TraceUncutLinkNested(CProgressMonitor* monitor, const MTool_t* tool, const TraceListNode_t* regionTraces,
                               TraceNestNode_t* ring);
// Every offset of the tree replaced by its rebuilt trace (those with
// bridges).
ErrorKind TraceUncutRebuildTree(CProgressMonitor* monitor, double zLow, const MTool_t* tool,
                                const TraceListNode_t* regionTraces, Ring_t* positions, ProjPolyline_t* polyline,
                                TraceNestNode_t** ring);
// One offset with excursions; *out stays null when it has no bridges.
ErrorKind TraceUncutRebuildTrace(CProgressMonitor* monitor, double zLow, const MTool_t* tool,
                                 const TraceListNode_t* regionTraces, Ring_t* positions, ProjPolyline_t* polyline,
                                 Trace_t** trace, Trace_t** out);
// The split point on the vertex's segment and the excursion along the
// bridge (out and back) appended to the rebuilt trace; *skip set when the
// last bridge leaves the segment's arc point behind. ERR_EMPTY without a
// bridge or rebuilt trace.
ErrorKind TraceUncutInsertExcursion(CProgressMonitor* monitor, int32_t lastBridge, double previous,
                                    const MTool_t* tool, const TraceListNode_t* regionTraces,
                                    TraceUncutBridge* bridge, RingNode_t* vertex, const Trace_t* trace,
                                    Ring_t* positions, ProjPolyline_t* polyline, int32_t* skip, Trace_t* rebuilt);
// Orders bridges by lowerParam; for ArraySort over TraceUncutBridge*.
int TraceUncutBridgeCompare(const void* a, const void* b);
// The piece with its depths: every vertex (lines subdivided every 10 chord
// tolerances) at top less the tool's height at its XY distance to the
// region traces; with positions and a polyline, the piece projected onto
// the part instead (*flag, when given, set to 0). Nothing without region
// traces or piece; a first region entry without trace is reported and
// gives nothing.
ErrorKind TraceUncutProjectPiece(CProgressMonitor* monitor, const MTool_t* tool, const TraceListNode_t* regionTraces,
                                 Ring_t* positions, ProjPolyline_t* polyline, const Trace_t* piece, int32_t* flag,
                                 Trace_t** out);
// The unused bridges of the offsets lying inside (counter-clockwise
// offset) or outside (clockwise) them, with their depths, replacing *out.
ErrorKind TraceUncutCollectCurves(CProgressMonitor* monitor, double ignored, const MTool_t* tool,
                                  const TraceListNode_t* regionTraces, Ring_t* positions, ProjPolyline_t* polyline,
                                  TraceListNode_t* offsets, TraceListNode_t** out);
// The loose pieces whose middle lies in the offsets' nest (mode 1) or
// outside it (mode 0), with their depths, appended to *out when they stay
// above zLow.
ErrorKind TraceUncutSelectCurves(CProgressMonitor* monitor, int32_t mode, double zLow, double ignored,
                                 const MTool_t* tool, const TraceListNode_t* regionTraces,
                                 const TraceListNode_t* offsets, Ring_t* positions, ProjPolyline_t* polyline,
                                 const Array_t* loose, TraceListNode_t** out);
