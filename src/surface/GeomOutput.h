// Whole-part output and mesh queries of a part geometry: STL of all meshes
// (ASCII into an open stream within an XY window, an ASCII file with one
// solid per mesh, a binary file), the silhouette marks that tool positioning
// reads, the boundaries of flat areas, plane sections and the largest
// distance of the part from a line. Each walks the mesh ring in order and
// hands the per-mesh work to the mesh module.
//
// The two file writers write into a new file beside the target and put it in
// the target's place only when everything was written: a failure removes the
// new file and leaves an earlier file of that name as it was. A target that
// names a folder, lies in a missing folder or cannot be written is ERR_WRITE
// with nothing created or changed; a null geometry is ERR_EMPTY, with nothing
// written either.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "trace/trace.h"

// Silhouette rule: a face counts as facing up (or down) when its normal's z
// is at least this far from 0.
constexpr double kGeomSilhouetteFacingTol = 5e-7;
// Edges shorter than this in XY (vertical edges) or in space are never
// silhouette edges.
constexpr double kGeomSilhouetteMinLength = 1e-6;

// One solid ("SOLID" .. "ENDSOLID") of the visible triangles of all meshes
// whose corners all lie inside the window (bounds included), each facet's
// corners in winding order. ERR_EMPTY for a null file or geometry, ERR_WRITE
// when the stream refuses a write.
ErrorKind GeomWriteStlAscii(FILE* file, const Geom_t* geom, double xMin, double xMax, double yMin, double yMax);
// One solid per mesh that has triangles; the first failure of a mesh writer
// ends the file and is returned.
ErrorKind GeomWriteStlAsciiFile(const char16_t* path, const Geom_t* geom);
// The 80-byte header "Tervane STL File Output", the count of all triangles
// (hidden ones included) and their facets, mesh by mesh.
ErrorKind GeomWriteStlBinaryFile(const char16_t* path, const Geom_t* geom);

// Sets MESH_F_SILHOUETTE on the edges where the part's outline seen along Z
// can run (open edges, edges between a face turned up and one that is not,
// edges next to a face steeper than the tolerance allows), then
// GEOM_F_EDGES_MARKED. Valleys, vertical and zero-length edges are skipped;
// no mark is cleared. Nothing at all for a null geometry or enable 0.
// 1 when the edge is a silhouette edge by the rule GeomMarkSilhouetteEdges
// marks with (both ends set; hidden and concave edges never are).
int32_t GeomEdgeIsSilhouette(double tolerance, const MeshEdge_t* edge);
void GeomMarkSilhouetteEdges(double tolerance, int32_t enable, Geom_t* geom);
// *list set to null, then the boundary traces of the horizontal areas of
// every mesh appended in mesh order. The first failure ends the walk; what
// was gathered stays in the list.
ErrorKind GeomFlatAreaBoundaries(const Geom_t* geom, TraceListNode_t** list);
// The same for the horizontal areas facing up (material below them) only.
ErrorKind GeomUpwardFlatAreaBoundaries(const Geom_t* geom, TraceListNode_t** list);
// The section traces of every mesh with the plane appended to *list; with
// chain nonzero and more than one trace in the list, the traces are chained
// end to end within kSectionJoinGap.
ErrorKind GeomPlaneSection(int32_t chain, const Vec3_t* point, const Vec3_t* normal, const Geom_t* geom,
                           TraceListNode_t** list);
// The largest distance of a corner of a visible triangle from the line; 0
// for a null geometry or one without meshes.
void GeomMaxDistanceFromLine(const Geom_t* geom, const Vec3_t* point, const Vec3_t* direction, double* distance);
