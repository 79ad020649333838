// Coverage of pocketing and facing passes: a disc of the tool radius swept
// along every pass and link of the groups must cover the tool-centre region
// grown by the tool radius (Clipper, round joins), except within the
// tolerance of its outline and in corner spikes and slivers no wider than the stepover,
// and every tool centre must stay inside the region grown by the tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "regions/TRACEFacing.h"
#include "tests/support/clipper_util.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceListUtil.h"
#include "trace/tracePolyline.h"

namespace {

Trace_t* Flagged(const PointRun& pts, int32_t flag, const std::vector<int32_t>& special = {}) {
  Trace_t* t = PolylineTrace(pts);
  RingNode_t* n = t->nodes;
  size_t i = 0;
  do {
    TraceNodeVertex(n)->flags = i < special.size() ? special[i] : flag;
    ++i;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return t;
}

Trace_t* Circle(double cx, double cy, double r, bool clockwise) {
  const Vec3_t c{cx, cy, 0}, x{1, 0, 0}, n{0, 0, clockwise ? -1.0 : 1.0};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &x, &n, &t), ERR_OK);
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  if ((o == -1) != clockwise) RingReverse(t);
  TraceSetVertexFlags(1, t);
  return t;
}

struct Region {
  OwnedTraceList traces;
  TraceNestNode_t* ring = nullptr;
  Region(Trace_t* boundary, const std::vector<Trace_t*>& islands) {
    EXPECT_EQ(TraceListAppend(boundary, &traces.l), ERR_OK);
    for (Trace_t* i : islands) EXPECT_EQ(TraceListAppend(i, &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
  }
  ~Region() { TraceNestFree(&ring); }
};

ClipperLib::Paths Offset(const ClipperLib::Paths& in, double delta, double chord) {
  ClipperLib::ClipperOffset o;
  o.ArcTolerance = chord * kClipperScale;
  o.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  o.Execute(out, delta * kClipperScale);
  return out;
}

// Cells of a raster inside the paths (non-zero winding) by scan lines.
struct Raster {
  double x0, y0, cell;
  int nx, ny;
  std::vector<char> v;
  Raster(double ax, double ay, double bx, double by, double c)
      : x0(ax), y0(ay), cell(c), nx(static_cast<int>(std::ceil((bx - ax) / c))),
        ny(static_cast<int>(std::ceil((by - ay) / c))), v(static_cast<size_t>(nx) * ny, 0) {}
  double X(int i) const { return x0 + (i + 0.5) * cell; }
  double Y(int j) const { return y0 + (j + 0.5) * cell; }
  char& At(int i, int j) { return v[static_cast<size_t>(j) * nx + i]; }
  void FillInside(const ClipperLib::Paths& paths, char value = 1) {
    for (int j = 0; j < ny; ++j) {
      const double y = Y(j) * kClipperScale;
      std::vector<std::pair<double, int>> xs;
      for (const auto& p : paths)
        for (size_t k = 0; k < p.size(); ++k) {
          const auto& a = p[k];
          const auto& b = p[(k + 1) % p.size()];
          const double ay = static_cast<double>(a.Y), by = static_cast<double>(b.Y);
          if ((ay <= y) == (by <= y)) continue;
          const double t = (y - ay) / (by - ay);
          xs.push_back({(static_cast<double>(a.X) + t * static_cast<double>(b.X - a.X)) / kClipperScale,
                        by > ay ? 1 : -1});
        }
      std::sort(xs.begin(), xs.end());
      int winding = 0;
      for (size_t k = 0; k + 1 < xs.size(); ++k) {
        winding += xs[k].second;
        if (winding == 0) continue;
        const int i0 = std::max(0, static_cast<int>(std::ceil((xs[k].first - x0) / cell - 0.5)));
        const int i1 = std::min(nx - 1, static_cast<int>(std::floor((xs[k + 1].first - x0) / cell - 0.5)));
        for (int i = i0; i <= i1; ++i) At(i, j) |= value;
      }
    }
  }
  // Marks (value 2) the cells within r of the segment.
  void Sweep(const Vec3_t& a, const Vec3_t& b, double r) {
    const int i0 = std::max(0, static_cast<int>((std::min(a.x, b.x) - r - x0) / cell) - 1);
    const int i1 = std::min(nx - 1, static_cast<int>((std::max(a.x, b.x) + r - x0) / cell) + 1);
    const int j0 = std::max(0, static_cast<int>((std::min(a.y, b.y) - r - y0) / cell) - 1);
    const int j1 = std::min(ny - 1, static_cast<int>((std::max(a.y, b.y) + r - y0) / cell) + 1);
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        const double px = X(i) - a.x, py = Y(j) - a.y;
        const double t = l2 > 0 ? std::clamp((px * dx + py * dy) / l2, 0.0, 1.0) : 0.0;
        const double ex = px - t * dx, ey = py - t * dy;
        if (ex * ex + ey * ey <= r * r) At(i, j) |= 2;
      }
  }
};

bool InsidePaths(const ClipperLib::Paths& paths, double x, double y) {
  const ClipperLib::IntPoint p = ClipperPoint(x, y);
  int winding = 0;
  for (const auto& path : paths) {
    const int in = ClipperLib::PointInPolygon(p, path);
    if (in == -1) return true;
    if (in != 0) winding += ClipperLib::Orientation(path) ? 1 : -1;
  }
  return winding != 0;
}

struct CoverageResult {
  int uncovered = 0;
  // Uncovered cells of the tool-centre region itself (less the tolerance).
  int uncoveredInside = 0;
  double largestSpike = 0;
  int centresOutside = 0;
};

// The groups of the region swept by the tool; the region's outline (its
// traces flattened) judged by Clipper.
CoverageResult Coverage(const TraceNestNode_t* region, double r, double tol, double sweep = 0) {
  if (sweep <= 0) sweep = r;
  ClipperLib::Paths outline;
  outline.push_back(ClipperPathOf(tol / 4, region->boundary));
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(region->boundary, &o), ERR_OK);
  if (o == -1) ClipperLib::ReversePath(outline.back());
  if (region->children != nullptr) {
    const TraceNestNode_t* c = region->children;
    do {
      outline.push_back(ClipperPathOf(tol / 4, c->boundary));
      if (ClipperLib::Orientation(outline.back())) ClipperLib::ReversePath(outline.back());
      c = TraceNestNext(c);
    } while (c != region->children);
  }
  const ClipperLib::Paths required = Offset(outline, r - tol, tol / 4);
  const ClipperLib::Paths allowed = Offset(outline, tol, tol / 4);
  ClipperLib::IntRect box = ClipperLib::ClipperBase().GetBounds();
  {
    ClipperLib::Clipper c;
    c.AddPaths(required, ClipperLib::ptSubject, true);
    box = c.GetBounds();
  }
  const double cell = tol;
  Raster raster(box.left / kClipperScale - 1, box.top / kClipperScale - 1, box.right / kClipperScale + 1,
                box.bottom / kClipperScale + 1, cell);
  raster.FillInside(required);
  raster.FillInside(Offset(outline, -tol, tol / 4), 4);
  CoverageResult res;
  const TraceListListNode_t* g = region->traceLists;
  EXPECT_NE(g, nullptr);
  if (g == nullptr) return res;
  do {
    const TraceListNode_t* p = g->traces;
    do {
      Array_t* pts = nullptr;
      EXPECT_EQ(TracePolylinePoints(tol / 4, p->trace, &pts), ERR_OK);
      const int n = ArrayCount(pts);
      for (int k = 0; k < n; ++k) {
        const Vec3_t& a = *static_cast<const Vec3_t*>(ArrayAt(pts, k));
        if (!InsidePaths(allowed, a.x, a.y)) ++res.centresOutside;
        const Vec3_t& b = *static_cast<const Vec3_t*>(ArrayAt(pts, k + 1 < n ? k + 1 : k));
        raster.Sweep(a, b, sweep);
      }
      ArrayFree(pts);
      p = TraceListNext(p);
    } while (p != g->traces);
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != region->traceLists);
  // Uncovered required cells; the width of the widest uncovered stripe:
  // twice the largest step count from an uncovered cell to a cell that is
  // covered or not required (a breadth-first walk from those cells).
  std::vector<int> dist(raster.v.size(), -1);
  std::vector<std::pair<int, int>> front;
  for (int j = 0; j < raster.ny; ++j)
    for (int i = 0; i < raster.nx; ++i) {
      const size_t at = static_cast<size_t>(j) * raster.nx + i;
      if ((raster.v[at] & 3) == 1) {
        ++res.uncovered;
        if ((raster.v[at] & 4) != 0) ++res.uncoveredInside;
      } else {
        dist[at] = 0;
        front.push_back({i, j});
      }
    }
  int deepest = 0;
  for (size_t k = 0; k < front.size(); ++k) {
    const auto [ci, cj] = front[k];
    const int d = dist[static_cast<size_t>(cj) * raster.nx + ci];
    const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
    for (int m = 0; m < 4; ++m) {
      const int ni = ci + di[m], nj = cj + dj[m];
      if (ni < 0 || nj < 0 || ni >= raster.nx || nj >= raster.ny) continue;
      const size_t nat = static_cast<size_t>(nj) * raster.nx + ni;
      if (dist[nat] >= 0) continue;
      dist[nat] = d + 1;
      deepest = std::max(deepest, d + 1);
      front.push_back({ni, nj});
    }
  }
  res.largestSpike = 2.0 * deepest * cell;
  return res;
}

constexpr double kTol = 0.05;

TEST(RegionPassCoverage, PocketWithTwoIslandsAndANeckIsCutWholeWithLeftovers) {
  const double r = 1.5, step = 2.2;
  // Two rooms joined by a neck of width 4; a square island in the left room
  // and a round one in the right.
  Region region(Flagged({{0, 0, 0},
                         {16, 0, 0},
                         {16, 6, 0},
                         {20, 6, 0},
                         {20, 0, 0},
                         {36, 0, 0},
                         {36, 20, 0},
                         {20, 20, 0},
                         {20, 10, 0},
                         {16, 10, 0},
                         {16, 20, 0},
                         {0, 20, 0},
                         {0, 0, 0}},
                        1),
                {Flagged({{5, 7, 0}, {5, 11, 0}, {9, 11, 0}, {9, 7, 0}, {5, 7, 0}}, 1), Circle(28, 10, 2.5, true)});
  ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 1, r, 0, step, kTol, nullptr, nullptr, region.ring,
                              region.ring->children),
            ERR_OK);
  const CoverageResult c = Coverage(region.ring, r, kTol);
  std::printf("pocket: %d uncovered cells, widest uncovered stripe %.3f\n", c.uncovered, c.largestSpike);
  EXPECT_EQ(c.centresOutside, 0);
  EXPECT_LE(c.largestSpike, step);
  // The judge sees stripes: a tool of half the radius leaves them.
  const CoverageResult thin = Coverage(region.ring, r, kTol, r / 2);
  EXPECT_GT(thin.uncovered, 1000);
  EXPECT_GT(thin.largestSpike, 0.5);
}

TEST(RegionPassCoverage, FacingWithTwoOpenSidesAndAnIslandIsCutWhole) {
  const double r = 1.5, step = 2.2;
  // The lower and upper sides open (edge kind 2), the others walls: a
  // segment is a wall where either end carries kind 1, so the corners hold
  // kind 1 and the open sides start and end a hundredth from them.
  Region region(Flagged({{0, 0, 0},
                         {0.01, 0, 0},
                         {29.99, 0, 0},
                         {30, 0, 0},
                         {30, 20, 0},
                         {29.99, 20, 0},
                         {0.01, 20, 0},
                         {0, 20, 0},
                         {0, 0, 0}},
                        2, {1, 2, 2, 1, 1, 2, 2, 1, 1}),
                {Circle(15, 10, 3, true)});
  ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, r, 0, step, kTol, nullptr, nullptr, region.ring,
                              region.ring->children),
            ERR_OK);
  const CoverageResult c = Coverage(region.ring, r, kTol);
  std::printf("facing: %d uncovered cells, widest uncovered stripe %.3f\n", c.uncovered, c.largestSpike);
  EXPECT_EQ(c.centresOutside, 0);
  EXPECT_LE(c.largestSpike, step);
}

TEST(RegionPassCoverage, FacingWhereGrownFrontsMeetLeavesNoStripe) {
  // Upper and lower sides open, two round islands: the fronts grown from the
  // walls and about the islands meet in several places at once, so a loop
  // that holds the fronts of both islands holds, further down, loops that
  // part again. With the tool radius no smaller than the stepover, the
  // passes leave nothing but the tolerance band.
  struct Case {
    double step, r, islandX;
  };
  const Case cases[] = {{1.0, 1.0, 16.3}, {2.0, 2.0, 16.3}, {1.0, 1.2, 14.0}, {1.5, 1.5, 18.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stepover " << k.step << " radius " << k.r << " islands " << k.islandX);
    Region region(Flagged({{-40, -24, 0},
                           {-39.99, -24, 0},
                           {39.99, -24, 0},
                           {40, -24, 0},
                           {40, 24, 0},
                           {39.99, 24, 0},
                           {-39.99, 24, 0},
                           {-40, 24, 0},
                           {-40, -24, 0}},
                          2, {1, 2, 2, 1, 1, 2, 2, 1, 1}),
                  {Circle(-k.islandX, 0, 4, true), Circle(k.islandX, 0, 4, true)});
    ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, k.r, 0, k.step, kTol, nullptr, nullptr, region.ring,
                                region.ring->children),
              ERR_OK);
    const CoverageResult c = Coverage(region.ring, k.r, kTol);
    std::printf("fronts meeting: %d uncovered cells (%d inside), widest uncovered stripe %.3f\n", c.uncovered,
                c.uncoveredInside, c.largestSpike);
    EXPECT_EQ(c.centresOutside, 0);
    // Inside the region every cell is cut; beyond its open sides, where
    // the passes end on the boundary, the scallops between pass ends stay
    // within the stepover.
    EXPECT_EQ(c.uncoveredInside, 0);
    EXPECT_LE(c.largestSpike, k.step);
  }
}

TEST(RegionPassCoverage, PocketWithTwoRoundIslandsAndLeftoversLeavesNothingInside) {
  // A closed pocket with two round islands near each other and near the
  // walls, leftovers on: the leftover passes cut what the loops leave
  // between the offsets and the islands.
  struct Case {
    double step, r, islandX;
  };
  std::vector<Case> cases = {{2.2, 1.5, 8.0}, {1.0, 1.0, 9.3}, {1.5, 1.0, 8.5}, {2.0, 1.2, 7.0}};
  // The islands close to each other and to the walls at stepovers around the
  // tool's diameter: leftovers beside the islands, loops touching them.
  for (double step : {1.0, 1.6, 2.0}) {
    for (double r : {0.8, 1.2}) {
      for (double x : {6.0, 6.6, 7.4, 9.0}) cases.push_back({step, r, x});
    }
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stepover " << k.step << " radius " << k.r << " islands " << k.islandX);
    Region region(Flagged({{-20, -12, 0}, {20, -12, 0}, {20, 12, 0}, {-20, 12, 0}, {-20, -12, 0}}, 1),
                  {Circle(-k.islandX, 0, 3, true), Circle(k.islandX, 1, 2.5, true)});
    ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 1, k.r, 0, k.step, kTol, nullptr, nullptr, region.ring,
                                region.ring->children),
              ERR_OK);
    const CoverageResult c = Coverage(region.ring, k.r, kTol);
    std::printf("pocket, leftovers: %d uncovered cells (%d inside), widest uncovered stripe %.3f\n", c.uncovered,
                c.uncoveredInside, c.largestSpike);
    EXPECT_EQ(c.centresOutside, 0);
    EXPECT_LE(c.largestSpike, k.step);
  }
}

TEST(RegionPassCoverage, PocketLoopsTouchingAnIslandStayOutsideIt) {
  // Two round islands; with the left one 9 from the pocket's centre its edge
  // lies 8 from the wall, a whole number of stepovers for 1, 1.6 and 2: a
  // loop touches it at one point on the way in. Split there, the loop was
  // chained pinched at that point and its next offset turned the island's
  // lobe inside out, into passes inside the island.
  for (double step : {1.0, 1.6, 2.0}) {
    for (double r : {0.8, 1.2}) {
      for (double x : {6.0, 6.6, 7.4, 9.0}) {
        SCOPED_TRACE(testing::Message() << "stepover " << step << " radius " << r << " islands " << x);
        Region region(Flagged({{-20, -12, 0}, {20, -12, 0}, {20, 12, 0}, {-20, 12, 0}, {-20, -12, 0}}, 1),
                      {Circle(-x, 0, 3, true), Circle(x, 1, 2.5, true)});
        ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, 0, r, 0, step, kTol, nullptr, nullptr, region.ring,
                                    region.ring->children),
                  ERR_OK);
        EXPECT_EQ(Coverage(region.ring, r, kTol).centresOutside, 0);
      }
    }
  }
}

// A clockwise toothed star: teeth points at the outer radius, roots at the
// inner one.
Trace_t* ToothedIsland(double cx, double cy, double inner, double outer, int teeth) {
  PointRun pts;
  for (int i = 0; i <= 2 * teeth; ++i) {
    const double a = -M_PI * i / teeth, rr = i % 2 == 0 ? outer : inner;
    pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a), 0});
  }
  pts.back() = pts.front();
  return Flagged(pts, 1);
}

// A clockwise square of the given half side turned by the angle.
Trace_t* TurnedSquare(double cx, double cy, double half, double angle) {
  PointRun pts;
  for (int i = 0; i <= 4; ++i) {
    const double a = angle - M_PI / 2 * i + M_PI / 4;
    pts.push_back({cx + half * std::sqrt(2.0) * std::cos(a), cy + half * std::sqrt(2.0) * std::sin(a), 0});
  }
  pts.back() = pts.front();
  return Flagged(pts, 1);
}

TEST(RegionPassCoverage, PocketWithToothedAndSquareIslandsKeepsEveryCentreOutside) {
  // Islands with sharp corners and fine teeth at several distances from the
  // walls and from each other, with and without leftovers: no tool centre
  // inside an island, no stripe wider than the stepover. With the star 9
  // from the centre its teeth touch loops at whole stepovers: a loop chained
  // through such a touching point was pinched there and the levels inside it
  // were lost.
  for (int leftover : {0, 1}) {
    for (double step : {1.0, 2.0}) {
      for (double r : {0.8, 1.2}) {
        for (double x : {9.0, 7.5, 6.0}) {
          for (double turn : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "leftover " << leftover << " stepover " << step << " radius " << r
                                            << " star at " << -x << " square turned " << turn);
            Region region(Flagged({{-20, -12, 0}, {20, -12, 0}, {20, 12, 0}, {-20, 12, 0}, {-20, -12, 0}}, 1),
                          {ToothedIsland(-x, 0, 2, 3, 12), TurnedSquare(x - 1, 1, 2, turn)});
            ASSERT_EQ(TraceFacingRegion(nullptr, 1, 0, leftover, r, 0, step, kTol, nullptr, nullptr, region.ring,
                                        region.ring->children),
                      ERR_OK);
            const CoverageResult c = Coverage(region.ring, r, kTol);
            EXPECT_EQ(c.centresOutside, 0);
            // Above the tool's diameter the stepover leaves bands that only
            // the leftover passes cut.
            if (leftover != 0 || step < 2 * r) {
              EXPECT_LE(c.largestSpike, step);
            }
          }
        }
      }
    }
  }
}

}  // namespace
