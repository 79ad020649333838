// Closed traces with arcs of the kinds that trouble a measure of arc loops,
// for judging it against a plain chord walk: toothed outlines with arc tips
// bulging out or pulled in (both ways round, near and far from the origin,
// and small), fine gear teeth, stars whose tips are major arcs, figure-eights
// whose lobes nearly cancel, slivers of two flat arcs, loops at the size of
// the rounding, arcs tilted out of the plane, arcs whose three points are
// collinear or coincide, a fan of arc spokes through one point, random loops
// with minor and major arcs (some crossing themselves) and full circles both
// ways.
//
// Each shape goes to judge.Check(shape, kind, round), where the shape is a
// vertex list (std::vector<TestVertex>) or, for the circles, a trace.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "tests/trace/trace_test_util.h"
#include "trace/trace.h"

namespace arc_loops {

inline constexpr int32_t kArc = TRACE_VF_ARC;
inline constexpr double kPi = 3.141592653589793;

// A toothed outline about (cx, cy): n teeth between r and r + h, every k-th
// vertex an arc point (tips bulging out or pulled in by `bulge`).
inline std::vector<TestVertex> Teeth(double cx, double cy, double r, double h, int n, int k, double bulge,
                                     double z = 0) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = kPi * i / n;
    const bool arc = i % k == 1;
    const double rr = (i % 2 == 0 ? r : r + h) + (arc ? bulge : 0.0);
    vs.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), z, arc ? kArc : 0});
  }
  vs.push_back(vs.front());
  vs.back().flags = 0;
  return vs;
}

// The same outline with its first vertex at angle `turn` (k 0: no arcs).
inline std::vector<TestVertex> TeethTurned(double cx, double cy, double r, double h, int n, int k, double bulge,
                                           double turn) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = turn + kPi * i / n;
    const bool arc = k > 0 && i % k == 1;
    const double rr = (i % 2 == 0 ? r : r + h) + (arc ? bulge : 0.0);
    vs.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0, arc ? kArc : 0});
  }
  vs.push_back(vs.front());
  vs.back().flags = 0;
  return vs;
}

// The shapes of one round: `round` picks the distance from the origin
// (0, 1e3, 1e5) and the size (1 or 1e-3).
template <typename Judge>
void CheckArcLoopRound(Judge& judge, std::mt19937& rng, int round) {
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> teeth(3, 50), step(2, 5);
  const double far = round % 3 == 0 ? 0.0 : round % 3 == 1 ? 1e3 : 1e5;
  const double size = round % 4 == 3 ? 1e-3 : 1.0;
  // Drawn one by one, last argument first (the order of a call's arguments
  // is the compiler's; this is the order the shapes were first drawn in).
  const double bend = size * (unit(rng) - 0.5);
  const int steps = step(rng), count = teeth(rng);
  const double depth = size * (0.05 + 2 * unit(rng)), radius = size * (2 + 10 * unit(rng));
  const double cy = far * unit(rng), cx = far + unit(rng);
  const std::vector<TestVertex> t = Teeth(cx, cy, radius, depth, count, steps, bend);
  judge.Check(t, "teeth", round);
  // Run backwards, the arc flag stays on the arc's middle vertex.
  judge.Check(std::vector<TestVertex>(t.rbegin(), t.rend()), "teeth reversed", round);
  // Fine gear teeth: many short teeth, every tip an arc.
  judge.Check(Teeth(far, 0, 50, 0.4, 400, 2, 0.05), "fine teeth", round);
  // A star whose tips are major arcs (the arc point pushed past the tip's
  // circle).
  std::vector<TestVertex> star;
  const int n = teeth(rng) / 4 + 3;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 0.5) / n;
    const double c = 6 + 2 * unit(rng);
    star.push_back({far + 3 * std::cos(a0), 3 * std::sin(a0), 0});
    star.push_back({far + c * std::cos(a1 - 0.1), c * std::sin(a1 - 0.1), 0});
    star.push_back({far + (c + 1.5) * std::cos(a1), (c + 1.5) * std::sin(a1), 0, kArc});
    star.push_back({far + c * std::cos(a1 + 0.1), c * std::sin(a1 + 0.1), 0});
  }
  star.push_back(star.front());
  judge.Check(star, "major tips", round);
  // A figure-eight of two arc lobes whose areas differ by a little: the
  // first lobe runs clockwise, the second counter-clockwise.
  const double r1 = 1 + unit(rng), r2 = r1 * (1 + (round % 5) * 1e-7);
  judge.Check(std::vector<TestVertex>{{far, 0, 0},
                                      {far + r1, r1, 0, kArc},
                                      {far + 2 * r1, 0, 0},
                                      {far + r1, -r1, 0, kArc},
                                      {far, 0, 0},
                                      {far - r2, r2, 0, kArc},
                                      {far - 2 * r2, 0, 0},
                                      {far - r2, -r2, 0, kArc},
                                      {far, 0, 0}},
              "figure-eight", round);
  // A sliver: a long thin lens of two flat arcs.
  const double L = 10 + 50 * unit(rng), hgt = L * std::pow(10.0, -1 - 6 * unit(rng));
  judge.Check(std::vector<TestVertex>{{far, 0, 0}, {far + L / 2, -hgt, 0, kArc}, {far + L, 0, 0},
                                      {far + L / 2, hgt, 0, kArc}, {far, 0, 0}},
              "sliver", round);
  // A loop at the size of the rounding.
  const double tiny = std::pow(10.0, -5 - 2 * unit(rng));
  judge.Check(std::vector<TestVertex>{{0, 0, 0}, {tiny, 0, 0}, {tiny * 1.5, tiny * 0.5, 0, kArc}, {tiny, tiny, 0},
                                      {0, 0, 0}},
              "tiny", round);
  // Arcs tilted out of the plane.
  std::vector<TestVertex> tilted = Teeth(0, 0, 5, 1, teeth(rng), 2, 0.3);
  for (TestVertex& v : tilted) v.z = (v.flags & kArc) != 0 ? 0.5 * unit(rng) : 0.0;
  judge.Check(tilted, "tilted", round);
  // Arcs whose points are collinear or coincide.
  judge.Check(std::vector<TestVertex>{{0, 0, 0}, {1, 0, 0, kArc}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}, "collinear arc",
              round);
  judge.Check(std::vector<TestVertex>{{0, 0, 0}, {0, 0, 0, kArc}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}},
              "point arc", round);
  // A fan of arc spokes through one point.
  std::vector<TestVertex> fan;
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * kPi * i / 12;
    fan.push_back({far, 0, 0});
    fan.push_back({far + 5 * std::cos(a), 5 * std::sin(a), 0});
    fan.push_back({far + 5.5 * std::cos(a + 0.1), 5.5 * std::sin(a + 0.1), 0, kArc});
    fan.push_back({far + 5 * std::cos(a + 0.2), 5 * std::sin(a + 0.2), 0});
  }
  fan.push_back(fan.front());
  judge.Check(fan, "fan", round);
}

// A random loop: random vertices on a rough circle or (every third round)
// anywhere, so that the loop may cross itself with its signed area near
// nothing; every edge a line or an arc whose middle point is pushed off the
// chord by up to twice its length (minor and major arcs).
template <typename Judge>
void CheckRandomArcLoop(Judge& judge, std::mt19937& rng, int round) {
  std::uniform_real_distribution<double> unit(0, 1);
  const int n = 3 + round % 12;
  const bool wild = round % 3 == 0;
  std::vector<TestVertex> vs;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n, r = 5 + 2 * unit(rng);
    vs.push_back(wild ? TestVertex{10 * unit(rng), 10 * unit(rng), 0}
                      : TestVertex{r * std::cos(a), r * std::sin(a), 0});
  }
  vs.push_back(vs.front());
  std::vector<TestVertex> loop;
  for (size_t i = 0; i + 1 < vs.size(); ++i) {
    loop.push_back(vs[i]);
    if (unit(rng) < 0.6) {
      const double dx = vs[i + 1].x - vs[i].x, dy = vs[i + 1].y - vs[i].y;
      const double push = (unit(rng) * 2.5 - 0.5) * (unit(rng) < 0.5 ? 1 : -1);
      loop.push_back({vs[i].x + dx / 2 - dy * push, vs[i].y + dy / 2 + dx * push, 0, kArc});
    }
  }
  loop.push_back(vs.back());
  judge.Check(loop, "random", round);
}

// Full circles of three sizes, both ways round.
template <typename Judge>
void CheckFullCircles(Judge& judge) {
  for (double r : {1e-4, 1.0, 250.0}) {
    for (double nz : {1.0, -1.0}) {
      const Vec3_t c{3, -2, 0}, ax{1, 0, 0}, nrm{0, 0, nz};
      TraceHandle circle;
      ASSERT_EQ(TraceCircleCreate(&c, r, &ax, &nrm, circle.addr()), ERR_OK);
      judge.Check(circle.get(), "circle", 0);
    }
  }
}

}  // namespace arc_loops
