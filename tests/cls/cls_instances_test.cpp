/*
 * Checks copies of a path at further Z levels and link moves that turn about an axis. The fixture
 * gives each test a fresh, empty document, which the test fills record by record before the call
 * it checks. Where the order of the records matters, the result is compared as ClsDescribe text;
 * where the geometry matters, the test walks the records and reads their points.
 */
#include "cls/ClsInstances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_describe.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

class ClsInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  }
  void TearDown() override { ClsDestroy(&doc_); }
  void Goto(double x, double y, double z) {
    const Vec3_t p = P(x, y, z);
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
  }
  // MOTION/START, the move kind, then two cutting moves at Z 0.
  void Path() {
    ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc_), 0);
    ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc_), 0);
    Goto(0, 0, 0);
    Goto(5, 0, 0);
    ASSERT_EQ(ClsAddMarker(CLS_MK_RETRACT, doc_), 0);
  }
  ClsDocument_t* doc_ = nullptr;
};

// A count of 1 leaves no copy to make, yet the path still changes: a command and marker 201 go in
// before the first move, behind the CUT marker.
TEST_F(ClsInstances, OneInstanceOnlyMarksTheTemplate) {
  Path();
  ASSERT_EQ(ClsAddZInstances(10, 1, 2, doc_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "CMD M101 CMD M201 G(0,0,0) G(5,0,0) M115");
}

TEST_F(ClsInstances, CopiesComeInFallingZ) {
  Path();
  ASSERT_EQ(ClsAddZInstances(3, 3, 2, doc_), 0);
  // Count 3 and step 2 give copies at Z 4 and Z 2 over the template at 0. The first argument, 3,
  // shows as a least height for coming in and leaving: the copy at 2 does so at 3, while the copy
  // at 4 is above that and stays at 4.
  const std::string copy4 = "CMD M201 M100 G(0,0,4) M98 G(0,0,4) M101 G(0,0,4) G(5,0,4) M115 G(5,0,4) M100";
  const std::string copy2 = "CMD M201 M100 G(0,0,3) M98 G(0,0,2) M101 G(0,0,2) G(5,0,2) M115 G(5,0,3) M100";
  EXPECT_EQ(ClsDescribe(doc_),
            "CMD M101 " + copy4 + " " + copy2 + " CMD M201 G(0,0,0) G(5,0,0) M115");
}

TEST_F(ClsInstances, NegativeStepPutsTheTemplateFirst) {
  Path();
  ASSERT_EQ(ClsAddZInstances(10, 3, -2, doc_), 0);
  const std::string s = ClsDescribe(doc_);
  const size_t t = s.find("G(0,0,0) G(5,0,0)");
  const size_t a = s.find("G(0,0,-2)");
  const size_t b = s.find("G(0,0,-4)");
  // A missing copy gives npos, the largest size_t, which would pass the order checks below.
  ASSERT_NE(t, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(t, a);
  EXPECT_LT(a, b);
}

TEST_F(ClsInstances, WithoutMotionStartOrMovesNothingChanges) {
  Goto(1, 0, 0);
  EXPECT_EQ(ClsAddZInstances(10, 3, 2, doc_), ERR_BAD_ARG);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,0,0)");
  ASSERT_EQ(ClsClear(doc_), 0);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc_), 0);
  EXPECT_EQ(ClsAddZInstances(10, 3, 2, doc_), ERR_BAD_ARG);
  ASSERT_EQ(ClsClear(doc_), 0);
  Path();
  const std::string before = ClsDescribe(doc_);
  // A count of 0 or less is not an error but a call with nothing to do, and so is a null document.
  for (int32_t n : {0, -4}) {
    ASSERT_EQ(ClsAddZInstances(10, n, 2, doc_), 0);
    EXPECT_EQ(ClsDescribe(doc_), before);
  }
  EXPECT_EQ(ClsAddZInstances(10, 3, 2, nullptr), 0);
}

TEST_F(ClsInstances, RotaryLinkTurnsTheShortWayInTenths) {
  const Vec3_t c = P(0, 0, 0), x = P(1, 0, 0);
  const Vec3_t p = P(0, 0, 5), q = P(10, 5, 0);  // a quarter turn apart
  ASSERT_EQ(ClsAddRotaryLink(&c, &x, 20, &p, &q, doc_), 0);
  const auto recs = Records(doc_);
  ASSERT_EQ(recs.size(), 15u);  // RETRACT, out, TRANSFER, 9 turns, back in, ENGAGE, q
  EXPECT_EQ(recs[0]->marker, CLS_MK_RETRACT);
  EXPECT_EQ(recs[2]->marker, CLS_MK_TRANSFER);
  EXPECT_EQ(recs[13]->marker, CLS_MK_ENGAGE);
  for (int i = 1; i <= 9; ++i) {
    // Turn i sits at record 2 + i. Angle and X advance together: at i = 5 the point is 45 degrees
    // round and at X 5, halfway from 0 to 10.
    const Vec3_t* pt = ClsMovePoint(recs[2 + i]);
    const double angle = std::atan2(pt->z, pt->y);  // from +Z (pi/2) towards +Y (0)
    EXPECT_NEAR(angle, kPi / 2 - (kPi / 2) * i / 10, 1e-12) << i;
    EXPECT_NEAR(std::hypot(pt->y, pt->z), 20, 1e-12);
    EXPECT_NEAR(pt->x, i, 1e-12);
  }
  EXPECT_EQ(ClsMovePoint(recs[14])->x, 10);
}

TEST_F(ClsInstances, RotaryLinkOnTheSameRadialLineAddsNothing) {
  const Vec3_t c = P(0, 0, 0), x = P(1, 0, 0), p = P(2, 0, 5);
  ASSERT_EQ(ClsAddRotaryLink(&c, &x, 20, &p, &p, doc_), 0);
  EXPECT_EQ(doc_->records, nullptr);
}

TEST_F(ClsInstances, RotaryLinkFromAPointOnTheAxis) {
  // A point on the axis has no radial direction of its own. The way out takes that of q, which
  // lies towards +Z, so it ends at Z 20.
  const Vec3_t c = P(0, 0, 0), x = P(1, 0, 0), p = P(2, 0, 0), q = P(4, 0, 3);
  ASSERT_EQ(ClsAddRotaryLink(&c, &x, 20, &p, &q, doc_), 0);
  const auto recs = Records(doc_);
  ASSERT_EQ(recs.size(), 5u);  // no turn: out, in, q
  const Vec3_t* out = ClsMovePoint(recs[1]);
  EXPECT_NEAR(out->z, 20, 1e-12);
  for (CLSToolOp_t* r : recs) {
    if (r->type != CLS_REC_GOTO_AXIS) continue;
    const Vec3_t* pt = ClsMovePoint(r);
    EXPECT_TRUE(std::isfinite(pt->x) && std::isfinite(pt->y) && std::isfinite(pt->z));
  }
  ASSERT_EQ(ClsClear(doc_), 0);
  // With both ends on the axis neither gives a direction, so the check asks for finite coordinates
  // and no particular point.
  const Vec3_t a = P(1, 0, 0), b = P(3, 0, 0);
  ASSERT_EQ(ClsAddRotaryLink(&c, &x, 20, &a, &b, doc_), 0);
  for (CLSToolOp_t* r : Records(doc_)) {
    if (r->type != CLS_REC_GOTO_AXIS) continue;
    const Vec3_t* pt = ClsMovePoint(r);
    EXPECT_TRUE(std::isfinite(pt->x) && std::isfinite(pt->y) && std::isfinite(pt->z));
  }
}

}  // namespace
