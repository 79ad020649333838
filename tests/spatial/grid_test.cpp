// The cell grid without elements: building the cells and lists, the cell of
// a point, the cells near segments and lines against a walk over every cell,
// the point buckets.
#include "spatial/Grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

struct GridOwner {
  MeshGrid_t* g = nullptr;
  ~GridOwner() { GridFree(&g); }
};

struct RingOwner {
  Ring_t* r = nullptr;
  RingOwner() { EXPECT_EQ(RingCreate(sizeof(void*), &r), ERR_OK); }
  ~RingOwner() { RingDestroy(&r); }
};

Box_t MakeBox(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Box_t{{x0, y0, z0}, {x1, y1, z1}};
}

// The (i, j) of every cell pointer a query put in the ring.
std::set<std::pair<int, int>> CellsInRing(const MeshGrid_t* g, const Ring_t* ring) {
  std::set<std::pair<int, int>> out;
  const RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return out;
  const RingNode_t* n = first;
  do {
    const MeshGridCell_t* cell = *static_cast<MeshGridCell_t* const*>(n->payload);
    const int64_t k = cell - g->cells;
    EXPECT_TRUE(k >= 0 && k < static_cast<int64_t>(g->nx) * g->ny);
    const bool fresh = out.insert({static_cast<int>(k / g->ny), static_cast<int>(k % g->ny)}).second;
    EXPECT_TRUE(fresh) << "a cell given twice";
    n = RingNodeNext(n);
  } while (n != first);
  return out;
}

// The judge's cell of a point: the cell whose half-open square holds it,
// found by walking every cell; points outside the grid go to the nearest
// border cell.
std::pair<int, int> CellByWalk(const MeshGrid_t* g, double x, double y) {
  int bi = x < g->xMin ? 0 : g->nx - 1, bj = y < g->yMin ? 0 : g->ny - 1;
  for (int i = 0; i < g->nx; ++i)
    if (x >= g->xMin + i * g->cellSize && x < g->xMin + (i + 1) * g->cellSize) bi = i;
  for (int j = 0; j < g->ny; ++j)
    if (y >= g->yMin + j * g->cellSize && y < g->yMin + (j + 1) * g->cellSize) bj = j;
  return {bi, bj};
}

double Dist2ToSegment(double qx, double qy, const Vec3_t& a, const Vec3_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((qx - a.x) * dx + (qy - a.y) * dy) / len2 : 0;
  t = std::fmin(1, std::fmax(0, t));
  const double fx = a.x + t * dx - qx, fy = a.y + t * dy - qy;
  return fx * fx + fy * fy;
}

TEST(GridCreateLists, ListsOfTheKindsAndCellSizes) {
  const struct {
    Box_t box;
    double request;
    int32_t kinds;
    int32_t nx, ny;
    double size;
  } cases[] = {
      {MakeBox(0, 0, 0, 10, 4, 1), 0.5, MESH_GRID_TRIANGLES, 22, 10, 0.5},
      // 1000 cells requested a side: held to 500 (grown by one cell a side).
      {MakeBox(0, 0, 0, 100, 1, 1), 0.05, MESH_GRID_VERTICES | MESH_GRID_EDGES, 502, 7, 0.2},
      // Cells no smaller than (w + h) / 750.
      {MakeBox(0, 0, 0, 10, 10, 1), 0.01, MESH_GRID_VERTEX_OFFSETS, 377, 377, 20.0 / 750},
  };
  for (const auto& c : cases) {
    GridOwner o;
    ASSERT_EQ(GridCreateLists(c.kinds, &c.box, c.request, nullptr, 1000, &o.g), ERR_OK);
    EXPECT_EQ(o.g->nx, c.nx);
    EXPECT_EQ(o.g->ny, c.ny);
    EXPECT_NEAR(o.g->cellSize, c.size, 1e-12);
    EXPECT_EQ(o.g->kinds, c.kinds);
    EXPECT_EQ(o.g->geometry, nullptr);
    EXPECT_NEAR(o.g->zMin, c.box.min[2] - 2 * o.g->cellSize, 1e-12);
    EXPECT_NEAR(o.g->zMax, c.box.max[2] + 2 * o.g->cellSize, 1e-12);
    // The grid covers the box grown by one cell.
    EXPECT_LE(o.g->xMin, c.box.min[0] - o.g->cellSize + 1e-12);
    EXPECT_GE(o.g->xMin + o.g->nx * o.g->cellSize, c.box.max[0] + o.g->cellSize - 1e-9);
    const MeshGridCell_t& last = o.g->cells[static_cast<int64_t>(o.g->nx) * o.g->ny - 1];
    for (const GridKindList_t& k : kGridKindLists) {
      EXPECT_EQ(o.g->cells[0].*k.list != nullptr, (c.kinds & k.kind) != 0);
      EXPECT_EQ(last.*k.list != nullptr, (c.kinds & k.kind) != 0);
    }
  }
  GridOwner z;
  const Box_t box = MakeBox(0, 0, 0, 10, 10, 1);
  const double zRange[2] = {-3, 7};
  ASSERT_EQ(GridCreateLists(MESH_GRID_TRIANGLES, &box, 1, zRange, 0, &z.g), ERR_OK);
  EXPECT_EQ(z.g->zMin, -3);
  EXPECT_EQ(z.g->zMax, 7);
  EXPECT_EQ(z.g->cells[0].triangles->perBlock, kGridMinBlock);
}

TEST(GridCreateLists, RefusesBoxesNoCellFits) {
  Box_t empty;
  BoxInitEmpty(&empty);
  const Box_t cases[] = {
      empty,
      MakeBox(1, 1, 0, 1, 1, 0),          // a point: no cell size fits
      MakeBox(0, 0, 0, INFINITY, 1, 1),   // not finite
      MakeBox(0, 0, 0, NAN, 1, 1),
  };
  for (const Box_t& b : cases) {
    MeshGrid_t* g = nullptr;
    EXPECT_EQ(GridCreateLists(MESH_GRID_TRIANGLES, &b, 0, nullptr, 0, &g), ERR_BAD_ARG);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(GridCreateForBox(&b, 0, &g), ERR_BAD_ARG);
    EXPECT_EQ(g, nullptr);
  }
  MeshGrid_t* g = nullptr;
  EXPECT_EQ(GridCreateLists(MESH_GRID_TRIANGLES, nullptr, 1, nullptr, 0, &g), ERR_BAD_ARG);
  EXPECT_EQ(GridCreateBuckets(0, &g), ERR_BAD_ARG);
  EXPECT_EQ(g, nullptr);
  GridFree(nullptr);
  GridFree(&g);
}

TEST(GridListBlock, LoadSpreadOverTheCellsWithinBounds) {
  MeshGrid_t g{};
  g.nx = 10;
  g.ny = 10;
  const struct {
    int64_t load;
    int32_t block;
  } cases[] = {{0, kGridMinBlock}, {2500, 25}, {1000000, kGridMaxBlock}, {-5, kGridMinBlock}};
  for (const auto& c : cases) EXPECT_EQ(GridListBlock(c.load, &g), c.block) << c.load;
}

TEST(GridClearLists, EmptiesTheKindsAndRenewsTheStamp) {
  GridOwner o;
  const Box_t box = MakeBox(0, 0, 0, 4, 4, 1);
  ASSERT_EQ(GridCreateLists(MESH_GRID_VERTICES | MESH_GRID_TRIANGLES, &box, 1, nullptr, 0, &o.g), ERR_OK);
  int dummy[3];
  ASSERT_EQ(DArrayPtrAppend(&dummy[0], o.g->cells[0].vertices), ERR_OK);
  ASSERT_EQ(DArrayPtrAppend(&dummy[1], o.g->cells[3].triangles), ERR_OK);
  const int32_t stamp = o.g->stamp;
  ASSERT_EQ(GridClearLists(MESH_GRID_TRIANGLES, o.g), ERR_OK);
  EXPECT_EQ(o.g->cells[0].vertices->count, 1);
  EXPECT_EQ(o.g->cells[3].triangles->count, 0);
  EXPECT_NE(o.g->stamp, stamp);
  EXPECT_EQ(GridClearLists(MESH_GRID_TRIANGLES, nullptr), ERR_OK);
}

TEST(GridCellOfPoint, MatchesTheCellWalk) {
  GridOwner o;
  const Box_t box = MakeBox(-3.7, 12.1, 0, 41.3, 19.9, 0);
  ASSERT_EQ(GridCreateForBox(&box, 0.9, &o.g), ERR_OK);
  const MeshGrid_t* g = o.g;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> ux(g->xMin - 5, g->xMax + 5), uy(g->yMin - 5, g->yMax + 5);
  const double slack = 1e-6 * g->cellSize;
  for (int k = 0; k < 4000; ++k) {
    const Vec3_t p{ux(rng), uy(rng), 0};
    int32_t i = -1, j = -1;
    ASSERT_EQ(GridCellOfPoint(g, &p, &i, &j), ERR_OK);
    // The grid's index carries a slack of a millionth of a cell downwards:
    // a point that close above a cell's lower edge may land in the cell below.
    const auto want = CellByWalk(g, p.x, p.y);
    const auto below = CellByWalk(g, p.x - slack, p.y - slack);
    EXPECT_TRUE(i == want.first || i == below.first) << p.x;
    EXPECT_TRUE(j == want.second || j == below.second) << p.y;
  }
  int32_t i, j;
  const Vec3_t p{0, 0, 0};
  EXPECT_EQ(GridCellOfPoint(nullptr, &p, &i, &j), ERR_BAD_ARG);
  EXPECT_EQ(GridCellOfPoint(g, nullptr, &i, &j), ERR_BAD_ARG);
}

// Segments of the kinds users have: long CL lines across the part, short
// ones, lines along cell edges, through one point, zero length, reaching
// out of the grid. Every cell the segment passes through is found, and each
// cell found lies within the coverage radius plus the extra of the segment
// and meets the segment's box.
TEST(GridCellsNearSegment, CoversTheCellsTheSegmentCrosses) {
  GridOwner o;
  const Box_t box = MakeBox(0, 0, 0, 30, 20, 5);
  ASSERT_EQ(GridCreateForBox(&box, 1.25, &o.g), ERR_OK);
  const MeshGrid_t* g = o.g;
  const double s = g->cellSize;
  std::vector<std::pair<Vec3_t, Vec3_t>> segments = {
      {{0.3, 0.3, 0}, {29.7, 19.7, 0}},                      // across the part
      {{g->xMin + 3 * s, 2, 0}, {g->xMin + 3 * s, 18, 0}},   // along a cell edge
      {{g->xMin, g->yMin + 4 * s, 0}, {g->xMax, g->yMin + 4 * s, 0}},
      {{7.1, 7.1, 0}, {7.1, 7.1, 0}},                        // a point
      {{-20, 10, 0}, {50, 10.5, 0}},                         // out of the grid on both sides
      {{15, 10, 0}, {15.2, 10.1, 0}},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(g->xMin, g->xMax), uy(g->yMin, g->yMax);
  for (int k = 0; k < 60; ++k) {  // a fan through one point
    const double a = k * 0.1047;
    segments.push_back({{15 - 14 * std::cos(a), 10 - 9 * std::sin(a), 0}, {15 + 14 * std::cos(a), 10 + 9 * std::sin(a), 0}});
  }
  for (int k = 0; k < 200; ++k) segments.push_back({{ux(rng), uy(rng), 0}, {ux(rng), uy(rng), 0}});
  const double extras[] = {0, 0.7};
  for (double extra : extras) {
    for (const auto& [a, b] : segments) {
      RingOwner ring;
      ASSERT_EQ(GridCellsNearSegment(&a, &b, extra, g, ring.r), ERR_OK);
      const auto found = CellsInRing(g, ring.r);
      const double r = GridCoverRadius(s) + extra;
      for (const auto& [i, j] : found) {
        const Vec3_t c = GridCellCentre(g, i, j);
        EXPECT_LE(Dist2ToSegment(c.x, c.y, a, b), r * r * (1 + 1e-12));
        EXPECT_LE(g->xMin + i * s, std::fmax(a.x, b.x) + s * 1e-9);
        EXPECT_GE(g->xMin + (i + 1) * s, std::fmin(a.x, b.x) - s * 1e-9);
      }
      // Points along the part of the segment inside the grid: their cells.
      for (int t = 0; t <= 400; ++t) {
        const double u = t / 400.0;
        const double x = a.x + u * (b.x - a.x), y = a.y + u * (b.y - a.y);
        if (x < g->xMin || x >= g->xMax || y < g->yMin || y >= g->yMax) continue;
        // On a cell edge either cell beside it will do: the filers file with
        // a slack, so an element on the edge is in both.
        const double e = s * 1e-9;
        bool any = false;
        for (double ex : {-e, e})
          for (double ey : {-e, e}) any = any || found.count(CellByWalk(g, x + ex, y + ey)) > 0;
        EXPECT_TRUE(any) << "segment " << a.x << "," << a.y << " - " << b.x << "," << b.y << " misses the point "
                         << x << "," << y;
      }
    }
  }
}

TEST(GridCellsNearLine, CoversTheCellsTheLineCrosses) {
  GridOwner o;
  const Box_t box = MakeBox(-10, -5, 0, 10, 5, 0);
  ASSERT_EQ(GridCreateForBox(&box, 0.8, &o.g), ERR_OK);
  const MeshGrid_t* g = o.g;
  const double s = g->cellSize;
  const double extras[] = {0, 1.5};
  for (double extra : extras) {
    for (int k = 0; k < 48; ++k) {
      const double a = k * 3.14159265358979 / 48;
      const Vec3_t p{0.37, -0.21, 0}, d{std::cos(a), std::sin(a), 0};
      RingOwner ring;
      ASSERT_EQ(GridCellsNearLine(&p, &d, extra, g, ring.r), ERR_OK);
      const auto found = CellsInRing(g, ring.r);
      const double r = GridCoverRadius(s) + extra;
      // The judge: every cell centre's distance to the line, by brute force.
      for (int i = 0; i < g->nx; ++i) {
        for (int j = 0; j < g->ny; ++j) {
          const Vec3_t c = GridCellCentre(g, i, j);
          const double dist = std::fabs((c.x - p.x) * d.y - (c.y - p.y) * d.x);
          if (dist < r * (1 - 1e-9)) {
            EXPECT_TRUE(found.count({i, j})) << i << "," << j;
          } else if (dist > r * (1 + 1e-9)) {
            EXPECT_FALSE(found.count({i, j})) << i << "," << j;
          }
        }
      }
    }
  }
  // A zero direction: the cells around the point.
  const Vec3_t p{0.1, 0.1, 0}, zero{0, 0, 0};
  RingOwner ring;
  ASSERT_EQ(GridCellsNearLine(&p, &zero, 0, g, ring.r), ERR_OK);
  const auto found = CellsInRing(g, ring.r);
  EXPECT_TRUE(found.count(CellByWalk(g, p.x, p.y)));
  EXPECT_LE(found.size(), 4u);
}

TEST(GridCellRange, ClampsToTheGrid) {
  GridOwner o;
  const Box_t box = MakeBox(0, 0, 0, 10, 10, 0);
  ASSERT_EQ(GridCreateForBox(&box, 1, &o.g), ERR_OK);
  const struct {
    double range[4];
    int32_t i0, i1, j0, j1;
  } cases[] = {
      {{-100, 100, -100, 100}, 0, 11, 0, 11},
      {{0.5, 2.5, 3.5, 3.5}, 1, 3, 4, 4},
      {{NAN, 2.5, 3.5, 3.5}, 0, 3, 4, 4},
  };
  for (const auto& c : cases) {
    int32_t i0 = -1, i1 = -1, j0 = -1, j1 = -1;
    ASSERT_EQ(GridCellRange(o.g, c.range, &i0, &i1, &j0, &j1), ERR_OK);
    EXPECT_EQ(i0, c.i0);
    EXPECT_EQ(i1, c.i1);
    EXPECT_EQ(j0, c.j0);
    EXPECT_EQ(j1, c.j1);
  }
}

TEST(GridHashPoint, EqualFloatsShareABucket) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1e4, 1e4);
  const int32_t n = 81397;
  for (int k = 0; k < 2000; ++k) {
    const Vec3_t p{u(rng), u(rng), u(rng)};
    const int32_t h = GridHashPoint(n, &p);
    ASSERT_GE(h, 0);
    ASSERT_LT(h, n);
    // A nudge below single precision keeps the float, so the bucket.
    const Vec3_t q{static_cast<double>(static_cast<float>(p.x)), p.y, p.z};
    EXPECT_EQ(GridHashPoint(n, &q), h);
  }
  const Vec3_t plus{0, 1, 2}, minus{-0.0, 1, 2}, tiny{1e-300, 1, 2};
  EXPECT_EQ(GridHashPoint(n, &plus), GridHashPoint(n, &minus));
  EXPECT_EQ(GridHashPoint(n, &plus), GridHashPoint(n, &tiny));
  const Vec3_t huge{1e300, -1e300, INFINITY};
  const int32_t h = GridHashPoint(n, &huge);
  EXPECT_TRUE(h >= 0 && h < n);
  EXPECT_EQ(GridHashPoint(0, &plus), 0);
  EXPECT_EQ(GridHashPoint(n, nullptr), 0);
}

TEST(GridCreateBuckets, ARowOfCellsWithoutLists) {
  GridOwner o;
  ASSERT_EQ(GridCreateBuckets(97, &o.g), ERR_OK);
  EXPECT_EQ(o.g->nx, 1);
  EXPECT_EQ(o.g->ny, 97);
  for (int k = 0; k < 97; ++k) EXPECT_EQ(o.g->cells[k].vertices, nullptr);
  // A bucket list made by a user is freed with the grid.
  ASSERT_EQ(DArrayPtrCreate(4, &o.g->cells[5].vertices), ERR_OK);
  int x = 0;
  ASSERT_EQ(DArrayPtrAppend(&x, o.g->cells[5].vertices), ERR_OK);
  int seen = 0;
  GridForEachPointer(o.g->cells[5].vertices, [&](void* p) { seen += p == &x; });
  EXPECT_EQ(seen, 1);
}

}  // namespace
