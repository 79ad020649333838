// The brute-force reference of the Z-map cutter: for every node of a grid,
// the lowest height the tool's surface reaches over it while the tool tip
// moves along a segment. It knows nothing of the cutter's sweep: the move is
// sampled at least every c / 8 of its XY length (and at both ends), and the
// best sample of each node is refined by golden-section search over the
// neighbouring interval (the height over a node is convex along the move for
// flat, ball and drill tools; for the other shapes the result is the best
// sample refined, a close upper bound).
//
// The tool surface height over a point at squared XY distance s from the
// axis, tip at z, is the cutter's height table by shape, written here again
// from the table alone: FLAT, THREAD, FACE, TAP, BORE, RBORE, REAMER: z;
// BALL: a ball of the radius; CRAD: flat up to R - rc, then the corner arc;
// tapered kinds: the tip zone up to the taper start radius (TAPER BALL: the
// ball of the corner radius; TAPER CRAD: the corner arc about the
// corner-centre radius), the taper line up to the top radius; DRILL and CENTER DRILL: the cone z + sqrt(s) sin((180
// - point angle) / 2).
#pragma once

#include <algorithm>
#include <cmath>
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
  double R = 0, rc = 0, rt = 0, rl = 0, taperStartHeight = 0, taperTan = 0, cone = 0, cornerOuter = 0;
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
    t.cone = std::sin((180.0 - d->tipAngle) / 2.0 * M_PI / 180.0);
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
    if (t.kind == TOOL_DRILL || t.kind == TOOL_CENTER_DRILL) return s > 1e-6 ? z + std::sqrt(s) * t.cone : z;
    if (t.kind == TOOL_TAP || t.kind == TOOL_BORE || t.kind == TOOL_RBORE || t.kind == TOOL_REAMER) return z;
  }
  return kNone;
}

// The height over (x, y) with the tip at p0 + u (p1 - p0); +inf for none,
// so that a minimum ignores it.
inline double At(const RefTool& t, const Vec3_t& p0, const Vec3_t& p1, double u, double x, double y) {
  const double px = p0.x + u * (p1.x - p0.x), py = p0.y + u * (p1.y - p0.y), pz = p0.z + u * (p1.z - p0.z);
  const double h = Surface(t, pz, (x - px) * (x - px) + (y - py) * (y - py));
  return h == kNone ? HUGE_VAL : h;
}

// The lowest tool height over (x, y) along the move; +inf when none. The
// search runs over the stretch of the move where the tool's radius covers
// the point (a quadratic in the move parameter), so that no sample spacing
// can step over a short stretch near an end.
inline double LowestOver(const RefTool& t, const Vec3_t& p0, const Vec3_t& p1, double c, double x, double y) {
  const double ex = p1.x - p0.x, ey = p1.y - p0.y, wx = p0.x - x, wy = p0.y - y;
  const double qa = ex * ex + ey * ey, qb = 2 * (ex * wx + ey * wy), qc = wx * wx + wy * wy - t.R * t.R;
  double u0 = 0, u1 = 1;
  if (qa < 1e-18) {
    if (qc > 0) return HUGE_VAL;
  } else {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return HUGE_VAL;
    const double sq = std::sqrt(disc);
    u0 = std::max(0.0, (-qb - sq) / (2 * qa));
    u1 = std::min(1.0, (-qb + sq) / (2 * qa));
    if (u0 > u1) return HUGE_VAL;
    // Inside by a hair, so that rounding never puts the ends beyond R.
    const double nudge = std::min(1e-12, (u1 - u0) / 4);
    u0 += nudge, u1 -= nudge;
  }
  const double len = std::sqrt(qa) * (u1 - u0);
  const int n = std::max(1, static_cast<int>(std::ceil(len / (c / 8))));
  double best = HUGE_VAL;
  int bestI = -1;
  for (int i = 0; i <= n; ++i) {
    const double h = At(t, p0, p1, u0 + (u1 - u0) * i / n, x, y);
    if (h < best) best = h, bestI = i;
  }
  if (bestI < 0) return HUGE_VAL;
  double lo = u0 + (u1 - u0) * std::max(0, bestI - 1) / n, hi = u0 + (u1 - u0) * std::min(n, bestI + 1) / n;
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = At(t, p0, p1, a, x, y), fb = At(t, p0, p1, b, x, y);
  for (int it = 0; it < 60 && hi - lo > 1e-13; ++it) {
    if (fa <= fb) {
      hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = At(t, p0, p1, a, x, y);
    } else {
      lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = At(t, p0, p1, b, x, y);
    }
  }
  return std::min({best, fa, fb});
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
      const double h = LowestOver(t, p0, p1, c, x0 + i * c, y0 + j * c);
      double& cell = (*heights)[static_cast<size_t>(i) * ny + j];
      if (h < cell) cell = h;
    }
  }
}

}  // namespace zmapref
