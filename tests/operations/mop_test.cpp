/*
 * Checks the read-only queries on a Mop_t: class and group by type code, coolant, fixture offset
 * and origin point. The tests set fields directly on zeroed records and attach the mill or feeds
 * block only where a query needs it, which also covers the answer for a missing block. The last
 * test ties named fields to fixed byte offsets.
 */
#include "operations/Mop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// googletest builds a new fixture for each test, so the records start zeroed and mop points to
// neither block until a test links them.
struct MopFixture : ::testing::Test {
  Mop_t mop{};
  MopMillParams_t mill{};
  ToolFeedsSpeeds_t feeds{};
};

TEST_F(MopFixture, ClassificationReadsTheTypeCode) {
  // A result of -1 means that the type has no class or no group: 300 has class 4 but no group, and
  // 104 has neither.
  const struct {
    int32_t type, cls, group, surface;
  } cases[] = {{34, 1, 0, 0}, {102, 1, 1, 1}, {160, 2, 1, 0}, {100, 2, 0, 0}, {300, 4, -1, 0}, {405, 5, -1, 0},
               {104, -1, -1, 0}};
  for (const auto& c : cases) {
    mop.type = c.type;
    EXPECT_EQ(MopGetClass(&mop), c.cls) << c.type;
    EXPECT_EQ(MopTypeGroup(&mop), c.group) << c.type;
    EXPECT_EQ(MopIsSurfaceType(&mop), c.surface) << c.type;
  }
}

TEST_F(MopFixture, CoolantComesFromTheFeedsBlock) {
  EXPECT_EQ(MopGetCoolant(nullptr), 0);
  feeds.coolant = COOLANT_MIST;
  EXPECT_EQ(MopGetCoolant(&mop), 0);  // no block yet
  mop.feeds = &feeds;
  for (int32_t c : {COOLANT_NONE, COOLANT_FLOOD, COOLANT_MIST, COOLANT_THRU}) {
    feeds.coolant = c;
    EXPECT_EQ(MopGetCoolant(&mop), c);
  }
}

struct FixtureCase {
  int32_t type;
  int32_t on;
  int32_t count;
  int32_t instance;
  int32_t result;
  int32_t number;
  int32_t last;
};

// For type 300 the number is start + instance * step, so instance 2 gives 54 + 2 * 2 = 58, and
// last is 1 because 2 is count - 1. Types 151 and 152 ignore count and instance: instance 5 with
// count 0 still gives 54. When the result is 0, number is -1 and last is 0.
TEST_F(MopFixture, FixtureOffsetByTypeAndInstance) {
  const FixtureCase cases[] = {
      {300, 1, 3, 0, 1, 54, 0}, {300, 1, 3, 1, 1, 56, 0}, {300, 1, 3, 2, 1, 58, 1}, {300, 0, 3, 0, 0, -1, 0},
      {300, 1, 0, 0, 0, -1, 0}, {151, 1, 0, 5, 1, 54, 1}, {152, 1, 9, 0, 1, 54, 1}, {151, 0, 3, 0, 0, -1, 0},
      {35, 1, 3, 0, 0, -1, 0},  {301, 1, 3, 0, 0, -1, 0},
  };
  mop.mill = &mill;
  mill.global.fixtureStart = 54;
  mill.global.fixtureStep = 2;
  for (const FixtureCase& c : cases) {
    mop.type = c.type;
    mill.global.fixtureOn = c.on;
    mill.global.fixtureCount = c.count;
    // Starting at 7 shows that both outputs are written even when the offset is off.
    int32_t number = 7, last = 7;
    EXPECT_EQ(MopGetFixtureOffset(&mop, c.instance, &number, &last), c.result) << c.type << " " << c.instance;
    EXPECT_EQ(number, c.number) << c.type << " " << c.instance;
    EXPECT_EQ(last, c.last) << c.type << " " << c.instance;
  }
}

TEST_F(MopFixture, FixtureOffsetWithoutMillingBlockIsOff) {
  mop.type = 300;
  int32_t number = 7, last = 7;
  EXPECT_EQ(MopGetFixtureOffset(&mop, 0, &number, &last), 0);
  EXPECT_EQ(number, -1);
  EXPECT_EQ(last, 0);
}

TEST_F(MopFixture, OriginPointOnlyForSetUpTypes) {
  mop.mill = &mill;
  mill.global.originPoint = Vec3_t{1.5, -2, 3};
  Vec3_t p{9, 9, 9};
  for (int32_t t : {151, 152}) {
    mop.type = t;
    ASSERT_EQ(MopGetOriginPoint(&mop, &p), 0);
    EXPECT_EQ(p.x, 1.5);
    EXPECT_EQ(p.y, -2);
    EXPECT_EQ(p.z, 3);
  }
  mop.type = 300;
  // The 9s must survive, since a refused call leaves the output point alone.
  p = Vec3_t{9, 9, 9};
  EXPECT_EQ(MopGetOriginPoint(&mop, &p), ERR_BAD_ARG);
  EXPECT_EQ(p.x, 9);
}

TEST(MopLayout, GlobalFieldsSitAtTheirStoredOffsets) {
  // Bytes written at the stored offsets read back through the named fields.
  auto mill = std::make_unique<MopMillParams_t>();
  // The global block starts 992 bytes into the struct, and the second number is the field's offset
  // within that block. The last copy fills three doubles, so z is read from 992 + 976 + 16.
  uint8_t* raw = reinterpret_cast<uint8_t*>(mill.get());
  const int32_t fixtureOn = 1, control = 77, start = 54, step = 3, count = 4;
  const double origin[3] = {1, 2, 3};
  std::memcpy(raw + 992 + 48, &fixtureOn, 4);
  std::memcpy(raw + 992 + 280, &control, 4);
  std::memcpy(raw + 992 + 916, &start, 4);
  std::memcpy(raw + 992 + 920, &step, 4);
  std::memcpy(raw + 992 + 924, &count, 4);
  std::memcpy(raw + 992 + 976, origin, 24);
  EXPECT_EQ(mill->global.fixtureOn, 1);
  EXPECT_EQ(mill->global.machineControl, 77);
  EXPECT_EQ(mill->global.fixtureStart, 54);
  EXPECT_EQ(mill->global.fixtureStep, 3);
  EXPECT_EQ(mill->global.fixtureCount, 4);
  EXPECT_EQ(mill->global.originPoint.z, 3);
}

}  // namespace
