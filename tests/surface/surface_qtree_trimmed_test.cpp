#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsPrimitive.h"
#include "surface/Qtree.h"
#include "surface/SurfaceMesh.h"
#include "tests/support/nurbs_records.h"

namespace {

class SurfaceQtreeTrimmedTest : public nurbstest::DefaultContextTest {
 protected:
  void SetUp() override {
    const Vec3_t a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
    plane_ = new NurbsSurface_t{};
    ASSERT_EQ(NlibSurfaceBilinear(&a, &b, &c, &d, plane_), ERR_OK);
  }
  void TearDown() override {
    NlibSurfaceFree(nullptr, plane_);
    nurbstest::DefaultContextTest::TearDown();
  }
  NurbsSurface_t* plane_ = nullptr;
};

Trace_t* Rect(double u0, double v0, double u1, double v1) {
  return nurbstest::TraceOf({{u0, v0, 0}, {u1, v0, 0}, {u1, v1, 0}, {u0, v1, 0}, {u0, v0, 0}});
}

int32_t Leaves(const QTree_t* root) {
  int32_t cells = 0, inner = 0, leaves = 0;
  QtreeCountCells(root, &cells, &inner, &leaves);
  return leaves;
}

// Loops over the whole domain of a flat bilinear patch: the trimmed mode cuts
// it 3 x 3 before any flatness test.
TEST_F(SurfaceQtreeTrimmedTest, FlatPatchIsCutThreeByThree) {
  TraceListNode_t* loops = nullptr;
  TraceListAppend(Rect(0, 0, 1, 1), &loops);
  QTree_t* root = nullptr;
  ASSERT_EQ(SurfaceQtreeCreateTrimmed(0.01, plane_, loops, &root), ERR_OK);
  EXPECT_EQ(Leaves(root), 9);
  QtreeFree(&root);
  TraceFreeList(&loops);
}

// The tree covers the loops' box grown by a tenth, within the domain.
TEST_F(SurfaceQtreeTrimmedTest, RangeIsTheLoopsBoxWithAMargin) {
  TraceListNode_t* loops = nullptr;
  TraceListAppend(Rect(0.2, 0.5, 0.4, 0.98), &loops);
  QTree_t* root = nullptr;
  ASSERT_EQ(SurfaceQtreeCreateTrimmed(0.01, plane_, loops, &root), ERR_OK);
  Vec3_t low, high;
  QtreeCorner(0, root, &low);
  QtreeCorner(2, root, &high);
  EXPECT_NEAR(low.x, 0.18, 1e-15);
  EXPECT_NEAR(high.x, 0.42, 1e-15);
  EXPECT_NEAR(low.y, 0.452, 1e-15);
  EXPECT_EQ(high.y, 1.0);  // held to the domain
  QtreeFree(&root);
  TraceFreeList(&loops);
}

// A small circle inside one leaf gets cells of its own: a split point falls
// inside its box.
TEST_F(SurfaceQtreeTrimmedTest, SmallLoopIsRefinedTowards) {
  std::vector<Vec3_t> circle;
  for (int32_t i = 0; i <= 24; ++i) {
    const double a = 2 * kPi * i / 24;
    circle.push_back({0.1 + 0.01 * std::cos(a), 0.1 + 0.01 * std::sin(a), 0});
  }
  TraceListNode_t* loops = nullptr;
  TraceListAppend(Rect(0, 0, 1, 1), &loops);
  TraceListAppend(nurbstest::TraceOf(circle), &loops);
  QTree_t* root = nullptr;
  ASSERT_EQ(SurfaceQtreeCreateTrimmed(0.01, plane_, loops, &root), ERR_OK);
  EXPECT_GT(Leaves(root), 9);
  // Walk down to the cell holding the circle's centre: some split point on
  // the way lies inside the circle's box.
  bool split = false;
  for (const QTree_t* c = root; c != nullptr && QtreeIsLeaf(c) == 0;) {
    if (std::fabs(c->center.x - 0.1) <= 0.01 && std::fabs(c->center.y - 0.1) <= 0.01) split = true;
    const int32_t slot = c->center.x > 0.1 ? (c->center.y > 0.1 ? 0 : 3) : (c->center.y > 0.1 ? 1 : 2);
    c = QtreeChild(slot, c);
  }
  EXPECT_TRUE(split);
  QtreeFree(&root);
  TraceFreeList(&loops);
}

TEST_F(SurfaceQtreeTrimmedTest, Refusals) {
  QTree_t* root = nullptr;
  EXPECT_EQ(SurfaceQtreeCreateTrimmed(0.01, plane_, nullptr, &root), ERR_EMPTY);
  TraceListNode_t* loops = nullptr;
  TraceListAppend(Rect(2, 2, 3, 3), &loops);
  EXPECT_EQ(SurfaceQtreeCreateTrimmed(0.01, plane_, loops, &root), ERR_BAD_ARG);
  EXPECT_EQ(root, nullptr);
  NurbsSurface_t empty{};
  EXPECT_EQ(SurfaceQtreeCreateTrimmed(0.01, &empty, loops, &root), ERR_EMPTY);
  EXPECT_EQ(SurfaceQtreeCreateTrimmed(-1.0, plane_, loops, &root), ERR_BAD_ARG);
  TraceFreeList(&loops);
}

}  // namespace
