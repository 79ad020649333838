#include "nurbs/NlibShape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Rounding allowance of the shape tests, relative to the size of the
// coordinates: a tolerance of 0 still accepts a curve that is exact up to
// rounding.
constexpr double kRoundingRel = 64.0 * 2.220446049250313e-16;

struct P3 {
  double x, y, z;
};

P3 Sub(const P3& a, const P3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 Add(const P3& a, const P3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 Mul(const P3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 Cross(const P3& a, const P3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Norm(const P3& a) { return std::sqrt(Dot(a, a)); }
void Put(const P3& a, double* out) {
  if (out == nullptr) return;
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}

// Walks the samples the shape tests judge, in parameter order: the ends of
// every span of positive length and degree + 3 points evenly spaced inside
// it. `visit` returns false to stop the walk. 1 when every sample was
// visited, 0 when the walk was stopped, -1 when an evaluation failed.
template <typename F>
int32_t ForEachSample(const NlibCurve_t* curve, F visit) {
  const double* u = curve->knots->values;
  int32_t n = curve->polygon->last, p = curve->degree;
  int32_t inside = p + 3;
  double c[3];
  bool first = true;
  for (int32_t k = p; k <= n; ++k) {
    double a = u[k], b = u[k + 1];
    if (!(b > a)) continue;
    if (first) {
      if (N_curevn(curve, a, 1, c) != NLIB_OK) return -1;
      if (!visit(P3{c[0], c[1], c[2]})) return 0;
      first = false;
    }
    for (int32_t s = 1; s <= inside; ++s) {
      double t = a + (b - a) * double(s) / double(inside + 1);
      if (N_curevn(curve, t, 1, c) != NLIB_OK) return -1;
      if (!visit(P3{c[0], c[1], c[2]})) return 0;
    }
    if (N_curevn(curve, b, 2, c) != NLIB_OK) return -1;
    if (!visit(P3{c[0], c[1], c[2]})) return 0;
  }
  return first ? -1 : 1;
}

bool PointAt(const NlibCurve_t* curve, double t, int16_t side, P3* out) {
  double c[3];
  if (N_curevn(curve, t, side, c) != NLIB_OK) return false;
  *out = {c[0], c[1], c[2]};
  return true;
}

// The size of the coordinates: the Euclidean poles bound the curve.
double Scale(const NlibCurve_t* curve) {
  double m = 1.0;
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    const NlibPoint_t& q = curve->polygon->poles[i];
    m = std::max({m, std::fabs(q.x / q.w), std::fabs(q.y / q.w), std::fabs(q.z / q.w)});
  }
  return m;
}

double DistanceToSegment(const P3& q, const P3& a, const P3& b) {
  P3 d = Sub(b, a);
  double dd = Dot(d, d);
  double t = dd > 0.0 ? std::clamp(Dot(Sub(q, a), d) / dd, 0.0, 1.0) : 0.0;
  return Norm(Sub(q, Add(a, Mul(d, t))));
}

double DistanceToLine(const P3& q, const P3& a, const P3& b) {
  P3 d = Sub(b, a);
  double len = Norm(d);
  if (!(len > 0.0)) return Norm(Sub(q, a));
  return Norm(Cross(Sub(q, a), d)) / len;
}

struct Circle {
  P3 centre, axis, first, second;
  double radius = 0.0, sweepDegrees = 0.0;
};

// The circle through the start and the points at a third and two thirds of
// the domain, confirmed by every sample within tol, run one way through at
// most one turn; false when there is none. Every sample is visited only
// while the candidate holds.
bool FitCircle(const NlibCurve_t* curve, double tol, Circle* out) {
  double t0, t1;
  U_curpar(curve, &t0, &t1);
  P3 a, b, c, e;
  if (!PointAt(curve, t0, 1, &a) || !PointAt(curve, t0 + (t1 - t0) / 3.0, 1, &b) ||
      !PointAt(curve, t0 + 2.0 * (t1 - t0) / 3.0, 1, &c) || !PointAt(curve, t1, 2, &e)) {
    return false;
  }
  P3 pa = Sub(a, c), pb = Sub(b, c);
  P3 axb = Cross(pa, pb);
  double axb2 = Dot(axb, axb);
  if (!(std::sqrt(axb2) > kNlibVanish * Norm(pa) * Norm(pb))) return false;  // collinear
  P3 num = Cross(Sub(Mul(pb, Dot(pa, pa)), Mul(pa, Dot(pb, pb))), axb);
  P3 centre = Add(c, Mul(num, 1.0 / (2.0 * axb2)));
  P3 n = Mul(axb, 1.0 / std::sqrt(axb2));
  double r = Norm(Sub(a, centre));
  if (!(r > tol) || !std::isfinite(r)) return false;
  P3 x = Mul(Sub(a, centre), 1.0 / r);
  P3 y = Cross(n, x);
  // The running angle, unwrapped; it may turn back by no more than the
  // tolerance (an angle of tol / r) from its furthest in either direction.
  const double slack = tol / r;
  double sum = 0.0, prev = 0.0, high = 0.0, low = 0.0;
  bool started = false, forwardBroken = false, backwardBroken = false;
  int32_t walk = ForEachSample(curve, [&](const P3& s) {
    P3 q = Sub(s, centre);
    double h = Dot(q, n);
    P3 radial = Sub(q, Mul(n, h));
    if (std::hypot(h, Norm(radial) - r) > tol) return false;
    double angle = std::atan2(Dot(q, y), Dot(q, x));
    if (started) {
      double d = angle - prev;
      if (d > kPi) d -= 2.0 * kPi;
      if (d <= -kPi) d += 2.0 * kPi;
      sum += d;
      high = std::max(high, sum);
      low = std::min(low, sum);
      forwardBroken = forwardBroken || sum < high - slack;
      backwardBroken = backwardBroken || sum > low + slack;
      if (forwardBroken && backwardBroken) return false;
      if (std::fabs(sum) > 2.0 * kPi + slack) return false;
    }
    started = true;
    prev = angle;
    return true;
  });
  if (walk != 1) return false;
  double sign = sum >= 0.0 ? 1.0 : -1.0;
  if (sign > 0.0 ? forwardBroken : backwardBroken) return false;
  double total = std::fabs(sum);
  bool closed = Norm(Sub(e, a)) <= tol && total > kPi;
  if (!closed && !(total > 0.0)) return false;
  if (sign < 0.0) n = Mul(n, -1.0);
  out->centre = centre;
  out->axis = n;
  out->first = x;
  out->second = Cross(n, x);
  out->radius = r;
  out->sweepDegrees = closed ? 360.0 : std::min(360.0, total * 180.0 / kPi);
  return true;
}

}  // namespace

NlibStatus N_curtyp(const NlibCurve_t* curve, double tolerance, double* centre, double* axis, double* first,
                    double* second, double* radius, double* sweep, int16_t* type) {
  if (type == nullptr || !(tolerance >= 0.0) || !std::isfinite(tolerance) || !NlibCurveValid(curve)) {
    return NLIB_INVALID;
  }
  double tol = tolerance + kRoundingRel * Scale(curve);
  double t0, t1;
  U_curpar(curve, &t0, &t1);
  P3 a, e;
  if (!PointAt(curve, t0, 1, &a) || !PointAt(curve, t1, 2, &e)) return NLIB_INVALID;
  int32_t line = ForEachSample(curve, [&](const P3& q) { return DistanceToSegment(q, a, e) <= tol; });
  if (line < 0) return NLIB_INVALID;
  if (line == 1) {
    *type = NLIB_CURVE_LINE;
    return NLIB_OK;
  }
  Circle c;
  if (!FitCircle(curve, tol, &c)) {
    *type = NLIB_CURVE_FREE;
    return NLIB_OK;
  }
  Put(c.centre, centre);
  Put(c.axis, axis);
  Put(c.first, first);
  Put(c.second, second);
  if (radius != nullptr) *radius = c.radius;
  if (sweep != nullptr) *sweep = c.sweepDegrees;
  *type = NLIB_CURVE_CIRCULAR;
  return NLIB_OK;
}

int16_t U_iscurl(const NlibCurve_t* curve, double tolerance) {
  if (!(tolerance >= 0.0) || !NlibCurveValid(curve)) return 0;
  double tol = tolerance + kRoundingRel * Scale(curve);
  double t0, t1;
  U_curpar(curve, &t0, &t1);
  P3 a, e;
  if (!PointAt(curve, t0, 1, &a) || !PointAt(curve, t1, 2, &e)) return 0;
  return ForEachSample(curve, [&](const P3& q) { return DistanceToLine(q, a, e) <= tol; }) == 1 ? 1 : 0;
}

NlibStatus U_iscurf(const NlibCurve_t* curve, NlibContext* /*context*/, double* point, double* normal,
                    int16_t* flag) {
  if (point == nullptr || normal == nullptr || flag == nullptr || !NlibCurveValid(curve)) return NLIB_INVALID;
  const NlibPoint_t* poles = curve->polygon->poles;
  int32_t n = curve->polygon->last;
  std::vector<P3> e(size_t(n) + 1);
  for (int32_t i = 0; i <= n; ++i) {
    double w = poles[i].w;
    e[i] = {poles[i].x / w, poles[i].y / w, curve->dimension == 2 ? 0.0 : poles[i].z / w};
  }
  const P3& a = e[0];
  size_t ib = 0, ic = 0;
  double best = -1.0;
  for (size_t i = 0; i < e.size(); ++i) {
    double d = Norm(Sub(e[i], a));
    if (d > best) best = d, ib = i;
  }
  best = -1.0;
  for (size_t i = 0; i < e.size(); ++i) {
    double d = DistanceToLine(e[i], a, e[ib]);
    if (d > best) best = d, ic = i;
  }
  if (!(best > kNlibModelTol)) return NLIB_DEGENERATE;
  P3 nn = Cross(Sub(e[ib], a), Sub(e[ic], a));
  double len = Norm(nn);
  if (!(len > 0.0)) return NLIB_DEGENERATE;
  nn = Mul(nn, 1.0 / len);
  int16_t planar = 1;
  for (const P3& q : e) {
    if (std::fabs(Dot(Sub(q, a), nn)) > kNlibModelTol) {
      planar = 0;
      break;
    }
  }
  Put(a, point);
  Put(nn, normal);
  *flag = planar;
  return NLIB_OK;
}

int16_t U_issurf(const NlibSurface_t* surface, double* point, double* normal) {
  if (!NlibSurfaceValid(surface)) return 0;
  std::vector<P3> e;
  for (int32_t i = 0; i <= surface->net->lastU; ++i) {
    for (int32_t j = 0; j <= surface->net->lastV; ++j) {
      const NlibPoint_t& q = surface->net->rows[i][j];
      e.push_back({q.x / q.w, q.y / q.w, q.z / q.w});
    }
  }
  const P3& a = e[0];
  size_t ib = 0, ic = 0;
  double best = -1.0;
  for (size_t i = 0; i < e.size(); ++i) {
    double d = Norm(Sub(e[i], a));
    if (d > best) best = d, ib = i;
  }
  best = -1.0;
  for (size_t i = 0; i < e.size(); ++i) {
    double d = DistanceToLine(e[i], a, e[ib]);
    if (d > best) best = d, ic = i;
  }
  if (!(best > kNlibModelTol)) return 1;  // on one line: in every plane through it
  P3 n = Cross(Sub(e[ib], a), Sub(e[ic], a));
  double len = Norm(n);
  if (!(len > 0.0)) return 1;
  n = Mul(n, 1.0 / len);
  for (const P3& q : e) {
    if (std::fabs(Dot(Sub(q, a), n)) > kNlibModelTol) return 0;
  }
  Put(a, point);
  Put(n, normal);
  return 1;
}
