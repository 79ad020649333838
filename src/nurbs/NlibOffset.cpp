#include "nurbs/NlibOffset.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibRecord.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

// Points inside a piece where the cubic is compared with the true offset.
constexpr int32_t kCheckPoints = 7;
// A piece is accepted within this share of the tolerance at its check
// points (the error between them stays below the rest).
constexpr double kCheckShare = 0.5;
// At a knot of the curve the two sides' offsets may differ by this share of
// the tolerance (rounding, a tangent that barely breaks); the shared pole
// then lies midway.
constexpr double kJoinShare = 0.5;
// How often a piece is halved at most, and how many pieces a result may
// have: beyond either the pieces do not converge (a cusp between samples).
constexpr int32_t kMaxDepth = 40;
constexpr size_t kMaxPieces = size_t{1} << 18;
// Tolerances are raised to this share of the curve's size (rounding).
constexpr double kRoundingTol = 1e-12;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Norm(const double* a) { return std::sqrt(Dot(a, a)); }
void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The true offset at one parameter: point, derivative and unit direction.
struct Sample {
  double t = 0.0;
  double o[3] = {0.0, 0.0, 0.0};
  double d[3] = {0.0, 0.0, 0.0};
  double dir[3] = {0.0, 0.0, 0.0};
};

// A cubic piece on [a, b] by its Bezier poles; `joinsBefore` when it starts
// at a knot of the curve (a shared pole with the piece before).
struct Piece {
  double a = 0.0, b = 0.0;
  double pole[4][3];
  bool joinsBefore = false;
};

struct Offsetter {
  const NlibCurve_t* curve;
  double n[3];  // unit normal
  double distance;
  double tol;
  double cosTurn;
  std::vector<Piece> pieces;

  // O = C + d u and O' = C' + d u', with m = n x C', u = m / |m| and
  // u' = (m' - u (u . m')) / |m|, m' = n x C''.
  NlibStatus At(double t, int16_t side, Sample* s) const {
    double c[9];
    if (N_curder(curve, t, side, 2, c) != NLIB_OK) return NLIB_INVALID;
    double m[3], mp[3];
    Cross(n, c + 3, m);
    Cross(n, c + 6, mp);
    const double len = Norm(m);
    if (!(len > kNlibVanish * std::max(1.0, Norm(c)))) return NLIB_DEGENERATE;
    s->t = t;
    double um = 0.0;
    for (int32_t i = 0; i < 3; ++i) {
      s->dir[i] = m[i] / len;
      um += s->dir[i] * mp[i];
    }
    for (int32_t i = 0; i < 3; ++i) {
      s->o[i] = c[i] + distance * s->dir[i];
      s->d[i] = c[3 + i] + distance * (mp[i] - s->dir[i] * um) / len;
      if (!std::isfinite(s->o[i]) || !std::isfinite(s->d[i])) return NLIB_INVALID;
    }
    return NLIB_OK;
  }

  // Accepts the Hermite cubic between two samples or halves it.
  NlibStatus Refine(const Sample& l, const Sample& r, int32_t depth, bool joinsBefore) {
    const double h = r.t - l.t;
    Piece piece;
    piece.a = l.t;
    piece.b = r.t;
    piece.joinsBefore = joinsBefore;
    for (int32_t i = 0; i < 3; ++i) {
      piece.pole[0][i] = l.o[i];
      piece.pole[1][i] = l.o[i] + h / 3.0 * l.d[i];
      piece.pole[2][i] = r.o[i] - h / 3.0 * r.d[i];
      piece.pole[3][i] = r.o[i];
    }
    for (const auto& q : piece.pole) {
      if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) return NLIB_INVALID;
    }
    bool ok = Dot(l.dir, r.dir) >= cosTurn;
    for (int32_t k = 1; k <= kCheckPoints && ok; ++k) {
      const double s = double(k) / (kCheckPoints + 1);
      Sample m;
      const NlibStatus st = At(l.t + s * h, 1, &m);
      if (st != NLIB_OK) return st;
      const double b0 = (1 - s) * (1 - s) * (1 - s), b1 = 3 * s * (1 - s) * (1 - s), b2 = 3 * s * s * (1 - s),
                   b3 = s * s * s;
      double gap[3];
      for (int32_t i = 0; i < 3; ++i) {
        gap[i] = b0 * piece.pole[0][i] + b1 * piece.pole[1][i] + b2 * piece.pole[2][i] + b3 * piece.pole[3][i] - m.o[i];
      }
      const double err = Norm(gap);
      if (!std::isfinite(err)) return NLIB_INVALID;
      ok = err <= kCheckShare * tol && Dot(l.dir, m.dir) >= cosTurn;
    }
    if (ok) {
      if (pieces.size() >= kMaxPieces) return NLIB_DEGENERATE;
      pieces.push_back(piece);
      return NLIB_OK;
    }
    const double mid = 0.5 * (l.t + r.t);
    if (depth >= kMaxDepth || !(mid > l.t && mid < r.t)) return NLIB_DEGENERATE;
    Sample m;
    NlibStatus st = At(mid, 1, &m);
    if (st != NLIB_OK) return st;
    st = Refine(l, m, depth + 1, joinsBefore);
    if (st != NLIB_OK) return st;
    return Refine(m, r, depth + 1, false);
  }
};

}  // namespace

NlibStatus N_appocp(const NlibCurve_t* curve, const double* normal, double distance, int16_t degree,
                    int16_t /*unused1*/, int16_t /*unused2*/, int16_t /*unused3*/, double tolerance, double tolerance2,
                    double tolerance3, NlibCurve_t* result, NlibContext* context) {
  if (result == nullptr || context == nullptr || normal == nullptr || !NlibCurveValid(curve) ||
      degree != kNlibOffsetDegree || !std::isfinite(distance) || !(std::isfinite(tolerance) && tolerance > 0.0) ||
      !(std::isfinite(tolerance2) && tolerance2 >= 0.0) || !(std::isfinite(tolerance3) && tolerance3 >= 0.0)) {
    return NLIB_INVALID;
  }
  const double nl = std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2])
                        ? std::hypot(normal[0], normal[1], normal[2])
                        : 0.0;
  if (!(nl > kNlibVanish) || !std::isfinite(nl)) return NLIB_INVALID;
  Offsetter off{curve, {normal[0] / nl, normal[1] / nl, normal[2] / nl}, distance, tolerance,
                std::cos(kNlibOffsetTurn), {}};

  // The poles must lie in one plane normal to n; the tolerance is raised to
  // rounding at the curve's size.
  const int32_t n = curve->polygon->last, p = curve->degree;
  double size = 0.0, level = 0.0;
  for (int32_t i = 0; i <= n; ++i) {
    const NlibPoint_t& q = curve->polygon->poles[i];
    const double e[3] = {q.x / q.w, q.y / q.w, curve->dimension == 2 ? 0.0 : q.z / q.w};
    const double h = Dot(off.n, e);
    if (i == 0) level = h;
    if (std::fabs(h - level) > kNlibOffsetPlaneTol) return NLIB_DEGENERATE;
    size = std::max(size, Norm(e));
  }
  off.tol = std::max(tolerance, kRoundingTol * (1.0 + size + std::fabs(distance)));

  // Span by span: degree + 3 samples, then the pieces between them refined.
  const double* u = curve->knots->values;
  Sample lastEnd;
  bool first = true;
  for (int32_t k = p; k <= n; ++k) {
    const double ta = u[k], tb = u[k + 1];
    if (!(ta < tb)) continue;
    const int32_t count = p + 2;
    Sample left;
    NlibStatus st = off.At(ta, 1, &left);
    if (st != NLIB_OK) return st;
    if (!first) {
      // The offset must not tear apart where the tangent breaks at a knot.
      const double jump[3] = {left.o[0] - lastEnd.o[0], left.o[1] - lastEnd.o[1], left.o[2] - lastEnd.o[2]};
      if (Norm(jump) > kJoinShare * off.tol) return NLIB_DEGENERATE;
    }
    for (int32_t i = 1; i <= count; ++i) {
      Sample right;
      st = i == count ? off.At(tb, 2, &right) : off.At(ta + (tb - ta) * i / count, 1, &right);
      if (st != NLIB_OK) return st;
      st = off.Refine(left, right, 0, i == 1 && !first);
      if (st != NLIB_OK) return st;
      left = right;
    }
    lastEnd = left;
    first = false;
  }

  // Poles and knots: double knots inside a span (the joint point implied by
  // its neighbours), triple knots with a shared pole at the curve's knots.
  const std::vector<Piece>& pieces = off.pieces;
  std::vector<NlibPoint_t> poles;
  std::vector<double> knots(size_t(kNlibOffsetDegree) + 1, pieces.front().a);
  auto push = [&poles](const double* x) { poles.push_back({x[0], x[1], x[2], 1.0}); };
  push(pieces.front().pole[0]);
  for (size_t j = 0; j < pieces.size(); ++j) {
    const Piece& piece = pieces[j];
    push(piece.pole[1]);
    push(piece.pole[2]);
    if (j + 1 == pieces.size()) {
      push(piece.pole[3]);
      knots.insert(knots.end(), size_t(kNlibOffsetDegree) + 1, piece.b);
    } else if (pieces[j + 1].joinsBefore) {
      const double* next = pieces[j + 1].pole[0];
      const double joint[3] = {0.5 * (piece.pole[3][0] + next[0]), 0.5 * (piece.pole[3][1] + next[1]),
                               0.5 * (piece.pole[3][2] + next[2])};
      push(joint);
      knots.insert(knots.end(), size_t(kNlibOffsetDegree), piece.b);
    } else {
      knots.insert(knots.end(), 2, piece.b);
    }
  }
  for (const NlibPoint_t& q : poles) {
    if (!NlibPoleOk(q)) return NLIB_INVALID;
  }
  const NlibStatus st = U_makcu2(result, poles.data(), int32_t(poles.size()) - 1, kNlibOffsetDegree, knots.data(),
                                 int32_t(knots.size()) - 1, context);
  if (st != NLIB_OK) return st;
  if (curve->dimension == 3) result->dimension = 3;
  return NLIB_OK;
}
