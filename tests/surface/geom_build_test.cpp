// Whole-geometry builders, pattern copies and transforms: the stock shapes,
// extrusions of regions and profiles, linear and rotary arrays, moves,
// turns, scales, frames and mirrors, with their box and stamp rules.
#include "surface/GeomBuild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshCheck.h"
#include "mesh/MeshMeasure.h"
#include "mesh/MeshOrient.h"
#include "mesh/MeshXform.h"
#include "tests/support/file_text.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_region_fixture.h"

using namespace meshtest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct GeomHandleDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomHandleDeleter>;

// Takes the meshes over and builds a geometry around them. If creation fails, the handle is empty
// and the vector frees the meshes.
GeomHandle GeomWith(std::vector<MeshPtr> meshes) {
  Geom_t* g = nullptr;
  if (GeomCreate(0, GEOM_SRC_BUILT, &g) != ERR_OK) return GeomHandle();
  GeomHandle owner(g);
  for (MeshPtr& m : meshes) {
    // Ownership passes only when the add succeeds. Releasing earlier would leak a refused mesh,
    // and not releasing would free an accepted one twice.
    if (GeomAddMesh(m.get(), g) == ERR_OK) m.release();
  }
  return owner;
}

GeomHandle OneBox(Vec3_t lo, Vec3_t hi) {
  std::vector<MeshPtr> v;
  v.push_back(BuiltBox(lo, hi));
  return GeomWith(std::move(v));
}

// The ring's payload is a pointer to the mesh, so the memcpy copies that pointer and not the mesh.
// The result is borrowed from the geometry, and i has to be below GeomMeshCount.
Mesh_t* MeshNo(const Geom_t* g, int i) {
  Mesh_t* m = nullptr;
  memcpy(&m, RingDataAt(g->meshes, i), sizeof m);
  return m;
}

Box_t MakeBox(Vec3_t lo, Vec3_t hi) { return Box_t{{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}}; }

void ExpectBox(const Box_t& b, Vec3_t lo, Vec3_t hi, double eps = 1e-9) {
  EXPECT_NEAR(b.min[0], lo.x, eps);
  EXPECT_NEAR(b.min[1], lo.y, eps);
  EXPECT_NEAR(b.min[2], lo.z, eps);
  EXPECT_NEAR(b.max[0], hi.x, eps);
  EXPECT_NEAR(b.max[1], hi.y, eps);
  EXPECT_NEAR(b.max[2], hi.z, eps);
}

// An empty box is inverted, min at DBL_MAX and max at -DBL_MAX, so the first point added sets both
// sides. The comparison is exact, so a box that was shifted or scaled while empty is noticed.
bool IsEmptyBox(const Box_t& b) {
  for (int k = 0; k < 3; ++k) {
    if (b.min[k] != DBL_MAX || b.max[k] != -DBL_MAX) return false;
  }
  return true;
}

// The vertices of every mesh, for comparing a geometry before and after.
std::vector<double> Coordinates(const Geom_t* g) {
  std::vector<double> out;
  // Appends three numbers per vertex in ring order, hidden vertices included. Comparing two such
  // vectors exactly also shows meshes that were added, removed or reordered.
  for (int i = 0; i < GeomMeshCount(g); ++i) {
    const Mesh_t* m = MeshNo(g, i);
    for (int32_t k = 0; k < m->vertexCount; ++k) {
      out.push_back(m->vertices[k].x);
      out.push_back(m->vertices[k].y);
      out.push_back(m->vertices[k].z);
    }
  }
  return out;
}

// A closed mesh faces outward: it has no border and no flipped edge, and its
// enclosed volume is positive.
void ExpectClosedOutward(const Mesh_t* m, double volume, double eps) {
  // The outputs start at values that would fail the checks, 0 for closed and -1 for borders, so a
  // call that reports success without writing its result is caught.
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  int32_t borders = -1;
  ASSERT_EQ(MeshCountBorderEdges(m, &borders), ERR_OK);
  EXPECT_EQ(borders, 0);
  EXPECT_EQ(MeshCountFlippedEdges(m), 0);
  double v = 0;
  // The volume is signed by the winding. A mesh turned inside out as a whole has no flipped edges
  // against its neighbours, and only the sign gives it away.
  ASSERT_EQ(MeshVolume(m, &v), ERR_OK);
  EXPECT_NEAR(v, volume, eps);
  // Every stored normal agrees with its winding.
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    const MeshTriangle_t& t = m->triangles[i];
    if (t.flags & MESH_F_HIDDEN) continue;
    EXPECT_EQ(MeshTriangleFacing(&t, &t.normal), 1) << "triangle " << i;
  }
}

// ---- Builders -------------------------------------------------------------------

struct BuildCase {
  const char* what;
  // Every builder is wrapped to take just the output pointer, which lets functions with different
  // parameters share one table. The lambdas hold the test's locals by reference, so the table must
  // not outlive them.
  std::function<ErrorKind(Geom_t**)> build;
  ErrorKind expected;
  // sourceKind and triangles are compared only for rows that expect ERR_OK; the failing rows fill
  // them with 0.
  int32_t sourceKind;
  int32_t triangles;
};

TEST(GeomBuilders, EdgeCasesAndBadInput) {
  // flat has no height, which suits a floor of two triangles but not a block. With a Z margin of 1
  // the block becomes 1 high and gets its 12 triangles.
  const Box_t flat = MakeBox({0, 0, 2}, {4, 3, 2});
  const Box_t noX = MakeBox({1, 0, 0}, {1, 3, 1});
  const Box_t unit = MakeBox({0, 0, 0}, {1, 1, 1});
  const Box_t nanBox = MakeBox({0, 0, 0}, {kNaN, 1, 1});
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
  // Margins are added on both sides: 0.5 in X turns the zero width of noX into 0 + 2 * 0.5 = 1, so
  // that floor can be built. The other arrays hold one bad value apiece, in the first or second
  // place.
  const double zero[2] = {0, 0}, half[2] = {0.5, 0}, nanM[2] = {kNaN, 0}, negM[2] = {-0.1, 0}, infM[2] = {0, kInf};
  // Revolving without profiles succeeds and gives a geometry without triangles, but the tolerance
  // is checked even then: 0 and NaN are refused with the same null list.
  const std::vector<BuildCase> cases = {
      {"floor of a flat box", [&](Geom_t** g) { return GeomCreateFloorRect(&flat, zero, g); }, ERR_OK, 0, 2},
      {"floor of zero X with margin", [&](Geom_t** g) { return GeomCreateFloorRect(&noX, half, g); }, ERR_OK, 0, 2},
      {"floor of zero X", [&](Geom_t** g) { return GeomCreateFloorRect(&noX, zero, g); }, ERR_BAD_ARG, 0, 0},
      {"floor NaN margin", [&](Geom_t** g) { return GeomCreateFloorRect(&unit, nanM, g); }, ERR_BAD_ARG, 0, 0},
      {"floor negative margin", [&](Geom_t** g) { return GeomCreateFloorRect(&unit, negM, g); }, ERR_BAD_ARG, 0, 0},
      {"floor infinite margin", [&](Geom_t** g) { return GeomCreateFloorRect(&unit, infM, g); }, ERR_BAD_ARG, 0, 0},
      {"floor NaN box", [&](Geom_t** g) { return GeomCreateFloorRect(&nanBox, zero, g); }, ERR_BAD_ARG, 0, 0},
      {"block", [&](Geom_t** g) { const Vec3_t m{1, 2, 3}; return GeomCreateStockBox(&unit, &m, g); }, ERR_OK, 0, 12},
      {"block of a flat box with a Z margin",
       [&](Geom_t** g) { const Vec3_t m{0, 0, 1}; return GeomCreateStockBox(&flat, &m, g); }, ERR_OK, 0, 12},
      {"block of a flat box", [&](Geom_t** g) { const Vec3_t m{0, 0, 0}; return GeomCreateStockBox(&flat, &m, g); },
       ERR_BAD_ARG, 0, 0},
      {"block NaN margin",
       [&](Geom_t** g) { const Vec3_t m{0, kNaN, 0}; return GeomCreateStockBox(&unit, &m, g); }, ERR_BAD_ARG, 0, 0},
      {"parting plane", [&](Geom_t** g) { return GeomCreatePartingPlane(&unit, g); }, ERR_OK, 0, 2},
      {"parting plane of zero X", [&](Geom_t** g) { return GeomCreatePartingPlane(&noX, g); }, ERR_BAD_ARG, 0, 0},
      {"cylinder radius 0", [&](Geom_t** g) { return GeomCreateCylinder(&o, &x, &z, 2, 0, g, 1); }, ERR_BAD_ARG, 0, 0},
      {"cylinder radius -1", [&](Geom_t** g) { return GeomCreateCylinder(&o, &x, &z, 2, -1, g, 1); }, ERR_BAD_ARG, 0,
       0},
      {"cylinder radius NaN", [&](Geom_t** g) { return GeomCreateCylinder(&o, &x, &z, 2, kNaN, g, 1); }, ERR_BAD_ARG,
       0, 0},
      {"cylinder height inf", [&](Geom_t** g) { return GeomCreateCylinder(&o, &x, &z, kInf, 1, g, 1); }, ERR_BAD_ARG,
       0, 0},
      {"cylinder height 0", [&](Geom_t** g) { return GeomCreateCylinder(&o, &x, &z, 0, 1, g, 1); }, ERR_BAD_ARG, 0, 0},
      {"revolved without profiles", [&](Geom_t** g) { return GeomCreateRevolved(0.01, nullptr, &o, &z, g); }, ERR_OK,
       GEOM_SRC_GENERATED, 0},
      {"revolved tolerance 0", [&](Geom_t** g) { return GeomCreateRevolved(0, nullptr, &o, &z, g); }, ERR_BAD_ARG, 0,
       0},
      {"revolved tolerance NaN", [&](Geom_t** g) { return GeomCreateRevolved(kNaN, nullptr, &o, &z, g); },
       ERR_BAD_ARG, 0, 0},
  };
  for (const BuildCase& c : cases) {
    Geom_t* g = nullptr;
    EXPECT_EQ(c.build(&g), c.expected) << c.what;
    // Takes ownership before any check can leave the loop body. For a refused build g is null and
    // the handle does nothing.
    GeomHandle owner(g);
    if (c.expected != ERR_OK) {
      EXPECT_EQ(g, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(g, nullptr) << c.what;
    EXPECT_EQ(g->sourceKind, c.sourceKind) << c.what;
    EXPECT_EQ(g->metric, 0) << c.what;
    int32_t total = 0;
    // The last two counts are not needed here and null is passed for them.
    GeomTriangleCounts(g, &total, nullptr, nullptr);
    EXPECT_EQ(total, c.triangles) << c.what;
  }
}

TEST(GeomBuilders, StockShapesWhereTheyBelong) {
  const Box_t part = MakeBox({1, 2, 3}, {5, 6, 7});
  const double margins[2] = {0.5, 1};
  Geom_t* raw = nullptr;
  ASSERT_EQ(GeomCreateFloorRect(&part, margins, &raw), ERR_OK);
  GeomHandle floor(raw);
  // X goes from 1 - 0.5 to 5 + 0.5 and Y from 2 - 1 to 6 + 1. The floor lies at the part's lowest
  // z, 3.
  ExpectBox(floor->box, {0.5, 1, 3}, {5.5, 7, 3});
  EXPECT_EQ(std::u16string(MeshNo(floor.get(), 0)->name), u"Stock Mesh");
  const Vec3_t m{1, 1, 2};
  ASSERT_EQ(GeomCreateStockBox(&part, &m, &raw), ERR_OK);
  GeomHandle block(raw);
  // In X and Y the margin is added on both sides, but in Z only on top: 7 + 2 = 9, while the
  // bottom stays at 3. That makes a cube of side 6.
  ExpectBox(block->box, {0, 1, 3}, {6, 7, 9});
  ExpectClosedOutward(MeshNo(block.get(), 0), 6 * 6 * 6, 1e-9);
  ASSERT_EQ(GeomCreatePartingPlane(&part, &raw), ERR_OK);
  GeomHandle plane(raw);
  // The plane has no margin and lies halfway up the part, at (3 + 7) / 2 = 5.
  ExpectBox(plane->box, {1, 2, 5}, {5, 6, 5});
  EXPECT_EQ(std::u16string(MeshNo(plane.get(), 0)->name), u"Parting Plane Mesh");
}

TEST(GeomBuilders, CylinderAtTheWorkingTolerance) {
  double keep = 0;
  // The chord tolerance is shared state outside this test. It is saved here and put back at the
  // end so that later tests find the value they expect.
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &keep), ERR_OK);
  const Vec3_t c{1, 2, 3}, x{1, 0, 0}, axis{0, 0, 1};
  // Carries the triangle count from one round to the next; a tighter tolerance must give strictly
  // more triangles.
  double previousCount = 0;
  for (double tol : {0.1, 0.01, 0.001}) {
    ASSERT_EQ(TolSet(TOL_SLOT_CHORD, tol), ERR_OK);
    Geom_t* raw = nullptr;
    ASSERT_EQ(GeomCreateCylinder(&c, &x, &axis, 4, 2, &raw, 1), ERR_OK);
    GeomHandle g(raw);
    EXPECT_EQ(g->sourceKind, GEOM_SRC_GENERATED);
    const Mesh_t* m = MeshNo(g.get(), 0);
    EXPECT_EQ(std::u16string(m->name), u"Cylinder Stock Mesh");
    double v = 0;
    ASSERT_EQ(MeshVolume(m, &v), ERR_OK);
    // Between the inscribed prism of the chord tolerance and the cylinder.
    const double inner = 2 - tol;
    EXPECT_LE(v, M_PI * 4 * 4 + 1e-9);
    // A polygon whose chords stray at most tol from the circle still contains the circle of radius
    // 2 - tol. For tol = 0.1 the volume must lie between 3.61 * 4 * pi, about 45.4, and 16 * pi,
    // about 50.3.
    EXPECT_GE(v, M_PI * inner * inner * 4 - 1e-9);
    EXPECT_GT(m->triangleCount, previousCount);
    previousCount = m->triangleCount;
    // The stroked circle lies within the chord tolerance inside the true one.
    ExpectBox(g->box, {-1, 0, 3}, {3, 4, 7}, tol);
  }
  TolSet(TOL_SLOT_CHORD, keep);
}

TEST(GeomBuilders, RevolvedProfilesOneMeshEach) {
  // A rectangle x in [1, 2], z in [0, 3] turned about Z: a tube; and a
  // second profile further out.
  OwnedTraceList profiles;
  // Both profiles repeat their first point at the end to close the outline. The order matters
  // below, where mesh 0 is taken to be the tube of the first profile.
  TraceListAppend(PolylineTrace({{1, 0, 0}, {2, 0, 0}, {2, 0, 3}, {1, 0, 3}, {1, 0, 0}}), &profiles.l);
  TraceListAppend(PolylineTrace({{5, 0, 0}, {6, 0, 0}, {6, 0, 1}, {5, 0, 1}, {5, 0, 0}}), &profiles.l);
  const Vec3_t o{0, 0, 0}, z{0, 0, 1};
  Geom_t* raw = nullptr;
  ASSERT_EQ(GeomCreateRevolved(0.001, profiles.l, &o, &z, &raw), ERR_OK);
  GeomHandle g(raw);
  EXPECT_EQ(g->sourceKind, GEOM_SRC_GENERATED);
  ASSERT_EQ(GeomMeshCount(g.get()), 2);
  EXPECT_EQ(std::u16string(MeshNo(g.get(), 0)->name), u"Revolved");
  // The box joins both bodies: the second profile gives the radius of 6 and the first one the
  // height of 3.
  ExpectBox(g->box, {-6, -6, 0}, {6, 6, 3}, 1e-3);
  double v = 0;
  ASSERT_EQ(MeshVolume(MeshNo(g.get(), 0), &v), ERR_OK);
  // Outer radius 2 and inner radius 1 give pi * (4 - 1) * 3, about 28.27. The tolerance allows for
  // circles made of straight chords.
  EXPECT_NEAR(v, M_PI * (4 - 1) * 3, 0.02);
}

// The square [0, 10]^2 with the hole [3, 7]^2 at z = 0.
struct SquareWithHole {
  NestRegion region{{SquareTrace(0, 0, 10, 10), SquareTrace(3, 3, 7, 7)}};
  Box_t box = MakeBox({0, 0, 0}, {10, 10, 0});
};

TEST(GeomCreateExtrudedRegion, MergedSquareWithAHoleIsOneClosedOutwardSolid) {
  for (double zEnd : {-5.0, 8.0}) {
    // The region is built anew in each round because the builder takes the nest by address and may
    // relink it, as the island test further down shows.
    SquareWithHole s;
    Geom_t* raw = nullptr;
    ASSERT_EQ(GeomCreateExtrudedRegion(zEnd, 0.01, &s.region.nest, &s.box, &raw, 1), ERR_OK);
    GeomHandle g(raw);
    ASSERT_EQ(GeomMeshCount(g.get()), 1);
    const Mesh_t* m = MeshNo(g.get(), 0);
    EXPECT_EQ(std::u16string(m->name), u"Merged Mesh");
    // The square less its hole is 84, so the volumes are 420 for -5 and 672 for 8. Extruding
    // downward swaps which cap is the top, and both directions must still face outward.
    ExpectClosedOutward(m, (100 - 16) * std::fabs(zEnd), 1e-6);
    // The region stays at z = 0 and zEnd may lie on either side of it, hence the min and max.
    ExpectBox(g->box, {0, 0, std::min(0.0, zEnd)}, {10, 10, std::max(0.0, zEnd)});
  }
}

TEST(GeomCreateExtrudedRegion, UnmergedCapsAndWalls) {
  SquareWithHole s;
  Geom_t* raw = nullptr;
  ASSERT_EQ(GeomCreateExtrudedRegion(-5, 0.01, &s.region.nest, &s.box, &raw, 0), ERR_OK);
  GeomHandle g(raw);
  // The region, its copy at zEnd and one wall per boundary.
  ASSERT_EQ(GeomMeshCount(g.get()), 4);
  const Mesh_t* top = MeshNo(g.get(), 0);
  const Mesh_t* bottom = MeshNo(g.get(), 1);
  EXPECT_EQ(top->box.min[2], 0);
  EXPECT_EQ(bottom->box.min[2], -5);
  // The second cap is a copy of the first with the same triangle order, so one index serves both.
  // With zEnd below the region, the cap at z = 0 faces up and its copy faces down.
  for (int32_t i = 0; i < top->triangleCount; ++i) {
    if (top->triangles[i].flags & MESH_F_HIDDEN) continue;
    EXPECT_EQ(top->triangles[i].normal.z, 1);
    EXPECT_EQ(bottom->triangles[i].normal.z, -1);
    // The copy's winding follows its normal.
    EXPECT_EQ(MeshTriangleFacing(&bottom->triangles[i], &bottom->triangles[i].normal), 1);
  }
  EXPECT_EQ(std::u16string(MeshNo(g.get(), 2)->name), u"ExtrusionMesh");
  ExpectBox(g->box, {0, 0, -5}, {10, 10, 0});
  EXPECT_EQ(GeomCreateExtrudedRegion(-5, 0.01, nullptr, &s.box, &raw, 0), ERR_BAD_ARG);
}

TEST(GeomCreateExtrudedRegion, IslandsInTheFirstHoleBecomeRegions) {
  // Outer square, a hole, and an island inside the hole.
  NestRegion region({SquareTrace(0, 0, 20, 20), SquareTrace(2, 2, 18, 18), SquareTrace(5, 5, 10, 10)});
  // Makes sure the fixture nested the squares as outer, hole and island; otherwise the checks
  // after the call would prove nothing.
  ASSERT_NE(region.nest->children, nullptr);
  ASSERT_NE(region.nest->children->children, nullptr);
  const Box_t box = MakeBox({0, 0, 0}, {20, 20, 0});
  Geom_t* raw = nullptr;
  ASSERT_EQ(GeomCreateExtrudedRegion(3, 0.01, &region.nest, &box, &raw, 1), ERR_OK);
  GeomHandle g(raw);
  // The island moved to the top level of the nest.
  EXPECT_EQ(region.nest->children->children, nullptr);
  // Siblings form a ring in which a lone node is its own successor. A different successor means
  // that a second top-level region has appeared.
  EXPECT_NE(TraceNestNext(region.nest), region.nest);
  const Mesh_t* m = MeshNo(g.get(), 0);
  double v = 0;
  ASSERT_EQ(MeshVolume(m, &v), ERR_OK);
  // The hole takes 16 * 16 = 256 from 400 and the island gives 25 back: 169 * 3 = 507. Losing the
  // island would leave 432.
  EXPECT_NEAR(v, (400 - 256 + 25) * 3, 1e-6);
}

TEST(GeomCreateExtrudedProfile, MergedSolidAndItsMarkerTriangle) {
  NestRegion region({SquareTrace(0, 0, 4, 2)});
  const Box_t box = MakeBox({0, 0, 0}, {4, 2, 0});
  Geom_t* raw = nullptr;
  ASSERT_EQ(GeomCreateExtrudedProfile(6, 0.01, &region.nest, &box, &raw), ERR_OK);
  GeomHandle g(raw);
  ASSERT_EQ(GeomMeshCount(g.get()), 2);
  const Mesh_t* solid = MeshNo(g.get(), 0);
  // 4 * 2 * 6 = 48. The marker triangle is a mesh of its own, so it does not disturb the closed
  // solid.
  ExpectClosedOutward(solid, 48, 1e-9);
  const Mesh_t* marker = MeshNo(g.get(), 1);
  EXPECT_EQ(std::u16string(marker->name), u"Stock Mesh");
  ASSERT_EQ(marker->triangleCount, 1);
  // P and Q: the first two visible vertices of the solid at least 1e-6 apart.
  const MeshVertex_t* p = nullptr;
  const MeshVertex_t* q = nullptr;
  // Repeats the choice of P and Q on the finished solid: P is the first visible vertex, Q the next
  // visible one far enough from it. The loop stops as soon as Q is found.
  for (int32_t i = 0; i < solid->vertexCount && q == nullptr; ++i) {
    const MeshVertex_t* v = &solid->vertices[i];
    if (v->flags & MESH_F_HIDDEN) continue;
    if (p == nullptr) {
      p = v;
    } else if (std::hypot(v->x - p->x, v->y - p->y, v->z - p->z) >= 1e-6) {
      q = v;
    }
  }
  ASSERT_NE(q, nullptr);
  MeshVertex_t* c[3];
  ASSERT_EQ(MeshTriangleVertices(&marker->triangles[0], c), ERR_OK);
  // The third corner is P raised to the extrusion height of 6, so the marker stands upright on the
  // line from P to Q.
  std::vector<std::vector<double>> got, want = {{p->x, p->y, p->z}, {q->x, q->y, q->z}, {p->x, p->y, 6}};
  for (MeshVertex_t* v : c) got.push_back({v->x, v->y, v->z});
  // Both lists are sorted because the order of the triangle's corners is not part of the check.
  // The coordinates themselves must match exactly.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_NEAR(marker->triangles[0].normal.z, 0, 1e-12);
  const double d = std::hypot(q->x - p->x, q->y - p->y, q->z - p->z);
  // The dot product of the normal with the direction from P to Q. Together with the zero z
  // component it shows that the normal is level and square to that line.
  EXPECT_NEAR(marker->triangles[0].normal.x * (q->x - p->x) / d + marker->triangles[0].normal.y * (q->y - p->y) / d,
              0, 1e-9);
}

TEST(GeomCreateExtrudedProfile, EmptyOrSeveralProfilesAreRefused) {
  const Box_t box = MakeBox({0, 0, 0}, {10, 10, 0});
  Geom_t* raw = nullptr;
  // An empty nest can arrive in two ways, as a null nest behind a valid address or as a null
  // address, and both are refused.
  TraceNestNode_t* none = nullptr;
  EXPECT_EQ(GeomCreateExtrudedProfile(1, 0.01, &none, &box, &raw), ERR_BAD_ARG);
  EXPECT_EQ(GeomCreateExtrudedProfile(1, 0.01, nullptr, &box, &raw), ERR_BAD_ARG);
  NestRegion two({SquareTrace(0, 0, 1, 1), SquareTrace(5, 5, 6, 6)});
  // Confirms that the two separate squares are siblings at the top level, since that is the case
  // the next call must refuse with its own error code.
  ASSERT_NE(TraceNestNext(two.nest), two.nest);
  EXPECT_EQ(GeomCreateExtrudedProfile(1, 0.01, &two.nest, &box, &raw), kGeomErrSeveralProfiles);
  EXPECT_EQ(raw, nullptr);
}

TEST(GeomCreateForFile, OpensAndClosesOnly) {
  testsupport::ScratchDir dir;
  // The content is no STL data. The call still succeeds and reports a binary STL source with no
  // meshes, which shows that the file is not parsed.
  const std::string file = dir.file("part.stl");
  testfiles::WriteFile(file, "anything");
  // A non-null start value shows that the output is written in either case. Unlike the group
  // readers of the archive, a failed call here sets it to null.
  Geom_t* raw = reinterpret_cast<Geom_t*>(0x1);
  ASSERT_EQ(GeomCreateForFile(UStrFromUtf8(file.c_str()).c_str(), &raw), ERR_OK);
  GeomHandle g(raw);
  EXPECT_EQ(g->sourceKind, GEOM_SRC_STL_BINARY);
  EXPECT_EQ(GeomMeshCount(g.get()), 0);
  EXPECT_EQ(testfiles::ReadFile(file), "anything");
  // A directory must be refused like a missing file, although some platforms let one be opened for
  // reading.
  for (const std::string& bad : {dir.path(), dir.file("missing.stl")}) {
    raw = reinterpret_cast<Geom_t*>(0x1);
    EXPECT_EQ(GeomCreateForFile(UStrFromUtf8(bad.c_str()).c_str(), &raw), kGeomErrFileOpen) << bad;
    EXPECT_EQ(raw, nullptr);
  }
}

// ---- Pattern copies ----------------------------------------------------------------------

TEST(GeomArrayLinear, CountsTwoZeroAndMinusOne) {
  const Vec3_t step{10, 0, 0};
  {
    GeomHandle g = OneBox({0, 0, 0}, {1, 1, 1});
    // A count of 2 keeps the original and adds copies at one and two steps. The set passed in is
    // the geometry's own ring, which grows during the call, so the new copies must not be taken as
    // further sources.
    ASSERT_EQ(GeomArrayLinear(2, g.get(), &step, g->meshes), ERR_OK);
    ASSERT_EQ(GeomMeshCount(g.get()), 3);
    ExpectBox(MeshNo(g.get(), 0)->box, {0, 0, 0}, {1, 1, 1});
    ExpectBox(MeshNo(g.get(), 1)->box, {10, 0, 0}, {11, 1, 1});
    ExpectBox(MeshNo(g.get(), 2)->box, {20, 0, 0}, {21, 1, 1});
    ExpectBox(g->box, {0, 0, 0}, {21, 1, 1});
  }
  {
    GeomHandle g = OneBox({0, 0, 0}, {1, 1, 1});
    const int32_t stamp = g->changeStamp;
    // A count of 0 makes no copy and moves the original itself by one step.
    ASSERT_EQ(GeomArrayLinear(0, g.get(), &step, g->meshes), ERR_OK);
    ASSERT_EQ(GeomMeshCount(g.get()), 1);
    ExpectBox(MeshNo(g.get(), 0)->box, {10, 0, 0}, {11, 1, 1});
    ExpectBox(g->box, {10, 0, 0}, {11, 1, 1});
    EXPECT_GT(g->changeStamp, stamp);
  }
  {
    GeomHandle g = OneBox({0, 0, 0}, {1, 1, 1});
    const std::vector<double> before = Coordinates(g.get());
    const int32_t stamp = g->changeStamp;
    // The arguments are checked before anything is changed: a negative count, a missing set and a
    // NaN step leave coordinates, stamp and mesh count as they were.
    EXPECT_EQ(GeomArrayLinear(-1, g.get(), &step, g->meshes), ERR_BAD_ARG);
    EXPECT_EQ(GeomArrayLinear(2, g.get(), &step, nullptr), ERR_BAD_ARG);
    const Vec3_t nanStep{kNaN, 0, 0};
    EXPECT_EQ(GeomArrayLinear(2, g.get(), &nanStep, g->meshes), ERR_BAD_ARG);
    EXPECT_EQ(Coordinates(g.get()), before);
    EXPECT_EQ(g->changeStamp, stamp);
    EXPECT_EQ(GeomMeshCount(g.get()), 1);
  }
}

TEST(GeomArrayLinear, ASetOfSomeMeshesAndAFailedCopy) {
  std::vector<MeshPtr> meshes;
  meshes.push_back(BuiltBox({0, 0, 0}, {1, 1, 1}));
  meshes.push_back(NewMesh());  // no triangles: its copy fails
  meshes.push_back(BuiltBox({0, 5, 0}, {1, 6, 1}));
  GeomHandle g = GeomWith(std::move(meshes));
  // A set is a separate ring of mesh pointers. It does not own the meshes, so it is destroyed by
  // itself while the geometry frees them later.
  Ring_t* set = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &set), ERR_OK);
  for (int i = 0; i < 3; ++i) {
    Mesh_t* m = MeshNo(g.get(), i);
    RingAdd(set, &m);
  }
  const Vec3_t step{0, 0, 3};
  // The failing copy is skipped in every round and reported although the
  // copies after it succeed.
  EXPECT_EQ(GeomArrayLinear(2, g.get(), &step, set), ERR_BAD_ARG);
  // Three originals plus two working copies in each of two rounds make 7. Indices 3 and 4 belong
  // to the first round, 5 and 6 to the second.
  ASSERT_EQ(GeomMeshCount(g.get()), 7);
  ExpectBox(MeshNo(g.get(), 3)->box, {0, 0, 3}, {1, 1, 4});
  ExpectBox(MeshNo(g.get(), 4)->box, {0, 5, 3}, {1, 6, 4});
  ExpectBox(MeshNo(g.get(), 6)->box, {0, 5, 6}, {1, 6, 7});
  RingDestroy(&set);
}

TEST(GeomArrayRotary, CountsTwoZeroAndMinusOne) {
  const Vec3_t o{0, 0, 0}, z{0, 0, 2};  // the axis need not be unit length
  {
    GeomHandle g = OneBox({4, -0.5, 0}, {5, 0.5, 1});
    ASSERT_EQ(GeomArrayRotary(2, g.get(), &o, &z, M_PI / 2, g->meshes), ERR_OK);
    ASSERT_EQ(GeomMeshCount(g.get()), 3);
    // A quarter turn about Z takes x from 4 to 5 over to y from 4 to 5; the second copy, half a
    // turn away, lies at x from -5 to -4. The wider tolerance takes up the rounding of sine and
    // cosine.
    ExpectBox(MeshNo(g.get(), 1)->box, {-0.5, 4, 0}, {0.5, 5, 1}, 1e-6);
    ExpectBox(MeshNo(g.get(), 2)->box, {-5, -0.5, 0}, {-4, 0.5, 1}, 1e-6);
    ExpectBox(g->box, {-5, -0.5, 0}, {5, 5, 1}, 1e-6);
  }
  {
    GeomHandle g = OneBox({4, -0.5, 0}, {5, 0.5, 1});
    // As with the linear array, a count of 0 turns the original itself, here by half a turn.
    ASSERT_EQ(GeomArrayRotary(0, g.get(), &o, &z, M_PI, g->meshes), ERR_OK);
    ASSERT_EQ(GeomMeshCount(g.get()), 1);
    ExpectBox(g->box, {-5, -0.5, 0}, {-4, 0.5, 1}, 1e-6);
  }
  {
    GeomHandle g = OneBox({4, -0.5, 0}, {5, 0.5, 1});
    const std::vector<double> before = Coordinates(g.get());
    EXPECT_EQ(GeomArrayRotary(-1, g.get(), &o, &z, 1, g->meshes), ERR_BAD_ARG);
    // A zero vector has no direction, so it cannot be brought to unit length as the longer axis
    // above can.
    const Vec3_t zeroAxis{0, 0, 0};
    EXPECT_EQ(GeomArrayRotary(2, g.get(), &o, &zeroAxis, 1, g->meshes), ERR_BAD_ARG);
    EXPECT_EQ(GeomArrayRotary(2, g.get(), &o, &z, kNaN, g->meshes), ERR_BAD_ARG);
    EXPECT_EQ(Coordinates(g.get()), before);
    EXPECT_EQ(GeomMeshCount(g.get()), 1);
  }
  {
    // A failing copy ends the call.
    std::vector<MeshPtr> meshes;
    meshes.push_back(NewMesh());
    meshes.push_back(BuiltBox());
    GeomHandle g = GeomWith(std::move(meshes));
    // The mesh without triangles comes first, so the box after it is not copied and the count
    // stays at 2. The linear array would skip the failure and go on.
    EXPECT_EQ(GeomArrayRotary(2, g.get(), &o, &z, 1, g->meshes), ERR_BAD_ARG);
    EXPECT_EQ(GeomMeshCount(g.get()), 2);
  }
}

// ---- Transforms -------------------------------------------------------------------------

TEST(GeomTransforms, MoveToOriginCorners) {
  struct Case {
    int32_t bottom, corner;
    Vec3_t lo, hi;
  };
  // The box has sides of 4. With bottom set its underside goes to z = 0, otherwise its top does.
  // Corner 0 centres it in X and Y. Corners 1 to 4 put a corner at the origin, counterclockwise
  // from min X, min Y: corner 2 is max X, min Y and leads to X from -4 to 0.
  const Case cases[] = {
      {1, 0, {-2, -2, 0}, {2, 2, 4}},  {0, 0, {-2, -2, -4}, {2, 2, 0}}, {1, 1, {0, 0, 0}, {4, 4, 4}},
      {1, 2, {-4, 0, 0}, {0, 4, 4}},   {1, 3, {-4, -4, 0}, {0, 0, 4}},  {1, 4, {0, -4, 0}, {4, 0, 4}},
  };
  for (const Case& c : cases) {
    GeomHandle g = OneBox({1, 2, 3}, {5, 6, 7});
    ASSERT_EQ(GeomMoveToOrigin(g.get(), c.bottom, c.corner), ERR_OK);
    ExpectBox(g->box, c.lo, c.hi);
    ExpectBox(MeshNo(g.get(), 0)->box, c.lo, c.hi);
  }
  // The values just outside the valid range of 0 to 4.
  for (int32_t corner : {-1, 5}) {
    GeomHandle g = OneBox({1, 2, 3}, {5, 6, 7});
    const int32_t stamp = g->changeStamp;
    EXPECT_EQ(GeomMoveToOrigin(g.get(), 1, corner), ERR_BAD_ARG);
    ExpectBox(g->box, {1, 2, 3}, {5, 6, 7});
    EXPECT_EQ(g->changeStamp, stamp);
  }
  GeomHandle empty = GeomWith({});
  // Without meshes the box is inverted and has no corner to move to the origin, so the call is
  // refused and the box stays as it is.
  EXPECT_EQ(GeomMoveToOrigin(empty.get(), 1, 0), ERR_BAD_ARG);
  EXPECT_TRUE(IsEmptyBox(empty->box));
}

TEST(GeomTransforms, TranslateKeepsAnEmptyBoxEmpty) {
  // DBL_MAX + 1 rounds back to DBL_MAX, so the small move alone would not show a box that was
  // wrongly shifted. Adding 1e300 does change it, and adding 1e308 overflows to infinity.
  for (const Vec3_t v : {Vec3_t{1, 0, 0}, Vec3_t{1e300, -1e300, 1e308}}) {
    GeomHandle g = GeomWith({});
    const int32_t stamp = g->changeStamp;
    GeomTranslate(g.get(), &v);
    EXPECT_TRUE(IsEmptyBox(g->box));
    // The stamp rises even though there is nothing to move, unlike GeomRotate on an empty
    // geometry.
    EXPECT_GT(g->changeStamp, stamp);
  }
  GeomHandle g = OneBox({0, 0, 0}, {1, 1, 1});
  const Vec3_t v{1, 2, 3};
  GeomTranslate(g.get(), &v);
  ExpectBox(g->box, {1, 2, 3}, {2, 3, 4});
  ExpectBox(MeshNo(g.get(), 0)->box, {1, 2, 3}, {2, 3, 4});
}

TEST(GeomTransforms, NonFiniteArgumentsChangeNothing) {
  GeomHandle g = OneBox({0, 0, 0}, {1, 2, 3});
  // Most of the calls below give no result to check, so unchanged coordinates, stamp and box are
  // the evidence. One comparison after the last call covers them all.
  const std::vector<double> before = Coordinates(g.get());
  const int32_t stamp = g->changeStamp;
  const Vec3_t nanV{kNaN, 0, 0}, infV{0, kInf, 0}, o{0, 0, 0}, z{0, 0, 1};
  GeomTranslate(g.get(), &nanV);
  GeomTranslate(g.get(), &infV);
  GeomRotate(g.get(), &o, &z, kNaN);
  GeomRotate(g.get(), &o, &nanV, 1);
  GeomScale(g.get(), kNaN);
  GeomScale(g.get(), kInf);
  GeomScaleXYZ(g.get(), 1, kNaN, 1);
  GeomTranslateMeshes(g.get(), &infV, g->meshes);
  GeomRotateMeshes(g.get(), &o, &z, kInf, g->meshes);
  GeomScaleMeshes(g.get(), kNaN, g->meshes);
  GeomScaleXYZMeshes(g.get(), kInf, 1, 1, g->meshes);
  EXPECT_EQ(GeomMirrorMeshes(0, g.get(), 0, &nanV, g->meshes), ERR_BAD_ARG);
  // The nine numbers are the X, Y and Z axes in turn, so the NaN is the y component of the second
  // axis.
  CvFrame_t bad{{0, 0, 0}, {{1, 0, 0, 0, kNaN, 0, 0, 0, 1}}};
  GeomTransformFrame(0, g.get(), &bad);
  EXPECT_EQ(GeomToFrameFromAxes(g.get(), &o, &nanV, &z), ERR_BAD_ARG);
  EXPECT_EQ(Coordinates(g.get()), before);
  EXPECT_EQ(g->changeStamp, stamp);
  ExpectBox(g->box, {0, 0, 0}, {1, 2, 3});
}

TEST(GeomTransforms, ScaleByOneChangesNothingNotEvenTheStamp) {
  GeomHandle g = OneBox({0, 0, 0}, {1, 2, 3});
  const int32_t stamp = g->changeStamp;
  GeomScale(g.get(), 1.0);
  // 1.0 + 1e-15 is a different double from 1.0, so this passes only if the factor is compared with
  // a tolerance.
  GeomScale(g.get(), 1.0 + 1e-15);
  GeomScaleMeshes(g.get(), 1.0, g->meshes);
  EXPECT_EQ(g->changeStamp, stamp);
  // Shows that the stamp does react to a real scale, without which the check above would mean
  // little.
  GeomScale(g.get(), 2.0);
  EXPECT_GT(g->changeStamp, stamp);
  ExpectBox(g->box, {0, 0, 0}, {2, 4, 6});
}

TEST(GeomTransforms, RotateScaleAndFramesRecomputeTheBox) {
  GeomHandle g = OneBox({1, 0, 0}, {3, 1, 1});
  const Vec3_t o{0, 0, 0}, z{0, 0, 1};
  int32_t stamp = g->changeStamp;
  GeomRotate(g.get(), &o, &z, M_PI / 2);
  // A quarter turn maps (x, y) to (-y, x): X becomes -1 to 0 and Y becomes 1 to 3.
  ExpectBox(g->box, {-1, 1, 0}, {0, 3, 1}, 1e-6);
  EXPECT_GT(g->changeStamp, stamp);
  stamp = g->changeStamp;
  GeomScaleXYZ(g.get(), 2, 1, 3);
  // Scaling is about the world origin: X doubles to -2 and Z triples to 3, while Y keeps its
  // range.
  ExpectBox(g->box, {-2, 1, 0}, {0, 3, 3}, 1e-6);
  EXPECT_GT(g->changeStamp, stamp);
  // Into the frame at (0, 1, 0) whose X axis is world Y, and back.
  const Vec3_t origin{0, 1, 0}, xAxis{0, 1, 0}, yAxis{-1, 0, 0};
  ASSERT_EQ(GeomToFrameFromAxes(g.get(), &origin, &xAxis, &yAxis), ERR_OK);
  // Local x is world y - 1, so 1 to 3 becomes 0 to 2; local y is -x, so -2 to 0 becomes 0 to 2.
  ExpectBox(g->box, {0, 0, 0}, {2, 2, 3}, 1e-6);
  // The same frame written out in full; its third axis is the cross product of the first two, (0,
  // 0, 1).
  CvFrame_t frame{origin, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  // With 1 the call goes from the frame back to the world and restores the box from before
  // GeomToFrameFromAxes. The local point (2, 2) lands on (-2, 3).
  GeomTransformFrame(1, g.get(), &frame);
  ExpectBox(g->box, {-2, 1, 0}, {0, 3, 3}, 1e-6);
  // Axes that make no frame: -3 and nothing changed.
  const std::vector<double> before = Coordinates(g.get());
  stamp = g->changeStamp;
  // Twice the X axis, so the two span no plane and leave no third axis to derive.
  const Vec3_t parallel{0, 2, 0};
  EXPECT_EQ(GeomToFrameFromAxes(g.get(), &origin, &xAxis, &parallel), ERR_DEGENERATE);
  EXPECT_EQ(Coordinates(g.get()), before);
  EXPECT_EQ(g->changeStamp, stamp);
  // Without meshes a rotation does nothing at all, a scale empties nothing.
  GeomHandle empty = GeomWith({});
  stamp = empty->changeStamp;
  GeomRotate(empty.get(), &o, &z, 1);
  EXPECT_EQ(empty->changeStamp, stamp);
  GeomScaleXYZ(empty.get(), 2, 2, 2);
  EXPECT_TRUE(IsEmptyBox(empty->box));
}

TEST(GeomTransforms, SetTransformsTouchOnlyTheSet) {
  std::vector<MeshPtr> meshes;
  meshes.push_back(BuiltBox({0, 0, 0}, {1, 1, 1}));
  meshes.push_back(BuiltBox({5, 0, 0}, {6, 1, 1}));
  GeomHandle g = GeomWith(std::move(meshes));
  Ring_t* set = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mesh_t*), &set), ERR_OK);
  const int32_t stamp = g->changeStamp;
  const Vec3_t v{0, 0, 10};
  GeomTranslateMeshes(g.get(), &v, set);  // empty set: nothing
  EXPECT_EQ(g->changeStamp, stamp);
  // The pointer stays good through the calls below because the set functions change the mesh in
  // place.
  Mesh_t* second = MeshNo(g.get(), 1);
  RingAdd(set, &second);
  GeomTranslateMeshes(g.get(), &v, set);
  ExpectBox(MeshNo(g.get(), 0)->box, {0, 0, 0}, {1, 1, 1});
  ExpectBox(second->box, {5, 0, 10}, {6, 1, 11});
  // The geometry's box has to cover the mesh left behind as well, so Z runs from 0 to 11.
  ExpectBox(g->box, {0, 0, 0}, {6, 1, 11});
  EXPECT_GT(g->changeStamp, stamp);
  GeomScaleMeshes(g.get(), 0.5, set);
  // Meshes are scaled about the world origin and not about their own centre: x = 5 goes to 2.5 and
  // z = 10 to 5.
  ExpectBox(second->box, {2.5, 0, 5}, {3, 0.5, 5.5});
  GeomScaleXYZMeshes(g.get(), 2, 1, 1, set);
  ExpectBox(second->box, {5, 0, 5}, {6, 0.5, 5.5});
  const Vec3_t o{5, 0, 0}, z{0, 0, 1};
  GeomRotateMeshes(g.get(), &o, &z, M_PI, set);
  // Half a turn about the vertical line through (5, 0) maps x to 10 - x and y to -y: 5 to 6
  // becomes 4 to 5, and 0 to 0.5 becomes -0.5 to 0.
  ExpectBox(second->box, {4, -0.5, 5}, {5, 0, 5.5}, 1e-6);
  ExpectBox(g->box, {0, -0.5, 0}, {5, 1, 5.5}, 1e-6);
  RingDestroy(&set);
}

TEST(GeomMirror, MirroredPartsStillFaceOutward) {
  for (int32_t plane : {MESH_MIRROR_Z, MESH_MIRROR_Y, MESH_MIRROR_X}) {
    GeomHandle g = OneBox({1, 2, 3}, {2, 4, 7});
    // Only the coordinate across the plane counts: the Z mirror maps z to 10 - z, while the X and
    // Y mirrors pass through 0.
    const Vec3_t point{0, 0, 5};
    const int32_t stamp = g->changeStamp;
    // With 0 the mesh is mirrored in place, so the count stays 1. With 1, as for the sphere below,
    // the originals stay and mirrored copies are added.
    ASSERT_EQ(GeomMirror(0, g.get(), plane, &point), ERR_OK);
    EXPECT_GT(g->changeStamp, stamp);
    ASSERT_EQ(GeomMeshCount(g.get()), 1);
    // A reflection reverses the sense of every triangle. Unless the winding is turned back as
    // well, the volume would come out as -8.
    ExpectClosedOutward(MeshNo(g.get(), 0), 1 * 2 * 4, 1e-9);
    if (plane == MESH_MIRROR_Z) ExpectBox(g->box, {1, 2, 3}, {2, 4, 7});  // z = 7 to 3, 3 to 7
    if (plane == MESH_MIRROR_Y) ExpectBox(g->box, {1, -4, 3}, {2, -2, 7});
    if (plane == MESH_MIRROR_X) ExpectBox(g->box, {-2, 2, 3}, {-1, 4, 7});
  }
  // A sphere mirrored with copies: both face outward with the same volume.
  MeshPtr sphere = NewMesh(4096);
  AddSphereSoup(sphere.get(), 2.0, 10, 20, 0.05);
  ASSERT_EQ(MeshBuildTopology(sphere.get()), ERR_OK);
  ASSERT_EQ(MeshOrientConsistent(sphere.get()), ERR_OK);
  double volume = 0;
  // Measured before the sphere moves into the vector, because its handle is empty afterwards.
  ASSERT_EQ(MeshVolume(sphere.get(), &volume), ERR_OK);
  std::vector<MeshPtr> meshes;
  meshes.push_back(std::move(sphere));
  GeomHandle g = GeomWith(std::move(meshes));
  const Vec3_t point{5, 0, 0};
  ASSERT_EQ(GeomMirror(1, g.get(), MESH_MIRROR_X, &point), ERR_OK);
  ASSERT_EQ(GeomMeshCount(g.get()), 2);
  ExpectClosedOutward(MeshNo(g.get(), 0), volume, 1e-9);
  ExpectClosedOutward(MeshNo(g.get(), 1), volume, 1e-6);
  // The plane x = 5 maps x to 10 - x, so the far side of the sphere goes from -2 to 12. The margin
  // allows for its facets.
  EXPECT_NEAR(g->box.max[0], 12, 0.2);
  // The Part's example: plane 0 through (0, 0, 5) maps z = 7 to z = 3.
  GeomHandle thin = OneBox({0, 0, 7}, {1, 1, 8});
  const Vec3_t p5{0, 0, 5};
  ASSERT_EQ(GeomMirrorMeshes(0, thin.get(), MESH_MIRROR_Z, &p5, thin->meshes), ERR_OK);
  ExpectBox(thin->box, {0, 0, 2}, {1, 1, 3});
  // Without meshes: 0 and nothing.
  GeomHandle empty = GeomWith({});
  const int32_t stamp = empty->changeStamp;
  EXPECT_EQ(GeomMirror(1, empty.get(), 0, &p5), ERR_OK);
  // With no meshes to mirror the call reports success but does not raise the stamp.
  EXPECT_EQ(empty->changeStamp, stamp);
}

}  // namespace
