// The tool drop: a milling tool with a vertical axis lowered onto a
// triangulated part at one XY point, through the part's cell grid. The
// result is the tip height at which the tool first touches the part (plus
// the tool copy's allowance), the point and element touched and the tool's
// surface normal there.
//
// Two grid searches: a grid holding triangles only (kinds exactly
// MESH_GRID_TRIANGLES) evaluates each triangle's face and then its edges;
// any other grid runs three batches, vertices, triangles, edges, each
// collected above the best height so far. Candidates are sorted by an upper
// bound of the height they can give and evaluated from the highest down
// until no bound can beat the best.
//
// Elements met in several cells are examined once per drop through the
// 16-bit visit stamps of the mesh elements and the part's visit counter, so
// drops on one part must not run at the same time; TposDropAtXYInSet and
// TposDropAtPoints keep their marks in visit sets (mesh/MeshVisit.h) and run
// on several threads.
//
// Failures: ERR_BAD_ARG for null arguments and, in TposDropAtXY and
// TposDropAtPoints, for a tool whose shape TposShapeCheck refuses (traced,
// the results untouched); array and solver
// failures passed up. No contact is not a failure: the result stays invalid
// with the height +DBL_MAX.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/mesh.h"
#include "position/Tpos.h"
#include "tools/mtool.h"

struct TposStrip_t;
struct MeshVisitSet_t;

// One candidate of a drop: an upper bound of the tip height the element can
// give, its MeshGridKind and the element.
struct TposCandidate_t {
  double bound;
  int32_t kind;
  void* element;
};

// Candidate arrays: capacity and growth step.
constexpr int kTposCandidateBlock = 100;
// A contact within this of the best height still replaces it in the mixed
// grid, and the triangles-only grid's faces are accepted against it.
constexpr double kTposAcceptTol = 1e-6;

// Drop at the query point, through the strip when one is given (the grid is
// then ignored; position/TposStrip.h), else through the grid. ERR_BAD_ARG
// when both are null.
ErrorKind TposDropAtXY(const MTool_t* tool, const double query[2], Geom_t* geom, MeshGrid_t* grid,
                       TposStrip_t* strip, TposResult_t* result);
// TposDropAtXY with the drop's marks in the caller's visit set (cleared
// first) instead of the elements' visit stamps: the mesh and the part are
// only read, so drops with sets of their own may run on several threads at
// once over one grid or strip (a triangles-only grid's flat copy made
// before: GridTriangleBoxes). ERR_NO_MEMORY when the set cannot grow.
ErrorKind TposDropAtXYInSet(MeshVisitSet_t* seen, const MTool_t* tool, const double query[2], MeshGrid_t* grid,
                            TposStrip_t* strip, TposResult_t* result);
// The grid search with a visit key already taken.
ErrorKind TposDropOnGrid(int32_t key, const MTool_t* tool, const double query[2], MeshGrid_t* grid,
                         TposResult_t* result);
// Drops at count points (xy: count pairs) on several threads (0: all
// cores); each result is that of TposDropAtXY at its point. The mesh and the
// geometry are not written: each worker keeps its own visit marks.
ErrorKind TposDropAtPoints(const MTool_t* tool, const double* xy, int64_t count, Geom_t* geom, MeshGrid_t* grid,
                           int32_t threads, TposResult_t* results);

// Sort order: larger bound first; equal bounds vertex, triangle, edge.
int TposCompareCandidates(const void* a, const void* b);

// Collectors of the mixed grid over the cell range [i0, i1] x [j0, j1]; the
// square is x low, x high, y low, y high. Elements stamped with the key are
// skipped, the others stamped.
ErrorKind TposCollectVertices(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                              const double square[4], double threshold, int32_t i0, int32_t i1, int32_t j0,
                              int32_t j1, Array_t* candidates);
ErrorKind TposCollectEdges(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                           const double square[4], double threshold, int32_t i0, int32_t i1, int32_t j0, int32_t j1,
                           Array_t* candidates);
ErrorKind TposCollectTriangles(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                               const double square[4], double threshold, int32_t i0, int32_t i1, int32_t j0,
                               int32_t j1, Array_t* candidates);
// Every triangle whose box overlaps the square (no offset test).
ErrorKind TposCollectTrianglesInBox(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                                    const double square[4], double threshold, int32_t i0, int32_t i1, int32_t j0,
                                    int32_t j1, Array_t* candidates);
// Triangles, edges and vertices in that order, threshold -1e10.
ErrorKind TposCollectAll(int32_t key, MeshGrid_t* grid, const double query[2], const MTool_t* tool,
                         const double square[4], int32_t i0, int32_t i1, int32_t j0, int32_t j1,
                         Array_t* candidates);

// Evaluates a sorted candidate array of the mixed grid; ERR_EMPTY for a null array.
ErrorKind TposProcessCandidates(int32_t key, Array_t* candidates, const MTool_t* tool, const double query[2],
                                TposResult_t* result, double* best);
// The triangles-only loop: TposCandidateFace over a sorted array.
ErrorKind TposProcessTriangleCandidates(int32_t key, Array_t* candidates, const MTool_t* tool, const double query[2],
                                        TposResult_t* result, double* best);

// Face test of the mixed grid.
ErrorKind TposCandidateTriangle(const MTool_t* tool, const double query[2], MeshTriangle_t* triangle, double* best,
                                double tolerance, TposResult_t* result, int32_t* accepted);
// Face-then-edges test of the triangles-only grid.
ErrorKind TposCandidateFace(int32_t key, const MTool_t* tool, const double query[2], MeshTriangle_t* triangle,
                            double* best, double tolerance, TposResult_t* result, int32_t* accepted);
ErrorKind TposCandidateEdge(const MTool_t* tool, const double query[2], MeshEdge_t* edge, double* best,
                            double tolerance, TposResult_t* result, int32_t* accepted);
ErrorKind TposCandidateVertex(const MTool_t* tool, const double query[2], MeshVertex_t* vertex, double* best,
                              double tolerance, TposResult_t* result, int32_t* accepted);

// 1 when a valid result rests on an element marked as check surface.
int32_t TposContactOnCheck(const TposResult_t* result);
// 1 when a valid result rests on a silhouette edge or a vertex of one.
int32_t TposContactOnFlaggedEdge(const TposResult_t* result);
// Squared XY distance from the point to the line through a and b (0 when a
// and b are closer than the zero length of the tolerance table).
ErrorKind TposPointLineDistanceSq(const Vec3_t* point, const Vec3_t* a, const Vec3_t* b, double* out);
