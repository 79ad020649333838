/*
 * Exercises three functions: one that reads a triangle's corners from its edges, one that
 * intersects a ray with a single triangle, and one that finds the nearest hit in a ring of
 * triangles. Small hand-built triangles pin down the corner order, what counts as a miss, ties and
 * error codes. A final test compares the single-triangle function with a plane and barycentric
 * calculation on random input. Outputs are preset to values no hit could give, so a write on a
 * miss shows up.
 */
#include "mesh/Tri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/ring.h"
#include "mesh/mesh.h"
#include "tests/support/geom_test_util.h"

namespace {

// One free-standing triangle with its own vertices and edges, as an appended
// mesh triangle has them: e0 = (p, q), e1 = (q, r), e2 = (r, p).
struct OneTriangle {
  // The edges and the triangle point into this same object, so a copy would still refer to the
  // original's members; use each instance where it was built.
  MeshVertex_t v[3]{};
  MeshEdge_t e[3]{};
  MeshTriangle_t tri{};
  OneTriangle(Vec3_t p, Vec3_t q, Vec3_t r) {
    const Vec3_t c[3] = {p, q, r};
    for (int i = 0; i < 3; ++i) {
      v[i].x = c[i].x;
      v[i].y = c[i].y;
      v[i].z = c[i].z;
    }
    for (int i = 0; i < 3; ++i) {
      e[i].end0 = &v[i];
      e[i].end1 = &v[(i + 1) % 3];
      e[i].t0 = &tri;
    }
    tri.e0 = &e[0];
    tri.e1 = &e[1];
    tri.e2 = &e[2];
  }
};

TEST(MeshTriangleVertices, WindingFromTheFirstTwoEdges) {
  // The third edge of t is never set, so the ERR_OK results show that the first two edges alone
  // decide the corners.
  MeshVertex_t a{}, b{}, c{}, d{};
  MeshEdge_t e0{}, e1{};
  MeshTriangle_t t{};
  t.e0 = &e0;
  t.e1 = &e1;
  const struct {
    MeshVertex_t *e0a, *e0b, *e1a, *e1b;
    MeshVertex_t *o0, *o1, *o2;
  } cases[] = {
      {&a, &b, &b, &d, &a, &b, &d},  // b = c
      {&a, &b, &d, &b, &a, &b, &d},  // b = d
      {&a, &b, &a, &d, &b, &a, &d},  // a = c
      {&a, &b, &d, &a, &b, &a, &d},  // a = d
  };
  // The corner shared by both edges comes out in the middle: e0 = (a, b) and e1 = (a, d) give b,
  // a, d, although e0 starts at a.
  for (const auto& k : cases) {
    e0.end0 = k.e0a;
    e0.end1 = k.e0b;
    e1.end0 = k.e1a;
    e1.end1 = k.e1b;
    MeshVertex_t* out[3] = {};
    ASSERT_EQ(MeshTriangleVertices(&t, out), ERR_OK);
    EXPECT_EQ(out[0], k.o0);
    EXPECT_EQ(out[1], k.o1);
    EXPECT_EQ(out[2], k.o2);
  }
  // e0 still joins a and b from the last case, so an edge from c to d shares no corner with it.
  e1.end0 = &c;
  e1.end1 = &d;
  MeshVertex_t* out[3] = {};
  EXPECT_EQ(MeshTriangleVertices(&t, out), ERR_BAD_ARG);
  t.e1 = nullptr;
  EXPECT_EQ(MeshTriangleVertices(&t, out), ERR_EMPTY);
  EXPECT_EQ(MeshTriangleVertices(nullptr, out), ERR_EMPTY);

  OneTriangle fresh({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshTriangleVertices(&fresh.tri, out), ERR_OK);
  EXPECT_EQ(out[0], &fresh.v[0]);
  EXPECT_EQ(out[1], &fresh.v[1]);
  EXPECT_EQ(out[2], &fresh.v[2]);
}

TEST(TriRayHit, BothFacesAndMisses) {
  // Lies in z = 0 with its normal along +z, so a ray going down meets the front face. The long
  // edge is x + y = 2, which puts (1.5, 1.5) outside.
  OneTriangle t({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  const struct {
    const char* name;
    Vec3_t origin, dir;
    int32_t hit;
    double t;
  } cases[] = {
      {"from above, front face", {0.5, 0.5, 3}, {0, 0, -1}, 1, 3.0},
      {"from below, back face", {0.5, 0.5, -2}, {0, 0, 1}, 1, 2.0},
      {"direction not unit", {0.5, 0.5, 3}, {0, 0, -2}, 1, 1.5},
      {"on an edge", {1, 0, 3}, {0, 0, -1}, 1, 3.0},
      {"outside u", {-0.1, 0.5, 3}, {0, 0, -1}, 0, 0},
      {"outside u + w", {1.5, 1.5, 3}, {0, 0, -1}, 0, 0},
      {"behind the origin", {0.5, 0.5, 3}, {0, 0, 1}, 0, 0},
      {"starting on the plane", {0.5, 0.5, 0}, {0, 0, 1}, 0, 0},
      {"grazing in the plane", {-1, 0.5, 0}, {1, 0, 0}, 0, 0},
      {"slanted", {0, 0, 1}, {0.5, 0.5, -1}, 1, 1.0},
  };
  for (const auto& c : cases) {
    double tt = -7;
    EXPECT_EQ(TriRayHit(&c.origin, &c.dir, &t.tri, &tt), c.hit) << c.name;
    if (c.hit) {
      EXPECT_NEAR(tt, c.t, 1e-14) << c.name;
    } else {
      EXPECT_EQ(tt, -7.0) << c.name;  // written only on a hit
    }
  }
  // Flags do not matter; a broken triangle is simply not hit.
  t.tri.flags = MESH_F_HIDDEN;
  double tt = 0;
  const Vec3_t o{0.5, 0.5, 3}, d{0, 0, -1};
  EXPECT_EQ(TriRayHit(&o, &d, &t.tri, &tt), 1);
  t.tri.e1 = nullptr;
  EXPECT_EQ(TriRayHit(&o, &d, &t.tri, &tt), 0);
}

TEST(RayTriangles, NearestHitAndTies) {
  // For the ray down from z = 3 the parameters are 3 for far, 2 for both near triangles and -2 for
  // behind, which must not win by being smallest.
  OneTriangle far({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  OneTriangle nearA({0, 0, 1}, {2, 0, 1}, {0, 2, 1});
  OneTriangle nearB({0, 0, 1}, {0, 2, 1}, {2, 0, 1});  // same plane, other winding
  OneTriangle behind({0, 0, 5}, {2, 0, 5}, {0, 2, 5});
  Ring_t* ring = nullptr;
  // The ring holds pointers, not triangles, hence this element size and the address of the loop's
  // pointer given to RingAdd.
  ASSERT_EQ(RingCreate(sizeof(MeshTriangle_t*), &ring), ERR_OK);
  const Vec3_t o{0.5, 0.5, 3}, d{0, 0, -1};
  MeshTriangle_t* hit = nullptr;
  double t = -1;
  Vec3_t p{};
  ASSERT_EQ(RayHitTriangles(&o, &d, ring, &hit, &t, &p), ERR_OK);  // empty ring
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(t, -1.0);
  for (MeshTriangle_t* tri : {&far.tri, &behind.tri, &nearA.tri, &nearB.tri}) {
    ASSERT_EQ(RingAdd(ring, &tri), ERR_OK);
  }
  ASSERT_EQ(RayHitTriangles(&o, &d, ring, &hit, &t, &p), ERR_OK);
  EXPECT_EQ(hit, &nearA.tri);  // equal parameters: the earlier one stays
  EXPECT_NEAR(t, 2.0, 1e-14);
  ExpectPoint(p, 0.5, 0.5, 1);
  const Vec3_t miss{5, 5, 3};
  hit = nullptr;
  t = -1;
  ASSERT_EQ(RayHitTriangles(&miss, &d, ring, &hit, &t, &p), ERR_OK);
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(RayHitTriangles(&o, &d, nullptr, &hit, &t, &p), ERR_BAD_ARG);
  EXPECT_EQ(RayHitTriangles(&o, &d, ring, nullptr, &t, &p), ERR_BAD_ARG);
  EXPECT_EQ(RayHitTriangles(&o, &d, ring, &hit, nullptr, &p), ERR_BAD_ARG);
  RingDestroy(&ring);
}

}  // namespace

// The ray-triangle test against an independent computation on random input
// (fixed seed): the ray's crossing with the triangle's plane and the
// crossing's barycentric coordinates. Both faces are hit, only crossings ahead
// of the origin count, and the parameter is in multiples of the direction.
namespace {

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

TEST(TriRayHit, AgreesWithPlaneAndBarycentricReference) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  int hits = 0, misses = 0, backFace = 0;
  for (int i = 0; i < 50000; ++i) {
    const Vec3_t c[3] = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
    const Vec3_t n = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
    const double area2 = std::sqrt(Dot(n, n));
    // The length of n is twice the triangle's area; for slivers the divisions below would make the
    // reference itself unreliable.
    if (area2 < 0.05) continue;
    const Vec3_t o{u(rng), u(rng), u(rng)};
    const Vec3_t d{u(rng), u(rng), u(rng)};
    const double den = Dot(n, d);
    // Dividing out both lengths leaves the sine of the angle between ray and plane; below 0.001
    // the crossing is too sensitive to rounding.
    if (std::fabs(den) < 1e-3 * std::sqrt(Dot(d, d)) * area2) continue;
    const double s = Dot(n, Sub(c[0], o)) / den;
    const Vec3_t x{o.x + s * d.x, o.y + s * d.y, o.z + s * d.z};
    // Barycentric coordinates of x: the signed sub-areas over the whole.
    double bary[3];
    // Entry k uses the two corners other than k, so it is 1 at corner k, 0 on the opposite edge
    // and negative beyond that edge.
    for (int k = 0; k < 3; ++k) bary[k] = Dot(Cross(Sub(c[(k + 1) % 3], x), Sub(c[(k + 2) % 3], x)), n) / Dot(n, n);
    // The smallest of s and the three weights decides: s = 0.8 with weights 0.5, 0.6 and -0.1
    // gives -0.1, a miss.
    double margin = s;
    for (double b : bary) margin = std::min(margin, b);
    // This close to an edge or to the origin, rounding could tip the result either way.
    if (std::fabs(margin) < 1e-9) continue;
    const bool want = margin > 0;
    OneTriangle t(c[0], c[1], c[2]);
    double got = -7;
    const int32_t hit = TriRayHit(&o, &d, &t.tri, &got);
    ASSERT_EQ(hit, want ? 1 : 0) << i;
    if (hit) {
      ++hits;
      if (den > 0) ++backFace;
      EXPECT_NEAR(got, s, 1e-9 * (1 + std::fabs(s)));
    } else {
      ++misses;
      EXPECT_EQ(got, -7);
    }
  }
  // Without these counts the loop could pass while the skips above discard nearly every sample.
  EXPECT_GT(hits, 2000);
  EXPECT_GT(backFace, 500);
  EXPECT_GT(misses, 2000);
}
