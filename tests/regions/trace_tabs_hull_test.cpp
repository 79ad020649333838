// Tab pieces over a bridge and convex hulls of trace lists, the hulls judged
// by Boost.Geometry's convex hull.
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_point.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TRACETabs.h"
#include "regions/TraceConvexHull.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;

// Flattens the list into pairs of segment code and vertices, in list order. The list is a ring, so
// the walk ends on coming back to its head, and an empty list has to return before the do-while
// reads its first node.
std::vector<std::pair<int32_t, PointRun>> Pieces(const TraceListNode_t* list) {
  std::vector<std::pair<int32_t, PointRun>> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back({n->segmentCode, TracePoints(n->trace)});
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// The stretch is 10 long and rises by 2, once split at the top and once whole. Both forms must
// trace the same heights, so the points of all pieces are pooled before they are checked.
TEST(TraceTabsRamp, StraightStretchRisesToTheMiddleAndFalls) {
  // Vertices at the quarter points so that their heights can be read.
  Trace_t* stretch = PolylineTrace({{0, 0, 0}, {2.5, 0, 0}, {5, 0, 0}, {7.5, 0, 0}, {10, 0, 0}});
  // Snapshot for the comparison after the loop: the ramp has to be built on copies, leaving the
  // caller's stretch as it was.
  const PointRun before = TracePoints(stretch);
  for (int32_t split : {1, 0}) {
    OwnedTraceList out;
    ASSERT_EQ(TraceTabsRamp(split, 0, 2, stretch, &out.l), ERR_OK);
    const auto pieces = Pieces(out.l);
    std::vector<std::pair<double, double>> xz;
    for (const auto& [code, pts] : pieces)
      for (const Vec3_t& p : pts) xz.push_back({p.x, p.z});
    if (split != 0) {
      ASSERT_EQ(pieces.size(), 2u);
      EXPECT_EQ(pieces[0].first, PATH_SEG_TAB_CUT);
      EXPECT_EQ(pieces[1].first, PATH_SEG_TAB);
    } else {
      ASSERT_EQ(pieces.size(), 1u);
      EXPECT_EQ(pieces[0].first, PATH_SEG_TAB_CUT);
    }
    for (const auto& [x, z] : xz) {
      // Rise 2 over the half length 5: x 2.5 gives 1, x 5 gives 2, x 7.5 gives 1 again. Both
      // branches give 2 at x 5, so a middle vertex shared by two pieces passes in each.
      const double want = x <= 5 ? 2 * x / 5 : 2 * (10 - x) / 5;
      EXPECT_NEAR(z, want, 1e-12) << "split " << split << " x " << x;
    }
    // The height check alone would accept pieces that stop short, so the ends are pinned as well.
    EXPECT_NEAR(xz.front().first, 0, 1e-12);
    EXPECT_NEAR(xz.back().first, 10, 1e-12);
  }
  ExpectPoints(TracePoints(stretch), before);
  RingDestroy(&stretch);
}

// The base height 1 plus the tab height 2 puts the flat piece at z 3, and the source trace must
// stay at z 1 through both calls.
TEST(TraceTabsFlat, AtTheTabHeightWithAndWithoutDescent) {
  Trace_t* stretch = PolylineTrace({{0, 0, 1}, {4, 0, 1}, {4, 3, 1}});
  OwnedTraceList flat, down;
  ASSERT_EQ(TraceTabsFlat(0, 1, 2, stretch, &flat.l), ERR_OK);
  auto pieces = Pieces(flat.l);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].first, PATH_SEG_TAB_CUT);
  for (const Vec3_t& p : pieces[0].second) EXPECT_EQ(p.z, 3);
  ASSERT_EQ(TraceTabsFlat(1, 1, 2, stretch, &down.l), ERR_OK);
  pieces = Pieces(down.l);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].first, PATH_SEG_TAB);
  // The descent is a piece of its own: straight down at the stretch's last vertex, from 3 back to
  // the base height 1.
  ExpectPoints(pieces[1].second, {{4, 3, 3}, {4, 3, 1}});
  EXPECT_EQ(TracePoints(stretch)[0].z, 1);
  // A missing stretch counts as empty input, while a missing output pointer is a bad argument.
  EXPECT_EQ(TraceTabsFlat(0, 0, 1, nullptr, &flat.l), ERR_EMPTY);
  EXPECT_EQ(TraceTabsRamp(0, 0, 1, nullptr, &flat.l), ERR_EMPTY);
  EXPECT_EQ(TraceTabsFlat(0, 0, 1, stretch, nullptr), ERR_BAD_ARG);
  RingDestroy(&stretch);
}

TEST(TraceTabsRamp, ZeroLengthStretchGivesAnErrorOrPieces) {
  Trace_t* dot = PolylineTrace({{1, 1, 0}, {1, 1, 0}});
  OwnedTraceList out;
  const ErrorKind rc = TraceTabsRamp(1, 0, 2, dot, &out.l);
  // Either code passes; what is pinned is that a stretch without length comes back with one of
  // these two.
  EXPECT_TRUE(rc == ERR_OK || rc == ERR_FAILED);
  RingDestroy(&dot);
}

// Drops z, order and repeats, so a closed hull can be compared whatever vertex it starts from.
// Coordinates are compared exactly, which works as long as hull vertices are unaltered input
// points.
std::set<std::pair<double, double>> VertexSet(const Trace_t* t) {
  std::set<std::pair<double, double>> out;
  for (const Vec3_t& p : TracePoints(t)) out.insert({p.x, p.y});
  return out;
}

TEST(TraceConvexHull, SquareGivenTwiceCollinearPointsAndArcPoint) {
  OwnedTraceList twice;
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, &twice.l);
  AppendPolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, &twice.l);
  Trace_t* hull = nullptr;
  ASSERT_EQ(TraceConvexHull(nullptr, twice.l, &hull), ERR_OK);
  ExpectPoints(TracePoints(hull), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
  RingDestroy(&hull);
  OwnedTraceList line;
  AppendPolyline({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}, &line.l);
  ASSERT_EQ(TraceConvexHull(nullptr, line.l, &hull), ERR_OK);
  // Collinear input collapses to its two extremes; closing the trace then makes it run out and
  // back.
  ExpectPoints(TracePoints(hull), {{0, 0, 0}, {3, 3, 0}, {0, 0, 0}});
  RingDestroy(&hull);
  // An arc's middle point is a plain point of the hull: the arc and break
  // bits are cleared on the copies, other flags and fields kept.
  Trace_t* arc = nullptr;
  const Vec3_t s{0, 0, 0}, m{1, 1, 0}, e{2, 0, 0};
  ASSERT_EQ(TraceArcCreate(&s, &m, &e, &arc), ERR_OK);
  RingNode_t* mid = RingNodeNext(arc->nodes);
  ASSERT_NE(TraceNodeVertex(mid)->flags & TRACE_VF_ARC, 0);
  // One vertex carries both a bit that must go and a bit that must stay, with 77 as a marker in a
  // field the hull has to carry over.
  TraceNodeVertex(mid)->flags |= TRACE_VF_BREAK | TRACE_VF_KIND2;
  TraceNodeVertex(mid)->auxIndex0 = 77;
  ASSERT_EQ(TraceConvexHullOfTrace(nullptr, arc, &hull), ERR_OK);
  EXPECT_EQ(VertexSet(hull), (std::set<std::pair<double, double>>{{0, 0}, {2, 0}, {1, 1}}));
  int arcPoints = 0;
  for (RingNode_t* n = RingNodeNext(hull->nodes); n != hull->nodes; n = RingNodeNext(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    EXPECT_EQ(v->flags & (TRACE_VF_ARC | TRACE_VF_BREAK), 0);
    if (v->x == 1 && v->y == 1) {
      ++arcPoints;
      EXPECT_EQ(v->flags, TRACE_VF_KIND2);
      EXPECT_EQ(v->auxIndex0, 77);
    }
  }
  // Without this count the checks on the arc's point would pass silently if the loop never met it.
  EXPECT_EQ(arcPoints, 1);
  RingDestroy(&hull);
  RingDestroy(&arc);
  // No vertex, one vertex, missing arguments.
  OwnedTraceList empty;
  Trace_t* bare = nullptr;
  // A trace without vertices is valid input that yields no hull, unlike the null list further
  // down, which is an error.
  ASSERT_EQ(TraceCreate(&bare), ERR_OK);
  ASSERT_EQ(TraceListAppend(bare, &empty.l), ERR_OK);
  ASSERT_EQ(TraceConvexHull(nullptr, empty.l, &hull), ERR_OK);
  EXPECT_EQ(hull, nullptr);
  OwnedTraceList one;
  AppendPolyline({{3, 4, 5}}, &one.l);
  ASSERT_EQ(TraceConvexHull(nullptr, one.l, &hull), ERR_OK);
  ExpectPoints(TracePoints(hull), {{3, 4, 5}, {3, 4, 5}});
  RingDestroy(&hull);
  EXPECT_EQ(TraceConvexHull(nullptr, nullptr, &hull), ERR_BAD_ARG);
  EXPECT_EQ(TraceConvexHullOfTrace(nullptr, nullptr, &hull), ERR_BAD_ARG);
}

// The fixed seed repeats the same rounds on each run. Every round has at least one trace with at
// least one point, so a hull is expected each time.
TEST(TraceConvexHull, VertexSetOfBoostGeometrysHull) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coord(-10, 10);
  std::uniform_int_distribution<int> grid(-4, 4), count(1, 60), traces(1, 4);
  for (int round = 0; round < 300; ++round) {
    OwnedTraceList list;
    bg::model::multi_point<BPoint> mp;
    const int nt = traces(rng);
    for (int t = 0; t < nt; ++t) {
      PointRun pts;
      const int n = count(rng);
      for (int i = 0; i < n; ++i) {
        // Grid points half the time: duplicates and collinear runs.
        const bool onGrid = round % 2 == 0;
        const Vec3_t p{onGrid ? grid(rng) : coord(rng), onGrid ? grid(rng) : coord(rng), 0};
        pts.push_back(p);
        bg::append(mp, BPoint(p.x, p.y));
      }
      AppendPolyline(pts, &list.l);
    }
    Trace_t* hull = nullptr;
    ASSERT_EQ(TraceConvexHull(nullptr, list.l, &hull), ERR_OK);
    bg::model::polygon<BPoint> judge;
    bg::convex_hull(mp, judge);
    std::set<std::pair<double, double>> want;
    for (const BPoint& p : judge.outer()) want.insert({p.x(), p.y()});
    const std::set<std::pair<double, double>> got = VertexSet(hull);
    // Fewer than three distinct vertices means a single point or a line, which has no orientation
    // to test.
    if (want.size() >= 3) {
      EXPECT_EQ(got, want) << "round " << round;
      // Counter-clockwise and closed.
      int32_t o = 0;
      // The set comparison can't see vertex order, so the direction is checked separately.
      ASSERT_EQ(TraceOrientation(hull, &o), ERR_OK);
      EXPECT_EQ(o, 1);
    } else {
      // Degenerate sets: the extreme points only.
      EXPECT_LE(got.size(), 2u);
    }
    // Closure holds for degenerate hulls too: a lone point appears twice.
    const PointRun pts = TracePoints(hull);
    ExpectPoints({pts.front()}, {pts.back()});
    RingDestroy(&hull);
  }
}

}  // namespace
