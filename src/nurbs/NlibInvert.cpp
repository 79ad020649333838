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

namespace {

// Halvings of a surface step that lands farther from the point.
constexpr int32_t kSurfaceStepHalvings = 30;

struct SurfaceIterate {
  double u, v;
  double d[9];  // S, Su, Sv
  double r[3];  // S - P
};

bool SurfaceAt(const NlibSurface_t* s, const double* p, double u, double v, SurfaceIterate* it) {
  it->u = u;
  it->v = v;
  if (N_surder(s, u, v, 1, 1, it->d) != NLIB_OK) return false;
  for (int32_t k = 0; k < 3; ++k) it->r[k] = it->d[k] - p[k];
  return true;
}

// The tangential part of S - P: its projections on Su and Sv (unit).
double SurfaceTangential(const SurfaceIterate& it) {
  double a = Dist(it.d + 3), b = Dist(it.d + 6);
  double x = a > 0.0 ? Dot3(it.r, it.d + 3) / a : 0.0;
  double y = b > 0.0 ? Dot3(it.r, it.d + 6) / b : 0.0;
  return std::hypot(x, y);
}

// The Gauss-Newton step, clamped; false for parallel or vanishing partials.
bool SurfaceStep(const SurfaceIterate& it, double u0, double u1, double v0, double v1, double* u, double* v) {
  const double* su = it.d + 3;
  const double* sv = it.d + 6;
  double a = Dot3(su, su), b = Dot3(su, sv), c = Dot3(sv, sv);
  double det = a * c - b * b;
  if (!(det > kNlibVanish * a * c) || !std::isfinite(det)) return false;
  double f = Dot3(it.r, su), g = Dot3(it.r, sv);
  double du = (c * f - b * g) / det, dv = (a * g - b * f) / det;
  double nu = it.u - du, nv = it.v - dv;
  // A step held at a border of the domain moves the other parameter by the
  // Newton step along that border, not by its share of the step that left.
  const bool heldU = nu < u0 || nu > u1, heldV = nv < v0 || nv > v1;
  if (heldV && !heldU) nu = it.u - f / a;
  if (heldU && !heldV) nv = it.v - g / c;
  if (!std::isfinite(nu) || !std::isfinite(nv)) return false;
  *u = std::clamp(nu, u0, u1);
  *v = std::clamp(nv, v0, v1);
  return true;
}

}  // namespace

NlibStatus N_gprsin(const NlibSurface_t* surface, const double* point, double u0, double v0, double tolerance1,
                    double tolerance2, double* u, double* v, double* foot) {
  if (point == nullptr || u == nullptr || v == nullptr || foot == nullptr || !NlibSurfaceValid(surface)) {
    return NLIB_INVALID;
  }
  if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]) || !std::isfinite(u0) ||
      !std::isfinite(v0) || !(tolerance1 >= 0.0) || !(tolerance2 >= 0.0)) {
    return NLIB_INVALID;
  }
  double a0, a1, b0, b1;
  U_surpar(surface, &a0, &a1, &b0, &b1);
  SurfaceIterate it;
  if (!SurfaceAt(surface, point, std::clamp(u0, a0, a1), std::clamp(v0, b0, b1), &it)) return NLIB_INVALID;
  auto hand = [&](const SurfaceIterate& x) {
    *u = x.u;
    *v = x.v;
    for (int32_t k = 0; k < 3; ++k) foot[k] = x.d[k];
  };
  bool moved = false;
  for (int32_t step = 0; step < kNlibInvertSteps; ++step) {
    double dist = Dist(it.r);
    bool done = dist < tolerance1;
    if (!done && dist > 0.0) {
      double a = Dist(it.d + 3), b = Dist(it.d + 6);
      if (a > 0.0 && b > 0.0) {
        done = std::fabs(Dot3(it.r, it.d + 3)) / (dist * a) < tolerance2 &&
               std::fabs(Dot3(it.r, it.d + 6)) / (dist * b) < tolerance2;
      }
    }
    double nu, nv;
    if (!SurfaceStep(it, a0, a1, b0, b1, &nu, &nv)) {
      hand(it);
      return moved || done ? NLIB_OK : NLIB_DEGENERATE;
    }
    moved = true;
    SurfaceIterate nx;
    if (!SurfaceAt(surface, point, nu, nv, &nx)) return NLIB_INVALID;
    // A step that lands farther from P than it started is halved until it
    // lands nearer: the full step overshoots where the parametrisation is
    // uneven (a rational patch's weights) and would wander off to another
    // valley or round the step budget.
    for (int32_t half = 0; !done && half < kSurfaceStepHalvings && Dist(nx.r) > Dist(it.r); ++half) {
      nu = it.u + (nu - it.u) / 2;
      nv = it.v + (nv - it.v) / 2;
      if (!SurfaceAt(surface, point, nu, nv, &nx)) return NLIB_INVALID;
    }
    double footMove = std::hypot(nx.d[0] - it.d[0], nx.d[1] - it.d[1], nx.d[2] - it.d[2]);
    if (!done && footMove < tolerance1) {
      if (SurfaceTangential(nx) <= SurfaceTangential(it)) it = nx;
      done = true;
    } else if (!done) {
      it = nx;
      continue;
    }
    // Gauss-Newton converges linearly away from the surface: the polish
    // takes what is left of the step budget.
    for (int32_t k = step; k < kNlibInvertSteps; ++k) {
      double pu, pv;
      if (!SurfaceStep(it, a0, a1, b0, b1, &pu, &pv) || (pu == it.u && pv == it.v)) break;
      SurfaceIterate px;
      if (!SurfaceAt(surface, point, pu, pv, &px) || !(SurfaceTangential(px) < SurfaceTangential(it))) break;
      it = px;
    }
    hand(it);
    return NLIB_OK;
  }
  hand(it);
  return NLIB_OUTSIDE;
}
