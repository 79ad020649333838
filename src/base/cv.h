// Points, segments and lines: projections onto segments and lines, side and
// orientation tests, closest approach of segments and lines, the box of two
// points, and the fraction of a point on an arc given by its circle.
//
// A segment runs from its first point (parameter 0) to its second (1); a line
// is the infinite line through two points with the same parameter. The 2D
// operations work in XY and ignore z except where a name or comment says so.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

// dist may be null in the four projections; t is -1 until computed.
ErrorKind CvProjectOnLine2D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                            double* dist);
ErrorKind CvProjectOnLine3D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                            double* dist);
ErrorKind CvProjectOnSegment2D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                               double* dist);
ErrorKind CvProjectOnSegment3D(const Vec3_t* q, const Vec3_t* a, const Vec3_t* b, Vec3_t* foot, double* t,
                               double* dist);

ErrorKind CvOrientation2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out);
ErrorKind CvSideOfLine2D(double tol, const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, int32_t* out);
ErrorKind CvPointsCollinear(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out);
ErrorKind CvBoxOfPoints(const Vec3_t* p, const Vec3_t* q, Box_t* out);

void CvSegmentsClosestEnds2D(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* b0, const Vec3_t* b1, double* dist,
                             double* tA, Vec3_t* pA, double* tB, Vec3_t* pB);
double CvLinesClosest3D(const Vec3_t segA[2], const Vec3_t segB[2], Vec3_t* pA, Vec3_t* pB, double* dist);
// state: 0 nothing computed, 1 parallel or meeting, 2 skew.
void CvLineLineClosest3D(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* b0, const Vec3_t* b1, double* dist,
                         double* tA, Vec3_t* pA, double* tB, Vec3_t* pB, int32_t* state);
void CvLineSegmentClosest3D(const Vec3_t* p, const Vec3_t* dir, const Vec3_t* b0, const Vec3_t* b1, double* dist,
                            Vec3_t* pLine, double* tSeg, Vec3_t* pSeg, int32_t* found);
void CvLineLineDistance3D(const Vec3_t* p1, const Vec3_t* d1, const Vec3_t* p2, const Vec3_t* d2, double* out);

// Fraction along an arc of a point on its circle; the circle's own frame is
// turned by rotation about centre (x, y). The point is moved into that frame.
ErrorKind CvArcParamOfPoint(const double* centre, double rotation, double radius, double start, double end,
                            int32_t reversed, Vec3_t* point, double* out);
