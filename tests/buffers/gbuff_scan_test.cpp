// Rasterisation of triangles into the heights, against a brute-force height
// field computed here (every node tested against every triangle), and the
// grid routines of the triangle module.
#include "buffers/GbuffScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "buffers/GbuffTri.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

struct GbuffDeleter {
  void operator()(Gbuff_t* g) const { GbuffFree(&g); }
};
using GbuffPtr = std::unique_ptr<Gbuff_t, GbuffDeleter>;
struct GeomDel {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomDel>;

GbuffPtr Buffer(double x0, double x1, double y0, double y1, double step, double floorValue, const Geom_t* part) {
  Gbuff_t* gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  const GbuffRange_t r{x0, x1, y0, y1, floorValue, 0};
  EXPECT_EQ(GbuffSetup(GBUFF_LAYER_HEIGHTS, part, &r, floorValue, step, 1e-3, gb), ERR_OK);
  return GbuffPtr(gb);
}

GeomHandle PartOf(MeshPtr mesh) {
  Geom_t* g = nullptr;
  GeomCreate(1, GEOM_SRC_BUILT, &g);
  GeomAddMesh(mesh.release(), g);
  return GeomHandle(g);
}

struct Tri {
  Vec3_t p[3];
};

// The visible, non-vertical triangles of a part, as the rasteriser sees them.
std::vector<Tri> Triangles(const Geom_t* g) {
  std::vector<Tri> out;
  const Mesh_t* m = FirstMesh(g);
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    const MeshTriangle_t& t = m->triangles[i];
    if ((t.flags & MESH_F_HIDDEN) || std::fabs(t.normal.z) < 1e-14) continue;
    MeshVertex_t* v[3];
    if (MeshTriangleVertices(&t, v) != ERR_OK) continue;
    out.push_back({{MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])}});
  }
  return out;
}

// Barycentric coordinates of (x, y) in the triangle's XY projection; false
// for a degenerate projection.
bool Bary(const Tri& t, double x, double y, double w[3]) {
  const double d = (t.p[1].y - t.p[2].y) * (t.p[0].x - t.p[2].x) + (t.p[2].x - t.p[1].x) * (t.p[0].y - t.p[2].y);
  if (std::fabs(d) < 1e-18) return false;
  w[0] = ((t.p[1].y - t.p[2].y) * (x - t.p[2].x) + (t.p[2].x - t.p[1].x) * (y - t.p[2].y)) / d;
  w[1] = ((t.p[2].y - t.p[0].y) * (x - t.p[2].x) + (t.p[0].x - t.p[2].x) * (y - t.p[2].y)) / d;
  w[2] = 1 - w[0] - w[1];
  return true;
}

// Every node lies between the brute-force height of the triangles that
// contain it strictly (by a margin) and of those that contain it loosely:
// a node on a triangle edge may take either neighbour's value.
void ExpectMatchesBruteForce(const Geom_t* g, const Gbuff_t* gb, double tol) {
  const std::vector<Tri> tris = Triangles(g);
  const double margin = 1e-7;
  int checked = 0;
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double x = GbuffNodeX(gb, ix), y = GbuffNodeY(gb, iy);
      double lo = gb->floorValue, hi = gb->floorValue;
      for (const Tri& t : tris) {
        double w[3];
        if (!Bary(t, x, y, w)) continue;
        const double z = w[0] * t.p[0].z + w[1] * t.p[1].z + w[2] * t.p[2].z;
        if (w[0] > margin && w[1] > margin && w[2] > margin) lo = std::max(lo, z);
        if (w[0] > -margin && w[1] > -margin && w[2] > -margin) hi = std::max(hi, z);
      }
      const double h = gb->heights[GbuffIndex(gb, ix, iy)];
      ASSERT_GE(h, static_cast<float>(lo) - tol) << "node " << ix << "," << iy;
      ASSERT_LE(h, static_cast<float>(hi) + tol) << "node " << ix << "," << iy;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

MeshPtr Built(MeshPtr m) {
  MeshBuildTopology(m.get());
  return m;
}

TEST(GbuffScanMeshes, PyramidAgainstBruteForce) {
  MeshPtr m = NewMesh();
  const Vec3_t apex{5, 5, 4};
  const Vec3_t c[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  for (int k = 0; k < 4; ++k) AddTri(m.get(), c[k], c[(k + 1) % 4], apex);
  GeomHandle g = PartOf(Built(std::move(m)));
  for (double step : {1.0, 0.37, 0.1}) {
    GbuffPtr gb = Buffer(-1, 11, -1, 11, step, -5, g.get());
    ExpectMatchesBruteForce(g.get(), gb.get(), 1e-5);
    EXPECT_NEAR(gb->zMax, 4, 0.1);
    EXPECT_EQ(gb->baseHeight, 0);
  }
}

TEST(GbuffScanMeshes, TessellatedHemisphereAgainstBruteForce) {
  // A closed sphere: the upper surface is what the buffer sees.
  MeshPtr m = NewMesh(8192);
  AddSphereSoup(m.get(), 8.0, 20, 40, 0.02, 0, 3);
  GeomHandle g = PartOf(Built(std::move(m)));
  GbuffPtr gb = Buffer(-9, 9, -9, 9, 0.25, -20, g.get());
  ExpectMatchesBruteForce(g.get(), gb.get(), 1e-5);
}

TEST(GbuffScanMeshes, PlaneWithASquareHoleAndAVerticalWall) {
  // Plane z = 1 over [0, 10]^2 without [4, 6]^2, built as eight quads, and a
  // vertical wall that must be skipped.
  MeshPtr m = NewMesh();
  const double cuts[4] = {0, 4, 6, 10};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      AddQuad(m.get(), {cuts[i], cuts[j], 1}, {cuts[i + 1] - cuts[i], 0, 0}, {0, cuts[j + 1] - cuts[j], 0});
    }
  }
  AddQuad(m.get(), {2, 0, 0}, {0, 0, 5}, {0, 10, 0});  // the wall x = 2, up to z = 5
  GeomHandle g = PartOf(Built(std::move(m)));
  GbuffPtr gb = Buffer(0, 10, 0, 10, 0.5, -1, g.get());
  ExpectMatchesBruteForce(g.get(), gb.get(), 1e-6);
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 10, 10)], -1.0f);  // (5, 5) in the hole
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 4, 10)], 1.0f);    // on the wall: the plane
  EXPECT_EQ(gb->zMax, 1);
  EXPECT_EQ(gb->zMin, 1);
  // Rasterised nodes carry no flag.
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) ASSERT_EQ(gb->cellFlags[i], 0);
}

TEST(GbuffScanMeshes, HiddenTrianglesAndRandomFans) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int round = 0; round < 5; ++round) {
    // A fan of thin triangles around a centre, at random heights.
    MeshPtr m = NewMesh(256);
    const Vec3_t centre{u(rng) * 2, u(rng) * 2, 3 + u(rng)};
    const int n = 40;
    for (int k = 0; k < n; ++k) {
      const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
      // The last corner's height is drawn first, as the fan was first drawn.
      const double z1 = 2 * u(rng), z0 = 2 * u(rng);
      AddTri(m.get(), centre, {centre.x + 9 * std::cos(a0), centre.y + 9 * std::sin(a0), z0},
             {centre.x + 9 * std::cos(a1), centre.y + 9 * std::sin(a1), z1});
    }
    MeshBuildTopology(m.get());
    m->triangles[3].flags |= MESH_F_HIDDEN;
    GeomHandle g = PartOf(std::move(m));
    GbuffPtr gb = Buffer(-12, 12, -12, 12, 0.3 + 0.1 * round, -10, g.get());
    ExpectMatchesBruteForce(g.get(), gb.get(), 1e-5);
  }
}

TEST(GbuffScanTriangle, EdgeCasesOfTheRasteriser) {
  GbuffPtr gb = Buffer(0, 10, 0, 10, 1, 0, nullptr);
  // Narrower in x than a step and wider in x than in y: nothing written.
  const Vec3_t a{2.2, 3.0, 5}, b{2.8, 3.1, 5}, c{2.5, 3.2, 5};
  ASSERT_EQ(GbuffScanTriangle(&a, &b, &c, gb.get()), ERR_OK);
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) ASSERT_EQ(gb->heights[i], 0.0f);
  // A flat triangle over the whole grid writes its height everywhere.
  const Vec3_t p{-1, -1, 2}, q{30, -1, 2}, r{-1, 30, 2};
  ASSERT_EQ(GbuffScanTriangle(&p, &q, &r, gb.get()), ERR_OK);
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) ASSERT_EQ(gb->heights[i], 2.0f) << i;
  // Two triangles sharing an edge in XY (a step along the diagonal): the
  // higher value at the shared nodes, either order.
  const Vec3_t s0{0, 0, 3}, s1{10, 0, 3}, s2{0, 10, 3};
  const Vec3_t h1{10, 0, 5}, h2{0, 10, 5}, h3{10, 10, 5};
  ASSERT_EQ(GbuffScanTriangle(&h1, &h3, &h2, gb.get()), ERR_OK);
  ASSERT_EQ(GbuffScanTriangle(&s0, &s1, &s2, gb.get()), ERR_OK);
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 5, 5)], 5.0f);
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 2, 8)], 5.0f);
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 0, 0)], 3.0f);
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 9, 9)], 5.0f);
}

TEST(GbuffTriCrossSpan, CrossingsAndMisses) {
  const Vec3_t a{0, 0, 0}, b{4, 0, 4}, c{0, 4, 0};
  const Vec3_t p{1, -1, 0}, q{1, 9, 0};
  double tMin = 0, tMax = 0;
  Vec3_t lo{}, hi{};
  ASSERT_EQ(GbuffTriCrossSpan(&a, &b, &c, &p, &q, &tMin, &tMax, &lo, &hi), ERR_OK);
  EXPECT_NEAR(tMin, 0.1, 1e-12);
  EXPECT_NEAR(tMax, 0.4, 1e-12);
  EXPECT_NEAR(lo.z, 1, 1e-12);  // on edge a-b at x = 1
  EXPECT_NEAR(hi.y, 3, 1e-12);
  const Vec3_t far0{9, -1, 0}, far1{9, 9, 0};
  ASSERT_EQ(GbuffTriCrossSpan(&a, &b, &c, &far0, &far1, &tMin, &tMax, &lo, &hi), ERR_OK);
  EXPECT_EQ(tMin, DBL_MAX);
  EXPECT_EQ(tMax, -DBL_MAX);
}

TEST(GbuffCellRange, RoundingAndClamping) {
  GbuffPtr gb = Buffer(0, 10, 0, 5, 1, 0, nullptr);
  struct Case {
    int axis;
    double lo, hi;
    int32_t first, last;
  };
  const Case cases[] = {
      {0, 3 + 1e-13, 6.5, 3, 6},   // within 1e-12 above a node: that node
      {0, 3 + 1e-9, 6.5, 4, 6},    // more: the next node
      {0, -4, 20, 0, 10},          // clamped to the grid
      {1, -4, 20, 0, 5},
      {0, 6.5, 3.2, 4, 6},         // either order
      {0, 20, 30, 11, 10},         // wholly beyond: empty
      {0, -30, -20, 0, -1},        // wholly before: empty
      {0, 1e300, -1e300, 0, 10},
  };
  for (const Case& c : cases) {
    const double a[2] = {c.lo, c.lo}, b[2] = {c.hi, c.hi};
    int32_t first = -7, last = -7;
    ASSERT_EQ(GbuffCellRange(c.axis, gb.get(), a, b, &first, &last), ERR_OK);
    EXPECT_EQ(first, c.first) << c.lo << " " << c.hi;
    EXPECT_EQ(last, c.last) << c.lo << " " << c.hi;
  }
  const double nanPair[2] = {NAN, NAN}, ok[2] = {1, 1};
  int32_t first = 0, last = 0;
  ASSERT_EQ(GbuffCellRange(0, gb.get(), nanPair, ok, &first, &last), ERR_OK);
  EXPECT_GE(first, 0);
  EXPECT_LE(last, 10);
  EXPECT_EQ(GbuffCellRange(2, gb.get(), ok, ok, &first, &last), ERR_BAD_ARG);
}

TEST(GbuffScanTriangle, TrianglesNotFiniteOrFarOutsideStayInTheGrid) {
  GbuffPtr gb = Buffer(0, 10, 0, 10, 0.5, -1, nullptr);
  const double big = 1e300, inf = INFINITY;
  const Vec3_t cases[][3] = {
      {{NAN, 0, 0}, {1, 1, 1}, {2, 0, 1}},
      {{-big, -big, 3}, {big, -big, 3}, {0, big, 3}},
      {{-inf, 0, 0}, {inf, 1, 0}, {0, 2, 0}},
      {{1e6, 1e6, 9}, {1e6 + 1, 1e6, 9}, {1e6, 1e6 + 1, 9}},
      {{3, 3, 1}, {3, 3, 1}, {3, 3, 1}},
      {{1, 1, 1e300}, {9, 1, 1e300}, {1, 9, 1e300}},  // beyond single precision
  };
  for (const auto& t : cases) EXPECT_EQ(GbuffScanTriangle(&t[0], &t[1], &t[2], gb.get()), ERR_OK);
  for (int32_t i = 0; i < gb->nx * gb->ny; ++i) EXPECT_FALSE(std::isnan(gb->heights[i])) << i;
  EXPECT_EQ(gb->heights[GbuffIndex(gb.get(), 4, 4)], FLT_MAX);
  // The same triangles in a part, through the set-up.
  MeshPtr m = NewMesh();
  for (const auto& t : cases) AddTri(m.get(), t[0], t[1], t[2]);
  MeshBuildTopology(m.get());
  GeomHandle g = PartOf(std::move(m));
  GbuffPtr part = Buffer(0, 10, 0, 10, 0.5, -1, g.get());
  for (int32_t i = 0; i < part->nx * part->ny; ++i) EXPECT_FALSE(std::isnan(part->heights[i])) << i;
}

}  // namespace
