// Splitting and clipping sets of lines that meet where users' inputs meet:
// grid lines along the sides and through the corners of regions with holes,
// diagonals through corners, stars of lines through one point. Judged by
// length (the pieces add up to their sources), by an exact count of the
// inside length of axis-parallel lines, and by Clipper's open-path
// intersection for the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceClipRegion.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphClip.h"

namespace {

struct Rect {
  double x0, y0, x1, y1;
};

// An axis-parallel region: the outer rectangle from the origin and holes
// with integer corners that touch neither the outer side nor each other.
struct GridRegion {
  Rect outer;
  std::vector<Rect> holes;
  std::vector<Vec3_t> Corners() const {
    std::vector<Vec3_t> out;
    for (const Rect& r : AllRects()) {
      out.push_back({r.x0, r.y0, 0});
      out.push_back({r.x1, r.y0, 0});
      out.push_back({r.x1, r.y1, 0});
      out.push_back({r.x0, r.y1, 0});
    }
    return out;
  }
  std::vector<Rect> AllRects() const {
    std::vector<Rect> all{outer};
    all.insert(all.end(), holes.begin(), holes.end());
    return all;
  }
};

GridRegion RandomGridRegion(std::mt19937& rng) {
  std::uniform_int_distribution<int> size(8, 20);
  GridRegion g;
  g.outer = Rect{0, 0, static_cast<double>(size(rng)), static_cast<double>(size(rng))};
  std::uniform_int_distribution<int> holes(0, 4);
  const int wanted = holes(rng);
  for (int attempt = 0; attempt < 50 && static_cast<int>(g.holes.size()) < wanted; ++attempt) {
    std::uniform_int_distribution<int> x(1, static_cast<int>(g.outer.x1) - 3);
    std::uniform_int_distribution<int> y(1, static_cast<int>(g.outer.y1) - 3);
    std::uniform_int_distribution<int> extent(1, 4);
    Rect r{static_cast<double>(x(rng)), static_cast<double>(y(rng)), 0, 0};
    r.x1 = std::min(r.x0 + extent(rng), g.outer.x1 - 1);
    r.y1 = std::min(r.y0 + extent(rng), g.outer.y1 - 1);
    bool apart = true;
    for (const Rect& h : g.holes) {
      apart = apart && (r.x1 + 1 <= h.x0 || h.x1 + 1 <= r.x0 || r.y1 + 1 <= h.y0 || h.y1 + 1 <= r.y0);
    }
    if (apart) g.holes.push_back(r);
  }
  return g;
}

Trace_t* RectTrace(const Rect& r) { return SquareTrace(r.x0, r.y0, r.x1, r.y1); }

struct Line {
  Vec3_t a, b;
};

double Length(const Line& l) { return std::hypot(l.b.x - l.a.x, l.b.y - l.a.y); }

// The three kinds of line sets, drawn over the region.
std::vector<Line> RandomLines(std::mt19937& rng, const GridRegion& g) {
  std::vector<Line> lines;
  const double w = g.outer.x1, h = g.outer.y1;
  std::uniform_int_distribution<int> kind(0, 2);
  const std::vector<Vec3_t> corners = g.Corners();
  std::uniform_int_distribution<size_t> corner(0, corners.size() - 1);
  switch (kind(rng)) {
    case 0: {  // grid lines, many along sides of the boundaries
      std::uniform_int_distribution<int> every(1, 3);
      const int step = every(rng);
      for (int y = -1; y <= static_cast<int>(h) + 1; y += step) lines.push_back({{-1, double(y), 0}, {w + 1, double(y), 0}});
      for (int x = -1; x <= static_cast<int>(w) + 1; x += step) lines.push_back({{double(x), -1, 0}, {double(x), h + 1, 0}});
      break;
    }
    case 1: {  // diagonals through two corners, running on past both
      std::uniform_int_distribution<int> count(3, 12);
      for (int i = count(rng); i > 0; --i) {
        const Vec3_t p = corners[corner(rng)], q = corners[corner(rng)];
        const double dx = q.x - p.x, dy = q.y - p.y, d = std::hypot(dx, dy);
        if (d < 0.5) continue;
        const double ux = dx / d, uy = dy / d;
        lines.push_back({{p.x - 2 * ux, p.y - 2 * uy, 0}, {q.x + 2 * ux, q.y + 2 * uy, 0}});
      }
      break;
    }
    default: {  // a star of lines through one point, a corner or anywhere
      std::uniform_int_distribution<int> count(3, 40);
      std::uniform_real_distribution<double> angle(0.0, M_PI);
      std::uniform_real_distribution<double> ux(0.0, w), uy(0.0, h), reach(1.0, w + h);
      const Vec3_t c = std::bernoulli_distribution(0.5)(rng) ? corners[corner(rng)] : Vec3_t{ux(rng), uy(rng), 0};
      for (int i = count(rng); i > 0; --i) {
        const double a = angle(rng), r0 = reach(rng), r1 = reach(rng);
        lines.push_back({{c.x - r0 * std::cos(a), c.y - r0 * std::sin(a), 0}, {c.x + r1 * std::cos(a), c.y + r1 * std::sin(a), 0}});
      }
      break;
    }
  }
  return lines;
}

double Overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// The length of an axis-parallel line inside the region or on a boundary:
// the part over the outer rectangle less the parts over the holes' open
// interiors.
double AxisInsideLength(const Line& l, const GridRegion& g) {
  const bool horizontal = l.a.y == l.b.y;
  const double c = horizontal ? l.a.y : l.a.x;
  const double s0 = std::min(horizontal ? l.a.x : l.a.y, horizontal ? l.b.x : l.b.y);
  const double s1 = std::max(horizontal ? l.a.x : l.a.y, horizontal ? l.b.x : l.b.y);
  const Rect& o = g.outer;
  if (horizontal ? (c < o.y0 || c > o.y1) : (c < o.x0 || c > o.x1)) return 0.0;
  double inside = horizontal ? Overlap(s0, s1, o.x0, o.x1) : Overlap(s0, s1, o.y0, o.y1);
  for (const Rect& r : g.holes) {
    if (horizontal && r.y0 < c && c < r.y1) inside -= Overlap(s0, s1, r.x0, r.x1);
    if (!horizontal && r.x0 < c && c < r.x1) inside -= Overlap(s0, s1, r.y0, r.y1);
  }
  return inside;
}

// Clipper's length of the line inside the region (even-odd over the outer
// rectangle and the holes).
double ClipperInsideLength(const Line& l, const GridRegion& g) {
  ClipperLib::Clipper c;
  ClipperLib::Path open{ClipperPoint(l.a.x, l.a.y), ClipperPoint(l.b.x, l.b.y)};
  c.AddPath(open, ClipperLib::ptSubject, false);
  for (const Rect& r : g.AllRects()) {
    ClipperLib::Path p{ClipperPoint(r.x0, r.y0), ClipperPoint(r.x1, r.y0), ClipperPoint(r.x1, r.y1),
                       ClipperPoint(r.x0, r.y1)};
    c.AddPath(p, ClipperLib::ptClip, true);
  }
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  ClipperLib::Paths paths;
  ClipperLib::OpenPathsFromPolyTree(tree, paths);
  double length = 0;
  for (const ClipperLib::Path& p : paths) {
    for (size_t i = 1; i < p.size(); ++i) {
      length += std::hypot(static_cast<double>(p[i].X - p[i - 1].X), static_cast<double>(p[i].Y - p[i - 1].Y));
    }
  }
  return length / kClipperScale;
}

// The length of every piece; a piece with fewer than two places or two
// consecutive vertices at one place fails the test.
double CheckedLength(const TraceListNode_t* list, int* pieces) {
  double total = 0;
  *pieces = 0;
  for (const PointRun& run : ListPoints(list)) {
    ++*pieces;
    EXPECT_GE(run.size(), 2u);
    for (size_t i = 1; i < run.size(); ++i) {
      const double d = std::hypot(run[i].x - run[i - 1].x, run[i].y - run[i - 1].y);
      EXPECT_GT(d, kTolPoint) << "zero-length segment at vertex " << i;
      total += d;
    }
  }
  return total;
}

constexpr int kRounds = 60;

TEST(TraceListSplitAtCrossingsProperty, PiecesHaveLengthAndAddUpToTheirSources) {
  std::mt19937 rng(3811);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const GridRegion g = RandomGridRegion(rng);
    OwnedTraceList list;
    double input = 0;
    for (const Rect& r : g.AllRects()) {
      ASSERT_EQ(TraceListAppend(RectTrace(r), &list.l), ERR_OK);
      input += 2 * (r.x1 - r.x0) + 2 * (r.y1 - r.y0);
    }
    for (const Line& l : RandomLines(rng, g)) {
      AppendPolyline({l.a, l.b}, &list.l);
      input += Length(l);
    }
    ASSERT_EQ(TraceListSplitAtCrossings(&list.l), ERR_OK);
    int pieces = 0;
    const double total = CheckedLength(list.l, &pieces);
    EXPECT_NEAR(total, input, 1e-9 * pieces + 1e-9);
    if (HasFailure()) return;
  }
}

TEST(TraceClipToRegionProperty, InsideLengthMatchesTheJudges) {
  std::mt19937 rng(917);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const GridRegion g = RandomGridRegion(rng);
    std::vector<Trace_t*> boundaries;
    for (const Rect& r : g.AllRects()) boundaries.push_back(RectTrace(r));
    NestRegion region(boundaries);
    Array_t* crossings = nullptr;
    ASSERT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK);
    for (const Line& l : RandomLines(rng, g)) {
      OwnedTraceList in, out;
      AppendPolyline({l.a, l.b}, &in.l);
      ASSERT_EQ(TraceClipToRegion(in.l, region.nest, crossings, &out.l), ERR_OK);
      int pieces = 0;
      const double got = CheckedLength(out.l, &pieces);
      const bool axis = l.a.x == l.b.x || l.a.y == l.b.y;
      // Clipper rounds to its integer grid: a few grid steps per piece.
      const double want = axis ? AxisInsideLength(l, g) : ClipperInsideLength(l, g);
      const double slack = axis ? 1e-9 * (pieces + 1) : 4.0 * (pieces + 1) / kClipperScale;
      EXPECT_NEAR(got, want, slack) << "line (" << l.a.x << ", " << l.a.y << ") - (" << l.b.x << ", " << l.b.y << ")";
    }
    ArrayFree(crossings);
    if (HasFailure()) return;
  }
}

// Owns what the zigzag chaining reads and makes.
struct ZigzagWork {
  Array_t* crossings = nullptr;
  ArrayPtr_t* boundary = nullptr;
  ArrayPtr_t* lines = nullptr;
  TraceListListNode_t* passes = nullptr;
  ZigzagWork() { EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &crossings), ERR_OK); }
  ~ZigzagWork() {
    ArrayFree(crossings);
    for (ArrayPtr_t* a : {boundary, lines}) {
      if (a == nullptr) continue;
      for (int i = 0; i < a->count; ++i) {
        auto* l = static_cast<TraceListNode_t*>(a->items[i]);
        TraceFreeList(&l);
      }
      ArrayPtrFree(a);
    }
    TraceListListFree(&passes);
  }
};

TEST(TraceGraphChainTwoSetsBidirectionalProperty, ConvexRegionWithRowsThroughItsCornersGivesOnePass) {
  std::mt19937 rng(2024);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> sides(4, 12);
    const int n = sides(rng);
    // Corners on a circle at sorted random angles make a convex polygon.
    std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(angle(rng));
    std::sort(angles.begin(), angles.end());
    PointRun ring;
    for (double a : angles) ring.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
    ring.push_back(ring.front());
    // Rows through every corner and evenly between, apart by more than the
    // chaining tolerance.
    std::vector<double> rows;
    double lo = ring[0].y, hi = ring[0].y;
    for (const Vec3_t& p : ring) {
      rows.push_back(p.y);
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
    for (int i = 1; i < 8; ++i) rows.push_back(lo + (hi - lo) * i / 8.0);
    std::sort(rows.begin(), rows.end());
    std::vector<double> kept;
    for (double y : rows) {
      if (y <= lo + 1e-3 || y >= hi - 1e-3) continue;
      if (kept.empty() || y - kept.back() > 1e-3) kept.push_back(y);
    }
    NestRegion region({PolylineTrace(ring)});
    ZigzagWork work;
    TraceListNode_t* lines = nullptr;
    for (double y : kept) AppendPolyline({{-11, y, 0}, {11, y, 0}}, &lines);
    ASSERT_EQ(TraceGraphClipToRegion(region.nest, work.crossings, &lines, &work.boundary, &work.lines), ERR_OK);
    ASSERT_EQ(work.lines->count, static_cast<int>(kept.size()));
    ASSERT_EQ(TraceGraphChainTwoSetsBidirectional(1e-6, work.lines, work.boundary, &work.passes), ERR_OK);
    ASSERT_NE(work.passes, nullptr);
    EXPECT_EQ(work.passes->next, work.passes) << n << " sides, " << kept.size() << " rows";
    if (HasFailure()) return;
  }
}

}  // namespace
