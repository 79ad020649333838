// Height-buffer builders and queries: the stock Z-map's uneven margins,
// blocks and their odd node counts, region and trace masks, the uniform-mark
// window, the highest height along a segment (also across the border) and
// the distance to the part against brute force.
#include "buffers/GbuffBuild.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "mesh/Tri.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/trace_region_fixture.h"

using namespace meshtest;

namespace {

// unique_ptr passes the pointer by value, so GbuffFree receives the address of this function's own
// copy, and anything it writes there does not reach the smart pointer.
struct GbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using GbuffPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;
struct GeomDel {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomDel>;

// Makes a part with a single box mesh. release() ends the smart pointer's hold on the mesh as it
// is added, and the returned handle frees the part.
GeomHandle BoxPart(Vec3_t lo, Vec3_t hi) {
  Geom_t* g = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &g);
  GeomAddMesh(BuiltBox(lo, hi).release(), g);
  return GeomHandle(g);
}

// With step 1 each side gets two steps plus a fraction in 64ths. The two fractions of an axis add
// up to one step (31 + 33 and 29 + 35), so the grid spans exactly 15 by 10 although opposite
// margins differ: x runs from -2.484375 to 12.515625. Such fractions are exact in binary, also in
// the float copy of the base height.
TEST(GbuffCreateForStockBox, UnevenMarginsAndBorderAtTheBase) {
  GeomHandle part = BoxPart({0, 0, 0}, {10, 5, 3});
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, part.get(), 1, nullptr, &raw), ERR_OK);
  GbuffPtr gb(raw);
  EXPECT_DOUBLE_EQ(gb->x0, -2 - 31.0 / 64);
  EXPECT_DOUBLE_EQ(gb->x1, 12 + 33.0 / 64);
  EXPECT_DOUBLE_EQ(gb->y0, -2 - 29.0 / 64);
  EXPECT_DOUBLE_EQ(gb->y1, 7 + 35.0 / 64);
  EXPECT_DOUBLE_EQ(gb->baseHeight, -2 - 27.0 / 64);
  EXPECT_EQ(gb->zMin, gb->baseHeight);
  EXPECT_EQ(gb->floorValue, -2);
  const float base = static_cast<float>(gb->baseHeight);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), ix, 0)], base);
    EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), ix, gb->ny - 1)], base);
  }
  // A node over the part holds its top.
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 7, 4)], 3.0f);
  // With a box: x and y are the box's.
  const Box_t box{{20, -1, 0}, {-1, 8, 0}};
  // The box corners come in mixed order, with x going from 20 to -1, and the limits must come out
  // sorted. The base is now two steps below the part, without the fraction.
  ASSERT_EQ(GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, part.get(), 1, &box, &raw), ERR_OK);
  GbuffPtr boxed(raw);
  EXPECT_EQ(boxed->x0, -1);
  EXPECT_EQ(boxed->x1, 20);
  EXPECT_EQ(boxed->baseHeight, -2);
  EXPECT_EQ(GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, nullptr, 1, nullptr, &raw), ERR_BAD_ARG);
  EXPECT_EQ(GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, part.get(), 0, nullptr, &raw), ERR_BAD_ARG);
  // NaN needs its own case: each ordered comparison with it is false, so a test such as step <= 0
  // alone would let it through.
  EXPECT_EQ(GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, part.get(), NAN, nullptr, &raw), ERR_BAD_ARG);
}

// The expected counts fit width + 3 rounded up to an odd number: 9 gives 12 and so 13, 10 gives
// 13, 11 gives 14 and so 15, and 0 gives 3.
TEST(GbuffCreateBlock, OddNodeCountsAndHeightsInsideTheMargins) {
  struct Case {
    double width;
    int32_t nx;
  };
  // x1 - x0 = width + step: k = width + 1.
  for (const Case c : {Case{9, 13}, Case{10, 13}, Case{11, 15}, Case{0, 3}}) {
    const Box_t box{{0, 0, 0}, {c.width, 4, 2}};
    // A margin in z alone raises the top from 2 to 3. The footprint does not grow, so nodes beyond
    // the box's own x and y limits stay at 0.
    const Vec3_t m{0, 0, 1};
    Gbuff_t* raw = nullptr;
    ASSERT_EQ(GbuffCreateBlock(&box, &m, 1e-3, 1, &raw), ERR_OK);
    GbuffPtr gb(raw);
    EXPECT_EQ(gb->nx, c.nx) << c.width;
    EXPECT_EQ(gb->nx % 2, 1);
    EXPECT_EQ(gb->cellFlags, nullptr);
    for (int32_t ix = 0; ix < gb->nx; ++ix) {
      for (int32_t iy = 0; iy < gb->ny; ++iy) {
        const double x = GbuffNodeX(gb.get(), ix), y = GbuffNodeY(gb.get(), iy);
        const bool inside = x >= 0 && x <= c.width && y >= 0 && y <= 4;
        EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), ix, iy)], inside ? 3.0f : 0.0f) << ix << "," << iy;
      }
    }
  }
  const Box_t box{{0, 0, 0}, {10, 10, 1}};
  const Vec3_t m{0.5, 0.5, 0};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateBlockTri(&box, &m, 1e-3, 1, &raw), ERR_OK);
  GbuffPtr tri(raw);
  EXPECT_NE(tri->cellFlags, nullptr);
  // Odd node counts make both halvings exact. A block of two by two cells accounts for eight
  // triangles, two per cell.
  EXPECT_EQ(tri->triCount, 8 * ((tri->nx - 1) / 2) * ((tri->ny - 1) / 2));
  EXPECT_EQ(GbuffCreateBlock(&box, &m, 1e-3, 0, &raw), ERR_BAD_ARG);
  EXPECT_EQ(GbuffCreateBlock(&box, &m, 1e-3, 1e-6, &raw), ERR_BAD_ARG);  // 10^7 x 10^7 nodes
}

// The squares overlap for x from 5 to 10 and y from 0 to 10. Nodes there rise to the top of the
// box, 4. The others, including those in the first square with x below 5, stay at its bottom, -1.
TEST(GbuffCreateFromRegions, SecondListRaisesOnlyNodesInsideBoth) {
  NestRegion first({SquareTrace(0, 0, 10, 10)});
  NestRegion second({SquareTrace(5, -5, 20, 20)});
  const Box_t box{{0, 0, -1}, {10, 10, 4}};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateFromRegions(0.5, first.nest, second.nest, &box, &raw), ERR_OK);
  GbuffPtr gb(raw);
  EXPECT_EQ(gb->nx % 2, 1);
  EXPECT_NEAR(gb->x1, gb->x0 + (gb->nx - 1) * 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(gb->tolerance, 0.05);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double x = GbuffNodeX(gb.get(), ix), y = GbuffNodeY(gb.get(), iy);
      // Nodes within 0.3 of an edge belong to neither group, so the test does not depend on how a
      // node on the edge is classed.
      const bool inBoth = x > 5.3 && x < 9.7 && y > 0.3 && y < 9.7;
      const bool outside = x < 4.7 || x > 10.3 || y < -0.3 || y > 10.3;
      const float h = gb->heights[GbuffIndex(gb.get(), ix, iy)];
      if (inBoth) {
        EXPECT_EQ(h, 4.0f) << x << "," << y;
      }
      if (outside) {
        EXPECT_EQ(h, -1.0f) << x << "," << y;
      }
    }
  }
  // The first list alone.
  ASSERT_EQ(GbuffCreateFromRegions(0.5, first.nest, nullptr, &box, &raw), ERR_OK);
  GbuffPtr alone(raw);
  const double centre[2] = {2, 2};
  int32_t uniform = -1;
  EXPECT_EQ(GbuffWindowUniformFlag(alone.get(), centre, &uniform), 1);
  EXPECT_EQ(uniform, 1);
}

TEST(GbuffCreateFromTraceMask, InsideTheTracesAtTheTop) {
  OwnedTraceList traces;
  TraceListAppend(SquareTrace(1, 1, 4, 4), &traces.l);
  const Box_t box{{0, 0, 0}, {5, 5, 2}};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateFromTraceMask(0.25, traces.l, &box, &raw), ERR_OK);
  GbuffPtr gb(raw);
  EXPECT_DOUBLE_EQ(gb->x0, -0.5);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double x = GbuffNodeX(gb.get(), ix), y = GbuffNodeY(gb.get(), iy);
      if (x > 1.3 && x < 3.7 && y > 1.3 && y < 3.7) {
        EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), ix, iy)], 2.0f);
      }
      if (x < 0.7 || y < 0.7 || x > 4.3 || y > 4.3) {
        EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), ix, iy)], 0.0f);
      }
    }
  }
}

// Two answers come back: the return value says whether the window around the point is uniform, and
// out says which way, 1 for unmarked and 0 for marked. A window far off the grid counts as uniform
// with 0, the same value as a fully marked one.
TEST(GbuffWindowUniformFlag, FarOutsideMixedAndUniform) {
  const Box_t box{{0, 0, 0}, {10, 10, 1}};
  const Vec3_t m{0, 0, 0};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateForBox(&box, &m, 1e-3, 1, 10, 10, &raw), ERR_OK);
  GbuffPtr gb(raw);
  EXPECT_EQ(gb->nx, 11);
  int32_t out = -1;
  const double far[2] = {500, 500};
  EXPECT_EQ(GbuffWindowUniformFlag(gb.get(), far, &out), 1);
  EXPECT_EQ(out, 0);
  const double mid[2] = {5, 5};
  EXPECT_EQ(GbuffWindowUniformFlag(gb.get(), mid, &out), 1);
  EXPECT_EQ(out, 1);  // none marked
  // One marked neighbour of node (5, 5) is enough to make the window mixed. OR-ing the bit in
  // keeps the cell's other flags.
  gb->cellFlags[GbuffIndex(gb.get(), 5, 6)] |= GBUFF_CELL_MARK;
  EXPECT_EQ(GbuffWindowUniformFlag(gb.get(), mid, &out), 0);
  GbuffSetMark(1, gb.get());
  EXPECT_EQ(GbuffWindowUniformFlag(gb.get(), mid, &out), 1);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(GbuffWindowUniformFlag(nullptr, mid, &out), 0);
}

TEST(GbuffMaxAlongSegment, HighestSampleAlsoAcrossTheBorder) {
  const Box_t box{{0, 0, 0}, {10, 10, 1}};
  const Vec3_t m{0, 0, 0};
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateForBox(&box, &m, 1e-3, 1, 10, 10, &raw), ERR_OK);
  GbuffPtr gb(raw);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    // Heights grow towards the far corner, so the maximum found tells how far the sampling
    // reached.
    for (int32_t iy = 0; iy < gb->ny; ++iy) gb->heights[GbuffIndex(gb.get(), ix, iy)] = static_cast<float>(ix + iy);
  }
  double h = 0;
  const Vec3_t a{1, 2, 0}, b{6, 2.2, 0};
  ASSERT_EQ(GbuffMaxAlongSegment(&a, &b, gb.get(), &h), ERR_OK);
  EXPECT_EQ(h, 8);  // node (5, 2) and its upper neighbour (5, 3)
  // From far outside across the grid to outside again: only nodes inside count.
  const Vec3_t c{-50, 9.6, 0}, d{60, 9.9, 0};
  ASSERT_EQ(GbuffMaxAlongSegment(&c, &d, gb.get(), &h), ERR_OK);
  // Height 20 belongs to node (10, 10) alone. At x = 10 the segment runs at about y = 9.76, whose
  // upper neighbour is the last row.
  EXPECT_EQ(h, 20);
  const Vec3_t e{-1e9, -1e9, 0}, f{-1e9 + 5, -1e9, 0};
  ASSERT_EQ(GbuffMaxAlongSegment(&e, &f, gb.get(), &h), ERR_OK);
  // A segment that meets no node is not an error; -DBL_MAX tells the caller that nothing was
  // sampled.
  EXPECT_EQ(h, -DBL_MAX);
  const Vec3_t g{3, 3, 0}, g2{3 + 1e-7, 3, 0};
  EXPECT_EQ(GbuffMaxAlongSegment(&g, &g2, gb.get(), &h), ERR_BAD_ARG);
  EXPECT_EQ(h, -DBL_MAX);
}

TEST(GbuffDistanceToPart, AgainstBruteForceOverAllTriangles) {
  MeshPtr m = NewMesh(4096);
  AddSphereSoup(m.get(), 4.0, 10, 20, 0.05, 0, 9);
  MeshBuildTopology(m.get());
  Geom_t* g = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &g);
  GeomAddMesh(m.release(), g);
  GeomHandle part(g);
  Gbuff_t* raw = nullptr;
  ASSERT_EQ(GbuffCreateForStockBox(GBUFF_LAYER_HEIGHTS, part.get(), 0.5, nullptr, &raw), ERR_OK);
  GbuffPtr gb(raw);
  std::vector<float> d(static_cast<size_t>(gb->nx) * gb->ny);
  ASSERT_EQ(GbuffDistanceToPart(1.0, part.get(), gb.get(), d.data()), ERR_OK);
  const Mesh_t* mesh = FirstMesh(part.get());
  int listed = 0;
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const int64_t index = GbuffIndex(gb.get(), ix, iy);
      const Vec3_t p{GbuffNodeX(gb.get(), ix), GbuffNodeY(gb.get(), iy), gb->heights[index]};
      // The reference value is the smallest distance from the node's surface point to the
      // triangles not flagged hidden. A triangle whose query fails is skipped and leaves the
      // minimum as it was.
      double best = DBL_MAX;
      for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        if (mesh->triangles[t].flags & MESH_F_HIDDEN) continue;
        double dist = 0;
        Vec3_t q{};
        if (TriMeshClosestPoint(&mesh->triangles[t], &p, &dist, &q) == ERR_OK) best = std::min(best, dist);
      }
      // The cell's triangles are a subset: never nearer than all of them.
      if (d[index] != kGbuffNoDistance) {
        ++listed;
        EXPECT_GE(d[index], static_cast<float>(best) - 1e-5f);
      }
      // Nodes on the sphere's top surface lie on a triangle of their cell.
      if (std::hypot(p.x, p.y) < 3.0) {
        EXPECT_NEAR(d[index], 0, 1e-4) << ix << "," << iy;
      }
    }
  }
  // If no node had a distance, the comparison in the loop would be skipped throughout and prove
  // nothing.
  EXPECT_GT(listed, 0);
  EXPECT_EQ(GbuffDistanceToPart(1.0, nullptr, gb.get(), d.data()), ERR_BAD_ARG);
}

TEST(GbuffArrayAppend, AppendsAndRefusesNulls) {
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(double), 1, 1, &a), ERR_OK);
  for (int i = 0; i < 5; ++i) {
    const double v = i * 1.5;
    ASSERT_EQ(GbuffArrayAppend(a, &v), ERR_OK);
  }
  EXPECT_EQ(ArrayCount(a), 5);
  EXPECT_EQ(*static_cast<double*>(ArrayAt(a, 4)), 6.0);
  EXPECT_EQ(GbuffArrayAppend(nullptr, a), ERR_BAD_ARG);
  EXPECT_EQ(GbuffArrayAppend(a, nullptr), ERR_BAD_ARG);
  ArrayFree(a);
}

}  // namespace

TEST(GbuffArrayAppend, AppendsCopiesAndRefusesNulls) {
  Array_t* a = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(double), 1, 1, &a), ERR_OK);
  for (double v : {1.5, -2.0, 3.25}) ASSERT_EQ(GbuffArrayAppend(a, &v), ERR_OK);
  ASSERT_EQ(ArrayCount(a), 3);
  // The loop variable is gone by now, so reading 3.25 back shows that the array keeps its own copy
  // of each value.
  EXPECT_EQ(*static_cast<const double*>(ArrayAt(a, 2)), 3.25);
  EXPECT_EQ(GbuffArrayAppend(a, nullptr), ERR_BAD_ARG);
  const double v = 1;
  EXPECT_EQ(GbuffArrayAppend(nullptr, &v), ERR_BAD_ARG);
  ArrayFree(a);
}
