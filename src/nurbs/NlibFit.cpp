/*
 * Interpolates a row of points with a clamped, non-rational B-spline curve on [0, 1]. Parameters
 * come from the chord lengths, knots from averages of the parameters, and the poles from a banded
 * linear system solved once for x, y and z together. The work stays in local vectors, and the
 * caller's curve is handed on only in the final U_makcu2 call, so earlier failures leave it
 * untouched.
 */
#include "nurbs/NlibFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nurbs/NlibRecord.h"
#include "nurbs/internal/NlibBasis.h"

namespace {

constexpr int16_t kOptionChordLength = 2;

}  // namespace

NlibStatus N_fitgca(const NlibVec_t* points, int32_t lastPoint, int32_t lastPole, int16_t degree, int16_t option,
                    NlibCurve_t* curve, NlibContext* context) {
  if (points == nullptr || curve == nullptr || context == nullptr || option != kOptionChordLength) {
    return NLIB_INVALID;
  }
  // Interpolation needs as many poles as points, and at least degree + 1 of them.
  if (lastPole != lastPoint || degree < 1 || degree > kNlibMaxDegree || lastPoint < degree) return NLIB_INVALID;
  const int32_t n = lastPoint, p = degree;
  // Chord-length parameters; a zero chord makes two parameters equal and the
  // system singular.
  std::vector<double> t(size_t(n) + 1, 0.0);
  double total = 0.0;
  for (int32_t i = 0; i <= n; ++i) {
    const NlibVec_t& a = points[i];
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z)) return NLIB_INVALID;
    if (i > 0) {
      const NlibVec_t& b = points[i - 1];
      double d = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
      // Only neighbouring points are compared, so a closed row whose last point repeats the first
      // is accepted.
      if (!(d > 0.0)) return NLIB_DEGENERATE;
      total += d;
      t[i] = total;
    }
  }
  // Chords of 1 and 3 give the parameters 0, 0.25 and 1; the last is set outright to match the end
  // knot exactly.
  for (int32_t i = 1; i < n; ++i) t[i] /= total;
  t[n] = 1.0;
  // Knots by averaging (The NURBS Book, eq. 9.8).
  std::vector<double> u(size_t(n) + p + 2, 0.0);
  for (int32_t i = 0; i <= p; ++i) u[n + 1 + i] = 1.0;
  // With n = 4 and p = 3 the one interior knot is u[4] = (t1 + t2 + t3) / 3. When n equals p there
  // is none.
  for (int32_t j = 1; j <= n - p; ++j) {
    double s = 0.0;
    for (int32_t i = j; i < j + p; ++i) s += t[i];
    u[j + p] = s / p;
  }
  // Row k of the collocation matrix holds N_{span-p .. span}(t_k): a band of
  // width p + 1 starting at column first[k]. Gaussian elimination without
  // pivoting is stable for this totally positive system (de Boor).
  const int32_t w = 2 * p + 1;
  std::vector<double> band((size_t(n) + 1) * w, 0.0);
  std::vector<double> rhs((size_t(n) + 1) * 3);
  // Each row stores columns row - p to row + p, with the diagonal at offset p.
  auto at = [&](int32_t row, int32_t col) -> double& { return band[size_t(row) * w + (col - row + p)]; };
  double basis[kNlibBasisSize];
  for (int32_t k = 0; k <= n; ++k) {
    int32_t span = NlibFindSpan(u.data(), n, p, t[k], 1);
    if (span < 0 || !NlibBasisFuns(span, t[k], p, u.data(), basis)) return NLIB_DEGENERATE;
    for (int32_t j = 0; j <= p; ++j) {
      int32_t col = span - p + j;
      // A column outside the band would land in another row's storage.
      if (col - k > p || k - col > p) return NLIB_DEGENERATE;
      at(k, col) = basis[j];
    }
    rhs[3 * size_t(k)] = points[k].x;
    rhs[3 * size_t(k) + 1] = points[k].y;
    rhs[3 * size_t(k) + 2] = points[k].z;
  }
  for (int32_t k = 0; k <= n; ++k) {
    double pivot = at(k, k);
    if (!(std::fabs(pivot) > 0.0)) return NLIB_DEGENERATE;
    for (int32_t r = k + 1; r <= std::min(n, k + p); ++r) {
      double f = at(r, k) / pivot;
      if (f == 0.0) continue;
      // Without row exchanges, row k never reaches past column k + p, so the band does not widen.
      for (int32_t c = k; c <= std::min(n, k + p); ++c) at(r, c) -= f * at(k, c);
      for (int32_t d = 0; d < 3; ++d) rhs[3 * size_t(r) + d] -= f * rhs[3 * size_t(k) + d];
    }
  }
  // Back substitution in place: rhs becomes the poles.
  std::vector<NlibPoint_t> poles(size_t(n) + 1);
  // Runs from the last row up, since each row needs the poles after it.
  for (int32_t k = n; k >= 0; --k) {
    double* v = &rhs[3 * size_t(k)];
    for (int32_t c = k + 1; c <= std::min(n, k + p); ++c) {
      for (int32_t d = 0; d < 3; ++d) v[d] -= at(k, c) * rhs[3 * size_t(c) + d];
    }
    double pivot = at(k, k);
    for (int32_t d = 0; d < 3; ++d) {
      v[d] /= pivot;
      if (!std::isfinite(v[d])) return NLIB_DEGENERATE;
    }
    poles[k] = {v[0], v[1], v[2], 1.0};
  }
  return U_makcu2(curve, poles.data(), n, degree, u.data(), n + p + 1, context);
}
