// TraceArcChordPoints against TraceSegmentPolyline, the general chord
// polyline of a segment: the same points to the bit on generated arcs of the
// kinds levels and tool paths have.
#include "trace/internal/tracePolyline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/cvArc.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t kChordArcFlag = TRACE_VF_ARC;
constexpr double kChordPi = 3.14159265358979323846;

struct ChordArcCase {
  Vec3_t p0, p1, p2;
  double tol;
};

// The points of the general routine and of the quick one for one arc, or
// their failures.
struct ChordOutcome {
  ErrorKind rcOld = ERR_OK, rcNew = ERR_OK;
  std::vector<Vec3_t> old, now;
};

ChordOutcome RunBoth(const ChordArcCase& c) {
  ChordOutcome o;
  TraceHandle t(MakeTrace({{c.p0.x, c.p0.y, c.p0.z}, {c.p1.x, c.p1.y, c.p1.z, kChordArcFlag}, {c.p2.x, c.p2.y, c.p2.z}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  EXPECT_TRUE(TraceNextSegment(t.get(), &cursor, &s));
  EXPECT_EQ(s.kind, TRACE_SEG_ARC);
  Array_t* pts = nullptr;
  EXPECT_EQ(TraceChordBufferCreate(&pts), ERR_OK);
  o.rcOld = TraceSegmentPolyline(c.tol, &s, pts);
  if (o.rcOld == ERR_OK) {
    for (int i = 0; i < ArrayCount(pts); ++i) o.old.push_back(*static_cast<const Vec3_t*>(ArrayAt(pts, i)));
  }
  ArrayFree(pts);
  // Left over from an earlier arc, to be cleared.
  o.now.assign(3, Vec3_t{1.0, 2.0, 3.0});
  o.rcNew = TraceArcChordPoints(c.tol, &s, &o.now);
  return o;
}

std::string DescribeChordArc(const ChordArcCase& c) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "p0 (%.17g %.17g %.17g) p1 (%.17g %.17g %.17g) p2 (%.17g %.17g %.17g) tol %.17g",
                c.p0.x, c.p0.y, c.p0.z, c.p1.x, c.p1.y, c.p1.z, c.p2.x, c.p2.y, c.p2.z, c.tol);
  return buf;
}

// Number of arcs whose points differ in any bit (or whose outcome differs);
// counts the arcs both refuse and those drawn by more than their chord.
int CountChordDifferences(const std::vector<ChordArcCase>& cases, int* failures = nullptr, int* curved = nullptr) {
  int differ = 0, failed = 0, bent = 0;
  for (const ChordArcCase& c : cases) {
    const ChordOutcome o = RunBoth(c);
    bool same = o.rcOld == o.rcNew;
    if (o.rcOld != ERR_OK) {
      ++failed;
    } else if (same) {
      if (o.old.size() > 2) ++bent;
      same = o.old.size() == o.now.size() &&
             (o.old.empty() || std::memcmp(o.old.data(), o.now.data(), o.old.size() * sizeof(Vec3_t)) == 0);
    }
    if (!same) {
      ++differ;
      if (differ <= 5) ADD_FAILURE() << DescribeChordArc(c) << ": " << o.old.size() << " points against " << o.now.size();
    }
  }
  if (failures != nullptr) *failures = failed;
  if (curved != nullptr) *curved = bent;
  return differ;
}

Vec3_t OnChordCircle(const Vec3_t& centre, double r, double angle, double z) {
  return Vec3_t{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle), z};
}

// A flat arc about `centre` from angle a through sweep (negative: clockwise).
ChordArcCase FlatChordArc(const Vec3_t& centre, double r, double a, double sweep, double tol) {
  return {OnChordCircle(centre, r, a, centre.z), OnChordCircle(centre, r, a + 0.5 * sweep, centre.z),
          OnChordCircle(centre, r, a + sweep, centre.z), tol};
}

// The chord count of an arc of radius r and sweep |sweep| at tolerance tol
// before the floor of 15 and the cap below 1000.
double RawChordCount(double r, double sweep, double tol) { return std::sqrt(r / (0.5 * tol)) * 0.75 * std::fabs(sweep); }

TEST(TraceArcChordPoints, SameAsTheGeneralPolylineOnGearTeethArcs) {
  // Tip and root arcs of fine gear teeth around a large wheel, both ways,
  // at the tolerances levels use.
  std::mt19937_64 rng(67);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<ChordArcCase> cases;
  const double tols[] = {0.001, 0.01, 0.0025, 1e-5};
  for (int i = 0; i < 4000; ++i) {
    const double wheel = 20.0 + 200.0 * u(rng);
    const double at = 2.0 * kChordPi * u(rng);
    const Vec3_t centre{wheel * std::cos(at), wheel * std::sin(at), 0.0};
    const double r = 0.01 + 0.5 * u(rng);
    const double sweep = (0.2 + 2.6 * u(rng)) * (i % 2 == 0 ? 1.0 : -1.0);
    cases.push_back(FlatChordArc(centre, r, 2.0 * kChordPi * u(rng), sweep, tols[i % 4]));
  }
  int curved = 0;
  EXPECT_EQ(CountChordDifferences(cases, nullptr, &curved), 0);
  EXPECT_EQ(curved, static_cast<int>(cases.size()));
}

TEST(TraceArcChordPoints, SameAsTheGeneralPolylineOnTinyArcsFarOut) {
  std::mt19937_64 rng(68);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<ChordArcCase> cases;
  for (int i = 0; i < 3000; ++i) {
    const double far = std::pow(10.0, 3.0 + 3.0 * u(rng));
    const Vec3_t centre{far * (u(rng) - 0.5), far * (u(rng) - 0.5), far * 0.01 * (u(rng) - 0.5)};
    const double r = std::pow(10.0, -4.0 + 3.0 * u(rng));
    const double sweep = (0.05 + 3.0 * u(rng)) * (i % 2 == 0 ? 1.0 : -1.0);
    cases.push_back(FlatChordArc(centre, r, 2.0 * kChordPi * u(rng), sweep, 0.001 * r));
  }
  int curved = 0;
  EXPECT_EQ(CountChordDifferences(cases, nullptr, &curved), 0);
  EXPECT_EQ(curved, static_cast<int>(cases.size()));
}

TEST(TraceArcChordPoints, SameAsTheGeneralPolylineOnNearlyFlatAndNearlyFullArcs) {
  std::mt19937_64 rng(69);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<ChordArcCase> cases;
  for (int i = 0; i < 3000; ++i) {
    const Vec3_t centre{100.0 * (u(rng) - 0.5), 100.0 * (u(rng) - 0.5), 5.0 * u(rng)};
    const double r = 0.1 + 50.0 * u(rng);
    const double bend = std::pow(10.0, -8.0 + 6.0 * u(rng));
    // Sweeps from almost none (points nearly on a line, some refused as
    // collinear) to almost a full turn.
    const double sweep = (i % 4 < 2 ? bend : 2.0 * kChordPi - bend) * (i % 2 == 0 ? 1.0 : -1.0);
    cases.push_back(FlatChordArc(centre, r, 2.0 * kChordPi * u(rng), sweep, 0.001 + 0.01 * u(rng)));
  }
  // The flattest come out as their chords, some nearly full ones with their
  // ends too close together are refused by both; the rest are polylines.
  int curved = 0;
  EXPECT_EQ(CountChordDifferences(cases, nullptr, &curved), 0);
  EXPECT_GT(curved, 1000);
}

TEST(TraceArcChordPoints, SameAsTheGeneralPolylineOnLiftedAndTiltedArcs) {
  std::mt19937_64 rng(70);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<ChordArcCase> cases;
  for (int i = 0; i < 3000; ++i) {
    const Vec3_t centre{50.0 * (u(rng) - 0.5), 50.0 * (u(rng) - 0.5), 10.0 * u(rng)};
    const double r = 0.5 + 20.0 * u(rng);
    const double a = 2.0 * kChordPi * u(rng);
    const double sweep = (0.1 + 5.0 * u(rng)) * (i % 2 == 0 ? 1.0 : -1.0);
    ChordArcCase c = FlatChordArc(centre, r, a, sweep, 0.001 + 0.01 * u(rng));
    if (i % 3 == 0) {
      // Rising along the arc (a helix piece through its three points).
      const double rise = 3.0 * (u(rng) - 0.5);
      c.p1.z += 0.5 * rise;
      c.p2.z += rise;
    } else {
      // In a tilted plane: z grows with x.
      const double slope = 2.0 * (u(rng) - 0.5);
      c.p0.z += slope * (c.p0.x - centre.x);
      c.p1.z += slope * (c.p1.x - centre.x);
      c.p2.z += slope * (c.p2.x - centre.x);
    }
    cases.push_back(c);
  }
  int curved = 0;
  EXPECT_EQ(CountChordDifferences(cases, nullptr, &curved), 0);
  EXPECT_EQ(curved, static_cast<int>(cases.size()));
}

TEST(TraceArcChordPoints, SameAsTheGeneralPolylineWhereTheChordCountChanges) {
  // Tolerances a few ulps either side of the one where the truncated count
  // reaches k, for counts around the floor of 15, in the middle and around
  // the cap below 1000.
  std::mt19937_64 rng(71);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<ChordArcCase> cases;
  size_t seenCounts = 0;
  const int ks[] = {14, 15, 16, 17, 40, 41, 998, 999, 1000, 1001};
  for (int i = 0; i < 2000; ++i) {
    const int k = ks[i % 10];
    const Vec3_t centre{20.0 * (u(rng) - 0.5), 20.0 * (u(rng) - 0.5), 0.0};
    const double r = 0.2 + 10.0 * u(rng);
    const double sweep = (0.3 + 2.5 * u(rng)) * (i % 2 == 0 ? 1.0 : -1.0);
    // sqrt(r / (tol/2)) * 0.75 * sweep = k
    const double q = k / (0.75 * std::fabs(sweep));
    double tol = 2.0 * r / (q * q);
    for (int step = 0; step < (i / 10) % 4; ++step) tol = std::nextafter(tol, i % 20 < 10 ? 0.0 : 1.0);
    cases.push_back(FlatChordArc(centre, r, 2.0 * kChordPi * u(rng), sweep, tol));
    if (std::floor(RawChordCount(r, sweep, tol)) != k) ++seenCounts;
  }
  // Both sides of the counts' edges are met.
  EXPECT_GT(seenCounts, 0u);
  int curved = 0;
  EXPECT_EQ(CountChordDifferences(cases, nullptr, &curved), 0);
  EXPECT_EQ(curved, static_cast<int>(cases.size()));
}

TEST(TraceArcChordPoints, SameAsTheGeneralPolylineOnShortLegsAndOddTolerances) {
  std::vector<ChordArcCase> cases = {
      // All three points within the point tolerance: the start alone.
      {{5, 5, 0}, {5, 5 + 1e-7, 0}, {5 + 1e-7, 5, 0}, 0.01},
      // Collinear: the chord.
      {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, 0.01},
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 0.01},
      // A leg too short for a direction, chord within the tolerance.
      {{48, -20.0000012, 0}, {48, -20.0000006, 0}, {48, -20, 0}, 0.01},
      {{0, 0, 0}, {0, 4e-7, 0}, {0.005, 0.001, 0}, 0.01},
      // The same beyond the tolerance: both refuse it.
      {{0, 0, 0}, {0, 4e-7, 0}, {1, 1, 0}, 0.01},
      // Tolerances not positive or not a number.
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 0.0},
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, -1.0},
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, std::nan("")},
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 1e300},
  };
  int failures = 0;
  EXPECT_EQ(CountChordDifferences(cases, &failures), 0);
  EXPECT_EQ(failures, 1);
  // The first keeps one point, the collinear ones their ends, the
  // unbounded tolerances the largest count.
  EXPECT_EQ(RunBoth(cases[0]).now.size(), 1u);
  EXPECT_EQ(RunBoth(cases[1]).now.size(), 2u);
  EXPECT_EQ(RunBoth(cases[6]).now.size(), 1000u);
  EXPECT_EQ(RunBoth(cases[8]).now.size(), 1000u);
  EXPECT_EQ(RunBoth(cases[9]).now.size(), 16u);
}

TEST(TraceArcChordPoints, RefusesWhatIsNotAnArc) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  ASSERT_TRUE(TraceNextSegment(t.get(), &cursor, &s));
  std::vector<Vec3_t> pts;
  EXPECT_EQ(TraceArcChordPoints(0.01, &s, &pts), ERR_BAD_ARG);
  EXPECT_EQ(TraceArcChordPoints(0.01, nullptr, &pts), ERR_BAD_ARG);
}

}  // namespace
