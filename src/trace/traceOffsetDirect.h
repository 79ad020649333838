// The direct offset engine: every line and arc of a closed trace offset to
// the left of its direction of travel, the gaps at convex corners filled with
// points on a circle about the corner vertex, and the self-crossing raw curve
// cut apart and chained into the final loops.
//
// The engine always offsets to the left; callers choose the side by reversing
// the trace. The side argument of TraceOffsetDirect chooses how the raw curve
// is built: 0 breaks it into pieces at sharp concave corners (small pieces
// cross fewer others), 1 keeps one piece and marks the corners where a loop
// built around an open trace turns onto its reversed copy with
// TRACE_VF_FILL1, so that the open-trace offsets can cut their caps off.
//
// Every vertex made here is new: flags and position only, the other fields
// zero. Results and raw pieces are new traces owned by the caller.
#pragma once

#include <cstdint>

#include "trace/trace.h"

class CProgressMonitor;

// A segment of this length or less has no direction and is not offset.
constexpr double kTraceOffsetMinSegment = 1e-6;

// The offset of a line to its left: points start + distance * n and
// end + distance * n with n the XY direction turned by +90 degrees (z
// carried); both normals n, both directions the XY direction.
// ERR_DEGENERATE when the segment is kTraceOffsetMinSegment long or shorter.
ErrorKind TraceLineOffset(double distance, const TraceVertex_t* start, const TraceVertex_t* end, Vec3_t* startPoint,
                          Vec3_t* endPoint, Vec3_t* startNormal, Vec3_t* endNormal, Vec3_t* startDir,
                          Vec3_t* endDir);

// The offset of an arc to its left as a new trace in *out: start, arc point
// and end moved by the distance towards the centre (away from it for a
// clockwise arc). A third vertex carrying TRACE_VF_ARC makes a full circle
// (start, two arc points, start). The radius is not compared with the
// distance: too small an arc comes out turned over, and the loop removal of
// the engine deals with it. Three points that make no arc leave *out null
// and return 0 (the caller skips the segment).
ErrorKind TraceArcOffset(double distance, const TraceVertex_t* start, const TraceVertex_t* arcPoint,
                         const TraceVertex_t* third, Vec3_t* startPoint, Vec3_t* endPoint, Vec3_t* startNormal,
                         Vec3_t* endNormal, Vec3_t* startDir, Vec3_t* endDir, Trace_t** out);

// Fills the corner at the vertex between the previous offset segment (its end
// normal and direction) and the current one (its start normal and offset
// start point) with points on the circle of the distance about the corner,
// spaced so that their chords keep within the tolerance. A straight
// continuation moves the ring's last vertex onto the current start point
// instead. New points carry the template's flags plus TRACE_VF_FILL0
// (flag 0) or TRACE_VF_FILL1 (flag 1); a distance below the tolerance adds
// none.
ErrorKind TraceCornerFill(int32_t flag, const TraceVertex_t* corner, const Vec3_t* prevEndDir,
                          const Vec3_t* prevEndNormal, const Vec3_t* curStartNormal, const Vec3_t* curStartPoint,
                          double distance, double tolerance, Trace_t* ring, const TraceVertex_t* templ);

// The raw left offset of the trace, appended to *out (not cleared) as pieces
// broken at sharp concave corners.
ErrorKind TraceRawOffsetSide0(double distance, double tolerance, const Trace_t* trace, TraceListNode_t** out);
// The raw left offset of the trace as one piece appended to *out.
ErrorKind TraceRawOffsetSide1(double distance, double tolerance, const Trace_t* trace, TraceListNode_t** out);

// The final closed loops of the left offset of a closed trace in *out (set
// to null first); maxDeviation is not used. An open trace is ERR_BAD_ARG.
// ERR_CANCELLED when the monitor asks for it, which is asked once, after the
// pieces were cut at their mutual crossings.
ErrorKind TraceOffsetDirect(CProgressMonitor* monitor, int32_t side, double distance, double tolerance,
                            const double* maxDeviation, const Trace_t* trace, TraceListNode_t** out);
ErrorKind TraceOffsetDirect(int32_t side, double distance, double tolerance, const double* maxDeviation,
                            const Trace_t* trace, TraceListNode_t** out);
