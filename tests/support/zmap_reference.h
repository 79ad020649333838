// The brute-force reference of the Z-map cutter: for every node of a grid,
// the lowest height the tool's surface reaches over it while the tool tip
// moves along a straight segment. It knows nothing of the cutter's sweep.
//
// Exact per node: over the stretch of the move where the tool covers the
// node (the XY distance d from the axis at most R, a quadratic in the move
// parameter u), the height is z(u) + F(d(u)), F the tool's profile. d(u) is
// convex in u and z(u) linear, so wherever F is convex and nondecreasing in
// d the height is convex in u. Each tool's profile is convex in d on pieces
// split at the radii where it may jump or kink inwards (the taper start of
// the tapered kinds, the pilot of a centre drill); the stretch is cut where
// d crosses those radii and each piece is searched by golden section down
// to 1e-10 of u, its ends evaluated too. Arcs and helices are given as
// chords (HelixPoints).
//
// The tool's profile over a point at squared XY distance s from the axis,
// tip at z, is the cutter's height table by shape, written here again from
// the tools' own geometry: FLAT, THREAD, FACE, TAP, BORE, RBORE, REAMER: z;
// BALL: a ball of the radius; CRAD: flat up to R - rc, then the corner arc;
// tapered kinds: the tip zone up to the taper start radius (TAPER BALL: the
// ball of the corner radius; TAPER CRAD: the corner arc about the
// corner-centre radius), the taper line up to the top radius; DRILL: the
// point, rising by 1 / tan(point angle / 2) per unit of radius (its point
// length R / tan(angle / 2), as the tool's outline draws it); CENTER DRILL:
// that point over the pilot (radius tipDiameter / 2), then the flat shoulder
// out to R at the pilot's top, the higher of the point's top and the flute
// length.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "tools/DTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace zmapref {

constexpr double kNone = -1e300;

struct RefTool {
  int32_t family = -1, kind = 0;
  double R = 0, rc = 0, rt = 0, rl = 0, taperStartHeight = 0, taperTan = 0, cornerOuter = 0;
  // DRILL and CENTER DRILL: the point's rise per unit of radius, and the
  // pilot's radius and top (a drill's pilot is the whole radius).
  double pointSlope = 0, pilotRadius = 0, pilotTop = 0;
};

inline RefTool RefToolOf(const Tool_t* tool) {
  RefTool t;
  t.family = tool->family;
  if (tool->family == TOOL_FAMILY_MILL) {
    const MTool_t* m = static_cast<const MTool_t*>(tool->record);
    t.kind = m->kind;
    const bool tapered = (m->kind == TOOL_TAPER_FLAT || m->kind == TOOL_TAPER_BALL || m->kind == TOOL_TAPER_CRAD ||
                          m->kind == TOOL_VEE || m->kind == TOOL_CHAMFER) &&
                         m->topRadius > 0;
    t.rl = tapered ? m->topRadius : m->radius;
    t.rt = tapered ? m->taperStartRadius : m->radius;
    t.R = t.rl;
    t.rc = m->cornerRadius;
    t.taperStartHeight = m->taperStartHeight;
    t.taperTan = m->taperTan;
    t.cornerOuter = m->cornerOuterRadius > 0 ? m->cornerOuterRadius : t.rt;
  } else if (tool->family == TOOL_FAMILY_DRILL) {
    const DTool_t* d = static_cast<const DTool_t*>(tool->record);
    t.kind = d->kind;
    t.R = t.rt = t.rl = std::max(d->radius, 0.001);
    if (d->kind == TOOL_DRILL || d->kind == TOOL_CENTER_DRILL) {
      t.pointSlope = 1 / std::tan(d->tipAngle / 2 * M_PI / 180);
      const double pilot = d->tipDiameter / 2;
      t.pilotRadius = d->kind == TOOL_CENTER_DRILL && pilot > 0 && pilot < t.R ? pilot : t.R;
      t.pilotTop = std::max(t.pilotRadius * t.pointSlope, d->kind == TOOL_CENTER_DRILL ? d->fluteLength : 0.0);
    }
  }
  return t;
}

inline double Crad(double z, double s, double outer, double rc) {
  const double a = outer - rc;
  if (s < a * a) return z;
  const double e = std::sqrt(s) - a, arg = rc * rc - e * e;
  return arg > 1e-6 ? z + rc - std::sqrt(arg) : kNone;
}

inline double Ball(double z, double s, double r) {
  return r * r - s > 1e-6 ? z + r - std::sqrt(r * r - s) : z + r;
}

inline double Taper(const RefTool& t, double z, double s) {
  if (s > t.rl * t.rl || !(t.taperTan > 0)) return kNone;
  return z + t.taperStartHeight + (std::sqrt(s) - t.rt) / t.taperTan;
}

inline bool IsPointed(const RefTool& t) {
  return t.family == TOOL_FAMILY_DRILL && (t.kind == TOOL_DRILL || t.kind == TOOL_CENTER_DRILL);
}

// kNone where the tool has no surface over the point.
inline double Surface(const RefTool& t, double z, double s) {
  if (s > t.R * t.R) return kNone;
  if (t.family == TOOL_FAMILY_MILL) {
    switch (t.kind) {
      case TOOL_FLAT:
      case TOOL_THREAD:
      case TOOL_FACE:
        return z;
      case TOOL_BALL:
        return Ball(z, s, t.R);
      case TOOL_CRAD:
        return Crad(z, s, t.R, t.rc);
      case TOOL_TAPER_FLAT:
      case TOOL_VEE:
      case TOOL_CHAMFER:
        return s < t.rt * t.rt ? z : Taper(t, z, s);
      case TOOL_TAPER_BALL:
        return s < t.rt * t.rt ? Ball(z, s, t.rc) : Taper(t, z, s);
      case TOOL_TAPER_CRAD:
        return s < t.rt * t.rt ? Crad(z, s, t.cornerOuter, t.rc) : Taper(t, z, s);
      default:
        return kNone;
    }
  }
  if (t.family == TOOL_FAMILY_DRILL) {
    if (IsPointed(t)) return s <= t.pilotRadius * t.pilotRadius ? z + std::sqrt(s) * t.pointSlope : z + t.pilotTop;
    if (t.kind == TOOL_TAP || t.kind == TOOL_BORE || t.kind == TOOL_RBORE || t.kind == TOOL_REAMER) return z;
  }
  return kNone;
}

// The radius inside R where the profile may step or bend inwards, 0 for
// none: there the stretch of a move is cut into convex pieces.
inline double PieceRadius(const RefTool& t) {
  if (t.family == TOOL_FAMILY_MILL && (t.kind == TOOL_TAPER_FLAT || t.kind == TOOL_VEE || t.kind == TOOL_CHAMFER ||
                                       t.kind == TOOL_TAPER_BALL || t.kind == TOOL_TAPER_CRAD)) {
    return t.rt > 0 && t.rt < t.R ? t.rt : 0;
  }
  if (IsPointed(t)) return t.pilotRadius < t.R ? t.pilotRadius : 0;
  return 0;
}

// The height over (x, y) with the tip at p0 + u (p1 - p0); +inf for none,
// so that a minimum ignores it.
inline double At(const RefTool& t, const Vec3_t& p0, const Vec3_t& p1, double u, double x, double y) {
  const double px = p0.x + u * (p1.x - p0.x), py = p0.y + u * (p1.y - p0.y), pz = p0.z + u * (p1.z - p0.z);
  const double h = Surface(t, pz, (x - px) * (x - px) + (y - py) * (y - py));
  return h == kNone ? HUGE_VAL : h;
}

// The least of a function convex on [lo, hi]: its ends and a golden-section
// search down to 1e-10 of the move's parameter (the height is stationary at
// an inner least, and a least at an end is an end's own value).
template <typename F>
double ConvexMin(F f, double lo, double hi) {
  double best = std::min(f(lo), f(hi));
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = f(a), fb = f(b);
  for (int it = 0; it < 200 && hi - lo > 1e-10; ++it) {
    if (fa <= fb) {
      hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = f(a);
    } else {
      lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = f(b);
    }
  }
  return std::min({best, fa, fb});
}

// The parameter interval where the XY distance of p0 + u (p1 - p0) from
// (x, y) is at most r, within [0, 1]: false when there is none. qa, qb, qc0
// are the quadratic's coefficients without r.
inline bool WithinRadius(double qa, double qb, double qc0, double r, double* u0, double* u1) {
  const double qc = qc0 - r * r;
  const double disc = qb * qb - 4 * qa * qc;
  if (disc < 0) return false;
  const double sq = std::sqrt(disc);
  *u0 = std::max(0.0, (-qb - sq) / (2 * qa));
  *u1 = std::min(1.0, (-qb + sq) / (2 * qa));
  return *u0 <= *u1;
}

// The lowest tool height over (x, y) along the move; +inf when none. The
// unused cell size is kept for the callers of the sampled reference.
inline double LowestOver(const RefTool& t, const Vec3_t& p0, const Vec3_t& p1, double /*c*/, double x, double y) {
  const double ex = p1.x - p0.x, ey = p1.y - p0.y, wx = p0.x - x, wy = p0.y - y;
  const double qa = ex * ex + ey * ey, qb = 2 * (ex * wx + ey * wy), qc0 = wx * wx + wy * wy;
  auto height = [&](double u) { return At(t, p0, p1, u, x, y); };
  if (qa < 1e-18) {
    // No XY motion: the lower end.
    return std::min(height(0), height(1));
  }
  double u0 = 0, u1 = 1;
  if (!WithinRadius(qa, qb, qc0, t.R, &u0, &u1)) return HUGE_VAL;
  // Inside by a hair, so that rounding never puts the ends beyond R.
  auto inside = [](double* lo, double* hi) {
    const double nudge = std::min(1e-13, (*hi - *lo) / 4);
    *lo += nudge, *hi -= nudge;
  };
  inside(&u0, &u1);
  double pieces[4] = {u0, u1, u1, u1};
  int n = 2;
  double v0 = 0, v1 = 0;
  const double rb = PieceRadius(t);
  if (rb > 0 && WithinRadius(qa, qb, qc0, rb, &v0, &v1) && v0 < v1) {
    // Outer piece, inner piece, outer piece, each where it lies inside [u0, u1].
    pieces[1] = std::max(u0, v0), pieces[2] = std::min(u1, v1), pieces[3] = u1;
    n = 4;
  }
  // The ends and the point of closest approach as they are: a piece met
  // only there (a profile's rim touched by the move) is a single parameter,
  // which the pieces' nudged ends step over.
  double best = std::min({height(0), height(1), height(std::max(0.0, std::min(1.0, -qb / (2 * qa))))});
  for (int i = 0; i + 1 < n; ++i) {
    double lo = pieces[i], hi = pieces[i + 1];
    if (!(lo <= hi)) continue;
    inside(&lo, &hi);
    best = std::min(best, ConvexMin(height, lo, hi));
  }
  return best;
}

// Whether the tool's surface never falls as the distance from the axis
// grows (a rim where it has none counts as rising): true of every kind but
// the tapered ones, whose tip zone and taper may meet at a step.
inline bool RisesOutwards(const RefTool& t) {
  if (t.family == TOOL_FAMILY_MILL) {
    return t.kind == TOOL_FLAT || t.kind == TOOL_THREAD || t.kind == TOOL_FACE || t.kind == TOOL_BALL ||
           t.kind == TOOL_CRAD;
  }
  return t.family == TOOL_FAMILY_DRILL;
}

// A height the tool's surface over (x, y) never goes below along the move:
// the lower end's height plus the profile at the move's least XY distance
// from the node, both less a hair for the rounding of LowestOver's own
// arithmetic (of the squared distance too, which decides the ball's rim);
// -inf where the profile may fall outwards or has no surface there. A node
// at or below it is left as it is by the move, so a sweep need not search
// it.
inline double LowestBound(const RefTool& t, const Vec3_t& p0, const Vec3_t& p1, double x, double y) {
  if (!RisesOutwards(t)) return -HUGE_VAL;
  const double ex = p1.x - p0.x, ey = p1.y - p0.y, wx = x - p0.x, wy = y - p0.y;
  const double L2 = ex * ex + ey * ey;
  const double u = L2 > 0.0 ? std::min(1.0, std::max(0.0, (wx * ex + wy * ey) / L2)) : 0.0;
  const double dx = wx - u * ex, dy = wy - u * ey;
  const double s = dx * dx + dy * dy;
  const double zlo = std::min(p0.z, p1.z);
  const double h = Surface(t, zlo, std::max(0.0, s - 1e-9 * (s + t.R * t.R)));
  if (h == kNone) return -HUGE_VAL;
  return h - 1e-9 * (1.0 + std::fabs(zlo) + t.R);
}

// Lowers the heights (nx * ny, index ix * ny + iy, grid origin x0, y0, cell
// c) by the tool swept from p0 to p1.
inline void Sweep(const RefTool& t, const Vec3_t& p0, const Vec3_t& p1, double x0, double y0, double c, int nx,
                  int ny, std::vector<double>* heights) {
  const double reach = t.R + c;
  const int i0 = std::max(0, static_cast<int>(std::floor((std::min(p0.x, p1.x) - reach - x0) / c)));
  const int i1 = std::min(nx - 1, static_cast<int>(std::ceil((std::max(p0.x, p1.x) + reach - x0) / c)));
  const int j0 = std::max(0, static_cast<int>(std::floor((std::min(p0.y, p1.y) - reach - y0) / c)));
  const int j1 = std::min(ny - 1, static_cast<int>(std::ceil((std::max(p0.y, p1.y) + reach - y0) / c)));
  for (int i = i0; i <= i1; ++i) {
    for (int j = j0; j <= j1; ++j) {
      double& cell = (*heights)[static_cast<size_t>(i) * ny + j];
      if (cell <= LowestBound(t, p0, p1, x0 + i * c, y0 + j * c)) continue;
      const double h = LowestOver(t, p0, p1, c, x0 + i * c, y0 + j * c);
      if (h < cell) cell = h;
    }
  }
}

// The points of an arc about the vertical axis through (cx, cy) from start
// to end: counter-clockwise when ccw, else clockwise, over `turns` turns
// begun (the last ending at end; 1 for a plain arc; an end over the start
// closes a turn), the radius and z changing in proportion to the angle (a
// spiral, a helix). Chords keep within `sagitta` of the arc.
inline std::vector<Vec3_t> HelixPoints(double cx, double cy, bool ccw, const Vec3_t& start, const Vec3_t& end,
                                       int turns, double sagitta) {
  const double a0 = std::atan2(start.y - cy, start.x - cx), a1 = std::atan2(end.y - cy, end.x - cx);
  const double r0 = std::hypot(start.x - cx, start.y - cy), r1 = std::hypot(end.x - cx, end.y - cy);
  double sweep = ccw ? a1 - a0 : a0 - a1;
  while (sweep <= 1e-12) sweep += 2 * M_PI;
  while (sweep > 2 * M_PI + 1e-12) sweep -= 2 * M_PI;
  sweep += 2 * M_PI * (std::max(turns, 1) - 1);
  const double rMax = std::max(r0, r1);
  const double step = rMax > sagitta ? 2 * std::acos(1 - sagitta / rMax) : M_PI / 2;
  const int n = std::max(1, static_cast<int>(std::ceil(sweep / step)));
  std::vector<Vec3_t> out{start};
  for (int k = 1; k < n; ++k) {
    const double f = static_cast<double>(k) / n, a = a0 + (ccw ? 1 : -1) * sweep * f, r = r0 + (r1 - r0) * f;
    out.push_back(Vec3_t{cx + r * std::cos(a), cy + r * std::sin(a), start.z + (end.z - start.z) * f});
  }
  out.push_back(end);
  return out;
}

// Nodes beside a vertical wall of a height field (index ix * ny + iy): some
// neighbour within one node stands more than `step` higher or lower. There
// a shift of the wall by a fraction of a cell changes a node by the wall's
// height, so judges compare the nodes away from walls.
inline std::vector<uint8_t> BesideWall(const std::vector<double>& h, int nx, int ny, double step) {
  std::vector<uint8_t> out(h.size(), 0);
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
          const int a = i + di, b = j + dj;
          if (a < 0 || b < 0 || a >= nx || b >= ny) continue;
          if (std::fabs(h[static_cast<size_t>(a) * ny + b] - h[static_cast<size_t>(i) * ny + j]) > step) {
            out[static_cast<size_t>(i) * ny + j] = 1;
          }
        }
      }
    }
  }
  return out;
}

}  // namespace zmapref
