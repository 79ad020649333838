// Cuts: the swept distance of a posed tool along a linear move, and the
// update of the stock's band by it, tile by tile (see CsCut.h); the closed-form
// ball loop the benchmarks compare it with.
#include "cutsim/CsCut.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <atomic>

#include <openvdb/tools/Interpolation.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsBody.h"
#include "cutsim/internal/CsCheck.h"
#include "cutsim/internal/CsGrid.h"
#include "cutsim/internal/CsShape.h"

namespace {

const char kSrc[] = "src/CsCut";

using openvdb::Coord;
using openvdb::Vec3d;
using Leaf = openvdb::FloatTree::LeafNodeType;

// The bracketing search stops when the move parameter is known within this
// share of a voxel's length along the move: the distance, one-Lipschitz in
// the point, is then within it too.
constexpr double kSearchShare = 0.01;
// A polygon tool is sampled this share of its voxel apart along the move.
constexpr double kSampleShare = 0.5;
constexpr int kLeafDim = 8;

// The least of a function convex on [lo, hi]: golden-section search to tol,
// the ends included. slope bounds how fast f changes with the parameter: once
// no value in the bracket can come below cap, cap is the answer (the caller
// needs the least only where it is below cap).
template <typename F>
double ConvexMin(F f, double lo, double hi, double tol, double slope, double cap) {
  double best = std::min(f(lo), f(hi));
  const double g = 0.6180339887498949;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = f(a), fb = f(b);
  for (int it = 0; it < 200 && hi - lo > tol; ++it) {
    if (std::min({best, fa, fb}) - slope * (hi - lo) >= cap) return cap;
    if (fa <= fb) {
      hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = f(a);
    } else {
      lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = f(b);
    }
  }
  return std::min({best, fa, fb});
}

struct Sweep {
  const CsTool_t* tool = nullptr;
  const CsField_t* field = nullptr;  // a body read through its distance alone, in place of the tool
  Vec3d a, d, w, u, v;  // start tip, move, axis, the polygon tool's x and y
  double len = 0, tolT = 1;
  int samples = 1;
  double toolBand = 0;

  // A bound below the distance: the tool lies inside its cylinder (radius,
  // lowest to highest point along the axis), so no tool point is nearer than
  // the swept cylinder, judged across the axis and along it; a polygon tool
  // by the sphere of its reach.
  double LowerBound(const Vec3d& p) const {
    if (field != nullptr) return -HUGE_VAL;
    const Vec3d q = p - a;
    if (tool->solid) {
      const double dd = d.lengthSqr();
      const double t = dd > 0 ? std::clamp(q.dot(d) / dd, 0.0, 1.0) : 0.0;
      return (q - d * t).length() - tool->shape.reach;
    }
    const Vec3d qp = q - w * q.dot(w), dp = d - w * d.dot(w);
    const double dd = dp.lengthSqr();
    const double t = dd > 0 ? std::clamp(qp.dot(dp) / dd, 0.0, 1.0) : 0.0;
    const double across = (qp - dp * t).length() - tool->shape.radius;
    // The point's height over the tip runs from h0 to h0 - dw along the move.
    const double h0 = q.dot(w), h1 = h0 - d.dot(w);
    const double hlo = std::min(h0, h1), hhi = std::max(h0, h1);
    const double along = std::max(tool->shape.zMin - hhi, hlo - tool->shape.height);
    return std::max(across, along);
  }

  // The stretch of the move where the tool's axis passes within reach of
  // the point across the axis: outside it the distance is at least reach less
  // the radius. False when there is none.
  bool Within(const Vec3d& q0, double reach, double* t0, double* t1) const {
    if (reach < 0) return false;
    const Vec3d qp = q0 - w * q0.dot(w), dp = d - w * d.dot(w);
    const double qa = dp.lengthSqr(), qb = -2 * qp.dot(dp), qc = qp.lengthSqr() - reach * reach;
    if (qa < 1e-24) {
      *t0 = 0, *t1 = 1;
      return qc <= 0;
    }
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return false;
    const double sq = std::sqrt(disc);
    *t0 = std::max(0.0, (-qb - sq) / (2 * qa));
    *t1 = std::min(1.0, (-qb + sq) / (2 * qa));
    return *t0 <= *t1;
  }

  // The swept distance where it is below cap; cap or more elsewhere.
  template <typename Acc>
  double Distance(const Vec3d& p, Acc* acc, double cap) const {
    if (field != nullptr) return field->Distance(Vec3_t{p.x(), p.y(), p.z()}, cap);
    const Vec3d q0 = p - a;
    if (!tool->solid) {
      double t0 = 0, t1 = 1;
      if (len > 0 && !Within(q0, tool->shape.radius + cap, &t0, &t1)) return cap;
      const double h0 = q0.dot(w), dw = d.dot(w), qq = q0.lengthSqr(), qd = q0.dot(d), dd = d.lengthSqr();
      double best = std::numeric_limits<double>::infinity();
      for (const CsBand_t& band : tool->shape.bands) {
        auto at = [&](double t) {
          const double h = h0 - t * dw;
          const double rho2 = qq - 2 * t * qd + t * t * dd - h * h;
          return CsBandDistance(band, std::sqrt(std::max(0.0, rho2)), h);
        };
        best = std::min(best, len > 0 ? ConvexMin(at, t0, t1, tolT, len, cap) : at(0.0));
      }
      return best;
    }
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k < samples; ++k) {
      const double t = samples > 1 ? static_cast<double>(k) / (samples - 1) : 0.0;
      const Vec3d q = q0 - d * t;
      const Vec3d local(q.dot(u), q.dot(v), q.dot(w));
      const Vec3d ijk = tool->solid->transform().worldToIndex(local);
      best = std::min(best, static_cast<double>(openvdb::tools::BoxSampler::sample(*acc, ijk)));
    }
    return best;
  }
};

// The world box of the tool at a pose: the cylinder about its axis from its
// lowest to its highest point (a polygon tool: the sphere of its reach).
void PoseBox(const CsTool_t* tool, const Vec3d& tip, const Vec3d& w, Vec3d* lo, Vec3d* hi) {
  const CsShape_t& s = tool->shape;
  for (int i = 0; i < 3; ++i) {
    double l = 0, h = 0;
    if (tool->solid) {
      l = tip[i] - s.reach, h = tip[i] + s.reach;
    } else {
      const double e = s.radius * std::sqrt(std::max(0.0, 1 - w[i] * w[i]));
      const double z0 = tip[i] + s.zMin * w[i], z1 = tip[i] + s.height * w[i];
      l = std::min(z0, z1) - e, h = std::max(z0, z1) + e;
    }
    (*lo)[i] = std::min((*lo)[i], l), (*hi)[i] = std::max((*hi)[i], h);
  }
}

// The frame of a polygon tool at an axis and spin: x a fixed direction square
// to the axis, turned by the spin; y completes it.
void SpinFrame(const Vec3d& w, double spin, Vec3d* u, Vec3d* v) {
  const Vec3d e = std::fabs(w.x()) < 0.9 ? Vec3d(1, 0, 0) : Vec3d(0, 1, 0);
  const Vec3d x0 = (e - w * e.dot(w)).unitSafe();
  const Vec3d y0 = w.cross(x0);
  *u = x0 * std::cos(spin) + y0 * std::sin(spin);
  *v = w.cross(*u);
}

// Takes from the stock what the sweeps cover together: each voxel of the
// band within their boxes takes max(stock, -least distance over the sweeps).
// Tiles are judged at their centres against each sweep; a voxel reads only
// the sweeps that can reach its tile, so the cost grows with the sweeps that
// reach a voxel, not with all of them.
ErrorKind CutSweeps(CsStock_t* stock, const std::vector<Sweep>& sweeps) {
  openvdb::FloatGrid& grid = *stock->grid;
  openvdb::FloatTree& tree = grid.tree();
  const float bg = grid.background();
  const double voxel = grid.voxelSize()[0];
  const openvdb::FloatGrid* solid = sweeps.front().tool ? sweeps.front().tool->solid.get() : nullptr;

  Vec3d lo(HUGE_VAL), hi(-HUGE_VAL);
  for (const Sweep& s : sweeps) {
    if (s.field != nullptr) {
      Vec3_t flo, fhi;
      s.field->Box(&flo, &fhi);
      lo = minComponent(lo, Vec3d(flo.x, flo.y, flo.z)), hi = maxComponent(hi, Vec3d(fhi.x, fhi.y, fhi.z));
      continue;
    }
    PoseBox(s.tool, s.a, s.w, &lo, &hi);
    PoseBox(s.tool, s.a + s.d, s.w, &lo, &hi);
  }
  const double pad = bg + voxel;
  lo -= Vec3d(pad), hi += Vec3d(pad);
  // Only where the stock has material.
  const openvdb::CoordBBox& active = stock->materialBox;
  if (active.empty()) return ERR_OK;
  // The sweeps' index box within the material's, clamped in doubles before
  // conversion: a move far from a fine grid has indices beyond int's range.
  const Vec3d ilo = grid.worldToIndex(lo), ihi = grid.worldToIndex(hi);
  auto index = [&](double v, int a, bool up) {
    const double c = std::clamp(up ? std::ceil(v) : std::floor(v), static_cast<double>(active.min()[a]) - 1,
                                static_cast<double>(active.max()[a]) + 1);
    return static_cast<int>(c);
  };
  const Coord c0(index(ilo.x(), 0, false), index(ilo.y(), 1, false), index(ilo.z(), 2, false));
  const Coord c1(index(ihi.x(), 0, true), index(ihi.y(), 1, true), index(ihi.z(), 2, true));
  if (c0.x() > c1.x() || c0.y() > c1.y() || c0.z() > c1.z()) return ERR_OK;

  // The tiles with material inside the box.
  std::vector<Coord> tiles;
  for (int x = c0.x() & ~(kLeafDim - 1); x <= c1.x(); x += kLeafDim) {
    for (int y = c0.y() & ~(kLeafDim - 1); y <= c1.y(); y += kLeafDim) {
      for (int z = c0.z() & ~(kLeafDim - 1); z <= c1.z(); z += kLeafDim) {
        const Coord o(x, y, z);
        if (tree.probeConstLeaf(o) == nullptr && !(tree.getValue(o) < 0)) continue;
        tiles.push_back(o);
      }
    }
  }
  // Each tile judged by the sweeps' distances at its centre: far outside,
  // deep inside, or to be cut voxel by voxel by the sweeps that reach it.
  enum : uint8_t { kSkip, kEmpty, kVoxels };
  std::vector<uint8_t> verdict(tiles.size(), kSkip);
  const double halfDiag = std::sqrt(3.0) * (kLeafDim - 1) / 2 * voxel;
  auto accessor = [&] { return solid ? solid->getConstAccessor() : grid.getConstAccessor(); };
  // The sweeps that may reach the tile with their distances at its centre,
  // nearest first (ties by their order, so the result is the same however
  // the tiles are shared out).
  using Near = std::vector<std::pair<double, uint32_t>>;
  auto reaching = [&](const Vec3d& centre, openvdb::FloatGrid::ConstAccessor* acc, Near* out, double* least) {
    out->clear();
    *least = HUGE_VAL;
    for (uint32_t k = 0; k < sweeps.size(); ++k) {
      if (sweeps[k].LowerBound(centre) - halfDiag >= bg) continue;
      const double s = sweeps[k].Distance(centre, acc, bg + halfDiag);
      if (s - halfDiag >= bg) continue;
      out->emplace_back(s, k);
      *least = std::min(*least, s);
    }
    std::sort(out->begin(), out->end());
  };
  // A body of revolution's distance is a least of signed distances to convex
  // solids, so it changes no faster than the point moves: a sweep whose
  // distance at the centre, less the point's offset, is already beyond the
  // voxel's best cannot come nearer, nor can any later one. The slack covers
  // the bracketing search's tolerance. A polygon tool's interpolated
  // distance has no such bound and reads every sweep; fields have it.
  const double slack = 2 * kSearchShare * voxel;
  const bool ordered = solid == nullptr;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, tiles.size()), [&](const tbb::blocked_range<size_t>& r) {
    openvdb::FloatGrid::ConstAccessor acc = accessor();
    Near near;
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const Vec3d centre = grid.indexToWorld(tiles[i].asVec3d() + Vec3d((kLeafDim - 1) / 2.0));
      double least = 0;
      reaching(centre, &acc, &near, &least);
      if (near.empty()) continue;
      verdict[i] = least + halfDiag <= -bg ? kEmpty : kVoxels;
    }
  });
  std::vector<Leaf*> leaves;
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (verdict[i] == kEmpty) tree.addTile(1, tiles[i], bg, false);
  }
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (verdict[i] == kVoxels) leaves.push_back(tree.touchLeaf(tiles[i]));
  }
  // The voxels each leaf's cut changes, marked in the stock's cut mask after
  // the parallel loop.
  std::vector<Leaf::NodeMaskType> changed(leaves.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, leaves.size()), [&](const tbb::blocked_range<size_t>& r) {
    openvdb::FloatGrid::ConstAccessor acc = accessor();
    Near near;
    for (size_t i = r.begin(); i != r.end(); ++i) {
      Leaf* leaf = leaves[i];
      double least = 0;
      const Vec3d centre = grid.indexToWorld(leaf->origin().asVec3d() + Vec3d((kLeafDim - 1) / 2.0));
      reaching(centre, &acc, &near, &least);
      for (openvdb::Index n = 0; n < Leaf::SIZE; ++n) {
        const float old = leaf->getValue(n);
        if (old >= bg) continue;
        const Vec3d p = grid.indexToWorld(leaf->offsetToGlobalCoord(n));
        const double offset = (p - centre).length() + slack;
        double cap = -static_cast<double>(old);
        for (const auto& [atCentre, k] : near) {
          if (ordered && atCentre - offset >= cap) break;
          const Sweep& s = sweeps[k];
          if (s.LowerBound(p) >= cap) continue;
          cap = std::min(cap, s.Distance(p, &acc, cap));
        }
        const float cut = static_cast<float>(-cap);
        if (!(cut > old)) continue;
        changed[i].setOn(n);
        if (cut >= bg) {
          leaf->setValueOff(n, bg);
        } else {
          leaf->setValueOn(n, cut);
        }
      }
    }
  });
  openvdb::MaskTree& mask = stock->cut->tree();
  for (size_t i = 0; i < leaves.size(); ++i) {
    if (changed[i].isOff()) continue;
    mask.touchLeaf(leaves[i]->origin())->getValueMask() |= changed[i];
  }
  return ERR_OK;
}

bool UsablePose(const CsPose_t* p) {
  return CsPointUsable(p->tip) && CsPointUsable(p->axis) && CsCoordUsable(p->spin);
}

// The unit axis of a pose, false for one too short to give a direction.
bool UnitAxis(const CsPose_t* p, Vec3d* w) {
  *w = Vec3d(p->axis.x, p->axis.y, p->axis.z);
  const double l = w->length();
  if (!(l > 1e-12)) return false;
  *w /= l;
  return true;
}

// A turn of a point or direction about the unit direction n by the angle
// (Rodrigues' formula), the right-hand rule giving the sense.
Vec3d Turn(const Vec3d& p, const Vec3d& n, double c, double s) {
  return p * c + n.cross(p) * s + n * (n.dot(p) * (1 - c));
}

// The frame of a tool at a sweep's pose: tip, the spin's x and y, the axis.
CsFrame_t FrameOf(const Sweep& s, double t) {
  const Vec3d o = s.a + s.d * t;
  return CsFrame_t{{o.x(), o.y(), o.z()}, {s.u.x(), s.u.y(), s.u.z()}, {s.v.x(), s.v.y(), s.v.z()},
                   {s.w.x(), s.w.y(), s.w.z()}};
}

Vec3d Placed(const CsFrame_t& f, const Vec3_t& p) {
  return Vec3d(f.origin.x + p.x * f.u.x + p.y * f.v.x + p.z * f.w.x,
               f.origin.y + p.x * f.u.y + p.y * f.v.y + p.z * f.w.y,
               f.origin.z + p.x * f.u.z + p.y * f.v.z + p.z * f.w.z);
}

// The body's surface samples at the spacing, made once (again only for a
// finer spacing).
const std::vector<Vec3_t>& Samples(const CsTool_t* body, double step) {
  std::lock_guard<std::mutex> lock(body->samplesLock);
  if (body->samplesStep > 0 && body->samplesStep <= step) return body->samples;
  std::vector<Vec3_t> made;
  if (body->isInsert) {
    CsInsertSamples(body->insert, step, &made);
  } else if (body->solid) {
    CsSoupSamples(body->corners.data(), body->corners.size() / 3, step, &made);
  } else {
    CsProfileSamples(body->shape, step, &made);
  }
  body->samples = std::move(made);
  body->samplesStep = step;
  return body->samples;
}

// Whether any voxel of the stock within the index box lies deeper inside
// than -depth: where none does, no point of the box can read below it.
bool MaterialIn(const openvdb::FloatGrid& grid, const openvdb::CoordBBox& box, float depth) {
  const openvdb::FloatTree& tree = grid.tree();
  for (int x = box.min().x() & ~(kLeafDim - 1); x <= box.max().x(); x += kLeafDim) {
    for (int y = box.min().y() & ~(kLeafDim - 1); y <= box.max().y(); y += kLeafDim) {
      for (int z = box.min().z() & ~(kLeafDim - 1); z <= box.max().z(); z += kLeafDim) {
        const Coord o(x, y, z);
        const Leaf* leaf = tree.probeConstLeaf(o);
        if (leaf == nullptr) {
          if (tree.getValue(o) < -depth) return true;
          continue;
        }
        openvdb::CoordBBox in(o, o + Coord(kLeafDim - 1));
        in.intersect(box);
        for (auto c = in.begin(); c; ++c) {
          if (leaf->getValue(*c) < -depth) return true;
        }
      }
    }
  }
  return false;
}

// The sweeps of a linear move as poses kCsSampleTravel voxels apart.
std::vector<CsFrame_t> LinearFrames(const Sweep& s, double voxel) {
  const int count = 1 + static_cast<int>(std::ceil(s.len / (kCsSampleTravel * voxel)));
  std::vector<CsFrame_t> frames(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) frames[static_cast<size_t>(k)] = FrameOf(s, count > 1 ? double(k) / (count - 1) : 0.0);
  return frames;
}

}  // namespace

ErrorKind CsClashAlong(CsStock_t* stock, const CsTool_t* body, const std::vector<CsFrame_t>& poses) {
  if (stock == nullptr || body == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (poses.empty()) return ERR_OK;
  return CsGuarded([&]() -> ErrorKind {
    const openvdb::FloatGrid& grid = *stock->grid;
    const double voxel = grid.voxelSize()[0];
    const double tol = stock->clashTolerance < 0 ? 0.5 * voxel : stock->clashTolerance;
    const float depth = static_cast<float>(tol);
    // Nothing of the band is as deep as the tolerance reads: the band's
    // inside beyond it is -background, which still clashes.
    const std::vector<Vec3_t>& samples = Samples(body, voxel);
    if (samples.empty()) return ERR_OK;
    Vec3_t blo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, bhi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const Vec3_t& p : samples) {
      blo = {std::min(blo.x, p.x), std::min(blo.y, p.y), std::min(blo.z, p.z)};
      bhi = {std::max(bhi.x, p.x), std::max(bhi.y, p.y), std::max(bhi.z, p.z)};
    }
    // The swept box of the body's samples against the material first: a
    // body clear of the stock pays for this walk only.
    Vec3d lo(HUGE_VAL), hi(-HUGE_VAL);
    for (const CsFrame_t& f : poses) {
      for (int c = 0; c < 8; ++c) {
        const Vec3_t corner{c & 1 ? bhi.x : blo.x, c & 2 ? bhi.y : blo.y, c & 4 ? bhi.z : blo.z};
        const Vec3d w = Placed(f, corner);
        lo = minComponent(lo, w), hi = maxComponent(hi, w);
      }
    }
    openvdb::CoordBBox box(Coord::floor(grid.worldToIndex(lo)) - Coord(1), Coord::floor(grid.worldToIndex(hi)) + Coord(2));
    box.intersect(stock->materialBox);
    if (box.empty() || !MaterialIn(grid, box, depth)) return ERR_OK;
    std::atomic<bool> met{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, poses.size()), [&](const tbb::blocked_range<size_t>& r) {
      openvdb::FloatGrid::ConstAccessor acc = grid.getConstAccessor();
      for (size_t i = r.begin(); i != r.end() && !met.load(std::memory_order_relaxed); ++i) {
        for (const Vec3_t& p : samples) {
          const Vec3d ijk = grid.worldToIndex(Placed(poses[i], p));
          if (openvdb::tools::BoxSampler::sample(acc, ijk) < -depth) {
            met.store(true, std::memory_order_relaxed);
            break;
          }
        }
      }
    });
    if (met.load()) stock->clashes.push_back(CsClash_t{body, stock});
    return ERR_OK;
  });
}

ErrorKind CsClashField(CsStock_t* stock, const CsTool_t* body, const CsField_t* field) {
  if (stock == nullptr || body == nullptr || field == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    const openvdb::FloatGrid& grid = *stock->grid;
    const openvdb::FloatTree& tree = grid.tree();
    const double voxel = grid.voxelSize()[0];
    const float depth = static_cast<float>(stock->clashTolerance < 0 ? 0.5 * voxel : stock->clashTolerance);
    Vec3_t flo, fhi;
    field->Box(&flo, &fhi);
    openvdb::CoordBBox box(Coord::floor(grid.worldToIndex(Vec3d(flo.x, flo.y, flo.z))) - Coord(1),
                           Coord::floor(grid.worldToIndex(Vec3d(fhi.x, fhi.y, fhi.z))) + Coord(2));
    box.intersect(stock->materialBox);
    if (box.empty()) return ERR_OK;
    const double halfDiag = std::sqrt(3.0) * (kLeafDim - 1) / 2 * voxel;
    std::vector<Coord> tiles;
    for (int x = box.min().x() & ~(kLeafDim - 1); x <= box.max().x(); x += kLeafDim) {
      for (int y = box.min().y() & ~(kLeafDim - 1); y <= box.max().y(); y += kLeafDim) {
        for (int z = box.min().z() & ~(kLeafDim - 1); z <= box.max().z(); z += kLeafDim) tiles.emplace_back(x, y, z);
      }
    }
    auto at = [&](const Coord& c) {
      const Vec3d w = grid.indexToWorld(c.asVec3d());
      return Vec3_t{w.x(), w.y(), w.z()};
    };
    std::atomic<bool> met{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, tiles.size()), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end() && !met.load(std::memory_order_relaxed); ++i) {
        const Coord& o = tiles[i];
        const Leaf* leaf = tree.probeConstLeaf(o);
        if (leaf == nullptr && !(tree.getValue(o) < -depth)) continue;
        const Coord mid = o + Coord(kLeafDim / 2);
        if (field->Distance(at(mid), halfDiag + voxel) >= halfDiag + voxel) continue;
        if (leaf == nullptr) {  // a tile deep inside the stock the field reaches
          const openvdb::CoordBBox tile(o, o + Coord(kLeafDim - 1));
          bool inside = false;
          for (auto c = tile.begin(); c && !inside; ++c) inside = field->Distance(at(*c), 0) < 0;
          if (inside) met.store(true, std::memory_order_relaxed);
          continue;
        }
        for (auto it = leaf->cbeginValueAll(); it; ++it) {
          if (!(*it < -depth)) continue;
          if (field->Distance(at(it.getCoord()), 0) < 0) {
            met.store(true, std::memory_order_relaxed);
            break;
          }
        }
      }
    });
    if (met.load()) stock->clashes.push_back(CsClash_t{body, stock});
    return ERR_OK;
  });
}

ErrorKind CsCutFields(CsStock_t* stock, const std::vector<const CsField_t*>& fields) {
  if (stock == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (fields.empty()) return ERR_OK;
  return CsGuarded([&]() -> ErrorKind {
    std::vector<Sweep> sweeps(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) sweeps[k].field = fields[k];
    const ErrorKind rc = CutSweeps(stock, sweeps);
    CsStockChanged(stock, true);
    return rc;
  });
}

ErrorKind CsCutLinear(CsStock_t* stock, const CsTool_t* tool, const CsPose_t* from, const CsPose_t* to) {
  if (stock == nullptr || tool == nullptr || from == nullptr || to == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tool->isInsert) return ErrorFail(ERR_BAD_ARG, kSrc);  // an insert turns on a lathe only
  if (!UsablePose(from) || !UsablePose(to)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3d w;
  if (!UnitAxis(from, &w)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double wl = Vec3d(from->axis.x, from->axis.y, from->axis.z).length();
  const Vec3d w1 = Vec3d(to->axis.x, to->axis.y, to->axis.z);
  if ((w1 - w * wl).length() > 1e-12 * std::max(1.0, wl) || (tool->solid && from->spin != to->spin)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);  // a changing axis is not a linear move of this kind
  }
  return CsGuarded([&]() -> ErrorKind {
    const double voxel = stock->grid->voxelSize()[0];
    std::vector<Sweep> sweeps(1);
    Sweep& sweep = sweeps.front();
    sweep.tool = tool;
    sweep.a = Vec3d(from->tip.x, from->tip.y, from->tip.z);
    sweep.d = Vec3d(to->tip.x, to->tip.y, to->tip.z) - sweep.a;
    sweep.w = w;
    sweep.len = sweep.d.length();
    sweep.tolT = sweep.len > 0 ? kSearchShare * voxel / sweep.len : 1;
    SpinFrame(w, from->spin, &sweep.u, &sweep.v);
    if (!tool->cutting) return CsClashAlong(stock, tool, LinearFrames(sweep, voxel));
    if (tool->solid) {
      const double tv = tool->solid->voxelSize()[0];
      sweep.samples = 1 + static_cast<int>(std::ceil(sweep.len / (kSampleShare * tv)));
      if (sweep.samples > kCsSampleCap) return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    const ErrorKind rc = CutSweeps(stock, sweeps);
    CsStockChanged(stock, true);
    return rc;
  });
}

ErrorKind CsCutLinearTilted(CsStock_t* stock, const CsTool_t* tool, const CsPose_t* from, const CsPose_t* to) {
  return CsCutLinear(stock, tool, from, to);
}

ErrorKind CsCutSampled(CsStock_t* stock, const CsTool_t* tool, const CsPose_t* from, const CsPose_t* to,
                       const CsTurn_t* turn) {
  if (stock == nullptr || tool == nullptr || from == nullptr || to == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tool->isInsert) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!UsablePose(from) || !UsablePose(to)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3d w0, w1, n(0, 0, 1), centre(0, 0, 0);
  if (!UnitAxis(from, &w0) || !UnitAxis(to, &w1)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Axes interpolated linearly and normalised: the mid axis of two opposite
  // ones has no direction, and near it the axis turns without bound.
  if (w0.dot(w1) < kCsOppositeDot) return ErrorFail(ERR_BAD_ARG, kSrc);
  double turnAngle = 0;
  if (turn != nullptr) {
    if (!CsPointUsable(turn->point) || !CsPointUsable(turn->direction) || !std::isfinite(turn->degrees)) {
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    n = Vec3d(turn->direction.x, turn->direction.y, turn->direction.z);
    const double nl = n.length();
    if (!(nl > 1e-12)) return ErrorFail(ERR_BAD_ARG, kSrc);
    n /= nl;
    centre = Vec3d(turn->point.x, turn->point.y, turn->point.z);
    turnAngle = turn->degrees * M_PI / 180;
  }
  const double voxel = CsStockVoxel(stock);
  const Vec3d a0(from->tip.x, from->tip.y, from->tip.z), a1(to->tip.x, to->tip.y, to->tip.z);
  // How far a tool point can travel over the move: the tip's path, the turn
  // of the axis (linear interpolation then normalising turns it at most
  // 2 tan(theta / 2) per unit of the move, at the middle), the spin of a
  // polygon tool about its axis, and the turn about the line (every point at
  // most its distance from the line times the angle).
  const double reach = tool->shape.reach;
  const double theta = std::acos(std::clamp(w0.dot(w1), -1.0, 1.0));
  double travel = (a1 - a0).length() + reach * 2 * std::tan(theta / 2);
  if (tool->solid) travel += reach * std::fabs(to->spin - from->spin);
  if (turn != nullptr) {
    auto fromLine = [&](const Vec3d& p) { const Vec3d q = p - centre; return (q - n * q.dot(n)).length(); };
    travel += (std::max(fromLine(a0), fromLine(a1)) + (a1 - a0).length() + reach) * std::fabs(turnAngle);
  }
  const double steps = std::ceil(travel / (kCsSampleTravel * voxel));
  if (!(steps < kCsSampleCap)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int count = 1 + static_cast<int>(steps);
  return CsGuarded([&]() -> ErrorKind {
    std::vector<Sweep> sweeps(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      const double t = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
      Sweep& s = sweeps[static_cast<size_t>(k)];
      s.tool = tool;
      s.a = a0 + (a1 - a0) * t;
      s.w = (w0 * (1 - t) + w1 * t).unitSafe();
      SpinFrame(s.w, from->spin + (to->spin - from->spin) * t, &s.u, &s.v);
      if (turn != nullptr) {
        const double c = std::cos(turnAngle * t), sn = std::sin(turnAngle * t);
        s.a = centre + Turn(s.a - centre, n, c, sn);
        s.w = Turn(s.w, n, c, sn);
        s.u = Turn(s.u, n, c, sn);
        s.v = Turn(s.v, n, c, sn);
      }
    }
    if (!tool->cutting) {
      std::vector<CsFrame_t> frames;
      frames.reserve(sweeps.size());
      for (const Sweep& s : sweeps) frames.push_back(FrameOf(s, 0));
      return CsClashAlong(stock, tool, frames);
    }
    const ErrorKind rc = CutSweeps(stock, sweeps);
    CsStockChanged(stock, true);
    return rc;
  });
}

int64_t CsBareBallMove(CsStock_t* stock, const Vec3_t* p0, const Vec3_t* p1, double r) {
  openvdb::FloatGrid& grid = *stock->grid;
  const float bg = grid.background();
  const double voxel = grid.voxelSize()[0];
  const Vec3d a(p0->x, p0->y, p0->z + r), d = Vec3d(p1->x, p1->y, p1->z + r) - a;
  auto dist = [&](const Vec3d& p) {
    const Vec3d q = p - a;
    const double dd = d.lengthSqr();
    const double t = dd > 0 ? std::clamp(q.dot(d) / dd, 0.0, 1.0) : 0.0;
    return (q - d * t).length() - r;
  };
  const double pad = r + bg + voxel;
  const Vec3d lo = grid.worldToIndex(Vec3d(std::min(a.x(), a.x() + d.x()), std::min(a.y(), a.y() + d.y()),
                                           std::min(a.z(), a.z() + d.z())) - Vec3d(pad));
  const Vec3d hi = grid.worldToIndex(Vec3d(std::max(a.x(), a.x() + d.x()), std::max(a.y(), a.y() + d.y()),
                                           std::max(a.z(), a.z() + d.z())) + Vec3d(pad));
  openvdb::FloatGrid::Accessor acc = grid.getAccessor();
  const double halfDiag = std::sqrt(3.0) * (kLeafDim - 1) / 2 * voxel;
  int64_t visited = 0;
  for (int x = static_cast<int>(std::floor(lo.x())) & ~(kLeafDim - 1); x <= hi.x(); x += kLeafDim) {
    for (int y = static_cast<int>(std::floor(lo.y())) & ~(kLeafDim - 1); y <= hi.y(); y += kLeafDim) {
      for (int z = static_cast<int>(std::floor(lo.z())) & ~(kLeafDim - 1); z <= hi.z(); z += kLeafDim) {
        const Coord o(x, y, z);
        if (acc.probeConstLeaf(o) == nullptr && !(acc.getValue(o) < 0)) continue;
        const double s = dist(grid.indexToWorld(o.asVec3d() + Vec3d((kLeafDim - 1) / 2.0)));
        if (s - halfDiag >= bg) continue;
        for (int i = 0; i < kLeafDim; ++i) {
          for (int j = 0; j < kLeafDim; ++j) {
            for (int k = 0; k < kLeafDim; ++k) {
              const Coord c(x + i, y + j, z + k);
              const float old = acc.getValue(c);
              if (old >= bg) continue;
              ++visited;
              const float cut = static_cast<float>(-dist(grid.indexToWorld(c)));
              if (cut > old) acc.setValue(c, std::min(cut, bg));
            }
          }
        }
      }
    }
  }
  CsStockChanged(stock, true);
  return visited;
}
