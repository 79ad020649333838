// Meshing every face of a B-rep shell: one OpenMP loop over the faces, each
// face meshed by one worker, or a serial loop when the caller already runs
// inside a parallel region. This is the one place where the kernel runs on
// several threads.
//
// Each face gets its own mesh, attached to the face (face->mesh, a mesh the
// face held before is freed) and naming the face (ownerFace); the meshes are
// not merged here, but they are made to agree: once every face is meshed,
// the meshes' borders are stitched (MeshStitchBorders), so that faces
// sharing an edge share its points and the shell's mesh is closed wherever
// its faces are sewn. The stitch runs on the calling thread after the loop.
// Every face is worked on with a NURBS work context of its
// own, opened at its start and closed at its end; a face copy made for the
// library's tessellator lives in that context too (the library does not
// promise concurrent allocation in one context, so the shell's context is
// not shared between workers). Faces are read and written by their worker
// only; the library tessellator is serialised by the critical section of
// NlibTessellateLocked.
#pragma once

#include "base/error.h"
#include "base/progressMonitor.h"
#include "surface/Geom.h"
#include "surface/TopoRecords.h"

// A null shell is ERR_BAD_ARG. Inside a parallel region the faces are meshed
// by NlibMeshFacesSerial (without monitors), otherwise by
// NlibMeshFacesParallel; its result is returned. The two monitors are not
// used.
ErrorKind NlibMeshShellFaces(double tolerance, Shell_t* shell, CProgressMonitor* cancel, CProgressMonitor* progress);

// The faces of the ring meshed in parallel (static schedule, the thread
// count raised to the runtime's maximum): a natural face over its quadtree,
// a trimmed face over its oriented parameter loops by the trimmed mesher,
// and where that fails by the library's tessellator on a copy of the face.
// Meshes are named "FaceMesh" (the library's have no name). Every face is
// tried; a face that cannot be meshed is left without a mesh, its failure
// traced, and the failure of the first such face in ring order is returned
// (faces meshed keep their meshes). ERR_BAD_ARG for a null ring, ERR_EMPTY_LIST for a ring
// without faces. `context` (the shell's) is not written to.
ErrorKind NlibMeshFacesParallel(double tolerance, Ring_t* faces, NlibContext* context);

// The faces of the ring meshed one after the other, the library's
// tessellator first for trimmed faces and the trimmed mesher where the
// library fails (a failure of the trimmed mesher itself leaves that face
// without a mesh); natural faces and quadtree meshes are named "TestMesh".
// The progress monitor gets the range 0 .. faces and a step per face, the
// cancel monitor is asked before each face (ERR_CANCELLED). The first
// failure ends the loop and is returned; faces meshed before keep their
// meshes. A null or empty ring is 0.
ErrorKind NlibMeshFacesSerial(double tolerance, Ring_t* faces, CProgressMonitor* cancel, CProgressMonitor* progress);

// The faces of every shell of the part geometry meshed in ring order
// (NlibMeshShellFaces); the meshes stay with the faces until
// GeomCollectShellMeshes gathers them. The monitors are handed on unused.
// The first failure ends the loop; ERR_BAD_ARG for a null geometry, 0
// without shells.
ErrorKind GeomMeshShells(double tolerance, Geom_t* geom, CProgressMonitor* cancel, CProgressMonitor* progress);
