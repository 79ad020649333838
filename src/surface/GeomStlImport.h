// STL import: a binary or an ASCII STL file read into one triangle mesh with
// shared, welded vertices, wrapped in a new part geometry named after the
// file (its name and extension, '/' and '\' both taken as folder separators;
// metric 0, sourceKind GEOM_SRC_STL_BINARY or GEOM_SRC_STL_ASCII).
//
// Welding: each vertex in file order is looked up among the vertices kept so
// far; two points are one when they agree within kStlWeldTol on every axis.
// Up to kStlLinearWeldFacets facets the search is linear; above it the points
// go through a bucket hash of kGridWeldBuckets buckets keyed by their single-
// precision bit patterns (mesh/MeshGridFiling.h), so only points of equal bits meet.
//
// The files are outside input. Binary: the facet count must be positive and
// no larger than the bytes after the header can hold, before anything is
// allocated for it. ASCII: words end at blank, tab, CR and line feed and are
// read through a bounded buffer (a longer word matches no keyword and reads
// as the number 0); the vertex buffer starts at the size estimate and grows
// as vertices arrive. A coordinate that is NaN or infinite refuses the file
// (ERR_BAD_ARG), the facet named in the log.
// Every failure frees what was made and leaves the output null.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"

// Facet counts up to this weld by linear search, above it through the hash.
constexpr int32_t kStlLinearWeldFacets = 2500;
// Distance per axis within which two vertices of a file are one.
constexpr double kStlWeldTol = 1e-6;
// Longest word of an ASCII file that is read for meaning.
constexpr int32_t kStlMaxWord = 256;

// StlDetectKind results.
enum : int32_t { STL_KIND_NEITHER = -1, STL_KIND_ASCII = 0, STL_KIND_BINARY = 1 };

// kGeomErrFileOpen (surface/GeomBuild.h) when the file does not open (also
// for a folder).
ErrorKind StlImportBinary(const char16_t* path, Geom_t** out);
ErrorKind StlImportAscii(const char16_t* path, Geom_t** out);

// Read an open stream into a new mesh named `name` (its first 128 units):
// ERR_EMPTY for a null stream, ERR_BAD_ARG for a short or malformed file
// (an ASCII file without one complete facet included).
ErrorKind StlReadBinaryMesh(const char16_t* name, FILE* file, Mesh_t** out);
ErrorKind StlReadAsciiMesh(const char16_t* name, FILE* file, Mesh_t** out);

// Estimated text size of one facet: the characters read from the start of
// the file up to the first "ENDFACET"/"endfacet" after a "FACET"/"facet"
// word (or the end), plus 36. The file is rewound. 0 for a null stream.
int32_t StlAsciiFacetTextSize(FILE* file);

// kind: STL_KIND_ASCII when the first 512 bytes are text holding the word
// "FACET" or "facet", STL_KIND_BINARY when the file is shorter than that or
// a byte from offset 160 on is neither tab, CR, line feed nor printable,
// else STL_KIND_NEITHER. kGeomErrFileOpen when the file does not open,
// ERR_BAD_ARG on a read error.
ErrorKind StlDetectKind(const char16_t* path, int32_t* kind);
