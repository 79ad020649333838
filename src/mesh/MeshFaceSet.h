// Face sets: the indexed form of a mesh (points and int32 corner indices,
// three per triangle in winding order). The builders make a complete Mesh_t
// from a face set in two passes, sharing vertices and edges by index (nothing
// is welded by distance); the exporters write a mesh back as arrays.
//
// A triple with two equal indices is degenerate and builds nothing; a triple
// naming a point outside the set rejects the whole set with ERR_BAD_ARG.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "mesh/mesh.h"

// vertices: the address of the caller's MeshVertex_t array (x, y, z set,
// the rest zero) of vertexCount entries, allocated with malloc/calloc. The
// mesh takes it over and the caller's pointer is set to null as soon as the
// record exists; on a later failure it is freed with the partial mesh.
// indices: Array_t of int32.
ErrorKind MeshFaceSetBuildMesh(const char16_t* name, const Array_t* indices, int32_t vertexCount,
                               MeshVertex_t** vertices, Mesh_t** out);
// points: Array_t whose elements begin with x, y, z doubles (copied).
ErrorKind MeshFaceSetBuildFromArrays(const char16_t* name, const Array_t* points, const Array_t* indices,
                                     Mesh_t** out);
// Plain arrays: pointCount points of three doubles, tripleCount triples of
// three int32, copied. The mesh is named "TEMP".
ErrorKind MeshFaceSetBuildTemp(const double* points, int32_t pointCount, const int32_t* triples,
                               int32_t tripleCount, Mesh_t** out);

// One step of the build: finds or makes the edges AB, BC, CA and records the
// next triangle on them (an edge that already has two triangles keeps them).
// The mesh's storage must have room (the builders size it); a triple outside
// the vertices or beyond the storage is ignored.
void MeshFaceSetAddTriangle(int32_t i0, int32_t i1, int32_t i2, Mesh_t* mesh);
// The edge joining a and b in either direction, from a's list, then b's.
void MeshFaceSetFindEdge(const MeshVertex_t* a, const MeshVertex_t* b, MeshEdge_t** out);

// points (24-byte elements take x, y, z; the element size decides how many
// bytes are copied) receive every vertex, hidden ones included; indices
// (int32) the corners of every visible triangle in winding order. Both
// arrays are cleared first.
ErrorKind MeshFaceSetExport(const Mesh_t* mesh, Array_t* points, Array_t* indices);
// As MeshFaceSetExport with float32 points, and one float32 normal per
// vertex: the normal of t0 of its first incident edge, else (0, 0, 1).
ErrorKind MeshFaceSetExportFloat(const Mesh_t* mesh, Array_t* points, Array_t* normals, Array_t* indices);
