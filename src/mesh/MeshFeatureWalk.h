// Walks along the feature edges of a mesh (MeshEdgeIsFeature): a chain that
// follows the level path, the shorter of two paths between two edges, and
// the feature line through an edge, each as a trace of the vertices passed.
//
// The walks mark the vertices they pass with MESH_F_MARK and clear the marks
// of all vertices when they end; one walk at a time per mesh.
#pragma once

#include "base/error.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

// The ends of a walk this close (1e-7) make it a closed loop.
constexpr double kFeatureWalkClosed = 1e-7;
// A reached point this close to the trace's last point is not added.
constexpr double kFeatureWalkSamePoint = 1e-6;

// From current (coming from previous, which may be null), step by step to
// the feature neighbour whose height differs least; the trace starts with
// start's point and is made with the first step (out stays null without
// one). Ends at no step, at start, when the trace closes or at a marked
// vertex.
ErrorKind MeshWalkFeatureChain(Mesh_t* mesh, MeshVertex_t* start, MeshVertex_t* previous, MeshVertex_t* current,
                               Trace_t** out);
// The shorter of the feature paths from fromVertex towards toVertex: one
// leaving along fromEdge, one along the first other feature edge at
// fromVertex (the second on equal lengths). Nothing when both edge and
// vertex are the same.
ErrorKind MeshWalkFeaturePath(Mesh_t* mesh, MeshEdge_t* fromEdge, MeshVertex_t* fromVertex, MeshEdge_t* toEdge,
                              MeshVertex_t* toVertex, Trace_t** out);
// The feature line through the edge, walked both ways from it; closed when
// the walk comes round.
ErrorKind MeshWalkFeatureLine(Mesh_t* mesh, MeshEdge_t* edge, Trace_t** out);
