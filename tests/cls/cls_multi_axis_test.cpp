/*
 * Checks how tool axes become rotary angles of a machine, first for one tool frame and then for a
 * whole operation. The angle tests turn the machine by the result and require the tool axis to be
 * reached within a small residual, so they do not depend on which of several solutions is picked.
 * The operation tests append GOTO-with-axis records, convert them in place and read the multi-axis
 * records back. Machines are altered between calls, limits and kind above all, so the steps within
 * a test depend on their order.
 */
#include "cls/ClsMultiAxis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTextWrite.h"
#include "tests/support/cls_describe.h"
#include "tests/support/machine_kinematics.h"
#include "tests/support/tool_fixtures.h"
#include "tools/MachineAngles.h"
#include "tools/MachineMotion.h"
#include "tools/Tool.h"

namespace {

using machine_test::MakeMachine;
using machine_test::ReachResidual;
using machine_test::Unit;

// The frame sits at the origin with its z axis along the tool axis. EXPECT is used because ASSERT
// cannot return from a function that yields a value.
CvFrame_t ToolFrame(const Vec3_t& toolAxis) {
  CvFrame_t f{};
  EXPECT_EQ(Mat3FromZAxis(&toolAxis, &f.axes), 0);
  return f;
}

// The tool axis leans atan(0.6 / 0.8), about 36.9 degrees, from z, and the single rotary axis has
// to make up for that. A range of 0.5 to 0.6 degrees therefore cannot hold the angle.
TEST(ClsMachineAngles, FirstAngleOfA4AxisTableReachesTheToolAxis) {
  MachinePtr m = MakeMachine({"", MACHINE_4AXIS, MACHINE_CONFIG_TABLE, {1, 0, 0}, {0, 1, 0}, 0});
  const Vec3_t t = Unit(Vec3_t{0, -0.6, 0.8});
  const CvFrame_t tool = ToolFrame(t);
  double angle = 99;
  ASSERT_EQ(ClsMachineAngles(m.get(), &tool, &angle), 0);
  EXPECT_LT(ReachResidual(*m, t, angle, 0), 1e-9);
  // Limits no turn of the angle reaches.
  m->axis1RangeType = MACHINE_RANGE_LIMITS;
  m->axis1MinDeg = 0.5;
  m->axis1MaxDeg = 0.6;
  EXPECT_EQ(ClsMachineAngles(m.get(), &tool, &angle), CLS_ERR_ROTARY_FIRST);
}

// The limits are put on in steps so that each failure code appears on its own: the second axis,
// then both, then the first after the second is set back to its default range. The tool axis leans
// about 32 degrees from z, which the first axis has to turn, far outside 0.5 to 0.6.
TEST(ClsMachineAngles, ChosenSolutionOfA5AxisTable) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, {1, 0, 0}, {0, 0, 1}, 0});
  const Vec3_t t = Unit(Vec3_t{0.3, -0.4, 0.8});
  const CvFrame_t tool = ToolFrame(t);
  double a = 99, b = 99;
  ASSERT_EQ(ClsMachineAnglesChosen(m.get(), &tool, &a, &b), 0);
  EXPECT_LT(ReachResidual(*m, t, a, b), 1e-9);

  m->axis2RangeType = MACHINE_RANGE_LIMITS;
  m->axis2MinDeg = 0.5;
  m->axis2MaxDeg = 0.6;
  EXPECT_EQ(ClsMachineAnglesChosen(m.get(), &tool, &a, &b), CLS_ERR_ROTARY_SECOND);
  m->axis1RangeType = MACHINE_RANGE_LIMITS;
  m->axis1MinDeg = 0.5;
  m->axis1MaxDeg = 0.6;
  EXPECT_EQ(ClsMachineAnglesChosen(m.get(), &tool, &a, &b), CLS_ERR_ROTARY_BOTH);
  m->axis2RangeType = MACHINE_RANGE_DEFAULT;
  EXPECT_EQ(ClsMachineAnglesChosen(m.get(), &tool, &a, &b), CLS_ERR_ROTARY_FIRST);
}

TEST(ClsMachineAngles, AFittingOtherSolutionIsNoFailure) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, {1, 0, 0}, {0, 0, 1}, 0});
  const Vec3_t t = Unit(Vec3_t{0.3, -0.4, 0.8});
  const CvFrame_t tool = ToolFrame(t);
  int32_t l1 = 0, l2 = 0;
  double first[2], second[2];
  // Each array holds one rotary axis: first[i] and second[i] together make up solution i.
  ASSERT_EQ(MachineRotaryAngles(&tool, m.get(), &l1, &l2, first, second), 0);
  // Limits that hold only one solution's first angle (in degrees, as the
  // range wraps it into [0, 360)): whichever the machine prefers, the one
  // that fits is chosen and is no failure.
  const double deg[2] = {std::fmod(first[0] * 180 / M_PI + 360, 360), std::fmod(first[1] * 180 / M_PI + 360, 360)};
  // The windows below reach one degree to either side. With more than two degrees between the
  // solutions, a window round one cannot also hold the other.
  ASSERT_GT(std::fabs(deg[0] - deg[1]), 2.0);
  for (int i = 0; i < 2; ++i) {
    m->axis1RangeType = MACHINE_RANGE_LIMITS;
    m->axis1MinDeg = deg[i] - 1;
    m->axis1MaxDeg = deg[i] + 1;
    double a = 99, b = 99;
    ASSERT_EQ(ClsMachineAnglesChosen(m.get(), &tool, &a, &b), 0) << i;
    EXPECT_NEAR(a * 180 / M_PI, deg[i], 1e-9) << i;
    EXPECT_LT(ReachResidual(*m, t, a, b), 1e-9) << i;
  }
}

// A head that turns about an axis 45 degrees from z swings the tool at most 2 x 45 = 90 degrees
// away from z, so straight down is beyond it. This has a code of its own, apart from the range
// limits, and an upright tool on the same machine works.
TEST(ClsMachineAngles, ToolAxisBeyondANutatingHead) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, 1}, {1, 0, 0}, 45});
  const Vec3_t down{0, 0, -1};
  ASSERT_EQ(MachineAxisBeyondTilt(m->configuration, m->nutationAngle, &down), 1);
  const CvFrame_t tool = ToolFrame(down);
  double a = 99, b = 99;
  EXPECT_EQ(ClsMachineAnglesChosen(m.get(), &tool, &a, &b), CLS_ERR_ROTARY_TILT);
  const CvFrame_t upright = ToolFrame(Vec3_t{0, 0, 1});
  EXPECT_EQ(ClsMachineAnglesChosen(m.get(), &upright, &a, &b), 0);
}

// An operation of the type with a milling tool of total length 50 and a
// document of GOTO-with-axis records.
class ClsOperation : public ::testing::Test {
 protected:
  // The mill is released only once ToolCreate has succeeded and the tool owns it; until then the
  // smart pointer would free it if an assertion left early. The operation merely borrows the tool
  // and the document, which the fixture frees.
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    MToolPtr mill = MakeMill(MillSize{});
    Tool_t* tool = nullptr;
    ASSERT_EQ(ToolCreate(TOOL_FAMILY_MILL, mill.get(), 0, 0, &tool), 0);
    mill.release();
    tool_.reset(tool);
    mop_.type = 1;
    mop_.tool = tool_.get();
    mop_.cl = doc_;
  }
  void TearDown() override { ClsDestroy(&doc_); }
  // The record before the head of the list is its last one, here the one just added, so the move
  // flags can be set on it afterwards.
  void GotoAxis(const Vec3_t& p, const Vec3_t& a, int32_t moveFlags = 0) {
    ASSERT_EQ(ClsAddGotoAxis(&p, &a, doc_), 0);
    static_cast<ClsGotoAxis_t*>(ClsPrev(doc_->records)->payload)->moveFlags = moveFlags;
  }
  // The index counts records of every type, so a command between two moves takes a number too. An
  // index past the end throws instead of reading beyond the list.
  const ClsGotoMultiAxis_t& Multi(size_t i) {
    const CLSToolOp_t* r = Records(doc_).at(i);
    EXPECT_EQ(r->type, CLS_REC_GOTO_MULTIAXIS);
    return *static_cast<const ClsGotoMultiAxis_t*>(r->payload);
  }
  ClsDocument_t* doc_ = nullptr;
  ToolPtr tool_;
  Mop_t mop_{};
};

// Even the second tool axis, 45 degrees from z, gets zero angles, and its point and axis pass
// through unchanged. The command between the moves keeps its place. Flags 2 become 3 because the
// conversion sets the lowest bit and keeps the others.
TEST_F(ClsOperation, ThreeAxisMachineGivesZeroAngles) {
  MachinePtr m = MakeMachine({"", MACHINE_3AXIS, 0, {1, 0, 0}, {0, 1, 0}, 0});
  GotoAxis(Vec3_t{1, 2, 3}, Vec3_t{0, 0, 1}, 2);
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"", doc_), 0);
  GotoAxis(Vec3_t{4, 5, 6}, Unit(Vec3_t{0, 1, 1}));
  ASSERT_EQ(ClsToMultiAxis(m.get(), &mop_), 0);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,2,3) CMD G(4,5,6)");
  const ClsGotoMultiAxis_t& g = Multi(2);
  EXPECT_EQ(g.angle1, 0);
  EXPECT_EQ(g.angle2, 0);
  EXPECT_EQ(g.otherAngle1, 0);
  EXPECT_EQ(g.solvedPoint.y, 5);
  EXPECT_EQ(g.solvedAxis.z, g.axis.z);
  EXPECT_EQ(g.direction1, 0);
  EXPECT_EQ(Multi(0).moveFlags, 3);  // bit 1 set for every kind but 4-axis
  EXPECT_EQ(Pool(doc_).size(), 2u);
}

// With a single rotary axis there is no second solution to offer, so the other pair repeats the
// chosen one. Flags 3 become 2, the reverse of what the other machine kinds do, and the machine
// remembers the angle for the move that follows.
TEST_F(ClsOperation, FourAxisTableAnglesReachTheToolAxes) {
  MachinePtr m = MakeMachine({"", MACHINE_4AXIS, MACHINE_CONFIG_TABLE, {1, 0, 0}, {0, 1, 0}, 0});
  const Vec3_t t = Unit(Vec3_t{0, -0.6, 0.8});
  GotoAxis(Vec3_t{1, 2, 3}, t, 3);
  ASSERT_EQ(ClsToMultiAxis(m.get(), &mop_), 0);
  const ClsGotoMultiAxis_t& g = Multi(0);
  EXPECT_LT(ReachResidual(*m, t, g.angle1, 0), 1e-9);
  EXPECT_EQ(g.angle2, 0);
  EXPECT_EQ(g.otherAngle1, g.angle1);
  EXPECT_EQ(g.otherAngle2, 0);
  EXPECT_EQ(g.moveFlags, 2);  // bit 1 cleared
  EXPECT_EQ(g.point.y, 2);
  EXPECT_EQ(m->lastAngle1, g.angle1);
}

// Both stored pairs must reach the tool axis, not just the chosen one. After the run the machine
// holds the angles of the last record.
TEST_F(ClsOperation, FiveAxisKeepsTheChosenSolutionFirst) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, {1, 0, 0}, {0, 0, 1}, 0});
  const Vec3_t t1 = Unit(Vec3_t{0.3, -0.4, 0.8}), t2 = Unit(Vec3_t{0.35, -0.4, 0.8});
  GotoAxis(Vec3_t{0, 0, 0}, t1);
  GotoAxis(Vec3_t{1, 0, 0}, t2);
  ASSERT_EQ(ClsToMultiAxis(m.get(), &mop_), 0);
  for (size_t i = 0; i < 2; ++i) {
    const ClsGotoMultiAxis_t& g = Multi(i);
    const Vec3_t& t = i == 0 ? t1 : t2;
    EXPECT_LT(ReachResidual(*m, t, g.angle1, g.angle2), 1e-9) << i;
    EXPECT_LT(ReachResidual(*m, t, g.otherAngle1, g.otherAngle2), 1e-9) << i;
    EXPECT_EQ(g.moveFlags & 1, 1);
  }
  EXPECT_EQ(m->lastAngle1, Multi(1).angle1);
  EXPECT_EQ(m->lastAngle2, Multi(1).angle2);
}

// On a head the pivot lies the gauge length 100 plus the tool length 50 above the tip, so the
// expected point is computed with 150; on a table it is computed with 0. The document is cleared
// in between because the first run has already converted its record.
TEST_F(ClsOperation, HeadPivotIsTheGaugeLengthPlusTheToolLength) {
  MachinePtr m = MakeMachine({"", MACHINE_4AXIS, MACHINE_CONFIG_HEAD, {1, 0, 0}, {0, 1, 0}, 0});
  m->gaugeLength = 100;
  m->outputInMachineFrame = 1;
  const Vec3_t p{10, 20, 30}, t = Unit(Vec3_t{0, -0.6, 0.8});
  GotoAxis(p, t);
  ASSERT_EQ(ClsToMultiAxis(m.get(), &mop_), 0);
  const ClsGotoMultiAxis_t& g = Multi(0);
  // The same transform with the pivot 100 + 50 by hand.
  const CvFrame_t F{Vec3_t{0, 0, 0}, Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  Vec3_t point = p, axis = t;
  ASSERT_EQ(MachineTransformPoint4Axis(m.get(), &F, 150, g.angle1, &point, &axis), 0);
  EXPECT_NEAR(g.solvedPoint.x, point.x, 1e-9);
  EXPECT_NEAR(g.solvedPoint.y, point.y, 1e-9);
  EXPECT_NEAR(g.solvedPoint.z, point.z, 1e-9);
  EXPECT_NEAR(g.solvedAxis.z, axis.z, 1e-12);
  // A table turns the part: no pivot.
  ClsClear(doc_);
  GotoAxis(p, t);
  m->configuration = MACHINE_CONFIG_TABLE;
  ASSERT_EQ(ClsToMultiAxis(m.get(), &mop_), 0);
  point = p;
  axis = t;
  ASSERT_EQ(MachineTransformPoint4Axis(m.get(), &F, 0, Multi(0).angle1, &point, &axis), 0);
  EXPECT_NEAR(Multi(0).solvedPoint.z, point.z, 1e-9);
}

// The listed operation types succeed without touching the records, which still have their original
// type after each call. For a type that is converted, a missing tool or document is an error.
TEST_F(ClsOperation, TurningAndSetUpOperationsStayAndMissingPartsAreRefused) {
  MachinePtr m = MakeMachine({"", MACHINE_3AXIS, 0, {1, 0, 0}, {0, 1, 0}, 0});
  GotoAxis(Vec3_t{1, 2, 3}, Vec3_t{0, 0, 1});
  for (int32_t type : {404, 100, 151, 152, 302, 303}) {
    mop_.type = type;
    ASSERT_EQ(ClsToMultiAxis(m.get(), &mop_), 0) << type;
    EXPECT_EQ(Records(doc_)[0]->type, CLS_REC_GOTO_AXIS) << type;
  }
  mop_.type = 1;
  mop_.tool = nullptr;
  EXPECT_EQ(ClsToMultiAxis(m.get(), &mop_), ERR_BAD_ARG);
  mop_.tool = tool_.get();
  mop_.cl = nullptr;
  EXPECT_EQ(ClsToMultiAxis(m.get(), &mop_), ERR_BAD_ARG);
}

// On the 4-axis machine a tool axis with a part along the rotary axis x is refused, here about
// -0.01. A 5-axis machine accepts that lean but refuses the axis of length 0.99. A turning
// operation and a 3-axis machine accept the same records, bad one included.
TEST_F(ClsOperation, ToolAxesOfA4AxisMachineStayPerpendicularToItsAxis) {
  MachinePtr m = MakeMachine({"", MACHINE_4AXIS, MACHINE_CONFIG_TABLE, {1, 0, 0}, {0, 1, 0}, 0});
  GotoAxis(Vec3_t{0, 0, 0}, Unit(Vec3_t{0, -0.6, 0.8}));
  EXPECT_EQ(ClsCheckToolAxes(m.get(), &mop_), 0);
  GotoAxis(Vec3_t{0, 0, 0}, Unit(Vec3_t{-0.01, 0.6, 0.8}));  // leans against the axis
  EXPECT_EQ(ClsCheckToolAxes(m.get(), &mop_), kClsErrNoMove);
  m->kind = MACHINE_5AXIS;
  EXPECT_EQ(ClsCheckToolAxes(m.get(), &mop_), 0);  // only the length counts
  const Vec3_t p{0, 0, 0}, shortAxis{0, 0, 0.99};
  ASSERT_EQ(ClsAddGotoMultiAxis(&p, &shortAxis, &p, &shortAxis, 0, 0, 0, 0, doc_), 0);
  EXPECT_EQ(ClsCheckToolAxes(m.get(), &mop_), kClsErrNoMove);
  mop_.type = 404;
  EXPECT_EQ(ClsCheckToolAxes(m.get(), &mop_), 0);
  mop_.type = 1;
  m->kind = MACHINE_3AXIS;
  EXPECT_EQ(ClsCheckToolAxes(m.get(), &mop_), 0);
}

// No limits are set here, so the failure comes from the arrangement of the axes alone and has its
// own code. A caller must go by the return value, since changed angles do not mean success.
TEST(ClsMachineAngles, ToolAxisNoAnglesOfTheArrangementReach) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {1, 0, 0}, {0, 0, 1}, 0});
  const Vec3_t t = Unit(Vec3_t{0.994, -0.042, -0.098});
  const CvFrame_t tool = ToolFrame(t);
  double a = 99, b = 99;
  EXPECT_EQ(ClsMachineAnglesChosen(m.get(), &tool, &a, &b), CLS_ERR_ROTARY_REACH);
  // The angles are written all the same.
  EXPECT_NE(a, 99);
  const CvFrame_t reachable = ToolFrame(Unit(Vec3_t{0.0, 0.6, 0.8}));
  EXPECT_EQ(ClsMachineAnglesChosen(m.get(), &reachable, &a, &b), 0);
}

}  // namespace
