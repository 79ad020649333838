// Which side of a trace a point lies on, and points inside closed traces.
//
// Sides are ints: 1 left of the direction of travel, -1 right, 0 on the
// trace, within the tolerance, or undecided. All tests work in XY, at the
// place of the trace nearest to the point.
#pragma once

#include <cstdint>

#include "trace/trace.h"

// The nearest point and its XY distance are written when the outputs are
// given (the distance starts at DBL_MAX). A point nearest to a vertex is
// judged by the direction across the corner.
int TracePointSideTol(double tolerance, const Vec3_t* point, const Trace_t* trace, Vec3_t* nearest,
                      double* distance);
// Without tolerance (kTraceSamePoint); a point nearest to a vertex is judged
// by the segment that starts there.
int TracePointSide(const Vec3_t* point, const Trace_t* trace);
// *inside = 1 when the trace is closed in XY and the point lies on its inner
// side (left of a counter-clockwise trace, right of a clockwise one).
ErrorKind TracePointInsideBySide(const Vec3_t* point, const Trace_t* trace, int32_t* inside);
// A point inside the closed trace halfway across a gap wider than twice the
// minimum half-width, found along rays from a point of the trace; *found 0
// when no ray gives one. The point has z 0. ERR_EMPTY for a null trace.
ErrorKind TraceInteriorPoint(double minHalfWidth, const Trace_t* trace, Vec3_t* point, int32_t* found);
// *side = -1 when the auxPoint0 of the vertices lie on balance left of the
// legs, else 0.
ErrorKind TraceAuxPointSide(const Trace_t* trace, int32_t* side);
// out = a when every vertex of a lies on the inner side of the closed b,
// else b when every vertex of b lies on the inner side of a, else null.
ErrorKind TraceInnerOfTwo(Trace_t* a, Trace_t* b, Trace_t** out);
inline ErrorKind TraceInnerOf(Trace_t* a, Trace_t* b, Trace_t** out) { return TraceInnerOfTwo(a, b, out); }
// The same for two traces lying in one plane of any direction; null when
// they are not coplanar.
ErrorKind TraceInnerOfTwoPlanar(Trace_t* a, Trace_t* b, Trace_t** out);
inline ErrorKind TraceContainment(Trace_t* a, Trace_t* b, Trace_t** out) { return TraceInnerOfTwoPlanar(a, b, out); }
