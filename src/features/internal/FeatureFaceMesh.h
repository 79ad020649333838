// The faces of features with walls parallel to their axis (prismatic pockets
// and slots), made from the polylines of their outlines: each polyline gives
// the vertices of its top, its floor and its walls alike, so the faces of a
// closed body share every edge and no point is added along a boundary.
//
// A loop is laid on a plane across the axis at the floor; the outline runs
// counter-clockwise about the axis and holes clockwise, so that the body lies
// on the left of every loop. Faces are gathered as triangles and made one
// mesh at the end. Normals face out of the body: the top along the axis, the
// floor against it, the walls to the right of their loop.
#pragma once

#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

// Consecutive polyline points closer than this are one vertex of the mesh.
constexpr double kFeatureMeshPointGap = 1e-5;

struct FeatureMeshLoop {
  std::vector<Vec3_t> points;  // no closing repeat
  double lift = 0;             // wall height above the floor
};

struct FeatureMeshTriangle {
  Vec3_t corners[3];
  Vec3_t normal;
};

// The trace made a polyline within the tolerance and laid at floorLevel along
// the axes' Z, turned counter-clockwise (outline) or clockwise (hole) about
// it. ERR_BAD_ARG for a point that is not finite, ERR_FAILED for fewer than
// three distinct points.
ErrorKind FeatureMeshLoopOf(const Trace_t* trace, double tolerance, const Mat3_t& axes, double floorLevel,
                            bool outline, FeatureMeshLoop* loop);
// The region of rings[0] less the other rings, lifted by `lift` along the
// axis, facing along it (up) or against it; ear clipping of the rings' own
// vertices.
ErrorKind FeatureMeshAddFace(const Mat3_t& axes, const std::vector<const FeatureMeshLoop*>& rings, double lift,
                             bool up, std::vector<FeatureMeshTriangle>* out);
// The walls of the loop from the floor up by its lift, facing to the right of
// its run.
void FeatureMeshAddWalls(const Vec3_t& axis, const FeatureMeshLoop& loop, std::vector<FeatureMeshTriangle>* out);
// The planar region of one closed trace (taken over and freed), its arcs made
// lines within the tolerance, meshed by MeshFromPlanarRegion across the axis.
ErrorKind FeatureFlatMeshOfTrace(Trace_t* trace, const Vec3_t& axis, double tolerance, Mesh_t** mesh);
// The outline (taken over) and a copy of it moved by `move` appended to the
// curve list: the top and bottom display curves of a wall feature.
ErrorKind FeatureAppendOutlineAndMoved(Trace_t* outline, const Vec3_t& move, TraceListNode_t** curves);
// One new mesh of the triangles, merged as the part geometry merges its
// meshes (GeomMergeMeshes); *mesh only on success.
ErrorKind FeatureMeshFromTriangles(const char16_t* name, const std::vector<FeatureMeshTriangle>& triangles,
                                   Mesh_t** mesh);
