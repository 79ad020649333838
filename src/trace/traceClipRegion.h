// Flattening arcs in place and cutting traces against regions: arcs replaced
// by chords within a tolerance over a whole list, or only the arcs that do
// not lie in a plane parallel to a coordinate plane; a trace clipped to a
// nest region (what lies inside or on a boundary is kept); a trace cut by
// the lines normal to another trace's ends; the nearest points of one list
// to the vertices of another; and the containment of one trace in another
// in a given frame.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/traceRegionIndex.h"
#include "trace/tracenest.h"

// Every trace with arcs replaced by its polyline. On a failure the trace
// being converted and the rest of the list stay as they were.
ErrorKind TraceListToPolylineInPlace(double tolerance, TraceListNode_t** list);
// A new trace: arcs in a plane parallel to a coordinate plane kept, all
// others flattened; closed when the source is.
ErrorKind TraceFlattenTiltedArcs(double tolerance, const Trace_t* trace, Trace_t** out);
// The same per node, the nodes copied whole into *out.
ErrorKind TraceListFlattenTiltedArcs(double tolerance, const TraceListNode_t* list, TraceListNode_t** out);
// The parts of the node's trace inside the region (its boundary and its
// children's) or on a boundary, appended to *out; a trace that crosses no
// boundary comes whole, as a copy of the node. crossings is work space.
ErrorKind TraceClipToRegion(const TraceListNode_t* node, const TraceNestNode_t* region, Array_t* crossings,
                            TraceListNode_t** out);
// The same against the region prepared once (TraceRegionIndexCreate with
// the region's children) for many traces: the same pieces.
ErrorKind TraceClipToRegionIndexed(const TraceListNode_t* node, const TraceNestNode_t* region,
                                   const TraceRegionIndex_t* index, Array_t* crossings, TraceListNode_t** out);
// A cut by the line normal to b at its start (end 0) or end (1): *kept is
// the part of a on b's side, the part cut off goes into a new node of *cut.
// ERR_FAILED when the line meets a more than once, ERR_DEGENERATE when b's
// tangent there is vertical.
ErrorKind TraceCutAtEndNormal(int32_t end, Trace_t* a, const Trace_t* b, Trace_t** kept, TraceListNode_t** cut);
// a cut by the normal lines at both ends of b.
ErrorKind TraceCutBetweenEndNormals(Trace_t* a, const Trace_t* b, Trace_t** kept, TraceListNode_t** cut);
// One TraceCrossing_t per vertex of p and nearby place of q at least the
// tolerance (and 1e-6) away in XY: first the place on q, second the vertex.
ErrorKind TraceListNearestToVertices(double tolerance, TraceListNode_t* p, TraceListNode_t* q, Array_t* records);
// *inside 1 when every tested point of b lies inside the closed trace a or on
// it, both taken into the frame; a and b are moved back afterwards.
ErrorKind TraceInsideTraceInFrame(const CvFrame_t* frame, Trace_t* a, Trace_t* b, int32_t* inside);
