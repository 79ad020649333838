// The process-wide tolerance table with its unit mode, and the small scalar
// helpers that sit beside it: decimal rounding, comparisons and clamping,
// 4-bit fields of a word, packed 16-bit halves, the file-name start of a path
// and the dotted-address test.
//
// The table holds eight tolerances (slot 1 the zero length, slot 7 the chord
// tolerance of toolpath geometry) in an inch set and a millimetre set. It is
// plain data meant to be set before geometry runs; nothing here locks. None of
// these operations reports through ErrorTrace: failures are return values.
//
// Beside the table stand the fixed tolerances of the geometry code. They do
// not follow the unit mode; where a length must, the table is read instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"

struct Vec3_t;

// A value this close to zero is zero; two parameters or coordinates this
// close are equal.
constexpr double kTolZero = 1e-14;
// Points this close are one point; a direction shorter than this has none.
constexpr double kTolPoint = 1e-6;
// Products of two lengths (squared lengths, determinants) this small vanish.
constexpr double kTolProduct = 1e-12;
// The ends of the unit interval widened by kTolZero: a fraction in
// (-kTolZero, kTolAboveOne) lies on its segment, a cosine above kTolBelowOne
// is one.
constexpr double kTolBelowOne = 1.0 - kTolZero;
constexpr double kTolAboveOne = 1.0 + kTolZero;

enum : int32_t {
  TOL_SLOT_ZERO = 0,
  TOL_SLOT_LENGTH = 1,
  TOL_SLOT_TINY = 2,
  TOL_SLOT_PARALLEL = 3,
  TOL_SLOT_4 = 4,
  TOL_SLOT_ELLIPSE = 5,
  TOL_SLOT_ANGLE = 6,
  TOL_SLOT_CHORD = 7,
  TOL_SLOT_COUNT = 8,
};

ErrorKind TolGet(int32_t slot, double* out);
ErrorKind TolSet(int32_t slot, double value);
void TolSetMetric(int32_t metric);
int32_t TolIsMetric();

double MathRoundDecimals(double x, int32_t n);
// Each of `count` values rounded as MathRoundDecimals(value, n) rounds it,
// through the same operations in the same order, so the bits are the same.
// The values take each step together: the divisions of one value overlap
// those of the others instead of waiting on each other.
void MathRoundDecimalsMany(double* values, size_t count, int32_t n);
// The rounding rule of MathRoundDecimals on a value already scaled by its
// power of ten, given its floor and its ceiling: a value within kTolZero of
// its ceiling goes up, one within kTolZero of its floor goes down, halves go
// down, and anything else to the nearer. Callers with their own scaling (a
// fixed count of decimals) share the rule from here.
inline double MathPickRounded(double x, double floorX, double ceilX) {
  if (ceilX - x <= kTolZero) return ceilX;
  if (x - floorX <= kTolZero || !(ceilX - x < x - floorX)) return floorX;
  return ceilX;
}
double MathRoundNearest(double x);
void VecRoundDecimals(Vec3_t* v, int32_t n);
// A value, or each coordinate, through single precision and back; safe from
// the optimiser folding the round trip away (see tol.cpp).
double MathRoundToFloat(double value);
void VecRoundToFloat(Vec3_t* v);

int32_t MathEqual(double a, double b);
int32_t MathEqual6(double a, double b);
int32_t MathEqualTol(double a, double b, double tol);
void MathClamp(double lo, double hi, double* value);

void BitsGetNibble(int32_t i, uint32_t word, int32_t* out);
uint32_t BitsSetNibble(int32_t i, int32_t value, uint32_t* word);
void BitsPackWords(int32_t lo, int32_t hi, int32_t* out);
void BitsUnpackWords(int32_t value, int16_t* lo, int16_t* hi);

int32_t UStrFileNameIndex(const char16_t* path);
int32_t StrIsIPv4Address(const char* text);
