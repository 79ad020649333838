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

namespace {

// Jacobi sweeps of the symmetric eigen solver (each sweep annihilates every
// off-diagonal entry once; a few suffice for 6 x 6 to rounding).
constexpr int32_t kJacobiSweeps = 60;
// A fitted axis or normal shorter than this (scaled coordinates) is none.
constexpr double kFitVanish = 1e-12;
// A cone or torus must reach along its axis over more than this many
// tolerances.
constexpr double kConeMinExtent = 10.0;

// The eigenvector of the smallest eigenvalue of the symmetric n x n matrix
// a (row-major, n <= 6), by cyclic Jacobi rotations.
void SmallestEigenvector(std::vector<double> a, int32_t n, double* out) {
  std::vector<double> v(size_t(n * n), 0.0);
  for (int32_t i = 0; i < n; ++i) v[size_t(i * n + i)] = 1.0;
  for (int32_t sweep = 0; sweep < kJacobiSweeps; ++sweep) {
    double off = 0.0;
    for (int32_t p = 0; p < n; ++p) {
      for (int32_t q = p + 1; q < n; ++q) off += a[size_t(p * n + q)] * a[size_t(p * n + q)];
    }
    if (off == 0.0) break;
    for (int32_t p = 0; p < n; ++p) {
      for (int32_t q = p + 1; q < n; ++q) {
        const double apq = a[size_t(p * n + q)];
        if (apq == 0.0) continue;
        const double theta = (a[size_t(q * n + q)] - a[size_t(p * n + p)]) / (2.0 * apq);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int32_t k = 0; k < n; ++k) {
          const double akp = a[size_t(k * n + p)], akq = a[size_t(k * n + q)];
          a[size_t(k * n + p)] = c * akp - s * akq;
          a[size_t(k * n + q)] = s * akp + c * akq;
        }
        for (int32_t k = 0; k < n; ++k) {
          const double apk = a[size_t(p * n + k)], aqk = a[size_t(q * n + k)];
          a[size_t(p * n + k)] = c * apk - s * aqk;
          a[size_t(q * n + k)] = s * apk + c * aqk;
        }
        for (int32_t k = 0; k < n; ++k) {
          const double vkp = v[size_t(k * n + p)], vkq = v[size_t(k * n + q)];
          v[size_t(k * n + p)] = c * vkp - s * vkq;
          v[size_t(k * n + q)] = s * vkp + c * vkq;
        }
      }
    }
  }
  int32_t best = 0;
  for (int32_t i = 1; i < n; ++i) {
    if (a[size_t(i * n + i)] < a[size_t(best * n + best)]) best = i;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = v[size_t(i * n + best)];
}

// Solves the symmetric positive semi-definite system a x = b (n <= 4) by
// Gaussian elimination with partial pivoting; false when singular.
bool Solve(std::vector<double> a, std::vector<double> b, int32_t n, double* x) {
  for (int32_t c = 0; c < n; ++c) {
    int32_t piv = c;
    for (int32_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[size_t(r * n + c)]) > std::fabs(a[size_t(piv * n + c)])) piv = r;
    }
    if (!(std::fabs(a[size_t(piv * n + c)]) > kFitVanish * kFitVanish)) return false;
    for (int32_t k = 0; k < n; ++k) std::swap(a[size_t(c * n + k)], a[size_t(piv * n + k)]);
    std::swap(b[size_t(c)], b[size_t(piv)]);
    for (int32_t r = c + 1; r < n; ++r) {
      const double f = a[size_t(r * n + c)] / a[size_t(c * n + c)];
      for (int32_t k = c; k < n; ++k) a[size_t(r * n + k)] -= f * a[size_t(c * n + k)];
      b[size_t(r)] -= f * b[size_t(c)];
    }
  }
  for (int32_t r = n - 1; r >= 0; --r) {
    double s = b[size_t(r)];
    for (int32_t k = r + 1; k < n; ++k) s -= a[size_t(r * n + k)] * x[k];
    x[r] = s / a[size_t(r * n + r)];
  }
  return true;
}

// The sample parameters of one direction: every span's ends and degree + 3
// points inside it.
std::vector<double> SampleParams(const double* u, int32_t n, int32_t p) {
  std::vector<double> out;
  for (int32_t k = p; k <= n; ++k) {
    if (!(u[k] < u[k + 1])) continue;
    if (out.empty()) out.push_back(u[k]);
    for (int32_t i = 1; i <= p + 3; ++i) out.push_back(u[k] + (u[k + 1] - u[k]) * i / (p + 4));
    out.push_back(u[k + 1]);
  }
  return out;
}

struct SurfaceSamples {
  std::vector<P3> points;   // scaled: (x - centre) / size
  std::vector<P3> normals;  // unit normals where they exist
  std::vector<P3> footed;   // the points that have a normal
  P3 centre{0, 0, 0};
  double size = 1.0;
};

// The circle fitted algebraically (x^2 + y^2 = 2 a x + 2 b y + c) to 2D
// points; false when the fit is singular (collinear points).
bool FitCircle2(const std::vector<std::pair<double, double>>& q, double* cx, double* cy, double* r) {
  std::vector<double> m(9, 0.0), rhs(3, 0.0);
  for (const auto& [x, y] : q) {
    const double row[3] = {2 * x, 2 * y, 1.0}, z = x * x + y * y;
    for (int32_t i = 0; i < 3; ++i) {
      for (int32_t j = 0; j < 3; ++j) m[size_t(i * 3 + j)] += row[i] * row[j];
      rhs[size_t(i)] += row[i] * z;
    }
  }
  double s[3];
  if (!Solve(m, rhs, 3, s)) return false;
  *cx = s[0];
  *cy = s[1];
  const double rr = s[2] + s[0] * s[0] + s[1] * s[1];
  if (!(rr > 0.0)) return false;
  *r = std::sqrt(rr);
  return true;
}

// Axis frame: unit a and two unit perpendiculars.
void Perpendiculars(const P3& a, P3* x, P3* y) {
  const P3 helper = std::fabs(a.x) < 0.6 ? P3{1, 0, 0} : P3{0, 1, 0};
  *x = Cross(a, helper);
  *x = Mul(*x, 1.0 / Norm(*x));
  *y = Cross(a, *x);
}

// The largest distance of the samples from the profile fitted about the
// axis through c along unit a: kind 0 a constant radius (cylinder), 1 a line
// (cone), 2 a circle (torus); infinity when the fit fails.
double ProfileDeviation(const SurfaceSamples& s, const P3& c, const P3& a, int32_t kind, double tol) {
  std::vector<std::pair<double, double>> hr;
  for (const P3& p : s.points) {
    const P3 d = Sub(p, c);
    const double h = Dot(d, a);
    hr.push_back({h, Norm(Sub(d, Mul(a, h)))});
  }
  double worst = 0.0;
  // A cone or torus must reach along its axis over more than a few
  // tolerances: a shallow bump on a plane fits a flat cone or a huge torus
  // about as well as the plane it nearly is.
  if (kind != 0) {
    double hlo = INFINITY, hhi = -INFINITY;
    for (const auto& q : hr) {
      hlo = std::min(hlo, q.first);
      hhi = std::max(hhi, q.first);
    }
    if (!(hhi - hlo > kConeMinExtent * tol)) return INFINITY;
  }
  if (kind == 0) {
    double mean = 0.0;
    for (const auto& q : hr) mean += q.second;
    mean /= double(hr.size());
    for (const auto& q : hr) worst = std::max(worst, std::fabs(q.second - mean));
    return worst;
  }
  if (kind == 1) {
    // Total least squares line through the profile points.
    double mh = 0, mr = 0;
    for (const auto& q : hr) {
      mh += q.first;
      mr += q.second;
    }
    mh /= double(hr.size());
    mr /= double(hr.size());
    std::vector<double> cov(4, 0.0);
    for (const auto& q : hr) {
      const double dh = q.first - mh, dr = q.second - mr;
      cov[0] += dh * dh;
      cov[1] += dh * dr;
      cov[3] += dr * dr;
    }
    cov[2] = cov[1];
    double nrm[2];
    SmallestEigenvector(cov, 2, nrm);
    // A line along the axis is a cylinder, one across it a plane: neither is
    // a cone.
    if (std::fabs(nrm[0]) < kFitVanish || std::fabs(nrm[1]) < kFitVanish) return INFINITY;

    for (const auto& q : hr) worst = std::max(worst, std::fabs((q.first - mh) * nrm[0] + (q.second - mr) * nrm[1]));
    return worst;
  }
  double ch = 0, cr = 0, r = 0;
  if (!FitCircle2(hr, &ch, &cr, &r)) return INFINITY;
  for (const auto& q : hr) worst = std::max(worst, std::fabs(std::hypot(q.first - ch, q.second - cr) - r));
  return worst;
}

double PlaneDeviation(const SurfaceSamples& s) {
  P3 m{0, 0, 0};
  for (const P3& p : s.points) m = Add(m, p);
  m = Mul(m, 1.0 / double(s.points.size()));
  std::vector<double> cov(9, 0.0);
  for (const P3& p : s.points) {
    const P3 d = Sub(p, m);
    const double v[3] = {d.x, d.y, d.z};
    for (int32_t i = 0; i < 3; ++i) {
      for (int32_t j = 0; j < 3; ++j) cov[size_t(i * 3 + j)] += v[i] * v[j];
    }
  }
  double n[3];
  SmallestEigenvector(cov, 3, n);
  const P3 normal{n[0], n[1], n[2]};
  double worst = 0.0;
  for (const P3& p : s.points) worst = std::max(worst, std::fabs(Dot(Sub(p, m), normal)));
  return worst;
}

double SphereDeviation(const SurfaceSamples& s) {
  std::vector<double> m(16, 0.0), rhs(4, 0.0);
  for (const P3& p : s.points) {
    const double row[4] = {2 * p.x, 2 * p.y, 2 * p.z, 1.0}, z = Dot(p, p);
    for (int32_t i = 0; i < 4; ++i) {
      for (int32_t j = 0; j < 4; ++j) m[size_t(i * 4 + j)] += row[i] * row[j];
      rhs[size_t(i)] += row[i] * z;
    }
  }
  double x[4];
  if (!Solve(m, rhs, 4, x)) return INFINITY;
  const P3 c{x[0], x[1], x[2]};
  const double rr = x[3] + Dot(c, c);
  if (!(rr > 0.0)) return INFINITY;
  const double r = std::sqrt(rr);
  double worst = 0.0;
  for (const P3& p : s.points) worst = std::max(worst, std::fabs(Norm(Sub(p, c)) - r));
  return worst;
}

double CylinderDeviation(const SurfaceSamples& s, double tol) {
  if (s.normals.size() < 3) return INFINITY;
  std::vector<double> nn(9, 0.0);
  for (const P3& n : s.normals) {
    const double v[3] = {n.x, n.y, n.z};
    for (int32_t i = 0; i < 3; ++i) {
      for (int32_t j = 0; j < 3; ++j) nn[size_t(i * 3 + j)] += v[i] * v[j];
    }
  }
  double av[3];
  SmallestEigenvector(nn, 3, av);
  const P3 a{av[0], av[1], av[2]};
  P3 x, y;
  Perpendiculars(a, &x, &y);
  std::vector<std::pair<double, double>> q;
  for (const P3& p : s.points) q.push_back({Dot(p, x), Dot(p, y)});
  double cx = 0, cy = 0, r = 0;
  if (!FitCircle2(q, &cx, &cy, &r)) return INFINITY;
  return ProfileDeviation(s, Add(Mul(x, cx), Mul(y, cy)), a, 0, tol);
}

// The axis every normal line meets: the line (a, m) with a . m_i + n_i . m
// = 0 for each normal line (n_i, m_i = p_i x n_i), by least squares; false
// when none is found.
bool RevolutionAxis(const SurfaceSamples& s, P3* c, P3* a) {
  if (s.normals.size() < 6) return false;
  std::vector<double> m(36, 0.0);
  for (size_t i = 0; i < s.normals.size(); ++i) {
    const P3 mi = Cross(s.footed[i], s.normals[i]);
    const double row[6] = {mi.x, mi.y, mi.z, s.normals[i].x, s.normals[i].y, s.normals[i].z};
    for (int32_t r = 0; r < 6; ++r) {
      for (int32_t k = 0; k < 6; ++k) m[size_t(r * 6 + k)] += row[r] * row[k];
    }
  }
  double x[6];
  SmallestEigenvector(m, 6, x);
  const P3 dir{x[0], x[1], x[2]}, mom{x[3], x[4], x[5]};
  const double len = Norm(dir);
  if (!(len > kFitVanish)) return false;
  *a = Mul(dir, 1.0 / len);
  *c = Mul(Cross(dir, mom), 1.0 / (len * len));
  return true;
}

}  // namespace

NlibStatus N_surtyp(const NlibSurface_t* surface, double tolerance, int16_t* type, int16_t* flag,
                    NlibContext* /*context*/) {
  if (type == nullptr || flag == nullptr || !std::isfinite(tolerance) || tolerance < 0.0 ||
      !NlibSurfaceValid(surface)) {
    return NLIB_INVALID;
  }
  const std::vector<double> us =
      SampleParams(surface->knotsU->values, surface->net->lastU, surface->degreeU);
  const std::vector<double> vs =
      SampleParams(surface->knotsV->values, surface->net->lastV, surface->degreeV);
  SurfaceSamples s;
  std::vector<P3> raw, rawNormals;
  std::vector<bool> hasNormal;
  for (size_t i = 0; i < us.size(); ++i) {
    for (size_t j = 0; j < vs.size(); ++j) {
      double point[3], normal[3];
      const NlibStatus st = N_surnor(surface, us[i], vs[j], i + 1 == us.size() ? 2 : 1, j + 1 == vs.size() ? 2 : 1,
                                     point, normal);
      if (st != NLIB_OK && st != NLIB_DEGENERATE) return NLIB_INVALID;
      raw.push_back({point[0], point[1], point[2]});
      const double len = std::hypot(normal[0], normal[1], normal[2]);
      hasNormal.push_back(st == NLIB_OK && len > 0.0);
      rawNormals.push_back(len > 0.0 ? P3{normal[0] / len, normal[1] / len, normal[2] / len} : P3{0, 0, 0});
    }
  }
  for (const P3& p : raw) s.centre = Add(s.centre, p);
  s.centre = Mul(s.centre, 1.0 / double(raw.size()));
  s.size = 0.0;
  for (const P3& p : raw) s.size = std::max(s.size, Norm(Sub(p, s.centre)));
  *flag = 0;
  *type = NLIB_SURFACE_FREE;
  // The tolerance in the scaled coordinates, with the rounding allowance.
  const double tol = s.size > 0.0 ? tolerance / s.size + kRoundingRel * (1.0 + Norm(s.centre) / s.size) : 0.0;
  if (!(s.size > 0.0)) {
    *flag = 1;  // a surface collapsed to one point lies in every plane
    return NLIB_OK;
  }
  for (size_t k = 0; k < raw.size(); ++k) {
    s.points.push_back(Mul(Sub(raw[k], s.centre), 1.0 / s.size));
    if (hasNormal[k]) {
      s.normals.push_back(rawNormals[k]);
      s.footed.push_back(s.points.back());
    }
  }
  if (PlaneDeviation(s) <= tol) {
    *flag = 1;
    *type = NLIB_SURFACE_PLANE;
    return NLIB_OK;
  }
  if (SphereDeviation(s) <= tol) {
    *type = NLIB_SURFACE_SPHERE;
  } else if (CylinderDeviation(s, tol) <= tol) {
    *type = NLIB_SURFACE_CYLINDER;
  } else {
    P3 c, a;
    if (RevolutionAxis(s, &c, &a)) {
      if (ProfileDeviation(s, c, a, 1, tol) <= tol) {
        *type = NLIB_SURFACE_CONE;
      } else if (ProfileDeviation(s, c, a, 2, tol) <= tol) {
        *type = NLIB_SURFACE_TORUS;
      }
    }
  }
  return NLIB_OK;
}
