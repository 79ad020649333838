// Meshes and traces made out of meshes: a mesh from a ring of triangles, the
// merge of one mesh into another, the outline of a triangle, the split of a
// mesh by a plane into two meshes, and the closed loops of border edges.
//
// New meshes and traces belong to the caller. Border loops use MESH_F_MARK
// on edges and leave it set on the edges they decided; one walk at a time
// per mesh.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

struct Ring_t;

// ring: MeshTriangle_t pointers. *out: a new mesh "VerticalMesh" of the
// triangles whose corners can be taken, with their stored normals, welded at
// kTolZero. A null ring is nothing to do.
ErrorKind MeshFromTriangleRing(const Mesh_t* mesh, const Ring_t* ring, Mesh_t** out);
// Appends every visible triangle of source to target (corners (p0, p2, p1)
// with reverse set) and rebuilds the target's topology. The source may be
// the target.
ErrorKind MeshAppendMesh(const Mesh_t* source, Mesh_t* target, int32_t reverse);
// A closed trace p0, p1, p2, p0.
ErrorKind MeshTriangleOutline(const MeshTriangle_t* triangle, Trace_t** out);

// Every visible triangle on the side of normal goes to "Right mesh", every
// one on the other side to "Left mesh", triangles the plane crosses split
// into pieces; pieces lying in the plane go to neither. A piece's side is the
// last nonzero side of its corners. Outputs stay null when nothing goes
// there. ERR_BAD_ARG for a null mesh or a zero normal.
ErrorKind MeshSplitByPlane(const Mesh_t* mesh, const Vec3_t* point, const Vec3_t* normal, Mesh_t** outLeft,
                           Mesh_t** outRight);

// Every closed loop of border edges (visible edges with fewer than two
// triangles), each with the fewest edges from its start edge: appended to
// outEdgeLoops as a ring of MeshEdge_t pointers and to outPointLoops as a
// closed point trace, each held by a TraceListNode_t, in the same order.
ErrorKind MeshBorderLoops(Mesh_t* mesh, TraceListNode_t** outEdgeLoops, TraceListNode_t** outPointLoops);
// The visible, unmarked border edges at the edge's end0 (end 0) or end1
// (end 1) other than the edge itself, appended to outEdges (MeshEdge_t
// pointers) with, in outEnds (int32), 1 when the shared vertex is the
// neighbour's end1.
ErrorKind MeshBorderNeighbours(const MeshEdge_t* edge, int32_t end, Ring_t* outEdges, Ring_t* outEnds);
