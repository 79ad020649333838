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

// A Gauss-Newton step that leaves more than this share of the tangential
// part of S - P converges too slowly: the steps after it take the
// curvature terms.
constexpr double kSurfaceSlowShrink = 0.25;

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

// The tangential part of S - P: its projections on Su and Sv (unit). At a
// border of the domain the projection that would lead out of it is left
// out: a foot held at the border has it, and it does not shrink as the foot
// comes nearer the true one along the border.
double SurfaceTangential(const SurfaceIterate& it, double u0, double u1, double v0, double v1) {
  double a = Dist(it.d + 3), b = Dist(it.d + 6);
  double x = a > 0.0 ? Dot3(it.r, it.d + 3) / a : 0.0;
  double y = b > 0.0 ? Dot3(it.r, it.d + 6) / b : 0.0;
  // (S - P) . Su > 0: the distance shrinks as u decreases.
  if ((it.u <= u0 && x > 0.0) || (it.u >= u1 && x < 0.0)) x = 0.0;
  if ((it.v <= v0 && y > 0.0) || (it.v >= v1 && y < 0.0)) y = 0.0;
  return std::hypot(x, y);
}

// True where the partials are parallel or vanish (a pole, where a whole
// row of the net meets in one point): the Gauss-Newton step has no
// direction there.
bool SurfaceDegenerate(const SurfaceIterate& it) {
  const double* su = it.d + 3;
  const double* sv = it.d + 6;
  const double a = Dot3(su, su), b = Dot3(su, sv), c = Dot3(sv, sv);
  const double det = a * c - b * b;
  return !(det > kNlibVanish * a * c) || !std::isfinite(det) ||
         std::min(a, c) <= kNlibVanishRatio * kNlibVanishRatio * std::max(a, c);
}

// The share of the domain's width by which the second partials are taken
// as differences of the first.
constexpr double kSurfaceHessianStep = 1e-6;

// (S - P) . Suu, (S - P) . Suv and (S - P) . Svv, from central differences
// of the first partials (one-sided at the borders); false where the surface
// cannot be evaluated.
bool Curvatures(const NlibSurface_t* s, const SurfaceIterate& it, double u0, double u1, double v0, double v1,
                double* huu, double* huv, double* hvv) {
  const double hu = kSurfaceHessianStep * (u1 - u0), hv = kSurfaceHessianStep * (v1 - v0);
  const double ua = std::max(u0, it.u - hu), ub = std::min(u1, it.u + hu);
  const double va = std::max(v0, it.v - hv), vb = std::min(v1, it.v + hv);
  if (!(ub > ua) || !(vb > va)) return false;
  double pa[9], pb[9], qa[9], qb[9];
  if (N_surder(s, ua, it.v, 1, 1, pa) != NLIB_OK || N_surder(s, ub, it.v, 1, 1, pb) != NLIB_OK ||
      N_surder(s, it.u, va, 1, 1, qa) != NLIB_OK || N_surder(s, it.u, vb, 1, 1, qb) != NLIB_OK) {
    return false;
  }
  double suu[3], suv[3], svv[3];
  for (int32_t k = 0; k < 3; ++k) {
    suu[k] = (pb[3 + k] - pa[3 + k]) / (ub - ua);
    svv[k] = (qb[6 + k] - qa[6 + k]) / (vb - va);
    suv[k] = ((pb[6 + k] - pa[6 + k]) / (ub - ua) + (qb[3 + k] - qa[3 + k]) / (vb - va)) / 2;
  }
  *huu = Dot3(it.r, suu);
  *huv = Dot3(it.r, suv);
  *hvv = Dot3(it.r, svv);
  return std::isfinite(*huu) && std::isfinite(*huv) && std::isfinite(*hvv);
}

// The Newton step on the gradient of |S - P|^2 / 2, clamped; false for
// parallel or vanishing partials. Its Hessian adds the curvature terms
// (S - P) . S.. to the Gauss-Newton matrix: off the surface Gauss-Newton
// alone converges only linearly, and not at all where the distance is
// near the radius of curvature (a rational patch folding over itself).
// Where that Hessian is not positive definite, or `curved` is false, the
// Gauss-Newton matrix is taken. A parameter held at a border the step would leave by stays there
// and the other takes its own Newton step along that border; a step
// leaving the domain from inside it stops at the border along its own
// direction. Either way the step descends: a step clipped coordinate by
// coordinate need not, and halving it would then creep to a standstill
// that looks converged.
bool SurfaceStep(const NlibSurface_t* s, bool curved, const SurfaceIterate& it, double u0, double u1, double v0,
                 double v1, double* u, double* v) {
  const double* su = it.d + 3;
  const double* sv = it.d + 6;
  double a = Dot3(su, su), b = Dot3(su, sv), c = Dot3(sv, sv);
  double det = a * c - b * b;
  if (!(det > kNlibVanish * a * c) || !std::isfinite(det)) return false;
  const double f = Dot3(it.r, su), g = Dot3(it.r, sv);
  double huu = 0.0, huv = 0.0, hvv = 0.0;
  if (curved && Curvatures(s, it, u0, u1, v0, v1, &huu, &huv, &hvv)) {
    const double na = a + huu, nb = b + huv, nc = c + hvv;
    const double ndet = na * nc - nb * nb;
    if (na > 0.0 && ndet > kNlibVanish * std::fabs(na * nc)) {
      a = na;
      b = nb;
      c = nc;
      det = ndet;
    }
  }
  // The parameters decrease by du and dv.
  double du = (c * f - b * g) / det, dv = (a * g - b * f) / det;
  const bool holdU = (it.u <= u0 && du > 0.0) || (it.u >= u1 && du < 0.0);
  const bool holdV = (it.v <= v0 && dv > 0.0) || (it.v >= v1 && dv < 0.0);
  if (holdU && holdV) {
    du = dv = 0.0;
  } else if (holdU) {
    du = 0.0;
    dv = g / c;
  } else if (holdV) {
    dv = 0.0;
    du = f / a;
  }
  if (!std::isfinite(du) || !std::isfinite(dv)) return false;
  double share = 1.0;
  if (it.u - du < u0 && du > 0.0) share = std::min(share, (it.u - u0) / du);
  if (it.u - du > u1 && du < 0.0) share = std::min(share, (it.u - u1) / du);
  if (it.v - dv < v0 && dv > 0.0) share = std::min(share, (it.v - v0) / dv);
  if (it.v - dv > v1 && dv < 0.0) share = std::min(share, (it.v - v1) / dv);
  share = std::max(share, 0.0);
  *u = std::clamp(it.u - share * du, u0, u1);
  *v = std::clamp(it.v - share * dv, v0, v1);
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
  // Gauss-Newton steps while they shrink the tangential part of S - P
  // fast, Newton steps with the curvature terms (four more evaluations a
  // step) from the first that does not, or that had to be halved.
  bool curved = false;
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
    if (!SurfaceStep(surface, curved, it, a0, a1, b0, b1, &nu, &nv)) {
      hand(it);
      return moved || done ? NLIB_OK : NLIB_DEGENERATE;
    }
    moved = true;
    SurfaceIterate nx;
    if (!SurfaceAt(surface, point, nu, nv, &nx)) return NLIB_INVALID;
    // A step that lands farther from P than it started, or on a pole from
    // off it, is halved until it lands nearer and off the pole: the full
    // step overshoots where the parametrisation is uneven (a rational
    // patch's weights, the rows crowding towards a pole) and would wander
    // off to another valley, round the step budget, or stop at the pole
    // (where no step leads away) for a point beside it.
    const bool offPole = !SurfaceDegenerate(it);
    for (int32_t half = 0;
         !done && half < kSurfaceStepHalvings && (Dist(nx.r) > Dist(it.r) || (offPole && SurfaceDegenerate(nx)));
         ++half) {
      curved = true;
      nu = it.u + (nu - it.u) / 2;
      nv = it.v + (nv - it.v) / 2;
      if (!SurfaceAt(surface, point, nu, nv, &nx)) return NLIB_INVALID;
    }
    // No share of a descending step comes nearer: the iterate is the foot
    // to rounding.
    if (!done && Dist(nx.r) > Dist(it.r)) nx = it;
    double footMove = std::hypot(nx.d[0] - it.d[0], nx.d[1] - it.d[1], nx.d[2] - it.d[2]);
    if (!done && footMove < tolerance1) {
      if (SurfaceTangential(nx, a0, a1, b0, b1) <= SurfaceTangential(it, a0, a1, b0, b1)) it = nx;
      done = true;
    } else if (!done) {
      if (SurfaceTangential(nx, a0, a1, b0, b1) > kSurfaceSlowShrink * SurfaceTangential(it, a0, a1, b0, b1)) {
        curved = true;
      }
      it = nx;
      continue;
    }
    // Gauss-Newton converges linearly away from the surface: the polish
    // takes what is left of the step budget, with the curvature terms.
    curved = true;
    for (int32_t k = step; k < kNlibInvertSteps; ++k) {
      double pu, pv;
      if (!SurfaceStep(surface, curved, it, a0, a1, b0, b1, &pu, &pv) || (pu == it.u && pv == it.v)) break;
      SurfaceIterate px;
      if (!SurfaceAt(surface, point, pu, pv, &px) ||
          !(SurfaceTangential(px, a0, a1, b0, b1) < SurfaceTangential(it, a0, a1, b0, b1))) {
        break;
      }
      it = px;
    }
    hand(it);
    return NLIB_OK;
  }
  hand(it);
  return NLIB_OUTSIDE;
}
