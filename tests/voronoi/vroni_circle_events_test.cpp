// The kit's circle events against Boost's own: the corner events computed
// from 128-bit integers must come out bit for bit as Boost's lazy functor
// (with its exact fallback) gives them, and whole diagrams built with the
// kit's predicates must equal Boost's default builder's, vertex for vertex.
#include "voronoi/internal/VroniCircleEvents.h"

#include <gtest/gtest.h>

#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

namespace ce = vroni_circle_events;
namespace bpd = boost::polygon::detail;
using Site = bpd::site_event<int32_t>;
using Circle = bpd::circle_event<double>;
// Boost's own predicates, with its own exact integers: the judge.
using BoostLazy = bpd::voronoi_predicates<bpd::voronoi_ctype_traits<int32_t>>::lazy_circle_formation_functor<Site, Circle>;

constexpr int32_t kGridMax = int32_t{1} << 30;

struct GridXY {
  int32_t x, y;
};

int32_t Clamp(double v) {
  return static_cast<int32_t>(std::lround(std::min(std::max(v, 0.0), static_cast<double>(kGridMax))));
}

// Bit-for-bit equality, so that a NaN or a signed zero would not slip by.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameCircle(const Circle& a, const Circle& b) {
  return SameBits(a.x(), b.x()) && SameBits(a.y(), b.y()) && SameBits(a.lower_x(), b.lower_x());
}

// A corner p with neighbours a (segment into p) and b (segment out of p):
// both of Boost's directions for each segment, and the three places the
// point takes among the event's sites. Counts the events the corner
// shortcut answered.
int CheckCorner(GridXY a, GridXY p, GridXY b) {
  int shortcut = 0;
  const Site point(p.x, p.y);
  const Site in[2] = {Site(a.x, a.y, p.x, p.y), Site(p.x, p.y, a.x, a.y)};
  const Site out[2] = {Site(p.x, p.y, b.x, b.y), Site(b.x, b.y, p.x, p.y)};
  for (const Site& s1 : in) {
    for (const Site& s2 : out) {
      for (int index = 1; index <= 3; ++index) {
        for (int swap = 0; swap < 2; ++swap) {
          const Site& first = swap ? s2 : s1;
          const Site& second = swap ? s1 : s2;
          Circle ours(-1.0, -1.0, -1.0), theirs(-1.0, -1.0, -1.0);
          ce::CircleFormation<Site, Circle>().pss(point, first, second, index, ours);
          BoostLazy().pss(point, first, second, index, theirs);
          EXPECT_TRUE(SameCircle(ours, theirs))
              << "corner (" << a.x << "," << a.y << ") (" << p.x << "," << p.y << ") (" << b.x << "," << b.y
              << ") index " << index << ": ours " << ours.x() << "," << ours.y() << "," << ours.lower_x()
              << " Boost's " << theirs.x() << "," << theirs.y() << "," << theirs.lower_x();
          double cx = 0.0, cy = 0.0;
          shortcut += ce::CornerEvent(point.point0(), first.point1(), first.point0(), second.point0(),
                                      second.point1(), &cx, &cy);
        }
      }
    }
  }
  return shortcut;
}

TEST(VroniCircleEvents, BigIntegerToDoubleRoundsAsBoostsExtendedIntegers) {
  std::mt19937_64 rng(67);
  std::vector<__int128> values = {0, 1, -1, 0xffffffffLL, 0x100000000LL, -0x100000000LL, INT64_MAX, INT64_MIN};
  for (int shift = 0; shift < 126; ++shift) {
    values.push_back(static_cast<__int128>(1) << shift);
    values.push_back((static_cast<__int128>(1) << shift) - 1);
    values.push_back(-(static_cast<__int128>(1) << shift) + 1);
  }
  for (int i = 0; i < 20000; ++i) {
    // Products of two 63-bit numbers and of three 42-bit numbers, the sizes
    // of the corner formula's terms, with every low-bit pattern.
    const int64_t u = static_cast<int64_t>(rng() >> (1 + rng() % 40)) * ((rng() & 1) ? 1 : -1);
    const int64_t v = static_cast<int64_t>(rng() >> (1 + rng() % 40)) * ((rng() & 1) ? 1 : -1);
    values.push_back(static_cast<__int128>(u) * v);
    values.push_back(static_cast<__int128>(u) * (v >> 21) + static_cast<__int128>(v & 0xffff));
  }
  for (const __int128 value : values) {
    const bool negative = value < 0;
    const unsigned __int128 m = negative ? static_cast<unsigned __int128>(-value) : static_cast<unsigned __int128>(value);
    // The same number as Boost's integer: high part x 2^64 + low part.
    const uint64_t high = static_cast<uint64_t>(m >> 64), low = static_cast<uint64_t>(m);
    bpd::extended_int<64> big = bpd::extended_int<64>(static_cast<int64_t>(high >> 32)) * static_cast<int64_t>(1LL << 32);
    big = big + bpd::extended_int<64>(static_cast<int64_t>(high & 0xffffffffu));
    big = big * static_cast<int64_t>(1LL << 32);
    big = big + bpd::extended_int<64>(static_cast<int64_t>(low >> 32));
    big = big * static_cast<int64_t>(1LL << 32);
    big = big + bpd::extended_int<64>(static_cast<int64_t>(low & 0xffffffffu));
    if (negative) big = -big;
    ASSERT_TRUE(SameBits(ce::BigIntegerToDouble(value), big.d()))
        << "high " << high << " low " << low << (negative ? " negative" : "");
  }
}

TEST(VroniCircleEvents, CornersOfRandomPolygonsMatchBoost) {
  std::mt19937 rng(6701);
  std::uniform_int_distribution<int32_t> any(0, kGridMax);
  int shortcut = 0;
  for (int i = 0; i < 3000; ++i) shortcut += CheckCorner({any(rng), any(rng)}, {any(rng), any(rng)}, {any(rng), any(rng)});
  EXPECT_GT(shortcut, 0);
}

// The corners users' contours have: chords of fine arcs and gear teeth (two
// segments nearly in line), sharp spikes (nearly folded back), long lines
// meeting short ones, corners on the grid's border, and fans of segments
// through one point.
TEST(VroniCircleEvents, CornersOfArcChordsTeethAndFansMatchBoost) {
  std::mt19937 rng(6702);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int shortcut = 0;
  int cases = 0;
  // Chords of arcs of every size, down to a few grid steps long.
  for (int i = 0; i < 2000; ++i) {
    const double radius = std::pow(10.0, 1.0 + 8.0 * unit(rng));
    const double cx = kGridMax * unit(rng), cy = kGridMax * unit(rng);
    const double step = std::pow(10.0, -6.0 + 5.5 * unit(rng));
    const double t = 6.283185307179586 * unit(rng);
    GridXY q[3];
    for (int k = 0; k < 3; ++k) q[k] = {Clamp(cx + radius * std::cos(t + k * step)), Clamp(cy + radius * std::sin(t + k * step))};
    if ((q[0].x == q[1].x && q[0].y == q[1].y) || (q[1].x == q[2].x && q[1].y == q[2].y)) continue;
    shortcut += CheckCorner(q[0], q[1], q[2]);
    ++cases;
  }
  // Nearly straight runs and nearly folded spikes of long and short lines.
  for (int i = 0; i < 2000; ++i) {
    const GridXY p{static_cast<int32_t>(kGridMax * unit(rng)), static_cast<int32_t>(kGridMax * unit(rng))};
    const double angle = 6.283185307179586 * unit(rng);
    const double bend = (i % 2 ? 3.141592653589793 : 0.0) + std::pow(10.0, -9.0 + 8.0 * unit(rng)) * (unit(rng) < 0.5 ? -1 : 1);
    const double l0 = std::pow(10.0, 9.0 * unit(rng)), l1 = std::pow(10.0, 9.0 * unit(rng));
    const GridXY a{Clamp(p.x - l0 * std::cos(angle)), Clamp(p.y - l0 * std::sin(angle))};
    const GridXY b{Clamp(p.x + l1 * std::cos(angle + bend)), Clamp(p.y + l1 * std::sin(angle + bend))};
    if ((a.x == p.x && a.y == p.y) || (b.x == p.x && b.y == p.y)) continue;
    shortcut += CheckCorner(a, p, b);
    ++cases;
  }
  // Corners on the grid's border, segments along it.
  const GridXY border[] = {{0, 0}, {kGridMax, 0}, {kGridMax, kGridMax}, {0, kGridMax}, {kGridMax / 2, 0}, {0, 1}, {1, 0}};
  for (const GridXY& a : border) {
    for (const GridXY& p : border) {
      for (const GridXY& b : border) {
        if ((a.x == p.x && a.y == p.y) || (b.x == p.x && b.y == p.y)) continue;
        shortcut += CheckCorner(a, p, b);
        ++cases;
      }
    }
  }
  // A fan: every pair of spokes through one hub.
  const GridXY hub{kGridMax / 3, kGridMax / 2};
  std::vector<GridXY> spokes;
  for (int k = 0; k < 24; ++k) {
    const double a = 6.283185307179586 * k / 24.0 + 1e-7 * k;
    spokes.push_back({Clamp(hub.x + 3e8 * std::cos(a)), Clamp(hub.y + 3e8 * std::sin(a))});
  }
  for (const GridXY& a : spokes) {
    for (const GridXY& b : spokes) {
      if (a.x == b.x && a.y == b.y) continue;
      shortcut += CheckCorner(a, hub, b);
      ++cases;
    }
  }
  EXPECT_GT(cases, 4000);
  EXPECT_GT(shortcut, cases);
}

// Collinear corners and points on only one of the segments are not corners:
// the shortcut declines them and Boost answers.
TEST(VroniCircleEvents, ShortcutDeclinesWhatIsNotACorner) {
  using Point = Site::point_type;
  double cx = 0.0, cy = 0.0;
  EXPECT_EQ(ce::CornerEvent(Point(5, 5), Point(0, 0), Point(5, 5), Point(5, 5), Point(10, 10), &cx, &cy), 0);
  EXPECT_EQ(ce::CornerEvent(Point(5, 5), Point(0, 0), Point(5, 5), Point(6, 5), Point(10, 10), &cx, &cy), 0);
  EXPECT_EQ(ce::CornerEvent(Point(3, 3), Point(0, 0), Point(5, 5), Point(5, 5), Point(10, 0), &cx, &cy), 0);
  EXPECT_EQ(ce::CornerEvent(Point(5, 5), Point(0, 0), Point(5, 5), Point(5, 5), Point(10, 0), &cx, &cy), 1);
  EXPECT_EQ(cx, 5.0);
  EXPECT_EQ(cy, 5.0);
  // A corner on an axis: the zero's sign follows Boost's path, so Boost answers.
  EXPECT_EQ(ce::CornerEvent(Point(0, 0), Point(10, 0), Point(0, 0), Point(0, 0), Point(0, 10), &cx, &cy), 0);
  EXPECT_EQ(ce::CornerEvent(Point(0, 7), Point(10, 0), Point(0, 7), Point(0, 7), Point(3, 10), &cx, &cy), 0);
  // Beyond the grid the products could overflow: Boost answers.
  EXPECT_EQ(ce::CornerEvent(Point(INT32_MAX, 5), Point(INT32_MIN, 0), Point(INT32_MAX, 5), Point(INT32_MAX, 5),
                            Point(0, INT32_MIN), &cx, &cy),
            0);
  // The shortcut's circle stands at the corner with radius zero.
  const Site point(5, 5);
  Circle c;
  ce::CircleFormation<Site, Circle>().pss(point, Site(0, 0, 5, 5), Site(5, 5, 10, 0), 1, c);
  EXPECT_EQ(c.x(), 5.0);
  EXPECT_EQ(c.y(), 5.0);
  EXPECT_EQ(c.lower_x(), 5.0);
}

// Whole diagrams: Boost's default builder and the kit's builder on the same
// segments give the same vertices, bit for bit, and the same edges.
template <typename BuilderT>
void BuildDiagram(const std::vector<std::pair<GridXY, GridXY>>& segments, boost::polygon::voronoi_diagram<double>* vd) {
  BuilderT builder;
  for (const auto& s : segments) builder.insert_segment(s.first.x, s.first.y, s.second.x, s.second.y);
  builder.construct(vd);
}

void ExpectSameDiagram(const std::vector<std::pair<GridXY, GridXY>>& segments, const char* what) {
  using Vd = boost::polygon::voronoi_diagram<double>;
  Vd ours, theirs;
  BuildDiagram<ce::Builder>(segments, &ours);
  BuildDiagram<boost::polygon::voronoi_builder<int32_t>>(segments, &theirs);
  ASSERT_EQ(ours.vertices().size(), theirs.vertices().size()) << what;
  ASSERT_EQ(ours.edges().size(), theirs.edges().size()) << what;
  ASSERT_EQ(ours.cells().size(), theirs.cells().size()) << what;
  ASSERT_GT(ours.vertices().size(), 0u) << what;
  for (size_t i = 0; i < ours.vertices().size(); ++i) {
    ASSERT_TRUE(SameBits(ours.vertices()[i].x(), theirs.vertices()[i].x())) << what << " vertex " << i;
    ASSERT_TRUE(SameBits(ours.vertices()[i].y(), theirs.vertices()[i].y())) << what << " vertex " << i;
  }
  const Vd::vertex_type* ov = &ours.vertices()[0];
  const Vd::vertex_type* tv = &theirs.vertices()[0];
  const Vd::edge_type* oe = &ours.edges()[0];
  const Vd::edge_type* te = &theirs.edges()[0];
  const Vd::cell_type* oc = &ours.cells()[0];
  const Vd::cell_type* tc = &theirs.cells()[0];
  for (size_t i = 0; i < ours.edges().size(); ++i) {
    const Vd::edge_type& a = ours.edges()[i];
    const Vd::edge_type& b = theirs.edges()[i];
    ASSERT_EQ(a.vertex0() ? a.vertex0() - ov : -1, b.vertex0() ? b.vertex0() - tv : -1) << what << " edge " << i;
    ASSERT_EQ(a.twin() - oe, b.twin() - te) << what << " edge " << i;
    ASSERT_EQ(a.next() - oe, b.next() - te) << what << " edge " << i;
    ASSERT_EQ(a.cell() - oc, b.cell() - tc) << what << " edge " << i;
    ASSERT_EQ(a.is_linear(), b.is_linear()) << what << " edge " << i;
  }
}

std::vector<std::pair<GridXY, GridXY>> ClosedRing(const std::vector<GridXY>& corners) {
  std::vector<std::pair<GridXY, GridXY>> segments;
  for (size_t i = 0; i < corners.size(); ++i) {
    const GridXY& a = corners[i];
    const GridXY& b = corners[(i + 1) % corners.size()];
    if (a.x != b.x || a.y != b.y) segments.push_back({a, b});
  }
  return segments;
}

TEST(VroniCircleEvents, DiagramsOfGearsArcChordsAndFansEqualBoosts) {
  const double mid = kGridMax / 2.0;
  // A gear of 150 fine teeth, each tooth flank and tip a few segments.
  {
    std::vector<GridXY> corners;
    const int teeth = 150;
    for (int t = 0; t < teeth; ++t) {
      for (int k = 0; k < 8; ++k) {
        const double a = 6.283185307179586 * (t + k / 8.0) / teeth;
        const double r = (k < 4 ? 0.48 : 0.46) * kGridMax;
        corners.push_back({Clamp(mid + r * std::cos(a)), Clamp(mid + r * std::sin(a))});
      }
    }
    ExpectSameDiagram(ClosedRing(corners), "gear");
  }
  // A wavy outline of lines and arcs flattened into short chords, with a
  // jitter so that nothing is symmetric.
  {
    std::mt19937 rng(6703);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    std::vector<GridXY> corners;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
      const double a = 6.283185307179586 * i / n;
      const double r = 0.4 * kGridMax * (1.0 + 0.08 * std::sin(7 * a)) + jitter(rng);
      corners.push_back({Clamp(mid + r * std::cos(a)), Clamp(mid + r * std::sin(a))});
    }
    ExpectSameDiagram(ClosedRing(corners), "chords");
  }
  // A square of long lines along the grid's border with a round island of
  // chords, and a fan of spokes meeting at one hub.
  {
    std::vector<std::pair<GridXY, GridXY>> segments =
        ClosedRing({{0, 0}, {kGridMax, 0}, {kGridMax, kGridMax}, {0, kGridMax}});
    std::vector<GridXY> island;
    for (int i = 0; i < 400; ++i) {
      const double a = -6.283185307179586 * i / 400;
      island.push_back({Clamp(0.3 * kGridMax + 1e8 * std::cos(a)), Clamp(0.3 * kGridMax + 1e8 * std::sin(a))});
    }
    for (const auto& s : ClosedRing(island)) segments.push_back(s);
    const GridXY hub{Clamp(0.7 * kGridMax), Clamp(0.7 * kGridMax)};
    for (int k = 0; k < 16; ++k) {
      const double a = 6.283185307179586 * k / 16.0;
      segments.push_back({hub, {Clamp(hub.x + 2e8 * std::cos(a)), Clamp(hub.y + 2e8 * std::sin(a))}});
    }
    ExpectSameDiagram(segments, "square, island and fan");
  }
}

}  // namespace
