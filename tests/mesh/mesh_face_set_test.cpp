// Face sets: the two-pass build from points and index triples, degenerate
// and out-of-range triples, and the exports back to arrays.
#include "mesh/MeshFaceSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// Checks how points and index triples become a mesh with shared edges, and how such a mesh is
// written back to arrays. Small hand-made inputs pin down the numbering, the incident lists and
// the treatment of degenerate or out-of-range triples, and a randomized test compares the whole
// topology with a second mesh assembled one triangle at a time. Positions in the mesh arrays serve
// as identities, so two meshes in different memory can be compared. Arrays and meshes are held by
// owning pointers, and the build from a vertex array takes that array over from the caller.
struct ArrayDeleter {
  void operator()(Array_t* a) const { ArrayFree(a); }
};
using ArrayPtr = std::unique_ptr<Array_t, ArrayDeleter>;

ArrayPtr MakeArray(int elemSize) {
  Array_t* a = nullptr;
  ArrayCreate(elemSize, 4, 16, &a);
  return ArrayPtr(a);
}

ArrayPtr Indices(const std::vector<int32_t>& v) {
  ArrayPtr a = MakeArray(sizeof(int32_t));
  for (int32_t i : v) ArrayAdd(&i, a.get());
  return a;
}

// Runs the temporary build and takes ownership of whatever it returned. On failure the local
// pointer stays null, so the caller gets an empty MeshPtr and can read the reason through rc.
MeshPtr Build(const std::vector<double>& pts, const std::vector<int32_t>& idx, ErrorKind* rc = nullptr) {
  Mesh_t* m = nullptr;
  const ErrorKind r = MeshFaceSetBuildTemp(pts.data(), static_cast<int32_t>(pts.size() / 3), idx.data(),
                                           static_cast<int32_t>(idx.size() / 3), &m);
  if (rc != nullptr) *rc = r;
  return MeshPtr(m);
}

const std::vector<double> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// Pointer difference gives the position in the vertex array, so v must belong to m itself.
int32_t Index(const Mesh_t* m, const MeshVertex_t* v) { return static_cast<int32_t>(v - m->vertices); }

// The builder numbers edges through a table of index pairs; the judge is
// the step MeshFaceSetAddTriangle applied triple by triple to a mesh with
// room for everything (edges found through the incident lists). Both must
// give the same edges in the same order, the same incident lists and the
// same triangles on every edge, on random soups with shared and repeated
// sides, degenerate triples and pairs used by three triangles.
TEST(MeshFaceSet, PairTableBuildsWhatTheStepByStepBuildBuilds) {
  // A fixed seed makes each run produce the same soups, so a failing round can be repeated.
  uint32_t x = 99;
  auto next = [&](uint32_t n) {
    x = x * 1103515245u + 12345u;
    // The low eight bits are dropped because in a generator that wraps at a power of two the
    // lowest bits repeat after very short cycles.
    return static_cast<int32_t>((x >> 8) % n);
  };
  for (int round = 0; round < 30; ++round) {
    // Gives 4 to 43 points and 1 to 120 triples. With so few points for so many triples, repeated
    // indices and heavily shared pairs turn up.
    const int32_t nv = 4 + next(40), nt = 1 + next(120);
    std::vector<double> pts;
    for (int32_t i = 0; i < nv; ++i) {
      pts.push_back(next(1000) * 0.01);
      pts.push_back(next(1000) * 0.01);
      pts.push_back(next(1000) * 0.01);
    }
    std::vector<int32_t> idx;
    for (int32_t t = 0; t < 3 * nt; ++t) idx.push_back(next(static_cast<uint32_t>(nv)));
    MeshPtr built = Build(pts, idx);
    ASSERT_NE(built, nullptr);

    MeshPtr judge = NewMesh(1);
    Mesh_t* j = judge.get();
    // The fixture's own arrays are replaced by zeroed ones large enough for the whole soup,
    // because the step-by-step build below is given all its room in advance. They come from
    // calloc, like the arrays they stand in for are released with free, and belong to the judge
    // from here on.
    free(j->vertices);
    free(j->edges);
    free(j->triangles);
    free(j->edgeRefs);
    j->vertices = static_cast<MeshVertex_t*>(calloc(static_cast<size_t>(nv), sizeof(MeshVertex_t)));
    // No triangle can bring more than three new edges, and each edge is listed at both its ends,
    // which gives the bounds 3 * nt and 6 * nt.
    j->edges = static_cast<MeshEdge_t*>(calloc(3 * static_cast<size_t>(nt), sizeof(MeshEdge_t)));
    j->triangles = static_cast<MeshTriangle_t*>(calloc(static_cast<size_t>(nt), sizeof(MeshTriangle_t)));
    j->edgeRefs = static_cast<MeshEdge_t**>(calloc(6 * static_cast<size_t>(nt), sizeof(MeshEdge_t*)));
    j->vertexCount = j->vertexCapacity = nv;
    j->edgeCount = 0;
    j->edgeCapacity = 3 * nt;
    j->triangleCount = 0;
    j->triangleCapacity = nt;
    j->edgeRefCapacity = 6 * nt;
    // The same value a finished build carries: the incident lists are slices of differing length
    // and not a fixed number per vertex.
    j->edgeRefsPerVertex = -1;
    // Slices of two entries per corner, as the first pass of a build sized them.
    std::vector<int32_t> room(static_cast<size_t>(nv), 0);
    for (int32_t t = 0; t < nt; ++t) {
      const int32_t* tr = &idx[3 * static_cast<size_t>(t)];
      if (tr[0] == tr[1] || tr[1] == tr[2] || tr[0] == tr[2]) continue;
      // Two sides of a triangle meet at each corner, so every triangle reserves two entries there.
      // Shared edges are counted more than once, which makes this an upper bound.
      for (int c = 0; c < 3; ++c) room[static_cast<size_t>(tr[c])] += 2;
    }
    int64_t at = 0;
    for (int32_t i = 0; i < nv; ++i) {
      // A running sum places the slices one after another: rooms of 4, 2 and 6 start at 0, 4 and
      // 6. The list counts are still zero from calloc. The vertices get no coordinates, since only
      // the connections are compared.
      j->vertices[i].edgeList = j->edgeRefs + at;
      at += room[static_cast<size_t>(i)];
    }
    for (int32_t t = 0; t < nt; ++t) {
      const int32_t* tr = &idx[3 * static_cast<size_t>(t)];
      // Must skip the same triples as the sizing loop above, or a list could outgrow its slice.
      if (tr[0] == tr[1] || tr[1] == tr[2] || tr[0] == tr[2]) continue;
      MeshFaceSetAddTriangle(tr[0], tr[1], tr[2], j);
    }

    // These are ASSERTs because the loops below index both meshes by the judge's counts.
    ASSERT_EQ(built->edgeCount, j->edgeCount) << round;
    ASSERT_EQ(built->triangleCount, j->triangleCount) << round;
    auto tri = [](const Mesh_t* m, const MeshTriangle_t* t) {
      // A missing triangle becomes -1, so border edges compare equal in both meshes.
      return t == nullptr ? -1 : static_cast<int32_t>(t - m->triangles);
    };
    auto edge = [](const Mesh_t* m, const MeshEdge_t* e) { return static_cast<int32_t>(e - m->edges); };
    for (int32_t e = 0; e < j->edgeCount; ++e) {
      EXPECT_EQ(Index(built.get(), built->edges[e].end0), Index(j, j->edges[e].end0)) << round << " " << e;
      EXPECT_EQ(Index(built.get(), built->edges[e].end1), Index(j, j->edges[e].end1)) << round << " " << e;
      EXPECT_EQ(tri(built.get(), built->edges[e].t0), tri(j, j->edges[e].t0)) << round << " " << e;
      EXPECT_EQ(tri(built.get(), built->edges[e].t1), tri(j, j->edges[e].t1)) << round << " " << e;
    }
    for (int32_t t = 0; t < j->triangleCount; ++t) {
      EXPECT_EQ(edge(built.get(), built->triangles[t].e0), edge(j, j->triangles[t].e0)) << round << " " << t;
      EXPECT_EQ(edge(built.get(), built->triangles[t].e1), edge(j, j->triangles[t].e1)) << round << " " << t;
      EXPECT_EQ(edge(built.get(), built->triangles[t].e2), edge(j, j->triangles[t].e2)) << round << " " << t;
    }
    for (int32_t i = 0; i < nv; ++i) {
      ASSERT_EQ(built->vertices[i].edgeListCount, j->vertices[i].edgeListCount) << round << " " << i;
      for (int32_t k = 0; k < j->vertices[i].edgeListCount; ++k) {
        EXPECT_EQ(edge(built.get(), built->vertices[i].edgeList[k]), edge(j, j->vertices[i].edgeList[k]));
      }
    }
  }
}

TEST(MeshFaceSet, TwoTriplesShareTheirDiagonal) {
  MeshPtr m = Build(kSquare, {0, 1, 2, 0, 2, 3});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vertexCount, 4);
  EXPECT_EQ(m->edgeCount, 5);
  // Three edges for each triangle less the shared one make 5, and the capacity equals that count,
  // with nothing to spare.
  EXPECT_EQ(m->edgeCapacity, 5);
  EXPECT_EQ(m->triangleCount, 2);
  EXPECT_EQ(m->edgeRefsPerVertex, -1);
  EXPECT_EQ(m->visitCounter, 1);
  EXPECT_EQ(std::u16string(m->name), u"TEMP");
  // The diagonal is the third edge of the first triangle: stored (2, 0).
  const MeshEdge_t* diag = m->triangles[0].e2;
  // The first triangle walks the diagonal from 2 to 0 and fixes its direction. The second uses the
  // pair as 0 to 2 and still finds the same edge.
  EXPECT_EQ(Index(m.get(), diag->end0), 2);
  EXPECT_EQ(Index(m.get(), diag->end1), 0);
  EXPECT_EQ(diag->t0, &m->triangles[0]);
  EXPECT_EQ(diag->t1, &m->triangles[1]);
  for (int t = 0; t < 2; ++t) {
    EXPECT_NEAR(m->triangles[t].normal.z, 1, 1e-12);
    MeshVertex_t* c[3];
    // The corners come back in the order of the input triple, even though the second triangle runs
    // against the stored direction of the diagonal.
    ASSERT_EQ(MeshTriangleVertices(&m->triangles[t], c), ERR_OK);
    EXPECT_EQ(Index(m.get(), c[0]), 0);
    EXPECT_EQ(Index(m.get(), c[1]), t == 0 ? 1 : 2);
    EXPECT_EQ(Index(m.get(), c[2]), t == 0 ? 2 : 3);
  }
  // Incident lists are exact: vertex 0 and 2 carry three edges, 1 and 3 two.
  EXPECT_EQ(m->vertices[0].edgeListCount, 3);
  EXPECT_EQ(m->vertices[1].edgeListCount, 2);
  EXPECT_EQ(m->vertices[2].edgeListCount, 3);
  EXPECT_EQ(m->vertices[3].edgeListCount, 2);
  // Five edges, each listed at its two ends.
  EXPECT_EQ(m->edgeRefCount, 10);
  EXPECT_DOUBLE_EQ(m->box.max[0], 1);
}

TEST(MeshFaceSet, RepeatedIndexIsSkipped) {
  std::vector<double> pts = kSquare;
  // Adds four more points, so that 5 and 7 are valid indices and the middle triple is dropped only
  // because 5 occurs twice.
  for (int i = 0; i < 12; ++i) pts.push_back(i);
  MeshPtr m = Build(pts, {0, 1, 2, 5, 5, 7, 0, 2, 3});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->triangleCount, 2);
  // Room is taken for all three triples given, although only two become triangles.
  EXPECT_EQ(m->triangleCapacity, 3);
  EXPECT_EQ(m->edgeCount, 5);
}

TEST(MeshFaceSet, ThirdTriangleOnAPairIsNotRecorded) {
  const std::vector<double> pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
  MeshPtr m = Build(pts, {0, 1, 2, 1, 0, 3, 0, 1, 4});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->triangleCount, 3);
  // Three triangles use the pair 0 and 1, but an edge has only two slots. The first two in input
  // order get them, so going from the edge to its triangles does not reach the third.
  const MeshEdge_t* shared = m->triangles[0].e0;
  EXPECT_EQ(shared->t0, &m->triangles[0]);
  EXPECT_EQ(shared->t1, &m->triangles[1]);
  EXPECT_EQ(m->triangles[2].e0, shared);  // the third still points to the edge
}

TEST(MeshFaceSet, CollinearTripleIsHidden) {
  const std::vector<double> pts = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  MeshPtr m = Build(pts, {0, 1, 2});
  ASSERT_TRUE(m);
  // Three distinct indices on one line still make a triangle, unlike a repeated index. It is
  // hidden and gets the fixed normal +Z, since its area gives no direction.
  EXPECT_TRUE(m->triangles[0].flags & MESH_F_HIDDEN);
  EXPECT_EQ(m->triangles[0].normal.z, 1);
}

TEST(MeshFaceSet, BadArgumentsAndIndicesAreRejected) {
  struct Case {
    std::vector<int32_t> idx;
    ErrorKind rc;
  };
  // With four points the valid indices are 0 to 3, so 4 is one past the end. An empty triple list
  // is refused as well.
  for (const Case& c : std::vector<Case>{{{0, 1, 4}, ERR_BAD_ARG}, {{0, -1, 2}, ERR_BAD_ARG}, {{}, ERR_BAD_ARG}}) {
    ErrorKind rc = 0;
    MeshPtr m = Build(kSquare, c.idx, &rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_FALSE(m);
  }
  Mesh_t* m = nullptr;
  ArrayPtr idx = Indices({0, 1, 2});
  MeshVertex_t* none = nullptr;
  EXPECT_EQ(MeshFaceSetBuildMesh(u"x", idx.get(), 3, &none, &m), ERR_BAD_ARG);
  EXPECT_EQ(MeshFaceSetBuildMesh(u"x", idx.get(), 3, nullptr, &m), ERR_BAD_ARG);
  ArrayPtr empty = Indices({});
  ArrayPtr pts = MakeArray(24);
  EXPECT_EQ(MeshFaceSetBuildFromArrays(u"x", pts.get(), idx.get(), &m), ERR_BAD_ARG);
  EXPECT_EQ(m, nullptr);
  // The vertex array is taken over even when the build then fails.
  MeshVertex_t* v = static_cast<MeshVertex_t*>(calloc(3, sizeof(MeshVertex_t)));
  ArrayPtr bad = Indices({0, 1, 9});
  EXPECT_EQ(MeshFaceSetBuildMesh(u"x", bad.get(), 3, &v, &m), ERR_BAD_ARG);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(m, nullptr);
}

TEST(MeshFaceSet, BuildMeshTakesTheVerticesOver) {
  // Zeroed memory also supplies the z = 0 that the loop does not set.
  MeshVertex_t* v = static_cast<MeshVertex_t*>(calloc(4, sizeof(MeshVertex_t)));
  for (int i = 0; i < 4; ++i) {
    v[i].x = kSquare[3 * i];
    v[i].y = kSquare[3 * i + 1];
  }
  // Remembers the address, to show that the mesh uses this very array and not a copy, and that the
  // caller's pointer is nulled so it cannot be freed twice.
  MeshVertex_t* keep = v;
  ArrayPtr idx = Indices({0, 1, 2, 0, 2, 3});
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshFaceSetBuildMesh(u"square", idx.get(), 4, &v, &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(m->vertices, keep);
  EXPECT_EQ(std::u16string(m->name), u"square");
}

TEST(MeshFaceSet, ExportSkipsHiddenTrianglesButKeepsAllVertices) {
  MeshPtr m = Build(kSquare, {0, 1, 2, 0, 2, 3});
  ASSERT_TRUE(m);
  // Vertex 1 is now used only by a hidden triangle. It is exported all the same, so the index
  // numbers need no remapping and the remaining triple stays 0, 2, 3.
  m->triangles[0].flags |= MESH_F_HIDDEN;
  // The element sizes are those of three doubles per point and one 32-bit index.
  ArrayPtr pts = MakeArray(24), idx = MakeArray(4);
  ASSERT_EQ(MeshFaceSetExport(m.get(), pts.get(), idx.get()), ERR_OK);
  EXPECT_EQ(pts->count, 4);
  ASSERT_EQ(idx->count, 3);
  const int32_t* i = reinterpret_cast<const int32_t*>(idx->data);
  EXPECT_EQ(i[0], 0);
  EXPECT_EQ(i[1], 2);
  EXPECT_EQ(i[2], 3);
  const double* p = reinterpret_cast<const double*>(ArrayAt(pts.get(), 2));
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[1], 1);

  // Positions and normals are three floats each, with one normal per vertex.
  ArrayPtr fp = MakeArray(12), fn = MakeArray(12), fi = MakeArray(4);
  ASSERT_EQ(MeshFaceSetExportFloat(m.get(), fp.get(), fn.get(), fi.get()), ERR_OK);
  EXPECT_EQ(fp->count, 4);
  EXPECT_EQ(fn->count, 4);
  EXPECT_EQ(fi->count, 3);
  // Vertex 1 has no visible triangle left, yet its exported normal still points along +Z.
  const float* n = reinterpret_cast<const float*>(ArrayAt(fn.get(), 1));
  EXPECT_EQ(n[2], 1.0f);
  EXPECT_EQ(MeshFaceSetExport(nullptr, pts.get(), idx.get()), ERR_BAD_ARG);
}

TEST(MeshFaceSet, ExportAndRebuildGiveTheSameClosedMesh) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 3, 4});
  ASSERT_TRUE(box);
  ArrayPtr pts = MakeArray(24), idx = MakeArray(4);
  ASSERT_EQ(MeshFaceSetExport(box.get(), pts.get(), idx.get()), ERR_OK);
  // Hidden triangles are left out, so this is 12 triangles of three indices.
  EXPECT_EQ(idx->count, 36);
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshFaceSetBuildFromArrays(u"again", pts.get(), idx.get(), &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(m->triangleCount, 12);
  // Each of the 36 triangle sides is shared by two triangles. Getting 18 again shows that
  // neighbouring triangles were exported with common vertex numbers; separate corners would leave
  // the rebuilt mesh full of borders.
  EXPECT_EQ(m->edgeCount, 18);
  for (int32_t e = 0; e < m->edgeCount; ++e) {
    EXPECT_NE(m->edges[e].t0, nullptr);
    EXPECT_NE(m->edges[e].t1, nullptr);
  }
}

}  // namespace
