// Points and vectors (Vec3_t), 3x3 axis matrices (Mat3_t) and coordinate
// frames (CvFrame_t): comparison with tolerance, normalisation, angles,
// rotations, frames from one, two or three axes, matrix products and the
// conversion of points into and out of a frame.
//
// All operations are pure apart from VecNormalize reading the zero-length
// tolerance (slot 1) of the tolerance table. None of them traces failures:
// they return ERR_BAD_ARG, ERR_DEGENERATE or ERR_NOT_ORTHOGONAL plainly.
// Angles are radians unless a name says degrees.
#pragma once

#include <cstdint>

#include "base/error.h"

// A point or a vector, lengths in the part's unit.
struct Vec3_t {
  double x, y, z;
};

// Nine doubles by rows; as a frame's axes row 0 is X, row 1 Y, row 2 Z.
struct Mat3_t {
  double m[9];
};

// Local (x, y, z) denotes origin + x*X + y*Y + z*Z.
struct CvFrame_t {
  Vec3_t origin;
  Mat3_t axes;
};

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Comparison.
int32_t VecEqual(const Vec3_t* a, const Vec3_t* b);
int32_t VecEqualTol(const Vec3_t* a, const Vec3_t* b, double tol);
int32_t VecCoincidentTol(const Vec3_t* a, const Vec3_t* b, double tol);
int32_t VecIsZero(const Vec3_t* v);
int32_t VecDistanceWithin(double tol, const Vec3_t* a, const Vec3_t* b);
// The four direction tests leave both arguments normalised (a degenerate
// vector stays as it was).
int32_t VecParallelTol(Vec3_t* a, Vec3_t* b, double tol);
int32_t VecPerpendicularTol(Vec3_t* a, Vec3_t* b, double tol);
int32_t VecSameDirectionTol(Vec3_t* a, Vec3_t* b, double tol);
int32_t VecOppositeDirectionTol(Vec3_t* a, Vec3_t* b, double tol);
int32_t Mat3EqualTol(double tol, const Mat3_t* m1, const Mat3_t* m2);
int32_t FrameEqualTol(double tol, const CvFrame_t* f1, const CvFrame_t* f2);

// Normalisation and points.
ErrorKind VecNormalize(Vec3_t* v);
void VecNormalFrom3Points(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* out);
ErrorKind VecCollinear3Points(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out);
ErrorKind VecTurnDirectionXY(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out);
int32_t VecPointNotBehindAbove(const Vec3_t* p, const Vec3_t* d, const Vec3_t* q, const Vec3_t* n);
ErrorKind VecBisector(const Vec3_t* a, const Vec3_t* b, Vec3_t* out);

// Angles.
double AngleDegToRad(double x);
double AngleRadToDeg(double x);
double AngleNormalize2Pi(double x);
ErrorKind AngleFromSagitta(double radius, double sagitta, double* out);
ErrorKind VecAngleBetween(const Vec3_t* a, const Vec3_t* b, const Vec3_t* n, double* out);
ErrorKind VecAngleXYDeg(const Vec3_t* a, const Vec3_t* b, double* sine, double* cosine, double* degrees);
void VecDirectionAngles(const Vec3_t* v, double* ax, double* ay, double* az);

// Rotation (right-hand rule about the axis).
void Mat3FromAxisAngle(double c, double s, const Vec3_t* k, Mat3_t* out);
void VecRotate(const Vec3_t* v, const Vec3_t* k, double angle, Vec3_t* out);
void VecRotateAboutLine(const Vec3_t* p, const Vec3_t* q, const Vec3_t* k, double angle, Vec3_t* out);
void VecRotatePointAboutAxis(const Vec3_t* p, const Vec3_t* k, double angle, Vec3_t* out);
ErrorKind VecRotateDirectionAboutLine(const Vec3_t* d, const Vec3_t* q, const Vec3_t* k, double angle,
                                      Vec3_t* out);
ErrorKind FrameRotateAboutLine(const CvFrame_t* f, const Vec3_t* q, const Vec3_t* k, double angle,
                               CvFrame_t* out);

// Frames from axes; a direction not longer than 1e-6 gives ERR_DEGENERATE
// and leaves out untouched.
ErrorKind Mat3FromXAxis(const Vec3_t* dir, Mat3_t* out);
ErrorKind Mat3FromYAxis(const Vec3_t* dir, Mat3_t* out);
ErrorKind Mat3FromZAxis(const Vec3_t* dir, Mat3_t* out);
ErrorKind Mat3FromXYAxes(const Vec3_t* a, const Vec3_t* b, Mat3_t* out);
ErrorKind Mat3FromXZAxes(const Vec3_t* a, const Vec3_t* b, Mat3_t* out);
ErrorKind Mat3FromAxes(const Vec3_t* x, const Vec3_t* y, const Vec3_t* z, Mat3_t* out);

// Products; out may be the same matrix as an input.
void Mat3Multiply(const Mat3_t* a, const Mat3_t* b, Mat3_t* out);
void Mat3MultiplyTransposed(const Mat3_t* a, const Mat3_t* b, Mat3_t* out);
void Mat3MultiplyByTransposed(const Mat3_t* a, const Mat3_t* b, Mat3_t* out);
void Mat3Transpose(Mat3_t* m);
void Mat3GetRows(const Mat3_t* m, Vec3_t* x, Vec3_t* y, Vec3_t* z);

// Frames.
int32_t FrameIsIdentity(const CvFrame_t* f);
int32_t FrameIsRightHanded(const CvFrame_t* f);
void FrameToLocal(const Vec3_t* p, const CvFrame_t* f, Vec3_t* out);
void FrameToWorld(const Vec3_t* p, const CvFrame_t* f, Vec3_t* out);

// Value operations of the axis vector kept by the kinematic links.
Vec3_t* VecInitCopy(Vec3_t* dst, const Vec3_t* src);
Vec3_t* VecInitXYZ(Vec3_t* v, double x, double y, double z);
Vec3_t* VecInitZero(Vec3_t* v);
void VecRelease(Vec3_t* v);
Vec3_t* VecAssign(Vec3_t* dst, const Vec3_t* src);
double VecUnitize(Vec3_t* v);
void VecScaleBy(Vec3_t* v, double factor);
void VecSetXYZ(Vec3_t* v, double x, double y, double z);
void VecSetX(Vec3_t* v, double value);
void VecSetY(Vec3_t* v, double value);
void VecSetZ(Vec3_t* v, double value);
