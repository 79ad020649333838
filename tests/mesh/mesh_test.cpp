// The mesh record: creation and capacities, appending with growth and
// single-precision corners, freeing, copies, clearing, and the topology build
// (weld, collapsed and coincident edges, normals, box, visit stamps).
#include "mesh/mesh.h"

#include <gtest/gtest.h>

#include <vector>

#include <cfloat>
#include <cmath>

#include "base/mopid.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshCheck.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

TEST(MeshCreate, DefaultCapacitiesAndFields) {
  const int32_t zero = 0;
  // A null pointer and a capacity of zero both ask for the defaults. The cast gives both list
  // elements one type.
  for (const int32_t* cap : {static_cast<const int32_t*>(nullptr), &zero}) {
    Mesh_t* m = nullptr;
    // Drawing an id first lets the test see that the new mesh takes a later one as its stamp.
    const int32_t before = MopNextId();
    ASSERT_EQ(MeshCreate(u"Part", cap, &m), ERR_OK);
    EXPECT_EQ(m->triangleCapacity, 10000);
    EXPECT_EQ(m->vertexCapacity, 30000);
    EXPECT_EQ(m->edgeCapacity, 30000);
    EXPECT_EQ(m->edgeRefCapacity, 320000);
    EXPECT_EQ(m->edgeRefsPerVertex, 8);
    // Counts are not negative, so a sum of zero means that each is zero.
    EXPECT_EQ(m->vertexCount + m->edgeCount + m->triangleCount + m->edgeRefCount, 0);
    EXPECT_GT(m->stamp, before);
    EXPECT_EQ(m->metric, TolIsMetric());
    EXPECT_EQ(std::u16string(m->name), u"Part");
    EXPECT_EQ(BoxIsSet(&m->box), 0);
    EXPECT_EQ(MeshFree(&m), ERR_OK);
    EXPECT_EQ(m, nullptr);
  }
}

TEST(MeshCreate, RefusesBadCapacitiesAndCutsLongNames) {
  Mesh_t* m = nullptr;
  // 268435455 triangles would need three times as many vertices, and eight list slots for each of
  // those exceed an int32_t. This is reported as lack of memory, while a negative capacity is a
  // bad argument.
  const int32_t negative = -5, huge = INT32_MAX / 8;
  EXPECT_EQ(MeshCreate(u"x", &negative, &m), ERR_BAD_ARG);
  EXPECT_EQ(MeshCreate(u"x", &huge, &m), ERR_NO_MEMORY);
  EXPECT_EQ(m, nullptr);
  std::u16string name(300, u'n');
  const int32_t one = 1;
  ASSERT_EQ(MeshCreate(name.c_str(), &one, &m), ERR_OK);
  // A name of 300 characters is cut to 128 and the mesh is still created.
  EXPECT_EQ(std::u16string(m->name).size(), 128u);
  MeshFree(&m);
  // A null address and the address of a null mesh give different codes; only the second counts as
  // success.
  EXPECT_EQ(MeshFree(nullptr), ERR_EMPTY);
  EXPECT_EQ(MeshFree(&m), ERR_OK);
}

TEST(MeshAddTriangle, StoresSinglePrecisionCornersAndTheGivenNormal) {
  MeshPtr m = NewMesh();
  // 0.1 has no exact binary form, so its single-precision value differs visibly from the double; 0
  // and 1 would hide the rounding.
  ASSERT_EQ(AddTri(m.get(), {0.1, 0, 0}, {1, 0.1, 0}, {0, 1, 0.1}, {0.3, 0.1, 0.7}), ERR_OK);
  EXPECT_EQ(m->vertices[0].x, 0.10000000149011612);
  EXPECT_EQ(m->vertices[2].z, 0.10000000149011612);
  EXPECT_EQ(m->box.min[0], 0.0);
  // The box is built from the rounded corners, not from the values passed in.
  EXPECT_EQ(m->box.max[2], 0.10000000149011612);
  EXPECT_EQ(m->triangles[0].normal.x, 0.3);  // not rounded, not normalised
  EXPECT_EQ(m->triangles[0].normal.z, 0.7);
  MeshVertex_t* v[3];
  ASSERT_EQ(MeshTriangleVertices(&m->triangles[0], v), ERR_OK);
  EXPECT_EQ(v[0], &m->vertices[0]);
  EXPECT_EQ(v[1], &m->vertices[1]);
  EXPECT_EQ(v[2], &m->vertices[2]);
  // Edges (h, h+1), (h+1, h+2), (h, h+2) and two incident entries each.
  EXPECT_EQ(m->edges[2].end0, &m->vertices[0]);
  EXPECT_EQ(m->edges[2].end1, &m->vertices[2]);
  // Each corner belongs to two of the three edges; corner 0 lists edge 0 and then edge 2.
  EXPECT_EQ(m->vertices[0].edgeListCount, 2);
  EXPECT_EQ(m->vertices[0].edgeList[1], &m->edges[2]);
  // Every vertex reserves a slice of 8 slots when it is added, so three vertices take 24 although
  // only 6 are filled.
  EXPECT_EQ(m->edgeRefCount, 24);
  EXPECT_EQ(m->edges[1].t0, &m->triangles[0]);
}

TEST(MeshAddTriangle, GrowsEveryArrayAndRebasesThePointers) {
  MeshPtr m = NewMesh(1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vertexCapacity, 3);  // exactly vertexCount + 3: grows first
  // 40 triangles need 120 vertices, far beyond the first capacity, so the arrays have to move and
  // every pointer into them must follow.
  for (int i = 0; i < 40; ++i) {
    const double x = i;
    ASSERT_EQ(AddTri(m.get(), {x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}), ERR_OK);
  }
  EXPECT_EQ(m->triangleCount, 40);
  EXPECT_GE(m->vertexCapacity, m->vertexCount + 1);
  for (int i = 0; i < 40; ++i) {
    MeshVertex_t* v[3];
    ASSERT_EQ(MeshTriangleVertices(&m->triangles[i], v), ERR_OK);
    // Appending does not merge equal corners, so triangle i owns vertices 3i to 3i + 2 and the
    // edges with the same numbers.
    EXPECT_EQ(v[0], &m->vertices[3 * i]);
    EXPECT_EQ(v[0]->x, i);
    EXPECT_EQ(m->edges[3 * i].t0, &m->triangles[i]);
    EXPECT_EQ(m->vertices[3 * i + 1].edgeList[0], &m->edges[3 * i]);
  }
  EXPECT_EQ(MeshCheck(m.get()), ERR_OK);
}

TEST(MeshAddTriangle, RefusesCopiesAndNulls) {
  MeshPtr m = BuiltBox();
  Mesh_t* copy = nullptr;
  ASSERT_EQ(MeshCopy(m.get(), &copy), ERR_OK);
  // The lists of a copy are packed end to end without the 8-slot slices that an append relies on,
  // so adding a triangle to it is refused.
  EXPECT_EQ(AddTri(copy, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}), ERR_BAD_ARG);
  MeshFree(&copy);
  const Vec3_t c[3] = {};
  EXPECT_EQ(MeshAddTriangle(c, &c[0], nullptr), ERR_BAD_ARG);
}

TEST(MeshBuildTopology, TwoTrianglesSharingAnEdge) {
  MeshPtr m = NewMesh();
  // The two triangles share the diagonal from (0,0,0) to (1,1,0): six stored corners weld to four
  // and six edges to five.
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  AddTri(m.get(), {0, 0, 0}, {1, 1, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 4);
  EXPECT_EQ(VisibleCount(m->edges, m->edgeCount), 5);
  int shared = 0;
  for (int i = 0; i < m->edgeCount; ++i) {
    const MeshEdge_t& e = m->edges[i];
    if (e.flags & MESH_F_HIDDEN) continue;
    if (e.t0 != nullptr && e.t1 != nullptr) {
      ++shared;
      // The test does not depend on which side of the edge each triangle is stored.
      EXPECT_TRUE((e.t0 == &m->triangles[0] && e.t1 == &m->triangles[1]) ||
                  (e.t0 == &m->triangles[1] && e.t1 == &m->triangles[0]));
    }
  }
  EXPECT_EQ(shared, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_DOUBLE_EQ(m->triangles[i].normal.z, 1.0);
    // The stamp on each triangle equals the mesh's visitCounter, which the first build has raised
    // to 1.
    EXPECT_EQ(m->triangles[i].visit, 1);
  }
  EXPECT_EQ(m->visitCounter, 1);
  EXPECT_EQ(m->box.min[0], 0.0);
  EXPECT_EQ(m->box.max[1], 1.0);
  EXPECT_EQ(MeshCheck(m.get()), ERR_OK);
}

TEST(MeshBuildTopology, DegenerateAndCollinearTrianglesAreHidden) {
  struct Case {
    const char* name;
    Vec3_t p, q, r;
    Vec3_t normal;
  } cases[] = {
      // Hidden with its collapsed edge before the normals are computed.
      {"two equal corners", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {5, 5, 5}},
      {"collinear corners", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    MeshPtr m = NewMesh();
    // The given normal (5,5,5) works as a marker: it survives only if the build never computes one
    // for this triangle. The collinear triangle is computed and gets (0,0,1) in place of a zero
    // vector.
    AddTri(m.get(), c.p, c.q, c.r, {5, 5, 5});
    // An ordinary triangle away from the first; it must stay visible, and it reaches only to x =
    // 1.
    AddTri(m.get(), {0, 5, 0}, {1, 5, 0}, {0, 6, 0});
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK) << c.name;
    EXPECT_TRUE(m->triangles[0].flags & MESH_F_HIDDEN) << c.name;
    EXPECT_EQ(m->triangles[0].normal.x, c.normal.x) << c.name;
    EXPECT_EQ(m->triangles[0].normal.z, c.normal.z) << c.name;
    EXPECT_FALSE(m->triangles[1].flags & MESH_F_HIDDEN) << c.name;
    // The box takes the corners of a collinear triangle, not those of one
    // with a collapsed edge.
    EXPECT_EQ(m->box.max[0], c.normal.z == 1 ? 2.0 : 1.0) << c.name;
  }
}

TEST(MeshBuildTopology, ThreeTrianglesOnOneEdge) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // Runs along the shared edge in the opposite direction, which must not keep the two from
  // matching.
  AddTri(m.get(), {1, 0, 0}, {0, 0, 0}, {0, -1, 0});
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // The shared edge is the first triangle's e0; it keeps two triangles.
  const MeshEdge_t* shared = m->triangles[0].e0;
  EXPECT_FALSE(shared->flags & MESH_F_HIDDEN);
  EXPECT_EQ(shared->t0, &m->triangles[0]);
  EXPECT_EQ(shared->t1, &m->triangles[1]);
  EXPECT_EQ(m->triangles[1].e0, shared);
  const MeshEdge_t* third = m->triangles[2].e0;
  // An edge has room for two triangles only. The third keeps a separate, hidden edge and stays
  // visible itself.
  EXPECT_NE(third, shared);
  EXPECT_TRUE(third->flags & MESH_F_HIDDEN);
  EXPECT_FALSE(m->triangles[2].flags & MESH_F_HIDDEN);
  EXPECT_EQ(VisibleCount(m->triangles, m->triangleCount), 3);
}

TEST(MeshBuildTopology, LongIncidentListsMoveToOwnBlocks) {
  // A fan of 12 triangles round the origin: its centre ends with 24 list
  // entries (two per merged copy), beyond the 8 slots of its slice.
  MeshPtr m = NewMesh(4);
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
    // Neighbouring rim corners come from the same expression and are equal. The last one meets the
    // first only within the weld tolerance, because sin(2 pi) computes to about -2.4e-16.
    AddTri(m.get(), {0, 0, 0}, {std::cos(a0), std::sin(a0), 0}, {std::cos(a1), std::sin(a1), 0});
  }
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // The first of the equal corners survives the weld, so the centre is vertex 0.
  const MeshVertex_t& centre = m->vertices[0];
  EXPECT_FALSE(centre.flags & MESH_F_HIDDEN);
  EXPECT_TRUE(centre.flags & MESH_F_OWNLIST);
  // Entries of edges hidden by merging stay in the list, so it holds 24 although only 12 visible
  // spokes meet here.
  EXPECT_EQ(centre.edgeListCount, 2 * n);
  EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), n + 1);
  // 12 spokes and 12 rim edges.
  EXPECT_EQ(VisibleCount(m->edges, m->edgeCount), 2 * n);
  EXPECT_EQ(MeshCheck(m.get()), ERR_OK);
  // The sanitizer's leak check sees the own blocks released by MeshFree.
}

TEST(MeshVertexAppendEdge, GrowthRulesOfSlicesOwnBlocksAndCopies) {
  MeshPtr m = NewMesh(1);
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  MeshVertex_t* v = &m->vertices[0];
  MeshEdge_t* e = &m->edges[1];
  // The corner starts with two entries. At k = 7 the eighth still fits the slice; at k = 8 the
  // ninth moves the list to a block of its own.
  for (int k = 2; k < 30; ++k) {
    ASSERT_EQ(MeshVertexAppendEdge(m.get(), v, e), ERR_OK);
    EXPECT_EQ(v->edgeListCount, k + 1);
    EXPECT_EQ((v->flags & MESH_F_OWNLIST) != 0, k + 1 > 8) << k;
  }
  // The entries from before the move must have been carried over.
  EXPECT_EQ(v->edgeList[0], &m->edges[0]);
  EXPECT_EQ(v->edgeList[29], e);
  Mesh_t* copy = nullptr;
  ASSERT_EQ(MeshCopy(m.get(), &copy), ERR_OK);
  MeshVertex_t* cv = &copy->vertices[1];
  // In a copy the next vertex's entries follow directly, so a list has to leave the shared array
  // when it grows instead of writing over its neighbour.
  ASSERT_EQ(MeshVertexAppendEdge(copy, cv, &copy->edges[2]), ERR_OK);
  ASSERT_EQ(MeshVertexAppendEdge(copy, cv, &copy->edges[2]), ERR_OK);
  EXPECT_TRUE(cv->flags & MESH_F_OWNLIST);
  EXPECT_EQ(cv->edgeListCount, 4);
  EXPECT_EQ(cv->edgeList[0], &copy->edges[0]);
  EXPECT_EQ(cv->edgeList[3], &copy->edges[2]);
  MeshFree(&copy);
}

// Own blocks grow geometrically; the sanitizer catches a write past a block
// whose capacity the growth rule got wrong. Lists that shrink in place (as
// the clean-up compacts them) and grow again keep every entry.
TEST(MeshVertexAppendEdge, LongListsThatShrinkAndGrowKeepTheirEntries) {
  MeshPtr m = NewMesh(1);
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  Mesh_t* packed = nullptr;
  // The same steps run on a copy as well, because its lists start without any spare slots.
  ASSERT_EQ(MeshCopy(m.get(), &packed), ERR_OK);  // packed lists: no slices
  for (Mesh_t* mesh : {m.get(), packed}) {
    SCOPED_TRACE(mesh == packed ? "packed" : "slices");
    MeshVertex_t* v = &mesh->vertices[0];
    // A plain vector mirrors the list and starts with the entries that are already there.
    std::vector<MeshEdge_t*> expected(v->edgeList, v->edgeList + v->edgeListCount);
    uint32_t x = 7;
    for (int round = 0; round < 6; ++round) {
      // The growth runs are 1, 701, 1401 and so on up to 3501, so blocks are outgrown from many
      // different starting lengths.
      const int grow = 1 + round * 700;
      for (int k = 0; k < grow; ++k) {
        MeshEdge_t* e = &mesh->edges[k % mesh->edgeCount];
        ASSERT_EQ(MeshVertexAppendEdge(mesh, v, e), ERR_OK);
        expected.push_back(e);
      }
      ASSERT_EQ(v->edgeListCount, static_cast<int32_t>(expected.size()));
      for (size_t k = 0; k < expected.size(); ++k) ASSERT_EQ(v->edgeList[k], expected[k]) << k;
      // Shrink to a pseudo-random length, as a compaction in place does.
      x = x * 1103515245u + 12345u;
      // The remainder can be anything from 0 to the full length, so both an emptied and an
      // untouched list are possible.
      const int32_t keep = static_cast<int32_t>((x >> 8) % (expected.size() + 1));
      expected.resize(static_cast<size_t>(keep));
      // Only the count drops, while the block stays. The next appends must not assume that the
      // count still tells how large the block is.
      v->edgeListCount = keep;
    }
  }
  MeshFree(&packed);
}

TEST(MeshCopy, PackedListsTightCapacitiesAndRebasedPointers) {
  MeshPtr m = BuiltBox();
  Mesh_t* copy = nullptr;
  ASSERT_EQ(MeshCopy(m.get(), &copy), ERR_OK);
  // The value -1 marks packed lists, where there is no fixed slice per vertex.
  EXPECT_EQ(copy->edgeRefsPerVertex, -1);
  EXPECT_EQ(copy->stamp, 0);
  EXPECT_EQ(copy->visitCounter, 0);
  EXPECT_EQ(copy->vertexCapacity, m->vertexCount);
  EXPECT_EQ(copy->triangleCapacity, m->triangleCount);
  int32_t sum = 0;
  for (int i = 0; i < m->vertexCount; ++i) {
    const MeshVertex_t& s = m->vertices[i];
    const MeshVertex_t& d = copy->vertices[i];
    // Each list starts where the one before it ended, so sum is the running offset into edgeRefs.
    EXPECT_EQ(d.edgeList, copy->edgeRefs + sum);
    EXPECT_FALSE(d.flags & MESH_F_OWNLIST);
    EXPECT_EQ(d.flags, s.flags & ~MESH_F_OWNLIST);
    EXPECT_EQ(d.visit, 0);
    // The two meshes have separate arrays, so positions are compared and not addresses.
    for (int k = 0; k < s.edgeListCount; ++k) EXPECT_EQ(d.edgeList[k] - copy->edges, s.edgeList[k] - m->edges);
    sum += s.edgeListCount;
  }
  EXPECT_EQ(copy->edgeRefCount, sum);
  EXPECT_EQ(copy->edgeRefCapacity, sum);
  for (int i = 0; i < m->edgeCount; ++i) {
    EXPECT_EQ(copy->edges[i].end0 - copy->vertices, m->edges[i].end0 - m->vertices);
    // A missing second triangle must stay null and not be shifted along with the real pointers.
    EXPECT_EQ(copy->edges[i].t1 == nullptr, m->edges[i].t1 == nullptr);
  }
  for (int i = 0; i < m->triangleCount; ++i) {
    EXPECT_EQ(copy->triangles[i].e2 - copy->edges, m->triangles[i].e2 - m->edges);
    EXPECT_EQ(copy->triangles[i].normal.z, m->triangles[i].normal.z);
  }
  EXPECT_EQ(MeshCheck(copy), ERR_OK);
  MeshFree(&copy);
  MeshPtr empty = NewMesh();
  // A mesh without contents is refused like a null one. MeshFree has reset copy to null, so the
  // last check shows that neither failure wrote to it.
  EXPECT_EQ(MeshCopy(empty.get(), &copy), ERR_BAD_ARG);
  EXPECT_EQ(MeshCopy(nullptr, &copy), ERR_BAD_ARG);
  EXPECT_EQ(copy, nullptr);
}

TEST(MeshClear, EmptiesForRefilling) {
  // The fan of 12 gives vertex 0 a list of its own, so clearing has such a block to deal with.
  MeshPtr m = NewMesh(4);
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
    AddTri(m.get(), {0, 0, 0}, {std::cos(a0), std::sin(a0), 0}, {std::cos(a1), std::sin(a1), 0});
  }
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  const int32_t cap = m->triangleCapacity;
  MeshClear(m.get());
  EXPECT_EQ(m->triangleCount + m->vertexCount + m->edgeCount + m->edgeRefCount + m->stamp, 0);
  // The arrays are kept at their grown size for refilling, and visitCounter is not reset either.
  EXPECT_EQ(m->triangleCapacity, cap);
  EXPECT_EQ(m->visitCounter, 1);
  // The own-list flag must go; left set, it would describe a block that the refilled vertex does
  // not have.
  EXPECT_EQ(m->vertices[0].flags, 0);
  AddBox(m.get(), {0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 8);
  EXPECT_EQ(MeshCheck(m.get()), ERR_OK);
  MeshClear(nullptr);
}

TEST(MeshBuildTopology, ClosedBoxHasEightVerticesEighteenEdges) {
  MeshPtr m = BuiltBox();
  ASSERT_TRUE(m);
  EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 8);
  // The 36 stored edges merge in pairs: 12 box edges and 6 face diagonals. In a closed mesh each
  // visible edge has a second triangle.
  EXPECT_EQ(VisibleCount(m->edges, m->edgeCount), 18);
  EXPECT_EQ(VisibleCount(m->triangles, m->triangleCount), 12);
  for (int i = 0; i < m->edgeCount; ++i)
    if (!(m->edges[i].flags & MESH_F_HIDDEN)) {
      EXPECT_NE(m->edges[i].t1, nullptr);
    }
  EXPECT_EQ(MeshBuildTopologyTol(1e-6, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(MeshWeldVertices(1e-6, nullptr), ERR_EMPTY);
  EXPECT_EQ(MeshComputeNormals(nullptr), ERR_EMPTY);
}

TEST(MeshBuildTopology, RebuildWeldsNewTrianglesIntoOldOnes) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // Added to a mesh that is already built, whose merged records stay in the arrays. The second
  // build must join the new corners to the old survivors and give the same 4 and 5 as a single
  // build.
  AddTri(m.get(), {0, 0, 0}, {1, 1, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 4);
  EXPECT_EQ(VisibleCount(m->edges, m->edgeCount), 5);
  EXPECT_EQ(MeshCheck(m.get()), ERR_OK);
}

TEST(MeshWeldVertices, MergesWithinToleranceWithoutChaining) {
  // Three points 0.6 apart along x with tolerance 1: the middle one merges
  // into the first, the last (1.2 from the first) survives.
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {0.6, 0, 0}, {1.2, 0, 0});
  ASSERT_EQ(MeshWeldVertices(1.0, m.get()), ERR_OK);
  EXPECT_FALSE(m->vertices[0].flags & MESH_F_HIDDEN);
  EXPECT_TRUE(m->vertices[1].flags & MESH_F_HIDDEN);
  EXPECT_FALSE(m->vertices[2].flags & MESH_F_HIDDEN);
  // Welding moves edge ends to the survivor but does not hide the collapsed edge; both its ends
  // are now vertex 0.
  EXPECT_EQ(m->edges[0].end1, &m->vertices[0]);  // collapsed onto the survivor
  EXPECT_EQ(m->edges[1].end0, &m->vertices[0]);
  // The survivor takes over the two entries of the merged corner and adds them to its own two.
  EXPECT_EQ(m->vertices[0].edgeListCount, 4);
}

TEST(MeshFreeRing, FreesEveryMeshAndTheRing) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &ring), ERR_OK);
  for (int i = 0; i < 3; ++i) {
    MeshPtr m = BuiltBox();
    // release hands the mesh over to the ring; if the MeshPtr kept it, the mesh would be freed
    // twice.
    Mesh_t* raw = m.release();
    RingAdd(ring, &raw);
  }
  MeshFreeRing(&ring);
  EXPECT_EQ(ring, nullptr);
  // The ring pointer is null by now, and freeing again must do nothing.
  MeshFreeRing(&ring);
}

TEST(MeshTriangleCorners, CountsDistinctCorners) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  MeshVertex_t* c[3];
  int32_t n = -1;
  ASSERT_EQ(MeshTriangleCorners(&m->triangles[0], c, &n), ERR_OK);
  EXPECT_EQ(n, 3);
  m->edges[1].end1 = &m->vertices[1];  // e1 collapsed: corners 0, 1
  // Edited by hand, e1 runs from vertex 1 to itself and e2 from vertex 0 to itself, so e0 alone
  // still joins two different corners.
  m->edges[2].end1 = &m->vertices[0];
  ASSERT_EQ(MeshTriangleCorners(&m->triangles[0], c, &n), ERR_OK);
  EXPECT_EQ(n, 2);
  m->triangles[0].flags |= MESH_F_HIDDEN;
  ASSERT_EQ(MeshTriangleCorners(&m->triangles[0], c, &n), ERR_OK);
  // A hidden triangle has no corners but is no error, and its normal can still be read below.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(MeshTriangleCorners(nullptr, c, &n), ERR_EMPTY);
  Vec3_t normal;
  EXPECT_EQ(MeshTriangleNormal(&m->triangles[0], &normal), ERR_OK);
}

}  // namespace
