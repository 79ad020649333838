// Shells of primitives: boxes, cylinders, cones, spheres, tori, corner
// patches and surface shells, meshed face by face and judged by their
// topology, the direction of their faces and the analytic volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mesh/Tri.h"
#include "nurbs/NlibEval.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsPrimitive.h"
#include "surface/Shell.h"
#include "surface/ShellOrient.h"
#include "surface/ShellPrimitive.h"
#include "tests/support/shell_mesh.h"
#include "tests/support/topo_fixtures.h"

namespace {

using topotest::Items;
using ShellPrimitiveTest = topotest::TopoTest;

constexpr double kPi = 3.14159265358979323846;
// Chord tolerance for meshing and for building cylinders and cones. The volume checks on curved
// shells scale with it: surface area times kChord is the error they accept.
constexpr double kChord = 1e-3;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Point and u direction x v direction of the face's surface in the middle of
// its parameter rectangle.
void MidNormal(const ShellFace_t* f, Vec3_t* p, Vec3_t* n) {
  double u0 = 0, u1 = 1, v0 = 0, v1 = 1;
  // ASSERT_* returns from the function it stands in, so it needs a void one. That is why the point
  // and the normal come back through pointers.
  ASSERT_EQ(U_surpar(f->surface->surface, &u0, &u1, &v0, &v1), 0);
  // Each step is 1/10000 of its parameter range, so a range of 0 to 1 gives 1e-4. The cross
  // product below therefore has a tiny length that depends on the steps: use its sign or divide by
  // its length, but don't compare its size.
  const double u = 0.5 * (u0 + u1), v = 0.5 * (v0 + v1), h = 1e-4 * (u1 - u0), k = 1e-4 * (v1 - v0);
  Vec3_t pu, pv;
  ASSERT_EQ(NlibSurfaceEvaluate(f->surface, u, v, p), ERR_OK);
  ASSERT_EQ(NlibSurfaceEvaluate(f->surface, u + h, v, &pu), ERR_OK);
  ASSERT_EQ(NlibSurfaceEvaluate(f->surface, u, v + k, &pv), ERR_OK);
  *n = Cross(Sub(pu, *p), Sub(pv, *p));
}

// Meshes the shell, checks that ray parity turns no face, and returns the
// enclosed volume.
double MeshedVolume(Shell_t* s) {
  // EXPECT_* here, since a function that returns a value can't use ASSERT_*.
  EXPECT_TRUE(shellmesh::MeshShell(s, kChord));
  // The normals are copied by value before ShellOrientFaces runs, because a turned face would
  // change them in place. They are matched by position afterwards, so the face order must hold
  // between the two loops.
  std::vector<Vec3_t> before;
  for (ShellFace_t* f : Items<ShellFace_t>(s->faces)) before.push_back(f->mesh->triangles[0].normal);
  EXPECT_EQ(ShellOrientFaces(s), ERR_OK);
  size_t i = 0;
  for (ShellFace_t* f : Items<ShellFace_t>(s->faces)) {
    // An unturned normal gives a positive product with its old self, a reversed one a negative
    // product. The first triangle speaks for its whole face.
    EXPECT_GT(Dot(before[i], f->mesh->triangles[0].normal), 0) << "face " << i << " was turned";
    ++i;
  }
  return shellmesh::ShellVolume(s);
}

TEST_F(ShellPrimitiveTest, UnitBoxIsClosedAndFacesOutward) {
  const Box_t box{{0, 0, 0}, {1, 1, 1}};
  const Vec3_t margins{0, 0, 0};
  Shell_t* s = nullptr;
  ASSERT_EQ(NlibShellBox(&box, &margins, &s), ERR_OK);
  ASSERT_EQ(RingCount(s->faces), 6);
  EXPECT_EQ(RingCount(s->edges), 12);
  EXPECT_EQ(RingCount(s->vertices), 8);
  // Euler's formula for a closed solid without holes: 8 - 12 + 6 = 2.
  EXPECT_EQ(RingCount(s->vertices) - RingCount(s->edges) + RingCount(s->faces), 2);
  // Two trims on an edge mean that two face boundaries meet there. An edge with one trim would be
  // an open border.
  for (ShellEdge_t* e : Items<ShellEdge_t>(s->edges)) EXPECT_EQ(RingCount(e->trims), 2);
  for (ShellFace_t* f : Items<ShellFace_t>(s->faces)) {
    EXPECT_EQ(f->natural, 1);
    EXPECT_EQ(RingCount(f->loops), 1);
    Vec3_t p, n;
    MidNormal(f, &p, &n);
    // The vector from the centre of the box to the middle of a face points outward. For the face
    // at z = 1 it is (0, 0, 0.5), so an outward normal gives a positive product.
    EXPECT_GT(Dot(n, Sub(p, Vec3_t{0.5, 0.5, 0.5})), 0);
  }
  // Flat faces are meshed without chord error, so the tolerance only has to cover rounding.
  EXPECT_NEAR(MeshedVolume(s), 1.0, 1e-12);
  TopoShellFree(&s);
}

TEST_F(ShellPrimitiveTest, BoxMarginsGrowSidewaysAndUpOnly) {
  struct Case {
    Vec3_t margins;
  };
  // The x and y margins count on both sides, z at the top only. Margins (1, 2, 3) turn the 1 x 2 x
  // 4 box into 3 x 6 x 7, volume 126. A negative margin is accepted while some width remains:
  // -0.25 leaves 0.5 in x.
  const Case cases[] = {{{0, 0, 1}}, {{0.5, 0.25, 0}}, {{1, 2, 3}}, {{-0.25, 0, 0}}};
  const Box_t box{{1, 2, 3}, {2, 4, 7}};
  for (const Case& c : cases) {
    // Folds the margins into one number to tell the cases apart: (1, 2, 3) shows as 321.
    SCOPED_TRACE(c.margins.x + 10 * c.margins.y + 100 * c.margins.z);
    Shell_t* s = nullptr;
    ASSERT_EQ(NlibShellBox(&box, &c.margins, &s), ERR_OK);
    const double volume = (1 + 2 * c.margins.x) * (2 + 2 * c.margins.y) * (4 + c.margins.z);
    EXPECT_NEAR(MeshedVolume(s), volume, 1e-9);
    Box_t b{};
    // Has to follow MeshedVolume, which makes the face meshes that the bounding box is measured
    // from.
    ASSERT_EQ(ShellBoundingBox(s, &b), ERR_OK);
    EXPECT_NEAR(b.min[0], 1 - c.margins.x, 1e-12);
    EXPECT_NEAR(b.max[0], 2 + c.margins.x, 1e-12);
    EXPECT_NEAR(b.min[1], 2 - c.margins.y, 1e-12);
    EXPECT_NEAR(b.max[1], 4 + c.margins.y, 1e-12);
    EXPECT_NEAR(b.min[2], 3, 1e-12);
    EXPECT_NEAR(b.max[2], 7 + c.margins.z, 1e-12);
    TopoShellFree(&s);
  }
}

TEST_F(ShellPrimitiveTest, BadSizesMakeNoShell) {
  const double nan = std::nan("");
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
  struct Case {
    const char* name;
    double a;
    double b;
  };
  // Each pair is fed to all four builders, so that one bad value is enough to be refused whichever
  // argument it lands in.
  const Case cases[] = {{"zero", 0, 1}, {"tiny", 1e-15, 1}, {"negative", -1, 1}, {"nan", nan, 1},
                        {"second zero", 1, 0}, {"second nan", 1, nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value, which is never dereferenced, proves that the failing call itself
    // sets the output to null.
    Shell_t* s = reinterpret_cast<Shell_t*>(1);
    EXPECT_EQ(NlibShellSphere(&o, c.a * c.b, &s), ERR_BAD_ARG);
    EXPECT_EQ(s, nullptr);
    s = reinterpret_cast<Shell_t*>(1);
    // Mixes the pair so that each case spoils at least one radius: "second zero" gives 1 + 5 * (0
    // - 1) = -4 and 0, "negative" gives -1 and 0.5. The term c.a * 0 is zero for finite values but
    // carries a nan into the second radius too.
    EXPECT_EQ(NlibShellTorus(&o, &z, c.a + 5 * (c.b - 1), c.b * 0.5 + c.a * 0, &s), ERR_BAD_ARG);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(NlibShellCylinder(kChord, &o, &x, &z, c.a, c.b, &s), ERR_BAD_ARG);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(NlibShellCone(kChord, &o, &x, &z, c.a, c.b, 0.1, &s), ERR_BAD_ARG);
    EXPECT_EQ(s, nullptr);
  }
  Shell_t* s = nullptr;
  EXPECT_EQ(NlibShellCone(kChord, &o, &x, &z, 1, 1, nan, &s), ERR_BAD_ARG);
  // The zero vector o stands in the place of the axis, which then has no direction.
  EXPECT_EQ(NlibShellCylinder(kChord, &o, &x, &o, 1, 1, &s), ERR_BAD_ARG);
  const Box_t box{{0, 0, 0}, {1, 1, 1}};
  const Vec3_t bad{nan, 0, 0};
  EXPECT_EQ(NlibShellBox(&box, &bad, &s), ERR_BAD_ARG);
  // Taking 0.5 from both sides of a unit width leaves 1 - 2 * 0.5 = 0, a box without volume.
  const Vec3_t shrink{-0.5, 0, 0};
  EXPECT_EQ(NlibShellBox(&box, &shrink, &s), ERR_BAD_ARG);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(NlibShellSphere(&o, 1, nullptr), ERR_BAD_ARG);
}

// One row of the table below. The axis need not have unit length, and the cone flag selects the
// builder as well as the expected face count, area and volume.
struct Solid {
  const char* name;
  Vec3_t origin;
  Vec3_t axis;
  double radius;
  double height;
  bool cone;
};

TEST_F(ShellPrimitiveTest, CylindersAndConesWithTheirCaps) {
  const Solid solids[] = {
      {"cylinder", {0, 0, 0}, {0, 0, 1}, 5, 10, false},
      {"cylinder about (1, 1, 1)", {1, -2, 3}, {1, 1, 1}, 2, 3, false},
      {"cone", {0, 0, 0}, {0, 0, 1}, 3, 4, true},
      {"cone lying along x", {0, 1, 2}, {1, 0, 0}, 1, 2, true},
  };
  for (const Solid& c : solids) {
    SCOPED_TRACE(c.name);
    // The checks project onto the axis and need it at unit length. The builders get the raw
    // c.axis, so the (1, 1, 1) case also covers an axis that isn't normalised.
    Vec3_t axis = c.axis;
    ASSERT_EQ(VecNormalize(&axis), ERR_OK);
    // A direction square to the axis. Crossing with z fails for an axis along z, so from |z| = 0.9
    // on the x axis is used instead, which keeps the product well away from zero.
    Vec3_t x = Cross(axis, std::fabs(axis.z) < 0.9 ? Vec3_t{0, 0, 1} : Vec3_t{1, 0, 0});
    ASSERT_EQ(VecNormalize(&x), ERR_OK);
    Shell_t* s = nullptr;
    // The cone closes in its apex.
    const double half = std::atan(c.radius / c.height);
    if (c.cone) {
      // With radius 3 and height 4 the half angle is atan(3/4), so the radius shrinks to 3 - 4 *
      // 3/4 = 0 at the top. No upper cap remains, hence two faces instead of three.
      ASSERT_EQ(NlibShellCone(kChord, &c.origin, &x, &c.axis, c.radius, c.height, half, &s), ERR_OK);
    } else {
      ASSERT_EQ(NlibShellCylinder(kChord, &c.origin, &x, &c.axis, c.radius, c.height, &s), ERR_OK);
    }
    ASSERT_EQ(RingCount(s->faces), c.cone ? 2 : 3);
    // The checks rely on the list order: the side first, then the cap at the origin, then the one
    // at the height.
    std::vector<ShellFace_t*> faces = Items<ShellFace_t>(s->faces);
    EXPECT_EQ(faces[0]->natural, 1);
    // The caps: flat discs across the axis at 0 and at the height, facing
    // away from the solid.
    for (size_t k = 1; k < faces.size(); ++k) {
      EXPECT_EQ(faces[k]->natural, 0);
      Vec3_t p, n;
      MidNormal(faces[k], &p, &n);
      const double at = Dot(Sub(p, c.origin), axis);
      EXPECT_NEAR(at, k == 1 ? 0.0 : c.height, 1e-9);
      const double len = std::sqrt(Dot(n, n));
      ASSERT_GT(len, 0);
      EXPECT_NEAR(Dot(n, axis) / len, k == 1 ? -1.0 : 1.0, 1e-9);
    }
    // Faces meshed apart along the curved edges: every boundary vertex of a
    // cap's mesh lies within the tolerance of the side's mesh.
    ASSERT_TRUE(shellmesh::MeshShell(s, kChord));
    const Mesh_t* sideMesh = faces[0]->mesh;
    for (size_t k = 1; k < faces.size(); ++k) {
      const Mesh_t* cap = faces[k]->mesh;
      int boundary = 0;
      for (int32_t i = 0; i < cap->vertexCount; ++i) {
        const Vec3_t v{cap->vertices[i].x, cap->vertices[i].y, cap->vertices[i].z};
        const Vec3_t d = Sub(v, c.origin);
        const Vec3_t radial = Sub(d, Vec3_t{axis.x * Dot(d, axis), axis.y * Dot(d, axis), axis.z * Dot(d, axis)});
        // Without its part along the axis, d leaves the distance from the axis. Vertices clearly
        // inside the rim are skipped: at radius 5 those closer than 4.998.
        if (std::sqrt(Dot(radial, radial)) < c.radius - 2 * kChord) continue;
        ++boundary;
        double best = 1e300;
        for (int32_t t = 0; t < sideMesh->triangleCount; ++t) {
          double dist = 0;
          Vec3_t at{};
          // If no triangle gave a distance, best would stay at 1e300 and fail the check below.
          if (TriMeshClosestPoint(&sideMesh->triangles[t], &v, &dist, &at) == ERR_OK) best = std::min(best, dist);
        }
        EXPECT_LE(best, 2 * kChord) << "cap " << k << " vertex " << i;
      }
      // Makes sure that the loop really tested a rim and didn't skip every vertex.
      EXPECT_GT(boundary, 8) << "cap " << k;
    }
    // Whole surface with caps, for the cone with the slant height: radius 3 and height 4 give 3 *
    // pi * (3 + 5) = 24 pi. A surface that is off by up to kChord everywhere shifts the volume by
    // about area * kChord.
    const double area = c.cone ? kPi * c.radius * (c.radius + std::hypot(c.radius, c.height))
                               : 2 * kPi * c.radius * (c.radius + c.height);
    const double volume = kPi * c.radius * c.radius * c.height / (c.cone ? 3.0 : 1.0);
    EXPECT_NEAR(MeshedVolume(s), volume, area * kChord);
    TopoShellFree(&s);
  }
}

TEST_F(ShellPrimitiveTest, SphereAndTorusAreOneNaturalFaceEach) {
  const Vec3_t centre{1, 2, 3};
  Shell_t* s = nullptr;
  ASSERT_EQ(NlibShellSphere(&centre, 2, &s), ERR_OK);
  ASSERT_EQ(RingCount(s->faces), 1);
  {
    Vec3_t p, n;
    MidNormal(static_cast<ShellFace_t*>(TopoListAt(s->faces, 0)), &p, &n);
    EXPECT_GT(Dot(n, Sub(p, centre)), 0) << "sphere";
  }
  // Volume 4/3 pi r^3 with r = 2; the tolerance is the area 4 pi r^2 = 16 pi times kChord.
  EXPECT_NEAR(MeshedVolume(s), 4.0 / 3.0 * kPi * 8, 4 * kPi * 4 * kChord);
  TopoShellFree(&s);
  const Vec3_t axis{0, 1, 1};
  ASSERT_EQ(NlibShellTorus(&centre, &axis, 3, 1, &s), ERR_OK);
  ASSERT_EQ(RingCount(s->faces), 1);
  // With ring radius R = 3 and tube radius r = 1 the volume is 2 pi^2 R r^2 and the area in the
  // tolerance 4 pi^2 R r.
  EXPECT_NEAR(MeshedVolume(s), 2 * kPi * kPi * 3 * 1, 4 * kPi * kPi * 3 * kChord);
  TopoShellFree(&s);
}

TEST_F(ShellPrimitiveTest, CornerPatchAndSurfaceShell) {
  const Vec3_t corners[4] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 1}, {0, 1, 1}};
  Shell_t* s = nullptr;
  ASSERT_EQ(NlibShellFromCorners(corners, &s), ERR_OK);
  ASSERT_EQ(RingCount(s->faces), 1);
  auto* f = static_cast<ShellFace_t*>(TopoListAt(s->faces, 0));
  Vec3_t p, n;
  MidNormal(f, &p, &n);
  // u along P1 - P0 = x, v along P3 - P0 = (0, 1, 1).
  EXPECT_NEAR(n.x, 0, 1e-12);
  // (2, 0, 0) x (0, 1, 1) = (0, -2, 2), which fixes the signs of y and z. The order of the corners
  // decides which way the patch faces.
  EXPECT_LT(n.y, 0);
  EXPECT_GT(n.z, 0);
  EXPECT_EQ(RingCount(s->vertices), 4);
  TopoShellFree(&s);

  NlibContext* ctx = nullptr;
  ASSERT_EQ(NlibContextCreate(&ctx), ERR_OK);
  NurbsSurface_t* surface = topotest::Plane(0, 0, 3, 3, 1, ctx);
  NurbsSurface_t* none = nullptr;
  EXPECT_EQ(NlibShellFromSurface(ctx, &none, &s), ERR_BAD_ARG);
  EXPECT_EQ(NlibShellFromSurface(nullptr, &surface, &s), ERR_BAD_ARG);
  // The refused calls leave the surface with the caller. Only the successful one below takes it
  // over and clears the caller's pointer.
  EXPECT_NE(surface, nullptr);
  ASSERT_EQ(NlibShellFromSurface(ctx, &surface, &s), ERR_OK);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(s->context, ctx);
  EXPECT_EQ(RingCount(s->faces), 1);
  EXPECT_EQ(RingCount(s->edges), 4);
  TopoShellFree(&s);
}

}  // namespace

namespace {

// The validity check a part geometry runs on every shell keeps every face of
// the shells built here.
TEST_F(ShellPrimitiveTest, BuiltShellsPassTheValidityCheck) {
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
  const Box_t box{{0, 0, 0}, {1, 2, 3}};
  std::vector<std::pair<const char*, Shell_t*>> shells;
  Shell_t* s = nullptr;
  ASSERT_EQ(NlibShellBox(&box, &o, &s), ERR_OK);
  shells.push_back({"box", s});
  ASSERT_EQ(NlibShellCylinder(kChord, &o, &x, &z, 1, 2, &s), ERR_OK);
  shells.push_back({"cylinder", s});
  // A half angle of 0.3 takes 2 * tan(0.3), about 0.62, off the radius over the height, so this
  // cone is cut off before its apex, unlike those above.
  ASSERT_EQ(NlibShellCone(kChord, &o, &x, &z, 1, 2, 0.3, &s), ERR_OK);
  shells.push_back({"cone", s});
  ASSERT_EQ(NlibShellSphere(&o, 1, &s), ERR_OK);
  shells.push_back({"sphere", s});
  ASSERT_EQ(NlibShellTorus(&o, &z, 2, 0.5, &s), ERR_OK);
  shells.push_back({"torus", s});
  for (auto& [name, shell] : shells) {
    SCOPED_TRACE(name);
    // Counted beforehand because ShellValidate removes bad faces and loops from the shell in place
    // and can still return ERR_OK.
    const int faces = RingCount(shell->faces);
    const int loops = RingCount(shell->loops);
    EXPECT_EQ(ShellValidate(shell), ERR_OK);
    EXPECT_EQ(RingCount(shell->faces), faces);
    EXPECT_EQ(RingCount(shell->loops), loops);
    TopoShellFree(&shell);
  }
}

}  // namespace
