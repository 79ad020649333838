// Independent judges and generated inputs for the NURBS library's tests: a
// brute-force Cox-de Boor basis sum (the recursive definition, with the
// half-open span convention chosen by the side code), random curves and
// surfaces of the kinds imported parts bring (degrees 1 to 5, rational or not,
// clamped or unclamped, interior knots of every multiplicity), and the
// conversion into library records.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nurbs/Nlib.h"

namespace nurbs_judge {

struct Curve {
  int32_t p = 1;
  int32_t dim = 3;
  std::vector<double> knots;
  std::vector<NlibPoint_t> poles;  // weighted
  int32_t n() const { return int32_t(poles.size()) - 1; }
  double t0() const { return knots[p]; }
  double t1() const { return knots[n() + 1]; }
};

struct Surface {
  int32_t p = 1, q = 1;
  std::vector<double> ku, kv;
  std::vector<std::vector<NlibPoint_t>> net;  // net[i][j], i along u
  int32_t nu() const { return int32_t(net.size()) - 1; }
  int32_t nv() const { return int32_t(net[0].size()) - 1; }
};

// N_{i,p}(t) by the recursion. Side 1: degree-0 functions on [u_i, u_i+1),
// side 2 on (u_i, u_i+1]; at the domain's ends the side that keeps t inside.
inline double Basis(const std::vector<double>& u, int32_t i, int32_t p, double t, int32_t side) {
  if (p == 0) {
    if (!(u[i] < u[i + 1])) return 0.0;
    return side == 1 ? (u[i] <= t && t < u[i + 1] ? 1.0 : 0.0) : (u[i] < t && t <= u[i + 1] ? 1.0 : 0.0);
  }
  double a = 0.0, b = 0.0;
  if (u[i + p] > u[i]) a = (t - u[i]) / (u[i + p] - u[i]) * Basis(u, i, p - 1, t, side);
  if (u[i + p + 1] > u[i + 1]) b = (u[i + p + 1] - t) / (u[i + p + 1] - u[i + 1]) * Basis(u, i + 1, p - 1, t, side);
  return a + b;
}

// dN_{i,p}/dt by the derivative recursion.
inline double BasisDer(const std::vector<double>& u, int32_t i, int32_t p, double t, int32_t side) {
  double a = 0.0, b = 0.0;
  if (u[i + p] > u[i]) a = p / (u[i + p] - u[i]) * Basis(u, i, p - 1, t, side);
  if (u[i + p + 1] > u[i + 1]) b = p / (u[i + p + 1] - u[i + 1]) * Basis(u, i + 1, p - 1, t, side);
  return a - b;
}

inline int32_t EffectiveSide(const std::vector<double>& u, int32_t p, int32_t n, double t, int32_t side) {
  if (t >= u[n + 1]) return 2;
  if (t <= u[p]) return 1;
  return side;
}

// Point and first derivative of a curve: out[0..2] C, out[3..5] C'.
inline void CurvePointDer(const Curve& c, double t, int32_t side, double* out) {
  int32_t s = EffectiveSide(c.knots, c.p, c.n(), t, side);
  double a[4] = {0, 0, 0, 0}, d[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i <= c.n(); ++i) {
    double b = Basis(c.knots, i, c.p, t, s);
    double db = BasisDer(c.knots, i, c.p, t, s);
    const NlibPoint_t& pw = c.poles[i];
    double v[4] = {pw.x, pw.y, pw.z, pw.w};
    for (int32_t k = 0; k < 4; ++k) {
      a[k] += b * v[k];
      d[k] += db * v[k];
    }
  }
  for (int32_t k = 0; k < 3; ++k) {
    out[k] = a[k] / a[3];
    out[3 + k] = (d[k] - d[3] * out[k]) / a[3];
  }
  if (c.dim == 2) out[2] = out[5] = 0.0;
}

// Point and first partials of a surface: S, Su, Sv.
inline void SurfacePointDer(const Surface& s, double u, double v, int32_t sideU, int32_t sideV, double* out) {
  int32_t su = EffectiveSide(s.ku, s.p, s.nu(), u, sideU);
  int32_t sv = EffectiveSide(s.kv, s.q, s.nv(), v, sideV);
  double a[4] = {0, 0, 0, 0}, au[4] = {0, 0, 0, 0}, av[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i <= s.nu(); ++i) {
    double bu = Basis(s.ku, i, s.p, u, su), dbu = BasisDer(s.ku, i, s.p, u, su);
    if (bu == 0.0 && dbu == 0.0) continue;
    for (int32_t j = 0; j <= s.nv(); ++j) {
      double bv = Basis(s.kv, j, s.q, v, sv), dbv = BasisDer(s.kv, j, s.q, v, sv);
      const NlibPoint_t& pw = s.net[i][j];
      double w[4] = {pw.x, pw.y, pw.z, pw.w};
      for (int32_t k = 0; k < 4; ++k) {
        a[k] += bu * bv * w[k];
        au[k] += dbu * bv * w[k];
        av[k] += bu * dbv * w[k];
      }
    }
  }
  for (int32_t k = 0; k < 3; ++k) {
    out[k] = a[k] / a[3];
    out[3 + k] = (au[k] - au[3] * out[k]) / a[3];
    out[6 + k] = (av[k] - av[3] * out[k]) / a[3];
  }
}

struct KnotOptions {
  bool clamped = true;
  int32_t maxInteriorMult = -1;  // -1: degree + 1 (discontinuities allowed)
};

// A knot vector of count + p + 1 values for `count` poles.
inline std::vector<double> RandomKnotsOnce(std::mt19937& rng, int32_t p, int32_t count, const KnotOptions& o) {
  int32_t total = count + p + 1;
  int32_t maxMult = o.maxInteriorMult < 0 ? p + 1 : o.maxInteriorMult;
  std::uniform_real_distribution<double> step(0.1, 1.0);
  std::uniform_int_distribution<int32_t> mult(1, std::max(1, maxMult));
  std::vector<double> u;
  double value = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
  if (o.clamped) u.assign(size_t(p) + 1, value);
  while (int32_t(u.size()) < total - (o.clamped ? p + 1 : 0)) {
    value += step(rng);
    int32_t r = std::min(mult(rng), total - (o.clamped ? p + 1 : 0) - int32_t(u.size()));
    // Unclamped vectors keep their first and last p knots simple, so that the
    // ends of the domain are not repeated beyond the degree.
    if (!o.clamped) r = std::min(r, p);
    for (int32_t k = 0; k < r; ++k) u.push_back(value);
  }
  if (o.clamped) {
    value += step(rng);
    for (int32_t k = 0; k <= p; ++k) u.push_back(value);
  }
  return u;
}

// As above, drawn again until the domain [u[p], u[count]] has a length.
inline std::vector<double> RandomKnots(std::mt19937& rng, int32_t p, int32_t count, const KnotOptions& o) {
  for (;;) {
    std::vector<double> u = RandomKnotsOnce(rng, p, count, o);
    if (u[p] < u[count]) return u;
  }
}

inline NlibPoint_t RandomPole(std::mt19937& rng, bool rational, bool flat) {
  std::uniform_real_distribution<double> c(-10.0, 10.0), w(0.3, 3.0);
  double wt = rational ? w(rng) : 1.0;
  double z = flat ? 0.0 : c(rng);
  return {wt * c(rng), wt * c(rng), wt * z, wt};
}

inline Curve RandomCurve(std::mt19937& rng, int32_t p, bool rational, const KnotOptions& o, bool flat = false) {
  Curve c;
  c.p = p;
  c.dim = flat ? 2 : 3;
  int32_t count = std::uniform_int_distribution<int32_t>(p + 1, p + 8)(rng);
  c.knots = RandomKnots(rng, p, count, o);
  for (int32_t i = 0; i < count; ++i) c.poles.push_back(RandomPole(rng, rational, flat));
  return c;
}

inline Surface RandomSurface(std::mt19937& rng, int32_t p, int32_t q, bool rational, const KnotOptions& o) {
  Surface s;
  s.p = p;
  s.q = q;
  int32_t cu = std::uniform_int_distribution<int32_t>(p + 1, p + 4)(rng);
  int32_t cv = std::uniform_int_distribution<int32_t>(q + 1, q + 4)(rng);
  s.ku = RandomKnots(rng, p, cu, o);
  s.kv = RandomKnots(rng, q, cv, o);
  s.net.assign(size_t(cu), std::vector<NlibPoint_t>(size_t(cv)));
  for (auto& row : s.net) {
    for (auto& pole : row) pole = RandomPole(rng, rational, false);
  }
  return s;
}

// Library records of the judge's data, made in the context.
inline NlibCurve_t* MakeCurve(const Curve& c, NlibContext* ctx) {
  NlibCurve_t* curve = S_getcus(ctx);
  if (curve == nullptr) return nullptr;
  if (U_makcu2(curve, c.poles.data(), c.n(), int16_t(c.p), c.knots.data(), int32_t(c.knots.size()) - 1, ctx) != 0) {
    U_kilcur(curve, ctx);
    return nullptr;
  }
  curve->dimension = int16_t(c.dim);
  return curve;
}

inline NlibSurface_t* MakeSurface(const Surface& s, NlibContext* ctx) {
  std::vector<NlibPoint_t*> rows;
  std::vector<std::vector<NlibPoint_t>> copy = s.net;
  for (auto& row : copy) rows.push_back(row.data());
  NlibSurface_t* surface = S_getsus(ctx);
  if (surface == nullptr) return nullptr;
  if (U_maksu2(surface, rows.data(), int16_t(s.p), int16_t(s.q), s.nu(), s.nv(), s.ku.data(), s.kv.data(),
               int32_t(s.ku.size()) - 1, int32_t(s.kv.size()) - 1, ctx) != 0) {
    U_kilsur(surface, ctx);
    return nullptr;
  }
  return surface;
}

// The rational quadratic arc of radius r about centre in the plane of the
// unit axes x and y, from angle a0 to a1 (radians, a1 > a0, at most one
// turn), in spans of at most 90 degrees (The NURBS Book, A7.1).
inline Curve ArcCurve(const double* centre, const double* x, const double* y, double r, double a0, double a1) {
  const double kHalfPi = 1.5707963267948966;
  double sweep = a1 - a0;
  int32_t spans = int32_t(std::ceil(sweep / kHalfPi - 1e-12));
  if (spans < 1) spans = 1;
  double dt = sweep / spans;
  double w1 = std::cos(dt / 2.0);
  auto at = [&](double a, double scale, double* out) {
    for (int32_t k = 0; k < 3; ++k) out[k] = centre[k] + scale * r * (std::cos(a) * x[k] + std::sin(a) * y[k]);
  };
  Curve c;
  c.p = 2;
  double q[3];
  at(a0, 1.0, q);
  c.poles.push_back({q[0], q[1], q[2], 1.0});
  for (int32_t i = 1; i <= spans; ++i) {
    double mid = a0 + (i - 0.5) * dt;
    at(mid, 1.0 / w1, q);
    c.poles.push_back({w1 * q[0], w1 * q[1], w1 * q[2], w1});
    at(i == spans ? a1 : a0 + i * dt, 1.0, q);
    c.poles.push_back({q[0], q[1], q[2], 1.0});
  }
  c.knots = {0.0, 0.0, 0.0};
  for (int32_t i = 1; i < spans; ++i) {
    c.knots.push_back(double(i) / spans);
    c.knots.push_back(double(i) / spans);
  }
  c.knots.insert(c.knots.end(), {1.0, 1.0, 1.0});
  return c;
}

// A random right-handed orthonormal frame x, y, z.
inline void RandomFrame(std::mt19937& rng, double* x, double* y, double* z) {
  std::normal_distribution<double> g(0.0, 1.0);
  double a[3] = {g(rng), g(rng), g(rng)}, b[3] = {g(rng), g(rng), g(rng)};
  double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  for (int32_t k = 0; k < 3; ++k) x[k] = a[k] / la;
  double d = b[0] * x[0] + b[1] * x[1] + b[2] * x[2];
  for (int32_t k = 0; k < 3; ++k) b[k] -= d * x[k];
  double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  for (int32_t k = 0; k < 3; ++k) y[k] = b[k] / lb;
  z[0] = x[1] * y[2] - x[2] * y[1];
  z[1] = x[2] * y[0] - x[0] * y[2];
  z[2] = x[0] * y[1] - x[1] * y[0];
}

// The distinct knot values strictly inside and at the ends of the domain.
inline std::vector<double> DomainKnots(const std::vector<double>& u, int32_t p, int32_t n) {
  std::vector<double> out;
  for (int32_t i = p; i <= n + 1; ++i) {
    if (out.empty() || u[i] != out.back()) out.push_back(u[i]);
  }
  return out;
}

// |a - b| within rel relative to the larger of the two magnitudes and `scale`.
inline bool Near(double a, double b, double rel, double scale) {
  return std::fabs(a - b) <= rel * (std::max(std::fabs(a), std::fabs(b)) + scale);
}

// A context opened for one test and closed at its end.
struct Context {
  NlibContext ctx{};
  Context() { N_inurbs(&ctx); }
  ~Context() { N_enurbs(&ctx); }
  NlibContext* get() { return &ctx; }
};

}  // namespace nurbs_judge
