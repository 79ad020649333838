#include "surface/SurfaceMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "mesh/MeshFaceSet.h"
#include "mesh/Tri.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsEval.h"
#include "mesh/MeshPolygon.h"
#include "surface/NurbsStroke.h"
#include "surface/internal/QtreeCrossings.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceRegions.h"
#include "trace/traceSide.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/SurfaceMesh";

constexpr int16_t kSideU = 1;
constexpr int16_t kSideV = 2;
constexpr int32_t kFlatSamples = 3;  // at the quarters of each line
// The share of the tolerance the leaf's triangles are held to at their
// samples: the triangles of the mid-side patterns and the points between
// the samples stray up to a fifth farther.
constexpr double kFlatTriangleShare = 0.8;

Vec3_t At(const NlibSurface_t* s, double u, double v) {
  double r[3] = {0.0, 0.0, 0.0};
  N_surevn(s, u, v, kSideU, kSideV, r);  // sampling: the status is not checked
  return {r[0], r[1], r[2]};
}

double Dist2(const Vec3_t& a, const Vec3_t& b) {
  double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// Distance of q from the infinite line a b; from a when both coincide.
double LineDistance(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  Vec3_t d{b.x - a.x, b.y - a.y, b.z - a.z}, w{q.x - a.x, q.y - a.y, q.z - a.z};
  double dd = d.x * d.x + d.y * d.y + d.z * d.z;
  if (!(dd > 0.0)) return std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  Vec3_t c{w.y * d.z - w.z * d.y, w.z * d.x - w.x * d.z, w.x * d.y - w.y * d.x};
  return std::sqrt((c.x * c.x + c.y * c.y + c.z * c.z) / dd);
}

// Whether the leaf's two triangles (corner 0 1 2 and 0 2 3) lie within the
// tolerance of the surface: at the quarter points of the cell, the middles
// of its sides and the triangles' centroids, the surface point of the same
// parameters lies within the tolerance of the triangle's plane there (a
// shift along the plane, as an uneven parametrisation makes it, moves no
// point off the surface). A triangle without a normal (a corner collapsed
// at a pole) is held to the whole distance. The samples of the lines alone
// do not see the twist of a saddle, nor a bulge that an uneven
// parametrisation (a rational patch) hides between them.
bool TrianglesWithin(double tolerance, const NlibSurface_t* s, double uLow, double uHigh, double vLow, double vHigh,
                     const Vec3_t& p00, const Vec3_t& p10, const Vec3_t& p11, const Vec3_t& p01) {
  static constexpr double kAt[][2] = {{0.25, 0.25}, {0.5, 0.25}, {0.75, 0.25}, {0.25, 0.5},  {0.5, 0.5},
                                      {0.75, 0.5},  {0.25, 0.75}, {0.5, 0.75}, {0.75, 0.75}, {0.5, 0.0},
                                      {1.0, 0.5},   {0.5, 1.0},  {0.0, 0.5},  {2.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3}};
  const double limit = kFlatTriangleShare * tolerance;
  Vec3_t lower{0, 0, 0}, upper{0, 0, 0};
  const bool hasLower = TriNormal(&p00, &p10, &p11, &lower) != 0;
  const bool hasUpper = TriNormal(&p00, &p11, &p01, &upper) != 0;
  // A cell whose two triangles bend against each other is curved: there a
  // shift along a triangle leaves the surface too.
  const bool bent = !hasLower || !hasUpper || lower.x * upper.x + lower.y * upper.y + lower.z * upper.z < 1.0 - 1e-12;
  for (const auto& fg : kAt) {
    const double f = fg[0], g = fg[1];
    // Below the diagonal (f >= g) the triangle 0 1 2, above it 0 2 3.
    Vec3_t l;
    if (f >= g) {
      l = {p00.x + f * (p10.x - p00.x) + g * (p11.x - p10.x), p00.y + f * (p10.y - p00.y) + g * (p11.y - p10.y),
           p00.z + f * (p10.z - p00.z) + g * (p11.z - p10.z)};
    } else {
      l = {p00.x + g * (p01.x - p00.x) + f * (p11.x - p01.x), p00.y + g * (p01.y - p00.y) + f * (p11.y - p01.y),
           p00.z + g * (p01.z - p00.z) + f * (p11.z - p01.z)};
    }
    const Vec3_t q = At(s, uLow + f * (uHigh - uLow), vLow + g * (vHigh - vLow));
    const Vec3_t d{q.x - l.x, q.y - l.y, q.z - l.z};
    // Off the plane by the normal part; along it by what the surface's bend
    // makes of the shift (the shift squared over the cell's size), which an
    // uneven parametrisation of a curved patch turns into distance.
    const bool has = f >= g ? hasLower : hasUpper;
    const Vec3_t& n = f >= g ? lower : upper;
    const double normal = has ? std::fabs(d.x * n.x + d.y * n.y + d.z * n.z) : std::sqrt(Dist2(q, l));
    if (normal > limit) return false;
    if (bent && Dist2(q, l) > limit * limit) return false;
  }
  return true;
}

// Whether the samples of the cell's lines in the direction (1 u, 2 v) lie
// within the tolerance of their chords.
bool LinesFlat(double tolerance, const NlibSurface_t* surface, bool inU, double uLow, double uHigh, double vLow,
               double vHigh, const Vec3_t& p00, const Vec3_t& p10, const Vec3_t& p11, const Vec3_t& p01) {
  for (int32_t line = 0; line < 3; ++line) {
    double fixed = inU ? (vLow + vHigh) / 2 : (uLow + uHigh) / 2;
    Vec3_t a, b;
    if (line == 0) {
      a = p00, b = inU ? p10 : p01;
    } else if (line == 2) {
      a = inU ? p01 : p10, b = p11;
    } else {
      a = inU ? At(surface, uLow, fixed) : At(surface, fixed, vLow);
      b = inU ? At(surface, uHigh, fixed) : At(surface, fixed, vHigh);
    }
    if (line == 0) fixed = inU ? vLow : uLow;
    if (line == 2) fixed = inU ? vHigh : uHigh;
    for (int32_t k = 1; k <= kFlatSamples; ++k) {
      double f = double(k) / (kFlatSamples + 1);
      Vec3_t q = inU ? At(surface, uLow + f * (uHigh - uLow), fixed) : At(surface, fixed, vLow + f * (vHigh - vLow));
      if (LineDistance(q, a, b) > tolerance) return false;
    }
  }
  return true;
}

double ArrayDouble(const Array_t* a, int32_t i) { return *static_cast<const double*>(ArrayAt(a, i)); }

ErrorKind CheckTolerance(double tolerance) {
  return tolerance >= 0.0 && std::isfinite(tolerance) ? ERR_OK : ERR_BAD_ARG;
}

// A tolerance below kSurfaceMinRelativeTolerance of the surface's size cannot
// be resolved in double precision: the subdivision would run into its cell
// bound only after millions of evaluations.
ErrorKind CheckResolvable(double tolerance, const NlibSurface_t* s) {
  double box[6];
  if (N_surbox(s, box) != NLIB_OK) return ERR_NURBS;
  double extent = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
  return tolerance >= extent * kSurfaceMinRelativeTolerance ? ERR_OK : ERR_TOL_TOO_SMALL;
}

// The cells a subdivision to the tolerance would make, estimated before any
// is made: each knot span in u cut into sqrt(p (p - 1) D / (8 tolerance))
// pieces, D the largest second difference of the poles along u (the bound
// of a Bezier span's bending by its control polygon), and likewise in v.
double EstimatedCells(double tolerance, const NlibSurface_t* s) {
  const NlibNet_t* net = s->net;
  if (net == nullptr || net->rows == nullptr || !(tolerance > 0.0)) return 0.0;
  auto pole = [&](int32_t i, int32_t j) {
    const NlibPoint_t& p = net->rows[i][j];
    const double w = p.w != 0.0 ? p.w : 1.0;
    return Vec3_t{p.x / w, p.y / w, p.z / w};
  };
  auto second = [](const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
    return std::sqrt(Dist2({a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y, a.z - 2 * b.z + c.z}, {0, 0, 0}));
  };
  double du = 0.0, dv = 0.0;
  for (int32_t i = 0; i <= net->lastU; ++i) {
    for (int32_t j = 0; j <= net->lastV; ++j) {
      if (i + 2 <= net->lastU) du = std::max(du, second(pole(i, j), pole(i + 1, j), pole(i + 2, j)));
      if (j + 2 <= net->lastV) dv = std::max(dv, second(pole(i, j), pole(i, j + 1), pole(i, j + 2)));
    }
  }
  auto spans = [](const NlibKnots_t* k) {
    int32_t n = 0;
    for (int32_t i = 0; k != nullptr && i < k->last; ++i) n += k->values[i + 1] > k->values[i] ? 1 : 0;
    return std::max(n, 1);
  };
  const double pu = s->degreeU, pv = s->degreeV;
  const double nu = spans(s->knotsU) * std::max(1.0, std::sqrt(pu * (pu - 1) * du / (8 * tolerance)));
  const double nv = spans(s->knotsV) * std::max(1.0, std::sqrt(pv * (pv - 1) * dv / (8 * tolerance)));
  return nu * nv;
}

// A tolerance whose estimated cells pass kSurfaceEstimateShare times the
// cell bound is refused before the subdivision starts, which would run
// into the bound only after minutes and gigabytes.
ErrorKind CheckEstimate(double tolerance, const NlibSurface_t* s) {
  return EstimatedCells(tolerance, s) > kSurfaceEstimateShare * kSurfaceMaxCells ? ERR_TOL_TOO_SMALL : ERR_OK;
}

// The u (direction 1) or v knots of the surface.
struct Direction {
  int32_t last;
  double* knots;
  int16_t degree;
};

ErrorKind ReadDirections(const NlibSurface_t* s, Direction* u, Direction* v) {
  if (U_surknt(s, &u->last, &u->knots, &v->last, &v->knots) != NLIB_OK ||
      U_surdeg(s, &u->degree, &v->degree) != NLIB_OK) {
    return ERR_FAILED;
  }
  if (u->degree < 1 || v->degree < 1 || u->last < 3 || v->last < 3) return ERR_FAILED;
  return ERR_OK;
}

ErrorKind BreaksOf(const Direction& d, Array_t** out) {
  *out = nullptr;
  double* recorded = static_cast<double*>(malloc(sizeof(double) * (size_t(d.last) + 2)));
  if (recorded == nullptr) return ERR_NO_MEMORY;
  int32_t n = 0;
  if (d.degree <= 1) {
    recorded[n++] = d.knots[1];
    recorded[n++] = d.knots[d.last - 1];
  } else {
    int32_t count = 0;
    bool marked = false;
    int32_t markedLast = -1;
    for (int32_t i = 0; i <= d.last; ++i) {
      if (i == 0 || d.knots[i] != d.knots[i - 1]) {
        if (marked) recorded[n++] = d.knots[markedLast];
        marked = false;
        count = i == 0 ? 1 : 0;
      } else {
        ++count;
      }
      if (count >= d.degree) {
        marked = true;
        markedLast = i;
      }
    }
    if (marked) recorded[n++] = d.knots[markedLast];
  }
  ErrorKind rc = ERR_OK;
  if (n > 0) {
    rc = ArrayCreate(sizeof(double), n, 1, out);
    for (int32_t i = 0; i < n && rc == ERR_OK; ++i) rc = ArrayAdd(&recorded[i], *out);
  }
  free(recorded);
  if (rc != ERR_OK && *out != nullptr) {
    ArrayFree(*out);
    *out = nullptr;
  }
  return rc;
}

// Counts cells against kSurfaceMaxCells.
struct Budget {
  int32_t cells = 0;
  double minU = 0.0, minV = 0.0;
};

// What the flatness checks of one cell sample, kept for the check in the
// other direction: both evaluate the same corners, and each runs the lines
// of the other and the same triangles once its own lines are flat.
struct CellSamples {
  double uLow, uHigh, vLow, vHigh;
  Vec3_t p00, p10, p01, p11;
  int8_t linesFlat[2] = {-1, -1};  // in u, in v; -1 not yet sampled
  int8_t trianglesWithin = -1;
};

CellSamples SampleCell(const NlibSurface_t* surface, double uLow, double uHigh, double vLow, double vHigh);
ErrorKind CellIsFlat(double tolerance, const NlibSurface_t* surface, int32_t direction, CellSamples* cell,
                     int32_t* flat, double* longest, int32_t* isShort);

// The cuts of one cell: a break knot inside, else the middle where not flat
// (never making a cell narrower than the budget allows).
ErrorKind CellCuts(double tolerance, const NlibSurface_t* s, double uLow, double uHigh, double vLow, double vHigh,
                   const Array_t* us, const Array_t* vs, const Budget& b, bool* cutU, double* su, bool* cutV,
                   double* sv) {
  int32_t found = 0;
  double value = 0.0;
  // The corners are evaluated only when a direction needs the flatness.
  CellSamples cell{};
  bool sampled = false;
  KnotInside(us, uLow, uHigh, &value, &found);
  *cutU = false;
  *su = (uLow + uHigh) / 2;
  if (found) {
    *cutU = true;
    *su = value;
  } else if ((uHigh - uLow) / 2 >= b.minU) {
    int32_t flat = 1, isShort = 0;
    double longest = 0.0;
    if (!sampled) cell = SampleCell(s, uLow, uHigh, vLow, vHigh);
    sampled = true;
    ErrorKind rc = CellIsFlat(tolerance, s, 1, &cell, &flat, &longest, &isShort);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *cutU = flat == 0;
  }
  KnotInside(vs, vLow, vHigh, &value, &found);
  *cutV = false;
  *sv = (vLow + vHigh) / 2;
  if (found) {
    *cutV = true;
    *sv = value;
  } else if ((vHigh - vLow) / 2 >= b.minV) {
    int32_t flat = 1, isShort = 0;
    double longest = 0.0;
    if (!sampled) cell = SampleCell(s, uLow, uHigh, vLow, vHigh);
    sampled = true;
    ErrorKind rc = CellIsFlat(tolerance, s, 2, &cell, &flat, &longest, &isShort);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *cutV = flat == 0;
  }
  return ERR_OK;
}

ErrorKind Build(double tolerance, const NlibSurface_t* s, double uLow, double uHigh, double vLow, double vHigh,
                const Array_t* us, const Array_t* vs, Budget* budget, QTree_t** cell, QTree_t* parent) {
  *cell = nullptr;
  if (++budget->cells > kSurfaceMaxCells) return ERR_TOL_TOO_SMALL;
  bool cutU, cutV;
  double su, sv;
  ErrorKind rc = CellCuts(tolerance, s, uLow, uHigh, vLow, vHigh, us, vs, *budget, &cutU, &su, &cutV, &sv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  QTree_t* c = QtreeNewCell(parent, su, sv, su - uLow, uHigh - su, sv - vLow, vHigh - sv);
  if (c == nullptr) return ERR_NO_MEMORY;
  if (cutU && cutV) {
    rc = Build(tolerance, s, uLow, su, vLow, sv, us, vs, budget, &c->child[0], c);
    if (rc == ERR_OK) rc = Build(tolerance, s, su, uHigh, vLow, sv, us, vs, budget, &c->child[1], c);
    if (rc == ERR_OK) rc = Build(tolerance, s, su, uHigh, sv, vHigh, us, vs, budget, &c->child[2], c);
    if (rc == ERR_OK) rc = Build(tolerance, s, uLow, su, sv, vHigh, us, vs, budget, &c->child[3], c);
  } else if (cutU) {
    rc = Build(tolerance, s, uLow, su, vLow, vHigh, us, vs, budget, &c->child[0], c);
    if (rc == ERR_OK) rc = Build(tolerance, s, su, uHigh, vLow, vHigh, us, vs, budget, &c->child[1], c);
    c->child[2] = c->child[1];
    c->child[3] = c->child[0];
  } else if (cutV) {
    rc = Build(tolerance, s, uLow, uHigh, vLow, sv, us, vs, budget, &c->child[0], c);
    if (rc == ERR_OK) rc = Build(tolerance, s, uLow, uHigh, sv, vHigh, us, vs, budget, &c->child[3], c);
    c->child[1] = c->child[0];
    c->child[2] = c->child[3];
  }
  if (rc != ERR_OK) {
    // Children not built are null; the halves of a two-way split sit in two
    // slots each and are freed once.
    QtreeFree(&c);
    return rc;
  }
  *cell = c;
  return ERR_OK;
}

ErrorKind Collect(double tolerance, const NlibSurface_t* s, double uLow, double uHigh, double vLow, double vHigh,
                  const Array_t* us, const Array_t* vs, Budget* budget, Array_t* u, Array_t* v) {
  if (++budget->cells > kSurfaceMaxCells) return ERR_TOL_TOO_SMALL;
  bool cutU, cutV;
  double su, sv;
  ErrorKind rc = CellCuts(tolerance, s, uLow, uHigh, vLow, vHigh, us, vs, *budget, &cutU, &su, &cutV, &sv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (cutU) rc = ArrayAdd(&su, u);
  if (rc == ERR_OK && cutV) rc = ArrayAdd(&sv, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (cutU && cutV) {
    rc = Collect(tolerance, s, uLow, su, vLow, sv, us, vs, budget, u, v);
    if (rc == ERR_OK) rc = Collect(tolerance, s, su, uHigh, vLow, sv, us, vs, budget, u, v);
    if (rc == ERR_OK) rc = Collect(tolerance, s, su, uHigh, sv, vHigh, us, vs, budget, u, v);
    if (rc == ERR_OK) rc = Collect(tolerance, s, uLow, su, sv, vHigh, us, vs, budget, u, v);
  } else if (cutU) {
    rc = Collect(tolerance, s, uLow, su, vLow, vHigh, us, vs, budget, u, v);
    if (rc == ERR_OK) rc = Collect(tolerance, s, su, uHigh, vLow, vHigh, us, vs, budget, u, v);
  } else if (cutV) {
    rc = Collect(tolerance, s, uLow, uHigh, vLow, sv, us, vs, budget, u, v);
    if (rc == ERR_OK) rc = Collect(tolerance, s, uLow, uHigh, sv, vHigh, us, vs, budget, u, v);
  }
  return rc;
}

// Whether the range's two sides in u, or in v, meet on the surface (at
// kSeamSamples points along them, within kSeamGap of the corners' span).
constexpr int32_t kSeamSamples = 7;
constexpr double kSeamGap = 1e-9;

// Whether the range's two sides in u (*inU), and in v (*inV), meet on the
// surface.
void SeamsOf(const NlibSurface_t* s, double uLow, double uHigh, double vLow, double vHigh, bool* inU, bool* inV) {
  const Vec3_t a = At(s, uLow, vLow), b = At(s, uHigh, vHigh), c = At(s, uLow, vHigh), d = At(s, uHigh, vLow);
  const double gap2 = kSeamGap * kSeamGap * std::max({1.0, Dist2(a, b), Dist2(c, d)});
  *inU = *inV = true;
  for (int32_t k = 0; k <= kSeamSamples; ++k) {
    const double f = double(k) / kSeamSamples;
    const double v = vLow + f * (vHigh - vLow), u = uLow + f * (uHigh - uLow);
    *inU = *inU && Dist2(At(s, uLow, v), At(s, uHigh, v)) <= gap2;
    *inV = *inV && Dist2(At(s, u, vLow), At(s, u, vHigh)) <= gap2;
  }
}

Budget MakeBudget(double uLow, double uHigh, double vLow, double vHigh) {
  Budget b;
  b.minU = (uHigh - uLow) * kSurfaceMinCellFraction;
  b.minV = (vHigh - vLow) * kSurfaceMinCellFraction;
  return b;
}

// The balanced tree's leaves along a seam of the surface (its root's sides
// meeting on it) matched across it.
ErrorKind MatchSeams(const NlibSurface_t* s, QTree_t* root) {
  bool inU = false, inV = false;
  SeamsOf(s, root->center.x - root->extentMinusU, root->center.x + root->extentPlusU,
          root->center.y - root->extentMinusV, root->center.y + root->extentPlusV, &inU, &inV);
  ErrorKind rc = inU ? QtreeMatchSeam(root, 1) : ERR_OK;
  if (rc == ERR_OK && inV) rc = QtreeMatchSeam(root, 2);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The surface point at (u, v), snapped onto the domain and evaluated again
// (status ignored) when the first evaluation fails.
ErrorKind VertexAt(const NlibSurface_t* s, double u, double v, MeshVertex_t* out) {
  double r[3] = {0.0, 0.0, 0.0};
  if (N_surevn(s, u, v, kSideU, kSideV, r) != NLIB_OK) {
    ErrorKind rc = NlibSurfaceClampParams(s, &u, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    N_surevn(s, u, v, kSideU, kSideV, r);
  }
  out->x = r[0];
  out->y = r[1];
  out->z = r[2];
  return ERR_OK;
}

}  // namespace

ErrorKind SurfaceKnotBreaks(const NlibSurface_t* surface, Array_t** u, Array_t** v) {
  if (surface == nullptr || u == nullptr || v == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *u = *v = nullptr;
  Direction du, dv;
  ErrorKind rc = ReadDirections(surface, &du, &dv);
  if (rc == ERR_OK) rc = BreaksOf(du, u);
  if (rc == ERR_OK) rc = BreaksOf(dv, v);
  if (rc != ERR_OK) {
    ArrayFree(*u);
    ArrayFree(*v);
    *u = *v = nullptr;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind SurfaceSplitParams(int32_t mode, const NlibSurface_t* surface, Array_t** u, Array_t** v) {
  ErrorKind rc = SurfaceKnotBreaks(surface, u, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Direction du, dv;
  ReadDirections(surface, &du, &dv);
  double range[2][2];
  U_surpar(surface, &range[0][0], &range[0][1], &range[1][0], &range[1][1]);
  Array_t** lists[2] = {u, v};
  int16_t degree[2] = {du.degree, dv.degree};
  bool few[2], closed[2];
  int32_t n[2];
  for (int32_t d = 0; d < 2; ++d) {
    few[d] = *lists[d] == nullptr || ArrayCount(*lists[d]) <= 2;
    closed[d] = U_issurc(surface, int16_t(d + 1)) == 1;
    n[d] = closed[d] && few[d] ? 2 : 1;
  }
  if ((degree[0] == 1) != (degree[1] == 1)) {
    int32_t y = degree[0] == 1 ? 0 : 1, z = 1 - y;
    if (few[y] && n[y] == 1) {
      n[y] = 3;
    } else {
      n[y] = std::max(n[y], 2);
    }
    n[z] = std::max(n[z], 2);
  } else if (degree[0] == 1 && degree[1] == 1 && mode == 1) {
    for (int32_t d = 0; d < 2; ++d) {
      if (few[d] && n[d] == 1) n[d] = 3;
    }
  }
  for (int32_t d = 0; d < 2 && rc == ERR_OK; ++d) {
    if (n[d] < 2) continue;
    if (*lists[d] == nullptr) rc = ArrayCreate(sizeof(double), n[d], 1, lists[d]);
    double step = (range[d][1] - range[d][0]) / n[d], x = range[d][0];
    for (int32_t k = 1; k < n[d] && rc == ERR_OK; ++k) {
      x += step;
      rc = ArrayAdd(&x, *lists[d]);
    }
  }
  if (rc != ERR_OK) {
    ArrayFree(*u);
    ArrayFree(*v);
    *u = *v = nullptr;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind KnotInside(const Array_t* list, double a, double b, double* value, int32_t* found) {
  if (value == nullptr || found == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *found = 0;
  if (list == nullptr) return ERR_OK;
  for (int32_t i = 0; i < ArrayCount(list); ++i) {
    double x = ArrayDouble(list, i);
    if (x > a && x < b) {
      *value = x;
      *found = 1;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

namespace {

CellSamples SampleCell(const NlibSurface_t* surface, double uLow, double uHigh, double vLow, double vHigh) {
  CellSamples c{};
  c.uLow = uLow;
  c.uHigh = uHigh;
  c.vLow = vLow;
  c.vHigh = vHigh;
  c.p00 = At(surface, uLow, vLow);
  c.p10 = At(surface, uHigh, vLow);
  c.p01 = At(surface, uLow, vHigh);
  c.p11 = At(surface, uHigh, vHigh);
  return c;
}

// LinesFlat of the cell in u (inU) or v, sampled once.
bool CellLinesFlat(double tolerance, const NlibSurface_t* surface, bool inU, CellSamples* c) {
  int8_t& known = c->linesFlat[inU ? 0 : 1];
  if (known < 0) {
    known = LinesFlat(tolerance, surface, inU, c->uLow, c->uHigh, c->vLow, c->vHigh, c->p00, c->p10, c->p11, c->p01)
                ? 1
                : 0;
  }
  return known != 0;
}

// The triangles of both diagonals within the tolerance, sampled once.
bool CellTrianglesWithin(double tolerance, const NlibSurface_t* surface, CellSamples* c) {
  if (c->trianglesWithin < 0) {
    c->trianglesWithin =
        TrianglesWithin(tolerance, surface, c->uLow, c->uHigh, c->vLow, c->vHigh, c->p00, c->p10, c->p11, c->p01) &&
                TrianglesWithin(tolerance, surface, c->uHigh, c->uLow, c->vLow, c->vHigh, c->p10, c->p00, c->p01,
                                c->p11)
            ? 1
            : 0;
  }
  return c->trianglesWithin != 0;
}

ErrorKind CellIsFlat(double tolerance, const NlibSurface_t* surface, int32_t direction, CellSamples* cell,
                     int32_t* flat, double* longest, int32_t* isShort) {
  if (surface == nullptr || cell == nullptr || flat == nullptr || longest == nullptr || isShort == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (direction != 1 && direction != 2) return ErrorFail(ERR_BAD_ARG, kSrc);
  *flat = 1;
  *isShort = 0;
  const bool inU = direction == 1;
  const Vec3_t& p00 = cell->p00;
  const Vec3_t& p10 = cell->p10;
  const Vec3_t& p01 = cell->p01;
  const Vec3_t& p11 = cell->p11;
  double l0 = inU ? Dist2(p10, p00) : Dist2(p01, p00);
  double l1 = inU ? Dist2(p11, p01) : Dist2(p11, p10);
  *longest = std::max(l0, l1);
  const double t2 = tolerance * tolerance;
  if (t2 >= l0 && t2 >= l1) {
    *isShort = 1;
    return ERR_OK;
  }
  // Samples at the quarters of the two edges and the middle line.
  if (!CellLinesFlat(tolerance, surface, inU, cell)) {
    *flat = 0;
    return ERR_OK;
  }
  // The triangles themselves, against the twist and uneven parameters, once
  // the lines across are flat too (else the cut across comes first): a
  // cell failing them is cut across its longer sides, both ways when
  // neither is twice the other. The triangles of both diagonals are held to
  // it (the leaf takes one, the mirror image of the cell the other), so that
  // a surface symmetric about its seam is cut alike on both sides of it and
  // its mesh closes there.
  const double across = inU ? std::max(Dist2(p01, p00), Dist2(p11, p10)) : std::max(Dist2(p10, p00), Dist2(p11, p01));
  if (4.0 * *longest >= across && CellLinesFlat(tolerance, surface, !inU, cell) &&
      !CellTrianglesWithin(tolerance, surface, cell)) {
    *flat = 0;
    return ERR_OK;
  }
  // The normals of the two corner triangles.
  Vec3_t na{0, 0, 0}, nb{0, 0, 0};
  int32_t ha = inU ? TriNormal(&p00, &p10, &p11, &na) : TriNormal(&p00, &p01, &p11, &na);
  int32_t hb = inU ? TriNormal(&p00, &p11, &p01, &nb) : TriNormal(&p00, &p11, &p10, &nb);
  if (!ha && hb) {
    // The triangle of the other diagonal that avoids corner 00.
    ha = inU ? TriNormal(&p10, &p11, &p01, &na) : TriNormal(&p01, &p11, &p10, &na);
  } else if (ha && !hb) {
    hb = inU ? TriNormal(&p00, &p10, &p01, &nb) : TriNormal(&p00, &p01, &p10, &nb);
  }
  if (!ha || !hb) return ERR_OK;  // no normal to compare
  if (na.x * nb.x + na.y * nb.y + na.z * nb.z < 1.0 - 2.0 * tolerance) *flat = 0;
  return ERR_OK;
}

}  // namespace

ErrorKind SurfaceCellIsFlat(double tolerance, const NlibSurface_t* surface, int32_t direction, double uLow,
                            double uHigh, double vLow, double vHigh, int32_t* flat, double* longest,
                            int32_t* isShort) {
  CellSamples cell = SampleCell(surface, uLow, uHigh, vLow, vHigh);
  ErrorKind rc = CellIsFlat(tolerance, surface, direction, &cell, flat, longest, isShort);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind SurfaceQtreeBuild(double tolerance, const NlibSurface_t* surface, double uLow, double uHigh, double vLow,
                            double vHigh, const Array_t* u, const Array_t* v, QTree_t** cell, QTree_t* parent) {
  if (surface == nullptr || cell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (CheckTolerance(tolerance) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  Budget b = MakeBudget(uLow, uHigh, vLow, vHigh);
  ErrorKind rc = Build(tolerance, surface, uLow, uHigh, vLow, vHigh, u, v, &b, cell, parent);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind SurfaceQtreeCreate(double tolerance, const NurbsSurface_t* surface, QTree_t** root) {
  if (root == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *root = nullptr;
  if (surface == nullptr || surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (CheckTolerance(tolerance) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibSurface_t* s = surface->surface;
  ErrorKind rc = CheckResolvable(tolerance, s);
  if (rc == ERR_OK) rc = CheckEstimate(tolerance, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Array_t *us = nullptr, *vs = nullptr;
  rc = SurfaceSplitParams(0, s, &us, &vs);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double u0, u1, v0, v1;
  U_surpar(s, &u0, &u1, &v0, &v1);
  rc = SurfaceQtreeBuild(tolerance, s, u0, u1, v0, v1, us, vs, root, nullptr);
  ArrayFree(us);
  ArrayFree(vs);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The trimmed quadtree reaches this fraction of the loops' extent beyond
// their box.
constexpr double kTrimmedMargin = 0.1;

// Drops the split values outside [lo, hi].
void HoldToRange(Array_t* list, double lo, double hi) {
  if (list == nullptr) return;
  for (int32_t i = ArrayCount(list) - 1; i >= 0; --i) {
    const double value = *static_cast<const double*>(ArrayAt(list, i));
    if (value < lo || value > hi) ArrayRemoveAt(list, i);
  }
}

}  // namespace

ErrorKind SurfaceQtreeCreateTrimmed(double tolerance, const NurbsSurface_t* surface, const TraceListNode_t* loops,
                                    QTree_t** root) {
  if (root == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *root = nullptr;
  if (surface == nullptr || surface->surface == nullptr || loops == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (CheckTolerance(tolerance) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibSurface_t* s = surface->surface;
  ErrorKind rc = CheckResolvable(tolerance, s);
  if (rc == ERR_OK) rc = CheckEstimate(tolerance, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box;
  BoxInitEmpty(&box);
  rc = TraceListBox(loops, &box);
  if (rc != ERR_OK || BoxIsSet(&box) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  double u0, u1, v0, v1;
  if (U_surpar(s, &u0, &u1, &v0, &v1) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  const double w = box.max[0] - box.min[0], h = box.max[1] - box.min[1];
  const double lowU = std::max(box.min[0] - kTrimmedMargin * w, u0), highU = std::min(box.max[0] + kTrimmedMargin * w, u1);
  const double lowV = std::max(box.min[1] - kTrimmedMargin * h, v0), highV = std::min(box.max[1] + kTrimmedMargin * h, v1);
  // Loops wholly outside the rectangle (or NaN) leave no range to mesh.
  if (!(lowU < highU) || !(lowV < highV)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Array_t *us = nullptr, *vs = nullptr;
  rc = SurfaceSplitParams(1, s, &us, &vs);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  HoldToRange(us, lowU, highU);
  HoldToRange(vs, lowV, highV);
  rc = SurfaceQtreeBuild(tolerance, s, lowU, highU, lowV, highV, us, vs, root, nullptr);
  ArrayFree(us);
  ArrayFree(vs);
  if (rc == ERR_OK) rc = QtreeRefineForTraces(*root, loops);
  if (rc != ERR_OK) {
    QtreeFree(root);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind SurfaceGridCollect(double tolerance, const NlibSurface_t* surface, double uLow, double uHigh, double vLow,
                             double vHigh, const Array_t* uSplits, const Array_t* vSplits, Array_t* u, Array_t* v) {
  if (surface == nullptr || u == nullptr || v == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (CheckTolerance(tolerance) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  Budget b = MakeBudget(uLow, uHigh, vLow, vHigh);
  ErrorKind rc = Collect(tolerance, surface, uLow, uHigh, vLow, vHigh, uSplits, vSplits, &b, u, v);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind SurfaceGridParams(double tolerance, const NurbsSurface_t* surface, Array_t** u, Array_t** v) {
  if (u == nullptr || v == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *u = *v = nullptr;
  if (surface == nullptr || surface->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (CheckTolerance(tolerance) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const NlibSurface_t* s = surface->surface;
  double ptol;
  ErrorKind rc = NlibSurfaceParamTolerance(s, &ptol);
  if (rc == ERR_OK) rc = CheckResolvable(tolerance, s);
  if (rc == ERR_OK) rc = CheckEstimate(tolerance, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibPoint_t** rows = nullptr;
  int32_t lastU = 0, lastV = 0, lastKU = 0, lastKV = 0;
  double *ku = nullptr, *kv = nullptr;
  if (U_surpku(s, &rows, &lastU, &lastV, &ku, &lastKU, &kv, &lastKV) != NLIB_OK) return ErrorFail(ERR_FAILED, kSrc);
  double u0, u1, v0, v1;
  U_surpar(s, &u0, &u1, &v0, &v1);
  Array_t *us = nullptr, *vs = nullptr;
  rc = ArrayCreate(sizeof(double), lastU + 1, lastU + 1, u);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(double), lastV + 1, lastV + 1, v);
  if (rc == ERR_OK) rc = ArrayAdd(&u0, *u);
  if (rc == ERR_OK) rc = ArrayAdd(&u1, *u);
  if (rc == ERR_OK) rc = ArrayAdd(&v0, *v);
  if (rc == ERR_OK) rc = ArrayAdd(&v1, *v);
  if (rc == ERR_OK) rc = SurfaceSplitParams(0, s, &us, &vs);
  if (rc == ERR_OK) rc = SurfaceGridCollect(tolerance, s, u0, u1, v0, v1, us, vs, *u, *v);
  ArrayFree(us);
  ArrayFree(vs);
  if (rc == ERR_OK) rc = ArraySort(*u, CompareDoubleAscending);
  if (rc == ERR_OK) rc = ArraySort(*v, CompareDoubleAscending);
  if (rc != ERR_OK) {
    ArrayFree(*u);
    ArrayFree(*v);
    *u = *v = nullptr;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind SurfaceMeshGrid(const char16_t* name, const NurbsSurface_t* surface, const Array_t* u, const Array_t* v,
                          Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (u == nullptr || v == nullptr || ArrayCount(u) == 0 || ArrayCount(v) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (surface == nullptr || surface->surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t nu = ArrayCount(u), nv = ArrayCount(v);
  if (int64_t(nu) * nv > kSurfaceMaxVertices) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  auto* vertices = static_cast<MeshVertex_t*>(calloc(size_t(nu) * size_t(nv), sizeof(MeshVertex_t)));
  if (vertices == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int32_t j = 0; j < nv; ++j) {
    for (int32_t i = 0; i < nu; ++i) {
      Vec3_t p = At(surface->surface, ArrayDouble(u, i), ArrayDouble(v, j));
      MeshVertex_t& mv = vertices[size_t(j) * nu + i];
      mv.x = p.x, mv.y = p.y, mv.z = p.z;
    }
  }
  Array_t* idx = nullptr;
  int32_t cap = std::max(1, 6 * (nu - 1) * (nv - 1));
  ErrorKind rc = ArrayCreate(sizeof(int32_t), cap, 1, &idx);
  for (int32_t j = 0; j + 1 < nv && rc == ERR_OK; ++j) {
    for (int32_t i = 0; i + 1 < nu && rc == ERR_OK; ++i) {
      int32_t k = j * nu + i;
      const int32_t t[6] = {k, k + 1, k + 1 + nu, k, k + nu + 1, k + nu};
      for (int32_t e = 0; e < 6 && rc == ERR_OK; ++e) rc = ArrayAdd(&t[e], idx);
    }
  }
  if (rc == ERR_OK) rc = MeshFaceSetBuildMesh(name, idx, nu * nv, &vertices, out);
  free(vertices);
  ArrayFree(idx);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind SurfaceMeshQtree(const char16_t* name, const NurbsSurface_t* surface, QTree_t* root, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (surface == nullptr || surface->surface == nullptr || root == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = QtreeBalance(root);
  if (rc == ERR_OK) rc = MatchSeams(surface->surface, root);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t n = 0;
  Array_t* uv = nullptr;
  rc = QtreeVertexArrayUV(root, &n, &uv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (n > kSurfaceMaxVertices) {
    ArrayFree(uv);
    return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  }
  auto* vertices = static_cast<MeshVertex_t*>(calloc(size_t(std::max(n, 1)), sizeof(MeshVertex_t)));
  if (vertices == nullptr) rc = ERR_NO_MEMORY;
  for (int32_t i = 0; i < n && rc == ERR_OK; ++i) {
    rc = VertexAt(surface->surface, ArrayDouble(uv, 2 * i), ArrayDouble(uv, 2 * i + 1), &vertices[i]);
  }
  ArrayFree(uv);
  int32_t triangles = 0;
  Array_t* idx = nullptr;
  if (rc == ERR_OK) rc = QtreeTriangleIndices(root, &triangles, &idx);
  if (rc == ERR_OK) rc = MeshFaceSetBuildMesh(name, idx, n, &vertices, out);
  if (rc == ERR_OK) rc = MeshBuildTopology(*out);
  if (rc != ERR_OK && *out != nullptr) MeshFree(out);
  free(vertices);
  ArrayFree(idx);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind SurfaceMeshCellsAdd(const NlibSurface_t* surface, const QTree_t* cell, Mesh_t* mesh) {
  if (surface == nullptr || cell == nullptr || mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (QtreeIsLeaf(cell)) {
    Vec3_t c[4];
    for (int32_t k = 0; k < 4; ++k) {
      Vec3_t uv;
      QtreeCorner(k, cell, &uv);
      c[k] = At(surface, uv.x, uv.y);
    }
    const int32_t tri[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (const auto& t : tri) {
      Vec3_t corners[3] = {c[t[0]], c[t[1]], c[t[2]]}, normal{0, 0, 0};
      if (!TriNormal(&corners[0], &corners[1], &corners[2], &normal)) continue;
      ErrorKind rc = MeshAddTriangle(corners, &normal, mesh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  int32_t slots[4], n = 0;
  if (QtreeIsSplitU(cell) && QtreeIsSplitV(cell)) {
    slots[0] = 0, slots[1] = 1, slots[2] = 2, slots[3] = 3, n = 4;
  } else if (QtreeIsSplitU(cell)) {
    slots[0] = 0, slots[1] = 1, n = 2;
  } else {
    slots[0] = 1, slots[1] = 2, n = 2;
  }
  for (int32_t k = 0; k < n; ++k) {
    ErrorKind rc = SurfaceMeshCellsAdd(surface, cell->child[slots[k]], mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind SurfaceMeshCellsBF(const NurbsSurface_t* surface, QTree_t* root, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (root == nullptr) return ERR_OK;
  if (surface == nullptr || surface->surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t cells = 0;
  ErrorKind rc = QtreeCountCells(root, &cells, nullptr, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t capacity = 2 * cells;
  rc = MeshCreate(u"BFMesh", &capacity, out);
  if (rc == ERR_OK) rc = SurfaceMeshCellsAdd(surface->surface, root, *out);
  if (rc == ERR_OK) rc = MeshBuildTopology(*out);
  if (rc != ERR_OK) {
    if (*out != nullptr) MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// Pieces of the leaf boundary this short or shorter are dropped.
constexpr double kTrimmedShortPiece = 9e-14;
// Pieces are chained, and chains closed, within this gap.
constexpr double kTrimmedChainGap = 1e-13;
// Two crossings both this close to vertices of the leaf boundary may be a
// loop running along it.
constexpr double kTrimmedAtLeafVertex = 1e-6;

// Everything the trimmed mesher holds for one call.
struct TrimScratch {
  Array_t* uv = nullptr;
  Array_t* indices = nullptr;
  Array_t* crossings = nullptr;
  TraceListNode_t* pool = nullptr;
  TraceListNode_t* pieces = nullptr;
  TraceListNode_t* spent = nullptr;
  TraceListNode_t* leafPieces = nullptr;
  QtreeListNode_t* work = nullptr;
  Trace_t* leaf = nullptr;
  MeshVertex_t* vertices = nullptr;
  ~TrimScratch() {
    ArrayFree(uv);
    ArrayFree(indices);
    ArrayFree(crossings);
    TraceFreeList(&pool);
    TraceFreeList(&pieces);
    TraceFreeList(&spent);
    TraceFreeList(&leafPieces);
    BsListNode_t* w = work;
    BsListFreeAll(&w);
    RingDestroy(&leaf);
    free(vertices);
  }
};

// The outer boundary counter-clockwise, the holes clockwise: the chaining
// of the pieces inside a leaf turns left into the region.
ErrorKind OrientLoops(TraceListNode_t* pool) {
  if (pool == nullptr) return ERR_OK;
  TraceListNode_t* node = pool;
  do {
    int32_t orientation = 0;
    if (node->trace != nullptr && RingCount(node->trace) > 2) {
      ErrorKind rc = TraceOrientation(node->trace, &orientation);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const int32_t wanted = node == pool ? 1 : -1;
      if (orientation != 0 && orientation != wanted) RingReverse(node->trace);
    }
    node = TraceListNext(node);
  } while (node != pool);
  return ERR_OK;
}

// Whether the loops nest as a face's loops must: every hole (a loop after
// the first) apart from the outer loop and from the other holes (no
// crossing, no touching), inside the outer loop and outside every other
// hole. A hole sharing a stretch of the outer boundary or lying beside it
// would otherwise be cut as if it were inside, and the mesh would cover a
// wrong area: such loops are refused (ERR_BAD_ARG) before anything is
// meshed.
ErrorKind CheckLoopsNest(TraceListNode_t* pool) {
  std::vector<Trace_t*> loops;
  TraceListNode_t* node = pool;
  do {
    if (node->trace != nullptr && RingCount(node->trace) > 2) loops.push_back(node->trace);
    node = TraceListNext(node);
  } while (node != pool);
  if (loops.size() < 2) return ERR_OK;
  Array_t* crossings = nullptr;
  ErrorKind rc = TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &crossings);
  for (size_t i = 0; i < loops.size() && rc == ERR_OK; ++i) {
    for (size_t j = i + 1; j < loops.size() && rc == ERR_OK; ++j) {
      rc = TraceIntersect(loops[i], loops[j], crossings);
      if (rc == ERR_OK && ArrayCount(crossings) > 0) rc = ERR_BAD_ARG;
      Trace_t* inner = nullptr;
      if (rc == ERR_OK) rc = TraceInnerOfTwo(loops[j], loops[i], &inner);
      // A hole inside the outer loop; holes beside each other.
      if (rc == ERR_OK && (i == 0 ? inner != loops[j] : inner != nullptr)) rc = ERR_BAD_ARG;
    }
  }
  ArrayFree(crossings);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

bool NamesTrace(const Array_t* crossings, const Trace_t* trace) {
  for (int32_t i = 0; i < ArrayCount(crossings); ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
    if (c->first.trace == trace || c->second.trace == trace) return true;
  }
  return false;
}

const TracePosition_t* OnTrace(const TraceCrossing_t* c, const Trace_t* trace) {
  return c->first.trace == trace ? &c->first : &c->second;
}

bool AtVertex(const TracePosition_t* p) {
  return p->param <= kTrimmedAtLeafVertex || p->param >= 1.0 - kTrimmedAtLeafVertex;
}

// The leaf's full triangulation when its centre lies in the region.
ErrorKind MeshWholeLeaf(const QTree_t* leaf, const TraceListNode_t* loops, Array_t* indices) {
  int32_t inside = 0;
  ErrorKind rc = RegionContainsCellCentre(leaf, loops, &inside);
  if (rc == ERR_OK && inside == 1) {
    int32_t count = 0;
    rc = QtreeTriangulateLeaf(leaf, &count, indices);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Chains the pieces inside the leaf into closed loops and ear-clips them.
ErrorKind TriangulatePieces(TrimScratch* s) {
  ErrorKind rc = TraceGraphChain(kTrimmedChainGap, 1, &s->pieces);
  while (rc == ERR_OK && s->pieces != nullptr) {
    TraceListNode_t* node = nullptr;
    rc = BsListPopFirstTyped(&s->pieces, &node);
    if (rc != ERR_OK || node == nullptr) break;
    Trace_t* trace = node->trace;
    node->trace = nullptr;
    free(node);
    if (trace == nullptr) continue;
    TraceCloseGapXY(kTrimmedChainGap, trace);
    if (TraceIsClosedXY(trace)) {
      rc = TraceRemoveZeroSegments(&trace);
      if (rc == ERR_OK && trace != nullptr) rc = PolygonTriangulate(trace, s->indices);
    }
    RingDestroy(&trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Cuts one leaf with the loop pool; the pieces inside it are triangulated
// and those outside go back into the pool.
ErrorKind MeshCutLeaf(const QTree_t* leaf, const TraceListNode_t* loops, int32_t* count, TrimScratch* s) {
  RingDestroy(&s->leaf);
  ErrorKind rc = QtreeLeafPolygon(leaf, &s->leaf);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceRoundCoords(s->leaf);
  rc = TraceIntersectList(s->leaf, s->pool, s->crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t n = ArrayCount(s->crossings);
  if (n < 2) {
    ArrayClear(s->crossings);
    return MeshWholeLeaf(leaf, loops, s->indices);
  }
  if (n == 2) {
    const auto* a = static_cast<const TraceCrossing_t*>(ArrayAt(s->crossings, 0));
    const auto* b = static_cast<const TraceCrossing_t*>(ArrayAt(s->crossings, 1));
    const TracePosition_t *pa = OnTrace(a, s->leaf), *pb = OnTrace(b, s->leaf);
    if (AtVertex(pa) && AtVertex(pb)) {
      const Vec3_t middle{(pa->x + pb->x) / 2.0, (pa->y + pb->y) / 2.0, 0.0};
      int32_t state = TRACE_NEST_OUTSIDE;
      rc = TraceContainsPoint(&middle, s->leaf, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (state == TRACE_NEST_ON_BOUNDARY) {
        // The loop only touches or runs along the leaf boundary.
        int32_t inside = 0;
        rc = RegionContainsCellCentre(leaf, loops, &inside);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (inside != 1) {
          ArrayClear(s->crossings);
          return ERR_OK;
        }
      }
    }
  }
  // Every pool trace the leaf crosses is cut into pieces.
  const int32_t held = BsListCount(s->pool);
  for (int32_t i = 0; i < held; ++i) {
    TraceListNode_t* node = nullptr;
    rc = BsListPopFirstTyped(&s->pool, &node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!NamesTrace(s->crossings, node->trace)) {
      BsListAppendTyped(node, &s->pool);
      continue;
    }
    BsListAppendTyped(node, &s->spent);
    rc = TraceInsertCrossings(s->crossings, node->trace, count, s->uv);
    if (rc == ERR_OK) rc = CrossingsSetNodeIndices(node->trace, s->crossings);
    if (rc == ERR_OK) rc = TraceSplitAtCrossings(s->crossings, node->trace, &s->pieces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s->pieces != nullptr) {
    rc = TracePiecesClassify(s->leaf, &s->pieces, &s->pool);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The leaf boundary, cut at the same crossings (now vertices of both).
  rc = TraceInsertCrossings(s->crossings, s->leaf, count, s->uv);
  if (rc == ERR_OK) rc = CrossingsSetNodeIndices(s->leaf, s->crossings);
  if (rc == ERR_OK) rc = TraceSplitAtCrossings(s->crossings, s->leaf, &s->leafPieces);
  if (rc == ERR_OK) rc = TraceListDropShort(kTrimmedShortPiece, &s->leafPieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (s->leafPieces != nullptr) {
    BsListAppendListTyped(s->leafPieces, &s->pieces);
    s->leafPieces = nullptr;
  }
  ArrayClear(s->crossings);
  TraceFreeList(&s->spent);
  if (s->pieces == nullptr) return ERR_OK;
  return TriangulatePieces(s);
}

}  // namespace

ErrorKind SurfaceMeshTrimmed(const char16_t* name, const NurbsSurface_t* surface, const TraceListNode_t* loops,
                             QTree_t* root, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (surface == nullptr || surface->surface == nullptr || loops == nullptr || root == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TrimScratch s;
  ErrorKind rc = QtreeBalance(root);
  if (rc == ERR_OK) rc = MatchSeams(surface->surface, root);
  int32_t n = 0;
  if (rc == ERR_OK) rc = QtreeVertexArrayUV(root, &n, &s.uv);
  if (rc == ERR_OK) rc = TraceListCopy(loops, &s.pool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListRoundCoords(s.pool);
  TraceListRemoveSelfLoops(&s.pool);  // a loop it cannot clean is cut as it is
  rc = OrientLoops(s.pool);
  if (rc == ERR_OK && s.pool != nullptr) rc = CheckLoopsNest(s.pool);
  if (rc == ERR_OK && s.pool != nullptr) rc = TraceListNumberVertices(s.pool, &n, s.uv);
  if (rc == ERR_OK) rc = QtreeListLeaves(root, &s.work);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(int32_t), std::max(n, 1), std::max(n / 2, 1), &s.indices);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kTraceCrossingGrowSmall, kTraceCrossingGrowSmall, &s.crossings);
  while (rc == ERR_OK && s.work != nullptr) {
    QtreeListNode_t* item = nullptr;
    rc = BsListPopFirstTyped(&s.work, &item);
    if (rc != ERR_OK || item == nullptr) break;
    const QTree_t* leaf = item->cell;
    free(item);
    // Once the loops are used up, the leaves left are whole or outside.
    rc = s.pool != nullptr ? MeshCutLeaf(leaf, loops, &n, &s) : MeshWholeLeaf(leaf, loops, s.indices);
  }
  if (rc == ERR_OK && n > kSurfaceMaxVertices) rc = ERR_TOL_TOO_SMALL;
  if (rc == ERR_OK) {
    s.vertices = static_cast<MeshVertex_t*>(calloc(size_t(std::max(n, 1)), sizeof(MeshVertex_t)));
    if (s.vertices == nullptr) rc = ERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < n && rc == ERR_OK; ++i) {
    rc = VertexAt(surface->surface, ArrayDouble(s.uv, 2 * i), ArrayDouble(s.uv, 2 * i + 1), &s.vertices[i]);
  }
  if (rc == ERR_OK) rc = MeshFaceSetBuildMesh(name, s.indices, n, &s.vertices, out);
  if (rc != ERR_OK) {
    if (*out != nullptr) MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
