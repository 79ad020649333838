// Curves and traces given in model space carried into a surface's (u, v)
// parameter plane, for trimming a face by a boundary drawn on the part or by
// the edge of a neighbouring face.
//
// A curve is stroked into a trace, every vertex is projected onto the
// surface, the projection is refined where consecutive vertices lie far
// apart on the surface, and the seam of a closed surface is repaired by
// splitting the parameter trace where it jumps from one seam value to the
// other. Two searches find the projected point: over the leaves of a
// parameter quadtree (a candidate ring, NlibQtreeCandidateRing) and over a
// sampled parameter grid (NlibSurfaceGrid_t, surface/NurbsEval.h). Both
// project onto flat triangles between surface points: the answer lies
// within the triangles' chord error of the surface.
//
// Output parameter traces hold (u, v) in x and y of blank vertices; the
// caller owns every trace and list handed out. A refinement that would need
// more than kNlibRefineDepth calls, or whose projected midpoint jumps
// farther than kNlibRefineJump tolerances off the segment it refines, fails
// with ERR_REFINE (-6) and builds nothing. Tolerances are in model units and
// must be positive (ERR_BAD_ARG otherwise: the halving would never end).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsSurface.h"
#include "surface/Qtree.h"
#include "trace/trace.h"

// A refinement too deep or a projection that jumped off its segment.
enum : ErrorKind { ERR_REFINE = -6 };

// The most refinement calls one segment may take.
constexpr int32_t kNlibRefineDepth = 50;
// A projected midpoint farther than this many tolerances from the segment
// between the surface points of the two trace vertices is a jump.
constexpr double kNlibRefineJump = 10.0;
// Candidates of the quadtree search nearer than the nearest candidate plus
// the tolerance are searched; closest points equal within this count as equal.
constexpr double kNlibClosestTie = 1e-14;

// One candidate of the quadtree search: the model point S(u_c, v_c) of the
// leaf's centre first (the three doubles the search compares with the
// point), then the leaf (borrowed from its tree).
struct NlibQtreeCandidate_t {
  Vec3_t model;
  QTree_t* leaf;
};

// The closest point found on a triangle between surface points: its
// distance, the point, the triangle's corners and their parameters (u, v, 0).
struct NlibClosestResult_t {
  double distance;
  Vec3_t point;
  Vec3_t corners[3];
  Vec3_t params[3];
  int32_t found;  // 0 until a triangle was taken
};

// A new ring of NlibQtreeCandidate_t, one per leaf of the tree (in the
// tree's leaf order), with the surface point of each leaf's centre.
// ERR_EMPTY for a NULL surface, library surface or tree.
ErrorKind NlibQtreeCandidateRing(const NurbsSurface_t* surface, QTree_t* root, Ring_t** out);

// The curve stroked within the tolerance (arcs turned into lines), mapped by
// NlibTraceToSurfaceParams and appended to the list. ERR_EMPTY without a
// curve record or library curve.
ErrorKind NlibCurveToSurfaceParams(double tolerance, const NurbsSurface_t* surface, const Ring_t* candidates,
                                   const NurbsCurve_t* curve, TraceListNode_t** list);
// The same with the grid search (NlibTraceToSurfaceParamsGrid); the trace is
// appended in a new list node.
ErrorKind NlibCurveToSurfaceParamsGrid(double tolerance, const NurbsSurface_t* surface, NlibSurfaceGrid_t* grid,
                                       const NurbsCurve_t* curve, TraceListNode_t** list);

// A new list node (more when the surface is closed and the trace crosses its
// seam) holding the parameter trace of a model-space trace: every vertex
// projected with NlibProjectPointQuadtree, the segments between them refined
// with NlibRefineProjection (a failed refinement falls back to the vertex
// alone), then split at the seams (NlibSplitAtSeam). ERR_EMPTY for a NULL
// trace; a projection's failure is passed up with nothing built.
ErrorKind NlibTraceToSurfaceParams(double tolerance, const Trace_t* trace, const NurbsSurface_t* surface,
                                   const Ring_t* candidates, TraceListNode_t** out);
// A new parameter trace by the grid search: each vertex placed on the grid
// by NlibSurfaceNearestSample (ERR_BAD_ARG when there is no sample) and
// projected with NlibProjectPointGrid, the segments refined with
// NlibProjectSegmentRefine; no seam repair.
ErrorKind NlibTraceToSurfaceParamsGrid(double tolerance, const Trace_t* trace, const NurbsSurface_t* surface,
                                       NlibSurfaceGrid_t* grid, Trace_t** out);

// The point of the candidates' leaf triangles nearest to the point: model
// point and parameters (u, v, 0). The leaves whose centre lies within the
// tolerance of the nearest centre are searched with their four neighbours;
// when the point found is still farther than the tolerance, every leaf is.
// ERR_EMPTY for a NULL surface or ring or an empty ring.
ErrorKind NlibProjectPointQuadtree(double tolerance, const Vec3_t* point, const NurbsSurface_t* surface,
                                   const Ring_t* candidates, Vec3_t* model, Vec3_t* param);
// The leaf's triangles (corners 0, 1, 2 and 2, 3, 0 on the surface) measured
// against the point; one nearer than *best (or equal within kNlibClosestTie)
// replaces *best and the result.
ErrorKind NlibLeafClosestPoint(const Vec3_t* point, const QTree_t* leaf, const NurbsSurface_t* surface, double* best,
                               NlibClosestResult_t* result);
// The nearest point of the triangles of the four grid cells around sample
// (i, j); when it lies farther than the tolerance, the whole grid's nearest
// point instead (NlibSurfaceClosestPoint). param receives (u, v, 0).
ErrorKind NlibProjectPointGrid(double tolerance, const Vec3_t* point, int32_t i, int32_t j,
                               const NurbsSurface_t* surface, NlibSurfaceGrid_t* grid, NlibClosestResult_t* result,
                               Vec3_t* param);

// Appends to *trace (created on first use) the parameter points that follow
// (s0, uv0) up to (s1, uv1) along the surface, halving the chord where its
// midpoint's projection lies the tolerance or more away from it. refStart and
// refEnd are the surface points of the two trace vertices being joined;
// *depth counts the calls of one segment. On a failure *trace is destroyed.
ErrorKind NlibRefineProjection(double tolerance, const Vec3_t* s0, const Vec3_t* uv0, const Vec3_t* s1,
                               const Vec3_t* uv1, const Vec3_t* refStart, const Vec3_t* refEnd,
                               const NurbsSurface_t* surface, const Ring_t* candidates, int32_t* depth,
                               Trace_t** trace);
// The same over a sample grid: appends the parameter points that follow the
// start up to and including the end; nothing when the segment is shorter
// than the tolerance. ERR_BAD_ARG when the grid has no sample; ERR_REFINE as
// above and when the local projection lies farther than the nearest sample.
// On a failure *trace is destroyed.
ErrorKind NlibProjectSegmentRefine(double tolerance, const Vec3_t* start, const Vec3_t* startParam, const Vec3_t* end,
                                   const Vec3_t* endParam, const Vec3_t* refStart, const Vec3_t* refEnd,
                                   const NurbsSurface_t* surface, NlibSurfaceGrid_t* grid, int32_t* calls,
                                   Trace_t** trace);

// Splits the parameter traces of the list where they jump across the seam
// of a surface closed in u (direction 0) or v (1) with seam values lo and
// hi: at a vertex q where the coordinate reverses its direction (the product
// of its changes into and out of q is negative), q lies nearer to one seam
// value while the next vertex r lies nearer to the other and the step from q
// to r spans more than half of [lo, hi] (a jump, not a turn), q is set to
// its seam value, r to the other and the trace is cut between them; the
// second part is processed in turn. A q exactly on a seam value stays there.
ErrorKind NlibSplitAtSeam(int32_t direction, double lo, double hi, TraceListNode_t** list);
