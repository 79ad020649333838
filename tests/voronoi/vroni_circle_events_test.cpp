// The kit's circle events against Boost's own: the corner events computed
// from 128-bit integers must come out bit for bit as Boost's lazy functor
// (with its exact fallback) gives them; the events of three segments and of
// a point and two segments, worked in double-double, within a step of the
// last place of a quad-precision evaluation of the same formulas and within
// Boost's own tolerance of its exact functor; and whole diagrams built with
// the kit's predicates must have the layout of Boost's default builder's,
// edge for edge, with the same vertices up to those last steps. Keeping each
// segment's length for the events it takes part in must give the diagram of
// working it out at every event, to the bit.
#include "voronoi/internal/VroniCircleEvents.h"

#include <gtest/gtest.h>

#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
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
  for (int i = 0; i < 3000; ++i) {
    // Drawn last corner first (the order of a call's arguments is the
    // compiler's; this is the order the corners were first drawn in).
    const GridXY b{any(rng), any(rng)}, p{any(rng), any(rng)}, a{any(rng), any(rng)};
    shortcut += CheckCorner(a, p, b);
  }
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
// segments give the same layout. Events that tie (mirror images of each
// other, say) may be taken in another order when their last steps differ,
// which renumbers vertices and edges, so the diagrams are compared by what
// names a vertex, the sites around it: the same vertices, each within a few
// last steps of Boost's, and the same edges between the same cells and
// vertices.
template <typename BuilderT>
void BuildDiagram(const std::vector<std::pair<GridXY, GridXY>>& segments, boost::polygon::voronoi_diagram<double>* vd) {
  BuilderT builder;
  for (const auto& s : segments) builder.insert_segment(s.first.x, s.first.y, s.second.x, s.second.y);
  builder.construct(vd);
}

// The steps of a double's last place by which a vertex may move: Boost's
// exact functor itself lands up to about ten steps from the exact value,
// the kit's events within one.
constexpr double kVertexSteps = 32.0;

bool NearlySame(double a, double b) {
  return std::fabs(a - b) <= kVertexSteps * 0x1p-52 * std::max({std::fabs(a), std::fabs(b), 1.0});
}

using Vd = boost::polygon::voronoi_diagram<double>;

// A cell by its site: the input index and which part of the segment.
using CellName = std::pair<size_t, int>;

CellName NameOf(const Vd::cell_type* c) { return {c->source_index(), static_cast<int>(c->source_category())}; }

// A vertex by the cells around it, in order of their names.
std::vector<CellName> NameOf(const Vd::vertex_type* v) {
  std::vector<CellName> cells;
  if (v == nullptr) return cells;
  const Vd::edge_type* e = v->incident_edge();
  do {
    cells.push_back(NameOf(e->cell()));
    e = e->rot_next();
  } while (e != v->incident_edge());
  std::sort(cells.begin(), cells.end());
  return cells;
}

struct Layout {
  std::vector<std::pair<std::vector<CellName>, std::pair<double, double>>> vertices;
  std::vector<std::tuple<CellName, CellName, std::vector<CellName>, std::vector<CellName>, bool, bool>> edges;
};

Layout LayoutOf(const Vd& vd) {
  Layout layout;
  // Each vertex is named once; its edges take the name by its place.
  const std::vector<Vd::vertex_type>& vertices = vd.vertices();
  std::vector<std::vector<CellName>> names;
  names.reserve(vertices.size());
  for (const Vd::vertex_type& v : vertices) names.push_back(NameOf(&v));
  auto nameOf = [&](const Vd::vertex_type* v) {
    return v == nullptr ? std::vector<CellName>{} : names[static_cast<size_t>(v - vertices.data())];
  };
  layout.edges.reserve(vd.edges().size());
  for (const Vd::edge_type& e : vd.edges()) {
    layout.edges.emplace_back(NameOf(e.cell()), NameOf(e.twin()->cell()), nameOf(e.vertex0()), nameOf(e.vertex1()),
                              e.is_linear(), e.is_primary());
  }
  layout.vertices.reserve(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    layout.vertices.push_back({std::move(names[i]), {vertices[i].x(), vertices[i].y()}});
  }
  std::sort(layout.vertices.begin(), layout.vertices.end());
  std::sort(layout.edges.begin(), layout.edges.end());
  return layout;
}

void ExpectSameDiagram(const std::vector<std::pair<GridXY, GridXY>>& segments, const char* what) {
  Vd ours, theirs;
  BuildDiagram<ce::Builder>(segments, &ours);
  BuildDiagram<boost::polygon::voronoi_builder<int32_t>>(segments, &theirs);
  ASSERT_EQ(ours.vertices().size(), theirs.vertices().size()) << what;
  ASSERT_EQ(ours.edges().size(), theirs.edges().size()) << what;
  ASSERT_EQ(ours.cells().size(), theirs.cells().size()) << what;
  ASSERT_GT(ours.vertices().size(), 0u) << what;
  for (size_t i = 0; i < ours.cells().size(); ++i) {
    ASSERT_EQ(NameOf(&ours.cells()[i]), NameOf(&theirs.cells()[i])) << what << " cell " << i;
  }
  const Layout a = LayoutOf(ours), b = LayoutOf(theirs);
  for (size_t i = 0; i < a.vertices.size(); ++i) {
    ASSERT_EQ(a.vertices[i].first, b.vertices[i].first) << what << " vertex " << i;
    const auto [ox, oy] = a.vertices[i].second;
    const auto [tx, ty] = b.vertices[i].second;
    // Vertices with the same cells around them sort by position: the
    // order holds unless two of them are within the steps allowed.
    EXPECT_TRUE(NearlySame(ox, tx) && NearlySame(oy, ty))
        << what << " vertex " << i << ": ours " << ox << "," << oy << " Boost's " << tx << "," << ty;
  }
  ASSERT_TRUE(a.edges == b.edges) << what;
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

// --- The events of three segments and of a point and two segments ---

// The judge: Boost's double formulas for these events written out again in
// the grid's own coordinates (the kit works them around a point of the
// event) in quad precision, 113 bits, with square roots by Newton's method.
using Quad = __float128;

Quad QuadSqrt(Quad v) {
  if (v <= 0) return 0;
  Quad r = std::sqrt(static_cast<double>(v));
  for (int i = 0; i < 3; ++i) r = (r + v / r) / 2;
  return r;
}

struct QuadCircle {
  Quad x, y, lowerX;
};

QuadCircle QuadSegments(const Site& s1, const Site& s2, const Site& s3) {
  const Site* s[3] = {&s1, &s2, &s3};
  Quad a[3], b[3], c[3], len[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = static_cast<Quad>(s[i]->x1()) - s[i]->x0();
    b[i] = static_cast<Quad>(s[i]->y1()) - s[i]->y0();
    c[i] = static_cast<Quad>(s[i]->x0()) * s[i]->y1() - static_cast<Quad>(s[i]->y0()) * s[i]->x1();
    len[i] = QuadSqrt(a[i] * a[i] + b[i] * b[i]);
  }
  const Quad cross12 = a[0] * b[1] - b[0] * a[1], cross23 = a[1] * b[2] - b[1] * a[2], cross31 = a[2] * b[0] - b[2] * a[0];
  const Quad denom = cross12 * len[2] + cross23 * len[0] + cross31 * len[1];
  const Quad r = -(cross12 * c[2] + cross23 * c[0] + cross31 * c[1]);
  const Quad cx = a[0] * c[1] * len[2] - a[1] * c[0] * len[2] + a[1] * c[2] * len[0] - a[2] * c[1] * len[0] +
                  a[2] * c[0] * len[1] - a[0] * c[2] * len[1];
  const Quad cy = b[0] * c[1] * len[2] - b[1] * c[0] * len[2] + b[1] * c[2] * len[0] - b[2] * c[1] * len[0] +
                  b[2] * c[0] * len[1] - b[0] * c[2] * len[1];
  return {cx / denom, cy / denom, (cx + r) / denom};
}

QuadCircle QuadPointSegments(const Site& p, const Site& s2, const Site& s3, int pointIndex) {
  const Quad px = p.x(), py = p.y();
  const Quad s1x = s2.point1().x(), s1y = s2.point1().y(), e1x = s2.point0().x(), e1y = s2.point0().y();
  const Quad s2x = s3.point0().x(), s2y = s3.point0().y(), e2x = s3.point1().x(), e2y = s3.point1().y();
  const Quad a1 = e1x - s1x, b1 = e1y - s1y, a2 = e2x - s2x, b2 = e2y - s2y;
  const Quad orientation = b1 * a2 - a1 * b2;
  const Quad len1 = QuadSqrt(a1 * a1 + b1 * b1), len2 = QuadSqrt(a2 * a2 + b2 * b2);
  const Quad dot = a1 * a2 + b1 * b2;
  const Quad a = dot >= 0 ? dot + len1 * len2 : orientation * orientation / (len1 * len2 - dot);
  const Quad or1 = b1 * (e1x - px) - a1 * (e1y - py);
  const Quad or2 = a2 * (e2y - py) - b2 * (e2x - px);
  const Quad det = 2 * a * or1 * or2;
  const Quad c1 = b1 * e1x - a1 * e1y, c2 = a2 * e2y - b2 * e2x;
  const Quad ix = (a2 * c1 + a1 * c2) / orientation, iy = (b1 * c2 + b2 * c1) / orientation;
  const Quad sx = a1 * len2 + a2 * len1, sy = b1 * len2 + b2 * len1;
  const Quad bterm = ix * sx + iy * sy - len1 * (a2 * px + b2 * py) - len2 * (a1 * px + b1 * py);
  Quad t = (pointIndex == 2 ? QuadSqrt(det) : -QuadSqrt(det)) - bterm;
  t /= a * a;
  const Quad cx = ix + t * sx, cy = iy + t * sy;
  const Quad absT = t < 0 ? -t : t, absO = orientation < 0 ? -orientation : orientation;
  return {cx, cy, cx + absT * absO};
}

QuadCircle QuadPointsSegment(const Site& p1, const Site& p2, const Site& seg, int segmentIndex) {
  const Quad x0 = seg.x0(), y0 = seg.y0(), x1 = seg.x1(), y1 = seg.y1();
  const Quad ax = p1.x(), ay = p1.y(), bx = p2.x(), by = p2.y();
  const Quad lineA = y1 - y0, lineB = x0 - x1;
  const Quad vecX = by - ay, vecY = ax - bx;
  const Quad teta = lineA * (by - ay) - lineB * (bx - ax);
  const Quad a = (y0 - y1) * (x1 - ax) - (x0 - x1) * (y1 - ay);
  const Quad b = (y0 - y1) * (x1 - bx) - (x0 - x1) * (y1 - by);
  const Quad denom = (ay - by) * (x1 - x0) - (ax - bx) * (y1 - y0);
  Quad t = 0;
  if (denom == 0) {
    t = teta / (8 * a) - a / (2 * teta);
  } else {
    const Quad det = QuadSqrt((teta * teta + denom * denom) * a * b);
    t = (segmentIndex == 2 ? -det : det) / (denom * denom) + teta * (a + b) / (2 * denom * denom);
  }
  const Quad cx = (ax + bx) / 2 + vecX * t, cy = (ay + by) / 2 + vecY * t;
  Quad r = lineA * (cx - x0) + lineB * (cy - y0);
  if (r < 0) r = -r;
  return {cx, cy, cx + r / QuadSqrt(lineA * lineA + lineB * lineB)};
}

// Distance in steps of the last place of `ours`.
double Steps(double ours, Quad exact) {
  const Quad d = static_cast<Quad>(ours) - exact;
  const double step = std::nextafter(std::fabs(ours), INFINITY) - std::fabs(ours);
  return static_cast<double>(d < 0 ? -d : d) / step;
}

double Steps(double ours, double boost) { return Steps(ours, static_cast<Quad>(boost)); }

using BoostExact = bpd::voronoi_predicates<bpd::voronoi_ctype_traits<int32_t>>::mp_circle_formation_functor<Site, Circle>;

// What the builder asked while building one diagram, and how the kit's
// events compared with the judges.
struct EventTally {
  int segments = 0, segmentsTaken = 0;
  int pointSegments = 0, pointSegmentsTaken = 0;
  int pointsSegment = 0, pointsSegmentTaken = 0;
  double worstToQuad = 0.0, worstToBoost = 0.0;
  std::string worstCase;
};
EventTally tally;

void Judge(const char* kind, double x, double y, double lowerX, const QuadCircle& q, const Circle& exact) {
  const double toQuad = std::max({Steps(x, q.x), Steps(y, q.y), Steps(lowerX, q.lowerX)});
  const double toBoost = std::max({Steps(x, exact.x()), Steps(y, exact.y()), Steps(lowerX, exact.lower_x())});
  if (toQuad > tally.worstToQuad) {
    tally.worstToQuad = toQuad;
    tally.worstCase = std::string(kind) + " " + std::to_string(x) + "," + std::to_string(y);
  }
  tally.worstToBoost = std::max(tally.worstToBoost, toBoost);
}

// The kit's circle formation, judged at every event of three segments or of
// a point and two segments the builder asks for.
template <typename SiteT, typename CircleT>
class JudgedFormation : public ce::CircleFormation<SiteT, CircleT> {
  using Kit = ce::CircleFormation<SiteT, CircleT>;

 public:
  void pss(const SiteT& site1, const SiteT& site2, const SiteT& site3, int point_index, CircleT& c_event) {
    double cx = 0.0, cy = 0.0, lowerX = 0.0;
    if (!ce::CornerEvent(site1.point0(), site2.point1(), site2.point0(), site3.point0(), site3.point1(), &cx, &cy)) {
      ++tally.pointSegments;
      if (ce::PointSegmentsEvent(site1, site2, site3, point_index, &cx, &cy, &lowerX)) {
        ++tally.pointSegmentsTaken;
        CircleT exact;
        BoostExact().pss(site1, site2, site3, point_index, exact);
        Judge("pss", cx, cy, lowerX, QuadPointSegments(site1, site2, site3, point_index), exact);
      }
    }
    Kit::pss(site1, site2, site3, point_index, c_event);
  }

  void pps(const SiteT& site1, const SiteT& site2, const SiteT& site3, int segment_index, CircleT& c_event) {
    double cx = 0.0, cy = 0.0, lowerX = 0.0;
    ++tally.pointsSegment;
    if (ce::PointsSegmentEvent(site1, site2, site3, segment_index, &cx, &cy, &lowerX)) {
      ++tally.pointsSegmentTaken;
      CircleT exact;
      BoostExact().pps(site1, site2, site3, segment_index, exact);
      Judge("pps", cx, cy, lowerX, QuadPointsSegment(site1, site2, site3, segment_index), exact);
    }
    Kit::pps(site1, site2, site3, segment_index, c_event);
  }

  void sss(const SiteT& site1, const SiteT& site2, const SiteT& site3, CircleT& c_event) {
    double cx = 0.0, cy = 0.0, lowerX = 0.0;
    ++tally.segments;
    if (ce::SegmentsEvent(site1, site2, site3, &cx, &cy, &lowerX)) {
      ++tally.segmentsTaken;
      CircleT exact;
      BoostExact().sss(site1, site2, site3, exact);
      Judge("sss", cx, cy, lowerX, QuadSegments(site1, site2, site3), exact);
    }
    Kit::sss(site1, site2, site3, c_event);
  }
};

struct JudgedPredicates : ce::BoostPredicates {
  template <typename SiteT, typename CircleT>
  class circle_formation_predicate
      : public ce::BoostPredicates::circle_formation_predicate<
            SiteT, CircleT, ce::BoostPredicates::circle_existence_predicate<SiteT>, JudgedFormation<SiteT, CircleT>> {};
};

using JudgedBuilder = boost::polygon::voronoi_builder<int32_t, bpd::voronoi_ctype_traits<int32_t>, JudgedPredicates>;

// Builds the diagram with every such event judged; the kit's events lie
// within one step of the quad value (they are rounded from about 104 bits)
// and within Boost's own tolerance of its exact functor.
EventTally JudgeEvents(const std::vector<std::pair<GridXY, GridXY>>& segments, const char* what) {
  tally = EventTally{};
  Vd vd;
  BuildDiagram<JudgedBuilder>(segments, &vd);
  EXPECT_LE(tally.worstToQuad, 1.0) << what << ": " << tally.worstCase;
  EXPECT_LE(tally.worstToBoost, kVertexSteps) << what;
  return tally;
}

// Chords of an arc of radius r (grid steps) whose sagitta is `sagitta`, as
// the kit flattens arcs at a share of the tolerance.
std::vector<GridXY> ArcChords(double cx, double cy, double r, double from, double sweep, double sagitta) {
  const double step = 2.0 * std::acos(std::max(-1.0, 1.0 - sagitta / r));
  const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
  std::vector<GridXY> points;
  for (int i = 0; i <= n; ++i) {
    const double a = from + sweep * i / n;
    points.push_back({Clamp(cx + r * std::cos(a)), Clamp(cy + r * std::sin(a))});
  }
  return points;
}

// Inputs of the kinds users' contours have, on the kit's grid (a 200 mm
// part over 2^30 steps: 0.1 x a tolerance of 0.01 mm is about 5,000 steps).
struct Shape {
  const char* what;
  std::vector<std::pair<GridXY, GridXY>> segments;
};

std::vector<Shape> UsersShapes() {
  std::vector<Shape> shapes;
  const double mid = kGridMax / 2.0;
  constexpr double kTwoPi = 6.283185307179586;
  // Circles of chords at many radii, 0.1 x tolerance, with tolerances from
  // 0.001 mm to 0.1 mm.
  for (const double r : {2e6, 3e7, 2.5e8, 5e8}) {
    for (const double sagitta : {500.0, 5000.0, 50000.0}) {
      std::vector<GridXY> ring = ArcChords(mid, mid, r, 0.1, kTwoPi, sagitta);
      ring.pop_back();
      if (ring.size() > 4000) continue;
      shapes.push_back({"circle of chords", ClosedRing(ring)});
    }
  }
  // A gear of 60 teeth with involute-like flanks of fine chords and round
  // tips and roots.
  {
    std::vector<GridXY> corners;
    const int teeth = 60;
    for (int t = 0; t < teeth; ++t) {
      const double a0 = kTwoPi * t / teeth;
      const double pitch = kTwoPi / teeth;
      for (const GridXY& q : ArcChords(mid, mid, 4.0e8, a0, 0.3 * pitch, 5000.0)) corners.push_back(q);
      for (int k = 1; k < 12; ++k) {
        const double f = k / 12.0;
        const double r = 4.0e8 - 4.0e7 * f * f;
        corners.push_back({Clamp(mid + r * std::cos(a0 + pitch * (0.3 + 0.2 * f))), Clamp(mid + r * std::sin(a0 + pitch * (0.3 + 0.2 * f)))});
      }
      for (const GridXY& q : ArcChords(mid, mid, 3.6e8, a0 + 0.5 * pitch, 0.3 * pitch, 5000.0)) corners.push_back(q);
      for (int k = 1; k < 12; ++k) {
        const double f = 1.0 - k / 12.0;
        const double r = 4.0e8 - 4.0e7 * f * f;
        corners.push_back({Clamp(mid + r * std::cos(a0 + pitch * (0.8 + 0.2 * (1.0 - f)))), Clamp(mid + r * std::sin(a0 + pitch * (0.8 + 0.2 * (1.0 - f))))});
      }
    }
    shapes.push_back({"gear teeth", ClosedRing(corners)});
  }
  // A star whose spikes are joined by arcs bulging in and out.
  {
    std::vector<GridXY> corners;
    const int spikes = 24;
    const double half = kTwoPi / spikes / 2;
    for (int k = 0; k < spikes; ++k) {
      const double a = kTwoPi * k / spikes;
      corners.push_back({Clamp(mid + 4.5e8 * std::cos(a)), Clamp(mid + 4.5e8 * std::sin(a))});
      // The valley: an arc from 2.2e8 at a + half / 2 to 2.2e8 at
      // a + 3 half / 2 through 2.1e8 or 2.3e8 at a + half.
      const double r0 = 2.2e8, rm = k % 2 ? 2.1e8 : 2.3e8;
      const double ends[2] = {a + half / 2, a + 1.5 * half};
      const double p0x = r0 * std::cos(ends[0]), p0y = r0 * std::sin(ends[0]);
      const double p2x = r0 * std::cos(ends[1]), p2y = r0 * std::sin(ends[1]);
      const double pmx = rm * std::cos(a + half), pmy = rm * std::sin(a + half);
      // The circle through the three points.
      const double d = 2 * (p0x * (pmy - p2y) + pmx * (p2y - p0y) + p2x * (p0y - pmy));
      const double s0 = p0x * p0x + p0y * p0y, sm = pmx * pmx + pmy * pmy, s2 = p2x * p2x + p2y * p2y;
      const double ox = (s0 * (pmy - p2y) + sm * (p2y - p0y) + s2 * (p0y - pmy)) / d;
      const double oy = (s0 * (p2x - pmx) + sm * (p0x - p2x) + s2 * (pmx - p0x)) / d;
      const double radius = std::hypot(p0x - ox, p0y - oy);
      const double from = std::atan2(p0y - oy, p0x - ox);
      double sweep = std::atan2(p2y - oy, p2x - ox) - from;
      const double through = std::atan2(pmy - oy, pmx - ox) - from;
      // Run through the middle point: the sweep and the middle's angle on
      // the same side, the sweep the longer.
      auto wrap = [&](double v) { return std::remainder(v, kTwoPi); };
      sweep = wrap(sweep);
      const double m = wrap(through);
      if ((m > 0) != (sweep > 0) || std::fabs(m) > std::fabs(sweep)) sweep += sweep > 0 ? -kTwoPi : kTwoPi;
      for (const GridXY& q : ArcChords(mid + ox, mid + oy, radius, from, sweep, 5000.0)) corners.push_back(q);
    }
    shapes.push_back({"star with arcs", ClosedRing(corners)});
  }
  // A fan of lines through one point inside a square, and long collinear
  // runs along its sides broken into pieces of many lengths.
  {
    std::vector<std::pair<GridXY, GridXY>> segments;
    std::vector<GridXY> square;
    std::mt19937 rng(6704);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const GridXY c[4] = {{Clamp(0.05 * kGridMax), Clamp(0.05 * kGridMax)}, {Clamp(0.95 * kGridMax), Clamp(0.05 * kGridMax)},
                         {Clamp(0.95 * kGridMax), Clamp(0.95 * kGridMax)}, {Clamp(0.05 * kGridMax), Clamp(0.95 * kGridMax)}};
    for (int side = 0; side < 4; ++side) {
      const GridXY a = c[side], b = c[(side + 1) % 4];
      double t = 0.0;
      while (t < 1.0) {
        square.push_back({static_cast<int32_t>(std::lround(a.x + (b.x - a.x) * t)), static_cast<int32_t>(std::lround(a.y + (b.y - a.y) * t))});
        t += std::pow(10.0, -4.0 + 3.0 * unit(rng));
      }
    }
    segments = ClosedRing(square);
    const GridXY hub{Clamp(0.6 * kGridMax), Clamp(0.4 * kGridMax)};
    for (int k = 0; k < 40; ++k) {
      const double a = kTwoPi * k / 40.0 + 1e-6 * k;
      segments.push_back({{Clamp(hub.x + 1e5 * std::cos(a)), Clamp(hub.y + 1e5 * std::sin(a))},
                          {Clamp(hub.x + 3e8 * std::cos(a)), Clamp(hub.y + 3e8 * std::sin(a))}});
    }
    shapes.push_back({"fan and collinear runs", segments});
  }
  // Nearly parallel chords: a thin band between two concentric arcs of
  // chords, the inner one a little off centre.
  {
    std::vector<GridXY> band = ArcChords(mid, mid, 4.0e8, 0.0, 3.0, 5000.0);
    const std::vector<GridXY> inner = ArcChords(mid + 3e3, mid - 2e3, 3.99e8, 3.0, -3.0, 5000.0);
    band.insert(band.end(), inner.begin(), inner.end());
    shapes.push_back({"thin band of chords", ClosedRing(band)});
  }
  return shapes;
}

int Orientation(GridXY a, GridXY b, GridXY c) {
  const __int128 v = static_cast<__int128>(static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.y) - a.y) -
                     static_cast<__int128>(static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(c.x) - a.x);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Boost's builder takes segments that meet only at their ends, so the
// diagrams above compare only when the shapes do not cross themselves.
TEST(VroniCircleEvents, UsersShapesDoNotCrossThemselves) {
  for (const Shape& shape : UsersShapes()) {
    const auto& s = shape.segments;
    for (size_t i = 0; i < s.size(); ++i) {
      for (size_t j = i + 1; j < s.size(); ++j) {
        const GridXY a = s[i].first, b = s[i].second, c = s[j].first, d = s[j].second;
        const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
        const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
        if (o1 == 0 && o2 == 0) {
          // On one line: their spans along it may touch but not overlap.
          const bool alongX = a.x != b.x;
          auto at = [&](GridXY p) { return alongX ? int64_t{p.x} : int64_t{p.y}; };
          const int64_t lo = std::max(std::min(at(a), at(b)), std::min(at(c), at(d)));
          const int64_t hi = std::min(std::max(at(a), at(b)), std::max(at(c), at(d)));
          ASSERT_LE(hi, lo) << shape.what << " segments " << i << " and " << j << " overlap";
          continue;
        }
        auto same = [](GridXY p, GridXY q) { return p.x == q.x && p.y == q.y; };
        if (same(a, c) || same(a, d) || same(b, c) || same(b, d)) continue;
        ASSERT_FALSE(o1 * o2 <= 0 && o3 * o4 <= 0) << shape.what << " segments " << i << " and " << j << " cross";
      }
    }
  }
}

TEST(VroniCircleEvents, SegmentEventsOfUsersShapesAgreeWithQuadAndBoost) {
  int segments = 0, segmentsTaken = 0, pointSegments = 0, pointSegmentsTaken = 0;
  int pointsSegment = 0, pointsSegmentTaken = 0;
  for (const Shape& shape : UsersShapes()) {
    const EventTally t = JudgeEvents(shape.segments, shape.what);
    segments += t.segments;
    segmentsTaken += t.segmentsTaken;
    pointSegments += t.pointSegments;
    pointSegmentsTaken += t.pointSegmentsTaken;
    pointsSegment += t.pointsSegment;
    pointsSegmentTaken += t.pointsSegmentTaken;
  }
  // The kit answers the events of chords itself: Boost's exact path is the
  // rare exception.
  EXPECT_GT(segments, 10000);
  EXPECT_GT(pointSegments, 10000);
  EXPECT_GE(segmentsTaken, segments * 0.95) << segmentsTaken << " of " << segments;
  EXPECT_GE(pointSegmentsTaken, pointSegments * 0.95) << pointSegmentsTaken << " of " << pointSegments;
  EXPECT_GT(pointsSegment, 1000);
  EXPECT_GE(pointsSegmentTaken, pointsSegment * 0.95) << pointsSegmentTaken << " of " << pointsSegment;
}

TEST(VroniCircleEvents, DiagramsOfUsersShapesHaveBoostsLayout) {
  for (const Shape& shape : UsersShapes()) ExpectSameDiagram(shape.segments, shape.what);
}

// Random chords of arcs of every size, three in a row and a joint with the
// two chords after the next, asked directly (events the builder might never
// ask for included): whatever the kit takes is within a step of the quad
// value.
TEST(VroniCircleEvents, RandomChordEventsAgreeWithQuad) {
  std::mt19937 rng(6705);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int taken = 0;
  for (int i = 0; i < 20000; ++i) {
    const double radius = std::pow(10.0, 2.0 + 6.5 * unit(rng));
    const double cx = kGridMax * (0.2 + 0.6 * unit(rng)), cy = kGridMax * (0.2 + 0.6 * unit(rng));
    const double step = std::pow(10.0, -4.0 + 3.5 * unit(rng));
    const double t0 = 6.283185307179586 * unit(rng);
    GridXY q[5];
    for (int k = 0; k < 5; ++k) q[k] = {Clamp(cx + radius * std::cos(t0 + k * step)), Clamp(cy + radius * std::sin(t0 + k * step))};
    bool repeated = false;
    for (int k = 0; k < 4; ++k) repeated = repeated || (q[k].x == q[k + 1].x && q[k].y == q[k + 1].y);
    if (repeated) continue;
    const Site c0(q[0].x, q[0].y, q[1].x, q[1].y), c1(q[1].x, q[1].y, q[2].x, q[2].y), c2(q[2].x, q[2].y, q[3].x, q[3].y);
    double x = 0.0, y = 0.0, l = 0.0;
    if (ce::SegmentsEvent(c2, c1, c0, &x, &y, &l)) {
      ++taken;
      const QuadCircle e = QuadSegments(c2, c1, c0);
      ASSERT_LE(std::max({Steps(x, e.x), Steps(y, e.y), Steps(l, e.lowerX)}), 1.0) << "chords " << i;
    }
    // Two joints and the chord after them.
    for (int index = 1; index <= 3; index += 2) {
      const Site j0(q[0].x, q[0].y), j1(q[1].x, q[1].y);
      if (ce::PointsSegmentEvent(j0, j1, c2, index, &x, &y, &l)) {
        ++taken;
        const QuadCircle e = QuadPointsSegment(j0, j1, c2, index);
        ASSERT_LE(std::max({Steps(x, e.x), Steps(y, e.y), Steps(l, e.lowerX)}), 1.0) << "joints " << i;
      }
    }
    const Site joint(q[1].x, q[1].y);
    const Site in(q[3].x, q[3].y, q[2].x, q[2].y), out(q[3].x, q[3].y, q[4].x, q[4].y);
    for (int index = 1; index <= 3; ++index) {
      if (ce::PointSegmentsEvent(joint, in, out, index, &x, &y, &l)) {
        ++taken;
        const QuadCircle e = QuadPointSegments(joint, in, out, index);
        ASSERT_LE(std::max({Steps(x, e.x), Steps(y, e.y), Steps(l, e.lowerX)}), 1.0) << "joint " << i;
      }
    }
  }
  EXPECT_GT(taken, 10000);
}

// The integers of the formulas enter the double-double arithmetic exactly
// below 2^105 (hi + lo gives them back) and within the bound above it.
TEST(VroniCircleEvents, IntegersBecomeDoubleDoublesExactly) {
  std::mt19937_64 rng(6706);
  for (int i = 0; i < 100000; ++i) {
    const int bits = 1 + static_cast<int>(rng() % 125);
    const unsigned __int128 raw = (static_cast<unsigned __int128>(rng()) << 64) | rng();
    __int128 v = static_cast<__int128>(raw >> (128 - bits));
    if (rng() & 1) v = -v;
    const ce::dd::Tracked t = ce::dd::Exact(v);
    ASSERT_LE(std::fabs(t.v.lo), std::fabs(t.v.hi) * 0x1p-53) << "bits " << bits;
    if (bits <= 105) {
      ASSERT_EQ(t.err, 0.0) << "bits " << bits;
      ASSERT_TRUE(static_cast<__int128>(t.v.hi) + static_cast<__int128>(t.v.lo) == v) << "bits " << bits;
    } else {
      const Quad back = static_cast<Quad>(t.v.hi) + static_cast<Quad>(t.v.lo);
      const Quad d = back - static_cast<Quad>(v);
      ASSERT_LE(static_cast<double>(d < 0 ? -d : d), t.err) << "bits " << bits;
    }
  }
}

// What the double-double path leaves to Boost: parallel segments, events
// whose coordinates would be zero (their sign follows Boost's path), and
// sites farther apart than its integers allow.
TEST(VroniCircleEvents, DoubleDoublePathDeclinesWhatItCannotCertify) {
  double x = 0.0, y = 0.0, l = 0.0;
  // Parallel segments around a point.
  EXPECT_EQ(ce::PointSegmentsEvent(Site(5, 5), Site(10, 0, 0, 0), Site(0, 10, 10, 10), 1, &x, &y, &l), 0);
  // A circle centred on the y axis.
  EXPECT_EQ(ce::SegmentsEvent(Site(-10, 0, 10, 0), Site(10, 0, 10, 10), Site(-10, 10, -10, 0), &x, &y, &l), 0);
  // End points more than 2^30 apart.
  const int32_t far = int32_t{1} << 30;
  EXPECT_EQ(ce::SegmentsEvent(Site(-far, 0, 0, 1), Site(0, 1, far, 0), Site(far, 0, 0, -far), &x, &y, &l), 0);
  EXPECT_EQ(ce::PointSegmentsEvent(Site(-far, 0), Site(far, 5, 0, 1), Site(far, 9, 3, far), 1, &x, &y, &l), 0);
  EXPECT_EQ(ce::PointsSegmentEvent(Site(-far, 0), Site(0, 5), Site(far, 9, 3, far), 1, &x, &y, &l), 0);
  // Two points and a segment whose event is centred on the x axis.
  EXPECT_EQ(ce::PointsSegmentEvent(Site(-1, 1), Site(1, 1), Site(-5, -1, 5, -1), 3, &x, &y, &l), 0);
  // A plain event it takes: three lines of a 3, 4, 5 right triangle
  // (incircle of radius 1), the sites in the order of the test above.
  Circle boost;
  const Site s1(10, 10, 14, 10), s2(14, 10, 10, 13), s3(10, 13, 10, 10);
  BoostExact().sss(s1, s2, s3, boost);
  ASSERT_EQ(ce::SegmentsEvent(s1, s2, s3, &x, &y, &l), 1);
  EXPECT_LE(Steps(x, boost.x()), 1.0);
  EXPECT_LE(Steps(y, boost.y()), 1.0);
  EXPECT_LE(Steps(l, boost.lower_x()), 1.0);
}


// ---- Segment lengths worked out once per builder; fused multiply-add ------

// The kit's formation working every segment's length out at every event it
// takes part in, on the plain path only: the judge of the one that keeps the
// lengths and takes fused multiply-add where the processor has it.
struct EveryTimePredicates : ce::BoostPredicates {
  template <typename SiteT, typename CircleT>
  class circle_formation_predicate
      : public ce::BoostPredicates::circle_formation_predicate<SiteT, CircleT,
                                                               ce::BoostPredicates::circle_existence_predicate<SiteT>,
                                                               ce::CircleFormation<SiteT, CircleT, false, false>> {};
};

using EveryTimeBuilder = boost::polygon::voronoi_builder<int32_t, bpd::voronoi_ctype_traits<int32_t>, EveryTimePredicates>;

// Two diagrams the same to the bit: every vertex, edge and cell in the same
// place, every coordinate with the same bits.
void ExpectSameBits(const Vd& a, const Vd& b, const std::string& what) {
  ASSERT_EQ(a.vertices().size(), b.vertices().size()) << what;
  ASSERT_EQ(a.edges().size(), b.edges().size()) << what;
  ASSERT_EQ(a.cells().size(), b.cells().size()) << what;
  ASSERT_GT(a.vertices().size(), 0u) << what;
  const Vd::vertex_type* va = &a.vertices()[0];
  const Vd::vertex_type* vb = &b.vertices()[0];
  const Vd::edge_type* ea = &a.edges()[0];
  const Vd::edge_type* eb = &b.edges()[0];
  const Vd::cell_type* ca = &a.cells()[0];
  const Vd::cell_type* cb = &b.cells()[0];
  auto vertexAt = [](const Vd::vertex_type* v, const Vd::vertex_type* base) {
    return v == nullptr ? std::ptrdiff_t{-1} : v - base;
  };
  for (size_t i = 0; i < a.vertices().size(); ++i) {
    ASSERT_TRUE(SameBits(a.vertices()[i].x(), b.vertices()[i].x()) &&
                SameBits(a.vertices()[i].y(), b.vertices()[i].y()))
        << what << " vertex " << i;
    ASSERT_EQ(a.vertices()[i].incident_edge() - ea, b.vertices()[i].incident_edge() - eb) << what << " vertex " << i;
  }
  for (size_t i = 0; i < a.edges().size(); ++i) {
    const Vd::edge_type &x = a.edges()[i], &y = b.edges()[i];
    ASSERT_EQ(vertexAt(x.vertex0(), va), vertexAt(y.vertex0(), vb)) << what << " edge " << i;
    ASSERT_EQ(vertexAt(x.vertex1(), va), vertexAt(y.vertex1(), vb)) << what << " edge " << i;
    ASSERT_EQ(x.twin() - ea, y.twin() - eb) << what << " edge " << i;
    ASSERT_EQ(x.next() - ea, y.next() - eb) << what << " edge " << i;
    ASSERT_EQ(x.prev() - ea, y.prev() - eb) << what << " edge " << i;
    ASSERT_EQ(x.cell() - ca, y.cell() - cb) << what << " edge " << i;
    ASSERT_EQ(x.is_linear(), y.is_linear()) << what << " edge " << i;
    ASSERT_EQ(x.is_primary(), y.is_primary()) << what << " edge " << i;
  }
  for (size_t i = 0; i < a.cells().size(); ++i) {
    ASSERT_EQ(NameOf(&a.cells()[i]), NameOf(&b.cells()[i])) << what << " cell " << i;
    const Vd::edge_type* ia = a.cells()[i].incident_edge();
    const Vd::edge_type* ib = b.cells()[i].incident_edge();
    ASSERT_EQ(ia == nullptr ? -1 : ia - ea, ib == nullptr ? -1 : ib - eb) << what << " cell " << i;
  }
}

// Shapes beside the users' ones: islands of chords inside an outline, each
// a little off the last one's centre, and one small part far out on the
// grid, where the coordinates are large and the segments short.
std::vector<Shape> IslandsAndFarParts() {
  std::vector<Shape> shapes;
  constexpr double kTwoPi = 6.283185307179586;
  std::mt19937 rng(6711);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  {
    std::vector<std::pair<GridXY, GridXY>> segments = ClosedRing(
        {{Clamp(0.02 * kGridMax), Clamp(0.02 * kGridMax)}, {Clamp(0.98 * kGridMax), Clamp(0.02 * kGridMax)},
         {Clamp(0.98 * kGridMax), Clamp(0.98 * kGridMax)}, {Clamp(0.02 * kGridMax), Clamp(0.98 * kGridMax)}});
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        const double cx = (0.14 + 0.24 * i) * kGridMax + 1e6 * unit(rng);
        const double cy = (0.14 + 0.24 * j) * kGridMax + 1e6 * unit(rng);
        const double r = (0.05 + 0.05 * unit(rng)) * kGridMax;
        std::vector<GridXY> ring = ArcChords(cx, cy, r, unit(rng), kTwoPi, 500.0 + 20000.0 * unit(rng));
        ring.pop_back();
        const std::vector<std::pair<GridXY, GridXY>> island = ClosedRing(ring);
        segments.insert(segments.end(), island.begin(), island.end());
      }
    }
    shapes.push_back({"islands of chords", segments});
  }
  {
    const double far = kGridMax - 2.0e6;
    std::vector<GridXY> ring = ArcChords(far, far, 1.5e6, 0.3, kTwoPi, 50.0);
    ring.pop_back();
    shapes.push_back({"small part far out", ClosedRing(ring)});
  }
  return shapes;
}

template <typename BuilderT>
void BuildWith(BuilderT* builder, const std::vector<std::pair<GridXY, GridXY>>& segments, Vd* vd) {
  for (const auto& s : segments) builder->insert_segment(s.first.x, s.first.y, s.second.x, s.second.y);
  builder->construct(vd);
}

TEST(VroniCircleEvents, RememberedSegmentLengthsGiveTheSameDiagramsToTheBit) {
  std::vector<Shape> shapes = UsersShapes();
  for (Shape& s : IslandsAndFarParts()) shapes.push_back(std::move(s));
  for (const Shape& shape : shapes) {
    Vd kept, everyTime;
    BuildDiagram<ce::Builder>(shape.segments, &kept);
    BuildDiagram<EveryTimeBuilder>(shape.segments, &everyTime);
    ExpectSameBits(kept, everyTime, shape.what);
  }
}

// A builder used again keeps the lengths of the last input at places the
// next input's sites take: each must still give that input's own diagram.
TEST(VroniCircleEvents, BuilderUsedAgainGivesEachInputsOwnDiagram) {
  std::vector<Shape> shapes = IslandsAndFarParts();
  for (Shape& s : UsersShapes()) shapes.push_back(std::move(s));
  ce::Builder again;
  for (const Shape& shape : shapes) {
    Vd reused, fresh;
    again.clear();
    BuildWith(&again, shape.segments, &reused);
    EveryTimeBuilder once;
    BuildWith(&once, shape.segments, &fresh);
    ExpectSameBits(reused, fresh, std::string("again: ") + shape.what);
  }
}

// The events on the fused-multiply-add path against the plain path, to the
// bit, on chords of arcs of every size and step (three chords, two joints
// and a chord, a joint and two chords further on) and on the corners of
// fine teeth and of fans of lines through one point: wherever either path
// takes an event, both take it with the same circle.
TEST(VroniCircleEvents, FusedMultiplyAddEventsAreThePlainOnesToTheBit) {
  if (!ce::FmaAtHand()) GTEST_SKIP() << "no fused multiply-add on this processor";
  std::mt19937 rng(6712);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int taken = 0;
  ce::SegmentLengths lengths;
  auto same = [&](int plain, int fused, double x, double y, double l, double fx, double fy, double fl) {
    if (plain != fused) return false;
    if (plain != 0) ++taken;
    return plain == 0 || (SameBits(x, fx) && SameBits(y, fy) && SameBits(l, fl));
  };
  for (int i = 0; i < 30000; ++i) {
    GridXY q[5];
    if (i % 3 != 2) {
      const double radius = std::pow(10.0, 2.0 + 6.5 * unit(rng));
      const double cx = kGridMax * (0.2 + 0.6 * unit(rng)), cy = kGridMax * (0.2 + 0.6 * unit(rng));
      const double step = std::pow(10.0, -4.0 + 3.5 * unit(rng));
      const double t0 = 6.283185307179586 * unit(rng);
      for (int k = 0; k < 5; ++k) {
        q[k] = {Clamp(cx + radius * std::cos(t0 + k * step)), Clamp(cy + radius * std::sin(t0 + k * step))};
      }
    } else {
      // A tooth's flank and tip, or lines out of one point of a fan.
      const double cx = kGridMax * (0.1 + 0.8 * unit(rng)), cy = kGridMax * (0.1 + 0.8 * unit(rng));
      const double size = std::pow(10.0, 2.0 + 5.0 * unit(rng));
      const double a = 6.283185307179586 * unit(rng);
      for (int k = 0; k < 5; ++k) {
        const double r = size * (k % 2 == 0 ? 1.0 : 0.7 + 0.2 * unit(rng));
        const double t = a + 0.3 * k + 0.01 * unit(rng);
        q[k] = {Clamp(cx + r * std::cos(t)), Clamp(cy + r * std::sin(t))};
      }
    }
    bool repeated = false;
    for (int k = 0; k < 4; ++k) repeated = repeated || (q[k].x == q[k + 1].x && q[k].y == q[k + 1].y);
    if (repeated) continue;
    const Site c0(q[0].x, q[0].y, q[1].x, q[1].y), c1(q[1].x, q[1].y, q[2].x, q[2].y), c2(q[2].x, q[2].y, q[3].x, q[3].y);
    double x = 0.0, y = 0.0, l = 0.0, fx = 0.0, fy = 0.0, fl = 0.0;
    int plain = ce::SegmentsEvent(c2, c1, c0, &x, &y, &l);
    int fused = ce::SegmentsEventFma(c2, c1, c0, &fx, &fy, &fl, &lengths);
    ASSERT_TRUE(same(plain, fused, x, y, l, fx, fy, fl)) << "chords " << i;
    for (int index = 1; index <= 3; index += 2) {
      const Site j0(q[0].x, q[0].y), j1(q[1].x, q[1].y);
      plain = ce::PointsSegmentEvent(j0, j1, c2, index, &x, &y, &l);
      fused = ce::PointsSegmentEventFma(j0, j1, c2, index, &fx, &fy, &fl, &lengths);
      ASSERT_TRUE(same(plain, fused, x, y, l, fx, fy, fl)) << "joints " << i;
    }
    const Site joint(q[1].x, q[1].y);
    const Site in(q[3].x, q[3].y, q[2].x, q[2].y), out(q[3].x, q[3].y, q[4].x, q[4].y);
    for (int index = 1; index <= 3; ++index) {
      plain = ce::PointSegmentsEvent(joint, in, out, index, &x, &y, &l);
      fused = ce::PointSegmentsEventFma(joint, in, out, index, &fx, &fy, &fl, &lengths);
      ASSERT_TRUE(same(plain, fused, x, y, l, fx, fy, fl)) << "joint " << i;
    }
  }
  EXPECT_GT(taken, 20000);
}

}  // namespace
