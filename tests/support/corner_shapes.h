// Corner features for the corner tests and benchmarks: a strip between a
// lower edge curve at z 0 and an upper edge curve at z h, cut into parts at
// corner vertices (never inside an arc), each part's curves given in a
// random direction. Closed strips run between a star loop and the same star
// scaled; open strips between a polyline with arcs running along +X and the
// same polyline moved sideways.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "features/MachChamferFeature.h"
#include "features/MachFilletFeature.h"
#include "trace/trace.h"

namespace cornertest {

inline std::vector<TraceVertex_t> CornerVertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  const RingNode_t* n = RingFirstNode(t);
  for (int32_t i = 0; i < RingCount(t); ++i, n = RingNodeNext(n)) out.push_back(*TraceNodeVertex(n));
  return out;
}

// Vertices from..to (inclusive) scaled about the origin in XY, moved by
// (dx, dy) and laid at z.
inline Trace_t* CornerRun(const std::vector<TraceVertex_t>& v, size_t from, size_t to, double scale, double dx,
                          double dy, double z, bool reversed) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (size_t i = from; i <= to; ++i) {
    TraceVertex_t w{};
    w.flags = v[i].flags & TRACE_VF_ARC;
    w.x = v[i].x * scale + dx;
    w.y = v[i].y * scale + dy;
    w.z = z;
    TraceAddVertex(t, &w);
  }
  if (reversed) RingReverse(t);
  return t;
}

// Runs of about `pieces` parts from vertex 0 to the last, cut at vertices
// that are no arc points.
inline std::vector<std::pair<size_t, size_t>> CornerRuns(const std::vector<TraceVertex_t>& v, int pieces) {
  std::vector<std::pair<size_t, size_t>> runs;
  const size_t last = v.size() - 1;
  const size_t step = std::max<size_t>(1, last / static_cast<size_t>(std::max(1, pieces)));
  size_t from = 0;
  while (from < last) {
    size_t to = std::min(last, from + step);
    while (to < last && (v[to].flags & TRACE_VF_ARC) != 0) ++to;
    if (last - to < step / 2 + 1) to = last;
    runs.emplace_back(from, to);
    from = to;
  }
  return runs;
}

struct CornerStrip {
  std::vector<TraceVertex_t> lower;  // at z 0
  double upperScale = 1, upperDx = 0, upperDy = 0;
  double height = 1;
};

// The parts of the strip as fillet parts (arc from the lower start up to the
// upper start) or chamfer parts, in random directions.
inline std::vector<CMachCornerFeaturePart*> CornerParts(const CornerStrip& s, int pieces, bool fillet,
                                                        std::mt19937& rng) {
  std::uniform_int_distribution<int> coin(0, 1);
  std::vector<CMachCornerFeaturePart*> parts;
  for (const auto& [from, to] : CornerRuns(s.lower, pieces)) {
    const bool flipLower = coin(rng) == 1;
    const bool flipUpper = coin(rng) == 1;
    Trace_t* lower = CornerRun(s.lower, from, to, 1, 0, 0, 0, flipLower);
    Trace_t* upper = CornerRun(s.lower, from, to, s.upperScale, s.upperDx, s.upperDy, s.height, flipUpper);
    const Vec3_t a{s.lower[from].x, s.lower[from].y, 0};
    const Vec3_t b{s.lower[from].x * s.upperScale + s.upperDx, s.lower[from].y * s.upperScale + s.upperDy,
                   s.height};
    if (fillet) {
      const Vec3_t mid{(a.x + b.x) / 2, (a.y + b.y) / 2, s.height * 0.3};
      parts.push_back(new CMachFilletFeaturePart(lower, false, upper, false, nullptr, nullptr, {}, a, mid, b));
    } else {
      parts.push_back(new CMachChamferFeaturePart(lower, false, upper, false, nullptr, nullptr, {}, b, a));
    }
  }
  return parts;
}

// An open polyline along +X from x 0 with y wandering and some edges bulging
// into shallow arcs.
inline std::vector<TraceVertex_t> CornerOpenPolyline(std::mt19937& rng, int corners) {
  std::uniform_real_distribution<double> step(1, 4), wander(-1, 1), coin(0, 1), bulge(0.02, 0.1);
  std::vector<TraceVertex_t> v;
  double x = 0, y = 0;
  for (int i = 0; i < corners; ++i) {
    TraceVertex_t p{};
    p.x = x;
    p.y = y;
    if (!v.empty() && coin(rng) < 0.4) {
      const TraceVertex_t& q = v.back();
      const double dx = p.x - q.x, dy = p.y - q.y, len = std::hypot(dx, dy), s = bulge(rng) * len;
      TraceVertex_t arc{};
      arc.x = (p.x + q.x) / 2 + s * dy / len;
      arc.y = (p.y + q.y) / 2 - s * dx / len;
      arc.flags = TRACE_VF_ARC;
      v.push_back(arc);
    }
    v.push_back(p);
    x += step(rng);
    y += wander(rng);
  }
  return v;
}

}  // namespace cornertest
