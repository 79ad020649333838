#include <gtest/gtest.h>

#include <string>

#include "surface/Geom.h"
#include "surface/NlibMesh.h"
#include "surface/TopoEdit.h"
#include "tests/support/mesh_area.h"
#include "tests/support/topo_fixtures.h"

namespace {

using NlibMeshNaturalFaceTest = topotest::TopoTest;

void FreeFace(ShellFace_t* face) {
  NurbsSurface_t* surface = face->surface;
  TopoFaceFree(&face);
  NlibSurfaceFree(nullptr, surface);
}

// Without a geometry the face owns its mesh; with one the geometry does and
// the face's mesh field stays empty (freeing both frees the mesh once);
// either way the mesh names its face.
TEST_F(NlibMeshNaturalFaceTest, OwnerIsTheFaceOrTheGeometry) {
  for (bool withGeom : {false, true}) {
    SCOPED_TRACE(withGeom);
    ShellFace_t* face = nullptr;
    ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 2, 1.5), &face), ERR_OK);
    Geom_t* geom = nullptr;
    if (withGeom) {
      ASSERT_EQ(GeomCreate(0, 0, &geom), ERR_OK);
    }
    Mesh_t* mesh = nullptr;
    ASSERT_EQ(NlibMeshNaturalFace(0.01, face, &mesh, geom), ERR_OK);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->ownerFace, face);
    EXPECT_EQ(std::u16string(mesh->name), u"TestMesh");
    EXPECT_NEAR(meshtest::VisibleArea(mesh), 8.0, 1e-9);
    for (int32_t i = 0; i < mesh->vertexCount; ++i) EXPECT_NEAR(mesh->vertices[i].z, 1.5, 1e-12);
    if (withGeom) {
      EXPECT_EQ(face->mesh, nullptr);
      ASSERT_EQ(RingCount(geom->meshes), 1);
      EXPECT_EQ(*static_cast<Mesh_t**>(RingDataAt(geom->meshes, 0)), mesh);
    } else {
      EXPECT_EQ(face->mesh, mesh);
      // Meshed again: the face's old mesh is replaced, not leaked.
      Mesh_t* again = nullptr;
      ASSERT_EQ(NlibMeshNaturalFace(0.01, face, &again, nullptr), ERR_OK);
      EXPECT_EQ(face->mesh, again);
    }
    FreeFace(face);
    GeomFree(&geom);
  }
}

// A trimmed face and a null face give 0 and no mesh; a bad tolerance is
// refused.
TEST_F(NlibMeshNaturalFaceTest, TrimmedOrMissingFaceGetsNoMesh) {
  ShellFace_t* trimmed = topotest::SquareFace(0, 0, 1, 1);
  ASSERT_EQ(trimmed->natural, 0);
  Mesh_t* mesh = reinterpret_cast<Mesh_t*>(1);
  EXPECT_EQ(NlibMeshNaturalFace(0.01, trimmed, &mesh, nullptr), ERR_OK);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(trimmed->mesh, nullptr);
  mesh = reinterpret_cast<Mesh_t*>(1);
  EXPECT_EQ(NlibMeshNaturalFace(0.01, nullptr, &mesh, nullptr), ERR_OK);
  EXPECT_EQ(mesh, nullptr);
  ShellFace_t* natural = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 1, 1), &natural), ERR_OK);
  EXPECT_EQ(NlibMeshNaturalFace(-1.0, natural, &mesh, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(natural->mesh, nullptr);
  FreeFace(trimmed);
  FreeFace(natural);
}

}  // namespace
