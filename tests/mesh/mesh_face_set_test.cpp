// Face sets: the two-pass build from points and index triples, degenerate
// and out-of-range triples, and the exports back to arrays.
#include "mesh/MeshFaceSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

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

MeshPtr Build(const std::vector<double>& pts, const std::vector<int32_t>& idx, ErrorKind* rc = nullptr) {
  Mesh_t* m = nullptr;
  const ErrorKind r = MeshFaceSetBuildTemp(pts.data(), static_cast<int32_t>(pts.size() / 3), idx.data(),
                                           static_cast<int32_t>(idx.size() / 3), &m);
  if (rc != nullptr) *rc = r;
  return MeshPtr(m);
}

const std::vector<double> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

int32_t Index(const Mesh_t* m, const MeshVertex_t* v) { return static_cast<int32_t>(v - m->vertices); }

TEST(MeshFaceSet, TwoTriplesShareTheirDiagonal) {
  MeshPtr m = Build(kSquare, {0, 1, 2, 0, 2, 3});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vertexCount, 4);
  EXPECT_EQ(m->edgeCount, 5);
  EXPECT_EQ(m->edgeCapacity, 5);
  EXPECT_EQ(m->triangleCount, 2);
  EXPECT_EQ(m->edgeRefsPerVertex, -1);
  EXPECT_EQ(m->visitCounter, 1);
  EXPECT_EQ(std::u16string(m->name), u"TEMP");
  // The diagonal is the third edge of the first triangle: stored (2, 0).
  const MeshEdge_t* diag = m->triangles[0].e2;
  EXPECT_EQ(Index(m.get(), diag->end0), 2);
  EXPECT_EQ(Index(m.get(), diag->end1), 0);
  EXPECT_EQ(diag->t0, &m->triangles[0]);
  EXPECT_EQ(diag->t1, &m->triangles[1]);
  for (int t = 0; t < 2; ++t) {
    EXPECT_NEAR(m->triangles[t].normal.z, 1, 1e-12);
    MeshVertex_t* c[3];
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
  EXPECT_EQ(m->edgeRefCount, 10);
  EXPECT_DOUBLE_EQ(m->box.max[0], 1);
}

TEST(MeshFaceSet, RepeatedIndexIsSkipped) {
  std::vector<double> pts = kSquare;
  for (int i = 0; i < 12; ++i) pts.push_back(i);
  MeshPtr m = Build(pts, {0, 1, 2, 5, 5, 7, 0, 2, 3});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->triangleCount, 2);
  EXPECT_EQ(m->triangleCapacity, 3);
  EXPECT_EQ(m->edgeCount, 5);
}

TEST(MeshFaceSet, ThirdTriangleOnAPairIsNotRecorded) {
  const std::vector<double> pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
  MeshPtr m = Build(pts, {0, 1, 2, 1, 0, 3, 0, 1, 4});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->triangleCount, 3);
  const MeshEdge_t* shared = m->triangles[0].e0;
  EXPECT_EQ(shared->t0, &m->triangles[0]);
  EXPECT_EQ(shared->t1, &m->triangles[1]);
  EXPECT_EQ(m->triangles[2].e0, shared);  // the third still points to the edge
}

TEST(MeshFaceSet, CollinearTripleIsHidden) {
  const std::vector<double> pts = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  MeshPtr m = Build(pts, {0, 1, 2});
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->triangles[0].flags & MESH_F_HIDDEN);
  EXPECT_EQ(m->triangles[0].normal.z, 1);
}

TEST(MeshFaceSet, BadArgumentsAndIndicesAreRejected) {
  struct Case {
    std::vector<int32_t> idx;
    ErrorKind rc;
  };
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
  MeshVertex_t* v = static_cast<MeshVertex_t*>(calloc(4, sizeof(MeshVertex_t)));
  for (int i = 0; i < 4; ++i) {
    v[i].x = kSquare[3 * i];
    v[i].y = kSquare[3 * i + 1];
  }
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
  m->triangles[0].flags |= MESH_F_HIDDEN;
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

  ArrayPtr fp = MakeArray(12), fn = MakeArray(12), fi = MakeArray(4);
  ASSERT_EQ(MeshFaceSetExportFloat(m.get(), fp.get(), fn.get(), fi.get()), ERR_OK);
  EXPECT_EQ(fp->count, 4);
  EXPECT_EQ(fn->count, 4);
  EXPECT_EQ(fi->count, 3);
  const float* n = reinterpret_cast<const float*>(ArrayAt(fn.get(), 1));
  EXPECT_EQ(n[2], 1.0f);
  EXPECT_EQ(MeshFaceSetExport(nullptr, pts.get(), idx.get()), ERR_BAD_ARG);
}

TEST(MeshFaceSet, ExportAndRebuildGiveTheSameClosedMesh) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 3, 4});
  ASSERT_TRUE(box);
  ArrayPtr pts = MakeArray(24), idx = MakeArray(4);
  ASSERT_EQ(MeshFaceSetExport(box.get(), pts.get(), idx.get()), ERR_OK);
  EXPECT_EQ(idx->count, 36);
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshFaceSetBuildFromArrays(u"again", pts.get(), idx.get(), &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(m->triangleCount, 12);
  EXPECT_EQ(m->edgeCount, 18);
  for (int32_t e = 0; e < m->edgeCount; ++e) {
    EXPECT_NE(m->edges[e].t0, nullptr);
    EXPECT_NE(m->edges[e].t1, nullptr);
  }
}

}  // namespace
