// NURBS surface records of analytic primitives and IGES forms: the bilinear
// patch, cylinders, cones, spheres, tori, tabulated cylinders (IGES 122) and
// surfaces of revolution (IGES 120), built by the library's exact circle
// sweep (nurbs/NlibPrimitive.h).
//
// The constructors with a holder fill its `surface` field with a surface of
// the default context (released by NlibSurfaceFree with no context) and set
// its rational and closed flags from the library; the others make a new
// record in the context given. Nothing is built on failure.
#pragma once

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"

// Pole (0, 0) = p1, (1, 0) = p2, (1, 1) = p3, (0, 1) = p4 (the library gets
// p1, p2, p4, p3); the library status sign-extended.
ErrorKind NlibSurfaceBilinear(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, const Vec3_t* p4,
                              NurbsSurface_t* holder);
// A full turn about the axis from xDirection; ERR_BAD_ARG for a NULL
// context, ERR_NURBS when the library refuses (radius or height not
// positive, axes making no frame).
ErrorKind NlibSurfaceCylinder(NlibContext* context, const Vec3_t* origin, const Vec3_t* axis,
                              const Vec3_t* xDirection, double radius, double height, NurbsSurface_t** out);
// The top radius is radius - tan(halfAngle) height (halfAngle in radians).
ErrorKind NlibSurfaceCone(NlibContext* context, const Vec3_t* origin, const Vec3_t* axis, const Vec3_t* xDirection,
                          double radius, double height, double halfAngle, NurbsSurface_t** out);
// A whole sphere; the record's flags stay 0.
ErrorKind NlibSurfaceSphere(NlibContext* context, const Vec3_t* centre, double radius, NurbsSurface_t** out);
// A whole torus about the axis; the spine starts along the first of
// NlibPerpendicularAxes. ERR_BAD_ARG NULL context or an axis shorter than
// 1e-14, ERR_NO_PERPENDICULAR, ERR_NURBS.
ErrorKind NlibSurfaceTorus(NlibContext* context, const Vec3_t* centre, const Vec3_t* axis, double majorRadius,
                           double minorRadius, NurbsSurface_t** out);
// The record's curve swept to endPoint (the far end of the generatrix from
// the curve's start). ERR_BAD_ARG for NULL arguments, ERR_NURBS when the
// library refuses.
ErrorKind NlibSurfaceTabulated(const NurbsCurve_t* curve, const Vec3_t* endPoint, NurbsSurface_t* holder);
// The generatrix turned about the line axisStart to axisEnd from startAngle
// to endAngle (radians); the library status sign-extended.
ErrorKind NlibSurfaceRevolved(const NurbsCurve_t* generatrix, double startAngle, double endAngle,
                              const Vec3_t* axisStart, const Vec3_t* axisEnd, NurbsSurface_t* holder);

// The ruled surface (IGES 118) between the degree-1 polylines through the
// two traces' vertices, v = 0 along the first; in the default context, the
// polylines released again. ERR_EMPTY for a NULL trace, ERR_BAD_ARG for a
// NULL holder or a trace of fewer than two vertices; the library status
// sign-extended.
ErrorKind NlibSurfaceRuled(const Trace_t* trace1, const Trace_t* trace2, NurbsSurface_t* holder);
// The four-sided (Coons) patch bounded by the polylines through four traces:
// the first trace A runs from P0 to P1; the trace with an end nearest to P1
// becomes B (oriented to start there), the one nearest to P0 becomes D
// (starting there), the one nearest to D's end P3 becomes C (starting
// there); S(u, 0) = A, S(1, v) = B, S(u, 1) = C from P3 to P2, S(0, v) = D.
// The given list is not changed. ERR_EMPTY for a NULL list, ERR_BAD_ARG
// unless it holds exactly four traces (or for a NULL holder); the library
// status sign-extended (2 when the corners do not meet within 1e-6).
ErrorKind NlibSurfaceFromBoundaryTraces(const TraceListNode_t* list, NurbsSurface_t* holder);

// The analytic type of the record's surface within the tolerance (N_surtyp:
// 1 plane, 2 cylinder, 3 cone, 4 sphere, 5 torus, 11 none of them).
// ERR_BAD_ARG for NULL, ERR_EMPTY without a library surface; a library
// status (2 for a negative tolerance) is returned as it is.
ErrorKind NlibSurfaceType(const NurbsSurface_t* record, double tolerance, int32_t* type);
