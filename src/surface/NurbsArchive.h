// Curve and surface records in the part archive (little-endian, no tags;
// the flags are described once in NurbsArchive.cpp, base/record.h).
//
// Curve record: int32 rational, closed, periodic; the library curve payload
// (NlibWriteCurve, surface/NurbsConvert.h); int32 has-trace; when it is 1 the
// trace record of archive version 1.0 (int32 vertex count, x y z doubles).
// The dimension is not stored: it is 3 when the library curve is spatial,
// else 2. Curve list (NlibCurveWrite): int32 child count, 0 for a simple
// curve followed by its one record, otherwise that many records of the
// children of a composite in ring order. Surface record: int32 rational,
// closed u, closed v, periodic u, periodic v, then the library surface
// payload (NlibWriteSurface).
//
// Records read are new, in the default work context, and handed out only on
// success; ERR_BAD_ARG for missing arguments, ERR_WRITE for a short write,
// ERR_READ for a short read or a count the stream cannot hold (checked before
// anything is allocated), and the payload readers' and writers' codes.
#pragma once

#include <cstdio>

#include "base/error.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"

// The trace kept beside a curve is archived in the form of this version.
constexpr double kNurbsCurveTraceVersion = 1.0;

ErrorKind NlibCurveRecordWrite(const NurbsCurve_t* record, FILE* stream);
ErrorKind NlibCurveRecordRead(FILE* stream, NurbsCurve_t** out);
// A simple record, or a composite (all other fields zero) holding the
// records in the stored order.
ErrorKind NlibCurveRecordListRead(FILE* stream, NurbsCurve_t** out);
// ERR_BAD_ARG also for a record with neither library curve nor children.
ErrorKind NlibCurveWrite(const NurbsCurve_t* curve, FILE* stream);

// ERR_BAD_ARG also for a record without library surface.
ErrorKind NlibSurfaceWrite(const NurbsSurface_t* surface, FILE* stream);
ErrorKind NlibSurfaceRecordRead(FILE* stream, NurbsSurface_t** out);
