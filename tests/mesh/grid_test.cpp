// The mesh cell grid: sizes, filing rules, queries along segments and lines,
// keeping a grid up to date, and banded grids.
#include "mesh/MeshGridFiling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <set>

#include "base/log.h"
#include "base/ring.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// Takes the lower corner first and then the upper one. The values are stored as given, so swapped
// corners are not put in order.
Box_t MakeBox(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Box_t{{x0, y0, z0}, {x1, y1, z1}};
}

// Lets a failed ASSERT leave a test without leaking the grid. Tests that free or replace the grid
// themselves keep the plain pointer instead, as an owner would free it a second time.
struct GridDeleter {
  void operator()(MeshGrid_t* g) const { GridFree(&g); }
};
using GridPtr = std::unique_ptr<MeshGrid_t, GridDeleter>;

// Compares addresses, not contents. A null list, as in a grid made without that kind, counts as
// not holding the element.
bool ListHolds(const DArrayPtr_t* list, const void* p) {
  if (list == nullptr) return false;
  for (int k = 0; k < list->count; ++k)
    if (DArrayPtrGet(list, k) == p) return true;
  return false;
}

TEST(GridCreate, CellSizesAndCounts) {
  // The requested size is only a wish. For 10 by 10 at 0.01 the cell grows to 10 / 375 = 0.02667,
  // and 375 cells plus one on each side give 377. For 10 by 4 at 0.5 it is kept: 20 + 2 and 8 + 2.
  // For 100 by 1 at 0.05 it becomes 0.2, giving 500 + 2 and 5 + 2.
  const struct {
    Box_t box;
    double request;
    int32_t nx, ny;
    double size;
  } cases[] = {
      {MakeBox(0, 0, 0, 10, 10, 1), 0.01, 377, 377, 0.0266666666666667},
      {MakeBox(0, 0, 0, 10, 4, 1), 0.5, 22, 10, 0.5},
      {MakeBox(0, 0, 0, 100, 1, 1), 0.05, 502, 7, 0.2},
  };
  for (const auto& c : cases) {
    MeshGrid_t* g = nullptr;
    ASSERT_EQ(GridCreate(MESH_GRID_TRIANGLES, nullptr, &c.box, c.request, nullptr, &g), ERR_OK);
    EXPECT_EQ(g->nx, c.nx);
    EXPECT_EQ(g->ny, c.ny);
    EXPECT_NEAR(g->cellSize, c.size, 1e-12);
    // The margin of one cell lies outside the box on the low side, so index 0 belongs to the
    // margin and the box itself starts at index 1.
    EXPECT_NEAR(g->xMin, c.box.min[0] - g->cellSize, 1e-12);
    EXPECT_NEAR(g->zMin, c.box.min[2] - 2 * g->cellSize, 1e-12);  // no geometry, no range
    EXPECT_NE(g->cells[0].triangles, nullptr);
    EXPECT_EQ(g->cells[0].vertices, nullptr);
    EXPECT_EQ(g->cells[0].triangles->perBlock, 20);
    GridFree(&g);
    EXPECT_EQ(g, nullptr);
  }
  MeshGrid_t* g = nullptr;
  // No box is not an error: the call succeeds and makes no grid, so success alone does not mean
  // that there is a grid to use.
  EXPECT_EQ(GridCreate(MESH_GRID_TRIANGLES, nullptr, nullptr, 1, nullptr, &g), ERR_OK);
  EXPECT_EQ(g, nullptr);
  Box_t empty;
  BoxInitEmpty(&empty);
  EXPECT_EQ(GridCreate(MESH_GRID_TRIANGLES, nullptr, &empty, 1, nullptr, &g), ERR_BAD_ARG);
  // A box without extent and a request of 0 leave nothing from which a cell size could be taken,
  // so this is refused like the empty box.
  const Box_t flat = MakeBox(1, 1, 0, 1, 1, 0);
  EXPECT_EQ(GridCreate(MESH_GRID_TRIANGLES, nullptr, &flat, 0, nullptr, &g), ERR_BAD_ARG);
  GridFree(nullptr);
}

TEST(GridCreate, BoxOnlyBucketAndZRange) {
  // A request of 0.1 would need 10000 cells along x. The size is raised to 10 instead, which gives
  // 100 cells and the two of the margin.
  const Box_t box = MakeBox(0, 0, 0, 1000, 10, 5);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreateForBox(&box, 0.1, &g), ERR_OK);
  EXPECT_EQ(g->nx, 102);  // 10 per cell, at most 100 a side plus the margin
  // A grid made for a box alone has cells but no lists, so nothing can be filed in it until lists
  // are made.
  EXPECT_EQ(g->kinds, 0);
  EXPECT_EQ(g->cells[0].triangles, nullptr);
  GridFree(&g);
  // One column with as many cells as asked for, so the flat index i * ny + j is simply j.
  ASSERT_EQ(GridCreateBuckets(81397, &g), ERR_OK);
  EXPECT_EQ(g->nx, 1);
  EXPECT_EQ(g->ny, 81397);
  EXPECT_EQ(g->geometry, nullptr);
  GridFree(&g);
  EXPECT_EQ(GridCreateBuckets(0, &g), ERR_BAD_ARG);
  // A given range becomes the band as it stands, without the margin of two cells that is put below
  // the box when there is none.
  const double z[2] = {-1, 2};
  ASSERT_EQ(GridCreate(MESH_GRID_VERTICES, nullptr, &box, 1, z, &g), ERR_OK);
  EXPECT_EQ(g->zMin, -1);
  EXPECT_EQ(g->zMax, 2);
  GridFree(&g);
}

TEST(GridAddVertex, BoundaryVertexGoesToTheLowerCell) {
  const Box_t box = MakeBox(0, 0, 0, 10, 4, 1);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_VERTICES, nullptr, &box, 0.5, nullptr, &g), ERR_OK);
  GridPtr owner(g);
  // x = 2.0 lies on the boundary between cells 4 and 5 (xMin is -0.5).
  MeshVertex_t v{};
  // In x, (2.0 + 0.5) / 0.5 is exactly 5, and in y, (1.0 + 0.5) / 0.5 is exactly 3. A value on a
  // border goes to the cell below, hence 4 and 2.
  v.x = 2.0, v.y = 1.0, v.z = 0.5;
  ASSERT_EQ(GridAddVertex(g, &v), ERR_OK);
  int32_t i = -1, j = -1;
  const Vec3_t p{2.0, 1.0, 0.5};
  ASSERT_EQ(GridCellOfPoint(g, &p, &i, &j), ERR_OK);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(j, 2);
  // The filing and the point query must agree on borders, or an element would be looked for in the
  // cell next to the one that holds it.
  EXPECT_TRUE(ListHolds(g->cells[4 * g->ny + 2].vertices, &v));
  EXPECT_FALSE(ListHolds(g->cells[5 * g->ny + 2].vertices, &v));
  // Outside the band or hidden: not filed.
  MeshVertex_t high = v, hidden = v;
  high.z = 100;
  hidden.flags = MESH_F_HIDDEN;
  GridAddVertex(&high, g);
  GridAddVertex(&hidden, g);
  EXPECT_EQ(g->cells[4 * g->ny + 2].vertices->count, 1);
}

TEST(GridCellRange, ClampsToTheGrid) {
  const Box_t box = MakeBox(0, 0, 0, 10, 4, 1);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_VERTICES, nullptr, &box, 0.5, nullptr, &g), ERR_OK);
  GridPtr owner(g);
  // The order is x low, x high, y low, y high. The x interval lies wholly left of the grid and
  // gives column 0 twice rather than an empty range. In y, 1 and 2 lie on borders and give 3 and
  // 5: here a border belongs to the upper cell, unlike in the point query.
  const double left[4] = {-100, -50, 1, 2};
  int32_t i0 = -1, i1 = -1, j0 = -1, j1 = -1;
  EXPECT_EQ(GridCellRange(g, left, &i0, &i1, &j0, &j1), ERR_OK);
  EXPECT_EQ(i0, 0);
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(j0, 3);
  EXPECT_EQ(j1, 5);
  // Divided by the cell size, these values are far beyond the range of an int, and converting them
  // directly is undefined in C++. The result has to be the grid's last column and row.
  const double huge[4] = {-1e300, 1e300, 0, 1e30};
  EXPECT_EQ(GridCellRange(g, huge, &i0, &i1, &j0, &j1), ERR_OK);
  EXPECT_EQ(i1, g->nx - 1);
  EXPECT_EQ(j1, g->ny - 1);
}

// Guards the filing of cells that lie inside a triangle without touching its outline. Cells are
// judged by their centre, and those too close to the outline to be certain are not checked from
// the outside.
TEST(GridAddTriangle, LargeTriangleFiledInEveryCoveredCell) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {10, 0, 0}, {0, 10, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 1.0, &g), ERR_OK);
  GridPtr owner(g);
  int inner = 0;
  for (int i = 0; i < g->nx; ++i) {
    for (int j = 0; j < g->ny; ++j) {
      const double cx = g->xMin + (i + 0.5) * g->cellSize, cy = g->yMin + (j + 0.5) * g->cellSize;
      const bool inside = cx >= 0 && cy >= 0 && cx + cy <= 10;
      // Distance from the centre to the outline.
      const double dEdge = std::min({std::fabs(cy), std::fabs(cx), std::fabs(cx + cy - 10) / std::sqrt(2.0)});
      const bool filed = ListHolds(g->cells[i * g->ny + j].triangles, &mesh->triangles[0]);
      if (inside) {
        EXPECT_TRUE(filed) << i << "," << j;
      }
      // With a cell of 1 the half diagonal is 0.71, so a centre more than 1.0 from the outline
      // belongs to a cell that no side enters.
      if (inside && dEdge > 1.0) ++inner;  // touches none of the sides
      // The limit of 0.75 is just above the half diagonal of 0.71. Centres between the outline and
      // this limit may or may not be filed and are left open.
      if (!inside && dEdge > 0.75) {
        EXPECT_FALSE(filed) << i << "," << j;
      }
    }
  }
  // Makes sure there were cells in the middle at all, so that the test of the inside has not
  // passed only on cells along the outline.
  EXPECT_GT(inner, 5);
}

TEST(GridAddEdge, OnlyEdgesCarryingOffsetsAreFiled) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // Only one of the three edges gets the bit, and it is set before the grid is filled, since the
  // filing reads it.
  m->edges[0].flags |= MESH_F_EDGE_OFFSET;
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(MESH_GRID_EDGES, geom.get(), &geom->box, 1.0, &g), ERR_OK);
  GridPtr owner(g);
  // A set, because an edge of length 4 is entered in several cells of size 1 and should be counted
  // once.
  std::set<const void*> filed;
  for (int c = 0; c < g->nx * g->ny; ++c)
    for (int k = 0; k < g->cells[c].edges->count; ++k) filed.insert(DArrayPtrGet(g->cells[c].edges, k));
  EXPECT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed.count(&mesh->edges[0]), 1u);
}

TEST(GridCollectAlongSegment, EachElementOnceAndNoMarkLeft) {
  MeshPtr m = NewMesh(64);
  // Ten triangles side by side, each 1 wide at y = 0 and narrowing to a tip at y = 3, so a nearly
  // level segment at y = 1.0 to 1.2 crosses all of them.
  for (int i = 0; i < 10; ++i) AddTri(m.get(), {i * 1.0, 0, 0}, {i + 1.0, 0, 0}, {i + 0.5, 3, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // Edges are filed only with their offset bit and vertices are collected only with theirs, so
  // both are set before the grid is filled.
  for (int i = 0; i < m->vertexCount; ++i) m->vertices[i].flags |= MESH_F_VERTEX_OFFSET;
  for (int i = 0; i < m->edgeCount; ++i) m->edges[i].flags |= MESH_F_EDGE_OFFSET;
  GeomPtr geom = GeomOf(std::move(m));
  Mesh_t* mesh = FirstMesh(geom.get());
  const int32_t kinds = MESH_GRID_VERTICES | MESH_GRID_EDGES | MESH_GRID_TRIANGLES;
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(kinds, geom.get(), &geom->box, 0.25, &g), ERR_OK);
  GridPtr owner(g);
  Array_t* hits = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(GridHit_t), 16, 16, &hits), ERR_OK);
  const Vec3_t p0{0.2, 1.0, 0}, p1{9.8, 1.2, 0};
  ASSERT_EQ(GridCollectAlongSegment(kinds, &p0, &p1, g, hits), ERR_OK);
  // Keyed by kind and address together, so an element counts as repeated only when it comes back
  // under the same kind.
  std::set<std::pair<int32_t, const void*>> seen;
  int tris = 0;
  for (int k = 0; k < hits->count; ++k) {
    const GridHit_t* h = static_cast<const GridHit_t*>(ArrayAt(hits, k));
    EXPECT_TRUE(seen.insert({h->kind, h->element}).second) << "duplicate " << k;
    EXPECT_EQ(h->value, 0.0);
    tris += h->kind == MESH_GRID_TRIANGLES;
  }
  EXPECT_EQ(tris, 10);  // the segment runs through every triangle
  // Collecting marks an element to report it only once. A mark left behind would hide the element
  // from the next walk, so the flags have to be as they were.
  for (int i = 0; i < mesh->triangleCount; ++i) EXPECT_FALSE(mesh->triangles[i].flags & MESH_F_MARK);
  for (int i = 0; i < mesh->edgeCount; ++i) EXPECT_FALSE(mesh->edges[i].flags & MESH_F_MARK);
  for (int i = 0; i < mesh->vertexCount; ++i) EXPECT_FALSE(mesh->vertices[i].flags & MESH_F_MARK);
  // Vertices without the offset bit are never collected.
  ArrayClear(hits);
  // The bit is taken away after the filling and the grid is not filled again, so its lists still
  // stem from the time when the bit was set.
  for (int i = 0; i < mesh->vertexCount; ++i) mesh->vertices[i].flags &= ~MESH_F_VERTEX_OFFSET;
  ASSERT_EQ(GridCollectAlongSegment(MESH_GRID_VERTICES, &p0, &p1, g, hits), ERR_OK);
  EXPECT_EQ(hits->count, 0);
  ArrayFree(hits);
}

TEST(GridCellsNear, SegmentAndLine) {
  const Box_t box = MakeBox(0, 0, 0, 10, 10, 1);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreateForBox(&box, 1.0, &g), ERR_OK);
  GridPtr owner(g);
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(void*), &ring), ERR_OK);
  const Vec3_t a{0.5, 5.5, 0}, b{9.5, 5.5, 0};
  ASSERT_EQ(GridCellsNearSegment(&a, &b, 0, g, ring), ERR_OK);
  // Centres in the rows above and below are a whole cell away, which is more than the reach of
  // about 0.72. The same holds for the next centres beyond both ends, so the row has no extra
  // cells.
  EXPECT_EQ(RingCount(ring), 10);  // the row of centres 0.5 to 9.5 on the segment
  // The calls add to the ring, so it is emptied to let the next count stand for itself.
  RingClear(ring);
  const Vec3_t dir{1, 0, 0};
  ASSERT_EQ(GridCellsNearLine(&a, &dir, 0, g, ring), ERR_OK);
  // A line has no ends, so the columns of the margin are included, unlike with the segment along
  // the same row.
  EXPECT_EQ(RingCount(ring), g->nx);  // the whole row across the grid
  RingClear(ring);
  // Without a direction there is no line to follow and the start is taken as a point. It is the
  // centre of its cell, and the neighbouring centres are too far away, so one cell is left.
  const Vec3_t none{0, 0, 0};
  ASSERT_EQ(GridCellsNearLine(&a, &none, 0, g, ring), ERR_OK);
  EXPECT_EQ(RingCount(ring), 1);  // a point: the cell around it
  RingDestroy(&ring);
}

TEST(GridUpdate, KeepsAnUnchangedGridAndRebuildsOnChange) {
  GeomPtr geom = GeomOf(BuiltBox());
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.1, &g), ERR_OK);
  // The address shows whether the update kept the grid or put a new one in its place.
  MeshGrid_t* first = g;
  const int32_t stamp = g->stamp;
  EXPECT_EQ(GridChanged(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.1, g), 0);
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.1, &g), ERR_OK);
  EXPECT_EQ(g, first);
  // Even an unchanged grid is emptied and filled again by the update, so its stamp moves on
  // although the grid itself stays.
  EXPECT_GT(g->stamp, stamp);
  // Refilled, not doubled.
  int total = 0;
  for (int c = 0; c < g->nx * g->ny; ++c) total += g->cells[c].triangles->count;
  MeshGrid_t* fresh = nullptr;
  // A grid made from scratch gives the count to expect. If the kept grid were filled without being
  // emptied first, it would hold twice as many.
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.1, &fresh), ERR_OK);
  int freshTotal = 0;
  for (int c = 0; c < fresh->nx * fresh->ny; ++c) freshTotal += fresh->cells[c].triangles->count;
  EXPECT_EQ(total, freshTotal);
  GridFree(&fresh);
  // From here on one thing at a time differs from how the grid was made: the box, the kinds, the
  // cell size, the geometry, and last no grid at all. Each alone must be enough to call for a new
  // one.
  const Box_t other = MakeBox(0, 0, 0, 2, 2, 1);
  EXPECT_EQ(GridChanged(MESH_GRID_TRIANGLES, geom.get(), &other, 0.1, g), 1);
  EXPECT_EQ(GridChanged(MESH_GRID_VERTICES, geom.get(), &geom->box, 0.1, g), 1);
  EXPECT_EQ(GridChanged(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 1.0, g), 1);
  EXPECT_EQ(GridChanged(MESH_GRID_TRIANGLES, nullptr, &geom->box, 0.1, g), 1);
  EXPECT_EQ(GridChanged(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.1, nullptr), 1);
  // A geometry with a later stamp than the grid has changed since the grid was filled, so the grid
  // is out of date although its sizes still fit.
  geom->changeStamp = g->stamp + 1;
  EXPECT_EQ(GridChanged(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.1, g), 1);
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &other, 0.1, &g), ERR_OK);
  // The grid remembers the box it was built for, which shows that the update has gone over to the
  // new one.
  EXPECT_EQ(g->buildBox.max[0], 2.0);
  GridFree(&g);
  // As with creation, no box means no grid and no error.
  EXPECT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), nullptr, 0.1, &g), ERR_OK);
  EXPECT_EQ(g, nullptr);
}

TEST(GridResetLists, CreatesMissingListsAndEmptiesOthers) {
  GeomPtr geom = GeomOf(BuiltBox());
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.1, &g), ERR_OK);
  GridPtr owner(g);
  // The triangle lists are there and filled and must come back empty. The edge lists are missing
  // and must be made.
  ASSERT_EQ(GridResetLists(MESH_GRID_TRIANGLES | MESH_GRID_EDGES, geom.get(), g), ERR_OK);
  for (int c = 0; c < g->nx * g->ny; ++c) {
    EXPECT_EQ(g->cells[c].triangles->count, 0);
    ASSERT_NE(g->cells[c].edges, nullptr);
  }
  EXPECT_EQ(GridResetLists(MESH_GRID_TRIANGLES, nullptr, g), ERR_BAD_ARG);
  // Filling a null grid is accepted and does nothing, while resetting lists without a geometry is
  // an error.
  EXPECT_EQ(GridFill(MESH_GRID_TRIANGLES, geom.get(), nullptr), ERR_OK);
  ASSERT_EQ(GridFill(MESH_GRID_TRIANGLES, geom.get(), g), ERR_OK);
  int total = 0;
  for (int c = 0; c < g->nx * g->ny; ++c) total += g->cells[c].triangles->count;
  // A box has 12 triangles, two to a face. More entries than that show that the triangles were
  // filed in more than one cell each.
  EXPECT_GT(total, 12);
}

TEST(GridAddTriangles, NeedsATriangleGrid) {
  const Box_t box = MakeBox(0, 0, 0, 1, 1, 1);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_VERTICES, nullptr, &box, 0.1, nullptr, &g), ERR_OK);
  GridPtr owner(g);
  EXPECT_EQ(GridAddTriangles(nullptr, g), ERR_BAD_ARG);
  EXPECT_EQ(GridAddTriangles(nullptr, nullptr), ERR_BAD_ARG);
}

// The copy puts the triangles of all cells into one array, cell after cell, with a box for each.
// It belongs to the grid and is dropped when the triangle lists change, so a pointer to it must be
// asked for again after a change.
TEST(GridTriangleBoxes, FlatCopyOfTheListsDroppedOnChange) {
  MeshPtr m = NewMesh(64);
  AddSphereSoup(m.get(), 3.0, 6, 10);
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomPtr geom = GeomOf(std::move(m));
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, geom.get(), &geom->box, 0.7, &g), ERR_OK);
  GridPtr owner(g);
  EXPECT_EQ(g->triangleBoxes, nullptr);  // made on demand
  const MeshGridBoxes_t* boxes = nullptr;
  ASSERT_EQ(GridTriangleBoxes(g, &boxes), ERR_OK);
  ASSERT_NE(boxes, nullptr);
  EXPECT_EQ(g->triangleBoxes, boxes);
  int64_t total = 0;
  for (int c = 0; c < g->nx * g->ny; ++c) {
    const DArrayPtr_t* list = g->cells[c].triangles;
    // start has one entry more than there are cells, and a cell's triangles run from its own start
    // up to the next one. Lists of 2, 0 and 3 would give 0, 2, 2, 5, so an empty cell needs no
    // special case.
    ASSERT_EQ(boxes->start[c + 1] - boxes->start[c], list->count) << c;
    for (int k = 0; k < list->count; ++k) {
      const MeshGridBoxEntry_t& e = boxes->entries[boxes->start[c] + k];
      const MeshTriangle_t* t = static_cast<const MeshTriangle_t*>(DArrayPtrGet(list, k));
      // The order within a cell is that of the list, so the k-th entry of the copy is the k-th
      // element of the list.
      ASSERT_EQ(e.triangle, t);
      MeshVertex_t* v[3];
      ASSERT_EQ(MeshTriangleVertices(t, v), ERR_OK);
      double top = -1e300;
      for (MeshVertex_t* p : v) {
        // Every corner inside the single-precision box.
        EXPECT_LE(static_cast<double>(e.xMin), p->x);
        EXPECT_GE(static_cast<double>(e.xMax), p->x);
        EXPECT_LE(static_cast<double>(e.yMin), p->y);
        EXPECT_GE(static_cast<double>(e.yMax), p->y);
        top = std::max(top, p->z);
      }
      EXPECT_EQ(e.top, top);
    }
    total += list->count;
  }
  EXPECT_EQ(boxes->count, total);
  const MeshGridBoxes_t* again = nullptr;
  ASSERT_EQ(GridTriangleBoxes(g, &again), ERR_OK);
  EXPECT_EQ(again, boxes);  // kept while the lists are unchanged
  // Every change of the triangle lists drops the copy.
  Mesh_t* mesh = FirstMesh(geom.get());
  // This triangle is already in the lists. Adding it again is not filtered out but enters it once
  // more, which is why the new copy is larger than the first.
  ASSERT_EQ(GridAddTriangle(g, &mesh->triangles[0]), ERR_OK);
  EXPECT_EQ(g->triangleBoxes, nullptr);
  ASSERT_EQ(GridTriangleBoxes(g, &boxes), ERR_OK);
  EXPECT_GT(boxes->count, total);
  ASSERT_EQ(GridClearLists(MESH_GRID_TRIANGLES, g), ERR_OK);
  EXPECT_EQ(g->triangleBoxes, nullptr);
  ASSERT_EQ(GridTriangleBoxes(g, &boxes), ERR_OK);
  // Empty lists still give a copy, one with no entries. Only a grid without triangle lists gives
  // null, as tested below.
  EXPECT_EQ(boxes->count, 0);
  ASSERT_EQ(GridResetLists(MESH_GRID_TRIANGLES, geom.get(), g), ERR_OK);
  EXPECT_EQ(g->triangleBoxes, nullptr);
  // Vertex lists only clear nothing of it; a grid without triangle lists has none.
  ASSERT_EQ(GridTriangleBoxes(g, &boxes), ERR_OK);
  ASSERT_EQ(GridClearLists(MESH_GRID_VERTICES, g), ERR_OK);
  EXPECT_NE(g->triangleBoxes, nullptr);
  const Box_t box = MakeBox(0, 0, 0, 1, 1, 1);
  MeshGrid_t* plain = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_VERTICES, nullptr, &box, 0.1, nullptr, &plain), ERR_OK);
  GridPtr plainOwner(plain);
  ASSERT_EQ(GridTriangleBoxes(plain, &boxes), ERR_OK);
  EXPECT_EQ(boxes, nullptr);
  EXPECT_EQ(GridTriangleBoxes(nullptr, &boxes), ERR_BAD_ARG);
}

TEST(GridBands, BandCountsAndFilling) {
  GeomPtr geom = GeomOf(BuiltBox({0, 0, 0}, {10, 10, 100}));
  MeshGridBands_t* bands = nullptr;
  const Box_t box = geom->box;
  // The requested height of 1.0 is raised to 4.0. A height of 100 then makes 100 / 4 = 25 bands,
  // and one more on top gives 26. Band k starts at 4 * k, so band 1 runs from 4 to 8.
  ASSERT_EQ(GridBandsUpdate(MESH_GRID_TRIANGLES, geom.get(), &box, 1.0, 1.0, &bands), ERR_OK);
  EXPECT_EQ(bands->bandCount, 26);
  EXPECT_DOUBLE_EQ(bands->bandHeight, 4.0);
  EXPECT_DOUBLE_EQ(bands->bands[1]->zMin, 4.0);
  EXPECT_DOUBLE_EQ(bands->bands[1]->zMax, 8.0);
  // The same requests count as unchanged although the height in use is 4.0 and not the 1.0 asked
  // for, so it is the request that has to be compared.
  EXPECT_EQ(GridBandsChanged(MESH_GRID_TRIANGLES, geom.get(), 1.0, 1.0, bands), 0);
  EXPECT_EQ(GridBandsChanged(MESH_GRID_TRIANGLES, geom.get(), 1.0, 5.0, bands), 1);
  MeshGridBands_t* same = bands;
  ASSERT_EQ(GridBandsUpdate(MESH_GRID_TRIANGLES, geom.get(), &box, 1.0, 1.0, &bands), ERR_OK);
  EXPECT_EQ(bands, same);
  int filled = 0;
  // Band 5 runs from z = 20 to 24, where no wall triangle has a corner. The walls are found there
  // only because a triangle is filed in each band its height passes through.
  for (int c = 0; c < bands->bands[5]->nx * bands->bands[5]->ny; ++c) filled += bands->bands[5]->cells[c].triangles->count;
  EXPECT_GT(filled, 0);  // the side walls pass through every band
  GridBandsFree(&bands);
  EXPECT_EQ(bands, nullptr);
  // A null set of bands is an error here, unlike a null grid in GridFill, which is accepted.
  EXPECT_EQ(GridBandsFill(MESH_GRID_TRIANGLES, geom.get(), nullptr), ERR_BAD_ARG);
}

}  // namespace

namespace {

// Reads the statistics back from a log file of its own. The grid is left unfilled, so the lines
// show what is reported when the lists exist but are empty.
TEST(GridLogStatistics, FourLinesToTheLog) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("quenlow_grid_statistics_" + std::to_string(getpid()) + ".log");
  const std::u16string name = path.u16string();
  LogSetFile(name.c_str());
  const Box_t box = MakeBox(0, 0, 0, 10, 4, 1);
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_TRIANGLES, nullptr, &box, 0.5, nullptr, &g), ERR_OK);
  GridLogStatistics(g);
  GridFree(&g);
  LogResetForTests();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(": ") + 2));
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), 4u);
  // The sizes are 10 / 0.5 + 2 and 4 / 0.5 + 2. The space at the end belongs to the line.
  EXPECT_EQ(lines[0], "Grid Statistics: 22 X 10 ");
  EXPECT_EQ(lines[1], "Maxtcount: 0, Maxecount: 0, Maxvcount: 0");
  // With no element in any cell the minimum keeps its starting value of 1000000, while the maximum
  // stays at 0. Kinds without lists, here edges and vertices, are reported in the same way.
  EXPECT_EQ(lines[2], "Mintcount: 1000000, Minecount: 1000000, Minvcount: 1000000");
  // Only the beginning is compared, because the number depends on the size of the cell structure
  // and its lists.
  EXPECT_EQ(lines[3].rfind("Memory for Grid Cells:  ", 0), 0u);
}

}  // namespace
