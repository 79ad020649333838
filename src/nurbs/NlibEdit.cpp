#include "nurbs/NlibEdit.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMeasure.h"
#include "nurbs/NlibRecord.h"
#include "nurbs/internal/NlibBlock.h"
#include "nurbs/internal/NlibBasis.h"
#include "nurbs/internal/NlibCheck.h"

NlibStatus N_toocsp(const NlibCurve_t* curve, double t, NlibCurve_t* first, NlibCurve_t* second,
                    NlibContext* context) {
  if (first == nullptr || second == nullptr || context == nullptr || !std::isfinite(t) || !NlibCurveValid(curve)) {
    return NLIB_INVALID;
  }
  const int32_t n = curve->polygon->last, p = curve->degree;
  const double* u = curve->knots->values;
  if (!(t > u[p] && t < u[n + 1])) return NLIB_OUTSIDE;
  // Span k with u[k] <= t < u[k + 1] and the multiplicity s of t.
  int32_t k = p;
  while (k < n && u[k + 1] <= t) ++k;
  int32_t s = 0;
  for (int32_t i = 0; i <= n + p + 1; ++i) s += u[i] == t ? 1 : 0;
  const int32_t r = s >= p ? 0 : p - s;
  const NlibPoint_t* pw = curve->polygon->poles;
  // Knot insertion r times (A5.1), in homogeneous coordinates.
  const int32_t nq = n + r;
  std::vector<double> uq(size_t(nq) + p + 2);
  std::vector<NlibPoint_t> qw(size_t(nq) + 1);
  for (int32_t i = 0; i <= k; ++i) uq[i] = u[i];
  for (int32_t i = 1; i <= r; ++i) uq[k + i] = t;
  for (int32_t i = k + 1; i <= n + p + 1; ++i) uq[i + r] = u[i];
  if (r == 0) {
    for (int32_t i = 0; i <= n; ++i) qw[i] = pw[i];
  } else {
    for (int32_t i = 0; i <= k - p; ++i) qw[i] = pw[i];
    for (int32_t i = k - s; i <= n; ++i) qw[i + r] = pw[i];
    std::vector<NlibPoint_t> rw(size_t(p - s) + 1);
    for (int32_t i = 0; i <= p - s; ++i) rw[i] = pw[k - p + i];
    int32_t l = 0;
    for (int32_t j = 1; j <= r; ++j) {
      l = k - p + j;
      for (int32_t i = 0; i <= p - j - s; ++i) {
        double alpha = (t - u[l + i]) / (u[i + k + 1] - u[l + i]);
        rw[i] = {alpha * rw[i + 1].x + (1 - alpha) * rw[i].x, alpha * rw[i + 1].y + (1 - alpha) * rw[i].y,
                 alpha * rw[i + 1].z + (1 - alpha) * rw[i].z, alpha * rw[i + 1].w + (1 - alpha) * rw[i].w};
      }
      qw[l] = rw[0];
      qw[k + r - j - s] = rw[p - j - s];
    }
    for (int32_t i = l + 1; i < k - s; ++i) qw[i] = rw[i - l];
  }
  // t now occurs p times from index a: the first curve keeps poles 0 .. a - 1,
  // the second a - 1 .. nq, each clamped at t.
  // A knot already there degree + 1 times (a break in the curve) starts the
  // second curve one pole later, at the limit from above.
  const int32_t m = s > p ? s : p;
  int32_t a = 0;
  while (uq[a] != t) ++a;
  std::vector<double> k1(uq.begin(), uq.begin() + a);
  k1.insert(k1.end(), size_t(p) + 1, t);
  std::vector<double> k2(size_t(p) + 1, t);
  k2.insert(k2.end(), uq.begin() + a + m, uq.end());
  const int32_t start = a - 1 + (m - p);
  NlibStatus st = U_makcu2(first, qw.data(), a - 1, int16_t(p), k1.data(), int32_t(k1.size()) - 1, context);
  if (st != NLIB_OK) return st;
  st = U_makcu2(second, qw.data() + start, nq - start, int16_t(p), k2.data(), int32_t(k2.size()) - 1, context);
  if (st != NLIB_OK) {
    U_kilcur(first, context);
    return st;
  }
  first->dimension = second->dimension = curve->dimension;
  return NLIB_OK;
}

namespace {

// Ternary search steps refining the largest deviation inside a span.
constexpr int32_t kRefineSteps = 40;

// A curve being edited: degree, knots and homogeneous poles in vectors.
struct Spline {
  int32_t p = 1;
  std::vector<double> u;
  std::vector<NlibPoint_t> pw;
  int32_t n() const { return int32_t(pw.size()) - 1; }
};

NlibPoint_t Combine(double a, const NlibPoint_t& x, double b, const NlibPoint_t& y) {
  return {a * x.x + b * y.x, a * x.y + b * y.y, a * x.z + b * y.z, a * x.w + b * y.w};
}

double Dist4(const NlibPoint_t& a, const NlibPoint_t& b) {
  const double d[4] = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
}

Spline FromCurve(const NlibCurve_t* c) {
  Spline s;
  s.p = c->degree;
  s.u.assign(c->knots->values, c->knots->values + c->knots->last + 1);
  s.pw.assign(c->polygon->poles, c->polygon->poles + c->polygon->last + 1);
  if (c->dimension == 2) {
    for (NlibPoint_t& q : s.pw) q.z = 0.0;
  }
  return s;
}

// Inserts t once (Boehm; The NURBS Book, A5.1 with r = 1), t on the domain.
void InsertKnot(Spline& s, double t) {
  const int32_t n = s.n(), p = s.p;
  const std::vector<double>& u = s.u;
  int32_t k;
  if (t >= u[n + 1]) {
    k = n;
    while (k > p && !(u[k] < t)) --k;
  } else {
    k = int32_t(std::upper_bound(u.begin() + p, u.begin() + n + 1, t) - u.begin()) - 1;
    k = std::clamp(k, p, n);
  }
  std::vector<NlibPoint_t> q(size_t(n) + 2);
  for (int32_t i = 0; i <= k - p; ++i) q[i] = s.pw[i];
  for (int32_t i = k - p + 1; i <= k; ++i) {
    const double alpha = (t - u[i]) / (u[i + p] - u[i]);
    q[i] = Combine(alpha, s.pw[i], 1.0 - alpha, s.pw[i - 1]);
  }
  for (int32_t i = k + 1; i <= n + 1; ++i) q[i] = s.pw[i - 1];
  s.pw.swap(q);
  s.u.insert(s.u.begin() + k + 1, t);
}

int32_t Multiplicity(const Spline& s, double t) { return int32_t(std::count(s.u.begin(), s.u.end(), t)); }

// The same curve with p + 1 knots at each end of its domain.
void Clamp(Spline& s) {
  const double a = s.u[s.p], b = s.u[s.n() + 1];
  while (Multiplicity(s, a) < s.p) InsertKnot(s, a);
  while (Multiplicity(s, b) < s.p) InsertKnot(s, b);
  const int32_t p = s.p;
  // Left: the last a at index L; pole L - p is the point at a.
  int32_t last = p;
  while (s.u[last + 1] == a) ++last;
  s.u.erase(s.u.begin(), s.u.begin() + (last - p));
  s.pw.erase(s.pw.begin(), s.pw.begin() + (last - p));
  std::fill(s.u.begin(), s.u.begin() + p + 1, a);  // the knots before a do not reach the domain
  // Right: the first b at index F; pole F - 1 is the point at b.
  int32_t firstB = s.n() + 1;
  while (s.u[firstB - 1] == b) --firstB;
  s.u.resize(size_t(firstB) + p + 1, b);
  std::fill(s.u.begin() + firstB, s.u.end(), b);
  s.pw.resize(size_t(firstB));
}

// The distinct knots of a clamped spline's domain and the multiplicity of
// each interior one (the ends count p + 1).
void Breaks(const Spline& s, std::vector<double>* values, std::vector<int32_t>* mults) {
  for (int32_t i = s.p; i <= s.n() + 1; ++i) {
    if (!values->empty() && s.u[i] == values->back()) continue;
    values->push_back(s.u[i]);
    mults->push_back(Multiplicity(s, s.u[i]));
  }
  mults->front() = mults->back() = s.p + 1;
}

// The Bezier segments of a clamped spline, one per non-empty span.
std::vector<std::vector<NlibPoint_t>> BezierSegments(Spline s) {
  std::vector<double> values;
  std::vector<int32_t> mults;
  Breaks(s, &values, &mults);
  for (size_t i = 1; i + 1 < values.size(); ++i) {
    for (int32_t m = mults[i]; m < s.p; ++m) InsertKnot(s, values[i]);
  }
  std::vector<std::vector<NlibPoint_t>> out;
  for (int32_t k = s.p; k <= s.n(); ++k) {
    if (s.u[k] < s.u[k + 1]) out.emplace_back(s.pw.begin() + (k - s.p), s.pw.begin() + k + 1);
  }
  return out;
}

// Removes the knot u[r] (its last occurrence, multiplicity `mult`) up to
// `count` times while each removal keeps the poles within `tol` (The NURBS
// Book, A5.8); returns how often it was removed. A negative tol removes
// without the test (for knots known to be removable). The knot must be
// interior to a clamped spline.
int32_t RemoveKnot(Spline& s, int32_t r, int32_t mult, int32_t count, double tol) {
  const int32_t n = s.n(), p = s.p, m = n + p + 1, ord = p + 1;
  std::vector<double>& u = s.u;
  std::vector<NlibPoint_t>& pw = s.pw;
  const double knot = u[r];
  const int32_t fout = (2 * r - mult - p) / 2;
  int32_t last = r - mult, first = r - p;
  std::vector<NlibPoint_t> temp(size_t(2 * p) + 4);
  int32_t t = 0;
  for (; t < count; ++t) {
    const int32_t off = first - 1;
    temp[0] = pw[off];
    temp[last + 1 - off] = pw[last + 1];
    int32_t i = first, j = last, ii = 1, jj = last - off;
    while (j - i > t) {
      const double alfi = (knot - u[i]) / (u[i + ord + t] - u[i]);
      const double alfj = (knot - u[j - t]) / (u[j + ord] - u[j - t]);
      temp[ii] = Combine(1.0 / alfi, pw[i], -(1.0 - alfi) / alfi, temp[ii - 1]);
      temp[jj] = Combine(1.0 / (1.0 - alfj), pw[j], -alfj / (1.0 - alfj), temp[jj + 1]);
      ++i;
      ++ii;
      --j;
      --jj;
    }
    bool removable;
    if (j - i < t) {
      removable = tol < 0.0 || Dist4(temp[ii - 1], temp[jj + 1]) <= tol;
    } else {
      const double alfi = (knot - u[i]) / (u[i + ord + t] - u[i]);
      removable = tol < 0.0 || Dist4(pw[i], Combine(alfi, temp[ii + t + 1], 1.0 - alfi, temp[ii - 1])) <= tol;
    }
    if (!removable) break;
    i = first;
    j = last;
    while (j - i > t) {
      pw[i] = temp[i - off];
      pw[j] = temp[j - off];
      ++i;
      --j;
    }
    --first;
    ++last;
  }
  if (t == 0) return 0;
  for (int32_t k = r + 1; k <= m; ++k) u[k - t] = u[k];
  int32_t j = fout, i = fout;
  for (int32_t k = 1; k < t; ++k) {
    if (k % 2 == 1) {
      ++i;
    } else {
      --j;
    }
  }
  for (int32_t k = i + 1; k <= n; ++k) pw[j++] = pw[k];
  u.resize(size_t(m) + 1 - t);
  pw.resize(size_t(n) + 1 - t);
  return t;
}

// Joins Bezier segments of degree q over the break values into a clamped
// spline: segments meeting with multiplicity q share their end pole, breaks
// (isBreak) keep both and take q + 1 knots.
Spline JoinSegments(int32_t q, const std::vector<std::vector<NlibPoint_t>>& segments,
                    const std::vector<double>& values, const std::vector<bool>& isBreak) {
  Spline s;
  s.p = q;
  s.u.assign(size_t(q) + 1, values.front());
  s.pw = segments.front();
  for (size_t k = 1; k < segments.size(); ++k) {
    const bool brk = isBreak[k];
    s.u.insert(s.u.end(), size_t(brk ? q + 1 : q), values[k]);
    s.pw.insert(s.pw.end(), segments[k].begin() + (brk ? 0 : 1), segments[k].end());
  }
  s.u.insert(s.u.end(), size_t(q) + 1, values.back());
  return s;
}

// Takes every interior knot of the spline down to its wanted multiplicity
// (wanted[i] for values[i]) where the removal keeps the poles within tol (a
// negative tol: unconditionally).
void ReduceMultiplicities(Spline& s, const std::vector<double>& values, const std::vector<int32_t>& wanted,
                          double tol) {
  for (size_t i = 1; i + 1 < values.size(); ++i) {
    const int32_t have = Multiplicity(s, values[i]);
    if (have <= wanted[i]) continue;
    int32_t r = 0;
    while (!(s.u[r] == values[i] && s.u[r + 1] != values[i])) ++r;
    RemoveKnot(s, r, have, have - wanted[i], tol);
  }
}

// The Euclidean point of the spline at t (side as the library's codes).
bool PointAt(const Spline& s, double t, int32_t side, double* out) {
  const int32_t k = NlibFindSpan(s.u.data(), s.n(), s.p, t, side);
  double basis[kNlibBasisSize];
  if (k < 0 || !NlibBasisFuns(k, t, s.p, s.u.data(), basis)) return false;
  NlibPoint_t sum{0.0, 0.0, 0.0, 0.0};
  for (int32_t j = 0; j <= s.p; ++j) sum = Combine(1.0, sum, basis[j], s.pw[k - s.p + j]);
  if (!(sum.w != 0.0)) return false;
  out[0] = sum.x / sum.w;
  out[1] = sum.y / sum.w;
  out[2] = sum.z / sum.w;
  return true;
}

// The largest distance between two splines at equal parameters over the
// spans of `a` that meet [lo, hi]: 4 p + 8 samples per span, the largest of
// each span then refined by a ternary search between its neighbours (the
// distance is smooth inside a span); infinity when one does not evaluate.
double Deviation(const Spline& a, const Spline& b, double lo, double hi) {
  bool failed = false;
  auto gap = [&](double t, int32_t side) {
    double x[3], y[3];
    if (!PointAt(a, t, side, x) || !PointAt(b, t, side, y)) {
      failed = true;
      return 0.0;
    }
    return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
  };
  double worst = 0.0;
  const int32_t samples = 4 * a.p + 8;
  for (int32_t k = a.p; k <= a.n(); ++k) {
    const double t0 = a.u[k], t1 = a.u[k + 1];
    if (!(t0 < t1) || t1 < lo || t0 > hi) continue;
    int32_t best = 0;
    double bestGap = -1.0;
    for (int32_t i = 0; i <= samples; ++i) {
      const double d = gap(i == samples ? t1 : t0 + (t1 - t0) * i / samples, i == samples ? 2 : 1);
      if (d > bestGap) {
        bestGap = d;
        best = i;
      }
    }
    double left = t0 + (t1 - t0) * std::max(0, best - 1) / samples;
    double right = t0 + (t1 - t0) * std::min(samples, best + 1) / samples;
    for (int32_t it = 0; it < kRefineSteps; ++it) {
      const double m1 = left + (right - left) / 3.0, m2 = right - (right - left) / 3.0;
      if (gap(m1, 1) < gap(m2, 2)) {
        left = m1;
      } else {
        right = m2;
      }
    }
    worst = std::max({worst, bestGap, gap((left + right) / 2.0, 1)});
  }
  return failed ? INFINITY : worst;
}

// A tolerance on Euclidean points as one on homogeneous poles (The NURBS
// Book, eq. 5.30): tol w_min / (1 + |P|_max) for a rational curve; the
// tolerance itself when every weight is 1 (the poles are the points).
double HomogeneousTolerance(const Spline& s, double tol) {
  bool rational = false;
  for (const NlibPoint_t& q : s.pw) rational = rational || std::fabs(q.w - 1.0) > kNlibWeightTol;
  if (!rational) return tol;
  double wmin = INFINITY, pmax = 0.0;
  for (const NlibPoint_t& q : s.pw) {
    wmin = std::min(wmin, q.w);
    pmax = std::max(pmax, std::hypot(q.x / q.w, q.y / q.w, q.z / q.w));
  }
  return tol * wmin / (1.0 + pmax);
}

NlibStatus Store(const Spline& s, int16_t dimension, NlibCurve_t* result, NlibContext* context) {
  const NlibStatus st = U_makcu2(result, s.pw.data(), s.n(), int16_t(s.p), s.u.data(), int32_t(s.u.size()) - 1,
                                 context);
  if (st != NLIB_OK) return st;
  if (dimension == 3) result->dimension = 3;
  return NLIB_OK;
}

double Binomial(int32_t n, int32_t k) {
  double b = 1.0;
  for (int32_t i = 1; i <= k; ++i) b = b * (n - k + i) / i;
  return b;
}

// The clamped spline at degree p + raise (Bezier segments elevated, the
// surplus knots removed exactly).
Spline Elevate(const Spline& s, int32_t raise) {
  if (raise == 0) return s;
  const int32_t p = s.p, ph = p + raise;
  std::vector<double> values;
  std::vector<int32_t> mults;
  Breaks(s, &values, &mults);
  std::vector<std::vector<NlibPoint_t>> segments = BezierSegments(s);
  // Bezier elevation: Q_i = sum_j C(p, j) C(raise, i - j) / C(ph, i) P_j.
  for (std::vector<NlibPoint_t>& seg : segments) {
    std::vector<NlibPoint_t> up(size_t(ph) + 1, NlibPoint_t{0.0, 0.0, 0.0, 0.0});
    for (int32_t i = 0; i <= ph; ++i) {
      for (int32_t j = std::max(0, i - raise); j <= std::min(p, i); ++j) {
        const double c = Binomial(p, j) * Binomial(raise, i - j) / Binomial(ph, i);
        up[i] = Combine(1.0, up[i], c, seg[j]);
      }
    }
    up.front() = seg.front();
    up.back() = seg.back();
    seg.swap(up);
  }
  std::vector<bool> isBreak(values.size(), false);
  std::vector<int32_t> wanted(values.size(), ph + 1);
  for (size_t i = 1; i + 1 < values.size(); ++i) {
    isBreak[i] = mults[i] > p;
    wanted[i] = isBreak[i] ? ph + 1 : mults[i] + raise;
  }
  Spline e = JoinSegments(ph, segments, values, isBreak);
  ReduceMultiplicities(e, values, wanted, -1.0);
  return e;
}

// Knots closer than this on the normalised domain [0, 1] are one knot when
// two curves are made compatible.
constexpr double kCompatKnotGap = 1e-12;
// The corners of a boundary patch meet within this.
constexpr double kPatchCornerTol = 1e-6;

// Both curves clamped on [0, 1], at the higher of their degrees, on one knot
// vector (each knot as often as the curve that has it most often).
void MakeCompatible(Spline& a, Spline& b) {
  for (Spline* s : {&a, &b}) {
    Clamp(*s);
    const double t0 = s->u[s->p], t1 = s->u[s->n() + 1];
    for (double& k : s->u) k = std::clamp((k - t0) / (t1 - t0), 0.0, 1.0);
  }
  const int32_t q = std::max(a.p, b.p);
  a = Elevate(a, q - a.p);
  b = Elevate(b, q - b.p);
  // Snap b's knots onto a's where they differ by rounding only.
  for (double& k : b.u) {
    for (double ka : a.u) {
      if (std::fabs(k - ka) <= kCompatKnotGap) k = ka;
    }
  }
  std::vector<double> va, vb;
  std::vector<int32_t> ma, mb;
  Breaks(a, &va, &ma);
  Breaks(b, &vb, &mb);
  for (size_t i = 1; i + 1 < vb.size(); ++i) {
    for (int32_t m = Multiplicity(a, vb[i]); m < mb[i]; ++m) InsertKnot(a, vb[i]);
  }
  for (size_t i = 1; i + 1 < va.size(); ++i) {
    for (int32_t m = Multiplicity(b, va[i]); m < ma[i]; ++m) InsertKnot(b, va[i]);
  }
}

// The Greville abscissae of a clamped spline: where a linear function has
// its poles.
std::vector<double> Greville(const Spline& s) {
  std::vector<double> g(size_t(s.n()) + 1, 0.0);
  for (int32_t i = 0; i <= s.n(); ++i) {
    for (int32_t k = 1; k <= s.p; ++k) g[i] += s.u[size_t(i + k)];
    g[i] /= s.p;
  }
  return g;
}

NlibStatus StoreSurface(int32_t degreeU, int32_t degreeV, const std::vector<double>& ku, const std::vector<double>& kv,
                        std::vector<std::vector<NlibPoint_t>>& net, NlibSurface_t* surface, NlibContext* context) {
  std::vector<NlibPoint_t*> rows;
  for (std::vector<NlibPoint_t>& row : net) rows.push_back(row.data());
  return U_maksu2(surface, rows.data(), int16_t(degreeU), int16_t(degreeV), int32_t(net.size()) - 1,
                  int32_t(net[0].size()) - 1, ku.data(), kv.data(), int32_t(ku.size()) - 1, int32_t(kv.size()) - 1,
                  context);
}

}  // namespace

NlibStatus N_toocde(const NlibCurve_t* curve, int32_t raise, NlibCurve_t* result, NlibContext* context,
                    NlibContext* /*context2*/) {
  if (result == nullptr || context == nullptr || !NlibCurveValid(curve)) return NLIB_INVALID;
  if (raise < 0 || raise > kNlibMaxDegree - curve->degree) return NLIB_INVALID;
  Spline s = FromCurve(curve);
  Clamp(s);
  return Store(Elevate(s, raise), curve->dimension, result, context);
}

NlibStatus N_toocdr(const NlibCurve_t* curve, double tolerance, int16_t* spans, double* deviation,
                    NlibCurve_t* result, NlibContext* context) {
  if (result == nullptr || context == nullptr || spans == nullptr || deviation == nullptr ||
      !NlibCurveValid(curve) || curve->degree < 2 || !(tolerance >= 0.0) || !std::isfinite(tolerance)) {
    return NLIB_INVALID;
  }
  Spline s = FromCurve(curve);
  Clamp(s);
  const int32_t p = s.p, q = p - 1;
  std::vector<double> values;
  std::vector<int32_t> mults;
  Breaks(s, &values, &mults);
  std::vector<std::vector<NlibPoint_t>> segments = BezierSegments(s);
  // Bezier reduction with the end poles kept: P_i = a_i Q_{i-1} + (1 - a_i) Q_i
  // with a_i = i / p, solved from the left for the first half and from the
  // right for the second, the middle averaged for odd p (The NURBS Book,
  // eq. 5.41 and 5.42).
  const int32_t half = (p - 1) / 2;
  for (std::vector<NlibPoint_t>& seg : segments) {
    std::vector<NlibPoint_t> down(size_t(q) + 1);
    down[0] = seg[0];
    for (int32_t i = 1; i <= half; ++i) {
      const double a = double(i) / p;
      down[i] = Combine(1.0 / (1.0 - a), seg[i], -a / (1.0 - a), down[i - 1]);
    }
    down[q] = seg[p];
    for (int32_t i = q - 1; i > half; --i) {
      const double a = double(i + 1) / p;
      down[i] = Combine(1.0 / a, seg[i + 1], -(1.0 - a) / a, down[i + 1]);
    }
    if (p % 2 == 1 && half > 0 && half < q) {
      const double a = double(half + 1) / p;
      const NlibPoint_t right = Combine(1.0 / a, seg[half + 1], -(1.0 - a) / a, down[half + 1]);
      down[half] = Combine(0.5, down[half], 0.5, right);
    }
    seg.swap(down);
  }
  std::vector<bool> isBreak(values.size(), false);
  std::vector<int32_t> wanted(values.size(), q + 1);
  for (size_t i = 1; i + 1 < values.size(); ++i) {
    isBreak[i] = mults[i] > p;
    // One less than before keeps the continuity at the lower degree; where
    // the poles do not allow it within the tolerance the knot stays higher.
    wanted[i] = isBreak[i] ? q + 1 : std::min(mults[i], q + 1) - 1;
  }
  Spline r = JoinSegments(q, segments, values, isBreak);
  ReduceMultiplicities(r, values, wanted, HomogeneousTolerance(r, tolerance));
  const double worst = Deviation(s, r, -INFINITY, INFINITY);
  const NlibStatus st = Store(r, curve->dimension, result, context);
  if (st != NLIB_OK) return st;
  *spans = int16_t(std::min<size_t>(segments.size(), INT16_MAX));
  *deviation = worst;
  return worst > tolerance ? NLIB_OUTSIDE : NLIB_OK;
}

NlibStatus N_toocra(const NlibCurve_t* curve, double tolerance, NlibCurve_t* result, NlibContext* context) {
  if (result == nullptr || context == nullptr || !NlibCurveValid(curve) || !(tolerance >= 0.0) ||
      !std::isfinite(tolerance)) {
    return NLIB_INVALID;
  }
  Spline given = FromCurve(curve);
  Clamp(given);
  Spline s = given;
  const double tolH = HomogeneousTolerance(given, tolerance);
  const int32_t p = s.p;
  // The distinct interior knots, in order; each is removed as often as the
  // curve allows, one removal at a time.
  std::vector<double> values;
  std::vector<int32_t> mults;
  Breaks(given, &values, &mults);
  for (size_t v = 1; v + 1 < values.size(); ++v) {
    for (;;) {
      const int32_t have = Multiplicity(s, values[v]);
      if (have == 0) break;
      int32_t r = 0;
      while (!(s.u[r] == values[v] && s.u[r + 1] != values[v])) ++r;
      Spline trial = s;
      if (RemoveKnot(trial, r, have, 1, tolH) == 0) break;
      // The removal changes the curve only on spans near the knot.
      const double lo = s.u[size_t(std::max(0, r - 2 * p - 2))];
      const double hi = s.u[size_t(std::min<int32_t>(int32_t(s.u.size()) - 1, r + 2 * p + 2))];
      if (Deviation(given, trial, lo, hi) > tolerance) break;
      s.u.swap(trial.u);
      s.pw.swap(trial.pw);
    }
  }
  return Store(s, curve->dimension, result, context);
}

NlibStatus N_igs118(const NlibCurve_t* curve1, const NlibCurve_t* curve2, NlibSurface_t* surface,
                    NlibContext* context, NlibContext* /*context2*/) {
  if (surface == nullptr || context == nullptr || !NlibCurveValid(curve1) || !NlibCurveValid(curve2)) {
    return NLIB_INVALID;
  }
  Spline a = FromCurve(curve1), c = FromCurve(curve2);
  MakeCompatible(a, c);
  std::vector<std::vector<NlibPoint_t>> net;
  for (int32_t i = 0; i <= a.n(); ++i) net.push_back({a.pw[i], c.pw[i]});
  const std::vector<double> kv = {0.0, 0.0, 1.0, 1.0};
  return StoreSurface(a.p, 1, a.u, kv, net, surface, context);
}

NlibStatus N_ascblc(const NlibCurve_t* a, const NlibCurve_t* c, const NlibCurve_t* d, const NlibCurve_t* b,
                    NlibSurface_t* surface, NlibContext* context, NlibContext* /*context2*/) {
  if (surface == nullptr || context == nullptr) return NLIB_INVALID;
  for (const NlibCurve_t* k : {a, c, d, b}) {
    if (!NlibCurveValid(k)) return NLIB_INVALID;
  }
  Spline sa = FromCurve(a), sc = FromCurve(c), sd = FromCurve(d), sb = FromCurve(b);
  // Corners: A(0) = D(0), A(1) = B(0), C(0) = D(1), C(1) = B(1).
  auto at = [](const Spline& s, bool end, double* out) {
    return PointAt(s, end ? s.u[s.n() + 1] : s.u[s.p], end ? 2 : 1, out);
  };
  const std::pair<std::pair<const Spline*, bool>, std::pair<const Spline*, bool>> corners[4] = {
      {{&sa, false}, {&sd, false}}, {{&sa, true}, {&sb, false}}, {{&sc, false}, {&sd, true}}, {{&sc, true}, {&sb, true}}};
  for (const auto& corner : corners) {
    double x[3], y[3];
    if (!at(*corner.first.first, corner.first.second, x) || !at(*corner.second.first, corner.second.second, y)) {
      return NLIB_INVALID;
    }
    if (!(std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]) <= kPatchCornerTol)) return NLIB_INVALID;
  }
  MakeCompatible(sa, sc);
  MakeCompatible(sd, sb);
  if (sa.p + sd.p > 2 * kNlibMaxDegree) return NLIB_INVALID;
  // Coons: the ruled surface between A and C plus the one between D and B
  // minus the bilinear surface of the corners, all on the degrees and knots
  // of the pairs (a linear function has its poles at the Greville abscissae).
  const std::vector<double> gu = Greville(sa), gv = Greville(sd);
  const NlibPoint_t p00 = sa.pw.front(), p10 = sa.pw.back(), p01 = sc.pw.front(), p11 = sc.pw.back();
  std::vector<std::vector<NlibPoint_t>> net(size_t(sa.n()) + 1, std::vector<NlibPoint_t>(size_t(sd.n()) + 1));
  for (int32_t i = 0; i <= sa.n(); ++i) {
    for (int32_t j = 0; j <= sd.n(); ++j) {
      const double u = gu[i], v = gv[j];
      const NlibPoint_t ruledAC = Combine(1.0 - v, sa.pw[i], v, sc.pw[i]);
      const NlibPoint_t ruledDB = Combine(1.0 - u, sd.pw[j], u, sb.pw[j]);
      const NlibPoint_t bilinear =
          Combine(1.0 - v, Combine(1.0 - u, p00, u, p10), v, Combine(1.0 - u, p01, u, p11));
      net[i][j] = Combine(1.0, Combine(1.0, ruledAC, 1.0, ruledDB), -1.0, bilinear);
      if (!(net[i][j].w > 0.0)) return NLIB_INVALID;
    }
  }
  return StoreSurface(sa.p, sd.p, sa.u, sd.u, net, surface, context);
}

namespace {

// Continued polynomials are grown at most this many times over while the
// length they must reach is bracketed.
constexpr int32_t kExtendGrowSteps = 60;
// Newton and halving steps that meet the length of a continued polynomial.
constexpr int32_t kExtendSolveSteps = 200;
// The relative tolerance of the lengths of continued polynomials (well
// inside kNlibExtendLengthTol for pieces of any usual length).
constexpr double kContinuedLengthTol = 1e-13;

// A library curve reading the spline's arrays (valid while the spline lives).
struct SplineView {
  NlibPolygon_t polygon;
  NlibKnots_t knots;
  NlibCurve_t curve;
  explicit SplineView(Spline& s) {
    polygon = {s.n(), s.pw.data()};
    knots = {int32_t(s.u.size()) - 1, s.u.data()};
    curve = {&polygon, int16_t(s.p), 3, 0, &knots};
  }
};

bool PolesOk(const Spline& s) {
  for (const NlibPoint_t& q : s.pw) {
    if (!NlibPoleOk(q)) return false;
  }
  return true;
}

// The Euclidean point of a pole (weight positive).
void Euclid(const NlibPoint_t& q, double* out) {
  out[0] = q.x / q.w;
  out[1] = q.y / q.w;
  out[2] = q.z / q.w;
}

// A straight piece of degree p added at one end of a clamped spline, from
// the end point to `to`, over a parameter length delta > 0: p poles evenly
// spaced on the segment, with the end pole's weight so that the piece runs
// at constant speed; the end knot keeps multiplicity p (a joint without
// corner only when `to` lies on the end tangent at that speed).
void AddLine(Spline& s, bool atEnd, const double* to, double delta) {
  const int32_t p = s.p;
  const NlibPoint_t endPole = atEnd ? s.pw.back() : s.pw.front();
  const double w = endPole.w;
  double e[3];
  Euclid(endPole, e);
  std::vector<NlibPoint_t> line;
  for (int32_t i = 1; i <= p; ++i) {
    const double f = double(i) / p;
    double x[3];
    for (int32_t c = 0; c < 3; ++c) x[c] = atEnd ? e[c] + f * (to[c] - e[c]) : to[c] + (1.0 - f) * (e[c] - to[c]);
    line.push_back({w * x[0], w * x[1], w * x[2], w});
  }
  if (atEnd) {
    const double t1 = s.u.back();
    s.u.pop_back();
    s.u.insert(s.u.end(), size_t(p) + 1, t1 + delta);
    s.pw.insert(s.pw.end(), line.begin(), line.end());
  } else {
    // The prepended poles run from `to` up to the pole before the start.
    std::vector<NlibPoint_t> front;
    for (int32_t i = 0; i < p; ++i) {
      const double f = double(i) / p;
      double x[3];
      for (int32_t c = 0; c < 3; ++c) x[c] = to[c] + f * (e[c] - to[c]);
      front.push_back({w * x[0], w * x[1], w * x[2], w});
    }
    const double t0 = s.u.front();
    s.u.erase(s.u.begin());
    s.u.insert(s.u.begin(), size_t(p) + 1, t0 - delta);
    s.pw.insert(s.pw.begin(), front.begin(), front.end());
  }
}

// The point and first derivative of a spline at one end of its domain.
NlibStatus EndDerivative(Spline& s, bool atEnd, double* d) {
  SplineView view(s);
  const double t = atEnd ? s.u[size_t(s.n()) + 1] : s.u[size_t(s.p)];
  return N_curder(&view.curve, t, atEnd ? 2 : 1, 1, d);
}

NlibStatus ExtendTangent(Spline& s, bool atEnd, double length) {
  double d[6];
  if (EndDerivative(s, atEnd, d) != NLIB_OK) return NLIB_INVALID;
  const double speed = std::hypot(d[3], d[4], d[5]);
  if (!(speed > kNlibVanish * std::max(1.0, std::hypot(d[0], d[1], d[2])))) return NLIB_DEGENERATE;
  const double sign = atEnd ? 1.0 : -1.0;
  const double to[3] = {d[0] + sign * length * d[3] / speed, d[1] + sign * length * d[4] / speed,
                        d[2] + sign * length * d[5] / speed};
  AddLine(s, atEnd, to, length / speed);
  return NLIB_OK;
}

// The poles of a Bezier segment's polynomial on the local parameter range
// [0, lambda] (lambda > 1, atEnd) or [lambda, 1] (lambda < 0), by de
// Casteljau's algorithm run outside [0, 1].
std::vector<NlibPoint_t> Continue(const std::vector<NlibPoint_t>& seg, bool atEnd, double lambda) {
  std::vector<NlibPoint_t> work = seg, out(seg.size());
  const size_t p = seg.size() - 1;
  if (atEnd) out[0] = work[0];
  else out[p] = work[p];
  for (size_t r = 1; r <= p; ++r) {
    for (size_t i = 0; i + r <= p; ++i) work[i] = Combine(1.0 - lambda, work[i], lambda, work[i + 1]);
    if (atEnd) out[r] = work[0];
    else out[p - r] = work[p - r];
  }
  return out;
}

// The arc length of the continued segment from the old end (local 1 or 0)
// to lambda; the speed there into *speed (per unit of lambda).
NlibStatus ContinuedLength(const std::vector<NlibPoint_t>& seg, bool atEnd, double lambda, double* length,
                           double* speed) {
  Spline piece;
  piece.p = int32_t(seg.size()) - 1;
  piece.pw = Continue(seg, atEnd, lambda);
  piece.u.assign(size_t(piece.p) + 1, atEnd ? 0.0 : lambda);
  piece.u.insert(piece.u.end(), size_t(piece.p) + 1, atEnd ? lambda : 1.0);
  if (!PolesOk(piece)) return NLIB_DEGENERATE;
  SplineView view(piece);
  double l = 0.0;
  NlibStatus st =
      N_gprcle(&view.curve, kContinuedLengthTol, atEnd ? 1.0 : lambda, atEnd ? lambda : 0.0, kNlibLengthGauss, &l);
  if (st != NLIB_OK) return st;
  double d[6];
  st = N_curder(&view.curve, lambda, atEnd ? 2 : 1, 1, d);
  if (st != NLIB_OK) return st;
  *length = l;
  *speed = std::hypot(d[3], d[4], d[5]);
  return NLIB_OK;
}

NlibStatus ExtendNatural(Spline& s, bool atEnd, double length) {
  std::vector<double> values;
  std::vector<int32_t> mults;
  Breaks(s, &values, &mults);
  std::vector<std::vector<NlibPoint_t>> segments = BezierSegments(s);
  std::vector<NlibPoint_t>& seg = atEnd ? segments.back() : segments.front();
  const double a = atEnd ? values[values.size() - 2] : values[0];
  const double b = atEnd ? values.back() : values[1];
  // Local parameter x on the end segment: t = a + x (b - a); the continued
  // piece runs from x = 1 (end) or 0 (start) over a distance g = |x - end|.
  auto lengthAt = [&](double g, double* l, double* v) {
    return ContinuedLength(seg, atEnd, atEnd ? 1.0 + g : -g, l, v);
  };
  double l = 0.0, v = 0.0;
  NlibStatus st = lengthAt(0.0, &l, &v);
  if (st != NLIB_OK) return st;
  if (!(v > kNlibVanish)) return NLIB_DEGENERATE;
  double lo = 0.0, hi = length / v;
  for (int32_t i = 0;; ++i) {
    st = lengthAt(hi, &l, &v);
    if (st != NLIB_OK) return st;
    if (l >= length) break;
    if (i == kExtendGrowSteps) return NLIB_DEGENERATE;
    lo = hi;
    hi *= 2.0;
  }
  double g = hi;
  for (int32_t i = 0; i < kExtendSolveSteps; ++i) {
    st = lengthAt(g, &l, &v);
    if (st != NLIB_OK) return st;
    const double f = l - length;
    if (std::fabs(f) <= kNlibExtendLengthTol) break;
    if (f < 0.0) lo = g;
    else hi = g;
    double next = v > 0.0 ? g - f / v : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (next == g) break;
    g = next;
  }
  seg = Continue(seg, atEnd, atEnd ? 1.0 + g : -g);
  if (atEnd) {
    values.back() = a + (1.0 + g) * (b - a);
  } else {
    values.front() = a - g * (b - a);
  }
  std::vector<bool> isBreak(values.size(), false);
  for (size_t i = 1; i + 1 < values.size(); ++i) isBreak[i] = mults[i] > s.p;
  Spline e = JoinSegments(s.p, segments, values, isBreak);
  ReduceMultiplicities(e, values, mults, -1.0);
  if (!PolesOk(e)) return NLIB_DEGENERATE;
  s = e;
  return NLIB_OK;
}

NlibStatus Extend(Spline& s, bool atEnd, double length, int16_t kind) {
  if (length == 0.0) return NLIB_OK;
  return kind == NLIB_EXTEND_TANGENT ? ExtendTangent(s, atEnd, length) : ExtendNatural(s, atEnd, length);
}

bool LengthOk(double length) { return std::isfinite(length) && length >= 0.0; }

// Installs the spline's arrays into `curve` from blocks linked beside
// `neighbour` (a live block of the context the arrays belong to), releasing
// the arrays the curve held; the curve is unchanged when memory runs out.
NlibStatus StoreBeside(const Spline& s, int16_t dimension, const void* neighbour, NlibCurve_t* curve) {
  auto* polygon = static_cast<NlibPolygon_t*>(NlibBlockAllocBeside(neighbour, NLIB_LIST_POLYGON, 1, sizeof(NlibPolygon_t)));
  auto* poles = static_cast<NlibPoint_t*>(NlibBlockAllocBeside(neighbour, NLIB_LIST_POLES, s.pw.size(), sizeof(NlibPoint_t)));
  auto* knots = static_cast<NlibKnots_t*>(NlibBlockAllocBeside(neighbour, NLIB_LIST_KNOTS, 1, sizeof(NlibKnots_t)));
  auto* values = static_cast<double*>(NlibBlockAllocBeside(neighbour, NLIB_LIST_REALS, s.u.size(), sizeof(double)));
  if (polygon == nullptr || poles == nullptr || knots == nullptr || values == nullptr) {
    for (void* block : {static_cast<void*>(polygon), static_cast<void*>(poles), static_cast<void*>(knots),
                        static_cast<void*>(values)}) {
      NlibBlockRelease(block);
    }
    return NLIB_NO_MEMORY;
  }
  std::copy(s.pw.begin(), s.pw.end(), poles);
  std::copy(s.u.begin(), s.u.end(), values);
  *polygon = {s.n(), poles};
  *knots = {int32_t(s.u.size()) - 1, values};
  if (curve->polygon != nullptr) {
    NlibBlockRelease(curve->polygon->poles);
    NlibBlockRelease(curve->polygon);
  }
  if (curve->knots != nullptr) {
    NlibBlockRelease(curve->knots->values);
    NlibBlockRelease(curve->knots);
  }
  curve->polygon = polygon;
  curve->knots = knots;
  curve->degree = int16_t(s.p);
  curve->dimension = 2;
  for (const NlibPoint_t& q : s.pw) {
    if (q.z != 0.0) curve->dimension = 3;
  }
  if (dimension == 3) curve->dimension = 3;
  return NLIB_OK;
}

}  // namespace

NlibStatus N_curext(NlibCurve_t* curve, double startLength, double endLength, int16_t kind) {
  if (!NlibCurveValid(curve) || !LengthOk(startLength) || !LengthOk(endLength) ||
      (kind != NLIB_EXTEND_TANGENT && kind != NLIB_EXTEND_NATURAL) || U_iscurc(curve) == 1) {
    return NLIB_INVALID;
  }
  if (startLength == 0.0 && endLength == 0.0) return NLIB_OK;
  Spline s = FromCurve(curve);
  Clamp(s);
  NlibStatus st = Extend(s, false, startLength, kind);
  if (st == NLIB_OK) st = Extend(s, true, endLength, kind);
  if (st != NLIB_OK) return st;
  return StoreBeside(s, curve->dimension, curve->polygon, curve);
}

NlibStatus N_curxcd(const NlibCurve_t* curve, double length, int16_t kind, int16_t end, int16_t /*unused*/,
                    NlibCurve_t* result, NlibContext* context, NlibContext* /*context2*/) {
  if (result == nullptr || context == nullptr || !NlibCurveValid(curve) || !LengthOk(length) ||
      (kind != NLIB_EXTEND_TANGENT && kind != NLIB_EXTEND_NATURAL) || (end != NLIB_END_START && end != NLIB_END_END)) {
    return NLIB_INVALID;
  }
  Spline s = FromCurve(curve);
  Clamp(s);
  const NlibStatus st = Extend(s, end == NLIB_END_END, length, kind);
  if (st != NLIB_OK) return st;
  return Store(s, curve->dimension, result, context);
}

NlibStatus N_curxcp(const NlibCurve_t* curve, const double* point, int16_t end, int16_t /*unused*/,
                    NlibCurve_t* result, NlibContext* context, NlibContext* /*context2*/) {
  if (result == nullptr || context == nullptr || point == nullptr || !NlibCurveValid(curve) ||
      (end != NLIB_END_START && end != NLIB_END_END) || !std::isfinite(point[0]) || !std::isfinite(point[1]) ||
      !std::isfinite(point[2])) {
    return NLIB_INVALID;
  }
  Spline s = FromCurve(curve);
  Clamp(s);
  const bool atEnd = end == NLIB_END_END;
  double d[6];
  if (EndDerivative(s, atEnd, d) != NLIB_OK) return NLIB_INVALID;
  const double gap = std::hypot(point[0] - d[0], point[1] - d[1], point[2] - d[2]);
  if (gap > kNlibExtendPointTol) {
    // The piece runs at the end tangent's speed; where that vanishes, at the
    // curve's mean speed over its domain.
    double speed = std::hypot(d[3], d[4], d[5]);
    if (!(speed > kNlibVanish)) {
      SplineView view(s);
      double length = 0.0;
      const double t0 = s.u[size_t(s.p)], t1 = s.u[size_t(s.n()) + 1];
      if (N_gprcle(&view.curve, 0.0, t0, t1, kNlibLengthGauss, &length) != NLIB_OK) return NLIB_INVALID;
      speed = length > 0.0 ? length / (t1 - t0) : 1.0;
    }
    AddLine(s, atEnd, point, gap / speed);
  }
  return Store(s, curve->dimension, result, context);
}

NlibStatus N_symcmc(double a, double b, const NlibCurve_t* curveA, const NlibCurve_t* curveB, int16_t option,
                    NlibCurve_t* result, NlibContext* context) {
  if (result == nullptr || context == nullptr || option != 1 || !std::isfinite(a) || !std::isfinite(b) ||
      !NlibCurveValid(curveA) || !NlibCurveValid(curveB) || U_iscurr(curveA) == 1 || U_iscurr(curveB) == 1) {
    return NLIB_INVALID;
  }
  Spline sa = FromCurve(curveA), sb = FromCurve(curveB);
  MakeCompatible(sa, sb);
  if (sa.pw.size() != sb.pw.size() || sa.u != sb.u) return NLIB_INVALID;
  Spline c = sa;
  for (size_t i = 0; i < c.pw.size(); ++i) {
    // Weights of 1 (non-rational curves) stay 1.
    c.pw[i] = {a * sa.pw[i].x + b * sb.pw[i].x, a * sa.pw[i].y + b * sb.pw[i].y, a * sa.pw[i].z + b * sb.pw[i].z,
               1.0};
  }
  const int16_t dimension = curveA->dimension == 3 || curveB->dimension == 3 ? 3 : 2;
  return Store(c, dimension, result, context);
}

NlibStatus N_gprcrr(const NlibCurve_t* curve, double t0, double t1, double tolerance, int16_t option,
                    NlibCurve_t* result) {
  if (result == nullptr || !NlibCurveValid(curve) || !std::isfinite(t0) || !std::isfinite(t1) ||
      !std::isfinite(tolerance) || tolerance < 0.0 || (option != 0 && option != 1)) {
    return NLIB_INVALID;
  }
  Spline s = FromCurve(curve);
  Clamp(s);
  const int32_t p = s.p;
  const double d0 = s.u[size_t(p)], d1 = s.u[size_t(s.n()) + 1];
  if (t0 < d0 - tolerance || t1 > d1 + tolerance) return NLIB_INVALID;
  // Snap each bound onto the nearest knot within the tolerance.
  for (double* t : {&t0, &t1}) {
    double best = tolerance;
    double snapped = std::clamp(*t, d0, d1);
    for (double k : s.u) {
      if (std::fabs(k - *t) <= best) {
        best = std::fabs(k - *t);
        snapped = k;
      }
    }
    *t = snapped;
  }
  if (!(t0 < t1)) return NLIB_INVALID;
  for (double t : {t0, t1}) {
    if (t > d0 && t < d1) {
      while (Multiplicity(s, t) < p) InsertKnot(s, t);
    }
  }
  // Pole L - p is the point at t0 (L the last index of t0), pole F - 1 the
  // point at t1 (F the first index of t1).
  int32_t last = 0;
  while (!(s.u[size_t(last)] == t0 && s.u[size_t(last) + 1] > t0)) ++last;
  int32_t first = int32_t(s.u.size()) - 1;
  while (!(s.u[size_t(first)] == t1 && s.u[size_t(first) - 1] < t1)) --first;
  Spline piece;
  piece.p = p;
  piece.pw.assign(s.pw.begin() + (last - p), s.pw.begin() + first);
  piece.u.assign(size_t(p) + 1, t0);
  piece.u.insert(piece.u.end(), s.u.begin() + last + 1, s.u.begin() + first);
  piece.u.insert(piece.u.end(), size_t(p) + 1, t1);
  if (option == 1) {
    for (double& k : piece.u) k = std::clamp((k - t0) / (t1 - t0), 0.0, 1.0);
  }
  // The arrays go with the result record when it is a context block, else
  // with the curve's.
  const void* neighbour = result->block != 0 ? static_cast<const void*>(result) : curve->polygon;
  return StoreBeside(piece, curve->dimension, neighbour, result);
}
