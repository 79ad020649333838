// Knot spans and B-spline basis functions (Piegl and Tiller, The NURBS Book,
// algorithms A2.1 to A2.3), in fixed arrays of kNlibMaxDegree + 1 entries:
// evaluation allocates nothing. The record's counts are checked by the
// caller (NlibCurveShapeOk); these functions read only inside them and
// report a zero denominator (knots out of order) instead of dividing by it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nurbs/NlibTypes.h"

constexpr int32_t kNlibBasisSize = kNlibMaxDegree + 1;

// Times the knot value u[k] occurs in u[0 .. last], counted up to limit.
inline int32_t NlibKnotRun(const double* u, int32_t k, int32_t last, int32_t limit) {
  int32_t run = 1;
  for (int32_t i = k - 1; i >= 0 && run < limit && u[i] == u[k]; --i) ++run;
  for (int32_t i = k + 1; i <= last && run < limit && u[i] == u[k]; ++i) ++run;
  return run;
}

// The knots a span's basis functions read, u[k - p + 1 .. k + p], do not
// decrease, and neither end of the span lies strictly inside the vector more
// than p + 1 times (the full check of E_curinp refuses such a vector; this
// cheap local form keeps an evaluation from answering for a record that was
// never validated). n is the last pole's index.
// The run is only counted for an end strictly inside the vector, the rare
// case: a clamped vector's end spans skip it.
inline bool NlibSpanEndOk(const double* u, int32_t end, int32_t p, int32_t last) {
  if (!(u[0] < u[end] && u[end] < u[last])) return true;
  return NlibKnotRun(u, end, last, p + 2) <= p + 1;
}

inline bool NlibLocalKnotsOk(const double* u, int32_t k, int32_t p, int32_t n) {
  for (int32_t i = k - p + 1; i < k + p; ++i) {
    if (!(u[i] <= u[i + 1])) return false;
  }
  const int32_t last = n + p + 1;
  return NlibSpanEndOk(u, k, p, last) && NlibSpanEndOk(u, k + 1, p, last);
}

// The span k in [p, n] (knots u[k] < u[k + 1]) in which t is evaluated for the
// side code (1 the span starting at t, 2 the span ending at t; at the domain's
// ends the end span either way); -1 when the domain holds no non-empty span.
// t must already lie in the domain.
inline int32_t NlibFindSpan(const double* u, int32_t n, int32_t p, double t, int32_t side) {
  int32_t k;
  if (side == 2) {
    k = int32_t(std::lower_bound(u + p + 1, u + n + 2, t) - u) - 1;
  } else {
    k = int32_t(std::upper_bound(u + p, u + n + 1, t) - u) - 1;
  }
  k = std::clamp(k, p, n);
  if (!NlibLocalKnotsOk(u, k, p, n)) return -1;
  if (u[k] < u[k + 1]) return k;
  // An empty span at an end of the domain: move inwards to the nearest
  // non-empty one.
  int32_t up = k, down = k;
  while (up < n || down > p) {
    if (up < n) {
      ++up;
      if (u[up] < u[up + 1]) return NlibLocalKnotsOk(u, up, p, n) ? up : -1;
    }
    if (down > p) {
      --down;
      if (u[down] < u[down + 1]) return NlibLocalKnotsOk(u, down, p, n) ? down : -1;
    }
  }
  return -1;
}

// The p + 1 non-zero basis functions of span k at t into out[0 .. p] (A2.2);
// false on a zero or negative denominator.
inline bool NlibBasisFuns(int32_t k, double t, int32_t p, const double* u, double* out) {
  double left[kNlibBasisSize], right[kNlibBasisSize];
  out[0] = 1.0;
  for (int32_t j = 1; j <= p; ++j) {
    left[j] = t - u[k + 1 - j];
    right[j] = u[k + j] - t;
    double saved = 0.0;
    for (int32_t r = 0; r < j; ++r) {
      double den = right[r + 1] + left[j - r];
      if (!(den > 0.0)) return false;
      double temp = out[r] / den;
      out[r] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    out[j] = saved;
  }
  return true;
}

// The basis functions of span k and their derivatives up to order nd <= p:
// ders[m][j] is the m-th derivative of function k - p + j (A2.3); false on a
// zero or negative denominator.
inline bool NlibDersBasisFuns(int32_t k, double t, int32_t p, int32_t nd, const double* u,
                              double ders[][kNlibBasisSize]) {
  double ndu[kNlibBasisSize][kNlibBasisSize];
  double a[2][kNlibBasisSize];
  double left[kNlibBasisSize], right[kNlibBasisSize];
  ndu[0][0] = 1.0;
  for (int32_t j = 1; j <= p; ++j) {
    left[j] = t - u[k + 1 - j];
    right[j] = u[k + j] - t;
    double saved = 0.0;
    for (int32_t r = 0; r < j; ++r) {
      ndu[j][r] = right[r + 1] + left[j - r];
      if (!(ndu[j][r] > 0.0)) return false;
      double temp = ndu[r][j - 1] / ndu[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int32_t j = 0; j <= p; ++j) ders[0][j] = ndu[j][p];
  for (int32_t r = 0; r <= p; ++r) {
    int32_t s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int32_t m = 1; m <= nd; ++m) {
      double d = 0.0;
      int32_t rk = r - m, pk = p - m;
      if (r >= m) {
        a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
        d = a[s2][0] * ndu[rk][pk];
      }
      int32_t j1 = rk >= -1 ? 1 : -rk;
      int32_t j2 = (r - 1 <= pk) ? m - 1 : p - r;
      for (int32_t j = j1; j <= j2; ++j) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
        d += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][m] = -a[s1][m - 1] / ndu[pk + 1][r];
        d += a[s2][m] * ndu[r][pk];
      }
      ders[m][r] = d;
      std::swap(s1, s2);
    }
  }
  double factor = p;
  for (int32_t m = 1; m <= nd; ++m) {
    for (int32_t j = 0; j <= p; ++j) ders[m][j] *= factor;
    factor *= (p - m);
  }
  return true;
}

// t within the domain [u[p], u[n + 1]], or within kNlibParamTol of it (then
// moved onto its end); false otherwise, and for a NaN.
inline bool NlibParamInDomain(const double* u, int32_t n, int32_t p, double* t) {
  double lo = u[p], hi = u[n + 1];
  if (!(*t >= lo - kNlibParamTol && *t <= hi + kNlibParamTol)) return false;
  *t = std::clamp(*t, lo, hi);
  return true;
}
