// Part geometry records: creation, meshes handed in and taken out, sharing,
// boxes, visit stamps, merging and the statistics lines, freeing.
#include "surface/Geom.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "base/UStr.h"
#include "base/log.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/MeshCheck.h"
#include "mesh/MeshMeasure.h"
#include "tests/support/file_text.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace meshtest;

namespace {

TEST(GeomCreate, EmptyGeometryWithAFreshStamp) {
  // An id drawn just before creation is the lower bound for the new stamp. The test asks for a
  // greater value, not for before + 1, so other ids may be drawn in between.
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
  // The empty box is inside out, with min at DBL_MAX and max at -DBL_MAX, so the first point that
  // widens it replaces both limits. A box of zeros would wrongly pull the origin in.
  EXPECT_EQ(g->box.min[0], DBL_MAX);
  EXPECT_EQ(g->box.max[2], -DBL_MAX);
  EXPECT_EQ(g->name[0], 0);
  EXPECT_EQ(GeomFree(&g), ERR_OK);
  EXPECT_EQ(g, nullptr);
  // The first call has set g to null, so this one gets the address of a null pointer and the next
  // one gets no address at all. Both count as success.
  EXPECT_EQ(GeomFree(&g), ERR_OK);
  EXPECT_EQ(GeomFree(nullptr), ERR_OK);
  EXPECT_EQ(GeomCreate(0, 0, nullptr), ERR_BAD_ARG);
}

TEST(GeomAddMesh, OwnsTheMeshesAndWidensTheBox) {
  Geom_t* g = nullptr;
  ASSERT_EQ(GeomCreate(0, GEOM_SRC_BUILT, &g), ERR_OK);
  const int32_t stamp = g->changeStamp;
  // A null mesh is accepted as nothing to do and must not renew the stamp, while a null geometry
  // below is an argument error.
  EXPECT_EQ(GeomAddMesh(nullptr, g), ERR_OK);
  EXPECT_EQ(g->changeStamp, stamp);
  MeshPtr a = BuiltBox({0, 0, 0}, {1, 1, 1});
  MeshPtr b = BuiltBox({5, -2, 3}, {6, 0, 4});
  // The refused call must not take the mesh: a still owns it here and gives it up further down.
  EXPECT_EQ(GeomAddMesh(a.get(), nullptr), ERR_BAD_ARG);
  // Ownership leaves the smart pointers before the adds, because the geometry frees its meshes
  // itself and a MeshPtr still holding one would free it a second time.
  Mesh_t* ra = a.release();
  Mesh_t* rb = b.release();
  ASSERT_EQ(GeomAddMesh(ra, g), ERR_OK);
  const int32_t afterFirst = g->changeStamp;
  EXPECT_GT(afterFirst, stamp);
  ASSERT_EQ(GeomAddMesh(rb, g), ERR_OK);
  EXPECT_GT(g->changeStamp, afterFirst);
  EXPECT_EQ(RingCount(g->meshes), 2);
  Mesh_t* first = nullptr;
  // The ring's elements are mesh pointers, not meshes, so the bytes copied out of element 0 are
  // the pointer itself and can be compared with ra.
  memcpy(&first, RingDataAt(g->meshes, 0), sizeof(first));
  EXPECT_EQ(first, ra);
  // The union is taken axis by axis: x from 0..1 and 5..6 gives 0..6, y from 0..1 and -2..0 gives
  // -2..1, z from 0..1 and 3..4 gives 0..4.
  const double lo[3] = {0, -2, 0}, hi[3] = {6, 1, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g->box.min[k], lo[k]);
    EXPECT_EQ(g->box.max[k], hi[k]);
  }
  // Freeing the geometry frees both meshes (the sanitizer's leak check).
  GeomFree(&g);
}

}  // namespace

namespace {

struct GeomHandleDeleter {
  // The pointer comes in by value, so GeomFree sets just this local copy to null. The unique_ptr
  // drops its own pointer itself.
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomHandleDeleter>;

// An empty handle stands for a failed creation.
GeomHandle NewGeom() {
  Geom_t* g = nullptr;
  if (GeomCreate(0, GEOM_SRC_BUILT, &g) != ERR_OK) return GeomHandle();
  return GeomHandle(g);
}

// Hands a built box to the geometry and returns the mesh pointer it keeps.
Mesh_t* AddBuiltBox(Geom_t* g, Vec3_t lo, Vec3_t hi) {
  Mesh_t* m = BuiltBox(lo, hi).release();
  // A successful add passes ownership to the geometry. After a failed one nobody else holds the
  // released mesh, so it has to be freed here.
  if (GeomAddMesh(m, g) != ERR_OK) {
    MeshFree(&m);
    return nullptr;
  }
  return m;
}

// Compares without a tolerance, which works because the tests use small whole-number corners that
// doubles hold exactly.
void ExpectBox(const Box_t& b, Vec3_t lo, Vec3_t hi) {
  EXPECT_EQ(b.min[0], lo.x);
  EXPECT_EQ(b.min[1], lo.y);
  EXPECT_EQ(b.min[2], lo.z);
  EXPECT_EQ(b.max[0], hi.x);
  EXPECT_EQ(b.max[1], hi.y);
  EXPECT_EQ(b.max[2], hi.z);
}

// All six limits must have their starting values; a box reset on some axes but not on others does
// not count as empty.
bool BoxIsEmpty(const Box_t& b) {
  return b.min[0] == DBL_MAX && b.min[1] == DBL_MAX && b.min[2] == DBL_MAX && b.max[0] == -DBL_MAX &&
         b.max[1] == -DBL_MAX && b.max[2] == -DBL_MAX;
}

TEST(GeomRemoveMesh, ShrinksTheBoxAndRenewsTheStamp) {
  GeomHandle g = NewGeom();
  Mesh_t* a = AddBuiltBox(g.get(), {0, 0, 0}, {1, 1, 1});
  Mesh_t* b = AddBuiltBox(g.get(), {5, 5, 5}, {6, 7, 8});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ExpectBox(g->box, {0, 0, 0}, {6, 7, 8});
  int32_t stamp = g->changeStamp;
  EXPECT_EQ(GeomRemoveMesh(a, g.get()), ERR_OK);  // a is freed here (the sanitizer's check)
  EXPECT_EQ(GeomMeshCount(g.get()), 1);
  ExpectBox(g->box, {5, 5, 5}, {6, 7, 8});
  EXPECT_GT(g->changeStamp, stamp);
  // A mesh that is not there: nothing removed, box recomputed, stamp renewed.
  stamp = g->changeStamp;
  // The stranger stays with its MeshPtr, so a removal that freed a mesh without finding it in the
  // ring would show up as a double free at the end of the test.
  MeshPtr stranger = BuiltBox();
  EXPECT_EQ(GeomRemoveMesh(stranger.get(), g.get()), ERR_OK);
  EXPECT_EQ(GeomMeshCount(g.get()), 1);
  EXPECT_GT(g->changeStamp, stamp);
  // Removing the last mesh must bring the box back to its inside-out start, not leave the limits
  // of b behind.
  EXPECT_EQ(GeomRemoveMesh(b, g.get()), ERR_OK);
  EXPECT_EQ(GeomMeshCount(g.get()), 0);
  EXPECT_TRUE(BoxIsEmpty(g->box));
  EXPECT_EQ(GeomRemoveMesh(nullptr, nullptr), ERR_OK);
}

TEST(GeomCreateSharing, SharesTheMeshesAndFreesEachOnce) {
  // Both geometries are raw pointers rather than handles because the order of freeing is part of
  // the test: the sharing one goes first, then the owner.
  Geom_t* src = nullptr;
  ASSERT_EQ(GeomCreate(1, GEOM_SRC_STL_ASCII, &src), ERR_OK);
  // Gives the source a name so that the empty name expected of the sharing geometry shows that
  // names are not carried over, unlike metric and sourceKind.
  src->name[0] = u'P';
  Mesh_t* a = AddBuiltBox(src, {0, 0, 0}, {1, 1, 1});
  Mesh_t* b = AddBuiltBox(src, {-3, 0, 0}, {-2, 4, 1});
  Geom_t* shared = nullptr;
  EXPECT_EQ(GeomCreateSharing(nullptr, &shared), ERR_BAD_ARG);
  EXPECT_EQ(shared, nullptr);
  ASSERT_EQ(GeomCreateSharing(src, &shared), ERR_OK);
  EXPECT_EQ(shared->metric, 1);
  EXPECT_EQ(shared->sourceKind, GEOM_SRC_STL_ASCII);
  EXPECT_EQ(shared->name[0], 0);
  // The flag marks the borrower and not the source. That difference goes with the ownership
  // checked below: removing or freeing through shared must leave the meshes alive.
  EXPECT_NE(shared->flags & GEOM_F_SHARES_MESHES, 0);
  EXPECT_EQ(src->flags & GEOM_F_SHARES_MESHES, 0);
  ASSERT_EQ(GeomMeshCount(shared), 2);
  Mesh_t* first = nullptr;
  memcpy(&first, RingDataAt(shared->meshes, 0), sizeof first);
  EXPECT_EQ(first, a);
  memcpy(&first, RingDataAt(shared->meshes, 1), sizeof first);
  EXPECT_EQ(first, b);
  ExpectBox(shared->box, {-3, 0, 0}, {1, 4, 1});
  // Taking a mesh out of the sharing geometry leaves it to its owner.
  EXPECT_EQ(GeomRemoveMesh(a, shared), ERR_OK);
  EXPECT_EQ(GeomMeshCount(shared), 1);
  // Reading the mesh after its removal is the real check, since a freed mesh would trip the
  // sanitizer here. A box has 12 triangles, two for each of its six sides.
  EXPECT_EQ(a->triangleCount, 12);
  // Freeing both frees every mesh once (AddressSanitizer and LeakSanitizer
  // judge this).
  EXPECT_EQ(GeomFree(&shared), ERR_OK);
  EXPECT_EQ(a->triangleCount, 12);
  // Each geometry has its own ring: the removal from shared took it down to one mesh, yet the
  // source still counts two.
  EXPECT_EQ(GeomMeshCount(src), 2);
  EXPECT_EQ(GeomFree(&src), ERR_OK);
}

TEST(GeomQueries, CountsAndBoxesOfNullAndFreshGeometries) {
  EXPECT_EQ(GeomMeshCount(nullptr), 0);
  EXPECT_EQ(GeomShellCount(nullptr), 0);
  EXPECT_EQ(GeomHasContent(nullptr), 0);
  Box_t box;
  EXPECT_EQ(GeomGetBox(nullptr, &box), ERR_BAD_ARG);
  EXPECT_EQ(GeomUpdateBox(nullptr), ERR_OK);
  GeomHandle g = NewGeom();
  EXPECT_EQ(GeomHasContent(g.get()), 0);
  EXPECT_EQ(GeomShellCount(g.get()), 0);
  ASSERT_EQ(GeomGetBox(g.get(), &box), ERR_OK);
  EXPECT_TRUE(BoxIsEmpty(box));
  AddBuiltBox(g.get(), {1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(GeomHasContent(g.get()), 1);
  EXPECT_EQ(GeomMeshCount(g.get()), 1);
  ASSERT_EQ(GeomGetBox(g.get(), &box), ERR_OK);
  ExpectBox(box, {1, 2, 3}, {4, 5, 6});
  // GeomUpdateBox neither renews the stamp nor keeps a stale box.
  const int32_t stamp = g->changeStamp;
  // Plants a limit below the true minimum of 1. An update that merely widened the existing box
  // would keep -100, so it has to start again from an empty one.
  g->box.min[0] = -100;
  EXPECT_EQ(GeomUpdateBox(g.get()), ERR_OK);
  ExpectBox(g->box, {1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(g->changeStamp, stamp);
}

TEST(GeomBoxInFrame, VisibleVerticesInTheFrame) {
  GeomHandle g = NewGeom();
  AddBuiltBox(g.get(), {0, 0, 0}, {2, 1, 1});
  AddBuiltBox(g.get(), {3, 0, 0}, {4, 1, 1});
  // The frame's x axis is world y, its y axis world -x.
  CvFrame_t frame{{10, 0, 0}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  Box_t box;
  BoxInitEmpty(&box);
  ASSERT_EQ(GeomBoxInFrame(&frame, g.get(), &box), ERR_OK);
  // Frame coordinates are the offset from the origin (10, 0, 0) measured along the frame's axes,
  // so x' = y and y' = 10 - x. World x runs over 0..4, which makes y' run over 6..10, while x' and
  // z' both cover 0..1.
  ExpectBox(box, {0, 6, 0}, {1, 10, 1});
  // No frame, the geometry's own box as the output.
  g->box.max[0] = 99;
  // Input and output are the same box here. The planted 99 must vanish, so the result has to come
  // from the meshes and not from the stored limits.
  ASSERT_EQ(GeomBoxInFrame(nullptr, g.get(), &g->box), ERR_OK);
  ExpectBox(g->box, {0, 0, 0}, {4, 1, 1});
  // Nothing for a null geometry.
  Box_t untouched{{1, 1, 1}, {2, 2, 2}};
  // A null geometry is reported as success although the box is not written, so a caller cannot
  // tell the two apart by the return value.
  EXPECT_EQ(GeomBoxInFrame(nullptr, nullptr, &untouched), ERR_OK);
  ExpectBox(untouched, {1, 1, 1}, {2, 2, 2});
}

TEST(GeomBoundingSphere, UnitCubeAndEmptyGeometry) {
  GeomHandle g = NewGeom();
  // The starting values differ from the expected results, 9 against 0 for the centre and 0 against
  // infinity for the radius, so an output that was not written would be noticed.
  Vec3_t c{9, 9, 9};
  double r = 0;
  EXPECT_TRUE(std::isinf(GeomBoundingSphere(g.get(), &c, &r)));
  EXPECT_TRUE(std::isinf(r));
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.z, 0);
  AddBuiltBox(g.get(), {0, 0, 0}, {1, 1, 1});
  // The sphere is centred on the box and reaches its corners: for a unit cube the radius is half
  // the diagonal, sqrt(3) / 2 = 0.8660254.
  EXPECT_DOUBLE_EQ(GeomBoundingSphere(g.get(), &c, &r), 0.8660254037844386);
  EXPECT_DOUBLE_EQ(r, 0.8660254037844386);
  EXPECT_EQ(c.x, 0.5);
  EXPECT_EQ(c.y, 0.5);
  EXPECT_EQ(c.z, 0.5);
}

TEST(GeomTriangleCounts, SumsOverTheMeshes) {
  GeomHandle g = NewGeom();
  Mesh_t* a = AddBuiltBox(g.get(), {0, 0, 0}, {1, 1, 1});
  AddBuiltBox(g.get(), {2, 0, 0}, {3, 1, 1});
  a->triangles[0].flags |= MESH_F_HIDDEN;  // a bottom triangle: no longer counted facing down
  int32_t total = -1, down = -1, hidden = -1;
  EXPECT_EQ(GeomTriangleCounts(g.get(), &total, &down, &hidden), ERR_OK);
  // The total includes hidden triangles: two boxes of 12 give 24. Each box has two triangles
  // facing down, and hiding one of the four leaves 3.
  EXPECT_EQ(total, 24);
  EXPECT_EQ(down, 3);
  EXPECT_EQ(hidden, 1);
  // With no geometry the outputs are set to zero, so the 24, 3 and 1 from the call before must not
  // survive.
  EXPECT_EQ(GeomTriangleCounts(nullptr, &total, &down, &hidden), ERR_OK);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(hidden, 0);
}

// Checks the mesh's own counter along with the stamps of its vertices, edges and triangles,
// because a reset has to bring all four to the same value. Hidden elements are checked too.
bool AllStampsAre(const Mesh_t* m, uint16_t key) {
  for (int32_t i = 0; i < m->vertexCount; ++i) {
    if (m->vertices[i].visit != key) return false;
  }
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    if (m->edges[i].visit != key) return false;
  }
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    if (m->triangles[i].visit != key) return false;
  }
  return m->visitCounter == key;
}

TEST(GeomVisitStamps, ResetAndTheKeyRule) {
  GeomHandle g = NewGeom();
  Mesh_t* a = AddBuiltBox(g.get(), {0, 0, 0}, {1, 1, 1});
  Mesh_t* b = AddBuiltBox(g.get(), {2, 0, 0}, {3, 1, 1});
  a->vertices[0].visit = 77;
  b->triangles[3].visit = 1234;
  const int32_t stamp = g->changeStamp;
  EXPECT_EQ(GeomResetVisitStamps(g.get()), ERR_OK);
  // A reset ends at 1 and not 0, since 0 is the state of a geometry whose stamps have not been
  // reset yet.
  EXPECT_EQ(g->visitStamp, 1);
  EXPECT_TRUE(AllStampsAre(a, 1));
  EXPECT_TRUE(AllStampsAre(b, 1));
  // Visit stamps are working marks, so resetting them must not look like a change of the geometry.
  EXPECT_EQ(g->changeStamp, stamp);

  // A fresh geometry (counter 0) resets first: the first key is 2.
  GeomHandle fresh = NewGeom();
  Mesh_t* c = AddBuiltBox(fresh.get(), {0, 0, 0}, {1, 1, 1});
  c->edges[2].visit = 9;
  // The reset leaves every element at 1 and the key handed out is one higher, so no element
  // appears visited when a new walk begins.
  EXPECT_EQ(GeomNextVisitStamp(fresh.get()), 2);
  EXPECT_TRUE(AllStampsAre(c, 1));
  EXPECT_EQ(GeomNextVisitStamp(fresh.get()), 3);

  // The key runs up to 65535, then the stamps are reset and it restarts at 2.
  g->visitStamp = 65533;
  // This mark shows whether a reset has taken place: it must outlast the keys 65534 and 65535 and
  // be gone once the key is back at 2.
  a->vertices[1].visit = 65534;
  EXPECT_EQ(GeomNextVisitStamp(g.get()), 65534);
  EXPECT_EQ(GeomNextVisitStamp(g.get()), 65535);
  EXPECT_EQ(a->vertices[1].visit, 65534);
  // The reset at the wrap is needed because keys are used again: an element still stamped 2 from
  // an early walk would otherwise pass for visited in the new one.
  EXPECT_EQ(GeomNextVisitStamp(g.get()), 2);
  EXPECT_TRUE(AllStampsAre(a, 1));
  EXPECT_TRUE(AllStampsAre(b, 1));
  // Every key fits the 16-bit stamps and none repeats before a reset.
  std::set<int32_t> keys;
  // There are 65534 keys, 2 to 65535, so 70000 calls are sure to cross a reset. The last key was
  // 2, so the loop starts at 3, wraps after 65533 calls and goes on up to 4468.
  for (int i = 0; i < 70000; ++i) {
    const int32_t key = GeomNextVisitStamp(g.get());
    ASSERT_GE(key, 2);
    ASSERT_LE(key, 65535);
    // A key of 2 means the stamps have just been reset, so earlier keys may come round again from
    // here.
    if (key == 2) keys.clear();
    ASSERT_TRUE(keys.insert(key).second) << key;
  }
  // 0 lies outside the range of real keys, which starts at 2.
  EXPECT_EQ(GeomNextVisitStamp(nullptr), 0);
}

TEST(GeomMergeMeshes, TwoMeshesSharingAnEdgeWeldIntoOne) {
  GeomHandle g = NewGeom();
  MeshPtr a = NewMesh();
  MeshPtr b = NewMesh();
  // Two squares in the plane z = 0 sharing the edge x = 1.
  AddQuad(a.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  AddQuad(b.get(), {1, 0, 0}, {1, 0, 0}, {0, 1, 0});
  AddTri(b.get(), {5, 5, 5}, {6, 5, 5}, {5, 6, 5});
  ASSERT_EQ(MeshBuildTopology(a.get()), ERR_OK);
  ASSERT_EQ(MeshBuildTopology(b.get()), ERR_OK);
  // This is the loose triangle at (5, 5, 5), after the two of the square. The merged box ending at
  // (2, 1, 0) shows that it was left out.
  b->triangles[2].flags |= MESH_F_HIDDEN;  // not carried
  ASSERT_EQ(GeomAddMesh(a.release(), g.get()), ERR_OK);
  ASSERT_EQ(GeomAddMesh(b.release(), g.get()), ERR_OK);
  const int32_t stamp = g->changeStamp;
  Mesh_t* merged = nullptr;
  ASSERT_EQ(GeomMergeMeshes(g.get(), &merged), ERR_OK);
  // Takes the merged mesh over at once, so that it is freed even when a later ASSERT leaves the
  // test early.
  MeshPtr owner(merged);
  EXPECT_EQ(std::u16string(merged->name), u"Merged Mesh");
  EXPECT_EQ(VisibleCount(merged->triangles, merged->triangleCount), 4);
  // Two squares of four corners make 8, less the two welded ones. Each square has 5 edges with its
  // diagonal, and the shared one counts once, which gives 9. Without the two diagonals and the
  // shared edge, 6 borders remain.
  EXPECT_EQ(VisibleCount(merged->vertices, merged->vertexCount), 6);  // two shared corners welded
  EXPECT_EQ(VisibleCount(merged->edges, merged->edgeCount), 9);
  int32_t borders = 0;
  ASSERT_EQ(MeshCountBorderEdges(merged, &borders), ERR_OK);
  EXPECT_EQ(borders, 6);
  ExpectBox(merged->box, {0, 0, 0}, {2, 1, 0});
  for (int32_t i = 0; i < merged->triangleCount; ++i) {
    if (merged->triangles[i].flags & MESH_F_HIDDEN) continue;
    // Both squares face +z, so the merge must keep the order of the corners; a flipped triangle
    // would give -1.
    EXPECT_NEAR(merged->triangles[i].normal.z, 1.0, 1e-12);
  }
  // The geometry keeps its two meshes and its stamp.
  EXPECT_EQ(GeomMeshCount(g.get()), 2);
  EXPECT_EQ(g->changeStamp, stamp);
}

TEST(GeomMergeMeshes, ClosedPartsStayClosedWithTheirVolume) {
  GeomHandle g = NewGeom();
  MeshPtr sphere = NewMesh(4096);
  AddSphereSoup(sphere.get(), 3.0, 12, 24);
  ASSERT_EQ(MeshBuildTopology(sphere.get()), ERR_OK);
  // The sphere is built of flat facets and holds less than the ideal 36 pi, so its volume is
  // measured instead of computed, and before the mesh is handed over.
  double sphereVolume = 0;
  ASSERT_EQ(MeshVolume(sphere.get(), &sphereVolume), ERR_OK);
  ASSERT_EQ(GeomAddMesh(sphere.release(), g.get()), ERR_OK);
  // The box begins at x = 10, clear of the sphere of radius 3, so no vertices of the two parts can
  // weld together. It adds 2 * 3 * 1 = 6 to the volume.
  AddBuiltBox(g.get(), {10, 0, 0}, {12, 3, 1});
  Mesh_t* merged = nullptr;
  ASSERT_EQ(GeomMergeMeshes(g.get(), &merged), ERR_OK);
  MeshPtr owner(merged);
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(merged, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  double volume = 0;
  ASSERT_EQ(MeshVolume(merged, &volume), ERR_OK);
  EXPECT_NEAR(volume, sphereVolume + 6.0, 1e-4);
}

TEST(GeomMergeMeshes, GeometriesWithoutTrianglesAreRefused) {
  // A marker address that is compared but not dereferenced; it shows whether a refused merge
  // writes to its output.
  Mesh_t* merged = reinterpret_cast<Mesh_t*>(0x1);
  EXPECT_EQ(GeomMergeMeshes(nullptr, &merged), ERR_BAD_ARG);
  GeomHandle g = NewGeom();
  EXPECT_EQ(GeomMergeMeshes(g.get(), &merged), ERR_BAD_ARG);
  // Two meshes without triangles are refused just as no meshes are: the triangle count decides,
  // not the number of meshes.
  ASSERT_EQ(GeomAddMesh(NewMesh().release(), g.get()), ERR_OK);
  ASSERT_EQ(GeomAddMesh(NewMesh().release(), g.get()), ERR_OK);
  EXPECT_EQ(GeomMergeMeshes(g.get(), &merged), ERR_BAD_ARG);
  EXPECT_EQ(merged, reinterpret_cast<Mesh_t*>(0x1));  // nothing handed out
  // Only hidden triangles: the count (hidden ones included) is not 0, so
  // the merge runs and hands out a mesh without triangles.
  GeomHandle hidden = NewGeom();
  Mesh_t* box = AddBuiltBox(hidden.get(), {0, 0, 0}, {1, 1, 1});
  for (int32_t i = 0; i < box->triangleCount; ++i) box->triangles[i].flags |= MESH_F_HIDDEN;
  Mesh_t* out = nullptr;
  ASSERT_EQ(GeomMergeMeshes(hidden.get(), &out), ERR_OK);
  EXPECT_EQ(out->triangleCount, 0);
  MeshFree(&out);
}

class GeomStatistics : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("statistics.log");
    // A failed ASSERT in SetUp keeps the test body from running, so no test reads a log that was
    // not redirected.
    ASSERT_EQ(LogSetFile(UStrFromUtf8(path_.c_str()).c_str()), -1);
  }
  // TearDown runs before the members are destroyed, so the logger is reset while the scratch
  // directory still exists.
  void TearDown() override { LogResetForTests(); }
  // The text of every line after its time stamp.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    const std::string content = testfiles::ReadFile(path_);
    size_t start = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      // A last line without a newline ends where the text ends.
      if (end == std::string::npos) end = content.size();
      const std::string line = content.substr(start, end - start);
      const size_t colon = line.find(": ");
      // Cuts at the first colon followed by a space. A colon inside a time such as 10:15 does not
      // match, and the later one in "Statistics: Teil.stl" stays in the text.
      out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
      start = end + 1;
    }
    return out;
  }
  testsupport::ScratchDir dir_;
  std::string path_;
};

TEST_F(GeomStatistics, OneSmallMeshIsOneKilobyte) {
  GeomHandle g = NewGeom();
  const char16_t name[] = u"Teil.stl";
  // The size counts bytes and includes the terminator: 9 units of two bytes make 18.
  memcpy(g->name, name, sizeof name);
  MeshPtr m = NewMesh(1);
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // The counts are pinned first because the expected size rests on them; a change in how meshes
  // grow then fails here and not in the log text.
  ASSERT_EQ(m->vertexCount, 3);
  ASSERT_EQ(m->edgeCount, 3);
  ASSERT_EQ(m->triangleCount, 1);
  ASSERT_EQ(m->edgeRefCapacity, 32);
  ASSERT_EQ(GeomAddMesh(m.release(), g.get()), ERR_OK);
  GeomLogStatistics(g.get());
  GeomLogStatistics(nullptr);
  const std::vector<std::string> lines = Lines();
  // Two lines in all: the call with a null geometry must not write any.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Part Geometry Statistics: Teil.stl");
  EXPECT_EQ(lines[1], "Total Memory for 1 meshes:  1 Kb");
}

TEST_F(GeomStatistics, NoMeshRingAndEstimatesBeyondTwoGigabytes) {
  GeomHandle g = NewGeom();
  // A name filling the whole field without a terminator stays inside it.
  for (char16_t& c : g->name) c = u'n';
  // The ring is still empty, so no mesh is lost with it. It is created again below, with
  // pointer-sized elements, before a mesh is added.
  RingDestroy(&g->meshes);
  GeomLogStatistics(g.get());
  ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &g->meshes), ERR_OK);
  MeshPtr m = NewMesh(1);
  Mesh_t* raw = m.get();
  ASSERT_EQ(GeomAddMesh(m.release(), g.get()), ERR_OK);
  // The estimate reads the counts only; 50,000,000 vertices are 2.4e9 bytes,
  // beyond a signed 32-bit sum.
  const int32_t keep = raw->vertexCount;
  raw->vertexCount = 50000000;
  GeomLogStatistics(g.get());
  // The true count goes back before anything walks the vertices; freeing or measuring the mesh
  // with the false one could run far past its array.
  raw->vertexCount = keep;
  // The estimate is 432 bytes for the mesh, 48 for each vertex and 8 for each edge reference. The
  // int64_t operands keep the products in 64 bits, as 2,400,000,000 is more than the 2,147,483,647
  // an int can hold.
  const int64_t bytes = 432 + 48 * int64_t{50000000} + 8 * int64_t{raw->edgeRefCapacity};
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Part Geometry Statistics: " + std::string(256, 'n'));
  EXPECT_EQ(lines[1], "Total Memory for 0 meshes:  0 Kb");
  EXPECT_EQ(lines[3], "Total Memory for 1 meshes:  " + std::to_string(bytes / 1024) + " Kb");
}

}  // namespace
