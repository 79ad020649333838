/*
 * Exercises a tolerance table addressed by slot, along with helpers for rounding, comparing,
 * clamping, bit packing, file names and IPv4 text. The table is shared state: TolSetMetric loads a
 * whole set, TolSet changes one slot and TolGet reads one back, so its tests run on a fixture that
 * restores the inch set. The remaining tests need no fixture and compare results directly.
 */
#include "base/tol.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/vec.h"

namespace {

class TolTable : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so a test that stops in metric mode cannot pass its values on
  // to the next.
  void TearDown() override { TolSetMetric(0); }
};

TEST_F(TolTable, InchSetAtStartAndMetricSwitch) {
  TolSetMetric(0);
  double v = 0.0;
  ASSERT_EQ(TolGet(7, &v), ERR_OK);
  EXPECT_EQ(v, 0.001);
  EXPECT_EQ(TolIsMetric(), 0);

  TolSetMetric(1);
  EXPECT_EQ(TolIsMetric(), 1);
  // Scaled values are written as products because EXPECT_EQ is exact and a rounded product can
  // differ from the decimal literal in its last bit.
  const struct {
    int32_t slot;
    double value;
  } metric[] = {{0, 1e-14}, {1, 1e-6 * 10.0}, {2, 1e-12 * 100.0}, {3, 5e-7},
                {4, 5e-7 * 10.0}, {5, 1e-8}, {6, 1e-9}, {7, 0.001 * 10.0}};
  for (const auto& c : metric) {
    ASSERT_EQ(TolGet(c.slot, &v), ERR_OK);
    EXPECT_EQ(v, c.value) << "slot " << c.slot;
  }
  ASSERT_EQ(TolGet(7, &v), ERR_OK);
  EXPECT_EQ(v, 0.01);

  // Back to inch restores slots changed by hand as well.
  ASSERT_EQ(TolSet(3, 0.5), ERR_OK);
  TolSetMetric(0);
  ASSERT_EQ(TolGet(3, &v), ERR_OK);
  EXPECT_EQ(v, 5e-7);
  ASSERT_EQ(TolGet(1, &v), ERR_OK);
  EXPECT_EQ(v, 1e-6);
}

TEST_F(TolTable, RejectsBadSlotsAndValuesWithoutChange) {
  // The 42.0 is a marker: a refused TolGet must leave the output as it was.
  double v = 42.0;
  EXPECT_EQ(TolGet(8, &v), ERR_BAD_ARG);
  EXPECT_EQ(TolGet(-1, &v), ERR_BAD_ARG);
  EXPECT_EQ(v, 42.0);
  EXPECT_EQ(TolSet(3, 0.0), ERR_BAD_ARG);
  EXPECT_EQ(TolSet(3, -1.0), ERR_BAD_ARG);
  // NaN compares false with everything, so a plain "value <= 0" test would let it through.
  EXPECT_EQ(TolSet(3, std::nan("")), ERR_BAD_ARG);
  EXPECT_EQ(TolSet(-1, 1e-6), ERR_BAD_ARG);
  ASSERT_EQ(TolGet(3, &v), ERR_OK);
  EXPECT_EQ(v, 5e-7);
}

TEST(MathRound, DecimalRule) {
  const struct {
    double x;
    int32_t n;
    double expected;
  } cases[] = {
      {0.125, 2, 0.12},         // exact half rounds down
      {2.5, 0, 2.0},
      {-2.5, 0, -3.0},          // towards minus infinity
      {3.0 - 4e-16, 0, 3.0},    // just below an integer is that integer
      {2.6, 0, 3.0},
      {1.7, -2, 2.0},           // negative places round to an integer
      {0.123456789, 8, 0.12345679},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(MathRoundDecimals(c.x, c.n), c.expected) << c.x << " to " << c.n;
  }
  EXPECT_EQ(MathRoundDecimals(1.25, 2000000000), 1.25);  // returns at once, unchanged
  EXPECT_EQ(MathRoundNearest(-2.5), -3.0);
  EXPECT_EQ(MathRoundNearest(3.0 - 4e-16), 3.0);

  Vec3_t v{1.26, -0.004, 7.0};
  VecRoundDecimals(&v, 1);
  EXPECT_DOUBLE_EQ(v.x, 1.3);
  // This comparison treats -0.0 and 0.0 as equal, so the sign of the rounded zero is left open.
  EXPECT_DOUBLE_EQ(v.y, 0.0);
  EXPECT_DOUBLE_EQ(v.z, 7.0);
  Vec3_t f{0.1, 1.0 / 3.0, 2.0};
  VecRoundToFloat(&f);
  EXPECT_EQ(f.x, static_cast<double>(0.1f));
  EXPECT_EQ(f.y, static_cast<double>(1.0f / 3.0f));
}

TEST(MathCompare, EqualityAndClamp) {
  EXPECT_EQ(MathEqual(1.0, 1.0 + 1e-15), 1);
  EXPECT_EQ(MathEqual(1.0, 1.0 + 1e-13), 0);
  EXPECT_EQ(MathEqual6(1.0, 1.0 + 5e-7), 1);
  EXPECT_EQ(MathEqual6(1.0, 1.0 + 2e-6), 0);
  // The difference is exactly 0.5, so the tolerance bound itself counts as equal.
  EXPECT_EQ(MathEqualTol(1.0, 1.5, 0.5), 1);
  double v = -1.0;
  MathClamp(0.0, 1.0, &v);
  EXPECT_EQ(v, 0.0);
  v = 2.0;
  MathClamp(0.0, 1.0, &v);
  EXPECT_EQ(v, 1.0);
  v = 0.5;
  MathClamp(2.0, 1.0, &v);  // lo > hi ends at hi
  EXPECT_EQ(v, 1.0);
}

TEST(Bits, NibblesAndHalves) {
  uint32_t word = 0xFFFFFFFFu;
  // Nibble 2 is bits 8 to 11: 0xF00 becomes 0x500, and the new word is both returned and stored.
  EXPECT_EQ(BitsSetNibble(2, 5, &word), 0xFFFFF5FFu);
  EXPECT_EQ(word, 0xFFFFF5FFu);
  int32_t n = 0;
  BitsGetNibble(7, 0xA0000000u, &n);
  EXPECT_EQ(n, 10);
  BitsGetNibble(0, 0x0000000Cu, &n);
  EXPECT_EQ(n, 12);

  int32_t packed = 0;
  BitsPackWords(-1, 2, &packed);
  // The low word -1 must go in as 0xFFFF; sign-extended to 32 bits it would overwrite the 2 in the
  // high half.
  EXPECT_EQ(static_cast<uint32_t>(packed), 0x0002FFFFu);
  int16_t lo = 0, hi = 0;
  BitsUnpackWords(packed, &lo, &hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 2);
  BitsPackWords(7, -3, &packed);
  BitsUnpackWords(packed, &lo, &hi);
  EXPECT_EQ(lo, 7);
  EXPECT_EQ(hi, -3);
}

TEST(TextHelpers, FileNameIndex) {
  EXPECT_EQ(UStrFileNameIndex(u"C:\\dir/file.spm"), 7);
  EXPECT_EQ(UStrFileNameIndex(u"file.spm"), 0);
  EXPECT_EQ(UStrFileNameIndex(u""), 0);
  // After a trailing separator the index equals the length, so it points at an empty name.
  EXPECT_EQ(UStrFileNameIndex(u"dir\\"), 4);
  EXPECT_EQ(UStrFileNameIndex(nullptr), 0);
}

TEST(TextHelpers, CanonicalIPv4Only) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"10.0.0.1", 1},   {"255.255.255.255", 1}, {"1.0.0.0", 1},      {"0.1.2.3", 0},
      {"10.0.0.01", 0},  {"256.1.1.1", 0},       {"10.0.0.1 ", 0},    {" 10.0.0.1", 0},
      {"+10.0.0.1", 0},  {"10.0.0", 0},          {"10.0.0.256", 0},   {"", 0},
      {"10..0.1", 0},    {"10.0.0.1.5", 0},      {"99999999999999999999.0.0.1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrIsIPv4Address(c.text), c.expected) << c.text;
  EXPECT_EQ(StrIsIPv4Address(nullptr), 0);
}

}  // namespace
