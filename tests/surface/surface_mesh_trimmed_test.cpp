#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurfaceQuery.h"
#include "surface/Qtree.h"
#include "surface/internal/QtreeCrossings.h"
#include "surface/SurfaceMesh.h"
#include "tests/support/nurbs_records.h"
#include "tests/support/trim_judge.h"

namespace {

using trimtest::Loop;

// The loops are cut in coordinates rounded to 9 decimals while the tree's
// corners keep their own values: a sliver along a leaf side may come out
// flipped by up to that rounding times its length (unit parameter ranges).
constexpr double kRoundingSliver = 1e-9;

// How a test surface maps its (u, v) to model space and back: the plane,
// the twisted bilinear patch and the bicubic patch carry u and v linearly in
// x and y; the cylinder is inverted point by point.
enum class Kind { kPlane, kTwisted, kBicubic, kCylinder };

NurbsSurface_t* Bilinear(double twist) {
  const Vec3_t a{0, 0, 0}, b{1, 0, 0}, c{1, 1, twist}, d{0, 1, 0};
  auto* s = new NurbsSurface_t{};
  EXPECT_EQ(NlibSurfaceBilinear(&a, &b, &c, &d, s), ERR_OK);
  return s;
}

// Poles on a uniform 4 x 4 grid over [0, 3]^2 with random heights: x = 3u
// and y = 3v exactly, z a bicubic bump.
NurbsSurface_t* Bicubic(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> h(-0.5, 0.5);
  const double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  double pts[48], w[16];
  for (int v = 0; v < 4; ++v) {
    for (int u = 0; u < 4; ++u) {
      const int k = v * 4 + u;
      pts[3 * k] = u;
      pts[3 * k + 1] = v;
      pts[3 * k + 2] = h(rng);
      w[k] = 1.0;
    }
  }
  const int32_t closed[2] = {0, 0}, periodic[2] = {0, 0};
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceFromArrays(NlibDefaultContext(), 3, 3, 8, knots, 8, knots, 4, 4, pts, w, closed, periodic, 0,
                                  &s),
            ERR_OK);
  return s;
}

NurbsSurface_t* Cylinder() {
  const Vec3_t o{0, 0, 0}, z{0, 0, 1}, x{1, 0, 0};
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceCylinder(NlibDefaultContext(), &o, &z, &x, 2.0, 3.0, &s), ERR_OK);
  return s;
}

NurbsSurface_t* Make(Kind kind, uint32_t seed) {
  switch (kind) {
    case Kind::kPlane:
      return Bilinear(0.0);
    case Kind::kTwisted:
      return Bilinear(0.4);
    case Kind::kBicubic:
      return Bicubic(seed);
    case Kind::kCylinder:
      return Cylinder();
  }
  return nullptr;
}

// The (u, v) of a mesh vertex on the surface.
Vec3_t UvOf(Kind kind, const NurbsSurface_t* s, const MeshVertex_t* v) {
  switch (kind) {
    case Kind::kPlane:
    case Kind::kTwisted:
      return {v->x, v->y, 0};
    case Kind::kBicubic:
      return {v->x / 3.0, v->y / 3.0, 0};
    case Kind::kCylinder: {
      const Vec3_t p{v->x, v->y, v->z};
      Vec3_t found{};
      double u = 0, w = 0;
      EXPECT_EQ(NlibSurfaceInvertPoint(&p, s, 0.5, 0.5, 1e-6, &found, &u, &w), ERR_OK);
      return {u, w, 0};
    }
  }
  return {};
}

// The parameter rectangle's unit square mapped onto the surface's range.
struct Range {
  double u0, u1, v0, v1;
};

Range RangeOf(const NurbsSurface_t* s) {
  Range r{};
  EXPECT_EQ(NlibSurfaceRange(s, &r.u0, &r.u1, &r.v0, &r.v1), ERR_OK);
  return r;
}

std::vector<Loop> MapLoops(const std::vector<Loop>& unit, const Range& r) {
  std::vector<Loop> out;
  for (const Loop& l : unit) {
    Loop m;
    for (const Vec3_t& p : l) {
      m.push_back({trimtest::OnGrid(r.u0 + p.x * (r.u1 - r.u0)), trimtest::OnGrid(r.v0 + p.y * (r.v1 - r.v0)), 0});
    }
    out.push_back(m);
  }
  return out;
}

struct Meshed {
  ErrorKind rc = ERR_OK;
  Mesh_t* mesh = nullptr;
};

Meshed MeshLoops(double tolerance, const NurbsSurface_t* s, const std::vector<Loop>& loops) {
  Meshed out;
  TraceListNode_t* list = trimtest::TracesOf(loops);
  QTree_t* root = nullptr;
  out.rc = SurfaceQtreeCreateTrimmed(tolerance, s, list, &root);
  if (out.rc == ERR_OK) out.rc = SurfaceMeshTrimmed(u"TestMesh", s, list, root, &out.mesh);
  QtreeFree(&root);
  TraceFreeList(&list);
  return out;
}

// Referenced vertices at one place are one vertex: crossings are shared.
int32_t CoincidentVertexPairs(const Mesh_t* m) {
  std::vector<const MeshVertex_t*> used;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    MeshVertex_t* v[3];
    if (MeshTriangleVertices(&m->triangles[i], v) != ERR_OK) continue;
    used.insert(used.end(), v, v + 3);
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::sort(used.begin(), used.end(), [](const MeshVertex_t* a, const MeshVertex_t* b) {
    return std::tie(a->x, a->y, a->z) < std::tie(b->x, b->y, b->z);
  });
  int32_t pairs = 0;
  for (size_t i = 1; i < used.size(); ++i) {
    if (std::hypot(used[i]->x - used[i - 1]->x, used[i]->y - used[i - 1]->y, used[i]->z - used[i - 1]->z) < 1e-12) {
      ++pairs;
    }
  }
  return pairs;
}

class SurfaceMeshTrimmedTest : public nurbstest::DefaultContextTest {};

// Random regions with holes in parameter space on four kinds of surface:
// the triangles' (u, v) areas add up to Clipper's area of the region, no
// triangle is flipped, every centroid lies in the region, and no two used
// vertices coincide.
TEST_F(SurfaceMeshTrimmedTest, RandomRegionsMatchClipperArea) {
  struct Case {
    Kind kind;
    double tolerance;
    double relative;  // the cylinder's (u, v) come back through inversion
  };
  const Case cases[] = {
      {Kind::kPlane, 0.01, 1e-7},
      {Kind::kTwisted, 0.002, 1e-7},
      {Kind::kBicubic, 0.01, 1e-7},
      {Kind::kCylinder, 0.01, 1e-5},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " seed " << seed);
      NurbsSurface_t* s = Make(c.kind, seed);
      ASSERT_NE(s, nullptr);
      std::mt19937 rng(seed);
      std::uniform_real_distribution<double> at(0.02, 0.3), size(0.5, 0.68);
      const double w = size(rng);
      // The second corner is drawn first, as the regions were first drawn.
      const double y0 = at(rng), x0 = at(rng);
      const auto unit = trimtest::RegionWithHoles(rng, x0, y0, w, int(seed % 7));
      const auto loops = MapLoops(unit, RangeOf(s));
      const double expected = trimtest::RegionArea(loops);
      Meshed m = MeshLoops(c.tolerance, s, loops);
      ASSERT_EQ(m.rc, ERR_OK);
      ASSERT_NE(m.mesh, nullptr);
      auto uv = [&](const MeshVertex_t* v) { return UvOf(c.kind, s, v); };
      const trimtest::PlaneAreas areas = trimtest::TriangleAreas(m.mesh, uv);
      EXPECT_NEAR(areas.sum, expected, c.relative * expected);
      EXPECT_GT(areas.smallest, -kRoundingSliver);
      int32_t outside = 0;
      for (int32_t i = 0; i < m.mesh->triangleCount; ++i) {
        MeshVertex_t* v[3];
        ASSERT_EQ(MeshTriangleVertices(&m.mesh->triangles[i], v), ERR_OK);
        const Vec3_t a = uv(v[0]), b = uv(v[1]), d = uv(v[2]);
        const double area = std::fabs((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x)) / 2;
        if (area < 1e-12) continue;  // a sliver's centroid may round onto a loop
        if (trimtest::RegionContains(loops, (a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3) == 0) ++outside;
      }
      EXPECT_EQ(outside, 0);
      if (c.kind != Kind::kCylinder) {
        EXPECT_EQ(CoincidentVertexPairs(m.mesh), 0);
      }
      MeshFree(&m.mesh);
      NlibSurfaceFree(nullptr, s);
    }
  }
}

// Table of regions on the plane with their exact areas.
TEST_F(SurfaceMeshTrimmedTest, ChosenRegions) {
  const double third = trimtest::OnGrid(1.0 / 3.0);
  struct Case {
    const char* what;
    std::vector<Loop> loops;
  };
  const Case cases[] = {
      // A small circle inside one leaf is refined towards and cut out.
      {"small hole", {trimtest::RectLoop(0.05, 0.05, 0.95, 0.95), trimtest::CircleLoop(0.2, 0.2, 0.01, 24, true)}},
      // A hole through a leaf corner of the 3 x 3 cut: the corner is shared.
      {"hole through a leaf corner",
       {trimtest::RectLoop(0.05, 0.05, 0.95, 0.95),
        {{third, third, 0}, {0.5, 0.3, 0}, {0.5, 0.5, 0}, {0.3, 0.5, 0}, {third, third, 0}}}},
      // Outer boundary on the domain's edges, one hole in a corner leaf.
      {"hole in a corner leaf", {trimtest::RectLoop(0, 0, 1, 1), trimtest::CircleLoop(0.1, 0.1, 0.05, 32, false)}},
      {"outer on the domain's edges", {trimtest::RectLoop(0, 0, 1, 1)}},
      // A concave outer boundary (an L) and a hole in either orientation.
      {"L with a hole",
       {{{0.1, 0.1, 0}, {0.9, 0.1, 0}, {0.9, 0.4, 0}, {0.4, 0.4, 0}, {0.4, 0.9, 0}, {0.1, 0.9, 0}, {0.1, 0.1, 0}},
        trimtest::CircleLoop(0.25, 0.25, 0.08, 40, false)}},
      // The outer loop given clockwise.
      {"clockwise outer",
       {{{0.2, 0.2, 0}, {0.2, 0.8, 0}, {0.8, 0.8, 0}, {0.8, 0.2, 0}, {0.2, 0.2, 0}},
        trimtest::CircleLoop(0.5, 0.5, 0.2, 16, true)}},
      // A loop along leaf sides: the 3 x 3 cut's middle cell.
      {"loop along leaf sides", {trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), trimtest::RectLoop(third, third, 0.5, 0.5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NurbsSurface_t* s = Make(Kind::kPlane, 0);
    const double expected = trimtest::RegionArea(c.loops);
    Meshed m = MeshLoops(0.01, s, c.loops);
    ASSERT_EQ(m.rc, ERR_OK);
    ASSERT_NE(m.mesh, nullptr);
    const auto areas = trimtest::TriangleAreas(m.mesh, [](const MeshVertex_t* v) { return Vec3_t{v->x, v->y, 0}; });
    EXPECT_NEAR(areas.sum, expected, 1e-7 * expected);
    EXPECT_GT(areas.smallest, -kRoundingSliver);
    EXPECT_EQ(CoincidentVertexPairs(m.mesh), 0);
    MeshFree(&m.mesh);
    NlibSurfaceFree(nullptr, s);
  }
}

// Every vertex of a trimmed mesh lies on the surface.
TEST_F(SurfaceMeshTrimmedTest, VerticesLieOnTheSurface) {
  NurbsSurface_t* s = Make(Kind::kCylinder, 0);
  const auto loops = MapLoops({trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), trimtest::CircleLoop(0.5, 0.5, 0.2, 40, true)},
                              RangeOf(s));
  Meshed m = MeshLoops(0.01, s, loops);
  ASSERT_EQ(m.rc, ERR_OK);
  ASSERT_GT(m.mesh->vertexCount, 0);
  for (int32_t i = 0; i < m.mesh->vertexCount; ++i) {
    const MeshVertex_t& v = m.mesh->vertices[i];
    EXPECT_NEAR(std::hypot(v.x, v.y), 2.0, 1e-9);
  }
  MeshFree(&m.mesh);
  NlibSurfaceFree(nullptr, s);
}

// Missing arguments are refused and hand out no mesh.
TEST_F(SurfaceMeshTrimmedTest, MissingArguments) {
  NurbsSurface_t* s = Make(Kind::kPlane, 0);
  TraceListNode_t* loops = trimtest::TracesOf({trimtest::RectLoop(0.1, 0.1, 0.9, 0.9)});
  QTree_t* root = nullptr;
  ASSERT_EQ(SurfaceQtreeCreateTrimmed(0.01, s, loops, &root), ERR_OK);
  NurbsSurface_t empty{};
  struct Case {
    const NurbsSurface_t* surface;
    const TraceListNode_t* loops;
    QTree_t* root;
  };
  const Case cases[] = {{nullptr, loops, root}, {&empty, loops, root}, {s, nullptr, root}, {s, loops, nullptr}};
  for (const Case& c : cases) {
    Mesh_t* mesh = reinterpret_cast<Mesh_t*>(&empty);
    EXPECT_EQ(SurfaceMeshTrimmed(u"TestMesh", c.surface, c.loops, c.root, &mesh), ERR_BAD_ARG);
    EXPECT_EQ(mesh, nullptr);
  }
  EXPECT_EQ(SurfaceMeshTrimmed(u"TestMesh", s, loops, root, nullptr), ERR_BAD_ARG);
  QtreeFree(&root);
  TraceFreeList(&loops);
  NlibSurfaceFree(nullptr, s);
}

// Bad loops give a mesh or a clean error, never a crash: a self-crossing
// bow tie, touching holes, a hole overlapping the outer boundary, a loop of
// no area, duplicate vertices, and loops partly outside the domain.
TEST_F(SurfaceMeshTrimmedTest, BadLoopsGiveAMeshOrAnError) {
  const std::vector<std::vector<Loop>> cases = {
      {{{0.1, 0.1, 0}, {0.9, 0.9, 0}, {0.9, 0.1, 0}, {0.1, 0.9, 0}, {0.1, 0.1, 0}}},
      {trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), trimtest::RectLoop(0.2, 0.2, 0.4, 0.4),
       trimtest::RectLoop(0.4, 0.2, 0.6, 0.4)},
      {trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), trimtest::RectLoop(0.05, 0.3, 0.3, 0.6)},
      {{{0.1, 0.1, 0}, {0.5, 0.5, 0}, {0.9, 0.9, 0}, {0.1, 0.1, 0}}},
      {{{0.1, 0.1, 0}, {0.9, 0.1, 0}, {0.9, 0.1, 0}, {0.9, 0.9, 0}, {0.1, 0.9, 0}, {0.1, 0.1, 0}}},
      {trimtest::RectLoop(-0.5, 0.2, 0.6, 0.8)},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    NurbsSurface_t* s = Make(Kind::kPlane, 0);
    Meshed m = MeshLoops(0.01, s, cases[k]);
    if (m.rc == ERR_OK) {
      ASSERT_NE(m.mesh, nullptr);
      for (int32_t i = 0; i < m.mesh->vertexCount; ++i) {
        EXPECT_TRUE(std::isfinite(m.mesh->vertices[i].x) && std::isfinite(m.mesh->vertices[i].y));
      }
      MeshFree(&m.mesh);
    } else {
      EXPECT_EQ(m.mesh, nullptr);
    }
    NlibSurfaceFree(nullptr, s);
  }
}

// Holes that touch the outer boundary or each other, or lie outside the
// outer loop, are refused before anything is meshed: cut as if they were
// inside, they gave a mesh of the wrong area (a hole sharing the outer
// loop's left side 0.844 in place of 0.8, a hole beside the outer loop 0.29
// in place of 0.25) with success.
TEST_F(SurfaceMeshTrimmedTest, HolesTouchingOrOutsideTheOuterLoopAreRefused) {
  struct Case {
    const char* name;
    std::vector<Loop> loops;
  };
  const std::vector<Case> cases = {
      {"hole sharing the outer loop's side", {trimtest::RectLoop(0, 0, 1, 1), trimtest::RectLoop(0, 0.4, 0.5, 0.8)}},
      {"hole outside the outer loop", {trimtest::RectLoop(0, 0, 0.5, 0.5), trimtest::RectLoop(0.6, 0.6, 0.9, 0.9)}},
      {"hole touching the outer loop at a corner",
       {trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), {{0.1, 0.1, 0}, {0.3, 0.2, 0}, {0.2, 0.3, 0}, {0.1, 0.1, 0}}}},
      {"hole crossing the outer loop", {trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), trimtest::RectLoop(0.05, 0.3, 0.3, 0.6)}},
      {"holes sharing a side", {trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), trimtest::RectLoop(0.2, 0.2, 0.4, 0.4),
                                trimtest::RectLoop(0.4, 0.2, 0.6, 0.4)}},
      {"hole inside a hole", {trimtest::RectLoop(0.1, 0.1, 0.9, 0.9), trimtest::RectLoop(0.2, 0.2, 0.8, 0.8),
                              trimtest::RectLoop(0.4, 0.4, 0.6, 0.6)}},
  };
  for (const Case& c : cases) {
    NurbsSurface_t* s = Make(Kind::kPlane, 0);
    Meshed m = MeshLoops(0.01, s, c.loops);
    EXPECT_EQ(m.rc, ERR_BAD_ARG) << c.name;
    EXPECT_EQ(m.mesh, nullptr) << c.name;
    MeshFree(&m.mesh);
    NlibSurfaceFree(nullptr, s);
  }
  // The same holes apart from the outer loop mesh to their true area.
  NurbsSurface_t* s = Make(Kind::kPlane, 0);
  Meshed m = MeshLoops(0.01, s, {trimtest::RectLoop(0, 0, 1, 1), trimtest::RectLoop(0.1, 0.4, 0.5, 0.8)});
  ASSERT_EQ(m.rc, ERR_OK);
  double area = 0.0;
  for (int32_t t = 0; t < m.mesh->triangleCount; ++t) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&m.mesh->triangles[t], v), ERR_OK);
    area += 0.5 * std::fabs((v[1]->x - v[0]->x) * (v[2]->y - v[0]->y) - (v[1]->y - v[0]->y) * (v[2]->x - v[0]->x));
  }
  EXPECT_NEAR(area, 0.84, 1e-9);
  MeshFree(&m.mesh);
  NlibSurfaceFree(nullptr, s);
}

// Several faces meshed on several threads at once give the same meshes as
// one after the other, vertex for vertex.
TEST_F(SurfaceMeshTrimmedTest, ThreadsGiveTheSameMeshes) {
  constexpr int kFaces = 8;
  std::vector<NurbsSurface_t*> surfaces;
  std::vector<std::vector<Loop>> regions;
  for (int f = 0; f < kFaces; ++f) {
    surfaces.push_back(Make(f % 2 == 0 ? Kind::kBicubic : Kind::kTwisted, uint32_t(f + 1)));
    std::mt19937 rng(uint32_t(100 + f));
    regions.push_back(MapLoops(trimtest::RegionWithHoles(rng, 0.1, 0.1, 0.7, 1 + f % 5), RangeOf(surfaces.back())));
  }
  std::vector<Meshed> serial(kFaces), parallel(kFaces);
  for (int f = 0; f < kFaces; ++f) serial[f] = MeshLoops(0.005, surfaces[f], regions[f]);
  std::vector<std::thread> workers;
  for (int f = 0; f < kFaces; ++f) {
    workers.emplace_back([&, f] { parallel[f] = MeshLoops(0.005, surfaces[f], regions[f]); });
  }
  for (auto& w : workers) w.join();
  for (int f = 0; f < kFaces; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(serial[f].rc, ERR_OK);
    ASSERT_EQ(parallel[f].rc, ERR_OK);
    const Mesh_t *a = serial[f].mesh, *b = parallel[f].mesh;
    ASSERT_EQ(a->vertexCount, b->vertexCount);
    ASSERT_EQ(a->triangleCount, b->triangleCount);
    for (int32_t i = 0; i < a->vertexCount; ++i) {
      EXPECT_EQ(a->vertices[i].x, b->vertices[i].x);
      EXPECT_EQ(a->vertices[i].y, b->vertices[i].y);
      EXPECT_EQ(a->vertices[i].z, b->vertices[i].z);
    }
    for (int32_t i = 0; i < a->triangleCount; ++i) {
      MeshVertex_t *va[3], *vb[3];
      ASSERT_EQ(MeshTriangleVertices(&a->triangles[i], va), ERR_OK);
      ASSERT_EQ(MeshTriangleVertices(&b->triangles[i], vb), ERR_OK);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(va[k] - a->vertices, vb[k] - b->vertices);
    }
    MeshFree(&serial[f].mesh);
    MeshFree(&parallel[f].mesh);
    NlibSurfaceFree(nullptr, surfaces[f]);
  }
}

}  // namespace
