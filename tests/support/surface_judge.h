// The judge of 3-axis finishing toolpaths: the reference drop of
// surface_drop.h (the brute-force drop over the triangles near the query)
// and a verdict over the moves an interpreter made of a posted program
// (rs274_canon.h): the deepest gouge along the feed moves (the reference
// drop grown by the allowance, less the move's height) and, at every cut
// point, its height less the reference drop. Nothing of the kernel's
// positioning code is called.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/drop_reference.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/surface_drop.h"

namespace surfacejudge {

// What the judge found along the moves of a program.
struct Verdict {
  double deepestGouge = -DBL_MAX;  // the reference drop (plus allowance) less the height, largest
  posting_test::CanonPoint gougeAt;
  double highestAbove = -DBL_MAX;  // a cut point's height less the reference drop, largest
  double lowestBelow = DBL_MAX;    // and smallest
  int64_t cutPoints = 0;           // feed move ends over the part
  int64_t samples = 0;             // drops along the feed moves
  int64_t fineSamples = 0;         // of them, at a tenth of the tolerance near the surface
};

// How a feed move is sampled: every `spacing` along it; and, with nearBand
// above 0, wherever a sample finds the tool within nearBand of the
// reference drop (above or below it), the stretches on both sides of it
// again at a tenth of the tolerance. A gouge between two samples far above
// the surface would need the surface to rise by more than the band within
// one spacing.
struct MoveSampling {
  double spacing = 0.5;
  double nearBand = 0.0;
};

// One feed move (arcs as chord points at a tenth of the tolerance) into the
// verdict; points where the reference tool touches nothing are skipped.
inline void JudgeMove(const SurfaceJudge& judge, const posting_test::CanonMove& move, double tolerance,
                      double allowance, const MoveSampling& sampling, Verdict* v) {
  using posting_test::CanonPoint;
  auto at = [](const CanonPoint& a, const CanonPoint& b, double t) {
    return CanonPoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
  };
  // Drops the tool over p; true when it stands within the band there.
  auto sample = [&](const CanonPoint& p, bool fine) {
    const ref::Drop d = judge.Drop(p.x, p.y);
    if (!d.found) return false;
    ++v->samples;
    if (fine) ++v->fineSamples;
    const double gouge = d.tip + allowance - p.z;
    if (gouge > v->deepestGouge) {
      v->deepestGouge = gouge;
      v->gougeAt = p;
    }
    return std::fabs(gouge) <= sampling.nearBand;
  };
  const double fineStep = tolerance / 10;
  // The open stretch (a, b) at the fine step.
  auto fineStretch = [&](const CanonPoint& a, const CanonPoint& b) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const int n = static_cast<int>(std::ceil(len / fineStep));
    for (int k = 1; k < n; ++k) sample(at(a, b, static_cast<double>(k) / n), true);
  };
  CanonPoint from = move.start;
  CanonPoint prev = from;
  bool prevNear = sampling.nearBand > 0.0 && sample(from, false);
  for (const CanonPoint& to : posting_test::CanonChordPoints(move, tolerance / 10)) {
    const double len = std::hypot(to.x - from.x, to.y - from.y);
    const int n = std::max(1, static_cast<int>(std::ceil(len / sampling.spacing)));
    for (int k = 1; k <= n; ++k) {
      const CanonPoint p = at(from, to, static_cast<double>(k) / n);
      const bool near = sample(p, false) && sampling.nearBand > 0.0;
      if (near || prevNear) fineStretch(prev, p);
      prev = p;
      prevNear = near;
    }
    from = to;
  }
  const ref::Drop d = judge.Drop(move.end.x, move.end.y);
  if (!d.found) return;
  ++v->cutPoints;
  v->highestAbove = std::max(v->highestAbove, move.end.z - d.tip);
  v->lowestBelow = std::min(v->lowestBelow, move.end.z - d.tip);
}

// Every `stride`-th feed move of a program, each sampled every `spacing`.
inline Verdict JudgeMoves(const SurfaceJudge& judge, const std::vector<posting_test::CanonMove>& moves,
                          double tolerance, double allowance, double spacing, int stride = 1) {
  Verdict v;
  // The first move starts where the interpreter assumes the machine stands
  // (its origin), not at a position of the program.
  const size_t step = static_cast<size_t>(std::max(1, stride));
  for (size_t m = 1; m < moves.size(); m += step)
    if (moves[m].feed) JudgeMove(judge, moves[m], tolerance, allowance, MoveSampling{spacing, 0.0}, &v);
  return v;
}

}  // namespace surfacejudge
