// Rest regions for remachining: what a smaller tool still has to cut after
// a larger one, judged by plain distance loops and by Clipper's openings.
#include "regions/TRACEUncutRest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "tests/support/clipper_util.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"

namespace {

// The previous tool's and the current tool's diameters of the examples.
constexpr double kPrevDiameter = 10.0;
constexpr double kToolDiameter = 4.0;

double Chord() {
  double t = 0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// A region ring over owned traces: the first the boundary, the others its
// holes.
struct Region {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  explicit Region(const std::vector<Trace_t*>& ts) {
    for (Trace_t* t : ts) EXPECT_EQ(TraceListAppend(t, &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
    EXPECT_EQ(TraceNestOrient(ring), ERR_OK);
  }
  ~Region() { TraceNestFree(&ring); }
};

MToolPtr FlatMill(double diameter) {
  MillSize s;
  s.diameter = diameter;
  return MakeMill(s);
}

int Count(const TraceListNode_t* l) { return static_cast<int>(ListPoints(l).size()); }

std::vector<Vec3_t> Flattened(const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(Chord() / 4, t, &pts), ERR_OK);
  std::vector<Vec3_t> out;
  for (int i = 0; i < ArrayCount(pts); ++i) out.push_back(*static_cast<const Vec3_t*>(ArrayAt(pts, i)));
  ArrayFree(pts);
  return out;
}

// Least XY distance from the point to the closed polygons' sides.
double DistanceToPolygons(const Vec3_t& p, const std::vector<PointRun>& polys) {
  double best = std::numeric_limits<double>::infinity();
  for (const PointRun& poly : polys)
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
      const Vec3_t& a = poly[i];
      const Vec3_t& b = poly[i + 1];
      const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
      double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
      t = std::fmax(0, std::fmin(1, t));
      best = std::fmin(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
    }
  return best;
}

ClipperLib::Paths Opening(const ClipperLib::Paths& region, double radius) {
  const double chord = Chord() * kClipperScale;
  ClipperLib::ClipperOffset in(2.0, chord), out(2.0, chord);
  ClipperLib::Paths shrunk, opened;
  in.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  in.Execute(shrunk, -radius * kClipperScale);
  out.AddPaths(shrunk, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  out.Execute(opened, radius * kClipperScale);
  return opened;
}

double PathsArea(const ClipperLib::Paths& ps) {
  double a = 0;
  for (const ClipperLib::Path& p : ps) a += ClipperLib::Area(p);
  return std::fabs(a) / (kClipperScale * kClipperScale);
}

struct RestCase {
  const char* name;
  PointRun boundary;
  std::vector<Vec3_t> restCorners;  // corners the previous tool cannot reach
};

PointRun LPocket() { return {{0, 0, 0}, {60, 0, 0}, {60, 20, 0}, {20, 20, 0}, {20, 60, 0}, {0, 60, 0}, {0, 0, 0}}; }

PointRun Comb() {
  // A bar with three teeth 12 wide and 20 long, gaps 12 wide.
  return {{0, 0, 0},   {60, 0, 0},  {60, 40, 0}, {48, 40, 0}, {48, 20, 0}, {36, 20, 0}, {36, 40, 0},
          {24, 40, 0}, {24, 20, 0}, {12, 20, 0}, {12, 40, 0}, {0, 40, 0},  {0, 0, 0}};
}

std::vector<Vec3_t> ConvexCorners(const PointRun& poly) {
  std::vector<Vec3_t> out;
  const size_t n = poly.size() - 1;
  for (size_t i = 0; i < n; ++i) {
    const Vec3_t& a = poly[(i + n - 1) % n];
    const Vec3_t& b = poly[i];
    const Vec3_t& c = poly[(i + 1) % n];
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (cross > 0) out.push_back(b);
  }
  return out;
}

// Rest mode 1 after a 10 mm tool, for a 4 mm tool: every contour keeps the
// tool clear of the boundary, lies in a corner the large tool cannot reach,
// and the contours grown by the new radius cover Clipper's opening by the
// new radius less its opening by the previous radius.
TEST(TraceUncutRestRegions, PocketsAfterALargerToolAgainstClipper) {
  const std::vector<RestCase> cases = {{"L-pocket", LPocket(), ConvexCorners(LPocket())},
                                       {"comb", Comb(), ConvexCorners(Comb())}};
  MToolPtr prev = FlatMill(kPrevDiameter);
  MToolPtr tool = FlatMill(kToolDiameter);
  const double d = kPrevDiameter / 2, r = kToolDiameter / 2;
  const double tol = Chord() / 4;
  for (const double allowance : {0.0, 0.3}) {
    for (const RestCase& c : cases) {
      SCOPED_TRACE(c.name);
      Region region({PolylineTrace(c.boundary)});
      OwnedTraceList out;
      ASSERT_EQ(TraceUncutRestRegions(tool.get(), 0.0, allowance, 1, prev.get(), &tol, region.ring, &out.l), ERR_OK);
      ASSERT_NE(out.l, nullptr);
      std::vector<bool> cornerHit(c.restCorners.size(), false);
      ClipperLib::Paths grownInput;
      for (const PointRun& contour : ListPoints(out.l)) {
        ASSERT_GE(contour.size(), 3u);
        EXPECT_NEAR(contour.front().x, contour.back().x, 1e-9);
        EXPECT_NEAR(contour.front().y, contour.back().y, 1e-9);
      }
      const TraceListNode_t* n = out.l;
      do {
        const std::vector<Vec3_t> pts = Flattened(n->trace);
        double nearestCorner = 1e300;
        size_t which = 0;
        for (const Vec3_t& p : pts) {
          EXPECT_GE(DistanceToPolygons(p, {c.boundary}), r + allowance - 3 * Chord())
              << "at " << p.x << ", " << p.y;
          for (size_t k = 0; k < c.restCorners.size(); ++k) {
            const double dc = std::hypot(p.x - c.restCorners[k].x, p.y - c.restCorners[k].y);
            if (dc < nearestCorner) {
              nearestCorner = dc;
              which = k;
            }
          }
          // Beyond the previous tool's corner circle nothing is left.
          EXPECT_LE(nearestCorner, d * std::sqrt(2.0)) << "at " << p.x << ", " << p.y;
        }
        cornerHit[which] = true;
        grownInput.push_back(ClipperPathOf(Chord() / 4, n->trace));
        if (!ClipperLib::Orientation(grownInput.back())) ClipperLib::ReversePath(grownInput.back());
        n = TraceListNext(n);
      } while (n != out.l);
      for (size_t k = 0; k < cornerHit.size(); ++k) EXPECT_TRUE(cornerHit[k]) << "corner " << k;
      if (allowance != 0.0) continue;
      const ClipperLib::Paths shape{ClipperPathOf(Chord() / 4, region.ring->boundary)};
      ClipperLib::Paths target, grown, missed;
      ClipperLib::Clipper diff;
      diff.AddPaths(Opening(shape, r), ClipperLib::ptSubject, true);
      diff.AddPaths(Opening(shape, d), ClipperLib::ptClip, true);
      diff.Execute(ClipperLib::ctDifference, target, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      ClipperLib::ClipperOffset grow(2.0, Chord() * kClipperScale);
      grow.AddPaths(grownInput, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      grow.Execute(grown, r * kClipperScale);
      ClipperLib::Clipper miss;
      miss.AddPaths(target, ClipperLib::ptSubject, true);
      miss.AddPaths(grown, ClipperLib::ptClip, true);
      miss.Execute(ClipperLib::ctDifference, missed, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      double perimeter = 0;
      for (const ClipperLib::Path& p : target)
        for (size_t i = 0; i < p.size(); ++i) {
          const ClipperLib::IntPoint& a = p[i];
          const ClipperLib::IntPoint& b = p[(i + 1) % p.size()];
          perimeter += std::hypot(double(b.X - a.X), double(b.Y - a.Y)) / kClipperScale;
        }
      EXPECT_GT(PathsArea(target), 0.0);
      EXPECT_LE(PathsArea(missed), 4 * Chord() * perimeter) << "target area " << PathsArea(target);
    }
  }
}

// A circle: the previous tool reaches it everywhere; a square smaller than
// the previous tool: it makes no pass at all. Both give nothing.
TEST(TraceUncutRestRegions, NothingLeftOrNoPassGivesNothing) {
  MToolPtr prev = FlatMill(kPrevDiameter);
  MToolPtr tool = FlatMill(kToolDiameter);
  const double tol = Chord() / 4;
  std::vector<TraceVertex_t> vs(5);
  const double pts[5][2] = {{20, 0}, {0, 20}, {-20, 0}, {0, -20}, {20, 0}};
  for (int i = 0; i < 5; ++i) {
    vs[i].x = pts[i][0];
    vs[i].y = pts[i][1];
    vs[i].flags = i % 2 == 1 ? TRACE_VF_ARC : 0;
  }
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCreate(&circle), ERR_OK);
  for (const TraceVertex_t& v : vs) ASSERT_EQ(TraceAddVertex(circle, &v), ERR_OK);
  struct Row {
    const char* name;
    Trace_t* trace;
    int32_t restMode;
  };
  const std::vector<Row> rows = {{"circle, mode 1", circle, 1},
                                 {"small square, mode 1", SquareTrace(0, 0, 8, 8), 1},
                                 {"small square, mode 0", SquareTrace(0, 0, 8, 8), 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Region region({row.trace});
    OwnedTraceList out;
    EXPECT_EQ(TraceUncutRestRegions(tool.get(), 0, 0, row.restMode, prev.get(), &tol, region.ring, &out.l), ERR_OK);
    EXPECT_EQ(out.l, nullptr);
  }
}

TEST(TraceUncutRestRegions, BadInputGivesCodesAndLeavesTheOutputAlone) {
  MToolPtr prev = FlatMill(kPrevDiameter);
  MToolPtr tool = FlatMill(kToolDiameter);
  Region region({PolylineTrace(LPocket())});
  const double tol = Chord() / 4;
  OwnedTraceList out;
  EXPECT_EQ(TraceUncutRestRegions(tool.get(), 0, 0, 1, prev.get(), &tol, nullptr, &out.l), ERR_EMPTY);
  EXPECT_EQ(TraceUncutRestRegions(tool.get(), 0, 0, 1, nullptr, &tol, region.ring, &out.l), ERR_EMPTY);
  for (const double radius : {0.0, std::nan(""), -1.0}) {
    MToolPtr odd = FlatMill(kPrevDiameter);
    odd->radius = radius;
    EXPECT_EQ(TraceUncutRestRegions(tool.get(), 0, 0, 1, odd.get(), &tol, region.ring, &out.l), ERR_BAD_ARG);
  }
  EXPECT_EQ(out.l, nullptr);
}

// The level's region traces take the level height.
TEST(TraceUncutRestRegions, SetsTheLevelHeightOnRegionsAndResults) {
  MToolPtr prev = FlatMill(kPrevDiameter);
  MToolPtr tool = FlatMill(kToolDiameter);
  Region region({PolylineTrace(LPocket())});
  const double tol = Chord() / 4;
  OwnedTraceList out;
  ASSERT_EQ(TraceUncutRestRegions(tool.get(), -3.0, 0, 1, prev.get(), &tol, region.ring, &out.l), ERR_OK);
  for (const Vec3_t& p : TracePoints(region.ring->boundary)) EXPECT_DOUBLE_EQ(p.z, -3.0);
  ASSERT_NE(out.l, nullptr);
  for (const PointRun& run : ListPoints(out.l))
    for (const Vec3_t& p : run) EXPECT_NEAR(p.z, -3.0, 1e-9);
}

Trace_t* Flagged(Trace_t* t, const std::vector<int32_t>& flags) {
  RingNode_t* n = t->nodes;
  size_t i = 0;
  do {
    TraceNodeVertex(n)->flags = flags[i++];
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

// Candidates against a covered square 0..10: kept only when they hold a
// region-boundary stretch whose middle lies outside it and do not cross
// themselves.
TEST(TraceUncutDropCovered, KeepsOnlyLoopsWithAnUncoveredBoundaryStretch) {
  const int32_t b = TRACE_VF_KIND1, e = TRACE_VF_KIND2;
  struct Row {
    const char* name;
    PointRun points;
    std::vector<int32_t> flags;
    bool kept;
  };
  const std::vector<Row> rows = {
      {"envelope pieces only", {{12, 0, 0}, {20, 0, 0}, {20, 8, 0}, {12, 0, 0}}, {e, e, e, e}, false},
      {"boundary stretch inside the covered square",
       {{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 2, 0}},
       {b, b, e, e},
       false},
      {"boundary stretch outside", {{12, 0, 0}, {20, 0, 0}, {20, 8, 0}, {12, 0, 0}}, {b, b, e, e}, true},
      {"boundary stretch running to the last vertex", {{12, 0, 0}, {20, 0, 0}, {20, 8, 0}, {12, 0, 0}},
       {e, b, b, b}, true},
      {"flags without the envelope bit", {{12, 0, 0}, {20, 0, 0}, {20, 8, 0}, {12, 0, 0}}, {b, b, b, b}, true},
      {"crossing itself",
       {{12, 0, 0}, {20, 8, 0}, {20, 0, 0}, {12, 8, 0}, {12, 0, 0}},
       {b, b, b, e, e},
       false},
  };
  OwnedTraceList coveredTraces;
  TraceListAppend(SquareTrace(0, 0, 10, 10), &coveredTraces.l);
  TraceNestNode_t* covered = nullptr;
  ASSERT_EQ(TraceNestFromList(coveredTraces.l, &covered), ERR_OK);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OwnedTraceList list;
    AppendPolyline({{30, 30, 0}, {40, 30, 0}, {40, 40, 0}, {30, 30, 0}}, &list.l);
    Flagged(list.l->trace, {b, b, e, e});
    Trace_t* t = PolylineTrace(row.points);
    Flagged(t, row.flags);
    ASSERT_EQ(TraceListAppend(t, &list.l), ERR_OK);
    ASSERT_EQ(TraceUncutDropCovered(covered, &list.l), ERR_OK);
    // The first candidate always stays and keeps its place.
    ASSERT_EQ(Count(list.l), row.kept ? 2 : 1);
    EXPECT_NEAR(TracePoints(list.l->trace).front().x, 30, 1e-12);
  }
  EXPECT_EQ(TraceUncutDropCovered(covered, nullptr), ERR_BAD_ARG);
  TraceNestFree(&covered);
}

// Rest mode 2 over a square with a square hole: what the list held stays
// first, then contours only in the outer corners, at most one each, keeping
// the tool clear of the walls; a circle is one closed run of boundary and
// gives nothing.
TEST(TraceUncutRestRegionsByOffset, CornersOfARingWithAHoleAfterWhatTheListHeld) {
  MToolPtr tool = FlatMill(kToolDiameter);
  const double tol = Chord() / 4, d = kPrevDiameter / 2, r = kToolDiameter / 2;
  Region region({SquareTrace(0, 0, 40, 40), SquareTrace(15, 15, 25, 25)});
  ASSERT_NE(region.ring->children, nullptr);
  OwnedTraceList out;
  AppendPolyline({{100, 100, 0}, {101, 100, 0}}, &out.l);
  ASSERT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, d, &tol, region.ring, &out.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_GE(got.size(), 1u);
  EXPECT_NEAR(got[0][0].x, 100, 1e-12);
  const std::vector<PointRun> walls = {TracePoints(region.ring->boundary), TracePoints(region.ring->children->boundary)};
  // One contour in each outer corner, none about the hole.
  const std::vector<Vec3_t> corners = {{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}};
  std::vector<int> hits(4, 0);
  for (const TraceListNode_t* n = TraceListNext(out.l); n != out.l; n = TraceListNext(n)) {
    size_t best = 0;
    for (const Vec3_t& p : Flattened(n->trace)) {
      EXPECT_GE(DistanceToPolygons(p, walls), r - 3 * Chord());
      best = 0;
      for (size_t k = 1; k < 4; ++k)
        if (std::hypot(p.x - corners[k].x, p.y - corners[k].y) <
            std::hypot(p.x - corners[best].x, p.y - corners[best].y))
          best = k;
      EXPECT_LE(std::hypot(p.x - corners[best].x, p.y - corners[best].y), d * std::sqrt(2.0));
    }
    ++hits[best];
  }
  // Every corner gets exactly one contour, the one where the boundary starts too.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(hits[k], 1) << "corner " << k;

  std::vector<TraceVertex_t> vs(5);
  const double pts[5][2] = {{20, 0}, {0, 20}, {-20, 0}, {0, -20}, {20, 0}};
  for (int i = 0; i < 5; ++i) {
    vs[i].x = pts[i][0];
    vs[i].y = pts[i][1];
    vs[i].flags = i % 2 == 1 ? TRACE_VF_ARC : 0;
  }
  Trace_t* circle = nullptr;
  ASSERT_EQ(TraceCreate(&circle), ERR_OK);
  for (const TraceVertex_t& v : vs) ASSERT_EQ(TraceAddVertex(circle, &v), ERR_OK);
  Region round({circle});
  OwnedTraceList none;
  ASSERT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, d, &tol, round.ring, &none.l), ERR_OK);
  EXPECT_EQ(none.l, nullptr);
  EXPECT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, d, &tol, nullptr, &none.l), ERR_EMPTY);
}

// Pockets whose boundary starts in a corner, mid-side or runs the other
// way round: every convex corner the previous tool left gets exactly one
// contour, the concave corner of the L none. The judge reads the convex
// corners from the outline itself.
TEST(TraceUncutRestRegionsByOffset, EveryConvexCornerWhereverTheBoundaryStarts) {
  MToolPtr tool = FlatMill(kToolDiameter);
  const double tol = Chord() / 4, d = kPrevDiameter / 2, r = kToolDiameter / 2;
  const PointRun square = {{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}};
  const PointRun ell = {{0, 0, 0}, {40, 0, 0}, {40, 20, 0}, {20, 20, 0}, {20, 40, 0}, {0, 40, 0}};
  struct Case {
    const char* name;
    PointRun outline;  // open, counter-clockwise
    size_t start;      // vertex the trace starts at
    bool midSide;      // start half-way along the side after it
    bool clockwise;
  };
  const std::vector<Case> cases = {
      {"square at 0", square, 0, false, false}, {"square at 2", square, 2, false, false},
      {"square mid-side", square, 1, true, false}, {"square clockwise", square, 3, false, true},
      {"L at 0", ell, 0, false, false},          {"L at concave", ell, 3, false, false},
      {"L at 4", ell, 4, false, false},          {"L mid-side", ell, 2, true, false},
      {"L clockwise", ell, 3, false, true},      {"L clockwise mid-side", ell, 5, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t m = c.outline.size();
    std::vector<Vec3_t> convex;
    for (size_t i = 0; i < m; ++i) {
      const Vec3_t& a = c.outline[(i + m - 1) % m];
      const Vec3_t& b = c.outline[i];
      const Vec3_t& e = c.outline[(i + 1) % m];
      if ((b.x - a.x) * (e.y - b.y) - (b.y - a.y) * (e.x - b.x) > 0) convex.push_back(b);
    }
    PointRun pts;
    for (size_t k = 0; k < m; ++k) pts.push_back(c.outline[(c.start + k) % m]);
    if (c.midSide) {
      const Vec3_t a = pts[0];
      const Vec3_t b = pts[1];
      pts.insert(pts.begin(), Vec3_t{(a.x + b.x) / 2, (a.y + b.y) / 2, 0});
      pts.erase(pts.begin() + 1);
      pts.push_back(a);
    }
    pts.push_back(pts[0]);
    if (c.clockwise) std::reverse(pts.begin(), pts.end());
    Region region({PolylineTrace(pts)});
    const std::vector<PointRun> walls = {TracePoints(region.ring->boundary)};
    OwnedTraceList out;
    ASSERT_EQ(TraceUncutRestRegionsByOffset(tool.get(), 0, 0, 1, d, &tol, region.ring, &out.l), ERR_OK);
    std::vector<int> hits(convex.size(), 0);
    std::vector<const TraceListNode_t*> contours;
    for (const TraceListNode_t* n = out.l; n != nullptr && (contours.empty() || n != out.l); n = TraceListNext(n))
      contours.push_back(n);
    for (const TraceListNode_t* n : contours) {
      size_t best = 0;
      for (const Vec3_t& p : Flattened(n->trace)) {
        EXPECT_GE(DistanceToPolygons(p, walls), r - 3 * Chord());
        best = 0;
        for (size_t k = 1; k < convex.size(); ++k)
          if (std::hypot(p.x - convex[k].x, p.y - convex[k].y) <
              std::hypot(p.x - convex[best].x, p.y - convex[best].y))
            best = k;
        EXPECT_LE(std::hypot(p.x - convex[best].x, p.y - convex[best].y), d * std::sqrt(2.0));
      }
      ++hits[best];
    }
    for (size_t k = 0; k < convex.size(); ++k)
      EXPECT_EQ(hits[k], 1) << "corner " << convex[k].x << "," << convex[k].y;
  }
}

// One rest region with a hole: the boundary in by the radius, the hole out
// by it with round corners.
TEST(TraceUncutToolRegions, RegionWithHoleAndAFailureThatKeepsTheList) {
  const double radius = 1.0;
  const double tol = Chord() / 4;
  OwnedTraceList list;
  Trace_t* outer = SquareTrace(0, 0, 20, 20);
  Trace_t* hole = PolylineTrace({{8, 8, 0}, {8, 12, 0}, {12, 12, 0}, {12, 8, 0}, {8, 8, 0}});
  ASSERT_EQ(TraceListAppend(outer, &list.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(hole, &list.l), ERR_OK);
  TraceListSetVertexFlags(TRACE_VF_KIND1, list.l);
  ASSERT_EQ(TraceUncutToolRegions(radius, 0.0, &tol, &list.l), ERR_OK);
  double signedSum = 0;
  const TraceListNode_t* n = list.l;
  ASSERT_NE(n, nullptr);
  do {
    double a = 0;
    int32_t o = 0;
    ASSERT_EQ(TraceArea(n->trace, &a), ERR_OK);
    ASSERT_EQ(TraceOrientation(n->trace, &o), ERR_OK);
    signedSum += o < 0 ? -a : a;
    n = TraceListNext(n);
  } while (n != list.l);
  const double kPi = 3.141592653589793;
  const double want = 18.0 * 18.0 - (16.0 + 16.0 * radius + kPi * radius * radius);
  EXPECT_NEAR(signedSum, want, 0.5);

  // A trace with a coordinate that is no number fails the step; the list
  // stays as it was.
  OwnedTraceList bad;
  Trace_t* odd = SquareTrace(0, 0, 20, 20);
  TraceSetVertexFlags(TRACE_VF_KIND1, odd);
  TraceFirstVertex(odd)->x = std::nan("");
  ASSERT_EQ(TraceListAppend(odd, &bad.l), ERR_OK);
  EXPECT_NE(TraceUncutToolRegions(radius, 0.0, &tol, &bad.l), ERR_OK);
  ASSERT_NE(bad.l, nullptr);
  EXPECT_EQ(bad.l->trace, odd);
  EXPECT_EQ(TraceUncutToolRegions(radius, 0.0, &tol, nullptr), ERR_EMPTY);
}

// Traces offset by the ball's radius at their height: none at the tip (a
// copy), the full radius above it, inwards either way round.
TEST(TraceUncutOffsetByToolHeight, OffsetsByTheRadiusAtEachTracesHeight) {
  MillSize s;
  s.diameter = 4;
  s.corner = 2;
  MToolPtr ball = MakeMill(s);
  OwnedTraceList list, out;
  Trace_t* low = SquareTrace(0, 0, 20, 20);
  Trace_t* high = PolylineTrace({{0, 0, 2}, {0, 20, 2}, {20, 20, 2}, {20, 0, 2}, {0, 0, 2}});
  ASSERT_EQ(TraceListAppend(low, &list.l), ERR_OK);
  ASSERT_EQ(TraceListAppend(high, &list.l), ERR_OK);
  ASSERT_EQ(TraceUncutOffsetByToolHeight(ball.get(), 0.5, 0.0, Chord(), nullptr, list.l, &out.l), ERR_OK);
  const std::vector<PointRun> got = ListPoints(out.l);
  ASSERT_EQ(got.size(), 2u);
  ExpectPoints(got[0], TracePoints(low));
  EXPECT_NE(out.l->trace, low);
  double minX = 1e300, maxX = -1e300;
  for (const Vec3_t& p : got[1]) {
    minX = std::fmin(minX, p.x);
    maxX = std::fmax(maxX, p.x);
  }
  EXPECT_NEAR(minX, 2.5, 1e-6);
  EXPECT_NEAR(maxX, 17.5, 1e-6);
  EXPECT_EQ(TraceUncutOffsetByToolHeight(ball.get(), 0.5, 0.0, Chord(), nullptr, nullptr, &out.l), ERR_EMPTY);
}


// ---- TraceUncutPassRestRegions ------------------------------------------------------

// A square of the half side about the centre, turned by the angle,
// counter-clockwise.
Trace_t* TurnedSquare(const Vec3_t& centre, double half, double angle, double z) {
  PointRun points;
  for (int k = 0; k <= 4; ++k) {
    const double a = angle + M_PI / 4 + (k % 4) * M_PI / 2;
    points.push_back({centre.x + half * std::sqrt(2.0) * std::cos(a), centre.y + half * std::sqrt(2.0) * std::sin(a), z});
  }
  return PolylineTrace(points);
}

// Square loops of passes 2.5 apart round the middle of a square centre
// region (its own outline the outermost pass) leave one rest, about the
// middle, farther than the radius 2 from the innermost loop; grown by the
// radius it lies wholly inside the region, and no region boundary cuts it.
// It is one closed rest region at the level however the square lies.
TEST(TraceUncutPassRestRegions, FindsARestWhollyInsideTheRegionWhereverItLies) {
  constexpr double kRadius = 2.0;
  constexpr double kFin = 0.05;
  const double tol = Chord() / 4;
  struct Placement {
    Vec3_t centre;
    double angle;
    double z;
  };
  std::vector<Placement> placements;
  for (int k = 0; k < 24; ++k)
    placements.push_back({{27.4487 + 3.1 * k, 27.0164 - 1.7 * k, 0}, 0.0137 + 0.131 * k, -1.6747 - 0.3319 * k});
  for (const Placement& p : placements) {
    SCOPED_TRACE(::testing::Message() << "centre " << p.centre.x << " " << p.centre.y << " angle " << p.angle);
    Region region({TurnedSquare(p.centre, 8.0, p.angle, p.z)});
    OwnedTraceList passes;
    for (const double half : {3.1, 5.6, 8.0})
      ASSERT_EQ(TraceListAppend(TurnedSquare(p.centre, half, p.angle, p.z), &passes.l), ERR_OK);
    TraceListListNode_t* rests = nullptr;
    ASSERT_EQ(TraceUncutPassRestRegions(kRadius, kFin, p.z, &tol, nullptr, region.ring, passes.l, &rests), ERR_OK);
    ASSERT_NE(rests, nullptr);
    EXPECT_EQ(rests->next, rests) << "one rest region";
    int32_t state = TRACE_NEST_OUTSIDE;
    TraceNestNode_t* nest = nullptr;
    ASSERT_EQ(TraceNestFromList(rests->traces, &nest), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
    EXPECT_EQ(TraceNestClassifyPoint(&p.centre, nest, &state), ERR_OK);
    EXPECT_EQ(state, TRACE_NEST_INSIDE) << "the rest holds the middle";
    TraceNestFree(&nest);
    for (const PointRun& run : ListPoints(rests->traces)) {
      ASSERT_GE(run.size(), 4u);
      EXPECT_EQ(run.front().x, run.back().x);
      EXPECT_EQ(run.front().y, run.back().y);
      for (const Vec3_t& q : run) EXPECT_NEAR(q.z, p.z, 1e-9);
    }
    TraceListListFree(&rests);
  }
}

// Two stretches of a roughing level where the loops of two fronts meet
// and run over one another the other way round (each stretch a pass both
// ways). The growths of the two passes of a stretch are cut at their
// crossings each in its own trace: pieces the outline test keeps by its
// margin end just inside the other growth, and joints of the outline meet
// but for the last digits. The material between the stretches, farther than
// the radius from both, is one rest region that holds the point there.
TEST(TraceUncutPassRestRegions, PassesRunOverBothWaysLeaveTheRestBetweenThemClosed) {
  constexpr double kRadius = 1.886;
  constexpr double kFin = 1.4366;
  const double tol = 0.01;
  const Vec3_t between{31.525, 21.3557, 0};
  const std::vector<PointRun> stretches = {
      {{28.37804, 22.64219, 0}, {28.52828, 22.71969, 0}, {29.21969, 23.05953, 0}, {29.37859, 23.13074, 0},
       {29.52828, 23.21969, 0}, {29.71969, 23.34078, 0}, {30.29000, 23.71969, 0}, {30.51092, 23.86553, 0},
       {30.61838, 23.94296, 0}, {30.71969, 24.02828, 0}, {31.51266, 24.71969, 0}, {31.62324, 24.81613, 0}},
      {{33.46969, 24.21969, 0}, {33.53397, 23.96674, 0}, {33.61813, 23.71969, 0}, {33.66432, 23.60051, 0},
       {33.71969, 23.48531, 0}, {33.78558, 23.35016, 0}, {33.86031, 23.21969, 0}, {33.93607, 23.08535, 0},
       {34.02858, 22.96195, 0}, {34.12021, 22.83820, 0}, {34.21969, 22.72067, 0}, {34.33137, 22.58895, 0},
       {34.45754, 22.47102, 0}, {34.58537, 22.35523, 0}, {34.71969, 22.24703, 0}, {34.83829, 22.15823, 0}},
  };
  Region region({PolylineTrace({{27, 17, 0}, {36, 17, 0}, {36, 26, 0}, {27, 26, 0}, {27, 17, 0}})});
  OwnedTraceList passes;
  for (const PointRun& run : stretches) {
    for (const Vec3_t& p : run) ASSERT_GT(std::hypot(p.x - between.x, p.y - between.y), kRadius + 0.5);
    ASSERT_EQ(TraceListAppend(PolylineTrace(run), &passes.l), ERR_OK);
    ASSERT_EQ(TraceListAppend(PolylineTrace(PointRun(run.rbegin(), run.rend())), &passes.l), ERR_OK);
  }
  TraceListListNode_t* rests = nullptr;
  ASSERT_EQ(TraceUncutPassRestRegions(kRadius, kFin, 0.0, &tol, nullptr, region.ring, passes.l, &rests), ERR_OK);
  int holding = 0;
  TraceListListNode_t* group = rests;
  while (group != nullptr) {
    for (const PointRun& run : ListPoints(group->traces)) {
      ASSERT_GE(run.size(), 4u);
      EXPECT_EQ(run.front().x, run.back().x);
      EXPECT_EQ(run.front().y, run.back().y);
    }
    int32_t state = TRACE_NEST_OUTSIDE;
    TraceNestNode_t* nest = nullptr;
    ASSERT_EQ(TraceNestFromList(group->traces, &nest), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
    EXPECT_EQ(TraceNestClassifyPoint(&between, nest, &state), ERR_OK);
    holding += state == TRACE_NEST_INSIDE ? 1 : 0;
    TraceNestFree(&nest);
    group = static_cast<TraceListListNode_t*>(group->next);
    if (group == rests) break;
  }
  EXPECT_EQ(holding, 1) << "one rest region holds the point between the stretches";
  TraceListListFree(&rests);
}

// The groups of rest regions that hold the point; every loop of them is
// closed.
int RestsHolding(TraceListListNode_t* rests, const Vec3_t& point) {
  int holding = 0;
  TraceListListNode_t* group = rests;
  while (group != nullptr) {
    for (const PointRun& run : ListPoints(group->traces)) {
      EXPECT_GE(run.size(), 4u);
      if (run.empty()) continue;
      EXPECT_NEAR(run.front().x, run.back().x, 1e-9);
      EXPECT_NEAR(run.front().y, run.back().y, 1e-9);
    }
    int32_t state = TRACE_NEST_OUTSIDE;
    TraceNestNode_t* nest = nullptr;
    EXPECT_EQ(TraceNestFromList(group->traces, &nest), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&nest), ERR_OK);
    EXPECT_EQ(TraceNestClassifyPoint(&point, nest, &state), ERR_OK);
    holding += state == TRACE_NEST_INSIDE ? 1 : 0;
    TraceNestFree(&nest);
    group = static_cast<TraceListListNode_t*>(group->next);
    if (group == rests) break;
  }
  return holding;
}

// A stretch of a level run over by two passes the other way round (as the
// outline of a flat and the loop round a bump's foot that share it), one of
// them chorded with a vertex more, a little off the other's line: their
// growths give pieces on either side between the same ends (but for the
// last digits), running the same way and parting by less than a chord
// tolerance. On each side the material farther than the radius from every
// pass (beyond the growth of a pass along the region's side, or of its
// outline) is one closed rest region, whichever way the stretch runs and
// leans, whichever pass leans and in whichever order the passes come.
TEST(TraceUncutPassRestRegions, PassesOverOneStretchChordedDifferentlyLeaveTheRestOnBothSides) {
  constexpr double kRadius = 2.2367;
  constexpr double kFin = 1.2;
  const double tol = 0.01;
  const Vec3_t west{5.6, 15.0, 0}, east{18.0, 15.0, 0};
  struct Stretch {
    Vec3_t top, bottom;
  };
  const Stretch stretches[] = {{{6.0, 28.0, 0}, {12.0, 2.0, 0}}, {{12.0, 28.0, 0}, {9.0, 2.0, 0}}};
  const PointRun outline = {{0, 0, 0}, {24, 0, 0}, {24, 30, 0}, {0, 30, 0}, {0, 0, 0}};
  const PointRun side = {{2, 2, 0}, {2, 28, 0}};
  for (const Stretch& stretch : stretches) {
    for (const bool down : {true, false}) {
      for (const double lean : {-0.4, 0.4}) {
        for (const bool firstLeans : {true, false}) {
          for (const bool stretchFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "stretch from " << stretch.top.x << " down " << down << " lean "
                                              << lean << " first leans " << firstLeans << " first " << stretchFirst);
            const Vec3_t from = down ? stretch.top : stretch.bottom, to = down ? stretch.bottom : stretch.top;
            auto along = [&](double t) {
              return Vec3_t{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, 0};
            };
            // The vertex more: halfway, moved square to the stretch.
            const double length = std::hypot(to.x - from.x, to.y - from.y), off = lean * Chord();
            const Vec3_t middle{along(0.5).x + off * (to.y - from.y) / length,
                                along(0.5).y - off * (to.x - from.x) / length, 0};
            const PointRun plain = {from, along(0.3), along(0.7), to};
            const PointRun leaning = {from, along(0.3), middle, along(0.7), to};
            PointRun there = firstLeans ? leaning : plain, back = firstLeans ? plain : leaning;
            std::reverse(back.begin(), back.end());
            std::vector<PointRun> runs = {outline, side};
            runs.insert(stretchFirst ? runs.begin() : runs.end(), {there, back});
            Region region({PolylineTrace(outline)});
            OwnedTraceList passes;
            for (const PointRun& run : runs) ASSERT_EQ(TraceListAppend(PolylineTrace(run), &passes.l), ERR_OK);
            TraceListListNode_t* rests = nullptr;
            ASSERT_EQ(TraceUncutPassRestRegions(kRadius, kFin, 0.0, &tol, nullptr, region.ring, passes.l, &rests),
                      ERR_OK);
            EXPECT_EQ(RestsHolding(rests, west), 1) << "one rest region holds the material west of the stretch";
            EXPECT_EQ(RestsHolding(rests, east), 1) << "one rest region holds the material east of the stretch";
            TraceListListFree(&rests);
          }
        }
      }
    }
  }
}

// The innermost of square loops round the middle of a square centre region,
// a little more than the radius from the middle, leaves a hole there: a
// column of the level's whole step, however small across. A hole whose
// area is below a chord tolerance (in the length's units) is a rest as much
// as a larger one; a loop nearer than the radius leaves none.
TEST(TraceUncutPassRestRegions, FindsAHoleSmallerThanAChordToleranceInArea) {
  constexpr double kRadius = 2.0;
  constexpr double kFin = 0.05;
  const double tol = Chord() / 4;
  struct Case {
    const char* name;
    double innermost;  // the half side of the innermost loop
    bool rest;
  };
  const Case cases[] = {
      {"a hole wider than the radius", 3.1, true},
      {"a hole 0.03 across", kRadius + 0.015, true},
      {"a hole 0.01 across", kRadius + 0.005, true},
      {"no hole", kRadius - 0.1, false},
  };
  const Vec3_t centre{31.2173, 24.6041, -2.25};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double across = 2 * (c.innermost - kRadius);
    if (c.rest && across < 1) {
      ASSERT_LT(across * across, Chord()) << "the hole's area is below a chord tolerance";
    }
    Region region({TurnedSquare(centre, 8.0, 0.2137, centre.z)});
    OwnedTraceList passes;
    // Loops 2.5 apart out to the region's outline: their reaches meet
    // across the corners too.
    std::vector<double> halves;
    for (double half = c.innermost; half < 8.0; half += 2.5) halves.push_back(half);
    halves.push_back(8.0);
    for (const double half : halves)
      ASSERT_EQ(TraceListAppend(TurnedSquare(centre, half, 0.2137, centre.z), &passes.l), ERR_OK);
    TraceListListNode_t* rests = nullptr;
    ASSERT_EQ(TraceUncutPassRestRegions(kRadius, kFin, centre.z, &tol, nullptr, region.ring, passes.l, &rests), ERR_OK);
    if (!c.rest || rests == nullptr) {
      EXPECT_EQ(rests != nullptr, c.rest);
      TraceListListFree(&rests);
      continue;
    }
    EXPECT_EQ(rests->next, rests) << "one rest region";
    int32_t state = TRACE_NEST_OUTSIDE;
    TraceNestNode_t* nest = nullptr;
    ASSERT_EQ(TraceNestFromList(rests->traces, &nest), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
    EXPECT_EQ(TraceNestClassifyPoint(&centre, nest, &state), ERR_OK);
    EXPECT_EQ(state, TRACE_NEST_INSIDE) << "the rest's centres reach the middle";
    TraceNestFree(&nest);
    TraceListListFree(&rests);
  }
}

}  // namespace
