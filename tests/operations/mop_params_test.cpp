/*
 * Pins the byte layout of the parameter blocks and the values their functions store. Fields are
 * written by name or setter and then read back at fixed byte offsets, so a moved, resized or
 * swapped field fails here. The defaults are compared as a whole memory image for both unit
 * systems.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <cstring>

#include "operations/Mop.h"

namespace {

// Copying the bytes avoids alignment and aliasing trouble at an arbitrary offset. The caller must
// keep at + 8 within the block.
double DoubleAt(const MopGlobalParams_t& p, size_t at) {
  double v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&p) + at, sizeof(v));
  return v;
}

int32_t IntAt(const void* block, size_t at) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(block) + at, sizeof(v));
  return v;
}

// The defaults by byte position, millimetre and inch, as the parameter table
// lists them.
struct DoubleDefault {
  size_t at;
  double metric, inch;
};
const DoubleDefault kDoubles[] = {
    {8, 0.1, 0.01},     {16, 0.1, 0.01},    {216, 0.1, 0.01},    {40, 1.0, 1.0},      {72, 3.0, 0.25},
    {80, 25.0, 25.0},   {88, 1.0, 0.1},     {176, 45.0, 45.0},   {184, 45.0, 45.0},   {208, 45.0, 45.0},
    {200, 0.6, 0.05},   {272, 0.6, 0.05},   {256, 9.0, 0.75},    {264, 1.5, 0.125},   {384, 1.5, 0.125},
    {392, 1.5, 0.125},  {288, 6.0, 0.5},    {304, 6.0, 0.5},     {312, 50.0, 50.0},   {352, -DBL_MAX, -DBL_MAX},
    {736, -DBL_MAX, -DBL_MAX}, {744, DBL_MAX, DBL_MAX}, {400, 30.0, 30.0}, {408, 180.0, 180.0}, {424, 0.2, 0.02},
    {432, 0.14142135623730953, 0.14142135623730953}, {440, 600.0, 50.0}, {760, 360.0, 360.0},
};
// Integer defaults are the same in both unit systems, so one value is enough.
struct IntDefault {
  size_t at;
  int32_t value;
};
const IntDefault kInts[] = {{64, 2}, {300, 2}, {96, 5}, {320, 5}, {296, 1}, {324, 1}, {364, 1}};

TEST(MopParams, DefaultsOfBothUnitsByteForByte) {
  for (int32_t metric : {1, 0}) {
    SCOPED_TRACE(metric);
    MopGlobalParams_t p;
    // The 0x5A fill exposes every byte the function fails to set, padding included, because the
    // expected image is zero wherever the tables list nothing.
    std::memset(&p, 0x5A, sizeof(p));
    MopParamsSetDefaults(metric, &p);
    // The expected image: zero, then the listed values.
    uint8_t expected[sizeof(MopGlobalParams_t)] = {};
    for (const DoubleDefault& d : kDoubles) {
      const double v = metric != 0 ? d.metric : d.inch;
      std::memcpy(expected + d.at, &v, sizeof(v));
    }
    for (const IntDefault& d : kInts) std::memcpy(expected + d.at, &d.value, sizeof(d.value));
    const auto* actual = reinterpret_cast<const uint8_t*>(&p);
    for (size_t i = 0; i < sizeof(p); ++i) {
      // Stops at the first differing byte; its index can be looked up in the offset tables.
      ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
    }
    EXPECT_EQ(DoubleAt(p, 432), 0.14142135623730953);
  }
}

TEST(MopParams, NibbleAccessorsKeepTheOtherOptions) {
  MopGlobalParams_t p;
  MopParamsSetDefaults(1, &p);
  MopParamsSetRoundCorners(&p, 1);
  MopParamsSetCornerModeB(&p, 3);
  MopParamsSetCornerModeA(&p, 2);
  EXPECT_EQ(MopParamsGetRoundCorners(&p), 1);
  EXPECT_EQ(MopParamsGetCornerModeA(&p), 2);
  EXPECT_EQ(MopParamsGetCornerModeB(&p), 3);
  // Each option has its own four bits: round corners lowest, then mode A, then mode B, so 1 + 2 *
  // 16 + 3 * 256 = 0x321. Setting mode A to 0 clears only the middle digit and leaves 0x301.
  EXPECT_EQ(p.packedOptions, 0x321u);
  MopParamsSetCornerModeA(&p, 0);
  EXPECT_EQ(p.packedOptions, 0x301u);
  MopParamsSetCornerAMin(&p, 10);
  MopParamsSetCornerAMax(&p, 20);
  MopParamsSetCornerBMin(&p, 30);
  MopParamsSetCornerBMax(&p, 40);
  MopParamsSetFeatureDepth(&p, 50);
  MopParamsSetCornerDistance(&p, 60);
  // Six different values are used so that two setters writing each other's field would be noticed.
  const struct {
    size_t at;
    double v;
  } doubles[] = {{176, 10}, {184, 20}, {232, 30}, {240, 40}, {800, 50}, {808, 60}};
  for (const auto& d : doubles) EXPECT_EQ(DoubleAt(p, d.at), d.v) << d.at;
  EXPECT_EQ(MopParamsGetCornerBMax(&p), 40);
  EXPECT_EQ(MopParamsGetCornerDistance(&p), 60);
}

TEST(MopParams, NamedHoleAndLinkFieldsLandAtTheirBytes) {
  MopHoleParams_t h{};
  h.cycleType = 110;
  h.depth = 20.5;
  h.tipCorrection = 1;
  // A field of a nested struct: its offset 108 depends on where order begins as well as on its
  // place inside it.
  h.order.startCorner = 3;
  h.topMode = 2;
  h.topValue = 7.25;
  EXPECT_EQ(IntAt(&h, 4), 110);
  EXPECT_EQ(IntAt(&h, 56), 1);
  EXPECT_EQ(IntAt(&h, 108), 3);
  EXPECT_EQ(IntAt(&h, 116), 2);
  double v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&h) + 128, 8);
  EXPECT_EQ(v, 7.25);
  MopClearance_t c{};
  c.relinkFlag = 9;
  c.projectedLinks = 4;
  EXPECT_EQ(IntAt(&c, 256), 9);
  EXPECT_EQ(IntAt(&c, 360), 4);
  MopEngageRetract_t e{};
  e.engageLiftFlag = 1;
  e.retractLiftFlag = 2;
  e.transitionConnect = 3;
  EXPECT_EQ(IntAt(&e, 40), 1);
  EXPECT_EQ(IntAt(&e, 112), 2);
  EXPECT_EQ(IntAt(&e, 964), 3);
  MopMillParams_t m{};
  m.surfaceSets.stamp = 77;
  // The stamp is expected 32 bytes into the surface sets, which begin at byte 2280, hence at 2312.
  EXPECT_EQ(IntAt(&m, 2280 + 32), 77);
}

}  // namespace
