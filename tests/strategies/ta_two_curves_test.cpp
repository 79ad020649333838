// Passes between two guide curves: the rung counts and pairing, the
// reversed shorter curve, zig-zag connecting lines, blends at 0, 1/2 and 1,
// the refusals, a judge that resamples generated curve pairs itself and
// interpolates the passes linearly, and the projected rungs: a rung that
// misses the part splits the group, blended passes lie on the part, passes
// whose ends meet are joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/geomath.h"
#include "base/tol.h"
#include "strategies/TA2Curves.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/projection_scene.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

using path_output_test::OwnedHolders;
using testsupport::JudgeCases;

constexpr double kTcEps = 1e-9;

// Two curves in a list, first then second.
struct TcCurvePair {
  OwnedTraceList list;
  TcCurvePair(const PointRun& a, const PointRun& b) {
    AppendPolyline(a, &list.l);
    AppendPolyline(b, &list.l);
  }
  TcCurvePair(Trace_t* a, Trace_t* b) {
    EXPECT_EQ(TraceListAppend(a, &list.l), ERR_OK);
    EXPECT_EQ(TraceListAppend(b, &list.l), ERR_OK);
  }
};

PointRun TcLine(Vec3_t a, Vec3_t b) { return {a, b}; }

double TcDist(const Vec3_t& a, const Vec3_t& b) { return geo::Dist(a, b); }

void TcExpectNear(const Vec3_t& got, const Vec3_t& want, double eps, const std::string& what) {
  EXPECT_LE(TcDist(got, want), eps) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                  << want.x << ", " << want.y << ", " << want.z << ")";
}

TEST(TwoCurvesPattern, ParallelLinesOfOneHundredAndFiftyGiveTwelveRungsPairedInStep) {
  // Longer 100 at step 10: 11 intervals, 12 points; the shorter 50 at step
  // 5 also 11 intervals.
  TcCurvePair c(TcLine({0, 0, 0}, {100, 0, 0}), TcLine({0, 20, 0}, {50, 20, 0}));
  OwnedTraceList out;
  ASSERT_EQ(TwoCurvesPattern(0.01, 1, TWO_CURVES_ACROSS, 10.0, c.list.l, &out.l), ERR_OK);
  const auto rungs = ListPoints(out.l);
  ASSERT_EQ(rungs.size(), 12u);
  for (size_t i = 0; i < rungs.size(); ++i) {
    ASSERT_EQ(rungs[i].size(), 2u);
    TcExpectNear(rungs[i][0], {100.0 * i / 11.0, 0, 0}, kTcEps, "rung start " + std::to_string(i));
    TcExpectNear(rungs[i][1], {50.0 * i / 11.0, 20, 0}, kTcEps, "rung end " + std::to_string(i));
  }
}

TEST(TwoCurvesPattern, ShorterCurveDrawnAgainstTheLongerIsReversed) {
  // Either curve may be the shorter: the pairing follows the longer one.
  for (const bool firstShorter : {true, false}) {
    const PointRun longer = TcLine({0, 0, 0}, {100, 0, 0});
    const PointRun shorter = TcLine({70, 30, 0}, {20, 30, 0});
    TcCurvePair c(firstShorter ? shorter : longer, firstShorter ? longer : shorter);
    OwnedTraceList out;
    ASSERT_EQ(TwoCurvesPattern(0.01, 1, TWO_CURVES_ACROSS, 10.0, c.list.l, &out.l), ERR_OK);
    const auto rungs = ListPoints(out.l);
    ASSERT_EQ(rungs.size(), 12u);
    for (size_t i = 0; i < rungs.size(); ++i) {
      const Vec3_t onLong{100.0 * i / 11.0, 0, 0}, onShort{20.0 + 50.0 * i / 11.0, 30, 0};
      TcExpectNear(rungs[i][0], firstShorter ? onShort : onLong, kTcEps, "first end " + std::to_string(i));
      TcExpectNear(rungs[i][1], firstShorter ? onLong : onShort, kTcEps, "second end " + std::to_string(i));
    }
  }
}

TEST(TwoCurvesPattern, ZigzagRungsConnectAlongTheFirstCurveBeforeEvenLinesAndTheSecondBeforeOdd) {
  TcCurvePair c(TcLine({0, 0, 0}, {30, 0, 0}), TcLine({0, 10, 0}, {30, 10, 0}));
  OwnedTraceList out;
  ASSERT_EQ(TwoCurvesPattern(0.01, 0, TWO_CURVES_ACROSS, 10.0, c.list.l, &out.l), ERR_OK);
  // 4 intervals (trunc(30 / 10) + 1), 5 rungs, 4 connecting lines between.
  const auto lines = ListPoints(out.l);
  ASSERT_EQ(lines.size(), 9u);
  const double step = 30.0 / 4.0;
  for (int i = 0; i < 5; ++i) {
    const Vec3_t a{step * i, 0, 0}, b{step * i, 10, 0};
    const auto& rung = lines[static_cast<size_t>(2 * i)];
    TcExpectNear(rung[0], i % 2 == 0 ? a : b, kTcEps, "rung start " + std::to_string(i));
    TcExpectNear(rung[1], i % 2 == 0 ? b : a, kTcEps, "rung end " + std::to_string(i));
    if (i == 0) continue;
    const auto& link = lines[static_cast<size_t>(2 * i - 1)];
    const double y = i % 2 == 0 ? 0.0 : 10.0;
    TcExpectNear(link[0], {step * (i - 1), y, 0}, kTcEps, "link start " + std::to_string(i));
    TcExpectNear(link[1], {step * i, y, 0}, kTcEps, "link end " + std::to_string(i));
  }
}

TEST(TwoCurvesPattern, WidestRungOfTwoPointNineStepsBlendsAtZeroHalfAndOne) {
  // Both curves 40 long at step 10 (5 intervals); the band 29 wide: c = 2.
  const double s = 10.0;
  TcCurvePair c(TcLine({0, 0, 0}, {40, 0, 0}), TcLine({0, 2.9 * s, 6}, {40, 2.9 * s, 6}));
  for (const int oneWay : {1, 0}) {
    OwnedTraceList out;
    ASSERT_EQ(TwoCurvesPattern(0.01, oneWay, TWO_CURVES_ALONG, s, c.list.l, &out.l), ERR_OK);
    const auto traces = ListPoints(out.l);
    // Zig-zag: a connecting line before the second and third passes, whose
    // starts lie one band half (about 15.7) from the previous end.
    ASSERT_EQ(traces.size(), oneWay != 0 ? 3u : 5u);
    for (int k = 0; k < 3; ++k) {
      const auto& pass = traces[static_cast<size_t>(oneWay != 0 ? k : 2 * k)];
      ASSERT_EQ(pass.size(), 6u);
      for (int i = 0; i < 6; ++i) {
        const int j = oneWay == 0 && k % 2 == 1 ? 5 - i : i;
        TcExpectNear(pass[static_cast<size_t>(i)], {8.0 * j, 2.9 * s * k / 2.0, 3.0 * k}, 1e-9,
                   "pass " + std::to_string(k) + " point " + std::to_string(i));
      }
    }
  }
}

TEST(TwoCurvesPattern, ZigzagBlendReversesEverySecondPassAndLinksItToItsNeighbours) {
  // Rungs at x 0 and x 10, 2 long: c = 2, passes at y 0, 1 and 2, the
  // second reversed; each end lies one unit from the next start.
  OwnedTraceList rungs;
  AppendPolyline(TcLine({0, 0, 0}, {0, 2, 0}), &rungs.l);
  AppendPolyline(TcLine({10, 0, 0}, {10, 2, 0}), &rungs.l);
  OwnedTraceList out;
  ASSERT_EQ(TwoCurvesBlend(0, 1.0, rungs.l, &out.l), ERR_OK);
  const auto traces = ListPoints(out.l);
  ASSERT_EQ(traces.size(), 5u);
  const std::vector<PointRun> want{{{0, 0, 0}, {10, 0, 0}},
                                   {{10, 0, 0}, {10, 1, 0}},
                                   {{10, 1, 0}, {0, 1, 0}},
                                   {{0, 1, 0}, {0, 2, 0}},
                                   {{0, 2, 0}, {10, 2, 0}}};
  for (size_t t = 0; t < want.size(); ++t) {
    ASSERT_EQ(traces[t].size(), 2u);
    for (size_t i = 0; i < 2; ++i) TcExpectNear(traces[t][i], want[t][i], kTcEps, "trace " + std::to_string(t));
  }
}

TEST(TwoCurvesPattern, UnknownKindGivesNothing) {
  TcCurvePair c(TcLine({0, 0, 0}, {10, 0, 0}), TcLine({0, 5, 0}, {10, 5, 0}));
  OwnedTraceList out;
  EXPECT_EQ(TwoCurvesPattern(0.01, 1, 3, 1.0, c.list.l, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

TEST(TwoCurvesPattern, NestedClosedCurvesArePairedAndCrossingOpenCurvesStillGiveRungs) {
  TcCurvePair nested(SquareTrace(0, 0, 40, 40), SquareTrace(10, 10, 30, 30));
  OwnedTraceList out;
  ASSERT_EQ(TwoCurvesPattern(0.01, 1, TWO_CURVES_ACROSS, 4.0, nested.list.l, &out.l), ERR_OK);
  const auto rungs = ListPoints(out.l);
  // The outer square 160 long: trunc(160 / 4) + 1 = 41 intervals.
  ASSERT_EQ(rungs.size(), 42u);
  TcExpectNear(rungs.front()[0], rungs.back()[0], kTcEps, "closed ring");

  TcCurvePair crossing(TcLine({0, -10, 0}, {100, 10, 0}), TcLine({0, 10, 0}, {100, -10, 0}));
  OwnedTraceList out2;
  ASSERT_EQ(TwoCurvesPattern(0.01, 0, TWO_CURVES_ALONG, 3.0, crossing.list.l, &out2.l), ERR_OK);
  EXPECT_NE(out2.l, nullptr);
}

TEST(TwoCurvesPattern, Refusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<PointRun> curves;
    double step;
    ErrorKind want;
  };
  const PointRun a = TcLine({0, 0, 0}, {10, 0, 0}), b = TcLine({0, 5, 0}, {10, 5, 0});
  const PointRun sq1{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  const PointRun sq2{{20, 0, 0}, {30, 0, 0}, {30, 10, 0}, {20, 10, 0}, {20, 0, 0}};
  const std::vector<Case> cases{
      {"one curve", {a}, 1.0, ERR_TWO_CURVES_COUNT},
      {"three curves", {a, b, a}, 1.0, ERR_TWO_CURVES_COUNT},
      {"curve of one vertex", {a, {{0, 5, 0}}}, 1.0, ERR_TWO_CURVES_COUNT},
      {"closed and open", {sq1, b}, 1.0, ERR_TWO_CURVES_OPEN_CLOSED},
      {"closed side by side", {sq1, sq2}, 1.0, ERR_TWO_CURVES_NOT_NESTED},
      {"not a number in a curve", {a, {{0, 5, 0}, {nan, 5, 0}}}, 1.0, ERR_BAD_ARG},
      {"stepover not a number", {a, b}, nan, ERR_TWO_CURVES_STEPOVER},
      {"stepover zero", {a, b}, 0.0, ERR_TWO_CURVES_STEPOVER},
      {"stepover below the floor", {a, b}, 1e-10, ERR_TWO_CURVES_STEPOVER},
      {"more than a million rungs", {a, b}, 1e-5, ERR_BAD_ARG},
  };
  for (const Case& k : cases) {
    OwnedTraceList list;
    for (const PointRun& p : k.curves) AppendPolyline(p, &list.l);
    for (const int kind : {TWO_CURVES_ALONG, TWO_CURVES_ACROSS}) {
      TraceListNode_t* out = reinterpret_cast<TraceListNode_t*>(&list);  // must be cleared
      EXPECT_EQ(TwoCurvesPattern(0.01, 1, kind, k.step, list.l, &out), k.want) << k.name;
      EXPECT_EQ(out, nullptr) << k.name;
    }
  }
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(TwoCurvesPattern(0.01, 1, 1, 1.0, nullptr, &out), ERR_BAD_ARG);
  // A blend of so many passes is refused too.
  OwnedTraceList rungs;
  AppendPolyline(TcLine({0, 0, 0}, {1000, 0, 0}), &rungs.l);
  EXPECT_EQ(TwoCurvesBlend(1, 1e-4, rungs.l, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

// ---- The judge: generated curve pairs resampled independently ----------------

// A curve the judge knows exactly: a polyline, or one circular arc in a
// horizontal plane.
struct TcJudgeCurve {
  bool arc = false;
  PointRun points;  // polyline
  Vec3_t centre{};
  double radius = 0, a0 = 0, sweep = 0;
  Trace_t* Make() const {
    if (!arc) return PolylineTrace(points);
    Trace_t* t = nullptr;
    const Vec3_t s = At(0), m = At(0.5), e = At(1);
    EXPECT_EQ(TraceArcCreate(&s, &m, &e, &t), ERR_OK);
    return t;
  }
  Vec3_t At(double f) const {  // by arc-length fraction
    if (arc) {
      const double a = a0 + sweep * f;
      return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z};
    }
    const double total = Length();
    double want = f * total;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const double l = TcDist(points[i], points[i + 1]);
      if (want <= l || i + 2 == points.size()) {
        const double t = l > 0 ? std::clamp(want / l, 0.0, 1.0) : 0.0;
        return geo::AddScaled(points[i], geo::Sub(points[i + 1], points[i]), t);
      }
      want -= l;
    }
    return points.back();
  }
  double Length() const {
    if (arc) return radius * std::fabs(sweep);
    double l = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) l += TcDist(points[i], points[i + 1]);
    return l;
  }
};

TcJudgeCurve TcRandomCurve(std::mt19937& rng, double yBase) {
  std::uniform_real_distribution<double> u(0, 1);
  TcJudgeCurve c;
  const int kind = static_cast<int>(u(rng) * 3);
  if (kind == 0) {  // a line, tilted in z sometimes
    c.points = {{u(rng) * 20, yBase + u(rng) * 10, u(rng) * 3}, {60 + u(rng) * 60, yBase + u(rng) * 10, u(rng) * 3}};
  } else if (kind == 1) {  // a wavy polyline
    const int n = 3 + static_cast<int>(u(rng) * 20);
    const double len = 20 + u(rng) * 100, amp = u(rng) * 8;
    for (int i = 0; i <= n; ++i) c.points.push_back({len * i / n, yBase + amp * std::sin(i * 1.3), u(rng)});
  } else {  // an arc
    c.arc = true;
    c.radius = 10 + u(rng) * 40;
    c.centre = {u(rng) * 30, yBase, u(rng) * 2};
    c.a0 = u(rng) * 2;
    c.sweep = (u(rng) < 0.5 ? 1 : -1) * (0.5 + u(rng) * 2.5);
  }
  return c;
}

// The judge's interval count: both curves' steps, the larger count; 0 when
// a length ratio lies too near an integer for the count to be sure.
int TcJudgeCount(double la, double lb, double s) {
  const double longer = std::max(la, lb);
  const double q = longer / s;
  if (std::fabs(q - std::round(q)) < 1e-3) return 0;
  return longer < s ? 1 : static_cast<int>(std::trunc(q)) + 1;
}

double TcChord() {
  double chord = 0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  return chord;
}

TEST(TwoCurvesPattern, PassesMatchAnIndependentLinearInterpolationOfGeneratedCurvePairs) {
  std::mt19937 rng(167);
  std::uniform_real_distribution<double> u(0, 1);
  // Arcs are flattened at the chord tolerance: their points move up to a
  // few chords along and off the true arc.
  const double tol = 6 * TcChord() + 1e-7;
  const int cases = JudgeCases(240);
  int judged = 0;
  for (int n = 0; n < cases; ++n) {
    const TcJudgeCurve ca = TcRandomCurve(rng, 0);
    // Sometimes the second curve crosses or touches the first.
    const TcJudgeCurve cb = TcRandomCurve(rng, u(rng) < 0.3 ? 0.0 : 15 + u(rng) * 30);
    const double s = 0.7 + u(rng) * 6;
    const double la = ca.Length(), lb = cb.Length();
    const int count = TcJudgeCount(la, lb, s);
    if (count == 0 || std::min(la, lb) < 1e-3) continue;
    const bool bLonger = lb >= la;
    // The shorter curve runs the way of the longer one.
    const TcJudgeCurve& lc = bLonger ? cb : ca;
    const TcJudgeCurve& sc = bLonger ? ca : cb;
    const double dStart = TcDist(sc.At(0), lc.At(0)), dEnd = TcDist(sc.At(1), lc.At(0));
    if (std::fabs(dStart - dEnd) < 1e-3) continue;
    const bool reverseShort = dStart > dEnd;
    std::vector<Vec3_t> pa, pb;
    for (int i = 0; i <= count; ++i) {
      const double f = static_cast<double>(i) / count;
      const bool aShort = bLonger;
      pa.push_back(ca.At(aShort && reverseShort ? 1 - f : f));
      pb.push_back(cb.At(!aShort && reverseShort ? 1 - f : f));
    }
    const int oneWay = u(rng) < 0.5 ? 1 : 0;
    const int kind = u(rng) < 0.5 ? TWO_CURVES_ALONG : TWO_CURVES_ACROSS;
    std::vector<PointRun> want;
    bool unsure = false;
    if (kind == TWO_CURVES_ACROSS) {
      for (int i = 0; i <= count; ++i) {
        if (oneWay != 0) {
          want.push_back({pa[i], pb[i]});
        } else if (i % 2 == 0) {
          if (i > 0) want.push_back({pa[i - 1], pa[i]});
          want.push_back({pa[i], pb[i]});
        } else {
          want.push_back({pb[i - 1], pb[i]});
          want.push_back({pb[i], pa[i]});
        }
      }
    } else {
      double widest = 0;
      for (int i = 0; i <= count; ++i) widest = std::max(widest, TcDist(pa[i], pb[i]));
      const double q = widest / s;
      if (std::fabs(q - std::round(q)) < 1e-3) continue;
      const int c = std::max(1, static_cast<int>(std::trunc(q)));
      bool previous = false;
      for (int k = 0; k <= c; ++k) {
        PointRun pass;
        for (int i = 0; i <= count; ++i) pass.push_back(geo::AddScaled(pa[i], geo::Sub(pb[i], pa[i]), double(k) / c));
        if (oneWay == 0 && k % 2 == 1) std::reverse(pass.begin(), pass.end());
        if (oneWay == 0 && previous) {
          const double gap = TcDist(want.back().back(), pass.front());
          if (std::fabs(gap - 3 * s) < 10 * tol) unsure = true;  // too near the link rule's edge
          if (gap <= 3 * s) want.push_back({want.back().back(), pass.front()});
        }
        want.push_back(pass);
        previous = true;
      }
    }
    if (!unsure) {
      TcCurvePair pair(ca.Make(), cb.Make());
      OwnedTraceList out;
      ASSERT_EQ(TwoCurvesPattern(0.01, oneWay, kind, s, pair.list.l, &out.l), ERR_OK) << n;
      const auto got = ListPoints(out.l);
      ASSERT_EQ(got.size(), want.size()) << "case " << n << " kind " << kind << " one-way " << oneWay;
      for (size_t t = 0; t < got.size(); ++t) {
        ASSERT_EQ(got[t].size(), want[t].size()) << n << " trace " << t;
        for (size_t i = 0; i < got[t].size(); ++i) {
          ASSERT_LE(TcDist(got[t][i], want[t][i]), tol) << "case " << n << " trace " << t << " point " << i;
        }
      }
      ++judged;
    }
  }
  EXPECT_GT(judged, cases / 2);
}

// ---- Projected rungs ---------------------------------------------------------

// Two flat plates at z 0 with a gap between x 30 and x 60.
meshtest::GeomPtr TcTwoPlates() {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddQuad(m.get(), {0, 0, 0}, {30, 0, 0}, {0, 50, 0});
  meshtest::AddQuad(m.get(), {60, 0, 0}, {40, 0, 0}, {0, 50, 0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// Rungs across the plates along y at the given x positions.
void TcAddRungsAt(const std::vector<double>& xs, TraceListNode_t** list) {
  for (const double x : xs) AppendPolyline(TcLine({x, 5, 0}, {x, 45, 0}), list);
}

TEST(TwoCurvesProjectRungs, RungMissingThePartSplitsTheGroupAndPassesLieOnThePlates) {
  passproj::BallScene scene(TcTwoPlates());
  ASSERT_NE(scene.setup, nullptr);
  OwnedTraceList rungs;
  TcAddRungsAt({5, 15, 25, 45, 70, 80}, &rungs.l);
  OwnedHolders groups;
  ASSERT_EQ(TwoCurvesProjectRungs(nullptr, scene.setup.get(), &rungs.l, &groups.holders), ERR_OK);
  EXPECT_EQ(rungs.l, nullptr);
  const auto per = [&] {
    std::vector<int> counts;
    if (groups.holders == nullptr) return counts;
    const TraceListListNode_t* g = groups.holders;
    do {
      counts.push_back(static_cast<int>(ListPoints(g->traces).size()));
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != groups.holders);
    return counts;
  }();
  ASSERT_EQ(per, (std::vector<int>{3, 2}));
  for (const PointRun& r : GroupPassPoints(groups.holders)) {
    ASSERT_GE(r.size(), 2u);
    for (const Vec3_t& p : r) EXPECT_NEAR(p.z, 0.0, 2 * passproj::kSceneTol);
  }

  // Passes along the band: rungs 40 long, stepover 10: c = 5, six passes a
  // group, each pass running across the rungs at one height along them.
  // One-way: passes 10 apart are farther than 1.25 stepovers from the
  // next start only when they run the same way across a wide group.
  ASSERT_EQ(TwoCurvesPassesFromRungs(nullptr, TWO_CURVES_LINK_AS_IS, 10.0, scene.setup.get(), &groups.holders),
            ERR_OK);
  std::vector<int> passCounts;
  const TraceListListNode_t* g = groups.holders;
  do {
    const auto passes = ListPoints(g->traces);
    passCounts.push_back(static_cast<int>(passes.size()));
    for (const PointRun& p : passes) {
      for (const Vec3_t& v : p) EXPECT_NEAR(v.z, 0.0, 2 * passproj::kSceneTol);
    }
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != groups.holders);
  EXPECT_EQ(passCounts, (std::vector<int>{6, 6}));
}

TEST(TwoCurvesProjectRungs, ZigzagPassesOfAGroupAreJoinedOverThePart) {
  passproj::BallScene scene(TcTwoPlates());
  OwnedTraceList rungs;
  TcAddRungsAt({5, 15, 25}, &rungs.l);
  OwnedHolders groups;
  ASSERT_EQ(TwoCurvesProjectRungs(nullptr, scene.setup.get(), &rungs.l, &groups.holders), ERR_OK);
  ASSERT_EQ(TwoCurvesPassesFromRungs(nullptr, TWO_CURVES_LINK_ZIGZAG, 10.0, scene.setup.get(), &groups.holders),
            ERR_OK);
  ASSERT_NE(groups.holders, nullptr);
  const auto passes = ListPoints(groups.holders->traces);
  // Six passes 10 apart, every second reversed: each end lies one stepover
  // from the next start, under 1.25 stepovers: one joined pass.
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_GE(passes[0].size(), 18u);
  for (const Vec3_t& v : passes[0]) EXPECT_NEAR(v.z, 0.0, 2 * passproj::kSceneTol);
}

// A floor at z 0 with a ridge 3 high across x 20 to 24 (its top only: the
// ball of radius 1 rests on its edges beside it).
meshtest::GeomPtr TcRidge() {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddQuad(m.get(), {0, 0, 0}, {20, 0, 0}, {0, 50, 0});
  meshtest::AddQuad(m.get(), {24, 0, 0}, {36, 0, 0}, {0, 50, 0});
  meshtest::AddQuad(m.get(), {20, 0, 3}, {4, 0, 0}, {0, 50, 0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// How deep the ball (radius 1) with its tip at p reaches into the ridge
// scene, measured along the normal: below 0 it stands clear.
double TcRidgeDepth(const Vec3_t& p) {
  const double cx = p.x, cz = p.z + 1.0;
  const double tx = std::clamp(cx, 20.0, 24.0);
  return 1.0 - std::min(cz, std::hypot(cx - tx, cz - 3.0));
}

// Passes laid below the part (as between points of a mesh spun through tool
// positions) come back on it: every move of a projected pass, sampled
// finely, keeps the tool on or above the part, climbing over the ridge; a
// pass off the part goes, its group stays.
TEST(TwoCurvesProjectPasses, PassThroughARidgeIsDroppedOntoItAndAPassOffThePartGoes) {
  passproj::BallScene scene(TcRidge());
  ASSERT_NE(scene.setup, nullptr);
  OwnedHolders groups;
  {
    TraceListNode_t* list = nullptr;
    AppendPolyline(TcLine({5, 25, -2}, {40, 25, -2}), &list);
    AppendPolyline({{5, 30, 1}, {21, 30, -1}, {23, 31, 0.5}, {50, 31, -4}}, &list);
    AppendPolyline(TcLine({100, 25, 0}, {120, 25, 0}), &list);
    path_output_test::AddHolder(&groups.holders, list);
  }
  {
    TraceListNode_t* list = nullptr;
    AppendPolyline(TcLine({100, 5, 0}, {120, 5, 0}), &list);
    path_output_test::AddHolder(&groups.holders, list);
  }
  ASSERT_EQ(TwoCurvesProjectPasses(nullptr, scene.setup.get(), groups.holders), ERR_OK);
  ASSERT_NE(groups.holders->next, groups.holders);
  EXPECT_EQ(static_cast<const TraceListListNode_t*>(groups.holders->next)->traces, nullptr);
  const auto passes = ListPoints(groups.holders->traces);
  ASSERT_EQ(passes.size(), 2u);
  for (const PointRun& pass : passes) {
    ASSERT_GE(pass.size(), 2u);
    EXPECT_NEAR(pass.front().x, 5.0, 1e-6);
    double top = 0.0;
    for (size_t i = 0; i + 1 < pass.size(); ++i) {
      for (int k = 0; k <= 20; ++k) {
        const double f = k / 20.0;
        const Vec3_t p{pass[i].x + f * (pass[i + 1].x - pass[i].x), pass[i].y + f * (pass[i + 1].y - pass[i].y),
                       pass[i].z + f * (pass[i + 1].z - pass[i].z)};
        EXPECT_LE(TcRidgeDepth(p), 2 * passproj::kSceneTol) << p.x << " " << p.y << " " << p.z;
        top = std::max(top, p.z);
      }
    }
    EXPECT_NEAR(top, 3.0, 2 * passproj::kSceneTol);
  }
  // A cancel leaves the call with its code.
  testsupport::CancelAfter cancel(0);
  EXPECT_EQ(TwoCurvesProjectPasses(&cancel, scene.setup.get(), groups.holders), ERR_CANCELLED);
}

TEST(TwoCurvesProjectRungs, CancelKeepsTheRungsNotYetTaken) {
  passproj::BallScene scene(TcTwoPlates());
  OwnedTraceList rungs;
  TcAddRungsAt({5, 15, 25, 70}, &rungs.l);
  OwnedHolders groups;
  testsupport::CancelAfter cancel(2);
  EXPECT_EQ(TwoCurvesProjectRungs(&cancel, scene.setup.get(), &rungs.l, &groups.holders), ERR_CANCELLED);
  // Two rungs taken, the third projected and then cancelled: two left.
  EXPECT_EQ(ListPoints(rungs.l).size(), 2u);
  EXPECT_EQ(GroupPassPoints(groups.holders).size(), 2u);
}

TEST(TwoCurvesProjectRungs, CancelledBlendingFreesThePassesMadeAndKeepsTheGroupsNotYetTaken) {
  passproj::BallScene scene(TcTwoPlates());
  OwnedTraceList rungs;
  TcAddRungsAt({5, 15, 25, 45, 70, 80}, &rungs.l);
  OwnedHolders groups;
  ASSERT_EQ(TwoCurvesProjectRungs(nullptr, scene.setup.get(), &rungs.l, &groups.holders), ERR_OK);
  testsupport::CancelAfter cancel(1);
  EXPECT_EQ(TwoCurvesPassesFromRungs(&cancel, TWO_CURVES_LINK_AS_IS, 10.0, scene.setup.get(), &groups.holders),
            ERR_CANCELLED);
  // The first group was blended and freed; the second's two rungs remain.
  ASSERT_NE(groups.holders, nullptr);
  EXPECT_EQ(groups.holders->next, groups.holders);
  EXPECT_EQ(GroupPassPoints(groups.holders).size(), 2u);
  EXPECT_EQ(TwoCurvesPassesFromRungs(nullptr, TWO_CURVES_LINK_AS_IS, 0.0, scene.setup.get(), &groups.holders),
            ERR_TWO_CURVES_STEPOVER);
  EXPECT_EQ(GroupPassPoints(groups.holders).size(), 2u);
}

TEST(TwoCurvesJoinPasses, EndsFourTolerancesApartMergeWithoutALinkAndFartherOnesLinkOrStay) {
  passproj::BallScene scene(TcTwoPlates());
  const double m = passproj::kSceneTol;
  struct Case {
    const char* name;
    double gap;
    double step;
    size_t passes;
    int minVertices;
  };
  const std::vector<Case> cases{
      {"four tolerances: merged as is", 4 * m, 10.0, 1, 4},
      {"a stepover: linked over the part", 10.0, 10.0, 1, 5},
      {"two stepovers: kept apart", 20.0, 10.0, 2, 4},
  };
  for (const Case& k : cases) {
    OwnedHolders groups;
    TraceListNode_t* passes = nullptr;
    AppendPolyline(TcLine({5, 10, 0}, {5, 20, 0}), &passes);
    AppendPolyline(TcLine({5 + k.gap, 20, 0}, {5 + k.gap, 10, 0}), &passes);
    path_output_test::AddHolder(&groups.holders, passes);
    ASSERT_EQ(TwoCurvesJoinPasses(nullptr, k.step, scene.setup.get(), groups.holders), ERR_OK) << k.name;
    const auto got = ListPoints(groups.holders->traces);
    ASSERT_EQ(got.size(), k.passes) << k.name;
    if (k.passes == 1) {
      EXPECT_GE(static_cast<int>(got[0].size()), k.minVertices) << k.name;
      if (k.gap < 5 * m) {
        EXPECT_EQ(got[0].size(), 4u) << k.name;
      }
      for (const Vec3_t& v : got[0]) EXPECT_GE(v.z, -2 * m) << k.name;
    }
  }
}

TEST(TwoCurvesOrientPasses, PassesAreTurnedToHaveTheOriginOnTheirRight) {
  OwnedTraceList passes;
  AppendPolyline(TcLine({-5, 10, 0}, {5, 10, 0}), &passes.l);   // origin on the right: kept
  AppendPolyline(TcLine({5, 20, 0}, {-5, 20, 0}), &passes.l);   // on the left: reversed
  AppendPolyline(TcLine({0, 0, 0}, {0, 0.0001, 0}), &passes.l);  // too short to vote: kept
  ASSERT_EQ(TwoCurvesOrientPasses(passes.l), ERR_OK);
  const auto got = ListPoints(passes.l);
  TcExpectNear(got[0][0], {-5, 10, 0}, kTcEps, "kept");
  TcExpectNear(got[1][0], {-5, 20, 0}, kTcEps, "reversed");
  TcExpectNear(got[2][0], {0, 0, 0}, kTcEps, "no vote");
}

}  // namespace
