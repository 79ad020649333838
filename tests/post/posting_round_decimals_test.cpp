// PostRoundDecimals against MathRoundDecimals, the routine it stands in for:
// the same bits for every decimal count, on the values the posting rounds
// (coordinates in fine steps, halves of the last decimal and their
// neighbours, zeros of both signs, values just below zero, values near
// powers of ten, huge and tiny values, non-finite values) and on random
// doubles of every exponent.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/tol.h"
#include "post/internal/PostRoundMemo.h"

namespace {

uint64_t Bits(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The first value whose two roundings differ, as a message; empty when none.
std::string FirstDifference(const std::vector<double>& values, int decimals) {
  for (double v : values) {
    const double fast = PostRoundDecimals(v, decimals);
    const double math = MathRoundDecimals(v, decimals);
    const bool same = std::isnan(math) ? std::isnan(fast) : Bits(fast) == Bits(math);
    if (!same) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "%.17g to %d decimals: %.17g, MathRoundDecimals %.17g", v, decimals, fast, math);
      return buf;
    }
  }
  return "";
}

// The value and its neighbours a few units of the last place away.
void AddWithNeighbours(std::vector<double>& values, double v) {
  double up = v;
  double down = v;
  values.push_back(v);
  for (int i = 0; i < 3; ++i) {
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    down = std::nextafter(down, -std::numeric_limits<double>::infinity());
    values.push_back(up);
    values.push_back(down);
  }
}

std::vector<double> Values(int decimals) {
  std::vector<double> values;
  const double unit = std::pow(10.0, -decimals);
  // Zeros, values that round to -0, ones.
  for (double v : {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0.25 * unit, -0.25 * unit, 0.49 * unit, -0.49 * unit,
                   0.98 * unit, -0.98 * unit, 1e-15, -1e-15, 1e-300, -1e-300, 4.9e-324, -4.9e-324}) {
    AddWithNeighbours(values, v);
  }
  // Halves of the last decimal and whole steps, as the decimal text gives them
  // and as sums of steps give them.
  for (int k = -2000; k <= 2000; ++k) {
    AddWithNeighbours(values, (k + 0.5) * unit);
    AddWithNeighbours(values, k * unit);
    AddWithNeighbours(values, std::atof((std::to_string(k) + ".5e-" + std::to_string(decimals)).c_str()));
  }
  double sum = 0.0;
  for (int i = 0; i < 3000; ++i) {
    sum += 0.0001;
    values.push_back(sum);
    values.push_back(-sum);
  }
  // Near powers of ten, and up to where every double is whole.
  for (int e = -12; e <= 22; ++e) {
    const double p = std::pow(10.0, e);
    AddWithNeighbours(values, p);
    AddWithNeighbours(values, -p);
    AddWithNeighbours(values, p - 0.5 * unit);
    AddWithNeighbours(values, -(p - 0.5 * unit));
  }
  for (double v : {4503599627370496.0, 2251799813685248.0, 9007199254740992.0, 4503599627370495.5,
                   4503599627370496.0 / 1e7, 4503599627370496.0 / 1e4, 1e300, -1e300,
                   std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
    AddWithNeighbours(values, v);
  }
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(-std::numeric_limits<double>::infinity());
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  // Random doubles of every exponent, random coordinates, angles in a chain.
  std::mt19937_64 rng(76u + static_cast<unsigned>(decimals));
  for (int i = 0; i < 20000; ++i) {
    uint64_t b = rng();
    double v = 0.0;
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
    values.push_back(static_cast<double>(static_cast<int64_t>(rng() % 2000000001) - 1000000000) / 1e5 +
                     static_cast<double>(rng() % 1000) * 1e-12);
    values.push_back(std::ldexp(static_cast<double>(rng() % (1u << 30)), static_cast<int>(rng() % 120) - 90));
  }
  double angle = 0.0;
  for (int i = 0; i < 2000; ++i) {
    angle = MathRoundDecimals(angle + std::atan2(static_cast<double>(i % 17) - 8.0, 3.0), decimals);
    values.push_back(angle * 57.29577951308232);
  }
  return values;
}

// The decimal counts the fast path takes, and the ones around it.
TEST(PostRoundDecimals, GivesMathRoundDecimalsBitForBit) {
  for (int decimals = -2; decimals <= 10; ++decimals) {
    SCOPED_TRACE(decimals);
    EXPECT_EQ(FirstDifference(Values(decimals), decimals), "");
  }
}

// The switch to the routine itself: the same answers, also where rounding
// happens (a value between two steps).
TEST(PostRoundDecimals, TheSwitchTakesMathRoundDecimals) {
  g_postRoundByMath = true;
  EXPECT_EQ(FirstDifference(Values(4), 4), "");
  EXPECT_EQ(PostRoundDecimals(1.23456, 4), MathRoundDecimals(1.23456, 4));
  g_postRoundByMath = false;
  EXPECT_EQ(PostRoundDecimals(-0.00004, 4), 0.0);
  EXPECT_TRUE(std::signbit(PostRoundDecimals(-0.00004, 4)));
  EXPECT_EQ(PostRoundDecimals(2.00005, 4), MathRoundDecimals(2.00005, 4));
}

// The memo hands back the last result and rounds a new argument afresh.
TEST(PostRoundDecimals, TheMemoRoundsEveryNewArgument) {
  PostRoundMemo memo;
  for (double v : Values(3)) {
    const double math = MathRoundDecimals(v, 3);
    const double got = memo.Round(v, 3);
    ASSERT_TRUE(std::isnan(math) ? std::isnan(got) : Bits(got) == Bits(math)) << v;
    ASSERT_TRUE(std::isnan(math) ? std::isnan(memo.Round(v, 3)) : Bits(memo.Round(v, 3)) == Bits(math)) << v;
  }
  EXPECT_EQ(memo.Round(1.23456, 2), MathRoundDecimals(1.23456, 2));
  EXPECT_EQ(memo.Round(1.23456, 4), MathRoundDecimals(1.23456, 4));
}

// A value rounded ahead is taken when it comes, and only then: the memo
// answers MathRoundDecimals whether the value asked for is the one rounded
// ahead, the one before, another one, or the same with another count.
TEST(PostRoundDecimals, TheMemoTakesAValueRoundedAheadOnlyForItsOwnArgument) {
  PostRoundMemo memo;
  const std::vector<double> values = Values(4);
  std::mt19937 rng(11);
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    const double v = values[i];
    // Ahead of its use, of another value, or twice in a row.
    const unsigned k = rng() % 4;
    if (k == 0) memo.Ahead(v, 4);
    if (k == 1) memo.Ahead(values[i + 1], 4);
    if (k == 2) memo.Ahead(v, 3);
    const int decimals = k == 3 ? 3 : 4;
    const double math = MathRoundDecimals(v, decimals);
    const double got = memo.Round(v, decimals);
    ASSERT_TRUE(std::isnan(math) ? std::isnan(got) : Bits(got) == Bits(math)) << v << " case " << k;
  }
}

}  // namespace
