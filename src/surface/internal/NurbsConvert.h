// Low-level routines between the kernel and the NURBS library's records:
// deep copies of library curves and surfaces, their payloads in the part
// archive, kernel transforms and frames as library matrices, transforms of
// curves and surfaces, and simple library records built from traces and
// boxes (a degree-1 polyline, a plane over a box, a bilinear patch, the IGES
// 106 curve through trace points).
//
// Records and arrays are allocated in the work context the caller passes;
// the copies and the surface reader take the default context when given
// none, so that U_kilcur and U_kilsur release them like any other record.
// Every library allocation is checked (ERR_NO_MEMORY, with what the
// operation made released).
//
// Payload layout (little-endian, no padding): a polygon is its int32 last
// index and that many + 1 poles of four float64 (w x, w y, w z, w); knots are
// an int32 last index and float64 values; a net is two int32 last indices
// and its poles row by row (u outer). A curve is polygon, int16 degree,
// knots; a surface is net, int16 degree u, int16 degree v, knots u, knots v.
// Readers check every count before allocating: not negative, no more
// elements than the bytes left in the stream (where it can tell), knot
// counts that fit the poles and degree (at least 1), weights finite and
// positive; anything else is ERR_READ, with nothing kept.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "base/xform.h"
#include "nurbs/NlibTypes.h"
#include "trace/trace.h"

// Array copies in the context (not NULL): last + 1 elements.
ErrorKind NlibCopyPoints(const NlibPoint_t* source, int32_t last, NlibContext* context, NlibPoint_t** out);
ErrorKind NlibCopyReals(const double* source, int32_t last, NlibContext* context, double** out);
ErrorKind NlibCopyNet(NlibPoint_t* const* source, int32_t lastU, int32_t lastV, NlibContext* context,
                      NlibPoint_t*** out);

// Deep copies of a library record into a new one of the context (NULL: the
// default context).
ErrorKind NlibCopyLibCurve(const NlibCurve_t* curve, NlibCurve_t** out, NlibContext* context);
ErrorKind NlibCopyLibSurface(const NlibSurface_t* surface, NlibSurface_t** out, NlibContext* context);

// Payload writers: ERR_BAD_ARG for NULL arguments, ERR_WRITE on the first
// short write.
ErrorKind NlibWritePolygon(const NlibPolygon_t* polygon, FILE* stream);
ErrorKind NlibWriteReals(const NlibKnots_t* knots, FILE* stream);
ErrorKind NlibWriteNet(const NlibNet_t* net, FILE* stream);
ErrorKind NlibWriteCurve(const NlibCurve_t* curve, FILE* stream);
ErrorKind NlibWriteSurface(const NlibSurface_t* surface, FILE* stream);

// Payload readers: arrays and records new in the context; ERR_BAD_ARG for a
// NULL context or output, ERR_READ as the header says.
ErrorKind NlibReadPolygon(FILE* stream, NlibContext* context, int32_t* last, NlibPoint_t** out);
ErrorKind NlibReadReals(FILE* stream, NlibContext* context, int32_t* last, double** out);
ErrorKind NlibReadNet(FILE* stream, NlibContext* context, int32_t* lastU, int32_t* lastV, NlibPoint_t*** out);
ErrorKind NlibReadCurve(FILE* stream, NlibCurve_t** out, NlibContext* context);
// In the default context.
ErrorKind NlibReadSurface(FILE* stream, NlibSurface_t** out);

// A library matrix (with storage from M_getrma) from a kernel transform:
// element (i, j) of the 3x3 part is element 4 i + j of the transform, column
// 3 its translation (12 + i), row 3 elements 3, 7, 11, 15.
ErrorKind NlibXformToMatrix(const Xform_t* x, NlibMatrix_t* matrix);
// Rows 0 to 2 the frame's axes X, Y, Z (column 3 zero), row 3 (0, 0, 0, 1);
// the origin is not used.
ErrorKind NlibFrameAxesToMatrix(const CvFrame_t* frame, NlibMatrix_t* matrix);

ErrorKind NlibCurveApplyXform(const Xform_t* x, NlibCurve_t* curve, NlibContext* context);
ErrorKind NlibSurfaceApplyXform(const Xform_t* x, NlibSurface_t* surface, NlibContext* context);
// x, y, z of every pole replaced by Mat4TransformPoint of it; w unchanged.
ErrorKind NlibPolygonTransformPoints(const double m[16], NlibPolygon_t** polygon);
ErrorKind NlibNetTransformPoints(const double m[16], NlibNet_t** net);
// Into (toWorld 0) or out of (toWorld 1) the frame's coordinates, pole by
// pole; a 2D curve is made 3D first. The curve's poles are divided by their
// weight (rational curves with useWeights) before the map and multiplied
// again after.
ErrorKind NlibCurveFrameMap(int32_t toWorld, const CvFrame_t* frame, NlibCurve_t** curve, bool useWeights);
ErrorKind NlibSurfaceFrameMap(int32_t toWorld, const CvFrame_t* frame, NlibSurface_t** surface);
// The same through library matrices (rotation and translation applied in
// turn). The frame is read only: the axes are transposed on a local copy,
// and the way out of the world uses the axes as they stand (the inverse
// rotation).
ErrorKind NlibLibCurveTransformFrame(int32_t toWorld, const CvFrame_t* frame, NlibCurve_t* curve,
                                     NlibContext* context);
ErrorKind NlibLibSurfaceTransformFrame(int32_t toWorld, const CvFrame_t* frame, NlibSurface_t* surface,
                                       NlibContext* context);

// A degree-1 curve through the n >= 2 vertices of a trace, knots 0, 0,
// i / (n - 1) ..., 1, 1; ERR_BAD_ARG for a NULL trace or fewer than two
// vertices.
ErrorKind NlibPolylineFromTrace(const Trace_t* trace, NlibContext* context, NlibCurve_t** out);
// Degree 1 x 1 patch over a box: poles (0, 0) (xmin, ymin, zmin), (0, 1)
// (xmin, ymax, zmin), (1, 0) (xmax, ymin, zmin), (1, 1) (xmax, ymax, zmax).
ErrorKind NlibPlaneOverBox(const Box_t* box, NlibSurface_t** out, NlibContext* context);
// The same patch through corners P0 .. P3 (12 doubles): pole (0, 0) P0,
// (0, 1) P3, (1, 0) P1, (1, 1) P2.
ErrorKind NlibBilinearFromCorners(const double* corners, NlibSurface_t** out, NlibContext* context);
// The IGES 106 curve through the vertex positions, in ring order or
// reversed; ERR_EMPTY for a NULL trace, ERR_NURBS when the library refuses.
ErrorKind NlibCurveThroughTracePoints(int32_t reverse, const Trace_t* trace, NlibCurve_t** out,
                                      NlibContext* context);
