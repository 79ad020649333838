// The box tree over bare triangles: the pairs a query finds against every
// pair tested with the triangle test, for placed models, box models and the
// first-contact stop.
#include "spatial/rapid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Tri = std::array<std::array<double, 3>, 3>;

// The model's triangles point into this table through their element pointer.
struct Soup {
  // Build gives the model the addresses of these elements, so nothing may be added between that
  // and the end of the build: a growing vector would move the triangles away from the stored
  // pointers.
  std::vector<Tri> tris;
};

// Passed to RapidModelBuildWith as the reader of corners. It undoes the cast made in Build: the
// element pointer is really the address of a Tri, so code that reads it as a MeshTriangle_t would
// read the wrong layout.
bool SoupCorners(const RapidTriangle_t* t, double corners[3][3]) {
  const Tri* tri = reinterpret_cast<const Tri*>(t->triangle);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) corners[k][i] = (*tri)[static_cast<size_t>(k)][static_cast<size_t>(i)];
  return true;
}

// Frees the model at the end of the scope, also when a failed ASSERT leaves the test early.
struct Model {
  RapidModel_t* m = nullptr;
  ~Model() { RapidModelFree(&m); }
};

struct Result {
  RapidResult_t* r = nullptr;
  ~Result() { RapidResultFree(&r); }
};

// Returns void because gtest's ASSERT macros need it, so the model comes back through a pointer.
void Build(Soup* soup, Model* model) {
  ASSERT_EQ(RapidModelNew(&model->m), ERR_OK);
  // Added in the soup's order, since the tests take a pair's ids as positions in tris.
  for (Tri& t : soup->tris)
    ASSERT_EQ(RapidModelAddTriangle(model->m, nullptr, reinterpret_cast<MeshTriangle_t*>(&t)), ERR_OK);
  ASSERT_EQ(RapidModelBuildWith(model->m, SoupCorners), ERR_OK);
}

// Fine teeth around a circle, a fan of triangles around one point, and a
// random cloud; sizes that users' parts and tools have.
Soup Teeth(double cx, double cy, double z, int n) {
  Soup s;
  for (int k = 0; k < n; ++k) {
    // Neighbours share a base corner, as a1 of one tooth is a0 of the next. With n = 180, tooth 0
    // has its base at 0 and 2 degrees and its tip at 1 degree, further out and 0.5 higher.
    const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n, am = (a0 + a1) / 2;
    s.tris.push_back(Tri{{{cx + 10 * std::cos(a0), cy + 10 * std::sin(a0), z},
                          {cx + 10 * std::cos(a1), cy + 10 * std::sin(a1), z},
                          {cx + 10.6 * std::cos(am), cy + 10.6 * std::sin(am), z + 0.5}}});
  }
  return s;
}

// A shallow cone: every triangle has the corner (cx, cy, z), and the rim lies at radius 8, one
// unit higher.
Soup Fan(double cx, double cy, double z, int n) {
  Soup s;
  for (int k = 0; k < n; ++k) {
    const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
    s.tris.push_back(Tri{{{cx, cy, z}, {cx + 8 * std::cos(a0), cy + 8 * std::sin(a0), z + 1},
                          {cx + 8 * std::cos(a1), cy + 8 * std::sin(a1), z + 1}}});
  }
  return s;
}

// The first corner lies within the spread on each axis and the other two within 2 of it, which
// keeps the triangles small beside the cloud.
Soup Cloud(std::mt19937* rng, int n, double spread) {
  Soup s;
  std::uniform_real_distribution<double> u(-spread, spread), d(-2, 2);
  for (int k = 0; k < n; ++k) {
    const double x = u(*rng), y = u(*rng), z = u(*rng);
    s.tris.push_back(Tri{{{x, y, z}, {x + d(*rng), y + d(*rng), z + d(*rng)}, {x + d(*rng), y + d(*rng), z + d(*rng)}}});
  }
  return s;
}

// Turns by R, then shifts by T; k is the corner and i the axis.
void Apply(const double R[3][3], const double T[3], const Tri& t, double out[3][3]) {
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      out[k][i] = R[i][0] * t[k][0] + R[i][1] * t[k][1] + R[i][2] * t[k][2] + T[i];
}

// The judge: both soups are placed in the common frame and each triangle of a is tested with each
// of b, with no boxes in between. A pair is (position in a, position in b).
std::set<std::pair<int, int>> PairsByWalk(const Soup& a, const double Ra[3][3], const double Ta[3], const Soup& b,
                                          const double Rb[3][3], const double Tb[3]) {
  std::set<std::pair<int, int>> out;
  for (size_t i = 0; i < a.tris.size(); ++i) {
    double p[3][3];
    Apply(Ra, Ta, a.tris[i], p);
    for (size_t j = 0; j < b.tris.size(); ++j) {
      double q[3][3];
      Apply(Rb, Tb, b.tris[j], q);
      if (RapidTrianglesTouch(p, q)) out.insert({static_cast<int>(i), static_cast<int>(j)});
    }
  }
  return out;
}

void RotationZ(double a, double R[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double m[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = m[i][j];
}

TEST(RapidCollide, FindsThePairsOfAWalkOverAllPairs) {
  std::mt19937 rng(23);
  struct Case {
    Soup a, b;
  };
  std::vector<Case> cases;
  cases.push_back({Teeth(0, 0, 0, 180), Teeth(0.4, 0.3, 0.1, 150)});
  cases.push_back({Fan(0, 0, 0, 64), Fan(1, 0.5, 0.5, 48)});
  cases.push_back({Cloud(&rng, 300, 10), Cloud(&rng, 250, 10)});
  cases.push_back({Teeth(0, 0, 0, 90), Fan(9, 0, 0, 40)});
  // The shift in x, y and z, then the angle about z in radians, for the first model; the second
  // stays where it was built.
  const double shifts[][4] = {{0, 0, 0, 0}, {0.7, -0.2, 0.05, 0.3}, {3, 1, -0.5, 1.9}};
  for (Case& c : cases) {
    Model ma, mb;
    Build(&c.a, &ma);
    Build(&c.b, &mb);
    for (const auto& sh : shifts) {
      double R1[3][3], R2[3][3];
      RotationZ(sh[3], R1);
      RotationZ(0, R2);
      const double T1[3] = {sh[0], sh[1], sh[2]}, T2[3] = {0, 0, 0};
      Result res;
      // The result doubles as the number of pairs, which is compared with the walk's count below.
      const ErrorKind n = RapidCollideUnitScale(ma.m, R1, T1, mb.m, R2, T2, 0, &res.r);
      ASSERT_GE(n, 0);
      std::set<std::pair<int, int>> got;
      for (int k = 0; k < RapidResultPairCount(res.r); ++k) {
        const RapidPair_t& p = RapidResultPairs(res.r)[k];
        EXPECT_TRUE(got.insert({p.id1, p.id2}).second) << "a pair given twice";
      }
      const auto want = PairsByWalk(c.a, R1, T1, c.b, R2, T2);
      EXPECT_EQ(got, want);
      EXPECT_EQ(n, static_cast<ErrorKind>(want.size()));
      // The first contact only: one pair when there is any.
      Result first;
      // Which pair comes first is left open; it only has to be one of those the walk found.
      const ErrorKind f = RapidCollideUnitScale(ma.m, R1, T1, mb.m, R2, T2, kRapidFirstContact, &first.r);
      EXPECT_EQ(f, want.empty() ? 0 : 1);
      if (f == 1) {
        const RapidPair_t& p = RapidResultPairs(first.r)[0];
        EXPECT_TRUE(want.count({p.id1, p.id2}));
      }
    }
  }
}

TEST(RapidCollide, BoxModelMeetsTheTrianglesInsideIt) {
  std::mt19937 rng(4);
  Soup cloud = Cloud(&rng, 400, 12);
  Model tree, box;
  Build(&cloud, &tree);
  // The sizes are full lengths: 6, 4 and 3 around the centre give x from -2 to 4, y from -4 to 0
  // and z from -1 to 2, the bounds in bl and bh below.
  const Vec3_t x{1, 0, 0}, y{0, 1, 0}, centre{1, -2, 0.5}, sizes{6, 4, 3};
  ASSERT_EQ(RapidModelFromBox(&x, &y, &centre, &sizes, &box.m), ERR_OK);
  Result res;
  double I[3][3];
  RotationZ(0, I);
  const double zero[3] = {0, 0, 0};
  ASSERT_GE(RapidCollideUnitScale(box.m, I, zero, tree.m, I, zero, 0, &res.r), 0);
  std::set<int> got;
  for (int k = 0; k < RapidResultPairCount(res.r); ++k) {
    // A box model has no triangle to name, so its side of the pair carries -1.
    EXPECT_EQ(RapidResultPairs(res.r)[k].id1, -1);
    got.insert(RapidResultPairs(res.r)[k].id2);
  }
  // Every triangle with a corner strictly inside the box is found; every
  // triangle found comes within reach of the box: its leaf box, a rectangle
  // around it in its plane, lies within 1.5 times its longest side of each
  // corner.
  for (size_t i = 0; i < cloud.tris.size(); ++i) {
    bool inside = false, near = true;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const auto& p : cloud.tris[i]) {
      // Half of each size around the centre; strict, so a corner on a face does not count as
      // inside.
      inside = inside || (std::fabs(p[0] - 1) < 3 && std::fabs(p[1] + 2) < 2 && std::fabs(p[2] - 0.5) < 1.5);
      for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], p[static_cast<size_t>(k)]), hi[k] = std::fmax(hi[k], p[static_cast<size_t>(k)]);
    }
    double side = 0;
    for (int a = 0; a < 3; ++a) {
      const auto& p = cloud.tris[i][static_cast<size_t>(a)];
      const auto& q = cloud.tris[i][static_cast<size_t>((a + 1) % 3)];
      side = std::fmax(side, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    }
    const double reach = 1.5 * side + 1e-9;
    const double bl[3] = {-2, -4, -1}, bh[3] = {4, 0, 2};
    // Overlap with the box grown by reach on each axis. A longest side of 2 gives a reach of 3, so
    // in x the triangle must meet the range from -5 to 7.
    for (int k = 0; k < 3; ++k) near = near && lo[k] <= bh[k] + reach && hi[k] >= bl[k] - reach;
    // Two one-way checks: a triangle near the box with no corner inside may be found or not.
    if (inside) {
      EXPECT_TRUE(got.count(static_cast<int>(i))) << i;
    }
    if (got.count(static_cast<int>(i))) {
      EXPECT_TRUE(near) << i;
    }
  }
}

// The same model goes through each refusal and is then built, so a refused call must leave it
// usable.
TEST(RapidModelBuildWith, RefusesWhatCannotBeBuilt) {
  Model m;
  EXPECT_EQ(RapidModelBuildWith(nullptr, SoupCorners), ERR_BAD_ARG);
  ASSERT_EQ(RapidModelNew(&m.m), ERR_OK);
  EXPECT_EQ(RapidModelBuildWith(m.m, SoupCorners), kRapidNoTriangles);
  Tri t{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  ASSERT_EQ(RapidModelAddTriangle(m.m, nullptr, reinterpret_cast<MeshTriangle_t*>(&t)), ERR_OK);
  EXPECT_EQ(RapidModelBuildWith(m.m, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(RapidModelAddTriangle(m.m, nullptr, nullptr), ERR_BAD_ARG);
  ASSERT_EQ(RapidModelBuildWith(m.m, SoupCorners), ERR_OK);
  EXPECT_EQ(m.m->state, RAPID_STATE_BUILT);
  // Corner 1 of t is (1, 0, 0), so this shows that the build stored what SoupCorners gave.
  EXPECT_EQ(m.m->triangles[0].corners[1][0], 1);
  EXPECT_EQ(RapidModelNew(nullptr), ERR_BAD_ARG);
}

}  // namespace
