#include <gtest/gtest.h>

#include "surface/Geom.h"
#include "surface/NlibMesh.h"
#include "surface/Shell.h"
#include "surface/TopoEdit.h"
#include "tests/support/topo_fixtures.h"

namespace {

using GeomShellsTest = topotest::TopoTest;

// A shell of one square face over [x0, x0 + 1] x [0, 1]; with a mesh on the
// face when asked (the face owns it).
Shell_t* SquareShell(double x0, bool meshed) {
  Shell_t* shell = nullptr;
  EXPECT_EQ(TopoShellCreate(&shell), ERR_OK);
  ShellFace_t* face = topotest::SquareFace(x0, 0, x0 + 1, 1);
  EXPECT_EQ(TopoShellAddFace(face, shell), ERR_OK);
  if (meshed) {
    ShellFace_t* natural = nullptr;
    EXPECT_EQ(TopoFaceCreate(topotest::Plane(x0, 0, x0 + 1, 1), &natural), ERR_OK);
    Mesh_t* mesh = nullptr;
    EXPECT_EQ(NlibMeshNaturalFace(0.01, natural, &mesh, nullptr), ERR_OK);
    face->mesh = natural->mesh;  // moved onto the shell's face
    natural->mesh = nullptr;
    NurbsSurface_t* s = natural->surface;
    TopoFaceFree(&natural);
    NlibSurfaceFree(nullptr, s);
  }
  return shell;
}

Mesh_t* PlaneMesh(double x0) {
  ShellFace_t* natural = nullptr;
  EXPECT_EQ(TopoFaceCreate(topotest::Plane(x0, 0, x0 + 1, 1), &natural), ERR_OK);
  Mesh_t* mesh = nullptr;
  EXPECT_EQ(NlibMeshNaturalFace(0.01, natural, &mesh, nullptr), ERR_OK);
  natural->mesh = nullptr;
  mesh->ownerFace = nullptr;
  NurbsSurface_t* s = natural->surface;
  TopoFaceFree(&natural);
  NlibSurfaceFree(nullptr, s);
  return mesh;
}

// Removing at an index beyond both rings frees nothing and renews the
// stamp; at 0 it frees the mesh and the shell there (the leak check sees
// both go).
TEST_F(GeomShellsTest, RemoveAt) {
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
  ASSERT_EQ(GeomAddMesh(PlaneMesh(0), geom), ERR_OK);
  ASSERT_EQ(GeomAddShell(SquareShell(2, false), geom), ERR_OK);
  const int32_t stamp = geom->changeStamp;
  EXPECT_EQ(GeomRemoveAt(5, geom), ERR_OK);
  EXPECT_NE(geom->changeStamp, stamp);
  EXPECT_EQ(GeomMeshCount(geom), 1);
  EXPECT_EQ(GeomShellCount(geom), 1);
  EXPECT_EQ(GeomRemoveAt(0, geom), ERR_OK);
  EXPECT_EQ(GeomMeshCount(geom), 0);
  EXPECT_EQ(GeomShellCount(geom), 0);
  EXPECT_EQ(GeomRemoveAt(0, nullptr), ERR_OK);
  GeomFree(&geom);
}

// A geometry holding only a shell has content; its box in a frame covers the
// shell's face meshes.
TEST_F(GeomShellsTest, ContentAndBoxOfShells) {
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
  EXPECT_EQ(GeomHasContent(geom), 0);
  RingDestroy(&geom->meshes);
  ASSERT_EQ(GeomAddShellWithBox(SquareShell(3, true), geom), ERR_OK);
  EXPECT_EQ(GeomHasContent(geom), 1);
  EXPECT_NEAR(geom->box.max[0], 4.0, 1e-6);
  Box_t box;
  BoxInitEmpty(&box);
  ASSERT_EQ(GeomBoxInFrame(nullptr, geom, &box), ERR_OK);
  EXPECT_NEAR(box.min[0], 3.0, 1e-6);
  EXPECT_NEAR(box.max[0], 4.0, 1e-6);
  EXPECT_EQ(GeomAddShell(nullptr, geom), ERR_OK);
  EXPECT_EQ(GeomShellCount(geom), 1);
  EXPECT_EQ(GeomAddShell(nullptr, nullptr), ERR_BAD_ARG);
  GeomFree(&geom);
}

// Collected face meshes belong to the geometry: freeing it frees each once.
TEST_F(GeomShellsTest, CollectShellMeshesThenFree) {
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
  Shell_t* shell = SquareShell(0, true);
  ASSERT_EQ(GeomAddShell(shell, geom), ERR_OK);
  ASSERT_EQ(GeomAddShell(SquareShell(2, true), geom), ERR_OK);
  ASSERT_EQ(GeomCollectShellMeshes(geom), ERR_OK);
  EXPECT_EQ(GeomMeshCount(geom), 2);
  auto* face = *static_cast<ShellFace_t**>(RingDataAt(shell->faces, 0));
  EXPECT_EQ(face->mesh, nullptr);
  EXPECT_EQ(GeomCollectShellMeshes(nullptr), ERR_BAD_ARG);
  GeomFree(&geom);
}

// Absorbing: into a null destination the source is handed over; between two
// geometries with contexts everything moves and the source is freed.
TEST_F(GeomShellsTest, Absorb) {
  Geom_t *a = nullptr, *b = nullptr, *none = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &a), ERR_OK);
  ASSERT_EQ(GeomCreate(0, 0, &b), ERR_OK);
  Geom_t* original = a;
  ASSERT_EQ(GeomAbsorb(&a, &none), ERR_OK);
  EXPECT_EQ(none, original);
  EXPECT_EQ(a, nullptr);
  a = none;
  for (Geom_t* g : {a, b}) {
    ASSERT_EQ(GeomOpenNurbsContext(g), ERR_OK);
    NlibContext* first = g->nurbsContext;
    ASSERT_EQ(GeomOpenNurbsContext(g), ERR_OK);
    EXPECT_EQ(g->nurbsContext, first);  // kept, not replaced
  }
  ASSERT_EQ(GeomAddShellWithBox(SquareShell(0, true), a), ERR_OK);
  ASSERT_EQ(GeomAddShellWithBox(SquareShell(5, true), b), ERR_OK);
  ASSERT_EQ(GeomAddMesh(PlaneMesh(9), a), ERR_OK);
  ASSERT_EQ(GeomAbsorb(&a, &b), ERR_OK);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(GeomShellCount(b), 2);
  EXPECT_EQ(GeomMeshCount(b), 1);
  EXPECT_NEAR(b->box.min[0], 0.0, 1e-6);
  EXPECT_NEAR(b->box.max[0], 10.0, 1e-6);
  EXPECT_EQ(GeomAbsorb(&a, &b), ERR_BAD_ARG);
  GeomFree(&b);
}

// A shell that fails its check is dropped; the others keep their order.
TEST_F(GeomShellsTest, CheckShellsDropsTheBrokenOne) {
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
  EXPECT_EQ(GeomCheckShells(geom), ERR_EMPTY);
  Shell_t* first = SquareShell(0, false);
  Shell_t* empty = nullptr;
  ASSERT_EQ(TopoShellCreate(&empty), ERR_OK);
  Shell_t* last = SquareShell(2, false);
  for (Shell_t* s : {first, empty, last}) ASSERT_EQ(GeomAddShell(s, geom), ERR_OK);
  GeomCheckShells(geom);
  ASSERT_EQ(GeomShellCount(geom), 2);
  EXPECT_EQ(*static_cast<Shell_t**>(RingDataAt(geom->shells, 0)), first);
  EXPECT_EQ(*static_cast<Shell_t**>(RingDataAt(geom->shells, 1)), last);
  EXPECT_EQ(GeomCheckShells(nullptr), ERR_BAD_ARG);
  GeomFree(&geom);
}

}  // namespace
