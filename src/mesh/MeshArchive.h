// Mesh records of the part archive, written and read field by field through
// the archive stream wrappers (base/stream.h), little-endian, no tags.
//
// Winged record (archive 2.5 with float64 coordinates, 2.54 with float32):
// the whole topology, every element (hidden ones included) with its flags.
// Face-set record (archive 3 float32, 4 and later float64): the vertex
// coordinates and the corner indices of the visible triangles; the reader
// rebuilds the edges and then runs the topology build unless the environment
// variable HOSK2014_NODATACHECKONLOAD is present (even empty).
//
// Names: the winged record and the 8-bit face-set record hold 129 bytes of
// Windows-1252 text, the other face-set records 129 UTF-16 units.
//
// Readers hand a new mesh out only on success. Every count is checked before
// anything is allocated for it (non-negative, and no more elements than the
// stream still holds) and every index before a pointer is formed from it:
// a record that breaks either, holds a non-finite number, or ends early gives
// ERR_READ and leaves nothing allocated. A winged incident-list entry that
// names no edge is dropped (the vertex's count is lowered), as stored files
// hold such entries.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "mesh/mesh.h"

// The environment variable that skips the topology build of face-set reads.
constexpr char16_t kMeshNoDataCheckOnLoad[] = u"HOSK2014_NODATACHECKONLOAD";

ErrorKind MeshArchiveWriteWinged(FILE* stream, const Mesh_t* mesh);
ErrorKind MeshArchiveWriteWingedFloat(FILE* stream, const Mesh_t* mesh);
ErrorKind MeshArchiveWriteFaceSetV3(FILE* stream, const Mesh_t* mesh);
ErrorKind MeshArchiveWriteFaceSetV4(FILE* stream, const Mesh_t* mesh);

ErrorKind MeshArchiveReadWingedNarrow(FILE* stream, Mesh_t** out);
ErrorKind MeshArchiveReadWingedFloat(FILE* stream, Mesh_t** out);
// A record with no triangles reads as success with out null.
ErrorKind MeshArchiveReadFaceSetV3(FILE* stream, Mesh_t** out);
ErrorKind MeshArchiveReadFaceSetV4(FILE* stream, Mesh_t** out);
ErrorKind MeshArchiveReadFaceSetNarrow(FILE* stream, Mesh_t** out);

// The record form for an archive version: 4 and above face set float64, 3 up
// to 4 face set float32, exactly 2.54 winged float32, exactly 2.5 winged
// float64; any other version below 3 writes nothing and succeeds.
ErrorKind MeshArchiveWrite(FILE* stream, const Mesh_t* mesh, double version);
// The record a geometry group holds: wideGroup nonzero for a group with a
// UTF-16 name (face set, float64 from version 4); otherwise a winged float64
// record up to 2.5 (and for a group read without version: hasVersion 0), a
// winged float32 record at exactly 2.54, an 8-bit face set at any other.
ErrorKind MeshArchiveRead(FILE* stream, int32_t wideGroup, int32_t hasVersion, double version, Mesh_t** out);
