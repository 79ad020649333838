// STL output of meshes and plain triangle lists, ASCII and binary.
//
// ASCII: "SOLID\n", one FACET block per triangle (upper-case keywords, no
// solid name, numbers as "%e" in the C locale: "1.000000e+00"), "ENDSOLID\n".
// The corners are written in winding order, so that a reader that takes a
// facet's orientation from its corners agrees with the stored normal.
// Binary: an 80-byte header starting with "Tervane STL File Output" and a
// zero byte, the uint32 facet count, then 50 bytes per facet (float32 normal
// and corners, attribute bytes 0x30 0x30), little-endian.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "mesh/mesh.h"

// The result when MeshWriteStlAsciiFile cannot open its file.
constexpr ErrorKind kStlOpenFailed = -8;

// Hidden triangles are skipped; a mesh without triangles writes nothing, one
// whose triangles are all hidden an empty solid. ERR_WRITE for a failed write.
ErrorKind MeshWriteStlAscii(const Mesh_t* mesh);
ErrorKind MeshWriteStlAsciiStream(FILE* file, const Mesh_t* mesh);
// Only the triangles whose corners all lie within the limits (inclusive; z
// is not tested); the solid lines are always written.
ErrorKind MeshWriteStlAsciiWindow(FILE* file, const Mesh_t* mesh, double xMin, double xMax, double yMin,
                                  double yMax);
// count triangles of nine doubles (three corners); the normal is
// (p1 - p0) x (p2 - p0), not normalised.
ErrorKind StlWriteTrianglesAscii(FILE* file, const double* triangles, int32_t count);
// Opens the file for writing (replacing it), writes, closes.
ErrorKind MeshWriteStlAsciiFile(const char16_t* path, const Mesh_t* mesh);
// Header, count (triangleCount) and one facet per triangle, hidden ones
// included.
ErrorKind MeshWriteStlBinary(FILE* file, const Mesh_t* mesh);
// The facets alone, so that several meshes can follow one header.
ErrorKind MeshWriteStlBinaryFacets(FILE* file, const Mesh_t* mesh);

// Text of one number as the ASCII writers print it, independent of the
// process locale; out needs 32 characters. Returns the length.
int StlFormatNumber(double value, char* out);
