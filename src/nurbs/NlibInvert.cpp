#include "nurbs/NlibInvert.h"

#include <algorithm>
#include <cmath>

#include "nurbs/NlibEval.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

// Newton steps that polish a converged foot.
constexpr int32_t kPolishSteps = 3;

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Iterate {
  double t;
  double d[9];  // C, C', C''
  double r[3];  // C - P
};

bool EvaluateAt(const NlibCurve_t* curve, const double* point, double t, Iterate* it) {
  it->t = t;
  if (N_curder(curve, t, 1, 2, it->d) != NLIB_OK) return false;
  for (int32_t k = 0; k < 3; ++k) it->r[k] = it->d[k] - point[k];
  return true;
}

// The next parameter from `it`, clamped to [t0, t1]; false when C' vanishes.
bool NewtonStep(const Iterate& it, double t0, double t1, double* next) {
  const double* c1 = it.d + 3;
  const double* c2 = it.d + 6;
  double f = Dot3(it.r, c1);
  double g = Dot3(c1, c1);
  if (!(g > 0.0)) return false;
  double fp = g + Dot3(it.r, c2);
  double step = fp > 0.0 ? f / fp : f / g;
  double t = it.t - step;
  if (!std::isfinite(t)) return false;
  *next = std::clamp(t, t0, t1);
  return true;
}

double Dist(const double* a) { return std::sqrt(Dot3(a, a)); }

// The component of C - P along the tangent: zero at a foot, and first order
// in the foot's error (the distance itself is only second order).
double Tangential(const Iterate& it) {
  double speed = Dist(it.d + 3);
  return speed > 0.0 ? std::fabs(Dot3(it.r, it.d + 3)) / speed : Dist(it.r);
}

}  // namespace

NlibStatus N_gprpin(const NlibCurve_t* curve, const double* point, double start, double tolerance1,
                    double tolerance2, double* parameter, double* foot) {
  if (point == nullptr || parameter == nullptr || foot == nullptr || !NlibCurveValid(curve)) return NLIB_INVALID;
  if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]) || !std::isfinite(start) ||
      !(tolerance1 >= 0.0) || !(tolerance2 >= 0.0)) {
    return NLIB_INVALID;
  }
  double t0, t1;
  U_curpar(curve, &t0, &t1);
  Iterate it;
  if (!EvaluateAt(curve, point, std::clamp(start, t0, t1), &it)) return NLIB_INVALID;
  auto hand = [&](const Iterate& x) {
    *parameter = x.t;
    for (int32_t k = 0; k < 3; ++k) foot[k] = x.d[k];
  };
  bool moved = false;  // C' did not vanish at some iterate
  for (int32_t step = 0; step < kNlibInvertSteps; ++step) {
    double dist = Dist(it.r);
    bool done = dist < tolerance1;
    if (!done) {
      double speed = Dist(it.d + 3);
      if (speed > 0.0) {
        double cosine = std::fabs(Dot3(it.r, it.d + 3)) / (dist * speed);
        done = cosine < tolerance2;
      }
    }
    double next;
    if (!NewtonStep(it, t0, t1, &next)) {
      if (!moved && !done) {
        hand(it);
        return NLIB_DEGENERATE;
      }
      hand(it);
      return NLIB_OK;
    }
    moved = true;
    Iterate nx;
    if (!EvaluateAt(curve, point, next, &nx)) return NLIB_INVALID;
    double footMove = std::sqrt((nx.d[0] - it.d[0]) * (nx.d[0] - it.d[0]) + (nx.d[1] - it.d[1]) * (nx.d[1] - it.d[1]) +
                                (nx.d[2] - it.d[2]) * (nx.d[2] - it.d[2]));
    if (!done && footMove < tolerance1) {
      // The step converged: keep the nearer of the two feet.
      if (Tangential(nx) <= Tangential(it)) it = nx;
      done = true;
    } else if (!done) {
      it = nx;
      continue;
    }
    // Polish: Newton steps kept while they bring the foot nearer to the
    // true foot (a smaller tangential component).
    for (int32_t k = 0; k < kPolishSteps; ++k) {
      double t;
      if (!NewtonStep(it, t0, t1, &t) || t == it.t) break;
      Iterate px;
      if (!EvaluateAt(curve, point, t, &px) || !(Tangential(px) < Tangential(it))) break;
      it = px;
    }
    hand(it);
    return NLIB_OK;
  }
  hand(it);
  return NLIB_OUTSIDE;
}
