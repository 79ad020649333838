/*
 * Evaluates rational B-spline curves and surfaces from homogeneous poles, and answers questions
 * about domains, closure and plain points. The evaluators share one path: check the record and
 * side codes, bring the parameter into the domain, find its span, compute the basis functions
 * there, sum the active poles and divide by the weight. The tangent, normal and closed tests are
 * built on these evaluators and pass on or interpret their status. Results are formed in local
 * variables and copied out after the checks, so a failed evaluation leaves the caller's output
 * alone. Nothing is kept between calls.
 */
#include "nurbs/NlibEval.h"

#include <cmath>

#include "nurbs/internal/NlibBasis.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

bool SideOk(int16_t side) { return side == 1 || side == 2; }

// Homogeneous derivatives of a curve up to `order` (zero above the degree),
// hd[m] = (wx, wy, wz, w)^(m).
NlibStatus CurveHomogeneousDers(const NlibCurve_t* curve, double t, int16_t side, int32_t order,
                                NlibPoint_t* hd) {
  // The order decides how far hd is written (order + 1 entries), so its range must be settled
  // here, before anything is stored.
  if (!NlibCurveShapeOk(curve) || !SideOk(side) || order < 0 || order > kNlibMaxDegree) return NLIB_INVALID;
  const double* u = curve->knots->values;
  int32_t n = curve->polygon->last, p = curve->degree;
  // This must come before the span search: t goes in by address because a value slightly outside
  // is moved to the domain's end, and the span and basis functions below have to use the moved
  // value.
  if (!NlibParamInDomain(u, n, p, &t)) return NLIB_OUTSIDE;
  int32_t k = NlibFindSpan(u, n, p, t, side);
  if (k < 0) return NLIB_INVALID;
  double ders[kNlibBasisSize][kNlibBasisSize];
  // A polynomial span has no derivatives above its degree, so only these are computed. A cubic
  // asked for order 5 gets rows 0 to 3 from the basis functions, and hd[4] and hd[5] stay zero.
  int32_t nd = order < p ? order : p;
  if (!NlibDersBasisFuns(k, t, p, nd, u, ders)) return NLIB_INVALID;
  // On span k only poles k - p to k contribute: with p = 3 and k = 5 those are poles 2 to 5.
  const NlibPoint_t* pw = curve->polygon->poles + (k - p);
  bool constantWeight = true;
  for (int32_t j = 0; j <= p; ++j) {
    // Written as a negated comparison so that a NaN weight is refused along with zero and negative
    // ones.
    if (!(pw[j].w > 0.0)) return NLIB_INVALID;
    // The equality is exact on purpose: the shortcut below replaces the weight sum by pw[0].w,
    // which is right only when the active weights are identical.
    constantWeight &= pw[j].w == pw[0].w;
  }
  for (int32_t m = 0; m <= order; ++m) {
    NlibPoint_t s{0, 0, 0, 0};
    if (m == 0 && constantWeight) {
      // The weight function is constant on the span: its derivatives vanish
      // exactly, and the quotient rule adds no rounding.
      for (int32_t j = 0; j <= p; ++j) {
        double b = ders[0][j];
        s.x += b * pw[j].x;
        s.y += b * pw[j].y;
        s.z += b * pw[j].z;
      }
      // Basis functions sum to 1 only up to rounding, so the common weight is taken directly
      // instead of being summed.
      s.w = pw[0].w;
    } else if (m <= nd) {
      for (int32_t j = 0; j <= p; ++j) {
        double b = ders[m][j];
        s.x += b * pw[j].x;
        s.y += b * pw[j].y;
        s.z += b * pw[j].z;
        // With constant weights the derivative of w is stored as an exact zero, which makes the
        // correction terms in N_curder drop out.
        s.w += constantWeight ? 0.0 : b * pw[j].w;
      }
    }
    hd[m] = s;
  }
  return NLIB_OK;
}

bool Finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

double Norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

NlibStatus U_curpar(const NlibCurve_t* curve, double* t0, double* t1) {
  if (!NlibCurveShapeOk(curve)) return NLIB_INVALID;
  const double* u = curve->knots->values;
  // The domain runs from knot p to knot n + 1, which also holds for unclamped curves. With degree
  // 3 and last pole 5 there are ten knots, and the domain is u[3] to u[6].
  if (t0 != nullptr) *t0 = u[curve->degree];
  if (t1 != nullptr) *t1 = u[curve->polygon->last + 1];
  return NLIB_OK;
}

NlibStatus U_surpar(const NlibSurface_t* surface, double* umin, double* umax, double* vmin, double* vmax) {
  if (!NlibSurfaceShapeOk(surface)) return NLIB_INVALID;
  const double* u = surface->knotsU->values;
  const double* v = surface->knotsV->values;
  if (umin != nullptr) *umin = u[surface->degreeU];
  if (umax != nullptr) *umax = u[surface->net->lastU + 1];
  if (vmin != nullptr) *vmin = v[surface->degreeV];
  if (vmax != nullptr) *vmax = v[surface->net->lastV + 1];
  return NLIB_OK;
}

// Computes the point straight from the basis values, without the derivative table that N_curder
// needs.
NlibStatus N_curevn(const NlibCurve_t* curve, double t, int16_t side, double* out) {
  if (!NlibCurveShapeOk(curve) || !SideOk(side) || out == nullptr) return NLIB_INVALID;
  const double* u = curve->knots->values;
  int32_t n = curve->polygon->last, p = curve->degree;
  if (!NlibParamInDomain(u, n, p, &t)) return NLIB_OUTSIDE;
  int32_t k = NlibFindSpan(u, n, p, t, side);
  if (k < 0) return NLIB_INVALID;
  double basis[kNlibBasisSize];
  if (!NlibBasisFuns(k, t, p, u, basis)) return NLIB_INVALID;
  const NlibPoint_t* pw = curve->polygon->poles + (k - p);
  double x = 0, y = 0, z = 0, w = 0;
  bool weightsOk = true;
  for (int32_t j = 0; j <= p; ++j) {
    double b = basis[j];
    // Each active weight is tested, since the sum alone can hide a bad one: weights 3 and -1 with
    // basis values of one half each still add up to 1.
    weightsOk &= pw[j].w > 0.0;
    x += b * pw[j].x;
    y += b * pw[j].y;
    z += b * pw[j].z;
    w += b * pw[j].w;
  }
  if (!weightsOk || !(w > 0.0) || !std::isfinite(w)) return NLIB_INVALID;
  // A 2D curve gets z = 0 whatever its poles hold in z.
  double r[3] = {x / w, y / w, curve->dimension == 2 ? 0.0 : z / w};
  if (!Finite3(r)) return NLIB_INVALID;
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
  return NLIB_OK;
}

// Takes the homogeneous derivatives from CurveHomogeneousDers and turns them into Euclidean ones,
// lowest order first, because each order needs all the lower ones.
NlibStatus N_curder(const NlibCurve_t* curve, double t, int16_t side, int16_t order, double* out) {
  if (out == nullptr) return NLIB_INVALID;
  NlibPoint_t hd[kNlibBasisSize];
  NlibStatus st = CurveHomogeneousDers(curve, t, side, order, hd);
  if (st != NLIB_OK) return st;
  double w0 = hd[0].w;
  if (!(w0 > 0.0) || !std::isfinite(w0)) return NLIB_INVALID;
  // Rational quotient rule (A4.2): C^(m) = (A^(m) - sum_i binom(m, i) w^(i) C^(m - i)) / w.
  double ck[kNlibBasisSize][3];
  double binom[kNlibBasisSize];  // row m of Pascal's triangle, built as m grows
  binom[0] = 1.0;
  for (int32_t m = 0; m <= order; ++m) {
    if (m > 0) {
      binom[m] = 1.0;
      // Going down from i = m - 1 lets the row be updated in place, as binom[i - 1] still belongs
      // to the previous row. From 1 2 1 the step to m = 3 gives 1 3 3 1.
      for (int32_t i = m - 1; i > 0; --i) binom[i] += binom[i - 1];
    }
    double v[3] = {hd[m].x, hd[m].y, hd[m].z};
    // For m = 2 this subtracts 2 w' C' and then w'' C from A'', and the division by w0 below gives
    // C''.
    for (int32_t i = 1; i <= m; ++i) {
      double f = binom[i] * hd[i].w;
      v[0] -= f * ck[m - i][0];
      v[1] -= f * ck[m - i][1];
      v[2] -= f * ck[m - i][2];
    }
    ck[m][0] = v[0] / w0;
    ck[m][1] = v[1] / w0;
    ck[m][2] = curve->dimension == 2 ? 0.0 : v[2] / w0;
    if (!Finite3(ck[m])) return NLIB_INVALID;
  }
  // The copy waits until every order has proved finite, so the caller never sees a partly filled
  // table.
  for (int32_t m = 0; m <= order; ++m) {
    out[3 * m] = ck[m][0];
    out[3 * m + 1] = ck[m][1];
    out[3 * m + 2] = ck[m][2];
  }
  return NLIB_OK;
}

NlibStatus N_curtan(const NlibCurve_t* curve, double t, int16_t side, double* point, double* tangent) {
  if (point == nullptr || tangent == nullptr) return NLIB_INVALID;
  double d[6];
  NlibStatus st = N_curder(curve, t, side, 1, d);
  if (st != NLIB_OK) return st;
  point[0] = d[0];
  point[1] = d[1];
  point[2] = d[2];
  double len = Norm3(d + 3);
  // The limit grows with the distance from the origin, since rounding in the derivative grows with
  // the coordinates. A point 1000 units out needs a derivative longer than 1000 times kNlibVanish.
  if (!(len > kNlibVanish * std::fmax(1.0, Norm3(d)))) {
    tangent[0] = tangent[1] = tangent[2] = 0.0;
    return NLIB_DEGENERATE;
  }
  tangent[0] = d[3] / len;
  tangent[1] = d[4] / len;
  tangent[2] = d[5] / len;
  return NLIB_OK;
}

namespace {

// Spans and basis functions (with first derivatives when nd = 1) of a
// surface at (u, v).
struct SurfaceBasis {
  int32_t ku, kv;
  // Row 0 holds the function values and row 1 the first derivatives. Row 1 is left unset when nd
  // is 0, so it may be read only after a call with nd = 1.
  double du[2][kNlibBasisSize];
  double dv[2][kNlibBasisSize];
};

NlibStatus SurfaceBasisAt(const NlibSurface_t* s, double u, double v, int16_t sideU, int16_t sideV, int32_t nd,
                          SurfaceBasis* b) {
  if (!NlibSurfaceShapeOk(s) || !SideOk(sideU) || !SideOk(sideV)) return NLIB_INVALID;
  const double* ku = s->knotsU->values;
  const double* kv = s->knotsV->values;
  int32_t nu = s->net->lastU, nv = s->net->lastV, p = s->degreeU, q = s->degreeV;
  // Both parameters are adjusted here before either span is searched.
  if (!NlibParamInDomain(ku, nu, p, &u) || !NlibParamInDomain(kv, nv, q, &v)) return NLIB_OUTSIDE;
  b->ku = NlibFindSpan(ku, nu, p, u, sideU);
  b->kv = NlibFindSpan(kv, nv, q, v, sideV);
  if (b->ku < 0 || b->kv < 0) return NLIB_INVALID;
  if (nd == 0) {
    if (!NlibBasisFuns(b->ku, u, p, ku, b->du[0]) || !NlibBasisFuns(b->kv, v, q, kv, b->dv[0])) return NLIB_INVALID;
    return NLIB_OK;
  }
  // One table serves both directions, so the u rows must be copied out before the call for v
  // overwrites them.
  double ders[kNlibBasisSize][kNlibBasisSize];
  if (!NlibDersBasisFuns(b->ku, u, p, 1, ku, ders)) return NLIB_INVALID;
  for (int32_t j = 0; j <= p; ++j) {
    b->du[0][j] = ders[0][j];
    b->du[1][j] = ders[1][j];
  }
  if (!NlibDersBasisFuns(b->kv, v, q, 1, kv, ders)) return NLIB_INVALID;
  for (int32_t j = 0; j <= q; ++j) {
    b->dv[0][j] = ders[0][j];
    b->dv[1][j] = ders[1][j];
  }
  return NLIB_OK;
}

// Homogeneous sum over the surface's (p + 1) x (q + 1) poles with the basis
// rows a (in u) and b (in v). When weightsOk is given, it tells whether every
// one of those active poles has a positive weight (checked in the same pass:
// the sum reads every weight anyway).
NlibPoint_t SurfaceSum(const NlibSurface_t* s, int32_t ku, int32_t kv, const double* a, const double* b,
                       bool* weightsOk = nullptr) {
  int32_t p = s->degreeU, q = s->degreeV;
  NlibPoint_t sum{0, 0, 0, 0};
  bool ok = true;
  for (int32_t i = 0; i <= p; ++i) {
    // Row pointers select the pole in u, and the offset kv - q selects the first active pole in v.
    const NlibPoint_t* row = s->net->rows[ku - p + i] + (kv - q);
    double x = 0, y = 0, z = 0, w = 0;
    for (int32_t j = 0; j <= q; ++j) {
      double f = b[j];
      x += f * row[j].x;
      y += f * row[j].y;
      z += f * row[j].z;
      w += f * row[j].w;
      ok &= row[j].w > 0.0;
    }
    // Each row is summed in v first and then scaled once by its u function. A bicubic patch takes
    // 16 + 4 products per coordinate this way, against 32 when both factors are applied to every
    // pole.
    double f = a[i];
    sum.x += f * x;
    sum.y += f * y;
    sum.z += f * z;
    sum.w += f * w;
  }
  if (weightsOk != nullptr) *weightsOk = ok;
  return sum;
}

}  // namespace

NlibStatus N_surevn(const NlibSurface_t* surface, double u, double v, int16_t sideU, int16_t sideV, double* out) {
  if (out == nullptr) return NLIB_INVALID;
  SurfaceBasis b;
  NlibStatus st = SurfaceBasisAt(surface, u, v, sideU, sideV, 0, &b);
  if (st != NLIB_OK) return st;
  bool weightsOk = false;
  NlibPoint_t s = SurfaceSum(surface, b.ku, b.kv, b.du[0], b.dv[0], &weightsOk);
  if (!weightsOk || !(s.w > 0.0) || !std::isfinite(s.w)) return NLIB_INVALID;
  double r[3] = {s.x / s.w, s.y / s.w, s.z / s.w};
  if (!Finite3(r)) return NLIB_INVALID;
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
  return NLIB_OK;
}

NlibStatus N_surder(const NlibSurface_t* surface, double u, double v, int16_t sideU, int16_t sideV, double* out) {
  if (out == nullptr) return NLIB_INVALID;
  SurfaceBasis b;
  NlibStatus st = SurfaceBasisAt(surface, u, v, sideU, sideV, 1, &b);
  if (st != NLIB_OK) return st;
  bool weightsOk = false;
  NlibPoint_t a = SurfaceSum(surface, b.ku, b.kv, b.du[0], b.dv[0], &weightsOk);
  // One weight check is enough for all three sums, because they read the same poles.
  if (!weightsOk) return NLIB_INVALID;
  NlibPoint_t au = SurfaceSum(surface, b.ku, b.kv, b.du[1], b.dv[0]);
  NlibPoint_t av = SurfaceSum(surface, b.ku, b.kv, b.du[0], b.dv[1]);
  if (!(a.w > 0.0) || !std::isfinite(a.w)) return NLIB_INVALID;
  double r[9];
  r[0] = a.x / a.w;
  r[1] = a.y / a.w;
  r[2] = a.z / a.w;
  // First-order quotient rule, Su = (Au - wu S) / w, which needs the Euclidean point in r[0 .. 2]
  // to be ready. Sv follows in the same way.
  r[3] = (au.x - au.w * r[0]) / a.w;
  r[4] = (au.y - au.w * r[1]) / a.w;
  r[5] = (au.z - au.w * r[2]) / a.w;
  r[6] = (av.x - av.w * r[0]) / a.w;
  r[7] = (av.y - av.w * r[1]) / a.w;
  r[8] = (av.z - av.w * r[2]) / a.w;
  if (!Finite3(r) || !Finite3(r + 3) || !Finite3(r + 6)) return NLIB_INVALID;
  for (int32_t i = 0; i < 9; ++i) out[i] = r[i];
  return NLIB_OK;
}

NlibStatus N_surnor(const NlibSurface_t* surface, double u, double v, int16_t sideU, int16_t sideV, double* point,
                    double* normal) {
  if (point == nullptr || normal == nullptr) return NLIB_INVALID;
  double d[9];
  NlibStatus st = N_surder(surface, u, v, sideU, sideV, d);
  if (st != NLIB_OK) return st;
  const double* su = d + 3;
  const double* sv = d + 6;
  // The order Su x Sv fixes the side the normal points to; swapping the factors would reverse it.
  double n[3] = {su[1] * sv[2] - su[2] * sv[1], su[2] * sv[0] - su[0] * sv[2], su[0] * sv[1] - su[1] * sv[0]};
  // Both outputs are written before the degeneracy tests, so a caller that gets NLIB_DEGENERATE
  // can still use the point.
  for (int32_t i = 0; i < 3; ++i) {
    point[i] = d[i];
    normal[i] = n[i];
  }
  double lu = Norm3(su), lv = Norm3(sv);
  double larger = std::fmax(lu, lv);
  // The strict comparison also covers two zero partials: larger is then 0 and 0 > 0 fails.
  if (!(lu > kNlibVanishRatio * larger) || !(lv > kNlibVanishRatio * larger)) return NLIB_DEGENERATE;
  // Dividing |Su x Sv| by |Su| |Sv| gives the sine of the angle between the partials, so this
  // catches nearly parallel ones whatever their lengths.
  if (!(Norm3(n) > kNlibVanish * lu * lv)) return NLIB_DEGENERATE;
  return NLIB_OK;
}

int16_t U_iscurc(const NlibCurve_t* curve) {
  double t0, t1, a[3], b[3];
  if (U_curpar(curve, &t0, &t1) != NLIB_OK) return 0;
  // Compares evaluated end points and not the end poles, which an unclamped curve does not pass
  // through.
  if (N_curevn(curve, t0, 1, a) != NLIB_OK || N_curevn(curve, t1, 2, b) != NLIB_OK) return 0;
  return G_dispop(a, b) < kNlibModelTol ? 1 : 0;
}

int16_t U_issurc(const NlibSurface_t* surface, int16_t direction) {
  if (direction != 1 && direction != 2) return 0;
  double umin, umax, vmin, vmax;
  if (U_surpar(surface, &umin, &umax, &vmin, &vmax) != NLIB_OK) return 0;
  // Walk the other direction: its knots and points inside each span.
  const NlibKnots_t* other = direction == 1 ? surface->knotsV : surface->knotsU;
  int32_t deg = direction == 1 ? surface->degreeV : surface->degreeU;
  int32_t last = direction == 1 ? surface->net->lastV : surface->net->lastU;
  const double* w = other->values;
  // The number of equal steps per span, with both span ends sampled. Degree 1 gives 4 steps, so
  // the span [0, 1] is compared at 0, 0.25, 0.5, 0.75 and 1.
  int32_t samples = deg + 3;
  for (int32_t k = deg; k <= last; ++k) {
    // Repeated knots make spans of zero length, which have nothing to sample.
    if (!(w[k] < w[k + 1])) continue;
    for (int32_t s = 0; s <= samples; ++s) {
      // The last sample takes the knot itself, so rounding cannot push it past the span's end, and
      // uses side 2 where the others use side 1.
      double t = (s == samples) ? w[k + 1] : w[k] + (w[k + 1] - w[k]) * s / samples;
      int16_t side = s == samples ? 2 : 1;
      double a[3], b[3];
      NlibStatus s1, s2;
      if (direction == 1) {
        s1 = N_surevn(surface, umin, t, 1, side, a);
        s2 = N_surevn(surface, umax, t, 2, side, b);
      } else {
        s1 = N_surevn(surface, t, vmin, side, 1, a);
        s2 = N_surevn(surface, t, vmax, side, 2, b);
      }
      // The first gap, or the first failed evaluation, settles the answer. The negated comparison
      // makes a NaN distance count as open.
      if (s1 != NLIB_OK || s2 != NLIB_OK || !(G_dispop(a, b) < kNlibModelTol)) return 0;
    }
  }
  return 1;
}

NlibStatus A_extpoc(const double* point, double* x, double* y, double* z) {
  if (point == nullptr || x == nullptr || y == nullptr || z == nullptr) return NLIB_INVALID;
  *x = point[0];
  *y = point[1];
  *z = point[2];
  return NLIB_OK;
}

NlibStatus A_euclid(const NlibPoint_t* pole, double* out) {
  if (pole == nullptr || out == nullptr) return NLIB_INVALID;
  // Only a weight of exactly zero is refused here; a negative weight is divided through, unlike in
  // the curve and surface evaluators.
  if (pole->w == 0.0) return NLIB_DEGENERATE;
  out[0] = pole->x / pole->w;
  out[1] = pole->y / pole->w;
  out[2] = pole->z / pole->w;
  return NLIB_OK;
}

double G_dispop(const double* a, const double* b) {
  if (a == nullptr || b == nullptr) return 0.0;
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

NlibStatus G_boxbre(const double* box, double* x, double* y, double* z) {
  if (box == nullptr || x == nullptr || y == nullptr || z == nullptr) return NLIB_INVALID;
  x[0] = box[0];
  x[1] = box[1];
  y[0] = box[2];
  y[1] = box[3];
  z[0] = box[4];
  z[1] = box[5];
  return NLIB_OK;
}
