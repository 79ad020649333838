// Whole-geometry builders and transforms: stock shapes made as a geometry of
// one generated mesh (floor rectangle, block, parting plane, cylinder,
// revolved profiles, extruded regions and profiles), pattern copies (linear
// and rotary arrays) and rigid or scaling transforms of all meshes or of a
// set of them.
//
// Builders make the geometry with metric flag 0; the mesh comes from the
// mesh module's stock builders (or the planar-region mesher) and is handed to
// the geometry, or freed when it could not be. A builder that fails hands out
// no geometry, except the extrusions, whose *out then holds the geometry as
// far as it was built (see there). Sizes, tolerances and radii that are zero,
// negative or not finite, and margins that are negative or not finite, are
// ERR_BAD_ARG.
//
// A set of meshes is a ring of Mesh_t pointers: the geometry's own ring or a
// ring of some of its meshes. A walk over a set visits the elements it had at
// the start, so copies appended to the geometry's own ring are not visited
// again. Every transform renews the change stamp; an empty box stays empty.
// A factor, angle or vector that is not finite leaves the geometry as it was.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "surface/Geom.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct Ring_t;

// The smallest extent (plus margin) of a stock shape.
constexpr double kGeomMinExtent = 1e-6;
// A profile extrusion holds more than one top-level boundary.
constexpr ErrorKind kGeomErrSeveralProfiles = -24;
// GeomCreateForFile: the file does not open for reading.
constexpr ErrorKind kGeomErrFileOpen = -8;

// ---- Builders -------------------------------------------------------------------

// Two triangles "Stock Mesh" over the box's XY rectangle grown by the
// margins (x, y) on both sides, at the box's lower Z, facing +Z.
ErrorKind GeomCreateFloorRect(const Box_t* box, const double margins[2], Geom_t** out);
// The closed block "Stock Mesh": x and y grown by their margins on both
// sides, z from the lower Z to the upper Z plus the Z margin.
ErrorKind GeomCreateStockBox(const Box_t* box, const Vec3_t* margins, Geom_t** out);
// Two triangles "Parting Plane Mesh" over the box's XY rectangle at its
// middle height.
ErrorKind GeomCreatePartingPlane(const Box_t* box, Geom_t** out);
// "Cylinder Stock Mesh" stroked at the working chord tolerance (slot 7),
// with end caps when caps is nonzero; sourceKind GEOM_SRC_GENERATED.
ErrorKind GeomCreateCylinder(const Vec3_t* centre, const Vec3_t* xDirection, const Vec3_t* axis, double height,
                             double radius, Geom_t** out, int32_t caps);
// One mesh "Revolved" per profile trace, turned a full turn about the axis
// at the tolerance; a null list gives an empty geometry. sourceKind
// GEOM_SRC_GENERATED.
ErrorKind GeomCreateRevolved(double tolerance, const TraceListNode_t* profiles, const Vec3_t* axisPoint,
                             const Vec3_t* axisDirection, Geom_t** out);
// The prism between the region's plane (the region box's height) and zEnd:
// the region meshed at the tolerance facing +Z, its copy at zEnd facing -Z,
// and the walls swept along the open boundary of the first. With merge set
// all of it becomes one welded, outward oriented mesh. Islands inside the
// first hole of a region are moved to the top level of the nest first. On a
// failure *out holds the geometry as far as it was built (null when the
// failure came while merging).
ErrorKind GeomCreateExtrudedRegion(double zEnd, double tolerance, TraceNestNode_t** region, const Box_t* box,
                                   Geom_t** out, int32_t merge);
// The merged extrusion of one profile, plus a marker triangle "Stock Mesh"
// standing on the first edge of the part from the profile's plane to zEnd.
// ERR_BAD_ARG for an empty nest, kGeomErrSeveralProfiles for more than one
// top-level boundary.
ErrorKind GeomCreateExtrudedProfile(double zEnd, double tolerance, TraceNestNode_t** region, const Box_t* box,
                                    Geom_t** out);
// An empty geometry (sourceKind GEOM_SRC_STL_BINARY) once the file opened
// for reading; *out is null first. kGeomErrFileOpen when it does not open (a
// folder does not).
ErrorKind GeomCreateForFile(const char16_t* path, Geom_t** out);

// ---- Pattern copies ----------------------------------------------------------------

// count rounds of copies of the set, each moved by the round's multiple of
// step and appended; count 0 moves the set itself by step. ERR_BAD_ARG for a
// null geometry or set, a negative count or a step that is not finite. A
// mesh whose copy fails is skipped in that round; the first failure is the
// result. A failing append ends the call.
ErrorKind GeomArrayLinear(int32_t count, Geom_t* geom, const Vec3_t* step, Ring_t* set);
// The same turned about the axis by multiples of step (radians); count 0
// turns the set itself. The first failing copy or append ends the call.
ErrorKind GeomArrayRotary(int32_t count, Geom_t* geom, const Vec3_t* axisPoint, const Vec3_t* axisDirection,
                          double step, Ring_t* set);

// ---- Transforms of all meshes ---------------------------------------------------------

// The box is shifted, not recomputed.
void GeomTranslate(Geom_t* geom, const Vec3_t* v);
// Counter-clockwise seen from the tip of the axis; nothing without meshes.
void GeomRotate(Geom_t* geom, const Vec3_t* axisPoint, const Vec3_t* axisDirection, double angle);
// About the origin, meshes and shells (with their face meshes); nothing when
// the factor is 1 within kTolZero or not positive.
void GeomScale(Geom_t* geom, double factor);
void GeomScaleXYZ(Geom_t* geom, double sx, double sy, double sz);
// toWorld 0: into the frame's local coordinates; else local to world.
void GeomTransformFrame(int32_t toWorld, Geom_t* geom, const CvFrame_t* frame);
// Into the frame at origin with the given X and Y axes. ERR_DEGENERATE when
// the axes make no frame; the geometry is then unchanged.
ErrorKind GeomToFrameFromAxes(Geom_t* geom, const Vec3_t* origin, const Vec3_t* xAxis, const Vec3_t* yAxis);
// Mirrors all meshes in place, or appends mirrored copies (addCopies); see
// GeomMirrorMeshes. 0 and nothing without meshes.
ErrorKind GeomMirror(int32_t addCopies, Geom_t* geom, int32_t plane, const Vec3_t* point);
// Moves the box's reference point to the origin: z the lower (bottom
// nonzero) or upper box Z; x, y by corner: 0 the centre of the XY rectangle,
// 1 (xmin, ymin), 2 (xmax, ymin), 3 (xmax, ymax), 4 (xmin, ymax). Another
// corner code is ERR_BAD_ARG and changes nothing; so does an empty box.
ErrorKind GeomMoveToOrigin(Geom_t* geom, int32_t bottom, int32_t corner);

// ---- Transforms of a set of meshes --------------------------------------------------
// Nothing when the geometry has no mesh ring or the set is null or empty;
// otherwise the stamp is renewed and the box recomputed after the walk.

void GeomTranslateMeshes(Geom_t* geom, const Vec3_t* v, Ring_t* set);
void GeomRotateMeshes(Geom_t* geom, const Vec3_t* axisPoint, const Vec3_t* axisDirection, double angle, Ring_t* set);
void GeomScaleMeshes(Geom_t* geom, double factor, Ring_t* set);
void GeomScaleXYZMeshes(Geom_t* geom, double sx, double sy, double sz, Ring_t* set);
// plane: MESH_MIRROR_Z (0), MESH_MIRROR_Y (1) or MESH_MIRROR_X (2) through
// the point. Each mirrored mesh has its orientation reversed as well, so a
// closed part still faces outward. addCopies nonzero mirrors copies and
// appends them; a failing copy or append ends the call with its code,
// without box update or new stamp.
ErrorKind GeomMirrorMeshes(int32_t addCopies, Geom_t* geom, int32_t plane, const Vec3_t* point, Ring_t* set);
