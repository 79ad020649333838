#include "cls/ClsMultiAxis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/machine_kinematics.h"
#include "tools/MachineAngles.h"

namespace {

using machine_test::MakeMachine;
using machine_test::ReachResidual;
using machine_test::Unit;

CvFrame_t ToolFrame(const Vec3_t& toolAxis) {
  CvFrame_t f{};
  EXPECT_EQ(Mat3FromZAxis(&toolAxis, &f.axes), 0);
  return f;
}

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
  ASSERT_EQ(MachineRotaryAngles(&tool, m.get(), &l1, &l2, first, second), 0);
  // Limits that hold only one solution's first angle (in degrees, as the
  // range wraps it into [0, 360)): whichever the machine prefers, the one
  // that fits is chosen and is no failure.
  const double deg[2] = {std::fmod(first[0] * 180 / M_PI + 360, 360), std::fmod(first[1] * 180 / M_PI + 360, 360)};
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

}  // namespace
