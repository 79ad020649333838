#include "surface/internal/QtreeCrossings.h"
#include "trace/traceSplit.h"

#include <gtest/gtest.h>

#include <vector>

#include "surface/Qtree.h"
#include "trace/traceCrossings.h"
#include "tests/support/nurbs_records.h"

namespace {

// Splits a leaf four ways (slot k holds the child at corner k).
void Split4(QTree_t* c) {
  const double cu = c->center.x, cv = c->center.y;
  const double u0 = cu - c->extentMinusU, u1 = cu + c->extentPlusU, v0 = cv - c->extentMinusV, v1 = cv + c->extentPlusV;
  const double us[4][2] = {{u0, cu}, {cu, u1}, {cu, u1}, {u0, cu}};
  const double vs[4][2] = {{v0, cv}, {v0, cv}, {cv, v1}, {cv, v1}};
  for (int32_t k = 0; k < 4; ++k) {
    const double mu = (us[k][0] + us[k][1]) / 2, mv = (vs[k][0] + vs[k][1]) / 2;
    c->child[k] = QtreeNewCell(c, mu, mv, mu - us[k][0], us[k][1] - mu, mv - vs[k][0], vs[k][1] - mv);
  }
}

struct Tree {
  QTree_t* root = nullptr;
  Array_t* uv = nullptr;
  int32_t count = 0;
  ~Tree() {
    QtreeFree(&root);
    ArrayFree(uv);
  }
  void Number() { ASSERT_EQ(QtreeVertexArrayUV(root, &count, &uv), ERR_OK); }
};

std::vector<TraceVertex_t> Vertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  RingNode_t* n = t->nodes;
  do {
    out.push_back(*TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

TEST(QtreeCrossings, LeafPolygons) {
  Tree one;
  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &one.root), ERR_OK);
  one.Number();
  Trace_t* t = nullptr;
  ASSERT_EQ(QtreeLeafPolygon(one.root, &t), ERR_OK);
  std::vector<TraceVertex_t> v = Vertices(t);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[2].x, 1.0);
  EXPECT_EQ(v[2].y, 1.0);
  EXPECT_EQ(v[4].auxIndex0, v[0].auxIndex0);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(v[size_t(k)].auxIndex0, one.root->cornerIndex[k]);
  RingDestroy(&t);
  // A cell of a 4 x 4 grid whose four neighbours are split once more has a
  // mid-side vertex on every side: 9 vertices.
  Tree grid;
  ASSERT_EQ(QtreeCreateRoot(0, 1, 0, 1, &grid.root), ERR_OK);
  Split4(grid.root);
  for (QTree_t* c : grid.root->child) Split4(c);
  QTree_t* centre = grid.root->child[0]->child[2];
  for (QTree_t* c : grid.root->child) {
    for (QTree_t* g : c->child) {
      if (g != centre) Split4(g);
    }
  }
  grid.Number();
  ASSERT_EQ(QtreeLeafPolygon(centre, &t), ERR_OK);
  v = Vertices(t);
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[1].x, 0.375);
  EXPECT_EQ(v[1].y, 0.25);
  for (const TraceVertex_t& x : v) EXPECT_GE(x.auxIndex0, 0);
  RingDestroy(&t);
  EXPECT_EQ(QtreeLeafPolygon(grid.root, &t), ERR_BAD_ARG);
}

struct Cut {
  Tree tree;
  Trace_t* leaf = nullptr;
  TraceListNode_t* pool = nullptr;
  Array_t* crossings = nullptr;
  explicit Cut(const std::vector<Vec3_t>& loop) {
    EXPECT_EQ(QtreeCreateRoot(0, 1, 0, 1, &tree.root), ERR_OK);
    tree.Number();
    EXPECT_EQ(QtreeLeafPolygon(tree.root, &leaf), ERR_OK);
    TraceListAppend(nurbstest::TraceOf(loop), &pool);
    EXPECT_EQ(TraceListNumberVertices(pool, &tree.count, tree.uv), ERR_OK);
    ArrayCreate(sizeof(TraceCrossing_t), 10, 10, &crossings);
    EXPECT_EQ(TraceIntersectList(leaf, pool, crossings), ERR_OK);
  }
  ~Cut() {
    RingDestroy(&leaf);
    TraceFreeList(&pool);
    ArrayFree(crossings);
  }
};

// A loop crossing a leaf side inside a segment of both: one new index, the
// point inserted into both traces with it.
TEST(QtreeCrossings, CrossingInsideSegmentsSharesOneNewIndex) {
  Cut cut({{0.5, -0.5, 0}, {0.5, 0.5, 0}});
  ASSERT_EQ(ArrayCount(cut.crossings), 1);
  EXPECT_EQ(cut.tree.count, 6);
  ASSERT_EQ(TraceInsertCrossings(cut.crossings, cut.pool->trace, &cut.tree.count, cut.tree.uv), ERR_OK);
  ASSERT_EQ(TraceInsertCrossings(cut.crossings, cut.leaf, &cut.tree.count, cut.tree.uv), ERR_OK);
  EXPECT_EQ(cut.tree.count, 7);
  ASSERT_EQ(ArrayCount(cut.tree.uv), 14);
  EXPECT_EQ(*static_cast<double*>(ArrayAt(cut.tree.uv, 12)), 0.5);
  EXPECT_EQ(*static_cast<double*>(ArrayAt(cut.tree.uv, 13)), 0.0);
  const std::vector<TraceVertex_t> loop = Vertices(cut.pool->trace), leaf = Vertices(cut.leaf);
  ASSERT_EQ(loop.size(), 3u);
  ASSERT_EQ(leaf.size(), 6u);
  EXPECT_EQ(loop[1].auxIndex0, 6);
  EXPECT_EQ(leaf[1].auxIndex0, 6);
  EXPECT_EQ(leaf[1].x, 0.5);
  ASSERT_EQ(CrossingsSetNodeIndices(cut.leaf, cut.crossings), ERR_OK);
  ASSERT_EQ(CrossingsSetNodeIndices(cut.pool->trace, cut.crossings), ERR_OK);
  const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(cut.crossings, 0));
  EXPECT_EQ((c->first.trace == cut.leaf ? c->first : c->second).index, 1);
}

// Through a leaf corner: the crossing takes the corner's index, no vertex is
// added to the leaf.
TEST(QtreeCrossings, CrossingAtACornerTakesItsIndex) {
  Cut cut({{-0.5, -0.5, 0}, {0.5, 0.5, 0}});
  ASSERT_GE(ArrayCount(cut.crossings), 1);
  const int32_t before = cut.tree.count;
  ASSERT_EQ(TraceInsertCrossings(cut.crossings, cut.pool->trace, &cut.tree.count, cut.tree.uv), ERR_OK);
  ASSERT_EQ(TraceInsertCrossings(cut.crossings, cut.leaf, &cut.tree.count, cut.tree.uv), ERR_OK);
  EXPECT_EQ(cut.tree.count, before);
  EXPECT_EQ(Vertices(cut.leaf).size(), 5u);
  const std::vector<TraceVertex_t> loop = Vertices(cut.pool->trace);
  ASSERT_EQ(loop.size(), 3u);
  EXPECT_EQ(loop[1].auxIndex0, cut.tree.root->cornerIndex[0]);
}

// A loop vertex lying on a leaf corner: the vertex takes the corner's index
// (one mesh vertex at that point), the crossing moves to the start of the
// segment that leaves the vertex, and the pieces cut there end and start on
// a vertex carrying that index.
TEST(QtreeCrossings, LoopVertexOnACornerTakesTheCornersIndex) {
  Cut cut({{-0.5, -0.25, 0}, {0, 0, 0}, {0.5, 0.25, 0}});
  ASSERT_GE(ArrayCount(cut.crossings), 1);
  const int32_t corner = cut.tree.root->cornerIndex[0];
  const int32_t before = cut.tree.count;
  ASSERT_EQ(TraceInsertCrossings(cut.crossings, cut.pool->trace, &cut.tree.count, cut.tree.uv), ERR_OK);
  EXPECT_EQ(cut.tree.count, before);
  const std::vector<TraceVertex_t> loop = Vertices(cut.pool->trace);
  ASSERT_EQ(loop.size(), 3u);
  EXPECT_EQ(loop[1].auxIndex0, corner);
  for (int32_t i = 0; i < ArrayCount(cut.crossings); ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(cut.crossings, i));
    const TracePosition_t& p = c->first.trace == cut.pool->trace ? c->first : c->second;
    EXPECT_EQ(p.param, 0.0);
    EXPECT_EQ(TraceNodeVertex(p.node)->auxIndex0, corner);
  }
  ASSERT_EQ(CrossingsSetNodeIndices(cut.pool->trace, cut.crossings), ERR_OK);
  TraceListNode_t* pieces = nullptr;
  ASSERT_EQ(TraceSplitAtCrossings(cut.crossings, cut.pool->trace, &pieces), ERR_OK);
  ASSERT_EQ(BsListCount(pieces), 2);
  EXPECT_EQ(TraceLastVertex(pieces->trace)->auxIndex0, corner);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(pieces)->trace)->auxIndex0, corner);
  TraceFreeList(&pieces);
}

// Two crossings on one segment of the leaf go in in the order of their
// parameters.
TEST(QtreeCrossings, TwoCrossingsOnOneSegmentInOrder) {
  Cut cut({{0.8, -0.5, 0}, {0.7, 0.5, 0}, {0.3, 0.5, 0}, {0.2, -0.5, 0}});
  ASSERT_EQ(ArrayCount(cut.crossings), 2);
  ASSERT_EQ(TraceInsertCrossings(cut.crossings, cut.leaf, &cut.tree.count, cut.tree.uv), ERR_OK);
  const std::vector<TraceVertex_t> leaf = Vertices(cut.leaf);
  ASSERT_EQ(leaf.size(), 7u);
  EXPECT_NEAR(leaf[1].x, 0.25, 1e-15);
  EXPECT_NEAR(leaf[2].x, 0.75, 1e-15);
  EXPECT_EQ(leaf[3].x, 1.0);
  EXPECT_EQ(leaf[1].auxIndex0 + 1, leaf[2].auxIndex0);
  // The loop then finds both at vertices of the leaf: no new index.
  const int32_t before = cut.tree.count;
  ASSERT_EQ(TraceInsertCrossings(cut.crossings, cut.pool->trace, &cut.tree.count, cut.tree.uv), ERR_OK);
  EXPECT_EQ(cut.tree.count, before);
  const std::vector<TraceVertex_t> loop = Vertices(cut.pool->trace);
  ASSERT_EQ(loop.size(), 6u);
  EXPECT_EQ(loop[1].auxIndex0, leaf[2].auxIndex0);
  EXPECT_EQ(loop[4].auxIndex0, leaf[1].auxIndex0);
}

TEST(QtreeCrossings, PiecesAndCellCentres) {
  Trace_t* region = nurbstest::TraceOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
  TraceListNode_t* pieces = nullptr;
  TraceListNode_t* others = nullptr;
  TraceListAppend(nurbstest::TraceOf({{0.2, 0, 0}, {0.8, 0, 0}}), &pieces);    // on the boundary
  TraceListAppend(nurbstest::TraceOf({{2, 2, 0}, {3, 3, 0}}), &pieces);        // outside
  TraceListAppend(nurbstest::TraceOf({{0.2, 0.5, 0}, {0.8, 0.5, 0}}), &pieces);  // inside
  ASSERT_EQ(TracePiecesClassify(region, &pieces, &others), ERR_OK);
  EXPECT_EQ(BsListCount(pieces), 2);
  EXPECT_EQ(BsListCount(others), 1);
  EXPECT_EQ(TraceFirstVertex(others->trace)->x, 2.0);
  EXPECT_EQ(TraceFirstVertex(pieces->trace)->y, 0.0);
  TraceFreeList(&pieces);
  TraceFreeList(&others);
  RingDestroy(&region);

  TraceListNode_t* loops = nullptr;
  TraceListAppend(nurbstest::TraceOf({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}}), &loops);
  TraceListAppend(nurbstest::TraceOf({{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 0}}), &loops);
  struct Case {
    double u, v;
    int32_t want;
  };
  const Case cases[] = {
      {2.0, 1.5, 1},   // on the hole's boundary: inside
      {1.5, 1.5, 0},   // in the hole
      {3.0, 3.0, 1},   // inside
      {5.0, 5.0, 0},   // outside the box
      {4.0, 2.0, -1},  // on the outer boundary
  };
  for (const Case& k : cases) {
    QTree_t* cell = nullptr;
    ASSERT_EQ(QtreeCreateRoot(k.u - 0.25, k.u + 0.25, k.v - 0.25, k.v + 0.25, &cell), ERR_OK);
    int32_t inside = 7;
    ASSERT_EQ(RegionContainsCellCentre(cell, loops, &inside), ERR_OK);
    EXPECT_EQ(inside, k.want) << k.u << " " << k.v;
    QtreeFree(&cell);
  }
  TraceFreeList(&loops);
}

}  // namespace
