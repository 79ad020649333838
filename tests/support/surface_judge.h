// The judge of 3-axis finishing toolpaths: the brute-force drop of the
// positioning tests (drop_reference.h, the tool profiles of
// tool_contact_reference.h: every face, edge and vertex, no solver of the
// kernel) over the triangles near the query, found in a uniform grid of the
// triangles' XY boxes grown by the tool's reach; and a verdict over the
// moves an interpreter made of a posted program (rs274_canon.h): the deepest
// gouge along the feed moves (the reference drop grown by the allowance,
// less the move's height) and, at every cut point, its height less the
// reference drop. Nothing of the kernel's positioning code is called.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/ring.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "tests/support/drop_reference.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_contact_reference.h"

namespace surfacejudge {
inline long gDrops, gTris, gSeen;

// The farthest radius at which the profile can touch.
using ref::ProfileReach;

// The triangles of a part filed by their XY boxes grown by the reach: every
// triangle the tool can touch over a point is in the point's cell.
class TriangleGrid {
 public:
  struct Entry {
    const MeshTriangle_t* triangle;
    double x0, y0, x1, y1;  // the triangle's XY box
    double top;             // its highest z: no tip over it can be higher
  };

  TriangleGrid(const Geom_t* geom, double reach) : reach_(reach) {
    std::vector<Entry> all;
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    ref::ForEachMesh(geom, [&](Mesh_t* mesh) {
      for (int32_t i = 0; i < mesh->triangleCount; ++i) {
        const MeshTriangle_t* t = &mesh->triangles[i];
        if (MeshIsHidden(t->flags)) continue;
        MeshVertex_t* v[3];
        if (MeshTriangleVertices(t, v) != ERR_OK) continue;
        Entry e{t, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
        for (MeshVertex_t* p : v) {
          const Vec3_t q = MeshVertexPoint(p);
          e.x0 = std::min(e.x0, q.x);
          e.y0 = std::min(e.y0, q.y);
          e.x1 = std::max(e.x1, q.x);
          e.y1 = std::max(e.y1, q.y);
          e.top = std::max(e.top, q.z);
        }
        x0 = std::min(x0, e.x0);
        y0 = std::min(y0, e.y0);
        x1 = std::max(x1, e.x1);
        y1 = std::max(y1, e.y1);
        all.push_back(e);
      }
    });
    if (all.empty()) return;
    x0_ = x0 - reach;
    y0_ = y0 - reach;
    // Cells of about the reach, at most 512 a side.
    const double span = std::max(x1 - x0, y1 - y0) + 2 * reach;
    cell_ = std::max(reach, span / 512.0);
    nx_ = static_cast<int>((x1 + reach - x0_) / cell_) + 1;
    ny_ = static_cast<int>((y1 + reach - y0_) / cell_) + 1;
    cells_.assign(static_cast<size_t>(nx_) * ny_, {});
    for (const Entry& e : all) {
      const int i0 = Clamp((e.x0 - reach - x0_) / cell_, nx_), i1 = Clamp((e.x1 + reach - x0_) / cell_, nx_);
      const int j0 = Clamp((e.y0 - reach - y0_) / cell_, ny_), j1 = Clamp((e.y1 + reach - y0_) / cell_, ny_);
      for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) cells_[static_cast<size_t>(i) * ny_ + j].push_back(e);
    }
  }

  // The entries that can hold a contact over (x, y).
  const std::vector<Entry>* Near(double x, double y) const {
    if (cells_.empty()) return nullptr;
    const double fi = (x - x0_) / cell_, fj = (y - y0_) / cell_;
    if (!(fi >= 0 && fi < nx_ && fj >= 0 && fj < ny_)) return nullptr;
    return &cells_[static_cast<size_t>(fi) * ny_ + static_cast<size_t>(fj)];
  }
  double Reach() const { return reach_; }

 private:
  static int Clamp(double v, int n) { return std::max(0, std::min(n - 1, static_cast<int>(std::floor(v)))); }
  double reach_ = 0, x0_ = 0, y0_ = 0, cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<std::vector<Entry>> cells_;
};

// The reference drop of a tool over a part through the grid: the same
// contact as ref::BruteDrop, from the triangles that can touch, best first.
// No tip over a triangle can be higher than its top less the profile's
// least height from the distance of its XY box out (ref::ProfileLowestFrom:
// no point of it lies higher or nearer the axis); the triangles are solved
// in the order of that bound, highest first, until the bound falls below
// the best contact found, and within a triangle an edge or corner that
// cannot beat it, or one a triangle before shared, is not solved
// (ref::BruteDropTriangle).
class SurfaceJudge {
 public:
  SurfaceJudge(const MTool_t& tool, const Geom_t* geom)
      : profile_(ref::ProfileOf(tool)), grid_(geom, ProfileReach(profile_)) {}

  ref::Drop Drop(double x, double y) const {
    ++gDrops;
    ref::Drop best;
    const std::vector<TriangleGrid::Entry>* near = grid_.Near(x, y);
    if (near == nullptr) return best;
    const double r = grid_.Reach();
    std::vector<std::pair<double, const MeshTriangle_t*>> order;
    order.reserve(near->size());
    for (const TriangleGrid::Entry& e : *near) {
      ++gSeen;
      const double dx = std::max({e.x0 - x, 0.0, x - e.x1}), dy = std::max({e.y0 - y, 0.0, y - e.y1});
      const double d = std::hypot(dx, dy);
      if (d > r) continue;
      const double h = ref::ProfileLowestFrom(profile_, std::max(0.0, d - 1e-9));
      if (h == DBL_MAX) continue;
      order.emplace_back(e.top - h + 1e-9 * (1.0 + std::fabs(e.top)), e.triangle);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    ref::SolvedElements solved;
    for (const auto& [bound, triangle] : order) {
      if (best.found && bound < best.tip) break;
      ++gTris;
      ref::BruteDropTriangle(profile_, triangle, x, y, &best, &solved);
    }
    return best;
  }
  const ref::Profile& Profile() const { return profile_; }

 private:
  ref::Profile profile_;
  TriangleGrid grid_;
};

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
