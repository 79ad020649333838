// One machine axis: its matrix by type (linear along its normalised
// direction, rotary about its pivot, fixed mounts), the link it makes, its
// colours and what it passes to its geometries, unit scaling, and values
// that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/KinematicLinks.h"
#include "simulation/MachineTool.h"
#include "tests/support/machine_tool_models.h"

namespace {

using machine_model::LinearAxis;
using machine_model::Mount;
using machine_model::RotaryAxis;
using machine_model::Translation;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Vec3_t Apply(const Xform_t& m, const Vec3_t& p) { return machine_model::ApplyXform(m, p); }

// The matrix is set to identity first because GetMatrix leaves its argument untouched for an axis
// without a type.
Xform_t MatrixOf(const CMachineToolAxis& axis) {
  Xform_t m;
  XformSetIdentity(&m);
  axis.GetMatrix(&m);
  return m;
}

// A tolerance of 0 demands exact equality, which the tests with whole-number translations use.
void ExpectPoint(const Vec3_t& got, const Vec3_t& want, double tol, const char* what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

TEST(MachineToolAxis, LinearAxisMovesAlongItsNormalisedDirectionFromHome) {
  struct Case {
    int dir[3];
    double value, home;
    Vec3_t move;
  };
  // The move is (value - home) along the unit direction. For (0, 0, 2) that is 5 - 1 = 4 in z, not
  // 8. For (3, 4, 0), of length 5, a value of 10 gives 10 x (0.6, 0.8) = (6, 8). A zero direction
  // has no unit vector and gives no move.
  const Case cases[] = {
      {{0, 0, 2}, 5, 1, {0, 0, 4}},
      {{0, 0, 0}, 5, 1, {0, 0, 0}},
      {{-1, 0, 0}, 2.5, 0, {-2.5, 0, 0}},
      {{3, 4, 0}, 10, 0, {6, 8, 0}},
  };
  for (const Case& c : cases) {
    auto axis = LinearAxis('X', c.dir[0], c.dir[1], c.dir[2]);
    axis->SetCurrentValue(c.value);
    axis->SetHomeValue(c.home);
    const Xform_t m = MatrixOf(*axis);
    ExpectPoint(Apply(m, Vec3_t{1, 2, 3}), Vec3_t{1 + c.move.x, 2 + c.move.y, 3 + c.move.z}, 1e-12, "linear");
    // Ones on the diagonal show that the length of the direction has not leaked into the matrix as
    // a scale.
    EXPECT_EQ(m.m[0], 1);
    EXPECT_EQ(m.m[5], 1);
  }
}

TEST(MachineToolAxis, RotaryAxisTurnsAboutItsPivot) {
  auto axis = RotaryAxis('C', 0, 0, 1, Vec3_t{10, 0, 0});
  axis->SetCurrentValue(90);
  // The point lies 10 from the pivot along X. A quarter turn about Z carries that offset to Y,
  // giving (10, 0, 0) + (0, 10, 0).
  ExpectPoint(Apply(MatrixOf(*axis), Vec3_t{20, 0, 0}), Vec3_t{10, 10, 0}, 1e-5, "C at 90 about (10, 0, 0)");

  // Positive angles turn counter-clockwise seen from the positive axis; a
  // pivot on the axis's line anywhere gives the same turn.
  auto b = RotaryAxis('B', 0, 1, 0, Vec3_t{0, 0, 50});
  b->SetCurrentValue(90);
  // Here the offset from the pivot is (0, 0, 10), and a positive turn about Y carries Z towards X,
  // which gives (10, 0, 50).
  ExpectPoint(Apply(MatrixOf(*b), Vec3_t{0, 0, 60}), Vec3_t{10, 0, 50}, 1e-9, "B at 90 about (0, 0, 50)");
  auto b2 = RotaryAxis('B', 0, 1, 0, Vec3_t{0, 99, 50});
  b2->SetCurrentValue(90);
  ExpectPoint(Apply(MatrixOf(*b2), Vec3_t{0, 0, 60}), Vec3_t{10, 0, 50}, 1e-9, "the same line, another pivot");

  // A zero direction turns nothing.
  auto none = RotaryAxis('A', 0, 0, 0, Vec3_t{5, 5, 5});
  none->SetCurrentValue(45);
  ExpectPoint(Apply(MatrixOf(*none), Vec3_t{1, 2, 3}), Vec3_t{1, 2, 3}, 1e-12, "zero direction");
}

TEST(MachineToolAxis, FixedAxisGivesItsMatrixExceptAsWorkpieceMount) {
  const Xform_t stored = Translation(1, 2, 3);
  // Both mounts store the same matrix, so any difference in the results comes from the flag passed
  // to Mount.
  auto holder = Mount(true, stored);
  auto workpiece = Mount(false, stored);
  EXPECT_EQ(holder->GetType(), MACHINETOOL_AXIS_FIXED);
  ExpectPoint(Apply(MatrixOf(*holder), Vec3_t{0, 0, 0}), Vec3_t{1, 2, 3}, 0, "tool-holder mount");
  ExpectPoint(Apply(MatrixOf(*workpiece), Vec3_t{0, 0, 0}), Vec3_t{0, 0, 0}, 0, "workpiece mount");
  // The workpiece mount still keeps its matrix and returns it here, even though GetMatrix does not
  // apply it. Elements 12 to 14 hold the translation.
  EXPECT_EQ(workpiece->GetFixedMatrix().m[14], 3);

  // Accumulating multiplies on the right.
  Xform_t M = Translation(10, 0, 0);
  holder->Accumulate(&M);
  workpiece->Accumulate(&M);
  // The holder adds (1, 2, 3) to the starting (10, 0, 0) and the workpiece mount adds nothing. Had
  // it counted too, the result would be (12, 4, 6).
  ExpectPoint(Apply(M, Vec3_t{0, 0, 0}), Vec3_t{11, 2, 3}, 0, "accumulated");
}

TEST(MachineToolAxis, AxisOfNoTypeIsNotTransformed) {
  CMachineToolAxis axis;
  EXPECT_EQ(axis.GetType(), MACHINETOOL_AXIS_NONE);
  EXPECT_EQ(axis.GetLetter(), '0');
  // A translation that no axis would produce by itself shows that GetMatrix writes nothing here,
  // not even an identity. Callers have to initialise the matrix they pass.
  Xform_t sentinel = Translation(7, 7, 7);
  axis.GetMatrix(&sentinel);
  EXPECT_EQ(sentinel.m[12], 7);
  Xform_t M = Translation(1, 0, 0);
  axis.Accumulate(&M);
  EXPECT_EQ(M.m[12], 1);
  EXPECT_EQ(axis.GetLink(), nullptr);
}

TEST(MachineToolAxis, DirectionAndTypeChooseTheLink) {
  struct Case {
    int dir[3];
    // Unsigned, so that a value such as 0xFFFFFFFF can be passed; storedType is what GetType
    // reports afterwards.
    unsigned type;
    int32_t storedType;
    const char* link;  // "prismatic", "X", "Y", "Z", "general", "none"
  };
  // Directions of exactly one unit along an axis, with either sign, get that axis's own rotary
  // link. Any other direction gets the general link, even (0, 0, 2), which is parallel to Z.
  const Case cases[] = {
      {{0, 0, 1}, MACHINETOOL_AXIS_LINEAR, MACHINETOOL_AXIS_LINEAR, "prismatic"},
      {{1, 0, 0}, MACHINETOOL_AXIS_ROTARY, MACHINETOOL_AXIS_ROTARY, "X"},
      {{-1, 0, 0}, MACHINETOOL_AXIS_ROTARY, MACHINETOOL_AXIS_ROTARY, "X"},
      {{0, -1, 0}, MACHINETOOL_AXIS_ROTARY, MACHINETOOL_AXIS_ROTARY, "Y"},
      {{0, 0, 1}, MACHINETOOL_AXIS_ROTARY, MACHINETOOL_AXIS_ROTARY, "Z"},
      {{0, 0, 2}, MACHINETOOL_AXIS_ROTARY, MACHINETOOL_AXIS_ROTARY, "general"},
      {{1, 1, 0}, MACHINETOOL_AXIS_ROTARY, MACHINETOOL_AXIS_ROTARY, "general"},
      {{0, 0, 0}, MACHINETOOL_AXIS_ROTARY, MACHINETOOL_AXIS_ROTARY, "general"},
      // A type above 1 keeps the stored type (none here).
      {{0, 0, 1}, 2, MACHINETOOL_AXIS_NONE, "none"},
      {{0, 0, 1}, 0xFFFFFFFFu, MACHINETOOL_AXIS_NONE, "none"},
  };
  for (const Case& c : cases) {
    CMachineToolAxis axis;
    axis.SetDirectionAndType(c.dir[0], c.dir[1], c.dir[2], c.type);
    EXPECT_EQ(axis.GetType(), c.storedType) << c.link;
    EXPECT_EQ(axis.GetDirectionX(), c.dir[0]);
    EXPECT_EQ(axis.GetDirectionZ(), c.dir[2]);
    RoboticMath::CDHMatrix* link = axis.GetLink();
    // The X, Y and Z links derive from CRotaryLink, so the general class has to be tried last;
    // tried earlier it would match them too.
    const std::string kind = link == nullptr                                            ? "none"
                             : dynamic_cast<RoboticMath::CPrismaticLink*>(link) != nullptr ? "prismatic"
                             : dynamic_cast<RoboticMath::CXRotaryLink*>(link) != nullptr   ? "X"
                             : dynamic_cast<RoboticMath::CYRotaryLink*>(link) != nullptr   ? "Y"
                             : dynamic_cast<RoboticMath::CZRotaryLink*>(link) != nullptr   ? "Z"
                             : dynamic_cast<RoboticMath::CRotaryLink*>(link) != nullptr    ? "general"
                                                                                           : "other";
    EXPECT_EQ(kind, c.link) << "direction " << c.dir[0] << " " << c.dir[1] << " " << c.dir[2] << ", type " << c.type;
  }

  // A larger type keeps a type stored before; the link value reaches the link.
  CMachineToolAxis rotary;
  rotary.SetDirectionAndType(0, 0, 1, MACHINETOOL_AXIS_ROTARY);
  // The type 7 is refused but the direction is taken, so the link becomes a Y link while the axis
  // stays rotary.
  rotary.SetDirectionAndType(0, 1, 0, 7);
  EXPECT_EQ(rotary.GetType(), MACHINETOOL_AXIS_ROTARY);
  rotary.SetLinkValue(90);
  auto* y = dynamic_cast<RoboticMath::CYRotaryLink*>(rotary.GetLink());
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->GetAngle(), 90);
  // The link never enters the axis matrix.
  ExpectPoint(Apply(MatrixOf(rotary), Vec3_t{1, 0, 0}), Vec3_t{1, 0, 0}, 0, "link value is not the axis value");
}

TEST(MachineToolAxis, ColourComponentsOutsideTheUnitRangeAreIgnoredOneByOne) {
  CMachineToolAxis axis;
  auto g1 = std::make_shared<CMachineComponentGeometry>();
  auto g2 = std::make_shared<CMachineComponentGeometry>();
  axis.AddGeometry(g1);
  // A null geometry is dropped, which leaves two entries and lets the axis pass settings on to its
  // list without meeting a null.
  axis.AddGeometry(nullptr);
  axis.AddGeometry(g2);
  ASSERT_EQ(axis.GetGeometries().size(), 2u);
  double r, g, b, a;
  axis.GetColor(&r, &g, &b, &a);
  EXPECT_EQ(r, 0.5);
  EXPECT_EQ(a, 1.0);

  // Green is the one valid component and the one that changes. The refused alpha of -0.1 must not
  // reach the geometries either, so their opacity stays at 1.0.
  axis.SetColor(1.5, 0.25, kNaN, -0.1);
  axis.GetColor(&r, &g, &b, &a);
  EXPECT_EQ(r, 0.5);
  EXPECT_EQ(g, 0.25);
  EXPECT_EQ(b, 0.5);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(g1->GetOpacity(), 1.0);

  // Both ends of the range, 0 and 1, are accepted. A valid alpha is stored on the axis and also
  // handed to each geometry as its opacity.
  axis.SetColor(0, 1, 0.75, 0.3);
  axis.GetColor(&r, &g, &b, &a);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(b, 0.75);
  EXPECT_EQ(a, 0.3);
  EXPECT_EQ(g1->GetOpacity(), 0.3);
  EXPECT_EQ(g2->GetOpacity(), 0.3);
  axis.SetColor(0.1, 0.1, 0.1, kNaN);
  EXPECT_EQ(g2->GetOpacity(), 0.3);

  // The override is forwarded to the geometries as their use of the parent's colour, in both
  // directions.
  axis.SetColorOverride(true);
  EXPECT_TRUE(axis.GetColorOverride());
  EXPECT_TRUE(g1->GetUseParentColor());
  EXPECT_TRUE(g2->GetUseParentColor());
  axis.SetColorOverride(false);
  EXPECT_FALSE(g2->GetUseParentColor());

  // The folder is passed on to geometries added earlier. Its trailing slash matters, because a
  // geometry joins folder and file name without adding one.
  axis.SetFolder("/machines/m5/");
  EXPECT_EQ(axis.GetFolder(), "/machines/m5/");
  EXPECT_EQ(g1->GetFolder(), "/machines/m5/");
  EXPECT_EQ(g2->GetFolder(), "/machines/m5/");
}

TEST(MachineToolAxis, ValuesThatAreNotFiniteAreIgnored) {
  auto axis = RotaryAxis('A', 1, 0, 0, Vec3_t{1, 2, 3});
  axis->SetCurrentValue(30);
  // Every setter is tried with every bad value, and the checks below expect what the axis held
  // before the loop, including its limits of -360 and 360.
  for (double bad : {kNaN, kInf, -kInf}) {
    axis->SetPivotX(bad);
    axis->SetPivotY(bad);
    axis->SetPivotZ(bad);
    axis->SetCurrentValue(bad);
    axis->SetHomeValue(bad);
    axis->SetMaximum(bad);
    axis->SetMinimum(bad);
  }
  EXPECT_EQ(axis->GetPivotX(), 1);
  EXPECT_EQ(axis->GetPivotY(), 2);
  EXPECT_EQ(axis->GetPivotZ(), 3);
  EXPECT_EQ(axis->GetCurrentValue(), 30);
  EXPECT_EQ(axis->GetHomeValue(), 0);
  EXPECT_EQ(axis->GetMaximum(), 360);
  EXPECT_EQ(axis->GetMinimum(), -360);

  // Huge but finite values are kept and give a finite matrix.
  axis->SetPivotY(1e300);
  axis->SetCurrentValue(1e300);
  const Xform_t m = MatrixOf(*axis);
  // Large numbers can overflow on the way to the matrix and turn into infinity or NaN, so each of
  // its elements is checked.
  for (double e : m.m) EXPECT_TRUE(std::isfinite(e));
  auto linear = LinearAxis('X', 1, 0, 0);
  linear->SetCurrentValue(1e300);
  EXPECT_EQ(MatrixOf(*linear).m[12], 1e300);
}

TEST(MachineToolAxis, ScalingConvertsLengthsAndKeepsDegrees) {
  auto linear = LinearAxis('X', 1, 0, 0, -10, 20);
  linear->SetCurrentValue(3);
  linear->SetHomeValue(1);
  linear->SetPivotX(2);
  // For a linear axis the limits, the current value and the home value are all lengths, so the
  // factor applies to each of them.
  linear->Scale(25.4);
  EXPECT_EQ(linear->GetMinimum(), -10 * 25.4);
  EXPECT_EQ(linear->GetMaximum(), 20 * 25.4);
  EXPECT_EQ(linear->GetCurrentValue(), 3 * 25.4);
  EXPECT_EQ(linear->GetHomeValue(), 1 * 25.4);
  EXPECT_EQ(linear->GetPivotX(), 2);  // a linear axis has no pivot to scale

  auto rotary = RotaryAxis('B', 0, 1, 0, Vec3_t{1, 2, 3});
  rotary->SetCurrentValue(45);
  // For a rotary axis the pivot is a position and scales, while the current value and the limits
  // are degrees and must stay: 45 remains 45.
  rotary->Scale(25.4);
  EXPECT_EQ(rotary->GetPivotX(), 25.4);
  EXPECT_EQ(rotary->GetPivotY(), 2 * 25.4);
  EXPECT_EQ(rotary->GetPivotZ(), 3 * 25.4);
  EXPECT_EQ(rotary->GetCurrentValue(), 45);
  EXPECT_EQ(rotary->GetMaximum(), 360);

  Xform_t turned;
  XformRotation(0, 0, 1, 30, &turned);
  // The translation is written straight into elements 12 to 14, giving the mount both a rotation
  // and an offset.
  turned.m[12] = 1, turned.m[13] = -2, turned.m[14] = 0.5;
  auto mount = Mount(true, turned);
  mount->Scale(25.4);
  // Elements 0 to 11 hold the rotation. Scaling those as well would enlarge whatever is mounted
  // instead of converting the units of its position.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(mount->GetFixedMatrix().m[k], turned.m[k]) << k;
  EXPECT_EQ(mount->GetFixedMatrix().m[12], 25.4);
  EXPECT_EQ(mount->GetFixedMatrix().m[13], -2 * 25.4);
  EXPECT_EQ(mount->GetFixedMatrix().m[14], 0.5 * 25.4);

  // Factors that are no unit conversion change nothing; a product that
  // would overflow keeps the value.
  for (double bad : {0.0, -25.4, kNaN, kInf}) linear->Scale(bad);
  EXPECT_EQ(linear->GetMaximum(), 20 * 25.4);
  // 1e308 x 25.4 exceeds the largest double, about 1.8e308, so the maximum is kept. The minimum is
  // converted all the same, since each value is decided on its own: -10 x 25.4 x 25.4 = -6451.6.
  linear->SetMaximum(1e308);
  linear->Scale(25.4);
  EXPECT_EQ(linear->GetMaximum(), 1e308);
  EXPECT_EQ(linear->GetMinimum(), -10 * 25.4 * 25.4);
}

TEST(MachineToolAxis, StoredMatrixIdentityWithinTheZeroTolerance) {
  CMachineToolAxis axis;
  EXPECT_EQ(axis.IsStoredMatrixIdentity(), 1);
  Xform_t m;
  XformSetIdentity(&m);
  // One deviation sits on the diagonal and one in the translation, both 5e-15 and within the
  // tolerance. The 2e-14 set further down lies outside it, so the limit is somewhere between the
  // two.
  m.m[5] = 1 + 5e-15;
  m.m[12] = -5e-15;
  axis.SetFixedMatrix(m);
  EXPECT_EQ(axis.IsStoredMatrixIdentity(), 1);
  m.m[13] = 2e-14;
  axis.SetFixedMatrix(m);
  EXPECT_EQ(axis.IsStoredMatrixIdentity(), 0);
  // NaN fails every comparison, so a check that looks for differences greater than the tolerance
  // would overlook it and report an identity. The result has to be 0.
  m.m[13] = kNaN;
  axis.SetFixedMatrix(m);
  EXPECT_EQ(axis.IsStoredMatrixIdentity(), 0);
}

}  // namespace
