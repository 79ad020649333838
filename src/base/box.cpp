// Axis-aligned boxes.
#include "base/box.h"

#include <cfloat>
#include <cmath>

#include "base/Ray.h"
#include "base/geomath.h"

using namespace geo;

namespace {

const char kSrc[] = "src/box";
const double kObbAllowance = 1e-6;  // added to the absolute rotation terms of the box-box test

// Any index other than 0 or 1 reads z, so i has to stay within 0..2, as the loops below keep it.
inline double Coord(const Vec3_t& p, int i) { return i == 0 ? p.x : (i == 1 ? p.y : p.z); }
inline void SetCoord(Vec3_t* p, int i, double v) {
  if (i == 0) {
    p->x = v;
  } else if (i == 1) {
    p->y = v;
  } else {
    p->z = v;
  }
}

// The containment tests use corners rebuilt from the centre and half extent.
inline double CornerLo(const Box_t* b, int i) {
  // An axis from 2 to 6 has centre 4 and half extent 2, which gives back 2 here and 6 in CornerHi.
  // For other values rounding can move the rebuilt corner slightly off the stored bound.
  return (b->min[i] + b->max[i]) / 2.0 - (b->max[i] - b->min[i]) / 2.0;
}
inline double CornerHi(const Box_t* b, int i) {
  return (b->min[i] + b->max[i]) / 2.0 + (b->max[i] - b->min[i]) / 2.0;
}

}  // namespace

// The inverted extremes make the box neutral: the first ordinary point added replaces both bounds
// of each axis, and a union with another box gives that other box.
void BoxInitEmpty(Box_t* box) {
  for (int i = 0; i < 3; ++i) {
    box->min[i] = DBL_MAX;
    box->max[i] = -DBL_MAX;
  }
}

// Compares with the sentinels exactly, and one axis still holding one is enough for 0. Growing an
// empty box by an ordinary amount is lost to rounding at that magnitude, so it still counts as
// unset.
int32_t BoxIsSet(const Box_t* box) {
  for (int i = 0; i < 3; ++i) {
    if (box->min[i] == DBL_MAX || box->max[i] == -DBL_MAX) return 0;
  }
  return 1;
}

void BoxCopy(const Box_t* src, Box_t* dst) { *dst = *src; }

void BoxAddPoint(const Vec3_t* p, Box_t* box) {
  for (int i = 0; i < 3; ++i) {
    const double c = Coord(*p, i);
    // Both tests run, with no else between them, because the first point in an empty box must set
    // the minimum and the maximum. A NaN coordinate fails both and changes nothing.
    if (c < box->min[i]) box->min[i] = c;
    if (c > box->max[i]) box->max[i] = c;
  }
}

void BoxUnion(const Box_t* a, const Box_t* b, Box_t* out) {
  // Built in a local so that out may be the same box as a or b.
  Box_t r;
  for (int i = 0; i < 3; ++i) {
    r.min[i] = a->min[i] < b->min[i] ? a->min[i] : b->min[i];
    r.max[i] = a->max[i] > b->max[i] ? a->max[i] : b->max[i];
  }
  *out = r;
}

void BoxGrow(Box_t* box, const Vec3_t* m) {
  for (int i = 0; i < 3; ++i) {
    box->min[i] -= Coord(*m, i);
    box->max[i] += Coord(*m, i);
  }
}

void BoxGrowBy(Box_t* box, double d) {
  for (int i = 0; i < 3; ++i) {
    box->min[i] -= d;
    box->max[i] += d;
  }
}

// Compares corner with corner as whole points, so tol applies to one Dist value per corner and not
// to each coordinate.
int32_t BoxEqual(const Box_t* a, const Box_t* b, double tol) {
  const Vec3_t amin = V(a->min[0], a->min[1], a->min[2]), bmin = V(b->min[0], b->min[1], b->min[2]);
  const Vec3_t amax = V(a->max[0], a->max[1], a->max[2]), bmax = V(b->max[0], b->max[1], b->max[2]);
  return (Dist(amin, bmin) <= tol && Dist(amax, bmax) <= tol) ? 1 : 0;
}

ErrorKind BoxOverlap(const Box_t* a, const Box_t* b, int32_t* out) {
  *out = 1;
  for (int i = 0; i < 3; ++i) {
    // A gap on one axis settles the answer. Ranges 0..1 and 1..2 have no gap, since 1 > 1 is
    // false.
    if (a->min[i] > b->max[i] || b->min[i] > a->max[i]) {
      *out = 0;
      break;
    }
  }
  return ERR_OK;
}

ErrorKind BoxOverlap2D(const Box_t* a, const Box_t* b, int32_t* out) {
  *out = 1;
  for (int i = 0; i < 2; ++i) {
    if (a->min[i] > b->max[i] || b->min[i] > a->max[i]) {
      *out = 0;
      break;
    }
  }
  return ERR_OK;
}

void BoxContainsPoint(const Vec3_t* p, const Box_t* box, int32_t* out) {
  *out = 1;
  for (int i = 0; i < 3; ++i) {
    const double c = Coord(*p, i);
    // The negated form makes a NaN coordinate count as outside.
    if (!(box->min[i] <= c && c <= box->max[i])) {
      *out = 0;
      return;
    }
  }
}

void BoxContainsPoint2D(const double p[2], const Box_t* box, int32_t* out) {
  *out = (box->min[0] <= p[0] && p[0] <= box->max[0] && box->min[1] <= p[1] && p[1] <= box->max[1]) ? 1 : 0;
}

void BoxContainsPointTol(const Vec3_t* p, const Box_t* box, double tol, int32_t* out) {
  *out = 1;
  for (int i = 0; i < 3; ++i) {
    const double c = Coord(*p, i);
    // For bounds 0..10 and tol 0.5, a coordinate of 10.5 passes and 10.75 fails.
    if (!(c - box->max[i] <= tol && c - box->min[i] >= -tol)) {
      *out = 0;
      return;
    }
  }
}

void BoxInsideBox(const Box_t* a, const Box_t* b, int32_t* out) {
  *out = 1;
  // The bits of k pick the corner: bit 0 for x, bit 1 for y, bit 2 for z, so k = 5 is high x, low
  // y, high z. The first corner outside b ends the search.
  for (int k = 0; k < 8; ++k) {
    const Vec3_t c = V((k & 1) ? CornerHi(a, 0) : CornerLo(a, 0), (k & 2) ? CornerHi(a, 1) : CornerLo(a, 1),
                       (k & 4) ? CornerHi(a, 2) : CornerLo(a, 2));
    int32_t in = 0;
    BoxContainsPoint(&c, b, &in);
    if (!in) {
      *out = 0;
      return;
    }
  }
}

void BoxInsideBox2D(const Box_t* a, const Box_t* b, int32_t* out) {
  *out = 1;
  for (int k = 0; k < 4; ++k) {
    const double c[2] = {(k & 1) ? CornerHi(a, 0) : CornerLo(a, 0), (k & 2) ? CornerHi(a, 1) : CornerLo(a, 1)};
    int32_t in = 0;
    BoxContainsPoint2D(c, b, &in);
    if (!in) {
      *out = 0;
      return;
    }
  }
}

void BoxInsideBoxTol(const Box_t* a, const Box_t* b, double tol, int32_t* out) {
  *out = 1;
  for (int k = 0; k < 8; ++k) {
    const Vec3_t c = V((k & 1) ? CornerHi(a, 0) : CornerLo(a, 0), (k & 2) ? CornerHi(a, 1) : CornerLo(a, 1),
                       (k & 4) ? CornerHi(a, 2) : CornerLo(a, 2));
    int32_t in = 0;
    BoxContainsPointTol(&c, b, tol, &in);
    if (!in) {
      *out = 0;
      return;
    }
  }
}

// Only p[axis] is used. Splitting x 0..10 at 4 gives 0..4 and 4..10, both holding the shared
// plane; a cut exactly on a bound is accepted and leaves one part with zero thickness. Both checks
// come before the outputs are touched, so a failure leaves them as they were.
ErrorKind BoxSplit(const double p[3], int32_t axis, const Box_t* box, Box_t* lower, Box_t* upper) {
  if (axis < 0 || axis > 2) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double c = p[axis];
  if (c < box->min[axis] || c > box->max[axis]) return ErrorFail(ERR_OUTSIDE_BOX, kSrc);
  // The copy allows lower or upper to be the box being split.
  const Box_t src = *box;
  *lower = src;
  *upper = src;
  lower->max[axis] = c;
  upper->min[axis] = c;
  return ERR_OK;
}

ErrorKind BoxTransform(const Box_t* box, const double m[3][3], const Vec3_t* t, Box_t* out) {
  Box_t r;
  for (int i = 0; i < 3; ++i) {
    double lo = Coord(*t, i), hi = lo;
    for (int j = 0; j < 3; ++j) {
      // Taking the smaller and the larger product per term finds the extremes over all eight
      // corners without building them. A factor of -1 on a y range 2..5 gives -2 and -5, so lo
      // takes -5 and hi takes -2.
      const double a = m[i][j] * box->min[j];
      const double b = m[i][j] * box->max[j];
      lo += a < b ? a : b;
      hi += a > b ? a : b;
    }
    r.min[i] = lo;
    r.max[i] = hi;
  }
  *out = r;
  return ERR_OK;
}

void BoxMaxDistanceToLine(const Box_t* box, const Vec3_t* margin, const Vec3_t* linePoint, const Vec3_t* lineDir,
                          double* out) {
  *out = 0.0;
  if (box == nullptr) return;
  double lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    // Sorting each pair first makes a box with swapped bounds give the same result as the ordered
    // one.
    lo[i] = box->min[i] < box->max[i] ? box->min[i] : box->max[i];
    hi[i] = box->min[i] < box->max[i] ? box->max[i] : box->min[i];
  }
  // The margin raises the top but does not lower the bottom.
  const double xs[2] = {lo[0] - margin->x, hi[0] + margin->x};
  const double ys[2] = {lo[1] - margin->y, hi[1] + margin->y};
  const double zs[2] = {hi[2] + margin->z, lo[2]};
  double best = 0.0;
  // Distance to a line is convex, so its maximum over a box lies at a corner and eight samples are
  // enough.
  for (int k = 0; k < 8; ++k) {
    const Vec3_t c = V(xs[k & 1], ys[(k >> 1) & 1], zs[(k >> 2) & 1]);
    double d = 0.0;
    RayPointDistance(linePoint, lineDir, &c, &d);
    if (d > best) best = d;
  }
  *out = best;
}

// For each axis where the origin is outside, only the face on the origin's side can be the entry.
// The ray is inside the box only after passing all of those planes, so the largest parameter T
// decides. With a box of 0..10 on each axis, origin (-5, -2, 5) and direction (1, 1, 0), T is 5, 2
// and -1; x wins and the point is (0, 3, 5). The direction need not have unit length.
void BoxRayHit(const Box_t* box, const Vec3_t* origin, const Vec3_t* dir, int32_t* hit, Vec3_t* point) {
  double candidate[3] = {0.0, 0.0, 0.0};
  bool middle[3];
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    const double o = Coord(*origin, i);
    middle[i] = false;
    if (o < box->min[i]) {
      candidate[i] = box->min[i];
      inside = false;
    } else if (o > box->max[i]) {
      candidate[i] = box->max[i];
      inside = false;
    } else {
      middle[i] = true;
    }
  }
  if (inside) {
    *point = *origin;
    *hit = 1;
    return;
  }
  double T[3];
  for (int i = 0; i < 3; ++i) {
    const double d = Coord(*dir, i);
    // The -1 marks an axis that offers no entry plane: the origin is already between its bounds,
    // or the ray runs parallel to it.
    T[i] = (!middle[i] && d != 0.0) ? (candidate[i] - Coord(*origin, i)) / d : -1.0;
  }
  int w = 0;
  for (int i = 1; i < 3; ++i) {
    if (T[i] > T[w]) w = i;
  }
  // No entry plane lies ahead of the origin. This exit leaves point unwritten, whereas a miss
  // found in the loop below has already written it.
  if (T[w] < 0.0) {
    *hit = 0;
    return;
  }
  *hit = 1;
  for (int i = 0; i < 3; ++i) {
    if (i == w) {
      // The winning axis takes the bound itself, so rounding cannot push the point off the face.
      SetCoord(point, i, candidate[i]);
      continue;
    }
    const double c = Coord(*origin, i) + T[w] * Coord(*dir, i);
    SetCoord(point, i, c);
    // This also rejects a ray parallel to an axis on which the origin is outside: that coordinate
    // never moves into range.
    if (c < box->min[i] || c > box->max[i]) *hit = 0;
  }
}

// Separating-axis test: Tv is the offset of B's centre in A's frame, av and bv are half extents.
// Each step projects the offset on one axis and compares it with the sum of both projected radii.
// The returned numbers follow the order of the tests, so reordering them changes which axis is
// reported.
int32_t BoxObbDisjoint(const double B[3][3], const Vec3_t* Tv, const Vec3_t* av, const Vec3_t* bv) {
  // Box A sits at the origin along x, y, z; box B's axes are the columns of B.
  // Absolute values carry a small allowance so near-parallel edge axes, whose
  // cross products vanish, cannot report a separation that is only noise.
  const double T[3] = {Tv->x, Tv->y, Tv->z};
  const double a[3] = {av->x, av->y, av->z};
  const double b[3] = {bv->x, bv->y, bv->z};
  double Bf[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) Bf[i][j] = std::fabs(B[i][j]) + kObbAllowance;
  }
  double s, t;

  // A's x
  t = std::fabs(T[0]);
  // With B unrotated, unit half extents and an offset of (5, 0, 0), this compares 5 with about 2
  // and returns 1.
  if (t > a[0] + b[0] * Bf[0][0] + b[1] * Bf[0][1] + b[2] * Bf[0][2]) return 1;
  // B's x
  s = T[0] * B[0][0] + T[1] * B[1][0] + T[2] * B[2][0];
  if (std::fabs(s) > b[0] + a[0] * Bf[0][0] + a[1] * Bf[1][0] + a[2] * Bf[2][0]) return 2;
  // A's y
  t = std::fabs(T[1]);
  if (t > a[1] + b[0] * Bf[1][0] + b[1] * Bf[1][1] + b[2] * Bf[1][2]) return 3;
  // A's z
  t = std::fabs(T[2]);
  if (t > a[2] + b[0] * Bf[2][0] + b[1] * Bf[2][1] + b[2] * Bf[2][2]) return 4;
  // B's y
  s = T[0] * B[0][1] + T[1] * B[1][1] + T[2] * B[2][1];
  if (std::fabs(s) > b[1] + a[0] * Bf[0][1] + a[1] * Bf[1][1] + a[2] * Bf[2][1]) return 5;
  // B's z
  s = T[0] * B[0][2] + T[1] * B[1][2] + T[2] * B[2][2];
  if (std::fabs(s) > b[2] + a[0] * Bf[0][2] + a[1] * Bf[1][2] + a[2] * Bf[2][2]) return 6;

  // A_x x B_j
  s = T[2] * B[1][0] - T[1] * B[2][0];
  // The extents along the two crossed edges, a[0] and b[0] here, are missing because those edges
  // are perpendicular to the axis. The axis is not normalised; its length scales both sides
  // equally.
  if (std::fabs(s) > a[1] * Bf[2][0] + a[2] * Bf[1][0] + b[1] * Bf[0][2] + b[2] * Bf[0][1]) return 7;
  s = T[2] * B[1][1] - T[1] * B[2][1];
  if (std::fabs(s) > a[1] * Bf[2][1] + a[2] * Bf[1][1] + b[0] * Bf[0][2] + b[2] * Bf[0][0]) return 8;
  s = T[2] * B[1][2] - T[1] * B[2][2];
  if (std::fabs(s) > a[1] * Bf[2][2] + a[2] * Bf[1][2] + b[0] * Bf[0][1] + b[1] * Bf[0][0]) return 9;
  // A_y x B_j
  s = T[0] * B[2][0] - T[2] * B[0][0];
  if (std::fabs(s) > a[0] * Bf[2][0] + a[2] * Bf[0][0] + b[1] * Bf[1][2] + b[2] * Bf[1][1]) return 10;
  s = T[0] * B[2][1] - T[2] * B[0][1];
  if (std::fabs(s) > a[0] * Bf[2][1] + a[2] * Bf[0][1] + b[0] * Bf[1][2] + b[2] * Bf[1][0]) return 11;
  s = T[0] * B[2][2] - T[2] * B[0][2];
  if (std::fabs(s) > a[0] * Bf[2][2] + a[2] * Bf[0][2] + b[0] * Bf[1][1] + b[1] * Bf[1][0]) return 12;
  // A_z x B_j
  s = T[1] * B[0][0] - T[0] * B[1][0];
  if (std::fabs(s) > a[0] * Bf[1][0] + a[1] * Bf[0][0] + b[1] * Bf[2][2] + b[2] * Bf[2][1]) return 13;
  s = T[1] * B[0][1] - T[0] * B[1][1];
  if (std::fabs(s) > a[0] * Bf[1][1] + a[1] * Bf[0][1] + b[0] * Bf[2][2] + b[2] * Bf[2][0]) return 14;
  s = T[1] * B[0][2] - T[0] * B[1][2];
  if (std::fabs(s) > a[0] * Bf[1][2] + a[1] * Bf[0][2] + b[0] * Bf[2][1] + b[1] * Bf[2][0]) return 15;
  return 0;
}

// The first three values must match exactly, while the last three go to VecCoincidentTol as a
// vector with a tolerance. A null on either side gives 0, even when both are null.
int32_t CvPointDirEqual(const double r1[6], const double r2[6]) {
  if (r1 == nullptr || r2 == nullptr) return 0;
  if (r1[0] != r2[0] || r1[1] != r2[1] || r1[2] != r2[2]) return 0;
  const Vec3_t d1 = V(r1[3], r1[4], r1[5]), d2 = V(r2[3], r2[4], r2[5]);
  return VecCoincidentTol(&d1, &d2, 5e-7);
}
