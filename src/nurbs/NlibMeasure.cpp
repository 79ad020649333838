#include "nurbs/NlibMeasure.h"

#include <algorithm>
#include <cmath>

#include "nurbs/NlibEval.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

// Nodes and weights of the 8-point Gauss-Legendre rule on [-1, 1] (the
// positive half; the rule is symmetric).
constexpr double kNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
constexpr double kWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
// The relative tolerance never asked below this (rounding of the sums: a
// tighter one would halve every interval down to the depth limit).
constexpr double kLengthTolFloor = 1e-14;
// Newton steps of N_gprpal before it settles for the bracket's halving.
constexpr int32_t kArcSteps = 200;

// The most speed evaluations one length takes: where rounding noise keeps
// the rules from agreeing (a curve with huge poles), the halving stops here
// instead of running down to the depth limit everywhere.
constexpr int64_t kLengthBudget = 400000;

struct Speed {
  const NlibCurve_t* curve;
  bool failed = false;
  int64_t count = 0;
  double operator()(double t) {
    ++count;
    double d[6];
    if (N_curder(curve, t, 1, 1, d) != NLIB_OK) {
      failed = true;
      return 0.0;
    }
    return std::sqrt(d[3] * d[3] + d[4] * d[4] + d[5] * d[5]);
  }
};

double Gauss8(Speed& speed, double a, double b) {
  const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
  double sum = 0.0;
  for (int32_t i = 0; i < 4; ++i) sum += kWeights[i] * (speed(mid - half * kNodes[i]) + speed(mid + half * kNodes[i]));
  return sum * half;
}

// `allowed` is the error allowed on [a, b] in model units: the relative
// tolerance times the span's length, shared out as the intervals halve.
double Adaptive(Speed& speed, double a, double b, double whole, double allowed, int32_t depth) {
  const double m = 0.5 * (a + b);
  const double left = Gauss8(speed, a, m), right = Gauss8(speed, m, b);
  const double both = left + right;
  if (depth >= kNlibLengthDepth || std::fabs(both - whole) <= allowed || !(m > a && m < b) ||
      speed.count > kLengthBudget) {
    return both;
  }
  return Adaptive(speed, a, m, left, 0.5 * allowed, depth + 1) + Adaptive(speed, m, b, right, 0.5 * allowed, depth + 1);
}

// The length from a to b, a <= b, both on the domain.
NlibStatus Length(const NlibCurve_t* curve, double tol, double a, double b, double* out) {
  const double* u = curve->knots->values;
  const int32_t n = curve->polygon->last, p = curve->degree;
  Speed speed{curve};
  double sum = 0.0;
  for (int32_t k = p; k <= n; ++k) {
    const double lo = std::max(a, u[k]), hi = std::min(b, u[k + 1]);
    if (!(lo < hi)) continue;
    const double whole = Gauss8(speed, lo, hi);
    sum += Adaptive(speed, lo, hi, whole, std::max(tol, kLengthTolFloor) * std::fabs(whole), 0);
  }
  if (speed.failed || !std::isfinite(sum)) return NLIB_INVALID;
  *out = sum;
  return NLIB_OK;
}

// t on the domain within kNlibParamTol, moved onto it.
bool OnDomain(const NlibCurve_t* curve, double* t) {
  double t0 = 0.0, t1 = 0.0;
  U_curpar(curve, &t0, &t1);
  if (!(*t >= t0 - kNlibParamTol && *t <= t1 + kNlibParamTol)) return false;
  *t = std::clamp(*t, t0, t1);
  return true;
}

}  // namespace

NlibStatus N_gprcle(const NlibCurve_t* curve, double tolerance, double t0, double t1, int16_t method,
                    double* length) {
  if (length == nullptr || method != kNlibLengthGauss || !std::isfinite(tolerance) || tolerance < 0.0 ||
      !std::isfinite(t0) || !std::isfinite(t1) || !NlibCurveValid(curve)) {
    return NLIB_INVALID;
  }
  if (!OnDomain(curve, &t0) || !OnDomain(curve, &t1)) return NLIB_OUTSIDE;
  double l = 0.0;
  const NlibStatus st = Length(curve, tolerance, std::min(t0, t1), std::max(t0, t1), &l);
  if (st != NLIB_OK) return st;
  *length = t1 < t0 ? -l : l;
  return NLIB_OK;
}

NlibStatus N_gprpal(const NlibCurve_t* curve, double t0, double length, double check, int16_t method, double* t,
                    double tolerance, double* point) {
  if (t == nullptr || point == nullptr || method != kNlibLengthGauss || !std::isfinite(t0) ||
      !std::isfinite(length) || !(check == length) || !std::isfinite(tolerance) || tolerance < 0.0 ||
      !NlibCurveValid(curve)) {
    return NLIB_INVALID;
  }
  if (!OnDomain(curve, &t0)) return NLIB_OUTSIDE;
  double d0 = 0.0, d1 = 0.0;
  U_curpar(curve, &d0, &d1);
  const bool forward = length >= 0.0;
  const double end = forward ? d1 : d0;
  const double want = std::fabs(length);
  // The integration is held well inside the asked tolerance.
  double total = 0.0;
  NlibStatus st = Length(curve, 0.0, std::min(t0, end), std::max(t0, end), &total);
  if (st != NLIB_OK) return st;
  if (want > total + tolerance) {
    *t = end;
    return N_curevn(curve, end, forward ? 2 : 1, point) == NLIB_OK ? NLIB_OUTSIDE : NLIB_INVALID;
  }
  // Bracket [lo, hi] in the direction of travel: s(lo) <= want <= s(hi).
  double lo = t0, hi = end;
  double x = *t;
  if (!std::isfinite(x) || !(x >= d0 && x <= d1)) x = end;
  if (forward ? (x < t0) : (x > t0)) x = t0;
  Speed speed{curve};
  double found = end;
  bool done = false;
  for (int32_t step = 0; step < kArcSteps && !done; ++step) {
    double s = 0.0;
    st = Length(curve, 0.0, std::min(t0, x), std::max(t0, x), &s);
    if (st != NLIB_OK) return st;
    const double f = s - want;
    if (std::fabs(f) <= tolerance) {
      found = x;
      done = true;
      break;
    }
    if (f < 0.0) {
      lo = x;
    } else {
      hi = x;
    }
    const double v = speed(x);
    if (speed.failed) return NLIB_INVALID;
    double next = v > 0.0 ? x - (forward ? f : -f) / v : 0.5 * (lo + hi);
    const bool inside = forward ? (next > lo && next < hi) : (next < lo && next > hi);
    if (!inside) next = 0.5 * (lo + hi);
    if (next == x || lo == hi || std::nextafter(lo, hi) == hi) {
      // The bracket is down to rounding: the nearer end is the answer.
      found = x;
      done = true;
      break;
    }
    x = next;
  }
  if (!done) found = 0.5 * (lo + hi);
  *t = found;
  return N_curevn(curve, found, forward ? 2 : 1, point) == NLIB_OK ? NLIB_OK : NLIB_INVALID;
}
