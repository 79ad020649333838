// The ray-triangle test against an independent computation on random input
// (fixed seed): the ray's crossing with the triangle's plane and the
// crossing's barycentric coordinates. Both faces are hit, only crossings ahead
// of the origin count, and the parameter is in multiples of the direction.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mesh/Tri.h"
#include "mesh/mesh.h"

namespace {

struct FreeTriangle {
  MeshVertex_t v[3]{};
  MeshEdge_t e[3]{};
  MeshTriangle_t tri{};
  FreeTriangle(const Vec3_t c[3]) {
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

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

TEST(GeomReviewTriRayHit, AgreesWithPlaneAndBarycentricReference) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  int hits = 0, misses = 0, backFace = 0;
  for (int i = 0; i < 50000; ++i) {
    const Vec3_t c[3] = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
    const Vec3_t n = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
    const double area2 = std::sqrt(Dot(n, n));
    if (area2 < 0.05) continue;
    const Vec3_t o{u(rng), u(rng), u(rng)};
    const Vec3_t d{u(rng), u(rng), u(rng)};
    const double den = Dot(n, d);
    if (std::fabs(den) < 1e-3 * std::sqrt(Dot(d, d)) * area2) continue;
    const double s = Dot(n, Sub(c[0], o)) / den;
    const Vec3_t x{o.x + s * d.x, o.y + s * d.y, o.z + s * d.z};
    // Barycentric coordinates of x: the signed sub-areas over the whole.
    double bary[3];
    for (int k = 0; k < 3; ++k) bary[k] = Dot(Cross(Sub(c[(k + 1) % 3], x), Sub(c[(k + 2) % 3], x)), n) / Dot(n, n);
    double margin = s;
    for (double b : bary) margin = std::min(margin, b);
    if (std::fabs(margin) < 1e-9) continue;
    const bool want = margin > 0;
    FreeTriangle t(c);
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
  EXPECT_GT(hits, 2000);
  EXPECT_GT(backFace, 500);
  EXPECT_GT(misses, 2000);
}
