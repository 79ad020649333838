#include "nurbs/NlibTess.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/internal/NlibCheck.h"

namespace {

// Halvings of one curve interval while stroking.
constexpr int32_t kStrokeDepth = 24;
// Chords per knot span of a curve before the stroking refines them.
constexpr int32_t kStrokeStart = 4;
// Halvings of one domain cell in the flatness subdivision.
constexpr int32_t kCellDepth = 12;
// Rounds of the refinement after the first triangulation.
constexpr int32_t kRefineRounds = 40;
// Points one tessellation may hold; beyond it the refinement stops.
constexpr size_t kPointBudget = 2000000;
// An interior point keeps this fraction of its cell's smaller side away from
// the loops, so that no sliver joins it to a loop.
constexpr double kClearance = 0.2;
// Loop points this far outside the domain, relative to its size, still count
// as on it (rounding of trim curves along the domain's sides).
constexpr double kDomainSlack = 1e-9;
// Header words of the two tables: element count and point count.
constexpr int32_t kTableHeader = 2;

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
struct FaceInfo {
  int32_t nesting = -1;
  int32_t id = -1;
  bool Inside() const { return nesting % 2 == 1; }
};
using Vb = CGAL::Triangulation_vertex_base_with_info_2<int32_t, K>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;
using Point = Cdt::Point;
using FaceHandle = Cdt::Face_handle;
using VertexHandle = Cdt::Vertex_handle;

struct Uv {
  double u, v;
};

struct Domain {
  double u0, u1, v0, v1, slack;
};

double Dist2(Uv a, Uv b) { return (a.u - b.u) * (a.u - b.u) + (a.v - b.v) * (a.v - b.v); }

// Distance of p from the segment a b, in (u, v).
double SegmentDistance(Uv p, Uv a, Uv b) {
  double du = b.u - a.u, dv = b.v - a.v;
  double len2 = du * du + dv * dv;
  double t = len2 > 0.0 ? ((p.u - a.u) * du + (p.v - a.v) * dv) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  Uv f{a.u + t * du, a.v + t * dv};
  return std::sqrt(Dist2(p, f));
}

// Distance of p from the 3D segment a b.
double ChordDistance(const double* p, const double* a, const double* b) {
  double d[3], w[3];
  double len2 = 0.0, dot = 0.0;
  for (int32_t k = 0; k < 3; ++k) {
    d[k] = b[k] - a[k];
    w[k] = p[k] - a[k];
    len2 += d[k] * d[k];
    dot += w[k] * d[k];
  }
  double t = len2 > 0.0 ? std::clamp(dot / len2, 0.0, 1.0) : 0.0;
  double s = 0.0;
  for (int32_t k = 0; k < 3; ++k) s += (w[k] - t * d[k]) * (w[k] - t * d[k]);
  return std::sqrt(s);
}

double Distance3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double Orient(Uv a, Uv b, Uv c) { return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u); }

// Surface point at (u, v); a point within the slack outside the domain is
// moved onto it first. False when it lies farther outside or does not
// evaluate.
bool SurfacePoint(const NlibSurface_t* s, const Domain& d, Uv* uv, double* out) {
  if (!std::isfinite(uv->u) || !std::isfinite(uv->v)) return false;
  if (uv->u < d.u0 - d.slack || uv->u > d.u1 + d.slack || uv->v < d.v0 - d.slack || uv->v > d.v1 + d.slack) {
    return false;
  }
  uv->u = std::clamp(uv->u, d.u0, d.u1);
  uv->v = std::clamp(uv->v, d.v0, d.v1);
  return N_surevn(s, uv->u, uv->v, 1, 1, out) == NLIB_OK;
}

bool CurveUv(const NlibCurve_t* c, double t, Uv* out) {
  double p[3];
  if (N_curevn(c, t, 1, p) != NLIB_OK) return false;
  *out = Uv{p[0], p[1]};
  return true;
}

struct Sample {
  double t;
  Uv uv;
  double p[3];
};

class Stroker {
 public:
  Stroker(const NlibSurface_t* s, const Domain& d, double tolerance) : s_(s), d_(d), tol_(tolerance) {}

  // Appends the curve's points from its start to its end (both included).
  NlibStatus Curve(const NlibCurve_t* c, std::vector<Uv>* out) {
    double t0 = 0.0, t1 = 0.0;
    if (U_curpar(c, &t0, &t1) != NLIB_OK) return NLIB_INVALID;
    std::vector<double> breaks{t0};
    const double* knots = c->knots->values;
    for (int32_t i = c->degree + 1; i <= c->polygon->last; ++i) {
      if (knots[i] > breaks.back() && knots[i] < t1) breaks.push_back(knots[i]);
    }
    breaks.push_back(t1);
    Sample a;
    if (!At(c, t0, &a)) return NLIB_OUTSIDE;
    out->push_back(a.uv);
    for (size_t k = 0; k + 1 < breaks.size(); ++k) {
      for (int32_t j = 1; j <= kStrokeStart; ++j) {
        double t = j == kStrokeStart ? breaks[k + 1] : breaks[k] + (breaks[k + 1] - breaks[k]) * j / kStrokeStart;
        Sample b;
        if (!At(c, t, &b)) return NLIB_OUTSIDE;
        if (!Refine(c, a, b, 0, out)) return NLIB_OUTSIDE;
        out->push_back(b.uv);
        a = b;
      }
    }
    return NLIB_OK;
  }

 private:
  bool At(const NlibCurve_t* c, double t, Sample* out) {
    out->t = t;
    return CurveUv(c, t, &out->uv) && SurfacePoint(s_, d_, &out->uv, out->p);
  }

  // Points strictly between a and b, so that each chord's image stays within
  // the tolerance (checked at the quarter points and the middle).
  bool Refine(const NlibCurve_t* c, const Sample& a, const Sample& b, int32_t depth, std::vector<Uv>* out) {
    if (depth >= kStrokeDepth) return true;
    Sample m;
    if (!At(c, 0.5 * (a.t + b.t), &m)) return false;
    bool flat = ChordDistance(m.p, a.p, b.p) <= tol_;
    for (double f : {0.25, 0.75}) {
      if (!flat) break;
      Sample q;
      if (!At(c, a.t + f * (b.t - a.t), &q)) return false;
      flat = ChordDistance(q.p, a.p, b.p) <= tol_;
    }
    if (flat) return true;
    if (!Refine(c, a, m, depth + 1, out)) return false;
    out->push_back(m.uv);
    return Refine(c, m, b, depth + 1, out);
  }

  const NlibSurface_t* s_;
  Domain d_;
  double tol_;
};

// The loops as chains of point indices (closed: the last joins the first).
struct Loops {
  std::vector<Uv> points;
  std::vector<std::vector<int32_t>> chains;
  std::vector<bool> outer;
};

// Strokes one loop into `loops`: its curves must join within the merge
// distance. Consecutive points closer than it are dropped.
NlibStatus StrokeLoop(Stroker* stroker, NlibCurve_t* const* curves, int32_t last, double merge, bool outer,
                      Loops* loops) {
  std::vector<Uv> pts;
  for (int32_t k = 0; k <= last; ++k) {
    std::vector<Uv> one;
    NlibStatus st = stroker->Curve(curves[k], &one);
    if (st != NLIB_OK) return st;
    if (!pts.empty()) {
      if (Dist2(pts.back(), one.front()) > merge * merge) return NLIB_OUTSIDE;
      pts.pop_back();
    }
    pts.insert(pts.end(), one.begin(), one.end());
  }
  if (Dist2(pts.back(), pts.front()) > merge * merge) return NLIB_OUTSIDE;
  pts.pop_back();
  std::vector<int32_t> chain;
  for (const Uv& p : pts) {
    if (!chain.empty() && Dist2(loops->points[size_t(chain.back())], p) <= merge * merge) continue;
    chain.push_back(int32_t(loops->points.size()));
    loops->points.push_back(p);
  }
  while (chain.size() > 1 && Dist2(loops->points[size_t(chain.back())], loops->points[size_t(chain.front())]) <=
                                 merge * merge) {
    chain.pop_back();
  }
  if (chain.size() < 3) return outer ? NLIB_OUTSIDE : NLIB_OK;
  loops->chains.push_back(std::move(chain));
  loops->outer.push_back(outer);
  return NLIB_OK;
}

// Every point's representative: the first point (in index order) within the
// merge distance of it, through a sweep over u.
std::vector<int32_t> MergePoints(const std::vector<Uv>& pts, double merge) {
  std::vector<int32_t> order(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) order[i] = int32_t(i);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return pts[size_t(a)].u < pts[size_t(b)].u || (pts[size_t(a)].u == pts[size_t(b)].u && a < b);
  });
  std::vector<int32_t> rep(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) rep[i] = int32_t(i);
  for (size_t i = 0; i < order.size(); ++i) {
    int32_t a = order[i];
    for (size_t j = i + 1; j < order.size() && pts[size_t(order[j])].u - pts[size_t(a)].u <= merge; ++j) {
      int32_t b = order[j];
      if (Dist2(pts[size_t(a)], pts[size_t(b)]) > merge * merge) continue;
      int32_t ra = rep[size_t(a)], rb = rep[size_t(b)];
      if (ra < rb) rep[size_t(b)] = ra;
      else if (rb < ra) rep[size_t(a)] = rb;
    }
  }
  // Chains of representatives resolve to the first point.
  for (size_t i = 0; i < rep.size(); ++i) {
    while (rep[size_t(rep[i])] != rep[i]) rep[i] = rep[size_t(rep[i])];
  }
  return rep;
}

struct Segment {
  int32_t a, b;
};

// True when two chords cross, overlap, or come closer than the merge
// distance without sharing a point.
bool SegmentsClash(const std::vector<Uv>& p, Segment s, Segment t, double merge) {
  bool sa = s.a == t.a || s.a == t.b, sb = s.b == t.a || s.b == t.b;
  if (sa && sb) return true;
  if (sa || sb) {
    int32_t shared = sa ? s.a : s.b;
    int32_t q1 = sa ? s.b : s.a;
    int32_t q2 = t.a == shared ? t.b : t.a;
    Uv o = p[size_t(shared)], a = p[size_t(q1)], b = p[size_t(q2)];
    double cross = Orient(o, a, b);
    double dot = (a.u - o.u) * (b.u - o.u) + (a.v - o.v) * (b.v - o.v);
    double la = std::sqrt(Dist2(o, a)), lb = std::sqrt(Dist2(o, b));
    // Running on along one line from the shared point: they overlap.
    return dot > 0.0 && std::fabs(cross) <= 1e-12 * la * lb;
  }
  Uv a = p[size_t(s.a)], b = p[size_t(s.b)], c = p[size_t(t.a)], d = p[size_t(t.b)];
  double o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return true;
  double dist = std::min(std::min(SegmentDistance(a, c, d), SegmentDistance(b, c, d)),
                         std::min(SegmentDistance(c, a, b), SegmentDistance(d, a, b)));
  return dist <= merge;
}

// True when any two chords clash: a grid over the points' box, each chord
// entered in the cells its widened box covers.
bool AnyClash(const std::vector<Uv>& p, const std::vector<Segment>& segs, double merge) {
  if (segs.empty()) return false;
  double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
  for (const Segment& s : segs) {
    for (int32_t i : {s.a, s.b}) {
      u0 = std::min(u0, p[size_t(i)].u);
      u1 = std::max(u1, p[size_t(i)].u);
      v0 = std::min(v0, p[size_t(i)].v);
      v1 = std::max(v1, p[size_t(i)].v);
    }
  }
  int32_t n = std::clamp(int32_t(std::sqrt(double(segs.size()))), 1, 512);
  double cu = std::max((u1 - u0) / n, 1e-300), cv = std::max((v1 - v0) / n, 1e-300);
  auto cell = [&](double x, double lo, double size) { return std::clamp(int32_t((x - lo) / size), 0, n - 1); };
  std::vector<std::vector<int32_t>> grid(size_t(n) * size_t(n));
  struct Range {
    int32_t i0, i1, j0, j1;
  };
  std::vector<Range> ranges(segs.size());
  for (size_t k = 0; k < segs.size(); ++k) {
    Uv a = p[size_t(segs[k].a)], b = p[size_t(segs[k].b)];
    Range r{cell(std::min(a.u, b.u) - merge, u0, cu), cell(std::max(a.u, b.u) + merge, u0, cu),
            cell(std::min(a.v, b.v) - merge, v0, cv), cell(std::max(a.v, b.v) + merge, v0, cv)};
    ranges[k] = r;
    for (int32_t i = r.i0; i <= r.i1; ++i) {
      for (int32_t j = r.j0; j <= r.j1; ++j) grid[size_t(i) * size_t(n) + size_t(j)].push_back(int32_t(k));
    }
  }
  std::vector<int32_t> seen(segs.size(), -1);
  for (size_t k = 0; k < segs.size(); ++k) {
    const Range& r = ranges[k];
    for (int32_t i = r.i0; i <= r.i1; ++i) {
      for (int32_t j = r.j0; j <= r.j1; ++j) {
        for (int32_t other : grid[size_t(i) * size_t(n) + size_t(j)]) {
          if (size_t(other) <= k || seen[size_t(other)] == int32_t(k)) continue;
          seen[size_t(other)] = int32_t(k);
          if (SegmentsClash(p, segs[k], segs[size_t(other)], merge)) return true;
        }
      }
    }
  }
  return false;
}

// True when two loops (or one loop twice) pass through one point and cross
// there, or run on along one chord: at every point met by more than one pass
// the second pass's chords must lie on one side of the first's corner.
bool AnyCrossingAtPoints(const std::vector<Uv>& p, const std::vector<std::vector<int32_t>>& chains) {
  struct Pass {
    int32_t prev, next;
  };
  std::vector<std::vector<Pass>> passes(p.size());
  for (const auto& chain : chains) {
    const size_t n = chain.size();
    for (size_t i = 0; i < n; ++i) passes[size_t(chain[i])].push_back(Pass{chain[(i + n - 1) % n], chain[(i + 1) % n]});
  }
  // The angle of the chord from `from` to `to`, counter-clockwise from the
  // first chord, in [0, 2 pi).
  auto turn = [&](int32_t at, int32_t base, int32_t to) {
    Uv o = p[size_t(at)], a = p[size_t(base)], b = p[size_t(to)];
    double ang = std::atan2(b.v - o.v, b.u - o.u) - std::atan2(a.v - o.v, a.u - o.u);
    const double full = 2.0 * 3.141592653589793;
    while (ang < 0.0) ang += full;
    while (ang >= full) ang -= full;
    return ang;
  };
  for (size_t at = 0; at < p.size(); ++at) {
    const auto& list = passes[at];
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        const Pass& a = list[i];
        const Pass& b = list[j];
        if (a.prev == b.prev || a.prev == b.next || a.next == b.prev || a.next == b.next) return true;
        double wedge = turn(int32_t(at), a.next, a.prev);
        double t1 = turn(int32_t(at), a.next, b.prev), t2 = turn(int32_t(at), a.next, b.next);
        if (t1 == 0.0 || t2 == 0.0 || t1 == wedge || t2 == wedge) return true;
        if ((t1 < wedge) != (t2 < wedge)) return true;
      }
    }
  }
  return false;
}

// Nesting levels of the faces: 0 outside every loop, one more across each
// constrained edge; faces with an odd level form the region.
void MarkNesting(Cdt& cdt) {
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info().nesting = -1;
  std::deque<std::pair<FaceHandle, int32_t>> border{{cdt.infinite_face(), 0}};
  while (!border.empty()) {
    auto [start, level] = border.front();
    border.pop_front();
    if (start->info().nesting != -1) continue;
    std::deque<FaceHandle> queue{start};
    while (!queue.empty()) {
      FaceHandle f = queue.front();
      queue.pop_front();
      if (f->info().nesting != -1) continue;
      f->info().nesting = level;
      for (int i = 0; i < 3; ++i) {
        FaceHandle n = f->neighbor(i);
        if (n->info().nesting != -1) continue;
        if (cdt.is_constrained(Cdt::Edge(f, i))) {
          border.emplace_back(n, level + 1);
        } else {
          queue.push_back(n);
        }
      }
    }
  }
}

Uv ToUv(const Point& p) { return Uv{p.x(), p.y()}; }

// Candidate interior points: the corners of the leaves of a subdivision of
// the domain into cells that are flat within the tolerance, with each
// corner's clearance (a fraction of the smaller side of the smallest leaf
// that has it).
class CellSplitter {
 public:
  CellSplitter(const NlibSurface_t* s, const Domain& d, double tolerance) : s_(s), d_(d), tol_(tolerance) {}

  std::vector<std::pair<Uv, double>> Run(const std::vector<double>& us, const std::vector<double>& vs) {
    for (size_t i = 0; i + 1 < us.size(); ++i) {
      for (size_t j = 0; j + 1 < vs.size(); ++j) Split(us[i], us[i + 1], vs[j], vs[j + 1], 0);
    }
    return std::move(out_);
  }

 private:
  bool Eval(double u, double v, double* p) {
    Uv uv{u, v};
    return SurfacePoint(s_, d_, &uv, p);
  }

  void Split(double u0, double u1, double v0, double v1, int32_t depth) {
    double c00[3], c10[3], c01[3], c11[3], mu0[3], mu1[3], mv0[3], mv1[3], mc[3];
    double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
    bool ok = Eval(u0, v0, c00) && Eval(u1, v0, c10) && Eval(u0, v1, c01) && Eval(u1, v1, c11) &&
              Eval(um, v0, mu0) && Eval(um, v1, mu1) && Eval(u0, vm, mv0) && Eval(u1, vm, mv1) && Eval(um, vm, mc);
    bool splitU = false, splitV = false;
    if (ok && depth < kCellDepth && out_.size() < kPointBudget) {
      // Bowing along u shows at the midpoints of the sides of constant v.
      splitU = MidDeviation(mu0, c00, c10) > tol_ || MidDeviation(mu1, c01, c11) > tol_;
      splitV = MidDeviation(mv0, c00, c01) > tol_ || MidDeviation(mv1, c10, c11) > tol_;
      if (!splitU && !splitV) {
        double bilinear[3];
        for (int32_t k = 0; k < 3; ++k) bilinear[k] = 0.25 * (c00[k] + c10[k] + c01[k] + c11[k]);
        if (Distance3(mc, bilinear) > tol_) splitU = splitV = true;
      }
    }
    if (splitU && splitV) {
      Split(u0, um, v0, vm, depth + 1);
      Split(um, u1, v0, vm, depth + 1);
      Split(u0, um, vm, v1, depth + 1);
      Split(um, u1, vm, v1, depth + 1);
    } else if (splitU) {
      Split(u0, um, v0, v1, depth + 1);
      Split(um, u1, v0, v1, depth + 1);
    } else if (splitV) {
      Split(u0, u1, v0, vm, depth + 1);
      Split(u0, u1, vm, v1, depth + 1);
    } else {
      double clear = kClearance * std::min(u1 - u0, v1 - v0);
      for (Uv c : {Uv{u0, v0}, Uv{u1, v0}, Uv{u0, v1}, Uv{u1, v1}}) out_.emplace_back(c, clear);
    }
  }

  static double MidDeviation(const double* m, const double* a, const double* b) {
    double mid[3] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
    return Distance3(m, mid);
  }

  const NlibSurface_t* s_;
  Domain d_;
  double tol_;
  std::vector<std::pair<Uv, double>> out_;
};

// Distinct knots of a direction inside the domain, with its ends.
std::vector<double> Breaks(const NlibKnots_t* knots, int32_t degree, int32_t lastPole) {
  std::vector<double> out{knots->values[degree]};
  for (int32_t i = degree + 1; i <= lastPole + 1; ++i) {
    if (knots->values[i] > out.back()) out.push_back(knots->values[i]);
  }
  return out;
}

struct BitsHash {
  size_t operator()(const std::pair<double, double>& p) const {
    return std::hash<double>()(p.first) * 31u + std::hash<double>()(p.second);
  }
};

// Interior points from the flatness subdivision: those inside the region and
// clear of the loops.
void AddCellPoints(Cdt& cdt, const NlibSurface_t* s, const Domain& d, double tolerance) {
  CellSplitter splitter(s, d, tolerance);
  auto candidates = splitter.Run(Breaks(s->knotsU, s->degreeU, s->net->lastU),
                                 Breaks(s->knotsV, s->degreeV, s->net->lastV));
  std::unordered_set<std::pair<double, double>, BitsHash> seen;
  std::vector<Point> keep;
  for (const auto& [uv, clear] : candidates) {
    if (!seen.insert({uv.u, uv.v}).second) continue;
    Point p(uv.u, uv.v);
    Cdt::Locate_type lt;
    int li = 0;
    FaceHandle f = cdt.locate(p, lt, li);
    if (lt != Cdt::FACE || cdt.is_infinite(f) || !f->info().Inside()) continue;
    bool clear_ = true;
    for (int i = 0; i < 3 && clear_; ++i) {
      Uv a = ToUv(f->vertex(i)->point());
      if (std::sqrt(Dist2(uv, a)) < clear) clear_ = false;
      if (cdt.is_constrained(Cdt::Edge(f, i))) {
        Uv b = ToUv(f->vertex(Cdt::cw(i))->point()), c = ToUv(f->vertex(Cdt::ccw(i))->point());
        if (SegmentDistance(uv, b, c) < clear) clear_ = false;
      }
    }
    if (clear_) keep.push_back(p);
  }
  for (const Point& p : keep) cdt.insert(p);
}

// The surface point at a (u, v) inside the region (the region lies in the
// domain, so it evaluates).
bool RegionPoint(const NlibSurface_t* s, const Domain& d, const Point& p, double* out) {
  Uv uv = ToUv(p);
  return SurfacePoint(s, d, &uv, out);
}

// Adds a triangle's centroid or an unconstrained edge's midpoint wherever the
// surface lies farther than the tolerance from the triangle there, round by
// round. The vertices' surface points are cached in their info slot.
NlibStatus Refine(Cdt& cdt, const NlibSurface_t* s, const Domain& d, double tolerance) {
  std::vector<std::array<double, 3>> cache;
  for (int32_t round = 0; round < kRefineRounds; ++round) {
    MarkNesting(cdt);
    cache.clear();
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) {
      std::array<double, 3> p{};
      if (!RegionPoint(s, d, v->point(), p.data())) {
        v->info() = -1;
        continue;
      }
      v->info() = int32_t(cache.size());
      cache.push_back(p);
    }
    std::vector<Point> add;
    std::unordered_set<std::pair<double, double>, BitsHash> seen;
    auto propose = [&](const Point& p) {
      if (seen.insert({p.x(), p.y()}).second) add.push_back(p);
    };
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
      if (!f->info().Inside()) continue;
      const double* c[3];
      bool ok = true;
      for (int i = 0; i < 3; ++i) {
        int32_t k = f->vertex(i)->info();
        if (k < 0) ok = false;
        else c[i] = cache[size_t(k)].data();
      }
      if (!ok) continue;
      Point a = f->vertex(0)->point(), b = f->vertex(1)->point(), e = f->vertex(2)->point();
      Point centroid((a.x() + b.x() + e.x()) / 3.0, (a.y() + b.y() + e.y()) / 3.0);
      double sp[3], mid[3];
      for (int32_t k = 0; k < 3; ++k) mid[k] = (c[0][k] + c[1][k] + c[2][k]) / 3.0;
      if (RegionPoint(s, d, centroid, sp) && Distance3(sp, mid) > tolerance) propose(centroid);
      for (int i = 0; i < 3; ++i) {
        if (cdt.is_constrained(Cdt::Edge(f, i))) continue;
        int j = Cdt::cw(i), k = Cdt::ccw(i);
        Point pj = f->vertex(j)->point(), pk = f->vertex(k)->point();
        Point m(0.5 * (pj.x() + pk.x()), 0.5 * (pj.y() + pk.y()));
        for (int32_t q = 0; q < 3; ++q) mid[q] = 0.5 * (c[j][q] + c[k][q]);
        if (RegionPoint(s, d, m, sp) && Distance3(sp, mid) > tolerance) propose(m);
      }
    }
    if (add.empty() || cdt.number_of_vertices() + add.size() > kPointBudget) break;
    for (const Point& p : add) cdt.insert(p);
  }
  MarkNesting(cdt);
  return NLIB_OK;
}

// The region's triangles and edges into the context's arrays.
NlibStatus Output(Cdt& cdt, double** u, double** v, int32_t* lastPoint, int32_t** table1, int32_t** table2,
                  NlibContext* context) {
  for (auto w = cdt.finite_vertices_begin(); w != cdt.finite_vertices_end(); ++w) w->info() = -1;
  std::vector<Uv> points;
  std::vector<int32_t> tris;
  int32_t faces = 0;
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    f->info().id = -1;
    if (!f->info().Inside()) continue;
    f->info().id = faces++;
    for (int i = 0; i < 3; ++i) {
      VertexHandle w = f->vertex(i);
      if (w->info() < 0) {
        w->info() = int32_t(points.size());
        points.push_back(ToUv(w->point()));
      }
      tris.push_back(w->info());
    }
  }
  if (faces == 0) return NLIB_OUTSIDE;
  std::vector<int32_t> edges;
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    if (f->info().id < 0) continue;
    for (int i = 0; i < 3; ++i) {
      FaceHandle n = f->neighbor(i);
      bool other = !cdt.is_infinite(n) && n->info().id >= 0;
      if (other && n->info().id < f->info().id) continue;
      edges.push_back(f->vertex(Cdt::cw(i))->info());
      edges.push_back(f->vertex(Cdt::ccw(i))->info());
    }
  }
  const int32_t last = int32_t(points.size()) - 1;
  double* us = S_getr1d(last, context);
  double* vs = S_getr1d(last, context);
  int32_t* t1 = S_geti1d(kTableHeader + int32_t(tris.size()) - 1, context);
  int32_t* t2 = S_geti1d(kTableHeader + int32_t(edges.size()) - 1, context);
  if (us == nullptr || vs == nullptr || t1 == nullptr || t2 == nullptr) {
    S_relblk(us);
    S_relblk(vs);
    S_relblk(t1);
    S_relblk(t2);
    return NLIB_NO_MEMORY;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    us[i] = points[i].u;
    vs[i] = points[i].v;
  }
  t1[0] = faces;
  t1[1] = last + 1;
  std::copy(tris.begin(), tris.end(), t1 + kTableHeader);
  t2[0] = int32_t(edges.size() / 2);
  t2[1] = last + 1;
  std::copy(edges.begin(), edges.end(), t2 + kTableHeader);
  *u = us;
  *v = vs;
  *lastPoint = last;
  *table1 = t1;
  *table2 = t2;
  return NLIB_OK;
}

bool LoopsValid(NlibCurve_t** const* loops, int32_t loopLast, const int32_t* last) {
  if (loops == nullptr || last == nullptr) return false;
  for (int32_t k = 0; k <= loopLast; ++k) {
    if (loops[k] == nullptr || last[k] < 0) return false;
    for (int32_t i = 0; i <= last[k]; ++i) {
      if (!NlibCurveValid(loops[k][i])) return false;
    }
  }
  return true;
}

NlibStatus Tessellate(const NlibSurface_t* surface, NlibCurve_t** const* outer, NlibCurve_t** const* inner,
                      int32_t outerLoopLast, const int32_t* outerLast, int32_t innerLoopLast,
                      const int32_t* innerLast, double tol1, double tol2, double tol3, double** u, double** v,
                      int32_t* lastPoint, int32_t** table1, int32_t** table2, NlibContext* context) {
  Domain d{};
  if (U_surpar(surface, &d.u0, &d.u1, &d.v0, &d.v1) != NLIB_OK) return NLIB_INVALID;
  d.slack = std::max(tol3, kDomainSlack * std::max(d.u1 - d.u0, d.v1 - d.v0));
  Stroker stroker(surface, d, tol1);
  Loops loops;
  for (int32_t k = 0; k <= outerLoopLast; ++k) {
    NlibStatus st = StrokeLoop(&stroker, outer[k], outerLast[k], tol3, true, &loops);
    if (st != NLIB_OK) return st;
  }
  for (int32_t k = 0; k <= innerLoopLast; ++k) {
    NlibStatus st = StrokeLoop(&stroker, inner[k], innerLast[k], tol3, false, &loops);
    if (st != NLIB_OK) return st;
  }
  std::vector<int32_t> rep = MergePoints(loops.points, tol3);
  std::vector<Segment> segs;
  std::vector<std::vector<int32_t>> merged;
  for (size_t l = 0; l < loops.chains.size(); ++l) {
    std::vector<int32_t> chain;
    for (int32_t i : loops.chains[l]) {
      int32_t r = rep[size_t(i)];
      if (chain.empty() || chain.back() != r) chain.push_back(r);
    }
    while (chain.size() > 1 && chain.back() == chain.front()) chain.pop_back();
    if (chain.size() < 3) {
      if (loops.outer[l]) return NLIB_OUTSIDE;
      continue;
    }
    for (size_t i = 0; i < chain.size(); ++i) segs.push_back(Segment{chain[i], chain[(i + 1) % chain.size()]});
    merged.push_back(std::move(chain));
  }
  if (AnyClash(loops.points, segs, tol3) || AnyCrossingAtPoints(loops.points, merged)) return NLIB_OUTSIDE;

  Cdt cdt;
  std::vector<VertexHandle> handles(loops.points.size());
  for (size_t i = 0; i < loops.points.size(); ++i) {
    if (rep[i] != int32_t(i)) continue;
    handles[i] = cdt.insert(Point(loops.points[i].u, loops.points[i].v));
  }
  for (const Segment& s : segs) {
    if (handles[size_t(s.a)] != handles[size_t(s.b)]) cdt.insert_constraint(handles[size_t(s.a)], handles[size_t(s.b)]);
  }
  MarkNesting(cdt);
  AddCellPoints(cdt, surface, d, tol2);
  NlibStatus st = Refine(cdt, surface, d, tol2);
  if (st != NLIB_OK) return st;
  return Output(cdt, u, v, lastPoint, table1, table2, context);
}

// Both tables of one tessellation of lastPoint + 1 points.
bool TablesFit(const int32_t* table1, const int32_t* table2, int32_t lastPoint) {
  if (table1 == nullptr || table2 == nullptr || lastPoint < 0) return false;
  return table1[1] == lastPoint + 1 && table2[1] == lastPoint + 1 && table1[0] > 0 && table2[0] > 0;
}

}  // namespace

NlibStatus N_tessur(const NlibSurface_t* surface, NlibCurve_t** const* outer, NlibCurve_t** const* inner,
                    int32_t outerLoopLast, const int32_t* outerLast, int32_t innerLoopLast, const int32_t* innerLast,
                    double tolerance1, double tolerance2, double tolerance3, double** u, double** v,
                    int32_t* lastPoint, int32_t** table1, int32_t** table2, NlibContext* context) {
  if (u == nullptr || v == nullptr || lastPoint == nullptr || table1 == nullptr || table2 == nullptr) {
    return NLIB_INVALID;
  }
  *u = nullptr;
  *v = nullptr;
  *lastPoint = -1;
  *table1 = nullptr;
  *table2 = nullptr;
  if (context == nullptr || !NlibSurfaceValid(surface)) return NLIB_INVALID;
  if (!(tolerance1 > 0.0) || !std::isfinite(tolerance1) || !(tolerance2 > 0.0) || !std::isfinite(tolerance2) ||
      !(tolerance3 >= 0.0) || !std::isfinite(tolerance3)) {
    return NLIB_INVALID;
  }
  if (outerLoopLast < 0 || innerLoopLast < -1) return NLIB_INVALID;
  if (!LoopsValid(outer, outerLoopLast, outerLast)) return NLIB_INVALID;
  if (innerLoopLast >= 0 && !LoopsValid(inner, innerLoopLast, innerLast)) return NLIB_INVALID;
  try {
    return Tessellate(surface, outer, inner, outerLoopLast, outerLast, innerLoopLast, innerLast, tolerance1,
                      tolerance2, tolerance3, u, v, lastPoint, table1, table2, context);
  } catch (const std::bad_alloc&) {
    return NLIB_NO_MEMORY;
  } catch (...) {
    // The triangulation refuses constraints it cannot take.
    return NLIB_OUTSIDE;
  }
}

NlibStatus N_tesbat(const int32_t* table1, const int32_t* table2, int32_t lastPoint, const int32_t** triangles,
                    int32_t* lastTriangle) {
  if (triangles == nullptr || lastTriangle == nullptr || !TablesFit(table1, table2, lastPoint)) return NLIB_INVALID;
  *triangles = table1 + kTableHeader;
  *lastTriangle = table1[0] - 1;
  return NLIB_OK;
}

NlibStatus N_tesbae(const int32_t* table1, const int32_t* table2, int32_t lastPoint, const int32_t** edges,
                    int32_t* lastEdge) {
  if (edges == nullptr || lastEdge == nullptr || !TablesFit(table1, table2, lastPoint)) return NLIB_INVALID;
  *edges = table2 + kTableHeader;
  *lastEdge = table2[0] - 1;
  return NLIB_OK;
}
