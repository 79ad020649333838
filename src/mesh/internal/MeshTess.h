// Planar polygon tessellator: ear clipping of a simple polygon lying in any
// plane in space, in a reusable work record.
//
// The polygon's corners come as points of an array picked by an index array,
// or as the vertices of a closed trace (their index fields numbering them).
// The tessellator builds a plane frame from the polygon itself, works in
// plane coordinates snapped to zero within kTolZero, and removes duplicate,
// collinear and flat corners as zero-area triangles, so that a completed
// triangulation uses every corner index of the input. The result is read
// from `triangles` (triples of the caller's indices) after a successful call.
//
// Ear triples (A, B, P) run against the polygon's direction and come first,
// in the reverse order of clipping; the triples of removed corners (P, B, A)
// run with it and follow in the order of removal.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "trace/trace.h"

// Corners the record holds; a larger polygon is refused with ERR_BAD_ARG.
constexpr int32_t kTessMaxCorners = 200;

struct TessVertex_t {
  double u, v;    // plane coordinates
  int32_t index;  // the caller's index of the corner
  int32_t turn;   // 2 convex, -1 reflex, 0 flat
};

struct TessPolygon_t {
  int8_t clockwise;  // 1: the polygon runs clockwise in the plane frame
  int32_t vertexCount;
  int32_t droppedCount;
  Ring_t* ring;           // of TessVertex_t, the working polygon
  Array_t* triangles;     // int32 triples
  TessVertex_t* vertexStore;  // kTessMaxCorners loaded corners
};

// points: Vec3_t; indices: int32, the corners in order (their count is the
// corner count). ERR_BAD_ARG for a null argument, an empty point array, an
// index outside the point array or more than kTessMaxCorners corners;
// ERR_FAILED when all corners are collinear.
ErrorKind TessTriangulateIndexed(const Array_t* points, const Array_t* indices, TessPolygon_t** tess);
// The quick form: as many corners as points, no removal of degenerate
// corners, the plain lowest-corner rule.
ErrorKind TessTriangulateIndexedPlain(const Array_t* points, const Array_t* indices, TessPolygon_t** tess);
ErrorKind TessTriangulateTrace(const Trace_t* trace, TessPolygon_t** tess);
// Resets an existing record (same storage) or allocates one.
ErrorKind TessCreate(int32_t count, TessPolygon_t** tess);
void TessFree(TessPolygon_t** tess);
