// Part geometry (Geom_t): the container of the meshes (and, later, the B-rep
// shells and loose faces) that make up a part or a stock as the toolpath code
// sees it, with one box, a unit flag, a change stamp and a visit-stamp
// counter shared by the queries that walk its meshes.
//
// The geometry owns its meshes and its rings; GeomFree releases them. A
// sharing geometry (GeomCreateSharing, GEOM_F_SHARES_MESHES) refers to the
// meshes of another one and releases only its own record and rings.
//
// Change stamp: renewed by GeomCreate, GeomAddMesh, GeomRemoveMesh and every
// transform of GeomBuild.h; not by GeomUpdateBox, the visit stamps or the
// silhouette marks. Visit stamps: a query that visits each mesh element once
// takes its key from GeomNextVisitStamp and writes it into what it visits.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

struct Mesh_t;

// The record itself is declared with the meshes, whose cell grid reads it.
#include "mesh/GeomRecord.h"

// ---- Life cycle ---------------------------------------------------------------

// New empty geometry with its mesh ring; *out is written only on success.
ErrorKind GeomCreate(int32_t metric, int32_t sourceKind, Geom_t** out);
// Frees the meshes (unless the geometry shares them), the rings and the
// record; clears the caller's pointer. A null handle or geometry is nothing
// to do.
ErrorKind GeomFree(Geom_t** geom);

// ---- Contents -----------------------------------------------------------------

// Hands the mesh to the geometry (appended to the ring), widens the box by
// the mesh's stored box and renews the change stamp. A null mesh changes
// nothing; a null geometry is ERR_BAD_ARG. A failed append changes nothing.
ErrorKind GeomAddMesh(Mesh_t* mesh, Geom_t* geom);
// Takes the first ring entry equal to mesh out and frees the mesh (a sharing
// geometry only lets go of it), then recomputes the box and renews the
// stamp, also when the mesh was not there. Always 0.
ErrorKind GeomRemoveMesh(Mesh_t* mesh, Geom_t* geom);
// A new geometry with the source's metric and sourceKind, an empty name and
// the source's mesh pointers (no copies), marked GEOM_F_SHARES_MESHES. The
// meshes stay the source's; free the sharing geometry before the source.
ErrorKind GeomCreateSharing(const Geom_t* src, Geom_t** out);

// ---- Queries ------------------------------------------------------------------

// Element counts of the rings; 0 for a null geometry or ring.
int32_t GeomMeshCount(const Geom_t* geom);
int32_t GeomShellCount(const Geom_t* geom);
// 1 when the geometry holds at least one mesh, else 0 (also for null).
int32_t GeomHasContent(const Geom_t* geom);
ErrorKind GeomGetBox(const Geom_t* geom, Box_t* out);
// The box becomes the union of the meshes' stored boxes (empty without
// meshes); nothing for a null geometry or an absent mesh ring. Always 0.
ErrorKind GeomUpdateBox(Geom_t* geom);
// The box of the visible vertices of every mesh, in the frame when one is
// given. Nothing when the geometry is null or has no mesh ring; callers may
// pass the geometry's own box to refresh it.
ErrorKind GeomBoxInFrame(const CvFrame_t* frame, const Geom_t* geom, Box_t* box);
// Centre of the box and half its diagonal, also returned; an empty box (or
// a null geometry) gives centre (0, 0, 0) and an infinite radius.
double GeomBoundingSphere(const Geom_t* geom, Vec3_t* centre, double* radius);
// Sums over the meshes: all triangles, visible ones facing down (normal
// z < 0), hidden ones. Outputs zeroed first; always 0.
ErrorKind GeomTriangleCounts(const Geom_t* geom, int32_t* total, int32_t* downFacing, int32_t* hidden);

// ---- Visit stamps -------------------------------------------------------------

// Every vertex, edge and triangle stamp and every mesh counter set to 1,
// then visitStamp 1. Always 0.
ErrorKind GeomResetVisitStamps(Geom_t* geom);
// The key of a new visiting query: resets the stamps when the counter is 0
// or has reached 65535, then raises it by one. Keys run from 2 to 65535 and
// fit the 16-bit element stamps; one query at a time per geometry. 0 for a
// null geometry.
int32_t GeomNextVisitStamp(Geom_t* geom);

// ---- Merging and statistics ---------------------------------------------------

// One mesh "Merged Mesh" of all visible triangles, vertices welded (topology
// built at kTolZero), the geometry unchanged. ERR_BAD_ARG for a null
// geometry or one without triangles (hidden ones counted); ERR_NO_MEMORY when
// the triangle total does not fit a mesh.
ErrorKind GeomMergeMeshes(const Geom_t* geom, Mesh_t** out);
// Two lines of the diagnostic log: the name, then the number of meshes and
// the estimated memory in kilobytes (summed in 64 bits).
void GeomLogStatistics(const Geom_t* geom);
