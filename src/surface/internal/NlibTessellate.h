// Faces meshed by the NURBS library's tessellator (nurbs/NlibTess.h): the
// face's loops handed over as the library's loop arrays, the tessellation
// with its retries at growing merge distances, and the mesh built from the
// library's points, edges and triangles.
//
// The tessellator keeps no state between calls, so calls on different faces
// could run side by side; NlibTessellateLocked still runs it inside the one
// process-wide OpenMP critical section of the face meshing, so that a
// tessellation never competes with the parallel workers for the library.
// NlibTessellateGeomFaces calls the tessellator without that lock and must
// not run while the faces of a shell are meshed in parallel.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "nurbs/NlibTypes.h"
#include "surface/Geom.h"
#include "surface/TopoRecords.h"

// The merge distance of the first try; each further try takes ten times the
// one before (1e-9, 1e-8, 1e-7, 1e-6).
constexpr double kTessMergeFirst = 1e-9;
constexpr int32_t kTessTries = 4;

// The face's loops as the library's arrays, all blocks of `context`: the
// first loop of the face is the outer loop, every further one an inner loop.
// *outer is one curve array (outer loop last index 0) of *outerLast[0] + 1
// curves; (*inner)[k] the curve array of inner loop k, of (*innerSizes)[k] + 1
// curves, k = 0 .. **innerLoopLast (-1 without inner loops; *inner and
// *innerSizes then null). A trim contributes its parameter curve's library
// curve, a composite trim its children's in child order. ERR_BAD_ARG for a
// null argument, ERR_EMPTY for a face without surface or a trim without
// curve, ERR_NO_MEMORY when an array cannot be had.
ErrorKind NlibFaceLoopArrays(const ShellFace_t* face, NlibSurface_t** surface, NlibCurve_t**** outer,
                             NlibCurve_t**** inner, int32_t* outerLoopLast, int32_t** outerLast,
                             int32_t** innerLoopLast, int32_t** innerSizes, NlibContext* context);

// One tessellation (N_tessur with the chord tolerance as tolerances 1 and 2
// and the merge distance as tolerance 3) inside the process-wide critical
// section, the surface saved in a private context first and put back after
// a failed try. 0 on success; ERR_FAILED when the tessellator asks for
// another try (status 1) or hands out no triangles; ERR_NURBS when the
// surface cannot be saved or put back, or for any other library status.
ErrorKind NlibTessellateLocked(NlibSurface_t* surface, NlibCurve_t** const* outer, NlibCurve_t** const* inner,
                               int32_t outerLoopLast, const int32_t* outerLast, int32_t innerLoopLast,
                               const int32_t* innerSizes, double tolerance, double merge, double** u, double** v,
                               int32_t* lastPoint, int32_t** table1, int32_t** table2, NlibContext* context);

// The face's mesh from the library: loop arrays, up to kTessMergeFirst ..
// kTessTries tries, the points evaluated on the surface. *out receives a new
// mesh with an empty name, owned by the caller (null on failure). The result
// of the last try when all fail; ERR_BAD_ARG for a null face or out or a
// tolerance that is not positive and finite.
ErrorKind NlibTessellateFace(double tolerance, const ShellFace_t* face, Mesh_t** out);

// A mesh from a tessellation: pointCount points, edge i joining e0[i] and
// e1[i], triangle j the points t1[j], t2[j], t3[j]. Vertices are rounded to
// single precision. A vertex without an edge, a triangle whose sides are not
// all edges or whose points are collinear (zero normal), and an edge without
// two triangles are hidden. ERR_BAD_ARG for a null out, negative counts,
// null arrays for non-zero counts or an index outside the points;
// ERR_NO_MEMORY.
ErrorKind NlibMeshFromTessellation(const Vec3_t* points, const int32_t* e0, const int32_t* e1, const int32_t* t1,
                                   const int32_t* t2, const int32_t* t3, int32_t pointCount, int32_t edgeCount,
                                   int32_t triangleCount, Mesh_t** out);

// Every face of the geometry's face ring meshed through the library: a
// natural face by the grid mesher ("mesh"), any other face by the
// tessellator's tries as NlibTessellateFace makes them but without the lock.
// Each mesh names its face (ownerFace) and is appended to the geometry, which
// owns it; the face's mesh field is left alone. A face whose loop arrays
// cannot be made or whose tessellation fails is skipped. ERR_EMPTY for a null
// geometry, 0 without faces; ERR_NURBS when a surface cannot be saved or put
// back; a failed grid, mesh build or append ends the call with its code.
ErrorKind NlibTessellateGeomFaces(double tolerance, Geom_t* geom);
