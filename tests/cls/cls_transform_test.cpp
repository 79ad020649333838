/*
 * Tests the operations that move, turn, scale or reverse a whole CL document in place. Each test
 * adds a few records, applies one operation and compares the points, circle axes or described
 * order with values worked out by hand. Points take part in shifts and rotations, while axes are
 * directions and may only turn.
 */
#include "cls/ClsTransform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"
#include "tests/support/cls_document_fixture.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

class ClsTransform : public ClsDocumentTest {};

TEST_F(ClsTransform, IntoAndOutOfAFrameGivesBackTheDocument) {
  Goto(1, 2, 3);
  const Vec3_t c = P(4, 5, 6), axis = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &axis, 2, doc_, nullptr), 0);
  const Vec3_t q = P(7, 8, 9), ta = P(0, 1, 0);
  ASSERT_EQ(ClsAddGotoAxis(&q, &ta, doc_), 0);
  const double k = 1 / std::sqrt(2.0);
  // The rows of the matrix are the frame's axes, here turned by 45 degrees about Z. Going in
  // subtracts the origin and projects on each row, so x becomes (1 - 10) * k + (2 + 3) * k.
  const CvFrame_t frame{P(10, -3, 2), Mat3_t{{k, k, 0, -k, k, 0, 0, 0, 1}}};
  ASSERT_EQ(ClsTransformByFrame(0, &frame, doc_), 0);
  EXPECT_NEAR(ClsMovePoint(doc_->records)->x, (1 - 10) * k + (2 + 3) * k, 1e-12);
  ASSERT_EQ(ClsTransformByFrame(1, &frame, doc_), 0);
  const auto recs = Records(doc_);
  EXPECT_NEAR(ClsMovePoint(recs[0])->x, 1, 1e-12);
  EXPECT_NEAR(ClsMovePoint(recs[0])->y, 2, 1e-12);
  EXPECT_NEAR(ClsMovePoint(recs[0])->z, 3, 1e-12);
  const ClsCircle_t* circle = static_cast<ClsCircle_t*>(recs[1]->payload);
  EXPECT_NEAR(circle->centre.y, 5, 1e-12);
  EXPECT_NEAR(circle->axis.z, 1, 1e-12);
  const ClsGotoAxis_t* g = static_cast<ClsGotoAxis_t*>(recs[2]->payload);
  EXPECT_NEAR(g->axis.y, 1, 1e-12);
  EXPECT_NEAR(g->axis.x, 0, 1e-12);
}

// The point (1,0,0) runs one unit along the frame's X axis (0,1,0), and the origin adds z 10,
// giving (0,1,10). The frame must then become the identity, or a later use would apply it twice.
TEST_F(ClsTransform, BakeFrameFoldsTheFrameIn) {
  Goto(1, 0, 0);
  doc_->origin = P(0, 0, 10);
  doc_->axes = Mat3_t{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  ASSERT_EQ(ClsBakeFrame(doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(0,1,10)");
  EXPECT_EQ(doc_->origin.z, 0);
  EXPECT_EQ(doc_->axes.m[0], 1);
  EXPECT_EQ(doc_->axes.m[1], 0);
}

TEST_F(ClsTransform, RotateAboutAnAxisThroughAPoint) {
  Goto(20, 0, 5);
  const Vec3_t c = P(20, 0, 0), axis = P(1, 0, 0);
  ASSERT_EQ(ClsAddCircleCentre(&c, &axis, 1, doc_, nullptr), 0);
  const Vec3_t through = P(10, 0, 0), z = P(0, 0, 1);
  // Seen from the pivot (10,0,0) the point is at (10,0,5); a quarter turn makes that (0,10,5), so
  // it ends at (10,10,5). The circle's axis ignores the pivot and turns from X to Y.
  ASSERT_EQ(ClsRotate(doc_, &through, &z, kPi / 2), 0);
  const auto recs = Records(doc_);
  EXPECT_NEAR(ClsMovePoint(recs[0])->x, 10, 1e-12);
  EXPECT_NEAR(ClsMovePoint(recs[0])->y, 10, 1e-12);
  EXPECT_NEAR(ClsMovePoint(recs[0])->z, 5, 1e-12);
  const ClsCircle_t* circle = static_cast<ClsCircle_t*>(recs[1]->payload);
  EXPECT_NEAR(circle->axis.x, 0, 1e-12);
  EXPECT_NEAR(circle->axis.y, 1, 1e-12);
  EXPECT_EQ(ClsRotate(nullptr, &through, &z, 1), ERR_BAD_ARG);
}

TEST_F(ClsTransform, ScaleIgnoresFactorsNotAboveZero) {
  Goto(1, 2, 3);
  // Factors of 0 and -1 leave y and z alone and do not fail the call; x still doubles.
  ASSERT_EQ(ClsScale(doc_, 2, 0, -1), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(2,2,3)");
}

// A plain point moves up Z by the corner radius of 2, and a point with a tool axis moves along
// that axis. The flag 1 takes the same shift back, and a radius of 5e-15 is treated as none.
TEST_F(ClsTransform, CornerRadiusShiftUpAndAlongTheToolAxis) {
  MTool_t tool{};
  tool.cornerRadius = 2;
  Goto(1, 1, 1);
  const Vec3_t q = P(0, 0, 0), ta = P(1, 0, 0);
  ASSERT_EQ(ClsAddGotoAxis(&q, &ta, doc_), 0);
  Vec3_t off{};
  ClsCornerRadiusOffset(0, &tool, Last(), &off);
  EXPECT_EQ(off.x, 2);
  ASSERT_EQ(ClsShiftByCornerRadius(0, &tool, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,1,3) G(2,0,0)");
  ASSERT_EQ(ClsShiftByCornerRadius(1, &tool, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,1,1) G(0,0,0)");
  tool.cornerRadius = 5e-15;
  ASSERT_EQ(ClsShiftByCornerRadius(0, &tool, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,1,1) G(0,0,0)");
}

// The command up to MOTION/START stays in front and the rest is turned round. Each marker still
// precedes the moves it governed, so M101 now leads its three records and M100 its one. The arc is
// travelled the other way, so its axis flips to -Z.
TEST_F(ClsTransform, ReverseKeepsEachMarkerBeforeItsRecords) {
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc_), 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_TRANSFER, doc_), 0);
  Goto(1, 0, 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
  Goto(2, 0, 0);
  const Vec3_t c = P(0, 0, 0), z = P(0, 0, 1);
  ASSERT_EQ(ClsAddCircleCentre(&c, &z, 2, doc_, nullptr), 0);
  Goto(0, 2, 0);
  ASSERT_EQ(ClsReverse(doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "CMD M101 G(0,2,0) C G(2,0,0) M100 G(1,0,0)");
  EXPECT_EQ(static_cast<ClsCircle_t*>(Records(doc_)[3]->payload)->axis.z, -1);
}

TEST_F(ClsTransform, ReverseMapsMoveKindsAndWorksWithoutMotionStart) {
  ASSERT_EQ(ClsAddMarker(CLS_MK_APPROACH, doc_), 0);
  Goto(1, 0, 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_RETRACT, doc_), 0);
  Goto(2, 0, 0);
  ASSERT_EQ(ClsReverse(doc_), 0);
  // RETRACT (115) becomes ENGAGE (98), APPROACH (97) DEPART (99).
  EXPECT_EQ(ClsDescribe(doc_), "M98 G(2,0,0) M99 G(1,0,0)");
}

}  // namespace
