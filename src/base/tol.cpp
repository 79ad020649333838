// Tolerance table, unit mode and scalar helpers.
#include "base/tol.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/vec.h"

namespace {

struct ToleranceTable {
  double slot[TOL_SLOT_COUNT];
  int32_t metric;
};

constexpr ToleranceTable kInchTable = {{kTolZero, kTolPoint, kTolProduct, 5e-7, 5e-7, 1e-8, 1e-9, 0.001}, 0};

ToleranceTable g_tol = kInchTable;

const int32_t kMaxDecimals = 400;

}  // namespace

ErrorKind TolGet(int32_t slot, double* out) {
  if (slot < 0 || slot >= TOL_SLOT_COUNT || out == nullptr) return ERR_BAD_ARG;
  *out = g_tol.slot[slot];
  return ERR_OK;
}

ErrorKind TolSet(int32_t slot, double value) {
  // "value > 0" is false for NaN as well, which must not enter the table.
  if (slot < 0 || slot >= TOL_SLOT_COUNT || !(value > 0.0)) return ERR_BAD_ARG;
  g_tol.slot[slot] = value;
  return ERR_OK;
}

void TolSetMetric(int32_t metric) {
  g_tol = kInchTable;
  g_tol.metric = metric;
  // The millimetre set is the inch set with four slots scaled, computed in
  // double arithmetic so the stored bits match that product.
  if (metric != 0) {
    g_tol.slot[TOL_SLOT_LENGTH] = kInchTable.slot[TOL_SLOT_LENGTH] * 10.0;
    g_tol.slot[TOL_SLOT_TINY] = kInchTable.slot[TOL_SLOT_TINY] * 100.0;
    g_tol.slot[TOL_SLOT_4] = kInchTable.slot[TOL_SLOT_4] * 10.0;
    g_tol.slot[TOL_SLOT_CHORD] = kInchTable.slot[TOL_SLOT_CHORD] * 10.0;
  }
}

int32_t TolIsMetric() { return g_tol.metric; }

double MathRoundDecimals(double x, int32_t n) {
  // No double has a digit this far behind the point that scaling could reach
  // without overflowing, and a huge count would only spin.
  if (n > kMaxDecimals) return x;
  // One factor at a time: the stored results depend on these exact steps.
  for (int32_t i = 0; i < n; ++i) x *= 10.0;
  double r = MathPickRounded(x, std::floor(x), std::ceil(x));
  for (int32_t i = 0; i < n; ++i) r /= 10.0;
  return r;
}

namespace {

// The magnitudes from which DivideByTen gives the division's bits for up to
// kDivideByTenSteps steps in a row (zero aside): every step stays clear of
// overflow and of the subnormals (2^-800 / 10^30 is about 2^-900).
constexpr double kDivideByTenLow = 0x1p-800;
constexpr double kDivideByTenHigh = 0x1p1000;
constexpr int32_t kDivideByTenSteps = 30;

// q / 10 rounded to nearest, bit for bit, from multiplications and
// subtractions only (a division holds its unit for many cycles and makes the
// loop wait on it), for a q in the range above. q0 = q * 0.1 lies within 1.5
// units in the last place of the quotient Q. 8 q0 - q and then its sum with
// 2 q0 are exact (8 q0 and 2 q0 are, and each pair lies within a factor two
// of each other), so x = 10 q0 - q exactly, and q0 - x * 0.1 lies within
// 3 * 2^-53 units of Q. Q itself lies at least a twentieth of a unit from
// every midpoint between doubles: q is a multiple of 8 units of Q's place, so
// 10 Q minus ten times a midpoint is a non-zero multiple of the midpoints'
// spacing. Both therefore round to the same double. A fused multiply-add,
// where the compiler makes one, is exact or nearer still. A zero comes out
// with its own sign, as from the division: x is +0 and q0 - 0 keeps q0's.
inline double DivideByTen(double q) {
  constexpr double kTenth = 0.1;
  const double q0 = q * kTenth;
  const double x = (8.0 * q0 - q) + 2.0 * q0;
  return q0 - x * kTenth;
}

// Two doubles side by side, and a lane mask of all ones or all zeros (what
// comparing two such pairs gives), in the vector notation GCC and clang share.
typedef double PickPair __attribute__((vector_size(16)));
typedef long long PickMask __attribute__((vector_size(16)));

inline PickPair PickSelect(PickMask mask, PickPair a, PickPair b) {
  return (PickPair)((mask & (PickMask)a) | (~mask & (PickMask)b));
}

// MathPickRounded(x, floor(x), ceil(x)) for two values at once, with the same
// bits, a zero's sign included, in lane masks instead of branches: the scaled
// values of a batch fall either way at random, and branches would guess wrong
// half the time. Below 2^52 adding and taking away 2^52 (on x's side of zero)
// gives the integer nearest x exactly; above it x is an integer already (or
// not a number, which every step carries through). floor(x) and ceil(x) both
// carry x's sign, -0 and the zeros of (-1, 0) and [0, 1) included, so the
// pick takes x's sign at the end.
inline PickPair PickRoundedPair(PickPair x) {
  const PickMask sign = {INT64_MIN, INT64_MIN};
  const PickPair two52 = {0x1p52, 0x1p52};
  const PickPair one = {1.0, 1.0};
  const PickPair zero = {0.0, 0.0};
  const PickPair tol = {kTolZero, kTolZero};
  const PickMask xSign = (PickMask)x & sign;
  const PickPair magnitude = (PickPair)((PickMask)x & ~sign);
  const PickPair shift = (PickPair)((PickMask)two52 | xSign);
  const PickPair nearest = PickSelect(magnitude < two52, (x + shift) - shift, x);
  const PickPair floorX = nearest - PickSelect(nearest > x, one, zero);
  const PickPair ceilX = nearest + PickSelect(nearest < x, one, zero);
  const PickPair up = ceilX - x;
  const PickPair down = x - floorX;
  const PickMask useCeil = (up <= tol) | (~(down <= tol) & (up < down));
  const PickPair picked = floorX + PickSelect(useCeil, ceilX - floorX, zero);
  return (PickPair)(((PickMask)picked & ~sign) | xSign);
}

void PickRoundedMany(double* values, size_t count) {
  size_t j = 0;
  for (; j + 2 <= count; j += 2) {
    PickPair x;
    std::memcpy(&x, values + j, sizeof x);
    x = PickRoundedPair(x);
    std::memcpy(values + j, &x, sizeof x);
  }
  if (j < count) {
    PickPair x = {values[j], values[j]};
    x = PickRoundedPair(x);
    values[j] = x[0];
  }
}

// True when every value may go through DivideByTen `steps` times.
bool DivideByTenSafe(const double* values, size_t count, int32_t steps) {
  if (steps > kDivideByTenSteps) return false;
  int32_t outside = 0;
  for (size_t j = 0; j < count; ++j) {
    const double a = std::fabs(values[j]);
    // NaN fails the first comparison.
    outside |= static_cast<int32_t>(!(a <= kDivideByTenHigh)) | (static_cast<int32_t>(a < kDivideByTenLow) &
                                                                  static_cast<int32_t>(a != 0.0));
  }
  return outside == 0;
}

}  // namespace

void MathRoundDecimalsMany(double* values, size_t count, int32_t n) {
  if (values == nullptr || n > kMaxDecimals) return;
  for (int32_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < count; ++j) values[j] *= 10.0;
  }
  PickRoundedMany(values, count);
  if (DivideByTenSafe(values, count, n)) {
    for (int32_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < count; ++j) values[j] = DivideByTen(values[j]);
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < count; ++j) values[j] /= 10.0;
  }
}

double MathRoundNearest(double x) { return MathRoundDecimals(x, 0); }

void VecRoundDecimals(Vec3_t* v, int32_t n) {
  v->x = MathRoundDecimals(v->x, n);
  v->y = MathRoundDecimals(v->y, n);
  v->z = MathRoundDecimals(v->z, n);
}

// The float passes through a volatile: GCC 12's SLP vectoriser at -O2 and
// above pairs neighbouring round trips (x and y of a point) and folds the
// double -> float -> double conversion away as if it were the identity, so the
// shipped build left x and y unrounded (only z kept it).
double MathRoundToFloat(double value) {
  volatile float single = static_cast<float>(value);
  return static_cast<double>(single);
}

void VecRoundToFloat(Vec3_t* v) {
  v->x = MathRoundToFloat(v->x);
  v->y = MathRoundToFloat(v->y);
  v->z = MathRoundToFloat(v->z);
}

int32_t MathEqual(double a, double b) { return std::fabs(a - b) <= kTolZero ? 1 : 0; }
int32_t MathEqual6(double a, double b) { return std::fabs(a - b) <= kTolPoint ? 1 : 0; }
int32_t MathEqualTol(double a, double b, double tol) { return std::fabs(a - b) <= tol ? 1 : 0; }

void MathClamp(double lo, double hi, double* value) {
  if (*value < lo) *value = lo;
  if (*value > hi) *value = hi;
}

void BitsGetNibble(int32_t i, uint32_t word, int32_t* out) {
  *out = static_cast<int32_t>((word >> (4 * (static_cast<uint32_t>(i) & 7u))) & 0xFu);
}

uint32_t BitsSetNibble(int32_t i, int32_t value, uint32_t* word) {
  const uint32_t shift = 4 * (static_cast<uint32_t>(i) & 7u);
  *word = (*word & ~(0xFu << shift)) | (static_cast<uint32_t>(value) << shift);
  return *word;
}

void BitsPackWords(int32_t lo, int32_t hi, int32_t* out) {
  const uint32_t packed = (static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFFu);
  *out = static_cast<int32_t>(packed);
}

void BitsUnpackWords(int32_t value, int16_t* lo, int16_t* hi) {
  const uint32_t v = static_cast<uint32_t>(value);
  *lo = static_cast<int16_t>(v & 0xFFFFu);
  *hi = static_cast<int16_t>(v >> 16);
}

int32_t UStrFileNameIndex(const char16_t* path) {
  if (path == nullptr) return 0;
  int32_t index = 0;
  for (int32_t i = 0; path[i] != 0; ++i) {
    if (path[i] == u'\\' || path[i] == u'/') index = i + 1;
  }
  return index;
}

int32_t StrIsIPv4Address(const char* text) {
  if (text == nullptr) return 0;
  // Read four numbers separated by dots, then print them back and require the
  // printed form to be the whole text: only the canonical form passes.
  const char* p = text;
  const char* end = text + std::strlen(text);
  unsigned values[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return 0;
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc()) return 0;
    p = next;
  }
  if (values[0] < 1 || values[0] > 255) return 0;
  for (int i = 1; i < 4; ++i) {
    if (values[i] > 255) return 0;
  }
  char printed[16];
  char* w = printed;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *w++ = '.';
    w = std::to_chars(w, printed + sizeof printed, values[i]).ptr;
  }
  const size_t len = static_cast<size_t>(w - printed);
  return (len == static_cast<size_t>(end - text) && std::memcmp(printed, text, len) == 0) ? 1 : 0;
}
