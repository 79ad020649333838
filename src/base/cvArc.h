// Circular arcs (CvArc_t): the record's conventions and evaluation (fraction
// of an angle or a point, point and tangent at a fraction, sweep, length, box,
// nearest point, radial projection), construction from points, polylines
// within a chord tolerance, and the queries on arcs given as three points
// (start, a point on the arc, end) that the trace kernel stores.
//
// A record always covers the counter-clockwise range from startAngle to
// endAngle (wrapping through 0 when endAngle <= startAngle; a full circle has
// endAngle = startAngle + 2*pi). clockwise = 1 means it is travelled from
// endAngle back to startAngle. A fraction runs 0..1 in the direction of
// travel and is not clamped. Angles live in the XY plane of the coordinates
// the record is expressed in; a 3D arc is a record in a CvFrame_t.
#pragma once

#include <cmath>

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"

struct Array_t;

struct CvArc_t {
  Vec3_t centre;
  Vec3_t normal;  // filled by CvArcFrom3PointsNormal only
  Vec3_t refDir;  // filled by CvArcFrom3PointsNormal only
  double startAngle;
  double endAngle;
  double radius;
  int32_t clockwise;
};

// ---- evaluation ----
ErrorKind CvArcFractionOfAngle(double start, double end, double angle, double* fraction);
ErrorKind CvArcAngleFraction(double start, double end, double angle, double* fraction);
ErrorKind CvArcFractionOfPoint(const Vec3_t* centre, double start, double end, int32_t clockwise, const Vec3_t* point,
                               double* fraction);
ErrorKind CvArcFractionOfPointAt(const CvArc_t* arc, double start, double end, int32_t clockwise, const Vec3_t* point,
                                 double* fraction);
ErrorKind CvArcPointAtFraction(const Vec3_t* centre, double radius, double start, double end, int32_t clockwise,
                               double fraction, Vec3_t* point);
ErrorKind CvArcPointAndTangent(const Vec3_t* centre, double radius, double start, double end, int32_t clockwise,
                               double fraction, Vec3_t* point, Vec3_t* tangent, double* angle);
double CvArcSweep(const CvArc_t* arc);
ErrorKind CvArcLength(const CvArc_t* arc, double* length);
ErrorKind CvArcIsReversed(const CvArc_t* arc, const CvFrame_t* frame, int32_t* flag);
void CvArcBox(const CvArc_t* arc, Box_t* box);
// distance may be null; only x and y of nearest are written.
ErrorKind CvArcNearestPoint(const Vec3_t* query, const Vec3_t* centre, double radius, double start, double end,
                            int32_t clockwise, Vec3_t* nearest, double* fraction, double* distance);
ErrorKind CvArcNearestPointOnArc(const Vec3_t* query, const CvArc_t* arc, Vec3_t* nearest, double* fraction,
                                 double* distance);
ErrorKind CvArcProjectRadial(const Vec3_t* point, const CvArc_t* arc, double radius, double start, double end,
                             int32_t clockwise, Vec3_t* onCircle, double* fraction, double* distance);

// ---- construction ----
ErrorKind CvArcFromCentre(const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end, double radius,
                          int32_t clockwise, CvArc_t* arc);
ErrorKind CvArcFrom3Points2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc);
ErrorKind CvCircleFrom3Points2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc);
ErrorKind CvArcFrom3Points3D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc, CvFrame_t* frame);
ErrorKind CvCircleFrom3Points3D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, CvArc_t* arc,
                                CvFrame_t* frame);
ErrorKind CvArcFrom3PointsNormal(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end,
                                 const Vec3_t* normal, CvArc_t* arc, CvFrame_t* frame);
ErrorKind CvArcFrom3PointsFrame(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end,
                                CvArc_t* arc, CvFrame_t* frame);
ErrorKind CvCircleFromDiameter(const Vec3_t* p0, const Vec3_t* p1, const CvFrame_t* frame, CvArc_t* arc,
                               CvFrame_t* outFrame);
ErrorKind CvArcCentre3D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* centre, Vec3_t* normal);
int32_t CvTurnSign(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2);

// ---- polylines (Array_t of Vec3_t, cleared first, owned by the caller) ----
// The chord count of an arc's polyline: sqrt(r / (tol/2)) scaled by three
// quarters of the sweep and truncated, at least 15 and below 1000 (the
// largest when the tolerance is not positive, none when it is not a number).
int32_t CvArcChordCount(double tol, double radius, double sweep);
// n + 1 points from angle a in steps of `step` about the origin at radius r,
// by the three-term recurrence (one sine and cosine pair per polyline),
// handed to put(k, x, y) in order; put returns ERR_OK to go on.
template <class Put>
ErrorKind CvArcTurnPoints(double r, double a, double step, int32_t n, Put&& put) {
  const double c2 = 2.0 * std::cos(step);
  double px = r * std::cos(a - step), py = r * std::sin(a - step);
  double qx = r * std::cos(a), qy = r * std::sin(a);
  // The caller traces a failure of its own put; this only stops at it.
  ErrorKind rc = ERR_OK;
  for (int32_t k = 0; rc == ERR_OK && k <= n; ++k) {
    rc = put(k, qx, qy);
    const double nx = c2 * qx - px, ny = c2 * qy - py;
    px = qx;
    py = qy;
    qx = nx;
    qy = ny;
  }
  return rc;
}

ErrorKind CvPointArrayCreate(Array_t** out);
ErrorKind CvArcPolyline(double tol, const CvArc_t* arc, double radius, double start, double sweep, Array_t* points);
ErrorKind CvArcPolylineN(double tol, const Vec3_t* centre, double radius, double start, double sweep, int32_t n,
                         Array_t* points);
ErrorKind CvCirclePolyline(double tol, double radius, const CvArc_t* arc, Array_t* points);
ErrorKind CvCirclePolylineN(double tol, double radius, const Vec3_t* centre, int32_t n, Array_t* points);
ErrorKind CvArcPolylineInFrame(double tol, const CvArc_t* arc, const CvFrame_t* frame, Array_t* points);
ErrorKind CvCirclePolylineInFrame(double tol, const CvArc_t* arc, const CvFrame_t* frame, Array_t* points);
ErrorKind CvArcPolyline3Pt(double tol, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Array_t* points);
ErrorKind CvCirclePolyline3Pt(double tol, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Array_t* points);

// ---- three-point queries; flag 1 the arc p0 -> p1 -> p2, 0 its full circle ----
ErrorKind CvArcPointAtFraction2D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double fraction,
                                 Vec3_t* point, Vec3_t* tangent);
ErrorKind CvArcPointAtFraction3D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double fraction,
                                 Vec3_t* point, Vec3_t* tangent);
ErrorKind CvArcPointTangentNormal3D(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                                    double fraction, Vec3_t* point, Vec3_t* tangent, Vec3_t* normal);
ErrorKind CvArcSweepLength3Pt(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double* length);
ErrorKind CvArcLength3Pt(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, double* length);
ErrorKind CvArcNearestPoint2D(int32_t flag, const Vec3_t* query, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                              Vec3_t* nearest, double* fraction, double* distance);
ErrorKind CvArcNearestPoint3D(int32_t flag, const Vec3_t* query, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                              Vec3_t* nearest, double* fraction, double* distance);
ErrorKind CvCircleNearestPoint2D(const Vec3_t* query, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                                 double* distance, Vec3_t* nearest);
void CvCircleBox2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Box_t* box);
void CvArcBox2D(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Box_t* box);
// The box of the arc (flag 1) or circle (flag 0) through three points, grown
// by the chord tolerance along each axis it spans: a level arc's from its
// circle and the axis extremes its sweep passes, any other from its chords;
// collinear points give the box of the three.
ErrorKind CvArcBox3Pt(int32_t flag, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Box_t* box);
ErrorKind CvArcArcClosest(const Vec3_t* a0, const Vec3_t* a1, const Vec3_t* a2, const Vec3_t* b0, const Vec3_t* b1,
                          const Vec3_t* b2, double* distance, double* fractionA, Vec3_t* pointA, double* fractionB,
                          Vec3_t* pointB);
void CvNearestEndpoints2D(const Vec3_t* A0, const Vec3_t* A1, const Vec3_t* B0, const Vec3_t* B1, double* distance,
                          Vec3_t* pointA, Vec3_t* pointB);
ErrorKind CvSegmentArcClosest(const Vec3_t* S0, const Vec3_t* S1, const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2,
                              double* distance, double* tSeg, Vec3_t* foot, double* fraction, Vec3_t* arcPoint);
