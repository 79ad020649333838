// Merging the coincident edges of a welded triangle soup: the result against
// a scan of every incidence list (the direct form of the rule, quadratic in
// a vertex's valence) on fans, doubled fans and random soups, and the
// topology of fans, disks and cylinders far beyond what that scan could
// afford.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "base/tol.h"
#include "mesh/MeshStock.h"
#include "mesh/mesh.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

bool Shown(const MeshTriangle_t* t) { return t != nullptr && !(t->flags & MESH_F_HIDDEN); }

void MoveOnto(MeshEdge_t* E, MeshEdge_t* X) {
  bool kept = false;
  MeshTriangle_t** xs[2] = {&X->t0, &X->t1};
  for (MeshTriangle_t** slot : xs) {
    MeshTriangle_t* T = *slot;
    if (!Shown(T)) continue;
    MeshTriangle_t** target = !Shown(E->t0) ? &E->t0 : (!Shown(E->t1) ? &E->t1 : nullptr);
    if (target == nullptr) {
      kept = true;
      continue;
    }
    if (T->e0 == X) T->e0 = E;
    if (T->e1 == X) T->e1 = E;
    if (T->e2 == X) T->e2 = E;
    *target = T;
  }
  if (!kept) X->flags |= MESH_F_HIDDEN;
}

// The rule as written: for every edge, every entry of its first end's list
// that joins the same two vertices.
void JudgeMerge(Mesh_t* mesh) {
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    MeshEdge_t* E = &mesh->edges[i];
    if (E->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* a = E->end0;
    MeshVertex_t* b = E->end1;
    if (a == nullptr || b == nullptr) continue;
    for (int32_t k = 0; k < a->edgeListCount && !(E->flags & MESH_F_HIDDEN); ++k) {
      MeshEdge_t* X = a->edgeList[k];
      if (X == nullptr || X == E || (X->flags & MESH_F_HIDDEN)) continue;
      if (!((X->end0 == a && X->end1 == b) || (X->end0 == b && X->end1 == a))) continue;
      if (Shown(E->t0) && Shown(E->t1)) {
        X->flags |= MESH_F_HIDDEN;
      } else if (Shown(X->t0) && Shown(X->t1)) {
        E->flags |= MESH_F_HIDDEN;
      } else {
        MoveOnto(E, X);
      }
    }
  }
}

using Soup = std::vector<std::array<Vec3_t, 3>>;

MeshPtr Welded(const Soup& soup) {
  MeshPtr m = NewMesh(static_cast<int32_t>(soup.size()) + 1);
  for (const auto& t : soup) EXPECT_EQ(AddTri(m.get(), t[0], t[1], t[2]), ERR_OK);
  EXPECT_EQ(MeshWeldVertices(kTolZero, m.get()), ERR_OK);
  EXPECT_EQ(MeshDropCollapsedEdges(m.get()), ERR_OK);
  return m;
}

int32_t IndexOf(const Mesh_t* m, const MeshTriangle_t* t) { return t == nullptr ? -1 : static_cast<int32_t>(t - m->triangles); }
int32_t IndexOf(const Mesh_t* m, const MeshEdge_t* e) { return e == nullptr ? -1 : static_cast<int32_t>(e - m->edges); }

void ExpectSameMerge(const Soup& soup) {
  MeshPtr ours = Welded(soup);
  MeshPtr judged = Welded(soup);
  ASSERT_EQ(MeshMergeCoincidentEdges(ours.get()), ERR_OK);
  JudgeMerge(judged.get());
  ASSERT_EQ(ours->edgeCount, judged->edgeCount);
  for (int32_t i = 0; i < ours->edgeCount; ++i) {
    const MeshEdge_t& a = ours->edges[i];
    const MeshEdge_t& b = judged->edges[i];
    EXPECT_EQ(a.flags & MESH_F_HIDDEN, b.flags & MESH_F_HIDDEN) << "edge " << i;
    EXPECT_EQ(IndexOf(ours.get(), a.t0), IndexOf(judged.get(), b.t0)) << "edge " << i;
    EXPECT_EQ(IndexOf(ours.get(), a.t1), IndexOf(judged.get(), b.t1)) << "edge " << i;
  }
  for (int32_t i = 0; i < ours->triangleCount; ++i) {
    const MeshTriangle_t& a = ours->triangles[i];
    const MeshTriangle_t& b = judged->triangles[i];
    EXPECT_EQ(IndexOf(ours.get(), a.e0), IndexOf(judged.get(), b.e0)) << "triangle " << i;
    EXPECT_EQ(IndexOf(ours.get(), a.e1), IndexOf(judged.get(), b.e1)) << "triangle " << i;
    EXPECT_EQ(IndexOf(ours.get(), a.e2), IndexOf(judged.get(), b.e2)) << "triangle " << i;
  }
}

// n triangles around the origin; `turns` times round (more than once
// stacks triangles on the same spokes), every `flipEvery`-th reversed.
Soup Fan(int32_t n, int32_t turns = 1, int32_t flipEvery = 0, double radius = 10.0) {
  Soup soup;
  const Vec3_t c{0, 0, 0};
  for (int32_t t = 0; t < turns; ++t) {
    for (int32_t i = 0; i < n; ++i) {
      const double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
      const Vec3_t p{radius * std::cos(a0), radius * std::sin(a0), 0};
      const Vec3_t q{radius * std::cos(a1), radius * std::sin(a1), 0};
      if (flipEvery > 0 && i % flipEvery == 0)
        soup.push_back({c, q, p});
      else
        soup.push_back({c, p, q});
    }
  }
  return soup;
}

TEST(MeshMergeCoincidentEdges, FansMergeAsTheScanOfEveryListDoes) {
  struct Case {
    int32_t n, turns, flipEvery;
  };
  const Case cases[] = {{3, 1, 0}, {16, 1, 0}, {17, 1, 5}, {200, 1, 0}, {64, 2, 0}, {64, 3, 7}, {500, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " triangles, " << c.turns << " turns, flip " << c.flipEvery);
    ExpectSameMerge(Fan(c.n, c.turns, c.flipEvery));
  }
}

// Triangles over a small lattice of points, so that edges are shared by
// two, three or more triangles in both directions.
TEST(MeshMergeCoincidentEdges, RandomNonManifoldSoupsMergeAsTheScanDoes) {
  std::mt19937 rng(39);
  std::uniform_int_distribution<int> coord(0, 3);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Soup soup;
    const int count = 20 + round * 5;
    while (static_cast<int>(soup.size()) < count) {
      std::array<Vec3_t, 3> t;
      for (Vec3_t& p : t) p = Vec3_t{double(coord(rng)), double(coord(rng)), double(coord(rng) % 2)};
      const Vec3_t u{t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
      const Vec3_t v{t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
      const Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
      if (n.x * n.x + n.y * n.y + n.z * n.z < 1e-9) continue;
      soup.push_back(t);
    }
    ExpectSameMerge(soup);
  }
}

// A closed fan of n triangles has n spokes and n rim edges, every spoke
// between two triangles; the centre's list holds every spoke.
void ExpectClosedFan(Mesh_t* m, int32_t n) {
  EXPECT_EQ(VisibleCount(m->triangles, m->triangleCount), n);
  EXPECT_EQ(VisibleCount(m->edges, m->edgeCount), 2 * n);
  int32_t shared = 0;
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    const MeshEdge_t& e = m->edges[i];
    if (e.flags & MESH_F_HIDDEN) continue;
    if (Shown(e.t0) && Shown(e.t1)) ++shared;
  }
  EXPECT_EQ(shared, n);
}

TEST(MeshBuildTopology, FansOfManyTrianglesAroundOneVertex) {
  // The soup has n copies of the centre: the weld gathers n incident edges
  // on one vertex and the merge scans them, both in time near-linear in n.
  for (int32_t n : {1000, 20000, 100000}) {
    SCOPED_TRACE(n);
    const Soup soup = Fan(n);
    MeshPtr m = NewMesh(n + 1);
    for (const auto& t : soup) ASSERT_EQ(AddTri(m.get(), t[0], t[1], t[2]), ERR_OK);
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    ExpectClosedFan(m.get(), n);
  }
}

TEST(MeshCreateDisk, FineTolerancesGiveFineDisksOrRefuseThem) {
  const Vec3_t centre{1, 2, 3};
  struct Case {
    double tolerance;
    ErrorKind expected;
  };
  const Case cases[] = {{1e-4, ERR_OK}, {1e-6, ERR_OK}, {1e-8, ERR_OK}, {1e-12, ERR_TOL_TOO_SMALL},
                        {1e-20, ERR_TOL_TOO_SMALL}, {1e-300, ERR_TOL_TOO_SMALL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    Mesh_t* raw = nullptr;
    ASSERT_EQ(MeshCreateDisk(c.tolerance, &centre, 10.0, &raw), c.expected);
    MeshPtr m(raw);
    if (c.expected != ERR_OK) {
      EXPECT_EQ(raw, nullptr);
      continue;
    }
    // The sector count of the chord rule, 2 pi r / 2c.
    const double half = std::sqrt(100.0 - (10.0 - c.tolerance) * (10.0 - c.tolerance));
    const int32_t n = static_cast<int32_t>(std::trunc(2 * M_PI * 10.0 / (2 * half)));
    ExpectClosedFan(m.get(), n);
  }
}

TEST(MeshCreateStockCylinder, ATolerancePastTheSectorLimitIsRefused) {
  const Vec3_t centre{0, 0, 0}, x{1, 0, 0}, axis{0, 0, 1};
  for (double tolerance : {1e-13, 1e-200}) {
    Mesh_t* raw = nullptr;
    EXPECT_EQ(MeshCreateStockCylinder(&centre, &x, &axis, 5.0, 10.0, &raw, 1, tolerance), ERR_TOL_TOO_SMALL)
        << tolerance;
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(MeshCreateFrustum(&centre, &x, &axis, 5.0, 10.0, 4.0, &raw, 1, tolerance), ERR_TOL_TOO_SMALL)
        << tolerance;
    EXPECT_EQ(raw, nullptr);
  }
  Mesh_t* raw = nullptr;
  ASSERT_EQ(MeshCreateStockCylinder(&centre, &x, &axis, 5.0, 10.0, &raw, 1, 1e-5), ERR_OK);
  MeshPtr m(raw);
  EXPECT_GT(VisibleCount(m->triangles, m->triangleCount), 3000);
}

}  // namespace
