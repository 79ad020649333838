// The NURBS library's records and statuses: the plain layouts that the
// surface modules read and write directly, and the rules every call of the
// library keeps.
//
// Files of the library, each calling only those above it:
//   NlibTypes.h   records, statuses, limits (this file)
//   NlibMemory.h  work contexts and the allocators (N_inurbs, S_get*)
//   NlibRecord.h  building, copying, reading, checking records (U_*, E_*, N_igs*)
//   NlibEval.h    exact evaluation and derivatives, parameter ranges, the
//                 closed and planar tests (N_curevn, N_surder, U_iscurc, ...)
//   NlibBox.h     tight boxes (N_curbox, N_surbox)
//   NlibFit.h     global interpolation (N_fitgca)
//   NlibShape.h   circle and line recognition, planar polygons, analytic
//                 surface recognition (N_curtyp, U_iscurl, U_iscurf, U_issurf,
//                 N_surtyp)
//   NlibInvert.h  point inversion (N_gprpin, N_gprsin)
//   NlibMeasure.h arc lengths and the parameter at an arc length (N_gprcle,
//                 N_gprpal)
//   NlibOffset.h  offsets of planar curves in their plane (N_appocp)
//   NlibEdit.h    curve edits by knot insertion (N_toocsp), extensions,
//                 combinations and pieces of curves (N_curext, N_symcmc,
//                 N_gprcrr)
//   NlibPrimitive.h  primitive and IGES 120 / 122 surfaces (N_cmsbil, N_cmsccp,
//                 N_cmssph, N_cmstor, N_igs120, N_igs122)
//   NlibTess.h    trimmed-surface tessellation (N_tessur, N_tesbat, N_tesbae)
//   NlibXform.h   matrices, affine transforms, projection, reversal (M_*,
//                 N_curtra, N_curprj, ...)
//   Nlib.h        all of the above, for the kernel
//
// Curves and surfaces. A pole is homogeneous and stored weighted: (w x, w y,
// w z, w). A curve of last pole index n and degree d has n + d + 2 knots and
// lives on the domain [knot d, knot n + 1]: the whole vector when the knots
// are clamped; unclamped vectors (periodic curves) are allowed and evaluate
// only on that domain. A surface keeps one row of poles per u index (net row
// i, position j is pole (u = i, v = j)) and the same rule per direction.
//
// Statuses (NlibStatus, 16 bit), shared by every call:
//   0  success
//   1  a parameter outside the domain by more than kNlibParamTol, or an
//      iteration that did not converge (the kernel snaps and retries)
//   2  an invalid record or argument (see E_curinp for what is valid)
//   3  no memory
//   4  a degenerate result: a vanishing derivative or normal, coincident
//      points
// No call crashes, prints, throws or aborts on any record it is given: a
// record is checked as far as the call needs it before anything is read
// through its counts, and no call divides by zero.
//
// Side codes. Evaluations take a side per direction: at a knot inside the
// domain, 1 evaluates in the span that starts there (the limit from above),
// 2 in the span that ends there (the limit from below); at the domain's ends
// both use the end span. For surfaces the first code is u's, the second v's.
#pragma once

#include <cstddef>
#include <cstdint>

using NlibStatus = int16_t;

enum : NlibStatus {
  NLIB_OK = 0,
  NLIB_OUTSIDE = 1,     // parameter outside the domain, or no convergence
  NLIB_INVALID = 2,     // invalid record or argument
  NLIB_NO_MEMORY = 3,
  NLIB_DEGENERATE = 4,  // vanishing derivative or normal, coincident points
};

// The highest degree the library evaluates; records of a higher degree are
// invalid. Evaluation works in fixed arrays of this size, without allocation.
constexpr int32_t kNlibMaxDegree = 25;
// A parameter this far outside the domain is still evaluated (at the end).
constexpr double kNlibParamTol = 1e-12;
// The model tolerance of the tests (closed curves, coincident boundaries,
// planar poles) and the accuracy of the boxes.
constexpr double kNlibModelTol = 1e-7;
// A weight within this of 1 is no weight (U_iscurr, U_issurr).
constexpr double kNlibWeightTol = 1e-14;
// A length, or a product of lengths divided by both, below this vanishes
// (unit tangents, normals, coincident points of N_igs106).
constexpr double kNlibVanish = 1e-14;
// A partial derivative of a surface not above this fraction of the other one
// vanishes (the degenerate rows of poles at a sphere's poles give rounding
// noise there, not zero).
constexpr double kNlibVanishRatio = 1e-10;
// The number of lists of a work context.
constexpr int32_t kNlibListCount = 37;

// A homogeneous pole, stored weighted.
struct NlibPoint_t {
  double x, y, z, w;
};

// A Euclidean point (the point arrays of S_getp1d and N_igs106).
struct NlibVec_t {
  double x, y, z;
};

// Control polygon of a curve: poles[0 .. last].
struct NlibPolygon_t {
  int32_t last;
  NlibPoint_t* poles;
};

// Knot vector: values[0 .. last], non-decreasing.
struct NlibKnots_t {
  int32_t last;
  double* values;
};

// A curve. `dimension` is 2 or 3: a 2D curve evaluates with z = 0. It is set
// when a curve is made or read (2 when every pole's z is exactly 0, else 3)
// and changed only by U_cur3t2, U_cur2t3 and a transform that lifts the curve
// out of its plane. `block` belongs to the library: nonzero when the record
// itself is a block of a work context (S_getcus, S_getcur), which U_kilcur
// then releases too; a record the kernel allocates itself (zero-filled, then
// U_inicur) keeps 0 and is freed by the kernel after U_kilcur. Records are
// copied only with U_curcop, never field by field.
struct NlibCurve_t {
  NlibPolygon_t* polygon;
  int16_t degree;
  int16_t dimension;
  int32_t block;
  NlibKnots_t* knots;
};

// Control net of a surface: rows[0 .. lastU], each of poles [0 .. lastV].
struct NlibNet_t {
  int32_t lastU;
  int32_t lastV;
  NlibPoint_t** rows;
};

// A surface; `block` as for curves.
struct NlibSurface_t {
  NlibNet_t* net;
  int16_t degreeU;
  int16_t degreeV;
  int32_t block;
  NlibKnots_t* knotsU;
  NlibKnots_t* knotsV;
};

// A 4x4 matrix: four row pointers to four doubles each (M_inirma, M_getrma).
// Element (r, c) is rows[r][c]; a point p maps to (rows[r] . (p, 1)) for
// r < 3; the fourth row is not used (the transforms are affine).
struct NlibMatrix_t {
  double* rows[4];
};

// A work context: 37 list heads, zero-filled before N_inurbs. Every block the
// library hands out is a node of one list, the link to the next node in the
// node's second pointer-sized word (NlibMemory.h); the kernel relinks these
// lists to move blocks between contexts.
struct NlibContext {
  void* heads[kNlibListCount];
};

// The kernel reads and writes these fields directly: their layout is fixed.
static_assert(sizeof(NlibPoint_t) == 32 && offsetof(NlibPoint_t, w) == 24);
static_assert(sizeof(NlibVec_t) == 24);
static_assert(sizeof(NlibPolygon_t) == 16 && offsetof(NlibPolygon_t, poles) == 8);
static_assert(sizeof(NlibKnots_t) == 16 && offsetof(NlibKnots_t, values) == 8);
static_assert(offsetof(NlibCurve_t, degree) == 8 && offsetof(NlibCurve_t, dimension) == 10 &&
              offsetof(NlibCurve_t, knots) == 16 && sizeof(NlibCurve_t) == 24);
static_assert(offsetof(NlibNet_t, lastV) == 4 && offsetof(NlibNet_t, rows) == 8 && sizeof(NlibNet_t) == 16);
static_assert(offsetof(NlibSurface_t, degreeU) == 8 && offsetof(NlibSurface_t, degreeV) == 10 &&
              offsetof(NlibSurface_t, knotsU) == 16 && offsetof(NlibSurface_t, knotsV) == 24 &&
              sizeof(NlibSurface_t) == 32);
static_assert(sizeof(NlibMatrix_t) == 4 * sizeof(double*));
static_assert(sizeof(NlibContext) == kNlibListCount * sizeof(void*));
