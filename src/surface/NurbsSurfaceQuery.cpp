#include "surface/NurbsSurfaceQuery.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "trace/trace.h"

namespace {

const char kSrc[] = "src/NurbsSurfaceQuery";

const NlibSurface_t* LibSurface(const NurbsSurface_t* record) {
  return record == nullptr ? nullptr : record->surface;
}

bool NetUsable(const NlibSurface_t* s) {
  return s->net != nullptr && s->net->rows != nullptr && s->net->lastU >= 0 && s->net->lastV >= 0;
}

ErrorKind KnotAt(const NurbsSurface_t* surface, bool inU, int32_t index, double* value) {
  if (value != nullptr) *value = 0.0;
  if (surface == nullptr || value == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const NlibKnots_t* knots = inU ? surface->surface->knotsU : surface->surface->knotsV;
  if (knots == nullptr || knots->values == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (index < 0 || index > knots->last) return ErrorFail(ERR_BAD_ARG, kSrc);
  *value = knots->values[index];
  return ERR_OK;
}

int32_t KnotCount(const NurbsSurface_t* surface, bool inU) {
  if (surface == nullptr || surface->surface == nullptr) return 0;
  const NlibKnots_t* knots = inU ? surface->surface->knotsU : surface->surface->knotsV;
  return knots == nullptr ? 0 : knots->last + 1;
}

bool Finite(const Vec3_t* p) { return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z); }

Vec3_t Mid(const Vec3_t& a, const Vec3_t& b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0}; }

double Dist(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

ErrorKind AppendPosition(Ring_t* trace, const Vec3_t& p) {
  TraceVertex_t vertex{};
  TraceVertexSetPos(&vertex, p);
  ErrorKind rc = TraceAddVertex(trace, &vertex);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Refine(double t, const Vec3_t& start, const Vec3_t& end, const NlibSurface_t* surface, const Vec3_t& p0,
                 const Vec3_t& p1, Ring_t* trace) {
  if (Dist(start, end) <= t || Dist(p0, p1) <= kNurbsRefineParamGap) return AppendPosition(trace, end);
  const Vec3_t m = Mid(p0, p1);
  double s[3] = {0.0, 0.0, 0.0};
  N_surevn(surface, m.x, m.y, 1, 2, s);  // inside the two parameter points: not checked
  const Vec3_t onSurface{s[0], s[1], s[2]};
  if (Dist(onSurface, Mid(start, end)) < t) return AppendPosition(trace, end);
  ErrorKind rc = Refine(t, start, onSurface, surface, p0, m, trace);
  if (rc == ERR_OK) rc = Refine(t, onSurface, end, surface, m, p1, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind NlibSurfaceGetPole(const NurbsSurface_t* surface, int32_t row, int32_t col, Vec3_t* point,
                             double* weight) {
  if (point != nullptr) *point = {0.0, 0.0, 0.0};
  if (weight != nullptr) *weight = 0.0;
  if (surface == nullptr || point == nullptr || weight == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibSurface_t* s = surface->surface;
  if (s == nullptr || !NetUsable(s)) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t countU = 0, countV = 0;
  NlibSurfacePoleCounts(surface, &countU, &countV);
  if (row < 0 || col < 0 || row >= countU || col >= countV) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibPoint_t& pole = s->net->rows[row][col];
  *point = {pole.x, pole.y, pole.z};
  *weight = pole.w;
  return ERR_OK;
}

ErrorKind NlibSurfacePoleCounts(const NurbsSurface_t* surface, int32_t* countU, int32_t* countV) {
  if (countU != nullptr) *countU = 0;
  if (countV != nullptr) *countV = 0;
  const NlibSurface_t* s = LibSurface(surface);
  if (s == nullptr || s->net == nullptr) return ERR_OK;
  if (countU != nullptr) *countU = s->net->lastU + 1;
  if (countV != nullptr) *countV = s->net->lastV + 1;
  return ERR_OK;
}

ErrorKind NlibSurfaceDegrees(const NurbsSurface_t* surface, int32_t* degreeU, int32_t* degreeV) {
  if (degreeU != nullptr) *degreeU = 0;
  if (degreeV != nullptr) *degreeV = 0;
  const NlibSurface_t* s = LibSurface(surface);
  if (s == nullptr) return ERR_OK;
  if (degreeU != nullptr) *degreeU = s->degreeU;
  if (degreeV != nullptr) *degreeV = s->degreeV;
  return ERR_OK;
}

int32_t NlibSurfaceKnotCountU(const NurbsSurface_t* surface) { return KnotCount(surface, true); }

int32_t NlibSurfaceKnotCountV(const NurbsSurface_t* surface) { return KnotCount(surface, false); }

ErrorKind NlibSurfaceKnotU(const NurbsSurface_t* surface, int32_t index, double* value) {
  ErrorKind rc = KnotAt(surface, true, index, value);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceKnotV(const NurbsSurface_t* surface, int32_t index, double* value) {
  ErrorKind rc = KnotAt(surface, false, index, value);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceRange(const NurbsSurface_t* surface, double* umin, double* umax, double* vmin, double* vmax) {
  double* outs[4] = {umin, umax, vmin, vmax};
  for (double* o : outs) {
    if (o != nullptr) *o = 0.0;
  }
  if (surface == nullptr || umin == nullptr || umax == nullptr || vmin == nullptr || vmax == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (U_surpar(surface->surface, umin, umax, vmin, vmax) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceNormalAt(const NurbsSurface_t* surface, double u, double v, Vec3_t* normal) {
  if (normal != nullptr) *normal = {0.0, 0.0, 0.0};
  if (surface == nullptr || normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double point[3], n[3];
  const NlibStatus st = N_surnor(surface->surface, u, v, 1, 2, point, n);
  if (st == NLIB_DEGENERATE) return ErrorFail(ERR_DEGENERATE, kSrc);
  if (st != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  // N_surnor has already refused a normal that vanishes against the partials,
  // so the length is positive; the check keeps an overflow out.
  const double len = std::hypot(n[0], n[1], n[2]);
  if (!(len > 0.0) || !std::isfinite(len)) return ErrorFail(ERR_DEGENERATE, kSrc);
  *normal = {n[0] / len, n[1] / len, n[2] / len};
  return ERR_OK;
}

ErrorKind NlibSurfacePlaneInfo(const NurbsSurface_t* surface, NlibContext* /*context*/, int32_t* isPlanar,
                               Vec3_t* point, Vec3_t* normal) {
  if (isPlanar != nullptr) *isPlanar = 0;
  if (point != nullptr) *point = {0.0, 0.0, 0.0};
  if (normal != nullptr) *normal = {0.0, 0.0, 0.0};
  if (surface == nullptr || isPlanar == nullptr || point == nullptr || normal == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* s = surface->surface;
  if (s == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // U_issurf answers 0 for a surface it cannot read as well: that is a
  // failure, not a curved surface.
  if (E_surinp(s, "NlibSurfacePlaneInfo", 0, 0) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  if (U_issurf(s, nullptr, nullptr) == 0) return ERR_OK;
  double umin, umax, vmin, vmax;
  if (U_surpar(s, &umin, &umax, &vmin, &vmax) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  double p[3], n[3];
  if (N_surnor(s, umin, vmin, 1, 2, p, n) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  Vec3_t unit{n[0], n[1], n[2]};
  ErrorKind rc = VecNormalize(&unit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *point = {p[0], p[1], p[2]};
  *normal = unit;
  *isPlanar = 1;
  return ERR_OK;
}

int32_t NlibSurfaceIsRational(const NlibSurface_t* surface, NlibContext* /*context*/) {
  return surface == nullptr ? 0 : U_issurr(surface);
}

ErrorKind NlibSurfaceReverse(int32_t reverseU, NurbsSurface_t* surface) {
  if (surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (N_surrev(surface->surface, reverseU != 0 ? 1 : 2, NlibDefaultContext()) != NLIB_OK) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

int32_t NlibPointWithin(const Vec3_t* a, const Vec3_t* b, double distance) {
  if (a == nullptr || b == nullptr) return 0;
  return Dist(*a, *b) < distance ? 1 : 0;
}

namespace {

// The sampling that seeds the inversion: a grid of surface points, each knot
// span cut in kInvertSpanSamples(degree) steps, so that the nearest sample
// lies in the basin of the nearest foot. Samples on a row or column that
// collapses to one point (a sphere's pole) seed nothing: the partials vanish
// there. The grid is cut into blocks with boxes, so that a query visits only
// the blocks that can hold a nearer sample. Kept per thread for the last
// few surfaces, recognised by their whole content (degrees, knots, poles),
// so that a surface changed in place or freed and made again at the same
// address never meets a stale sampling.
constexpr int32_t kInvertBlock = 8;
constexpr int32_t kInvertMaxSamples = 40000;
constexpr int32_t kInvertKept = 4;
// A row or column whose points all lie this close (relative to the
// surface's size) collapses to a point; the two ends of a closed direction
// meet this close.
constexpr double kInvertCollapse = 1e-10;

int32_t SpanSamples(int32_t degree) { return std::max(4, 2 * degree + 2); }

struct InvertSampling {
  // Identity.
  int16_t degreeU = 0, degreeV = 0;
  std::vector<double> knotsU, knotsV;
  std::vector<NlibPoint_t> poles;
  // Grid.
  int32_t nu = 0, nv = 0;
  std::vector<double> us, vs;
  std::vector<Vec3_t> points;  // j nu + i at (us[i], vs[j])
  std::vector<char> seeds;     // 0 where the sample seeds nothing
  struct Block {
    int32_t i0, i1, j0, j1;
    Vec3_t lo, hi;
  };
  // The largest distance between neighbouring samples (across a cell's
  // diagonal): a foot lies at most this much nearer than the nearest sample
  // of its valley.
  double spacing = 0.0;
  std::vector<Block> blocks;
  bool closedU = false, closedV = false;
};

bool SameSurface(const InvertSampling& k, const NlibSurface_t* s) {
  if (k.degreeU != s->degreeU || k.degreeV != s->degreeV) return false;
  if (int32_t(k.knotsU.size()) != s->knotsU->last + 1 || int32_t(k.knotsV.size()) != s->knotsV->last + 1) return false;
  if (int32_t(k.poles.size()) != (s->net->lastU + 1) * (s->net->lastV + 1)) return false;
  if (std::memcmp(k.knotsU.data(), s->knotsU->values, k.knotsU.size() * sizeof(double)) != 0 ||
      std::memcmp(k.knotsV.data(), s->knotsV->values, k.knotsV.size() * sizeof(double)) != 0) {
    return false;
  }
  const size_t row = size_t(s->net->lastV) + 1;
  for (int32_t i = 0; i <= s->net->lastU; ++i) {
    if (std::memcmp(&k.poles[size_t(i) * row], s->net->rows[i], row * sizeof(NlibPoint_t)) != 0) return false;
  }
  return true;
}

// The sample parameters of one direction: every distinct span of the
// domain cut in `per` steps, and the first and last steps cut again towards
// the ends (kInvertEndCuts), where a pole may collapse a whole row and the
// nearest seeding sample would otherwise lie a whole step away.
constexpr double kInvertEndCuts[] = {1.0 / 64, 1.0 / 16, 1.0 / 4};

std::vector<double> SampleParams(const double* knots, int32_t last, double lo, double hi, int32_t per) {
  std::vector<double> out{lo};
  for (int32_t i = 0; i < last; ++i) {
    const double a = std::max(knots[i], lo), b = std::min(knots[i + 1], hi);
    if (!(b > a)) continue;
    for (int32_t k = 1; k <= per; ++k) out.push_back(k == per ? b : a + (b - a) * k / per);
  }
  if (out.size() > 2) {
    const double first = out[1] - out[0], lastStep = out[out.size() - 1] - out[out.size() - 2];
    for (double f : kInvertEndCuts) {
      out.push_back(lo + f * first);
      out.push_back(hi - f * lastStep);
    }
    std::sort(out.begin(), out.end());
  }
  return out;
}

// The parameters `ps` of one direction (u when inU) cut further where two
// neighbours lie farther apart on the surface than `spacing` along any of
// kInvertRefineLines iso-lines across (into kInvertMostPieces at most): an
// uneven parametrisation (a rational patch's weights) spreads a span's
// samples over much of the surface, and the nearest of them then lies in
// another valley of the distance than the foot.
constexpr int32_t kInvertRefineLines = 8;
constexpr int32_t kInvertMostPieces = 8;
// The spacing sought: the sampled box's diagonal over this.
constexpr double kInvertSpacingShare = 120.0;

Vec3_t SurfacePoint(const NlibSurface_t* s, double u, double v) {
  double r[3] = {0.0, 0.0, 0.0};
  N_surevn(s, u, v, 1, 1, r);  // inside the domain: not checked
  return {r[0], r[1], r[2]};
}

std::vector<double> RefinedParams(const NlibSurface_t* s, const std::vector<double>& ps,
                                  const std::vector<double>& across, bool inU, double spacing) {
  std::vector<double> lines;
  for (int32_t k = 0; k <= kInvertRefineLines; ++k) {
    lines.push_back(across[size_t(k) * (across.size() - 1) / kInvertRefineLines]);
  }
  auto at = [&](double t, double w) { return inU ? SurfacePoint(s, t, w) : SurfacePoint(s, w, t); };
  std::vector<double> out{ps.front()};
  for (size_t i = 1; i < ps.size(); ++i) {
    double gap2 = 0.0;
    for (double w : lines) {
      const Vec3_t a = at(ps[i - 1], w), b = at(ps[i], w);
      gap2 = std::max(gap2, (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
    const int32_t pieces = std::clamp(int32_t(std::ceil(std::sqrt(gap2) / spacing)), 1, kInvertMostPieces);
    for (int32_t k = 1; k < pieces; ++k) out.push_back(ps[i - 1] + (ps[i] - ps[i - 1]) * k / pieces);
    out.push_back(ps[i]);
  }
  return out;
}

double BoxDistance2(const Vec3_t& p, const Vec3_t& lo, const Vec3_t& hi) {
  const double dx = std::max({lo.x - p.x, 0.0, p.x - hi.x});
  const double dy = std::max({lo.y - p.y, 0.0, p.y - hi.y});
  const double dz = std::max({lo.z - p.z, 0.0, p.z - hi.z});
  return dx * dx + dy * dy + dz * dz;
}

double Dist2(const Vec3_t& a, const Vec3_t& b) {
  const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

std::unique_ptr<InvertSampling> MakeSampling(const NlibSurface_t* s, double u0, double u1, double v0, double v1) {
  auto k = std::make_unique<InvertSampling>();
  k->degreeU = s->degreeU;
  k->degreeV = s->degreeV;
  k->knotsU.assign(s->knotsU->values, s->knotsU->values + s->knotsU->last + 1);
  k->knotsV.assign(s->knotsV->values, s->knotsV->values + s->knotsV->last + 1);
  for (int32_t i = 0; i <= s->net->lastU; ++i) {
    k->poles.insert(k->poles.end(), s->net->rows[i], s->net->rows[i] + s->net->lastV + 1);
  }
  int32_t perU = SpanSamples(s->degreeU), perV = SpanSamples(s->degreeV);
  for (;;) {
    k->us = SampleParams(s->knotsU->values, s->knotsU->last, u0, u1, perU);
    k->vs = SampleParams(s->knotsV->values, s->knotsV->last, v0, v1, perV);
    if (int64_t(k->us.size()) * int64_t(k->vs.size()) <= kInvertMaxSamples || (perU == 1 && perV == 1)) break;
    perU = std::max(1, perU / 2);
    perV = std::max(1, perV / 2);
  }
  if (k->us.size() > 1 && k->vs.size() > 1) {
    Vec3_t a{DBL_MAX, DBL_MAX, DBL_MAX}, b{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (double u : k->us) {
      for (double v : {k->vs.front(), k->vs[k->vs.size() / 2], k->vs.back()}) {
        const Vec3_t p = SurfacePoint(s, u, v);
        a = {std::min(a.x, p.x), std::min(a.y, p.y), std::min(a.z, p.z)};
        b = {std::max(b.x, p.x), std::max(b.y, p.y), std::max(b.z, p.z)};
      }
    }
    const double spacing = std::max(std::sqrt(Dist2(a, b)), 1e-12) / kInvertSpacingShare;
    std::vector<double> us = RefinedParams(s, k->us, k->vs, true, spacing);
    std::vector<double> vs = RefinedParams(s, k->vs, k->us, false, spacing);
    if (int64_t(us.size()) * int64_t(vs.size()) <= kInvertMaxSamples) {
      k->us = std::move(us);
      k->vs = std::move(vs);
    }
  }
  k->nu = int32_t(k->us.size());
  k->nv = int32_t(k->vs.size());
  k->points.resize(size_t(k->nu) * size_t(k->nv));
  Vec3_t lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int32_t j = 0; j < k->nv; ++j) {
    for (int32_t i = 0; i < k->nu; ++i) {
      double r[3] = {0.0, 0.0, 0.0};
      N_surevn(s, k->us[size_t(i)], k->vs[size_t(j)], 1, 1, r);  // inside the domain: not checked
      const Vec3_t p{r[0], r[1], r[2]};
      k->points[size_t(j) * size_t(k->nu) + size_t(i)] = p;
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  const double near2 = std::pow(kInvertCollapse * std::max(1.0, std::sqrt(Dist2(lo, hi))), 2);
  auto at = [&](int32_t i, int32_t j) -> const Vec3_t& { return k->points[size_t(j) * size_t(k->nu) + size_t(i)]; };
  k->seeds.assign(k->points.size(), 1);
  for (int32_t i = 0; i < k->nu; ++i) {
    bool collapsed = true;
    for (int32_t j = 1; j < k->nv && collapsed; ++j) collapsed = Dist2(at(i, j), at(i, 0)) <= near2;
    for (int32_t j = 0; j < k->nv && collapsed; ++j) k->seeds[size_t(j) * size_t(k->nu) + size_t(i)] = 0;
  }
  for (int32_t j = 0; j < k->nv; ++j) {
    bool collapsed = true;
    for (int32_t i = 1; i < k->nu && collapsed; ++i) collapsed = Dist2(at(i, j), at(0, j)) <= near2;
    for (int32_t i = 0; i < k->nu && collapsed; ++i) k->seeds[size_t(j) * size_t(k->nu) + size_t(i)] = 0;
  }
  k->closedU = k->closedV = true;
  for (int32_t j = 0; j < k->nv && k->closedU; ++j) k->closedU = Dist2(at(0, j), at(k->nu - 1, j)) <= near2;
  for (int32_t i = 0; i < k->nu && k->closedV; ++i) k->closedV = Dist2(at(i, 0), at(i, k->nv - 1)) <= near2;
  for (int32_t j = 0; j + 1 < k->nv; ++j) {
    for (int32_t i = 0; i + 1 < k->nu; ++i) {
      k->spacing = std::max({k->spacing, Dist2(at(i, j), at(i + 1, j + 1)), Dist2(at(i + 1, j), at(i, j + 1))});
    }
  }
  k->spacing = std::sqrt(k->spacing);
  for (int32_t j0 = 0; j0 < k->nv; j0 += kInvertBlock) {
    for (int32_t i0 = 0; i0 < k->nu; i0 += kInvertBlock) {
      InvertSampling::Block b{i0, std::min(k->nu, i0 + kInvertBlock), j0, std::min(k->nv, j0 + kInvertBlock),
                              {DBL_MAX, DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX, -DBL_MAX}};
      for (int32_t j = b.j0; j < b.j1; ++j) {
        for (int32_t i = b.i0; i < b.i1; ++i) {
          const Vec3_t& p = at(i, j);
          b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
          b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
        }
      }
      k->blocks.push_back(b);
    }
  }
  return k;
}

struct SamplingCache {
  std::unique_ptr<InvertSampling> kept[kInvertKept];
  int32_t next = 0;
};

thread_local SamplingCache tCache;

const InvertSampling* SamplingOf(const NlibSurface_t* s, double u0, double u1, double v0, double v1) {
  for (const auto& k : tCache.kept) {
    if (k != nullptr && SameSurface(*k, s)) return k.get();
  }
  std::unique_ptr<InvertSampling>& slot = tCache.kept[tCache.next];
  tCache.next = (tCache.next + 1) % kInvertKept;
  slot = MakeSampling(s, u0, u1, v0, v1);
  return slot.get();
}

// The indices of the nearest seeding samples, nearest first, at most
// kInvertStarts of them, each more than kInvertStartApart grid steps from
// those before it (none when none seeds): on a patch folding close over
// itself the nearest sample may lie on the other sheet, in another valley
// of the distance.
constexpr int32_t kInvertStarts = 3;
constexpr int32_t kInvertStartApart = 2;
constexpr size_t kInvertNearestKept = 16;

std::vector<int32_t> NearestSamples(const InvertSampling& k, const Vec3_t& p) {
  std::vector<std::pair<double, int32_t>> order;
  order.reserve(k.blocks.size());
  for (int32_t b = 0; b < int32_t(k.blocks.size()); ++b) {
    order.emplace_back(BoxDistance2(p, k.blocks[size_t(b)].lo, k.blocks[size_t(b)].hi), b);
  }
  std::sort(order.begin(), order.end());
  // The kInvertNearestKept nearest samples, nearest first.
  std::vector<std::pair<double, int32_t>> near;
  for (const auto& [lower, b] : order) {
    if (near.size() == kInvertNearestKept && lower >= near.back().first) break;
    const InvertSampling::Block& block = k.blocks[size_t(b)];
    for (int32_t j = block.j0; j < block.j1; ++j) {
      for (int32_t i = block.i0; i < block.i1; ++i) {
        const size_t at = size_t(j) * size_t(k.nu) + size_t(i);
        if (k.seeds[at] == 0) continue;
        const double d = Dist2(p, k.points[at]);
        if (near.size() == kInvertNearestKept && d >= near.back().first) continue;
        near.insert(std::upper_bound(near.begin(), near.end(), std::make_pair(d, int32_t(at))), {d, int32_t(at)});
        if (near.size() > kInvertNearestKept) near.pop_back();
      }
    }
  }
  std::vector<int32_t> starts;
  for (const auto& [d, at] : near) {
    bool apart = true;
    for (int32_t s : starts) {
      apart = apart && (std::abs(s % k.nu - at % k.nu) > kInvertStartApart ||
                        std::abs(s / k.nu - at / k.nu) > kInvertStartApart);
    }
    if (apart) starts.push_back(at);
    if (int32_t(starts.size()) == kInvertStarts) break;
  }
  return starts;
}

// The samples that are nearest to p among their eight neighbours (the
// bottom of each valley of the distance over the grid), seeding ones only,
// nearest first, at most kInvertValleys of them and none farther than
// `bound` + the sampling's spacing: a valley whose bottom sample lies
// farther holds no foot nearer than `bound`. Where the sampling is uneven
// (a rational patch's weights) the nearest samples may all lie in one
// valley while a nearer foot lies in another.
constexpr size_t kInvertValleys = 8;

struct Valley {
  double distance;  // of its bottom sample
  double spacing;   // from that sample to the farthest of its neighbours
  int32_t at;
  bool operator<(const Valley& o) const { return distance < o.distance || (distance == o.distance && at < o.at); }
};

std::vector<Valley> ValleySamples(const InvertSampling& k, const Vec3_t& p, double bound) {
  std::vector<std::pair<double, int32_t>> order;
  order.reserve(k.blocks.size());
  for (int32_t b = 0; b < int32_t(k.blocks.size()); ++b) {
    order.emplace_back(BoxDistance2(p, k.blocks[size_t(b)].lo, k.blocks[size_t(b)].hi), b);
  }
  std::sort(order.begin(), order.end());
  auto d2At = [&](int32_t i, int32_t j) { return Dist2(p, k.points[size_t(j) * size_t(k.nu) + size_t(i)]); };
  std::vector<Valley> valleys;
  double reach = bound + k.spacing;
  for (const auto& [lower, b] : order) {
    if (lower > reach * reach) break;
    const InvertSampling::Block& block = k.blocks[size_t(b)];
    for (int32_t j = block.j0; j < block.j1; ++j) {
      for (int32_t i = block.i0; i < block.i1; ++i) {
        const size_t at = size_t(j) * size_t(k.nu) + size_t(i);
        if (k.seeds[at] == 0) continue;
        const double d2 = d2At(i, j);
        if (d2 > reach * reach) continue;
        bool bottom = true;
        double spread2 = 0.0;
        for (int32_t dj = -1; dj <= 1 && bottom; ++dj) {
          for (int32_t di = -1; di <= 1 && bottom; ++di) {
            const int32_t ni = i + di, nj = j + dj;
            if ((di == 0 && dj == 0) || ni < 0 || nj < 0 || ni >= k.nu || nj >= k.nv) continue;
            bottom = d2At(ni, nj) >= d2;
            spread2 = std::max(spread2, Dist2(k.points[at], k.points[size_t(nj) * size_t(k.nu) + size_t(ni)]));
          }
        }
        if (!bottom) continue;
        valleys.push_back({std::sqrt(d2), std::sqrt(spread2), int32_t(at)});
        // A valley's bottom bounds the nearest foot from above.
        reach = std::min(reach, std::sqrt(d2) + k.spacing);
      }
    }
  }
  std::sort(valleys.begin(), valleys.end());
  if (valleys.size() > kInvertValleys) valleys.resize(kInvertValleys);
  return valleys;
}

// The best foot so far: converged projections only, the nearest kept.
struct Foot {
  bool found = false;
  double distance = DBL_MAX;
  double u = 0.0, v = 0.0;
  Vec3_t point{0.0, 0.0, 0.0};
  NlibStatus last = NLIB_OK;
};

void TryFrom(const NlibSurface_t* s, const Vec3_t& p, double u0, double v0, Foot* best) {
  double u = 0.0, v = 0.0, foot[3] = {0.0, 0.0, 0.0};
  const NlibStatus st = N_gprsin(s, &p.x, u0, v0, kNurbsInvertMove, kNurbsInvertCosine, &u, &v, foot);
  best->last = st;
  if (st != NLIB_OK) return;
  const Vec3_t f{foot[0], foot[1], foot[2]};
  const double d = Dist(f, p);
  if (!best->found || d < best->distance) {
    *best = {true, d, u, v, f, st};
  }
}

}  // namespace

void NlibSurfaceInvertForget() {
  for (auto& k : tCache.kept) k.reset();
  tCache.next = 0;
}

ErrorKind NlibSurfaceInvertPoint(const Vec3_t* point, const NurbsSurface_t* surface, double uHint, double vHint,
                                 double maxDistance, Vec3_t* found, double* u, double* v) {
  if (found != nullptr) *found = {0.0, 0.0, 0.0};
  if (u != nullptr) *u = 0.0;
  if (v != nullptr) *v = 0.0;
  if (point == nullptr || surface == nullptr || surface->surface == nullptr || found == nullptr || u == nullptr ||
      v == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* s = surface->surface;
  double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;
  const NlibStatus range = U_surpar(s, &umin, &umax, &vmin, &vmax);
  if (range != NLIB_OK) return ErrorKind(range);
  if (!Finite(point) || !NetUsable(s) || s->knotsU == nullptr || s->knotsV == nullptr) return ErrorKind(NLIB_INVALID);
  auto inset = [](double h, double lo, double hi) {
    return hi - lo > 2.0 * kNurbsInvertInset ? std::min(hi - kNurbsInvertInset, std::max(lo + kNurbsInvertInset, h))
                                             : (lo + hi) / 2.0;
  };
  Foot best;
  // The caller's hint, then the nearest samples of the surface: the hint
  // alone finds a local foot, the far side of a sphere as readily as the
  // near one.
  TryFrom(s, *point, inset(uHint, umin, umax), inset(vHint, vmin, vmax), &best);
  const InvertSampling* k = SamplingOf(s, umin, umax, vmin, vmax);
  for (const int32_t nearest : NearestSamples(*k, *point)) {
    const double su = k->us[size_t(nearest % k->nu)], sv = k->vs[size_t(nearest / k->nu)];
    const double sampleDistance = Dist(k->points[size_t(nearest)], *point);
    if (!best.found || best.distance > sampleDistance) TryFrom(s, *point, inset(su, umin, umax), inset(sv, vmin, vmax), &best);
  }
  // The bottoms of the other valleys that may hold a nearer foot: one
  // whose bottom sample lies farther than the best foot by more than the
  // reach of its cells holds none.
  for (const Valley& valley : ValleySamples(*k, *point, best.found ? best.distance : DBL_MAX / 4)) {
    if (best.found && valley.distance - valley.spacing >= best.distance) continue;
    TryFrom(s, *point, inset(k->us[size_t(valley.at % k->nu)], umin, umax),
            inset(k->vs[size_t(valley.at / k->nu)], vmin, vmax), &best);
  }
  // A foot held at the seam of a closed direction may lie just across it.
  if (best.found && (k->closedU || k->closedV)) {
    const double tu = (umax - umin) * kNurbsInvertSeam, tv = (vmax - vmin) * kNurbsInvertSeam;
    const double bu = best.u, bv = best.v;
    if (k->closedU && bu - umin <= tu) TryFrom(s, *point, inset(umax, umin, umax), inset(bv, vmin, vmax), &best);
    if (k->closedU && umax - bu <= tu) TryFrom(s, *point, inset(umin, umin, umax), inset(bv, vmin, vmax), &best);
    if (k->closedV && bv - vmin <= tv) TryFrom(s, *point, inset(bu, umin, umax), inset(vmax, vmin, vmax), &best);
    if (k->closedV && vmax - bv <= tv) TryFrom(s, *point, inset(bu, umin, umax), inset(vmin, vmin, vmax), &best);
  }
  if (!best.found) {
    // The corners, as the last resort of a surface the samples did not seed.
    const double corners[4][2] = {{umin, vmin}, {umin, vmax}, {umax, vmin}, {umax, vmax}};
    for (const auto& c : corners) {
      TryFrom(s, *point, c[0], c[1], &best);
      if (best.found) break;
    }
  }
  if (!best.found) return ErrorKind(best.last);
  *found = best.point;
  *u = best.u;
  *v = best.v;
  return best.distance < maxDistance ? ERR_OK : ERR_FAILED;
}

ErrorKind NlibSurfaceProjectPoint(const Vec3_t* point, const NurbsSurface_t* surface, Vec3_t* found, double* u,
                                  double* v) {
  if (found != nullptr) *found = {0.0, 0.0, 0.0};
  if (u != nullptr) *u = 0.0;
  if (v != nullptr) *v = 0.0;
  if (point == nullptr || surface == nullptr || surface->surface == nullptr || found == nullptr || u == nullptr ||
      v == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* s = surface->surface;
  double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;
  const NlibStatus range = U_surpar(s, &umin, &umax, &vmin, &vmax);
  if (range != NLIB_OK) return ErrorKind(range);
  const double starts[4][2] = {{umin, vmin}, {umin, vmax}, {umax, vmin}, {umax, vmax}};
  NlibStatus st = NLIB_OK;
  for (const auto& start : starts) {
    double foot[3] = {found->x, found->y, found->z};
    st = N_gprsin(s, &point->x, start[0], start[1], kNurbsProjectMove, kNurbsProjectCosine, u, v, foot);
    *found = {foot[0], foot[1], foot[2]};
    if (st == NLIB_OK) break;
  }
  return ErrorKind(st);
}

ErrorKind NlibRefineChordOnSurface(double tolerance, const void* /*unused*/, const Vec3_t* start, const Vec3_t* end,
                                   const NlibSurface_t* surface, const Vec3_t* startParam, const Vec3_t* endParam,
                                   Ring_t* trace) {
  if (start == nullptr || end == nullptr || surface == nullptr || startParam == nullptr || endParam == nullptr ||
      trace == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // A tolerance that is not positive, or a point that is not finite, would
  // halve every interval down to the parameter gap: billions of vertices, or
  // no end at all.
  if (!(tolerance > 0.0) || !std::isfinite(tolerance) || !Finite(start) || !Finite(end) || !Finite(startParam) ||
      !Finite(endParam)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = Refine(tolerance, *start, *end, surface, *startParam, *endParam, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
