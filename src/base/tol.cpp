// Tolerance table, unit mode and scalar helpers.
#include "base/tol.h"

#include <charconv>
#include <cmath>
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
