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
#include <vector>

#include "base/ring.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "tests/support/drop_reference.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/tool_contact_reference.h"

namespace surfacejudge {

// The farthest radius at which the profile can touch.
inline double ProfileReach(const ref::Profile& pr) {
  double r = 0.0;
  for (const ref::Piece& p : pr.pieces) r = std::max(r, p.hi);
  return r;
}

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
    // Highest first: a drop stops at the first triangle that cannot beat it.
    for (auto& c : cells_) std::sort(c.begin(), c.end(), [](const Entry& a, const Entry& b) { return a.top > b.top; });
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

// The height of the tool's surface above its tip at distance d from the
// axis (the lower envelope of the profile's pieces); +DBL_MAX beyond reach.
inline double ProfileHeightAt(const ref::Profile& pr, double d) {
  double h = DBL_MAX;
  for (const ref::Piece& p : pr.pieces)
    if (d >= p.lo && d <= p.hi) h = std::min(h, ref::PieceHeight(p, d));
  return h;
}

// The reference drop of a tool over a part through the grid: the same
// contact as ref::BruteDrop, from the triangles that can touch. A triangle
// is passed over when no tip over it can beat the best so far: a point of
// it lies no higher than its top and no nearer the axis than its XY box,
// where the tool's surface stands at least the profile's height (the
// profile rises with the distance).
class SurfaceJudge {
 public:
  SurfaceJudge(const MTool_t& tool, const Geom_t* geom)
      : profile_(ref::ProfileOf(tool)), grid_(geom, ProfileReach(profile_)) {}

  ref::Drop Drop(double x, double y) const {
    ref::Drop best;
    const std::vector<TriangleGrid::Entry>* near = grid_.Near(x, y);
    if (near == nullptr) return best;
    const double r = grid_.Reach();
    for (const TriangleGrid::Entry& e : *near) {
      if (best.found && e.top <= best.tip) break;
      const double dx = std::max({e.x0 - x, 0.0, x - e.x1}), dy = std::max({e.y0 - y, 0.0, y - e.y1});
      const double d = std::hypot(dx, dy);
      if (d > r) continue;
      if (best.found && d > 0.0) {
        const double h = ProfileHeightAt(profile_, std::max(0.0, d - 1e-9));
        if (h < DBL_MAX && e.top - h < best.tip - 1e-9) continue;
      }
      ref::BruteDropTriangle(profile_, e.triangle, x, y, &best);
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
};

// Walks every `stride`-th feed move (arcs as chord points at a tenth of the
// tolerance), dropping the reference tool every `spacing` along it and at
// its end as a cut point. Points where the reference tool touches nothing
// are skipped.
inline Verdict JudgeMoves(const SurfaceJudge& judge, const std::vector<posting_test::CanonMove>& moves,
                          double tolerance, double allowance, double spacing, int stride = 1) {
  Verdict v;
  // The first move starts where the interpreter assumes the machine stands
  // (its origin), not at a position of the program.
  const size_t step = static_cast<size_t>(std::max(1, stride));
  for (size_t m = 1; m < moves.size(); m += step) {
    const posting_test::CanonMove& move = moves[m];
    if (!move.feed) continue;
    posting_test::CanonPoint from = move.start;
    for (const posting_test::CanonPoint& to : posting_test::CanonChordPoints(move, tolerance / 10)) {
      const double len = std::hypot(to.x - from.x, to.y - from.y);
      const int n = std::max(1, static_cast<int>(std::ceil(len / spacing)));
      for (int k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const posting_test::CanonPoint p{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y),
                                         from.z + t * (to.z - from.z)};
        const ref::Drop d = judge.Drop(p.x, p.y);
        if (!d.found) continue;
        ++v.samples;
        const double gouge = d.tip + allowance - p.z;
        if (gouge > v.deepestGouge) {
          v.deepestGouge = gouge;
          v.gougeAt = p;
        }
      }
      from = to;
    }
    const ref::Drop d = judge.Drop(move.end.x, move.end.y);
    if (!d.found) continue;
    ++v.cutPoints;
    v.highestAbove = std::max(v.highestAbove, move.end.z - d.tip);
    v.lowestBelow = std::min(v.lowestBelow, move.end.z - d.tip);
  }
  return v;
}

}  // namespace surfacejudge
