// MathRoundDecimals with the last argument and result kept.
//
// MathRoundDecimals is a function of its two arguments alone, and its chain
// of multiplications and divisions is one of the dearest steps of a block.
// Values computed again on every move (an axis that stays, the cycle heights
// of a Z that stays) hand it the argument of the move before: the result is
// taken again.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/tol.h"

#include <cmath>

// When set, PostRoundDecimals is MathRoundDecimals itself: for the judges
// that compare the two ways.
inline bool g_postRoundByMath = false;

// MathRoundDecimals(x, N) in the same steps (N multiplications by ten, the
// same choice between floor and ceiling, N divisions by ten), with N known to
// the compiler. The ceiling is taken from the floor: below 2^52 every value
// with a fraction lies between two whole numbers one apart, and the ceiling
// of a negative value has the sign of the value (-0 above -1). Any other
// value goes to MathRoundDecimals.
template <int N>
double PostRoundDecimalsOf(double x) {
  const double given = x;
  for (int i = 0; i < N; ++i) x *= 10.0;
  if (!(std::fabs(x) < 4503599627370496.0)) return MathRoundDecimals(given, N);  // 2^52; also NaN
  // The floor from the value cut toward zero, one lower for a negative value
  // with a fraction; a whole value (-0 too) is its own floor and ceiling.
  const double cut = static_cast<double>(static_cast<int64_t>(x));
  double f = x;
  double c = x;
  if (cut != x) {
    f = cut > x ? cut - 1.0 : cut;
    c = std::copysign(f + 1.0, x);
  }
  double r = MathPickRounded(x, f, c);
  for (int i = 0; i < N; ++i) r /= 10.0;
  return r;
}

// MathRoundDecimals with the same result, cheaper for the decimal counts
// definitions use.
inline double PostRoundDecimals(double x, int n) {
  if (g_postRoundByMath) return MathRoundDecimals(x, n);
  switch (n) {
    case 0: return PostRoundDecimalsOf<0>(x);
    case 1: return PostRoundDecimalsOf<1>(x);
    case 2: return PostRoundDecimalsOf<2>(x);
    case 3: return PostRoundDecimalsOf<3>(x);
    case 4: return PostRoundDecimalsOf<4>(x);
    case 5: return PostRoundDecimalsOf<5>(x);
    case 6: return PostRoundDecimalsOf<6>(x);
    case 7: return PostRoundDecimalsOf<7>(x);
    default: return MathRoundDecimals(x, n);
  }
}

struct PostRoundMemo {
  uint64_t bits = 0;
  int decimals = -1;
  double rounded = 0.0;
  // A value rounded ahead of its use (Ahead), taken by Round when it comes.
  uint64_t aheadBits = 0;
  int aheadDecimals = -1;
  double aheadRounded = 0.0;

  double Round(double x, int n) {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    if (n != decimals || b != bits) {
      bits = b;
      decimals = n;
      rounded = n == aheadDecimals && b == aheadBits ? aheadRounded : PostRoundDecimals(x, n);
    }
    return rounded;
  }

  // Rounds x now for a Round that will ask for it later: the rounding's
  // chain of dependent steps then runs beside other work.
  void Ahead(double x, int n) {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    if ((n == decimals && b == bits) || (n == aheadDecimals && b == aheadBits)) return;
    aheadBits = b;
    aheadDecimals = n;
    aheadRounded = PostRoundDecimals(x, n);
  }
};
