// The reference drop of 3-axis toolpath judges: the brute-force drop of the
// positioning tests (drop_reference.h, the tool profiles of
// tool_contact_reference.h: every face, edge and vertex, no solver of the
// kernel) over the triangles near the query, found in a uniform grid of the
// triangles' XY boxes grown by the tool's reach. Nothing of the kernel's
// positioning code is called. surface_judge.h adds the verdict over an
// interpreted program.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "tests/support/drop_reference.h"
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
    // A judge sampling a path move by move drops the tool again where the
    // last move ended: the same point, the same contact. (A judge is asked
    // from one thread at a time.)
    if (haveLast_ && x == lastX_ && y == lastY_) return last_;
    last_ = Solve(x, y);
    lastX_ = x;
    lastY_ = y;
    haveLast_ = true;
    return last_;
  }
  const ref::Profile& Profile() const { return profile_; }

 private:
  ref::Drop Solve(double x, double y) const {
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

  ref::Profile profile_;
  TriangleGrid grid_;
  mutable bool haveLast_ = false;
  mutable double lastX_ = 0, lastY_ = 0;
  mutable ref::Drop last_;
};

// The lowest and highest tips of the drops at (x, y) and at `count` points
// round it at the XY radius. Where the tool-centre surface stands vertical (the
// tool beside a wall face), a point on it lies between the floor's tip and
// the wall's within the radius: judged in height alone such a point would
// be a deep gouge or far above the part; judged across, it is in the part
// only when even the lowest drop round it stands above it.
struct DropSpread {
  double lowest = DBL_MAX, highest = -DBL_MAX;
};
inline DropSpread DropsAround(const SurfaceJudge& judge, double x, double y, double radius, int count = 16) {
  DropSpread out;
  for (int k = -1; k < count; ++k) {
    const double a = 2 * M_PI * k / count;
    const ref::Drop d = k < 0 ? judge.Drop(x, y) : judge.Drop(x + radius * std::cos(a), y + radius * std::sin(a));
    if (!d.found) continue;
    out.lowest = std::min(out.lowest, d.tip);
    out.highest = std::max(out.highest, d.tip);
  }
  return out;
}

}  // namespace surfacejudge
