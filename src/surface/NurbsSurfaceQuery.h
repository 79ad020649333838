// Queries on the kernel's NURBS surface records through the library: poles,
// degrees, knots, the parameter range, the unit normal, planarity,
// rationality and reversal; the inversion of a model point to surface
// parameters from several starts; and the chordal refinement that places
// vertices along a curve lying on a surface.
//
// Record queries answer ERR_BAD_ARG for a NULL record and ERR_EMPTY for one
// without its library surface unless they say otherwise, and zero their
// outputs first. Inversion reports the library's status (0, or the
// NlibStatus of the last try) as an answer, not as a traced failure.
// NlibSurfaceReverse works in the default context and runs on one thread at
// a time; the other calls only read the record.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsSurface.h"

// Pole (row, col) of the net as stored (weighted x, y, z) and its weight;
// ERR_BAD_ARG for a row or column outside the pole counts.
ErrorKind NlibSurfaceGetPole(const NurbsSurface_t* surface, int32_t row, int32_t col, Vec3_t* point,
                             double* weight);
// The pole counts in u (rows) and v; 0 and 0 without a record or surface
// (no failure).
ErrorKind NlibSurfacePoleCounts(const NurbsSurface_t* surface, int32_t* countU, int32_t* countV);
// The degrees in u and v; 0 and 0 without a record or surface.
ErrorKind NlibSurfaceDegrees(const NurbsSurface_t* surface, int32_t* degreeU, int32_t* degreeV);
// The knot counts; 0 without a record or surface.
int32_t NlibSurfaceKnotCountU(const NurbsSurface_t* surface);
int32_t NlibSurfaceKnotCountV(const NurbsSurface_t* surface);
// Knot `index` of u or v; ERR_BAD_ARG for an index outside the count.
ErrorKind NlibSurfaceKnotU(const NurbsSurface_t* surface, int32_t index, double* value);
ErrorKind NlibSurfaceKnotV(const NurbsSurface_t* surface, int32_t index, double* value);
// The parameter domain; ERR_NURBS when the library refuses the surface.
ErrorKind NlibSurfaceRange(const NurbsSurface_t* surface, double* umin, double* umax, double* vmin, double* vmax);
// The unit normal Su x Sv / |Su x Sv| at (u, v). ERR_NURBS when the library
// cannot evaluate it (a parameter outside the domain, an invalid surface),
// ERR_DEGENERATE when the normal vanishes there (the pole of a sphere); the
// normal is then zero.
ErrorKind NlibSurfaceNormalAt(const NurbsSurface_t* surface, double u, double v, Vec3_t* normal);
// Whether the poles lie in one plane (U_issurf); for a planar surface the
// point and unit normal at (umin, vmin). A non-planar one gives isPlanar 0
// and success. ERR_NURBS when the library refuses the surface or cannot give
// the normal there; the normalisation's failure code when it vanishes. The
// context is accepted for the callers and not used.
ErrorKind NlibSurfacePlaneInfo(const NurbsSurface_t* surface, NlibContext* context, int32_t* isPlanar,
                               Vec3_t* point, Vec3_t* normal);
// 1 when some weight differs from 1; 0 otherwise and for NULL. The context
// is accepted for the callers and not used.
int32_t NlibSurfaceIsRational(const NlibSurface_t* surface, NlibContext* context);
// Reverses u (reverseU nonzero) or v in place on the same domain. ERR_FAILED
// when the library refuses the surface.
ErrorKind NlibSurfaceReverse(int32_t reverseU, NurbsSurface_t* surface);

// 1 when |a - b| < distance, else 0 (also for NULL).
int32_t NlibPointWithin(const Vec3_t* a, const Vec3_t* b, double distance);

// The stopping tolerances of NlibSurfaceInvertPoint's projections.
constexpr double kNurbsInvertMove = 1e-8;
constexpr double kNurbsInvertCosine = 1e-5;
// Its first start is the hint held this far inside the domain.
constexpr double kNurbsInvertInset = 1e-6;
// A foot this near (a fraction of the range) to the seam of a closed
// direction is sought across it too.
constexpr double kNurbsInvertSeam = 1e-3;
// The stopping tolerances of NlibSurfaceProjectPoint.
constexpr double kNurbsProjectMove = 1e-6;
constexpr double kNurbsProjectCosine = 0.001;
// Parameter points closer than this end the chordal refinement.
constexpr double kNurbsRefineParamGap = 1e-14;

// The nearest foot of `point` on the surface (N_gprsin): projections from
// the hint (held kNurbsInvertInset inside the domain) and from the nearest
// points of a sampling of the surface fine enough for its knot spans and
// degrees (made once per surface and thread, kept for the next calls): the
// nearest ones and the bottom of every valley of the sampled distance that
// may hold a nearer foot, and
// across the seam of a closed direction where a foot lies on it; the nearest
// converged foot is the answer. Samples at a collapsed row (a pole) seed
// nothing. Without any converged foot the four corners are tried. Returns
// 0 when the foot lies strictly closer than maxDistance, -1 when the nearest
// foot lies farther (found, u and v still hold it), or the library status of
// the last try when no projection converged. ERR_BAD_ARG for NULL arguments
// or a record without surface.
ErrorKind NlibSurfaceInvertPoint(const Vec3_t* point, const NurbsSurface_t* surface, double uHint, double vHint,
                                 double maxDistance, Vec3_t* found, double* u, double* v);
// Drops the samplings NlibSurfaceInvertPoint keeps for this thread.
void NlibSurfaceInvertForget();
// The foot from the four corners in turn, stopping at the first library
// success (no distance test); the status of the last try. ERR_BAD_ARG for
// NULL arguments or a record without surface.
ErrorKind NlibSurfaceProjectPoint(const Vec3_t* point, const NurbsSurface_t* surface, Vec3_t* found, double* u,
                                  double* v);

// Appends to the trace the vertices that follow `start` up to and including
// `end` along the surface curve between the parameter points (u, v, 0)
// startParam and endParam: the parameter interval is halved until each
// chord lies within the tolerance of the surface point at its parameter
// midpoint, or is no longer than the tolerance, or its parameter points are
// within kNurbsRefineParamGap. Vertices carry only their position. The
// `unused` argument is not read. ERR_BAD_ARG for NULL or non-finite
// arguments (which would never halve down to the gap); the trace's append
// failure is passed up.
ErrorKind NlibRefineChordOnSurface(double tolerance, const void* unused, const Vec3_t* start, const Vec3_t* end,
                                   const NlibSurface_t* surface, const Vec3_t* startParam, const Vec3_t* endParam,
                                   Ring_t* trace);
