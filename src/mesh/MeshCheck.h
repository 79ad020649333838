// Judging and maintaining a built mesh: the cross-reference check with its
// console messages, closedness and border counts, walk marks and the check
// marks of extra meshes, orientation flipping, compaction of hidden elements
// and the collapse of sliver triangles.
//
// Marks are transient: the walker that sets them clears them before it
// returns. Compaction invalidates every pointer into the compacted array.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "mesh/mesh.h"

struct Ring_t;

// Where the check's "Serious error, " lines and the other console messages
// of the mesh code go: standard output.
void MeshConsoleWrite(const char* text);

// ERR_BAD_ARG at the first broken reference, after printing its message; a
// triangle without three distinct corners is reported, hidden, and checked on.
ErrorKind MeshCheck(Mesh_t* mesh);
// Per-element validation hooks of the check; they always succeed.
int32_t MeshCheckVertexHook(const MeshVertex_t* vertex);
int32_t MeshCheckEdgeHook(const MeshEdge_t* edge);
int32_t MeshCheckTriangleHook(const MeshTriangle_t* triangle);

// out 1 unless a visible edge has t0 but no t1.
ErrorKind MeshIsClosed(const Mesh_t* mesh, int32_t* out);
// out 1 when a visible edge lacks t0 or t1.
ErrorKind MeshHasBorder(const Mesh_t* mesh, int32_t* out);
ErrorKind MeshCountBorderEdges(const Mesh_t* mesh, int32_t* count);
// triangleCount, visible triangles facing down (normal z < 0), hidden ones.
ErrorKind MeshTriangleStats(const Mesh_t* mesh, int32_t* total, int32_t* downward, int32_t* hidden);

ErrorKind MeshSetCheckFlags(Mesh_t* mesh, int32_t on);
void MeshClearMarks(Mesh_t* mesh);
// Rings of MeshTriangle_t or MeshVertex_t pointers; bit 0 of on decides.
ErrorKind MeshMarkTriangles(const Ring_t* ring, int32_t on);
ErrorKind MeshMarkVertices(const Ring_t* ring, int32_t on);
// Candidate lists: Array_t of GridHit_t.
ErrorKind MeshListClearMarks(const Array_t* list);
ErrorKind MeshListFindDuplicates(const Array_t* list);

// Reverses every visible triangle: normal negated, e0 and e1 swapped, so the
// corners (p0, p1, p2) become (p2, p1, p0).
ErrorKind MeshFlipOrientation(Mesh_t* mesh);

// Diagnostics drawn through the display hooks: the first end of every
// visible edge of no length, and the first visible edge lacking a triangle
// (1 when there is none).
void MeshShowDegenerateEdges(const Mesh_t* mesh);
int32_t MeshShowFirstBorderEdge(const Mesh_t* mesh);

ErrorKind MeshCompactVertices(Mesh_t* mesh);
ErrorKind MeshCompactEdges(Mesh_t* mesh);
ErrorKind MeshCompactTriangles(Mesh_t* mesh);
ErrorKind MeshCollapseShortEdges(double tolerance, Mesh_t* mesh);
