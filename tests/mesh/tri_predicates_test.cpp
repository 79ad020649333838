// Triangle predicates: normals, areas, containment, closest points, plane
// hits, cuts and splits, quality tests and the neighbourhood tests of walks.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "base/ring.h"
#include "mesh/MeshCheck.h"
#include "mesh/Tri.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// One appended triangle: e0 = (p, q), e1 = (q, r), e2 = (p, r), with its
// normal computed.
MeshPtr One(Vec3_t p, Vec3_t q, Vec3_t r) {
  // The tests keep raw pointers to the triangles, edges and vertices of this mesh, so the returned
  // MeshPtr has to stay alive as long as they are used.
  MeshPtr m = NewMesh();
  AddTri(m.get(), p, q, r);
  MeshComputeNormals(m.get());
  return m;
}

// The normal follows the order of the corners: o, x, y gives +z, and y, x, o gives -z. The result
// is 1 when a normal was written and 0 when the corners do not define one.
TEST(TriNormal, UnitNormalAndDegenerateTriangles) {
  const Vec3_t o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, nearO{1e-14, 0, 0}, x2{2, 0, 0};
  Vec3_t n{9, 9, 9};
  EXPECT_EQ(TriNormal(&o, &x, &y, &n), 1);
  EXPECT_DOUBLE_EQ(n.z, 1.0);
  EXPECT_DOUBLE_EQ(n.x, 0.0);
  // Refilled with a value no unit normal can have, so that a write on the failing path would show.
  n = {9, 9, 9};
  EXPECT_EQ(TriNormal(&o, &nearO, &y, &n), 0);
  EXPECT_EQ(n.x, 9);  // untouched for a short edge
  EXPECT_EQ(TriNormal(&o, &x, &x2, &n), 0);  // collinear
  EXPECT_EQ(TriNormal(&y, &x, &o, &n), 1);
  EXPECT_DOUBLE_EQ(n.z, -1.0);
}

// The areas and centroids follow by hand: 2 * 2 / 2 = 2, and (0 + 3 + 0) / 3 = 1 in both x and y.
// The centroid must be the same from three points and from a mesh triangle.
TEST(TriArea, AreaCentroidAndAspect) {
  const Vec3_t o{0, 0, 0}, a{2, 0, 0}, b{0, 2, 0}, c{3, 0, 0}, d{0, 3, 0};
  EXPECT_DOUBLE_EQ(TriArea(&o, &a, &b), 2.0);
  Vec3_t g;
  ASSERT_EQ(TriCentroidPoints(&o, &c, &d, &g), ERR_OK);
  EXPECT_DOUBLE_EQ(g.x, 1.0);
  EXPECT_DOUBLE_EQ(g.y, 1.0);
  EXPECT_DOUBLE_EQ(g.z, 0.0);
  MeshPtr m = One(o, c, d);
  ASSERT_EQ(TriCentroid(&m->triangles[0], &g), ERR_OK);
  EXPECT_DOUBLE_EQ(g.x, 1.0);
  EXPECT_EQ(TriCentroid(nullptr, &g), ERR_BAD_ARG);
  double aspect = -1;
  ASSERT_EQ(TriPlaneAspect(&o, &a, &b, &aspect), ERR_OK);
  EXPECT_NEAR(aspect, 1.0, 1e-12);  // as wide as high in its plane
  const Vec3_t longX{8, 0, 0}, low{4, 1, 0};
  ASSERT_EQ(TriPlaneAspect(&o, &longX, &low, &aspect), ERR_OK);
  EXPECT_GT(aspect, 0.0);
  EXPECT_LT(aspect, 1.0);
  // Two equal corners are not an error here: the call succeeds and reports an aspect of 0.
  ASSERT_EQ(TriPlaneAspect(&o, &o, &low, &aspect), ERR_OK);
  EXPECT_EQ(aspect, 0.0);
}

// Points on the boundary count as inside. The return code is ERR_OK either way, so a caller has to
// read the flag.
TEST(TriContainsPointXY, Cases) {
  const Vec3_t tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  // The point tested against this sliver is its own corner (1, 0), yet the expected answer is 0: a
  // triangle with next to no area contains nothing.
  const Vec3_t sliver[3] = {{0, 0, 0}, {1, 0, 0}, {2, 1e-15, 0}};
  const struct {
    const char* name;
    const Vec3_t* corners;
    double x, y;
    int32_t inside;
  } cases[] = {
      {"corner", tri, 0, 0, 1},
      {"midpoint of an edge", tri, 2, 2, 1},
      {"interior", tri, 1, 1, 1},
      {"beyond the hypotenuse", tri, 2.5, 2.5, 0},
      {"2e-6 outside the box", tri, -2e-6, 1, 0},
      {"area 1e-15", sliver, 1, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t inside = -1;
    const double p[2] = {c.x, c.y};
    EXPECT_EQ(TriContainsPointXY(p, c.corners, &inside), ERR_OK);
    EXPECT_EQ(inside, c.inside) << c.name;
  }
}

// The triangle has area 8. Joined to its sides, the outside point (3, 3, 0) gives areas 6, 6 and
// 4, a sum of 16, and (1, 1, 1) gives about 10.6; for a point inside, the three parts add up to 8
// again. A point on e0 reports that edge while one on e1 reports none, so a null edge does not
// mean that the point is off the boundary.
TEST(TriContainsPoint, AreaSumAndTheReportedEdge) {
  MeshPtr m = One({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  const MeshTriangle_t* t = &m->triangles[0];
  const struct {
    const char* name;
    Vec3_t p;
    int32_t inside;
    const MeshEdge_t* edge;
  } cases[] = {
      {"on e1", {2, 2, 0}, 1, nullptr},
      {"on e0", {2, 0, 0}, 1, t->e0},
      {"inside", {1, 1, 0}, 1, nullptr},
      {"outside", {3, 3, 0}, 0, nullptr},
      {"above", {1, 1, 1}, 0, nullptr},
  };
  for (const auto& c : cases) {
    int32_t inside = -1;
    MeshEdge_t* edge = nullptr;
    ASSERT_EQ(TriContainsPoint(&c.p, t, &edge, &inside), ERR_OK) << c.name;
    EXPECT_EQ(inside, c.inside) << c.name;
    EXPECT_EQ(edge, c.edge) << c.name;
  }
}

TEST(TriContainsPointInPlane, TiltedTriangle) {
  const Vec3_t c[3] = {{0, 0, 0}, {4, 0, 4}, {0, 4, 0}};
  Vec3_t n{-1, 0, 1};
  // The corners lie in the plane z = x, whose unit normal is (-1, 0, 1) / sqrt(2). Both test
  // points lie in that plane too, so the answers depend on containment alone.
  n = {n.x / std::sqrt(2.0), 0, n.z / std::sqrt(2.0)};
  int32_t inside = -1;
  const Vec3_t in{1, 1, 1}, out{3, 3, 3};
  ASSERT_EQ(TriContainsPointInPlane(&in, c, &n, &inside), ERR_OK);
  EXPECT_EQ(inside, 1);
  ASSERT_EQ(TriContainsPointInPlane(&out, c, &n, &inside), ERR_OK);
  EXPECT_EQ(inside, 0);
}

// When the foot of the perpendicular falls outside, the nearest point of the boundary is taken.
// For (2, -3, 4) the foot is (2, -3, 0), the nearest side point is (2, 0, 0), and the distance is
// sqrt(9 + 16) = 5. The last case ends on a corner.
TEST(TriClosestPoint, FootInsideOrNearestSide) {
  const Vec3_t c[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  const Vec3_t n{0, 0, 1};
  const struct {
    Vec3_t p, foot;
    double dist;
  } cases[] = {
      {{1, 1, 3}, {1, 1, 0}, 3},
      {{2, -3, 4}, {2, 0, 0}, 5},
      {{-1, -1, 0}, {0, 0, 0}, std::sqrt(2.0)},
  };
  // Holds the same three corners, so the mesh version must give the same distances as the one that
  // takes points and a normal.
  MeshPtr m = One(c[0], c[1], c[2]);
  for (const auto& k : cases) {
    double d = 0;
    Vec3_t f;
    ASSERT_EQ(TriClosestPoint(c, &n, &k.p, &d, &f), ERR_OK);
    EXPECT_NEAR(d, k.dist, 1e-12);
    EXPECT_NEAR(f.x, k.foot.x, 1e-12);
    EXPECT_NEAR(f.y, k.foot.y, 1e-12);
    ASSERT_EQ(TriMeshClosestPoint(&m->triangles[0], &k.p, &d, &f), ERR_OK);
    EXPECT_NEAR(d, k.dist, 1e-12);
    EXPECT_NEAR(f.z, k.foot.z, 1e-12);
  }
  double d = 0;
  Vec3_t f;
  EXPECT_EQ(TriMeshClosestPoint(nullptr, &c[0], &d, &f), ERR_EMPTY);
}

TEST(TriPlaneZAtXY, VerticalLineThroughAPlane) {
  Vec3_t out;
  int32_t found = -1;
  const Vec3_t p{0, 0, 5}, up{0, 0, 1}, side{1, 0, 0};
  // The plane is vertical, so the line either misses it or lies in it and has no single z. The
  // call still succeeds, with found at 0 and -DBL_MAX as the height.
  ASSERT_EQ(TriPlaneZAtXY(1, 2, &p, &side, &out, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(out.z, -DBL_MAX);
  ASSERT_EQ(TriPlaneZAtXY(1, 2, &p, &up, &out, &found), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(out.z, 5.0);
  EXPECT_DOUBLE_EQ(out.x, 1.0);
  Vec3_t tilt{0, -1, 1};
  tilt = {0, tilt.y / std::sqrt(2.0), tilt.z / std::sqrt(2.0)};
  // The plane passes through (0, 0, 5) and rises by one in z for each unit of y, so at y = 2 the
  // height is 5 + 2 = 7.
  ASSERT_EQ(TriPlaneZAtXY(0, 2, &p, &tilt, &out, &found), ERR_OK);
  EXPECT_NEAR(out.z, 7.0, 1e-12);
}

// The direction has unit length, so s is the distance, 5 from z = 5 down to the plane. The three
// misses differ in cause: the plane lies behind the ray, the ray runs parallel to it, or the hit
// (5, 5, 0) falls outside the triangle.
TEST(TriRayHitInPlane, AheadInsideTheTriangle) {
  MeshPtr m = One({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  const MeshTriangle_t* t = &m->triangles[0];
  double s = 0;
  Vec3_t hit;
  const Vec3_t o{1, 1, 5}, down{0, 0, -1}, up{0, 0, 1}, side{1, 0, 0}, far{5, 5, 5};
  EXPECT_EQ(TriRayHitInPlane(&o, &down, t, &s, &hit), 1);
  EXPECT_DOUBLE_EQ(s, 5.0);
  EXPECT_DOUBLE_EQ(hit.z, 0.0);
  EXPECT_EQ(TriRayHitInPlane(&o, &up, t, &s, &hit), 0);
  EXPECT_EQ(TriRayHitInPlane(&o, &side, t, &s, &hit), 0);
  EXPECT_EQ(TriRayHitInPlane(&far, &down, t, &s, &hit), 0);
}

// A plane through a corner leaves two triangles. One across two sides leaves a triangle and a
// quadrilateral, and the latter takes two more: at x = 1 the parts have areas 4.5 and 3.5,
// together 8. A count of 0 with ERR_OK means that the triangle is not divided.
TEST(TriPlaneSplit, TwoThreeOrNoPieces) {
  MeshPtr m = One({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  const MeshTriangle_t* t = &m->triangles[0];
  const struct {
    const char* name;
    Vec3_t point, normal;
    int32_t count;
  } cases[] = {
      {"through a corner and the opposite midpoint", {0, 0, 0}, {1, -1, 0}, 2},
      {"across two sides", {1, 0, 0}, {1, 0, 0}, 3},
      {"touching a corner only", {4, 0, 0}, {1, 0, 0}, 0},
      {"missing", {9, 0, 0}, {1, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    Vec3_t pieces[3][3];
    int32_t count = -1;
    ASSERT_EQ(TriPlaneSplit(t, &c.point, &c.normal, pieces, &count), ERR_OK) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    double area = 0;
    for (int k = 0; k < count; ++k) area += TriArea(&pieces[k][0], &pieces[k][1], &pieces[k][2]);
    if (count > 0) {
      EXPECT_NEAR(area, 8.0, 1e-9) << c.name;  // the pieces cover the triangle
    }
  }
  Vec3_t pieces[3][3];
  int32_t count = 0;
  const Vec3_t zero{0, 0, 0};
  EXPECT_EQ(TriPlaneSplit(t, &zero, &zero, pieces, &count), ERR_BAD_ARG);
  // Both the triangle and the normal are unusable here; the missing triangle decides the error
  // code.
  EXPECT_EQ(TriPlaneSplit(nullptr, &zero, &zero, pieces, &count), ERR_EMPTY);
}

// The plane x = 1 meets e0 at (1, 0, 0) and e1 at (1, 3, 0), while e2 lies at x = 0 and is not
// crossed. Each point comes with the edge it lies on, in that order.
TEST(TriPlaneCut, CrossingsOfTheEdges) {
  MeshPtr m = One({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
  const MeshTriangle_t* t = &m->triangles[0];
  Vec3_t p1, p2;
  MeshEdge_t *e1 = nullptr, *e2 = nullptr;
  int32_t count = -1;
  const Vec3_t at{1, 0, 0}, nx{1, 0, 0}, nz{0, 0, 1};
  ASSERT_EQ(TriPlaneCut(t, &at, &nx, &p1, &e1, &p2, &e2, &count), ERR_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(e1, t->e0);
  EXPECT_DOUBLE_EQ(p1.x, 1.0);
  EXPECT_EQ(e2, t->e1);
  EXPECT_DOUBLE_EQ(p2.y, 3.0);
  // With the normal along z the cutting plane is the triangle's own plane, which counts as no
  // crossing and, below, as not straddling.
  ASSERT_EQ(TriPlaneCut(t, &at, &nz, &p1, &e1, &p2, &e2, &count), ERR_OK);
  EXPECT_EQ(count, 0);  // parallel planes
  EXPECT_EQ(TriPlaneStraddles(t, &at, &nx), 1);
  const Vec3_t beyond{5, 0, 0};
  EXPECT_EQ(TriPlaneStraddles(t, &beyond, &nx), 0);
  EXPECT_EQ(TriPlaneStraddles(t, &at, &nz), 0);
}

TEST(TriQuality, AnglesRatiosAndEdgeLengths) {
  MeshPtr right = One({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const MeshTriangle_t* t = &right->triangles[0];
  int32_t found = -1;
  double angle = -1;
  MeshVertex_t* vertex = nullptr;
  // The limit itself counts: the right angle at the first corner is found with a limit of 90 but
  // not with 91.
  ASSERT_EQ(TriHasWideAngle(90, t, &found, &angle, &vertex), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(angle, 90, 1e-9);
  EXPECT_EQ(vertex, &right->vertices[0]);
  // The angle and vertex outputs are optional and may be null.
  ASSERT_EQ(TriHasWideAngle(91, t, &found, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(found, 0);
  // Both corners of 45 degrees qualify, and the first one in corner order is reported.
  ASSERT_EQ(TriHasNarrowAngle(45.5, t, &found, &angle, &vertex), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(vertex, &right->vertices[1]);
  EXPECT_EQ(TriHasNarrowAngle(200, t, &found, nullptr, nullptr), ERR_BAD_ARG);
  double ratio = 0;
  ASSERT_EQ(TriHasEdgeRatio(1.3, t, &found, &ratio, &vertex), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(ratio, std::sqrt(2.0), 1e-9);
  EXPECT_EQ(vertex, &right->vertices[1]);  // legs agree at p0; at p1 leg and hypotenuse
  EXPECT_EQ(TriHasEdgeRatio(0, t, &found, nullptr, nullptr), ERR_BAD_ARG);

  Ring_t* edges = nullptr;
  // The limit is strict: the legs have length exactly 1 and are not listed.
  ASSERT_EQ(TriHasLongEdge(1, t, &found, &edges), ERR_OK);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(RingCount(edges), 1);
  MeshEdge_t* e = nullptr;
  // The ring stores edge pointers as its elements, so RingDataAt gives the address of a pointer,
  // which is copied out.
  memcpy(&e, RingDataAt(edges, 0), sizeof(e));
  EXPECT_EQ(e, t->e1);  // the hypotenuse p1-p2
  // The ring belongs to the caller and has to be released before the variable is passed in again.
  RingDestroy(&edges);
  ASSERT_EQ(TriHasShortEdge(1.2, t, &found, &edges), ERR_OK);
  EXPECT_EQ(RingCount(edges), 2);
  RingDestroy(&edges);
  // When no edge qualifies there is no ring, so nothing needs to be released.
  ASSERT_EQ(TriHasShortEdge(0.5, t, &found, &edges), ERR_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(edges, nullptr);
  EXPECT_EQ(TriHasLongEdge(-1, t, &found, nullptr), ERR_BAD_ARG);

  // A needle: its corner directions agree up to rounding.
  MeshPtr needle = One({0, 0, 0}, {1000, 0.001, 0}, {2000, 0.002, 0});
  // Near a cosine of 1, an error of 1e-16 already moves the angle by about 1.4e-8 radians, or 8e-7
  // degrees. The tolerance of 1e-4 leaves room for that, but a NaN would still fail.
  ASSERT_EQ(TriHasNarrowAngle(1, &needle->triangles[0], &found, &angle, &vertex), ERR_OK);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(angle, 0.0, 1e-4);
  EXPECT_EQ(vertex, &needle->vertices[0]);
  // The first two corners coincide, so one edge has length zero and no ratio can be formed with
  // it.
  MeshPtr collapsed = One({0, 0, 0}, {0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(TriHasEdgeRatio(2, &collapsed->triangles[0], &found, nullptr, nullptr), ERR_DEGENERATE);
}

TEST(TriCollectConnected, FloodsTheClosedBox) {
  MeshPtr m = BuiltBox();
  MeshTriangle_t* seed = &m->triangles[0];
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(MeshTriangle_t*), &ring), ERR_OK);
  // The seed is marked and put in the ring before the flood starts, and the final count of 12, two
  // triangles for each of six faces, includes it.
  seed->flags |= MESH_F_MARK;
  RingAdd(ring, &seed);
  EXPECT_EQ(TriHasUnmarkedNeighbour(seed), 1);
  int32_t truncated = 0;
  ASSERT_EQ(TriCollectConnected(seed, ring, 0, &truncated), ERR_OK);
  EXPECT_EQ(RingCount(ring), 12);
  EXPECT_EQ(truncated, 0);
  EXPECT_EQ(TriHasUnmarkedNeighbour(seed), 0);
  EXPECT_EQ(TriRingContains(ring, &m->triangles[5]), 1);
  // A copy at another address whose normal is off by 1e-3 must not be taken for a member of the
  // ring.
  MeshTriangle_t moved = m->triangles[5];
  moved.normal.z += 1e-3;
  EXPECT_EQ(TriRingContains(ring, &moved), 0);
  // The marks stay on the triangles after the flood and have to be cleared before another walk can
  // use them.
  MeshClearMarks(m.get());
  RingDestroy(&ring);
  EXPECT_EQ(TriCollectConnected(nullptr, ring, 0, &truncated), ERR_BAD_ARG);
}

TEST(TriSharesCorner, TriplesAndRingsOfTriples) {
  // All five vertices are zeroed and so have equal coordinates. That a and c still share nothing
  // shows that corners are compared by address, not by position.
  MeshVertex_t v[5]{};
  MeshVertex_t* const a[3] = {&v[0], &v[1], &v[2]};
  MeshVertex_t* const b[3] = {&v[2], &v[3], &v[4]};
  MeshVertex_t* const c[3] = {&v[3], &v[4], &v[3]};
  EXPECT_EQ(TriSharesCorner(a, b), 1);
  EXPECT_EQ(TriSharesCorner(a, c), 0);
  Ring_t* ring = nullptr;
  // One element is a whole triple of vertex pointers. The ring holds c, which has v[3] and v[4] in
  // common with b and nothing in common with a.
  ASSERT_EQ(RingCreate(3 * sizeof(MeshVertex_t*), &ring), ERR_OK);
  RingAdd(ring, c);
  EXPECT_EQ(TriRingSharesCorner(ring, a), 0);
  EXPECT_EQ(TriRingSharesCorner(ring, b), 1);
  RingDestroy(&ring);
}

// Triangles 0 and 1 lie apart in z = 0, so sharing an edge is not required. Triangle 2 is parallel
// but one unit higher, and triangle 3 lies in the same plane with its corners in reverse order, so
// it faces the other way; both are rejected.
TEST(TriCoplanar, SameFacingAndPlane) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  AddTri(m.get(), {5, 5, 0}, {6, 5, 0}, {5, 6, 0});
  AddTri(m.get(), {5, 5, 1}, {6, 5, 1}, {5, 6, 1});
  AddTri(m.get(), {5, 5, 0}, {5, 6, 0}, {6, 5, 0});
  MeshComputeNormals(m.get());
  EXPECT_EQ(TriCoplanar(&m->triangles[0], &m->triangles[1]), 1);
  EXPECT_EQ(TriCoplanar(&m->triangles[0], &m->triangles[2]), 0);
  EXPECT_EQ(TriCoplanar(&m->triangles[0], &m->triangles[3]), 0);
  EXPECT_EQ(TriCoplanar(&m->triangles[0], nullptr), 0);
}

}  // namespace
