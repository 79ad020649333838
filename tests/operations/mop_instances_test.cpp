/*
 * Checks how many copies a pattern, fixture or rotation operation stands for and where each copy
 * is placed. A test fills a parameter block, creates the operation, asks for the count and then
 * for the transform of single indexes. Some tests change the parameters in place and ask again,
 * because the answers follow the current values. Rotations are not compared number by number:
 * ExpectSameMapping sends sample points through the returned frame and through a rotation computed
 * here, and the two results must agree.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "operations/Mop.h"
#include "tools/Machine.h"

namespace {

// Starts null and is filled through &m by the create functions; the operation is freed at the end
// of the scope.
struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { MopFree(&m); }
};

// The frame applied to a part point as the instance transform: the point's
// coordinates in the frame, ((p - o) . X, (p - o) . Y, (p - o) . Z).
Vec3_t Apply(const CvFrame_t& f, const Vec3_t& p) {
  const double* m = f.axes.m;
  const Vec3_t d{p.x - f.origin.x, p.y - f.origin.y, p.z - f.origin.z};
  return Vec3_t{d.x * m[0] + d.y * m[1] + d.z * m[2], d.x * m[3] + d.y * m[4] + d.z * m[5],
                d.x * m[6] + d.y * m[7] + d.z * m[8]};
}

// Rotation of p about the line through c along the unit k by the angle in
// degrees (Rodrigues' formula), written out here as the judge.
Vec3_t RotateAbout(const Vec3_t& p, const Vec3_t& c, const Vec3_t& k, double degrees) {
  // k must be a unit vector, since the formula does not normalise it. The directions used below
  // are: for {0, 0.6, 0.8}, 0.36 + 0.64 = 1.
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const Vec3_t v{p.x - c.x, p.y - c.y, p.z - c.z};
  const double dot = k.x * v.x + k.y * v.y + k.z * v.z;
  const Vec3_t cross{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  const double ca = std::cos(a), sa = std::sin(a);
  return Vec3_t{c.x + v.x * ca + cross.x * sa + k.x * dot * (1 - ca),
                c.y + v.y * ca + cross.y * sa + k.y * dot * (1 - ca),
                c.z + v.z * ca + cross.z * sa + k.z * dot * (1 - ca)};
}

void ExpectSameMapping(const CvFrame_t& f, const Vec3_t& c, const Vec3_t& k, double degrees) {
  // The samples include c itself, which lies on the axis and must not move, and points off every
  // axis, which show a wrong sign or swapped rows.
  const Vec3_t samples[] = {{0, 0, 0}, {10, 0, 0}, {0, 7, -3}, {c.x, c.y, c.z}, {-4, 12, 30}};
  for (const Vec3_t& p : samples) {
    const Vec3_t a = Apply(f, p);
    const Vec3_t b = RotateAbout(p, c, k, degrees);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
  }
}

// Three steps across and two down give (3 + 1) * (2 + 1) = 12 copies. finishDepth is the distance
// along X and roughDepth along Y. Index 5 is column 5 % 4 = 1 in row 5 / 4 = 1, so it lies at 10,
// 20.
TEST(MopInstances, RowsAndColumns) {
  MopGlobalParams_t g{};
  g.stepCount = 3;
  g.stepDownCount = 2;
  g.finishDepth = 10;
  g.roughDepth = 20;
  MopPtr m;
  ASSERT_EQ(MopCreateWithParams(301, nullptr, &g, &m.m), ERR_OK);
  int32_t count = 0;
  EXPECT_EQ(MopGetInstanceCount(m.m, &count), 1);
  EXPECT_EQ(count, 12);
  CvFrame_t f;
  ASSERT_EQ(MopGetInstanceTransform(nullptr, m.m, 5, &f), ERR_OK);
  EXPECT_EQ(f.origin.x, 10);
  EXPECT_EQ(f.origin.y, 20);
  EXPECT_EQ(f.axes.m[0], 1);
  m.m->mill->global.stepDownCount = 0;
  EXPECT_EQ(MopGetInstanceCount(m.m, &count), 1);
  // With no steps down one row of four is left, and index 3 lies at 3 * 10 = 30.
  EXPECT_EQ(count, 4);
  ASSERT_EQ(MopGetInstanceTransform(nullptr, m.m, 3, &f), ERR_OK);
  EXPECT_EQ(f.origin.x, 30);
  EXPECT_EQ(f.origin.y, 0);
  m.m->mill->global.machineControl = 2;
  EXPECT_EQ(MopGetInstanceTransform(nullptr, m.m, 1, &f), ERR_FAILED);
}

TEST(MopInstances, FixtureOffsets) {
  MopGlobalParams_t g{};
  g.fixtureOn = 1;
  g.fixtureStart = 54;
  g.fixtureStep = 1;
  g.fixtureCount = 3;
  MopPtr m;
  ASSERT_EQ(MopCreateWithParams(300, nullptr, &g, &m.m), ERR_OK);
  int32_t count = 0;
  EXPECT_EQ(MopGetInstanceCount(m.m, &count), 1);
  EXPECT_EQ(count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    int32_t number = 0, last = 0;
    EXPECT_EQ(MopGetFixtureOffset(m.m, i, &number, &last), 1);
    EXPECT_EQ(number, 54 + i);
    // Only the last of the offsets 54, 55 and 56 carries the end mark.
    EXPECT_EQ(last, i == 2 ? 1 : 0);
  }
  // The copies differ by their offset number, so the transform stays the identity even for index
  // 2.
  CvFrame_t f;
  ASSERT_EQ(MopGetInstanceTransform(nullptr, m.m, 2, &f), ERR_OK);
  EXPECT_EQ(f.origin.x, 0);
  EXPECT_EQ(f.axes.m[8], 1);
}

TEST(MopInstances, IndexingAndTableRotationAboutAnAxisOffTheOrigin) {
  Machine_t machine{};
  // The axis runs beside the origin, so a rotation that leaves out the centre would map the
  // samples wrongly.
  machine.axis1Centre = Vec3_t{0, 25, 40};
  machine.axis1Direction = Vec3_t{1, 0, 0};
  MopGlobalParams_t g{};
  g.cutAngle = 90;
  g.fixtureCount = 3;
  MopPtr m;
  ASSERT_EQ(MopCreateWithParams(304, nullptr, &g, &m.m), ERR_OK);
  int32_t count = 0;
  EXPECT_EQ(MopGetInstanceCount(m.m, &count), 1);
  // The count is the original plus fixtureCount copies. Each index turns by another cutAngle: 2 *
  // 90 = 180.
  EXPECT_EQ(count, 4);
  CvFrame_t f;
  ASSERT_EQ(MopGetInstanceTransform(&machine, m.m, 0, &f), ERR_OK);
  ExpectSameMapping(f, machine.axis1Centre, machine.axis1Direction, 0);
  ASSERT_EQ(MopGetInstanceTransform(&machine, m.m, 2, &f), ERR_OK);
  ExpectSameMapping(f, machine.axis1Centre, machine.axis1Direction, 180);
  m.m->mill->global.passMode = 1;  // reversed
  ASSERT_EQ(MopGetInstanceTransform(&machine, m.m, 1, &f), ERR_OK);
  ExpectSameMapping(f, machine.axis1Centre, machine.axis1Direction, -90);

  MopRotate_t r{};
  r.angle = 30;
  r.mode = 1;
  r.steps = 6;
  MopPtr rot;
  ASSERT_EQ(MopCreateRotate(101, nullptr, &r, nullptr, &rot.m), ERR_OK);
  EXPECT_EQ(MopGetInstanceCount(rot.m, &count), 1);
  // Here steps is the whole count, with nothing added, and index 4 turns by 4 * 30 = 120 degrees.
  EXPECT_EQ(count, 6);
  machine.axis1Direction = Vec3_t{0, 0.6, 0.8};
  ASSERT_EQ(MopGetInstanceTransform(&machine, rot.m, 4, &f), ERR_OK);
  ExpectSameMapping(f, machine.axis1Centre, machine.axis1Direction, 120);
  rot.m->rotate->mode = 0;
  EXPECT_EQ(MopGetInstanceTransform(&machine, rot.m, 1, &f), ERR_BAD_ARG);
  EXPECT_EQ(MopGetInstanceCount(rot.m, &count), 0);
  // The return value 0 says that there is no pattern, yet the count is still set, to 1.
  EXPECT_EQ(count, 1);
}

TEST(MopInstances, RotaryPatternAndRefusedTypes) {
  MopGlobalParams_t g{};
  g.machineControl = 1;
  g.rotaryCopies = 5;
  g.cutAngle = 360;
  g.patternCentre = Vec3_t{50, -20, 0};
  MopPtr m;
  ASSERT_EQ(MopCreateWithParams(301, nullptr, &g, &m.m), ERR_OK);
  int32_t count = 0;
  MopGetInstanceCount(m.m, &count);
  // Five copies and the original share the full circle: 360 / (5 + 1) = 60 degrees each, so index
  // 2 is at 120.
  EXPECT_EQ(count, 6);
  CvFrame_t f;
  ASSERT_EQ(MopGetInstanceTransform(nullptr, m.m, 2, &f), ERR_OK);
  ExpectSameMapping(f, g.patternCentre, Vec3_t{0, 0, 1}, 120);
  // Copies of -1 would divide by zero; the divisor is at least 1.
  m.m->mill->global.rotaryCopies = -1;
  ASSERT_EQ(MopGetInstanceTransform(nullptr, m.m, 1, &f), ERR_OK);
  for (double v : f.axes.m) EXPECT_TRUE(std::isfinite(v));
  MopPtr mill;
  // Type 30 is no pattern: the transform is refused and the count call returns 0.
  ASSERT_EQ(MopCreate(30, nullptr, &mill.m), ERR_OK);
  EXPECT_EQ(MopGetInstanceTransform(nullptr, mill.m, 0, &f), ERR_BAD_ARG);
  EXPECT_EQ(MopGetInstanceCount(mill.m, &count), 0);
  EXPECT_EQ(MopGetInstanceTransform(nullptr, nullptr, 0, &f), ERR_BAD_ARG);
}

}  // namespace
