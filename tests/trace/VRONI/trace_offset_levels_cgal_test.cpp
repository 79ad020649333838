// The levels of one trace and of a region against CGAL's approximated
// offsets, which keep the round corners as circular arcs where Clipper
// flattens them: a second judge, built on exact arithmetic, for the loops
// read from one Voronoi diagram. CGAL's offsets need simple polygons; an
// input that flattens into anything else is not judged, and the count of
// those is bounded.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Gps_circle_segment_traits_2.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/approximated_offset_2.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "base/array.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/toothed_star.h"
#include "tests/trace/traceOffset_test_util.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/traceTransform.h"
#include "trace/tracenest.h"

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Traits = CGAL::Gps_circle_segment_traits_2<Kernel>;
using LinearPolygon = CGAL::Polygon_2<Kernel>;
using ArcPolygon = Traits::Polygon_2;
using ArcPolygonWithHoles = Traits::Polygon_with_holes_2;

constexpr double kTol = 0.01;
// The sources are handed to CGAL flattened this finely (a fifth of the
// tolerance: the chords lose at most two thirds of this times the perimeter
// in area, a fifteenth of the bound the levels are judged by).
constexpr double kChord = 2e-3;
// Points closer than this to the last one kept are dropped: CGAL's offset
// of an edge not much longer than its approximation bound turns the wrong
// way (an assertion of its own).
constexpr double kShortestEdge = 1e-2;
// How closely CGAL places the rational end points of its offset arcs. Far
// finer than the tolerance, and cheaper than a coarse bound: coarse end
// points make its arrangement meet more crossings.
constexpr double kCgalEps = 1e-4;
// Loops of less area than this are not counted on CGAL's side (the clean-up
// drops them on ours).
constexpr double kAreaFloor = kTol * kTol;

// The trace flattened as a counter-clockwise CGAL polygon without points
// nearer than the shortest edge; false when that polygon is not simple.
bool PolygonOf(const Trace_t* t, LinearPolygon* p) {
  Array_t* pts = nullptr;
  EXPECT_EQ(testsupport::FlatPolylinePoints(kChord, t, &pts), ERR_OK);
  std::vector<Vec3_t> v;
  for (int i = 0; pts != nullptr && i < ArrayCount(pts); ++i) {
    const Vec3_t& q = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    if (v.empty() || std::hypot(q.x - v.back().x, q.y - v.back().y) >= kShortestEdge) v.push_back(q);
  }
  ArrayFree(pts);
  while (v.size() > 1 && std::hypot(v.front().x - v.back().x, v.front().y - v.back().y) < kShortestEdge) v.pop_back();
  p->clear();
  for (const Vec3_t& q : v) p->push_back(Kernel::Point_2(q.x, q.y));
  if (p->size() < 3 || !p->is_simple()) return false;
  if (p->is_clockwise_oriented()) p->reverse_orientation();
  return true;
}

// Twice the signed area a curve of a line or a circular arc sweeps about the
// origin (Green's theorem): the integral of x dy - y dx along it.
double SweptTwice(const Traits::X_monotone_curve_2& c) {
  const double x1 = CGAL::to_double(c.source().x()), y1 = CGAL::to_double(c.source().y());
  const double x2 = CGAL::to_double(c.target().x()), y2 = CGAL::to_double(c.target().y());
  if (c.is_linear()) return x1 * y2 - x2 * y1;
  const Kernel::Circle_2& circle = c.supporting_circle();
  const double cx = CGAL::to_double(circle.center().x()), cy = CGAL::to_double(circle.center().y());
  const double r2 = CGAL::to_double(circle.squared_radius());
  double sweep = std::atan2(y2 - cy, x2 - cx) - std::atan2(y1 - cy, x1 - cx);
  if (c.orientation() == CGAL::COUNTERCLOCKWISE) {
    if (sweep <= 0) sweep += kTwoPi;
  } else if (sweep >= 0) {
    sweep -= kTwoPi;
  }
  return r2 * sweep + cx * (y2 - y1) - cy * (x2 - x1);
}

double AreaOfArcPolygon(const ArcPolygon& p) {
  double twice = 0;
  for (auto it = p.curves_begin(); it != p.curves_end(); ++it) twice += SweptTwice(*it);
  return std::fabs(twice) / 2;
}

// CGAL's inward offset of the polygon: the areas of its loops (above the
// floor), largest first.
std::vector<double> InsetAreas(const LinearPolygon& p, double distance) {
  std::list<ArcPolygon> insets;
  CGAL::approximated_inset_2(p, Kernel::FT(distance), kCgalEps, std::back_inserter(insets));
  std::vector<double> areas;
  for (const ArcPolygon& q : insets) {
    const double a = AreaOfArcPolygon(q);
    if (a > kAreaFloor) areas.push_back(a);
  }
  std::sort(areas.rbegin(), areas.rend());
  return areas;
}

// CGAL's outward offset: its outer loop's area and its holes' areas (above
// the floor), largest first.
void OffsetAreas(const LinearPolygon& p, double distance, double* outer, std::vector<double>* holes) {
  const ArcPolygonWithHoles o = CGAL::approximated_offset_2(p, Kernel::FT(distance), kCgalEps);
  *outer = AreaOfArcPolygon(o.outer_boundary());
  holes->clear();
  for (auto h = o.holes_begin(); h != o.holes_end(); ++h) {
    const double a = AreaOfArcPolygon(*h);
    if (a > kAreaFloor) holes->push_back(a);
  }
  std::sort(holes->rbegin(), holes->rend());
}

double Perimeter(const Trace_t* t) {
  double l = 0;
  EXPECT_EQ(TraceLength(t, &l), ERR_OK);
  return l;
}

// The areas of our loops turned like the reference (and of the others),
// largest first.
void SplitAreas(const std::vector<Trace_t*>& loops, int reference, std::vector<double>* same,
                std::vector<double>* other) {
  same->clear();
  other->clear();
  for (Trace_t* t : loops) (OrientationOf(t) == reference ? same : other)->push_back(AreaOf(t));
  std::sort(same->rbegin(), same->rend());
  std::sort(other->rbegin(), other->rend());
}

// Two sets of loop areas: the same count, and loop by loop (largest with
// largest) within the bound.
void ExpectSameAreas(const std::vector<double>& ours, const std::vector<double>& theirs, double bound) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i], bound) << "loop " << i;
}

// Moves every vertex in XY.
void Shift(Trace_t* t, double dx, double dy) {
  RingNode_t* n = t->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->x += dx;
    v->y += dy;
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

// The levels of one trace on both sides, level k at k x step: inwards the
// loops of CGAL's inset, outwards its outer loop and holes, loop by loop by
// area within 2 x tolerance x perimeter. Random stars with arcs and fine
// teeth.
TEST(TraceOffsetLevelsCgal, LevelsAgreeWithCgalsArcOffsets) {
  std::mt19937 rng(6704);
  std::uniform_int_distribution<int> count(1, 3);
  std::uniform_real_distribution<double> step(0.3, 1.5);
  RandomStarShape shape;
  shape.maxCorners = 8;
  int judged = 0, refused = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TraceHandle source(round == 3 ? ToothedStarTrace(24, 1.0) : RandomStarTrace(rng, shape));
    const int n = count(rng);
    const double s = step(rng);
    LinearPolygon polygon;
    if (!PolygonOf(source.get(), &polygon)) {
      ++refused;
      continue;
    }
    ++judged;
    LevelLists inner, outer;
    ASSERT_EQ(TraceOffsetLevels(1, 1, s * n, s, kTol, nullptr, source.get(), &inner.a, &outer.a), ERR_OK);
    const double bound = 2 * kTol * Perimeter(source.get());
    const int turn = OrientationOf(source.get());
    std::vector<double> same, other;
    for (int k = 0; k < std::max(inner.Count(), 1); ++k) {
      const double d = s * (k + 1);
      SCOPED_TRACE(d);
      const std::vector<double> theirs = InsetAreas(polygon, d);
      if (k >= inner.Count()) {
        // No level at all: CGAL's inset is empty too.
        EXPECT_TRUE(theirs.empty());
        continue;
      }
      SplitAreas(inner.At(k), turn, &same, &other);
      EXPECT_TRUE(other.empty());
      ExpectSameAreas(same, theirs, bound);
    }
    // Inwards the levels end where CGAL's inset does.
    if (inner.Count() < n) {
      EXPECT_TRUE(InsetAreas(polygon, s * (inner.Count() + 1)).empty());
    }
    ASSERT_EQ(outer.Count(), n);
    for (int k = 0; k < n; ++k) {
      const double d = s * (k + 1);
      SCOPED_TRACE(d);
      double theirOuter = 0;
      std::vector<double> theirHoles;
      OffsetAreas(polygon, d, &theirOuter, &theirHoles);
      SplitAreas(outer.At(k), turn, &same, &other);
      ExpectSameAreas(same, {theirOuter}, bound);
      ExpectSameAreas(other, theirHoles, bound);
    }
  }
  EXPECT_GE(judged, 3) << refused << " sources refused";
}

// A region whose islands stay apart at every level: a star of radii 10 to 20
// around one to three small clockwise islands (circles or stars) near its
// centre. Level d is CGAL's inset of the boundary less the islands' offsets,
// which then neither meet each other nor the inset's edge, so the region's
// area and loop count follow from the separate offsets.
TEST(TraceOffsetNestLevelsCgal, RegionLevelsAgreeWithCgalsArcOffsets) {
  std::mt19937 rng(6705);
  std::uniform_int_distribution<int> islandCount(1, 3), levelCount(1, 3);
  std::uniform_real_distribution<double> step(0.1, 0.3), size(0.5, 1.0), coin(0, 1), phase(0, kTwoPi);
  // Under the sanitizers the first three regions of the same sequence: CGAL's
  // exact offsets run there unoptimised, several seconds a region.
  const int rounds = testsupport::JudgeCases(8, 3);
  int judged = 0, refused = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    RandomStarShape wide;
    wide.minCorners = 8;
    Trace_t* boundary = RandomStarTrace(rng, wide);
    TraceScale(boundary, 2.0);
    std::vector<Trace_t*> islands;
    const int m = islandCount(rng);
    const double a0 = phase(rng);
    for (int j = 0; j < m; ++j) {
      const double a = a0 + kTwoPi * j / m, r = size(rng);
      const double cx = 3.5 * std::cos(a), cy = 3.5 * std::sin(a);
      Trace_t* island = nullptr;
      if (coin(rng) < 0.5) {
        island = MakeCircle(cx, cy, r);
      } else {
        RandomStarShape small;
        small.minCorners = 4;
        small.maxCorners = 9;
        island = RandomStarTrace(rng, small);
        TraceScale(island, r / 10.0);
        Shift(island, cx, cy);
      }
      RingReverse(island);
      islands.push_back(island);
    }
    TraceListHandle first, rest;
    Append(first, boundary);
    for (Trace_t* i : islands) Append(rest, i);
    const int n = levelCount(rng);
    const double s = step(rng);
    // Judged only where every offset stays apart: island boxes grown by
    // 2 x the deepest level clear of each other and of the boundary.
    LinearPolygon outline;
    std::vector<LinearPolygon> holes(islands.size());
    bool simple = PolygonOf(boundary, &outline);
    for (size_t j = 0; j < islands.size(); ++j) simple = simple && PolygonOf(islands[j], &holes[j]);
    const double reach = 2 * s * n + 1e-3;
    bool apart = simple;
    for (size_t j = 0; apart && j < holes.size(); ++j) {
      const CGAL::Bbox_2 b = holes[j].bbox();
      const CGAL::Bbox_2 grown(b.xmin() - reach, b.ymin() - reach, b.xmax() + reach, b.ymax() + reach);
      // The boundary's nearest approach to the centre lies beyond the grown
      // box's farthest corner.
      for (auto e = outline.edges_begin(); apart && e != outline.edges_end(); ++e) {
        const double far = std::hypot(std::max(std::fabs(grown.xmin()), std::fabs(grown.xmax())),
                                      std::max(std::fabs(grown.ymin()), std::fabs(grown.ymax())));
        apart = CGAL::to_double(CGAL::squared_distance(Kernel::Point_2(0, 0), *e)) > far * far;
      }
      for (size_t i = 0; apart && i < j; ++i) {
        const CGAL::Bbox_2 o = holes[i].bbox();
        apart = !CGAL::do_overlap(grown, o);
      }
    }
    if (!apart) {
      ++refused;
      continue;
    }
    ++judged;
    TraceNestNode_t* node = nullptr;
    TraceNestNode_t* children = nullptr;
    ASSERT_EQ(TraceNestFromList(first.l, &node), ERR_OK);
    ASSERT_EQ(TraceNestFromList(rest.l, &children), ERR_OK);
    node->children = children;
    Array_t* d = nullptr;
    ASSERT_EQ(ArrayCreate(sizeof(double), 4, 4, &d), ERR_OK);
    for (int k = 1; k <= n; ++k) {
      const double x = s * k;
      ASSERT_EQ(ArrayAdd(&x, d), ERR_OK);
    }
    LevelLists levels;
    const ErrorKind e = TraceOffsetNestLevels(nullptr, node, d, kTol, nullptr, &levels.a);
    node->children = nullptr;
    TraceNestFree(&children);
    TraceNestFree(&node);
    ArrayFree(d);
    ASSERT_EQ(e, ERR_OK);
    ASSERT_EQ(levels.Count(), n);
    double perimeter = Perimeter(boundary);
    for (Trace_t* i : islands) perimeter += Perimeter(i);
    const double bound = 2 * kTol * perimeter;
    const int turn = OrientationOf(boundary);
    for (int k = 0; k < n; ++k) {
      const double dist = s * (k + 1);
      SCOPED_TRACE(dist);
      std::vector<double> same, other;
      SplitAreas(levels.At(k), turn, &same, &other);
      ExpectSameAreas(same, InsetAreas(outline, dist), bound);
      std::vector<double> theirs;
      for (const LinearPolygon& h : holes) {
        double area = 0;
        std::vector<double> inner;
        OffsetAreas(h, dist, &area, &inner);
        EXPECT_TRUE(inner.empty());
        theirs.push_back(area);
      }
      std::sort(theirs.rbegin(), theirs.rend());
      ExpectSameAreas(other, theirs, bound);
    }
  }
  // Few regions are refused: their offsets keep apart.
  EXPECT_GE(judged, rounds - 2) << refused << " regions refused";
}

}  // namespace
