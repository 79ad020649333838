#include "surface/Qtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/nurbs_records.h"

namespace {

// Splits a leaf four ways at its middle (as the builder and balancing do).
void Split4(QTree_t* c) {
  double cu = c->center.x, cv = c->center.y, hu = c->extentPlusU / 2, hv = c->extentPlusV / 2;
  for (int32_t k = 0; k < 4; ++k) {
    double u = (k == 1 || k == 2) ? cu + hu : cu - hu;
    double v = (k == 2 || k == 3) ? cv + hv : cv - hv;
    c->child[k] = QtreeNewCell(c, u, v, hu, hu, hv, hv);
  }
}

void SplitU(QTree_t* c) {
  double cu = c->center.x, cv = c->center.y, hu = c->extentPlusU / 2;
  QTree_t* a = QtreeNewCell(c, cu - hu, cv, hu, hu, c->extentMinusV, c->extentPlusV);
  QTree_t* b = QtreeNewCell(c, cu + hu, cv, hu, hu, c->extentMinusV, c->extentPlusV);
  c->child[0] = c->child[3] = a;
  c->child[1] = c->child[2] = b;
}

std::vector<QTree_t*> Leaves(QTree_t* root) {
  QtreeListNode_t* list = nullptr;
  EXPECT_EQ(QtreeListLeaves(root, &list), ERR_OK);
  std::vector<QTree_t*> out;
  for (QtreeListNode_t* n = list; n != nullptr;) {
    out.push_back(n->cell);
    n = static_cast<QtreeListNode_t*>(n->next);
    if (n == list) break;
  }
  BsListFreeAll(reinterpret_cast<BsListNode_t**>(&list));
  return out;
}

struct Mesh {
  std::vector<double> uv;
  std::vector<int32_t> tri;
};

Mesh MeshOf(QTree_t* root) {
  Mesh m;
  int32_t nv = 0, nt = 0;
  Array_t *va = nullptr, *ta = nullptr;
  EXPECT_EQ(QtreeVertexArrayUV(root, &nv, &va), ERR_OK);
  EXPECT_EQ(QtreeTriangleIndices(root, &nt, &ta), ERR_OK);
  if (va == nullptr || ta == nullptr) {
    ArrayFree(va);
    ArrayFree(ta);
    return m;
  }
  EXPECT_EQ(ArrayCount(va), 2 * nv);
  EXPECT_EQ(ArrayCount(ta), 3 * nt);
  for (int32_t i = 0; i < 2 * nv; ++i) m.uv.push_back(*static_cast<double*>(ArrayAt(va, i)));
  for (int32_t i = 0; i < 3 * nt; ++i) m.tri.push_back(*static_cast<int32_t*>(ArrayAt(ta, i)));
  ArrayFree(va);
  ArrayFree(ta);
  return m;
}

double SignedArea(const Mesh& m, size_t t) {
  const double* a = &m.uv[2 * m.tri[t]];
  const double* b = &m.uv[2 * m.tri[t + 1]];
  const double* c = &m.uv[2 * m.tri[t + 2]];
  return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

// Every triangle counter-clockwise, areas summing to the root's, and every
// edge inside the root shared by exactly two triangles (no crack, mid-side
// vertices used on both sides).
void ExpectWatertight(const Mesh& m, double u0, double u1, double v0, double v1) {
  double area = 0.0;
  std::map<std::pair<int32_t, int32_t>, int32_t> edges;
  for (size_t t = 0; t < m.tri.size(); t += 3) {
    double a = SignedArea(m, t);
    EXPECT_GT(a, 0.0);
    area += a;
    for (int32_t k = 0; k < 3; ++k) {
      int32_t i = m.tri[t + k], j = m.tri[t + (k + 1) % 3];
      ++edges[{std::min(i, j), std::max(i, j)}];
    }
  }
  EXPECT_NEAR(area, (u1 - u0) * (v1 - v0), 1e-12);
  for (const auto& [e, n] : edges) {
    const double* a = &m.uv[2 * e.first];
    const double* b = &m.uv[2 * e.second];
    bool boundary = (a[0] == u0 && b[0] == u0) || (a[0] == u1 && b[0] == u1) || (a[1] == v0 && b[1] == v0) ||
                    (a[1] == v1 && b[1] == v1);
    EXPECT_EQ(n, boundary ? 1 : 2) << "edge " << e.first << "-" << e.second;
  }
}

TEST(Qtree, RootLeaf) {
  QTree_t* root = nullptr;
  ASSERT_EQ(QtreeCreateRoot(0, 2, 0, 1, &root), ERR_OK);
  Mesh m = MeshOf(root);
  ASSERT_EQ(m.uv.size(), 8u);
  const double corners[8] = {0, 0, 2, 0, 2, 1, 0, 1};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(m.uv[i], corners[i]);
  EXPECT_EQ(m.tri, (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
  int32_t cells = 0, inner = 0, leaves = 0;
  ASSERT_EQ(QtreeCountCells(root, &cells, &inner, &leaves), ERR_OK);
  EXPECT_EQ(cells, 1);
  int32_t mask = -1;
  EXPECT_EQ(QtreeOpenSides(root, &mask), 1);
  EXPECT_EQ(mask, 15);
  QtreeFree(&root);
  EXPECT_EQ(root, nullptr);
}

TEST(Qtree, FourWayAndTwoWaySplits) {
  QTree_t* root = nullptr;
  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  Split4(root);
  Mesh m = MeshOf(root);
  EXPECT_EQ(m.uv.size(), 18u);
  EXPECT_EQ(m.tri.size(), 24u);
  int32_t centre = root->child[0]->cornerIndex[2];
  EXPECT_EQ(root->child[1]->cornerIndex[3], centre);
  EXPECT_EQ(root->child[2]->cornerIndex[0], centre);
  EXPECT_EQ(root->child[3]->cornerIndex[1], centre);
  EXPECT_EQ(m.uv[2 * centre], 0.5);
  ExpectWatertight(m, 0, 1, 0, 1);
  EXPECT_EQ(QtreeNeighbour(1, root->child[0]), root->child[1]);
  EXPECT_EQ(QtreeNeighbour(2, root->child[1]), root->child[2]);
  EXPECT_EQ(QtreeNeighbour(3, root->child[0]), nullptr);
  int32_t mask = 0;
  EXPECT_EQ(QtreeOpenSides(root->child[2], &mask), 1);
  EXPECT_EQ(mask, 2 | 4);
  QtreeFree(&root);

  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  SplitU(root);
  EXPECT_EQ(root->child[0], root->child[3]);
  EXPECT_EQ(QtreeIsSplitU(root), 1);
  EXPECT_EQ(QtreeIsSplitV(root), 0);
  int32_t cells = 0, inner = 0, leaves = 0;
  ASSERT_EQ(QtreeCountCells(root, &cells, &inner, &leaves), ERR_OK);
  EXPECT_EQ(cells, 3);
  EXPECT_EQ(leaves, 2);
  std::vector<QTree_t*> l = Leaves(root);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_LT(l[0]->center.x, l[1]->center.x);
  EXPECT_EQ(QtreeCountCells(root->child[0], &cells, &inner, &leaves), ERR_BAD_ARG);
  QtreeFree(&root);
}

// A leaf beside a larger leaf has no neighbour there; a leaf beside a
// neighbour split once along the shared side gets that side's mid-side
// vertex and three triangles (masks 1, 2, 4, 8).
TEST(Qtree, NeighboursAndMidSideVertices) {
  for (int32_t q = 0; q < 4; ++q) {
    QTree_t* root = nullptr;
    ASSERT_EQ(QtreeCreateRoot(0, 4, 0, 4, &root), ERR_OK);
    Split4(root);
    Split4(root->child[q]);
    // A small leaf facing a larger quadrant across the root's middle.
    QTree_t* small = root->child[q]->child[(q + 1) % 4];
    int32_t across = (q + 1) % 4;  // the side of `small` on the quadrant's outer... find one facing a big leaf
    (void)across;
    int32_t count = -1;
    for (int32_t a = 0; a < 4; ++a) {
      QTree_t* n = QtreeNeighbour(a, small);
      if (n != nullptr && QtreeIsLeaf(n) && n->extentPlusU > small->extentPlusU) ADD_FAILURE() << "larger neighbour";
      if (n == nullptr) {
        ASSERT_EQ(QtreeCountNeighbourLeaves(a, small, &count), ERR_OK);
        EXPECT_EQ(count, 0);
      }
    }
    MeshOf(root);  // numbers the corners
    // The two quadrants beside q see two leaves across their shared side.
    for (int32_t other : {(q + 1) % 4, (q + 3) % 4}) {
      QTree_t* leaf = root->child[other];
      int32_t mask = 0, mid[4];
      ASSERT_EQ(QtreeLeafMidSideVertices(leaf, &mask, mid), ERR_OK);
      ASSERT_EQ(__builtin_popcount(mask), 1);
      int32_t side = __builtin_ctz(mask);
      EXPECT_EQ(QtreeNeighbour(side, leaf), root->child[q]);
      Vec3_t p;
      ASSERT_EQ(QtreeLeafMidSidePoint(side, leaf, &p), ERR_OK);
      Vec3_t a, b;
      QtreeCorner(side, leaf, &a);
      QtreeCorner((side + 1) % 4, leaf, &b);
      EXPECT_EQ(p.x, (a.x + b.x) / 2);
      EXPECT_EQ(p.y, (a.y + b.y) / 2);
      Array_t* idx = nullptr;
      ArrayCreate(sizeof(int32_t), 16, 16, &idx);
      int32_t n = 0;
      ASSERT_EQ(QtreeTriangulateLeaf(leaf, &n, idx), ERR_OK);
      EXPECT_EQ(n, 3);
      ArrayFree(idx);
    }
    ExpectWatertight(MeshOf(root), 0, 4, 0, 4);
    QtreeFree(&root);
  }
}

// Each of the 16 masks tiles its leaf exactly: a leaf of a 4 x 4 grid with
// the neighbours of the mask's sides split once more.
TEST(Qtree, SixteenMasksTileTheLeaf) {
  for (int32_t mask = 0; mask < 16; ++mask) {
    QTree_t* root = nullptr;
    ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
    Split4(root);
    for (QTree_t* q : root->child) Split4(q);
    QTree_t* leaf = root->child[0]->child[2];  // the grid cell (1, 1)
    for (int32_t side = 0; side < 4; ++side) {
      if (mask & (1 << side)) Split4(QtreeNeighbour(side, leaf));
    }
    Mesh m = MeshOf(root);
    int32_t got = 0, mid[4];
    ASSERT_EQ(QtreeLeafMidSideVertices(leaf, &got, mid), ERR_OK);
    EXPECT_EQ(got, mask);
    Array_t* idx = nullptr;
    ArrayCreate(sizeof(int32_t), 16, 16, &idx);
    int32_t n = 0;
    ASSERT_EQ(QtreeTriangulateLeaf(leaf, &n, idx), ERR_OK);
    Mesh local{m.uv, {}};
    for (int32_t i = 0; i < 3 * n; ++i) local.tri.push_back(*static_cast<int32_t*>(ArrayAt(idx, i)));
    double area = 0.0;
    for (size_t t = 0; t < local.tri.size(); t += 3) {
      double a = SignedArea(local, t);
      EXPECT_GT(a, 0.0) << "mask " << mask;
      area += a;
    }
    EXPECT_NEAR(area, 0.25 * 0.25, 1e-15) << "mask " << mask;
    ArrayFree(idx);
    ExpectWatertight(m, 0, 1, 0, 1);
    QtreeFree(&root);
  }
}

// Balancing: a quadrant split twice beside undivided quadrants splits the two
// quadrants beside it in halves; random trees balance into crack-free meshes.
TEST(Qtree, Balance) {
  QTree_t* root = nullptr;
  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  Split4(root);
  Split4(root->child[0]);
  Split4(root->child[0]->child[2]);
  ASSERT_EQ(QtreeBalance(root), ERR_OK);
  EXPECT_EQ(QtreeIsSplitV(root->child[1]), 1);
  EXPECT_EQ(QtreeIsSplitU(root->child[1]), 0);
  EXPECT_EQ(QtreeIsSplitU(root->child[3]), 1);
  EXPECT_EQ(QtreeIsSplitV(root->child[3]), 0);
  EXPECT_EQ(QtreeIsLeaf(root->child[2]), 1);
  ExpectWatertight(MeshOf(root), 0, 1, 0, 1);
  QtreeFree(&root);

  std::mt19937 rng(90);
  for (int32_t trial = 0; trial < 30; ++trial) {
    ASSERT_EQ(QtreeCreateRoot(-1, 3, 2, 4, &root), ERR_OK);
    for (int32_t k = 0; k < 12; ++k) {
      std::vector<QTree_t*> l = Leaves(root);
      Split4(l[std::uniform_int_distribution<size_t>(0, l.size() - 1)(rng)]);
    }
    ASSERT_EQ(QtreeBalance(root), ERR_OK);
    for (QTree_t* leaf : Leaves(root)) {
      for (int32_t a = 0; a < 4; ++a) {
        int32_t n = 0;
        QtreeCountNeighbourLeaves(a, leaf, &n);
        EXPECT_LT(n, 3);
      }
    }
    ExpectWatertight(MeshOf(root), -1, 3, 2, 4);
    QtreeFree(&root);
  }
}

// The ends of the leaves along one side of the rectangle [u0, u1] x
// [v0, v1] (3 at u0, 1 at u1, 0 at v0, 2 at v1), along the side, sorted.
std::vector<double> SideEnds(QTree_t* root, int32_t side, double u0, double u1, double v0, double v1) {
  std::vector<double> out;
  for (QTree_t* leaf : Leaves(root)) {
    const double lu = leaf->center.x - leaf->extentMinusU, hu = leaf->center.x + leaf->extentPlusU;
    const double lv = leaf->center.y - leaf->extentMinusV, hv = leaf->center.y + leaf->extentPlusV;
    const bool on = side == 3 ? lu == u0 : side == 1 ? hu == u1 : side == 0 ? lv == v0 : hv == v1;
    if (!on) continue;
    const bool alongV = side % 2 == 1;
    out.push_back(alongV ? lv : lu);
    out.push_back(alongV ? hv : hu);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Matching a seam: on random balanced trees the leaves along the two sides
// across the seam end at the same values afterwards (the mesh closes
// there), and the tree stays balanced and tiles its rectangle without a
// crack.
TEST(Qtree, MatchSeamEndsBothSidesAlike) {
  std::mt19937 rng(77);
  for (int32_t trial = 0; trial < 40; ++trial) {
    const int32_t direction = 1 + trial % 2;
    QTree_t* root = nullptr;
    ASSERT_EQ(QtreeCreateRoot(-1, 3, 2, 4, &root), ERR_OK);
    for (int32_t k = 0; k < 14; ++k) {
      std::vector<QTree_t*> l = Leaves(root);
      QTree_t* c = l[std::uniform_int_distribution<size_t>(0, l.size() - 1)(rng)];
      if (k % 3 == 2) {
        SplitU(c);
      } else {
        Split4(c);
      }
    }
    ASSERT_EQ(QtreeBalance(root), ERR_OK);
    const int32_t low = direction == 1 ? 3 : 0, high = direction == 1 ? 1 : 2;
    const bool differed = SideEnds(root, low, -1, 3, 2, 4) != SideEnds(root, high, -1, 3, 2, 4);
    ASSERT_EQ(QtreeMatchSeam(root, direction), ERR_OK);
    EXPECT_EQ(SideEnds(root, low, -1, 3, 2, 4), SideEnds(root, high, -1, 3, 2, 4))
        << "trial " << trial << (differed ? " (sides differed before)" : "");
    for (QTree_t* leaf : Leaves(root)) {
      for (int32_t a = 0; a < 4; ++a) {
        int32_t n = 0;
        QtreeCountNeighbourLeaves(a, leaf, &n);
        EXPECT_LT(n, 3);
      }
    }
    ExpectWatertight(MeshOf(root), -1, 3, 2, 4);
    QtreeFree(&root);
  }
  EXPECT_EQ(QtreeMatchSeam(nullptr, 1), ERR_BAD_ARG);
  QTree_t* root = nullptr;
  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  EXPECT_EQ(QtreeMatchSeam(root, 3), ERR_BAD_ARG);
  EXPECT_EQ(QtreeMatchSeam(root, 1), ERR_OK);
  EXPECT_EQ(QtreeIsLeaf(root), 1);
  QtreeFree(&root);
}

// Refinement towards a trace: a box around the split point splits once; a
// box in the far corner splits until a split point falls inside; a box of
// no width that no split point meets stops at the size bound.
TEST(Qtree, Refinement) {
  QTree_t* root = nullptr;
  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  Trace_t* inside = nurbstest::TraceOf({{0.4, 0.45, 0}, {0.6, 0.55, 0}});
  ASSERT_EQ(QtreeRefine(root, inside), ERR_OK);
  int32_t cells = 0;
  QtreeCountCells(root, &cells, nullptr, nullptr);
  EXPECT_EQ(cells, 3);
  QtreeFree(&root);

  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  Trace_t* corner = nurbstest::TraceOf({{0.9, 0.9, 0}, {0.95, 0.97, 0}});
  ASSERT_EQ(QtreeRefine(root, corner), ERR_OK);
  // The last split point lies inside the box, and only there.
  int32_t insideSplits = 0;
  struct Walk {
    static void Go(const QTree_t* q, int32_t* n) {
      if (QtreeIsLeaf(q)) return;
      if (q->center.x >= 0.9 && q->center.x <= 0.95 && q->center.y >= 0.9 && q->center.y <= 0.97) ++*n;
      Go(q->child[0], n);
      if (q->child[2] != q->child[0]) Go(q->child[2], n);
    }
  };
  Walk::Go(root, &insideSplits);
  EXPECT_EQ(insideSplits, 1);
  QtreeCountCells(root, &cells, nullptr, nullptr);
  EXPECT_GT(cells, 5);
  QtreeFree(&root);

  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  Trace_t* thin = nurbstest::TraceOf({{0.3 + 1e-12, 0.1, 0}, {0.3 + 1e-12, 0.2, 0}});  // no width
  ASSERT_EQ(QtreeRefine(root, thin), ERR_OK);
  QtreeCountCells(root, &cells, nullptr, nullptr);
  EXPECT_LE(cells, 2 * kQtreeRefineMaxSplits + 1);
  QtreeFree(&root);

  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  TraceListNode_t* list = nullptr;
  TraceListAppend(nurbstest::TraceOf({{0.1, 0.1, 0}, {0.12, 0.1, 0}, {0.12, 0.12, 0}, {0.1, 0.1, 0}}), &list);
  QtreeListNode_t* holding = nullptr;
  ASSERT_EQ(QtreeLeavesHoldingTraces(root, list, &holding), ERR_OK);
  ASSERT_EQ(BsListCount(holding), 1);
  EXPECT_EQ(holding->cell, root);
  BsListFreeAll(reinterpret_cast<BsListNode_t**>(&holding));
  ASSERT_EQ(QtreeRefineForTraces(root, list), ERR_OK);
  QtreeCountCells(root, &cells, nullptr, nullptr);
  EXPECT_GT(cells, 3);
  // Refined until a split point fell inside the loop: no leaf holds it whole.
  ASSERT_EQ(QtreeLeavesHoldingTraces(root, list, &holding), ERR_OK);
  EXPECT_EQ(holding, nullptr);
  TraceFreeList(&list);
  QtreeFree(&root);
  RingDestroy(&inside);
  RingDestroy(&corner);
  RingDestroy(&thin);
}

TEST(Qtree, Refusals) {
  QTree_t* root = nullptr;
  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &root), ERR_OK);
  Split4(root);
  int32_t n = 0;
  Array_t* a = nullptr;
  EXPECT_EQ(QtreeVertexArrayUV(root->child[0], &n, &a), ERR_BAD_ARG);
  EXPECT_EQ(QtreeBalance(root->child[1]), ERR_BAD_ARG);
  EXPECT_EQ(QtreeRefine(root, nullptr), ERR_BAD_ARG);
  Trace_t* t = nurbstest::TraceOf({{0.1, 0.1, 0}});
  EXPECT_EQ(QtreeRefine(root, t), ERR_BAD_ARG);  // not a leaf
  EXPECT_EQ(QtreeCountSideLeaves(0, nullptr, &n), ERR_BAD_ARG);
  EXPECT_EQ(QtreeCellContainsBox(nullptr, t), 0);
  EXPECT_EQ(QtreeIsLeaf(nullptr), 0);
  EXPECT_EQ(QtreeChild(0, nullptr), nullptr);
  QtreeFree(&root);
  EXPECT_EQ(QtreeCreateRoot(1, 0, 0, 1, &root), ERR_BAD_ARG);
  EXPECT_EQ(root, nullptr);
  RingDestroy(&t);
}

}  // namespace
