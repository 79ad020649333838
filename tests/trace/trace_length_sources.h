// Traces whose segment lengths are hard to measure, for the judges of the
// routines that walk a trace by length: fine gear teeth with arc tips, fans
// of lines through one point, long collinear runs, nearly flat and nearly
// full arcs, zero-length and tiny segments at the same-point tolerance, and
// lifted arcs.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "trace_test_util.h"

namespace lengthsources {

struct LengthSource {
  std::string name;
  std::vector<TestVertex> vertices;
};

constexpr double kTurn = 6.283185307179586;
constexpr double kHalf = 3.141592653589793;

// A point on the circle of the centre and radius at the angle.
inline TestVertex OnCircle(double cx, double cy, double r, double a, int32_t flags = 0) {
  return {cx + r * std::cos(a), cy + r * std::sin(a), 0, flags};
}

// Arcs of the sweeps given, chained end to end along x, each with its
// middle point at the share of its sweep.
inline std::vector<TestVertex> ChainedArcs(const std::vector<double>& sweeps, double radius, double share) {
  std::vector<TestVertex> v;
  double x = 0;
  for (double sweep : sweeps) {
    const double start = -kHalf / 2 - sweep / 2;
    const double cx = x - radius * std::cos(start), cy = -radius * std::sin(start);
    v.push_back({x, 0, 0});
    v.push_back(OnCircle(cx, cy, radius, start + share * sweep, TRACE_VF_ARC));
    x = cx + radius * std::cos(start + sweep);
  }
  v.push_back({x, 0, 0});
  return v;
}

// Every kind above; `seed` moves the random ones.
inline std::vector<LengthSource> LengthSources(unsigned seed) {
  constexpr int32_t A = TRACE_VF_ARC;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<LengthSource> out;
  {
    // Gear teeth a few hundredths wide, the tips and roots small arcs.
    std::vector<TestVertex> v;
    const int teeth = 300;
    const double radius = 20, depth = 0.05 + 0.05 * unit(rng);
    for (int i = 0; i < teeth; ++i) {
      const double a = kTurn * i / teeth, w = kTurn / teeth;
      v.push_back(OnCircle(0, 0, radius - depth, a));
      v.push_back(OnCircle(0, 0, radius, a + 0.2 * w));
      v.push_back(OnCircle(0, 0, radius + 0.1 * depth, a + 0.35 * w, A));
      v.push_back(OnCircle(0, 0, radius, a + 0.5 * w));
      v.push_back(OnCircle(0, 0, radius - depth, a + 0.7 * w));
      v.push_back(OnCircle(0, 0, radius - 1.1 * depth, a + 0.85 * w, A));
    }
    v.push_back(v.front());
    out.push_back({"fine gear with arc tips", v});
  }
  {
    // Spokes out of one point and back to it.
    std::vector<TestVertex> v;
    const int spokes = 200;
    const double cx = unit(rng), cy = unit(rng);
    for (int i = 0; i < spokes; ++i) {
      const double a = kTurn * i / spokes + 0.01 * unit(rng), r = 1.0 + 20.0 * unit(rng);
      v.push_back({cx, cy, 0});
      v.push_back(OnCircle(cx, cy, r, a));
    }
    v.push_back({cx, cy, 0});
    out.push_back({"fan through one point", v});
  }
  {
    // Long collinear runs of unequal steps, one small arc between them:
    // longer than any buffer of lengths a walk keeps.
    std::vector<TestVertex> v;
    const int cuts = 1500;
    double x = -40;
    for (int i = 0; i < cuts; ++i, x += 0.01 + 0.1 * unit(rng)) v.push_back({x, -3, 0});
    v.push_back({x + 0.1, -2.9, 0, A});
    for (int i = 0; i < cuts; ++i, x -= 0.01 + 0.1 * unit(rng)) v.push_back({x, 3, 0});
    v.push_back(v.front());
    out.push_back({"long collinear runs", v});
  }
  {
    // Arcs that bulge by a thousandth of their chord down to nothing.
    std::vector<TestVertex> v;
    for (int i = 0; i < 60; ++i) {
      const double bulge = std::pow(10.0, -3.0 - 0.25 * (i % 40)) * (i % 2 == 0 ? 1 : -1);
      v.push_back({static_cast<double>(i), 0, 0});
      v.push_back({i + 0.3 + 0.4 * unit(rng), bulge, 0, A});
    }
    v.push_back({60, 0, 0});
    out.push_back({"nearly flat arcs", v});
  }
  {
    std::vector<double> sweeps;
    for (int i = 0; i < 30; ++i) sweeps.push_back(kTurn * (1.0 - std::pow(10.0, -1.0 - 0.4 * (i % 25))));
    out.push_back({"nearly full arcs", ChainedArcs(sweeps, 1.0 + unit(rng), 0.5)});
    out.push_back({"nearly full arcs, middle near an end", ChainedArcs(sweeps, 0.5, 0.999)});
  }
  {
    // Lines and arcs whose lengths lie on both sides of the same-point
    // tolerance, among ordinary ones.
    const double steps[] = {0.0, 0.25, 0.5, 0.999, 1.0, 1.001, 2.0, 10.0, 1e3, 1e6};
    std::vector<TestVertex> v;
    double x = 0;
    for (int i = 0; i < 80; ++i) {
      const double s = steps[i % 10] * kTraceSamePoint;
      v.push_back({x, 0, 0});
      if (i % 3 == 1) {
        v.push_back({x + s / 2, s / 2, 0, A});
        v.push_back({x + s, 0, 0});
      } else {
        v.push_back({x + s, 0, 0});
      }
      x += s + (i % 4 == 0 ? 1.0 : 0.0);
    }
    v.push_back({x, 0, 0});
    out.push_back({"segments at the same-point tolerance", v});
  }
  {
    // Whole arcs of tiny sizes scattered at a large coordinate.
    std::vector<TestVertex> v;
    double x = 1e4;
    for (int i = 0; i < 40; ++i) {
      const double r = std::pow(10.0, -6.0 - 0.25 * (i % 36));
      v.push_back({x, 0, 0});
      v.push_back({x + r, r, 0, A});
      x += 2 * r;
    }
    v.push_back({x, 0, 0});
    out.push_back({"tiny arcs far out", v});
  }
  {
    std::vector<TestVertex> v;
    const int corners = 24;
    for (int i = 0; i < corners; ++i) {
      const double a = kTurn * i / corners, m = a + kHalf / corners;
      v.push_back({10 * std::cos(a), 10 * std::sin(a), i % 2 == 0 ? 0.0 : 0.5});
      v.push_back({10.4 * std::cos(m), 10.4 * std::sin(m), 0.25, A});
    }
    v.push_back(v.front());
    out.push_back({"lifted arcs", v});
  }
  {
    out.push_back({"full circle", {{3, 0, 0}, {-3, 0, 0, A}, {0, 3, 0, A}, {3, 0, 0}}});
    out.push_back({"point", {{1, 2, 0}}});
  }
  return out;
}

}  // namespace lengthsources
