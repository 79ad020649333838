// Ear clipping of a closed planar loop held as a trace: the loop's vertices
// carry their numbers in the index field (auxIndex0) and the triangles are
// appended to an int32 array as triples of those numbers.
//
// The test geometry is XY: the loop lies in a plane parallel to XY or has
// been brought into one. PolygonTriangulate consumes the loop (clipped
// vertices are unlinked); PolygonTriangulateTrace works on a copy that it
// turns counter-clockwise and numbers 0, 1, 2, ... first.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

// Turn classes of PolygonVertexTurn.
enum : int32_t {
  POLY_TURN_DEGENERATE = 0,  // a neighbour coincides with the vertex
  POLY_TURN_COLLINEAR = 1,
  POLY_TURN_CONVEX = 2,
  POLY_TURN_REFLEX = -1,  // in a counter-clockwise loop
};

// The loop is clipped while it has more than two vertices; a walk that clips
// nothing ends the call with 0 and leaves the rest untriangulated. Ears of
// some area whose closing side passes no vertex go first, so that a vertex
// on a straight run ends as the corner of triangles with area; a collinear
// vertex is cut off as a triangle of no area only when no such ear is left.
// Only the array can fail.
ErrorKind PolygonTriangulate(Trace_t* loop, Array_t* out);
// *out: a new int32 array (only when the loop has more than two vertices).
// The indices refer to the counter-clockwise order of the copy.
ErrorKind PolygonTriangulateTrace(const Trace_t* loop, Array_t** out);
int32_t PolygonVertexTurn(const RingNode_t* vertex);
// 1 when the triangle (previous, vertex, next) can be cut off the loop.
int32_t PolygonIsEar(const RingNode_t* vertex, Trace_t* loop);
// Appends (vertex, next, previous) and unlinks the vertex when it is an ear.
ErrorKind PolygonClipEar(RingNode_t* vertex, Trace_t* loop, Array_t* out, int32_t* clipped);

// Ear clipping of a planar region in XY: rings[0] is the outline, the other
// rings holes inside it, apart from it and from each other but for shared
// corners; each ring lists point numbers in order without repeating the
// first. The rings may come either way round. Each hole is joined to the
// outline (the rightmost hole first): at a corner it shares with it (or with
// a hole joined before) when it lies in that corner's inside, else by a cut
// from its rightmost vertex to an outline vertex it sees; the one loop is
// clipped. When a round finds no ear, repeated and collinear corners are
// dropped (their numbers may then be missing from the triangles). *triangles receives triples of point numbers,
// counter-clockwise in XY; no point is added, so faces triangulated so share
// their vertices with anything built on the same points. ERR_BAD_ARG for a
// null output, a ring of fewer than three points, a number outside the
// points or a point that is not finite; ERR_FAILED when the clipping stalls
// (crossing rings) - nothing is handed out then.
ErrorKind PolygonTriangulateRegion(const std::vector<Vec3_t>& points, const std::vector<std::vector<int32_t>>& rings,
                                   std::vector<int32_t>* triangles);
