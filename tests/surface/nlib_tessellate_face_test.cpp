#include "surface/internal/NlibTessellate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mopid.h"
#include "nurbs/Nlib.h"
#include "surface/Geom.h"
#include "surface/TopoEdit.h"
#include "tests/support/mesh_area.h"
#include "tests/support/topo_fixtures.h"

namespace {

using NlibTessellateFaceTest = topotest::TopoTest;

// Failure traces of this module, in order.
std::vector<int32_t>* g_traces = nullptr;
void Record(int32_t code, const char* source, int32_t) {
  if (g_traces != nullptr && std::strcmp(source, "src/NlibTessellate") == 0) g_traces->push_back(code);
}
struct TraceCapture {
  std::vector<int32_t> codes;
  TraceCapture() {
    g_traces = &codes;
    ErrorTraceSetHook(Record);
  }
  ~TraceCapture() {
    ErrorTraceSetHook(nullptr);
    g_traces = nullptr;
  }
};

// A face on the plane over [x0, x0 + 4] x [0, 2] bounded by the parameter
// polygon `outer` and the holes.
ShellFace_t* PolygonFace(double x0, const std::vector<Vec3_t>& outer, const std::vector<std::vector<Vec3_t>>& holes) {
  ShellFace_t* f = nullptr;
  EXPECT_EQ(TopoFaceCreate(topotest::Plane(x0, 0, x0 + 4, 2), &f), ERR_OK);
  auto model = [&](const std::vector<Vec3_t>& uv) {
    std::vector<Vec3_t> m;
    for (const Vec3_t& p : uv) m.push_back({x0 + 4 * p.x, 2 * p.y, 0});
    return m;
  };
  EXPECT_EQ(TopoFaceAddLoop(topotest::PolygonLoop(model(outer), outer, true), f), ERR_OK);
  for (const auto& h : holes) {
    EXPECT_EQ(TopoFaceAddLoop(topotest::PolygonLoop(model(h), h, true, SHELL_LOOP_INNER), f), ERR_OK);
  }
  return f;
}

const std::vector<Vec3_t> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<Vec3_t> kHole = {{0.25, 0.25, 0}, {0.25, 0.75, 0}, {0.5, 0.75, 0}, {0.5, 0.25, 0}};

void FreeFace(ShellFace_t* f) {
  NurbsSurface_t* s = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, s);
}

// A plate with a hole: the library's mesh covers the plate less the hole,
// lies on the plane, faces +z, has an empty name and a fresh stamp.
TEST_F(NlibTessellateFaceTest, PlateWithHoleIsMeshedByTheLibrary) {
  ShellFace_t* f = PolygonFace(0, kSquare, {kHole});
  Mesh_t* m = nullptr;
  // The counter's next id before the call: a test run alone starts it at 0.
  const int32_t before = MopNextId();
  ASSERT_EQ(NlibTessellateFace(0.01, f, &m), ERR_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(meshtest::VisibleArea(m), 8.0 - 1.0, 1e-5);
  EXPECT_EQ(m->name[0], u'\0');
  EXPECT_GT(m->stamp, before);
  EXPECT_EQ(m->edgeRefsPerVertex, -1);
  for (int32_t i = 0; i < m->vertexCount; ++i) EXPECT_EQ(m->vertices[i].z, 0.0);
  for (int32_t j = 0; j < m->triangleCount; ++j) {
    EXPECT_EQ(m->triangles[j].flags & MESH_F_HIDDEN, 0);
    EXPECT_NEAR(m->triangles[j].normal.z, 1.0, 1e-12);
  }
  // Inner edges have two triangles, the loops' edges one (and are hidden).
  int32_t boundary = 0;
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    const MeshEdge_t& e = m->edges[i];
    ASSERT_NE(e.t0, nullptr);
    if (e.t1 == nullptr) {
      ++boundary;
      EXPECT_NE(e.flags & MESH_F_HIDDEN, 0);
    }
  }
  EXPECT_GE(boundary, 8);
  EXPECT_GE(m->box.max[0], 4.0 - 1e-6);
  EXPECT_LE(m->box.min[0], 1e-6);
  MeshFree(&m);
  FreeFace(f);
}

// The loop arrays: a face without holes passes -1 and no sizes; a composite
// trim of three children contributes three consecutive curves.
TEST_F(NlibTessellateFaceTest, LoopArraysTakeCompositeChildrenInOrder) {
  ShellFace_t* f = PolygonFace(0, kSquare, {});
  auto* loop = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 0));
  auto* first = *static_cast<ShellTrim_t**>(RingDataAt(loop->trims, 0));
  // The first side, (0, 0) to (1, 0), in three pieces.
  NurbsCurve_t* composite = topotest::Line({0, 0, 0}, {1, 0, 0});
  NlibCurveFree(first->parCurve);
  NlibCurve_t* own = composite->curve;
  composite->curve = nullptr;
  U_kilcur(own, nullptr);
  composite->children = topotest::PointerRing();
  std::vector<NlibCurve_t*> pieces;
  const double cuts[4] = {0, 0.25, 0.75, 1};
  for (int k = 0; k < 3; ++k) {
    NurbsCurve_t* piece = topotest::Line({cuts[k], 0, 0}, {cuts[k + 1], 0, 0});
    pieces.push_back(piece->curve);
    topotest::Push(composite->children, piece);
  }
  first->parCurve = composite;

  NlibContext ctx{};
  N_inurbs(&ctx);
  NlibSurface_t* s = nullptr;
  NlibCurve_t*** outer = nullptr;
  NlibCurve_t*** inner = nullptr;
  int32_t outerLoopLast = -5;
  int32_t* outerLast = nullptr;
  int32_t* innerLoopLast = nullptr;
  int32_t* innerSizes = nullptr;
  ASSERT_EQ(NlibFaceLoopArrays(f, &s, &outer, &inner, &outerLoopLast, &outerLast, &innerLoopLast, &innerSizes, &ctx),
            ERR_OK);
  EXPECT_EQ(s, f->surface->surface);
  EXPECT_EQ(outerLoopLast, 0);
  EXPECT_EQ(*innerLoopLast, -1);
  EXPECT_EQ(innerSizes, nullptr);
  EXPECT_EQ(inner, nullptr);
  ASSERT_EQ(outerLast[0], 5);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(outer[0][k], pieces[size_t(k)]);
  for (int k = 1; k < 4; ++k) {
    auto* trim = *static_cast<ShellTrim_t**>(RingDataAt(loop->trims, k));
    EXPECT_EQ(outer[0][k + 2], trim->parCurve->curve);
  }
  N_enurbs(&ctx);

  Mesh_t* m = nullptr;
  ASSERT_EQ(NlibTessellateFace(0.01, f, &m), ERR_OK);
  EXPECT_NEAR(meshtest::VisibleArea(m), 8.0, 1e-5);
  MeshFree(&m);
  FreeFace(f);
}

// Holes in the loop arrays: sizes per hole, curves in loop order.
TEST_F(NlibTessellateFaceTest, LoopArraysListEveryHole) {
  const std::vector<Vec3_t> tri = {{0.625, 0.25, 0}, {0.875, 0.25, 0}, {0.75, 0.5, 0}};
  ShellFace_t* f = PolygonFace(0, kSquare, {kHole, tri});
  NlibContext ctx{};
  N_inurbs(&ctx);
  NlibSurface_t* s = nullptr;
  NlibCurve_t*** outer = nullptr;
  NlibCurve_t*** inner = nullptr;
  int32_t outerLoopLast = -5;
  int32_t* outerLast = nullptr;
  int32_t* innerLoopLast = nullptr;
  int32_t* innerSizes = nullptr;
  ASSERT_EQ(NlibFaceLoopArrays(f, &s, &outer, &inner, &outerLoopLast, &outerLast, &innerLoopLast, &innerSizes, &ctx),
            ERR_OK);
  EXPECT_EQ(outerLast[0], 3);
  ASSERT_EQ(*innerLoopLast, 1);
  EXPECT_EQ(innerSizes[0], 3);
  EXPECT_EQ(innerSizes[1], 2);
  auto* third = static_cast<ShellLoop_t*>(TopoListAt(f->loops, 2));
  for (int k = 0; k < 3; ++k) {
    auto* trim = *static_cast<ShellTrim_t**>(RingDataAt(third->trims, k));
    EXPECT_EQ(inner[1][k], trim->parCurve->curve);
  }
  N_enurbs(&ctx);
  Mesh_t* m = nullptr;
  ASSERT_EQ(NlibTessellateFace(0.01, f, &m), ERR_OK);
  EXPECT_NEAR(meshtest::VisibleArea(m), 8.0 - 1.0 - 8.0 * 0.25 * 0.25 / 2, 1e-5);
  MeshFree(&m);
  FreeFace(f);
}

// A hole whose corner lies 5e-7 (in u, v) below the outer loop's corner
// (0.5, 0): the first three tries find the loops crossing, the fourth merges
// the two corners and gives the mesh.
TEST_F(NlibTessellateFaceTest, FourthTryMergesNearTouchingCorners) {
  const std::vector<Vec3_t> outer = {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<Vec3_t> hole = {{0.5, -5e-7, 0}, {0.375, 0.25, 0}, {0.625, 0.25, 0}};
  ShellFace_t* f = PolygonFace(0, outer, {hole});
  Mesh_t* m = nullptr;
  TraceCapture traces;
  ASSERT_EQ(NlibTessellateFace(0.01, f, &m), ERR_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(traces.codes, (std::vector<int32_t>{ERR_FAILED, ERR_FAILED, ERR_FAILED}));
  EXPECT_NEAR(meshtest::VisibleArea(m), 8.0 * (1.0 - 0.25 * 0.25 / 2), 1e-5);
  MeshFree(&m);
  FreeFace(f);
}

// Faces the library cannot mesh: every try fails and the last result comes
// back with no mesh; bad arguments are refused before any try.
TEST_F(NlibTessellateFaceTest, FailuresLeaveNoMesh) {
  struct Case {
    const char* name;
    ShellFace_t* face;
    double tolerance;
    ErrorKind want;
  };
  ShellFace_t* crossing = PolygonFace(0, kSquare, {{{0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 0.75, 0}, {0.5, 0.75, 0}}});
  ShellFace_t* plain = PolygonFace(10, kSquare, {});
  ShellFace_t* natural = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 1, 1), &natural), ERR_OK);
  const Case cases[] = {
      {"hole crossing the outer loop", crossing, 0.01, ERR_FAILED},
      {"no loops", natural, 0.01, ERR_NURBS},
      {"zero tolerance", plain, 0.0, ERR_BAD_ARG},
      {"negative tolerance", plain, -0.01, ERR_BAD_ARG},
      {"NaN tolerance", plain, NAN, ERR_BAD_ARG},
      {"no face", nullptr, 0.01, ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh_t* m = reinterpret_cast<Mesh_t*>(&m);
    EXPECT_EQ(NlibTessellateFace(c.tolerance, c.face, &m), c.want);
    EXPECT_EQ(m, nullptr);
  }
  EXPECT_EQ(NlibTessellateFace(0.01, plain, nullptr), ERR_BAD_ARG);
  FreeFace(crossing);
  FreeFace(plain);
  FreeFace(natural);
}

// The mesh from given tables: a collinear triangle keeps a zero normal and is
// hidden, a vertex without edges is hidden, a triangle missing an edge is
// hidden, an edge with one triangle is hidden; vertices rounded to floats.
TEST_F(NlibTessellateFaceTest, MeshFromTablesHidesIncompleteElements) {
  const Vec3_t pts[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0.1, 0.1, 0.1}, {5, 5, 5}};
  // Triangles: (0 1 2) complete, (0 1 3) collinear, (1 3 2) lacks edge 3-2.
  const int32_t e0[] = {0, 1, 2, 1, 3};
  const int32_t e1[] = {1, 2, 0, 3, 0};
  const int32_t t1[] = {0, 0, 1};
  const int32_t t2[] = {1, 1, 3};
  const int32_t t3[] = {2, 3, 2};
  Mesh_t* m = nullptr;
  ASSERT_EQ(NlibMeshFromTessellation(pts, e0, e1, t1, t2, t3, 6, 5, 3, &m), ERR_OK);
  ASSERT_EQ(m->vertexCount, 6);
  EXPECT_EQ(m->vertices[4].x, double(0.1f));
  EXPECT_NE(m->vertices[4].flags & MESH_F_HIDDEN, 0);
  EXPECT_NE(m->vertices[5].flags & MESH_F_HIDDEN, 0);
  EXPECT_EQ(m->vertices[0].flags & MESH_F_HIDDEN, 0);
  EXPECT_EQ(m->vertices[0].edgeListCount, 3);
  EXPECT_EQ(m->edgeRefCount, 10);
  const MeshTriangle_t& good = m->triangles[0];
  EXPECT_EQ(good.flags & MESH_F_HIDDEN, 0);
  EXPECT_EQ(good.e0, &m->edges[0]);
  EXPECT_EQ(good.e1, &m->edges[1]);
  EXPECT_EQ(good.e2, &m->edges[2]);
  EXPECT_DOUBLE_EQ(good.normal.z, 1.0);
  const MeshTriangle_t& flat = m->triangles[1];
  EXPECT_NE(flat.flags & MESH_F_HIDDEN, 0);
  EXPECT_EQ(flat.normal.x, 0.0);
  EXPECT_EQ(flat.normal.y, 0.0);
  EXPECT_EQ(flat.normal.z, 0.0);
  EXPECT_EQ(flat.e1, &m->edges[3]);
  EXPECT_EQ(flat.edgeReversed[2], 0);  // edge 4 runs 3 -> 0 as the triangle does
  const MeshTriangle_t& open = m->triangles[2];
  EXPECT_NE(open.flags & MESH_F_HIDDEN, 0);
  EXPECT_EQ(open.e1, nullptr);
  EXPECT_EQ(open.e0, &m->edges[3]);
  EXPECT_EQ(open.edgeReversed[0], 0);
  EXPECT_EQ(open.e2, &m->edges[1]);
  EXPECT_EQ(open.edgeReversed[2], 1);  // edge 1 runs 1 -> 2, the triangle 2 -> 1
  // Edge 0-1 lies on triangles 0 and 1; edge 2-0 on triangle 0 only.
  EXPECT_EQ(m->edges[0].t0, &m->triangles[0]);
  EXPECT_EQ(m->edges[0].t1, &m->triangles[1]);
  EXPECT_EQ(m->edges[0].flags & MESH_F_HIDDEN, 0);
  EXPECT_NE(m->edges[2].flags & MESH_F_HIDDEN, 0);
  // The box holds the visible triangle only.
  EXPECT_DOUBLE_EQ(m->box.max[0], 1.0);
  MeshFree(&m);

  const int32_t bad[] = {0, 1, 7};
  EXPECT_EQ(NlibMeshFromTessellation(pts, e0, e1, t1, t2, bad, 6, 5, 3, &m), ERR_BAD_ARG);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(NlibMeshFromTessellation(pts, e0, e1, t1, t2, t3, 6, -1, 3, &m), ERR_BAD_ARG);
  EXPECT_EQ(NlibMeshFromTessellation(nullptr, e0, e1, t1, t2, t3, 6, 5, 3, &m), ERR_BAD_ARG);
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
    for (ShellFace_t* f : faces) FreeFace(f);
  }
  Mesh_t* MeshAt(int i) const { return *static_cast<Mesh_t**>(RingDataAt(geom->meshes, i)); }
};

// A natural face by the grid mesher ("mesh"), trimmed faces by the
// tessellator (no name); a face that fails every try is skipped and the call
// still succeeds. The geometry owns the meshes, the faces only name them.
TEST_F(NlibTessellateFaceTest, GeomFacesThroughTheLibrary) {
  ShellFace_t* natural = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 2), &natural), ERR_OK);
  ShellFace_t* crossing = PolygonFace(10, kSquare, {{{0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 0.75, 0}, {0.5, 0.75, 0}}});
  ShellFace_t* holed = PolygonFace(20, kSquare, {kHole});
  Part part({natural, crossing, holed});
  ASSERT_EQ(NlibTessellateGeomFaces(0.01, part.geom), ERR_OK);
  ASSERT_EQ(RingCount(part.geom->meshes), 2);
  Mesh_t* a = part.MeshAt(0);
  Mesh_t* b = part.MeshAt(1);
  EXPECT_EQ(std::u16string(a->name), u"mesh");
  EXPECT_EQ(a->ownerFace, natural);
  EXPECT_NEAR(meshtest::VisibleArea(a), 8.0, 1e-5);
  EXPECT_EQ(b->name[0], u'\0');
  EXPECT_EQ(b->ownerFace, holed);
  EXPECT_NEAR(meshtest::VisibleArea(b), 7.0, 1e-5);
  for (ShellFace_t* f : part.faces) EXPECT_EQ(f->mesh, nullptr);
  EXPECT_GE(part.geom->box.max[0], 24.0 - 1e-6);

  EXPECT_EQ(NlibTessellateGeomFaces(0.01, nullptr), ERR_EMPTY);
  Geom_t* empty = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &empty), ERR_OK);
  EXPECT_EQ(NlibTessellateGeomFaces(0.01, empty), ERR_OK);
  GeomFree(&empty);
}

}  // namespace
