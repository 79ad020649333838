// Part geometry (Geom_t): the container of the meshes, the B-rep shells and
// loose faces that make up a part or a stock as the toolpath code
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
struct Shell_t;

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

// ---- Shells and loose faces -----------------------------------------------------
// The shell ring owns its shells (freed by GeomFree with their records); the
// face ring only refers to its faces; the NURBS context holds the library
// records made for the geometry.

// Opens the geometry's NURBS context; a geometry that has one keeps it.
// ERR_BAD_ARG for a null geometry, ERR_NO_MEMORY when it cannot be had.
ErrorKind GeomOpenNurbsContext(Geom_t* geom);
// Appends the shell (the ring made when absent) and renews the stamp; the
// box is unchanged. A null shell is nothing to do; ERR_BAD_ARG for a null
// geometry.
ErrorKind GeomAddShell(Shell_t* shell, Geom_t* geom);
// GeomAddShell, then the box widened by the shell's face meshes' boxes (a
// shell without face meshes leaves it).
ErrorKind GeomAddShellWithBox(Shell_t* shell, Geom_t* geom);
// The given ring becomes the geometry's ring of that kind, or its elements
// are appended to it in order and the ring destroyed: the caller's handle is
// spent either way. A null ring (either, in the two-ring form) is nothing to
// do; ERR_BAD_ARG for a null geometry. The stamp is renewed.
ErrorKind GeomAttachFaces(Ring_t* faces, Geom_t* geom);
ErrorKind GeomAttachShells(Ring_t* shells, Geom_t* geom);
ErrorKind GeomAttachShellsAndFaces(Ring_t* shells, Ring_t* faces, Geom_t* geom);
// Frees the mesh at 0-based position index and the shell at the same
// position of the shell ring (a ring too short is left alone); renews the
// stamp, the box stays.
ErrorKind GeomRemoveAt(int32_t index, Geom_t* geom);
// Every face mesh of every shell moves into the geometry's meshes (the face's
// mesh field cleared); box and stamp untouched. ERR_BAD_ARG for a null
// geometry.
ErrorKind GeomCollectShellMeshes(Geom_t* geom);
// Moves shells, meshes and faces of *src into *dst (rings taken over or
// appended in order), merges the NURBS contexts (a destination without one
// takes the source's), unites the boxes, frees *src and renews the stamp. A
// null *dst takes *src as it is. ERR_BAD_ARG for null handles or *src.
ErrorKind GeomAbsorb(Geom_t** src, Geom_t** dst);
// Every shell validated once in ring order: those that fail are freed, the
// others keep their order. The result of the last check (0 for an empty
// ring); ERR_BAD_ARG for a null geometry, ERR_EMPTY without a shell ring.
ErrorKind GeomCheckShells(Geom_t* geom);

