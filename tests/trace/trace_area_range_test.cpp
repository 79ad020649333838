// TraceAreaInRange and the area filter built on it against TraceArea read
// plainly: a closed trace is in range when its chorded area lies above the
// least and (when given) at most the greatest. Thresholds are put at the
// area itself, one ulp either side, and a relative hair and a fraction
// away, on loops of many kinds: toothed outlines with arc tips both ways,
// stars with major arc tips, figure-eights whose lobes nearly cancel,
// slivers, loops at the size of the rounding, loops far from the origin,
// arcs tilted out of the plane, arcs whose points are collinear or
// coincide, full circles, random loops with minor and major arcs (some
// crossing themselves), and open traces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;
constexpr double kPi = 3.141592653589793;

// The plain answer: TraceArea's area above the least and at most the
// greatest; no area (an open trace, a failure) is out of range.
int32_t PlainInRange(const Trace_t* t, double least, const double* greatest) {
  if (t == nullptr || !TraceIsClosedXY(t)) return 0;
  double area = 0.0;
  if (TraceArea(t, &area) != ERR_OK) return 0;
  return area > least && (greatest == nullptr || area <= *greatest) ? 1 : 0;
}

struct Judge {
  int checks = 0, inside = 0, outside = 0;
  void Check(const std::vector<TestVertex>& vs, const char* kind, int round) {
    TraceHandle t(MakeTrace(vs));
    Check(t.get(), kind, round);
  }
  void Check(const Trace_t* t, const char* kind, int round) {
    double area = 0.0;
    if (TraceIsClosedXY(t)) TraceArea(t, &area);
    const double up = std::nextafter(area, DBL_MAX), down = std::nextafter(area, -DBL_MAX);
    const std::vector<double> leasts = {-1.0,        0.0,  area * 0.5,        area * (1 - 1e-9), down, area, up,
                                        area * (1 + 1e-9), area * 1.5, area * 2 + 1};
    const std::vector<double> greatests = {area * 0.5, area * (1 - 1e-9), down, area, up, area * (1 + 1e-9),
                                           area * 1.5, 1e300};
    for (double least : leasts) {
      Expect(t, least, nullptr, kind, round);
      for (double g : greatests) Expect(t, least, &g, kind, round);
    }
  }
  void Expect(const Trace_t* t, double least, const double* greatest, const char* kind, int round) {
    const int32_t want = PlainInRange(t, least, greatest);
    int32_t got = 9;
    ASSERT_EQ(TraceAreaInRange(t, least, greatest, &got), ERR_OK);
    EXPECT_EQ(got, want) << kind << " round " << round << " least " << least << " greatest "
                         << (greatest != nullptr ? *greatest : -1.0);
    ++checks;
    inside += want;
    outside += 1 - want;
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

TEST(TraceAreaInRange, AgreesWithThePlainArea) {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  std::mt19937 rng(6161);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> teeth(3, 50), step(2, 5);
  Judge judge;
  for (double tol : {0.01, 0.001, 1e-5}) {
    TolSet(TOL_SLOT_CHORD, tol);
    for (int round = 0; round < 40; ++round) {
      const double far = round % 3 == 0 ? 0.0 : round % 3 == 1 ? 1e3 : 1e5;
      const double size = round % 4 == 3 ? 1e-3 : 1.0;
      std::vector<TestVertex> t = Teeth(far + unit(rng), far * unit(rng), size * (2 + 10 * unit(rng)),
                                        size * (0.05 + 2 * unit(rng)), teeth(rng), step(rng), size * (unit(rng) - 0.5));
      judge.Check(t, "teeth", round);
      judge.Check(std::vector<TestVertex>(t.rbegin(), t.rend()), "teeth reversed", round);
      // Fine gear teeth: many short teeth, every tip an arc.
      judge.Check(Teeth(far, 0, 50, 0.4, 400, 2, 0.05), "fine teeth", round);
      // A star whose tips are major arcs.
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
      // A figure-eight of two arc lobes whose areas nearly cancel.
      const double r1 = 1 + unit(rng), r2 = r1 * (1 + (round % 5) * 1e-7);
      judge.Check({{far, 0, 0},
                   {far + r1, r1, 0, A},
                   {far + 2 * r1, 0, 0},
                   {far + r1, -r1, 0, A},
                   {far, 0, 0},
                   {far - r2, r2, 0, A},
                   {far - 2 * r2, 0, 0},
                   {far - r2, -r2, 0, A},
                   {far, 0, 0}},
                  "figure-eight", round);
      // A sliver: a long thin lens of two flat arcs.
      const double L = 10 + 50 * unit(rng), hgt = L * std::pow(10.0, -1 - 6 * unit(rng));
      judge.Check({{far, 0, 0}, {far + L / 2, -hgt, 0, A}, {far + L, 0, 0}, {far + L / 2, hgt, 0, A}, {far, 0, 0}},
                  "sliver", round);
      // A loop at the size of the rounding.
      const double tiny = std::pow(10.0, -5 - 2 * unit(rng));
      judge.Check({{0, 0, 0}, {tiny, 0, 0}, {tiny * 1.5, tiny * 0.5, 0, A}, {tiny, tiny, 0}, {0, 0, 0}}, "tiny", round);
      // Arcs tilted out of the plane.
      std::vector<TestVertex> tilted = Teeth(0, 0, 5, 1, teeth(rng), 2, 0.3);
      for (TestVertex& v : tilted) v.z = (v.flags & A) != 0 ? 0.5 * unit(rng) : 0.0;
      judge.Check(tilted, "tilted", round);
      // Arcs whose points are collinear or coincide; a fan of lines through
      // one point; an open trace.
      judge.Check({{0, 0, 0}, {1, 0, 0, A}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}, "collinear arc", round);
      judge.Check({{0, 0, 0}, {0, 0, 0, A}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 0, 0}}, "point arc", round);
      std::vector<TestVertex> fan;
      for (int i = 0; i < 12; ++i) {
        const double a = 2 * kPi * i / 12;
        fan.push_back({far, 0, 0});
        fan.push_back({far + 5 * std::cos(a), 5 * std::sin(a), 0});
        fan.push_back({far + 5.5 * std::cos(a + 0.1), 5.5 * std::sin(a + 0.1), 0, A});
        fan.push_back({far + 5 * std::cos(a + 0.2), 5 * std::sin(a + 0.2), 0});
      }
      fan.push_back(fan.front());
      judge.Check(fan, "fan", round);
      judge.Check({{0, 0, 0}, {1, 1, 0, A}, {2, 0, 0}, {3, 3, 0}}, "open", round);
    }
    // Random loops, every edge a line or an arc whose middle point is
    // pushed off the chord by up to twice its length.
    for (int round = 0; round < 200; ++round) {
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
  EXPECT_GT(judge.inside, judge.checks / 10);
  EXPECT_GT(judge.outside, judge.checks / 10);
}

// The filter keeps exactly the traces the plain area keeps, in order.
TEST(TraceAreaInRange, FilterKeepsWhatThePlainAreaKeeps) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 40; ++round) {
    TraceListHandle list;
    std::vector<std::vector<TestVertex>> shapes;
    for (int i = 0; i < 12; ++i) {
      const double s = std::pow(10.0, -3 + 4 * unit(rng));
      shapes.push_back(Teeth(100 * i, 0, s, s * unit(rng), 3 + i, 2, s * (unit(rng) - 0.5) * 0.3));
    }
    shapes.push_back({{0, 0, 0}, {1, 1, 0, A}, {2, 0, 0}});
    for (const auto& vs : shapes) ASSERT_EQ(TraceListAppend(MakeTrace(vs), &list.l), ERR_OK);
    const double least = std::pow(10.0, -6 + 6 * unit(rng));
    const double greatest = least * (1 + 1e3 * unit(rng));
    const double* maybe = round % 2 == 0 ? &greatest : nullptr;
    std::vector<double> want;
    for (const auto& vs : shapes) {
      TraceHandle t(MakeTrace(vs));
      if (PlainInRange(t.get(), least, maybe) != 0) want.push_back(vs.front().x);
    }
    ASSERT_EQ(TraceListFilterArea(least, maybe, &list.l), ERR_OK);
    std::vector<double> got;
    if (list.l != nullptr) {
      const TraceListNode_t* n = list.l;
      do {
        got.push_back(TraceFirstVertex(n->trace)->x);
        n = TraceListNext(n);
      } while (n != list.l);
    }
    EXPECT_EQ(got, want) << "round " << round;
  }
}

}  // namespace
