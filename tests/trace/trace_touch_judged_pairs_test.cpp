// The contact test within a tolerance on single pairs of segments placed
// near the tolerance on purpose: an arc grazing a line, arcs on one centre,
// arcs facing across the line of their centres, nearly straight arcs beside
// lines, an arc about the corner where two lines meet, lines side by side and
// end to end; at tolerance 0 and above, near the origin and far from it.
// Each pair is judged by a distance of the test's own: points sampled along
// one piece, each measured exactly to the other, the best samples refined.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "base/tol.h"
#include "tests/support/judge_depth.h"
#include "trace/tracePositions.h"
#include "trace_test_util.h"

namespace touch_judged_pairs_test {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int32_t A = TRACE_VF_ARC;

struct Pt {
  double x, y;
};

// One piece as the judge sees it: a line p0-p2, or an arc from p0 through
// p1 to p2 on its circle; an arc too straight for its circle to be found
// well is the two chords through its three points.
struct Piece {
  bool arc = false;
  bool chords = false;
  Pt p0{}, p1{}, p2{};
  Pt c{};
  double r = 0.0, a0 = 0.0, sweep = 0.0;
};

double Dist(const Pt& a, const Pt& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double ToSegment(const Pt& p, const Pt& a, const Pt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

Piece LinePiece(Pt a, Pt b) {
  Piece p;
  p.p0 = a;
  p.p2 = b;
  return p;
}

Piece ArcPiece(Pt a, Pt m, Pt b) {
  Piece p;
  p.arc = true;
  p.p0 = a;
  p.p1 = m;
  p.p2 = b;
  const double cross = (m.x - a.x) * (b.y - a.y) - (m.y - a.y) * (b.x - a.x);
  const double chord = Dist(a, b);
  // The middle point within 1e-9 of the chord's length off the chord: the
  // chords through the three points lie that close to the arc.
  if (std::fabs(cross) <= 1e-9 * chord * chord) {
    p.chords = true;
    return p;
  }
  const double d = 2.0 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
  const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
  p.c = {(a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d,
         (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d};
  p.r = Dist(p.c, a);
  p.a0 = std::atan2(a.y - p.c.y, a.x - p.c.x);
  auto turn = [&](const Pt& q, double dir) {
    double t = (std::atan2(q.y - p.c.y, q.x - p.c.x) - p.a0) * dir;
    while (t < 0) t += 2 * kPi;
    while (t >= 2 * kPi) t -= 2 * kPi;
    return t;
  };
  // Counter-clockwise when the middle point lies right of start -> end.
  const double dir = cross > 0 ? 1.0 : -1.0;
  p.sweep = dir * turn(b, dir);
  return p;
}

Pt At(const Piece& p, double u) {
  if (!p.arc) return {p.p0.x + u * (p.p2.x - p.p0.x), p.p0.y + u * (p.p2.y - p.p0.y)};
  if (p.chords) {
    if (u <= 0.5) return {p.p0.x + 2 * u * (p.p1.x - p.p0.x), p.p0.y + 2 * u * (p.p1.y - p.p0.y)};
    return {p.p1.x + (2 * u - 1) * (p.p2.x - p.p1.x), p.p1.y + (2 * u - 1) * (p.p2.y - p.p1.y)};
  }
  const double a = p.a0 + u * p.sweep;
  return {p.c.x + p.r * std::cos(a), p.c.y + p.r * std::sin(a)};
}

double Length(const Piece& p) {
  if (!p.arc) return Dist(p.p0, p.p2);
  if (p.chords) return Dist(p.p0, p.p1) + Dist(p.p1, p.p2);
  return p.r * std::fabs(p.sweep);
}

// The exact distance from q to the piece.
double To(const Piece& p, const Pt& q) {
  if (!p.arc) return ToSegment(q, p.p0, p.p2);
  if (p.chords) return std::min(ToSegment(q, p.p0, p.p1), ToSegment(q, p.p1, p.p2));
  double t = (std::atan2(q.y - p.c.y, q.x - p.c.x) - p.a0) * (p.sweep > 0 ? 1.0 : -1.0);
  while (t < 0) t += 2 * kPi;
  while (t >= 2 * kPi) t -= 2 * kPi;
  if (t <= std::fabs(p.sweep)) return std::fabs(Dist(q, p.c) - p.r);
  return std::min(Dist(q, p.p0), Dist(q, p.p2));
}

constexpr int kSamples = 1000;

struct Judged {
  double distance;  // never below the true distance
  double resolution;  // the true distance lies within this below it
};

// The least distance from points of a to b: a sampled, each point measured
// exactly to b, then the least few local least samples refined between
// their neighbours. Never below the true distance; above it by at most the
// refined step along a when every local least sample was refined, else by
// at most the coarse step (the true least lies within a coarse step of a
// sample no nearer than those refined).
constexpr int kRefined = 4;

Judged Sampled(const Piece& a, const Piece& b) {
  std::vector<double> f(kSamples + 1);
  for (int i = 0; i <= kSamples; ++i) f[i] = To(b, At(a, double(i) / kSamples));
  std::vector<int> least;
  for (int i = 0; i <= kSamples; ++i) {
    if ((i > 0 && f[i] > f[i - 1]) || (i < kSamples && f[i] > f[i + 1])) continue;
    least.push_back(i);
  }
  std::sort(least.begin(), least.end(), [&](int x, int y) { return f[x] < f[y]; });
  const double coarse = Length(a) / kSamples;
  double resolution = 2.0 * coarse / kSamples;
  if (least.size() > kRefined) {
    least.resize(kRefined);
    resolution = coarse;
  }
  double best = f[least.front()];
  for (const int i : least) {
    const double lo = double(std::max(i - 1, 0)) / kSamples, hi = double(std::min(i + 1, kSamples)) / kSamples;
    for (int k = 0; k <= kSamples; ++k) best = std::min(best, To(b, At(a, lo + (hi - lo) * k / kSamples)));
  }
  return {best, resolution + 1e-12};
}

Judged Judge(const Piece& a, const Piece& b) {
  const Judged ab = Sampled(a, b), ba = Sampled(b, a);
  const Judged& j = ab.distance <= ba.distance ? ab : ba;
  return {j.distance, std::max(ab.resolution, ba.resolution)};
}

std::vector<TestVertex> Vertices(const Piece& p) {
  if (!p.arc) return {{p.p0.x, p.p0.y, 0}, {p.p2.x, p.p2.y, 0}};
  return {{p.p0.x, p.p0.y, 0}, {p.p1.x, p.p1.y, 0, A}, {p.p2.x, p.p2.y, 0}};
}

Pt Polar(const Pt& c, double r, double a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

Piece ArcAbout(const Pt& c, double r, double a0, double sweep) {
  return ArcPiece(Polar(c, r, a0), Polar(c, r, a0 + 0.37 * sweep), Polar(c, r, a0 + sweep));
}

using Rng = std::mt19937_64;
double Uni(Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// A kind of pair, placed so that the pieces' distance is the given gap
// where the kind controls it.
struct Kind {
  const char* name;
  std::function<void(Rng&, const Pt&, double, Piece*, Piece*)> make;
};

const Kind kKinds[] = {
    {"two arcs near each other",
     [](Rng& rng, const Pt& o, double gap, Piece* a, Piece* b) {
       const Pt c{o.x + Uni(rng, -1, 1), o.y + Uni(rng, -1, 1)};
       const double r = Uni(rng, 0.1, 3), ang = Uni(rng, 0, 2 * kPi);
       *a = ArcAbout(c, r, ang - Uni(rng, 0.05, 3), Uni(rng, 0.1, 6));
       const double r2 = Uni(rng, 0.1, 3);
       *b = ArcAbout(Polar(c, r + r2 + gap + Uni(rng, -0.5, 0.5), ang), r2, ang + kPi - Uni(rng, 0.05, 3),
                     Uni(rng, 0.1, 6) * (rng() % 2 ? 1 : -1));
     }},
    {"arcs on one centre, radii apart by the gap",
     [](Rng& rng, const Pt& o, double gap, Piece* a, Piece* b) {
       const Pt c{o.x + Uni(rng, -1, 1), o.y + Uni(rng, -1, 1)};
       const double r = Uni(rng, 0.05, 20), a0 = Uni(rng, 0, 2 * kPi);
       *a = ArcAbout(c, r, a0, Uni(rng, 0.05, 6) * (rng() % 2 ? 1 : -1));
       *b = ArcAbout(c, r + gap, a0 + Uni(rng, -1, 1), Uni(rng, 0.05, 6) * (rng() % 2 ? 1 : -1));
     }},
    {"arcs facing across the line of their centres",
     [](Rng& rng, const Pt& o, double gap, Piece* a, Piece* b) {
       const Pt c{o.x + Uni(rng, -1, 1), o.y + Uni(rng, -1, 1)};
       const double r = Uni(rng, 0.05, 20), r2 = Uni(rng, 0.05, 20), ang = Uni(rng, 0, 2 * kPi);
       *a = ArcAbout(c, r, ang - Uni(rng, 0.01, 1.5), Uni(rng, 0.02, 3));
       *b = ArcAbout(Polar(c, r + r2 + gap, ang), r2, ang + kPi - Uni(rng, 0.01, 1.5), Uni(rng, 0.02, 3));
     }},
    {"a line grazing an arc",
     [](Rng& rng, const Pt& o, double gap, Piece* a, Piece* b) {
       const Pt c{o.x + Uni(rng, -1, 1), o.y + Uni(rng, -1, 1)};
       const double r = std::pow(10.0, Uni(rng, -1.5, 1.5)), a0 = Uni(rng, 0, 2 * kPi);
       const double sweep = Uni(rng, 0.05, 3) * (rng() % 2 ? 1 : -1);
       *a = ArcAbout(c, r, a0, sweep);
       // Touching point inside the sweep or a little past an end.
       const double ang = a0 + sweep * Uni(rng, -0.2, 1.2);
       const double side = rng() % 4 == 0 ? -1.0 : 1.0;  // sometimes from inside the circle
       const Pt f = Polar(c, r + side * gap, ang);
       const double tx = -std::sin(ang), ty = std::cos(ang), l0 = Uni(rng, -2, 0.5) * r, l1 = Uni(rng, -0.5, 2) * r;
       *b = LinePiece({f.x + l0 * tx, f.y + l0 * ty}, {f.x + std::max(l1, l0 + 0.01) * tx,
                                                      f.y + std::max(l1, l0 + 0.01) * ty});
     }},
    {"a nearly straight arc beside a line",
     [](Rng& rng, const Pt& o, double gap, Piece* a, Piece* b) {
       const Pt p{o.x + Uni(rng, -1, 1), o.y + Uni(rng, -1, 1)};
       const double ang = Uni(rng, 0, 2 * kPi), len = Uni(rng, 0.1, 4), ux = std::cos(ang), uy = std::sin(ang);
       const double bow = std::pow(10.0, Uni(rng, -12, -3)) * (rng() % 2 ? 1 : -1);
       const Pt q{p.x + len * ux, p.y + len * uy};
       *a = ArcPiece(p, {p.x + 0.5 * len * ux - bow * len * uy, p.y + 0.5 * len * uy + bow * len * ux}, q);
       // The line on the bulging side, gap off the arc's middle.
       const double off = gap + (bow > 0 ? bow * len : 0.0);
       const double s0 = Uni(rng, -0.5, 0.6) * len, s1 = s0 + Uni(rng, 0.05, 1.5) * len;
       *b = LinePiece({p.x + s0 * ux - off * uy, p.y + s0 * uy + off * ux},
                      {p.x + s1 * ux - off * uy, p.y + s1 * uy + off * ux});
     }},
    {"an arc about the corner where two lines meet",
     [](Rng& rng, const Pt& o, double gap, Piece* a, Piece* b) {
       // The arc of radius gap about the corner joins the two lines' offsets:
       // its distance from the lines is its radius.
       const Pt v{o.x + Uni(rng, -1, 1), o.y + Uni(rng, -1, 1)};
       const double d1 = Uni(rng, 0, 2 * kPi), turn = Uni(rng, 0.05, 2.5);
       const double r = std::max(gap, 1e-3) * Uni(rng, 0.999, 1.001);
       *a = ArcAbout(v, r, d1 - kPi / 2, turn);
       const double len = Uni(rng, 0.2, 3);
       if (rng() % 2) {
         *b = LinePiece({v.x - len * std::cos(d1), v.y - len * std::sin(d1)}, v);
       } else {
         *b = LinePiece(v, {v.x + len * std::cos(d1 + turn), v.y + len * std::sin(d1 + turn)});
       }
     }},
    {"lines side by side, end to end and crossing",
     [](Rng& rng, const Pt& o, double gap, Piece* a, Piece* b) {
       const Pt p{o.x + Uni(rng, -1, 1), o.y + Uni(rng, -1, 1)};
       const double ang = Uni(rng, 0, 2 * kPi), len = Uni(rng, 0.05, 3), ux = std::cos(ang), uy = std::sin(ang);
       *a = LinePiece(p, {p.x + len * ux, p.y + len * uy});
       const int variant = int(rng() % 3);
       if (variant == 0) {
         // Crossing a away from its ends, or passing the gap beyond its end.
         const double along = Uni(rng, 0.1, 1.0 + gap / len + 0.2), turn = ang + Uni(rng, 0.2, 2.9);
         const Pt x{p.x + along * len * ux, p.y + along * len * uy};
         const double s0 = Uni(rng, 0.05, 2), s1 = Uni(rng, 0.05, 2);
         *b = LinePiece({x.x - s0 * std::cos(turn), x.y - s0 * std::sin(turn)},
                        {x.x + s1 * std::cos(turn), x.y + s1 * std::sin(turn)});
       } else if (variant == 1) {
         const double s0 = Uni(rng, -len, len), s1 = s0 + Uni(rng, 0.01, 3), tilt = Uni(rng, -1e-3, 1e-3);
         *b = LinePiece({p.x + s0 * ux - gap * uy, p.y + s0 * uy + gap * ux},
                        {p.x + s1 * ux - (gap + tilt) * uy, p.y + s1 * uy + (gap + tilt) * ux});
       } else {
         const Pt e{p.x + (len + gap) * ux, p.y + (len + gap) * uy};
         const double turn = ang + Uni(rng, -1.5, 1.5);
         *b = LinePiece(e, {e.x + std::cos(turn), e.y + std::sin(turn)});
       }
     }},
};

// Every kind at every tolerance, the pieces placed at the tolerance plus a
// gap that the judge can tell from it, near the origin and 1,000 off it; each
// pair asked both ways, plain and prepared, and compared with the judged
// distance. A pair is not judged when its judged distance lies within the
// judge's resolution of the tolerance, or beyond the tolerance by no more
// than the segment tests' point tolerance (lines whose ends lie that near
// each other's line are one line), or, with an arc, within the root of the
// length tolerance (a distance to an arc below it reads as none).
TEST(TracesTouchWithin, AgreesWithTheSampledDistanceOnPairsPlacedAtTheTolerance) {
  Rng rng(7301);
  const double tolerances[] = {0.0, 1e-4, 0.05, 0.8};
  const double gaps[] = {-0.05, -1e-3, -3e-5, 3e-5, 1e-3, 0.05, 0.3};
  double slot1 = 0.0;
  ASSERT_EQ(TolGet(TOL_SLOT_LENGTH, &slot1), ERR_OK);
  const double arcZero = std::sqrt(slot1);
  const double pointSlack = 2.0 * kTolPoint;
  const int rounds = testsupport::JudgeCases(160);
  for (const Kind& kind : kKinds) {
    int touched = 0, apart = 0;
    for (int round = 0; round < rounds; ++round) {
      const double tol = tolerances[round % 4];
      const double gap = std::max(0.0, tol + gaps[(round / 4) % 7]);
      const Pt origin = round % 3 == 2 ? Pt{1000.0, -700.0} : Pt{0.0, 0.0};
      Piece a, b;
      kind.make(rng, origin, gap, &a, &b);
      const Judged j = Judge(a, b);
      const double band = std::max(tol, a.arc || b.arc ? arcZero : 0.0) + pointSlack;
      int want = -1;
      if (j.distance < tol) want = 1;
      if (j.distance - j.resolution > band) want = 0;
      if (want < 0) continue;
      (want ? touched : apart) += 1;
      TraceHandle ta(MakeTrace(Vertices(a))), tb(MakeTrace(Vertices(b)));
      TracePreparedSegments_t* pa = nullptr;
      TracePreparedSegments_t* pb = nullptr;
      ASSERT_EQ(TracePreparedSegmentsCreate(ta.get(), &pa), ERR_OK);
      ASSERT_EQ(TracePreparedSegmentsCreate(tb.get(), &pb), ERR_OK);
      int32_t out[4] = {9, 9, 9, 9};
      EXPECT_EQ(TracesTouchWithin(tol, ta.get(), tb.get(), &out[0]), ERR_OK);
      EXPECT_EQ(TracesTouchWithin(tol, tb.get(), ta.get(), &out[1]), ERR_OK);
      EXPECT_EQ(TracesTouchWithinPrepared(tol, ta.get(), pb, &out[2]), ERR_OK);
      EXPECT_EQ(TracesTouchWithinPrepared(tol, tb.get(), pa, &out[3]), ERR_OK);
      TracePreparedSegmentsFree(&pa);
      TracePreparedSegmentsFree(&pb);
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k], want) << kind.name << ", round " << round << ", asked " << k << ", distance "
                                << j.distance << ", tolerance " << tol;
      }
    }
    // Each kind is judged on both sides of its tolerances.
    EXPECT_GT(touched, rounds / 10) << kind.name;
    EXPECT_GT(apart, rounds / 10) << kind.name;
  }
}

}  // namespace
}  // namespace touch_judged_pairs_test
