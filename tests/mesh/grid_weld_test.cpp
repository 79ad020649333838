// Point welding: the point hash, welding points into buckets and cells, and
// the grid weld of whole meshes against the pairwise weld.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mesh/MeshGridFiling.h"
#include "mesh/MeshCheck.h"
#include "mesh/internal/GridWeld.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

TEST(GridHashPoint, NearZeroIsZeroAndEqualFloatsShareABucket) {
  const Vec3_t zero{0, 0, 0}, tiny{1e-15, -1e-15, 0}, negZero{-0.0, 0, -0.0};
  for (int32_t n : {1, 7, 81397}) {
    EXPECT_EQ(GridHashPoint(n, &zero), 0);
    EXPECT_EQ(GridHashPoint(n, &tiny), 0);
    EXPECT_EQ(GridHashPoint(n, &negZero), 0);
  }
  const Vec3_t a{1, 2, 3}, b{1 + 1e-9, 2, 3};
  EXPECT_EQ(GridHashPoint(81397, &a), GridHashPoint(81397, &b));
  // (bits(1.0f)/13 + bits(2.0f)/11 + bits(3.0f)/7) mod 2^32, then mod n.
  const uint32_t h = 0x3f800000u / 13u + 0x40000000u / 11u + 0x40400000u / 7u;
  EXPECT_EQ(GridHashPoint(81397, &a), static_cast<int32_t>(h % 81397u));
  const Vec3_t far{1e300, -1e300, 1e39};
  const int32_t bucket = GridHashPoint(101, &far);
  EXPECT_GE(bucket, 0);
  EXPECT_LT(bucket, 101);
}

TEST(GridFindOrAddPoint, FindsWithinToleranceAndStoresNewPoints) {
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreateBuckets(kGridWeldBuckets, &g), ERR_OK);
  std::vector<MeshVertex_t> store(8);
  int32_t count = 0;
  MeshVertex_t* out = nullptr;
  const Vec3_t p{1, 2, 3}, same{1 + 1e-8, 2, 3}, other{1 + 2e-6, 2, 3};
  ASSERT_EQ(GridFindOrAddPoint(g, kGridWeldBuckets, store.data(), &count, &p, &out), ERR_OK);
  EXPECT_EQ(out, &store[0]);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(GridFindOrAddPoint(g, kGridWeldBuckets, store.data(), &count, &same, &out), ERR_OK);
  EXPECT_EQ(out, &store[0]);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(GridFindOrAddPoint(g, kGridWeldBuckets, store.data(), &count, &other, &out), ERR_OK);
  EXPECT_EQ(out, &store[1]);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(store[1].x, 1 + 2e-6);
  // More buckets than the grid has cells is refused.
  EXPECT_EQ(GridFindOrAddPoint(g, kGridWeldBuckets + 1, store.data(), &count, &p, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GridFindOrAddPoint(g, 0, store.data(), &count, &p, &out), ERR_BAD_ARG);
  GridFree(&g);
}

TEST(GridFindOrAddPointInCell, UsesTheXYCell) {
  const Box_t box{{0, 0, 0}, {10, 10, 1}};
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreateForBox(&box, 1.0, &g), ERR_OK);
  std::vector<MeshVertex_t> store(4);
  int32_t count = 0;
  MeshVertex_t* out = nullptr;
  const Vec3_t p{3.5, 4.5, 0};
  ASSERT_EQ(GridFindOrAddPointInCell(g, 5, store.data(), &count, &p, &out), ERR_OK);
  ASSERT_EQ(GridFindOrAddPointInCell(g, 5, store.data(), &count, &p, &out), ERR_OK);
  EXPECT_EQ(count, 1);
  const DArrayPtr_t* list = g->cells[4 * g->ny + 5].vertices;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->perBlock, 5);
  EXPECT_EQ(DArrayPtrGet(list, 0), &store[0]);
  GridFree(&g);
}

TEST(GridWeldMeshVertices, VerticesAcrossACellBoundaryStayApart) {
  // A 10 x 10 inch mesh: cells of 0.4 (25 a side) from x = -0.4, so a
  // cell boundary lies at x = 2 + 0.4e-6 (the index slack of 1e-6 cells).
  // One and two single-precision steps above 2 lie on either side of it,
  // 2.4e-7 apart.
  MeshPtr m = NewMesh();
  m->metric = 0;
  AddTri(m.get(), {0, 0, 0}, {10, 0, 0}, {0, 10, 0});
  const double step = 1.0 / (1 << 22);
  AddTri(m.get(), {2 + step, 5, 0}, {3, 6, 0}, {2, 7, 0});
  AddTri(m.get(), {2 + 2 * step, 5, 0}, {1, 6, 0}, {2, 7, 0});
  ASSERT_EQ(GridWeldMeshVertices(1e-6, m.get()), ERR_OK);
  EXPECT_FALSE(m->vertices[3].flags & MESH_F_HIDDEN);
  EXPECT_FALSE(m->vertices[6].flags & MESH_F_HIDDEN);
  EXPECT_TRUE(m->vertices[8].flags & MESH_F_HIDDEN);  // (2, 7) welded
  for (int i = 0; i < m->vertexCount; ++i) EXPECT_EQ(m->vertices[i].visit, 1);
}

TEST(GridWeldMeshVertices, UnitDependentCellSize) {
  // 0.1 x 0.1: 0.5 inch cells would give no cell across, so 25 cells of
  // 0.004; in millimetres the same rule from 10 mm cells.
  for (int32_t metric : {0, 1}) {
    MeshPtr m = NewMesh();
    m->metric = metric;
    AddTri(m.get(), {0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0});
    AddTri(m.get(), {0.1, 0, 0}, {0.1, 0.1, 0}, {0, 0.1, 0});
    ASSERT_EQ(GridWeldMeshVertices(1e-6, m.get()), ERR_OK);
    EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 4);
  }
  MeshGrid_t* g = nullptr;
  const Box_t box{{0, 0, 0}, {0.1, 0.1, 0}};
  ASSERT_EQ(GridCreate(MESH_GRID_VERTICES, nullptr, &box, 0.004, nullptr, &g), ERR_OK);
  EXPECT_EQ(g->nx, 27);
  GridFree(&g);
  EXPECT_EQ(GridWeldMeshVertices(1e-6, nullptr), ERR_EMPTY);
  EXPECT_EQ(GridWeldVertices(1e-6, nullptr, nullptr), ERR_EMPTY);
}

// Element-by-element equality of two meshes built from the same soup.
void ExpectSameTopology(const Mesh_t* a, const Mesh_t* b) {
  ASSERT_EQ(a->vertexCount, b->vertexCount);
  ASSERT_EQ(a->edgeCount, b->edgeCount);
  ASSERT_EQ(a->triangleCount, b->triangleCount);
  for (int i = 0; i < a->vertexCount; ++i) ASSERT_EQ(a->vertices[i].flags, b->vertices[i].flags) << "vertex " << i;
  for (int i = 0; i < a->edgeCount; ++i) {
    const MeshEdge_t &ea = a->edges[i], &eb = b->edges[i];
    ASSERT_EQ(ea.flags, eb.flags) << "edge " << i;
    ASSERT_EQ(ea.end0 - a->vertices, eb.end0 - b->vertices) << "edge " << i;
    ASSERT_EQ(ea.end1 - a->vertices, eb.end1 - b->vertices) << "edge " << i;
    ASSERT_EQ(ea.t0 == nullptr ? -1 : ea.t0 - a->triangles, eb.t0 == nullptr ? -1 : eb.t0 - b->triangles);
    ASSERT_EQ(ea.t1 == nullptr ? -1 : ea.t1 - a->triangles, eb.t1 == nullptr ? -1 : eb.t1 - b->triangles);
  }
  for (int i = 0; i < a->triangleCount; ++i) {
    ASSERT_EQ(a->triangles[i].flags, b->triangles[i].flags) << "triangle " << i;
    ASSERT_EQ(a->triangles[i].e0 - a->edges, b->triangles[i].e0 - b->edges) << "triangle " << i;
  }
}

// The cell a vertex is filed in by the grid weld of a mesh: cells of 0.5
// inch (10 mm), stretched to 25 across or shrunk to 100 across the larger
// XY extent of the visible vertices' box, counted from one cell below and
// left of it; a vertex within a millionth of a cell above a boundary is
// filed below it.
struct WeldCells {
  double x0 = 0, y0 = 0, size = 0;
  int32_t nx = 0, ny = 0;
  explicit WeldCells(const Mesh_t* m) {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int32_t k = 0; k < m->vertexCount; ++k) {
      const MeshVertex_t& v = m->vertices[k];
      if (v.flags & MESH_F_HIDDEN) continue;
      lo[0] = std::fmin(lo[0], v.x), hi[0] = std::fmax(hi[0], v.x);
      lo[1] = std::fmin(lo[1], v.y), hi[1] = std::fmax(hi[1], v.y);
    }
    size = m->metric ? 10.0 : 0.5;
    const double s = std::fmax(hi[0] - lo[0], hi[1] - lo[1]);
    if (std::trunc(s / size) > 100) {
      size = s / 100;
    } else if (std::trunc(s / size) < 25 && s > 0) {
      size = s / 25;
    }
    x0 = lo[0] - size;
    y0 = lo[1] - size;
    nx = static_cast<int32_t>(std::ceil((hi[0] + size - x0) / size));
    ny = static_cast<int32_t>(std::ceil((hi[1] + size - y0) / size));
  }
  static int32_t Index(double v, int32_t n) {
    const double t = std::trunc(v - 1e-6);
    return t <= 0 ? 0 : (t >= n - 1 ? n - 1 : static_cast<int32_t>(t));
  }
  bool Same(const MeshVertex_t& a, const MeshVertex_t& b) const {
    return Index((a.x - x0) / size, nx) == Index((b.x - x0) / size, nx) &&
           Index((a.y - y0) / size, ny) == Index((b.y - y0) / size, ny);
  }
};

// The pairwise weld (each visible vertex in index order takes every later
// visible one within the tolerance), comparing only vertices filed in the
// same cell: the grid weld's result by its definition, worked out by brute
// force.
void PairwiseWeldWithinCells(double tol, Mesh_t* m) {
  const WeldCells cells(m);
  for (int32_t i = 0; i + 1 < m->vertexCount; ++i) {
    MeshVertex_t* p = &m->vertices[i];
    if (p->flags & MESH_F_HIDDEN) continue;
    for (int32_t j = i + 1; j < m->vertexCount; ++j) {
      MeshVertex_t* q = &m->vertices[j];
      if ((q->flags & MESH_F_HIDDEN) || !cells.Same(*p, *q)) continue;
      const double dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
      if (std::fabs(dx) > tol || std::fabs(dy) > tol || std::fabs(dz) > tol) continue;
      if (dx * dx + dy * dy + dz * dz > tol * tol) continue;
      ASSERT_EQ(MeshMergeVertexInto(m, p, q), ERR_OK);
    }
  }
  MeshResetVisitStamps(m);
}

// Pairs of vertices within the tolerance filed in different cells.
int CellStraddles(double tol, const Mesh_t* m) {
  const WeldCells cells(m);
  int n = 0;
  for (int32_t i = 0; i < m->vertexCount; ++i) {
    for (int32_t j = i + 1; j < m->vertexCount; ++j) {
      const MeshVertex_t &p = m->vertices[i], &q = m->vertices[j];
      const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
      if (dx * dx + dy * dy + dz * dz <= tol * tol && !cells.Same(p, q)) ++n;
    }
  }
  return n;
}

// The mesh's lowest x lies on a cell boundary (the grid starts a cell
// below the box, and a vertex within a millionth of a cell above a
// boundary is filed below it), so a copy of the lowest vertex one
// single-precision step higher lies in the next cell: the two stay apart,
// where the pairwise weld merges them. The copies of jittered spheres that
// the grid weld left apart all lay so, at the lowest x or y.
TEST(GridWeldMeshVertices, CopiesOfTheLowestVertexAStepApartStayApart) {
  const double step = 1.0 / (1 << 20);  // between 8 and 16
  MeshPtr grid = NewMesh(), pairwise = NewMesh();
  for (Mesh_t* m : {grid.get(), pairwise.get()}) {
    m->metric = 0;
    AddTri(m, {-10, 0, 0}, {0, -5, 0}, {0, 5, 0});
    AddTri(m, {-10 + step, 0, 0}, {0, 5, 0}, {0, -5, 0});
  }
  ASSERT_EQ(grid->vertices[3].x, -10 + step);
  EXPECT_EQ(CellStraddles(1e-5, grid.get()), 1);
  ASSERT_EQ(GridWeldMeshVertices(1e-5, grid.get()), ERR_OK);
  ASSERT_EQ(MeshWeldVertices(1e-5, pairwise.get()), ERR_OK);
  EXPECT_FALSE(grid->vertices[0].flags & MESH_F_HIDDEN);
  EXPECT_FALSE(grid->vertices[3].flags & MESH_F_HIDDEN);
  EXPECT_TRUE(grid->vertices[4].flags & MESH_F_HIDDEN);
  EXPECT_TRUE(grid->vertices[5].flags & MESH_F_HIDDEN);
  EXPECT_EQ(VisibleCount(grid->vertices, grid->vertexCount), 4);
  EXPECT_EQ(VisibleCount(pairwise->vertices, pairwise->vertexCount), 3);
}

// Jittered spheres whose copies of each point lie less than a float step
// apart: the grid weld gives the mesh of the pairwise weld within cells,
// which is the pairwise weld's own where no copies straddle a cell boundary
// (and the built mesh closed); where some do, it keeps them apart.
TEST(GridWeldMeshVertices, SameMeshAsThePairwiseWeldWithinCellsOnJitteredSpheres) {
  const double tol = 1e-5;
  int straddled = 0;
  for (uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
    SCOPED_TRACE(seed);
    // 952 distinct points, every copy moved by less than a float step.
    MeshPtr judge = NewMesh(2000), grid = NewMesh(2000), pairwise = NewMesh(2000);
    for (Mesh_t* m : {judge.get(), grid.get(), pairwise.get()}) AddSphereSoup(m, 10, 20, 50, 0.01, 3e-7, seed);
    ASSERT_GT(grid->vertexCount, 1000);
    const int straddles = CellStraddles(tol, grid.get());
    straddled += straddles > 0 ? 1 : 0;
    PairwiseWeldWithinCells(tol, judge.get());
    ASSERT_EQ(GridWeldMeshVertices(tol, grid.get()), ERR_OK);
    ASSERT_EQ(MeshWeldVertices(tol, pairwise.get()), ERR_OK);
    EXPECT_EQ(VisibleCount(pairwise->vertices, pairwise->vertexCount), 20 * 50 - 50 + 2);
    ExpectSameTopology(judge.get(), grid.get());
    if (straddles == 0) {
      ExpectSameTopology(pairwise.get(), grid.get());
    } else {
      EXPECT_GT(VisibleCount(grid->vertices, grid->vertexCount), 20 * 50 - 50 + 2);
    }
    // The rest of the build on both: the same mesh, closed unless a copy
    // was left apart.
    for (Mesh_t* m : {judge.get(), grid.get()}) {
      ASSERT_EQ(MeshDropCollapsedEdges(m), ERR_OK);
      ASSERT_EQ(MeshMergeCoincidentEdges(m), ERR_OK);
      MeshHideBareEdges(m);
      ASSERT_EQ(MeshComputeNormals(m), ERR_OK);
      int32_t closed = 0;
      ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
      EXPECT_EQ(closed, straddles == 0 ? 1 : 0);
    }
    ExpectSameTopology(judge.get(), grid.get());
    for (int i = 0; i < grid->vertexCount; ++i) ASSERT_EQ(grid->vertices[i].visit, 1);
  }
  // Both kinds of sphere were met.
  EXPECT_GT(straddled, 0);
  EXPECT_LT(straddled, 6);
}

// The weld finds its candidates through a table of small boxes; the walk
// along the z-sorted cells it replaced is the judge: both must give the same
// merges in the same order on flat fans (all z equal), noisy copies of
// spheres with copies just inside and just outside the tolerance, and
// lattices whose points lie on cell boundaries.
TEST(GridWeldMeshVertices, TableAndWalkWeldAlike) {
  struct Case {
    const char* what;
    std::function<void(Mesh_t*)> fill;
    double tolerance;
  };
  auto fan = [](int n, double at = 0) {
    return [n, at](Mesh_t* m) {
      for (int i = 0; i < n; ++i) {
        const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
        AddTri(m, {at, at, at}, {at + std::cos(a0), at + std::sin(a0), at},
               {at + std::cos(a1), at + std::sin(a1), at});
      }
    };
  };
  const std::vector<Case> cases = {
      {"fan 2000", fan(2000), 1e-14},
      {"fan 2000 coarse", fan(2000), 1e-3},
      {"fan 2000 far from the origin", fan(2000, 4321.5), 1e-14},
      {"fan 2000 very far from the origin", fan(2000, 3e9), 1e-9},
      {"sphere copies within 1e-7", [](Mesh_t* m) { AddSphereSoup(m, 5, 30, 40, 0.01, 1e-7, 3); }, 1e-6},
      {"sphere copies around the tolerance", [](Mesh_t* m) { AddSphereSoup(m, 5, 30, 40, 0.01, 1e-6, 4); }, 1e-6},
      // Beyond the table's box numbers the walk runs (here welding nothing:
      // the far point stretches the grid past use).
      {"sphere and a far triangle", [](Mesh_t* m) {
         AddSphereSoup(m, 5, 30, 40, 0.01, 1e-7, 5);
         AddTri(m, {1e300, 0, 0}, {1e300, 1, 0}, {1e300, 0, 1});
       }, 1e-6},
      {"lattice", [](Mesh_t* m) {
         for (int i = 0; i < 40; ++i)
           for (int j = 0; j < 40; ++j) AddQuad(m, {i * 0.5, j * 0.5, 0.125 * ((i + j) % 3)}, {0.5, 0, 0}, {0, 0.5, 0});
       }, 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshPtr table = NewMesh(64), walk = NewMesh(64);
    c.fill(table.get());
    c.fill(walk.get());
    ASSERT_GT(table->vertexCount, kMeshPairwiseWeldLimit);
    ASSERT_EQ(GridWeldMeshVertices(c.tolerance, table.get()), ERR_OK);
    ASSERT_EQ(GridWeldMeshVerticesWith(GridWeldSearch::kWalk, c.tolerance, walk.get()), ERR_OK);
    int32_t hidden = 0;
    for (int32_t i = 0; i < table->vertexCount; ++i) {
      const MeshVertex_t &a = table->vertices[i], &b = walk->vertices[i];
      ASSERT_EQ(a.flags & MESH_F_HIDDEN, b.flags & MESH_F_HIDDEN) << i;
      hidden += (a.flags & MESH_F_HIDDEN) ? 1 : 0;
      ASSERT_EQ(a.edgeListCount, b.edgeListCount) << i;
      for (int32_t k = 0; k < a.edgeListCount; ++k)
        ASSERT_EQ(a.edgeList[k] - table->edges, b.edgeList[k] - walk->edges) << i << " " << k;
    }
    if (std::string(c.what) != "sphere and a far triangle") {
      EXPECT_GT(hidden, 0);
    }
    for (int32_t i = 0; i < table->edgeCount; ++i) {
      ASSERT_EQ(table->edges[i].end0 - table->vertices, walk->edges[i].end0 - walk->vertices) << i;
      ASSERT_EQ(table->edges[i].end1 - table->vertices, walk->edges[i].end1 - walk->vertices) << i;
    }
  }
}

TEST(GridWeldVertices, NeedsFiledVertices) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const Box_t box{{0, 0, 0}, {1, 1, 0}};
  MeshGrid_t* g = nullptr;
  ASSERT_EQ(GridCreate(MESH_GRID_VERTICES, nullptr, &box, 0.1, nullptr, &g), ERR_OK);
  EXPECT_EQ(GridWeldVertices(1e-6, m.get(), g), ERR_BAD_ARG);
  GridFree(&g);
}

TEST(GridSortCellVerticesByZ, SortsAndNumbersTheList) {
  std::vector<MeshVertex_t> v(5);
  const double z[5] = {3, -1, 2, 7, 0};
  DArrayPtr_t* list = nullptr;
  ASSERT_EQ(DArrayPtrCreate(2, &list), ERR_OK);
  for (int k = 0; k < 5; ++k) {
    v[k].z = z[k];
    DArrayPtrAppend(&v[k], list);
  }
  ArrayPtr_t* scratch = nullptr;
  ASSERT_EQ(ArrayPtrCreate(1, 10, &scratch), ERR_OK);
  ASSERT_EQ(GridSortCellVerticesByZ(scratch, list), ERR_OK);
  ASSERT_EQ(list->count, 5);
  double last = -1e9;
  for (int k = 0; k < 5; ++k) {
    const MeshVertex_t* p = static_cast<const MeshVertex_t*>(DArrayPtrGet(list, k));
    EXPECT_GE(p->z, last);
    EXPECT_EQ(p->visit, k);
    last = p->z;
  }
  ArrayPtrFree(scratch);
  DArrayPtrFree(list);
}

}  // namespace
