// Machine motion: continuing and comparing rotary angles, choosing between
// the two 5-axis solutions, the per-step operations, the tool direction of
// given angles and the point transforms through the rotary axes.
#include "tools/MachineMotion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "tests/support/machine_kinematics.h"
#include "tools/MachineAngles.h"

namespace {

using namespace machine_test;

const double kPiD = M_PI;
const double kTwoPiD = 2 * M_PI;
const CvFrame_t kIdentityFrame{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};

// A frame turned about a slanted axis and moved, for transforms that must
// not rely on identity frames.
CvFrame_t SlantedFrame(double angle, const Vec3_t& origin) {
  // The axis has three different non-zero components, so each turned axis gets a share of X, Y and
  // Z, and a swapped row or column shows.
  const Vec3_t k = Unit(Vec3_t{1, 2, 3});
  CvFrame_t f{origin, {}};
  const Vec3_t x = Turn(k, angle, Vec3_t{1, 0, 0}), y = Turn(k, angle, Vec3_t{0, 1, 0});
  const Vec3_t z = Turn(k, angle, Vec3_t{0, 0, 1});
  // The axes are stored one after the other, X, Y, then Z, three numbers each; the hand-written
  // conversions further down rely on this layout.
  const double m[9] = {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
  std::copy(m, m + 9, f.axes.m);
  return f;
}

// ---- continuing angles ----

struct AngleCase {
  // The reference is the angle to stay near, and -DBL_MAX stands for no previous angle. The
  // folding test has no use for it.
  double reference, in, out;
};

// Folding moves an angle by whole turns into 0..2 pi with both ends kept: 7.0 becomes about 0.717,
// -13.0 needs three turns to reach about 5.850, and 2 pi stays 2 pi.
TEST(MachineMotion, FoldAngle) {
  const AngleCase cases[] = {
      {0, 1e-15, 0}, {0, kTwoPiD - 1e-15, kTwoPiD}, {0, -0.5, kTwoPiD - 0.5}, {0, 7.0, 7.0 - kTwoPiD},
      {0, kTwoPiD, kTwoPiD}, {0, -13.0, -13.0 + 3 * kTwoPiD}, {0, 3.0, 3.0},
  };
  for (const AngleCase& c : cases) {
    double a = c.in;
    MachineFoldAngle(&a);
    EXPECT_NEAR(a, c.out, 1e-12) << c.in;
  }
  // At 1e300 one turn is smaller than the spacing of doubles, so subtracting turns singly would
  // make no progress. Infinity cannot be folded and comes back as given.
  double huge = 1e300;
  MachineFoldAngle(&huge);
  EXPECT_TRUE(huge >= 0 && huge <= kTwoPiD);
  double inf = HUGE_VAL;
  MachineFoldAngle(&inf);
  EXPECT_EQ(inf, HUGE_VAL);
}

TEST(MachineMotion, ContinueAngle) {
  const AngleCase cases[] = {
      {7.0, 0.8, 7.0 + (0.8 - (7.0 - kTwoPiD))},
      {0.0, 3.0, 3.0},                // more than a quarter turn away: folded
      {-DBL_MAX, -1.0, kTwoPiD - 1},  // no reference: folded
      {1.0, 1.0 + kTwoPiD, 1.0},      // the same direction
      {13.0, 0.5, 13.0 + (0.5 - (13.0 - 2 * kTwoPiD))},
      {0.2, 6.1, 0.2 - (0.2 + kTwoPiD - 6.1)},
      {1.0, 1.0 + kPiD, 1.0 + kPiD},  // opposite: unchanged
  };
  for (const AngleCase& c : cases) {
    double a = c.in;
    MachineContinueAngle(c.reference, &a);
    EXPECT_NEAR(a, c.out, 1e-12) << c.reference << " " << c.in;
  }
}

// Unlike MachineContinueAngle, no quarter-turn limit applies: the angle goes to the turn nearest
// to the reference. After 20.0, the angle 1.0 gains three turns and becomes about 19.850.
TEST(MachineMotion, UnwrapAngle) {
  const AngleCase cases[] = {
      {6.2, 0.1, 0.1 + kTwoPiD},
      {0.1, 6.2, 6.2 - kTwoPiD},
      {-DBL_MAX, 5.0, 5.0},
      {1.0, 0.5, 0.5},
      {20.0, 1.0, 20.0 + std::remainder(1.0 - 20.0, kTwoPiD)},
      {2.0, 2.0 + kTwoPiD, 2.0},
  };
  for (const AngleCase& c : cases) {
    double a = c.in;
    MachineUnwrapAngle(c.reference, &a);
    EXPECT_NEAR(a, c.out, 1e-12) << c.reference << " " << c.in;
  }
}

struct CompareCase {
  double prev1, prev2, new1, new2;
  // 1 for a rising angle, -1 for a falling one and 0 for a change too small to count, such as
  // 1e-7.
  int32_t dir1, dir2;
};

// On the first axis 0 and 2 pi are the same place, and the end nearer to the other angle is taken.
// From 0 to 4.0 counts as falling from 2 pi, hence -1. Values just off these ends are compared as
// they stand, so 6.2 to 0.1 is also -1. The second axis gets no such treatment.
TEST(MachineMotion, CompareAngles) {
  const CompareCase cases[] = {
      {6.2, 0, 0.1, 0, -1, 0},  // no wrap-around away from 0 and 2pi
      {0.0, 0, 4.0, 0, -1, 0},  // 0 becomes 2pi
      {kTwoPiD, 0, 1.0, 0, 1, 0},
      {4.0, 0, 0.0, 0, 1, 0},
      {1.0, 0, kTwoPiD, 0, -1, 0},
      {0.5, 1.0, 0.6, 0.5, 1, -1},
      {0.5, 1.0, 0.5 + 1e-7, 1.0 + 1e-7, 0, 0},
      {0.5, 0.0, 0.5, 6.0, 0, 1},  // no wrap-around on the second axis
  };
  for (const CompareCase& c : cases) {
    int32_t d1 = 9, d2 = 9;
    MachineCompareAngles(nullptr, c.prev1, c.prev2, c.new1, c.new2, &d1, &d2);
    EXPECT_EQ(d1, c.dir1) << c.prev1 << " -> " << c.new1;
    EXPECT_EQ(d2, c.dir2) << c.prev2 << " -> " << c.new2;
  }
}

// ---- choosing a solution ----

struct NearestCase {
  const char* what;
  double prev1, prev2;
  // Indexed by solution, not by axis: solution i is the pair first[i], second[i].
  double first[2], second[2];
  int32_t index;
};

// Distances are taken around the circle: from 0.1, the angle 6.2 is about 0.183 away, nearer than
// 3.0. If the first angles of both solutions match the previous one, the second angles decide, and
// the reverse; 1.0005 still counts as a match for 1.0. Ties and missing previous angles give
// solution 0.
TEST(MachineMotion, NearestSolution) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {1, 0, 0}, {0, 1, 0}, 0});
  const NearestCase cases[] = {
      {"nearer second", 1.0, 1.0, {1.2, 4.0}, {1.1, 4.0}, 0},
      {"nearer first", 1.0, 1.0, {4.0, 1.2}, {4.0, 1.1}, 1},
      {"across 2pi", 0.1, 0.1, {3.0, 6.2}, {3.0, 6.25}, 1},
      {"first matches both: second decides", 1.0, 1.0, {1.0, 1.0005}, {3.0, 1.5}, 1},
      {"first matches one: no preference", 1.0, 1.0, {1.0, 3.0}, {3.0, 1.0}, 0},
      {"second matches both: first decides", 1.0, 2.0, {3.5, 1.4}, {2.0, 2.0}, 1},
      {"no previous angles", -DBL_MAX, -DBL_MAX, {3.0, 1.0}, {3.0, 1.0}, 0},
      {"a tie keeps the first", 1.0, 1.0, {1.5, 0.5}, {1.5, 0.5}, 0},
  };
  for (const NearestCase& c : cases) {
    int32_t index = 9;
    ASSERT_EQ(MachineNearestSolution(m.get(), c.prev1, c.prev2, c.first, c.second, &index), ERR_OK);
    EXPECT_EQ(index, c.index) << c.what;
  }
}

// With both solutions zero the tool stands along Z, and turning about a vertical axis does not
// move it. That axis keeps its previous angle, 1.5 or 2.5, instead of swinging back to 0. The
// third case has no axis along Z, so its zeros stay.
TEST(MachineMotion, ChooseNearestKeepsAFreeVerticalAxisWhereItWas) {
  struct Case {
    Vec3_t a1, a2;
    double first[2], second[2];
  };
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {1.5, 1.5}, {0, 0}},
      {{1, 0, 0}, {0, 0, -1}, {0, 0}, {2.5, 2.5}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, c.a1, c.a2, 0});
    double first[2] = {0, 0}, second[2] = {0, 0};
    int32_t index = 9;
    ASSERT_EQ(MachineChooseNearest(m.get(), 1.5, 2.5, first, second, &index), ERR_OK);
    EXPECT_EQ(index, 0);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(first[i], c.first[i]);
      EXPECT_EQ(second[i], c.second[i]);
    }
  }
  // Without previous angles the zero solutions stay.
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {0, 0, 1}, {1, 0, 0}, 0});
  double first[2] = {0, 0}, second[2] = {0, 0};
  int32_t index = 9;
  ASSERT_EQ(MachineChooseNearest(m.get(), -DBL_MAX, 2.5, first, second, &index), ERR_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(first[0], 0.0);
}

TEST(MachineMotion, ChooseSolutionPrefersTheLeastTwistedFittingSolution) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {1, 0, 0}, {0, 1, 0}, 0});
  double first[2] = {0.05, kPiD / 2}, second[2] = {0, 0};
  int32_t index = 9, fail1 = 9, fail2 = 9;
  // Solution 0 is preferred because 0.05 radians turns the table far less than a quarter turn
  // does; the second angles are equal.
  ASSERT_EQ(MachineSolutionScore(&kIdentityFrame, m.get(), first, second, &index), ERR_OK);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(MachineChooseSolution(&kIdentityFrame, m.get(), first, second, &index, &fail1, &fail2), ERR_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(fail1, 0);

  // The preferred solution lies outside the first axis's limits, the other
  // inside: the other is chosen, the flags report the preferred one.
  m->axis1RangeType = MACHINE_RANGE_LIMITS;
  m->axis1MinDeg = 20;
  // The limits are in degrees: 0.05 radians is about 2.9 degrees, below 20, while a quarter turn
  // is 90 and fits.
  m->axis1MaxDeg = 100;
  ASSERT_EQ(MachineChooseSolution(&kIdentityFrame, m.get(), first, second, &index, &fail1, &fail2), ERR_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(fail1, 1);
  EXPECT_EQ(fail2, 0);
  EXPECT_EQ(first[0], 0.05);  // left as it was
  ASSERT_EQ(MachineChooseSolution(&kIdentityFrame, m.get(), first, second, &index, nullptr, nullptr), ERR_OK);

  // Configuration 3 is not scored.
  m->configuration = MACHINE_CONFIG_3;
  // The zero angles now sit in solution 1. Configuration 3 answers 0 without weighing them, and
  // table-head, which is scored, answers 1.
  const double f3[2] = {kPiD / 2, 0.0}, s3[2] = {0, 0};
  ASSERT_EQ(MachineSolutionScore(&kIdentityFrame, m.get(), f3, s3, &index), ERR_OK);
  EXPECT_EQ(index, 0);
  m->configuration = MACHINE_CONFIG_TABLE_HEAD;
  ASSERT_EQ(MachineSolutionScore(&kIdentityFrame, m.get(), f3, s3, &index), ERR_OK);
  EXPECT_EQ(index, 1);
}

// ---- the tool direction and the solvers agree ----

TEST(MachineMotion, ToolDirectionOfEverySolutionIsTheToolAxis) {
  std::mt19937 rng(7);
  const CvFrame_t F = SlantedFrame(0.4, Vec3_t{3, -2, 1});
  for (const MachineSetup& s : AllSetups()) {
    SCOPED_TRACE(s.name);
    MachinePtr m = MakeMachine(s);
    // Neither the machine frame nor F is the identity, and both have an origin away from zero. A
    // direction must ignore the origins, and mixing up the two frames would show.
    m->frame = SlantedFrame(-0.9, Vec3_t{10, 20, 30});
    for (int n = 0; n < 100; ++n) {
      // The tool axis in machine coordinates, then in F.
      const Vec3_t tm = RandomReachableAxis(*m, &rng, 1e-3);
      Vec3_t tf;
      // Machine to part: the machine's axes, written in part coordinates, are summed with the
      // components of tm as weights. The step to tf goes the other way and takes dot products with
      // the axes of F.
      const Vec3_t partDir{m->frame.axes.m[0] * tm.x + m->frame.axes.m[3] * tm.y + m->frame.axes.m[6] * tm.z,
                           m->frame.axes.m[1] * tm.x + m->frame.axes.m[4] * tm.y + m->frame.axes.m[7] * tm.z,
                           m->frame.axes.m[2] * tm.x + m->frame.axes.m[5] * tm.y + m->frame.axes.m[8] * tm.z};
      tf = Vec3_t{Dot(partDir, Vec3_t{F.axes.m[0], F.axes.m[1], F.axes.m[2]}),
                  Dot(partDir, Vec3_t{F.axes.m[3], F.axes.m[4], F.axes.m[5]}),
                  Dot(partDir, Vec3_t{F.axes.m[6], F.axes.m[7], F.axes.m[8]})};
      Mat3_t toolAxes;
      ASSERT_EQ(Mat3FromZAxis(&partDir, &toolAxes), ERR_OK);
      const CvFrame_t toolFrame{{0, 0, 0}, toolAxes};
      double first[2], second[2];
      int32_t l1, l2;
      ASSERT_EQ(MachineAxisAngles(&toolFrame, m.get(), &l1, &l2, first, second), ERR_OK);
      const int solutions = s.kind == MACHINE_5AXIS ? 2 : 1;
      for (int i = 0; i < solutions; ++i) {
        EXPECT_LE(ReachResidual(*m, tm, first[i], second[i]), 1e-9) << "solution " << i;
        Vec3_t dir;
        ASSERT_EQ(MachineToolDirection(m.get(), &F, first[i], second[i], &dir), ERR_OK);
        // Solving and turning back close the loop: MachineAxisAngles goes from tool axis to
        // angles, MachineToolDirection from angles to a direction in F. A sign error shared by
        // both would still show in the residual above, which uses the test support's own
        // rotations.
        EXPECT_LE(Distance(dir, tf), 1e-9) << "solution " << i;
      }
    }
  }
}

// The forward transform turns the tool axis as the tables do: it ends on the
// head's direction, which is Z when no head turns.
TEST(MachineMotion, TransformedToolAxisIsTheHeadDirection) {
  std::mt19937 rng(11);
  for (const MachineSetup& s : AllSetups()) {
    SCOPED_TRACE(s.name);
    MachinePtr m = MakeMachine(s);
    m->outputInMachineFrame = 1;
    m->axis1Centre = Vec3_t{1, 2, 3};
    m->axis2Centre = Vec3_t{-4, 5, 0.5};
    for (int n = 0; n < 50; ++n) {
      const Vec3_t t = RandomReachableAxis(*m, &rng, 1e-3);
      const Vec3_t x{1, 0, 0};
      double first[2] = {0, 0}, second[2] = {0, 0};
      int32_t l1, l2;
      if (s.kind == MACHINE_4AXIS) {
        ASSERT_EQ(Machine4AxisAngle(m.get(), &t, &first[0]), ERR_OK);
      } else {
        ASSERT_EQ(Machine5AxisAngles(m.get(), &t, &x, &l1, &l2, first, second), ERR_OK);
      }
      Vec3_t a1, a2;
      MachineNutatedAxes(m.get(), &a1, &a2);
      Vec3_t head = kZAxis;
      if (s.kind == MACHINE_4AXIS && s.configuration == MACHINE_CONFIG_HEAD) head = Turn(a1, first[0], head);
      if (s.kind == MACHINE_5AXIS && s.configuration == MACHINE_CONFIG_HEAD_HEAD) {
        // The second axis rides on the first, so its turn is applied first and the first axis then
        // carries the result. The reverse order would give another direction.
        head = Turn(a1, first[0], Turn(a2, second[0], head));
      }
      // The comparison depends on the numeric order of the configuration constants; reordering
      // them would change which setups turn the head here.
      if (s.kind == MACHINE_5AXIS && s.configuration >= MACHINE_CONFIG_TABLE_HEAD) head = Turn(a2, second[0], head);
      Vec3_t d = t;
      if (s.kind == MACHINE_4AXIS) {
        ASSERT_EQ(MachineTransformDirection4Axis(m.get(), &kIdentityFrame, first[0], &d), ERR_OK);
      } else {
        ASSERT_EQ(MachineTransformDirection5Axis(m.get(), &kIdentityFrame, first[0], second[0], &d), ERR_OK);
      }
      EXPECT_LE(Distance(d, head), 1e-9);
    }
  }
}

// ---- transforms ----

TEST(MachineMotion, ForwardThenInverseTransformIsTheIdentity) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  // The angles go past a full turn both ways and need not solve for a tool axis, since the inverse
  // has to undo whatever the forward transform did.
  std::uniform_real_distribution<double> ang(-7.0, 7.0);
  const CvFrame_t F = SlantedFrame(1.1, Vec3_t{-3, 8, 2});
  for (const MachineSetup& s : AllSetups()) {
    for (int32_t own : {0, 1}) {
      SCOPED_TRACE(s.name + (own ? " in machine frame" : " in F"));
      MachinePtr m = MakeMachine(s);
      m->outputInMachineFrame = own;
      m->frame = SlantedFrame(0.3, Vec3_t{1, 1, 1});
      m->axis1Centre = Vec3_t{u(rng), u(rng), u(rng)};
      m->axis2Centre = Vec3_t{u(rng), u(rng), u(rng)};
      // The stored angle is drawn apart from the angles passed below, so a transform that used it
      // in one direction and not in the other would show.
      m->lastAngle1 = ang(rng);
      for (int n = 0; n < 20; ++n) {
        const Vec3_t p0{u(rng), u(rng), u(rng)};
        const Vec3_t d0 = Unit(Vec3_t{u(rng), u(rng), u(rng)});
        const double a1 = ang(rng), a2 = ang(rng), pivot = 7.5;
        Vec3_t p = p0, d = d0;
        if (s.kind == MACHINE_4AXIS) {
          ASSERT_EQ(MachineTransformPoint4Axis(m.get(), &F, pivot, a1, &p, &d), ERR_OK);
          ASSERT_EQ(MachineUntransformPoint4Axis(m.get(), &F, pivot, a1, &p, &d), ERR_OK);
        } else {
          ASSERT_EQ(MachineTransformPoint5Axis(m.get(), &F, pivot, a1, a2, &p, &d), ERR_OK);
          ASSERT_EQ(MachineUntransformPoint5Axis(m.get(), &F, pivot, a1, a2, &p, &d), ERR_OK);
        }
        EXPECT_LE(Distance(p, p0), 1e-9);
        EXPECT_LE(Distance(d, d0), 1e-12);
      }
    }
  }
}

TEST(MachineMotion, HeadHeadThroughTheOriginReturnsTheTipUnchanged) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, 1}, {1, 0, 0}, 0});
  Vec3_t p{3, -4, 5}, d{0, 0, 1};
  ASSERT_EQ(MachineTransformPoint5Axis(m.get(), &kIdentityFrame, 12.0, 0.7, 0.3, &p, &d), ERR_OK);
  EXPECT_NEAR(Distance(p, Vec3_t{3, -4, 5}), 0.0, 1e-12);
  EXPECT_NEAR(Distance(d, Vec3_t{0, 0, 1}), 0.0, 1e-12);
}

TEST(MachineMotion, TableTurnsThePointAboutItsAxisLine) {
  MachinePtr m = MakeMachine({"", MACHINE_4AXIS, MACHINE_CONFIG_TABLE, {1, 0, 0}, {0, 1, 0}, 0});
  m->axis1Centre = Vec3_t{0, 0, 10};
  m->outputInMachineFrame = 1;
  Vec3_t p{5, 0, 0}, d{0, -1, 0};
  ASSERT_EQ(MachineTransformPoint4Axis(m.get(), &kIdentityFrame, 0.0, kPiD / 2, &p, &d), ERR_OK);
  // (5, 0, -10) from the axis line turned a quarter about X.
  EXPECT_NEAR(Distance(p, Vec3_t{5, 10, 10}), 0.0, 1e-12);
  EXPECT_NEAR(Distance(d, Vec3_t{0, 0, -1}), 0.0, 1e-12);
  // A 3-axis machine transforms nothing.
  MachinePtr three = MakeMachine({"", MACHINE_3AXIS, 0, {1, 0, 0}, {0, 1, 0}, 0});
  Vec3_t q{1, 2, 3}, e{0, 0, 1};
  ASSERT_EQ(MachineTransformPoint4Axis(three.get(), &kIdentityFrame, 5.0, 1.0, &q, &e), ERR_OK);
  ASSERT_EQ(MachineTransformPoint5Axis(three.get(), &kIdentityFrame, 5.0, 1.0, 1.0, &q, &e), ERR_OK);
  EXPECT_EQ(Distance(q, Vec3_t{1, 2, 3}), 0.0);
}

TEST(MachineMotion, HeadOffsetTurnsWithTheFirstAxis) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, 1}, {1, 0, 0}, 0});
  m->axis2Centre = Vec3_t{0, 2, 5};
  m->lastAngle1 = kPiD / 2;
  Vec3_t p{1, 1, 1};
  MachineHeadOffset(m.get(), &p);
  // Offset from line 2's foot (0, 2, 5) to line 1's (origin), turned a
  // quarter about Z: (0, -2, -5) becomes (2, 0, -5).
  EXPECT_NEAR(Distance(p, Vec3_t{3, 1, -4}), 0.0, 1e-12);
  // Lines that meet, or another configuration: no offset.
  m->axis2Centre = Vec3_t{7, 0, 0};
  p = Vec3_t{1, 1, 1};
  MachineHeadOffset(m.get(), &p);
  EXPECT_EQ(Distance(p, Vec3_t{1, 1, 1}), 0.0);
  m->axis2Centre = Vec3_t{0, 2, 5};
  m->configuration = MACHINE_CONFIG_TABLE_HEAD;
  MachineHeadOffset(m.get(), &p);
  EXPECT_EQ(Distance(p, Vec3_t{1, 1, 1}), 0.0);
}

TEST(MachineMotion, NutatedAxesTiltTheSecondAxis) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, 1}, {1, 0, 0}, 45.0});
  Vec3_t a1, a2;
  MachineNutatedAxes(m.get(), &a1, &a2);
  EXPECT_NEAR(Distance(a1, Vec3_t{0, 0, 1}), 0.0, 1e-15);
  // 45 degrees of nutation tip X halfway toward -Z. This tilt is what limits how far the head can
  // lean.
  EXPECT_NEAR(Distance(a2, Vec3_t{M_SQRT1_2, 0, -M_SQRT1_2}), 0.0, 1e-15);
  m->configuration = MACHINE_CONFIG_TABLE_HEAD;
  MachineNutatedAxes(m.get(), &a1, &a2);
  EXPECT_EQ(Distance(a2, Vec3_t{1, 0, 0}), 0.0);
}

TEST(MachineMotion, ToMachineFrameOnlyWhenTheMachineOutputsInIt) {
  MachinePtr m = MakeMachine({"", MACHINE_KIND_3, 0, {1, 0, 0}, {0, 1, 0}, 0});
  Vec3_t p{1, 2, 3}, d{0, 0, 1};
  MachineToMachineFrame(m.get(), &kIdentityFrame, &p, &d);
  EXPECT_EQ(Distance(p, Vec3_t{1, 2, 3}), 0.0);
  m->outputInMachineFrame = 1;
  MachineToMachineFrame(m.get(), &kIdentityFrame, &p, &d);
  // Machine X along part Y, Y along part Z, Z along part X.
  EXPECT_EQ(Distance(p, Vec3_t{2, 3, 1}), 0.0);
  EXPECT_EQ(Distance(d, Vec3_t{0, 1, 0}), 0.0);
}

// ---- steps ----

TEST(MachineMotion, FourAxisStepContinuesStoresAndTransforms) {
  MachinePtr m = MakeMachine({"", MACHINE_4AXIS, MACHINE_CONFIG_TABLE, {1, 0, 0}, {0, 1, 0}, 0});
  // With no previous angle on record, the first step takes the solver's value of 1.5 pi as it is
  // instead of continuing from some earlier position.
  m->lastAngle1 = -DBL_MAX;
  m->lastAngle2 = -DBL_MAX;
  m->outputInMachineFrame = 1;
  Vec3_t axis{0, -1, 0}, point{5, 0, 2};
  double angle = 0;
  int32_t out = 9;
  ASSERT_EQ(Machine4AxisStep(m.get(), &axis, &kIdentityFrame, &angle, 0.0, &point, &out), ERR_OK);
  EXPECT_NEAR(angle, 1.5 * kPiD, 1e-12);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(m->lastAngle1, angle);
  EXPECT_EQ(m->lastAngle2, 0.0);
  // The table brings the tool axis onto Z, and the point with it.
  EXPECT_NEAR(Distance(axis, Vec3_t{0, 0, 1}), 0.0, 1e-12);
  // A turn of 270 degrees about X takes (y, z) to (z, -y), so (0, 2) becomes (2, 0).
  EXPECT_NEAR(Distance(point, Vec3_t{5, 2, 0}), 0.0, 1e-12);

  // Walking on past a full turn keeps counting up instead of jumping back.
  double previous = angle;
  for (int k = 1; k <= 12; ++k) {
    const double phi = 1.5 * kPiD + 0.2 * k;  // the table angle to reach
    // Turning Z back by phi gives the tool axis that a table turn of phi brings onto Z again.
    Vec3_t a = Turn(Vec3_t{1, 0, 0}, -phi, kZAxis);
    Vec3_t p{0, 0, 0};
    ASSERT_EQ(Machine4AxisStep(m.get(), &a, &kIdentityFrame, &angle, 0.0, &p, &out), ERR_OK);
    // Each step continues from the angle the last one stored. At k = 8 phi passes 2 pi, 4.712 +
    // 1.6 = 6.312, and the angle must go on rising by 0.2 instead of dropping by a turn.
    EXPECT_NEAR(angle - previous, 0.2, 1e-9) << k;
    previous = angle;
  }
  EXPECT_GT(angle, kTwoPiD);
  EXPECT_EQ(m->rangeViolations, 0);

  // With a 0 to 360 range the same walk is brought back into range.
  m->axis1RangeType = MACHINE_RANGE_0_360;
  // The walk ended near 7.112; the next step of 0.2 gives 7.312, and the range takes it back one
  // turn to about 1.029.
  Vec3_t a = Turn(Vec3_t{1, 0, 0}, -(previous + 0.2), kZAxis);
  Vec3_t p{0, 0, 0};
  ASSERT_EQ(Machine4AxisStep(m.get(), &a, &kIdentityFrame, &angle, 0.0, &p, &out), ERR_OK);
  EXPECT_EQ(out, 0);
  EXPECT_GE(angle, 0.0);
  EXPECT_LT(angle, kTwoPiD);
}

TEST(MachineMotion, FiveAxisStepFollowsTheToolSmoothly) {
  for (const MachineSetup& s : {MachineSetup{"table-head", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {0, 0, 1},
                                             {1, 0, 0}, 0},
                                MachineSetup{"head-head", MACHINE_5AXIS, MACHINE_CONFIG_HEAD_HEAD, {0, 0, 1},
                                             {0, 1, 0}, 0},
                                MachineSetup{"table-table", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_TABLE, {1, 0, 0},
                                             {0, 0, 1}, 0}}) {
    SCOPED_TRACE(s.name);
    MachinePtr m = MakeMachine(s);
    m->lastAngle1 = -DBL_MAX;
    m->lastAngle2 = -DBL_MAX;
    double prev1 = 0, prev2 = 0;
    // The tool axis circles twice around a cone about Z.
    for (int k = 0; k < 200; ++k) {
      const double phi = 0.063 * k;
      // 0.25 and 0.75 add up to 1, so this is a unit vector, 30 degrees from Z. The 200 steps of
      // 0.063 radians make almost exactly two circles.
      Vec3_t axis{0.5 * std::cos(phi), 0.5 * std::sin(phi), std::sqrt(0.75)};
      // The step takes the axis by pointer and may overwrite it, so the wanted direction is kept
      // for the check.
      const Vec3_t target = axis;
      Vec3_t point{1, 2, 3};
      double first[2], second[2];
      int32_t out[2] = {9, 9};
      ASSERT_EQ(Machine5AxisStep(m.get(), &axis, &kIdentityFrame, first, second, 10.0, &point, out), ERR_OK);
      EXPECT_EQ(out[0], 0);
      EXPECT_EQ(out[1], 0);
      // The stored pair reaches the tool axis and moves by small steps.
      EXPECT_LE(ReachResidual(*m, target, m->lastAngle1, m->lastAngle2), 1e-9) << k;
      if (k > 0) {
        // The tool's heading changes by 0.063 a step. A switch to the other solution or a missed
        // turn would jump far more than 0.2 and fail here.
        EXPECT_LT(std::fabs(m->lastAngle1 - prev1), 0.2) << k;
        EXPECT_LT(std::fabs(m->lastAngle2 - prev2), 0.2) << k;
      }
      prev1 = m->lastAngle1;
      prev2 = m->lastAngle2;
      // Not in the machine frame: point and axis are left as given.
      EXPECT_EQ(Distance(point, Vec3_t{1, 2, 3}), 0.0);
    }
  }
}

TEST(MachineMotion, FiveAxisStepSwitchesToTheSolutionWithinTheLimits) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {0, 0, 1}, {1, 0, 0}, 0});
  m->lastAngle1 = -DBL_MAX;
  m->lastAngle2 = -DBL_MAX;
  // The head tilts only to one side.
  m->axis2RangeType = MACHINE_RANGE_LIMITS;
  m->axis2MinDeg = 0;
  m->axis2MaxDeg = 120;
  // For a tool off Z the two solutions tilt the head by opposite amounts, here about 32 and 41
  // degrees either way. The negative one is outside 0..120, so the positive one has to be chosen.
  // The second tool starts from the angles stored by the first.
  for (const Vec3_t& t : {Unit(Vec3_t{0.3, 0.4, 0.8}), Unit(Vec3_t{-0.6, 0.1, 0.7})}) {
    Vec3_t axis = t, point{0, 0, 0};
    double first[2], second[2];
    int32_t out[2] = {9, 9};
    ASSERT_EQ(Machine5AxisStep(m.get(), &axis, &kIdentityFrame, first, second, 0.0, &point, out), ERR_OK);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_GE(m->lastAngle2, -1e-6);
    EXPECT_LE(m->lastAngle2, 120 * M_PI / 180 + 1e-6);
    EXPECT_LE(ReachResidual(*m, t, m->lastAngle1, m->lastAngle2), 1e-9);
    EXPECT_EQ(m->rangeViolations, 0);
  }
}

TEST(MachineMotion, AnglesNearGiveTheStepsChoiceWithoutStoringIt) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {1, 0, 0}, {0, 1, 0}, 0});
  m->lastAngle1 = 2.5;
  m->lastAngle2 = -0.4;
  const Vec3_t t = Unit(Vec3_t{-0.3, -0.5, 0.4});
  double first[2], second[2];
  // Called before the step, because the step overwrites the stored angles this choice depends on.
  // The chosen pair is read from slot 0.
  ASSERT_EQ(Machine5AxisAnglesNear(m.get(), &t, &kIdentityFrame, first, second), ERR_OK);
  EXPECT_EQ(m->lastAngle1, 2.5);
  EXPECT_EQ(m->lastAngle2, -0.4);
  Vec3_t axis = t, point{0, 0, 0};
  double f[2], s[2];
  int32_t out[2];
  ASSERT_EQ(Machine5AxisStep(m.get(), &axis, &kIdentityFrame, f, s, 0.0, &point, out), ERR_OK);
  EXPECT_NEAR(first[0], m->lastAngle1, 1e-12);
  EXPECT_NEAR(second[0], m->lastAngle2, 1e-12);

  MachinePtr four = MakeMachine({"", MACHINE_4AXIS, MACHINE_CONFIG_HEAD, {0, 1, 0}, {0, 1, 0}, 0});
  four->lastAngle1 = 20.0;
  const Vec3_t t4 = Unit(Vec3_t{0.5, 0, 0.8});
  double angle;
  ASSERT_EQ(Machine4AxisAngleNear(four.get(), &t4, &kIdentityFrame, &angle), ERR_OK);
  // A head about Y tilts Z to (sin a, 0, cos a), so the angle is atan2(0.5, 0.8), about 0.559,
  // plus whole turns. The turn near 20.0 gives about 19.408, within the half turn allowed.
  EXPECT_NEAR(std::remainder(angle - std::atan2(0.5, 0.8), kTwoPiD), 0.0, 1e-12);
  EXPECT_LT(std::fabs(angle - 20.0), kPiD);
  EXPECT_EQ(four->lastAngle1, 20.0);
}

TEST(MachineMotion, StepsRefuseMissingArguments) {
  MachinePtr m = MakeMachine({"", MACHINE_5AXIS, MACHINE_CONFIG_TABLE_HEAD, {1, 0, 0}, {0, 1, 0}, 0});
  Vec3_t axis{0, 0, 1}, point{0, 0, 0}, zero{0, 0, 0};
  double first[2], second[2], angle;
  int32_t out[2];
  EXPECT_EQ(Machine5AxisStep(nullptr, &axis, &kIdentityFrame, first, second, 0, &point, out), ERR_BAD_ARG);
  EXPECT_EQ(Machine4AxisStep(m.get(), &axis, nullptr, &angle, 0, &point, out), ERR_BAD_ARG);
  // A tool axis of no length has no angles.
  EXPECT_EQ(Machine5AxisStep(m.get(), &zero, &kIdentityFrame, first, second, 0, &point, out), ERR_DEGENERATE);
}

}  // namespace
