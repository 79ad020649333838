// Tessellation of trimmed surfaces: the part of a surface's parameter domain
// inside its outer loops and outside its inner loops becomes triangles.
//
// N_tessur strokes every loop in (u, v), curve by curve, so that the images
// of its chords on the surface stay within tolerance 1 of the loop's image;
// loop points closer than tolerance 3 in (u, v) become one point. Interior
// points come from a subdivision of the domain into cells that are flat
// within tolerance 2 (a cell is split in u or in v where its surface bows
// away from the bilinear patch of its corners), and then from a refinement
// that adds a triangle's centroid or an edge's midpoint wherever the surface
// there lies farther than tolerance 2 from the triangle. The triangulation
// is a constrained Delaunay triangulation in (u, v) whose constraints are the
// loops' chords; a triangle belongs to the region when an odd number of loops
// lies between it and the outside, so loops may run either way round.
//
// Statuses: 2 for an invalid surface, curve, count or tolerance (tolerances
// 1 and 2 must be positive and finite, tolerance 3 finite and not negative);
// 1 (worth trying again with a larger tolerance 3) when a loop does not close
// within tolerance 3, a loop point lies outside the surface's domain by more
// than tolerance 3, two chords of the loops cross or come closer than
// tolerance 3 without sharing a point, an outer loop collapses to fewer than
// three points, or no triangle is left; 3 without memory. Inner loops that
// collapse are dropped.
//
// Nothing is kept between calls and the surface and curves are only read, so
// calls on different data may run on several threads at once (each with its
// own context); the arrays handed out are blocks of the given context.
#pragma once

#include <cstdint>

#include "nurbs/NlibTypes.h"

// outer[k][0 .. outerLast[k]] are the curves of outer loop k, k = 0 ..
// outerLoopLast (at least one outer loop); inner[k][0 .. innerLast[k]] those
// of inner loop k, k = 0 .. innerLoopLast (-1: no inner loops, and inner and
// innerLast may be null). Curves are 2D curves in (u, v), taken in order; each
// must start where the one before ends, and the last end where the first
// starts. On status 0: u[0 .. *lastPoint] and v[0 .. *lastPoint] are the
// points, *table1 the triangles and *table2 the edges (read with N_tesbat and
// N_tesbae), all blocks of `context`. On any other status the outputs are
// null (-1 for the last point index).
NlibStatus N_tessur(const NlibSurface_t* surface, NlibCurve_t** const* outer, NlibCurve_t** const* inner,
                    int32_t outerLoopLast, const int32_t* outerLast, int32_t innerLoopLast, const int32_t* innerLast,
                    double tolerance1, double tolerance2, double tolerance3, double** u, double** v,
                    int32_t* lastPoint, int32_t** table1, int32_t** table2, NlibContext* context);

// The triangles of a tessellation: triangles[3 j .. 3 j + 2] are the point
// indices of triangle j, j = 0 .. *lastTriangle, counter-clockwise in (u, v).
// The array lies inside table 1. Status 2 for null arguments or tables that
// do not belong to a tessellation of lastPoint + 1 points.
NlibStatus N_tesbat(const int32_t* table1, const int32_t* table2, int32_t lastPoint, const int32_t** triangles,
                    int32_t* lastTriangle);
// Every side of the triangles once: edges[2 i], edges[2 i + 1] are the point
// indices of edge i, i = 0 .. *lastEdge. The array lies inside table 2.
NlibStatus N_tesbae(const int32_t* table1, const int32_t* table2, int32_t lastPoint, const int32_t** edges,
                    int32_t* lastEdge);
