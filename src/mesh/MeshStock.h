// Stock meshes: a rectangle under a box, a closed block, a disk, cylinders
// and cone frustums about an axis, a parting plane, a quadrilateral, a single
// triangle, walls swept from a profile, the extrusion of a trace and the
// surface of revolution of a profile.
//
// Every builder makes a new mesh under a fixed name, appends its triangles in
// a fixed corner order (which fixes the orientation: the topology build takes
// the normals from the winding) and builds the topology; the mesh goes to out
// only on success. Zero or negative radii and heights, and numbers that are
// not finite, are refused with ERR_BAD_ARG.
//
// The round builders (disk, cylinder, frustum, revolved stock) take their
// sector count from the chord tolerance: 2 pi r / 2c sectors, c the half
// chord the tolerance allows. A tolerance that asks for more than
// kMeshMaxSectors sectors gives ERR_TOL_TOO_SMALL and no mesh.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

inline constexpr int32_t kMeshMaxSectors = 1 << 20;

// box: x0, y0, z0, x1, y1, z1 with the corners in either order.
// margins: mx, my grow the rectangle in X and Y; it lies at the box's low z.
ErrorKind MeshCreateStockBox(const double* box, const double* margins, Mesh_t** out);
// margins: mx, my, mz; the bottom is not lowered.
ErrorKind MeshCreateStockBlock(const double* box, const double* margins, Mesh_t** out);
// A fan facing -Z in the plane z = centre z; ERR_FAILED when the tolerance
// exceeds the radius.
ErrorKind MeshCreateDisk(double tolerance, const Vec3_t* centre, double radius, Mesh_t** out);
// caps nonzero closes the ends. Every face is counter-clockwise seen from
// outside for a positive height along the axis.
ErrorKind MeshCreateStockCylinder(const Vec3_t* centre, const Vec3_t* xDirection, const Vec3_t* axis, double height,
                                  double radius, Mesh_t** out, int32_t caps, double tolerance);
// topRadius 0 makes a cone (no top cap).
ErrorKind MeshCreateFrustumBetween(const Vec3_t* bottomCentre, const Vec3_t* topCentre, const Vec3_t* xDirection,
                                   const Vec3_t* axis, double bottomRadius, double topRadius, Mesh_t** out,
                                   int32_t caps, double tolerance);
ErrorKind MeshCreateFrustum(const Vec3_t* bottomCentre, const Vec3_t* xDirection, const Vec3_t* axis, double height,
                            double bottomRadius, double topRadius, Mesh_t** out, int32_t caps, double tolerance);
// Walls from every stored vertex of the trace to the same vertex moved by
// distance x direction, facing h x (B - A); no caps. out is null for a trace
// without vertices.
ErrorKind MeshCreateExtrusion(const Trace_t* trace, const Vec3_t* direction, double distance, Mesh_t** out);
// Walls of the trace made a polyline within the chord tolerance, facing
// (B - A) x h; no caps. A null trace builds nothing.
ErrorKind MeshCreateProfileWalls(const Trace_t* trace, const Vec3_t* direction, double distance, Mesh_t** out);
// The box's XY rectangle at half its height.
ErrorKind MeshCreatePartingPlane(const double* box, Mesh_t** out);
// points: five points; triangles (p0, p1, p2) and (p2, p3, p4).
ErrorKind MeshCreateQuad(const Vec3_t* points, Mesh_t** out);
ErrorKind MeshCreateTriangle(const Vec3_t* corners, const Vec3_t* normal, Mesh_t** out);
// The profile turned about the axis from angle0 to angle1 (radians), closed
// to the axis at open ends, oriented consistently (outward when closed). A
// null profile builds nothing; ERR_FAILED when the tolerance exceeds the
// profile's largest distance from the axis.
ErrorKind MeshCreateRevolved(double tolerance, const Trace_t* profile, const Vec3_t* axisPoint,
                             const Vec3_t* axisDirection, double angle0, double angle1, Mesh_t** out);
