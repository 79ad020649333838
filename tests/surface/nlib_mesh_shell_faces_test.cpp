#include "surface/internal/NlibMeshShell.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/Geom.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsSurface.h"
#include "surface/Shell.h"
#include "surface/ShellPrimitive.h"
#include "surface/TopoEdit.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_area.h"
#include "tests/support/mesh_soup_edges.h"
#include "tests/support/topo_fixtures.h"

namespace {

using NlibMeshShellFacesTest = topotest::TopoTest;

using Poly = std::vector<Vec3_t>;

// A face on the surface bounded by parameter polygons (the first the outer
// loop), the model points on the surface at the polygons' corners.
ShellFace_t* FaceOn(NurbsSurface_t* s, const std::vector<Poly>& loops) {
  ShellFace_t* f = nullptr;
  EXPECT_EQ(TopoFaceCreate(s, &f), ERR_OK);
  for (size_t k = 0; k < loops.size(); ++k) {
    Poly model;
    for (const Vec3_t& p : loops[k]) {
      Vec3_t q{};
      EXPECT_EQ(NlibSurfaceEvaluate(s, p.x, p.y, &q), ERR_OK);
      model.push_back(q);
    }
    EXPECT_EQ(TopoFaceAddLoop(topotest::PolygonLoop(model, loops[k], true, k == 0 ? SHELL_LOOP_OUTER : SHELL_LOOP_INNER),
                              f),
              ERR_OK);
  }
  return f;
}

NurbsSurface_t* Wrap(NlibSurface_t* lib) {
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceRecordNew(lib, &s), ERR_OK);
  return s;
}

NurbsSurface_t* Cylinder(double x0) {
  double o[3] = {x0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  NlibSurface_t* lib = S_getsus(NlibDefaultContext());
  EXPECT_EQ(N_cmsccp(o, x, y, 3.0, 3.0, 0.0, 180.0, 5.0, 2, 1, lib, NlibDefaultContext()), 0);
  return Wrap(lib);
}

NurbsSurface_t* Bicubic(double x0, double bump) {
  NlibPoint_t net[4][4];
  NlibPoint_t* rows[4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double z = (i == 1 || i == 2) && (j == 1 || j == 2) ? bump : 0.0;
      net[i][j] = {x0 + 2.0 * i, 2.0 * j, z, 1.0};
    }
    rows[i] = net[i];
  }
  const double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  NlibSurface_t* lib = S_getsus(NlibDefaultContext());
  EXPECT_EQ(U_maksu2(lib, rows, 3, 3, 3, 3, knots, knots, 7, 7, NlibDefaultContext()), 0);
  return Wrap(lib);
}

Poly Rect(double u0, double v0, double u1, double v1) { return {{u0, v0, 0}, {u1, v0, 0}, {u1, v1, 0}, {u0, v1, 0}}; }
Poly Clockwise(double u0, double v0, double u1, double v1) {
  return {{u0, v0, 0}, {u0, v1, 0}, {u1, v1, 0}, {u1, v0, 0}};
}

// A shell whose face ring holds the faces (not registered: the test frees
// them).
struct FaceShell {
  Shell_t* shell = nullptr;
  std::vector<ShellFace_t*> faces;
  explicit FaceShell(std::vector<ShellFace_t*> fs) : faces(std::move(fs)) {
    EXPECT_EQ(TopoShellCreate(&shell), ERR_OK);
    shell->faces = topotest::PointerRing();
    for (ShellFace_t* f : faces) topotest::Push(shell->faces, f);
  }
  ~FaceShell() {
    RingDestroy(&shell->faces);
    ShellFree(&shell);
    for (ShellFace_t* f : faces) {
      NurbsSurface_t* s = f->surface;
      TopoFaceFree(&f);
      NlibSurfaceFree(nullptr, s);
    }
  }
  void DropMeshes() {
    for (ShellFace_t* f : faces) MeshFree(&f->mesh);
  }
};

// A few hundred trimmed faces of the kinds parts bring: plates with one or
// two holes, half cylinders with a hole, bicubic bumps with a hole, a few
// natural faces among them.
std::vector<ShellFace_t*> ManyFaces(int32_t count) {
  std::mt19937 rng(141);
  std::uniform_real_distribution<double> at(0.1, 0.4);
  std::vector<ShellFace_t*> out;
  for (int32_t i = 0; i < count; ++i) {
    const double x0 = 10.0 * i;
    const double u0 = at(rng), v0 = at(rng);
    const Poly hole = Clockwise(u0, v0, u0 + 0.3, v0 + 0.4);
    switch (i % 5) {
      case 0:
        out.push_back(FaceOn(topotest::Plane(x0, 0, x0 + 4, 3), {Rect(0, 0, 1, 1), hole}));
        break;
      case 1:
        out.push_back(FaceOn(topotest::Plane(x0, 0, x0 + 4, 3),
                             {Rect(0, 0, 1, 1), Clockwise(0.05, 0.05, 0.09, 0.9), hole}));
        break;
      case 2:
        out.push_back(FaceOn(Cylinder(x0), {Rect(0, 0, 1, 1), hole}));
        break;
      case 3:
        out.push_back(FaceOn(Bicubic(x0, 1.0 + 0.1 * (i % 7)), {Rect(0, 0, 1, 1), hole}));
        break;
      default: {
        ShellFace_t* f = nullptr;
        EXPECT_EQ(TopoFaceCreate(i % 10 == 4 ? Bicubic(x0, 2.0) : Cylinder(x0), &f), ERR_OK);
        out.push_back(f);
      }
    }
  }
  return out;
}

// A mesh as plain data: vertex positions and triangle vertex indices.
struct MeshData {
  std::u16string name;
  std::vector<double> xyz;
  std::vector<int64_t> tris;
  bool operator==(const MeshData& o) const = default;
};

MeshData DataOf(const Mesh_t* m) {
  MeshData d;
  if (m == nullptr) return d;
  d.name = m->name;
  for (int32_t i = 0; i < m->vertexCount; ++i) {
    d.xyz.insert(d.xyz.end(), {m->vertices[i].x, m->vertices[i].y, m->vertices[i].z});
  }
  for (int32_t j = 0; j < m->triangleCount; ++j) {
    MeshVertex_t* c[3];
    if (MeshTriangleVertices(&m->triangles[j], c) != ERR_OK) {
      d.tris.push_back(-1);
      continue;
    }
    for (MeshVertex_t* v : c) d.tris.push_back(v - m->vertices);
  }
  return d;
}

// Restores the thread count the runtime had before a test changed it.
struct ThreadCount {
  int saved = omp_get_max_threads();
  ~ThreadCount() { omp_set_num_threads(saved); }
};

// Meshed with 1, 2, 4 and 8 workers, every face gets the same mesh, vertex
// for vertex; every face is meshed and its mesh names it.
TEST_F(NlibMeshShellFacesTest, ThreadCountsGiveIdenticalMeshes) {
  ThreadCount restore;
  // Under the sanitizers a share of the faces, still several to a thread.
  FaceShell shell(ManyFaces(testsupport::JudgeCases(200, 32)));
  std::vector<MeshData> first;
  for (int threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(threads);
    shell.DropMeshes();
    omp_set_num_threads(threads);
    ASSERT_EQ(NlibMeshShellFaces(0.01, shell.shell, nullptr, nullptr), ERR_OK);
    std::vector<MeshData> now;
    for (ShellFace_t* f : shell.faces) {
      ASSERT_NE(f->mesh, nullptr);
      EXPECT_EQ(f->mesh->ownerFace, f);
      EXPECT_GT(f->mesh->triangleCount, 0);
      now.push_back(DataOf(f->mesh));
    }
    if (first.empty()) {
      first = now;
      continue;
    }
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == first[i]) << "face " << i;
  }
}

// The faces of a cylinder shell, meshed with 1, 2, 4 and 8 workers and
// stitched along their common rims after the loop, get the same meshes at
// every thread count, and the shell's mesh is closed.
TEST_F(NlibMeshShellFacesTest, StitchedShellIsTheSameAtEveryThreadCount) {
  ThreadCount restore;
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
  std::vector<MeshData> first;
  for (int threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    Shell_t* s = nullptr;
    ASSERT_EQ(NlibShellCylinder(0.01, &o, &x, &z, 5, 10, &s), ERR_OK);
    ASSERT_EQ(NlibMeshShellFaces(0.01, s, nullptr, nullptr), ERR_OK);
    std::vector<MeshData> now;
    std::vector<const Mesh_t*> meshes;
    for (int i = 0; i < RingCount(s->faces); ++i) {
      const Mesh_t* m = static_cast<ShellFace_t*>(TopoListAt(s->faces, i))->mesh;
      ASSERT_NE(m, nullptr);
      meshes.push_back(m);
      now.push_back(DataOf(m));
    }
    EXPECT_EQ(meshtest::EdgesOfSoup(meshes).open.size(), 0u);
    TopoShellFree(&s);
    if (first.empty()) {
      first = now;
      continue;
    }
    ASSERT_EQ(now.size(), first.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == first[i]) << "face " << i;
  }
}

// The parallel meshes cover the faces: a plate of 12 less its hole of
// 12 * 0.3 * 0.4.
TEST_F(NlibMeshShellFacesTest, ParallelMeshesCoverTheirFaces) {
  FaceShell shell({FaceOn(topotest::Plane(0, 0, 4, 3), {Rect(0, 0, 1, 1), Clockwise(0.2, 0.2, 0.5, 0.6)}),
                   FaceOn(topotest::Plane(10, 0, 14, 3), {Rect(0, 0, 1, 1)})});
  ASSERT_EQ(NlibMeshShellFaces(0.01, shell.shell, nullptr, nullptr), ERR_OK);
  ASSERT_NE(shell.faces[0]->mesh, nullptr);
  EXPECT_EQ(std::u16string(shell.faces[0]->mesh->name), u"FaceMesh");
  EXPECT_NEAR(meshtest::VisibleArea(shell.faces[0]->mesh), 12.0 - 12.0 * 0.3 * 0.4, 1e-5);
  EXPECT_NEAR(meshtest::VisibleArea(shell.faces[1]->mesh), 12.0, 1e-5);
}

// Called from inside a parallel region the faces are meshed serially:
// natural faces by the quadtree ("TestMesh"), trimmed faces by the library
// (no name). From outside, the parallel loop names them "FaceMesh".
TEST_F(NlibMeshShellFacesTest, InsideAParallelRegionMeshesSerially) {
  ShellFace_t* natural = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 3), &natural), ERR_OK);
  FaceShell shell({natural, FaceOn(topotest::Plane(10, 0, 14, 3), {Rect(0, 0, 1, 1), Clockwise(0.2, 0.2, 0.5, 0.6)})});
  ErrorKind rc = ERR_FAILED;
  int inParallel = 0;
#pragma omp parallel num_threads(2) shared(rc, shell, inParallel)
  {
#pragma omp single
    {
      inParallel = omp_in_parallel();
      rc = NlibMeshShellFaces(0.01, shell.shell, nullptr, nullptr);
    }
  }
  // A runtime that gives one thread only is not inside a parallel region.
  if (inParallel == 0) GTEST_SKIP() << "no parallel region";
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(std::u16string(shell.faces[0]->mesh->name), u"TestMesh");
  EXPECT_EQ(std::u16string(shell.faces[1]->mesh->name), u"");
  EXPECT_NEAR(meshtest::VisibleArea(shell.faces[1]->mesh), 12.0 - 12.0 * 0.3 * 0.4, 1e-5);

  shell.DropMeshes();
  ASSERT_EQ(NlibMeshShellFaces(0.01, shell.shell, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(std::u16string(shell.faces[0]->mesh->name), u"FaceMesh");
  EXPECT_EQ(std::u16string(shell.faces[1]->mesh->name), u"FaceMesh");
}

// A face whose loops cannot be traced (its surface record holds no library
// surface) is left without a mesh; the others are meshed and the call
// returns that face's failure, the one the serial loop stops at.
TEST_F(NlibMeshShellFacesTest, FaceWithoutBoundaryIsLeftUnmeshed) {
  ShellFace_t* broken = FaceOn(topotest::Plane(10, 0, 14, 3), {Rect(0, 0, 1, 1)});
  NlibSurface_t* lib = broken->surface->surface;
  broken->surface->surface = nullptr;
  {
    FaceShell shell({FaceOn(topotest::Plane(0, 0, 4, 3), {Rect(0, 0, 1, 1)}), broken,
                     FaceOn(topotest::Plane(20, 0, 24, 3), {Rect(0, 0, 1, 1)})});
    const ErrorKind parallel = NlibMeshShellFaces(0.01, shell.shell, nullptr, nullptr);
    EXPECT_NE(parallel, ERR_OK);
    EXPECT_NE(shell.faces[0]->mesh, nullptr);
    EXPECT_EQ(shell.faces[1]->mesh, nullptr);
    EXPECT_NE(shell.faces[2]->mesh, nullptr);

    shell.DropMeshes();
    EXPECT_EQ(NlibMeshFacesSerial(0.01, shell.shell->faces, nullptr, nullptr), parallel);
    EXPECT_NE(shell.faces[0]->mesh, nullptr);
    EXPECT_EQ(shell.faces[1]->mesh, nullptr);
    EXPECT_EQ(shell.faces[2]->mesh, nullptr);
    broken->surface->surface = lib;
  }
}

// Cancels from the given question on (0: never).
class Monitor : public CProgressMonitor {
 public:
  explicit Monitor(int cancelAt) : cancelAt_(cancelAt) {}
  int IsCancelled() override { return ++asked_ == cancelAt_ ? 1 : 0; }
  void SetRange(int32_t low, int32_t high, int32_t step) override {
    low_ = low;
    high_ = high;
    step_ = step;
  }
  void SetPosition(int32_t position) override { position_ = position; }
  void StepIt() override { position_ += step_; }
  int cancelAt_, asked_ = 0;
  int32_t low_ = -1, high_ = -1, step_ = 0, position_ = -1;
};

TEST_F(NlibMeshShellFacesTest, SerialLoopCancelledBeforeTheThirdFace) {
  FaceShell shell(ManyFaces(5));
  Monitor cancel(3);
  Monitor progress(0);
  EXPECT_EQ(NlibMeshFacesSerial(0.01, shell.shell->faces, &cancel, &progress), ERR_CANCELLED);
  EXPECT_NE(shell.faces[0]->mesh, nullptr);
  EXPECT_NE(shell.faces[1]->mesh, nullptr);
  for (size_t i = 2; i < shell.faces.size(); ++i) EXPECT_EQ(shell.faces[i]->mesh, nullptr);
  EXPECT_EQ(progress.low_, 0);
  EXPECT_EQ(progress.high_, 5);
  EXPECT_EQ(progress.position_, 3);

  shell.DropMeshes();
  Monitor all(0);
  ASSERT_EQ(NlibMeshFacesSerial(0.01, shell.shell->faces, &all, nullptr), ERR_OK);
  for (ShellFace_t* f : shell.faces) {
    ASSERT_NE(f->mesh, nullptr);
    EXPECT_EQ(f->mesh->ownerFace, f);
  }
}

TEST_F(NlibMeshShellFacesTest, EmptyAndNullShells) {
  FaceShell shell({});
  EXPECT_EQ(NlibMeshFacesParallel(0.01, shell.shell->faces, nullptr), ERR_EMPTY_LIST);
  EXPECT_EQ(NlibMeshFacesSerial(0.01, shell.shell->faces, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(NlibMeshShellFaces(0.01, shell.shell, nullptr, nullptr), ERR_EMPTY_LIST);
  EXPECT_EQ(NlibMeshShellFaces(0.01, nullptr, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(NlibMeshFacesParallel(0.01, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(NlibMeshFacesSerial(0.01, nullptr, nullptr, nullptr), ERR_OK);
}

// The part geometry meshes the faces of each of its shells; the meshes then
// move into the geometry once.
TEST_F(NlibMeshShellFacesTest, GeometryMeshesItsShells) {
  EXPECT_EQ(GeomMeshShells(0.01, nullptr, nullptr, nullptr), ERR_BAD_ARG);
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
  EXPECT_EQ(GeomMeshShells(0.01, geom, nullptr, nullptr), ERR_OK);
  FaceShell a(ManyFaces(3));
  FaceShell b(ManyFaces(4));
  ASSERT_EQ(GeomAddShell(a.shell, geom), ERR_OK);
  ASSERT_EQ(GeomAddShell(b.shell, geom), ERR_OK);
  ASSERT_EQ(GeomMeshShells(0.01, geom, nullptr, nullptr), ERR_OK);
  for (ShellFace_t* f : a.faces) EXPECT_NE(f->mesh, nullptr);
  for (ShellFace_t* f : b.faces) EXPECT_NE(f->mesh, nullptr);
  ASSERT_EQ(GeomCollectShellMeshes(geom), ERR_OK);
  EXPECT_EQ(RingCount(geom->meshes), 7);
  for (ShellFace_t* f : a.faces) EXPECT_EQ(f->mesh, nullptr);
  // The shells stay with the test's fixtures.
  RingDestroy(&geom->shells);
  GeomFree(&geom);
}

}  // namespace
