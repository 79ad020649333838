// Open CASCADE as the judge of surface meshes and point inversion: the
// distance of a point from a surface, the least of Open CASCADE's global
// projection, its local extremum search and a compass search over the
// parameters started from each of the few nearest points of a dense sampling
// of the surface (evaluated by Open CASCADE, refined where an uneven
// parametrisation spreads the samples apart; the global search alone stops
// at a farther extremum on strongly bent patches, and a patch folding close
// over itself puts the nearest sample on the other sheet), and the
// projections onto the four border curves (for points whose nearest surface
// point lies on the border). Each is the distance to a point of the surface,
// so the least is the nearest any of them reached.
// Every triangle contributes its corners, the middles of its sides and its
// centroid: a mesh within tolerance keeps all of them within it.
#pragma once

#include <Extrema_GenLocateExtPS.hxx>
#include <Extrema_POnSurf.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <Standard_Failure.hxx>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mesh/mesh.h"
#include "nurbs/NlibTypes.h"
#include "tests/support/nurbs_occt.h"

namespace occtjudge {

// The judge's copy of a library surface (poles, weights and knots as stored).
inline nurbs_judge::Surface JudgeOf(const NlibSurface_t* s) {
  nurbs_judge::Surface j;
  j.p = s->degreeU;
  j.q = s->degreeV;
  j.ku.assign(s->knotsU->values, s->knotsU->values + s->knotsU->last + 1);
  j.kv.assign(s->knotsV->values, s->knotsV->values + s->knotsV->last + 1);
  for (int32_t i = 0; i <= s->net->lastU; ++i) j.net.emplace_back(s->net->rows[i], s->net->rows[i] + s->net->lastV + 1);
  return j;
}

class SurfaceDistance {
 public:
  explicit SurfaceDistance(const NlibSurface_t* s)
      : surface_(nurbs_occt::OcctSurface(JudgeOf(s))), adaptor_(surface_) {
    surface_->Bounds(u0_, u1_, v0_, v1_);
    projection_.Init(surface_, u0_, u1_, v0_, v1_, Extrema_ExtAlgo_Tree);
    projection_.SetExtremaFlag(Extrema_ExtFlag_MIN);
    borders_ = {surface_->UIso(u0_), surface_->UIso(u1_), surface_->VIso(v0_), surface_->VIso(v1_)};
    Sample();
  }

  const Handle(Geom_BSplineSurface)& Surface() const { return surface_; }

  // The distance of p from the surface patch, at most `above` when only
  // whether it exceeds `above` matters (the border curves are then asked
  // only when the inner projection is farther).
  double operator()(double x, double y, double z, double above = -1.0) {
    const gp_Pnt p(x, y, z);
    double best = DBL_MAX;
    // An extremum search that fails throws (StdFail_NotDone and the like):
    // it then contributes no distance.
    try {
      projection_.Perform(p);
      if (projection_.IsDone() && projection_.NbPoints() > 0) best = projection_.LowerDistance();
    } catch (const Standard_Failure&) {
    }
    if (best <= above) return best;
    // The local searches start from the nearest samples, a few of them: on
    // a patch folding close over itself the nearest may lie on the other
    // sheet, whose valley a search from it never leaves.
    const std::vector<Candidate> starts = NearestSamples(p);
    for (const Candidate& c : starts) {
      best = std::min(best, c.distance);
      try {
        Extrema_GenLocateExtPS local(adaptor_);
        local.Perform(p, c.u, c.v, Standard_True);
        if (local.IsDone()) best = std::min(best, std::sqrt(local.SquareDistance()));
      } catch (const Standard_Failure&) {
      }
      if (best <= above) return best;
    }
    for (const Candidate& c : starts) {
      best = std::min(best, CompassSearch(p, c.u, c.v));
      if (best <= above) return best;
    }
    for (const Handle(Geom_Curve)& c : borders_) {
      try {
        GeomAPI_ProjectPointOnCurve onCurve(p, c);
        if (onCurve.NbPoints() > 0) best = std::min(best, onCurve.LowerDistance());
      } catch (const Standard_Failure&) {
      }
      best = std::min({best, p.Distance(c->Value(c->FirstParameter())), p.Distance(c->Value(c->LastParameter()))});
    }
    return best;
  }

 private:
  static constexpr int32_t kSamplesPerSide = 240;
  // Iso-lines measured, and pieces a neighbouring pair is cut into at most,
  // when the samples are refined.
  static constexpr size_t kRefineLines = 16;
  static constexpr int32_t kMostPieces = 16;
  // Samples the local searches start from.
  static constexpr size_t kStarts = 4;

  // Every knot span cut evenly, about kSamplesPerSide samples a side.
  static std::vector<double> Params(const TColStd_Array1OfReal& knots, double lo, double hi) {
    const int32_t spans = std::max(1, knots.Length() - 1);
    const int32_t per = std::max(4, kSamplesPerSide / spans);
    std::vector<double> out{lo};
    for (int32_t i = knots.Lower(); i < knots.Upper(); ++i) {
      const double a = std::max(knots(i), lo), b = std::min(knots(i + 1), hi);
      for (int32_t k = 1; b > a && k <= per; ++k) out.push_back(a + (b - a) * k / per);
    }
    return out;
  }

  // The parameters `ps` of one direction (u when inU) refined where two
  // neighbours lie farther apart on the surface than `spacing` along any of
  // a few iso-lines across: an uneven parametrisation (a rational patch's
  // weights) spreads a span's few samples over much of the surface, and a
  // sample that far from the foot starts the searches in another valley.
  std::vector<double> Refined(const std::vector<double>& ps, const std::vector<double>& across, bool inU,
                              double spacing) const {
    std::vector<double> lines;
    const size_t step = std::max<size_t>(1, across.size() / kRefineLines);
    for (size_t k = 0; k < across.size(); k += step) lines.push_back(across[k]);
    lines.push_back(across.back());
    auto at = [&](double t, double w) { return inU ? surface_->Value(t, w) : surface_->Value(w, t); };
    std::vector<double> out{ps.front()};
    for (size_t i = 1; i < ps.size(); ++i) {
      double gap = 0.0;
      for (double w : lines) gap = std::max(gap, at(ps[i - 1], w).Distance(at(ps[i], w)));
      const int32_t pieces = std::clamp(int32_t(std::ceil(gap / spacing)), 1, kMostPieces);
      for (int32_t k = 1; k < pieces; ++k) out.push_back(ps[i - 1] + (ps[i] - ps[i - 1]) * k / pieces);
      out.push_back(ps[i]);
    }
    return out;
  }

  int64_t Key(int64_t i, int64_t j, int64_t k) const { return (i * 1000003 + j) * 1000033 + k; }
  int64_t Cell(double x, double origin) const { return int64_t(std::floor((x - origin) / cell_)); }

  void Sample() {
    us_ = Params(surface_->UKnots(), u0_, u1_);
    vs_ = Params(surface_->VKnots(), v0_, v1_);
    Bnd lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    {
      Bnd a{DBL_MAX, DBL_MAX, DBL_MAX}, b{-DBL_MAX, -DBL_MAX, -DBL_MAX};
      for (size_t i = 0; i < us_.size(); i += 8) {
        for (size_t j = 0; j < vs_.size(); j += 8) {
          const gp_Pnt q = surface_->Value(us_[i], vs_[j]);
          a = {std::min(a.x, q.X()), std::min(a.y, q.Y()), std::min(a.z, q.Z())};
          b = {std::max(b.x, q.X()), std::max(b.y, q.Y()), std::max(b.z, q.Z())};
        }
      }
      const double spacing = std::max({b.x - a.x, b.y - a.y, b.z - a.z, 1e-9}) / kSamplesPerSide;
      const std::vector<double> us = Refined(us_, vs_, true, spacing);
      vs_ = Refined(vs_, us_, false, spacing);
      us_ = us;
    }
    for (double v : vs_) {
      for (double u : us_) {
        const gp_Pnt q = surface_->Value(u, v);
        points_.push_back(q);
        lo = {std::min(lo.x, q.X()), std::min(lo.y, q.Y()), std::min(lo.z, q.Z())};
        hi = {std::max(hi.x, q.X()), std::max(hi.y, q.Y()), std::max(hi.z, q.Z())};
      }
    }
    origin_ = lo;
    cell_ = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 1e-9}) / 128.0;
    for (size_t n = 0; n < points_.size(); ++n) {
      const gp_Pnt& q = points_[n];
      buckets_[Key(Cell(q.X(), origin_.x), Cell(q.Y(), origin_.y), Cell(q.Z(), origin_.z))].push_back(int32_t(n));
    }
  }

  struct Candidate {
    double distance, u, v;
  };

  // The kStarts nearest samples within a few cells of p, nearest first
  // (none when no sample lies that near).
  std::vector<Candidate> NearestSamples(const gp_Pnt& p) const {
    const int64_t ci = Cell(p.X(), origin_.x), cj = Cell(p.Y(), origin_.y), ck = Cell(p.Z(), origin_.z);
    std::vector<Candidate> found;
    for (int64_t r = 0; r <= 4; ++r) {
      for (int64_t i = ci - r; i <= ci + r; ++i) {
        for (int64_t j = cj - r; j <= cj + r; ++j) {
          for (int64_t k = ck - r; k <= ck + r; ++k) {
            if (std::max({std::llabs(i - ci), std::llabs(j - cj), std::llabs(k - ck)}) != r) continue;
            const auto it = buckets_.find(Key(i, j, k));
            if (it == buckets_.end()) continue;
            for (int32_t n : it->second) {
              found.push_back({p.Distance(points_[size_t(n)]), us_[size_t(n) % us_.size()],
                               vs_[size_t(n) / us_.size()]});
            }
          }
        }
      }
      // Samples beyond ring r lie at least r cells away.
      if (found.size() >= kStarts) {
        std::partial_sort(found.begin(), found.begin() + kStarts, found.end(),
                          [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        if (found[kStarts - 1].distance <= double(r) * cell_) break;
      }
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    // Neighbours of a start add nothing: the starts kept lie apart by more
    // than a few sample steps in the parameters.
    std::vector<Candidate> starts;
    const double du = 4.0 * (u1_ - u0_) / double(us_.size()), dv = 4.0 * (v1_ - v0_) / double(vs_.size());
    for (const Candidate& c : found) {
      bool apart = true;
      for (const Candidate& s : starts) apart = apart && (std::fabs(s.u - c.u) > du || std::fabs(s.v - c.v) > dv);
      if (apart) starts.push_back(c);
      if (starts.size() == kStarts) break;
    }
    return starts;
  }

  // A compass search of the distance over the parameters from (u, v): the
  // best of the eight neighbours a step away is taken, the step halved when
  // none is nearer, down to 1e-15 of the range. Slow, and sure where the
  // extremum searches stop short.
  double CompassSearch(const gp_Pnt& p, double u, double v) const {
    double du = (u1_ - u0_) / double(us_.size()), dv = (v1_ - v0_) / double(vs_.size());
    double best = p.Distance(surface_->Value(u, v));
    while (du > 1e-15 * (u1_ - u0_) || dv > 1e-15 * (v1_ - v0_)) {
      double bu = u, bv = v;
      for (int32_t i = -1; i <= 1; ++i) {
        for (int32_t j = -1; j <= 1; ++j) {
          const double cu = std::clamp(u + i * du, u0_, u1_), cv = std::clamp(v + j * dv, v0_, v1_);
          const double d = p.Distance(surface_->Value(cu, cv));
          if (d < best) {
            best = d;
            bu = cu;
            bv = cv;
          }
        }
      }
      if (bu == u && bv == v) {
        du /= 2;
        dv /= 2;
      }
      u = bu;
      v = bv;
    }
    return best;
  }

  struct Bnd {
    double x, y, z;
  };

  Handle(Geom_BSplineSurface) surface_;
  GeomAdaptor_Surface adaptor_;
  std::vector<double> us_, vs_;
  std::vector<gp_Pnt> points_;
  std::unordered_map<int64_t, std::vector<int32_t>> buckets_;
  Bnd origin_{0, 0, 0};
  double cell_ = 1.0;
  double u0_ = 0, u1_ = 0, v0_ = 0, v1_ = 0;
  GeomAPI_ProjectPointOnSurf projection_;
  std::array<Handle(Geom_Curve), 4> borders_;
};

// The largest distance from the surface of the corners, side middles and
// centroids of every stride-th triangle of the mesh (stride at least 1).
inline double MeshDeviation(const Mesh_t* mesh, const NlibSurface_t* s, int32_t stride) {
  SurfaceDistance distance(s);
  double worst = 0.0;
  for (int32_t t = 0; t < mesh->triangleCount; t += std::max(stride, 1)) {
    MeshVertex_t* v[3];
    if (MeshTriangleVertices(&mesh->triangles[t], v) != ERR_OK) continue;
    std::vector<std::array<double, 3>> points;
    for (int32_t k = 0; k < 3; ++k) {
      const MeshVertex_t* a = v[k];
      const MeshVertex_t* b = v[(k + 1) % 3];
      points.push_back({a->x, a->y, a->z});
      points.push_back({(a->x + b->x) / 2, (a->y + b->y) / 2, (a->z + b->z) / 2});
    }
    points.push_back({(v[0]->x + v[1]->x + v[2]->x) / 3, (v[0]->y + v[1]->y + v[2]->y) / 3,
                      (v[0]->z + v[1]->z + v[2]->z) / 3});
    for (const auto& p : points) worst = std::max(worst, distance(p[0], p[1], p[2], worst));
  }
  return worst;
}

}  // namespace occtjudge
