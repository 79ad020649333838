// Intersections of planar curve pieces in XY: segment with segment (all
// degenerate, parallel and collinear cases), point against segment, the
// collinear-overlap step, angle-in-range tests, and segments, circles and
// arcs against circles and arcs (also with arcs given as three points), and a
// line against an ellipse. Geometric outcomes (parallel, tangent, missing) are
// states and counts, not failures.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

// CvXLineLine states.
enum : int32_t {
  CVX_NONE = -1,       // no intersection (degenerate input)
  CVX_MEET = 0,        // within both segments
  CVX_OUTSIDE = 1,     // carrying lines cross outside a segment
  CVX_PARALLEL = 2,    // parallel, or collinear touching in one point
  CVX_OVERLAP = 3,     // collinear with a common piece X..X2
};

ErrorKind CvXLineLine(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* Q0, const Vec3_t* Q1, Vec3_t* X, double* t,
                      double* u, Vec3_t* X2, double* t2, double* u2, int32_t* state);
// Points as (x, y) pairs; state -1 parallel, 0 meeting within both, 1 outside.
ErrorKind CvXLineLineSimple(const double P0[2], const double P1[2], const double Q0[2], const double Q1[2],
                            double X[2], double* t, double* u, int32_t* state);
ErrorKind CvPointVsSegment(const Vec3_t* A, const Vec3_t* B, const Vec3_t* C, int32_t* side, int32_t* position);
ErrorKind CvXSegmentOverlap(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* Q0, const Vec3_t* Q1, int32_t posP0,
                            int32_t posP1, int32_t posQ0, int32_t posQ1, Vec3_t* X, double* t, double* u, Vec3_t* X2,
                            double* t2, double* u2, int32_t* count);
ErrorKind CvAngleInRange(double start, double end, double angle, int32_t* flag);
ErrorKind CvAngleInRangeTol(double start, double end, double angle, int32_t* flag);

ErrorKind CvXLineCircle(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* centre, double radius, Vec3_t* X1,
                        double* t1, double* f1, Vec3_t* X2, double* t2, double* f2, int32_t* count);
ErrorKind CvXLineArc(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* centre, double radius, double start,
                     double end, int32_t clockwise, Vec3_t* X1, double* t1, double* f1, Vec3_t* X2, double* t2,
                     double* f2, int32_t* count);
ErrorKind CvXLineArc3Pt(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2,
                        Vec3_t* X1, double* t1, double* f1, Vec3_t* X2, double* t2, double* f2, int32_t* count);
ErrorKind CvXLineCircle3Pt(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2,
                           Vec3_t* X1, double* t1, double* f1, Vec3_t* X2, double* t2, double* f2, int32_t* count);
ErrorKind CvXArc3PtLine(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* P0, const Vec3_t* P1,
                        Vec3_t* X1, double* f1, double* t1, Vec3_t* X2, double* f2, double* t2, int32_t* count);
// state: 0 none, 1 touching, 2 two points, 3 the same circle.
ErrorKind CvXCircleCircle(const Vec3_t* c1, double r1, const Vec3_t* c2, double r2, Vec3_t* X1, double* f11,
                          double* f12, Vec3_t* X2, double* f21, double* f22, int32_t* state);
ErrorKind CvXArcArc(const Vec3_t* c1, double r1, double start1, double end1, int32_t cw1, const Vec3_t* c2, double r2,
                    double start2, double end2, int32_t cw2, Vec3_t* X1, double* f11, double* f12, Vec3_t* X2,
                    double* f21, double* f22, int32_t* state);
ErrorKind CvXArcArc3Pt(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* b0, const Vec3_t* b1,
                       const Vec3_t* b2, Vec3_t* X1, double* f11, double* f12, Vec3_t* X2, double* f21, double* f22,
                       int32_t* state);
ErrorKind CvXCircleCircle3Pt(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* b0, const Vec3_t* b1,
                             const Vec3_t* b2, Vec3_t* X1, double* f11, double* f12, Vec3_t* X2, double* f21,
                             double* f22, int32_t* state);
// Semi-axis a lies along the ellipse's rotated x axis, b along its y axis.
ErrorKind CvXLineEllipse(const double L0[2], const double L1[2], const double centre[2], double b, double a,
                         double rotation, Vec3_t* X1, double* s1, double* f1, Vec3_t* X2, double* s2, double* f2,
                         int32_t* count);
