// Meshing of planar regions: a nest of closed boundaries lying in the XY
// plane (outer boundaries with their holes) becomes one triangle mesh.
//
// Each outer boundary with its holes is meshed by the trimmed quadtree
// mesher over the plane of the region (boundaries as parameter loops of the
// plane, rounded to 9 decimals there); islands in holes are regions in
// turn. Where that fails (crossing or open boundaries, a tolerance too small
// to resolve), the kernel's triangulation of polygons with holes stands in:
// arcs become chords within the tolerance, each hole is bridged into its
// outer boundary and the loop is clipped ear by ear. The mesh lies at the
// height of the region's box and faces +z.
#pragma once

#include "base/box.h"
#include "base/progressMonitor.h"
#include "base/error.h"
#include "mesh/mesh.h"
#include "nurbs/NlibTypes.h"
#include "surface/Geom.h"
#include "surface/TopoRecords.h"
#include "trace/tracenest.h"

// region: the first top-level node of a nest; every top-level node is an
// outer boundary, its children its holes, and their children (islands) are
// meshed as regions in turn. box: the region's box (read only; its min z is
// the mesh's height), or null for height 0. *out: a new mesh "TestMesh".
// ERR_BAD_ARG for a null region or out; ERR_FAILED, with no mesh, for a
// region that cannot be triangulated.
ErrorKind NlibMeshPlanarRegion(double tolerance, const TraceNestNode_t* region, const Box_t* box, Mesh_t** out);

// Maps a curve lying in the plane of a plane surface (degree 1 over a box,
// as NlibPlaneOverBox builds it: u along x, v along y) into the surface's
// parameters, in place: x' = (x - x0) / (x1 - x0), y' = (y - y0) / (y1 - y0)
// with (x0, y0) pole (0, 0), x1 the x of pole (1, 0) and y1 the y of pole
// (0, 1); z is dropped (the curve becomes 2D). The map is applied to the
// Euclidean poles, weights kept. ERR_EMPTY for a NULL surface or curve (or
// one without poles), ERR_DEGENERATE for a plane of no extent in x or y.
ErrorKind NlibCurveToPlaneParams(const NlibSurface_t* plane, NlibCurve_t* curve);

// A natural face (bounded by its surface's whole parameter rectangle) meshed
// by the quadtree mesher: a mesh "TestMesh" whose owner face is the face.
// With a geometry the mesh is appended to it (GeomAddMesh), which owns it,
// and the face's mesh field is left alone; without one the face owns it (a
// mesh the face held before is freed). A null face, or a trimmed face, is 0
// with no mesh. *out (may be null) receives the mesh, borrowed.
ErrorKind NlibMeshNaturalFace(double tolerance, ShellFace_t* face, Mesh_t** out, Geom_t* geom);

// Every face of the geometry's face ring, in ring order, meshed by the
// quadtree mesher ("TestMesh"): a trimmed face over its parameter loops
// (NlibFaceParamBoundaries, SurfaceQtreeCreateTrimmed, SurfaceMeshTrimmed,
// then MeshBuildTopology), a natural face or one whose loops came out empty
// over its whole rectangle. Each mesh is appended to the geometry, which owns
// it, and names its face (ownerFace); the face's mesh field is left alone.
// The progress monitor gets the range 0 .. faces and a step per face; the
// cancel monitor is asked before each face (ERR_CANCELLED). The first
// failure ends the walk and is returned; faces meshed before it keep their
// meshes. A null geometry or one without faces is 0.
ErrorKind NlibMeshGeomFaces(double tolerance, Geom_t* geom, CProgressMonitor* cancel, CProgressMonitor* progress);
