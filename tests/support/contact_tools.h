// The milling tools of the positioning tests: one of every shape the contact
// solvers know (flat, ball, corner radius, tapered flat, tapered ball,
// tapered corner radius, vee, chamfer), each with its shank within the cutter
// and once with a shank wider than the cutter, and generators of the inputs
// users meet (points, segments of every slope, planes from flat to vertical).
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/vec.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

struct ContactTool {
  std::string name;
  MToolPtr tool;
  bool cornerRing;  // the segment contact comes from the corner-ring search
};

// A mill of the given kind; wideShank adds a shank 10 wider in diameter than
// the cutter, starting 5 above the flutes.
inline MToolPtr MakeContactTool(int32_t kind, bool wideShank) {
  MillSize s;
  switch (kind) {
    case TOOL_FLAT: s.diameter = 10.0; break;
    case TOOL_BALL: s.diameter = 10.0; s.corner = 5.0; break;
    case TOOL_CRAD: s.diameter = 10.0; s.corner = 1.0; break;
    case TOOL_TAPER_FLAT:
    case TOOL_CHAMFER: s.diameter = 4.0; s.taper = 30.0; s.flute = 10.0; s.kind = TOOL_CHAMFER; break;
    case TOOL_TAPER_BALL: s.diameter = 0.0; s.corner = 2.0; s.taper = 10.0; s.flute = 15.0; break;
    case TOOL_TAPER_CRAD: s.diameter = 4.0; s.corner = 1.0; s.taper = 10.0; s.flute = 15.0; break;
    case TOOL_VEE: s.diameter = 0.0; s.taper = 45.0; s.flute = 10.0; s.kind = TOOL_VEE; break;
    default: break;
  }
  MToolPtr t = MakeMill(s);
  if (!t) return t;
  if (kind == TOOL_TAPER_FLAT) t->kind = TOOL_TAPER_FLAT;
  if (wideShank) {
    const double cutter = t->taperAngle != 0.0 ? t->topRadius : t->radius;
    t->shankDiameter = 2.0 * cutter + 10.0;
    t->shoulderHeight = t->fluteLength + 5.0;
  }
  return t;
}

inline std::vector<ContactTool> AllContactTools() {
  const struct {
    int32_t kind;
    const char* name;
  } kinds[] = {{TOOL_FLAT, "flat"},         {TOOL_BALL, "ball"},         {TOOL_CRAD, "crad"},
               {TOOL_TAPER_FLAT, "taperFlat"}, {TOOL_TAPER_BALL, "taperBall"}, {TOOL_TAPER_CRAD, "taperCrad"},
               {TOOL_VEE, "vee"},           {TOOL_CHAMFER, "chamfer"}};
  std::vector<ContactTool> out;
  for (const auto& k : kinds)
    for (bool wide : {false, true})
      out.push_back({std::string(k.name) + (wide ? "+shank" : ""), MakeContactTool(k.kind, wide),
                     k.kind == TOOL_CRAD || k.kind == TOOL_TAPER_CRAD});
  return out;
}

// The largest radius at which the tool can touch.
inline double ContactReach(const MTool_t& t) {
  const double cutter = t.taperAngle != 0.0 ? t.topRadius : t.radius;
  return std::max(cutter, t.shankDiameter / 2.0);
}

// Segments of the kinds a mesh has: horizontal, vertical, steep, shallow,
// through the axis, ends inside and outside the reach, long and very short.
inline std::vector<std::pair<Vec3_t, Vec3_t>> RandomSegments(std::mt19937_64& rng, double reach, int count) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::pair<Vec3_t, Vec3_t>> out;
  for (int i = 0; i < count; ++i) {
    const double span = reach * 1.3;
    Vec3_t a{span * u(rng), span * u(rng), 5.0 * u(rng)};
    const double ang = 3.141592653589793 * u(rng);
    double len = reach * (0.2 + 1.5 * std::fabs(u(rng)));
    double slope = 0.0;
    switch (i % 8) {
      case 0: slope = 0.0; break;                       // horizontal
      case 1: slope = 0.1 * u(rng); break;              // shallow
      case 2: slope = 3.0 * u(rng); break;              // steep
      case 3: slope = 40.0 * u(rng); break;             // nearly vertical
      case 4: slope = u(rng); a.x = a.y = 0.0; break;   // through the axis
      case 5: slope = u(rng); len *= 4.0; break;        // long
      case 6: slope = u(rng); len = 1e-9; break;        // very short
      default: slope = 1.5 * u(rng); break;
    }
    Vec3_t b{a.x + len * std::cos(ang), a.y + len * std::sin(ang), a.z + slope * len};
    if (i % 8 == 4) {  // start behind the axis so the segment passes under it
      a.x -= 0.5 * len * std::cos(ang);
      a.y -= 0.5 * len * std::sin(ang);
      b.x -= 0.5 * len * std::cos(ang);
      b.y -= 0.5 * len * std::sin(ang);
    }
    out.push_back({a, b});
    if (i % 16 == 7) out.push_back({a, Vec3_t{a.x, a.y, a.z + 3.0 * std::fabs(u(rng)) + 0.1}});  // vertical
  }
  return out;
}

// Segments exactly at the reach from the query point (0, 0), as integer
// walls at the tool's radius give them: lines along X or Y at the distance
// reach (level, sloping, steep), segments that end at the reach and run
// outwards, and segments whose nearest point to the axis is an end at the
// reach while the line passes nearer.
inline std::vector<std::pair<Vec3_t, Vec3_t>> ReachSegments(std::mt19937_64& rng, double reach, int count) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::pair<Vec3_t, Vec3_t>> out;
  for (int i = 0; i < count; ++i) {
    const double side = (i / 4) % 2 == 0 ? reach : -reach;
    const double slopes[4] = {0.0, 0.5, 4.0, 60.0};
    const double slope = slopes[i % 4] * (u(rng) < 0 ? -1.0 : 1.0);
    const double z = std::round(4.0 * u(rng));
    const double from = std::round(-3.0 - 5.0 * std::fabs(u(rng))), to = std::round(3.0 + 5.0 * std::fabs(u(rng)));
    Vec3_t a, b;
    switch ((i / 8) % 4) {
      case 0: a = {from, side, z}; b = {to, side, z + slope * (to - from)}; break;       // wall along X
      case 1: a = {side, from, z}; b = {side, to, z + slope * (to - from)}; break;       // wall along Y
      case 2: a = {side, 0.0, z}; b = {side + to, 0.0, z + slope * to}; break;           // outwards from the reach
      default: a = {side, 0.0, z}; b = {side + to, to, z + slope * to}; break;           // ends at the reach, aslant
    }
    if (u(rng) < 0) std::swap(a, b);
    out.push_back({a, b});
  }
  return out;
}

// Unit normals over the upper hemisphere, from horizontal planes to vertical ones.
inline std::vector<Vec3_t> RandomNormals(std::mt19937_64& rng, int count) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Vec3_t> out{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
  for (int i = 0; i < count; ++i) {
    const double az = 6.283185307179586 * u(rng);
    const double tilt = 1.5707963267948966 * (i % 3 == 0 ? u(rng) * 0.2 : u(rng));
    out.push_back({std::sin(tilt) * std::cos(az), std::sin(tilt) * std::sin(az), std::cos(tilt)});
  }
  return out;
}
