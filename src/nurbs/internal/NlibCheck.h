// Checks of a record's shape: the counts every call verifies before it reads
// through them (cheap, constant time), and the full check of E_curinp.
#pragma once

#include <cmath>
#include <cstdint>

#include "nurbs/NlibTypes.h"

// Pointers present, degree in 1 .. kNlibMaxDegree, at least degree + 1 poles
// and knot count = pole count + degree + 1. Everything an evaluation indexes
// lies inside the arrays when this holds.
inline bool NlibCurveShapeOk(const NlibCurve_t* c) {
  if (c == nullptr || c->polygon == nullptr || c->knots == nullptr) return false;
  if (c->polygon->poles == nullptr || c->knots->values == nullptr) return false;
  int32_t p = c->degree;
  int32_t n = c->polygon->last;
  if (p < 1 || p > kNlibMaxDegree || n < p) return false;
  return int64_t(c->knots->last) == int64_t(n) + p + 1;
}

inline bool NlibSurfaceShapeOk(const NlibSurface_t* s) {
  if (s == nullptr || s->net == nullptr || s->knotsU == nullptr || s->knotsV == nullptr) return false;
  if (s->net->rows == nullptr || s->knotsU->values == nullptr || s->knotsV->values == nullptr) return false;
  int32_t p = s->degreeU, q = s->degreeV;
  int32_t nu = s->net->lastU, nv = s->net->lastV;
  if (p < 1 || p > kNlibMaxDegree || q < 1 || q > kNlibMaxDegree || nu < p || nv < q) return false;
  for (int32_t i = 0; i <= nu; ++i) {
    if (s->net->rows[i] == nullptr) return false;
  }
  return int64_t(s->knotsU->last) == int64_t(nu) + p + 1 && int64_t(s->knotsV->last) == int64_t(nv) + q + 1;
}

// Knots finite and non-decreasing, no value strictly inside the vector's ends
// more than degree + 1 times, and a domain [knot degree, knot n + 1] of
// positive length.
inline bool NlibKnotsOk(const double* u, int32_t last, int32_t degree, int32_t lastPole) {
  for (int32_t i = 0; i <= last; ++i) {
    if (!std::isfinite(u[i])) return false;
    if (i > 0 && u[i] < u[i - 1]) return false;
  }
  int32_t run = 1;
  for (int32_t i = 1; i <= last; ++i) {
    run = (u[i] == u[i - 1]) ? run + 1 : 1;
    if (run > degree + 1 && u[i] > u[0] && u[i] < u[last]) return false;
  }
  return u[degree] < u[lastPole + 1];
}

// Weights finite and positive, coordinates finite.
inline bool NlibPoleOk(const NlibPoint_t& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w) && p.w > 0.0;
}

inline bool NlibCurveValid(const NlibCurve_t* c) {
  if (!NlibCurveShapeOk(c)) return false;
  for (int32_t i = 0; i <= c->polygon->last; ++i) {
    if (!NlibPoleOk(c->polygon->poles[i])) return false;
  }
  return NlibKnotsOk(c->knots->values, c->knots->last, c->degree, c->polygon->last);
}

inline bool NlibSurfaceValid(const NlibSurface_t* s) {
  if (!NlibSurfaceShapeOk(s)) return false;
  for (int32_t i = 0; i <= s->net->lastU; ++i) {
    for (int32_t j = 0; j <= s->net->lastV; ++j) {
      if (!NlibPoleOk(s->net->rows[i][j])) return false;
    }
  }
  return NlibKnotsOk(s->knotsU->values, s->knotsU->last, s->degreeU, s->net->lastU) &&
         NlibKnotsOk(s->knotsV->values, s->knotsV->last, s->degreeV, s->net->lastV);
}
