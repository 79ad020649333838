// Geometry group records of the part archive: a geometry's mesh count, name,
// unit flag and source kind, followed by its meshes as mesh archive records
// (mesh/MeshArchive.h). Little-endian, no tags, through the archive stream
// wrappers (base/stream.h).
//
// Wide record: int32 count, the name as 129 UTF-16 units (the geometry's name
// from its start, zero-padded), int32 metric, int32 sourceKind: 270 bytes,
// then the meshes. Narrow record (old files; read only): the name as 129
// bytes of Windows-1252 text, 141 bytes before the meshes.
//
// Mesh records by archive version (2.5 and 2.54 compared exactly):
//   GeomWriteGroup / GeomReadGroup: from 4 face set v4, from 3 face set v3,
//     2.54 winged float32, 2.5 winged float64, any other version face set v3
//     (so that every version reads back what it wrote).
//   GeomReadGroupNarrow: from 3 the 8-bit face set, 2.54 winged float32,
//     2.5 and below winged float64, other versions the 8-bit face set.
//   GeomWriteGroupWinged / GeomArchiveReadGroupNarrow: winged float64.
// A count of 0 is the count alone for GeomWriteGroup, GeomReadGroup and
// GeomReadGroupNarrow (no geometry is read); the winged pair keeps the header.
// A negative count reads a geometry without meshes; a count the stream does
// not hold ends in the mesh reader's ERR_READ.
//
// Readers write *out only on success, with a new change stamp; on failure
// everything read so far is freed. ERR_WRITE / ERR_READ for a short header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "surface/Geom.h"

// Units (wide) or bytes (narrow) of the archived name.
constexpr int32_t kGeomArchiveNameUnits = 129;

ErrorKind GeomWriteGroup(double version, FILE* stream, const Geom_t* geom);
ErrorKind GeomWriteGroupWinged(FILE* stream, const Geom_t* geom);
// The count, name, metric and sourceKind without meshes; ERR_BAD_ARG for a
// null geometry.
ErrorKind GeomWriteGroupHeader(FILE* stream, const Geom_t* geom);

ErrorKind GeomReadGroup(double version, FILE* stream, Geom_t** out);
ErrorKind GeomReadGroupNarrow(double version, FILE* stream, Geom_t** out);
ErrorKind GeomArchiveReadGroupNarrow(FILE* stream, Geom_t** out);

// Overwrites the int32 at offset 0 of the stream and returns to the current
// position; ERR_WRITE when a seek or the write fails.
ErrorKind GeomArchivePatchCount(FILE* stream, int32_t value);
