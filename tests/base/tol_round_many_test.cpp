// MathRoundDecimalsMany against MathRoundDecimals, value by value and bit for
// bit: the batch divides by ten without a division instruction, and stored
// coordinates depend on every bit of the one-value rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/tol.h"
#include "tests/support/judge_depth.h"

namespace {

// The kinds of values the callers round: fractions of coordinates in (-1, 0]
// (the trace rounding), coordinates with a few decimals and a little noise,
// integers, values across the whole exponent range, and any bit pattern at
// all (NaN, infinities, subnormals).
enum class RoundManyKind { kFraction, kDecimal, kInteger, kScaled, kBits, kCount };

double RoundManyValue(RoundManyKind kind, std::mt19937_64* gen) {
  const uint64_t bits = (*gen)();
  const double unit = static_cast<double>(bits >> 11) * 0x1p-53;
  switch (kind) {
    case RoundManyKind::kFraction:
      return -unit;
    case RoundManyKind::kDecimal: {
      const uint64_t noise = (*gen)() % 4;
      const double decimal = std::round((unit - 0.5) * 2e7) / 1e4;
      return decimal + (noise == 0 ? 3e-10 : noise == 1 ? -4e-13 : 0.0);
    }
    case RoundManyKind::kInteger:
      return std::round((unit - 0.5) * 2e4);
    case RoundManyKind::kScaled: {
      const int exponent = static_cast<int>((*gen)() % 2100) - 1075;
      return std::ldexp(1.0 + unit, exponent) * ((bits & 1) != 0 ? -1.0 : 1.0);
    }
    default: {
      double any = 0.0;
      std::memcpy(&any, &bits, sizeof any);
      return any;
    }
  }
}

bool RoundManySameBits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(MathRoundMany, SameBitsAsOneAtATime) {
  std::mt19937_64 gen(20261215);
  const int batches = testsupport::JudgeCases(4000, 200);
  std::vector<double> values;
  std::vector<double> original;
  for (int b = 0; b < batches; ++b) {
    const auto kind = static_cast<RoundManyKind>(b % static_cast<int>(RoundManyKind::kCount));
    const int count = 1 + static_cast<int>(gen() % 130);
    const int decimals = static_cast<int>(gen() % 24) - 2;
    values.resize(static_cast<size_t>(count));
    for (double& v : values) v = RoundManyValue(kind, &gen);
    original = values;
    MathRoundDecimalsMany(values.data(), values.size(), decimals);
    for (size_t i = 0; i < values.size(); ++i) {
      const double want = MathRoundDecimals(original[i], decimals);
      ASSERT_TRUE(RoundManySameBits(values[i], want))
          << std::hexfloat << original[i] << " to " << decimals << ": " << values[i] << " against " << want;
    }
  }
}

TEST(MathRoundMany, EdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double rows[] = {0.0,   -0.0,        -1e-12, 1e-12,  0.125, -0.5, 2.5,     -2.5,   3.0 - 4e-16, 0.999999999,
                         1e300, -1.7e308,    inf,    -inf,   nan,   tiny, -tiny,   1e-300, 0x1p-900,    0x1p-899,
                         0x1p1000, 0x1p1001, 0.1,    -0.7,   1e9,   -1e9, 123.456, 4e15,   9.9e15,      0.3};
  struct Case {
    int32_t decimals;
    bool alone;  // one value per call, so a batch that takes the division never hides a row
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{9, false}, Case{9, true}, Case{17, false},
                        Case{320, false}, Case{400, true}, Case{401, false}, Case{-3, false}}) {
    SCOPED_TRACE(c.decimals);
    std::vector<double> values(std::begin(rows), std::end(rows));
    if (c.alone) {
      for (double& v : values) MathRoundDecimalsMany(&v, 1, c.decimals);
    } else {
      MathRoundDecimalsMany(values.data(), values.size(), c.decimals);
    }
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_TRUE(RoundManySameBits(values[i], MathRoundDecimals(rows[i], c.decimals)))
          << std::hexfloat << rows[i] << ": " << values[i];
    }
  }
  // Nothing to do and nothing touched.
  MathRoundDecimalsMany(nullptr, 4, 9);
  double one = 0.3;
  MathRoundDecimalsMany(&one, 0, 9);
  EXPECT_EQ(one, 0.3);
}

}  // namespace
