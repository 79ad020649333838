// Generated CL statements of the kinds users post, for the posting tests that
// judge one way of posting against another on the same run: steps of the
// last decimal and half steps, axes that stay, repeated points, crossings of
// zero, long moves, rays through the origin, fans out of one point, moves
// onto and along an axis, quarter circles, rapids and drilling cycles; and
// the split of a run into parts of a few statements each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace posting_test {

// The statements every generated run starts with: a tool, the spindle, a feed.
inline const char kRunStart[] = "LOADTL/1,LENGTH,50\nSPINDL/RPM,8000,CLW\nFEDRAT/MMPM,1200\n";

inline void AppendGoto(std::string& cl, const double (&p)[3]) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "GOTO/%.5f,%.5f,%.5f\n", p[0], p[1], p[2]);
  cl += buf;
}

// Moves some axes of p by one kind of step (each axis stays with chance one
// in three): 0 a step of the last of four decimals, 1 across zero (or to -0
// from 0), 2 a few half steps of the last decimal, 3 none, 4 a long move of up
// to a thousand units when `longMoves`, anything else up to ten units.
inline void StepAxes(std::mt19937& rng, double (&p)[3], unsigned kind, bool longMoves) {
  for (double& v : p) {
    if (rng() % 3 == 0) continue;  // the axis stays
    if (kind == 0) {
      v += static_cast<int>(rng() % 3 - 1) * 0.0001;  // a step of the last decimal
    } else if (kind == 1) {
      v = -v;  // across zero, or -0 from 0
    } else if (kind == 2) {
      v += static_cast<int>(rng() % 11 - 5) * 0.00005;  // half steps: the rounding decides
    } else if (kind == 3) {
      // the same point again
    } else if (kind == 4 && longMoves) {
      v += static_cast<int>(rng() % 2000001 - 1000000) / 1000.0;  // a long move
    } else {
      v += static_cast<int>(rng() % 20001 - 10000) / 1000.0;
    }
  }
}

// A line move of one kind, its GOTOs appended: the kinds of StepAxes (long
// moves included), 6 along the ray through the origin, 7 a fan (out from p
// and back to it), 8 onto the X axis and then along it.
inline void AppendLineMove(std::mt19937& rng, std::string& cl, double (&p)[3], unsigned kind) {
  if (kind == 6) {
    // Along the ray through the origin: no polar angle.
    const double s = 1.0 + (rng() % 50) / 100.0;
    p[0] *= s;
    p[1] *= s;
  } else if (kind == 7) {
    // A fan: out from one point and back to it.
    double fan[3];
    std::copy(std::begin(p), std::end(p), std::begin(fan));
    p[0] += static_cast<int>(rng() % 2001 - 1000) / 100.0;
    p[1] += static_cast<int>(rng() % 2001 - 1000) / 100.0;
    AppendGoto(cl, p);
    std::copy(std::begin(fan), std::end(fan), std::begin(p));
  } else if (kind == 8) {
    p[1] = 0.0;  // onto the X axis, then along it
    AppendGoto(cl, p);
    p[0] += 0.013;
  } else {
    StepAxes(rng, p, kind, true);
  }
  AppendGoto(cl, p);
}

// A quarter of a circle in the XY plane about a centre beside the tool, in
// either direction, and the GOTO to its end.
inline void AppendQuarterCircle(std::mt19937& rng, std::string& cl, double (&p)[3]) {
  char buf[200];
  const double r = 1.0 + (rng() % 400) / 100.0;
  const double cx = p[0] - r;
  const double cy = p[1];
  const int dir = rng() % 2 == 0 ? 1 : -1;
  std::snprintf(buf, sizeof buf, "CIRCLE/%.5f,%.5f,%.5f,0,0,%d,%.5f\n", cx, cy, p[2], dir, r);
  cl += buf;
  p[0] = cx;
  p[1] = cy + dir * r;
  AppendGoto(cl, p);
}

// A rapid up to Z 10.
inline void AppendRapid(std::string& cl, double (&p)[3]) {
  cl += "RAPID\n";
  p[2] = 10.0;
  AppendGoto(cl, p);
}

// A drilling cycle of one to four holes, then the cycle off.
inline void AppendDrillCycle(std::mt19937& rng, std::string& cl, double (&p)[3]) {
  char buf[200];
  // The clearance is drawn before the depth.
  const double clear = (rng() % 8) * 0.25;
  const double depth = 1.0 + (rng() % 40) * 0.125;
  std::snprintf(buf, sizeof buf, "CYCLE/DRILL,%.3f,CLEAR,%.3f,IPM,100\n", depth, clear);
  cl += buf;
  const int holes = 1 + static_cast<int>(rng() % 4);
  for (int h = 0; h < holes; ++h) {
    p[0] += 1.0 + (rng() % 900) / 100.0;
    if (rng() % 3 == 0) p[1] -= (rng() % 500) / 100.0;
    p[2] = -static_cast<int>(rng() % 9) * 0.125;
    AppendGoto(cl, p);
  }
  cl += "CYCLE/OFF\n";
}

// Posts `statements` in parts of 1 to `most` statements (their sizes drawn
// from rng): post(part) for each, then after(rng), which may draw from rng
// too, so that the parts and what comes between them follow from one seed.
template <class PostPart, class After>
void PostInParts(const std::vector<std::string>& statements, std::mt19937& rng, unsigned most, PostPart post,
                 After after) {
  size_t at = 0;
  while (at < statements.size()) {
    const size_t n = std::min(statements.size() - at, static_cast<size_t>(1 + rng() % most));
    std::string part;
    for (size_t i = at; i < at + n; ++i) part += statements[i];
    at += n;
    post(part);
    after(rng);
  }
}

}  // namespace posting_test
