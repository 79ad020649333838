#include "position/internal/TposSegment.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/cv.h"
#include "position/internal/TposSolvers.h"
#include "tools/Tool.h"

namespace {

constexpr const char* kSrc = "TposSegment";

// Parameter range of a contact inside the segment: (-kTposTol, kTolAboveEnd).
constexpr double kTolAboveEnd = 1.00000000000001;
// A bound on the bisection steps of the corner ring search.
constexpr int kTorusMaxBisections = 200;
// The iterative corner solver.
constexpr int kCornerIterations = 5000;
constexpr double kCornerLastMove = 9.999999999999999e-5;
constexpr double kCornerParamLo = 1e-14;
constexpr double kCornerParamHi = 0.99999999999999;
constexpr double kCornerStartSecond = 1e-13;
constexpr int kConeSamples = 100;

void NoContact(const double query[2], Vec3_t* position, int32_t* endCode) {
  *position = Vec3_t{query[0], query[1], -DBL_MAX};
  *endCode = 0;
}

Vec3_t At(const Vec3_t* p0, const Vec3_t* p1, double t) {
  return Vec3_t{p0->x + t * (p1->x - p0->x), p0->y + t * (p1->y - p0->y), p0->z + t * (p1->z - p0->z)};
}

double Dist2XY(const double query[2], const Vec3_t* p) {
  const double dx = p->x - query[0], dy = p->y - query[1];
  return dx * dx + dy * dy;
}

// The end code of a contact at parameter t: the ends by their codes, any
// point strictly between them 3.
int32_t CodeAt(double t) { return t <= 0.0 ? 1 : (t >= 1.0 ? 2 : 3); }

double Clamp01(double t) { return std::min(1.0, std::max(0.0, t)); }

// Contact at parameter t (clamped onto the segment) with the tip height.
void SetContact(const Vec3_t* p0, const Vec3_t* p1, double t, double tip, Vec3_t* contact, Vec3_t* position,
                int32_t* endCode) {
  const double c = Clamp01(t);
  *contact = c == 0.0 ? *p0 : (c == 1.0 ? *p1 : At(p0, p1, c));
  position->z = tip;
  *endCode = CodeAt(c);
}

// Roots of |p0 + t D - q| = radius in XY, with the tolerances of the flat
// solver. Returns the number of roots (0 or 2, a double root twice).
int CylinderRoots(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1, double* ta,
                  double* tb) {
  const double dx = p1->x - p0->x, dy = p1->y - p0->y;
  const double ex = p0->x - query[0], ey = p0->y - query[1];
  const double E = dx * dx + dy * dy;
  const double B = 2.0 * (ex * dx + ey * dy);
  const double C = ex * ex + ey * ey - radius * radius;
  const double S = B * B - 4.0 * E * C;
  double sq;
  if (std::fabs(S) <= kTposTol) {
    if (std::fabs(B) <= kTposTol || std::fabs(E) <= kTposTol) return 0;
    sq = 0.0;
  } else {
    if (S < 0.0 || std::fabs(E) <= kTposTol) return 0;
    sq = std::sqrt(S);
  }
  *ta = (-B + sq) / (2.0 * E);
  *tb = (-B - sq) / (2.0 * E);
  return 2;
}

// The crossing whose point is higher (the second on a tie), or lower.
bool CylinderCrossing(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1, bool high,
                      double* t) {
  double ta, tb;
  if (CylinderRoots(query, radius, p0, p1, &ta, &tb) == 0) return false;
  const double dz = p1->z - p0->z;
  const double za = ta * dz, zb = tb * dz;
  *t = high ? (za > zb ? ta : tb) : (za < zb ? ta : tb);
  return std::isfinite(*t);
}

// Height of the corner profile above the tip at XY distance p.
double CornerProfile(double inner, double corner, double p) {
  const double x = p - inner;
  const double a = corner * corner - x * x;
  return a <= 0.0 ? corner : corner - std::sqrt(a);
}

// Keeps the candidate when nothing was found yet or it is strictly higher.
void Take(const Vec3_t& contact, double tip, int32_t code, Vec3_t* bestContact, Vec3_t* bestPosition,
          int32_t* bestCode) {
  if (code == 0) return;
  if (*bestCode == 0 || tip > bestPosition->z) {
    *bestContact = contact;
    bestPosition->z = tip;
    *bestCode = code;
  }
}

// The corner point solver at one end as a candidate.
void CornerEnd(const double query[2], double outer, double corner, const Vec3_t* p, int32_t code, Vec3_t* contact,
               Vec3_t* position, int32_t* endCode) {
  Vec3_t pos;
  int32_t found = 0;
  TposPointCorner(query, outer, corner, p, &pos, &found);
  if (found != 0) Take(*p, pos.z, code, contact, position, endCode);
}

// The highest tip the cone forces over the segment: the ends (the cone point
// solver), the rims' crossings and, along a non-vertical segment, the point
// where the flank is tangent to the segment's line. tangentAzimuth selects
// how that tangent point is found: from the foot of the axis on the line, or
// by the azimuths at which the flank meets the line.
void ConeHighest(const double query[2], const TposShape_t* s, const Vec3_t* p0, const Vec3_t* p1,
                 bool tangentAzimuth, Vec3_t* contact, Vec3_t* position, int32_t* endCode) {
  NoContact(query, position, endCode);
  Vec3_t pos;
  int32_t found = 0;
  TposPointCone(query, s, p0, &pos, &found);
  if (found != 0) Take(*p0, pos.z, 1, contact, position, endCode);
  TposPointCone(query, s, p1, &pos, &found);
  if (found != 0) Take(*p1, pos.z, 2, contact, position, endCode);

  const double dx = p1->x - p0->x, dy = p1->y - p0->y, dz = p1->z - p0->z;
  const double L = TposLenXY(dx, dy);
  if (!(L > kTposTol)) return;  // vertical: the higher end is the answer
  const double ux = dx / L, uy = dy / L;
  const double qx = query[0] - p0->x, qy = query[1] - p0->y;
  const double sf = qx * ux + qy * uy;                // XY coordinate of the axis's foot along the line
  const double e = std::fabs(qx * uy - qy * ux);      // XY distance of the line from the axis
  const double m = dz / L;                            // rise per unit of XY length
  const double span = s->Rt - s->Rb;
  auto interior = [&](double sigma, double tip) {
    const double t = sigma / L;
    if (t > 0.0 && t < 1.0) Take(At(p0, p1, t), tip, 3, contact, position, endCode);
  };
  // The rims: a point at radius Rb or Rt forces the tip hb or hb + Lc below it.
  const double rims[2] = {s->Rb, s->Rt};
  const double rimHeights[2] = {s->hb, s->hb + s->Lc};
  for (int k = 0; k < 2; ++k) {
    // Inclusive at the rim, as the point solver is.
    if (!(e <= rims[k] + kTposTol)) continue;
    const double root = std::sqrt(std::max(0.0, rims[k] * rims[k] - e * e));
    for (const double sigma : {sf - root, sf + root}) interior(sigma, p0->z + m * sigma - rimHeights[k]);
  }
  if (!(span > kTposTol)) return;  // a cone without flank touches with its rims only
  // The flank rises Lc over span; it is tangent to the line where s / d = m span / Lc.
  const double ratio = m * span / s->Lc;
  if (!(std::fabs(ratio) < 1.0)) return;
  double sigma;
  double d;
  if (!tangentAzimuth) {
    const double st = e * ratio / std::sqrt(1.0 - ratio * ratio);
    sigma = sf + st;
    d = TposLenXY(e, st);
  } else {
    // The two azimuths from the arc cosine; the one whose ray from the axis
    // meets the line ahead of it gives the contact.
    const double tanRatio = m * s->tanA;
    if (!(std::fabs(tanRatio) <= 1.0)) return;
    const double theta = std::atan2(uy, ux);
    const double psi = std::acos(tanRatio);
    bool hit = false;
    for (const double phi : {theta + psi, theta - psi}) {
      const double wx = std::cos(phi), wy = std::sin(phi);
      const double den = wx * uy - wy * ux;
      if (std::fabs(den) <= kTposTol) continue;
      const double lambda = (-qx * uy + qy * ux) / den;  // along the ray from the axis
      if (!(lambda > 0.0)) continue;
      sigma = (-qx * wy + qy * wx) / den;
      d = lambda;
      hit = true;
      break;
    }
    if (!hit) return;
  }
  if (d < s->Rb || d > s->Rt) return;
  interior(sigma, p0->z + m * sigma - s->hb - (d - s->Rb) * s->Lc / span);
}

bool Finite(const Vec3_t* p) { return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z); }

}  // namespace

ErrorKind TposSegmentCylinderHigh(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1,
                                  Vec3_t* point, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  double t;
  if (!CylinderCrossing(query, radius, p0, p1, true, &t)) return ERR_OK;
  *point = At(p0, p1, t);
  position->z = point->z;
  *found = 1;
  return ERR_OK;
}

ErrorKind TposSegmentCylinderLow(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1,
                                 Vec3_t* point, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  double t;
  if (!CylinderCrossing(query, radius, p0, p1, false, &t)) return ERR_OK;
  *point = At(p0, p1, t);
  position->z = point->z;
  *found = 1;
  return ERR_OK;
}

ErrorKind TposSegmentFlat(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1, Vec3_t* contact,
                          Vec3_t* position, int32_t* endCode) {
  NoContact(query, position, endCode);
  const double d0 = std::sqrt(Dist2XY(query, p0)), d1 = std::sqrt(Dist2XY(query, p1));
  if (TposLenXY(p1->x - p0->x, p1->y - p0->y) < kTposTol) {
    // Vertical: the flat rests on the higher end.
    if (d0 > radius) return ERR_OK;
    if (p1->z > p0->z) SetContact(p0, p1, 1.0, p1->z, contact, position, endCode);
    else SetContact(p0, p1, 0.0, p0->z, contact, position, endCode);
    return ERR_OK;
  }
  const Vec3_t q{query[0], query[1], 0.0};
  Vec3_t foot;
  double s, m;
  const ErrorKind rc = CvProjectOnSegment2D(&q, p0, p1, &foot, &s, &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (m >= radius + kTposTol) return ERR_OK;
  if (std::fabs(m - radius) <= kTposTol) {
    const Vec3_t c = At(p0, p1, Clamp01(s));
    SetContact(p0, p1, s, c.z, contact, position, endCode);  // the rim touches the segment's projection
    return ERR_OK;
  }
  if (std::fabs(d0 - radius) <= kTposTol && p0->z >= p1->z - kTposTol) {
    SetContact(p0, p1, 0.0, p0->z, contact, position, endCode);
    return ERR_OK;
  }
  if (std::fabs(d1 - radius) <= kTposTol && p1->z >= p0->z - kTposTol) {
    SetContact(p0, p1, 1.0, p1->z, contact, position, endCode);
    return ERR_OK;
  }
  if (d0 < radius && d1 < radius) {
    // Wholly within the disc: the flat rests on the higher end. This is also
    // the answer for a segment too short in XY for the crossing equation.
    if (p1->z > p0->z) SetContact(p0, p1, 1.0, p1->z, contact, position, endCode);
    else SetContact(p0, p1, 0.0, p0->z, contact, position, endCode);
    return ERR_OK;
  }
  double t;
  if (!CylinderCrossing(query, radius, p0, p1, true, &t)) return ERR_OK;
  if (t >= -kTposTol && t <= kTolAboveEnd) {
    const Vec3_t c = At(p0, p1, Clamp01(t));
    SetContact(p0, p1, t, c.z, contact, position, endCode);
  } else if (t > 1.0) {
    if (radius > d1) SetContact(p0, p1, 1.0, p1->z, contact, position, endCode);
  } else if (radius > d0) {
    SetContact(p0, p1, 0.0, p0->z, contact, position, endCode);
  }
  return ERR_OK;
}

ErrorKind TposSegmentBall(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1, Vec3_t* contact,
                          Vec3_t* position, int32_t* endCode) {
  NoContact(query, position, endCode);
  const double dx = p1->x - p0->x, dy = p1->y - p0->y, dz = p1->z - p0->z;
  const double L2 = dx * dx + dy * dy;
  const double rr = radius * radius;
  Vec3_t pos;
  int32_t found = 0;
  auto atEnd = [&](const Vec3_t* p, double t) {
    TposPointBall(query, radius, p, &pos, &found);
    if (found != 0) SetContact(p0, p1, t, pos.z, contact, position, endCode);
  };
  if (L2 < kTposTol) {
    // Vertical or too short in XY for the line equation: the higher of the
    // ends' tips (the higher end for a vertical segment).
    if (rr < Dist2XY(query, p0) && rr < Dist2XY(query, p1)) return ERR_OK;
    Vec3_t pos0;
    int32_t found0 = 0;
    TposPointBall(query, radius, p0, &pos0, &found0);
    TposPointBall(query, radius, p1, &pos, &found);
    if (found != 0 && (found0 == 0 || pos.z > pos0.z)) SetContact(p0, p1, 1.0, pos.z, contact, position, endCode);
    else if (found0 != 0) SetContact(p0, p1, 0.0, pos0.z, contact, position, endCode);
    return ERR_OK;
  }
  const Vec3_t q{query[0], query[1], 0.0};
  Vec3_t foot;
  double s, m;
  const ErrorKind rc = CvProjectOnSegment2D(&q, p0, p1, &foot, &s, &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double t2 = m * m;
  if (t2 > rr + kTposTol) return ERR_OK;
  if (t2 > rr) {
    // Beyond the radius by rounding only: the equator touches the nearest point.
    const Vec3_t c = At(p0, p1, Clamp01(s));
    SetContact(p0, p1, s, c.z - radius, contact, position, endCode);
    return ERR_OK;
  }
  // The centre on the axis at distance radius from the line: with
  // w = p0.z - Zc, L2 w^2 - 2 u dz w + (H A - u^2 - H rr) = 0.
  const double ex = p0->x - query[0], ey = p0->y - query[1];
  const double A = ex * ex + ey * ey;
  const double u = ex * dx + ey * dy;
  const double H = L2 + dz * dz;
  double disc = (u * dz) * (u * dz) - L2 * (H * A - u * u - H * rr);
  if (disc < 0.0) disc = 0.0;  // the line passes within the radius: negative only by rounding
  const double w = (u * dz - std::sqrt(disc)) / L2;
  const double Zc = p0->z - w;
  const double t = (-w * dz - u) / H;
  if (t > -kTposTol && t < kTolAboveEnd) {
    SetContact(p0, p1, t, Zc - radius, contact, position, endCode);
  } else if (t > 1.0) {
    atEnd(p1, 1.0);
  } else {
    atEnd(p0, 0.0);
  }
  return ERR_OK;
}

ErrorKind TposSegmentTorus(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p0,
                           const Vec3_t* p1, Vec3_t* contact, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  const double inner = outerRadius - cornerRadius;
  const double dx = p1->x - p0->x, dy = p1->y - p0->y, dz = p1->z - p0->z;
  const double ex = p0->x - query[0], ey = p0->y - query[1];
  // XY distance squared from the axis along the segment: E t^2 + B t + |p0 - q|^2.
  const double E = dx * dx + dy * dy, B = 2.0 * (ex * dx + ey * dy);
  if (!(E > kTposTolSq) || !(cornerRadius > 0.0)) return ERR_OK;
  // From the point's coordinates: the expanded square loses the last
  // digits where the segment passes at the reach, and the profile is
  // steep there.
  auto dist = [&](double t) { return TposLenXY(ex + t * dx, ey + t * dy); };
  // Offset of the point at t from the corner centres, within [0, corner].
  auto offset = [&](double t) { return std::min(cornerRadius, std::max(0.0, dist(t) - inner)); };
  auto tipAt = [&](double t) {
    const double x = offset(t);
    return p0->z + t * dz - cornerRadius + std::sqrt(std::max(0.0, cornerRadius * cornerRadius - x * x));
  };
  // The tip height along the ring's stretch of the segment is concave, so
  // the sign of its slope brackets the highest point. The slope times
  // 2 d sqrt(corner^2 - x^2), which keeps its sign and stays finite where
  // the profile turns vertical at the outer radius.
  auto rising = [&](double t) {
    const double x = offset(t);
    return dz * 2.0 * dist(t) * std::sqrt(std::max(0.0, cornerRadius * cornerRadius - x * x)) - x * (2.0 * E * t + B);
  };

  // The segment's stretches over the ring: cut at the crossings of the
  // inner and outer cylinders. A line that touches a cylinder within
  // rounding crosses it once, at the foot.
  const double foot = -B / (2.0 * E);
  const double footDist2 = dist(foot) * dist(foot);
  double cuts[6] = {0.0, 1.0};
  int n = 2;
  for (const double r : {inner, outerRadius}) {
    const double r2 = r * r;
    if (footDist2 > r2 + kTposTol * std::max(1.0, r2)) continue;
    const double half = std::sqrt(std::max(0.0, (r2 - footDist2) / E));
    for (const double t : {foot - half, foot + half})
      if (t > 0.0 && t < 1.0) cuts[n++] = t;
  }
  for (int k = 1; k < n; ++k)  // at most six: an insertion sort
    for (int j = k; j > 0 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
  const double reach2 = outerRadius * outerRadius * (1.0 + 4.0 * DBL_EPSILON) + kTposTolSq;
  const double inside2 = inner * inner * (1.0 - 4.0 * DBL_EPSILON);
  auto onRing = [&](double t) {
    const double d = dist(t);
    return d * d <= reach2 && d * d >= inside2;
  };
  double bestT = 0.0, bestTip = -DBL_MAX;
  auto keep = [&](double t) {
    const double tip = tipAt(t);
    if (std::isfinite(tip) && (bestTip == -DBL_MAX || tip > bestTip)) {
      bestTip = tip;
      bestT = t;
    }
  };
  for (int k = 0; k < n; ++k)
    if (onRing(cuts[k])) keep(cuts[k]);
  for (int k = 0; k + 1 < n; ++k) {
    double a = cuts[k], b = cuts[k + 1];
    if (!(b > a) || !onRing(0.5 * (a + b))) continue;
    if (rising(a) <= 0.0 || rising(b) >= 0.0) continue;  // highest at an end, kept above
    for (int i = 0; i < kTorusMaxBisections && b - a > DBL_EPSILON * std::max(1.0, std::fabs(a)); ++i) {
      const double m = 0.5 * (a + b);
      (rising(m) > 0.0 ? a : b) = m;
    }
    keep(0.5 * (a + b));
  }
  if (bestTip == -DBL_MAX) return ERR_OK;
  *contact = bestT <= 0.0 ? *p0 : (bestT >= 1.0 ? *p1 : At(p0, p1, bestT));
  position->z = bestTip;
  *found = 1;
  return ERR_OK;
}

ErrorKind TposSegmentCorner(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p0,
                            const Vec3_t* p1, Vec3_t* contact, Vec3_t* position, int32_t* endCode) {
  NoContact(query, position, endCode);
  const double dx = p1->x - p0->x, dy = p1->y - p0->y;
  const double L2 = dx * dx + dy * dy;
  if (L2 < kTposTolSq) return ERR_OK;  // vertical: the ends are the callers' vertex contacts
  const double inner = outerRadius - cornerRadius;
  const double s = ((query[0] - p0->x) * dx + (query[1] - p0->y) * dy) / L2;
  const double fx = p0->x + s * dx - query[0], fy = p0->y + s * dy - query[1];
  const double w = TposLenXY(fx, fy);
  // Inclusive at the reach: a point exactly at the outer radius is touched
  // by the outer equator.
  if (w > outerRadius + kTposTol) return ERR_OK;
  const double d02 = Dist2XY(query, p0), d12 = Dist2XY(query, p1);
  const double F = (outerRadius + kTposTol) * (outerRadius + kTposTol);
  const bool sInside = s > -kTposTol && s < kTolAboveEnd;
  if (d02 > F && d12 > F && !sInside) return ERR_OK;  // the segment never enters the tool's circle

  const double I = (inner + kTposTol) * (inner + kTposTol);
  const bool in0 = d02 <= I, in1 = d12 <= I;
  Vec3_t pos;
  int32_t found = 0;
  auto flatEnd = [&](const Vec3_t* p, double t) {
    TposPointFlat(query, inner, p, &pos, &found);
    if (found != 0) SetContact(p0, p1, t, pos.z, contact, position, endCode);
  };
  // An end over the flat that is not lower than the other end: nothing of
  // the segment lies higher, and the flat rests on it.
  if (in0 && (in1 ? p0->z > p1->z : p0->z >= p1->z)) {
    flatEnd(p0, 0.0);
    return ERR_OK;
  }
  if (in1 && p1->z >= p0->z) {
    flatEnd(p1, 1.0);
    return ERR_OK;
  }

  const bool horizontal = std::fabs(p0->z - p1->z) <= kTposTol;
  const double meanZ = (p0->z + p1->z) / 2.0;
  if (horizontal && sInside) {
    // A level segment: its point nearest the axis gives the highest tip.
    const Vec3_t footPoint{query[0] + fx, query[1] + fy, meanZ};
    if (w < inner + kTposTol) {
      *contact = footPoint;
      position->z = meanZ;
      *endCode = 3;
      return ERR_OK;
    }
    TposPointCorner(query, outerRadius, cornerRadius, &footPoint, &pos, &found);
    if (found != 0) {
      *contact = footPoint;
      position->z = pos.z;
      *endCode = 3;
      return ERR_OK;
    }
  }
  // Otherwise the highest of the ends within reach, the flat's contact and
  // the ring's; a later candidate only when strictly higher.
  Vec3_t bestContact;
  Vec3_t bestPos{query[0], query[1], -DBL_MAX};
  int32_t bestCode = 0;
  if (d02 <= F) CornerEnd(query, outerRadius, cornerRadius, p0, 1, &bestContact, &bestPos, &bestCode);
  if (d12 <= F) CornerEnd(query, outerRadius, cornerRadius, p1, 2, &bestContact, &bestPos, &bestCode);
  Vec3_t c, cp;
  int32_t code = 0;
  ErrorKind rc;
  if (w < inner + kTposTol) {
    rc = TposSegmentFlat(query, inner, p0, p1, &c, &cp, &code);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (code != 0) Take(c, cp.z, code, &bestContact, &bestPos, &bestCode);
  }
  int32_t ringFound = 0;
  rc = TposSegmentTorus(query, outerRadius, cornerRadius, p0, p1, &c, &cp, &ringFound);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ringFound != 0) {
    const double t = ((c.x - p0->x) * dx + (c.y - p0->y) * dy) / L2;
    Take(c, cp.z, CodeAt(Clamp01(t)), &bestContact, &bestPos, &bestCode);
  }
  if (bestCode != 0) {
    *contact = bestContact;
    position->z = bestPos.z;
    *endCode = bestCode;
  }
  return ERR_OK;
}

ErrorKind TposSegmentCone(const double query[2], const TposShape_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                          Vec3_t* contact, Vec3_t* position, int32_t* endCode) {
  ConeHighest(query, tool, p0, p1, false, contact, position, endCode);
  return ERR_OK;
}

ErrorKind TposSegmentShape4(const double query[2], double R, double r, double c4, double d4, const Vec3_t* p0,
                            const Vec3_t* p1, Vec3_t* contact, Vec3_t* position, int32_t* endCode) {
  ErrorKind rc = TposSegmentBall(query, r, p0, p1, contact, position, endCode);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double f = TposShape4Reach(R, r, c4);
  if (*endCode == 0 || Dist2XY(query, contact) > f * f) {
    rc = c4 > 0.0 ? TposSegmentCorner(query, R, c4, p0, p1, contact, position, endCode)
                  : TposSegmentFlat(query, R, p0, p1, contact, position, endCode);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*endCode != 0) position->z -= d4;
  }
  if (*endCode != 0) *endCode = 1;
  return ERR_OK;
}

ErrorKind TposSegmentConeSampled(const double query[2], const TposShape_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                                 Vec3_t* contact, Vec3_t* position, int32_t* endCode) {
  NoContact(query, position, endCode);
  const double len = std::sqrt((p1->x - p0->x) * (p1->x - p0->x) + (p1->y - p0->y) * (p1->y - p0->y) +
                               (p1->z - p0->z) * (p1->z - p0->z));
  if (!(len >= kTposTol)) return ERR_OK;
  const Vec3_t* high = p0->z >= p1->z ? p0 : p1;
  const Vec3_t* low = high == p0 ? p1 : p0;
  for (int k = 0; k < kConeSamples; ++k) {
    const Vec3_t x = At(high, low, static_cast<double>(k) / kConeSamples);
    Vec3_t pos;
    int32_t found = 0;
    TposPointCone(query, tool, &x, &pos, &found);
    if (found != 0) Take(x, pos.z, 1, contact, position, endCode);
  }
  return ERR_OK;
}

void TposProjectOnLine(const Vec3_t* point, const Vec3_t* a, const Vec3_t* b, int32_t dims, Vec3_t* foot, double* t,
                       double* dist) {
  const double dx = b->x - a->x, dy = b->y - a->y, dz = dims == 3 ? b->z - a->z : 0.0;
  const double len2 = dx * dx + dy * dy + dz * dz;
  double u = 0.0;
  if (len2 >= kTposTol * kTposTol)
    u = ((point->x - a->x) * dx + (point->y - a->y) * dy + (dims == 3 ? (point->z - a->z) * dz : 0.0)) / len2;
  const Vec3_t f = At(a, b, u);
  const double ex = point->x - f.x, ey = point->y - f.y, ez = dims == 3 ? point->z - f.z : 0.0;
  if (foot != nullptr) *foot = f;
  if (t != nullptr) *t = u;
  if (dist != nullptr) *dist = std::sqrt(ex * ex + ey * ey + ez * ez);
}

ErrorKind TposSegmentCornerStart(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p0,
                                 const Vec3_t* p1, Vec3_t* start, int32_t* found) {
  *found = 0;
  const double inner = outerRadius - cornerRadius;
  Vec3_t outerPoint, innerPoint, pos;
  int32_t outerFound = 0, innerFound = 0;
  TposSegmentCylinderLow(query, outerRadius, p0, p1, &outerPoint, &pos, &outerFound);
  TposSegmentCylinderLow(query, inner + kTposTol, p0, p1, &innerPoint, &pos, &innerFound);
  if (innerFound == 0)
    TposSegmentCylinderLow(query, inner + kCornerStartSecond, p0, p1, &innerPoint, &pos, &innerFound);
  if (outerFound == 0 && innerFound == 0) return ERR_OK;
  if (outerFound == 0 || innerFound == 0) {
    *start = outerFound != 0 ? outerPoint : innerPoint;
    *found = 1;
    return ERR_OK;
  }
  // The steeper the segment, the nearer the contact lies to the inner radius.
  const double dx = p1->x - p0->x, dy = p1->y - p0->y, dz = p1->z - p0->z;
  const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double wgt = len > 0.0 ? std::fabs(dz) / len : 0.0;
  *start = Vec3_t{outerPoint.x + wgt * (innerPoint.x - outerPoint.x), outerPoint.y + wgt * (innerPoint.y - outerPoint.y),
                  outerPoint.z + wgt * (innerPoint.z - outerPoint.z)};
  *found = 1;
  return ERR_OK;
}

ErrorKind TposSegmentCornerIterative(const double query[2], double outerRadius, double cornerRadius,
                                     const Vec3_t* p0, const Vec3_t* p1, Vec3_t* contact, Vec3_t* position,
                                     int32_t* found) {
  *position = Vec3_t{query[0], query[1], -DBL_MAX};
  *found = 0;
  const double inner = outerRadius - cornerRadius;
  const Vec3_t q{query[0], query[1], 0.0};
  auto profile = [&](const Vec3_t& x) {
    const double d = TposLenXY(x.x - query[0], x.y - query[1]);
    return d <= inner ? 0.0 : CornerProfile(inner, cornerRadius, d);
  };
  if (std::fabs(p1->z - p0->z) < kTposSearchTol) {
    Vec3_t foot;
    double t, w;
    TposProjectOnLine(&q, p0, p1, 2, &foot, &t, &w);
    if (w > outerRadius || !(t > -kTposTol && t < kTolAboveEnd)) return ERR_OK;
    foot.z = (p0->z + p1->z) / 2.0;
    *contact = foot;
    position->z = foot.z - profile(foot);
    *found = 1;
    return ERR_OK;
  }
  Vec3_t x;
  int32_t started = 0;
  TposSegmentCornerStart(query, outerRadius, cornerRadius, p0, p1, &x, &started);
  if (started == 0) return ERR_OK;
  double move = DBL_MAX, t = 0.0;
  bool done = false;
  for (int i = 0; i < kCornerIterations && !done; ++i) {
    const double tip = x.z - profile(x);
    const double vx = x.x - query[0], vy = x.y - query[1];
    const double d = TposLenXY(vx, vy);
    Vec3_t k{query[0], query[1], tip + cornerRadius};
    if (d > 0.0) {
      k.x += inner * vx / d;
      k.y += inner * vy / d;
    }
    Vec3_t n{k.x - x.x, k.y - x.y, k.z - x.z};  // from the part towards the corner circle
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0.0)) return ERR_OK;
    n = Vec3_t{n.x / len, n.y / len, n.z / len};
    Vec3_t c, pos;
    int32_t f = 0;
    TposPlaneCornerAt(query, inner, cornerRadius, &x, &n, &c, &pos, &f);
    if (f == 0) return ERR_OK;
    Vec3_t next;
    double dist;
    TposProjectOnLine(&c, p0, p1, 3, &next, &t, &dist);
    move = std::sqrt((next.x - x.x) * (next.x - x.x) + (next.y - x.y) * (next.y - x.y) +
                     (next.z - x.z) * (next.z - x.z));
    x = next;
    done = move < kTposSearchTol;
  }
  if (!done && !(move <= kCornerLastMove && t > kCornerParamLo && t < kCornerParamHi)) return ERR_OK;
  if (!(t > -kTposTol && t < kTolAboveEnd)) return ERR_OK;
  *contact = x;
  position->z = x.z - profile(x);
  *found = std::isfinite(position->z) ? 1 : 0;
  return ERR_OK;
}

ErrorKind TposSegment(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                      Vec3_t* contact, Vec3_t* position, int32_t* endCode, int32_t* shank) {
  if (query == nullptr || tool == nullptr || p0 == nullptr || p1 == nullptr || contact == nullptr ||
      position == nullptr || endCode == nullptr || shank == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *shank = 0;
  NoContact(query, position, endCode);
  if (!std::isfinite(query[0]) || !std::isfinite(query[1]) || !Finite(p0) || !Finite(p1)) return ERR_OK;
  TposShape_t s;
  TposShapeRead(tool, &s);

  ErrorKind rc = ERR_OK;
  switch (s.kind) {
    case TOOL_FLAT: rc = TposSegmentFlat(query, s.R, p0, p1, contact, position, endCode); break;
    case TOOL_BALL: rc = TposSegmentBall(query, s.R, p0, p1, contact, position, endCode); break;
    case TOOL_CRAD: rc = TposSegmentCorner(query, s.R, s.r, p0, p1, contact, position, endCode); break;
    case 4: rc = TposSegmentShape4(query, s.R, s.r, s.c4, s.d4, p0, p1, contact, position, endCode); break;
    case TOOL_TAPER_FLAT:
    case TOOL_CHAMFER: rc = TposSegmentFlat(query, s.Rl, p0, p1, contact, position, endCode); break;
    case TOOL_TAPER_BALL: rc = TposSegmentBall(query, s.Rl, p0, p1, contact, position, endCode); break;
    case TOOL_TAPER_CRAD: rc = TposSegmentCorner(query, s.Rl, s.r, p0, p1, contact, position, endCode); break;
    default: break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TposShapeHasCone(s.kind)) {
    Vec3_t coneContact, conePos;
    int32_t coneCode = 0;
    rc = TposSegmentCone(query, &s, p0, p1, &coneContact, &conePos, &coneCode);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (coneCode != 0 && (*endCode == 0 || conePos.z > position->z)) {
      *contact = coneContact;
      *position = conePos;
      *endCode = coneCode;
    }
  }
  if (s.shankWithin == 0) {
    Vec3_t shankContact, shankPos;
    int32_t shankCode = 0;
    rc = TposSegmentFlat(query, s.Ds / 2.0, p0, p1, &shankContact, &shankPos, &shankCode);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double zs = shankPos.z - s.hs;
    if (shankCode != 0 && (*endCode == 0 || zs > position->z + kTposTol)) {
      *contact = shankContact;
      *position = shankPos;
      position->z = zs;
      *endCode = shankCode;
      *shank = 1;
    }
  }
  if (*endCode != 0 && (!std::isfinite(position->z) || !Finite(contact))) {
    NoContact(query, position, endCode);
    *shank = 0;
  }
  return ERR_OK;
}

ErrorKind TposSegmentPoints(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                            Vec3_t* contact, Vec3_t* position, int32_t* endCode, int32_t* shank) {
  const ErrorKind rc = TposSegment(query, tool, p0, p1, contact, position, endCode, shank);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TposSegmentAngular(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                             Vec3_t* contact, Vec3_t* position, int32_t* endCode) {
  if (query == nullptr || tool == nullptr || p0 == nullptr || p1 == nullptr || contact == nullptr ||
      position == nullptr || endCode == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  NoContact(query, position, endCode);
  if (!std::isfinite(query[0]) || !std::isfinite(query[1]) || !Finite(p0) || !Finite(p1)) return ERR_OK;
  const double dx = p1->x - p0->x, dy = p1->y - p0->y, dz = p1->z - p0->z;
  if (!(std::sqrt(dx * dx + dy * dy + dz * dz) >= kTposTol)) return ErrorFail(ERR_DEGENERATE, kSrc);
  TposShape_t s;
  TposShapeRead(tool, &s);
  if (!TposShapeHasCone(s.kind)) return ERR_OK;
  ConeHighest(query, &s, p0, p1, true, contact, position, endCode);
  if (*endCode != 0 && (!std::isfinite(position->z) || !Finite(contact))) NoContact(query, position, endCode);
  return ERR_OK;
}
