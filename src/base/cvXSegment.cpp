// Crossings of two segments in XY. Below the arcs: the arc constructions
// find centres as crossings of bisectors.
#include <algorithm>
#include <cmath>

#include "base/cv.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/internal/cvXShared.h"
#include "base/tol.h"

using namespace geo;
using namespace cvx;

namespace {

const char kSrc[] = "src/cvXSegment";

}  // namespace

ErrorKind CvXLineLine(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* Q0, const Vec3_t* Q1, Vec3_t* X, double* t,
                      double* u, Vec3_t* X2, double* t2, double* u2, int32_t* state) {
  *state = CVX_NONE;
  const double d1x = P1->x - P0->x, d1y = P1->y - P0->y;
  const double d2x = Q1->x - Q0->x, d2y = Q1->y - Q0->y;
  const double L1 = std::sqrt(d1x * d1x + d1y * d1y);
  const double L2 = std::sqrt(d2x * d2x + d2y * d2y);
  if (L1 <= kTolZero && L2 <= kTolZero) return ERR_OK;

  if (L1 <= kTolZero || L2 <= kTolZero) {
    // One segment is a point: it meets the other when it lies on it.
    const bool pDegenerate = L1 <= kTolZero;
    const Vec3_t* A0 = pDegenerate ? P0 : Q0;
    const Vec3_t* A1 = pDegenerate ? P1 : Q1;
    const Vec3_t* O0 = pDegenerate ? Q0 : P0;
    const Vec3_t* O1 = pDegenerate ? Q1 : P1;
    const Vec3_t M = V((A0->x + A1->x) / 2.0, (A0->y + A1->y) / 2.0, (A0->z + A1->z) / 2.0);
    double* otherParam = pDegenerate ? u : t;
    double* ownParam = pDegenerate ? t : u;
    double dist = 0.0;
    ErrorKind rc = CvProjectOnLine2D(&M, O0, O1, X, otherParam, &dist);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*otherParam >= -kSnap && *otherParam <= 1.0 + kSnap && dist < kTolZero) {
      *ownParam = 0.0;
      *state = CVX_MEET;
    }
    return ERR_OK;
  }

  const double cross = (d1x / L1) * (d2y / L2) - (d1y / L1) * (d2x / L2);
  bool parallel = std::fabs(cross) <= kTolZero;
  // Rounding of the end points turns a short piece far from the origin by
  // more than 1e-14, and a crossing computed then is set by that rounding.
  // Pieces whose ends all lie within the point tolerance of the other's line
  // are one line. Such ends require the directions to part by at most twice
  // the tolerance over the longer piece, which spares the four products for
  // nearly every pair.
  if (!parallel && std::fabs(cross) * std::max(L1, L2) <= 2.0 * kPointTol) {
    parallel = NearLine(P0, d1x, d1y, L1, Q0) && NearLine(P0, d1x, d1y, L1, Q1) && NearLine(Q0, d2x, d2y, L2, P0) &&
               NearLine(Q0, d2x, d2y, L2, P1);
  }
  if (parallel) {
    int32_t sQ0 = 0, sQ1 = 0, sP0 = 0, sP1 = 0;
    int32_t pQ0 = 0, pQ1 = 0, pP0 = 0, pP1 = 0;
    CvPointVsSegment(P0, P1, Q0, &sQ0, &pQ0);
    CvPointVsSegment(P0, P1, Q1, &sQ1, &pQ1);
    CvPointVsSegment(Q0, Q1, P0, &sP0, &pP0);
    CvPointVsSegment(Q0, Q1, P1, &sP1, &pP1);
    *state = CVX_PARALLEL;
    if (sQ0 * sQ1 < 1 && sP0 * sP1 < 1) {
      int32_t count = 0;
      CvXSegmentOverlap(P0, P1, Q0, Q1, pP0, pP1, pQ0, pQ1, X, t, u, X2, t2, u2, &count);
      if (count == 2) *state = CVX_OVERLAP;
    }
    return ERR_OK;
  }

  // End points on axis-parallel segments are taken exactly; a later hit
  // overrides an earlier one.
  bool hit = false;
  if (std::fabs(d1x) <= kTolZero) {
    if (std::fabs(Q0->x - P0->x) <= kSnap) {
      *u = 0.0;
      *t = (Q0->y - P0->y) / d1y;
      *X = *Q0;
      hit = true;
    }
    if (std::fabs(Q1->x - P0->x) <= kSnap) {
      *u = 1.0;
      *t = (Q1->y - P0->y) / d1y;
      *X = *Q1;
      hit = true;
    }
  } else if (std::fabs(d1y) <= kTolZero) {
    if (std::fabs(Q0->y - P0->y) <= kSnap) {
      *u = 0.0;
      *t = (Q0->x - P0->x) / d1x;
      *X = *Q0;
      hit = true;
    }
    if (std::fabs(Q1->y - P0->y) <= kSnap) {
      *u = 1.0;
      *t = (Q1->x - P0->x) / d1x;
      *X = *Q1;
      hit = true;
    }
  }
  if (std::fabs(d2x) <= kTolZero) {
    if (std::fabs(P0->x - Q0->x) <= kSnap) {
      *t = 0.0;
      *u = (P0->y - Q0->y) / d2y;
      *X = *P0;
      hit = true;
    }
    if (std::fabs(P1->x - Q0->x) <= kSnap) {
      *t = 1.0;
      *u = (P1->y - Q0->y) / d2y;
      *X = *P1;
      hit = true;
    }
  }
  if (std::fabs(d2y) <= kTolZero) {
    if (std::fabs(P0->y - Q0->y) <= kSnap) {
      *t = 0.0;
      *u = (P0->x - Q0->x) / d2x;
      *X = *P0;
      hit = true;
    }
    if (std::fabs(P1->y - Q0->y) <= kSnap) {
      *t = 1.0;
      *u = (P1->x - Q0->x) / d2x;
      *X = *P1;
      hit = true;
    }
  }
  *state = CVX_OUTSIDE;
  if (!hit) {
    // Not parallel, so den is well away from 0 relative to the lengths.
    const double den = d2x * d1y - d2y * d1x;
    double tt = ((Q0->y - P0->y) * d2x - (Q0->x - P0->x) * d2y) / den;
    double uu = ((Q0->y - P0->y) * d1x - (Q0->x - P0->x) * d1y) / den;
    if (std::fabs(tt) <= kSnap) tt = 0.0;
    if (std::fabs(tt - 1.0) <= kSnap) tt = 1.0;
    if (std::fabs(uu) <= kSnap) uu = 0.0;
    if (std::fabs(uu - 1.0) <= kSnap) uu = 1.0;
    *t = tt;
    *u = uu;
    Vec3_t x = V(P0->x + tt * d1x, P0->y + tt * d1y, 0.0);
    if (P0->x == P1->x) x.x = P0->x;
    if (P0->y == P1->y) x.y = P0->y;
    if (Q0->x == Q1->x) x.x = Q0->x;
    if (Q0->y == Q1->y) x.y = Q0->y;
    *X = x;
  }
  if (InUnit(*t) && InUnit(*u)) *state = CVX_MEET;
  return ERR_OK;
}

ErrorKind CvXLineLineSimple(const double P0[2], const double P1[2], const double Q0[2], const double Q1[2],
                            double X[2], double* t, double* u, int32_t* state) {
  const double den = (Q1[0] - Q0[0]) * (P1[1] - P0[1]) - (Q1[1] - Q0[1]) * (P1[0] - P0[0]);
  if (std::fabs(den) <= kTolZero) {
    *state = -1;
    return ERR_OK;
  }
  *state = 1;
  const double e = (Q0[1] - P0[1]) * (Q1[0] - Q0[0]) - (Q0[0] - P0[0]) * (Q1[1] - Q0[1]);
  const double f = (Q0[1] - P0[1]) * (P1[0] - P0[0]) - (Q0[0] - P0[0]) * (P1[1] - P0[1]);
  *t = std::fabs(e) <= kTolZero ? 0.0 : e / den;
  *u = std::fabs(f) <= kTolZero ? 0.0 : f / den;
  X[0] = P0[0] + *t * (P1[0] - P0[0]);
  X[1] = P0[1] + *t * (P1[1] - P0[1]);
  if (InUnit(*t) && InUnit(*u)) *state = 0;
  return ERR_OK;
}

ErrorKind CvPointVsSegment(const Vec3_t* A, const Vec3_t* B, const Vec3_t* C, int32_t* side, int32_t* position) {
  const double c = (C->x - A->x) * (B->y - A->y) - (C->y - A->y) * (B->x - A->x);
  const double ab = Dist2XY(*B, *A);
  // The cross product is C's distance from the line times |AB|: C is off the
  // line when that distance exceeds the point tolerance. A segment without
  // length has no line; its product stays against the fixed zero.
  const double limit = ab > kZero2 ? kPointTol * std::sqrt(ab) : kTolZero;
  if (c > limit) {
    *side = -1;
    *position = 0;
    return ERR_OK;
  }
  if (-c > limit) {
    *side = 1;
    *position = 0;
    return ERR_OK;
  }
  if ((C->x - A->x) * (B->x - A->x) < -kZero2 || (C->y - A->y) * (B->y - A->y) < -kZero2) {
    *side = -1;
    *position = 0;
    return ERR_OK;
  }
  const double ac = Dist2XY(*C, *A);
  if (ab <= kZero2) {
    *position = -1;
  } else if (ac <= kZero2) {
    *side = 0;
    *position = 2;
  } else if (ab - ac > kZero2) {
    *side = 0;
    *position = 1;
  } else if (ac - ab > kZero2) {
    *side = 1;
    *position = 0;
  } else {
    *side = 0;
    *position = 3;
  }
  return ERR_OK;
}

ErrorKind CvXSegmentOverlap(const Vec3_t* P0, const Vec3_t* P1, const Vec3_t* Q0, const Vec3_t* Q1, int32_t posP0,
                            int32_t posP1, int32_t posQ0, int32_t posQ1, Vec3_t* X, double* t, double* u, Vec3_t* X2,
                            double* t2, double* u2, int32_t* count) {
  struct Slot {
    Vec3_t x;
    double t, u;
  } slots[2] = {{{0, 0, 0}, 0, 0}, {{0, 0, 0}, 0, 0}};
  int n = 0;
  bool useQ0 = true, useQ1 = true;
  if (posP0 != 0) {
    slots[n++] = {*P0, 0.0, ParamOn(P0, Q0, Q1)};
    if (posP0 == 2) useQ0 = false;
    if (posP0 == 3) useQ1 = false;
  }
  if (posP1 != 0) {
    slots[n++] = {*P1, 1.0, ParamOn(P1, Q0, Q1)};
    if (posP1 == 3) useQ1 = false;
    if (posP1 == 2) useQ0 = false;
  }
  if (useQ0 && posQ0 != 0 && n < 2) slots[n++] = {*Q0, ParamOn(Q0, P0, P1), 0.0};
  if (useQ1 && posQ1 != 0 && n < 2) slots[n++] = {*Q1, ParamOn(Q1, P0, P1), 1.0};
  if (n == 2) {
    const int first = slots[1].t < slots[0].t ? 1 : 0;
    const Slot& a = slots[first];
    const Slot& b = slots[1 - first];
    *X = a.x;
    *t = a.t;
    *u = a.u;
    *X2 = b.x;
    *t2 = b.t;
    *u2 = b.u;
  } else {
    *X = slots[0].x;
    *t = slots[0].t;
    *u = slots[0].u;
    *X2 = slots[0].x;
    *t2 = 0.0;
    *u2 = 0.0;
  }
  *count = n;
  return ERR_OK;
}
