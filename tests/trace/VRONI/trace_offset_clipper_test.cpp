// The entry point judged on random star polygons, gears and letter-like
// outlines with arcs: every vertex of a result (its arcs sampled) lies at the
// distance from the source, the area agrees with Clipper's round-join offset
// at the same arc tolerance, and outer loops run like the source.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/toothed_star.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceOffsetDirect.h"
#include "trace/tracePolyline.h"
#include "tests/trace/traceOffset_test_util.h"

namespace {

// Both sides are flattened this finely before they are compared.
constexpr double kFineChord = 1e-4;
constexpr double kTol = 0.01;

// An edge from p to q, as a line or (bulge != 0) an arc whose middle lies
// bulge x chord length to the right of the chord.
void AddEdge(std::vector<TestVertex>* vs, const Vec3_t& p, const Vec3_t& q, double bulge) {
  vs->push_back({p.x, p.y, 0});
  if (bulge == 0) return;
  const double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
  const double s = bulge * len;
  vs->push_back({(p.x + q.x) / 2 + s * dy / len, (p.y + q.y) / 2 - s * dx / len, 0, TRACE_VF_ARC});
}

Trace_t* Closed(std::vector<TestVertex> vs) {
  vs.push_back(vs.front());
  return MakeTrace(vs);
}

// The largest turn between the end tangent of a segment and the start tangent
// of the next, in radians.
double SharpestTurn(const Trace_t* t) {
  std::vector<std::pair<Vec3_t, Vec3_t>> tangents;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    Vec3_t sn, en, st, et;
    TraceSegmentTangents(&s, &sn, &en, &st, &et);
    tangents.push_back({st, et});
  }
  double worst = 0;
  for (size_t i = 0; i < tangents.size(); ++i) {
    const Vec3_t& a = tangents[i].second;
    const Vec3_t& b = tangents[(i + 1) % tangents.size()].first;
    worst = std::max(worst, std::acos(std::clamp(a.x * b.x + a.y * b.y, -1.0, 1.0)));
  }
  return worst;
}

// Spikes sharper than this, where two bulging arcs meet almost head on, are
// left out: there the offsets of the two arcs need not cross, and the direct
// engine's straight joint across the spike touches the source.
constexpr double kMaxTurn = 150.0 * kPi / 180.0;

Trace_t* RandomStarOnce(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(3, 24);
  std::uniform_real_distribution<double> radius(5, 10), jitter(0.1, 0.9), coin(0, 1), bulge(0.03, 0.2);
  const int n = count(rng);
  std::vector<Vec3_t> corners;
  for (int i = 0; i < n; ++i) {
    const double a = kTwoPi * (i + jitter(rng)) / n, r = radius(rng);
    corners.push_back({r * std::cos(a), r * std::sin(a), 0});
  }
  std::vector<TestVertex> vs;
  for (int i = 0; i < n; ++i) AddEdge(&vs, corners[i], corners[(i + 1) % n], coin(rng) < 0.4 ? bulge(rng) : 0);
  return Closed(vs);
}

Trace_t* RandomStar(std::mt19937& rng) {
  for (;;) {
    Trace_t* t = RandomStarOnce(rng);
    if (SharpestTurn(t) <= kMaxTurn) return t;
    RingDestroy(&t);
  }
}

// A gear of 8 to 20 teeth: root and tip circles, the tips rounded by arcs.
Trace_t* RandomGear(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(8, 20);
  std::uniform_real_distribution<double> root(6, 8), depth(1, 2);
  const int teeth = count(rng);
  const double r1 = root(rng), r2 = r1 + depth(rng);
  std::vector<TestVertex> vs;
  for (int i = 0; i < teeth; ++i) {
    const double a = kTwoPi * i / teeth, w = kTwoPi / teeth;
    const Vec3_t p0{r1 * std::cos(a), r1 * std::sin(a), 0};
    const Vec3_t p1{r2 * std::cos(a + 0.15 * w), r2 * std::sin(a + 0.15 * w), 0};
    const Vec3_t p2{r2 * std::cos(a + 0.45 * w), r2 * std::sin(a + 0.45 * w), 0};
    const Vec3_t p3{r1 * std::cos(a + 0.6 * w), r1 * std::sin(a + 0.6 * w), 0};
    AddEdge(&vs, p0, p1, 0);
    AddEdge(&vs, p1, p2, 0.1);
    AddEdge(&vs, p2, p3, 0);
    const Vec3_t q{r1 * std::cos(a + w), r1 * std::sin(a + w), 0};
    AddEdge(&vs, p3, q, 0);
  }
  return Closed(vs);
}

// A "U" of stroke width 2 with round bottoms, and an "L".
Trace_t* LetterU() {
  return MakeTrace({{-5, 10, 0},
                    {-5, 0, 0},
                    {0, -5, 0, TRACE_VF_ARC},
                    {5, 0, 0},
                    {5, 10, 0},
                    {3, 10, 0},
                    {3, 0, 0},
                    {0, -3, 0, TRACE_VF_ARC},
                    {-3, 0, 0},
                    {-3, 10, 0},
                    {-5, 10, 0}});
}

Trace_t* LetterL() { return MakeClosedPolygon({{0, 0, 0}, {6, 0, 0}, {6, 2, 0}, {2, 2, 0}, {2, 8, 0}, {0, 8, 0}}); }

void Judge(const Trace_t* source, int32_t side, double distance) {
  SCOPED_TRACE(side);
  TraceListHandle ours;
  ASSERT_EQ(TraceOffsetTrace(side, distance, kTol, nullptr, source, ours.addr()), ERR_OK);

  ClipperLib::ClipperOffset offset;
  offset.ArcTolerance = kTol * kClipperScale;
  offset.AddPath(ClipperPathOf(kFineChord, source), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths theirs;
  offset.Execute(theirs, (side == 1 ? -1 : 1) * distance * kClipperScale);

  ClipperLib::Paths ourPaths;
  int outer = 0;
  for (Trace_t* t : ListTraces(ours.l)) {
    ASSERT_TRUE(TraceIsClosedXY(t));
    ourPaths.push_back(ClipperPathOf(kFineChord, t));
    // Every vertex and every sample of an arc lies at the distance (under
    // the sanitizers a share of them, every loop still judged).
    Array_t* pts = nullptr;
    ASSERT_EQ(testsupport::FlatPolylinePoints(kFineChord, t, &pts), ERR_OK);
    double worst = 0;
    for (int i = 0; i < ArrayCount(pts); i += testsupport::JudgeStride()) {
      const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
      double d = 0;
      TraceNearestPointXY(&p, source, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      worst = std::max(worst, std::fabs(d - distance));
    }
    ArrayFree(pts);
    EXPECT_LE(worst, kTol);
    outer += OrientationOf(t) == 1 ? 1 : 0;
  }
  // Outer loops run counter-clockwise like the source; Clipper's count of
  // outer loops agrees.
  int theirOuter = 0;
  for (const ClipperLib::Path& p : theirs) theirOuter += ClipperLib::Orientation(p) ? 1 : 0;
  EXPECT_EQ(outer, theirOuter);
  double perimeter = 0;
  ASSERT_EQ(TraceLength(source, &perimeter), ERR_OK);
  EXPECT_LE(ClipperXorArea(ourPaths, theirs), 2 * kTol * perimeter);
}

struct ShapeKind {
  const char* name;
  std::function<Trace_t*(std::mt19937&)> make;
  double maxDistance;
  int rounds;
};

TEST(TraceOffsetOracle, ShapesAgreeWithClipper) {
  const ShapeKind kinds[] = {
      {"star", RandomStar, 3.0, 40},
      {"gear", RandomGear, 2.5, 20},
      {"U", [](std::mt19937&) { return LetterU(); }, 0.95, 8},
      {"L", [](std::mt19937&) { return LetterL(); }, 0.95, 8},
  };
  std::mt19937 rng(2101);
  for (const ShapeKind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::uniform_real_distribution<double> distance(0.05, k.maxDistance);
    for (int round = 0; round < k.rounds; ++round) {
      SCOPED_TRACE(round);
      TraceHandle source(k.make(rng));
      ASSERT_EQ(OrientationOf(source.get()), 1);
      const double d = distance(rng);
      SCOPED_TRACE(d);
      Judge(source.get(), 1, d);
      Judge(source.get(), 0, d);
    }
  }
}

// Fine teeth of up to 2,000 segments, inwards and outwards at distances
// below and above the depth of the teeth.
TEST(TraceOffsetOracle, FineTeethAgreeWithClipper) {
  // Under the sanitizers the largest count is left to the optimised builds:
  // the judge's flattening at the fine chord costs most there.
  std::vector<int> counts = {100, 300, 1000, 2000};
  if (!testsupport::FullJudges()) counts.pop_back();
  for (int n : counts) {
    for (double h : {0.5, 2.0}) {
      SCOPED_TRACE(std::to_string(n) + " teeth of " + std::to_string(h));
      TraceHandle source(ToothedStarTrace(n, h));
      for (double d : {0.3, 1.0}) {
        SCOPED_TRACE(d);
        Judge(source.get(), 1, d);
        Judge(source.get(), 0, d);
      }
    }
  }
}

// ---- Round corners of outward offsets ------------------------------------------

// Arcs of a smaller sweep are flattened by the Voronoi path's cleaning: only
// corners that turn at least this much must keep a true arc.
constexpr double kKeptArcSweep = 15.0 * kPi / 180.0;

double AngleOf(const Vec3_t& c, const Vec3_t& p) { return std::atan2(p.y - c.y, p.x - c.x); }

// The angle from a to b turning counter-clockwise, in [0, 2 pi).
double CcwFrom(double a, double b) {
  double d = std::fmod(b - a, kTwoPi);
  return d < 0 ? d + kTwoPi : d;
}

// True when an arc segment of a result has its centre at c and the radius r
// (within the tolerance) and passes the direction of p from c.
bool HasArcThrough(const std::vector<Trace_t*>& results, const Vec3_t& c, double r, const Vec3_t& p) {
  for (const Trace_t* t : results) {
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(t, &cursor, &s)) {
      if (s.kind != TRACE_SEG_ARC) continue;
      Vec3_t centre{};
      if (TraceVertexArcCentre(s.vertex[0], s.vertex[1], s.vertex[2], &centre) != ERR_OK) continue;
      const Vec3_t a = TraceVertexPos(s.vertex[0]), m = TraceVertexPos(s.vertex[1]), e = TraceVertexPos(s.vertex[2]);
      if (std::hypot(centre.x - c.x, centre.y - c.y) > kTol || std::fabs(std::hypot(centre.x - a.x, centre.y - a.y) - r) > kTol) continue;
      // Walked counter-clockwise when the arc point lies on the way from the
      // start to the end counter-clockwise.
      const double a0 = AngleOf(c, a), am = AngleOf(c, m), ae = AngleOf(c, e), ap = AngleOf(c, p);
      const bool ccw = CcwFrom(a0, am) <= CcwFrom(a0, ae);
      const bool covered = ccw ? CcwFrom(a0, ap) <= CcwFrom(a0, ae) : CcwFrom(ap, a0) <= CcwFrom(ae, a0);
      if (covered) return true;
    }
  }
  return false;
}

struct Corner {
  Vec3_t at;
  Vec3_t middle;  // the middle of the round corner of the outward offset
};

// The convex corners of a counter-clockwise source that turn by at least the
// kept sweep and whose whole round corner at the distance lies clear of the
// rest of the source, so that the outward offset holds it entire.
std::vector<Corner> FreeConvexCorners(const Trace_t* source, double distance) {
  std::vector<std::pair<TraceSegment_t, std::pair<Vec3_t, Vec3_t>>> segs;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(source, &cursor, &s)) {
    Vec3_t sn, en, st, et;
    TraceSegmentTangents(&s, &sn, &en, &st, &et);
    segs.push_back({s, {st, et}});
  }
  std::vector<Corner> out;
  for (size_t i = 0; i < segs.size(); ++i) {
    const Vec3_t& in = segs[i].second.second;
    const Vec3_t& on = segs[(i + 1) % segs.size()].second.first;
    const double turn = std::atan2(in.x * on.y - in.y * on.x, in.x * on.x + in.y * on.y);
    if (turn < kKeptArcSweep) continue;
    const Vec3_t c = TraceVertexPos(segs[(i + 1) % segs.size()].first.vertex[0]);
    // Outward normals (right of the direction) before and after the corner.
    const double n0 = std::atan2(-in.x, in.y);
    bool free = true;
    Vec3_t middle{};
    constexpr int kSamples = 16;
    for (int k = 0; k <= kSamples && free; ++k) {
      const double a = n0 + turn * k / kSamples;
      const Vec3_t p{c.x + distance * std::cos(a), c.y + distance * std::sin(a), 0};
      if (k == kSamples / 2) middle = p;
      double d = 0;
      TraceNearestPointXY(&p, source, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      free = d > distance - 1e-3 * distance;
    }
    if (free) out.push_back({c, middle});
  }
  return out;
}

void ExpectRoundCorners(const char* engine, TraceListNode_t* list, const std::vector<Corner>& corners,
                        double distance) {
  SCOPED_TRACE(engine);
  const std::vector<Trace_t*> results = ListTraces(list);
  for (const Corner& c : corners) {
    EXPECT_TRUE(HasArcThrough(results, c.at, distance, c.middle)) << "corner at " << c.at.x << ", " << c.at.y;
  }
}

TEST(TraceOffsetCorners, OutwardConvexCornersAreTrueArcs) {
  const ShapeKind kinds[] = {
      {"star", RandomStar, 3.0, 20},
      {"gear", RandomGear, 2.5, 10},
      {"L", [](std::mt19937&) { return LetterL(); }, 0.95, 4},
  };
  std::mt19937 rng(3701);
  int checked = 0;
  for (const ShapeKind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::uniform_real_distribution<double> distance(0.05, k.maxDistance);
    for (int round = 0; round < k.rounds; ++round) {
      SCOPED_TRACE(round);
      TraceHandle source(k.make(rng));
      const double d = distance(rng);
      SCOPED_TRACE(d);
      const std::vector<Corner> corners = FreeConvexCorners(source.get(), d);
      checked += static_cast<int>(corners.size());
      // The entry point outwards (right of the counter-clockwise source),
      // plain and with the simplification of a maximum deviation.
      TraceListHandle entry, simplified;
      ASSERT_EQ(TraceOffsetTrace(0, d, kTol, nullptr, source.get(), entry.addr()), ERR_OK);
      ExpectRoundCorners("entry", entry.l, corners, d);
      ASSERT_EQ(TraceOffsetTrace(0, d, kTol, &kTol, source.get(), simplified.addr()), ERR_OK);
      ExpectRoundCorners("entry simplified", simplified.l, corners, d);
      // The Voronoi engine on the right side.
      TraceListHandle voronoi;
      ASSERT_EQ(VroniOffsetTrace(0, d, kTol, kTol, source.get(), voronoi.addr()), ERR_OK);
      ExpectRoundCorners("voronoi", voronoi.l, corners, d);
      // The direct engine offsets to the left: the source reversed, both
      // of its piece rules.
      TraceHandle reversed;
      ASSERT_EQ(TraceCopy(source.get(), reversed.addr()), ERR_OK);
      RingReverse(reversed.get());
      for (int32_t side : {0, 1}) {
        TraceListHandle direct;
        ASSERT_EQ(TraceOffsetDirect(side, d, kTol, nullptr, reversed.get(), direct.addr()), ERR_OK);
        ExpectRoundCorners(side == 0 ? "direct 0" : "direct 1", direct.l, corners, d);
      }
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
