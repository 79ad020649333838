// What LinuxCNC's interpreter made of a posted program, as a list of moves
// the end-to-end checks walk: each move with its start and end, rapid or
// feed, an arc's centre, plane, turn and turn count, and the tool in force;
// arcs and helices expanded into chord points at a chord tolerance; and the
// lathe reading (Z axial, X radial). The canonical lines are parsed once, by
// CanonMotions of rs274_interpreter.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/rs274_interpreter.h"

namespace posting_test {

struct CanonPoint {
  double x = 0, y = 0, z = 0;
};

struct CanonMove {
  CanonPoint start, end;
  bool feed = false;
  bool arc = false;
  CanonPoint centre;  // an arc's centre; its coordinate along the plane's normal is the start's
  int plane = 0;      // 0 XY, 1 ZX, 2 YZ
  int turn = 0;       // +1 counter-clockwise about the plane's normal, -1 clockwise
  int turns = 0;      // the interpreter's turn count of an arc (P), at least 1
  int tool = 0;       // the tool in force (0 before any tool change)
  double feedRate = 0;  // the feed rate in force (0 before any)
};

// A straight move, as a test lays one out for a judge.
inline CanonMove StraightMove(const CanonPoint& from, const CanonPoint& to, bool feed) {
  CanonMove m;
  m.start = from, m.end = to, m.feed = feed;
  return m;
}

namespace canon_detail {

// The plane's first and second axes and its normal, as indices 0 X, 1 Y, 2 Z.
inline void PlaneAxes(int plane, int axes[3]) {
  static const int kAxes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  for (int i = 0; i < 3; ++i) axes[i] = kAxes[plane < 0 || plane > 2 ? 0 : plane][i];
}

inline double& At(CanonPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
inline double At(const CanonPoint& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace canon_detail

// The moves of the interpreter's canonical output, the first from `from`
// (the interpreter's start position, the origin unless told).
inline std::vector<CanonMove> CanonMoves(const std::string& canon, CanonPoint from = {}) {
  std::vector<CanonMove> out;
  for (const Motion& m : CanonMotions(canon)) {
    CanonMove move;
    move.start = from;
    move.end = {m.x, m.y, m.z};
    move.feed = m.feed;
    move.arc = m.arc;
    move.plane = m.plane;
    move.turn = m.turn;
    move.turns = m.turns;
    move.tool = m.tool;
    move.feedRate = m.feedRate;
    if (m.arc) {
      int axes[3];
      canon_detail::PlaneAxes(m.plane, axes);
      move.centre = from;
      canon_detail::At(move.centre, axes[0]) = m.c1;
      canon_detail::At(move.centre, axes[1]) = m.c2;
    }
    out.push_back(move);
    from = move.end;
  }
  return out;
}

// The points a move passes after its start: the end alone for a straight
// move; for an arc or helix, chord points whose chords leave the circle by at
// most `chordTolerance` (the sagitta), the radius and the axis coordinate
// varying evenly with the angle, and the end point exactly as given.
inline std::vector<CanonPoint> CanonChordPoints(const CanonMove& move, double chordTolerance) {
  if (!move.arc) return {move.end};
  using canon_detail::At;
  int axes[3];
  canon_detail::PlaneAxes(move.plane, axes);
  const double s1 = At(move.start, axes[0]) - At(move.centre, axes[0]);
  const double s2 = At(move.start, axes[1]) - At(move.centre, axes[1]);
  const double e1 = At(move.end, axes[0]) - At(move.centre, axes[0]);
  const double e2 = At(move.end, axes[1]) - At(move.centre, axes[1]);
  const double rs = std::hypot(s1, s2), re = std::hypot(e1, e2);
  const double a0 = std::atan2(s2, s1);
  const double kTwoPi = 2.0 * std::acos(-1.0);
  // The sweep in the arc's sense: start and end on one angle make a full turn.
  double sweep = (std::atan2(e2, e1) - a0) * move.turn;
  while (sweep <= 1e-12) sweep += kTwoPi;
  while (sweep > kTwoPi + 1e-12) sweep -= kTwoPi;
  sweep += kTwoPi * std::max(move.turns - 1, 0);
  const double r = std::max(rs, re);
  const double step = chordTolerance >= r ? std::acos(-1.0) : 2.0 * std::acos(1.0 - chordTolerance / r);
  const int n = std::max(1, static_cast<int>(std::ceil(sweep / step)));
  std::vector<CanonPoint> points;
  points.reserve(static_cast<size_t>(n));
  for (int i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double a = a0 + move.turn * sweep * t;
    const double radius = rs + (re - rs) * t;
    CanonPoint p;
    At(p, axes[0]) = At(move.centre, axes[0]) + radius * std::cos(a);
    At(p, axes[1]) = At(move.centre, axes[1]) + radius * std::sin(a);
    At(p, axes[2]) = At(move.start, axes[2]) + (At(move.end, axes[2]) - At(move.start, axes[2])) * t;
    points.push_back(p);
  }
  points.push_back(move.end);
  return points;
}

// A point of a lathe program read in the turning plane: the interpreter
// has already halved a diameter written in G7, so X is the radius as it is.
struct LathePoint {
  double axial = 0, radial = 0;
};

inline LathePoint LatheReading(const CanonPoint& p) { return {p.z, p.x}; }

}  // namespace posting_test
