// An independent judge of tool contacts for the positioning tests: the
// milling tool as its profile h(d), the height of its surface above the tip
// at XY distance d from the axis, and the highest tip of a vertical tool over
// a point, a segment or a plane found by plain numerics on that profile. It
// calls none of the contact solvers, so the drop tests can use it over whole
// meshes (the highest of its contacts with every vertex, edge and face).
//
// The profile is a list of pieces, each defined over a range of radii and
// convex and non-decreasing there: the flat disc, the sphere, the corner
// ring, the cone, and the shank's flat lower face when the shank is wider
// than the cutter. The tool's surface is their lower envelope, so the highest
// tip is the highest over the pieces. Along a segment z - h is concave on
// each piece, which a golden-section search resolves; against a plane the
// uphill distance where h' equals the plane's slope is found by bisection.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/vec.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace ref {

enum PieceForm { kFlat, kSphere, kCorner, kCone };

struct Piece {
  PieceForm form;
  double lo, hi;        // radii where the piece is part of the tool
  double base;          // height of the flat, or of the cone's lower end
  double radius;        // sphere radius, corner radius
  double inner;         // corner: radius of the corner centres
  double coneStart;     // cone: radius at its lower end
  double slope;         // cone: height gained per unit of radius
  double verticalNz;    // |n.z| at or below which a plane gives this piece no contact
};

struct Profile {
  std::vector<Piece> pieces;
};

// Near the equator the height turns steep: the root is taken in long
// double as (r - x)(r + x), so that a distance exactly at the radius gives
// the radius, and one just inside it no more error than the distance has.
inline double PieceHeight(const Piece& p, double d) {
  auto rise = [](double r, double x) {
    const long double a = (static_cast<long double>(r) - x) * (static_cast<long double>(r) + x);
    return static_cast<double>(r - std::sqrt(std::max(0.0L, a)));
  };
  switch (p.form) {
    case kFlat: return p.base;
    case kSphere: return rise(p.radius, d);
    case kCorner: return rise(p.radius, std::max(0.0, d - p.inner));
    case kCone: return p.base + (d - p.coneStart) * p.slope;
  }
  return 0.0;
}

inline double PieceSlope(const Piece& p, double d) {
  switch (p.form) {
    case kFlat: return 0.0;
    case kSphere: {
      const double a = p.radius * p.radius - d * d;
      return a > 0.0 ? d / std::sqrt(a) : DBL_MAX;
    }
    case kCorner: {
      const double x = std::max(0.0, d - p.inner);
      const double a = p.radius * p.radius - x * x;
      return a > 0.0 ? x / std::sqrt(a) : DBL_MAX;
    }
    case kCone: return p.slope;
  }
  return 0.0;
}

// The tool's profile from its record.
inline Profile ProfileOf(const MTool_t& t) {
  constexpr double kPlaneVertical = 5e-7, kBallVertical = 1e-14;
  Profile pr;
  auto flat = [&](double hi, double base) { pr.pieces.push_back({kFlat, 0.0, hi, base, 0, 0, 0, 0, kPlaneVertical}); };
  auto sphere = [&](double r) { pr.pieces.push_back({kSphere, 0.0, r, 0.0, r, 0, 0, 0, kBallVertical}); };
  auto corner = [&](double outer, double r) {
    flat(outer - r, 0.0);
    pr.pieces.push_back({kCorner, outer - r, outer, 0.0, r, outer - r, 0, 0, kPlaneVertical});
  };
  const bool tapered = t.kind == TOOL_TAPER_FLAT || t.kind == TOOL_TAPER_BALL || t.kind == TOOL_TAPER_CRAD ||
                       t.kind == TOOL_VEE || t.kind == TOOL_CHAMFER;
  switch (t.kind) {
    case TOOL_FLAT: flat(t.radius, 0.0); break;
    case TOOL_BALL: sphere(t.radius); break;
    case TOOL_CRAD: corner(t.radius, t.cornerRadius); break;
    case TOOL_TAPER_FLAT:
    case TOOL_CHAMFER: flat(t.cornerOuterRadius, 0.0); break;
    case TOOL_TAPER_BALL: sphere(t.cornerOuterRadius); break;
    case TOOL_TAPER_CRAD: corner(t.cornerOuterRadius, t.cornerRadius); break;
    default: break;
  }
  if (tapered) {
    const double slope = 1.0 / t.taperTan;
    pr.pieces.push_back(
        {kCone, t.taperStartRadius, t.topRadius, t.taperStartHeight, 0, 0, t.taperStartRadius, slope, kPlaneVertical});
  }
  const double cutter = t.taperAngle != 0.0 ? t.topRadius : t.radius;
  if (t.shankDiameter > 2.0 * cutter + 1e-6) flat(t.shankDiameter / 2.0, t.shoulderHeight);
  return pr;
}

struct Contact {
  bool found = false;
  double tip = -DBL_MAX;
  Vec3_t contact{0, 0, 0};
};

inline void Keep(Contact* best, double tip, const Vec3_t& c) {
  if (std::isfinite(tip) && (!best->found || tip > best->tip)) {
    best->found = true;
    best->tip = tip;
    best->contact = c;
  }
}

// The tool over (qx, qy) against the point p.
inline Contact PointContact(const Profile& pr, double qx, double qy, const Vec3_t& p) {
  Contact best;
  const double d = std::hypot(p.x - qx, p.y - qy);
  for (const Piece& pc : pr.pieces)
    if (d >= pc.lo && d <= pc.hi) Keep(&best, p.z - PieceHeight(pc, d), p);
  return best;
}

// Maximum of a concave f over [a, b] by golden section, to tol in t.
template <class F>
double GoldenMax(F f, double a, double b, double tol, double* tBest) {
  const double g = 0.6180339887498949;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = f(c), fd = f(d);
  while (b - a > tol) {
    if (fc < fd) {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = f(d);
    } else {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = f(c);
    }
  }
  *tBest = (a + b) / 2.0;
  return f(*tBest);
}

// The tool over (qx, qy) against the segment p0-p1.
inline Contact SegmentContact(const Profile& pr, double qx, double qy, const Vec3_t& p0, const Vec3_t& p1) {
  Contact best;
  const double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
  const double ex = p0.x - qx, ey = p0.y - qy;
  const double E = dx * dx + dy * dy, B = 2.0 * (ex * dx + ey * dy), C = ex * ex + ey * ey;
  auto point = [&](double t) { return Vec3_t{p0.x + t * dx, p0.y + t * dy, p0.z + t * dz}; };
  // From the point's coordinates, not the expanded square: that loses
  // the last digits where the segment passes at the reach.
  auto dist = [&](double t) {
    const long double x = static_cast<long double>(p0.x) + static_cast<long double>(t) * dx - qx;
    const long double y = static_cast<long double>(p0.y) + static_cast<long double>(t) * dy - qy;
    return static_cast<double>(std::sqrt(x * x + y * y));
  };
  for (const Piece& pc : pr.pieces) {
    auto f = [&](double t) {
      const double d = std::min(pc.hi, std::max(pc.lo, dist(t)));
      return p0.z + t * dz - PieceHeight(pc, d);
    };
    // The parameters where d(t) lies within [lo, hi]: the roots of
    // E t^2 + B t + C = r^2 split [0, 1].
    std::vector<double> cuts{0.0, 1.0};
    for (double r : {pc.lo, pc.hi}) {
      if (E <= 0.0) break;
      double disc = B * B - 4.0 * E * (C - r * r);
      // A line touching the circle gives a double root that rounding may
      // push below zero; the whole segment would then count as inside.
      if (disc < 0.0 && disc >= -1e-12 * (B * B + 4.0 * E * (C + r * r))) disc = 0.0;
      if (disc < 0.0) continue;
      for (double s : {-1.0, 1.0}) {
        const double t = (-B + s * std::sqrt(disc)) / (2.0 * E);
        if (t > 0.0 && t < 1.0) cuts.push_back(t);
      }
    }
    std::sort(cuts.begin(), cuts.end());
    // A segment that only touches the piece's outer circle (a wall exactly
    // at the tool's reach) has no crossing to cut at: its point nearest the
    // axis is the one point of contact.
    if (E > 0.0) {
      const double foot = std::min(1.0, std::max(0.0, -B / (2.0 * E)));
      const double d = dist(foot);
      const double slack = 1e-12 * std::max(1.0, pc.hi);
      if (std::fabs(d - pc.hi) <= slack) Keep(&best, f(foot), point(foot));
    }
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double a = cuts[i], b = cuts[i + 1];
      const double mid = dist((a + b) / 2.0);
      const double slack = 1e-12 * std::max(1.0, pc.hi);
      if (mid < pc.lo - slack || mid > pc.hi + slack) continue;
      for (double t : {a, b}) {
        const double d = dist(t);
        if (d >= pc.lo - slack && d <= pc.hi + slack) Keep(&best, f(t), point(t));
      }
      if (b - a > 0.0) {
        double tb;
        const double v = GoldenMax(f, a, b, 1e-13, &tb);
        Keep(&best, v, point(tb));
      }
    }
  }
  return best;
}

// The tool over (qx, qy) against the unbounded plane through p0 with normal n.
inline Contact PlaneContact(const Profile& pr, double qx, double qy, const Vec3_t& p0, Vec3_t n) {
  Contact best;
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(len > 0.0)) return best;
  n = Vec3_t{n.x / len, n.y / len, n.z / len};
  if (n.z < 0.0) n = Vec3_t{-n.x, -n.y, -n.z};
  const double m = std::hypot(n.x, n.y);
  const double ux = m > 0.0 ? n.x / m : 0.0, uy = m > 0.0 ? n.y / m : 0.0;
  for (const Piece& pc : pr.pieces) {
    if (n.z <= pc.verticalNz) continue;
    const double k = m / n.z;  // rise per unit of uphill distance
    const double zq = p0.z + ((p0.x - qx) * n.x + (p0.y - qy) * n.y) / n.z;
    auto take = [&](double d) {
      const double x = qx - d * ux, y = qy - d * uy;
      Keep(&best, zq + k * d - PieceHeight(pc, d), Vec3_t{x, y, zq + k * d});
    };
    take(pc.lo);
    take(pc.hi);
    if (PieceSlope(pc, pc.lo) < k && PieceSlope(pc, pc.hi) > k) {
      double a = pc.lo, b = pc.hi;
      for (int i = 0; i < 200 && b - a > 1e-15 * std::max(1.0, b); ++i) {
        const double c = (a + b) / 2.0;
        (PieceSlope(pc, c) < k ? a : b) = c;
      }
      take((a + b) / 2.0);
    }
  }
  return best;
}

}  // namespace ref
