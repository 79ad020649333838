// Vectors, angles and frames.
#include "base/vec.h"

#include <cmath>

#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {

const double kAxisLength = 1e-6;   // shortest direction a frame is built from
const double kOrthogonal = 1e-6;   // largest cosine between axes of a frame
const double kZeroAngle = 1e-6;    // an angle between vectors this small is none
const double kUnitizeLength = 1e-10;  // shortest vector VecUnitize scales

// Snap to 1, -1 or 0 when within kTolZero of them.
double Snap(double v) {
  // Exact 0 and 1 for sine and cosine let atan2 return clean quadrant angles. NaN fails all three
  // tests and comes back unchanged.
  if (std::fabs(v - 1.0) <= kTolZero) return 1.0;
  if (std::fabs(v + 1.0) <= kTolZero) return -1.0;
  if (std::fabs(v) <= kTolZero) return 0.0;
  return v;
}

// A vector perpendicular to the unit vector u, never null.
Vec3_t Side(const Vec3_t& u) {
  // Dropping the right component keeps the result long: above 0.9 in this branch, and at least
  // sqrt(1 - 0.81), about 0.44, in the other. For u = (0, 0, 1) the result is (1, 0, 0).
  if (std::fabs(u.y) > 0.9) return V(0.0, u.z, -u.y);
  return V(u.z, 0.0, -u.x);
}

// Unit vector of v when it is longer than kAxisLength.
bool UnitAxis(const Vec3_t& v, Vec3_t* out) {
  const double len = Len(v);
  // Written as a negation so that a NaN length is refused too; *out is then left untouched.
  if (!(len > kAxisLength)) return false;
  *out = Scale(v, 1.0 / len);
  return true;
}

Vec3_t UnitSide(const Vec3_t& u) {
  // For a unit u the length of Side is never near zero, so the division needs no check.
  const Vec3_t s = Side(u);
  return Scale(s, 1.0 / Len(s));
}

void SetRows(Mat3_t* out, const Vec3_t& x, const Vec3_t& y, const Vec3_t& z) {
  SetRow(out, 0, x);
  SetRow(out, 1, y);
  SetRow(out, 2, z);
}

}  // namespace

// ---- comparison ----

int32_t VecEqual(const Vec3_t* a, const Vec3_t* b) { return VecEqualTol(a, b, kTolZero); }

// Compares axis by axis, a box and not a sphere: with tol 1, points differing by (1, 1, 1) are
// equal although they lie 1.73 apart.
int32_t VecEqualTol(const Vec3_t* a, const Vec3_t* b, double tol) {
  return (std::fabs(a->x - b->x) <= tol && std::fabs(a->y - b->y) <= tol && std::fabs(a->z - b->z) <= tol) ? 1 : 0;
}

int32_t VecCoincidentTol(const Vec3_t* a, const Vec3_t* b, double tol) { return VecEqualTol(a, b, tol); }

int32_t VecIsZero(const Vec3_t* v) {
  return (std::fabs(v->x) <= kTolZero && std::fabs(v->y) <= kTolZero && std::fabs(v->z) <= kTolZero) ? 1 : 0;
}

// Uses the straight-line distance, so it is stricter than VecEqualTol at the same tolerance.
int32_t VecDistanceWithin(double tol, const Vec3_t* a, const Vec3_t* b) { return Dist(*a, *b) <= tol ? 1 : 0; }

// Normalises the caller's own vectors in place, as do the three tests after it; pass copies if the
// lengths still matter. The tolerance applies to the cosine, which is flat near parallel: tol 1e-6
// accepts about 1.4e-3 radians. Opposite vectors count as parallel.
int32_t VecParallelTol(Vec3_t* a, Vec3_t* b, double tol) {
  VecNormalize(a);
  VecNormalize(b);
  return std::fabs(std::fabs(Dot(*a, *b)) - 1.0) <= tol ? 1 : 0;
}

int32_t VecPerpendicularTol(Vec3_t* a, Vec3_t* b, double tol) {
  VecNormalize(a);
  VecNormalize(b);
  // Near a right angle the cosine changes linearly, so here tol is close to an angle in radians. A
  // zero vector is left as it is by VecNormalize and counts as perpendicular to anything finite.
  return std::fabs(Dot(*a, *b)) <= tol ? 1 : 0;
}

int32_t VecSameDirectionTol(Vec3_t* a, Vec3_t* b, double tol) {
  VecNormalize(a);
  VecNormalize(b);
  return std::fabs(Dot(*a, *b) - 1.0) <= tol ? 1 : 0;
}

int32_t VecOppositeDirectionTol(Vec3_t* a, Vec3_t* b, double tol) {
  VecNormalize(a);
  VecNormalize(b);
  return std::fabs(Dot(*a, *b) + 1.0) <= tol ? 1 : 0;
}

int32_t Mat3EqualTol(double tol, const Mat3_t* m1, const Mat3_t* m2) {
  for (int i = 0; i < 9; ++i) {
    // The negated comparison makes a NaN entry unequal, even to itself.
    if (!(std::fabs(m1->m[i] - m2->m[i]) <= tol)) return 0;
  }
  return 1;
}

int32_t FrameEqualTol(double tol, const CvFrame_t* f1, const CvFrame_t* f2) {
  // One tolerance serves both the unitless axis entries and the origin's distance, which is a
  // length.
  return (Mat3EqualTol(tol, &f1->axes, &f2->axes) && VecDistanceWithin(tol, &f1->origin, &f2->origin)) ? 1 : 0;
}

// ---- normalisation and points ----

ErrorKind VecNormalize(Vec3_t* v) {
  // Read from the table on each call, so the limit follows the unit mode: by default 1e-6 in inch
  // mode and 1e-5 in metric.
  double tol = 0.0;
  TolGet(TOL_SLOT_LENGTH, &tol);
  // At least one component exceeds the zero length, so the length does too and
  // the division below is safe.
  if (std::fabs(v->x) <= tol && std::fabs(v->y) <= tol && std::fabs(v->z) <= tol) return ERR_DEGENERATE;
  const double len = Len(*v);
  // NaN components slip through the test above, since their comparisons are false, and are stopped
  // here together with lengths that overflow. On failure the vector is unchanged.
  if (!(len > 0.0) || !std::isfinite(len)) return ERR_DEGENERATE;
  v->x /= len;
  v->y /= len;
  v->z /= len;
  return ERR_OK;
}

void VecNormalFrom3Points(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Vec3_t* out) {
  *out = V(0.0, 0.0, 0.0);
  // *out has already been zeroed, so it must not be one of the input points. Zero is also the
  // answer when points coincide or lie on a line.
  const Vec3_t u = Sub(*p1, *p0);
  const Vec3_t v = Sub(*p2, *p1);
  const double lu = Len(u), lv = Len(v);
  if (lu <= kTolZero || lv <= kTolZero) return;
  // With both edges scaled to unit length, the length of n is the sine of the turn, so the test
  // below does not depend on the size of the triangle. The points (0,0,0), (1,0,0), (1,1,0) give
  // (0,0,1).
  const Vec3_t n = Cross(Scale(u, 1.0 / lu), Scale(v, 1.0 / lv));
  const double ln = Len(n);
  if (ln <= kTolZero) return;
  *out = Scale(n, 1.0 / ln);
}

ErrorKind VecCollinear3Points(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out) {
  *out = 1;
  Vec3_t u = Sub(*p1, *p0);
  Vec3_t v = Sub(*p2, *p1);
  // Coincident points return an error with *out still 1, so check the result code before the flag.
  ErrorKind rc = VecNormalize(&u);
  if (rc != ERR_OK) return rc;
  rc = VecNormalize(&v);
  if (rc != ERR_OK) return rc;
  // The inner absolute value lets a path that doubles back count as collinear. The limit of 1e-14
  // on the cosine means roughly 1.4e-7 radians.
  if (std::fabs(std::fabs(Dot(u, v)) - 1.0) > kTolZero) *out = 0;
  return ERR_OK;
}

ErrorKind VecTurnDirectionXY(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, int32_t* out) {
  *out = 0;
  Vec3_t u = Sub(*p1, *p0);
  Vec3_t v = Sub(*p2, *p1);
  ErrorKind rc = VecNormalize(&u);
  if (rc != ERR_OK) return rc;
  rc = VecNormalize(&v);
  if (rc != ERR_OK) return rc;
  // The z part of the cross product: positive for a left turn seen from +Z. Points (0,0), (1,0),
  // (1,1) give u = (1,0), v = (0,1), h = 1 and so 1. Straight on and straight back both give 0.
  const double h = u.x * v.y - u.y * v.x;
  if (std::fabs(h) <= kTolZero) {
    *out = 0;
  } else {
    *out = h < 0.0 ? -1 : 1;
  }
  return ERR_OK;
}

int32_t VecPointNotBehindAbove(const Vec3_t* p, const Vec3_t* d, const Vec3_t* q, const Vec3_t* n) {
  // The dot products are compared with cosine limits, so d and n must be unit vectors.
  if (Dot(*d, *n) > kTolBelowOne) return 0;
  const Vec3_t w0 = Sub(*q, *p);
  const double len = Len(w0);
  if (len <= kTolZero) return 0;
  const Vec3_t w = Scale(w0, 1.0 / len);
  // Both conditions are needed for a 0. With p at the origin, d = (1,0,0) and n = (0,0,1), q =
  // (-1,0,1) gives 0, while q = (-1,0,-1) gives 1.
  if (Dot(w, *n) >= kTolZero && Dot(w, *d) <= -kTolZero) return 0;
  return 1;
}

ErrorKind VecBisector(const Vec3_t* a, const Vec3_t* b, Vec3_t* out) {
  // Works on copies, because VecNormalize changes its argument.
  Vec3_t ua = *a, ub = *b;
  ErrorKind rc = VecNormalize(&ua);
  if (rc != ERR_OK) return rc;
  rc = VecNormalize(&ub);
  if (rc != ERR_OK) return rc;
  const Vec3_t n = Cross(ua, ub);
  Mat3_t f;
  // The length of n is the sine of the angle between the vectors, so parallel or opposite inputs,
  // which define no plane, fail here.
  if (Mat3FromXZAxes(&ua, &n, &f) != ERR_OK) return ERR_DEGENERATE;
  // In this frame a lies along x and b in the xy plane, so halving the angle becomes a plain turn
  // about z. For a = (1,0,0) and b = (0,1,0), theta is 90 degrees and the result is (0.707, 0.707,
  // 0).
  const Vec3_t la = MulRows(f, ua);
  const Vec3_t lb = MulRows(f, ub);
  const Vec3_t z = V(0.0, 0.0, 1.0);
  double theta = 0.0;
  rc = VecAngleBetween(&la, &lb, &z, &theta);
  if (rc != ERR_OK) return rc;
  if (theta < kTolZero) theta += kTwoPi;
  Vec3_t r;
  VecRotate(&la, &z, theta / 2.0, &r);
  *out = MulTransposed(f, r);
  return ERR_OK;
}

// ---- angles ----

double AngleDegToRad(double x) { return x * kPi / 180.0; }
double AngleRadToDeg(double x) { return x * 180.0 / kPi; }

double AngleNormalize2Pi(double x) {
  // Tiny negative noise becomes 0 here instead of nearly a full turn. A full turn stays 2 pi and
  // is not folded to 0, so the two remain distinct.
  if (std::fabs(x) <= kTolZero) return 0.0;
  if (std::fabs(x - kTwoPi) <= kTolZero) return kTwoPi;
  if (x >= 0.0 && x <= kTwoPi) return x;
  // Subtracting a turn from infinity leaves infinity, so the loops below would never end.
  if (!std::isfinite(x)) return x;
  // Turn by turn as the callers expect; a value many turns away is first
  // brought near the range so the loop stays short.
  if (std::fabs(x) > 1024.0 * kTwoPi) x = std::fmod(x, kTwoPi);
  while (x > kTwoPi) x -= kTwoPi;
  while (x < 0.0) x += kTwoPi;
  return x;
}

ErrorKind AngleFromSagitta(double radius, double sagitta, double* out) {
  // A negative sagitta has no chord either; it would take the root of a
  // negative number.
  if (radius < sagitta || sagitta < 0.0) {
    *out = 0.0;
    return ERR_BAD_ARG;
  }
  // h is the distance from the centre to the chord, and the root is half the chord. Radius 2 and
  // sagitta 1 give h = 1, half chord 1.732 and an angle of 120 degrees; sagitta equal to radius
  // gives a half turn.
  const double h = radius - sagitta;
  *out = 2.0 * std::atan2(std::sqrt(radius * radius - h * h), h);
  return ERR_OK;
}

ErrorKind VecAngleBetween(const Vec3_t* a, const Vec3_t* b, const Vec3_t* n, double* out) {
  const double la = Len(*a), lb = Len(*b);
  if (la <= kTolPoint || lb <= kTolPoint) {
    *out = 0.0;
    return ERR_DEGENERATE;
  }
  const Vec3_t ua = Scale(*a, 1.0 / la);
  const Vec3_t ub = Scale(*b, 1.0 / lb);
  double c = Dot(ua, ub);
  const Vec3_t x = Cross(ua, ub);
  double s = Len(x);
  // Without n the angle stays within 0 to pi. With n it is counted counterclockwise about n: from
  // (1,0,0) to (0,-1,0) about (0,0,1), s becomes -1 and the result is 3 pi / 2.
  if (n != nullptr && Dot(x, *n) < -kTolZero) s = -s;
  c = Snap(c);
  s = Snap(s);
  double theta = std::atan2(s, c);
  // Must come before the wrap, or an angle just below zero would come out as almost a full turn.
  if (std::fabs(theta) <= kZeroAngle) {
    theta = 0.0;
  } else if (theta < 0.0) {
    theta += kTwoPi;
  }
  *out = theta;
  return ERR_OK;
}

ErrorKind VecAngleXYDeg(const Vec3_t* a, const Vec3_t* b, double* sine, double* cosine, double* degrees) {
  double ax = a->x, ay = a->y, bx = b->x, by = b->y;
  const double la = std::sqrt(ax * ax + ay * ay);
  const double lb = std::sqrt(bx * bx + by * by);
  if (la > kTolZero) {
    ax /= la;
    ay /= la;
  } else {
    // A vector with no extent in XY becomes zero, which makes sine and cosine 0 and the angle 0
    // degrees; unlike VecAngleBetween, this is no error.
    ax = ay = 0.0;
  }
  if (lb > kTolZero) {
    bx /= lb;
    by /= lb;
  } else {
    bx = by = 0.0;
  }
  const double c = Snap(ax * bx + ay * by);
  const double s = Snap(ax * by - ay * bx);
  if (sine != nullptr) *sine = s;
  if (cosine != nullptr) *cosine = c;
  if (degrees == nullptr) return ERR_OK;
  const double theta = (s == 0.0 && c == 0.0) ? 0.0 : std::atan2(s, c);
  if (std::fabs(theta) <= kTolZero) {
    *degrees = 0.0;
  } else {
    double d = theta * 180.0 / kPi;
    // Brings the result into 0 to 360: from (1,0) to (0,-1) atan2 gives -90, reported as 270.
    if (d < 0.0) d += 360.0;
    *degrees = d;
  }
  return ERR_OK;
}

void VecDirectionAngles(const Vec3_t* v, double* ax, double* ay, double* az) {
  // The angles are taken in the yz, xz and xy projections in turn. The snap below also removes
  // negative zero: v = (0,0,1) gives atan2(-0, 1) = -0 here.
  double x = std::atan2(-v->y, v->z);
  double y = std::atan2(v->x, v->z);
  double z = std::atan2(v->y, v->x);
  *ax = std::fabs(x) < kTolZero ? 0.0 : x;
  *ay = std::fabs(y) < kTolZero ? 0.0 : y;
  *az = std::fabs(z) < kTolZero ? 0.0 : z;
}

// ---- rotation ----

void Mat3FromAxisAngle(double c, double s, const Vec3_t* k, Mat3_t* out) {
  // k must be a unit vector; it is not normalised here. The turn is right-handed: c = 0, s = 1
  // about (0,0,1) takes (1,0,0) to (0,1,0).
  const double kx = k->x, ky = k->y, kz = k->z, t = 1.0 - c;
  out->m[0] = kx * kx * t + c;
  out->m[1] = kx * ky * t - s * kz;
  out->m[2] = kx * kz * t + s * ky;
  out->m[3] = kx * ky * t + s * kz;
  out->m[4] = ky * ky * t + c;
  out->m[5] = ky * kz * t - s * kx;
  out->m[6] = kx * kz * t - s * ky;
  out->m[7] = ky * kz * t + s * kx;
  out->m[8] = kz * kz * t + c;
}

void VecRotate(const Vec3_t* v, const Vec3_t* k, double angle, Vec3_t* out) {
  Mat3_t r;
  Mat3FromAxisAngle(std::cos(angle), std::sin(angle), k, &r);
  *out = MulRows(r, *v);
}

void VecRotateAboutLine(const Vec3_t* p, const Vec3_t* q, const Vec3_t* k, double angle, Vec3_t* out) {
  // Shifts q to the origin, turns, and shifts back, so points on the line through q along k stay
  // put.
  Mat3_t r;
  Mat3FromAxisAngle(std::cos(angle), std::sin(angle), k, &r);
  *out = Add(*q, MulRows(r, Sub(*p, *q)));
}

void VecRotatePointAboutAxis(const Vec3_t* p, const Vec3_t* k, double angle, Vec3_t* out) {
  const Vec3_t origin = V(0.0, 0.0, 0.0);
  VecRotateAboutLine(p, &origin, k, angle, out);
}

ErrorKind VecRotateDirectionAboutLine(const Vec3_t* d, const Vec3_t* q, const Vec3_t* k, double angle,
                                      Vec3_t* out) {
  const Vec3_t origin = V(0.0, 0.0, 0.0);
  Vec3_t ro, rd;
  // A direction has no position, so the image of the origin is subtracted to cancel the shift that
  // the line's offset adds. Normalising afterwards removes rounding drift and any length d had.
  VecRotateAboutLine(&origin, q, k, angle, &ro);
  VecRotateAboutLine(d, q, k, angle, &rd);
  *out = Sub(rd, ro);
  return VecNormalize(out);
}

ErrorKind FrameRotateAboutLine(const CvFrame_t* f, const Vec3_t* q, const Vec3_t* k, double angle,
                               CvFrame_t* out) {
  Vec3_t origin;
  VecRotateAboutLine(&f->origin, q, k, angle, &origin);
  Vec3_t ax[3];
  for (int r = 0; r < 3; ++r) {
    const Vec3_t row = Row(f->axes, r);
    VecRotateDirectionAboutLine(&row, q, k, angle, &ax[r]);
  }
  // Written only after f has been read, so out may be f itself. If the axes are then refused, out
  // has the new origin but keeps its old axes.
  out->origin = origin;
  return Mat3FromAxes(&ax[0], &ax[1], &ax[2], &out->axes);
}

// ---- frames from axes ----

ErrorKind Mat3FromXAxis(const Vec3_t* dir, Mat3_t* out) {
  Vec3_t x;
  if (!UnitAxis(*dir, &x)) return ERR_DEGENERATE;
  // The direction leaves the turn about x open; UnitSide settles it. For (2,0,0) the rows become
  // (1,0,0), (0,0,-1) and (0,1,0), a right-handed set.
  const Vec3_t y = UnitSide(x);
  SetRows(out, x, y, Cross(x, y));
  return ERR_OK;
}

ErrorKind Mat3FromYAxis(const Vec3_t* dir, Mat3_t* out) {
  Vec3_t y;
  if (!UnitAxis(*dir, &y)) return ERR_DEGENERATE;
  const Vec3_t x = UnitSide(y);
  SetRows(out, x, y, Cross(x, y));
  return ERR_OK;
}

ErrorKind Mat3FromZAxis(const Vec3_t* dir, Mat3_t* out) {
  Vec3_t z;
  if (!UnitAxis(*dir, &z)) return ERR_DEGENERATE;
  const Vec3_t x = UnitSide(z);
  // Taking y as z cross x keeps the frame right-handed; the direction (0,0,1) gives the standard
  // axes.
  SetRows(out, x, Cross(z, x), z);
  return ERR_OK;
}

ErrorKind Mat3FromXYAxes(const Vec3_t* a, const Vec3_t* b, Mat3_t* out) {
  Vec3_t x, y;
  if (!UnitAxis(*a, &x) || !UnitAxis(*b, &y)) return ERR_DEGENERATE;
  // Inputs are checked, not corrected: a skew up to a cosine of 1e-6 stays in the matrix.
  if (std::fabs(Dot(x, y)) > kOrthogonal) return ERR_DEGENERATE;
  SetRows(out, x, y, Cross(x, y));
  return ERR_OK;
}

ErrorKind Mat3FromXZAxes(const Vec3_t* a, const Vec3_t* b, Mat3_t* out) {
  Vec3_t x, z;
  if (!UnitAxis(*a, &x) || !UnitAxis(*b, &z)) return ERR_DEGENERATE;
  if (std::fabs(Dot(x, z)) > kOrthogonal) return ERR_DEGENERATE;
  SetRows(out, x, Cross(z, x), z);
  return ERR_OK;
}

ErrorKind Mat3FromAxes(const Vec3_t* xd, const Vec3_t* yd, const Vec3_t* zd, Mat3_t* out) {
  Vec3_t x, y, z;
  if (!UnitAxis(*xd, &x) || !UnitAxis(*yd, &y) || !UnitAxis(*zd, &z)) return ERR_DEGENERATE;
  // Handedness is not tested, so a mirrored set of axes is accepted; FrameIsRightHanded tells them
  // apart.
  if (std::fabs(Dot(x, y)) > kOrthogonal || std::fabs(Dot(z, y)) > kOrthogonal ||
      std::fabs(Dot(z, x)) > kOrthogonal) {
    return ERR_NOT_ORTHOGONAL;
  }
  SetRows(out, x, y, z);
  return ERR_OK;
}

// ---- products ----

void Mat3Multiply(const Mat3_t* a, const Mat3_t* b, Mat3_t* out) {
  // Collected in a local so that out may be the same matrix as a or b.
  Mat3_t r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[3 * i + j] = a->m[3 * i] * b->m[j] + a->m[3 * i + 1] * b->m[3 + j] + a->m[3 * i + 2] * b->m[6 + j];
    }
  }
  *out = r;
}

void Mat3MultiplyTransposed(const Mat3_t* a, const Mat3_t* b, Mat3_t* out) {
  Mat3_t r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Column i of a against column j of b, which is a transposed times b. When a is a rotation,
      // this applies its inverse without computing one.
      r.m[3 * i + j] = a->m[i] * b->m[j] + a->m[3 + i] * b->m[3 + j] + a->m[6 + i] * b->m[6 + j];
    }
  }
  *out = r;
}

void Mat3MultiplyByTransposed(const Mat3_t* a, const Mat3_t* b, Mat3_t* out) {
  Mat3_t r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Row i of a against row j of b, which is a times b transposed.
      r.m[3 * i + j] =
          a->m[3 * i] * b->m[3 * j] + a->m[3 * i + 1] * b->m[3 * j + 1] + a->m[3 * i + 2] * b->m[3 * j + 2];
    }
  }
  *out = r;
}

void Mat3Transpose(Mat3_t* m) {
  for (int i = 0; i < 3; ++i) {
    // Starts past the diagonal so that each pair is swapped once; starting at 0 would swap it
    // back.
    for (int j = i + 1; j < 3; ++j) {
      const double t = m->m[3 * i + j];
      m->m[3 * i + j] = m->m[3 * j + i];
      m->m[3 * j + i] = t;
    }
  }
}

void Mat3GetRows(const Mat3_t* m, Vec3_t* x, Vec3_t* y, Vec3_t* z) {
  if (m == nullptr) return;
  *x = Row(*m, 0);
  *y = Row(*m, 1);
  *z = Row(*m, 2);
}

// ---- frames ----

int32_t FrameIsIdentity(const CvFrame_t* f) {
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The tolerance is the fixed kTolZero and does not follow the unit mode.
  if (!VecIsZero(&f->origin)) return 0;
  for (int i = 0; i < 9; ++i) {
    if (!(std::fabs(f->axes.m[i] - kIdentity[i]) <= kTolZero)) return 0;
  }
  return 1;
}

int32_t FrameIsRightHanded(const CvFrame_t* f) {
  // The triple product is 1 for a right-handed unit frame and -1 for a mirrored one. The limit is
  // tight: a frame from Mat3FromXYAxes whose axes have a cosine of 1e-6 gives about 1 - 1e-12 and
  // fails.
  const double triple = Dot(Cross(Row(f->axes, 0), Row(f->axes, 1)), Row(f->axes, 2));
  return std::fabs(triple - 1.0) <= kTolZero ? 1 : 0;
}

void FrameToLocal(const Vec3_t* p, const CvFrame_t* f, Vec3_t* out) {
  *out = ToFrame(*f, *p);
  // Drops noise beyond the eighth decimal, so 1.000000004 becomes 1. A trip to local and back
  // therefore need not restore the exact bits.
  VecRoundDecimals(out, 8);
}

void FrameToWorld(const Vec3_t* p, const CvFrame_t* f, Vec3_t* out) {
  *out = FromFrame(*f, *p);
  VecRoundDecimals(out, 8);
}

// ---- kinematic link vector ----

Vec3_t* VecInitCopy(Vec3_t* dst, const Vec3_t* src) {
  *dst = *src;
  return dst;
}

Vec3_t* VecInitXYZ(Vec3_t* v, double x, double y, double z) {
  *v = V(x, y, z);
  return v;
}

Vec3_t* VecInitZero(Vec3_t* v) {
  *v = V(0.0, 0.0, 0.0);
  return v;
}

// Nothing to free: the vector functions here allocate no memory.
void VecRelease(Vec3_t*) {}

Vec3_t* VecAssign(Vec3_t* dst, const Vec3_t* src) {
  if (dst != src) *dst = *src;
  return dst;
}

double VecUnitize(Vec3_t* v) {
  const double len = Len(*v);
  // Returns the original length whether or not it scaled, so callers must check it to know if the
  // vector is a unit one. The limit is fixed: (1e-8, 0, 0) is scaled here but refused by
  // VecNormalize at its default tolerance.
  if (len >= kUnitizeLength) {
    v->x /= len;
    v->y /= len;
    v->z /= len;
  }
  return len;
}

void VecScaleBy(Vec3_t* v, double factor) { *v = Scale(*v, factor); }
void VecSetXYZ(Vec3_t* v, double x, double y, double z) { *v = V(x, y, z); }
void VecSetX(Vec3_t* v, double value) { v->x = value; }
void VecSetY(Vec3_t* v, double value) { v->y = value; }
void VecSetZ(Vec3_t* v, double value) { v->z = value; }
