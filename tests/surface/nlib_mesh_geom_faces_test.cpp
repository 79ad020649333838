#include <gtest/gtest.h>

#include <vector>

#include "surface/Geom.h"
#include "surface/NlibMesh.h"
#include "surface/TopoEdit.h"
#include "tests/support/mesh_area.h"
#include "tests/support/topo_fixtures.h"

namespace {

using NlibMeshGeomFacesTest = topotest::TopoTest;

// Cancels from the given question on (0: never); counts steps.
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

// A plane face over [x0, x0 + 4] x [0, 2]: natural, or trimmed by its
// parameter square with a hole of model area 1 ([x0 + 1, x0 + 2] x
// [0.5, 1.5]).
ShellFace_t* PlaneFace(double x0, bool trimmed) {
  if (!trimmed) {
    ShellFace_t* f = nullptr;
    EXPECT_EQ(TopoFaceCreate(topotest::Plane(x0, 0, x0 + 4, 2), &f), ERR_OK);
    return f;
  }
  ShellFace_t* f = topotest::SquareFace(x0, 0, x0 + 4, 2);
  const std::vector<Vec3_t> model = {{x0 + 1, 0.5, 0}, {x0 + 1, 1.5, 0}, {x0 + 2, 1.5, 0}, {x0 + 2, 0.5, 0}};
  const std::vector<Vec3_t> param = {{0.25, 0.25, 0}, {0.25, 0.75, 0}, {0.5, 0.75, 0}, {0.5, 0.25, 0}};
  EXPECT_EQ(TopoFaceAddLoop(topotest::PolygonLoop(model, param, true, SHELL_LOOP_INNER), f), ERR_OK);
  return f;
}

struct Part {
  Geom_t* geom = nullptr;
  std::vector<ShellFace_t*> faces;
  explicit Part(const std::vector<ShellFace_t*>& fs) : faces(fs) {
    EXPECT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
    geom->faces = topotest::PointerRing();
    for (ShellFace_t* f : faces) topotest::Push(geom->faces, f);
  }
  ~Part() {
    GeomFree(&geom);
    for (ShellFace_t* f : faces) {
      NurbsSurface_t* s = f->surface;
      TopoFaceFree(&f);
      NlibSurfaceFree(nullptr, s);
    }
  }
  Mesh_t* MeshAt(int i) const { return *static_cast<Mesh_t**>(RingDataAt(geom->meshes, i)); }
};

// Natural and trimmed faces each get one mesh in the geometry, in ring
// order, naming their face; the faces' own mesh fields stay empty, so
// freeing faces and geometry frees every mesh once.
TEST_F(NlibMeshGeomFacesTest, EveryFaceGetsAMeshInTheGeometry) {
  Part part({PlaneFace(0, false), PlaneFace(10, true), PlaneFace(20, true)});
  Monitor progress(0);
  ASSERT_EQ(NlibMeshGeomFaces(0.01, part.geom, nullptr, &progress), ERR_OK);
  ASSERT_EQ(RingCount(part.geom->meshes), 3);
  const double areas[3] = {8.0, 7.0, 7.0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Mesh_t* m = part.MeshAt(i);
    EXPECT_EQ(m->ownerFace, part.faces[static_cast<size_t>(i)]);
    EXPECT_EQ(part.faces[static_cast<size_t>(i)]->mesh, nullptr);
    EXPECT_NEAR(meshtest::VisibleArea(m), areas[i], 1e-6);
  }
  EXPECT_EQ(progress.low_, 0);
  EXPECT_EQ(progress.high_, 3);
  EXPECT_EQ(progress.position_, 3);
  EXPECT_GE(part.geom->box.max[0], 24.0 - 1e-6);  // the box grew with the meshes
}

// Cancelled before the third face: ERR_CANCELLED with two faces meshed.
TEST_F(NlibMeshGeomFacesTest, CancelledBeforeTheThirdFace) {
  Part part({PlaneFace(0, false), PlaneFace(10, true), PlaneFace(20, false), PlaneFace(30, false)});
  Monitor cancel(3);
  EXPECT_EQ(NlibMeshGeomFaces(0.01, part.geom, &cancel, nullptr), ERR_CANCELLED);
  EXPECT_EQ(RingCount(part.geom->meshes), 2);
  Monitor first(1);
  Part other({PlaneFace(0, false)});
  EXPECT_EQ(NlibMeshGeomFaces(0.01, other.geom, &first, nullptr), ERR_CANCELLED);
  EXPECT_EQ(RingCount(other.geom->meshes), 0);
}

// The first failure (a bad tolerance meets the first face) is returned; a
// geometry without faces, or none, is 0.
TEST_F(NlibMeshGeomFacesTest, FailuresAndNothingToDo) {
  Part part({PlaneFace(0, true)});
  EXPECT_EQ(NlibMeshGeomFaces(-1.0, part.geom, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(RingCount(part.geom->meshes), 0);
  EXPECT_EQ(NlibMeshGeomFaces(0.01, nullptr, nullptr, nullptr), ERR_OK);
  Geom_t* empty = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &empty), ERR_OK);
  EXPECT_EQ(NlibMeshGeomFaces(0.01, empty, nullptr, nullptr), ERR_OK);
  GeomFree(&empty);
}

}  // namespace
