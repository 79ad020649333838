// The height-field class: set-up and its refusals, node queries, the height
// at a point and along a segment against analytic planes, the rising side,
// rasterising meshes against a brute-force height field, mesh arrays, the
// corner cache, saving and restoring heights, flags and copies.
#include "buffers/GBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/ring.h"
#include "mesh/mesh.h"
#include "tests/support/gbuffer_fixture.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/tracePositions.h"

namespace {

using gbuffertest::Fill;

// Not-a-number fails every ordered comparison, so range checks written as "x < low" let it
// through; the tests below feed it in on purpose.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GBufferSetup, FarEdgeMovesInAndEveryNodeIsEmpty) {
  CGBuffer g;
  const Box_t box{{2, -1, 0}, {12, 3, 5}};
  const Vec3_t margin{0, 0, 0};
  // Only whole cells fit. In x, 10 / 3 gives 3 cells, so 4 nodes and a far edge at 2 + 3 * 3 = 11
  // instead of 12. In y, 4 / 1 gives 4 cells and 5 nodes, and the edge stays at 3. The z range is
  // kept as given.
  ASSERT_EQ(g.GbufSetup(&box, &margin, 0.01, 3, 1), ERR_OK);
  EXPECT_EQ(g.nx, 4);
  EXPECT_EQ(g.ny, 5);
  EXPECT_EQ(g.count, 20);
  EXPECT_DOUBLE_EQ(g.box.max[0], 2 + 9);
  EXPECT_DOUBLE_EQ(g.box.max[1], 3);
  EXPECT_DOUBLE_EQ(g.box.min[2], 0);
  EXPECT_DOUBLE_EQ(g.box.max[2], 5);
  // The stamp identifies a layout; the corner cache is later compared with it, so a grid that was
  // set up must not keep -1.
  EXPECT_NE(g.stamp, -1);
  for (int32_t k = 0; k < g.count; ++k) EXPECT_EQ(g.heights[k], kGbufEmptyValue);
  // With every node empty there is no real height to report: the maximum is the empty value itself
  // and the minimum is the fixed 3.4e38. Callers must not take this pair for a range.
  g.ComputeHeightRange();
  EXPECT_EQ(g.maxHeight, static_cast<double>(kGbufEmptyValue));
  EXPECT_EQ(g.minHeight, 3.4e38);
}

TEST(GBufferSetup, MarginGrowsTheBoxAndCornersMayComeInAnyAxisOrderOfTheMargin) {
  CGBuffer g;
  const Box_t box{{0, 0, 0}, {10, 10, 1}};
  const Vec3_t margin{1, 2, 0.5};
  // The margin is taken off the minimum and added to the maximum on each axis. In x this spans -1
  // to 11, 12 cells and 13 nodes; in y it spans -2 to 12, 14 cells and 15 nodes.
  ASSERT_EQ(g.GbufSetup(&box, &margin, 0.01, 1, 1), ERR_OK);
  EXPECT_DOUBLE_EQ(g.box.min[0], -1);
  EXPECT_DOUBLE_EQ(g.box.min[1], -2);
  EXPECT_DOUBLE_EQ(g.box.min[2], -0.5);
  EXPECT_DOUBLE_EQ(g.box.max[2], 1.5);
  EXPECT_EQ(g.nx, 13);
  EXPECT_EQ(g.ny, 15);
}

TEST(GBufferSetup, BadArgumentsAreRefusedAndLeaveTheGridAsItWas) {
  struct Case {
    const char* what;
    Box_t box;
    Vec3_t margin;
    double cell;
  };
  const Box_t ok{{0, 0, 0}, {10, 10, 1}};
  // Each row breaks one rule. A margin of -6 turns the x range 0 to 10 into 6 to 4, and a cell of
  // 1e-5 asks for about a million nodes per axis, a total far beyond what the 32-bit count can
  // hold.
  const Case cases[] = {
      {"cell 1e-14", ok, {0, 0, 0}, 1e-14},
      {"cell 0", ok, {0, 0, 0}, 0},
      {"cell 1e-300", ok, {0, 0, 0}, 1e-300},
      {"cell NaN", ok, {0, 0, 0}, kNaN},
      {"cell infinite", ok, {0, 0, 0}, kInf},
      {"NaN corner", {{kNaN, 0, 0}, {10, 10, 1}}, {0, 0, 0}, 1},
      {"infinite corner", {{0, 0, 0}, {kInf, 10, 1}}, {0, 0, 0}, 1},
      {"reversed box", {{10, 0, 0}, {0, 10, 1}}, {0, 0, 0}, 1},
      {"empty box", {{DBL_MAX, DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX, -DBL_MAX}}, {0, 0, 0}, 1},
      {"NaN margin", ok, {kNaN, 0, 0}, 1},
      {"margin reversing the box", ok, {-6, 0, 0}, 1},
      {"too many nodes", ok, {0, 0, 0}, 1e-5},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh, valid grid of 6 by 6 nodes, so one refusal cannot hide the
    // damage of another.
    CGBuffer g;
    const Vec3_t zero{0, 0, 0};
    ASSERT_EQ(g.GbufSetup(&ok, &zero, 0.01, 2, 2), ERR_OK);
    const int32_t stamp = g.stamp;
    // The 7 is a witness: it survives only if the refused call returns before it clears or
    // replaces the heights.
    g.SetHeight(1, 1, 7.0f);
    EXPECT_EQ(g.GbufSetup(&c.box, &c.margin, 0.01, c.cell, c.cell), ERR_BAD_ARG) << c.what;
    EXPECT_EQ(g.stamp, stamp) << c.what;
    EXPECT_EQ(g.nx, 6) << c.what;
    EXPECT_EQ(g.Height(1, 1), 7.0f) << c.what;
  }
}

TEST(GBufferNodes, PointsIndicesAndContainment) {
  CGBuffer g;
  // Five columns and four rows, with heights that give x in the units and y in the tens, so a
  // swapped index shows up at once.
  Fill(&g, 0, 4, 0, 3, 1, [](double x, double y) { return x + 10 * y; });
  EXPECT_EQ(g.NodePoint(2, 1).z, 12);
  EXPECT_EQ(g.NodePoint(5, 1).z, 0);  // past the last column
  EXPECT_EQ(g.NodePoint(2, 4).z, 0);  // past the last row
  EXPECT_EQ(g.NodePoint(-1, 0).z, 0);
  // Coordinates round to the nearest node and are then clamped to the grid, so -7 gives 0 and 70
  // gives the last column, 4. Not-a-number gives 0 instead of an undefined conversion to an
  // integer.
  EXPECT_EQ(g.NodeIndex(0, 2.4), 2);
  EXPECT_EQ(g.NodeIndex(0, 2.6), 3);
  EXPECT_EQ(g.NodeIndex(0, -7), 0);
  EXPECT_EQ(g.NodeIndex(0, 70), 4);
  EXPECT_EQ(g.NodeIndex(1, kNaN), 0);
  int32_t f = 0, l = 0;
  // The bounds come in reversed. The range is put in order and each end rounds to its nearest
  // node: 0.6 gives 1 and 2.9 gives 3.
  g.NodeIndexRange(1, 2.9, 0.6, &f, &l);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(l, 3);
  // The far edges belong to the grid, with no tolerance beyond them.
  const Vec3_t in{4, 3, 0}, out{4.001, 1, 0};
  EXPECT_TRUE(g.ContainsXY(&in));
  EXPECT_FALSE(g.ContainsXY(&out));
  // Flatness is read from the box's z bounds, not from the heights, which still run from 0 to 34
  // here.
  g.box.min[2] = g.box.max[2] = 2;
  EXPECT_TRUE(g.IsFlat());
}

// A plane is exact on every triangle of the grid, so the height at any point
// of the grid, the last node column and row included, is the plane's.
TEST(GBufferHeightAtPoint, PlaneIsExactEverywhereIncludingTheLastColumnAndRow) {
  CGBuffer g;
  auto plane = [](double x, double y) { return 0.5 * x - 0.25 * y + 3; };
  Fill(&g, 0, 10, 0, 8, 1, plane);
  std::mt19937 rng(3);
  // Points up to half a cell outside still have a nearest node on the grid and get an answer,
  // extrapolated from the plane. The limits stop just short of that half cell.
  std::uniform_real_distribution<double> ux(-0.49, 10.49), uy(-0.49, 8.49);
  for (int k = 0; k < 2000; ++k) {
    const Vec3_t p{ux(rng), uy(rng), 0};
    Vec3_t h{0, 0, 0};
    ASSERT_EQ(g.HeightAtPoint(&p, &h), 1);
    // Heights are stored as floats, hence a tolerance much wider than double rounding.
    EXPECT_NEAR(h.z, plane(p.x, p.y), 1e-5) << p.x << " " << p.y;
  }
  // The far corner has no next column or row, so its triangle must come from the cell before it.
  const Vec3_t corner{10, 8, 0};
  Vec3_t h{0, 0, 0};
  ASSERT_EQ(g.HeightAtPoint(&corner, &h), 1);
  EXPECT_NEAR(h.z, plane(10, 8), 1e-5);
}

TEST(GBufferHeightAtPoint, PyramidFacesAndPointsOutside) {
  CGBuffer g;
  // The apex is 10 at (10, 10), and the height drops by one for each unit of the larger of the two
  // offsets, which gives four plane faces.
  auto pyramid = [](double x, double y) { return 10 - std::max(std::fabs(x - 10), std::fabs(y - 10)); };
  Fill(&g, 0, 20, 0, 20, 1, pyramid);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 20);
  int checked = 0;
  for (int k = 0; k < 4000; ++k) {
    const Vec3_t p{u(rng), u(rng), 0};
    // Away from the ridges by two cells the nearest node's cell lies on one face.
    if (std::fabs(std::fabs(p.x - 10) - std::fabs(p.y - 10)) < 2.5) continue;
    Vec3_t h{0, 0, 0};
    ASSERT_EQ(g.HeightAtPoint(&p, &h), 1);
    EXPECT_NEAR(h.z, pyramid(p.x, p.y), 1e-5);
    ++checked;
  }
  // The ridge filter keeps about 56 percent of the points, some 2250 of 4000, so this bound fails
  // only if the loop stops testing what it should.
  EXPECT_GT(checked, 1000);
  // These lie more than half a cell beyond each of the four sides. The last one has no position at
  // all and must also be answered with 0.
  const Vec3_t outside[] = {{-0.6, 3, 0}, {20.6, 3, 0}, {3, -0.6, 0}, {3, 20.6, 0}, {kNaN, 3, 0}};
  for (const Vec3_t& p : outside) {
    Vec3_t h{0, 0, 0};
    EXPECT_EQ(g.HeightAtPoint(&p, &h), 0);
  }
}

TEST(GBufferHeightAtPoint, OneColumnGridAnswersNothing) {
  CGBuffer g;
  // The point below lies exactly on node (0, 2), yet one column spans no cell, so there is no
  // triangle to take a height from.
  Fill(&g, 0, 0, 0, 5, 1, [](double, double) { return 2.0; });
  ASSERT_EQ(g.nx, 1);
  const Vec3_t p{0, 2, 0};
  Vec3_t h{0, 0, 0};
  EXPECT_EQ(g.HeightAtPoint(&p, &h), 0);
}

TEST(GBufferProfile, RampSectionIsOrderedAndItsCrossingsLieOnCellEdges) {
  CGBuffer g;
  auto ramp = [](double x, double y) { return 0.3 * x + 0.1 * y; };
  Fill(&g, 0, 10, 0, 10, 1, ramp);
  Array_t* out = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TracePosition_t), 10, 10, &out), ERR_OK);
  const Vec3_t a{0.3, 0.7, 0}, b{9.6, 6.2, 0};
  ASSERT_EQ(g.ProfileAlongSegment(&a, &b, out), ERR_OK);
  // The segment crosses many cell edges, so there must be positions besides its two ends.
  ASSERT_GT(ArrayCount(out), 2);
  const auto* first = static_cast<TracePosition_t*>(ArrayAt(out, 0));
  const auto* last = static_cast<TracePosition_t*>(ArrayAt(out, ArrayCount(out) - 1));
  // The ends are compared exactly: param must be 0 and 1 without rounding error.
  EXPECT_EQ(first->param, 0);
  EXPECT_EQ(last->param, 1);
  double prev = -1;
  for (int k = 0; k < ArrayCount(out); ++k) {
    const auto* p = static_cast<TracePosition_t*>(ArrayAt(out, k));
    EXPECT_GE(p->param, prev);
    prev = p->param;
    EXPECT_NEAR(p->z, ramp(p->x, p->y), 1e-5);
    // On the segment.
    EXPECT_NEAR(p->x, a.x + p->param * (b.x - a.x), 1e-9);
    EXPECT_NEAR(p->y, a.y + p->param * (b.y - a.y), 1e-9);
    // Spacing is 1, so a position on a cell edge has a whole x or a whole y. A crossing with a
    // cell's diagonal has neither in general and would fail here.
    if (p->param > 0 && p->param < 1) {
      const double fx = std::fabs(p->x - std::round(p->x)), fy = std::fabs(p->y - std::round(p->y));
      EXPECT_TRUE(fx < 1e-9 || fy < 1e-9) << p->x << " " << p->y;
    }
  }
  // A segment of zero length yields at most one position. The array still held the earlier
  // section, so this also shows that each call starts by emptying it.
  const Vec3_t c{3.2, 3.2, 0};
  ASSERT_EQ(g.ProfileAlongSegment(&c, &c, out), ERR_OK);
  EXPECT_LE(ArrayCount(out), 1);
  ArrayFree(out);
}

TEST(GBufferRisingSide, SlopeToTheLeftOrRightOfTheTrace) {
  CGBuffer g;
  // The height equals y, so the ground rises towards +y everywhere and only the trace's direction
  // decides the side.
  Fill(&g, 0, 10, 0, 10, 1, [](double, double y) { return y; });
  Trace_t* east = gbuffertest::Polygon({{1, 5, 0}, {9, 5, 0}}, false);
  Trace_t* west = gbuffertest::Polygon({{9, 5, 0}, {1, 5, 0}}, false);
  // The two vertices differ only in z. Seen from above the trace has no direction, so it has no
  // left or right either.
  Trace_t* dot = gbuffertest::Polygon({{5, 5, 0}, {5, 5, 0.0001}}, false);
  EXPECT_EQ(g.RisingSide(east), -1);  // rises towards +y, on the left
  EXPECT_EQ(g.RisingSide(west), 1);
  EXPECT_EQ(g.RisingSide(dot), 0);
  RingDestroy(&east);
  RingDestroy(&west);
  RingDestroy(&dot);
}

// Brute force: every node inside a triangle gets the highest plane height.
std::vector<double> BruteForce(const CGBuffer& g, const Mesh_t* mesh) {
  // Nodes that no triangle covers keep -DBL_MAX, which any real height replaces in the max below.
  std::vector<double> h(static_cast<size_t>(g.count), -DBL_MAX);
  for (int32_t t = 0; t < mesh->triangleCount; ++t) {
    MeshVertex_t* v[3];
    if (MeshTriangleVertices(&mesh->triangles[t], v) != ERR_OK) continue;
    // Twice the signed area of the triangle seen from above. It is near zero for a vertical or
    // collapsed triangle, which covers no node and would spoil the divisions.
    const double det = (v[1]->y - v[2]->y) * (v[0]->x - v[2]->x) + (v[2]->x - v[1]->x) * (v[0]->y - v[2]->y);
    if (std::fabs(det) < 1e-18) continue;
    for (int32_t i = 0; i < g.nx; ++i) {
      for (int32_t j = 0; j < g.ny; ++j) {
        const Vec3_t p = g.NodePoint(i, j);
        // Weights of the node with respect to the three corners; dividing by det cancels the
        // winding. For corners (0, 0), (1, 0), (0, 1), det is 1 and the point (0.25, 0.25) gets
        // 0.5, 0.25 and 0.25, all positive, so it is inside.
        const double w0 = ((v[1]->y - v[2]->y) * (p.x - v[2]->x) + (v[2]->x - v[1]->x) * (p.y - v[2]->y)) / det;
        const double w1 = ((v[2]->y - v[0]->y) * (p.x - v[2]->x) + (v[0]->x - v[2]->x) * (p.y - v[2]->y)) / det;
        const double w2 = 1 - w0 - w1;
        // The small slack keeps a node on a shared edge from falling between both triangles
        // through rounding.
        if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
        double& out = h[static_cast<size_t>(i) * g.ny + j];
        out = std::max(out, w0 * v[0]->z + w1 * v[1]->z + w2 * v[2]->z);
      }
    }
  }
  return h;
}

// Pairs a mesh with the ring of mesh pointers that RasteriseMeshes takes. The ring refers to the
// mesh without owning it; the destructor body destroys the ring first, and the mesh member goes
// afterwards.
struct MeshRing {
  meshtest::MeshPtr mesh = meshtest::NewMesh(4096);
  Ring_t* ring = nullptr;
  MeshRing() {
    RingCreate(sizeof(Mesh_t*), &ring);
    Mesh_t* m = mesh.get();
    RingAdd(ring, &m);
  }
  ~MeshRing() { RingDestroy(&ring); }
};

TEST(GBufferRasterise, TerrainBelowZeroMatchesTheBruteForceHeightField) {
  MeshRing mr;
  // Heights stay between -23 and -17, so a rasteriser that starts from 0 and keeps the maximum
  // would fail on every node.
  auto z = [](double x, double y) { return -20 + 3 * std::sin(0.4 * x) * std::cos(0.3 * y); };
  const int n = 12;
  const double h = 10.0 / n;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x0 = 2 + i * h, y0 = 2 + j * h;
      const Vec3_t a{x0, y0, z(x0, y0)}, b{x0 + h, y0, z(x0 + h, y0)}, c{x0 + h, y0 + h, z(x0 + h, y0 + h)},
          d{x0, y0 + h, z(x0, y0 + h)};
      // Each of the 144 squares is split along its a to c diagonal, giving 288 triangles over x
      // and y from 2 to 12.
      meshtest::AddTri(mr.mesh.get(), a, b, c, {0, 0, 1});
      meshtest::AddTri(mr.mesh.get(), a, c, d, {0, 0, 1});
    }
  }
  CGBuffer g;
  const Box_t box{{0, 0, 0}, {14, 14, 0}};
  const Vec3_t margin{0, 0, 0};
  ASSERT_EQ(g.GbufSetup(&box, &margin, 1e-3, 0.37, 0.37), ERR_OK);
  ASSERT_EQ(g.RasteriseMeshes(mr.ring), ERR_OK);
  const std::vector<double> brute = BruteForce(g, mr.mesh.get());
  // Allows for a height taken up to one cell diagonal away from the node: 1.2 * 0.523 is about
  // 0.63.
  const double slope = 1.2 * std::hypot(g.dx, g.dy) + 1e-4;  // the surface's gradient is below 1.2
  int covered = 0;
  for (int32_t i = 0; i < g.nx; ++i) {
    for (int32_t j = 0; j < g.ny; ++j) {
      const double b = brute[static_cast<size_t>(i) * g.ny + j];
      const float ours = g.Height(i, j);
      const Vec3_t p = g.NodePoint(i, j);
      // Nodes from the patch's edge to half a unit outside it are left unchecked, since the
      // rasteriser may or may not reach them.
      const bool inside = p.x > 2 + 1e-9 && p.x < 12 - 1e-9 && p.y > 2 + 1e-9 && p.y < 12 - 1e-9;
      if (inside) {
        ++covered;
        EXPECT_NEAR(ours, b, slope) << i << " " << j;
        EXPECT_LT(ours, -15.0f);  // never flattened to 0
      } else if (p.x < 1.5 || p.x > 12.5 || p.y < 1.5 || p.y > 12.5) {
        EXPECT_EQ(ours, kGbufEmptyValue) << i << " " << j;
      }
    }
  }
  // 27 node columns and 27 rows fall inside the patch, 729 nodes in all, so the bound shows that
  // the inside branch really ran.
  EXPECT_GT(covered, 500);
}

TEST(GBufferRasterise, NeverLowersANodeAndSkipsHiddenTriangles) {
  MeshRing mr;
  meshtest::AddBox(mr.mesh.get(), {2, 2, -5}, {6, 6, -2});
  // This triangle lies at 9, above the box, and covers part of it. Were it drawn, nodes would read
  // 9 instead of -2 or empty.
  meshtest::AddTri(mr.mesh.get(), {0, 0, 9}, {8, 0, 9}, {0, 8, 9}, {0, 0, 1});
  mr.mesh->triangles[mr.mesh->triangleCount - 1].flags |= MESH_F_HIDDEN;
  CGBuffer g;
  const Box_t box{{0, 0, 0}, {8, 8, 0}};
  const Vec3_t margin{0, 0, 0};
  ASSERT_EQ(g.GbufSetup(&box, &margin, 1e-3, 0.5, 0.5), ERR_OK);
  ASSERT_EQ(g.RasteriseMeshes(mr.ring), ERR_OK);
  for (int32_t i = 0; i < g.nx; ++i) {
    for (int32_t j = 0; j < g.ny; ++j) {
      const Vec3_t p = g.NodePoint(i, j);
      // At a spacing of 0.5 the gap of 0.1 leaves out just the nodes on the box's sides, at 2.0
      // and 6.0.
      if (p.x > 2.1 && p.x < 5.9 && p.y > 2.1 && p.y < 5.9) {
        EXPECT_FLOAT_EQ(g.Height(i, j), -2.0f);  // the top, not the bottom
      } else if (p.x < 1.9 || p.x > 6.1 || p.y < 1.9 || p.y > 6.1) {
        EXPECT_EQ(g.Height(i, j), kGbufEmptyValue);
      }
    }
  }
}

TEST(GBufferExport, MeshArraysOfAThreeByThreeGrid) {
  CGBuffer g;
  Fill(&g, 0, 2, 0, 2, 1, [](double x, double y) { return x * y; });
  Array_t* v = nullptr;
  Array_t* idx = nullptr;
  ASSERT_EQ(g.ToMeshArrays(&v, &idx), ERR_OK);
  ASSERT_EQ(ArrayCount(v), 9);
  // Four cells with two triangles each and three indices per triangle make 24.
  ASSERT_EQ(ArrayCount(idx), 24);
  // Vertices are stored column by column, so node (i, j) has index i * 3 + j and (1, 2) has index
  // 5.
  const auto* p5 = static_cast<Vec3_t*>(ArrayAt(v, 5));  // node (1, 2)
  EXPECT_EQ(p5->x, 1);
  EXPECT_EQ(p5->y, 2);
  EXPECT_EQ(p5->z, 2);
  // Cells (0, 0) and (0, 1), each split along the diagonal from its upper left to its lower right
  // node. All four triangles run clockwise seen from +z, against the order used by the corner
  // values below.
  const int32_t expect[12] = {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(*static_cast<int32_t*>(ArrayAt(idx, k)), expect[k]) << k;
  ArrayFree(v);
  ArrayFree(idx);
}

struct CornerCall {
  Vec3_t p;
  int first;
};
// The callback is a plain function with no user argument, so the recorder finds its target here.
// It must be set before ComputeCornerValues is called with RecordCorner.
std::vector<CornerCall>* gCalls = nullptr;

// Hands back the corner's own x and y as the values, so a cache slot shows which corner filled it.
// Corners at x = 0 answer 0, so both kinds of answer occur.
int RecordCorner(const Vec3_t* corner, const Vec3_t*, const Box_t*, const Vec3_t*, double, double, int first,
                 double* u, double* v) {
  gCalls->push_back({*corner, first});
  *u = corner->x;
  *v = corner->y;
  return corner->x > 0 ? 1 : 0;
}

TEST(GBufferCornerCache, ProcessingOrderSlotsAndSkipRules) {
  std::vector<CornerCall> calls;
  gCalls = &calls;
  {
    CGBuffer g;
    Fill(&g, 0, 2, 0, 2, 1, [](double, double) { return 0.0; });
    // Equal z bounds make the grid flat, which switches off the rule that skips triangles lying at
    // the lowest height.
    g.box.min[2] = g.box.max[2] = 0;  // flat
    ASSERT_EQ(g.ComputeCornerValues(0, RecordCorner), ERR_OK);
    ASSERT_EQ(calls.size(), 24u);  // every triangle of a flat grid
    // Cell (0, 0): (P0, P1, P3) then (P2, P3, P1).
    const double expect[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(calls[k].p.x, expect[k][0]) << k;
      EXPECT_EQ(calls[k].p.y, expect[k][1]) << k;
      // The first flag is raised at the start of each triangle, here at calls 0 and 3.
      EXPECT_EQ(calls[k].first, k % 3 == 0 ? 1 : 0);
    }
    // Next cell is (0, 1): j inner.
    EXPECT_EQ(calls[6].p.y, 1);
    EXPECT_EQ(g.cornerCache->stamp, g.stamp);
    // Slot 1 belongs to the triangle's second corner, (1, 0), whose x of 1 was recorded as the
    // first value.
    EXPECT_EQ(g.cornerCache->slots[1][0], 1.0f);
    EXPECT_EQ(g.cornerCache->slots[0][0], 0.0f);  // answered 0
    calls.clear();
    // With 1 as the first argument, triangles whose heights are all 0 are skipped even on a flat
    // grid.
    ASSERT_EQ(g.ComputeCornerValues(1, RecordCorner), ERR_OK);
    EXPECT_TRUE(calls.empty());  // every height is 0
  }
  {
    CGBuffer g;
    // Only node (2, 2) is raised. FitZRange then sets the z bounds to 0 and 1, so the grid is no
    // longer flat and the skip rule applies.
    Fill(&g, 0, 2, 0, 2, 1, [](double x, double y) { return x > 1.5 && y > 1.5 ? 1.0 : 0.0; });
    g.FitZRange();
    calls.clear();
    ASSERT_EQ(g.ComputeCornerValues(0, RecordCorner), ERR_OK);
    // Of the eight triangles, those with all corners at the lowest height
    // are skipped: only (P2, P3, P1) of cell (1, 1) touches the raised node.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].p.x, 2);
    EXPECT_EQ(calls[0].p.y, 2);
  }
  // The vector is local to this test, so the global must not keep its address.
  gCalls = nullptr;
}

TEST(GBufferWholeGrid, SaveRestoreResetBorderAndEmptyReplacement) {
  CGBuffer g;
  Fill(&g, 0, 4, 0, 4, 1, [](double x, double y) { return x + y; });
  float* saved = nullptr;
  // The copy belongs to the caller, who releases it with free.
  ASSERT_EQ(g.GetHeightsCopy(&saved), ERR_OK);
  // The first value goes to the inner nodes and the second to the border; the z bounds follow, so
  // the minimum becomes -1.
  g.ResetHeights(5, -1);
  EXPECT_EQ(g.Height(2, 2), 5);
  EXPECT_EQ(g.Height(0, 2), -1);
  EXPECT_EQ(g.Height(2, 4), -1);
  EXPECT_EQ(g.box.min[2], -1);
  g.SetHeights(saved);
  EXPECT_EQ(g.Height(3, 1), 4);
  free(saved);
  // One empty node among real heights: ReplaceEmpty must change it and leave its neighbour (1, 2)
  // at 3.
  g.SetHeight(1, 1, kGbufEmptyValue);
  g.ReplaceEmpty(-9);
  EXPECT_EQ(g.Height(1, 1), -9);
  EXPECT_EQ(g.Height(1, 2), 3);
  // The bounds now come from the replaced node, -9, and the far corner, 4 + 4 = 8.
  g.FitZRange();
  EXPECT_EQ(g.box.min[2], -9);
  EXPECT_EQ(g.box.max[2], 8);
  CGBuffer empty;
  EXPECT_EQ(empty.GetHeightsCopy(&saved), ERR_BAD_ARG);
}

TEST(GBufferWholeGrid, FlagsVisitMarksAndCancel) {
  CGBuffer g;
  Fill(&g, 0, 3, 0, 3, 1, [](double, double) { return 0.0; });
  EXPECT_EQ(g.flags, nullptr);
  g.ClearFlags();  // no array: nothing
  ASSERT_EQ(g.AllocFlags(), ERR_OK);
  g.ClearFlags();
  // Binary 110, so bit 0 is clear and two others are set. SetFlagBit changes bit 0 alone: 6
  // becomes 7 and then 6 again.
  g.flags[3] = 6;
  g.SetFlagBit(1);
  EXPECT_EQ(g.flags[3], 7);
  EXPECT_EQ(g.flags[0], 1);
  g.SetFlagBit(0);
  EXPECT_EQ(g.flags[3], 6);
  g.FreeFlags();
  EXPECT_EQ(g.flags, nullptr);
  EXPECT_EQ(g.VisitMark(1, 1), 0);  // no marks outside a contouring call
  // Without a mark array the write is dropped, and the node still reads as not visited.
  g.SetVisitMark(1, 1, GBUF_VISIT_FLAT);
  EXPECT_FALSE(g.IsVisited(1, 1));
  // Without a monitor there is nothing that could cancel.
  EXPECT_EQ(g.CheckCancel(), ERR_OK);
  gbuffertest::CancelAfter cancel(0);
  g.monitor = &cancel;
  EXPECT_EQ(g.CheckCancel(), ERR_CANCELLED);
}

TEST(GBufferCopy, CopiesLayoutAndHeightsButNotFlags) {
  CGBuffer a;
  Fill(&a, 1, 5, 2, 4, 0.5, [](double x, double y) { return x - y; });
  // A value other than the default shows that the setting itself is copied.
  a.emptyValue = -77;
  ASSERT_EQ(a.AllocFlags(), ERR_OK);
  CGBuffer b;
  ASSERT_EQ(b.CopyFrom(&a), ERR_OK);
  EXPECT_EQ(b.nx, a.nx);
  EXPECT_EQ(b.ny, a.ny);
  EXPECT_EQ(b.emptyValue, -77);
  EXPECT_EQ(b.flags, nullptr);
  // The copy gets a stamp of its own, so cached data tied to one grid is not mistaken for the
  // other's.
  EXPECT_NE(b.stamp, a.stamp);
  EXPECT_EQ(b.Height(3, 2), a.Height(3, 2));
  // Each grid owns its own height array, so changing or destroying one leaves the other intact.
  EXPECT_NE(b.heights, a.heights);
  // A source that was never set up has no heights to copy and is refused just like a null one.
  CGBuffer never;
  EXPECT_EQ(b.CopyFrom(&never), ERR_BAD_ARG);
  EXPECT_EQ(b.CopyFrom(nullptr), ERR_BAD_ARG);
}

}  // namespace
