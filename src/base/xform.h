// Homogeneous 4x4 transforms (Xform_t): construction, products, inverse and
// accessors; the row layout of the shell transforms that Mat4TransformPoint
// and Mat4TransformDirection read; and the arithmetic of projecting points to
// the screen and back.
//
// Xform_t is sixteen doubles in column order (the OpenGL layout): entry
// (row r, column c) is m[4c + r], the translation sits in m[12..14], and a
// transform maps column vectors, so A*B applies B first.
#pragma once

#include <cstdint>

#include "base/vec.h"

struct Xform_t {
  double m[16];
};

struct ViewProjection_t {
  double modelView[16];
  double projection[16];
  int32_t viewport[4];  // x, y, width, height
  Vec3_t fixedPoint;
  int32_t projectFixedPoint;
};

void XformSetIdentity(Xform_t* M);
void XformRotation(double x, double y, double z, double degrees, Xform_t* M);
void XformScale(double sx, double sy, double sz, Xform_t* M);
void XformTranslation(double tx, double ty, double tz, Xform_t* M);
// Frame coordinates to world coordinates; axes as the rows of CvFrame_t.
void XformFromFrame(const double axes[9], const Vec3_t* origin, Xform_t* M);
void XformCopy(const Xform_t* src, Xform_t* dst);
void XformTranspose(const Xform_t* src, Xform_t* dst);

void XformToFrame(const Xform_t* M, double axes[9], Vec3_t* origin);
void XformGetOrigin(const Xform_t* M, Vec3_t* out);
void XformGetXAxis(const Xform_t* M, Vec3_t* out);
void XformGetYAxis(const Xform_t* M, Vec3_t* out);
void XformGetZAxis(const Xform_t* M, Vec3_t* out);

// out may be the same record as A or B.
void XformMultiply(const Xform_t* A, const Xform_t* B, Xform_t* out);
void XformRotate(double x, double y, double z, double degrees, Xform_t* M);
void XformScaleBy(double sx, double sy, double sz, Xform_t* M);
void XformTranslate(double tx, double ty, double tz, Xform_t* M);
// Leaves out untouched when the determinant is exactly 0.
void XformInverse(const Xform_t* M, Xform_t* out);
int32_t XformIsIdentity(const Xform_t* M);
void FrameCompose(const CvFrame_t* f1, const CvFrame_t* f2, CvFrame_t* out);

// Row layout: the 3x3 part by rows, translation in elements 12..14.
int32_t Mat4TransformPoint(const double m[16], Vec3_t* p);
int32_t Mat4TransformDirection(const double m[16], Vec3_t* v);

void Mat4TransformVec4(const double M[16], const double in[4], double out[4]);
void Mat4Multiply(const double a[16], const double b[16], double out[16]);
int32_t Mat4Invert(const double M[16], double out[16]);
void ViewProject(const Vec3_t* p, const ViewProjection_t* view, Vec3_t* out);
void ViewProjectPoint(const ViewProjection_t* view, Vec3_t* out);
int32_t ViewUnproject(const double window[2], const ViewProjection_t* view, Vec3_t* out);
