// The turn about Z between two XY positions, the step of [NEXT_NONMDL_E].
//
// The polar angle of a move is the angle from the position before to the
// new one about their cross product (about -Z on an arc), as VecAngleBetween
// measures it, negated for an axis pointing down. Both positions lie in the
// XY plane, so every Z term of those steps is a zero: this routine takes the
// same steps without them, and gives the same double.
//
// Why the zeros may go. For finite coordinates the cross product's X and Y
// are +-0 and its Z is az = px * ny - py * nx; a sum of squares is never -0,
// so adding the +0 of the missing terms changes nothing in a length, and the
// axis length is sqrt(az * az). Inside VecAngleBetween the unit vectors have
// a Z of +0; their dot product loses a "+ 0", which only turns a -0 into +0,
// and both snap to +0; their cross product is (+-0, +-0, cz), its length
// sqrt(cz * cz); its dot product with the axis is +-0 + cz * nz, which is
// below -kTolZero exactly when cz * nz is. A coordinate that is not finite,
// or so large that a product could overflow, takes the general steps.
//
// Only the rounded sum of the angles is kept (PostRoundedTurn): where the
// turn's arctangent, taken within a known bound (PostAtan2Near), leaves that
// rounded value one and the same, the library's arctangent is not needed.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "base/tol.h"
#include "base/vec.h"
#include "post/internal/PostAtan.h"
#include "post/internal/PostRoundMemo.h"

// An angle between two directions this small is none (VecAngleBetween).
inline constexpr double kPostZeroAngle = 1e-6;

// The snap of VecAngleBetween: to 1, -1 or 0 within kTolZero of them.
inline double PostTurnSnap(double v) {
  if (std::fabs(v - 1.0) <= kTolZero) return 1.0;
  if (std::fabs(v + 1.0) <= kTolZero) return -1.0;
  if (std::fabs(v) <= kTolZero) return 0.0;
  return v;
}

// The general steps: the cross product as axis (-Z when `downAxis`), the
// angle about it, negated for an axis pointing down, added to e; e itself
// without an axis.
inline double PostAddTurnGeneral(double e, const Vec3_t& prev, const Vec3_t& now, bool downAxis) {
  Vec3_t axis = {prev.y * now.z - prev.z * now.y, prev.z * now.x - prev.x * now.z, prev.x * now.y - prev.y * now.x};
  if (downAxis) axis = {0.0, 0.0, -1.0};
  const double axisLen = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  if (!(axisLen > kTolZero)) return e;
  axis = {axis.x / axisLen, axis.y / axisLen, axis.z / axisLen};
  double angle = 0.0;
  if (VecAngleBetween(&prev, &now, &axis, &angle) != ERR_OK) angle = 0.0;
  if (axis.z < 0.0) angle = -angle;
  return e + angle;
}

// e plus the turn from (px, py) to (nx, ny): PostAddTurnGeneral of the two
// positions at Z 0, bit for bit.
inline double PostAddTurn(double e, double px, double py, double nx, double ny, bool downAxis) {
  // Products of coordinates below this bound stay finite.
  constexpr double kLargest = 1e150;
  if (!(std::fabs(px) < kLargest && std::fabs(py) < kLargest && std::fabs(nx) < kLargest &&
        std::fabs(ny) < kLargest)) {
    return PostAddTurnGeneral(e, {px, py, 0.0}, {nx, ny, 0.0}, downAxis);
  }
  double nz = -1.0;
  if (!downAxis) {
    const double az = px * ny - py * nx;
    const double axisLen = std::sqrt(az * az);
    if (!(axisLen > kTolZero)) return e;
    nz = az / axisLen;
  }
  // VecAngleBetween's steps; a position at the origin gives no angle.
  double theta = 0.0;
  const double la = std::sqrt(px * px + py * py);
  const double lb = std::sqrt(nx * nx + ny * ny);
  if (!(la <= kTolPoint || lb <= kTolPoint)) {
    const double ia = 1.0 / la;
    const double ib = 1.0 / lb;
    const double ax = px * ia, ay = py * ia;
    const double bx = nx * ib, by = ny * ib;
    const double c = PostTurnSnap(ax * bx + ay * by);
    const double cz = ax * by - ay * bx;
    double s = std::sqrt(cz * cz);
    if (cz * nz < -kTolZero) s = -s;
    s = PostTurnSnap(s);
    theta = std::atan2(s, c);
    if (std::fabs(theta) <= kPostZeroAngle) {
      theta = 0.0;
    } else if (theta < 0.0) {
      theta += kTwoPi;
    }
  }
  if (nz < 0.0) theta = -theta;
  return e + theta;
}

// Whether PostRoundedTurn decides by the near arctangent where it can (on,
// the default) or always takes the library's. Both keep the same value.
inline bool& PostFastTurnOn() {
  static bool on = true;
  return on;
}

inline void PostSetFastTurn(int on) { PostFastTurnOn() = on != 0; }

// The rounded angle after a move: e (the angle before, over the scale)
// plus the turn from (px, py) to (nx, ny) as PostAddTurn takes it, times
// `scale` when `scaled`, rounded to `decimals` as PostRoundDecimals does.
inline double PostRoundedTurnByLibrary(double e, double scale, bool scaled, int decimals, double px, double py,
                                       double nx, double ny, bool downAxis) {
  const double sum = PostAddTurn(e, px, py, nx, ny, downAxis);
  return PostRoundDecimals(scaled ? sum * scale : sum, decimals);
}

// PostRoundDecimals(x, n) is the whole number nearest x scaled by ten n
// times, scaled back by as many divisions (PostRoundDecimalsOf), for the
// decimal counts it has steps of its own for: true with that value in
// *rounded when every value between lo and hi rounds to the same one, not
// zero; false otherwise, for any other count and while PostRoundDecimals is
// MathRoundDecimals.
//
// A scaled value below 2^52 with a fraction goes to its floor up to the half
// and to its ceiling above (MathPickRounded: the value less its floor is
// exact, and kTolZero from either end is on the same side of the half), so
// the values that round to a whole k are those of (k - 1/2, k + 1/2], k is
// the ceiling of hi - 1/2, and both are exact. A zero is left to
// PostRoundDecimals (its sign is the value's).
//
// PostRoundedCell gives the whole number k (as a double), PostCellValue the
// value scaled back from it; PostRoundedAlike both in one.
inline bool PostRoundedCell(double lo, double hi, int decimals, double* cell) {
  constexpr int kMostDecimals = 7;
  constexpr double kWhole = 4503599627370496.0;  // 2^52
  if (g_postRoundByMath || decimals < 0 || decimals > kMostDecimals) return false;
  // Ten times, decimals times over, as the rounding itself scales.
  switch (decimals) {
    case 7: lo *= 10.0, hi *= 10.0; [[fallthrough]];
    case 6: lo *= 10.0, hi *= 10.0; [[fallthrough]];
    case 5: lo *= 10.0, hi *= 10.0; [[fallthrough]];
    case 4: lo *= 10.0, hi *= 10.0; [[fallthrough]];
    case 3: lo *= 10.0, hi *= 10.0; [[fallthrough]];
    case 2: lo *= 10.0, hi *= 10.0; [[fallthrough]];
    case 1: lo *= 10.0, hi *= 10.0; [[fallthrough]];
    default: break;
  }
  if (hi < lo) std::swap(lo, hi);
  if (!(hi < kWhole && lo > -kWhole)) return false;
  const double h = hi - 0.5;
  int64_t whole = static_cast<int64_t>(h);
  if (static_cast<double>(whole) < h) ++whole;
  const double k = static_cast<double>(whole);
  if (whole == 0 || !(lo > k - 0.5)) return false;
  *cell = k;
  return true;
}

// The value PostRoundDecimals gives for the values of the cell k: k scaled
// back by `decimals` divisions by ten (at most 7).
inline double PostCellValue(double k, int decimals) {
  switch (decimals) {
    case 7: k /= 10.0; [[fallthrough]];
    case 6: k /= 10.0; [[fallthrough]];
    case 5: k /= 10.0; [[fallthrough]];
    case 4: k /= 10.0; [[fallthrough]];
    case 3: k /= 10.0; [[fallthrough]];
    case 2: k /= 10.0; [[fallthrough]];
    case 1: k /= 10.0; [[fallthrough]];
    default: break;
  }
  return k;
}

inline bool PostRoundedAlike(double lo, double hi, int decimals, double* rounded) {
  double k = 0.0;
  if (!PostRoundedCell(lo, hi, decimals, &k)) return false;
  *rounded = PostCellValue(k, decimals);
  return true;
}

// How far the turn PostAddTurn takes from the library can lie from the
// arctangent PostAtan2Near gives of the positions' own cross and dot
// products. The turn is atan2(s, c) of the unit vectors' sine and cosine;
// the products are those of the positions, scaled by the two lengths, each
// within a few ulps of the unit vectors' (a sum of two products, the lengths'
// roots and reciprocals); the snaps move s and c by at most kTolZero each, so
// the direction by under 1.5 kTolZero. With the near arctangent's own bound
// the distance stays below 1.4e-13: ten times as much and more is room for
// the roundings of the two ends themselves.
inline constexpr double kPostTurnBound = 1e-12;

// PostRoundedTurnByLibrary when every turn within kPostTurnBound of the near
// arctangent gives one rounded value: true with that value in *rounded;
// false where it does not decide (then only the library's turn tells). lb is
// the length of the new position, sqrt(nx * nx + ny * ny).
//
// Why the two ends decide. On the unit vectors, PostAddTurn's sine is
// |cz| about an up axis (the sign of the cross product az, which cz shares
// whenever |cz| exceeds kTolZero), and -cz (or a snapped zero) about a down
// one: the near turn is taken of |az| or -az over the dot product. Every step
// after the arctangent is monotone on the interval once it lies wholly on
// one side of the snaps at +-kPostZeroAngle and of the wrap below zero: the
// wrap, the negation, a sum, a product and the rounding (floor or ceiling
// of a scaled value, by a fixed rule) each keep or reverse the order of
// their arguments. So the library's value, inside the interval, rounds as
// both ends do when they agree. Across the cut at -pi about a down axis the
// library's snapped +pi is the wrap of -pi, which the interval holds.
// Lengths below 1e150 hold coordinates below it, where PostAddTurn takes
// the steps without the Z terms; a position within kTolPoint of the origin,
// or no axis, gives no turn and is left to PostRoundedTurnByLibrary.
//
// PostTurnNearInterval gives the turn's interval as it is added (wrapped and
// signed), PostRoundedTurnNear the rounded sum from it.
inline bool PostTurnNearInterval(double px, double py, double nx, double ny, double lb, bool downAxis, double* turnLo,
                                 double* turnHi) {
  constexpr double kLargest = 1e150;
  const double la = std::sqrt(px * px + py * py);
  if (!(la > kTolPoint && lb > kTolPoint && la < kLargest && lb < kLargest)) return false;
  const double az = px * ny - py * nx;
  if (!downAxis && !(std::fabs(az) > kTolZero)) return false;
  const double turn = PostAtan2Near(downAxis ? -az : std::fabs(az), px * nx + py * ny);
  double lo = turn - kPostTurnBound;
  double hi = turn + kPostTurnBound;
  if (lo > kPostZeroAngle) {
  } else if (hi < -kPostZeroAngle) {
    lo += kTwoPi;
    hi += kTwoPi;
  } else if (lo >= -kPostZeroAngle && hi <= kPostZeroAngle) {
    lo = 0.0;
    hi = 0.0;
  } else {
    return false;  // also a NaN turn
  }
  if (downAxis || az < 0.0) {
    lo = -lo;
    hi = -hi;
  }
  *turnLo = lo;
  *turnHi = hi;
  return true;
}

// The cell (PostRoundedCell) that every sum of a turn between turnLo and
// turnHi (either way round) and a value within `slack` of e rounds to, times
// `scale` when `scaled`: true when they all round alike. Every step is
// monotone, so the ends decide for all between them.
inline bool PostRoundedSumCell(double turnLo, double turnHi, double e, double slack, double scale, bool scaled,
                               int decimals, double* cell) {
  if (turnHi < turnLo) std::swap(turnLo, turnHi);
  double lo = turnLo + (e - slack);
  double hi = turnHi + (e + slack);
  if (scaled) {
    lo *= scale;
    hi *= scale;
  }
  return PostRoundedCell(lo, hi, decimals, cell);
}

// `cell`, when given, receives the rounded value's cell.
inline bool PostRoundedTurnNear(double e, double scale, bool scaled, int decimals, double px, double py, double nx,
                                double ny, double lb, bool downAxis, double* rounded, double* cell = nullptr) {
  double lo = 0.0;
  double hi = 0.0;
  double k = 0.0;
  if (!PostTurnNearInterval(px, py, nx, ny, lb, downAxis, &lo, &hi) ||
      !PostRoundedSumCell(lo, hi, e, 0.0, scale, scaled, decimals, &k)) {
    return false;
  }
  if (cell != nullptr) *cell = k;
  *rounded = PostCellValue(k, decimals);
  return true;
}

// PostRoundedTurnByLibrary, by the near arctangent where that decides.
// `cell`, when given, receives the cell of the value where the near way
// decided it, and 0 where the library did.
inline double PostRoundedTurn(double e, double scale, bool scaled, int decimals, double px, double py, double nx,
                              double ny, double lb, bool downAxis, double* cell = nullptr) {
  double rounded = 0.0;
  if (PostFastTurnOn() &&
      PostRoundedTurnNear(e, scale, scaled, decimals, px, py, nx, ny, lb, downAxis, &rounded, cell)) {
    return rounded;
  }
  if (cell != nullptr) *cell = 0.0;
  return PostRoundedTurnByLibrary(e, scale, scaled, decimals, px, py, nx, ny, downAxis);
}
