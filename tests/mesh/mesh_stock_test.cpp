// Stock meshes: the flat builders, the closed block, disks, cylinders and
// frustums, extrusions and profile walls, revolved profiles, refused input,
// and the STL files of the stock meshes read by admesh.
#include "mesh/MeshStock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ring.h"
#include "mesh/MeshCheck.h"
#include "mesh/MeshMeasure.h"
#include "mesh/MeshOrient.h"
#include "mesh/MeshStl.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace meshtest;

namespace {

// Frees the trace on every way out of a scope, including the early return of a failed ASSERT. A
// guard must not be copied, since both copies would destroy the same trace.
struct TraceGuard {
  Trace_t* trace = nullptr;
  ~TraceGuard() { RingDestroy(&trace); }
};

// Appends the points in order as zero-initialised vertices with only the position set. Repeated
// points are kept and nothing closes the loop, so a closed outline has to end on its first point.
// The caller owns the trace.
Trace_t* Polyline(const std::vector<Vec3_t>& pts) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const Vec3_t& p : pts) {
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    TraceAddVertex(t, &v);
  }
  return t;
}

// Hidden triangles stay in the array, so triangleCount alone can be larger than what is visible.
int32_t Visible(const Mesh_t* m) { return VisibleCount(m->triangles, m->triangleCount); }

// Every visible triangle's stored normal agrees with its winding.
void ExpectNormalsFollowWinding(const Mesh_t* m) {
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    const MeshTriangle_t& t = m->triangles[i];
    // A hidden triangle may have collapsed corners; its cross product would be zero and fail the
    // strict comparison below.
    if (t.flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* c[3];
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(MeshTriangleVertices(&t, c), ERR_OK);
    const Vec3_t p0 = MeshVertexPoint(c[0]), p1 = MeshVertexPoint(c[1]), p2 = MeshVertexPoint(c[2]);
    const Vec3_t u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, v{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    // Cross product of the sides leaving the first corner: (0,0,0), (1,0,0), (0,1,0) gives
    // (0,0,1). It is left unnormalised because only the sign of the dot product counts.
    const Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    EXPECT_GT(n.x * t.normal.x + n.y * t.normal.y + n.z * t.normal.z, 0);
  }
}

// Area of a regular n-gon inscribed in a circle of radius r, as n triangles of r^2 sin(2 pi / n) /
// 2 each; n = 4 and r = 1 give 2. The round meshes have flat facets, so their exact volumes follow
// from this polygon and not from pi r^2.
double PolygonArea(int n, double r) { return n / 2.0 * r * r * std::sin(2 * M_PI / n); }

TEST(MeshStock, BoxRectangleWithMargins) {
  const double box[6] = {10, 0, 5, 0, 20, 0};  // corners in either order
  const double margins[2] = {1, 2};
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshCreateStockBox(box, margins, &m), ERR_OK);
  // The MeshPtr owns the mesh from here on and m is only an alias. Later calls in these tests
  // write new meshes through the same m, each of which needs an owner of its own.
  MeshPtr owner(m);
  EXPECT_EQ(std::u16string(m->name), u"Stock Mesh");
  EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 4);
  EXPECT_EQ(m->triangleCount, 2);
  // The corners (10,0,5) and (0,20,0) sort to x 0..10 and y 0..20; the margins 1 and 2 widen them
  // to -1..11 and -2..22. The rectangle lies flat at the lower z, 0. These whole numbers are exact
  // in single precision, so they compare with EXPECT_EQ.
  EXPECT_EQ(m->box.min[0], -1);
  EXPECT_EQ(m->box.max[0], 11);
  EXPECT_EQ(m->box.min[1], -2);
  EXPECT_EQ(m->box.max[1], 22);
  EXPECT_EQ(m->box.min[2], 0);
  EXPECT_EQ(m->box.max[2], 0);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(m->triangles[i].normal.z, 1, 1e-12);
  EXPECT_EQ(MeshCreateStockBox(nullptr, margins, &m), ERR_BAD_ARG);
}

TEST(MeshStock, PartingPlaneQuadAndTriangle) {
  const double box[6] = {0, 0, 2, 4, 3, 6};
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshCreatePartingPlane(box, &m), ERR_OK);
  MeshPtr plane(m);
  EXPECT_EQ(std::u16string(m->name), u"Parting Plane Mesh");
  // The plane lies halfway between the two z values, (2 + 6) / 2 = 4, and takes the x extent
  // without a margin.
  EXPECT_EQ(m->box.min[2], 4);
  EXPECT_EQ(m->box.max[0], 4);
  // A quad is passed as five points, the last repeating the first.
  const Vec3_t quad[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  ASSERT_EQ(MeshCreateQuad(quad, &m), ERR_OK);
  MeshPtr q(m);
  EXPECT_EQ(Visible(m), 2);
  EXPECT_NEAR(m->triangles[1].normal.z, 1, 1e-12);
  // These corners run clockwise seen from +z, so their winding agrees with the downward normal
  // passed along.
  const Vec3_t tri[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  const Vec3_t n{0, 0, -1};
  ASSERT_EQ(MeshCreateTriangle(tri, &n, &m), ERR_OK);
  MeshPtr t(m);
  EXPECT_NEAR(m->triangles[0].normal.z, -1, 1e-12);
  EXPECT_EQ(MeshCreatePartingPlane(nullptr, &m), ERR_BAD_ARG);
  EXPECT_EQ(MeshCreateQuad(nullptr, &m), ERR_BAD_ARG);
  EXPECT_EQ(MeshCreateTriangle(tri, nullptr, &m), ERR_BAD_ARG);
}

TEST(MeshStock, BlockKeepsItsBottomAndFacesOutward) {
  const double box[6] = {0, 0, 0, 10, 20, 5};
  const double margins[3] = {1, 2, 3};
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshCreateStockBlock(box, margins, &m), ERR_OK);
  MeshPtr owner(m);
  // The z margin goes on top only: 0..5 becomes 0..8, while x and y grow on both sides, to 12 and
  // 24.
  EXPECT_EQ(m->box.min[2], 0);
  EXPECT_EQ(m->box.max[2], 8);
  // Two triangles for each of the six sides.
  EXPECT_EQ(Visible(m), 12);
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  double volume = 0;
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  EXPECT_NEAR(volume, 12.0 * 24 * 8, 1e-9);
  // A flipped edge would mean two neighbours wound in opposite senses, which the closed check
  // alone need not show.
  EXPECT_EQ(MeshCountFlippedEdges(m), 0);
}

TEST(MeshStock, DiskSectors) {
  struct Case {
    double radius, tolerance;
    int32_t sectors;
  };
  const Vec3_t centre{1, 2, 3};
  // The first count matches trunc(2 pi r / (2 sqrt(r^2 - (r - tolerance)^2))): 62.83 / 0.894 =
  // 70.27, so 70. The other two would give 7 and 3 and come out at the minimum of 10. In the last
  // case the tolerance equals the radius, which is still accepted.
  for (const Case& c : {Case{10, 0.01, 70}, Case{10, 1, 10}, Case{2, 2, 10}}) {
    Mesh_t* m = nullptr;
    ASSERT_EQ(MeshCreateDisk(c.tolerance, &centre, c.radius, &m), ERR_OK);
    MeshPtr owner(m);
    EXPECT_EQ(std::u16string(m->name), u"Circluar");
    EXPECT_EQ(Visible(m), c.sectors);
    // The fan closes: the centre and one point per sector.
    EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), c.sectors + 1);
    // Each sector owns one rim edge and shares its two spokes. A fan that failed to close would
    // add two spokes to the border.
    int32_t border = 0;
    ASSERT_EQ(MeshCountBorderEdges(m, &border), ERR_OK);
    EXPECT_EQ(border, c.sectors);
    EXPECT_NEAR(m->box.min[2], 3, 1e-6);
    // This needs a rim point straight along +x from the centre. The bound is loose because corners
    // are stored in single precision.
    EXPECT_NEAR(m->box.max[0], 1 + c.radius, 1e-5);
    // The disk faces down, unlike the stock rectangle, whose normals point up.
    for (int32_t i = 0; i < m->triangleCount; ++i) EXPECT_NEAR(m->triangles[i].normal.z, -1, 1e-9);
  }
  Mesh_t* m = nullptr;
  // A tolerance larger than the radius passes the argument check but fails in the build, so its
  // code differs from that of a zero or negative radius.
  EXPECT_EQ(MeshCreateDisk(3, &centre, 2, &m), ERR_FAILED);
  EXPECT_EQ(MeshCreateDisk(0.1, &centre, 0, &m), ERR_BAD_ARG);
  EXPECT_EQ(MeshCreateDisk(0.1, &centre, -1, &m), ERR_BAD_ARG);
  EXPECT_EQ(m, nullptr);
}

TEST(MeshStock, CylinderWithAndWithoutCaps) {
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshCreateStockCylinder(&c, &x, &z, 20, 10, &m, 1, 0.01), ERR_OK);
  MeshPtr capped(m);
  EXPECT_EQ(std::u16string(m->name), u"Cylinder Stock Mesh");
  // Each ring segment gives two wall triangles and one on each cap, so a capped cylinder has 4n
  // triangles and n can be read back from the count.
  ASSERT_EQ(m->triangleCount % 4, 0);
  const int n = m->triangleCount / 4;
  EXPECT_GT(n, 20);
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  double volume = 0;
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  // The solid is a prism over the n-gon, 20 high. Single-precision corners rule out a tighter
  // bound at a volume in the thousands.
  EXPECT_NEAR(volume, PolygonArea(n, 10) * 20, 1e-3);
  EXPECT_EQ(MeshCountFlippedEdges(m), 0);
  ExpectNormalsFollowWinding(m);
  // The first ring point lies at centre + radius along the X direction.
  EXPECT_NEAR(m->box.max[0], 10, 1e-5);

  // With the cap flag at 0 only the 2n wall triangles remain; radius and tolerance are unchanged,
  // so n is too.
  ASSERT_EQ(MeshCreateStockCylinder(&c, &x, &z, 20, 10, &m, 0, 0.01), ERR_OK);
  MeshPtr open(m);
  EXPECT_EQ(m->triangleCount, 2 * n);
  // The variable still holds 1 from the capped mesh, so reading 0 proves that the call wrote it.
  ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
  EXPECT_EQ(closed, 0);
  // Walls face outward: away from the axis.
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    Vec3_t centroid{};
    ASSERT_EQ(MeshTriangleCentroid(&m->triangles[i], &centroid), ERR_OK);
    // The axis runs through the origin, so the x and y of a centroid are already the direction
    // away from the axis.
    EXPECT_GT(centroid.x * m->triangles[i].normal.x + centroid.y * m->triangles[i].normal.y, 0);
  }
  EXPECT_EQ(MeshCreateStockCylinder(&c, &x, &z, 0, 10, &m, 1, 0.01), ERR_BAD_ARG);
  EXPECT_EQ(MeshCreateStockCylinder(&c, &x, &z, 5, -1, &m, 1, 0.01), ERR_BAD_ARG);
  // NaN makes every ordered comparison false, so a check written as height <= 0 would let it
  // through.
  EXPECT_EQ(MeshCreateStockCylinder(&c, &x, &z, NAN, 1, &m, 1, 0.01), ERR_BAD_ARG);
}

TEST(MeshStock, FrustumsAndCones) {
  const Vec3_t c{0, 0, 1}, x{1, 0, 0}, z{0, 0, 1};
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshCreateFrustum(&c, &x, &z, 6, 4, 2, &m, 1, 0.01), ERR_OK);
  MeshPtr frustum(m);
  EXPECT_EQ(std::u16string(m->name), u"Mesh");
  const int n = m->triangleCount / 4;
  // The division above rounds down; this makes sure that n is exact before the areas are built on
  // it.
  ASSERT_EQ(m->triangleCount, 4 * n);
  double volume = 0;
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  const double a1 = PolygonArea(n, 4), a2 = PolygonArea(n, 2);
  // Volume of a frustum, h / 3 (a1 + a2 + sqrt(a1 a2)), exact for similar polygons. Radii 4 and 2
  // make a2 a quarter of a1, so the result is 2 * 1.75 a1 = 3.5 a1.
  EXPECT_NEAR(volume, 6.0 / 3 * (a1 + a2 + std::sqrt(a1 * a2)), 1e-3);
  // The base centre is at z = 1 and the height is 6.
  EXPECT_NEAR(m->box.max[2], 7, 1e-6);

  // A cone: no top cap and one wall triangle per ring segment.
  ASSERT_EQ(MeshCreateFrustum(&c, &x, &z, 6, 4, 0, &m, 1, 0.01), ERR_OK);
  MeshPtr cone(m);
  // One base triangle and one wall triangle for each of the n segments. The n of the frustum still
  // holds because base radius and tolerance are the same.
  EXPECT_EQ(m->triangleCount, 2 * n);
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  EXPECT_NEAR(volume, a1 * 6 / 3, 1e-3);

  const Vec3_t top{0, 0, 4};
  ASSERT_EQ(MeshCreateFrustumBetween(&c, &top, &x, &z, 4, 4, &m, 1, 0.01), ERR_OK);
  MeshPtr between(m);
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  // The centres at z = 1 and z = 4 set the height to 3, and equal radii make a plain prism.
  EXPECT_NEAR(volume, a1 * 3, 1e-3);
  // Equal centres leave no height. Of the radii, only the second may be zero, which makes the cone
  // above; a zero first radius is refused.
  EXPECT_EQ(MeshCreateFrustumBetween(&c, &c, &x, &z, 4, 4, &m, 1, 0.01), ERR_BAD_ARG);
  EXPECT_EQ(MeshCreateFrustum(&c, &x, &z, 6, 0, 2, &m, 1, 0.01), ERR_BAD_ARG);
  EXPECT_EQ(MeshCreateFrustum(&c, &x, &z, 6, 4, -2, &m, 1, 0.01), ERR_BAD_ARG);
}

TEST(MeshStock, ExtrusionOfAClosedTrace) {
  TraceGuard square;
  // Six points make five segments, one of them of zero length. The four real ones give two
  // triangles each.
  square.trace = Polyline({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  const Vec3_t up{0, 0, 1};
  // Starts as a non-null pointer that is no mesh, so the test breaks if the call reads the old
  // value instead of only writing it.
  Mesh_t* m = reinterpret_cast<Mesh_t*>(&square);
  ASSERT_EQ(MeshCreateExtrusion(square.trace, &up, 3, &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(std::u16string(m->name), u"ExtrusionMesh");
  EXPECT_EQ(m->triangleCount, 8);  // the repeated vertex makes no wall
  EXPECT_EQ(m->box.max[2], 3);
  int32_t border = 0;
  ASSERT_EQ(MeshCountBorderEdges(m, &border), ERR_OK);
  EXPECT_EQ(border, 8);  // the ring of walls closes; only top and bottom rims are open
  // Counter-clockwise about the direction: the walls face inward.
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    Vec3_t centroid{};
    ASSERT_EQ(MeshTriangleCentroid(&m->triangles[i], &centroid), ERR_OK);
    // The square is centred on (1, 1). For the wall at y = 0 the centroid offset is -1 and an
    // inward normal has y = +1, so the product is negative.
    EXPECT_LT((centroid.x - 1) * m->triangles[i].normal.x + (centroid.y - 1) * m->triangles[i].normal.y, 0);
  }
  TraceGuard empty;
  TraceCreate(&empty.trace);
  // A trace without vertices succeeds with a null mesh, while a null trace is an error. m still
  // pointed at the first mesh, so the null is written by the call; that mesh stays with its owner.
  ASSERT_EQ(MeshCreateExtrusion(empty.trace, &up, 3, &m), ERR_OK);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(MeshCreateExtrusion(nullptr, &up, 3, &m), ERR_BAD_ARG);
}

TEST(MeshStock, ProfileWallsFaceOutward) {
  TraceGuard square;
  // The same outline and direction as in the extrusion test, but here the normals must point away
  // from the centre.
  square.trace = Polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  const Vec3_t up{0, 0, 1};
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshCreateProfileWalls(square.trace, &up, 1, &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(std::u16string(m->name), u"Cylinder Stock Mesh");
  EXPECT_EQ(m->triangleCount, 8);
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    Vec3_t centroid{};
    ASSERT_EQ(MeshTriangleCentroid(&m->triangles[i], &centroid), ERR_OK);
    EXPECT_GT((centroid.x - 1) * m->triangles[i].normal.x + (centroid.y - 1) * m->triangles[i].normal.y, 0);
  }
  // Serves only as a recognisable address and is never dereferenced. A null trace reports success
  // here and leaves the output as it was, unlike MeshCreateExtrusion.
  Mesh_t* untouched = reinterpret_cast<Mesh_t*>(&square);
  EXPECT_EQ(MeshCreateProfileWalls(nullptr, &up, 1, &untouched), ERR_OK);
  EXPECT_EQ(untouched, reinterpret_cast<Mesh_t*>(&square));
}

TEST(MeshStock, RevolvedProfiles) {
  const Vec3_t origin{0, 0, 0}, z{0, 0, 1};
  // A straight profile 5 from the axis gets foot points at both ends: a
  // closed cylinder.
  TraceGuard line;
  line.trace = Polyline({{5, 0, 0}, {5, 0, 10}});
  Mesh_t* m = nullptr;
  ASSERT_EQ(MeshCreateRevolved(0.1, line.trace, &origin, &z, 0, 2 * M_PI, &m), ERR_OK);
  MeshPtr full(m);
  EXPECT_EQ(std::u16string(m->name), u"Revolved");
  // Steps: trunc(2 pi 5 / (2 sqrt(25 - 4.9^2))) = 15; per step one triangle
  // on each cap and two on the wall.
  EXPECT_EQ(Visible(m), 60);
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  double volume = 0;
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  EXPECT_NEAR(volume, PolygonArea(15, 5) * 10, 1e-3);
  EXPECT_EQ(MeshCountFlippedEdges(m), 0);

  // A quarter turn at m = 10, tolerance 0.1: 5 steps, raised to 10.
  TraceGuard far;
  far.trace = Polyline({{10, 0, 0}, {10, 0, 4}});
  // The angles may be given in descending order. The step count comes from the swept angle: (pi /
  // 2 * 10) / (2 sqrt(100 - 9.9^2)) = 15.71 / 2.82 = 5.57, cut to 5.
  ASSERT_EQ(MeshCreateRevolved(0.1, far.trace, &origin, &z, M_PI / 2, 0, &m), ERR_OK);
  MeshPtr quarter(m);
  // Two cap and two wall triangles per step account for all 40, so the two flat sides of the
  // quarter get none.
  EXPECT_EQ(Visible(m), 10 * 4);

  // A half disk whose ends lie on the axis adds no foot points.
  TraceGuard arc;
  const Vec3_t a{0, 0, 10}, mid{10, 0, 0}, b{0, 0, -10};
  ASSERT_EQ(TraceArcCreate(&a, &mid, &b, &arc.trace), ERR_OK);
  ASSERT_EQ(MeshCreateRevolved(0.5, arc.trace, &origin, &z, 0, 2 * M_PI, &m), ERR_OK);
  MeshPtr ball(m);
  ASSERT_EQ(MeshIsClosed(m, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
  // The facets lie inside the ball of volume 4188.8, so the mesh must stay below it, and at this
  // coarse tolerance above nine tenths of it.
  EXPECT_GT(volume, 0.9 * 4 / 3.0 * M_PI * 1000);
  EXPECT_LT(volume, 4 / 3.0 * M_PI * 1000);
  EXPECT_NEAR(m->box.max[2], 10, 1e-5);

  Mesh_t* untouched = reinterpret_cast<Mesh_t*>(&arc);
  EXPECT_EQ(MeshCreateRevolved(0.1, nullptr, &origin, &z, 0, 1, &untouched), ERR_OK);
  EXPECT_EQ(untouched, reinterpret_cast<Mesh_t*>(&arc));
  // The tolerance 20 exceeds the distance 5 from the axis, which fails as it does for the disk.
  EXPECT_EQ(MeshCreateRevolved(20, line.trace, &origin, &z, 0, 1, &m), ERR_FAILED);
}

// ---- admesh reads the STL files of the stock meshes -----------------------------

constexpr int32_t kAdmeshMinBinaryFacets = 4;

// The defaults are values that no good run reports, so a line that is missing from the output
// fails the test instead of passing as zero; NAN fails any EXPECT_NEAR.
struct AdmeshReport {
  int facets = -1;
  double volume = NAN;
  int backwardsEdges = -1;
  int edgesFixed = -1;
  int facetsReversed = -1;
};

AdmeshReport RunAdmesh(const std::string& path) {
  AdmeshReport r;
  // The quotes keep a path with spaces in one argument, and 2>&1 sends the error output through
  // the same pipe.
  const std::string command = "admesh '" + path + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char line[512];
  while (fgets(line, sizeof line, p) != nullptr) {
    const std::string s(line);
    int original = 0, final = 0;
    // Both columns must match. The first is kept, the count before any repair. Spaces in a scanf
    // pattern match any run of blanks, so the padding may vary.
    if (sscanf(line, "Number of facets : %d %d", &original, &final) == 2) r.facets = original;
    // Searched for anywhere in the line, as the sscanf patterns match only from its start. The
    // label is 10 characters long, and strtod skips the blanks after it.
    const size_t v = s.find("Volume   :");
    if (v != std::string::npos) r.volume = std::strtod(s.c_str() + v + 10, nullptr);
    // Each line is tried against every pattern; one that does not match leaves its field alone.
    sscanf(line, "Backwards edges : %d", &r.backwardsEdges);
    sscanf(line, "Edges fixed : %d", &r.edgesFixed);
    sscanf(line, "Facets reversed : %d", &r.facetsReversed);
  }
  pclose(p);
  return r;
}

struct Stock {
  const char* what;
  MeshPtr mesh;
  double volume;  // NAN for an open mesh
};

std::vector<Stock> Stocks() {
  std::vector<Stock> out;
  Mesh_t* m = nullptr;
  const double box[6] = {0, 0, 0, 100, 50, 20};
  const double margins[3] = {1, 2, 3};
  MeshCreateStockBlock(box, margins, &m);
  // 100 + 2 * 1, 50 + 2 * 2, and 20 + 3 with the margin on top only.
  out.push_back({"block", MeshPtr(m), 102.0 * 54 * 23});
  const Vec3_t c{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1};
  MeshCreateStockCylinder(&c, &x, &z, 40, 25, &m, 1, 0.05);
  // A null mesh still gets its row, with a stand-by count of 1, so that the test can name the
  // stock that failed.
  const int n = m == nullptr ? 1 : m->triangleCount / 4;
  out.push_back({"cylinder", MeshPtr(m), PolygonArea(n, 25) * 40});
  MeshCreateFrustum(&c, &x, &z, 30, 20, 10, &m, 1, 0.05);
  const int nf = m == nullptr ? 1 : m->triangleCount / 4;
  const double a1 = PolygonArea(nf, 20), a2 = PolygonArea(nf, 10);
  out.push_back({"frustum", MeshPtr(m), 30.0 / 3 * (a1 + a2 + std::sqrt(a1 * a2))});
  TraceGuard line;
  line.trace = Polyline({{30, 0, 0}, {30, 0, 50}});
  MeshCreateRevolved(0.05, line.trace, &c, &z, 0, 2 * M_PI, &m);
  // trunc(2 pi 30 / (2 sqrt(900 - 29.95^2))) steps.
  const int w = static_cast<int>(std::trunc(2 * M_PI * 30 / (2 * std::sqrt(900 - 29.95 * 29.95))));
  // Here w is 54, from 188.50 / 3.463 = 54.4.
  out.push_back({"revolved", MeshPtr(m), PolygonArea(w, 30) * 50});
  const double flat[2] = {5, 5};
  MeshCreateStockBox(box, flat, &m);
  out.push_back({"rectangle", MeshPtr(m), NAN});
  MeshCreateDisk(0.01, &c, 10, &m);
  out.push_back({"disk", MeshPtr(m), NAN});
  return out;
}

TEST(MeshStockAdmesh, ReadsEveryStockMeshInBothForms) {
  // Without the program the shell behind popen would still start and every report would keep its
  // defaults, so the test stops here with a clear message.
  ASSERT_EQ(system("command -v admesh > /dev/null 2>&1"), 0) << "admesh is installed by scripts/setup.sh";
  for (Stock& s : Stocks()) {
    ASSERT_TRUE(s.mesh) << s.what;
    for (const bool binary : {false, true}) {
      // admesh takes a binary file shorter than four facets for an empty one.
      if (binary && s.mesh->triangleCount < kAdmeshMinBinaryFacets) continue;
      SCOPED_TRACE(std::string(s.what) + (binary ? " binary" : " ascii"));
      const testsupport::ScratchDir dir;
      const std::string path = dir.file(std::string("admesh_") + s.what + (binary ? "_b" : "_a") + ".stl");
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(binary ? MeshWriteStlBinary(f, s.mesh.get()) : MeshWriteStlAsciiStream(f, s.mesh.get()), ERR_OK);
      // Closing flushes the buffer; admesh is another process and sees only what has reached the
      // file.
      fclose(f);
      const AdmeshReport r = RunAdmesh(path);
      remove(path.c_str());
      EXPECT_EQ(r.facets, s.mesh->triangleCount);
      if (!std::isnan(s.volume)) {
        // The bound is relative, since the volumes differ widely in size; for the block of 126684
        // it is about 12.7.
        EXPECT_NEAR(r.volume, s.volume, 1e-4 * s.volume);
        // Zero repairs mean that admesh found the winding and the shared edges consistent as
        // written.
        EXPECT_EQ(r.backwardsEdges, 0);
        EXPECT_EQ(r.edgesFixed, 0);
        EXPECT_EQ(r.facetsReversed, 0);
      }
    }
  }
}

}  // namespace
