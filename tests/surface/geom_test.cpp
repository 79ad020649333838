// Part geometry records: creation, meshes handed in, freeing.
#include "surface/Geom.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "base/mopid.h"
#include "base/ring.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

TEST(GeomCreate, EmptyGeometryWithAFreshStamp) {
  const int32_t before = MopNextId();
  Geom_t* g = nullptr;
  ASSERT_EQ(GeomCreate(1, GEOM_SRC_STL_BINARY, &g), ERR_OK);
  EXPECT_GT(g->changeStamp, before);
  EXPECT_EQ(g->metric, 1);
  EXPECT_EQ(g->sourceKind, GEOM_SRC_STL_BINARY);
  EXPECT_EQ(g->visitStamp, 0);
  EXPECT_EQ(RingCount(g->meshes), 0);
  EXPECT_NE(g->meshes, nullptr);
  EXPECT_EQ(g->shells, nullptr);
  EXPECT_EQ(g->faces, nullptr);
  EXPECT_EQ(g->nurbsContext, nullptr);
  EXPECT_EQ(g->box.min[0], DBL_MAX);
  EXPECT_EQ(g->box.max[2], -DBL_MAX);
  EXPECT_EQ(g->name[0], 0);
  EXPECT_EQ(GeomFree(&g), ERR_OK);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(GeomFree(&g), ERR_OK);
  EXPECT_EQ(GeomFree(nullptr), ERR_OK);
  EXPECT_EQ(GeomCreate(0, 0, nullptr), ERR_BAD_ARG);
}

TEST(GeomAddMesh, OwnsTheMeshesAndWidensTheBox) {
  Geom_t* g = nullptr;
  ASSERT_EQ(GeomCreate(0, GEOM_SRC_BUILT, &g), ERR_OK);
  const int32_t stamp = g->changeStamp;
  EXPECT_EQ(GeomAddMesh(nullptr, g), ERR_OK);
  EXPECT_EQ(g->changeStamp, stamp);
  MeshPtr a = BuiltBox({0, 0, 0}, {1, 1, 1});
  MeshPtr b = BuiltBox({5, -2, 3}, {6, 0, 4});
  EXPECT_EQ(GeomAddMesh(a.get(), nullptr), ERR_BAD_ARG);
  Mesh_t* ra = a.release();
  Mesh_t* rb = b.release();
  ASSERT_EQ(GeomAddMesh(ra, g), ERR_OK);
  const int32_t afterFirst = g->changeStamp;
  EXPECT_GT(afterFirst, stamp);
  ASSERT_EQ(GeomAddMesh(rb, g), ERR_OK);
  EXPECT_GT(g->changeStamp, afterFirst);
  EXPECT_EQ(RingCount(g->meshes), 2);
  Mesh_t* first = nullptr;
  memcpy(&first, RingDataAt(g->meshes, 0), sizeof(first));
  EXPECT_EQ(first, ra);
  const double lo[3] = {0, -2, 0}, hi[3] = {6, 1, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g->box.min[k], lo[k]);
    EXPECT_EQ(g->box.max[k], hi[k]);
  }
  // Freeing the geometry frees both meshes (the sanitizer's leak check).
  GeomFree(&g);
}

}  // namespace
