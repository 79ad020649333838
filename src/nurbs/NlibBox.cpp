#include "nurbs/NlibBox.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "nurbs/internal/NlibBasis.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

// A piece's hull may exceed the points found on it by this much when it is
// accepted, so that the box is within kNlibModelTol of the true one.
constexpr double kHullSlack = 0.25 * kNlibModelTol;
// Relative widening of the final box against rounding.
constexpr double kRoundingSlack = 1e-13;
// Halvings of one piece at most; a piece this small is accepted as it is.
constexpr int32_t kMaxDepth = 60;

struct Box6 {
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
  double hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  void Add(const double* p) {
    for (int32_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  }
  void Add(const Box6& b) {
    Add(b.lo);
    Add(b.hi);
  }
};

// A Bezier piece of (p + 1) x (q + 1) homogeneous control points, index
// i (q + 1) + j; a curve is a piece with q = 0.
struct Piece {
  int32_t p, q;
  bool flat;  // a 2D curve: z is 0
  std::vector<NlibPoint_t> cp;
};

void Euclid(const NlibPoint_t& h, bool flat, double* out) {
  out[0] = h.x / h.w;
  out[1] = h.y / h.w;
  out[2] = flat ? 0.0 : h.z / h.w;
}

// The blossom of the span whose local knots are a[0 .. 2p - 1] (the span is
// [a[p - 1], a[p]]) and local poles q[0 .. p], at the arguments ts[0 .. p - 1]
// (de Boor's algorithm with one argument per level).
NlibPoint_t Blossom(const NlibPoint_t* q, const double* a, int32_t p, const double* ts) {
  NlibPoint_t d[kNlibBasisSize];
  for (int32_t j = 0; j <= p; ++j) d[j] = q[j];
  for (int32_t r = 1; r <= p; ++r) {
    for (int32_t j = p; j >= r; --j) {
      double den = a[j + p - r] - a[j - 1];
      double al = (ts[r - 1] - a[j - 1]) / den;
      double bl = 1.0 - al;
      d[j] = {bl * d[j - 1].x + al * d[j].x, bl * d[j - 1].y + al * d[j].y, bl * d[j - 1].z + al * d[j].z,
              bl * d[j - 1].w + al * d[j].w};
    }
  }
  return d[p];
}

// Bezier control points of span k (non-empty) from its p + 1 poles.
void SpanToBezier(const NlibPoint_t* poles, const double* u, int32_t k, int32_t p, NlibPoint_t* out) {
  const double* a = u + (k - p + 1);
  double ts[kNlibBasisSize];
  for (int32_t i = 0; i <= p; ++i) {
    for (int32_t r = 0; r < p; ++r) ts[r] = r < p - i ? u[k] : u[k + 1];
    out[i] = Blossom(poles, a, p, ts);
  }
}

NlibPoint_t Mid(const NlibPoint_t& a, const NlibPoint_t& b) {
  return {0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z), 0.5 * (a.w + b.w)};
}

// Halves a row of n + 1 points (stride s) at 1/2: left into l, right into r.
void Halve(const NlibPoint_t* src, int32_t n, int32_t s, NlibPoint_t* l, NlibPoint_t* r) {
  NlibPoint_t t[kNlibBasisSize];
  for (int32_t i = 0; i <= n; ++i) t[i] = src[i * s];
  l[0] = t[0];
  r[n * s] = t[n];
  for (int32_t level = 1; level <= n; ++level) {
    for (int32_t i = 0; i <= n - level; ++i) t[i] = Mid(t[i], t[i + 1]);
    l[level * s] = t[0];
    r[(n - level) * s] = t[n - level];
  }
}

// The points of a piece that lie on the curve or surface: its corners.
void AddCorners(const Piece& piece, Box6* onCurve) {
  int32_t cols = piece.q + 1;
  double e[3];
  for (int32_t i : {0, piece.p}) {
    for (int32_t j : {0, piece.q}) {
      Euclid(piece.cp[i * cols + j], piece.flat, e);
      onCurve->Add(e);
    }
  }
}

void Refine(const Piece& piece, int32_t depth, Box6* onCurve, Box6* result) {
  Box6 hull;
  double e[3];
  for (const NlibPoint_t& h : piece.cp) {
    Euclid(h, piece.flat, e);
    hull.Add(e);
  }
  bool inside = true;
  for (int32_t i = 0; i < 3; ++i) {
    if (hull.hi[i] > onCurve->hi[i] + kHullSlack || hull.lo[i] < onCurve->lo[i] - kHullSlack) inside = false;
  }
  if (inside || depth >= kMaxDepth) {
    result->Add(hull);
    return;
  }
  int32_t p = piece.p, q = piece.q, cols = q + 1;
  // Halve in u (each column), then, for surfaces, each half in v (each row).
  Piece halves[2] = {piece, piece};
  for (int32_t j = 0; j <= q; ++j) Halve(&piece.cp[j], p, cols, &halves[0].cp[j], &halves[1].cp[j]);
  std::vector<Piece> parts;
  for (Piece& h : halves) {
    if (q == 0) {
      parts.push_back(h);
      continue;
    }
    Piece a = h, b = h;
    for (int32_t i = 0; i <= p; ++i) Halve(&h.cp[i * cols], q, 1, &a.cp[i * cols], &b.cp[i * cols]);
    parts.push_back(std::move(a));
    parts.push_back(std::move(b));
  }
  for (const Piece& part : parts) AddCorners(part, onCurve);
  for (const Piece& part : parts) Refine(part, depth + 1, onCurve, result);
}

NlibStatus Finish(const std::vector<Piece>& pieces, double* box) {
  Box6 onCurve, result;
  for (const Piece& piece : pieces) AddCorners(piece, &onCurve);
  for (const Piece& piece : pieces) Refine(piece, 0, &onCurve, &result);
  // Widened by the rounding of the Bezier forms, so that no point evaluated
  // on the curve or surface falls outside by an ulp.
  for (int32_t i = 0; i < 3; ++i) {
    double slack = kRoundingSlack * (std::fabs(result.lo[i]) + std::fabs(result.hi[i]));
    box[2 * i] = result.lo[i] - slack;
    box[2 * i + 1] = result.hi[i] + slack;
  }
  return NLIB_OK;
}

}  // namespace

NlibStatus N_curbox(const NlibCurve_t* curve, double* box) {
  if (box == nullptr || !NlibCurveValid(curve)) return NLIB_INVALID;
  int32_t n = curve->polygon->last, p = curve->degree;
  const double* u = curve->knots->values;
  std::vector<Piece> pieces;
  for (int32_t k = p; k <= n; ++k) {
    if (!(u[k] < u[k + 1])) continue;
    Piece piece{p, 0, curve->dimension == 2, std::vector<NlibPoint_t>(size_t(p) + 1)};
    SpanToBezier(curve->polygon->poles + (k - p), u, k, p, piece.cp.data());
    pieces.push_back(std::move(piece));
  }
  return Finish(pieces, box);
}

NlibStatus N_surbox(const NlibSurface_t* surface, double* box) {
  if (box == nullptr || !NlibSurfaceValid(surface)) return NLIB_INVALID;
  int32_t nu = surface->net->lastU, nv = surface->net->lastV, p = surface->degreeU, q = surface->degreeV;
  const double* u = surface->knotsU->values;
  const double* v = surface->knotsV->values;
  std::vector<Piece> pieces;
  NlibPoint_t column[kNlibBasisSize], bezier[kNlibBasisSize];
  std::vector<NlibPoint_t> rowsInV(size_t(p + 1) * (q + 1));
  for (int32_t ku = p; ku <= nu; ++ku) {
    if (!(u[ku] < u[ku + 1])) continue;
    for (int32_t kv = q; kv <= nv; ++kv) {
      if (!(v[kv] < v[kv + 1])) continue;
      // Bezier in v for each of the p + 1 rows of the span, then in u for each column.
      for (int32_t i = 0; i <= p; ++i) {
        SpanToBezier(surface->net->rows[ku - p + i] + (kv - q), v, kv, q, &rowsInV[size_t(i) * (q + 1)]);
      }
      Piece piece{p, q, false, std::vector<NlibPoint_t>(size_t(p + 1) * (q + 1))};
      for (int32_t j = 0; j <= q; ++j) {
        for (int32_t i = 0; i <= p; ++i) column[i] = rowsInV[size_t(i) * (q + 1) + j];
        SpanToBezier(column, u, ku, p, bezier);
        for (int32_t i = 0; i <= p; ++i) piece.cp[size_t(i) * (q + 1) + j] = bezier[i];
      }
      pieces.push_back(std::move(piece));
    }
  }
  return Finish(pieces, box);
}
