#include "trace/tracePositions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "trace/internal/traceSegmentTest.h"
#include "trace/traceSegmentNav.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t A = TRACE_VF_ARC;

TEST(TraceIntersections, PairsOfTraces) {
  struct Case {
    const char* name;
    std::vector<TestVertex> a, b;
    int intersect;
  } cases[] = {
      {"crossing in their interiors", {{0, 0, 0}, {2, 2, 0}}, {{0, 2, 0}, {2, 0, 0}}, 1},
      {"touching end to end", {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, 1},
      {"apart", {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 2, 0}}, 0},
      {"line through an arc", {{0, -2, 0}, {0, 2, 0}}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 1},
      {"line below an arc", {{-2, -0.5, 0}, {2, -0.5, 0}}, {{1, 0, 0}, {0, 1, 0, A}, {-1, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle a(MakeTrace(c.a)), b(MakeTrace(c.b));
    int32_t out = 9;
    EXPECT_EQ(TracesIntersect(0.0, a.get(), b.get(), &out), ERR_OK);
    EXPECT_EQ(out, c.intersect);
  }
  int32_t out = 9;
  EXPECT_EQ(TracesIntersect(0.0, nullptr, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, 0);
}

// Whether two traces meet, by every pair of their segments.
bool MeetByEveryPair(const Trace_t* a, const Trace_t* b) {
  auto inSlack = [](double t) { return t > -1e-6 && t < 1.0 + 1e-6; };
  RingNode_t* ca = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(a, &ca, &s)) {
    double ls = 0.0;
    TraceSegmentLength(&s, &ls);
    if (ls < kTraceSamePoint) continue;
    RingNode_t* cb = nullptr;
    TraceSegment_t t{};
    while (TraceNextSegment(b, &cb, &t)) {
      double lt = 0.0;
      TraceSegmentLength(&t, &lt);
      if (lt < kTraceSamePoint) continue;
      Vec3_t p1, p2;
      double fa1, fb1, fa2, fb2;
      int32_t n = 0;
      TraceSegmentIntersect(&s, &t, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
      if ((n >= 1 && inSlack(fa1) && inSlack(fb1)) || (n == 2 && inSlack(fa2) && inSlack(fb2))) return true;
    }
  }
  return false;
}

// A closed toothed outline about (cx, cy): n teeth of height h on radius r,
// every other tooth tip an arc through its middle, one long chord across
// the first teeth when `chord` is set (a segment whose box spans most of the
// outline).
Trace_t* Toothed(double cx, double cy, double r, double h, int n, bool chord) {
  std::vector<TestVertex> vs;
  for (int i = 0; i < 2 * n; ++i) {
    const double a = 3.141592653589793 * i / n;
    const double rr = i % 2 == 0 ? r : r + h;
    vs.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0, i % 4 == 1 ? A : 0});
    if (chord && i == 0) i = n / 2;
  }
  vs.push_back(vs.front());
  vs.back().flags = 0;
  return MakeTrace(vs);
}

TEST(TraceIntersections, AgreesWithEveryPairOnToothedOutlines) {
  std::mt19937 rng(69);
  std::uniform_real_distribution<double> pos(-12, 12), rad(2, 8), tooth(0.05, 1.5);
  std::uniform_int_distribution<int> teeth(3, 40);
  int met = 0;
  for (int round = 0; round < 300; ++round) {
    // Drawn one by one, last argument first (the order of a call's arguments
    // is the compiler's; this is the order the cases were first drawn in).
    const int na = teeth(rng);
    const double ta = tooth(rng), ra = rad(rng);
    TraceHandle a(Toothed(0, 0, ra, ta, na, round % 5 == 0));
    const int nb = teeth(rng);
    const double tb = tooth(rng), rb = rad(rng), yb = pos(rng), xb = pos(rng);
    TraceHandle b(Toothed(xb, yb, rb, tb, nb, round % 7 == 0));
    const bool want = MeetByEveryPair(a.get(), b.get());
    met += want ? 1 : 0;
    int32_t out = 9;
    ASSERT_EQ(TracesIntersect(0.0, a.get(), b.get(), &out), ERR_OK);
    EXPECT_EQ(out, want ? 1 : 0) << round;
    ASSERT_EQ(TracesIntersect(0.0, b.get(), a.get(), &out), ERR_OK);
    EXPECT_EQ(out, want ? 1 : 0) << round;
  }
  // Both answers occur often enough to matter.
  EXPECT_GT(met, 30);
  EXPECT_LT(met, 270);
}

// A closed rounded rectangle w x h about (cx, cy) with corner radius r, its
// straight sides cut into `perSide` collinear lines and its corners arcs:
// the shape of a region boundary drawn as many short lines.
std::vector<TestVertex> RoundedRect(double cx, double cy, double w, double h, double r, int perSide) {
  std::vector<TestVertex> vs;
  const double hx = w / 2 - r, hy = h / 2 - r, pi = 3.141592653589793;
  const double ox[4] = {hx, -hx, -hx, hx}, oy[4] = {hy, hy, -hy, -hy};
  for (int side = 0; side < 4; ++side) {
    const double a0 = side * pi / 2;
    const int prev = (side + 3) % 4;
    const double sx = ox[prev] + r * std::cos(a0), sy = oy[prev] + r * std::sin(a0);
    const double ex = ox[side] + r * std::cos(a0), ey = oy[side] + r * std::sin(a0);
    for (int k = 0; k < perSide; ++k)
      vs.push_back({cx + sx + (ex - sx) * k / perSide, cy + sy + (ey - sy) * k / perSide, 0});
    vs.push_back({cx + ex, cy + ey, 0});
    vs.push_back({cx + ox[side] + r * std::cos(a0 + pi / 4), cy + oy[side] + r * std::sin(a0 + pi / 4), 0, A});
  }
  vs.push_back(vs.front());
  return vs;
}

// The prepared boundary answers as the plain test and as the walk over every
// pair, for boundaries of the kinds regions have (toothed outlines with arc
// tips, rounded rectangles of many collinear lines, stars) against loops
// and lines of the kinds tested against them: loops grown inside the
// boundary that touch it or stop just short, runs along its straight sides,
// fans of long lines through one point, toothed loops anywhere, and shapes
// far away.
TEST(TraceIntersections, PreparedBoundaryAgreesWithEveryPair) {
  std::mt19937 rng(6970);
  std::uniform_real_distribution<double> unit(0, 1), pos(-15, 15), rad(2, 8), tooth(0.05, 1.5);
  std::uniform_int_distribution<int> teeth(3, 40), count(3, 30);
  int met = 0, rounds = 0;
  for (int round = 0; round < 60; ++round) {
    TraceHandle b;
    const double w = 20 + 20 * unit(rng), h = 10 + 10 * unit(rng), r = 0.5 + 4 * unit(rng);
    switch (round % 3) {
      case 0: {
        // Drawn last argument first, as the cases were first drawn.
        const int n = teeth(rng);
        const double depth = tooth(rng);
        b.t = Toothed(0, 0, rad(rng) + 4, depth, n, round % 2 == 0);
        break;
      }
      case 1:
        b.t = MakeTrace(RoundedRect(0, 0, w, h, r, 1 + round % 40));
        break;
      default: {
        const int n = count(rng) | 1;
        const int k = n / 2;
        std::vector<TestVertex> vs;
        for (int i = 0; i <= n; ++i) {
          const double a = 2 * 3.141592653589793 * ((i * k) % n) / n;
          vs.push_back({12 * std::cos(a), 12 * std::sin(a), 0, i > 0 && i < n && i % 3 == 0 ? A : 0});
        }
        b.t = MakeTrace(vs);
      }
    }
    TracePreparedSegments_t* prepared = nullptr;
    ASSERT_EQ(TracePreparedSegmentsCreate(b.get(), &prepared), ERR_OK);
    auto judge = [&](Trace_t* made, const char* kind) {
      TraceHandle a(made);
      const bool want = MeetByEveryPair(a.get(), b.get());
      met += want ? 1 : 0;
      ++rounds;
      int32_t plain = 9, fast = 9;
      ASSERT_EQ(TracesIntersect(0.0, a.get(), b.get(), &plain), ERR_OK);
      ASSERT_EQ(TracesIntersectPrepared(a.get(), prepared, &fast), ERR_OK);
      EXPECT_EQ(plain, want ? 1 : 0) << kind << " " << round;
      EXPECT_EQ(fast, want ? 1 : 0) << kind << " " << round;
    };
    for (int k = 0; k < 12; ++k) {
      // Grown loops: the rounded rectangle shrunk by nothing, by less than
      // the meeting slack, or by more.
      const double in = k % 4 == 0 ? 0.0 : k % 4 == 1 ? 1e-8 : k % 4 == 2 ? 1e-4 : unit(rng) * 3;
      judge(MakeTrace(RoundedRect(0, 0, w - 2 * in, h - 2 * in, std::max(0.1, r - in), 1 + k)), "grown");
      // A run along a straight side of the rectangle, on it or just off it.
      const double off = k % 3 == 0 ? 0.0 : k % 3 == 1 ? 5e-7 : 1e-3;
      std::vector<TestVertex> run;
      for (int i = 0; i <= 3 + k; ++i) run.push_back({-w / 2 + r + (w - 2 * r) * i / (3 + k), -h / 2 + off, 0});
      judge(MakeTrace(run), "run");
      // A fan of long lines through one point.
      std::vector<TestVertex> fan;
      const double fx = pos(rng), fy = pos(rng), len = 5 + 60 * unit(rng);
      for (int i = 0; i < 2 + k; ++i) {
        const double a = 3.141592653589793 * unit(rng);
        fan.push_back({fx, fy, 0});
        fan.push_back({fx + len * std::cos(a), fy + len * std::sin(a), 0});
      }
      judge(MakeTrace(fan), "fan");
      // Drawn one by one, last argument first (the order of a call's
      // arguments is the compiler's; this is the order the cases were first
      // drawn in).
      {
        const int n = teeth(rng);
        const double depth = tooth(rng), r = rad(rng) / 2, y = pos(rng), x = pos(rng);
        judge(Toothed(x, y, r, depth, n, k % 5 == 0), "toothed");
      }
      {
        const int n = teeth(rng);
        const double depth = tooth(rng), r = rad(rng), y = pos(rng), x = 200 + pos(rng);
        judge(Toothed(x, y, r, depth, n, false), "far");
      }
    }
    TracePreparedSegmentsFree(&prepared);
    EXPECT_EQ(prepared, nullptr);
  }
  // Both answers occur often enough to matter.
  EXPECT_GT(met, rounds / 10);
  EXPECT_LT(met, rounds - rounds / 10);
}

TEST(TraceIntersections, PreparedEmptyTraceMeetsNothing) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {2, 2, 0}}));
  TraceHandle empty;
  ASSERT_EQ(TraceCreate(empty.addr()), ERR_OK);
  for (const Trace_t* from : {static_cast<const Trace_t*>(nullptr), static_cast<const Trace_t*>(empty.get())}) {
    TracePreparedSegments_t* prepared = nullptr;
    ASSERT_EQ(TracePreparedSegmentsCreate(from, &prepared), ERR_OK);
    int32_t out = 9;
    EXPECT_EQ(TracesIntersectPrepared(a.get(), prepared, &out), ERR_OK);
    EXPECT_EQ(out, 0);
    TracePreparedSegmentsFree(&prepared);
  }
  EXPECT_EQ(TracePreparedSegmentsCreate(a.get(), nullptr), ERR_BAD_ARG);
}

TEST(TraceIntersections, CrossingAwayFromTheEnds) {
  struct Case {
    const char* name;
    std::vector<TestVertex> a, b;
    int cross;
  } cases[] = {
      {"touching only at both starts", {{0, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {0, 2, 0}}, 0},
      {"crossing at the middle", {{0, 1, 0}, {2, 1, 0}}, {{1, 0, 0}, {1, 2, 0}}, 1},
      {"end of one on the middle of the other", {{0, 1, 0}, {0.5, 1, 0}, {1, 1, 0}}, {{1, 0, 0}, {1, 2, 0}}, 0},
      // A single segment is both first and last: only its start is kept out.
      {"end of a single segment on the other", {{0, 1, 0}, {1, 1, 0}}, {{1, 0, 0}, {1, 2, 0}}, 1},
      {"crossing on a later segment", {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, {{2, 2, 0}, {6, 2, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle a(MakeTrace(c.a)), b(MakeTrace(c.b));
    int32_t out = 9;
    EXPECT_EQ(TracesCrossAwayFromEnds(0.1, a.get(), b.get(), &out), ERR_OK);
    EXPECT_EQ(out, c.cross);
  }
}

TEST(TraceIntersections, SelfIntersection) {
  struct Case {
    const char* name;
    std::vector<TestVertex> vs;
    int self;
  } cases[] = {
      {"closed square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, 0},
      {"figure eight", {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}}, 1},
      {"open zigzag", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, 0},
      // A zero-length segment between two segments that meet at their joint.
      {"doubling back over an empty segment", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0},
      {"a loop", {{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {2, 2, 0}, {2, -1, 0}}, 1},
      // An offset outline restarted mid-edge: its joint carries a repeated
      // vertex and one a few nanometres on, all on the edge. The pieces
      // shorter than the shortest segment are part of the joint, not a
      // crossing.
      {"a joint carrying sub-micron pieces",
       {{-0.90801494122746818, 27.41750002077691, 0},
        {-0.90801494122746607, 0.17052966226514488, 0},
        {100.0, 0.17, 0},
        {100.0, 55.0, 0},
        {-0.90779218944293538, 55.017675607276111, 0},
        {-0.90801494122746818, 27.417500023287499, 0},
        {-0.90801494122746818, 27.417500023287499, 0},
        {-0.90801494122746818, 27.41750002077691, 0}},
       0},
      {"a figure eight whose crossing edge is split by a sub-micron piece",
       {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {1, 1, 0}, {1 - 4e-7, 1 + 4e-7, 0}, {0, 2, 0}, {0, 0, 0}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle t(MakeTrace(c.vs));
    int32_t out = 9;
    EXPECT_EQ(TraceSelfIntersects(t.get(), &out), ERR_OK);
    EXPECT_EQ(out, c.self);
  }
  int32_t out = 0;
  EXPECT_EQ(TraceSelfIntersects(nullptr, &out), ERR_EMPTY);
}

// Whether a trace meets itself, by the walk over every pair of segments
// two or more apart, each segment boxed afresh for every pair.
bool SelfMeetsByEveryPair(const Trace_t* trace) {
  auto inSlack = [](double t) { return t > -1e-6 && t < 1.0 + 1e-6; };
  auto longEnough = [](const TraceSegment_t& s) {
    double l = 0.0;
    TraceSegmentLength(&s, &l);
    return l >= kTraceMinSegment;
  };
  TraceSegment_t firstLong, lastLong;
  if (TraceFirstSegment(kTraceMinSegment, trace, &firstLong) != ERR_OK ||
      TraceLastSegment(kTraceMinSegment, trace, &lastLong) != ERR_OK)
    return false;
  RingNode_t* ca = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &ca, &s)) {
    if (!longEnough(s)) continue;
    RingNode_t* cb = ca;
    TraceSegment_t t = s;
    while (TraceNextSegment(trace, &cb, &t)) {
      if (t.index < s.index + 2 || !longEnough(t)) continue;
      Vec3_t p[2];
      double fa[2], fb[2];
      int32_t n = 0;
      TraceSegmentIntersect(&s, &t, &p[0], &fa[0], &fb[0], &p[1], &fa[1], &fb[1], &n);
      for (int i = 0; i < n; ++i) {
        if (!inSlack(fa[i]) || !inSlack(fb[i])) continue;
        if (std::fabs(fa[i] - 1.0) <= 1e-6 && std::fabs(fb[i]) <= 1e-6 &&
            TraceSegmentIsNextLong(kTraceMinSegment, trace, &s, &t))
          continue;
        if (std::fabs(fa[i]) <= 1e-6 && std::fabs(fb[i] - 1.0) <= 1e-6 && TraceSegmentSame(&s, &firstLong) &&
            TraceSegmentSame(&t, &lastLong))
          continue;
        return true;
      }
    }
  }
  return false;
}

// Outlines restarted mid-edge, their joint carrying a repeated vertex and a
// piece nanometres long (as an offset of a restarted contour leaves them),
// and a vertex somewhere repeated: the answer is that of the outline without
// them, judged by every pair.
TEST(TraceIntersections, SubMicronPiecesAtAJointLeaveTheAnswer) {
  std::mt19937 rng(155);
  std::uniform_real_distribution<double> unit(0, 1), rad(2, 8), tooth(0.05, 1.5), tiny(-9, -6.1);
  std::uniform_int_distribution<int> teeth(3, 40);
  int crossing = 0;
  for (int round = 0; round < 200; ++round) {
    const int n = teeth(rng);
    const double r = rad(rng), h = tooth(rng);
    std::vector<TestVertex> ring;
    for (int i = 0; i < 2 * n; ++i) {
      const double a = 3.141592653589793 * i / n;
      const double rr = i % 2 == 0 ? r : r + h;
      ring.push_back({rr * std::cos(a), rr * std::sin(a), 0});
    }
    const size_t m = ring.size();
    const size_t pick = 1 + static_cast<size_t>(unit(rng) * static_cast<double>(m - 2));
    if (round % 2 == 1) ring[pick].x = -ring[pick].x * unit(rng);  // a tooth pulled across
    std::vector<TestVertex> plain = ring;
    plain.push_back(ring.front());
    TraceHandle clean(MakeTrace(plain));
    const bool want = SelfMeetsByEveryPair(clean.get());
    crossing += want ? 1 : 0;
    // Restarted in the middle of edge j -> j + 1.
    const size_t j = static_cast<size_t>(unit(rng) * static_cast<double>(m - 1));
    const TestVertex& p = ring[j];
    const TestVertex& q = ring[(j + 1) % m];
    // The piece's other end nanometres from the middle, back towards p and
    // up to 60 degrees off the edge either side (further round, the piece
    // doubles back over the edge: an overlap, however short).
    const double d = std::pow(10.0, tiny(rng));
    const double way = std::atan2(p.y - q.y, p.x - q.x) + (unit(rng) - 0.5) * 2 * 3.141592653589793 / 3;
    const TestVertex mid{(p.x + q.x) / 2, (p.y + q.y) / 2, 0};
    const TestVertex near{mid.x + d * std::cos(way), mid.y + d * std::sin(way), 0};
    const size_t doubled = static_cast<size_t>(unit(rng) * static_cast<double>(m));
    std::vector<TestVertex> vs{mid};
    for (size_t k = 1; k <= m; ++k) {
      const TestVertex& v = ring[(j + k) % m];
      vs.push_back(v);
      if ((j + k) % m == doubled) vs.push_back(v);
    }
    vs.push_back(near);
    vs.push_back(near);
    vs.push_back(mid);
    TraceHandle t(MakeTrace(vs));
    int32_t out = 9;
    ASSERT_EQ(TraceSelfIntersects(t.get(), &out), ERR_OK);
    EXPECT_EQ(out, want ? 1 : 0) << "round " << round;
  }
  // Both answers are met.
  EXPECT_GT(crossing, 20);
  EXPECT_LT(crossing, 180);
}

TEST(TraceIntersections, SelfIntersectionAgreesWithEveryPair) {
  std::mt19937 rng(6969);
  std::uniform_real_distribution<double> unit(0, 1), rad(2, 8), tooth(0.05, 1.5);
  std::uniform_int_distribution<int> teeth(3, 40), count(3, 60);
  int met = 0, rounds = 0;
  auto judge = [&](const std::vector<TestVertex>& vs, const char* kind, int round) {
    TraceHandle t(MakeTrace(vs));
    const bool want = SelfMeetsByEveryPair(t.get());
    met += want ? 1 : 0;
    ++rounds;
    int32_t out = 9;
    ASSERT_EQ(TraceSelfIntersects(t.get(), &out), ERR_OK);
    EXPECT_EQ(out, want ? 1 : 0) << kind << " " << round;
  };
  for (int round = 0; round < 150; ++round) {
    // Toothed outlines, some with one tooth tip pulled across the outline or
    // onto another vertex (a loop pinched there).
    const int n = teeth(rng);
    const double r = rad(rng), h = tooth(rng);
    std::vector<TestVertex> vs;
    for (int i = 0; i < 2 * n; ++i) {
      const double a = 3.141592653589793 * i / n;
      const double rr = i % 2 == 0 ? r : r + h;
      vs.push_back({rr * std::cos(a), rr * std::sin(a), 0, i % 4 == 1 ? A : 0});
    }
    const int pick = static_cast<int>(unit(rng) * (2 * n - 2)) + 1;
    if (round % 3 == 1) {
      vs[static_cast<size_t>(pick)].x = -vs[static_cast<size_t>(pick)].x * unit(rng);
      vs[static_cast<size_t>(pick)].flags = 0;
    } else if (round % 3 == 2) {
      const size_t other = static_cast<size_t>((pick + n) % (2 * n));
      vs[static_cast<size_t>(pick)].x = vs[other].x;
      vs[static_cast<size_t>(pick)].y = vs[other].y;
      vs[static_cast<size_t>(pick)].flags = 0;
      vs[other].flags = 0;
    }
    vs.push_back(vs.front());
    vs.back().flags = 0;
    judge(vs, "toothed", round);
  }
  for (int round = 0; round < 100; ++round) {
    // Stars: n points on a circle joined k apart, closed (lines through near
    // one point for large n), and fans of long lines from one point.
    const int n = count(rng);
    const int k = 1 + static_cast<int>(unit(rng) * (n / 2));
    std::vector<TestVertex> vs;
    for (int i = 0; i <= n; ++i) {
      const double a = 2 * 3.141592653589793 * ((i * k) % n) / n;
      vs.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
    }
    judge(vs, "star", round);
    std::vector<TestVertex> fan;
    for (int i = 0; i < n / 3 + 2; ++i) {
      const double a = 3.141592653589793 * unit(rng);
      fan.push_back({0, 0, 0});
      fan.push_back({100 * std::cos(a), 100 * std::sin(a), 0});
    }
    judge(fan, "fan", round);
  }
  for (int round = 0; round < 150; ++round) {
    // Open walks with arcs, from a few vertices to many.
    const int n = count(rng);
    std::vector<TestVertex> vs;
    for (int i = 0; i < n; ++i) {
      const double spread = round % 2 == 0 ? 10.0 : 100.0 / n;
      const double x = i % 2 == 0 || round % 2 == 0 ? spread * unit(rng) : 3.0 * i + unit(rng);
      vs.push_back({x, spread * unit(rng), 0, i > 0 && i + 1 < n && unit(rng) < 0.3 ? A : 0});
      if (vs.size() > 1 && (vs[vs.size() - 2].flags & A) != 0) vs.back().flags = 0;
    }
    judge(vs, "walk", round);
  }
  for (int round = 0; round < 120; ++round) {
    // Shoulders of many small steps closed over the top by one segment as
    // long as the outline (the stock side of a turning region), some with a
    // step pulled up through the top, back across an earlier step, or onto
    // the top's line.
    const int n = teeth(rng) + 20;
    std::vector<TestVertex> vs;
    double x = 0.0, y = 5.0;
    for (int i = 0; i < n; ++i) {
      vs.push_back({x, y, 0});
      x += 0.5 + unit(rng);
      vs.push_back({x, y, 0});
      y += i % 5 < 3 ? 0.9 * unit(rng) : -0.6 * unit(rng);
    }
    vs.push_back({x, y, 0});
    double top = 0.0;
    for (const TestVertex& v : vs) top = std::max(top, v.y);
    top += 1.0;
    const size_t pick = 2 + static_cast<size_t>(unit(rng) * static_cast<double>(vs.size() - 4));
    if (round % 4 == 1) vs[pick].y = top + 0.5;
    if (round % 4 == 2) vs[pick].x = vs[pick].x - 4.0 - 3.0 * unit(rng);
    if (round % 4 == 3) vs[pick].y = top;
    vs.push_back({x, top, 0});
    vs.push_back({0, top, 0});
    vs.push_back(vs.front());
    judge(vs, "shoulders under a long top", round);
  }
  // Both answers occur often enough to matter.
  EXPECT_GT(met, rounds / 10);
  EXPECT_LT(met, rounds - rounds / 10);
}

TEST(TraceIntersections, TraceAgainstAList) {
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 5, 0}, {1, 5, 0}}), list.addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(MakeTrace({{0, 0, 0}, {2, 2, 0}}), list.addr()), ERR_OK);
  TraceHandle hit(MakeTrace({{0, 2, 0}, {2, 0, 0}})), miss(MakeTrace({{5, 0, 0}, {6, 0, 0}}));
  EXPECT_EQ(TraceIntersectsList(hit.get(), list.l), 1);
  EXPECT_EQ(TraceIntersectsList(miss.get(), list.l), 0);
  EXPECT_EQ(TraceIntersectsList(hit.get(), nullptr), 0);
}

TEST(TraceCrossings, AddRecordsBothPlaces) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {2, 0, 0}})), b(MakeTrace({{1, -1, 0}, {1, 1, 0}}));
  Array_t* crossings = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TraceCrossing_t), 4, 4, &crossings), ERR_OK);
  const Vec3_t p{1, 0, 0};
  ASSERT_EQ(TraceCrossingAdd(&p, a.get(), a.get()->nodes, 0.5, 0, &p, b.get(), b.get()->nodes, 0.5, 0, crossings),
            ERR_OK);
  ASSERT_EQ(ArrayCount(crossings), 1);
  const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, 0));
  EXPECT_EQ(c->kind, 1);
  EXPECT_EQ(c->first.trace, a.get());
  EXPECT_EQ(c->second.trace, b.get());
  EXPECT_EQ(c->second.param, 0.5);
  EXPECT_EQ(TraceCrossingAdd(&p, nullptr, a.get()->nodes, 0.5, 0, &p, b.get(), b.get()->nodes, 0.5, 0, crossings),
            ERR_EMPTY);
  EXPECT_EQ(ArrayCount(crossings), 1);
  ArrayFree(crossings);
}

TEST(TraceCrossings, AtTheEndOfASegmentTheNextOneHoldsThePlace) {
  TraceHandle a(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  TraceHandle b(MakeTrace({{1, -1, 0}, {1, 1, 0}}));
  Array_t* crossings = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TraceCrossing_t), 4, 4, &crossings), ERR_OK);
  // a on its first segment at its end, b on its only segment at its end.
  RingNode_t* ca = nullptr;
  TraceSegment_t sa{};
  ASSERT_EQ(TraceNextSegment(a.get(), &ca, &sa), 1);
  RingNode_t* cb = nullptr;
  TraceSegment_t sb{};
  ASSERT_EQ(TraceNextSegment(b.get(), &cb, &sb), 1);
  const Vec3_t p{1, 0, 0};
  ASSERT_EQ(TraceCrossingAddAtSegments(&p, a.get(), &sa, &ca, 1.0, b.get(), &sb, &cb, 1.0, crossings), ERR_OK);
  const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, 0));
  EXPECT_EQ(c->first.node, RingNodeAt(a.get(), 1));
  EXPECT_EQ(c->first.index, 1);
  EXPECT_EQ(c->first.param, 0.0);
  EXPECT_EQ(c->second.node, RingLastNode(b.get()));
  EXPECT_EQ(c->second.index, 1);
  EXPECT_EQ(c->second.param, 0.0);
  // The caller's iteration goes on unchanged.
  EXPECT_EQ(sa.index, 0);
  EXPECT_EQ(sa.startNode, a.get()->nodes);
  EXPECT_EQ(ca, RingNodeAt(a.get(), 1));
  // Parameter 1 on the last segment of a four-vertex polyline.
  while (TraceNextSegment(a.get(), &ca, &sa)) {
  }
  ca = RingLastNode(a.get());
  sa.startNode = RingNodeAt(a.get(), 2);
  sa.endNode = RingLastNode(a.get());
  sa.index = 2;
  ASSERT_EQ(TraceCrossingAddAtSegments(&p, a.get(), &sa, &ca, 1.0, b.get(), &sb, &cb, 0.5, crossings), ERR_OK);
  c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, 1));
  EXPECT_EQ(c->first.node, RingLastNode(a.get()));
  EXPECT_EQ(c->first.index, 3);
  EXPECT_EQ(c->first.param, 0.0);
  ArrayFree(crossings);
}

TEST(TracePositions, CompareOrdersByIndexThenParameter) {
  TracePosition_t a{nullptr, nullptr, 0, 0, 0, 0.5, 1}, b{nullptr, nullptr, 0, 0, 0, 0.2, 2},
      c{nullptr, nullptr, 0, 0, 0, 0.7, 1};
  EXPECT_EQ(TracePositionCompare(&a, &b), -1);
  EXPECT_EQ(TracePositionCompare(&b, &a), 1);
  EXPECT_EQ(TracePositionCompare(&a, &c), -1);
  EXPECT_EQ(TracePositionCompare(&a, &a), 0);
}

TEST(TraceSegments, NextLongSegmentSkipsShortOnes) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}));
  std::vector<TraceSegment_t> segs;
  RingNode_t* c = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t.get(), &c, &s)) segs.push_back(s);
  ASSERT_EQ(segs.size(), 4u);
  EXPECT_EQ(TraceSegmentIsNextLong(1e-6, t.get(), &segs[0], &segs[2]), 1);
  EXPECT_EQ(TraceSegmentIsNextLong(1e-6, t.get(), &segs[0], &segs[1]), 0);
  EXPECT_EQ(TraceSegmentIsNextLong(1e-6, t.get(), &segs[0], &segs[3]), 0);
  EXPECT_EQ(TraceSegmentIsNextLong(1e-6, t.get(), &segs[3], &segs[0]), 0);
}

}  // namespace
