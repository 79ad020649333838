/*
 * Tests a flat grid of cells that files mesh triangles by their extent in a local frame and
 * returns the cells near a point. A grid is made from a local box and a cell size, triangles are
 * added through a frame, and a query puts pointers to cells into a ring, from which the tests read
 * the triangle lists. Small hand-made cases fix cell counts, border handling and refusals, and a
 * random mesh checks that no triangle within reach is missed. Grids belong to a smart pointer
 * except while an update may replace them.
 */
#include "position/internal/Grid4Ax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "base/ring.h"
#include "tests/support/mesh_fixtures.h"

namespace {

struct GridDeleter {
  // GridFree wants the address of a pointer and gets that of the deleter's own copy; the smart
  // pointer drops its value itself.
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using GridPtr = std::unique_ptr<MeshGrid_t, GridDeleter>;

// Only u and v are set; the third extent stays zero.
Box_t LocalBox(double u0, double v0, double u1, double v1) {
  Box_t b{};
  b.min[0] = u0, b.min[1] = v0, b.max[0] = u1, b.max[1] = v1;
  return b;
}

CvFrame_t Identity() {
  CvFrame_t f{};
  // The matrix holds the local axes by rows: elements 0 to 2 are the u direction, 3 to 5 the v
  // direction, 6 to 8 the normal.
  f.axes.m[0] = f.axes.m[4] = f.axes.m[8] = 1.0;
  return f;
}

// A frame turned by the angle about Z with its origin at o.
CvFrame_t Turned(double angle, Vec3_t o) {
  CvFrame_t f{};
  f.origin = o;
  const double c = std::cos(angle), s = std::sin(angle);
  // At an angle of 0.7 the u axis is about (0.765, 0.644, 0) and the v axis (-0.644, 0.765, 0).
  f.axes.m[0] = c, f.axes.m[1] = s;
  f.axes.m[3] = -s, f.axes.m[4] = c;
  f.axes.m[8] = 1.0;
  return f;
}

std::vector<MeshGridCell_t*> Cells(Ring_t* ring) {
  std::vector<MeshGridCell_t*> out;
  RingNode_t* first = RingFirstNode(ring);
  // The ring is circular, so the walk ends on coming back to the first node; an empty ring gives
  // null at once.
  for (RingNode_t* n = first; n != nullptr;) {
    MeshGridCell_t* c = nullptr;
    // The payload holds a pointer to a cell, not a cell. Copying its bytes needs no alignment of
    // the payload.
    memcpy(&c, n->payload, sizeof(c));
    out.push_back(c);
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return out;
}

TEST(Grid4AxCreate, CellSizeCountsAndRefusals) {
  struct Case {
    Box_t box;
    double cell;
    double wantCell;
    int32_t nu, nv;
  };
  // The cell grows to a hundredth of the longer side if it is smaller, and one border cell is
  // added at each end. So 1000 by 0 with cell 1 gives cell 10, 1000 / 10 + 2 = 102 columns and 0 +
  // 2 = 2 rows; a side of 10.5 rounds up to 11 cells, plus 2 is 13.
  const Case cases[] = {
      {LocalBox(0, 0, 1000, 0), 1.0, 10.0, 102, 2},
      {LocalBox(0, 0, 10, 5), 1.0, 1.0, 12, 7},
      {LocalBox(0, 0, 10.5, 5), 1.0, 1.0, 13, 7},
      {LocalBox(0, 0, 50, 500), 1.0, 5.0, 12, 102},
  };
  for (const Case& k : cases) {
    MeshGrid_t* g = nullptr;
    ASSERT_EQ(Grid4AxCreate(nullptr, &k.box, k.cell, &g), ERR_OK);
    GridPtr owner(g);
    EXPECT_DOUBLE_EQ(g->cellSize, k.wantCell);
    EXPECT_EQ(g->nx, k.nu);
    EXPECT_EQ(g->ny, k.nv);
    EXPECT_EQ(g->kinds, MESH_GRID_TRIANGLES);
    EXPECT_DOUBLE_EQ(g->xMin, k.box.min[0] - k.wantCell);
    EXPECT_NE(g->cells[0].triangles, nullptr);
    // The grid was made for triangles only, so the vertex list is not allocated.
    EXPECT_EQ(g->cells[0].vertices, nullptr);
  }
  MeshGrid_t* g = nullptr;
  // A missing box is no error: the call succeeds and gives no grid.
  EXPECT_EQ(Grid4AxCreate(nullptr, nullptr, 1.0, &g), ERR_OK);
  EXPECT_EQ(g, nullptr);
  const Box_t b = LocalBox(0, 0, 1, 1);
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(Grid4AxCreate(nullptr, &b, bad, &g), ERR_BAD_ARG);
  Box_t nanBox = b;
  nanBox.max[0] = std::nan("");
  EXPECT_EQ(Grid4AxCreate(nullptr, &nanBox, 1.0, &g), ERR_BAD_ARG);
  // One check covers the refusals above: none of them left a grid in the output.
  EXPECT_EQ(g, nullptr);
}

TEST(Grid4AxAddTriangle, BorderTriangleGoesBothSidesAndOneBeyond) {
  const Box_t box = LocalBox(0, 0, 10, 10);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(Grid4AxCreate(nullptr, &box, 1.0, &g), ERR_OK);
  GridPtr owner(g);
  meshtest::MeshPtr m = meshtest::NewMesh();
  // A thin triangle whose u range is the border u = 5 (cells i = 5 and 6 meet there, the grid starting at -1).
  meshtest::AddTri(m.get(), {5, 2.5, 0}, {5, 2.6, 0}, {5, 2.7, 0.5});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  const CvFrame_t f = Identity();
  ASSERT_EQ(Grid4AxAddTriangle(&f, g, &m->triangles[0]), ERR_OK);
  std::set<int32_t> rows;
  // Cells are stored with j running fastest, so cell (i, j) is at i * ny + j. Only i is collected,
  // whatever the extent in v.
  for (int32_t i = 0; i < g->nx; ++i)
    for (int32_t j = 0; j < g->ny; ++j)
      if (g->cells[i * g->ny + j].triangles->count > 0) rows.insert(i);
  // The border lies (5 - -1) / 1 = 6 cells from the start, between cells 5 and 6; one more cell on
  // each side gives 4 to 7.
  EXPECT_EQ(rows, (std::set<int32_t>{4, 5, 6, 7}));
  // Hidden and null triangles add nothing.
  m->triangles[0].flags |= MESH_F_HIDDEN;
  GridPtr other;
  MeshGrid_t* h = nullptr;
  ASSERT_EQ(Grid4AxCreate(nullptr, &box, 1.0, &h), ERR_OK);
  other.reset(h);
  ASSERT_EQ(Grid4AxAddTriangle(&f, h, &m->triangles[0]), ERR_OK);
  ASSERT_EQ(Grid4AxAddTriangle(&f, h, nullptr), ERR_OK);
  int filed = 0;
  for (int32_t c = 0; c < h->nx * h->ny; ++c) filed += h->cells[c].triangles->count;
  EXPECT_EQ(filed, 0);
}

TEST(Grid4AxCellsNear, RadiusZeroTakesTheThreeByThreeBlock) {
  const Box_t box = LocalBox(0, 0, 10, 10);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(Grid4AxCreate(nullptr, &box, 1.0, &g), ERR_OK);
  GridPtr owner(g);
  const CvFrame_t f = Identity();
  struct Case {
    Vec3_t p;
    size_t count;
  };
  // The grid has 12 by 12 cells from -1 to 11. The point 4.5 falls in cell 5 and takes 4 to 6 both
  // ways, 9 cells. At -0.9 it falls in cell 0, where the missing neighbour is cut off: 2 by 3, and
  // 2 by 2 in the corner.
  for (const Case& k : {Case{{4.5, 4.5, 0}, 9u}, Case{{-0.9, 4.5, 0}, 6u}, Case{{-0.9, -0.9, 0}, 4u}}) {
    Ring_t* ring = nullptr;
    ASSERT_EQ(RingCreate(sizeof(MeshGridCell_t*), &ring), ERR_OK);
    ASSERT_EQ(Grid4AxCellsNear(&k.p, 0.0, &f, g, ring), ERR_OK);
    EXPECT_EQ(Cells(ring).size(), k.count);
    RingDestroy(&ring);
  }
}

// Every triangle whose local box comes within the radius of a point lies in
// one of the cells collected for it, in a turned and moved frame.
TEST(Grid4AxCellsNear, FindsEveryTriangleWithinReach) {
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> u(-20.0, 20.0), d(-1.5, 1.5);
  meshtest::MeshPtr m = meshtest::NewMesh(512);
  for (int k = 0; k < 400; ++k) {
    // Braced initialisers are evaluated left to right, so the draws keep the order x, y, z.
    const Vec3_t a{u(rng), u(rng), u(rng)};
    // The last corner is drawn first, as the triangles were first drawn.
    const Vec3_t c{a.x + d(rng), a.y + d(rng), a.z + d(rng)};
    const Vec3_t b{a.x + d(rng), a.y + d(rng), a.z};
    meshtest::AddTri(m.get(), a, b, c);
  }
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  const CvFrame_t f = Turned(0.7, {3, -2, 1});
  DArrayPtr_t* all = nullptr;
  ASSERT_EQ(DArrayPtrCreate(64, &all), ERR_OK);
  for (int32_t k = 0; k < m->triangleCount; ++k) ASSERT_EQ(DArrayPtrAppend(&m->triangles[k], all), ERR_OK);
  MeshGrid_t* g = nullptr;
  const Vec3_t a{-25, -25, 0}, b{25, 25, 0};
  // The grid pointer goes in as null, so this call makes the grid; the triangles are filed by the
  // next one.
  ASSERT_EQ(Grid4AxUpdateForSegment(&f, all, &a, &b, 2.0, &g), ERR_OK);
  GridPtr owner(g);
  ASSERT_EQ(Grid4AxAddTriangles(&f, all, g), ERR_OK);
  auto local = [&](const Vec3_t& p, double* lu, double* lv) {
    const Vec3_t q{p.x - f.origin.x, p.y - f.origin.y, p.z - f.origin.z};
    *lu = f.axes.m[0] * q.x + f.axes.m[1] * q.y + f.axes.m[2] * q.z;
    *lv = f.axes.m[3] * q.x + f.axes.m[4] * q.y + f.axes.m[5] * q.z;
  };
  int checked = 0;
  for (int i = 0; i < 50; ++i) {
    const Vec3_t p{u(rng) * 0.8, u(rng) * 0.8, 0};
    const double radius = std::fabs(d(rng)) * 3;
    Ring_t* ring = nullptr;
    ASSERT_EQ(RingCreate(sizeof(MeshGridCell_t*), &ring), ERR_OK);
    ASSERT_EQ(Grid4AxCellsNear(&p, radius, &f, g, ring), ERR_OK);
    // A triangle may be filed in several cells; the set counts it once.
    std::set<const MeshTriangle_t*> found;
    for (MeshGridCell_t* c : Cells(ring))
      for (int32_t k = 0; k < c->triangles->count; ++k)
        found.insert(static_cast<const MeshTriangle_t*>(DArrayPtrGet(c->triangles, k)));
    RingDestroy(&ring);
    double pu = 0, pv = 0;
    local(p, &pu, &pv);
    for (int32_t k = 0; k < m->triangleCount; ++k) {
      MeshVertex_t* v[3];
      ASSERT_EQ(MeshTriangleVertices(&m->triangles[k], v), ERR_OK);
      // The extents start inverted, so the first corner sets all four.
      double u0 = HUGE_VAL, u1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
      for (MeshVertex_t* q : v) {
        double lu = 0, lv = 0;
        local(MeshVertexPoint(q), &lu, &lv);
        u0 = std::min(u0, lu), u1 = std::max(u1, lu), v0 = std::min(v0, lv), v1 = std::max(v1, lv);
      }
      // The gap from the point to the box along each axis, zero inside it. For a range 2 to 4 and
      // a point at 1 it is max(0, 1, -3) = 1.
      const double du = std::max({0.0, u0 - pu, pu - u1}), dv = std::max({0.0, v0 - pv, pv - v1});
      // Only misses count as failures; the cells may hold triangles farther away. Points outside
      // the grid are left out.
      if (std::hypot(du, dv) <= radius && pu > g->xMin && pu < g->xMax && pv > g->yMin && pv < g->yMax) {
        EXPECT_TRUE(found.count(&m->triangles[k]) == 1) << i << " " << k;
        ++checked;
      }
    }
  }
  // Keeps the test from passing because hardly any pair was near enough to be checked.
  EXPECT_GT(checked, 20);
  DArrayPtrFree(all);
}

TEST(Grid4AxUpdate, ReusedOrMadeAgain) {
  const Box_t box = LocalBox(0, 0, 10, 10);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(Grid4AxUpdate(nullptr, &box, 1.0, &g), ERR_OK);
  ASSERT_NE(g, nullptr);
  GridPtr owner(g);
  const int32_t stamp = g->stamp;
  // The same box and cell: kept, lists emptied, a new stamp.
  const Box_t inside = LocalBox(1, 1, 9, 9);
  MeshGrid_t* h = g;
  // The smaller box lies within the built one and 0.5 is below the present cell of 1, so the grid
  // fits and the same pointer comes back.
  ASSERT_EQ(Grid4AxUpdate(nullptr, &inside, 0.5, &h), ERR_OK);
  EXPECT_EQ(h, g);
  EXPECT_NE(h->stamp, stamp);
  // A larger cell, a box beyond the old one: made again.
  owner.release();
  // The update may replace the grid behind h, so the owner has let go of it first; otherwise it
  // would later free a grid that is gone.
  ASSERT_EQ(Grid4AxUpdate(nullptr, &box, 2.0, &h), ERR_OK);
  EXPECT_DOUBLE_EQ(h->cellSize, 2.0);
  const Box_t wider = LocalBox(0, 0, 10, 10.1);
  ASSERT_EQ(Grid4AxUpdate(nullptr, &wider, 2.0, &h), ERR_OK);
  EXPECT_DOUBLE_EQ(h->buildBox.max[1], 10.1);
  owner.reset(h);
}

}  // namespace
