#include "nurbs/NlibEdit.h"

#include <cmath>
#include <vector>

#include "nurbs/NlibRecord.h"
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
