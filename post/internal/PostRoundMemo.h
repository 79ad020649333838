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

struct PostRoundMemo {
  uint64_t bits = 0;
  int decimals = -1;
  double rounded = 0.0;

  double Round(double x, int n) {
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    if (n != decimals || b != bits) {
      bits = b;
      decimals = n;
      rounded = MathRoundDecimals(x, n);
    }
    return rounded;
  }
};
