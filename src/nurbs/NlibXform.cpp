/*
 * Moves curves and surfaces by rewriting their poles, and reverses their parameter direction. Each
 * matrix, translation, rotation, scaling or projection is first reduced to one affine map, which
 * MapCurve or MapSurface then applies pole by pole; weights and knots stay as they are, because a
 * rational curve or surface follows an affine map of its Euclidean poles. Reversal instead turns
 * round the order of the poles and mirrors the knots. Arguments and records are checked before the
 * first pole changes, and projection and curve reversal copy the source first when the target is a
 * different record.
 */
#include "nurbs/NlibXform.h"

#include <algorithm>
#include <cmath>

#include "nurbs/NlibRecord.h"
#include "nurbs/internal/NlibBlock.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

// An affine map p' = m p + c.
struct Affine {
  double m[3][3];
  double c[3];
  // `out` must not overlap `p`: every row reads all of `p` after earlier rows have been written.
  void Apply(const double* p, double* out) const {
    for (int32_t r = 0; r < 3; ++r) out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + c[r];
  }
};

Affine Identity() {
  Affine a{};
  for (int32_t i = 0; i < 3; ++i) a.m[i][i] = 1.0;
  return a;
}

// The map holds for Euclidean points, so the weight is divided out and multiplied back; it must
// not be zero, hence the record checks in the callers. Moving by 1 in x turns (4, 0, 0, 2), the
// point x = 2, into (6, 0, 0, 2).
void MapPole(const Affine& a, bool flat, NlibPoint_t* pole) {
  double w = pole->w;
  double e[3] = {pole->x / w, pole->y / w, flat ? 0.0 : pole->z / w};
  double r[3];
  a.Apply(e, r);
  *pole = {w * r[0], w * r[1], w * r[2], w};
}

NlibStatus MapCurve(NlibCurve_t* curve, const Affine& a) {
  if (!NlibCurveValid(curve)) return NLIB_INVALID;
  bool flat = curve->dimension == 2;
  bool lifted = false;
  for (int32_t i = 0; i <= curve->polygon->last; ++i) {
    NlibPoint_t* pole = &curve->polygon->poles[i];
    MapPole(a, flat, pole);
    // The test is exact, so even a rounding residue in z makes a 2D curve 3D. The reverse never
    // happens: a 3D curve mapped into z = 0 keeps dimension 3.
    if (pole->z != 0.0) lifted = true;
  }
  if (flat && lifted) curve->dimension = 3;
  return NLIB_OK;
}

NlibStatus MapSurface(NlibSurface_t* surface, const Affine& a) {
  if (!NlibSurfaceValid(surface)) return NLIB_INVALID;
  for (int32_t i = 0; i <= surface->net->lastU; ++i) {
    for (int32_t j = 0; j <= surface->net->lastV; ++j) MapPole(a, false, &surface->net->rows[i][j]);
  }
  return NLIB_OK;
}

// On false, `a` may be partly filled and must not be used.
bool FromMatrix(const NlibMatrix_t* matrix, Affine* a) {
  if (matrix == nullptr) return false;
  for (int32_t r = 0; r < 3; ++r) {
    const double* row = matrix->rows[r];
    if (row == nullptr) return false;
    for (int32_t c = 0; c < 3; ++c) a->m[r][c] = row[c];
    a->c[r] = row[3];
  }
  return true;
}

// Computes centre + f (p - centre) per axis. With centre 10 and factor 3 the offset is -20, so 11
// goes to 13 and 10 stays put.
Affine Scaling(const double* centre, const double* f) {
  Affine a{};
  for (int32_t i = 0; i < 3; ++i) {
    a.m[i][i] = f[i];
    a.c[i] = centre[i] - f[i] * centre[i];
  }
  return a;
}

// The knots of a reversed direction on the same domain [a, b]: u'[i] =
// a + b - u[last - i], the domain's ends mapped exactly onto each other.
void ReverseKnots(double* u, int32_t last, double a, double b) {
  // Mirroring alone would leave the knots descending; reversing first keeps them non-decreasing.
  // On [0, 4], 0 0 1 4 4 becomes 0 0 3 4 4.
  std::reverse(u, u + last + 1);
  for (int32_t i = 0; i <= last; ++i) {
    // The ends are swapped by comparison because a + (b - a) can round away from b, which would
    // shift the domain or split a repeated end knot.
    if (u[i] == b) {
      u[i] = a;
    } else if (u[i] == a) {
      u[i] = b;
    } else {
      u[i] = a + (b - u[i]);
    }
  }
}

}  // namespace

NlibStatus M_inirma(NlibMatrix_t* matrix) {
  if (matrix == nullptr) return NLIB_INVALID;
  for (double*& row : matrix->rows) row = nullptr;
  return NLIB_OK;
}

NlibStatus M_getrma(int32_t lastRow, int32_t lastColumn, int32_t first, int32_t rows, NlibMatrix_t* matrix,
                    NlibContext* context) {
  if (matrix == nullptr || lastRow != 3 || lastColumn != 3 || first != 0 || rows != 4) return NLIB_INVALID;
  if (context == nullptr) return NLIB_INVALID;
  // One block holds all 16 elements and the rows point into it, so a row is not a block of its
  // own.
  auto* storage = static_cast<double*>(NlibBlockAlloc(context, NLIB_LIST_MATRIX, 16, sizeof(double)));
  if (storage == nullptr) return NLIB_NO_MEMORY;
  for (int32_t r = 0; r < 4; ++r) {
    matrix->rows[r] = storage + 4 * r;
    // Only the diagonal is written; the identity relies on the block arriving zero-filled.
    matrix->rows[r][r] = 1.0;
  }
  return NLIB_OK;
}

NlibStatus N_curtra(NlibCurve_t* curve, const NlibMatrix_t* matrix, NlibContext* /*context*/) {
  Affine a;
  if (!FromMatrix(matrix, &a)) return NLIB_INVALID;
  return MapCurve(curve, a);
}

NlibStatus N_surtra(NlibSurface_t* surface, const NlibMatrix_t* matrix, NlibContext* /*context*/) {
  Affine a;
  if (!FromMatrix(matrix, &a)) return NLIB_INVALID;
  return MapSurface(surface, a);
}

NlibStatus N_curtrl(NlibCurve_t* curve, const double* v, int32_t /*argument1*/, int32_t /*argument2*/) {
  if (v == nullptr) return NLIB_INVALID;
  Affine a = Identity();
  for (int32_t i = 0; i < 3; ++i) a.c[i] = v[i];
  return MapCurve(curve, a);
}

NlibStatus N_currot(NlibCurve_t* curve, const double* point, const double* axis, double angle) {
  if (point == nullptr || axis == nullptr || !std::isfinite(angle)) return NLIB_INVALID;
  double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  // Written as a negation so that a NaN length is rejected too.
  if (!(len > 0.0) || !std::isfinite(len)) return NLIB_INVALID;
  double k[3] = {axis[0] / len, axis[1] / len, axis[2] / len};
  double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  // Rodrigues: R = c I + s [k]x + t k k^T, about the line through the point.
  Affine a{};
  a.m[0][0] = c + t * k[0] * k[0];
  a.m[0][1] = t * k[0] * k[1] - s * k[2];
  a.m[0][2] = t * k[0] * k[2] + s * k[1];
  a.m[1][0] = t * k[1] * k[0] + s * k[2];
  a.m[1][1] = c + t * k[1] * k[1];
  a.m[1][2] = t * k[1] * k[2] - s * k[0];
  a.m[2][0] = t * k[2] * k[0] - s * k[1];
  a.m[2][1] = t * k[2] * k[1] + s * k[0];
  a.m[2][2] = c + t * k[2] * k[2];
  double rp[3];
  Affine linear = a;
  linear.Apply(point, rp);
  // `linear` still has a zero offset, so `rp` is the rotated point alone; this difference keeps
  // the given point, and with it the axis, fixed.
  for (int32_t i = 0; i < 3; ++i) a.c[i] = point[i] - rp[i];
  return MapCurve(curve, a);
}

NlibStatus N_cursca(NlibCurve_t* curve, const double* centre, const double* factors) {
  if (centre == nullptr || factors == nullptr) return NLIB_INVALID;
  return MapCurve(curve, Scaling(centre, factors));
}

NlibStatus N_sursca(NlibSurface_t* surface, const double* centre, const double* factors) {
  if (centre == nullptr || factors == nullptr) return NLIB_INVALID;
  return MapSurface(surface, Scaling(centre, factors));
}

NlibStatus N_curprj(const NlibCurve_t* curve, const double* planePoint, const double* planeNormal,
                    const double* direction, int16_t option, NlibCurve_t* result, NlibContext* context) {
  if (planePoint == nullptr || planeNormal == nullptr || direction == nullptr || result == nullptr || option != 1) {
    return NLIB_INVALID;
  }
  if (!NlibCurveValid(curve)) return NLIB_INVALID;
  const double* q = planePoint;
  const double* n = planeNormal;
  const double* d = direction;
  double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  double dd = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(nn > 0.0) || !(dd > 0.0) || !std::isfinite(nn) || !std::isfinite(dd)) return NLIB_INVALID;
  if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) return NLIB_INVALID;
  double dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
  // Scaled by both lengths, the test depends only on the angle: a direction parallel to the plane
  // never meets it.
  if (!(std::fabs(dn) > kNlibVanish * nn * dd)) return NLIB_DEGENERATE;
  // p' = (I - d n^T / dn) p + d (n . q) / dn.
  Affine a = Identity();
  double nq = n[0] * q[0] + n[1] * q[1] + n[2] * q[2];
  // The lengths and signs of `d` and `n` cancel. For the plane z = 5 and direction (1, 0, 1), the
  // origin lands on (5, 0, 5).
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 3; ++c) a.m[r][c] -= d[r] * n[c] / dn;
    a.c[r] = d[r] * nq / dn;
  }
  if (result != curve) {
    NlibStatus st = U_curcop(curve, result, context);
    if (st != NLIB_OK) return st;
  }
  return MapCurve(result, a);
}

NlibStatus N_currev(const NlibCurve_t* source, NlibCurve_t* target, NlibContext* context) {
  if (target == nullptr || !NlibCurveValid(source)) return NLIB_INVALID;
  if (target != source) {
    NlibStatus st = U_curcop(source, target, context);
    if (st != NLIB_OK) return st;
  }
  int32_t n = target->polygon->last, p = target->degree;
  double* u = target->knots->values;
  // Both ends are read before ReverseKnots overwrites the knots they come from.
  double a = u[p], b = u[n + 1];
  std::reverse(target->polygon->poles, target->polygon->poles + n + 1);
  ReverseKnots(u, target->knots->last, a, b);
  return NLIB_OK;
}

NlibStatus N_surrev(NlibSurface_t* surface, int16_t direction, NlibContext* /*context*/) {
  if ((direction != 1 && direction != 2) || !NlibSurfaceValid(surface)) return NLIB_INVALID;
  NlibNet_t* net = surface->net;
  if (direction == 1) {
    // Swapping row pointers is enough to reverse u; the poles themselves stay where they are in
    // memory.
    std::reverse(net->rows, net->rows + net->lastU + 1);
    double* u = surface->knotsU->values;
    ReverseKnots(u, surface->knotsU->last, u[surface->degreeU], u[net->lastU + 1]);
  } else {
    for (int32_t i = 0; i <= net->lastU; ++i) std::reverse(net->rows[i], net->rows[i] + net->lastV + 1);
    double* v = surface->knotsV->values;
    ReverseKnots(v, surface->knotsV->last, v[surface->degreeV], v[net->lastV + 1]);
  }
  return NLIB_OK;
}
