// Subdivision and meshing of whole NURBS surfaces: the parameter rectangle
// cut at the break knots (and uniformly where a direction has too few cuts),
// then bisected wherever a flatness test in that direction fails; the cuts
// form a quadtree or a plain grid of u and v values, meshed with shared
// vertices on the surface.
//
// Safety bounds: no cut makes a cell narrower than kSurfaceMinCellFraction
// of the parameter range (the flatness test ends the recursion on sound
// surfaces, not on ones whose evaluation jumps); a subdivision that would
// pass kSurfaceMaxCells cells or a mesh of more than kSurfaceMaxVertices
// vertices ends with ERR_TOL_TOO_SMALL, and so does a tolerance too small
// for double precision to resolve; a negative or non-finite tolerance is
// ERR_BAD_ARG.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "mesh/mesh.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsSurface.h"
#include "surface/Qtree.h"

constexpr double kSurfaceMinCellFraction = 1e-12;
// SurfaceQtreeCreate and SurfaceGridParams refuse (ERR_TOL_TOO_SMALL) a
// tolerance below this fraction of the surface's largest box extent.
constexpr double kSurfaceMinRelativeTolerance = 1e-13;
constexpr int32_t kSurfaceMaxCells = 10000000;
// SurfaceQtreeCreate, SurfaceQtreeCreateTrimmed and SurfaceGridParams
// refuse at once (ERR_TOL_TOO_SMALL) a tolerance for which the cells
// estimated from the poles' second differences (each knot span cut into
// sqrt(p (p - 1) D / (8 tolerance)) pieces a direction) pass this many
// times kSurfaceMaxCells: the estimate bounds the subdivision from above,
// the share keeps a surface the bound overrates from being refused.
constexpr double kSurfaceEstimateShare = 16.0;
constexpr int32_t kSurfaceMaxVertices = 10000000;

// Break knots: the ends of a clamped vector and every interior knot of
// multiplicity above the degree; a direction of degree 1 gets knots 1 and
// last - 1. Lists of doubles (NULL for a direction with none). ERR_FAILED
// for a degree below 1 or a last knot index below 3.
ErrorKind SurfaceKnotBreaks(const NlibSurface_t* surface, Array_t** u, Array_t** v);
// The break knots and extra uniform cuts: mode 0 for the whole rectangle,
// mode 1 for the trimmed builder.
ErrorKind SurfaceSplitParams(int32_t mode, const NlibSurface_t* surface, Array_t** u, Array_t** v);
// The first value of the list strictly between a and b.
ErrorKind KnotInside(const Array_t* list, double a, double b, double* value, int32_t* found);
// Flatness of the cell in direction 1 (u) or 2 (v): edges in that direction
// shorter than the tolerance are flat at once; otherwise three samples on
// each of the two edges and the middle line lie within the tolerance of
// their chords; where the lines across are flat as well and the edges in
// the direction are at least half as long as those across, the surface at
// the quarter points, side middles and centroids of the leaf's triangles
// (of either diagonal) lies within kFlatTriangleShare of the tolerance of
// the triangle's plane (of the triangle point itself on a bent cell); and
// the normals of the two corner triangles agree within 1 - 2 tolerance.
// A corner triangle without a normal (a collapsed edge, as
// at a sphere's pole) is replaced by the triangle of the other diagonal
// that avoids its degenerate corner; with no normal at all the cell is flat
// in that direction. longest: the longer edge squared; isShort: 1 when both
// edges are short.
ErrorKind SurfaceCellIsFlat(double tolerance, const NlibSurface_t* surface, int32_t direction, double uLow,
                            double uHigh, double vLow, double vHigh, int32_t* flat, double* longest,
                            int32_t* isShort);
// The cell and its children, cut at break knots or where not flat.
ErrorKind SurfaceQtreeBuild(double tolerance, const NlibSurface_t* surface, double uLow, double uHigh, double vLow,
                            double vHigh, const Array_t* u, const Array_t* v, QTree_t** cell, QTree_t* parent);
// ERR_EMPTY for a NULL record or surface.
ErrorKind SurfaceQtreeCreate(double tolerance, const NurbsSurface_t* surface, QTree_t** root);
// The quadtree over the trimming loops' box grown by a tenth of its width
// and height (within the parameter rectangle), split lists of mode 1 held
// to that range, then refined so that small loops (area at least
// kQtreeSmallLoopArea) inside one leaf cross cell sides. Loops: closed
// parameter traces (x = u, y = v). ERR_EMPTY for a NULL record, surface or
// loop list, or loops without a box; ERR_BAD_ARG for loops whose box lies
// outside the rectangle.
ErrorKind SurfaceQtreeCreateTrimmed(double tolerance, const NurbsSurface_t* surface, const TraceListNode_t* loops,
                                    QTree_t** root);
// The cuts of SurfaceQtreeBuild appended to the u and v values.
ErrorKind SurfaceGridCollect(double tolerance, const NlibSurface_t* surface, double uLow, double uHigh, double vLow,
                             double vHigh, const Array_t* uSplits, const Array_t* vSplits, Array_t* u, Array_t* v);
// Sorted u and v values of the grid (equal values kept).
ErrorKind SurfaceGridParams(double tolerance, const NurbsSurface_t* surface, Array_t** u, Array_t** v);
// Two triangles per grid cell: (k, k + 1, k + 1 + nu) and (k, k + nu + 1,
// k + nu), vertex j nu + i at (u[i], v[j]).
ErrorKind SurfaceMeshGrid(const char16_t* name, const NurbsSurface_t* surface, const Array_t* u, const Array_t* v,
                          Mesh_t** out);
// The tree balanced, its leaves along a seam (the root's sides meeting on
// the surface) matched across it (QtreeMatchSeam), numbered and
// triangulated; one vertex per tree vertex.
ErrorKind SurfaceMeshQtree(const char16_t* name, const NurbsSurface_t* surface, QTree_t* root, Mesh_t** out);
// The part of the surface inside the trimming loops (the first the outer
// boundary, the others holes; closed parameter traces in either
// orientation) over the tree made by SurfaceQtreeCreateTrimmed: the tree is
// balanced, matched across seams as SurfaceMeshQtree does, and numbered, the loops (copied, rounded to 9 decimals,
// self-loops removed, the outer boundary turned counter-clockwise and the
// holes clockwise) are cut against every leaf, crossings become
// vertices shared by both traces, and the pieces inside each leaf are chained
// and ear-clipped; a leaf no loop crosses is meshed whole when its centre
// lies in the region. Every surface point is evaluated once, at the end.
// ERR_BAD_ARG for a null record, surface, loop list or root;
// ERR_CROSSING_INCONSISTENT for crossings that do not meet the traces.
ErrorKind SurfaceMeshTrimmed(const char16_t* name, const NurbsSurface_t* surface, const TraceListNode_t* loops,
                             QTree_t* root, Mesh_t** out);
// "BFMesh": two triangles per leaf, no shared vertices; no mesh for a NULL
// root.
ErrorKind SurfaceMeshCellsBF(const NurbsSurface_t* surface, QTree_t* root, Mesh_t** out);
ErrorKind SurfaceMeshCellsAdd(const NlibSurface_t* surface, const QTree_t* cell, Mesh_t* mesh);
