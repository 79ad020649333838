// The two engines of the planar-region mesher, for its tests: the trimmed
// quadtree mesher over a plane and the triangulation of polygons with holes
// that stands in when the first fails.
#pragma once

#include "base/box.h"
#include "base/error.h"
#include "mesh/mesh.h"
#include "trace/tracenest.h"

using NlibPlanarEngine = ErrorKind (*)(double tolerance, const TraceNestNode_t* region, const Box_t* box,
                                       Mesh_t** out);

// Every outer boundary of the ring with its holes (islands in holes as
// regions in turn) meshed by the trimmed mesher over the plane of the
// region's XY extent at the box's height; one mesh "TestMesh" for all.
ErrorKind NlibMeshPlanarTrimmed(double tolerance, const TraceNestNode_t* region, const Box_t* box, Mesh_t** out);
// The triangulation of polygons with holes (arcs as chords within the
// tolerance, holes bridged into their outer boundary, ears clipped).
ErrorKind NlibMeshPlanarPolygons(double tolerance, const TraceNestNode_t* region, const Box_t* box, Mesh_t** out);
// NlibMeshPlanarRegion with its first engine given: `first`, then, when it
// fails, NlibMeshPlanarPolygons.
ErrorKind NlibMeshPlanarRegionWith(NlibPlanarEngine first, double tolerance, const TraceNestNode_t* region,
                                   const Box_t* box, Mesh_t** out);
