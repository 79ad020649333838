#include "surface/SurfaceMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "mesh/MeshMeasure.h"
#include "mesh/Tri.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsPrimitive.h"
#include "tests/support/judge_depth.h"
#include "tests/support/nurbs_judge.h"
#include "tests/support/nurbs_records.h"

namespace {

using namespace nurbs_judge;

constexpr double kPiTest = 3.14159265358979323846;

class SurfaceMeshTest : public nurbstest::DefaultContextTest {};

std::vector<double> Values(const Array_t* a) {
  std::vector<double> out;
  if (a == nullptr) return out;
  for (int32_t i = 0; i < ArrayCount(a); ++i) out.push_back(*static_cast<double*>(ArrayAt(a, i)));
  return out;
}

NurbsSurface_t* Bilinear(Vec3_t a, Vec3_t b, Vec3_t c, Vec3_t d) {
  auto* s = new NurbsSurface_t{};
  EXPECT_EQ(NlibSurfaceBilinear(&a, &b, &c, &d, s), ERR_OK);
  return s;
}

// The examples: a flat bilinear patch is one leaf in mode 0 and cut 3 x 3 in
// mode 1; a cylinder gets 3 parts along its axis and 2 around it; the grid
// mesh of (0, 1) x (0, 1).
TEST_F(SurfaceMeshTest, SplitsAndSmallMeshes) {
  NurbsSurface_t* flat = Bilinear({0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0});
  Array_t *u = nullptr, *v = nullptr;
  ASSERT_EQ(SurfaceSplitParams(0, flat->surface, &u, &v), ERR_OK);
  EXPECT_EQ(Values(u), (std::vector<double>{0, 1}));
  ArrayFree(u);
  ArrayFree(v);
  ASSERT_EQ(SurfaceSplitParams(1, flat->surface, &u, &v), ERR_OK);
  ASSERT_EQ(Values(u).size(), 4u);
  EXPECT_NEAR(Values(u)[2], 1.0 / 3, 1e-15);
  EXPECT_NEAR(Values(v)[3], 2.0 / 3, 1e-15);
  ArrayFree(u);
  ArrayFree(v);
  QTree_t* root = nullptr;
  ASSERT_EQ(SurfaceQtreeCreate(0.01, flat, &root), ERR_OK);
  EXPECT_EQ(QtreeIsLeaf(root), 1);
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(SurfaceMeshQtree(u"TestMesh", flat, root, &mesh), ERR_OK);
  EXPECT_EQ(mesh->vertexCount, 4);
  EXPECT_EQ(mesh->triangleCount, 2);
  MeshFree(&mesh);
  QtreeFree(&root);

  Vec3_t o{0, 0, 0}, axis{0, 0, 1}, x{1, 0, 0};
  NurbsSurface_t* cyl = nullptr;
  ASSERT_EQ(NlibSurfaceCylinder(NlibDefaultContext(), &o, &axis, &x, 5, 10, &cyl), ERR_OK);
  ASSERT_EQ(SurfaceSplitParams(0, cyl->surface, &u, &v), ERR_OK);
  EXPECT_EQ(Values(u), (std::vector<double>{0, 1, 0.5}));  // closed around: one middle cut
  ASSERT_EQ(Values(v).size(), 4u);                          // along the axis: thirds
  EXPECT_NEAR(Values(v)[2], 1.0 / 3, 1e-15);
  ArrayFree(u);
  ArrayFree(v);

  // Short edges are flat without sampling.
  int32_t isFlat = 0, isShort = 0;
  double longest = 0;
  ASSERT_EQ(SurfaceCellIsFlat(1.0, cyl->surface, 1, 0.0, 0.01, 0.0, 1.0, &isFlat, &longest, &isShort), ERR_OK);
  EXPECT_EQ(isShort, 1);
  EXPECT_EQ(isFlat, 1);
  ASSERT_EQ(SurfaceCellIsFlat(0.01, cyl->surface, 1, 0.0, 0.25, 0.0, 1.0, &isFlat, &longest, &isShort), ERR_OK);
  EXPECT_EQ(isFlat, 0);
  ASSERT_EQ(SurfaceCellIsFlat(0.01, cyl->surface, 2, 0.0, 0.25, 0.0, 1.0, &isFlat, &longest, &isShort), ERR_OK);
  EXPECT_EQ(isFlat, 1);  // straight along the axis
  EXPECT_EQ(SurfaceCellIsFlat(0.01, cyl->surface, 3, 0.0, 0.25, 0.0, 1.0, &isFlat, &longest, &isShort), ERR_BAD_ARG);

  ArrayCreate(sizeof(double), 2, 2, &u);
  ArrayCreate(sizeof(double), 2, 2, &v);
  for (double d : {0.0, 1.0}) {
    ArrayAdd(&d, u);
    ArrayAdd(&d, v);
  }
  ASSERT_EQ(SurfaceMeshGrid(u"TestMesh", flat, u, v, &mesh), ERR_OK);
  ASSERT_EQ(mesh->vertexCount, 4);
  ASSERT_EQ(mesh->triangleCount, 2);
  EXPECT_EQ(mesh->vertices[1].x, 4.0);
  EXPECT_EQ(mesh->vertices[2].y, 3.0);
  MeshVertex_t* t[3];
  ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[0], t), ERR_OK);
  EXPECT_EQ(t[0], &mesh->vertices[0]);
  EXPECT_EQ(t[1], &mesh->vertices[1]);
  EXPECT_EQ(t[2], &mesh->vertices[3]);
  ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[1], t), ERR_OK);
  EXPECT_EQ(t[1], &mesh->vertices[3]);
  EXPECT_EQ(t[2], &mesh->vertices[2]);
  MeshFree(&mesh);
  ArrayFree(u);
  ArrayFree(v);

  Mesh_t* bf = nullptr;
  ASSERT_EQ(SurfaceQtreeCreate(0.1, cyl, &root), ERR_OK);
  ASSERT_EQ(SurfaceMeshCellsBF(cyl, root, &bf), ERR_OK);
  int32_t leaves = 0;
  QtreeCountCells(root, nullptr, nullptr, &leaves);
  EXPECT_EQ(bf->triangleCount, 2 * leaves);
  MeshFree(&bf);
  QtreeFree(&root);
  EXPECT_EQ(SurfaceMeshCellsBF(cyl, nullptr, &bf), ERR_OK);
  EXPECT_EQ(bf, nullptr);
  NlibSurfaceFree(nullptr, cyl);
  NlibSurfaceFree(nullptr, flat);
}

// An analytic oracle: distance of a point from the surface.
struct Analytic {
  NurbsSurface_t* surface;
  std::function<double(const Vec3_t&)> distance;
  double size, area, volume, smallest;  // volume < 0: not closed
};

Vec3_t Mid(const Vec3_t& a, const Vec3_t& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}; }

void CheckMesh(const Analytic& s, const Mesh_t* mesh, double tol, const char* what) {
  double worstVertex = 0.0, worstInside = 0.0, area = 0.0;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[i], v), ERR_OK);
    Vec3_t p[3] = {{v[0]->x, v[0]->y, v[0]->z}, {v[1]->x, v[1]->y, v[1]->z}, {v[2]->x, v[2]->y, v[2]->z}};
    for (const Vec3_t& q : p) worstVertex = std::max(worstVertex, s.distance(q));
    Vec3_t c{(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3, (p[0].z + p[1].z + p[2].z) / 3};
    worstInside = std::max({worstInside, s.distance(c), s.distance(Mid(p[0], p[1])), s.distance(Mid(p[1], p[2])),
                            s.distance(Mid(p[2], p[0]))});
    area += TriArea(&p[0], &p[1], &p[2]);
  }
  EXPECT_LE(worstVertex, 1e-9 * s.size) << what;
  EXPECT_LE(worstInside, 2 * tol) << what;
  EXPECT_NEAR(area, s.area, 4 * tol / s.smallest * s.area) << what;
  if (s.volume > 0) {
    double vol = 0;
    ASSERT_EQ(MeshVolume(mesh, &vol), ERR_OK) << what;
    EXPECT_NEAR(vol, s.volume, 4 * tol / s.smallest * s.volume) << what;
  }
  ::testing::Test::RecordProperty(std::string(what) + "_deviation_over_tolerance", std::to_string(worstInside / tol));
}

// Cylinders, cones, spheres and tori at random placements, meshed by the
// quadtree at tolerances 0.1, 0.01 and 0.001 and by the grid at the two
// coarser ones. Under the sanitizers the quadtree at the two coarser and the
// grid at the coarsest: each finer level makes meshes of ten times the
// triangles, the finest levels most of this test's time there.
TEST_F(SurfaceMeshTest, AnalyticSurfaces) {
  std::mt19937 rng(100);
  std::uniform_real_distribution<double> pos(-30.0, 30.0), unit(0.0, 1.0);
  NlibContext* ctx = NlibDefaultContext();
  std::vector<Analytic> shapes;
  for (int32_t k = 0; k < 4; ++k) {
    double xa[3], ya[3], za[3];
    RandomFrame(rng, xa, ya, za);
    Vec3_t c{pos(rng), pos(rng), pos(rng)}, x{xa[0], xa[1], xa[2]}, z{za[0], za[1], za[2]};
    double r = 3 + 10 * unit(rng), h = 5 + 10 * unit(rng);
    Analytic a{};
    if (k == 0 || k == 1) {
      double top = k == 0 ? r : r * 0.5;
      if (k == 0) {
        EXPECT_EQ(NlibSurfaceCylinder(ctx, &c, &z, &x, r, h, &a.surface), ERR_OK);
      } else {
        EXPECT_EQ(NlibSurfaceCone(ctx, &c, &z, &x, r, h, std::atan((r - top) / h), &a.surface), ERR_OK);
      }
      a.distance = [=](const Vec3_t& p) {
        Vec3_t d{p.x - c.x, p.y - c.y, p.z - c.z};
        double hh = d.x * z.x + d.y * z.y + d.z * z.z;
        double radial = std::sqrt(std::max(0.0, d.x * d.x + d.y * d.y + d.z * d.z - hh * hh));
        // Distance from the slanted line in the meridian plane.
        double slope = (top - r) / h, len = std::sqrt(1 + slope * slope);
        return std::fabs(radial - (r + slope * hh)) / len;
      };
      a.area = kPiTest * (r + top) * std::sqrt(h * h + (r - top) * (r - top));
      a.volume = -1;
      a.smallest = top;
      a.size = 30 + r + h;
    } else if (k == 2) {
      EXPECT_EQ(NlibSurfaceSphere(ctx, &c, r, &a.surface), ERR_OK);
      // u runs counter-clockwise about z and v from the north pole south, so
      // Su x Sv points inwards; turned round in u the mesh faces outwards,
      // which MeshVolume wants.
      EXPECT_EQ(N_surrev(a.surface->surface, 1, ctx), NLIB_OK);
      a.distance = [=](const Vec3_t& p) { return std::fabs(std::hypot(p.x - c.x, p.y - c.y, p.z - c.z) - r); };
      a.area = 4 * kPiTest * r * r;
      a.volume = 4.0 / 3.0 * kPiTest * r * r * r;
      a.smallest = r;
      a.size = 30 + r;
    } else {
      double small = r * (0.2 + 0.5 * unit(rng));
      EXPECT_EQ(NlibSurfaceTorus(ctx, &c, &z, r, small, &a.surface), ERR_OK);
      a.distance = [=](const Vec3_t& p) {
        Vec3_t d{p.x - c.x, p.y - c.y, p.z - c.z};
        double hh = d.x * z.x + d.y * z.y + d.z * z.z;
        double radial = std::sqrt(std::max(0.0, d.x * d.x + d.y * d.y + d.z * d.z - hh * hh));
        return std::fabs(std::hypot(radial - r, hh) - small);
      };
      a.area = 4 * kPiTest * kPiTest * r * small;
      a.volume = 2 * kPiTest * kPiTest * r * small * small;
      a.smallest = small;
      a.size = 30 + r + small;
    }
    shapes.push_back(a);
  }
  for (const Analytic& s : shapes) {
    SCOPED_TRACE(testing::Message() << "shape " << (&s - shapes.data()));
    ASSERT_NE(s.surface, nullptr);
    for (double tol : {0.1, 0.01, 0.001}) {
      if (tol < 0.01 && !testsupport::FullJudges()) continue;
      QTree_t* root = nullptr;
      SCOPED_TRACE(testing::Message() << "tolerance " << tol);
      ASSERT_EQ(SurfaceQtreeCreate(tol, s.surface, &root), ERR_OK);
      Mesh_t* mesh = nullptr;
      ASSERT_EQ(SurfaceMeshQtree(u"FaceMesh", s.surface, root, &mesh), ERR_OK);
      CheckMesh(s, mesh, tol, "qtree");
      MeshFree(&mesh);
      QtreeFree(&root);
      // The grid multiplies every cut across the surface: not at the finest
      // tolerance, and under the sanitizers at the coarsest only.
      if (tol < 0.01 || (tol < 0.1 && !testsupport::FullJudges())) continue;
      Array_t *u = nullptr, *v = nullptr;
      ASSERT_EQ(SurfaceGridParams(tol, s.surface, &u, &v), ERR_OK);
      ASSERT_EQ(SurfaceMeshGrid(u"FaceMesh", s.surface, u, v, &mesh), ERR_OK);
      Analytic open = s;
      open.volume = -1;  // the grid mesh is not welded at the seam
      CheckMesh(open, mesh, tol, "grid");
      MeshFree(&mesh);
      ArrayFree(u);
      ArrayFree(v);
    }
    NlibSurfaceFree(nullptr, s.surface);
  }
}

// Bad tolerances and records are refused; a self-touching torus meshes.
TEST_F(SurfaceMeshTest, BadInput) {
  NlibContext* ctx = NlibDefaultContext();
  Vec3_t c{0, 0, 0}, z{0, 0, 1};
  NurbsSurface_t* t = nullptr;
  ASSERT_EQ(NlibSurfaceTorus(ctx, &c, &z, 2.0, 3.0, &t), ERR_OK);
  QTree_t* root = nullptr;
  EXPECT_EQ(SurfaceQtreeCreate(-0.1, t, &root), ERR_BAD_ARG);
  EXPECT_EQ(SurfaceQtreeCreate(NAN, t, &root), ERR_BAD_ARG);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(SurfaceQtreeCreate(0.01, nullptr, &root), ERR_EMPTY);
  ASSERT_EQ(SurfaceQtreeCreate(0.01, t, &root), ERR_OK);
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(SurfaceMeshQtree(u"FaceMesh", t, root, &mesh), ERR_OK);
  EXPECT_GT(mesh->triangleCount, 100);
  MeshFree(&mesh);
  QtreeFree(&root);
  Array_t *u = nullptr, *v = nullptr;
  EXPECT_EQ(SurfaceGridParams(-1, t, &u, &v), ERR_BAD_ARG);
  EXPECT_EQ(SurfaceMeshQtree(u"FaceMesh", t, nullptr, &mesh), ERR_BAD_ARG);
  EXPECT_EQ(SurfaceMeshGrid(u"FaceMesh", t, nullptr, nullptr, &mesh), ERR_BAD_ARG);
  // Absurdly small for the surface's size.
  EXPECT_EQ(SurfaceQtreeCreate(1e-300, t, &root), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(SurfaceQtreeCreate(0.0, t, &root), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(SurfaceGridParams(1e-14, t, &u, &v), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(u, nullptr);
  NlibSurfaceFree(nullptr, t);
}

// Tolerances far finer than the cell bound allows, though within double
// precision, are refused before any cell is made (a sphere of radius 10 at
// 1e-9 took a minute and 1.25 GB to reach the bound); the finest tolerances
// the bound allows still mesh.
TEST_F(SurfaceMeshTest, TolerancesPastTheCellBoundAreRefusedAtOnce) {
  NlibContext* ctx = NlibDefaultContext();
  const Vec3_t c{0, 0, 0}, z{0, 0, 1};
  NurbsSurface_t* sphere = nullptr;
  NurbsSurface_t* torus = nullptr;
  ASSERT_EQ(NlibSurfaceSphere(ctx, &c, 10.0, &sphere), ERR_OK);
  ASSERT_EQ(NlibSurfaceTorus(ctx, &c, &z, 30.0, 10.0, &torus), ERR_OK);
  const std::vector<std::vector<Vec3_t>> loops = {{{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.8, 0.8, 0}, {0.2, 0.8, 0}, {0.2, 0.2, 0}}};
  for (NurbsSurface_t* s : {sphere, torus}) {
    for (double tol : {1e-9, 1e-8}) {
      QTree_t* root = nullptr;
      EXPECT_EQ(SurfaceQtreeCreate(tol, s, &root), ERR_TOL_TOO_SMALL) << tol;
      EXPECT_EQ(root, nullptr);
      Array_t *u = nullptr, *v = nullptr;
      EXPECT_EQ(SurfaceGridParams(tol, s, &u, &v), ERR_TOL_TOO_SMALL) << tol;
      Trace_t* loop = nurbstest::TraceOf(loops[0]);
      TraceListNode_t* list = nullptr;
      TraceListAppend(loop, &list);
      EXPECT_EQ(SurfaceQtreeCreateTrimmed(tol, s, list, &root), ERR_TOL_TOO_SMALL) << tol;
      EXPECT_EQ(root, nullptr);
      TraceFreeList(&list);
    }
    QTree_t* root = nullptr;
    ASSERT_EQ(SurfaceQtreeCreate(0.01, s, &root), ERR_OK);
    QtreeFree(&root);
  }
  NlibSurfaceFree(nullptr, sphere);
  NlibSurfaceFree(nullptr, torus);
}

}  // namespace
