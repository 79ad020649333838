/*
 * Builds NURBS surfaces by computing homogeneous pole nets and knot vectors and handing them to
 * U_maksu2, whose status each builder returns. The revolved shapes share one path: a builder
 * checks its input, lays out a profile of Euclidean poles with weights, gets the circle's angular
 * poles from MakeAngular, and Sweep multiplies the two into a net. The bilinear patch and the
 * tabulated cylinder fill their nets directly. Bad input returns NLIB_INVALID before U_maksu2 is
 * reached. No state is kept between calls.
 */
#include "nurbs/NlibPrimitive.h"

#include <cmath>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibRecord.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Radians per degree; N_igs120 takes radians and does not use it.
constexpr double kDegrees = kPi / 180.0;
// The largest sweep of one rational quadratic span.
constexpr double kSpanSweep = kPi / 2.0;
// A sweep within this of a whole number of quarter turns needs no extra span.
constexpr double kSpanSlack = 1e-12;

struct V3 {
  double x, y, z;
};
V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(const V3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Norm(const V3& a) { return std::sqrt(Dot(a, a)); }
bool Finite(const V3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
V3 Load(const double* p) { return {p[0], p[1], p[2]}; }
// Scales the vector to length 1. The negated test also fails for a NaN length, so non-finite
// components are refused here; on failure the vector keeps its old value.
bool Unit(V3* a) {
  double n = Norm(*a);
  if (!(n > kNlibVanish) || !std::isfinite(n)) return false;
  *a = Mul(*a, 1.0 / n);
  return true;
}

// A pole before weighting: the Euclidean point and its weight.
struct Pole {
  V3 p;
  // Kept apart from the point, so Sweep can rotate p as plain coordinates and multiply the weight
  // in afterwards.
  double w;
};

// The angular poles of a rational quadratic circle from a0 to a1 (radians):
// 2 n + 1 entries of (cos, sin, scale, weight factor), the even ones on the
// circle, the odd ones the corners of their span scaled by 1 / cos(d / 2)
// with weight cos(d / 2); knots 0, 0, 0, 1/n, 1/n, ..., 1, 1, 1. A full turn
// repeats its first entry as its last, bit for bit.
struct Angular {
  // The first four run in parallel, one entry per pole; knots is longer by three (count + degree +
  // 1 with degree 2).
  std::vector<double> c, s, scale, weight, knots;
  int32_t count() const { return int32_t(c.size()); }
};

// The slack lets a full turn through when converting or subtracting angles leaves it a rounding
// error above 2 pi.
bool SweepValid(double sweep) { return std::isfinite(sweep) && sweep > 0.0 && sweep <= 2.0 * kPi + kSpanSlack; }

// Expects a sweep that has passed SweepValid. A full turn gives n = 4, so 9 poles and 12 knots;
// 100 degrees gives n = 2 with spans of 50 degrees.
Angular MakeAngular(double a0, double a1) {
  Angular out;
  double sweep = a1 - a0;
  // Without the slack, a quarter turn that rounds slightly high would get a second span. The floor
  // of 1 below covers sweeps so tiny that the ceiling comes out as 0.
  int32_t n = int32_t(std::ceil(sweep / kSpanSweep - kSpanSlack));
  if (n < 1) n = 1;
  // Spans never exceed a quarter turn by more than rounding, so wm stays near 0.707 or above and
  // dividing by it is harmless.
  double d = sweep / n, wm = std::cos(d / 2.0);
  for (int32_t k = 0; k <= 2 * n; ++k) {
    bool mid = k % 2 == 1;
    // Integer k / 2 is the span's number: with d = 90 degrees, k = 3 gives a0 + 90 + 45.
    double a = a0 + d * (k / 2) + (mid ? d / 2.0 : 0.0);
    // Uses the given end angle itself, not a0 + n d, which may differ by rounding.
    if (k == 2 * n) a = a1;
    out.c.push_back(std::cos(a));
    out.s.push_back(std::sin(a));
    out.scale.push_back(mid ? 1.0 / wm : 1.0);
    out.weight.push_back(mid ? wm : 1.0);
  }
  // The cosine and sine of a0 and a0 + 2 pi can differ in their last bits, which would leave the
  // seam slightly open.
  if (std::fabs(sweep - 2.0 * kPi) <= kSpanSlack) {
    out.c.back() = out.c.front();
    out.s.back() = out.s.front();
  }
  out.knots = {0.0, 0.0, 0.0};
  // Each interior knot is double, as neighbouring quadratic spans share an on-circle pole. Both
  // copies come from the same division, so they are exactly equal.
  for (int32_t i = 1; i < n; ++i) {
    out.knots.push_back(double(i) / n);
    out.knots.push_back(double(i) / n);
  }
  out.knots.insert(out.knots.end(), {1.0, 1.0, 1.0});
  return out;
}

// The poles of the arc centre + r (cos t e1 + sin t e2), t from a0 to a1.
std::vector<Pole> ArcPoles(const V3& centre, const V3& e1, const V3& e2, double r, const Angular& ang) {
  std::vector<Pole> out;
  for (int32_t k = 0; k < ang.count(); ++k) {
    // Pushes corner poles outside the circle: for a quarter arc of radius 1 the scale is 1.414,
    // which puts the corner at (1, 1) with weight 0.707.
    double f = r * ang.scale[k];
    out.push_back({Add(centre, Add(Mul(e1, f * ang.c[k]), Mul(e2, f * ang.s[k]))), ang.weight[k]});
  }
  return out;
}

// The profile swept about the axis through o along the unit z by the angular
// poles; aroundIsU puts the around direction on the rows (u).
NlibStatus Sweep(const std::vector<Pole>& profile, const std::vector<double>& profileKnots, int16_t profileDegree,
                 const V3& o, const V3& z, const Angular& ang, bool aroundIsU, NlibSurface_t* surface,
                 NlibContext* context) {
  const int32_t na = ang.count(), np = int32_t(profile.size());
  std::vector<NlibPoint_t> grid(size_t(na) * size_t(np));
  for (int32_t j = 0; j < np; ++j) {
    const Pole& pj = profile[j];
    // Foot of the pole on the axis. Only the remainder, radial, is turned and scaled, so the
    // height along the axis stays the same for every angle.
    V3 axial = Add(o, Mul(z, Dot(Sub(pj.p, o), z)));
    V3 radial = Sub(pj.p, axial);
    // As z is a unit vector normal to radial, this has radial's length, and the pair spans the
    // pole's circle. For a pole on the axis both vanish and all its angular poles coincide.
    V3 turned = Cross(z, radial);
    for (int32_t k = 0; k < na; ++k) {
      double f = ang.scale[k];
      V3 q = Add(axial, Add(Mul(radial, f * ang.c[k]), Mul(turned, f * ang.s[k])));
      // The tensor product weight. The pole is stored multiplied by it, the homogeneous form
      // U_maksu2 is given.
      double w = pj.w * ang.weight[k];
      NlibPoint_t pole{w * q.x, w * q.y, w * q.z, w};
      if (aroundIsU) {
        // The net is stored row by row with u as the row; this index and the one in the other
        // branch must agree with rowsU and rowsV below. The size_t casts keep the products out of
        // 32-bit arithmetic.
        grid[size_t(k) * np + j] = pole;
      } else {
        grid[size_t(j) * na + k] = pole;
      }
    }
  }
  const int32_t rowsU = aroundIsU ? na : np, rowsV = aroundIsU ? np : na;
  std::vector<NlibPoint_t*> rows(static_cast<size_t>(rowsU));
  for (int32_t i = 0; i < rowsU; ++i) rows[i] = grid.data() + size_t(i) * rowsV;
  const std::vector<double>& ku = aroundIsU ? ang.knots : profileKnots;
  const std::vector<double>& kv = aroundIsU ? profileKnots : ang.knots;
  int16_t du = aroundIsU ? 2 : profileDegree, dv = aroundIsU ? profileDegree : 2;
  // Pole and knot counts go in as last indices, hence each - 1.
  return U_maksu2(surface, rows.data(), du, dv, rowsU - 1, rowsV - 1, ku.data(), kv.data(), int32_t(ku.size()) - 1,
                  int32_t(kv.size()) - 1, context);
}

}  // namespace

NlibStatus N_cmsbil(const double* a, const double* b, const double* c, const double* d, NlibSurface_t* surface,
                    NlibContext* context) {
  if (a == nullptr || b == nullptr || c == nullptr || d == nullptr || surface == nullptr || context == nullptr) {
    return NLIB_INVALID;
  }
  // A row holds the poles of one u value, so a and c share u = 0 while b and d share u = 1.
  NlibPoint_t row0[2] = {{a[0], a[1], a[2], 1.0}, {c[0], c[1], c[2], 1.0}};
  NlibPoint_t row1[2] = {{b[0], b[1], b[2], 1.0}, {d[0], d[1], d[2], 1.0}};
  NlibPoint_t* rows[2] = {row0, row1};
  const double knots[4] = {0.0, 0.0, 1.0, 1.0};
  return U_maksu2(surface, rows, 1, 1, 1, 1, knots, knots, 3, 3, context);
}

NlibStatus N_cmsccp(const double* origin, const double* x, const double* y, double radius, double topRadius,
                    double startAngle, double endAngle, double height, int16_t degreeU, int16_t degreeV,
                    NlibSurface_t* surface, NlibContext* context) {
  if (origin == nullptr || x == nullptr || y == nullptr || surface == nullptr || context == nullptr) {
    return NLIB_INVALID;
  }
  if (degreeU != 2 || degreeV != 1) return NLIB_INVALID;
  // Written as negated comparisons so that NaN is refused as well.
  if (!(radius > 0.0) || !(topRadius >= 0.0) || !(height > 0.0) || !std::isfinite(radius) ||
      !std::isfinite(topRadius) || !std::isfinite(height)) {
    return NLIB_INVALID;
  }
  double a0 = startAngle * kDegrees, a1 = endAngle * kDegrees;
  if (!std::isfinite(a0) || !SweepValid(a1 - a0)) return NLIB_INVALID;
  V3 o = Load(origin), xd = Load(x), yd = Load(y);
  if (!Finite(o)) return NLIB_INVALID;
  // Only the direction of x cross y matters: y need be neither unit nor square to x. Parallel or
  // zero inputs give a vanishing z, which Unit rejects on the next line.
  V3 z = Cross(xd, yd);
  if (!Unit(&xd) || !Unit(&z)) return NLIB_INVALID;
  // A straight line at angle 0, from the base circle to the top one. The start angle enters only
  // through MakeAngular; a topRadius of 0 puts the second pole on the axis.
  std::vector<Pole> profile = {{Add(o, Mul(xd, radius)), 1.0},
                               {Add(o, Add(Mul(xd, topRadius), Mul(z, height))), 1.0}};
  return Sweep(profile, {0.0, 0.0, 1.0, 1.0}, 1, o, z, MakeAngular(a0, a1), true, surface, context);
}

NlibStatus N_cmssph(const double* centre, double radius, double startPolar, double endPolar, double sweep,
                    int16_t degreeU, int16_t degreeV, NlibSurface_t* surface, NlibContext* context) {
  if (centre == nullptr || surface == nullptr || context == nullptr || degreeU != 2 || degreeV != 2) {
    return NLIB_INVALID;
  }
  if (!(radius > 0.0) || !std::isfinite(radius)) return NLIB_INVALID;
  // Together the three tests also exclude NaN and infinite angles, so no separate finiteness check
  // is needed.
  if (!(startPolar >= 0.0) || !(endPolar <= 180.0) || !(startPolar < endPolar)) return NLIB_INVALID;
  double s = sweep * kDegrees;
  if (!SweepValid(s)) return NLIB_INVALID;
  V3 c = Load(centre);
  if (!Finite(c)) return NLIB_INVALID;
  const V3 xAxis{1, 0, 0}, zAxis{0, 0, 1};
  // With z as first and x as second direction in ArcPoles, angle 0 falls on +Z. A full sphere has
  // 5 meridian poles and 9 around, a 9 by 5 net.
  Angular meridian = MakeAngular(startPolar * kDegrees, endPolar * kDegrees);
  // The meridian in the XZ plane: centre + r (cos p Z + sin p X).
  std::vector<Pole> profile = ArcPoles(c, zAxis, xAxis, radius, meridian);
  return Sweep(profile, meridian.knots, 2, c, zAxis, MakeAngular(0.0, s), true, surface, context);
}

NlibStatus N_cmstor(const double* centre, const double* axis, const double* spinePoint, double minorRadius,
                    double startAngle, double endAngle, double tubeSweep, int16_t degreeU, int16_t degreeV,
                    NlibSurface_t* surface, NlibContext* context) {
  if (centre == nullptr || axis == nullptr || spinePoint == nullptr || surface == nullptr || context == nullptr ||
      degreeU != 2 || degreeV != 2) {
    return NLIB_INVALID;
  }
  if (!(minorRadius > 0.0) || !std::isfinite(minorRadius)) return NLIB_INVALID;
  double a0 = startAngle * kDegrees, a1 = endAngle * kDegrees, tube = tubeSweep * kDegrees;
  if (!std::isfinite(a0) || !SweepValid(a1 - a0) || !SweepValid(tube)) return NLIB_INVALID;
  V3 c = Load(centre), z = Load(axis), sp = Load(spinePoint);
  if (!Finite(c) || !Finite(sp) || !Unit(&z)) return NLIB_INVALID;
  V3 out = Sub(sp, c);
  // Removes the part along the axis so that out is square to it. The tube is still centred on sp
  // itself, which keeps its height above the centre.
  out = Sub(out, Mul(z, Dot(out, z)));
  if (!Unit(&out)) return NLIB_INVALID;  // the spine point lies on the axis
  // The tube: spine + m (cos t out + sin t axis); swept about the axis from
  // angle 0 at the spine point.
  Angular tubeAng = MakeAngular(0.0, tube);
  std::vector<Pole> profile = ArcPoles(sp, out, z, minorRadius, tubeAng);
  // Rotating by a0 first: the profile turned to the start angle.
  Angular around = MakeAngular(a0, a1);
  return Sweep(profile, tubeAng.knots, 2, c, z, around, true, surface, context);
}

NlibStatus N_igs120(const double* axisStart, const double* axisEnd, const NlibCurve_t* generatrix, double startAngle,
                    double endAngle, NlibSurface_t* surface, NlibContext* context) {
  if (axisStart == nullptr || axisEnd == nullptr || surface == nullptr || context == nullptr ||
      !NlibCurveValid(generatrix)) {
    return NLIB_INVALID;
  }
  // These angles are already radians, so they go to MakeAngular unconverted.
  if (!std::isfinite(startAngle) || !SweepValid(endAngle - startAngle)) return NLIB_INVALID;
  V3 o = Load(axisStart), z = Sub(Load(axisEnd), o);
  if (!Finite(o) || !Unit(&z)) return NLIB_INVALID;
  std::vector<Pole> profile;
  const NlibPolygon_t* poly = generatrix->polygon;
  for (int32_t j = 0; j <= poly->last; ++j) {
    const NlibPoint_t& q = poly->poles[j];
    double zz = generatrix->dimension == 2 ? 0.0 : q.z / q.w;
    // Divides the weight out because Sweep multiplies it in again: a stored pole (2, 0, 4, 2)
    // becomes the point (1, 0, 2) with weight 2.
    profile.push_back({{q.x / q.w, q.y / q.w, zz}, q.w});
  }
  std::vector<double> knots(generatrix->knots->values, generatrix->knots->values + generatrix->knots->last + 1);
  return Sweep(profile, knots, generatrix->degree, o, z, MakeAngular(startAngle, endAngle), false, surface,
               context);
}

NlibStatus N_igs122(const NlibCurve_t* curve, const double* endPoint, NlibSurface_t* surface, NlibContext* context) {
  if (endPoint == nullptr || surface == nullptr || context == nullptr || !NlibCurveValid(curve)) return NLIB_INVALID;
  V3 e = Load(endPoint);
  if (!Finite(e)) return NLIB_INVALID;
  const NlibPolygon_t* poly = curve->polygon;
  const double* u = curve->knots->values;
  // The start point: the curve at the domain's start.
  double c0[3];
  // Evaluated rather than read from the first pole, since the curve need not start at that pole if
  // its knots are not clamped.
  if (N_curevn(curve, u[curve->degree], 1, c0) != NLIB_OK) return NLIB_INVALID;
  V3 start = Load(c0);
  V3 d = Sub(e, start);
  const int32_t n = poly->last;
  std::vector<NlibPoint_t> grid(size_t(n + 1) * 2);
  for (int32_t j = 0; j <= n; ++j) {
    const NlibPoint_t& q = poly->poles[j];
    double zz = curve->dimension == 2 ? 0.0 : q.z;
    grid[2 * size_t(j)] = {q.x, q.y, zz, q.w};
    // Shifting a homogeneous pole by d takes w d: (2, 0, 0, 2) moved by (3, 0, 0) becomes (8, 0,
    // 0, 2), the point x = 4, which is 1 + 3. The weight is unchanged, so every point of the curve
    // moves by exactly d.
    grid[2 * size_t(j) + 1] = {q.x + q.w * d.x, q.y + q.w * d.y, zz + q.w * d.z, q.w};
  }
  std::vector<NlibPoint_t*> rows(static_cast<size_t>(n + 1));
  for (int32_t j = 0; j <= n; ++j) rows[j] = grid.data() + 2 * size_t(j);
  const double line[4] = {0.0, 0.0, 1.0, 1.0};
  return U_maksu2(surface, rows.data(), curve->degree, 1, n, 1, u, line, curve->knots->last, 3, context);
}
