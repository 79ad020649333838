// Rotary angles of 4-axis and 5-axis machines: the worked cases, the angle
// conventions, and the property that decides every solver: the solution's
// rotations bring the tool onto the requested tool axis.
#include "tools/MachineAngles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/support/machine_kinematics.h"
#include "base/vec.h"

namespace {

using namespace machine_test;

// Angles within this of a snap point of the angle conventions are snapped
// onto it by design, which moves the tool axis by up to that much.
constexpr double kSnapBand = 2e-6;

// Looks for a multiple of a quarter turn between -2 pi and 2 pi, both ends included. Angles
// further out match nothing, not even one at 2.5 pi.
bool NearSnap(double a) {
  const double points[] = {0, M_PI / 2, M_PI, 1.5 * M_PI, 2 * M_PI, -M_PI / 2, -M_PI, -1.5 * M_PI, -2 * M_PI};
  for (double p : points) {
    if (std::fabs(a - p) <= kSnapBand) return true;
  }
  return false;
}

// The solver's angles go to ReachResidual, which measures how far the machine turned by them
// misses the requested axis. Judging the outcome instead of the angles lets one test serve each
// arrangement, whichever of several equivalent angle values a solver picks.
TEST(MachineAnglesProperty, EverySolutionReachesTheToolAxis) {
  std::mt19937 rng(20261212);
  for (const MachineSetup& s : AllSetups()) {
    SCOPED_TRACE(s.name);
    MachinePtr m = MakeMachine(s);
    for (int n = 0; n < 300; ++n) {
      const Vec3_t t = RandomReachableAxis(*m, &rng, 1e-3);
      const Vec3_t x{1, 0, 0};
      double first[2] = {9, 9}, second[2] = {9, 9};
      if (s.kind == MACHINE_4AXIS) {
        // One rotary axis gives one angle. It is copied into the second slot with zero second-axis
        // angles, so the loop below judges both kinds of machine alike and simply checks the
        // 4-axis answer twice.
        ASSERT_EQ(Machine4AxisAngle(m.get(), &t, &first[0]), ERR_OK);
        second[0] = 0;
        first[1] = first[0];
        second[1] = 0;
      } else {
        int32_t l1, l2;
        ASSERT_EQ(Machine5AxisAngles(m.get(), &t, &x, &l1, &l2, first, second), ERR_OK);
      }
      for (int i = 0; i < 2; ++i) {
        // A snapped angle can be off by up to about the snap band, so such a pair gets 1e-5. One
        // snapped angle is enough to move the axis, hence the test on either; other pairs must
        // meet 1e-9.
        const double tol = NearSnap(first[i]) || NearSnap(second[i]) ? 1e-5 : 1e-9;
        EXPECT_LE(ReachResidual(*m, t, first[i], second[i]), tol)
            << "solution " << i << " tool axis " << t.x << " " << t.y << " " << t.z << " angles " << first[i] << " "
            << second[i];
      }
    }
  }
}


// Tool axes on the coordinate axes and planes, which the solvers settle with
// fixed values, for every arrangement that can reach them.
TEST(MachineAnglesProperty, AxesOnCoordinatePlanesAreReachedExactly) {
  std::vector<Vec3_t> axes;
  const double c = std::cos(0.7), s = std::sin(0.7);
  // Each sx adds three coordinate axes and, through the two values of sy, ten axes in the
  // coordinate planes: 26 in total. They have unit length already, since the squares of c and s
  // add up to 1.
  for (double sx : {1.0, -1.0}) {
    axes.push_back(Vec3_t{sx, 0, 0});
    axes.push_back(Vec3_t{0, sx, 0});
    axes.push_back(Vec3_t{0, 0, sx});
    for (double sy : {1.0, -1.0}) {
      axes.push_back(Vec3_t{sx * c, sy * s, 0});
      axes.push_back(Vec3_t{sx * c, 0, sy * s});
      axes.push_back(Vec3_t{0, sx * c, sy * s});
      axes.push_back(Vec3_t{sx * s, 0, sy * c});
      axes.push_back(Vec3_t{0, sx * s, sy * c});
    }
  }
  for (const MachineSetup& setup : AllSetups()) {
    SCOPED_TRACE(setup.name);
    MachinePtr m = MakeMachine(setup);
    for (const Vec3_t& t : axes) {
      // Keep off the rim of a nutating head's reach.
      if (!WithinReach(*m, t, 1e-3)) continue;
      const Vec3_t x{1, 0, 0};
      double first[2] = {9, 9}, second[2] = {9, 9};
      if (setup.kind == MACHINE_4AXIS) {
        ASSERT_EQ(Machine4AxisAngle(m.get(), &t, &first[0]), ERR_OK);
        first[1] = first[0];
        second[0] = second[1] = 0;
      } else {
        int32_t l1, l2;
        ASSERT_EQ(Machine5AxisAngles(m.get(), &t, &x, &l1, &l2, first, second), ERR_OK);
      }
      for (int i = 0; i < 2; ++i) {
        EXPECT_LE(ReachResidual(*m, t, first[i], second[i]), 1e-12)
            << "solution " << i << " tool axis " << t.x << " " << t.y << " " << t.z << " angles " << first[i] << " "
            << second[i];
      }
    }
  }
}

// Tool axes a hair off a coordinate plane: the angle measure snaps the small
// angle to zero, and the solution must still reach the axis within that snap
// instead of dropping its other angle.
TEST(MachineAnglesProperty, AxesNearCoordinatePlanesAreReachedWithinTheSnap) {
  std::vector<Vec3_t> axes;
  const double c = std::cos(0.7), s = std::sin(0.7);
  for (double tiny : {1e-7, -1e-7, 1e-10}) {
    for (double sign : {1.0, -1.0}) {
      axes.push_back(Unit(Vec3_t{c, tiny, sign * s}));
      axes.push_back(Unit(Vec3_t{tiny, c, sign * s}));
      axes.push_back(Unit(Vec3_t{sign * c, s, tiny}));
      // Both horizontal components are tiny: the tool is almost along Z, yet it still has a
      // heading, at 45 degrees between X and Y. An angle about Z hangs on these tiny values alone.
      axes.push_back(Unit(Vec3_t{tiny, tiny, sign}));
    }
  }
  for (const MachineSetup& setup : AllSetups()) {
    if (setup.kind != MACHINE_5AXIS) continue;
    SCOPED_TRACE(setup.name);
    MachinePtr m = MakeMachine(setup);
    for (const Vec3_t& t : axes) {
      if (!WithinReach(*m, t, 1e-3)) continue;
      const Vec3_t x{1, 0, 0};
      double first[2], second[2];
      int32_t l1, l2;
      ASSERT_EQ(Machine5AxisAngles(m.get(), &t, &x, &l1, &l2, first, second), ERR_OK);
      for (int i = 0; i < 2; ++i) {
        // 1e-5 covers the small angles that were snapped to zero. Losing the other angle would
        // miss by far more: the axis (0.765, 1e-7, 0.644) leans about 50 degrees from Z.
        EXPECT_LE(ReachResidual(*m, t, first[i], second[i]), 1e-5)
            << "solution " << i << " tool axis " << t.x << " " << t.y << " " << t.z << " angles " << first[i] << " "
            << second[i];
      }
    }
  }
}

// ---- worked cases ----

struct SolveCase {
  const char* what;
  MachineSetup setup;
  Vec3_t tool;
  ErrorKind rc;
  // Indexed by solution: first[i] and second[i] form one answer for the two rotary axes. NAN in
  // first means the value is not compared; second has no such escape, and a 4-axis case uses
  // first[0] alone.
  double first[2], second[2];
};

// The first two cases show the sign rule. A table turns the part, so 270 degrees about X carries
// -Y onto +Z; a head turns the tool, so 90 degrees about X carries +Z onto -Y. The two angles add
// up to a full turn.
TEST(MachineAngles, WorkedCases) {
  const Vec3_t X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  const double pi = M_PI;
  // A tool axis 100 degrees away from +Z. With a nutation of 45 degrees the head tilts the tool by
  // at most twice that, 90 degrees, so the last case asks for 10 degrees too much and still gets
  // ERR_OK, with the second axis at half a turn either way.
  const double s100 = std::sin(100.0 * pi / 180.0), c100 = std::cos(100.0 * pi / 180.0);
  const SolveCase cases[] = {
      {"4-axis table about X, tool -Y", {"", MACHINE_4AXIS, MACHINE_CONFIG_TABLE, X, Y, 0}, {0, -1, 0}, ERR_OK,
       {1.5 * pi, 0}, {0, 0}},
      {"4-axis head about X, tool -Y", {"", MACHINE_4AXIS, MACHINE_CONFIG_HEAD, X, Y, 0}, {0, -1, 0}, ERR_OK,
       {pi / 2, 0}, {0, 0}},
      {"table-head X,Y, tool +Z", {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, X, Y, 0}, {0, 0, 1}, ERR_OK,
       {0, pi}, {0, pi}},
      {"table-head X,Y, tool -Z", {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, X, Y, 0}, {0, 0, -1}, ERR_OK,
       {pi, 0}, {0, pi}},
      {"table-head -X,Y, tool -Z", {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {-1, 0, 0}, Y, 0}, {0, 0, -1},
       ERR_OK, {pi, 0}, {0, pi}},
      {"head-head with a tilted first axis", {"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0.6, 0.8}, X, 0},
       {0.6, 0, 0.8}, ERR_OK, {0, 0}, {0, 0}},
      {"table-table X,Z, tool +Z", {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, X, Z, 0}, {0, 0, 1}, ERR_OK,
       {0, 0}, {0, pi}},
      {"table-table X,Z, tool -Z", {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, X, Z, 0}, {0, 0, -1}, ERR_OK,
       {pi, pi}, {0, pi}},
      {"head-head -Z,X, tool -Z", {"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, -1}, X, 0}, {0, 0, -1},
       ERR_OK, {0, pi}, {pi, pi}},
      {"parallel axes", {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, Y, Y, 0}, {0, 0, 1}, ERR_BAD_ARG, {0, 0},
       {0, 0}},
      {"opposite axes", {"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, Z, {0, 0, -1}, 0}, {0, 0.6, 0.8},
       ERR_BAD_ARG, {0, 0}, {0, 0}},
      {"table-table, two horizontal axes not X and Y",
       {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, X, {0.6, 0.8, 0}, 0}, {0, 0.6, 0.8}, ERR_FAILED, {0, 0},
       {0, 0}},
      {"table-head with an axis off the machine axes",
       {"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, X, {0, 0.6, 0.8}, 0}, {0, 0.6, 0.8}, ERR_OK, {0, 0}, {0, 0}},
      {"nutating head beyond its reach", {"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, Z, X, 45.0},
       {s100, 0, c100}, ERR_OK, {NAN, NAN}, {pi, -pi}},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.what);
    MachinePtr m = MakeMachine(c.setup);
    // Starting from 9 shows whether the solver writes its outputs even when it refuses: the
    // parallel-axes case expects ERR_BAD_ARG together with zeros, not leftover values.
    double first[2] = {9, 9}, second[2] = {9, 9};
    if (c.setup.kind == MACHINE_4AXIS) {
      ASSERT_EQ(Machine4AxisAngle(m.get(), &c.tool, &first[0]), c.rc);
      EXPECT_NEAR(first[0], c.first[0], 1e-12);
      continue;
    }
    const Vec3_t x{1, 0, 0};
    int32_t l1, l2;
    ASSERT_EQ(Machine5AxisAngles(m.get(), &c.tool, &x, &l1, &l2, first, second), c.rc);
    for (int i = 0; i < 2; ++i) {
      if (!std::isnan(c.first[i])) {
        EXPECT_NEAR(first[i], c.first[i], 1e-12) << "first " << i;
      }
      EXPECT_NEAR(second[i], c.second[i], 1e-12) << "second " << i;
    }
  }
}

// Turning by an angle about an axis equals turning by its negative about the opposite axis. So the
// first angles must change sign, up to whole turns, and the second angles must stay as they are.
TEST(MachineAngles, ReversedFirstAxisReversesTheFirstAngles) {
  const Vec3_t t = Unit(Vec3_t{0.3, -0.5, 0.8});
  const Vec3_t x{1, 0, 0};
  for (int32_t config : {MACHINE_CONFIG_TABLE_HEAD, MACHINE_CONFIG_TABLE_TABLE}) {
    MachinePtr forward = MakeMachine({"", MACHINE_5AXIS, config, {1, 0, 0}, {0, 1, 0}, 0});
    MachinePtr reversed = MakeMachine({"", MACHINE_5AXIS, config, {-1, 0, 0}, {0, 1, 0}, 0});
    double f1[2], s1[2], f2[2], s2[2];
    int32_t l1, l2;
    ASSERT_EQ(Machine5AxisAngles(forward.get(), &t, &x, &l1, &l2, f1, s1), ERR_OK);
    ASSERT_EQ(Machine5AxisAngles(reversed.get(), &t, &x, &l1, &l2, f2, s2), ERR_OK);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(std::remainder(f2[i] + f1[i], 2 * M_PI), 0.0, 1e-12) << "config " << config << " solution " << i;
      EXPECT_NEAR(s2[i], s1[i], 1e-12);
      // A zero angle is its own negative and would satisfy the sum check without proving anything.
      EXPECT_NE(f1[i], 0.0);
    }
  }
}

TEST(MachineAngles, LettersNameTheAxesTheRotaryAxesLieAlong) {
  struct LetterCase {
    // The directions of the two rotary axes. The expected letters follow the machine axis each
    // lies along, X to A, Y to B and Z to C, with the sense ignored: -Z still gives C.
    Vec3_t a1, a2;
    int32_t config;
    int32_t l1, l2;
  };
  const LetterCase cases[] = {
      {{0, 0, 1}, {1, 0, 0}, MACHINE_CONFIG_HEAD_HEAD, MACHINE_LETTER_C, MACHINE_LETTER_A},
      {{0, 0, -1}, {0, 1, 0}, MACHINE_CONFIG_HEAD_HEAD, MACHINE_LETTER_C, MACHINE_LETTER_B},
      {{1, 0, 0}, {0, 0, 1}, MACHINE_CONFIG_TABLE_TABLE, MACHINE_LETTER_A, MACHINE_LETTER_C},
      {{0, -1, 0}, {1, 0, 0}, MACHINE_CONFIG_TABLE_HEAD, MACHINE_LETTER_B, MACHINE_LETTER_A},
      // Neither axis along a machine axis: the letters stay A and B.
      {{0, 0.6, 0.8}, {0.6, 0.8, 0}, MACHINE_CONFIG_TABLE_HEAD, MACHINE_LETTER_A, MACHINE_LETTER_B},
  };
  for (const LetterCase& c : cases) {
    MachinePtr m = MakeMachine({"", MACHINE_5AXIS, c.config, c.a1, c.a2, 0});
    const Vec3_t t{0, 0, 1}, x{1, 0, 0};
    double f[2], s[2];
    int32_t l1 = -5, l2 = -5;
    ASSERT_EQ(Machine5AxisAngles(m.get(), &t, &x, &l1, &l2, f, s), ERR_OK);
    EXPECT_EQ(l1, c.l1);
    EXPECT_EQ(l2, c.l2);
  }
}

TEST(MachineAngles, SolversRefuseOtherKindsAndMissingArguments) {
  MachinePtr three = MakeMachine({"", MACHINE_3AXIS, 0, {1, 0, 0}, {0, 1, 0}, 0});
  MachinePtr four = MakeMachine({"", MACHINE_4AXIS, 0, {1, 0, 0}, {0, 1, 0}, 0});
  const Vec3_t t{0, 0, 1}, x{1, 0, 0};
  double angle = 5, f[2] = {5, 5}, s[2] = {5, 5};
  int32_t l1 = 5, l2 = 5;
  EXPECT_EQ(Machine4AxisAngle(three.get(), &t, &angle), ERR_MACHINE_KIND);
  EXPECT_EQ(Machine4AxisAngle(nullptr, &t, &angle), ERR_EMPTY);
  // A refused 5-axis call still resets its outputs. The letters become A and B and the angles
  // sampled below become zero, where 5 was stored before, so a caller that ignores the error reads
  // no leftovers there.
  EXPECT_EQ(Machine5AxisAngles(four.get(), &t, &x, &l1, &l2, f, s), ERR_MACHINE_KIND);
  EXPECT_EQ(l1, MACHINE_LETTER_A);
  EXPECT_EQ(l2, MACHINE_LETTER_B);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(s[1], 0.0);
  EXPECT_EQ(Machine5AxisAngles(nullptr, &t, &x, &l1, &l2, f, s), ERR_EMPTY);

  CvFrame_t frame{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  EXPECT_EQ(MachineAxisAngles(nullptr, four.get(), &l1, &l2, f, s), ERR_EMPTY);
  EXPECT_EQ(MachineAxisAngles(&frame, nullptr, &l1, &l2, f, s), ERR_EMPTY);
  // A 3-axis machine has no rotary angles: zeros and no failure.
  f[0] = f[1] = s[0] = s[1] = 5;
  EXPECT_EQ(MachineAxisAngles(&frame, three.get(), &l1, &l2, f, s), ERR_OK);
  EXPECT_EQ(f[0] + f[1] + s[0] + s[1], 0.0);
}

// The tool frame is given in part coordinates and solved in the machine's.
TEST(MachineAngles, AxisAnglesTakeTheToolFrameIntoTheMachineFrame) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, {1, 0, 0}, {0, 0, 1}, 0});
  // Machine X along part Y, machine Y along part Z, machine Z along part X.
  const double axes[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  std::copy(axes, axes + 9, m->frame.axes.m);
  const Vec3_t toolPart = Unit(Vec3_t{0.8, 0.36, -0.48});
  Mat3_t toolAxes;
  ASSERT_EQ(Mat3FromZAxis(&toolPart, &toolAxes), ERR_OK);
  const CvFrame_t tool{{3, 4, 5}, toolAxes};
  double f[2], s[2];
  int32_t l1, l2;
  ASSERT_EQ(MachineAxisAngles(&tool, m.get(), &l1, &l2, f, s), ERR_OK);
  // Each machine component is the part vector measured along that machine axis, so (0.8, 0.36,
  // -0.48) becomes (0.36, -0.48, 0.8). The tool frame's origin (3, 4, 5) plays no part, because a
  // direction is turned and not shifted.
  const Vec3_t toolMachine{toolPart.y, toolPart.z, toolPart.x};
  for (int i = 0; i < 2; ++i) EXPECT_LE(ReachResidual(*m, toolMachine, f[i], s[i]), 1e-9) << i;
}

TEST(MachineAngles, RotaryAnglesWrapByRangeType) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, 1}, {1, 0, 0}, 0});
  const Vec3_t toolPart = Unit(Vec3_t{-0.3, -0.5, 0.6});
  Mat3_t toolAxes;
  ASSERT_EQ(Mat3FromZAxis(&toolPart, &toolAxes), ERR_OK);
  const CvFrame_t tool{{0, 0, 0}, toolAxes};
  double f0[2], s0[2];
  int32_t l1, l2;
  ASSERT_EQ(MachineAxisAngles(&tool, m.get(), &l1, &l2, f0, s0), ERR_OK);
  struct WrapCase {
    int32_t type1, type2;
  };
  // The pairs cover type 0, which leaves the angle as it is, types 2 and 3, which wrap to -pi..pi,
  // and types 1, 4, 5 and 9, which wrap to 0..2 pi. Each axis follows its own type: {1, 2} wraps
  // the first angle to 0..2 pi and the second to -pi..pi.
  for (const WrapCase c : {WrapCase{0, 0}, WrapCase{1, 2}, WrapCase{3, 4}, WrapCase{5, 9}}) {
    m->axis1RangeType = c.type1;
    m->axis2RangeType = c.type2;
    double f[2], s[2];
    ASSERT_EQ(MachineRotaryAngles(&tool, m.get(), &l1, &l2, f, s), ERR_OK);
    for (int i = 0; i < 2; ++i) {
      double ef = f0[i], es = s0[i];
      if (c.type1 != 0) MachineWrapAngle(c.type1 == 2 || c.type1 == 3 ? 0 : 1, &ef);
      if (c.type2 != 0) MachineWrapAngle(c.type2 == 2 || c.type2 == 3 ? 0 : 1, &es);
      EXPECT_EQ(f[i], ef) << c.type1;
      EXPECT_EQ(s[i], es) << c.type2;
      // Both ranges are one turn wide, so the lower end alone, -pi or 0, fixes the interval. Type
      // 0 promises no interval and is not checked.
      const double lo1 = c.type1 == 2 || c.type1 == 3 ? -M_PI : 0.0;
      if (c.type1 != 0) {
        EXPECT_TRUE(f[i] >= lo1 && f[i] <= lo1 + 2 * M_PI) << f[i];
      }
    }
  }
}

// ---- angle conventions ----

struct WrapCase {
  int32_t flag;
  double in, out;
};

// Snapping and wrapping both apply. With flag 0, 1.5707968 is about 5e-7 from a quarter turn and
// becomes pi / 2, while -pi and pi both stay, so a half turn keeps its sign. With flag 1, a full
// turn becomes 0, and -1e-15 must not jump to almost 2 pi.
TEST(MachineAngles, WrapAngleSnapsAndWraps) {
  const double pi = M_PI;
  const WrapCase cases[] = {
      {0, 1.5 * pi, -pi / 2},     {0, pi, pi},          {0, -pi, -pi},           {0, 1.5707968, pi / 2},
      {1, -pi / 2, 1.5 * pi},     {1, 2 * pi, 0},       {1, 4 * pi - 0.5, 2 * pi - 0.5 - 0.0},
      {1, -2 * pi + 1e-7, 0},     {1, 5e-7, 0},         {0, 3.5 * pi, -0.5 * pi}, {1, -1e-15, -1e-15},
      {0, -1.5 * pi, pi / 2},     {1, pi + 5e-7, pi},   {0, -pi / 2 - 9e-7, -pi / 2},
  };
  for (const WrapCase& c : cases) {
    double a = c.in;
    MachineWrapAngle(c.flag, &a);
    EXPECT_NEAR(a, c.out, 1e-12) << "flag " << c.flag << " angle " << c.in;
  }
}

TEST(MachineAngles, ReverseAngle) {
  const WrapCase cases[] = {{0, 0.5, 2 * M_PI - 0.5}, {0, 0.0, 0.0}, {0, 4 * M_PI, 0.0}, {0, M_PI, M_PI}};
  for (const WrapCase& c : cases) {
    double a = c.in;
    MachineReverseAngle(&a);
    EXPECT_NEAR(a, c.out, 1e-12) << c.in;
  }
}

// The units are mixed: limits are in degrees, angles in radians. The limits matter for
// MACHINE_RANGE_LIMITS; the cases of other types pass zeros, since the type itself fixes their
// range.
struct NormalizeCase {
  int32_t type;
  double minDeg, maxDeg;
  double in;
  // 0 when the call accepts the angle, 1 when no number of whole turns brings it between the
  // limits. On 1 the angle must come back unchanged.
  int32_t result;
  double out;
};

// Whole turns are added or taken off until the angle fits. For PM360, 13.0 less one turn is about
// 6.72, still above 6.28, so a second turn comes off and leaves about 0.43. With limits of -45 and
// 45, pi can at best become -pi, so it is refused. An unknown type such as 17 changes nothing.
TEST(MachineAngles, NormalizeAngleByRangeType) {
  const double pi = M_PI;
  const NormalizeCase cases[] = {
      {MACHINE_RANGE_LIMITS, -100, 100, 1.5 * pi, 0, -pi / 2},
      // An angle that lands on a limit is inside it.
      {MACHINE_RANGE_LIMITS, -90, 90, 1.5 * pi, 0, -pi / 2},
      {MACHINE_RANGE_LIMITS, -90, 90, -1.5 * pi, 0, pi / 2},
      {MACHINE_RANGE_LIMITS, -45, 45, pi, 1, pi},
      {MACHINE_RANGE_LIMITS, -45, 45, -pi, 1, -pi},
      {MACHINE_RANGE_LIMITS, 0, 720, -0.5, 0, 2 * pi - 0.5},
      {MACHINE_RANGE_LIMITS, 0, 90, 0.25, 0, 0.25},
      {MACHINE_RANGE_LIMITS, 0, 90, 4 * pi + 0.25, 0, 0.25},
      {MACHINE_RANGE_PM270, 0, 0, -5.0, 0, 2 * pi - 5.0},
      {MACHINE_RANGE_PM270, 0, 0, -4.0, 0, -4.0},
      {MACHINE_RANGE_PM270, 0, 0, 5.0, 0, 5.0 - 2 * pi},
      {MACHINE_RANGE_PM360, 0, 0, 13.0, 0, 13.0 - 4 * pi},
      {MACHINE_RANGE_PM360, 0, 0, -7.0, 0, -7.0 + 2 * pi},
      {MACHINE_RANGE_0_360, 0, 0, -0.5, 0, 2 * pi - 0.5},
      {MACHINE_RANGE_0_360, 0, 0, 2 * pi, 0, 2 * pi},
      {MACHINE_RANGE_PM180, 0, 0, 4.0, 0, 4.0 - 2 * pi},
      {MACHINE_RANGE_PM180, 0, 0, -pi, 0, -pi},
      {MACHINE_RANGE_DEFAULT, 0, 0, 99.0, 0, 99.0},
      {17, 0, 0, -99.0, 0, -99.0},
  };
  for (const NormalizeCase& c : cases) {
    double a = c.in;
    EXPECT_EQ(MachineNormalizeAngle(c.type, c.minDeg, c.maxDeg, &a), c.result) << "type " << c.type << " " << c.in;
    EXPECT_NEAR(a, c.out, 1e-12) << "type " << c.type << " " << c.in;
  }
}

// Absurd angles and limits, as a damaged archive can give, end at once.
TEST(MachineAngles, NormalizeAngleEndsOnAbsurdValues) {
  const double inf = HUGE_VAL;
  const NormalizeCase cases[] = {
      {MACHINE_RANGE_PM270, 0, 0, inf, 0, inf},
      {MACHINE_RANGE_PM360, 0, 0, -inf, 0, -inf},
      {MACHINE_RANGE_LIMITS, 0, 360, inf, 1, inf},
      {MACHINE_RANGE_LIMITS, inf, inf, 1.0, 1, 1.0},
      {MACHINE_RANGE_LIMITS, 90, -90, 4.0, 1, 4.0},
      {MACHINE_RANGE_LIMITS, NAN, 90, 4.0, 1, 4.0},
  };
  for (const NormalizeCase& c : cases) {
    double a = c.in;
    EXPECT_EQ(MachineNormalizeAngle(c.type, c.minDeg, c.maxDeg, &a), c.result) << c.type << " " << c.minDeg;
    EXPECT_EQ(a, c.out);
  }
  // Limits far away are reached in a few jumps, not turn by turn.
  for (const std::array<double, 2>& limits : {std::array<double, 2>{1e300, 2e300}, std::array<double, 2>{-inf, -1e300}}) {
    double a = 1.0;
    // 1e300 degrees is about 1.7e298 radians. At that size one turn is far below the spacing of
    // doubles, so adding turns singly would never get there.
    EXPECT_EQ(MachineNormalizeAngle(MACHINE_RANGE_LIMITS, limits[0], limits[1], &a), 0);
    EXPECT_GE(a, limits[0] * M_PI / 180.0);
    EXPECT_LE(a, limits[1] * M_PI / 180.0);
  }
  double huge = 1e300;
  EXPECT_EQ(MachineNormalizeAngle(MACHINE_RANGE_PM270, 0, 0, &huge), 0);
  EXPECT_LE(std::fabs(huge), 1.5 * M_PI);
  double big = 1e6;
  // 1e6 radians is about 159155 turns. The remainder check below shows that whole turns were taken
  // off and nothing else; its 1e-6 allows for the rounding that so many turns bring.
  EXPECT_EQ(MachineNormalizeAngle(MACHINE_RANGE_LIMITS, -180, 180, &big), 0);
  EXPECT_LE(std::fabs(big), M_PI + 1e-6);
  EXPECT_NEAR(std::remainder(big - 1e6, 2 * M_PI), 0.0, 1e-6);
  double nan = NAN;
  EXPECT_EQ(MachineNormalizeAngle(MACHINE_RANGE_PM360, 0, 0, &nan), 0);
  EXPECT_TRUE(std::isnan(nan));
}

struct TiltCase {
  int32_t config;
  double nutation;
  Vec3_t tool;
  int32_t beyond;
};

// The lowest tool Z a nutating head reaches is minus the cosine of twice the nutation: 0 at 45
// degrees and -0.5 at 30. So -0.49 passes and -0.51 does not. The tools of those two cases are not
// of unit length, so Z is compared as given. The table-head and table-table cases expect 0 despite
// their nutation.
TEST(MachineAngles, AxisBeyondTiltOfANutatingHead) {
  const TiltCase cases[] = {
      {MACHINE_CONFIG_HEAD_HEAD, 45, {0, 0, -1}, 1},
      {MACHINE_CONFIG_HEAD_HEAD, 45, {0, 0, 1}, 0},
      {MACHINE_CONFIG_HEAD_HEAD, 45, {1, 0, 0}, 0},
      {MACHINE_CONFIG_HEAD_HEAD, 45, {0.995, 0, -0.0999}, 1},
      {MACHINE_CONFIG_HEAD_HEAD, 30, {0.8, 0, -0.49}, 0},
      {MACHINE_CONFIG_HEAD_HEAD, 30, {0.8, 0, -0.51}, 1},
      {MACHINE_CONFIG_HEAD_HEAD, 0, {0, 0, -1}, 0},
      {MACHINE_CONFIG_TABLE_HEAD, 45, {0, 0, -1}, 0},
      {MACHINE_CONFIG_TABLE_TABLE, 45, {0, 0, -1}, 0},
  };
  for (const TiltCase& c : cases) {
    EXPECT_EQ(MachineAxisBeyondTilt(c.config, c.nutation, &c.tool), c.beyond)
        << c.config << " " << c.nutation << " " << c.tool.z;
  }
}

TEST(MachineAngles, NutationCentresLieOnTheConeOfBothPoints) {
  const Vec3_t pivot{0, 0, 0};
  const Vec3_t d{0, 0, -1};
  const double theta = M_PI / 4;
  const Vec3_t q = Unit(Vec3_t{0.6, 0.3, -0.5});
  Vec3_t s1, s2;
  // The axis sought passes through the pivot and makes the angle theta with both d and q. A centre
  // is the foot of the perpendicular from d to that axis, so with d at distance 1 it lies
  // cos(theta), about 0.707, from the pivot.
  ASSERT_EQ(MachineNutationCentres(&pivot, &d, &q, theta, &s1, &s2), ERR_OK);
  for (const Vec3_t& s : {s1, s2}) {
    EXPECT_NEAR(Norm(s), std::cos(theta), 1e-12);
    EXPECT_NEAR(Distance(s, d), Distance(s, q), 1e-12);
    // The pivot-to-centre line is the axis: both points lie in its plane.
    EXPECT_NEAR(Dot(Sub(d, s), s), 0.0, 1e-12);
  }
  // Two such axes exist, mirror images of each other across the plane through d and q, so the two
  // centres must differ.
  EXPECT_GT(Distance(s1, s2), 1e-3);
  Vec3_t a, b;
  ASSERT_EQ(MachineNutationCentres(&pivot, &d, &q, M_PI / 2, &a, &b), ERR_OK);
  EXPECT_EQ(Norm(a) + Norm(b), 0.0);
  ASSERT_EQ(MachineNutationCentres(&pivot, &d, &q, 0.0, &a, &b), ERR_OK);
  EXPECT_EQ(Distance(a, d) + Distance(b, d), 0.0);
}

// Every tool axis, reachable or not, for every arrangement: either one of
// the two solutions turns the machine onto the axis (by the independent
// rotations of the test support), or the machine says the axis is out of
// its reach. Never angles that miss the axis reported as reaching it.
TEST(MachineAnglesProperty, AnglesReachTheAxisOrTheAxisIsOutOfReach) {
  std::mt19937 rng(39);
  std::normal_distribution<double> g(0.0, 1.0);
  for (const MachineSetup& s : AllSetups()) {
    if (s.kind != MACHINE_5AXIS) continue;
    SCOPED_TRACE(s.name);
    MachinePtr m = MakeMachine(s);
    std::vector<Vec3_t> axes = {Unit(Vec3_t{0.994, -0.042, -0.098}), Vec3_t{0, 0, 1}, Vec3_t{0, 0, -1}};
    for (int n = 0; n < 300; ++n) axes.push_back(Unit(Vec3_t{g(rng), g(rng), g(rng)}));
    for (const Vec3_t& t : axes) {
      const Vec3_t x{1, 0, 0};
      double first[2], second[2];
      int32_t l1, l2;
      // ERR_OK is expected even for axes out of reach, so the return code alone does not say that
      // the angles work; the checks below decide that.
      ASSERT_EQ(Machine5AxisAngles(m.get(), &t, &x, &l1, &l2, first, second), ERR_OK);
      bool reached = false;
      double nearest = 1e9;
      for (int i = 0; i < 2; ++i) {
        nearest = std::min(nearest, ReachResidual(*m, t, first[i], second[i]));
        const bool judged = ReachResidual(*m, t, first[i], second[i]) <= kMachineReachTol;
        // The library's verdict on each solution must agree with the test's own measurement, taken
        // at the tolerance kMachineReachTol.
        EXPECT_EQ(MachineAnglesReachAxis(m.get(), &t, first[i], second[i]), judged ? 1 : 0)
            << "solution " << i << " axis " << t.x << " " << t.y << " " << t.z;
        reached = reached || judged;
      }
      CvFrame_t frame{};
      ASSERT_EQ(Mat3FromZAxis(&t, &frame.axes), 0);
      EXPECT_EQ(MachineAxisOutOfReach(m.get(), &frame), reached ? 0 : 1)
          << "axis " << t.x << " " << t.y << " " << t.z;
      // An axis the machine can reach is never reported out of reach.
      if (WithinReach(*m, t, 1e-3)) {
        EXPECT_TRUE(reached) << "axis " << t.x << " " << t.y << " " << t.z << " misses by " << nearest;
      }
    }
  }
}

// A table-head machine whose table turns about X and whose head spins about
// Z reaches only the tool axes at right angles to X: the axis
// (0.994, -0.042, -0.098) has no angles, whatever the solver answers.
TEST(MachineAngles, ATableHeadMachineCannotReachEveryAxis) {
  MachinePtr m = MakeMachine({"table-head X,Z", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {1, 0, 0}, {0, 0, 1}, 0});
  const Vec3_t t = Unit(Vec3_t{0.994, -0.042, -0.098});
  CvFrame_t frame{};
  ASSERT_EQ(Mat3FromZAxis(&t, &frame.axes), 0);
  EXPECT_EQ(MachineAxisOutOfReach(m.get(), &frame), 1);
  // A table turn of about 36.9 degrees about X brings (0, 0.6, 0.8) onto Z, and the head can stay
  // at any angle, since it spins about the tool itself.
  const Vec3_t inPlane = Unit(Vec3_t{0.0, 0.6, 0.8});
  ASSERT_EQ(Mat3FromZAxis(&inPlane, &frame.axes), 0);
  EXPECT_EQ(MachineAxisOutOfReach(m.get(), &frame), 0);
}

}  // namespace
