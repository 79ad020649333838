// Loop traces, loop classification and orientation, and the outward turning
// of faces by ray parity.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "mesh/MeshMeasure.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsEval.h"
#include "surface/ShellOrient.h"
#include "surface/SurfaceMesh.h"
#include "surface/TopoCopy.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/topo_fixtures.h"
#include "trace/traceMeasure.h"

namespace {

using topotest::Items;
using topotest::PolygonLoop;
using ShellOrientTest = topotest::TopoTest;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The mesh of the whole surface on its parameter grid (normals along
// u direction x v direction).
Mesh_t* GridMesh(const NurbsSurface_t* surface) {
  Array_t* u = nullptr;
  Array_t* v = nullptr;
  EXPECT_EQ(SurfaceGridParams(1e-3, surface, &u, &v), ERR_OK);
  Mesh_t* m = nullptr;
  EXPECT_EQ(SurfaceMeshGrid(u"face", surface, u, v, &m), ERR_OK);
  ArrayFree(u);
  ArrayFree(v);
  return m;
}

// A face through corners P0..P3 (u along P1 - P0, v along P3 - P0) bounded
// by its four sides, meshed.
ShellFace_t* CornerFace(const std::array<Vec3_t, 4>& p) {
  double c[12];
  for (int i = 0; i < 4; ++i) {
    c[3 * i] = p[i].x;
    c[3 * i + 1] = p[i].y;
    c[3 * i + 2] = p[i].z;
  }
  NlibSurface_t* lib = nullptr;
  EXPECT_EQ(NlibBilinearFromCorners(c, &lib, NlibDefaultContext()), ERR_OK);
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceRecordNew(lib, &s), ERR_OK);
  ShellFace_t* f = nullptr;
  EXPECT_EQ(TopoFaceCreate(s, &f), ERR_OK);
  const std::vector<Vec3_t> model(p.begin(), p.end());
  const std::vector<Vec3_t> param = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(TopoFaceAddLoop(PolygonLoop(model, param, true), f), ERR_OK);
  f->mesh = GridMesh(s);
  return f;
}

// The six sides of the box [0, 2] x [0, 3] x [0, 1], outward, each mapped by
// the rotation about `axis` by `angle`; the faces in `inward` (bit k for
// face k) get their corners in the other order and face into the box.
Shell_t* BoxShell(unsigned inward, const Vec3_t& axis, double angle, Vec3_t* centre) {
  const double x0 = 0, x1 = 2, y0 = 0, y1 = 3, z0 = 0, z1 = 1;
  const std::array<std::array<Vec3_t, 4>, 6> faces = {{
      {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}},
      {{{x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}}},
      {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}},
      {{{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}},
      {{{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}}},
      {{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}},
  }};
  Vec3_t c{1, 1.5, 0.5};
  VecRotatePointAboutAxis(&c, &axis, angle, centre);
  Shell_t* shell = nullptr;
  EXPECT_EQ(TopoShellCreate(&shell), ERR_OK);
  for (int k = 0; k < 6; ++k) {
    std::array<Vec3_t, 4> p;
    for (int i = 0; i < 4; ++i) VecRotatePointAboutAxis(&faces[k][i], &axis, angle, &p[i]);
    if ((inward >> k) & 1u) p = {p[0], p[3], p[2], p[1]};
    EXPECT_EQ(TopoShellAddFace(CornerFace(p), shell), ERR_OK);
  }
  return shell;
}

// 1 when every visible triangle of the face's mesh points away from the
// centre of the (convex) box, -1 when every one points towards it.
int FaceSide(const ShellFace_t* f, const Vec3_t& centre) {
  int out = 0, in = 0;
  const Mesh_t* m = f->mesh;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    const MeshTriangle_t* t = &m->triangles[i];
    if ((t->flags & MESH_F_HIDDEN) != 0) continue;
    MeshVertex_t* c[3];
    int32_t n = 0;
    EXPECT_EQ(MeshTriangleCorners(t, c, &n), ERR_OK);
    const Vec3_t g{(c[0]->x + c[1]->x + c[2]->x) / 3, (c[0]->y + c[1]->y + c[2]->y) / 3,
                   (c[0]->z + c[1]->z + c[2]->z) / 3};
    (Dot(t->normal, Sub(g, centre)) > 0 ? out : in)++;
  }
  if (in == 0 && out > 0) return 1;
  if (out == 0 && in > 0) return -1;
  return 0;
}

// The surface's normal direction (u direction x v direction) at its middle.
Vec3_t SurfaceNormal(const NurbsSurface_t* s) {
  Vec3_t p00, p10, p01;
  EXPECT_EQ(NlibSurfaceEvaluate(s, 0.5, 0.5, &p00), ERR_OK);
  EXPECT_EQ(NlibSurfaceEvaluate(s, 0.6, 0.5, &p10), ERR_OK);
  EXPECT_EQ(NlibSurfaceEvaluate(s, 0.5, 0.6, &p01), ERR_OK);
  const Vec3_t a = Sub(p10, p00), b = Sub(p01, p00);
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TEST_F(ShellOrientTest, BoxWithAnyFacesTurnedInwardComesOutOutward) {
  // Every subset of inward faces, upright and turned about an oblique axis;
  // judged by the side of the box centre each triangle faces.
  struct Pose {
    Vec3_t axis;
    double angle;
  };
  const Pose poses[] = {{{0, 0, 1}, 0.0}, {{0.48, 0.6, 0.64}, 0.7}};
  for (const Pose& pose : poses) {
    for (unsigned inward = 0; inward < 64; ++inward) {
      SCOPED_TRACE(inward);
      Vec3_t centre{};
      Shell_t* shell = BoxShell(inward, pose.axis, pose.angle, &centre);
      std::vector<Vec3_t> before;
      for (ShellFace_t* f : Items<ShellFace_t>(shell->faces)) before.push_back(SurfaceNormal(f->surface));
      ASSERT_EQ(ShellOrientFaces(shell), ERR_OK);
      int k = 0;
      for (ShellFace_t* f : Items<ShellFace_t>(shell->faces)) {
        EXPECT_EQ(FaceSide(f, centre), 1) << "face " << k;
        const Vec3_t after = SurfaceNormal(f->surface);
        EXPECT_GT(Dot(after, Sub(f->mesh->triangles[0].normal, Vec3_t{0, 0, 0})), 0) << "face " << k;
        const bool reversed = Dot(before[static_cast<size_t>(k)], after) < 0;
        EXPECT_EQ(reversed, ((inward >> k) & 1u) != 0) << "face " << k;
        ++k;
      }
      TopoShellFree(&shell);
    }
  }
}

TEST_F(ShellOrientTest, RayThroughASharedMeshEdgeCountsOnce) {
  // Face A: the square [0, 2]^2 at z = 1 as two triangles split along the
  // diagonal through (1, 1). Face B: a small triangle at z = 0 whose
  // centroid is (1, 1, 0), normal up: its ray meets A once, on the diagonal.
  Shell_t* shell = nullptr;
  ASSERT_EQ(TopoShellCreate(&shell), ERR_OK);
  ShellFace_t* a = CornerFace({{{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}}});
  ShellFace_t* b = CornerFace({{{0.9, 0.9, 0}, {1.2, 0.9, 0}, {1.2, 1.2, 0}, {0.9, 1.2, 0}}});
  MeshFree(&a->mesh);
  MeshFree(&b->mesh);
  a->mesh = meshtest::NewMesh().release();
  meshtest::AddQuad(a->mesh, {0, 0, 1}, {2, 0, 0}, {0, 2, 0});
  b->mesh = meshtest::NewMesh().release();
  ASSERT_EQ(meshtest::AddTri(b->mesh, {0.9, 0.9, 0}, {1.2, 0.9, 0}, {0.9, 1.2, 0}, {0, 0, 1}), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(a, shell), ERR_OK);
  ASSERT_EQ(TopoShellAddFace(b, shell), ERR_OK);
  // The centroid of B's triangle is (1, 1, 0) exactly.
  Vec3_t n{};
  ASSERT_EQ(ShellTriangleOutwardNormal(b, &b->mesh->triangles[0], &n), ERR_OK);
  EXPECT_DOUBLE_EQ(n.z, -1.0);
  // Pointing down, the ray meets nothing.
  b->mesh->triangles[0].normal = {0, 0, -1};
  ASSERT_EQ(ShellTriangleOutwardNormal(b, &b->mesh->triangles[0], &n), ERR_OK);
  EXPECT_DOUBLE_EQ(n.z, -1.0);
  TopoShellFree(&shell);
}

TEST_F(ShellOrientTest, OutwardNormalRefusals) {
  Shell_t* shell = nullptr;
  ASSERT_EQ(TopoShellCreate(&shell), ERR_OK);
  ShellFace_t* a = CornerFace({{{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}}});
  ShellFace_t* b = CornerFace({{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}});
  Vec3_t n{};
  // Not in a shell yet.
  EXPECT_EQ(ShellTriangleOutwardNormal(a, &a->mesh->triangles[0], &n), ERR_EMPTY);
  ASSERT_EQ(TopoShellAddFace(a, shell), ERR_OK);
  MeshFree(&b->mesh);
  ASSERT_EQ(TopoShellAddFace(b, shell), ERR_OK);
  // A face of the shell without a mesh.
  EXPECT_EQ(ShellTriangleOutwardNormal(a, &a->mesh->triangles[0], &n), ERR_EMPTY);
  EXPECT_EQ(ShellTriangleOutwardNormal(nullptr, &a->mesh->triangles[0], &n), ERR_BAD_ARG);
  EXPECT_EQ(ShellTriangleOutwardNormal(a, nullptr, &n), ERR_BAD_ARG);
  EXPECT_EQ(ShellOrientFaces(nullptr), ERR_BAD_ARG);
  TopoShellFree(&shell);
}

// A unit-square face on the plane over [0, 4]^2 with a square hole; the
// parameter square is the model square scaled by 1/4.
struct HoleCase {
  const char* name;
  bool holeFirst;
  bool outerCcw;
  bool holeCcw;
};

std::vector<Vec3_t> Square(double a, double b, bool ccw, double scale) {
  std::vector<Vec3_t> p = {{a * scale, a * scale, 0}, {b * scale, a * scale, 0}, {b * scale, b * scale, 0},
                           {a * scale, b * scale, 0}};
  if (!ccw) p = {p[0], p[3], p[2], p[1]};
  return p;
}

int32_t Orientation(const ShellLoop_t* loop) {
  Trace_t* t = nullptr;
  EXPECT_EQ(ShellLoopParTrace(1e-3, loop, &t), ERR_OK);
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  RingDestroy(&t);
  return o;
}

TEST_F(ShellOrientTest, SquareWithHoleClassifiedAndOriented) {
  const HoleCase cases[] = {
      {"both counter-clockwise", false, true, true},
      {"both counter-clockwise, hole first", true, true, true},
      {"both clockwise", false, false, false},
      {"already right", false, true, false},
      {"both wrong, hole first", true, false, true},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFace_t* f = nullptr;
    ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 4), &f), ERR_OK);
    ShellLoop_t* outer =
        PolygonLoop(Square(0, 4, c.outerCcw, 1), Square(0, 4, c.outerCcw, 0.25), true, SHELL_LOOP_UNKNOWN);
    ShellLoop_t* hole =
        PolygonLoop(Square(1, 2, c.holeCcw, 1), Square(1, 2, c.holeCcw, 0.25), true, SHELL_LOOP_UNKNOWN);
    if (c.holeFirst) {
      ASSERT_EQ(TopoFaceAddLoop(hole, f), ERR_OK);
      ASSERT_EQ(TopoFaceAddLoop(outer, f), ERR_OK);
    } else {
      ASSERT_EQ(TopoFaceAddLoop(outer, f), ERR_OK);
      ASSERT_EQ(TopoFaceAddLoop(hole, f), ERR_OK);
    }
    ASSERT_EQ(ShellFaceClassifyLoops(1e-3, f), ERR_OK);
    EXPECT_EQ(outer->type, SHELL_LOOP_OUTER);
    EXPECT_EQ(hole->type, SHELL_LOOP_INNER);
    auto* outerFirstTrim = static_cast<ShellTrim_t*>(TopoListAt(outer->trims, 0));
    auto* holeFirstTrim = static_cast<ShellTrim_t*>(TopoListAt(hole->trims, 0));
    ASSERT_EQ(ShellFaceOrientLoops(1e-3, f), ERR_OK);
    EXPECT_EQ(Orientation(outer), 1);
    EXPECT_EQ(Orientation(hole), -1);
    // Only the loops that ran the wrong way were turned.
    EXPECT_EQ(TopoListAt(outer->trims, 0) == outerFirstTrim, c.outerCcw);
    EXPECT_EQ(TopoListAt(hole->trims, 0) == holeFirstTrim, !c.holeCcw);
    // Turned trims run against their edge, from its end to its start.
    for (ShellLoop_t* loop : {outer, hole}) {
      const bool turned = loop == outer ? !c.outerCcw : c.holeCcw;
      for (ShellTrim_t* t : Items<ShellTrim_t>(loop->trims)) {
        EXPECT_EQ(t->reversed3D, turned ? 1 : 0);
        ShellEdge_t* e = t->counterpartEdge;
        EXPECT_EQ(t->startVertex, turned ? e->vertex2 : e->vertex1);
      }
      // The i-th edge is still the i-th trim's edge.
      for (int i = 0; i < RingCount(loop->trims); ++i) {
        EXPECT_EQ(static_cast<ShellTrim_t*>(TopoListAt(loop->trims, i))->counterpartEdge, TopoListAt(loop->edges, i));
      }
    }
    NurbsSurface_t* s = f->surface;
    TopoFaceFree(&f);
    NlibSurfaceFree(nullptr, s);
  }
}

TEST_F(ShellOrientTest, OneLoopIsOuterWithoutTracing) {
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 1, 1), &f), ERR_OK);
  ShellLoop_t* loop = PolygonLoop(Square(0, 1, false, 1), Square(0, 1, false, 1), true, SHELL_LOOP_INNER);
  // No trim can be traced: the parameter curve and the edge curve are gone.
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, 0));
  NurbsCurve_t* par = t->parCurve;
  t->parCurve = nullptr;
  NurbsCurve_t* edge = t->counterpartEdge->edgeCurve;
  t->counterpartEdge->edgeCurve = nullptr;
  ASSERT_EQ(TopoFaceAddLoop(loop, f), ERR_OK);
  ASSERT_EQ(ShellFaceClassifyLoops(1e-3, f), ERR_OK);
  EXPECT_EQ(loop->type, SHELL_LOOP_OUTER);
  Trace_t* trace = nullptr;
  EXPECT_EQ(ShellLoopTrace(1e-3, loop, &trace), ERR_EMPTY);
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(ShellLoopParTrace(1e-3, loop, &trace), ERR_EMPTY);
  t->parCurve = par;
  t->counterpartEdge->edgeCurve = edge;
  NurbsSurface_t* plane = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, plane);
  ShellFace_t* empty = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 1, 1), &empty), ERR_OK);
  EXPECT_EQ(ShellFaceClassifyLoops(1e-3, empty), ERR_EMPTY);
  EXPECT_EQ(ShellFaceOrientLoops(1e-3, empty), ERR_EMPTY);
  EXPECT_EQ(ShellFaceClassifyLoops(1e-3, nullptr), ERR_BAD_ARG);
  NurbsSurface_t* s = empty->surface;
  TopoFaceFree(&empty);
  NlibSurfaceFree(nullptr, s);
}

TEST_F(ShellOrientTest, LoopMissingAParameterCurveIsTracedFromEdgesAndSkipped) {
  ShellFace_t* f = nullptr;
  ASSERT_EQ(TopoFaceCreate(topotest::Plane(0, 0, 4, 4), &f), ERR_OK);
  // Parameters equal to model coordinates for the outer loop, so that the
  // hole's model-space trace nests in the outer loop's parameter trace.
  ShellLoop_t* outer = PolygonLoop(Square(0, 4, true, 1), Square(0, 4, true, 1), true, SHELL_LOOP_UNKNOWN);
  // A counter-clockwise hole whose third trim has lost its parameter curve.
  ShellLoop_t* hole = PolygonLoop(Square(1, 2, true, 1), Square(1, 2, true, 0.25), true, SHELL_LOOP_UNKNOWN);
  auto* t = static_cast<ShellTrim_t*>(TopoListAt(hole->trims, 2));
  NurbsCurve_t* par = t->parCurve;
  t->parCurve = nullptr;
  ASSERT_EQ(TopoFaceAddLoop(outer, f), ERR_OK);
  ASSERT_EQ(TopoFaceAddLoop(hole, f), ERR_OK);
  EXPECT_EQ(ShellLoopHasParCurves(hole), 0);
  EXPECT_EQ(ShellLoopHasParCurves(outer), 1);
  EXPECT_EQ(ShellLoopHasParCurves(nullptr), 0);
  // The model-space trace (area 1, where the parameter square has 1/16): the
  // hole's corners in loop order, closed.
  Trace_t* trace = nullptr;
  ASSERT_EQ(ShellLoopTrace(1e-3, hole, &trace), ERR_OK);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(TraceIsClosed(trace), 1);
  double area = 0;
  ASSERT_EQ(TraceArea(trace, &area), ERR_OK);
  EXPECT_NEAR(area, 1.0, 1e-12);
  RingDestroy(&trace);
  ASSERT_EQ(ShellFaceClassifyLoops(1e-3, f), ERR_OK);
  EXPECT_EQ(outer->type, SHELL_LOOP_OUTER);
  EXPECT_EQ(hole->type, SHELL_LOOP_INNER);
  auto* first = TopoListAt(hole->trims, 0);
  ASSERT_EQ(ShellFaceOrientLoops(1e-3, f), ERR_OK);
  EXPECT_EQ(TopoListAt(hole->trims, 0), first);
  EXPECT_EQ(t->reversed3D, 0);
  t->parCurve = par;
  NurbsSurface_t* plane = f->surface;
  TopoFaceFree(&f);
  NlibSurfaceFree(nullptr, plane);
}

TEST_F(ShellOrientTest, LoopReverseRefusals) {
  EXPECT_EQ(ShellLoopReverse(nullptr), ERR_BAD_ARG);
  ShellLoop_t empty{};
  EXPECT_EQ(ShellLoopReverse(&empty), ERR_EMPTY);
  Trace_t* trace = reinterpret_cast<Trace_t*>(1);
  EXPECT_EQ(ShellLoopTrace(1e-3, &empty, &trace), ERR_OK);
  EXPECT_EQ(trace, nullptr);
  EXPECT_EQ(ShellLoopTrace(1e-3, nullptr, &trace), ERR_BAD_ARG);
}

}  // namespace
