// Arc polylines that reuse a caller's array: every polyline operation starts
// from an empty array, also when it then fails, so no points of an earlier
// polyline are left behind for a caller to draw or box.
#include <gtest/gtest.h>

#include "base/array.h"
#include "base/cvArc.h"
#include "base/tol.h"

namespace {

class GeomReviewPolylineReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CvPointArrayCreate(&points_), ERR_OK);
    // A polyline from an earlier call.
    const Vec3_t a{1, 0, 0}, b{0, 1, 0}, c{-1, 0, 0};
    ASSERT_EQ(CvArcPolyline3Pt(0.001, &a, &b, &c, points_), ERR_OK);
    ASSERT_GT(points_->count, 2);
  }
  void TearDown() override { ArrayFree(points_); }
  Array_t* points_ = nullptr;
};

}  // namespace

TEST_F(GeomReviewPolylineReuse, FailedCirclePolylineLeavesNoOldPoints) {
  const struct {
    Vec3_t p0, p1, p2;
    ErrorKind rc;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, ERR_NO_INTERSECTION},  // collinear
      {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, ERR_DEGENERATE},       // a leg of no length
  };
  for (const auto& c : cases) {
    ASSERT_GT(points_->count, 0);
    EXPECT_EQ(CvCirclePolyline3Pt(0.001, &c.p0, &c.p1, &c.p2, points_), c.rc);
    EXPECT_EQ(points_->count, 0);
    const Vec3_t a{1, 0, 0}, b{0, 1, 0}, d{-1, 0, 0};
    ASSERT_EQ(CvCirclePolyline3Pt(0.001, &a, &b, &d, points_), ERR_OK);
  }
}

TEST_F(GeomReviewPolylineReuse, FailedArcPolylineLeavesNoOldPoints) {
  const Vec3_t p0{0, 0, 0}, p1{0, 0, 0}, p2{1, 1, 0};
  EXPECT_EQ(CvArcPolyline3Pt(0.001, &p0, &p1, &p2, points_), ERR_DEGENERATE);
  EXPECT_EQ(points_->count, 0);
}
