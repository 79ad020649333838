// The orientation of closed traces with arcs against the plain chord walk:
// every line and every chord of the arcs at the chord tolerance summed in
// order, the sign outside the dead band. Loops of many kinds: toothed
// outlines with arc tips in both directions, stars with major arc tips,
// figure-eights whose lobes nearly cancel, slivers, loops at the size of
// the dead band, loops far from the origin, arcs tilted out of the plane,
// full circles, arcs whose three points are collinear or coincide, and random
// loops with minor and major arcs, some crossing themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;
constexpr double kPi = 3.141592653589793;

// The chord walk written plainly: lines as they are, arcs by their
// polyline at the chord tolerance (their straight chord when that fails).
ErrorKind OrientationByChords(const Trace_t* trace, int32_t* orientation) {
  *orientation = 0;
  double tol = 0.0;
  TolGet(TOL_SLOT_CHORD, &tol);
  Array_t* pts = nullptr;
  if (TraceChordBufferCreate(&pts) != ERR_OK) return ERR_FAILED;
  double sum = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind == TRACE_SEG_LINE) {
      const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
      sum += a.x * b.y - a.y * b.x;
    } else if (TraceSegmentIsArc(&s)) {
      if (TraceSegmentPolyline(tol, &s, pts) != ERR_OK) {
        ArrayClear(pts);
        const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p2 = TraceVertexPos(s.vertex[2]);
        ArrayAdd(&p0, pts);
        ArrayAdd(&p2, pts);
      }
      for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
        const Vec3_t a = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
        const Vec3_t b = *static_cast<const Vec3_t*>(ArrayAt(pts, i + 1));
        sum += a.x * b.y - a.y * b.x;
      }
    }
  }
  ArrayFree(pts);
  if (std::fabs(sum) >= 1e-12) *orientation = sum > 0.0 ? 1 : -1;
  return ERR_OK;
}

struct Judge {
  int rounds = 0, positive = 0, negative = 0, zero = 0;
  void Check(const std::vector<TestVertex>& vs, const char* kind, int round) {
    TraceHandle t(MakeTrace(vs));
    Check(t.get(), kind, round);
  }
  void Check(const Trace_t* t, const char* kind, int round) {
    int32_t want = 9, got = 9;
    ASSERT_EQ(OrientationByChords(t, &want), ERR_OK);
    ASSERT_EQ(TraceOrientation(t, &got), ERR_OK) << kind << " " << round;
    EXPECT_EQ(got, want) << kind << " " << round;
    ++rounds;
    positive += want == 1 ? 1 : 0;
    negative += want == -1 ? 1 : 0;
    zero += want == 0 ? 1 : 0;
  }
};

// A toothed outline about (cx, cy): n teeth between r and r + h, every k-th
// vertex an arc point (tips bulging out or pulled in by `bulge`).
std::vector<TestVertex> Teeth(double cx, double cy, double r, double h, int n, int k, double bulge, double z = 0) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = kPi * i / n;
    const bool arc = i % k == 1;
    const double rr = (i % 2 == 0 ? r : r + h) + (arc ? bulge : 0.0);
    vs.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), z, arc ? A : 0});
  }
  vs.push_back(vs.front());
  vs.back().flags = 0;
  return vs;
}

std::vector<TestVertex> Reversed(std::vector<TestVertex> vs) {
  // The arc flag sits on the arc's middle vertex, which stays the middle.
  std::vector<TestVertex> out(vs.rbegin(), vs.rend());
  return out;
}

TEST(TraceOrientationArcs, AgreesWithTheChordWalk) {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> teeth(3, 50), step(2, 5);
  Judge judge;
  for (double tol : {0.01, 0.001, 1e-5}) {
    TolSet(TOL_SLOT_CHORD, tol);
    for (int round = 0; round < 60; ++round) {
      // Toothed outlines with arc tips, both ways round, near and far from
      // the origin, and small.
      const double far = round % 3 == 0 ? 0.0 : round % 3 == 1 ? 1e3 : 1e5;
      const double size = round % 4 == 3 ? 1e-3 : 1.0;
      const std::vector<TestVertex> t = Teeth(far + unit(rng), far * unit(rng), size * (2 + 10 * unit(rng)),
                                              size * (0.05 + 2 * unit(rng)), teeth(rng), step(rng),
                                              size * (unit(rng) - 0.5));
      judge.Check(t, "teeth", round);
      judge.Check(Reversed(t), "teeth reversed", round);
      // A star whose tips are major arcs (the arc point pushed past the
      // tip's circle).
      std::vector<TestVertex> star;
      const int n = teeth(rng) / 4 + 3;
      for (int i = 0; i < n; ++i) {
        const double a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 0.5) / n;
        const double c = 6 + 2 * unit(rng);
        star.push_back({far + 3 * std::cos(a0), 3 * std::sin(a0), 0});
        star.push_back({far + c * std::cos(a1 - 0.1), c * std::sin(a1 - 0.1), 0});
        star.push_back({far + (c + 1.5) * std::cos(a1), (c + 1.5) * std::sin(a1), 0, A});
        star.push_back({far + c * std::cos(a1 + 0.1), c * std::sin(a1 + 0.1), 0});
      }
      star.push_back(star.front());
      judge.Check(star, "major tips", round);
      // A figure-eight of two arc lobes whose areas differ by a little: the
      // three-point sums nearly cancel.
      const double r1 = 1 + unit(rng), r2 = r1 * (1 + (round % 5) * 1e-7);
      std::vector<TestVertex> eight = {{far, 0, 0},           {far + r1, r1, 0, A}, {far + 2 * r1, 0, 0},
                                       {far + r1, -r1, 0, A}, {far, 0, 0},          {far - r2, r2, 0, A},
                                       {far - 2 * r2, 0, 0},  {far - r2, -r2, 0, A}, {far, 0, 0}};
      // The first lobe runs clockwise, the second counter-clockwise.
      judge.Check(eight, "figure-eight", round);
      // A sliver: a long thin lens of two flat arcs.
      const double L = 10 + 50 * unit(rng), hgt = L * std::pow(10.0, -1 - 6 * unit(rng));
      judge.Check({{far, 0, 0}, {far + L / 2, -hgt, 0, A}, {far + L, 0, 0}, {far + L / 2, hgt, 0, A}, {far, 0, 0}},
                  "sliver", round);
      // A loop at the size of the dead band.
      const double tiny = std::pow(10.0, -5 - 2 * unit(rng));
      judge.Check({{0, 0, 0}, {tiny, 0, 0}, {tiny * 1.5, tiny * 0.5, 0, A}, {tiny, tiny, 0}, {0, 0, 0}}, "tiny", round);
      // Arcs tilted out of the plane.
      std::vector<TestVertex> tilted = Teeth(0, 0, 5, 1, teeth(rng), 2, 0.3);
      for (size_t i = 0; i < tilted.size(); ++i) tilted[i].z = (tilted[i].flags & A) != 0 ? 0.5 * unit(rng) : 0.0;
      judge.Check(tilted, "tilted", round);
      // Arcs whose points are collinear or coincide.
      judge.Check({{0, 0, 0}, {1, 0, 0, A}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}, "collinear arc", round);
      judge.Check({{0, 0, 0}, {0, 0, 0, A}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}, "point arc", round);
    }
    // Random loops: random vertices on a rough circle or anywhere (loops
    // that cross themselves, their signed area near nothing), every edge a
    // line or an arc whose middle point is pushed off the chord by up to
    // twice its length (minor and major arcs).
    for (int round = 0; round < 300; ++round) {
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
          loop.push_back({vs[i].x + dx / 2 - dy * push, vs[i].y + dy / 2 + dx * push, 0, A});
        }
      }
      loop.push_back(vs.back());
      judge.Check(loop, "random", round);
    }
    // Full circles, both ways.
    for (double r : {1e-4, 1.0, 250.0}) {
      for (double nz : {1.0, -1.0}) {
        const Vec3_t c{3, -2, 0}, ax{1, 0, 0}, nrm{0, 0, nz};
        TraceHandle circle;
        ASSERT_EQ(TraceCircleCreate(&c, r, &ax, &nrm, circle.addr()), ERR_OK);
        judge.Check(circle.get(), "circle", 0);
      }
    }
  }
  TolSet(TOL_SLOT_CHORD, chord);
  // Every answer occurs.
  EXPECT_GT(judge.positive, judge.rounds / 10);
  EXPECT_GT(judge.negative, judge.rounds / 10);
  EXPECT_GT(judge.zero, 0);
}

}  // namespace
