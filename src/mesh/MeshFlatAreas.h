// Walks that split a mesh along its edges: the boundaries of its horizontal
// areas, its border or crease edges (or edges a caller chooses) chained into
// traces, its connected groups of near-vertical triangles and its
// edge-connected parts as new meshes.
//
// The walks use MESH_F_MARK on triangles and edges; the flat and vertical
// areas work on a copy and leave the caller's mesh untouched, the edge chains
// and the connected parts mark the mesh itself (one walk at a time per
// mesh). Output traces are appended to the caller's list, each owned by its
// new node.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

struct Ring_t;

enum : int32_t {
  MESH_CHAIN_BORDER = 1,
  MESH_CHAIN_FEATURE = 2,
};

// A triangle is horizontal when its normal's z is +1 or -1 within this.
constexpr double kMeshFlatNormalTol = 1e-6;
// Distance within which chained edge ends meet.
constexpr double kMeshChainSamePoint = 1e-14;

using MeshEdgePredicate = int32_t (*)(void* context, const MeshEdge_t* edge);

// One closed loop (or open chain) per boundary of every horizontal area
// (in the frame's Z, world Z without a frame), or, with a seed, of every
// horizontal area at the seed's height. A seed that is not horizontal gives
// nothing.
ErrorKind MeshFlatAreaBoundaries(const MeshTriangle_t* seed, const CvFrame_t* frame, const Mesh_t* mesh,
                                 TraceListNode_t** out);
// As MeshFlatAreaBoundaries without a seed, but only of the areas facing up
// in the frame's Z (normal +Z, the material below them): the flats a tool
// coming down the Z axis can reach. Triangle normals are taken as pointing
// out of the material.
ErrorKind MeshUpwardFlatAreaBoundaries(const CvFrame_t* frame, const Mesh_t* mesh, TraceListNode_t** out);
// The boundary of the flat area under a picked point: the area of the
// nearest triangle, each loop restarted at its point nearest to the picked
// point, flat arcs made lines and runs of lines fitted with arcs within the
// tolerance.
ErrorKind MeshFlatAreaBoundaryAt(double tolerance, const Mesh_t* mesh, const Vec3_t* point, TraceListNode_t** out);
// kind 1 border edges, 2 feature edges; any other kind selects nothing.
ErrorKind MeshEdgeChains(int32_t kind, Mesh_t* mesh, TraceListNode_t** out);
ErrorKind MeshEdgeChainsWhere(Mesh_t* mesh, void* context, MeshEdgePredicate predicate, TraceListNode_t** out);
// The connected groups of near-vertical triangles (|normal z| within the
// chord tolerance) as new meshes "VerticalMesh" in *out (an array of Mesh_t
// pointers, created with capacity 10 when null, else appended to).
ErrorKind MeshVerticalAreas(const CvFrame_t* frame, const Mesh_t* mesh, ArrayPtr_t** out);
// The flood step of MeshVerticalAreas: depth first from the triangle over
// unmarked edges to unmarked near-vertical neighbours, each marked and
// appended to the ring. Walks with its own stack, not the call stack.
ErrorKind MeshCollectVerticalNeighbours(MeshTriangle_t* triangle, Ring_t* ring);
// The edge-connected parts as new meshes "Mesh" in a new ring of Mesh_t
// pointers, when there are at least two; with one part out is left alone.
ErrorKind MeshSplitConnected(Mesh_t* mesh, Ring_t** out);

// Debug drawing of the walks through the display hooks (trace/displayHooks.h):
// the sides between the distinct corners of every visible triangle; nothing
// is drawn while no hooks are installed. ERR_EMPTY for a null mesh or one
// without triangles.
ErrorKind MeshDisplayEdges(const Mesh_t* mesh);
