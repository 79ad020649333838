// Turned shafts generated for the judges of turning from profile to posted
// program, with their stock: a profile over the top from the face (x = 0) to
// the end of the last diameter (x axial, y radial), its face corner square,
// chamfered or rounded, its diameters stepping up and down by square
// shoulders, chamfers and fillets, with grooves and walls leaning back under
// a larger diameter (undercuts); a bar stock flush with the part's ends,
// within the nose radius of them or overhanging them by up to 15 mm; the
// insert's nose radius, allowance and depth of cut; in millimetres or in
// inches (every length divided by 25.4). Also the step that carries a
// profile out past the stock's front for the roughing region, so that the
// roughing reaches the stock's ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "trace/trace.h"
#include "tests/support/turned_shaft.h"

namespace turned_shaft_shapes {

struct TurnedShaftCase {
  std::string name;
  std::vector<TraceVertex_t> profile;  // open, face to the end of the last diameter
  double length = 0;                   // axial position of the profile's last point
  double stockFront = 0, stockBack = 0, stockRadius = 0;
  double nose = 0.8, allowance = 0.3, depth = 2.0;
  bool inches = false;
  bool undercut = false;
};

// The profile closed down to the axis at its back end: the part.
inline std::vector<TraceVertex_t> ClosedPart(const TurnedShaftCase& c) {
  std::vector<TraceVertex_t> vs = c.profile;
  vs.push_back(ShaftVertex(c.length, 0));
  return vs;
}

// The shaft of the seed. Every fourth seed is in inches.
inline TurnedShaftCase GeneratedTurnedShaft(uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  TurnedShaftCase c;
  c.nose = 0.8;
  std::vector<TraceVertex_t>& vs = c.profile;
  double r = uni(6, 12);
  // The face corner.
  const int corner = pick(3);
  const char* cornerName[3] = {"square", "chamfered", "rounded"};
  const double size = uni(0.5, 1.5);
  double x = 0;
  if (corner == 0) {
    vs.push_back(ShaftVertex(0, r));
  } else if (corner == 1) {
    vs.push_back(ShaftVertex(0, r - size));
    vs.push_back(ShaftVertex(size, r));
    x = size;
  } else {
    const double k = 1 - std::sqrt(0.5);
    vs.push_back(ShaftVertex(0, r - size));
    vs.push_back(ShaftVertex(size * k, r - size * k, TRACE_VF_ARC));
    vs.push_back(ShaftVertex(size, r));
    x = size;
  }
  const int steps = 2 + pick(4);
  bool undercut = false;
  for (int i = 0; i < steps; ++i) {
    const double len = uni(4, 10);
    if (pick(4) == 0 && len > 5) {
      // A groove, narrower or wider than the nose.
      const double g = uni(0.8, 3.0), d = std::min(uni(0.4, 1.5), r - 2);
      const double gx = x + len / 2 - g / 2;
      vs.push_back(ShaftVertex(gx, r));
      vs.push_back(ShaftVertex(gx, r - d));
      vs.push_back(ShaftVertex(gx + g, r - d));
      vs.push_back(ShaftVertex(gx + g, r));
    }
    x += len;
    vs.push_back(ShaftVertex(x, r));
    if (i + 1 == steps) break;
    double next = uni(5, 14);
    if (std::fabs(next - r) < 1.0) next = r + (next > r ? 1.0 : -1.0);
    const double h = std::fabs(next - r);
    const int kind = pick(4);
    if (kind == 0) {
      x += h;  // a chamfer
      vs.push_back(ShaftVertex(x, next));
    } else if (kind == 1) {
      // A fillet: a quarter arc.
      const double s = next > r ? -1.0 : 1.0;
      vs.push_back(ShaftVertex(x + h / std::sqrt(2.0), next + s * h / std::sqrt(2.0), TRACE_VF_ARC));
      x += h;
      vs.push_back(ShaftVertex(x, next));
    } else if (kind == 2 && next > r && len > 4) {
      // A wall leaning back under the larger diameter.
      // Leaning back by at most 1.5 mm: the finishing pass alone cuts
      // under the lip, where the roughing lines' straight exits cannot go.
      const double lean = std::min(uni(0.3, 1.2) * h, 1.5);
      vs.push_back(ShaftVertex(x - std::min(lean, len - 2), next));
      undercut = true;
    } else {
      vs.push_back(ShaftVertex(x, next));  // a square shoulder
    }
    r = next;
  }
  c.length = x;
  c.undercut = undercut;
  double top = 0;
  for (const TraceVertex_t& v : vs) top = std::max(top, v.y);
  c.stockRadius = top + uni(1, 4);
  // The stock's ends: flush, within the nose radius, or overhanging.
  const double ends[3] = {0.0, uni(0.05, 0.75), uni(1, 15)};
  c.stockFront = -ends[pick(3)];
  c.stockBack = c.length + ends[pick(3)];
  c.inches = seed % 4 == 3;
  c.name = std::string(cornerName[corner]) + " face, stock " + std::to_string(-c.stockFront) + " before and " +
           std::to_string(c.stockBack - c.length) + " beyond" + (undercut ? ", undercut" : "") +
           (c.inches ? ", inches" : "");
  if (c.inches) {
    const double in = 1.0 / 25.4;
    for (TraceVertex_t& v : vs) {
      v.x *= in;
      v.y *= in;
    }
    c.length *= in;
    c.stockFront *= in;
    c.stockBack *= in;
    c.stockRadius *= in;
    c.nose = 1.0 / 32;
    c.allowance = 0.01;
    c.depth = 0.08;
  }
  return c;
}

// The profile carried out along the axis from its front end to front and
// from its back end to back (where those lie beyond it), as the finishing
// pass carries the part past the stock's ends: offset for roughing and
// closed up from there, the region then reaches the stock's ends, and the
// roughing leaves the allowance over the carried part. Where the profile
// rises off an end it is carried past (a chamfer or a round, not a
// diameter), the carried line lies `drop` below the end's point: the
// finishing pass rolls the nose round that corner from below it, so that
// the corner's start is finished (drop the nose radius for that pass).
inline std::vector<TraceVertex_t> CarriedEnds(const std::vector<TraceVertex_t>& profile, double front, double back,
                                              double drop = 0.0) {
  std::vector<TraceVertex_t> vs = profile;
  if (vs.empty()) return vs;
  const size_t n = vs.size();
  const bool risesFront = n > 1 && vs[1].y != vs[0].y, risesBack = n > 1 && vs[n - 2].y != vs[n - 1].y;
  if (vs.front().x > front) {
    const double y = vs.front().y - (risesFront ? drop : 0.0);
    if (y != vs.front().y) vs.insert(vs.begin(), ShaftVertex(vs.front().x, y));
    vs.insert(vs.begin(), ShaftVertex(front, y));
  }
  if (vs.back().x < back) {
    const double y = vs.back().y - (risesBack ? drop : 0.0);
    if (y != vs.back().y) vs.push_back(ShaftVertex(vs.back().x, y));
    vs.push_back(ShaftVertex(back, y));
  }
  return vs;
}

}  // namespace turned_shaft_shapes
