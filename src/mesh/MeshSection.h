// Plane sections of meshes and point queries: the section as joined traces
// (closed loops where the mesh closes around the plane, open chains where it
// does not), the plain section lines of every triangle, the first triangle a
// ray meets, and whether a mesh lies within a closed trace.
//
// The section walk keeps the vertex classes MESH_F_ABOVE_PLANE and
// MESH_F_BELOW_PLANE on the vertices after the call, and uses and finally
// clears MESH_F_MARK on triangles and edges: one walk at a time per mesh.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

// Joining distance of section pieces, and the closing distance of a walk.
constexpr double kSectionJoinGap = 0.001;

// planePoint and normal (not normalised) give the plane. With select, one
// trace is kept: the section curve that starts or ends within 3 x tolerance
// of planePoint (and, with endPoint, ends or starts within that of
// endPoint). The result is appended to *out; on a failure nothing is.
ErrorKind MeshPlaneSection(const Vec3_t* planePoint, const Vec3_t* endPoint, const Vec3_t* normal, Mesh_t* mesh,
                           double tolerance, int32_t select, int32_t keepAbove, TraceListNode_t** out);
// Every triangle's crossing with the plane (hidden ones included) as a line,
// the lines joined end to end; pieces not longer than kTraceMinSegment are
// dropped. Appended to *out.
ErrorKind MeshPlaneSectionLines(const Vec3_t* point, const Vec3_t* normal, Mesh_t* mesh, TraceListNode_t** out);
// The nearest visible triangle the line origin + t x direction meets with
// t > kTolZero (the lower index on equal t), or null; hitPoint and distance
// (optional) of the hit.
ErrorKind MeshRayFirstHit(const Mesh_t* mesh, const Vec3_t* origin, const Vec3_t* direction, Vec3_t* hitPoint,
                          MeshTriangle_t** outTriangle, double* distance);
// 1 when every visible vertex with an edge lies inside or on the closed
// trace, seen along the frame's Z axis. The trace is moved into the frame
// and back.
ErrorKind MeshInsideTrace(const CvFrame_t* frame, Trace_t* trace, const Mesh_t* mesh, int32_t* inside);
