// TraceContainsPoint, TraceContainsPointInBox and the prepared
// TraceContainmentTest on traces with arcs against
// the ray test written plainly here: every ray measures every arc's length to
// leave out the ones shorter than the minimum segment, and counts the
// crossings of the rest. Generated traces of the kinds users have: stars with
// arcs on their tips, gear teeth with arc flanks, fans of thin arc-tipped
// spokes through one point, and arcs whose chords lie about the minimum
// segment length; points inside, outside, on vertices and on arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/trace/trace_test_util.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The containment rays' angle step and count, and the margin of a line's ends
// from a ray's line, as the containment test takes them.
constexpr double kRayStep = 0.19198621771937627;
constexpr int kRays = 36;
constexpr double kSideMargin = 1e-9;

int32_t PlainContains(const Vec3_t& p, const Trace_t* trace) {
  Box_t box;
  TraceBox(trace, &box);
  if (p.x < box.min[0] - kTraceSamePoint || p.x > box.max[0] + kTraceSamePoint || p.y < box.min[1] - kTraceSamePoint ||
      p.y > box.max[1] + kTraceSamePoint) {
    return TRACE_NEST_OUTSIDE;
  }
  const double cx = (box.min[0] + box.max[0]) / 2.0, cy = (box.min[1] + box.max[1]) / 2.0;
  const double rayLength = 4.0 * std::hypot(cx - box.min[0], cy - box.min[1]);
  int32_t crossings = 0;
  for (int ray = 1; ray <= kRays; ++ray) {
    const double dx = std::cos(ray * kRayStep), dy = std::sin(ray * kRayStep);
    const Vec3_t end{p.x + rayLength * dx, p.y + rayLength * dy, 0.0};
    crossings = 0;
    int32_t ambiguous = 0, on = 0;
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(trace, &cursor, &s)) {
      if (s.kind == TRACE_SEG_LINE) {
        const TraceVertex_t* a = s.vertex[0];
        const TraceVertex_t* b = s.vertex[1];
        const double ex = b->x - a->x, ey = b->y - a->y, ez = b->z - a->z;
        if (ex * ex + ey * ey + ez * ez < kTraceMinSegment * kTraceMinSegment) continue;
        const double sa = dx * (a->y - p.y) - dy * (a->x - p.x);
        const double sb = dx * (b->y - p.y) - dy * (b->x - p.x);
        if ((sa > kSideMargin && sb > kSideMargin) || (sa < -kSideMargin && sb < -kSideMargin)) continue;
      } else {
        if (s.kind == TRACE_SEG_POINT) continue;
        double length = 0.0;
        TraceSegmentLength(&s, &length);
        if (length < kTraceMinSegment) continue;
      }
      TraceRayCrossSegment(&p, &end, &s, &crossings, &ambiguous, &on);
      if (on) return TRACE_NEST_ON_BOUNDARY;
      if (ambiguous) break;
    }
    if (!ambiguous) break;
  }
  return crossings % 2 == 1 ? TRACE_NEST_INSIDE : TRACE_NEST_OUTSIDE;
}

// A closed star: `tips` tips at radius r1 whose ends are joined by arcs
// bulging out by `bulge` x their chord, valleys at radius r0.
Trace_t* ArcStar(const Vec3_t& c, int tips, double r0, double r1, double tipWidth, double bulge) {
  std::vector<TestVertex> vs;
  for (int k = 0; k < tips; ++k) {
    const double a = 2 * kPi * k / tips, h = tipWidth / 2;
    vs.push_back({c.x + r0 * std::cos(a - kPi / tips), c.y + r0 * std::sin(a - kPi / tips), 0});
    const double ax = c.x + r1 * std::cos(a - h), ay = c.y + r1 * std::sin(a - h);
    const double bx = c.x + r1 * std::cos(a + h), by = c.y + r1 * std::sin(a + h);
    vs.push_back({ax, ay, 0});
    // The arc point: off the chord's middle, outwards.
    const double mx = (ax + bx) / 2, my = (ay + by) / 2, chord = std::hypot(bx - ax, by - ay);
    vs.push_back({mx + bulge * chord * std::cos(a), my + bulge * chord * std::sin(a), 0, TRACE_VF_ARC});
    vs.push_back({bx, by, 0});
  }
  vs.push_back(vs.front());
  return MakeTrace(vs);
}

// Checks both entry points against the plain test at the given points and
// at every vertex and segment middle of the trace, and behind each middle on
// the first ray through it.
void ExpectAsPlain(const Trace_t* trace, std::vector<Vec3_t> points, const char* what) {
  SCOPED_TRACE(what);
  for (const TraceVertex_t& v : Vertices(trace)) points.push_back({v.x, v.y, 0});
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    Vec3_t mid;
    if (TraceSegmentMidPoint(&s, &mid) != ERR_OK) continue;
    points.push_back(mid);
    // Points whose first ray runs through the segment's middle.
    for (double back : {1e-3, 0.5, 4.0}) {
      points.push_back({mid.x - back * std::cos(kRayStep), mid.y - back * std::sin(kRayStep), 0});
    }
  }
  Box_t box;
  TraceBox(trace, &box);
  TraceContainment_t* prepared = nullptr;
  ASSERT_EQ(TraceContainmentCreate(trace, &prepared), ERR_OK);
  int differ = 0, inside = 0;
  for (const Vec3_t& p : points) {
    const int32_t want = PlainContains(p, trace);
    int32_t got = 9, inBox = 9, byPrepared = 9;
    ASSERT_EQ(TraceContainsPoint(&p, trace, &got), ERR_OK);
    ASSERT_EQ(TraceContainsPointInBox(&p, trace, &box, &inBox), ERR_OK);
    ASSERT_EQ(TraceContainmentTest(&p, prepared, &byPrepared), ERR_OK);
    differ += got != want || inBox != want || byPrepared != want;
    inside += want == TRACE_NEST_INSIDE;
  }
  TraceContainmentFree(&prepared);
  EXPECT_EQ(differ, 0) << "of " << points.size() << " points";
  // The points reach inside as well as outside.
  EXPECT_GT(inside, 0);
  EXPECT_LT(inside, static_cast<int>(points.size()));
}

std::vector<Vec3_t> RandomPoints(std::mt19937* rng, const Vec3_t& c, double r, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Vec3_t> ps;
  for (int i = 0; i < n; ++i) ps.push_back({c.x + r * u(*rng), c.y + r * u(*rng), 0});
  return ps;
}

TEST(TraceContainsPointArcs, StarsWithArcTipsAsPlainTest) {
  std::mt19937 rng(17);
  const Vec3_t c{12.5, -7.25, 0};
  for (int tips : {5, 12, 40}) {
    for (double bulge : {0.02, 0.3, 0.5, 0.8, 1.5}) {
      TraceHandle t(ArcStar(c, tips, 6, 10, 0.3 * 2 * kPi / tips, bulge));
      ExpectAsPlain(t.get(), RandomPoints(&rng, c, 11, 400), "star");
    }
  }
}

TEST(TraceContainsPointArcs, ArcsAboutTheMinimumSegmentAsPlainTest) {
  // Tips so narrow that their arcs' chords lie about the minimum segment
  // length, where the chord alone cannot settle the length.
  std::mt19937 rng(19);
  const Vec3_t c{0, 0, 0};
  for (double chord : {0.4e-6, 0.6e-6, 0.8e-6, 0.9e-6, 1.0e-6, 1.1e-6, 1.9e-6, 2.0e-6, 2.1e-6, 5e-6}) {
    for (double bulge : {0.01, 0.2, 0.5}) {
      const double width = chord / 10;  // tip angle at radius 10
      TraceHandle t(ArcStar(c, 24, 6, 10, width, bulge));
      ExpectAsPlain(t.get(), RandomPoints(&rng, c, 11, 200), "tiny arcs");
    }
  }
}

TEST(TraceContainsPointArcs, GearWithArcFlanksAsPlainTest) {
  std::mt19937 rng(23);
  const Vec3_t c{-40, 30, 0};
  for (int teeth : {16, 90}) {
    // Flanks turned to arcs by a small bulge; lands short.
    TraceHandle t(ArcStar(c, teeth, 18, 20, 0.5 * 2 * kPi / teeth, 0.08));
    std::vector<Vec3_t> ps = RandomPoints(&rng, c, 21, 300);
    // Points on radial lines through the teeth's tips and valleys.
    for (int k = 0; k < teeth; ++k) {
      const double a = 2 * kPi * k / teeth;
      for (double r : {17.0, 19.0, 19.999, 20.5}) ps.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a), 0});
    }
    ExpectAsPlain(t.get(), ps, "gear");
  }
}

TEST(TraceContainsPointArcs, FanOfThinSpokesAsPlainTest) {
  // Long thin spokes through one centre, their tips arcs: rays from points
  // near the centre run along many spokes.
  std::mt19937 rng(29);
  const Vec3_t c{3, 4, 0};
  TraceHandle t(ArcStar(c, 64, 0.05, 30, 0.004, 0.5));
  std::vector<Vec3_t> ps = RandomPoints(&rng, c, 0.2, 300);
  const std::vector<Vec3_t> far = RandomPoints(&rng, c, 31, 300);
  ps.insert(ps.end(), far.begin(), far.end());
  ExpectAsPlain(t.get(), ps, "fan");
}

TEST(TraceContainsPointArcs, RaysAboutTangentToArcsAsPlainTest) {
  // Petals: arcs of known circles around a centre. Points are placed so that
  // the first ray's line passes each circle at its radius and a little
  // inside and outside it, the circle ahead of the point, about it and
  // behind it.
  const Vec3_t c{7, -3, 0};
  const int petals = 9;
  const double rp = 1.5, rc = 5;
  std::vector<TestVertex> vs;
  std::vector<Vec3_t> centres;
  for (int k = 0; k < petals; ++k) {
    const double a = 2 * kPi * k / petals, h = kPi / petals * 0.6;
    const Vec3_t cc{c.x + rc * std::cos(a), c.y + rc * std::sin(a), 0};
    centres.push_back(cc);
    // The petal's arc: from angle a - 100 degrees to a + 100 degrees about cc.
    const double a0 = a - 100 * kPi / 180, a1 = a + 100 * kPi / 180;
    vs.push_back({c.x + 2 * std::cos(a - h), c.y + 2 * std::sin(a - h), 0});
    vs.push_back({cc.x + rp * std::cos(a0), cc.y + rp * std::sin(a0), 0});
    vs.push_back({cc.x + rp * std::cos(a), cc.y + rp * std::sin(a), 0, TRACE_VF_ARC});
    vs.push_back({cc.x + rp * std::cos(a1), cc.y + rp * std::sin(a1), 0});
    vs.push_back({c.x + 2 * std::cos(a + h), c.y + 2 * std::sin(a + h), 0});
  }
  vs.push_back(vs.front());
  TraceHandle t(MakeTrace(vs));
  const double dx = std::cos(kRayStep), dy = std::sin(kRayStep);
  std::vector<Vec3_t> ps;
  for (const Vec3_t& cc : centres) {
    for (double side : {-1.0, 1.0}) {
      for (double off : {0.0, 1e-15, -1e-15, 1e-12, -1e-12, 1e-9, -1e-9, 1e-7, -1e-7, 1e-5}) {
        for (double along : {-3.0, -rp - 1e-6, -rp - 1e-9, -rp, -0.5, 0.5, rp, 3.0}) {
          const double d = side * (rp + off);
          ps.push_back({cc.x - dy * d - along * dx, cc.y + dx * d - along * dy, 0});
        }
      }
    }
  }
  ExpectAsPlain(t.get(), ps, "petals");
}

}  // namespace
