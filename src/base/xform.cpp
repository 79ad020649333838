// Homogeneous transforms and screen projection.
#include "base/xform.h"

#include <cmath>
#include <cstring>

#include "base/tol.h"

namespace {

// Builds, combines, inverts and applies 4x4 transforms, and carries points to window coordinates
// and back. The Xform functions mostly start from the identity or a frame, fill single entries,
// and combine through XformMultiply. The Mat4 functions work on bare arrays of sixteen doubles,
// and the view functions chain them: model view first, then projection, then the divide by w and
// the viewport. Results that could overwrite their own input are first gathered in a local, so
// in-place calls work. The only state is this constant identity.
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Adjugate and determinant by cofactor expansion; false when the determinant
// is exactly 0.
bool Invert(const double m[16], double out[16]) {
  // The cofactors go into a local array because each one reads many entries of m; this also lets
  // out be the same array as m. The formulas hold for row and column order alike, since the
  // inverse of a transpose is the transpose of the inverse.
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first four elements, reusing the cofactors already computed. Only an exact 0
  // is refused, so a nearly singular matrix still yields an inverse, with very large entries.
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0) return false;
  const double r = 1.0 / det;
  for (int i = 0; i < 16; ++i) out[i] = inv[i] * r;
  return true;
}

}  // namespace

void XformSetIdentity(Xform_t* M) { std::memcpy(M->m, kIdentity, sizeof kIdentity); }

// The angle is in degrees and turns by the right-hand rule. With (0, 0, 1) and 90 degrees, m[1]
// becomes 1 and m[4] becomes -1, so X is carried onto Y.
void XformRotation(double x, double y, double z, double degrees, Xform_t* M) {
  const double a = degrees * kPi / 180.0;
  const double s = std::sin(a), c = std::cos(a);
  XformSetIdentity(M);
  double* m = M->m;
  // An axis along a coordinate direction needs only its sign, not its length. This skips the
  // square root and keeps the entries off the rotation plane at exact 0 and 1.
  if (x != 0.0 && y == 0.0 && z == 0.0) {
    m[5] = m[10] = c;
    m[6] = x > 0.0 ? s : -s;
    m[9] = -m[6];
    return;
  }
  if (x == 0.0 && y != 0.0 && z == 0.0) {
    m[0] = m[10] = c;
    m[8] = y > 0.0 ? s : -s;
    m[2] = -m[8];
    return;
  }
  if (x == 0.0 && y == 0.0 && z != 0.0) {
    m[0] = m[5] = c;
    m[1] = z > 0.0 ? s : -s;
    m[4] = -m[1];
    return;
  }
  const double L = std::sqrt(x * x + y * y + z * z);
  // M already holds the identity here, so an axis too short to give a direction means no rotation.
  // The negated comparison sends a NaN length the same way.
  if (!(L > kTolPoint)) return;
  x /= L;
  y /= L;
  z /= L;
  // Axis-angle formula with the unit axis; it needs the division by L above, or the matrix would
  // scale as well as turn.
  const double t = 1.0 - c;
  m[0] = x * x * t + c;
  m[1] = x * y * t + s * z;
  m[2] = x * z * t - s * y;
  m[4] = x * y * t - s * z;
  m[5] = y * y * t + c;
  m[6] = y * z * t + s * x;
  m[8] = x * z * t + s * y;
  m[9] = y * z * t - s * x;
  m[10] = z * z * t + c;
}

void XformScale(double sx, double sy, double sz, Xform_t* M) {
  XformSetIdentity(M);
  M->m[0] = sx;
  M->m[5] = sy;
  M->m[10] = sz;
}

void XformTranslation(double tx, double ty, double tz, Xform_t* M) {
  XformSetIdentity(M);
  M->m[12] = tx;
  M->m[13] = ty;
  M->m[14] = tz;
}

// The rows of axes become the columns of M. As M is stored by columns, each axis keeps its three
// consecutive places and only a fourth element is put in between.
void XformFromFrame(const double axes[9], const Vec3_t* origin, Xform_t* M) {
  double* m = M->m;
  for (int c = 0; c < 3; ++c) {
    m[4 * c] = axes[3 * c];
    m[4 * c + 1] = axes[3 * c + 1];
    m[4 * c + 2] = axes[3 * c + 2];
    m[4 * c + 3] = 0.0;
  }
  m[12] = origin->x;
  m[13] = origin->y;
  m[14] = origin->z;
  m[15] = 1.0;
}

void XformCopy(const Xform_t* src, Xform_t* dst) { *dst = *src; }

void XformTranspose(const Xform_t* src, Xform_t* dst) {
  // The copy lets src and dst be the same record; without it, entries would be overwritten before
  // they were read.
  const Xform_t s = *src;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) dst->m[4 * c + r] = s.m[4 * r + c];
  }
}

// Reverse of XformFromFrame. The bottom row m[3], m[7], m[11], m[15] is ignored, so a projective
// part is lost, and any scale stays in the axes.
void XformToFrame(const Xform_t* M, double axes[9], Vec3_t* origin) {
  for (int c = 0; c < 3; ++c) {
    axes[3 * c] = M->m[4 * c];
    axes[3 * c + 1] = M->m[4 * c + 1];
    axes[3 * c + 2] = M->m[4 * c + 2];
  }
  *origin = Vec3_t{M->m[12], M->m[13], M->m[14]};
}

namespace {
void GetColumn(const Xform_t* M, int first, Vec3_t* out) {
  // With a null pointer nothing is written, so the caller's vector keeps its former value.
  if (M == nullptr || out == nullptr) return;
  *out = Vec3_t{M->m[first], M->m[first + 1], M->m[first + 2]};
}
}  // namespace

void XformGetOrigin(const Xform_t* M, Vec3_t* out) { GetColumn(M, 12, out); }
void XformGetXAxis(const Xform_t* M, Vec3_t* out) { GetColumn(M, 0, out); }
void XformGetYAxis(const Xform_t* M, Vec3_t* out) { GetColumn(M, 4, out); }
void XformGetZAxis(const Xform_t* M, Vec3_t* out) { GetColumn(M, 8, out); }

void XformMultiply(const Xform_t* A, const Xform_t* B, Xform_t* out) {
  Xform_t r;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      double s = 0.0;
      // Row of A times column of B, both in column order. The sum goes to r, not to out, because
      // later entries still need A and B unchanged.
      for (int k = 0; k < 4; ++k) s += A->m[4 * k + row] * B->m[4 * col + k];
      r.m[4 * col + row] = s;
    }
  }
  *out = r;
}

// Multiplies on the right, so the new rotation acts on a point before what M already did.
// XformScaleBy and XformTranslate follow the same order.
void XformRotate(double x, double y, double z, double degrees, Xform_t* M) {
  Xform_t R;
  XformRotation(x, y, z, degrees, &R);
  XformMultiply(M, &R, M);
}

void XformScaleBy(double sx, double sy, double sz, Xform_t* M) {
  Xform_t S;
  XformScale(sx, sy, sz, &S);
  XformMultiply(M, &S, M);
}

void XformTranslate(double tx, double ty, double tz, Xform_t* M) {
  double* m = M->m;
  // M times a translation changes only the last column, so the full product is not needed. If M
  // scales by 2, a shift of tx = 1 adds 2 to m[12], because the shift is applied before the scale.
  for (int r = 0; r < 4; ++r) m[12 + r] = m[r] * tx + m[4 + r] * ty + m[8 + r] * tz + m[12 + r];
}

void XformInverse(const Xform_t* M, Xform_t* out) {
  double r[16];
  if (Invert(M->m, r)) std::memcpy(out->m, r, sizeof r);
}

int32_t XformIsIdentity(const Xform_t* M) {
  for (int i = 0; i < 16; ++i) {
    // Written as a negated <= so that a NaN entry counts as not identity.
    if (!(std::fabs(M->m[i] - kIdentity[i]) <= kTolZero)) return 0;
  }
  return 1;
}

// Treats f2 as given in the coordinates of f1 and returns it in the coordinates f1 is given in.
// With f1 at (10, 0, 0) turned 90 degrees about Z and f2 at (1, 0, 0), the origin becomes (10, 1,
// 0). out may be f1 or f2, since both are read before it is written.
void FrameCompose(const CvFrame_t* f1, const CvFrame_t* f2, CvFrame_t* out) {
  Xform_t A, B, P;
  XformFromFrame(f1->axes.m, &f1->origin, &A);
  XformFromFrame(f2->axes.m, &f2->origin, &B);
  XformMultiply(&A, &B, &P);
  XformToFrame(&P, out->axes.m, &out->origin);
}

// Reads the 3x3 part by rows, unlike Mat4TransformVec4; an Xform_t passed here would have its
// rotation transposed. Elements 3, 7, 11 and 15 are not used, and the result is always 0.
int32_t Mat4TransformPoint(const double m[16], Vec3_t* p) {
  const Vec3_t v = *p;
  p->x = m[0] * v.x + m[1] * v.y + m[2] * v.z + m[12];
  p->y = m[4] * v.x + m[5] * v.y + m[6] * v.z + m[13];
  p->z = m[8] * v.x + m[9] * v.y + m[10] * v.z + m[14];
  return 0;
}

// Leaves out the translation, as a direction has no position. The length is not restored, so a
// scaling matrix changes it.
int32_t Mat4TransformDirection(const double m[16], Vec3_t* v) {
  const Vec3_t d = *v;
  v->x = m[0] * d.x + m[1] * d.y + m[2] * d.z;
  v->y = m[4] * d.x + m[5] * d.y + m[6] * d.z;
  v->z = m[8] * d.x + m[9] * d.y + m[10] * d.z;
  return 0;
}

void Mat4TransformVec4(const double M[16], const double in[4], double out[4]) {
  double r[4];
  for (int i = 0; i < 4; ++i) r[i] = M[i] * in[0] + M[4 + i] * in[1] + M[8 + i] * in[2] + M[12 + i] * in[3];
  for (int i = 0; i < 4; ++i) out[i] = r[i];
}

// Row by column product for row order. Read in column order, the same numbers are b times a, so
// out applies a first and then b.
void Mat4Multiply(const double a[16], const double b[16], double out[16]) {
  double r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    }
  }
  std::memcpy(out, r, sizeof r);
}

// Returns 1 on success; on 0 out is untouched.
int32_t Mat4Invert(const double M[16], double out[16]) {
  double r[16];
  if (!Invert(M, r)) return 0;
  std::memcpy(out, r, sizeof r);
  return 1;
}

void ViewProject(const Vec3_t* p, const ViewProjection_t* view, Vec3_t* out) {
  const double in[4] = {p->x, p->y, p->z, 1.0};
  double eye[4], clip[4];
  Mat4TransformVec4(view->modelView, in, eye);
  Mat4TransformVec4(view->projection, eye, clip);
  // A point with w of 0 has no image, and out keeps its old value without any signal to the
  // caller.
  if (clip[3] == 0.0) return;
  const int32_t* vp = view->viewport;
  // Maps -1..1 to the viewport: with x 0 and width 800, a clip ratio of 0 gives 400. Depth is
  // mapped to 0..1.
  out->x = vp[0] + vp[2] * (clip[0] / clip[3] * 0.5 + 0.5);
  out->y = vp[1] + vp[3] * (clip[1] / clip[3] * 0.5 + 0.5);
  out->z = clip[2] / clip[3] * 0.5 + 0.5;
}

void ViewProjectPoint(const ViewProjection_t* view, Vec3_t* out) {
  if (view->projectFixedPoint != 0) {
    ViewProject(&view->fixedPoint, view, out);
  } else {
    *out = view->fixedPoint;
  }
}

int32_t ViewUnproject(const double window[2], const ViewProjection_t* view, Vec3_t* out) {
  const int32_t* vp = view->viewport;
  // A viewport without area maps no window position.
  if (vp[2] <= 0 || vp[3] <= 0) return 0;
  double F[16], Finv[16];
  // Model view first, then projection, as in ViewProject, so one inverse undoes both.
  Mat4Multiply(view->modelView, view->projection, F);
  if (!Mat4Invert(F, Finv)) return 0;
  // Inverts the viewport mapping of ViewProject: position 400 in a width of 800 from 0 gives 0.
  // The z of -1 picks the near plane, the points ViewProject gives depth 0.
  const double in[4] = {(window[0] - vp[0]) / vp[2] * 2.0 - 1.0, (window[1] - vp[1]) / vp[3] * 2.0 - 1.0, -1.0, 1.0};
  double v[4];
  Mat4TransformVec4(Finv, in, v);
  if (v[3] == 0.0) return 0;
  *out = Vec3_t{v[0] / v[3], v[1] / v[3], v[2] / v[3]};
  return 1;
}
